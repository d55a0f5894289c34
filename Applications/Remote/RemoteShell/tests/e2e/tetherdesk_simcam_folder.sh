#!/usr/bin/env bash
# Tetherdesk with its own simulated camera where another user made the per-user temporary folder's name
# first: the name is refused and named on stderr, the camera's socket goes into a fresh private folder
# (never the file-system root), the camera connects and the program quits with 0.
#   tetherdesk_simcam_folder.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tetherdesk-folder.XXXXXX")
cleanup() {
    [ -n "${program:-}" ] && kill "$program" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/script.json" ] && cat "$work/script.json" >&2
    [ -f "$work/stderr.txt" ] && cat "$work/stderr.txt" >&2
    exit 1
}
if [ "$(id -u)" != 0 ]; then
    echo "needs to run as root to give a folder to another user"
    exit 0
fi
mkdir -p "$work/home" "$work/tmp" "$work/config" "$work/state"
planted="$work/tmp/tavu-mireal-$(id -u)"
mkdir -m 0777 "$planted" && chown 65534:65534 "$planted" || fail "cannot plant the folder"
printf 'wait enabled 40\nquit\n' >"$work/script"
env -u XDG_RUNTIME_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    TMPDIR="$work/tmp" TETHERDESK_AUTOTEST="$work/script" \
    timeout 90 "$build/Tetherdesk" --simulated-camera 2>"$work/stderr.txt" &
program=$!
wait "$program"
code=$?
program=
[ "$code" = 0 ] || fail "exit code $code"
grep -q '"failures": \[\]' "$work/script.json" || fail "the camera did not connect"
grep -qF "\"$planted\"" "$work/stderr.txt" || fail "the refused folder is not named"
[ -z "$(ls -A "$planted")" ] || fail "something went into the other user's folder"
[ "$(stat -c %u "$planted")" = 65534 ] || fail "the other user's folder was changed"
fresh=$(find "$work/tmp" -mindepth 1 -maxdepth 1 -name "tavu-mireal-$(id -u)-*" | head -n 1)
[ -n "$fresh" ] || fail "no fresh private folder"
[ "$(stat -c %a "$fresh")" = 700 ] || fail "the fresh folder is not private"
echo "ok"
