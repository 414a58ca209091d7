#!/usr/bin/env bash
# shared-folder-test.sh WINE SPXHOST EWDAT_EXE HOLD_FILE NATIVE_EWDAT: the plugin under Wine, the
# Windows ewdat and the native ewdat on one data folder, with real Unix links made at the
# plugin's own names. Checks that
#  - a link at .tmp, .lock, .bak or .bak.1 to a file or a folder outside the data folder leaves
#    that file's bytes and that folder's contents as they were, and the capture is stored;
#  - a lock held under Wine makes the native ewdat wait, and a lock held natively (a POSIX record
#    lock, as the native ewdat takes) makes ewdat.exe wait;
#  - a program that holds the data file open for 0.5 s, sharing reading and deleting it, during a
#    save does not fail that save;
#  - a save in a folder where no file can be made fails at once, told as failed;
#  - host A capturing 50 pages while other hosts load the file in a loop, both ewdat builds dump
#    it in a loop and the native ewdat removes seeded snapshots: no save fails, every snapshot A
#    was told is stored is in the file, and no snapshot whose removal was confirmed comes back.
set -uo pipefail
wine=$1 spxhost=$2 ewdat_exe=$3 hold=$4 ewdat=$5
[ -x "$ewdat" ] || { echo "FAILED: no $ewdat; build the native-release preset's ewdat" >&2; exit 1; }
export WINEDEBUG=-all
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
scratch=$(mktemp -d /tmp/ew-shared-folder.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }  # the Windows name of a Unix path
stored='"flags":64,"text":"記錄過手勢資料。'
failed='無法寫入手勢資料檔案。'

page() {  # page FILE URL USER
  printf '{"url":"%s","title":"Page","elements":[{"tag":"INPUT","name":"user","type":"text","value":"%s"}]}\n' \
    "$2" "$3" >"$1"
}
# capture DIR PAGE...: one host capturing each page in turn; its transcript on stdout.
capture() {
  local dir=$1 first=$2 steps=() p
  shift
  for p in "$@"; do steps+=(page "$(win "$p")" click 2); done
  "$wine" "$spxhost" --data-dir "$(win "$dir")\\" --page "$(win "$first")" init create-panel \
    "${steps[@]}" destroy-panel
}
urls() { "$ewdat" dump "$1" 2>/dev/null | grep -o '"url": *"[^"]*"' | sed 's/.*"\([^"]*\)"$/\1/' | sort; }

page "$scratch/p0.json" https://zero.example/ zero
page "$scratch/p1.json" https://one.example/ one
page "$scratch/p2.json" https://two.example/ two

# Links at the plugin's own names.
for name in tmp lock bak bak.1; do
  for kind in file folder; do
    case=$name-$kind dir=$scratch/$name-$kind/data out=$scratch/$name-$kind/outside
    mkdir -p "$dir" "$out/folder"
    printf 'outside bytes\n' >"$out/file"
    printf 'inside\n' >"$out/folder/inside"
    capture "$dir" "$scratch/p0.json" "$scratch/p1.json" >/dev/null
    data=$dir/Entrywarden.dat
    case $name in
      bak) printf 'junk' >>"$data" ;;  # damaged: the load keeps it as .bak
      bak.1) cp "$data" "$dir/keep" && capture "$dir" "$scratch/p0.json" "$scratch/p2.json" >/dev/null &&
        mv "$data" "$dir/Entrywarden.dat.bak" && mv "$dir/keep" "$data" && printf 'junk' >>"$data" ;;
    esac
    [ "$name" = bak.1 ] && { rm -f "$dir/Entrywarden.dat.bak.1"; }
    ln -s "$out/$kind" "$dir/Entrywarden.dat.$name"
    transcript=$(capture "$dir" "$scratch/p0.json" "$scratch/p2.json")
    [ "$(cat "$out/file")" = "outside bytes" ] || fail "$case: the file outside changed"
    [ "$(ls -A "$out/folder")" = inside ] && [ "$(cat "$out/folder/inside")" = inside ] ||
      fail "$case: the folder outside changed"
    [ -z "$(ls -A "$dir" | grep -i aside)" ] || fail "$case: something was set aside: $(ls -A "$dir")"
    grep -q "$failed" <<<"$transcript" && fail "$case: the save failed"
    urls "$data" | grep -qx https://two.example/ || fail "$case: the capture is not in the file"
  done
done

