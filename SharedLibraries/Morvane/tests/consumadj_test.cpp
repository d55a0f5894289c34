/*
 * Checks how the colour stage turns user settings into change flags, gains and lookup tables, and
 * how those reach rendered planes. Refer compares new settings with the stored last ones and
 * raises flags; Prepare then rebuilds what is flagged, so the tests call them in that order. The
 * fixture tests work on one adjuster with a loaded camera record, often planting marker values or
 * recomputing a table node by hand from the tables that feed it. The engine tests go through a
 * whole manager instead, where Refer and Apply drive the same stage. Expected values are exact
 * integers, so the rounding and order of the arithmetic matter.
 */
#include "Adjuster.h"
#include "BossAdj.h"
#include "ConsumAdj.h"
#include "DemoAdj.h"
#include "EngineSetup.h"
#include "Lut2D.h"
#include "Lut3D.h"
#include "MainLutMaker.h"
#include "Parameter.h"
#include "PrivateColorSpace.h"
#include "YcLUT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>

using namespace tavu_morvane;

namespace
{

// The nineteen flags by name, in their order.
std::map<std::string, int32_t*> Flags(ConsumAdj& a)
{
    // The map holds pointers into the adjuster, not copies: a later read through them sees the
    // current flag, and the map must not outlive the adjuster. Iteration follows the alphabetical
    // order of the names.
    return {{"exposure", &a.flagUserExposure},
            {"whiteBalance", &a.flagUserWhiteBalance},
            {"linearMatrix", &a.flagUserLinearMatrix},
            {"yMatrix", &a.flagUserYMatrix},
            {"yc3D", &a.flagUserYC3D},
            {"sWide", &a.flagUserSWide},
            {"adobeWide", &a.flagUserAdobeWide},
            {"camera2D", &a.flagUserCamera2D},
            {"mainGamma", &a.flagUserMainGamma},
            {"yGamma", &a.flagUserYGamma},
            {"contrast", &a.flagUserContrast},
            {"hueTurnBlock", &a.flagUserFlagHueTurnBlock},
            {"saturation", &a.flagUserSaturation},
            {"brightness", &a.flagUserBrightness},
            {"hue", &a.flagUserHue},
            {"picturemood", &a.flagUserPicturemood3D},
            {"effect", &a.flagUserEffectMode},
            {"beginning", &a.flagUserBeginnig3D},
            {"main3D", &a.flagMain3D}};
}

// Collects the names whose flag equals UPDATED. NOT_UPDATED and NEEDLESS_TO_USE both count as not
// raised, so a test that must tell those two apart has to read the flag itself.
std::set<std::string> Raised(ConsumAdj& a)
{
    std::set<std::string> out;
    for (auto const& [name, flag] : Flags(a))
        if (*flag == ConsumAdj::UPDATED)
            out.insert(name);
    return out;
}

// A master adjuster with a synthetic camera's record loaded, as the manager sets it up.
class ColourAdjuster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
        // half-initialised adjuster.
        ASSERT_EQ(ErrorNone, boss.Init(nullptr, nullptr));
        // Borrowed from boss, which has to stay alive as long as adj is used.
        adj = boss.consumAdj;
        synthetic::CameraSpec cam;
        records = synthetic::MakeCameraRecords(cam, 64, 64);
        user = synthetic::UserSettings(cam);
        boss.CreateFromSource(*records.list[1], user);
    }

    // One full settings change: the master's copy is updated first, then Refer raises the flags
    // and Prepare acts on them. Tests that want to look at the flags between the two steps call
    // Refer and Prepare themselves.
    void Apply(Adjuster const& ua)
    {
        *boss.userAdj = ua;
        adj->Refer(ua);
        adj->Prepare();
    }

    BossAdj boss;
    ConsumAdj* adj = nullptr;
    synthetic::CameraRecords records;
    Adjuster user;
};

