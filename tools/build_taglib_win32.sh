#!/usr/bin/env bash
# Builds TagLib for 32-bit Windows from Debian's own source package: static,
# release (its debug() then prints nothing), no zlib, with Debian's utfcpp
# headers. Installs into BUILD_DIR/_deps/taglib-VERSION, once; later calls
# find the install and return at once.
# Usage: tools/build_taglib_win32.sh [BUILD_DIR]   (default build-win32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-win32}")

# Must match SONOMARK_TAGLIB_VERSION in cmake/mingw-i686.cmake.
version=1.13
deps="$build_dir/_deps"
prefix="$deps/taglib-$version"
stamp="$prefix/.complete"

die() { echo "build_taglib_win32: $*" >&2; exit 1; }
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ -f "$stamp" ] && [ -f "$prefix/lib/libtag.a" ]; then
  echo "build_taglib_win32: using $prefix"
  exit 0
fi

command -v i686-w64-mingw32-g++-posix >/dev/null || die "i686-w64-mingw32-g++-posix missing (run tools/setup.sh win32)"
command -v dpkg-source >/dev/null || die "dpkg-source missing (install dpkg-dev)"
[ -f /usr/include/utf8cpp/utf8.h ] || die "/usr/include/utf8cpp/utf8.h missing (install libutfcpp-dev)"

# Writes a deb-src twin of every `deb` source apt already has, so the source
# comes from the same archive as the binaries.
add_deb_src() {
  local d822 oneline f
  d822=$(mktemp) oneline=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: stanzas are separated by blank lines; keep the enabled ones
    # whose Types include deb, rewritten to deb-src.
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        keep = 0; out = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^Enabled:[ \t]*no/) { keep = -1; break }
          if (line ~ /^Types:/) {
            n = split(substr(line, 7), t, /[ \t]+/)
            for (j = 1; j <= n; j++) if (t[j] == "deb") keep = 1
            line = "Types: deb-src"
          }
          out = out line "\n"
        }
        if (keep == 1) printf "%s\n", out
      }' "$f" >>"$d822"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >>"$oneline"
  done
  [ -s "$d822" ] || [ -s "$oneline" ] || die "no deb entries in /etc/apt to derive a deb-src entry from"
  if [ -s "$d822" ]; then
    echo "build_taglib_win32: adding /etc/apt/sources.list.d/sonomark-src.sources" >&2
    as_root install -m 644 "$d822" /etc/apt/sources.list.d/sonomark-src.sources
  fi
  if [ -s "$oneline" ]; then
    echo "build_taglib_win32: adding /etc/apt/sources.list.d/sonomark-src.list" >&2
    as_root install -m 644 "$oneline" /etc/apt/sources.list.d/sonomark-src.list
  fi
  rm -f "$d822" "$oneline"
}

has_deb_src() {
  grep -hsqE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -hsqE '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources
}

if [ -z "$(apt-cache showsrc --only-source taglib 2>/dev/null)" ]; then
  has_deb_src || add_deb_src
  echo "build_taglib_win32: apt-get update (for the source index)" >&2
  as_root apt-get update -q >&2 || die "apt-get update failed"
  [ -n "$(apt-cache showsrc --only-source taglib 2>/dev/null)" ] || die "apt knows no source package taglib"
fi

# The upstream part of the newest source version, e.g. 1.13 from 1.13-2.
src_version=$(apt-cache showsrc --only-source taglib | sed -n 's/^Version: //p' | sort -V | tail -n1)
upstream=${src_version#*:}
upstream=${upstream%-*}
[ "$upstream" = "$version" ] || die "Debian offers taglib $src_version, this script builds $version: update version here and in cmake/mingw-i686.cmake"

src_parent="$deps/taglib-src"
src_dir="$src_parent/taglib-$upstream"
if [ ! -f "$src_dir/CMakeLists.txt" ]; then
  rm -rf "$src_parent"
  mkdir -p "$src_parent"
  echo "build_taglib_win32: apt-get source taglib=$src_version" >&2
  (cd "$src_parent" && apt-get source -q "taglib=$src_version" >&2) || die "apt-get source taglib failed"
  [ -f "$src_dir/CMakeLists.txt" ] || die "unpacked source not found at $src_dir"
fi

obj="$deps/taglib-build"
rm -rf "$obj" "$prefix"
cmake -S "$src_dir" -B "$obj" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DSONOMARK_TAGLIB_PREFIX= \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_CXX_FLAGS="-I/usr/include/utf8cpp" \
  -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF \
  -DTRACE_IN_RELEASE=OFF -DWITH_ZLIB=OFF \
  >"$deps/taglib-configure.log" 2>&1 || { tail -n 40 "$deps/taglib-configure.log" >&2; die "configure failed (log: $deps/taglib-configure.log)"; }
cmake --build "$obj" -j"$(nproc 2>/dev/null || echo 2)" >"$deps/taglib-build.log" 2>&1 \
  || { tail -n 40 "$deps/taglib-build.log" >&2; die "build failed (log: $deps/taglib-build.log)"; }
cmake --install "$obj" >/dev/null || die "install failed"
[ -f "$prefix/lib/libtag.a" ] || die "no $prefix/lib/libtag.a after install"
touch "$stamp"
rm -rf "$obj"
echo "build_taglib_win32: installed $prefix"
