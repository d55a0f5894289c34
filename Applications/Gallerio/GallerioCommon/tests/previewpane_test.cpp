// The preview panes and their navigators in a window, driven by scripted mouse and key messages, over
// generated image files shown through the workspace manager's preview reader and the image loader.

#include "GaTestSupport.h"
#include "PreviewPaneTestSupport.h"

#include "GfApplication.h"
#include "GfConfiguration.h"

#include "ChartZrw.h"
#include "DevelopableZrw.h"
#include "GaPreferenceFolders.h"
#include "GaDragDropData.h"
#include "GfMouse.h"
#include "GfPanel.h"
#include "NavigationWindow.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "QtPumpTestSupport.h"
#include "WorkspaceManager.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageLoader.h"
#include "XpMultiResolutionPixmap.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/MainThreadQueue.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

#include <QColor>
#include <QImage>

#include <array>
#include <cstdlib>
#include <thread>

namespace
{

using gatest::S;
using Point = PreviewPane::Point;
using Rect = PreviewPane::Rect;
using Colour = std::array<int, 3>;

Colour pixelOf(GfControl& control, long x, long y)
{
    plat::Bitmap* backing = control.getHandle()->m_pView->Backing();
    const QColor colour = backing->Image().pixelColor(int(x), int(y));
    return {colour.red(), colour.green(), colour.blue()};
}

bool near(const Colour& a, const Colour& b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// A ramp of red across and green down, so that a misplaced picture shows in the colour.
rawfixture::Bytes rampJpeg(int width, int height)
{
    return rawfixture::EncodeJpeg(width, height, 90,
                                  [&](int x, int y)
                                  {
                                      return rawfixture::Rgb{uint8_t(x * 255 / (width - 1)),
                                                             uint8_t(y * 255 / (height - 1)), 128};
                                  });
}

Colour rampAt(long x, long y, long width, long height)
{
    return {int(x * 255 / (width - 1)), int(y * 255 / (height - 1)), 128};
}


// The navigator palette shown and the first pane active; raw files readable.
class PreviewPaneTest : public gatest::PreviewPaneWindowTest
{
protected:
    void SetUp() override
    {
        XpImageIoKXF_RAW::Register();
        gatest::PreviewPaneWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Configuration().m_paletteNavigation.set(true);
        manager->getActivePreviewPaneID().set(0);
    }
};

TEST_F(PreviewPaneTest, WheelAndKeysScrollWithinTheImage)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    ShowAndLoad(pane, AddFile("tall.jpg", rampJpeg(1600, 3000)));
    ASSERT_EQ(pane.GetSourceRect(), Rect(0, 0, 1000, 700));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        Point position;
    };
    const Point centre(500, 350);
    const Step steps[] = {
        {"one wheel step down", [&] { Send(pane, GfBaseMessageID_MouseWheel, centre, {}, Point(0, -120)); }, {0, 20}},
        {"5 units truncate to 0", [&] { Send(pane, GfBaseMessageID_MouseWheel, centre, {}, Point(0, 5)); }, {0, 20}},
        {"wheel right", [&] { Send(pane, GfBaseMessageID_MouseWheel, centre, {}, Point(-60, 0)); }, {10, 20}},
        {"down arrow", [&] { Key(pane, 0xF701); }, {10, 52}},
        {"page down", [&] { Key(pane, 0xF72D); }, {10, 308}},
        {"left arrow stops at the edge", [&] { Key(pane, 0xF702); }, {0, 308}},
        {"right arrow", [&] { Key(pane, 0xF703); }, {32, 308}},
        {"end stops at the bottom", [&] { Key(pane, 0xF72B); }, {32, 2300}},
        {"page up", [&] { Key(pane, 0xF72C); }, {32, 2044}},
        {"home stops at the top", [&] { Key(pane, 0xF729); }, {32, 0}},
        {"a key without a scroll", [&] { Key(pane, 'a'); }, {32, 0}},
        {"a drag moves the image with the mouse", [&] { Drag(pane, centre, Point(-40, -100)); }, {72, 100}},
    };
    for (const Step& step : steps)
    {
        step.act();
        EXPECT_EQ(pane.GetPosition().x, step.position.x) << step.what;
        EXPECT_EQ(pane.GetPosition().y, step.position.y) << step.what;
    }

