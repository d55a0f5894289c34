// The real program's first start on a generated folder of 120 pictures, with fresh configuration, cache
// and temporary folders, driven by its test hook: the window is centred at its first size and maximised,
// the bars sit in their rows, the first picture is selected, shown in the active pane and named in the
// status line, and the program quits by itself leaving nothing behind. Under a virtual X server the
// window's grab is checked by geometry as well; offscreen the hook's state alone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GaUIDrawVisitorTile.h"
#include "GfApplication.h"
#include "GfTextManager.h"
#include "MainFrameFragment.h"
#include "PlatInkTestSupport.h"
#include "ProgramRunSupport.h"
#include "ScreenCheckSupport.h"
#include "ScreenWindowTestSupport.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

namespace fs = std::filesystem;
using Rect = XpRectTemplate<long>;

constexpr int kFiles = 120;

// Each picture one solid colour of its own, away from the greys and whites of tiles and bars.
gatest::Colour colourOf(int k)
{
    return {40 + (k * 37) % 170, 40 + (k * 71) % 170, 40 + (k * 113) % 170};
}

std::string nameOf(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "pic%03d.tif", k);
    return name;
}

// The ink box of the status line's text as the status line draws it, in a strip of the given size.
InkBox statusInk(const std::string& text, long width, long height)
{
    GfTextManager texts;
    std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Create(width, height, width * 4, true);
    plat::DrawingContext context(*bitmap);
    const plat::CurrentContextScope current(&context);
    texts.Draw(nullptr, nullptr, XpStringT<char>(text.c_str()), Rect(2, 0, width - 2, height), CenteredTextView::kFontSize,
               XpColor(0, 0, 0, 255), kGfTextVCenter | kGfTextEllipsis);
    return inkBox(*bitmap);
}

class GallerioStartScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Application::Ensure();
        fs::create_directories(run.folder.Path("pics"));
        for (int k = 1; k <= kFiles; ++k)
            gatest::WriteSolidTiff(run.folder.Path("pics/" + nameOf(k)), colourOf(k));
    }

    // Runs the program on the folder with the script; its exit code, or -1 when it had to be killed.
    int Run(const std::string& script)
    {
        run.Start(MIREAL_GALLERIO_PATH, {run.folder.Path("pics")}, script);
        return run.Wait(90);
    }

    QJsonObject State() const { return run.State("state.json"); }

    gatest::ProgramRun run{"gastart"};
    const xptest::TempFolder& folder = run.folder;
};

