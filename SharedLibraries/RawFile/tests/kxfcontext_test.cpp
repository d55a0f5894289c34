/*
 * Exercises the raw-file context from opening to rendered planes, on small files that the fixtures
 * build in a temporary folder. The opening tests check how extension, file size, tags and picture
 * size decide the error code and the values the getters return, and what remains after a close.
 * The rendering tests open a file, prime its manager with an adjuster and then run four worker
 * threads over the tiles of one plane set. The workers share an error slot and, when a callback is
 * given, a finished counter. Their planes are compared with those of the single renderer, or with
 * a second context opened under different settings. Priming has to come after the open and before
 * the workers, because it loads the adjuster and the TRE values into the manager that they render
 * from.
 */
#include "KxfContext.h"

#include "DevRenderer.h"
#include "Kx2Fixture.h"
#include "Manager.h"
#include "Parser.h"
#include "Plane.h"
#include "Renderer.h"
#include "ZrwFixture.h"

#include "AddressSpaceLimit.h"
#include "XpImageIo.h"
#include "XpTestSupport.h"
#include "XpThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace tavu_morvane;
using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::KxfRenderingJob;
using namespace rawfixture;

namespace
{

// Adds a single "Standard" mode to the base fixture, so a test that pushes another mode after it
// gets Standard first in the file's order.
ZrwFile Model257(int width, int height)
{
    ZrwFile d = Model257Zrw(width, height);
    ZrwMode standard;
    standard.name = "Standard";
    d.modes.push_back(standard);
    return d;
}

std::string Write(xptest::TempFolder& folder, std::string const& name, Bytes const& bytes)
{
    const std::string path = folder.Path(name);
    // This is an EXPECT because googletest's fatal ASSERT macros work only in functions returning
    // void, and this one returns the path. A failed write is recorded and the test continues with
    // the path.
    EXPECT_TRUE(
        xptest::WriteFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    return path;
}

} // namespace

// The 3000 x 2000 case of the sizes: eighths and sixteenths made even, half size only for set 0.
TEST(KxfContextTest, PlaneSetSizesFollowTheRawSize)
{
    xptest::TempFolder folder;
    const std::string path = Write(folder, "big.ZRW", MakeZrwFile(Model257(3000, 2000)));
    struct Case
    {
        bool half;
        int width, height;
    };
    // The same file is opened at full and at half size. The reduced sets must not change: 3000 / 8
    // = 375 becomes 374, 2000 / 8 = 250 stays, 3000 / 16 = 187 becomes 186 and 2000 / 16 = 125
    // becomes 124.
    for (Case const& c : {Case{false, 3000, 2000}, Case{true, 1500, 1000}})
    {
        SCOPED_TRACE(c.half);
        KXF kxf(c.half);
        ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
        EXPECT_EQ(kxf.Width(), c.width);
        EXPECT_EQ(kxf.Height(), c.height);
        EXPECT_EQ(kxf.ThumbnailWidth(), 374);
        EXPECT_EQ(kxf.ThumbnailHeight(), 250);
        EXPECT_EQ(kxf.IconWidth(), 186);
        EXPECT_EQ(kxf.IconHeight(), 124);
        XpSharedPtr<Manager> manager = kxf.GetOstrelManager();
        ASSERT_TRUE(manager);
        // Set 0 is the main picture, set 1 the thumbnail and set 2 the icon. The manager has to
        // agree with the context's own getters on all three.
        const int sizes[3][2] = {{c.width, c.height}, {374, 250}, {186, 124}};
        for (int set = 0; set < 3; ++set)
        {
            EXPECT_EQ(manager->Width(set), sizes[set][0]) << set;
            EXPECT_EQ(manager->Height(set), sizes[set][1]) << set;
        }
        const int k = c.half ? 2 : 1;
        // The pixel area is in the coordinates of set 0, so half size turns 8, 4, 2992, 1996 into
        // 4, 2, 1496, 998.
        EXPECT_EQ(kxf.GetEffectivePixelsArea(), XpRectTemplate<long>(8 / k, 4 / k, 2992 / k, 1996 / k));
        // The display area stays in full-size coordinates in both cases, so it can't be used to
        // index the planes of a half-size context without scaling.
        EXPECT_EQ(kxf.GetEffectiveAreaForDisplay(), XpRectTemplate<long>(8, 4, 2992, 1996));
        // The manager keeps its own copy of the mosaic; the parser's is released.
        ASSERT_NE(kxf.GetParser(), nullptr);
        EXPECT_EQ(kxf.GetParser()->RawPlane(), nullptr);
        ASSERT_NE(manager->GetFullRawPlane(), nullptr);
        // The mosaic copy stays at 3000 wide even for the half-size context; only the output set
        // shrinks.
        EXPECT_EQ(manager->GetFullRawPlane()->Width(), 3000);
    }
}

// Checks that unusable screennail sizes fall back to 1616 x 1080, and that orientation and colour
// space tags are mapped to the context's own values.
TEST(KxfContextTest, ScreennailSizeAndOrientationFromTheTags)
{
    struct Case
    {
        std::vector<uint32_t> screennail; // 0xB02C: height, width
        uint16_t orientation;
        int width, height, viewInfo;
        uint16_t exifColorSpace = 0;
        int spaceAsShot = 0;
    };
    // The tag stores height before width, so {1080, 1920} reads as 1920 wide and 1080 high. A
    // missing tag, a zero on either side or a side above 8192 replaces both values by the default:
    // 8192 is accepted, 8193 is not. A third value is ignored. Orientations 3, 6 and 8 give views
    // 2, 3 and 1, and the other tested values give 0. Colour space 0xFFFF gives 1, while 1 and 0
    // both give 0.
    const Case cases[] = {
        {{1080, 1920}, 6, 1920, 1080, 3, 0xFFFF, 1},
        {{0, 1920}, 8, 1616, 1080, 1, 1, 0},
        {{1080, 0}, 3, 1616, 1080, 2},
        {{}, 1, 1616, 1080, 0},
        {{}, 0, 1616, 1080, 0},
        {{100000, 100000}, 5, 1616, 1080, 0},
        {{8192, 8192}, 0, 8192, 8192, 0},
        {{1080, 8193}, 0, 1616, 1080, 0},
        {{480, 640, 7}, 0, 640, 480, 0},
    };
    xptest::TempFolder folder;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " width " << c.width);
        ZrwFile d = Model257(64, 64);
        d.area[0] = 0, d.area[1] = 0, d.area[2] = 64, d.area[3] = 64;
        d.screennailSize = c.screennail;
        d.orientation = c.orientation;
        d.exifColorSpace = c.exifColorSpace;
        const std::string path = Write(folder, "o.ZRW", MakeZrwFile(d));
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
        EXPECT_EQ(kxf.ScreenNailWidth(), c.width);
        EXPECT_EQ(kxf.ScreenNailHeight(), c.height);
        // Starts at a value no case expects, so a GetViewInfo that leaves its output untouched
        // fails the check.
        int view = -1;
        kxf.GetViewInfo(&view);
        EXPECT_EQ(view, c.viewInfo);
        EXPECT_EQ(kxf.GetColorSpaceAsShot(), c.spaceAsShot);
        EXPECT_EQ(kxf.HistoryOffset(), 0);
    }
}

