// The 10 000-picture folder in the thumbnail controller's grid, in a 1280 x 800 base view: at three zooms,
// at the top, a page down and the end, and with a rating filter. Each tile's fill lies exactly where the
// grid's rule puts the n-th shown tile, with as many columns as fit. Under a virtual X server the window's
// pixels must equal the client part of the view's screen; offscreen the same checks run on the screen.

#include "BrowserFolderFixture.h"
#include "GaUIDrawVisitorTile.h"
#include "ScreenWindowTestSupport.h"
#include "XpBitmapImage.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using folder10k::File;
using Rect = XpRectTemplate<long>;

QRgb rgb(const XpColor& c)
{
    return qRgb(int(c.GetIntRed()), int(c.GetIntGreen()), int(c.GetIntBlue()));
}

class FolderScreen : public folder10k::FolderPaneTest
{
protected:
    // The client part of the view's screen: what the canvas shows beside its scroll bars.
    QImage Screen()
    {
        const auto& bitmap = *static_cast<const XpBitmapImage*>(
            controller->getBrowser()->GetContentsView()->GetScreen().GetPixmap()->GetPrivateHandle());
        const Rect client = pane->root->getClientRect();
        return QImage(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888)
            .copy(0, 0, int(client.Width()), int(client.Height()))
            .convertToFormat(QImage::Format_RGB32);
    }

