/*
 * Drives the loaders of a raw file context with synthetic files and compares the pixmaps, error
 * codes and developed planes with values worked out here. The pixel step tests need no file: they
 * run the static tone and shading function on patterned planes and check it against a second
 * calculation. The fixture tests share one file written once per suite, but each opens it in a
 * context of its own, because a load leaves tile statuses and final planes behind in that
 * context's manager. Later tests inspect that state directly, cancel loads, starve them of memory,
 * and run loaders and a renderer on one context from several threads.
 */
#include "KxfContext.h"

#include "Adjuster.h"
#include "DevRenderer.h"
#include "DevelopableZrw.h"
#include "RenderedPlanes.h"

#include "AddressSpaceLimit.h"
#include "ColorSpace.h"
#include "Manager.h"
#include "Plane.h"
#include "XpShadingCorrection.h"
#include "XpToneCurve.h"
#include "ZrwFixture.h"

#include "XpImageErrors.h"
#include "XpImageIo.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace tavu_morvane;
using tavu_ostrel_utility::KXF;
using namespace rawfixture;

namespace
{

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro, Clang through __has_feature. The feature query
// sits in a nested #if because a compiler without __has_feature could not parse it in the same
// expression as the defined() check.
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// 520 x 300: six tiles at full size, 64 x 36 in the 1/8 set.
constexpr int kWidth = 520;
constexpr int kHeight = 300;
// Left, top, right and bottom of the effective area, with right and bottom exclusive: 512 - 8 =
// 504 columns and 296 - 4 = 292 rows. The main loaders return this size, and pixel (0, 0) of their
// output is sample (8, 4) of the full planes.
constexpr long kArea[4] = {8, 4, 512, 296};

// Returns the description, not the bytes, so a caller can still change fields before MakeZrwFile
// turns it into a file, as the screennail test does with screennailSize.
ZrwFile Model257(int width, int height)
{
    ZrwFile d = Model257Zrw(width, height);
    ZrwMode standard;
    standard.name = "Standard";
    d.modes.push_back(standard);
    return d;
}

// Holds the path of the one file its tests open. They must leave that file as it is; a test that
// needs another layout writes its own into a separate folder.
class LoaderFile : public testing::Test
{
protected:
    // Runs once before the first test of the suite. The path is set before the write, and a failed
    // write is a fatal failure here instead of an obscure open error in each test.
    static void SetUpTestSuite()
    {
        s_folder = new xptest::TempFolder;
        const Bytes bytes = MakeZrwFile(Model257(kWidth, kHeight));
        s_path = s_folder->Path("loaders.ZRW");
        ASSERT_TRUE(xptest::WriteFile(
            s_path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // A pointer, so that the folder is created in the suite's setup and released in its teardown,
    // not during static initialisation and program exit.
    static xptest::TempFolder* s_folder;
    static std::string s_path;
};

xptest::TempFolder* LoaderFile::s_folder = nullptr;
std::string LoaderFile::s_path;

// Records each percentage it is given and can ask for cancellation after a set number of reports.
// Loads may call it from several worker threads, so the list is touched only under the lock.
class Progress : public XpImageIoProgressCallback
{
public:
    // A negative cancelAt never cancels. Otherwise it is a count of reports, not a percentage.
    explicit Progress(long cancelAt = -1) : m_cancelAt(cancelAt) {}

    long ProgressCallback(long percent) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_seen.push_back(percent);
        // The report is stored before the count is tested, so cancelAt 3 returns 0 twice and the
        // cancel code from the third call on. The list never shrinks, so an instance that has
        // reached its limit also cancels the next load at its first report.
        return m_cancelAt >= 0 && long(m_seen.size()) >= m_cancelAt ? long(xperrImageCancelled) : 0;
    }

    // Returns a sorted copy, since workers can report out of order. Its last element is therefore
    // the highest percentage, not necessarily the latest one.
    std::vector<long> Seen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<long> seen = m_seen;
        std::sort(seen.begin(), seen.end());
        return seen;
    }

private:
    long m_cancelAt;
    std::mutex m_lock;
    std::vector<long> m_seen;
};

// Builds a curve record from (input, output) pairs. The value initialisation leaves unused points
// at zero, and numPoints says how many count. The caller must not pass more pairs than the
// record's array holds, as nothing checks it here.
the_curve::ToneCurve Record(std::vector<std::pair<int, int>> const& points)
{
    the_curve::ToneCurve r{};
    r.form = 2;
    r.numPoints = int(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        r.points[i][0] = int16_t(points[i].first), r.points[i][1] = int16_t(points[i].second);
    return r;
}

// Four identity curves in the order the pixel step takes them: the master curve for luminance at
// index 0, then red, green and blue. Tests bend a single curve by overwriting its element.
struct StraightCurves
{
    the_curve::ToneCurve c[4] = {Record({{0, 0}, {511, 511}}), Record({{0, 0}, {511, 511}}),
                                 Record({{0, 0}, {511, 511}}), Record({{0, 0}, {511, 511}})};
};

// The inside fit of w x h into a box, aspect kept, integer division.
void Fit(long w, long h, long boxW, long boxH, long& outW, long& outH)
{
    // Compares the aspect ratios by cross multiplication, so no rounding enters the choice of
    // side. A 64 x 36 source in a 1616 x 1080 box is bound by the width and gives 1616 x 909; that
    // in 640 x 480 gives 640 x 360. Fitting in two steps can round differently from fitting once.
    if (w * boxH < h * boxW)
        outW = w * boxH / h, outH = boxH;
    else
        outW = boxW, outH = h * boxW / w;
}

// Three planes of engine geometry with samples across 0..16383.
struct PlaneTrio
{
    Plane r, g, b;
    // Gives the three planes the same size and margin. The check is an EXPECT because a fatal
    // gtest assertion returns from its function and cannot be used in a constructor.
    PlaneTrio(int width, int height, int margin)
    {
        for (Plane* p : {&r, &g, &b})
            EXPECT_EQ(p->Init(width, height, margin), ErrorNone);
    }
    // Fills the planes with a different repeatable pattern each, so swapped channels or shifted
    // coordinates show up as wrong values.
    void Pattern()
    {
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x)
            {
                // The modulus keeps samples within 14 bits, so the pixel step's multiplication by
                // 4 stays within 16 bits: 16383 * 4 = 65532.
                r.SetPixel(x, y, short((x * 977 + y * 131) % 16384));
                g.SetPixel(x, y, short((x * 311 + y * 1543 + 5000) % 16384));
                b.SetPixel(x, y, short((x * 59 + y * 7 * x + 9000) % 16384));
            }
        // Pins both ends of the range, whatever the formulas gave there: white at (0, 0) and black
        // at (1, 0). The planes must be at least two columns wide.
        r.SetPixel(0, 0, 16383), g.SetPixel(0, 0, 16383), b.SetPixel(0, 0, 16383);
        r.SetPixel(1, 0, 0), g.SetPixel(1, 0, 0), b.SetPixel(1, 0, 0);
    }
};

// One pixel of the tone and shading step, written out from the formulas: 1/1024 fixed point.
void ExpectedPixel(short sr, short sg, short sb, double rate, bool luma, uint16_t const* const t[4],
                   short out[3])
{
    // Samples go from 14 to 16 bits to index the curve tables, and the final shift by 2 brings
    // them back. Without luma the master curve t[0] and the rate are not used at all, and each
    // channel only passes through its own table.
    int32_t r = uint16_t(sr * 4), g = uint16_t(sg * 4), b = uint16_t(sb * 4);
    if (luma)
    {
        // The luminance weights add up to 1024 and each chroma row adds up to 0, so a grey pixel
        // keeps its value as Y and has no chroma.
        int32_t y = (306 * r + 601 * g + 117 * b) >> 10;
        const int32_t cb = (512 * b - 173 * r - 339 * g) >> 10;
        const int32_t cr = (512 * r - 429 * g - 83 * b) >> 10;
        // A rate of 1 changes nothing and 0 cannot be divided by, so both leave Y alone. The
        // limits are applied while the value is still a double, since the result indexes a table
        // of 65536 entries: 36000 / 0.5 = 72000 becomes 65535, and a negative rate gives 0.
        if (rate != 0.0 && rate != 1.0)
        {
            const double v = y / rate;
            y = v <= 0.0 ? 0 : (v >= 65535.0 ? 65535 : int32_t(v));
        }
        // Only the luminance goes through the master curve; the chroma is added back unscaled. Y
        // is brought to the 1/1024 scale first so that the sum is shifted once. The clamps are
        // needed because strong chroma can push a channel below 0 or past the end of its table,
        // for instance when shading has held Y at 0.
        const int32_t y10 = int32_t(t[0][y]) * 1024;
        r = std::clamp((y10 + 1436 * cr) >> 10, 0, 65535);
        g = std::clamp((y10 - 352 * cb - 731 * cr) >> 10, 0, 65535);
        b = std::clamp((y10 + 1815 * cb) >> 10, 0, 65535);
    }
    out[0] = short(t[1][r] >> 2);
    out[1] = short(t[2][g] >> 2);
    out[2] = short(t[3][b] >> 2);
}

} // namespace

TEST(KxfLoadersPixelStep, StraightCurvesWithoutShadingCopySamples)
{
    PlaneTrio src(40, 300, 8), dst(40, 300, 8); // two bands of rows
    src.Pattern();
    // The patterns hold no negative sample, so -7 cannot be mistaken for a copied one.
    for (Plane* p : {&dst.r, &dst.g, &dst.b})
        p->Fill(short(-7));
    StraightCurves straight;
    XpShadingCorrection none;
    // A null curve pointer has to act like four straight curves. The casts give both list elements
    // one type, which the deduced initializer list requires.
    for (the_curve::ToneCurve const* curves : {static_cast<the_curve::ToneCurve const*>(straight.c),
                                               static_cast<the_curve::ToneCurve const*>(nullptr)})
    {
        KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&dst.r, &dst.g, &dst.b, 0, 0, 39, 299, &src.r, &src.g,
                                                        &src.b, curves, none);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 40; ++x)
            {
                ASSERT_EQ(dst.r.GetPixel(x, y), src.r.GetPixel(x, y)) << x << "," << y;
                ASSERT_EQ(dst.g.GetPixel(x, y), src.g.GetPixel(x, y));
                ASSERT_EQ(dst.b.GetPixel(x, y), src.b.GetPixel(x, y));
            }
    }
}

