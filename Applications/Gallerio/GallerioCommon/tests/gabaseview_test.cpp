// The control that shows a browser view: its screen sizes, its input, the notifications it turns into
// messages, and its redraw thread against a main thread the test scripts.

#include "GfTestApp.h"
#include "RootWindow.h"

#include "GaBaseView.h"
#include "GaStoreHarness.h"
#include "GaUIViewContents.h"
#include "HbContents.h"
#include "HbRecordingPlug.h"
#include "HbSolidPixmap.h"
#include "HbTestSupport.h"
#include "HbTestStyle.h"
#include "HbUIObject.h"
#include "HbUIObjectComposite.h"
#include "XfApplication.h"
#include "HbBrowser.h"
#include "XfNotificationManager.h"
#include "XfPointer.h"
#include "XpBitmapImage.h"
#include "XpErrors.h"
#include "plat/ScrollBars.h"

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;
using Size = XpSizeTemplate<long>;
using KeyState = GaBaseView::KeyState;
using Clock = std::chrono::steady_clock;

const hbUIStyleType kGrid = static_cast<hbUIStyleType>(HbTestStyle::gridStyleType);
// Codes no view or application uses: a tile's action, and the end of what a test posted.
constexpr long kTileAction = 4242;
constexpr long kSentinel = 99999;

bool OnMain()
{
    return plat::MainThreadQueue::Instance().IsMainThread();
}

// What a tick did on main, in order.
std::vector<std::string> g_steps;

void Step(const char* step)
{
    if (OnMain())
        g_steps.push_back(step);
}

// A grid style that counts its layouts, timer calls and frames, and notes a call off the main thread.
class CountingStyle : public HbTestStyle
{
public:
    CountingStyle() : HbTestStyle(gridStyleType) {}

    bool Arrange(const Rect& a, const Rect& b, Rect& canvas, Rect& visible, HbUIExtraInfo* extra) override
    {
        ++arranges;
        offMain = offMain || !OnMain();
        Step("arrange");
        return HbTestStyle::Arrange(a, b, canvas, visible, extra);
    }
    bool TimerProcedure(long tick) override
    {
        ++timerCalls;
        return HbTestStyle::TimerProcedure(tick);
    }
    void Draw(HbUIScreen& screen) override
    {
        ++frames;
        offMain = offMain || !OnMain();
        Step("draw");
        HbTestStyle::Draw(screen);
    }

    std::atomic<long> arranges{0};
    std::atomic<long> timerCalls{0};
    std::atomic<long> frames{0};
    std::atomic<bool> offMain{false};
};

// The presses that reach the view.
class RecordingView : public HbUIView
{
public:
    HbUIMouseResult MouseLBDown(const KeyState& keys, const Point& point) override
    {
        presses.push_back({keys, point});
        return HbUIView::MouseLBDown(keys, point);
    }
    struct Press
    {
        KeyState keys;
        Point point;
    };
    std::vector<Press> presses;
};

// The control with what the tests look at: the user messages it handled, widget calls off main, and a
// client rectangle the test may impose.
class TestBaseView : public GaBaseView
{
public:
    using GaBaseView::GaBaseView;
    using GaBaseView::OnBrowserLoopTimer;

    Rect getClientRectWithoutSB() override
    {
        offMain = offMain || !OnMain();
        return client ? *client : GaBaseView::getClientRectWithoutSB();
    }
    Rect getClientRectWithSB() override
    {
        offMain = offMain || !OnMain();
        Rect rect = getClientRectWithoutSB();
        rect.right -= scrollSystemVertWidth();
        rect.bottom -= scrollSystemHorzWidth();
        return rect;
    }
    void invalidate(const Rect* rect) override
    {
        offMain = offMain || !OnMain();
        GaBaseView::invalidate(rect);
    }
    void paint(GfPainter* painter) override
    {
        offMain = offMain || !OnMain();
        Step("paint");
        GaBaseView::paint(painter);
    }
    QWidget* widget() const
    {
        return nativeView() != nullptr ? static_cast<QWidget*>(nativeView()->NativeHandle()) : nullptr;
    }

