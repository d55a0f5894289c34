// The view engine over the minimal test style: styles, contents, zoom, the drawing tick and its lock,
// batches, the selection cache, notices to the browser and the UI plug, and the screen it draws into.

#include "HbUIView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HbContents.h"
#include "HbRecordingPlug.h"
#include "HbTestStyle.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"
#include "XfApplication.h"
#include "XpBitmapImage.h"
#include "XpErrors.h"
#include "plat/MainThreadQueue.h"

namespace
{

// The premultiplied bytes of pixel (x, y).
std::vector<int> Pixel(const HbUIScreen& screen, long x, long y)
{
    const auto* image = static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const unsigned char* p = image->m_data + y * image->m_rowBytes + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<long> Components(const XpColor& color)
{
    return {color.GetIntRed(), color.GetIntGreen(), color.GetIntBlue(), color.GetIntAlpha()};
}

} // namespace

TEST(UIScreen, StartsWithoutPixelsAndWithThePaletteColours)
{
    HbUIScreen screen;
    EXPECT_EQ(screen.GetPixmap(), nullptr);
    EXPECT_EQ(screen.GetPrivateHandle(), nullptr);
    EXPECT_EQ(Components(screen.GetBackGroundColor()), (std::vector<long>{255, 255, 255, 255}));
    EXPECT_EQ(Components(screen.GetSelectColor()), (std::vector<long>{49, 106, 197, 255}));
    EXPECT_EQ(Components(screen.GetSelectTextColor()), (std::vector<long>{255, 255, 255, 255}));
    EXPECT_EQ(Components(screen.GetHotColor()), (std::vector<long>{49, 106, 197, 255}));
    EXPECT_TRUE(screen.GetExcludeRect().IsEmpty());
}

TEST(UIScreen, NewSizeIsClearedWithTheBackgroundColour)
{
    HbUIScreen screen;
    screen.SetBackGroundColor(XpColor(200, 100, 50, 128));
    ASSERT_EQ(screen.SetSize(30, 20), 0);
    ASSERT_NE(screen.GetPixmap(), nullptr);
    EXPECT_EQ(screen.GetPixmap()->Width(), 30);
    EXPECT_EQ(screen.GetPixmap()->Height(), 20);
    EXPECT_EQ(Pixel(screen, 0, 0), (std::vector<int>{100, 50, 25, 128}));
    EXPECT_EQ(Pixel(screen, 29, 19), (std::vector<int>{100, 50, 25, 128}));
}

// A size that cannot be had leaves the screen with the pixmap it had, pixels and all.
TEST(UIScreen, FailedResizeKeepsTheOldPixmap)
{
    struct Case
    {
        long width, height;
        long error;
    };
    const Case cases[] = {
        {0, 10, xperrGeneric},
        {10, -1, xperrGeneric},
        {100000, 100000, xperrNoMemory}, // beyond 32 bits of bytes
    };
    for (const Case& c : cases)
    {
        HbUIScreen screen;
        ASSERT_EQ(screen.SetSize(8, 6), 0);
        const XpPixmapBase* before = screen.GetPixmap();
        EXPECT_EQ(screen.SetSize(c.width, c.height), c.error) << c.width << "x" << c.height;
        ASSERT_EQ(screen.GetPixmap(), before);
        EXPECT_EQ(before->Width(), 8);
        EXPECT_EQ(Pixel(screen, 7, 5), (std::vector<int>{255, 255, 255, 255}));
    }
}

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

const hbUIStyleType kStrip = static_cast<hbUIStyleType>(HbTestStyle::stripStyleType);
const hbUIStyleType kGrid = static_cast<hbUIStyleType>(HbTestStyle::gridStyleType);
// The client area: ten columns and ten rows of the test grid's 100 x 80 cells.
const Rect kClient(0, 0, 1000, 800);
// Sorts by the items' display names.
constexpr long kDisplayName = 0x10001;
// Not a code the view or the application uses: marks the end of what a test posted.
constexpr long kSentinel = 99999;

// The view's browser as far as the view sees it: the target of its notices, and the keeper of the
// style string that an arranger change stores.
class TestBrowser : public XfObject
{
public:
    void SetCTPExtraData(const HbUIView::CTPExtraData& data)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stored.clear();
        for (const auto& entry : data)
            m_stored += std::string(entry.first.GetBuffer()) + "=" + entry.second.GetBuffer() + ";";
    }
    std::string Stored()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stored;
    }

