#!/usr/bin/env bash
# tour-stops-test.sh ROOT BIN OUT: the tour on pages and data folders where not every stage can
# happen, run as `make demo` runs it (no display) in the zh_TW.UTF-8 locale that the demo's
# host needs:
# - a page with one paragraph and no input: the stages that it allows, exit 0, no shell error,
#   and no screenshot of the stages that cannot happen;
# - a page with only check boxes: one line for the type stage, which says that it only clicks a
#   check box, and no change stage;
# - a damaged data file: the plugin's message that says so is a stage of its own, and every
#   stage passes;
# - a data file that cannot be written: the tour ends at capture with exit 1, one line in
#   English on stderr naming the stage and why, and a screenshot of the failure, with no
#   screenshot of any later stage.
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
  test "$(screenshots paragraph)" = "01-opened 07-menu 08-about 09-menu-clear 10-clear-question 11-cleared 12-no-snapshot"

rm -rf "$out/checkboxes" "$out/data-checkboxes"
tour checkboxes "$here/pages/checkboxes.json" "$out/data-checkboxes"
check "the tour on a page with only check boxes ends with status 0 ($status)" [ "$status" -eq 0 ]
check "no line from anything but the tour" test -z "$(strangers "$out/checkboxes.err"; strangers "$out/checkboxes.out")"
check "one line for the type stage ($(grep -c '^tour: type:' "$out/checkboxes.out"))" \
  test "$(grep -c '^tour: type:' "$out/checkboxes.out")" -eq 1
check "which says that it only clicks a check box" \
  grep -qx "tour: type: the page has no text input to type into: only a click on a check box" "$out/checkboxes.out"
check "the check box was clicked" \
  test -n "$(jq -c -R 'fromjson? | select(.input == "check")' "$out/checkboxes/tour.jsonl")"
check "the screenshots of the stages that happened ($(screenshots checkboxes))" \
  test "$(screenshots checkboxes)" = "01-opened 02-typed 03-captured 05-restored 06-replace-question 07-menu 08-about 09-menu-clear 10-clear-question 11-cleared 12-no-snapshot 13-kept"

# A damaged data file (the one that tour left, cut short): the plugin's message that says so is a
# stage of its own, photographed before capture's, and every stage passes. The message names
# the backup made or says that none could be made; the tour takes each of these.
rm -rf "$out/checkboxes" "$out/data-damaged"
mkdir -p "$out/data-damaged"
cp "$out/data-checkboxes/Entrywarden.dat" "$out/data-damaged/" &&
  truncate -s -10 "$out/data-damaged/Entrywarden.dat"
tour damaged "$here/pages/checkboxes.json" "$out/data-damaged"
check "the tour on a damaged data file ends with status 0 ($status)" [ "$status" -eq 0 ]
check "it shows the damage message as a stage" \
  grep -qE '^tour: damaged: the plugin said "手勢資料檔案已損壞，' "$out/damaged.out"
taken() { jq -r .shot "$out/$1/shots.jsonl" | paste -sd ' '; }
check "the stages photographed in turn, the damage message before capture's ($(taken checkboxes))" \
  test "$(taken checkboxes)" = "01-opened 02-typed 03-damaged 03-captured 05-restored 06-replace-question 07-menu 08-about 09-menu-clear 10-clear-question 11-cleared 12-no-snapshot 13-kept"

# A data "file" that is a folder: the plugin cannot save, and says so.
rm -rf "$out/sample" "$out/data-unwritable"
mkdir -p "$out/data-unwritable/Entrywarden.dat"
tour unwritable "$root/demo/pages/sample.json" "$out/data-unwritable"
check "the tour whose capture fails ends with status 1 ($status)" [ "$status" -eq 1 ]
check "one line on stderr" test "$(wc -l <"$out/unwritable.err")" -eq 1
check "which names the capture stage" grep -q '^tour: the capture stage failed: the plugin showed ' "$out/unwritable.err"
check "in English" ascii "$out/unwritable.err"
check "no stage after capture ran" test -z "$(grep -E '^tour: (change|restore|replace|about|clear|no-snapshot|keep|close):' "$out/unwritable.out")"
check "the failure photographed, and no later stage ($(screenshots sample))" \
  test "$(screenshots sample)" = "01-opened 02-typed 03-capture-failed"
# The failure's screenshot shows the plugin's message box over the page: where the box is, it
# differs from the screenshot before, which shows the page alone.
box_shown() {
  local box origin crop differ
  box=$(jq -c -R 'fromjson? | select(.window == "message-box") | .rect' "$out/sample/tour.jsonl" | tail -n 1)
  origin=$(jq -c 'select(.shot == "03-capture-failed") | .origin' "$out/sample/shots.jsonl")
  [ -n "$box" ] && [ -n "$origin" ] || return 1
  crop=$(jq -r -n --argjson b "$box" --argjson o "$origin" \
    '"\($b[2] - $b[0])x\($b[3] - $b[1])+\($b[0] - $o[0])+\($b[1] - $o[1])"')
  convert "$out/sample/02-typed.png" -crop "$crop" +repage "$out/box-before.png" &&
    convert "$out/sample/03-capture-failed.png" -crop "$crop" +repage "$out/box-failed.png" ||
    return 1
  differ=$(compare -metric AE "$out/box-before.png" "$out/box-failed.png" null: 2>&1)
  [ "${differ%% *}" -gt 1000 ] 2>/dev/null
}
check "the failure's screenshot shows the message box" box_shown

passed tour-stops-test
