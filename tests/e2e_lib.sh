# Shared by the end-to-end tests: a work folder with the program's data folder, every started
# process tracked by PID and stopped at exit, the program's start (start_tovik), polling, window
# queries, the tray host and the looks of the settings window's rows. With screen_tool set, the
# root window gets a background first: under the compositor a bare root leaves stale copies of
# moved windows on the screen.
# Source it after setting tovik and, for the helpers that use them, tray_host, drag_source,
# desktop_peer and screen_tool (absolute paths).
work=$(mktemp -d)
mkdir -p "$work/data"
pids=()
cleanup() {
  local pid
  xdotool mouseup 1 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A process that asks before it ends (Tovik with unsaved edits in its editor) gets 10 s, then
  # is killed, so a failed test never hangs in its cleanup.
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # What the program started on its own and that outlived it (a file manager showing a folder of
  # this test) would hold the test's output open.
  pkill -KILL -f -- "$work/" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -n "${screen_tool:-}" ]; then
  "$screen_tool" root 303846 || { echo "FAIL: no root background" >&2; exit 1; }
fi
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/data/logs/tovik.log" ] && tail -n 30 "$work/data/logs/tovik.log" >&2
  exit 1
}

# Polls `$@` until it succeeds, for at most $limit seconds (20 unless set).
until_true() {
  local deadline=$((SECONDS + ${limit:-20}))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
# The first viewable window of process $1 titled Tovik.
shown_window() {
  local id
  for id in $(xdotool search --all --pid "$1" --name '^Tovik$' 2>/dev/null); do
    viewable "$id" && { echo "$id"; return 0; }
  done
  return 1
}

# Presses hotkey $1 until window $2 hides. The input hook comes up beside the window, so the
# first press is repeated until it is seen.
first_press_hides() {
  local try
  for ((try = 0; try < 10; try++)); do
    xdotool key "$1"
    limit=2 until_true hidden "$2" && return 0
  done
  return 1
}

# The tray of this desktop, up before Tovik looks for one.
start_host() {
  coproc host { exec "$tray_host" serve 2>"$work/host.err"; }
  pids+=("$host_PID")
  read -r -t 20 line <&"${host[0]}" && [ "$line" = ready ] || fail "no tray host: $(cat "$work/host.err")"
}
# Waits for the next icon to register and sets item_service and item_path. An icon that missed
# the tray registers once the tray comes anew.
await_item() {
  if ! read -r -t 10 line <&"${host[0]}"; then
    kill "$host_PID"
    wait "$host_PID" 2>/dev/null || true
    start_host
    read -r -t 30 line <&"${host[0]}" || fail "$1: $(cat "$work"/*.err)"
  fi
  read -r _ item_service item_path <<<"$line"
}
# Picks $1 in the tray icon's menu and waits (at most 30 s) for the program, $app, to end: sets
# code to its exit status.
pick_and_wait() {
  "$tray_host" pick "$item_service" "$item_path" "$1" || fail "no $1 in the tray menu"
  limit=30 until_true sh -c "! kill -0 $app 2>/dev/null" || fail "$1 did not end the program"
  set +e
  wait "$app"
  code=$?
  set -e
}

# Window $1's place and size on the screen in physical pixels: sets win_x, win_y, win_w, win_h.
geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  win_x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  win_y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  win_w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  win_h=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# Moves window $1 to X, Y on the screen ($2, $3), as the window system does when a person drags
# it there, and waits until it is there.
move_window() {
  xdotool windowmove "$1" "$2" "$3"
  until_true placed_at "$@" || fail "window $1 did not move to $2,$3"
}
placed_at() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  grep -qx " *Absolute upper-left X: *$2" <<<"$info" && grep -qx " *Absolute upper-left Y: *$3" <<<"$info"
}