private:
    std::mutex m_lock;
    std::string m_stored;
};

// What reaches a UI plug: "code" or "code:value" per notification.
class RecordingPlug : public hbtest::RecordingPlug
{
public:
    RecordingPlug() : hbtest::RecordingPlug(kSentinel) {}

protected:
    std::string Describe(const XpSharedPtr<XfNotification>& notification) override
    {
        std::string entry = std::to_string(notification->GetId());
        if (auto ratio = xpshared_dynamic_cast<XfData<double>>(notification->GetObject()))
            entry += ":" + std::to_string(ratio->m_value);
        if (auto point = xpshared_dynamic_cast<XfData<Point>>(notification->GetObject()))
            entry += ":" + std::to_string(point->m_value.x) + "," + std::to_string(point->m_value.y);
        return entry;
    }
};

XpSharedPtr<HbContents> Item(const std::string& name)
{
    const XpStringT<char> path(("/p/" + name).c_str());
    return XpSharedPtr<HbContents>(new HbContents(path, XpSharedPtr<HbContents>(), path));
}

XpSharedPtr<HbContentsVector> Items(long count)
{
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (long i = 0; i < count; ++i)
        items->push_back(Item("IMG_" + std::to_string(1000 + i) + ".jpg"));
    return items;
}

// A test style that consumes one action code and counts its ticks.
class CountingStyle : public HbTestStyle
{
public:
    explicit CountingStyle(long type, long consumed = -1) : HbTestStyle(type), m_consumed(consumed) {}

    bool ProceedAction(long code, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>) override
    {
        return code == m_consumed;
    }
    bool TimerProcedure(long tick) override
    {
        ++ticks;
        return HbTestStyle::TimerProcedure(tick);
    }
    void Deactivate() override
    {
        ++deactivations;
        HbTestStyle::Deactivate();
    }
    long ModifyFeatureFlags(long flags) override { return HbTestStyle::ModifyFeatureFlags(flags) & ~clearedFlags; }

    std::atomic<long> clearedFlags{0};
    long ticks = 0;
    long deactivations = 0;

private:
    long m_consumed;
};

class UIViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        m_application = std::make_unique<XfApplication>();
        g_pApplication = m_application.get();
        // The application passes every internal notice on: its plug sees all that was posted.
        m_posted.Attach(*m_application);
        m_view = XpSharedPtr<HbUIView>(new XfWhole<HbUIView>);
        m_shown.Attach(*m_view);
        m_view->SetBrowser(m_browser);
    }
    void TearDown() override
    {
        m_view = XpSharedPtr<HbUIView>();
        g_pApplication = nullptr;
        m_application.reset();
        plat::MainThreadQueue::Instance().Clear();
    }

    // A current grid style showing count items, laid out in the client area.
    CountingStyle* ShowGrid(long count, long consumed = -1)
    {
        auto* style = new CountingStyle(HbTestStyle::gridStyleType, consumed);
        m_view->setStyle(style, false);
        EXPECT_TRUE(m_view->SetCurrentStyle(kGrid, false));
        m_view->SetContentsSet(Items(count));
        Arrange();
        return style;
    }
    // One drawing tick that got the view lock: a notice being delivered holds it for a moment, and a
    // tick that meets it held draws nothing, as it should. Only for an arranged view (the style's timer
    // runs on every tick that gets the lock).
    void Tick(const CountingStyle* style)
    {
        const long before = style->ticks;
        for (int attempt = 0; attempt < 5000 && style->ticks == before; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_view->DrawLoop(kClient);
        }
        ASSERT_EQ(style->ticks, before + 1) << "the view lock stayed taken";
    }
    void Arrange(const Rect& client = kClient)
    {
        Rect canvas;
        Rect visible;
        m_view->ArrangeStyle(client, client, canvas, visible, nullptr);
    }
    // What the view posted, and what it passed to its UI plug, since the last call.
    std::vector<std::string> Posted()
    {
        XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
            XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), kSentinel, XpSharedPtr<XfObject>(), false, true)));
        return m_posted.TakeUntilSentinel();
    }
    std::vector<std::string> Shown() { return m_shown.TakeDispatched(); }
    XpSharedPtr<HbUIObject> Object(long index)
    {
        return m_view->GetCurrentStyle()->GetRootForContents()->GetUIObject(index);
    }
    // One tick on a thread of its own, as the view's redraw thread runs it.
    void TickOnRedrawThread(const Rect& visible = kClient)
    {
        std::thread([&] { m_view->DrawLoop(visible); }).join();
    }

    std::unique_ptr<XfApplication> m_application;
    XpSharedPtr<TestBrowser> m_browser{new TestBrowser};
    XpSharedPtr<HbUIView> m_view;
    RecordingPlug m_posted;
    RecordingPlug m_shown;
};

} // namespace

