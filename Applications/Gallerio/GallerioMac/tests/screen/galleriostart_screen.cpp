// The real program's first start on a generated folder of 120 pictures, with fresh configuration, cache
// and temporary folders, driven by its test hook: the window is centred at its first size and maximised,
// the bars sit in their rows, the first picture is selected, shown in the active pane and named in the
// status line, and the program quits by itself leaving nothing behind. Under a virtual X server the
// window's grab is checked by geometry as well; offscreen the hook's state alone.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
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
#include <thread>
#include <vector>

#include "GaUIDrawVisitorTile.h"
#include "GfApplication.h"
#include "GfTextManager.h"
#include "MainFrameFragment.h"
#include "PlatInkTestSupport.h"
#include "ScreenCheckSupport.h"
#include "ScreenWindowTestSupport.h"
#include "XpImageIoTiff.h"
#include "XpPixmap.h"
#include "XpMemoryFile.h"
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
using Clock = std::chrono::steady_clock;
using Rect = XpRectTemplate<long>;

constexpr int kFiles = 120;

struct Colour
{
    int r, g, b;
};

// Each picture one solid colour of its own, away from the greys and whites of tiles and bars.
Colour colourOf(int k)
{
    return {40 + (k * 37) % 170, 40 + (k * 71) % 170, 40 + (k * 113) % 170};
}

std::string nameOf(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "pic%03d.tif", k);
    return name;
}

// A solid-colour RGB TIFF from the image foundation's writer: lossless, so the thumbnails and the
// preview show the colour itself.
void writeSolidTiff(const std::string& path, Colour c)
{
    XpPixmapRGB8 pixmap;
    ASSERT_EQ(pixmap.Create(240, 180), 0);
    for (long y = 0; y < 180; ++y)
    {
        auto* row = pixmap.GetPlane0()->GetLine(y);
        for (long x = 0; x < 240; ++x)
        {
            row[x].r = static_cast<uint8_t>(c.r);
            row[x].g = static_cast<uint8_t>(c.g);
            row[x].b = static_cast<uint8_t>(c.b);
        }
    }
    XpImageIoTiff writer(false, 8, XpStringT<char>("Gallerio tests"));
    XpMemoryFile file;
    ASSERT_EQ(writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, XpRectTemplate<long>(0, 0, 0, 0),
                           xpRotateNone, nullptr, nullptr),
              0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<std::streamsize>(file.GetSize()));
}

Rect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return Rect(0, 0, 0, 0);
    const long x = a[0].toInteger(), y = a[1].toInteger();
    return Rect(x, y, x + a[2].toInteger(), y + a[3].toInteger());
}

bool near(QRgb pixel, Colour c, int tolerance = 2)
{
    return std::abs(qRed(pixel) - c.r) <= tolerance && std::abs(qGreen(pixel) - c.g) <= tolerance &&
           std::abs(qBlue(pixel) - c.b) <= tolerance;
}

