// Programs started detached from the browser: no shell, no descriptor of ours, reaped without a wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"
#include "plat/Process.h"
#include "plat/ApplicationWorkspace.h"
#include "plat/StandardFolders.h"

namespace
{

// Polls every 5 ms on the steady clock, so a change of the system time doesn't alter the limit.
// The condition is tested before the clock, so it gets at least one try even with a limit of zero.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file that can't be opened gives an empty list, so callers check the size before they index.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LaunchDetachedTest, StartsWithoutShellOrInheritedDescriptorsAndIsReaped)
{
    xptest::TempFolder folder("launch");
    const std::string record = folder.Path("record");
    // The probe inherits this variable and writes its record there, so it must be set before the
    // launch.
    xptest::ScopedEnv env("LAUNCH_PROBE_RECORD", record);
    // Descriptors this process holds open without close-on-exec must not reach the child.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);
    // Opened only to have one more descriptor that could leak. The name is removed again at once,
    // so that the file's later existence means the probe has written it.
    const int file = ::open(record.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ::unlink(record.c_str());

    // A shell would run the touch and create the file "shell", split the text at spaces and expand
    // the star. The argument has to arrive unchanged and that file must not exist.
    const std::string tricky = "$(touch " + folder.Path("shell") + ") `x` ;*";
    const pid_t pid = plat::LaunchDetached(XP_LAUNCH_PROBE, {"probe", tricky, "two words", ""});
    ASSERT_GT(pid, 0);
    // The probe renames its finished record into place, so once the name exists the content is
    // complete.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
    // Reaped by the launcher's thread: no zombie left behind.
    EXPECT_TRUE(WaitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(30)));

    // The first argument is the "probe" given in the list, not the program's path, and the empty
    // last argument still gets its own line, "arg " with nothing after it.
    const std::vector<std::string> expected{"arg probe",    "arg " + tricky,   "arg two words",
                                            "arg ",         "fd 0 /dev/null",  "fd 1 /dev/null"};
    std::vector<std::string> lines = Lines(record);
    // Six expected lines, one for descriptor 2 and one for the session. The assertion stops the
    // test before lines[6] and lines[7] could be read past the end.
    ASSERT_GE(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), expected);
    // Only the start of the line is compared: descriptor 2 must be open, but its target is left
    // free.
    EXPECT_EQ(lines[6].rfind("fd 2 ", 0), 0u);
    EXPECT_EQ(lines[7], "session 1");
    // The two pipe ends and the file would add three lines if they were inherited.
    EXPECT_EQ(lines.size(), 8u); // nothing above 2
    EXPECT_FALSE(std::filesystem::exists(folder.Path("shell")));

    ::close(leaked[0]);
    ::close(leaked[1]);
    ::close(file);
}

TEST(LaunchDetachedTest, RefusesWhatItCannotStartAsIs)
{
    struct Case
    {
        std::string program;
        std::vector<std::string> argv;
        int error;
    };
    const Case cases[] = {
        {"launch_probe", {"launch_probe"}, EINVAL}, // never looked up in PATH
        {"", {"x"}, EINVAL},
        {XP_LAUNCH_PROBE, {}, EINVAL},
        {"/nonexistent/program", {"program"}, ENOENT},
    };
    for (const Case& c : cases)
    {
        // Cleared so that a value left by the previous case can't pass for this one's.
        errno = 0;
        EXPECT_EQ(plat::LaunchDetached(c.program, c.argv), -1) << c.program;
        EXPECT_EQ(errno, c.error) << c.program;
    }
}

