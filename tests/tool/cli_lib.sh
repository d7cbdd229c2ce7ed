# shellcheck shell=sh
# The harness of the tool's shell tests (tests/tool/) and of the player's
# (tests/play/). Source it after setting KESTRANE to the tool's path. Every
# run of the tool leaves its outputs in $work/out and $work/err and its exit
# code in $rc, and fails as a crash when the tool died of a signal or a
# sanitizer reported, whatever was wanted of it. `finish` ends a script with
# the tally.

# A relative path to the tool still works in a test that changes folder.
case $KESTRANE in
/*) ;;
*/*) KESTRANE=$PWD/$KESTRANE ;;
esac

failures=0
checks=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check: counts one check written out in a test; its failure is told by fail.
check() {
  checks=$((checks + 1))
}

# fail WHAT...: one check has failed, and why.
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# show FILE...: files quoted under a FAIL line.
show() {
  sed 's/^/  | /' "$@" | head -60
}

# run_on NAME STDIN ARGS...: the tool with ARGS and that standard input.
# Returns 1 after failing NAME when it crashed.
run_on() {
  name=$1 input=$2
  shift 2
  "$KESTRANE" "$@" <"$input" >"$work/out" 2>"$work/err"
  rc=$?
  if [ "$rc" -ge 128 ] || grep -q -e 'Sanitizer' -e 'runtime error:' "$work/err"; then
    check
    fail "$name: crashed (exit code $rc):"
    show "$work/err"
    return 1
  fi
  return 0
}

# run NAME ARGS...: the same with nothing on standard input.
run() {
  name=$1
  shift
  run_on "$name" /dev/null "$@"
}

# expect NAME CODE STDOUT_REGEX STDERR_REGEX -- ARGS...
# Runs the tool once and compares its exit code and outputs with what is
# wanted. The regexes are awk (extended) regexes matched against the whole
# output, newlines included; an empty regex means the output must be empty.
expect() {
  name=$1 code=$2 out_re=$3 err_re=$4
  shift 5
  run "$name" "$@" || return 0
  check
  ok=1
  [ "$rc" -eq "$code" ] || { echo "FAIL $name: exit code $rc, wanted $code"; ok=0; }
  match "$work/out" "$out_re" || { echo "FAIL $name: stdout:"; show "$work/out"; ok=0; }
  match "$work/err" "$err_re" || { echo "FAIL $name: stderr:"; show "$work/err"; ok=0; }
  [ "$ok" -eq 1 ] || failures=$((failures + 1))
}

match() {
  if [ -z "$2" ]; then
    [ ! -s "$1" ]
  else
    # The whole output is one record, so the regex spans its lines; the regex
    # comes through the environment so that awk leaves its backslashes alone.
    RE="^($2)\$" awk 'BEGIN { RS = "\001" } { exit !($0 ~ ENVIRON["RE"]) }' "$1"
  fi
}

# literal TEXT: a regex for expect that matches TEXT and nothing else.
literal() {
  printf '%s\n' "$1" | sed 's/[[\.*^$+?(){|]/\\&/g'
}

# status NAME WANTED_CODE: checks $rc, and that stderr is empty for success.
status() {
  check
  if [ "$rc" -ne "$2" ]; then
    fail "$1: exit code $rc, wanted $2"
    show "$work/err"
  elif [ "$2" -eq 0 ] && [ -s "$work/err" ]; then
    fail "$1: stderr not empty:"
    show "$work/err"
  fi
}

# same NAME WANTED_FILE ACTUAL_FILE: byte-for-byte equality.
same() {
  check
  if ! cmp -s "$2" "$3"; then
    fail "$1: output differs from $2"
    od -c "$3" | head -20 | sed 's/^/  | /'
  fi
}

# finish [LABEL]: prints the tally; the script's exit status says whether
# every check passed.
finish() {
  echo "${1:+$1: }$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# run_within SECONDS NAME ARGS...: run, for a tool that might wait for ever:
# a run still going after SECONDS is ended and fails NAME as hung (and
# returns 1).
run_within() {
  KESTRANE_WITHIN_SECONDS=$1 KESTRANE_WITHIN_TOOL=$KESTRANE
  export KESTRANE_WITHIN_SECONDS KESTRANE_WITHIN_TOOL
  shift
  # shellcheck disable=SC2016 # expanded by the wrapper when it runs
  printf '#!/bin/sh\nexec timeout "$KESTRANE_WITHIN_SECONDS" "$KESTRANE_WITHIN_TOOL" "$@"\n' >"$work/within"
  chmod +x "$work/within"
  KESTRANE=$work/within
  run "$@"
  within_rc=$?
  KESTRANE=$KESTRANE_WITHIN_TOOL
  [ "$within_rc" -eq 0 ] || return 1
  if [ "$rc" -eq 124 ]; then
    check
    fail "$name: still running after $KESTRANE_WITHIN_SECONDS s"
    return 1
  fi
  return 0
}
