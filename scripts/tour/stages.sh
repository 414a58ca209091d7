# shellcheck shell=bash
# The tour's stages, one function each, in the order scripts/demo-tour runs them: each does what
# a user would and checks what the host, the plugin and the data file show of it. Sourced by
# scripts/demo-tour.

stage_start() {
  begin start "the host on a private display with $page (the pictures and the transcript in $out)"
  start_host
  jq -e '.panel.buttons | map(.id) | index(1) and index(2)' <<<"$ready" >/dev/null ||
    fail "the panel has not both its buttons: $(jq -c .panel <<<"$ready")"
  shot 01-opened
}

# Type: what choose_inputs chose, as a user fills a form; a page with nothing to type into gets
# one line that says so.
stage_type() {
  local doing= i e ordinal text from
  if [ ${#edits[@]} -gt 0 ] || [ -n "$password" ]; then
    doing="keys into the page's text inputs"
    [ ${#framed[@]} -gt 0 ] && doing+=" and its frames' text field and password"
    [ -n "$checkbox" ] && doing+=", a click on a check box"
  elif [ ${#framed[@]} -gt 0 ]; then
    doing="keys into the text fields and passwords of the page's frames"
  elif [ -n "$checkbox" ]; then
    doing="the page has no text input to type into: only a click on a check box"
  else
    say "type: the page has no text input to type into; the tour goes on without typing"
    return 0
  fi
  begin type "$doing"
  for i in "${!edits[@]}"; do
    e=${edits[$i]}
    ordinal=$(jq .ordinal <<<"$e")
    text=$(sample_value "$(jq -r .type <<<"$e")" "$i")
    type_into "$ordinal" "$(jq -c .rect <<<"$e")" "$text"
    typed+=("$ordinal	$text")
  done
  if [ -n "$password" ]; then
    type_into "$(jq .ordinal <<<"$password")" "$(jq -c .rect <<<"$password")" "$secret"
  fi
  type_framed text
  if [ -n "$checkbox" ]; then
    from=$(mark)
    click_rect "$(jq -c .rect <<<"$checkbox")"
    wait_for "$from" "the check box's click" '.input == "check" and .ordinal == $n' \
      --argjson n "$(jq .ordinal <<<"$checkbox")"
  fi
  shot 02-typed
}

# Capture: the panel's capture button, its message (after the question that a record from an
# earlier run brings), and the record in the data file, dumped into DUMP; leaves it in $record.
capture() {  # NAME DUMP
  local from
  from=$(mark)
  panel_button 2
  damaged "$from" "${1%%-*}"
  from=$after_box
  wait_for "$from" "capture's message" '.window == "message-box"'
  if jq -e '.flags == 52' <<<"$found" >/dev/null; then
    box "$from" 52 "[" "${1%%-*}-capture-question" 6
    from=$after_box
  fi
  box "$from" 64 "記錄過手勢資料" "$1" 1
  dump_store "$2"
  record=$(page_record "$2")
  [ -n "$record" ] || fail "the data file holds no record for $url after capture"
  check_record
  say "captured: $(record_fields)"
}

stage_capture() {
  begin capture "the capture button, and the record in the data file"
  capture 03-captured "$out/captured.json"
}

# A page without input fields has nothing to capture: the plugin looks the page up, then stores
# nothing and shows nothing; so there is nothing to change or restore either.
stage_capture_nothing() {
  local from
  begin capture "the capture button on a page without input fields"
  from=$(mark)
  panel_button 2
  wait_for "$from" "the plugin's look at the page" '.call == "Query"'
  sleep 1
  if [ -n "$(matching "$from" '.window == "message-box"')" ]; then
    damaged "$from" 03
    from=$after_box
    sleep 1
  fi
  [ -z "$(matching "$from" '.window == "message-box"')" ] ||
    fail "capture showed a message on a page without input fields"
  if [ -e "$data/Entrywarden.dat" ]; then
    dump_store "$out/captured.json"
    [ -z "$(page_record "$out/captured.json")" ] ||
      fail "the data file holds a record for $url, a page without input fields"
  fi
  say "capture: the page has no input fields, so nothing is stored and there is nothing to restore"
}

# Change: other keys into every input typed into, and into the texts that code page 950 lacks.
stage_change() {
  local i e
  [ ${#edits[@]} -gt 0 ] || [ -n "$password" ] || [ ${#exacts[@]} -gt 0 ] || [ ${#framed[@]} -gt 0 ] ||
    return 0
  if [ ${#exacts[@]} -gt 0 ]; then
    begin change "other keys into the same inputs, and into the fields whose texts code page 950 lacks"
  else
    begin change "other keys into the same inputs"
  fi
  for i in "${!edits[@]}"; do
    e=${edits[$i]}
    type_into "$(jq .ordinal <<<"$e")" "$(jq -c .rect <<<"$e")" "changed $((i + 1))"
  done
  [ -n "$password" ] && type_into "$(jq .ordinal <<<"$password")" "$(jq -c .rect <<<"$password")" "wrong"
  type_framed changed
  for i in "${!exacts[@]}"; do
    e=${exacts[$i]}
    type_into "$(jq .ordinal <<<"$e")" "$(jq -c .rect <<<"$e")" "changed $((${#edits[@]} + i + 1))"
  done
  shot 04-changed
}

# Restore: the panel's restore button writes the captured values back, silently: one write
# for each field of the record that restore writes, the page's own and its frames'. The page
# read back after the window closed is compared whole (check_page_after).
stage_restore() {
  local own framed_writes writes from t ordinal text e i
  read -r own framed_writes < <(restore_writes)
  writes=$((own + framed_writes))
  if [ "$writes" -eq 0 ]; then
    begin restore "the restore button, which leaves check boxes, radio buttons and lists of several choices as they are: nothing to write back here"
  elif [ "$own" -eq 0 ]; then
    begin restore "the restore button writes the captured values back into the page's frames"
  else
    begin restore "the restore button writes the captured values back"
  fi
  from=$(mark)
  panel_button 1
  for t in "${typed[@]}"; do
    ordinal=${t%%	*} text=${t#*	}
    wait_for "$from" "input $ordinal restored to \"$text\"" \
      '.input == "edit" and .ordinal == $n and .frame == null and .text == $t' \
      --argjson n "$ordinal" --arg t "$text"
  done
  if [ -n "$password" ]; then
    wait_for "$from" "the password restored" \
      '.input == "edit" and .ordinal == $n and .frame == null and .text == $t' \
      --argjson n "$(jq .ordinal <<<"$password")" --arg t "$secret"
  fi
  for e in "${framed[@]}"; do
    wait_for "$from" "input $(jq .ordinal <<<"$e") of frame $(jq -r .frame <<<"$e") restored" \
      '.input == "edit" and .frame == $e.frame and .ordinal == $e.ordinal and .text == $e.text' \
      --argjson e "$e"
  done
  # The texts that code page 950 lacks come back as the page had them, not as their ANSI forms
  # (a text area tells no change of its own when it is set). The transcript shows a long text's
  # start and its length; the page read back after the tour holds it whole, and is compared then.
  for e in "${exacts[@]}"; do
    wait_for "$from" "a write into input $(jq .ordinal <<<"$e")" \
      '.call == "put_value" and .ordinal == $n and .frame == null' \
      --argjson n "$(jq .ordinal <<<"$e")"
    jq -e --argjson e "$e" "$units_def"'
      ($e.value) as $want | .text as $shown
      | if has("length") then ($want | startswith($shown)) and .length == ($want | units)
        else .text == $want end' <<<"$found" >/dev/null ||
      fail "input $(jq .ordinal <<<"$e") ($(jq -r .name <<<"$e")): $(jq -r --argjson e "$e" "$units_def$differ_def"'
        differ($e.value; .text + (if has("length") then "…" else "" end))' <<<"$found")"
  done
  if [ "$writes" -gt 0 ]; then
    for ((i = 0; i < 300; i++)); do
      [ "$(matching "$from" '.call == "put_value"' | wc -l)" -ge "$writes" ] && break
      sleep 0.1
    done
    [ "$i" -lt 300 ] || fail "restore wrote fewer than the $writes values of the record"
  fi
  shot 05-restored
  [ -z "$(matching "$from" '.window == "message-box"')" ] || fail "restore showed a message"
}

# Replace: capture again, and the question whether to replace the snapshot answered No: the
# plugin says nothing more, and the data file keeps the snapshot as it was.
stage_replace() {
  local from
  begin replace "the capture button again, and No to replacing the snapshot"
  from=$(mark)
  panel_button 2
  box "$from" 52 "[" 06-replace-question 7
  sleep 1
  [ -z "$(matching "$after_box" '.window == "message-box"')" ] ||
    fail "capture showed a message after No"
  dump_store "$out/declined.json"
  [ "$(page_record "$out/declined.json")" = "$record" ] ||
    fail "the snapshot in the data file changed although replacing it was answered No"
  say "replace: answered No, the snapshot stays as captured"
}

stage_about() {
  local from
  begin about "the menu's About entry"
  from=$(mark)
  menu_entry 1 07-menu
  box "$from" 64 "Entrywarden Plugin Version 1.00" 08-about 1
}

# Clear, from the menu: the question, Yes, and the done message; the data file is then empty.
stage_clear() {
  local from
  begin clear "the menu's clear entry, answered Yes"
  from=$(mark)
  menu_entry 4 09-menu-clear
  box "$from" 52 "你要通過全部的手勢資料嗎" 10-clear-question 6
  box "$after_box" 64 "已通過" 11-cleared 1
  dump_store "$out/cleared.json"
  jq -e '.pages == []' "$out/cleared.json" >/dev/null || fail "the data file still holds pages after clear"
}

# No snapshot: restore on the page, whose snapshot clear has just removed, says so.
stage_no_snapshot() {
  local from
  begin no-snapshot "the restore button on a page that has no snapshot"
  from=$(mark)
  panel_button 1
  box "$from" 16 "被登記內部 Web 網頁" 12-no-snapshot 1
}

# Keep: a last capture, so that the data file holds the page's snapshot after the tour.
stage_keep() {
  begin keep "a last capture, kept in the data file"
  capture 13-kept "$out/kept.json"
}

# Close the window as a user does: a click on the page's heading to make sure the window has
# the keyboard, then Alt+F4. The host writes the page and its end line.
stage_close() {
  begin close "Alt+F4 on the window; the host ends"
  click_rect "$(jq -c '.rect | [.[0] + 10, .[1] + 30, .[0] + 30, .[1] + 50]' <<<"$ready")"
  xdotool key --clearmodifiers alt+F4
  host_ended
}
