#!/usr/bin/env bash
# The update check as a person uses it, on the display that tests/with-display made (with a
# compositor), against a feed server this test starts on the build's loopback feed port, in a
# network of the test's own so that the fixed port is nobody else's:
# - a release that is not newer: the settings page's update row says so, then offers the check
#   again, and nothing is downloaded;
# - a newer release whose digest is wrong: the row says the check failed, no installer runs and
#   none is left in the download folder;
# - a newer release: the row shows the check while the feed is held, the download's progress
#   line while the installer is held half way, then the installer (signed with the test key) is
#   started with "--updated /S --force-run"; an unsaved edit in the editor holds the quit that
#   follows on its question, so the row's "Restarting..." is seen, and Discard ends the program.
# Each state of the row is saved as a picture in $TOVIK_SCREENSHOTS when that is set.
#
#   e2e_update_test.sh TOVIK UPDATE_FEED PORT KEY SCREEN_TOOL
set -euo pipefail
if [ -z "${TOVIK_OWN_NETWORK:-}" ]; then
  own=(unshare --net)
  [ "$(id -u)" = 0 ] || own+=(--map-root-user)
  TOVIK_OWN_NETWORK=1 exec "${own[@]}" -- "$0" "$@"
fi
ip link set lo up
tovik=$(realpath "$1")
feed_server=$(realpath "$2")
port=$3
key=$(realpath "$4")
screen_tool=$(realpath "$5")
source "$(dirname "$0")/e2e_lib.sh"

feed="$work/feed"
pending="$work/cache/tovik-updater/pending"
mkdir -p "$feed" "$work/xdg-data"
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "dark"
}
JSON

# The installer: a script that writes its arguments and ends before the padding (a megabyte, so
# that the download can be held half way) and the signature of all its bytes.
{
  printf '#!/bin/sh\n'
  printf 'printf "%%s\\n" "$@" >"%s.tmp" && mv "%s.tmp" "%s"\nexit 0\n' \
    "$work/installer.args" "$work/installer.args" "$work/installer.args"
  head -c 1048576 /dev/zero | tr '\0' '#'
} >"$work/setup.run"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/setup.run" -out "$work/setup.sig"
cat "$work/setup.run" "$work/setup.sig" >"$feed/Tovik-Setup-2.1.0.run"
installer_sha=$(openssl dgst -sha512 -binary "$feed/Tovik-Setup-2.1.0.run" | base64 -w0)
wrong_sha=$(printf 'another file' | openssl dgst -sha512 -binary | base64 -w0)
write_feed() { # VERSION SHA512
  cat >"$feed/latest.yml" <<EOF
version: $1
files:
  - url: Tovik-Setup-2.1.0.run
    sha512: $2
    size: $(stat -c %s "$feed/Tovik-Setup-2.1.0.run")
EOF
}

"$feed_server" "$feed" "$port" >"$work/feed.log" 2>"$work/feed.err" &
pids+=($!)
until_true grep -q '^ready' "$work/feed.log" || fail "no feed server: $(cat "$work/feed.err")"
requests() { grep -c "^GET /releases/x64/$1 " "$work/feed.log" || true; }

# Theme colours: the pages' second background level (dark) and the accent.
dark=0F0F0F accent=0FA3FF
tovik_env=(XDG_DATA_HOME="$work/xdg-data" XDG_CACHE_HOME="$work/cache")
# The update row in the settings window: its label's box (beside its icon, which turns while a
# status shows) and what it says (its text, the pixels from half of white), and the progress line
# under it.
row_x=36 row_y=498 row_w=130 row_h=22 row_light=50
line_x=8 line_y=524 line_w=166
snapshot_prefix=update
# The progress line's share in accent colour, in percent.
line_percent() {
  local n
  n=$(import -window "$settings" -crop "${line_w}x1+${line_x}+${line_y}" -depth 8 txt:- 2>/dev/null \
    | grep -c "#$accent" || true)
  echo $((n * 100 / line_w))
}
half_way() { local p; p=$(line_percent); ((p >= 35 && p <= 65)); }
# The line's width eases to a new value over 0.3 s.
line_full() { (($(line_percent) >= 95)); }
# A click on the row, and the pointer moved away again so that the row shows no hover.
click_row() {
  xdotool mousemove $((sx + row_x + 20)) $((sy + row_y + row_h / 2)) click 1
  xdotool mousemove "$away_x" "$away_y"
}

