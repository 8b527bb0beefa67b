#!/usr/bin/env bash
# Regenerates every file in tests/fixtures/ and samples/ from tones made by
# sox, using Debian's encoders. Each file below is made by the command written
# next to it; nothing is copied in from elsewhere. The README.md tables in both
# directories are written by this script too, so their byte sizes stay true.
#
# Usage: tools/make_fixtures.sh
#
# The made files are committed, so building and testing need no encoder.
# Ogg files get fixed stream serial numbers and ffmpeg runs bit-exact, so a
# re-run gives the same bytes, except tone.spx (see there). Encoder versions
# change the bytes; after re-running, review the diff and the
# sizes in tests/fixtures/README.md before committing.
# Backquotes inside single quotes below are Markdown code marks, not commands.
# shellcheck disable=SC2016
set -euo pipefail

# lame converts --id3v2-utf16 text from the locale's charset; the non-ASCII
# title below is UTF-8, so the locale must be a UTF-8 one.
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" fixtures

die() { echo "make_fixtures: $*" >&2; exit 1; }

for tool in sox lame flac oggenc opusenc speexenc mpcenc wavpack ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || die "missing encoder or tool: $tool (run tools/setup.sh fixtures)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src     # intermediate PCM sources, never committed
fx=$work/fixtures # staged tests/fixtures/
sm=$work/samples  # staged samples/
mkdir -p "$src" "$fx" "$sm"

# sox: -R repeatable (fixed random seed), -D no dither. For AIFF output,
# --comment "" (an option of the output file, so it goes just before its name)
# stops sox writing a "Processed by SoX" chunk that carries a timestamp.
sx() { sox -R -D --no-show-progress "$@"; }

# ffmpeg: bit-exact output, no encoder/version strings, no copied metadata.
ff() {
  local in=$1 out=$2; shift 2
  ffmpeg -nostdin -v error -y -i "$in" -map 0:a:0 -map_metadata -1 \
    -fflags +bitexact -flags:a +bitexact "$@" "$out"
}

# verify FILE FORMAT CODEC: ffprobe must name the container FORMAT with a
# first audio stream of CODEC, and the whole stream must decode without error
# into at least one frame.
verify() {
  local f=$1 want_format=$2 want_codec=$3 format codec frames
  [ -s "$f" ] || die "$f: not made"
  format=$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 "$f") ||
    die "$f: ffprobe cannot read it"
  [ "$format" = "$want_format" ] || die "$f: format is '$format', expected '$want_format'"
  codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$f")
  [ "$codec" = "$want_codec" ] || die "$f: audio codec is '$codec', expected '$want_codec'"
  ffmpeg -nostdin -v error -xerror -i "$f" -map 0:a:0 -f null - ||
    die "$f: does not decode"
  frames=$(ffprobe -v error -count_frames -select_streams a:0 \
    -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$f")
  if ! [[ $frames =~ ^[0-9]+$ ]] || [ "$frames" -eq 0 ]; then
    die "$f: no decodable frames"
  fi
}

# verify_text FILE: plain printable ASCII, so no audio format can match it.
verify_text() {
  [ -s "$1" ] || die "$1: not made"
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$1"; then die "$1: not plain ASCII text"; fi
}

# ---------------------------------------------------------------------------
# Sources: 0.2 s, 440 Hz sine, mono, 16 bit, at 8 kHz, or 32 kHz where needed:
# lame makes the common MPEG-1 layer III only from 32 kHz up, and mpcenc takes
# nothing lower.
sx -n -r 8000  -c 1 -b 16 "$src/tone-8k.wav"  synth 0.2 sine 440 vol 0.5
sx -n -r 32000 -c 1 -b 16 "$src/tone-32k.wav" synth 0.2 sine 440 vol 0.5

# ---------------------------------------------------------------------------
# tests/fixtures/: one real file per extension that must open.

