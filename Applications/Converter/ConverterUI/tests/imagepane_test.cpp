// The image panes and the main window's arithmetic: centring, widened dirty rectangles, the source
// rectangle, converted-tile redraws, the window's layout tables, the frame taken from the user defaults,
// the read-outs' numbers and the dropped files taken; then a pane over a real document: its pixels
// against the display pixmap at zoom 1 and 2, centring by pixel, the second pane outside the two-pane
// preview, and the fit request from a dispatch thread while the main thread resizes.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "ClipGeometry.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfViewImage.h"
#include "HfViewSettings.h"
#include "HmView.h"
#include "HmWindowLayout.h"
#include "NotificationRecorder.h"
#include "XpPixmapDrawing.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Cursor.h"
#include "plat/ManualTimers.h"
#include "plat/MainThreadQueue.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"
#include "support/ConverterImages.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"

namespace
{

using Rect = XpRectTemplate<long>;

// The first size is the clip area without scroll bars, the second with both, 15 less each way.
// Centring uses the second: a 150 x 100 image lands at (485 - 150) / 2 = 167 and (385 - 100) / 2 =
// 142, halves cut off. A 490 wide image fits into 500, but once its height asks for a vertical bar
// only 485 remain, so it needs the horizontal one as well.
TEST(ClipGeometryTable, CentringByWhatTheImageNeeds)
{
    const HmSize n{500, 400};
    const HmSize b{485, 385};
    struct Case
    {
        const char* what;
        long cx, cy;
        bool needH, needV;
        HmSize container;
        HmRect view;
    } const cases[] = {
        {"smaller both ways", 150, 100, false, false, {485, 385}, {167, 142, 150, 100}},
        {"odd differences truncate", 151, 101, false, false, {485, 385}, {167, 142, 151, 101}},
        {"taller only", 300, 900, false, true, {485, 900}, {92, 0, 300, 900}},
        {"wider only", 900, 300, true, false, {900, 385}, {0, 42, 900, 300}},
        {"larger both ways", 900, 800, true, true, {900, 800}, {0, 0, 900, 800}},
        {"taller, then too wide for the room left", 490, 900, true, true, {490, 900}, {0, 0, 490, 900}},
        {"wider, then too tall for the room left", 900, 390, true, true, {900, 390}, {0, 0, 900, 390}},
    };
    for (const Case& c : cases)
    {
        const ClipGeometry::Centring placed = ClipGeometry::Centre(n, b, c.cx, c.cy);
        EXPECT_EQ(placed.needHorizontal, c.needH) << c.what;
        EXPECT_EQ(placed.needVertical, c.needV) << c.what;
        EXPECT_EQ(placed.container, c.container) << c.what;
        EXPECT_EQ(placed.view, c.view) << c.what;
    }
}

TEST(ClipGeometryTable, DirtyRectangleWidenedFromZoomTwo)
{
    struct Case
    {
        double zoom;
        HmRect dirty;
        HmRect drawn;
    } const cases[] = {
        {3.0, {10.5, 7, 4, 4}, {9, 6, 6, 6}},
        {1.5, {10.5, 7, 4, 4}, {10.5, 7, 4, 4}},
        {2.0, {1, 1, 1, 1}, {0, 0, 2, 2}},
        {2.0, {4, 6, 2, 2}, {4, 6, 2, 2}},
        {4.0, {0, 0, 1, 1}, {0, 0, 4, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipGeometry::WidenDirty(c.dirty, c.zoom), c.drawn) << c.zoom;
}

// View rectangles count y from the bottom, source rectangles from the top. The bottom 20 view rows
// at zoom 2 are 10 image rows, starting at 200 - 20 / 2 = 190; the band from 380 to 400 starts at
// 200 - 400 / 2 = 0. The ten pixmap rows outside the valid area do not shift the result.
TEST(ClipGeometryTable, SourceRectangleFlippedOnce)
{
    // A 300 x 200 valid area at the top left of a 300 x 210 pixmap, shown at zoom 2 (600 x 400).
    const Rect valid(0, 0, 300, 200);
    struct Case
    {
        HmRect destination;
        HmRect source;
    } const cases[] = {
        // The view's bottom row band is the valid area's last rows: top = 210 - 10 - 200 ... flipped.
        {{0, 0, 600, 400}, {0, 0, 300, 200}},
        {{0, 0, 20, 20}, {0, 190, 10, 10}},
        {{100, 380, 20, 20}, {50, 0, 10, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipGeometry::SourceRect(valid, 210, {600, 400}, c.destination), c.source)
            << c.destination.x << "," << c.destination.y;
}

// The expected values follow from scaling the tile, growing it by one pixel on each side, cutting
// it to the visible part and then adding one row below. Tile 10 to 20 at zoom 1 becomes 9 to 21,
// so 12 wide and 13 high, with y = 200 - 21 - 1 = 178 from the bottom. The tile starting at 90, 70
// becomes 89 to 100 by 69 to 80, so 11 wide and 12 high. A tile outside the visible part gives an
// empty rectangle.
TEST(ClipGeometryTable, ConvertedTileRedrawnWhereItShows)
{
    const Rect valid(0, 0, 300, 200);
    const Rect visible(0, 0, 100, 80); // view pixels
    struct Case
    {
        const char* what;
        Rect update;
        double zoom;
        HmRect redraw;
    } const cases[] = {
        {"inside, one pixel larger, one taller", {10, 10, 20, 20}, 1.0, {9, 200 - 21 - 1, 12, 13}},
        {"zoomed", {10, 10, 20, 20}, 2.0, {19, 400 - 41 - 1, 22, 23}},
        {"cut to the visible part", {90, 70, 150, 150}, 1.0, {89, 200 - 80 - 1, 11, 12}},
        {"outside the visible part", {150, 100, 200, 150}, 1.0, {}},
        {"outside the view", {400, 300, 420, 320}, 1.0, {}},
    };
    for (const Case& c : cases)
    {
        const long cx = static_cast<long>(300 * c.zoom);
        const long cy = static_cast<long>(200 * c.zoom);
        EXPECT_EQ(ClipGeometry::TileRedrawRect(c.update, valid, c.zoom, cx, cy, visible, static_cast<double>(cy)),
                  c.redraw)
            << c.what;
    }
}

TEST(ClipGeometryTable, VisibleRectangleAndOutlineInViewPixels)
{
    // The flip from bottom-up to top-down gives top 400 - 20 - 50 = 330, and the fraction of 10.5
    // is cut off.
    EXPECT_EQ(ClipGeometry::ToViewPixels({10.5, 20, 100, 50}, 400), Rect(10, 330, 110, 380));
    // The way back sits one lower than a plain flip: 400 - 380 - 1 = 19.
    EXPECT_EQ(ClipGeometry::OutlineRect(Rect(10, 330, 110, 380), 400), (HmRect{10, 19, 100, 50}));
    // The scroll point that shows the document's rectangle (image pixels) at zoom 2.
    EXPECT_EQ(ClipGeometry::ScrollX(Rect(50, 20, 150, 120), Rect(0, 0, 300, 200), 2.0), 100);
    // Scrolling is bottom-up, so the rectangle's lower edge counts: 120 at zoom 2 is 240, and 400
    // - 240 = 160.
    EXPECT_EQ(ClipGeometry::ScrollY(Rect(50, 20, 150, 120), Rect(0, 0, 300, 200), 2.0, 400), 160);
}

// In each row the strip, the two arrow buttons and the select button fill the width beside the
// panel: 36 + 590 + 36 + 18 = 680 of 1000. Panes are 15 wider than their share, 695 for 680, and
// in the two-pane layout 340 + 15 = 355 each, so neighbours overlap by 15. Type 1 puts the main
// pane left of the second one, types 0 and 2 right of it. Type 2 has a side panel of no size.
TEST(WindowLayoutTable, PanelPartsAndPanesByType)
{
    const double cw = 1000;
    const double ch = 700;
    struct Case
    {
        int type;
        bool dual;
        HmRect side, strip, right, left, select, main, sub;
    } const cases[] = {
        {0, false, {680, 20, 320, 680}, {36, 20, 590, 44}, {0, 20, 36, 44}, {626, 20, 36, 44}, {662, 20, 18, 44},
         {0, 49, 695, 651}, {}},
        {1, false, {0, 20, 320, 680}, {356, 20, 590, 44}, {320, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44},
         {320, 49, 695, 651}, {}},
        {2, false, {0, 20, 0, 0}, {36, 20, 910, 44}, {0, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44},
         {0, 49, 1015, 651}, {}},
        {0, true, {680, 20, 320, 680}, {36, 20, 590, 44}, {0, 20, 36, 44}, {626, 20, 36, 44}, {662, 20, 18, 44},
         {340, 49, 355, 651}, {0, 49, 355, 651}},
        {1, true, {0, 20, 320, 680}, {356, 20, 590, 44}, {320, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44},
         {320, 49, 355, 651}, {660, 49, 355, 651}},
        {2, true, {0, 20, 0, 0}, {36, 20, 910, 44}, {0, 20, 36, 44}, {946, 20, 36, 44}, {982, 20, 18, 44},
         {500, 49, 515, 651}, {0, 49, 515, 651}},
    };
    for (const Case& c : cases)
    {
        HmWindowLayout layout;
        layout.splitImageViews(c.type, cw, ch, true, c.dual);
        EXPECT_EQ(layout.sidePanel, c.side) << c.type << c.dual;
        EXPECT_EQ(layout.tabView, c.strip) << c.type << c.dual;
        EXPECT_EQ(layout.tabRightButton, c.right) << c.type << c.dual;
        EXPECT_EQ(layout.tabLeftButton, c.left) << c.type << c.dual;
        EXPECT_EQ(layout.tabSelectView, c.select) << c.type << c.dual;
        EXPECT_EQ(layout.mainPane, c.main) << c.type << c.dual;
        EXPECT_EQ(layout.subPane, c.sub) << c.type << c.dual;
    }

    // Without a document the main pane keeps its y and height at the content width; an unknown type
    // moves nothing.
    HmWindowLayout layout;
    // Odd starting values make it visible which fields change: x 5 becomes 0 and width 10 becomes
    // 1000, while y 60 and height 300 stay.
    layout.mainPane = {5, 60, 10, 300};
    layout.splitImageViews(0, cw, ch, false, false);
    EXPECT_EQ(layout.mainPane, (HmRect{0, 60, 1000, 300}));
    const HmWindowLayout before = layout;
    layout.splitImageViews(7, cw, ch, true, false);
    EXPECT_EQ(layout.mainPane, before.mainPane);
    EXPECT_EQ(layout.sidePanel, before.sidePanel);
    EXPECT_EQ(layout.tabView, before.tabView);
}

// The size is settled between 800 x 600 and the screen, then the position. A frame wholly off the
// screen is centred: (1600 - 1000) / 2 = 300 and 40 + (1160 - 700) / 2 = 270. One partly off is
// moved just far enough: x 1200 becomes 1600 - 1000 = 600. A missing origin becomes the screen's
// corner, and a missing, zero or not-a-number size gives the whole visible screen.
TEST(WindowLayoutTable, FrameFromTheDefaultsLandsOnTheVisibleScreen)
{
    const plat::ViewRect screen{0, 40, 1600, 1160};
    struct Case
    {
        const char* what;
        HmStoredFrame stored;
        plat::ViewRect frame;
    } const cases[] = {
        {"nothing stored", {}, screen},
        {"zero width", {100.0, 100.0, 0.0, 700.0}, screen},
        {"not a number", {100.0, 100.0, std::nan(""), 700.0}, screen},
        {"where it was", {100.0, 120.0, 1000.0, 700.0}, {100, 120, 1000, 700}},
        {"too small grows", {100.0, 120.0, 300.0, 200.0}, {100, 120, 800, 600}},
        {"huge", {0.0, 0.0, 1e9, 1e9}, {0, 40, 1600, 1160}},
        {"entirely off the screen, centred", {-5000.0, 9000.0, 1000.0, 700.0}, {300, 270, 1000, 700}},
        {"partly off, pulled in", {1200.0, 100.0, 1000.0, 700.0}, {600, 100, 1000, 700}},
        {"no origin", {std::nullopt, std::nullopt, 1000.0, 700.0}, {0, 40, 1000, 700}},
    };
    for (const Case& c : cases)
    {
        const plat::ViewRect frame = HmWindowFrameToOpen(c.stored, screen);
        EXPECT_EQ(frame, c.frame) << c.what;
        // Holds for every row, including those where the stored size was unusable.
        EXPECT_GE(frame.width, 800) << c.what;
        EXPECT_GE(frame.height, 600) << c.what;
    }
}

TEST(WindowLayoutTable, ReadOutNumbersWindowTypesAndDroppedFiles)
{
    EXPECT_EQ(HmZoomPercent(0.5 * 0.5), 25); // a thinned raw at framework ratio 0.5
    EXPECT_EQ(HmZoomPercent(0.333), 33);
    EXPECT_EQ(HmZoomPercent(0.336), 34);
    EXPECT_EQ(HmZoomPercent(4.0), 400);
    // The pairs agree with dividing by 256 and rounding to the nearest, an exact half going down:
    // 128 is 0.5 and gives 0, 129 gives 1. The top is held at 255, where 65535 would round to 256.
    const long samples[][2] = {{65535, 255}, {32767, 128}, {128, 0}, {129, 1}, {0, 0}, {65408, 255}};
    for (const auto& s : samples)
        EXPECT_EQ(HmSampleTo8Bits(s[0]), s[1]) << s[0];

    // A missing or unknown stored type falls back to 0, so a damaged setting still opens a usable
    // layout.
    EXPECT_EQ(HmWindowTypeFromStore(std::nullopt), 0);
    EXPECT_EQ(HmWindowTypeFromStore(1), 1);
    EXPECT_EQ(HmWindowTypeFromStore(2), 2);
    EXPECT_EQ(HmWindowTypeFromStore(7), 0);
    EXPECT_EQ(HmWindowTypeFromStore(-1), 0);

    // A real folder with a camera file's extension: its name alone would be taken, so this row
    // shows that directories are refused.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "imagepane_drop.zrw";
    std::filesystem::create_directories(folder);
    struct Case
    {
        std::string path;
        bool taken;
    } const cases[] = {
        {"/x/a.kxf", false}, {"/x/b.zrw", true},  {"/x/c.txt", false}, {"/x/D.JPG", true}, {"/x/e.tif", true},
        {"/x/f.thm", true},  {"/x/g.KX2", true},  {"/x/h.mrw", true},  {"/x/i", false},    {folder.string(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HmAcceptsDroppedFile(c.path), c.taken) << c.path;
    std::filesystem::remove(folder);
}

// A pane in a window over a generated camera file, read thinned: 300 x 200 image pixels.
class ImagePane : public cptest::ConverterUiTest
{
protected:
    // The order matters: the application and converter come first, then the images, then the
    // window that Open() puts the panes into. No document is open yet; each test picks the pane
    // size and the thinning through Open().
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        // The pointer table is built from these by the first pane of the process.
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        m_recorder = std::make_unique<NotificationRecorder>();
        m_window = plat::Window::Create({50, 50, 640, 480}, "panes");
        m_window->Show();
    }
    // The panes go first, while their window and document still exist. What they left queued is
    // then delivered, the document is closed and the window released. The queue is emptied before
    // the application goes down, so no late call runs against it.
    void TearDown() override
    {
        m_sub.reset();
        m_pane.reset();
        Settle();
        // Null when a test ended before its document was opened.
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        m_recorder.reset();
        m_window.reset();
        plat::MainThreadQueue::Instance().Clear();
        hftest::ApplicationTest::TearDown();
    }
    // Lets queued work run in several rounds, since one delivery may queue another, and then
    // processes platform events so that the repaints asked for take place. Tests call it before
    // reading counters, zoom or pixels.
    void Settle()
    {
        cptest::SettleRounds(4, m_recorder.get());
        plat::Application::ProcessEvents();
    }
    // Read thinned (300 x 200 image pixels) or at full size (600 x 400).
    void Open(long paneWidth, long paneHeight, bool thinned = true)
    {
        // Set before opening, because the choice takes effect when the file is read.
        HfGetApplication()->SetCurrentMabikiMode(thinned ? 1 : 0);
        const std::string path = m_folder.Path("DSC00001.ZRW");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400);
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        m_document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        ASSERT_EQ(error, 0);
        m_pane = MainImageView::Create(m_window->ContentView(), {0, 0, paneWidth, paneHeight});
        // The last argument makes this the second pane, the one for the two-pane preview.
        m_sub = MainImageView::Create(m_window->ContentView(), {0, 0, 100, 100}, true);
        ASSERT_TRUE(m_pane && m_sub);
        m_pane->view()->_initialize(&m_document);
        m_sub->view()->_initialize(&m_document);
        Settle();
        // The tests' numbers rest on this size, so a file read at the wrong thinning stops here
        // and not in a later comparison.
        ASSERT_EQ(m_pane->view()->viewImage().GetValidImageRect(), thinned ? Rect(0, 0, 300, 200) : Rect(0, 0, 600, 400));
    }
    // Brings the main pane to a known state for pixel checks: ratio set, view centred, top left
    // corner showing and backing repainted. The ratio has to settle before the centring, which
    // works from the view's size at that ratio.
    void ZoomTo(double ratio)
    {
        HfGetDocumentController()->SetZoomRatioWithCenterPoint(m_document, ratio, 0, 0);
        HfGetDocumentController()->SetVisibleRect(m_document, Rect(0, 0, 300, 200));
        Settle();
        m_pane->view()->_setCenteredView(nullptr);
        // Scroll points count from the bottom, so the container's height is its top edge.
        m_pane->scrollPoint(0, m_pane->containerSize().height); // the container's top left in view
        Settle();
        // Tests read the backing bitmap directly, so it must hold the new state before this
        // returns.
        m_pane->nativeView().Repaint();
        plat::Application::ProcessEvents();
    }
    // The ratio is copied out under the read lock, as dispatch threads may be working on the same
    // document.
    double Zoom()
    {
        m_document->ReadLock();
        const double zoom = m_document->GetViewSettings()->GetZoomRatio();
        m_document->ReadUnlock();
        return zoom;
    }
    // The pane's shown pixel against the display pixmap's, each image pixel `scale` x `scale` on screen.
    long Mismatches(int scale, long width, long height)
    {
        const XpSharedPtr<HfPixmapCache> pixmap = m_pane->view()->viewImage().GetDisplayPixmap();
        EXPECT_TRUE(pixmap && pixmap->GetTileArray().IsValid());
        if (!pixmap)
            return -1;
        const auto image = XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPixmap()->GetPrivateHandle()));
        // Both images are brought to one format, so that a different pixel layout does not count
        // as a difference.
        const QImage shown = m_pane->nativeView().Backing()->Image().convertToFormat(QImage::Format_RGB32);
        const QImage source = image->Image().convertToFormat(QImage::Format_RGB32);
        long mismatches = 0;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                if (shown.pixel(x, y) != source.pixel(x / scale, y / scale))
                    ++mismatches;
        return mismatches;
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<MainImageView> m_pane;
    std::unique_ptr<MainImageView> m_sub;
    XpSharedPtr<HfDocument> m_document;
};

TEST_F(ImagePane, PixelsEqualTheDisplayPixmapAtZoomOneAndTwo)
{
    // Full size, so that the 600 x 400 image exceeds the pane both ways at either zoom and its
    // frame starts at 0, 0 without centring margins.
    Open(260, 180, false);
    const long w = static_cast<long>(m_pane->contentSizeWithScrollers().width);
    const long h = static_cast<long>(m_pane->contentSizeWithScrollers().height);
    // Guards against an empty comparison: with an area of no size the mismatch count would be 0
    // whatever was drawn.
    ASSERT_GT(w, 200);
    ASSERT_GT(h, 120);
    for (int scale : {1, 2})
    {
        ZoomTo(scale);
        ASSERT_DOUBLE_EQ(Zoom(), scale);
        EXPECT_EQ(m_pane->view()->frame(), (HmRect{0, 0, 600.0 * scale, 400.0 * scale}));
        EXPECT_EQ(Mismatches(scale, w, h), 0) << "zoom " << scale;
        // Partial redraws at odd places leave no seam.
        for (const plat::ViewRect r : {plat::ViewRect{3, 5, 7, 9}, plat::ViewRect{11, 0, 1, 1}, plat::ViewRect{50, 33, 21, 17}})
        {
            m_pane->nativeView().Invalidate(&r);
            plat::Application::ProcessEvents();
        }
        EXPECT_EQ(Mismatches(scale, w, h), 0) << "zoom " << scale << " after partial redraws";
    }
    // At zoom 2 every destination drawn starts and ends on whole image pixels.
    const HmRect last = m_pane->view()->lastDestination();
    EXPECT_EQ(std::fmod(last.x, 2.0), 0.0);
    EXPECT_EQ(std::fmod(last.width, 2.0), 0.0);
}

TEST_F(ImagePane, SmallImageCentredWithTheBackgroundAround)
{
    Open(500, 400);
    ZoomTo(0.5); // 150 x 100
    const HmRect frame = m_pane->view()->frame();
    // Whole-number division: 335 / 2 = 167 and 285 / 2 = 142. The 15 is the room kept for the
    // scroll bars even though none is needed.
    EXPECT_EQ(frame, (HmRect{(500 - 150 - 15) / 2, (400 - 100 - 15) / 2, 150, 100}));
    const QImage shown = m_pane->nativeView().Backing()->Image().convertToFormat(QImage::Format_RGB32);
    const QRgb background = qRgb(HmView::kBackgroundRed, HmView::kBackgroundGreen, HmView::kBackgroundBlue);
    // The container is as large as the clip area: the view's top in the pane is from the container's top.
    const long containerTop = static_cast<long>(m_pane->contentSizeWithScrollers().height -
                                                m_pane->containerSize().height);
    // Turns the bottom-up frame into rows from the top: with a container 385 high this is 385 -
    // 142 - 100 = 143.
    const long top = containerTop + static_cast<long>(m_pane->containerSize().height - frame.y - frame.height);
    const long left = static_cast<long>(frame.x);
    // One sample in the corner and one just beyond each edge of the picture must be background;
    // the last, at the picture's middle, must not. An image misplaced by a single pixel fails at
    // one of the edges.
    EXPECT_EQ(shown.pixel(2, 2), background);
    EXPECT_EQ(shown.pixel(left - 1, top + 50), background);
    EXPECT_EQ(shown.pixel(left + 150, top + 50), background);
    EXPECT_EQ(shown.pixel(left + 75, top - 1), background);
    EXPECT_EQ(shown.pixel(left + 75, top + 100), background);
    EXPECT_NE(shown.pixel(left + 75, top + 50), background);
}

// Outside the two-pane preview the second pane refuses notifications, does not scroll and draws
// nothing. The same notices sent to the main pane are accepted, which shows that the refusals come
// from the pane and not from the notices.
TEST_F(ImagePane, SecondPaneOutsideTwoPaneModeStaysOut)
{
    Open(300, 240);
    HmView& second = *m_sub->view();
    EXPECT_TRUE(m_sub->isHidden());
    EXPECT_EQ(second.viewImage().GetImageType(), hfImageTypeDualPreview);
    auto note = [&](hfNotificationCode code) {
        return XpSharedPtr<HfNotification>(
            new HfNotificationInternal(m_document, code, XpSharedPtr<HfObject>(), false, false));
    };
    EXPECT_FALSE(second.PostNotification(note(hfNotifyDocumentLoaded)));
    EXPECT_FALSE(second.PostNotification(note(hfNotifyZoomToFit)));
    const long scrolls = m_sub->scrollCount();
    EXPECT_FALSE(second.PostNotification(note(hfNotifyVisibleRectChanged)));
    // A scroll could be queued and not made at once, so the count is compared after everything has
    // run.
    Settle();
    EXPECT_EQ(m_sub->scrollCount(), scrolls);
    plat::Bitmap* backing = m_sub->nativeView().Backing();
    ASSERT_NE(backing, nullptr);
    // Drawing is called directly, because a hidden pane would get no paint event. The rectangle
    // converter passes its input through.
    second.drawRect({0, 0, 50, 50}, *backing, [](const HmRect& r) { return r; });
    EXPECT_EQ(second.drawCount(), 0);
    // The main pane answers both.
    EXPECT_TRUE(m_pane->view()->PostNotification(note(hfNotifyDocumentLoaded)));
    EXPECT_TRUE(m_pane->view()->PostNotification(note(hfNotifyZoomToFit)));
    Settle();
}

// The poster sends 50 fit requests while the main thread changes the pane's size, so requests and
// resizes interleave. The loop checks that each request is accepted; the ratio is checked at the
// end for one known size.
TEST_F(ImagePane, FitRequestFromADispatchThreadIsComputedOnTheMainThread)
{
    Open(400, 300);
    HmView& view = *m_pane->view();
    const XpSharedPtr<HfNotification> fit(
        new HfNotificationInternal(m_document, hfNotifyZoomToFit, XpSharedPtr<HfObject>(), false, false));
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(view.PostNotification(fit));
        done = true;
    });
    for (int i = 0; i < 200; ++i)
    {
        // Widths run from 150 to 199 and heights from 100 to 129. At most one queued call is run
        // after each resize, so requests are often handled at another size than the one they were
        // posted at.
        m_pane->setFrame({0, 0, static_cast<double>(150 + i % 50), static_cast<double>(100 + i % 30)});
        plat::MainThreadQueue::Instance().DispatchOne();
    }
    // Joined before the last resize, so that no request arrives after it, and before the view and
    // notification used by the thread go out of scope.
    poster.join();
    m_pane->setFrame({0, 0, 220, 160});
    Settle();
    // The ratio the main thread computes for the final size.
    const HmSize b = m_pane->contentSizeWithScrollers();
    long fw = 0;
    long fh = 0;
    Rect::GetFitRect(300, 200, static_cast<long>(b.width), static_cast<long>(b.height), fw, fh);
    // The fitted width and height are whole pixels, so the two quotients can differ slightly; the
    // smaller one fits both ways.
    const double expected = std::min(fw / 300.0, fh / 200.0);
    view.fitImage(true);
    Settle();
    EXPECT_NEAR(Zoom(), expected, 1e-9);
    EXPECT_TRUE(done);
}

// Counts scrolls to show that one user scroll moves each pane once. If the second pane's scroll
// were sent back, the main pane would count two.
TEST_F(ImagePane, TwoPaneScrollReachesTheOtherPaneOnceAndDoesNotEcho)
{
    Open(300, 240, false);
    ASSERT_EQ(HfGetDocumentController()->BeginDualPreviewMode(m_document), 0);
    Settle();
    // No main window lays out the panes here, so the second one gets its place and visibility by
    // hand. Equal sizes let the visible rectangles be compared directly at the end.
    m_sub->setFrame({0, 0, 300, 240});
    m_sub->setHidden(false);
    ZoomTo(1.0);
    // ZoomTo() centres the main pane, so the second one needs its own call.
    m_sub->view()->_setCenteredView(nullptr);
    Settle();
    // Read after settling, so that the scrolls made by zooming and centring are not counted.
    const long mainScrolls = m_pane->scrollCount();
    const long subScrolls = m_sub->scrollCount();
    m_pane->scrollPoint(120, 100); // a user's scroll of the main pane
    Settle();
    EXPECT_EQ(m_pane->scrollCount(), mainScrolls + 1);
    EXPECT_EQ(m_sub->scrollCount(), subScrolls + 1);
    EXPECT_EQ(m_sub->containerVisibleRect(), m_pane->containerVisibleRect());
}

TEST_F(ImagePane, ConvertedTilesOnceAllValidRedrawTheWholeView)
{
    Open(300, 240);
    ZoomTo(1.0);
    const long whole = m_pane->wholeRedraws();
    const long part = m_pane->partRedraws();
    // Reports just the last 20 x 20 corner of the 300 x 200 image. The whole-view counter must
    // rise by one and the partial one stay, though the tile alone covers a small part.
    m_pane->view()->PostNotification(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        m_document, hfNotifyConversionProgress,
        XpSharedPtr<HfObject>(new HfUpdateRect(hfImageResolutionConverterFull, Rect(280, 180, 300, 200),
                                               Rect(280, 180, 300, 200))),
        false, false)));
    Settle();
    EXPECT_EQ(m_pane->wholeRedraws(), whole + 1);
    EXPECT_EQ(m_pane->partRedraws(), part);
}

