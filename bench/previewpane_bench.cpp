// Dragging the image in a 1920 x 1080 preview pane at 100 % over a 24-megapixel JPEG whose pictures are
// loaded, with four panes showing it and scroll synchronisation on: one frame is one mouse move of the
// drag, the scroll it spreads to the four panes, their paints and the turn of the main loop after it.
// Goal: at most 8 ms a frame. Offscreen unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GaPreferenceFolders.h"
#include "GaStoreHarness.h"
#include "GfApplication.h"
#include "GfConfiguration.h"
#include "GfPanel.h"
#include "HistoryFixture.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "PropertyFixture.h"
#include "WorkspaceManager.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpMultiResolutionPixmap.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Window.h"

// Qt last: its keyword macros would break the framework's headers.
#include "QtPumpTestSupport.h"
#include <QCoreApplication>
#include <QEvent>

namespace
{

// At 100 % the 6000 x 4000 image overhangs a 1920 x 1080 pane by 4080 pixels across and 2920 down,
// which is the room the drag has to move in. An image no larger than the pane would leave nothing
// to scroll.
constexpr long kPaneWidth = 1920;
constexpr long kPaneHeight = 1080;
constexpr int kImageWidth = 6000;
constexpr int kImageHeight = 4000;
// At one image pixel per mouse pixel, crossing the 4080 pixels of overhang takes 170 frames before
// the drag has to turn.
constexpr long kStep = 24; // mouse pixels a frame

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

// The empty background paint keeps the host's own drawing out of the measured frame; the four
// panes cover its whole area anyway.
class HostPanel : public GfPanel
{
public:
    void paintBackground(GfPainter*) override {}
};

// Tells only that nothing is pending at this moment. Work still running elsewhere may post again,
// so the setup waits on this more than once.
bool QueueDrained()
{
    return plat::MainThreadQueue::Instance().PendingCount() == 0;
}

// The program's pieces the panes need, four panes in a 2 x 2 window and the image shown in all of them.
struct PaneWorld
{
    // Stays the first member: env takes its paths from it during construction, and since members
    // are destroyed in reverse order the folder outlives everything that may still use files in
    // it.
    xptest::TempFolder folder{"panebench"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_CACHE_HOME", folder.Path("cache")},
                          {"HOME", folder.Path("")}};
    std::unique_ptr<gatest::StoreApplication<gatest::KeepingAccessor>> app;
    XpSharedPtr<PreviewViewManager> manager;
    std::unique_ptr<plat::Window> window;
    // Holds raw pointers into window, and the host is given its address, so it has to stay in
    // place as long as the host does and must not be used once window is reset.
    GfBaseUIBase nativeParent;
    XpSharedPtr<HostPanel> host;
    // Stays false unless every wait at the end of the constructor succeeds; the benchmarks skip
    // themselves in that case instead of timing empty panes.
    bool ready = false;

    PaneWorld()
    {
        // The last argument 0 keeps a value the caller has already set. This has to precede
        // Ensure(), because Qt picks its platform plugin when the application object is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        plat::Application::Ensure();
        plat::MainThreadQueue::Instance().SetMainThread();
        GfInitialize();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        app = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        app->initialize();
        std::filesystem::create_directories(folder.Path("diskcache"));
        XpDiskCachedPixmapBase::Initialize(XpStringT<char>(folder.Path("diskcache").c_str()));
        WorkspaceManager::ConstructGlobalManager();
        manager = WorkspaceManager::GetInstance()->getPreviewViewManager();
        GfConfiguration& configuration = *WorkspaceManager::GetInstance()->getConfiguration();
        configuration.m_viewMode.set(4);
        configuration.m_scrollFlag.set(true);
        configuration.m_paletteNavigation.set(true);
        // Fit is switched off before the ratio is set: an image scaled to its pane would have no
        // hidden part, and the drag would measure nothing.
        manager->getUIWindowFit().set(false);
        manager->getUIZoomRatio().set(1.0);

        window = plat::Window::Create({0, 0, int(2 * kPaneWidth), int(2 * kPaneHeight)}, "panes");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        host = GfNew<HostPanel>();
        host->setFullRect(Rect(0, 0, 2 * kPaneWidth, 2 * kPaneHeight));
        host->setInitNativeParent(&nativeParent);
        for (long i = 0; i < 4; ++i)
        {
            const XpSharedPtr<PreviewPane> pane = manager->getPane(i);
            host->addChild(pane);
            // The remainder picks the column and the quotient the row: pane 3 gets x = 1920 and y
            // = 1080, so its rectangle ends at 3840, 2160, the window's corner.
            const long x = (i % 2) * kPaneWidth;
            const long y = (i / 2) * kPaneHeight;
            pane->setFullRect(Rect(x, y, x + kPaneWidth, y + kPaneHeight));
        }
        window->Show();
        host->validateLayout();
        plat::Application::ProcessEvents();

        const std::string path = folder.Path("large.jpg");
        propfixture::WriteBytes(path, rawfixture::EncodeJpeg(kImageWidth, kImageHeight, 90,
                                                             [](int x, int y)
                                                             {
                                                                 // 5999 and 3999 are the image's width and height
                                                                 // less one, so the gradients end exactly at 255;
                                                                 // they have to follow the constants, or larger
                                                                 // values would wrap in uint8_t. The exclusive or
                                                                 // adds fine detail that smooth gradients lack.
                                                                 return rawfixture::Rgb{uint8_t(x * 255 / 5999),
                                                                                        uint8_t(y * 255 / 3999),
                                                                                        uint8_t((x ^ y) & 0xFF)};
                                                             }));
        const XpStringT<char> file(path.c_str());
        XpSharedPtr<HbContents> item(new HbContents(file, {}, file));
        // The item is entered in the database before any pane asks for it, since the key below is
        // made from the same path.
        app->Database()->InsertContent(file, item);
        const PreviewKey key(GaDatabaseAccessor::constructCTPFromPath(file), 0);
        for (long i = 0; i < 4; ++i)
            manager->requestPreviewImage(key, i);
        const XpSharedPtr<XpMultiResolutionPixmap> pixmap = manager->getPane(0)->GetPixmap();
        PreviewReader& reader = *WorkspaceManager::GetInstance()->getPreviewReader();
        // The order matters: a null pixmap ends the chain before the lambda dereferences it, then
        // the reader must run empty, its posted results be handled, the pixmap report itself
        // available, and whatever that posted be handled too. Each wait has its own 60 seconds and
        // the first to fail stops the rest.
        ready = pixmap && xptest::PumpQtUntil([&] { return reader.Count() == 0; }, std::chrono::seconds(60), true) &&
                xptest::PumpQtUntil(QueueDrained, std::chrono::seconds(60), true) &&
                xptest::PumpQtUntil([&] { return pixmap->TestPixmapAvailable(); }, std::chrono::seconds(60), true) &&
                xptest::PumpQtUntil(QueueDrained, std::chrono::seconds(60), true);
    }

