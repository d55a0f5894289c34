#include "Adjuster.h"
#include "BossAdj.h"
#include "DemoAdj.h"
#include "DemoRdr.h"
#include "EngineSetup.h"
#include "KernelTestPlanes.h"
#include "Manager.h"
#include "Parameter.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tavu_morvane
{
namespace
{

using synthetic::CameraSpec;
using synthetic::EngineSetup;
using Mosaic = std::function<int(int x, int y)>;

constexpr short kPoison = -12345;

int Site(int x, int y)
{
    return (x & 1) | ((y & 1) << 1);
}

int Trunc256(int v)
{
    return v / 256; // C++ division truncates toward zero, as the procedures do
}

RendererConf Conf(int aggressive)
{
    RendererConf c;
    c._aggressive = aggressive;
    return c;
}

// A manager over a synthetic camera, a demosaic stage bound to it, the stage's input tile and four output
// planes of the image's size. The camera record is changed in place and the demosaic adjuster re-applied.
class DemosaicTest : public testing::Test
{
public:
    static constexpr int W = 301; // edge tiles of 45 x 15 samples: odd sizes
    static constexpr int H = 271;

    void SetUp() override
    {
        synthetic::MosaicSpec spec;
        spec.width = W;
        spec.height = H;
        ASSERT_EQ(e.Init(CameraSpec{}, spec, {{W, H, true}}), ErrorNone);
        ASSERT_EQ(demo.Init(nullptr, 256), ErrorNone);
        demo.SetManager(&e.manager);
        ASSERT_EQ(inRaw.Init(256, 256, 8), ErrorNone);
        for (Plane& p : out)
            ASSERT_EQ(p.Init(W, H, 8), ErrorNone);
        Poison();
    }

    Parameter& Cam() { return *e.manager._bossAdj->sourceAdj; }
    DemoAdj& Adj() { return *e.manager._bossAdj->demoAdj; }

    // Balance and gain leave raw - black unchanged: level 1.0 everywhere, gain 512/512.
    void NeutralLevels(std::array<int32_t, 4> format)
    {
        Parameter& p = Cam();
        for (int i = 0; i < 4; ++i)
        {
            p.demoSensorFormat[i] = format[i];
            p.LevelBalance[i] = 1024;
            p.DigitalClamp[i] = kBlack;
        }
        p.DigitalAEGain = 512;
        Adj().Apply();
    }

    void Poison()
    {
        for (Plane& p : out)
            p.Fill(kPoison);
    }

    // The renderer's copy: the mosaic from 8 before to 8 after the tile, in tile coordinates.
    void Load(int bx, int by, int ex, int ey, Mosaic const& mosaic)
    {
        for (int y = -8; y <= ey - by + 8; ++y)
            for (int x = -8; x <= ex - bx + 8; ++x)
                inRaw.GetPixel(x, y) = short(mosaic(bx + x, by + y));
    }

    void Develop(int bx, int by, int ex, int ey, Mosaic const& mosaic, RendererConf conf, bool cancel = false)
    {
        Load(bx, by, ex, ey, mosaic);
        demo.Demosaic(conf, cancel, bx, by, ex, ey, &inRaw, &out[0], &out[1], &out[2], &out[3]);
    }

    int R(int x, int y) const { return out[0].GetPixel(x, y); }
    int G(int x, int y) const { return out[1].GetPixel(x, y); }
    int B(int x, int y) const { return out[2].GetPixel(x, y); }
    int A(int x, int y) const { return out[3].GetPixel(x, y); }

    // Number of samples of output plane i, margins included, that differ from expect(x, y) inside the
    // rectangle or from the poison outside it.
    int Mismatches(int i, int bx, int by, int ex, int ey, std::function<int(int, int)> const& expect) const
    {
        int bad = 0;
        Plane const& p = out[i];
        for (int y = -8; y < H + 8; ++y)
            for (int x = -8; x < W + 8; ++x)
            {
                const bool in = x >= bx && x <= ex && y >= by && y <= ey;
                bad += p.GetPixel(x, y) != (in ? expect(x, y) : kPoison);
            }
        return bad;
    }

    static constexpr int kBlack = 128;
    EngineSetup e;
    DemoRdr demo;
    Plane inRaw;
    Plane out[4];
};

struct TileRect
{
    int bx, by, ex, ey;
};

// A full tile, the right and bottom edge tiles and the corner tile of the 301 x 271 image.
const TileRect kTiles[] = {{0, 0, 255, 255}, {256, 0, 300, 255}, {0, 256, 255, 270}, {256, 256, 300, 270}};

// ---- demosaic adjuster ----

TEST_F(DemosaicTest, AdjusterDerivesLayoutGainsAndGuards)
{
    struct Case
    {
        std::string name;
        model_id model;
        std::array<int32_t, 4> format;
        std::array<int16_t, 4> levelBalance, autoLevelBalance;
        std::array<int16_t, 3> whiteBalance, autoWhiteBalance;
        uint16_t aeGain;
        int isC1, isCedar;
        float wbR, wbB, autoR, autoB, daegain;
        std::array<float, 3> white;
    };
    const Case cases[] = {
        {"four colours",
         ModelFir,
         {11, 0, 2, 1},
         {1024, 1300, 1700, 1024},
         {1024, 1200, 1800, 1024},
         {1946, 1024, 1536},
         {1843, 1024, 1638},
         256,
         1,
         0,
         1300 / 1024.0f,
         1700 / 1024.0f,
         1200 / 1024.0f,
         1800 / 1024.0f,
         1.0f,
         {1946 / 1024.0f, 1.0f, 1.5f}},
        {"green-red / blue-green",
         ModelFir,
         {1, 0, 2, 1},
         {1024, 1536, 2048, 1024},
         {1024, 1024, 1024, 1024},
         {1024, 1024, 1024},
         {1024, 1024, 1024},
         384,
         0,
         1,
         1.5f,
         2.0f,
         1.0f,
         1.0f,
         1.5f,
         {1.0f, 1.0f, 1.0f}},
        {"red-green / green-blue",
         ModelHazel,
         {0, 1, 1, 2},
         {1280, 1024, 1024, 1792},
         {1100, 1024, 1024, 1900},
         {1024, 1024, 1024},
         {1024, 1024, 1024},
         0,
         0,
         0,
         1.25f,
         1.75f,
         1100 / 1024.0f,
         1900 / 1024.0f,
         1.0f,
         {1.0f, 1.0f, 1.0f}},
        // Alder reads the white-balance arrays; 0 and negative factors are guarded to 1.0
        {"Alder",
         ModelAlder,
         {1, 0, 2, 1},
         {1024, 1536, 2048, 1024},
         {1024, 1024, 1024, 1024},
         {0, 1024, -5},
         {2048, 1024, 512},
         256,
         0,
         1,
         1.0f,
         1.0f,
         2.0f,
         0.5f,
         1.0f,
         {1.0f, 1.0f, 1.0f}},
        // a later site of a colour wins; a negative level is guarded
        {"two red sites",
         ModelFir,
         {0, 0, 2, 1},
         {1100, 1200, -300, 1024},
         {900, 0, 1500, 1024},
         {1024, 1024, 1024},
         {1024, 1024, 1024},
         256,
         0,
         0,
         1200 / 1024.0f,
         1.0f,
         1.0f,
         1500 / 1024.0f,
         1.0f,
         {1.0f, 1.0f, 1.0f}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Parameter& p = Cam();
        p.modelID = c.model;
        for (int i = 0; i < 4; ++i)
        {
            p.demoSensorFormat[i] = c.format[i];
            p.LevelBalance[i] = c.levelBalance[i];
            p.AutoLevelBalance[i] = c.autoLevelBalance[i];
            p.DigitalClamp[i] = uint16_t(100 + 8 * i);
        }
        for (int i = 0; i < 3; ++i)
        {
            p.WhiteBalance[i] = c.whiteBalance[i];
            p.AutoWhiteBalance[i] = c.autoWhiteBalance[i];
        }
        p.DigitalAEGain = c.aeGain;
        DemoAdj& a = Adj();
        a.Apply();
        EXPECT_EQ(a.isC1, c.isC1);
        EXPECT_EQ(a.isCedar, c.isCedar);
        EXPECT_EQ(a.whiteBalanceR, c.wbR);
        EXPECT_EQ(a.whiteBalanceB, c.wbB);
        EXPECT_EQ(a.autoWhiteBalanceR, c.autoR);
        EXPECT_EQ(a.autoWhiteBalanceB, c.autoB);
        EXPECT_EQ(a.daegain, c.daegain);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.white[i], c.white[i]) << i;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(a.clamp[i], (100 + 8 * i) / 16.0f) << i;
            EXPECT_EQ(a.level[i], c.levelBalance[i] > 0 ? c.levelBalance[i] / 1024.0f : 1.0f) << i;
        }
    }
}

TEST_F(DemosaicTest, AdjusterColourWithoutSiteKeepsItsFactor)
{
    Parameter& p = Cam();
    const int32_t allGreen[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
        p.demoSensorFormat[i] = allGreen[i];
    DemoAdj& a = Adj();
    a.whiteBalanceR = 1.75f;
    a.autoWhiteBalanceB = 0.5f;
    a.Apply();
    EXPECT_EQ(a.whiteBalanceR, 1.75f);
    EXPECT_EQ(a.autoWhiteBalanceB, 0.5f);
}

TEST_F(DemosaicTest, AdjusterGreyPointOnlyInGreyPointMode)
{
    BossAdj& boss = *e.manager._bossAdj;
    Adjuster& user = *boss.userAdj;
    DemoAdj& a = Adj();
    user.userWhiteBalanceMode = WhiteBalanceGrayPoint;
    user.userGrayPointX0 = 20;
    user.userGrayPointY0 = 30;
    user.userGrayPointX1 = 60;
    user.userGrayPointY1 = 50;
    float r = 0.0f, b = 0.0f;
    boss.GrayPointWhiteBalance(&r, &b, 20, 30, 60, 50);
    a.Apply();
    EXPECT_EQ(a.grayPointWhiteBalanceR, r);
    EXPECT_EQ(a.grayPointWhiteBalanceB, b);
    EXPECT_NE(r, 1.0f);

    // another rectangle outside the mode: the factors stay
    user.userWhiteBalanceMode = WhiteBalanceAsShot;
    user.userGrayPointX0 = 200;
    user.userGrayPointX1 = 260;
    a.Apply();
    EXPECT_EQ(a.grayPointWhiteBalanceR, r);
    EXPECT_EQ(a.grayPointWhiteBalanceB, b);
}

TEST(DemoAdj, CopyAndComparisonCoverFiveFieldsOnly)
{
    DemoAdj a;
    a.model_id = 7;
    a.lens_id = 3;
    a.daegain = 1.5f;
    a.enablenr = true;
    a.sharpness = 0.25f;
    a.isC1 = 1;
    a.whiteBalanceR = 2.5f;

    const DemoAdj copy(a);
    EXPECT_EQ(copy.model_id, 7);
    EXPECT_EQ(copy.lens_id, 3);
    EXPECT_EQ(copy.daegain, 1.5f);
    EXPECT_TRUE(copy.enablenr);
    EXPECT_EQ(copy.sharpness, 0.25f);
    EXPECT_EQ(copy.isC1, 0);
    EXPECT_TRUE(copy == a); // derived fields are not compared
    EXPECT_FALSE(copy != a);

    DemoAdj b;
    b.isC1 = 1;
    b.whiteBalanceB = 3.0f;
    b = copy;
    EXPECT_EQ(b.whiteBalanceB, 3.0f); // assignment leaves the derived fields
    EXPECT_EQ(b.isC1, 1);
    EXPECT_TRUE(b.Equal(a));
    b.daegain = 2.0f;
    EXPECT_TRUE(b != a);
    b.Clear();
    EXPECT_TRUE(b == DemoAdj());
}

// ---- work planes ----

TEST(DemoRdr, WorkPlanesAndTheirFields)
{
    DemoRdr d;
    EXPECT_EQ(d.GetWorkPlane(0), nullptr);
    ASSERT_EQ(d.Init(nullptr, 256), ErrorNone);
    Plane* const named[26] = {d.raw,  d.rawR, d.rawG,  d.rawB,  d.rawE,  d.bufR,  d.bufG,  d.bufB,  d.bufE,
                              d.bufA, d.corr, d.lowG,  d.work0, d.work1, d.work2, d.work3, d.work4, d.diag,
                              d.midA, d.lumi, d.semiH, d.semiV, d.corrH, d.corrV, d.sobel, d.gApCom};
    for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
    {
        Plane* p = d.GetWorkPlane(i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p, d.workList + i) << i;
        EXPECT_EQ(p->Width(), 256);
        EXPECT_EQ(p->Height(), 256);
        EXPECT_EQ(p->Margin(), 8);
        for (int k = 0; k < 26; ++k)
            EXPECT_EQ(named[k] == p, k == i) << i; // the 27th plane has no field
    }
    EXPECT_EQ(d.GetWorkPlane(27), nullptr);
    EXPECT_EQ(d.GetWorkPlane(-1), nullptr);

    // a second Init replaces the planes (the sanitizer build sees the first ones released)
    int renderer = 0;
    ASSERT_EQ(d.Init(reinterpret_cast<Renderer*>(&renderer), 256), ErrorNone);
    EXPECT_EQ(d.boss, reinterpret_cast<Renderer*>(&renderer));
    EXPECT_EQ(d.GetWorkPlane(9), d.bufA);

    // a failing Init keeps everything
    Plane* const list = d.workList;
    EXPECT_EQ(d.Init(nullptr, 1 << 20), ErrorMemory);
    EXPECT_EQ(d.workList, list);
    EXPECT_EQ(d.boss, reinterpret_cast<Renderer*>(&renderer));
    EXPECT_EQ(d.gApCom, list + 25);
}

// The work planes share one block: no plane's array, margins and spare samples included, reaches
// another's.
TEST(DemoRdr, WorkPlanesDoNotOverlap)
{
    DemoRdr d;
    ASSERT_EQ(d.Init(nullptr, 256), ErrorNone);
    for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
        d.GetWorkPlane(i)->Fill(short(100 + i));
    for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
    {
        Plane const* p = d.GetWorkPlane(i);
        const long length = long(p->WidthWithMargin()) * p->HeightWithMargin() + 32;
        long wrong = 0;
        for (long k = 0; k < length; ++k)
            wrong += p->MemoryTop()[k] != 100 + i;
        EXPECT_EQ(wrong, 0) << "plane " << i;
    }
}

// Callers bind the count by reference (std::min, a const int&): that needs a definition of the constant,
// which an unoptimised build cannot fold away.
TEST(DemoRdr, WorkPlaneCountBindsByReference)
{
    int const& count = DemoRdr::NumWorkPlanes;
    int const* volatile address = &count;
    EXPECT_EQ(*address, 27);
    EXPECT_EQ(std::min(40, DemoRdr::NumWorkPlanes), 27);
}

// ---- both procedures ----

TEST_F(DemosaicTest, CancelOnEntryWritesNothing)
{
    for (std::array<int32_t, 4> format :
         {std::array<int32_t, 4>{1, 0, 2, 1}, std::array<int32_t, 4>{11, 0, 2, 1}})
    {
        NeutralLevels(format);
        SCOPED_TRACE(Adj().isC1 ? "four colours" : "three colours");
        std::mt19937 rng(7);
        for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
            kerneltest::FillAll(*demo.GetWorkPlane(i), rng, -2000, 2000);
        std::vector<std::vector<int16_t>> before;
        for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
            before.push_back(kerneltest::Snapshot(*demo.GetWorkPlane(i)));
        Develop(
            0, 0, 255, 255, [](int, int) { return 1000; }, Conf(0), true);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Mismatches(i, 0, 0, -1, -1, {}), 0) << i;
        for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
            EXPECT_EQ(kerneltest::Snapshot(*demo.GetWorkPlane(i)), before[i]) << i;
    }
}

// A flat field whose phases are equal after level balance (or clamp and gain) comes out as one colour,
// with no detail, in exactly the tile's rectangle; edge tiles included.
TEST_F(DemosaicTest, FlatFieldGivesOneColourInTheTileOnly)
{
    struct Case
    {
        std::string name;
        std::array<int32_t, 4> format;
        std::array<int16_t, 4> level;
    };
    const Case cases[] = {
        {"green-red / blue-green", {1, 0, 2, 1}, {1024, 1536, 2048, 1024}},
        {"red-green / green-blue", {0, 1, 1, 2}, {1536, 1024, 1024, 2048}},
        {"four colours", {11, 0, 2, 1}, {1024, 1024, 1024, 1024}},
    };
    const int v = 1200;
    for (Case const& c : cases)
    {
        NeutralLevels(c.format);
        Parameter& p = Cam();
        for (int i = 0; i < 4; ++i)
            p.LevelBalance[i] = c.level[i];
        static const int16_t identity[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
        for (int i = 0; i < 9; ++i)
            p.absLinearMtx[i] = identity[i];
        for (int i = 0; i < 3; ++i)
            p.absOptionalLinearMtx[i] = 0;
        p.demoChromaInterpolationGain[0] = p.demoChromaInterpolationGain[1] = 0x0100;
        Adj().Apply();
        const bool c1 = Adj().isC1 != 0;
        // v after ((raw - black) * level) >> 10 on every phase
        const Mosaic mosaic = [&](int x, int y) { return kBlack + v * 1024 / c.level[Site(x, y)]; };
        // the four-colour path returns through its own luminance weights
        const int yy = Trunc256(255 * v);
        const int g = c1 ? Trunc256(436 * yy - 130 * v - 50 * v) : v;
        for (int aggressive : {0, 1})
            for (TileRect const& t : kTiles)
            {
                SCOPED_TRACE(c.name + (aggressive ? ", packed" : ", scalar") + ", tile at " +
                             std::to_string(t.bx) + ", " + std::to_string(t.by));
                Poison();
                Develop(t.bx, t.by, t.ex, t.ey, mosaic, Conf(aggressive));
                EXPECT_EQ(Mismatches(0, t.bx, t.by, t.ex, t.ey, [&](int, int) { return v; }), 0);
                EXPECT_EQ(Mismatches(1, t.bx, t.by, t.ex, t.ey, [&](int, int) { return g; }), 0);
                EXPECT_EQ(Mismatches(2, t.bx, t.by, t.ex, t.ey, [&](int, int) { return v; }), 0);
                EXPECT_EQ(Mismatches(3, t.bx, t.by, t.ex, t.ey, [](int, int) { return 0; }), 0);
            }
    }
}

// Samples and camera settings anywhere in their types' ranges (a damaged file): both procedures stay
// defined (the sanitizer build checks the arithmetic) and the colours they hand on are never negative.
TEST_F(DemosaicTest, FullRangeInputsStayDefined)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> u16(0, 65535);
    for (int round = 0; round < 4; ++round)
    {
        Parameter& p = Cam();
        const bool c1 = (round & 1) != 0;
        const int32_t three[4] = {1, 0, 2, 1};
        const int32_t four[4] = {11, 0, 2, 1};
        for (int i = 0; i < 4; ++i)
        {
            p.demoSensorFormat[i] = c1 ? four[i] : three[i];
            p.DigitalClamp[i] = uint16_t(u16(rng));
            p.LevelBalance[i] = int16_t(sample(rng));
        }
        for (int i = 0; i < 9; ++i)
            p.absLinearMtx[i] = int16_t(sample(rng));
        for (int i = 0; i < 3; ++i)
            p.absOptionalLinearMtx[i] = int16_t(sample(rng));
        for (uint16_t* f : {&p.DigitalAEGain, &p.demoGApComGain, &p.demoGApComThreshold,
                            &p.demoDiagonalGApComGain, &p.demoDiagonalGApComThreshold, &p.demoYApComKneeGain,
                            &p.demoYApComKneeThreshold, &p.demoCorrelationGain, &p.demoCorrelationThreshold,
                            &p.demoZipperReduction, &p.demoGAttenuation, &p.demoChromaBalance[0],
                            &p.demoChromaBalance[1], &p.demoArtefactReductionGain})
            *f = uint16_t(u16(rng));
        p.demoChromaInterpolationGain[0] = p.demoChromaInterpolationGain[1] = 0x0200;
        Adj().Apply();
        ASSERT_EQ(Adj().isC1, c1 ? 1 : 0);
        for (int aggressive : {0, 1})
        {
            Poison();
            Develop(
                256, 256, 300, 270, [&](int, int) { return sample(rng); }, Conf(aggressive));
            int negative = 0;
            for (int i = 0; i < 3; ++i)
                for (int y = 256; y <= 270; ++y)
                    for (int x = 256; x <= 300; ++x)
                        negative += out[i].GetPixel(x, y) < 0;
            EXPECT_EQ(negative, 0) << round << " " << aggressive;
        }
    }
}

// ---- three-colour procedure ----

TEST_F(DemosaicTest, CorrelationThresholdZeroActsAsOne)
{
    NeutralLevels({1, 0, 2, 1});
    Plane const* raw = e.manager.GetPlane(PlaneRaw, 0);
    const Mosaic scene = [raw](int x, int y) { return raw->GetPixel(x, y); };
    for (int aggressive : {0, 1})
    {
        std::vector<int16_t> results[3];
        const int thresholds[3] = {0, 1, 400};
        for (int k = 0; k < 3; ++k)
        {
            Cam().demoCorrelationThreshold = uint16_t(thresholds[k]);
            Develop(0, 0, 255, 255, scene, Conf(aggressive));
            for (int i = 0; i < 4; ++i)
            {
                std::vector<int16_t> s = kerneltest::Snapshot(out[i]);
                results[k].insert(results[k].end(), s.begin(), s.end());
            }
        }
        EXPECT_EQ(results[0], results[1]) << aggressive;
        EXPECT_NE(results[1], results[2]) << aggressive;
    }
}

// A small 2-D signal on an unbounded background, with the filters' scalar formulas.
class Signal
{
public:
    static constexpr int R = 16;
    explicit Signal(int background) : _bg(background), _v(size_t(2 * R + 1) * (2 * R + 1), background) {}
    int operator()(int dx, int dy) const
    {
        if (dx < -R || dx > R || dy < -R || dy > R)
            return _bg;
        return _v[size_t(dy + R) * (2 * R + 1) + size_t(dx + R)];
    }
    int& At(int dx, int dy) { return _v[size_t(dy + R) * (2 * R + 1) + size_t(dx + R)]; }

    // taps (1, 2, 1) along x or y, divided by div (1: no division)
    Signal Pass(bool vertical, int div) const
    {
        Signal s(_bg);
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx)
            {
                const int a = vertical ? (*this)(dx, dy - 1) : (*this)(dx - 1, dy);
                const int c = vertical ? (*this)(dx, dy + 1) : (*this)(dx + 1, dy);
                s.At(dx, dy) = (a + 2 * (*this)(dx, dy) + c) / div;
            }
        return s;
    }
    // the binomial with gain 4 that spreads a value present at one site in four
    Signal Gain4() const { return Pass(false, 4).Pass(true, 1); }
    Signal LowPass() const { return Pass(false, 4).Pass(true, 4); }

private:
    int _bg;
    std::vector<int> _v;
};

