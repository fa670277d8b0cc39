#!/usr/bin/env bash
# Files dragged out of the shelf into a real file manager (Thunar, on the display that
# tests/with-display made, with a compositor), with the shelf set not to keep dragged files, so
# the drag offers a move: the whole stack (two pictures and a file of 300 MiB) moved into a folder
# that already holds one of the names, the file manager's question answered "Cancel" and, after
# a restart, "Rename". Each file ends at the target or on the shelf, never nowhere, with its
# bytes; a file the file manager moved leaves the shelf and its tile goes.
#
#   e2e_dragout_test.sh TOVIK SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
screen_tool=$(realpath "$2")
source "$(dirname "$0")/e2e_lib.sh"
command -v thunar >/dev/null || fail "no thunar (scripts/setup installs it)"

# The file manager's settings and state, and Tovik's, of this test only.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/share"
shelf="$work/data/storage/Tovik"
target="$work/target"
mkdir -p "$shelf" "$target" "$work/fixtures"
echo '{"saveFilesAfterExtraction": false}' >"$work/data/settings.json"

# The stack shows the newest file on top (by whole seconds): the pictures come a second after
# the big file, so one of them is on top.
truncate -s 300M "$work/fixtures/big.bin"
printf 'the big one' | dd of="$work/fixtures/big.bin" conv=notrunc status=none
"$screen_tool" solid "$work/fixtures/a.png" 270 184 00e5ff
"$screen_tool" solid "$work/fixtures/same.png" 270 184 ff00cc
"$screen_tool" solid "$work/fixtures/theirs.png" 40 40 9cff00
cp --sparse=always "$work/fixtures/big.bin" "$shelf/big.bin"
second=$(date +%s)
until [ "$(date +%s)" != "$second" ]; do sleep 0.05; done
cp "$work/fixtures/a.png" "$work/fixtures/same.png" "$shelf/"
cp "$work/fixtures/theirs.png" "$target/same.png"
names=(big.bin a.png same.png)

# The file manager on the target folder, right of and below the drop window.
thunar "$target" >"$work/thunar.out" 2>&1 &
thunar_pid=$!
pids+=("$thunar_pid")
thunar_window() {
  local id
  for id in $(xdotool search --all --pid "$thunar_pid" --name '^target' 2>/dev/null); do
    viewable "$id" && { echo "$id"; return 0; }
  done
  return 1
}
fm=$(limit=30 until_true thunar_window) || fail "no file manager window: $(cat "$work/thunar.out")"
xdotool windowsize "$fm" 480 400 windowmove "$fm" 760 340
# Clear of the drop window at the top centre (the window manager adds its frame).
placed_low() { geometry "$fm" && ((win_x >= 760 && win_y >= 340 && win_w == 480)); }
until_true placed_low || fail "the file manager did not move below the drop window"
# Empty space in its view, away from the icons at its top left and the status bar.
drop_x=$((win_x + win_w - 80)) drop_y=$((win_y + win_h - 100))

# The pointer's picture over the bare desktop, before any drag.
xdotool mousemove "$away_x" "$away_y"
idle_cursor=$("$screen_tool" cursor)
cursor_is_not() { [ "$("$screen_tool" cursor)" != "$1" ]; }

# The file manager's question about a name the folder holds: sets question.
fm_question() {
  local id
  for id in $(xdotool search --all --pid "$thunar_pid" --name '^Confirm to replace' 2>/dev/null); do
    viewable "$id" && { question=$id; return 0; }
  done
  return 1
}
# Presses its button $1: "Cancel" is the first on its bottom row, "Rename" the last.
press_answer() {
  geometry "$question"
  local x=$((win_x + 60))
  [ "$1" = Rename ] && x=$((win_x + win_w - 60))
  xdotool mousemove "$x" $((win_y + win_h - 24)) click 1
}