// Shading divides the luminance by the rate at (x - left, y): 0.5 at a corner doubles it; a rate below 0
// (peripheral strength above 100) holds the table index at 0.
TEST(KxfLoadersPixelStep, ShadingAndCurvesFollowTheLuminancePath)
{
    struct Case
    {
        char const* name;
        long radius, strength, peripheral;
        std::vector<std::pair<int, int>> master, red;
        // Inclusive bounds, as the pixel step takes them. The last case covers columns 5 to 30 and
        // rows 3 to 500, so 26 x 498 pixels are written and a frame around them is not.
        long left, top, right, bottom;
    };
    // Tall enough for the step to split its rows into bands.
    constexpr int W = 40, H = 520;
    const Case cases[] = {
        {"corner rate 0.5", 0, 0, 50, {{0, 0}, {511, 511}}, {{0, 0}, {511, 511}}, 0, 0, W - 1, H - 1},
        {"central strength", 60, 100, 20, {{0, 0}, {511, 511}}, {{0, 0}, {511, 511}}, 0, 0, W - 1, H - 1},
        {"negative corner rate", 0, 0, 150, {{0, 0}, {511, 511}}, {{0, 0}, {511, 511}}, 0, 0, W - 1, H - 1},
        {"master curve alone",
         80,
         0,
         0,
         {{0, 0}, {255, 400}, {511, 511}},
         {{0, 0}, {511, 511}},
         0,
         0,
         W - 1,
         H - 1},
        {"channel curve, region",
         0,
         0,
         40,
         {{0, 0}, {511, 511}},
         {{0, 60}, {300, 200}, {511, 480}},
         5,
         3,
         30,
         H - 20},
    };
    PlaneTrio src(W, H, 8);
    src.Pattern();
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new destination for each case, so a pixel one case fails to write cannot pass with the
        // result of the case before.
        PlaneTrio dst(W, H, 8);
        for (Plane* p : {&dst.r, &dst.g, &dst.b})
            p->Fill(short(-7));
        StraightCurves curves;
        curves.c[0] = Record(c.master);
        curves.c[1] = Record(c.red);
        XpShadingCorrection shading;
        shading.SetParam(c.radius, c.strength, c.peripheral);
        KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&dst.r, &dst.g, &dst.b, c.left, c.top, c.right,
                                                        c.bottom, &src.r, &src.g, &src.b, curves.c, shading);

        XpToneCurve toneCurves[4];
        uint16_t const* t[4];
        for (int i = 0; i < 4; ++i)
        {
            toneCurves[i].AssignFromKxfToneCurve(&curves.c[i]);
            // One entry for each 16-bit value, so no index that ExpectedPixel forms can fall
            // outside the table.
            t[i] = toneCurves[i].CreateToneCurveTable16bit(65536);
            ASSERT_NE(t[i], nullptr);
        }
        // Decides whether the luminance path applies: with shading, or with a master curve that is
        // not straight. Counting points is enough here because the two-point master curves in the
        // list all run from (0, 0) to (511, 511). A bent channel curve alone would not need the
        // path.
        const bool luma = c.strength != 0 || c.peripheral != 0 || c.master.size() != 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                short want[3] = {-7, -7, -7};
                if (inside)
                {
                    // The plane's full size sets the shading geometry even when a smaller region
                    // is processed. In the region case, column 5 takes the rate of column 0, while
                    // row 3 keeps the rate of row 3.
                    const double rate = shading.GetShadingRate(W, H, int(x - c.left), y);
                    ExpectedPixel(src.r.GetPixel(x, y), src.g.GetPixel(x, y), src.b.GetPixel(x, y), rate,
                                  luma, t, want);
                }
                ASSERT_EQ(dst.r.GetPixel(x, y), want[0]) << x << "," << y;
                ASSERT_EQ(dst.g.GetPixel(x, y), want[1]) << x << "," << y;
                ASSERT_EQ(dst.b.GetPixel(x, y), want[2]) << x << "," << y;
            }
    }
}

