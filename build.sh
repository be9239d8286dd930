#!/usr/bin/env bash
# Builds and runs what a task needs, from anywhere (paths are taken as the
# caller means them):
#   ./build.sh demo [ARGS]      build the optimised example host and run it (no GoogleTest needed)
#   ./build.sh test             build everything in Debug and run every test (with Open CASCADE
#                               installed, the kernel platform's tree too)
#   ./build.sh step FILE [SCN]  build varnok-step on the kernel platform and run it on a STEP file
#   ./build.sh asan             build and run every test under the address and UB sanitizers
#   ./build.sh bench            build the benchmarks in Release and print the ratio table
#   ./build.sh install PREFIX   build the libraries in Release and install them to PREFIX
#   ./build.sh screenshot       render varnok-panel offscreen into docs/panel.png
# Builds run as many parallel jobs as there are cores; VARNOK_JOBS=N caps
# them (VARNOK_JOBS=4 ./build.sh test).
# What is missing (CMake, Ninja, a compiler, GoogleTest, Google Benchmark) is
# installed with apt-get when run as root on Debian; otherwise the script
# names it and stops.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")"
# shellcheck source=tools/debian-packages.sh
. tools/debian-packages.sh

# A path as the caller meant it: relative ones are relative to the caller's
# directory, not to the source tree.
from_caller() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$caller/$1" ;; esac; }

# Whether a library is installed in a place CMake searches: its headers or
# its CMake package, under CMAKE_PREFIX_PATH, <NAME>_ROOT or the usual
# prefixes; or its Debian package.
have_library() {
  local header=$1 package=$2 debian=$3 root=$4 dir prefixes=${CMAKE_PREFIX_PATH:-}
  local dirs=(${!root:-} ${prefixes//:/ } /usr/local /usr /opt/local /opt/homebrew)
  for dir in "${dirs[@]}"; do
    [ -f "$dir/include/$header" ] && return 0
    compgen -G "$dir/lib*/cmake/$package/*onfig.cmake" >/dev/null && return 0
    compgen -G "$dir/lib/*/cmake/$package/*onfig.cmake" >/dev/null && return 0
  done
  command -v dpkg-query >/dev/null && deb_installed "$debian"
}

# The Debian packages of the kernel platform (Open CASCADE 7.6).
kernel_packages=(libocct-data-exchange-dev libocct-ocaf-dev libocct-visualization-dev)
have_kernel() { have_library opencascade/STEPCAFControl_Reader.hxx OpenCASCADE libocct-data-exchange-dev CASROOT; }

# need WHAT...: cmake ninja compiler gtest benchmark python3 qt kernel.
need() {
  local missing=() names=() what
  for what in "$@"; do
    case "$what" in
      cmake) command -v cmake >/dev/null || { missing+=(cmake); names+=("CMake 3.21 or later"); } ;;
      ninja) command -v ninja >/dev/null || { missing+=(ninja-build); names+=(Ninja); } ;;
      compiler)
        command -v "${CXX:-g++}" >/dev/null || command -v c++ >/dev/null || command -v clang++ >/dev/null ||
          { missing+=(g++); names+=("a C++20 compiler (g++ 11+ or clang 14+)"); } ;;
      gtest) have_library gtest/gtest.h GTest libgtest-dev GTEST_ROOT ||
               { missing+=(libgtest-dev); names+=(GoogleTest); } ;;
      benchmark) have_library benchmark/benchmark.h benchmark libbenchmark-dev benchmark_ROOT ||
                   { missing+=(libbenchmark-dev); names+=("Google Benchmark"); } ;;
      python3) command -v python3 >/dev/null || { missing+=(python3); names+=("Python 3"); } ;;
      qt) have_library qt6/QtWidgets/QWidget Qt6Widgets qt6-base-dev Qt6_ROOT ||
            { missing+=(qt6-base-dev); names+=("Qt 6 Widgets"); } ;;
      kernel) have_kernel || { missing+=("${kernel_packages[@]}"); names+=("Open CASCADE 7.6"); } ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; then
    deb_install build.sh "${missing[@]}" && return 0
  else
    local list
    list=$(printf '%s, ' "${names[@]}")
    echo "build.sh: missing: ${list%, }. Install with the system's package manager (for a library," \
      "CMAKE_PREFIX_PATH may point at where it is installed)" >&2
  fi
  exit 1
}

