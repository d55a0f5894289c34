// The browser end to end, as a user and the suite's other programs use it: the real program opens a
// folder of nearly 2 000 pictures of every kind (asking first, as it does from 1 000 on), a second
// process hands it a new file (shown in the active pane, the focus moving on to the next pane for the
// next arrival) and then a refresh of that file once it was rewritten; a click on its pane selects it,
// and it is rated, copied to the desktop clipboard and the collection saved through the menu bar. A
// second start on the saved workspace shows the same items, rating, panes and pixels, and a tile
// dragged onto the second pane shows there. Under a virtual X server only: the grabs and the clipboard
// between two processes are what it checks beyond the hook's states.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ProgramRunSupport.h"
#include "SampleFolder.h"
#include "ScreenWindowTestSupport.h"
#include "plat/Application.h"

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

namespace fs = std::filesystem;
using Rect = XpRectTemplate<long>;
using gatest::Colour;

// Below the browser's item limit of 2 000, so that the file handed over later still finds room.
constexpr int kFiles = 1990;
constexpr Colour kHandedOver{200, 60, 60};
constexpr Colour kRewritten{60, 90, 210};
// Menu bar tags: three stars, save the collection as.
constexpr int kRateThree = 403;
constexpr int kSaveAs = 203;
// Inside the first preview pane of the first window (two panes side by side over the thumbnails).
constexpr long kFirstPaneX = 240, kFirstPaneY = 160;

std::set<std::string> FilesOf(const QJsonObject& state)
{
    std::set<std::string> files;
    for (const QJsonValue& file : state["files"].toArray())
        files.insert(file.toString().toStdString());
    return files;
}

std::string PanePath(const QJsonObject& state, long pane)
{
    const QJsonArray panes = state["panes"].toArray();
    return pane >= 0 && pane < panes.size() ? panes[int(pane)].toObject()["path"].toString().toStdString()
                                            : std::string();
}

Rect PaneRect(const QJsonObject& state, long pane)
{
    const QJsonArray panes = state["views"].toObject()["panes"].toArray();
    return pane >= 0 && pane < panes.size() ? gatest::RectOf(panes[int(pane)]) : Rect(0, 0, 0, 0);
}

QRgb CentreOf(const QImage& grab, const Rect& r)
{
    return grab.pixel(int((r.left + r.right) / 2), int((r.top + r.bottom) / 2));
}

QImage Grab(const std::string& path)
{
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the panes differ between two grabs (all of them when the sizes differ).
long PanePixelsDiffering(const QImage& before, const QImage& after, const QJsonArray& paneViews)
{
    long different = 0;
    for (const QJsonValue& view : paneViews)
    {
        const Rect pane = gatest::RectOf(view);
        for (long y = pane.top; y < pane.bottom; ++y)
        {
            for (long x = pane.left; x < pane.right; ++x)
            {
                if (before.size() != after.size() || !before.valid(int(x), int(y)))
                {
                    ++different;
                    continue;
                }
                const QRgb p = before.pixel(int(x), int(y));
                different += !gatest::Near(after.pixel(int(x), int(y)), {qRed(p), qGreen(p), qBlue(p)});
            }
        }
    }
    return different;
}

class GallerioMilestoneScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Application::Ensure();
        const std::string pictures = run.folder.Path("pics");
        // Every kind once (JPEG with and without a thumbnail, TIFF of 8 and 16 bits, KX2, ZRW with one to
        // three versions), then a card of camera JPEGs copied up to the count.
        ASSERT_EQ(gallerio_sample::Write(pictures), "");
        constexpr int kCardColours = 8;
        ASSERT_EQ(gallerio_sample::WriteCard(pictures, kCardColours, 0), "");
        const int written = int(gallerio_sample::SampleFiles().size()) + kCardColours;
        for (int i = kCardColours; i < kFiles - written + kCardColours; ++i)
            fs::copy_file(pictures + "/" + gallerio_sample::CardName(i % kCardColours, false),
                          pictures + "/" + gallerio_sample::CardName(i, false));
        ASSERT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), kFiles);
        fs::create_directories(run.folder.Path("work"));
    }

    std::string Path(const std::string& name) const { return run.folder.Path(name); }

    gatest::ProgramRun run{"gamilestone"};
};

