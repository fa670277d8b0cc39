#!/usr/bin/env bash
# The program's command line and first start, run against the built binary on the display that
# tests/with-display made. Every Tovik here has a data folder of its own under a temporary
# folder, so none hands over to a Tovik running beside the tests.
set -euo pipefail
tovik=$(realpath "$1")
source "$(dirname "$0")/e2e_lib.sh"

# The ids of the windows of process $1 named $2 (both must match: --all). xdotool dies on
# BadWindow when a window vanishes between its listing and its query: such a round just counts
# as not found yet.
window_ids() {
  local ids
  ids=$(xdotool search --all --pid "$1" --name "$2" 2>/dev/null) || return 1
  [ -n "$ids" ] && echo "$ids"
}
find_window() { until_true window_ids "$@"; }
# Whether a window of process $1 named $2 carries Tovik's icon, from 16 px on (GTK's hidden leader
# window has none); the icon comes with the window's mapping.
icon_shown() {
  local id
  for id in $(xdotool search --all --pid "$1" --name "$2" 2>/dev/null); do
    xprop -id "$id" -notype 32c _NET_WM_ICON 2>/dev/null | grep -q '^_NET_WM_ICON = 16, 16,' \
      && return 0
  done
  return 1
}
has_icon() { until_true icon_shown "$@"; }
# Whether the log $1 holds $2 "starting" records.
starts() { [ "$(grep -c 'msg=starting' "$1" 2>/dev/null)" = "$2" ]; }

# A Tovik with another data folder runs beside the tests the whole time.
"$tovik" --user-data-dir "$work/beside" 2>"$work/beside.err" &
beside=$!
pids+=("$beside")
find_window "$beside" '^Tovik$' >/dev/null || fail "no window of the Tovik beside: $(cat "$work/beside.err")"

# A first start takes its own instance, writes the "starting" record into its data folder's log
# and shows the drop window with Tovik's icon.
(cd "$work" && exec "$tovik" --user-data-dir data) 2>"$work/first.err" &
first=$!
pids+=("$first")
find_window "$first" '^Tovik$' >/dev/null || fail "no Tovik window: $(cat "$work/first.err")"
grep -q 'level=INFO msg=starting version=2.0.1 channel=direct data='"$work"'/data$' "$work/data/logs/tovik.log" \
  || fail "no starting record in the log: $(cat "$work/data/logs/tovik.log" "$work/first.err")"
has_icon "$first" '^Tovik$' || fail "the drop window has no icon"

# A second launch with the same data folder, here reached through a link, hands over and ends
# with 0 before it touches the folder: no record of its own in the log.
ln -s "$work" "$work/link"
timeout 20 "$tovik" -user-data-dir="$work/link/data" 2>"$work/second.err" \
  || fail "second launch exited $?: $(cat "$work/second.err")"
[ "$(grep -c 'msg=starting' "$work/data/logs/tovik.log")" -eq 1 ] || fail "the second launch wrote to the log"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
kill -0 "$beside" 2>/dev/null || fail "the Tovik beside ended"
kill "$first"; wait "$first" 2>/dev/null || true

# --wait-pid with a process that has ended goes on (and hands over to nobody: it starts).
sh -c 'exit 0' & gone=$!; wait $gone
"$tovik" --user-data-dir "$work/data" --wait-pid "$gone" 2>/dev/null &
waited=$!
pids+=("$waited")
until_true starts "$work/data/logs/tovik.log" 2 || fail "wait-pid of an ended process"
kill "$waited"; wait "$waited" 2>/dev/null || true

# Bad command lines: usage on standard error, exit code 2, nothing started. A process id beyond
# the range is refused, not cut down to one that happens to exist (4294967297 would be pid 1).
bad_line() {
  local want=$1 code
  shift
  set +e
  timeout 20 "$tovik" "$@" >"$work/out" 2>"$work/err"; code=$?
  set -e
  [ $code -eq 2 ] || fail "$* exited $code"
  grep -qF -- "$want" "$work/err" || fail "$*: no error text: $(cat "$work/err")"
  grep -q 'Usage of tovik' "$work/err" || fail "$*: no usage on stderr"
  [ ! -s "$work/out" ] || fail "$*: stdout not empty"
}
bad_line 'flag provided but not defined: -nope' --nope
bad_line 'invalid value "4294967297" for flag -wait-pid: value out of range' \
  --user-data-dir "$work/wide" --wait-pid 4294967297
bad_line 'invalid value "-4294967297" for flag -wait-pid: value out of range' \
  --user-data-dir "$work/wide" --wait-pid=-4294967297
[ ! -e "$work/wide" ] || fail "a bad command line made the data folder"

# Help: exit 0.
"$tovik" -h >"$work/out" || fail "-h exited $?"
grep -q 'Usage of tovik' "$work/out" || fail "no usage for -h"

# A failed start: the message on standard error and exit code 1.
touch "$work/file"
failed_start() {
  local code
  set +e
  timeout 20 "$@" "$tovik" --user-data-dir "$work/file/data" 2>"$work/err"; code=$?
  set -e
  [ $code -eq 1 ] || fail "failed start ($*) exited $code"
  grep -q "^Tovik couldn't start:$" "$work/err" || fail "no start-failure text: $(cat "$work/err")"
  grep -q '^creating log directory: ' "$work/err" || fail "no cause: $(cat "$work/err")"
}
failed_start env DISPLAY=
# On a display nobody looks at (TOVIK_PRIVATE_DISPLAY=1, as this one): no box that would wait
# for ever.
failed_start env TOVIK_PRIVATE_DISPLAY=1

# On a display someone sees: the box, titled "Tovik", until its OK is pressed.
TOVIK_PRIVATE_DISPLAY= "$tovik" --user-data-dir "$work/file/data" 2>"$work/err" &
boxed=$!
pids+=("$boxed")
has_icon "$boxed" '^Tovik$' || fail "no error box with Tovik's icon: $(cat "$work/err")"
deadline=$((SECONDS + 20))
while kill -0 "$boxed" 2>/dev/null && ((SECONDS < deadline)); do
  for id in $(find_window "$boxed" '^Tovik$'); do
    xdotool windowactivate --sync "$id" key --clearmodifiers Return 2>/dev/null || true
  done
  sleep 0.2
done
kill -0 "$boxed" 2>/dev/null && fail "the error box did not close on OK"
set +e
wait "$boxed"; code=$?
set -e
[ $code -eq 1 ] || fail "the boxed failed start exited $code"
echo "entry point: all checks passed"
