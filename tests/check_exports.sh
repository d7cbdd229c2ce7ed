#!/bin/sh
# Usage: check_exports.sh NM LIBRARY EXPECTED_LIST
# Fails unless the library's defined dynamic symbols are exactly the names in
# EXPECTED_LIST (the version node's own symbol aside).
set -eu
nm_tool=$1 library=$2 expected=$3
actual=$("$nm_tool" -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
wanted=$(grep -v -e '^#' -e '^$' "$expected" | sort)
if [ "$actual" != "$wanted" ]; then
  echo "exports of $library differ from $expected:" >&2
  printf '%s\n' "$wanted" > "${TMPDIR:-/tmp}/exports.wanted.$$"
  printf '%s\n' "$actual" | diff -u "${TMPDIR:-/tmp}/exports.wanted.$$" - >&2 || true
  rm -f "${TMPDIR:-/tmp}/exports.wanted.$$"
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports, as listed"
