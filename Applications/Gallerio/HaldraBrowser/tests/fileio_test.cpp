// The browser's file access: which reader serves which file, how the image foundation's results become
// the browser's codes, the reads, and the in-place edits checked by independent tools.

#include "HbFileIo.h"
#include "HbTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PropertyFixture.h"
#include "XpFileErrors.h"
#include "XpFormatChecker.h"
#include "XpImageErrors.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageIoTiff.h"
#include "XpTestSupport.h"

namespace
{

using hbtest::S;
using propfixture::Bytes;
using propfixture::WithoutApp1;

// A camera-like JPEG: Exif with an orientation, both dates' places and a thumbnail.
Bytes ExifJpeg(int width, int height, uint16_t orientation, const std::string& date)
{
    propfixture::Exif exif;
    exif.model = "TV-10";
    exif.orientation = orientation;
    exif.dateTimeOriginal = date;
    exif.thumbnail = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{10, 200, 30});
    // WithoutApp1 runs first so that the Exif block built here is the APP1 that the reads and
    // edits find.
    return propfixture::WithApp1(WithoutApp1(propfixture::StoredJpeg(width, height, 7)), propfixture::ExifTiff(exif));
}

// Gives the size in bytes, or -1 when stat fails. stat follows a symbolic link, so for a link the
// size is the target's.
long FileSize(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

} // namespace

// The paths name no real files, so the choice has to come from the extension, whatever its case:
// a.JPG must give the same kind of reader as a.jpg.
TEST(HbFileIo, ChoosesTheReaderByType)
{
    enum Kind
    {
        // Stands for a null pointer from getImageIo.
        None,
        Jpeg,
        Tiff,
        Raw
    };
    const struct
    {
        const char* path;
        Kind kind;
    } cases[] = {
        {"/x/a.jpg", Jpeg}, {"/x/a.JPG", Jpeg}, {"/x/a.thm", Jpeg}, {"/x/a.tif", Tiff},
        {"/x/a.zrw", Raw},  {"/x/a.kx2", Raw},  {"/x/a.mrw", None}, {"/x/a.mov", None},
        {"/x/a", None},     {"/", None},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        XpSharedPtr<XpImageIo> io = HbFileIo::getImageIo(S(c.path));
        // All four checks run for each row. For None the pointer is null and dynamic_cast of null
        // gives null, so the three class checks hold as well. For Raw the TIFF cast must fail, so
        // a raw reader derived from XpImageIoTiff would break the zrw and kx2 rows.
        EXPECT_EQ(c.kind == None, !io);
        EXPECT_EQ(c.kind == Jpeg, dynamic_cast<XpImageIoJpeg*>(io.get()) != nullptr);
        EXPECT_EQ(c.kind == Tiff, dynamic_cast<XpImageIoTiff*>(io.get()) != nullptr);
        EXPECT_EQ(c.kind == Raw, dynamic_cast<XpImageIoKXF_RAW*>(io.get()) != nullptr);
    }
    // One object per call: a read on the decode thread never shares its reader with an edit.
    EXPECT_NE(HbFileIo::getImageIo(S("/x/a.jpg")).get(), HbFileIo::getImageIo(S("/x/a.jpg")).get());
}

TEST(HbFileIo, TranslatesTheFoundationsResults)
{
    // The named errors have codes of their own. 0x8102 and -1 match none of them, and both must
    // come out as the fallback code 0xC30A.
    const struct
    {
        long result, code;
    } cases[] = {
        {0, 0},
        {xperrFileNotFound, 0xC306},
        // No file counts as read-only on this platform, so a refusal is the writable file's code.
        {xperrFileAccessDenied, 0xC30B},
        {xperrImageTagNotFound, 0xC30C},
        {xperrImageNotSupported, 0xC309},
        {0x8102, 0xC30A},
        {-1, 0xC30A},
    };
    // std::hex prints a failing result in the notation of the table.
    for (const auto& c : cases)
        EXPECT_EQ(c.code, HbFileIo::TranslateResult(c.result, S("/nowhere/a.jpg"))) << std::hex << c.result;
}

