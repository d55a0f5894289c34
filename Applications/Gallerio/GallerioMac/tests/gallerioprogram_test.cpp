// The program's start-up arguments and file list, the one-browser lock, and the pipe commands: parsed and
// sorted out on the reader, carried out on the main thread outside modal runs, stopped in any state.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "GallerioProgramFixture.h"
#include "GallerioStartup.h"
#include "MainWindowRules.h"
#include "MessageSender.h"
#include "NamedPipe.h"
#include "XpFileErrors.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using namespace gallerio_test;

std::vector<std::string> Strings(const std::vector<Text>& texts)
{
    std::vector<std::string> out;
    for (const Text& text : texts)
        out.push_back(S(text));
    return out;
}

// A property-list file list: one group per entry of `groups`, one contents list each.
void WriteFileList(const std::string& path, const std::vector<std::vector<std::string>>& groups)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>ContentsGroupList</key><array>";
    for (const auto& files : groups)
    {
        out << "<dict><key>ContentsList</key><array><dict><key>Files</key><array>";
        for (const std::string& file : files)
            out << "<string>" << file << "</string>";
        out << "</array></dict></array></dict>";
    }
    out << "</array></dict></plist>\n";
}

TEST(GallerioArguments, ScanCollectsReadsAndReplacesAsTheTableSays)
{
    xptest::TempFolder folder("gaargs");
    const std::string list = folder.Path("list.xml");
    WriteFileList(list, {{"/p/1.jpg", "/p/2.jpg"}, {"/q/3.ZRW"}, {"/r/4.tif", "/r/5 &amp; 6.jpg"}});
    propfixture::WriteBytes(folder.Path("photo.jpg"), {'x'});
    const std::string program = "/usr/bin/MirealGallerioKX";
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> optionFiles;
        std::vector<std::string> openFiles;
    };
    const std::vector<Case> cases{
        // A workspace before "/input" replaces the list's files; one after it is never looked at.
        {{"/w/A.GAW", "/input", list, "/w/B.GAW"}, {"/w/A.GAW"}, {}},
        {{"/input", list}, {"/p/1.jpg", "/p/2.jpg", "/q/3.ZRW", "/r/4.tif", "/r/5 & 6.jpg"}, {}},
        {{"/REMOTE"}, {"/REMOTE"}, {}},
        {{"/w/a.gaw", "/Remote", "/w/b.Gaw"}, {"/w/a.gaw", "/Remote", "/w/b.Gaw"}, {}},
        // Existing files are the desktop's open-files request; other words are ignored.
        {{folder.Path("photo.jpg"), "--verbose", folder.Path("missing.jpg")}, {}, {folder.Path("photo.jpg")}},
        {{"/input"}, {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const GallerioArguments scan = ScanGallerioArguments(argv, Text(".GAW"));
        EXPECT_EQ(Strings(scan.optionFiles), c.optionFiles) << c.arguments.front();
        EXPECT_EQ(Strings(scan.openFiles), c.openFiles) << c.arguments.front();
    }
    // A relative workspace path is made whole: the pipe refuses relative paths.
    const GallerioArguments relative = ScanGallerioArguments({program, "w/A.gaw"}, Text(".GAW"));
    ASSERT_EQ(relative.optionFiles.size(), 1u);
    EXPECT_EQ(S(relative.optionFiles[0]), (fs::current_path() / "w/A.gaw").string());
}

TEST(GallerioArguments, FileListSkipsWhatItCannotReadAndStopsAtItsCap)
{
    xptest::TempFolder folder("galist");
    std::vector<Text> files;
    EXPECT_EQ(ReadFileList(S(folder.Path("none.xml")), files), xperrFileNotFound);
    propfixture::WriteBytes(folder.Path("broken.xml"), {'<', 'p'});
    EXPECT_EQ(ReadFileList(S(folder.Path("broken.xml")), files), kFileListUnreadable);
    EXPECT_TRUE(files.empty());

    // Elements of another kind are skipped, the walk goes on.
    const std::string odd = folder.Path("odd.xml");
    std::ofstream(odd) << "<plist><dict><key>ContentsGroupList</key><array>"
                          "<string>not a group</string>"
                          "<dict><key>ContentsList</key><string>not a list</string></dict>"
                          "<dict><key>ContentsList</key><array><dict><key>Files</key><array>"
                          "<string>/a.jpg</string><integer>7</integer><string>/b.jpg</string>"
                          "</array></dict><dict/></array></dict></array></dict></plist>";
    EXPECT_EQ(ReadFileList(S(odd), files), kFileListUnreadable);
    EXPECT_EQ(Strings(files), (std::vector<std::string>{"/a.jpg", "/b.jpg"}));

    // A document type's entities are not expanded.
    const std::string entities = folder.Path("entities.xml");
    std::ofstream(entities) << "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                               "<plist><dict><key>ContentsGroupList</key><array><dict><key>ContentsList</key>"
                               "<array><dict><key>Files</key><array><string>/x&b;</string></array></dict></array>"
                               "</dict></array></dict></plist>";
    files.clear();
    ReadFileList(S(entities), files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(S(files[0]).find("aaaa"), std::string::npos);

    // A million entries: the first 100 000 are read.
    const std::string huge = folder.Path("huge.xml");
    {
        std::ofstream out(huge);
        out << "<plist><dict><key>ContentsGroupList</key><array><dict><key>ContentsList</key><array><dict>"
               "<key>Files</key><array>";
        for (int i = 0; i < 1000000; ++i)
            out << "<string>/f/" << i << ".jpg</string>";
        out << "</array></dict></array></dict></array></dict></plist>";
    }
    files.clear();
    EXPECT_EQ(ReadFileList(S(huge), files), 0);
    ASSERT_EQ(files.size(), kMaxFileListPaths);
    EXPECT_EQ(S(files.back()), "/f/99999.jpg");
}

TEST(MainWindowRules, FirstRectangleSmallestSizeAndStatusText)
{
    struct Screen
    {
        long width, height, left, top, w, h;
    };
    for (const Screen& s : {Screen{1024, 768, 16, 16, 992, 736}, Screen{800, 600, 16, 16, 768, 568},
                            Screen{1600, 1200, 304, 232, 992, 736}, Screen{992, 500, 0, 16, 992, 468}})
    {
        const XpRectTemplate<long> rect = GaFirstWindowRect(s.width, s.height);
        EXPECT_EQ(rect.left, s.left) << s.width;
        EXPECT_EQ(rect.top, s.top) << s.width;
        EXPECT_EQ(rect.Width(), s.w) << s.width;
        EXPECT_EQ(rect.Height(), s.h) << s.width;
    }
    const XpSizeTemplate<long> dragged = GaClampWindowSize(XpSizeTemplate<long>(640, 601));
    EXPECT_EQ(dragged.w, 900);
    EXPECT_EQ(dragged.h, 601);

    // 127 bytes show 123 and "..."; 126 stay whole; a cut that would split a character goes before it.
    const std::string a(63, 'a');
    EXPECT_EQ(S(GaStatusLineText({S(a), S(a)})), a + " " + std::string(59, 'a') + "...");
    EXPECT_EQ(S(GaStatusLineText({S(a), S(std::string(62, 'b'))})), a + " " + std::string(62, 'b'));
    const std::string wide = std::string(122, 'c') + "\xC3\xA9" + "ddd"; // é across the 123rd byte
    EXPECT_EQ(S(GaStatusLineText({S(wide)})), std::string(122, 'c') + "...");
    EXPECT_EQ(S(GaStatusLineText({})), "");

    // A silenced prompt: the first of OK, Yes, Yes to all and No it offers, else Cancel.
    for (const auto& [type, answer] : {std::pair{0x0003L, 0x0001L}, {0x000EL, 0x0004L}, {0x0018L, 0x0010L},
                                       {0x000AL, 0x0008L}, {0x0002L, 0x0002L}, {0x0000L, 0x0002L}})
        EXPECT_EQ(GaSilencedPromptAnswer(type), answer) << type;
}

TEST(GallerioInstance, OneLockPerUserAndAKilledHolderLeavesItFree)
{
    xptest::TempFolder folder("galock");
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("")}};
    {
        GallerioInstanceLock first(CommandEncode::PIPE_NAME);
        ASSERT_TRUE(first.IsHeld());
        GallerioInstanceLock second(CommandEncode::PIPE_NAME);
        EXPECT_FALSE(second.IsHeld());
    }
    // The lock file goes with its holder.
    EXPECT_FALSE(fs::exists(S(PipePathFor(CommandEncode::PIPE_NAME)) + ".lock"));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        GallerioInstanceLock held(CommandEncode::PIPE_NAME);
        const char byte = held.IsHeld() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(GallerioInstanceLock(CommandEncode::PIPE_NAME).IsHeld());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(GallerioInstanceLock(CommandEncode::PIPE_NAME).IsHeld());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(ProgramTest, CommandsFromASecondProcessAreCarriedOutOnTheMainThread)
{
    const std::string jpeg = Picture("a.jpg");
    const std::string sub = folder.Path("pics/sub");
    fs::create_directories(sub);
    gatest::WriteJpeg(sub + "/b.jpg");
    const std::string workspace = folder.Path("home/some.gaw");
    reader->Start();

    // A picture is added; its selection runs once its enumeration has ended.
    ASSERT_EQ(Send({"--command", "1", "--version", "0", jpeg}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Settled(1); }));
    EXPECT_FALSE(manager->m_lockCount.IsLock());

    // A folder is added without a selection of its own.
    ASSERT_EQ(Send({"--command", "1", "--version", "0", sub}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Settled(2); }));

    // Command 2 for a folder or a workspace, command 3 and a message without a query do nothing; a
    // later command 1 still runs, so they were read.
    ASSERT_EQ(Send({"--command", "2", "--version", "-1", sub}), 0);
    ASSERT_EQ(Send({"--command", "2", "--version", "0", workspace}), 0);
    ASSERT_EQ(Send({"--command", "3", "--version", "0", Picture("c.jpg")}), 0);
    // The reader reopens its end after each writer, so a sender retries for a moment as the program does.
    ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, S(Picture("d.jpg")), std::chrono::milliseconds(5000)));
    ASSERT_EQ(Send({"--command", "1", "--version", "0", Picture("e.jpg")}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Settled(3); }));
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

