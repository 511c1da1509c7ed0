#!/usr/bin/env bash
# Runs a command while the machine is busy: twice as many processes as it
# has cores spin for the whole run, so that the hang guards of the tests can
# be seen to hold on a loaded machine. The spinners stop when the command
# ends, however it ends; the command's exit status is this script's.
#
#   scripts/busy.sh scripts/test.sh
#   scripts/busy.sh ctest --preset asan -R OddServer
set -u

if (($# == 0)); then
  echo "usage: scripts/busy.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi

spinners=()
stop() {
  ((${#spinners[@]})) && kill "${spinners[@]}" 2>/dev/null
  wait "${spinners[@]}" 2>/dev/null
  spinners=()
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

count=$((2 * $(nproc)))
for ((i = 0; i < count; ++i)); do
  # Each spinner is a shell of its own, so that killing it ends the loop.
  bash -c 'while :; do :; done' &
  spinners+=($!)
done
echo "busy.sh: $count busy processes on $(nproc) cores while running: $*" >&2

"$@"