    std::optional<Rect> client;
    std::vector<long> handled; // user messages, by identifier
    std::vector<HbUIObject*> carriedObjects;
    std::vector<long> scrolledTo;
    std::atomic<long> ticks{0};
    std::atomic<bool> offMain{false};

protected:
    void internalDoMessageHandler(GfMessage* message) override
    {
        if (message != nullptr && message->m_kind == GfMessage::Kind_User)
        {
            handled.push_back(message->m_id);
            if (auto* carrying = dynamic_cast<GaMessage<HbUIObject*>*>(message))
                carriedObjects.push_back(carrying->m_value);
        }
        GaBaseView::internalDoMessageHandler(message);
    }
    void OnBrowserLoopTimer() override
    {
        ++ticks;
        GaBaseView::OnBrowserLoopTimer();
    }
    void OnScrolled() override
    {
        scrolledTo.push_back(getScrollPosY());
        GaBaseView::OnScrolled();
    }
};

// The redraw thread's pause, moved on by the test one tick at a time.
class ScriptedPacer : public GaBaseView::Pacer
{
public:
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        long credits = 0;
        long pauses = 0; // pauses entered
        bool stopped = false;
    };

    explicit ScriptedPacer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void wait() override
    {
        std::unique_lock<std::mutex> hold(m_state->lock);
        ++m_state->pauses;
        m_state->changed.notify_all();
        m_state->changed.wait(hold, [this] { return m_state->credits > 0 || m_state->stopped; });
        if (m_state->credits > 0)
            --m_state->credits;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->stopped = true;
        m_state->changed.notify_all();
    }

private:
    std::shared_ptr<State> m_state;
};

XpSharedPtr<HbContentsVector> Items(long count)
{
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (long i = 0; i < count; ++i)
    {
        const XpStringT<char> path(("/p/IMG_" + std::to_string(1000 + i) + ".jpg").c_str());
        items->push_back(XpSharedPtr<HbContents>(new HbContents(path, XpSharedPtr<HbContents>(), path)));
        items->back()->SetContentID(500 + i);
    }
    return items;
}

// The target of the view's notices; not a browser of the core, so the control hooks into the view alone.
class TestBrowser : public XfObject
{
public:
    void SetCTPExtraData(const HbUIView::CTPExtraData&) {}
};

// The numbers of the notifications posted, in order.
class Codes : public hbtest::RecordingPlug
{
public:
    Codes() : hbtest::RecordingPlug(kSentinel) {}

protected:
    std::string Describe(const XpSharedPtr<XfNotification>& notification) override
    {
        return std::to_string(notification->GetId());
    }
};

class GaBaseViewTest : public GfTestApp
{
protected:
    using Window = gftest::RootWindow<TestBaseView>;

    void SetUp() override
    {
        GfTestApp::SetUp();
        g_steps.clear();
        m_application = MakeApplication();
        g_pApplication = m_application.get();
        m_view = XpSharedPtr<RecordingView>(new XfWhole<RecordingView>);
        m_view->SetBrowser(m_browser);
        // The application passes every internal notice on: its plug sees all that was posted.
        m_posted.Attach(*m_application);
    }
    void TearDown() override
    {
        m_window.reset();
        m_view = XpSharedPtr<RecordingView>();
        m_application->SetAdapterPointers(nullptr, nullptr, nullptr);
        g_pApplication = nullptr;
        m_application.reset();
        GfTestApp::TearDown();
        plat::MainThreadQueue::Instance().Clear();
    }

