#!/usr/bin/env bash
# readme-ewdat-test.sh ROOT DATAFILE EWDAT BIN: the README's ewdat examples, as the README has
# them, run on the data file that the tour leaves (DATAFILE, build/demo/data/Entrywarden.dat
# after `make demo`) with the native ewdat (EWDAT) or the Windows one in BIN: every command in
# the fenced blocks of the README's section whose heading starts with "ewdat" that calls ewdat
# (`ewdat`, `build/native-release/ewdat`, `scripts/wine build/win32/ewdat.exe`) exits 0. The
# examples run in a scratch folder that holds a copy of the file both as Entrywarden.dat and as
# build/demo/data/Entrywarden.dat, with `ewdat` on the PATH, so the tour's own file is never
# changed. A comment after a command that gives what it prints ("# ok: ...", "# recovered ...")
# must be how its output starts (up to the comment's "..."). Then `ewdat dump --codepage 950` of
# the file must list the tour's page.
set -uo pipefail
root=$1 datafile=$2 ewdat=$3 bin=$4
page=$root/demo/pages/sample.json
[ -x "$ewdat" ] || { echo "FAILED: no $ewdat; build the native-release preset's ewdat" >&2; exit 1; }
[ -f "$datafile" ] || { echo "FAILED: no $datafile; the tour leaves it" >&2; exit 1; }
failures=0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/build/demo/data" "$scratch/build/native-release"
cp "$datafile" "$scratch/Entrywarden.dat"
cp "$datafile" "$scratch/build/demo/data/Entrywarden.dat"
ln -s "$(realpath "$ewdat")" "$scratch/bin/ewdat"
ln -s "$(realpath "$ewdat")" "$scratch/build/native-release/ewdat"
ln -s "$(realpath "$bin")" "$scratch/build/win32"
ln -s "$root/scripts" "$scratch/scripts"

# The commands: lines of the section's fenced blocks that call ewdat (a "$ " prompt taken off,
# lines ending in a backslash joined to the next).
mapfile -t commands < <(awk '
  /^## / { in_section = ($0 ~ /^## +`?ewdat/) ; next }
  in_section && /^```/ { fenced = !fenced; next }
  in_section && fenced {
    line = $0
    sub(/^\$ +/, "", line)
    if (pending != "") { line = pending " " line; pending = "" }
    if (line ~ /\\$/) { sub(/\\$/, "", line); pending = line; next }
    if (line ~ /^((build\/native-release\/)?ewdat|scripts\/wine build\/win32\/ewdat\.exe) /) print line
  }' "$root/README.md")
if [ ${#commands[@]} -eq 0 ]; then
  echo "FAILED: no ewdat example in README.md's ewdat section" >&2
  exit 1
fi

for command in "${commands[@]}"; do
  (cd "$scratch" && PATH=$scratch/bin:$PATH bash -c "$command") >"$scratch/out" 2>&1
  status=$?
  echo "\$ $command"
  head -c 2000 "$scratch/out"
  echo "(exit $status)"
  if [ "$status" -ne 0 ]; then
    echo "FAILED: the README's example exits $status: $command" >&2
    failures=$((failures + 1))
  fi
  if [[ $command == *" # "* ]]; then
    shown=${command##*# }
    shown=${shown%...}
    shown=${shown% }
    if [[ $shown == "ok: "* || $shown == "recovered "* ]] &&
       [[ $(head -n 1 "$scratch/out") != "$shown"* ]]; then
      echo "FAILED: the README says '$shown', the example prints '$(head -n 1 "$scratch/out")': $command" >&2
      failures=$((failures + 1))
    fi
  fi
done

# The tour's page, as the README promises: its address and title, in UTF-8.
if ! "$ewdat" dump --codepage 950 "$datafile" >"$scratch/dump.json" 2>"$scratch/dump.err"; then
  echo "FAILED: ewdat dump --codepage 950 $datafile: $(cat "$scratch/dump.err")" >&2
  failures=$((failures + 1))
elif ! jq -e --slurpfile page "$page" \
    'any(.pages[]; .url == $page[0].url and .title == $page[0].title and (.fields | length) > 0)' \
    "$scratch/dump.json" >/dev/null; then
  echo "FAILED: ewdat dump --codepage 950 does not list the tour's page" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "readme-ewdat-test: passed (${#commands[@]} examples)"
