/*
 * Detects the version of a raw file, hands the work to one matching codec, and writes changed
 * settings into an output copy of the file. Init chooses and owns the codec; without one, the
 * forwarding methods answer with neutral values or ErrorBug. Save first checks that the source has
 * the held codec's version. Version 2 is then rebuilt into a fixed layout before the codec edits
 * it, version 3 is copied and saved with the source still at hand, and version 4 is copied and
 * edited in the output.
 */
#include "Parser.h"

#include "IfdExport.h"
#include "KXF2.h"
#include "KXF3.h"
#include "KXF4.h"
#include "RawTiff.h"
#include "RawTagNumbers.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

// The fixed layout of a rewritten version-2 file (file offsets).
constexpr int64_t kThumbnailAt = 103872;
// The slots follow each other without a gap: 103872 + 65536 = 169408 for the preview, and 169408 +
// 1994752 = 2164160 for the private data.
constexpr int64_t kThumbnailSlot = 65536;
constexpr int64_t kPreviewAt = 169408;
constexpr int64_t kPreviewSlot = 1994752;
constexpr int64_t kPrivateDataIfdAt = 2164160;
constexpr int64_t kRawIfdAt = 2244032;
constexpr int64_t kHeaderSize = 2244336;


// Widens the value as unsigned, so offsets of 2^31 and above stay positive and later sums cannot
// wrap at 32 bits. A missing tag gives -1, which no 32-bit value can equal.
int64_t U32(IFD const& ifd, short tag)
{
    Entry const* e = ifd.EntryWithTag(tag);
    return e != nullptr ? int64_t(uint32_t(e->Value())) : -1;
}

