#!/usr/bin/env bash
# The converter end to end on the X display it is given (run it through testing/own-display), driven by
# real X input from xdotool:   e2e_test.sh PROGRAM FILES_TOOL [WIDTH HEIGHT]
# Every wait reads the program's event log (MRCKX_EVENT_LOG) or the program's windows with a 60 s limit;
# the short sleeps in the waits only pace the polling. The program gets a home, configuration and
# temporary folder of its own. CTest gives a smaller picture (WIDTH HEIGHT).
#
# The run: a link file opens a version; the grab shows the fitted picture; the exposure slider, rotate
# right by its key and a tone-curve point each leave one undo step; Ctrl-Z and Ctrl-Shift-Z; the desktop's
# quit holds at the save question while edits are unsaved; Ctrl-S stores the edit in the file's version;
# Export through the File menu and its save panel writes a JPEG and tells the browser's pipe; a second
# start hands over the second file, whose Save converts it; Ctrl-Q ends the program cleanly.
set -euo pipefail
program=$1
files_tool=$2
width=${3:-6000}
height=${4:-4000}
limit=60
name=e2e

work=$(mktemp -d "${TMPDIR:-/tmp}/converter-e2e.XXXXXX")
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
    done
    if [[ -n "${reader:-}" ]]; then kill "$reader" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

mkdir -p "$work/home/.config" "$work/tmp" "$work/files"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
log="$work/events.txt"
export MRCKX_EVENT_LOG="$log"

# last_step: "CODE STEPS" of the last command line (run, undone or redone), "- 0" before any.
last_step() { awk 'NF == 5 { c = $1; s = $5 } END { print (c == "" ? "-" : c), s + 0 }' "$log"; }
# expect_step CODE STEPS: once the program settled, the last command was CODE and left STEPS undo steps.
expect_step() {
    settle
    local now
    now=$(last_step)
    [[ "$now" == "$1 $2" ]] || fail "after the step the last command and undo steps are '$now', expected '$1 $2'"
}
drag() {
    xdotool mousemove --sync "$1" "$2" mousedown 1
    local i
    for i in 1 2 3 4 5 6; do
        xdotool mousemove --sync $(($1 + ($3 - $1) * i / 6)) $(($2 + ($4 - $2) * i / 6))
    done
    xdotool mouseup 1
}
focus_main() { xdotool windowfocus "$window"; }
# mark_windows: the program's windows shown now (the main one, a navigator) are not what a later
# wait_window waits for.
marked=
mark_windows() { marked=" $(xdotool search --onlyvisible --pid "$main" 2>/dev/null | tr '\n' ' ') "; }
# unmarked_windows: the program's windows shown now besides the main one and those at mark_windows.
unmarked_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$main" 2>/dev/null); do
        [[ "$id" == "$window" || "$marked" == *" $id "* ]] || echo "$id"
    done
}
# wait_window: until a window of the program's shows that was not there at mark_windows; its id in
# $shown, its title in $shown_title.
wait_window() {
    local until=$((SECONDS + limit)) id
    shown=
    while true; do
        for id in $(unmarked_windows); do
            shown=$id
            shown_title=$(xdotool getwindowname "$id" 2>/dev/null) || continue
            return 0
        done
        ((SECONDS < until)) || fail "no $1 within ${limit} s"
        sleep 0.1
    done
}
# has_focus ID: the window has the keyboard (X's input focus).
has_focus() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
# wait_question [KEY]: until a question of the program's shows, then KEY (Return, its default button)
# once it has the keyboard; until it is gone. A key that came before the toolkit was ready for it is
# pressed again a second later.
wait_question() {
    wait_window "question"
    answer_window "$shown" "${1:-Return}" question
}
# wait_panel TITLE: until the panel of that title shows and has the keyboard; a question on the way (a
# picture shown thinned is read whole before it is exported) gets its default button.
wait_panel() {
    local until=$((SECONDS + limit))
    while true; do
        wait_window "panel '$1'"
        [[ "$shown_title" == "$1" ]] && break
        wait_question
        ((SECONDS < until)) || fail "no panel '$1' within ${limit} s"
    done
    xdotool windowfocus "$shown" 2>/dev/null || true
}

# wait_saved BEFORE: until the program has told of a save beyond BEFORE (its 20006 lines) and the windows
# shown since mark_windows (the write's progress, a question) are gone, then settle. A main thread held up
# during the write leaves the log still while the progress is up, which settle alone takes for rest.
wait_saved() {
    wait_count 20006 $(($1 + 1))
    local until=$((SECONDS + limit)) extra
    while true; do
        extra=$(unmarked_windows)
        extra=${extra%%$'\n'*}
        [[ -z "$extra" ]] && break
        ((SECONDS < until)) || fail "window $extra '$(xdotool getwindowname "$extra" 2>/dev/null)' stayed after the save"
        sleep 0.1
    done
    settle
}

