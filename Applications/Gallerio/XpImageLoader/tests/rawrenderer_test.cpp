// The raw preview renderer: the fixed-point conversion of engine planes to sRGB bytes, the opening of raw
// files (and of files that must not be opened), the two render passes over tiles, the identity of a file,
// and interruptions of a render by the load queue.

#include "XpRawRenderer.h"
#include "XpRawRendererSource.h"

#include "ChartExpectations.h"
#include "ChartZrw.h"
#include "ColorSpace.h"
#include "DevRenderer.h"
#include "DevelopableZrw.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "Plane.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace rawfixture;
using tavu_morvane::ColorSpace;
using tavu_morvane::Plane;
using Tables = XpRawRendererSource::ToneCurveTable;

namespace
{

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The engine runs many times slower under a sanitizer: smaller pictures keep within the time limit.
constexpr int kBigWidth = 1024, kBigHeight = 512;
constexpr int kDefaultCycles = 3;
#else
constexpr int kBigWidth = 3000, kBigHeight = 2000;
constexpr int kDefaultCycles = 25;
#endif

// The conversion of one sample triple, written straight from its definition in 64-bit arithmetic.
struct Rgb8
{
    int r, g, b;
    bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb8 Reference(const Tables* t, XpShadingCorrection* shading, int effW, int effH, int x, int y, int sr, int sg,
               int sb)
{
    int64_t r = 4LL * sr, g = 4LL * sg, b = 4LL * sb;
    long radius = 0, strength = 0, peripheral = 0;
    if (shading != nullptr)
        shading->GetParam(radius, strength, peripheral);
    const bool shadingOn = shading != nullptr && (strength != 0 || peripheral != 0);
    if (t[0].active || shadingOn)
    {
        int64_t Y = (2449 * r + 4809 * g + 934 * b) >> 13;
        const int64_t Cb = (4096 * b - 1383 * r - 2714 * g) >> 13;
        const int64_t Cr = (4096 * r - 3430 * g - 666 * b) >> 13;
        if (shadingOn)
        {
            const double s = shading->GetShadingRate(effW, effH, x, y);
            if (s != 0.0 && s != 1.0)
                Y = std::min<int64_t>(int64_t(std::trunc(double(Y) / s)), 65535);
        }
        const int64_t T = int64_t(t[0].entries[Y & 0xFFFF]) * 8192;
        r = std::min<int64_t>(std::max<int64_t>(0, T + 11485 * Cr) >> 13, 65535);
        g = std::min<int64_t>(std::max<int64_t>(0, T - 2819 * Cb - 5850 * Cr) >> 13, 65535);
        b = std::min<int64_t>(std::max<int64_t>(0, T + 14516 * Cb + Cr) >> 13, 65535);
    }
    const int64_t lr = ColorSpace::gamma2216[t[1].entries[r & 0xFFFF]];
    const int64_t lg = ColorSpace::gamma2216[t[2].entries[g & 0xFFFF]];
    const int64_t lb = ColorSpace::gamma2216[t[3].entries[b & 0xFFFF]];
    auto clip = [](int64_t v) { return std::min<int64_t>(std::max<int64_t>(v, 0) >> 13, 65535); };
    return {ColorSpace::invSGamma16[clip(14306 * lr - 6820 * lg + 707 * lb)] >> 8,
            ColorSpace::invSGamma16[clip(-1555 * lr + 10614 * lg - 867 * lb)] >> 8,
            ColorSpace::invSGamma16[clip(-96 * lr - 739 * lg + 9029 * lb)] >> 8};
}

std::unique_ptr<Tables[]> IdentityTables()
{
    std::unique_ptr<Tables[]> t(new Tables[4]);
    for (int k = 0; k < 4; ++k)
    {
        for (uint32_t i = 0; i < 65536; ++i)
            t[size_t(k)].entries[i] = uint16_t(i);
        t[size_t(k)].active = false;
    }
    return t;
}

// Three planes of one row with a margin, so rows are longer than the image.
struct RowPlanes
{
    Plane r, g, b;
    explicit RowPlanes(const std::vector<std::array<int, 3>>& samples)
    {
        const int width = int(samples.size());
        for (Plane* p : {&r, &g, &b})
            EXPECT_EQ(p->Init(width, 2, 4), tavu_morvane::ErrorNone);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 2; ++y)
            {
                r.SetPixel(x, y, short(samples[size_t(x)][0]));
                g.SetPixel(x, y, short(samples[size_t(x)][1]));
                b.SetPixel(x, y, short(samples[size_t(x)][2]));
            }
    }
};

Rgb8 At(const XpPixmapBase& pixmap, long x, long y)
{
    const unsigned char* p = static_cast<const unsigned char*>(pixmap.m_data) + (y * pixmap.m_width + x) * 4;
    return {p[0], p[1], p[2]};
}

std::string_view View(const Bytes& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string WriteZrw(const std::string& path, const ZrwFile& desc)
{
    EXPECT_TRUE(xptest::WriteFile(path, View(MakeZrwFile(desc))));
    return path;
}

long CeilDiv(long a, long b)
{
    return (a + b - 1) / b;
}

// One source and one pool as the browser has them.
struct Preview
{
    XpSharedPtr<XpRawRendererSource> source{new XpRawRendererSource};
    XpSharedPtr<XpRawRenderer> pool = XpRawRenderer::CreateInstance();
    XpSharedPtr<XpSignal> signal = XpSignal::CreateInstance();

    Preview() { pool->Initialize(4); }
    bool Open(const std::string& path, long version = 0)
    {
        source->Initialize(path.c_str(), 4, false, version, 256);
        return source->Open(signal);
    }
    XpRectTemplate<long> Whole() const
    {
        const XpSizeTemplate<long> size = source->GetPlaneSize();
        return XpRectTemplate<long>(0, 0, size.w, size.h);
    }
    bool Render(const XpRectTemplate<long>& need) { return pool->Render(source, need, Whole(), signal); }
};

} // namespace

TEST(RawRendererConversion, GreyAndNegativeSamplesFollowTheFormula)
{
    ColorSpace::PrepareGammas();
    // Grey samples with inactive tables and no shading, negative ones indexing with the low 16 bits of 4 x v.
    const std::vector<int> values = {0, 1, 100, 2047, 4096, 8191, 12000, 16383, 16384, 32767,
                                     -1, -2, -100, -8192, -16383, -16384, -32768};
    std::vector<std::array<int, 3>> samples;
    for (int v : values)
        samples.push_back({v, v, v});
    RowPlanes planes(samples);
    XpPixmapCache out;
    ASSERT_EQ(out.Create(long(values.size()), 2), 0);
    auto tables = IdentityTables();
    XpShadingCorrection off;
    XpRawRendererSource::ApplyPostConversion(tables.get(), off, XpSizeTemplate<long>(100, 100), planes.r, planes.g,
                                             planes.b, 0, 0, long(values.size()) - 1, 1, out);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const int L = ColorSpace::gamma2216[(4 * values[i]) & 0xFFFF];
        const Rgb8 want = {ColorSpace::invSGamma16[std::min((8193 * L) >> 13, 65535)] >> 8,
                           ColorSpace::invSGamma16[L] >> 8,
                           ColorSpace::invSGamma16[std::min((8194 * L) >> 13, 65535)] >> 8};
        EXPECT_EQ(At(out, long(i), 0), want) << "v = " << values[i];
        EXPECT_EQ(At(out, long(i), 1), want) << "v = " << values[i];
    }
}