// The kind handed to the parser follows the extension, whatever the bytes are.
TEST(KxfContextTest, KindComesFromTheExtension)
{
    xptest::TempFolder folder;
    const Bytes bytes = MakeZrwFile(Model257(64, 64));
    struct Case
    {
        char const* name;
        int kind; // 4: refused before reading
    };
    // Both cases of the letters are accepted, and so is the extension with "tmp" appended. Only
    // the part after the last dot counts, so "f.ZRW.bak" is refused, and a cut-off "ZRWtm" is
    // refused too.
    for (Case const& c : {Case{"a.ZRW", 3}, Case{"b.zrw", 3}, Case{"tmp_1.zrwtmp", 3},
                          Case{"tmp_2.ZRWtmp", 3}, Case{"c.KXF", 1}, Case{"d.kx2", 2}, Case{"e.dat", 4},
                          Case{"noext", 4}, Case{"f.ZRW.bak", 4}, Case{"g.", 4}, Case{"h.ZRWtm", 4}})
    {
        SCOPED_TRACE(c.name);
        error expected = ErrorFormat;
        if (c.kind != 4)
        {
            // The expected result comes from running the parser directly with the kind in the
            // table, so .KXF and .kx2 names on these ZRW bytes must give whatever the parser says.
            // Init takes a mutable pointer, hence a fresh copy for each case.
            Bytes copy = bytes;
            vendor_transferred::Parser parser;
            expected = parser.Init(copy.data(), int(copy.size()), format_id(c.kind), ParamSetting1);
        }
        const std::string path = Write(folder, c.name, bytes);
        KXF kxf(false);
        EXPECT_EQ(kxf.Open(path.c_str(), false), expected);
        // A refusal because of the format is not a file error, so FileOpErr stays 0 even where
        // Open fails.
        EXPECT_EQ(kxf.FileOpErr(), 0);
        EXPECT_EQ(kxf.Width(), expected == ErrorNone ? 64 : 0);
    }
}

