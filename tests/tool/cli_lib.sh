# Shared by the tool's command-line tests. Source it after setting KESTRANE
# to the tool's path. Each `expect` runs the tool once and compares its exit
# code, standard output and standard error with what is wanted.

failures=0
checks=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect NAME CODE STDOUT_REGEX STDERR_REGEX -- ARGS...
# The regexes are awk (extended) regexes matched against the whole output,
# newlines included; an empty regex means the output must be empty.
expect() {
  name=$1 code=$2 out_re=$3 err_re=$4
  shift 5
  checks=$((checks + 1))
  "$KESTRANE" "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  ok=1
  [ "$rc" -eq "$code" ] || { echo "FAIL $name: exit code $rc, wanted $code"; ok=0; }
  match "$work/out" "$out_re" || { echo "FAIL $name: stdout:"; sed 's/^/  | /' "$work/out"; ok=0; }
  match "$work/err" "$err_re" || { echo "FAIL $name: stderr:"; sed 's/^/  | /' "$work/err"; ok=0; }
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

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
