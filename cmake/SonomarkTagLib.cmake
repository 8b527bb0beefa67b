# Provides the imported target TagLib::TagLib: a static TagLib built for this
# build folder by tools/taglib.sh, with this build's compilers, toolchain and
# flags (so a sanitizer build also checks TagLib's own code). Built once; a
# change of compiler or flags builds it again.
if(TARGET TagLib::TagLib)
  return()
endif()

# The version is written once: in the tarball's name beside its hash.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/taglib.sha256 _taglib_line LIMIT_COUNT 1)
if(NOT _taglib_line MATCHES "^[0-9a-f]+  (taglib_([^ ]+)\\.orig\\.tar\\.gz)$")
  message(FATAL_ERROR "cmake/taglib.sha256 is not one line \"SHA256  taglib_VERSION.orig.tar.gz\"")
endif()
set(SONOMARK_TAGLIB_TARBALL_NAME ${CMAKE_MATCH_1})
set(SONOMARK_TAGLIB_VERSION ${CMAKE_MATCH_2})
set(_taglib_deps ${CMAKE_BINARY_DIR}/_deps)
set(SONOMARK_TAGLIB_PREFIX ${_taglib_deps}/taglib-${SONOMARK_TAGLIB_VERSION})
set(_taglib_script ${CMAKE_CURRENT_LIST_DIR}/../tools/taglib.sh)

if(CMAKE_CROSSCOMPILING)
  set(_taglib_type Release)
else()
  set(_taglib_type RelWithDebInfo)
endif()
# A build may give TagLib flags of its own (the fuzz build leaves out the
# undefined-behaviour checks there); by default it gets the build's flags.
set(SONOMARK_TAGLIB_CXX_FLAGS "${CMAKE_CXX_FLAGS}" CACHE STRING "C++ flags TagLib is built with")
set(_taglib_args
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}"
  "-DCMAKE_CXX_FLAGS=${SONOMARK_TAGLIB_CXX_FLAGS}")
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _taglib_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()
file(SHA256 ${_taglib_script} _taglib_script_hash)
file(READ ${CMAKE_CURRENT_LIST_DIR}/taglib.sha256 _taglib_source_hash)
file(GLOB _taglib_patches ${CMAKE_CURRENT_LIST_DIR}/taglib-patches/*.patch)
set(_taglib_patch_hashes "")
foreach(_patch IN LISTS _taglib_patches)
  file(SHA256 ${_patch} _hash)
  list(APPEND _taglib_patch_hashes ${_hash})
endforeach()
string(SHA256 _taglib_key
  "${_taglib_type};${_taglib_args};${_taglib_script_hash};${_taglib_source_hash};${_taglib_patch_hashes}")

set(_taglib_stamp ${SONOMARK_TAGLIB_PREFIX}/.built-with)
set(_taglib_built "")
if(EXISTS ${_taglib_stamp})
  file(READ ${_taglib_stamp} _taglib_built)
endif()
if(NOT _taglib_built STREQUAL _taglib_key OR NOT EXISTS ${SONOMARK_TAGLIB_PREFIX}/lib/libtag.a)
  execute_process(
    COMMAND bash ${_taglib_script} build ${_taglib_deps} ${SONOMARK_TAGLIB_PREFIX} ${_taglib_type} ${_taglib_args}
    RESULT_VARIABLE _taglib_rc)
  if(NOT _taglib_rc EQUAL 0)
    message(FATAL_ERROR "TagLib ${SONOMARK_TAGLIB_VERSION} is not available for this build (see the line above)")
  endif()
  file(WRITE ${_taglib_stamp} "${_taglib_key}")
endif()

add_library(TagLib::TagLib STATIC IMPORTED GLOBAL)
set_target_properties(TagLib::TagLib PROPERTIES
  IMPORTED_LOCATION ${SONOMARK_TAGLIB_PREFIX}/lib/libtag.a
  INTERFACE_INCLUDE_DIRECTORIES "${SONOMARK_TAGLIB_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
