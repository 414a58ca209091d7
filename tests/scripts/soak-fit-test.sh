#!/usr/bin/env bash
# scripts/soak-fit, on tables made here: the slope of a least-squares line over the rows from
# --from on, against each kind's allowance: a leak shows as its bytes per cycle, a memory that
# moves in whole pages may take one step of pages, a count may gain no object, the warm-up before
# --from is not fitted, and a table that cannot be fitted is refused.
#   soak-fit-test.sh SOURCE_DIR
set -uo pipefail
fit=$1/scripts/soak-fit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# table HEADER EXPRESSION: `cycle HEADER`, then for the cycles 8, 16, ... 2000 a row of the
# cycle and what EXPRESSION (awk, of the cycle c) gives.
table() {
  echo "cycle $1" >"$work/table"
  awk -v OFS=' ' "BEGIN { for (c = 8; c <= 2000; c += 8) print c, $2 }" >>"$work/table"
}

# expect STATUS TEXT...: soak-fit --from 1001 ${options[@]} exits with STATUS and prints each TEXT.
options=()
expect() {
  local status=$1 out got=0
  shift
  out=$("$fit" --from 1001 "${options[@]}" "$work/table" 2>&1) || got=$?
  if ((got != status)); then
    echo "soak-fit on $(head -n 1 "$work/table"): exit $got, expected $status:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$out"; then
      echo "soak-fit on $(head -n 1 "$work/table"): no '$text' in:" >&2
      echo "$out" >&2
      failures=$((failures + 1))
    fi
  done
}

# Nothing moves: every slope is 0, and the fit names its samples.
table "heap:bytes rss:pages handles:count" '5000, 8192000, 37'
expect 0 "heap                        +0.0000 bytes/cycle" "fitted: 125 samples, cycles 1008 to 2000"

# 256 bytes a cycle, and 3 or 5 bytes a cycle against the default 4.
table "heap:bytes" '1000 + 256 * c'
expect 1 "+256.0000 bytes/cycle (at most 4.0000)  259048 .. 513000  GROWS"
table "heap:bytes" '3 * c'
expect 0 "+3.0000 bytes/cycle"
table "heap:bytes" '5 * c'
expect 1 "+5.0000 bytes/cycle (at most 4.0000)" GROWS

# Pages: one step of three pages half-way through the fitted cycles passes; a page every 16
# cycles (256 bytes a cycle) does not. Bytes counted one by one get no such allowance.
table "rss:pages" '8192000 + (c > 1500 ? 12288 : 0)'
expect 0 "(at most 24.7742)"
table "rss:pages" '8192000 + 4096 * int(c / 16)'
expect 1 GROWS
table "heap:bytes" '5000 + (c > 1500 ? 12288 : 0)'
expect 1 GROWS
# Where B bytes a cycle are more than six pages over the fitted cycles, B is what is allowed.
options=(--bytes-per-cycle 30)
table "rss:pages" '8192000 + 4096 * int(c / 200)'
expect 0 "+19.8508 bytes/cycle (at most 30.0000)"
table "rss:pages" '8192000 + 4096 * int(c / 100)'
expect 1 "(at most 30.0000)" GROWS
options=()

# Counts: two fonts a cycle, one object a hundred cycles, and one object taken late in the run
# fail; one that comes and goes again does not.
table "fonts:count" '2 * c'
expect 1 "+2.0000 objects/cycle" GROWS
table "handles:count" '37 + int(c / 100)'
expect 1 GROWS
table "handles:count" '37 + (c > 1600)'
expect 1 GROWS
table "handles:count" '37 + (c > 1400 && c < 1600)'
expect 0 "handles"

# The first half is warm-up: what grows there and stops is not fitted.
table "heap:bytes handles:count" '(c < 1000 ? 100 * c : 100000), (c < 1000 ? c : 1000)'
expect 0 "heap                        +0.0000 bytes/cycle"

# Tables that cannot be fitted.
table "heap:bytes" '1'
sed -i '4,$d' "$work/table"
expect 2 "too few to fit"
table "heap:megabytes" '1'
expect 2 "NAME:bytes, NAME:pages or NAME:count"
table "heap:bytes handles:count" '1'
expect 2 "has 2 figures, not 3"

[ "$failures" -eq 0 ] || exit 1
echo "soak-fit-test: passed"