// A full-size KX2: its kind, sizes and modes.
TEST(KxfContextTest, OpensAKx2File)
{
    xptest::TempFolder folder;
    Kx2File d;
    d.modes = {{"Standard"}, {"Vivid"}, {"Portrait"}};
    Kx2Expected expected;
    // MakeKx2 also fills in the area and samples it encoded, which lets the checks below compare
    // decoded values with the source instead of with constants.
    const std::string path = Write(folder, "k.KX2", MakeKx2(d, &expected));
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
    EXPECT_EQ(kxf.FormatVersion(), 2);
    EXPECT_EQ(kxf.ModelID(), model_id(2));
    EXPECT_EQ(kxf.Width(), 3904);
    EXPECT_EQ(kxf.Height(), 2600);
    // The reduced sizes follow the same even rounding as for ZRW: 2600 / 8 = 325 becomes 324, and
    // 2600 / 16 = 162 is already even.
    EXPECT_EQ(kxf.ThumbnailWidth(), 488);
    EXPECT_EQ(kxf.ThumbnailHeight(), 324);
    EXPECT_EQ(kxf.IconWidth(), 244);
    EXPECT_EQ(kxf.IconHeight(), 162);
    EXPECT_EQ(kxf.GetEffectiveAreaForDisplay(),
              XpRectTemplate<long>(expected.area[0], expected.area[1], expected.area[2], expected.area[3]));
    std::vector<color_mode> modes(kxf.GetColorModes(), kxf.GetColorModes() + kxf.NumColorModes());
    EXPECT_EQ(modes, (std::vector<color_mode>{ColorModeStandard, ColorModeVivid, ColorModePortrait}));
    EXPECT_EQ(kxf.GetParser()->RawPlane(), nullptr);
    // Samples are stored row by row, so x = 100, y = 50 is element 50 x 3904 + 100 = 195300. The
    // pixel is read from the manager because the parser's plane is already gone.
    EXPECT_EQ(kxf.GetOstrelManager()->GetFullRawPlane()->GetPixel(100, 50),
              short(expected.samples[50 * 3904 + 100]));
}

// Two files opened at once on two threads, as the browser's preview workers and a writer do: each
// context gets its own records (the thread sanitizer watches what they share).
TEST(KxfContextTest, TwoFilesOpenAtOnce)
{
    xptest::TempFolder folder;
    const std::string paths[2] = {Write(folder, "a.ZRW", MakeZrwFile(Model257(768, 512))),
                                  Write(folder, "b.ZRW", MakeZrwFile(Model257(512, 384)))};
    // The counter is shared by the whole process and earlier tests may have raised it, so only the
    // increase is checked.
    const int32_t named = Parameter::calledNumber;
    KXF first(false);
    KXF second(false);
    // Starts as a failure, so the later check can't pass unless the thread stored a result.
    error secondResult = ErrorInit;
    std::thread other([&] { secondResult = second.Open(paths[1].c_str(), false); });
    // An EXPECT rather than an ASSERT: returning from the test here would destroy a joinable
    // std::thread, which terminates the program.
    EXPECT_EQ(first.Open(paths[0].c_str(), false), ErrorNone);
    other.join();
    EXPECT_EQ(secondResult, ErrorNone);
    EXPECT_EQ(first.Width(), 768);
    EXPECT_EQ(second.Width(), 512);
    // Two opens must raise the counter by at least two. The lower bound leaves room for further
    // increments during an open.
    EXPECT_GE(Parameter::calledNumber - named, 2);
}