// Another thread's hold of the view lock, by LockView or a locking batch, costs the redraw thread its
// tick: nothing is drawn and no flag changes.
TEST_F(UIViewTest, DrawLoopWithTheViewLockHeldElsewhereDrawsNothing)
{
    CountingStyle* style = ShowGrid(30);
    for (const bool byBatch : {false, true})
    {
        SCOPED_TRACE(byBatch ? "batch" : "LockView");
        m_view->SetDrawNowFlag(false);
        m_view->SetForceRedrawFlag(true);
        const long ticks = style->ticks;
        batchProcessHandle* batch = nullptr;
        if (byBatch)
            batch = m_view->BeginBatchProcess(true, 0);
        else
            m_view->LockView();
        TickOnRedrawThread();
        EXPECT_EQ(m_shown.updates.load(), 0);
        EXPECT_EQ(style->ticks, ticks);
        EXPECT_TRUE(m_view->IsForceRedraw());
        EXPECT_FALSE(m_view->IsDrawNow());
        if (byBatch)
            m_view->EndBatchProcess(batch);
        else
            m_view->UnlockView();

        std::thread([&] { Tick(style); }).join();
        EXPECT_EQ(m_shown.updates.exchange(0), 1);
        EXPECT_EQ(style->ticks, ticks + 1);
        EXPECT_TRUE(m_view->IsDrawNow());
    }
}

// A style switch holds the loop off until an arrangement of a real client area; a frame not yet shown
// holds the next one back; once the objects settle, only a forced redraw draws.
TEST_F(UIViewTest, DrawLoopWaitsForArrangementShownFramesAndChanges)
{
    auto* style = new CountingStyle(HbTestStyle::gridStyleType);
    m_view->setStyle(style, false);
    ASSERT_TRUE(m_view->SetCurrentStyle(kGrid, false));
    m_view->SetContentsSet(Items(30));
    m_view->DrawLoop(kClient);
    EXPECT_EQ(m_shown.updates.load(), 0) << "before any arrangement";
    Rect canvas(1, 1, 2, 2);
    Rect visible(1, 1, 2, 2);
    m_view->ArrangeStyle(kClient, Rect(), canvas, visible, nullptr);
    EXPECT_TRUE(canvas.IsEmpty());
    EXPECT_TRUE(visible.IsEmpty());
    m_view->DrawLoop(kClient);
    EXPECT_EQ(m_shown.updates.load(), 0) << "after an arrangement of an empty client";

    Arrange();
    Tick(style);
    EXPECT_EQ(m_shown.updates.load(), 1);
    EXPECT_TRUE(m_view->IsDrawNow());
    Tick(style);
    EXPECT_EQ(m_shown.updates.load(), 1) << "the last frame is not shown yet";
    EXPECT_TRUE(m_view->IsForceRedraw());

    // The window shows each frame; the objects move until they reach their places.
    long ticks = 0;
    long frames = 1;
    do
    {
        m_view->SetDrawNowFlag(false);
        Tick(style);
        ++ticks;
    } while (m_shown.updates.load() > frames++ && ticks < 200);
    ASSERT_LT(ticks, 200) << "the objects never settled";
    EXPECT_FALSE(m_view->IsForceRedraw());
    const long settled = m_shown.updates.load();
    Tick(style);
    EXPECT_EQ(m_shown.updates.load(), settled) << "settled and not forced";

    m_view->redraw(true);
    EXPECT_EQ(m_shown.updates.load(), settled + 1) << "redraw asks the window at once";
    Tick(style);
    EXPECT_EQ(m_shown.updates.load(), settled + 2);
}

