#!/usr/bin/env bash
# The editor window as a person uses it, on the display that tests/with-display made (with a
# compositor), with the pointer and keys through XTest (xdotool):
# - a PNG's Edit row in its file menu opens the editor window with the image;
# - an edit there marks the window as holding unsaved changes;
# - a pen stroke drawn on the image and saved as a copy gives "photo (edited).png", which shows
#   as a tile and holds the stroke in its pixels, and the window is clean again;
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

# A shown window of the program titled $1 (a pattern), other than the ones given: sets found.
shown_named() {
  local name=$1 id known
  shift
  for id in $(xdotool search --all --pid "$app" --name "$name" 2>/dev/null); do
    viewable "$id" || continue
    for known in "$@"; do [ "$id" = "$known" ] && continue 2; done
    found=$id
    return 0
  done
  return 1
}
is_dialog() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; }
# The question on screen: sets question.
question_shown() {
  local id
  for id in $(xdotool search --all --pid "$app" --name '^Tovik$' 2>/dev/null); do
    viewable "$id" && is_dialog "$id" && { question=$id; return 0; }
  done
  return 1
}
no_question() { ! question_shown; }
# Answers the question on screen with the button $1 ("Discard" or "Cancel"): the question's two
# buttons share its bottom row, the confirming one on the left.
answer() {
  geometry "$question"
  local x=$((win_x + win_w / 4))
  [ "$1" = Cancel ] && x=$((win_x + win_w * 3 / 4))
  xdotool mousemove "$x" $((win_y + win_h - 20)) click 1
}

# Light theme colours: the pages' second background level and the accent.
light=EEEEEE accent=0FA3FF

start_host
"$tovik" --user-data-dir "$work/data" 2>"$work/tovik.err" &
app=$!
pids+=("$app")
await_item "no tray icon registered"
drop=$(limit=30 until_true shown_window "$app") || fail "no drop window: $(cat "$work/tovik.err")"

# The grid: the footer's count expands the window; its first tile is the photo.
geometry "$drop"
dw=$win_w dh=$win_h
stack_x=$((win_x + dw / 2)) stack_y=$((win_y + dh / 2 - 14))
limit=30 until_true shows_many "$drop" 0 0 "$dw" "$dh" "$photo" || fail "no tile of the photo"
xdotool mousemove "$stack_x" $((stack_y + 108)) click 1
expanded() { geometry "$drop" && ((win_w >= 464 && win_h >= 425)); }
until_true expanded || fail "the footer's count did not expand the window"
until_true seen_in "$photo" "$drop" || fail "no tile of the photo in the grid"
tile=("$seen_x" "$seen_y")

# Opens the photo's editor from its file menu: sets editor.
open_editor() {
  xdotool mousemove "${tile[@]}" click 3
  until_true shown_named '^Tovik$' "$drop" || fail "$1: no file menu on the photo's tile"
  local menu=$found
  until_true shows_many "$menu" 0 0 184 60 "$light" || fail "$1: the file menu did not draw"
  geometry "$menu"
  # Edit is the first row under the icon buttons.
  xdotool mousemove $((win_x + 60)) $((win_y + 142)) click 1
  until_true shown_named 'Tovik Editor' || fail "$1: Edit opened no editor window"
  editor=$found
  until_true hidden "$menu" || fail "$1: the file menu stayed open"
  limit=30 until_true shows_many "$editor" 0 88 1100 600 "$photo" \
    || fail "$1: the editor shows no photo"
}
# The image editor's Rotate right button, on the toolbar's second row; the unsaved mark, a dot in
# the accent colour, follows the file's name.
rotate_right() {
  geometry "$editor"
  xdotool mousemove $((win_x + 274)) $((win_y + 102)) click 1
  until_true shows_some_accent || fail "$1: no unsaved mark after an edit"
}
edit_photo() {
  open_editor "$1"
  rotate_right "$1"
}
shows_some_accent() { (($(colour_count "$editor" 0 0 200 44 "$accent") >= 8)); }
no_accent() { ! shows_some_accent; }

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
# editor), saved as a copy with Ctrl+S.
open_editor "drawing"
geometry "$drop"
drop_bottom=$((win_y + win_h))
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
until_true shows_some_accent || fail "the pen stroke left no unsaved mark"
stroke=FF3B30
until_true seen_below "$stroke" || fail "the pen stroke does not show"
tiles_before=$(colour_count "$drop" 0 0 "$dw" "$dh" "$photo")
xdotool key ctrl+s
edited="$shelf/photo (edited).png"
until_true test -s "$edited" || fail "Save copy wrote no \"photo (edited).png\""
until_true no_accent || fail "the window kept its unsaved mark after the save"
red=$(convert "$edited" -depth 8 txt:- | grep -ci "#$stroke" || true)
((red >= 200)) || fail "the saved copy holds $red pixels of the stroke"
two_tiles() { (($(colour_count "$drop" 0 0 "$dw" "$dh" "$photo") >= tiles_before * 3 / 2)); }
until_true two_tiles || fail "no tile of the edited copy"

# Tray Quit with unsaved edits: Cancel keeps the program, Discard ends it.
rotate_right "second edit"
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
