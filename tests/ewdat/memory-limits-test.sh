#!/usr/bin/env bash
# ewdat under limits on its address space (prlimit --as), from the least at which the program
# starts at all up to a little past where each command succeeds: at every limit the command
# either does exactly what it does without one, or writes only "ewdat: FILE: not enough memory"
# and exits 2 with every file as it was. Never a crash, an abort or a file left behind. A dump,
# which writes page by page, may have written the pages before memory ran out: the start of its
# whole output, cut where a page ends, never whole.
#   memory-limits-test.sh EWDAT WORK
# EWDAT must be built without sanitizers (their runtimes reserve terabytes of address space).
set -uo pipefail
ewdat=$1
work=$2
step=32                   # KiB between two limits
past=256                  # KiB swept past the first success
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# 300 pages of 10 fields, their texts in code page 950 (the conversion loads iconv's tables).
{
  printf '{"version":100,"pages":['
  for p in $(seq 1 300); do
    [ "$p" -gt 1 ] && printf ','
    printf '{"title":"登入 %d","url":"https://site%d.example.test/sign-in","fields":[' "$p" "$p"
    for f in $(seq 1 10); do
      [ "$f" -gt 1 ] && printf ','
      printf '{"key":"%d_name%d","type":"text","value":"值 %d of page %d","checked":0}' \
        $((2 * f)) "$f" "$f" "$p"
    done
    printf ']}'
  done
  printf ']}\n'
} >pages.json
printf '{"pages":[{"title":"older","url":"https://older.example.test/","fields":[]}]}' >older.json
if ! "$ewdat" build --codepage 950 pages.json pages.dat ||
   ! "$ewdat" build older.json older.dat; then
  echo "memory-limits-test: the data files cannot be built without a limit" >&2
  exit 1
fi
# The same with four bytes in the middle made a length that runs past the end.
cp pages.dat damaged.dat
printf '\xff\xff\xff\x7f' | dd of=damaged.dat bs=1 seek=40000 conv=notrunc status=none

# name | the file named in a failure | arguments (FILE.dat is a fresh copy of pages.dat, OUT.dat
# one of older.dat, for each run)
commands=(
  "dump|pages.dat|dump --codepage 950 pages.dat"
  "check|pages.dat|check pages.dat"
  "build|pages.json|build --codepage 950 pages.json OUT.dat"
  "remove|FILE.dat|remove --codepage 950 FILE.dat https://site7.example.test/sign-in"
  "salvage|damaged.dat|salvage damaged.dat OUT.dat"
)

# Runs one command with a fresh FILE.dat and OUT.dat under `limit` KiB (none when empty); leaves
# its exit status in rc and its output in out, err, FILE.dat and OUT.dat.
run() {
  local limit=$1 args=$2
  rm -f FILE.dat* OUT.dat*
  cp pages.dat FILE.dat
  cp older.dat OUT.dat
  if [ -z "$limit" ]; then
    # shellcheck disable=SC2086
    "$ewdat" $args >out 2>err
  else
    # shellcheck disable=SC2086
    prlimit --as=$((limit * 1024)) "$ewdat" $args >out 2>err
  fi
  rc=$?
}

# Whether OUT is nothing, or (for a dump) the start of WANT cut where a page ends.
cut_short() {
  local out=$1 want=$2 name=$3 size
  size=$(stat -c %s "$out")
  [ "$size" -eq 0 ] && return 0
  [ "$name" = dump ] && [ "$size" -lt "$(stat -c %s "$want")" ] &&
    cmp -s -n "$size" "$out" "$want" && [ "$(tail -c 2 "$out")" = "]}" ]
}

failures=0
fail() {
  echo "memory-limits-test: $1" >&2
  failures=$((failures + 1))
}

for entry in "${commands[@]}"; do
  IFS='|' read -r name file args <<<"$entry"
  run "" "$args"
  want_rc=$rc
  cp out want.out
  cp FILE.dat want.file
  cp OUT.dat want.outfile
  if [ "$want_rc" -ne 0 ]; then
    fail "$name without a limit: exit $want_rc: $(cat err)"
    continue
  fi

  limit=4096
  started=""
  done_at=""
  refused=0
  succeeded=0
  while [ "$limit" -le 262144 ]; do
    run "$limit" "$args"
    # Below some limit the system cannot even load the program: that is no run of ewdat.
    if [ -z "$started" ] && [ "$rc" -eq 127 ] &&
       grep -q 'error while loading shared libraries\|cannot allocate\|failed to execute' err; then
      limit=$((limit + step))
      continue
    fi
    [ -n "$started" ] || started=$limit
    if [ "$rc" -eq 0 ]; then
      if ! cmp -s out want.out || ! cmp -s FILE.dat want.file || ! cmp -s OUT.dat want.outfile; then
        fail "$name at $limit KiB: exit 0, but not what it does without a limit"
      fi
      succeeded=$((succeeded + 1))
      [ -n "$done_at" ] || done_at=$limit
    elif [ "$rc" -eq 2 ] && [ "$(cat err)" = "ewdat: $file: not enough memory" ] &&
         [ "$(wc -l <err)" -eq 1 ] && cut_short out want.out "$name"; then
      if ! cmp -s FILE.dat pages.dat || ! cmp -s OUT.dat older.dat; then
        fail "$name at $limit KiB: out of memory, and a file was changed"
      fi
      refused=$((refused + 1))
    else
      fail "$name at $limit KiB: exit $rc: $(head -c 300 err)"
    fi
    if ls ./*.tmp >/dev/null 2>&1; then
      fail "$name at $limit KiB: left $(ls ./*.tmp)"
    fi
    if [ -n "$done_at" ] && [ "$limit" -ge $((done_at + past)) ]; then break; fi
    limit=$((limit + step))
  done
  if [ -z "$done_at" ]; then
    fail "$name never succeeded under a limit up to 256 MiB"
  else
    echo "memory-limits-test: $name from $started to $limit KiB in steps of $step:" \
         "$refused not enough memory, $succeeded done (the first at $done_at KiB)"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "memory-limits-test: passed"
