#include "SampleFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "ChartZrw.h"
#include "HistoryFixture.h"
#include "Kx2Fixture.h"
#include "NailFixture.h"
#include "PropertyFixture.h"
#include "RawFixture.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"
#include "ZrwFixture.h"
#include "plat/AtomicFile.h"

namespace gallerio_sample
{

namespace
{

using Bytes = std::vector<uint8_t>;
using Kind = SampleFile::Kind;

constexpr int kJpegWidth = 640, kJpegHeight = 480;
constexpr int kTiffWidth = 320, kTiffHeight = 240;
constexpr int kRawWidth = 640, kRawHeight = 424;
// A KX2 holds the whole sensor of its model: the reader refuses a file smaller than the fixed picture
// area of 3880 x 2600 (model 256) or 3904 x 2600 (model 2).
constexpr int kKx2Model = 256, kKx2Width = 3880, kKx2Height = 2600;
constexpr int kScreennailWidth = 320, kScreennailHeight = 212;
constexpr int kPreviewWidth = 480, kPreviewHeight = 320;
const char* const kShootingDate = "2026:01:02 03:04:05";
// Scene units of the raw generators per step of an 8-bit colour: a normal exposure whose brightest
// colours develop short of clipping, so that the gradient and the hue survive the camera's records.
constexpr int kSceneScale = 20;

template <class Pixmap, class Sample>
void Fill(Pixmap& pixmap, int width, int height, Colour base, Sample scale)
{
    if (pixmap.Create(width, height) != 0)
        throw std::runtime_error("no pixmap");
    for (int y = 0; y < height; ++y)
    {
        auto* row = pixmap.GetPlane0()->GetLine(y);
        for (int x = 0; x < width; ++x)
        {
            const Colour c = GradientAt(base, x, width);
            row[x].r = static_cast<Sample>(c.r * scale);
            row[x].g = static_cast<Sample>(c.g * scale);
            row[x].b = static_cast<Sample>(c.b * scale);
        }
    }
}

Bytes Take(XpMemoryFile& file)
{
    const auto* bytes = static_cast<const uint8_t*>(file.GetBuffer());
    return Bytes(bytes, bytes + file.GetSize());
}

// Our JPEG writer stores Exif with a 160 x 120 thumbnail; the plain form drops the whole APP1.
Bytes Jpeg(Colour base, bool exif)
{
    XpPixmapRGB8 pixmap;
    Fill(pixmap, kJpegWidth, kJpegHeight, base, uint8_t(1));
    XpImageIoJpeg writer(false, 92, XpStringT<char>("gallerio_sample"));
    XpMemoryFile file;
    if (writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, XpRectTemplate<long>(0, 0, 0, 0),
                     xpRotateNone, nullptr, false, nullptr) != 0)
        throw std::runtime_error("the JPEG writer failed");
    const Bytes bytes = Take(file);
    return exif ? bytes : propfixture::WithoutApp1(bytes);
}

Bytes Tiff(Colour base, int bits)
{
    XpImageIoTiff writer(false, bits, XpStringT<char>("gallerio_sample"));
    XpMemoryFile file;
    long result;
    if (bits == 16)
    {
        XpPixmapRGB16 pixmap;
        Fill(pixmap, kTiffWidth, kTiffHeight, base, uint16_t(257));
        result = writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr,
                              XpRectTemplate<long>(0, 0, 0, 0), xpRotateNone, nullptr, nullptr);
    }
    else
    {
        XpPixmapRGB8 pixmap;
        Fill(pixmap, kTiffWidth, kTiffHeight, base, uint8_t(1));
        result = writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr,
                              XpRectTemplate<long>(0, 0, 0, 0), xpRotateNone, nullptr, nullptr);
    }
    if (result != 0)
        throw std::runtime_error("the TIFF writer failed");
    return Take(file);
}

rawfixture::SceneFunction Scene(Colour base)
{
    return [base](int x, int, int width, int) {
        const Colour c = GradientAt(base, x, width);
        return rawfixture::SceneColour{c.r * kSceneScale, c.g * kSceneScale, c.b * kSceneScale};
    };
}

Bytes GradientJpeg(Colour base, int width, int height)
{
    return rawfixture::EncodeJpeg(width, height, 92, [&](int x, int) {
        const Colour c = GradientAt(base, x, width);
        return rawfixture::Rgb{c.r, c.g, c.b};
    });
}

Bytes Kx2(Colour base)
{
    rawfixture::Kx2File desc;
    desc.model = kKx2Model;
    desc.width = kKx2Width;
    desc.height = kKx2Height;
    desc.modes = {{"Standard"}, {"Vivid"}};
    // A camera's file holds the orientation in IFD0 too, where the browser's rotation turns it.
    desc.orientation = 1;
    desc.ifd0Orientation = 1;
    desc.scene = Scene(base);
    return rawfixture::AddCameraExtras(rawfixture::MakeKx2(desc, nullptr),
                                       GradientJpeg(base, kPreviewWidth, kPreviewHeight), kShootingDate);
}

// A version's settings as the converter makes them for the as-shot picture (Standard, Normal, as-shot
// white balance, everything else neutral), but `exposure` (1/300 EV) apart, so that each version develops
// into a picture of its own.
std::vector<rawfixture::HistoryTag> VersionTags(int exposure)
{
    std::vector<rawfixture::HistoryTag> tags = rawfixture::SaneVersionTags(0);
    for (rawfixture::HistoryTag& t : tags)
    {
        switch (t.tag)
        {
        case 0x8000: // colour mode Standard
        case 0x8001: // effect Normal
            t.values = {2};
            break;
        case 0x8002: // white balance as shot
            t.values = {1};
            break;
        case 0x8013: // colour temperature, unused as shot
            t.values = {6000};
            break;
        case 0x8018:
            t.values = {uint32_t(exposure)};
            break;
        default:
            t.values.assign(t.values.size(), 0);
        }
    }
    return tags;
}