TEST(KxfLoadersPixelStep, HalfRateDoublesLuminanceAndSaturates)
{
    // One grey pixel at the corner (rate exactly 0.5) of a 2 x 2 plane: Y = 4 v, chroma 0.
    struct Case
    {
        short in, out;
    };
    // 4000 -> Y 16000 -> 32000 -> 8000; 9000 -> 36000 -> 72000 held at 65535 -> 16383.
    for (Case c : {Case{4000, 8000}, Case{9000, 16383}, Case{0, 0}})
    {
        PlaneTrio src(2, 2, 0), dst(2, 2, 0);
        for (Plane* p : {&src.r, &src.g, &src.b})
            p->Fill(c.in);
        XpShadingCorrection shading;
        shading.SetParam(0, 0, 50);
        // An exact comparison is right here, because 0.5 has an exact binary form and the expected
        // outputs depend on a true doubling.
        ASSERT_EQ(shading.GetShadingRate(2, 2, 0, 0), 0.5);
        // The region is the single corner pixel. With null curves the tables change nothing, so
        // the rate alone accounts for the difference between input and output.
        KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&dst.r, &dst.g, &dst.b, 0, 0, 0, 0, &src.r, &src.g,
                                                        &src.b, nullptr, shading);
        // (306 + 601 + 117) / 1024 = 1: Y = 4 v exactly; Cb = Cr = 0.
        EXPECT_EQ(dst.r.GetPixel(0, 0), c.out) << c.in;
        EXPECT_EQ(dst.g.GetPixel(0, 0), c.out) << c.in;
        EXPECT_EQ(dst.b.GetPixel(0, 0), c.out) << c.in;
    }
}

