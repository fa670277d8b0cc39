#!/usr/bin/env bash
# A drop of 2,000 files from another program onto the drop window, on the display that
# tests/with-display made: every one of them is stored, with its bytes, and nothing else is.
#
#   e2e_drop_many_test.sh TOVIK DRAG_SOURCE SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
drag_source=$(realpath "$2")
screen_tool=$(realpath "$3")
source "$(dirname "$0")/e2e_lib.sh"

count=2000
mkdir "$work/many"
files=()
for ((i = 0; i < count; i++)); do
  printf 'file %d\n' "$i" >"$work/many/f$i.txt"
  files+=("$work/many/f$i.txt")
done

start_tovik

shelf="$work/data/storage/Tovik"
drop_files "$drop" "${files[@]}" || fail "the drop window did not take the drag"
all_stored() { [ -d "$shelf" ] && [ "$(find "$shelf" -maxdepth 1 -type f | wc -l)" -ge "$count" ]; }
limit=180 until_true all_stored \
  || fail "$(find "$shelf" -maxdepth 1 -type f 2>/dev/null | wc -l) of $count dropped files are stored"
[ "$(find "$shelf" -maxdepth 1 -type f | wc -l)" -eq "$count" ] \
  || fail "more files are stored than were dropped: $(ls "$shelf" | head)"
for ((i = 0; i < count; i++)); do
  cmp -s "$work/many/f$i.txt" "$shelf/f$i.txt" || fail "f$i.txt is not stored as it was dropped"
done
echo "e2e_drop_many: ok"