// Rebuilds a version-2 image into the fixed layout in `out`, which holds kHeaderSize + rawCount bytes.
// Every slot and source range is checked before a byte is copied; false leaves `out` not to be stored.
bool RebuildVersion2(unsigned char* source, int length, unsigned char* out, int64_t rawCount)
{
    if (source == nullptr || out == nullptr || length < kHeaderSize || rawCount < 0)
        return false;
    // The source stays as it is: an output over it is refused.
    std::less<unsigned char const*> before;
    // Compares the last byte of each range with the first of the other. std::less also orders
    // pointers into unrelated buffers, where a plain < promises no result.
    if (!before(out + kHeaderSize + rawCount - 1, source) && !before(source + length - 1, out))
        return false;
    TIFFBase src;
    if (!src.Init(source, int(kHeaderSize)))
        return false;
    TIFF tiff;
    if (!tiff.Init(&src))
        return false;
    IFD& ifd0 = *tiff.FirstIFD();
    IFD& ifd1 = *tiff.SecondIFD();
    IFD exif, maker, raw;
    if (!exif.Init(&src, ifd0.TagValue(kTagExif)) || !maker.Init(&src, exif.TagValue(kTagMakerNote)) ||
        !raw.Init(&src, ifd0.TagValue(kTagSubIfds)))
        return false;
    // The raw IFD is read from the whole source: its samples follow the header area.
    const int64_t J = U32(ifd0, kTagJpegOffset), previewLength = U32(ifd0, kTagJpegLength);
    const int64_t T = U32(ifd1, kTagJpegOffset), thumbnailLength = U32(ifd1, kTagJpegLength);
    const int64_t E = U32(ifd0, kTagExif), S = U32(ifd0, kTagSubIfds);
    const int64_t R = U32(raw, kTagStripOffsets), count = U32(raw, kTagStripByteCounts);
    // Each piece must lie in the source and fit its slot; the header must end before the thumbnail.
    if (J <= 0 || previewLength < 0 || previewLength > kPreviewSlot || J + previewLength > length)
        return false;
    // The test T <= 0 also catches the -1 of a missing tag, and a missing length fails as
    // negative.
    if (T <= 0 || thumbnailLength < 0 || thumbnailLength > kThumbnailSlot || T + thumbnailLength > length)
        return false;
    // The gap R - S, from the raw IFD to its samples, may be at most 2244336 - 2244032 = 304
    // bytes. The sample count must equal rawCount because the caller sized the output from it.
    if (S < 0 || R < S || R - S > kHeaderSize - kRawIfdAt || count < 0 || count != rawCount ||
        R + count > length)
        return false;
    if (J > kThumbnailAt)
        return false;
    // When the Exif block lies behind the preview, the bytes from E to T move down to J and close
    // the gap the preview leaves. With J = 1000, E = 5000 and T = 9000, d is 4000, the block lands
    // at 1000 to 4999, and the header ends at T - d = 5000.
    const bool relocate = E >= J;
    if (relocate && (T < E || J + (T - E) > kThumbnailAt))
        return false;
    const int64_t d = relocate ? E - J : 0;

    // The length tags set further down give whole slots, so a shorter preview or thumbnail must be
    // followed by these zeros and not by old buffer contents.
    std::memset(out, 0, size_t(kHeaderSize));
    std::memcpy(out, source, size_t(J));
    if (relocate)
        std::memcpy(out + J, source + E, size_t(T - E));

    TIFFBase dst;
    if (!dst.Init(out, int(T - d)))
        return false;
    TIFF outTiff;
    if (!outTiff.Init(&dst))
        return false;
    IFD& outIfd0 = *outTiff.FirstIFD();
    IFD outIfd1, outExif, outMaker;
    if (relocate)
    {
        // Links are corrected from the outside in: IFD1 and Exif are found through IFD0's lowered
        // links, and the maker note through Exif, so this order must stay.
        outIfd0.SetNext(int(outIfd0.Next() - d));
        outIfd0.SetTagValue(int(U32(outIfd0, kTagExif) - d), kTagExif);
        outIfd0.Save();
    }
    if (!outIfd1.Init(&dst, outIfd0.Next()) || !outExif.Init(&dst, outIfd0.TagValue(kTagExif)))
        return false;
    if (relocate)
    {
        FarDataRelocate(outIfd1, int(d));
        outIfd1.Save();
        FarDataRelocate(outExif, int(d));
        // The tag is optional; without this check U32's -1 would go into the subtraction and give
        // a meaningless offset.
        if (outExif.EntryWithTag(kTagInterop) != nullptr)
            outExif.SetTagValue(int(U32(outExif, kTagInterop) - d), kTagInterop);
        outExif.Save();
    }
    if (!outMaker.Init(&dst, outExif.TagValue(kTagMakerNote)))
        return false;
    if (relocate)
    {
        FarDataRelocate(outMaker, int(d));
        outMaker.Save();
    }

    // IFD0 and IFD1 now point at the fixed slots; the byte source covers the whole header for the saves.
    if (!dst.Init(out, int(kHeaderSize)))
        return false;
    outIfd0.SetTagValue(int(kRawIfdAt), kTagSubIfds);
    // Only the pointer is set here; this function copies nothing into the private data area.
    outIfd0.SetTagValue(int(kPrivateDataIfdAt), kTagPrivateData);
    std::memcpy(out + kPreviewAt, source + J, size_t(previewLength));
    outIfd0.SetTagValue(int(kPreviewSlot), kTagJpegLength);
    std::memcpy(out + kThumbnailAt, source + T, size_t(thumbnailLength));
    outIfd1.SetTagValue(int(kThumbnailSlot), kTagJpegLength);
    outIfd0.SetTagValue(int(kPreviewAt), kTagJpegOffset);
    outIfd1.SetTagValue(int(kThumbnailAt), kTagJpegOffset);
    outIfd0.Save();
    outIfd1.Save();

    // Copies the raw IFD together with whatever lies between it and the samples, which the check
    // above keeps from running into kHeaderSize.
    std::memcpy(out + kRawIfdAt, source + S, size_t(R - S));
    std::memcpy(out + kHeaderSize, source + R, size_t(count));
    return true;
}

} // namespace