    // Fitted, nothing scrolls.
    manager->getUIWindowFit().set(true);
    Key(pane, 0xF701);
    Send(pane, GfBaseMessageID_MouseWheel, centre, {}, Point(0, -120));
    EXPECT_EQ(pane.GetPosition().y, 100);
}

TEST_F(PreviewPaneTest, ControlWheelZoomsAboutTheMouseAndDoubleClickTogglesFit)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    ShowAndLoad(pane, AddFile("big.jpg", rampJpeg(4000, 3000)));
    pane.NotifySyncPosition(Point(400, 400));
    pane.repaintWindow();

    // The image point under the mouse, (400 + 250, 400 + 175), becomes the pane's centre at zoom 2.
    Send(pane, GfBaseMessageID_MouseWheel, Point(250, 175), GfOptionKey_Control, Point(0, 120));
    EXPECT_DOUBLE_EQ(pane.GetZoomRatio(), 2.0);
    EXPECT_EQ(pane.GetPosition().x, 650 - 250);
    EXPECT_EQ(pane.GetPosition().y, 575 - 175);
    Send(pane, GfBaseMessageID_MouseWheel, Point(250, 175), GfOptionKey_Control, Point(0, -120));
    EXPECT_DOUBLE_EQ(pane.GetZoomRatio(), 1.0);

    double fit = 0.0;
    ASSERT_TRUE(pane.GetFitInsideZoomRatio(fit));
    EXPECT_DOUBLE_EQ(fit, 933.0 / 4000.0); // 4000 x 3000 into 1000 x 700
    Send(pane, GfBaseMessageID_MouseLDblClick, Point(10, 10));
    EXPECT_TRUE(manager->getUIWindowFit().get());
    EXPECT_DOUBLE_EQ(pane.GetZoomRatio(), fit) << "fit mode shows the active pane's fit ratio";
    EXPECT_TRUE(pane.getNavigationWindow().getHidden()) << "no navigator when the whole image shows";
    Send(pane, GfBaseMessageID_MouseLDblClick, Point(10, 10));
    EXPECT_FALSE(manager->getUIWindowFit().get());
    EXPECT_DOUBLE_EQ(pane.GetZoomRatio(), 1.0);
    EXPECT_FALSE(pane.getNavigationWindow().getHidden());
}

TEST_F(PreviewPaneTest, FramesGridAndBackgroundByExactPixels)
{
    const Colour black{0, 0, 0}, blue{0, 161, 255}, grey{77, 77, 77};
    const Colour dark{51, 51, 51}, white{255, 255, 255};
    ShowPanes(2);
    PreviewPane& active = *manager->getPane(0);
    PreviewPane& other = *manager->getPane(1);
    // 300 x 200 in a 500 x 700 pane at 100 %: centred, black around it.
    ShowAndLoad(active, AddFile("small.jpg", rampJpeg(300, 200)));
    other.repaintWindow();
    ASSERT_EQ(active.GetDestinationRect(), Rect(100, 250, 400, 450));
    for (const Point p : {Point(0, 0), Point(1, 350), Point(499, 699), Point(250, 698)})
    {
        EXPECT_EQ(pixelOf(active, p.x, p.y), blue) << p.x << "," << p.y;
        EXPECT_EQ(pixelOf(other, p.x, p.y), grey) << p.x << "," << p.y;
    }
    EXPECT_EQ(pixelOf(active, 2, 2), black);
    EXPECT_EQ(pixelOf(active, 99, 300), black);
    EXPECT_EQ(pixelOf(other, 250, 350), black) << "an empty pane is black inside its frame";

    // A click makes the other pane the active one.
    Send(other, GfBaseMessageID_MouseLDown, Point(20, 20));
    Send(other, GfBaseMessageID_MouseLUp, Point(20, 20));
    active.repaintWindow();
    other.repaintWindow();
    EXPECT_EQ(pixelOf(active, 0, 0), grey);
    EXPECT_EQ(pixelOf(other, 0, 0), blue);

    // Grid lines 50 pane pixels apart from the image's corner, alternating 4-pixel dashes; none at 0.
    const auto lineAt = [&](long x)
    {
        // Between two horizontal lines, 16 pixels into the vertical one's dashes.
        const Colour top = pixelOf(active, x, 266);
        const Colour fifth = pixelOf(active, x, 270);
        return ((top == dark && fifth == white) || (top == white && fifth == dark));
    };
    EXPECT_FALSE(lineAt(150));
    manager->setGrid50();
    active.repaintWindow();
    for (long x : {100L, 150L, 350L})
        EXPECT_TRUE(lineAt(x)) << x;
    EXPECT_FALSE(lineAt(175));
    EXPECT_EQ(pixelOf(active, 50, 250), black) << "only over the image";
    manager->setGridNone();
    active.repaintWindow();
    EXPECT_FALSE(lineAt(150));

    // One pane shown: no frame.
    Configuration().m_viewMode.set(1);
    active.repaintWindow();
    EXPECT_EQ(pixelOf(active, 0, 0), black);
}

