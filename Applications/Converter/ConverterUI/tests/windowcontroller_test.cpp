// The main window's controller: the layout by widget geometry, the window type kept in the user defaults
// and the palettes hidden and shown, the frame restored onto the visible screen, dropped files, the
// tone-curve and version palettes opened from the palettes pop-up, and the zoom, thinning, progress and
// pixel read-outs driven by the framework's notifications.

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <thread>

#include "ApplicationController.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocSummary.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixelInformation.h"
#include "HfViewSettings.h"
#include "GaPalette.h"
#include "HistogramController.h"
#include "HmDevelopmentPalettes.h"
#include "HmTabView.h"
#include "HmMainWindow.h"
#include "HmSidePanelView.h"
#include "HmVersionPanelView.h"
#include "HmView.h"
#include "HmWindowController.h"
#include "NotificationRecorder.h"
#include "RawFixture.h"
#include "KxfContext.h"
#include "plat/Alert.h"
#include "plat/Defaults.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/ManualTimers.h"
#include "plat/Panel.h"
#include "plat/ViewAnimation.h"
#include "support/MainQueuePump.h"
#include "support/ModalOutlets.h"
#include "support/PaletteHost.h"
#include "support/SideBar.h"

namespace
{

using plat::ViewRect;

// The document's side: each file read while read-on-open is clear only adds its tab; reads are recorded.
class RecordingDocument : public HmDocumentActions
{
public:
    bool performCloseFirstWindow(void*) override { return true; }
    // Notes each call with the flag as it stood on entry, then returns true on every path, even
    // where no summary is found and no tab is added. The drop test checks from these notes that a
    // file comes through twice, first with the flag clear and then with it set.
    bool readFromFile(const std::string& path, const std::string& type) override
    {
        reads.push_back({path, type, g_readOnOpen.load() != 0});
        // With the flag set the call is recorded and nothing else happens, so a second call for
        // the same file leaves the tab count at one.
        if (g_readOnOpen.load() == 0 && strip != nullptr)
        {
            // The framework keeps the new tab's summary without reading the file.
            long error = -1;
            // The error value is not looked at. Whether a tab can be added is decided by the
            // lookup of the summary by path that follows.
            HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
            if (XpSharedPtr<HfDocSummary> summary =
                    HfGetDocumentManager()->GetDocSummaryByPath(XpStringT<char>(path.c_str())))
            {
                // The thumbnail a read would have made.
                if (!summary->m_thumbnail)
                {
                    summary->m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
                    summary->m_thumbnail->Create(40, 30);
                }
                strip->_addTab(summary);
            }
        }
        return true;
    }
    struct Read
    {
        std::string path;
        std::string type;
        bool readOnOpen;
    };
    // In call order. Tests clear it between steps so that reads[0] is the first call of the step
    // being checked.
    std::vector<Read> reads;
    // Not owned. It stays null until Make has created a controller, and while it is null
    // readFromFile adds no tab.
    HmTabView* strip = nullptr;
};

// Base of the window tests. It gives them a screen of known size, empty window defaults and a
// scripted answer to modal panels, and creates the controller when a test calls Make, so that a
// test can first prepare the defaults that the controller reads.
class WindowController : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        m_window.reset();
        // The second rectangle is the visible part of the screen. With no stored frame the window
        // takes it whole, which gives the content width of 1000 that the layout numbers depend on.
        plat::SetMainScreenOverride(ViewRect{0, 0, 1600, 1200}, ViewRect{0, 0, 1000, 700});
        // The defaults outlive a single controller, so a frame or type left by an earlier test
        // would otherwise change where this one starts.
        for (const char* key : {"windowOriginX", "windowOriginY", "windowSizeW", "windowSizeH", "windowType"})
            plat::Defaults::Standard().Remove(key);
        // Messages from the modal script are gathered here and turned into a test failure in
        // TearDown.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
    }
    void TearDown() override
    {
        // The controller goes first, while the screen override and the modal script still stand.
        // Settle then runs what its end left queued, and the queue is emptied before the base
        // fixture is taken down.
        m_controller.reset();
        Settle();
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        plat::SetMainScreenOverride(std::nullopt, std::nullopt);
        plat::MainThreadQueue::Instance().Clear();
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        cptest::PaletteHost::TearDown();
    }
    // Creates a controller and hands its tab strip to the recording document. The new controller
    // is built before the assignment destroys an old one, so a test that needs the old one gone
    // first, as when reading back stored values, resets m_controller itself.
    HmWindowController& Make()
    {
        m_controller = HmWindowController::Create(&m_document);
        EXPECT_TRUE(m_controller);
        m_document.strip = m_controller->_getTabView();
        return *m_controller;
    }
    // Gives queued main-thread work three rounds to run. A check that follows a posted
    // notification needs this first, since the update may still be waiting in the queue.
    void Settle() { cptest::SettleRounds(3, m_recorder.get()); }
    // A missing text has a null buffer, and building a std::string from null is undefined, so it
    // becomes an empty string.
    static std::string Message(const char* key)
    {
        const XpStringT<char> text = HfFindString(key);
        return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
    }
    // Converts a view's frame to the HmRect of doubles used in the expected values, so that whole
    // rectangles can be compared at once.
    static HmRect Frame(plat::NativeView& view)
    {
        const ViewRect f = view.Frame();
        return {static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.width),
                static_cast<double>(f.height)};
    }
    // Writes the bytes into the test folder and opens the file through the framework's document
    // controller, not through the recording document, so nothing is added to the recorded reads.
    XpSharedPtr<HfDocument> OpenFile(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        // Starts as a failure value, so an open that leaves it untouched does not pass as a
        // success.
        long error = -1;
        XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        return document;
    }

    // Declared before the controller, which is given its address, so that it is destroyed after
    // it.
    RecordingDocument m_document;
    std::unique_ptr<HmWindowController> m_controller;
    std::vector<std::string> m_failures;
};