Parser::Parser() : _codec(nullptr)
{
}

Parser::~Parser()
{
    // The parser is the codec's only owner, so pointers obtained through it must not be used after
    // this or after another Init.
    delete _codec;
}

error Parser::Init(unsigned char* data, int length, format_id id, param_setting setting)
{
    // The old codec goes before anything is checked, so a failed Init leaves the parser without
    // one.
    delete _codec;
    _codec = nullptr;
    try
    {
        const int version = KXFBase::AnalyzeFormatVersion(data, length, id);
        if (version == -1)
            return ErrorTooNew;
        if (version == -2)
            return ErrorElmZRW;
        // Holds the codec until its Init succeeds, so an error return or an exception frees it and
        // _codec never points at a half-initialised object.
        std::unique_ptr<KXFBase> codec;
        if (id == FormatKX2 && version == 2)
            codec = std::make_unique<KXF2>();
        else if (id == FormatKX2 && version == 4)
            codec = std::make_unique<KXF4>(); // a KX2 this system has rewritten
        else if (id == FormatZRW && version == 3)
            codec = std::make_unique<KXF3>();
        else if (id == FormatZRW && version == 4)
            codec = std::make_unique<KXF4>();
        else
            return ErrorFormat;
        const error result = codec->Init(data, length, setting);
        if (result != ErrorNone)
            return result;
        _codec = codec.release();
        return ErrorNone;
    }
    catch (std::bad_alloc const&)
    {
        return ErrorMemory;
    }
}

// For version 2, out needs SaveAreaSize() bytes; for versions 3 and 4 it needs at least length
// bytes. After an error its contents may be partly written.
error Parser::Save(Adjuster const& adjuster, unsigned char* source, int length, unsigned char* out)
{
    if (_codec == nullptr)
        return ErrorBug;
    int version = 0;
    try
    {
        version = KXFBase::AnalyzeFormatVersion(source, length, format_id(0));
    }
    catch (std::bad_alloc const&)
    {
        return ErrorMemory;
    }
    if (version == -1)
        return ErrorTooNew;
    if (version == -2)
        return ErrorElmZRW;
    if (version < 2 || version > 4 || version != _codec->FormatVersion())
        return ErrorFormat; // not the file the codec was made from
    if (out == nullptr)
        return ErrorFormat;
    if (version == 2)
    {
        // The output holds the codec's save area: the fixed header and the samples it counted.
        const int64_t rawCount = int64_t(_codec->SaveAreaSize()) - kHeaderSize;
        // A save area of 12244336 bytes leaves 10000000 for samples. One smaller than the header
        // makes rawCount negative, which the rebuild refuses.
        if (!RebuildVersion2(source, length, out, rawCount))
            return ErrorSave;
        // Only the header goes to the codec, since the samples are already in their final place
        // behind it.
        return _codec->Save(adjuster, out, int(kHeaderSize), nullptr);
    }
    if (version == 3)
    {
        if (out == source)
            return ErrorFormat; // the rewrite reads the source while it writes the output
        std::memmove(out, source, size_t(length));
        return _codec->Save(adjuster, source, length, out);
    }
    // memmove allows out to be the source itself, in which case the file is edited in place,
    // unlike version 3.
    std::memmove(out, source, size_t(length));
    return _codec->Save(adjuster, out, length, nullptr);
}

model_id Parser::ModelID() const
{
    return _codec != nullptr ? _codec->ModelID() : ModelUnknown;
}

char const* Parser::ModelName() const
{
    return _codec != nullptr ? _codec->ModelName() : nullptr;
}

Adjuster* Parser::GetAdjuster() const
{
    return _codec != nullptr ? _codec->GetAdjuster() : nullptr;
}

int Parser::Width() const
{
    return _codec != nullptr ? _codec->Width() : 0;
}

