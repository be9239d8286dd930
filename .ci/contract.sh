#!/usr/bin/env bash
# CI: compiles every source of the library, and each public header on its
# own, against the platform contract alone (platform/contract: declarations
# of exactly the services the library may call) instead of the stand-in
# platform. A use of anything the stand-in offers beyond the contract, or an
# include of its other headers, fails here. Syntax and semantics only;
# nothing is linked. CXX overrides the compiler (default g++).
set -euo pipefail
cd "$(dirname "$0")/.."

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
flags=(-fsyntax-only -Wall -Wextra -Werror -Iplatform/contract -Ivarnok/include -I"$generated" -Ivarnok/src)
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
