#!/usr/bin/env bash
# The installed suite works wherever it lies: installs the build into a fresh prefix, moves the prefix
# elsewhere, and exports a generated raw file with the installed program from an unrelated folder.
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
for program in hfexport gf_demo browsercore_demo; do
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
echo "installed copy: exports, messages and the browser core's table work"
