#!/usr/bin/env bash
# Installs the Debian packages a step needs, only those that are missing.
# Usage: tools/setup.sh GROUP...   groups: build test bench fuzz fixtures package win32 win64
set -euo pipefail

declare -A groups=(
  [build]="build-essential cmake pkg-config patch libutfcpp-dev libedit-dev"
  [test]="libgtest-dev libgmock-dev googletest python3 python3-mutagen kid3-cli libimage-exiftool-perl oggz-tools ffmpeg strace"
  [bench]="libbenchmark-dev time"
  [fuzz]="clang libclang-rt-14-dev"
  [fixtures]="sox lame flac vorbis-tools opus-tools speex musepack-tools wavpack ffmpeg"
  [package]="python3"
  [win32]="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev googletest wine wine32:i386"
  [win64]="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest wine wine64"
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

wanted=()
for g in "$@"; do
  [ -n "${groups[$g]+x}" ] || { echo "setup: unknown group: $g" >&2; exit 2; }
  for p in ${groups[$g]}; do wanted+=("$p"); done
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
done
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