// One red sample stands d above a flat grey: its colour difference, spread by the gain-4 binomial and
// then by (high byte of the gain) low-pass passes, is all that separates red from green.
TEST_F(DemosaicTest, ChromaInterpolationPassesFromTheHighByte)
{
    struct Layout
    {
        std::string name;
        std::array<int32_t, 4> format;
        int redX, redY; // a red site near the tile's centre
    };
    const Layout layouts[] = {
        {"green-red / blue-green", {1, 0, 2, 1}, 129, 128},
        {"red-green / green-blue", {0, 1, 1, 2}, 128, 128},
    };
    struct Gain
    {
        int gain, passes;
    };
    const Gain gains[] = {{0x0000, 0}, {0x00FF, 0}, {0x0100, 1}, {0x01FF, 1}, {0x0300, 3}};
    const int grey = 900;
    const int d = 1000;
    for (Layout const& l : layouts)
    {
        NeutralLevels(l.format);
        Cam().demoArtefactReductionGain = 0;
        const Mosaic mosaic = [&](int x, int y)
        { return kBlack + grey + (x == l.redX && y == l.redY ? d : 0); };
        for (Gain const& g : gains)
        {
            SCOPED_TRACE(l.name + ", gain " + std::to_string(g.gain));
            Cam().demoChromaInterpolationGain[0] = uint16_t(g.gain);
            Cam().demoChromaInterpolationGain[1] = uint16_t(g.gain);
            Signal red(0);
            red.At(0, 0) = d;
            red = red.Gain4();
            for (int i = 0; i < g.passes; ++i)
                red = red.LowPass();
            Poison();
            Develop(0, 0, 255, 255, mosaic, Conf(0));
            const auto expectRed = [&](int x, int y) { return grey + red(x - l.redX, y - l.redY); };
            EXPECT_EQ(Mismatches(0, 0, 0, 255, 255, expectRed), 0);
            EXPECT_EQ(Mismatches(1, 0, 0, 255, 255, [&](int, int) { return grey; }), 0);
            EXPECT_EQ(Mismatches(2, 0, 0, 255, 255, [&](int, int) { return grey; }), 0);
        }
    }
}

