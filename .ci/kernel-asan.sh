#!/usr/bin/env bash
# CI: the kernel platform's tree (the kernel platform, libvarnok, the Qt
# model, varnok-step, the panel and their tests) built with the address and
# undefined-behaviour sanitizers (the preset `occt-asan`) and every test run
# under them. Leaks count, but for the kernel's own allocations that it never
# frees and for whatever is allocated through the kernel's memory manager
# (the kernel's objects, also those the project makes), suppressed in
# .ci/lsan-kernel.supp. Expects the kernel's
# Debian packages to be installed (.ci/run sees to it).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VARNOK_KERNEL_ASAN_DIR:-build/occt-asan}
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VARNOK_JOBS caps them, as for build.sh

cmake --preset occt-asan -B "$dir" -DVARNOK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" -- -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$(pwd)/.ci/lsan-kernel.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j"$jobs"
