#!/usr/bin/env bash
# tour-test.sh ROOT BIN OUT: runs the headless tour (scripts/demo --tour) on the Windows build in
# BIN with a fresh data folder in OUT, then checks what it left in OUT/sample: that each stage
# ran (the plugin's messages, byte for byte in code page 950, and restore's writes in the
# transcript), that the page after restore holds the captured values and none of the changed
# ones, the texts that code page 950 lacks exactly as the page had them, that No to replacing
# the snapshot kept it, that the data file ends with the page's snapshot, and that the
# screenshots show something. The tests that measure the screenshots and run the README's
# examples use what it leaves.
set -uo pipefail
root=$1 bin=$2 out=$3
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

rm -rf "$out/data" "$out/sample"
mkdir -p "$out"
"$root/scripts/demo" --tour --bin "$bin" --out "$out" >"$out/tour.out" 2>&1
status=$?
cat "$out/tour.out"
if [ "$status" -ne 0 ]; then
  echo "FAILED: the tour ended with status $status" >&2
  exit 1
fi
shots=$out/sample
transcript=$shots/tour.jsonl
# The transcript's lines that match a jq filter (with jq arguments after it).
lines() {
  local filter=$1
  shift
  jq -c -R "$@" "fromjson? | select($filter)" "$transcript"
}
# Line numbers (from 1) of the lines that match.
numbers() { jq -R "fromjson? | select($1) | input_line_number" "$transcript"; }

# The plugin's messages, as the host received them.
stored=b04fbffdb94ca4e2b6d5b8eaaec6a143$(printf '20%.0s' {1..14})
question=a741ad6eb371b94ca5feb3a1aabaa4e2b6d5b8eaaec6b6dc203f$(printf '20%.0s' {1..13})
done_text=a477b371b94c$(printf '20%.0s' {1..8})
about="Entrywarden Plugin Version 1.00
Copyright (C) 2026 the Entrywarden developers"
has() { [ -n "$(lines "$@")" ]; }
message() {  # FLAGS ANSWER KEY VALUE: a ShowMessage line with that flags, answer and hex or text
  has '.call == "ShowMessage" and .flags == $f and .answer == $a and .[$k] == $v' \
    --argjson f "$1" --argjson a "$2" --arg k "$3" --arg v "$4"
}
# The question before a capture replaces the page's snapshot, with the page's title in it.
title=$(jq -j .title "$root/demo/pages/sample.json" | iconv -f UTF-8 -t CP950 | od -An -tx1 | tr -d ' \n')
replace=5b${title}5d20aabaa4e2b6d5b8eaaec6a5bfa662b351b04fbffd$(printf '20%.0s' {1..13})0abc67a662a457adb1b6dc203f202020
no_record=b351b56eb04fa4bab3a12057656220baf4adb6$(printf '20%.0s' {1..13})
check "capture's stored message" message 64 1 hex "$stored"
check "capture's question whether to replace, answered No" message 52 7 hex "$replace"
check "the About message" message 64 1 text "$about"
check "clear's question, answered Yes" message 52 6 hex "$question"
check "clear's done message" message 64 1 hex "$done_text"
check "restore's message on a page with no snapshot" message 16 1 hex "$no_record"
check "the end line with nothing held" has \
  '.end and .strings_outstanding == 0 and .com_refs_outstanding == 0 and .bstrs_outstanding == 0'

# The first capture, then the changes typed, then restore's writes, in that order.
captured_at=$(numbers ".call == \"ShowMessage\" and .hex == \"$stored\"" | head -n 1)
changed_at=$(numbers '.input == "edit" and (.text | startswith("changed "))' | tail -n 1)
restored_at=$(numbers '.call == "put_value"' | tail -n 1)
in_order() { [ -n "$captured_at" ] && [ -n "$changed_at" ] && [ -n "$restored_at" ] &&
  [ "$captured_at" -lt "$changed_at" ] && [ "$changed_at" -lt "$restored_at" ]; }
check "capture, change and restore in order (lines $captured_at, $changed_at, $restored_at)" in_order

