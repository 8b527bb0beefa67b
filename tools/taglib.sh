#!/usr/bin/env bash
# TagLib for every build: its upstream source as Debian's next release ships
# it (the orig tarball), fetched with apt through a configuration of our own
# under the build folder, checked against cmake/taglib.sha256, patched with
# cmake/taglib-patches/, then built static, position-independent and with
# hidden symbols, with the compilers and flags of the build that uses it.
#
#   tools/taglib.sh fetch DEPS_DIR
#       Puts a checked taglib_VERSION.orig.tar.gz into DEPS_DIR/download/.
#       SONOMARK_TAGLIB_TARBALL names one already fetched (it is checked too).
#   tools/taglib.sh build DEPS_DIR PREFIX BUILD_TYPE [CMAKE_ARG...]
#       Fetches if needed, then builds and installs into PREFIX.
#
# Any failure is one line on stderr and exit status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=trixie
# The version is written once: in the tarball's name beside its hash.
read -r sha256 tarball <"$root/cmake/taglib.sha256"
version=${tarball#taglib_}
version=${version%.orig.tar.gz}

die() { echo "taglib: $*" >&2; exit 1; }
checked() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$sha256" ]; }

# The Debian archive this machine already uses, for deb-src lines of the next
# release: the first URI of a deb entry whose suite is this release's.
debian_uri() {
  local codename f
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v want="$codename" 'BEGIN { RS = ""; FS = "\n" }
      {
        uri = ""; ok = 0; deb = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split(substr($i, 6), u, /[ \t]+/); for (k in u) if (u[k] != "") { uri = u[k]; break } }
          if ($i ~ /^Suites:/) { n = split(substr($i, 8), s, /[ \t]+/); for (j = 1; j <= n; j++) if (s[j] == want) ok = 1 }
          if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1
          if ($i ~ /^Enabled:[ \t]*no/) ok = 0
        }
        if (ok && deb && uri != "") { print uri; exit }
      }' "$f"
  done | head -n1 | grep . && return 0
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v want="$codename" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++; if ($(i + 1) == want) { print $i; exit } }' "$f"
  done | head -n1 | grep .
}

fetch() {
  # apt takes relative paths as relative to its own folder.
  local deps
  deps=$(realpath -m "$1")
  local dest="$deps/download/$tarball"
  if [ -n "${SONOMARK_TAGLIB_TARBALL:-}" ] && checked "$SONOMARK_TAGLIB_TARBALL"; then
    mkdir -p "$deps/download"
    [ "$(realpath -m "$SONOMARK_TAGLIB_TARBALL")" = "$(realpath -m "$dest")" ] || cp "$SONOMARK_TAGLIB_TARBALL" "$dest"
  fi
  checked "$dest" && return 0
  rm -f "$dest"
  command -v apt-get >/dev/null || die "cannot fetch $tarball: apt-get not found"
  local uri apt="$deps/apt"
  uri=$(debian_uri) || die "cannot fetch $tarball: no Debian archive found in /etc/apt to take $suite's sources from"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$deps/download"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >"$apt/sources.list"
  # Only our own files: the machine's sources, lists and cache stay as they are.
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User="$(id -un)")
  local log="$apt/fetch.log"
  apt-get "${opts[@]}" -q update >"$log" 2>&1 \
    || die "cannot fetch $tarball: apt-get update of $suite's sources failed (log: $log)"
  local line
  line=$(apt-get "${opts[@]}" -q source --print-uris taglib 2>>"$log" | grep -F " $tarball " || true)
  [ -n "$line" ] || die "cannot fetch $tarball: $suite's sources have no taglib $version (log: $log)"
  local src
  src=$(sed -n "s/^'\([^']*\)'.*/\1/p" <<<"$line")
  /usr/lib/apt/apt-helper "${opts[@]}" download-file "$src" "$dest.part" "SHA256:$sha256" >>"$log" 2>&1 \
    || die "cannot fetch $tarball: download failed, or it does not match cmake/taglib.sha256 (log: $log)"
  mv "$dest.part" "$dest"
  checked "$dest" || die "$tarball does not match cmake/taglib.sha256"
}

build() {
  local deps prefix type=$3
  deps=$(realpath -m "$1") prefix=$(realpath -m "$2")
  shift 3
  fetch "$deps"
  [ -f /usr/include/utf8cpp/utf8.h ] || die "/usr/include/utf8cpp/utf8.h missing (install libutfcpp-dev)"
  local src="$deps/taglib-src" obj="$deps/taglib-build"
  rm -rf "$src" "$obj" "$prefix"
  mkdir -p "$src"
  tar -xzf "$deps/download/$tarball" -C "$src" --strip-components=1 || die "cannot unpack $tarball"
  # Our own fixes to the library's source, each with a test of its own.
  local p
  for p in "$root"/cmake/taglib-patches/*.patch; do
    [ -f "$p" ] || continue
    patch -p1 -s -d "$src" <"$p" || die "cannot apply $(basename "$p")"
  done
  local log="$deps/taglib-build.log"
  echo "taglib: building $version into $prefix" >&2
  {
    cmake -S "$src" -B "$obj" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DVISIBILITY_HIDDEN=ON -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON \
      -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DWITH_ZLIB=OFF -DTRACE_IN_RELEASE=OFF \
      -Dutf8cpp_INCLUDE_DIR=/usr/include/utf8cpp "$@" &&
      cmake --build "$obj" -j"$(nproc 2>/dev/null || echo 2)" &&
      cmake --install "$obj"
  } >"$log" 2>&1 || die "build of $version failed (log: $log)"
  [ -f "$prefix/lib/libtag.a" ] || die "no $prefix/lib/libtag.a after the build (log: $log)"
  rm -rf "$src" "$obj"
}

case "${1:-}" in
  fetch) [ $# -eq 2 ] || die "usage: taglib.sh fetch DEPS_DIR"; fetch "$2" ;;
  build) [ $# -ge 4 ] || die "usage: taglib.sh build DEPS_DIR PREFIX BUILD_TYPE [CMAKE_ARG...]"; build "${@:2}" ;;
  *) die "usage: taglib.sh fetch DEPS_DIR | build DEPS_DIR PREFIX BUILD_TYPE [CMAKE_ARG...]" ;;
esac