# One lock for both builds.
dir=$scratch/lock/data
mkdir -p "$dir"
capture "$dir" "$scratch/p0.json" "$scratch/p1.json" "$scratch/p2.json" >/dev/null
"$wine" "$hold" lock "$(win "$dir/Entrywarden.dat.lock")" 3000 >"$scratch/held" &
holder=$!
for _ in $(seq 100); do grep -q held "$scratch/held" && break; sleep 0.1; done
start=$(date +%s%N)
"$ewdat" remove "$dir/Entrywarden.dat" https://one.example/ >/dev/null || fail "native remove failed"
waited=$((($(date +%s%N) - start) / 1000000))
wait $holder
[ "$waited" -ge 1500 ] || fail "the native ewdat did not wait for the lock held under Wine (${waited} ms)"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
print("held", flush=True)
time.sleep(3)' "$dir/Entrywarden.dat.lock" >"$scratch/held2" &
holder=$!
for _ in $(seq 100); do grep -q held "$scratch/held2" && break; sleep 0.1; done
start=$(date +%s%N)
"$wine" "$ewdat_exe" remove "$(win "$dir/Entrywarden.dat")" https://two.example/ >/dev/null ||
  fail "ewdat.exe remove failed"
waited=$((($(date +%s%N) - start) / 1000000))
wait $holder
[ "$waited" -ge 1500 ] || fail "ewdat.exe did not wait for the lock held natively (${waited} ms)"
[ "$(urls "$dir/Entrywarden.dat")" = https://zero.example/ ] || fail "the removes are not both in the file"

# A scanner holding the file for half a second during a save.
"$wine" "$hold" open "$(win "$dir/Entrywarden.dat")" 500 >"$scratch/held3" &
holder=$!
for _ in $(seq 100); do grep -q held "$scratch/held3" && break; sleep 0.05; done
transcript=$(capture "$dir" "$scratch/p0.json" "$scratch/p1.json")
wait $holder
grep -q "$failed" <<<"$transcript" && fail "a save failed while a program held the file open"

# A folder in which no file can be made (immutable, which holds for root too): the save fails at
# once with the failed-save message, without waiting for a lock that nobody holds.
dir=$scratch/closed/data
mkdir -p "$dir"
capture "$dir" "$scratch/p0.json" >/dev/null
if chattr +i "$dir" 2>/dev/null; then
  start=$(date +%s%N)
  transcript=$(capture "$dir" "$scratch/p1.json")
  took=$((($(date +%s%N) - start) / 1000000))
  chattr -i "$dir"
  grep -q "$failed" <<<"$transcript" || fail "a save in a folder that makes no file was not told as failed"
  # A host's start and end take a second or two; the wait for a lock lasts 10 s.
  [ "$took" -lt 6000 ] || fail "a save in a folder that makes no file took ${took} ms"
else
  echo "skipped the closed folder: this file system keeps no immutable flag"
fi

# Host A captures 50 pages while readers loop and the native ewdat removes seeded snapshots.
dir=$scratch/busy/data
mkdir -p "$dir"
seeded=()
for i in $(seq 10); do page "$scratch/r$i.json" "https://removed$i.example/" "r$i"; seeded+=("$scratch/r$i.json"); done
capture "$dir" "$scratch/p0.json" "${seeded[@]}" >/dev/null
pages=()
for i in $(seq 50); do page "$scratch/a$i.json" "https://a$i.example/" "a$i"; pages+=("$scratch/a$i.json"); done
touch "$scratch/running"
loop() { while [ -e "$scratch/running" ]; do "$@" >/dev/null 2>&1; done; }
loop "$wine" "$spxhost" --data-dir "$(win "$dir")\\" --page "$(win "$scratch/p0.json")" init create-panel destroy-panel &
loop "$wine" "$spxhost" --data-dir "$(win "$dir")\\" --page "$(win "$scratch/p0.json")" init create-panel destroy-panel &
loop "$wine" "$ewdat_exe" dump "$(win "$dir/Entrywarden.dat")" &
loop "$ewdat" dump "$dir/Entrywarden.dat" &
(
  for i in $(seq 10); do
    "$ewdat" remove "$dir/Entrywarden.dat" "https://removed$i.example/" >/dev/null 2>&1 &&
      echo "https://removed$i.example/"
  done >"$scratch/removed"
) &
remover=$!
transcript=$(capture "$dir" "$scratch/p0.json" "${pages[@]}")
wait $remover
rm -f "$scratch/running"
wait
told=$(grep -c "$stored" <<<"$transcript")  # its first page's capture and the 50
[ "$told" -eq 51 ] || fail "host A was told $told of 51 captures stored"
grep -q "$failed" <<<"$transcript" && fail "a save of host A failed: $(grep -c "$failed" <<<"$transcript") times"
in_file=$(urls "$dir/Entrywarden.dat")
for i in $(seq 50); do grep -qx "https://a$i.example/" <<<"$in_file" || fail "a$i is not in the file"; done
while read -r url; do grep -qx "$url" <<<"$in_file" && fail "the removed $url came back"; done <"$scratch/removed"
echo "$(wc -l <"$scratch/removed") removes confirmed"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
