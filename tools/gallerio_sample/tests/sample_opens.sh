#!/usr/bin/env bash
# Every file of the sample folder opens where a user takes it: hfexport exports each one (a raw file
# developed through the engine), and the converter develops each raw file, and the last version of the
# file with three, in its window. Run it on an X display of its own (testing/own-display):
#   sample_opens.sh GALLERIO_SAMPLE HFEXPORT CONVERTER
# Every wait reads the converter's event log with a limit; the short sleeps only pace the polling.
set -euo pipefail
sample_tool=$1
hfexport=$2
converter=$3
limit=120

work=$(mktemp -d "${TMPDIR:-/tmp}/sample-opens.XXXXXX")
main=
cleanup() {
    if [[ -n "$main" ]]; then kill -9 "$main" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "sample_opens: FAILED: $*" >&2
    [[ -f "${log:-}" ]] && grep -v "^200[0-9][0-9] " "$log" | tail -n 20 >&2
    exit 1
}

mkdir -p "$work/home/.config" "$work/tmp" "$work/out"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"

"$sample_tool" "$work/sample" >/dev/null || fail "gallerio_sample"

# The raw files and their versions, as the sample writes them; the folder holds no other raw file.
declare -A versions=([05_camera.kx2]=1 [06_one_version.zrw]=1 [07_two_versions.zrw]=2 [08_three_versions.zrw]=3)
kinds=
for path in "$work/sample"/*; do
    name=$(basename "$path")
    case "$name" in
        *.jpg) kinds+=J ;;
        *.tif) kinds+=T ;;
        *.kx2 | *.zrw) [[ -n "${versions[$name]:-}" ]] || fail "an unknown raw file $name" ;;
        *) fail "an unknown file $name" ;;
    esac
done
[[ "$kinds" == *J* && "$kinds" == *T* ]] || fail "no JPEG or no TIFF in the sample"
for name in "${!versions[@]}"; do
    [[ -f "$work/sample/$name" ]] || fail "no $name in the sample"
done

# centre FILE: "R G B" of the picture's centre pixel.
centre() {
    convert "$1" -gravity center -crop 1x1+0+0 +repage -depth 8 txt:- |
        awk -F'[(),]+' 'NR == 2 { printf "%d %d %d\n", $2, $3, $4 }'
}
# distance "R G B" "R G B": the largest difference of a channel.
distance() {
    local a b
    read -r -a a <<<"$1"
    read -r -a b <<<"$2"
    local d=0 i v
    for i in 0 1 2; do
        v=$((a[i] - b[i]))
        ((v < 0)) && v=$((-v))
        ((v > d)) && d=$v
    done
    echo "$d"
}

# Every file exports; a raw file's export is its current version developed.
declare -A exported=()
for path in "$work/sample"/*; do
    name=$(basename "$path")
    out="$work/out/$name.jpg"
    "$hfexport" --output "$out" "$path" 2>"$work/out/$name.err" ||
        fail "hfexport refused $name: $(cat "$work/out/$name.err")"
    djpeg -pnm "$out" >/dev/null 2>&1 || fail "the export of $name is no JPEG"
    exported[$name]=$(centre "$out")
done
# Each raw file develops into a picture of its own colour.
for a in "${!versions[@]}"; do
    for b in "${!versions[@]}"; do
        [[ "$a" < "$b" ]] || continue
        (($(distance "${exported[$a]}" "${exported[$b]}") > 40)) ||
            fail "$a and $b develop alike: ${exported[$a]} and ${exported[$b]}"
    done
done

# develop TARGET NAME: the converter develops TARGET (a raw file, or a link file naming one of its versions)
# and writes its grab; "R G B" of the picture's centre in $seen. A refusal shows as a prompt in the log.
develop() {
    log="$work/events-$2.txt"
    local shot="$work/shot-$2.png"
    MRCKX_EVENT_LOG="$log" "$converter" --screenshot "$shot" --quit-after-shown "$1" >"$work/converter.txt" 2>&1 &
    main=$!
    local until=$((SECONDS + limit))
    while kill -0 "$main" 2>/dev/null; do
        grep -q "^prompt " "$log" 2>/dev/null && fail "the converter refused $2"
        ((SECONDS < until)) || fail "the converter did not show $2 within $limit s"
        sleep 0.1
    done
    local code=0
    wait "$main" || code=$?
    main=
    ((code == 0)) || fail "the converter ended with $code on $2"
    grep -q "^prompt " "$log" && fail "the converter refused $2"
    grep -q "^complete " "$log" || fail "the converter never completed $2"
    # The picture's box in the pane: left, top, pane width and height, picture width and height.
    local px py pw ph cw ch bar
    IFS=_ read -r px py pw ph cw ch bar < <(awk '$1 == "screenshot" { print $2; exit }' "$log")
    [[ -n "${ch:-}" && "$cw" -gt 0 && "$ch" -gt 0 ]] || fail "no picture in the pane for $2"
    local cx=$((px + (pw - bar) / 2)) cy=$((py + (ph - bar) / 2))
    seen=$(convert "$shot" -crop "1x1+$cx+$cy" +repage -depth 8 txt:- |
        awk -F'[(),]+' 'NR == 2 { printf "%d %d %d\n", $2, $3, $4 }')
}

for name in "${!versions[@]}"; do
    develop "$work/sample/$name" "$name"
    (($(distance "$seen" "${exported[$name]}") <= 24)) ||
        fail "the converter shows $name as $seen, its export as ${exported[$name]}"
done

# The last version of the file with three: its own exposure, a stop below the current one's.
name=08_three_versions.zrw
last=$((versions[$name] - 1))
printf 'MRCGA:%s?Version=%03d' "$work/sample/$name" "$last" >"$work/version.gax"
develop "$work/version.gax" "$name-$last"
read -r r g b <<<"$seen"
read -r r0 g0 b0 <<<"${exported[$name]}"
((r + g + b + 30 < r0 + g0 + b0)) || fail "version $last of $name shows $seen, no darker than ${exported[$name]}"
echo "sample_opens: every file exports; every raw file and a version develop in the converter"