extra=()
# CI treats warnings as errors.
if [ "${CI:-}" = true ]; then extra+=(-DVARNOK_WARNINGS_AS_ERRORS=ON); fi
# VARNOK_JOBS caps the parallel jobs (on a shared machine).
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Runs a build step quietly: its output is shown only when it fails (the
# compiler's errors, CMake's messages), and the step's status ends the script.
quietly() {
  local log status=0
  log=$(mktemp "${TMPDIR:-/tmp}/varnok-build.XXXXXX")
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "build.sh: failed (status $status): $*" >&2
  fi
  rm -f "$log"
  [ "$status" -eq 0 ] || exit "$status"
}

configure() { cmake --preset "$1" "${extra[@]}" >/dev/null; }

# Prints what the last install put where, from the build's install manifest.
report_install() {
  local build=$1 prefix=$2 manifest=$1/install_manifest.txt
  [ -f "$manifest" ] || return 0
  local type version
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  list() { grep -E "$1" "$manifest" | sed "s|^$prefix/||" | sort | tr '\n' ' ' | sed 's/ *$//'; }
  dirs() { grep -E "$1" "$manifest" | sed "s|^$prefix/||; s|/[^/]*$|/|" | sort -u | tr '\n' ' ' | sed 's/ *$//'; }
  echo "build.sh: installed varnok ${version:-?} ($type build) to $prefix:"
  printf '  %-15s %s\n' "libraries" "$(list '\.so\.[0-9]+\.[0-9]+\.[0-9]+$') (and their .so links)" \
    "headers" "$(dirs '/include/')" \
    "CMake package" "$(dirs '/cmake/varnok/')  find_package(varnok) with CMAKE_PREFIX_PATH=$prefix" \
    "pkg-config" "$(list '\.pc$') PKG_CONFIG_PATH=$(dirname "$(grep -E '\.pc$' "$manifest" | head -1)")" \
    "licence" "$(list '/LICENSE$')"
}

case "${1:-}" in
  demo)
    need cmake ninja compiler
    quietly configure demo
    quietly cmake --build --preset demo --target varnok-demo -- -j"$jobs"
    shift
    args=()
    for arg in "$@"; do
      case "$arg" in -*) args+=("$arg") ;; *) args+=("$(from_caller "$arg")") ;; esac
    done
    exec build/demo/examples/demo/varnok-demo ${args[@]+"${args[@]}"}
    ;;
  test)
    need cmake ninja compiler gtest
    configure default
    cmake --build --preset default -- -j"$jobs"
    ctest --preset default
    # The tree on the kernel platform, when its library is there (it is
    # optional, as Qt is: CI installs both).
    if have_kernel && [ -f platforms/occt/CMakeLists.txt ]; then
      configure occt
      cmake --build --preset occt -- -j"$jobs"
      ctest --preset occt
    else
      echo "build.sh: Open CASCADE is not installed: the kernel platform's tree and its tests are left out" \
        "(Debian: ${kernel_packages[*]})"
    fi
    ;;
  step)
    [ $# -ge 2 ] || { echo "usage: ./build.sh step FILE.step [SCENARIO]" >&2; exit 2; }
    need cmake ninja compiler kernel
    quietly configure occt
    quietly cmake --build --preset occt --target varnok-step -- -j"$jobs"
    shift
    args=()
    for arg in "$@"; do args+=("$(from_caller "$arg")"); done
    exec "$(find build/occt -name varnok-step -type f -perm -u+x | head -n 1)" "${args[@]}"
    ;;
  asan)
    need cmake ninja compiler gtest
    configure asan
    cmake --build --preset asan -- -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
    ;;
  bench)
    need cmake ninja compiler benchmark python3
    configure release
    cmake --build --preset release --target varnok_bench -- -j"$jobs"
    shift
    exec python3 bench/ratios "$@"
    ;;
  install)
    [ $# -ge 2 ] || { echo "usage: ./build.sh install PREFIX" >&2; exit 2; }
    need cmake ninja compiler
    prefix=$(realpath -m "$(from_caller "$2")")
    quietly configure install
    quietly cmake --build --preset install -- -j"$jobs"
    quietly cmake --install build/install --prefix "$prefix"
    report_install build/install "$prefix"
    ;;
  screenshot)
    need cmake ninja compiler gtest qt
    quietly configure default
    quietly cmake --build --preset default --target varnok-panel-screenshot -- -j"$jobs"
    echo "build.sh: wrote docs/panel.png"
    ;;
  *)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
