# What the converter's end-to-end scripts share: sourced after they set `name` (the prefix of their
# messages), `work` (their folder), `log` (the program's event log) and `limit` (seconds a wait may take),
# and while they run `main` (the program's process).

# fail MESSAGE: says what failed, the program's windows, what the script's own fail_more prints and its last events, keeps the work folder and a
# grab of the screen in E2E_KEEP when that is set, and ends the script.
fail() {
    echo "$name: FAILED: $*" >&2
    local id
    for id in $(xdotool search --onlyvisible --pid "${main:-0}" 2>/dev/null); do
        echo "$name: window $id '$(xdotool getwindowname "$id" 2>/dev/null)'" \
            "$(xdotool getwindowgeometry "$id" 2>/dev/null | tr -s '\n ' ' ')" >&2
    done
    echo "$name: keyboard on $(xdotool getwindowfocus 2>/dev/null)" >&2
    if declare -F fail_more >/dev/null; then fail_more >&2; fi
    [[ -f "$log" ]] && grep -v "^2000[09] \|^gap " "$log" | tail -n 30 >&2
    if [[ -n "${E2E_KEEP:-}" ]]; then
        import -window root "$work/failed.png" 2>/dev/null || true
        cp -r "$work" "$E2E_KEEP"
    fi
    exit 1
}
step() { echo "$name: [${SECONDS} s] $*"; }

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
click() { xdotool mousemove --sync "$1" "$2" click 1; }
key() { xdotool key --clearmodifiers "$@"; }
# answer_window ID [KEY] [WHAT]: KEY (Return, the default button) once the program's window ID has the
# keyboard, pressed again a second later should the toolkit not have been ready for it; until it is gone.
answer_window() {
    local asked=$1 until=$((SECONDS + limit)) next=0
    while xdotool search --onlyvisible --pid "$main" 2>/dev/null | grep -qx "$asked"; do
        ((SECONDS < until)) || fail "the ${3:-window} stayed"
        if ((next == 0)); then
            if [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$asked" ]]; then
                key "${2:-Return}"
                next=10
            else
                xdotool windowfocus "$asked" 2>/dev/null || true
            fi
        fi
        ((next > 0)) && next=$((next - 1))
        sleep 0.1
    done
}
# wait_exit: until the program has ended, which must be with 0.
wait_exit() {
    local until=$((SECONDS + limit)) status=0
    while kill -0 "$main" 2>/dev/null; do
        ((SECONDS < until)) || fail "the program did not end"
        sleep 0.1
    done
    wait "$main" || status=$?
    main=
    ((status == 0)) || fail "the program ended with $status"
}
