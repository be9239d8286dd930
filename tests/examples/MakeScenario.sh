#!/bin/sh
# Writes a valid scenario of about BYTES bytes to standard output, for
# measuring what the demo needs to hold one: MakeScenario.sh KIND BYTES.
#   say      headings only
#   objects  one object per line for the first half, then picks of them
#   picks    a hundred objects, then picks over them
# The same arguments always give the same file.
kind=$1 bytes=$2
case "$kind" in say | objects | picks) ;; *)
  echo "usage: MakeScenario.sh say|objects|picks BYTES" >&2
  exit 2 ;;
esac
exec awk -v kind="$kind" -v bytes="$bytes" '
function put(line) { print line; written += length(line) + 1 }
BEGIN {
  put("checking 0")
  put("class body 100")
  put("class solid_body 101 body")
  put("element SolidBody solid_body")
  put("leaf solid \"Solid bodies\" SolidBody")
  put("enable solid")
  put("part bracket")
  if (kind == "say") {
    for (n = 1; written < bytes; ++n) put("say step " n " of a long scenario, read whole")
    exit
  }
  objects = kind == "picks" ? 100 : 0
  for (n = 1; n <= objects || (objects == 0 && written < bytes / 2); ++n) put("object block_" n " solid_body")
  objects = n - 1
  seed = 1
  while (written < bytes) {
    line = "pick"
    for (i = 0; i < 12; ++i) {
      seed = seed * 16807 % 2147483647
      line = line " bracket.block_" (1 + seed % objects)
    }
    put(line)
  }
}'