TEST(HbFileIo, ReadsAndEditsRealFiles)
{
    xptest::TempFolder folder("hbfileio");
    const std::string plain = folder.Path("plain.jpg");
    const std::string exif = folder.Path("exif.jpg");
    const std::string tiff = folder.Path("plain.tif");
    const std::string other = folder.Path("other.mrw");
    propfixture::WriteBytes(plain, WithoutApp1(propfixture::StoredJpeg(800, 600, 3)));
    propfixture::WriteBytes(exif, ExifJpeg(640, 480, 1, "2020:01:02 03:04:05"));
    propfixture::WriteBytes(tiff, propfixture::StoredTiff(64, 48, 8));
    propfixture::WriteBytes(other, Bytes(4096, 0x11));
    HbFileIo io;

    // The braced initialisers run the edits in order while the table is built; the loop below just
    // compares the stored codes. All six are expected to fail, and the reads further down use the
    // same files afterwards.
    const struct
    {
        const char* what;
        // The same tagless JPEG gives two codes: the plain relative rotation reports 0xC30C, the
        // code of a tag that was not found, while the "anyway" call ends in the fallback 0xC30A.
        long code;
        long actual;
    } edits[] = {
        {"missing file", 0xC306, io.RotateRelativeByPathname(S(folder.Path("gone.jpg")), xpRotateRight)},
        {"no reader", 0xC309, io.RotateRelativeByPathname(S(other), xpRotateRight)},
        {"no reader, date", 0xC309, io.SetTiffDateTimeOriginalByPathname(S(other), XpDateTime())},
        {"JPEG without tags", 0xC30C, io.RotateRelativeByPathname(S(plain), xpRotateRight)},
        {"JPEG without tags, anyway", 0xC30A, io.RotateAnywayRelativeByPathname(S(plain), xpRotateRight)},
        {"lossless, no reader", 0xC309, io.losslessJpegRotation(S(other), xpRotateRight)},
    };
    for (const auto& e : edits)
        EXPECT_EQ(e.code, e.actual) << e.what;

    EXPECT_FALSE(io.ReadResizedImage(S(other), XpSizeTemplate<long>(100, 100)));
    // plain.jpg was written without its APP1, so there is no Exif thumbnail to hand out and the
    // small picture must come from the full one: 800x600 divided by 5 is 160x120.
    XpSharedPtr<XpPixmapBase> fine = io.ReadFineThumbnail(S(plain));
    ASSERT_TRUE(fine);
    EXPECT_EQ(160, fine->Width());
    EXPECT_EQ(120, fine->Height());

    XpSizeTemplate<long> size;
    EXPECT_TRUE(io.GetImageSize(S(exif), size));
    EXPECT_EQ(640, size.w);
    EXPECT_FALSE(io.GetImageSize(S(other), size));
    // GetColorSpace reports no failure: the file without a reader answers 1, the same as the TIFF.
    EXPECT_EQ(1, io.GetColorSpace(S(tiff)));
    EXPECT_EQ(1, io.GetColorSpace(S(other)));

    // The type is set apart from the path, so that the same exif.jpg can be offered under a type
    // that does not fit it.
    auto item = [](const std::string& path, XpFileType type)
    {
        XpSharedPtr<HbContents> contents(new HbContents(S("a"), XpSharedPtr<HbContents>(), S(path)));
        contents->SetFileType(type, 0);
        return contents;
    };
    // The year 1999 is a marker: a failed read must leave the caller's date as it was, and the
    // successful one below must replace it with the 2020 of the Exif.
    XpDateTime date(1999, 1, 1, 0, 0, 0);
    EXPECT_FALSE(io.GetDateTimeOriginal(item(plain, xpFileTypeJpegByExtension), date));
    EXPECT_EQ(1999, date.GetYear());
    ASSERT_TRUE(io.GetDateTimeOriginal(item(exif, xpFileTypeJpegByExtension), date));
    EXPECT_EQ(2020, date.GetYear());
    // The path is that of the call that just succeeded, so the refusal comes from the type alone.
    EXPECT_FALSE(io.GetDateTimeOriginal(item(exif, xpFileTypeMpeg2TransportHdmv), date));
    EXPECT_TRUE(io.ReadTiffTag(item(exif, xpFileTypeJpegByExtension)));
    EXPECT_FALSE(io.ReadTiffTag(item(exif, static_cast<XpFileType>(0x20000000))));
}

