#!/usr/bin/env bash
# scripts/wine-run as a Linux caller sees it: the whole exit code in the file,
# a status that never reads as success for a failure (the low 8 bits, 255
# where those are 0), 125 where the program could not start, and standard
# output and error byte for byte through Wine.
#
#   wine_run_test.sh RUNNER... -- EXIT_WITH.EXE
set -euo pipefail

runner=()
while [ "$1" != -- ]; do
  runner+=("$1")
  shift
done
exit_with=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME STATUS CODE STDOUT STDERR PROGRAM ARGS...
expect() {
  local name=$1 status=$2 code=$3 out=$4 err=$5
  shift 5
  rm -f "$scratch/code"
  local got=0
  "${runner[@]}" --exit-code-file "$scratch/code" "$@" > "$scratch/out" 2> "$scratch/err" || got=$?
  local got_code
  got_code=$(cat "$scratch/code" 2> /dev/null || echo none)
  if [ "$got" != "$status" ] || [ "$got_code" != "$code" ] \
    || ! printf '%b' "$out" | cmp -s - "$scratch/out" \
    || { [ "$err" != "*" ] && ! printf '%b' "$err" | cmp -s - "$scratch/err"; }; then
    echo "FAIL $name: status $got (expected $status), code $got_code (expected $code)"
    echo "  stdout: $(od -An -c "$scratch/out" | head -2)"
    echo "  stderr: $(od -An -c "$scratch/err" | head -2)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "success" 0 0 "" "" "$exit_with" 0
expect "a database error number" 40 1064 "" "" "$exit_with" 1064
expect "a multiple of 256" 255 256 "" "" "$exit_with" 256
expect "-1" 255 4294967295 "" "" "$exit_with" 0xFFFFFFFF
expect "Ctrl+C's status" 58 3221225786 "" "" "$exit_with" 0xC000013A
expect "bytes through Wine" 0 0 "A\r\n\n\0\x1a\xff" "\r\n" "$exit_with" 0 410d0a0a001aff 0d0a
expect "a program that cannot start" 125 none "" "*" "$(dirname "$exit_with")/no_such_program.exe"
[ "$failures" = 0 ]
