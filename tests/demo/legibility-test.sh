#!/usr/bin/env bash
# legibility-test.sh SHOTS PAGE: the text of the tour's screenshots in SHOTS (what scripts/demo
# --tour left for the page description PAGE) is legible: every stroke shows, and nothing reads
# as disabled. Measured (darkness.sh) in the window's caption, the page's heading, each panel
# button's caption, each entry of the plugin's menu, the About box's text and a Chinese value in
# one of the page's fields: no more than a tenth of the text's pixels lie in a solid square of
# 5 by 5 (strokes, bold ones too, are thinner; Chinese whose bold strokes have run together
# into blobs has a fifth and more there), and the darkest tenth of the text is darker than
# RGB (64, 64, 64).
set -uo pipefail
shots=$1 page=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
transcript=$shots/tour.jsonl
failures=0
line() { jq -c -R "fromjson? | select($1)" "$transcript" | head -n 1; }
origin() { jq -r --arg s "$1" 'select(.shot == $s) | .origin | "\(.[0]) \(.[1])"' "$shots/shots.jsonl"; }

# Measures the text inside RECT (screen coordinates, shrunk by INSET on every side) of shot
# SHOT and checks that there is text at all, that its strokes stand apart and that it is dark.
measure() {  # WHAT SHOT RECT-JSON INSET
  local what=$1 shot=$2 ox oy l t r b dark ink box solid
  read -r ox oy < <(origin "$shot")
  read -r l t r b < <(jq -r --argjson i "$4" '[.[0] + $i, .[1] + $i, .[2] - $i, .[3] - $i] | map(tostring) | join(" ")' <<<"$3")
  if [ -z "${ox:-}" ] || [ -z "${l:-}" ]; then
    echo "FAILED: $what: no screenshot $shot or no rectangle" >&2
    failures=$((failures + 1))
    return
  fi
  read -r dark ink box solid < <(bash "$here/darkness.sh" "$shots/$shot.png" $((l - ox)) $((t - oy)) $((r - ox)) $((b - oy)))
  echo "$what: darkest tenth up to ${dark:-?} of 255, ${solid:-?}% solid ($ink pixels of text in $box of $shot)"
  if [ "${ink:-0}" -lt 15 ]; then
    echo "FAILED: $what shows no text" >&2
    failures=$((failures + 1))
  fi
  if ! awk -v s="${solid:-100}" 'BEGIN { exit !(s <= 10) }'; then
    echo "FAILED: $what has strokes run together (${solid:-?}% of its pixels solid, 10% at most)" >&2
    failures=$((failures + 1))
  fi
  if [ "${dark:-255}" -ge 64 ]; then
    echo "FAILED: $what is not drawn solid black" >&2
    failures=$((failures + 1))
  fi
}

ready=$(line '.window == "ready"')
[ -n "$ready" ] || { echo "FAILED: no window in $transcript" >&2; exit 1; }
# The caption inside its title bar's edges, the heading whole.
measure "the window's caption" 01-opened "$(jq -c .caption <<<"$ready")" 2
measure "the page's heading" 01-opened "$(jq -c .heading <<<"$ready")" 0
while read -r id rect; do
  measure "panel button $id's caption" 01-opened "$rect" 5
done < <(jq -r '.panel.buttons[] | "\(.id) \(.rect | tojson)"' <<<"$ready")

# A field whose value holds Chinese characters, photographed before the tour types anything.
field=$(jq -c --slurpfile page "$page" '
  [.inputs[] | select(.visible and .control == "edit")
   | select(($page[0].elements[.ordinal].value // "") | test("\\p{Han}"))][0] // empty' <<<"$ready")
if [ -n "$field" ]; then
  measure "the Chinese value of input $(jq .ordinal <<<"$field")" 01-opened "$(jq -c .rect <<<"$field")" 3
else
  echo "FAILED: the page shows no field with a Chinese value" >&2
  failures=$((failures + 1))
fi

# The inline frame's box: its caption, and the value of its text field as the page has it.
frame_box=$(jq -c '.frames[0] // empty' <<<"$ready")
frame_field=$(jq -c '[.inputs[] | select(.visible and .frame != null and .control == "edit")][0] // empty' <<<"$ready")
if [ -n "$frame_box" ] && [ -n "$frame_field" ]; then
  measure "the caption of frame $(jq -r .frame <<<"$frame_box")" 01-opened \
    "$(jq -c '.rect | [.[0] + 8, .[1], .[2] - 8, .[1] + 18]' <<<"$frame_box")" 0
  measure "the value of input $(jq .ordinal <<<"$frame_field") of frame $(jq -r .frame <<<"$frame_field")" \
    01-opened "$(jq -c .rect <<<"$frame_field")" 3
else
  echo "FAILED: the page shows no frame with a text field" >&2
  failures=$((failures + 1))
fi

menu=$(line '.window == "menu"')
while read -r id rect; do
  measure "menu entry $id" 07-menu "$rect" 2
done < <(jq -r '.items[] | select(.separator | not) | "\(.id) \(.rect | tojson)"' <<<"${menu:-{\}}")
[ -n "$menu" ] || { echo "FAILED: no menu in $transcript" >&2; failures=$((failures + 1)); }

# The About box's text: right of its icon, below its title bar, above its button.
about=$(line '.window == "message-box" and (.text | startswith("Entrywarden Plugin"))')
if [ -n "$about" ]; then
  measure "the About box's text" 08-about \
    "$(jq -c '(.buttons | map(.rect[1]) | min) as $top | .rect | [.[0] + 50, .[1] + 22, .[2] - 4, $top - 2]' <<<"$about")" 0
else
  echo "FAILED: no About box in $transcript" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "legibility-test: passed"
