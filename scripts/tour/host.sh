# shellcheck shell=bash
# The host under the tour: spxhost.exe --window on a private Xvfb, its transcript (one JSON line
# for every window it shows, every change of a control and every call of the plugin), and its
# end. Sourced by scripts/demo-tour, which sets bin, page, out, data and host_locale.

transcript=$out/tour.jsonl
host_pid=
ready=  # the host's "ready" line: where its window, panel, page and inputs are on the screen

# A Linux path as the Windows program sees it: Z: is the root.
windows_path() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# Ends the host, the prefix's Wine processes and the display, when the tour ends.
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null; fi
  LC_ALL=$host_locale wineserver -k 2>/dev/null
  ew_stop_xvfb
}

# The transcript's lines after line FROM that match the jq filter FILTER (with the jq
# arguments that follow), as compact JSON.
matching() {
  local from=$1 filter=$2
  shift 2
  tail -n +"$((from + 1))" "$transcript" | jq -c -R "$@" "fromjson? | select($filter)"
}

# Waits for the first line after FROM that matches and leaves it in $found. The host answers
# within moments; the limit is there only so that a hang ends the tour.
found=
wait_for() {  # FROM WHAT FILTER [JQ-ARGS...]
  local from=$1 what=$2 i
  shift 2
  for ((i = 0; i < 300; i++)); do
    found=$(matching "$from" "$@" | head -n 1)
    [ -n "$found" ] && return 0
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what within 30 s"
}

# The number of lines in the transcript so far: what a wait_for after it starts from.
mark() { wc -l <"$transcript"; }

# Starts the display, the prefix and the host with the page, and waits for its window; leaves
# its "ready" line in $ready.
start_host() {
  unset DISPLAY
  ew_start_xvfb || fail "Xvfb did not start"
  LC_ALL=$host_locale ew_boot_prefix || fail "the Wine prefix $WINEPREFIX could not be booted"
  LC_ALL=$host_locale wineboot </dev/null >/dev/null 2>&1
  LC_ALL=$host_locale wine "$bin/spxhost.exe" --window --page "$(windows_path "$page")" \
    --data-dir "$(windows_path "$data")\\" --page-out "$(windows_path "$out/page-after.json")" \
    </dev/null >"$transcript" 2>"$out/tour.stderr" &
  host_pid=$!
  wait_for 0 "the host's window" '.window == "ready"'
  ready=$found
}

# Waits until the host has ended, after its window was closed; it must end with status 0 and
# an end line that shows nothing of the plugin's still held.
host_ended() {
  local i status end
  for ((i = 0; i < 200; i++)); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$host_pid" 2>/dev/null && fail "the host did not end when its window was closed"
  wait "$host_pid"
  status=$?
  host_pid=
  [ "$status" -eq 0 ] || fail "the host ended with status $status"
  end=$(matching 0 '.end == true')
  jq -e '.strings_outstanding == 0 and .com_refs_outstanding == 0 and .bstrs_outstanding == 0' \
    <<<"$end" >/dev/null 2>&1 || fail "the host's end line shows something held: $end"
}
