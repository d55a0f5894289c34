#!/usr/bin/env bash
# The converter program timed (run by hand, never a test) on a virtual X server of its own (1600x1200x24),
# with fresh settings for every start and its notification log (MRCKX_EVENT_LOG) as the clock. The input
# is a generated 6000 x 4000 camera file, written once into build/timing-converter/ (further names of it
# are hard links). Each figure is reported as median and minimum over the runs, with the load average.
#
#   start     a warm-up and RUNS starts with the file, from the moment the program was started:
#             shown     the empty main window on the screen
#             first     the first converted tiles of the file announced (the first 20009)
#             complete  every tile of the fitted picture's display pixmap converted
#             painted   the pane's paint after that
#             gap       the longest time between two calls of the program's 5 ms main-loop pulse
#                       (MRCKX_GAP_LOG) from the window's showing to a second after the picture is complete,
#                       the screenshot's own repaint and grab left out
#   drag      RUNS starts: the docked exposure slider dragged by real X input (xdotool) at 30 steps a
#             second for 5 s; the longest time between two calls of the program's 5 ms main-loop pulse
#             (MRCKX_GAP_LOG) while the slider moves
#   step      one start: the docked exposure slider's knob moved once by real X input (press, a 12-pixel
#             move, release), a warm-up and RUNS times, from the move to the first converted tiles after it
#             (the first 20009) and to the pane's paint once the changed picture is complete
#   save      one start with a copy of the file: the exposure knob moved once as in step, then Ctrl+S, a
#             warm-up and RUNS times, from the key to the saved document's notification (the next 20006)
#   tabs      one start with two files: a tab switch by a click on the other tab, a warm-up and RUNS
#             times, from the click to the pane's paint after the picture is complete
#   idle      RUNS starts with the file, left alone for 10 s once the picture is painted and the pane
#             has stopped painting: the program's CPU time over those 10 s, the pane's paints in them,
#             its resident size after them
#   tabs10    RUNS starts with ten names of the file (one tab live, nine parked): the resident size once
#             the picture is painted and the program has gone quiet, and its growth over the idle one
#
#   bench/converter_timing.sh [--runs N] [--cpus LIST] [--only CASES]
#     --runs N     runs of each case (5)
#     --cpus LIST  the program pinned with taskset (e.g. 0 or 2,3)
#     --only LIST  a comma-separated choice of the cases above (all by default)
# Build first: cmake --build build --target MirealConverterKX rawfixture_zrw. Needs xdotool and
# ImageMagick (import, convert) for the drag.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=5
cpus=""
only="start,drag,step,save,tabs,idle,tabs10"
inner=0
usage() {
    sed -n '2,/^# Build first/p' "$0" | sed 's/^# \{0,1\}//'
}
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --inner) inner=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
program="$root/build/MirealConverterKX"
maker="$root/build/SharedLibraries/RawFile/rawfixture_zrw"
for needed in "$program" "$maker"; do
    if [[ ! -x "$needed" ]]; then
        echo "converter_timing: build $(basename "$needed") first" >&2
        exit 2
    fi
done
# One display for every run: the server's own start is no part of the program's.
if [[ "$inner" == 0 ]]; then
    exec "$root/testing/own-display" bash "$0" --inner --runs "$runs" --only "$only" ${cpus:+--cpus "$cpus"}
fi
wants() { [[ ",$only," == *",$1,"* ]]; }

folder="$root/build/timing-converter"
mkdir -p "$folder"
file="$folder/DSC00001.ZRW"
if [[ ! -f "$file" ]]; then
    "$maker" 6000 4000 "$file.partial"
    mv "$file.partial" "$file"
fi
# Further names of the same file: every tab reads its own path.
name() {
    local linked="$folder/DSC$(printf '%05d' "$1").ZRW"
    [[ -e "$linked" ]] || ln "$file" "$linked"
    echo "$linked"
}
pin=()
if [[ -n "$cpus" ]]; then
    pin=(taskset -c "$cpus")
fi
limit=60
now_ms() { date +%s%3N; }