// The camera's preview gives a file without versions its thumbnail; versions each bring a screennail of
// their own colour. The first colour is also the scene the sensor saw. The records and colour modes are
// those of rawfixture_zrw's file, which develop; without a mode the reader refuses the file.
Bytes Zrw(const std::vector<Colour>& colours)
{
    rawfixture::ZrwFile desc = rawfixture::ChartZrw(kRawWidth, kRawHeight);
    desc.values = rawfixture::CameraMosaic(kRawWidth, kRawHeight, desc.cfa, Scene(colours.front()));
    if (colours.size() > 1)
    {
        rawfixture::HistoryDesc history;
        for (size_t i = 0; i < colours.size(); ++i)
        {
            rawfixture::HistoryVersion version;
            version.tags = VersionTags(-150 * int(i));
            version.screennail = GradientJpeg(colours[i], kScreennailWidth, kScreennailHeight);
            history.versions.push_back(version);
        }
        desc.history = rawfixture::MakeHistoryBlock(history);
        return rawfixture::MakeZrwFile(desc);
    }
    return rawfixture::AddCameraExtras(rawfixture::MakeZrwFile(desc),
                                       GradientJpeg(colours.front(), kPreviewWidth, kPreviewHeight), kShootingDate);
}

Bytes Make(const SampleFile& file)
{
    switch (file.kind)
    {
    case Kind::jpegWithThumbnail:
        return Jpeg(file.colours.front(), true);
    case Kind::jpegPlain:
        return Jpeg(file.colours.front(), false);
    case Kind::tiff8:
        return Tiff(file.colours.front(), 8);
    case Kind::tiff16:
        return Tiff(file.colours.front(), 16);
    case Kind::kx2:
        return Kx2(file.colours.front());
    case Kind::zrw:
        return Zrw(file.colours);
    }
    return {};
}

} // namespace

Colour GradientAt(Colour base, int x, int width)
{
    // 70 % at the left edge to 100 % at the right, in 1/1000.
    const int f = 700 + (width > 1 ? 300 * x / (width - 1) : 0);
    return {uint8_t(base.r * f / 1000), uint8_t(base.g * f / 1000), uint8_t(base.b * f / 1000)};
}

std::vector<SampleFile> SampleFiles()
{
    return {
        {"01_exif_thumbnail.jpg", Kind::jpegWithThumbnail, {{220, 40, 40}}},
        {"02_no_exif.jpg", Kind::jpegPlain, {{40, 200, 60}}},
        {"03_rgb8.tif", Kind::tiff8, {{40, 80, 230}}},
        {"04_rgb16.tif", Kind::tiff16, {{230, 200, 40}}},
        {"05_camera.kx2", Kind::kx2, {{200, 60, 200}}},
        {"06_one_version.zrw", Kind::zrw, {{40, 200, 200}}},
        {"07_two_versions.zrw", Kind::zrw, {{240, 130, 30}, {120, 60, 200}}},
        {"08_three_versions.zrw", Kind::zrw, {{150, 150, 150}, {30, 140, 90}, {200, 100, 120}}},
    };
}

namespace
{

std::string WriteFiles(const std::string& folder, const std::vector<SampleFile>& files)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot make " + folder + ": " + error.message();
    for (const SampleFile& file : files)
    {
        Bytes bytes;
        try
        {
            bytes = Make(file);
        }
        catch (const std::exception& failure)
        {
            return file.name + ": " + failure.what();
        }
        const std::string path = folder + "/" + file.name;
        if (const int code = plat::WriteFileAtomically(path.c_str(), bytes.data(), bytes.size()))
            return path + ": " + std::strerror(code);
    }
    return {};
}

// Hues spread round the colour wheel, so that neighbouring tiles differ.
Colour CardColour(int index)
{
    const int hue = (index * 47) % 360;
    const int x = 40 + (200 * (60 - std::abs(hue % 120 - 60))) / 60;
    switch (hue / 60)
    {
    case 0: return {240, uint8_t(x), 40};
    case 1: return {uint8_t(x), 240, 40};
    case 2: return {40, 240, uint8_t(x)};
    case 3: return {40, uint8_t(x), 240};
    case 4: return {uint8_t(x), 40, 240};
    default: return {240, 40, uint8_t(x)};
    }
}

} // namespace

std::string Write(const std::string& folder)
{
    return WriteFiles(folder, SampleFiles());
}

std::string CardName(int index, bool raw)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC%05d.%s", index + 1, raw ? "ZRW" : "JPG");
    return name;
}

std::string WriteCard(const std::string& folder, int jpegs, int zrws)
{
    if (jpegs < 0 || zrws < 0)
        return "negative count";
    std::vector<SampleFile> files;
    files.reserve(static_cast<std::size_t>(jpegs) + static_cast<std::size_t>(zrws));
    for (int i = 0; i < jpegs + zrws; ++i)
    {
        const bool raw = i >= jpegs;
        files.push_back({CardName(i, raw), raw ? Kind::zrw : Kind::jpegWithThumbnail, {CardColour(i)}});
    }
    return WriteFiles(folder, files);
}

} // namespace gallerio_sample
