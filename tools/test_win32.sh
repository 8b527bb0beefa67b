#!/usr/bin/env bash
# The 32-bit Windows build and its tests under Wine, in build-win32/ (the
# win32 preset): packages, TagLib's source, Wine prefix, configure (builds
# TagLib once), build, export check, CTest.
# Each step prints what it cost. Usage: tools/test_win32.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-win32"
jobs=$(nproc 2>/dev/null || echo 2)
export WINEPREFIX="$PWD/$build/wineprefix"

costs=()
summary() {
  printf '\n== win32: costs\n'
  printf '%s\n' "${costs[@]}"
}
step() {
  local name=$1 t0=$EPOCHREALTIME rc=0
  shift
  printf '\n== win32: %s\n' "$name"
  "$@" || rc=$?
  local cost
  cost=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  costs+=("$(printf '%-18s %6s s%s' "$name" "$cost" "$([ "$rc" -eq 0 ] || echo '  FAILED')")")
  if [ "$rc" -ne 0 ]; then
    summary
    echo "test_win32: step failed: $name (exit $rc)" >&2
    exit 1
  fi
  echo "test_win32: $name: $cost s"
}

# True when this machine can run a 32-bit program at all: Wine's 32-bit
# loader prints its version (some virtual machines' kernels refuse every
# 32-bit program).
runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

step "set-up" tools/setup.sh build test win32 package
if runs_32bit; then
  step "TagLib source" tools/taglib.sh fetch "$build/_deps"
  # Made here, not inside the first test, so its cost shows and no test's time
  # limit pays for it; this also starts Wine's session for the tests.
  step "Wine prefix" tools/wine-run.sh cmd.exe /c exit 0
  # Configuring builds the static TagLib the first time (then it is cached).
  step "configure" cmake --preset win32
  step "build" cmake --build --preset win32 -j"$jobs"
  step "export check" tools/check_exports.sh "$build/bin/plugins/sonomark.dll"
  step "tests under Wine" ctest --preset win32 -j"$jobs"
  summary
  exit 0
fi

# This machine's kernel refuses 32-bit programs (Wine's 32-bit loader fails
# with "Exec format error"), so nothing 32-bit can run here. The 32-bit build
# is still made, its exports checked and its zip checked short of loading it;
# every Windows test then runs as a 64-bit build under 64-bit Wine, which
# runs the same Windows code paths.
printf '\n== win32: NOTICE: this machine cannot run 32-bit programs; the 32-bit build is checked without\n'
printf '   running it, and the Windows tests run as a 64-bit build under 64-bit Wine (build-win64/)\n'
step "TagLib source" tools/taglib.sh fetch "$build/_deps"
step "configure" cmake --preset win32
# Only what ships: its tests could not run here.
step "build" cmake --build --preset win32 -j"$jobs" --target sonomark plimsa
step "export check" tools/check_exports.sh "$build/bin/plugins/sonomark.dll"
step "package, not loaded" python3 tests/package/package_test.py --build "$build" \
  --plimsa "$build/bin/plimsa.exe" --emulator tools/wine-run.sh --no-load
build=build-win64
export WINEPREFIX="$PWD/$build/wineprefix"
step "set-up, 64-bit" tools/setup.sh win64
step "TagLib source, 64-bit" tools/taglib.sh fetch "$build/_deps"
step "configure, 64-bit" cmake --preset win64
# After configuring: wine-run.sh takes the prefix's word size from the build.
step "Wine prefix, 64-bit" tools/wine-run.sh cmd.exe /c exit 0
step "build, 64-bit" cmake --build --preset win64 -j"$jobs"
step "tests under 64-bit Wine" ctest --preset win64 -j"$jobs"
summary
