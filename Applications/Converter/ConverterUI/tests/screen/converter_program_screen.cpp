// The converter program itself on a generated 3000 x 2000 camera file: its screenshot shows the fitted
// picture centred in the main pane and nothing of it outside, the side bar beside it and the toolbar's
// default items in order above them; a second start
// while it runs hands its file to the first, which opens it in a tab, and ends; the first ends on the
// desktop's quit signal with no thread of its own left, also while a file is being read. The toolbar's band is drawn in the window's light
// colours, a disabled item's icon faded against an enabled one's. Each program gets a configuration, home
// and temporary folder of its own.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChartZrw.h"
#include "ClipGeometry.h"
#include "HmView.h"
#include "NailFixture.h"
#include "XpTestSupport.h"

extern char** environ;

namespace
{

namespace fs = std::filesystem;

class Program
{
public:
    Program(const std::string& folder, const std::string& log, std::vector<std::string> arguments)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("MRCKX_EVENT_LOG=", 0) != 0 &&
                entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + folder + "/home");
        env.push_back("XDG_CONFIG_HOME=" + folder + "/home/.config");
        env.push_back("TMPDIR=" + folder + "/tmp");
        env.push_back("MRCKX_EVENT_LOG=" + log);
        fs::create_directories(folder + "/home/.config");
        fs::create_directories(folder + "/tmp");
        arguments.insert(arguments.begin(), MRCKX_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_env = std::move(env);
        if (posix_spawn(&m_pid, MRCKX_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Program()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0)
        {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
            {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void Signal(int signal)
    {
        if (m_pid > 0)
            kill(m_pid, signal);
    }

private:
    pid_t m_pid = -1;
    std::vector<std::string> m_env;
};

std::vector<std::vector<std::string>> ReadLog(const std::string& path)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        lines.push_back(fields);
    }
    return lines;
}

// The first line with that code (and, when given, that name) appears within the limit.
bool WaitForLine(const std::string& path, const std::string& code, const std::string& name,
                 std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until)
    {
        for (const auto& fields : ReadLog(path))
        {
            if (fields.size() >= 2 && fields[0] == code && (name.empty() || fields[1] == name))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> LineOf(const std::string& path, const std::string& code)
{
    for (const auto& fields : ReadLog(path))
    {
        if (!fields.empty() && fields[0] == code)
            return fields;
    }
    return {};
}

// Of a rectangle of the grab: pixels light (grey above 150) and dark (below 110), and the darkest grey.
struct Inks
{
    long light = 0;
    long dark = 0;
    int darkest = 255;
};
Inks InksOf(const QImage& grab, const long (&f)[4])
{
    Inks inks;
    for (long py = f[1]; py < f[1] + f[3] && py < grab.height(); ++py)
        for (long px = f[0]; px < f[0] + f[2] && px < grab.width(); ++px)
        {
            const int grey = qGray(grab.pixel(static_cast<int>(px), static_cast<int>(py)));
            inks.light += grey > 150 ? 1 : 0;
            inks.dark += grey < 110 ? 1 : 0;
            inks.darkest = std::min(inks.darkest, grey);
        }
    return inks;
}

class ConverterProgram : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(m_folder.Path("files")); }
    std::string Write(const std::string& name, int width, int height)
    {
        const std::string path = m_folder.Path("files/" + name);
        const rawfixture::Bytes bytes = rawfixture::ChartZrwFile(width, height);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    xptest::TempFolder m_folder;
};

TEST_F(ConverterProgram, ScreenshotShowsTheFittedPictureCentredInTheMainPane)
{
    const std::string file = Write("BIG.ZRW", 3000, 2000);
    const std::string shot = m_folder.Path("out.png");
    const std::string log = m_folder.Path("events.txt");
    Program program(m_folder.Path("run"), log, {"--screenshot", shot, "--quit-after-shown", file});
    ASSERT_EQ(program.Wait(std::chrono::seconds(100)), 0);
    const std::vector<std::string> geometry = LineOf(log, "screenshot");
    ASSERT_GE(geometry.size(), 2u);
    long x = 0, y = 0, w = 0, h = 0, cx = 0, cy = 0, bar = 0;
    ASSERT_EQ(std::sscanf(geometry[1].c_str(), "%ld_%ld_%ld_%ld_%ld_%ld_%ld", &x, &y, &w, &h, &cx, &cy, &bar), 7);

    const QImage grab = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(grab.isNull());
    // The picture, read thinned (1500 x 1000, still wider than the pane), fitted into the pane less its
    // scrollers.
    const HmSize n{static_cast<double>(w), static_cast<double>(h)};
    const HmSize b{static_cast<double>(w - bar), static_cast<double>(h - bar)};
    long fw = 0, fh = 0;
    XpRectTemplate<long>::GetFitRect(1500, 1000, static_cast<long>(b.width), static_cast<long>(b.height), fw, fh);
    EXPECT_NEAR(cx, fw, 1);
    EXPECT_NEAR(cy, fh, 1);
    const ClipGeometry::Centring placed = ClipGeometry::Centre(n, b, cx, cy);
    ASSERT_FALSE(placed.needHorizontal || placed.needVertical);
    // In window pixels: the container sits at the bottom of the clip area.
    const long containerTop = y + (h - bar) - static_cast<long>(placed.container.height);
    const long left = x + static_cast<long>(placed.view.x);
    const long top = containerTop + static_cast<long>(placed.container.height - placed.view.y - cy);

    // The bounding box of what is not the pane's background, where the pane shows: the clip area less
    // the 15 points the tab strip and the side panel cover.
    const long covered = std::max(bar, 15L);
    const QRgb background = qRgb(HmView::kBackgroundRed, HmView::kBackgroundGreen, HmView::kBackgroundBlue);
    long x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (long py = y; py < y + h - covered && py < grab.height(); ++py)
        for (long px = x; px < x + w - covered && px < grab.width(); ++px)
            if (grab.pixel(static_cast<int>(px), static_cast<int>(py)) != background)
            {
                x0 = std::min(x0, px);
                y0 = std::min(y0, py);
                x1 = std::max(x1, px);
                y1 = std::max(y1, py);
            }
    EXPECT_NEAR(x0, left, 1);
    EXPECT_NEAR(y0, top, 1);
    EXPECT_NEAR(x1 + 1, left + cx, 1);
    EXPECT_NEAR(y1 + 1, top + cy, 1);
    EXPECT_EQ(LineOf(log, "threads").size() >= 2 ? LineOf(log, "threads")[1] : "?", "0");

    // The side bar right of the pane, over the status strip: the edit panel's pane above the version
    // panel, which ends at the strip, and the raw file's twelve palettes stacked.
    const std::vector<std::string> side = LineOf(log, "sidebar");
    ASSERT_GE(side.size(), 2u);
    long s[4] = {}, u[4] = {}, v[4] = {}, palettes = 0;
    ASSERT_EQ(std::sscanf(side[1].c_str(), "%ld_%ld_%ld_%ld,%ld_%ld_%ld_%ld,%ld_%ld_%ld_%ld,%ld", &s[0], &s[1], &s[2],
                          &s[3], &u[0], &u[1], &u[2], &u[3], &v[0], &v[1], &v[2], &v[3], &palettes),
              13)
        << side[1];
    const long cw = grab.width(), ch = grab.height();
    // The toolbar's row over the content: its height, then its items.
    const std::vector<std::string> toolbar = LineOf(log, "toolbar");
    ASSERT_GE(toolbar.size(), 2u);
    std::vector<std::string> parts;
    {
        std::stringstream list(toolbar[1]);
        std::string part;
        while (std::getline(list, part, ','))
            parts.push_back(part);
    }
    ASSERT_FALSE(parts.empty());
    const long tb = std::atol(parts[0].c_str());
    EXPECT_GE(tb, 32);
    EXPECT_EQ((std::vector<long>{s[0], s[1], s[2], s[3]}), (std::vector<long>{cw - 320, tb, 320, ch - tb - 20}));
    EXPECT_EQ(x + w, cw - 320 + 15);
    // Between the panel's bevels, 5 wide each.
    EXPECT_EQ((std::vector<long>{u[0], u[1], u[2]}), (std::vector<long>{s[0] + 5, tb, 310}));
    EXPECT_EQ((std::vector<long>{v[0], v[1] + v[3], v[2]}), (std::vector<long>{s[0] + 5, ch - 20, 310}));
    EXPECT_GT(v[3], 0);
    EXPECT_GT(u[3], v[3]);
    EXPECT_LT(u[3], v[1]); // the divider between them
    EXPECT_EQ(palettes, 12);

    // Every default item in order left to right inside the row, the views at their sizes, the open
    // item's icon drawn.
    const std::vector<std::string> expected{
        "ID_FILE_OPEN", "ID_RUN_GALLERIO", "ID_FILE_SAVE", "ID_FILE_SAVE_AS", "ID_FILE_EXPORT", "|",
        "ID_EDIT_UNDO", "ID_EDIT_UNDO_HISTORY", "ID_EDIT_REDO", "ID_EDIT_REDO_HISTORY", "|", "ID_TOOL_HAND",
        "ID_TOOL_ZOOM", "ID_TOOL_SELECTAREA", "|", "ID_VIEW_ZOOMIN", "ID_VIEW_ZOOMOUT", "ID_VIEW_ZOOMFIT",
        "ID_VIEW_ZOOM100", "|", "ID_EDIT_ROTATE_LEFT", "ID_EDIT_ROTATE_RIGHT", "|", "ID_PALETTE_HIDE_PALETTES", "|",
        "ID_PALETTE_IMAGEINFORMATION"};
    ASSERT_EQ(parts.size(), expected.size() + 1);
    long right = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const std::string& item = parts[i + 1];
        const std::size_t colon = item.rfind(':');
        ASSERT_NE(colon, std::string::npos) << item;
        const std::string id = item.substr(0, colon);
        EXPECT_EQ(expected[i] == "|" ? id.find("Separator") != std::string::npos : id == expected[i], true) << id;
        long f[4] = {};
        ASSERT_EQ(std::sscanf(item.c_str() + colon + 1, "%ld_%ld_%ld_%ld", &f[0], &f[1], &f[2], &f[3]), 4) << item;
        EXPECT_GT(f[2], 0) << id;
        EXPECT_GE(f[0], right) << id;
        EXPECT_GE(f[1], 0) << id;
        EXPECT_LE(f[1] + f[3], tb) << id;
        right = f[0] + f[2];
        if (id == "ID_FILE_SAVE_AS" || id == "ID_EDIT_UNDO_HISTORY" || id == "ID_EDIT_REDO_HISTORY")
        {
            EXPECT_EQ((std::vector<long>{f[2], f[3]}), (std::vector<long>{20, 20})) << id;
        }
        if (id == "ID_PALETTE_HIDE_PALETTES" || id == "ID_PALETTE_IMAGEINFORMATION")
        {
            EXPECT_EQ((std::vector<long>{f[2], f[3]}), (std::vector<long>{40, 32})) << id;
        }
        // Over the band's light ground: the enabled open item's icon dark, the undo item's (nothing to
        // undo yet) faded, the two toggles' icons drawn on their buttons.
        const Inks inks = InksOf(grab, f);
        if (id == "ID_FILE_OPEN")
        {
            EXPECT_GT(inks.dark, 20) << id;
            EXPECT_LT(inks.darkest, 110) << id;
        }
        if (id == "ID_EDIT_UNDO")
        {
            EXPECT_GT(inks.darkest, 130) << id;
            EXPECT_LT(inks.darkest, 225) << id;
        }
        if (id == "ID_FILE_OPEN" || id == "ID_EDIT_UNDO" || id == "ID_PALETTE_HIDE_PALETTES" ||
            id == "ID_PALETTE_IMAGEINFORMATION")
        {
            EXPECT_GT(inks.light * 2, f[2] * f[3]) << id << " is mostly dark";
        }
        if (id == "ID_PALETTE_HIDE_PALETTES" || id == "ID_PALETTE_IMAGEINFORMATION")
        {
            EXPECT_GT(inks.dark, 15) << id << " shows no icon";
        }
    }
    EXPECT_LE(right, cw);
    // The band right of the last item is in the window's own light colour, not black.
    ASSERT_LT(right + 24, cw);
    const Inks band = InksOf(grab, {right + 4, 2, 20, tb - 4});
    EXPECT_EQ(band.light, 20 * (tb - 4));
}

TEST_F(ConverterProgram, SecondStartHandsItsFileToTheRunningOne)
{
    const std::string first = Write("FIRST.ZRW", 600, 400);
    const std::string other = Write("OTHER.ZRW", 600, 400);
    const std::string log1 = m_folder.Path("first.txt");
    const std::string log2 = m_folder.Path("second.txt");
    Program running(m_folder.Path("run"), log1, {first});
    ASSERT_TRUE(WaitForLine(log1, "complete", "", std::chrono::seconds(60)));
    Program second(m_folder.Path("run"), log2, {other});
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 0);
    EXPECT_FALSE(LineOf(log2, "forwarded").empty());
    EXPECT_TRUE(LineOf(log2, "shown").empty());
    // The running one reads it into a tab of its own.
    EXPECT_TRUE(WaitForLine(log1, "20001", "OTHER.ZRW", std::chrono::seconds(60)));
    // The desktop's quit: the normal quit path, nothing of the program's own left running.
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(std::chrono::seconds(60)), 0);
    const std::vector<std::string> threads = LineOf(log1, "threads");
    ASSERT_GE(threads.size(), 2u);
    EXPECT_EQ(threads[1], "0");
}

