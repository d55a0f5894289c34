#!/usr/bin/env bash
# The converter's send to a registered application that fails, by real X input on the display it is given
# (run it through testing/own-display):   e2e_send_test.sh PROGRAM FILES_TOOL
# The program gets a home, configuration and temporary folder of its own, with one registered
# application (a script on the PATH that records what it is handed) and an export folder. A file-size
# limit set on the running program makes the send's write fail: while the error is shown, and after it,
# the export folder holds nothing (no empty file under the picture's name); without the limit the next
# send takes that name and hands the file over. Every wait has a 60 s limit; the sleeps only pace polls.
set -euo pipefail
program=$1
files_tool=$2
limit=60
name=send

work=$(mktemp -d "${TMPDIR:-/tmp}/converter-send.XXXXXX")
main=
cleanup() {
    if [[ -n "$main" ]]; then kill -9 "$main" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail_more() { ls -la "$work/exports" || true; }
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

mkdir -p "$work/home/.config/Mireal Converter KX/3.0" "$work/tmp" "$work/files" "$work/exports" "$work/bin"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
log="$work/events.txt"
export MRCKX_EVENT_LOG="$log" PATH="$work/bin:$PATH"
cat >"$work/bin/sendviewer" <<EOF
#!/bin/sh
echo "\$(stat -c %s "\$1") \$1" >>"$work/viewer.txt"
EOF
chmod +x "$work/bin/sendviewer"
cat >"$work/home/.config/Mireal Converter KX/3.0/config.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Configuration</key>
	<dict>
		<key>ActivePaletteAlpha</key><integer>100</integer>
		<key>ExportDirPath</key><string>$work/exports</string>
		<key>GlobalMabikiMode</key><integer>1</integer>
		<key>InactivePaletteAlpha</key><integer>70</integer>
		<key>MonitorProfilePath</key><string></string>
		<key>ParameterPoolCount</key><integer>0</integer>
		<key>RegisteredApplicationCount</key><integer>1</integer>
		<key>RegisteredApplication_0</key>
		<dict>
			<key>ExportParameters</key>
			<dict>
				<key>BitCount</key><integer>8</integer>
				<key>ColorSpace</key><integer>1</integer>
				<key>Name</key><string>Send Viewer</string>
				<key>Path</key><string>/opt/sendviewer</string>
				<key>Quality</key><integer>3</integer>
				<key>StoreImageArea</key><integer>0</integer>
				<key>Type</key><integer>2</integer>
			</dict>
		</dict>
		<key>UseMemoryCache</key><integer>1</integer>
		<key>UseMonitorProfile</key><integer>0</integer>
		<key>UseOldEngine</key><integer>0</integer>
		<key>UsePreDevelopment</key><integer>1</integer>
		<key>UseSIMD</key><integer>1</integer>
		<key>UseTransparentPalette</key><integer>0</integer>
		<key>WorkingColorSpace</key><integer>0</integer>
	</dict>
</dict>
</plist>
EOF

"$files_tool" "$work/files" 1500 1000 || fail "the input files"
"$program" "$work/files/DSC00001.ZRW" >"$work/out.txt" 2>&1 &
main=$!
until=$((SECONDS + limit))
until grep -q '^still ' "$work/events.txt" 2>/dev/null; do
    ((SECONDS < until)) || fail "the picture was never shown"
    sleep 0.1
done
window=$(xdotool search --onlyvisible --pid "$main" | head -n 1)
[[ -n "$window" ]] || fail "no window"

# send: the Tool menu's last item (the send) from the keyboard.
send() {
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers alt
    # Down opens the menu at its first item, Up goes round to its last.
    xdotool key --clearmodifiers Right Right Right Right Down Up Return
}
# exports_empty: the export folder holds no file at all, hidden ones included.
exports_empty() { [[ -z "$(ls -A "$work/exports")" ]]; }

step "a send whose write fails leaves no empty file, neither while the error shows nor after"
# Far below the export's size, far above what the event log grows to.
prlimit --pid "$main" --fsize=65536:
send
# The error's line in the log, then its window: the one besides the main window and the progress.
until=$((SECONDS + limit))
until grep -q '^prompt ' "$work/events.txt"; do
    ((SECONDS < until)) || fail "no error asked"
    sleep 0.1
done
prompt=
while [[ -z "$prompt" ]]; do
    ((SECONDS < until)) || fail "no error shown"
    for id in $(xdotool search --onlyvisible --pid "$main" 2>/dev/null); do
        [[ "$id" == "$window" || "$(xdotool getwindowname "$id" 2>/dev/null)" == Saving ]] && continue
        prompt=$id
    done
    sleep 0.1
done
exports_empty || fail "the export folder holds a file while the error shows"
answer_window "$prompt" Return error
exports_empty || fail "the export folder holds a file after the error"
[[ ! -e "$work/viewer.txt" ]] || fail "the application was started"

step "without the limit the next send takes the picture's own name and hands the file over"
prlimit --pid "$main" --fsize=unlimited:
# Menu keys that came while the window was taking the keyboard back are sent again after 5 s, while the
# folder shows no sign of the send.
until=$((SECONDS + limit))
again=0
until [[ -s "$work/viewer.txt" ]]; do
    ((SECONDS < until)) || fail "the application was never started"
    if ((again == 0)) && exports_empty; then
        send
        again=50
    fi
    ((again > 0)) && again=$((again - 1))
    sleep 0.1
done
read -r size path <"$work/viewer.txt"
[[ "$path" == "$work/exports/DSC00001.JPG" ]] || fail "handed $path"
((size > 65536)) || fail "handed $size bytes"
jpeginfo -c "$path" >/dev/null || fail "the handed file is damaged"

xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
until=$((SECONDS + limit))
while kill -0 "$main" 2>/dev/null; do
    ((SECONDS < until)) || fail "the program did not quit"
    sleep 0.1
done
main=
step "done"
