/*
 * Tests how a style builds and lays out its tree, which thumbnails and large images it asks for
 * and in what order, and how it keeps selection, anchor and focus. The fixture runs an application
 * whose accessor writes down each read instead of queueing it. A test makes items in chosen
 * thumbnail states, gives them to Initialize and calls Arrange, which lays the grid out and
 * returns the reads that caused. Taking the reads empties the record, so each check sees only what
 * happened since the last one. The tests of the decode thread use the real scheduler with small
 * commands that report when they run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbCore.h"
#include "HbTestStyle.h"
#include "HbTestSupport.h"
#include "HbUIObjectContents.h"
#include "PictureVersion.h"
#include "XpTestSupport.h"

namespace
{

using hbtest::WaitFor;

using Str = XpStringT<char>;
using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

// One read the style asked for.
struct Read
{
    std::string name;
    // The command type of the read. In these tests a plain item's thumbnail is asked for as 0x304,
    // a version of a raw file as 0x305 and a large image as 0x306.
    long type;
    bool front;
    bool reload;
    long version;
    // Compares all five fields, so a list of reads is equal only if order, flags and versions
    // match too.
    bool operator==(const Read&) const = default;
};

// Lets a failed comparison print readable reads, such as "0x305 s2 v1 front". The stream goes back
// to decimal right after the type, or the version would come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Read& r)
{
    return out << std::hex << "0x" << r.type << std::dec << ' ' << r.name << " v" << r.version
               << (r.front ? " front" : "") << (r.reload ? " reload" : "");
}

// Records the reads instead of queueing them, unless asked to queue them as well.
class RecordingAccessor : public FolderAccessor
{
public:
    using FolderAccessor::FolderAccessor;

    // Runs on whichever thread the style asks from: notes the read, calls the hook, then either
    // passes the read on to the real accessor or returns 0 without queueing anything.
    long EnumContentsProperty(XpSharedPtr<HbContents> item, HbCommand::Type type, bool front, bool reload,
                              long version) override
    {
        {
            // The lock covers only the note. It is released before the hook and the base class
            // run, so neither holds up a Take() on another thread or deadlocks with it.
            std::lock_guard<std::mutex> lock(m_lock);
            m_reads.push_back(Read{item->GetName().GetBuffer(), type, front, reload, version});
        }
        if (onRead)
            onRead();
        return forward ? FolderAccessor::EnumContentsProperty(item, type, front, reload, version) : 0;
    }

    // Swaps the list out under the lock, so a read noted at the same moment ends up either in this
    // result or in the next one, never in both.
    std::vector<Read> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Read> reads;
        reads.swap(m_reads);
        return reads;
    }

    // Atomic, because the main thread sets it while another thread may be asking for reads.
    std::atomic<bool> forward{false};
    // Called in the middle of the style's own work, after the read is noted. It isn't guarded, so
    // set and clear it only while no other thread asks for reads.
    std::function<void()> onRead;

private:
    std::mutex m_lock;
    std::vector<Read> m_reads;
};

using StyleApplication = FolderApplicationOf<RecordingAccessor>;

// A command that only says it ran.
class Probe : public HbCommand
{
public:
    // The counter belongs to the test and must outlive the command, so the tests wait for the
    // count before they return. A null pointer means that nobody counts.
    Probe(Type type, std::atomic<int>* ran) : HbCommand(type), m_ran(ran) {}
    // Runs on the decode thread while the test polls the same counter from its own, hence the
    // atomic addition.
    void Execute() override
    {
        if (m_ran != nullptr)
            m_ran->fetch_add(1);
    }

private:
    std::atomic<int>* m_ran;
};

// A style whose protected helpers the tests reach.
class OpenStyle : public HbTestStyle
{
public:
    using HbTestStyle::HbTestStyle;
    using HbUIStyle::parseStyleString;
    using HbUIStyle::CreateThumbnailTrigger;
};

// Cells of 100 x 80 and a client of 300 x 160: six items on screen (three columns, two rows), the next
// six within the page below.
constexpr long kClientWidth = 300;
constexpr long kClientHeight = 160;

// Only the thumbnail size varies between the tests. It decides whether a style wants large images;
// the default of 90 x 70 wants none.
HbTestGridArranger::Layout GridLayout(Size thumbnail = Size(90, 70))
{
    HbTestGridArranger::Layout layout;
    layout.thumbnail = thumbnail;
    return layout;
}

// Runs the application over a temporary folder and makes items in a wanted state without reading
// any picture. The pixmaps handed to items are also kept here, so they stay alive until after
// TearDown has destroyed the application.
class UIStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixes the memory size before the application starts, so that the pixmap keeper behaves
        // the same on each machine. TearDown sets it back to 0 once the application is gone.
        HbPixmapKeeper::SetPhysicalBytesForTesting(1024ULL * 1024 * 1024);
        app.reset(new StyleApplication(folder.Root()));
        app->initialize();
    }
    void TearDown() override
    {
        app.reset();
        HbPixmapKeeper::SetPhysicalBytesForTesting(0);
    }

    RecordingAccessor& Accessor() { return *app->Core()->accessor; }
    HbCore& Core() { return *app->Core(); }

    // A plain image with one version slot; the state is its thumbnail state.
    XpSharedPtr<HbContents> Plain(const char* name, long state = ThumbnailNotLoaded)
    {
        // Only the path is put together; no file is written. The state set below is therefore all
        // the style has to go by.
        XpSharedPtr<HbContents> item(new HbContents(Str(name), XpSharedPtr<HbContents>(), Str(folder.Path(name).c_str())));
        item->SetVersionCount(1);
        item->SetVersionCurrent(0);
        item->SetThumbnailState(state, 0);
        return item;
    }
    // A raw file with a picture-version list of count versions, each in the given state.
    XpSharedPtr<HbContents> Raw(const char* name, unsigned long count, unsigned long current,
                                std::vector<long> states = {})
    {
        XpSharedPtr<HbContents> item = Plain(name);
        // This manager is what makes the item a raw file for the style: even with a single version
        // it is read as 0x305 and not as 0x304.
        item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(Str("/none"), false, 0));
        item->SetVersionCount(count);
        item->SetVersionCurrent(current);
        // The list may be shorter than the count. Versions without an entry keep the state they
        // already had.
        for (unsigned long v = 0; v < states.size(); ++v)
            item->SetThumbnailState(states[v], static_cast<long>(v));
        return item;
    }
    // Gives the item a thumbnail of the version (kept alive by the test) and marks it loaded.
    void GiveThumbnail(const XpSharedPtr<HbContents>& item, long version, bool fine = false)
    {
        // The pixmap is left without a size, because for a thumbnail only its presence and its
        // state are looked at. A large image needs a real size, as GiveLargeImage gives it.
        pixmaps.emplace_back(new XpPixmapCache);
        item->SetThumbnail(pixmaps.back(), version);
        item->SetThumbnailState(ThumbnailLoaded, version);
        item->SetFineThumbnail(fine);
    }
    void GiveLargeImage(const XpSharedPtr<HbContents>& item, Size size)
    {
        // The style compares this size with the one it wants, so an image that is off by a single
        // row is asked for again.
        auto* pixmap = new XpPixmapCache;
        pixmap->Create(size.w, size.h);
        pixmaps.emplace_back(pixmap);
        item->SetLargeImage(pixmaps.back());
    }

    static XpSharedPtr<HbContentsVector> Set(std::initializer_list<XpSharedPtr<HbContents>> items)
    {
        XpSharedPtr<HbContentsVector> set(new HbContentsVector);
        set->assign(items.begin(), items.end());
        return set;
    }
    // Lays the style out in the test client; the reads that queued meanwhile.
    std::vector<Read> Arrange(HbUIStyle& style)
    {
        // The client is passed both as the whole area and as the visible part, which leaves the
        // view at the top of the canvas: objects 0 to 5 are on screen.
        const Rect client(0, 0, kClientWidth, kClientHeight);
        Rect canvas, visible;
        style.Arrange(client, client, canvas, visible, nullptr);
        // Also returns reads noted before the call and not yet taken. Call Take() first if they
        // shouldn't be mixed in.
        return Accessor().Take();
    }

    xptest::TempFolder folder{"uistyle"};
    std::unique_ptr<StyleApplication> app;
    std::vector<XpSharedPtr<XpPixmapBase>> pixmaps;
};

// Takes the index in the contents root, which follows the order of the item set until the style is
// sorted.
XpSharedPtr<HbUIObject> ChildAt(HbUIStyle& style, long index)
{
    return style.GetRootForContents()->GetUIObject(index);
}

// ---- a new style --------------------------------------------------------------------------------

TEST_F(UIStyleTest, NewStyleIsEmptyAndInvalidUntilInitialized)
{
    OpenStyle style(HbTestStyle::gridStyleType);
    EXPECT_DOUBLE_EQ(1.0, style.GetZoomRatio());
    EXPECT_EQ(HbUISortInfo(36867, true), style.GetLastSortInfo());
    EXPECT_FALSE(style.IsValid());
    EXPECT_FALSE(style.GetRoot());
    EXPECT_FALSE(style.GetRootForContents());
    EXPECT_FALSE(style.Move());
    EXPECT_FALSE(style.TimerProcedure(0));
    EXPECT_FALSE(style.ChangeVisibleRect(Rect(0, 50, 300, 210)));
    EXPECT_TRUE(style.GetVisibleRect().IsEmpty());
    // Filled with odd values on purpose, so the check two lines down shows that a refused Arrange
    // leaves the canvas rectangle untouched.
    Rect canvas(1, 2, 3, 4), visible(5, 6, 7, 8);
    EXPECT_FALSE(style.Arrange(Rect(0, 0, 300, 160), Rect(0, 0, 300, 160), canvas, visible, nullptr));
    EXPECT_EQ(Rect(1, 2, 3, 4), canvas);
    EXPECT_EQ(-1, style.GetAllContents(*Set({}), false, true, nullptr));
    EXPECT_EQ(0, style.GetAllContentsCount(false, true));
    EXPECT_FALSE(style.HasVisibleUIObject(false));
    EXPECT_FALSE(style.GetFocusedUIObject());
    EXPECT_FALSE(style.SetFocusedUIObject(nullptr, true));
    EXPECT_EQ(0x1234L, style.ModifyFeatureFlags(0x1234));
    EXPECT_TRUE(Accessor().Take().empty());

    // Zoom ratio and sort order can be set before there is a tree. The sort has nothing to reorder
    // then but is still remembered.
    style.SetZoomRatio(2.5);
    EXPECT_DOUBLE_EQ(2.5, style.GetZoomRatio());
    style.Sort(HbUISortInfo(0x10002, false), nullptr);
    EXPECT_EQ(HbUISortInfo(0x10002, false), style.GetLastSortInfo());

    // Initialised, laid out, uninitialised: invalid again, roots released.
    style.Initialize(Set({Plain("a")}));
    EXPECT_TRUE(style.IsValid());
    Arrange(style);
    // Counts the item through the tree, which shows that Initialize has built it and gives the
    // release below something to drop.
    EXPECT_EQ(1, style.GetAllContentsCount(false, true));
    style.Uninitialize();
    EXPECT_FALSE(style.IsValid());
    EXPECT_FALSE(style.GetRoot());
    EXPECT_FALSE(style.GetVisibleRootForContents());
    EXPECT_FALSE(style.Move());
}

TEST_F(UIStyleTest, StyleStrings)
{
    struct Case
    {
        const char* text;
        std::vector<long> numbers;
        bool parsed;
    };
    // A field between two slashes that holds nothing counts as 0, so "1//2" gives 1, 0, 2, while a
    // slash at the end adds no field: "7/" gives just 7. Text that isn't a number gives 0 and a
    // blank before a number is skipped.
    const Case parses[] = {
        {"1/2/3", {1, 2, 3}, true}, {"1//2", {1, 0, 2}, true}, {"7/", {7}, true},
        {"", {}, false},            {"x/4", {0, 4}, true},      {"-2/ 3", {-2, 3}, true},
    };
    for (const Case& c : parses)
    {
        std::vector<long> numbers;
        EXPECT_EQ(c.parsed, OpenStyle::parseStyleString(Str(c.text), numbers)) << c.text;
        EXPECT_EQ(c.numbers, numbers) << c.text;
    }

    struct StyleCase
    {
        long styleType;
        const char* text;
        bool accepted;
        long arranger; // afterwards
    };
    // A string is taken only if it has exactly two numbers, the first is the style's own type and
    // the second is an arranger from 1 to 3. "2//3" fails because it parses to three numbers, 2, 0
    // and 3, and "1/3" because the style is of type 2. A refused string leaves arranger 1, which a
    // new style starts with.
    const StyleCase styles[] = {
        {2, "2/3", true, 3}, {2, "2", false, 1},   {2, "1/3", false, 1}, {2, "2//3", false, 1},
        {2, "2/4", false, 1}, {2, "2/0", false, 1}, {1, "1/2", true, 2},  {2, "2/1", true, 1},
    };
    for (const StyleCase& c : styles)
    {
        HbTestStyle style(c.styleType);
        EXPECT_EQ(c.accepted, style.SetStyleString(Str(c.text))) << c.text;
        EXPECT_EQ(c.arranger, static_cast<long>(style.GetCurrentArrangerType())) << c.text;
        Str expected;
        // Writes the state back in the form that is read, so "2/3" comes out unchanged and a
        // refused string leaves "2/1".
        expected.Format("%ld/%ld", c.styleType, c.arranger);
        EXPECT_STREQ(expected.GetBuffer(), style.GetStyleString().GetBuffer()) << c.text;
    }
}

// ---- the thumbnail trigger ----------------------------------------------------------------------

TEST_F(UIStyleTest, TriggerQueuesTheScreenFirstAndOffScreenThumbnailsLastObjectFirst)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    // On screen (child order): s0..s5; below the screen: A, B, C and the raw file D.
    const auto s0 = Plain("s0");
    // Of the six on screen, s1, s3 and s4 must cause no read: one is unreadable, one is loaded and
    // one has no file.
    const auto s1 = Plain("s1", ThumbnailUnreadable);
    const auto s2 = Raw("s2", 3, 1, {ThumbnailNotLoaded, ThumbnailNotLoaded, ThumbnailFileMissing});
    const auto s3 = Plain("s3");
    GiveThumbnail(s3, 0);
    const auto s4 = Plain("s4", ThumbnailFileMissing);
    const auto s5 = Plain("s5");
    const auto d = Raw("D", 2, 0);
    style.Initialize(Set({s0, s1, s2, s3, s4, s5, Plain("A"), Plain("B"), Plain("C"), d}));
    style.Activate(true);

    // On screen the raw file's current version goes first, then the plain items in child order.
    // After that the remaining raw versions follow in child order, s2 before D, and the plain
    // items below the screen come last in reverse: C, B, A.
    const std::vector<Read> expected = {
        {"s2", 0x305, false, false, 1}, // the current version of an on-screen raw file
        {"s0", 0x304, false, false, 0}, {"s5", 0x304, false, false, 0},
        {"s2", 0x305, false, false, 0}, // its other versions wait with the off-screen ones; version 2 is missing
        {"D", 0x305, false, false, 0},  {"D", 0x305, false, false, 1},
        {"C", 0x304, false, false, 0},  {"B", 0x304, false, false, 0}, {"A", 0x304, false, false, 0},
    };
    EXPECT_EQ(expected, Arrange(style));
    // 90 x 70 thumbnails want no large image; the keeper keeps the least size.
    EXPECT_EQ(Size(160, 160), Core().GetPixmapKeeper()->GetLargeImageSize());

    // Scrolling down a page: A, B, C and D are on screen, s0..s5 above it.
    EXPECT_TRUE(style.ChangeVisibleRect(Rect(0, 160, 300, 320)));
    // The screen now shows the third and fourth rows, objects 6 to 9. The same order applies with
    // the roles changed: D's current version, then A, B, C, then the other raw versions, then s5
    // and s0 from the last to the first.
    const std::vector<Read> scrolled = {
        {"D", 0x305, false, false, 0}, {"A", 0x304, false, false, 0}, {"B", 0x304, false, false, 0},
        {"C", 0x304, false, false, 0}, {"s2", 0x305, false, false, 0}, {"s2", 0x305, false, false, 1},
        {"D", 0x305, false, false, 1}, {"s5", 0x304, false, false, 0}, {"s0", 0x304, false, false, 0},
    };
    EXPECT_EQ(scrolled, Accessor().Take());
    // The same rectangle again reaches neither the arranger nor the trigger.
    EXPECT_FALSE(style.ChangeVisibleRect(Rect(0, 160, 300, 320)));
    // Nothing was read in the meantime either, since the accessor only notes the reads. A second
    // trigger would therefore have listed the same nine again.
    EXPECT_TRUE(Accessor().Take().empty());
}

TEST_F(UIStyleTest, TriggerSkipsLoadedUnreadableAndMissingThumbnails)
{
    // A loaded version is asked for again (the read finds it and stops); a loaded plain thumbnail is not.
    struct Case
    {
        long state;
        bool raw;
        bool queued;
    };
    // The rows come in pairs, plain and raw, for each state. The two kinds differ only for a
    // loaded thumbnail.
    const Case cases[] = {
        {ThumbnailNotLoaded, false, true},    {ThumbnailNotLoaded, true, true},
        {ThumbnailLoaded, false, false},      {ThumbnailLoaded, true, true},
        {ThumbnailUnreadable, false, false},  {ThumbnailUnreadable, true, false},
        {ThumbnailFileMissing, false, false}, {ThumbnailFileMissing, true, false},
    };
    for (const Case& c : cases)
    {
        {
            const bool raw = c.raw;
            OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
            const auto item = raw ? Raw("r", 1, 0) : Plain("p");
            // GiveThumbnail sets the loaded state itself and adds the pixmap that goes with it;
            // setting the state alone would describe a loaded item that has no thumbnail.
            if (c.state == ThumbnailLoaded)
                GiveThumbnail(item, 0);
            else
                item->SetThumbnailState(c.state, 0);
            style.Initialize(Set({item}));
            // Twice: a second pass over a failed item queues nothing new either.
            for (int pass = 0; pass < 2; ++pass)
            {
                // The recorded read is never carried out, so the item's state is the same in both
                // passes. An item that is wanted is therefore asked for again in the second one.
                EXPECT_EQ(c.queued ? 1u : 0u, Arrange(style).size())
                    << "state " << c.state << (raw ? " raw" : " plain") << " pass " << pass;
            }
        }
    }
}

TEST_F(UIStyleTest, LargeImagesOnlyForThumbnailsAbove160)
{
    struct Case
    {
        Size thumbnail;
        Size keeper;
        bool wanted;
    };
    // A large image is wanted when both sides are at least 160 and one is larger: 200 x 160
    // qualifies, while 200 x 150, 150 x 200 and 160 x 160 don't. Where none is wanted the keeper
    // stays at its least size, 160 x 160.
    const Case cases[] = {
        {Size(90, 70), Size(160, 160), false},   {Size(200, 150), Size(160, 160), false},
        {Size(150, 200), Size(160, 160), false}, {Size(160, 160), Size(160, 160), false},
        {Size(200, 160), Size(200, 160), true},  {Size(1024, 1024), Size(1024, 1024), true},
    };
    for (const Case& c : cases)
    {
        OpenStyle style(HbTestStyle::gridStyleType, GridLayout(c.thumbnail));
        // Child order: coarse, fine without a large image, fine with a right one, fine with a wrong one,
        // then (below the screen) a coarse one.
        const auto make = [&](const char* name, bool fine, Size large)
        {
            auto item = Plain(name);
            GiveThumbnail(item, 0, fine);
            // An empty size stands for "no large image", which leaves the item without one.
            if (!large.IsEmpty())
                GiveLargeImage(item, large);
            return item;
        };
        const Size none(0, 0);
        // The grid shows six objects, so gap1 and gap2 fill up the screen and push "below" to
        // index 6, under it. The two already have the right large image and so add no reads of
        // their own.
        style.Initialize(Set({make("coarse", false, none), make("fineBare", true, none),
                              make("fineRight", true, c.thumbnail),
                              make("fineWrong", true, Size(c.thumbnail.w, c.thumbnail.h + 1)),
                              make("gap1", true, c.thumbnail), make("gap2", true, c.thumbnail),
                              make("below", false, none)}));

        std::vector<Read> expected;
        // The coarse item, the fine one without an image, the one whose image is a row too high
        // and the one below the screen are read. Their thumbnails are loaded, so no 0x304 appears.
        if (c.wanted)
        {
            expected = {{"coarse", 0x306, false, false, 0},
                        {"fineBare", 0x306, false, false, 0},
                        {"fineWrong", 0x306, false, false, 0},
                        {"below", 0x306, false, false, 0}};
        }
        EXPECT_EQ(expected, Arrange(style)) << c.thumbnail.w << "x" << c.thumbnail.h;
        EXPECT_EQ(c.keeper, Core().GetPixmapKeeper()->GetLargeImageSize()) << c.thumbnail.w << "x" << c.thumbnail.h;
    }
}

// The keeper's size changes with the decode thread held, and the thread runs again afterwards.
TEST_F(UIStyleTest, LargeImageSizeChangeLeavesTheDecodeThreadRunning)
{
    // The size differs from the keeper's least size of 160 x 160, so Arrange really has to change
    // it.
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout(Size(400, 300)));
    style.Initialize(Set({Plain("a")}));
    Arrange(style);
    EXPECT_EQ(Size(400, 300), Core().GetPixmapKeeper()->GetLargeImageSize());
    std::atomic<int> ran{0};
    // Goes to the real scheduler, past the recording accessor. If the thread were still held after
    // the size change, the count would stay 0 and the wait would fail.
    Core().GetCommandScheduler()->GiveCommand(new Probe(0x301, &ran), false);
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 1; }));
}

// ---- item updates -------------------------------------------------------------------------------

TEST_F(UIStyleTest, UpdateQueuesAtTheFrontWhatTheShownObjectsNeed)
{
    struct Case
    {
        const char* what;
        // A function, so that each item is made inside the loop for its own style and no state
        // carries over from one case to the next.
        std::function<XpSharedPtr<HbContents>()> make;
        Size thumbnail;
        std::vector<Read> reads;
    };
    // One update asks for at most one read here: the thumbnail if it is missing, otherwise the
    // large image if one is wanted and absent. Unreadable and missing files are not tried again,
    // even though the update asks for a reload.
    const Case cases[] = {
        {"no thumbnail", [&] { return Plain("x"); }, Size(90, 70), {{"x", 0x304, true, true, 0}}},
        {"unreadable", [&] { return Plain("x", ThumbnailUnreadable); }, Size(90, 70), {}},
        {"missing", [&] { return Plain("x", ThumbnailFileMissing); }, Size(90, 70), {}},
        {"coarse, no large wanted",
         [&]
         {
             auto x = Plain("x");
             GiveThumbnail(x, 0);
             return x;
         },
         Size(90, 70),
         {}},
        {"coarse, large wanted",
         [&]
         {
             auto x = Plain("x");
             GiveThumbnail(x, 0);
             return x;
         },
         Size(300, 200),
         {{"x", 0x306, true, true, 0}}},
        {"fine with its large image",
         [&]
         {
             auto x = Plain("x");
             GiveThumbnail(x, 0, true);
             GiveLargeImage(x, Size(300, 200));
             return x;
         },
         Size(300, 200),
         {}},
        {"raw, current version 1", [&] { return Raw("x", 3, 1); }, Size(90, 70), {{"x", 0x305, true, true, 1}}},
    };
    for (const Case& c : cases)
    {
        OpenStyle style(HbTestStyle::gridStyleType, GridLayout(c.thumbnail));
        const auto item = c.make();
        style.Initialize(Set({item}));
        // The reads of the first layout are returned and dropped here, so the check below sees
        // only those of the update.
        Arrange(style);
        // True means that an object shows the item. It doesn't mean that a read was queued:
        // several cases expect none. The second argument comes back as the reload flag of the
        // read.
        EXPECT_TRUE(style.OnUpdateContents(item, true)) << c.what;
        EXPECT_EQ(c.reads, Accessor().Take()) << c.what;
    }
}

// An object of another version than the current one is tested and read as its own version.
TEST_F(UIStyleTest, UpdateReadsTheVersionAnObjectShows)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    const auto item = Raw("r", 3, 0);
    GiveThumbnail(item, 0);
    style.Initialize(Set({item}));
    // A second object on the same item, pinned to version 2, while the first one shows the current
    // version 0. That one is loaded, so a read can only come from the new object.
    auto* versionTwo = new HbUIObjectContents(item);
    versionTwo->SetVersion(2);
    style.GetRootForContents()->AddUIObject(XpSharedPtr<HbUIObject>(versionTwo));
    Arrange(style);

    EXPECT_TRUE(style.OnUpdateContents(item, false));
    const std::vector<Read> expected = {{"r", 0x305, true, false, 2}};
    EXPECT_EQ(expected, Accessor().Take());

    // Version 2 unreadable: nothing, although the current version's state is fine.
    item->SetThumbnailState(ThumbnailUnreadable, 2);
    // Still true, because both objects are found; only the read is left out.
    EXPECT_TRUE(style.OnUpdateContents(item, false));
    EXPECT_TRUE(Accessor().Take().empty());
}

TEST_F(UIStyleTest, UpdateOfAnItemNotShownOnlyHurriesTheThumbnailReads)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    const auto shown = Plain("shown");
    style.Initialize(Set({shown}));
    Arrange(style);
    // A null item is simply not found, and the call has no other effect to check.
    EXPECT_FALSE(style.OnUpdateContents(XpSharedPtr<HbContents>(), false));

    // Hold the decode thread at the gate with one command, so the others wait in the queue.
    std::atomic<int> ran{0};
    HbCommandScheduler& scheduler = *Core().GetCommandScheduler();
    scheduler.Suspend(false);
    scheduler.GiveCommand(new Probe(0x301, &ran), false);
    // The queue is empty once the thread has taken the probe and is waiting with it. Only then do
    // the commands given next stay in the queue, where they can be reordered.
    EXPECT_TRUE(WaitFor([&] { return !Core().GetCommandQueue()->HasCommand(HbCommandQueue::QueueNormal); }));
    std::vector<std::string> order;
    std::mutex orderLock;
    // Writes its type down when it runs, so the list shows the order of execution. It keeps
    // references to the list and the lock, and the test therefore waits for all four commands
    // before it returns.
    struct Logged : HbCommand
    {
        Logged(Type type, std::vector<std::string>& log, std::mutex& lock) : HbCommand(type), log(log), lock(lock) {}
        void Execute() override
        {
            std::lock_guard<std::mutex> guard(lock);
            char text[16];
            // In hexadecimal without a prefix, the form in which the expected order is written
            // below.
            std::snprintf(text, sizeof text, "%lx", GetType());
            log.push_back(text);
        }
        std::vector<std::string>& log;
        std::mutex& lock;
    };
    // Given in the order 301, 304, 306, 304, so that moving the thumbnail reads forward makes a
    // visible difference.
    for (long type : {0x301L, 0x304L, 0x306L, 0x304L})
        scheduler.GiveCommand(new Logged(type, order, orderLock), false);

    const auto other = Plain("other");
    // The item isn't in the tree, so nothing is recorded and the result is false. What the call
    // does do is move the waiting 0x304 commands to the front.
    EXPECT_FALSE(style.OnUpdateContents(other, true));
    EXPECT_TRUE(Accessor().Take().empty());
    // Still held: the update resumes only a thread it held itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        // The thread had 20 milliseconds to run something. An empty list shows that the update
        // didn't undo the hold that the test itself placed.
        std::lock_guard<std::mutex> guard(orderLock);
        EXPECT_TRUE(order.empty());
    }
    scheduler.Resume();
    EXPECT_TRUE(WaitFor(
        [&]
        {
            std::lock_guard<std::mutex> guard(orderLock);
            return order.size() == 4;
        }));
    // Both 304 commands have overtaken the first 301, while 301 and 306 keep their order among
    // themselves.
    EXPECT_EQ((std::vector<std::string>{"304", "304", "301", "306"}), order);

    // An update that found nothing leaves a running decode thread running.
    scheduler.GiveCommand(new Probe(0x301, &ran), false);
    // The first probe brought the counter to 1 after Resume, so this one must bring it to 2.
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 2; }));
}

// From the first object found until its reads are queued the decode thread stays held, then runs.
TEST_F(UIStyleTest, UpdateHoldsTheDecodeThreadWhileQueueing)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    const auto item = Plain("x");
    style.Initialize(Set({item}));
    Arrange(style);

    std::atomic<int> ran{0};
    HbCommandScheduler& scheduler = *Core().GetCommandScheduler();
    // Starts as true, so the test fails if the hook is never called, and not only if the probe
    // runs too early.
    bool ranWhileQueueing = true;
    Accessor().onRead = [&]
    {
        // Given to the front of the queue, so that a thread that wasn't held would run it at once,
        // within the 50 milliseconds allowed below.
        scheduler.GiveCommand(new Probe(0x500, &ran), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ranWhileQueueing = ran.load() != 0;
    };
    EXPECT_TRUE(style.OnUpdateContents(item, false));
    // The hook refers to local variables, so it is taken out before anything else can ask for a
    // read.
    Accessor().onRead = nullptr;
    EXPECT_FALSE(ranWhileQueueing);
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 1; }));
}

// ---- contents, selection, focus -----------------------------------------------------------------

TEST_F(UIStyleTest, ContentsCountsAndSelectAll)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    const auto a = Plain("a"), b = Plain("b"), c = Plain("c");
    style.Initialize(Set({a, b, c}));
    // The middle item is filtered out and selected at the same time, so the checks below can tell
    // whether the filter is respected.
    ChildAt(style, 1)->ModifyFlags(hbUIObjectFilteredOut | hbUIObjectSelected, 0, 0);

    HbContentsVector out;
    // Without filtered-out objects b isn't among the two items returned, so its position is -1.
    EXPECT_EQ(-1, style.GetAllContents(out, false, false, b.get()));
    EXPECT_EQ(2u, out.size());
    out.clear();
    EXPECT_EQ(1, style.GetAllContents(out, false, true, b.get()));
    EXPECT_EQ(3u, out.size());
    // The vector isn't cleared by the call. It already holds three items, a goes to position 3 and
    // c to 4, and the returned position counts from the start of the vector.
    EXPECT_EQ(4, style.GetAllContents(out, false, false, c.get())); // appended after the three
    EXPECT_EQ(-1, style.GetAllContents(out, false, false, nullptr));
    EXPECT_EQ(3, style.GetAllContentsCount(false, true));
    EXPECT_EQ(2, style.GetAllContentsCount(false, false));
    EXPECT_TRUE(style.HasVisibleUIObject(false));

    struct Case
    {
        long mode;
        long before; // selected bits of a and c, 0b(c)(a)
        long after;
    };
    // Toggling turns 0b01 into 0b10: a goes off and c on. Mode 7 is none of the known ones and
    // changes neither of them.
    const Case cases[] = {
        {hbUISelectionSelect, 0b00, 0b11},   {hbUISelectionDeselect, 0b11, 0b00},
        {hbUISelectionToggle, 0b01, 0b10},   {7, 0b01, 0b01},
        {hbUISelectionSelect | hbUISelectionDeselectOthersFirst, 0b00, 0b11},
    };
    for (const Case& k : cases)
    {
        ChildAt(style, 0)->Select((k.before & 1) != 0);
        ChildAt(style, 2)->Select((k.before & 2) != 0);
        // Selected again in each round, because each SelectAll deselects it; otherwise the last
        // check would hold without testing anything.
        ChildAt(style, 1)->Select(true);
        style.SelectAll(static_cast<hbUISelectionMode>(k.mode));
        EXPECT_EQ(k.after, (ChildAt(style, 0)->IsSelected() ? 1 : 0) | (ChildAt(style, 2)->IsSelected() ? 2 : 0))
            << std::hex << k.mode;
        EXPECT_FALSE(ChildAt(style, 1)->IsSelected()) << "filtered out is always deselected";
    }

    for (long i = 0; i < 3; ++i)
        ChildAt(style, i)->ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    // With each object filtered out nothing counts as visible, although the three are still in the
    // tree.
    EXPECT_FALSE(style.HasVisibleUIObject(false));
    EXPECT_EQ(0, style.GetAllContentsCount(false, false));
}

TEST_F(UIStyleTest, FocusAndAnchor)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    style.Initialize(Set({Plain("a"), Plain("b"), Plain("c")}));
    // These keep the objects alive for the comparisons. They are let go further down, before the
    // tree is rebuilt.
    XpSharedPtr<HbUIObject> a = ChildAt(style, 0), b = ChildAt(style, 1), c = ChildAt(style, 2);
    const auto focused = [&](const XpSharedPtr<HbUIObject>& o) { return o->CheckFlags(hbUIObjectFocused); };

    // The first focused object becomes the anchor; the next one takes the focus bit over.
    EXPECT_EQ(a, style.SetFocusedUIObject(a.get(), false));
    EXPECT_EQ(a, style.GetAnchorUIObject());
    EXPECT_EQ(b, style.SetFocusedUIObject(b, false));
    EXPECT_EQ(b, style.GetFocusedUIObject());
    EXPECT_EQ(a, style.GetAnchorUIObject());
    EXPECT_FALSE(focused(a));
    EXPECT_TRUE(focused(b));

    // An object outside the selectable root changes nothing.
    HbUIObjectContents stranger{XpSharedPtr<HbContents>()};
    // Passed as a bare address that isn't found in the tree. The result is null, and focus and
    // anchor stay as they were.
    EXPECT_FALSE(style.SetFocusedUIObject(&stranger, false));
    EXPECT_EQ(b, style.GetFocusedUIObject());
    EXPECT_FALSE(style.SetAnchorUIObject(&stranger));
    EXPECT_EQ(a, style.GetAnchorUIObject());

    // Anchor by pointer, then a reset: every focus bit cleared, the new object focus and anchor.
    EXPECT_EQ(c, style.SetAnchorUIObject(c.get()));
    // Sets a stray focus bit on an object that isn't the focus, so that a reset which cleared only
    // the last focused object would be caught.
    a->ModifyFlags(hbUIObjectFocused, 0, 0);
    EXPECT_EQ(c, style.SetFocusedUIObject(c.get(), true));
    EXPECT_FALSE(focused(a));
    EXPECT_FALSE(focused(b));
    EXPECT_TRUE(focused(c));
    EXPECT_EQ(c, style.GetAnchorUIObject());

    // Nothing: both references gone, the bit stays without a reset.
    EXPECT_FALSE(style.SetFocusedUIObject(XpSharedPtr<HbUIObject>(), false));
    EXPECT_FALSE(style.GetFocusedUIObject());
    EXPECT_FALSE(style.GetAnchorUIObject());
    // The references are dropped but the flag on the object isn't, so the flag alone doesn't prove
    // that an object has the focus.
    EXPECT_TRUE(focused(c));
    EXPECT_FALSE(style.SetAnchorUIObject(nullptr));

    // A rebuilt tree leaves the old references empty.
    style.SetFocusedUIObject(b, false);
    // The anchor was gone, so the next object to get the focus becomes the anchor, as the very
    // first one did.
    EXPECT_EQ(b, style.GetAnchorUIObject());
    // As long as the test held the old objects they would survive the rebuild. Letting go of the
    // three leaves the tree as their last owner.
    a.reset();
    b.reset();
    c.reset();
    style.Initialize(Set({Plain("d")}));
    EXPECT_FALSE(style.GetFocusedUIObject());
    EXPECT_FALSE(style.GetAnchorUIObject());

    // Found at any depth of a composite.
    XpSharedPtr<HbUIObjectComposite> outer(new HbUIObjectComposite), inner(new HbUIObjectComposite);
    XpSharedPtr<HbUIObject> deep(new HbUIObjectContents(XpSharedPtr<HbContents>()));
    outer->AddUIObject(XpSharedPtr<HbUIObject>(new HbUIObjectContents(XpSharedPtr<HbContents>())));
    outer->AddUIObject(inner);
    inner->AddUIObject(deep);
    // The object sits two levels down, behind a sibling, so the search has to go past an object
    // that isn't a composite and into one that is.
    EXPECT_EQ(deep, style.FindUIObject(outer, deep.get()));
    EXPECT_FALSE(style.FindUIObject(outer, &stranger));
}

TEST_F(UIStyleTest, EnsureVisibleScrollsOnlyForObjectsNotWhollyShown)
{
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout());
    // Seven items in three columns make a third row that holds object 6 alone.
    style.Initialize(Set({Plain("a"), Plain("b"), Plain("c"), Plain("d"), Plain("e"), Plain("f"), Plain("g")}));
    Arrange(style);
    // Returned as a pair, because a pair can be compared and printed directly by the test macros.
    const auto offset = [&](long index)
    {
        const XpPointTemplate<long> p = style.GetOffsetForEnsureVisible(ChildAt(style, index).get());
        return std::make_pair(p.x, p.y);
    };
    // Object 4 lies in the second row, from y = 80 to 160, which ends exactly at the bottom of the
    // screen and so counts as wholly shown.
    EXPECT_EQ(std::make_pair(0L, 0L), offset(4));
    // The third row starts at 160, the bottom of the screen.
    EXPECT_EQ(std::make_pair(0L, 80L), offset(6));
}

TEST_F(UIStyleTest, MoveReportsFastStepsAndSortKeepsTheLastInfo)
{
    OpenStyle style(HbTestStyle::stripStyleType, GridLayout());
    const auto a = Plain("a"), b = Plain("b");
    // The sizes run against the order of insertion, so that sorting has to swap the two items.
    a->SetSize(20);
    b->SetSize(10);
    style.Initialize(Set({a, b}));
    Arrange(style);
    // The first call still has a step to make after the layout; the second, straight after it, has
    // none left and returns false.
    EXPECT_TRUE(style.Move());
    EXPECT_FALSE(style.Move());

    const HbUISortInfo bySize(0x10008, true);
    style.Sort(bySize, nullptr);
    EXPECT_EQ(bySize, style.GetLastSortInfo());
    HbContentsVector out;
    style.GetAllContents(out, false, true, nullptr);
    ASSERT_EQ(2u, out.size());
    // Sorted by size with the second argument true, the item of size 10 comes before the one of
    // size 20.
    EXPECT_EQ(b, out[0]);
}

// The notification thread's updates against the main thread's layout and scrolling, with the decode
// thread reading (and failing on) the queued items.
TEST_F(UIStyleTest, UpdatesFromAnotherThreadWhileArranging)
{
    // Thumbnails of 200 x 200 want large images, so the run covers the keeper's size change and
    // both kinds of read.
    OpenStyle style(HbTestStyle::gridStyleType, GridLayout(Size(200, 200)));
    // Filled before the second thread starts and not changed afterwards, so both sides can go
    // through it without a lock.
    auto set = Set({});
    for (int i = 0; i < 24; ++i)
        set->push_back(Plain(("i" + std::to_string(i)).c_str()));
    style.Initialize(set);
    // From here on the reads also reach the real queue, which gives the decode thread work while
    // the other two threads compete.
    Accessor().forward = true;
    std::atomic<bool> stop{false};
    // Sends an update for each item over and over, taking the part of the notification thread. It
    // uses the style by reference, so it must be joined before the style goes out of scope.
    std::thread updater(
        [&]
        {
            while (!stop.load())
            {
                for (const auto& item : *set)
                    style.OnUpdateContents(item, false);
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        Arrange(style);
        // The top moves through 0, 80, 160 and 240. The 24 items fill eight rows, 640 pixels, so
        // the visible rectangle stays on the canvas throughout.
        style.ChangeVisibleRect(Rect(0, (round % 4) * 80, kClientWidth, (round % 4) * 80 + kClientHeight));
        style.Move();
        style.SelectAll(hbUISelectionToggle);
        // Every third round resets the focus bits in the whole tree, the others only move the
        // focus from one object to the next.
        style.SetFocusedUIObject(ChildAt(style, round % 24), round % 3 == 0);
    }
    // Must be set before the join, as the updater's loop ends on nothing else. The test has no
    // values to compare: it has to get through the rounds and come to an end.
    stop.store(true);
    updater.join();
    Accessor().forward = false;
    // Empties the record of the many reads collected during the run.
    Accessor().Take();
}

} // namespace