TEST_F(ColourAdjuster, FlagsAfterInitAndTheFirstSettings)
{
    ConsumAdj fresh;
    for (auto const& [name, flag] : Flags(fresh))
        EXPECT_EQ(ConsumAdj::NEEDLESS_TO_USE, *flag) << name;

    // These six are already raised by CreateFromSource in SetUp, before any user settings have
    // been seen.
    const std::set<std::string> persistent = {"linearMatrix", "yMatrix",   "yc3D",
                                              "sWide",        "adobeWide", "camera2D"};
    EXPECT_EQ(persistent, Raised(*adj));
    for (auto const& [name, flag] : Flags(*adj))
    {
        if (persistent.count(name) == 0)
        {
            EXPECT_EQ(ConsumAdj::NEEDLESS_TO_USE, *flag) << name;
        }
    }

    // The first settings change the colour mode: everything but brightness and the creative table.
    adj->Refer(user);
    // Built from the flag map rather than written out, so a flag added to Flags is expected here
    // too unless it is erased below. With nineteen flags and two erased, seventeen must be raised.
    std::set<std::string> all;
    for (auto const& [name, flag] : Flags(*adj))
        all.insert(name);
    all.erase("brightness");
    all.erase("picturemood");
    EXPECT_EQ(all, Raised(*adj));

    // Prepare clears the six persistent flags only.
    adj->Prepare();
    // Indexing a map with a missing key would insert a null pointer and the dereference would
    // crash, so the names in persistent must match those in Flags exactly.
    for (std::string const& name : persistent)
        EXPECT_EQ(ConsumAdj::NOT_UPDATED, *Flags(*adj)[name]) << name;
    for (std::string const& name : all)
    {
        if (persistent.count(name) == 0)
        {
            EXPECT_EQ(ConsumAdj::UPDATED, *Flags(*adj)[name]) << name;
        }
    }

    // The same settings again raise nothing.
    adj->Refer(user);
    // Prepare left eleven flags at UPDATED (seventeen less the six persistent ones), so an empty
    // set here shows that Refer itself lowers them when nothing has changed.
    EXPECT_TRUE(Raised(*adj).empty());
}

TEST_F(ColourAdjuster, EachSettingRaisesItsFlags)
{
    Apply(user);
    struct Case
    {
        char const* what;
        // A plain function pointer is enough because the lambdas below capture nothing; each edits
        // one field of a copy of the base settings.
        void (*change)(Adjuster&);
        std::set<std::string> raised;
    };
    const std::set<std::string> wb = {"whiteBalance", "beginning", "main3D"};
    // Each new value has to differ from the one in user, or Refer sees no change; the hue-turn
    // case negates the switch for that reason. An empty set means that Refer raises no flag for
    // that setting.
    const Case cases[] = {
        {"saturation", [](Adjuster& a) { a.userSaturation = 30; }, {"saturation", "main3D"}},
        {"hue", [](Adjuster& a) { a.userHue = -4; }, {"hue", "main3D"}},
        {"exposure", [](Adjuster& a) { a.userExposure = 150; }, {"exposure", "beginning", "main3D"}},
        {"contrast", [](Adjuster& a) { a.userContrast = 20; }, {"contrast", "beginning", "main3D"}},
        {"wb mode", [](Adjuster& a) { a.userWhiteBalanceMode = WhiteBalanceCloudy; }, wb},
        {"colour temp", [](Adjuster& a) { a.userColorTemp = 5000; }, wb},
        {"temp adjust", [](Adjuster& a) { a.userTempAdjust = 100; }, wb},
        {"rendering", [](Adjuster& a) { a.userColorRendering = -20; }, wb},
        {"grey point outside its mode", [](Adjuster& a) { a.userGrayPointX0 = 40; }, {}},
        {"hue-turn block",
         [](Adjuster& a) { a.userFlagHueTurnBlock = !a.userFlagHueTurnBlock; },
         {"hueTurnBlock", "linearMatrix", "mainGamma", "yGamma", "camera2D", "beginning", "main3D"}},
        {"sepia", [](Adjuster& a) { a.userEffectMode = EffectSepia; }, {"effect"}},
        {"TRE", [](Adjuster& a) { a.userTREShadow = 30; }, {}},
        {"apcom", [](Adjuster& a) { a.userApComGain = 30; }, {}},
    };
    for (Case const& c : cases)
    {
        Adjuster changed = user;
        c.change(changed);
        // Returns to the base settings before each case. This Refer undoes the previous case and
        // may raise flags of its own, among them persistent ones such as linearMatrix after the
        // hue-turn case; Prepare lowers those, so that the next Refer shows the flags of the new
        // change alone.
        adj->Refer(user);
        adj->Prepare();
        adj->Refer(changed);
        EXPECT_EQ(c.raised, Raised(*adj)) << c.what;
    }

    // Back to normal effect raises nothing.
    Adjuster sepia = user;
    sepia.userEffectMode = EffectSepia;
    // Switching to sepia raises the effect flag, as the table above shows. The next Refer must
    // both lower it and not raise it for the way back.
    adj->Refer(sepia);
    adj->Refer(user);
    EXPECT_TRUE(Raised(*adj).empty());

    // A grey-point change is stored even outside its mode, and counts once the mode is grey point.
    Adjuster grey = user;
    grey.userGrayPointX0 = 40;
    adj->Refer(grey);
    EXPECT_EQ(40, adj->lastUserGrayPointX0);
    grey.userWhiteBalanceMode = WhiteBalanceGrayPoint;
    // The first call takes the switch to grey-point mode, the second finds nothing new and lowers
    // the flags again. Without the second, the flags checked after the Y1 change could be left
    // over from the mode switch.
    adj->Refer(grey);
    adj->Refer(grey);
    EXPECT_TRUE(Raised(*adj).empty());
    grey.userGrayPointY1 = 50;
    adj->Refer(grey);
    EXPECT_EQ(wb, Raised(*adj));
    grey.userTREMode = 2;
    adj->Refer(grey);
    EXPECT_EQ(2, adj->lastUserTREMode);
}