    // A current grid style over count items.
    CountingStyle* ShowGrid(long count)
    {
        auto* style = new CountingStyle;
        m_view->setStyle(style, false);
        EXPECT_TRUE(m_view->SetCurrentStyle(kGrid, false));
        m_view->SetContentsSet(Items(count));
        return style;
    }
    // The control in a shown window; its redraw thread runs on the test's script.
    virtual std::unique_ptr<XfApplication> MakeApplication() { return std::make_unique<XfApplication>(); }
    TestBaseView& Open(long width, long height, XpSharedPtr<HbUIView> view = XpSharedPtr<HbUIView>())
    {
        m_window = std::make_unique<Window>(width, height, view ? view : XpSharedPtr<HbUIView>(m_view));
        m_window->root->setRedrawPacer(std::make_unique<ScriptedPacer>(m_ticks));
        m_window->root->validateLayout();
        plat::Application::ProcessEvents();
        return *m_window->root;
    }
    // What was posted up to now, once it has been delivered.
    std::vector<std::string> Posted()
    {
        XfPostNotify(XpSharedPtr<XfNotification>(
            new XfNotificationInternal({}, {}, kSentinel, {}, false, true)));
        return m_posted.TakeUntilSentinel();
    }
    // Serves main's messages until the condition holds; false after a generous time.
    static bool ServeUntil(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!done())
        {
            if (Clock::now() > deadline)
                return false;
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    long Pauses()
    {
        std::lock_guard<std::mutex> hold(m_ticks->lock);
        return m_ticks->pauses;
    }
    // Lets the redraw thread go on by one pause.
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_ticks->lock);
        ++m_ticks->credits;
        m_ticks->changed.notify_all();
    }
    // One pause of the redraw thread with main serving its messages until the thread pauses again; how
    // many ticks main was asked to draw meanwhile.
    long Tick(TestBaseView& control)
    {
        const long before = control.ticks;
        const long pauses = Pauses();
        Release();
        EXPECT_TRUE(ServeUntil([&] { return Pauses() > pauses; })) << "the redraw thread never paused again";
        return control.ticks - before;
    }
    // A control never shown: no native peer, no redraw thread.
    XpSharedPtr<TestBaseView> Unshown() { return GfNew<TestBaseView>(XpSharedPtr<HbUIView>(m_view)); }

    std::unique_ptr<XfApplication> m_application;
    XpSharedPtr<TestBrowser> m_browser{new TestBrowser};
    XpSharedPtr<RecordingView> m_view;
    std::unique_ptr<Window> m_window;
    Codes m_posted;
    // The redraw thread's script: without credits it stays in its first pause.
    std::shared_ptr<ScriptedPacer::State> m_ticks = std::make_shared<ScriptedPacer::State>();
};

// Screen size ----------------------------------------------------------------------------------------

TEST_F(GaBaseViewTest, ScreenGrowsAndShrinksInStepsOf256WithinABandOf512)
{
    const XpSharedPtr<TestBaseView> control = Unshown();
    struct Step
    {
        Size client;
        Size screen;
    };
    // One control through the sequence: each size starts from the screen the one before left.
    const Step steps[] = {
        {{0, 0}, {256, 256}},       {{1000, 700}, {1024, 768}}, {{1030, 700}, {1280, 768}},
        {{800, 700}, {1280, 768}},  {{760, 700}, {1024, 768}},  {{200, 100}, {512, 512}},
        {{200, 100}, {512, 512}},   {{3000, 10}, {3072, 512}},
    };
    for (const Step& step : steps)
    {
        control->client = Rect(0, 0, step.client.w, step.client.h);
        control->updateScreenSize();
        EXPECT_EQ(control->getScreenSize(), step.screen) << step.client.w << "x" << step.client.h;
        const XpPixmapBase* pixmap = m_view->GetScreen().GetPixmap();
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->Width(), step.screen.w);
        EXPECT_EQ(pixmap->Height(), step.screen.h);
    }
}

// A window stretched over several displays must not cost a gigabyte: the screen stays as it was.
TEST_F(GaBaseViewTest, HugeClientKeepsTheOldScreen)
{
    ShowGrid(3);
    TestBaseView& control = Open(300, 200);
    ASSERT_EQ(control.getScreenSize(), Size(512, 256));
    const XpPixmapBase* before = m_view->GetScreen().GetPixmap();

    control.client = Rect(0, 0, 16384, 16384);
    control.updateScreenSize();
    EXPECT_EQ(control.getScreenSize(), Size(512, 256));
    EXPECT_EQ(m_view->GetScreen().GetPixmap(), before);
    EXPECT_EQ(before->Width(), 512);
}