// The screen's selection colours follow the focus at each drawn frame.
TEST_F(UIViewTest, DrawnFrameTakesTheFocusColours)
{
    const CountingStyle* style = ShowGrid(5);
    struct Case
    {
        bool focused;
        std::vector<long> select, text, hot;
    };
    const Case cases[] = {
        {false, {169, 190, 225, 255}, {0, 0, 0, 255}, {169, 190, 225, 255}},
        {true, {49, 106, 197, 255}, {255, 255, 255, 255}, {49, 106, 197, 255}},
    };
    for (const Case& c : cases)
    {
        m_view->SetDrawNowFlag(false);
        m_view->SetFocus(c.focused);
        Tick(style);
        EXPECT_EQ(m_view->IsFocused(), c.focused);
        const HbUIScreen& screen = m_view->GetScreen();
        EXPECT_EQ(Components(screen.GetSelectColor()), c.select) << c.focused;
        EXPECT_EQ(Components(screen.GetSelectTextColor()), c.text) << c.focused;
        EXPECT_EQ(Components(screen.GetHotColor()), c.hot) << c.focused;
    }
}

// A new ratio is reported as code 6, then code 17 carrying it, once; the same ratio or a NaN posts
// nothing. The style gets the ratio at the next arrangement.
TEST_F(UIViewTest, ZoomPostsContentsThenZoomOnce)
{
    ShowGrid(5);
    Posted();
    Shown();
    m_view->SetZoomRatio(1.0);
    m_view->SetZoomRatio(2.5);
    m_view->SetZoomRatio(2.5);
    m_view->SetZoomRatio(std::nan(""));
    m_view->SetZoomRatio(-3.0);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"6", "17:2.500000", "6", "17:-3.000000"}));
    // The style consumes neither: both reach the user interface.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"6", "17:2.500000", "6", "17:-3.000000"}));
    EXPECT_EQ(m_view->GetZoomRatio(), -3.0);
    EXPECT_EQ(m_view->GetCurrentStyle()->GetZoomRatio(), 1.0);
    Arrange();
    EXPECT_EQ(m_view->GetCurrentStyle()->GetZoomRatio(), -3.0);
}

TEST_F(UIViewTest, UpdatePassesScreenCodesOfItsBrowser)
{
    ShowGrid(5, /*consumed=*/16);
    Posted();
    Shown();
    const XpSharedPtr<XfObject> foreign(new XfObject);
    struct Case
    {
        bool toBrowser;
        long code;
        bool applied;
        bool shown;
    };
    const Case cases[] = {
        {true, 8, true, true},     {true, 6, true, true},    {true, 14, true, true},
        {true, 15, true, true},    {true, 17, true, true},   {true, 10, false, false}, // not from this view
        {true, 12, false, false},  {true, 20, false, false}, {true, 16, true, false}, // the style's
        {false, 8, false, false},  {false, 16, false, false},
    };
    for (const Case& c : cases)
    {
        auto n = XpSharedPtr<XfNotification>(new XfNotificationInternal(
            c.toBrowser ? XpSharedPtr<XfObject>(m_browser) : foreign, foreign, c.code, XpSharedPtr<XfObject>(),
            false, false));
        m_view->Update(n);
        EXPECT_EQ(n->WasApplied(), c.applied) << c.code << (c.toBrowser ? "" : " to another target");
        EXPECT_EQ(Shown(), c.shown ? std::vector<std::string>{std::to_string(c.code)} : std::vector<std::string>{})
            << c.code;
    }
}

// An object out of sight is brought in through code 10 from the view itself, which the view passes to
// the window; one in sight asks for nothing.
TEST_F(UIViewTest, EnsureVisibleAsksTheWindowToScroll)
{
    ShowGrid(200);
    Posted();
    Shown();
    const XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    m_view->GetAllContents(*items, false, true, nullptr);
    ASSERT_EQ(items->size(), 200u);
    m_view->EnsureVisible((*items)[5]);
    EXPECT_EQ(Posted(), std::vector<std::string>{});
    m_view->EnsureVisible((*items)[150]); // row 15, below the ten rows in sight
    const std::vector<std::string> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].substr(0, 3), "10:");
    EXPECT_EQ(Shown(), posted);
}