TEST_F(WindowController, LayoutOfTheBottomRowAndSidePanelByType)
{
    HmWindowController& c = Make();
    c._initialize(nullptr);
    c.splitImageViews(nullptr);
    Settle();
    const ViewRect content = c.mainWindow().ContentView().Bounds();
    ASSERT_EQ(content.width, 1000);
    const double ch = static_cast<double>(content.height);
    // The widths of each row add up to the content width. For type 0, left 36, strip 590, right 36
    // and select 18 make 680, where the side panel of 320 begins. Type 1 puts the panel first and
    // moves the others right by 320. Type 2 gives the 320 to the strip, 590 + 320 = 910. The last
    // row repeats type 0 to show that the panel gets its size back after being hidden.
    struct Case
    {
        int type;
        HmRect side, strip, right, left, select;
    } const cases[] = {
        {0, {680, 20, 320, ch - 20}, {36, 20, 590, 44}, {0, 20, 36, 44}, {626, 20, 36, 44}, {662, 20, 18, 44}},
        {1, {0, 20, 320, ch - 20}, {356, 20, 590, 44}, {320, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44}},
        {2, {0, 20, 0, 0}, {36, 20, 910, 44}, {0, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44}},
        {0, {680, 20, 320, ch - 20}, {36, 20, 590, 44}, {0, 20, 36, 44}, {626, 20, 36, 44}, {662, 20, 18, 44}},
    };
    for (const Case& k : cases)
    {
        c._setWindowType(k.type);
        Settle();
        EXPECT_EQ(c._windowType(), k.type);
        EXPECT_EQ(Frame(*c.m_SidePanelView), k.side) << k.type;
        EXPECT_EQ(Frame(c._getTabView()->view()), k.strip) << k.type;
        EXPECT_EQ(Frame(c.m_tabRightButton->view()), k.right) << k.type;
        EXPECT_EQ(Frame(c.m_tabLeftButton->view()), k.left) << k.type;
        EXPECT_EQ(Frame(*c.m_tabSelectView), k.select) << k.type;
        // Without a document the main pane fills the content width at its height.
        EXPECT_EQ(c.m_imageViewMain->nativeView().Frame().width, 1000) << k.type;
    }
}

// The side panel's bevel is drawn when its backing is made for a size, not at each paint (a slider
// step repaints the panel); a new size draws it again down to the new bottom.
TEST_F(WindowController, SidePanelDrawsItsBevelOncePerSize)
{
    HmWindowController& c = Make();
    c._initialize(nullptr);
    Settle();
    ASSERT_NE(c.m_SidePanelView, nullptr);
    plat::NativeView& side = *c.m_SidePanelView;
    // The window has to be on screen for the panel to be painted and so to have a backing to look
    // at.
    c.mainWindow().Show();
    Settle();
    side.Repaint();
    Settle();
    ASSERT_NE(side.Backing(), nullptr);
    // A copy of the first drawing, kept apart from the backing into which the marker is written
    // below.
    const QImage drawn = side.Backing()->Image().copy();
    ASSERT_GT(drawn.height(), 20);
    // Every row shows the same bevel: the frame overhangs the top and the bottom.
    const long middle = drawn.height() / 2;
    // Makes sure that something was drawn at the left edge. On a blank image the later comparisons
    // would prove nothing.
    ASSERT_NE(drawn.pixel(0, middle), 0u);

    // A colour put into the backing by hand at the left edge. If Repaint drew the bevel again it
    // would be painted over, so finding it afterwards shows that the paint used the backing as it
    // was.
    const QRgb marker = qRgba(255, 0, 0, 255);
    side.Backing()->Image().setPixel(0, static_cast<int>(middle), marker);
    side.Repaint();
    Settle();
    EXPECT_EQ(side.Backing()->Image().pixel(0, static_cast<int>(middle)), marker);

    const plat::ViewRect frame = side.Frame();
    // Sixty points less in height must give a new backing sixty rows shorter.
    side.SetFrame({frame.x, frame.y, frame.width, frame.height - 60});
    side.Repaint();
    const QImage resized = side.Backing()->Image();
    ASSERT_EQ(resized.height(), drawn.height() - 60);
    // The top, the old middle and the new bottom row are each compared with the first row of the
    // first drawing. The old middle row held the marker, so a match there also shows that the
    // backing was drawn afresh and not cut down.
    for (int y : {0, static_cast<int>(middle), resized.height() - 1})
        for (int x = 0; x < resized.width(); ++x)
            ASSERT_EQ(resized.pixel(x, y), drawn.pixel(x, 0)) << x << "," << y;
}

