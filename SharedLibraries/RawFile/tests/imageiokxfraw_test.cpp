// The raw image-IO object: embedded screennail and thumbnail, image size, generation tests, padding of
// short first-generation files, rotation and the current-version switch with its embedded-image rewrite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpMemoryFile.h"
#include "XpPixmapTools.h"
#include "XpTestSupport.h"

using rawfixture::Bytes;
using rawfixture::NailFile;
using rawfixture::Rgb;

namespace
{

std::string Str(Bytes const& b)
{
    return std::string(b.begin(), b.end());
}

// Turns the file's content into unsigned bytes, zeros included, so that whole files can be
// compared with == and indexed by file offset.
Bytes ReadBytes(std::string const& path)
{
    const std::string s = xptest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// ASSERT_TRUE returns only from this helper. A failed write marks the test as failed, but the
// calling test runs on with whatever lies at the path.
void Write(std::string const& path, Bytes const& bytes)
{
    ASSERT_TRUE(xptest::WriteFile(path, Str(bytes))) << path;
}

XpStringT<char> Xp(std::string const& s)
{
    return XpStringT<char>(s.c_str());
}

// The JPEG at [offset, offset + length) of a file, decoded by the image foundation's reader.
XpPixmapCache* DecodeAt(Bytes const& file, uint32_t offset, uint32_t length)
{
    // Offset 0 stands for "no JPEG" here. The sum is made in 64 bits: offset 0xFFFFFFF0 plus
    // length 0x20 would wrap to 0x10 in 32 bits and pass the check.
    if (offset == 0 || uint64_t(offset) + length > file.size())
        return nullptr;
    // Copying exactly the slot means that a JPEG running past its slot cannot be completed from
    // the bytes behind it.
    Bytes jpeg(file.begin() + offset, file.begin() + offset + length);
    XpMemoryFile memory(jpeg.data(), static_cast<long long>(jpeg.size()), false);
    memory.Open(XpAbstractFile::modeRead, 1);
    XpImageIoJpeg reader;
    // The pixmap comes back as a bare pointer, and the callers in this test delete it.
    return reader.Load(&memory, 0, 1, nullptr, false, false);
}

// Coordinates are not checked against the pixmap, so a caller has to assert the size or stay well
// inside it.
Rgb PixelAt(XpPixmapCache const& p, long x, long y)
{
    auto const* px = p.GetPlane0()->GetLine(y) + x;
    return Rgb{px->r, px->g, px->b};
}

// JPEG colours are near, not equal.
void ExpectNear(Rgb actual, Rgb expected, int tolerance = 24)
{
    // The tolerance applies to each channel by itself: an expected 220 accepts 196 to 244, and an
    // expected 0 accepts up to 24.
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

XpSharedPtr<XpImageIo> IoFor(std::string const& path)
{
    // Registration has to come before the lookup. It runs on each call, so registering the same
    // type repeatedly has to be harmless.
    XpImageIoKXF_RAW::Register();
    return XpImageIoUtil::GetImageIoByPathName(path.c_str());
}

class ImageIoKxfRaw : public ::testing::Test
{
protected:
    xptest::TempFolder folder{"imageiokxfraw"};
};

} // namespace

TEST_F(ImageIoKxfRaw, RegisteredForTheThreeRawTypesAndTheMakerNoteFollowsTheFile)
{
    // No file is written under these names, so the lookup has to work from the extension alone,
    // and in either case of letters.
    for (const char* name : {"a.KXF", "a.kx2", "a.ZRW"})
    {
        EXPECT_NE(dynamic_cast<XpImageIoKXF_RAW*>(IoFor(name).get()), nullptr) << name;
    }
    // The same bytes under two names: the maker note is parsed for ZRW and KX2, kept as bytes for KXF.
    NailFile d;
    d.makerModel = 2;
    const Bytes bytes = rawfixture::MakeNailFile(d);
    for (const char* name : {"n.ZRW", "n.KX2", "n.KXF"})
    {
        SCOPED_TRACE(name);
        Write(folder.Path(name), bytes);
        // A new object for each name keeps the type learned from one path from deciding how the
        // next file is parsed.
        XpImageIoKXF_RAW io; // the object made without a type learns it from the path
        const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(Xp(folder.Path(name)));
        ASSERT_TRUE(tags);
        const bool parsed = tags->GetMakerNoteIFD() != nullptr;
        EXPECT_EQ(parsed, std::string(name) != "n.KXF");
    }
    // Not a TIFF structure.
    Write(folder.Path("text.ZRW"), Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0});
    XpSizeTemplate<long> size;
    // The object is picked with the name x.ZRW but reads text.ZRW. Content that is no TIFF gives
    // the same 0x8602 as a TIFF without any usable size, the last case of the next test.
    EXPECT_EQ(IoFor("x.ZRW")->GetMainImageDimensionByPathname(Xp(folder.Path("text.ZRW")), &size), 0x8602);
}

TEST_F(ImageIoKxfRaw, MainImageDimension)
{
    // The first group describes the file, the second, from result on, what is expected. The maker
    // note's size is listed height first, and -1 as makerModel is used where the maker model
    // should play no part.
    struct Case
    {
        const char* what;
        std::string model;
        uint32_t w, h, rawW, rawH;
        int makerModel;
        uint32_t makerH, makerW;
        uint16_t orientation;
        long result;
        long width, height, widthIgnoringOrientation;
    };
    // The rows fix the order of the size sources. A model name such as VX-C1 beats IFD0's 100 x
    // 100, a maker model beats the raw IFD's 64 x 48, and the maker note's own size beats the
    // maker model. If one side of that size is zero, it is passed over and the raw IFD counts.
    // Orientations 5, 6 and 8 swap the result: 3000 x 2000 becomes 2000 x 3000.
    const Case cases[] = {
        {"IFD0 size", "VX-Z258", 3000, 2000, 0, 0, -1, 0, 0, 1, 0, 3000, 2000, 3000},
        {"IFD0 size turned", "VX-Z258", 3000, 2000, 0, 0, -1, 0, 0, 6, 0, 2000, 3000, 3000},
        {"mirrored turn", "VX-Z258", 3000, 2000, 0, 0, -1, 0, 0, 5, 0, 2000, 3000, 3000},
        {"model VX-C1", "VX-C1", 100, 100, 0, 0, -1, 0, 0, 1, 0, 3264, 2448, 3264},
        {"model VX-C2", "VX-C2", 100, 100, 0, 0, -1, 0, 0, 1, 0, 3072, 2304, 3072},
        {"raw IFD", "VX-Z258", 0, 0, 64, 48, -1, 0, 0, 1, 0, 64, 48, 64},
        {"maker model 2", "VX-Z258", 0, 0, 64, 48, 2, 0, 0, 1, 0, 3888, 2592, 3888},
        {"maker model 256", "VX-Z258", 0, 0, 64, 48, 256, 0, 0, 1, 0, 3872, 2592, 3872},
        {"maker size wins", "VX-Z258", 0, 0, 64, 48, 2, 2000, 3000, 8, 0, 2000, 3000, 3000},
        {"maker size with a zero", "VX-Z258", 0, 0, 64, 48, -1, 0, 3000, 1, 0, 64, 48, 64},
        {"no size", "VX-Z258", 0, 0, 0, 0, -1, 0, 0, 1, 0x8602, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NailFile d;
        d.model = c.model;
        d.width = c.w, d.height = c.h, d.rawWidth = c.rawW, d.rawHeight = c.rawH;
        d.makerModel = c.makerModel;
        // Index 0 is the height and index 1 the width. Swapping them would turn "maker size wins"
        // from 3000 x 2000 into 2000 x 3000 before orientation 8 is applied.
        d.makerSize[0] = c.makerH, d.makerSize[1] = c.makerW;
        d.orientation = c.orientation;
        const std::string path = folder.Path("size.ZRW");
        Write(path, rawfixture::MakeNailFile(d));
        XpSizeTemplate<long> size(0, 0);
        const XpSharedPtr<XpImageIo> io = IoFor(path);
        EXPECT_EQ(io->GetMainImageDimensionByPathname(Xp(path), &size), c.result);
        // On failure only the return code is checked, so the zeros in the "no size" row are not
        // compared with anything.
        if (c.result == 0)
        {
            EXPECT_EQ(size.w, c.width);
            EXPECT_EQ(size.h, c.height);
            // The second call reuses size and overwrites it. For the turned rows the width must
            // now be the stored 3000, not the 2000 just seen.
            ASSERT_EQ(io->GetMainImageDimensionIgnoreOrientationTagByPathname(Xp(path), &size), 0);
            EXPECT_EQ(size.w, c.widthIgnoringOrientation);
        }
    }
}

TEST_F(ImageIoKxfRaw, ScreennailLoads)
{
    NailFile d;
    d.width = 3000, d.height = 2000;
    d.screennail = rawfixture::QuadrantJpeg(320, 240);
    // The thumbnail differs from the screennail in both size and colour, so a wrong choice between
    // the two embedded JPEGs shows in either check.
    d.thumbnail = rawfixture::SolidJpeg(160, 120, {0, 200, 0});
    d.orientation = 6;
    const std::string path = folder.Path("nail.ZRW");
    Write(path, rawfixture::MakeNailFile(d));
    const XpSharedPtr<XpImageIo> io = IoFor(path);

    // Scale 1, stored orientation.
    XpPixmapCache* p = io->LoadByPathname(Xp(path), 1, nullptr, true, false);
    ASSERT_NE(p, nullptr);
    // The 320 x 240 size shows that IFD0's screennail was taken although a 160 x 120 thumbnail is
    // present, and that orientation 6 was not applied.
    EXPECT_EQ(p->Width(), 320);
    EXPECT_EQ(p->Height(), 240);
    ExpectNear(PixelAt(*p, 10, 10), {255, 0, 0});
    ExpectNear(PixelAt(*p, 310, 10), {0, 255, 0});
    delete p;
    // Half size, turned by orientation 6 (a quarter turn clockwise): the stored bottom-left comes to the
    // top-left.
    p = io->LoadByPathname(Xp(path), 2, nullptr, true, true);
    ASSERT_NE(p, nullptr);
    // 320 x 240 at scale 2 is 160 x 120, and the quarter turn makes it 120 x 160. The stored
    // top-left, red, moves to the top-right, which is why x = 115 is probed.
    EXPECT_EQ(p->Width(), 120);
    EXPECT_EQ(p->Height(), 160);
    ExpectNear(PixelAt(*p, 5, 5), {0, 0, 255});
    ExpectNear(PixelAt(*p, 115, 5), {255, 0, 0});
    delete p;

    // The fitted form crops to the main image's proportions, then fits: 320 x 240 holds 3000 x 2000 as
    // 320 x 213, which fits 100 x 100 as 100 x 66.
    p = io->LoadByPathname(Xp(path), XpSizeTemplate<long>(100, 100), nullptr, true, false);
    ASSERT_NE(p, nullptr);
    // Both divisions round down: 320 * 2000 / 3000 is 213.3 and becomes 213, then 213 * 100 / 320
    // is 66.6 and becomes 66. Rounding to nearest would give 67 and fail.
    EXPECT_EQ(p->Width(), 100);
    EXPECT_EQ(p->Height(), 66);
    delete p;

    // No 513 in IFD0: IFD1's JPEG.
    d.screennail.clear();
    Write(path, rawfixture::MakeNailFile(d));
    // The same object loads the same path again after the file was rewritten, so it may not answer
    // from anything kept from the earlier load.
    p = io->LoadByPathname(Xp(path), 1, nullptr, true, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width(), 160);
    ExpectNear(PixelAt(*p, 80, 60), {0, 200, 0});
    delete p;

    // None at all; a slot that runs past the end; a missing file.
    d.thumbnail.clear();
    Write(path, rawfixture::MakeNailFile(d));
    EXPECT_EQ(io->LoadByPathname(Xp(path), 1, nullptr, true, false), nullptr);
    EXPECT_EQ(io->GetError(), 0x8601);
    d.screennail = rawfixture::QuadrantJpeg(320, 240);
    Bytes cut = rawfixture::MakeNailFile(d);
    // The file now ends 300 bytes into the screennail, while the directory still gives the full
    // length. The thumbnail was cleared above, so there is no other image to fall back on.
    cut.resize(rawfixture::JpegSlot(cut, 0).first + 300);
    Write(path, cut);
    EXPECT_EQ(io->LoadByPathname(Xp(path), 1, nullptr, true, false), nullptr);
    // Only the presence of an error is required for the cut file, unlike the exact codes for an
    // absent image (0x8601) and a missing file (0x8105).
    EXPECT_NE(io->GetError(), 0);
    EXPECT_EQ(io->LoadByPathname(Xp(folder.Path("missing.ZRW")), 1, nullptr, true, false), nullptr);
    EXPECT_EQ(io->GetError(), 0x8105);
    // A null file has to be caught before it is used and is reported as 0x8605, which the rotation
    // test also expects for refused file types.
    EXPECT_EQ(io->LoadThumbnail(nullptr, 0), nullptr);
    EXPECT_EQ(io->GetError(), 0x8605);
}

TEST_F(ImageIoKxfRaw, ThumbnailLosesItsLetterboxBars)
{
    // The bars field counts black rows at the top and again at the bottom, in the JPEG's own
    // pixels. The width and height are those expected after cropping and turning.
    struct Case
    {
        const char* what;
        int jpegW, jpegH, bars;
        uint16_t orientation;
        long width, height;
    };
    // 3000 x 2000 fits 160 x 120 as 160 x 106 (even): 7 rows of bars at each side.
    const Case cases[] = {
        {"160 x 120 letterboxed", 160, 120, 7, 1, 160, 106},
        {"larger, resized to 160 x 120 first", 320, 240, 14, 1, 160, 106},
        {"turned after the crop", 160, 120, 7, 8, 106, 160},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NailFile d;
        // The main image's proportions come from the raw IFD here. Without them the loader would
        // have nothing to tell it how much of the thumbnail is bar.
        d.rawWidth = 3000, d.rawHeight = 2000;
        d.orientation = c.orientation;
        d.thumbnail = rawfixture::LetterboxJpeg(c.jpegW, c.jpegH, c.bars);
        const std::string path = folder.Path("thumb.KX2");
        Write(path, rawfixture::MakeNailFile(d));
        const XpSharedPtr<XpImageIo> io = IoFor(path);
        // This call has no argument for orientation: it applies the stored one itself, so
        // orientation 8 turns the cropped 160 x 106 into 106 x 160.
        XpPixmapCache* p = io->LoadThumbnailByPathname(Xp(path));
        ASSERT_NE(p, nullptr) << io->GetError();
        EXPECT_EQ(p->Width(), c.width);
        EXPECT_EQ(p->Height(), c.height);
        // No bar left at any edge.
        for (auto [x, y] : {std::pair<long, long>{0, 0}, {p->Width() - 1, p->Height() - 1}})
        {
            EXPECT_GT(PixelAt(*p, x, y).g, 90) << x << "," << y;
        }
        delete p;
    }
    NailFile none;
    none.rawWidth = 3000, none.rawHeight = 2000;
    const std::string path = folder.Path("none.KX2");
    Write(path, rawfixture::MakeNailFile(none));
    const XpSharedPtr<XpImageIo> io = IoFor(path);
    // With no JPEG in the file the call fails with the code that LoadByPathname gives for the same
    // situation.
    EXPECT_EQ(io->LoadThumbnailByPathname(Xp(path)), nullptr);
    EXPECT_EQ(io->GetError(), 0x8601);
}

TEST_F(ImageIoKxfRaw, GenerationTestsAndRotationInPlace)
{
    // The rotate field is the return code expected from the rotation, with 0 for success; v1 and
    // v2 are the answers expected from the two generation tests.
    struct Case
    {
        const char* name;
        std::string software;
        bool v1, v2;
        long rotate;
    };
    // The generation depends on the extension and the software text together. A .zrw file with
    // "VL-D1 v1.00" is v1 and another .ZRW is v2, even with no software text. The same text in a
    // .KX2 file makes it neither. Rotation is refused for the v1 file and for KXF, and in both
    // cases the file must stay as it was.
    const Case cases[] = {
        {"first.zrw", "VL-D1 v1.00", true, false, 0x8605}, {"second.ZRW", "VX-Z258 v2.01", false, true, 0},
        {"no-software.ZRW", "", false, true, 0},           {"camera.KX2", "VL-D1 v1.00", false, false, 0},
        {"camera.KXF", "", false, false, 0x8605},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NailFile d;
        d.software = c.software;
        d.orientation = 1;
        d.width = 640, d.height = 480;
        const std::string path = folder.Path(c.name);
        const Bytes before = rawfixture::MakeNailFile(d);
        Write(path, before);
        EXPECT_EQ(XpImageIoKXF_RAW::IsZRW_v1(Xp(path)), c.v1);
        EXPECT_EQ(XpImageIoKXF_RAW::IsZRW_v2(Xp(path)), c.v2);
        EXPECT_EQ(IoFor(path)->RotateRelativeByPathname(Xp(path), xpRotateRight), c.rotate);
        const Bytes after = ReadBytes(path);
        ASSERT_EQ(after.size(), before.size());
        // In place: only the two Orientation values may change.
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != after[i];
        // Going from orientation 1 to 6 changes just the low byte of a 16-bit value, and the value
        // is stored in IFD0 and in IFD1, hence two changed bytes.
        EXPECT_EQ(changed, c.rotate == 0 ? 2u : 0u);
        if (c.rotate == 0)
        {
            XpImageIoKXF_RAW io;
            const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(Xp(path));
            ASSERT_TRUE(tags);
            // Both directories are read back, because updating only one would leave the main image
            // and the thumbnail turned differently.
            EXPECT_EQ(tags->GetNthIFD(0)->FindShort(274, false), 6);
            EXPECT_EQ(tags->GetNthIFD(1)->FindShort(274, false), 6);
        }
    }
    XpImageIoKXF_RAW io;
    EXPECT_EQ(io.RotateRelativeByPathname(Xp(folder.Path("missing.KX2")), xpRotateLeft), 0x8105);
    // A folder with a raw extension passes a test by name or by mere existence. It has to be
    // reported like a missing file.
    ASSERT_EQ(::mkdir(folder.Path("folder.KX2").c_str(), 0755), 0);
    EXPECT_EQ(io.RotateRelativeByPathname(Xp(folder.Path("folder.KX2")), xpRotateLeft), 0x8105);
    // A file without software text counts as v2, so a file that cannot be opened must be told
    // apart from one that merely lacks the text.
    EXPECT_FALSE(XpImageIoKXF_RAW::IsZRW_v2(Xp(folder.Path("missing.ZRW"))));
}

TEST_F(ImageIoKxfRaw, ShortFirstGenerationFilesArePaddedOnlyWithConsent)
{
    constexpr uint64_t kFullC2 = 15512256;
    constexpr uint64_t kFullC1 = 17393344;
    // The check and padding fields belong to checkKX1File, while retry, sizeAfter and notices
    // belong to the OpenKxfRetry call that follows it.
    struct Case
    {
        const char* name;
        std::string model;
        uint64_t size;
        int answer; // -1: no callbacks
        long check;
        uint64_t padding;
        long retry;
        uint64_t sizeAfter;
        int notices;
    };
    // A KXF file that opens is refused by the parser's kind rule: 4.
    const Case cases[] = {
        {"agreed.KXF", "VX-C2", kFullC2 - 100, 1, 0x8602, 100, 4, kFullC2, 1},
        {"lower.kxf", "vx-c1", kFullC1 - 1, 1, 0x8602, 1, 4, kFullC1, 1},
        {"refused.KXF", "VX-C2", kFullC2 - 100, 0, 0x8602, 100, 6, kFullC2 - 100, 0},
        {"no-callbacks.KXF", "VX-C2", kFullC2 - 100, -1, 0x8602, 100, 6, kFullC2 - 100, 0},
        {"complete.KXF", "VX-C2", kFullC2, 1, 0, 0, 4, kFullC2, 0},
        {"other-model.KXF", "VX-C3", 5000, 1, 0, 0, 4, 5000, 0},
        {"not-kxf.KX2", "VX-C2", 5000, 1, 0, 0, 4, 5000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NailFile d;
        d.model = c.model;
        d.width = 64, d.height = 48;
        d.developmentInfo = false;
        const std::string path = folder.Path(c.name);
        Write(path, rawfixture::MakeNailFile(d));
        // truncate also lengthens a file, and the added bytes read as zeros. That brings the small
        // generated file to an exact size such as 15512256 - 100 while its directories at the
        // front stay in place.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        const std::string before = xptest::ReadFile(path);

        XpImageIoKXF_RAW io;
        EXPECT_EQ(io.checkKX1File(Xp(path)), c.check);
        // The count is a result of the check just made on the same object, so the two calls belong
        // in this order. For the first row it is 15512256 - 15512156 = 100.
        EXPECT_EQ(io.GetPaddingCount(), c.padding);

        int questions = 0, notices = 0;
        // Consent is given only for an answer of 1. The callback must receive the path being
        // opened, so that a user could be told which file is about to grow.
        std::function<bool(XpStringT<char>)> question = [&](XpStringT<char> p)
        {
            EXPECT_EQ(std::string(p.GetBuffer()), path);
            ++questions;
            return c.answer == 1;
        };
        std::function<void(XpStringT<char>)> notice = [&](XpStringT<char>) { ++notices; };
        // Calling an empty std::function throws std::bad_function_call, so OpenKxfRetry has to
        // test the callbacks first and treat their absence as a refusal.
        if (c.answer < 0)
            question = nullptr, notice = nullptr;
        tavu_ostrel_utility::KXF context(true);
        const long result = io.OpenKxfRetry(&context, Xp(path), question, notice);
        if (std::string(c.name) == "not-kxf.KX2")
        {
            EXPECT_NE(result, 6); // not a KXF file: straight to the context
        }
        else
        {
            EXPECT_EQ(result, c.retry);
        }
        EXPECT_EQ(notices, c.notices);
        // A short file leads to exactly one question, also when the answer is no. A complete file,
        // or one opened without callbacks, leads to none.
        EXPECT_EQ(questions, c.check != 0 && c.answer >= 0 ? 1 : 0);
        const std::string after = xptest::ReadFile(path);
        ASSERT_EQ(after.size(), c.sizeAfter);
        // The original bytes stay; only zeros are appended.
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        // The search starts where the old content ended. If nothing was appended it starts at the
        // end of the string and finds nothing, so the check also holds for the unpadded rows.
        EXPECT_EQ(after.find_first_not_of('\0', before.size()), std::string::npos);
    }
}

TEST_F(ImageIoKxfRaw, NailJpegStepsDownTheQualityUntilItFits)
{
    XpPixmapCache pixmap;
    ASSERT_EQ(pixmap.Create(320, 240), 0);
    {
        // Noise compresses badly, which keeps the sizes at different qualities clearly apart. A
        // plain colour could give nearly the same size at each quality.
        const Bytes noisy = rawfixture::NoisyJpeg(320, 240, 7);
        XpMemoryFile memory(const_cast<uint8_t*>(noisy.data()), static_cast<long long>(noisy.size()), false);
        memory.Open(XpAbstractFile::modeRead, 1);
        XpImageIoJpeg reader;
        XpPixmapCache* decoded = reader.Load(&memory, 0, 1, nullptr, false, false);
        ASSERT_NE(decoded, nullptr);
        // The pixels are copied into the pixmap created above, so the decoded one can be deleted
        // before the encoding starts.
        XpPixmapTools::BitBlt(pixmap, *decoded, 0, 0);
        delete decoded;
    }
    // The sizes of the encoder's q90, q50 and q10 outputs, taken from the encoder itself.
    auto encodedSize = [&](long q)
    {
        XpMemoryFile out;
        XpImageIoJpeg encoder;
        EXPECT_EQ(encoder.StorePlaneJpeg(&pixmap, &out, q), 0);
        return out.GetSize();
    };
    const long long q90 = encodedSize(90), q50 = encodedSize(50), q10 = encodedSize(10);
    // The limits below rely on strictly falling sizes. If q90 equalled q50, the first two rows
    // would test the same limit.
    ASSERT_GT(q90, q50);
    ASSERT_GT(q50, q10);

    // A written value of 0 means that the exact length is not compared, only that the JPEG stays
    // within the maximum.
    struct Case
    {
        long long maximum;
        bool fits;
        long long written;
    };
    // The maximum is inclusive: exactly q50 bytes still accepts the q50 output, while one byte
    // less forces a lower quality. One byte less than the q10 output leaves no quality to try, so
    // the call returns false.
    const Case cases[] = {
        {q90, true, q90}, {q50, true, q50}, {q50 - 1, true, 0}, {q10, true, q10}, {q10 - 1, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        XpMemoryFile file;
        file.Open(XpAbstractFile::modeReadWrite, 1);
        // The 0xEE filler stands in for the rest of a raw file, so a write before offset 1000 or a
        // change of the file's length can be seen.
        const Bytes filler(200000, 0xEE);
        file.Write(filler.data(), static_cast<long long>(filler.size()), nullptr);
        EXPECT_EQ(XpImageIoKXF_RAW::writeNailJpeg(&pixmap, &file, 1000, c.maximum), c.fits);
        const unsigned char* bytes = file.GetBuffer();
        EXPECT_EQ(file.GetSize(), 200000);
        EXPECT_EQ(bytes[999], 0xEE);
        if (!c.fits)
        {
            // A refusal has to be decided before anything is written, otherwise the old image in
            // the slot would already be damaged.
            EXPECT_EQ(bytes[1000], 0xEE);
            continue;
        }
        EXPECT_EQ(bytes[1000], 0xFF);
        EXPECT_EQ(bytes[1001], 0xD8);
        // The end of the JPEG lies inside the maximum, the filler right behind it.
        long long end = 1002;
        // The scan starts behind the two-byte start marker and looks for the end marker 0xFF 0xD9.
        // If none lies inside the maximum, end stops at 999 + maximum, the length becomes maximum
        // + 1, and the check below fails.
        while (end + 1 < 1000 + c.maximum && !(bytes[end] == 0xFF && bytes[end + 1] == 0xD9))
            ++end;
        // The 2 counts the end marker itself: a marker found at 5998 gives 5998 + 2 - 1000 = 5000
        // bytes.
        const long long length = end + 2 - 1000;
        EXPECT_LE(length, c.maximum);
        if (c.written != 0)
        {
            EXPECT_EQ(length, c.written);
        }
    }
}

namespace
{

// A raw-style file whose history holds three versions with red, green and blue screennails of size w x h.
Bytes VersionedFile(NailFile d, int w, int h, uint32_t current)
{
    rawfixture::HistoryDesc history;
    history.current = current;
    const Rgb colours[] = {{220, 0, 0}, {0, 220, 0}, {0, 0, 220}};
    // The position in the list is the version index: 0 is red, 1 green and 2 blue. Tags and dates
    // are the same for all three, so the colour alone tells which version an embedded image came
    // from.
    for (Rgb colour : colours)
    {
        rawfixture::HistoryVersion v;
        v.tags = rawfixture::DistinctVersionTags(1);
        v.original = "2024:05:06 07:08:09";
        v.modified = "2024:05:07 07:08:09";
        v.screennail = rawfixture::SolidJpeg(w, h, colour, 95);
        history.versions.push_back(v);
    }
    return rawfixture::AppendHistory(rawfixture::MakeNailFile(d), rawfixture::MakeHistoryBlock(history));
}

} // namespace

TEST_F(ImageIoKxfRaw, VersionSwitchRewritesScreennailAndThumbnail)
{
    NailFile d;
    d.rawWidth = 3000, d.rawHeight = 2000;
    // Grey start images belong to none of the versions, so finding blue later proves that the slot
    // was rewritten.
    d.screennail = rawfixture::SolidJpeg(1616, 1080, {128, 128, 128});
    d.screenSlot = 60000;
    d.thumbnail = rawfixture::SolidJpeg(160, 120, {128, 128, 128});
    d.thumbSlot = 8000;
    const std::string path = folder.Path("versions.ZRW");
    const Bytes before = VersionedFile(d, 1616, 1080, 0);
    Write(path, before);

    // The value 99 is no valid index here, so a call that reports success without setting the
    // index is noticed.
    unsigned long index = 99;
    ASSERT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(path), &index), 0);
    EXPECT_EQ(index, 0u);

    // One past the last: refused, nothing written.
    EXPECT_EQ(XpImageIoKXF_RAW::SetCurrentVersionIndex(Xp(path), 3), 0x8604);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(XpImageIoKXF_RAW::SetCurrentVersionIndex(Xp(folder.Path("missing.ZRW")), 0), 0x8105);

    ASSERT_EQ(XpImageIoKXF_RAW::SetCurrentVersionIndex(Xp(path), 2), 0);
    ASSERT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(path), &index), 0);
    EXPECT_EQ(index, 2u);
    const Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // The slots stay where they were; their bytes now show version 2 (blue).
    const auto screen = rawfixture::JpegSlot(after, 0);
    const auto thumb = rawfixture::JpegSlot(after, 1);
    // The pair holds the slot's offset and length. Both stay the same even if the new JPEG is
    // shorter than the slot, so the directory needs no change.
    EXPECT_EQ(screen, rawfixture::JpegSlot(before, 0));
    XpPixmapCache* s = DecodeAt(after, screen.first, screen.second);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 1616);
    ExpectNear(PixelAt(*s, 800, 500), {0, 0, 220});
    delete s;
    // 1616 x 1080 becomes 160 x 106 centred in a black 160 x 120 thumbnail.
    XpPixmapCache* t = DecodeAt(after, thumb.first, thumb.second);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 160);
    EXPECT_EQ(t->Height(), 120);
    // 160 * 1080 / 1616 is 106.9, cut to 106, which leaves 7 black rows above and below. Rows 2
    // and 117 lie inside those bars and row 60 in the middle of the picture.
    ExpectNear(PixelAt(*t, 80, 2), {0, 0, 0});
    ExpectNear(PixelAt(*t, 80, 117), {0, 0, 0});
    ExpectNear(PixelAt(*t, 80, 60), {0, 0, 220});
    delete t;
    // Bytes outside the index value and the two slots are untouched.
    for (size_t i = 0; i < after.size(); ++i)
    {
        const bool inSlot = (i >= screen.first && i < screen.first + screen.second) ||
                            (i >= thumb.first && i < thumb.first + thumb.second);
        if (!inSlot && before[i] != after[i])
        {
            // Only the 0xD000 value may differ: a single byte 0 -> 2.
            EXPECT_EQ(before[i], 0);
            EXPECT_EQ(after[i], 2);
        }
    }
    // Read back through the object: the thumbnail's bars are cropped off again.
    XpPixmapCache* loaded = IoFor(path)->LoadThumbnailByPathname(Xp(path));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 160);
    // The crop works from the main image: 3000 x 2000 also gives 106 rows at a width of 160, so it
    // removes exactly the bars that the rewrite added.
    EXPECT_EQ(loaded->Height(), 106);
    delete loaded;
}

