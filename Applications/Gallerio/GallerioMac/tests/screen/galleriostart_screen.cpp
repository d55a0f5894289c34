// The real program's first start on a generated folder of 120 pictures, with fresh configuration, cache
// and temporary folders, driven by its test hook: the window is centred at its first size and maximised,
// the bars sit in their rows, the first picture is selected, shown in the active pane and named in the
// status line, and the program quits by itself leaving nothing behind. Under a virtual X server the
// window's grab is checked by geometry as well; offscreen the hook's state alone.

#include <gtest/gtest.h>

#include <sys/wait.h>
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
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChartZrw.h"
#include "GaUIDrawVisitorTile.h"
#include "GfApplication.h"
#include "GfTextManager.h"
#include "MainFrameFragment.h"
#include "PlatInkTestSupport.h"
#include "ProgramRunSupport.h"
#include "ScreenCheckSupport.h"
#include "ScreenWindowTestSupport.h"
#include "XpImageIoJpeg.h"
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

// The preview panes driven by the real pointer (xdotool) on the virtual display: a raw file selected in
// fit mode shows fitted and centred with nothing of the picture before it, fit mode stays for the next
// picture and for the fit button after actual pixels, two panes made four show black in the new ones,
// and a thumbnail dragged onto a pane shows there.
class GallerioPanesScreen : public ::testing::Test
{
protected:
    static constexpr gatest::Colour kRed{200, 40, 40}, kGreen{40, 180, 60}, kBlue{40, 60, 200};

    void SetUp() override
    {
        plat::Application::Ensure();
        if (!xptest::OnScreen())
            GTEST_SKIP() << "real pointer input needs a display";
        fs::create_directories(run.folder.Path("pics"));
        gatest::WriteSolidTiff(Pics("a1.tif"), kRed);
        gatest::WriteSolidTiff(Pics("a2.tif"), kGreen);
        gatest::WriteSolidTiff(Pics("a3.tif"), kBlue);
        // Larger than a pane, and developed to a size whose fitted ratio in two side-by-side panes is
        // one of the zoom combo's items.
        const rawfixture::Bytes raw = rawfixture::ChartZrwFile(1200, 800);
        ASSERT_TRUE(xptest::WriteFile(Pics("r1.zrw"), std::string(raw.begin(), raw.end())));
        run.Start(MIREAL_GALLERIO_PATH, {run.folder.Path("pics")},
                  "output state.json\nreal-drags\nmodal MessageDialog button m_buttonNo\nwait-idle\nsteps step1.txt\n");
    }

    void TearDown() override
    {
        if (!xptest::OnScreen())
            return;
        // The last look's steps end the script: the program quits by itself.
        WriteSteps(looks + 1, "wait-idle\n");
        EXPECT_EQ(run.Wait(60), 0);
        const QJsonObject last = run.State("state.json");
        EXPECT_TRUE(last["errors"].toArray().isEmpty()) << QJsonDocument(last["errors"].toArray()).toJson().toStdString();
    }

    std::string Pics(const std::string& name) const { return run.folder.Path("pics/" + name); }

    // The hook runs a steps file as soon as it exists: one it found still empty would end the script
    // and the program with it. The file takes its name only once it is whole.
    void WriteSteps(int n, const std::string& steps)
    {
        const std::string file = run.folder.Path("step" + std::to_string(n) + ".txt");
        {
            std::ofstream(file + ".part") << steps;
        }
        fs::rename(file + ".part", file);
    }

    // The program's state and window pixels now.
    bool Look()
    {
        ++looks;
        const std::string n = std::to_string(looks);
        WriteSteps(looks, "grab g" + n + ".png\nsnapshot s" + n + ".json\nmark m" + n + "\nsteps step" +
                              std::to_string(looks + 1) + ".txt\n");
        if (!run.WaitForFile("m" + n, 60))
        {
            ADD_FAILURE() << "the program did not answer look " << n << ": "
                          << QJsonDocument(run.State("state.json")["errors"].toArray()).toJson().toStdString();
            return false;
        }
        state = run.State("s" + n + ".json");
        grab = QImage(QString::fromStdString(run.folder.Path("g" + n + ".png"))).convertToFormat(QImage::Format_RGB32);
        return !state.isEmpty() && !grab.isNull();
    }

    // Looks until the condition holds (at most 30 s); whether it did.
    template <class Condition>
    bool LookUntil(Condition holds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Look())
        {
            if (holds())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
        return false;
    }