TEST_F(PreviewPaneTest, NavigatorShowsThePaneAtItsScaleAndItsFrameDragScrolls)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    ShowAndLoad(pane, AddFile("nav.jpg", rampJpeg(2320, 1740)));
    NavigationWindow& navigator = pane.getNavigationWindow();
    host->validateLayout();
    plat::Application::ProcessEvents();

    // 2320 x 1740 fitted into 116 x 116 is 116 x 87: scale 0.05, 8 pixels from the corner.
    EXPECT_FALSE(navigator.getHidden());
    EXPECT_DOUBLE_EQ(navigator.GetPreviewSizeRatio(), 0.05);
    EXPECT_EQ(navigator.getFullRect(), Rect(1000 - 8 - 120, 700 - 8 - 91, 1000 - 8, 700 - 8));
    EXPECT_EQ(navigator.GetFocusFrame(), Rect(2, 2, 2 + 50, 2 + 35));

    navigator.SetPreviewSizeRatio(0.1);
    EXPECT_EQ(navigator.GetFocusFrame(), Rect(2, 2, 2 + 100, 2 + 70));
    // A 10-pixel drag of the frame scrolls 100 image pixels the same way.
    Drag(navigator, Point(20, 20), Point(10, 0));
    EXPECT_EQ(pane.GetPosition().x, 100);
    EXPECT_EQ(pane.GetPosition().y, 0);
    // A press outside the frame starts no drag.
    Drag(navigator, Point(110, 80), Point(10, 10));
    EXPECT_EQ(pane.GetPosition().x, 100);
    // The pane's clamping stops the frame at the thumbnail's edge.
    Drag(navigator, Point(30, 20), Point(500, 500));
    EXPECT_EQ(pane.GetPosition().x, 2320 - 1000);
    EXPECT_EQ(pane.GetPosition().y, 1740 - 700);

    navigator.repaintWindow();
    EXPECT_EQ(pixelOf(navigator, 0, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(pixelOf(navigator, 1, 1), (Colour{255, 255, 255}));

    manager->togglePreviewNaviVisibility();
    EXPECT_TRUE(navigator.getHidden());
}

TEST_F(PreviewPaneTest, ADragMovesTheSynchronisedPanesUnlessControlIsHeld)
{
    ShowPanes(2);
    Configuration().m_scrollFlag.set(true);
    PreviewPane& source = *manager->getPane(0);
    PreviewPane& other = *manager->getPane(1);
    const PreviewKey key = AddFile("shared.jpg", rampJpeg(3000, 3000));
    ShowAndLoad(other, key);
    ShowAndLoad(source, key);

    Drag(source, Point(200, 200), Point(-40, -100));
    EXPECT_EQ(source.GetPosition().x, 40);
    EXPECT_EQ(source.GetPosition().y, 100);
    EXPECT_EQ(other.GetPosition().x, 40) << "the other pane's share is folded in when the drag ends";
    EXPECT_EQ(other.GetPosition().y, 100);

    // Control inverts the setting for that drag only, in the pane and in the navigator alike.
    Drag(source, Point(200, 200), Point(0, -50), GfOptionKey_Control);
    NavigationWindow& navigator = source.getNavigationWindow();
    navigator.SetPreviewSizeRatio(0.1);
    const Rect frame = navigator.GetFocusFrame();
    Drag(navigator, Point(frame.left + 5, frame.top + 5), Point(1, 0), GfOptionKey_Control);
    EXPECT_EQ(source.GetPosition().x, 50);
    EXPECT_EQ(source.GetPosition().y, 150);
    EXPECT_EQ(other.GetPosition().x, 40);
    EXPECT_EQ(other.GetPosition().y, 100);
    Drag(source, Point(200, 200), Point(0, -50));
    EXPECT_EQ(other.GetPosition().y, 150);
}

TEST_F(PreviewPaneTest, ShowingKeysRecordsAndRestoresPositions)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    const PreviewKey first = AddFile("first.jpg", rampJpeg(2000, 2000));
    const PreviewKey second = AddFile("second.jpg", rampJpeg(2000, 2000));
    ShowAndLoad(pane, first);
    Key(pane, 0xF72D);
    ASSERT_EQ(pane.GetPosition().y, 256);

    ShowAndLoad(pane, second);
    EXPECT_EQ(pane.GetPosition().y, 256) << "an image never shown keeps the position before it";
    Key(pane, 0xF72D);
    ShowAndLoad(pane, first);
    EXPECT_EQ(pane.GetPosition().y, 256);
    Point remembered;
    ASSERT_TRUE(manager->PullPreviewPosition(second, remembered));
    EXPECT_EQ(remembered.y, 512);

    // The key already shown: nothing recorded again.
    Key(pane, 0xF701);
    pane.SetPicture(first);
    Point kept;
    ASSERT_TRUE(manager->PullPreviewPosition(first, kept));
    EXPECT_EQ(kept.y, 256);

    pane.ClearPicture();
    EXPECT_FALSE(pane.GetPicture());
    EXPECT_TRUE(pane.GetKey().IsEmpty());
    ASSERT_TRUE(manager->PullPreviewPosition(first, kept));
    EXPECT_EQ(kept.y, 288);
}