TEST(RawRendererConversion, TablesAndShadingPathsMatchTheDefinition)
{
    ColorSpace::PrepareGammas();
    // Colours and negative samples, so that luminance and colour differences go negative too.
    const std::vector<std::array<int, 3>> samples = {
        {0, 0, 0},        {8000, 4000, 2000}, {-1, -1, -1},       {-32768, 0, 32767}, {32767, -32768, 0},
        {1200, -300, 50}, {-5000, 9000, -20}, {16383, 16383, 16383}, {30000, 30000, 30000}, {-200, -300, -400}};
    RowPlanes planes(samples);
    const long width = long(samples.size());

    struct Case
    {
        const char* name;
        bool yTable, rgbTables, shading;
    };
    const Case cases[] = {{"direct", false, false, false},     {"rgb tables", false, true, false},
                          {"y table", true, false, false},     {"all tables", true, true, false},
                          {"shading only", false, false, true}, {"everything", true, true, true}};
    for (const Case& c : cases)
    {
        auto tables = IdentityTables();
        // Reversed tables, so that an index taken from the wrong bits shows.
        if (c.yTable)
        {
            for (uint32_t i = 0; i < 65536; ++i)
                tables[0].entries[i] = uint16_t(65535 - i);
            tables[0].active = true;
        }
        if (c.rgbTables)
            for (int k = 1; k < 4; ++k)
            {
                for (uint32_t i = 0; i < 65536; ++i)
                    tables[size_t(k)].entries[i] = uint16_t((i * (k + 2)) & 0xFFFF);
                tables[size_t(k)].active = true;
            }
        XpShadingCorrection shading;
        if (c.shading)
            shading.SetParam(30, 60, 40);
        XpPixmapCache out;
        ASSERT_EQ(out.Create(width, 2), 0);
        XpRawRendererSource::ApplyPostConversion(tables.get(), shading, XpSizeTemplate<long>(8, 3), planes.r,
                                                 planes.g, planes.b, 0, 0, width - 1, 1, out);
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < width; ++x)
            {
                const auto& s = samples[size_t(x)];
                EXPECT_EQ(At(out, x, y),
                          Reference(tables.get(), &shading, 8, 3, int(x), int(y), s[0], s[1], s[2]))
                    << c.name << " at " << x << ", " << y;
            }
    }
}

