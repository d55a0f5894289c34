/*
 * Rebuilds a source image's tag tree in place for a newly written JPEG and stores it as Exif
 * segment data. RebuildImpl stamps the face information, cuts the root down to IFD0 and IFD1, then
 * rewrites IFD0, the Exif IFD, the maker note and IFD1 in that order. The thumbnail comes next,
 * because its length and offset can be entered once the other tags are final. The output file is
 * opened last, so an earlier failure leaves it untouched, while the tree keeps the edits made so
 * far. Adds report failure as a negative number, which XpExifAdds gathers into one result code.
 */
#include "XpExifRebuild.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "XpAbstractFile.h"
#include "XpErrors.h"
#include "XpMemoryFile.h"

namespace
{

// Two LONGs, height first and width second. XpExifScreennailSize prefers them to its own
// calculation unless RebuildMakerNote has dropped the entry.
constexpr unsigned short kTagScreennailSize = 0xB02C;

// Bytes of the face information: the date at 6..25, the face frame's size at 26 and 28.
constexpr unsigned long kFaceInfoMinBytes = 72;
constexpr unsigned long kFaceInfoDateAt = 6;
constexpr unsigned long kFaceInfoDateBytes = 20;
constexpr unsigned long kFaceInfoSizeAt = 26;

// A MakerNote kept as bytes above this size would crowd the 64 KiB APP1 segment.
constexpr unsigned long long kMaxMakerNoteBytes = 32768;

// The TIFF header ahead of IFD0.
constexpr unsigned long long kTiffHeaderBytes = 8;

// The present ASCII text of tag, or fallback when it is missing or empty.
XpStringT<char> TextOr(const XpTiffTagIFD& ifd, unsigned short tag, const char* fallback)
{
    const char* text = ifd.FindAsciiA(tag, false);
    return XpStringT<char>(text != nullptr && text[0] != '\0' ? text : fallback);
}

// A text of the form "YYYY:MM:DD HH:MM:SS" naming a real month and day.
bool IsExifDate(const char* text)
{
    // Longer texts pass too; what follows the first 19 characters is not looked at.
    if (text == nullptr || std::strlen(text) < 19)
    {
        return false;
    }
    for (int i = 0; i < 19; ++i)
    {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? text[i] != (i == 10 ? ' ' : ':') : (text[i] < '0' || text[i] > '9'))
        {
            return false;
        }
    }
    // "0000:00:00 00:00:00" has the right shape and is turned down here, since its month is 0. The
    // day is not matched to the month, so "2023:02:31 00:00:00" passes.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Stale entries go first, then the new ones are added in one run. A failed add does not stop the
// run; it shows in the final result.
long RebuildIfd0(XpTiffTagIFD& ifd0, const XpExifJpegImage& image, const XpStringT<char>& now,
                 const XpStringT<char>& software)
{
    // The pixel layout tags of the source no longer describe the written image.
    XpExifRemoveTags(ifd0,
                     {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284, XpTiffTagManager::tagSubIFDs,
                      513, 514, 34675, XpTiffTagManager::tagDevelopmentInfo});
    if (image.sRGB)
    {
        XpExifRemoveTags(ifd0, {318, 319, 529});
    }
    XpExifAdds add;
    add(ifd0.AddAscii(306, now.GetBuffer()));
    // The callee returns an error code whose sign is not fixed here, while XpExifAdds counts
    // negative numbers as failures, so any code is turned into -1.
    add(XpExifSetDescriptionMakeModel(ifd0, software) == 0 ? 0 : -1);
    // Negative directions pass this test as well and are wrapped by XpExifOrientationForDirection.
    // Above 3, tag 274 stays as the source had it.
    if (image.direction <= 3)
    {
        add(ifd0.AddShort(274, XpExifOrientationForDirection(image.direction)));
    }
    add(XpExifAddArray<XpTiffTagTypeRational>(ifd0, 282, {{350, 1}}));
    add(XpExifAddArray<XpTiffTagTypeRational>(ifd0, 283, {{350, 1}}));
    add(ifd0.AddShort(296, 2));
    add(ifd0.AddAscii(305, software.GetBuffer()));
    if (!image.sRGB)
    {
        // Rationals are numerator and denominator, so {313, 1000} is 0.313. These three tags are
        // removed above for sRGB and written for the other color space.
        add(XpExifAddArray<XpTiffTagTypeRational>(ifd0, 318, {{313, 1000}, {329, 1000}}));
        add(XpExifAddArray<XpTiffTagTypeRational>(
            ifd0, 319, {{64, 100}, {33, 100}, {21, 100}, {71, 100}, {15, 100}, {6, 100}}));
        // The three weights add up to 1: 0.299 + 0.587 + 0.114.
        add(XpExifAddArray<XpTiffTagTypeRational>(ifd0, 529, {{299, 1000}, {587, 1000}, {114, 1000}}));
    }
    add(ifd0.AddShort(531, 2));
    return add.Result();
}

long RebuildExif(XpTiffTagIFD& exif, const XpExifJpegImage& image, const XpStringT<char>& now)
{
    const XpTiffTagDataBase* makerNote = exif.FindTagData(XpTiffTagManager::tagMakerNote, false);
    // An UNDEFINED entry of exactly 32768 bytes stays and one of 32769 goes. An entry of another
    // type, such as a pointer to a parsed IFD, is not measured.
    if (makerNote != nullptr && makerNote->GetType() == xpTiffFieldUndefined &&
        makerNote->GetRawDataSize() > kMaxMakerNoteBytes)
    {
        XpExifRemoveTag(exif, XpTiffTagManager::tagMakerNote);
    }
    XpExifRemoveTags(exif, {0xA300, 0xA301});

    XpExifAdds add;
    add(XpExifAddText4(exif, 0x9000, "0221"));
    add(XpExifFillDates(exif, now));
    static const unsigned char components[4] = {1, 2, 3, 0};
    add(exif.AddUndefined(0x9101, components, 4));
    add(XpExifAddText4(exif, 0xA000, "0100"));
    // Color space is recorded in several places that have to agree: sRGB gives 1 here and "R98" in
    // the interoperability IFD, otherwise 0xFFFF, a gamma of 22/10 and "R03". A change to one must
    // reach the others.
    add(exif.AddShort(0xA001, image.sRGB ? 1 : 0xFFFF));
    // The size of the written rectangle, unlike the maker note, which is checked against the
    // pixmap's size.
    add(exif.AddLong(0xA002, static_cast<unsigned long>(image.width)));
    add(exif.AddLong(0xA003, static_cast<unsigned long>(image.height)));
    if (!image.sRGB)
    {
        add(XpExifAddArray<XpTiffTagTypeRational>(exif, 0xA500, {{22, 10}}));
    }

    XpTiffTagIFD* interop = XpExifGetOrAddSubIFD(exif, XpTiffTagManager::tagInteroperabilityIFD);
    // Unlike a failed add, this cannot wait for the end of the run, because the pointer is used on
    // the next lines.
    if (interop == nullptr)
    {
        return xperrNoMemory;
    }
    add(interop->AddAscii(1, image.sRGB ? "R98" : "R03"));
    add(XpExifAddText4(*interop, 2, "0100"));
    return add.Result();
}

long RebuildMakerNote(XpTiffTagIFD& makerNote, const XpExifJpegImage& image)
{
    XpExifRemoveTags(makerNote, {0x0002, 0x0080, 0x0088, 0x0089, XpTiffTagManager::tagScreennail,
                                 XpTiffTagManager::tagKMMakerNote, 0xB02B});
    // Has to come before the size query below: with the entry gone, XpExifScreennailSize works
    // from the pixmap's dimensions instead of the recorded ones.
    if (image.dropScreennailSize)
    {
        XpExifRemoveTag(makerNote, kTagScreennailSize);
    }
    XpExifCheckFaceInfoSize(makerNote, static_cast<unsigned long>(image.pixmapWidth),
                            static_cast<unsigned long>(image.pixmapHeight));
    // The placeholder the writer re-points at the screennail record once it is written.
    if (XpExifScreennailSize(image.pixmapWidth, image.pixmapHeight, &makerNote).w <=
            kXpExifMaxScreennailWidth &&
        makerNote.AddUndefined(XpTiffTagManager::tagScreennail, nullptr, 0) < 0)
    {
        return xperrNoMemory;
    }
    return 0;
}

// Marks IFD1 as describing a JPEG thumbnail (compression 6). The entries that locate the stream,
// 513 and 514, are left to RebuildImpl, which knows them later.
long RebuildIfd1(XpTiffTagIFD& ifd1, const XpExifJpegImage& image)
{
    XpExifRemoveTags(ifd1, {254, 271, 272, 306});
    XpExifAdds add;
    add(ifd1.AddShort(259, 6));
    add(ifd1.AddShort(274, XpExifOrientationForDirection(image.direction)));
    add(XpExifAddArray<XpTiffTagTypeRational>(ifd1, 282, {{72, 1}}));
    add(XpExifAddArray<XpTiffTagTypeRational>(ifd1, 283, {{72, 1}}));
    add(ifd1.AddShort(296, 2));
    return add.Result();
}

// Keeps IFD0 and IFD1 only, both present.
long TopLevelIfds(XpTiffTagManager& tags, XpTiffTagIFD*& ifd0, XpTiffTagIFD*& ifd1)
{
    if (tags.GetRootIFD() == nullptr && !tags.Create())
    {
        return xperrNoMemory;
    }
    XpTiffTagDataIFD* root = tags.GetRootIFD();
    // Removing from the end leaves the indexes of the first two IFDs unchanged.
    while (root->GetIFDCount() > 2)
    {
        root->RemoveIFD(root->GetIFDCount() - 1);
    }
    while (root->GetIFDCount() < 2)
    {
        // The count tells whether AddIFD took the new IFD. Without the comparison a failed
        // allocation would keep this loop running forever.
        const unsigned long before = root->GetIFDCount();
        root->AddIFD(new (std::nothrow) XpTiffTagIFD);
        if (root->GetIFDCount() == before)
        {
            return xperrNoMemory;
        }
    }
    ifd0 = root->GetIFD(0);
    ifd1 = root->GetIFD(1);
    return ifd0 != nullptr && ifd1 != nullptr ? 0L : long(xperrNoMemory);
}

long RebuildImpl(XpAbstractFile& out, XpTiffTagManager& tags, const XpExifJpegImage& image,
                 const XpStringT<char>& software, const XpExifThumbnailMaker& makeThumbnail)
{
    // Read once, so that the dates written into IFD0, the Exif IFD and the face information are
    // the same second.
    const XpStringT<char> now = XpTiffTagManager::MakeCurrentDateStringForTiff();
    if (long result = XpExifStampFaceInfo(tags, now))
    {
        return result;
    }
    XpTiffTagIFD* ifd0 = nullptr;
    XpTiffTagIFD* ifd1 = nullptr;
    if (long result = TopLevelIfds(tags, ifd0, ifd1))
    {
        return result;
    }
    if (long result = RebuildIfd0(*ifd0, image, now, software))
    {
        return result;
    }
    XpTiffTagIFD* exif = XpExifGetOrAddSubIFD(*ifd0, XpTiffTagManager::tagExifIFD);
    if (exif == nullptr)
    {
        return xperrNoMemory;
    }
    if (long result = RebuildExif(*exif, image, now))
    {
        return result;
    }
    // A source without a maker-note IFD does not get one. RebuildExif comes first because it may
    // drop an oversized maker note.
    if (XpTiffTagIFD* makerNote = tags.GetMakerNoteIFD())
    {
        if (long result = RebuildMakerNote(*makerNote, image))
        {
            return result;
        }
    }
    if (long result = RebuildIfd1(*ifd1, image))
    {
        return result;
    }

    XpMemoryFile thumbnail;
    // The result is held back until the thumbnail tags are set. If an add fails in between,
    // xperrNoMemory is reported instead of the maker's code.
    const long thumbnailResult = makeThumbnail(thumbnail);
    // The thumbnail follows the TIFF structure directly; its offset counts from the TIFF header.
    XpExifAdds add;
    add(ifd1->AddLong(514, static_cast<unsigned long>(thumbnail.GetSize())));
    // A placeholder: the entry must exist before the IFD sizes are taken, since it adds to IFD1's
    // own size. The real offset then replaces it without changing the length.
    add(ifd1->AddLong(513, 0));
    if (long result = add.Result())
    {
        return result;
    }
    // For example, if IFD0 reports 1000 bytes and IFD1 reports 100, the thumbnail starts at 1000 +
    // 100 + 8 = 1108. Any tag added after this point would make the offset wrong.
    const unsigned long long offset = ifd0->GetIFDSize(true) + ifd1->GetIFDSize(true) + kTiffHeaderBytes;
    if (ifd1->AddLong(513, static_cast<unsigned long>(offset)) < 0)
    {
        return xperrNoMemory;
    }
    if (thumbnailResult != 0)
    {
        return thumbnailResult;
    }

    // From here on the file is open, so the remaining steps run through to the Close below instead
    // of returning early.
    if (long result = out.Open(XpAbstractFile::modeWrite, 0))
    {
        return result;
    }
    // These six bytes lie ahead of the TIFF header and are therefore not part of the offset in tag
    // 513. The length leaves out the literal's own terminator.
    long result = out.Write("Exif\0\0", 6, nullptr);
    if (result == 0)
    {
        tags.Store(out);
        // An empty thumbnail is skipped, because a write of zero bytes can be refused as an
        // invalid argument, as XpFile::Write does.
        result = thumbnail.GetSize() > 0 ? out.Write(thumbnail.GetBuffer(), thumbnail.GetSize(), nullptr) : 0;
    }
    out.Close();
    return result;
}

} // namespace