# MPEG-1 layer III, 32 kHz mono, 32 kbit/s CBR, with lame's Info frame, no tags.
lame --quiet --resample 32 -m m -b 32 "$src/tone-32k.wav" "$fx/tone.mp3"
verify "$fx/tone.mp3" mp3 mp3

# Ogg Vorbis.
oggenc --quiet -q 0 --serial 1 -o "$fx/tone.ogg" "$src/tone-8k.wav"
verify "$fx/tone.ogg" ogg vorbis

# Ogg Vorbis under the .oga name.
oggenc --quiet -q 0 --serial 2 -o "$fx/vorbis.oga" "$src/tone-8k.wav"
verify "$fx/vorbis.oga" ogg vorbis

# Ogg FLAC under the .oga name, no padding block.
flac --silent --force --ogg --serial-number=3 --no-padding -o "$fx/flac.oga" "$src/tone-8k.wav"
verify "$fx/flac.oga" ogg flac

# Ogg FLAC whose comment is the last metadata block (no padding, no seek
# table): a set must keep the block's last-block flag.
flac --silent --force --ogg --serial-number=4 --no-padding --no-seektable -o "$fx/flac-last-comment.oga" \
  "$src/tone-8k.wav"
verify "$fx/flac-last-comment.oga" ogg flac

# The same stream with its Vorbis comment packet taken out (python, from the
# pages of flac.oga): legal Ogg FLAC, on which the library's save overwrites
# the stream's first packet.
python3 "$root/tools/make_ogg_flac_no_comment.py" "$fx/flac.oga" "$fx/flac-no-comment.oga"
verify "$fx/flac-no-comment.oga" ogg flac

# Native FLAC, no padding block: writing a tag must grow the metadata and move
# the audio.
flac --silent --force --no-padding -o "$fx/tone.flac" "$src/tone-8k.wav"
verify "$fx/tone.flac" flac flac

# Musepack (mpcenc writes stream version 8), 32 kHz.
mpcenc --silent --overwrite --telephone "$src/tone-32k.wav" "$fx/tone.mpc"
verify "$fx/tone.mpc" mpc8 musepack8

# WavPack, lossless.
wavpack -q -y "$src/tone-8k.wav" -o "$fx/tone.wv"
verify "$fx/tone.wv" wv wavpack

# Ogg Opus, 16 kbit/s from the 8 kHz tone (Opus itself runs at 48 kHz);
# opusenc adds a comment naming itself (ENCODER).
opusenc --quiet --serial 5 --bitrate 16 "$src/tone-8k.wav" "$fx/tone.opus"
verify "$fx/tone.opus" ogg opus

# Ogg Speex, narrowband. speexenc has no option to fix the Ogg stream serial
# number, so this file alone differs on each run (serial and page CRCs only).
speexenc --quiet "$src/tone-8k.wav" "$fx/tone.spx"
verify "$fx/tone.spx" ogg speex

# TrueAudio.
ff "$src/tone-8k.wav" "$fx/tone.tta" -c:a tta -f tta
verify "$fx/tone.tta" tta tta

# AAC in MP4 containers. +faststart puts the moov atom before mdat, so a tag
# that grows moov must shift the sample data and fix the chunk offsets.
mp4=(-c:a aac -b:a 24k -movflags +faststart)
ff "$src/tone-8k.wav" "$fx/tone.m4a" "${mp4[@]}" -f ipod
verify "$fx/tone.m4a" mov,mp4,m4a,3gp,3g2,mj2 aac
ff "$src/tone-8k.wav" "$fx/tone.m4b" "${mp4[@]}" -f ipod -brand 'M4B '
verify "$fx/tone.m4b" mov,mp4,m4a,3gp,3g2,mj2 aac
# No muxer makes .m4p (protected) files: same bytes as tone.m4a.
cp "$fx/tone.m4a" "$fx/tone.m4p"
verify "$fx/tone.m4p" mov,mp4,m4a,3gp,3g2,mj2 aac
ff "$src/tone-8k.wav" "$fx/tone.mp4" "${mp4[@]}" -f mp4
verify "$fx/tone.mp4" mov,mp4,m4a,3gp,3g2,mj2 aac
ff "$src/tone-8k.wav" "$fx/tone.3g2" "${mp4[@]}" -f 3g2
verify "$fx/tone.3g2" mov,mp4,m4a,3gp,3g2,mj2 aac