TEST(RawRendererConversion, ShadedPartsOfWideRowsMatchTheDefinition)
{
    ColorSpace::PrepareGammas();
    // Rows wider than the converter's blocks with a short tail, rows that pair about the area's centre, odd and
    // even areas, rates of 0 and below 0, and conversions of a part of the planes only.
    constexpr int kW = 150, kH = 9;
    Plane planes[3];
    std::mt19937 random(7);
    for (Plane& p : planes)
    {
        ASSERT_EQ(p.Init(kW, kH, 4), tavu_morvane::ErrorNone);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                p.SetPixel(x, y, short(int(random() % 65536) - 32768));
    }
    auto tables = IdentityTables();
    for (int k = 0; k < 4; ++k)
    {
        for (uint32_t i = 0; i < 65536; ++i)
            tables[size_t(k)].entries[i] = uint16_t(k == 0 ? 65535 - i : (i * (k + 2)) & 0xFFFF);
        tables[size_t(k)].active = true;
    }
    struct Case
    {
        int effW, effH;
        long x0, y0, x1, y1;
        long radius, strength, peripheral;
    };
    const Case cases[] = {{149, 9, 0, 0, kW - 1, kH - 1, 30, 60, 40},  {150, 8, 0, 0, kW - 1, kH - 1, 0, 0, 100},
                          {120, 7, 70, 2, 140, 6, 80, 0, 50},          {61, 6, 3, 1, 129, 7, 50, 0, 150},
                          {150, 9, 0, 0, kW - 1, kH - 1, 100, 100, 0}};
    for (const Case& c : cases)
    {
        XpShadingCorrection shading;
        shading.SetParam(c.radius, c.strength, c.peripheral);
        XpPixmapCache out;
        ASSERT_EQ(out.Create(kW, kH), 0);
        std::memset(out.m_data, 0xAB, size_t(kW) * kH * 4);
        XpRawRendererSource::ApplyPostConversion(tables.get(), shading, XpSizeTemplate<long>(c.effW, c.effH),
                                                 planes[0], planes[1], planes[2], c.x0, c.y0, c.x1, c.y1, out);
        for (long y = 0; y < kH; ++y)
            for (long x = 0; x < kW; ++x)
            {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                const Rgb8 want = inside ? Reference(tables.get(), &shading, c.effW, c.effH, int(x), int(y),
                                                     planes[0].GetPixel(int(x), int(y)),
                                                     planes[1].GetPixel(int(x), int(y)),
                                                     planes[2].GetPixel(int(x), int(y)))
                                         : Rgb8{0xAB, 0xAB, 0xAB};
                ASSERT_EQ(At(out, x, y), want) << c.effW << "x" << c.effH << " at " << x << ", " << y;
            }
    }
}

