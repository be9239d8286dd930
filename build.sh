#!/usr/bin/env bash
# Builds and runs what a task needs, from the root of the source tree:
#   ./build.sh demo     build and run the example host (varnok-demo)
#   ./build.sh test     build and run every test
#   ./build.sh asan     build and run every test under the address and UB sanitizers
#   ./build.sh bench    build the benchmarks in Release and print the ratio table
#   ./build.sh install PREFIX   build and install the package to PREFIX
#   ./build.sh screenshot   render varnok-panel offscreen into docs/panel.png
# Missing Debian packages are installed when run as root; otherwise the
# script names them and stops.
set -euo pipefail
cd "$(dirname "$0")"

need_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "build.sh: installing ${missing[*]}" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "build.sh: missing Debian packages: ${missing[*]} (install them with apt-get, as root)" >&2
    exit 1
  fi
}

extra=()
# CI treats warnings as errors.
if [ "${CI:-}" = true ]; then extra+=(-DVARNOK_WARNINGS_AS_ERRORS=ON); fi
jobs=$(nproc 2>/dev/null || echo 2)

configure() { cmake --preset "$1" "${extra[@]}" >/dev/null; }

case "${1:-}" in
  demo)
    need_packages libgtest-dev
    configure default
    cmake --build --preset default --target varnok-demo -- -j"$jobs" >/dev/null
    shift
    exec build/default/examples/varnok-demo "$@"
    ;;
  test)
    need_packages libgtest-dev
    configure default
    cmake --build --preset default -- -j"$jobs"
    ctest --preset default
    ;;
  asan)
    need_packages libgtest-dev
    configure asan
    cmake --build --preset asan -- -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
    ;;
  bench)
    need_packages libbenchmark-dev python3
    configure release
    cmake --build --preset release --target varnok_bench -- -j"$jobs"
    shift
    exec python3 bench/ratios "$@"
    ;;
  install)
    [ $# -ge 2 ] || { echo "usage: ./build.sh install PREFIX" >&2; exit 2; }
    need_packages libgtest-dev
    configure default
    cmake --build --preset default -- -j"$jobs" >/dev/null
    cmake --install build/default --prefix "$2" >/dev/null
    ;;
  screenshot)
    need_packages libgtest-dev qt6-base-dev
    configure default
    cmake --build --preset default --target varnok-panel-screenshot -- -j"$jobs" >/dev/null
    echo "build.sh: wrote docs/panel.png"
    ;;
  *)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
