#!/usr/bin/env bash
# The converter program's start, timed (run by hand, never a test): on a virtual X server of its own
# (1600x1200x24) the program is started with fresh settings a warm-up and then RUNS times, and its
# notification log gives, from the moment it was started:
#   shown     the empty main window on the screen
#   first     the first converted tiles of the file announced (the first 20009)
#   complete  the whole fitted picture developed (every tile of the display pixmap valid)
# Each is reported as median and minimum with the load average. The input is a generated 6000 x 4000
# camera file, written once into build/timing-converter/.
#   bench/converter_timing.sh [--runs N] [--cpus LIST]   (LIST for taskset, e.g. 0 or 0-7)
# Build first: cmake --build build --target MirealConverterKX rawfixture_zrw
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=5
cpus=""
inner=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --inner) inner=1; shift ;;
        *) echo "usage: converter_timing.sh [--runs N] [--cpus LIST]" >&2; exit 2 ;;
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
    exec "$root/testing/own-display" bash "$0" --inner --runs "$runs" ${cpus:+--cpus "$cpus"}
fi

folder="$root/build/timing-converter"
mkdir -p "$folder"
file="$folder/DSC00001.ZRW"
if [[ ! -f "$file" ]]; then
    "$maker" 6000 4000 "$file.partial"
    mv "$file.partial" "$file"
fi
pin=()
if [[ -n "$cpus" ]]; then
    pin=(taskset -c "$cpus")
fi

# The milliseconds from the start to the first line of CODE in LOG, by the log's own clock.
since() {
    awk -v code="$2" -v start="$3" '$1 == code { print $4 - start; exit }' "$1"
}

one_run() {
    local run="$folder/run"
    rm -rf "$run"
    mkdir -p "$run/home/.config" "$run/tmp"
    local log="$run/events.txt"
    local started
    started=$(date +%s%3N)
    HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" TMPDIR="$run/tmp" MRCKX_EVENT_LOG="$log" \
        "${pin[@]}" "$program" --screenshot "$run/shot.png" --quit-after-shown "$file" >/dev/null 2>&1
    echo "$(since "$log" shown "$started") $(since "$log" 20009 "$started") $(since "$log" complete "$started")"
}

one_run >/dev/null # warm-up: the file in the page cache, the fonts loaded
results=()
for ((i = 0; i < runs; i++)); do
    results+=("$(one_run)")
done
load=$(cut -d' ' -f1-3 /proc/loadavg)

report() {
    local column=$1 name=$2
    printf '%s\n' "${results[@]}" | awk -v c="$column" '{ print $c }' | sort -n |
        awk -v name="$name" '{ v[NR] = $1 } END {
            if (NR == 0) { print name ": no runs"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-9s median %6.0f ms  min %6.0f ms  (%d runs)\n", name, m, v[1], NR }'
}
echo "MirealConverterKX on a 6000 x 4000 camera file${cpus:+, cpus $cpus}; load average $load"
report 1 shown
report 2 first
report 3 complete