TEST_F(GallerioMilestoneScreen, FolderHandOverRefreshRateCopySaveAndReopen)
{
    const bool onScreen = xptest::OnScreen();
    const std::string handed = Path("work/handed.tif");
    const std::string workspace = Path("work/milestone.GAW");
    const auto grab = [&](const std::string& name)
    { return onScreen ? "grab " + Path(name) + "\n" : std::string(); };

    // The question before 1 000 pictures or more is answered yes; the save panel names the workspace.
    // Where a picture is still to be drawn the test looks at the window again and again, not after a time
    // of its own: a loaded machine draws later.
    std::string script =
        "output state1.json\n"
        "modal MessageDialog button m_buttonYes\n"
        "modal SavePanel path " +
        workspace +
        "\n"
        "wait-idle\n" +
        grab("first.png") +
        "snapshot first.json\n"
        "mark ready-to-hand-over\nwait-file handed-over\nwait-idle\nsteps handed-0.txt\n"
        "mark ready-to-refresh\nwait-file refreshed\nwait-idle\nsteps refreshed-0.txt\n"
        "click " + std::to_string(kFirstPaneX) + " " + std::to_string(kFirstPaneY) +
        "\nwait 500\n"
        "menu " +
        std::to_string(kRateThree) +
        "\ncopy\n"
        "mark copied\nwait-file clipboard-read\n"
        "menu " +
        std::to_string(kSaveAs) + "\nwait 1000\n" + grab("saved.png") + "snapshot saved.json\n";
    run.Start(MIREAL_GALLERIO_PATH, {Path("pics")}, script);

    // A second process hands over a new picture while the browser runs; the test goes on once the
    // browser carried it out.
    ASSERT_TRUE(run.WaitForFile("ready-to-hand-over", 120)) << "the browser did not settle on the folder";
    const QJsonObject first = run.State("first.json");
    const long shownIn = first["activePane"].toInteger();
    gatest::WriteSolidTiff(handed, kHandedOver);
    EXPECT_EQ(run.RunBeside(GALLERIO_SEND_PATH, {handed}), 0);
    EXPECT_EQ(run.Fence(GALLERIO_SEND_PATH), 0);
    run.Answer("handed-over");
    // Until the active pane shows it.
    QJsonObject handedState;
    std::string handedGrab;
    EXPECT_TRUE(run.PollUntil("handed", onScreen, 90,
                              [&](const QJsonObject& state, const std::string& picture)
                              {
                                  handedState = state;
                                  handedGrab = picture;
                                  return !onScreen || gatest::Near(CentreOf(Grab(picture), PaneRect(state, shownIn)),
                                                                   kHandedOver);
                              }));

    // The same file rewritten, then the refresh of its preview, until the pane shows the new pixels.
    ASSERT_TRUE(run.WaitForFile("ready-to-refresh", 60));
    gatest::WriteSolidTiff(handed, kRewritten);
    EXPECT_EQ(run.RunBeside(GALLERIO_SEND_PATH, {"--command", "2", "--version", "-1", handed}), 0);
    EXPECT_EQ(run.Fence(GALLERIO_SEND_PATH), 0);
    run.Answer("refreshed");
    std::string refreshedGrab;
    QJsonObject refreshedState;
    EXPECT_TRUE(run.PollUntil("refreshed", onScreen, 90,
                              [&](const QJsonObject& state, const std::string& picture)
                              {
                                  refreshedState = state;
                                  refreshedGrab = picture;
                                  return !onScreen || gatest::Near(CentreOf(Grab(picture), PaneRect(state, shownIn)),
                                                                   kRewritten);
                              }));

    // Copied: another program reads the file list and the browser's own type from the clipboard.
    ASSERT_TRUE(run.WaitForFile("copied", 60));
    if (onScreen)
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasFormat("text/uri-list"));
        EXPECT_TRUE(data->hasFormat("application/x-tavurawapp-clipboard"));
        const QList<QUrl> urls = data->urls();
        EXPECT_EQ(urls.size(), 1);
        if (!urls.isEmpty())
        {
            EXPECT_EQ(urls[0].toLocalFile().toStdString(), handed);
        }
    }
    run.Answer("clipboard-read");
    ASSERT_EQ(run.Wait(120), 0);

    const QJsonObject saved = run.State("saved.json");
    const QJsonObject last = run.State("state1.json");
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(last["errors"].toArray().isEmpty())
        << QJsonDocument(last["errors"].toArray()).toJson().toStdString();

    // Every picture of the folder became an item; the handed-over one was added and shown in the pane
    // that was active, and the next pane became the active one, its (empty) picture the selection.
    EXPECT_EQ(first["items"].toInteger(), kFiles);
    EXPECT_EQ(handedState["items"].toInteger(), kFiles + 1);
    EXPECT_TRUE(FilesOf(handedState).count(handed));
    EXPECT_EQ(PanePath(handedState, shownIn), handed)
        << QJsonDocument(handedState["panes"].toArray()).toJson().toStdString();
    EXPECT_EQ(handedState["activePane"].toInteger(), shownIn + 1);
    EXPECT_TRUE(handedState["selected"].toArray().isEmpty());
    // The click on its pane selected it again for the rating and the copy.
    const Rect firstPane = PaneRect(first, 0);
    EXPECT_TRUE(firstPane.left <= kFirstPaneX && kFirstPaneX < firstPane.right &&
                firstPane.top <= kFirstPaneY && kFirstPaneY < firstPane.bottom)
        << firstPane.left << "," << firstPane.top << "," << firstPane.right << "," << firstPane.bottom;
    ASSERT_EQ(saved["selected"].toArray().size(), 1);
    EXPECT_EQ(saved["selected"].toArray()[0].toString().toStdString(), handed);
    // Rated, and the collection saved as the named workspace.
    EXPECT_EQ(saved["rated"].toObject()[QString::fromStdString(handed)].toInteger(-1), 2);
    EXPECT_TRUE(fs::exists(workspace));

    if (onScreen)
    {
        // The first screenful of thumbnails is painted: the strip holds the pictures' colours, not only
        // the greys and whites of tiles and bars.
        const QImage firstGrab = Grab(Path("first.png"));
        ASSERT_FALSE(firstGrab.isNull());
        const Rect strip = gatest::RectOf(first["views"].toObject()["thumbnailsClient"]);
        long coloured = 0;
        for (long y = strip.top; y < strip.bottom; y += 2)
        {
            for (long x = strip.left; x < strip.right; x += 2)
            {
                const QRgb p = firstGrab.pixel(int(x), int(y));
                coloured +=
                    std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 60;
            }
        }
        EXPECT_GT(coloured, 500) << "no thumbnails painted";
        // The active pane shows the handed-over picture, then its rewritten pixels.
        const QRgb before = CentreOf(Grab(handedGrab), PaneRect(handedState, shownIn));
        EXPECT_TRUE(gatest::Near(before, kHandedOver)) << gatest::Describe(before);
        const QRgb after = CentreOf(Grab(refreshedGrab), PaneRect(refreshedState, shownIn));
        EXPECT_TRUE(gatest::Near(after, kRewritten)) << gatest::Describe(after);
    }

    // A second start on the saved workspace: the same items, rating and panes.
    gatest::ProgramRun again{"gamilestone2"};
    fs::copy(Path("config"), again.folder.Path("config"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    again.Start(MIREAL_GALLERIO_PATH, {workspace}, "output state2.json\nwait-idle\nsteps reopened-0.txt\nsteps drag.txt\n");
    // Until the panes show what they showed before the quit.
    const QImage savedGrab = onScreen ? Grab(Path("saved.png")) : QImage();
    const QJsonArray savedPanes = saved["views"].toObject()["panes"].toArray();
    QJsonObject reopened;
    std::string reopenedGrab;
    EXPECT_TRUE(again.PollUntil("reopened", onScreen, 90,
                                [&](const QJsonObject& state, const std::string& picture)
                                {
                                    reopened = state;
                                    reopenedGrab = picture;
                                    return !onScreen || PanePixelsDiffering(savedGrab, Grab(picture), savedPanes) == 0;
                                }));
    // Then a tile is dragged onto the second pane (beside the previews the strip selects one picture).
    ASSERT_FALSE(reopened.isEmpty());
    const Rect client = gatest::RectOf(reopened["views"].toObject()["thumbnailsClient"]);
    long k = 0;
    while (gatest::StripTileRect(reopened, k).left < client.left)
        ++k;
    const Rect tile = gatest::StripTileRect(reopened, k);
    const Rect secondPane = PaneRect(reopened, 1);
    const auto point = [](long x, long y) { return std::to_string(x) + " " + std::to_string(y); };
    again.WriteSteps("drag.txt",
                     "click " + point((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2) + "\n" +
                         "wait 300\nwait-idle\nsnapshot chosen.json\n" + "drag " +
                         point((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2) + " " +
                         point((secondPane.left + secondPane.right) / 2, (secondPane.top + secondPane.bottom) / 2) +
                         "\n"
                         // Settled rather than timed: a loaded machine may take longer than the second over the drop.
                         "wait 1000\nwait-idle\nsnapshot dropped.json\n"
                         // The panes changed: the quit asks whether to keep the workspace.
                         "modal MessageDialog button m_buttonNo\n");
    ASSERT_EQ(again.Wait(120), 0);
    const QJsonObject last2 = again.State("state2.json");
    EXPECT_TRUE(last2["errors"].toArray().isEmpty())
        << QJsonDocument(last2["errors"].toArray()).toJson().toStdString();
    const QJsonArray chosen = again.State("chosen.json")["selected"].toArray();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(PanePath(again.State("dropped.json"), 1), chosen[0].toString().toStdString());

    EXPECT_EQ(FilesOf(reopened), FilesOf(saved));
    EXPECT_EQ(reopened["rated"].toObject(), saved["rated"].toObject());
    EXPECT_EQ(reopened["panes"].toArray(), saved["panes"].toArray());
    EXPECT_EQ(reopened["activePane"].toInteger(), saved["activePane"].toInteger());

    if (!onScreen)
        return;
    // The panes show the same pixels as before the quit.
    const QImage after = Grab(reopenedGrab);
    ASSERT_EQ(savedGrab.size(), after.size());
    ASSERT_EQ(savedPanes, reopened["views"].toObject()["panes"].toArray());
    for (const QJsonValue& view : savedPanes)
    {
        const Rect pane = gatest::RectOf(view);
        EXPECT_EQ(PanePixelsDiffering(savedGrab, after, QJsonArray{view}), 0)
            << "pane at " << pane.left << "," << pane.top;
    }
}

} // namespace
