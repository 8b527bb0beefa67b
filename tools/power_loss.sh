#!/usr/bin/env bash
# The full power-loss run: builds the test in build/ (the native preset)
# and runs it with SONOMARK_POWER_LOSS_FULL=1, which takes up to 20,000
# crash states per case and model (a fixed-seed sample where there are more) and adds the figures
# of saves with durability off. Prints one table per case; fails when a
# durable save leaves a damaged state. See docs/power-loss.md.
#
# Usage: tools/power_loss.sh [power_loss_test options, e.g. --gtest_filter='*wav*']
set -euo pipefail
cd "$(dirname "$0")/.."

t0=$EPOCHREALTIME
tools/setup.sh build test
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc 2>/dev/null || echo 2)" --target power_loss_test >/dev/null
status=0
SONOMARK_POWER_LOSS_FULL=1 build/bin/power_loss_test "$@" || status=$?
awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "power_loss: %.0f s in all\n", b - a }' >&2
exit "$status"
