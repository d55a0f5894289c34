// The image-IO base (path forms, fitted load, tag tree and profile queries, in-place edits, tag
// lookups, rotation, colour conversions), the atomic store and the factory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFormatChecker.h"
#include "XpGammaTable.h"
#include "XpIccProfile.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpSystemInfo.h"
#include "pixmap_testutil.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

// Both dates lie far in the past, so a date written during the test compares as later. They differ
// from each other, so a search for the original date cannot stop at DateTime. Each has 19
// characters, the same length as the dates that replace them in place.
const char* const kOldDate = "2001:01:01 00:00:00";
const char* const kOldOriginal = "1999:09:09 09:09:09";
// Differs from the 5 that is written and from the 99 that marks an untouched variable.
constexpr unsigned long kOldRating = 2;

// A format that finds its TIFF structure at the offset like a TIFF file, and whose main image is
// as large as the test says; its scaled load makes a pixmap of the size a decoder would give.
class FakeImageIo : public XpImageIo
{
public:
    using XpImageIo::Load;

    // The size of the image as stored, before any turn; tests set it directly, so the file handed
    // to a load may be empty.
    XpSizeTemplate<long> m_full{640, 480};
    bool m_quarterTurned = false; // orientation 5 to 8
    long m_dimensionError = 0;
    bool m_loadFails = false;
    long m_lastScale = 0;
    // Kept for comparing addresses only. The pixmap belongs to whoever called the load, and this
    // pointer dangles once that caller deletes it.
    XpPixmapCache* m_lastDecoded = nullptr;
    int m_dimensionByPathCalls = 0;

    // Stands in for a format's decoder. The inherited load into a box is expected to end up here
    // with the scale it chose, which is recorded before the failure switch is looked at. The using
    // declaration above keeps the box overload callable, since overriding one Load would otherwise
    // hide the others.
    XpPixmapCache* Load(XpAbstractFile*, long long, long scale, XpImageIoProgressCallback*, bool,
                        bool) override
    {
        m_lastScale = scale;
        if (m_loadFails)
        {
            m_error = xperrImageBadFormat;
            return nullptr;
        }
        auto* pixmap = new XpPixmapCache;
        // Rounds up, so a partly filled block still yields a pixel: 999 at scale 2 gives 500, and
        // a height of 1 at scale 8 stays 1 instead of becoming 0.
        EXPECT_EQ(pixmap->Create((m_full.w + scale - 1) / scale, (m_full.h + scale - 1) / scale), 0);
        for (long y = 0; y < pixmap->Height(); ++y)
        {
            for (long x = 0; x < pixmap->Width(); ++x)
            {
                // One flat colour everywhere, so that after resizing any pixel can be checked
                // against the same values.
                pixmap->GetPlane0()->GetLine(y)[x] = {10, 20, 30, 255};
            }
        }
        m_lastDecoded = pixmap;
        return pixmap;
    }
    XpPixmapCache* LoadThumbnail(XpAbstractFile*, long long) override
    {
        m_error = xperrImageNotSupported;
        return nullptr;
    }
    long GetMainImageDimensionByPathname(XpStringT<char> path, XpSizeTemplate<long>* size) override
    {
        // Counts the call and then lets the base do the work, so a test can tell whether another
        // query was routed through this override.
        ++m_dimensionByPathCalls;
        return XpImageIo::GetMainImageDimensionByPathname(path, size);
    }

protected:
    // Looks at the two byte-order characters and then seeks back, because the read has moved the
    // position two bytes into the header. A failed seek, a failed or short read and any other mark
    // all end as a bad format, so an empty file is refused too.
    long seekToTiffPart(XpAbstractFile* file, long long offset) override
    {
        char mark[2] = {};
        long long done = 0;
        if (file->Seek(offset, XpAbstractFile::seekBegin) != 0 || file->Read(mark, 2, &done) != 0 ||
            done != 2 || !(std::memcmp(mark, "II", 2) == 0 || std::memcmp(mark, "MM", 2) == 0))
        {
            return xperrImageBadFormat;
        }
        return file->Seek(offset, XpAbstractFile::seekBegin);
    }
    long getMainImageDimensionImpl(XpAbstractFile*, long long, XpSizeTemplate<long>* size,
                                   bool ignoreOrientation) override
    {
        // The error is returned before the size is written, so the caller's variable stays as it
        // was.
        if (m_dimensionError != 0)
        {
            return m_dimensionError;
        }
        *size = m_full;
        // Only the query that respects the orientation swaps the sides: 640 x 480 is reported as
        // 480 x 640.
        if (m_quarterTurned && !ignoreOrientation)
        {
            std::swap(size->w, size->h);
        }
        return 0;
    }
};

// Only what every format must supply: the base's own answers show.
class BareImageIo : public XpImageIo
{
public:
    // The one override this class needs before it can be instantiated; everything else a test sees
    // comes from the base.
    XpPixmapCache* LoadThumbnail(XpAbstractFile*, long long) override { return nullptr; }
};

// A memory file whose writes fail when they touch [from, to).
class WriteFailingFile : public XpMemoryFile
{
public:
    // Both ends are zero at first, and then no write can overlap the range. A test can therefore
    // fill the file normally and set the range afterwards.
    long long m_from = 0;
    long long m_to = 0;

    long Write(const void* data, long long size, long long* done) override
    {
        const long long at = GetCurrentPosition();
        // Overlap with a half-open range: a write that ends exactly at m_from or starts exactly at
        // m_to goes through. One shared byte is enough to fail the entire write.
        if (at < m_to && at + size > m_from)
        {
            if (done != nullptr)
            {
                *done = 0;
            }
            // Returns without calling the base, so a refused write stores none of its bytes, not
            // even those outside the range.
            return xperrFileWriteFailed;
        }
        return XpMemoryFile::Write(data, size, done);
    }
};

// A profile whose only tag is a "desc" text.
Bytes MakeProfile(const std::string& text)
{
    // ICC profiles are big-endian whatever the byte order of the TIFF that carries them.
    TiffBuilder b(true);
    b.pad(128);
    b.u32(1);
    // The tag's data starts at 144: a 128-byte header, a 4-byte count and one 12-byte entry. Its
    // length is 12 bytes for type, reserved field and character count, plus the text and its
    // terminator. "Wide Gamut RGB" gives 12 + 14 + 1 = 27, and a profile of 171 bytes.
    b.text("desc", 4), b.u32(144), b.u32(static_cast<std::uint32_t>(12 + text.size() + 1));
    b.text("desc", 4), b.u32(0), b.u32(static_cast<std::uint32_t>(text.size() + 1));
    b.text(text.c_str(), text.size() + 1);
    // The header begins with the size of the whole profile, which is known only now that
    // everything has been appended.
    b.put32(0, static_cast<std::uint32_t>(b.size()));
    return b.bytes;
}

struct TiffOptions
{
    bool big = false;
    unsigned short orientation = 1;
    // Borrowed, not copied: the bytes must live until MakeTiff has run. Null leaves the profile
    // tag out.
    const Bytes* profile = nullptr;
    unsigned short profileType = xpTiffFieldUndefined;
    // False stores the maker note as a bare IFD inside an undefined-type tag, which is how the
    // rating test gets a note without a header.
    bool makerNoteHeader = true;
};