    // xdotool on the display with window pixels turned into screen pixels.
    void Pointer(std::vector<std::string> words)
    {
        const QJsonArray frame = state["frame"].toArray();
        const long left = frame[0].toInteger();
        const long top = QGuiApplication::primaryScreen()->size().height() - frame[1].toInteger() - frame[3].toInteger();
        for (std::size_t i = 0; i + 2 < words.size(); ++i)
        {
            if (words[i] == "mousemove" && words[i + 1] == "--sync")
            {
                words[i + 2] = std::to_string(std::stol(words[i + 2]) + left);
                words[i + 3] = std::to_string(std::stol(words[i + 3]) + top);
            }
        }
        const pid_t child = ::fork();
        if (child == 0)
        {
            std::vector<char*> argv;
            std::string program = "xdotool";
            argv.push_back(program.data());
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed";
    }

    static std::string Num(long v) { return std::to_string(v); }
    static std::pair<long, long> Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    void Click(const Rect& r)
    {
        const auto [x, y] = Centre(r);
        // Then off the window, so that no tool tip covers what the grabs compare.
        Pointer({"mousemove", "--sync", Num(x), Num(y), "click", "1", "mousemove", "1", "1"});
    }

    Rect View(const char* name) const { return gatest::RectOf(state["views"].toObject()[name]); }
    Rect Pane(long i) const { return gatest::RectOf(state["views"].toObject()["panes"].toArray().at(int(i))); }
    std::string PanePath(long i) const
    {
        return state["panes"].toArray().at(int(i)).toObject()["path"].toString().toStdString();
    }
    bool FitMode() const { return state["configuration"].toObject()["PreviewMode"].toBool(); }
    double ZoomRatio() const { return state["configuration"].toObject()["PreviewZoomRatio"].toDouble(); }

    // Pixels inside a pane's frame that pass the test.
    template <class Test>
    long Count(const Rect& pane, Test test) const
    {
        long count = 0;
        for (long y = pane.top + 2; y < pane.bottom - 2; ++y)
            for (long x = pane.left + 2; x < pane.right - 2; ++x)
                count += test(grab.pixel(int(x), int(y)));
        return count;
    }
    // The box of a pane's pixels that are not black, inside its frame.
    Rect Ink(const Rect& pane) const
    {
        Rect box(pane.right, pane.bottom, pane.left, pane.top);
        for (long y = pane.top + 2; y < pane.bottom - 2; ++y)
            for (long x = pane.left + 2; x < pane.right - 2; ++x)
            {
                const QRgb p = grab.pixel(int(x), int(y));
                if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 8)
                    box = Rect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1));
            }
        return box;
    }
    QRgb At(std::pair<long, long> p) const { return grab.pixel(int(p.first), int(p.second)); }

    gatest::ProgramRun run{"gapanes"};
    int looks = 0;
    QJsonObject state;
    QImage grab;
};

TEST_F(GallerioPanesScreen, RawFitFourPanesAndDragByRealInput)
{
    // The strip's order is the program's: the tiles are told apart by their colours.
    ASSERT_TRUE(LookUntil([&] { return state["items"].toInteger() == 4 && !PanePath(0).empty(); }));
    ASSERT_TRUE(FitMode());
    ASSERT_EQ(state["views"].toObject()["panes"].toArray().size(), 2);
    const auto tile = [&](long k) { return gatest::StripTileRect(state, k); };
    long red = -1, green = -1, blue = -1, raw = -1;
    for (long k = 0; k < 4; ++k)
    {
        const QRgb c = At(Centre(tile(k)));
        (gatest::Near(c, kRed) ? red : gatest::Near(c, kGreen) ? green : gatest::Near(c, kBlue) ? blue : raw) = k;
    }
    ASSERT_TRUE(red >= 0 && green >= 0 && blue >= 0 && raw >= 0) << red << green << blue << raw;
    const auto notRed = [](QRgb p) { return !gatest::Near(p, kRed, 30); };

    Click(tile(red));
    ASSERT_TRUE(LookUntil([&] { return PanePath(0) == Pics("a1.tif") && gatest::Near(At(Centre(Pane(0))), kRed); }))
        << PanePath(0) << " " << gatest::Describe(At(Centre(Pane(0))));

    // The raw, fitted to the pane's width and centred, nothing of the red picture around it.
    Click(tile(raw));
    const auto rawShown = [&]
    {
        const QRgb c = At(Centre(Pane(0)));
        return PanePath(0) == Pics("r1.zrw") && std::max({qRed(c), qGreen(c), qBlue(c)}) > 8 && notRed(c);
    };
    ASSERT_TRUE(LookUntil(rawShown));
    {
        const Rect pane = Pane(0);
        EXPECT_EQ(Count(pane, [&](QRgb p) { return !notRed(p); }), 0);
        const Rect ink = Ink(pane);
        EXPECT_LE(std::abs((ink.left - pane.left) - (pane.right - ink.right)), 2) << ink.left << "," << ink.right;
        EXPECT_LE(std::abs((ink.top - pane.top) - (pane.bottom - ink.bottom)), 2) << ink.top << "," << ink.bottom;
        EXPECT_TRUE(ink.Width() >= pane.Width() - 8 || ink.Height() >= pane.Height() - 8)
            << ink.Width() << "x" << ink.Height() << " in " << pane.Width() << "x" << pane.Height();
        EXPECT_TRUE(FitMode());
    }

    // The next picture is fitted too: its colour reaches the pane's top and bottom.
    Click(tile(green));
    ASSERT_TRUE(LookUntil([&] { return PanePath(0) == Pics("a2.tif") && gatest::Near(At(Centre(Pane(0))), kGreen); }));
    EXPECT_TRUE(FitMode());
    EXPECT_TRUE(gatest::Near(At({Centre(Pane(0)).first, Pane(0).top + 3}), kGreen));
    EXPECT_TRUE(gatest::Near(At({Centre(Pane(0)).first, Pane(0).bottom - 4}), kGreen));

    // Four panes: the two new ones are black inside their frames.
    Click(View("preview4Button"));
    ASSERT_TRUE(LookUntil([&] { return state["views"].toObject()["panes"].toArray().size() == 4 &&
                                       gatest::Near(At(Centre(Pane(0))), kGreen); }));
    for (long i : {2L, 3L})
        EXPECT_EQ(Count(Pane(i), [](QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 8; }), 0) << "pane " << i;

    // Actual pixels, then fit again: fit mode with the fitted ratio, not 100 %.
    Click(tile(raw));
    ASSERT_TRUE(LookUntil(rawShown));
    Click(View("pixelFitButton"));
    ASSERT_TRUE(LookUntil([&] { return !FitMode() && ZoomRatio() == 1.0; }));
    Click(View("windowFitButton"));
    EXPECT_TRUE(LookUntil([&] { return FitMode(); }));
    EXPECT_LT(ZoomRatio(), 0.5);

    // A thumbnail dragged with the real pointer onto the second pane shows there.
    const auto [fromX, fromY] = Centre(tile(blue));
    const auto [toX, toY] = Centre(Pane(1));
    std::vector<std::string> drag = {"mousemove", "--sync", Num(fromX), Num(fromY), "mousedown", "1"};
    Pointer(drag);
    for (long i = 1; i <= 8; ++i)
        Pointer({"mousemove", "--sync", Num(fromX + (toX - fromX) * i / 8), Num(fromY + (toY - fromY) * i / 8)});
    Pointer({"mouseup", "1"});
    EXPECT_TRUE(LookUntil([&] { return PanePath(1) == Pics("a3.tif") && gatest::Near(At(Centre(Pane(1))), kBlue); }))
        << "pane 1 shows " << PanePath(1);
}

