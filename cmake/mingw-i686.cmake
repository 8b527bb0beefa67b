# Toolchain for the 32-bit Windows build: Debian's mingw-w64 (posix threads).
# Usage: cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# (or the `win32` preset). Tests run under Wine through tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SONOMARK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SONOMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SONOMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SONOMARK_MINGW_TRIPLE}-windres)

# Libraries and headers come only from the mingw sysroot (and the TagLib
# prefix below); programs such as pkg-config or python from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SONOMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLLs and programs must run on a bare Windows: no libgcc_s, libstdc++ or
# libwinpthread DLL beside them. -static makes the driver's implicit -lpthread
# pick libwinpthread.a; Windows' own import libraries are unaffected.
set(SONOMARK_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${SONOMARK_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${SONOMARK_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${SONOMARK_STATIC_RUNTIME}")

# CTest and add_custom_command run the built programs through Wine.
get_filename_component(_sonomark_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_sonomark_root}/tools/wine-run.sh")

# The static TagLib that tools/build_taglib_win32.sh caches in the build folder.
# Try-compile projects read this file too; only the top-level cache matters.
set(SONOMARK_TAGLIB_VERSION 1.13)
if(NOT DEFINED SONOMARK_TAGLIB_PREFIX AND NOT CMAKE_BINARY_DIR MATCHES "/CMakeFiles/")
  set(SONOMARK_TAGLIB_PREFIX "${CMAKE_BINARY_DIR}/_deps/taglib-${SONOMARK_TAGLIB_VERSION}"
      CACHE PATH "Static TagLib for Windows (tools/build_taglib_win32.sh)")
endif()
# Set empty when building TagLib itself.
if(SONOMARK_TAGLIB_PREFIX)
  if(NOT EXISTS "${SONOMARK_TAGLIB_PREFIX}/lib/libtag.a" AND NOT CMAKE_BINARY_DIR MATCHES "/CMakeFiles/")
    message(FATAL_ERROR "No static TagLib in ${SONOMARK_TAGLIB_PREFIX}: run tools/build_taglib_win32.sh ${CMAKE_BINARY_DIR}")
  endif()
  # A prefix outside the sysroot would otherwise be searched only under it.
  list(APPEND CMAKE_FIND_ROOT_PATH "${SONOMARK_TAGLIB_PREFIX}")
endif()
