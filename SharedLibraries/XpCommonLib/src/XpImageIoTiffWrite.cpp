/*
 * Writes an RGB pixmap with 8 or 16 bits per sample as an uncompressed little-endian TIFF cut into
 * strips. Store checks the settings and picks the pixel type, then storeImpl clips, resizes and
 * clones the tag tree. setExifInfo edits that clone and serialises it into a memory file, which
 * goes to the output first, with the packed rows directly behind it. Both functions build a
 * StripPlan from the same width, height and depth, so the strip offsets recorded in the tags match
 * the bytes written later. Those offsets hold only if the tag block is exactly as long as was
 * calculated.
 */
#include "XpImageIoTiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "XpExifRebuild.h"
#include "XpFileErrors.h"
#include "XpMemoryFile.h"
#include "XpPixmapTools.h"
#include "XpTiffTagIFD.h"

namespace
{

enum : unsigned short
{
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagInterColorProfile = 34675,
};

// Strips hold at most this many bytes.
constexpr unsigned long long kMaxStripBytes = 65536;
// The TIFF header ahead of IFD0.
constexpr unsigned long long kTiffHeaderBytes = 8;
// Offsets and counts of a TIFF are 32 bits.
constexpr unsigned long long kMaxTiffBytes = 0xFFFFFFFFULL;

constexpr long kShareNone = 2; // no advisory lock

// How the rows are cut into strips. A row longer than a strip may be gets a strip of its own.
struct StripPlan
{
    unsigned long long rowBytes = 0;
    unsigned long long rowsPerStrip = 0;
    unsigned long long stripBytes = 0;
    unsigned long long strips = 0;
    unsigned long long dataBytes = 0;

