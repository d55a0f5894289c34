// A generated raw file opened, developed through the engine and stored as JPEG and 16-bit TIFF by the
// image foundation; independent tools read the results. A generated colour chart develops to what it
// shows.

#include "KxfContext.h"

#include "ChartExpectations.h"
#include "Kx2Fixture.h"
#include "XpShadingCorrection.h"
#include "ZrwFixture.h"

#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoJpegYCbCr.h"
#include "XpImageIoTiff.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace tavu_morvane;
using tavu_ostrel_utility::KXF;
using namespace rawfixture;

namespace
{

constexpr char kSoftware[] = "Tavu Mireal end-to-end test";

// Standard output and error of a shell command; ok is false for a non-zero exit.
std::string RunTool(std::string const& command, bool& ok)
{
    // The shell merges the error stream into the returned text, so a tool's warnings can be
    // searched along with its output. One stray message from djpeg would therefore also change the
    // length of the PNM measured below.
    return xptest::CommandOutput(command + " 2>&1", &ok);
}

// Single quotes keep the shell from splitting the path at spaces or expanding characters in it;
// the path itself must hold no single quote.
std::string Quote(std::string const& path)
{
    return "'" + path + "'";
}

// Every line holding `marker` also holds one of the known texts.
bool OnlyKnownWarnings(std::string const& text, std::string const& marker,
                       std::vector<std::string> const& known)
{
    // The last line may lack a newline, and then it ends with the text. Empty text, or text
    // without the marker, gives true, so callers check separately that the tool printed its
    // report.
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find(marker) == std::string::npos)
            continue;
        bool listed = false;
        for (std::string const& k : known)
            listed = listed || line.find(k) != std::string::npos;
        if (!listed)
            return false;
    }
    return true;
}

class NoProgress : public XpImageIoProgressCallback
{
public:
    long ProgressCallback(long) override { return 0; }
};

// The paths lie inside `folder`, so the object is kept until the tools have read the files.
// `width` and `height` come from the YCbCr picture and serve as the expected size of the other two
// files as well.
struct Developed
{
    xptest::TempFolder folder;
    std::string jpegPath, rgbJpegPath, tiffPath;
    long width = 0, height = 0;
};

// 400 x 300 model-257 version-4 file with a 0x74C3 area of 384 x 292.
void DevelopAndStore(Developed& out)
{
    // The function returns void and fills a parameter because the ASSERT macros leave it by a
    // plain return; the caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 400;
    d.height = 300;
    // Left, top, right and bottom, the last two exclusive: 392 - 8 gives the width 384 and 296 - 4
    // the height 292 expected below.
    d.area[0] = 8, d.area[1] = 4, d.area[2] = 392, d.area[3] = 296;
    ZrwMode standard;
    d.modes.push_back(standard);
    const Bytes bytes = MakeZrwFile(d);
    const std::string raw = out.folder.Path("scene.ZRW");
    ASSERT_TRUE(
        xptest::WriteFile(raw, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));

    KXF kxf(false);
    ASSERT_EQ(kxf.Open(raw.c_str(), false), ErrorNone);
    XpShadingCorrection shading;
    the_curve::ToneCurve const* curves = nullptr; // straight
    NoProgress progress;
    long error = -1;

    std::unique_ptr<XpPixmapYCbCr444> ycc(
        kxf.LoadMainYCbCr444_8_ForAdjuster(0, nullptr, curves, shading, error, progress, false));
    ASSERT_TRUE(ycc) << error;
    out.width = ycc->Width();
    out.height = ycc->Height();
    EXPECT_EQ(out.width, 384);
    EXPECT_EQ(out.height, 292);
    XpImageIoJpegYCbCr yccWriter(false, 90, kSoftware);
    out.jpegPath = out.folder.Path("developed.jpg");
    // The lambda passes on the writer's result, and 0 from the whole call means success. A failure
    // ends the function here, before a tool is run on a file that was not stored.
    ASSERT_EQ(XpImageIo::StoreByPathnameAtomically(out.jpegPath.c_str(),
                                                   [&](XpAbstractFile& file)
                                                   {
                                                       return yccWriter.Store(ycc.get(), {}, &file, nullptr,
                                                                              {0, 0, 0, 0}, xpRotateNone,
                                                                              nullptr, false, nullptr);
                                                   }),
              0);

    // The same opened KXF develops again, and once more for the TIFF, so the test also covers a
    // context that is used for several loads in a row.
    std::unique_ptr<XpPixmapRGB8> rgb8(
        kxf.LoadMainRGB8_ForAdjuster(0, nullptr, curves, shading, error, progress, true));
    ASSERT_TRUE(rgb8) << error;
    XpImageIoJpeg rgbWriter(false, 90, kSoftware);
    out.rgbJpegPath = out.folder.Path("developed-rgb.jpg");
    ASSERT_EQ(XpImageIo::StoreByPathnameAtomically(out.rgbJpegPath.c_str(),
                                                   [&](XpAbstractFile& file)
                                                   {
                                                       return rgbWriter.Store(rgb8.get(), {}, &file, nullptr,
                                                                              {0, 0, 0, 0}, xpRotateNone,
                                                                              nullptr, false, nullptr);
                                                   }),
              0);

    std::unique_ptr<XpPixmapRGB16> rgb16(
        kxf.LoadMainRGB16_ForAdjuster(1, nullptr, curves, shading, error, progress, false));
    ASSERT_TRUE(rgb16) << error;
    XpImageIoTiff tiffWriter(true, 16, kSoftware);
    out.tiffPath = out.folder.Path("developed.tif");
    ASSERT_EQ(XpImageIo::StoreByPathnameAtomically(out.tiffPath.c_str(),
                                                   [&](XpAbstractFile& file) {
                                                       return tiffWriter.Store(
                                                           rgb16.get(), {}, &file, nullptr, {0, 0, 0, 0},
                                                           xpRotateNone, nullptr, nullptr);
                                                   }),
              0);
}

} // namespace