TEST_F(WindowController, SideBarIsBuiltInTheSidePanelAndFollowsIt)
{
    HmWindowController& c = Make();
    c._initialize(nullptr);
    Settle();
    ASSERT_NE(c.m_EditPanelView, nullptr);
    ASSERT_NE(c.m_VersionPanelView, nullptr);
    ASSERT_NE(c.m_MainSplitView, nullptr);
    HmMainSplitView& split = *c.m_MainSplitView;
    ASSERT_EQ(split.subviews().size(), 2u);
    EXPECT_EQ(split.subviews()[1], c.m_VersionPanelView);
    // The split view fills the side panel between its bevels: the edit panel's pane above, the version
    // panel below.
    auto expectFilled = [&](const char* when) {
        // The split view leaves 5 points at each side, so a panel of 320 holds one of 310. The two
        // panes and the divider together take the full height, and the edit panel's own view stays
        // 325 wide, more than the pane that shows it.
        const ViewRect side = c.m_SidePanelView->Frame();
        const ViewRect whole = split.view().Frame();
        EXPECT_EQ(whole, (ViewRect{5, 0, side.width - 10, side.height})) << when;
        const ViewRect upper = split.subviews()[0]->paneView().Frame();
        const ViewRect lower = c.m_VersionPanelView->paneView().Frame();
        EXPECT_EQ(lower.y + lower.height, side.height) << when;
        EXPECT_EQ(upper.height + split.dividerThickness() + lower.height, side.height) << when;
        EXPECT_EQ(c.m_EditPanelView->view().Frame().width, 325) << when;
        // Returned so that the caller can compare the version panel's height before and after the
        // window is resized.
        return lower.height;
    };
    const long versions = expectFilled("made");
    EXPECT_GT(versions, 0);

    // A taller window gives the edit panel the height; the version panel keeps its own.
    const ViewRect frame = c.mainWindow().Frame();
    c.mainWindow().SetFrame({frame.x, frame.y, frame.width, frame.height + 100});
    Settle();
    EXPECT_EQ(expectFilled("taller"), versions);
    // Hidden and shown again on the left: the same side bar, filling the panel there.
    c._setWindowType(HmWindowController::kSidebarHidden);
    Settle();
    c._setWindowType(HmWindowController::kSidebarLeft);
    Settle();
    EXPECT_EQ(c.m_SidePanelView->Frame().x, 0);
    expectFilled("left");

    // A raw document stacks all twelve palettes; the palettes pop-up reaches the built containers.
    const XpSharedPtr<HfDocument> raw = OpenRaw(600, 400);
    c.reInitialize(raw);
    Settle();
    EXPECT_EQ(c.m_EditPanelView->subviews().size(), 12u);
    ASSERT_NE(c.m_EditPanelView->m_ToneCurveView, nullptr);
    // Collapsed first, so that finding it open afterwards can only come from _openPalette.
    c.m_EditPanelView->m_ToneCurveView->_collapse(true);
    c._openPalette(HmCommandTag::paletteToneCurve);
    EXPECT_FALSE(c.m_EditPanelView->m_ToneCurveView->isClose());
    // Takes the window off the document while the local reference to it still exists.
    c.reInitialize(XpSharedPtr<HfDocument>());
    Settle();
}

// The information command shows the side bar's information panel with its table, and hides it again.
TEST_F(WindowController, InformationCommandShowsAndHidesTheInformationPanel)
{
    HmWindowController& c = Make();
    c._initialize(nullptr);
    Settle();
    EXPECT_FALSE(c._informationStatus());
    c._toggleInformationVisible();
    Settle();
    EXPECT_TRUE(c._informationStatus());
    c._toggleInformationVisible();
    Settle();
    EXPECT_FALSE(c._informationStatus());
}

TEST_F(WindowController, WindowTypeStoredAndRestoredHidingPalettesStoresNothing)
{
    {
        HmWindowController& c = Make();
        c._initialize(nullptr);
        EXPECT_EQ(c._windowType(), 0);
        c._setWindowType(1);
        EXPECT_EQ(plat::Defaults::Standard().GetInt32("windowType"), 1);
    }
    // Destroyed before the next one is made, so that type 1 can only reach the new controller
    // through the defaults.
    m_controller.reset();
    HmWindowController& c = Make();
    c._initialize(nullptr);
    EXPECT_EQ(c._windowType(), 1); // the next launch

    // A marker in the store shows whether hiding and showing wrote anything.
    plat::Defaults::Standard().SetInteger("windowType", 5);
    // Hiding reports type 2, the same as choosing type 2 outright. What tells the two apart is
    // _hiddenPalettesStatus, which is true only after the toggle. Showing again goes back to the
    // type in use before, here 1.
    c._toggleHidePalettes();
    EXPECT_TRUE(c._hiddenPalettesStatus());
    EXPECT_EQ(c._windowType(), 2);
    // A hidden side panel keeps its place at y 20 with no width or height.
    EXPECT_EQ(Frame(*c.m_SidePanelView), (HmRect{0, 20, 0, 0}));
    c._toggleHidePalettes();
    EXPECT_FALSE(c._hiddenPalettesStatus());
    EXPECT_EQ(c._windowType(), 1);
    EXPECT_EQ(plat::Defaults::Standard().GetInt32("windowType"), 5);

    // Type 2 chosen while the palettes show hides the side panel only; 0 then shows it again without
    // showing palettes that were never hidden.
    c._setWindowType(2);
    EXPECT_FALSE(c._hiddenPalettesStatus());
    EXPECT_EQ(Frame(*c.m_SidePanelView), (HmRect{0, 20, 0, 0}));
    c._setWindowType(0);
    EXPECT_FALSE(c._hiddenPalettesStatus());
    EXPECT_EQ(c.m_SidePanelView->Frame().width, 320);

    // Hidden palettes, then a side chosen: they show again first.
    c._toggleHidePalettes();
    // The type chosen while hidden wins: the hidden state ends and the window takes type 1, not
    // the type 0 it had before hiding.
    c._setWindowType(1);
    EXPECT_FALSE(c._hiddenPalettesStatus());
    EXPECT_EQ(c._windowType(), 1);
}