// The saved ratio is kept when the document was left at the thinning it is read with now;
// otherwise the image is fitted. In this pane the fit is about 185 / 300 = 0.62, far enough from
// the saved 0.5 to tell the two outcomes apart.
TEST_F(ImagePane, TabViewRestoredAtTheSameThinningElseFitted)
{
    Open(200, 160);
    HfGetDocumentController()->SetZoomRatioWithCenterPoint(m_document, 0.5, 0, 0);
    Settle();
    const XpSharedPtr<HfDocSummary> summary = m_document->GetDocSummary();
    ASSERT_TRUE(summary);
    // A parked document with a matching thinning flag: initialising again must keep 0.5.
    summary->m_isParked = true;
    summary->m_wasThinned = true; // as read now
    m_pane->view()->reInitImpl();
    Settle();
    EXPECT_DOUBLE_EQ(Zoom(), 0.5);
    summary->m_wasThinned = false; // left at full size: the saved view no longer fits the image
    m_pane->view()->reInitImpl();
    Settle();
    const HmSize b = m_pane->contentSizeWithScrollers();
    long fw = 0;
    long fh = 0;
    Rect::GetFitRect(300, 200, static_cast<long>(b.width), static_cast<long>(b.height), fw, fh);
    EXPECT_NEAR(Zoom(), std::min(fw / 300.0, fh / 200.0), 1e-9);
}