// A screennail that fits its slot at no quality moves to a fresh 65536-byte slot behind the thumbnail,
// but only where nothing of the file's structure lies.
TEST_F(ImageIoKxfRaw, FreshScreennailSlotOnlyOverFreeBytes)
{
    struct Case
    {
        const char* what;
        uint32_t gap;
        bool valueInGap;
        bool moves;
    };
    // The new slot needs 65536 bytes. A gap of 70000 holds it and one of 1000 does not. In the
    // third row the gap is large enough but occupied, so size alone must not decide.
    const Case cases[] = {
        {"free gap before the development information", 70000, false, true},
        {"development information inside the slot", 1000, false, false},
        {"an IFD and its value inside the gap", 70000, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NailFile d;
        d.rawWidth = 3000, d.rawHeight = 2000;
        d.screennail = rawfixture::SolidJpeg(64, 48, {128, 128, 128});
        d.screenSlot = 3000;
        d.thumbnail = rawfixture::SolidJpeg(160, 120, {128, 128, 128});
        d.thumbSlot = 8000;
        d.gap = c.gap;
        d.valueInGap = c.valueInGap;
        const std::string path = folder.Path("fresh.ZRW");
        // Noise of 400 x 300 does not fit 3000 bytes even at quality 10, but fits 65536.
        rawfixture::HistoryDesc history;
        rawfixture::HistoryVersion v;
        v.original = v.modified = "2024:05:06 07:08:09";
        v.screennail = rawfixture::NoisyJpeg(400, 300, 3, 95);
        // Both versions are identical, so switching to index 1 changes the index while the picture
        // to be embedded would be the same for either.
        history.versions = {v, v};
        const Bytes before =
            rawfixture::AppendHistory(rawfixture::MakeNailFile(d), rawfixture::MakeHistoryBlock(history));
        Write(path, before);
        const auto thumb = rawfixture::JpegSlot(before, 1);

        // The switch succeeds in all three rows. Finding no room for the screennail does not make
        // the call fail; it only keeps the slot where it is.
        ASSERT_EQ(XpImageIoKXF_RAW::SetCurrentVersionIndex(Xp(path), 1), 0);
        const Bytes after = ReadBytes(path);
        ASSERT_EQ(after.size(), before.size());
        const auto screen = rawfixture::JpegSlot(after, 0);
        if (c.moves)
        {
            EXPECT_EQ(screen.first, thumb.first + thumb.second);
            EXPECT_EQ(screen.second, 65536u);
            XpPixmapCache* s = DecodeAt(after, screen.first, screen.second);
            ASSERT_NE(s, nullptr);
            // A width of 400 shows the version's noise picture; the old screennail was 64 pixels
            // wide.
            EXPECT_EQ(s->Width(), 400);
            delete s;
        }
        else
        {
            EXPECT_EQ(screen, rawfixture::JpegSlot(before, 0));
            // Nothing behind the thumbnail slot changed but the index.
            for (size_t i = thumb.first + thumb.second; i < before.size(); ++i)
            {
                if (before[i] != after[i])
                {
                    // Only the 0xD000 value: 0 -> 1.
                    ASSERT_EQ(before[i], 0) << i;
                    ASSERT_EQ(after[i], 1) << i;
                }
            }
        }
    }
}

// Seeds for fuzz/imageiokxfraw_fuzz.cpp: XP_WRITE_SEEDS=FOLDER rawfile_tests --gtest_filter=ImageIoKxfRawSeeds.WritesFuzzSeeds
TEST(ImageIoKxfRawSeeds, WritesFuzzSeeds)
{
    const char* folder = std::getenv("XP_WRITE_SEEDS");
    // GTEST_SKIP returns from the test, so a normal run writes nothing and the null folder never
    // reaches the lambda below.
    if (folder == nullptr)
        GTEST_SKIP() << "XP_WRITE_SEEDS not set";
    const auto seed = [&](const char* name, Bytes const& bytes)
    { Write(std::string(folder) + "/" + name, bytes); };

    NailFile nail;
    nail.makerModel = 2;
    nail.rawWidth = 3000, nail.rawHeight = 2000;
    // Tiny pictures at quality 50 keep the seeds short. This seed has both embedded images and
    // takes its main size from the maker model and the raw IFD.
    nail.screennail = rawfixture::QuadrantJpeg(32, 24, 50);
    nail.thumbnail = rawfixture::SolidJpeg(16, 12, {10, 200, 30}, 50);
    seed("nail_raw_ifd", rawfixture::MakeNailFile(nail));

    NailFile first;
    first.software = "VL-D1 v1.00";
    first.orientation = 6;
    first.width = 640, first.height = 480;
    // Height comes first again, so this matches the 640 x 480 written to IFD0. With this software
    // text and no thumbnail, the seed covers the older kind of file.
    first.makerSize[0] = 480, first.makerSize[1] = 640;
    first.screennail = rawfixture::SolidJpeg(24, 16, {200, 20, 20}, 50);
    first.developmentInfo = false;
    seed("nail_first_generation", rawfixture::MakeNailFile(first));

    NailFile versioned;
    versioned.rawWidth = 3000, versioned.rawHeight = 2000;
    versioned.screennail = rawfixture::SolidJpeg(16, 16, {0, 0, 200}, 50);
    versioned.thumbnail = rawfixture::SolidJpeg(16, 12, {0, 0, 200}, 50);
    // A gap of 64 bytes is far below the 65536 of a fresh screennail slot, and it is occupied
    // besides, so this seed leads into the checks for free room.
    versioned.gap = 64;
    versioned.valueInGap = true;
    rawfixture::HistoryDesc history;
    // The current version is the last of the two, so a switch to index 0 is a real change.
    history.current = 1;
    for (int i = 0; i < 2; ++i)
    {
        rawfixture::HistoryVersion v;
        v.tags = rawfixture::DistinctVersionTags(i);
        v.original = "2024:05:06 07:08:09";
        v.modified = "2024:05:07 07:08:09";
        v.screennail = rawfixture::SolidJpeg(16, 12, {Rgb{uint8_t(100 * i), 50, 50}}, 50);
        history.versions.push_back(v);
    }
    seed("nail_history2", rawfixture::AppendHistory(rawfixture::MakeNailFile(versioned),
                                                    rawfixture::MakeHistoryBlock(history)));
}