// IFD0 (size, Orientation, DateTime, maybe the profile) with an Exif IFD (DateTimeOriginal and a
// maker note with the rating), and IFD1 with Orientation and DateTime; after `prefix` bytes.
Bytes MakeTiff(const TiffOptions& o = TiffOptions(), std::size_t prefix = 0)
{
    XpTiffTagManager tags;
    tags.Create();
    tags.SetEndianType(static_cast<long>(o.big));
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddShort(256, 640);
    ifd0->AddShort(257, 480);
    ifd0->AddShort(274, o.orientation);
    ifd0->AddAscii(306, kOldDate);
    if (o.profile != nullptr)
    {
        if (o.profileType == xpTiffFieldUndefined)
        {
            ifd0->AddUndefined(34675, o.profile->data(), static_cast<unsigned long>(o.profile->size()));
        }
        else
        {
            // A tag with the profile's number but the wrong type. The profile bytes are not stored
            // in this case; o.profile only has to be non-null to get here.
            auto* data = new XpTiffTagData<XpTiffTagTypeShort>(34675, 2);
            ifd0->AddTagData(data);
        }
    }
    auto* exifPointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddAscii(36867, kOldOriginal);
    if (o.makerNoteHeader)
    {
        auto* notePointer = new XpTiffTagDataIFD(37500);
        auto* note = new XpTiffTagIFD;
        // Marks the IFD as a maker note before it joins the tree, so that it is stored with the
        // header that a reader can recognise. The other branch differs in exactly this point.
        note->SetMakerNote(true);
        note->AddLong(0x2002, kOldRating);
        notePointer->AddIFD(note);
        exif->AddTagData(notePointer);
    }
    else
    {
        // A complete little IFD written by hand: a count of 1, one LONG entry and a zero for "no
        // next IFD". It follows the byte order of the surrounding file, because without a header
        // nothing else could tell a reader the order.
        TiffBuilder note(o.big);
        note.u16(1), note.entry(0x2002, 4, 1, kOldRating), note.u32(0);
        exif->AddUndefined(37500, note.bytes.data(), static_cast<unsigned long>(note.bytes.size()));
    }
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);
    tags.GetRootIFD()->AddIFD(ifd0);
    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(274, o.orientation);
    ifd1->AddAscii(306, kOldDate);
    tags.GetRootIFD()->AddIFD(ifd1);

    // The filler is neither "II" nor "MM", so code that ignores the offset and looks at the start
    // of the file fails at once. The TIFF is stored separately and appended, so its inner offsets
    // count from its own first byte and not from the start of the file.
    Bytes file(prefix, 0xEE);
    const Bytes tiff = StoreBytes(tags);
    file.insert(file.end(), tiff.begin(), tiff.end());
    return file;
}

struct Read
{
    XpTiffTagManager tags;
    // A constructor cannot use the ASSERT macros, because they return from the function; a failed
    // load is therefore reported and the test goes on.
    explicit Read(const Bytes& bytes, long long at = 0) { EXPECT_TRUE(LoadBytes(tags, bytes, at)); }
    std::string Date(unsigned long ifd) const
    {
        return tags.GetNthIFD(ifd)->FindAscii(306, false).GetBuffer();
    }
    std::string Original() const { return tags.GetExifIFD()->FindAscii(36867, false).GetBuffer(); }
    unsigned short Orientation(unsigned long ifd) const { return tags.GetNthIFD(ifd)->FindShort(274, false); }
};

// Gives the current time in the form used in the tags. The fields run from year to second with
// fixed widths, so comparing two such strings also compares the times. Tests take one before and
// one after an edit and expect the stored date between them.
std::string NowText()
{
    return XpTiffTagManager::MakeDateStringForTiff(
               XpDateTime(static_cast<long>(XpSystemInfo::GetCurrentTime())))
        .GetBuffer();
}

// Returns the position of the first match, or -1 when there is none. The terminator is not part of
// the search.
long long Find(const Bytes& bytes, const char* text)
{
    const auto it = std::search(bytes.begin(), bytes.end(), text, text + std::strlen(text));
    return it == bytes.end() ? -1 : static_cast<long long>(it - bytes.begin());
}

bool Exists(const std::string& path)
{
    // Follows symbolic links, and any failure of stat counts as "not there".
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// ---- Fitted load ---------------------------------------------------------------------------------

TEST(ImageIoFittedLoad, ScaleAndFinalSize)
{
    struct Case
    {
        long fullW, fullH, boxW, boxH;
        long scale, decodedW, decodedH, outW, outH;
    };
    // The ratio is the larger of the two whole quotients of full size by box size, and the scale
    // is the largest of 1, 2, 4 and 8 that does not exceed it. For 4000 x 3000 into 160 x 120 the
    // ratio is 25, so scale 8 decodes 500 x 375, which is then resized to 160 x 120. Decoding thus
    // never falls below the final size unless the image has to be enlarged.
    const Case cases[] = {
        {4000, 3000, 160, 120, 8, 500, 375, 160, 120},     // ratio 25
        {4000, 3000, 1000, 1000, 4, 1000, 750, 1000, 750}, // ratio 4: fits already
        {640, 480, 1280, 1280, 1, 640, 480, 1280, 960},    // ratio 0: enlarged
        {3000, 4000, 160, 160, 8, 375, 500, 120, 160},     // the taller side decides
        {1000, 100, 400, 400, 2, 500, 50, 400, 40},        // ratio 2
        {999, 999, 250, 250, 2, 500, 500, 250, 250},       // ratio 3 still takes 2
        {5000, 1, 10, 10, 8, 625, 1, 10, 1},               // the thin side is raised to 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fullW) + "x" + std::to_string(c.fullH) + " into " +
                     std::to_string(c.boxW) + "x" + std::to_string(c.boxH));
        FakeImageIo io;
        io.m_full = {c.fullW, c.fullH};
        // Stays empty: the fake decoder takes its size from m_full and never reads.
        XpMemoryFile file;
        XpPixmapCache* pixmap =
            io.Load(&file, 0, XpSizeTemplate<long>(c.boxW, c.boxH), nullptr, false, false);
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(io.m_lastScale, c.scale);
        EXPECT_EQ(pixmap->Width(), c.outW);
        EXPECT_EQ(pixmap->Height(), c.outH);
        // The decoded pixmap is handed back, resized in place when needed.
        EXPECT_EQ(pixmap, io.m_lastDecoded);
        // Where the decoded width already fits, no resize takes place and there is nothing to
        // check for rounding.
        if (c.outW != c.decodedW)
        {
            // The decoded colour, give or take the resampler's rounding.
            EXPECT_NEAR(at(*pixmap, c.outW - 1, c.outH - 1, 0), 10, 2);
            EXPECT_NEAR(at(*pixmap, c.outW / 2, c.outH / 2, 2), 30, 2);
        }
        // The caller owns the pixmap, also when it was resized in place.
        delete pixmap;
    }
}

