#!/usr/bin/env bash
# The editor window as a person uses it, on the display that tests/with-display made (with a
# compositor), with the pointer and keys through XTest (xdotool):
# - a PNG's Edit row in its file menu opens the editor window with the image;
# - an edit there marks the window as holding unsaved changes;
# - a pen stroke drawn on the image and saved as a copy, after the original was touched, gives
#   "photo (edited).png", which shows as a tile and holds the stroke in its pixels, and the
#   window is clean again;
# - closing the window then asks "Discard unsaved changes?": Cancel keeps the window, Discard
#   closes it;
# - the tray's Quit with unsaved changes asks the same: Cancel keeps the program running,
#   Discard ends it.
#
#   e2e_editor_test.sh TOVIK TRAY_HOST SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
tray_host=$(realpath "$2")
screen_tool=$(realpath "$3")
source "$(dirname "$0")/e2e_lib.sh"

shelf="$work/data/storage/Tovik"
mkdir -p "$shelf"
# One colour a person would notice in the editor, and nowhere else on the screen.
photo=FF7A59
"$screen_tool" solid "$shelf/photo.png" 320 200 "$photo"
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "light"
}
JSON

# Light theme colours: the pages' second background level.
light=EEEEEE

start_host
start_tovik
await_item "no tray icon registered"

open_grid "$drop" "$photo"
edit_photo() { open_in_editor "$1" "$photo" "$light"; }
edit_photo "first edit"
# The window's own Close button asks first; Cancel keeps the window and its edits.
close_button() { geometry "$editor" && xdotool mousemove $((win_x + win_w - 23)) $((win_y + 22)) click 1; }
close_button
until_true question_shown || fail "closing with unsaved edits asked nothing"
answer Cancel
until_true no_question || fail "Cancel left the question on screen"
viewable "$editor" || fail "Cancel closed the editor window"
shows_some_accent || fail "Cancel lost the unsaved mark"
# Closed by the window manager, as the window's frame or a taskbar would: asked again; Discard
# closes it.
wmctrl -ic "$editor"
until_true question_shown || fail "the window manager's close asked nothing"
answer Discard
until_true sh -c "! xwininfo -id $editor >/dev/null 2>&1" || fail "Discard kept the editor window"

# A pen stroke across the part of the photo a person sees (the drop window stays above the
# editor), saved as a copy with Ctrl+S; the window is clean then and closes without a question.
edit_photo "drawing"
geometry "$drop"
dw=$win_w dh=$win_h drop_bottom=$((win_y + win_h))
geometry "$editor"
# The editor's part below the drop window, where colour $1 shows: sets out.
seen_below() { out=$("$screen_tool" find "$1" "$win_x" $((drop_bottom + 4)) "$win_w" $((win_y + win_h - drop_bottom - 4))); }
seen_below "$photo" || fail "no part of the photo shows below the drop window"
read -r _ line_y _ left _ right _ <<<"$out"
xdotool mousemove $((left + 20)) "$line_y" mousedown 1
for ((x = left + 40; x <= right - 20; x += 20)); do
  sleep 0.02
  xdotool mousemove "$x" "$line_y"
done
xdotool mouseup 1
stroke=FF3B30
until_true seen_below "$stroke" || fail "the pen stroke does not show"
tiles_before=$(colour_count "$drop" 0 0 "$dw" "$dh" "$photo")
# The original touched meanwhile, as a sync's download pass leaves an unchanged file: the copy
# still goes beside it.
touch -d 2001-01-01 "$shelf/photo.png"
xdotool key ctrl+s
edited="$shelf/photo (edited).png"
until_true test -s "$edited" || fail "Save copy wrote no \"photo (edited).png\""
no_accent() { ! shows_some_accent; }
until_true no_accent || fail "the window kept its unsaved mark after the save"
red=$(convert "$edited" -depth 8 txt:- | grep -ci "#$stroke" || true)
((red >= 200)) || fail "the saved copy holds $red pixels of the stroke"
two_tiles() { (($(colour_count "$drop" 0 0 "$dw" "$dh" "$photo") >= tiles_before * 3 / 2)); }
until_true two_tiles || fail "no tile of the edited copy"
close_button
until_true sh -c "! xwininfo -id $editor >/dev/null 2>&1" || fail "the saved editor did not close"

# Tray Quit with unsaved edits: Cancel keeps the program, Discard ends it.
edit_photo "second edit"
"$tray_host" pick "$item_service" "$item_path" Quit || fail "no Quit in the tray menu"
until_true question_shown || fail "Quit with unsaved edits asked nothing"
answer Cancel
until_true no_question || fail "Cancel left the quit question on screen"
kill -0 "$app" 2>/dev/null || fail "Cancel did not keep the program running"
viewable "$editor" || fail "the editor went after Cancel"
"$tray_host" pick "$item_service" "$item_path" Quit || fail "no Quit in the tray menu"
until_true question_shown || fail "the second Quit asked nothing"
answer Discard
limit=30 until_true sh -c "! kill -0 $app 2>/dev/null" || fail "Discard did not end the program"
set +e
wait "$app"
code=$?
set -e
((code == 0)) || fail "the program ended with $code"
echo "e2e_editor: ok"
