#!/usr/bin/env bash
# A second test server with --tcp beside the suite's own: a port of its own
# (never 3306, never the running one's), written where the suites read it,
# and the fixture's account reachable over 127.0.0.1 as the Windows programs
# connect. Stopped by its process id.
#
#   test_server_test.sh TEST-SERVER-SCRIPT
set -euo pipefail

script=$1
[ -n "${MYSQL_TCP_PORT:-}" ] || { echo "MYSQL_TCP_PORT is not set: run scripts/test-windows" >&2; exit 1; }
scratch=$(mktemp -d /tmp/qmt.XXXXXX)
trap '"$script" stop "$scratch/server"; rm -rf "$scratch"' EXIT

"$script" start "$scratch/server" "$scratch/mysqld.sock" --tcp
port=$(cat "$scratch/server/tcp-port")
echo "second server on port $port, the suite's on $MYSQL_TCP_PORT"
[ "$port" != 3306 ] && [ "$port" != "$MYSQL_TCP_PORT" ]
got=$(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uquelmar -pgeheim -N \
  -e "SELECT CURRENT_USER(), COUNT(*) FROM MANDANT2.ARTIKEL")
[ "$got" = "$(printf 'quelmar@127.0.0.1\t1')" ] || { echo "got: $got" >&2; exit 1; }
