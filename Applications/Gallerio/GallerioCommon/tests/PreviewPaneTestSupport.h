#pragma once

// For the preview pane tests and screen checks: the panes of the workspace manager's preview view manager
// in a shown window, over generated image files of a database, loaded through the preview reader.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "GfApplication.h"
#include "GfConfiguration.h"
#include "GfMouse.h"
#include "GfPanel.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "QtPumpTestSupport.h"
#include "WorkspaceManager.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpMultiResolutionPixmap.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

namespace gatest
{

using Point = PreviewPane::Point;
using Rect = PreviewPane::Rect;

class HostPanel : public GfPanel
{
public:
    void paintBackground(GfPainter* painter) override
    {
        painter->fillRect(getClientRect(), XpColor(128, 128, 128, 255));
    }
};

// A workspace manager with its preview view manager and a database, the first `count` panes placed in
// `columns` columns (side by side unless told) in a shown window, 1000 x 700 unless told.
class PreviewPaneWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        GfInitialize();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        app = std::make_unique<StoreApplication<KeepingAccessor>>();
        app->initialize();
        ASSERT_NE(nullptr, app->Database());
        std::filesystem::create_directories(folder.Path("diskcache"));
        ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(S(folder.Path("diskcache"))));
        WorkspaceManager::ConstructGlobalManager();
        ASSERT_TRUE(WorkspaceManager::GetInstance());
        manager = WorkspaceManager::GetInstance()->getPreviewViewManager();
        ASSERT_TRUE(manager);
        manager->getUIWindowFit().set(false);
        manager->getUIZoomRatio().set(1.0);
        manager->setGridNone();
    }

    void TearDown() override
    {
        CloseWindow();
        manager.reset();
        WorkspaceManager::ReleaseGlobalManager();
        Pump([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
        app.reset();
        GfUninitialize();
    }

    void ShowPanes(long count, long width = 1000, long height = 700, long columns = 0)
    {
        Configuration().m_viewMode.set(count);
        window = plat::Window::Create({100, 100, int(width), int(height)}, "panes");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        host = GfNew<HostPanel>();
        host->setFullRect(Rect(0, 0, width, height));
        host->setInitNativeParent(&nativeParent);
        if (columns <= 0)
            columns = count;
        const long paneWidth = width / columns;
        const long paneHeight = height / ((count + columns - 1) / columns);
        for (long i = 0; i < count; ++i)
        {
            const XpSharedPtr<PreviewPane> pane = manager->getPane(i);
            host->addChild(pane);
            const long left = (i % columns) * paneWidth;
            const long top = (i / columns) * paneHeight;
            pane->setFullRect(Rect(left, top, left + paneWidth, top + paneHeight));
        }
        window->Show();
        host->validateLayout();
        plat::Application::ProcessEvents();
    }

    void CloseWindow()
    {
        if (host)
        {
            host->forceNativeDestroy();
            host->clearChildren();
            host.reset();
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static GfConfiguration& Configuration() { return *WorkspaceManager::GetInstance()->getConfiguration(); }

    static bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return xptest::PumpQtUntil(done, limit, true);
    }

    // The item of a new file in the database, in the version a pane resolves it to.
    PreviewKey AddFile(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = folder.Path(name);
        propfixture::WriteBytes(path, bytes);
        XpSharedPtr<HbContents> item(new HbContents(S(path), {}, S(path)));
        EXPECT_TRUE(app->Database()->InsertContent(S(path), item));
        return PreviewKey(GaDatabaseAccessor::constructCTPFromPath(S(path)), 0);
    }

    // Shows the key in the pane and waits until its pictures have loaded and the pane has painted them.
    void ShowAndLoad(PreviewPane& pane, const PreviewKey& key)
    {
        pane.SetPicture(key);
        const XpSharedPtr<XpMultiResolutionPixmap> pixmap = pane.GetPixmap();
        ASSERT_TRUE(pixmap);
        // The reader runs its calls in order: once a later one has run, the pane's has been posted.
        PreviewReader& reader = *WorkspaceManager::GetInstance()->getPreviewReader();
        XpWeakPtr<Preview> marker;
        {
            const XpSharedPtr<Preview> passing = reader.getPreview(key, -1, nullptr);
            marker = passing;
            reader.requestOpenImage(passing);
        }
        ASSERT_TRUE(Pump([&] { return !marker.lock(); }));
        ASSERT_TRUE(Pump([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
        ASSERT_TRUE(Pump([&] { return pixmap->TestPixmapAvailable(); }));
        ASSERT_TRUE(Pump([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
        pane.repaintWindow();
    }

    static void Send(GfView& view, GfBaseMessageID id, Point point, GfOptionKey options = GfOptionKey_None,
                     Point wheel = Point(0, 0))
    {
        GfMouseMessage message(id, GfMouseButton_Left, point, 1, wheel, GfMouseButton_None, options);
        view.deliverDirectMessage(&message);
    }
    static void Key(GfView& view, GfKey key, GfOptionKey options = GfOptionKey_None)
    {
        GfKeyMessage message(GfBaseMessageID_KeyDown, key, 0, false, 1, options);
        view.deliverDirectMessage(&message);
    }
    // A left-button drag from `from` by `by`, as the responder reports it.
    static void Drag(GfControl& control, Point from, Point by, GfOptionKey options = GfOptionKey_None)
    {
        Send(control, GfBaseMessageID_MouseLDown, from);
        control.setDragging(GfMouseButton_Left);
        Send(control, GfBaseMessageID_MouseMove, Point(from.x + by.x, from.y + by.y), options);
        control.setDragging(GfMouseButton_None);
        Send(control, GfBaseMessageID_MouseLUp, Point(from.x + by.x, from.y + by.y));
    }

    xptest::TempFolder folder{"gapane"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_CACHE_HOME", folder.Path("cache")},
                          {"HOME", folder.Path("")}};
    std::unique_ptr<StoreApplication<KeepingAccessor>> app;
    XpSharedPtr<PreviewViewManager> manager;
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<HostPanel> host;
};

} // namespace gatest
