// The settings dialog's three tabs in a host dialog with a page each, and the raw progress window, on a
// real display: the tabs' controls stand at their builders' frames (y-up, ±1 px), the registered
// applications' table shows its icon and name, the profile chooser its rows, and the frameless progress
// window's bar is filled to its value. On the offscreen platform the same checks run on the windows'
// own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "SettingsTabs.h"
#include "ZrwProgressDialog.h"
#include "plat/Application.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"
#include "support/ScreenGrab.h"

// Shows three windows in turn, the settings dialog, the profile chooser and the progress window,
// and checks each in a fresh grab. Files, environment and configuration are prepared first,
// because the tabs are initialised from that state; then a page is selected, grabbed and measured
// before the next one is selected. Wanted converts a builder's frame to window pixels and ExpectAt
// compares a control with it. The windows are shown without a modal run, so the test keeps control
// throughout. The function here makes LeakSanitizer ignore leaks that pass through libfontconfig.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::Grab;
using cptest::OnScreen;

QWidget* W(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

// The least a tab needs from its dialog: the panel it belongs to and a callback for changed
// controls, which does nothing here because this dialog has no button to enable.
class Host : public HmSettingsTabParent
{
public:
    void _updateControls() override {}
    plat::Panel* window() override { return panel.get(); }
    std::unique_ptr<plat::Panel> panel;
};

// The frame a builder gave in `parent` (y-up), in the top window's pixels.
QRect Wanted(plat::NativeView& parent, const plat::ViewRect& frame, QWidget* top)
{
    // Qt counts y from the top. A frame at y 90 with height 190 in a page 320 high therefore
    // starts at 320 - 280 = 40.
    const int y = W(parent)->height() - static_cast<int>(frame.y + frame.height);
    return QRect(W(parent)->mapTo(top, QPoint(static_cast<int>(frame.x), y)),
                 QSize(static_cast<int>(frame.width), static_cast<int>(frame.height)));
}

// The position may be off by one pixel, but the size must match exactly; `what` names the control
// in a failure.
void ExpectAt(plat::NativeView& view, plat::NativeView& parent, const plat::ViewRect& frame, QWidget* top,
              const char* what)
{
    const QRect wanted = Wanted(parent, frame, top);
    const QRect got(W(view)->mapTo(top, QPoint(0, 0)), W(view)->size());
    EXPECT_NEAR(got.x(), wanted.x(), 1) << what;
    EXPECT_NEAR(got.y(), wanted.y(), 1) << what;
    EXPECT_EQ(got.size(), wanted.size()) << what;
}

class SettingsScreen : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
    }
    void TearDown() override
    {
        plat::Application::ProcessEvents();
        hftest::ApplicationTest::TearDown();
    }
};

