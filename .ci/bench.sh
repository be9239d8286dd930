#!/usr/bin/env bash
# CI: builds the benchmarks in Release in their own build directory and runs
# every case once, very briefly, so that none of them rots. Times are not
# judged here (bench/ratios does that on a quiet machine). Fails when the
# build fails, when the benchmark binary fails, or when a case reports an
# error (a case checks its own answers before it times them).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VARNOK_BENCH_BUILD_DIR:-build/ci-bench}

# shellcheck source=tools/debian-packages.sh
. tools/debian-packages.sh
deb_ensure bench.sh libbenchmark-dev

# The examples are configured so that the panel's counts (ClickToCounts) are
# among the cases; only what varnok_bench needs of them is built.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVARNOK_BUILD_BENCHMARKS=ON -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=ON \
  -DVARNOK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build_dir" --target varnok_bench

out="$build_dir/bench-smoke.json"
rm -f "$out"
# Benchmark 1.7 takes the minimum time as a number of seconds.
"$build_dir/bench/varnok_bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 \
  --benchmark_out="$out" --benchmark_out_format=json

if grep -q '"error_occurred": true' "$out"; then
  echo "bench.sh: a benchmark case reported an error:" >&2
  grep -B12 '"error_occurred": true' "$out" | grep -E '"name"|"error_message"' >&2 || true
  exit 1
fi
# The ratio script must still read what the binary writes.
python3 bench/ratios --json "$out" >/dev/null
echo "bench.sh: every benchmark case ran"
