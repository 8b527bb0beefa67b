#!/bin/sh
# Links sonomark.dll again from our objects over a TagLib of the user's own
# (a static libtag.a for 32-bit Windows, built with the same compiler). It
# travels in the users' zip as relink/relink.sh, beside obj/ and lib/; with
# the TagLib our build made it gives the shipped DLL byte for byte.
# Usage: relink.sh LIBTAG.a OUT.dll   (CXX names the compiler)
set -eu
[ $# -eq 2 ] || { echo "relink: usage: relink.sh LIBTAG.a OUT.dll" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$1" ] || { echo "relink: no such file: $1" >&2; exit 2; }
cxx=${CXX:-i686-w64-mingw32-g++-posix}
mkdir -p "$(dirname "$2")"
# The flags of the plug-in's own link: static runtime, only main exported,
# no symbols, no time stamp, the default base address.
"$cxx" -shared -s -static-libgcc -static-libstdc++ -static \
  -Wl,--exclude-all-symbols -Wl,--no-insert-timestamp -Wl,--disable-auto-image-base \
  -Wl,--major-image-version,0,--minor-image-version,0 \
  -o "$2" \
  -Wl,--whole-archive "$here"/obj/*.obj -Wl,--no-whole-archive \
  "$here/lib/libsonomark_tag.a" "$here/lib/libsonomark_tag_core.a" "$here/lib/libPlimsaAPI.dll.a" "$1" \
  -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32