TEST(ImageIoFittedLoad, OrientationAndFailures)
{
    FakeImageIo io;
    io.m_full = {4000, 3000};
    io.m_quarterTurned = true; // the decoder still decodes 4000 x 3000 unturned in this fake
    XpMemoryFile file;
    XpPixmapCache* pixmap = io.Load(&file, 0, XpSizeTemplate<long>(300, 400), nullptr, false, false);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(io.m_lastScale, 8); // 3000/300 = 10 from the turned size
    delete pixmap;

    // The size is asked for first, so its error must come back unchanged as the error of the load.
    io.m_dimensionError = 0x8603;
    EXPECT_EQ(io.Load(&file, 0, XpSizeTemplate<long>(100, 100), nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8603);

    io.m_dimensionError = 0;
    // Now the size is known but decoding fails. The code set by the decoder must survive in
    // GetError: 0x8602 here, not the 0x8603 of the previous step.
    io.m_loadFails = true;
    EXPECT_EQ(io.Load(&file, 0, XpSizeTemplate<long>(100, 100), nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8602);

    // A box without area would divide by zero.
    io.m_loadFails = false;
    for (XpSizeTemplate<long> box :
         {XpSizeTemplate<long>(0, 100), XpSizeTemplate<long>(100, 0), XpSizeTemplate<long>(-5, 10)})
    {
        // The decoder would succeed at this point, so the refusal can only come from the check of
        // the box. One side of zero is enough, and a negative side is treated in the same way.
        EXPECT_EQ(io.Load(&file, 0, box, nullptr, false, false), nullptr);
        EXPECT_EQ(io.GetError(), 0x8604);
    }
}

TEST(ImageIoBase, DefaultsOfAFormatThatOffersNothing)
{
    BareImageIo io;
    XpMemoryFile file;
    // The file holds a valid TIFF, so the failures below come from what the class does not offer
    // and not from the content.
    Fill(file, MakeTiff());
    EXPECT_EQ(io.Load(&file, 0, 1L, nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8605);
    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetMainImageDimension(&file, 0, &size), 0x8605);
    EXPECT_EQ(io.GetMainImageDimensionIgnoreOrientationTag(&file, 0, &size), 0x8605);
    EXPECT_EQ(io.Load(&file, 0, XpSizeTemplate<long>(10, 10), nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8605);
    // No TIFF structure to seek to.
    EXPECT_FALSE(io.GetTiffTagManager(&file, 0));
    EXPECT_EQ(io.GetError(), 0x8602);
    // Edits need the TIFF part as well and report the same code as the failed seek behind the tag
    // tree.
    EXPECT_EQ(io.RotateRelative(&file, 0, xpRotateLeft), 0x8602);
    EXPECT_EQ(io.SetTiffDateTimeOriginal(&file, 0, XpDateTime(2020, 1, 1, 0, 0, 0)), 0x8602);
}

TEST(ImageIoBase, DimensionQueriesAndOrientation)
{
    // The same stored size is asked for twice, so the difference between the answers is due to the
    // orientation alone.
    FakeImageIo io;
    io.m_full = {640, 480};
    io.m_quarterTurned = true;
    XpMemoryFile file;
    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetMainImageDimension(&file, 0, &size), 0);
    EXPECT_EQ(size.w, 480);
    EXPECT_EQ(size.h, 640);
    EXPECT_EQ(io.GetMainImageDimensionIgnoreOrientationTag(&file, 0, &size), 0);
    EXPECT_EQ(size.w, 640);
    EXPECT_EQ(size.h, 480);
}

// ---- Path forms ----------------------------------------------------------------------------------

TEST(ImageIoPathForms, MissingFile)
{
    xptest::TempFolder folder("imageio");
    const std::string path = folder.Path("missing.jpg");
    const XpStringT<char> p(path.c_str());
    const XpDateTime date(2020, 1, 2, 3, 4, 5);
    FakeImageIo io;

    // The in-place edits refuse before opening, so no empty file appears.
    EXPECT_EQ(io.RotateRelativeByPathname(p, xpRotateLeft), 0x8105);
    EXPECT_EQ(io.SetTiffDateTimeByPathname(p, date, true), 0x8105);
    EXPECT_EQ(io.SetTiffDateTimeOriginalByPathname(p, date), 0x8105);
    EXPECT_EQ(io.SetRating(p, 3), 0x8105);
    // Opening for writing could create the file, so the edits are checked for leftovers before any
    // of the reads run.
    EXPECT_FALSE(Exists(path));

    EXPECT_EQ(io.LoadByPathname(p, 2L, nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8105);
    EXPECT_EQ(io.LoadByPathname(p, XpSizeTemplate<long>(10, 10), nullptr, false, false), nullptr);
    EXPECT_EQ(io.GetError(), 0x8105);
    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetMainImageDimensionByPathname(p, &size), 0x8105);
    EXPECT_EQ(io.GetAvailableDimensionByPathname(p, &size), 0x8105);
    EXPECT_FALSE(io.GetTiffTagManagerByPathname(p));
    EXPECT_EQ(io.GetError(), 0x8105);
    // Functions that return a pointer leave their code in GetError, while the others return it;
    // both ways must give the same 0x8105.
    EXPECT_EQ(io.GetICCProfileAsBytesByPathname(p), nullptr);
    EXPECT_EQ(io.GetError(), 0x8105);
    unsigned long rating = 0;
    EXPECT_EQ(io.GetRating(p, &rating), 0x8105);
    EXPECT_FALSE(Exists(path));
}

TEST(ImageIoPathForms, RunTheFileFormsOnTheFile)
{
    xptest::TempFolder folder("imageio");
    const std::string path = folder.Path("image.tif");
    WriteFileBytes(path, MakeTiff());
    const XpStringT<char> p(path.c_str());
    FakeImageIo io;
    io.m_full = {4000, 3000};

    // The type of the second size argument picks the overload: a box here, and a plain long scale
    // in the call further down, where 4000 / 4 gives the width of 1000.
    XpPixmapCache* pixmap = io.LoadByPathname(p, XpSizeTemplate<long>(160, 120), nullptr, false, false);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(io.m_lastScale, 8);
    EXPECT_EQ(pixmap->Width(), 160);
    delete pixmap;
    pixmap = io.LoadByPathname(p, 4L, nullptr, false, false);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->Width(), 1000);
    delete pixmap;

    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetAvailableDimensionByPathname(p, &size), 0);
    EXPECT_EQ(io.m_dimensionByPathCalls, 1); // through the virtual slot
    EXPECT_EQ(size.w, 4000);

    const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(p);
    ASSERT_TRUE(tags);
    // A successful call has to leave a zero error behind, since callers of the pointer forms have
    // no other code to look at.
    EXPECT_EQ(io.GetError(), 0);
    EXPECT_EQ(tags->GetNthIFD(0)->FindShort(256, false), 640);

    EXPECT_EQ(io.RotateRelativeByPathname(p, xpRotateRight), 0);
    // Read back from disk and not from the object, which proves that the edit reached the file.
    // Orientation 1 turned right is 6.
    EXPECT_EQ(Read(ReadFileBytes(path)).Orientation(0), 6);
}