// Separates the ways Open can fail: file errors set FileOpErr as well as the result, while format
// refusals leave it 0.
TEST(KxfContextTest, FileAndFormatFailures)
{
    xptest::TempFolder folder;
    {
        KXF kxf(false);
        EXPECT_EQ(kxf.Open(folder.Path("missing.ZRW").c_str(), false), ErrorInit);
        EXPECT_NE(kxf.FileOpErr(), 0);
        EXPECT_EQ(kxf.Close(), ErrorNone);
        // Close clears the file error, so it must be read before closing.
        EXPECT_EQ(kxf.FileOpErr(), 0);
    }
    {
        // Over the size cap: refused before any buffer is made (the file is sparse).
        const std::string path = folder.Path("huge.ZRW");
        ASSERT_TRUE(xptest::WriteFile(path, "II*"));
        // Extends the file to one byte over 1 GiB without writing that much data.
        std::filesystem::resize_file(path, (uint64_t(1) << 30) + 1);
        KXF kxf(false);
        EXPECT_EQ(kxf.Open(path.c_str(), false), ErrorMemory);
        EXPECT_EQ(kxf.FileOpErr(), 0x8401);
    }
    {
        // Smaller than the 1/16 set can hold.
        ZrwFile d = Model257(30, 48);
        d.area[2] = 30;
        // One context serves all four opens with no Close between them, so this also checks that a
        // refused file doesn't spoil the next open.
        KXF kxf(false);
        EXPECT_EQ(kxf.Open(Write(folder, "narrow.ZRW", MakeZrwFile(d)).c_str(), false), ErrorFormat);
        d = Model257(64, 31);
        d.area[3] = 31;
        EXPECT_EQ(kxf.Open(Write(folder, "low.ZRW", MakeZrwFile(d)).c_str(), false), ErrorFormat);
        // From 32 on the engine decides: its sets need 4 samples a side.
        d = Model257(32, 64);
        d.area[0] = 0, d.area[2] = 32;
        // 32 / 16 = 2 passes the context's own size check but is below the engine's 4 samples, so
        // the error is ErrorInit and not ErrorFormat.
        EXPECT_EQ(kxf.Open(Write(folder, "small.ZRW", MakeZrwFile(d)).c_str(), false), ErrorInit);
        d = Model257(64, 64);
        d.area[0] = 0, d.area[1] = 0, d.area[2] = 64, d.area[3] = 64;
        EXPECT_EQ(kxf.Open(Write(folder, "least.ZRW", MakeZrwFile(d)).c_str(), false), ErrorNone);
        // 64 / 16 = 4 is exactly the engine's minimum.
        EXPECT_EQ(kxf.IconWidth(), 4);
    }
    {
        // A folder with a raw file's name cannot be read; an empty file is no raw file.
        ASSERT_TRUE(std::filesystem::create_directory(folder.Path("folder.ZRW")));
        KXF kxf(false);
        EXPECT_EQ(kxf.Open(folder.Path("folder.ZRW").c_str(), false), ErrorInit);
        EXPECT_NE(kxf.FileOpErr(), 0);
        const error empty = kxf.Open(Write(folder, "empty.ZRW", Bytes{}).c_str(), false);
        EXPECT_NE(empty, ErrorNone);
        // ErrorInit is what an unreadable file gives, so an empty but readable file must fail with
        // some other error.
        EXPECT_NE(empty, ErrorInit);
        // The folder before it left a file error in this same context; the new open has to clear
        // it.
        EXPECT_EQ(kxf.FileOpErr(), 0);
    }
    {
        // Not a raw file at all: the parser's refusal, unchanged.
        KXF kxf(false);
        const error result =
            kxf.Open(Write(folder, "text.ZRW", Bytes{'h', 'e', 'l', 'l', 'o'}).c_str(), false);
        EXPECT_NE(result, ErrorNone);
        vendor_transferred::Parser parser;
        Bytes hello{'h', 'e', 'l', 'l', 'o'};
        EXPECT_EQ(result, parser.Init(hello.data(), int(hello.size()), FormatZRW, ParamSetting1));
    }
}

