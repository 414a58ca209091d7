# shellcheck shell=bash
# The data file as the tour checks it: read by ewdat.exe, as the plugin reads it, and the page's
# record in it against what was typed. Sourced by scripts/demo-tour, which sets bin, data and
# url.

record=  # the page's record, as the last capture left it

# The data file as ewdat.exe reads it, into FILE.
dump_store() {
  LC_ALL=$host_locale wine "$bin/ewdat.exe" dump "$(windows_path "$data/Entrywarden.dat")" \
    </dev/null >"$1" 2>"$1.err" ||
    fail "ewdat.exe could not read the data file: $(head -n 1 "$1.err")"
  rm -f "$1.err"
}

# The record for the page's address in the data file as ewdat.exe dumps it into FILE, or
# nothing.
page_record() {  # FILE
  jq -c --arg u "$url" '[.pages[] | select(.url == $u)] | last // empty' "$1"
}

# Whether $record holds what was typed: each input of the page's own, each frame's under its
# place, a password sealed or as typed.
check_record() {
  local t ordinal text
  for t in "${typed[@]}"; do
    ordinal=${t%%	*} text=${t#*	}
    jq -e --argjson n "$ordinal" --arg t "$text" \
      '.fields | any((.key | startswith("\($n)_")) and .value == $t)' <<<"$record" >/dev/null ||
      fail "the record does not hold \"$text\" for input $ordinal"
  done
  for t in "${framed[@]}"; do
    # A frame's fields are kept under its place, a password sealed as the page's own is.
    jq -e --argjson e "$t" '[.frames[]? | select(.path == $e.frame)][0].fields // []
      | any((.key | startswith("\($e.ordinal)_"))
            and (.value == $e.text or ($e.control == "password" and has("sealed"))))' \
      <<<"$record" >/dev/null ||
      fail "the record does not hold \"$(jq -r .text <<<"$t")\" for input $(jq .ordinal <<<"$t") of frame $(jq -r .frame <<<"$t")"
  done
  if [ -n "$password" ]; then
    # ewdat.exe unseals it, as the plugin does, for this Windows user only.
    jq -e --argjson n "$(jq .ordinal <<<"$password")" --arg t "$secret" \
      '.fields | any((.key | startswith("\($n)_")) and (.value == $t or has("sealed")))' \
      <<<"$record" >/dev/null || fail "the record does not hold the password typed"
  fi
}

# The fields of $record, as "N fields of URL" and, when it has frames, the frames' fields.
record_fields() {
  jq -r --arg u "$url" '"\(.fields | length) fields of \($u)" + ([.frames[]?]
    | if length == 0 then ""
      else ", \(length) frame\(if length > 1 then "s" else "" end) with \(map(.fields | length) | add) fields"
      end)' <<<"$record"
}

# How many values restore writes back from $record, as "OWN FRAMED": the fields that it writes
# (neither check boxes nor radio buttons nor lists of several choices) of the page's own and of
# its frames.
restore_writes() {
  jq -r "[[.fields[] | select($restorable)], [.frames[]?.fields[] | select($restorable)]]
    | map(length | tostring) | join(\" \")" <<<"$record"
}