    // Undoes the setup from the outside in: the host lets go of its native side while the window
    // still exists, and the panes and the manager reference go before the global manager is
    // released.
    ~PaneWorld()
    {
        host->forceNativeDestroy();
        host->clearChildren();
        host.reset();
        window.reset();
        manager.reset();
        WorkspaceManager::ReleaseGlobalManager();
        // Work posted during the teardown is run here, while the application object it may need is
        // still alive.
        xptest::PumpQtUntil(QueueDrained, std::chrono::seconds(10), true);
        // Sent by hand because Qt does not carry out deleteLater() requests from a plain
        // processEvents() call made outside a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        GfUninitialize();
    }
};

// Hands the message straight to the view, so the point need not lie inside the pane: a long drag
// takes the mouse well past its edges.
void Deliver(GfView& view, GfBaseMessageID id, const Point& point)
{
    GfMouseMessage message(id, GfMouseButton_Left, point, 1, Point(0, 0), GfMouseButton_Left, GfOptionKey_None);
    view.deliverDirectMessage(&message);
}

// The library may call this several times while it looks for an iteration count, and each call
// builds a whole PaneWorld; that cost lies outside the timed loop.
void BM_PaneDragFrame(benchmark::State& state)
{
    PaneWorld world;
    if (!world.ready)
    {
        state.SkipWithError("the image did not load");
        return;
    }
    PreviewPane& pane = *world.manager->getPane(0);
    Point mouse(kPaneWidth / 2, kPaneHeight / 2);
    Deliver(pane, GfBaseMessageID_MouseLDown, mouse);
    pane.setDragging(GfMouseButton_Left);
    // Right and down until the image's edge, then back: every frame really moves it.
    long step = -kStep;
    for (auto _ : state)
    {
        // Kept to detect the edge: a frame that leaves x unchanged has reached it, and the next
        // one goes the other way. Only x decides the turn.
        const Point before = pane.GetPosition();
        mouse = Point(mouse.x + step, mouse.y + step / 2);
        Deliver(pane, GfBaseMessageID_MouseMove, mouse);
        // Inside the timed loop on purpose, so that the paints and posted work the move causes are
        // charged to the frame that caused them.
        plat::Application::ProcessEvents();
        if (pane.GetPosition().x == before.x)
            step = -step;
    }
    pane.setDragging(GfMouseButton_None);
    Deliver(pane, GfBaseMessageID_MouseLUp, mouse);
}
// At the goal of 8 ms, two seconds hold about 250 frames, more than one 170-frame crossing, so a
// turn at the edge is part of the sample.
BENCHMARK(BM_PaneDragFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The four paints of a frame alone: no scroll, so no loads are asked for.
void BM_PanePaintFour(benchmark::State& state)
{
    PaneWorld world;
    if (!world.ready)
    {
        state.SkipWithError("the image did not load");
        return;
    }
    for (auto _ : state)
    {
        for (long i = 0; i < 4; ++i)
            world.manager->getPane(i)->repaintWindow();
    }
}
BENCHMARK(BM_PanePaintFour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