// Only the flagged tables are rebuilt: after a saturation change the gains and gammas stay as they are.
TEST_F(ColourAdjuster, SaturationRebuildsOnlyTheMainTable)
{
    Apply(user);
    // A copy by value, since Apply rebuilds the table behind the pointer.
    Lut3D const before = *adj->univMain3DLUT;
    // Marker values are planted in four results that a saturation change must not touch. A rebuild
    // would overwrite them, so finding them intact after Apply shows that the step was skipped.
    adj->univAdjustExposure = 99;
    adj->univMainGamma1D[40000] = -5;
    adj->univYGamma1D[40000] = -5;
    adj->univBeggining3D->lut3d[100].y = -5;
    Adjuster changed = user;
    changed.userSaturation = -100;
    Apply(changed);
    EXPECT_EQ(99, adj->univAdjustExposure);
    EXPECT_EQ(-5, adj->univMainGamma1D[40000]);
    EXPECT_EQ(-5, adj->univYGamma1D[40000]);
    EXPECT_EQ(-5, adj->univBeggining3D->lut3d[100].y);
    EXPECT_NE(before, *adj->univMain3DLUT);
}

// Saturation -100 leaves no colour difference before the conversion: every node is the wide form of the
// beginning table's luminance alone.
TEST_F(ColourAdjuster, SaturationMinus100GivesGreyNodes)
{
    Adjuster grey = user;
    // With the block off, the YC-compression step stays out of the expected value, which is then
    // the conversion alone.
    grey.userFlagHueTurnBlock = 0;
    grey.userSaturation = -100;
    Apply(grey);
    Lut3D const& main = *adj->univMain3DLUT;
    // A sample of the 33 nodes on each axis, with the end nodes 0 and 32 and the middle one, 16,
    // among them.
    for (int yi : {0, 5, 16, 31, 32})
        for (int ri : {0, 10, 16, 29})
            for (int bi : {3, 16, 32})
            {
                const YRyBy begin = adj->univBeggining3D->getGridPoint(yi, ri, bi);
                short y, ry, by;
                PrivateColorSpace::SYRyByToWideYRyByD65(begin.y, 0, 0, y, ry, by);
                const YRyBy node = main.getGridPoint(yi, ri, bi);
                ASSERT_EQ(y, node.y) << yi << " " << ri << " " << bi;
                ASSERT_EQ(ry, node.ry);
                ASSERT_EQ(by, node.by);
            }
}