// Checks pixmap sizes for the two thumbnail routes and for the three main formats in three colour
// spaces. The returned pixmaps belong to the caller, hence the unique_ptr around each call.
TEST_F(LoaderFile, PixmapsHaveTheSizesOfTheirRoute)
{
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
    ASSERT_EQ(kxf.ScreenNailWidth(), 1616);
    ASSERT_EQ(kxf.ScreenNailHeight(), 1080);
    StraightCurves curves;
    XpShadingCorrection shading;
    long error = -1;

    // Fast: the 1/8 set, fitted into the screennail size and then into 640 x 480.
    long fitW = 0, fitH = 0, wantW = 0, wantH = 0;
    // The size is expected to be rounded twice, once for each fit, so the two steps are repeated
    // here and not merged into one.
    Fit(kxf.ThumbnailWidth(), kxf.ThumbnailHeight(), 1616, 1080, fitW, fitH);
    Fit(fitW, fitH, 640, 480, wantW, wantH);
    std::unique_ptr<XpPixmapCache> fast(
        kxf.LoadThumbnail_ForAdjuster(nullptr, curves.c, shading, error, true));
    ASSERT_TRUE(fast);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fast->Width(), wantW);
    EXPECT_EQ(fast->Height(), wantH);

    // Not fast: ratio 1616 / 1080 is below 1.7, so a straight resize.
    std::unique_ptr<XpPixmapCache> nail(
        kxf.LoadThumbnail_ForAdjuster(nullptr, curves.c, shading, error, false));
    ASSERT_TRUE(nail);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nail->Width(), 1616);
    EXPECT_EQ(nail->Height(), 1080);

    const long areaW = kArea[2] - kArea[0], areaH = kArea[3] - kArea[1];
    // One recorder serves all the main loads below: three spaces times three formats makes nine
    // loads, and so nine reports of 100 at the end.
    Progress progress;
    for (int space : {0, 1, 2})
    {
        SCOPED_TRACE(space);
        std::unique_ptr<XpPixmapRGB16> rgb16(
            kxf.LoadMainRGB16_ForAdjuster(space, nullptr, curves.c, shading, error, progress, false));
        ASSERT_TRUE(rgb16);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(rgb16->Width(), areaW);
        EXPECT_EQ(rgb16->Height(), areaH);
        std::unique_ptr<XpPixmapRGB8> rgb8(
            kxf.LoadMainRGB8_ForAdjuster(space, nullptr, curves.c, shading, error, progress, true));
        ASSERT_TRUE(rgb8);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(rgb8->Width(), areaW);
        EXPECT_EQ(rgb8->Height(), areaH);
        std::unique_ptr<XpPixmapYCbCr444> ycc(
            kxf.LoadMainYCbCr444_8_ForAdjuster(space, nullptr, curves.c, shading, error, progress, false));
        ASSERT_TRUE(ycc);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ycc->Width(), areaW);
        EXPECT_EQ(ycc->Height(), areaH);
    }
    // Every main load reports its tiles, ending at 100.
    const std::vector<long> seen = progress.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 9);
}