# The page after restore against the record captured. A list's options follow it in the
# all-collection, so the page's elements are spread out by ordinal first, each list with the
# value of its first chosen option.
url=$(jq -r .url "$root/demo/pages/sample.json")
spread_def='
  def is_list: type == "object" and (.tag | type) == "string" and (.tag | ascii_upcase) == "SELECT";
  def spread: [ .elements[]
    | if is_list then
        {value: ([.options[] | select(.selected == true) | .value][0] // "")}, (.options[] | {})
      else . end ];'
# The ordinals of the sample's text inputs and text areas whose values code page 950 lacks (简体
# in a field, the message in the text area): the tour changes them, and restore must bring them
# back exactly, where the record's ANSI value (as the dump shows it) has "?" for what is lacking.
exact_ordinals=$(jq -r "$spread_def"'spread | to_entries[]
  | select((.value.tag // "" | ascii_upcase) as $t | $t == "INPUT" or $t == "TEXTAREA")
  | select((.value.value // "") != "") | "\(.key)\t\(.value.value)"' "$root/demo/pages/sample.json" |
  while IFS=$'\t' read -r n text; do
    printf '%s' "$text" | iconv -f UTF-8 -t CP950 >/dev/null 2>&1 || echo "$n"
  done | jq -s -c .)
values_restored() {
  jq -e -n --arg url "$url" --slurpfile cap "$shots/captured.json" \
    --slurpfile after "$shots/page-after.json" --slurpfile page "$root/demo/pages/sample.json" \
    --argjson exact "$exact_ordinals" "$spread_def"'
    ([$cap[0].pages[] | select(.url == $url)] | last) as $rec
    | ($after[0] | spread) as $now
    | ($page[0] | spread) as $before
    | ($rec.fields | map(select(.type != "checkbox" and .type != "radio"
                                and .type != "select-multiple"))) as $restorable
    | ($restorable | length) > 0
      and all($restorable[];
              has("value") and (.key | capture("^(?<n>[0-9]+)_").n | tonumber) as $n
              | $now[$n].value == (if ($exact | index($n)) then $before[$n].value else .value end))
      and all($now[] | .value // ""; startswith("changed ") | not)'
}
check "the page after restore holds the captured values" values_restored

# The texts that code page 950 lacks: changed on the tour, then typed back by restore exactly as
# the page had them, in the page after restore and in restore's writes.
exactly_restored() {
  [ "$(jq length <<<"$exact_ordinals")" -ge 2 ] || return 1
  local n text
  for n in $(jq '.[]' <<<"$exact_ordinals"); do
    text=$(jq -r --argjson n "$n" "$spread_def"'spread | .[$n].value' "$root/demo/pages/sample.json")
    jq -e -n --slurpfile after "$shots/page-after.json" --argjson n "$n" --arg t "$text" \
      "$spread_def"'($after[0] | spread)[$n].value == $t' >/dev/null || return 1
    [ -n "$(lines '.input == "edit" and .ordinal == $n and (.text | startswith("changed "))' \
      --argjson n "$n")" ] || return 1
    [ -n "$(lines '.call == "put_value" and .ordinal == $n and .text == $t' --argjson n "$n" \
      --arg t "$text")" ] || return 1
  done
}
check "the texts code page 950 lacks (ordinals $exact_ordinals) were changed and restored exactly" \
  exactly_restored

# The inline frame's text field and password: typed into, kept in the record under the frame's
# place (the password unsealed by the dump), changed, and written back by restore into the
# frame's document.
frame_restored() {
  local typed
  # The text each of the frame's controls showed last: what restore wrote.
  typed=$(lines '.input == "edit" and .frame == "0"' |
    jq -s -c 'map({(.ordinal | tostring): .text}) | add // {}')
  jq -e 'length == 2 and all(.[]; startswith("changed ") or startswith("wrong") or . == "" | not)' \
    <<<"$typed" >/dev/null || return 1
  [ -n "$(lines '.input == "edit" and .frame == "0" and (.text | startswith("changed "))')" ] || return 1
  [ -n "$(lines '.call == "put_value" and .frame == "0"')" ] || return 1
  jq -e -n --arg url "$url" --slurpfile cap "$shots/captured.json" \
    --slurpfile after "$shots/page-after.json" --argjson typed "$typed" '
    ([$cap[0].pages[] | select(.url == $url)] | last | .frames[] | select(.path == "0")) as $rec
    | ($rec.fields | map({(.key | capture("^(?<n>[0-9]+)_").n): .value}) | add) == $typed
      and ($typed | to_entries | all($after[0].frames[0].elements[.key | tonumber].value == .value))'
}
check "the inline frame's text field and password were captured and restored" frame_restored

# The data file as the tour leaves it: the page's snapshot, the values restored.
kept() {
  jq -e -n --arg url "$url" --slurpfile kept "$shots/kept.json" \
    --slurpfile cap "$shots/captured.json" '
    ($kept[0].pages | map(select(.url == $url))) as $pages
    | ($cap[0].pages | map(select(.url == $url)) | last) as $rec
    | ($pages | length) == 1
      and ($pages[0].fields | map(select(.type != "password") | [.key, .value]))
          == ($rec.fields | map(select(.type != "password") | [.key, .value]))'
}
check "the data file ends with the page's snapshot, as captured before the changes" kept

# No to replacing the snapshot left the data file as the capture wrote it.
declined() { cmp -s <(jq -S . "$shots/captured.json") <(jq -S . "$shots/declined.json"); }
check "No to replacing kept the data file as captured" declined

# At least five screenshots, none of them blank.
mapfile -t files < <(ls "$shots"/[0-9][0-9]-*.png 2>/dev/null)
check "at least five screenshots (${#files[@]})" [ "${#files[@]}" -ge 5 ]
for shot in "${files[@]}"; do
  read -r spread colours < <(identify -format '%[fx:standard_deviation] %k\n' "$shot")
  check "$shot is not blank (deviation $spread, $colours colours)" \
    awk -v s="$spread" -v c="$colours" 'BEGIN { exit !(s > 0.02 && c > 8) }'
  check "the tour printed $shot" grep -qxF "$shot" "$out/tour.out"
done

passed tour-test
