#!/usr/bin/env bash
# The client library built from Debian's source, under Wine, against the
# suite's server on 127.0.0.1: a statement's rows, and each failure's whole
# error number as the program's exit code, read through the launcher.
#
#   client_smoke_test.sh RUNNER... -- CLIENT_SMOKE.EXE CLIENT-VERSION-FILE
#
# RUNNER is scripts/wine-run with its prefix and launcher; MYSQL_TCP_PORT
# names the server's port (scripts/test-windows sets it).
set -euo pipefail

runner=()
while [ "$1" != -- ]; do
  runner+=("$1")
  shift
done
smoke=$2
version_file=$3
[ -n "${MYSQL_TCP_PORT:-}" ] || { echo "MYSQL_TCP_PORT is not set: run scripts/test-windows" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME CODE STDOUT ARGS...: the whole exit code, the low 8 bits Linux
# sees from the runner, and standard output byte for byte.
expect() {
  local name=$1 code=$2 out=$3
  shift 3
  local status=0
  "${runner[@]}" --exit-code-file "$scratch/code" "$smoke" "$@" > "$scratch/out" 2> "$scratch/err" \
    || status=$?
  local got expected_status=$((code & 255))
  got=$(cat "$scratch/code")
  if [ "$got" != "$code" ] || [ "$status" != "$expected_status" ] \
    || ! printf '%b' "$out" | cmp -s - "$scratch/out"; then
    echo "FAIL $name: exit code $got (expected $code), status $status (expected $expected_status)"
    echo "  stdout: $(od -c "$scratch/out" | head -3)"
    echo "  stderr: $(cat "$scratch/err")"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit code $got"
  fi
}

version=$(sed -n 's/^MariaDB Connector\/C \([0-9.]*\) .*/\1/p' "$version_file")
expect "the library beside the program is the one built" 0 "$version\r\n" --client-version
expect "rows over TCP" 0 "1064\tx\r\n" 127.0.0.1 quelmar geheim "SELECT 1064, 'x'"
expect "a rejected statement" 1064 "" 127.0.0.1 quelmar geheim "SELEC 1"
expect "an unknown table" 1146 "" 127.0.0.1 quelmar geheim "SELECT * FROM MANDANT1.NO_SUCH_TABLE"
expect "a wrong password" 1045 "" 127.0.0.1 quelmar falsch "SELECT 1"
[ "$failures" = 0 ]