# The milliseconds from START (ms since the epoch) to the first line of CODE in LOG.
since() {
    awk -v code="$2" -v start="$3" '$1 == code { print $4 - start; exit }' "$1"
}
count() { awk -v c="$2" '$1 == c { k++ } END { print k + 0 }' "$1" 2>/dev/null || echo 0; }
field() { awk -v c="$2" '$1 == c { print $2; exit }' "$1"; }
# wait_count LOG CODE AT_LEAST: false when the log has fewer lines of CODE after the limit.
wait_count() {
    local until=$((SECONDS + limit))
    while (($(count "$1" "$2") < $3)); do
        ((SECONDS < until)) || return 1
        sleep 0.02
    done
}
# quiet LOG: until the log, the pulse's lines aside, has not grown for a second.
quiet() {
    local until=$((SECONDS + limit)) size=-1 now
    while true; do
        now=$(grep -vc '^gap ' "$1" || true)
        [[ "$now" == "$size" ]] && return 0
        ((SECONDS < until)) || return 1
        size=$now
        sleep 1
    done
}

# A fresh home for a run; sets run, log.
fresh() {
    run="$folder/run"
    rm -rf "$run"
    mkdir -p "$run/home/.config" "$run/tmp"
    log="$run/events.txt"
}
# launch ARGS...: the program in the background on a fresh home; sets pid, started.
launch() {
    started=$(now_ms)
    HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" TMPDIR="$run/tmp" MRCKX_EVENT_LOG="$log" \
        "${pin[@]}" "$program" "$@" >"$run/out.txt" 2>&1 &
    pid=$!
}
# stop: a desktop quit, then a kill when a question (unsaved edits) holds the program.
stop() {
    kill -TERM "$pid" 2>/dev/null || true
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

# report NAME UNIT VALUES...: median and minimum; "-" for a run without a figure.
report() {
    local name=$1 unit=$2
    shift 2
    printf '%s\n' "$@" | grep -v '^-$' | grep -v '^$' | sort -n |
        awk -v name="$name" -v unit="$unit" -v all="$#" '{ v[NR] = $1 } END {
            if (NR == 0) { printf "%-22s no figure (%d runs)\n", name, all; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-22s median %8.1f %-3s min %8.1f %-3s (%d of %d runs)\n", name, m, unit, v[1], unit, NR, all }'
}

echo "MirealConverterKX on a 6000 x 4000 camera file${cpus:+, cpus $cpus}; load average at the start" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"

# ---- start ------------------------------------------------------------------------------------------
if wants start; then
    start_run() {
        fresh
        MRCKX_GAP_LOG=1 launch --screenshot "$run/shot.png" --quit-after-shown "$file"
        wait "$pid" || true
        local gap
        gap=$(awk '$1 == "shown" { from = $4 } $1 == "complete" { to = $4 }
            $1 == "gap" && from && $4 > from && (!to || $4 <= to + 1000) { if ($2 > m) m = $2; k++ }
            END { print (k ? m : "-") }' "$log")
        echo "$(since "$log" shown "$started") $(since "$log" 20009 "$started") $(since "$log" complete "$started")" \
            "$(since "$log" painted "$started") $gap"
    }
    start_run >/dev/null # warm-up: the file in the page cache, the fonts loaded
    results=()
    for ((i = 0; i < runs; i++)); do
        results+=("$(start_run)")
    done
    column() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ print ($c == "" ? "-" : $c) }'; }
    # shellcheck disable=SC2046
    report "start: shown" ms $(column 1)
    # shellcheck disable=SC2046
    report "start: first tiles" ms $(column 2)
    # shellcheck disable=SC2046
    report "start: complete" ms $(column 3)
    # shellcheck disable=SC2046
    report "start: painted" ms $(column 4)
    # shellcheck disable=SC2046
    report "start: longest gap" ms $(column 5)
fi

# ---- drag -------------------------------------------------------------------------------------------
# The exposure slider's knob on its row: it ends the blue fill of the groove once the palette is open.
find_knob() {
    local sx=$1 row=$2 knob=0 until=$((SECONDS + limit))
    while ((knob == 0)); do
        ((SECONDS < until)) || return 1
        sleep 0.1
        import -window root "$run/side.png"
        knob=$(convert "$run/side.png" -crop "200x1+$((sx + 5))+$row" +repage txt:- |
            awk -F'[ ,:()]+' 'NR > 1 && $3 < 120 && $5 > 150 { x = $1 } END { print x + 0 }')
    done
    echo $((sx + 5 + knob))
}
# Once the picture is painted: the window focused, the exposure palette opened by its title, and the
# globals window, row (the slider's) and knob (its x) set; 1 when the picture or the knob never came.
open_exposure() {
    local sx sy
    wait_count "$log" screenshot 1 && wait_count "$log" painted 1 || return 1
    window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
    xdotool windowfocus --sync "$window"
    IFS=_, read -r _ _ _ _ sx sy _ _ _ <<<"$(field "$log" sidebar)"
    quiet "$log" || true
    xdotool mousemove --sync $((sx + 45)) $((sy + 10)) click 1 # the exposure palette's title opens it
    row=$((sy + 44))
    knob=$(find_knob "$sx" "$row") || return 1
    quiet "$log" || true
}
# Step I of a series: the knob 12 pixels right and back left in turn, so that it stays where it was found.
nudge() {
    local to=$((knob + ($1 % 2 == 0 ? 12 : 0))) from=$((knob + ($1 % 2 == 0 ? 0 : 12)))
    xdotool mousemove --sync "$from" "$row" mousedown 1
    moved=$(now_ms)
    xdotool mousemove "$to" "$row" mouseup 1
}
if wants drag; then
    drag_run() {
        fresh
        MRCKX_GAP_LOG=1 launch --screenshot "$run/shot.png" "$file"
        local moves i from to
        if ! open_exposure; then
            stop
            echo "-"
            return
        fi
        # 150 steps 1/30 s apart in one xdotool run: a saw of +-20 pixels about the knob.
        moves=()
        for ((i = 1; i <= 150; i++)); do
            moves+=(mousemove $((knob + (i % 40) - 20)) "$row" sleep 0.0333)
        done
        xdotool mousemove --sync "$knob" "$row" mousedown 1
        from=$(now_ms)
        xdotool "${moves[@]}"
        to=$(now_ms)
        xdotool mouseup 1
        # The pulse's lines cover the second before them: those that end in the drag or within a
        # second of its end.
        sleep 1.2
        awk -v from="$from" -v to="$to" '$1 == "gap" && $4 > from + 200 && $4 <= to + 1000 {
            if ($2 > m) m = $2; k++ } END { print (k ? m : "-") }' "$log"
        stop
    }
    gaps=()
    for ((i = 0; i < runs; i++)); do
        gaps+=("$(drag_run)")
    done
    report "drag: longest gap" ms "${gaps[@]}"
fi

# ---- step -------------------------------------------------------------------------------------------
if wants step; then
    fresh
    MRCKX_GAP_LOG=1 launch --screenshot "$run/shot.png" "$file"
    firsts=()
    wholes=()
    if open_exposure; then
        for ((i = 0; i <= runs; i++)); do
            before=$(count "$log" painted)
            nudge "$i"
            if wait_count "$log" painted $((before + 1)); then
                whole=$(awk -v n=$((before + 1)) '$1 == "painted" && ++k == n { print $4; exit }' "$log")
                first=$(awk -v t="$moved" '$1 == 20009 && $4 >= t { print $4; exit }' "$log")
                if ((i > 0)); then
                    wholes+=("$((whole - moved))")
                    firsts+=("${first:+$((first - moved))}")
                fi
            fi
            quiet "$log" || true
        done
    fi
    stop
    report "step: first tiles" ms "${firsts[@]:--}"
    report "step: whole pane" ms "${wholes[@]:--}"
fi

# ---- save -------------------------------------------------------------------------------------------
if wants save; then
    fresh
    # A copy: the save rewrites the file it opened.
    copy="$run/DSC09999.ZRW"
    cp "$file" "$copy"
    launch --screenshot "$run/shot.png" "$copy"
    saves=()
    if open_exposure; then
        for ((i = 0; i <= runs; i++)); do
            # An edit to save.
            before=$(count "$log" painted)
            nudge "$i"
            wait_count "$log" painted $((before + 1)) || true
            quiet "$log" || true
            saved=$(count "$log" 20006)
            xdotool windowfocus --sync "$window"
            pressed=$(now_ms)
            xdotool key ctrl+s
            if wait_count "$log" 20006 $((saved + 1)); then
                done_at=$(awk -v n=$((saved + 1)) '$1 == 20006 && ++k == n { print $4; exit }' "$log")
                ((i == 0)) || saves+=("$((done_at - pressed))")
            else
                ((i == 0)) || saves+=("-")
            fi
            quiet "$log" || true
        done
    fi
    stop
    report "save: saved" ms "${saves[@]:--}"
fi

# ---- tabs -------------------------------------------------------------------------------------------
if wants tabs; then
    fresh
    launch --screenshot "$run/shot.png" "$file" "$(name 2)"
    switches=()
    if wait_count "$log" screenshot 1 && wait_count "$log" painted 1 && quiet "$log"; then
        window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
        xdotool windowfocus --sync "$window"
        IFS=, read -r -a tabs <<<"$(field "$log" tabs)"
        # The file named last is shown: the first tab first.
        for ((i = 0; i <= runs; i++)); do
            IFS=_ read -r tx ty <<<"${tabs[$((i % 2 == 0 ? 0 : 1))]}"
            before=$(count "$log" painted)
            xdotool mousemove --sync "$tx" "$ty"
            clicked=$(now_ms)
            xdotool click 1
            if wait_count "$log" painted $((before + 1)); then
                took=$(awk -v n=$((before + 1)) '$1 == "painted" && ++k == n { print $4; exit }' "$log")
                ((i == 0)) || switches+=("$((took - clicked))")
            else
                ((i == 0)) || switches+=("-")
            fi
            quiet "$log" || true
        done
    fi
    stop
    report "tab switch: painted" ms "${switches[@]}"
fi

# ---- idle -------------------------------------------------------------------------------------------
single=()
if wants idle; then
    cpu=()
    paints=()
    for ((i = 0; i < runs; i++)); do
        fresh
        launch "$file"
        if wait_count "$log" painted 1 && quiet "$log"; then
            wait_count "$log" still 1 || true
            painted=$(awk '$1 == "still" { d = $2 } END { print d }' "$log")
            ticks=$(cpu_ticks "$pid")
            sleep 10
            ticks=$(($(cpu_ticks "$pid") - ticks))
            single+=("$(rss_mb "$pid")")
            stop
            cpu+=("$(awk -v t="$ticks" 'BEGIN { printf "%.2f", t / 10 }')") # 100 ticks a second
            paints+=("$(($(field "$log" draws) - painted))")
        else
            stop
            cpu+=("-")
            paints+=("-")
        fi
    done
    report "idle 10 s: CPU" % "${cpu[@]}"
    report "idle 10 s: paints" "" "${paints[@]}"
    report "one tab: RSS" MB "${single[@]}"
fi

# ---- ten tabs ---------------------------------------------------------------------------------------
if wants tabs10; then
    names=()
    for ((k = 2; k <= 10; k++)); do
        names+=("$(name "$k")")
    done
    ten=()
    growth=()
    for ((i = 0; i < runs; i++)); do
        fresh
        launch "${names[@]}" "$file"
        if wait_count "$log" painted 1 && quiet "$log"; then
            sleep 1
            ten+=("$(rss_mb "$pid")")
            if ((${#single[@]} > 0)); then
                base=$(printf '%s\n' "${single[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
                growth+=("$((ten[-1] - base))")
            fi
        else
            ten+=("-")
        fi
        stop
    done
    report "ten tabs: RSS" MB "${ten[@]}"
    ((${#growth[@]} == 0)) || report "ten tabs: over one" MB "${growth[@]}"
fi
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