// Paints are copies of the screen's client part, pixel for pixel, and show the frame drawn; a screen
// smaller than the client shows what it has.
TEST_F(GaBaseViewTest, PaintCopiesTheScreen)
{
    TestBaseView& control = Open(300, 200);
    ASSERT_EQ(control.getScreenSize(), Size(512, 256));
    // A pattern no two nearby pixels share.
    const auto pattern = [&] {
        m_view->LockView();
        const auto& bitmap =
            *static_cast<const XpBitmapImage*>(m_view->GetScreen().GetPixmap()->GetPrivateHandle());
        for (int y = 0; y < bitmap.m_height; ++y)
            for (int x = 0; x < bitmap.m_width; ++x)
            {
                unsigned char* p = bitmap.m_data + y * bitmap.m_rowBytes + x * 4;
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = static_cast<unsigned char>((x >> 8) * 16 + 7);
                p[3] = 255;
            }
        m_view->UnlockView();
        m_view->SetDrawNowFlag(true);
    };
    const auto expected = [](int x, int y) { return qRgb(x & 255, y & 255, (x >> 8) * 16 + 7); };

    pattern();
    const QImage whole = control.widget()->grab().toImage();
    ASSERT_EQ(whole.size(), QSize(300, 200));
    long differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            differing += (whole.pixel(x, y) & 0xFFFFFF) != (expected(x, y) & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(m_view->IsDrawNow());

    m_view->LockView();
    ASSERT_EQ(m_view->GetScreen().SetSize(100, 60), 0);
    m_view->UnlockView();
    pattern();
    const QImage part = control.widget()->grab().toImage();
    EXPECT_EQ(part.pixel(99, 59) & 0xFFFFFF, expected(99, 59) & 0xFFFFFF);
    EXPECT_EQ(part.pixel(0, 0) & 0xFFFFFF, expected(0, 0) & 0xFFFFFF);
}

// Input ----------------------------------------------------------------------------------------------

TEST_F(GaBaseViewTest, KeysAndFlagsFollowTheTables)
{
    struct KeyCase
    {
        GfKey key;
        long code; // -1: none
    };
    const KeyCase keys[] = {
        {13, 0},     {32, 1},     {0xF702, 2}, {0xF703, 3}, {0xF700, 4},  {0xF701, 5},  {0xF72C, 6},
        {0xF72D, 7}, {0xF729, 8}, {0xF72B, 9}, {0xF728, 10}, {127, 11},   {9, -1},      {3, -1},
        {'a', -1},   {0xF704, -1}, {0xF72A, -1},
    };
    for (const KeyCase& c : keys)
    {
        GaBaseView::KeyCode code = static_cast<GaBaseView::KeyCode>(77);
        EXPECT_EQ(GaBaseView::convertKeyCode(c.key, code), c.code >= 0) << c.key;
        EXPECT_EQ(code, c.code >= 0 ? c.code : 77) << c.key;
    }

    struct FlagCase
    {
        long options;
        long buttons;
        const char* bits; // bit 4 first
    };
    const FlagCase flags[] = {
        {GfOptionKey_Command, 0, "00001"},
        {GfOptionKey_Shift, 0, "00010"},
        {GfOptionKey_Control, 0, "00000"},
        {GfOptionKey_Command | GfOptionKey_Shift | GfOptionKey_Control, 0, "00011"},
        {0, GfMouseButton_Left, "00100"},
        {0, GfMouseButton_Middle, "01000"},
        {0, GfMouseButton_Right, "10000"},
        {0, GfMouseButton_X1 | GfMouseButton_X2, "00000"},
        {GfOptionKey_Shift, GfMouseButton_Left | GfMouseButton_Right, "10110"},
    };
    for (const FlagCase& c : flags)
        EXPECT_EQ(GaBaseView::convertKeybordMouseFlags(static_cast<GfOptionKey>(c.options),
                                                        static_cast<GfMouseButton>(c.buttons))
                      .to_string(),
                  c.bits)
            << c.options << "/" << c.buttons;
}

TEST_F(GaBaseViewTest, PressesReachTheViewInItsCoordinatesAndTheDoubleClickOnlyOnce)
{
    ShowGrid(40);
    TestBaseView& control = Open(300, 200);
    control.updateStyle(true);
    control.scrollTo(0, 90, true);
    const Point corner = m_view->GetVisibleRect().TopLeft();
    ASSERT_EQ(corner.y, 90);

    const auto press = [&](GfBaseMessageID id, long clicks, long options) {
        GfMouseMessage message(id, GfMouseButton_Left, Point(30, 20), clicks, Point(0, 0), GfMouseButton_Left,
                               static_cast<GfOptionKey>(options));
        control.deliverDirectMessage(&message);
    };
    // Each tile's action tells whether the double click reached the view.
    const XpSharedPtr<HbUIObjectComposite> root = m_view->GetCurrentStyle()->GetRootForContents();
    for (long i = 0; i < root->GetUIObjectCount(); ++i)
        root->GetUIObject(i)->SetAction(kTileAction, i);

    press(GfBaseMessageID_MouseLDown, 1, GfOptionKey_Command | GfOptionKey_Control);
    press(GfBaseMessageID_MouseLUp, 1, 0);
    press(GfBaseMessageID_MouseLDown, 2, GfOptionKey_Shift);
    press(GfBaseMessageID_MouseLDblClick, 2, GfOptionKey_Shift);
    press(GfBaseMessageID_MouseLUp, 2, 0);

    const std::vector<std::string> codes = Posted();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::to_string(kTileAction)), 1);
    ASSERT_EQ(m_view->presses.size(), 1u);
    EXPECT_EQ(m_view->presses[0].point.x, corner.x + 30);
    EXPECT_EQ(m_view->presses[0].point.y, corner.y + 20);
    EXPECT_EQ(m_view->presses[0].keys.to_string(), "00101");
    EXPECT_TRUE(control.isFocus());
}

