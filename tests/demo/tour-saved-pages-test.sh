#!/usr/bin/env bash
# tour-saved-pages-test.sh ROOT BIN OUT CONVERTER: the tour as `make demo PAGE=FILE.html` runs it
# on the saved pages in demo/pages, each in its own data folder, and on a page where restore
# goes wrong.
# - demo/pages/zh-tw-petition.html (Big5, lists of one choice with no option marked chosen, one
#   with an OPTGROUP, a text area of 17,000 characters that ends in simplified Chinese, which
#   code page 950 lacks), ja-inquiry.html (Shift_JIS, a list with two options marked chosen, a
#   list of several choices) and ar-contact.html (Arabic and Russian, right to left): every
#   stage passes, and the long text area comes back whole although the host's transcript shows
#   only its start.
# - a text area of 1,965 characters that the page refuses to be written: the tour ends with
#   exit 1 at the restore stage, one line of at most 200 characters naming the field and what
#   differs, and the restore's picture as the failure's.
set -uo pipefail
root=$1 bin=$2 out=$3 converter=$4
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
mkdir -p "$out"

# Runs the tour on PAGE into OUT/NAME with a fresh data folder; leaves its status in $status.
tour() {  # NAME PAGE
  rm -rf "${out:?}/$1" "$out/data-$1"
  env -u DISPLAY "$root/scripts/demo" --tour --bin "$bin" --out "$out" --page "$2" \
    --data-dir "$out/data-$1" --page-from-html "$converter" >"$out/$1.out" 2>"$out/$1.err"
  status=$?
  cat "$out/$1.out" "$out/$1.err"
}
# The screenshots the tour left for page NAME, as one line of stage names.
screenshots() { (cd "$out/$1" && ls [0-9][0-9]-*.png 2>/dev/null) | sed 's/\.png$//' | paste -sd ' '; }
every_stage="01-opened 02-typed 03-captured 04-changed 05-restored 06-replace-question 07-menu 08-about 09-menu-clear 10-clear-question 11-cleared 12-no-snapshot 13-kept"

for name in zh-tw-petition ja-inquiry ar-contact; do
  tour "$name" "$root/demo/pages/$name.html"
  check "the tour on $name ends with status 0 ($status)" [ "$status" -eq 0 ]
  check "every stage of $name photographed ($(screenshots "$name"))" \
    test "$(screenshots "$name")" = "$every_stage"
done

# The petition's text area: longer than the transcript shows, restored whole.
long_restored() {
  local want
  want=$(jq -r '.elements[] | select(.name? == "txtContent") | .value' "$out/zh-tw-petition/page.json")
  [ "${#want}" -gt 17000 ] &&
    jq -c -R 'fromjson? | select(.call == "put_value" and .length > (.text | length))' \
      "$out/zh-tw-petition/tour.jsonl" | grep -q . &&
    [ "$(jq -r '.elements[] | select(.name? == "txtContent") | .value' \
      "$out/zh-tw-petition/page-after.json")" = "$want" ]
}
check "the petition's long text area is restored whole, past what the transcript shows" long_restored

# A letter whose text area refuses put_value: restore leaves it changed.
jq -n '{url: "https://intranet.example.test/letter", title: "回覆信件", elements: [
  {tag: "INPUT", name: "subject", type: "text", value: "会议通知"},
  {tag: "TEXTAREA", name: "letter", fail: ["put_value"],
   value: ([range(1; 80) | "\(.). 请于本周五前回复确认出席人数，谢谢配合。"] | join("\n"))}]}' \
  >"$out/letter.json"
tour letter "$out/letter.json"
check "the tour whose restore goes wrong ends with status 1 ($status)" [ "$status" -eq 1 ]
check "one line on stderr" test "$(wc -l <"$out/letter.err")" -eq 1
check "of at most 200 characters ($(LC_ALL=C.UTF-8 wc -m <"$out/letter.err"))" \
  test "$(LC_ALL=C.UTF-8 wc -m <"$out/letter.err")" -le 201
check "which names the restore stage, the field and what it holds" \
  grep -q '^tour: the restore stage failed: field 1_letter (textarea): 9 characters where 1965 were wanted, parting at character 1: "changed 2"' \
  "$out/letter.err"
check "the failure has the restore's picture" cmp -s "$out/letter/05-restored.png" "$out/letter/14-restore-failed.png"

passed tour-saved-pages-test
