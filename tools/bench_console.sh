#!/usr/bin/env bash
# Sets through the console host, as a user's session makes them, beside
# TagLib alone doing the same sets (bench/taglib_set.cpp), in one run:
#  - 750 files (150 per format: MP3, FLAC, Ogg Vorbis, M4A with moov last,
#    WAV with LIST/INFO before the data; 30 s each, as their tools made
#    them), one title set per file, steady state (every file saved once
#    before): time per file and bytes written, three rounds durable (a
#    session's default) and three with the syncs off (`durable 0`);
#  - the 200 MB WAV as ffmpeg writes it: its first set, then three later
#    sets of changing length, and the console host's own cost without a set;
#  - the seven fields read through the console host, per format (150 files,
#    four times over), beside TagLib reading them (bench/taglib_read.cpp);
#  - with a Windows build (build-win32/, or build-win64/ where 32-bit
#    programs cannot run) and the 4 MiB cover file case 14 of tools/bench.sh
#    leaves: 2,000 boxes on names of it in the console host under Wine, how
#    many of them open and the peak resident memory.
# Uses the corpus of tools/bench.sh (run that first). Prints numbers only.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${SONOMARK_BENCH_DIR:-${TMPDIR:-/tmp}/sonomark-bench}
[ -d "$corpus/made" ] && [ -f "$corpus/big/200mb-info.wav" ] || { echo "bench_console: no corpus in $corpus (run tools/bench.sh)" >&2; exit 1; }
cmake --build --preset bench -j"$(nproc 2>/dev/null || echo 2)" --target plimsa sonomark taglib_set taglib_read >/dev/null
plimsa=$PWD/build-bench/bin/plimsa taglib=$PWD/build-bench/bin/taglib_set reader=$PWD/build-bench/bin/taglib_read
work=$(mktemp -d "${TMPDIR:-/tmp}/sonomark-console.XXXXXX")
trap 'rm -rf "$work"' EXIT