// Keys of the table reach the view with the option keys as flags; any other key (Tab) only the framework.
TEST_F(GaBaseViewTest, OnlyKeysWithACodeReachTheView)
{
    m_view->setFeatureFlags(hbUIViewMultipleSelection);
    CountingStyle* style = ShowGrid(40);
    TestBaseView& control = Open(300, 200);
    control.updateStyle(true);
    const auto key = [&](GfKey character, long options) {
        GfKeyMessage message(GfBaseMessageID_KeyDown, character, 0, false, 1, static_cast<GfOptionKey>(options));
        control.deliverDirectMessage(&message);
    };
    const auto focused = [&] { return style->GetFocusedUIObject().get(); };
    const XpSharedPtr<HbUIObjectComposite> root = style->GetRootForContents();
    const auto selected = [&] {
        long count = 0;
        for (long i = 0; i < root->GetUIObjectCount(); ++i)
            count += root->GetUIObject(i)->IsSelected() ? 1 : 0;
        return count;
    };

    key(0xF701, 0); // down: the first tile takes the focus
    HbUIObject* first = focused();
    ASSERT_NE(first, nullptr);
    key(9, 0);
    key(9, GfOptionKey_Shift);
    EXPECT_EQ(focused(), first);
    // Shift extends the selection; the control key (the desktop's Meta) is not passed, so the same
    // move with it alone selects the one tile it reaches.
    key(0xF703, GfOptionKey_Shift);
    EXPECT_EQ(selected(), 2);
    key(0xF703, GfOptionKey_Control);
    EXPECT_EQ(selected(), 1);
}

// Notifications --------------------------------------------------------------------------------------

