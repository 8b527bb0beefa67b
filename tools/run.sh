#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then runs a
# short tagging session through the console host on scratch copies of the
# bundled sample files (the originals are never touched).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh build test bench
tools/taglib.sh fetch build/_deps
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sonomark-session.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp samples/*.mp3 samples/*.flac samples/*.ogg samples/*.png "$work/"

echo "Session on copies of samples/ in $work:"
echo
# Run in the copies' folder: the cover the session writes out goes there.
root=$PWD
(cd "$work" && "$root/build/bin/plimsa" --path "$work" "$root/samples/session.plimsa")
echo
if cmp -s "$work/bell-cover.png" "$work/bell-cover-out.png"; then
  echo "The cover written out is the image embedded, byte for byte."
else
  echo "run: the cover written out differs from the image embedded" >&2
  exit 1
fi
