#!/usr/bin/env bash
# The PDF editor as a person uses it, on the display that tests/with-display made (with a
# compositor), with the pointer and keys through XTest (xdotool): a PDF's Edit row in its file
# menu opens it in the editor window; a stroke drawn with Draw, page 2 turned with its Rotate
# right in the pages panel and Ctrl+S leave a copy "(edited)" beside it whose page 2 is turned and
# whose page 1 holds the drawing, while the original stays as it was. A second stroke, closed at
# once by the window manager (Alt+F4) while pdf.js still holds it open, asks first; Cancel keeps
# it and Ctrl+S saves it.
#
#   e2e_pdf_editor_test.sh TOVIK TRAY_HOST SCREEN_TOOL
set -euo pipefail
tovik=$(realpath "$1")
tray_host=$(realpath "$2")
screen_tool=$(realpath "$3")
source "$(dirname "$0")/e2e_lib.sh"

shelf="$work/data/storage/Tovik"
mkdir -p "$shelf"
# Two pages of one colour each: the first shows on the tile and in the editor.
page1=FF7A59
python3 - "$shelf/doc.pdf" <<'PY'
import sys
pages = ["1 0.478 0.349", "0.369 0.851 0.537"]
objects = ["<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (3 + 2 * i) for i in range(len(pages))), len(pages))]
for i, colour in enumerate(pages):
    content = "%s rg 0 0 612 792 re f" % colour
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (4 + 2 * i))
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
out, offsets = b"%PDF-1.7\n", []
for n, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (n, body.encode())
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
original=$(sha256sum <"$shelf/doc.pdf")
cat >"$work/data/settings.json" <<'JSON'
{
  "theme": "light"
}
JSON

start_host
start_tovik
await_item "no tray icon registered"

open_grid "$drop" "$page1"
open_from_menu "open" "$page1" EEEEEE

# The toolbar's Draw, then a stroke across the page shown, beside the pages panel, at height $1.
stroke() {
  xdotool mousemove $((win_x + 178)) $((win_y + 66)) click 1
  sleep 1
  xdotool mousemove $((win_x + 400)) $((win_y + $1)) mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((win_x + 400 + step * 40)) $((win_y + $1 + (step % 2) * 30))
  done
  xdotool mouseup 1
}
stroke 450
# Escape ends the drawing and returns to Select, whose toolbar is one row again.
xdotool key Escape
until_true shows_some_accent || fail "no unsaved mark after the drawing"
# Page 2's Rotate right, under its thumbnail in the pages panel.
xdotool mousemove $((win_x + 75)) $((win_y + 501)) click 1
# The turned document is reopened at page 2, which then fills the viewer.
limit=30 until_true shows_many "$editor" 200 100 800 600 5ED989 || fail "page 2 was not turned and shown"
turned() { pdfinfo -f 2 -l 2 "$1" 2>/dev/null | grep -Eq '^Page +2 rot: +90$'; }
xdotool key ctrl+s
copy="$shelf/doc (edited).pdf"
limit=30 until_true test -s "$copy" || fail "Ctrl+S saved no copy: $(ls "$shelf")"
turned "$copy" || fail "page 2 of the copy is not turned: $(pdfinfo -f 1 -l 2 "$copy")"
pdfinfo -f 1 -l 1 "$copy" | grep -Eq '^Page +1 rot: +0$' || fail "page 1 of the copy was turned"
qpdf --qdf --object-streams=disable "$copy" "$work/copy.qdf.pdf"
grep -aq '/Subtype /Ink' "$work/copy.qdf.pdf" || fail "the copy holds no drawing"
[ "$(sha256sum <"$shelf/doc.pdf")" = "$original" ] || fail "the original changed"
inks() { qpdf --qdf --object-streams=disable "$1" - | grep -ac '/Subtype /Ink'; }

# A second stroke, on page 2, and the window manager's close at once: asked first, Cancel keeps
# the stroke, and Ctrl+S saves a copy that holds it beside the first.
stroke 300
xdotool key alt+F4
until_true question_shown || fail "Alt+F4 right after a stroke asked nothing"
answer Cancel
until_true no_question || fail "Cancel left the question on screen"
viewable "$editor" || fail "Cancel closed the editor window"
shows_many "$editor" 200 100 800 600 FF3B30 || fail "the stroke is gone after Cancel"
saved=$(ls "$shelf" | wc -l)
xdotool key ctrl+s
more_files() { (($(ls "$shelf" | wc -l) > saved)); }
limit=30 until_true more_files || fail "Ctrl+S after Cancel saved no copy: $(ls "$shelf")"
second=$(ls -t "$shelf"/*.pdf | head -n 1)
limit=10 until_true sh -c "qpdf --check '$second' >/dev/null 2>&1" || fail "the second copy is not a whole PDF"
(($(inks "$second") >= 2)) || fail "the second copy lacks the stroke kept by Cancel"

# Saved: the tray's Quit ends the program without asking.
"$tray_host" pick "$item_service" "$item_path" Quit || fail "no Quit in the tray menu"
limit=30 until_true sh -c "! kill -0 $app 2>/dev/null" || fail "Quit did not end the program"
set +e
wait "$app"
code=$?
set -e
((code == 0)) || fail "the program ended with $code"
echo "e2e_pdf_editor: ok"