TEST_F(GaBaseViewTest, NotificationsBecomeMessagesOnMain)
{
    CountingStyle* style = ShowGrid(40);
    TestBaseView& control = Open(300, 200);
    control.updateStyle(true);
    Posted();
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    control.handled.clear();
    control.carriedObjects.clear();
    control.scrolledTo.clear();

    const XpSharedPtr<HbUIObject> object = style->GetRootForContents()->GetUIObject(2);
    const XpSharedPtr<XfObject> fromObject(new XfData<XpSharedPtr<HbUIObject>>(object));
    const XpSharedPtr<XfObject> fromStyle(new XfData<HbUIStyle*>(style));
    HbTestStyle otherStyle(HbTestStyle::gridStyleType);
    const XpSharedPtr<XfObject> fromOtherStyle(new XfData<HbUIStyle*>(&otherStyle));
    const XpSharedPtr<XfObject> arranger(new XfData<HbUIUpdateArrangerData>({3, false}));
    const XpSharedPtr<XfObject> point(new XfData<Point>(Point(0, 170)));
    const XpSharedPtr<XfObject> id(new XfData<long>(506)); // a tile in sight once scrolled
    const XpSharedPtr<XfObject> wrongType(new XfData<double>(1.5));
    struct Case
    {
        long code;
        XpSharedPtr<XfObject> sender;
        XpSharedPtr<XfObject> object;
        std::vector<long> messages;
    };
    const std::vector<Case> cases = {
        {5, fromObject, {}, {8}},
        {14, fromObject, {}, {4}},
        {15, fromObject, {}, {5}},
        {8, fromOtherStyle, arranger, {}}, // not the current style
        {8, fromStyle, wrongType, {}},
        {8, fromStyle, arranger, {3}},
        {10, {}, wrongType, {}},
        {10, {}, point, {6}},
        {12, {}, id, {7}},
        {12, {}, point, {}},
        {6, {}, {}, {}},
        {9, fromObject, arranger, {}},
    };
    std::thread dispatch([&] {
        for (const Case& c : cases)
        {
            const XpSharedPtr<XfNotification> notification(
                new XfNotificationInternal(m_browser, c.sender, c.code, c.object, false, true));
            EXPECT_FALSE(GaBaseView::PostNotificationProxy(notification, &control));
        }
    });
    dispatch.join();
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    Posted(); // the view's own request on its way through the notification threads
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });

    // The last is the view's own: the tile selected by its id is scrolled into sight.
    EXPECT_EQ(control.handled, (std::vector<long>{8, 4, 5, 3, 6, 7, 6}));
    ASSERT_EQ(control.carriedObjects.size(), 3u);
    for (HbUIObject* carried : control.carriedObjects)
        EXPECT_EQ(carried, object.get());
    // The handlers ran: the arranger changed, the canvas scrolled, the item was selected alone.
    EXPECT_EQ(style->GetCurrentArrangerType(), static_cast<hbUIArrangerType>(3));
    ASSERT_FALSE(control.scrolledTo.empty());
    EXPECT_EQ(control.scrolledTo.front(), 170);
    EXPECT_TRUE(style->GetRootForContents()->GetUIObject(6)->IsSelected());
}

// The control also hears what is aimed at the view's browser; a style-type change refreshes the
// browser's items on the delivering thread, which never waits for main.
TEST_F(GaBaseViewTest, HearsTheBrowserAndRefreshesOnTheDeliveringThread)
{
    const XpSharedPtr<HbBrowser> browser = GfNew<XfWhole<HbBrowser>>();
    m_view->SetBrowser(browser);
    browser->SetContentsView(XpSharedPtr<HbUIView>(m_view));
    ShowGrid(10);
    TestBaseView& control = Open(300, 200);
    Posted();
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    control.handled.clear();

    std::atomic<bool> delivered{false};
    std::thread dispatch([&] {
        const XpSharedPtr<XfObject> sender(new XfPointer(browser.get(), false));
        EXPECT_FALSE(browser->PostNotification(
            XpSharedPtr<XfNotification>(new XfNotificationInternal(browser, sender, 7, {}, false, true))));
        EXPECT_FALSE(browser->PostNotification(
            XpSharedPtr<XfNotification>(new XfNotificationInternal(browser, sender, 5, {}, false, true))));
        delivered = true;
    });
    // Main serves nothing meanwhile.
    EXPECT_TRUE(hbtest::WaitFor([&] { return delivered.load(); }, std::chrono::seconds(20)));
    dispatch.join();
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    EXPECT_EQ(control.handled, (std::vector<long>{8}));
    EXPECT_TRUE(m_sink.Assertions().empty());
}

TEST_F(GaBaseViewTest, RestyleRequestWaitsForAValidStyle)
{
    const XpSharedPtr<TestBaseView> control = Unshown();
    control->client = Rect(0, 0, 300, 200);
    control->updateStyle(false); // consumes nothing without a style
    control->PostUpdateStyle();
    control->updateStyle(false);
    EXPECT_EQ(control->getCanvasSize(), Size(0, 0));

    CountingStyle* style = ShowGrid(40);
    Posted(); // the view's own restyle notice comes before the style's first layout
    control->updateStyle(false);
    EXPECT_EQ(style->arranges, 1);
    EXPECT_GT(control->getCanvasSize().h, 200);
    control->updateStyle(false);
    EXPECT_EQ(style->arranges, 1);

    // The style-changed notice asks again.
    const XpSharedPtr<XfNotification> restyle(
        new XfNotificationInternal(m_browser, {}, 6, {}, false, true));
    control->PostNotification(restyle);
    control->updateStyle(false);
    EXPECT_EQ(style->arranges, 2);
}


// The redraw thread --------------------------------------------------------------------------------