// Follows the adjuster through its life: absent before Open, a match for the parser's after it,
// replaced by SetAdjuster and gone after Close.
TEST(KxfContextTest, ColourModesAdjusterAndClose)
{
    xptest::TempFolder folder;
    ZrwFile d = Model257(64, 64);
    ZrwMode vivid;
    vivid.name = "Vivid";
    d.modes.push_back(vivid);
    d.asShotName = "Vivid";
    KXF kxf(false);
    EXPECT_EQ(kxf.GetAdjuster(), nullptr);
    ASSERT_EQ(kxf.Open(Write(folder, "m.ZRW", MakeZrwFile(d)).c_str(), false), ErrorNone);
    // Two modes in the file give three entries, because the as-shot entry is put in front of them.
    ASSERT_EQ(kxf.NumColorModes(), 3);
    EXPECT_EQ(kxf.GetColorModes()[0], ColorModeAsShot);
    EXPECT_EQ(kxf.GetColorModes()[1], ColorModeStandard);
    EXPECT_EQ(kxf.GetColorModes()[2], ColorModeVivid);
    ASSERT_NE(kxf.GetPicVersionMgr(), nullptr); // made on every open; nothing read without the flag
    ASSERT_NE(kxf.GetAdjuster(), nullptr);
    EXPECT_TRUE(*kxf.GetAdjuster() == *kxf.GetParser()->GetAdjuster());
    EXPECT_EQ(kxf.GetColorModeAsShot(), kxf.GetParser()->GetColorModeAsShot());
    EXPECT_EQ(kxf.GetAsShotParameter(), kxf.ParameterForColorMode(kxf.GetParser()->GetColorModeAsShot()));
    EXPECT_TRUE(kxf.IsValidColorMode(ColorModeVivid));
    EXPECT_FALSE(kxf.IsValidColorMode(ColorModeSepia));

    struct Case
    {
        color_mode asked, stored;
    };
    // A mode the file lacks, here Sepia, is replaced by the as-shot mode. The list is built before
    // the first SetAdjuster, so the expected fallback is the value from the open.
    for (Case const& c :
         {Case{ColorModeVivid, ColorModeVivid}, Case{ColorModeSepia, kxf.GetColorModeAsShot()},
          Case{ColorModeStandard, ColorModeStandard}})
    {
        Adjuster a(*kxf.GetAdjuster());
        a.userSelectColorMode = c.asked;
        a.userExposure = 17;
        kxf.SetAdjuster(a);
        EXPECT_EQ(kxf.GetAdjuster()->userSelectColorMode, c.stored) << c.asked;
        // Only the mode is corrected; the other settings of the rejected request are kept.
        EXPECT_EQ(kxf.GetAdjuster()->userExposure, 17);
    }

    EXPECT_EQ(kxf.Close(), ErrorNone);
    // After Close the getters return their empty values: null pointers, zero sizes and counts, -1
    // for the colour space and ColorModeAsShot for the mode.
    EXPECT_EQ(kxf.GetAdjuster(), nullptr);
    EXPECT_FALSE(kxf.GetOstrelManager());
    EXPECT_EQ(kxf.NumColorModes(), 0);
    EXPECT_EQ(kxf.Width(), 0);
    EXPECT_EQ(kxf.GetColorModeAsShot(), ColorModeAsShot);
    EXPECT_EQ(kxf.GetColorSpaceAsShot(), -1);
    EXPECT_FALSE(kxf.IsValidColorMode(ColorModeVivid));
    EXPECT_TRUE(kxf.GetEffectivePixelsArea().IsEmpty());
    // Without a current adjuster the copy is stored as given.
    Adjuster odd;
    odd.userSelectColorMode = ColorModeSepia;
    kxf.SetAdjuster(odd);
    ASSERT_NE(kxf.GetAdjuster(), nullptr);
    EXPECT_EQ(kxf.GetAdjuster()->userSelectColorMode, ColorModeSepia);
}

