/*
 * Runs a Manager through its life on synthetic input: Init takes a mosaic and camera records,
 * AddNewPlaneSet adds tiled image planes at a given size, and Refer takes changed user settings.
 * Progress is kept as a status number per tile, and the tests use 100, 200 and 10000. Refer works
 * out the level from which work must be repeated, stores it as the required status and lowers
 * tiles that are above it. EngineSetup keeps the mosaic, records, settings and manager together
 * for most tests. The last test works on a BossAdj alone, the adjuster a Manager holds and passes
 * settings to.
 */
#include "Adjuster.h"
#include "BossAdj.h"
#include "EngineSetup.h"
#include "Manager.h"
#include "Parameter.h"
#include "SorvikAdj.h"
#include "TREParameter.h"
#include "UmbelAdj.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavu_morvane
{
namespace
{

using synthetic::CameraSpec;
using synthetic::EngineSetup;

// With tiles of 256 this size gives three columns and two rows, the last ones partly filled. The
// tile counts and bounds checked below depend on it.
synthetic::MosaicSpec SmallMosaic()
{
    synthetic::MosaicSpec spec;
    spec.width = 600;
    spec.height = 300;
    return spec;
}

TEST(Manager, SetUpErrorsLeaveTheManagerEmpty)
{
    CameraSpec cam;
    synthetic::MosaicSpec spec = SmallMosaic();
    Plane mosaic;
    ASSERT_EQ(synthetic::MakeMosaic(spec, mosaic), ErrorNone);
    synthetic::CameraRecords records = synthetic::MakeCameraRecords(cam, spec.width, spec.height);
    Adjuster user = synthetic::UserSettings(cam);
    Adjuster portrait = user;
    portrait.userSelectColorMode = ColorModePortrait; // no record of this mode
    // Copies the list of pointers, not the records, so the null entry doesn't disturb the cases
    // that use the full list.
    std::vector<Parameter const*> withHole = records.list;
    withHole[1] = nullptr;
    const int n = int(records.list.size());

    struct InitCase
    {
        std::string name;
        Plane* plane;
        int num;
        Parameter const** list;
        Adjuster const* user;
        std::string output;
    };
    // Each case spoils one argument and leaves the others valid. Only the null plane prints a
    // message; the other failures must be silent.
    const std::vector<InitCase> cases = {
        {"null plane", nullptr, n, records.list.data(), &user, "raw plane is null\n"},
        {"no records", &mosaic, 0, records.list.data(), &user, ""},
        {"null list", &mosaic, n, nullptr, &user, ""},
        {"null record", &mosaic, n, withHole.data(), &user, ""},
        {"no record of the mode", &mosaic, n, records.list.data(), &portrait, ""},
        {"no user settings", &mosaic, n, records.list.data(), nullptr, ""},
    };
    for (InitCase const& c : cases)
    {
        // Uses a new manager for each case, so nothing left by an earlier failure can hide what
        // this one leaves.
        Manager m;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.Init(c.plane, c.num, c.list, c.user), ErrorInit) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
        EXPECT_EQ(m._bossAdj, nullptr) << c.name;
        EXPECT_EQ(m._numParameters, 0) << c.name;
        EXPECT_EQ(m.GetFullRawPlane(), nullptr) << c.name;
        // An empty manager answers without records.
        EXPECT_EQ(m.ParameterForColorMode(ColorModeAsShot), nullptr);
        EXPECT_EQ(m.ParameterForColorMode(ColorModeStandard), nullptr);
        EXPECT_FALSE(m.IsValidColorMode(ColorModeAsShot));
        EXPECT_FALSE(m.IsValidColorMode(ColorModeStandard));
        EXPECT_FALSE(m.Refer(user));
        EXPECT_FALSE(m.Changed(user));
        // Neither call has an adjuster to pass its work to, and both must simply return.
        m.Apply();
        m.ApplyTRE(TREParameter());
    }
}

// The full-size set reads the manager's mosaic: a new mosaic takes that set with the old one, instead of
// leaving it to read freed samples; a reduced set keeps its own copy.
TEST(Manager, NewMosaicDropsTheSetReadingTheOldOne)
{
    EngineSetup e;
    // Set 0 has the mosaic's full size and no cache; set 1 is half as wide and high, and has one.
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {{600, 300, false}, {300, 150, true}}), ErrorNone);
    ASSERT_NE(e.manager.GetPlane(PlaneRaw, 0), nullptr);
    // Equal memory addresses show that set 0 has no samples of its own, which is why it can't
    // outlive the mosaic.
    EXPECT_EQ(e.manager.GetPlane(PlaneRaw, 0)->MemoryTop(), e.manager.GetFullRawPlane()->MemoryTop());
    ASSERT_EQ(e.manager.Init(&e.mosaic, int(e.records.list.size()), e.records.list.data(), &e.user),
              ErrorNone);
    EXPECT_EQ(e.manager.GetPlane(PlaneRaw, 0), nullptr);
    EXPECT_EQ(e.manager.NumTiles(0), 0);
    EXPECT_NE(e.manager.GetPlane(PlaneRaw, 1), nullptr);
    // The full-size set has to be added again after Init; it then reads the new mosaic.
    ASSERT_EQ(e.manager.AddNewPlaneSet(600, 300, 256, false, 0), ErrorNone);
    EXPECT_EQ(e.manager.GetPlane(PlaneRaw, 0)->MemoryTop(), e.manager.GetFullRawPlane()->MemoryTop());
}