    // The width must not be zero, because rowBytes is a divisor; setExifInfo rejects zero before
    // it builds a plan. For 4000 x 3001 pixels at 8 bits, a row takes 12000 bytes, 65536 / 12000
    // gives 5 rows and 60000 bytes per strip, and (3001 + 4) / 5 gives 601 strips. At 30000 pixels
    // a row takes 90000 bytes, the division gives 0, and max raises it to one row per strip.
    StripPlan(unsigned long long width, unsigned long long height, unsigned long long bits)
    {
        rowBytes = width * bits * 3 / 8;
        rowsPerStrip = std::max<unsigned long long>(1, kMaxStripBytes / rowBytes);
        stripBytes = rowsPerStrip * rowBytes;
        strips = (height + rowsPerStrip - 1) / rowsPerStrip;
        dataBytes = height * rowBytes;
    }
    // Every strip is full but the one at index height / rowsPerStrip.
    unsigned long long BytesOf(unsigned long long strip, unsigned long long height) const
    {
        // With 3001 rows at 5 per strip, index 600 is the short strip and holds 3001 % 5 = 1 row.
        // With 3000 rows the quotient is also 600, but the last index is 599, so no strip matches
        // and all are full.
        return strip == height / rowsPerStrip ? (height % rowsPerStrip) * rowBytes : stripBytes;
    }
};

// A LONG entry of count values, each given by value(i).
template <class F>
long addLongs(XpTiffTagIFD& ifd, unsigned short tag, unsigned long long count, F value)
{
    auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeLong>(tag, static_cast<unsigned long>(count));
    // A non-null object is not enough: its count and raw data are tested too, so the loop below
    // never writes into an entry that lacks room for count values.
    if (data == nullptr || data->GetCount() != count || data->GetRawData() == nullptr)
    {
        delete data;
        return -1;
    }
    for (unsigned long long i = 0; i < count; ++i)
    {
        // The value is cut to 32 bits without a check, so the caller has to keep it in range.
        // setExifInfo tests the end of the pixel data against the 4 GiB limit before it passes
        // real offsets.
        data->SetData(static_cast<uint32_t>(value(i)), static_cast<unsigned long>(i));
    }
    return ifd.AddTagData(data);
}

// IFD0 alone at the top of the tree.
XpTiffTagIFD* onlyIfd0(XpTiffTagManager& tags)
{
    if (tags.GetRootIFD() == nullptr && !tags.Create())
    {
        return nullptr;
    }
    XpTiffTagDataIFD* root = tags.GetRootIFD();
    // Removing from the back keeps the remaining indices valid and ends with index 0, the one that
    // is returned.
    while (root->GetIFDCount() > 1)
    {
        root->RemoveIFD(root->GetIFDCount() - 1);
    }
    if (root->GetIFDCount() == 0)
    {
        root->AddIFD(new (std::nothrow) XpTiffTagIFD);
    }
    return root->GetIFD(0);
}

// The profile's bytes as InterColorProfile; a file that does not deliver every byte adds nothing.
long addProfile(XpTiffTagIFD& ifd0, XpAbstractFile& profile)
{
    // A memory file already has its bytes in one buffer, so they are handed over directly, with no
    // seek, read or second buffer.
    if (auto* memory = dynamic_cast<XpMemoryFile*>(&profile))
    {
        if (memory->GetSize() <= 0 || static_cast<unsigned long long>(memory->GetSize()) > kMaxTiffBytes)
        {
            return 0;
        }
        return ifd0.AddUndefined(kTagInterColorProfile, memory->GetBuffer(),
                                 static_cast<unsigned long>(memory->GetSize())) < 0
                   ? long(xperrNoMemory)
                   : 0L;
    }
    const long long size = profile.GetSize();
    // An empty or oversized profile returns 0, which is success: the image is still written, just
    // without an embedded profile. Only a failed allocation or a failed add stops the store.
    if (size <= 0 || static_cast<unsigned long long>(size) > kMaxTiffBytes)
    {
        return 0;
    }
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
    if (!bytes)
    {
        return xperrNoMemory;
    }
    long long done = 0;
    // The seek makes the result independent of where the caller left the read position. A short
    // read counts as no profile, so a truncated one is never embedded.
    if (profile.Seek(0, XpAbstractFile::seekBegin) != 0 || profile.Read(bytes.get(), size, &done) != 0 ||
        done != size)
    {
        return 0;
    }
    return ifd0.AddUndefined(kTagInterColorProfile, bytes.get(), static_cast<unsigned long>(size)) < 0
               ? long(xperrNoMemory)
               : 0L;
}

// 16-bit samples go out low byte first whatever the host.
void packRow(const XpPixelRGB<unsigned char>* pixels, unsigned char* out, long width)
{
    // Copying the row as it stands relies on the 8-bit pixel being exactly three bytes with no
    // padding, in the order r, g, b.
    std::memcpy(out, pixels, static_cast<std::size_t>(width) * 3);
}

// Shifts and masks make the byte order independent of the host: a sample of 0x1234 goes out as
// 0x34, 0x12. This has to agree with the little-endian type that storeImpl sets on the tag tree.
void packRow(const XpPixelRGB<unsigned short>* pixels, unsigned char* out, long width)
{
    for (long x = 0; x < width; ++x, out += 6)
    {
        const unsigned short samples[3] = {pixels[x].r, pixels[x].g, pixels[x].b};
        for (int c = 0; c < 3; ++c)
        {
            out[2 * c] = static_cast<unsigned char>(samples[c] & 0xFF);
            out[2 * c + 1] = static_cast<unsigned char>(samples[c] >> 8);
        }
    }
}

template <class P>
long storeImpl(XpImageIoTiff& writer, P* source, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
               XpImageIoProgressCallback* callback, XpRectTemplate<long> rect, xpRotateDirection direction,
               XpAbstractFile* profile, XpSizeTemplate<long>* size, bool sRGB, long bits)
{
    // Store passes the result of a dynamic_cast, so a pixmap whose type does not match the
    // configured bit depth arrives here as null and is refused.
    if (source == nullptr || !XpPixmapHoldsPixels(*source))
    {
        return xperrImageBadParameter;
    }
    // An all-zero rectangle stands for the whole pixmap. Any other empty rectangle is an error, as
    // is one that reaches outside the pixmap.
    if (rect == XpRectTemplate<long>(0, 0, 0, 0))
    {
        rect = XpRectTemplate<long>(0, 0, source->Width(), source->Height());
    }
    if (rect.IsEmpty() || rect.left < 0 || rect.top < 0 || rect.right > source->Width() ||
        rect.bottom > source->Height())
    {
        return xperrImageBadParameter;
    }

    // image points at whichever pixmap is current. clipped and resized own the intermediate copies
    // and must live until the last row is written.
    const P* image = source;
    std::unique_ptr<P> clipped;
    if (rect.Width() != source->Width() || rect.Height() != source->Height())
    {
        clipped.reset(new (std::nothrow) P);
        if (!clipped)
        {
            return xperrNoMemory;
        }
        if (long result = clipped->Create(rect.Width(), rect.Height()))
        {
            return result;
        }
        CopyPixmap(*source, *clipped, XpPointTemplate<long>(rect.left, rect.top));
        image = clipped.get();
    }
    std::unique_ptr<P> resized;
    // The size applies to the clipped area, not to the full source, because clipping comes first.
    // A null size, or one equal to the current dimensions, skips the resampling.
    if (size != nullptr && (size->w != image->Width() || size->h != image->Height()))
    {
        resized.reset(new (std::nothrow) P);
        if (!resized)
        {
            return xperrNoMemory;
        }
        if (long result = resized->Create(size->w, size->h))
        {
            return result;
        }
        if (long result = XpPixmapTools::Resize(*resized, *image))
        {
            return result;
        }
        image = resized.get();
    }

    // The caller's tree is never changed: a clone is edited.
    XpSharedPtr<XpTiffTagManager> edited;
    try
    {
        // A missing tree, or one without a root, is replaced by a new one, so setExifInfo always
        // has a tree to edit.
        if (tags && tags->GetRootIFD() != nullptr)
        {
            XpTiffTagManager* clone = tags->Clone();
            if (clone == nullptr)
            {
                return xperrNoMemory;
            }
            edited = XpSharedPtr<XpTiffTagManager>(clone);
        }
        else
        {
            edited = XpSharedPtr<XpTiffTagManager>(new XpTiffTagManager);
            edited->Create();
        }
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    edited->SetEndianType(XpTiffTagManager::endianTypeLittle);

    const long width = image->Width();
    const long height = image->Height();
    // The tag block is built in memory first, so a failure in setExifInfo returns before anything
    // reaches the output file.
    XpMemoryFile structure;
    if (long result = writer.setExifInfo(structure, static_cast<unsigned long>(width),
                                         static_cast<unsigned long>(height), static_cast<unsigned long>(bits),
                                         sRGB, edited, direction, profile))
    {
        return result;
    }
    long long done = 0;
    // The output file is neither opened nor positioned here. Strip offsets count from the start of
    // the TIFF, so the caller has to pass a file that is open for writing and stands at its
    // beginning.
    if (long result = file->Write(structure.GetBuffer(), structure.GetSize(), &done))
    {
        return result;
    }
    if (done != structure.GetSize())
    {
        return xperrFileWriteFailed;
    }

    const StripPlan plan(static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                         static_cast<unsigned long long>(bits));
    // One row buffer is reused for the whole image. Rows follow each other without padding, so
    // strips need no handling of their own here: they exist only as offsets and byte counts in the
    // tags.
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[plan.rowBytes]);
    if (!row)
    {
        return xperrNoMemory;
    }
    const auto* plane = image->GetPlane0();
    long lastReported = 0;
    for (long y = 0; y < height; ++y)
    {
        // The overload follows from the pixel type of the plane, and both fill exactly rowBytes
        // bytes.
        packRow(plane->GetLine(y), row.get(), width);
        if (long result = file->Write(row.get(), static_cast<long long>(plan.rowBytes), &done))
        {
            return result;
        }
        if (done != static_cast<long long>(plan.rowBytes))
        {
            return xperrFileWriteFailed;
        }
        if (callback != nullptr)
        {
            // The callback runs only once the percentage has risen by at least 5 since the last
            // report. With 1000 rows the first call comes at y = 50 with 5. As y stops at height -
            // 1, 100 is never reported.
            const long percent = static_cast<long>(100LL * y / height);
            if (percent - lastReported > 4 || lastReported - percent > 4)
            {
                lastReported = percent;
                // A non-zero answer cancels the store. The tags and rows written so far stay in
                // the file, so the caller has to deal with the partial output.
                if (callback->ProgressCallback(percent) != 0)
                {
                    return xperrImageCancelled;
                }
            }
        }
    }
    return file->Flush();
}

} // namespace