# ASF with WMA v2 audio, under both names (24 kbit/s is the encoder's floor
# at 8 kHz; small packets keep the file small).
ff "$src/tone-8k.wav" "$fx/tone.wma" -c:a wmav2 -b:a 24k -packet_size 512 -f asf
verify "$fx/tone.wma" asf wmav2
ff "$src/tone-8k.wav" "$fx/tone.asf" -c:a wmav2 -b:a 24k -packet_size 512 -f asf
verify "$fx/tone.asf" asf wmav2

# AIFF under both extensions, and RIFF WAVE.
sx -n -r 8000 -c 1 -b 16 --comment "" "$fx/tone.aif"  synth 0.2 sine 440 vol 0.5
verify "$fx/tone.aif" aiff pcm_s16be
sx -n -r 8000 -c 1 -b 16 --comment "" "$fx/tone.aiff" synth 0.2 sine 440 vol 0.5
verify "$fx/tone.aiff" aiff pcm_s16be
sx -n -r 8000 -c 1 -b 16 --comment "" "$fx/tone.wav"  synth 0.2 sine 440 vol 0.5
verify "$fx/tone.wav" wav pcm_s16le

# ---------------------------------------------------------------------------
# tests/fixtures/: files for failure and tag cases.

# MPEG audio with no extension: only content sniffing can identify it.
cp "$fx/tone.mp3" "$fx/mp3-content"
verify "$fx/mp3-content" mp3 mp3

# Plain text named .mp3 and plain text with an unknown extension.
printf '%s\n' \
  'This is plain text, not audio.' \
  'It is named like an audio file but holds no audio at all.' \
  'No audio format recognises these bytes.' >"$fx/text.mp3"
verify_text "$fx/text.mp3"
printf '%s\n' \
  'This is plain text, not audio.' \
  'Its extension belongs to no audio format.' >"$fx/text.xyz"
verify_text "$fx/text.xyz"

# MP3 with an ID3v2.3 tag (UTF-16 text frames) and no ID3v1 tag. lame also
# adds TSSE (its version) and TLEN frames. Its COMM frame has an empty UTF-16
# description with no byte-order mark, as lame-made files in the wild do;
# ffprobe warns "Incorrect BOM value" about it below, which is expected.
lame --quiet --resample 32 -m m -b 32 --id3v2-only --id3v2-utf16 \
  --tt 'Grüße 日本' --ta 'Tagged Artist' --tl 'Tagged Album' \
  --tc 'Tagged comment' --tg 'Jazz' --ty 2021 --tn 3/12 \
  "$src/tone-32k.wav" "$fx/tagged.mp3"
verify "$fx/tagged.mp3" mp3 mp3

# FLAC with Vorbis comments and a 1024-byte padding block.
flac --silent --force --padding=1024 \
  -T 'TITLE=Grüße 日本' -T 'ARTIST=Tagged Artist' -T 'ALBUM=Tagged Album' \
  -T 'COMMENT=Tagged comment' -T 'GENRE=Jazz' -T 'DATE=2021' -T 'TRACKNUMBER=3' \
  -o "$fx/tagged.flac" "$src/tone-8k.wav"
verify "$fx/tagged.flac" flac flac

# WAV as ffmpeg writes it: the tags in a LIST/INFO chunk before the audio.
ff "$src/tone-8k.wav" "$fx/info.wav" -metadata title='INFO title' -metadata artist='INFO artist' \
  -metadata album='INFO album' -metadata comment='INFO comment' -metadata genre='Folk' \
  -metadata date=1987 -metadata track=4
