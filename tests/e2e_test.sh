#!/usr/bin/env bash
# The whole program as a person uses it, on the display that tests/with-display made (with a
# compositor): the hotkey shows and hides the drop window, shaking a file that another program
# drags brings it up under the drag and releasing the drag over it stores the file, a second
# launch shows the first one's window and ends with 0, a click on the tray icon toggles the drop
# window, and the tray's Quit ends the program with 0 and leaves nothing running. The pointer and
# keys come through XTest (xdotool), as the global
# input hook sees a hand.
#
#   e2e_test.sh TOVIK DRAG_SOURCE TRAY_HOST SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
drag_source=$(realpath "$2")
tray_host=$(realpath "$3")
screen_tool=$(realpath "$4")
source "$(dirname "$0")/e2e_lib.sh"

cat >"$work/data/settings.json" <<'JSON'
{
  "modifierKey": "ctrl+alt+t",
  "saveFilesAfterExtraction": false
}
JSON

start_host

# Start-up shows the drop window.
start_tovik
await_item "no tray icon registered"

# The hotkey hides it and shows it again.
first_press_hides ctrl+alt+t "$drop" || fail "the hotkey did not hide the drop window"
xdotool key ctrl+alt+t
until_true viewable "$drop" || fail "the hotkey did not show the drop window"
xdotool key ctrl+alt+t
until_true hidden "$drop" || fail "the hotkey did not hide the drop window again"

# Another program drags a file; shaking it brings the drop window up while the drag goes on.
echo "dropped text" >"$work/dropped.txt"
# (bash keeps one coprocess at a time: the tray host's.)
"$drag_source" 100 100 "$work/dropped.txt" >"$work/source.out" 2>"$work/source.err" &
source_pid=$!
pids+=("$source_pid")
until_true grep -qx ready "$work/source.out" || fail "no drag source: $(cat "$work/source.err")"
xdotool mousemove 140 140
until_true grep -qx entered "$work/source.out" || fail "the drag source never saw the pointer come in"
xdotool mousedown 1
# Past GTK's drag threshold the drag begins; the source says when it holds the pointer. Then one
# shake, as a hand gives it: eight strokes of 40 px, 20 ms apart, starting from where the pointer
# was last read (the hook reads it every few milliseconds, so the strokes are a little apart); any
# four of them within a tenth of a second show the window.
xdotool mousemove_relative -- 10 0 mousemove_relative -- 10 0
until_true grep -qx dragging "$work/source.out" || fail "the drag did not begin"
xdotool mousemove_relative -- 1 0 sleep 0.02 mousemove_relative -- 40 0 sleep 0.02 \
  mousemove_relative -- -40 0 sleep 0.02 mousemove_relative -- 40 0 sleep 0.02 \
  mousemove_relative -- -40 0 sleep 0.02 mousemove_relative -- 40 0 sleep 0.02 \
  mousemove_relative -- -40 0 sleep 0.02 mousemove_relative -- 40 0 sleep 0.02 \
  mousemove_relative -- -40 0
until_true viewable "$drop" || fail "the shake did not show the drop window"
kill -0 "$source_pid" 2>/dev/null || fail "the drag ended before the drop window came up"
# Released over the drop window, the file lands in the shelf's default folder: the same drag, let
# go once the window has taken it.
geometry "$drop" || fail "the drop window has no place"
drag_over $((win_x + win_w / 2)) $((win_y + win_h / 2)) "$work/source.out" "$drop" \
  || fail "the drop window did not take the drag that the shake brought it up for"
xdotool mouseup 1
wait "$source_pid" 2>/dev/null || true
until_true cmp -s "$work/dropped.txt" "$work/data/storage/Tovik/dropped.txt" \
  || fail "the file dropped after the shake is not in the shelf"

# A second launch with the same data folder shows the first one's drop window and ends with 0.
xdotool key ctrl+alt+t
until_true hidden "$drop" || fail "the hotkey did not hide the drop window before the second launch"
timeout 20 "$tovik" --user-data-dir "$work/data" 2>"$work/second.err" \
  || fail "the second launch exited $?: $(cat "$work/second.err")"
until_true viewable "$drop" || fail "the second launch did not show the drop window"

# A click on the tray icon toggles the drop window: hidden, shown, hidden again.
for state in hidden viewable hidden; do
  "$tray_host" activate "$item_service" "$item_path" || fail "the tray icon took no click"
  until_true "$state" "$drop" || fail "a click on the tray icon left the drop window not $state"
done

# The tray's Quit: exit code 0, and no process of the program stays behind.
children=$(pgrep -P "$app" || true)
pick_and_wait Quit
[ "$code" -eq 0 ] || fail "Quit ended the program with $code: $(cat "$work/tovik.err")"
gone() {
  local pid
  for pid in $children; do kill -0 "$pid" 2>/dev/null && return 1; done
  return 0
}
until_true gone || fail "processes left after Quit: $children"

# The tray's Relaunch: this instance ends with 0 and a new one, started by it, takes the data
# folder over and shows its drop window. An earlier --wait-pid (of a process that has ended) is
# not handed on.
sh -c 'exit 0' &
ended=$!
wait "$ended"
start_tovik --no-wait --wait-pid "$ended"
await_item "no tray icon after the restart"
pick_and_wait Relaunch
[ "$code" -eq 0 ] || fail "Relaunch ended the program with $code"
await_item "the relaunched instance registered no tray icon"
relaunched=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID "$item_service" \
  | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
[ -n "$relaunched" ] || fail "no process for the relaunched tray icon"
pids+=("$relaunched")
[ "$(tr '\0' ' ' </proc/"$relaunched"/cmdline)" = "$tovik --wait-pid $app --user-data-dir $work/data " ] \
  || fail "the relaunch's arguments: $(tr '\0' ' ' </proc/"$relaunched"/cmdline)"
limit=30 until_true shown_window "$relaunched" >/dev/null || fail "the relaunched instance shows no drop window"
"$tray_host" pick "$item_service" "$item_path" Quit || fail "no Quit in the relaunched tray menu"
until_true sh -c "! kill -0 $relaunched 2>/dev/null" || fail "the relaunched instance did not quit"
echo "e2e: ok"