# What a window shows: its own pixels as the compositor gets them, so a window above it does not
# matter. The colour at X, Y as RRGGBB (window_pixel), whether it is colour $4 (shows), and how
# many pixels of a rectangle have one colour.
window_pixel() {
  import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null \
    | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'
}
shows() { [ "$(window_pixel "$1" "$2" "$3")" = "$4" ]; }
colour_count() { # WINDOW X Y WIDTH HEIGHT RRGGBB
  import -window "$1" -crop "$4x$5+$2+$3" -depth 8 txt:- 2>/dev/null | grep -c "#$6" || true
}
shows_many() { (($(colour_count "$@") >= 100)); }

# What a person sees (needs screen_tool set): colour $1 (RRGGBB) showing inside window $2. Sets
# seen_x, seen_y (the middle of what shows in that colour) and seen_n (its pixel count).
seen_in() {
  local out
  geometry "$2" || return 1
  out=$("$screen_tool" find "$1" "$win_x" "$win_y" "$win_w" "$win_h") || return 1
  read -r seen_x seen_y seen_n _ <<<"$out"
}
not_seen_in() { ! seen_in "$@"; }

# Another program's drop target (needs desktop_peer set): 200 x 200 at X, Y that copies (accept),
# refuses (refuse) or takes only a move of (move) what is dropped. Sets peer (its PID), peer_out (where it says "over",
# appended, so a test may empty it) and peer_got (the URIs it received, one a line).
start_peer() {
  peer_out="$work/peer-$1-$2-$3.out"
  peer_got="$work/peer-$1-$2-$3.got"
  rm -f "$peer_out" "$peer_got"
  "$desktop_peer" drop "$1" "$2" "$3" "$peer_got" >>"$peer_out" 2>"$work/peer.err" &
  peer=$!
  pids+=("$peer")
  until_true grep -qx ready "$peer_out" || fail "no drop target: $(cat "$work/peer.err")"
}

# The drop window's border while something is dragged over it: the default accent colour.
drop_highlight=0fa3ff
# A place on the desktop clear of every window the tests make.
away_x=20
away_y=780

# Holds a drag still as a hand does until `$@` succeeds, for at most $limit seconds (20 unless
# set): a drag looks at what lies under the pointer only when the pointer moves, so the hand
# trembles by a pixel while it waits.
tremble_until() {
  local deadline=$((SECONDS + ${limit:-20})) n=0
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    xdotool mousemove_relative -- $((n++ % 2 ? -1 : 1)) 0
    sleep 0.1
  done
}

# Moves the held drag to X, Y and waits until the program there has answered that it takes the
# drag (its drag peer writes "over" to file $3) and, with a window $4 of ours, until that window
# shows its drop highlight, so that a release drops. Fails when the drag never gets there.
drag_over() {
  taken() { grep -qx over "$1" && { [ -z "${2:-}" ] || seen_in "$drop_highlight" "$2"; }; }
  xdotool mousemove "$1" "$2"
  limit=10 tremble_until taken "$3" "${4:-}"
}

# Another program (needs drag_source set) starts a drag of files from its window at 100, 600:
# the pointer presses there and moves past the drag threshold, and the drag holds the pointer on
# return. Sets source_pid and source_out (where it says "over" once a target takes the drag).
start_drag() {
  source_out="$work/source.out"
  "$drag_source" 100 600 "$@" >"$source_out" 2>"$work/source.err" &
  source_pid=$!
  pids+=("$source_pid")
  until_true grep -qx ready "$source_out" || fail "no drag source: $(cat "$work/source.err")"
  # A window just mapped may not take a press yet on a busy machine: the press waits until the
  # pointer's arrival has reached it.
  xdotool mousemove 140 640
  until_true grep -qx entered "$source_out" || fail "the drag source never saw the pointer come in"
  xdotool mousedown 1 mousemove_relative -- 10 0 mousemove_relative -- 10 0
  until_true grep -qx dragging "$source_out" || fail "the drag did not begin"
}
# Lets go of the drag and waits for the source to end.
release_drag() {
  xdotool mouseup 1
  wait "$source_pid" 2>/dev/null || true
}

