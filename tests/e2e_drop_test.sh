#!/usr/bin/env bash
# Files in and out of the shelf as a person moves them, on the display that tests/with-display
# made (with a compositor): three pictures dragged from another program onto the drop window
# become three stored files and three tiles showing those pictures (loaded over storage URLs); a
# file dragged across the window shows the drop targets without the stack flashing back, and is
# stored in a new folder when let go on "Create New" and in a folder when let go on its target; a
# tile dragged out to a program that copies it hands over its file's URI and stays, one dragged to
# a program that refuses it stays, and one dragged to a program that takes a move and asks for the
# file to be deleted leaves the shelf. All of it runs at display scale 1 and again at
# scale 2, where the drop window's place follows device-independent pixels and the tile under
# the pointer is still the one dragged. The pointer comes through XTest (xdotool); tiles are
# found by their colours on the screen.
#
#   e2e_drop_test.sh TOVIK DRAG_SOURCE DESKTOP_PEER SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
drag_source=$(realpath "$2")
desktop_peer=$(realpath "$3")
screen_tool=$(realpath "$4")
source "$(dirname "$0")/e2e_lib.sh"

# Three pictures of one colour each, none of them a colour of the page itself.
names=(magenta cyan lime)
declare -A colour=([magenta]=ff00cc [cyan]=00e5ff [lime]=9cff00)
mkdir "$work/fixtures"
for name in "${names[@]}"; do
  "$screen_tool" solid "$work/fixtures/$name.png" 270 184 "${colour[$name]}"
done

# Collapsed and expanded sizes of the drop window and the work area's margin, in DIP.
collapsed=264
expanded_w=464
margin=20

# Drags the tile of colour $1 in window $2 to the middle of the drop target at X, Y ($3, $4)
# that says "over" in file $5, and lets go over it once the target has answered the drag; one
# drag (fails, letting go elsewhere, when the target never answered).
drag_tile() {
  until_true seen_in "$1" "$2" || return 1
  : >"$5"
  xdotool mousemove "$seen_x" "$seen_y" mousedown 1 mousemove_relative -- 10 0 \
    mousemove_relative -- 10 0
  if ! drag_over $(($3 + 100)) $(($4 + 100)) "$5"; then
    xdotool mousemove "$away_x" "$away_y" mouseup 1
    return 1
  fi
  xdotool mouseup 1
}

