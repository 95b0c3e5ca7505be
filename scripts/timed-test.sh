#!/usr/bin/env bash
# Runs a test that is a command rather than a case of a test binary and notes in <report>
# what it cost, as the test binaries note each case's cost in theirs: one line
# "<processor s> <wall s> <name>", the processor time being user + sys of the command and all
# it started. scripts/test.sh ranks a run's cases by it.
#
#   timed-test.sh <report> <name> <command>...
set -uo pipefail
report=$1
name=$2
shift 2
mkdir -p "$(dirname "$report")"
start=$EPOCHREALTIME
"$@"
status=$?
wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
# `times` must run in this shell to see its children: its second line is theirs, "XmYs XmYs".
times >"$report.times"
processor=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; ++i) { split($i, part, /[ms]/); total += part[1] * 60 + part[2] }
    printf "%.3f", total
}' "$report.times")
rm -f "$report.times"
echo "$processor $wall $name" >"$report"
exit "$status"
