#!/usr/bin/env bash
# fresh-prefix-test.sh ROOT BIN: a first run as a new user makes it, with no display: scripts/wine
# creates and boots a new Wine prefix, then runs spxhost.exe on its private Xvfb. The host's own
# window and the plugin's panel in it must be real windows: a boot whose Wine server outlives it
# hands the program a server without a display, where every window fails.
set -uo pipefail
root=$1 bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

out=$(env -u DISPLAY WINEPREFIX="$tmp/prefix" WINEDEBUG=-all \
  "$root/scripts/wine" "$bin/spxhost.exe" init create-panel </dev/null 2>"$tmp/stderr")
status=$?
printf '%s\n' "$out"
cat "$tmp/stderr" >&2
[ "$status" -eq 0 ] || { echo "FAILED: spxhost ended with status $status" >&2; exit 1; }
panel=$(jq -R -r 'fromjson? | select(.step == "create-panel") | .result' <<<"$out")
[ -n "$panel" ] && [ "$panel" != 0 ] ||
  { echo "FAILED: create-panel gave no window (result '${panel}')" >&2; exit 1; }
echo "fresh-prefix-test: passed (panel $panel)"