TEST(Manager, InitCopiesRecordsAndChipAdjustments)
{
    EngineSetup e;
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {}), ErrorNone);
    Manager const& m = e.manager;
    ASSERT_EQ(m._numParameters, int(e.records.list.size()));
    for (int i = 0; i < m._numParameters; ++i)
    {
        EXPECT_EQ(m._parameterList[i].colorMode, e.records.list[i]->colorMode);
        // Each copy points at the manager's own copy of its chip record, never at the caller's.
        EXPECT_EQ(m._parameterList[i].sorvikAdj, &m._sorvikAdjList[i]);
    }
    Manager fresh; // the level stays 0 until a reset, a cache switch or a Refer
    // Makes no plane set and calls neither Refer nor ResetStatus, so the required status is seen
    // as Init leaves it.
    ASSERT_EQ(fresh.Init(&e.mosaic, int(e.records.list.size()), e.records.list.data(), &e.user), ErrorNone);
    EXPECT_EQ(fresh._requiredStatus, 0);
    ASSERT_NE(m._bossAdj, nullptr);
    EXPECT_NE(m._bossAdj->umbelAdj, nullptr);
    EXPECT_EQ(m._bossAdj->colorMode, ColorModeStandard);
    EXPECT_EQ(m._bossAdj->modelID, ModelFir);
    Plane const* raw = m.GetFullRawPlane();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Margin(), 22);
    // The bottom right pixel shows that the copy reaches the end of the picture although the two
    // planes need not have the same margin.
    EXPECT_EQ(raw->GetPixel(599, 299), e.mosaic.GetPixel(599, 299));
    EXPECT_EQ(m._bossAdj->_planeRaw, raw);
}

// A plane of the full raw plane's layout hands its samples over when asked to; any other plane is copied
// and left as it was.
TEST(Manager, InitTakesOnlyARawPlaneOfItsOwnLayout)
{
    CameraSpec cam;
    const synthetic::MosaicSpec spec = SmallMosaic();
    Plane mosaic;
    ASSERT_EQ(synthetic::MakeMosaic(spec, mosaic), ErrorNone);
    synthetic::CameraRecords records = synthetic::MakeCameraRecords(cam, spec.width, spec.height);
    const Adjuster user = synthetic::UserSettings(cam);
    struct Case
    {
        int margin;
        bool take;
        bool taken;
    };
    // Handing over needs both the flag and the right margin. Margins 0 and 8 fail on the layout,
    // and the last case fails on the flag alone.
    for (Case const c : {Case{kRawPlaneMargin, true, true}, Case{0, true, false}, Case{8, true, false},
                         Case{kRawPlaneMargin, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << (c.take ? ", take" : ", copy"));
        Plane given;
        ASSERT_EQ(given.Init(spec.width, spec.height, c.margin), ErrorNone);
        // Fills the new plane from the shared mosaic, which is never handed over itself and so
        // remains the reference for all four cases.
        given = mosaic;
        // The address is noted before Init, because a plane that was taken is no longer valid
        // afterwards.
        short const* samples = given.ImageTop();
        Manager m;
        ASSERT_EQ(m.Init(&given, int(records.list.size()), records.list.data(), &user, c.take), ErrorNone);
        Plane const* raw = m.GetFullRawPlane();
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->Margin(), kRawPlaneMargin);
        // The same address means the samples moved without being copied; a different one means the
        // manager made its own.
        EXPECT_EQ(raw->ImageTop() == samples, c.taken);
        EXPECT_EQ(given.IsValid(), !c.taken);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{599, 0}, std::pair{311, 157}, std::pair{599, 299}})
        {
            EXPECT_EQ(raw->GetPixel(x, y), mosaic.GetPixel(x, y)) << x << "," << y;
        }
        if (!c.taken)
        {
            EXPECT_EQ(given.GetPixel(311, 157), mosaic.GetPixel(311, 157));
        }
    }
}

