# Toolchain for the 32-bit Windows build: Debian's mingw-w64 (posix threads).
# Usage: cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# (or the `win32` preset). Tests run under Wine through tools/wine-run.sh.
# cmake/mingw-x86_64.cmake sets the 64-bit triple first and includes this.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT SONOMARK_MINGW_TRIPLE)
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(SONOMARK_MINGW_TRIPLE i686-w64-mingw32)
endif()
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