# What the window at win_x, win_y shows at scale $1 in one look: "stack" when a picture's tile of
# the collapsed stack fills a good part of it (a folder card's small preview does not), "targets"
# when the drop highlight shows, else "other".
frame() {
  local counts n pictures=()
  for n in "${names[@]}"; do pictures+=("${colour[$n]}"); done
  counts=$("$screen_tool" count "$win_x" "$win_y" "$win_w" "$win_h" "${pictures[@]}" "$drop_highlight") \
    || return 1
  read -r -a counts <<<"$counts"
  for n in "${counts[@]:0:${#names[@]}}"; do
    ((n >= 1500 * $1 * $1)) && { echo stack; return 0; }
  done
  ((counts[${#names[@]}] >= 100)) && { echo targets; return 0; }
  echo other
}

# Whether the screen shows the hover mark (the accent colour) $2 DIP below the pointer at scale $1.
hover_below_pointer() {
  eval "$(xdotool getmouselocation --shell)"
  [ "$("$screen_tool" pixel "$X" $((Y + $2 * $1)))" = "$drop_highlight" ]
}

# The drop window at display scale $1, from a fresh data folder.
drop_run() {
  local scale=$1 shelf="$work/data/storage/Tovik" name
  rm -rf "$work/data"
  mkdir -p "$work/data"
  echo '{"saveFilesAfterExtraction": false}' >"$work/data/settings.json"
  tovik_env=(GDK_SCALE="$scale")
  start_tovik

  # Placed at the top centre of the work area, in DIP: the anchor's arithmetic on the area as the
  # program sees it (the physical one divided by the scale), then back to physical pixels.
  local area ax ay aw
  area=$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
  read -r ax ay aw _ <<<"$area"
  local want_x=$(((ax / scale + (aw / scale - collapsed + 1) / 2) * scale))
  local want_y=$(((ay / scale + margin) * scale))
  placed() {
    geometry "$drop" && [ "$win_x,$win_y,$win_w,$win_h" = \
      "$want_x,$want_y,$((collapsed * scale)),$((collapsed * scale))" ]
  }
  until_true placed || fail "scale $scale: the drop window is at $win_x,$win_y ${win_w}x$win_h," \
    "not $want_x,$want_y $((collapsed * scale))x$((collapsed * scale))"

  # Another program drags the three pictures onto the drop window.
  drop_files "$drop" "$work/fixtures/magenta.png" "$work/fixtures/cyan.png" \
    "$work/fixtures/lime.png" || fail "scale $scale: the drop window did not take the drag"
  stored() {
    local name
    for name in "${names[@]}"; do cmp -s "$work/fixtures/$name.png" "$shelf/$name.png" || return 1; done
  }
  until_true stored || fail "scale $scale: the dropped files are not in the shelf: $(ls -R "$work/data/storage")"

  # The stack shows the newest on top.
  any_tile() {
    seen_in "${colour[magenta]}" "$drop" || seen_in "${colour[cyan]}" "$drop" \
      || seen_in "${colour[lime]}" "$drop"
  }
  until_true any_tile || fail "scale $scale: no tile in the stack"

  # A file dragged across the collapsed window from its left edge down to its bottom, wobbling
  # across the page's elements: the drop targets replace the stack, and no look at the window
  # after that shows the stack again.
  echo "a note" >"$work/fixtures/note.txt"
  start_drag "$work/fixtures/note.txt"
  geometry "$drop" || fail "scale $scale: the drop window has no place"
  local step seen shown=0 looks=()
  xdotool mousemove $((win_x - 20 * scale)) $((win_y + 40 * scale))
  for ((step = 0; step < 16; step++)); do
    xdotool mousemove $((win_x + (10 + step * 15 + (step % 3 - 1) * 12) * scale)) \
      $((win_y + (40 + step * 13) * scale))
    seen=$(frame "$scale")
    looks+=("$seen")
    [ "$seen" = targets ] && shown=1
    [ "$shown" = 1 ] && [ "$seen" = stack ] \
      && fail "scale $scale: the stack came back mid-drag: ${looks[*]}"
  done
  ((shown)) || fail "scale $scale: the drag across the window showed no drop targets: ${looks[*]}"

  # Resting on "Folders" opens the folder targets (the Tovik card shows its pictures, small); a
  # release on "Create New" makes a folder named by the date and time holding the file.
  xdotool mousemove $((win_x + 132 * scale)) $((win_y + 48 * scale))
  tremble_until any_tile || fail "scale $scale: resting on Folders opened no folder targets"
  xdotool mousemove $((win_x + 72 * scale)) $((win_y + 122 * scale))
  tremble_until hover_below_pointer "$scale" 45 || fail "scale $scale: Create New did not take the drag"
  release_drag
  created() {
    compgen -G "$work/data/storage/[0-9]*.[0-9]*.20[0-9][0-9]-[0-9]*.[0-9]*.[0-9]*/note.txt" >/dev/null
  }
  until_true created \
    || fail "scale $scale: the drop on Create New is not in a new folder: $(ls -R "$work/data/storage")"
  [ ! -e "$shelf/note.txt" ] || fail "scale $scale: the drop on Create New went to the active folder"

  # A release on the Tovik folder target stores the file there and makes that folder active again
  # (its grid below shows the pictures).
  echo "a memo" >"$work/fixtures/memo.txt"
  start_drag "$work/fixtures/memo.txt"
  xdotool mousemove $((win_x + 100 * scale)) $((win_y + 100 * scale))
  xdotool mousemove $((win_x + 132 * scale)) $((win_y + 48 * scale))
  tremble_until any_tile || fail "scale $scale: resting on Folders opened no folder targets"
  xdotool mousemove "$seen_x" "$seen_y"
  tremble_until hover_below_pointer "$scale" 50 \
    || fail "scale $scale: the Tovik target did not take the drag"
  release_drag
  until_true cmp -s "$work/fixtures/memo.txt" "$shelf/memo.txt" \
    || fail "scale $scale: the drop on the Tovik target is not in Tovik: $(ls -R "$work/data/storage")"

  # Three other programs' drop targets left of the drop window's place. The one that copies is
  # clear of the window on the screen but inside the rectangle the window's DIP bounds would
  # give if they were taken for physical ones: a drop there counts as outside only when the
  # program compares physical pixels with physical pixels. Each lives a minute, so they come up
  # for the drags out.
  local take_x=100 take_y=300 refuse_x=100 refuse_y=80 move_x=100 move_y=540
  start_peer accept "$take_x" "$take_y"
  local take=$peer take_out=$peer_out take_got=$peer_got
  start_peer refuse "$refuse_x" "$refuse_y"
  local refuse=$peer refuse_out=$peer_out refuse_got=$peer_got
  start_peer move "$move_x" "$move_y"
  local mover=$peer move_out=$peer_out move_got=$peer_got

  # The footer's middle button expands the window to the grid, where each picture is a tile of
  # its own.
  xdotool mousemove $((win_x + win_w / 2)) $((win_y + win_h - 28 * scale)) click 1
  is_expanded() { geometry "$drop" && ((win_w >= expanded_w * scale)); }
  until_true is_expanded || fail "scale $scale: the footer did not expand the window (${win_w}x$win_h)"
  declare -A at
  for name in "${names[@]}"; do
    until_true seen_in "${colour[$name]}" "$drop" || fail "scale $scale: no $name tile in the grid"
    at[$name]="$seen_x $seen_y"
  done
  [ "$(printf '%s\n' "${at[@]}" | sort -u | wc -l)" -eq 3 ] \
    || fail "scale $scale: the three tiles are not apart: ${at[*]}"

  # The cyan tile dragged to a program that copies it: that program gets its file's URI, and
  # the file stays on the shelf (the program may read it long after the drop) with its tile.
  drag_tile "${colour[cyan]}" "$drop" "$take_x" "$take_y" "$take_out" \
    || fail "scale $scale: the drag of the cyan tile did not reach the drop target"
  until_true test -s "$take_got" || fail "scale $scale: the drop target got nothing"
  grep -qx "file://.*/storage/Tovik/cyan.png" "$take_got" \
    || fail "scale $scale: the drop target got $(cat "$take_got"), not the cyan tile's file"
  [ "$(wc -l <"$take_got")" -eq 1 ] || fail "scale $scale: more than the one file went: $(cat "$take_got")"
  until_true seen_in "${colour[cyan]}" "$drop" || fail "scale $scale: the copied file's tile did not come back"
  ! limit=2 until_true test ! -e "$shelf/cyan.png" || fail "scale $scale: the copied file left the shelf"
  cmp -s "$work/fixtures/cyan.png" "$shelf/cyan.png" || fail "scale $scale: the copied file changed"

  # The magenta tile dragged to a program that refuses it: the drag ends, the tile shows again
  # and the file stays, also past the time at which a taken one goes.
  drag_tile "${colour[magenta]}" "$drop" "$refuse_x" "$refuse_y" "$refuse_out" \
    || fail "scale $scale: the drag of the magenta tile did not reach the drop target"
  until_true seen_in "${colour[magenta]}" "$drop" || fail "scale $scale: the refused tile did not come back"
  ! limit=2 until_true test ! -e "$shelf/magenta.png" || fail "scale $scale: the refused file left the shelf"
  [ ! -s "$refuse_got" ] || fail "scale $scale: the refusing target got $(cat "$refuse_got")"

  # The lime tile dragged to a program that takes a move and then asks for the file to be
  # deleted: it gets the file's URI, and the file and its tile leave the shelf.
  drag_tile "${colour[lime]}" "$drop" "$move_x" "$move_y" "$move_out" \
    || fail "scale $scale: the drag of the lime tile did not reach the drop target"
  until_true test -s "$move_got" || fail "scale $scale: the moving target got nothing"
  grep -qx "file://.*/storage/Tovik/lime.png" "$move_got" \
    || fail "scale $scale: the moving target got $(cat "$move_got"), not the lime tile's file"
  until_true test ! -e "$shelf/lime.png" || fail "scale $scale: the moved file stayed in the shelf"
  until_true not_seen_in "${colour[lime]}" "$drop" || fail "scale $scale: the moved file's tile stayed"
  cmp -s "$work/fixtures/magenta.png" "$shelf/magenta.png" || fail "scale $scale: the magenta file changed"
  local pid
  for pid in "$app" "$take" "$refuse" "$mover"; do kill "$pid"; done
  for pid in "$app" "$take" "$refuse" "$mover"; do wait "$pid" 2>/dev/null || true; done
}

drop_run 1
drop_run 2
echo "e2e_drop: ok"