// The item's own object is found among all the objects when it is not among those on screen.
TEST_F(UIViewTest, FindUIObjectContentsOutsideTheVisibleRoot)
{
    ShowGrid(300);
    HbContentsVector items;
    m_view->GetAllContents(items, false, true, nullptr);
    m_view->DrawLoop(Rect(0, 16000, 1000, 16800)); // row 200: item 0 is far out of sight
    const XpSharedPtr<HbUIObjectComposite> onScreen = m_view->GetCurrentStyle()->GetVisibleRootForContents();
    for (long i = 0; i < onScreen->GetUIObjectCount(); ++i)
        ASSERT_NE(xpshared_dynamic_cast<HbUIObjectContents>(onScreen->GetUIObject(i))->GetContents().get(),
                  items[0].get());

    EXPECT_EQ(m_view->FindUIObjectContents(items[0], static_cast<unsigned long>(-1)).get(), Object(0).get());
    EXPECT_EQ(m_view->FindUIObjectContents(items[250], static_cast<unsigned long>(-1)).get(), Object(250).get());
    EXPECT_FALSE(m_view->FindUIObjectContents(items[0], 0));
    EXPECT_FALSE(m_view->FindUIObjectContents(Item("elsewhere.jpg"), static_cast<unsigned long>(-1)));
}

// Many items looked up at once get what one lookup each gets: on screen or not, absent, a version the
// item has no object for, no item, and one item asked twice.
TEST_F(UIViewTest, FindUIObjectsContentsAnswersAsOneLookupEach)
{
    ShowGrid(300);
    HbContentsVector items;
    m_view->GetAllContents(items, false, true, nullptr);
    m_view->DrawLoop(Rect(0, 16000, 1000, 16800));
    const unsigned long own = static_cast<unsigned long>(-1);
    std::vector<std::pair<XpSharedPtr<HbContents>, unsigned long>> wanted;
    for (const XpSharedPtr<HbContents>& item : items)
        wanted.emplace_back(item, own);
    wanted.emplace_back(items[250], own);
    wanted.emplace_back(items[0], own);
    wanted.emplace_back(items[7], 0);
    wanted.emplace_back(Item("elsewhere.jpg"), own);
    wanted.emplace_back(XpSharedPtr<HbContents>(), own);

    const std::vector<XpSharedPtr<HbUIObject>> found = m_view->FindUIObjectsContents(wanted);
    ASSERT_EQ(found.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i)
    {
        const XpSharedPtr<HbUIObject> one =
            wanted[i].first ? m_view->FindUIObjectContents(wanted[i].first, wanted[i].second) : XpSharedPtr<HbUIObject>();
        EXPECT_EQ(found[i].get(), one.get()) << i;
    }
    EXPECT_EQ(found[0].get(), Object(0).get());
    EXPECT_EQ(found[300].get(), Object(250).get());
    EXPECT_EQ(found[301].get(), Object(0).get());
    EXPECT_FALSE(found[302]);
    EXPECT_FALSE(found[303]);
    EXPECT_FALSE(found[304]);
}

// The cache keeps the selected, filtered-visible objects until the selection is marked dirty.
TEST_F(UIViewTest, SelectedObjectCacheIsRebuiltOnlyWhenDirty)
{
    ShowGrid(6);
    std::vector<XpSharedPtr<HbUIObject>> objects;
    m_view->GetAllContents(objects, true);
    ASSERT_EQ(objects.size(), 6u);
    for (long i : {0, 2, 3})
        objects[i]->Select(true);
    objects[3]->ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    m_view->SetDirtySelection(true);
    std::vector<XpSharedPtr<HbUIObject>> selected;
    EXPECT_TRUE(m_view->GetSelectedContents(selected));
    EXPECT_EQ(selected, (std::vector<XpSharedPtr<HbUIObject>>{objects[0], objects[2]}));

    objects[5]->Select(true);
    EXPECT_EQ(m_view->GetSelectedContentsCount(), 2) << "cached";
    m_view->Sort(HbUISortInfo(kDisplayName, false), nullptr);
    EXPECT_EQ(m_view->GetSelectedContentsCount(), 3) << "a sort marks the cache dirty";

    for (long i : {0, 2, 5})
        objects[i]->Select(false);
    EXPECT_TRUE(m_view->HasSelectedUIObject()) << "cached";
    m_view->SetDirtySelection(true);
    EXPECT_FALSE(m_view->HasSelectedUIObject());
    selected.clear();
    EXPECT_FALSE(m_view->GetSelectedContents(selected));
}