verify "$fx/info.wav" wav pcm_s16le

# MP4 as ffmpeg writes it without +faststart: ftyp, free, mdat, then moov.
ff "$src/tone-8k.wav" "$fx/moov-last.m4a" -c:a aac -b:a 24k -f ipod
verify "$fx/moov-last.m4a" mov,mp4,m4a,3gp,3g2,mj2 aac

# MP4 with two AAC tracks of a 10 s tone, interleaved a frame at a time, moov
# first: two chunk-offset tables of about 80 entries each, which a save that
# grows moov must move together with the audio.
sx -n -r 8000 -c 1 -b 16 "$src/ten-8k.wav" synth 10 sine 440 vol 0.3
ffmpeg -nostdin -v error -y -i "$src/ten-8k.wav" -map 0:a:0 -map 0:a:0 -map_metadata -1 \
  -fflags +bitexact -flags:a +bitexact -c:a aac -b:a 8k -movflags +faststart \
  -max_interleave_delta 1 "$fx/interleaved.m4a"
verify "$fx/interleaved.m4a" mov,mp4,m4a,3gp,3g2,mj2 aac

# MP3 whose ID3v2 tag (lame's TSSE frame and a title) has 512 bytes of padding. TagLib 2.0.2
# keeps existing padding on save only up to max(1% of the file, 1024 bytes) and
# otherwise cuts it to 1024, so in a file this small more padding would not
# survive a save. With 512 the whole tag stays under 1024 bytes: any rewrite
# that fits keeps the tag size and leaves the audio where it is.
lame --quiet --resample 32 -m m -b 32 --id3v2-only --pad-id3v2-size 512 \
  --tt 'Padded' "$src/tone-32k.wav" "$fx/padded.mp3"
verify "$fx/padded.mp3" mp3 mp3

# The same padded ID3v2.3 tag with an ID3v1 tag at the end as well (lame's
# --add-id3v2 writes both), as many taggers leave a file; a track of 2/10.
lame --quiet --resample 32 -m m -b 32 --add-id3v2 --pad-id3v2-size 512 \
  --tt 'Padded' --ta 'Padded Artist' --tn 2/10 "$src/tone-32k.wav" "$fx/padded-v1.mp3"
verify "$fx/padded-v1.mp3" mp3 mp3

# Two 8x8 images for the picture messages, one colour each, bit-exact.
for img in cover.jpg:red cover.png:blue; do
  ffmpeg -nostdin -v error -y -f lavfi -i "color=c=${img#*:}:s=8x8" -frames:v 1 \
    -fflags +bitexact -flags +bitexact "$fx/${img%%:*}"
  [ -s "$fx/${img%%:*}" ] || die "${img%%:*}: not made"
done

# ---------------------------------------------------------------------------
# samples/: short, pleasant, tagged files for the demo session.

# A plucked C major chord, strummed, 1.5 s, 44.1 kHz mono.
sx -n -r 44100 -c 1 -b 16 "$src/chime.wav" \
  synth 1.5 pluck C5 pluck E5 pluck G5 pluck C6 delay 0 0.04 0.08 0.12 \
  remix - fade 0 1.5 0.4 norm -3
lame --quiet -m m -b 64 --id3v2-only \
  --tt 'Chime' --ta 'sonomark samples' --tl 'Demo' --ty 2024 --tn 1 \
  "$src/chime.wav" "$sm/chime.mp3"
verify "$sm/chime.mp3" mp3 mp3

# A low open fifth with a slow tremolo, 2 s, 8 kHz mono.
sx -n -r 8000 -c 1 -b 16 "$src/drone.wav" \
  synth 2 sine 110 sine 165 sine 220 remix - tremolo 0.5 40 \
  fade 0.3 2 0.5 norm -3