TEST_F(PreviewPaneTest, DroppedItemsShowTheFirstAndFilesLeaveThePaneAsItIs)
{
    ShowPanes(2);
    PreviewPane& pane = *manager->getPane(1);
    const PreviewKey first = AddFile("first.jpg", rampJpeg(200, 200));
    const PreviewKey second = AddFile("second.jpg", rampJpeg(200, 200));
    const Point at(10, 10);

    GaDragDropData items(nullptr, false);
    EXPECT_FALSE(pane.OnDragEnter(items, at)) << "nothing the pane takes";
    EXPECT_FALSE(pane.IsDropTarget());
    items.hasContents = true;
    items.contents = {first, second};
    EXPECT_TRUE(pane.OnDragEnter(items, at));
    EXPECT_TRUE(pane.IsDropTarget());
    EXPECT_TRUE(pane.OnDragOver(items, at));
    EXPECT_TRUE(pane.OnDrop(items, at));
    EXPECT_FALSE(pane.IsDropTarget());
    EXPECT_EQ(items.paneIndex, 1);
    EXPECT_EQ(pane.GetKey().GetPath(), first.GetPath());
    EXPECT_TRUE(pane.IsActivePreviewPane());

    // Files from another program: taken, but the pane keeps its picture; an empty list is refused.
    GaDragDropData files(nullptr, false);
    files.hasFilePaths = true;
    EXPECT_TRUE(pane.OnDragEnter(files, at));
    EXPECT_TRUE(pane.OnDrop(files, at));
    EXPECT_EQ(pane.GetKey().GetPath(), first.GetPath());
    GaDragDropData none(nullptr, false);
    none.hasContents = true;
    EXPECT_FALSE(pane.OnDrop(none, at));
    EXPECT_EQ(pane.GetKey().GetPath(), first.GetPath());
}

