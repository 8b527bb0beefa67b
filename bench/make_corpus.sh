#!/usr/bin/env bash
# Makes the benchmark corpus in DIR (never committed), or keeps the one
# already there when it was made with the same parameters.
#
#   read/FMT/NNNN.FMT   N copies of base/tone30.FMT (cases 1, 2, 5)
#   base/tone30.FMT     30 s of sine + pink noise, 44.1 kHz stereo (cases 3, 6)
#   big/2mb.FMT, big/200mb.FMT  white noise of about 2 MB and 200 MB (case 4)
#
# FMT: mp3 (lame), flac (flac), ogg (oggenc), m4a (ffmpeg's AAC, moov first),
# wav (sox). The big lossy files repeat one 10 s encoded piece through
# ffmpeg's stream copy, which is quick and gives one valid stream. Every base
# and big file then gets the seven fields written by TagLib itself (BENCH
# --tag), so each carries a tag with room: ID3v2 padding, a FLAC padding
# block, an MP4 free atom; later saves of a same-length title fit.
#
# Usage: bench/make_corpus.sh DIR N BENCH
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 DIR N BENCH" >&2; exit 2; }
dir=$1 n=$2 bench=$3
if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then echo "make_corpus: N must be a positive number" >&2; exit 2; fi
for tool in sox lame flac oggenc ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_corpus: missing $tool (tools/setup.sh fixtures)" >&2; exit 1; }
done

formats=(mp3 flac ogg m4a wav)
version=1 # bump when the recipe below changes
mkdir -p "$dir"

sx() { sox -R -D --no-show-progress "$@"; }
ff() { ffmpeg -nostdin -v error -y "$@"; }
size() { stat -c %s "$1"; }

# encode SRC FMT OUT [high]: one file of the format from a WAV; "high" for
# the big files: top bitrates, fastest FLAC level.
encode() {
  local src=$1 fmt=$2 out=$3
  local mp3=128 ogg=4 aac=128k level=-5
  [ "${4:-}" = high ] && mp3=320 ogg=10 aac=320k level=-0
  case $fmt in
    mp3) lame --quiet -b "$mp3" "$src" "$out" ;;
    flac) flac -s -f "$level" -o "$out" "$src" ;;
    ogg) oggenc -Q --serial 1 -q "$ogg" -o "$out" "$src" ;;
    m4a) ff -i "$src" -map_metadata -1 -fflags +bitexact -c:a aac -b:a "$aac" -movflags +faststart -f ipod "$out" ;;
    wav) cp "$src" "$out" ;;
  esac
}

# Runs the given commands in parallel; fails when any does.
parallel() {
  local pids=() cmd
  for cmd in "$@"; do
    bash -c "$cmd" &
    pids+=($!)
  done
  local ok=0 p
  for p in "${pids[@]}"; do wait "$p" || ok=1; done
  return $ok
}
export -f encode sx ff size

stamp_ok() { [ -f "$1/.stamp" ] && [ "$(cat "$1/.stamp")" = "$2" ]; }

# ---- 30 s files and their copies ----------------------------------------
if ! stamp_ok "$dir/base" "v$version"; then
  echo "make_corpus: 30 s files" >&2
  rm -rf "$dir/base" "$dir/read"
  mkdir -p "$dir/base"
  sx -n -r 44100 -c 2 -b 16 "$dir/base/src.wav" synth 30 sine 440 pinknoise vol 0.5
  jobs=()
  for f in "${formats[@]}"; do jobs+=("encode '$dir/base/src.wav' $f '$dir/base/tone30.$f'"); done
  parallel "${jobs[@]}"
  rm "$dir/base/src.wav"
  "$bench" --tag "${formats[@]/#/$dir/base/tone30.}"
  echo "v$version" >"$dir/base/.stamp"
fi

if ! stamp_ok "$dir/read" "v$version n$n"; then
  echo "make_corpus: $n copies per format" >&2
  rm -rf "$dir/read"
  for f in "${formats[@]}"; do
    mkdir -p "$dir/read/$f"
    for i in $(seq -f %04g 1 "$n"); do cp "$dir/base/tone30.$f" "$dir/read/$f/$i.$f"; done
  done
  echo "v$version n$n" >"$dir/read/.stamp"
fi

# ---- 2 MB and 200 MB files ----------------------------------------------
if ! stamp_ok "$dir/big" "v$version"; then
  echo "make_corpus: 2 MB and 200 MB files" >&2
  rm -rf "$dir/big" "$dir/work-big"
  big=$dir/big
  mkdir -p "$big"
  # 16-bit stereo at 44.1 kHz is 176400 bytes a second.
  parallel \
    "sx -n -r 44100 -c 2 -b 16 '$big/2mb.wav' synth 11.9 whitenoise vol 0.5" \
    "sx -n -r 44100 -c 2 -b 16 '$big/200mb.wav' synth 1189 whitenoise vol 0.5" \
    "sx -n -r 44100 -c 2 -b 16 '$big/piece.wav' synth 10 whitenoise vol 0.5"
  jobs=("encode '$big/2mb.wav' flac '$big/2mb.flac' high" "encode '$big/200mb.wav' flac '$big/200mb.flac' high")
  for f in mp3 ogg m4a; do jobs+=("encode '$big/piece.wav' $f '$big/piece.$f' high"); done
  parallel "${jobs[@]}"
  # Repeat each lossy piece up to the size by stream copy.
  jobs=()
  for f in mp3 ogg m4a; do
    piece=$(size "$big/piece.$f")
    mux=
    [ "$f" = m4a ] && mux='-movflags +faststart -f ipod'
    for target in 2 200; do
      loops=$(((target * 1000000 + piece - 1) / piece - 1))
      jobs+=("ff -stream_loop $loops -i '$big/piece.$f' -map 0:a -c copy -map_metadata -1 -fflags +bitexact $mux \
        '$big/${target}mb.$f'")
    done
  done
  parallel "${jobs[@]}"
  rm "$big"/piece.*
  tagged=()
  for f in "${formats[@]}"; do tagged+=("$big/2mb.$f" "$big/200mb.$f"); done
  "$bench" --tag "${tagged[@]}"
  echo "v$version" >"$big/.stamp"
fi

echo "make_corpus: ready in $dir" >&2
