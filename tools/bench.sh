#!/usr/bin/env bash
# The benchmark command: installs what is missing, builds the benchmark in
# Release in build-bench/ (the bench preset), makes (or reuses) the corpus
# and prints one table of our times against TagLib's for the same work in the
# same run. It prints numbers only; nothing here passes or fails on them
# (docs/benchmarks.md).
#
# Usage: tools/bench.sh [sonomark_bench options, e.g. --cases 1,3 --formats mp3]
# Environment:
#   SONOMARK_BENCH_DIR    corpus folder, kept between runs
#                         (default: ${TMPDIR:-/tmp}/sonomark-bench; about 8.5 GB
#                         with 200 files: 3.8 GB copies, 1.6 GB big files, 3.1 GB
#                         their working copies)
#   SONOMARK_BENCH_FILES  30 s files per format (default 200)
#   SONOMARK_BENCH_REPS   timed rounds per measurement (default 21)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${SONOMARK_BENCH_DIR:-${TMPDIR:-/tmp}/sonomark-bench}
files=${SONOMARK_BENCH_FILES:-200}
reps=${SONOMARK_BENCH_REPS:-21}
build="build-bench"

t0=$EPOCHREALTIME
tools/setup.sh build bench fixtures
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc 2>/dev/null || echo 2)" --target sonomark_bench >/dev/null
bench/make_corpus.sh "$dir" "$files" "$build/bin/sonomark_bench"
"$build/bin/sonomark_bench" --corpus "$dir" --reps "$reps" "$@"
awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "bench: %.0f s in all\n", b - a }' >&2
