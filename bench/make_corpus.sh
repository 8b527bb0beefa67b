#!/usr/bin/env bash
# Makes the benchmark corpus in DIR (never committed), or keeps the one
# already there when it was made with the same parameters.
#
#   made/tone30.L      30 s of sine + pink noise as the tools wrote it (case 8)
#   base/tone30.L      the same with the seven fields saved by TagLib (cases 3, 6, 7, 9)
#   read/L/NNNN.L      N copies of base/tone30.L; of made/ for the variants (cases 1, 2, 5)
#   big/2mb.L, big/200mb.L   white noise of about 2 MB and 200 MB as made (case 4)
#   ogg/2mb.E, ogg/200mb.E   the same in Ogg Vorbis (ogg) and Opus (opus), as made (case 12)
#
# L is a label: mp3 (lame), flac (flac), ogg (oggenc), m4a (ffmpeg's AAC,
# moov first), wav (sox), and three variants as other tools write them:
# m4a-tail (ffmpeg's default, moov after the audio, its own tags), wav-info
# (ffmpeg with -metadata: a LIST/INFO chunk before the data) and wav-bext
# (ffmpeg -write_bext, a recorder's bext chunk before the data). A variant's
# file is STEM-V.EXT (tone30-tail.m4a). The big lossy files repeat one 10 s
# encoded piece through ffmpeg's stream copy, which is quick and gives one
# valid stream. TagLib's first save (BENCH --tag) leaves room for later
# edits: ID3v2 padding, a FLAC padding block, an MP4 free atom, WAV tag
# chunks after the data.
#
# Usage: bench/make_corpus.sh DIR N BENCH
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 DIR N BENCH" >&2; exit 2; }
dir=$1 n=$2 bench=$3
if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -eq 0 ]; then echo "make_corpus: N must be a positive number" >&2; exit 2; fi
for tool in sox lame flac oggenc ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_corpus: missing $tool (tools/setup.sh fixtures)" >&2; exit 1; }
done

labels=(mp3 flac ogg m4a m4a-tail wav wav-info wav-bext)
version=3 # bump when the recipe below changes
mkdir -p "$dir"

sx() { sox -R -D --no-show-progress "$@"; }
ff() { ffmpeg -nostdin -v error -y "$@"; }
size() { stat -c %s "$1"; }
# name STEM LABEL: the file name of that label (2mb + wav-info: 2mb-info.wav).
name() {
  case $2 in
    *-*) echo "$1-${2#*-}.${2%%-*}" ;;
    *) echo "$1.$2" ;;
  esac
}
# encode SRC LABEL OUT [high]: one file of the label from a WAV; "high" for
# the big files: top bitrates, fastest FLAC level.
encode() {
  local src=$1 label=$2 out=$3
  local mp3=128 ogg=4 aac=128k level=-5
  # What a user's transcode or recording carries (set here: arrays do not
  # reach the shells `parallel` starts).
  local tool_tags=(-metadata "title=Take three" -metadata "artist=Field Recorder")
  local bext_tags=(-metadata "description=Take three" -metadata "originator=Field Recorder"
    -metadata origination_date=2024-05-01 -metadata origination_time=10:20:30
    -metadata "coding_history=A=PCM,F=44100,W=16,M=stereo")
  [ "${4:-}" = high ] && mp3=320 ogg=10 aac=320k level=-0
  case $label in
    mp3) lame --quiet -b "$mp3" "$src" "$out" ;;
    flac) flac -s -f "$level" -o "$out" "$src" ;;
    ogg) oggenc -Q --serial 1 -q "$ogg" -o "$out" "$src" ;;
    m4a) ff -i "$src" -map_metadata -1 -fflags +bitexact -c:a aac -b:a "$aac" -movflags +faststart -f ipod "$out" ;;
    m4a-tail) ff -i "$src" -c:a aac -b:a "$aac" "${tool_tags[@]}" "$out" ;;
    wav) cp "$src" "$out" ;;
    wav-info) ff -i "$src" -c:a pcm_s16le "${tool_tags[@]}" "$out" ;;
    wav-bext) ff -i "$src" -map_metadata -1 -fflags +bitexact -write_bext 1 "${bext_tags[@]}" -c:a pcm_s16le "$out" ;;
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
export -f encode sx ff size name

stamp_ok() { [ -f "$1/.stamp" ] && [ "$(cat "$1/.stamp")" = "$2" ]; }

