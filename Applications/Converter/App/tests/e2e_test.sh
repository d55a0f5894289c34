#!/usr/bin/env bash
# The converter end to end on the X display it is given (run it through testing/own-display), driven by
# real X input from xdotool:   e2e_test.sh PROGRAM FILES_TOOL [WIDTH HEIGHT]
# Every wait reads the program's event log (MRCKX_EVENT_LOG) with a 60 s limit; the short sleeps in the
# waits only pace the polling. The program gets a home, configuration and temporary folder of its own.
#
# E2E_ALL=1 adds the steps whose commands arrive with saving, exporting and the edit and view commands
# (undo, redo, rotate, the menus' key equivalents): rotate right by its key, Ctrl-Z and Ctrl-Shift-Z,
# Ctrl-S with the new version in the file, Export through the File menu and its save panel with the
# browser's pipe told, Save of the second file converting it, and Ctrl-Q. Without it the run ends with the
# desktop's quit instead: the unsaved edits hold it at the save question, and a clean second run quits
# with 0.
set -euo pipefail
program=$1
files_tool=$2
width=${3:-6000}
height=${4:-4000}
all=${E2E_ALL:-0}
limit=60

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
fail() {
    echo "e2e: FAILED: $*" >&2
    [[ -f "$log" ]] && grep -v "^2000[09] " "$log" | tail -n 30 >&2
    [[ -n "${E2E_KEEP:-}" ]] && cp -r "$work" "$E2E_KEEP"
    exit 1
}
step() { echo "e2e: $*"; }

mkdir -p "$work/home/.config" "$work/tmp" "$work/files"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
log="$work/events.txt"
export MRCKX_EVENT_LOG="$log"

# count CODE [NAME]: the log's lines of CODE (for the document NAME).
count() {
    awk -v c="$1" -v n="${2:-}" '$1 == c && (n == "" || $2 == n) { k++ } END { print k + 0 }' "$log" 2>/dev/null || echo 0
}
# wait_count CODE AT_LEAST [NAME]: until the log holds that many lines of CODE.
wait_count() {
    local until=$((SECONDS + limit))
    while (($(count "$1" "${3:-}") < $2)); do
        ((SECONDS < until)) || fail "no $2 line(s) of $1 ${3:-} within ${limit} s"
        sleep 0.05
    done
}
# settle: until the log has not grown for half a second (developments and redraws done).
settle() {
    local until=$((SECONDS + limit)) size=-1 now
    while true; do
        now=$(wc -l <"$log")
        [[ "$now" == "$size" ]] && return 0
        ((SECONDS < until)) || fail "the program never settled"
        size=$now
        sleep 0.5
    done
}
field() { awk -v c="$1" '$1 == c { print $2; exit }' "$log"; }
# last_step: "CODE STEPS" of the last command line (run, undone or redone), "- 0" before any.
last_step() { awk 'NF == 5 { c = $1; s = $5 } END { print (c == "" ? "-" : c), s + 0 }' "$log"; }
# expect_step CODE STEPS: once the program settled, the last command was CODE and left STEPS undo steps.
expect_step() {
    settle
    local now
    now=$(last_step)
    [[ "$now" == "$1 $2" ]] || fail "after the step the last command and undo steps are '$now', expected '$1 $2'"
}
click() { xdotool mousemove --sync "$1" "$2" click 1; }
drag() {
    xdotool mousemove --sync "$1" "$2" mousedown 1
    local i
    for i in 1 2 3 4 5 6; do
        xdotool mousemove --sync $(($1 + ($3 - $1) * i / 6)) $(($2 + ($4 - $2) * i / 6))
    done
    xdotool mouseup 1
}
key() { xdotool key --clearmodifiers "$@"; }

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

if [[ "$all" == 1 ]]; then
    step "rotate right by the View menu's key"
    before=$(count 10005)
    key ctrl+bracketright
    wait_count 10005 $((before + 1))
    expect_step 10005 $((steps + 1))
    steps=$((steps + 1))
