// The control that shows a browser view: its screen sizes, its input, the notifications it turns into
// messages, and its redraw thread against a main thread the test scripts.

#include "GfTestApp.h"
#include "RootWindow.h"

#include "GaBaseView.h"
#include "HbContents.h"
#include "HbRecordingPlug.h"
#include "HbTestStyle.h"
#include "HbUIObject.h"
#include "HbUIObjectComposite.h"
#include "XfApplication.h"
#include "XfNotificationManager.h"
#include "XpBitmapImage.h"
#include "XpErrors.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A grid style that counts its layouts, timer calls and frames, and notes a call off the main thread.
class CountingStyle : public HbTestStyle
{
public:
    CountingStyle() : HbTestStyle(gridStyleType) {}

    bool Arrange(const Rect& a, const Rect& b, Rect& canvas, Rect& visible, HbUIExtraInfo* extra) override
    {
        ++arranges;
        offMain = offMain || !OnMain();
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
        m_application = std::make_unique<XfApplication>();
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
    TestBaseView& Open(long width, long height)
    {
        m_window = std::make_unique<Window>(width, height, XpSharedPtr<HbUIView>(m_view));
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

// A window stretched over several displays must not cost a gigabyte: the screen stays as it was, and the
// control shows the part it has.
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

    // The copy stops at the screen's edge: a client wider than the screen paints its left part only.
    control.client.reset();
    m_view->LockView();
    ASSERT_EQ(m_view->GetScreen().SetSize(100, 60), 0);
    const auto& bitmap = *static_cast<const XpBitmapImage*>(m_view->GetScreen().GetPixmap()->GetPrivateHandle());
    for (int y = 0; y < bitmap.m_height; ++y)
        for (int x = 0; x < bitmap.m_width; ++x)
        {
            unsigned char* p = bitmap.m_data + y * bitmap.m_rowBytes + x * 4;
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
            p[3] = 255;
        }
    m_view->UnlockView();
    const QImage grab = control.widget()->grab().toImage();
    EXPECT_EQ(grab.pixel(99, 59) & 0xFFFFFF, qRgb(99, 59, 7) & 0xFFFFFF);
    EXPECT_EQ(grab.pixel(0, 0) & 0xFFFFFF, qRgb(0, 0, 7) & 0xFFFFFF);
    EXPECT_FALSE(m_view->IsDrawNow());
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

} // namespace