TEST(Manager, ColourModeSelection)
{
    struct ModeCase
    {
        std::string name;
        model_id model;
        bool asShotRecord;
        bool validAsShot;
        bool asShotRecordFound;
    };
    // Whether the as-shot mode is valid and whether a record for it exists are separate questions.
    // The first case answers yes and no, and Refer must then refuse although the mode is valid.
    const std::vector<ModeCase> cases = {
        {"as-shot model without as-shot record", ModelHazel, false, true, false},
        {"as-shot model with as-shot record", ModelFir, true, true, true},
        {"older model", ModelCedar, false, false, false},
    };
    for (ModeCase const& c : cases)
    {
        CameraSpec cam;
        cam.model = c.model;
        cam.asShotRecord = c.asShotRecord;
        cam.modes = {ColorModeStandard, ColorModeVivid};
        EngineSetup e;
        ASSERT_EQ(e.Init(cam, SmallMosaic(), {{600, 300, true}}), ErrorNone) << c.name;
        Manager& m = e.manager;
        EXPECT_EQ(m.IsValidColorMode(ColorModeAsShot), c.validAsShot) << c.name;
        Parameter const* asShot = m.ParameterForColorMode(ColorModeAsShot);
        EXPECT_EQ(asShot != nullptr, c.asShotRecordFound) << c.name;
        if (asShot != nullptr)
        {
            EXPECT_TRUE(asShot->isAsShot) << c.name;
        }
        EXPECT_TRUE(m.IsValidColorMode(ColorModeVivid)) << c.name;
        EXPECT_FALSE(m.IsValidColorMode(ColorModeSepia)) << c.name;
        ASSERT_NE(m.ParameterForColorMode(ColorModeVivid), nullptr);
        EXPECT_EQ(m.ParameterForColorMode(ColorModeVivid)->colorMode, ColorModeVivid);

        Adjuster ua = e.user;
        ua.userSelectColorMode = ColorModeAsShot;
        // Raises the tile to the finished level first, so that a drop to 100 can be told from a
        // tile that never moved.
        m.SetTileStatus(10000, 0, 0);
        testing::internal::CaptureStdout();
        const bool taken = m.Refer(ua);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(taken, c.asShotRecordFound) << c.name;
        EXPECT_EQ(output, c.asShotRecordFound ? "" : "invalid color mode\n") << c.name;
        // A refused mode changes nothing; a new mode develops every tile again.
        EXPECT_EQ(m.TileStatus(0, 0), c.asShotRecordFound ? 100 : 10000) << c.name;
        EXPECT_EQ(m._bossAdj->colorMode, ColorModeStandard) << c.name; // the as-shot record is of that mode
        EXPECT_EQ(m._bossAdj->isAsShot, c.asShotRecordFound) << c.name;
    }
}

