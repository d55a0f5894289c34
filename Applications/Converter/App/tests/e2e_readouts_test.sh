#!/usr/bin/env bash
# The converter's tabs, tool buttons and File › Close against what it shows, on the X display it is given
# (run it through testing/own-display), driven by real X input from xdotool:
#   e2e_readouts_test.sh PROGRAM FILES_TOOL
# Every wait reads the program's event log (MRCKX_EVENT_LOG) or the screen's pixels with a 60 s limit;
# the short sleeps in the waits only pace the polling. The program gets a home, configuration and
# temporary folder of its own.
#
# The run: a click on a tool button shows that tool alone as chosen; a file handed over gets its tab; a
# tab click shows its file; a file that fails to read leaves the shown file's tab selected; Ctrl-W closes
# the shown file.
set -euo pipefail
program=$1
files_tool=$2
limit=60
name=readouts

work=$(mktemp -d "${TMPDIR:-/tmp}/converter-readouts.XXXXXX")
main=
cleanup() {
    [[ -n "$main" ]] && kill -9 "$main" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
log="$work/events.txt"

mkdir -p "$work/home/.config" "$work/tmp" "$work/files"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" MRCKX_EVENT_LOG="$log"

last_field() { awk -v c="$1" '$1 == c { f = $2 } END { print f }' "$log"; }
# readouts_after N: once more than N read-out lines were written and the program settled, the last one's
# zoom text, tabs' selected flags and tabs' centres in $zoom, $flags, $centres.
readouts_after() {
    wait_count readouts $(($1 + 1))
    settle
    IFS=';' read -r zoom flags centres <<<"$(last_field readouts)"
}
# answer_notices: the default answer for every window of the program but the main one.
answer_notices() {
    for id in $(xdotool search --onlyvisible --pid "$main" 2>/dev/null); do
        [[ "$id" == "$window" ]] && continue
        xdotool windowfocus --sync "$id" 2>/dev/null && key Return || true
    done
}
# read_with_notices N WHAT: a question or notice shows whenever the read gets to it (late on a busy
# machine): answered until more than N read-out lines were written, then once more after the program settled.
read_with_notices() {
    local until_read=$((SECONDS + limit))
    while (($(count readouts) <= $1)); do
        answer_notices
        ((SECONDS < until_read)) || fail "no read-out after $2 within ${limit} s"
        sleep 0.5
    done
    settle
    answer_notices
}
# tab_centre I: the I-th tab's centre (from 0) as "X Y".
tab_centre() { tr ',' '\n' <<<"$centres" | sed -n "$(($1 + 1))p" | tr '_' ' '; }

"$files_tool" "$work/files" 1200 800 || fail "the input files"
first="$work/files/DSC00001.ZRW"
second="$work/files/DSC00002.KX2"
# A camera file whose picture data is cut off: its name and header read, its picture does not.
broken="$work/files/DSC00003.ZRW"
head -c "$(($(stat -c %s "$first") / 2))" "$first" >"$broken"

step "start on a camera file"
"$program" --screenshot "$work/shot.png" "$first" >"$work/out.txt" 2>&1 &
main=$!
wait_count screenshot 1
readouts_after 0
window=$(xdotool search --onlyvisible --pid "$main" | head -n 1)
[[ -n "$window" ]] || fail "no window"
xdotool windowfocus --sync "$window"
[[ "$flags" == 1 ]] || fail "one tab selected expected, the tabs read $flags"

step "a click on a tool button shows that tool alone as chosen"
# The toolbar's items in window pixels, "identifier:x_y_w_h" (the window sits at the screen's origin).
item() {
    tr ',' '\n' <<<"$(field toolbar)" | awk -F: -v id="$1" '$1 == id { print $2 }' | awk -F_ '{ print $1, $2, $3, $4 }'
}
read -r hx hy hw hh <<<"$(item ID_TOOL_HAND)"
read -r zx zy zw zh <<<"$(item ID_TOOL_ZOOM)"
read -r ax ay aw ah <<<"$(item ID_TOOL_SELECTAREA)"
[[ -n "$hw" && -n "$zw" && -n "$aw" ]] || fail "no tool buttons in the toolbar: $(field toolbar)"
# crop NAME X Y W H: the screen's pixels of that box into NAME.png; same A B: the two crops are equal.
crop() { import -window root -crop "$4x$5+$2+$3" +repage "$work/$1.png"; }
same() { [[ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true)" == 0 ]]; }
# The pointer away from the buttons (a hovered button looks raised); the hand is the chosen tool at start.
xdotool mousemove --sync 700 600
crop hand-chosen "$hx" "$hy" "$hw" "$hh"
crop zoom-plain "$zx" "$zy" "$zw" "$zh"
crop area-plain "$ax" "$ay" "$aw" "$ah"
! same hand-chosen area-plain || fail "the chosen hand tool looks as the area tool does"
click $((zx + zw / 2)) $((zy + zh / 2))
xdotool mousemove --sync 700 600
# The zoom button takes the chosen look; the hand button and the area button then look alike: plain.
until_tool=$((SECONDS + limit))
while true; do
    crop zoom-now "$zx" "$zy" "$zw" "$zh"
    crop hand-now "$hx" "$hy" "$hw" "$hh"
    crop area-now "$ax" "$ay" "$aw" "$ah"
    ! same zoom-now zoom-plain && ! same hand-now hand-chosen && same area-now area-plain && break
    ((SECONDS < until_tool)) ||
        fail "after a click on the zoom tool the hand, zoom and area buttons do not show the zoom tool alone as chosen"
    sleep 0.1
done
click $((hx + hw / 2)) $((hy + hh / 2))
xdotool mousemove --sync 700 600

step "a second file gets its tab"
before=$(count readouts)
"$program" "$second" >"$work/second.txt" 2>&1 || fail "the second start ended with $?"
readouts_after "$before"
[[ "$flags" == 01 ]] || fail "the new file's tab is not the selected one: $flags"

step "a click on the first file's tab shows it"
before=$(count readouts)
read -r tx ty <<<"$(tab_centre 0)"
click "$tx" "$ty"
readouts_after "$before"
[[ "$flags" == 10 ]] || fail "the clicked tab is not the selected one: $flags"

step "a tab click back from a zoomed-in small picture reads out the shown picture's zoom"
shown_zoom=$zoom
read -r tx ty <<<"$(tab_centre 0)"
small="$work/files/small.jpg"
convert -size 300x200 gradient:red-blue "$small" || fail "the small JPEG"
before=$(count prompt)
"$program" "$small" >"$work/small.txt" 2>&1 || fail "the small picture's start ended with $?"
# Its notice about a JPEG's settings gets its default answer once it shows (late on a busy machine).
wait_count prompt $((before + 1))
settle
answer_notices
xdotool windowfocus --sync "$window"
before=$(count readouts)
for _ in 1 2 3 4 5 6 7 8; do key ctrl+plus; done
# The zoomed picture's own read-out (late on a busy machine) comes before the click's is waited for.
readouts_after "$before"
before=$(count readouts)
click "$tx" "$ty"
readouts_after "$before"
[[ "${flags:0:1}" == 1 ]] || fail "the clicked first tab is not the selected one: $flags"
[[ "$zoom" == "$shown_zoom" ]] || fail "the first file reads out $zoom after the tab click, $shown_zoom before"

step "a file that fails to read leaves the shown file's tab selected"
# The pane's box in window pixels above the tab strip (which gains the failed file's tab); its picture
# after the failed read is the shown file's, as before.
IFS=_ read -r px py pw ph _ <<<"$(field screenshot)"
[[ -n "$ph" ]] || fail "no pane in the screenshot line: $(field screenshot)"
read -r _ tab_y <<<"$(tab_centre 0)"
((ph = ph < tab_y - 30 - py ? ph : tab_y - 30 - py))
crop pane-before "$px" "$py" "$pw" "$ph"
before=$(count readouts)
"$program" "$broken" >"$work/third.txt" 2>&1 || fail "the third start ended with $?"
# Its question or notice gets its default answer.
read_with_notices "$before" "the failed read"
readouts_after "$before"
[[ "${flags//[^1]/}" == 1 && "${flags:0:1}" == 1 ]] ||
    fail "after the failed read the shown first file's tab is not the one selected: $flags"
# A notice just answered may still cover a part of the pane for a moment.
until_same=$((SECONDS + limit))
while true; do
    crop pane-after "$px" "$py" "$pw" "$ph"
    same pane-before pane-after && break
    ((SECONDS < until_same)) || fail "after the failed read the pane shows another picture than before"
    sleep 0.2
done

step "Ctrl-W closes the shown file"
tabs_before=${#flags}
before=$(count readouts)
xdotool windowfocus --sync "$window"
key ctrl+w
readouts_after "$before"
((${#flags} == tabs_before - 1)) || fail "Ctrl-W left the tabs $flags (before: $tabs_before tabs)"

step "quit with Ctrl-Q"
key ctrl+q
wait_exit
step "passed"
