// The status panel's items fed value maps, its mouse handling and stepping, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "DisplayPanel.h"
#include "PTPControlMac.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/ManualTimers.h"
#include "plat/capture/SimulatedCamera.h"

namespace
{

using Map = DisplayPanel::PropertyMap;

// One call of the control sender. For AddControlDeviceProperty the value is the step, such as 1 or
// -1, not the property's new value.
struct Sent
{
    unsigned long code;
    unsigned short type;
    long value;
};

// Gives each test a new panel of 314 x 112 without a parent view, whose sender and poster record
// what they get instead of reaching a camera or controller. Tests feed value maps and mouse
// events, then read the items by id.
class DisplayPanelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        panel = DisplayPanel::initWithFrame(nullptr, plat::ViewRect{0, 0, 314, 112});
        panel->awakeFromNib();
        panel->SetControlSender(
            [this](unsigned long code, unsigned short type, long value)
            {
                // Differs from the 1 that the panel returns when nothing is focused, so a test can
                // tell that the sender's answer was passed back.
                sent.push_back({code, type, value});
                return static_cast<short>(0x2001);
            });
        panel->SetPoster(
            [this](const char* name)
            {
                // What the controller sees when it hears of the press: the selection before it changes.
                posted.push_back(std::string(name) + (Item(3)->IsSelected() ? ":3selected" : ""));
            });
    }

    XpSharedPtr<RpObject> Item(long id) { return panel->View().GetObject(id); }
    std::string Text(long id) { return static_cast<const char*>(panel->View().GetTextObject(id)->GetText()); }
    // The cast to a reference throws std::bad_cast for an item that is not an image, so a wrong id
    // fails the test.
    long Key(long id) { return dynamic_cast<RpObjectImage&>(*Item(id)).m_imageKey; }
    // The map is often a temporary that ends with the call, so the panel has to take its values
    // while SetDevicePropertyMap runs.
    void Feed(const Map& map) { panel->SetDevicePropertyMap(&map); }

    void Mouse(plat::MouseKind kind, long x, long y)
    {
        plat::MouseEvent event;
        event.kind = kind;
        event.button = kind == plat::MouseKind::move ? -1 : 0;
        event.point = plat::ViewPoint{x, y};
        panel->OnMouse(event);
    }

    // Declared before the panel, so it exists when the panel is made and outlives it.
    plat::ManualTimers timers;
    std::unique_ptr<DisplayPanel> panel;
    std::vector<Sent> sent;
    std::vector<std::string> posted;
};

} // namespace

TEST_F(DisplayPanelTest, ItemsInListOrderWithTheirRectangles)
{
    // The list order differs from the ids: 10 stands before 9 and 12 before 11, so an item is
    // looked up by id, not by position.
    const std::vector<long> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 12, 11, 13};
    std::vector<long> actual;
    for (const auto& item : panel->View().Objects())
    {
        actual.push_back(item->GetObjectID());
    }
    EXPECT_EQ(actual, ids);
    EXPECT_EQ(Item(8)->GetRect(), XpRectTemplate<long>(-18, 66, 314, 96));
    EXPECT_EQ(panel->View().GetRect(), XpRectTemplate<long>(0, 0, 314, 112));
    EXPECT_EQ(panel->View().GetTextObject(7)->GetTextAlign(), 4);
    EXPECT_EQ(panel->View().GetTextObject(2)->GetFontSize(), 28);
    EXPECT_EQ(Key(0), 0x10100);
}

TEST_F(DisplayPanelTest, ExposureProgramDecidesWhatCanBePicked)
{
    // In program 3 the shutter speed cannot be picked but is still shown: 0x0001000F holds 1 in
    // the high and 15 in the low word, hence 1/15.
    Feed({{0x500E, 3}, {0xD20D, 0x0001000F}, {0x5007, 280}, {0x5010, 0}, {0xD200, 0}});
    EXPECT_FALSE(Item(2)->CheckState(RpState::clickable));
    EXPECT_EQ(Text(2), "1/15"); // emptied, then refilled from the map
    EXPECT_TRUE(Item(3)->CheckState(RpState::clickable));
    EXPECT_TRUE(Item(5)->CheckState(RpState::clickable));
    EXPECT_TRUE(Item(6)->CheckState(RpState::clickable));
    EXPECT_EQ(Key(1), 0x20400);

    // The map has values for items 5 and 6, yet program 1 hides and empties them: the program wins
    // over the values.
    Feed({{0x500E, 0x10001}, {0x5010, 5}, {0xD200, 5}}); // program 1 in the low 16 bits
    EXPECT_TRUE(Item(2)->CheckState(RpState::clickable));
    EXPECT_TRUE(Item(3)->CheckState(RpState::clickable));
    for (long id : {5L, 6L})
    {
        EXPECT_FALSE(Item(id)->CheckState(RpState::clickable));
        EXPECT_FALSE(Item(id)->IsVisible());
        EXPECT_EQ(Text(id), "");
    }
    Feed({{0x500E, 0x8099}});
    EXPECT_EQ(Key(1), 0x38000);
}

