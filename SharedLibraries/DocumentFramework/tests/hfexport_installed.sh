#!/usr/bin/env bash
# The installed suite works wherever it lies: installs the build into a fresh prefix, moves the prefix
# elsewhere, and exports a generated raw file with the installed program from an unrelated folder; the
# installed converter finds every image it asks for; the installed Tetherdesk takes a picture with the
# simulated camera it starts from its own folder.
#   hfexport_installed.sh CMAKE BUILD_FOLDER RAWFIXTURE_ZRW
set -euo pipefail
cmake=$1
build=$2
generator=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix=$scratch/moved
for program in hfexport gf_demo browsercore_demo Tetherdesk tetherdesk_simcam ptp_probe; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
share=$prefix/share/tavu-mireal
for resource in Strings.xml Strings_GA.xml LensTable.xml Tavu_sRGB.icc Tavu_AdobeRGB_1998.icc WideGamutRGB.icc; do
    [ -f "$share/$resource" ] || fail "share/tavu-mireal/$resource is not installed"
done
[ -x "$share/mrcmrconv" ] || fail "the converter program is not installed with the resources"

mkdir "$scratch/work"
cd "$scratch/work"
"$generator" 600 400 in.ZRW
"$prefix/bin/hfexport" --output out.jpg in.ZRW || fail "the JPEG export failed"
[ "$(djpeg -pnm out.jpg | head -c 2)" = P6 ] || fail "out.jpg is no JPEG"
"$prefix/bin/hfexport" --colour-space wide-gamut-d50 --bits 16 --output out.tif in.ZRW || fail "the TIFF export failed"
tiffinfo out.tif 2>&1 | grep -q "ICC Profile" || fail "out.tif carries no profile"

# A failure is told in the installed string table's words.
echo "not an image" >notes.txt
if "$prefix/bin/hfexport" --output never.jpg notes.txt 2>errors.txt; then
    fail "a text file was exported"
fi
grep -Eq 'error 0x[0-9A-F]+: .+' errors.txt || fail "the failure has no message: $(cat errors.txt)"
[ ! -e never.jpg ] || fail "a failed export wrote its output"
# The browser core's table of the folder: what a file does not say is a dash, not a stand-in value.
"$prefix/bin/browsercore_demo" "$scratch/work" >table.txt || fail "browsercore_demo failed"
grep -q "in.ZRW" table.txt || fail "browsercore_demo does not list in.ZRW: $(cat table.txt)"
if grep -Eq -- '-0*1:-1:-1| -3 ' table.txt; then
    fail "browsercore_demo prints unknown values as numbers: $(cat table.txt)"
fi

# The converter: every image the build drew for it is installed, and the installed program, shown on a
# picture, asks for no image its resources lack (its tools' cursors among them).
[ -x "$prefix/bin/MirealConverterKX" ] || fail "bin/MirealConverterKX is not installed"
for image in "$build"/Resources/Converter/*.png; do
    [ -f "$share/Converter/${image##*/}" ] || fail "share/tavu-mireal/Converter/${image##*/} is not installed"
done
converter=$scratch/converter
mkdir -p "$converter/home" "$converter/tmp"
HOME="$converter/home" XDG_CONFIG_HOME="$converter/home/.config" TMPDIR="$converter/tmp" \
    MRCKX_EVENT_LOG="$converter/events.txt" QT_QPA_PLATFORM=offscreen \
    timeout 120 "$prefix/bin/MirealConverterKX" --screenshot "$converter/shot.png" --quit-after-shown in.ZRW \
    >"$converter/out.txt" 2>&1 || fail "the installed converter did not show the picture: $(cat "$converter/out.txt")"
grep -q '^screenshot ' "$converter/events.txt" || fail "the installed converter grabbed no picture"
missing=$(awk '$1 == "missing-image" { print $2 }' "$converter/events.txt" | sort -u | tr '\n' ' ')
[ -z "$missing" ] || fail "the installed converter lacks the images: $missing"

# Tetherdesk with a simulated camera of its own: a shutter click saves a picture into the home folder,
# and the simulator ends with the program.
remote=$scratch/remote
mkdir -p "$remote/home" "$remote/tmp"
printf 'wait enabled 30\nclick m_buttonShutter\nwait files chosen 1 30\nquit\n' >"$remote/script"
HOME="$remote/home" XDG_CONFIG_HOME="$remote/config" XDG_STATE_HOME="$remote/state" TMPDIR="$remote/tmp" \
    QT_QPA_PLATFORM=offscreen TETHERDESK_AUTOTEST="$remote/script" \
    timeout 120 "$prefix/bin/Tetherdesk" --simulated-camera 2>"$remote/errors.txt" ||
    fail "the installed Tetherdesk did not run with its simulated camera: $(cat "$remote/errors.txt")"
grep -q '"failures": \[\]' "$remote/script.json" || fail "Tetherdesk's script: $(cat "$remote/script.json")"
[ -s "$remote/home/DSC00001.JPG" ] || fail "Tetherdesk saved no picture: $(ls -A "$remote/home")"
left=$(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$prefix/bin/*" -printf '%h %l\n' 2>/dev/null || true)
[ -z "$left" ] || fail "left running: $left"
# The probe finds the installed simulator's camera.
"$prefix/bin/tetherdesk_simcam" --socket "$remote/tmp/probe.sock" --size 640x480 &
simcam=$!
for _ in $(seq 1 200); do
    [ -S "$remote/tmp/probe.sock" ] && break
    sleep 0.05
done
probed=0
"$prefix/bin/ptp_probe" --simulated "$remote/tmp/probe.sock" >"$remote/probe.txt" 2>&1 || probed=$?
kill "$simcam"
wait "$simcam" || true
[ "$probed" -eq 0 ] && grep -q ": Tavu Mireal Sim$" "$remote/probe.txt" || fail "ptp_probe: $(cat "$remote/probe.txt")"
echo "installed copy: exports, messages, the browser core's table and Tetherdesk's simulated camera work"
