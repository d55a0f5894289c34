#include "IfdExport.h"
#include "KXF2.h"
#include "KXF3.h"
#include "MSequence.h"
#include "RawTiff.h"

#include <cstring>

namespace vendor_transferred
{

using namespace tavu_morvane;
using namespace zrw;

namespace
{

constexpr int kPreviewAt = 169408;
constexpr int kPreviewSlot = 1994752;
// The raw IFD of a version-3 file lies behind the header; its table and data take 290 bytes.
constexpr int kRawIfdAt = kHeaderSize;
constexpr int kRawIfdBytes = 290;
// The main IFD's entries: the layout's 175 and the four over-exposure compensation limits.
constexpr int kMainEntries = 179;
// Mode IFD i lies at the block + 5286 + 3826 i: at most 14 fit the block.
constexpr int kMaxFileModes = 14;

int64_t U32(IFD const& ifd, short tag)
{
    Entry const* e = ifd.EntryWithTag(tag);
    return e != nullptr ? int64_t(uint32_t(e->Value())) : -1;
}

} // namespace

error KXF3::Save(Adjuster const& adjuster, unsigned char* source, int length, unsigned char* out)
{
    // The source is only read: every byte written goes to the output image, which holds a copy of it.
    TIFFBase src, dst;
    if (source == nullptr || out == nullptr || source == out || length < kHeaderSize + kRawIfdBytes ||
        !src.Init(source, length) || !dst.Init(out, length))
        return ErrorFormat;
    TIFF inTiff, outTiff;
    if (!inTiff.Init(&src) || !outTiff.Init(&dst))
        return ErrorFormat;
    IFD& ifd0 = *inTiff.FirstIFD();
    IFD& ifd1 = *inTiff.SecondIFD();
    IFD exif, privateData, raw;
    if (!exif.Init(&src, ifd0.TagValue(short(34665))) ||
        !privateData.Init(&src, ifd0.TagValue(short(50740))) || !raw.Init(&src, ifd0.TagValue(short(330))))
        return ErrorFormat;
    IFD& outIfd0 = *outTiff.FirstIFD();
    IFD outExif, outMaker;
    if (!outExif.Init(&dst, outIfd0.TagValue(short(34665))) ||
        !outMaker.Init(&dst, outExif.TagValue(short(37500))))
        return ErrorFormat;

    // What is zeroed must hold nothing that stays: the header IFDs lie before it, the raw IFD behind it.
    const int64_t J = U32(ifd0, 513), previewLength = U32(ifd0, 514);
    const int64_t T = U32(ifd1, 513), thumbnailLength = U32(ifd1, 514);
    if (J < 0 || previewLength < 0 || J + previewLength > length || T < 0 || thumbnailLength < 0 ||
        T + thumbnailLength > length)
        return ErrorFormat;
    const bool movePreview = privateData.Position() < J;
    const int64_t zeroFrom = movePreview ? T + thumbnailLength : J + previewLength;
    if (movePreview && (previewLength > kPreviewSlot || zeroFrom > kPreviewAt))
        return ErrorFormat;
    if (zeroFrom > kPrivateDataIfdAt || ifd0.Position() >= zeroFrom || outExif.Position() >= zeroFrom ||
        outMaker.Position() >= zeroFrom)
        return ErrorFormat;
    const int64_t samplesAt = U32(raw, 273), sampleBytes = U32(raw, 279);
    if (raw.Position() != kRawIfdAt || samplesAt < kRawIfdAt + kRawIfdBytes || sampleBytes < 0 ||
        samplesAt + sampleBytes > length)
        return ErrorFormat;

    std::memset(out + zeroFrom, 0, size_t(kHeaderSize - zeroFrom));
    if (movePreview)
    {
        std::memcpy(out + kPreviewAt, source + J, size_t(previewLength));
        outIfd0.SetTagValue(kPreviewAt, 513);
    }
    outIfd0.SetTagValue(kPrivateDataIfdAt, short(50740));
    outIfd0.SetTagValue(kRawIfdAt, 330);
    outIfd0.Save();

    IFD outPrivate, application;
    if (!outPrivate.Init(&dst, kPrivateDataIfdAt) || !application.Init(&dst, kApplicationIfdAt))
        return ErrorFormat;
    _privateSeed = NewPrivateSeed();
    if (!ExportPrivateData(outPrivate, out, _privateSeed))
        return ErrorFormat;
    outPrivate.Save();

    Parameter const* asShot = SourceAdjusterAsShot();
    const int modes = _numColorModes;
    if (asShot == nullptr || modes < 0 || modes > kMaxFileModes)
        return ErrorFormat;
    IFD main;
    if (!main.Init(&dst, kBlockAt) || !ExportMainIFD(main, *asShot) || main.NumEntries() != kMainEntries)
        return ErrorFormat;
    main.Save();
    for (int i = 0; i < modes; ++i)
    {
        IFD mode;
        if (_modeParameters[i] == nullptr || !mode.Init(&dst, main.Get(0x74C0, i, ref_auto, 0, 0)) ||
            !ExportModeIFD(mode, *_modeParameters[i]))
            return ErrorFormat;
        mode.Save();
    }
    // The range ends one byte short of the block: its last word stays plain.
    MSequence(_privateSeed).Shuffle(out + kBlockAt, out + kTableAt - 1);

    // The raw IFD rebuilt at its place from the source's values; tags the source lacks are left out.
    std::memset(out + kRawIfdAt, 0, kRawIfdBytes);
    IFD outRaw;
    if (!outRaw.Init(&dst, kRawIfdAt))
        return ErrorFormat;
    auto copy = [&](short tag, int type)
    {
        Entry const* e = raw.EntryWithTag(tag);
        if (e == nullptr)
            return;
        // A value over 16 bits keeps its width: a SHORT field would cut it.
        const uint32_t value = uint32_t(e->Value());
        const bool wide = type == 3 && Entry::SizeOfType(e->Type()) == 4 && value > 0xFFFF;
        outRaw.NewEntry(tag, wide ? 4 : type, 1, long(type == 3 && !wide ? value & 0xFFFF : value));
    };
    copy(254, 4);
    for (short tag : {256, 257, 258, 259, 262})
        copy(tag, 3);
    copy(273, 4);
    for (short tag : {277, 278, 279})
        copy(tag, 3);
    Entry* x = outRaw.NewEntry(282, 5, 1, kRawIfdAt + 258);
    Entry* y = outRaw.NewEntry(283, 5, 1, kRawIfdAt + 266);
    copy(284, 3);
    outRaw.NewEntry(296, 3, 1, ifd0.Get(279, 0, ref_auto, 0, 0) & 0xFFFF);
    // The raw coding and the sample order: without them the samples cannot be read back.
    copy(0x7000, 3);
    copy(0x7001, 3);
    Entry* t = outRaw.NewEntry(0x7010, 3, 4, kRawIfdAt + 274);
    Entry* o = outRaw.NewEntry(0x7011, 3, 4, kRawIfdAt + 282);
    if (Entry const* dim = raw.EntryWithTag(short(33421)); dim != nullptr)
        outRaw.NewEntry(short(33421), 3, dim->Count(), dim->Value());
    const uint8_t cfa[4] = {uint8_t(asShot->demoSensorFormat[0]), uint8_t(asShot->demoSensorFormat[1]),
                            uint8_t(asShot->demoSensorFormat[2]), uint8_t(asShot->demoSensorFormat[3])};
    outRaw.NewEntry(short(33422), 1, 4, FieldOf(cfa, dst.Order()));
    if (x == nullptr || y == nullptr || t == nullptr || o == nullptr ||
        2 + 12 * int64_t(outRaw.NumEntries()) + 4 > 258)
        return ErrorFormat;
    for (int k = 0; k < 2; ++k)
    {
        x->Set(ifd0.Get(282, k, ref_auto, 0, 0), k, ref_offset, 0, 0);
        y->Set(ifd0.Get(283, k, ref_auto, 0, 0), k, ref_offset, 0, 0);
    }
    for (int k = 0; k < 4; ++k)
    {
        t->Set(_polylineThreshold[k], k, ref_offset, 0, 0);
        o->Set(_polylineOffset[k], k, ref_offset, 0, 0);
    }
    outRaw.Save();

    if (!KXF2::ExportApplicationIFD(application, adjuster, _toneCurves, _curveChannel))
        return ErrorFormat;
    application.Save();
    return ErrorNone;
}

} // namespace vendor_transferred