# ---- 30 s files: as made, tagged by TagLib, and copies -------------------
if ! stamp_ok "$dir/base" "v$version"; then
  echo "make_corpus: 30 s files" >&2
  rm -rf "$dir/made" "$dir/base" "$dir/read"
  mkdir -p "$dir/made" "$dir/base"
  sx -n -r 44100 -c 2 -b 16 "$dir/made/src.wav" synth 30 sine 440 pinknoise vol 0.5
  jobs=()
  for l in "${labels[@]}"; do jobs+=("encode '$dir/made/src.wav' $l '$dir/made/$(name tone30 "$l")'"); done
  parallel "${jobs[@]}"
  rm "$dir/made/src.wav"
  based=()
  for l in "${labels[@]}"; do
    cp "$dir/made/$(name tone30 "$l")" "$dir/base/"
    based+=("$dir/base/$(name tone30 "$l")")
  done
  "$bench" --tag "${based[@]}"
  echo "v$version" >"$dir/base/.stamp"
fi

if ! stamp_ok "$dir/read" "v$version n$n"; then
  echo "make_corpus: $n copies per label" >&2
  rm -rf "$dir/read"
  for l in "${labels[@]}"; do
    from=$dir/base
    [[ $l == *-* ]] && from=$dir/made # a variant is read as its tool wrote it
    f=$(name tone30 "$l")
    mkdir -p "$dir/read/$l"
    for i in $(seq -f %04g 1 "$n"); do cp "$from/$f" "$dir/read/$l/$(name "$i" "$l")"; done
  done
  echo "v$version n$n" >"$dir/read/.stamp"
fi

# ---- 2 MB and 200 MB files, as made ---------------------------------------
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
  jobs=()
  for s in 2mb 200mb; do
    for l in flac wav-info wav-bext; do jobs+=("encode '$big/$s.wav' $l '$big/$(name $s $l)' high"); done
  done
  for l in mp3 ogg m4a; do jobs+=("encode '$big/piece.wav' $l '$big/piece.$l' high"); done
  parallel "${jobs[@]}"
  # Repeat each lossy piece up to the size by stream copy; m4a-tail is the
  # m4a piece muxed as ffmpeg does by default.
  jobs=()
  for l in mp3 ogg m4a m4a-tail; do
    ext=${l%%-*}
    piece=$(size "$big/piece.$ext")
    mux="-map_metadata -1 -fflags +bitexact"
    [ "$l" = m4a ] && mux="$mux -movflags +faststart -f ipod"
    [ "$l" = m4a-tail ] && mux="-metadata 'title=Take three' -metadata 'artist=Field Recorder'"
    for target in 2 200; do
      loops=$(((target * 1000000 + piece - 1) / piece - 1))
      jobs+=("ff -stream_loop $loops -i '$big/piece.$ext' -map 0:a -c copy $mux '$big/$(name ${target}mb $l)'")
    done
  done
  parallel "${jobs[@]}"
  rm "$big"/piece.*
  echo "v$version" >"$big/.stamp"
fi

# ---- Ogg Vorbis and Opus of 2 MB and 200 MB, as made (case 12) ------------
# Apart from big/ so that its recipe can change alone.
if ! stamp_ok "$dir/ogg" "v1"; then
  echo "make_corpus: Ogg Vorbis and Opus, 2 MB and 200 MB" >&2
  rm -rf "$dir/ogg"
  mkdir -p "$dir/ogg"
  o=$dir/ogg
  sx -n -r 48000 -c 2 -b 16 "$o/piece.wav" synth 10 whitenoise vol 0.5
  oggenc -Q --serial 1 -q 10 -o "$o/piece.ogg" "$o/piece.wav"
  ff -i "$o/piece.wav" -map_metadata -1 -fflags +bitexact -c:a libopus -b:a 256k "$o/piece.opus"
  jobs=()
  for ext in ogg opus; do
    piece=$(size "$o/piece.$ext")
    for target in 2 200; do
      loops=$(((target * 1000000 + piece - 1) / piece - 1))
      jobs+=("ff -stream_loop $loops -i '$o/piece.$ext' -map 0:a -c copy -map_metadata -1 -fflags +bitexact '$o/${target}mb.$ext'")
    done
  done
  parallel "${jobs[@]}"
  rm "$o"/piece.*
  echo "v1" >"$o/.stamp"
fi

echo "make_corpus: ready in $dir" >&2
