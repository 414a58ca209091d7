#!/usr/bin/env bash
# textarea-redraw-test.sh ROOT BIN PREFIX OUT: the demo host's text area draws cleanly when a line
# of Chinese is deleted from it. Its CJK face's glyphs reach below the line height that an edit
# of several lines erases, so a deleted line once left its lowest pixels on the screen. In the
# demo's Wine prefix PREFIX (its fonts set up by the tour) on a private Xvfb: the host shows a
# text area of three lines, the last is deleted by keys as a user deletes it, and the text area
# must then look as it does in a host that showed the first two lines from the start, with the
# caret at the same place (compared left of the caret, which blinks).
set -uo pipefail
root=$1 bin=$2 prefix=$3 out=$4
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
mkdir -p "$out"
export LC_ALL=C.UTF-8 WINEPREFIX=$prefix FONTCONFIG_FILE=$root/demo/fontconfig.conf
# shellcheck source=scripts/wine-env
. "$root/scripts/wine-env"
unset DISPLAY
ew_start_xvfb || { echo "FAILED: Xvfb did not start" >&2; exit 1; }
host=
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null
  LC_ALL=zh_TW.UTF-8 wineserver -k 2>/dev/null
  ew_stop_xvfb
}
trap cleanup EXIT

first="第一行：請於週五前回覆。"
second="第二行：鬱鬱蔥蔥龜鑿驫麤"
third="第三行：刪除這一行鬱龘"
page() {  # FILE TEXT
  jq -n --arg t "$2" '{url: "https://redraw.example.test/", title: "text area",
    elements: [{tag: "TEXTAREA", name: "message", value: $t}]}' >"$1"
}
page "$out/three.json" "$first"$'\n'"$second"$'\n'"$third"
page "$out/two.json" "$first"$'\n'"$second"

# Opens the host on PAGE, clicks into the text area, puts the caret at its end, runs the keys
# KEYS and photographs the text area's inside, left of its middle, as NAME.png.
show() {  # NAME PAGE [KEYS...]
  local name=$1 page=$2 ready rect i
  shift 2
  LC_ALL=zh_TW.UTF-8 wine "$bin/spxhost.exe" --window --page "Z:${page//\//\\}" \
    </dev/null >"$out/$name.jsonl" 2>"$out/$name.stderr" &
  host=$!
  for ((i = 0; i < 300; i++)); do
    ready=$(jq -c -R 'fromjson? | select(.window == "ready")' "$out/$name.jsonl" | head -n 1)
    [ -n "$ready" ] && break
    sleep 0.1
  done
  rect=$(jq -c '.inputs[0].rect' <<<"$ready")
  [ -n "$ready" ] && [ "$rect" != null ] || { echo "FAILED: no window for $name" >&2; return 1; }
  xdotool mousemove --sync "$(jq '(.[0] + .[2]) / 2 | floor' <<<"$rect")" \
    "$(jq '(.[1] + .[3]) / 2 | floor' <<<"$rect")" click 1
  xdotool key --clearmodifiers ctrl+End "$@"
  sleep 1
  import -window root -crop "$(jq -r '"\((.[2] - .[0]) / 2 | floor)x\(.[3] - .[1] - 6)+\(.[0] + 3)+\(.[1] + 3)"' <<<"$rect")" \
    +repage "$out/$name.png"
  kill "$host" 2>/dev/null
  wait "$host" 2>/dev/null
  host=
  LC_ALL=zh_TW.UTF-8 wineserver -w
}

show deleted "$out/three.json" shift+Home BackSpace BackSpace
show fresh "$out/two.json"
check "the last line was deleted" \
  test -n "$(jq -c -R --arg t "$first"$'\n'"$second" 'fromjson? | select(.input == "edit" and .text == $t)' "$out/deleted.jsonl")"
differ=$(compare -metric AE "$out/deleted.png" "$out/fresh.png" "$out/difference.png" 2>&1)
check "the text area after the deletion looks as one that never had the line ($differ pixels differ; $out/difference.png)" \
  [ "${differ%% *}" = 0 ]
passed textarea-redraw-test