// The tools driven by the pane's own mouse, wheel and key events on a 600 x 400 image at zoom 0.5,
// centred in a 500 x 400 pane.
class ImageTools : public ImagePane
{
protected:
    void SetUp() override
    {
        ImagePane::SetUp();
        // In place before the panes are made, so that their outline timer runs on test time and
        // moves when a test advances it.
        m_timers = std::make_unique<plat::ManualTimers>();
        Open(500, 400, false);
        ZoomTo(0.5);
        SetOperation(1);
    }
    void TearDown() override
    {
        // The tool is an application setting, not a document one, so it is put back to 0 while the
        // application still exists.
        SetOperation(0);
        ImagePane::TearDown();
        // Released after the panes, whose timers run on it.
        m_timers.reset();
    }
    // The values as these tests use them: 0 is the hand, 1 the zoom tool, 2 the selection.
    static void SetOperation(long mode)
    {
        HfGetApplication()->GetOperationSettings()->SetOperationMode(static_cast<hfOperationMode>(mode));
    }
    // The values used here: 0 is no pick-up, 2 the grey point, 3 the grey area. A pick-up mode
    // takes precedence over the zoom tool.
    void SetPickUp(long mode)
    {
        m_document->GetViewSettings()->SetPickUpColorMode(static_cast<hfPickUpColorMode>(mode));
    }
    QWidget* Widget() { return static_cast<QWidget*>(m_pane->nativeView().NativeHandle()); }
    // The pane's pixel showing the view pixel (column, row from the top).
    QPoint At(long column, long row)
    {
        const HmRect frame = m_pane->view()->frame();
        const double containerTop = m_pane->contentSizeWithScrollers().height - m_pane->containerSize().height;
        const double top = std::max(0.0, containerTop) + m_pane->containerSize().height - frame.y - frame.height;
        return QPoint(static_cast<int>(frame.x) + static_cast<int>(column), static_cast<int>(top) + static_cast<int>(row));
    }
    // The held buttons are the state after the event, as Qt reports it: a release passes none, and
    // a move names no button of its own. The event is sent, not posted, so the pane has handled it
    // on return.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {})
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(Widget()->mapToGlobal(at)), button, held, modifiers);
        QApplication::sendEvent(Widget(), &event);
    }
    // Presses, moves by way of the midpoint and releases. The modifiers apply to the release
    // alone. Tests that read the pick-ups afterwards pass false for the settling and take them
    // from the recorder themselves.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers atRelease = {}, bool settle = true)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, atRelease);
        if (settle)
            Settle();
    }
    // Turns the wheel over the middle of the view at zoom 0.5. Just the angle is filled in, 120
    // being one notch; the pixel distance stays empty.
    void Wheel(int deltaY, Qt::KeyboardModifiers modifiers)
    {
        const QPoint at = At(150, 100);
        QWheelEvent event(QPointF(at), QPointF(Widget()->mapToGlobal(at)), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Widget(), &event);
        Settle();
    }
    // The image rectangles picked up since the last call.
    std::vector<Rect> Picked()
    {
        std::vector<Rect> rects;
        for (const auto& note : m_recorder->Flush())
            if (note->GetId() == hfNotifyColorPickedUp)
                if (auto* data = dynamic_cast<const HfData<Rect>*>(note->GetObject().get()))
                    rects.push_back(data->m_value);
        return rects;
    }
    bool Selected()
    {
        m_document->ReadLock();
        const bool selected = m_document->GetImageSelection()->IsSelected(hfImageTypeMain);
        m_document->ReadUnlock();
        return selected;
    }

    std::unique_ptr<plat::ManualTimers> m_timers;
};

