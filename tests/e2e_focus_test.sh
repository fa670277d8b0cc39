#!/usr/bin/env bash
# Where the keyboard focus and the pointer's first press go, and what a tooltip is, in the program
# on the display that tests/with-display made (with a compositor), with the pointer and keys
# through XTest (xdotool):
# - Escape in the options popup or in a file menu gives the focus back to the drop window, and so
#   does Escape in the folder chooser of a file menu's "Copy All to ...";
# - with a file menu open, one press on the options button opens the options popup;
# - resting on the options button shows the page's own tip in the theme's colours, and no native
#   tooltip window;
# - the editor opened from a tile of the expanded grid, closed, leaves the grid expanded and the
#   focus in the drop window.
#
#   e2e_focus_test.sh TOVIK SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
screen_tool=$(realpath "$2")
source "$(dirname "$0")/e2e_lib.sh"

shelf="$work/data/storage/Tovik"
mkdir -p "$shelf"
# A colour nothing else shows.
photo=FF7A59
"$screen_tool" solid "$shelf/photo.png" 320 200 "$photo"
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "dark"
}
JSON
# Dark theme colours: the pages' second background level, and the tip's background.
dark=0F0F0F tip=3E3F42

# The window with the keyboard focus is $1.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus_back() {
  until_true focused "$drop" || fail "$1 left the focus on window $(xdotool getwindowfocus) ($(xdotool getwindowfocus getwindowname 2>/dev/null), $(xwininfo -id "$(xdotool getwindowfocus)" 2>/dev/null | grep -E 'Map State|Width' | tr -s ' \n' ' ')), not the drop window $drop"
}
# A native tooltip window of any program is on the screen.
native_tooltip() {
  local w
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    viewable "$w" && xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && return 0
  done
  return 1
}

tovik_env=(XDG_DATA_HOME="$work/xdg-data")
start_tovik
geometry "$drop"
dx=$win_x dy=$win_y dw=$win_w dh=$win_h
limit=30 until_true shows "$drop" $((dw / 4)) 6 "$dark" || fail "the drop page did not draw"
until_true focused "$drop" || fail "the drop window did not take the focus at start"
options_button=($((dx + 36)) $((dy + 44)))
stack=($((dx + dw / 2)) $((dy + dh / 2 - 14)))

# Escape in the options popup.
xdotool mousemove "${options_button[@]}" click 1
until_true shown_of_width 184 "$drop" || fail "the options button opened no options popup"
options=$found
until_true focused "$options" || fail "the options popup did not take the focus"
xdotool key Escape
until_true hidden "$options" || fail "Escape left the options popup open"
focus_back "Escape in the options popup"

# Escape in the whole folder's file menu.
open_menu() {
  xdotool mousemove "${stack[@]}" click 3
  until_true shown_of_width 184 "$drop" || fail "$1: no file menu after a right click"
  menu=$found
  until_true shows "$menu" 150 20 "$dark" || fail "$1: the file menu did not draw"
  until_true focused "$menu" || fail "$1: the file menu did not take the focus"
}
open_menu "Escape"
xdotool key Escape
until_true hidden "$menu" || fail "Escape left the file menu open"
focus_back "Escape in a file menu"

# With the file menu open, one press on the options button closes the menu and opens the options.
open_menu "first press"
xdotool mousemove "${options_button[@]}" click 1
until_true viewable "$options" || fail "the first press on the options button, with a file menu open, opened nothing"
until_true hidden "$menu" || fail "the press on the drop window left the file menu open"
xdotool key Escape
until_true hidden "$options" || fail "Escape left the options popup open"
focus_back "Escape in the options popup opened by the first press"

# The folder chooser of "Copy All to ...", cancelled.
open_menu "Copy All to"
geometry "$menu"
xdotool mousemove $((win_x + 60)) $((win_y + 142)) click 1
chooser_shown() {
  local id
  for id in $(xdotool search --all --pid "$app" --name '^Copy to$' 2>/dev/null); do
    viewable "$id" && { chooser=$id; return 0; }
  done
  return 1
}
until_true chooser_shown || fail "Copy All to ... showed no folder chooser"
until_true focused "$chooser" || fail "the folder chooser did not take the focus"
# The menu closes a moment after the chooser took its focus, as a person sees it go before they
# answer the chooser.
until_true hidden "$menu" || fail "the file menu stayed open behind the folder chooser"
xdotool key Escape
until_true hidden "$chooser" || fail "Escape left the folder chooser open"
focus_back "Cancelling the folder chooser"

# The options button's tip: the page's own, under the button, in the dark theme's colours.
tip_box=(8 60 64 24)
(($(colour_count "$drop" "${tip_box[@]}" "$tip") < 40)) || fail "the tip's colour shows before the pointer rests"
xdotool mousemove "${options_button[@]}"
until_true shows_many "$drop" "${tip_box[@]}" "$tip" || fail "resting on the options button showed no tip"
limit=2 until_true native_tooltip && fail "a native tooltip shows over the drop window"
xdotool mousemove "$away_x" "$away_y"

# The editor from a tile of the expanded grid: closed, the grid stays and the drop window has the
# focus.
open_grid "$drop" "$photo"
open_from_menu "the grid's editor" "$photo" "$dark"
wmctrl -ic "$editor"
until_true sh -c "! xwininfo -id $editor >/dev/null 2>&1" || fail "the editor window did not close"
focus_back "Closing the editor"
geometry "$drop"
((win_w >= 464 && win_h >= 425)) || fail "the drop window is ${win_w}x$win_h after the editor closed"
# The grid's tile of the photo is where it was (its picture may have become the fitted copy);
# a stack would show it in the middle of the window.
near() { (($1 - $2 <= 20 && $2 - $1 <= 20)); }
seen_in "$photo" "$drop" && near "$seen_x" "${tile[0]}" && near "$seen_y" "${tile[1]}" \
  || fail "the grid collapsed after the editor closed: the photo shows at ${seen_x:-?},${seen_y:-?}, not ${tile[0]},${tile[1]}"
echo "e2e_focus: ok"