// The loaders develop a copy of the settings; a colour mode the file lacks becomes the one as shot.
TEST_F(LoaderFile, SettingsAreCopiedAndTheirColourModeChecked)
{
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
    ASSERT_FALSE(kxf.IsValidColorMode(ColorModeSepia));
    Adjuster asked(*kxf.GetAdjuster());
    asked.userSelectColorMode = ColorModeSepia;
    const Adjuster before(asked);
    XpShadingCorrection shading;
    long error = -1;
    std::unique_ptr<XpPixmapCache> fast(kxf.LoadThumbnail_ForAdjuster(&asked, nullptr, shading, error, true));
    ASSERT_TRUE(fast);
    EXPECT_TRUE(asked == before);
    Adjuster developed(asked);
    // Rebuilds the settings the loader should have used. The manager must see no change against
    // these but must see one against the request, which shows that the mode was replaced before
    // development and not merely ignored in the output.
    developed.userSelectColorMode = kxf.GetColorModeAsShot();
    Manager* manager = kxf.GetOstrelManager().get();
    EXPECT_FALSE(manager->Changed(developed));
    EXPECT_TRUE(manager->Changed(asked));
}

// Loads asking again for the settings the tiles were last developed with keep those tiles: the engine's
// required level stays where the last change of settings put it (100 or 200), which alone would develop
// every tile again. The raw and cache planes are spoilt after the first load, so a tile developed again
// would show it; once the statuses are reset the spoilt planes do show.
TEST_F(LoaderFile, SameSettingsKeepTheTilesAlreadyDeveloped)
{
    struct Case
    {
        char const* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(Adjuster&);
    };
    const Case cases[] = {
        {"noise reduction switched (level 100)", [](Adjuster& a) { a.userEnableNR = a.userEnableNR ? 0 : 1; }},
        {"saturation changed (level 200)", [](Adjuster& a) { a.userSaturation += 2; }},
        {"as shot", [](Adjuster&) {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
        Adjuster asked(*kxf.GetAdjuster());
        c.change(asked);
        XpShadingCorrection shading;
        Progress progress;
        // Loads with the same settings each time and returns the pixels alone, row by row and
        // three bytes per pixel, so padding at the end of a row cannot affect the comparison.
        auto load = [&]
        {
            long error = -1;
            std::unique_ptr<XpPixmapRGB8> pixmap(
                kxf.LoadMainRGB8_ForAdjuster(0, &asked, nullptr, shading, error, progress, false));
            EXPECT_EQ(error, 0);
            std::vector<unsigned char> bytes;
            if (pixmap)
                for (long y = 0; y < pixmap->Height(); ++y)
                {
                    auto const* row = reinterpret_cast<unsigned char const*>(pixmap->GetPlane0()->GetLine(y));
                    bytes.insert(bytes.end(), row, row + pixmap->Width() * 3);
                }
            return bytes;
        };
        // The manager holds the file's settings after the open: the first load is a change from them.
        const std::vector<unsigned char> first = load();
        ASSERT_FALSE(first.empty());
        Manager* manager = kxf.GetOstrelManager().get();
        // Each plane gets a flat value of its own in place of the data a development would start
        // from. The final planes are left alone, so a load that reuses finished tiles still gives
        // the first picture.
        for (plane_tag tag : {PlaneRaw, PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA})
            manager->GetPlane(tag, 0)->Fill(short(3000 + 100 * int(tag)));

        EXPECT_TRUE(load() == first) << "tiles developed again";
        for (int tile = 0; tile < manager->NumTiles(0); ++tile)
            EXPECT_EQ(manager->TileStatus(tile, 0), 10000);
        // The counter-check. With the statuses cleared, the load must develop from the spoilt
        // planes and give another picture; without this, the equality above could also hold
        // because those planes are never read.
        kxf.ResetManager();
        EXPECT_FALSE(load() == first) << "the spoilt planes were never read";
    }
}

// The screennail route after the clip to the effective area (504 x 292): above a ratio of 1.7 it fills the
// width and crops the height around the centre, which fails (null, error 0) when the height falls short.
TEST_F(LoaderFile, ScreennailFitsByRatio)
{
    struct Case
    {
        uint32_t width, height;
        bool made;
    };
    const Case cases[] = {
        {1920, 1080, true},  // 1920 x 1112, rows 16 to 1095 kept
        {1800, 1050, false}, // ratio 1.714: 1800 x 1042 cannot give 1050 rows
        {1700, 1000, true},  // exactly 1.7: straight resize (a crop would lack rows)
        {504, 292, true},    // already the size
    };
    xptest::TempFolder folder;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ZrwFile d = Model257(kWidth, kHeight);
        // Height comes first in this field, the reverse of the case table.
        d.screennailSize = {c.height, c.width};
        const Bytes bytes = MakeZrwFile(d);
        // Each round overwrites the same file. That works because the context that opened it is
        // local to the loop body and gone before the next write.
        const std::string path = folder.Path("nail.ZRW");
        ASSERT_TRUE(xptest::WriteFile(
            path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
        ASSERT_EQ(kxf.ScreenNailWidth(), long(c.width));
        XpShadingCorrection shading;
        long error = -1;
        std::unique_ptr<XpPixmapCache> nail(
            kxf.LoadThumbnail_ForAdjuster(nullptr, nullptr, shading, error, false));
        EXPECT_EQ(error, 0);
        ASSERT_EQ(nail != nullptr, c.made);
        if (nail)
        {
            EXPECT_EQ(nail->Width(), long(c.width));
            EXPECT_EQ(nail->Height(), long(c.height));
        }
    }
}

// The output is the engine's final samples through the pixel step and the conversion, as the step's own
// function gives it over whole planes; with straight curves and no shading, the final samples unchanged.
TEST_F(LoaderFile, OutputIsThePixelStepOfTheEngineSamples)
{
    struct Case
    {
        char const* name;
        std::vector<std::pair<int, int>> master;
        long peripheral;
    };
    const Case cases[] = {
        {"straight, no shading", {{0, 0}, {511, 511}}, 0},
        {"master curve and shading", {{0, 0}, {200, 300}, {511, 511}}, 40},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
        StraightCurves curves;
        curves.c[0] = Record(c.master);
        XpShadingCorrection shading;
        shading.SetParam(0, 0, c.peripheral);
        Progress progress;
        long error = -1;
        std::unique_ptr<XpPixmapRGB16> rgb16(
            kxf.LoadMainRGB16_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false));
        ASSERT_TRUE(rgb16);

        Manager* manager = kxf.GetOstrelManager().get();
        Plane* r = manager->GetPlane(PlaneFinalR, 0);
        Plane* g = manager->GetPlane(PlaneFinalG, 0);
        Plane* b = manager->GetPlane(PlaneFinalB, 0);
        ASSERT_TRUE(r && g && b);
        // Takes the margin of the engine's planes so that both sets have the same geometry. The
        // step then runs over the whole plane, not just the effective area, so the shading stays
        // centred on the full 520 x 300 image.
        PlaneTrio toned(kWidth, kHeight, r->Margin());
        KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&toned.r, &toned.g, &toned.b, 0, 0, kWidth - 1,
                                                        kHeight - 1, r, g, b, curves.c, shading);
        // Three values per pixel for the whole plane, without row padding. In the straight case it
        // is filled from the engine's planes, which keeps the expected values independent of the
        // pixel step.
        std::vector<unsigned short> direct(size_t(kWidth) * kHeight * 3);
        // Straight curves without shading: the engine samples themselves.
        if (c.peripheral == 0 && c.master.size() == 2)
            ColorSpace::Wide65RGBTosRGB16(r, g, b, 0, 0, kWidth - 1, kHeight - 1, direct.data());
        else
            ColorSpace::Wide65RGBTosRGB16(&toned.r, &toned.g, &toned.b, 0, 0, kWidth - 1, kHeight - 1,
                                          direct.data());
        long differ = 0, lit = 0;
        for (long y = 0; y < rgb16->Height(); ++y)
        {
            auto const* row = rgb16->GetPlane0()->GetLine(y);
            for (long x = 0; x < rgb16->Width(); ++x)
            {
                // Moves from the cropped output to the full plane: output pixel (0, 0) is read at
                // (4 * 520 + 8) * 3 = 6264.
                unsigned short const* want = &direct[size_t((y + kArea[1]) * kWidth + x + kArea[0]) * 3];
                // Mismatches are counted over the whole image and checked once, so a failure tells
                // how far the difference spreads instead of stopping at the first pixel.
                differ += row[x].r != want[0] || row[x].g != want[1] || row[x].b != want[2];
                lit += row[x].g != 0;
            }
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(lit, rgb16->Width() * rgb16->Height() / 2); // a developed scene, not an empty plane
    }
}

// Covers the two states in which the main loaders must refuse: a half-size context and one that
// was never opened. The empty progress list shows that the refusal comes before any tile is
// reported.
TEST_F(LoaderFile, HalfSizeContextRefusesTheMainLoaders)
{
    KXF kxf(true);
    ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
    StraightCurves curves;
    XpShadingCorrection shading;
    Progress progress;
    long error = 0;
    EXPECT_EQ(kxf.LoadMainRGB16_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false), nullptr);
    EXPECT_EQ(error, ErrorInit);
    // Cleared before the next call, so that each loader has to set the code itself.
    error = 0;
    EXPECT_EQ(kxf.LoadMainRGB8_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false), nullptr);
    EXPECT_EQ(error, ErrorInit);
    error = 0;
    EXPECT_EQ(kxf.LoadMainYCbCr444_8_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false),
              nullptr);
    EXPECT_EQ(error, ErrorInit);
    EXPECT_TRUE(progress.Seen().empty());

    // The screennail route works on the half-size set: clip to the halved area, then resize.
    std::unique_ptr<XpPixmapCache> nail(
        kxf.LoadThumbnail_ForAdjuster(nullptr, curves.c, shading, error, false));
    ASSERT_TRUE(nail);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nail->Width(), 1616);

    KXF closed(false);
    error = 0;
    EXPECT_EQ(closed.LoadMainRGB8_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false),
              nullptr);
    EXPECT_EQ(error, ErrorInit);
    EXPECT_EQ(closed.LoadThumbnail_ForAdjuster(nullptr, curves.c, shading, error, true), nullptr);
    EXPECT_EQ(error, ErrorInit);
}

