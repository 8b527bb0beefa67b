#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test:
# the native build in build/, then the 32-bit Windows build in build-win32/
# under Wine. Usage: tools/test.sh [--native-only]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
native_only=0
[ "${1:-}" = --native-only ] && native_only=1

# Each step says when it starts, in seconds since the run began.
step() { printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

step "set-up"
tools/setup.sh build test bench fuzz
# TagLib's source, fetched once here; every build folder checks and reuses it.
tools/taglib.sh fetch build/_deps
export SONOMARK_TAGLIB_TARBALL="$PWD/build/_deps/download/taglib_2.0.2.orig.tar.gz"

step "native build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

step "native tests"
ctest --test-dir build --output-on-failure -j"$jobs"

step "native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
# TagLib is built with the same flags, so its own memory errors stop a test
# too. The vptr check is off: test programs that load the plug-in hold two
# copies of the tag layer's classes (the plug-in's hidden), and the check
# takes an object of one copy for the wrong type. Every other check stays on.
san="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSONOMARK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" \
  -DCMAKE_SHARED_LINKER_FLAGS="$san" -DCMAKE_MODULE_LINKER_FLAGS="$san" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "fuzzing the tag layer (bounded)"
tools/fuzz.sh

if [ "$native_only" -eq 0 ] && [ -x tools/test_win32.sh ]; then
  step "32-bit Windows build and tests under Wine"
  tools/test_win32.sh
fi
step "done"
