#!/usr/bin/env bash
# The Windows build installs, for the zip, libmariadb.dll as built, its
# licence text, and a note naming the Debian source it was built from.
#
#   client_install_test.sh BUILD-DIR COPYING.LIB
set -euo pipefail

build=$1
license=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --component client --prefix "$stage" > /dev/null
installed=$(cd "$stage" && find . -type f | LC_ALL=C sort)
expected=$(printf './%s\n' LICENSE-libmariadb.txt libmariadb-source.txt libmariadb.dll)
[ "$installed" = "$expected" ] || { echo "installed instead:"; echo "$installed"; exit 1; } >&2
cmp "$license" "$stage/LICENSE-libmariadb.txt"
cmp "$build/bin/libmariadb.dll" "$stage/libmariadb.dll"
version=$(cat "$build/client-source/client-version")
grep -qF "libmariadb.dll is $version, built unchanged" "$stage/libmariadb-source.txt"
echo "installed: $(echo $installed)"