// Whatever is stored, the window must end up between 800 by 600 and the visible 1000 by 700, and
// wholly inside it. A window that kept its stored 900 by 650 could thus start no further than x
// 100 and y 50. Types 7 and -3 lie outside the range 0 to 2 and come back as 0.
TEST_F(WindowController, StoredFrameAndTypeAreCheckedBeforeUse)
{
    struct Case
    {
        const char* what;
        const char* x;
        const char* y;
        const char* w;
        const char* h;
        long type;
    } const cases[] = {
        {"a billion points", "0", "0", "1e9", "1e9", 0},
        {"entirely off the screen", "-90000", "50000", "900", "650", 7},
        {"negative size", "10", "10", "-500", "-400", -3},
    };
    for (const Case& k : cases)
    {
        plat::Defaults& defaults = plat::Defaults::Standard();
        // Origin and size are stored as text, so a value such as 1e9 reaches the controller as
        // written and has to be parsed before its range can be checked.
        defaults.SetString("windowOriginX", k.x);
        defaults.SetString("windowOriginY", k.y);
        defaults.SetString("windowSizeW", k.w);
        defaults.SetString("windowSizeH", k.h);
        defaults.SetInteger("windowType", k.type);
        HmWindowController& c = Make();
        c._initialize(nullptr);
        const ViewRect frame = c.mainWindow().Frame();
        EXPECT_GE(frame.width, 800) << k.what;
        EXPECT_GE(frame.height, 600) << k.what;
        EXPECT_LE(frame.width, 1000) << k.what;
        EXPECT_LE(frame.height, 700) << k.what;
        EXPECT_GE(frame.x, 0) << k.what;
        EXPECT_GE(frame.y, 0) << k.what;
        EXPECT_LE(frame.x + frame.width, 1000) << k.what;
        EXPECT_LE(frame.y + frame.height, 700) << k.what;
        EXPECT_EQ(c._windowType(), 0) << k.what;
        // Gone before the next case writes its values, so that nothing it may still store lands on
        // top of them.
        m_controller.reset();
    }
}

TEST_F(WindowController, FrameKeptAcrossCloseAndReopen)
{
    // The whole screen is made visible so that the frame set below fits as it is. On the fixture's
    // 1000 by 700 it would not: 120 + 900 = 1020 and 140 + 650 = 790.
    plat::SetMainScreenOverride(ViewRect{0, 0, 1600, 1200}, ViewRect{0, 0, 1600, 1200});
    {
        HmWindowController& c = Make();
        c._initialize(nullptr);
        EXPECT_EQ(c.mainWindow().Frame(), (ViewRect{0, 0, 1600, 1200})); // nothing stored: the visible screen
        c.mainWindow().SetFrame({120, 140, 900, 650});
        c.mainWindow().Close();
    }
    m_controller.reset();
    HmWindowController& c = Make();
    // Checked without a call to _initialize: the stored frame is already in place when Create
    // returns.
    EXPECT_EQ(c.mainWindow().Frame(), (ViewRect{120, 140, 900, 650}));
}

TEST_F(WindowController, DropOpensTheTakenFilesAndAlertsTheOthersAfterwards)
{
    // Timers fire only when the test asks for it, which lets it look at the state after the drop
    // but before the delayed alerts.
    plat::ManualTimers timers;
    // The new tabs' slide is no part of this: its steps would be timers of their own here.
    plat::SetViewAnimationInstant(true);
    // A shared_ptr runs its deleter even when it holds null, so the animation setting is put back
    // at the end of the scope, also when a failed ASSERT leaves the test early.
    const std::shared_ptr<void> slideBack(nullptr, [](void*) { plat::SetViewAnimationInstant(false); });
    HmWindowController& c = Make();
    c._initialize(nullptr);
    const std::string tiff = m_folder.Path("real.tif");
    // Just the first bytes of a little-endian TIFF. No image is needed, as the test looks at which
    // path is handed on and not at what is read.
    ASSERT_TRUE(xptest::WriteFile(tiff, "II*"));
    // The link has no extension, so a drop of it can be accepted only by looking at the file it
    // points to.
    const std::string link = m_folder.Path("alias");
    std::filesystem::create_symlink(tiff, link);

    std::vector<std::string> alerts;
    // Stands in for the user at each alert: the message is kept and the session ended, as an open
    // panel would otherwise hold up the test.
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        alerts.push_back(cptest::LabelText(cptest::Outlet(run, "message")));
        run.GetPanel()->AbortModal();
    });
    const std::string zrw = m_folder.Path("b.zrw");
    const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(300, 200);
    ASSERT_TRUE(xptest::WriteFile(zrw, std::string(bytes.begin(), bytes.end())));
    // One file that can be taken between two that cannot. A single usable file is enough for the
    // drag to be offered as a copy; with none the answer is no operation.
    const std::vector<std::string> dropped{"/x/a.kxf", zrw, "/x/c.txt"};
    EXPECT_EQ(c.draggingEntered(dropped), plat::kDragOperationCopy);
    EXPECT_EQ(c.draggingEntered({"/x/a.kxf", "/x/c.txt"}), plat::kDragOperationNone);
    EXPECT_TRUE(c.performDragOperation(dropped));
    // b.zrw only: its tab added without reading, then selected and read.
    ASSERT_EQ(m_document.reads.size(), 2u);
    EXPECT_EQ(m_document.reads[0].path, zrw);
    EXPECT_EQ(m_document.reads[0].type, "");
    EXPECT_FALSE(m_document.reads[0].readOnOpen);
    EXPECT_EQ(m_document.reads[1].path, zrw);
    EXPECT_TRUE(m_document.reads[1].readOnOpen);
    EXPECT_EQ(c._getTabView()->_getTabCount(), 1u);
    // The drop clears the flag while it adds the tabs and must set it again, or later opens would
    // add tabs without reading.
    EXPECT_EQ(g_readOnOpen.load(), 1);
    // The alerts come after the drop, one for each file refused, naming it.
    EXPECT_TRUE(alerts.empty());
    // FireNext returns false once no timer is left, so this runs the alerts and whatever they
    // schedule in turn.
    while (timers.FireNext())
    {
    }
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(alerts[0].find("a.kxf"), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[1].find("c.txt"), std::string::npos) << alerts[1];

    // A link to a TIFF opens the TIFF itself.
    m_document.reads.clear();
    EXPECT_TRUE(c.performDragOperation({link}));
    ASSERT_FALSE(m_document.reads.empty());
    EXPECT_EQ(m_document.reads[0].path, std::filesystem::canonical(tiff).string());

    // While a modal session runs a drop does nothing.
    m_document.reads.clear();
    bool refused = false;
    // Replaces the script that collected alerts. It runs inside the session started by
    // RunAlertPanel below, which is the one moment when the drop has to be refused.
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        refused = c.draggingEntered(dropped) == plat::kDragOperationNone && !c.performDragOperation(dropped);
        run.GetPanel()->AbortModal();
    });
    plat::RunAlertPanel("t", "m", "", "", "");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(m_document.reads.empty());
    // The refused drop must not leave alerts waiting for the end of the session either.
    EXPECT_EQ(timers.Pending(), 0);
}

