// The sample folder reads back through our own readers: every file of the kind it claims to be, each
// picture (and each picture version's thumbnail) in its own colour.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "SampleFolder.h"
#include "XpImageIo.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageProperty.h"
#include "XpPixmap.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

namespace
{

using gallerio_sample::Colour;
using gallerio_sample::SampleFile;
using Kind = SampleFile::Kind;

Colour CentreOf(const XpPixmapBase* base)
{
    // A pixmap of another class comes back black, which no sample colour comes near at its centre,
    // so the comparison fails instead of reading pixels of the wrong layout.
    const auto* pixmap = dynamic_cast<const XpPixmapCache*>(base);
    if (pixmap == nullptr)
        return {};
    const auto* pixel = pixmap->GetPlane0()->GetLine(pixmap->Height() / 2) + pixmap->Width() / 2;
    return {pixel->r, pixel->g, pixel->b};
}

// The gradient at a picture's centre, whatever its size: JPEG coding and scaling move it a little.
void ExpectCentreColour(const XpPixmapBase* pixmap, Colour base, const std::string& what)
{
    ASSERT_NE(pixmap, nullptr) << what;
    // Position 500 of 1001 is the exact middle, where the factor is 700 + 300 * 500 / 1000 = 850
    // thousandths: a base of {220, 40, 40} should read {187, 34, 34}, give or take 6 per channel.
    const Colour expected = gallerio_sample::GradientAt(base, 500, 1001);
    const Colour actual = CentreOf(pixmap);
    EXPECT_NEAR(actual.r, expected.r, 6) << what;
    EXPECT_NEAR(actual.g, expected.g, 6) << what;
    EXPECT_NEAR(actual.b, expected.b, 6) << what;
}

XpFileType TypeOf(Kind kind)
{
    switch (kind)
    {
    case Kind::jpegWithThumbnail:
    case Kind::jpegPlain:
        return xpFileTypeJpeg;
    case Kind::tiff8:
    case Kind::tiff16:
        return xpFileTypeTiff;
    case Kind::kx2:
        return xpFileTypeKx2;
    case Kind::zrw:
        // A second-generation ZRW file, the kind that holds picture versions.
        return static_cast<XpFileType>(xpFileTypeZrw + 1);
    }
    return XpFileType(0);
}

// googletest builds a new object for each test, so each has a folder of its own and the files
// turned in one test can't disturb another. The "sample" folder below it doesn't exist until Write
// makes it.
class SampleFolderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { XpImageIoKXF_RAW::Register(); }
    std::string Path(const SampleFile& file) const { return folder.Path("sample/" + file.name); }

    xptest::TempFolder folder{"gallerio_sample"};
};

// Checks the detected type of each file, then its colours. A failed ASSERT in the body ends the
// whole test, so later files then go unchecked.
TEST_F(SampleFolderTest, EveryFileReadsBackAsItsKindInItsOwnColours)
{
    ASSERT_EQ(gallerio_sample::Write(folder.Path("sample")), "");
    std::set<std::tuple<int, int, int>> colours;
    for (const SampleFile& file : gallerio_sample::SampleFiles())
    {
        SCOPED_TRACE(file.name);
        const std::string path = Path(file);
        // Base colours must differ across all files and versions, otherwise a picture taken from
        // the wrong one could pass.
        for (const Colour& c : file.colours)
            EXPECT_TRUE(colours.insert({c.r, c.g, c.b}).second) << "a colour used twice";

        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(XpStringT<char>(path.c_str())));
        EXPECT_EQ(property.GetFileType(), TypeOf(file.kind));

        switch (file.kind)
        {
        // This kind is checked twice: the embedded thumbnail here, then, by falling through, the
        // main image, as for the other JPEG and TIFF kinds.
        case Kind::jpegWithThumbnail:
            ASSERT_TRUE(property.InitializePixmap(XpStringT<char>(path.c_str())));
            ExpectCentreColour(property.GetPixmap(0).get(), file.colours[0], "Exif thumbnail");
            [[fallthrough]];
        case Kind::jpegPlain:
        case Kind::tiff8:
        case Kind::tiff16:
        {
            const XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.c_str());
            ASSERT_TRUE(reader);
            // The size of the loaded picture isn't checked; the centre colour is expected to be
            // the same at any scale.
            const XpSharedPtr<XpPixmapBase> picture(reader->LoadByPathname(
                XpStringT<char>(path.c_str()), XpSizeTemplate<long>(160, 120), nullptr, true, true));
            ExpectCentreColour(picture.get(), file.colours[0], "picture");
            break;
        }
        case Kind::kx2:
        case Kind::zrw:
            ASSERT_TRUE(property.InitializePixmap(XpStringT<char>(path.c_str())));
            // Pixmap i has to show colour i, which also checks the order of the versions. In
            // 08_three_versions.zrw version 0 has 150 in each channel, so its centre should be
            // near 127.
            for (std::size_t i = 0; i < file.colours.size(); ++i)
                ExpectCentreColour(property.GetPixmap(long(i)).get(), file.colours[i],
                                   "version " + std::to_string(i));
            break;
        }
    }
}