long XpExifFillDates(XpTiffTagIFD& exif, const XpStringT<char>& now)
{
    // Taken before tag 36867 is rewritten, because the digitized date below may need the source's
    // value.
    const XpStringT<char> original(exif.FindAsciiA(36867, false) != nullptr ? exif.FindAsciiA(36867, false) : "");
    const bool originalKept = IsExifDate(original.GetBuffer());
    XpExifAdds add;
    if (!originalKept)
    {
        add(exif.AddAscii(36867, now.GetBuffer()));
    }
    // An absent entry gets the current time. One that is present but no date, such as blanks,
    // takes the original date if that was kept: with "2021:05:04 10:00:00" in 36867, 36868 becomes
    // the same text.
    if (!exif.ExistsTag(36868, false))
    {
        add(exif.AddAscii(36868, now.GetBuffer()));
    }
    else if (!IsExifDate(exif.FindAsciiA(36868, false)))
    {
        add(exif.AddAscii(36868, originalKept ? original.GetBuffer() : now.GetBuffer()));
    }
    // Turned into -1 so that the caller can pass it straight to its own XpExifAdds.
    return add.Result() == 0 ? 0 : -1;
}

unsigned short XpExifOrientationForDirection(long direction)
{
    static const unsigned short orientations[4] = {1, 8, 3, 6};
    // The remainder of a negative number is negative in C++, hence the added 4: -1 gives -1, then
    // 3, then orientation 6. Direction 5 gives 1 and orientation 8.
    return orientations[((direction % 4) + 4) % 4];
}