TEST_F(DisplayPanelTest, TextValues)
{
    struct Case
    {
        unsigned long code, value;
        long id;
        const char* text; // null: hidden
    };
    // Shutter speed is a fraction of two 16-bit words: 0x000D000A is 13/10, shown as 1.3", while 0
    // is BULB and another value with a low word of 0 gives --. Aperture is in hundredths, so 280
    // is F2.8. Item 5 takes signed 16-bit thousandths: 0xFD30 is -720, shown as -0.7. An empty
    // text, as for 0xD218 at 0xFF, still means a visible item; only null means hidden.
    const Case cases[] = {
        {0xD20D, 0x0001000F, 2, "1/15"}, {0xD20D, 0x000D000A, 2, "1.3\""}, {0xD20D, 0x00020001, 2, "2\""},
        {0xD20D, 0, 2, "BULB"},          {0xD20D, 0xFFFFFFFF, 2, nullptr}, {0xD20D, 0x00050000, 2, "--"},
        {0x5007, 280, 3, "F2.8"},        {0x5007, 400, 3, "F4"},           {0x5007, 0, 3, "--"},
        {0x5007, 0xFFFF, 3, nullptr},    {0x5010, 0xFD30, 5, "#18s-0.7"},  {0x5010, 0, 5, "#18sX0.0"},
        {0xD200, 1300, 6, "#18s+1.3"},   {0xD216, 0xFF01, 7, "H1"},        {0xD216, 0xFFFF, 7, "AUTO"},
        {0xD216, 400, 7, "400"},         {0xD218, 0xFF, 10, ""},           {0xD218, 55, 10, "55%"},
    };
    for (const Case& c : cases)
    {
        Feed({{c.code, c.value}});
        const auto item = Item(c.id);
        EXPECT_EQ(item->IsVisible(), c.text != nullptr) << std::hex << c.code << " " << c.value;
        if (c.text != nullptr)
        {
            EXPECT_EQ(Text(c.id), c.text) << std::hex << c.code << " " << c.value;
        }
        else if (c.id == 3)
        {
            EXPECT_EQ(Text(c.id), "");
        }
    }
}

TEST_F(DisplayPanelTest, PictureValues)
{
    struct Case
    {
        unsigned long code, value;
        long id, key; // key 0: hidden
    };
    // Keys do not follow the values evenly: for 0xD20E, 3 gives 0x50000 and 4, used further down,
    // 0x50100, but 7 gives 0x50800. A value of 9 hides that item, while 0x500C still shows a
    // picture for 0x9999.
    const Case cases[] = {
        {0xD20E, 3, 9, 0x50000},
        {0xD20E, 7, 9, 0x50800},
        {0xD20E, 0xFF, 9, 0},
        {0xD20E, 9, 9, 0},
        {0x500C, 2, 12, 0},
        {0x500C, 0x9999, 12, 0x68000},
        {0x500C, 0x8024, 12, 0x64000},
        {0xD213, 3, 0, 0},
        {0xD213, 7, 0, 0},
        {0xD213, 1, 0, 0x10100},
        {0xD213, 6, 0, 0x12000},
        {0xD217, 2, 4, 0x40000},
        {0xD217, 1, 4, 0},
        {0x500A, 0x8007, 11, 0x71000},
        {0x500A, 3, 11, 0},
        {0x500B, 4, 13, 0x80200},
        {0x500B, 3, 13, 0},
    };
    for (const Case& c : cases)
    {
        Feed({{c.code, c.value}});
        EXPECT_EQ(Item(c.id)->IsVisible(), c.key != 0) << std::hex << c.code << " " << c.value;
        if (c.key != 0)
        {
            EXPECT_EQ(Key(c.id), c.key) << std::hex << c.code << " " << c.value;
        }
    }
    // A value missing from the map leaves its item as it was.
    Feed({{0xD20E, 4}, {0xD216, 100}});
    // This map has only 0x500B, so items 9 and 7 must still show the 4 and the 100 fed before.
    Feed({{0x500B, 1}});
    EXPECT_EQ(Key(9), 0x50100);
    EXPECT_EQ(Text(7), "100");
}

