#!/bin/sh
# Runs a host on hostile input under a limit of virtual memory and checks how
# it ends: RunLimited.sh KBYTES STATUS REGEX COMMAND, where COMMAND is a shell
# command line. Passes when the command ends with STATUS and its standard
# error matches REGEX (an extended regular expression).
limit=$1 expected=$2 regex=$3 command=$4
err=$(ulimit -v "$limit" && sh -c "$command" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne "$expected" ] || ! printf '%s\n' "$err" | grep -E -q -- "$regex"; then
  echo "expected status $expected and a message matching: $regex" >&2
  echo "got status $status and: $err" >&2
  exit 1
fi
echo "status $status: $err"