// A FIFO or a device named like a picture: every read by path fails at once, never waits for a writer
// nor reads for ever, and every edit leaves the node as it was.
TEST(ImageIoPathForms, NonRegularFilesFailAtOnce)
{
    xptest::TempFolder folder("imageio");
    for (const char* name : {"fifo.jpg", "fifo.tif"})
    {
        // No writer ever opens the FIFO, so a plain blocking open for reading would wait for ever.
        ASSERT_EQ(::mkfifo(folder.Path(name).c_str(), 0600), 0);
    }
    for (const char* name : {"zero.jpg", "zero.tif"})
    {
        // The device never reports an end, so a reader that looks for one would not stop. The link
        // gives it a picture's name without needing the rights to create a device.
        ASSERT_EQ(::symlink("/dev/zero", folder.Path(name).c_str()), 0);
    }
    const XpDateTime date(2020, 1, 2, 3, 4, 5);
    // Each entry answers true when its call failed as it should. The smart pointers free a result
    // that was returned against expectation, so a failing test does not leak as well.
    const struct
    {
        const char* what;
        std::function<bool(XpImageIo&, const XpStringT<char>&)> fails;
    } reads[] = {
        {"load at a scale",
         [](XpImageIo& io, const XpStringT<char>& p)
         {
             std::unique_ptr<XpPixmapCache> pixmap(io.LoadByPathname(p, 1L, nullptr, false, false));
             return !pixmap && io.GetError() != 0;
         }},
        {"load fitted",
         [](XpImageIo& io, const XpStringT<char>& p)
         {
             std::unique_ptr<XpPixmapCache> pixmap(
                 io.LoadByPathname(p, XpSizeTemplate<long>(160, 160), nullptr, true, true));
             return !pixmap;
         }},
        {"thumbnail", [](XpImageIo& io, const XpStringT<char>& p)
         { return std::unique_ptr<XpPixmapCache>(io.LoadThumbnailByPathname(p)) == nullptr; }},
        {"size",
         [](XpImageIo& io, const XpStringT<char>& p)
         {
             XpSizeTemplate<long> size;
             return io.GetMainImageDimensionByPathname(p, &size) != 0;
         }},
        {"tags", [](XpImageIo& io, const XpStringT<char>& p) { return !io.GetTiffTagManagerByPathname(p); }},
        {"profile", [](XpImageIo& io, const XpStringT<char>& p)
         { return std::unique_ptr<XpMemoryFile>(io.GetICCProfileAsBytesByPathname(p)) == nullptr; }},
        {"rating",
         [](XpImageIo& io, const XpStringT<char>& p)
         {
             unsigned long rating = 0;
             return io.GetRating(p, &rating) != 0;
         }},
        {"turn", [](XpImageIo& io, const XpStringT<char>& p)
         { return io.RotateRelativeByPathname(p, xpRotateLeft) != 0; }},
        {"date", [&date](XpImageIo& io, const XpStringT<char>& p)
         { return io.SetTiffDateTimeOriginalByPathname(p, date) != 0; }},
        {"shot date",
         [](XpImageIo&, const XpStringT<char>& p)
         {
             XpDateTime shot;
             return !XpFormatChecker::GetOriginalDateTime(p, shot);
         }},
    };
    // Set up before the first read, because a call that hangs never reaches an assertion that
    // could report it.
    xptest::HangGuard guard("reads of a FIFO or a device", 60);
    for (const char* name : {"fifo.jpg", "zero.jpg", "fifo.tif", "zero.tif"})
    {
        const XpStringT<char> p(folder.Path(name).c_str());
        const bool jpeg = std::strstr(name, ".jpg") != nullptr;
        for (const auto& read : reads)
        {
            // Uses the real formats and not the fake, whose decoder never touches the file. A
            // fresh object for each read keeps an error left by one call from passing as the
            // result of the next.
            std::unique_ptr<XpImageIo> io(jpeg ? static_cast<XpImageIo*>(new XpImageIoJpeg)
                                               : static_cast<XpImageIo*>(new XpImageIoTiff));
            EXPECT_TRUE(read.fails(*io, p)) << name << ": " << read.what;
        }
    }
    // lstat looks at the node itself; stat would follow the link and describe the device behind
    // it. An edit that replaced the node with an ordinary file would show up here.
    struct stat st;
    ASSERT_EQ(::lstat(folder.Path("fifo.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(folder.Path("zero.tif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- Tag tree and profile ------------------------------------------------------------------------

TEST(ImageIoTagTree, ReadFromTheTiffPartAtTheOffset)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffOptions o;
        o.big = big;
        XpMemoryFile file;
        // Thirty filler bytes in front: the tree has to be found at the offset, and the same file
        // asked at offset 0 has no TIFF structure to offer.
        Fill(file, MakeTiff(o, 30));
        FakeImageIo io;
        const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManager(&file, 30);
        ASSERT_TRUE(tags);
        EXPECT_EQ(io.GetError(), 0);
        EXPECT_EQ(tags->GetEndianType(),
                  big ? XpTiffTagManager::endianTypeBig : XpTiffTagManager::endianTypeLittle);
        EXPECT_EQ(tags->GetIFDCount(), 2u);
        ASSERT_NE(tags->GetMakerNoteIFD(), nullptr); // the maker note's header was probed
        EXPECT_EQ(tags->GetMakerNoteIFD()->FindLong(0x2002, false), kOldRating);

        // Not a TIFF structure at the offset, and a mark followed by a broken header.
        EXPECT_FALSE(io.GetTiffTagManager(&file, 0));
        EXPECT_EQ(io.GetError(), 0x8602);
    }
    XpMemoryFile broken;
    // A correct "II" followed by 43, where a classic TIFF header has 42. The seek accepts the
    // mark, so the refusal has to come from reading the header, and it must carry the same 0x8602.
    Fill(broken, Bytes{'I', 'I', 43, 0, 8, 0, 0, 0});
    FakeImageIo io;
    EXPECT_FALSE(io.GetTiffTagManager(&broken, 0));
    EXPECT_EQ(io.GetError(), 0x8602);
}

TEST(ImageIoProfile, BytesAndProfileFromTag34675)
{
    const Bytes profileBytes = MakeProfile("Wide Gamut RGB");
    TiffOptions o;
    o.profile = &profileBytes;
    XpMemoryFile file;
    Fill(file, MakeTiff(o, 8));
    FakeImageIo io;

    // The caller receives a memory file of its own and has to delete it.
    XpMemoryFile* bytes = io.GetICCProfileAsBytes(&file, 8);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(io.GetError(), 0);
    // Compares all bytes: this form hands out the tag's content unchanged, without interpreting it
    // as a profile.
    EXPECT_EQ(Contents(*bytes), profileBytes);
    delete bytes;

    icc_profile* profile = io.GetICCProfile(&file, 8);
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->get_tag("desc").get_text_description().get_ascii().GetBuffer(), "Wide Gamut RGB");
    delete profile;
}

TEST(ImageIoProfile, Failures)
{
    FakeImageIo io;
    struct Case
    {
        const char* name;
        Bytes file;
        long error;
    };
    const Bytes whole = MakeProfile("x");
    // Sixty bytes end inside the 128-byte header, so a reader runs out of data before it reaches
    // the tag table.
    const Bytes truncated(whole.begin(), whole.begin() + 60);
    TiffOptions withTruncated;
    withTruncated.profile = &truncated;
    TiffOptions asShorts;
    asShorts.profile = &truncated;
    asShorts.profileType = xpTiffFieldShort;
    // A tag of the wrong type counts as no tag at all, hence the same 0x8601. Only a file without
    // a readable tree gives 0x8602.
    const Case cases[] = {
        {"no tag", MakeTiff(), 0x8601},
        {"not bytes", MakeTiff(asShorts), 0x8601},
        {"no tree", Bytes{'X', 'X', 0, 0}, 0x8602},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpMemoryFile file;
        Fill(file, c.file);
        EXPECT_EQ(io.GetICCProfileAsBytes(&file, 0), nullptr);
        EXPECT_EQ(io.GetError(), c.error);
        // Asked after the byte form on the same object, so the parsed form must pass on the same
        // code when there are no bytes to parse.
        EXPECT_EQ(io.GetICCProfile(&file, 0), nullptr);
        EXPECT_EQ(io.GetError(), c.error);
    }

    // Bytes that are no profile: the reader's code, nothing left allocated.
    XpMemoryFile file;
    Fill(file, MakeTiff(withTruncated));
    // Fetching the bytes works even for a truncated profile, because only GetICCProfile parses
    // them. That places the failure below in the parsing step.
    XpMemoryFile* bytes = io.GetICCProfileAsBytes(&file, 0);
    ASSERT_NE(bytes, nullptr);
    delete bytes;
    EXPECT_EQ(io.GetICCProfile(&file, 0), nullptr);
    EXPECT_EQ(io.GetError(), xperrFileEndOfFile);
}

// ---- In-place edits ------------------------------------------------------------------------------

TEST(ImageIoEdit, RotateRelativeTurnsBothIfdsAndDatesTheFile)
{
    struct Case
    {
        unsigned short from;
        xpRotateDirection direction;
        unsigned short to;
    };
    // Clockwise turns add up: 6 stands for 90 degrees, 3 for 180 and 8 for 270. So 6 turned by
    // half is 90 + 180 = 270, which is 8, and 8 turned left is 270 + 270 = 540, which is 180
    // again, so 3.
    const Case cases[] = {
        {1, xpRotateLeft, 8}, {1, xpRotateRight, 6}, {6, xpRotateHalf, 8},
        {8, xpRotateLeft, 3}, {3, xpRotateNone, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " turned " + std::to_string(c.direction));
        TiffOptions o;
        o.orientation = c.from;
        const Bytes before = MakeTiff(o, 12);
        XpMemoryFile file;
        Fill(file, before);
        FakeImageIo io;
        // The edit stamps the file with the current time, which a test cannot know exactly, so it
        // is enclosed between two readings of the clock.
        const std::string earliest = NowText();
        ASSERT_EQ(io.RotateRelative(&file, 12, c.direction), 0);
        const std::string latest = NowText();
        const Bytes after = Contents(file);
        // An edit overwrites values where they stand; a different size would mean that the tree
        // had been stored anew and offsets could have moved.
        ASSERT_EQ(after.size(), before.size());
        const Read r(after, 12);
        EXPECT_EQ(r.Orientation(0), c.to);
        EXPECT_EQ(r.Orientation(1), c.to);
        // Checked for xpRotateNone too: the orientation stays at 3, yet the file still gets a new
        // date.
        EXPECT_GE(r.Date(0), earliest);
        EXPECT_LE(r.Date(0), latest);
        EXPECT_EQ(r.Original(), kOldOriginal);
    }
}

TEST(ImageIoEdit, RotateWithoutTiffPartChangesNothing)
{
    xptest::TempFolder folder("imageio");
    const std::string path = folder.Path("not-tiff.tif");
    // The bytes match neither byte-order mark, so the turn has to stop at the seek, before
    // anything is written.
    const Bytes junk(64, 0x42);
    WriteFileBytes(path, junk);
    FakeImageIo io;
    EXPECT_EQ(io.RotateRelativeByPathname(XpStringT<char>(path.c_str()), xpRotateLeft), 0x8602);
    EXPECT_EQ(ReadFileBytes(path), junk);
}

TEST(ImageIoEdit, SetTiffDateTime)
{
    XpMemoryFile file;
    Fill(file, MakeTiff(TiffOptions(), 4));
    FakeImageIo io;
    // With false as the last argument, both DateTime entries change and DateTimeOriginal keeps its
    // old value.
    ASSERT_EQ(io.SetTiffDateTime(&file, 4, XpDateTime(2022, 3, 4, 5, 6, 7), false), 0);
    const Read r(Contents(file), 4);
    EXPECT_EQ(r.Date(0), "2022:03:04 05:06:07");
    EXPECT_EQ(r.Date(1), "2022:03:04 05:06:07");
    EXPECT_EQ(r.Original(), kOldOriginal);
}

TEST(ImageIoEdit, DateTimeOriginalAlsoDatesTheFileOnlyOnSuccess)
{
    // Shared by both halves, so the success and the failure start from the same bytes.
    const Bytes before = MakeTiff();
    const XpDateTime original(2010, 6, 7, 8, 9, 10);
    {
        XpMemoryFile file;
        Fill(file, before);
        FakeImageIo io;
        const std::string earliest = NowText();
        ASSERT_EQ(io.SetTiffDateTimeOriginal(&file, 0, original), 0);
        const std::string latest = NowText();
        const Read r(Contents(file));
        EXPECT_EQ(r.Original(), "2010:06:07 08:09:10");
        EXPECT_GE(r.Date(0), earliest);
        EXPECT_LE(r.Date(0), latest);
    }
    {
        // The original date cannot be written; DateTime could be, and must stay.
        WriteFailingFile file;
        // Must come before the failing range is set, since filling the file may itself have to
        // write these bytes.
        Fill(file, before);
        file.m_from = Find(before, kOldOriginal);
        // Find returns -1 when the text is missing, and the range would then block the wrong bytes
        // without anyone noticing.
        ASSERT_GT(file.m_from, 0);
        // 20 bytes: the 19 characters of the date and its terminator.
        file.m_to = file.m_from + 20;
        FakeImageIo io;
        EXPECT_EQ(io.SetTiffDateTimeOriginal(&file, 0, original), xperrFileWriteFailed);
        // The whole file is compared. Had DateTime been written first, it would already carry the
        // new time when the write of the original date fails, so this holds the order of the two
        // writes in place.
        EXPECT_EQ(Contents(file), before);
    }
}

TEST(ImageIoEdit, RatingByPath)
{
    xptest::TempFolder folder("imageio");
    struct Case
    {
        const char* name;
        bool header;
        long getResult;
        long setResult;
    };
    // The header is required exactly for the JPEG and TIFF groups.
    const Case cases[] = {
        {"a.tif", true, 0, 0},  {"b.jpg", true, 0, 0}, {"c.tif", false, 0x8601, 0x8601},
        {"d.kx2", false, 0, 0}, {"e.zrw", true, 0, 0}, {"f.kxf", true, 0x8601, 0x8601},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TiffOptions o;
        // The content depends only on this flag and the same class is used for each name, so
        // differences between cases with equal flags come from the file name alone: "c.tif" is
        // refused where "d.kx2" is accepted, though both hold the same bytes.
        o.makerNoteHeader = c.header;
        const Bytes before = MakeTiff(o);
        const std::string path = folder.Path(c.name);
        WriteFileBytes(path, before);
        const XpStringT<char> p(path.c_str());
        FakeImageIo io;
        // A value no file contains, which shows that a failed query leaves the variable alone.
        unsigned long rating = 99;
        EXPECT_EQ(io.GetRating(p, &rating), c.getResult);
        EXPECT_EQ(rating, c.getResult == 0 ? kOldRating : 99u);
        EXPECT_EQ(io.SetRating(p, 5), c.setResult);
        if (c.setResult == 0)
        {
            EXPECT_EQ(io.GetRating(p, &rating), 0);
            EXPECT_EQ(rating, 5u);
        }
        else
        {
            // A refused rating must not leave a partial edit: the file is compared byte for byte
            // with what was written.
            EXPECT_EQ(ReadFileBytes(path), before);
        }
    }
    // A KXF path is refused before anything is opened: no file appears.
    FakeImageIo io;
    const std::string missing = folder.Path("missing.kxf");
    EXPECT_EQ(io.SetRating(XpStringT<char>(missing.c_str()), 1), 0x8601);
    EXPECT_FALSE(Exists(missing));
}

// ---- Tag lookups ---------------------------------------------------------------------------------

TEST(ImageIoTagLookup, TypesRecursionAndArrays)
{
    XpTiffTagIFD ifd;
    ifd.AddShort(256, 640);
    ifd.AddLong(257, 70000);
    ifd.AddAscii(271, "Tavu");
    auto* strips = new XpTiffTagData<XpTiffTagTypeShort>(273, 3);
    // Three different values, so a lookup that takes the wrong element or stops early is noticed.
    for (unsigned long i = 0; i < 3; ++i)
    {
        strips->SetData(static_cast<unsigned short>(100 + i), i);
    }
    ifd.AddTagData(strips);
    auto* counts = new XpTiffTagData<XpTiffTagTypeLong>(279, 2);
    counts->SetData(0x10000, 0);
    counts->SetData(0x20000, 1);
    ifd.AddTagData(counts);
    // Type and number are right but there is no value, so a lookup that checks only the type would
    // read past the data.
    ifd.AddTagData(new XpTiffTagData<XpTiffTagTypeShort>(300, 0));
    // One level down, so tag 40962 is out of reach unless a lookup is told to recurse.
    auto* pointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddShort(40962, 4000);
    pointer->AddIFD(exif);
    ifd.AddTagData(pointer);

    enum Kind
    {
        kShort,
        kLong,
        kEither
    };
    struct Case
    {
        Kind kind;
        unsigned short tag;
        bool recursive;
        long result;
        unsigned long value;
    };
    // The single-type lookups are strict: a LONG is refused by the SHORT lookup even if it would
    // fit, and the reverse. The combined lookup takes both types and, for tag 273 with 100, 101
    // and 102, returns the first.
    const Case cases[] = {
        {kShort, 256, false, 0, 640},     {kShort, 257, false, 0x8601, 0}, // a LONG
        {kShort, 271, false, 0x8601, 0},                                   // ASCII
        {kShort, 999, false, 0x8601, 0},                                   // missing
        {kShort, 300, false, 0x8601, 0},                                   // no value
        {kLong, 257, false, 0, 70000},    {kLong, 256, false, 0x8601, 0},  // a SHORT
        {kLong, 34665, false, 0x8601, 0}, // a pointer to IFDs is no LONG value
        {kEither, 256, false, 0, 640},    {kEither, 257, false, 0, 70000},
        {kEither, 273, false, 0, 100},                                        // the first of several
        {kEither, 271, false, 0x8601, 0}, {kEither, 40962, false, 0x8601, 0}, // only in the Exif IFD
        {kEither, 40962, true, 0, 4000},  {kShort, 40962, true, 0, 4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.tag) +
                     (c.recursive ? " recursive" : ""));
        // Starts from a value that is not among the expected ones, so that a write on the failure
        // path becomes visible.
        unsigned long value = 12345;
        long result = 0;
        if (c.kind == kShort)
        {
            // Needs its own 16-bit variable, since the SHORT lookup writes through a pointer to
            // that type; it is widened afterwards for the common check.
            unsigned short s = 12345;
            result = XpImageIo::getShortValue(&ifd, c.tag, &s, c.recursive);
            value = s;
        }
        else if (c.kind == kLong)
        {
            result = XpImageIo::getLongValue(&ifd, c.tag, &value, c.recursive);
        }
        else
        {
            result = XpImageIo::getShortOrLongValue(&ifd, c.tag, &value, c.recursive);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value, c.result == 0 ? c.value : 12345u); // untouched on failure
    }

    // Starts with one element to show that the array lookup appends. After tags 273 and 279 the 7
    // is still in front, followed by three shorts and two longs.
    std::vector<unsigned long> values{7};
    EXPECT_EQ(XpImageIo::getShortOrLongArray(&ifd, 273, &values, false), 0);
    EXPECT_EQ(XpImageIo::getShortOrLongArray(&ifd, 279, &values, false), 0);
    EXPECT_EQ(values, (std::vector<unsigned long>{7, 100, 101, 102, 0x10000, 0x20000}));
    EXPECT_EQ(XpImageIo::getShortOrLongArray(&ifd, 271, &values, false), 0x8601);
    EXPECT_EQ(XpImageIo::getShortOrLongArray(&ifd, 300, &values, false), 0x8601);
    EXPECT_EQ(XpImageIo::getShortOrLongArray(&ifd, 40962, &values, true), 0);
    EXPECT_EQ(values.back(), 4000u);
    // The missing IFD has to be noticed before anything is written, as the target pointer is null
    // too.
    EXPECT_EQ(XpImageIo::getShortValue(nullptr, 256, nullptr, true), 0x8601);
}