TEST_F(PreviewPaneTest, LargeJpegAndRawPaintTheirPicturesAtThePaneCentre)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    manager->getUIWindowFit().set(true);
    struct Case
    {
        const char* name;
        rawfixture::Bytes bytes;
        long width, height; // of the picture the colours come from
    };
    // The raw's camera preview is what a fitted raw shows.
    const Case cases[] = {
        {"large.jpg", rampJpeg(6000, 4000), 6000, 4000},
        {"large.ZRW",
         rawfixture::AddCameraExtras(rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(6000, 4000)),
                                     rampJpeg(1500, 1000), "2025:01:02 03:04:05"),
         1500, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PreviewKey key = AddFile(c.name, c.bytes);
        ShowAndLoad(pane, key);
        const Rect destination = pane.GetDestinationRect();
        ASSERT_GT(destination.Width(), 0) << c.name;
        // The pane's centre pixel, mapped into the picture.
        const long x = (500 - destination.left) * c.width / destination.Width();
        const long y = (350 - destination.top) * c.height / destination.Height();
        EXPECT_TRUE(near(pixelOf(pane, 500, 350), rampAt(x, y, c.width, c.height), 2))
            << c.name << ": " << pixelOf(pane, 500, 350)[0] << "," << pixelOf(pane, 500, 350)[1];
    }
}

// A fitted raw shows its camera preview (a plain grey); actual pixels chosen as the toolbar, the menu or the
// zoom combo choose them develop it: the chart's red patch shows, not the grey.
TEST_F(PreviewPaneTest, ARawZoomedByTheToolbarDevelops)
{
    ShowPanes(1);
    PreviewPane& pane = *manager->getPane(0);
    manager->getUIWindowFit().set(true);
    ShowAndLoad(pane, AddFile("chart.ZRW", rawfixture::ChartZrwFile(1500, 1000)));
    const Colour grey{100, 100, 100};
    ASSERT_TRUE(near(pixelOf(pane, 500, 350), grey, 3));

    manager->setZoom1x();
    // The red patch's middle, image point (125, 500), where the pane shows it. (Without the maker note's
    // image size the browser takes a raw of an unknown model for 1500 x 1000, the chart's size.)
    const auto red = [&]
    {
        const Rect destination = pane.GetDestinationRect();
        const Rect source = pane.GetSourceRect();
        const Colour c = pixelOf(pane, destination.left + 125 - source.left, destination.top + 500 - source.top);
        return c[0] > 120 && c[1] < 40 && c[2] < 100;
    };
    EXPECT_TRUE(Pump(red)) << "the pane kept the camera preview";
}

TEST_F(PreviewPaneTest, NoCallbackReachesAPaneThatIsGone)
{
    ShowPanes(2);
    const PreviewKey a = AddFile("a.jpg", rampJpeg(3000, 2000));
    const PreviewKey b = AddFile("b.jpg", rampJpeg(2000, 3000));
    XpWeakPtr<PreviewPane> watched = manager->getPane(1);
    ShowAndLoad(*manager->getPane(0), a);

    // The loader's reports from its own thread reach the panes only through the main loop, and a burst
    // of them costs one turn of it.
    std::thread loader(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                PreviewPane::OnInvalidateAll(S(folder.Path(i % 2 ? "a.jpg" : "b.jpg")), -1);
        });
    loader.join();
    EXPECT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 1u);
    ASSERT_TRUE(Pump([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));

    // A preview loading, 50 requests queued on the reader and the loader's listener firing.
    manager->getPane(0)->NotifySyncPosition(Point(300, 300));
    for (int i = 0; i < 50; ++i)
        manager->getPane(i % 2)->SetPicture(i % 4 < 2 ? b : a);
    std::thread listener(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                PreviewPane::OnInvalidateAll(S(folder.Path("a.jpg")), -1);
        });
    listener.join();

    const auto start = std::chrono::steady_clock::now();
    CloseWindow();
    manager.reset();
    WorkspaceManager::ReleaseGlobalManager();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the reader joined";
    EXPECT_FALSE(watched.lock());
    // What the reader and the loader posted meanwhile finds no pane.
    PreviewPane::OnInvalidateAll(S(folder.Path("a.jpg")), -1);
    Pump([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
}

} // namespace
