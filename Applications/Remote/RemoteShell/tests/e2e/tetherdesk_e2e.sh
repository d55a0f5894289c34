#!/usr/bin/env bash
# The program end to end against tetherdesk_simcam, from a copy of Tetherdesk and its resources in a
# program folder of its own, with the send-to-browser box on.
#
# Default run, beside the recording browser stand-in: two captures waiting in the camera (the spool
# prompt answered OK: both land in the dated folder); the panel shows the camera's shutter speed and
# aperture (glyph boxes exact); a shutter click (the next DSC file in the chosen folder); an interval run
# of 3 shots 10 s apart (three more files, the releases 10 s ± 50 ms apart in the simulator's record);
# RAW+JPEG (a pair under one index); the aperture picked and plus pressed (the control in the record,
# the panel follows); the simulator killed in the middle of a download (the camera-lost prompt within
# 5.2 s, no partial file, Cancel quits with exit code 0). Then: every file is the camera's object byte
# for byte, the stand-in was started once and got every path in order, nothing is left behind.
# On a display, by real X input: a missing folder typed into the folder box and Tab gives the
# invalid-folder prompt; a folder typed there and Return makes it the chosen one (the next shutter click's
# pair lands in it, the stored history starts with it); and the camera-lost prompt is left open and
# ended by a desktop quit (SIGTERM): exit code 0 with the settings stored.
#
# "gallerio" run: two captures waiting and a shutter click handed to the real browser, whose state
# lists them.
#   tetherdesk_e2e.sh BUILD_DIR GLYPH_CHECKER BROWSER_STANDIN [gallerio]
set -u
build=$1
glyphs=$2
standin=$3
mode=${4:-standin}
work=$(mktemp -d "${TMPDIR:-/tmp}/tetherdesk-e2e.XXXXXX")
simcam=
program=
cleanup() {
    for pid in $simcam $program $(browser_pids); do
        kill "$pid" 2>/dev/null
    done
    [ -n "$simcam" ] && wait "$simcam" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/script.json" ] && cat "$work/script.json" >&2
    [ -f "$work/state/Tetherdesk/RemoteLog.txt" ] && tail -20 "$work/state/Tetherdesk/RemoteLog.txt" >&2
    [ -f "$work/simcam.log" ] && cat "$work/simcam.log" >&2
    exit 1
}
# Processes running a program of the temporary program folder (the browser, which is not our child).
browser_pids() {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/program/MirealGallerioKX" 2>/dev/null | cut -d/ -f3
}
browser_gone() {
    [ -z "$(browser_pids)" ]
}
# Polls a condition every 50 ms for at most SECONDS.
wait_until() {
    local limit=$(($1 * 20))
    shift
    for _ in $(seq 1 "$limit"); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
# The shutter releases (control 0xD2C7) in the simulator's record so far.
recorded_releases() {
    grep -c '"op":"0x9207","tid":[0-9]*,"params":\[53959\]' "$work/record.jsonl" 2>/dev/null || true
}
# Whether the record holds more releases than COUNT (read afresh at each call).
releases_beyond() {
    [ "$(recorded_releases)" -gt "$1" ]
}
# The system's interpreter: a version manager's wrapper on the path can take seconds to start.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
json() {
    "$py" -c 'import json, sys; print(eval(sys.argv[2], {"s": json.load(open(sys.argv[1]))}))' "$work/script.json" "$1"
}

mkdir -p "$work/program" "$work/home/Documents" "$work/tmp" "$work/config" "$work/state" "$work/objects"
cp "$build/Tetherdesk" "$work/program/" || fail "no Tetherdesk"
cp -r "$build/Resources" "$work/program/Resources" || fail "no resources"
if [ "$mode" = gallerio ]; then
    cp "$build/MirealGallerioKX" "$work/program/" || fail "no browser"
else
    cp "$standin" "$work/program/MirealGallerioKX" || fail "no browser stand-in"
fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp"
export STANDIN_RECORD="$work/standin.txt" STANDIN_SECONDS=120
# Marks every process this run starts, so that the check for what is left judges only those.
export TETHERDESK_E2E_RUN="$work"
# Real X input on a display of our own.
display_run=no
[ "${QT_QPA_PLATFORM:-}" = xcb ] && [ -n "${DISPLAY:-}" ] && [ "$mode" != gallerio ] && display_run=yes

"$build/tetherdesk_simcam" --socket "$work/sim.sock" --backlog 2 --delay 0 --size 640x480 --exposure-program 3 \
    --record "$work/record.jsonl" --dump "$work/objects" --fault-on-signal "stall:data:4096@0x1009" \
    2>"$work/simcam.log" &
simcam=$!
wait_until 25 test -S "$work/sim.sock" || fail "the simulator did not listen"

if [ "$mode" = gallerio ]; then
    cat >"$work/script" <<'SCRIPT'
press m_checkGallerio
answer ok
wait enabled 20
wait files dated 2 20
click m_buttonShutter
wait files chosen 1 20
wait handoff 20
quit
SCRIPT
    # The browser waits until the program has quit, then until its items have settled; its quit asks
    # whether to keep the unsaved collection (no).
    mkdir -p "$work/gallerio"
    printf 'modal MessageDialog button m_buttonNo\nwait-file %s\nwait-idle\n' "$work/handed" >"$work/gallerio/script"
    export GALLERIO_AUTOTEST="$work/gallerio/script"
else
    cat >"$work/script" <<'SCRIPT'
press m_checkGallerio
answer ok
wait enabled 20
wait files dated 2 20
wait value 0x5007 560 10
grab panel-start.png
click m_buttonShutter
wait files chosen 1 20
interval 10 3
wait interval 30
wait files chosen 4 20
close interval
select m_popupCompressionSetting RAW+JPEG
click m_buttonShutter
wait files chosen 6 20
pick 3
click m_buttonPlus
wait value 0x5007 630 10
grab panel-plus.png
SCRIPT
    if [ "$display_run" = yes ]; then
        # The test types into the box: a missing folder (the prompt, answered OK: the folder panel, which
        # is cancelled), then the folder "typed" beside the script.
        cat >>"$work/script" <<'SCRIPT'
where m_comboPath combo.place
mark type-missing
wait prompt 4 30
mark type-typed
wait folder typed 30
click m_buttonShutter
wait files chosen 2 20
SCRIPT
    fi
    cat >>"$work/script" <<'SCRIPT'
mark arm
wait file armed 10
click m_buttonShutter
wait receive 1 10
mark downloading
wait file killed 10
SCRIPT
    if [ "$display_run" = yes ]; then
        # The prompt stays for the desktop's quit.
        cat >>"$work/script" <<'SCRIPT'
answer none
wait prompt 8 6
mark lost-shown
# The desktop's quit ends the run: this step is never met.
wait file never 20
SCRIPT
    else
        cat >>"$work/script" <<'SCRIPT'
answer cancel
wait prompt 8 6
# The prompt's Cancel quits: this step is never met.
wait file never 10
SCRIPT
    fi
fi

# Under CTest's limit, so that a hang is reported with the program's log.
program_limit=240
[ "$display_run" = yes ] && program_limit=340
TETHERDESK_AUTOTEST="$work/script" timeout "$program_limit" "$work/program/Tetherdesk" --simulated-camera="$work/sim.sock" &
program=$!
# The program itself (the child of timeout).
tetherdesk_pid() {
    local pid
    for pid in $(pgrep -P "$program" 2>/dev/null); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$work/program/Tetherdesk" ] && echo "$pid" && return 0
    done
    return 1
}
# Types TEXT into the folder box, replacing what it shows, and ends with KEY: by real X input.
type_into_box() {
    local pid window x y width height
    pid=$(tetherdesk_pid) || fail "no program to type into"
    wait_until 20 xdotool search --onlyvisible --pid "$pid" >/dev/null || fail "no window to type into"
    window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
    read -r x y width height <"$work/combo.place" || fail "no place of the folder box"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool mousemove --sync $((x + width / 3)) $((y + height / 2)) click 1
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 10 "$1"
    xdotool key --clearmodifiers "$2"
}
if [ "$display_run" = yes ]; then
    wait_until 60 test -e "$work/type-missing" || fail "the program did not ask for the missing folder"
    type_into_box "$work/missing" Tab
    wait_until 40 test -e "$work/type-typed" || fail "no invalid-folder prompt for a typed missing folder"
    mkdir -p "$work/typed"
    type_into_box "$work/typed" Return
fi
if [ "$mode" != gallerio ]; then
    # The program's marks: the simulator's fault armed, then the simulator killed mid-download.
    wait_until 60 test -e "$work/arm" || fail "the program did not reach the last capture"
    kill -USR1 "$simcam"
    wait_until 5 grep -q "faults armed" "$work/simcam.log" || fail "the fault was not armed"
    released=$(recorded_releases)
    touch "$work/armed"
    wait_until 20 test -e "$work/downloading" || fail "the program did not start the last download"
    # The simulator writes its record every 50 ms and the kill cuts it: the download is stalled, so wait
    # for the last release's line before the kill.
    wait_until 10 releases_beyond "$released" || fail "the last release was not recorded"
    kill -KILL "$simcam"
    wait "$simcam" 2>/dev/null
    simcam=
    touch "$work/killed"
fi
if [ "$display_run" = yes ]; then
    # The desktop's quit while the camera-lost prompt waits for an answer.
    wait_until 20 test -e "$work/lost-shown" || fail "the camera-lost prompt did not show"
    kill -TERM "$(tetherdesk_pid)" || fail "no program to quit"
fi
wait "$program"
status=$?
program=
[ "$status" -eq 0 ] || fail "exit code $status"
[ -f "$work/script.json" ] || fail "no state written"
[ "$(json 's["failures"]')" = "[]" ] || fail "the script failed"

dated=$(json 's["datedFolder"]')
[ "$(ls -A "$dated" | wc -l)" -eq 2 ] || fail "dated folder holds: $(ls -A "$dated")"
chosen=$(LC_ALL=C ls -A "$HOME" | grep -v -e '^Documents$' -e '^\.cache$')

if [ "$mode" = gallerio ]; then
    # Numbering goes on from the captures in the dated folder.
    [ "$chosen" = DSC00003.JPG ] || fail "chosen folder: $chosen"
    touch "$work/handed"
    wait_until 60 test -f "$work/gallerio/script.json" || fail "the browser wrote no state"
    wait_until 60 browser_gone || fail "the browser did not quit"
    handed=$("$py" - "$work/gallerio/script.json" "$dated" "$HOME" <<'PY'
import json, os, sys
state = json.load(open(sys.argv[1]))
wanted = [os.path.join(sys.argv[2], f) for f in sorted(os.listdir(sys.argv[2]))] + [os.path.join(sys.argv[3], "DSC00003.JPG")]
missing = [w for w in wanted if w not in state.get("files", [])]
print("ok" if not missing and not state.get("errors") else "missing %s, errors %s" % (missing, state.get("errors")))
PY
)
    [ "$handed" = ok ] || fail "the browser's state: $handed"
    echo "end to end with the browser: passed"
    exit 0
fi

# Numbering goes on from the dated folder's: the shutter click, three interval shots, then a pair under one
# index; the capture cut off by the kill left nothing.
expected=$(printf '%s\n' DSC00003.JPG DSC00004.JPG DSC00005.JPG DSC00006.JPG DSC00007.JPG _DSC0007.ZRW)
[ "$chosen" = "$expected" ] || fail "chosen folder: $chosen"
# The RAW+JPEG pair, set over the link in a simulator started in JPEG quality: neither half empty, the raw
# one a TIFF-based file.
[ -s "$HOME/DSC00007.JPG" ] || fail "the pair's JPEG is empty"
[ "$(head -c 4 "$HOME/_DSC0007.ZRW" | od -An -tx1 | tr -d ' \n')" = 49492a00 ] ||
    fail "the pair's raw file is empty or not a raw file"
releases_expected=6
if [ "$display_run" = yes ]; then
    # The typed folder got the next pair; the stored history starts with it, the home folder after it.
    typed=$(LC_ALL=C ls -A "$work/typed")
    [ "$typed" = "$(printf '%s\n' DSC00008.JPG _DSC0008.ZRW)" ] || fail "typed folder: $typed"
    [ ! -e "$work/missing" ] || fail "the missing folder was made"
    [ "$(json 's["chosenFolder"]')" = "$work/typed" ] || fail "chosen: $(json 's["chosenFolder"]')"
    # The settings stored at the quit: the folder history and the send-to-browser switch (on).
    stored=$("$py" - "$XDG_CONFIG_HOME" <<'PY'
import glob, os, sys, xml.etree.ElementTree as ET
history, status = [], []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "**", "*.plist"), recursive=True)):
    for d in ET.parse(path).getroot().iter("dict"):
        items = list(d)
        for key, value in zip(items, items[1:]):
            name = key.text.split("/")[-1] if key.tag == "key" and key.text else ""
            if name == "History" and value.tag == "array":
                history += [e.text or "" for e in value]
            elif name == "GallerioStatus":
                status.append("GallerioStatus " + value.tag)