# The input: a camera file with versions and a second camera file of another generation.
"$files_tool" "$work/files" "$width" "$height" || fail "the input files"
zrw="$work/files/DSC00001.ZRW"
kx2="$work/files/DSC00002.KX2"

# The browser's link file asking for version 1.
link="$work/files/DSC00001.gax"
printf 'MRCGA:%s?Version=001' "$zrw" >"$link"
step "start with a link file"
"$program" --screenshot "$work/shot.png" "$link" >"$work/out.txt" 2>&1 &
main=$!
started+=("$main")
wait_count screenshot 1
[[ ! -e "$link" ]] || fail "the link file is still there"
wait_count 20009 1 DSC00001.ZRW

step "the window's grab shows the fitted picture"
IFS=_ read -r px py pw ph cw ch bar <<<"$(field screenshot)"
covered=$((bar > 15 ? bar : 15))
# Inside the pane, less what the tab strip and side panel cover: the picture's box of pixels that are not
# the pane's background (252, 251, 251).
box=$(convert "$work/shot.png" -crop "$((pw - covered))x$((ph - covered))+$px+$py" +repage \
    -fill black +opaque "rgb(252,251,251)" -fill white -opaque "rgb(252,251,251)" -format '%@' info:)
IFS='x+' read -r bw bh bx by <<<"$box"
near() { (($1 - $2 <= 1 && $2 - $1 <= 1)); }
near "$bw" "$cw" && near "$bh" "$ch" || fail "picture box $box, expected ${cw}x$ch"
# Centred in the pane less its scrollers.
near "$bx" $(((pw - bar - cw) / 2)) && near "$by" $(((ph - bar - ch) / 2)) || fail "picture box $box not centred"

window=$(xdotool search --onlyvisible --pid "$main" | head -n 1)
[[ -n "$window" ]] || fail "no window"
xdotool windowfocus --sync "$window"
# The side bar's edit pane: its top-left corner in window (= screen) pixels.
IFS=_, read -r _ _ _ _ sx sy _ _ _ <<<"$(field sidebar)"

step "the toolbar's information item shows its tool tip under the resting pointer"
info=$(field toolbar | tr ',' '\n' | awk -F: '$1 == "ID_PALETTE_IMAGEINFORMATION" { print $2 }')
[[ -n "$info" ]] || fail "no information item in the toolbar"
IFS=_ read -r ix iy iw ih <<<"$info"
mark_windows
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2))
wait_window "tool tip"
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih + 200))

step "drag the docked exposure slider"
settle
click $((sx + 45)) $((sy + 10)) # the exposure palette's title opens it
row=$((sy + 44))
# The slider's knob ends the blue fill of its groove, once the palette is open.
knob=0
until_open=$((SECONDS + limit))
while ((knob == 0)); do
    ((SECONDS < until_open)) || fail "no exposure slider at row $row"
    sleep 0.1
    import -window root "$work/side.png"
    knob=$(convert "$work/side.png" -crop "200x1+$((sx + 5))+$row" +repage txt:- |
        awk -F'[ ,:()]+' 'NR > 1 && $3 < 120 && $5 > 150 { x = $1 } END { print x + 0 }')
done
knob=$((sx + 5 + knob))
read -r _ steps <<<"$(last_step)"
before=$(count 10011)
drag $((knob + 4)) "$row" $((knob - 40)) "$row"
wait_count 10011 $((before + 1))
expect_step 10011 $((steps + 1))
steps=$((steps + 1))

step "rotate right by the Edit menu's key"
before=$(count 10005)
key ctrl+bracketright
wait_count 10005 $((before + 1))
expect_step 10005 $((steps + 1))
steps=$((steps + 1))

step "drag a tone-curve point"
# The curve's area under the palette's title: the drag waits until the opened palette has drawn there and
# holds still, however long that takes on a loaded machine.
curve_area() { import -window root -crop "200x160+$((sx + 51))+$((sy + 420))" +repage ppm:- 2>/dev/null | md5sum; }
closed=$(curve_area)
click $((sx + 45)) $((sy + 324)) # the tone-curve palette's title, below the open exposure palette
until_curve=$((SECONDS + limit))
drawn=$closed
while true; do
    ((SECONDS < until_curve)) || fail "the tone-curve palette did not open"
    sleep 0.2
    now=$(curve_area)
    [[ "$now" != "$closed" && "$now" == "$drawn" ]] && break
    drawn=$now