// ---- Pixels --------------------------------------------------------------------------------------

TEST(ImageIoPixels, RotationByOrientation)
{
    // Width and height differ, so a turn that forgets to swap the sides cannot pass.
    constexpr long W = 3;
    constexpr long H = 2;
    // Each colour component of the image gets a value of its own, from 0 up to 10 + 2 + 100 = 112,
    // so a pixel that lands in the wrong place or with exchanged channels is recognised.
    const auto fill = [](long x, long y, long c) { return c == 3 ? 255 : 10 * y + x + 50 * c; };
    struct Case
    {
        unsigned short orientation;
        long newW, newH;
        // Where source (x, y) lands.
        long (*tx)(long x, long y);
        long (*ty)(long x, long y);
        bool inPlace = false; // a mirror alone keeps the pixmap
    };
    // For orientation 6 the source pixel (0, 0) lands at (1, 0) and (2, 1) lands at (0, 2), in a
    // result 2 wide and 3 high. Orientations 5 and 7 mirror as well as turn, so they also swap the
    // sides and need a new pixmap.
    const Case cases[] = {
        {6, H, W, [](long, long y) { return H - 1 - y; }, [](long x, long) { return x; }},
        {8, H, W, [](long, long y) { return y; }, [](long x, long) { return W - 1 - x; }},
        {3, W, H, [](long x, long) { return W - 1 - x; }, [](long, long y) { return H - 1 - y; }},
        {2, W, H, [](long x, long) { return W - 1 - x; }, [](long, long y) { return y; }, true},
        {4, W, H, [](long x, long) { return x; }, [](long, long y) { return H - 1 - y; }, true},
        {5, H, W, [](long, long y) { return y; }, [](long x, long) { return x; }},
        {7, H, W, [](long, long y) { return H - 1 - y; }, [](long x, long) { return W - 1 - x; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        // Has to be on the heap, because a turn frees the pixmap it was given. Only the returned
        // pointer may be used from here on.
        auto* source = new XpPixmapCache;
        make(*source, W, H, fill);
        FakeImageIo io;
        XpPixmapCache* turned = io.rotateXpPixmapCache(source, c.orientation);
        ASSERT_NE(turned, nullptr);
        // A turned pixmap is new and the old one is freed (the leak checker sees otherwise).
        ASSERT_EQ(turned == source, c.inPlace);
        ASSERT_EQ(turned->Width(), c.newW);
        ASSERT_EQ(turned->Height(), c.newH);
        // Walks over the source and looks up where each pixel went. The mapping hits every target
        // pixel once, so the whole result is covered.
        for (long y = 0; y < H; ++y)
        {
            for (long x = 0; x < W; ++x)
            {
                for (long k = 0; k < 4; ++k)
                {
                    EXPECT_EQ(at(*turned, c.tx(x, y), c.ty(x, y), k), fill(x, y, k));
                }
            }
        }
        delete turned;
    }
    // 1 means upright, and 0 and 9 lie outside the defined range of 1 to 8. All three return the
    // same object, which is why a pixmap on the stack will do here.
    for (unsigned short orientation : {0, 1, 9})
    {
        XpPixmapCache source;
        make(source, W, H, fill);
        FakeImageIo io;
        EXPECT_EQ(io.rotateXpPixmapCache(&source, orientation), &source);
    }
    // A pixmap without pixels cannot be turned: it comes back as it was.
    auto* empty = new XpPixmapCache;
    FakeImageIo io;
    // Getting the same pointer back means that the caller still owns it and deletes it once.
    EXPECT_EQ(io.rotateXpPixmapCache(empty, 6), empty);
    delete empty;
    // A null pixmap comes back as null, but unlike the empty one it sets an error.
    EXPECT_EQ(io.rotateXpPixmapCache(nullptr, 6), nullptr);
    EXPECT_EQ(io.GetError(), 0x8401);
}

namespace
{

// Limits the value before using it as an index, because the matrices have negative factors and can
// also overshoot 65535. The table holds 16-bit values, and the shift keeps their upper 8 bits.
unsigned char Encode(long x)
{
    return x < 0 ? 0 : x > 65535 ? 255 : static_cast<unsigned char>(xsGammaTbl().m_encodeSRGB[x] >> 8);
}

// Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0 and 255 becomes 65535.
long Linear(unsigned char v)
{
    return xsGammaTbl().m_decodeGamma22[v * 257];
}

// The matrices written out independently, in 1/1024.
void ExpectConverted(void (*convert)(XpPixmapCache*), const long (&m)[3][3])
{
    // Black, white, grey, the pure colours and a few mixtures; the pure colours push single
    // results below zero or above the range. The alpha values vary so that a change to them would
    // show.
    const unsigned char pixels[][4] = {
        {0, 0, 0, 0},    {255, 255, 255, 17}, {128, 128, 128, 200}, {0, 255, 0, 255}, {255, 0, 0, 1},
        {0, 0, 255, 99}, {200, 30, 90, 255},  {12, 240, 7, 0},      {1, 2, 3, 4},
    };
    const long n = static_cast<long>(std::size(pixels));
    XpPixmapCache pixmap;
    make(pixmap, n, 1, [&](long x, long, long c) { return pixels[x][c]; });
    convert(&pixmap);
    for (long x = 0; x < n; ++x)
    {
        SCOPED_TRACE(x);
        // Taken from the array and not from the pixmap, which has been converted in place by now.
        const long r = Linear(pixels[x][0]), g = Linear(pixels[x][1]), b = Linear(pixels[x][2]);
        for (long c = 0; c < 3; ++c)
        {
            // The factors are in 1/1024, so the shift by 10 brings the sum back to the 16-bit
            // range before it is limited and encoded.
            EXPECT_EQ(at(pixmap, x, 0, c), Encode((m[c][0] * r + m[c][1] * g + m[c][2] * b) >> 10));
        }
        EXPECT_EQ(at(pixmap, x, 0, 3), pixels[x][3]);
    }
}

} // namespace

TEST(ImageIoPixels, ConversionsToSRGB)
{
    // Each row adds up to 1024, so equal inputs give three equal outputs and grey stays grey.
    const long adobe[3][3] = {{1432, -408, 0}, {0, 1024, 0}, {0, -44, 1068}};
    // The rows add up to 1023, 1024 and 1023, so the three components of a grey can come out
    // slightly apart. The exact grey check below therefore uses the Adobe conversion only.
    const long wide[3][3] = {{1936, -845, -68}, {-204, 1296, -68}, {-14, -73, 1110}};
    ExpectConverted(&XpImageIo::aRGB_to_sRGB, adobe);
    ExpectConverted(&XpImageIo::WideD50_to_sRGB, wide);

    // Grey stays grey, pure Adobe green stays green, black and white stay.
    XpPixmapCache pixmap;
    const unsigned char pixels[][4] = {
        {0, 255, 0, 255}, {77, 77, 77, 3}, {0, 0, 0, 255}, {255, 255, 255, 255}};
    make(pixmap, 4, 1, [&](long x, long, long c) { return pixels[x][c]; });
    XpImageIo::aRGB_to_sRGB(&pixmap);
    // The grey's green and blue are compared with its own red and not with 77, since going from
    // one gamma curve to another may change the level while keeping the three components equal.
    EXPECT_EQ(componentsList(pixmap),
              (std::vector<long>{0, 255, 0, 255, at(pixmap, 1, 0, 0), at(pixmap, 1, 0, 0),
                                 at(pixmap, 1, 0, 0), 3, 0, 0, 0, 255, 255, 255, 255, 255}));

    // Nothing to do, nothing touched.
    XpImageIo::aRGB_to_sRGB(nullptr);
    XpPixmapCache empty;
    XpImageIo::WideD50_to_sRGB(&empty);
}

// ---- Atomic store --------------------------------------------------------------------------------

TEST(ImageIoStore, AtomicReplaceOrNothing)
{
    xptest::TempFolder folder("imageio");
    const std::string path = folder.Path("out.jpg");
    const std::string old = "old bytes";
    ASSERT_TRUE(xptest::WriteFile(path, old));
    const XpStringT<char> p(path.c_str());
    // Builds a writer that first puts out its data and only then reports the given result, so a
    // failure arrives when new bytes already exist somewhere. The result is captured by value
    // because the inner function outlives this call.
    const auto writeThen = [](long result)
    {
        return [result](XpAbstractFile& file) -> long
        {
            EXPECT_EQ(file.Write("new bytes, more of them", 23, nullptr), 0);
            return result;
        };
    };

    // The writer's code has to come back unchanged, whether it is an image error or one of the
    // file layer.
    for (long failure : {0x8607L, 0x8600L, static_cast<long>(xperrFileNoSpace)})
    {
        EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(p, writeThen(failure)), failure);
        EXPECT_EQ(xptest::ReadFile(path), old);
        // The full listing of the folder shows that no temporary file stays behind after a
        // failure.
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"out.jpg"}));
    }

    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(p, writeThen(0)), 0);
    EXPECT_EQ(xptest::ReadFile(path), "new bytes, more of them");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"out.jpg"}));

    // A new file gets the mode of any new file.
    const mode_t mask = ::umask(022);
    // With the umask fixed at 022, an ordinary new file gets 0666 without those bits, which is
    // 0644. A temporary file kept private and merely renamed would give itself away here.
    const std::string fresh = folder.Path("fresh.tif");
    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(XpStringT<char>(fresh.c_str()), writeThen(0)), 0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A replaced file keeps its own permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The mode was narrowed to 0600 beforehand; replacing the content must not open the file to
    // others again.
    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(p, writeThen(0)), 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nowhere to write: the file layer's code, nothing made.
    const std::string nowhere = folder.Path("no-such-folder/out.jpg");
    EXPECT_NE(XpImageIo::StoreByPathnameAtomically(XpStringT<char>(nowhere.c_str()), writeThen(0)), 0);
    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(XpStringT<char>(folder.Root().c_str()), writeThen(0)),
              xperrFileBadPath);
    // A FIFO is no file to replace: it stays one, nothing is written.
    const std::string fifo = folder.Path("fifo.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(XpStringT<char>(fifo.c_str()), writeThen(0)),
              xperrFileNotRegular);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Checked once at the end: the three failed stores above have left nothing in the folder
    // either.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"out.jpg", "fresh.tif", "fifo.tif"}));
}

