#!/bin/sh
# Plays a generated scenario under a limit of address space and checks that
# it is played to the end: PlayWithinMemory.sh DEMO KIND BYTES ALLOWANCE FILE
# writes `MakeScenario.sh KIND BYTES` to FILE and runs `DEMO --summary FILE`
# with at most five times the file's size plus ALLOWANCE kilobytes (for the
# program, its libraries and its stack). Passes when the demo ends with
# status 0, writes nothing to standard error and prints a line for each say,
# object and pick line of the file.
demo=$1 kind=$2 bytes=$3 allowance=$4 file=$5
here=$(dirname "$0")
sh "$here/MakeScenario.sh" "$kind" "$bytes" >"$file" || exit 1
size=$(wc -c <"$file")
limit=$((5 * size / 1024 + allowance))
out=$file.out err=$file.err
(ulimit -v "$limit" && exec "$demo" --summary "$file") >"$out" 2>"$err"
status=$?
commands=$(grep -c -E '^(say|object|pick) ' "$file")
played=$(grep -c -E '^(== |  object |  pick )' "$out")
rm -f "$file" "$out"
if [ "$status" -ne 0 ] || [ -s "$err" ] || [ "$played" -ne "$commands" ]; then
  echo "a $kind scenario of $size bytes under a limit of $limit KiB: status $status," \
    "$played of $commands commands played; standard error:" >&2
  head -c 2000 "$err" >&2
  rm -f "$err"
  exit 1
fi
rm -f "$err"
echo "a $kind scenario of $size bytes played under a limit of $limit KiB"
