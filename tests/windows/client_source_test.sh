#!/usr/bin/env bash
# scripts/client-source takes its deb-src lines from apt's own sources: the
# release, its updates and security archives with their mirrors and keys, in
# the one-line and the deb822 format, and nothing else.
#
#   client_source_test.sh CLIENT-SOURCE-SCRIPT
set -euo pipefail

script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME EXPECTED-OUTPUT: runs the script on $scratch/NAME as /etc/apt.
expect() {
  local name=$1 expected=$2 got status=0
  got=$(QUELMARDOSTINE_CODENAME=bookworm QUELMARDOSTINE_APT_SOURCES="$scratch/$name" \
    "$script" --print-sources 2>&1) || status=$?
  if [ "$got" != "$expected" ]; then
    printf 'FAIL %s (status %s):\n%s\nexpected:\n%s\n' "$name" "$status" "$got" "$expected"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

mkdir -p "$scratch/one-line/sources.list.d"
cat > "$scratch/one-line/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb http://mirror.example/debian bookworm main contrib
deb [ arch=amd64 signed-by=/keys/mirror.gpg ] http://mirror.example/debian bookworm-updates main
deb-src http://source-only.example/debian bookworm main
deb http://other.example/debian trixie main
LIST
cat > "$scratch/one-line/sources.list.d/security.list" <<'LIST'
deb [signed-by=/keys/security.gpg] http://security.example/debian-security bookworm-security main # note
LIST
expect one-line "deb-src http://mirror.example/debian bookworm main
deb-src [signed-by=/keys/mirror.gpg] http://mirror.example/debian bookworm-updates main
deb-src [signed-by=/keys/security.gpg] http://security.example/debian-security bookworm-security main"

mkdir -p "$scratch/deb822/sources.list.d"
cat > "$scratch/deb822/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
# a note between fields
URIs: http://mirror.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /keys/debian.gpg

Types: deb deb-src
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no
SOURCES
cat > "$scratch/deb822/sources.list.d/other.sources" <<'SOURCES'
Types: deb
URIs: http://other.example/node
Suites: nodistro
Components: main
SOURCES
expect deb822 "deb-src [signed-by=/keys/debian.gpg] http://mirror.example/debian bookworm main
deb-src [signed-by=/keys/debian.gpg] http://mirror.example/debian bookworm-updates main
deb-src [signed-by=/keys/debian.gpg] http://second.example/debian bookworm main
deb-src [signed-by=/keys/debian.gpg] http://second.example/debian bookworm-updates main
deb-src http://security.example/debian-security bookworm-security main"

mkdir -p "$scratch/none/sources.list.d"
echo "deb http://other.example/debian trixie main" > "$scratch/none/sources.list"
expect none "apt's sources name no archive for bookworm"

[ "$failures" = 0 ]