TEST(RawRendererSource, FormatKindByExtension)
{
    const struct
    {
        const char* path;
        long kind;
    } cases[] = {{"/a/b.KXF", 1},      {"/a/b.kxf", 1},       {"/a/b.KX2", 2},      {"/a/b.kX2", 2},
                 {"/a/b.ZRW", 3},      {"/a/b.zrw", 3},       {"/a/b.ZRWtmp", 3},   {"/a/b.zrwTMP", 3},
                 {"/a/b.ZrWtMp", 3},   {"/a/b.ZRWtmpx", 0},   {"/a/b.jpg", 0},      {"/a/b.ZRW.tmp", 0},
                 {"/a.ZRW/b", 0},      {"/a/ZRW", 0},         {"", 0},              {"/a/b.", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(XpRawRendererSource::TestRawFormat(c.path), c.kind) << c.path;
}

// The preview of a developable file equals the raw layer's own single-renderer development of the whole
// picture put through the conversion above; the visible part comes first, then the rest.
TEST(RawRendererPreview, TwoPassesGiveTheSingleRendererPicture)
{
    xptest::TempFolder folder;
    const std::string path = WriteZrw(folder.Path("big.ZRW"), DevelopableZrw(kBigWidth, kBigHeight));

    Preview preview;
    ASSERT_TRUE(preview.Open(path));
    const XpSizeTemplate<long> size = preview.source->GetPlaneSize();
    ASSERT_EQ(size.w, kBigWidth);
    ASSERT_EQ(size.h, kBigHeight);

    // First pass: a visible rectangle that touches 3 x 2 tiles of 256.
    const XpRectTemplate<long> visible(200, 100, 700, 400);
    ASSERT_TRUE(preview.Render(visible));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), 3 * 2);
    // Second pass: everything else, once.
    ASSERT_TRUE(preview.Render(preview.Whole()));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), CeilDiv(kBigWidth, 256) * CeilDiv(kBigHeight, 256));

    XpSharedPtr<XpPixmapBase> pixmap = preview.source->GetPixmap();
    ASSERT_TRUE(pixmap);
    ASSERT_EQ(pixmap->Width(), kBigWidth);
    ASSERT_EQ(pixmap->Height(), kBigHeight);

    // The raw layer set up as the document framework sets it up by default.
    tavu_ostrel_utility::KXF kxf(false);
    kxf.SetDevelopmentEngineParameters(tavu_morvane::ParamSetting2, true);
    ASSERT_EQ(kxf.Open(path.c_str(), false), tavu_morvane::ErrorNone);
    tavu_ostrel_utility::Renderer single;
    tavu_ostrel_utility::Parameter p;
    p.adjuster = kxf.GetAdjuster();
    p.context = &kxf;
    p.right = kxf.Width() - 1;
    p.bottom = kxf.Height() - 1;
    p.vectorSwitch = XpRawRendererSource::TestSupportedSIMD();
    long mismatches = 0;
    std::string first;
    p.deliver = [&](tavu_ostrel_utility::Parameter const& done)
    {
        auto tables = IdentityTables();
        for (int y = 0; y < done.outputR->Height(); ++y)
            for (int x = 0; x < done.outputR->Width(); ++x)
            {
                const Rgb8 want = Reference(tables.get(), nullptr, 0, 0, x, y, done.outputR->GetPixel(x, y),
                                            done.outputG->GetPixel(x, y), done.outputB->GetPixel(x, y));
                if (!(At(*pixmap, x, y) == want) && mismatches++ == 0)
                    first = std::to_string(x) + ", " + std::to_string(y);
            }
    };
    single.Start(&p);
    ASSERT_EQ(single.StopError(), 0);
    EXPECT_EQ(mismatches, 0) << "first at " << first;

    // A turned preview is the same picture turned.
    preview.source->SetRotateDirection(xpRotateRight);
    XpSharedPtr<XpPixmapBase> turned = preview.source->GetPixmap();
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->Width(), kBigHeight);
    ASSERT_EQ(turned->Height(), kBigWidth);
    EXPECT_EQ(At(*turned, kBigHeight - 1, 0), At(*pixmap, 0, 0));
    EXPECT_EQ(At(*turned, 0, kBigWidth - 1), At(*pixmap, kBigWidth - 1, kBigHeight - 1));
    preview.source->SetRotateDirection(xpRotateHalf);
    turned = preview.source->GetPixmap();
    ASSERT_TRUE(turned);
    EXPECT_EQ(At(*turned, kBigWidth - 1, kBigHeight - 1), At(*pixmap, 0, 0));
    EXPECT_EQ(At(*turned, 0, 0), At(*pixmap, kBigWidth - 1, kBigHeight - 1));
}

