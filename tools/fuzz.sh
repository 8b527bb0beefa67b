#!/usr/bin/env bash
# Builds the fuzz targets (one per format family, fuzz/CMakeLists.txt) with
# clang and runs each: first every saved finding and the minimised corpus
# as regression inputs, then RUNS new inputs with a fixed seed, the families
# side by side. A fixed seed and count make the run the same every time, so
# a finding shows up here first, not as a flaky CI.
# Usage: tools/fuzz.sh [RUNS]   (default 3000 new inputs per family)
#        tools/fuzz.sh --campaign SECONDS [FAMILY=WORKERS ...]
#            each family for SECONDS with WORKERS processes (default 1),
#            seeded by time, growing its corpus in build-fuzz/work/FAMILY/corpus
#            and going on past findings (kept in build-fuzz/work/FAMILY/
#            artifacts; log in build-fuzz/fuzz-FAMILY-campaign.log); for
#            the record in docs/fuzzing.md
#        tools/fuzz.sh --merge
#            rewrites fuzz/corpus/FAMILY as the fewest inputs of it and of
#            build-fuzz/work/FAMILY/corpus that reach every edge they reach
set -euo pipefail
cd "$(dirname "$0")/.."
campaign=0
merge=0
[ "${1:-}" = --campaign ] && { campaign=1; shift; }
[ "${1:-}" = --merge ] && { merge=1; shift; }
runs=${1:-3000}
[ $# -gt 0 ] && shift
workers="$*"
jobs=$(nproc 2>/dev/null || echo 2)

tools/setup.sh build fuzz
# The fuzz preset builds TagLib for this folder with the same compiler,
# coverage and sanitizers (less three checks, named there), so the fuzzer
# sees into it and its faults stop the run.
tools/taglib.sh fetch build-fuzz/_deps
cmake --preset fuzz >/dev/null
# The families as CMake lists them, one target each.
mapfile -t families <build-fuzz/fuzz-families.txt
cmake --build --preset fuzz -j"$jobs" --target "${families[@]/#/fuzz_}" >/dev/null
# Each family's seeds: the fixtures with one of its extensions, each
# prefixed with the header byte that picks that extension (low three bits)
# and, once each, the sets to make (high five bits): a title alone, and a
# long comment then a short one. The target names its extensions in the
# order that byte indexes them.
seed() {
  local family=$1 dir=$2 i=0 ext f
  shift 2
  mkdir -p "$dir"
  for ext in "$@"; do
    for f in tests/fixtures/*."$ext" tests/fixtures/fuzz/*."$ext"; do
      [ -f "$f" ] || continue
      { printf "\\$(printf '%03o' "$i")"; cat "$f"; } >"$dir/seed-$(basename "$f")"
      { printf "\\$(printf '%03o' $((i + 19 * 8)))"; cat "$f"; } >"$dir/seed-19-$(basename "$f")"
    done
    i=$((i + 1))
  done
}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The default (entropic) schedule spent two thirds of the time weighing
# features once TagLib's checks were instrumented too.
opts=(-entropic=0 -max_len=262144 -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=60 -print_final_stats=1)
if [ "$campaign" -eq 1 ]; then
  # Allocation stacks cost a third of an ASF input; a finding is replayed
  # with them.
  export ASAN_OPTIONS=$ASAN_OPTIONS:malloc_context_size=0
fi

# Edges only (no hit counts): a corpus that keeps every edge is a fifth the
# bytes of one that keeps every feature (on the APE-tagged work corpus),
# small enough for the repository.
merge_family() {
  local family=$1 bin=build-fuzz/bin/fuzz_$1 work=build-fuzz/work/$1 log=build-fuzz/fuzz-$1-merge.log
  local kept=fuzz/corpus/$family new
  new=$(mktemp -d)
  local from=()
  for d in "$kept" "$work/corpus"; do [ -d "$d" ] && from+=("$d"); done
  if ! "$bin" -merge=1 -use_counters=0 "${opts[@]}" "$new" "${from[@]}" >"$log" 2>&1; then
    rm -rf "$new"
    echo "fuzz $family: the merge failed (log: $log)"
    return 1
  fi
  rm -rf "$kept" && mkdir -p "$(dirname "$kept")" && mv "$new" "$kept" && chmod 755 "$kept"
  echo "fuzz $family: $(find "$kept" -type f | wc -l) inputs kept ($(grep -o '[0-9]* new coverage edges' "$log" | tail -n1))"
}

run_family() {
  local family=$1 exts bin=build-fuzz/bin/fuzz_$1 work=build-fuzz/work/$1 log
  log=build-fuzz/fuzz-$family.log
  # A campaign's log is its record: a bounded run after it must not overwrite it.
  if [ "$campaign" -eq 1 ]; then log=build-fuzz/fuzz-$family-campaign.log; fi
  if ! exts=$("$bin" --extensions 2>"$log"); then
    echo "fuzz $family: the target does not name its extensions (log: $log)"
    return 1
  fi
  rm -rf "$work/seeds"
  # shellcheck disable=SC2086
  seed "$family" "$work/seeds" $exts
  mkdir -p "$work/corpus" "$work/artifacts"
  # Regression inputs: every finding kept, alone first, so a failing one is
  # named; the minimised corpus then starts the run below, which fails on
  # any input of it too.
  local saved=()
  for f in fuzz/findings/"$family"/*; do [ -f "$f" ] && saved+=("$f"); done
  if [ ${#saved[@]} -gt 0 ] && ! "$bin" "${opts[@]}" "${saved[@]}" >"$log" 2>&1; then
    echo "fuzz $family: a saved input fails (log: $log)"
    return 1
  fi
  local start=("$work/corpus" "$work/seeds")
  [ -d "fuzz/corpus/$family" ] && start+=("fuzz/corpus/$family")
  # libFuzzer counts the first pass over the starting inputs in -runs.
  local initial
  initial=$(find "${start[@]}" -type f | wc -l)
  local budget=(-seed=1 -runs=$((runs + initial)))
  if [ "$campaign" -eq 1 ]; then
    local n
    n=$(printf '%s\n' $workers | sed -n "s/^$family=//p")
    budget=(-seed=0 -max_total_time="$runs" -fork="${n:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  if ! "$bin" "${opts[@]}" "${budget[@]}" -artifact_prefix="$work/artifacts/" "${start[@]}" >>"$log" 2>&1; then
    echo "fuzz $family: finding (log: $log; input in $work/artifacts/)"
    return 1
  fi
  local what="$runs new ones"
  if [ "$campaign" -eq 1 ]; then what="$runs s of new ones"; fi
  echo "fuzz $family: ${#saved[@]} findings, $initial starting inputs and $what pass" \
    "($(grep -o 'cov: [0-9]*' "$log" | tail -n1))"
}
export -f run_family merge_family seed
export campaign runs workers
export opts_string="${opts[*]}"

status=0
step=run_family
[ "$merge" -eq 1 ] && step=merge_family
printf '%s\n' "${families[@]}" |
  xargs -P "$jobs" -I{} bash -c "opts=(\$opts_string); $step {}" || status=1
exit "$status"