# Not newer: "Up to date", then the row offers the check again; nothing is downloaded.
write_feed 2.0.1 "$installer_sha"
open_settings
idle=$(row_look)
snapshot idle
click_row
until_true looks_other_than "$idle" || fail "the update row did not change after a click"
up_to_date=$look
snapshot up-to-date
until_true [ "$(requests latest.yml)" = 1 ] || fail "the feed was not asked for"
grep -q '^GET /releases/x64/latest.yml cache-control=no-cache$' "$work/feed.log" \
  || fail "the feed was asked for without Cache-Control: no-cache: $(cat "$work/feed.log")"
limit=30 until_true looks_like "$idle" || { snapshot stale; fail "the row did not offer the check again"; }
[ "$(requests Tovik-Setup-2.1.0.run)" = 0 ] || fail "a release that is not newer was downloaded"

# A wrong digest: "Check failed", nothing runs and nothing is left.
write_feed 2.1.0 "$wrong_sha"
click_row
until_true [ "$(requests Tovik-Setup-2.1.0.run)" = 1 ] || fail "the installer was not downloaded"
until_true looks_other_than "$idle" "$up_to_date" || fail "the row did not show the failure"
snapshot failed
until_true grep -q 'msg="downloading update".*SHA-512' "$work/data/logs/tovik.log" \
  || fail "no download failure in the log"
limit=30 until_true looks_like "$idle" || { snapshot stale; fail "the row did not offer the check again"; }
[ -z "$(ls -A "$pending" 2>/dev/null)" ] || fail "a rejected download was left: $(ls -A "$pending")"
[ ! -e "$work/installer.args" ] || fail "an installer ran after a failed check"
kill "$app"
wait "$app" 2>/dev/null || true

# Newer, with an unsaved edit in the editor: the check, the download held half way, then the
# installer's start; the quit that follows waits on the editor's question, with the row saying
# "Restarting..." and its line full, until the edit is discarded.
write_feed 2.1.0 "$installer_sha"
touch "$feed/latest.yml.hold" "$feed/Tovik-Setup-2.1.0.run.hold"
photo=FF7A59
mkdir -p "$work/data/storage/Tovik"
"$screen_tool" solid "$work/data/storage/Tovik/photo.png" 320 200 "$photo"
open_settings
idle=$(row_look)
# The settings window stays above the drop window: moved down out of the way of the grid and its
# file menu, and back once the editor is open.
move_window "$settings" "$sx" 600
open_grid "$drop" "$photo"
open_in_editor "the edit before the update" "$photo" "$dark" "$settings"
move_window "$settings" "$sx" "$sy"
xdotool windowactivate --sync "$settings"
click_row
until_true looks_other_than "$idle" || fail "the update row did not change after a click"
checking=$look
snapshot checking
rm "$feed/latest.yml.hold"
until_true half_way || fail "the progress line did not stop half way ($(line_percent) %)"
until_true looks_other_than "$idle" "$checking" || fail "the row did not show the download"
downloading=$look
snapshot downloading
rm "$feed/Tovik-Setup-2.1.0.run.hold"
until_true [ -s "$work/installer.args" ] || fail "the installer did not run"
[ "$(cat "$work/installer.args")" = "$(printf -- '--updated\n/S\n--force-run')" ] \
  || fail "the installer got: $(cat "$work/installer.args")"
grep -q 'level=INFO msg="installing update" version=2.1.0' "$work/data/logs/tovik.log" \
  || fail "no installing record in the log"
until_true question_shown || fail "the quit after the install did not ask about the unsaved edit"
until_true looks_other_than "$idle" "$checking" "$downloading" || fail "the row did not say it restarts"
until_true line_full || fail "the progress line is not full while restarting ($(line_percent) %)"
snapshot restarting
kill -0 "$app" 2>/dev/null || fail "the program quit before the unsaved edit was answered"
answer Discard
limit=30 until_true sh -c "! kill -0 $app 2>/dev/null" || fail "Discard did not end the program"
set +e
wait "$app"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the program ended with $code: $(tail -n 20 "$work/tovik.err")"
echo "e2e_update: ok"