// A raw at actual pixels, chosen with the toolbar's button, shows its developed picture, not the camera's
// preview: the chart's patches in the pane have the values the export program gives the same file.
TEST_F(GallerioPanesScreen, ARawAtActualPixelsShowsTheExportedPicture)
{
    ASSERT_TRUE(LookUntil([&] { return state["items"].toInteger() == 4 && !PanePath(0).empty(); }));
    const std::string exported = run.folder.Path("r1.jpg");
    ASSERT_EQ(run.RunBeside(HFEXPORT_PATH, {"--quality", "3", "--output", exported, Pics("r1.zrw")}), 0);
    const QImage developed = QImage(QString::fromStdString(exported)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(developed.size(), QSize(1200, 800));

    long raw = -1;
    for (long k = 0; k < 4; ++k)
    {
        const QRgb c = At(Centre(gatest::StripTileRect(state, k)));
        if (!gatest::Near(c, kRed) && !gatest::Near(c, kGreen) && !gatest::Near(c, kBlue))
            raw = k;
    }
    ASSERT_GE(raw, 0);
    Click(gatest::StripTileRect(state, raw));
    ASSERT_TRUE(LookUntil([&] { return PanePath(0) == Pics("r1.zrw"); }));
    Click(View("pixelFitButton"));

    // Patch middles of the chart's first two rows (patches 200 x 267), those the pane shows away from its
    // edges and from the navigator in its bottom right corner.
    std::string differences;
    const auto matches = [&]
    {
        if (FitMode() || ZoomRatio() != 1.0)
            return false;
        const QJsonObject shown = state["panes"].toArray().at(0).toObject();
        const Rect source = gatest::RectOf(shown["source"]), destination = gatest::RectOf(shown["destination"]);
        const Rect pane = Pane(0);
        differences.clear();
        long compared = 0;
        for (const long y : {133L, 300L, 400L})
            for (const long x : {100L, 300L, 500L})
            {
                const long px = destination.left + x - source.left, py = destination.top + y - source.top;
                if (x < source.left + 8 || x >= source.right - 8 || y < source.top + 8 || y >= source.bottom - 8 ||
                    (px > pane.Width() - 140 && py > pane.Height() - 100))
                    continue;
                ++compared;
                const QRgb want = developed.pixel(int(x), int(y));
                const QRgb got = At({pane.left + px, pane.top + py});
                if (!gatest::Near(got, {qRed(want), qGreen(want), qBlue(want)}, 6))
                    differences += " (" + Num(x) + "," + Num(y) + ") " + gatest::Describe(got) + " for " +
                                   gatest::Describe(want);
            }
        return compared >= 3 && differences.empty();
    };
    EXPECT_TRUE(LookUntil(matches)) << "the pane against the export:" << differences;
    grab.save(QString::fromStdString(std::string(XP_SCREENSHOT_DIR) + "/galleriostart_screen_raw100.png"));
}

} // namespace

