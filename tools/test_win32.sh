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

step "set-up" tools/setup.sh build test win32 package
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