// ---- Factory -------------------------------------------------------------------------------------

TEST(ImageIoFactory, ObjectForEachType)
{
    enum Kind
    {
        kNone,
        kJpeg,
        kTiff
    };
    struct Case
    {
        uint32_t type;
        Kind kind;
    };
    // The types with kNone get an empty pointer and not some general object, so callers have to
    // test the result.
    const Case cases[] = {
        {0x10000100, kJpeg}, {0x10000101, kJpeg}, {0x10000102, kJpeg}, {0x10000105, kJpeg},
        {0x10000201, kTiff}, {0x10010401, kNone}, {0x10010402, kNone}, {0x10030401, kNone},
        {0x10020401, kNone}, {0x10000301, kNone}, {0x80000001, kNone}, {0x20001203, kNone},
        {0x01000000, kNone}, {0x20001100, kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type));
        const XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(static_cast<XpFileType>(c.type));
        EXPECT_EQ(static_cast<bool>(io), c.kind != kNone);
        // A cast of a null pointer gives null, so these two checks also hold for the types without
        // an object.
        EXPECT_EQ(dynamic_cast<XpImageIoJpeg*>(io.get()) != nullptr, c.kind == kJpeg);
        EXPECT_EQ(dynamic_cast<XpImageIoTiff*>(io.get()) != nullptr, c.kind == kTiff);
        if (io)
        {
            // A count of one shows that the factory keeps no reference of its own.
            EXPECT_EQ(io.use_count(), 1);
            // The first object is still alive during the comparison, so a new one cannot happen to
            // get the same address. Objects carry an error state, which makes sharing them between
            // callers undesirable.
            EXPECT_NE(XpImageIoUtil::GetImageIoByType(static_cast<XpFileType>(c.type)).get(), io.get());
        }
    }
}