TEST_F(ImageTools, ZoomClicksDragsAndTheirLimits)
{
    HmView& view = *m_pane->view();
    // A drag that ends where it began is a click.
    Drag(At(150, 100), At(150, 100));
    EXPECT_DOUBLE_EQ(Zoom(), 1.0) << "a click zooms one step in";
    ZoomTo(0.5);
    Drag(At(150, 100), At(150, 100), Qt::AltModifier);
    EXPECT_NEAR(Zoom(), 1.0 / 3.0, 1e-9) << "Option at the release zooms out";
    ZoomTo(0.5);
    Drag(At(100, 100), At(101, 101));
    EXPECT_DOUBLE_EQ(Zoom(), 1.0) << "3 x 3 image pixels act as a click";
    ZoomTo(0.5);
    // The band is enlarged to the visible area: 300 / 100 = 3 and 200 / 50 = 4. The smaller factor
    // keeps the whole band in view, so 0.5 * 3 = 1.5.
    Drag(At(100, 50), At(200, 100)); // 100 x 50 of a 300 x 200 visible area
    EXPECT_NEAR(Zoom(), 1.5, 1e-9);
    EXPECT_FALSE(view.isPressed());
    EXPECT_FALSE(view.drawsRubberBand());

    // The cursor: Option switches, the ladder's ends forbid.
    ZoomTo(0.5);
    view._updateCursor();
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorZoomIn);
    QTest::keyPress(Widget(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorZoomOut);
    QTest::keyRelease(Widget(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorZoomIn);
    // The upper end of the ladder: the plain tool would zoom in and cannot.
    ZoomTo(4.0);
    view._updateCursor();
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorCantZoom);
    EXPECT_STREQ(HmView::cursorEntry(view.cursorIndex()).name, "CursorCantZoom");
    ASSERT_TRUE(HmView::cursorEntry(view.cursorIndex()).cursor);
    // The native view holds the very cursor object from the table, so the pointers are compared.
    EXPECT_EQ(m_pane->nativeView().ViewCursor(), HmView::cursorEntry(HmView::kCursorCantZoom).cursor.get());
    EXPECT_EQ(HmView::cursorEntry(HmView::kCursorZoomIn).cursor->HotSpot(), (plat::ViewPoint{5, 10}));
    // The lower end is the mirror case: with Option the tool would zoom out and cannot, while
    // without it zooming in is still possible.
    ZoomTo(0.125);
    QTest::keyPress(Widget(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorCantZoom);
    QTest::keyRelease(Widget(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorZoomIn);
}

// Each development step ends in a cursor update: the keyboard (a display-server round trip) is asked
// only where the cursor depends on it, the zoom tool without a pick-up.
TEST_F(ImageTools, CursorAsksForTheKeyboardOnlyForTheZoomTool)
{
    HmView& view = *m_pane->view();
    int asked = 0;
    unsigned held = plat::kModifierOption;
    // Stands in for the keyboard query and counts its calls; what it reports is set through the
    // local variable.
    view.currentModifiers = [&] {
        ++asked;
        return held;
    };
    const struct
    {
        long operation;
        long pickUp;
        int cursor;
        int asks;
    } cases[] = {
        {0, 0, HmView::kCursorHandOpen, 0},
        {1, 2, HmView::kCursorColorPickup, 0},
        {1, 3, HmView::kCursorAreaSelect, 0},
        {2, 0, HmView::kCursorAreaSelect, 0},
        {1, 0, HmView::kCursorZoomOut, 1},
    };
    for (const auto& c : cases)
    {
        SetOperation(c.operation);
        SetPickUp(c.pickUp);
        // Cleared after the settings have changed, so that an update triggered by them is not
        // counted.
        asked = 0;
        view._updateCursor();
        EXPECT_EQ(view.cursorIndex(), c.cursor) << c.operation << " " << c.pickUp;
        EXPECT_EQ(asked, c.asks) << c.operation << " " << c.pickUp;
    }
    // With no key held the same tool shows zooming in, so the answer is asked for again and not
    // remembered.
    held = 0;
    view._updateCursor();
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorZoomIn);
    // The function refers to locals of this test, and the view lives on until TearDown().
    view.currentModifiers = nullptr;
}

// A negative turn goes one step up the ladder and a positive one back down. A turn of zero changes
// nothing even with Control held, so it is not taken for either direction.
TEST_F(ImageTools, WheelZoomsOnlyWithControlAndANonZeroTurn)
{
    Wheel(0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Zoom(), 0.5);
    Wheel(-120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
    Wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Zoom(), 0.5);
    Wheel(-120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(Zoom(), 0.5) << "without Control the wheel scrolls";
}

TEST_F(ImageTools, SelectionSetClearedAndClippedToTheImage)
{
    SetOperation(2);
    Drag(At(10, 20), At(110, 70));
    ASSERT_TRUE(Selected());
    // A band without height holds no area, so it clears the earlier selection instead of leaving
    // it in place.
    Drag(At(10, 20), At(200, 20)); // no vertical movement
    EXPECT_FALSE(Selected());
    // Past the pane's right and bottom edges: on the image only.
    Drag(At(250, 150), QPoint(495, 395));
    ASSERT_TRUE(Selected());
    const Rect selection = m_pane->view()->viewImage().GetSelectionRect();
    // The limits are in view pixels, 300 x 200 at this zoom. The drag starts at 250, 150 and ends
    // beyond the picture, so right and bottom must stop at its edges.
    EXPECT_GE(selection.left, 240);
    EXPECT_LE(selection.right, 300);
    EXPECT_LE(selection.bottom, 200);
}

TEST_F(ImageTools, GreyPointPicksWhereTheButtonIsReleasedGreyAreaOverTheBand)
{
    SetPickUp(2);
    m_pane->view()->_updateCursor();
    EXPECT_EQ(m_pane->view()->cursorIndex(), HmView::kCursorColorPickup);
    // Discards whatever was picked up before, so that the counts below belong to the drag alone.
    Picked();
    Drag(At(20, 30), At(120, 80), {}, false);
    const std::vector<Rect> dragged = Picked();
    // The expected rectangle comes from asking for the release point directly, which spares the
    // test from knowing how large an area one point samples.
    m_pane->view()->viewImage().PickUpColor(XpPointTemplate<long>(120, 80));
    const std::vector<Rect> direct = Picked();
    ASSERT_EQ(dragged.size(), 1u);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(dragged[0], direct[0]);

    SetPickUp(3);
    Drag(At(20, 30), At(120, 80), {}, false);
    const std::vector<Rect> area = Picked();
    // The same comparison for the area mode: the drag must give what the band's own view rectangle
    // gives.
    m_pane->view()->viewImage().PickUpColor(Rect(20, 30, 120, 80));
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area, Picked());
    EXPECT_DOUBLE_EQ(Zoom(), 0.5) << "a pick-up mode wins over the zoom tool";
}

TEST_F(ImageTools, HandScrollsByTheDragAndALostReleaseLeavesNothingBehind)
{
    SetOperation(0);
    ZoomTo(1.0); // 600 x 400 in a 485 x 385 clip area
    HmView& view = *m_pane->view();
    const HmRect before = m_pane->containerVisibleRect();
    const QPoint from(200, 200);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Pressing pushes the closed hand onto the cursor stack. Each press must be matched by one
    // pop, or the closed hand would stay over the whole application.
    EXPECT_EQ(plat::Cursor::StackDepth(), 1u);
    EXPECT_EQ(plat::Cursor::Top(), HmView::cursorEntry(HmView::kCursorHandClose).cursor);
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorHandClose);
    // The next move lowers y by 10, so there must be room for it. Seen from the top, y starts at
    // 400 - 385 = 15.
    ASSERT_GE(before.y, 10.0);
    Mouse(QEvent::MouseMove, from + QPoint(-40, -10), Qt::LeftButton);
    HmRect after = m_pane->containerVisibleRect();
    EXPECT_DOUBLE_EQ(after.x, before.x + 40);
    EXPECT_DOUBLE_EQ(after.y, before.y - 10) << "the picture follows the pointer up: lower parts show";
    // Far beyond the ends: held at them.
    Mouse(QEvent::MouseMove, from + QPoint(-5000, 5000), Qt::LeftButton);
    after = m_pane->containerVisibleRect();
    EXPECT_DOUBLE_EQ(after.x + after.width, 600.0);
    EXPECT_DOUBLE_EQ(after.y + after.height, 400.0);
    Mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);
    EXPECT_EQ(plat::Cursor::StackDepth(), 0u);
    EXPECT_FALSE(view.isPressed());
    EXPECT_EQ(view.cursorIndex(), HmView::kCursorHandOpen);

    // The release went to another window: the next move without a button ends the press.
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, from + QPoint(10, 10), Qt::NoButton);
    EXPECT_FALSE(view.isPressed());
    EXPECT_EQ(plat::Cursor::StackDepth(), 0u);
    // The same lost release with the selection tool: the band disappears and no selection is made
    // from the unfinished drag.
    SetOperation(2);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    EXPECT_TRUE(view.drawsRubberBand());
    Mouse(QEvent::MouseMove, from + QPoint(10, 10), Qt::NoButton);
    EXPECT_FALSE(view.drawsRubberBand());
    EXPECT_FALSE(Selected());
}