TEST_F(ProgramTest, BusyBrowserDropsTheRestOfTheRead)
{
    const std::vector<Text> read{Message(Picture("a.jpg"), 1), Message(Picture("b.jpg"), 1)};
    manager->m_isOperationSelecting = true;
    Carry(read);
    EXPECT_EQ(Items(), 0);
    manager->m_isOperationSelecting = false;

    // The busy counter drops command 1 and what follows it.
    manager->m_lockCount.Lock();
    Carry(read);
    EXPECT_EQ(Items(), 0);
    manager->m_lockCount.Unlock();

    Carry(read);
    EXPECT_TRUE(PumpUntil([&] { return Settled(2); }));
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

TEST_F(ProgramTest, CancelledWorkspaceQuestionDropsTheRestOfTheRead)
{
    manager->CreateNewWorkspace();
    ASSERT_EQ(manager->InsertFilePath(S(Picture("a.jpg")), false, true), 1);
    manager->getBrowserViewManager()->getBrowser()->RefreshEnumeration();
    ASSERT_TRUE(PumpUntil([&] { return manager->getBrowserViewManager()->getBrowser()->GetAllContentsCount(true, true) == 1; }));

    script.Click("Cancel");
    Carry({Message(folder.Path("home/Other.GaW"), 1), Message(Picture("b.jpg"), 1)});
    EXPECT_EQ(Items(), 1);
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

TEST_F(ProgramTest, CommandsWaitOutAModalRun)
{
    std::atomic<bool> modal{true};
    PipeCommandReader::SetModalProbe([&] { return modal.load(); });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        reader->analyzePipeMessage({Message(Picture("a.jpg"), 1)});
        done = true;
    });
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Items(), 0);
    EXPECT_FALSE(done.load());
    modal = false;
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(Items(), 1);
}

