#!/usr/bin/env bash
# What a user meets in the running program, on the display that tests/with-display made, with a
# tray host: the program's icon at every size a title bar or panel picks; a relaunch after an
# upgrade replaced the program's file starts the new file; a relaunch that cannot start anything
# leaves the program running and says why in the log; a logout, `kill` or Ctrl+C (SIGTERM,
# SIGHUP, SIGINT) ends the program through its normal quit, with 0.
#
#   e2e_running_test.sh TOVIK TRAY_HOST
set -euo pipefail
built=$(realpath "$1")
tray_host=$(realpath "$2")
source "$(dirname "$0")/e2e_lib.sh"

# An installed copy that an upgrade can replace.
mkdir "$work/bin"
tovik="$work/bin/tovik"
cp "$built" "$tovik"
log="$work/data/logs/tovik.log"
# The process behind the tray icon that registered last.
item_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$item_service" \
    | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
gone() { ! kill -0 "$1" 2>/dev/null; }

start_host
start_tovik
await_item "no tray icon registered"

# The icon, at the sizes a title bar, a task list or a panel picks: on the window (which, being
# off the taskbar, takes it once drawn) and in the tray.
icon_sizes() {
  sizes=$(xprop -id "$1" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr -d 'Icon()' | xargs)
  [ "$sizes" = "16 x 16 22 x 22 24 x 24 32 x 32 48 x 48 64 x 64 128 x 128" ]
}
until_true icon_sizes "$drop" || fail "the drop window's icon sizes: $sizes"
sizes=$(gdbus call --session --dest "$item_service" --object-path "$item_path" \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem IconPixmap \
  | grep -o '([0-9]*, [0-9]*, \[' | tr -d '(,[' | xargs)
[ "$sizes" = "16 16 22 22 24 24 32 32 48 48 64 64 128 128 256 256" ] \
  || fail "the tray icon's sizes: $sizes"

# An upgrade puts a new file in the old one's place while the program runs; Relaunch starts it.
cp "$built" "$tovik.new"
mv -f "$tovik.new" "$tovik"
pick_and_wait Relaunch
[ "$code" -eq 0 ] || fail "Relaunch ended the program with $code"
await_item "the relaunch after the upgrade started no instance"
relaunched=$(item_pid)
[ -n "$relaunched" ] || fail "no process for the relaunched tray icon"
pids+=("$relaunched")
[ "$(readlink "/proc/$relaunched/exe")" = "$tovik" ] \
  || fail "the relaunch started $(readlink "/proc/$relaunched/exe")"
limit=30 until_true shown_window "$relaunched" >/dev/null || fail "the relaunched instance shows no drop window"

# The file is gone for good: the relaunch cannot start anything, so the program stays.
rm "$tovik"
"$tray_host" pick "$item_service" "$item_path" Relaunch || fail "no Relaunch in the tray menu"
until_true grep -q 'msg=relaunching.*starting new instance: ' "$log" \
  || fail "the failed start was not logged"
kill -0 "$relaunched" 2>/dev/null || fail "a relaunch that started nothing ended the program"
shown_window "$relaunched" >/dev/null || fail "a relaunch that started nothing hid the drop window"

# A kill ends it through the quit: the record of it is the last thing before the end.
kill -TERM "$relaunched"
limit=30 until_true gone "$relaunched" || fail "SIGTERM did not end the program"
grep -q 'msg="quitting on signal" signal=TERM' "$log" || fail "SIGTERM did not go through the quit"

# A logout and Ctrl+C: exit code 0, as after the tray's Quit. (A job that a script starts in the
# background has SIGINT ignored, which the program keeps; a terminal's program has it.) The
# installed copy is gone, so the built program starts.
tovik=$built
tovik_env=(--default-signal=INT)
for sig in HUP INT; do
  start_tovik
  await_item "no tray icon registered before SIG$sig"
  kill "-$sig" "$app"
  set +e
  wait "$app"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "SIG$sig ended the program with $code: $(cat "$work/tovik.err")"
  grep -q "msg=\"quitting on signal\" signal=$sig" "$log" || fail "SIG$sig did not go through the quit"
done
echo "e2e_running: ok"
