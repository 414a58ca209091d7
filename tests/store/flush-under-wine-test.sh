#!/usr/bin/env bash
# flush-under-wine-test.sh EWDAT_EXE: what the Windows build's save asks of the disk under Wine,
# seen by strace: the new file flushed, then renamed over the old one, then the folder flushed, so
# that a power loss after the save cannot bring the old file back. ewdat.exe builds a data file,
# which it writes as the plugin's save does. The run has a Wine prefix of its own, so that the
# Wine server, which does the rename, runs under strace too.
set -uo pipefail
ewdat_exe=$1
export WINEDEBUG=-all
scratch=$(mktemp -d /tmp/ew-flush.XXXXXX)
export WINEPREFIX=$scratch/prefix
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data"
printf '{"version":100,"pages":[{"title":"T","url":"https://x.example/","fields":[]}]}' >"$scratch/in.json"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
strace -f -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$scratch/calls" \
  wine "$ewdat_exe" build "Z:${scratch//\//\\}\\in.json" "Z:${scratch//\//\\}\\data\\Entrywarden.dat" \
  </dev/null >/dev/null || { echo "FAILED: ewdat.exe build failed" >&2; exit 1; }
data=$scratch/data
# Each call on the data folder, as "fsync PATH" or "rename FROM TO" with the prefix's own way to
# the folder (its dosdevices link) taken off.
seen=$(grep -F "$data" "$scratch/calls" | sed -E \
  -e 's/^[0-9]+ +//' -e 's#[^"]*/dosdevices/z:##g' \
  -e 's/^(fsync|fdatasync)\([0-9]+<([^>]*)>\).*/\1 \2/' \
  -e 's/^rename\("([^"]*)", "([^"]*)"\).*/rename \1 \2/')
want="fsync $data/Entrywarden.dat.tmp
rename $data/Entrywarden.dat.tmp $data/Entrywarden.dat
fsync $data"
if [ "$seen" != "$want" ]; then
  printf 'FAILED: the save asked the disk for\n%s\nnot\n%s\n' "$seen" "$want" >&2
  exit 1
fi
echo ok