long XpImageIoTiff::Store(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                          XpImageIoProgressCallback* callback, XpRectTemplate<long> rect,
                          xpRotateDirection direction, XpAbstractFile* profile, XpSizeTemplate<long>* size)
{
    if (m_software.IsEmpty())
    {
        return xperrImageNoSoftwareName;
    }
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    // sRGB holds only when neither the Adobe RGB setting nor a profile is given. The flag steers
    // the colour tags in setExifInfo.
    const bool sRGB = !m_adobeRgb && profile == nullptr;
    switch (m_bitsPerSample)
    {
    case 8:
        return storeImpl(*this, dynamic_cast<XpPixmapRGB8*>(pixmap), tags, file, callback, rect, direction,
                         profile, size, sRGB, m_bitsPerSample);
    case 16:
        return storeImpl(*this, dynamic_cast<XpPixmapRGB16*>(pixmap), tags, file, callback, rect, direction,
                         profile, size, sRGB, m_bitsPerSample);
    default:
        return xperrImageBadParameter;
    }
}

// Edits tags in place, so a caller that needs its tree unchanged has to pass a copy, as storeImpl
// does. It also opens and closes out itself.
long XpImageIoTiff::setExifInfo(XpAbstractFile& out, unsigned long width, unsigned long height,
                                unsigned long bitsPerSample, bool sRGB, XpSharedPtr<XpTiffTagManager> tags,
                                xpRotateDirection direction, XpAbstractFile* profile)
{
    // These checks come before the plan because a zero width would make it divide by zero.
    if (!tags || width == 0 || height == 0 || (bitsPerSample != 8 && bitsPerSample != 16))
    {
        return xperrImageBadParameter;
    }
    const StripPlan plan(width, height, bitsPerSample);
    // Every offset of a TIFF is 32 bits: the pixels alone must leave room below 4 GiB.
    if (plan.dataBytes > kMaxTiffBytes)
    {
        return xperrImageBadParameter;
    }
    try
    {
        const XpStringT<char> now = XpTiffTagManager::MakeCurrentDateStringForTiff();
        if (long result = XpExifStampFaceInfo(*tags, now))
        {
            return result;
        }
        XpTiffTagIFD* ifd0 = onlyIfd0(*tags);
        if (ifd0 == nullptr)
        {
            return xperrNoMemory;
        }

        XpExifRemoveTags(*ifd0, {330, 513, 514, 529, 531, 50740});
        // The source's profile and primaries describe the source's colour space, not the one
        // written: only the profile given is embedded.
        XpExifRemoveTags(*ifd0, {kTagInterColorProfile});
        // When sRGB is false the two entries are left alone at this point, because they are set
        // anew further down.
        if (sRGB)
        {
            XpExifRemoveTags(*ifd0, {318, 319});
        }
        // A source TIFF's layout tags would make readers decode our strips as tiles, with an alpha
        // sample, another sample format or a predictor.
        XpExifRemoveTags(*ifd0,
                         {255, 266, 280, 281, 317, 320, 322, 323, 324, 325, 338, 339, 340, 341, 530, 532});

        // Gathers the outcome of the additions below, so a run of them can be tested once through
        // Result() instead of after every call.
        XpExifAdds add;
        const unsigned short bits = static_cast<unsigned short>(bitsPerSample);
        add(ifd0->AddLong(254, 0));
        add(ifd0->AddLong(256, width));
        add(ifd0->AddLong(257, height));
        add(XpExifAddArray<XpTiffTagTypeShort>(*ifd0, 258, {bits, bits, bits}));
        add(ifd0->AddShort(259, 1));
        add(ifd0->AddShort(262, 2));
        // This helper reports success as 0, so any other result is turned into -1, the failure
        // value that addLongs uses as well.
        add(XpExifSetDescriptionMakeModel(*ifd0, m_software) == 0 ? 0 : -1);
        // For a direction above 3 no orientation entry is written here.
        if (direction <= 3)
        {
            add(ifd0->AddShort(274, XpExifOrientationForDirection(direction)));
        }
        add(ifd0->AddShort(277, 3));
        add(ifd0->AddLong(278, static_cast<unsigned long>(plan.rowsPerStrip)));
        // One byte count per strip. In the 4000 x 3001 example that is 600 entries of 60000 and a
        // last one of 12000.
        add(addLongs(*ifd0, kTagStripByteCounts, plan.strips,
                     [&](unsigned long long i) { return plan.BytesOf(i, height); }));
        add(ifd0->AddRational(282, 350, 1));
        add(ifd0->AddRational(283, 350, 1));
        add(ifd0->AddShort(284, 1));
        add(ifd0->AddShort(296, 2));
        add(ifd0->AddAscii(305, m_software.GetBuffer()));
        add(ifd0->AddAscii(306, now.GetBuffer()));
        if (long result = add.Result())
        {
            return result;
        }

        if (profile != nullptr)
        {
            if (long result = addProfile(*ifd0, *profile))
            {
                return result;
            }
        }
        // A given profile also leads here, because Store then passes sRGB as false. Each pair is a
        // numerator and a denominator, so {313, 1000} means 0.313.
        if (!sRGB)
        {
            add(XpExifAddArray<XpTiffTagTypeRational>(*ifd0, 318, {{313, 1000}, {329, 1000}}));
            add(XpExifAddArray<XpTiffTagTypeRational>(
                *ifd0, 319, {{64, 100}, {33, 100}, {21, 100}, {71, 100}, {15, 100}, {6, 100}}));
        }

        XpTiffTagIFD* exif = XpExifGetOrAddSubIFD(*ifd0, XpTiffTagManager::tagExifIFD);
        if (exif == nullptr)
        {
            return xperrNoMemory;
        }
        XpExifRemoveTags(*exif, {0x9101, 0x9102, 0xA002, 0xA003, 0xA005, 0xA300, 0xA301});
        add(XpExifAddText4(*exif, 0x9000, "0221"));
        add(XpExifFillDates(*exif, now));
        add(XpExifAddText4(*exif, 0xA000, "0100"));
        add(exif->AddShort(0xA001, sRGB ? 1 : 0xFFFF));
        if (!sRGB)
        {
            add(exif->AddRational(0xA500, 22, 10));
            XpTiffTagIFD* interop = XpExifGetOrAddSubIFD(*exif, XpTiffTagManager::tagInteroperabilityIFD);
            if (interop == nullptr)
            {
                return xperrNoMemory;
            }
            add(interop->AddAscii(1, "R03"));
            add(XpExifAddText4(*interop, 2, "0100"));
        }
        // Covers the additions made since the previous test, including those to the Exif and
        // interoperability IFDs.
        if (long result = add.Result())
        {
            return result;
        }

        if (XpTiffTagIFD* makerNote = tags->GetMakerNoteIFD())
        {
            XpExifRemoveTags(*makerNote, {0x0002, 0x0080, 0x0088, 0x0089, XpTiffTagManager::tagKMMakerNote});
            // Gets the dimensions being written, which clipping or resizing may have made
            // different from those of the source.
            XpExifCheckFaceInfoSize(*makerNote, width, height);
        }

        // The offsets take their room first, so the structure's size is final when they are set.
        if (addLongs(*ifd0, kTagStripOffsets, plan.strips, [](unsigned long long) { return 0; }) < 0)
        {
            return xperrNoMemory;
        }
        // The pixel data starts right behind the header and the whole tag tree. If the tree takes
        // 1000 bytes, first is 1008. The earlier size test looked at the pixels alone; this one
        // adds the real size of the tags.
        const unsigned long long first = kTiffHeaderBytes + ifd0->GetIFDSize(true);
        if (first + plan.dataBytes > kMaxTiffBytes)
        {
            return xperrImageBadParameter;
        }
        // The count is the same as for the placeholder zeros, so the tree keeps the size that
        // first was computed from. Multiplying by stripBytes is right for every index, since only
        // the last strip can be short. With first at 1008 and strips of 60000 bytes, the offsets
        // are 1008, 61008, 121008 and so on.
        if (addLongs(*ifd0, kTagStripOffsets, plan.strips,
                     [&](unsigned long long i) { return first + i * plan.stripBytes; }) < 0)
        {
            return xperrNoMemory;
        }

        if (long result = out.Open(XpAbstractFile::modeWrite, kShareNone))
        {
            return result;
        }
        // out is closed before the length is judged, so it does not stay open when the test below
        // fails.
        const long long written = tags->Store(out);
        const long closed = out.Close();
        // The strip offsets assume that the tag block ends exactly at first. A block of another
        // length would shift every strip, so it counts as a failed write even if Store itself
        // reported no error.
        if (written != static_cast<long long>(first))
        {
            return xperrFileWriteFailed;
        }
        return closed;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}