// Cancels at the first report and in the middle of a load, then checks that the context can still
// finish one.
TEST_F(LoaderFile, CancelGivesTheCodeAndNoPixmap)
{
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
    StraightCurves curves;
    XpShadingCorrection shading;
    for (long cancelAt : {1L, 3L})
    {
        Progress progress(cancelAt);
        long error = 0;
        EXPECT_EQ(kxf.LoadMainRGB8_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false),
                  nullptr);
        EXPECT_EQ(error, 0x8607);
        // There are six tiles, and some workers may already be past the cancel point when it is
        // reached, hence the allowance of four more reports.
        EXPECT_LT(progress.Seen().size(), 6u + 4u); // each worker stops at its next tile
        error = 0;
        // Uses the same recorder, whose count has already reached its limit, so this load is
        // cancelled at its first report for both values of cancelAt.
        EXPECT_EQ(kxf.LoadMainRGB16_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false),
                  nullptr);
        EXPECT_EQ(error, 0x8607);
    }
    // A later load of the same context runs to the end.
    Progress progress;
    long error = -1;
    std::unique_ptr<XpPixmapYCbCr444> ycc(
        kxf.LoadMainYCbCr444_8_ForAdjuster(0, nullptr, curves.c, shading, error, progress, false));
    EXPECT_TRUE(ycc);
    EXPECT_EQ(error, 0);
}