namespace
{

// The final planes of a plane set, row by row, R then G then B.
std::vector<short> FinalPlanes(Manager& manager, int set)
{
    std::vector<short> out;
    for (plane_tag tag : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
    {
        Plane* plane = manager.GetPlane(tag, set);
        // A missing plane yields an empty result. Callers must check for that first, since two
        // empty results would compare equal.
        if (plane == nullptr)
            return {};
        for (int y = 0; y < plane->Height(); ++y)
            for (int x = 0; x < plane->Width(); ++x)
                out.push_back(plane->GetPixel(x, y));
    }
    return out;
}

// What the loaders do before starting the workers.
void Prime(KXF& kxf, Adjuster const& adjuster)
{
    XpSharedPtr<Manager> manager = kxf.GetOstrelManager();
    // Refer and CalcTreParameters are both given this one copy, so the TRE values are computed for
    // the same settings the manager received, and the caller's adjuster isn't passed on.
    Adjuster copy(adjuster);
    manager->Refer(copy);
    manager->Apply();
    TREParameter tre;
    tavu_ostrel_utility::Renderer::CalcTreParameters(&tre, &kxf, copy);
    manager->ApplyTRE(tre);
}

// Records each reported percentage and can ask for a cancel by returning a nonzero code.
class Progress : public XpImageIoProgressCallback
{
public:
    explicit Progress(int cancelAfter = -1) : _cancelAfter(cancelAfter) {}
    long ProgressCallback(long percent) override
    {
        // The four workers call this from their own threads, so the lock guards both the push and
        // the size test. Tests read the vector without it, but only after the workers are joined.
        std::lock_guard<std::mutex> lock(_mutex);
        percents.push_back(percent);
        // The new entry is already counted, so a limit of 0 cancels on the first call, and a limit
        // of 2 lets two calls pass and cancels from the third on. The default of -1 never cancels.
        return _cancelAfter >= 0 && int(percents.size()) > _cancelAfter ? 0x8607 : 0;
    }
    std::vector<long> percents;

private:
    std::mutex _mutex;
    int _cancelAfter;
};

// An engine renderer whose given tile fails.
class FailingRenderer : public tavu_morvane::Renderer
{
public:
    explicit FailingRenderer(int failing) : _failing(failing) {}
    tavu_morvane::error_t Run(int tileID, RendererConf conf, bool const& cancel) override
    {
        // Tile indices start at 0, so the default of -1 given by RunWorkers matches no tile and
        // the class then behaves as the plain engine renderer.
        if (tileID == _failing)
            return ErrorMemory;
        return tavu_morvane::Renderer::Run(tileID, conf, cancel);
    }

private:
    int _failing;
};

// Results shared by the four workers of one run. Each run needs a new one, because an old error or
// count would carry over.
struct WorkerRun
{
    std::atomic<int32_t> finished{0};
    std::atomic<int32_t> firstError{0};
    int tiles = 0;
};

// Four workers over every tile of the set, tiles dealt by index modulo 4.
void RunWorkers(KXF& kxf, int set, Progress* progress, WorkerRun& run, int failingTile = -1)
{
    XpSharedPtr<Manager> manager = kxf.GetOstrelManager();
    RendererConf conf;
    conf._planeSet = set;
    conf._sharpness = set == 0 ? 1 : 0;
    run.tiles = manager->NumTiles(set);
    std::vector<std::unique_ptr<tavu_morvane::Renderer>> renderers;
    KxfRenderingJob jobs[4];
    for (int i = 0; i < 4; ++i)
    {
        // Each worker has its own renderer, while the manager, the settings and the error slot are
        // shared.
        renderers.push_back(std::make_unique<FailingRenderer>(failingTile));
        ASSERT_EQ(renderers.back()->Init(256), ErrorNone);
        renderers.back()->SetManager(manager.get());
        jobs[i].firstTile = i;
        // This is the total for the set, not a share. Starting at tile i and stepping by four, six
        // tiles are split as 0 and 4, 1 and 5, 2, 3.
        jobs[i].tileCount = run.tiles;
        // The counter is passed only together with a callback, so a run without one leaves
        // finished at 0.
        jobs[i].finishedCounter = progress != nullptr ? &run.finished : nullptr;
        jobs[i].progress = progress;
        jobs[i].renderer = renderers.back().get();
        jobs[i].conf = &conf;
        jobs[i].firstError = &run.firstError;
        jobs[i].thread = XpThreadAllocAndBegin(&KXF::tnRenderingThreadProc, &jobs[i]);
        ASSERT_NE(jobs[i].thread, nullptr);
    }
    // After the joins no worker is writing any more, so callers can read the errors, percentages
    // and planes.
    for (KxfRenderingJob& job : jobs)
        XpThreadJoinAndFree(job.thread);
}

} // namespace

// Renders the same settings once through the utility renderer and once through four workers, in
// separate contexts so that neither can reuse the other's planes.
TEST(KxfContextTest, FourWorkersGiveTheRenderersPlanes)
{
    xptest::TempFolder folder;
    const std::string path = Write(folder, "w.ZRW", MakeZrwFile(Model257(768, 512)));
    KXF single(false);
    KXF workers(false);
    ASSERT_EQ(single.Open(path.c_str(), false), ErrorNone);
    ASSERT_EQ(workers.Open(path.c_str(), false), ErrorNone);
    Adjuster adjuster(*single.GetAdjuster());
    // Moves away from the as-shot settings, so that a worker path that ignored the adjuster or the
    // TRE values would be likely to show up as different planes.
    adjuster.userExposure += 3;
    adjuster.userTREMode = 2;
    adjuster.userTREShadow = 40;
    for (int set : {0, 1})
    {
        SCOPED_TRACE(set);
        tavu_ostrel_utility::Renderer renderer;
        tavu_ostrel_utility::Parameter request;
        request.adjuster = &adjuster;
        request.context = &single;
        request.planeSet = set;
        // The right and bottom edges are inclusive, hence the -1: set 0 ends at 767, 511, and set
        // 1, at 96 x 64, ends at 95, 63.
        request.right = single.GetOstrelManager()->Width(set) - 1;
        request.bottom = single.GetOstrelManager()->Height(set) - 1;
        renderer.Start(&request);
        ASSERT_EQ(renderer.StopError(), 0);
        ASSERT_NE(request.outputR, nullptr);

        Prime(workers, adjuster);
        Progress progress;
        WorkerRun run;
        RunWorkers(workers, set, set == 0 ? &progress : nullptr, run);
        EXPECT_EQ(run.firstError.load(), 0);
        const std::vector<short> expected = FinalPlanes(*single.GetOstrelManager(), set);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(FinalPlanes(*workers.GetOstrelManager(), set) == expected);
        if (set == 0)
        {
            // Every count from 1 to n reported once, as n x 100 / count.
            ASSERT_EQ(run.tiles, 6);
            std::vector<long> percents = progress.percents;
            // Workers finish in no fixed order, so the reports are sorted before comparing.
            // Integer division gives 100 / 6 = 16 for the first tile and 500 / 6 = 83 for the
            // fifth.
            std::sort(percents.begin(), percents.end());
            EXPECT_EQ(percents, (std::vector<long>{16, 33, 50, 66, 83, 100}));
        }
    }
}

// Without the memory cache (a one-shot export) the full-size set has no cache planes and renders the same
// picture in one pass; the reduced sets keep theirs.
TEST(KxfContextTest, WithoutTheMemoryCacheTheFullSizeSetRendersTheSamePicture)
{
    xptest::TempFolder folder;
    const std::string path = Write(folder, "c.ZRW", MakeZrwFile(Model257(768, 512)));
    KXF cached(false);
    KXF oneShot(false);
    // Set before Open, because the plane sets, and with them the choice of cache planes, are made
    // during the open.
    oneShot.SetDevelopmentEngineParameters(ParamSetting1, false);
    ASSERT_EQ(cached.Open(path.c_str(), false), ErrorNone);
    ASSERT_EQ(oneShot.Open(path.c_str(), false), ErrorNone);
    EXPECT_TRUE(cached.GetOstrelManager()->UsingCache(0));
    EXPECT_FALSE(oneShot.GetOstrelManager()->UsingCache(0));
    EXPECT_TRUE(oneShot.GetOstrelManager()->UsingCache(1));
    EXPECT_TRUE(oneShot.GetOstrelManager()->UsingCache(2));

    // Both contexts are primed with this one adjuster, so the cache is the only setting in which
    // they differ.
    Adjuster adjuster(*cached.GetAdjuster());
    adjuster.userExposure += 3;
    adjuster.userTREMode = 2;
    adjuster.userTREShadow = 40;
    adjuster.userEnableNR = 1;
    for (KXF* kxf : {&cached, &oneShot})
    {
        Prime(*kxf, adjuster);
        WorkerRun run;
        RunWorkers(*kxf, 0, nullptr, run);
        EXPECT_EQ(run.firstError.load(), 0);
    }
    const std::vector<short> expected = FinalPlanes(*cached.GetOstrelManager(), 0);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(FinalPlanes(*oneShot.GetOstrelManager(), 0) == expected);
}

// The context is primed once for all three runs, so the later ones also show that a failed or
// cancelled run doesn't block the next.
TEST(KxfContextTest, WorkersReportTileErrorsAndCancel)
{
    xptest::TempFolder folder;
    const std::string path = Write(folder, "e.ZRW", MakeZrwFile(Model257(768, 512)));
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(path.c_str(), false), ErrorNone);
    Prime(kxf, *kxf.GetAdjuster());
    {
        WorkerRun run;
        // Tile 2 belongs to the third worker, whose error must reach the shared slot although the
        // other workers succeed.
        RunWorkers(kxf, 0, nullptr, run, 2);
        EXPECT_EQ(run.firstError.load(), ErrorMemory);
    }
    {
        // The first callback cancels: no worker renders more than the tile it had started.
        Progress progress(0);
        WorkerRun run;
        RunWorkers(kxf, 0, &progress, run);
        // The callback's own code becomes the run's error, which lets a caller tell a cancel from
        // a failed tile.
        EXPECT_EQ(run.firstError.load(), 0x8607);
        // Each of the four workers can report at most the one tile it had in hand, so there are
        // between 1 and 4 reports instead of 6.
        EXPECT_LE(progress.percents.size(), 4u);
        EXPECT_GE(progress.percents.size(), 1u);
    }
    {
        // Without a callback nothing is counted and nothing cancels.
        WorkerRun run;
        RunWorkers(kxf, 2, nullptr, run);
        EXPECT_EQ(run.firstError.load(), 0);
        EXPECT_EQ(run.finished.load(), 0);
    }
    // A null job is accepted and ends at once.
    EXPECT_EQ(KXF::tnRenderingThreadProc(nullptr), nullptr);
}

