# Toolchain for the 64-bit Windows build of the tests (the `win64` preset):
# the same as the 32-bit one but for the triple. It runs the Windows code
# under 64-bit Wine where a machine cannot run 32-bit programs at all.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SONOMARK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
