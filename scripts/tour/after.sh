# shellcheck shell=bash
# The page as the host wrote it when its window closed (spxhost --page-out), read back whole,
# against the page as it was captured. Sourced by scripts/demo-tour.

# What the restore stage left, whole (no later stage writes into the page), so a difference
# fails that stage, with its picture. Every field of the record that restore writes back
# (neither check boxes nor radio buttons nor lists of several choices) holds what the page held
# then, the text typed into it or else the page's own as its page view showed it, exactly, also
# where code page 950 lacks its characters (the record's ANSI value, as the dump shows it, has
# those as "?"); a sealed password holds what was typed. Each frame's inputs typed into hold
# what was typed, the password too, in the frame's document. The elements are looked up by
# ordinal.
check_page_after() {
  local typed_json framed_json mismatches t
  [ -f "$out/page-after.json" ] || fail "the host wrote no page"
  [ -n "$record" ] || return 0
  stage=restore
  # What was typed, by ordinal, the password too.
  typed_json=$({
    for t in "${typed[@]}"; do printf '%s\n' "$t"; done
    [ -n "$password" ] && printf '%s\t%s\n' "$(jq .ordinal <<<"$password")" "$secret"
  } | jq -R -s 'split("\n") | map(select(. != "") | split("\t") | {(.[0]): .[1:] | join("\t")}) | add // {}')
  mismatches=$(jq -n -c --argjson rec "$record" --slurpfile after "$out/page-after.json" \
    --slurpfile page "$page" --argjson typed "$typed_json" --arg secret "$secret" \
    "$spread_def$differ_def"'
    ($after[0] | spread) as $now
    | ($page[0] | spread) as $before
    | [ $rec.fields[]
      | select('"$restorable"')
      | (.key | capture("^(?<n>[0-9]+)_").n | tonumber) as $n
      | (if has("sealed") then $secret else ($typed[$n | tostring] // $before[$n].value) end) as $want
      | select($now[$n].value != $want)
      | "field \(.key) (\(.type)): \(differ($want; $now[$n].value))" ]') ||
    fail "cannot compare the page after restore with the page as captured"
  framed_json=$(printf '%s\n' "${framed[@]}" | jq -s -c 'map(select(. != null))')
  mismatches=$(jq -c --argjson framed "$framed_json" --slurpfile after "$out/page-after.json" \
    "$spread_def$differ_def"'
    def at_frame($p): reduce ($p | split("/")[] | tonumber) as $i (.; .frames[$i]?);
    . + [ $framed[]
      | . as $e | ((($after[0] | at_frame($e.frame)) // {elements: []} | spread)[$e.ordinal].value) as $now
      | select($now != $e.text)
      | "input \($e.ordinal) (\($e.name)) of frame \($e.frame): \(differ($e.text; $now))" ]' \
    <<<"$mismatches") || fail "cannot compare the frames after restore with what was typed"
  [ "$mismatches" = "[]" ] ||
    fail "$(jq -r 'length as $n | .[0] + (if $n > 1 then " (and \($n - 1) fields more)" else "" end)' \
      <<<"$mismatches")"
}
