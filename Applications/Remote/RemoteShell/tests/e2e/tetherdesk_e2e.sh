#!/usr/bin/env bash
# The program end to end against tetherdesk_simcam: a copy of Tetherdesk and its resources in a program
# folder of its own, two captures waiting in the camera (the spool prompt answered OK: both land in the
# dated folder), a shutter click (the next DSC file in the chosen folder), an interval run of 3 shots
# 10 s apart (three more files, the releases 10 s ± 50 ms apart in the simulator's record), then the quit
# by the normal path with exit code 0 and nothing left behind.
#   tetherdesk_e2e.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tetherdesk-e2e.XXXXXX")
simcam=
cleanup() {
    if [ -n "$simcam" ]; then
        kill "$simcam" 2>/dev/null
        wait "$simcam" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/script.json" ] && cat "$work/script.json" >&2
    [ -f "$work/state/Tetherdesk/RemoteLog.txt" ] && tail -20 "$work/state/Tetherdesk/RemoteLog.txt" >&2
    exit 1
}

mkdir -p "$work/program" "$work/home/Documents" "$work/tmp" "$work/config" "$work/state"
cp "$build/Tetherdesk" "$work/program/" || fail "no Tetherdesk"
cp -r "$build/Resources" "$work/program/Resources" || fail "no resources"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp"

"$build/tetherdesk_simcam" --socket "$work/sim.sock" --backlog 2 --delay 0 --record "$work/record.jsonl" &
simcam=$!
for _ in $(seq 1 500); do
    [ -S "$work/sim.sock" ] && break
    sleep 0.01
done
[ -S "$work/sim.sock" ] || fail "the simulator did not listen"

cat >"$work/script" <<'SCRIPT'
answer ok
wait enabled 20
wait files dated 2 20
click m_buttonShutter
wait files chosen 1 20
interval 10 3
wait interval 30
wait files chosen 4 20
close interval
quit
SCRIPT
TETHERDESK_AUTOTEST="$work/script" timeout 80 "$work/program/Tetherdesk" --simulated-camera="$work/sim.sock"
status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
[ -f "$work/script.json" ] || fail "no state written"
grep -q '"failures": \[\]' "$work/script.json" || fail "the script failed"

dated=$(ls -d "$work/home/Documents/Tavu Mireal Suite/Remote/"*/ 2>/dev/null | head -1)
[ -n "$dated" ] || fail "no dated folder"
count=$(ls -A "$dated" | wc -l)
[ "$count" -eq 2 ] || fail "dated folder holds $count entries: $(ls -A "$dated")"
shots=$(ls -A "$HOME" | grep -v '^Documents$')
[ "$(echo "$shots" | wc -l)" -eq 4 ] || fail "chosen folder: $shots"
shot=$(echo "$shots" | head -1)
[[ "$shot" =~ ^DSC[0-9]{5}\.JPG$ ]] || fail "chosen folder: $shot"
head -c 2 "$HOME/$shot" | od -An -tx1 | grep -q "ff d8" || fail "$shot is no JPEG"
# The simulator's default drive mode releases in one shot: control 0xD2C7.
grep -q '"op":"0x9207","tid":[0-9]*,"params":\[53959\]' "$work/record.jsonl" || fail "no release in the simulator's record"
# The shutter click and the three interval shots, the latter on their schedule.
releases=$(grep '"op":"0x9207","tid":[0-9]*,"params":\[53959\]' "$work/record.jsonl" | sed 's/^{"t_ns":\([0-9]*\),.*/\1/')
[ "$(echo "$releases" | wc -l)" -eq 4 ] || fail "releases: $(echo "$releases" | wc -l)"
gaps=$(echo "$releases" | tail -3 | awk 'NR > 1 { printf "%d ", ($1 - last) / 1e6 } { last = $1 }')
for gap in $gaps; do
    [ "$gap" -ge 9950 ] && [ "$gap" -le 10050 ] || fail "interval gaps (ms): $gaps"
done
[ -z "$(ls -A "$work/tmp"/tavu-mireal-* 2>/dev/null | grep -v runtime)" ] || fail "left in the temporary folder: $(ls -A "$work/tmp"/tavu-mireal-*)"
echo "end to end: passed"
