#!/usr/bin/env bash
# Sets through the console host, as a user's session makes them, beside
# TagLib alone doing the same sets (bench/taglib_set.cpp), in one run:
#  - 750 files (150 per format: MP3, FLAC, Ogg Vorbis, M4A with moov last,
#    WAV with LIST/INFO before the data; 30 s each, as their tools made
#    them), one title set per file, steady state (every file saved once
#    before): time per file and bytes written, three rounds;
#  - the 200 MB WAV as ffmpeg writes it: its first set, then three later
#    sets of changing length, and the console host's own cost without a set.
# Uses the corpus of tools/bench.sh (run that first). Prints numbers only.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${SONOMARK_BENCH_DIR:-${TMPDIR:-/tmp}/sonomark-bench}
[ -d "$corpus/made" ] && [ -f "$corpus/big/200mb-info.wav" ] || { echo "bench_console: no corpus in $corpus (run tools/bench.sh)" >&2; exit 1; }
cmake --build --preset bench -j"$(nproc 2>/dev/null || echo 2)" --target plimsa sonomark taglib_set >/dev/null
plimsa=$PWD/build-bench/bin/plimsa taglib=$PWD/build-bench/bin/taglib_set
work=$(mktemp -d "${TMPDIR:-/tmp}/sonomark-console.XXXXXX")
trap 'rm -rf "$work"' EXIT

for side in ours taglib; do
  mkdir -p "$work/$side"
  for pair in mp3:tone30.mp3 flac:tone30.flac ogg:tone30.ogg m4a:tone30-tail.m4a wav:tone30-info.wav; do
    for i in $(seq -w 1 150); do cp "$corpus/made/${pair#*:}" "$work/$side/${pair%%:*}-$i.${pair%%:*}"; done
  done
  ls "$work/$side"/* >"$work/$side.list"
done
session() {  # TITLE LIST
  echo "new s sonomark"
  while read -r f; do printf 's read %s\ns title "%s"\n' "$f" "$1"; done <"$2"
}
session "First pass A" "$work/ours.list" >"$work/first.plimsa"
"$plimsa" "$work/first.plimsa" >/dev/null
"$taglib" "$work/taglib.list" "First pass A" 2>/dev/null
session "Later pass B" "$work/ours.list" >"$work/later.plimsa"
echo "750 files, one title set each, steady state:"
for round in 1 2 3; do
  t0=$EPOCHREALTIME
  # A process's write counter includes the children it has waited for.
  ow=$(bash -c "'$plimsa' '$work/later.plimsa' >/dev/null; sed -n 's/^wchar: //p' /proc/\$\$/io")
  t1=$EPOCHREALTIME
  tw=$(bash -c "'$taglib' '$work/taglib.list' 'Later pass B' 2>/dev/null; sed -n 's/^wchar: //p' /proc/\$\$/io")
  t2=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v ow="$ow" -v tw="$tw" -v r="$round" 'BEGIN {
    printf "  round %d: ours %.2f ms a file, %.1f MB written; TagLib %.2f ms a file, %.1f MB written; ratio %.2f\n",
      r, (b - a) * 1000 / 750, ow / 1e6, (c - b) * 1000 / 750, tw / 1e6, (b - a) / (c - b) }'
done

echo "200 MB WAV with LIST/INFO before the data, one set per run (process start included):"
cp "$corpus/big/200mb-info.wav" "$work/ours.wav"
cp "$corpus/big/200mb-info.wav" "$work/taglib.wav"
echo "$work/taglib.wav" >"$work/wav.list"
for title in "first save" "a later title of another length" "short" "a later title of another length"; do
  printf 'new s sonomark\ns read %s\ns title "%s"\n' "$work/ours.wav" "$title" >"$work/wav.plimsa"
  t0=$EPOCHREALTIME
  "$plimsa" "$work/wav.plimsa" >/dev/null
  t1=$EPOCHREALTIME
  "$taglib" "$work/wav.list" "$title" 2>/dev/null
  t2=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v t="$title" \
    'BEGIN { printf "  %-32s ours %8.1f ms, TagLib %8.1f ms\n", t, (b - a) * 1000, (c - b) * 1000 }'
done
printf 'new s sonomark\ns read %s\n' "$work/ours.wav" >"$work/wav0.plimsa"
t0=$EPOCHREALTIME
"$plimsa" "$work/wav0.plimsa" >/dev/null
t1=$EPOCHREALTIME
awk -v a="$t0" -v b="$t1" 'BEGIN { printf "  the console host alone (start, load, open, no set): %.1f ms\n", (b - a) * 1000 }'