    // What the display shows of the control's client area.
    QImage Grab()
    {
        // The control fills its window from the top-left corner.
        QWidget* widget = static_cast<QWidget*>(pane->window->NativeHandle());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const Rect client = pane->root->getClientRect();
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, origin.x(), origin.y(), int(client.Width()), int(client.Height()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Scrolls as the user does and lets the view draw the frame.
    void ScrollTo(long y)
    {
        // What the view posted meanwhile (selection, scroll requests) is handled first.
        plat::Application::ProcessEvents();
        pane->root->scrollTo(0, y, true);
        plat::Application::ProcessEvents();
        ASSERT_EQ(y, pane->root->getScrollPosY());
        pane->root->drawNow();
    }

    // One state of the pane: every tile wholly on screen has its fill where the rule puts it.
    void Check(const std::string& what, const std::vector<const File*>& shown, double zoom)
    {
        SCOPED_TRACE(what);
        // What the display shows first, then the screen it was painted from: nothing draws in between.
        const QImage grab = xptest::OnScreen() ? Grab() : QImage();
        const QImage screen = Screen();
        // The grid's rule: tiles of side E + 8, E + 16 apart across from x = 4, rows E + I + 16 apart
        // from y = 6, as many columns as end by the working width less 4.
        const long width = pane->root->getClientRectWithSB().Width();
        const long edge = long(zoom * 160);
        const long info = GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(
            static_cast<hbUIDrawContentsMode>(controller->m_drawItems.get()));
        long columns = 1;
        while (4 + columns * (edge + 16) + edge + 8 <= width - 4)
            ++columns;
        const long scroll = pane->root->getScrollPosY();
        long checked = 0;
        for (std::size_t k = 0; k < shown.size(); ++k)
        {
            const long row = long(k) / columns;
            const long column = long(k) % columns;
            Rect tile(4 + column * (edge + 16), 6 + row * (edge + info + 16) - scroll, 0, 0);
            tile.right = tile.left + edge + 8;
            tile.bottom = tile.top + edge + 8;
            if (tile.top < 0 || tile.bottom > screen.height())
                continue;
            ++checked;
            // Every tile is selected: T, the tile shrunk by one, has the selection's colour at its corners
            // and the tile's white four pixels further in; the pixel just outside the tile is the pane's.
            tile.Inflate(-1, -1);
            const QRgb selected = rgb(GaUIDrawVisitorTile::selectedTileColor) & 0xFFFFFF;
            const QRgb inner = rgb(GaUIDrawVisitorTile::tileBackgroundColor) & 0xFFFFFF;
            const QRgb bands[2] = {rgb(GaUIDrawVisitorTile::currentVersionBandColor) & 0xFFFFFF,
                                   rgb(GaUIDrawVisitorTile::otherVersionBandColor) & 0xFFFFFF};
            const auto at = [&screen](long x, long y) { return screen.pixel(int(x), int(y)) & 0xFFFFFF; };
            const std::string name = shown[k]->name;
            for (const auto& [x, y] : {std::pair{tile.left, tile.top}, std::pair{tile.right - 1, tile.top},
                                       std::pair{tile.left, tile.bottom - 1}, std::pair{tile.right - 1, tile.bottom - 1}})
                EXPECT_EQ(at(x, y), selected) << name << " corner " << x << "," << y;
            // A raw file's version tiles have the version band there instead.
            for (const auto& [x, y] : {std::pair{tile.left + 5, tile.top + 5}, std::pair{tile.right - 6, tile.bottom - 6}})
            {
                if (shown[k]->raw)
                {
                    EXPECT_TRUE(at(x, y) == bands[0] || at(x, y) == bands[1]) << name << " band " << x << "," << y;
                }
                else
                {
                    EXPECT_EQ(at(x, y), inner) << name << " inner " << x << "," << y;
                }
            }
            // A version band also reaches over the gaps between the tiles of one file.
            const bool rawLeft = column > 0 && shown[k - 1]->raw;
            const bool rawAbove = row > 0 && shown[k - std::size_t(columns)]->raw;
            if (!shown[k]->raw && !rawAbove && tile.top >= 2)
            {
                EXPECT_EQ(at(tile.left + 5, tile.top - 2), 0xFFFFFFu) << name << " above";
            }
            if (!shown[k]->raw && !rawLeft)
            {
                EXPECT_EQ(at(tile.left - 2, tile.top + 5), 0xFFFFFFu) << name << " left";
            }
            if (HasFailure())
                return;
        }
        EXPECT_GT(checked, 0);

        const std::string file = what;
        if (!xptest::OnScreen())
        {
            EXPECT_TRUE(screen.save(QString::fromStdString(std::string(XP_SCREENSHOT_DIR "/browserfolder_screen_") +
                                                           file + "_offscreen.png")));
            return;
        }
        EXPECT_TRUE(grab.save(QString::fromStdString(std::string(XP_SCREENSHOT_DIR "/browserfolder_screen_") + file +
                                                     ".png")));
        ASSERT_EQ(grab.size(), screen.size());
        EXPECT_EQ(0, xptest::DifferingPixels(grab, screen));
    }

    // The files shown after a filter, in the pane's order (sorted by date, undated first).
    std::vector<const File*> Shown(bool (*keep)(const File&))
    {
        std::vector<const File*> files;
        for (const File& f : s_record)
            if (keep(f))
                for (int t = 0; t < f.Tiles(true); ++t)
                    files.push_back(&f);
        std::stable_sort(files.begin(), files.end(),
                         [](const File* a, const File* b)
                         {
                             if (a->dated != b->dated)
                                 return b->dated;
                             if (a->dated && a->moment != b->moment)
                                 return a->moment < b->moment;
                             return a->name < b->name;
                         });
        return files;
    }
};

TEST_F(FolderScreen, TilesLieWhereTheGridPutsThemAtEveryZoomAndScroll)
{
    const std::vector<const File*> all = Shown([](const File&) { return true; });
    controller->getBrowser()->SelectAll(hbUISelectionSelect);
    for (double zoom : {0.5, 1.0, 1.5})
    {
        controller->getBrowser()->SetContentsViewZoomRatio(zoom);
        Arrange();
        const std::string at = "zoom" + std::to_string(int(zoom * 10));
        const long page = pane->root->getClientRect().Height();
        const long end = pane->root->getCanvasSize().h - page;
        ASSERT_GT(end, page);
        ScrollTo(0);
        Check(at + "_top", all, zoom);
        ScrollTo(page);
        Check(at + "_page", all, zoom);
        ScrollTo(end);
        Check(at + "_end", all, zoom);
    }

    controller->getBrowser()->SetContentsViewZoomRatio(1.0);
    controller->setFilterRating3_5();
    Arrange();
    ScrollTo(0);
    Check("rating3", Shown([](const File& f) { return f.Ranking() >= 2; }), 1.0);
}

} // namespace
