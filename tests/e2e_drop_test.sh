#!/usr/bin/env bash
# Files in and out of the shelf as a person moves them, on the display that tests/with-display
# made (with a compositor): three pictures dragged from another program onto the drop window
# become three stored files and three tiles showing those pictures (loaded over storage URLs); a
# tile dragged out to a program that takes it hands over its file's URI and leaves the shelf, and
# one dragged to a program that refuses it stays. All of it runs at display scale 1 and again at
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
# that says "over" in file $5, and lets go over it, as often as a hand needs (up to six times)
# until the target has answered the drag. A drag let go elsewhere ends without a drop and the
# tile comes back.
drag_tile() {
  local try
  for ((try = 0; try < 6; try++)); do
    until_true seen_in "$1" "$2" || return 1
    : >"$5"
    xdotool mousemove "$seen_x" "$seen_y" mousedown 1 mousemove_relative -- 10 0 \
      mousemove_relative -- 10 0
    if drag_over $(($3 + 100)) $(($4 + 100)) "$5"; then
      xdotool mouseup 1
      return 0
    fi
    xdotool mousemove "$away_x" "$away_y" mouseup 1
  done
  return 1
}

# The drop window at display scale $1, from a fresh data folder.
drop_run() {
  local scale=$1 shelf="$work/data/storage/Tovik" name
  # Two other programs' drop targets left of the drop window's place. The one that takes drops
  # is clear of the window on the screen but inside the rectangle the window's DIP bounds would
  # give if they were taken for physical ones: a drop there counts as outside only when the
  # program compares physical pixels with physical pixels.
  local take_x=100 take_y=300 refuse_x=100 refuse_y=80
  start_peer accept "$take_x" "$take_y"
  local take=$peer take_out=$peer_out take_got=$peer_got
  start_peer refuse "$refuse_x" "$refuse_y"
  local refuse=$peer refuse_out=$peer_out refuse_got=$peer_got
  rm -rf "$work/data"
  mkdir -p "$work/data"
  echo '{"saveFilesAfterExtraction": false}' >"$work/data/settings.json"
  GDK_SCALE=$scale "$tovik" --user-data-dir "$work/data" 2>"$work/tovik.err" &
  app=$!
  pids+=("$app")
  drop=$(limit=30 until_true shown_window "$app") || fail "no drop window: $(cat "$work/tovik.err")"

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

  # The stack shows the newest on top; the footer's middle button expands the window to the grid,
  # where each picture is a tile of its own.
  any_tile() {
    seen_in "${colour[magenta]}" "$drop" || seen_in "${colour[cyan]}" "$drop" \
      || seen_in "${colour[lime]}" "$drop"
  }
  until_true any_tile || fail "scale $scale: no tile in the stack"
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

  # The cyan tile dragged to a program that takes it: that program gets its file's URI, and the
  # file and its tile leave the shelf (half a second after the drop).
  drag_tile "${colour[cyan]}" "$drop" "$take_x" "$take_y" "$take_out" \
    || fail "scale $scale: the drag of the cyan tile did not reach the drop target"
  until_true test -s "$take_got" || fail "scale $scale: the drop target got nothing"
  grep -qx "file://.*/storage/Tovik/cyan.png" "$take_got" \
    || fail "scale $scale: the drop target got $(cat "$take_got"), not the cyan tile's file"
  [ "$(wc -l <"$take_got")" -eq 1 ] || fail "scale $scale: more than the one file went: $(cat "$take_got")"
  until_true test ! -e "$shelf/cyan.png" || fail "scale $scale: the taken file stayed in the shelf"
  until_true not_seen_in "${colour[cyan]}" "$drop" || fail "scale $scale: the taken file's tile stayed"

  # The magenta tile dragged to a program that refuses it: the drag ends, the tile shows again
  # and the file stays, also past the time at which a taken one goes.
  drag_tile "${colour[magenta]}" "$drop" "$refuse_x" "$refuse_y" "$refuse_out" \
    || fail "scale $scale: the drag of the magenta tile did not reach the drop target"
  until_true seen_in "${colour[magenta]}" "$drop" || fail "scale $scale: the refused tile did not come back"
  ! limit=2 until_true test ! -e "$shelf/magenta.png" || fail "scale $scale: the refused file left the shelf"
  [ ! -s "$refuse_got" ] || fail "scale $scale: the refusing target got $(cat "$refuse_got")"
  cmp -s "$work/fixtures/lime.png" "$shelf/lime.png" || fail "scale $scale: the lime file changed"
  local pid
  for pid in "$app" "$take" "$refuse"; do kill "$pid"; done
  for pid in "$app" "$take" "$refuse"; do wait "$pid" 2>/dev/null || true; done
}

drop_run 1
drop_run 2
echo "e2e_drop: ok"
