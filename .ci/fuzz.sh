#!/usr/bin/env bash
# CI: builds the differential fuzzer with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it in both of its modes for
# VARNOK_FUZZ_SECONDS in all (default 60, shared evenly): the exact mode over
# a copy of fuzz/corpus, compared with the reference model, and the callback
# mode (host callbacks that change the library and throw, checked for
# consistency) over a copy of fuzz/corpus-callbacks. Fails on any crash, leak,
# mismatch or broken invariant. Each mode first runs briefly with the pick
# view left out of the comparisons (VARNOK_FUZZ_VIEW=0), then the normal run;
# both rates are printed, so that what comparing the view costs shows.
#   VARNOK_FUZZ_BUILD    build directory (default build/fuzz)
#   VARNOK_FUZZ_SECONDS  how long to fuzz, both modes and both runs together
#   VARNOK_FUZZ_PACE_SECONDS  the run without the view, per mode (default 10,
#                        at most a sixth of VARNOK_FUZZ_SECONDS)
#   VARNOK_FUZZ_JOBS     parallel fuzzing processes per mode (default 1)
#   VARNOK_FUZZ_MAX_LEN  longest input in bytes (default 512, some 150 operations)
# Then it runs the expression parser's target (fuzz/fuzz_expression.cpp)
# over a copy of fuzz/corpus-expression, on its own time:
#   VARNOK_FUZZ_EXPRESSION_SECONDS  how long (default 20)
#   VARNOK_FUZZ_EXPRESSION_MAX_LEN  longest input in bytes (default 4096)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VARNOK_FUZZ_BUILD:-$root/build/fuzz}
seconds=${VARNOK_FUZZ_SECONDS:-60}
jobs=${VARNOK_FUZZ_JOBS:-1}
max_len=${VARNOK_FUZZ_MAX_LEN:-512}
pace=${VARNOK_FUZZ_PACE_SECONDS:-10}
[ "$pace" -le $(( seconds / 6 )) ] || pace=$(( seconds / 6 ))
[ "$pace" -ge 1 ] || pace=1

command -v clang++ >/dev/null || { echo "clang++ is missing (Debian package clang)" >&2; exit 1; }

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz MODE CORPUS SECONDS VIEW: VIEW is 1 to compare the pick view, 0 not to.
# Sets `rate` to the executions per second.
fuzz() {
  local mode=$1 corpus=$2 time=$3 view=$4 dir="$work/$1-view$4" status=0
  mkdir -p "$dir/corpus"
  cp "$corpus"/* "$dir/corpus/"
  (cd "$dir" && VARNOK_FUZZ_MODE=$mode VARNOK_FUZZ_VIEW=$view "$build/varnok_fuzz" -max_total_time="$time" \
     -max_len="$max_len" -print_final_stats=1 -jobs="$jobs" -workers="$jobs" -artifact_prefix="$build/$mode-" \
     "$dir/corpus") >"$dir/fuzz.log" 2>&1 || status=$?
  if [ "$jobs" -gt 1 ]; then cat "$dir"/fuzz-*.log >>"$dir/fuzz.log" 2>/dev/null || true; fi
  if [ "$status" -ne 0 ] || grep -q -E "^==[0-9]+== ?ERROR|mismatch after operation|SUMMARY: " "$dir/fuzz.log"; then
    grep -E -A12 "mismatch after operation|ERROR:|SUMMARY:" "$dir/fuzz.log" | head -60 >&2 || tail -40 "$dir/fuzz.log" >&2
    echo "fuzzing ($mode mode) failed; the input that failed is under $build/ ($mode-crash-* or $mode-leak-*)" >&2
    exit 1
  fi
  local runs
  runs=$(awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}' "$dir/fuzz.log")
  rate=$(awk '/stat::average_exec_per_sec:/ {s += $2} END {print s + 0}' "$dir/fuzz.log")
  local what="the pick view compared"
  [ "$view" = 1 ] || what="without the pick view"
  echo "fuzzing ($mode mode, $what): $runs executions in $time s ($rate per second), no crash and no mismatch"
}

# pace MODE CORPUS SECONDS: the run without the view, then the normal one.
pace() {
  local rate off
  fuzz "$1" "$2" "$pace" 0
  off=$rate
  fuzz "$1" "$2" "$3" 1
  awk -v on="$rate" -v off="$off" -v mode="$1" 'BEGIN {
    share = off > 0 ? on / off : 0
    printf "fuzzing (%s mode): %s per second with the view, %s without (%.2f of the pace)\n", mode, on, off, share }'
}

main_seconds=$(( seconds - 2 * pace > 2 ? seconds - 2 * pace : 2 ))
exact_seconds=$(( (main_seconds + 1) / 2 ))
pace exact fuzz/corpus "$exact_seconds"
pace callbacks fuzz/corpus-callbacks "$(( main_seconds - exact_seconds > 0 ? main_seconds - exact_seconds : 1 ))"

# The expression parser's target: any crash, leak or mismatch with its
# reference fails the run.
expression_seconds=${VARNOK_FUZZ_EXPRESSION_SECONDS:-20}
expression_max_len=${VARNOK_FUZZ_EXPRESSION_MAX_LEN:-4096}
expression_dir="$work/expression"
mkdir -p "$expression_dir/corpus"
cp fuzz/corpus-expression/* "$expression_dir/corpus/"
expression_status=0
(cd "$expression_dir" && "$build/varnok_fuzz_expression" -max_total_time="$expression_seconds" \
   -max_len="$expression_max_len" -print_final_stats=1 -artifact_prefix="$build/expression-" \
   "$expression_dir/corpus") >"$expression_dir/fuzz.log" 2>&1 || expression_status=$?
if [ "$expression_status" -ne 0 ] ||
   grep -q -E "^==[0-9]+== ?ERROR|expression mismatch|SUMMARY: " "$expression_dir/fuzz.log"; then
  grep -E -A12 "expression mismatch|ERROR:|SUMMARY:" "$expression_dir/fuzz.log" | head -60 >&2 ||
    tail -40 "$expression_dir/fuzz.log" >&2
  echo "fuzzing (expression target) failed; the input that failed is under $build/ (expression-crash-*)" >&2
  exit 1
fi
expression_runs=$(awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}' "$expression_dir/fuzz.log")
expression_rate=$(awk '/stat::average_exec_per_sec:/ {s += $2} END {print s + 0}' "$expression_dir/fuzz.log")
echo "fuzzing (expression target): $expression_runs executions in $expression_seconds s" \
  "($expression_rate per second), no crash and no mismatch"
