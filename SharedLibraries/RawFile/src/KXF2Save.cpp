/*
 * Rewrites a raw file image inside its own buffer: it stamps new version bytes into the maker
 * note, clears the area from the private data IFD up to the raw IFD, and refills it from the
 * parameters held by the object. The steps depend on each other, since the mode IFD positions come
 * from the main IFD and the block is shuffled only after the main and mode IFDs are saved. One
 * seed, kept in _privateSeed, ties the private data to that shuffle. A layout mismatch ends in
 * ErrorFormat.
 */
#include "IfdExport.h"
#include "KXF2.h"
#include "MSequence.h"
#include "RawTiff.h"

#include <cstring>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

using zrw::kApplicationIfdAt;
using zrw::kBlockAt;
using zrw::kPrivateDataIfdAt;
using zrw::kTableAt;
constexpr int kRawIfdAt = 2244032;
constexpr int kSamplesAt = zrw::kHeaderSize;
// The main IFD's entries: the layout's 176 and the four over-exposure compensation limits.
constexpr int kMainEntries = 180;

} // namespace

// The result lands in image itself, so the fourth parameter is ignored.
error KXF2::Save(Adjuster const& adjuster, unsigned char* image, int length, unsigned char*)
{
    TIFFBase file;
    if (image == nullptr || length < kSamplesAt || !file.Init(image, length))
        return ErrorFormat;
    TIFF tiff;
    if (!tiff.Init(&file))
        return ErrorFormat;
    IFD& ifd0 = *tiff.FirstIFD();
    IFD exif, maker;
    if (!exif.Init(&file, ifd0.TagValue(short(34665))) || !maker.Init(&file, exif.TagValue(short(37500))))
        return ErrorFormat;
    Entry* format = maker.EntryWithTag(short(0xB000));
    if (format == nullptr || format->Count() != 4)
        return ErrorFormat;
    // The leading pair 3, 1 is what AnalyzeFormatVersion maps to format 4.
    static constexpr uint8_t kVersion4[4] = {3, 1, 0, 0};
    format->SetValue(zrw::FieldOf(kVersion4, file.Order()));
    maker.Save();

    const int from = ifd0.TagValue(short(50740)), to = ifd0.TagValue(short(330));
    if (from != kPrivateDataIfdAt || to != kRawIfdAt)
        return ErrorFormat;
    // The clear stops at the raw IFD, whose existing entries are extended further down. From here
    // on a failure return leaves the caller's buffer already altered.
    std::memset(image + from, 0, size_t(to - from));
    IFD privateData, application, raw;
    if (!privateData.Init(&file, from) || !application.Init(&file, kApplicationIfdAt) || !raw.Init(&file, to))
        return ErrorFormat;

    // The same seed must reach both the private data export and the shuffle of the block below.
    _privateSeed = zrw::NewPrivateSeed();
    if (!zrw::ExportPrivateData(privateData, image, _privateSeed))
        return ErrorFormat;
    privateData.Save();

    Parameter const* asShot = SourceAdjusterAsShot();
    const int modes = _numColorModes;
    // Mode IFD i lies at the block + 5286 + 3826 i: at most 14 fit the block.
    if (asShot == nullptr || modes < 0 || modes > kMaxFileModes)
        return ErrorFormat;
    IFD main;
    if (!main.Init(&file, kBlockAt) || !ExportMainIFD(main, *asShot) || main.NumEntries() != kMainEntries)
        return ErrorFormat;
    main.Save();
    for (int i = 0; i < modes; ++i)
    {
        IFD mode;
        // Entry 0x74C0 of the main IFD gives the file position of mode i, so the main IFD has to
        // be exported before this loop.
        const int at = main.Get(0x74C0, i, ref_auto, 0, 0);
        if (_modeParameters[i] == nullptr || !mode.Init(&file, at) ||
            !ExportModeIFD(mode, *_modeParameters[i]))
            return ErrorFormat;
        mode.Save();
    }
    // The range ends one byte short of the block: its last word stays plain.
    MSequence(_privateSeed).Shuffle(image + kBlockAt, image + kTableAt - 1);

    // Raw IFD: samples behind the header, resolutions and thresholds behind its table.
    raw.SetTagValue(kSamplesAt, 273);
    // p is taken before the new entries are added. With 20 entries it is 2244032 + 240 = 2244272,
    // which puts the data of tag 282 at 2244302.
    const int p = kRawIfdAt + 12 * raw.NumEntries();
    static constexpr uint16_t kThresholds[4] = {8000, 10400, 12900, 14100};
    static constexpr uint16_t kOffsets[4] = {4000, 7200, 10050, 12075};
    Entry* x = raw.NewEntry(282, 5, 1, p + 30);
    Entry* y = raw.NewEntry(283, 5, 1, p + 38);
    Entry* t = raw.NewEntry(0x7010, 3, 4, p + 46);
    Entry* o = raw.NewEntry(0x7011, 3, 4, p + 54);
    // The table may not reach its own data, nor the data the raw slot's end.
    const int64_t tableEnd = int64_t(kRawIfdAt) + 2 + 12 * int64_t(raw.NumEntries()) + 4;
    // tableEnd equals p + 6 plus 12 for each entry gained since p was taken. Two more entries give
    // exactly p + 30 and pass; three give p + 42 and fail.
    if (x == nullptr || y == nullptr || t == nullptr || o == nullptr || tableEnd > p + 30 ||
        p + 62 > kSamplesAt)
        return ErrorFormat;
    for (int k = 0; k < 2; ++k)
    {
        // A TIFF rational is two 32-bit halves: k = 0 is the numerator, k = 1 the denominator.
        x->Set(ifd0.Get(282, k, ref_auto, 0, 0), k, ref_offset, 0, 0);
        y->Set(ifd0.Get(283, k, ref_auto, 0, 0), k, ref_offset, 0, 0);
    }
    for (int k = 0; k < 4; ++k)
    {
        t->Set(kThresholds[k], k, ref_offset, 0, 0);
        o->Set(kOffsets[k], k, ref_offset, 0, 0);
    }
    if (Entry* cfa = raw.EntryWithTag(short(33422)); cfa != nullptr && cfa->Count() == 4)
    {
        const uint8_t bytes[4] = {uint8_t(asShot->demoSensorFormat[0]), uint8_t(asShot->demoSensorFormat[1]),
                                  uint8_t(asShot->demoSensorFormat[2]), uint8_t(asShot->demoSensorFormat[3])};
        cfa->SetValue(zrw::FieldOf(bytes, file.Order()));
    }
    raw.Save();

    // The caller's adjuster enters the file only here; the main and mode IFDs are built from
    // stored parameters.
    if (!ExportApplicationIFD(application, adjuster, _toneCurves, _curveChannel))
        return ErrorFormat;
    application.Save();
    return ErrorNone;
}

} // namespace vendor_transferred