// The preview of the generated colour chart is the picture the export program writes of the same file:
// the whole sensor area, developed from the settings as shot as the document framework develops them.
TEST(RawRendererPreview, ChartShowsWhatTheExportWrites)
{
    constexpr int kWidth = 1200, kHeight = 800;
    xptest::TempFolder folder;
    const std::string path = folder.Path("DSC00001.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, View(ChartZrwFile(kWidth, kHeight))));

    Preview preview;
    ASSERT_TRUE(preview.Open(path));
    ASSERT_TRUE(preview.Render(preview.Whole()));
    XpSharedPtr<XpPixmapBase> pixmap = preview.source->GetPixmap();
    ASSERT_TRUE(pixmap);
    ASSERT_EQ(pixmap->Width(), kWidth);
    ASSERT_EQ(pixmap->Height(), kHeight);
    ExpectChartAsExported(
        [&](int x, int y)
        {
            const Rgb8 p = At(*pixmap, x, y);
            return std::array<int, 3>{p.r, p.g, p.b};
        },
        kWidth, kHeight);
}

// A stored version whose colour mode the file has no record for develops in the mode as shot, as the
// raw layer's loaders develop it, with the version's other settings.
TEST(RawRendererPreview, VersionInAModeTheFileLacksDevelopsInTheModeAsShot)
{
    constexpr int kWidth = 512, kHeight = 384;
    xptest::TempFolder folder;
    const std::string plain = folder.Path("plain.ZRW");
    ASSERT_TRUE(xptest::WriteFile(plain, View(ChartZrwFile(kWidth, kHeight))));
    tavu_ostrel_utility::KXF kxf(false);
    ASSERT_EQ(kxf.Open(plain.c_str(), false), tavu_morvane::ErrorNone);
    const uint32_t asShot = uint32_t(kxf.GetColorModeAsShot());
    const uint32_t lacking = uint32_t(tavu_morvane::ColorModeSepia);
    ASSERT_FALSE(kxf.IsValidColorMode(tavu_morvane::color_mode(lacking)));

    // A second version each (the first is the camera's), the same but for the colour mode, and brighter
    // than as shot.
    const auto withVersion = [&](const std::string& name, uint32_t mode)
    {
        HistoryDesc history;
        HistoryVersion version;
        version.tags = {HistoryTag{0x8000, 4, {mode}}, HistoryTag{0x8018, 9, {100}}};
        history.versions = {HistoryVersion{}, version};
        const std::string path = folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(
            path, View(AppendHistory(ChartZrwFile(kWidth, kHeight), MakeHistoryBlock(history)))));
        return path;
    };
    const std::string inAsShot = withVersion("asshot.ZRW", asShot);
    const std::string inLacking = withVersion("lacking.ZRW", lacking);

    std::vector<unsigned char> pictures[2];
    for (int k = 0; k < 2; ++k)
    {
        Preview preview;
        ASSERT_TRUE(preview.Open(k == 0 ? inAsShot : inLacking, 1));
        ASSERT_TRUE(preview.Render(preview.Whole()));
        XpSharedPtr<XpPixmapBase> pixmap = preview.source->GetPixmap();
        ASSERT_TRUE(pixmap);
        pictures[k].assign(static_cast<unsigned char*>(pixmap->m_data),
                           static_cast<unsigned char*>(pixmap->m_data) + pixmap->m_length);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// The same file is the same device and inode, whatever the path: another name of it keeps the rendered
// tiles, and a file whose name differs only in case is another file.
TEST(RawRendererPreview, SameFileKeepsTilesAndCaseDoesNotMakeTheSameFile)
{
    xptest::TempFolder folder;
    const std::string upper = WriteZrw(folder.Path("IMG.ZRW"), DevelopableZrw(768, 512));
    ZrwFile other = DevelopableZrw(768, 512);
    std::reverse(other.values.begin(), other.values.end());
    const std::string lower = WriteZrw(folder.Path("img.zrw"), other);
    const std::string linked = folder.Path("linked.ZRW");
    ASSERT_EQ(::link(upper.c_str(), linked.c_str()), 0);
    const long tiles = CeilDiv(768, 256) * CeilDiv(512, 256);

    Preview preview;
    ASSERT_TRUE(preview.Open(upper));
    ASSERT_TRUE(preview.Render(preview.Whole()));
    ASSERT_EQ(preview.source->GetCompletedTileCount(), tiles);
    XpSharedPtr<XpPixmapBase> first = preview.source->GetPixmap();
    ASSERT_TRUE(first);
    const std::vector<unsigned char> upperBytes(static_cast<unsigned char*>(first->m_data),
                                                static_cast<unsigned char*>(first->m_data) + first->m_length);

    for (const std::string& again : {upper, linked})
    {
        ASSERT_TRUE(preview.Open(again)) << again;
        ASSERT_TRUE(preview.Render(preview.Whole()));
        EXPECT_EQ(preview.source->GetCompletedTileCount(), tiles) << again << " rendered again";
    }

    ASSERT_TRUE(preview.Open(lower));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), 0);
    ASSERT_TRUE(preview.Render(preview.Whole()));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), tiles);
    XpSharedPtr<XpPixmapBase> second = preview.source->GetPixmap();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->m_length, first->m_length);
    const std::vector<unsigned char> secondBytes(static_cast<unsigned char*>(second->m_data),
                                                 static_cast<unsigned char*>(second->m_data) + second->m_length);
    EXPECT_FALSE(std::equal(upperBytes.begin(), upperBytes.end(), static_cast<unsigned char*>(second->m_data)))
        << "the other file's preview shows the first file";

    // Closed and opened again, the file is not read again but parsed afresh from the bytes in memory: the
    // same picture comes back.
    preview.source->Finalize();
    ASSERT_TRUE(preview.Open(lower));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), 0);
    ASSERT_TRUE(preview.Render(preview.Whole()));
    XpSharedPtr<XpPixmapBase> reopened = preview.source->GetPixmap();
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->m_length, second->m_length);
    EXPECT_TRUE(std::equal(secondBytes.begin(), secondBytes.end(), static_cast<unsigned char*>(reopened->m_data)));

    // Another version of the same file is opened again.
    preview.source->Initialize(lower.c_str(), 4, false, 1, 256);
    EXPECT_FALSE(preview.source->Open(preview.signal)) << "the file has no picture versions";
}

