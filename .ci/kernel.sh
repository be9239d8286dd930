#!/usr/bin/env bash
# CI: the benchmarks of the tree on the kernel platform (platforms/occt, over Open
# CASCADE, chosen with VARNOK_PLATFORM through the preset `occt-release`),
# built in Release and each case run once, as .ci/bench.sh does for the
# stand-in's. (The README's test command builds and tests that tree.) Expects
# the kernel's Debian packages and xvfb to be installed (.ci/run sees to it).
set -euo pipefail
cd "$(dirname "$0")/.."

release_dir=${VARNOK_KERNEL_BUILD_DIR:-build/ci-occt-release}
cmake --preset occt-release -B "$release_dir" -DVARNOK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$release_dir"
bench=$(find "$release_dir" -name 'varnok_kernel_bench' -type f -perm -u+x | head -n 1)
if [ -z "$bench" ]; then
  echo "kernel.sh: no kernel benchmark program was built" >&2
  exit 1
fi
out="$release_dir/kernel-bench-smoke.json"
rm -f "$out"
# The viewer's cases open an X view: without a display, under xvfb-run.
launch=()
if [ -z "${DISPLAY:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "kernel.sh: no display and no xvfb-run for the viewer's cases (install xvfb and xauth)" >&2
    exit 1
  fi
  launch=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
"${launch[@]}" "$bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 --benchmark_out="$out" --benchmark_out_format=json
if grep -q '"error_occurred": true' "$out"; then
  echo "kernel.sh: a benchmark case reported an error:" >&2
  grep -B12 '"error_occurred": true' "$out" | grep -E '"name"|"error_message"' >&2 || true
  exit 1
fi
python3 bench/ratios --json "$out" >/dev/null
echo "kernel.sh: every benchmark case of the kernel tree ran"