print("\n".join(history + status))
PY
)
    [ "$stored" = "$(printf '%s\n' "$work/typed" "$HOME" "GallerioStatus true")" ] ||
        fail "stored settings: $stored"
    grep -q "TERMINATE\.\.\." "$work/state/Tetherdesk/RemoteLog.txt" || fail "the desktop's quit did not end the program"
    releases_expected=7
fi
[ -z "$(find "$work/tmp" -type s)" ] || fail "sockets left: $(find "$work/tmp" -type s)"
# (The browser's pipe is the browser's.)
left=$(ls -A "$work/tmp"/tavu-mireal-* 2>/dev/null | grep -v -e runtime -e '_Pipe')
[ -z "$left" ] || fail "left in the temporary folder: $left"
# Programs of this run only (its mark in their environment): a simulator of another test may run beside.
left=
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in
        "$work/program/MirealGallerioKX") continue ;;
        "$work/program/"* | "$build/tetherdesk_simcam"*) ;;
        *) continue ;;
    esac
    tr '\0' '\n' <"${exe%/exe}/environ" 2>/dev/null | grep -qxF "TETHERDESK_E2E_RUN=$work" &&
        left="$left ${exe%/exe} $target"
done
[ -z "$left" ] || fail "left running:$left"

# Releases by control 0xD2C7: the click, the three interval shots, the pair's and the cut-off one.
releases=$(grep '"op":"0x9207","tid":[0-9]*,"params":\[53959\]' "$work/record.jsonl" | sed 's/^{"t_ns":\([0-9]*\),.*/\1/')
[ "$(echo "$releases" | wc -l)" -eq "$releases_expected" ] || fail "releases: $(echo "$releases" | wc -l)"
gaps=$(echo "$releases" | sed -n 2,4p | awk 'NR > 1 { printf "%d ", ($1 - last) / 1e6 } { last = $1 }')
for gap in $gaps; do
    [ "$gap" -ge 9950 ] && [ "$gap" -le 10050 ] || fail "interval gaps (ms): $gaps"
