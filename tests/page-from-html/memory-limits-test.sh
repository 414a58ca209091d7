#!/usr/bin/env bash
# page-from-html on hostile pages under a limit on its address space (prlimit --as) of a fixed
# room to start in and a multiple of the page's size: many unclosed tags, deep nesting, very long
# texts, attributes and comments. Each must convert whole (exit 0, every element listed) within
# it; a parser that keeps what grows with the square of the page's tags does not, nor one that
# frees a tree of half a million levels by recursion. A page of little more than tags takes the
# most for its size (each tag of a few bytes becomes an element of the parser's tree and one of
# the description), a long text a few copies of itself.
#   memory-limits-test.sh PAGE_FROM_HTML WORK
# PAGE_FROM_HTML must be built without sanitizers (their runtimes reserve terabytes of address
# space).
set -uo pipefail
tool=$(realpath "$1")
work=$2
base=32                    # MiB: the program, its libraries and a small page
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# N copies of TEXT.
repeat() { printf "$2%.0s" $(seq 1 "$1"); }
# N bytes of x.
long() { head -c "$1" /dev/zero | tr '\0' x; }

# name | bytes of memory for each byte of the page, at most | what the output must hold | how
# many times, at least
cases=(
  "unclosed-spans|100|\"tag\":\"SPAN\"|500000"
  "unclosed-bold-then-paragraphs|100|\"tag\":\"P\"|2000"
  "unclosed-links|100|\"tag\":\"A\"|50000"
  "nested-divs|100|\"tag\":\"DIV\"|20000"
  "unclosed-tables|100|\"tag\":\"TD\"|5000"
  "many-options|100|\"text\":\"o\"|100000"
  "many-attributes|100|\"tag\":\"INPUT\"|1"
  "long-text|10|\"tag\":\"P\"|1"
  "long-attribute|10|\"value\":\"xxxx|1"
  "unclosed-comment|10|\"tag\":\"BODY\"|1"
  "long-text-area|10|\"tag\":\"TEXTAREA\"|1"
)
make_page() {
  case $1 in
    unclosed-spans) repeat 500000 "<span>" ;;
    unclosed-bold-then-paragraphs) repeat 20000 '<b>'; repeat 2000 '<p>x</p>' ;;
    unclosed-links) repeat 50000 '<a href=x>' ;;
    nested-divs) repeat 20000 '<div>'; repeat 20000 '</div>' ;;
    unclosed-tables) repeat 5000 '<table><tr><td>' ;;
    long-text) printf '<p>'; long 8000000 ;;
    long-attribute) printf '<input value="'; long 8000000; printf '">' ;;
    many-attributes)
      printf '<input'
      for i in $(seq 1 5000); do printf ' a%d=%d' "$i" "$i"; done
      repeat 5000 ' a1=1'
      printf '>' ;;
    unclosed-comment) printf '<p>a<!--'; long 8000000 ;;
    long-text-area) printf '<textarea name=t>'; repeat 400000 '<b>x</b> ' ;;
    many-options) printf '<select name=s>'; repeat 100000 '<option>o' ;;
  esac
}

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name per_byte want count <<<"$entry"
  make_page "$name" >"$name.html"
  size=$(stat -c %s "$name.html")
  limit=$(( base * 1024 * 1024 + per_byte * size ))
  prlimit --as=$limit "$tool" "$name.html" >"$name.json" 2>"$name.err"
  rc=$?
  found=$(grep -o "$want" "$name.json" | wc -l)
  # The page's end: its elements, closed ("]}" and a line end).
  if [ "$rc" -ne 0 ] || [ "$(tail -c 3 "$name.json")" != "]}" ] || [ "$found" -lt "$count" ]; then
    echo "memory-limits-test: $name ($size bytes) under $((limit / 1024 / 1024)) MiB: exit $rc," \
         "$found of $count $want: $(head -c 300 "$name.err")" >&2
    failures=$((failures + 1))
  else
    echo "memory-limits-test: $name ($size bytes) converted under $((limit / 1024 / 1024)) MiB"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "memory-limits-test: passed"