// A stand-in for an object that a library above this one supplies.
class RegisteredIo : public XpImageIo
{
public:
    XpPixmapCache* LoadThumbnail(XpAbstractFile*, long long) override { return nullptr; }
};

// Lets the test see which type the factory passed to the function below, since the object it makes
// does not remember it.
XpFileType g_lastMadeType = xpFileTypeUnknown;

// One function serves several types, so the type arrives as an argument. It makes a new object on
// each call, which the test relies on when it compares addresses.
XpSharedPtr<XpImageIo> MakeRegisteredIo(XpFileType type)
{
    g_lastMadeType = type;
    return XpSharedPtr<XpImageIo>(new RegisteredIo);
}

TEST(ImageIoFactory, RegisteredObjectsForTypesWithoutBuiltInOne)
{
    // These types have no built-in object, which the test of all types above expects as well.
    const XpFileType raw[] = {static_cast<XpFileType>(0x10010401), static_cast<XpFileType>(0x10010402),
                              static_cast<XpFileType>(0x10030401)};
    for (XpFileType type : raw)
    {
        ASSERT_TRUE(XpImageIoUtil::RegisterImageIo(type, &MakeRegisteredIo));
    }
    // A built-in type keeps its object.
    EXPECT_FALSE(XpImageIoUtil::RegisterImageIo(static_cast<XpFileType>(0x10000201), &MakeRegisteredIo));
    EXPECT_FALSE(XpImageIoUtil::RegisterImageIo(static_cast<XpFileType>(0x10000100), &MakeRegisteredIo));
    // The refused registration must also have had no effect: the path still leads to the built-in
    // class.
    EXPECT_NE(dynamic_cast<XpImageIoTiff*>(XpImageIoUtil::GetImageIoByPathName("a.tif").get()), nullptr);

    for (XpFileType type : raw)
    {
        const XpSharedPtr<XpImageIo> first = XpImageIoUtil::GetImageIoByType(type);
        EXPECT_NE(dynamic_cast<RegisteredIo*>(first.get()), nullptr);
        EXPECT_EQ(g_lastMadeType, type);
        // The first object is held while the second is made, so different addresses really mean
        // different objects.
        EXPECT_NE(XpImageIoUtil::GetImageIoByType(type).get(), first.get());
    }
    // A lookup by path reaches registered types too, here with a folder in front and an upper-case
    // extension.
    EXPECT_NE(dynamic_cast<RegisteredIo*>(XpImageIoUtil::GetImageIoByPathName("/x/a.ZRW").get()), nullptr);
    EXPECT_FALSE(XpImageIoUtil::GetImageIoByPathName("a.txt"));

    for (XpFileType type : raw)
    {
        // Registering null takes the entry out again and reports success. The registry outlasts
        // the test, so without this loop the expectation of no object for these types would depend
        // on the order in which tests run.
        EXPECT_TRUE(XpImageIoUtil::RegisterImageIo(type, nullptr));
        EXPECT_FALSE(XpImageIoUtil::GetImageIoByType(type));
    }
}

