#!/usr/bin/env bash
# tour-pages-test.sh ROOT BIN OUT: the tour, run as `make demo PAGE=...` runs it, on pages that
# try the host's page view: every input type of HTML5 with long names (more inputs than fit in
# two columns across the screen), a short Chinese login page, and a frameset, whose fields all
# lie in its frames. Every stage passes on each; no input's control is cut at the page's edge,
# on the short page the plugin's menu opens whole inside the window, and on the frameset the
# restore stage says that it writes into the frames, and writes each of their fields.
set -uo pipefail
root=$1 bin=$2 out=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
mkdir -p "$out"

# Runs the tour on PAGE (tests/demo/pages/NAME.json) into OUT/NAME with a fresh data folder;
# leaves its status in $status.
tour() {  # NAME
  rm -rf "${out:?}/$1" "$out/data-$1"
  env -u DISPLAY "$root/scripts/demo" --tour --bin "$bin" --out "$out" \
    --page "$here/pages/$1.json" --data-dir "$out/data-$1" >"$out/$1.out" 2>&1
  status=$?
  cat "$out/$1.out"
}
# The first line of page NAME's transcript that matches a jq filter.
line() { jq -c -R "fromjson? | select($2)" "$out/$1/tour.jsonl" | head -n 1; }

# Every input's control lies across the page's view, from its left edge to its right.
inside_page() {
  jq -e '.page as $p | .inputs | length > 0 and
         all(.[]; .rect[0] >= $p[0] and .rect[2] <= $p[2])' <<<"$(line "$1" '.window == "ready"')" >/dev/null
}

tour html5
check "the tour on the HTML5 page ends with status 0 ($status)" [ "$status" -eq 0 ]
check "no control of the HTML5 page is cut at the page's edge" inside_page html5
check "the HTML5 page is longer than its view (some inputs scrolled out of it)" \
  jq -e '[.inputs[] | select(.visible | not)] | length > 0' <<<"$(line html5 '.window == "ready"')"

tour zh-login
check "the tour on the login page ends with status 0 ($status)" [ "$status" -eq 0 ]
check "no control of the login page is cut at the page's edge" inside_page zh-login
menu_inside() {
  local window menu
  window=$(line zh-login '.window == "ready"' | jq -c .rect)
  menu=$(line zh-login '.window == "menu"' | jq -c .rect)
  [ -n "$window" ] && [ -n "$menu" ] && jq -e -n --argjson w "$window" --argjson m "$menu" \
    '$m[0] >= $w[0] and $m[1] >= $w[1] and $m[2] <= $w[2] and $m[3] <= $w[3]' >/dev/null
}
check "the menu opens inside the window" menu_inside

tour frameset
check "the tour on the frameset ends with status 0 ($status)" [ "$status" -eq 0 ]
check "its restore stage says that it writes the frames' fields back" \
  grep -qx "tour: restore: the restore button writes the captured values back into the page's frames" \
  "$out/frameset.out"
# Restore's writes into the frame of the form, as the host's transcript shows them: every field
# that the snapshot holds of it (the text field, the password and the submit button's value).
frame_writes() {
  jq -r -R 'fromjson? | select(.call == "put_value" and .frame == "1") | .ordinal' \
    "$out/frameset/tour.jsonl" | sort -n | paste -sd ' '
}
check "restore wrote the frame's three fields ($(frame_writes))" test "$(frame_writes)" = "6 8 9"

passed tour-pages-test
