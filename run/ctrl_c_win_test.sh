#!/usr/bin/env bash
# The Linux side of the Windows end-to-end table's Ctrl+C case. Wine hands a
# Linux SIGINT to a Windows program as CTRL_C_EVENT, and only a Linux process
# can send one: this script runs the case's test program and answers its
# requests to press Ctrl+C for a run of quelmardostine.exe.
#
#   ctrl_c_win_test.sh EMULATOR... -- END_TO_END_TEST.EXE
#
# The test program writes the request file (the run's marker, a word of its
# command line) into the directory named by QUELMARDOSTINE_CTRL_C_REQUESTS;
# the script sends SIGINT to the one quelmardostine process whose command
# line holds the marker and answers "sent", or "none" when there is none.
set -euo pipefail

emulator=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  emulator+=("$1")
  shift
done
[ $# -eq 2 ] || { echo "usage: $0 EMULATOR... -- END_TO_END_TEST.EXE" >&2; exit 2; }
program=$2

requests=$(mktemp -d "${TMPDIR:-/tmp}/ctrl-c.XXXXXX")
test_pid=
cleanup() {
  [ -z "$test_pid" ] || kill "$test_pid" 2> /dev/null || true
  rm -rf "$requests"
}
trap cleanup EXIT
# The Z: drive of the prefix is the Linux root.
export QUELMARDOSTINE_CTRL_C_REQUESTS="Z:${requests//\//\\}"

# Reads comm with the shell's own read: a request is answered while the run
# still writes, so no process is started per entry of /proc.
press_ctrl_c() {
  local marker=$1 answer=none p comm
  for p in /proc/[0-9]*; do
    comm=
    read -r comm < "$p/comm" 2> /dev/null || continue
    case $comm in quelmardostine*) ;; *) continue ;; esac
    if tr '\0' ' ' < "$p/cmdline" 2> /dev/null | grep -qF -- "$marker"; then
      kill -INT "${p#/proc/}" 2> /dev/null && answer=sent
    fi
  done
  echo "$answer" > "$requests/answer.part"
  mv "$requests/answer.part" "$requests/answer"
}

"${emulator[@]}" "$program" --gtest_filter='EndToEnd.CtrlC*' > "$requests/output" 2>&1 &
test_pid=$!
while kill -0 "$test_pid" 2> /dev/null; do
  if [ -f "$requests/request" ]; then
    marker=$(cat "$requests/request")
    rm -f "$requests/request"
    press_ctrl_c "$marker"
  fi
  sleep 0.01
done
status=0
wait "$test_pid" || status=$?
test_pid=
cat "$requests/output"
# A case skipped for want of this script's requests directory is no pass.
if grep -q '^\[  SKIPPED \]' "$requests/output"; then status=1; fi
exit "$status"