done
before=$(count 10021)
drag $((sx + 151)) $((sy + 522)) $((sx + 151)) $((sy + 480))
wait_count 10021 $((before + 1))
expect_step 10021 $((steps + 1))
steps=$((steps + 1))

step "undo and redo by their keys"
before=$(count 10021)
key ctrl+z
wait_count 10021 $((before + 1))
expect_step 10021 $((steps - 1))
key ctrl+shift+z
wait_count 10021 $((before + 2))
expect_step 10021 "$steps"

step "keys in the version list record a step only when they move to another version"
# The version pane below the edit pane: its title opens it at the height of its list.
IFS=_, read -r _ _ _ _ _ _ _ _ vx vy vw _ <<<"$(field sidebar)"
click $((vx + 55)) $((vy + 9))
settle
# The edited version's row is the selected one: the list's highlight at the right of the rows.
until_list=$((SECONDS + limit))
selected=0
while ((selected == 0)); do
    ((SECONDS < until_list)) || fail "no selected version row"
    sleep 0.1
    import -window root "$work/versions.png"
    selected=$(convert "$work/versions.png" -crop "1x400+$((vx + vw - 40))+$((vy - 360))" +repage txt:- |
        awk -F'[ ,:()]+' 'NR > 1 && $3 < 100 && $5 > 150 && $4 > 90 { n++; y += $2 } END { print (n > 20 ? int(y / n) : 0) }')
done
click $((vx + vw - 40)) $((vy - 360 + selected))
key shift ctrl a
expect_step 10021 "$steps"
key Down
expect_step 10041 $((steps + 1))
key ctrl+z
expect_step 10041 "$steps"

step "the desktop's quit holds at the save question while edits are unsaved"
prompts=$(count prompt)
mark_windows
kill -TERM "$main"
wait_count prompt $((prompts + 1))
wait_question space # its Cancel, which has the keyboard
settle
kill -0 "$main" 2>/dev/null || fail "the program ended with unsaved edits"

step "save the edit into the opened version"
"$files_tool" --versions "$zrw" >"$work/versions-before.txt" || fail "the versions before Save"
was=$(stat -c '%i %Y %s' "$zrw")
saves=$(count 20006)
focus_main
mark_windows
key ctrl+s
until_saved=$((SECONDS + limit))
while [[ "$(stat -c '%i %Y %s' "$zrw")" == "$was" ]]; do
    ((SECONDS < until_saved)) || fail "the camera file is unchanged after Save"
    sleep 0.1
done
wait_saved "$saves"
"$files_tool" --versions "$zrw" >"$work/versions-after.txt" || fail "the saved file's versions do not read"
# Lines: "<count> <current>", then each version's exposure; the link file opened version 1.
mapfile -t was <"$work/versions-before.txt"
mapfile -t now <"$work/versions-after.txt"
((${#now[@]} == ${#was[@]})) && [[ "${now[0]}" == "${was[0]}" && "${now[1]}" == "${was[1]}" &&
    "${now[3]}" == "${was[3]}" && "${now[2]}" != "${was[2]}" ]] ||
    fail "versions before Save: ${was[*]}, after: ${now[*]}; expected only version 1's exposure changed"

step "export through the File menu"
pipe_dir="$TMPDIR/tavu-mireal-$(id -u)"
mkdir -p "$pipe_dir"
chmod 700 "$pipe_dir"
mkfifo "$pipe_dir/tavuRawApp_Pipe"
timeout "$limit" cat "$pipe_dir/tavuRawApp_Pipe" >"$work/pipe.txt" &
reader=$!
focus_main
mark_windows
# Alt alone puts the keyboard on the menu bar; the File menu opens at its first item, Export is the
# fourth.
key alt
key Right Down Down Down Down Return
wait_panel "Develop and Save"
# The options' labels at the panel's bottom left: dark ink on the panel's light ground, once it painted.
until_painted=$((SECONDS + limit))
light=0 ink=0
until ((light > 60 && ink > 40)); do
    ((SECONDS < until_painted)) || fail "the export options' labels: ${light} % light ground, $ink ink pixels"
    sleep 0.2
    import -window "$shown" "$work/panel.png"
    read -r _ panel_h <<<"$(identify -format '%w %h' "$work/panel.png")"
    read -r light ink <<<"$(convert "$work/panel.png" -crop "130x190+0+$((panel_h - 200))" +repage -colorspace gray \
        txt:- | awk -F'[ ,:()]+' 'NR > 1 { n++; if ($3 > 150) l++; if ($3 < 90) k++ } END { print int(100 * l / n), k + 0 }')"
done
# The file panel's focus order: name, type filter, Save, Cancel, then the accessory's format pop-up,
# whose first item is JPEG. The format first: it sets the name's extension.
# The panel opens in the picture's folder: the name alone puts the export beside it.
key Tab Tab Tab Tab Up alt+n ctrl+a
xdotool type --delay 10 "export.jpg"
key Return
until_export=$((SECONDS + limit))
until [[ -s "$work/files/export.jpg" ]] && djpeg "$work/files/export.jpg" >/dev/null 2>&1; do
    ((SECONDS < until_export)) || fail "no decodable export"
    sleep 0.1
done
# The pixels as the sensor lies, turned by the file's orientation tag as a viewer shows them.
read -r ew eh orientation <<<"$(identify -format '%w %h %[orientation]' "$work/files/export.jpg")"
case "$orientation" in
LeftTop | RightTop | RightBottom | LeftBottom) read -r ew eh <<<"$eh $ew" ;;
esac
((ew < eh)) || fail "the export shows ${ew}x$eh ($orientation), not turned"
jpeginfo -c "$work/files/export.jpg" >/dev/null || fail "jpeginfo finds the export damaged"
wait "$reader" || true
reader=
grep -q 'export.jpg' "$work/pipe.txt" || fail "the browser's pipe got no refresh"
settle