TEST(Manager, ReferSetsTheRequiredLevelAndLowersTiles)
{
    EngineSetup e;
    // The sets have 3 x 2 and 3 x 1 tiles: a width of 520 needs a third column for its last 8
    // pixels. Both have the three tiles used below.
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {{600, 300, true}, {520, 150, true}}), ErrorNone);
    Manager& m = e.manager;
    ASSERT_EQ(m.NumTiles(0), 6);
    ASSERT_EQ(m.NumTiles(1), 3);
    struct ReferCase
    {
        std::string name;
        // A plain function pointer is enough here, since the lambdas in the table capture nothing.
        void (*change)(Adjuster&);
        int level;
        int statusOf10000, statusOf200, statusOf100;
    };
    // A tile ends at the lower of its old status and the new level. A contrast change gives level
    // 200, so a tile at 10000 drops to 200 while those at 200 and 100 stay.
    const std::vector<ReferCase> cases = {
        {"identical", [](Adjuster&) {}, 10000, 10000, 200, 100},
        {"contrast", [](Adjuster& a) { a.userContrast += 10; }, 200, 200, 200, 100},
        {"NR amount", [](Adjuster& a) { a.userNRAmount += 10; }, 100, 100, 100, 100},
        {"colour mode", [](Adjuster& a) { a.userSelectColorMode = ColorModeVivid; }, 100, 100, 100, 100},
    };
    // The manager remembers the settings of the last Refer, so each case builds on the one before;
    // starting again from e.user would add a second change.
    Adjuster current = e.user;
    for (ReferCase const& c : cases)
    {
        for (int set = 0; set < 2; ++set)
        {
            // Sets the tiles in both plane sets, because one Refer must lower the tiles of all
            // sets and not just those of the first.
            m.SetTileStatus(10000, 0, set);
            m.SetTileStatus(200, 1, set);
            m.SetTileStatus(100, 2, set);
        }
        Adjuster next = current;
        c.change(next);
        // Has to come before Refer, which takes the settings over; after it the same question is
        // answered with false.
        EXPECT_EQ(m.Changed(next), next != current) << c.name;
        EXPECT_TRUE(m.Refer(next)) << c.name;
        EXPECT_EQ(m._requiredStatus, c.level) << c.name;
        for (int set = 0; set < 2; ++set)
        {
            EXPECT_EQ(m.TileStatus(0, set), c.statusOf10000) << c.name;
            EXPECT_EQ(m.TileStatus(1, set), c.statusOf200) << c.name;
            EXPECT_EQ(m.TileStatus(2, set), c.statusOf100) << c.name;
        }
        EXPECT_FALSE(m.Changed(next)) << c.name;
        EXPECT_EQ(m._bossAdj->colorMode, next.userSelectColorMode) << c.name;
        current = next;
    }
}