// Applications by name: desktop entries win over executables in PATH; Exec lines take the file.
TEST(ApplicationWorkspace, FindsApplicationsByNameAndBuildsExecLines)
{
    xptest::TempFolder root("appws");
    std::filesystem::create_directories(root.Path("data/applications"));
    std::filesystem::create_directories(root.Path("bin"));
    ASSERT_TRUE(xptest::WriteFile(root.Path("data/applications/Editor.desktop"),
                                  "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nExec=editor --open %f\n"));
    ASSERT_TRUE(xptest::WriteFile(root.Path("bin/viewer"), "#!/bin/sh\n"));
    ASSERT_TRUE(xptest::WriteFile(root.Path("bin/plain"), "not executable"));
    // Only viewer gets the execute bit; plain stays without it and must not be found, though it
    // lies in the same PATH folder.
    std::filesystem::permissions(root.Path("bin/viewer"), std::filesystem::perms::owner_all);
    // The data home names a folder that doesn't exist, so entries installed for the user running
    // the test can't be picked up.
    xptest::ScopedEnv env{{"XDG_DATA_HOME", root.Path("none")},
                          {"XDG_DATA_DIRS", root.Path("data")},
                          {"PATH", root.Path("bin")}};
    plat::ApplicationWorkspace workspace;
    struct Case
    {
        const char* name;
        std::string expected;
    };
    // The ending ".app" is dropped before the search. "../bin/viewer" would lead from the PATH
    // folder back to the real viewer, so its empty result shows that a name can't carry a path.
    const Case cases[] = {
        {"Editor", root.Path("data/applications/Editor.desktop")},
        {"Editor.app", root.Path("data/applications/Editor.desktop")},
        {"viewer.app", root.Path("bin/viewer")},
        {"plain", ""},
        {"missing", ""},
        {"../bin/viewer", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workspace.FullPathForApplication(c.name), c.expected) << c.name;
    EXPECT_FALSE(workspace.OpenFileWithApplication("/tmp/x", "missing"));

    struct ExecCase
    {
        const char* line;
        std::vector<std::string> argv;
    };
    // The file has a space in its name and must stay one argument. %U receives the plain path too,
    // %i and %c vanish, and %% becomes a single percent sign. A line with no file code, such as
    // the fourth, doesn't get the file appended.
    const ExecCase execCases[] = {
        {"editor --open %f", {"editor", "--open", "/p/a b.tif"}},
        {"editor %U", {"editor", "/p/a b.tif"}},
        {"\"/opt/my editor/run\" %F --x", {"/opt/my editor/run", "/p/a b.tif", "--x"}},
        {"editor %i %c 100%%", {"editor", "100%"}},
        {"", {}},
    };
    for (const ExecCase& c : execCases)
        EXPECT_EQ(plat::ApplicationWorkspace::ExecArguments(c.line, "/p/a b.tif"), c.argv) << c.line;
}

// Running is told by the program file the process executes, not by its name.
TEST(IsProgramRunningTest, FindsAProcessOfThisUserRunningThatFile)
{
    xptest::TempFolder folder("running");
    const std::string copy = folder.Path("waiter");
    // A private copy that no other process runs, so the answer is false until the test starts it.
    std::filesystem::copy_file("/bin/sleep", copy);
    EXPECT_TRUE(plat::IsProgramRunning(plat::ExecutablePath()));
    EXPECT_FALSE(plat::IsProgramRunning(copy));
    EXPECT_FALSE(plat::IsProgramRunning(folder.Path("missing")));
    // The process sleeps for 30 seconds, so it ends by itself if a failed check keeps the test
    // from reaching the kill.
    const pid_t pid = plat::LaunchDetached(copy, {copy, "30"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return plat::IsProgramRunning(copy); }, std::chrono::seconds(10)));
    std::filesystem::create_directories(folder.Path("other"));
    // Same name and same content in another folder: a comparison by name would wrongly answer true
    // while the first copy runs.
    std::filesystem::copy_file("/bin/sleep", folder.Path("other/waiter"));
    EXPECT_FALSE(plat::IsProgramRunning(folder.Path("other/waiter"))) << "another file of the same name";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The kill takes effect a little later, so the answer is polled until the process is gone.
    EXPECT_TRUE(WaitUntil([&] { return !plat::IsProgramRunning(copy); }, std::chrono::seconds(10)));
}

} // namespace