step "a second start hands over the second camera file"
"$program" "$kx2" >"$work/second.txt" 2>&1 || fail "the second start ended with $?"
wait_count 20009 1 DSC00002.KX2
settle

step "the menus open the palettes and the saved settings"
# menu_item MENU DOWNS: from the keyboard, the menu bar's menu at that index opened at its first enabled
# item, DOWNS items further down, then MORE keys (a submenu's), then Return.
menu_item() {
    local menu=$1 downs=$2 moves=() i
    shift 2
    focus_main
    key alt
    for ((i = 0; i < menu; i++)); do moves+=(Right); done
    moves+=(Down)
    for ((i = 0; i < downs; i++)); do moves+=(Down); done
    key "${moves[@]}" "$@" Return
}
# open_palette TITLE MENU DOWNS [MORE]: the menu item shows a window of that title.
open_palette() {
    local title=$1
    shift
    mark_windows
    menu_item "$@"
    wait_window "palette '$title'"
    [[ "$shown_title" == "$title" ]] || fail "the menu showed '$shown_title', expected '$title'"
}
# The Palette menu: Information, Navigator, Side Panel, Hide All, Reset, then the floating palettes.
open_palette "Histogram" 5 5
open_palette "Development 1" 5 6
open_palette "Development 2" 5 7
open_palette "Development 3" 5 8
# Edit with nothing to undo opens at Development Settings; the saved settings are its submenu's last item.
open_palette "Saved settings" 2 0 Right Up

step "File's Open Recent offers the files opened, newest first"
# The newest of the program's list of opened files, as its defaults keep it.
newest() {
    grep -A2 '<key>RecentDocuments</key>' "$XDG_CONFIG_HOME/MirealConverterKX/defaults.plist" 2>/dev/null |
        sed -n 's|.*<string>\(.*\)</string>.*|\1|p'
}
[[ "$(newest)" == "$kx2" ]] || fail "the newest opened file is '$(newest)', expected $kx2"
# Open, Open Collection, then Open Recent: the second file, then the first, which opens again.
menu_item 1 2 Right Down
until_recent=$((SECONDS + limit))
until [[ "$(newest)" == "$zrw" ]]; do
    ((SECONDS < until_recent)) || fail "Open Recent did not open $zrw (the newest is '$(newest)')"
    sleep 0.1
done
settle

step "Open Collection starts the browser"
browser="$(realpath "$(dirname "$program")")/MirealGallerioKX"
if [[ -x "$browser" ]]; then
    menu_item 1 1
    until_browser=$((SECONDS + limit))
    started_browser=
    while [[ -z "$started_browser" ]]; do
        ((SECONDS < until_browser)) || fail "no browser started"
        sleep 0.1
        # Only the one this run's converter started: it inherited the event log's name.
        for proc in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$browser" 2>/dev/null | cut -d/ -f3); do
            tr '\0' '\n' <"/proc/$proc/environ" 2>/dev/null | grep -qxF "MRCKX_EVENT_LOG=$log" || continue
            started_browser=$proc
        done
    done
    started+=("$started_browser")
    kill -9 "$started_browser" 2>/dev/null || true
else
    step "no browser beside the program: its start is not checked"
fi

