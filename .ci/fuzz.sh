#!/usr/bin/env bash
# CI: builds the differential fuzzer with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, runs it over a copy of the seed corpus for
# VARNOK_FUZZ_SECONDS (default 60), and fails on any crash, leak or mismatch
# with the reference model. Prints executions per second and the total run.
#   VARNOK_FUZZ_BUILD    build directory (default build/fuzz)
#   VARNOK_FUZZ_SECONDS  how long to fuzz
#   VARNOK_FUZZ_JOBS     parallel fuzzing processes (default 1)
#   VARNOK_FUZZ_MAX_LEN  longest input in bytes (default 512, some 150 operations)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VARNOK_FUZZ_BUILD:-$root/build/fuzz}
seconds=${VARNOK_FUZZ_SECONDS:-60}
jobs=${VARNOK_FUZZ_JOBS:-1}
max_len=${VARNOK_FUZZ_MAX_LEN:-512}

command -v clang++ >/dev/null || { echo "clang++ is missing (Debian package clang)" >&2; exit 1; }

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/corpus/* "$work/corpus/"

status=0
(cd "$work" && "$build/varnok_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 -jobs="$jobs" -workers="$jobs" \
   -artifact_prefix="$build/" "$work/corpus") >"$work/fuzz.log" 2>&1 || status=$?
if [ "$jobs" -gt 1 ]; then cat "$work"/fuzz-*.log >>"$work/fuzz.log" 2>/dev/null || true; fi

if [ "$status" -ne 0 ] || grep -q -E "^==[0-9]+== ?ERROR|mismatch after operation|SUMMARY: " "$work/fuzz.log"; then
  grep -E -A12 "mismatch after operation|ERROR:|SUMMARY:" "$work/fuzz.log" | head -60 >&2 || tail -40 "$work/fuzz.log" >&2
  echo "fuzzing failed; the input that failed is under $build/ (crash-* or leak-*)" >&2
  exit 1
fi

runs=$(awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}' "$work/fuzz.log")
rate=$(awk '/stat::average_exec_per_sec:/ {s += $2} END {print s + 0}' "$work/fuzz.log")
echo "fuzzing: $runs executions in ${seconds} s ($rate per second), no crash and no mismatch"
