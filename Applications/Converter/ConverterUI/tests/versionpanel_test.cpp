// The version panel over a real development view: the container stretched to the panel, the chevron of a
// collapsed container, the panel's layout without a container, the adapter it installs (refreshes only on
// update requests, replaced not added, gone with the panel), with the side bar's split view above it.
#include <QTableView>
#include <QTest>

#include <thread>

#include "support/PaletteHost.h"

#include "DevVersionPaletteView.h"
#include "HmMainWindow.h"
#include "HmVersionPanelView.h"
#include "HmWidgetWindow.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"
#include "support/ConverterImages.h"

namespace
{

class Controller : public cptest::RecordingMainWindowController
{
public:
    void _enablePalettesByAsShot(bool) override { ++refreshes; }
    std::atomic<int> refreshes{0}; // one per palette refresh with a selected version
};

class Application : public cptest::RecordingApplication
{
public:
    HmMainWindowController* mainWindowController() override { return &panelController; }
    HfViewDevelopment* getHfViewDevelopment() override { return development; }
    Controller panelController;
    HfViewDevelopment* development = nullptr;
};

class VersionPanel : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        PaletteHost::SetUp();
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        plat::SetViewAnimationInstant(true);
        m_panelApplication.development = &view();
        HmSetApplicationServices(&m_panelApplication);
        m_panel = HmVersionPanelView::Create(m_window->ContentView(), {10, 10, 310, 300});
    }
    void TearDown() override
    {
        m_panel.reset();
        plat::SetViewAnimationInstant(false);
        PaletteHost::TearDown();
    }
    int Refreshes()
    {
        Settle();
        return m_panelApplication.panelController.refreshes.exchange(0);
    }

    Application m_panelApplication;
    std::unique_ptr<HmVersionPanelView> m_panel;
};

TEST_F(VersionPanel, PanelWithoutItsContainerHasNoVersionViewAndNoHeight)
{
    EXPECT_EQ(m_panel->versionView(), nullptr);
    m_panel->_resize();
    EXPECT_EQ(m_panel->paneView().Frame().height, 0);
    EXPECT_EQ(m_panel->paneView().Frame().width, 310);
}

TEST_F(VersionPanel, ContainerTakesThePanelsHeightAndItsChevronShowsTheCollapse)
{
    m_panel->_initialize();
    ASSERT_EQ(m_panel->versionView(), m_panel->m_VersionView);
    // Containers start collapsed to their title strip; the user opens this one.
    EXPECT_TRUE(m_panel->versionView()->isClose());
    EXPECT_EQ(m_panel->paneView().Frame().height, 25);
    m_panel->m_VersionView->closePanel({HmWidgetSender::button, 1});
    const long natural = m_panel->m_VersionView->view().Frame().height;
    EXPECT_EQ(m_panel->paneView().Frame().height, natural);
    EXPECT_EQ(m_panel->m_VersionView->title(), "Versions");
    EXPECT_EQ(m_panel->m_VersionView->getView(), m_panel->m_Version);
    for (const long height : {natural + 180, natural - 40})
    {
        m_panel->paneView().SetFrame({10, 10, 310, height});
        EXPECT_EQ(m_panel->m_VersionView->view().Frame().height, height);
    }

    auto* widget = static_cast<QWidget*>(m_panel->m_VersionView->view().NativeHandle());
    // The title bar's toggle lies over the chevron; the container's own drawing is what is looked at.
    m_panel->m_VersionView->toggleClose().view().SetHidden(true);
    const auto chevron = [&]
    {
        const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shot.copy(5, 5, 13, 15);
    };
    const QImage open = chevron();
    EXPECT_STREQ(m_panel->m_VersionView->chevronImage(), "chevron_icon_down");
    EXPECT_EQ(QColor(open.pixel(11, 3)), QColor(230, 230, 230)); // the box's fill beside the image

    m_panel->m_VersionView->closePanel({HmWidgetSender::button, 0});
    m_panel->m_VersionView->toggleClose().view().SetHidden(true);
    EXPECT_TRUE(m_panel->versionView()->isClose());
    EXPECT_EQ(m_panel->paneView().Frame().height, 25);
    const QImage closed = chevron();
    EXPECT_STREQ(m_panel->m_VersionView->chevronImage(), "chevron_icon_up");
    EXPECT_NE(open, closed);
    // The up image composited at (4, h - 20) y-up: its pixels are where the grab has them.
    const std::shared_ptr<const plat::Bitmap> up = plat::NamedImage("chevron_icon_up");
    ASSERT_NE(up, nullptr);
    const QImage whole = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int top = 20 - static_cast<int>(up->Height());
    long mismatches = 0;
    for (int y = 0; y < up->Height(); ++y)
        for (int x = 0; x < up->Width(); ++x)
        {
            const QColor want = up->Image().pixelColor(x, y);
            if (want.alpha() == 255 && QColor(whole.pixel(4 + x, top + y)) != QColor(want.rgb()))
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(VersionPanel, OnlyUpdateRequestsRefreshAndTheAdapterIsReplacedNotAdded)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    m_panel->_initialize();
    m_panel->_reinitialize();
    m_panel->_reinitialize();
    EXPECT_EQ(m_panel->m_Version->developmentView(), &view());
    Refreshes();

    for (const hfNotificationCode code :
         std::vector<hfNotificationCode>{hfNotifyVersionsChanged, hfNotifyDevelopAgain, hfNotifyWrite})
    {
        EXPECT_TRUE(m_panel->PostNotification(XpSharedPtr<HfNotification>(
            new HfNotificationInternal(document, code, XpSharedPtr<HfObject>(), false, false))));
    }
    EXPECT_EQ(Refreshes(), 0);

    // The development view's own adapter pair reaches the panel, once per request.
    static_cast<HfUIPlug&>(view()).UpdateUI();
    EXPECT_EQ(Refreshes(), 1);
    m_panel->_updatePalettes();
    EXPECT_EQ(Refreshes(), 1);
    // A version change reported by the framework refreshes the list.
    view().AddVersion(0);
    Settle();
    EXPECT_EQ(m_panel->m_Version->numberOfRowsInTableView(), 4);
    EXPECT_EQ(m_panel->m_Version->m_versionList->table().NumberOfRows(), 4);
}

TEST_F(VersionPanel, NothingReachesAPanelThatIsGone)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    m_panel->_initialize();
    m_panel->_reinitialize();
    Refreshes();
    // A refresh queued and not yet run, then the panel goes.
    std::thread([this] { static_cast<HfUIPlug&>(view()).UpdateUI(); }).join();
    m_panel.reset();
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyVersionsChanged, XpSharedPtr<HfObject>(), false, true)));
    EXPECT_EQ(Refreshes(), 0);
}

