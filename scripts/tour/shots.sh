# shellcheck shell=bash
# The tour's pictures: a screenshot of the host's window for every stage, with the message box
# or menu that is up, and the picture of a stage that failed. Sourced by scripts/demo-tour.

shots=()
last_shot=0  # the number of the last screenshot
showing=     # the rectangle of the message box or menu that is up, while one is
# The last picture of each stage, by its name.
declare -A stage_shot=()

# A screenshot of the host's window as the screen shows it, with the message box or menu at
# RECT when one is up, which must show more than one colour. shots.jsonl notes where on the
# screen it was taken.
shot() {  # NAME [RECT]
  local file=$out/$1.png area spread
  area=$(jq -c --argjson extra "${2:-null}" '
    [.rect, ($extra // .rect)] as [$a, $b]
    | [([$a[0], $b[0]] | min), ([$a[1], $b[1]] | min), ([$a[2], $b[2]] | max),
       ([$a[3], $b[3]] | max)]' <<<"$ready")
  sleep 0.4  # lets the X server finish drawing what the host has painted
  import -window root -crop "$(jq -r '"\(.[2] - .[0])x\(.[3] - .[1])+\(.[0])+\(.[1])"' <<<"$area")" \
    +repage "$file" || fail "could not take the screenshot $file"
  spread=$(identify -format '%[fx:standard_deviation]' "$file") || fail "cannot read $file"
  awk -v s="$spread" 'BEGIN { exit !(s > 0) }' || fail "the screenshot $file is blank"
  jq -n -c --arg shot "$1" --argjson area "$area" '{shot: $shot, origin: $area[:2]}' \
    >>"$out/shots.jsonl"
  shots+=("$file")
  stage_shot[$stage]=$file
  last_shot=$((10#${1%%-*}))
  say "screenshot $file"
}

# The stage that failed as the screen shows it, with the message box or menu that is up, as
# NN-STAGE-failed, numbered after the last screenshot. A stage found failed after the window
# has closed (what restore left, as the page read back shows it) gets the picture taken when it
# ended (stage_shot); nothing when it has none.
failure_shot() {
  [ "$failing" -eq 0 ] || return 0
  failing=1
  local name
  name=$(printf '%02d' $((last_shot + 1)))-$stage-failed
  if [ -n "$ready" ] && [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    shot "$name" "${showing:-}"
  elif [ -n "${stage_shot[$stage]:-}" ]; then
    cp "${stage_shot[$stage]}" "$out/$name.png" && say "screenshot $out/$name.png"
  fi
}