TEST(Manager, PlaneSetIndexesAndFallbacks)
{
    Manager fresh;
    EXPECT_EQ(fresh.Width(0), 0);
    EXPECT_EQ(fresh.NumTiles(0), 0);
    EXPECT_EQ(fresh.TileStatus(0, 0), 0);
    EXPECT_TRUE(fresh.UsingCache(0));
    // Starts with ones, so the zeros below prove that Sample wrote all eight entries without any
    // image to read.
    short pixel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    fresh.Sample(3, 3, pixel);
    for (short v : pixel)
        EXPECT_EQ(v, 0);

    EngineSetup e;
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {{600, 300, false}}), ErrorNone);
    Manager& m = e.manager;
    // The indexes just outside the accepted range 0..2. Calls that return a status refuse them,
    // and the getters answer with fixed values.
    for (int bad : {-1, 3})
    {
        EXPECT_EQ(m.AddNewPlaneSet(64, 64, 256, true, bad), ErrorInit) << bad;
        EXPECT_EQ(m.UseCache(true, bad), ErrorInit) << bad;
        EXPECT_EQ(m.GetPlane(PlaneRaw, bad), nullptr) << bad;
        EXPECT_EQ(m.Width(bad), 0) << bad;
        EXPECT_EQ(m.Height(bad), 0) << bad;
        EXPECT_TRUE(m.UsingCache(bad)) << bad;
        EXPECT_EQ(m.TileSize(bad), 0) << bad;
        EXPECT_EQ(m.XNum(bad), 0) << bad;
        EXPECT_EQ(m.YNum(bad), 0) << bad;
        EXPECT_EQ(m.TileStatus(0, bad), 0) << bad;
        int b[4] = {7, 7, 7, 7};
        m.Bounds(0, &b[0], &b[1], &b[2], &b[3], bad);
        // The sum of 28 is four times the 7 put in, so the bounds were left alone.
        EXPECT_EQ(b[0] + b[1] + b[2] + b[3], 28) << bad;
        m.SetTileStatus(200, 0, bad);
    }
    // Index 2 is in range but no set was added there, and it answers in the same way as a bad
    // index.
    EXPECT_TRUE(m.UsingCache(2));
    EXPECT_EQ(m.GetPlane(PlaneCacheR, 0), nullptr);
    EXPECT_EQ(m.GetPlane(PlaneCacheA, 0), nullptr);
    // The browser's call on its set without cache is refused and changes nothing.
    m.SetTileStatus(10000, 0, 0);
    EXPECT_EQ(m.UseCache(false, 0), ErrorInit);
    EXPECT_EQ(m.TileStatus(0, 0), 10000);
    EXPECT_EQ(m.UseCache(true, 0), ErrorNone);
    EXPECT_NE(m.GetPlane(PlaneCacheR, 0), nullptr);
    // Switching the cache on drops the tile from 10000 to 100 and sets the required status to
    // match, so the tiles are developed again into the new planes.
    EXPECT_EQ(m.TileStatus(0, 0), 100);
    EXPECT_EQ(m._requiredStatus, 100);

    ASSERT_EQ(m.AddNewPlaneSet(74, 36, 256, true, 1), ErrorNone);
    m.SetTileStatus(10000, 0, 1);
    // Adding a set at an index in use replaces it. The size, the cache setting and the tile status
    // must all be those of the new set.
    ASSERT_EQ(m.AddNewPlaneSet(150, 74, 256, false, 1), ErrorNone);
    EXPECT_EQ(m.GetPlane(PlaneFinalG, 1)->Width(), 150);
    EXPECT_EQ(m.Width(1), 150);
    EXPECT_FALSE(m.UsingCache(1));
    EXPECT_EQ(m.TileStatus(0, 1), 100);
    EXPECT_EQ(m.XNum(0), 3);
    EXPECT_EQ(m.YNum(0), 2);
    int b[4];
    // Tile 2 is the third in the first row. Its left edge is 2 * 256 = 512, its right edge would
    // be 767 and is held to 599, and its last row is 255; the bounds are inclusive.
    m.Bounds(2, &b[0], &b[1], &b[2], &b[3], 0);
    EXPECT_EQ(b[0], 512);
    EXPECT_EQ(b[2], 599);
    EXPECT_EQ(b[3], 255);
}

TEST(Manager, DiscardAndResetStatus)
{
    EngineSetup e;
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {{600, 300, true}}), ErrorNone);
    Manager& m = e.manager;
    m.GetPlane(PlaneFinalR, 0)->Fill(short(77));
    m.SetTileStatus(10000, 3, 0);
    // The settings are unchanged, so this puts the required status at 10000. Without it the checks
    // below could not tell Discard, which leaves that status, from ResetStatus, which sets it to
    // 100.
    ASSERT_TRUE(m.Refer(e.user));
    EXPECT_EQ(m._requiredStatus, 10000);
    m.Discard();
    EXPECT_EQ(m._requiredStatus, 10000);
    EXPECT_EQ(m.TileStatus(3, 0), 100);
    // Discard also clears the picture: the 77 written above is gone.
    EXPECT_EQ(m.GetPlane(PlaneFinalR, 0)->GetPixel(10, 10), 0);
    m.SetTileStatus(200, 3, 0);
    m.ResetStatus();
    EXPECT_EQ(m._requiredStatus, 100);
    EXPECT_EQ(m.TileStatus(3, 0), 100);
}

// A master adjuster whose stage adjusters fail by throwing, as a colour table maker can.
template <typename Thrown>
class ThrowingBoss : public BossAdj
{
    // Throws a default-made object, so the type given must be constructible without arguments.
    void Refer(Adjuster const&) override { throw Thrown(); }
    void Apply() override { throw Thrown(); }
    void ApplyTRE(TREParameter const&) override { throw Thrown(); }
};

struct RuntimeFailure : std::runtime_error
{
    // The standard runtime_error has no default constructor, so this type adds one for use with
    // ThrowingBoss.
    RuntimeFailure() : std::runtime_error("stage adjuster failed") {}
};

