#!/usr/bin/env bash
# A call against the bundled stand-in server: builds the program if needed,
# starts the stand-in on a free port, plays a small sound file that it makes
# itself in a verbose call, shows the exit status and stops the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Half a second of 8 kHz, 8-bit mono silence behind a plain RIFF/WAVE header.
{
  printf 'RIFF\x44\x0f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\xa0\x0f\x00\x00'
  head -c 4000 /dev/zero | tr '\0' '\200'
} >"$work/hello.wav"

# Protocol seconds pass a hundred times faster, so the call takes a moment.
build/release/sim/velkord-sim --port 0 --port-file "$work/port" --time-scale 0.01 \
  --job-time 20 --talk-time 60 &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

echo "\$ tandrelclient -v -a play -n '+49 30 1234567' -f hello.wav -p $port"
status=0
(cd "$work" && "$OLDPWD/build/release/cli/tandrelclient" -v -a play -n '+49 30 1234567' \
  -f hello.wav -p "$port") || status=$?
echo "exit status: $status"
