#!/usr/bin/env bash
# The shelf's menus, jobs and settings as a person uses them, on the display that
# tests/with-display made (with a compositor), with the pointer and keys through XTest
# (xdotool) and each window's pixels read as the compositor gets them:
# - a right click on the stack opens the file-actions popup with its corner at the pointer, also
#   on a desktop scaled by 2;
# - its "Zip folder" puts an archive of the folder into it and a new tile on the stack, and a
#   single file's "Zip" in the expanded grid an archive of that file and a tile in the grid;
# - its "Rename All" with a pattern renames the files on disk;
# - "Copy All to ..." onto a folder whose opens are held (a slow disk, about 12 s for the batch)
#   keeps the toast on screen until it shows the result;
# - choosing the light theme in the settings window turns every window light, also a popup
#   that was loaded before the change, and the settings window stays above the drop window.
#
#   e2e_menus_test.sh TOVIK TRAY_HOST PACED_OPENS
set -euo pipefail
tovik=$(realpath "$1")
tray_host=$(realpath "$2")
paced_opens=$(realpath "$3")
source "$(dirname "$0")/e2e_lib.sh"

# Twenty-four small notes in the default folder: enough for the toast to follow a batch.
shelf="$work/data/storage/Tovik"
mkdir -p "$shelf"
for i in $(seq -w 1 24); do printf 'note %s\n' "$i" >"$shelf/note-$i.txt"; done
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "dark"
}
JSON