// Hue 0 and saturation 0, block off: the beginning node through the camera table, converted.
TEST_F(ColourAdjuster, MainTableComposesBeginningAndCameraTables)
{
    user.userFlagHueTurnBlock = 0;
    Apply(user);
    Lut3D const& main = *adj->univMain3DLUT;
    for (int yi : {2, 16, 30})
        for (int ri : {4, 16, 27})
            for (int bi : {1, 16, 22})
            {
                const YRyBy begin = adj->univBeggining3D->getGridPoint(yi, ri, bi);
                // getGridPoint reads a node by its index, while get looks up by colour value: the
                // chroma stored in the beginning node is the input of the camera table. Only ry
                // and by of the result go on; the luminance stays that of the beginning node.
                const RyByDy cam = adj->univCamera2D->get(begin.ry, begin.by);
                short y, ry, by;
                PrivateColorSpace::SYRyByToWideYRyByD65(begin.y, cam.ry, cam.by, y, ry, by);
                const YRyBy node = main.getGridPoint(yi, ri, bi);
                ASSERT_EQ(y, node.y);
                ASSERT_EQ(ry, node.ry);
                ASSERT_EQ(by, node.by);
            }
}

// Hue-turn block on: each node also passes the YC-compression table of the output space before the
// conversion; while that table has not been built (no camera loaded through CreateFromSource) the step is
// left out instead of reading a table that does not exist.
TEST_F(ColourAdjuster, MainTableWithTheYcCompressionStep)
{
    // The loaded pass uses the fixture's adjuster. The other pass builds a second one and copies
    // the source record in by hand, without CreateFromSource, so its YC tables do not exist and
    // univYC3D has to be null.
    for (bool loaded : {true, false})
    {
        BossAdj other;
        BossAdj& b = loaded ? boss : other;
        if (!loaded)
        {
            ASSERT_EQ(ErrorNone, other.Init(nullptr, nullptr));
            *other.sourceAdj = *records.list[1];
            other.colorSpace = ColorSpaceSRGB;
        }
        ConsumAdj& a = *b.consumAdj;
        user.userFlagHueTurnBlock = 1;
        *b.userAdj = user;
        // For either adjuster these are the first settings it sees, so Refer raises the flags that
        // make Prepare build the beginning, camera and main tables compared below.
        a.Refer(user);
        a.Prepare();
        Lut3D const* yc = a.univYC3D;
        EXPECT_EQ(loaded, yc != nullptr);
        if (loaded)
        {
            EXPECT_EQ(a.yclut->YcLut_sRGB, yc);
        }
        for (int yi : {3, 16, 31})
            for (int ri : {2, 16, 25})
                for (int bi : {6, 16, 30})
                {
                    const YRyBy begin = a.univBeggining3D->getGridPoint(yi, ri, bi);
                    const RyByDy cam = a.univCamera2D->get(begin.ry, begin.by);
                    short y = begin.y, ry = cam.ry, by = cam.by;
                    if (yc != nullptr)
                    {
                        // The lookup needs a luminance within 0..16383, and a beginning node can
                        // lie slightly outside. The call then replaces y, ry and by in place, for
                        // one pixel.
                        y = short(std::clamp<int>(y, 0, 16383));
                        yc->getWith1DFast2(&y, &ry, &by, 1);
                    }
                    short wy, wry, wby;
                    PrivateColorSpace::SYRyByToWideYRyByD65(y, ry, by, wy, wry, wby);
                    const YRyBy node = a.univMain3DLUT->getGridPoint(yi, ri, bi);
                    ASSERT_EQ(wy, node.y) << loaded;
                    ASSERT_EQ(wry, node.ry);
                    ASSERT_EQ(wby, node.by);
                }
    }
}

// The YC table follows the camera's colour space; an unknown one counts as Adobe RGB when the tables are
// built and as sRGB when a colour mode is prepared.
// The resampling-chip beginning table leaves black a few units below 0; the YC lookup takes it at 0
// instead of reading before its table.
TEST(ColourAdjusterEngine, BlackBelowZeroEntersTheYcTableAtZero)
{
    synthetic::CameraSpec cam = synthetic::CameraCatalogue()[4];
    // Guards the catalogue index: if the entries are reordered and number 4 no longer has a
    // resampling chip, the test stops here instead of checking the wrong path.
    ASSERT_GT(int(cam.chip), 256);
    synthetic::EngineSetup setup;
    synthetic::MosaicSpec mosaic;
    mosaic.width = 64;
    mosaic.height = 64;
    ASSERT_EQ(ErrorNone, setup.Init(cam, mosaic, {{64, 64, false}}));
    ConsumAdj const& a = *setup.manager._bossAdj->consumAdj;
    ASSERT_NE(nullptr, a.univYC3D);
    int checked = 0;
    for (int ri = 0; ri < 33; ++ri)
        for (int bi = 0; bi < 33; ++bi)
        {
            // Only luminance index 0, the black end of the table, is searched, over all 33 x 33
            // chroma nodes.
            const YRyBy begin = a.univBeggining3D->getGridPoint(0, ri, bi);
            if (begin.y >= 0)
                continue;
            ++checked;
            // The luminance enters as 0 in place of the node's negative value. The chroma comes
            // straight from the beginning node with no camera-table lookup, so the comparison
            // relies on that table leaving these chroma values as they are.
            short y = 0, ry = begin.ry, by = begin.by;
            a.univYC3D->getWith1DFast2(&y, &ry, &by, 1);
            short wy, wry, wby;
            PrivateColorSpace::SYRyByToWideYRyByD65(y, ry, by, wy, wry, wby);
            const YRyBy node = a.univMain3DLUT->getGridPoint(0, ri, bi);
            ASSERT_EQ(wy, node.y);
            ASSERT_EQ(wry, node.ry);
            ASSERT_EQ(wby, node.by);
        }
    // Without a single negative node the loop would compare nothing and still pass.
    EXPECT_GT(checked, 0);
}