# Drags files from another program onto the middle of window $1 and lets go there once it has
# taken the drag; one drag (fails, letting go elsewhere, when the window never took it).
drop_files() {
  local window=$1
  shift
  start_drag "$@"
  geometry "$window" || return 1
  if ! drag_over $((win_x + win_w / 2)) $((win_y + win_h / 2)) "$source_out" "$window"; then
    xdotool mousemove "$away_x" "$away_y"
    release_drag
    return 1
  fi
  release_drag
}

# The program's windows and questions (need app set). A shown window of the program titled $1 (a
# pattern), other than the ones given: sets found.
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

# The drop window $1 expanded into the grid by its footer's count, with the tile showing colour
# $2 (needs screen_tool set): sets tile to the tile's middle.
open_grid() {
  local drop=$1
  geometry "$drop"
  local dw=$win_w dh=$win_h
  local stack_x=$((win_x + dw / 2)) stack_y=$((win_y + dh / 2 - 14))
  limit=30 until_true shows_many "$drop" 0 0 "$dw" "$dh" "$2" || fail "no tile of colour $2"
  xdotool mousemove "$stack_x" $((stack_y + 108)) click 1
  expanded() { geometry "$drop" && ((win_w >= 464 && win_h >= 425)); }
  until_true expanded || fail "the footer's count did not expand the window"
  until_true seen_in "$2" "$drop" || fail "no tile of colour $2 in the grid"
  tile=("$seen_x" "$seen_y")
}
# Opens the file on the tile in the editor from its file menu and waits until the editor shows
# the file's colour: sets editor. The program's other shown windows besides the drop window
# follow the menu's background. The menu is told by its width from a toast still showing after
# an earlier save. LABEL FILE_COLOUR MENU_BACKGROUND [WINDOW...]
open_from_menu() {
  xdotool mousemove "${tile[@]}" click 3
  until_true shown_of_width 184 "$drop" "${@:4}" || fail "$1: no file menu on the tile"
  local menu=$found
  until_true shows_many "$menu" 0 0 184 60 "$3" || fail "$1: the file menu did not draw"
  geometry "$menu"
  # Edit is the first row under the icon buttons.
  xdotool mousemove $((win_x + 60)) $((win_y + 142)) click 1
  until_true shown_named 'Tovik Editor' || fail "$1: Edit opened no editor window"
  editor=$found
  until_true hidden "$menu" || fail "$1: the file menu stayed open"
  limit=30 until_true shows_many "$editor" 0 88 1100 600 "$2" || fail "$1: the editor shows no image"
  geometry "$editor"
}
# Opens the image on the tile in the editor as open_from_menu does and marks an edit (the image
# editor's Rotate right). LABEL IMAGE_COLOUR MENU_BACKGROUND [WINDOW...]
open_in_editor() {
  open_from_menu "$@"
  # Rotate right is on the toolbar's second row; the unsaved mark, a dot in the accent colour,
  # follows the file's name.
  xdotool mousemove $((win_x + 274)) $((win_y + 102)) click 1
  until_true shows_some_accent || fail "$1: no unsaved mark after an edit"
}
shows_some_accent() { (($(colour_count "$editor" 0 0 200 44 0FA3FF) >= 8)); }

# A shown window of the program, titled Tovik, WIDTH wide, other than the ones given: sets found.
shown_of_width() {
  local width=$1 id known
  shift
  for id in $(xdotool search --all --pid "$app" --name '^Tovik$' 2>/dev/null); do
    viewable "$id" || continue
    for known in "$@"; do [ "$id" = "$known" ] && continue 2; done
    geometry "$id" && [ "$win_w" = "$width" ] && { found=$id; return 0; }
  done
  return 1
}