TEST_F(DisplayPanelTest, PressPicksAndStepsTheFocusedValue)
{
    Feed({{0x500E, 3}, {0x5007, 280}, {0xD20D, 0x0001000F}});
    EXPECT_EQ(panel->AddControlDeviceProperty(1), 1); // nothing focused
    Mouse(plat::MouseKind::press, 80, 20);            // shutter speed: not clickable in program 3
    EXPECT_EQ(panel->AddControlDeviceProperty(1), 1);
    EXPECT_TRUE(sent.empty());

    Mouse(plat::MouseKind::press, 200, 20); // aperture
    Mouse(plat::MouseKind::release, 200, 20);
    // Both presses were posted, also the one that picked nothing, and the release was not.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], "panelMouseDown"); // posted before the press selected the item
    EXPECT_TRUE(Item(3)->IsSelected());
    EXPECT_EQ(panel->AddControlDeviceProperty(1), 0x2001);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x5007u);
    EXPECT_EQ(sent[0].type, 1);
    EXPECT_EQ(sent[0].value, 1);

    panel->clear();
    EXPECT_FALSE(Item(3)->IsSelected());
    EXPECT_FALSE(Item(3)->IsVisible());
    EXPECT_EQ(Text(3), "");
    EXPECT_EQ(panel->AddControlDeviceProperty(-1), 0x2001); // the item picked before still steps
    EXPECT_EQ(sent.back().value, -1);
    EXPECT_EQ(sent.back().code, 0x5007u);
}

TEST_F(DisplayPanelTest, MouseOverFollowsItemsThatStopBeingClickable)
{
    Feed({{0x500E, 4}});
    Mouse(plat::MouseKind::move, 100, 20);
    EXPECT_TRUE(Item(2)->CheckState(RpState::mouseOver));
    // No mouse event follows: the change of program alone has to take the mouse-over state away.
    Feed({{0x500E, 3}});
    EXPECT_FALSE(Item(2)->CheckState(RpState::mouseOver));
}

// Ten refreshes a second with a camera that shows the same values: nothing to paint, and no blink timer
// while nothing blinks. A changed value repaints its own item only.
TEST_F(DisplayPanelTest, AQuietCameraRepaintsNothingAndAChangeOnlyItsItem)
{
    const Map map{{0x500E, 3}, {0x5007, 280}, {0x500D, 0x10000 | 125}, {0xD218, 60}};
    Feed(map);
    panel->RedrawChanged();
    panel->OnPaint(panel->NativeView().Bounds());
    // Counted only after the first feed has been redrawn and painted, so the twenty refreshes
    // below, two seconds' worth, are measured against a settled panel.
    const long requests = panel->m_redrawRequests;
    for (int tick = 0; tick < 20; ++tick)
    {
        Feed(map);
        panel->RedrawChanged();
    }
    EXPECT_EQ(panel->m_redrawRequests, requests);
    EXPECT_EQ(timers.Pending(), 0);
    timers.Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(timers.Fired(), 0);

    const plat::ViewRect bounds = panel->NativeView().Bounds();
    const long area = panel->m_redrawArea;
    Map changed = map;
    changed[0x5007] = 400;
    Feed(changed);
    panel->RedrawChanged();
    EXPECT_EQ(Text(3), "F4");
    EXPECT_EQ(panel->m_redrawRequests, requests + 1);
    const auto& r = Item(3)->GetRect();
    // The repainted area is the item's rectangle made 4 wider and 4 higher: a 60 x 20 item would
    // count 64 x 24 = 1536.
    EXPECT_EQ(panel->m_redrawArea - area, (r.Width() + 4) * (r.Height() + 4));
    EXPECT_LT(panel->m_redrawArea - area, bounds.width * bounds.height / 4);
}