TEST_F(ColourAdjuster, YcTableOfTheColourSpace)
{
    struct Case
    {
        color_space space;
        bool srgbWhenBuilt;
        bool srgbWhenPrepared;
    };
    // For the unknown space the two choices differ: PrepareYc3DLut has to select the Adobe table,
    // and PrepareYC3D then has to move the pointer to the sRGB one.
    const Case cases[] = {
        {ColorSpaceSRGB, true, true}, {ColorSpaceAdobe, false, false}, {ColorSpaceUnknown, false, true}};
    for (Case const& c : cases)
    {
        boss.sourceAdj->colorSpace = c.space;
        adj->PrepareYc3DLut();
        EXPECT_EQ(c.srgbWhenBuilt ? adj->yclut->YcLut_sRGB : adj->yclut->YcLut_Adobe, adj->univYC3D)
            << c.space;
        adj->PrepareYC3D();
        EXPECT_EQ(c.srgbWhenPrepared ? adj->yclut->YcLut_sRGB : adj->yclut->YcLut_Adobe, adj->univYC3D)
            << c.space;
    }
    // If both names led to the same table, the comparisons above would hold whatever was selected.
    EXPECT_NE(adj->yclut->YcLut_sRGB, adj->yclut->YcLut_Adobe);
}

TEST_F(ColourAdjuster, ExposureGain)
{
    struct Case
    {
        int exposure;
        int gain;
    };
    // The gain is 64 x 2^(exposure / 300), cut to an integer: 300 doubles it to 128 and -600
    // quarters it to 16. For 150 it is 64 x 1.414 = 90.5, stored as 90.
    const Case cases[] = {{0, 64}, {300, 128}, {-300, 32}, {-600, 16}, {150, int(std::pow(2.0, 0.5) * 64.0)}};
    for (Case const& c : cases)
    {
        // Writes the remembered setting directly, so the gain is tested without Refer and its
        // flags.
        adj->lastUserExposure = c.exposure;
        adj->PrepareAdjustExposure();
        EXPECT_EQ(c.gain, adj->univAdjustExposure) << c.exposure;
    }
}