// Every tick asks main once; after 60 such ticks in a row one tick starts the count afresh and asks
// nothing. A main thread that stops answering for a while holds the thread inside its one send.
TEST_F(GaBaseViewTest, EachTickAsksMainOnceAndEverySixtiethRests)
{
    CountingStyle* style = ShowGrid(40);
    TestBaseView& control = Open(300, 200);
    ASSERT_TRUE(ServeUntil([&] { return Pauses() == 1; })); // its first tick asks nothing

    std::vector<long> sends;
    for (int i = 0; i < 64; ++i)
    {
        if (i == 30)
        {
            // Main blocked for 3 s in the middle of a run: the thread waits in its send, no tick piles up.
            const long pauses = Pauses();
            Release();
            ASSERT_TRUE(ServeUntil([&] {
                return plat::MainThreadQueue::Instance().PendingCount() > 0 || Pauses() > pauses;
            }));
            std::this_thread::sleep_for(std::chrono::seconds(3));
            EXPECT_EQ(Pauses(), pauses);
            EXPECT_EQ(control.ticks, 30);
            ASSERT_TRUE(ServeUntil([&] { return Pauses() > pauses; }));
            sends.push_back(control.ticks - 30);
            continue;
        }
        sends.push_back(Tick(control));
    }
    std::vector<long> expected(64, 1);
    expected[60] = 0; // the 61st pause covers the resting tick and the one after it
    EXPECT_EQ(sends, expected);

    // Main did the arranging and drawing; nothing touched the control off main.
    EXPECT_FALSE(control.offMain);
    EXPECT_FALSE(style->offMain);
    EXPECT_GE(style->frames, 1);
}

// A tick arranges what was asked, draws, then shows the frame at once, all on main.
TEST_F(GaBaseViewTest, TickArrangesDrawsAndShowsInThatOrder)
{
    CountingStyle* style = ShowGrid(40);
    TestBaseView& control = Open(300, 200);
    ASSERT_TRUE(ServeUntil([&] { return Pauses() == 1; }));
    ASSERT_EQ(Tick(control), 1);
    m_view->SetDrawNowFlag(false);
    m_view->SetForceRedrawFlag(true);
    control.PostUpdateStyle();
    g_steps.clear();
    ASSERT_EQ(Tick(control), 1);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"arrange", "draw", "paint"}));
    EXPECT_FALSE(m_view->IsDrawNow()); // the frame was shown
    EXPECT_FALSE(style->offMain);
}

// Taking the control down while its thread waits inside a send: the wait serves that send, so the two
// never wait for each other. GA_BASEVIEW_DESTROY_REPEAT sets how many times (the race checker's run
// takes 1000).
TEST_F(GaBaseViewTest, DestroyedWhileTheThreadSendsEndsQuickly)
{
    const char* repeat = std::getenv("GA_BASEVIEW_DESTROY_REPEAT");
    const long rounds = repeat != nullptr ? std::max(1L, std::atol(repeat)) : 10;
    ShowGrid(40);
    long slowest = 0;
    for (long round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        m_ticks = std::make_shared<ScriptedPacer::State>();
        TestBaseView& control = Open(300, 200);
        ASSERT_TRUE(ServeUntil([&] { return Pauses() == 1; }));
        // Nothing else for main to serve, so that the one record queued next is the thread's tick.
        Posted();
        PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
        Release();
        // Nothing served: the thread's tick stays queued, and the thread inside its send.
        ASSERT_TRUE(hbtest::WaitFor([] { return plat::MainThreadQueue::Instance().PendingCount() > 0; }));
        const auto start = Clock::now();
        control.forceNativeDestroy();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took.count(), 200);
        slowest = std::max(slowest, static_cast<long>(took.count()));
        EXPECT_EQ(control.ticks, 1);
        m_window.reset();
    }
    RecordProperty("slowest_ms", std::to_string(slowest));
}

// Released by its last owner while its thread waits inside a send, without the peer taken down first:
// the send is withdrawn, so the join in the destructor does not wait for main.
TEST_F(GaBaseViewTest, ReleasedWhileTheThreadSendsDoesNotWaitForMain)
{
    ShowGrid(10);
    Open(300, 200);
    ASSERT_TRUE(ServeUntil([&] { return Pauses() == 1; }));
    Posted();
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    Release();
    ASSERT_TRUE(hbtest::WaitFor([] { return plat::MainThreadQueue::Instance().PendingCount() > 0; }));
    m_window->root.reset();
    EXPECT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 0u);
    m_window.reset();
}