// An engine that cannot make its renderers or tables (memory exhausted) gives its code and no pixmap.
TEST_F(LoaderFile, EngineFailureGivesTheCodeAndNoPixmap)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE || kThreadSanitizer)
        GTEST_SKIP() << "address-space limits cannot be used with the sanitizers' allocators";
    // In a fresh process: blocks that earlier tests freed could otherwise serve the load under the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(s_path.c_str(), false), ErrorNone);
    auto limited = [&]
    {
        // The returned number becomes the child's exit status and tells the outcomes apart: 0 for
        // the expected memory error, 10 if a pixmap was made after all, and 20 plus the code for
        // another error. A null pixmap with error 0 therefore exits with 20.
        return RunWithAddressSpaceLimit(1u << 20,
                                        [&]
                                        {
                                            StraightCurves curves;
                                            XpShadingCorrection shading;
                                            Progress progress;
                                            long error = 0;
                                            XpPixmapRGB8* pixmap = kxf.LoadMainRGB8_ForAdjuster(
                                                0, nullptr, curves.c, shading, error, progress, false);
                                            if (pixmap != nullptr)
                                                return 10;
                                            return error == ErrorMemory ? 0 : 20 + int(error);
                                        });
    };
    // _Exit ends the child without running static destructors or exit handlers, so cleanup cannot
    // change the status being tested.
    EXPECT_EXIT(std::_Exit(limited()), testing::ExitedWithCode(0), "");
}

namespace
{

// Copies the whole buffer, so the bytes can still be compared after the pixmap is gone.
std::vector<unsigned char> PixmapBytes(XpPixmapBase const& pixmap)
{
    auto const* data = static_cast<unsigned char const*>(pixmap.m_data);
    return std::vector<unsigned char>(data, data + pixmap.m_length);
}

// What one development of each kind gives: an 8-bit and a 16-bit main load, and the renderer's planes
// of the whole full-size set.
struct Results
{
    std::vector<unsigned char> rgb8, rgb16;
    std::vector<short> planes;
    // The error fields start at -1, so a load that never ran cannot pass for a successful one.
    long rgb8Error = -1, rgb16Error = -1;
    int32_t rendererError = -1;
};

// Keeps its progress recorder and shading object local, so threads calling this at the same time
// share the context and nothing else. If the load fails, out.rgb8 stays empty and the code is in
// out.rgb8Error.
void LoadRGB8(KXF& kxf, Adjuster* settings, Results& out)
{
    XpShadingCorrection shading;
    Progress progress;
    std::unique_ptr<XpPixmapRGB8> pixmap(
        kxf.LoadMainRGB8_ForAdjuster(0, settings, nullptr, shading, out.rgb8Error, progress, false));
    if (pixmap)
        out.rgb8 = PixmapBytes(*pixmap);
}

// Loads with colour space 1 where the 8-bit helper uses 0, so the two loads running side by side
// differ in their output space as well as in their settings.
void LoadRGB16(KXF& kxf, Adjuster* settings, Results& out)
{
    XpShadingCorrection shading;
    Progress progress;
    std::unique_ptr<XpPixmapRGB16> pixmap(
        kxf.LoadMainRGB16_ForAdjuster(1, settings, nullptr, shading, out.rgb16Error, progress, false));
    if (pixmap)
        out.rgb16 = PixmapBytes(*pixmap);
}

// Renders the full image and copies the final samples inside the delivery callback. The callback
// writes to out by reference, and callers read the planes as soon as this function returns, so
// delivery must be over by then.
void Render(KXF& kxf, Adjuster* settings, Results& out)
{
    tavu_ostrel_utility::Renderer renderer;
    tavu_ostrel_utility::Parameter p;
    p.adjuster = settings;
    p.context = &kxf;
    // The last column and row, since the bounds are inclusive.
    p.right = kxf.Width() - 1;
    p.bottom = kxf.Height() - 1;
    p.deliver = [&](tavu_ostrel_utility::Parameter const& done) { out.planes = FinalSamples(done); };
    renderer.Start(&p);
    out.rendererError = renderer.StopError();
}

} // namespace

