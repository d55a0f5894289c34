// A generated raw file opened, developed through the engine and stored as JPEG and 16-bit TIFF by the
// image foundation; independent tools read the results. A generated colour chart develops to what it
// shows.

#include "KxfContext.h"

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
    return xptest::CommandOutput(command + " 2>&1", &ok);
}

std::string Quote(std::string const& path)
{
    return "'" + path + "'";
}

// Every line holding `marker` also holds one of the known texts.
bool OnlyKnownWarnings(std::string const& text, std::string const& marker,
                       std::vector<std::string> const& known)
{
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

struct Developed
{
    xptest::TempFolder folder;
    std::string jpegPath, rgbJpegPath, tiffPath;
    long width = 0, height = 0;
};

// 400 x 300 model-257 version-4 file with a 0x74C3 area of 384 x 292.
void DevelopAndStore(Developed& out)
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 400;
    d.height = 300;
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
    ASSERT_EQ(XpImageIo::StoreByPathnameAtomically(out.jpegPath.c_str(),
                                                   [&](XpAbstractFile& file)
                                                   {
                                                       return yccWriter.Store(ycc.get(), {}, &file, nullptr,
                                                                              {0, 0, 0, 0}, xpRotateNone,
                                                                              nullptr, false, nullptr);
                                                   }),
              0);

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

    if (!xptest::HaveTool("djpeg"))
        GTEST_SKIP() << "djpeg is not installed";
    for (std::string const& path : {dev.jpegPath, dev.rgbJpegPath})
    {
        bool ok = false;
        const std::string pnm = RunTool("djpeg -pnm " + Quote(path), ok);
        EXPECT_TRUE(ok) << path;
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
        EXPECT_TRUE(OnlyKnownWarnings(report, "Warning  ",
                                      {"[minor] InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"}))
            << path << "\n"
            << report;
    }
}

namespace
{

// A colour chart in white-balanced plane units above black, 512 x 384 on the sensor: six grey patches of
// rising level across the top third, red, green and blue patches across the middle, a dark and a light
// half below with a vertical edge at column 256.
constexpr int kChartWidth = 512;
constexpr int kChartHeight = 384;
constexpr int kGreys[6] = {500, 1200, 2500, 4500, 7500, 12000};

SceneColour Chart(int x, int y, int width, int height)
{
    if (y < height / 3)
    {
        const int g = kGreys[std::min(5, x * 6 / width)];
        return {g, g, g};
    }
    if (y < 2 * height / 3)
    {
        SceneColour c{1600, 1600, 1600};
        const int k = std::min(2, x * 3 / width);
        (k == 0 ? c.r : k == 1 ? c.g : c.b) = 8000;
        return c;
    }
    const int level = x < width / 2 ? 800 : 10000;
    return {level, level, level};
}

// Mean red, green and blue of the developed pixels in [x0, x1) x [y0, y1), sensor coordinates.
std::array<double, 3> Mean(XpPixmapRGB8 const& rgb, int left, int top, int x0, int y0, int x1, int y1)
{
    std::array<double, 3> sum{};
    for (int y = y0; y < y1; ++y)
    {
        auto const* row = rgb.GetPlane0()->GetLine(y - top);
        for (int x = x0; x < x1; ++x)
        {
            sum[0] += row[x - left].r;
            sum[1] += row[x - left].g;
            sum[2] += row[x - left].b;
        }
    }
    for (double& s : sum)
        s /= double((x1 - x0) * (y1 - y0));
    return sum;
}

} // namespace

// Every coding the chart survives unchanged or nearly (ADRC quantises steep blocks): the loaders' 8-bit
// picture keeps greys neutral and in order, colours in their own channel and the edge sharp.
TEST(RawEndToEnd, ColourChartDevelopsToWhatItShows)
{
    for (int coding : {0, 1, 2})
    {
        SCOPED_TRACE(testing::Message() << "coding " << coding);
        ZrwFile d = Model257Zrw(kChartWidth, kChartHeight);
        d.coding = coding;
        d.modes.push_back(ZrwMode{});
        d.values = CodingValues(coding, CameraMosaic(kChartWidth, kChartHeight, d.cfa, Chart), d.polyline);
        const Bytes bytes = MakeZrwFile(d);
        xptest::TempFolder folder;
        const std::string raw = folder.Path("chart.ZRW");
        ASSERT_TRUE(xptest::WriteFile(
            raw, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));

        KXF kxf(false);
        ASSERT_EQ(kxf.Open(raw.c_str(), false), ErrorNone);
        XpShadingCorrection shading;
        NoProgress progress;
        long error = -1;
        std::unique_ptr<XpPixmapRGB8> rgb(
            kxf.LoadMainRGB8_ForAdjuster(0, nullptr, nullptr, shading, error, progress, true));
        ASSERT_TRUE(rgb) << error;
        // The developed picture is the active area.
        const int left = d.area[0], top = d.area[1];
        ASSERT_EQ(rgb->Width(), d.area[2] - left);
        ASSERT_EQ(rgb->Height(), d.area[3] - top);

        // Patch interiors, 12 pixels clear of every border.
        const int patchWidth = kChartWidth / 6, band = kChartHeight / 3;
        double previous = -1;
        for (int k = 0; k < 6; ++k)
        {
            const auto m =
                Mean(*rgb, left, top, k * patchWidth + 12, 16, (k + 1) * patchWidth - 12, band - 12);
            SCOPED_TRACE(testing::Message() << "grey " << k << ": " << m[0] << " " << m[1] << " " << m[2]);
            EXPECT_NEAR(m[0], m[1], 8.0);
            EXPECT_NEAR(m[2], m[1], 8.0);
            EXPECT_GT(m[1], previous + 4.0);
            previous = m[1];
        }
        EXPECT_GT(previous, 100.0); // the lightest grey is light, not a flat mid-grey

        const int colourWidth = kChartWidth / 3;
        for (int k = 0; k < 3; ++k)
        {
            const auto m = Mean(*rgb, left, top, k * colourWidth + 12, band + 12, (k + 1) * colourWidth - 12,
                                2 * band - 12);
            SCOPED_TRACE(testing::Message() << "colour " << k << ": " << m[0] << " " << m[1] << " " << m[2]);
            for (int other = 0; other < 3; ++other)
            {
                if (other != k)
                {
                    EXPECT_GT(m[size_t(k)], m[size_t(other)] + 24.0) << "channel " << other;
                }
            }
        }

        // Along each row of the lower band the step from dark to light happens within a few pixels of the
        // edge: no pixel more than 3 columns off the edge lies between the two levels' quarter points.
        const auto dark = Mean(*rgb, left, top, 40, 2 * band + 12, 200, kChartHeight - 16);
        const auto light = Mean(*rgb, left, top, 312, 2 * band + 12, 472, kChartHeight - 16);
        ASSERT_GT(light[1], dark[1] + 60.0);
        const double low = dark[1] + (light[1] - dark[1]) / 4, high = light[1] - (light[1] - dark[1]) / 4;
        const int edge = kChartWidth / 2;
        for (int y = 2 * band + 12; y < kChartHeight - 16; y += 7)
        {
            auto const* row = rgb->GetPlane0()->GetLine(y - top);
            int outside = 0;
            for (int x = edge - 40; x < edge + 40; ++x)
            {
                const int g = row[x - left].g;
                const bool between = g > low && g < high;
                const bool wrongSide = (x < edge - 3 && g >= high) || (x >= edge + 3 && g <= low);
                outside += (std::abs(x - edge) > 3 && between) || wrongSide;
            }
            EXPECT_EQ(outside, 0) << "row " << y;
        }
    }
}