// With selection tracking in effect, a batch reports code 15 once when the selection changed as a set
// or the number of items changed, whatever the order; one that always reports does so unchanged.
TEST_F(UIViewTest, BatchReportsASelectionChangeOnce)
{
    ShowGrid(8);
    struct Case
    {
        const char* name;
        long featureFlags;
        long batchFlags;
        std::function<void()> change;
        long reports;
    };
    const auto select = [this](long i, bool on) { return [this, i, on] { Object(i)->Select(on); }; };
    const Case cases[] = {
        {"selects one more", 0x80, 1, select(4, true), 1},
        {"deselects one", 0x80, 1, select(1, false), 1},
        {"same set, reordered",
         0x80,
         1,
         [this] {
             // The first selected object moves to the end.
             const XpSharedPtr<HbUIObjectComposite> contents = m_view->GetCurrentStyle()->GetRootForContents();
             const XpSharedPtr<HbUIObject> first = contents->GetUIObject(0);
             contents->RemoveUIObject(0);
             contents->AddUIObject(first);
             m_view->SetDirtySelection(true);
         },
         0},
        {"nothing changed", 0x80, 1, [] {}, 0},
        {"tracking off", 0x1, 1, select(4, true), 0},
        {"one more item", 0x80, 2, [this] { m_view->InsertContents(Item("new.jpg")); }, 1},
        {"same count", 0x80, 2, [] {}, 0},
        {"always reports", 0x80, 0x10000000, [] {}, 1},
    };
    for (const Case& c : cases)
    {
        for (long i = 0; i < m_view->GetAllContentsCount(false, true); ++i)
            Object(i)->Select(i < 3);
        m_view->SetDirtySelection(true);
        m_view->setFeatureFlags(c.featureFlags);
        Posted();
        batchProcessHandle* batch = m_view->BeginBatchProcess(true, c.batchFlags);
        c.change();
        m_view->EndBatchProcess(batch);
        long reports = 0;
        for (const std::string& code : Posted())
            reports += code == "15";
        EXPECT_EQ(reports, c.reports) << c.name;
    }
    m_view->EndBatchProcess(nullptr);
    EXPECT_EQ(Posted(), std::vector<std::string>{});
}

// The flags in effect are the view's as the current style adjusts them.
TEST_F(UIViewTest, FeatureFlagsPassThroughTheCurrentStyle)
{
    m_view->setFeatureFlags(0xE7);
    EXPECT_EQ(m_view->checkFeatureFlags(0x1FF), 0xE7) << "without a style";
    CountingStyle* style = ShowGrid(4);
    style->clearedFlags = 0x80;
    EXPECT_EQ(m_view->checkFeatureFlags(0x1FF), 0x67);
    Posted();
    batchProcessHandle* batch = m_view->BeginBatchProcess(false, 0x10000000);
    m_view->EndBatchProcess(batch);
    EXPECT_EQ(Posted(), std::vector<std::string>{}) << "no selection tracking in effect";
    style->clearedFlags = 0;
    batch = m_view->BeginBatchProcess(false, 0x10000000);
    m_view->EndBatchProcess(batch);
    EXPECT_EQ(Posted(), std::vector<std::string>{"15"});
}

TEST_F(UIViewTest, StyleSwitch)
{
    CountingStyle* grid = ShowGrid(4);
    m_view->setFeatureFlags(0x80);
    Posted();
    EXPECT_FALSE(m_view->SetCurrentStyle(kStrip, false)) << "no strip style yet";
    EXPECT_TRUE(m_view->SetCurrentStyle(kGrid, false)) << "already current";
    EXPECT_EQ(m_view->GetCurrentStyle(), grid);
    EXPECT_EQ(Posted(), std::vector<std::string>{});

    auto* strip = new CountingStyle(HbTestStyle::stripStyleType);
    m_view->setStyle(strip, false);
    EXPECT_EQ(m_view->GetStyle(kStrip), strip);
    EXPECT_EQ(m_view->GetCurrentStyle(), grid);
    EXPECT_TRUE(m_view->SetCurrentStyle(kStrip, true));
    EXPECT_EQ(m_view->GetCurrentStyleType(), kStrip);
    EXPECT_EQ(grid->deactivations, 1);
    EXPECT_FALSE(grid->IsValid()) << "uninitialised";
    EXPECT_FALSE(m_view->IsValidStyle());
    EXPECT_EQ(Posted(), (std::vector<std::string>{"7", "15"}));
    EXPECT_EQ(m_view->GetAllContentsCount(false, true), 0);
    HbContentsVector none;
    EXPECT_EQ(m_view->GetAllContents(none, false, true, nullptr), -1);
    EXPECT_FALSE(m_view->HasVisibleUIObject(false));

    // Contents changes: a null set changes nothing; an insertion is reported without a valid style.
    m_view->SetContentsSet(XpSharedPtr<HbContentsVector>());
    m_view->InsertContents(Item("a.jpg"));
    EXPECT_EQ(Posted(), std::vector<std::string>{"6"});
    EXPECT_EQ(m_view->GetAllContentsCount(false, true), 0);
}

