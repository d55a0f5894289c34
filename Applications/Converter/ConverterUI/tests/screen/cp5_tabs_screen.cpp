// The tab strip with its four buttons, the tab list and six tabs over generated camera and TIFF files, and
// the toolbar row, on a real display: after scrolling to the end the visible tabs stand at their pitch
// (±1 px) and the others lie outside the strip, the selected, hovered and plain tabs show their looks, and
// the toolbar views stand at their frames. On the offscreen platform the same checks run on the window's
// own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HfDocSummary.h"
#include "HfDocumentManager.h"
#include "HmTabView.h"
#include "ToolbarViews.h"
#include "plat/Application.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"
#include "support/ScreenGrab.h"

// Builds a tab strip and a toolbar row in one window and checks geometry and pixels against a
// single grab. The fixture copies the tab images and makes animations instant before a view is
// built, Summary turns generated bytes into the document summaries that the strip takes, and the
// test scrolls, selects and hovers before the grab, since a later change of state would not show
// in it. W leads from a platform view to its widget, in whose coordinates the frames are checked.
// The function here makes LeakSanitizer ignore leaks whose stack passes through libfontconfig.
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

class TabsScreen : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        // Nested folders are copied only with the recursive option. The call throws when a target
        // file already exists, so it needs a fresh folder.
        std::filesystem::copy(XP_CONVERTER_IMAGES_DIR, m_folder.Path("Resources/Converter"),
                              std::filesystem::copy_options::recursive);
        plat::ForgetNamedImages();
        StartConverter();
        // The setting belongs to the process and not to a window, so TearDown has to switch it
        // back.
        plat::SetViewAnimationInstant(true);
    }
    void TearDown() override
    {
        plat::SetViewAnimationInstant(false);
        plat::Application::ProcessEvents();
        plat::ForgetNamedImages();
        hftest::ApplicationTest::TearDown();
    }
    // Writes the bytes, opens them as a document and looks the summary up by path. ASSERT macros
    // cannot stand in a function that returns a value, so a failed step is recorded with EXPECT
    // and an empty pointer may come back.
    XpSharedPtr<HfDocSummary> Summary(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
        const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
        EXPECT_TRUE(summary) << name;
        if (summary && !summary->m_thumbnail)
        {
            summary->m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
            summary->m_thumbnail->Create(40, 30);
        }
        return summary;
    }
};

