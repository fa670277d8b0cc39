#!/usr/bin/env bash
# The clouds as a person uses them, on the display that tests/with-display made (with a
# compositor), against fake providers on loopback that this test starts, in a network of the
# test's own so that the sign-in's fixed callback ports are nobody else's. A fake browser is the
# desktop's handler for http and https (a desktop entry chosen in mimeapps.list of a temporary
# XDG config) that follows the sign-in page's redirect with curl, as a browser would:
# - Connect Google Drive in the settings page's Clouds tab: the fake trades the code for tokens
#   and the row shows the connected controls;
# - a tile's file menu, its Google Drive row, then "Upload & Copy link": the fake holds the
#   file's bytes and the share link is on the clipboard;
# - a picture put on the fake, then Sync: it is stored in its shelf folder and its tile shows it
#   in the drop window;
# - Disconnect: the token is revoked and the row offers Connect again.
# Each state of the Google Drive row, and the drop window with the synced tile, is saved as a
# picture in $TOVIK_SCREENSHOTS when that is set.
#
#   e2e_clouds_test.sh TOVIK CLOUD_FAKES SCREEN_TOOL
set -euo pipefail
if [ -z "${TOVIK_OWN_NETWORK:-}" ]; then
  own=(unshare --net)
  [ "$(id -u)" = 0 ] || own+=(--map-root-user)
  TOVIK_OWN_NETWORK=1 exec "${own[@]}" -- "$0" "$@"
fi
ip link set lo up
tovik=$(realpath "$1")
fakes=$(realpath "$2")
screen_tool=$(realpath "$3")
source "$(dirname "$0")/e2e_lib.sh"

shelf="$work/data/storage/Tovik"
mkdir -p "$shelf" "$work/xdg-data/applications" "$work/config"
printf 'a note for the cloud\n' >"$shelf/note.txt"
printf '{\n  "theme": "dark"\n}\n' >"$work/data/settings.json"
# The picture that comes from the cloud, of a colour the pages never use.
from_cloud=FF00CC
"$screen_tool" solid "$work/from-cloud.png" 270 184 "$from_cloud" || fail "no picture to sync"

client=tovik-e2e-client
"$fakes" "$client" >"$work/fakes.out" 2>"$work/fakes.err" &
pids+=($!)
until_true grep -q '^ready ' "$work/fakes.out" || fail "no fake providers: $(cat "$work/fakes.err")"
base=$(sed -n 's/^ready //p' "$work/fakes.out")
calls() { curl -s "$base/__fake/calls"; }
served() { calls | grep -q "$1"; }
# The bytes the fake holds at PATH below "Tovik Cloud".
remote() { curl -sf -G --data-urlencode "path=Tovik Cloud/$1" "$base/__fake/get"; }
remote_is() { [ "$(remote "$1")" = "$2" ]; }
link_copied() { xclip -o -selection clipboard 2>/dev/null | grep -q '^https://drive.google.com/file/d/[^/]*/view'; }

# The fake browser.
printf '#!/bin/sh\nexec curl -sSL --max-time 30 -o "%s" "$1" 2>>"%s"\n' \
  "$work/browser.page" "$work/browser.err" >"$work/browser.sh"
chmod +x "$work/browser.sh"
printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Test browser' \
  "Exec=$work/browser.sh %u" 'MimeType=x-scheme-handler/http;x-scheme-handler/https;' \
  'NoDisplay=true' >"$work/xdg-data/applications/tovik-test-browser.desktop"
printf '%s\n' '[Default Applications]' 'x-scheme-handler/http=tovik-test-browser.desktop' \
  'x-scheme-handler/https=tovik-test-browser.desktop' >"$work/config/mimeapps.list"

dark=0F0F0F
tovik_env=(XDG_DATA_HOME="$work/xdg-data" XDG_CACHE_HOME="$work/cache"
  XDG_CONFIG_HOME="$work/config" TOVIK_DRIVE_CLIENT_ID="$client"
  TOVIK_DRIVE_CLIENT_SECRET=tovik-e2e-secret TOVIK_DRIVE_AUTH_URL="$base/authorize"
  TOVIK_DRIVE_TOKEN_URL="$base/token" TOVIK_DRIVE_REVOKE_URL="$base/revoke"
  TOVIK_DRIVE_API_URL="$base/drive/v3" TOVIK_DRIVE_UPLOAD_URL="$base/upload/drive/v3")