TEST(ImageIoFactory, ByPathName)
{
    // The case of the extension does not matter, and a folder in front of the name is ignored.
    EXPECT_NE(dynamic_cast<XpImageIoJpeg*>(XpImageIoUtil::GetImageIoByPathName("/x/a.JPG").get()), nullptr);
    EXPECT_NE(dynamic_cast<XpImageIoJpeg*>(XpImageIoUtil::GetImageIoByPathName("a.thm").get()), nullptr);
    EXPECT_NE(dynamic_cast<XpImageIoTiff*>(XpImageIoUtil::GetImageIoByPathName("a.tif").get()), nullptr);
    EXPECT_FALSE(XpImageIoUtil::GetImageIoByPathName("a.kxf"));
    EXPECT_FALSE(XpImageIoUtil::GetImageIoByPathName("a.txt"));
    // A null path gives an empty result and is not dereferenced.
    EXPECT_FALSE(XpImageIoUtil::GetImageIoByPathName(nullptr));

    xptest::TempFolder folder("imageio");
    const std::string tiff = folder.Path("image.tif");
    WriteFileBytes(tiff, MakeTiff());
    const XpSharedPtr<XpTiffTagManager> tags = XpImageIoUtil::GetTiffTagManagerByPathName(tiff.c_str());
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->GetNthIFD(0)->FindShort(257, false), 480);
    const std::string text = folder.Path("image.txt");
    // The same bytes as the TIFF before, under another extension. No tree is returned, so the name
    // decides and the content is not probed.
    WriteFileBytes(text, MakeTiff());
    EXPECT_FALSE(XpImageIoUtil::GetTiffTagManagerByPathName(text.c_str()));
}