// The real program driven by real X input (a second process's pointer on the virtual display): the
// Image Information palette opened by the toolbar's button lists the selected JPEG's rows; a rating
// chosen in the menu bar and one clicked on the information bar's own star both show in the bar at
// once; a JPEG's and a TIFF's tile show the turned picture after the toolbar's Rotate Right. The hook
// only sets up, reports where the controls are and reads the state; every wait has a limit. A turn a
// raw file cannot take is told, and leaves its tile and pane as they were.
namespace
{

constexpr gatest::Colour kLeftHalf{200, 40, 40};
constexpr gatest::Colour kRightHalf{40, 60, 200};

// Left half one colour, right half the other, 320 x 240: a quarter turn shows by where the halves go.
void fillHalves(XpPixmapRGB8& pixmap)
{
    ASSERT_EQ(pixmap.Create(320, 240), 0);
    for (long y = 0; y < 240; ++y)
    {
        auto* row = pixmap.GetPlane0()->GetLine(y);
        for (long x = 0; x < 320; ++x)
        {
            const gatest::Colour c = x < 160 ? kLeftHalf : kRightHalf;
            row[x].r = static_cast<uint8_t>(c.r);
            row[x].g = static_cast<uint8_t>(c.g);
            row[x].b = static_cast<uint8_t>(c.b);
        }
    }
}

void writeFile(const std::string& path, XpMemoryFile& file)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<std::streamsize>(file.GetSize()));
}

// Our JPEG writer stores Exif (camera model = its software text) with a thumbnail.
void writeHalvesJpeg(const std::string& path)
{
    XpPixmapRGB8 pixmap;
    fillHalves(pixmap);
    XpImageIoJpeg writer(false, 95, XpStringT<char>("gallerio input test"));
    XpMemoryFile file;
    ASSERT_EQ(writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, Rect(0, 0, 0, 0),
                           xpRotateNone, nullptr, false, nullptr),
              0);
    writeFile(path, file);
}

void writeHalvesTiff(const std::string& path)
{
    XpPixmapRGB8 pixmap;
    fillHalves(pixmap);
    XpImageIoTiff writer(false, 8, XpStringT<char>("gallerio input test"));
    XpMemoryFile file;
    ASSERT_EQ(writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, Rect(0, 0, 0, 0),
                           xpRotateNone, nullptr, nullptr),
              0);
    writeFile(path, file);
}

std::string findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    for (std::size_t start = 0; start <= folders.size();)
    {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

bool coloured(QRgb p)
{
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 60;
}

// The box of the picture's pixels inside a tile, within the selection's frame (empty when it shows none).
Rect pictureIn(const QImage& grab, const Rect& tile)
{
    Rect box(tile.right, tile.bottom, tile.left, tile.top);
    for (long y = tile.top + 6; y < tile.bottom - 6; ++y)
    {
        for (long x = tile.left + 6; x < tile.right - 6; ++x)
        {
            if (!coloured(grab.pixel(int(x), int(y))))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box.left < box.right ? box : Rect(0, 0, 0, 0);
}

// Turned right: a portrait picture, the left half now on top.
bool showsTurnedRight(const QImage& grab, const Rect& tile)
{
    const Rect box = pictureIn(grab, tile);
    if (box.Height() <= box.Width() + 4)
        return false;
    const long x = (box.left + box.right) / 2;
    return gatest::Near(grab.pixel(int(x), int(box.top + box.Height() / 4)), kLeftHalf, 40) &&
           gatest::Near(grab.pixel(int(x), int(box.bottom - box.Height() / 4)), kRightHalf, 40);
}

class GallerioInputScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Application::Ensure();
        if (!xptest::OnScreen())
            GTEST_SKIP() << "real X input needs a display";
        xdotool = findProgram("xdotool");
        if (xdotool.empty())
            GTEST_SKIP() << "no xdotool";
        fs::create_directories(run.folder.Path("pics"));
        writeHalvesJpeg(jpeg);
        writeHalvesTiff(tiff);
        // A ZRW whose IFD0 holds no orientation, so a turn cannot be recorded in it.
        rawfixture::ZrwFile unturnable = rawfixture::ChartZrw(320, 212);
        unturnable.orientation = 0;
        const rawfixture::Bytes zrw = rawfixture::MakeZrwFile(unturnable);
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(zrw.data()), std::streamsize(zrw.size()));
    }

    // Runs the hook's steps (after which the program waits for the next), answers the state they took.
    QJsonObject Steps(const std::string& steps)
    {
        ++round;
        const std::string done = "done" + std::to_string(round) + ".json";
        const std::string next = "steps" + std::to_string(round + 1) + ".txt";
        const std::string file = run.folder.Path("steps" + std::to_string(round) + ".txt");
        {
            std::ofstream(file + ".part") << steps << "snapshot " << done << "\nsteps " << next << "\n";
        }
        fs::rename(file + ".part", file);
        EXPECT_TRUE(run.WaitForFile(done, 60)) << "the program did not take step " << round;
        const QJsonObject state = run.State(done);
        if (!state["errors"].toArray().isEmpty())
            ADD_FAILURE() << QJsonDocument(state["errors"].toArray()).toJson().toStdString();
        return state;
    }

    // Takes states until one holds, at most `tries` (a tenth of a second apart at least).
    QJsonObject Until(const std::function<bool(const QJsonObject&)>& holds, int tries = 100)
    {
        QJsonObject state;
        for (int i = 0; i < tries; ++i)
        {
            state = Steps(i == 0 ? std::string() : "wait 100\n");
            if (state.isEmpty() || holds(state))
                break;
        }
        return state;
    }

    // The window's pixels as the screen shows them now, after a pass of the program's loop.
    QImage Grab()
    {
        Steps("wait 100\n");
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, int(origin.x), int(origin.y), int(size.w), int(size.h))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // A real click of the pointer at a window point.
    void Click(long x, long y, bool press = true)
    {
        std::vector<std::string> words{"mousemove", "--sync", std::to_string(origin.x + x),
                                       std::to_string(origin.y + y)};
        // Then off the window, so that no tooltip covers a grab (and the next move is a move: a synced
        // move to where the pointer already is waits for nothing that comes).
        if (press)
            words.insert(words.end(), {"click", "1", "mousemove", "--sync", "0", "0"});
        ASSERT_EQ(run.RunBeside(xdotool, words), 0);
    }
    void Click(const Rect& r, bool press = true)
    {
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2, press);
    }

    // The menu bar's title, or else an open menu's submenu item, under which the tag lies.
    static Rect MenuEntry(const QJsonObject& state, long tag, bool title)
    {
        const long bar = state["menuBar"].toInteger();
        for (const QJsonValue& value : state["menus"].toArray())
        {
            const QJsonObject entry = value.toObject();
            const Rect r = gatest::RectOf(entry["rect"]);
            if (title != (r.top < bar) || entry["tag"].toInteger() != 0)
                continue;
            for (const QJsonValue& under : entry["tags"].toArray())
                if (under.toInteger() == tag)
                    return r;
        }
        return Rect(0, 0, 0, 0);
    }

    // The open menus' item with the tag.
    static Rect MenuItem(const QJsonObject& state, long tag)
    {
        for (const QJsonValue& value : state["menus"].toArray())
            if (value.toObject()["tag"].toInteger() == tag)
                return gatest::RectOf(value.toObject()["rect"]);
        return Rect(0, 0, 0, 0);
    }

    // The bar's stars, "*" lit and "." not.
    static std::string litStars(const QJsonObject& state)
    {
        std::string stars;
        for (const QJsonValue& lit : state["infoBar"].toObject()["stars"].toArray())
            stars += lit.toBool() ? '*' : '.';
        return stars;
    }

    static std::string PanePath(const QJsonObject& state, int pane)
    {
        return state["panes"].toArray().at(pane).toObject()["path"].toString().toStdString();
    }

    static QImage region(const QImage& grab, const Rect& r)
    {
        return grab.copy(int(r.left), int(r.top), int(r.Width()), int(r.Height()));
    }

    static std::string fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string Selected(const QJsonObject& state)
    {
        const QJsonArray selected = state["selected"].toArray();
        return selected.size() == 1 ? selected[0].toString().toStdString() : std::string();
    }

    gatest::ProgramRun run{"gainput"};
    const std::string jpeg = run.folder.Path("pics/turn.jpg");
    const std::string tiff = run.folder.Path("pics/turn.tif");
    const std::string raw = run.folder.Path("pics/camera.zrw");
    std::string xdotool;
    int round = 0;
    XpPointTemplate<long> origin;
    XpSizeTemplate<long> size;
};