// An arranger change stores the style string with the browser and reports code 9; a change the style
// refuses does neither.
TEST_F(UIViewTest, ArrangerChangeStoresTheStyleString)
{
    ShowGrid(4);
    Posted();
    m_view->ChangeArranger(static_cast<hbUIArrangerType>(3));
    EXPECT_EQ(m_browser->Stored(), "viewdata=2/3;");
    EXPECT_EQ(Posted(), std::vector<std::string>{"9"});
    m_view->ChangeArranger(static_cast<hbUIArrangerType>(7));
    EXPECT_EQ(Posted(), std::vector<std::string>{});
    EXPECT_EQ(static_cast<long>(m_view->GetCurrentStyle()->GetCurrentArrangerType()), 3);
}

// A style that paints every pixel of the screen, as the views' styles do.
class PaintingStyle : public HbTestStyle
{
public:
    PaintingStyle() : HbTestStyle(HbTestStyle::gridStyleType) {}
    void Draw(HbUIScreen& screen) override
    {
        HbTestStyle::Draw(screen);
        if (XpPixmapBase* pixmap = screen.GetPixmap())
            std::memset(pixmap->m_data, 0x40, static_cast<size_t>(pixmap->m_length));
    }
};

// A screen larger than any display is refused before anything is allocated, and the view keeps the
// screen it had; a long thin one within the limit is made.
TEST_F(UIViewTest, ScreenBeyondTheLimitKeepsTheOldPixmap)
{
    ASSERT_EQ(m_view->SetScreenSize(320, 240), 0);
    const XpPixmapBase* before = m_view->GetScreen().GetPixmap();
    const long limit = HbUIView::maxScreenPixels;
    const std::pair<long, long> refused[] = {{16384, 16384}, {limit / 4 + 1, 4}, {1, limit + 1}, {limit, limit}};
    for (const auto& [width, height] : refused)
    {
        EXPECT_EQ(m_view->SetScreenSize(width, height), xperrNoMemory) << width << "x" << height;
        EXPECT_EQ(m_view->GetScreen().GetPixmap(), before);
    }
    EXPECT_EQ(before->Width(), 320);
    EXPECT_EQ(m_view->SetScreenSize(limit / 1024, 1), 0);
}

// The redraw thread paints into the screen while the main thread resizes it and the notification
// thread delivers: a resize waits for the tick, so a tick never paints into a freed pixmap (the
// sanitizer builds catch it otherwise).
TEST_F(UIViewTest, ScreenResizeDoesNotPullThePixmapFromUnderADrawingTick)
{
    m_view->setStyle(new PaintingStyle, false);
    ASSERT_TRUE(m_view->SetCurrentStyle(kGrid, false));
    m_view->SetContentsSet(Items(50));
    Arrange();
    ASSERT_EQ(m_view->SetScreenSize(320, 240), 0);
    // The window copies each frame at once.
    m_shown.onUpdate = [this] { m_view->SetDrawNowFlag(false); };
    std::atomic<bool> stop{false};
    std::thread redraw([&] {
        while (!stop)
        {
            m_view->SetForceRedrawFlag(true);
            m_view->DrawLoop(kClient);
        }
    });
    // Every fourth resize waits for a frame, so that resizes and ticks interleave.
    for (long i = 0; i < 200; ++i)
    {
        while (m_shown.updates.load() < i / 4)
            std::this_thread::yield();
        ASSERT_EQ(m_view->SetScreenSize(i % 2 ? 200 : 64, i % 2 ? 150 : 48), 0);
        // Its notices reach the view on the notification thread meanwhile.
        m_view->SetZoomRatio(1.0 + static_cast<double>(i));
    }
    stop = true;
    redraw.join();
    EXPECT_EQ(Posted().size(), 400u);
    EXPECT_GE(m_shown.updates.load(), 49);
    EXPECT_EQ(m_view->GetScreen().GetPixmap()->Width(), 200);
}
