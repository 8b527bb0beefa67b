#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test:
# the native build in build/, then the 32-bit Windows build in build-win32/
# under Wine. Every build is a preset of CMakePresets.json.
# Usage: tools/test.sh [--native-only]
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
read -r _ tarball <cmake/taglib.sha256
export SONOMARK_TAGLIB_TARBALL="$PWD/build/_deps/download/$tarball"

step "native build"
cmake --preset native
cmake --build --preset native -j"$jobs"

step "native tests"
ctest --preset native -j"$jobs"

step "native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
# The flags, and why the vptr check is off, are in the asan preset.
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

step "fuzzing the tag layer (bounded)"
tools/fuzz.sh

if [ "$native_only" -eq 0 ] && [ -x tools/test_win32.sh ]; then
  step "32-bit Windows build and tests under Wine"
  tools/test_win32.sh
fi
step "done"