TEST_F(WindowController, DroppedUriListsGiveLocalPathsOnly)
{
    auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    // Two of the six entries survive. %20 is decoded to a space, and localhost counts as this
    // machine. The comment line and the http address are passed over, %zz is not a valid escape,
    // and %00 would put a null byte into the path, so those two entries are dropped whole.
    EXPECT_EQ(HmWindowController::DroppedPaths(bytes("file:///a/b%20c.zrw\r\n# comment\r\nhttp://x/y.jpg\r\n"
                                                     "file://localhost/d.tif\r\nfile:///bad%zz\r\nfile:///nul%00x\r\n")),
              (std::vector<std::string>{"/a/b c.zrw", "/d.tif"}));
    EXPECT_TRUE(HmWindowController::DroppedPaths({}).empty());
}

// A right press into a pane pops the window's titled context menu up at the pointer; the chosen item's
// command, in the menu or a submenu, goes to the application. Other presses pop nothing up.
TEST_F(WindowController, RightPressInAPanePopsUpTheContextMenu)
{
    // Records the command tags that reach the application. It takes the place of the fixture's
    // application for the length of this test.
    struct Performing : cptest::RecordingApplication
    {
        void _performCommand(long tag) override { performed.push_back(tag); }
        std::vector<long> performed;
    } application;
    HmSetApplicationServices(&application);
    HmWindowController& c = Make();
    c._initialize(nullptr);
    c.mainWindow().Show();
    Settle();

    struct Popped
    {
        plat::Menu menu;
        plat::ViewPoint at;
    };
    std::vector<Popped> popped;
    long choose = 0;
    // Called in place of showing a menu. It keeps the menu and the position and returns the item
    // to be chosen; an empty item means that the menu was closed without a choice.
    plat::PopUpMenuAnswerer previous = plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint at) {
        popped.push_back({menu, at});
        // Checked before the search, so that 0 cannot match an item that happens to carry that
        // tag.
        if (choose == 0)
            return plat::MenuItem();
        // The tags used below may sit in the menu itself or in the submenus of items 0 and 10, so
        // the three are searched in turn.
        for (plat::Menu each : {menu, menu.ItemAt(0).Submenu(), menu.ItemAt(10).Submenu()})
            if (plat::MenuItem item = each.ItemWithTag(choose))
                return item;
        return plat::MenuItem();
    });
    struct Case
    {
        bool sub;
        Qt::MouseButton button;
        long choose;
        bool pops;
    };
    const Case cases[] = {
        {false, Qt::RightButton, HmCommandTag::editRotateLeft, true},
        {false, Qt::RightButton, HmCommandTag::viewColorAspect, true},
        {false, Qt::RightButton, HmCommandTag::viewSyncAfter, true},
        {false, Qt::RightButton, HmCommandTag::editSettingsPaste, true},
        {false, Qt::RightButton, 0, true}, // closed without a choice
        {true, Qt::RightButton, HmCommandTag::viewTwoPane, true},
        {false, Qt::MiddleButton, HmCommandTag::editTrim, false},
    };
    for (const Case& row : cases)
    {
        MainImageView& pane = row.sub ? *c.m_imageViewSub : *c.m_imageViewMain;
        // The second pane may be hidden, and a press has to land on a visible widget.
        pane.setHidden(false);
        popped.clear();
        application.performed.clear();
        choose = row.choose;
        auto* widget = static_cast<QWidget*>(pane.nativeView().NativeHandle());
        const QPoint point(40, 30);
        QTest::mousePress(widget, row.button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, row.button, Qt::NoModifier, point);
        Settle();
        ASSERT_EQ(popped.size(), row.pops ? 1u : 0u) << row.choose;
        // A press that pops nothing up leaves no entry in popped, so the checks that read
        // popped[0] must be skipped.
        if (!row.pops)
            continue;
        // The same point as the press, taken to screen coordinates, as the menu is placed on the
        // screen and not in the pane.
        const plat::ViewPoint global = pane.nativeView().MapToScreen({40, 30});
        EXPECT_EQ(popped[0].at.x, global.x);
        EXPECT_EQ(popped[0].at.y, global.y);
        EXPECT_EQ(popped[0].menu.ItemAt(2).Title(), Message("Menu/EditRotateLeft"));
        EXPECT_EQ(popped[0].menu.ItemAt(15).Tag(), HmCommandTag::viewColorAspect);
        EXPECT_EQ(application.performed, row.choose != 0 ? std::vector<long>{row.choose} : std::vector<long>{})
            << row.choose;
    }
    // The answerer refers to locals of this test and is taken out first. The controller is then
    // destroyed while the local application still exists, and last the fixture's application is
    // put back.
    plat::SetPopUpMenuAnswerer(previous);
    m_controller.reset();
    HmSetApplicationServices(&m_application);
}