TEST_F(ImageTools, NavigatorDragShowsTheClosedHandAndKeysStopAtThePane)
{
    HmView& view = *m_pane->view();
    bool dragging = true;
    view.navigatorIsDragging = [&] { return dragging; };
    // The closed hand is put on the native view while the navigator drags. Once that ends, the
    // cursor kept in the view's own index shows again.
    view.resetCursorRects();
    EXPECT_EQ(m_pane->nativeView().ViewCursor(), HmView::cursorEntry(HmView::kCursorHandClose).cursor.get());
    dragging = false;
    view.resetCursorRects();
    EXPECT_EQ(m_pane->nativeView().ViewCursor(), HmView::cursorEntry(view.cursorIndex()).cursor.get());
    EXPECT_NE(view.cursorIndex(), HmView::kCursorHandClose);

    // A key the pane swallows never reaches its window.
    struct Counter : QObject
    {
        int keys = 0;
        // Watches without swallowing: returning false lets each event go on. Qt passes a key event
        // that a widget ignores on to its parent, so a count of zero means that the pane accepted
        // the keys.
        bool eventFilter(QObject*, QEvent* event) override
        {
            keys += event->type() == QEvent::KeyPress ? 1 : 0;
            return false;
        }
    } counter;
    QWidget* content = Widget()->parentWidget();
    content->installEventFilter(&counter);
    QTest::keyClick(Widget(), Qt::Key_A);
    QTest::keyClick(Widget(), Qt::Key_Left);
    // Removed before the local counter goes out of scope.
    content->removeEventFilter(&counter);
    EXPECT_EQ(counter.keys, 0);
    EXPECT_DOUBLE_EQ(Zoom(), 0.5);
}