# Window geometry in physical pixels: sets wx, wy, ww, wh.
geometry() {
  local info
  info=$(xwininfo -id "$1") || return 1
  wx=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  wy=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  ww=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
  wh=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
}
# A shown window of the program, titled Tovik, WIDTH wide, other than the ones given: sets found.
shown_of_width() {
  local width=$1 id known
  shift
  for id in $(xdotool search --all --pid "$app" --name '^Tovik$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = Tovik ] && viewable "$id" || continue
    for known in "$@"; do [ "$id" = "$known" ] && continue 2; done
    geometry "$id" && [ "$ww" = "$width" ] && { found=$id; return 0; }
  done
  return 1
}

# Window $1 lies above window $2 in the window manager's stacking.
stacked_above() {
  local ids above below
  ids=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' \
    | while read -r id; do echo $((id)); done)
  above=$(grep -nx "$1" <<<"$ids" | cut -d: -f1)
  below=$(grep -nx "$2" <<<"$ids" | cut -d: -f1)
  [ -n "$above" ] && [ -n "$below" ] && ((above > below))
}

# Theme colours: the pages' second background level, dark and light, and the accent.
dark=0F0F0F light=EEEEEE accent=0FA3FF
# Tiles: a plain file's page icon and an archive's badge.
page_icon=3E3F42 zip_badge=8D6E63
# The toast's success mark.
success=1DB451

start_host
# The folder chooser's recent files stay in the work folder too.
mkdir "$work/xdg-data"
tovik_env=(XDG_DATA_HOME="$work/xdg-data")
start_tovik
await_item "no tray icon registered"
# The stack lies in the middle of the collapsed window: sets dw, dh, stack_x, stack_y (on the
# screen) and stack_box (in the window).
find_stack() {
  geometry "$drop"
  dw=$ww dh=$wh
  stack_x=$((wx + dw / 2)) stack_y=$((wy + dh / 2 - 14))
  stack_box=($((dw / 2 - 40)) $((dh / 2 - 64)) 80 100)
}
find_stack
# The page has drawn its strip and tiles.
limit=30 until_true shows "$drop" $((dw / 4)) 6 "$dark" \
  || fail "the drop page did not draw (its strip shows $(window_pixel "$drop" $((dw / 4)) 6))"
until_true shows_many "$drop" "${stack_box[@]}" "$page_icon" || fail "no tiles on the stack"

# A right click on the stack opens the file-actions popup (for the whole folder) with its corner
# at the pointer; sets menu, mx and my once its page has drawn in the theme's colour ($2).
open_file_menu() {
  xdotool mousemove "$stack_x" "$stack_y" click 3
  until_true shown_of_width 184 "$drop" || fail "$1: no file-actions popup after a right click"
  menu=$found
  until_true shows "$menu" 150 20 "$2" \
    || fail "$1: the file-actions popup shows $(window_pixel "$menu" 150 20), not $2"
  geometry "$menu"
  mx=$wx my=$wy
}
# The whole-folder menu of plain files: how far below the popup's top the middles of the Rename
# All button and of the Copy All and Zip folder rows lie.
rename_button=90 copy_row=142 zip_row=210

# The popup's corner is where the pointer is, both in the screen's physical pixels.
open_file_menu "first right click" "$dark"
eval "$(xdotool getmouselocation --shell)"
[ "$mx,$my" = "$X,$Y" ] || fail "the file-actions popup opened at $mx,$my, the pointer is at $X,$Y"

# Zip folder: an archive of the folder's 24 files beside them, and its tile on top of the stack.
shows_many "$drop" "${stack_box[@]}" "$zip_badge" && fail "an archive's tile before zipping"
xdotool mousemove $((mx + 60)) $((my + zip_row)) click 1
until_true test -f "$shelf/Tovik.zip" || fail "Zip folder made no archive: $(ls "$shelf")"
entries=$(zip -sf "$shelf/Tovik.zip" | grep -c '^  note-[0-9]*\.txt$' || true)
[ "$entries" = 24 ] || fail "the archive holds $entries notes: $(zip -sf "$shelf/Tovik.zip")"
until_true shows_many "$drop" "${stack_box[@]}" "$zip_badge" || fail "no tile for the archive"

# Zip in one file's menu, in the expanded grid (newest first, so the folder's archive and then a
# note): an archive of that note alone, and a second archive tile at the head of the grid.
xdotool mousemove "$stack_x" $((stack_y + 108)) click 1
expanded() { geometry "$drop" && ((ww >= 464 && wh >= 425)); }
until_true expanded || fail "the footer's count did not expand the window"
grid_top=($((wx + 231)) $((wy + 128)))
until_true shows_many "$drop" 0 0 "$ww" "$wh" "$page_icon" || fail "no tiles in the grid"
xdotool mousemove "${grid_top[@]}" click 3
until_true shown_of_width 184 "$drop" || fail "no file-actions popup on a tile of the grid"
menu=$found
until_true shows "$menu" 150 20 "$dark" || fail "the one file's popup did not draw"
geometry "$menu"
xdotool mousemove $((wx + 60)) $((wy + zip_row)) click 1
one_zip() { one=$(ls "$shelf" | grep -vx Tovik.zip | grep '\.zip$'); }
until_true one_zip || fail "Zip made no archive of one file: $(ls "$shelf")"
[ "$(zip -sf "$shelf/$one" | grep -c '^  ')" = 1 ] \
  && zip -sf "$shelf/$one" | grep -qx "  ${one%.zip}.txt" \
  || fail "$one holds: $(zip -sf "$shelf/$one")"
geometry "$drop"
two_zip_tiles() { (($(colour_count "$drop" 0 0 "$ww" 260 "$zip_badge") >= 600)); }
until_true two_zip_tiles || fail "no second archive tile in the grid"
# Back to the stack.
xdotool mousemove $((wx + 36)) $((wy + 45)) click 1
collapsed() { geometry "$drop" && ((ww == dw && wh == dh)); }
until_true collapsed || fail "the back button did not collapse the window"

# Copy All onto a slow disk: every file opened in the target is held for half a second, so the
# 26 files take at least 13 s, longer than the 10 s after which the toast's page closes a
# toast that hears nothing. The toast stays on screen through the copy and shows its result.
target="$work/target"
mkdir "$target"
"$paced_opens" "$target" 500 >"$work/paced.out" 2>"$work/paced.err" &
pids+=($!)
until_true grep -qx ready "$work/paced.out" || fail "no slow disk: $(cat "$work/paced.err")"
open_file_menu "copying" "$dark"
xdotool mousemove $((mx + 60)) $((my + copy_row)) click 1
chooser_shown() {
  local id
  for id in $(xdotool search --all --pid "$app" --name '^Copy to$' 2>/dev/null); do
    viewable "$id" && { chooser=$id; return 0; }
  done
  return 1
}
until_true chooser_shown || fail "Copy All to ... showed no folder chooser"
# Typed into the location field from the home folder (the chooser opens on its recent files,
# where a typed folder is not taken).
xdotool windowactivate --sync "$chooser"
xdotool key alt+Home ctrl+l ctrl+a
xdotool type --delay 10 "$target"
xdotool key Return
until_true shown_of_width 168 "$drop" || fail "no toast for the copy"
toast=$found
began=$SECONDS
result_shown() {
  geometry "$toast" && [ "$ww" = 73 ] && shows_many "$toast" 0 0 73 28 "$success"
}
toast_kept=1
toast_watch() {
  viewable "$toast" || { toast_kept=0; return 0; }
  result_shown
}
limit=60 until_true toast_watch || fail "the copy showed no result within a minute"
((toast_kept)) || fail "the toast went away $((SECONDS - began)) s into the copy, before its result"
took=$((SECONDS - began))
((took >= 11)) || fail "the copy took $took s: the slow disk did not hold it"
copied=$(ls -A "$target")
[ "$(grep -c . <<<"$copied")" = 26 ] && ! grep -q '^\.' <<<"$copied" \
  || fail "the target holds: $copied"
# Once the copy is done the program shows the target folder in the desktop's file manager (Thunar
# here); it is closed again, so that the next presses reach the drop window.
file_manager_shown() {
  local id
  for id in $(xdotool search --all --name '^target( |$)' 2>/dev/null); do
    viewable "$id" && { file_manager=$id; return 0; }
  done
  return 1
}
limit=30 until_true file_manager_shown || fail "the copy's target folder did not open in a file manager"
wmctrl -ic "$file_manager"
file_manager_gone() { ! viewable "$file_manager"; }
until_true file_manager_gone || fail "the file manager's window did not close"

# Rename All with the pattern trip-$nn: the folder's 26 files become trip-01 to trip-26 on disk,
# each keeping its extension and its content.
open_file_menu "renaming" "$dark"
xdotool mousemove $((mx + 33)) $((my + rename_button)) click 1
rename_screen() {
  geometry "$drop" && ((ww >= 376 && wh >= 436)) && shows_many "$drop" 322 27 36 36 "$accent"
}
until_true rename_screen || fail "Rename All did not show the rename screen"
# The pattern field under the preview, then the round confirm button at the top right.
# The page shows the start number's field once the pattern holds $nn: only then is it confirmed
# (a key the loaded page missed is typed again, as a person would after looking).
start_field() { shows_many "$drop" 300 292 50 20 2B2C2D; }
for ((try = 0; try < 3; try++)); do
  xdotool mousemove $((wx + 188)) $((wy + 262)) click 1
  xdotool key ctrl+a
  xdotool type --delay 10 'trip-$nn'
  if limit=10 until_true start_field; then break; fi
done
start_field || fail "the rename screen did not take the pattern"
xdotool mousemove $((wx + 340)) $((wy + 45)) click 1
renamed() {
  local names
  names=$(ls -A "$shelf")
  [ "$(grep -cE '^trip-[0-9]{2}\.(txt|zip)$' <<<"$names")" = 26 ] \
    && [ "$(sed 's/\..*//' <<<"$names" | sort -u | tr '\n' ' ')" \
      = "$(printf 'trip-%02d ' {1..26})" ]
}
until_true renamed || fail "the batch rename left: $(ls -A "$shelf" | tr '\n' ' ')"
[ "$(ls "$shelf"/*.zip | grep -c .)" = 2 ] \
  && [ "$(cat "$shelf"/*.txt | sort | tr '\n' ' ')" = "$(printf 'note %02d ' {1..24})" ] \
  || fail "the renamed files lost their contents"

# The light theme, chosen in the settings window, reaches the drop window, the settings window
# and a popup whose page was loaded in the dark theme and hidden while the theme changed.
find_stack
shows "$drop" $((dw / 4)) 6 "$dark" || fail "the drop window is not dark before the change"
xdotool mousemove $((wx + 36)) $((wy + 44)) click 1
until_true shown_of_width 184 "$drop" || fail "the options button opened no options popup"
options=$found
until_true shows "$options" 150 20 "$dark" || fail "the options popup did not draw"
geometry "$options"
xdotool mousemove $((wx + 92)) $((wy + 136)) click 1
until_true shown_of_width 800 "$drop" "$options" || fail "Settings opened no settings window"
settings=$found
until_true shows "$settings" 60 280 "$dark" || fail "the settings page did not draw"
geometry "$settings"
sx=$wx sy=$wy
# The theme's list opens upwards over the rows above it.
xdotool mousemove $((sx + 695)) $((sy + 404)) click 1
until_true shows "$settings" 720 365 202122 || fail "the theme list did not open"
xdotool mousemove $((sx + 655)) $((sy + 365)) click 1
until_true shows "$drop" $((dw / 4)) 6 "$light" \
  || fail "the drop window stayed $(window_pixel "$drop" $((dw / 4)) 6) after choosing Light"
until_true shows "$settings" 60 280 "$light" || fail "the settings window did not turn light"
# The settings window stays above the always-on-top drop window, so a person moves it down, off
# the stack and the menu that opens there, before the next right click; it stays above the drop
# window that the click brought forward.
move_window "$settings" "$sx" $((stack_y + 240))
open_file_menu "after the theme change" "$light"
stacked_above "$settings" "$drop" || fail "the drop window came above the settings window"

# On a desktop scaled by 2 the popup still opens with its corner at the pointer: the page's
# point is in device-independent pixels, the window's place in physical ones.
pick_and_wait Quit
[ "$code" -eq 0 ] || fail "Quit ended the program with $code"
# Placed anew at its anchor, so that the popup fits beside the stack.
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "light"
}
JSON
tovik_env=(GDK_SCALE=2 XDG_DATA_HOME="$work/xdg-data")
start_tovik
await_item "no tray icon registered by the scaled program"
geometry "$drop"
[ "$ww" = 528 ] || fail "the scaled drop window is $ww pixels wide"
until_true shows "$drop" $((ww / 4)) 12 "$light" || fail "the scaled drop page did not draw"
until_true shows_many "$drop" $((ww / 2 - 80)) $((wh / 2 - 128)) 160 200 "$zip_badge" \
  || fail "the scaled stack does not show the archive on top"
# Above the stack's middle, so that the popup fits below the pointer; even, so that the point
# is a whole device-independent pixel.
px=$(((wx + ww / 2) / 2 * 2)) py=$(((wy + wh / 2 - 84) / 2 * 2))
xdotool mousemove "$px" "$py" click 3
until_true shown_of_width 368 "$drop" || fail "no scaled file-actions popup after a right click"
geometry "$found"
[ "$wx,$wy" = "$px,$py" ] \
  || fail "the scaled file-actions popup opened at $wx,$wy, the pointer is at $px,$py"
echo "e2e_menus: ok"