TEST_F(ColourAdjuster, ChromaCompressionAndContrastTables)
{
    // The factor is 1024 up to the start level and 0 from the end level on, with a straight line
    // between. At 6000 it is 1024 - 1024 x 2000 / 4000 = 512, at 5000 it is 768; a luminance below
    // zero still gives 1024.
    adj->univhdcmStartComp = 4000;
    adj->univhdcmEndComp = 8000;
    const int ys[] = {6000, 4000, 8000, 0, 5000, 16383, -20};
    // Each factor is computed from the luminance at the same index of invUnivYGamma, so the order
    // of ys fixes which result is expected where. Entries from 7 on keep what they held.
    for (int i = 0; i < 7; ++i)
        adj->invUnivYGamma[i] = short(ys[i]);
    adj->SetChromaConpression1D();
    EXPECT_EQ(512, adj->univChromaConpression1D[0]);
    EXPECT_EQ(1024, adj->univChromaConpression1D[1]);
    EXPECT_EQ(0, adj->univChromaConpression1D[2]);
    EXPECT_EQ(1024, adj->univChromaConpression1D[3]);
    EXPECT_EQ(int(-1024.0 / 4000 * 1000 + 1024.0), adj->univChromaConpression1D[4]);
    EXPECT_EQ(0, adj->univChromaConpression1D[5]);
    EXPECT_EQ(1024, adj->univChromaConpression1D[6]);

    const short lowest[4] = {0, 384, 768, 1152};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(lowest[i], adj->absYLowestContrast[i]);
        EXPECT_EQ(0, adj->absYHighestContrast[i]);
    }
    // min[1] = 135, min[2] = 166: entries 8..11 rise from 16 x 135 by (166 - 135) x 4.
    EXPECT_EQ(16 * 135 + 2 * 124, adj->absYLowestContrast[10]);
    // The upper table starts this segment at 16 in entry 8 and climbs by 8 an entry, which makes
    // entry 11 equal to 40.
    EXPECT_EQ(16 * 1 + 3 * 8, adj->absYHighestContrast[11]);
    // Both tables share the same upper end, where an entry is 64 times its index: 319 gives 20416
    // and 320 gives 20480. The last one, 64 x 511 = 32704, still fits a 16-bit signed value.
    for (int16_t const* t : {adj->absYLowestContrast, adj->absYHighestContrast})
    {
        EXPECT_EQ(20416, t[319]);
        EXPECT_EQ(20480, t[320]);
        EXPECT_EQ(64 * 511, t[511]);
    }
}

// Chips above 255 use the resampling maker, which without a camera table leaves the 2-D table as it was;
// every other chip the chroma-matrix maker.
TEST_F(ColourAdjuster, CameraTableMakerByChip)
{
    struct Case
    {
        chip_id chip;
        bool rebuilt;
    };
    const Case cases[] = {
        {ChipBrenn, false}, {ChipDwyle, false}, {ChipSorvik, true}, {ChipUnknown, true}, {ChipPilo2, true}};
    for (Case const& c : cases)
    {
        boss.chipID = c.chip;
        // Puts the table into the same known state for each chip, so that a result of the previous
        // case cannot pass for a rebuild in this one.
        adj->univCamera2D->setThroughLut();
        RyByDy poison{1234, -1234, 0};
        adj->univCamera2D->setGridPoint(70, 50, poison);
        // A second marker: the chroma-matrix maker overwrites it with the source record's matrix,
        // whereas the resampling path leaves -9 in place.
        std::fill(adj->absChromaDefMtx, adj->absChromaDefMtx + 8, short(-9));
        adj->PrepareCameraColor2D();
        const RyByDy node = adj->univCamera2D->getGridPoint(70, 50);
        // One changed component is enough to prove a rebuild, because the poisoned pair is gone.
        EXPECT_EQ(c.rebuilt, node.ry != 1234 || node.by != -1234) << c.chip;
        EXPECT_EQ(c.rebuilt ? boss.sourceAdj->absCaptureChromaDefMtx[0] : -9, adj->absChromaDefMtx[0])
            << c.chip;
    }
}

TEST_F(ColourAdjuster, CopyTakesTheTablesAndCompares)
{
    Apply(user);
    ConsumAdj copy(*adj);
    EXPECT_TRUE(copy == *adj);
    EXPECT_EQ(adj->univAdjustWhiteBalance[0], copy.univAdjustWhiteBalance[0]);
    EXPECT_EQ(*adj->univMain3DLUT, *copy.univMain3DLUT);
    // Equal contents at different addresses: the copy owns its own main table, so changing one
    // object does not alter the other.
    EXPECT_NE(adj->univMain3DLUT, copy.univMain3DLUT);
    // The first Apply leaves the saturation flag at UPDATED, so the subtraction gives 0 and the
    // two objects differ in this one flag.
    copy.flagUserSaturation = ConsumAdj::UPDATED - adj->flagUserSaturation;
    EXPECT_TRUE(copy != *adj);
    copy = *adj;
    EXPECT_TRUE(copy == *adj);
    // A single changed table entry has to break equality, so the comparison must look into the
    // tables and not stop at flags and scalars.
    copy.univMain3DLUT->lut3d[7].ry = short(copy.univMain3DLUT->lut3d[7].ry + 1);
    EXPECT_FALSE(copy.equal(*adj));
}