// Each time the window becomes main (not only at its first showing) the commands are validated again,
// 0.01 s later; while it stays main nothing more happens.
TEST_F(WindowController, BecomingMainValidatesTheCommandsAgain)
{
    plat::ManualTimers timers;
    HmWindowController& c = Make();
    // A second window that can take the main state away, so that the controller's window can gain
    // it again.
    auto other = plat::Window::Create({700, 100, 300, 200}, "other");
    // Activation comes from the window system with some delay, so the wait polls every 5 ms for at
    // most 30 s. A failed ASSERT in here leaves only the lambda, not the test.
    const auto key = [this](plat::Window& window) {
        window.Show();
        window.MakeKey();
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !window.IsKey() && std::chrono::steady_clock::now() < end;)
            QTest::qWait(5);
        ASSERT_TRUE(window.IsKey());
        Settle();
    };
    // Sets the count to zero after the activation and then moves the clock by exactly 10 ms, so
    // that it counts the delayed check alone and not checks made while the window was being shown.
    const auto checksAfter = [&] {
        m_application.checks = 0;
        m_application.lastSender = nullptr;
        timers.AdvanceTo(timers.Now() + std::chrono::milliseconds(10));
        Settle();
        return m_application.checks.load();
    };
    key(c.mainWindow());
    EXPECT_EQ(checksAfter(), 1);
    EXPECT_EQ(m_application.lastSender.load(), &c);
    key(c.mainWindow());
    EXPECT_EQ(checksAfter(), 0);
    key(*other);
    key(c.mainWindow());
    EXPECT_EQ(checksAfter(), 1);
    EXPECT_EQ(m_application.lastSender.load(), &c);
}

TEST_F(WindowController, PalettesPopUpOpensToneCurveAndVersionPalettes)
{
    HmWindowController& c = Make();
    plat::NativeView& content = c.mainWindow().ContentView();
    cptest::SideBar bar(content, {660, 20, cptest::SideBar::kWidth, 600});
    std::unique_ptr<HmVersionPanelView> versions = HmVersionPanelView::Create(content, {660, 20, 340, 200});
    // Set before _initialize, so that the controller works with the panels built here, whose
    // containers the test can collapse and inspect directly.
    c.m_EditPanelView = bar.panel.get();
    c.m_VersionPanelView = versions.get();
    c._initialize(nullptr);
    for (int tag : {HmCommandTag::paletteToneCurve, HmCommandTag::paletteVersionStack})
    {
        // The two containers have different types, so both are cast to their common base for the
        // conditional expression.
        HmWidgetView& container = tag == HmCommandTag::paletteToneCurve
                                      ? static_cast<HmWidgetView&>(*bar.panel->m_ToneCurveView)
                                      : static_cast<HmWidgetView&>(*versions->m_VersionView);
        container._collapse(true);
        ASSERT_TRUE(container.isClose()) << tag;
        c._openPalette(tag);
        EXPECT_FALSE(container.isClose()) << tag;
    }
    // A floating palette's window is ordered front.
    HmWidgetView& curve = *bar.panel->m_ToneCurveView;
    curve.floatPanel({HmWidgetSender::button, 1});
    Settle();
    ASSERT_TRUE(curve.isFloat());
    ASSERT_NE(curve.floatingWindow(), nullptr);
    // Hidden by hand, so that being visible afterwards shows that _openPalette brought the window
    // to the front.
    curve.floatingWindow()->window().Hide();
    ASSERT_FALSE(curve.floatingWindow()->window().IsVisible());
    c._openPalette(HmCommandTag::paletteToneCurve);
    EXPECT_TRUE(curve.floatingWindow()->window().IsVisible());
    curve.floatPanel({HmWidgetSender::floatingDownButton, 0});
    Settle();

    // Other tags are not this window's palettes: nothing changes.
    bar.panel->m_ToneCurveView->_collapse(true);
    c._openPalette(HmCommandTag::paletteHistogram);
    EXPECT_TRUE(bar.panel->m_ToneCurveView->isClose());
    // The panels are locals and end with this test, while the controller lives on until TearDown,
    // so it must not keep pointing at them.
    c.m_EditPanelView = nullptr;
    c.m_VersionPanelView = nullptr;
}