TEST_F(GallerioInputScreen, InformationRatingAndRotationByThePointer)
{
    // The turn the raw file cannot take is told (OK), then the quit asks whether to keep the collection.
    run.Start(
        MIREAL_GALLERIO_PATH, {run.folder.Path("pics")},
        "output state.json\nmodal MessageDialog button m_buttonOk\nmodal MessageDialog button m_buttonNo\n"
        "wait-idle\nsteps steps1.txt\n");
    const QJsonObject start = Steps("");
    ASSERT_FALSE(start.isEmpty());
    ASSERT_EQ(start["items"].toInteger(), 3);
    const QJsonArray frame = start["frame"].toArray();
    ASSERT_EQ(frame.size(), 4);
    // The window's top left on the screen, y down (no window manager: where the program put it).
    const long screenHeight = QGuiApplication::primaryScreen()->size().height();
    origin = XpPointTemplate<long>(frame[0].toInteger(),
                                   screenHeight - frame[1].toInteger() - frame[3].toInteger());
    size = XpSizeTemplate<long>(frame[2].toInteger(), frame[3].toInteger());
    const QJsonObject views = start["views"].toObject();
    // Which tile shows which file: a click on each.
    std::map<std::string, Rect> tiles;
    for (long k = 0; k < 3; ++k)
    {
        const Rect tile = gatest::StripTileRect(start, k);
        Click(tile);
        const QJsonObject chosen =
            Until([&](const QJsonObject& s) { return !Selected(s).empty() && !tiles.count(Selected(s)); });
        tiles[Selected(chosen)] = tile;
    }
    ASSERT_EQ(tiles.size(), 3u);
    const Rect jpegRect = tiles[jpeg];
    const Rect tiffRect = tiles[tiff];

    // The JPEG chosen, then the palette opened by the toolbar's "i": the file's rows.
    Click(jpegRect);
    QJsonObject state = Until([&](const QJsonObject& s) { return Selected(s) == jpeg; });
    ASSERT_EQ(Selected(state), jpeg);
    EXPECT_FALSE(state["information"].toObject()["shown"].toBool());
    Click(gatest::RectOf(views["infoButton"]));
    state = Until([](const QJsonObject& s) { return s["information"].toObject()["shown"].toBool(); });
    std::map<std::string, std::string> rows;
    for (const QJsonValue& row : state["information"].toObject()["rows"].toArray())
        rows[row.toArray()[0].toString().toStdString()] = row.toArray()[1].toString().toStdString();
    EXPECT_TRUE(state["information"].toObject()["shown"].toBool());
    EXPECT_EQ(rows["File name"], "turn.jpg");
    EXPECT_EQ(rows["Width"], "320");
    EXPECT_EQ(rows["Height"], "240");
    EXPECT_EQ(rows["Camera model"], "gallerio input test");
    // The same button puts it away again (without a window manager it would cover the window's grabs).
    Click(gatest::RectOf(views["infoButton"]));
    state = Until([](const QJsonObject& s) { return !s["information"].toObject()["shown"].toBool(); });
    EXPECT_FALSE(state["information"].toObject()["shown"].toBool());

    // Image > Rating > three stars in the menu bar: the bar under the panes lights three.
    constexpr long kThreeStars = 403;
    Click(MenuEntry(state, kThreeStars, true));
    state = Until([&](const QJsonObject& s) { return MenuEntry(s, kThreeStars, false).Width() > 0; });
    Click(MenuEntry(state, kThreeStars, false), false);
    state = Until([&](const QJsonObject& s) { return MenuItem(s, kThreeStars).Width() > 0; });
    ASSERT_GT(MenuItem(state, kThreeStars).Width(), 0) << "the rating submenu did not open";
    Click(MenuItem(state, kThreeStars));
    const auto barRating = [](const QJsonObject& s) { return s["infoBar"].toObject()["rating"].toInteger(); };
    state = Until([&](const QJsonObject& s) { return barRating(s) == 2; }, 50);
    EXPECT_EQ(state["rated"].toObject()[QString::fromStdString(jpeg)].toInteger(-9), 2);
    EXPECT_EQ(barRating(state), 2) << "the bar did not follow the menu's rating";
    EXPECT_EQ(litStars(state), "***..");
    const QJsonArray stars = views["infoBarStars"].toArray();
    ASSERT_EQ(stars.size(), 5);
    {
        // On the screen: the third star drawn as the first, the fourth as the fifth (dots).
        const QImage grab = Grab();
        const auto star = [&](int k)
        {
            const Rect r = gatest::RectOf(stars[k]);
            return grab.copy(int(r.left), int(r.top), int(r.Width()), int(r.Height()));
        };
        EXPECT_EQ(star(2), star(0));
        EXPECT_EQ(star(3), star(4));
        EXPECT_NE(star(2), star(3));
    }

    // The bar's own fourth star.
    Click(gatest::RectOf(stars[3]));
    state = Until([&](const QJsonObject& s) { return barRating(s) == 3; }, 50);
    EXPECT_EQ(state["rated"].toObject()[QString::fromStdString(jpeg)].toInteger(-9), 3);
    EXPECT_EQ(barRating(state), 3) << "the bar did not follow its own star";
    EXPECT_EQ(litStars(state), "****.");

    // Rotate Right on the toolbar for the JPEG, then for the TIFF: each tile shows its turned picture.
    for (const auto& [path, tile] : {std::pair<std::string, Rect>{jpeg, jpegRect}, {tiff, tiffRect}})
    {
        Click(tile);
        state = Until([&](const QJsonObject& s) { return Selected(s) == path; });
        ASSERT_EQ(Selected(state), path);
        Click(gatest::RectOf(views["rotateRightButton"]));
        QImage grab;
        for (int i = 0; i < 30; ++i)
        {
            grab = Grab();
            if (grab.isNull() || showsTurnedRight(grab, tile))
                break;
        }
        grab.save(
            QString::fromStdString(std::string(XP_SCREENSHOT_DIR) + "/galleriostart_screen_turned.png"));
        const Rect box = pictureIn(grab, tile);
        EXPECT_TRUE(showsTurnedRight(grab, tile)) << path << ": picture box " << box.left << "," << box.top
                                                  << "," << box.right << "," << box.bottom;
    }

    // A raw file without an orientation cannot record a turn: it is said, and the tile and the pane
    // keep showing the file as it is.
    const std::string rawBytes = fileBytes(raw);
    Click(tiles[raw]);
    state = Until([&](const QJsonObject& s) { return Selected(s) == raw && PanePath(s, 0) == raw; });
    ASSERT_EQ(Selected(state), raw);
    const Rect pane = gatest::RectOf(views["panes"].toArray().at(0));
    const Rect rawTile = tiles[raw];
    const auto settled = [&]
    {
        // Grabs until the pane and the tile stayed the same over five grabs (the raw preview comes in
        // steps), at most 60.
        QImage last = Grab();
        int same = 0;
        for (int i = 0; i < 60 && same < 5; ++i)
        {
            const QImage next = Grab();
            const bool unchanged =
                region(next, pane) == region(last, pane) && region(next, rawTile) == region(last, rawTile);
            same = unchanged ? same + 1 : 0;
            last = next;
        }
        return last;
    };
    const QImage before = settled();
    ASSERT_EQ(state["modalsLeft"].toInteger(), 2);
    Click(gatest::RectOf(views["rotateRightButton"]));
    state = Until([](const QJsonObject& s) { return s["modalsLeft"].toInteger() == 1; });
    EXPECT_EQ(state["modalsLeft"].toInteger(), 1) << "no message about the turn";
    const QImage after = settled();
    EXPECT_EQ(fileBytes(raw), rawBytes);
    EXPECT_TRUE(region(after, pane) == region(before, pane)) << "the pane turned";
    EXPECT_TRUE(region(after, rawTile) == region(before, rawTile)) << "the tile turned";

    // The last step: the program quits (not keeping the collection).
    {
        const std::string file = run.folder.Path("steps" + std::to_string(round + 1) + ".txt");
        std::ofstream(file + ".part") << "wait 10\n";
        fs::rename(file + ".part", file);
    }
    EXPECT_EQ(run.Wait(60), 0);
    const QJsonObject last = run.State("state.json");
    EXPECT_TRUE(last["errors"].toArray().isEmpty())
        << QJsonDocument(last["errors"].toArray()).toJson().toStdString();
}

} // namespace