# Starts Tovik on the shelf and waits for the stack to show a picture on top: sets app, drop
# and seen_x, seen_y.
start_on_shelf() {
  start_tovik
  a_picture() { seen_in ff00cc "$drop" || seen_in 00e5ff "$drop"; }
  limit=30 until_true a_picture || fail "$1: the stack does not show the pictures"
}
stop_tovik() {
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# The file manager frames its view in the theme's drop colour while it takes the drag there (its
# answer is with the X server by then, ahead of a release that follows).
fm_takes_drag() {
  geometry "$fm" && (($("$screen_tool" count "$win_x" "$win_y" "$win_w" "$win_h" 4e9a06) >= 600))
}

# Drags the stack into the file manager's view as a move (Shift held, as a person asks a file
# manager to move) and lets go once the file manager has taken the drag; then waits for its
# question about the name it already holds and answers it with the button $2.
drag_stack_in() {
  xdotool mousemove "$seen_x" "$seen_y" mousedown 1 mousemove_relative -- 10 0 \
    mousemove_relative -- 10 0
  xdotool mousemove "$away_x" "$away_y"
  # The drag holds the pointer (and the keyboard) once the picture changes.
  limit=20 tremble_until cursor_is_not "$idle_cursor" || fail "$1: the drag did not begin"
  xdotool keydown shift
  xdotool mousemove "$drop_x" "$drop_y"
  if ! limit=20 tremble_until fm_takes_drag; then
    xdotool mousemove "$away_x" "$away_y" mouseup 1 keyup shift
    fail "$1: the file manager did not take the drag"
  fi
  xdotool mouseup 1 keyup shift
  limit=30 until_true fm_question || fail "$1: the file manager asked nothing about same.png"
  press_answer "$2"
  until_true hidden "$question" || fail "$1: the question stayed after $2"
}

# Every file of the stack is on the shelf or at the target with its bytes, and not both; the
# target's own same.png is untouched.
where_each_is() {
  local name on_shelf at_target
  cmp -s "$work/fixtures/theirs.png" "$target/same.png" || fail "$1: the target's same.png changed"
  for name in "${names[@]}"; do
    on_shelf=0 at_target=0
    [ -e "$shelf/$name" ] && { cmp -s "$work/fixtures/$name" "$shelf/$name" || fail "$1: $name changed on the shelf"; on_shelf=1; }
    if [ "$name" = same.png ]; then
      for f in "$target"/same*.png; do
        [ "$f" = "$target/same.png" ] && continue
        cmp -s "$work/fixtures/same.png" "$f" && at_target=1
      done
    elif [ -e "$target/$name" ]; then
      cmp -s "$work/fixtures/$name" "$target/$name" || fail "$1: $name reached the target changed"
      at_target=1
    fi
    ((on_shelf + at_target == 1)) || fail "$1: $name is on the shelf $on_shelf and at the target $at_target times: shelf $(ls "$shelf"), target $(ls "$target")"
  done
}

# "Cancel": the file manager stops its move; what it did not move stays on the shelf.
start_on_shelf cancel
drag_stack_in cancel Cancel
where_each_is cancel
[ -e "$shelf/same.png" ] || fail "cancel: the file whose name the target holds left the shelf"
# The picture that stayed shows again once the drag has ended.
until_true seen_in ff00cc "$drop" || fail "cancel: the picture left on the shelf does not show"
stop_tovik

# "Rename": the file manager moves everything, the picture under a new name.
start_on_shelf rename
drag_stack_in rename Rename
gone_from_shelf() { local n; for n in "${names[@]}"; do [ ! -e "$shelf/$n" ] || return 1; done; }
limit=60 until_true gone_from_shelf || fail "rename: files stayed on the shelf: $(ls "$shelf")"
where_each_is rename
no_picture() { ! seen_in ff00cc "$drop" && ! seen_in 00e5ff "$drop"; }
until_true no_picture || fail "rename: the moved pictures' tiles stayed"
stop_tovik
echo "e2e_dragout: ok"
