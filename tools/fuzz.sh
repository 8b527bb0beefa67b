#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# seeded from the test fixtures. Usage: tools/fuzz.sh [RUNS]
# A fixed seed and a fixed number of runs make the run the same every time,
# so a finding shows up here first, not as a flaky CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50000}

tools/setup.sh build fuzz
# TagLib is built for this folder with the same compiler, coverage and
# AddressSanitizer, so the fuzzer sees into it and its memory errors stop the
# run; its undefined-behaviour checks are left out (a malformed ASF duration
# converted to int is one), so only our code's stop it.
tools/taglib.sh fetch build-fuzz/_deps
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONOMARK_BUILD_FUZZERS=ON -DSONOMARK_BUILD_TESTS=OFF -DSONOMARK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DSONOMARK_TAGLIB_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" >/dev/null
cmake --build build-fuzz -j"$(nproc 2>/dev/null || echo 2)" --target fuzz_tag_handle >/dev/null

# Seeds: each fixture prefixed with the byte that selects its extension.
corpus=build-fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
exts=(mp3 ogg oga flac mpc wv spx tta m4a m4b m4p mp4 3g2 wma asf aif aiff wav)
for f in tests/fixtures/*.*; do
  ext=${f##*.}
  for i in "${!exts[@]}"; do
    if [ "${exts[$i]}" = "$ext" ]; then
      { printf "\\$(printf '%03o' "$i")"; cat "$f"; } > "$corpus/seed-$(basename "$f")"
    fi
  done
done

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/bin/fuzz_tag_handle -runs="$runs" -max_len=65536 -rss_limit_mb=2048 \
  -seed=1 -timeout=30 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" 2>&1 | tail -n 12
exit "${PIPESTATUS[0]}"