// The desktop's quit while a file's notice waits for the user (a JPEG's first opening) beside an open
// camera file and its palettes: the notice gets its closed box's answer, the files close, nothing stays.
TEST_F(ConverterProgram, TheDesktopQuitEndsWhileAPromptIsOnTheScreen)
{
    const std::string raw = Write("FIRST.ZRW", 600, 400);
    const std::string jpeg = m_folder.Path("files/photo.jpg");
    const rawfixture::Bytes bytes = rawfixture::SolidJpeg(320, 200, {10, 120, 30});
    ASSERT_TRUE(xptest::WriteFile(jpeg, std::string(bytes.begin(), bytes.end())));
    const std::string log = m_folder.Path("first.txt");
    Program running(m_folder.Path("run"), log, {raw});
    ASSERT_TRUE(WaitForLine(log, "complete", "", std::chrono::seconds(60)));
    Program second(m_folder.Path("run"), m_folder.Path("second.txt"), {jpeg});
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(WaitForLine(log, "prompt", "photo.jpg", std::chrono::seconds(60)));
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(std::chrono::seconds(60)), 0);
    const std::vector<std::string> threads = LineOf(log, "threads");
    ASSERT_GE(threads.size(), 2u);
    EXPECT_EQ(threads[1], "0");
}

// The desktop's quit as soon as the window shows, while the camera file is being read: the read ends, the
// file closes, the program ends with nothing of its own left running; the file stays as it was.
TEST_F(ConverterProgram, TheDesktopQuitWhileAFileIsReadEndsCleanly)
{
    const std::string file = Write("READ.ZRW", 1500, 1000);
    const std::string bytes = xptest::ReadFile(file);
    const std::string log = m_folder.Path("read.txt");
    Program running(m_folder.Path("run"), log, {file});
    ASSERT_TRUE(WaitForLine(log, "10002", "READ.ZRW", std::chrono::seconds(60)));
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(std::chrono::seconds(60)), 0);
    const std::vector<std::string> threads = LineOf(log, "threads");
    ASSERT_GE(threads.size(), 2u);
    EXPECT_EQ(threads[1], "0");
    EXPECT_TRUE(xptest::ReadFile(file) == bytes);
}

// The program started on a link file it refuses tells why, in the words it uses for any file it cannot
// read; the desktop's quit ends it with the notice on the screen.
TEST_F(ConverterProgram, ARefusedLinkFileIsSaid)
{
    const std::string link = m_folder.Path("files/empty.gax");
    ASSERT_TRUE(xptest::WriteFile(link, ""));
    const std::string log = m_folder.Path("link.txt");
    Program running(m_folder.Path("run"), log, {link});
    ASSERT_TRUE(WaitForLine(log, "says", "", std::chrono::seconds(60)));
    const std::vector<std::string> says = LineOf(log, "says");
    ASSERT_GE(says.size(), 5u);
    EXPECT_NE(says[4].find("damaged"), std::string::npos) << says[4];
    EXPECT_TRUE(LineOf(log, "20001").empty());
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(std::chrono::seconds(60)), 0);
}

} // namespace