// Stopping ends the reader whether it waits for a writer, reads from one that holds the FIFO open without
// finishing its message, or waits for the main thread (that call is answered "dropped" and never runs).
TEST_F(ProgramTest, StopEndsTheReaderInEveryState)
{
    const auto stopTakes = [&] {
        const auto start = std::chrono::steady_clock::now();
        reader->Stop();
        return std::chrono::steady_clock::now() - start;
    };
    reader->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(stopTakes(), std::chrono::seconds(1));

    reader = std::make_unique<PipeCommandReader>(CommandEncode::PIPE_NAME);
    reader->Start();
    const std::string fifo = S(PipePathFor(CommandEncode::PIPE_NAME));
    // Until the reader's thread has made the FIFO: on a loaded machine that may take seconds.
    int writer = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writer < 0 && std::chrono::steady_clock::now() < end)
    {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "/half", 5), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(stopTakes(), std::chrono::seconds(1));
    ::close(writer);

    PipeCommandReader::SetModalProbe([] { return true; });
    reader = std::make_unique<PipeCommandReader>(CommandEncode::PIPE_NAME);
    reader->Inject({Message(Picture("a.jpg"), 1)});
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_LT(stopTakes(), std::chrono::seconds(1));
    PipeCommandReader::SetModalProbe(nullptr);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(Items(), 0);
}