// An item given the blinking bit keeps its period, the timer runs while it blinks and each blink
// repaints that item alone.
TEST_F(DisplayPanelTest, ABlinkingItemRunsTheTimerAndRepaintsItselfOnly)
{
    Feed({{0x500E, 3}, {0x5007, 280}});
    panel->OnPaint(panel->NativeView().Bounds());
    ASSERT_EQ(timers.Pending(), 0);
    Item(3)->SetBlinkInterval(500);
    Item(3)->ModifyState(RpState::blinking, 0, 0);
    // Feeding the same map again must leave both the period and the blinking bit in place;
    // otherwise the flips every 500 ms below would not come.
    Feed({{0x500E, 3}, {0x5007, 280}});
    EXPECT_EQ(timers.Pending(), 1);

    const long requests = panel->m_redrawRequests;
    const long area = panel->m_redrawArea;
    std::vector<bool> shown;
    for (int step = 0; step < 4; ++step)
    {
        timers.Advance(std::chrono::milliseconds(500));
        shown.push_back(Item(3)->IsVisible());
        panel->OnPaint(panel->NativeView().Bounds());
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(panel->m_redrawRequests - requests, 4);
    const auto& r = Item(3)->GetRect();
    EXPECT_EQ(panel->m_redrawArea - area, 4 * (r.Width() + 4) * (r.Height() + 4));

    Item(3)->ModifyState(0, RpState::blinking, 0);
    // One more period passes before no timer is expected, so the test does not require the timer
    // to stop at once when the bit is cleared.
    timers.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(timers.Pending(), 0);
}

// Without a sender of its own the panel steps the camera through the process's link.
TEST(DisplayPanelLinkTest, StepsGoToTheCameraThroughTheLink)
{
    using namespace plat::capture;
    plat::Application::Ensure();
    // Home, config, state and temp folders all point into a folder of the test's own, set before
    // InitApp so that the user's files stay out of it.
    xptest::TempFolder folder{"panellink"};
    std::filesystem::create_directories(folder.Path("tmp"));
    xptest::ScopedEnv env{{"HOME", folder.Path("")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_STATE_HOME", folder.Path("state")},
                          {"TMPDIR", folder.Path("tmp")}};
    auto link = std::make_shared<LoopbackLink>();
    SimulatedCamera camera;
    camera.Start(link);
    ImageCaptureService service;
    // Keeps a camera that happens to be plugged in out of the test.
    service.SetUsbEnabled(false);
    service.AddDevice("sim", [link](short& result) -> std::unique_ptr<PtpTransport> {
        result = 0;
        return std::make_unique<LoopbackPtpTransport>(link);
    });
    // Has to come before InitApp and Connect, so that the connection is made to the simulated
    // device.
    SetCaptureServiceForTesting(&service);
    ASSERT_TRUE(InitApp());
    ASSERT_EQ(GetPTPCtrl()->Connect(), 0);
    long aperture = 0;
    ASSERT_EQ(GetPTPCtrl()->GetDevicePropertyValue(0x5007, PTP_DTC_UINT16, aperture), 0);

    {
        // The block ends the panel and its timers before the camera control is deleted below.
        plat::ManualTimers timers;
        auto panel = DisplayPanel::initWithFrame(nullptr, plat::ViewRect{0, 0, 314, 112});
        panel->awakeFromNib();
        panel->SetPoster([](const char*) {});
        const Map map{{0x500E, 3}, {0x5007, static_cast<unsigned long>(aperture)}};
        panel->SetDevicePropertyMap(&map);
        plat::MouseEvent press;
        press.kind = plat::MouseKind::press;
        press.button = 0;
        press.point = plat::ViewPoint{200, 20}; // the aperture
        panel->OnMouse(press);
        press.kind = plat::MouseKind::release;
        panel->OnMouse(press);
        EXPECT_EQ(panel->AddControlDeviceProperty(1), 0);
    }
    long stepped = 0;
    ASSERT_EQ(GetPTPCtrl()->GetDevicePropertyValue(0x5007, PTP_DTC_UINT16, stepped), 0);
    EXPECT_GT(stepped, aperture);
    const auto record = camera.Record();
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [](const SimRecordEntry& e) {
        return e.code == 0x9207 && !e.params.empty() && e.params[0] == 0x5007;
    }));

    // The service is a local object, so the control connected through it goes first and the global
    // pointer to it is cleared before it ends.
    delete PTPControlMac::m_pPTPCtrl;
    SetCaptureServiceForTesting(nullptr);
    ExitApplication();
}
