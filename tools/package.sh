#!/usr/bin/env bash
# The users' zip of the 32-bit Windows plug-in: builds the win32 preset
# (build-win32/, as tools/test_win32.sh does), then packs it into
# dist/sonomark-VERSION-win32.zip with tools/make_package.py.
# Usage: tools/package.sh   prints the zip's path last
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh build win32 package
tools/taglib.sh fetch build-win32/_deps
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc 2>/dev/null || echo 2)" --target sonomark plimsa
tools/check_exports.sh build-win32/bin/plugins/sonomark.dll
tools/make_package.py build-win32 dist