# The Google Drive row's controls in the settings window (their light pixels, from a quarter of
# white), and where its buttons are.
row_x=560 row_y=128 row_w=230 row_h=36 row_light=25
connect_x=684 sync_x=700 disconnect_x=748 row_mid=146
snapshot_prefix=clouds
# The disconnect button: the row of a connected provider.
shows_disconnect() { shows_red "$settings" "$disconnect_x" "$row_mid"; }
# A click at X, Y of the settings window, and the pointer moved away again.
click_at() {
  xdotool mousemove $((sx + $1)) $((sy + $2)) click 1
  xdotool mousemove "$away_x" "$away_y"
}

open_settings
general=$(row_look)
click_at 62 142
until_true looks_other_than "$general" || fail "the Clouds tab did not open"
until_true settled || fail "the Clouds tab did not settle"
disconnected=$look
snapshot disconnected

# Connect: the browser comes back with a code, the fake trades it for tokens.
click_at "$connect_x" "$row_mid"
limit=30 until_true served exchanges=1 \
  || fail "no token exchange: $(calls) $(cat "$work/browser.err" 2>/dev/null) $(tail -n 5 "$work/tovik.err")"
until_true shows_disconnect || { snapshot stale; fail "the Google Drive row does not show it connected"; }
until_true settled || fail "the connected row did not settle"
connected=$look
snapshot connected

# Upload from the tile's file menu, with the link copied. The settings window stays above the
# drop window: it is moved down out of the way of the stack and its menus, and back after.
move_window "$settings" "$sx" 600
geometry "$drop"
xdotool mousemove $((win_x + win_w / 2)) $((win_y + win_h / 2 - 14)) click 3
until_true shown_of_width 184 "$drop" "$settings" || fail "no file-actions popup after a right click"
menu=$found
until_true shows "$menu" 150 20 "$dark" || fail "the file-actions popup did not draw"
geometry "$menu"
mx=$win_x my=$win_y mh=$win_h
# The cloud rows end the menu; Google Drive, the one connected, is its last row.
xdotool mousemove $((mx + 92)) $((my + mh - 20))
until_true shown_of_width 184 "$drop" "$settings" "$menu" \
  || fail "hovering the Google Drive row opened no cloud actions"
actions=$found
until_true shows "$actions" 150 10 "$dark" || fail "the cloud-actions popup did not draw"
geometry "$actions"
xdotool mousemove $((win_x + 92)) $((win_y + 82)) click 1
limit=30 until_true remote_is Tovik/note.txt 'a note for the cloud' \
  || fail "the fake did not get the file: $(tail -n 5 "$work/data/logs/tovik.log")"
until_true link_copied || fail "no share link on the clipboard: $(xclip -o -selection clipboard 2>&1)"

# Sync: a picture put on the fake comes to its shelf folder and shows as the newest tile.
curl -sf -X POST --data-binary "@$work/from-cloud.png" \
  "$base/__fake/put?path=Tovik%20Cloud%2FTovik%2Ffrom-cloud.png" || fail "the fake took no file"
geometry "$drop"
dw=$win_w dh=$win_h
shows_many "$drop" 0 0 "$dw" "$dh" "$from_cloud" && fail "the picture's tile shows before the sync"
# A click on the settings page's empty space closes both popups, which may lie over the row.
move_window "$settings" "$sx" "$sy"
click_at 500 450
until_true hidden "$actions" || fail "the cloud-actions popup stayed open"
until_true hidden "$menu" || fail "the file-actions popup stayed open"
click_at "$sync_x" "$row_mid"
limit=30 until_true cmp -s "$work/from-cloud.png" "$shelf/from-cloud.png" \
  || fail "the synced file did not arrive: $(tail -n 5 "$work/data/logs/tovik.log")"
until_true shows_many "$drop" 0 0 "$dw" "$dh" "$from_cloud" \
  || fail "the synced picture shows no tile in the drop window"
snapshot synced-tile "$drop"
until_true looks_like "$connected" || { snapshot stale; fail "the Google Drive row did not return after the sync"; }
snapshot synced

# Disconnect: the token is revoked and the row offers Connect again.
click_at "$disconnect_x" "$row_mid"
until_true served revokes=1 || fail "the token was not revoked: $(calls)"
until_true looks_like "$disconnected" || { snapshot stale; fail "the Google Drive row does not offer Connect again"; }
kill "$app"
wait "$app" 2>/dev/null || true
echo "e2e_clouds: ok"