TEST_F(WindowController, PalettesPopUpOpensDevelopmentAndHistogramPalettesOnceThenFront)
{
    HmDevelopmentPalettes::InstallPaletteFlags();
    HmWindowController& c = Make();
    c._initialize(nullptr);
    HmDevelopmentPalettes& palettes = c.developmentPalettes();
    for (int tag : {1701, 1702, 1703})
    {
        const int checks = m_application.checks;
        c._openPalette(tag);
        DevPalettePanel* made = palettes.panel(tag);
        ASSERT_NE(made, nullptr) << tag;
        EXPECT_TRUE(made->window().IsVisible()) << tag;
        // Its place in the window order reaches the controller, which revalidates the commands.
        EXPECT_GT(m_application.checks, checks) << tag;
        // Opening a hidden palette must show the same panel again. A second panel would give
        // another pointer.
        made->window().Hide();
        c._openPalette(tag);
        EXPECT_EQ(palettes.panel(tag), made) << tag;
        EXPECT_TRUE(made->window().IsVisible()) << tag;
    }
    c._openPalette(HmCommandTag::paletteHistogram);
    HistogramController* histogram = palettes.histogram();
    ASSERT_NE(histogram, nullptr);
    EXPECT_TRUE(histogram->window()->IsVisible());
    histogram->window()->Hide();
    c._openPalette(HmCommandTag::paletteHistogram);
    EXPECT_EQ(palettes.histogram(), histogram);
    EXPECT_TRUE(histogram->window()->IsVisible());
    // The controller closes with its palettes still open: they leave with it.
    m_controller.reset();
    Settle();
    // The hook is global, so it is emptied here, once the controller is gone, to keep it from
    // reaching later tests.
    GaSetPaletteFlagHook({});
}

// The read-outs over a real camera file read thinned (a framework ratio of 1.0 shows 50%).
class WindowReadOuts : public WindowController
{
protected:
    void SetUp() override
    {
        WindowController::SetUp();
        // In place before the file is opened, so that a prompt raised while reading is answered
        // with OK and does not wait.
        m_recorder = std::make_unique<NotificationRecorder>(xfPromptButtonOK);
        HmWindowController& c = Make();
        m_raw = OpenFile("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400));
        c._initialize(&m_raw);
        c.reInitialize(m_raw);
        Settle();
    }
    void TearDown() override
    {
        // The fixture lets go of its own reference before the controller is destroyed in the base
        // TearDown.
        m_raw = XpSharedPtr<HfDocument>();
        WindowController::TearDown();
    }
    // Wraps the object in a shared pointer, which then owns it, so callers pass a freshly made
    // object or null.
    XpSharedPtr<HfNotification> Note(hfNotificationCode code, HfObject* object)
    {
        return XpSharedPtr<HfNotification>(
            new HfNotificationInternal(m_raw, code, XpSharedPtr<HfObject>(object), false, false));
    }
    // The view settings belong to the document, so they are read under its read lock, which is
    // released before returning.
    double Zoom()
    {
        m_raw->ReadLock();
        const double zoom = m_raw->GetViewSettings()->GetZoomRatio();
        m_raw->ReadUnlock();
        return zoom;
    }
    XpSharedPtr<HfDocument> m_raw;
};

TEST_F(WindowReadOuts, ZoomComboShowsTheDisplayRatioOfAThinnedRaw)
{
    HmWindowController& c = *m_controller;
    plat::ManualTimers timers;
    m_answerer.Answer(Message("Warnings/Development/ScalingAsMabiki"), xfPromptButtonOK);
    // The raw is read at half size, so the text shows half the framework's ratio: 0.5 becomes 25%.
    HfGetDocumentController()->SetZoomRatioWithCenterPoint(m_raw, 0.5, 0, 0);
    Settle();
    EXPECT_EQ(c.zoomText(), "25%");

    // 100% chosen: on the next pass the combo box selects 50% and the framework gets 1.0, which it
    // doubles for the thinned raw, asks about and caps at 1.0.
    c.m_comboZoom->SelectItem(3);
    c.comboBoxSelectionDidChange(*c.m_comboZoom);
    // Still the old ratio: the handler only schedules the change, which takes effect when the
    // timers are fired.
    EXPECT_DOUBLE_EQ(Zoom(), 0.5);
    while (timers.FireNext())
    {
    }
    Settle();
    EXPECT_EQ(c.m_comboZoom->SelectedIndex(), 2);
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
    EXPECT_EQ(c.zoomText(), "50%");
}

TEST_F(WindowReadOuts, PixelReadOutSamplesAndOrderUnderAStorm)
{
    HmWindowController& c = *m_controller;
    auto pixel = [](bool valid, uint16_t r, uint16_t g, uint16_t b, uint16_t l, long x, long y) {
        auto* information = new HfPixelInformation();
        information->m_valid = valid;
        information->m_red = r;
        information->m_green = g;
        information->m_blue = b;
        information->m_luminance = l;
        information->m_relativePoint = XpPointTemplate<long>(x, y);
        return information;
    };
    // The samples pin the step from 16 to 8 bits. 32767 / 256 is 127.996 and shows as 128, so the
    // value is rounded and not cut off. 128 is exactly one half and shows as 0, while 129 shows as
    // 1. 65535 stays at 255 and does not round up to 256.
    c.PostNotification(Note(hfNotifyPixelInformationReady, pixel(true, 65535, 32767, 128, 129, 12, 34)));
    Settle();
    EXPECT_EQ(c.m_staticPixelInformation->Text(), "R: 255  G: 128  B: 0  L: 1  (X: 12, Y: 34)");
    c.PostNotification(Note(hfNotifyPixelInformationReady, pixel(false, 0, 0, 0, 0, 0, 0)));
    Settle();
    EXPECT_EQ(c.m_staticPixelInformation->Text(), "R: -  G: -  B: -  L: -");
    // No object: nothing.
    c.PostNotification(Note(hfNotifyPixelInformationReady, nullptr));
    // The text left by the invalid pixel must stand unchanged, as there is nothing to show.
    Settle();
    EXPECT_EQ(c.m_staticPixelInformation->Text(), "R: -  G: -  B: -  L: -");

    // A storm from a dispatch thread while the main thread is held in a bounded wait: no post waits for
    // the main thread, and every update arrives in order.
    const long before = c.pixelInformationUpdates();
    constexpr int kStorm = 2000;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread dispatch([&] {
        for (int i = 0; i < kStorm; ++i)
            c.PostNotification(Note(hfNotifyPixelInformationReady, pixel(true, 0, 0, 0, 0, i, 0)));
        // Set under the lock that the waiting thread uses, so that the wake-up cannot be missed
        // between its check and its wait.
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        finished.notify_all();
    });
    {
        // The main thread handles no queued work here. If a post waited for it, done would stay
        // false and the wait would run out after 20 s.
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(finished.wait_for(hold, std::chrono::seconds(20), [&] { return done; }));
    }
    dispatch.join();
    Settle();
    // Equal to the number posted, so no update was dropped or merged with another. The text then
    // shows x 1999, the last one sent.
    EXPECT_EQ(c.pixelInformationUpdates() - before, kStorm);
    EXPECT_EQ(c.m_staticPixelInformation->Text(), "R: 0  G: 0  B: 0  L: 0  (X: 1999, Y: 0)");
}

TEST_F(WindowReadOuts, ProgressPageAndSecondPaneFollowTheNotifications)
{
    HmWindowController& c = *m_controller;
    plat::ManualTimers timers;
    auto progress = [&](long percent) {
        auto* note = new HfNotificationProgress(m_raw, hfNotifyConversionProgress, XpSharedPtr<HfObject>());
        note->SetProgress(percent);
        c.PostNotification(XpSharedPtr<HfNotification>(note));
        Settle();
    };
    progress(40);
    EXPECT_EQ(c.m_tabProgress->SelectedPage(), 1);
    EXPECT_DOUBLE_EQ(c.m_progress->Value(), 40.0);
    progress(100);
    EXPECT_DOUBLE_EQ(c.m_progress->Value(), 100.0);
    EXPECT_EQ(c.m_tabProgress->SelectedPage(), 1);
    // The progress page stays for one second after 100 percent: still shown at 999 ms, gone at
    // 1000 ms.
    timers.AdvanceTo(timers.Now() + std::chrono::milliseconds(999));
    EXPECT_EQ(c.m_tabProgress->SelectedPage(), 1);
    timers.AdvanceTo(timers.Now() + std::chrono::milliseconds(1));
    EXPECT_EQ(c.m_tabProgress->SelectedPage(), 0);

    // While a modal session runs the window's delayed work waits for its end.
    progress(40);
    progress(100);
    // Starts at a value that no page has, so the check below also fails if the script did not run.
    int pageInSession = -1;
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        timers.AdvanceTo(timers.Now() + std::chrono::milliseconds(3000));
        pageInSession = static_cast<int>(c.m_tabProgress->SelectedPage());
        run.GetPanel()->AbortModal();
    });
    plat::RunAlertPanel("t", "m", "", "", "");
    EXPECT_EQ(pageInSession, 1);
    // The second ran out during the session, so a short step of 100 ms after its end is enough for
    // the page to change back.
    timers.AdvanceTo(timers.Now() + std::chrono::milliseconds(100));
    EXPECT_EQ(c.m_tabProgress->SelectedPage(), 0);

    c.PostNotification(Note(hfNotifyDualPreviewSwitched, new HfData<bool>(true)));
    Settle();
    EXPECT_FALSE(c.m_imageViewSub->isHidden());
    c.PostNotification(Note(hfNotifyDualPreviewSwitched, new HfData<bool>(false)));
    Settle();
    EXPECT_TRUE(c.m_imageViewSub->isHidden());
    // The colour space of the document shows.
    EXPECT_FALSE(c.m_staticColorSpace->Text().empty());
}