TEST_F(TabsScreen, StripTabsAndToolbarRow)
{
    std::unique_ptr<plat::Window> window = plat::Window::Create({200, 200, 700, 160}, "tabs");
    plat::NativeView& content = window->ContentView();
    // Three tabs fit: the third ends at 3 + 2 * 152 + 150 = 457, inside the width of 460.
    std::unique_ptr<HmTabView> strip = HmTabView::initWithFrame(content, {90, 10, 460, 42});
    strip->LeftHomeButton = HmControl::Create(HmControlKind::pushButton, content, {10, 10, 20, 42});
    strip->LeftButton = HmControl::Create(HmControlKind::pushButton, content, {30, 10, 20, 42});
    strip->RightButton = HmControl::Create(HmControlKind::pushButton, content, {555, 10, 20, 42});
    strip->RightHomeButton = HmControl::Create(HmControlKind::pushButton, content, {575, 10, 20, 42});
    strip->awakeFromNib();
    std::unique_ptr<HmTabSelectView> list = HmTabSelectView::initWithFrame(content, {600, 10, 20, 42});
    // The list refers to the strip without owning it; declared later, it is destroyed first.
    list->m_tabView = strip.get();

    const std::vector<plat::ViewRect> items{{10, 80, 32, 32}, {50, 80, 32, 32}, {90, 80, 32, 32}, {130, 80, 32, 32},
                                            {170, 80, 32, 32}};
    const auto undo = ToolbarUndoView::initWithFrame(content, items[0]);
    const auto redo = ToolbarRedoView::initWithFrame(content, items[1]);
    const auto save = ToolbarSaveView::initWithFrame(content, items[2]);
    const auto information = ToolbarInformationView::initWithFrame(content, items[3]);
    const auto palettes = ToolbarPalettesView::initWithFrame(content, items[4]);
    window->Show();

    const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 107);
    const rawfixture::Bytes tiff = hftest::StripTiff(60, 40, rawfixture::Bytes(60 * 40 * 3, 0x80));
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = std::string(1, static_cast<char>('A' + i)) + (i % 2 == 0 ? ".ZRW" : ".TIF");
        strip->_addTab(Summary(name, i % 2 == 0 ? raw : tiff));
    }
    ASSERT_EQ(strip->_getTabCount(), 6u);
    strip->_changeSelectionByPathWithoutReading(strip->tabs[4]->getOrgPath());
    strip->slideLeftEnd(nullptr);
    // Six tabs less the three that fit leave index 3 as the first visible one.
    ASSERT_EQ(strip->m_topIndex, 3u);
    strip->tabs[3]->mouseEntered();

    QWidget* top = W(content)->window();
    const QImage grab = Grab(*top);
    if (OnScreen())
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp5_tabs.png"));

    QWidget* stripWidget = W(strip->view());
    const QPoint stripOrigin = stripWidget->mapTo(top, QPoint(0, 0));
    for (unsigned i = 0; i < 6; ++i)
    {
        QWidget* tab = W(strip->tabs[i]->view());
        const QRect frame = tab->geometry();
        if (i >= 3)
        {
            EXPECT_NEAR(frame.x(), (static_cast<int>(i) - 3) * 152 + 3, 1) << i;
            EXPECT_EQ(frame.size(), QSize(150, 42)) << i;
        }
        else
        {
            // QRect::right() is x + width - 1. Tab 2, one pitch before tab 3, would stand at x =
            // -149 and so have its right at -149 + 150 - 1 = 0, the largest value accepted.
            EXPECT_LE(frame.right(), 0) << i; // left of the strip, clipped
        }
    }
    // The looks: hovered (3), selected (4), plain (5), each piece sampled where its image lies in the tab
    // (bottom-aligned: left at 0, centre tiles from 12, right at 138) clear of thumbnail, label and button.
    const char* looks[] = {"over_", "select_", ""};
    struct Sample
    {
        const char* piece;
        int x, y;   // in the tab
        int imageX; // in the piece's image
    };
    // imageX follows from x: 142 - 138 = 4 in the right piece. The centre samples lie 48 and 78
    // pixels into the tiling, which gives columns 0 and 6 only for a tile width that divides both
    // 48 and 72, so a new centre image may need new numbers.
    const Sample samples[] = {
        {"left", 2, 38, 2}, {"center", 60, 38, 0}, {"center", 90, 2, 6}, {"right", 142, 6, 4}};
    std::vector<QRgb> centres;
    for (unsigned i = 3; i < 6; ++i)
    {
        for (const Sample& sample : samples)
        {
            const std::string name = std::string("mac_tab_") + looks[i - 3] + sample.piece;
            const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(name);
            ASSERT_TRUE(image) << name;
            const QImage& source = image->Image();
            // An image 40 high starts at row 2 of the tab, so y = 38 reads its row 36 and y = 2
            // its row 0. A lower image makes the row negative, and the assertion stops before the
            // pixel is read.
            const int imageY = sample.y - (42 - source.height());
            ASSERT_GE(imageY, 0) << name;
            const QColor want = source.pixelColor(sample.imageX, imageY);
            const QPoint at = stripOrigin + QPoint((static_cast<int>(i) - 3) * 152 + 3 + sample.x, sample.y);
            const QColor shown = grab.pixelColor(at);
            EXPECT_NEAR(shown.red(), want.red(), 2) << name << " at " << sample.x << "," << sample.y;
            EXPECT_NEAR(shown.green(), want.green(), 2) << name;
            EXPECT_NEAR(shown.blue(), want.blue(), 2) << name;
            if (std::string(sample.piece) == "center" && sample.y == 38)
                centres.push_back(shown.rgb());
        }
    }
    ASSERT_EQ(centres.size(), 3u);
    // Matching each image alone would also pass if the three looks had the same picture, so the
    // centre colours must differ pairwise.
    EXPECT_NE(centres[0], centres[1]);
    EXPECT_NE(centres[1], centres[2]);
    EXPECT_NE(centres[0], centres[2]);
    // The toolbar row.
    const std::vector<QWidget*> views{W(undo->view()), W(redo->view()), W(save->view()), W(information->view()),
                                      W(palettes->view())};
    for (size_t i = 0; i < views.size(); ++i)
    {
        const QRect frame(views[i]->mapTo(top, QPoint(0, 0)), views[i]->size());
        // The window's content view counts y upwards.
        const int y = W(content)->height() - static_cast<int>(items[i].y + items[i].height);
        // For a content view 160 high, an item at y 80 with height 32 has its top at 160 - 112 =
        // 48 from above.
        const QRect wanted(W(content)->mapTo(top, QPoint(items[i].x, y)), QSize(items[i].width, items[i].height));
        EXPECT_NEAR(frame.x(), wanted.x(), 1) << i;
        EXPECT_NEAR(frame.y(), wanted.y(), 1) << i;
        EXPECT_EQ(frame.size(), wanted.size()) << i;
    }
}

} // namespace