long XpExifStampFaceInfo(XpTiffTagManager& tags, const XpStringT<char>& now)
{
    // The lookups below rely on this test having found both the maker note and its face entry.
    if (!tags.ExistsFaceInfo())
    {
        return 0;
    }
    XpTiffTagDataBase* face = tags.GetMakerNoteIFD()->FindTagData(XpTiffTagManager::tagFaceInfo, false);
    // Only byte-wide values: wider ones are kept in the host's order and swapped when written.
    if (face->GetGrain() != 1 || face->GetRawData() == nullptr || face->GetRawDataSize() < kFaceInfoMinBytes)
    {
        return 0;
    }
    // Zero-filled, and at most 19 characters are copied, so the date ends in a NUL and a short one
    // leaves no old characters behind. The 20 bytes end at byte 25, just ahead of the frame size.
    char date[kFaceInfoDateBytes] = {};
    std::memcpy(date, now.GetBuffer(),
                std::min<std::size_t>(std::strlen(now.GetBuffer()), kFaceInfoDateBytes - 1));
    std::memcpy(static_cast<unsigned char*>(face->GetRawData()) + kFaceInfoDateAt, date, kFaceInfoDateBytes);
    return 0;
}

void XpExifCheckFaceInfoSize(XpTiffTagIFD& makerNote, unsigned long width, unsigned long height)
{
    const XpTiffTagDataBase* face = makerNote.FindTagData(XpTiffTagManager::tagFaceInfo, false);
    if (face == nullptr || face->GetRawData() == nullptr || face->GetRawDataSize() == 0)
    {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(face->GetRawData());
    // Both 16-bit values need 30 bytes. Shorter data that is not empty falls through to the
    // removal, since its frame size cannot be confirmed.
    if (face->GetRawDataSize() >= kFaceInfoSizeAt + 4)
    {
        // Byte order matters to the comparison: 0x17 0x70 is 6000 when big-endian and 28695 when
        // little-endian.
        const bool big = bytes[0] == 'M' && bytes[1] == 'M';
        const auto get16 = [&](unsigned long at)
        {
            return big ? static_cast<unsigned long>(bytes[at] << 8 | bytes[at + 1])
                       : static_cast<unsigned long>(bytes[at + 1] << 8 | bytes[at]);
        };
        if (get16(kFaceInfoSizeAt) == width && get16(kFaceInfoSizeAt + 2) == height)
        {
            return;
        }
    }
    // Faces found on another frame size would be drawn in the wrong places.
    XpExifRemoveTag(makerNote, XpTiffTagManager::tagFaceInfo);
}

long XpExifSetDescriptionMakeModel(XpTiffTagIFD& ifd0, const XpStringT<char>& software)
{
    try
    {
        // The three texts are fetched before the first add, so that rewriting one entry cannot
        // disturb a text still to be read.
        const XpStringT<char> description = TextOr(ifd0, 270, "                               ");
        const XpStringT<char> make = TextOr(ifd0, 271, "TAVU");
        const XpStringT<char> model = TextOr(ifd0, 272, software.GetBuffer());
        XpExifAdds add;
        add(ifd0.AddAscii(270, description.GetBuffer()));
        add(ifd0.AddAscii(271, make.GetBuffer()));
        add(ifd0.AddAscii(272, model.GetBuffer()));
        return add.Result();
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory while building the strings becomes a code, so callers that catch
        // nothing can use this function too.
        return xperrNoMemory;
    }
}

// The array reference makes the compiler accept just four characters plus the terminator; the
// terminator is not stored.
long XpExifAddText4(XpTiffTagIFD& ifd, unsigned short tag, const char (&text)[5])
{
    return ifd.AddUndefined(tag, reinterpret_cast<const unsigned char*>(text), 4);
}

void XpExifRemoveTag(XpTiffTagIFD& ifd, unsigned short tag)
{
    // Stops at the first match, because removal shifts the indexes. A second entry with the same
    // tag would stay.
    for (unsigned long i = 0; i < ifd.GetTagDataCount(); ++i)
    {
        if (ifd.GetTagData(i)->GetTag() == tag)
        {
            ifd.RemoveTagData(i);
            return;
        }
    }
}

void XpExifRemoveTags(XpTiffTagIFD& ifd, std::initializer_list<unsigned short> tags)
{
    for (unsigned short tag : tags)
    {
        XpExifRemoveTag(ifd, tag);
    }
}

XpTiffTagIFD* XpExifGetOrAddSubIFD(XpTiffTagIFD& parent, unsigned short tag)
{
    XpTiffTagDataBase* data = parent.FindTagData(tag, false);
    if (data != nullptr && data->GetType() == xpTiffFieldIfdEntry)
    {
        auto* pointer = static_cast<XpTiffTagDataIFD*>(data);
        // A pointer entry can exist without an IFD below it; it is then given an empty one, and
        // the entry itself is kept.
        if (pointer->GetIFDCount() == 0)
        {
            pointer->AddIFD(new (std::nothrow) XpTiffTagIFD);
        }
        return pointer->GetIFD(0);
    }
    // Missing, or a bare offset that did not lead to an IFD: a fresh pointer replaces it.
    auto* pointer = new (std::nothrow) XpTiffTagDataIFD(tag);
    if (pointer == nullptr)
    {
        return nullptr;
    }
    pointer->AddIFD(new (std::nothrow) XpTiffTagIFD);
    XpTiffTagIFD* ifd = pointer->GetIFD(0);
    if (ifd == nullptr)
    {
        // Until AddTagData is called the entry belongs to this function. After the call it belongs
        // to the parent, so deleting it there would free it twice.
        delete pointer;
        return nullptr;
    }
    // AddTagData destroys the entry when it fails.
    return parent.AddTagData(pointer) < 0 ? nullptr : ifd;
}

XpSizeTemplate<long> XpExifScreennailSize(long width, long height, const XpTiffTagIFD* makerNote)
{
    const XpTiffTagDataBase* stored =
        makerNote != nullptr ? makerNote->FindTagData(kTagScreennailSize, false) : nullptr;
    // A recorded size is returned as it stands, without the snapping below. An entry of another
    // type or with fewer than two values is ignored.
    if (stored != nullptr && stored->GetType() == xpTiffFieldLong && stored->GetCount() >= 2)
    {
        return XpSizeTemplate<long>(static_cast<long>(makerNote->FindLong(kTagScreennailSize, false, 1)),
                                    static_cast<long>(makerNote->FindLong(kTagScreennailSize, false, 0)));
    }
    constexpr long lines = 1080;
    // Integer division rounds down: 6000 x 4000 gives 1620, which snaps to 1616; 5000 x 4000 gives
    // 1350, which rounds up to 1360; 3000 x 1000 gives 3248, too wide for a screennail. A missing
    // dimension or an extremely narrow image gives 0 and ends up as 16.
    long w = height > 0 && width > 0 ? width * lines / height : 0;
    if (w >= 1600 && w <= 1632)
    {
        w = 1616;
    }
    else if (w >= 1900 && w <= 1940)
    {
        w = 1920;
    }
    else if (w == 0)
    {
        w = 16;
    }
    else
    {
        w = (w + 15) / 16 * 16;
    }
    return XpSizeTemplate<long>(w, lines);
}

// Turns memory exhaustion thrown by the strings or the thumbnail maker into a code. Other
// exceptions pass through to the caller.
long XpExifRebuildForJpeg(XpAbstractFile& out, XpTiffTagManager& tags, const XpExifJpegImage& image,
                          const XpStringT<char>& software, const XpExifThumbnailMaker& makeThumbnail)
{
    try
    {
        return RebuildImpl(out, tags, image, software, makeThumbnail);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}