// A raw file carries its Orientation in IFD0 as a camera's does, so that the browser's rotation turns it
// in place.
TEST_F(SampleFolderTest, RawFilesTurnInPlace)
{
    ASSERT_EQ(gallerio_sample::Write(folder.Path("sample")), "");
    for (const SampleFile& file : gallerio_sample::SampleFiles())
    {
        if (file.kind != Kind::kx2 && file.kind != Kind::zrw)
            continue;
        SCOPED_TRACE(file.name);
        const XpStringT<char> path(Path(file).c_str());
        XpImageIoKXF_RAW io;
        const XpSharedPtr<XpTiffTagManager> before = io.GetTiffTagManagerByPathname(path);
        ASSERT_TRUE(before);
        // Tag 274 is TIFF's Orientation. The turn is relative, so the start value 1 (upright) is
        // checked first; a right turn from there must give 6.
        EXPECT_EQ(before->GetNthIFD(0)->FindShort(274, false), 1);
        ASSERT_EQ(io.RotateRelativeByPathname(path, xpRotateRight), 0);
        const XpSharedPtr<XpTiffTagManager> after = io.GetTiffTagManagerByPathname(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->GetNthIFD(0)->FindShort(274, false), 6);
    }
}

TEST_F(SampleFolderTest, ToolWritesTheFolderAndRefusesBadArguments)
{
    const std::string tool = GALLERIO_SAMPLE_TOOL;
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " " + folder.Path("made") + " >/dev/null").c_str())), 0);
    for (const SampleFile& file : gallerio_sample::SampleFiles())
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path("made/" + file.name))) << file.name;
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " 2>/dev/null").c_str())), 2);
    // A bare --jpeg takes the folder's path as its count, which fails at the leading slash. -1
    // fails at its first character too, 3x at the x, 1000000 is above the limit of 100000, and
    // --size is no known option.
    for (const char* bad : {"--jpeg", "--jpeg x", "--jpeg -1", "--zrw 3x", "--jpeg 1000000", "--size 3"})
        EXPECT_EQ(WEXITSTATUS(std::system((tool + " " + bad + " " + folder.Path("bad") + " 2>/dev/null").c_str())), 2) << bad;
    // The tool parses all its arguments before it writes, so a refused call must leave no folder
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("bad")));
    // A regular file where the folder should be.
    EXPECT_FALSE(gallerio_sample::Write(folder.Path("made/01_exif_thumbnail.jpg/x")).empty());
}

// A card of counted camera files: JPEG files with Exif thumbnails, then ZRW files numbered after them.
TEST_F(SampleFolderTest, CardHoldsTheCountedCameraFiles)
{
    const std::string tool = GALLERIO_SAMPLE_TOOL;
    ASSERT_EQ(WEXITSTATUS(std::system((tool + " --jpeg 3 --zrw 2 " + folder.Path("card") + " >/dev/null").c_str())), 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("card")))
        names.insert(entry.path().filename().string());
    // Numbers are index + 1 and run on across the kinds: the JPEG files take 1 to 3, so the first
    // ZRW file, index 3, becomes DSC00004. Comparing the whole set also catches a stray extra
    // file.
    EXPECT_EQ(names, (std::set<std::string>{"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG", "DSC00004.ZRW", "DSC00005.ZRW"}));
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const std::string path = folder.Path("card/" + name);
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(XpStringT<char>(path.c_str())));
        const bool raw = name.ends_with(".ZRW");
        EXPECT_EQ(property.GetFileType(), raw ? TypeOf(Kind::zrw) : xpFileTypeJpeg);
        ASSERT_TRUE(property.InitializePixmap(XpStringT<char>(path.c_str())));
        // Only the presence of a first picture is checked here, not its colour.
        EXPECT_TRUE(property.GetPixmap(0));
    }
}

} // namespace
