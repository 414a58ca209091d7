#!/usr/bin/env bash
# scripts/soak fits a line to the figures of the second half of its cycles, so it refuses a count
# of 100 or fewer, which leaves too few of them, before it runs anything, and takes every larger
# one (a program that is not there then stops it, which shows that the count was taken); `make
# soak` refuses such a count before it starts anything.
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

# `make soak` checks the count before it installs, builds or starts anything: every program it
# could start first (the installer, the build, the display, Wine) is a stand-in here that notes
# its call, and a count it refuses leaves no note.
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in cmake Xvfb wine wineserver wineboot apt-get sudo dpkg; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
err=$(PATH=$stubs:$PATH make -C "$source_dir" --no-print-directory soak CYCLES=5 2>&1 >/dev/null)
got=$?
if [ "$got" -eq 0 ] || ! grep -qF "must be more than 100" <<<"$err" || [ -e "$stubs/calls" ]; then
  echo "make soak CYCLES=5: exit $got, '$err'; calls: $(cat "$stubs/calls" 2>/dev/null)" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "soak-cycles-test: passed"
