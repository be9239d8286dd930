#!/usr/bin/env bash
# CI: one's own platform, as a porter meets it, on the example platform
# (platforms/example). Its tree is built and tested: the conformance suite
# over its sample, the core's behaviour tests through its test model, its
# host/ folder's pick, box and Qt model tests, and the suite's own test (the
# example broken on purpose fails naming the rule). Then a Release install
# of that tree, against which a CMake and a pkg-config consumer are built and
# run (varnok.pc must name libvarnok_example, not the stand-in); a platform
# without install rules must stop the configure of an install, naming
# varnok_install_platform. Last, a
# platform that defines a shared service itself (tests/package/
# redefined-service) must fail to link, saying `multiple definition of
# 'SM_sprintf'`. Build trees go to build/example and build/example-install;
# VARNOK_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}
extra=()
if [ "${CI:-}" = true ]; then extra+=(-DVARNOK_WARNINGS_AS_ERRORS=ON); fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "porting: the example platform's tree (build/example), built and tested"
cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOK_PLATFORM=platforms/example \
  ${extra[@]+"${extra[@]}"} >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
cmake --build build/example -- -j"$jobs" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen ctest --test-dir build/example -j"$jobs" --output-on-failure >"$tmp/ctest.log" 2>&1 ||
  { cat "$tmp/ctest.log" >&2; exit 1; }
tail -n 3 "$tmp/ctest.log" | grep 'tests passed'
# The suite, the core's tests and the host folder's all ran there.
for name in Conformance.IsSubClassIsStrict conformance.BrokenPlatformFailsNamingTheRule PickCheckTest. \
  PickViewExpressionsTest. FilterItemTest. ExampleHost.BoxGivesThePickAnswersInOneBatch; do
  grep -q "Test *#[0-9]*: $name" "$tmp/ctest.log" || { echo "porting: no test $name in the example's tree" >&2; exit 1; }
done
# The Qt model's test too, when the tree has the Qt model (Qt is optional).
if grep -q '^VARNOK_BUILD_QT:BOOL=ON$' build/example/CMakeCache.txt; then
  grep -q "Test *#[0-9]*: ExampleQt.ModelShowsTheItemsAndSwitchesThem" "$tmp/ctest.log" ||
    { echo "porting: the example's tree has the Qt model but ran no test ExampleQt.ModelShowsTheItemsAndSwitchesThem" >&2; exit 1; }
  echo "porting: the Qt model ran on the example platform"
fi

echo "porting: an install of the example platform's tree, with a CMake and a pkg-config consumer"
prefix=$tmp/prefix
cmake -S . -B build/example-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOK_PLATFORM=platforms/example \
  -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=OFF -DVARNOK_INSTALL=ON ${extra[@]+"${extra[@]}"} \
  >"$tmp/install-configure.log" 2>&1 || { cat "$tmp/install-configure.log" >&2; exit 1; }
cmake --build build/example-install -- -j"$jobs" >"$tmp/install-build.log" 2>&1 ||
  { cat "$tmp/install-build.log" >&2; exit 1; }
cmake --install build/example-install --prefix "$prefix" >/dev/null
[ -f "$prefix/lib/libvarnok_example.so" ] || { echo "porting: the install has no libvarnok_example.so" >&2; exit 1; }
[ -f "$prefix/include/kvr/ExampleModel.h" ] || { echo "porting: the install has no <kvr/ExampleModel.h>" >&2; exit 1; }
if [ -e "$prefix/lib/libvarnok_platform.so" ]; then echo "porting: the install holds the stand-in" >&2; exit 1; fi
grep -q -- '-lvarnok_example' "$prefix/lib/pkgconfig/varnok.pc" ||
  { cat "$prefix/lib/pkgconfig/varnok.pc" >&2; echo "porting: varnok.pc does not name libvarnok_example" >&2; exit 1; }
if grep -q -- '-lvarnok_platform' "$prefix/lib/pkgconfig/varnok.pc"; then
  echo "porting: varnok.pc names the stand-in's library" >&2; exit 1
fi
cmake -S tests/package/porting -B "$tmp/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cmake-consumer" >/dev/null
"$tmp/cmake-consumer/porting_consumer"
# shellcheck disable=SC2046
g++ -std=c++17 tests/package/porting/main.cpp $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs varnok) \
  -Wl,-rpath,"$prefix/lib" -o "$tmp/pkgconfig-consumer"
"$tmp/pkgconfig-consumer"
if [ -f "$prefix/lib/pkgconfig/varnok_qt.pc" ]; then
  # shellcheck disable=SC2046
  g++ -std=c++17 tests/package/qt_main.cpp $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs varnok_qt) \
    -Wl,-rpath,"$prefix/lib" -o "$tmp/pkgconfig-qt-consumer"
  "$tmp/pkgconfig-qt-consumer"
  echo "porting: varnok_qt.pc built and ran the Qt consumer on the example platform"
fi
echo "porting: the CMake and the pkg-config consumer built and ran against the example platform's install"

echo "porting: an install of a platform without install rules stops, naming the helper"
if cmake -S . -B "$tmp/uninstalled" -G Ninja -DVARNOK_PLATFORM="$root/tests/package/redefined-service" \
  -DVARNOK_INSTALL=ON -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=OFF -DVARNOK_BUILD_QT=OFF \
  >"$tmp/uninstalled.log" 2>&1; then
  echo "porting: an install of a platform without install rules configured" >&2; exit 1
fi
# CMake wraps its messages: the lines joined, the blanks squeezed.
tr '\n' ' ' <"$tmp/uninstalled.log" | tr -s ' ' |
  grep -q "has no install rules: call varnok_install_platform(varnok_redefined HEADERS include/kvr)" ||
  { cat "$tmp/uninstalled.log" >&2; echo "porting: the configure failed without naming the helper" >&2; exit 1; }

echo "porting: a platform that defines a shared service itself must fail to link"
cmake -S . -B "$tmp/redefined" -G Ninja -DVARNOK_PLATFORM="$root/tests/package/redefined-service" \
  -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=OFF -DVARNOK_BUILD_QT=OFF >"$tmp/redefined.log" 2>&1 ||
  { cat "$tmp/redefined.log" >&2; exit 1; }
if cmake --build "$tmp/redefined" --target varnok_redefined >"$tmp/redefined-build.log" 2>&1; then
  echo "porting: a platform that defines SM_sprintf linked" >&2; exit 1
fi
grep -q "multiple definition of .SM_sprintf" "$tmp/redefined-build.log" ||
  { cat "$tmp/redefined-build.log" >&2; echo "porting: the link failed, but not naming SM_sprintf" >&2; exit 1; }
echo "porting: it failed to link, with: $(grep -o "multiple definition of .SM_sprintf[^;]*" "$tmp/redefined-build.log" | head -1)"
