// The real program in processes of its own (offscreen): a second start hands its file over and ends,
// a killed browser's FIFO is replaced, and SIGTERM runs the quit check, stores the configuration and
// leaves neither FIFO nor lock behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GaTestSupport.h"
#include "XpTestSupport.h"

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a browser or a second start may take to start, settle or end: generous, as a loaded machine
// starts a program many times slower than a quiet one.
constexpr std::chrono::seconds kLimit{90};

class GallerioProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"tmp", "home", "config", "cache", "pics"})
            fs::create_directories(folder.Path(name));
    }
    void TearDown() override
    {
        for (pid_t pid : started)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t Start(const std::vector<std::string>& arguments, const std::string& autotest = std::string(),
                const std::string& program = MIREAL_GALLERIO_PATH)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
            ::setenv("HOME", folder.Path("home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", folder.Path("cache").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            if (!errors.empty())
            {
                const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::dup2(fd, 2);
            }
            if (!autotest.empty())
                ::setenv("GALLERIO_AUTOTEST", autotest.c_str(), 1);
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        started.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when the process has not ended within `limit` (it is then left running).
    int WaitFor(pid_t pid, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                started.erase(std::remove(started.begin(), started.end(), pid), started.end());
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (!done())
        {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Pipe() { return folder.Path("tmp") + "/tavu-mireal-" + std::to_string(::getuid()) + "/tavuRawApp_Pipe"; }
    bool IsFifo(const std::string& path)
    {
        struct stat info
        {
        };
        return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    }
    // Whether another process holds the file's lock.
    static bool Locked(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
    std::string Config() { return folder.Path("config") + "/Mireal Gallerio KX/1.0/config.xml"; }

    xptest::TempFolder folder{"gaproc"};
    std::vector<pid_t> started;
    std::string errors; // where the programs' stderr goes; the test's own when empty
};

TEST_F(GallerioProcessTest, SecondStartHandsOverAndSigtermQuitsCleanly)
{
    gatest::WriteJpeg(folder.Path("pics/a.jpg"));
    gatest::WriteJpeg(folder.Path("pics/b.jpg"));
    // A killed browser's FIFO and lock file are left behind.
    fs::create_directories(fs::path(Pipe()).parent_path());
    fs::permissions(fs::path(Pipe()).parent_path(), fs::perms::owner_all);
    ASSERT_EQ(::mkfifo(Pipe().c_str(), 0600), 0);
    { std::ofstream(Pipe() + ".lock") << ""; }

    // The quit check asks whether to keep the unsaved collection; the hook only answers it.
    { std::ofstream(folder.Path("answer.txt")) << "output state.json\nmodal MessageDialog button m_buttonNo\nwait 60000\n"; }
    const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("answer.txt"));
    ASSERT_TRUE(WaitUntil([&] { return Locked(Pipe() + ".lock"); }, kLimit));
    ASSERT_TRUE(WaitUntil([&] { return IsFifo(Pipe()); }, kLimit));

    const pid_t second = Start({folder.Path("pics/b.jpg")});
    EXPECT_EQ(WaitFor(second, kLimit), 0);

    ::kill(browser, SIGTERM);
    EXPECT_EQ(WaitFor(browser, kLimit), 0);
    EXPECT_TRUE(fs::exists(Config()));
    // The hook's script was cut short by the quit: its state was written all the same.
    EXPECT_TRUE(fs::exists(folder.Path("state.json")));
    EXPECT_FALSE(fs::exists(Pipe()));
    EXPECT_FALSE(fs::exists(Pipe() + ".lock"));
}

// A config.xml far past any settings file's size is named on stderr and not read; the browser runs
// with its defaults, and its store on quitting leaves the user's file exactly as it was.
TEST_F(GallerioProcessTest, AnOversizedConfigurationIsNotReadAndKept)
{
    fs::create_directories(fs::path(Config()).parent_path());
    const std::string stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " + std::string(17 << 20, 'x') +
                               " -->\n<plist version=\"1.0\">\n<dict>\n<key>ViewMode</key><integer>3</integer>\n"
                               "</dict>\n</plist>\n";
    ASSERT_TRUE(xptest::WriteFile(Config(), stored));
    errors = folder.Path("stderr.txt");
    gatest::WriteJpeg(folder.Path("pics/a.jpg"));
    // The quit check asks whether to keep the unsaved collection; the hook only answers it.
    { std::ofstream(folder.Path("answer.txt")) << "modal MessageDialog button m_buttonNo\nwait 60000\n"; }
    const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("answer.txt"));
    ASSERT_TRUE(WaitUntil([&] { return Locked(Pipe() + ".lock"); }, kLimit));
    ASSERT_TRUE(WaitUntil([&] { return IsFifo(Pipe()); }, kLimit));
    ::kill(browser, SIGTERM);
    EXPECT_EQ(WaitFor(browser, kLimit), 0);
    std::ifstream in(Config(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(after == stored) << "config.xml holds " << after.size() << " bytes";
    std::ifstream err(errors);
    const std::string told((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(told.find("\"" + Config() + "\""), std::string::npos) << told;
}

// Another user made the per-user temporary folder's name first in the shared temporary folder: it is
// refused, named on stderr and left alone, and the browser runs in a fresh private folder beside it.
TEST_F(GallerioProcessTest, AnotherUsersTemporaryFolderIsRefusedAndTheBrowserStillRuns)
{
    const std::string planted = folder.Path("tmp") + "/tavu-mireal-" + std::to_string(::getuid());
    fs::create_directories(planted);
    fs::permissions(planted, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    if (::chown(planted.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";
    gatest::WriteJpeg(folder.Path("pics/a.jpg"));
    errors = folder.Path("stderr.txt");
    { std::ofstream(folder.Path("script.txt")) << "output state.json\nmodal MessageDialog button m_buttonNo\n"; }
    const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("script.txt"));
    EXPECT_EQ(WaitFor(browser, kLimit), 0);
    std::ifstream in(folder.Path("state.json"));
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"items\": 1,"), std::string::npos) << json;
    std::ifstream err(errors);
    const std::string told((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(told.find("\"" + planted + "\""), std::string::npos) << told;
    // Left as it was, empty; the fresh folder is the user's alone.
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_TRUE(fs::is_empty(planted));
    long fresh = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path("tmp")))
    {
        const std::string name = entry.path().filename().string();
        if (entry.path().string() == planted || name.rfind(fs::path(planted).filename().string() + "-", 0) != 0)
            continue;
        ++fresh;
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    EXPECT_GE(fresh, 1);
}

// The autotest state of a browser whose second start handed a file over: both files are items, and
// the browser quits by itself leaving nothing behind.
TEST_F(GallerioProcessTest, HandedOverFileIsAnItemOfTheFirst)
{
    gatest::WriteJpeg(folder.Path("pics/a.jpg"));
    gatest::WriteJpeg(folder.Path("pics/b.jpg"), 2);
    const std::string state = folder.Path("state.json");
    // The state once the second start's file is in, with the quit check's question answered.
    { std::ofstream(folder.Path("script.txt")) << "output state.json\nmodal MessageDialog button m_buttonNo\n"
                                                  "wait-file handed\nwait-idle\n"; }
    const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("script.txt"));
    ASSERT_TRUE(WaitUntil([&] { return Locked(Pipe() + ".lock") && IsFifo(Pipe()); }, kLimit));
    const pid_t second = Start({folder.Path("pics/b.jpg")});
    EXPECT_EQ(WaitFor(second, kLimit), 0);
    // A message that does nothing gets in only once the browser carried out the one before.
    EXPECT_EQ(WaitFor(Start({"--command", "3", folder.Root()}, std::string(), GALLERIO_SEND_PATH), kLimit), 0);
    { std::ofstream(folder.Path("handed")).flush(); }
    EXPECT_EQ(WaitFor(browser, kLimit), 0);
    std::ifstream in(state);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"items\": 2,"), std::string::npos) << json;
    EXPECT_FALSE(fs::exists(Pipe()));
    EXPECT_FALSE(fs::exists(Pipe() + ".lock"));
}

} // namespace

namespace
{

// A script the hook cannot follow never leaves the browser waiting: the failure, with its line, goes into
// the state and the program ends with 3 by itself.
TEST_F(GallerioProcessTest, AutotestScriptFailuresEndTheProgramWithTheirLine)
{
    gatest::WriteJpeg(folder.Path("pics/a.jpg"));
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"output state.json\nfly 1 2\n", "line 2: unknown step \\\"fly\\\""},
        {"output state.json\nclick 10\n", "line 2: click takes 2 numbers"},
        {"output state.json\n# a comment\n\nwait 99999999\n", "line 4: wait takes 0 to 60000 ms"},
        {"output state.json\nkey NoSuchKeyAtAll\n", "line 2: the step could not be done"},
        {"output state.json\nclick 5000 5000\n", "line 2: the step could not be done"},
        {"output state.json\nmenu 999\n", "line 2: the step could not be done"},
        {"output state.json\nmodal MessageDialog perhaps\n", "line 2: modal answers"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        fs::remove(folder.Path("state.json"));
        { std::ofstream(folder.Path("script.txt")) << c.script; }
        const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("script.txt"));
        EXPECT_EQ(WaitFor(browser, kLimit), 3);
        std::ifstream in(folder.Path("state.json"));
        const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(json.find(c.error), std::string::npos) << json;
        EXPECT_FALSE(fs::exists(Pipe()));
    }
}

// The menu bar's items are the script's to choose: saving the workspace under a new name through its
// scripted panel leaves a workspace file that opens again, with a picture that has no date taken still
// showing none.
TEST_F(GallerioProcessTest, AutotestMenuStepSavesTheWorkspace)
{
    // Without Exif, so without a date taken.
    propfixture::WriteBytes(folder.Path("pics/a.jpg"), propfixture::WithoutApp1(propfixture::StoredJpeg(32, 24, 1)));
    fs::create_directories(folder.Path("out"));
    { std::ofstream(folder.Path("script.txt")) << "output out/state.json\nmodal SavePanel path out/saved.GAW\nmenu 203\n"; }
    const pid_t browser = Start({folder.Path("pics/a.jpg")}, folder.Path("script.txt"));
    EXPECT_EQ(WaitFor(browser, kLimit), 0);
    std::ifstream in(folder.Path("out/state.json"));
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
    ASSERT_TRUE(fs::exists(folder.Path("out/saved.GAW"))) << json;
    EXPECT_GT(fs::file_size(folder.Path("out/saved.GAW")), 4u);
    // The picture has no date taken: none is shown, before the save and after the workspace opens again.
    const std::string undated = "\"dates\": {\"" + folder.Path("pics/a.jpg") + "\": \"\"}";
    EXPECT_NE(json.find(undated), std::string::npos) << json;

    { std::ofstream(folder.Path("script.txt")) << "output out/again.json\n"; }
    const pid_t again = Start({folder.Path("out/saved.GAW")}, folder.Path("script.txt"));
    EXPECT_EQ(WaitFor(again, kLimit), 0);
    std::ifstream reopened(folder.Path("out/again.json"));
    const std::string state((std::istreambuf_iterator<char>(reopened)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find("\"items\": 1,"), std::string::npos) << state;
    EXPECT_NE(state.find(undated), std::string::npos) << state;
    EXPECT_NE(state.find("\"errors\": []"), std::string::npos) << state;
}

// The steps run in order once the items have settled: a click on the second tile selects it and gives the
// thumbnails the keyboard, a key then moves the selection on, and the grab is a PNG; the state names what
// was selected. A first run tells where the thumbnails are.
TEST_F(GallerioProcessTest, AutotestScriptStepsDriveTheWindow)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        gatest::WriteJpeg(folder.Path(std::string("pics/") + name), name[0]);
    fs::create_directories(folder.Path("out"));
    const auto run = [&](const std::string& steps)
    {
        { std::ofstream(folder.Path("script.txt")) << "output out/state.json\nmodal MessageDialog button m_buttonNo\n" << steps; }
        const pid_t browser = Start({folder.Path("pics")}, folder.Path("script.txt"));
        EXPECT_EQ(WaitFor(browser, kLimit), 0);
        std::ifstream in(folder.Path("out/state.json"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = run("");
    // The thumbnails' client rectangle and scroll position: "thumbnails": [x, y, w, h] … "thumbnailsScroll": [x, y].
    long x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0;
    const std::size_t at = first.find("\"thumbnails\": [");
    const std::size_t scroll = first.find("\"thumbnailsScroll\": [");
    ASSERT_NE(at, std::string::npos) << first;
    ASSERT_NE(scroll, std::string::npos) << first;
    ASSERT_EQ(std::sscanf(first.c_str() + at, "\"thumbnails\": [%ld, %ld, %ld, %ld]", &x, &y, &w, &h), 4);
    ASSERT_EQ(std::sscanf(first.c_str() + scroll, "\"thumbnailsScroll\": [%ld, %ld]", &sx, &sy), 2);
    // The strip's second tile, 96 pixels on from the first (tiles of 88 at the least edge of 80).
    const long clickX = x - sx + 4 + 96 + 44, clickY = y - sy + 6 + 44;

    const std::string json = run("click " + std::to_string(clickX) + " " + std::to_string(clickY) +
                                 "\nkey Right\nwait 200\ngrab out/window.png\n");
    EXPECT_NE(json.find("\"items\": 3,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"selected\": [\"" + folder.Path("pics/c.jpg") + "\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
    std::ifstream png(folder.Path("out/window.png"), std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

} // namespace