int Parser::Height() const
{
    return _codec != nullptr ? _codec->Height() : 0;
}

int Parser::FormatVersion() const
{
    // Save accepts versions 2 to 4, so -1 cannot be mistaken for a usable one.
    return _codec != nullptr ? _codec->FormatVersion() : -1;
}

void Parser::GetEffectivePixelsArea(int* out) const
{
    if (_codec != nullptr)
        _codec->GetEffectivePixelsArea(out);
    else if (out != nullptr)
        out[0] = out[1] = out[2] = out[3] = 0;
}

int Parser::SaveAreaSize() const
{
    return _codec != nullptr ? _codec->SaveAreaSize() : 0;
}

color_mode Parser::GetColorModeAsShot() const
{
    return _codec != nullptr ? _codec->GetColorModeAsShot() : ColorModeUnknown;
}

color_space Parser::GetColorSpaceAsShot() const
{
    return _codec != nullptr ? _codec->GetColorSpaceAsShot() : ColorSpaceUnknown;
}

bool Parser::IsValidColorMode(color_mode mode)
{
    return _codec != nullptr && _codec->IsValidColorMode(mode);
}

int Parser::NumToneCurves() const
{
    return _codec != nullptr ? _codec->NumToneCurves() : 0;
}

the_curve::ToneCurve** Parser::GetToneCurves()
{
    return _codec != nullptr ? _codec->GetToneCurves() : nullptr;
}

void Parser::SetToneCurves(the_curve::ToneCurve const** curves)
{
    if (_codec == nullptr || curves == nullptr)
        return;
    // The caller's array needs an entry for each of the codec's curves, up to kMaxToneCurves. A
    // null entry leaves that curve unchanged.
    the_curve::ToneCurve** own = _codec->GetToneCurves();
    const int count = _codec->NumToneCurves();
    for (int i = 0; i < count && i < KXFBase::kMaxToneCurves; ++i)
    {
        // Copied into the codec's own records, which stay in place.
        if (own[i] != nullptr && curves[i] != nullptr)
            *own[i] = *curves[i];
    }
}

the_curve::curve_channel Parser::GetCurveChannel() const
{
    return _codec != nullptr ? _codec->GetCurveChannel() : the_curve::CurveChannelY;
}

void Parser::SetCurveChannel(the_curve::curve_channel channel)
{
    if (_codec != nullptr)
        _codec->SetCurveChannel(channel);
}

// Without a codec the three references are left untouched, so callers must set them beforehand, as
// TakeCameraSettings does with zeros.
void Parser::getPIParameters(int& radius, int& strength, int& peripheral) const
{
    if (_codec != nullptr)
        _codec->GetPIParameters(radius, strength, peripheral);
}

void Parser::setPIParameters(int radius, int strength, int peripheral)
{
    if (_codec != nullptr)
        _codec->SetPIParameters(radius, strength, peripheral);
}

Parameter* Parser::ParameterForColorMode(color_mode mode)
{
    return _codec != nullptr ? _codec->ParameterForColorMode(mode) : nullptr;
}

error Parser::SetRawToPlane(Plane* plane)
{
    // ErrorBug marks a call made before a successful Init, as in Save.
    return _codec != nullptr ? _codec->SetRawToPlane(plane) : ErrorBug;
}

Plane* Parser::RawPlane() const
{
    return _codec != nullptr ? _codec->RawPlane() : nullptr;
}

void Parser::ReleaseRawPlane()
{
    if (_codec != nullptr)
        _codec->ReleaseRawPlane();
}

Parameter* Parser::SourceAdjusterAsShot() const
{
    return _codec != nullptr ? _codec->SourceAdjusterAsShot() : nullptr;
}

int Parser::RawCoding() const
{
    return _codec != nullptr ? _codec->RawCoding() : 0;
}

} // namespace vendor_transferred
