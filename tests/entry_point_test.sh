#!/usr/bin/env bash
# The program's command line and first start, run against the built binary.
set -euo pipefail
tovik=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A first start writes the "starting" record into the data folder's log and shows the drop window.
(cd "$work" && exec "$tovik" --user-data-dir data) 2>"$work/first.err" &
first=$!
trap 'kill $first 2>/dev/null || true; wait $first 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  xdotool search --pid $first --name '^Tovik$' >/dev/null 2>&1 && break
  sleep 0.2
done
xdotool search --pid $first --name '^Tovik$' >/dev/null || fail "no Tovik window: $(cat "$work/first.err")"
grep -q 'level=INFO msg=starting version=2.0.1 channel=direct data='"$work"'/data$' "$work/data/logs/tovik.log" \
  || fail "no starting record in the log: $(cat "$work/data/logs/tovik.log")"

# A second launch hands over to the running instance and ends with 0, appending to the log.
timeout 20 "$tovik" -user-data-dir="$work/data" 2>/dev/null || fail "second launch exited $?"
[ "$(grep -c 'msg=starting' "$work/data/logs/tovik.log")" -eq 2 ] || fail "log not appended"
kill -0 $first 2>/dev/null || fail "the first instance ended"
kill $first; wait $first 2>/dev/null || true

# --wait-pid with a process that has ended goes on (and hands over to nobody: it starts).
sh -c 'exit 0' & gone=$!; wait $gone
"$tovik" --user-data-dir "$work/data" --wait-pid "$gone" 2>/dev/null &
waited=$!
for _ in $(seq 100); do
  [ "$(grep -c 'msg=starting' "$work/data/logs/tovik.log")" -eq 3 ] && break
  sleep 0.2
done
[ "$(grep -c 'msg=starting' "$work/data/logs/tovik.log")" -eq 3 ] || fail "wait-pid of an ended process"
kill $waited; wait $waited 2>/dev/null || true

# An unknown option: usage on standard error, exit code 2.
set +e
"$tovik" --nope >"$work/out" 2>"$work/err"; code=$?
set -e
[ $code -eq 2 ] || fail "--nope exited $code"
grep -q 'flag provided but not defined: -nope' "$work/err" || fail "no error text"
grep -q 'Usage of tovik' "$work/err" || fail "no usage on stderr"
[ ! -s "$work/out" ] || fail "stdout not empty"

# Help: exit 0.
"$tovik" -h >"$work/out" || fail "-h exited $?"
grep -q 'Usage of tovik' "$work/out" || fail "no usage for -h"

# A failed start: the message on standard error and exit code 1.
touch "$work/file"
set +e
DISPLAY= "$tovik" --user-data-dir "$work/file/data" 2>"$work/err"; code=$?
set -e
[ $code -eq 1 ] || fail "failed start exited $code"
grep -q "^Tovik couldn't start:$" "$work/err" || fail "no start-failure text: $(cat "$work/err")"
grep -q '^creating log directory: ' "$work/err" || fail "no cause: $(cat "$work/err")"
echo "entry point: all checks passed"
