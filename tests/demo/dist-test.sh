#!/usr/bin/env bash
# dist-test.sh ROOT BIN OUT: the release zip (scripts/dist) from the Windows build in BIN. Two
# runs, the second later, in another time zone, with another umask and from a copy of the build
# with newer file times, give the same bytes; the packed Entrywarden.spx and ewdat.exe are byte
# for byte the build's own; and both have neither debug sections nor symbols.
set -uo pipefail
root=$1 bin=$2 out=$3
# shellcheck source=tests/demo/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"
rm -rf "$out"
mkdir -p "$out/copy"

"$root/scripts/dist" --from "$bin" --out "$out/first" || { echo "FAILED: scripts/dist" >&2; exit 1; }
cp "$bin/Entrywarden.spx" "$bin/ewdat.exe" "$out/copy/"
sleep 2  # the zip's times have a resolution of two seconds: the clock must have moved on
(umask 077 && TZ=Asia/Taipei "$root/scripts/dist" --from "$out/copy" --out "$out/second") ||
  { echo "FAILED: scripts/dist, second run" >&2; exit 1; }

mapfile -t zips < <(ls "$out"/first/*.zip "$out"/second/*.zip)
check "one zip from each run (${zips[*]})" [ "${#zips[@]}" -eq 2 ]
check "the two runs give the same bytes" cmp "${zips[0]}" "${zips[1]}"

name=$(basename "${zips[0]}" .zip)
for f in Entrywarden.spx ewdat.exe; do
  unzip -p "${zips[0]}" "$name/$f" >"$out/$f"
  check "the packed $f is the build's own" cmp "$out/$f" "$bin/$f"
  sections=$(i686-w64-mingw32-objdump -h "$out/$f" | awk '$2 ~ /^\.debug/ { print $2 }' | paste -sd ' ')
  check "$f has no debug sections ($sections)" [ -z "$sections" ]
  check "$f has no symbols" grep -q '^no symbols$' <(i686-w64-mingw32-objdump -t "$out/$f")
done

passed "dist-test ($(sha256sum "${zips[0]}" | cut -c1-16))"
