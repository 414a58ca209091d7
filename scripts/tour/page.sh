# shellcheck shell=bash
# The page under the tour: what its description holds, as jq functions that look its elements
# up by ordinal, and the inputs of the host's window that the tour types into. Sourced by
# scripts/demo-tour, which sets page.

# The fields of a record that restore writes back, as a jq filter.
restorable='.type != "checkbox" and .type != "radio" and .type != "select-multiple"'

# The page description's elements spread out by ordinal: a list's options follow it in the
# all-collection, each an element of its own there (an OPTGROUP too). A list holds the value of
# its first chosen option (an option's value is its text where it has none); a list of one
# choice shows one option chosen, as a browser's does: of several marked chosen the last, of
# none the first. A jq function, for the filters that look elements up by ordinal.
spread_def='
  def is_tag($t): type == "object" and ((.tag // "OPTION") | type) == "string"
    and ((.tag // "OPTION") | ascii_upcase) == $t;
  def options: [.options[]? | select(is_tag("OPTION"))];
  def list_value: (.multiple == true) as $multiple | options
    | (if $multiple then map(select(.selected == true))[0]
       else map(select(.selected == true))[-1] // .[0] end)
    | if . then .value // .text else "" end;
  def spread: [ .elements[]
    | if is_tag("SELECT") then {value: list_value}, (.options[]? | {}) else . end ];'

# A text's length in UTF-16 units, as the host counts it. A jq function.
units_def='def units: [explode[] | if . > 65535 then 2 else 1 end] | add // 0;'
# What differs between the text wanted and the text found, in a few words: their lengths, the
# first character at which they part and a little of each from there. A jq function.
differ_def='
  def excerpt($t; $at): $t[$at:$at + 24] | gsub("\r"; "\\r") | gsub("\n"; "\\n")
    | if ($t | length) > $at + 24 then . + "…" else . end;
  def differ($want; $found):
    ($want // "") as $w | ($found // "") as $f
    | ([range([$w, $f] | map(length) | min) | select($w[.:. + 1] != $f[.:. + 1])][0]
       // ([$w, $f] | map(length) | min)) as $at
    | "\($f | length) characters where \($w | length) were wanted, parting at character "
      + "\($at + 1): \"\(excerpt($f; $at))\", not \"\(excerpt($w; $at))\"";'

# True when TEXT is a text of code page 950: the plugin keeps it in its ANSI form alone. Any
# other (简体, say) the plugin keeps exactly beside it.
fits_950() { printf '%s' "$1" | iconv -f UTF-8 -t CP950 >/dev/null 2>&1; }

# What the tour types into input N of type TYPE of the page's own.
sample_value() {  # TYPE N
  case $1 in
    email) echo "lin.yuting@example.test" ;;
    tel) echo "02-8765-4321" ;;
    number) echo "42" ;;
    date) echo "2001-02-03" ;;
    *) case $2 in 0) echo "Lin Yu-ting" ;; 1) echo "Taipei 101, 7F" ;; *) echo "Typed on the tour" ;; esac ;;
  esac
}

# The password typed into the page's own password input.
secret="Secret-2026"
edits=() password= checkbox= framed=() exacts=() inputs=0
typed=()  # "ordinal<TAB>text" of every input of the page's own typed into

# Chooses, from the host's window ($ready), what the tour types into, as a user fills a form:
# up to three text-like inputs ($edits), a password ($password) and a check box ($checkbox) of
# the page's own, and the first text field and password of each frame ($framed, with the texts
# typed as "text" and then "changed"), each as its control's line from the window. $exacts are
# the page's text inputs and text areas whose values code page 950 lacks (简体 in a field, a
# message in the text area), which the tour does not type into: it changes them and restore must
# bring them back exactly, each with the value as "value". $inputs counts every input the window
# shows, its frames' too.
choose_inputs() {
  mapfile -t edits < <(jq -c '[.inputs[] | select(.visible and .frame == null and .control == "edit")][:3][]' <<<"$ready")
  password=$(jq -c '[.inputs[] | select(.visible and .frame == null and .control == "password")][0] // empty' <<<"$ready")
  checkbox=$(jq -c '[.inputs[] | select(.visible and .frame == null and .control == "checkbox")][0] // empty' <<<"$ready")
  mapfile -t framed < <(jq -c '[.inputs[] | select(.visible and .frame != null)]
    | group_by(.frame)[]
    | ([.[] | select(.control == "edit")][:1] + [.[] | select(.control == "password")][:1])[]
    | . + (if .control == "password" then {text: "Pin-\(.frame)-2468", changed: "wrong pin"}
           else {text: "Frame \(.frame) card", changed: "changed in frame \(.frame)"} end)' <<<"$ready")
  inputs=$(jq '.inputs | length' <<<"$ready")
  mapfile -t exacts < <(jq -c --slurpfile page "$page" \
    --argjson edits "$(printf '%s\n' "${edits[@]}" | jq -s 'map(.ordinal)')" "$spread_def"'
    ($page[0] | spread) as $by_ordinal
    | .inputs[] | select(.visible and .frame == null and (.control == "edit" or .control == "textarea"))
    | select(.ordinal as $n | $edits | index($n) | not)
    | . + {value: ($by_ordinal[.ordinal].value // "")} | select(.value != "")' <<<"$ready" |
    while IFS= read -r e; do fits_950 "$(jq -r .value <<<"$e")" || echo "$e"; done)
}
