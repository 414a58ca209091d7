# shellcheck shell=bash
# Sourced by the demo's test scripts: `check DESCRIPTION COMMAND...` runs COMMAND and, when it
# fails, says so and counts it in $failures; `passed NAME` ends the test by that count.
failures=0
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
passed() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1: passed"
}