for side in ours taglib; do
  mkdir -p "$work/$side"
  for pair in mp3:tone30.mp3 flac:tone30.flac ogg:tone30.ogg m4a:tone30-tail.m4a wav:tone30-info.wav; do
    for i in $(seq -w 1 150); do cp "$corpus/made/${pair#*:}" "$work/$side/${pair%%:*}-$i.${pair%%:*}"; done
  done
  ls "$work/$side"/* >"$work/$side.list"
done
session() {  # TITLE LIST [DURABLE]
  echo "new s sonomark"
  [ -n "${3:-}" ] && echo "s durable $3"
  while read -r f; do printf 's read %s\ns title "%s"\n' "$f" "$1"; done <"$2"
}
session "First pass A" "$work/ours.list" >"$work/first.plimsa"
"$plimsa" "$work/first.plimsa" >/dev/null
"$taglib" "$work/taglib.list" "First pass A" 2>/dev/null
session "Later pass B" "$work/ours.list" >"$work/later.plimsa"
session "Later pass C" "$work/ours.list" 0 >"$work/later-off.plimsa"
# Durable, as a session is by default; then with the syncs off, as TagLib
# saves (the target's rows).
for mode in durable "syncs off"; do
script=$work/later.plimsa title="Later pass B"
[ "$mode" = durable ] || script=$work/later-off.plimsa title="Later pass C"
echo "750 files, one title set each, steady state, $mode:"
for round in 1 2 3; do
  t0=$EPOCHREALTIME
  # A process's write counter includes the children it has waited for.
  ow=$(bash -c "'$plimsa' '$script' >/dev/null; sed -n 's/^wchar: //p' /proc/\$\$/io")
  t1=$EPOCHREALTIME
  tw=$(bash -c "'$taglib' '$work/taglib.list' '$title' 2>/dev/null; sed -n 's/^wchar: //p' /proc/\$\$/io")
  t2=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v ow="$ow" -v tw="$tw" -v r="$round" 'BEGIN {
    printf "  round %d: ours %.2f ms a file, %.1f MB written; TagLib %.2f ms a file, %.1f MB written; ratio %.2f\n",
      r, (b - a) * 1000 / 750, ow / 1e6, (c - b) * 1000 / 750, tw / 1e6, (b - a) / (c - b) }'
done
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

echo "the seven fields read through the console host (150 files, 4 rounds, process start included):"
for ext in mp3 flac ogg m4a wav; do
  grep "/$ext-[0-9]*\.$ext\$" "$work/ours.list" >"$work/read-$ext.list"
  { echo "new s sonomark"
    for r in 1 2 3 4; do
      while read -r f; do
        printf 's read %s\n' "$f"
        for a in title artist album comment genre year track; do printf 's get %s\n' "$a"; done
      done <"$work/read-$ext.list"
    done; } >"$work/read-$ext.plimsa"
  ratios=()
  for round in 1 2 3; do
    t0=$EPOCHREALTIME
    "$plimsa" "$work/read-$ext.plimsa" >/dev/null 2>"$work/read-$ext.err"
    t1=$EPOCHREALTIME
    "$reader" "$work/read-$ext.list" 4 2>/dev/null
    t2=$EPOCHREALTIME
    ratios+=("$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.3f %.1f %.1f", (b - a) / (c - b), (b - a) * 1e6 / 600, (c - b) * 1e6 / 600 }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -n | sed -n 2p | awk -v e="$ext" -v err="$(wc -l <"$work/read-$ext.err")" '{
    printf "  %-5s ours %7.1f us a file, TagLib %7.1f us; ratio %.2f (median of 3; target <= 1.00: %s)%s\n",
      e, $2, $3, $1, ($1 <= 1.0 ? "met" : "MISSED"), (err > 0 ? "; console lines: " err : "") }'
done

# The 32-bit build where this machine runs 32-bit programs; else the 64-bit
# one (build-win64/), whose figures show the boxes' cost but not the 32-bit
# address space.
win=$PWD/build-win32/bin bits=32
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 && [ -f build-win64/bin/plimsa.exe ]; then
  win=$PWD/build-win64/bin bits=64
fi
cover=$corpus/work-held/cover4m.mp3
if [ -f "$win/plimsa.exe" ] && [ -f "$win/plugins/sonomark.dll" ] && [ -f "$cover" ]; then
  echo "2,000 boxes on names of one MP3 with a 4 MiB cover, $bits-bit console host under Wine:"
  mkdir -p "$work/wine"
  for i in $(seq 1 2000); do ln "$cover" "$work/wine/$i.mp3"; done
  { for i in $(seq 1 2000); do printf 'new b%d sonomark\nb%d read Z:%s\n' "$i" "$i" "$work/wine/$i.mp3"; done
    for i in $(seq 1 2000); do printf 'b%d get title\n' "$i"; done; } >"$work/wine.plimsa"
  t0=$EPOCHREALTIME
  # The largest resident size among the processes waited for: the program's.
  /usr/bin/time -f '%M' -o "$work/wine.rss" \
    tools/wine-run.sh "$win/plimsa.exe" --plugins "Z:$win/plugins" "Z:$work/wine.plimsa" >"$work/wine.out" 2>"$work/wine.err" || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v open="$(grep -c '^b[0-9]*: title' "$work/wine.out" || true)" \
    -v rss="$(tail -n1 "$work/wine.rss")" \
    -v lines="$(grep -c 'sonomark:' "$work/wine.err" || true)" -v first="$(grep -m1 'sonomark:' "$work/wine.err" || true)" \
    'BEGIN { printf "  %d of 2000 boxes open (target: all), %d console lines%s; peak resident %.0f MiB; %.1f s\n", open, lines, (lines ? " (" first ")" : ""), rss / 1024, b - a }'
else
  echo "no Windows build or no 4 MiB cover file (tools/bench.sh --cases 14): the Wine row is skipped"
fi