namespace
{

// A config.xml whose window frame is hostile: the window opens on the screen at a size it can take, and
// SIGTERM ends the program.
TEST(GallerioStoredFrameScreen, HostileStoredFramesOpenOnTheScreenAndSigtermQuits)
{
    plat::Application::Ensure();
    const auto integer = [](const char* key, const std::string& value)
    { return std::string("<key>") + key + "</key><integer>" + value + "</integer>\n"; };
    struct Case
    {
        const char* what;
        std::string entries;
    } const cases[] = {
        {"larger than the screen, negative place",
         integer("WindowPositionX", "-300") + integer("WindowPositionY", "-200") + integer("WindowSizeW", "5000") +
             integer("WindowSizeH", "3000")},
        {"far off the screen, a place not a number",
         integer("WindowPositionX", "-27648") + "<key>WindowPositionY</key><real>nan</real>\n" +
             integer("WindowSizeW", "1000") + integer("WindowSizeH", "700")},
        {"huge", integer("WindowPositionX", "0") + integer("WindowPositionY", "0") + integer("WindowSizeW", "20000") +
                     integer("WindowSizeH", "20000")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gatest::ProgramRun run{"gaframe"};
        fs::create_directories(run.folder.Path("pics"));
        gatest::WriteSolidTiff(run.folder.Path("pics/one.tif"), colourOf(1));
        const fs::path config = run.folder.Path("config") + "/Mireal Gallerio KX/1.0";
        fs::create_directories(config);
        std::ofstream(config / "config.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << c.entries << "<key>WindowMaxMode</key><false/>\n</dict>\n</plist>\n";
        // The state once the window shows, then a wait that only SIGTERM cuts short.
        run.Start(MIREAL_GALLERIO_PATH, {run.folder.Path("pics")},
                  "output state.json\nmodal MessageDialog button m_buttonNo\nwait-idle\nsnapshot shown.json\n"
                  "wait 60000\n");
        ASSERT_TRUE(run.WaitForFile("shown.json", 60));
        const QJsonArray frame = run.State("shown.json")["frame"].toArray();
        ASSERT_EQ(frame.size(), 4);
        // The offscreen platform places and sizes windows its own way.
        if (xptest::OnScreen())
        {
            const QSize screen = QGuiApplication::primaryScreen()->size();
            EXPECT_GE(frame[0].toInteger(), 0);
            EXPECT_GE(frame[1].toInteger(), 0);
            EXPECT_GE(frame[2].toInteger(), 900);
            EXPECT_GE(frame[3].toInteger(), 600);
            EXPECT_LE(frame[0].toInteger() + frame[2].toInteger(), screen.width());
            EXPECT_LE(frame[1].toInteger() + frame[3].toInteger(), screen.height());
        }
        ::kill(run.pid, SIGTERM);
        EXPECT_EQ(run.Wait(30), 0);
    }
}

constexpr int kHanded = 9;
// The menu bar's four preview panes.
constexpr int kFourPanes = 333;

std::string fileList(const std::vector<std::string>& files)
{
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>ContentsGroupList</key><array><dict><key>ContentsList</key><array><dict>"
                       "<key>Files</key><array>";
    for (const std::string& file : files)
        list += "<string>" + file + "</string>";
    return list + "</array></dict></array></dict></array></dict></plist>\n";
}

// Files another program hands over: as one list at the start, or the first so and each further one by a
// second process, into four preview panes; the program quits by itself, not keeping the collection.
class GallerioHandOverScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Application::Ensure();
        for (int k = 1; k <= kHanded; ++k)
        {
            files.push_back(pictures.Path(nameOf(k)));
            gatest::WriteSolidTiff(files.back(), colourOf(k));
        }
        std::ofstream(pictures.Path("all.xml")) << fileList(files);
        std::ofstream(pictures.Path("first.xml")) << fileList({files.front()});
    }

    // A first start on the first file that leaves four panes in the configuration.
    void FourPanes(gatest::ProgramRun& run)
    {
        run.Start(MIREAL_GALLERIO_PATH, {"/input", pictures.Path("first.xml")},
                  "output setup.json\nmodal MessageDialog 8\nmodal MessageDialog 8\nwait-idle\nmenu " +
                      std::to_string(kFourPanes) + "\nwait-idle\n");
        ASSERT_EQ(run.Wait(90), 0);
        ASSERT_EQ(run.State("setup.json")["configuration"].toObject()["ViewMode"].toInteger(), 4);
    }

    xptest::TempFolder pictures{"gahandpics"};
    std::vector<std::string> files;
};

TEST_F(GallerioHandOverScreen, ABatchEndsAsFilesOneByOneWithOneViewUpdateAndAQuietWindow)
{
    // The whole list at once; then, once the window has drawn what it shows (later on a loaded machine:
    // no paint over a few looks in a row), a quiet spell in which nothing changes.
    gatest::ProgramRun batch{"gahandbatch"};
    FourPanes(batch);
    batch.Start(MIREAL_GALLERIO_PATH, {"/input", pictures.Path("all.xml")},
                "output batch.json\nmodal MessageDialog 8\nmodal MessageDialog 8\nwait-idle\nsteps drawn-0.txt\n"
                "snapshot quiet-start.json\nwait 3000\nsnapshot quiet-end.json\n");
    QJsonObject lastPaints;
    int unchanged = 0;
    EXPECT_TRUE(batch.PollUntil("drawn", false, 90,
                                [&](const QJsonObject& state, const std::string&)
                                {
                                    const QJsonObject paints = state["paints"].toObject();
                                    const QJsonObject drawn{{"thumbnails", paints["thumbnails"]}, {"panes", paints["panes"]}};
                                    unchanged = drawn == lastPaints ? unchanged + 1 : 0;
                                    lastPaints = drawn;
                                    return unchanged >= 3;
                                }));
    ASSERT_EQ(batch.Wait(90), 0);

    gatest::ProgramRun single{"gahandsingle"};
    FourPanes(single);
    // One by one: each file is sent once the browser has shown the one before, at a person's pace (sent
    // quicker, a file may come while the one before is still being read in, and the two then update the
    // view together, as a loaded machine showed).
    std::string script = "output single.json\nmodal MessageDialog 8\nmodal MessageDialog 8\nwait-idle\n"
                         "snapshot ready.json\nmark ready\n";
    for (std::size_t k = 1; k < files.size(); ++k)
        script += "steps shown" + std::to_string(k) + "-0.txt\n";
    single.Start(MIREAL_GALLERIO_PATH, {"/input", pictures.Path("first.xml")}, script + "wait-idle\n");
    ASSERT_TRUE(single.WaitForFile("ready", 90));
    const long updatesBefore = single.State("ready.json")["commandViewUpdates"].toInteger();
    for (std::size_t k = 1; k < files.size(); ++k)
    {
        EXPECT_EQ(single.RunBeside(GALLERIO_SEND_PATH, {files[k]}), 0);
        EXPECT_EQ(single.Fence(GALLERIO_SEND_PATH), 0);
        EXPECT_TRUE(single.PollUntil("shown" + std::to_string(k), false, 60,
                                     [&](const QJsonObject& state, const std::string&)
                                     { return state["commandViewUpdates"].toInteger() >= updatesBefore + long(k); }))
            << files[k];
    }
    ASSERT_EQ(single.Wait(90), 0);

    const QJsonObject a = batch.State("batch.json");
    const QJsonObject b = single.State("single.json");
    ASSERT_EQ(a["items"].toInteger(), kHanded);
    for (const char* key : {"files", "tileOrder", "selected", "activePane", "panes", "filterModels", "filterLenses"})
        EXPECT_EQ(a[key], b[key]) << key << ": " << QJsonDocument(QJsonObject{{"batch", a[key]}, {"single", b[key]}}).toJson().toStdString();
    // Four panes hold the last four files, one of them selected.
    EXPECT_EQ(a["selected"].toArray().size(), 1);
    std::vector<std::string> shown;
    for (const QJsonValue& pane : a["panes"].toArray())
        shown.push_back(pane.toObject()["path"].toString().toStdString());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, std::vector<std::string>(files.end() - 4, files.end()));
    // The files' commands update the view once for the batch, once for each file one by one.
    EXPECT_EQ(a["commandViewUpdates"].toInteger(), 1);
    EXPECT_GE(b["commandViewUpdates"].toInteger(), kHanded - 1);

    // A window with nothing to show paints nothing, the pictures in the panes included.
    const QJsonObject quietStart = batch.State("quiet-start.json")["paints"].toObject();
    const QJsonObject quietEnd = batch.State("quiet-end.json")["paints"].toObject();
    EXPECT_LE(quietEnd["thumbnails"].toInteger() - quietStart["thumbnails"].toInteger(), 2);
    const QJsonArray panesStart = quietStart["panes"].toArray(), panesEnd = quietEnd["panes"].toArray();
    ASSERT_EQ(panesEnd.size(), 4);
    for (qsizetype i = 0; i < panesEnd.size(); ++i)
        EXPECT_LE(panesEnd[i].toInteger() - panesStart[i].toInteger(), 2) << "pane " << i;
    EXPECT_GT(quietEnd["thumbnails"].toInteger(), 0);
    // Nor does its redraw thread keep waking the program: its ticks slow down once nothing is drawn
    // (a steady pace would be about 90 in the three seconds).
    EXPECT_LE(quietEnd["thumbnailTicks"].toInteger() - quietStart["thumbnailTicks"].toInteger(), 30);
}

} // namespace