TEST_F(GallerioStartScreen, FirstStartShowsTheFolderInTheCentredMaximisedWindow)
{
    const std::string grabPath = std::string(XP_SCREENSHOT_DIR) + "/galleriostart_screen_window.png";
    // Quitting asks whether to keep the unsaved collection: No.
    std::string script = "output state.json\nmodal MessageDialog button m_buttonNo\nwait-idle\n";
    if (xptest::OnScreen())
    {
        std::remove(grabPath.c_str());
        script += "grab " + grabPath + "\n";
    }
    ASSERT_EQ(Run(script), 0);
    const QJsonObject state = State();
    ASSERT_FALSE(state.isEmpty());
    EXPECT_TRUE(state["errors"].toArray().isEmpty()) << QJsonDocument(state["errors"].toArray()).toJson().toStdString();

    // Nothing of the run is left: the FIFO, its lock and the temporaries are gone, the folder holds only
    // its pictures, and the configuration was stored.
    const std::string temporary = folder.Path("tmp") + "/tavu-mireal-" + std::to_string(::getuid());
    if (fs::exists(temporary))
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary))
            ADD_FAILURE() << "left behind: " << entry.path();
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path("cache")))
        EXPECT_FALSE(entry.is_regular_file()) << "left in the cache: " << entry.path();
    long pictures = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path("pics")))
        pictures += entry.path().extension() == ".tif";
    EXPECT_EQ(pictures, kFiles);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path("pics")), fs::directory_iterator()), kFiles);
    const fs::path config = folder.Path("config") + "/Mireal Gallerio KX/1.0";
    EXPECT_TRUE(fs::exists(config / "config.xml"));
    for (const fs::directory_entry& entry : fs::directory_iterator(config))
        EXPECT_EQ(entry.path().filename(), "config.xml") << "left behind: " << entry.path();

    // The first window on the virtual display: 992 x 736 centred on the 1600 x 1200 screen, maximised
    // (without a window manager only the flag). The offscreen platform places and sizes windows its own
    // way, so there the frame is only taken as it is.
    const QJsonArray frame = state["frame"].toArray();
    ASSERT_EQ(frame.size(), 4);
    const long width = frame[2].toInteger();
    const long height = frame[3].toInteger();
    if (xptest::OnScreen())
    {
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1600, 1200));
        EXPECT_EQ(frame[0].toInteger(), 304);
        EXPECT_EQ(frame[1].toInteger(), 232);
        EXPECT_EQ(width, 992);
        EXPECT_EQ(height, 736);
        EXPECT_TRUE(state["zoomed"].toBool());
    }

    // Every picture is an item; the first is selected, in the active pane and named in the status line.
    const std::string first = folder.Path("pics/" + nameOf(1));
    EXPECT_EQ(state["items"].toInteger(), kFiles);
    EXPECT_EQ(state["shown"].toInteger(), kFiles);
    const QJsonArray selected = state["selected"].toArray();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].toString().toStdString(), first);
    EXPECT_EQ(state["status"].toString().toStdString(), first);
    const QJsonObject configuration = state["configuration"].toObject();
    const QJsonArray panes = state["panes"].toArray();
    ASSERT_GE(panes.size(), 1);
    EXPECT_EQ(state["activePane"].toInteger(), 0);
    EXPECT_EQ(panes[0].toObject()["path"].toString().toStdString(), first);

    // The layout of a first start: the main toolbar's row, the preview column below it (toolbar, two panes
    // side by side, information bar), the splitter, and the thumbnail strip below in the two-row block; the
    // root panel fills the window between the menu bar and the status line.
    ASSERT_TRUE(configuration["LayoutMode"].toBool());
    ASSERT_EQ(configuration["ThumbnailMode"].toInteger(), 1);
    ASSERT_EQ(configuration["ViewMode"].toInteger(), 2);
    const QJsonObject views = state["views"].toObject();
    const Rect root = gatest::RectOf(views["root"]);
    const long status = MainFrameFragment::kStatusHeight;
    const long menuBar = state["menuBar"].toInteger();
    EXPECT_GT(menuBar, 0);
    EXPECT_EQ(root, Rect(0, menuBar, width, height - status));
    const Rect title = gatest::RectOf(views["titleBar"]), clear = gatest::RectOf(views["filterClearBar"]);
    const Rect combo = gatest::RectOf(views["filterComboBar"]), label = gatest::RectOf(views["labelBar"]);
    const Rect thumbs = gatest::RectOf(views["thumbnails"]);
    const Rect rawStack = gatest::RectOf(views["rawStackBar"]), count = gatest::RectOf(views["countBar"]);
    const Rect splitter = gatest::RectOf(views["splitter"]);
    const Rect toolbar = gatest::RectOf(views["previewToolbar"]), info = gatest::RectOf(views["infoBar"]);
    const QJsonArray paneViews = views["panes"].toArray();
    ASSERT_EQ(paneViews.size(), 2);
    const Rect pane = gatest::RectOf(paneViews[0]), pane2 = gatest::RectOf(paneViews[1]);
    ASSERT_TRUE(configuration["ShowToolbar"].toBool());
    const Rect mainToolbar = gatest::RectOf(views["mainToolbar"]);
    EXPECT_EQ(mainToolbar, Rect(0, menuBar, width, menuBar + 42));
    EXPECT_EQ(toolbar.left, 0);
    EXPECT_EQ(toolbar.top, mainToolbar.bottom);
    EXPECT_EQ(toolbar.right, width);
    EXPECT_EQ(pane.top, toolbar.bottom);
    EXPECT_EQ(pane.left, 0);
    EXPECT_EQ(pane2.left, pane.right);
    EXPECT_EQ(pane2.right, width);
    EXPECT_EQ(pane2.top, pane.top);
    EXPECT_EQ(pane2.bottom, pane.bottom);
    EXPECT_EQ(info.top, pane.bottom);
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.right, width);
    EXPECT_EQ(splitter, Rect(0, info.bottom, width, info.bottom + 10));
    // The toolbar and the information bar at their least heights.
    EXPECT_EQ(toolbar.Height(), views["previewToolbarWants"].toArray().at(1).toInteger());
    EXPECT_EQ(info.Height(), views["infoBarWants"].toArray().at(1).toInteger());
    // The bar row: 34 pixels under the splitter, the title, filter, labels and clear button from the left,
    // the raw and stack buttons and the count at the right; the thumbnails fill the rest.
    for (const Rect& bar : {title, combo, label, clear, rawStack, count})
    {
        EXPECT_EQ(bar.top, splitter.bottom) << bar.left;
        EXPECT_EQ(bar.Height(), 34) << bar.left;
    }
    EXPECT_EQ(title.left, 0);
    EXPECT_EQ(combo.left, title.right);
    EXPECT_EQ(label.left, combo.right);
    EXPECT_EQ(clear.left, label.right);
    EXPECT_LT(clear.right, rawStack.left);
    EXPECT_LT(rawStack.right, count.left);
    EXPECT_EQ(count.right, width);
    // The thumbnails below the bar row down to the root panel's bottom.
    EXPECT_EQ(thumbs, Rect(0, title.bottom, width, root.bottom));
    const Rect client = gatest::RectOf(views["thumbnailsClient"]);
    const QJsonArray inside = views["thumbnailsInside"].toArray();
    const QJsonArray scroll = views["thumbnailsScroll"].toArray();
    ASSERT_EQ(inside.size(), 2);
    ASSERT_EQ(scroll.size(), 2);
    EXPECT_GE(thumbs.bottom - splitter.bottom, configuration["LayoutThumbWidth"].toInteger());

    if (!xptest::OnScreen())
        return;
    QImage grab(QString::fromStdString(grabPath));
    ASSERT_FALSE(grab.isNull());
    grab = grab.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grab.size(), QSize(int(width), int(height)));
    const auto at = [&grab](long x, long y) { return grab.pixel(int(x), int(y)); };

    // The bars are filled with the control colour (their controls aside) and the splitter is drawn.
    const QRgb control = rgbOf(g_color_CONTROL) & 0xFFFFFF;
    // The main toolbar's edges: a dark and a white line on top, three shades at the bottom; 120 pixels
    // from its right end lies the empty gap before the layout buttons.
    const long gap = mainToolbar.right - 120;
    for (const long x : {mainToolbar.left, gap})
    {
        EXPECT_EQ(at(x, mainToolbar.top) & 0xFFFFFF, rgbOf(g_color_3DDARK) & 0xFFFFFF) << x;
        EXPECT_EQ(at(x, mainToolbar.top + 1) & 0xFFFFFF, rgbOf(g_color_WHITE) & 0xFFFFFF) << x;
        EXPECT_EQ(at(x, mainToolbar.bottom - 1) & 0xFFFFFF, qRgb(113, 111, 100) & 0xFFFFFF) << x;
    }
    EXPECT_EQ(at(gap, mainToolbar.top + 20) & 0xFFFFFF, control);
    for (const Rect& bar : {title, clear, combo, label, rawStack, count})
    {
        EXPECT_EQ(at(bar.left, bar.top) & 0xFFFFFF, control) << bar.left << "," << bar.top;
        EXPECT_EQ(at(bar.right - 1, bar.bottom - 1) & 0xFFFFFF, control) << bar.right << "," << bar.bottom;
    }

    // Tiles where the strip puts them: one row at y = 6, cells E + 8 square, E + 16 apart from x = 4, with
    // E = the view's height without its scroll bar less the information area and 20, at least 80. The first
    // tile is selected; every tile shows its picture's colour at its centre.
    const QRgb selectedFill = rgbOf(GaUIDrawVisitorTile::selectedTileColor) & 0xFFFFFF;
    const QRgb tileFill = rgbOf(GaUIDrawVisitorTile::tileBackgroundColor) & 0xFFFFFF;
    long checked = 0;
    for (int k = 0; k < kFiles; ++k)
    {
        const Rect tile = gatest::StripTileRect(state, k);
        if (tile.right > client.left + inside[0].toInteger())
            break;
        ++checked;
        const std::string name = nameOf(k + 1);
        Rect inner = tile;
        inner.Inflate(-1, -1);
        EXPECT_EQ(at(inner.left, inner.top) & 0xFFFFFF, k == 0 ? selectedFill : tileFill) << name;
        EXPECT_EQ(at(inner.right - 1, inner.bottom - 1) & 0xFFFFFF, k == 0 ? selectedFill : tileFill) << name;
        // Just outside the tile: the view's white.
        EXPECT_EQ(at(tile.right + 2, tile.top + 5) & 0xFFFFFF, 0xFFFFFFu) << name;
        const QRgb centre = at((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2);
        EXPECT_TRUE(gatest::Near(centre, colourOf(k + 1))) << name << " centre " << gatest::Describe(centre);
    }
    EXPECT_GT(checked, 5);

    // The active pane shows the first picture at its centre.
    const QRgb paneCentre = at((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
    EXPECT_TRUE(gatest::Near(paneCentre, colourOf(1))) << "pane centre " << gatest::Describe(paneCentre);

    // The status line: the control colour with the path's ink where the status line draws it.
    const Rect strip(0, height - status, width, height);
    const InkBox expected = statusInk(first, width, status);
    const InkBox ink = inkIn(grab, strip, control);
    ASSERT_GE(ink.left, 0) << "no text in the status line";
    EXPECT_LE(std::abs(ink.left - expected.left), 1);
    EXPECT_LE(std::abs(ink.right - expected.right), 1);
    EXPECT_LE(std::abs(ink.top - strip.top - expected.top), 1);
    EXPECT_LE(std::abs(ink.bottom - strip.top - expected.bottom), 1);
}

} // namespace
