#!/usr/bin/env bash
# CI: the README's "Source tree" diagram matches the tracked files: every
# folder it names exists, and every tracked folder two levels deep (fuzz
# corpora left out) is named.
set -euo pipefail
cd "$(dirname "$0")/.."
diagram=$(awk '/^## Source tree/{s=1; next} s && /^```/{n++; if (n==2) exit; next} s && n==1 {print}' README.md)
[ -n "$diagram" ] || { echo "source-tree.sh: no diagram under '## Source tree' in README.md" >&2; exit 1; }
named=$(printf '%s\n' "$diagram" | awk '
  /^[^ ]/ { top = $1; print top; next }
  /^  [^ ]/ { print top $1 }' | sort -u)
tracked=$(git ls-files | grep / | grep -v '^fuzz/corpus' |
  awk -F/ '{ print $1 "/"; if (NF >= 3) print $1 "/" $2 "/" }' | sort -u)
failed=0
for dir in $named; do
  printf '%s\n' "$tracked" | grep -qxF "$dir" || { echo "source-tree.sh: README names $dir, which holds no tracked file" >&2; failed=1; }
done
# Every top folder, and every second-level folder of the folders the diagram
# breaks down (those with indented lines), must be named.
broken_down=$(printf '%s\n' "$diagram" | awk '/^[^ ]/ { top = $1 } /^  [^ ]/ { print top }' | sort -u)
for dir in $tracked; do
  top=${dir%%/*}/
  if [ "$dir" = "$top" ] || printf '%s\n' "$broken_down" | grep -qxF "$top"; then
    printf '%s\n' "$named" | grep -qxF "$dir" || { echo "source-tree.sh: $dir is not in README's diagram" >&2; failed=1; }
  fi
done
[ "$failed" = 0 ] && echo "source tree: README's diagram matches git ls-files"
exit "$failed"