flac --silent --force --no-padding \
  -T 'TITLE=Drone' -T 'ARTIST=sonomark samples' -T 'ALBUM=Demo' \
  -T 'DATE=2024' -T 'TRACKNUMBER=2' \
  -o "$sm/drone.flac" "$src/drone.wav"
verify "$sm/drone.flac" flac flac

# A struck bell: a 660 Hz partial series with a logarithmic decay, 1.5 s.
sx -n -r 22050 -c 1 -b 16 "$src/bell.wav" \
  synth 1.5 sine 660 sine 1320 sine 1782 sine 2640 remix - \
  fade l 0.002 1.5 1.45 norm -3
oggenc --quiet -q 0 --serial 4 \
  -t 'Bell' -a 'sonomark samples' -l 'Demo' -d 2024 -N 3 \
  -o "$sm/bell.ogg" "$src/bell.wav"
verify "$sm/bell.ogg" ogg vorbis

# The bell's spectrogram, 128x129, as the cover the session embeds.
sx "$src/bell.wav" -n spectrogram -r -x 128 -y 129 -o "$sm/bell-cover.png"
[ "$(head -c 8 "$sm/bell-cover.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  die "bell-cover.png: not a PNG"

for f in "$sm"/*; do
  [ "$(stat -c %s "$f")" -lt 61440 ] || die "$f: larger than 60 KB"
done

# ---------------------------------------------------------------------------
# README tables. Every made file must have a row, and every row a file.

size() { stat -c %s "$1"; }

rows=()
row() { rows+=("$1"$'\t'"$2"$'\t'"$3"); }

row tone.mp3     'MPEG-1 layer III, 32 kHz mono, 32 kbit/s, no tags' \
    'MP3 opens by extension; writing creates the first tag'
row tone.ogg     'Ogg Vorbis, 8 kHz mono' \
    '.ogg opens'
row vorbis.oga   'Ogg Vorbis, 8 kHz mono' \
    '.oga holding Vorbis opens as Vorbis'
row flac.oga     'Ogg FLAC, 8 kHz mono (`flac --ogg`), no padding' \
    '.oga holding FLAC opens as Ogg FLAC'
row flac-last-comment.oga 'Ogg FLAC, 8 kHz mono (`flac --ogg --no-padding --no-seektable`): the comment is the last block' \
    'a set keeps the last-block flag, so later sets still find the audio'
row flac-no-comment.oga 'flac.oga without its Vorbis comment packet (tools/make_ogg_flac_no_comment.py)' \
    'Ogg FLAC with no comment: every set is refused (the library would overwrite STREAMINFO)'
row tone.flac    'FLAC, 8 kHz mono, no padding block' \
    '.flac opens; writing must grow the metadata'
row tone.mpc     'Musepack stream version 8, 32 kHz mono' \
    '.mpc opens'
row tone.wv      'WavPack lossless, 8 kHz mono' \
    '.wv opens'
row tone.opus    'Ogg Opus, 16 kbit/s, from the 8 kHz mono tone' \
    '.opus opens'
row tone.spx     'Ogg Speex narrowband, 8 kHz mono' \
    '.spx opens'
row tone.tta     'TrueAudio, 8 kHz mono' \
    '.tta opens'
row tone.m4a     'AAC in MP4, brand `M4A `, moov first' \
    '.m4a opens'
row tone.m4b     'AAC in MP4, brand `M4B `, moov first' \
    '.m4b opens'
row tone.m4p     'AAC in MP4: the same bytes as tone.m4a' \
    '.m4p opens (no encoder makes protected files)'
row tone.mp4     'AAC in MP4, brand `isom`, moov first' \
    '.mp4 opens'
row tone.3g2     'AAC in 3GPP2, brand `3g2a`, moov first' \
    '.3g2 opens'
row tone.wma     'ASF with WMA v2, 8 kHz mono' \
    '.wma opens'
row tone.asf     'ASF with WMA v2, 8 kHz mono' \
    '.asf opens'
row tone.aif     'AIFF, 16-bit PCM, 8 kHz mono' \
    '.aif opens'
row tone.aiff    'AIFF, 16-bit PCM, 8 kHz mono' \
    '.aiff opens'
row tone.wav     'RIFF WAVE, 16-bit PCM, 8 kHz mono' \
    '.wav opens'
row mp3-content  'The bytes of tone.mp3, no extension' \
    'no extension: opens only by content sniffing (TagLib 2.0.2 does sniff it: MPEG::File)'
row text.mp3     'Plain ASCII text' \
    'not audio, named .mp3: no format recognises the bytes (but see the notes: TagLib 2.0.2 still returns an MPEG::File)'
row text.xyz     'Plain ASCII text' \
    'not audio, unknown extension: opening must fail (TagLib 2.0.2: null FileRef)'
row tagged.mp3   'MP3 as tone.mp3 with an ID3v2.3 tag (UTF-16 text; also TSSE and TLEN frames; COMM description empty without a byte-order mark, as lame writes it), no ID3v1' \
    'reading existing tags: title `Grüße 日本`, artist `Tagged Artist`, album `Tagged Album`, comment `Tagged comment`, genre `Jazz`, year 2021, track 3/12'
row tagged.flac  'FLAC with Vorbis comments, 1024-byte padding block' \
    'reading existing tags: TITLE `Grüße 日本`, ARTIST `Tagged Artist`, ALBUM `Tagged Album`, COMMENT `Tagged comment`, GENRE `Jazz`, DATE 2021, TRACKNUMBER 3'
row cover.jpg    'JPEG, 8x8, red (ffmpeg, bit-exact)' \
    'an image for setpicture'
row cover.png    'PNG, 8x8, blue (ffmpeg, bit-exact)' \
    'an image for setpicture, of another kind and size'
row interleaved.m4a 'AAC in MP4, two tracks of a 10 s tone interleaved a frame at a time, moov first' \
    'a save that grows moov moves the audio and both chunk-offset tables'
row info.wav     'RIFF WAVE as ffmpeg writes it: LIST/INFO chunk (INAM, IART, IPRD, ICMT, IGNR, ICRD, IPRT) before the data' \
    'INFO-only WAV: fields read from INFO; a set keeps INFO and ID3v2 in step'
row moov-last.m4a 'AAC in MP4 as ffmpeg writes it by default: ftyp, free, mdat, moov' \
    'moov after the audio; the big-file tests grow its mdat to a 64-bit atom over the free one'
row padded.mp3   'MP3 with an ID3v2.3 tag: TSSE, title `Padded`, 512 bytes of padding' \
    'writing a tag that fits in the padding keeps the tag size, so the audio does not move'
row padded-v1.mp3 'MP3 with an ID3v2.3 tag (TSSE, title `Padded`, artist `Padded Artist`, track 2/10, 512 bytes of padding) and an ID3v1 tag' \
    'a set keeps both tags and the version 2.3, and the track total beside a set number'

{
  cat <<'EOF'
# Test fixtures

Made by `tools/make_fixtures.sh`, which also writes this file; do not edit
either by hand. Re-run the script to regenerate them; each file comes from a
0.2 s 440 Hz sine made by sox and the Debian encoder named in the script.
They are committed, so tests need no encoder.

MP4 family: `tone.m4a` and `tone.m4b` come from ffmpeg's ipod muxer (the
second with brand `M4B `), `tone.mp4` from its mp4 muxer and `tone.3g2` from
its 3g2 muxer. No muxer makes `.m4p`, so `tone.m4p` is a byte copy of
`tone.m4a`.

Ogg files get fixed stream serial numbers and ffmpeg runs bit-exact, so
re-running the script reproduces the same bytes, except `tone.spx`: speexenc
picks a new Ogg stream serial number each run (only it and the page CRCs
differ).

What TagLib 2.0.2 reports for these files (worth knowing when writing tests):

- `FileRef` opens every `tone.*` file, `flac.oga` (as `Ogg::FLAC::File`) and
  `vorbis.oga` (as `Ogg::Vorbis::File`), and saving a title reads back.
- Any file named `.mp3` gives a non-null `FileRef` holding an `MPEG::File`,
  even plain text or an empty file: `text.mp3` opens with length 0, sample
  rate 0 and `MPEG::File::firstFrameOffset()` -1, and a save writes an ID3v2
  tag into it. `text.xyz` gives a null `FileRef`. `mp3-content` opens as
  `MPEG::File` by content.
- The MP3s report 252 ms, not 200: the length counts whole frames, including
  the encoder delay and padding.
- The MP4-family files report 2 channels and 328 ms: ffmpeg writes the fixed
  channel count 2 in the sample entry (the real count is in the decoder
  config), and the track duration includes 1024 priming samples that an
  edit list hides. ffprobe reports mono, 0.2 s.
- The ASF files report 256 ms.
- `tagged.mp3`: lame writes the COMM description as an empty UTF-16 string
  with no byte-order mark. TagLib reads the comment as `Tagged comment`;
  ffprobe warns "Incorrect BOM value" and skips it.
- Saving an MP3 through `FileRef` writes ID3v2.4 and also appends a 128-byte
  ID3v1 tag. TagLib keeps existing ID3v2 padding only up to max(1% of the
  file, 1024 bytes); `padded.mp3` keeps its audio offset when a title is
  saved. A FLAC file with no padding block gets a 4096-byte one.

| File | Bytes | Format | For | Made by |
|------|------:|--------|-----|---------|
EOF
  for r in "${rows[@]}"; do
    IFS=$'\t' read -r name format purpose <<<"$r"
    [ -f "$fx/$name" ] || die "README row for $name, which was not made"
    echo "| \`$name\` | $(size "$fx/$name") | $format | $purpose | \`tools/make_fixtures.sh\` |"
  done
} >"$fx/README.md"

for f in "$fx"/*; do
  name=${f##*/}
  [ "$name" = README.md ] && continue
  grep -qF "| \`$name\` |" "$fx/README.md" || die "$name was made but has no README row"