TEST_F(ImageTools, MarchingAntsStepTwiceASecondAndRedrawOnlyTheOutline)
{
    HmView& view = *m_pane->view();
    SetOperation(2);
    Drag(At(10, 20), At(110, 70));
    ASSERT_TRUE(Selected());
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Nine ticks go once round the pattern of eight and one further, so the phase is seen to wrap:
    // 7, 0, 1.
    for (int tick = 1; tick <= 9; ++tick)
    {
        const long part = m_pane->partRedraws();
        const long whole = m_pane->wholeRedraws();
        m_timers->Advance(std::chrono::milliseconds(500));
        EXPECT_DOUBLE_EQ(view.patternPhase(), tick % 8) << tick;
        // Four partial redraws, one for each side of the outline, and no redraw of the whole view.
        EXPECT_EQ(m_pane->partRedraws(), part + 4);
        EXPECT_EQ(m_pane->wholeRedraws(), whole);
        // The redraws are requests until now; the bitmap is read straight afterwards and must hold
        // the new phase.
        m_pane->nativeView().Repaint();
        plat::Application::ProcessEvents();
        // The top edge, from the selection's left: black and white dashes of four, the white four
        // ahead of the black, moving one point a tick.
        const QImage shown = m_pane->nativeView().Backing()->Image().convertToFormat(QImage::Format_RGB32);
        // The outline lies one row below the selection's top (its y-up rectangle from the bottom).
        const QPoint corner = At(10, 21);
        // The corner itself ends the path; the top edge starts beside it.
        for (int i = 1; i <= 16; ++i)
        {
            // Adding 16 keeps the remainder from going negative. At tick 1, point 1 gives (0 - 1 +
            // 16) % 8 = 7 and is white, points 2 to 5 give 0 to 3 and are black; at tick 2 the
            // black dash starts at point 3.
            const bool blackDash = ((i - 1 - tick % 8 + 16) % 8) < 4;
            EXPECT_EQ(shown.pixel(corner.x() + i, corner.y()), blackDash ? black : white)
                << "tick " << tick << " point " << i;
        }
    }
    EXPECT_EQ(m_timers->Pending(), 1) << "the second pane outlines nothing";
    Drag(At(10, 20), At(200, 20)); // cleared
    ASSERT_FALSE(Selected());
    // The timer is not stopped by clearing the selection itself; its next tick finds nothing to
    // outline and does not start another.
    m_timers->Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(m_timers->Pending(), 0) << "nothing to outline, no timer";
}

} // namespace
