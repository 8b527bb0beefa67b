if(CMAKE_CROSSCOMPILING)
  # No GoogleTest binaries exist for the target: build Debian's sources
  # (package googletest) with the cross compiler. Its CMake defines the same
  # GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main.
  set(SONOMARK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${SONOMARK_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${SONOMARK_GTEST_SOURCE} (run tools/setup.sh win32)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${SONOMARK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# sonomark_add_test(NAME SOURCES... [LIBS lib...])
# One test program per call, one CTest entry per program; every test has a
# time limit so a hang fails instead of stalling CI. In the cross build CTest
# runs the program through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
function(sonomark_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  sonomark_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
