#!/usr/bin/env bash
# CI: the format of every C++ source of the project against .clang-format,
# then static analysis of the library and the stand-in platform. clang-tidy
# runs with the checks of .clang-tidy (every finding an error) over a
# compilation database of its own; cppcheck runs with warnings, performance
# and portability. Justified exceptions are suppressed inline, with reasons.
# VARNOK_LINT_DIR overrides the build directory of the database.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VARNOK_LINT_DIR:-build/lint}
jobs=$(nproc 2>/dev/null || echo 2)
# clang-format 14 is the one the sources are formatted with.
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "lint.sh: clang-format is not installed" >&2; exit 1; }
echo "clang-format: every tracked .cpp and .h"
if ! git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus' | xargs "$format" --dry-run -Werror; then
  echo "lint.sh: the sources above differ from .clang-format (run $format -i on them)" >&2
  exit 1
fi

for tool in clang-tidy cppcheck; do
  command -v "$tool" >/dev/null || { echo "lint.sh: $tool is not installed" >&2; exit 1; }
done

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=OFF -DVARNOK_BUILD_BENCHMARKS=OFF >/dev/null

sources=(varnok/src/*.cpp platform/src/*.cpp platform/services/src/*.cpp)
echo "clang-tidy: ${#sources[@]} files"
# The platform's sources carry no -std flag when the compiler's default is
# C++17 already; clang's default is older. A later -std in the database
# (the library's C++20) still wins.
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$dir" --quiet --extra-arg-before=-std=c++17

echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -I platform/include -I platform/services/include -I varnok/include varnok/src platform/src platform/services/src
echo "lint: clean"