// Memory running out anywhere in Open (file buffer, decode, engine copies, plane sets) gives 3, never
// an exception out of Open.
TEST(KxfContextTest, OpenUnderMemoryPressure)
{
#if MORVANE_ADDRESS_LIMIT_USABLE && !defined(__SANITIZE_THREAD__)
    // The threadsafe style runs the test binary again for the child process instead of only
    // forking, which matters here because earlier tests have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    xptest::TempFolder folder;
    const std::string path = Write(folder, "p.ZRW", MakeZrwFile(Model257(512, 384)));
    auto run = [&]
    {
        // A set drops repeated codes, so the check depends on which results occur and not on which
        // headroom gives which. The steps run from 64 KiB to 256 MiB.
        std::set<int> results;
        for (size_t headroom :
             {size_t(64) << 10, size_t(1) << 20, size_t(4) << 20, size_t(16) << 20, size_t(256) << 20})
            results.insert(RunWithAddressSpaceLimit(headroom,
                                                    [&]
                                                    {
                                                        KXF kxf(false);
                                                        return int(kxf.Open(path.c_str(), false));
                                                    }));
        // Some limits fail, the widest succeeds, and every failure is a memory failure.
        return results == std::set<int>{0, 3} ? 0 : 1;
    };
    // The body runs in a child process, whose exit code carries the verdict. _Exit leaves at once,
    // without running static destructors or atexit handlers.
    EXPECT_EXIT(std::_Exit(run()), testing::ExitedWithCode(0), "");
#endif
}