TEST_F(WindowController, MemorySavingWithAJpegOpenOnlyChangesTheMode)
{
    m_recorder = std::make_unique<NotificationRecorder>(xfPromptButtonOK);
    HfGetApplication()->SetCurrentMabikiMode(0);
    m_answerer.Answer(Message("Messages/DocumentRead/OpenJPEGFileAtFirst"), xfPromptButtonOK);
    HmWindowController& c = Make();
    XpSharedPtr<HfDocument> jpeg = OpenFile("photo.jpg", rawfixture::SolidJpeg(320, 200, {10, 120, 30}));
    c._initialize(&jpeg);
    // The combo box runs opposite to the mode: mode 0 is shown as index 1, and choosing index 0
    // sets mode 1.
    EXPECT_EQ(c.m_comboMabiki->SelectedIndex(), 1);
    c.m_comboMabiki->SelectItem(0);
    c.comboBoxSelectionDidChange(*c.m_comboMabiki);
    Settle();
    EXPECT_EQ(HfGetApplication()->GetCurrentMabikiMode(), 1);
    // Changing the mode must not close the open JPEG or read it again as something else.
    EXPECT_TRUE(jpeg->IsValid());
    EXPECT_EQ(jpeg->GetDocumentType(), hfDocumentTypeJPEG);
    HfGetDocumentController()->CloseDocument(jpeg);
    // The new mode shows its effect on the next raw file opened, which is read at half size.
    XpSharedPtr<HfDocument> raw = OpenFile("DSC00002.ZRW", hftest::ThreeVersionZrw(600, 400));
    ASSERT_TRUE(raw && raw->GetKXF() != nullptr);
    EXPECT_TRUE(raw->GetKXF()->IsHalfSize());
}

} // namespace
