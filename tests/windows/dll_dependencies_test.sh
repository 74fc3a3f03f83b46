#!/usr/bin/env bash
# Every Windows program of the build and the client library beside them load
# only Windows' own DLLs, and the programs libmariadb.dll: the C++ runtime,
# libgcc and winpthread are linked in, no plugin DLL is needed.
#
#   dll_dependencies_test.sh OBJDUMP BIN-DIR
set -euo pipefail

objdump=$1
bin=$2
# Windows' own DLLs (all Windows 10 and later have them), lower case.
system="kernel32.dll user32.dll advapi32.dll shell32.dll shlwapi.dll ws2_32.dll secur32.dll
crypt32.dll bcrypt.dll ncrypt.dll ntdll.dll msvcrt.dll version.dll ole32.dll userenv.dll"

failures=0
checked=0
for file in "$bin"/*.exe "$bin"/*.dll; do
  [ -f "$file" ] || continue
  allowed=$system
  case "$file" in
    *.exe) allowed="$allowed libmariadb.dll" ;;
  esac
  checked=$((checked + 1))
  while read -r dll; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    case " $(echo $allowed) " in
      *" $lower "*) ;;
      *) echo "FAIL $(basename "$file") loads $dll"; failures=$((failures + 1)) ;;
    esac
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
ls "$bin"/libmariadb.dll > /dev/null || failures=$((failures + 1))
echo "$checked files checked"
[ "$failures" = 0 ] && [ "$checked" -gt 1 ]
