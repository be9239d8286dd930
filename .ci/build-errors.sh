#!/usr/bin/env bash
# A build that fails says why: breaks a copy of the tree (a syntax error in
# examples/scenario/src/Text.cpp), runs `./build.sh demo` there, and checks that the
# compiler's message reaches the output, that the status is not zero and that
# nothing was played.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/tree"
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$tmp/tree"
printf '\nint varnok_broken_on_purpose = ;\n' >>"$tmp/tree/examples/scenario/src/Text.cpp"

status=0
VARNOK_JOBS=${VARNOK_JOBS:-2} "$tmp/tree/build.sh" demo >"$tmp/out.txt" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  echo "build.sh demo succeeded on a tree with a syntax error" >&2
  cat "$tmp/out.txt" >&2
  exit 1
fi
if ! grep -E -q 'examples/scenario/src/Text\.cpp:[0-9]+(:[0-9]+)?: error' "$tmp/out.txt"; then
  echo "build.sh demo failed (status $status) without the compiler's error for examples/scenario/src/Text.cpp:" >&2
  cat "$tmp/out.txt" >&2
  exit 1
fi
if grep -q 'varnok-demo: playing' "$tmp/out.txt"; then
  echo "build.sh demo played after a failed build" >&2
  exit 1
fi
echo "build.sh demo on a broken tree: status $status, and the compiler's error is shown:"
grep -E 'examples/scenario/src/Text\.cpp:[0-9]+(:[0-9]+)?: error' "$tmp/out.txt" | head -1 | sed 's/^/  /'