done
# RAW+JPEG set, then the aperture stepped up once by its control.
grep -q '"params":\[20484\],"response":"0x2001","bytes":[0-9]*,"data":"13"' "$work/record.jsonl" || fail "quality not set to RAW+JPEG"
grep -q '"op":"0x9207","tid":[0-9]*,"params":\[20487\],"response":"0x2001","bytes":[0-9]*,"data":"01' "$work/record.jsonl" ||
    fail "no aperture step in the record: $(grep '\[20487\]' "$work/record.jsonl")"

# The panel: the camera's 1/125 and F5.6 at the start, F6.3 after the step (picked: on its selection).
images="$work/program/Resources/Tetherdesk/Images"
"$glyphs" "$work/panel-start.png" "$images" "1/125" 28 70 8 100 30 72 8 98 30 || fail "shutter speed on the panel"
"$glyphs" "$work/panel-start.png" "$images" "F5.6" 28 176 8 74 30 || fail "aperture on the panel"
"$glyphs" "$work/panel-plus.png" "$images" "F6.3" 28 176 8 74 30 180 12 66 22 || fail "stepped aperture on the panel"

# The camera lost mid-download: its prompt within 5.2 s of the kill.
lost=$(json '[p["ms"] for p in s["prompts"] if p["message"] == 8][0] - s["filesSeen"]["killed"]')
[ "$lost" -le 5200 ] || fail "camera-lost prompt after $lost ms"
grep -q "Failed to connect to device during image downloading" "$work/state/Tetherdesk/RemoteLog.txt" ||
    fail "not the camera-disconnected prompt"