TEST_F(VersionPanel, DispatchThreadVersionChangesWhileTheListIsClickedThrough)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    m_panel->_initialize();
    m_panel->_reinitialize();
    m_panel->paneView().SetFrame({10, 10, 310, 400});
    Settle();
    std::atomic<bool> done{false};
    std::thread poster(
        [&]
        {
            while (!done)
            {
                HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                    document, hfNotifyVersionsChanged, XpSharedPtr<HfObject>(), false, true)));
                std::this_thread::yield();
            }
        });
    auto& table = *static_cast<QTableView*>(m_panel->m_Version->m_versionList->table().View().NativeHandle());
    for (int i = 0; i < 500; ++i)
    {
        const QRect cell = table.visualRect(table.model()->index(i % 3, 2));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center(), 1000 + i);
        plat::Application::ProcessEvents();
    }
    done = true;
    poster.join();
    Settle();
    EXPECT_EQ(document->GetVersionManager()->GetEditingVersionID(), 499u % 3);
    EXPECT_EQ(m_panel->m_Version->m_versionList->selectedRow(), 499 % 3);
}

// The side bar as the main window holds it: the version panel below the split view's divider.
TEST_F(VersionPanel, SplitViewTakesThePanelAsItsLowerPane)
{
    std::unique_ptr<HmMainSplitView> split =
        HmMainSplitView::Create(&m_window->ContentView(), {0, 0, 320, 680});
    struct Upper : HmSplitPane
    {
        explicit Upper(HmMainSplitView& s)
            : view(plat::NativeView::Create(&s.view(), nullptr, {0, 0, 320, 300}))
        {
        }
        plat::NativeView& paneView() override { return *view; }
        std::unique_ptr<plat::NativeView> view;
    } upper(*split);
    m_panel.reset();
    m_panel = HmVersionPanelView::Create(split->view(), {0, 309, 320, 371});
    split->addSubview(upper);
    split->addSubview(*m_panel);
    split->_initialize();
    m_panel->_initialize();
    EXPECT_TRUE(split->isVersionClose());
    m_panel->m_VersionView->closePanel({HmWidgetSender::button, 1});
    EXPECT_FALSE(split->isVersionClose());
    split->moveDivider(600);
    EXPECT_EQ(m_panel->paneView().Frame().height, 200);
    EXPECT_EQ(m_panel->m_VersionView->view().Frame().height, 200);
    m_panel->m_VersionView->closePanel({HmWidgetSender::button, 0});
    EXPECT_TRUE(split->isVersionClose());
    // Closed, the divider goes no higher than it is, and down to 25 points above the bottom.
    const double divider = split->dividerPosition();
    split->moveDivider(100);
    EXPECT_EQ(split->dividerPosition(), divider);
    split->moveDivider(10000);
    EXPECT_EQ(m_panel->paneView().Frame().height, 25);
    EXPECT_EQ(m_panel->m_VersionView->view().Frame().height, 25);
    m_panel.reset();
}

} // namespace
