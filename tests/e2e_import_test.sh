#!/usr/bin/env bash
# The first start in a data folder of the earlier desktop version, on the display that
# tests/with-display made (with a compositor): its encrypted settings store (made by Node with
# the key this build holds) brings its hotkey, its light theme and a Google Drive token along;
# the hotkey then works, the drop window and the settings page are light, the Clouds tab shows
# Google Drive connected, the store is kept as a backup and the token is in the token store. A second start imports nothing.
#
#   e2e_import_test.sh TOVIK TRAY_HOST STORE_KEY
set -euo pipefail
tovik=$(realpath "$1")
tray_host=$(realpath "$2")
key=$3
fixtures=$(realpath "$(dirname "$0")/../src/migrate/testdata/make_fixtures.mjs")
source "$(dirname "$0")/e2e_lib.sh"
[ -n "$key" ] || fail "this build holds no key for the earlier version's settings store"

# Launch entries and the sealing key of this test only.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
# Google Drive's client values, as a packaged build holds them (nothing is asked of Google).
export TOVIK_DRIVE_CLIENT_ID=tovik-e2e TOVIK_DRIVE_CLIENT_SECRET=tovik-e2e-secret
cat >"$work/earlier.json" <<'JSON'
{
  "theme": "light",
  "modifierKey": "ctrl+alt+y",
  "saveFilesAfterExtraction": false,
  "cloudTokens": {
    "drive": "{\"access_token\":\"at-e2e\",\"refresh_token\":\"rt-e2e\",\"expires_at\":4102444800000}"
  },
  "somethingElse": 1
}
JSON
node "$fixtures" store "$key" "$work/earlier.json" "$work/data/config.json"
light=EEEEEE

start_host
start_tovik
await_item "no tray icon registered"
geometry "$drop"
limit=30 until_true shows "$drop" $((win_w / 4)) 6 "$light" \
  || fail "the drop window is not light: $(window_pixel "$drop" $((win_w / 4)) 6)"

# The imported hotkey hides the drop window and shows it again.
first_press_hides ctrl+alt+y "$drop" || fail "the imported hotkey did not hide the drop window"
xdotool key ctrl+alt+y
until_true viewable "$drop" || fail "the imported hotkey did not show the drop window"

# The settings page, opened from the options popup, is light too.
geometry "$drop"
xdotool mousemove $((win_x + 36)) $((win_y + 44)) click 1
until_true shown_of_width 184 "$drop" || fail "the options button opened no options popup"
options=$found
until_true shows "$options" 150 20 "$light" || fail "the options popup did not draw"
geometry "$options"
xdotool mousemove $((win_x + 92)) $((win_y + 136)) click 1
until_true shown_of_width 800 "$drop" "$options" || fail "Settings opened no settings window"
settings=$found
until_true shows "$settings" 60 280 "$light" \
  || fail "the settings page is not light: $(window_pixel "$settings" 60 280)"

# The imported token shows in the Clouds tab: the Google Drive row offers Disconnect (its red
# button), as for a provider connected here.
geometry "$settings"
xdotool mousemove $((win_x + 62)) $((win_y + 142)) click 1
until_true shows_red "$settings" 748 146 \
  || fail "the Clouds tab does not show the imported Google Drive as connected"

# The store is kept as a backup, the settings and the token are this program's now.
data=$work/data
[ ! -e "$data/config.json" ] || fail "config.json is still in place"
backups=("$data"/config.json.electron-*.bak)
[ ${#backups[@]} = 1 ] && [ -s "${backups[0]}" ] || fail "no single backup of config.json: ${backups[*]}"
grep -q '"modifierKey": "ctrl+alt+y"' "$data/settings.json" || fail "settings.json: $(cat "$data/settings.json")"
[ -s "$data/clouds.bin" ] || fail "no token store"
grep -q 'msg="imported Electron settings" clouds=1 ' "$data/logs/tovik.log" \
  || fail "the import's record is missing"

# A second start imports nothing.
pick_and_wait Quit
[ "$code" -eq 0 ] || fail "Quit ended the program with $code"
tokens=$(sha256sum <"$data/clouds.bin")
start_tovik
await_item "no tray icon registered on the second start"
[ "$(grep -c 'msg="imported Electron settings"' "$data/logs/tovik.log")" = 1 ] \
  || fail "the second start imported again"
backups=("$data"/config.json.*.bak)
[ ${#backups[@]} = 1 ] || fail "the second start made another backup: ${backups[*]}"
[ "$(sha256sum <"$data/clouds.bin")" = "$tokens" ] || fail "the second start changed the tokens"
pick_and_wait Quit
[ "$code" -eq 0 ] || fail "Quit ended the second start with $code"
echo "e2e_import: ok"
