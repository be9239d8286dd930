#!/usr/bin/env bash
# CI: compiles every source of the library, and each public header on its
# own, against the platform contract alone (platforms/contract: declarations
# of exactly the services the library may call) instead of the stand-in
# platform; then checks what the built libvarnok.so links to. A use of
# anything the stand-in offers beyond the contract, an include of its other
# headers, or a declaration of its own of anything else the platform defines
# fails here. The link check reads build/default, which the README's test
# command builds (./build.sh test, run before this in .ci/run): without it,
# this fails and says so. CXX overrides the compiler (default g++).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C  # one byte order for sort and comm

cxx=${CXX:-g++}
# <varnok/version.h> is generated from the project version by CMake; make it
# the same way here, from the version in the top-level CMakeLists.txt.
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
version=$(sed -n 's/^project(varnok VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor patch <<<"$version"
mkdir -p "$generated/varnok"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/g" -e "s/@PROJECT_VERSION_MINOR@/$minor/g" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/g" cmake/version.h.in >"$generated/varnok/version.h"
flags=(-fsyntax-only -Wall -Wextra -Werror -Iplatforms/contract -Ivarnok/include -I"$generated" -Ivarnok/src)
failed=0

for src in varnok/src/*.cpp; do
  # The library is built as C++20 (see varnok/CMakeLists.txt).
  if "$cxx" -std=c++20 "${flags[@]}" "$src"; then
    echo "contract: $src"
  else
    echo "contract: $src does not compile against the contract alone" >&2
    failed=1
  fi
done

for header in varnok/include/varnok/*.h; do
  # Hosts may compile the public headers as C++17.
  if echo "#include <${header#varnok/include/}>" | "$cxx" -std=c++17 "${flags[@]}" -x c++ -; then
    echo "contract: $header"
  else
    echo "contract: $header does not compile against the contract alone" >&2
    failed=1
  fi
done

[ "$failed" = 0 ] || exit 1
echo "contract: every library source and public header compiles against the contract alone"

# Linking. The probe (platforms/contract/probe.cpp) uses every service of the
# contract and nothing else, which its compiling against the contract alone
# shows. Built against the header the library is built with (the stand-in's),
# it leaves undefined the services as that header makes them symbols: those
# the stand-in defines inline appear as the helpers they call
# (UString::steal), so the probe built against the contract header would
# name symbols that neither the library nor the stand-in has. The stand-in
# must define each of them; libvarnok.so may need those, the versioned
# symbols of the C and C++ runtimes and weak ones (__gmon_start__, _ITM_*),
# and nothing else.
lib=build/default/varnok/libvarnok.so
platform=build/default/platform/libvarnok_platform.so
for built in "$lib" "$platform"; do
  if [ ! -f "$built" ]; then
    echo "contract: the link check needs $built: build it first with the README's test command (./build.sh test)" >&2
    exit 1
  fi
done
runtime='@(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9][0-9.]*$'
# The names a shared object needs from elsewhere, weak ones left out.
strong_undefined() { nm -D --undefined-only "$1" | awk '$1 == "U" { print $2 }' | sort -u; }
# Each symbol of a list on a line of its own, demangled, then as it is.
show() { while read -r symbol; do printf '  %s   %s\n' "$(c++filt "$symbol")" "$symbol"; done; }

probe=platforms/contract/probe.cpp
if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Iplatforms/contract "$probe"; then
  echo "contract: $probe does not compile against the contract alone" >&2
  exit 1
fi
"$cxx" -std=c++20 -Wall -Wextra -Werror -fPIC -Iplatforms/standin/include -Iplatforms/services/include -c "$probe" -o "$generated/probe.o"
# Linked with the C and C++ runtimes only: their symbols get their versions,
# the platform's stay bare.
"$cxx" -shared "$generated/probe.o" -o "$generated/probe.so"
probe_needs=$(strong_undefined "$generated/probe.so")
services=$(printf '%s\n' "$probe_needs" | grep -v -E "$runtime" || true)
if [ -z "$services" ]; then
  echo "contract: $probe leaves no service undefined" >&2
  exit 1
fi
defined=$(nm -D --defined-only "$platform" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
bogus=$(comm -23 <(printf '%s\n' "$services") <(printf '%s\n' "$defined"))
if [ -n "$bogus" ]; then
  echo "contract: $probe needs symbols that $platform does not define:" >&2
  printf '%s\n' "$bogus" | show >&2
  exit 1
fi
echo "contract: $probe uses $(printf '%s\n' "$services" | wc -l) platform symbols, each defined by $platform"

lib_needs=$(strong_undefined "$lib")
extra=$(printf '%s\n' "$lib_needs" | grep -v -E "$runtime" | comm -23 - <(printf '%s\n' "$services") || true)
if [ -n "$extra" ]; then
  echo "contract: $lib needs symbols that are no service of the contract:" >&2
  printf '%s\n' "$extra" | show >&2
  exit 1
fi
echo "contract: $lib needs nothing but the contract's services and the C and C++ runtimes"