// A FIFO or a device named like a picture in a browsed folder: every read the decode thread makes of it
// fails at once instead of waiting for a writer that never comes or reading for ever.
TEST(HbFileIo, ReadsOfAFifoOrADeviceFailAtOnce)
{
    xptest::TempFolder folder("hbfileio");
    std::vector<std::string> paths;
    // One name for each reader class, since the JPEG, TIFF and raw readers may open a file in
    // different ways. Nothing here opens the FIFOs for writing, so a plain blocking open for
    // reading would not return.
    for (const char* name : {"fifo.jpg", "fifo.tif", "fifo.ZRW"})
    {
        paths.push_back(folder.Path(name));
        ASSERT_EQ(0, ::mkfifo(paths.back().c_str(), 0600));
    }
    for (const char* name : {"zero.JPG", "zero.tif", "zero.ZRW"})
    {
        paths.push_back(folder.Path(name));
        // /dev/zero opens at once but never reports an end of file, so reading up to the end would
        // not finish. That is a different way to hang than the FIFO's.
        ASSERT_EQ(0, ::symlink("/dev/zero", paths.back().c_str()));
    }
    HbFileIo io;
    const struct
    {
        const char* what;
        // Returns true when the read gave its failure result, so that calls returning pointers,
        // truth values and a number fit one loop.
        std::function<bool(const XpStringT<char>&)> fails;
    } reads[] = {
        {"fine thumbnail", [&](const XpStringT<char>& p) { return !io.ReadFineThumbnail(p); }},
        {"large image",
         [&](const XpStringT<char>& p) { return !io.ReadResizedImage(p, XpSizeTemplate<long>(1024, 1024)); }},
        {"tags", [&](const XpStringT<char>& p) { return !io.ReadTiffTag(p); }},
        {"size",
         [&](const XpStringT<char>& p)
         {
             XpSizeTemplate<long> size;
             return !io.GetImageSize(p, size);
         }},
        {"available size",
         [&](const XpStringT<char>& p)
         {
             XpSharedPtr<HbContents> item(new HbContents(S("a"), XpSharedPtr<HbContents>(), p));
             // Finding the type is under test as well: GetFileTypeQuickly gets the path of the
             // FIFO or device and must not block on it.
             item->SetFileType(XpFormatChecker::GetFileTypeQuickly(p), 0);
             XpSizeTemplate<long> size;
             return !io.GetAvailableImageSize(item, size);
         }},
        // Without tags the colour space is sRGB's.
        {"colour space", [&](const XpStringT<char>& p) { return io.GetColorSpace(p) == 1; }},
    };
    // Has to be in place before the first read, as a blocked call would not come back to let an
    // expectation fail.
    xptest::HangGuard guard("reads of a FIFO or a device", 60);
    // Six paths by six reads make 36 combinations, all through the same HbFileIo object.
    for (const std::string& path : paths)
    {
        for (const auto& read : reads)
            EXPECT_TRUE(read.fails(S(path))) << path << ": " << read.what;
    }
}

// The edits change values in place: the file keeps its size, decodes, and independent readers see the
// new orientation and dates without a warning.
TEST(HbFileIo, EditsInPlace)
{
    xptest::TempFolder folder("hbfileio");
    HbFileIo io;
    const struct
    {
        const char* name;
        bool tiff;
    } files[] = {{"a.jpg", false}, {"b.tif", true}};
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        const std::string path = folder.Path(f.name);
        if (f.tiff)
        {
            // A TIFF file is itself the tag structure that a JPEG carries inside its APP1, so
            // ExifTiff makes the whole file here once it has a 32x24 strip of pixels.
            propfixture::Exif e;
            e.width = 32;
            e.height = 24;
            e.strip = propfixture::RgbStrip(32, 24);
            e.orientation = 1;
            e.dateTimeOriginal = "2001:02:03 04:05:06";
            propfixture::WriteBytes(path, propfixture::ExifTiff(e));
        }
        else
            propfixture::WriteBytes(path, ExifJpeg(320, 240, 1, "2001:02:03 04:05:06"));
        const long before = FileSize(path);
        const std::string validate = "exiftool -validate -warning -a '" + path + "' 2>&1";
        const bool haveExiftool = xptest::HaveTool("exiftool");
        // The baseline has to be taken before the first edit. Taken later, it would already
        // contain a complaint caused by the edits, and the comparison at the end would prove
        // nothing.
        const std::string warningsBefore = haveExiftool ? xptest::CommandOutput(validate) : std::string();
        // Orientation 1 turned right by 90 degrees becomes 6, the value looked for in the exiv2
        // output below.
        EXPECT_EQ(0, io.RotateRelativeByPathname(S(path), xpRotateRight));
        // An Exif date takes 19 characters and a closing NUL, so the new one fits exactly where
        // 2001:02:03 04:05:06 stood.
        EXPECT_EQ(0, io.SetTiffDateTimeOriginalByPathname(S(path), XpDateTime(2024, 5, 6, 7, 8, 9)));
        // The file has no DateTime to overwrite, and an in-place edit never adds one.
        EXPECT_EQ(0xC30C, io.SetTiffDateTimeByPathname(S(path), XpDateTime(2024, 5, 6, 7, 8, 10)));
        EXPECT_EQ(before, FileSize(path));
        EXPECT_TRUE(io.ReadResizedImage(S(path), XpSizeTemplate<long>(64, 64)));
        if (xptest::HaveTool("exiv2"))
        {
            const std::string out = xptest::CommandOutput("exiv2 -pv '" + path + "' 2>&1");
            // The spaces are part of the text looked for: the match relies on the column layout of
            // exiv2 -pv, with type Short, count 1 and value 6.
            EXPECT_NE(std::string::npos, out.find("Orientation                 Short       1  6")) << out;
            // Second 9 belongs to the accepted date and second 10 to the refused DateTime, so the
            // two cannot be mistaken for each other here.
            EXPECT_NE(std::string::npos, out.find("2024:05:06 07:08:09")) << out;
        }
        // The generated files lack some tags a camera writes; the edits must add no complaint of their own.
        if (haveExiftool)
        {
            EXPECT_EQ(warningsBefore, xptest::CommandOutput(validate));
        }
    }
}