fi

step "drag a tone-curve point"
click $((sx + 45)) $((sy + 324)) # the tone-curve palette's title, below the open exposure palette
sleep 0.3
before=$(count 10021)
drag $((sx + 151)) $((sy + 522)) $((sx + 151)) $((sy + 480))
wait_count 10021 $((before + 1))
expect_step 10021 $((steps + 1))
steps=$((steps + 1))

if [[ "$all" == 1 ]]; then
    step "undo and redo by their keys"
    before=$(count 10021)
    key ctrl+z
    wait_count 10021 $((before + 1))
    expect_step 10021 $((steps - 1))
    key ctrl+shift+z
    wait_count 10021 $((before + 2))
    expect_step 10021 "$steps"

    step "save the edit into the camera file"
    cp "$zrw" "$work/before.ZRW"
    key ctrl+s
    wait_count 20008 $(($(count 20008) + 1)) DSC00001.ZRW
    settle
    cmp -s "$zrw" "$work/before.ZRW" && fail "the camera file is unchanged after Save"

    step "export through the File menu"
    pipe_dir="$TMPDIR/tavu-mireal-$(id -u)"
    mkdir -p "$pipe_dir"
    chmod 700 "$pipe_dir"
    mkfifo "$pipe_dir/tavuRawApp_Pipe"
    timeout "$limit" cat "$pipe_dir/tavuRawApp_Pipe" >"$work/pipe.txt" &
    reader=$!
    key alt+f
    key Down Down Down Return # File > Export
    xdotool sleep 0.5 type --delay 20 "$work/files/export.jpg"
    key Return
    until_export=$((SECONDS + limit))
    until [[ -s "$work/files/export.jpg" ]] && djpeg "$work/files/export.jpg" >/dev/null 2>&1; do
        ((SECONDS < until_export)) || fail "no decodable export"
        sleep 0.1
    done
    read -r ew eh <<<"$(identify -format '%w %h' "$work/files/export.jpg")"
    ((ew < eh)) || fail "the export is ${ew}x$eh, not turned"
    wait "$reader" || true
    reader=
    grep -q 'export.jpg' "$work/pipe.txt" || fail "the browser's pipe got no refresh"
fi

step "a second start hands over the second camera file"
"$program" "$kx2" >"$work/second.txt" 2>&1 || fail "the second start ended with $?"
wait_count 20009 1 DSC00002.KX2

if [[ "$all" == 1 ]]; then
    step "save the second file, converting it"
    key ctrl+s
    sleep 0.5
    key Return
    until_zrw=$((SECONDS + limit))
    until [[ -s "$work/files/DSC00002.ZRW" ]]; do
        ((SECONDS < until_zrw)) || fail "no converted camera file"
        sleep 0.1
    done
    settle

    step "quit with Ctrl-Q"
    key ctrl+q
else
    step "the desktop's quit holds at the save question while edits are unsaved"
    prompts=$(count 10003)
    kill -TERM "$main"
    wait_count 10003 $((prompts + 1))
    kill -0 "$main" 2>/dev/null || fail "the program ended with unsaved edits"
    kill -9 "$main"
    wait "$main" 2>/dev/null || true
    rm -f "$log"
    step "a clean start quits on the desktop's quit"
    "$program" "$kx2" >"$work/out.txt" 2>&1 &
    main=$!
    started+=("$main")
    wait_count 20009 1 DSC00002.KX2
    settle
    kill -TERM "$main"
fi

until_exit=$((SECONDS + limit))
while kill -0 "$main" 2>/dev/null; do
    ((SECONDS < until_exit)) || fail "the program did not end"
    sleep 0.1
done
status=0
wait "$main" || status=$?
((status == 0)) || fail "the program ended with $status"
[[ -f "$XDG_CONFIG_HOME/Mireal Converter KX/3.0/config.xml" ]] || fail "no config.xml"
[[ "$(field threads)" == 0 ]] || fail "threads of its own left: $(field threads)"
step "passed"
