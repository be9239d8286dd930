#!/usr/bin/env bash
# CI: the format of every C++ source of the project against .clang-format,
# then static analysis of every product source: the library, the shared
# services, the platforms (the example's too), the Qt model and the programs. clang-tidy
# runs with the checks of .clang-tidy (every finding an error) over a
# compilation database of its own; cppcheck runs with warnings, performance
# and portability. Justified exceptions are suppressed inline, with reasons.
# VARNOK_LINT_DIR overrides the build directory of the database.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VARNOK_LINT_DIR:-build/lint}
jobs=${VARNOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VARNOK_JOBS caps them, as for build.sh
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

# Two compilation databases: the stand-in's tree (the library, the shared
# services, the stand-in, the Qt model, the scenario library, the demo and the
# panel) and, when Open CASCADE is there, the kernel platform's tree (the
# kernel platform, its viewer, varnok-step and the panel's 3D view and main
# as that tree builds them). Only the moc steps are built: the sources
# are analysed, not compiled.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=ON -DVARNOK_BUILD_BENCHMARKS=OFF >/dev/null
autogen() { ninja -C "$1" -t targets all | sed -n 's/^\([A-Za-z0-9_.-]*_autogen\): .*/\1/p' | sort -u; }
# shellcheck disable=SC2046
ninja -C "$dir" $(autogen "$dir") >/dev/null
sources=(varnok/src/*.cpp platforms/services/src/*.cpp platforms/standin/src/*.cpp qt/src/*.cpp
         examples/scenario/src/*.cpp examples/demo/*.cpp examples/panel/*.cpp)
# The panel's 3D view is built in the kernel platform's tree only: analysed there.
for source in examples/panel/src/*.cpp; do
  [ "$source" = examples/panel/src/ModelView3d.cpp ] || sources+=("$source")
done
kernel_sources=()
kernel_dir=${dir}-occt
if [ -f /usr/include/opencascade/STEPCAFControl_Reader.hxx ] || [ -n "${CASROOT:-}" ]; then
  cmake -S . -B "$kernel_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DVARNOK_PLATFORM=platforms/occt -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=ON \
    -DVARNOK_BUILD_BENCHMARKS=OFF >/dev/null
  # shellcheck disable=SC2046
  ninja -C "$kernel_dir" $(autogen "$kernel_dir") >/dev/null
  kernel_sources=(platforms/occt/src/*.cpp platforms/occt/viewer/src/*.cpp examples/step/*.cpp
                  examples/panel/src/ModelView3d.cpp examples/panel/main.cpp)
else
  echo "lint.sh: Open CASCADE is not installed: the kernel platform's sources are left out"
fi

# The example platform's tree, for its object model.
example_dir=${dir}-example
cmake -S . -B "$example_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVARNOK_PLATFORM=platforms/example -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_EXAMPLES=OFF -DVARNOK_BUILD_QT=OFF \
  -DVARNOK_BUILD_BENCHMARKS=OFF >/dev/null
example_sources=(platforms/example/src/*.cpp)

# The project's .clang-tidy holds the checks; varnok/.clang-tidy and
# qt/.clang-tidy add the function size limit for the library and the Qt model.
echo "clang-tidy: $(( ${#sources[@]} + ${#kernel_sources[@]} + ${#example_sources[@]} )) files"
# The platform's sources carry no -std flag when the compiler's default is
# C++17 already; clang's default is older. A later -std in the database
# (the library's C++20) still wins.
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$dir" --quiet --extra-arg-before=-std=c++17
printf '%s\n' "${example_sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$example_dir" --quiet --extra-arg-before=-std=c++17
if [ ${#kernel_sources[@]} -gt 0 ]; then
  printf '%s\n' "${kernel_sources[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$kernel_dir" --quiet --extra-arg-before=-std=c++17
fi

echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -I platforms/standin/include -I platforms/services/include -I varnok/include \
  varnok/src platforms/standin/src platforms/services/src
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -I platforms/example/include -I platforms/services/include platforms/example/src
echo "lint: clean"