// Termination may start inside a modal run that a request being carried out opened: stopping from there
// answers that request "dropped" at once instead of waiting for the call lower on its own stack, and the
// call still runs to its end.
TEST_F(ProgramTest, StopFromInsideARequestsModalRunReturns)
{
    manager->CreateNewWorkspace();
    ASSERT_EQ(manager->InsertFilePath(S(Picture("a.jpg")), false, true), 1);
    manager->getBrowserViewManager()->getBrowser()->RefreshEnumeration();
    ASSERT_TRUE(PumpUntil([&] { return manager->getBrowserViewManager()->getBrowser()->GetAllContentsCount(true, true) == 1; }));

    std::atomic<bool> stopped{false};
    script.Click("Cancel");
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            // A deadlock would hang the whole program: end it by a limit of the test's own.
            std::promise<void> returned;
            std::thread watchdog(
                [future = returned.get_future()]
                {
                    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                    {
                        std::fprintf(stderr, "Stop from inside the request's modal run did not return in 60 s\n");
                        std::_Exit(1);
                    }
                });
            reader->Stop();
            returned.set_value();
            watchdog.join();
            stopped = true;
            script.Run(run);
        });
    reader->Inject({Message(folder.Path("home/Other.GaW"), 1)});
    ASSERT_TRUE(PumpUntil([&] { return stopped.load(); }));
    EXPECT_FALSE(reader->IsRunning());
    // The question's call ran to its end: the busy mark the request took is given back.
    EXPECT_TRUE(PumpUntil([&] { return !manager->m_lockCount.IsLock(); }));
    EXPECT_EQ(Items(), 1);
}

// The program's own start-up files go in without the FIFO; a second process's files come through it,
// also where a killed browser left its FIFO behind.
TEST_F(ProgramTest, InjectedFilesAndForwardedFilesArrive)
{
    const std::string fifo = S(PipePathFor(CommandEncode::PIPE_NAME));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    reader->Inject({StartupFileMessage(S(Picture("a.jpg"))), StartupFileMessage(S(Picture("b.jpg")))});
    ASSERT_TRUE(PumpUntil([&] { return Items() == 2; }));
    reader->Start();
    std::atomic<std::size_t> delivered{0};
    std::thread second([&] { delivered = ForwardToRunningBrowser({S(Picture("c.jpg")), S(folder.Path("gone.jpg"))}); });
    ASSERT_TRUE(PumpUntil([&] { return Items() == 3; }));
    second.join();
    EXPECT_EQ(delivered.load(), 1u);
}

// A second start while the browser is still starting: its files arrive once the browser's reader comes
// to the pipe seconds later, rather than being dropped after a moment with success reported.
TEST_F(ProgramTest, ForwardedFilesWaitForABrowserThatStartsSlowly)
{
    const Text picture = S(Picture("a.jpg"));
    std::atomic<bool> ended{false};
    std::atomic<std::size_t> delivered{0};
    std::thread second([&] {
        delivered = ForwardToRunningBrowser({picture});
        ended = true;
    });
    // The slow start itself: the reader begins three seconds later, or once the second start gave up.
    const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ended.load() && std::chrono::steady_clock::now() < late)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader->Start();
    EXPECT_TRUE(PumpUntil([&] { return Items() == 1; }));
    second.join();
    EXPECT_EQ(delivered.load(), 1u);
}

} // namespace