step "Window's Zoom and Minimise and the application's Hide ask the window manager"
# No window manager runs here: the requests it would get, as the root window sees them.
stdbuf -oL xev -root -event structure -event substructure -event property >"$work/root.txt" 2>/dev/null &
started+=($!)
# requests ATOM [main|others]: the client messages of that type seen, for the main window or the others.
requests() {
    awk -v atom="($1)" -v main="$(printf '0x%x,' "$window")" -v which="${2:-}" '
        /^ClientMessage event/ { target = $NF; next }
        index($0, atom) && target != "" {
            if (which == "" || (which == "main") == (target == main)) k++
            target = ""
        }
        END { print k + 0 }' "$work/root.txt" 2>/dev/null || echo 0
}
# Until xev listens: a property of the root window's changed, then seen.
until_xev=$((SECONDS + limit))
until grep -q "(E2E_PROBE)" "$work/root.txt" 2>/dev/null; do
    ((SECONDS < until_xev)) || fail "xev does not listen"
    xprop -root -f E2E_PROBE 8s -set E2E_PROBE x
    sleep 0.2
done
# wait_requests ATOM WHICH AT_LEAST
wait_requests() {
    local until=$((SECONDS + limit))
    while (($(requests "$1" "$2") < $3)); do
        ((SECONDS < until)) || fail "$(requests "$1" "$2") request(s) $1 for $2 within ${limit} s, expected $3"
        sleep 0.1
    done
}
# The maximise toggled twice (the menus' own pop-ups ask for states of their own).
menu_item 6 1
wait_requests _NET_WM_STATE main 1
settle
zoomed=$(requests _NET_WM_STATE main)
menu_item 6 1
wait_requests _NET_WM_STATE main $((zoomed + 1))
menu_item 6 0
wait_requests WM_CHANGE_STATE main 1
settle
(($(requests WM_CHANGE_STATE others) == 0)) || fail "Minimise asked for other windows besides the main one"
# About, Settings, Hide: the main window is minimised already, the five palettes follow.
menu_item 0 2
wait_requests WM_CHANGE_STATE others 5
settle

step "turn the second file and save it, converting it"
focus_main
key ctrl+bracketright
wait_count 10005 1 DSC00002.KX2
expect_step 10005 1
# Escape answers the converting save's question with Cancel: nothing is written.
mark_windows
key ctrl+s
wait_question Escape
settle
[[ ! -e "$work/files/DSC00002.ZRW" ]] || fail "the save went on after Escape"
saves=$(count 20006)
focus_main
mark_windows
key ctrl+s
wait_question
until_zrw=$((SECONDS + limit))
until [[ -s "$work/files/DSC00002.ZRW" ]]; do
    ((SECONDS < until_zrw)) || fail "no converted camera file"
    sleep 0.1
done
wait_saved "$saves"
"$files_tool" --versions "$work/files/DSC00002.ZRW" >/dev/null || fail "the converted file does not read"

step "zoomed in, the navigator shows its zoom buttons below the thumbnail"
focus_main
key ctrl+plus
# The navigator panel: the program's small window; its bottom row holds the buttons at its left and right
# ends over the panel's dark ground.
until_nav=$((SECONDS + limit))
buttons=0
while ((buttons < 2)); do
    ((SECONDS < until_nav)) || fail "no navigator with its two buttons shown"
    sleep 0.2
    for id in $(xdotool search --onlyvisible --pid "$main" 2>/dev/null); do
        [[ "$id" == "$window" ]] && continue
        read -r nav_w nav_h < <(xdotool getwindowgeometry "$id" 2>/dev/null |
            awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }') || continue
        ((nav_w > 0 && nav_w <= 130 && nav_h > 40)) || continue
        import -window "$id" "$work/navigator.png" 2>/dev/null || continue
        buttons=0
        for x in 3 $((nav_w - 33)); do
            light=$(convert "$work/navigator.png" -crop "30x21+$x+$((nav_h - 23))" +repage txt:- |
                awk -F'[ ,:()]+' 'NR > 1 && $3 > 170 && $3 - $4 < 8 && $4 - $3 < 8 && $4 - $5 < 8 && $5 - $4 < 8 { k++ }
                    END { print k + 0 }')
            ((light > 300)) && buttons=$((buttons + 1))
        done
    done
done

step "quit with Ctrl-Q"
focus_main
key ctrl+q
wait_exit
[[ -f "$XDG_CONFIG_HOME/Mireal Converter KX/3.0/config.xml" ]] || fail "no config.xml"
[[ "$(field threads)" == 0 ]] || fail "threads of its own left: $(field threads)"
step "passed"