TEST_F(SettingsScreen, ThreeTabsTheChooserAndTheProgressWindow)
{
    const std::string app = m_folder.Path("viewer");
    ASSERT_TRUE(xptest::WriteFile(app, "#!/bin/sh\n"));
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    const std::string icc = m_folder.Path("data/icc");
    std::filesystem::create_directories(icc);
    const rawfixture::Bytes profile = hftest::IccProfile("Screen Display");
    ASSERT_TRUE(xptest::WriteFile(icc + "/display.icc", std::string(profile.begin(), profile.end())));
    // Profiles of the user are looked for below XDG_DATA_HOME, in its icc folder, so the variable
    // must point at the test's data before the colour tab and the chooser are initialised.
    xptest::ScopedEnv data{"XDG_DATA_HOME", m_folder.Path("data")};

    HfConfiguration& config = *HfGetApplication()->GetConfiguration();
    config.RemoveAllRegisteredApplications();
    HfExportParameters entry;
    entry.SetName("A viewer with a name long enough to wrap onto a second line of its cell");
    entry.SetPath(app.c_str());
    config.AddRegisteredApplication(entry);
    config.UseMonitorProfile(true);
    config.SetMonitorProfilePath((icc + "/display.icc").c_str());

    // Declared before the pages and the tabs, so that the panel they stand in and the parent they
    // point to are destroyed after them.
    Host host;
    host.panel = plat::Panel::Create("SettingsDialog", {200, 300, 500, 380}, "Settings");
    std::unique_ptr<plat::TabView> pages =
        plat::TabView::Create(host.panel->ContentView(), {10, 10, 480, 360}, 3);
    pages->SetPageTitle(0, "Applications");
    pages->SetPageTitle(1, "Colour");
    pages->SetPageTitle(2, "Development");
    RegisteredApplicationTab applications(pages->Page(0));
    ColorManagementTab colour(pages->Page(1));
    DevelopmentTab development(pages->Page(2));
    applications._initialize(&host);
    colour._initialize(&host);
    development._initialize(&host);
    host.panel->Show();
    QWidget* top = W(host.panel->ContentView())->window();

    // Each page on top in turn, its controls at their frames.
    pages->SelectPage(0);
    QImage grab = Grab(*top);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp6_applications.png"));
    ExpectAt(applications.m_tableApplications->View(), pages->Page(0), {20, 90, 300, 190}, top, "table");
    ExpectAt(applications.m_buttonAdd->view(), pages->Page(0), {340, 250, 100, 28}, top, "add");
    ExpectAt(applications.m_textTargetFolder->View(), pages->Page(0), {20, 25, 300, 24}, top, "folder");
    // The first row's icon and its wrapped name.
    const QRect table = Wanted(pages->Page(0), {20, 90, 300, 190}, top);
    // The row's icon takes columns 4 to 35 of the table and the name starts at 44; its 250 pixels
    // end at 294, still inside the table's 300.
    EXPECT_TRUE(cptest::HasInk(grab, QRect(table.x() + 4, table.y() + 2, 32, 32)));
    EXPECT_TRUE(cptest::HasInk(grab, QRect(table.x() + 44, table.y() + 2, 250, 32)));

    pages->SelectPage(1);
    grab = Grab(*top);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp6_colour.png"));
    ExpectAt(colour.m_radioMonitorProfile->View(), pages->Page(1), {20, 210, 300, 50}, top, "monitor rows");
    ExpectAt(colour.m_buttonModify->view(), pages->Page(1), {350, 178, 90, 28}, top, "modify");
    // The text is the description stored inside the profile, not the file name display.icc.
    EXPECT_EQ(colour.m_textMonitorProfile->StringValue(), "Screen Display");

    pages->SelectPage(2);
    grab = Grab(*top);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp6_development.png"));
    ExpectAt(development.m_checkUseSIMD->view(), pages->Page(2), {20, 40, 420, 24}, top, "vector unit");
    ExpectAt(development.m_radioDevInitMode->View(), pages->Page(2), {20, 230, 420, 50}, top, "start mode");

    // The chooser, shown as its run would show it.
    SelectProfileWindow& chooser = *colour.m_selectProfileWindow;
    // "mntr" is the ICC device class of display profiles, the class given to the chooser here.
    chooser._initialize("mntr", "");
    chooser.window().Show();
    QWidget* chooserTop = W(chooser.window().ContentView())->window();
    grab = Grab(*chooserTop);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp6_chooser.png"));
    ExpectAt(chooser.m_tableProfiles->View(), chooser.window().ContentView(), {20, 90, 440, 220}, chooserTop,
             "profiles");
    // A lower bound, so that further profiles found on the machine do not fail the test.
    EXPECT_GE(chooser.NumberOfRows(), 1);
    chooser.window().Hide();
    host.panel->Hide();

    // The progress window: frameless, its bar half filled.
    std::shared_ptr<ZrwProgressDialog> progress = ZrwProgressDialog::_createWindow();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->window()->Kind(), PanelWithoutTitle::kKind);
    progress->progress()->SetValue(50);
    progress->window()->Show();
    QWidget* progressTop = W(progress->window()->ContentView())->window();
    EXPECT_TRUE(progressTop->windowFlags().testFlag(Qt::FramelessWindowHint));
    grab = Grab(*progressTop);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp6_progress.png"));
    // The grab is the whole window, so an added title bar or border would change this size.
    EXPECT_EQ(grab.size(), QSize(320, 48));
    auto* bar = qobject_cast<QProgressBar*>(W(progress->progress()->View()));
    ASSERT_NE(bar, nullptr);
    const QRect barBox(bar->mapTo(progressTop, QPoint(0, 0)), bar->size());
    const int y = barBox.center().y();
    // At the value 50 the fill ends in the middle. In a bar 300 wide the samples at 75 and 225 lie
    // on either side of that edge, well away from it.
    EXPECT_NE(grab.pixel(barBox.x() + barBox.width() / 4, y),
              grab.pixel(barBox.x() + barBox.width() * 3 / 4, y))
        << "filled and empty halves";
    progress->window()->Hide();
}

} // namespace