// Files that must not be opened fail the opening at once: nothing is read that cannot be a raw file.
TEST(RawRendererPreview, UnopenableFilesFailQuickly)
{
    xptest::TempFolder folder;
    const std::string missing = folder.Path("missing.ZRW");
    const std::string empty = folder.Path("empty.ZRW");
    ASSERT_TRUE(xptest::WriteFile(empty, ""));
    const std::string garbage = folder.Path("garbage.ZRW");
    ASSERT_TRUE(xptest::WriteFile(garbage, "II*\0 not a camera file at all, just words"));
    const std::string fifo = folder.Path("fifo.ZRW");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder.Path("huge.ZRW");
    {
        // Sparse: a valid start, then a hole to just above the limit.
        ASSERT_TRUE(xptest::WriteFile(huge, View(MakeZrwFile(DevelopableZrw(512, 384)))));
        const int fd = ::open(huge.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(XpRawRendererSource::kMaxFileBytes) + 1), 0);
        ::close(fd);
    }
    const std::string directory = folder.Path("folder.ZRW");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

    Preview preview;
    for (const std::string& path : {missing, empty, garbage, fifo, huge, directory})
    {
        EXPECT_FALSE(preview.Open(path)) << path;
        EXPECT_FALSE(preview.source->GetPixmap()) << path;
        std::vector<long> tiles;
        preview.source->GetNeedRenderTileArray(XpRectTemplate<long>(0, 0, 100000, 100000), tiles);
        EXPECT_TRUE(tiles.empty()) << path;
        EXPECT_TRUE(preview.Render(XpRectTemplate<long>(0, 0, 100000, 100000))) << "nothing to render: " << path;
    }
}

