#!/usr/bin/env bash
# CI: builds everything with the address and undefined-behaviour sanitizers
# (the "asan" preset) and runs the whole test suite under them. A sanitizer
# report fails the run: undefined behaviour does not recover, leaks count.
# VARNOK_ASAN_DIR overrides the build directory (default: the preset's).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VARNOK_ASAN_DIR:-build/asan}
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VARNOK_JOBS caps them, as for build.sh

cmake --preset asan -B "$dir" -DVARNOK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" -- -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j"$jobs"