template <typename Thrown>
void ExpectNothingEscapes()
{
    EngineSetup e;
    ASSERT_EQ(e.Init(CameraSpec{}, SmallMosaic(), {{600, 300, true}}), ErrorNone);
    Manager& m = e.manager;
    auto* thrower = new ThrowingBoss<Thrown>;
    // Init has to come first, because the settings are then copied into the userAdj object it
    // leaves behind. With equal settings on both sides, contrast is the only change Refer sees.
    ASSERT_EQ(thrower->Init(m.GetFullRawPlane(), &m), ErrorNone);
    *thrower->userAdj = e.user;
    // The manager holds its adjuster by a raw pointer, so the old one must be deleted before the
    // pointer is overwritten.
    delete m._bossAdj;
    m._bossAdj = thrower;
    Adjuster next = e.user;
    next.userContrast = 30;
    // Refer still returns true when the adjuster throws, and the required level of 200 for a
    // contrast change is set all the same.
    EXPECT_NO_THROW(EXPECT_TRUE(m.Refer(next)));
    EXPECT_EQ(m._requiredStatus, 200);
    EXPECT_NO_THROW(m.Apply());
    EXPECT_NO_THROW(m.ApplyTRE(TREParameter()));
}

TEST(Manager, ExceptionsOfStageAdjustersStayInside)
{
    ExpectNothingEscapes<std::bad_alloc>();
    ExpectNothingEscapes<RuntimeFailure>();
    // A type with no link to std::exception: a handler for standard exceptions alone would let it
    // through.
    struct Code
    {
        error_t code = ErrorBug;
    };
    ExpectNothingEscapes<Code>();
}

TEST(BossAdj, FreshInitAndEquality)
{
    BossAdj a;
    EXPECT_EQ(a.colorSpace, ColorSpaceUnknown);
    EXPECT_EQ(a.modelID, ModelUnknown);
    EXPECT_EQ(a.colorMode, ColorModeUnknown);
    EXPECT_EQ(a.chipID, ChipUnknown);
    EXPECT_FALSE(a.isAsShot);
    EXPECT_EQ(a.sourceAdj, nullptr);
    EXPECT_EQ(a.umbelAdj, nullptr);

    // Init accepts a null plane and a null manager, which lets the adjuster be tested alone.
    ASSERT_EQ(a.Init(nullptr, nullptr), ErrorNone);
    ASSERT_EQ(a.InitTRE(nullptr), ErrorNone);
    UmbelAdj* umbel = a.umbelAdj;
    ASSERT_EQ(a.Init(nullptr, nullptr), ErrorNone);
    EXPECT_EQ(a.umbelAdj, umbel); // Init keeps the dynamic-range adjuster
    EXPECT_NE(a.userAdj, nullptr);

    BossAdj b;
    ASSERT_EQ(b.Init(nullptr, nullptr), ErrorNone);
    synthetic::CameraSpec cam;
    Parameter record("record");
    synthetic::FillRecord(record, cam, ColorModeVivid, 64, 64);
    // Being as-shot is a flag beside the colour mode, so a record can be as-shot and vivid at
    // once, and both must arrive in the adjuster.
    record.isAsShot = true;
    Adjuster ua;
    b.CreateFromSource(record, ua);
    EXPECT_TRUE(b.isAsShot);
    EXPECT_EQ(b.colorMode, ColorModeVivid);
    EXPECT_EQ(b.modelID, ModelFir);
    EXPECT_EQ(b.chipID, ChipSorvik);
    EXPECT_TRUE(*b.sourceAdj == record);
    // Only the user settings are compared.
    EXPECT_TRUE(a == b);
    ua.userHue = 5;
    // Called again with the same record, so the hue is the only thing that can make the two
    // adjusters differ.
    b.CreateFromSource(record, ua);
    EXPECT_TRUE(a != b);
    // Assignment carries more than comparison looks at: the colour mode and the source record come
    // over as well, although a had no record before.
    a = b;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.colorMode, ColorModeVivid);
    EXPECT_TRUE(*a.sourceAdj == record);
}

} // namespace
} // namespace tavu_morvane