done

{
  cat <<'EOF'
# Samples

Short tagged files for the demo session, made by `tools/make_fixtures.sh`
(which also writes this file) from tones synthesised by sox.
Artist `sonomark samples`, album `Demo`, year 2024.

| File | Bytes | Sound | Tags |
|------|------:|-------|------|
EOF
  echo "| \`chime.mp3\` | $(size "$sm/chime.mp3") | plucked C major chord, 1.5 s | ID3v2: title Chime, track 1 |"
  echo "| \`drone.flac\` | $(size "$sm/drone.flac") | low open fifth with tremolo, 2 s | Vorbis comments: title Drone, track 2 |"
  echo "| \`bell.ogg\` | $(size "$sm/bell.ogg") | struck bell, 1.5 s | Vorbis comments: title Bell, track 3 |"
  echo "| \`bell-cover.png\` | $(size "$sm/bell-cover.png") | the bell's spectrogram, 128x129 PNG | none: the session embeds it as the bell's cover |"
} >"$sm/README.md"

# ---------------------------------------------------------------------------
# Everything made and checked: put it in place.
mkdir -p "$root/tests/fixtures" "$root/samples"
cp "$fx"/* "$root/tests/fixtures/"
cp "$sm"/* "$root/samples/"
# The malformed MP4s in fuzz/ are derived from tone.m4a; their README is by hand.
python3 "$root/tools/make_fault_fixtures.py" "$root/tests/fixtures"
made_fx=("$fx"/*) made_sm=("$sm"/*)
echo "make_fixtures: wrote ${#made_fx[@]} files to tests/fixtures/ and ${#made_sm[@]} to samples/" >&2
