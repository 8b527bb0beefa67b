#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine with no display and no prompts;
# CTest uses it as the cross build's emulator. stdin, stdout and stderr are the
# caller's, untouched; the exit status is the program's.
# Usage: tools/wine-run.sh PROGRAM.exe [ARG...]
# WINEPREFIX defaults to wineprefix/ in the build folder holding PROGRAM (the
# nearest folder above it with a CMakeCache.txt), else build-win32/wineprefix.
set -euo pipefail

[ $# -ge 1 ] || { echo "wine-run: usage: wine-run.sh PROGRAM [ARG...]" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine-run: wine not installed (run tools/setup.sh win32)" >&2; exit 127; }

if [ -z "${WINEPREFIX:-}" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  dir=$(dirname "$(realpath -m "$1")")
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || dir="$root/build-win32"
  WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX
# The prefix's word size is its build's: a 64-bit build (build-win64/, for a
# machine that cannot run 32-bit programs) runs under 64-bit Wine, started
# by its own loader since Debian's wine script would pick the 32-bit one.
wine=wine
export WINEARCH=win32
cache="$(dirname "$WINEPREFIX")/CMakeCache.txt"
if [ -f "$cache" ] && grep -q '^CMAKE_[A-Z_]*:[A-Z]*=.*x86_64-w64-mingw32' "$cache"; then
  wine=/usr/lib/wine/wine64
  export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
fi
export WINEDEBUG=-all
# Without these Wine offers to download its Mono and Gecko add-ons.
export WINEDLLOVERRIDES="mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY

# The prefix is made once; parallel tests wait on the lock for the first one.
# Nothing started under a lock may inherit its descriptor (9>&-), or Wine's
# lingering processes would hold the lock.
ready="$WINEPREFIX/.sonomark-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    rm -rf "$WINEPREFIX"
    log="$WINEPREFIX.log"
    if ! { "$wine" wineboot -i && wineserver -w; } </dev/null >"$log" 2>&1 9>&-; then
      echo "wine-run: could not make the Wine prefix $WINEPREFIX (log: $log)" >&2
      exit 125
    fi
    touch "$ready"
  fi
  exec 9>&-
fi

# Wine's server and helper processes (services, explorer, ...) outlive the
# program and keep the descriptors of whoever started them: started by the
# program, they would hold the caller's pipes open for seconds after it ends
# (CTest waits for that). So a new session is started here, detached; it
# ends 3 s after its last program.
exec 9>"$WINEPREFIX.lock"
flock 9
if wineserver -p3 </dev/null >/dev/null 2>&1 9>&-; then
  "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-

exec "$wine" "$@"