# Starts the program, $tovik with the arguments given, on the data folder $tovik_data
# ($work/data unless set), with env's arguments from the array tovik_env before it (assignments,
# --default-signal=INT) and its standard error in $work/tovik.err: sets app. Then waits (at most
# 30 s) for its drop window and sets drop, unless the first argument is --no-wait.
start_tovik() {
  local wait=1
  if [ "${1:-}" = --no-wait ]; then
    wait=0
    shift
  fi
  env "${tovik_env[@]}" "$tovik" --user-data-dir "${tovik_data:-$work/data}" "$@" \
    2>"$work/tovik.err" &
  app=$!
  pids+=("$app")
  ((wait)) || return 0
  drop=$(limit=30 until_true shown_window "$app") || fail "no drop window: $(cat "$work/tovik.err")"
}

# Starts the program in the dark theme ($dark) and opens its settings window through the options
# popup: sets app, drop and settings, with sx, sy the settings window's corner on the screen.
open_settings() {
  local options
  start_tovik
  geometry "$drop"
  limit=30 until_true shows "$drop" $((win_w / 4)) 6 "$dark" || fail "the drop page did not draw"
  xdotool mousemove $((win_x + 36)) $((win_y + 44)) click 1
  until_true shown_of_width 184 "$drop" || fail "the options button opened no options popup"
  options=$found
  until_true shows "$options" 150 20 "$dark" || fail "the options popup did not draw"
  geometry "$options"
  xdotool mousemove $((win_x + 92)) $((win_y + 136)) click 1
  until_true shown_of_width 800 "$drop" "$options" || fail "Settings opened no settings window"
  settings=$found
  until_true shows "$settings" 60 280 "$dark" || fail "the settings page did not draw"
  geometry "$settings"
  sx=$win_x sy=$win_y
}

# A row of the settings window ($settings): the box row_x, row_y, row_w, row_h in it. What the row
# shows is a picture of its light pixels (lighter than row_light, in percent of white), kept in a
# file whose name row_look gives. Two looks are the same when at most 40 pixels differ, so that a
# hover or focus shade behind the edges does not count; another label differs in hundreds.
row_look() {
  local file
  file=$(mktemp "$work/look.XXXXXX")
  import -window "$settings" -crop "${row_w}x${row_h}+${row_x}+${row_y}" png:- 2>/dev/null \
    | convert - -colorspace gray -threshold "${row_light}%" "pgm:$file"
  echo "$file"
}
same_look() {
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [[ "$n" =~ ^[0-9]+$ ]] && ((n <= 40))
}
looks_like() { same_look "$(row_look)" "$1"; }
# The row looks like none of the looks given: sets look to what it shows.
looks_other_than() {
  local now known
  now=$(row_look)
  for known in "$@"; do same_look "$now" "$known" && return 1; done
  look=$now
}
# The same look twice in a row: the row has settled; sets look.
settled() {
  local first
  first=$(row_look)
  sleep 0.2
  looks_like "$first" && look=$first
}
# Saves what window $2 (the settings window unless given) shows as the picture
# $TOVIK_SCREENSHOTS/<snapshot_prefix>-$1.png, when TOVIK_SCREENSHOTS is set.
snapshot() {
  [ -n "${TOVIK_SCREENSHOTS:-}" ] || return 0
  mkdir -p "$TOVIK_SCREENSHOTS"
  import -window "${2:-$settings}" "$TOVIK_SCREENSHOTS/$snapshot_prefix-$1.png" 2>/dev/null || true
}

# Whether the 20 x 20 square around X, Y of window $1 holds a red mark, as the Clouds tab's
# Disconnect button of a connected provider: at least 6 strongly red pixels.
shows_red() {
  local n
  n=$(import -window "$1" -crop "20x20+$(($2 - 10))+$(($3 - 10))" -depth 8 txt:- 2>/dev/null \
    | awk -F'[(),]' 'NR > 1 && $3 > 170 && $4 < 110 && $5 < 110 { n++ } END { print n + 0 }')
  ((n >= 6))
}
