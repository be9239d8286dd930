#!/usr/bin/env bash
# CI: builds the threaded test with ThreadSanitizer (the "tsan" preset) and
# runs it: eight threads answer through shared pick views while the main
# thread changes the library and builds new views. Only that test and the two
# libraries are built, to keep the step short. Any report of a data race
# fails the run.
# VARNOK_TSAN_DIR overrides the build directory (default: the preset's).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VARNOK_TSAN_DIR:-build/tsan}
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VARNOK_JOBS caps them, as for build.sh

cmake --preset tsan -B "$dir" -DVARNOK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" --target test_PickViewThreads -- -j"$jobs"

export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
"$dir/tests/core/test_PickViewThreads"
