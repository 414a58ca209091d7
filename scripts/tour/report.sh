# shellcheck shell=bash
# The tour's words: the stage under way, one line for each thing it does, and the one line that
# ends it when a stage fails. Sourced by scripts/demo-tour.

stage=setup
failing=0

say() { echo "tour: $*"; }

# Starts stage NAME and says what it does.
begin() {  # NAME WHAT
  stage=$1
  say "$1: $2"
}

# Ends the tour: one line of at most 200 characters, the stage and why, and a picture of the
# failure (failure_shot). Called in a subshell it ends the tour all the same. The transcript,
# the pictures and the data file's dumps are in OUT, which the start stage names.
fail() {
  local line="tour: the $stage stage failed: $*"
  [ ${#line} -le 200 ] || line="${line:0:199}…"
  echo "$line" >&2
  [ "$BASHPID" = "$$" ] || { kill -USR1 "$$"; exit 1; }
  failure_shot
  exit 1
}
trap 'failure_shot; exit 1' USR1

# A text as a failure line quotes it: its first 40 characters, a line break as \n.
brief() {
  local t=${1//$'\r'/\\r}
  t=${t//$'\n'/\\n}
  [ ${#t} -le 40 ] && printf '%s' "$t" || printf '%s…' "${t:0:40}"
}