// A suspension of the load queue during a render: the call returns once the running tiles ended, no tile
// of it runs later, and the next render does exactly the rest.
TEST(RawRendererPreview, SuspensionStopsTheRenderAndLeavesNothingQueued)
{
    xptest::TempFolder folder;
    const std::string path = WriteZrw(folder.Path("suspend.ZRW"), DevelopableZrw(kBigWidth, kBigHeight));
    Preview preview;
    ASSERT_TRUE(preview.Open(path));
    const long total = CeilDiv(kBigWidth, 256) * CeilDiv(kBigHeight, 256);

    std::thread suspender(
        [&]
        {
            while (preview.source->GetCompletedTileCount() < 1)
                std::this_thread::yield();
            preview.signal->Activate();
        });
    EXPECT_FALSE(preview.Render(preview.Whole()));
    suspender.join();
    const long stopped = preview.source->GetCompletedTileCount();
    EXPECT_GE(stopped, 1);
    EXPECT_LT(stopped, total);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), stopped) << "a tile ran after the render returned";

    preview.signal->Passivize();
    ASSERT_TRUE(preview.Render(preview.Whole()));
    EXPECT_EQ(preview.source->GetCompletedTileCount(), total) << "a tile ran twice or not at all";
}

// Interrupting renders at random moments and re-targeting the source at once, many times: no worker may
// still use the engine objects that the next opening replaces.
TEST(RawRendererPreview, InterruptAndReinitialiseCycles)
{
    xptest::TempFolder folder;
    const std::string a = WriteZrw(folder.Path("a.ZRW"), DevelopableZrw(512, 512));
    const std::string b = WriteZrw(folder.Path("b.ZRW"), DevelopableZrw(768, 512));
    // Each cycle opens a file anew (engine tables, four renderers): the long run has its own ctest entry
    // with its own time limit.
    const char* env = std::getenv("XP_RAWRENDER_CYCLES");
    const int cycles = env != nullptr ? std::max(1, std::atoi(env)) : kDefaultCycles;

    Preview preview;
    std::mt19937 random(7);
    int interrupted = 0;
    for (int i = 0; i < cycles; ++i)
    {
        preview.signal->Passivize();
        ASSERT_TRUE(preview.Open(i % 2 == 0 ? a : b)) << i;
        const int delay = int(random() % 4000);
        std::thread suspender(
            [&, delay]
            {
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                preview.signal->Activate();
            });
        if (!preview.Render(preview.Whole()))
            ++interrupted;
        suspender.join();
    }
    EXPECT_GT(interrupted, 0);
}
