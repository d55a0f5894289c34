#include "XpFileErrors.h"
#include "XpProcess.h"
#include "XpTestSupport.h"
#include "XpThreadErrors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Args = std::vector<XpStringT<char>>;

// Everything the child writes, read one call at a time until its output ends.
std::string ReadAll(XpProcess& process)
{
    std::string out;
    char buffer[256];
    long long got = 0;
    while (process.ReadPipe(buffer, sizeof buffer, &got) == 0)
        out.append(buffer, static_cast<size_t>(got));
    return out;
}

TEST(ChildProcess, ProgressCharactersThenEndOfOutput)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/sh", {"-c", "printf +; printf +; printf E"}, 0), 0);

    std::string seen;
    for (int i = 0; i < 3; ++i)
    {
        char c = 0;
        long long got = 0;
        ASSERT_EQ(process.ReadPipe(&c, 1, &got), 0);
        EXPECT_EQ(got, 1);
        seen.push_back(c);
    }
    EXPECT_EQ(seen, "++E");
    char c = 0;
    EXPECT_EQ(process.ReadPipe(&c, 1, nullptr), 0x8103);

    long code = -1;
    EXPECT_EQ(process.Wait(&code), 0);
    EXPECT_EQ(code, 0);
}

TEST(ChildProcess, EchoesItsInputBack)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/cat", {}, 0), 0);

    const std::string text = "one line\nand a second one\n";
    long long written = 0;
    ASSERT_EQ(process.WritePipe(text.data(), static_cast<long long>(text.size()), &written), 0);
    ASSERT_EQ(written, static_cast<long long>(text.size()));

    std::string echoed;
    char buffer[64];
    while (echoed.size() < text.size())
    {
        long long got = 0;
        ASSERT_EQ(process.ReadPipe(buffer, sizeof buffer, &got), 0);
        echoed.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(echoed, text);

    EXPECT_EQ(process.closeAllPipes(), 0);
    long code = -1;
    EXPECT_EQ(process.Wait(&code), 0);
    EXPECT_EQ(code, 0);
}

// Arguments reach the program as they are: no shell splits or expands them, and the first
// entry of the child's vector is the program's own name.
TEST(ChildProcess, ArgumentVectorIsPassedVerbatim)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/usr/bin/printf", {"[%s]", "a b", "$HOME", "; rm -rf x", "'q'", "\xC3\xA9"}, 0),
              0);
    EXPECT_EQ(ReadAll(process), "[a b][$HOME][; rm -rf x]['q'][\xC3\xA9]");
    EXPECT_EQ(process.Wait(nullptr), 0);

    XpProcess shell;
    ASSERT_EQ(shell.Launch("/bin/sh", {"-c", "cat /proc/$$/cmdline"}, 0), 0);
    EXPECT_EQ(ReadAll(shell), std::string("sh\0-c\0cat /proc/$$/cmdline\0", 27));
    EXPECT_EQ(shell.Wait(nullptr), 0);
}

TEST(ChildProcess, ExitCodes)
{
    struct Case
    {
        const char* script;
        long result;
        long code;
    };
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 0, 3},
        {"exit 126", 0, 126},
        {"exit 127", 0x8200, 127},
    };
    for (const Case& c : cases)
    {
        XpProcess process;
        ASSERT_EQ(process.Launch("/bin/sh", {"-c", c.script}, 0), 0) << c.script;
        long code = -1;
        EXPECT_EQ(process.Wait(&code), c.result) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
        // Asked again, the same answer; the child is not waited for twice.
        code = -1;
        EXPECT_EQ(process.Wait(&code), c.result) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
    }
}

TEST(ChildProcess, KilledBySignalLeavesExitCodeAlone)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/sh", {"-c", "kill -KILL $$"}, 0), 0);
    long code = 55;
    EXPECT_EQ(process.Wait(&code), 0x8200);
    EXPECT_EQ(code, 55);
}

// The library ignores SIGXFSZ for its own saves; a program it starts gets the default back.
TEST(ChildProcess, ChildGetsTheDefaultFileSizeSignal)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/sh", {"-c", "grep SigIgn /proc/$$/status"}, 0), 0);
    const std::string line = ReadAll(process);
    long code = -1;
    ASSERT_EQ(process.Wait(&code), 0);
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const unsigned long long ignored = std::strtoull(line.c_str() + colon + 1, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

TEST(ChildProcess, MissingOrUnrunnableProgram)
{
    XpProcess missing;
    EXPECT_EQ(missing.Launch("/nonexistent/program", {}, 0), 0x8105);
    EXPECT_EQ(missing.Wait(nullptr), 0x8200);
    char c = 0;
    EXPECT_EQ(missing.ReadPipe(&c, 1, nullptr), 0x8206);

    // A folder is not a program file either.
    XpProcess folder;
    EXPECT_EQ(folder.Launch("/tmp", {}, 0), 0x8105);

    // A file that exists but may not be executed starts, and ends with 127.
    xptest::TempFolder temp("xpprocess");
    const std::string script = temp.Path("script");
    ASSERT_TRUE(xptest::WriteFile(script, "#!/bin/sh\nexit 0\n"));
    ::chmod(script.c_str(), 0644);
    XpProcess process;
    EXPECT_EQ(process.Launch(script.c_str(), {}, 0), 0);
    long code = -1;
    EXPECT_EQ(process.Wait(&code), 0x8200);
    EXPECT_EQ(code, 127);
}

TEST(ChildProcess, PipeArgumentChecks)
{
    XpProcess idle;
    EXPECT_EQ(idle.Wait(nullptr), 0x8200);
    char buffer[4] = {};
    EXPECT_EQ(idle.WritePipe(buffer, 4, nullptr), 0x8206);
    EXPECT_EQ(idle.ReadPipe(buffer, 4, nullptr), 0x8206);

    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/cat", {}, 0), 0);
    EXPECT_EQ(process.ReadPipe(buffer, 0, nullptr), 0x8206);
    EXPECT_EQ(process.ReadPipe(buffer, -1, nullptr), 0x8206);
    EXPECT_EQ(process.ReadPipe(nullptr, 4, nullptr), 0x8206);
    EXPECT_EQ(process.WritePipe(buffer, 0, nullptr), 0x8206);
    EXPECT_EQ(process.WritePipe(nullptr, 4, nullptr), 0x8206);
    // One object, one child.
    EXPECT_NE(process.Launch("/bin/cat", {}, 0), 0);
    process.closeAllPipes();
    EXPECT_EQ(process.WritePipe(buffer, 4, nullptr), 0x8206);
    EXPECT_EQ(process.Wait(nullptr), 0);
}

// A child that no longer reads makes the write fail; it does not end this program with SIGPIPE.
TEST(ChildProcess, WriteToChildThatEndedReportsEnd)
{
    XpProcess process;
    ASSERT_EQ(process.Launch("/bin/true", {}, 0), 0);
    EXPECT_EQ(process.Wait(nullptr), 0);
    const char data[] = "late";
    EXPECT_EQ(process.WritePipe(data, 4, nullptr), 0x8103);
}

// Destroying the object while the child still waits for the end of its input must not hang.
TEST(ChildProcess, DestructorEndsChildWaitingForInput)
{
    auto process = std::make_unique<XpProcess>();
    ASSERT_EQ(process->Launch("/bin/cat", {}, 0), 0);
    const char data[] = "x";
    ASSERT_EQ(process->WritePipe(data, 1, nullptr), 0);
    process.reset();
    SUCCEED();
}

} // namespace
