#!/usr/bin/env bash
# CI: runs every test binary of the Debug build (build/default, as
# `./build.sh test` leaves it) and the example host under valgrind's
# memcheck, several at a time. Fails on any memory error and on any block
# definitely or indirectly lost; prints each binary's summary lines.
#
# The hostile-input tests that exist to stress size (groups nested 100,000
# deep, 100,000 items, a parent of 100,000 children, a child of 100,000
# parents, chains of 100,000 expressions) are left out here: under valgrind they take about a minute each;
# the sanitizer build (.ci/asan.sh) runs them. So is the threaded pick view
# test: valgrind runs one thread at a time, and eight readers that keep
# answering starve the thread they wait on; ThreadSanitizer (.ci/tsan.sh) and
# the sanitizer build run it. The corpus replayed in reverse order is left
# to the sanitizer build as well: every input builds pick views, which under
# valgrind takes minutes, and the forward replay already runs each input here.
# VARNOK_BUILD_DIR overrides the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VARNOK_BUILD_DIR:-build/default}
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed" >&2; exit 1; }
[ -d "$build" ] || { echo "valgrind.sh: no build in $build (run ./build.sh test first)" >&2; exit 1; }

export VG_SLOW='Hostile.GroupsNestedHundredThousandDeep*:Hostile.HundredThousandItems*:Hostile.WideParent*:Hostile.ChildOfHundredThousandParents*:HostileExpressions.ChainsHundredThousandDeep*:PickViewThreadsTest.*:FuzzRegressions.CorpusInReverseOrderAgreesToo'
VG_LOGS=$(mktemp -d)
export VG_LOGS
trap 'rm -rf "$VG_LOGS"' EXIT

binaries=()
while IFS= read -r bin; do binaries+=("$bin"); done < <(
  find "$build" -path '*/CMakeFiles' -prune -o -type f -executable -name 'test_*' -print | sort)
[ -x "$build/examples/demo/varnok-demo" ] && binaries+=("$build/examples/demo/varnok-demo")
[ ${#binaries[@]} -gt 0 ] || { echo "valgrind.sh: no test binaries in $build" >&2; exit 1; }

run_one() {
  local bin=$1 name args=()
  name=$(basename "$bin")
  case "$name" in test_*) args=(--gtest_filter="-$VG_SLOW") ;; esac
  local rc=0
  valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --log-file="$VG_LOGS/$name.vg" "$bin" "${args[@]}" >"$VG_LOGS/$name.out" 2>&1 </dev/null || rc=$?
  echo "$rc" >"$VG_LOGS/$name.rc"
}
export -f run_one

start=$(date +%s)
printf '%s\n' "${binaries[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} bash -c 'run_one "$1"' _ {}

failed=0
for bin in "${binaries[@]}"; do
  name=$(basename "$bin")
  rc=$(cat "$VG_LOGS/$name.rc")
  printf '%-22s exit %s\n' "$name" "$rc"
  grep -hE 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks were freed' "$VG_LOGS/$name.vg" |
    sed 's/^==[0-9]*== /    /'
  if [ "$rc" != 0 ]; then
    failed=1
    echo "---- $name: program output (tail)"
    tail -n 20 "$VG_LOGS/$name.out"
    echo "---- $name: valgrind log"
    cat "$VG_LOGS/$name.vg"
  fi
done
echo "valgrind: ${#binaries[@]} binaries in $(( $(date +%s) - start )) s"
exit "$failed"
