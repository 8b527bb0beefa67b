#!/usr/bin/env bash
# How much of TagLib each fuzz family's corpus reaches: builds the fuzz
# targets with source-based coverage (TagLib too) in build-fuzz-cov (the
# coverage preset), runs each family's corpus once and prints the lines and
# functions of TagLib's own sources it ran, and of the format folders the
# family is about.
# Usage: tools/fuzz_coverage.sh [CORPUS_ROOT]  (default fuzz/corpus; a
#        folder holding one folder per family, as build-fuzz/work/FAMILY/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-fuzz/corpus}
out=build-fuzz-cov

tools/setup.sh build fuzz
tools/taglib.sh fetch "$out/_deps"
cmake --preset coverage >/dev/null
mapfile -t families <"$out/fuzz-families.txt"
nice cmake --build --preset coverage -j"${SONOMARK_JOBS:-$(nproc)}" --target "${families[@]/#/fuzz_}" >/dev/null
# The build removes TagLib's source; the report needs it where it was
# compiled, patched as it was.
src=$PWD/$out/_deps/taglib-src
rm -rf "$src" && mkdir -p "$src"
tar -xzf "$out"/_deps/download/taglib_*.orig.tar.gz -C "$src" --strip-components=1
for p in cmake/taglib-patches/*.patch; do patch -p1 -s -d "$src" <"$p"; done
src=$src/taglib

# The TagLib folders each family is about, beside the shared toolkit.
folders() {
  case $1 in
    mpeg) echo mpeg ;;
    ogg) echo ogg ;;
    flac) echo flac ;;
    mp4) echo mp4 ;;
    asf) echo asf ;;
    riff) echo riff ;;
    ape) echo "ape mpc wavpack trueaudio" ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
printf '%-6s %8s  %-22s %-22s %-22s\n' family inputs "TagLib lines" "TagLib functions" "its folders: lines"
for family in "${families[@]}"; do
  corpus=$root/$family
  [ -d "$corpus" ] || { echo "$family: no corpus in $corpus"; continue; }
  prof=$out/$family.profraw
  rm -f "$prof"
  LLVM_PROFILE_FILE=$prof "$out/bin/fuzz_$family" -runs=0 -timeout=60 -rss_limit_mb=2048 "$corpus" >/dev/null 2>&1
  llvm-profdata merge -sparse "$prof" -o "$out/$family.profdata"
  total=$(llvm-cov report "$out/bin/fuzz_$family" -instr-profile="$out/$family.profdata" "$src" | tail -n1)
  dirs=()
  for d in $(folders "$family"); do dirs+=("$src/$d"); done
  own=$(llvm-cov report "$out/bin/fuzz_$family" -instr-profile="$out/$family.profdata" "${dirs[@]}" | tail -n1)
  # TOTAL regions missed cover% functions missed executed% lines missed cover% ...
  read -r _ _ _ _ fn fnmiss _ ln lnmiss _ _ < <(echo "$total" | awk '{print $1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11}')
  read -r _ _ _ _ _ _ _ oln olnmiss _ _ < <(echo "$own" | awk '{print $1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11}')
  printf '%-6s %8s  %-22s %-22s %-22s\n' "$family" "$(find -L "$corpus" -type f | wc -l)" \
    "$((ln - lnmiss)) of $ln" "$((fn - fnmiss)) of $fn" "$((oln - olnmiss)) of $oln"
done