// A batch export, a second export and a preview of one open file, each with its own settings, at once:
// every result is the one its development gives alone.
TEST(KxfLoadersConcurrency, LoadersAndRendererWithOtherSettingsNeverMix)
{
    xptest::TempFolder folder;
    const std::string path = folder.Path("mixed.ZRW");
    const Bytes bytes = MakeZrwFile(DevelopableZrw(512, 384));
    ASSERT_TRUE(
        xptest::WriteFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));

    Adjuster settings[3];
    // Reference results, made one after another in a context that is closed before the shared one
    // is opened, so no developed tiles carry over.
    Results alone;
    {
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
        settings[0] = *kxf.GetAdjuster();
        settings[1] = settings[0];
        settings[1].userExposure += 20;
        settings[1].userTREMode = 2;
        settings[1].userTREShadow = 60;
        settings[2] = settings[0];
        settings[2].userSelectColorMode = ColorModeVivid;
        settings[2].userSaturation += 15;
        ASSERT_TRUE(kxf.IsValidColorMode(ColorModeVivid));
        LoadRGB8(kxf, &settings[0], alone);
        LoadRGB16(kxf, &settings[1], alone);
        Render(kxf, &settings[2], alone);
        ASSERT_EQ(alone.rgb8Error, 0);
        ASSERT_EQ(alone.rgb16Error, 0);
        ASSERT_EQ(alone.rendererError, 0);
        ASSERT_FALSE(alone.rgb8.empty());
        ASSERT_FALSE(alone.rgb16.empty());
        ASSERT_FALSE(alone.planes.empty());
    }
    // The settings really differ: a loader with the renderer's settings gives other pixels.
    {
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
        Results other;
        // The test can notice a mix-up only if the settings give different pixels. Each load is
        // therefore repeated with settings belonging to another job and must not match its
        // reference.
        LoadRGB8(kxf, &settings[2], other);
        ASSERT_NE(other.rgb8, alone.rgb8);
        LoadRGB16(kxf, &settings[0], other);
        ASSERT_NE(other.rgb16, alone.rgb16);
    }

    KXF shared(false);
    ASSERT_EQ(shared.Open(path.c_str(), false), ErrorNone);
    constexpr int kRuns = 3;
    // One row per thread and one element per run. No two threads write to the same element, so the
    // results need no lock.
    Results got[3][kRuns];
    std::vector<std::thread> threads;
    threads.emplace_back(
        [&]
        {
            for (Results& r : got[0])
                LoadRGB8(shared, &settings[0], r);
        });
    threads.emplace_back(
        [&]
        {
            for (Results& r : got[1])
                LoadRGB16(shared, &settings[1], r);
        });
    threads.emplace_back(
        [&]
        {
            for (Results& r : got[2])
                Render(shared, &settings[2], r);
        });
    // Every thread is joined before the first result is read. The comparisons are made here, not
    // in the threads, so the run number in the trace applies to each failure.
    for (std::thread& t : threads)
        t.join();
    for (int run = 0; run < kRuns; ++run)
    {
        SCOPED_TRACE(run);
        EXPECT_EQ(got[0][run].rgb8Error, 0);
        EXPECT_TRUE(got[0][run].rgb8 == alone.rgb8) << "8-bit load";
        EXPECT_EQ(got[1][run].rgb16Error, 0);
        EXPECT_TRUE(got[1][run].rgb16 == alone.rgb16) << "16-bit load";
        EXPECT_EQ(got[2][run].rendererError, 0);
        EXPECT_TRUE(got[2][run].planes == alone.planes) << "renderer";
    }
}