// Green rows alternate in pairs between a and a - 32: the vertical mid-pass of the row estimate is +-16
// everywhere, so the edge strength is (16 + 0) / 2 = 8 on the whole tile. At 8 x 32768 = 262144 the
// colour differences fade to nothing; one step below, their gain is 1/256 and they survive.
TEST_F(DemosaicTest, AntiArtefactCutOff)
{
    NeutralLevels({1, 0, 2, 1});
    Cam().demoChromaInterpolationGain[0] = Cam().demoChromaInterpolationGain[1] = 0;
    const Mosaic mosaic = [](int x, int y)
    {
        const int green = (y & 2) ? 1968 : 2000;
        switch (Site(x, y))
        {
        case 1:
            return kBlack + green + 1500; // red
        case 2:
            return kBlack + green - 1200; // blue
        default:
            return kBlack + green;
        }
    };
    for (int aggressive : {0, 1})
    {
        SCOPED_TRACE(aggressive ? "packed" : "scalar");
        Cam().demoArtefactReductionGain = 32768;
        Develop(0, 0, 255, 255, mosaic, Conf(aggressive));
        int colourful = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                colourful += R(x, y) != G(x, y) || B(x, y) != G(x, y);
        EXPECT_EQ(colourful, 0);

        Cam().demoArtefactReductionGain = 32767;
        Develop(0, 0, 255, 255, mosaic, Conf(aggressive));
        int redder = 0;
        int bluer = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                redder += R(x, y) > G(x, y);
                bluer += B(x, y) < G(x, y);
            }
        EXPECT_EQ(redder, 256 * 256);
        EXPECT_EQ(bluer, 256 * 256);
    }
}

