/*
 * Reads version-4 parameters and, on saving, switches the parameter block between its two stored
 * states. Init passes version 4 to the shared ZrwImport, and the import methods pick the readers
 * for each kind of IFD. Save does not export parameters; it flips the switch in the private data
 * IFD and runs the keystream over the block in the same buffer.
 */
#include "KXF4.h"

#include "MSequence.h"
#include "ZrwImport.h"

namespace vendor_transferred
{

using namespace tavu_morvane;
using namespace zrw;

error KXF4::Init(unsigned char* data, int length, param_setting setting)
{
    return ZrwImport::Init(*this, data, length, setting, 4);
}

// The adjuster and the last parameter are ignored. Because switch and block change together, a
// second call on the same image flips the switch back and applies the same keystream again.
error KXF4::Save(Adjuster const&, unsigned char* image, int length, unsigned char*)
{
    TIFFBase file;
    if (image == nullptr || length <= 0 || !file.Init(image, length))
        return ErrorFormat;
    TIFF tiff;
    if (!tiff.Init(&file))
        return ErrorFormat;
    IFD* ifd0 = tiff.FirstIFD();
    IFD exif, maker, privateData;
    if (!exif.Init(&file, ifd0->TagValue(short(34665))) || !maker.Init(&file, exif.TagValue(short(37500))) ||
        !privateData.Init(&file, ifd0->TagValue(short(50740))))
        return ErrorFormat;
    // Without the switch the new state could not be recorded: the block would be flipped unseen.
    if (privateData.EntryWithTag(0x7220) == nullptr)
        return ErrorFormat;
    const int32_t offset = privateData.TagValue(0x7200);
    const int32_t blockLength = privateData.TagValue(0x7201);
    // The sum is formed in 64 bits: an offset and a length of 2000000000 each would overflow 32
    // bits and could slip past the check.
    if (offset < 0 || blockLength < 0 || int64_t(offset) + blockLength > length)
        return ErrorFormat;
    // Any nonzero state becomes 0, and 0 becomes 1.
    privateData.SetTagValue(privateData.TagValue(0x7220) != 0 ? 0 : 1, 0x7220);
    privateData.Save();
    MSequence keystream(uint32_t(privateData.TagValue(0x7221)));
    keystream.Shuffle(image + offset, image + offset + blockLength);
    return ErrorNone;
}

// Same rule as in KXF3, but with the model range running from ModelFir to ModelOak.
bool KXF4::IsValidColorMode(color_mode mode)
{
    if (mode == ColorModeAsShot)
        return _model >= ModelFir && _model <= ModelOak;
    return HasModeRecord(mode);
}

void KXF4::ImportMainIFD(Parameter& p, IFD const& tags)
{
    // The tag getters read only; the container declares them non-const.
    IFD& main = const_cast<IFD&>(tags);
    // Version 4 carries the sepia chroma pair in the file, where KXF3 sets constants.
    Array16(main, 0x74C5, p.SepiaChroma);
    ReadColourMatrices(p, main, false);
    ReadPresets(p, main, _model);
    ReadChromaMatrices(p, main);
    ReadDrawing(p, main);
    ReadYCbCrMatrices(p, main);
    ReadHighlightBasics(p, main);
    ReadHighlightSet(p, main);
    ReadBalances(p, main);
    ReadDemosaic(p, main);
    ReadNoiseReduction(p, main);
    ReadMainOnly(p, main);
    ReadDynamicRange(p, main);
    ZrwImport::SetArea(*this, main);
}

// Unlike KXF3, this has no special case for sepia or monochrome, and the balances are read for
// each mode as well.
void KXF4::ImportModeIFD(Parameter& p, IFD const& tags)
{
    IFD& mode = const_cast<IFD&>(tags);
    ReadColourMatrices(p, mode, false);
    ReadChromaMatrices(p, mode);
    ReadDrawing(p, mode);
    ReadYCbCrMatrices(p, mode);
    // A version-4 mode IFD does not carry the highlight switch: the main IFD's stays.
    ReadHighlightBasics(p, mode, false);
    ReadHighlightSet(p, mode);
    ReadBalances(p, mode);
    ReadDemosaic(p, mode);
    ReadNoiseReduction(p, mode);
}

} // namespace vendor_transferred
