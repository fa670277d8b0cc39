#!/usr/bin/env bash
# How the program ends when asked to at an awkward moment, on the display that tests/with-display
# made: a quit signal at any moment of the start-up, and a quit while the first listing waits on
# a slow disk. Each time the program ends soon, with 0, as after any quit.
#
#   e2e_quit_test.sh TOVIK PACED_OPENS
set -euo pipefail
tovik=$(realpath "$1")
paced_opens=$(realpath "$2")
source "$(dirname "$0")/e2e_lib.sh"

gone() { ! kill -0 "$1" 2>/dev/null; }
# Waits (at most 30 s) for the program, $app, to end after $1, and wants exit code 0.
ends_with_0() {
  local code
  limit=30 until_true gone "$app" || fail "$1: the program did not end: $(tail -n 20 "$work/tovik.err")"
  set +e
  wait "$app"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "$1: the program ended with $code: $(tail -n 20 "$work/tovik.err")"
}
# A slow disk under folder $1 that holds each open there for $2 ms.
slow_disk() {
  "$paced_opens" "$1" "$2" >"$work/paced.out" 2>"$work/paced.err" &
  paced=$!
  pids+=("$paced")
  until_true grep -qx ready "$work/paced.out" || fail "no slow disk: $(cat "$work/paced.err")"
}
holding() { grep -q '^holding ' "$work/paced.out"; }

# Whether process $1 has its handler for signal number $2 in place.
catches() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((16#$mask >> ($2 - 1)) & 1))
}

# A signal while the program still waits for an earlier instance to end, before anything else:
# it ends once that wait is over, with 0.
sleep 600 &
earlier=$!
pids+=("$earlier")
start_tovik --no-wait --wait-pid "$earlier"
until_true catches "$app" 15 || fail "no SIGTERM handler while waiting for the earlier instance"
kill -TERM "$app"
kill "$earlier"
ends_with_0 "SIGTERM while waiting for the earlier instance"

# A signal at later steps of the start, from the moment the handlers are in place. (A job that a
# script starts in the background has SIGINT ignored; a terminal's program has it.)
step=0
tovik_env=(--default-signal=INT)
for delay in 0 0.05 0.2 0.5 1 2; do
  sig=$(echo TERM INT HUP | cut -d' ' -f$((step % 3 + 1)))
  step=$((step + 1))
  start_tovik --no-wait
  until_true catches "$app" "$(kill -l "$sig")" || fail "no SIG$sig handler"
  sleep "$delay"
  kill "-$sig" "$app"
  ends_with_0 "SIG$sig ${delay}s into the start"
done
tovik_env=()

# A quit while the first listing waits on a slow disk: each picture's open takes half a second,
# which makes a listing of nearly two minutes. (A listing looks at its context every few files.)
mkdir -p "$work/slow/storage/Tovik"
for i in $(seq 1 200); do echo x >"$work/slow/storage/Tovik/$i.png"; done
slow_disk "$work/slow/storage/Tovik" 500
tovik_data="$work/slow" start_tovik --no-wait
limit=60 until_true holding || fail "the listing opened nothing: $(cat "$work/tovik.err")"
kill -TERM "$app"
ends_with_0 "a quit during the slow listing"
echo "e2e_quit: ok"