// ---- four-colour procedure ----

struct Rgb
{
    int r, g, b;
    bool operator==(Rgb const&) const = default;
};

// A flat colour (r0, g0, b0) after the linear matrix through white balance, luminance and colour
// differences, and back, clipped at 0.
Rgb FourColourFlat(int r0, int g0, int b0, float wbR, float wbB)
{
    const int r = int16_t(int(float(r0) * wbR));
    const int b = int16_t(int(float(b0) * wbB));
    const int yy = Trunc256(76 * r + 150 * g0 + 29 * b);
    const int cr = r - yy;
    const int cb = b - yy;
    const int outR = cr + yy;
    const int outB = cb + yy;
    const int outG = Trunc256(436 * yy - 130 * outR - 50 * outB);
    return {std::max(outR, 0), std::max(outG, 0), std::max(outB, 0)};
}

TEST_F(DemosaicTest, FourColourEqualChannelsNegativeSumsAndWhiteBalance)
{
    // worked values of the luminance round trip
    EXPECT_EQ(Trunc256(255 * 1000), 996);
    EXPECT_EQ(Trunc256(436 * 996 - 130 * 996 - 50 * 996), 996);
    EXPECT_EQ(Trunc256(76 * -60 + 150 * 11 + 29 * 90), -1); // a sum of -300
    EXPECT_EQ(int(101 * 1.5f), 151);
    EXPECT_EQ(int(-101 * 1.5f), -151);

    struct Case
    {
        std::string name;
        int r0, g0, b0;
        int16_t levelR, levelB; // white balance in 1/1024
        Rgb expect;
    };
    const Case cases[] = {
        {"equal channels", 1000, 1000, 1000, 1024, 1024, {1000, 993, 1000}},
        {"luminance sum -300", -60, 11, 90, 1024, 1024, {0, 11, 90}},
        {"red 101 x 1.5", 101, 500, 0, 1536, 1024, {151, 497, 0}},
        {"red -101 x 1.5", -101, 63, 0, 1536, 1024, {0, 64, 0}},
        {"blue -101 x 1.5", 0, 300, -101, 1024, 1536, {0, 298, 0}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        NeutralLevels({11, 0, 2, 1});
        Parameter& p = Cam();
        p.LevelBalance[1] = c.levelR; // the red and blue sites give the as-shot white balance
        p.LevelBalance[2] = c.levelB;
        // every colour is 1024 after clamp and gain: the matrix diagonal is the colour
        const int16_t mtx[9] = {int16_t(c.r0), 0, 0, 0, int16_t(c.g0), 0, 0, 0, int16_t(c.b0)};
        for (int i = 0; i < 9; ++i)
            p.absLinearMtx[i] = mtx[i];
        for (int i = 0; i < 3; ++i)
            p.absOptionalLinearMtx[i] = 0;
        p.demoChromaInterpolationGain[0] = p.demoChromaInterpolationGain[1] = 0x0100;
        Adj().Apply();
        ASSERT_EQ(Adj().isC1, 1);
        const Rgb expect = FourColourFlat(c.r0, c.g0, c.b0, c.levelR / 1024.0f, c.levelB / 1024.0f);
        EXPECT_EQ(expect, c.expect);
        for (int aggressive : {0, 1})
        {
            Poison();
            Develop(
                0, 0, 255, 255, [](int, int) { return kBlack + 1024; }, Conf(aggressive));
            EXPECT_EQ(Mismatches(0, 0, 0, 255, 255, [&](int, int) { return expect.r; }), 0) << aggressive;
            EXPECT_EQ(Mismatches(1, 0, 0, 255, 255, [&](int, int) { return expect.g; }), 0) << aggressive;
            EXPECT_EQ(Mismatches(2, 0, 0, 255, 255, [&](int, int) { return expect.b; }), 0) << aggressive;
        }
    }
}

// One red sample d above a flat grey on the four-colour sensor: only red's difference spreads, and only
// the R - Y plane is smoothed (high byte of the gain) before the return to R, G, B.
TEST_F(DemosaicTest, FourColourChromaPassesFromTheHighByte)
{
    NeutralLevels({11, 0, 2, 1});
    Parameter& p = Cam();
    static const int16_t identity[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    for (int i = 0; i < 9; ++i)
        p.absLinearMtx[i] = identity[i];
    for (int i = 0; i < 3; ++i)
        p.absOptionalLinearMtx[i] = 0;
    p.demoChromaInterpolationGain[1] = 0;
    Adj().Apply();
    const int v = 1000;
    const int d = 2000;
    const int redX = 129; // position 1: red
    const int redY = 128;
    const Mosaic mosaic = [&](int x, int y) { return kBlack + v + (x == redX && y == redY ? d : 0); };
    struct Gain
    {
        int gain, passes;
    };
    for (Gain const& g : {Gain{0x00FF, 0}, Gain{0x01FF, 1}, Gain{0x0200, 2}})
    {
        SCOPED_TRACE(g.gain);
        p.demoChromaInterpolationGain[0] = uint16_t(g.gain);
        Signal spread(0);
        spread.At(0, 0) = d;
        spread = spread.Gain4();
        const auto luma = [&](int dx, int dy) { return Trunc256(76 * (v + spread(dx, dy)) + 179 * v); };
        const int flatLuma = Trunc256(255 * v);
        Signal cr(v - flatLuma);
        for (int dy = -Signal::R; dy <= Signal::R; ++dy)
            for (int dx = -Signal::R; dx <= Signal::R; ++dx)
                cr.At(dx, dy) = v + spread(dx, dy) - luma(dx, dy);
        for (int i = 0; i < g.passes; ++i)
            cr = cr.LowPass();
        const auto expect = [&](int x, int y)
        {
            const int dx = x - redX;
            const int dy = y - redY;
            const int yy = luma(dx, dy);
            const int r = cr(dx, dy) + yy;
            return Rgb{r, Trunc256(436 * yy - 130 * r - 50 * v), v}; // B - Y is not smoothed
        };
        Poison();
        Develop(0, 0, 255, 255, mosaic, Conf(0));
        EXPECT_EQ(Mismatches(0, 0, 0, 255, 255, [&](int x, int y) { return expect(x, y).r; }), 0);
        EXPECT_EQ(Mismatches(1, 0, 0, 255, 255, [&](int x, int y) { return expect(x, y).g; }), 0);
        EXPECT_EQ(Mismatches(2, 0, 0, 255, 255, [&](int x, int y) { return expect(x, y).b; }), 0);
    }
}

// ---- determinism ----

// The same tile developed after two different histories (other tiles, other leftovers in every work
// plane and in the input plane beyond what the renderer copies) leaves identical outputs and identical
// work planes, allocation margins included.
TEST_F(DemosaicTest, SameTileAfterDifferentEarlierTilesIsIdentical)
{
    Plane const* raw = e.manager.GetPlane(PlaneRaw, 0);
    const Mosaic scene = [raw](int x, int y) { return raw->GetPixel(x, y); };
    for (std::array<int32_t, 4> format :
         {std::array<int32_t, 4>{1, 0, 2, 1}, std::array<int32_t, 4>{11, 0, 2, 1}})
    {
        Parameter& p = Cam();
        for (int i = 0; i < 4; ++i)
            p.demoSensorFormat[i] = format[i];
        p.demoChromaInterpolationGain[0] = p.demoChromaInterpolationGain[1] = 0x0C00; // long filter chains
        p.demoGAttenuation = 1;
        Adj().Apply();
        const bool c1 = Adj().isC1 != 0;
        for (int aggressive : {0, 1})
        {
            // planes a procedure never touches keep whatever they had; the packed aperture kernels need no
            // scratch planes
            std::vector<int> untouched = {16, 19, 26};
            if (c1)
                untouched.push_back(10);
            else
                untouched.insert(untouched.end(), {4, 8});
            if (aggressive)
                untouched.insert(untouched.end(), {14, 15, 17, 18});
            for (TileRect const& target : {kTiles[0], kTiles[3], kTiles[1]})
            {
                SCOPED_TRACE(std::string(c1 ? "four colours" : "three colours") +
                             (aggressive ? ", packed" : ", scalar") + ", tile at " +
                             std::to_string(target.bx) + ", " + std::to_string(target.by));
                std::vector<std::vector<int16_t>> result[2];
                for (int history = 0; history < 2; ++history)
                {
                    std::mt19937 rng(history + 1);
                    for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
                        kerneltest::FillAll(*demo.GetWorkPlane(i), rng, -30000, 30000);
                    kerneltest::FillAll(inRaw, rng, -30000, 30000);
                    TileRect const& before = history == 0 ? kTiles[2] : kTiles[3];
                    Develop(before.bx, before.by, before.ex, before.ey, scene, Conf(aggressive));
                    Poison();
                    Develop(target.bx, target.by, target.ex, target.ey, scene, Conf(aggressive));
                    for (Plane& o : out)
                        result[history].push_back(kerneltest::Snapshot(o));
                    for (int i = 0; i < DemoRdr::NumWorkPlanes; ++i)
                        if (std::find(untouched.begin(), untouched.end(), i) == untouched.end())
                            result[history].push_back(kerneltest::Snapshot(*demo.GetWorkPlane(i)));
                }
                ASSERT_EQ(result[0].size(), result[1].size());
                for (size_t k = 0; k < result[0].size(); ++k)
                    EXPECT_TRUE(result[0][k] == result[1][k]) << "plane " << k;
            }
        }
    }
}

// All tiles of an image with 1 and with 4 renderers on their own threads: identical demosaiced and final
// planes, scalar and packed, for both procedures.
TEST(DemosaicThreads, OneAndFourRenderersGiveIdenticalPlanes)
{
    for (CameraSpec const& cam : {synthetic::CameraCatalogue()[0], synthetic::CameraCatalogue()[3]})
        for (int aggressive : {0, 1})
        {
            SCOPED_TRACE(std::to_string(cam.model) + (aggressive ? " packed" : " scalar"));
            uint64_t sums[2] = {0, 0};
            const int counts[2] = {1, 4};
            for (int k = 0; k < 2; ++k)
            {
                synthetic::MosaicSpec spec;
                spec.width = 1100;
                spec.height = 601;
                EngineSetup e;
                ASSERT_EQ(e.Init(cam, spec, {{1100, 601, true}}), ErrorNone);
                e.manager._bossAdj->sourceAdj->demoChromaInterpolationGain[0] = 0x0600;
                RendererConf conf;
                conf._aggressive = aggressive;
                conf._sharpness = 1;
                ASSERT_EQ(synthetic::RenderAll(e.manager, counts[k], conf), ErrorNone);
                uint64_t h = synthetic::FinalChecksum(e.manager, 0);
                for (plane_tag tag : {PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA})
                {
                    Plane const* p = e.manager.GetPlane(tag, 0);
                    for (int y = 0; y < p->Height(); ++y)
                        for (int x = 0; x < p->Width(); ++x)
                            h = (h ^ uint16_t(p->GetPixel(x, y))) * 1099511628211ull;
                }
                sums[k] = h;
            }
            EXPECT_EQ(sums[0], sums[1]);
        }
}

// ---- sharpening ----

struct SharpParams
{
    int overshoot, undershoot, gain, thresh;
};

// The sharpening kernel's scalar formula: detail above the threshold, shoot in 1/64, gain in 1/256,
// weighted by the luminance (rising to 256 at 8192 and falling back to 0 at 16384).
int Sharpened(int a, int g, SharpParams const& s)
{
    const int shoot = a < 0 ? s.undershoot : s.overshoot;
    const int d = std::max(std::abs(a) - s.thresh, 0);
    const int k1 = (((d * shoot) >> 6) * s.gain) >> 8;
    int kk = g <= 8192 ? g / 32 : 512 - g / 32;
    kk = std::max(kk, 0);
    const int delta = (kk * k1) >> 8;
    return int16_t(a < 0 ? g - delta : g + delta);
}

TEST_F(DemosaicTest, SharpnessFromTheUsersSettings)
{
    struct Case
    {
        std::string name;
        int threshold, apComGain, overshoot, undershoot, exposure;
        int camGain, camThre;
        int debug, debugGain, debugThre;
        SharpParams expect;
    };
    const Case cases[] = {
        {"camera values", 0, 0, 0, 0, 0, 128, 40, 0, 0, 0, {64, 64, 128, 40}},
        {"limits", -100, 100, -100, 100, 0, 128, 40, 0, 0, 0, {0, 128, 512, 0}},
        {"beyond the limits", 150, -150, 100, -100, 0, 128, 40, 0, 0, 0, {128, 0, 0, 640}},
        // gain 128 + trunc(0.25 x 384), threshold 40 + trunc(0.5 x 600)
        {"half way up", 50, 50, 0, 0, 0, 128, 40, 0, 0, 0, {64, 64, 224, 340}},
        // gain trunc(0.5 x 128), threshold trunc(0.5 x 40)
        {"half way down", -50, -50, 0, 0, 0, 128, 40, 0, 0, 0, {64, 64, 64, 20}},
        {"exposure -600 halves the gain", 0, 0, 0, 0, -600, 128, 40, 0, 0, 0, {64, 64, 64, 40}},
        {"positive exposure leaves it", 0, 0, 0, 0, 600, 128, 40, 0, 0, 0, {64, 64, 128, 40}},
        // trunc(200 x 2^-0.5) = 141
        {"exposure -300", 0, 0, 0, 0, -300, 200, 40, 0, 0, 0, {64, 64, 141, 40}},
        {"debug values replace the camera's", 0, 0, 0, 0, 0, 128, 40, 1, 300, 10, {64, 64, 300, 10}},
    };
    // detail a and luminance g on a 64 x 4 rectangle of a larger plane
    const int bx = 32, by = 8, ex = 95, ey = 11;
    const int as[8] = {-900, -300, -41, 0, 39, 41, 400, 1500};
    const int gs[8] = {0, 100, 4000, 8192, 9000, 16000, 16383, 16384};
    const auto detail = [&](int x, int y) { return as[(x + 3 * y) % 8]; };
    const auto luma = [&](int x, int y) { return gs[(x / 8 + y) % 8]; };
    Plane inA, ioG;
    ASSERT_EQ(inA.Init(128, 20, 8), ErrorNone);
    ASSERT_EQ(ioG.Init(128, 20, 8), ErrorNone);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Adjuster& user = *e.manager._bossAdj->userAdj;
        user.userThreshold = c.threshold;
        user.userApComGain = c.apComGain;
        user.userOvershoot = c.overshoot;
        user.userUndershoot = c.undershoot;
        user.userExposure = c.exposure;
        Cam().demoYApComGain = uint16_t(c.camGain);
        Cam().demoYApComThreshold = uint16_t(c.camThre);
        RendererConf conf;
        conf._debugDemosaic = c.debug;
        conf._yApGain = c.debugGain;
        conf._yApThre = c.debugThre;
        inA.Fill(0);
        ioG.Fill(5000);
        for (int y = by; y <= ey; ++y)
            for (int x = bx; x <= ex; ++x)
            {
                inA.GetPixel(x, y) = short(detail(x, y));
                ioG.GetPixel(x, y) = short(luma(x, y));
            }
        const bool cancel = true; // not consulted
        demo.Sharpness(conf, cancel, bx, by, ex, ey, &inA, &ioG);
        int bad = 0;
        for (int y = -8; y < 28; ++y)
            for (int x = -8; x < 136; ++x)
            {
                const bool in = x >= bx && x <= ex && y >= by && y <= ey;
                bad += ioG.GetPixel(x, y) != (in ? Sharpened(detail(x, y), luma(x, y), c.expect) : 5000);
            }
        EXPECT_EQ(bad, 0);
    }
}

} // namespace
} // namespace tavu_morvane