TEST(RawEndToEnd, DevelopedImagesDecodeWithTheDebianTools)
{
    Developed dev;
    ASSERT_NO_FATAL_FAILURE(DevelopAndStore(dev));
    const std::string size = std::to_string(dev.width) + " " + std::to_string(dev.height);

    // A missing tool skips the rest of the test, not just its own part: without djpeg the TIFF is
    // not inspected either. Checks already made still count.
    if (!xptest::HaveTool("djpeg"))
        GTEST_SKIP() << "djpeg is not installed";
    for (std::string const& path : {dev.jpegPath, dev.rgbJpegPath})
    {
        bool ok = false;
        const std::string pnm = RunTool("djpeg -pnm " + Quote(path), ok);
        EXPECT_TRUE(ok) << path;
        // Searching backwards from position 0 is a starts-with test. For 384 x 292 the header
        // takes 15 bytes, and with three bytes a pixel the whole output must be 15 + 336384 =
        // 336399 bytes long.
        EXPECT_EQ(pnm.rfind("P6\n" + size + "\n255\n", 0), 0u) << pnm.substr(0, 40);
        EXPECT_EQ(pnm.size(), ("P6\n" + size + "\n255\n").size() + size_t(dev.width * dev.height * 3));
    }

    if (!xptest::HaveTool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo is not installed";
    bool ok = false;
    const std::string info = RunTool("tiffinfo " + Quote(dev.tiffPath), ok);
    EXPECT_TRUE(ok) << info;
    EXPECT_NE(info.find("Image Width: " + std::to_string(dev.width) +
                        " Image Length: " + std::to_string(dev.height)),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    // The foundation's TIFF writer puts an interoperability IFD (0xA005) in the Exif IFD, which the
    // library does not know there; anything else is a fault.
    EXPECT_TRUE(OnlyKnownWarnings(info, "Warning", {"Unknown field with tag 40965 (0xa005)"})) << info;

    if (!xptest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    for (std::string const& path : {dev.jpegPath, dev.rgbJpegPath, dev.tiffPath})
    {
        const std::string report = RunTool("exiftool -validate -warning -a " + Quote(path), ok);
        EXPECT_TRUE(ok) << report;
        EXPECT_NE(report.find("Validate"), std::string::npos) << report;
        // The two spaces in the marker pick the padded tag lines of the report; a summary such as
        // "1 Warning (minor)" has a single space there and is passed over.
        EXPECT_TRUE(OnlyKnownWarnings(report, "Warning  ",
                                      {"[minor] InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"}))
            << path << "\n"
            << report;
    }
}

namespace
{

// The chart as the loaders' 8-bit picture shows it, the developed picture being the active area.
ChartPixel Picture(XpPixmapRGB8 const& rgb, int left, int top)
{
    // Chart coordinates count from the corner of the full frame, hence the subtraction: with
    // `left` 8, chart column 8 is pixmap column 0. The range is not checked, so a point has to lie
    // inside the area. The pixmap is captured by reference and must outlive the returned function.
    return [&rgb, left, top](int x, int y)
    {
        auto const& p = rgb.GetPlane0()->GetLine(y - top)[x - left];
        return std::array<int, 3>{p.r, p.g, p.b};
    };
}

// Developed as the document framework does by default: without the camera's own highlight, dynamic-range
// and noise settings.
std::unique_ptr<XpPixmapRGB8> Develop(std::string const& raw)
{
    // EXPECT is used because ASSERT cannot return from a function with a result. A failed open is
    // recorded and the load still attempted, so the caller has to test the pointer for null before
    // using it.
    KXF kxf(false);
    kxf.SetDevelopmentEngineParameters(ParamSetting2, true);
    EXPECT_EQ(kxf.Open(raw.c_str(), false), ErrorNone);
    XpShadingCorrection shading;
    NoProgress progress;
    long error = -1;
    std::unique_ptr<XpPixmapRGB8> rgb(
        kxf.LoadMainRGB8_ForAdjuster(0, nullptr, nullptr, shading, error, progress, true));
    EXPECT_TRUE(rgb) << error;
    return rgb;
}

std::string WriteRaw(xptest::TempFolder const& folder, std::string const& name, Bytes const& bytes)
{
    const std::string path = folder.Path(name);
    EXPECT_TRUE(
        xptest::WriteFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    return path;
}

} // namespace

// Every coding of a ZRW the chart survives unchanged or nearly (ADRC quantises steep blocks): the
// loaders' 8-bit picture shows what the chart holds.
TEST(RawEndToEnd, ColourChartDevelopsToWhatItShows)
{
    constexpr int kWidth = 512, kHeight = 384;
    for (int coding : {0, 1, 2})
    {
        SCOPED_TRACE(testing::Message() << "coding " << coding);
        ZrwFile d = Model257Zrw(kWidth, kHeight);
        d.coding = coding;
        d.modes.push_back(ZrwMode{});
        // `d.cfa` and `d.polyline` are inputs here, so they must be settled before this line, and
        // `d.coding` has to match the coding the values are made for.
        d.values = CodingValues(coding, CameraMosaic(kWidth, kHeight, d.cfa, ColourChart), d.polyline);
        xptest::TempFolder folder;
        const std::unique_ptr<XpPixmapRGB8> rgb = Develop(WriteRaw(folder, "chart.ZRW", MakeZrwFile(d)));
        ASSERT_TRUE(rgb);
        // The size is asserted before the pixels are compared, since the offsets given to Picture
        // hold only if the picture is exactly the active area.
        ASSERT_EQ(rgb->Width(), d.area[2] - d.area[0]);
        ASSERT_EQ(rgb->Height(), d.area[3] - d.area[1]);
        ExpectChartDeveloped(Picture(*rgb, d.area[0], d.area[1]), kWidth, kHeight);
    }
}

// A KX2 of either model carries its records as chip registers; its chart develops as the ZRW's does.
TEST(RawEndToEnd, ColourChartOfAKx2DevelopsToWhatItShows)
{
    for (int model : {2, 256})
    {
        SCOPED_TRACE(testing::Message() << "model " << model);
        Kx2File d;
        d.model = model;
        d.modes = {{"Standard"}};
        d.scene = ColourChart;
        d.orientation = 1;
        xptest::TempFolder folder;
        const std::unique_ptr<XpPixmapRGB8> rgb = Develop(WriteRaw(folder, "chart.KX2", MakeKx2(d, nullptr)));
        ASSERT_TRUE(rgb);
        // The effective areas are fixed: 16, 8 for model 2 and 8, 8 for model 256 from the top left.
        const int left = model == 2 ? 16 : 8, top = 8;
        // Chart point (16, 8) is thus the first pixel for model 2, and (8, 8) for model 256. As in
        // the ZRW test, the frame's own width and height go in, not those of the picture.
        ExpectChartDeveloped(Picture(*rgb, left, top), d.width, d.height);
    }
}
