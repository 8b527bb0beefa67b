#!/usr/bin/env bash
# Checks that a built plug-in exports `main` and nothing else.
#   ELF: the dynamic symbol table defines only the function main.
#   PE:  a 32-bit i386 DLL whose export table is exactly main, and which needs
#        no DLL but PlimsaAPI.dll and Windows' own (so no compiler runtime or
#        TagLib DLL has to travel with it).
#        --win64 takes a 64-bit x86-64 DLL instead (the build that runs the
#        Windows tests where 32-bit programs cannot run).
# Usage: tools/check_exports.sh [--win64] PLUGIN   exit 0 ok, 1 check failed, 2 cannot check
set -euo pipefail

objdump=i686-w64-mingw32-objdump pe_format=pei-i386 pe_magic=010b
if [ "${1:-}" = --win64 ]; then
  objdump=x86_64-w64-mingw32-objdump pe_format=pei-x86-64 pe_magic=020b
  shift
fi
[ $# -eq 1 ] || { echo "check_exports: usage: check_exports.sh [--win64] PLUGIN" >&2; exit 2; }
lib=$1
[ -f "$lib" ] || { echo "check_exports: no such file: $lib" >&2; exit 2; }

fail() { echo "check_exports: $lib: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "check_exports: $1 not found" >&2; exit 2; }; }

# Windows' own DLLs a plug-in may import; compared case-insensitively.
windows_dlls=" kernel32.dll msvcrt.dll ucrtbase.dll user32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll "
windows_dlls+=" comdlg32.dll gdi32.dll shlwapi.dll ntdll.dll version.dll ws2_32.dll "

magic=$(head -c 4 "$lib" | od -An -tx1 | tr -d ' \n')
case "$magic" in
  7f454c46)
    need nm
    syms=$(nm -D --defined-only --format=posix "$lib" | awk '
      { sub(/@.*/, "", $1) }  # main@@VERSION is main
      # Linker-made markers and version nodes are not functions a host calls.
      $1 == "_init" || $1 == "_fini" || $1 == "__bss_start" || $1 == "_edata" || $1 == "_end" || $2 == "A" { next }
      { print $1 " (" $2 ")" }')
    [ "$syms" = "main (T)" ] || fail "dynamic symbols must be exactly the function main, found: $(echo "${syms:-nothing}" | head -n 20 | paste -sd, -)"
    ;;
  4d5a*)
    need "$objdump"
    format=$("$objdump" -f "$lib" | sed -n 's/.*file format //p')
    [ "$format" = "$pe_format" ] || fail "not a $pe_format PE file: ${format:-unknown format}"
    dump=$("$objdump" -p "$lib")
    grep -q "Magic[[:space:]]*$pe_magic" <<<"$dump" || fail "not the PE kind wanted (optional header magic is not $pe_magic)"
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
    [ "$exports" = main ] || fail "exports must be exactly main, found: $(echo "${exports:-nothing}" | paste -sd, -)"
    bad=()
    while read -r dll; do
      [ -n "$dll" ] || continue
      low=${dll,,}
      [ "$low" = plimsaapi.dll ] && continue
      [[ $low == api-ms-win-*.dll ]] && continue
      [[ $windows_dlls == *" $low "* ]] && continue
      bad+=("$dll")
    done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
    [ ${#bad[@]} -eq 0 ] || fail "imports DLLs that are neither PlimsaAPI.dll nor Windows' own: ${bad[*]}"
    ;;
  *)
    echo "check_exports: $lib: neither ELF nor PE" >&2
    exit 2
    ;;
esac
echo "check_exports: $lib: exports only main"