std::string describe(QRgb pixel)
{
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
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
        for (const char* name : {"tmp", "home", "config", "cache", "pics"})
            fs::create_directories(folder.Path(name));
        for (int k = 1; k <= kFiles; ++k)
            writeSolidTiff(folder.Path("pics/" + nameOf(k)), colourOf(k));
    }
    void TearDown() override
    {
        if (browser > 0)
        {
            ::kill(browser, SIGKILL);
            ::waitpid(browser, nullptr, 0);
        }
    }

    // Runs the program on the folder with the script; its exit code, or -1 when it had to be killed.
    int Run(const std::string& script)
    {
        { std::ofstream(folder.Path("script.txt")) << script; }
        browser = ::fork();
        if (browser == 0)
        {
            ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
            ::setenv("HOME", folder.Path("home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", folder.Path("cache").c_str(), 1);
            ::setenv("GALLERIO_AUTOTEST", folder.Path("script.txt").c_str(), 1);
            std::string program = MIREAL_GALLERIO_PATH;
            std::string pics = folder.Path("pics");
            char* args[] = {program.data(), pics.data(), nullptr};
            ::execv(args[0], args);
            ::_exit(127);
        }
        const auto end = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < end)
        {
            int status = 0;
            if (::waitpid(browser, &status, WNOHANG) == browser)
            {
                browser = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    QJsonObject State()
    {
        QFile file(QString::fromStdString(folder.Path("state.json")));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    xptest::TempFolder folder{"gastart"};
    pid_t browser = -1;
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
    const Rect root = rectOf(views["root"]);
    const long status = MainFrameFragment::kStatusHeight;
    const long menuBar = state["menuBar"].toInteger();
    EXPECT_GT(menuBar, 0);
    EXPECT_EQ(root, Rect(0, menuBar, width, height - status));
    const Rect title = rectOf(views["titleBar"]), clear = rectOf(views["filterClearBar"]);
    const Rect combo = rectOf(views["filterComboBar"]), label = rectOf(views["labelBar"]);
    const Rect thumbs = rectOf(views["thumbnails"]);
    const Rect rawStack = rectOf(views["rawStackBar"]), count = rectOf(views["countBar"]);
    const Rect splitter = rectOf(views["splitter"]);
    const Rect toolbar = rectOf(views["previewToolbar"]), info = rectOf(views["infoBar"]);
    const QJsonArray paneViews = views["panes"].toArray();
    ASSERT_EQ(paneViews.size(), 2);
    const Rect pane = rectOf(paneViews[0]), pane2 = rectOf(paneViews[1]);
    ASSERT_TRUE(configuration["ShowToolbar"].toBool());
    const Rect mainToolbar = rectOf(views["mainToolbar"]);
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
    const Rect client = rectOf(views["thumbnailsClient"]);
    const QJsonArray inside = views["thumbnailsInside"].toArray();
    const QJsonArray scroll = views["thumbnailsScroll"].toArray();
    ASSERT_EQ(inside.size(), 2);
    ASSERT_EQ(scroll.size(), 2);
    const long infoHeight = GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(
        static_cast<hbUIDrawContentsMode>(configuration["ThumbnailDrawItem"].toInteger()));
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
        EXPECT_EQ(at(x, 0) & 0xFFFFFF, rgbOf(g_color_3DDARK) & 0xFFFFFF) << x;
        EXPECT_EQ(at(x, 1) & 0xFFFFFF, rgbOf(g_color_WHITE) & 0xFFFFFF) << x;
        EXPECT_EQ(at(x, 41) & 0xFFFFFF, qRgb(113, 111, 100) & 0xFFFFFF) << x;
    }
    EXPECT_EQ(at(gap, 20) & 0xFFFFFF, control);
    for (const Rect& bar : {title, clear, combo, label, rawStack, count})
    {
        EXPECT_EQ(at(bar.left, bar.top) & 0xFFFFFF, control) << bar.left << "," << bar.top;
        EXPECT_EQ(at(bar.right - 1, bar.bottom - 1) & 0xFFFFFF, control) << bar.right << "," << bar.bottom;
    }

    // Tiles where the strip puts them: one row at y = 6, cells E + 8 square, E + 16 apart from x = 4, with
    // E = the view's height without its scroll bar less the information area and 20, at least 80. The first
    // tile is selected; every tile shows its picture's colour at its centre.
    const long edge = std::max(80L, long(inside[1].toInteger()) - infoHeight - 20);
    const QRgb selectedFill = rgbOf(GaUIDrawVisitorTile::selectedTileColor) & 0xFFFFFF;
    const QRgb tileFill = rgbOf(GaUIDrawVisitorTile::tileBackgroundColor) & 0xFFFFFF;
    long checked = 0;
    for (int k = 0; k < kFiles; ++k)
    {
        Rect tile(4 + k * (edge + 16), 6, 0, 0);
        tile.right = tile.left + edge + 8;
        tile.bottom = tile.top + edge + 8;
        tile.Offset(client.left - scroll[0].toInteger(), client.top - scroll[1].toInteger());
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
        EXPECT_TRUE(near(centre, colourOf(k + 1))) << name << " centre " << describe(centre);
    }
    EXPECT_GT(checked, 5);

    // The active pane shows the first picture at its centre.
    const QRgb paneCentre = at((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
    EXPECT_TRUE(near(paneCentre, colourOf(1))) << "pane centre " << describe(paneCentre);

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