// The master adjuster applies the demosaic adjuster first: after one Apply in grey-point mode the colour
// stage's gains are already the new grey-point gains over the as-shot ones.
TEST(ColourAdjusterEngine, GreyPointGainsReachTheColourStageInOneApply)
{
    synthetic::EngineSetup setup;
    synthetic::MosaicSpec mosaic;
    mosaic.width = 256;
    mosaic.height = 128;
    mosaic.noise = false;
    // A patch that is not grey in camera terms, so that the measured gains differ from 1.
    mosaic.patches.push_back({20, 20, 59, 59, {900, 1500, 1100, 1500}});
    ASSERT_EQ(ErrorNone, setup.Init(synthetic::CameraSpec{}, mosaic, {{256, 128, true}}));
    Manager& manager = setup.manager;
    Adjuster ua = setup.user;
    ASSERT_TRUE(manager.Refer(ua));
    // A complete Apply in the initial mode comes first, so the grey-point gains have to replace
    // values that are already in use.
    manager.Apply();
    ua.userWhiteBalanceMode = WhiteBalanceGrayPoint;
    // The measured rectangle 30..49 lies ten pixels inside the patch 20..59 on each side, which
    // keeps the patch edges out of the measurement.
    ua.userGrayPointX0 = 30;
    ua.userGrayPointY0 = 30;
    ua.userGrayPointX1 = 49;
    ua.userGrayPointY1 = 49;
    ASSERT_TRUE(manager.Refer(ua));
    manager.Apply();
    DemoAdj const& demo = *manager._bossAdj->demoAdj;
    ConsumAdj const& consum = *manager._bossAdj->consumAdj;
    EXPECT_NE(1.0f, demo.grayPointWhiteBalanceR);
    EXPECT_NE(1.0f, demo.grayPointWhiteBalanceB);
    // Gains are in 1/1024, so the green gain of 1 is 1024. The as-shot gain is divided out and the
    // grey-point gain multiplied in: 2 and 3 would give 1536. The result is cut to an integer, so
    // the float operations are kept in this exact order.
    EXPECT_EQ(int((1.0f / demo.whiteBalanceR) * demo.grayPointWhiteBalanceR * 1024.0f),
              consum.univAdjustWhiteBalance[0]);
    EXPECT_EQ(1024, consum.univAdjustWhiteBalance[1]);
    EXPECT_EQ(int((1.0f / demo.whiteBalanceB) * demo.grayPointWhiteBalanceB * 1024.0f),
              consum.univAdjustWhiteBalance[2]);
}

// Whole images through the engine, both kernel sets, every camera of the catalogue and both switch settings:
// every final sample is in 0..16383.
TEST(ColourAdjusterEngine, FinalPlanesStayInRange)
{
    for (synthetic::CameraSpec const& cam : synthetic::CameraCatalogue())
        for (int block : {0, 1})
        {
            // A new engine for each camera and switch setting, so no table or flag carries over
            // between combinations.
            synthetic::EngineSetup setup;
            synthetic::MosaicSpec mosaic;
            mosaic.width = 256;
            mosaic.height = 96;
            ASSERT_EQ(ErrorNone, setup.Init(cam, mosaic, {{256, 96, false}}));
            Adjuster ua = setup.user;
            ua.userFlagHueTurnBlock = block;
            ua.userSaturation = 40;
            ua.userHue = 3;
            ua.userExposure = -200;
            ASSERT_TRUE(setup.manager.Refer(ua));
            setup.manager.Apply();
            for (int aggressive : {0, 1})
            {
                RendererConf conf;
                conf._aggressive = aggressive;
                // Both kernel sets render through the same manager with the same tables; the
                // status is reset before each pass.
                setup.manager.ResetStatus();
                ASSERT_EQ(ErrorNone, synthetic::RenderAll(setup.manager, 2, conf));
                for (plane_tag tag : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
                {
                    Plane const* p = setup.manager.GetPlane(tag, 0);
                    for (int y = 0; y < p->Height(); ++y)
                        for (int x = 0; x < p->Width(); ++x)
                        {
                            const int v = p->GetPixel(x, y);
                            // The limit is 2^14 - 1. ASSERT ends the test at the first bad sample;
                            // EXPECT could print a failure for each of the 24576 samples of a
                            // plane.
                            ASSERT_TRUE(v >= 0 && v <= 16383)
                                << cam.model << " " << block << " " << aggressive;
                        }
                }
            }
        }
}

} // namespace
