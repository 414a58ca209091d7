#!/usr/bin/env bash
# tour-stops-test.sh ROOT BIN OUT: the tour on pages and data folders where not every stage can
# happen, run as `make demo` runs it (no display) in the zh_TW.UTF-8 locale that the demo's
# host needs:
# - a page with one paragraph and no input: the stages that it allows, exit 0, no shell error,
#   and no screenshot of the stages that cannot happen;
# - a data file that cannot be written: the tour ends at capture with exit 1 and one line in
#   English on stderr naming the stage and why, with no screenshot of capture or any later stage.
set -uo pipefail
root=$1 bin=$2 out=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
mkdir -p "$out"

# Runs the tour on PAGE with the data folder DATA into OUT/NAME.{out,err}; leaves its status
# in $status.
tour() {  # NAME PAGE DATA
  env -u DISPLAY LC_ALL=zh_TW.UTF-8 LANG=zh_TW.UTF-8 "$root/scripts/demo" --tour --bin "$bin" \
    --out "$out" --page "$2" --data-dir "$3" >"$out/$1.out" 2>"$out/$1.err"
  status=$?
  cat "$out/$1.out" "$out/$1.err"
}
# The screenshots the tour left for page NAME, as one line of stage names.
screenshots() { (cd "$out/$1" && ls [0-9][0-9]-*.png 2>/dev/null) | sed 's/\.png$//' | paste -sd ' '; }
# The lines of FILE that are neither the tour's nor the setup's own (their words and the
# screenshots' paths), such as a shell's error.
strangers() { grep -v -E '^((tour|demo|scripts/wine): |/.*\.png$)' "$1"; }
# The tour's lines on FILE, less the plugin's own texts that it quotes, are plain ASCII.
ascii() { sed 's/"[^"]*"//g' "$1" | LC_ALL=C grep -q -P '[^\x00-\x7f]' && return 1 || return 0; }

rm -rf "$out/paragraph" "$out/data-paragraph"
tour paragraph "$here/pages/paragraph.json" "$out/data-paragraph"
check "the tour on a page without inputs ends with status 0 ($status)" [ "$status" -eq 0 ]
check "no line from anything but the tour" test -z "$(strangers "$out/paragraph.err"; strangers "$out/paragraph.out")"
check "the tour's words are English" ascii "$out/paragraph.out"
check "it says there is nothing to type into" grep -q "no text input to type into" "$out/paragraph.out"
check "it says capture stores nothing" grep -q "no input fields, so nothing is stored" "$out/paragraph.out"
check "the screenshots of the stages that happened ($(screenshots paragraph))" \
  test "$(screenshots paragraph)" = "01-opened 06-menu 07-about 08-menu-clear 09-clear-question 10-cleared"

# A data "file" that is a folder: the plugin cannot save, and says so.
rm -rf "$out/sample" "$out/data-unwritable"
mkdir -p "$out/data-unwritable/Entrywarden.dat"
tour unwritable "$root/demo/pages/sample.json" "$out/data-unwritable"
check "the tour whose capture fails ends with status 1 ($status)" [ "$status" -eq 1 ]
check "one line on stderr" test "$(wc -l <"$out/unwritable.err")" -eq 1
check "which names the capture stage" grep -q '^tour: the capture stage failed: the plugin showed ' "$out/unwritable.err"
check "in English" ascii "$out/unwritable.err"
check "no stage after capture ran" test -z "$(grep -E '^tour: (change|restore|about|clear|keep|close):' "$out/unwritable.out")"
check "no screenshot of capture or later ($(screenshots sample))" test "$(screenshots sample)" = "01-opened 02-typed"

passed tour-stops-test
