# shellcheck shell=bash
# Driving the host as a user would: clicks on the panel's buttons and on a control, keys into
# it, a right click for the plugin's menu and a click on its entry, a click on a message box's
# button; each waits until the host's transcript shows that it was done. Sourced by
# scripts/demo-tour.

click_rect() {  # RECT-JSON [BUTTON]
  local x y
  read -r x y < <(jq -r '"\(((.[0] + .[2]) / 2) | floor) \(((.[1] + .[3]) / 2) | floor)"' <<<"$1")
  [ -n "$x" ] && [ -n "$y" ] || fail "nothing to click at '$1'"
  xdotool mousemove --sync "$x" "$y" click "${2:-1}"
}

# Clicks the panel's button ID (1 restore, 2 capture).
panel_button() {  # ID
  click_rect "$(jq -c --argjson id "$1" '.panel.buttons[] | select(.id == $id) | .rect' <<<"$ready")"
}

# Opens the plugin's menu with a right click in the strip just below the panel, photographs it
# as NAME and clicks entry ID.
menu_entry() {  # ID NAME
  local from line rect
  from=$(mark)
  rect=$(jq -c '.strip as $s | .panel.rect as $p | [$s[0], $p[3] + 20, $s[2], $p[3] + 40]' \
    <<<"$ready")
  click_rect "$rect" 3
  wait_for "$from" "the plugin's menu" '.window == "menu"'
  line=$found
  showing=$(jq -c .rect <<<"$line")
  shot "$2" "$showing"
  rect=$(jq -c --argjson id "$1" '.items[] | select(.id == $id and (.separator | not)) | .rect' \
    <<<"$line")
  [ -n "$rect" ] || fail "the menu has no entry $1: $line"
  click_rect "$rect"
  showing=
}

# Clears the control of input ORDINAL (of the frame at FRAME, "0/2", or of the top document) at
# RECT and types TEXT into it, then waits until the host's transcript shows the control holding
# TEXT.
type_into() {  # ORDINAL RECT TEXT [FRAME]
  local from where=
  [ -n "${4:-}" ] && where=" of frame $4"
  from=$(mark)
  click_rect "$2"
  # Everything it holds, also every line of a text area, then the new text.
  xdotool key --clearmodifiers ctrl+End ctrl+shift+Home BackSpace
  xdotool type --clearmodifiers --delay 15 "$3"
  wait_for "$from" "input $1$where holding \"$(brief "$3")\"" \
    '.input == "edit" and .ordinal == $n and (.frame // "") == $f and .text == $t' \
    --argjson n "$1" --arg t "$3" --arg f "${4:-}"
}

# Types each frame input's TEXT-KEY ("text" or "changed") into it (the inputs of $framed).
type_framed() {  # TEXT-KEY
  local e
  for e in "${framed[@]}"; do
    type_into "$(jq .ordinal <<<"$e")" "$(jq -c .rect <<<"$e")" "$(jq -r ".$1" <<<"$e")" \
      "$(jq -r .frame <<<"$e")"
  done
}

# Waits for the first message box after line FROM, which must have FLAGS and a text that
# starts with PREFIX, photographs it as NAME, then clicks its button BUTTON-ID and waits until
# the host has its answer. Any other message box ends the tour with its text. Leaves in
# $after_box the line from which a message that follows this one is to be looked for.
after_box=0
box() {  # FROM FLAGS PREFIX NAME BUTTON-ID
  local line rect answered
  wait_for "$1" "message box from the plugin" '.window == "message-box"'
  line=$found
  showing=$(jq -c .rect <<<"$line")
  jq -e --argjson f "$2" --arg p "$3" '.flags == $f and (.text | startswith($p))' \
    <<<"$line" >/dev/null ||
    fail "the plugin showed \"$(brief "$(jq -r .text <<<"$line")")\" (flags $(jq .flags <<<"$line")) instead of \"$3\""
  shot "$4" "$(jq -c .rect <<<"$line")"
  rect=$(jq -c --argjson id "$5" '.buttons[] | select(.id == $id) | .rect' <<<"$line")
  [ -n "$rect" ] || fail "the message box \"$3\" has no button $5: $line"
  answered=$(mark)
  click_rect "$rect"
  wait_for "$answered" "the answer to \"$3\"" '.call == "ShowMessage" and .answer == $id' \
    --argjson id "$5"
  showing=
  after_box=$answered
}

# The message of a load that found the data file damaged, which the first command after it
# shows before anything else (MB_ICONEXCLAMATION): it names the backup made, or says that none
# could be made.
damage_flags=48
damage_text='^手勢資料檔案已損壞，(已保存為 Entrywarden\.dat\.bak(\.1)?|無法保存備份)。 *$'
is_damage() { jq -e --arg re "$damage_text" '.text | test($re)' <<<"$1" >/dev/null; }

# When the first message box after line FROM is the damage message, shows it as a stage of its
# own, photographed as NN-damaged (NN that of the stage it comes before), answered OK, and
# leaves in $after_box the line after which the command's own messages come; otherwise leaves
# FROM there.
damaged() {  # FROM NN
  local was=$stage text
  after_box=$1
  wait_for "$1" "message box from the plugin" '.window == "message-box"'
  is_damage "$found" || return 0
  text=$(jq -r .text <<<"$found" | sed 's/ *$//')
  begin damaged "the data file was damaged when the host read it: the plugin says so, once, before the $was stage's own message"
  box "$1" "$damage_flags" "手勢資料檔案已損壞" "$2-damaged" 1
  say "damaged: the plugin said \"$text\"; the $was stage goes on"
  stage=$was
}
