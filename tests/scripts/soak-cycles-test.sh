#!/usr/bin/env bash
# scripts/soak fits a line to the figures of the second half of its cycles, so it refuses a count
# of 100 or fewer, which leaves too few of them, before it runs anything, and takes every larger
# one (a program that is not there then stops it, which shows that the count was taken).
#   soak-cycles-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
# cycles, expected exit status, what stderr must say
while read -r cycles status says; do
  err=$(SPXHOST=/nonexistent/spxhost.exe "$source_dir/scripts/soak" "$cycles" 2>&1 >/dev/null)
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$says" <<<"$err"; then
    echo "scripts/soak $cycles: exit $got, '$err'; expected exit $status saying '$says'" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
50 2 must be more than 100
100 2 must be more than 100
1x0 2 must be more than 100
101 2 /nonexistent/spxhost.exe is not built
10000 2 /nonexistent/spxhost.exe is not built
CASES
[ "$failures" -eq 0 ] || exit 1
echo "soak-cycles-test: passed"