# Byte for byte the camera's objects (two captures made in one second are alike: compared as a multiset).
saved=$( (cd "$dated" && sha256sum -- *; cd "$HOME" && sha256sum -- $expected
    [ "$display_run" = yes ] && cd "$work/typed" && sha256sum -- *) | cut -d' ' -f1 | sort)
served=$(cd "$work/objects" && sha256sum -- * | cut -d' ' -f1 | sort)
[ -z "$(comm -23 <(echo "$saved") <(echo "$served"))" ] || fail "files that are not the camera's objects"

# The stand-in: started once with "/remote", every saved path in order with "?Command=1&Version=0".
[ "$(grep -c '^pid ' "$work/standin.txt")" -eq 1 ] || fail "the stand-in was started $(grep -c '^pid ' "$work/standin.txt") times"
grep -qx "arg /remote" "$work/standin.txt" || fail "the stand-in was not started with /remote"
sent=$("$py" - "$work/standin.txt" <<'PY'
import sys, urllib.parse
for line in open(sys.argv[1]):
    if line.startswith("msg "):
        path, _, query = line[4:].rstrip("\n").partition("?")
        print(urllib.parse.unquote(path) + ("" if query == "Command=1&Version=0" else " ?" + query))
PY
)
# (The log's lines end in " \r\n".)
saved_paths=$(tr -d '\r' <"$work/state/Tetherdesk/RemoteLog.txt" | sed -n 's/.*Saved image file:\(.*[^ ]\) *$/\1/p')
[ "$sent" = "$saved_paths" ] || fail "paths sent: $sent; saved: $saved_paths"
echo "end to end: passed"