// A scroll by the bars or by the view's own request shows its frame at once, without the style's
// timer, which keeps the ticks' pace.
TEST_F(GaBaseViewTest, UserScrollDrawsAFrameAtOnce)
{
    CountingStyle* style = ShowGrid(200);
    TestBaseView& control = Open(300, 200);
    control.updateStyle(true);
    ASSERT_GT(control.getCanvasSize().h, 1000);

    struct Case
    {
        const char* name;
        std::function<void()> scroll;
    };
    const Case cases[] = {
        {"bar page", [&] {
             static_cast<QScrollBar*>(control.nativeScrollView()->VerticalHandle())
                 ->triggerAction(QAbstractSlider::SliderPageStepAdd);
         }},
        {"wheel notch", [&] {
             const QPointF at(100, 100);
             QWheelEvent event(at, control.widget()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(control.widget(), &event);
         }},
        {"view's request", [&] {
             const XpSharedPtr<XfNotification> request(new XfNotificationInternal(
                 m_browser, {}, 10, XpSharedPtr<XfObject>(new XfData<Point>(Point(0, 640))), false, true));
             control.PostNotification(request);
             PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_view->SetDrawNowFlag(false);
        const long frames = style->frames;
        const long timerCalls = style->timerCalls;
        const long before = control.getScrollPosY();
        c.scroll();
        EXPECT_GT(control.getScrollPosY(), before);
        EXPECT_EQ(style->frames, frames + 1);
        EXPECT_EQ(style->timerCalls, timerCalls);
        EXPECT_EQ(m_view->GetVisibleRect().top, control.getScrollPosY());
    }
    EXPECT_FALSE(style->offMain);
}

// The program's contents view with its tile grid, over a browser core.
class ContentsViewHostTest : public GaBaseViewTest
{
protected:
    std::unique_ptr<XfApplication> MakeApplication() override
    {
        auto application = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        application->initialize(); // without stored settings it says so, and runs on defaults
        return application;
    }
};

// Shown and ticked, the grid reaches the screen through main's drawing, and the control shows the
// screen as it is.
TEST_F(ContentsViewHostTest, TicksDrawTheGridAndTheControlShowsIt)
{
    const XpSharedPtr<HbUIView> view(new XfWhole<GaUIViewContents>);
    XpSharedPtr<HbContentsVector> items = Items(12);
    std::vector<XpSharedPtr<XpPixmapBase>> pictures; // the items hold them weakly
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        item->SetVersionCount(1);
        item->SetVersionCurrent(0);
        pictures.push_back(hbtest::SolidPixmap(120, 80, 0xC03020FF));
        item->SetThumbnail(pictures.back(), 0);
    }
    view->SetContentsSet(items);
    view->GetCurrentStyle()->SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(0));
    TestBaseView& control = Open(500, 400, view);
    ASSERT_TRUE(ServeUntil([&] { return Pauses() == 1; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Tick(control), 1);
    EXPECT_FALSE(control.offMain);
    EXPECT_GT(control.getCanvasSize().h, 0);

    // The scroll bars cover the rest.
    const Rect client = control.getClientRect();
    const QImage shown = control.widget()->grab(QRect(0, 0, int(client.Width()), int(client.Height()))).toImage();
    view->LockView();
    const auto& bitmap = *static_cast<const XpBitmapImage*>(view->GetScreen().GetPixmap()->GetPrivateHandle());
    long differing = 0;
    long picture = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
        {
            const unsigned char* p = bitmap.m_data + y * bitmap.m_rowBytes + x * 4;
            differing += (shown.pixel(x, y) & 0xFFFFFF) != (qRgb(p[0], p[1], p[2]) & 0xFFFFFF) ? 1 : 0;
            picture += (shown.pixel(x, y) & 0xFFFFFF) == (qRgb(0xC0, 0x30, 0x20) & 0xFFFFFF) ? 1 : 0;
        }
    view->UnlockView();
    EXPECT_EQ(differing, 0);
    EXPECT_GT(picture, 0) << "no tile's picture was drawn";
}

} // namespace
