/*
 * Exercises plat::Defaults against real files, with the home and configuration folders redirected
 * through the environment. The usual path is to set values in one store, call Synchronize to merge
 * them into the domain's file, and read them back through a second store or straight from the
 * property list. Other tests put several threads and processes on one file, make writes fail or
 * kill the writer midway. They then check that the file stays whole, that pending changes survive
 * a failure and that no temporary files remain.
 */
#include "plat/Defaults.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"
#include "plat/PropertyList.h"

namespace
{

using plat::Defaults;
using plat::PlistValue;

// Every test gets its own home and configuration folder.
class DefaultsTest : public ::testing::Test
{
protected:
    std::string filePath(const std::string& domain) const
    {
        return m_config + "/" + domain + "/defaults.plist";
    }

    // Entries of the domain's folder other than the store's file and its lock: what writers left.
    std::vector<std::string> temporaries(const std::string& domain) const
    {
        // A folder that cannot be opened also gives an empty list, so an empty result says nothing
        // about whether the folder exists.
        std::vector<std::string> found;
        if (DIR* dir = ::opendir((m_config + "/" + domain).c_str()))
        {
            while (const dirent* entry = ::readdir(dir))
            {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && name != "defaults.plist" && name != "defaults.plist.lock")
                    found.push_back(name);
            }
            ::closedir(dir);
        }
        return found;
    }

    // The order of these members matters: each is built from the ones before it. Destruction runs
    // in reverse, so the environment object goes before the folder its variables point to.
    xptest::TempFolder m_folder{"defaults"};
    const std::string m_root = m_folder.Root();
    const std::string m_config = m_root + "/config";
    xptest::ScopedEnv m_env{{"HOME", m_root}, {"XDG_CONFIG_HOME", m_config}};
};

TEST_F(DefaultsTest, ValuesReachTheFileAndComeBackInTheirForm)
{
    Defaults writer("Mireal Test");
    // Checked against the path the fixture builds by itself, so the location of the file is part
    // of what is tested.
    EXPECT_EQ(writer.FilePath(), filePath("Mireal Test"));
    writer.SetBool("1.0/Print/PrintType", true);
    writer.SetInteger("1.0/Count", -42);
    writer.SetString("1.0/Name", "caf\xC3\xA9 <&>");
    writer.SetStringArray("1.0/List", {"a", "", "c"});
    EXPECT_EQ(writer.GetInt32("1.0/Count"), -42); // seen before the file is written
    ASSERT_EQ(writer.Synchronize(), 0);
    EXPECT_TRUE(temporaries("Mireal Test").empty());

    // The file is read without Defaults because the getters convert between forms: an integer
    // stored as a string would still come back as -42 and hide the mistake.
    PlistValue root;
    ASSERT_EQ(plat::ReadPropertyListFile(filePath("Mireal Test").c_str(), root), plat::PlistStatus::Ok);
    ASSERT_NE(root.Find("1.0/Print/PrintType"), nullptr);
    EXPECT_EQ(root.Find("1.0/Print/PrintType")->GetKind(), PlistValue::Kind::Boolean);
    EXPECT_EQ(root.Find("1.0/Count")->GetKind(), PlistValue::Kind::Integer);
    EXPECT_EQ(root.Find("1.0/Name")->GetKind(), PlistValue::Kind::String);
    EXPECT_EQ(root.Find("1.0/List")->GetKind(), PlistValue::Kind::Array);

    Defaults reader("Mireal Test");
    EXPECT_EQ(reader.GetBool("1.0/Print/PrintType"), true);
    EXPECT_EQ(reader.GetInt32("1.0/Count"), -42);
    EXPECT_EQ(reader.GetString("1.0/Name"), "caf\xC3\xA9 <&>");
    EXPECT_EQ(reader.GetStringArray("1.0/List"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_TRUE(reader.Contains("1.0/Name"));
    // A slash in a key does not make a hierarchy. "1.0/Name" is one flat key, so its prefix "1.0"
    // is not present.
    EXPECT_FALSE(reader.Contains("1.0"));
    EXPECT_EQ(reader.GetBool("missing"), std::nullopt);
}

// Pins down the conversions between stored and requested types. Scalars convert into each other,
// while an array converts to no scalar and a scalar to no array.
TEST_F(DefaultsTest, ReadingInAnotherForm)
{
    Defaults store("conv");
    store.SetString("yes", "  YES");
    store.SetString("no", "no");
    store.SetString("zeros", "-007");
    // Covers three rules at once: leading space is skipped, a leading zero does not mean octal,
    // and reading stops at the first character that is not a digit, giving 42.
    store.SetString("digits", " 042abc");
    store.SetString("huge", "99999999999");
    store.SetString("negative huge", "-99999999999");
    store.SetInteger("wide", 3000000000LL);
    store.SetBool("flag", true);
    store.SetStringArray("array", {"x"});

    EXPECT_EQ(store.GetBool("yes"), true);
    EXPECT_EQ(store.GetBool("no"), false);
    EXPECT_EQ(store.GetBool("zeros"), true);
    EXPECT_EQ(store.GetInt32("zeros"), -7);
    EXPECT_EQ(store.GetInt32("digits"), 42);
    // Text out of range is clamped to the nearest limit, but a stored integer that is too wide
    // keeps its low 32 bits: 3000000000 - 4294967296 gives -1294967296 below.
    EXPECT_EQ(store.GetInt32("huge"), INT32_MAX);
    EXPECT_EQ(store.GetInt32("negative huge"), INT32_MIN);
    // Text without digits reads as 0, not as a missing value.
    EXPECT_EQ(store.GetInt32("no"), 0);
    EXPECT_EQ(store.GetInt32("wide"), static_cast<std::int32_t>(3000000000LL - 4294967296LL));
    EXPECT_EQ(store.GetString("wide"), "3000000000");
    EXPECT_EQ(store.GetBool("wide"), true);
    EXPECT_EQ(store.GetInt32("flag"), 1);
    EXPECT_EQ(store.GetString("flag"), "1");
    EXPECT_EQ(store.GetStringArray("flag"), std::nullopt);
    EXPECT_EQ(store.GetBool("array"), std::nullopt);
    EXPECT_EQ(store.GetInt32("array"), std::nullopt);
    EXPECT_EQ(store.GetString("array"), std::nullopt);
}

// Two stores on one domain each hold their own view, and Synchronize writes only the pending keys
// over what the file holds by then. The second store saves last, so its 2 replaces the first one's
// 1, while the key "first" survives.
TEST_F(DefaultsTest, SynchronizeMergesOverWhatOthersWrote)
{
    Defaults first("merge");
    Defaults second("merge");
    first.SetInteger("shared", 1);
    second.SetInteger("shared", 0);
    EXPECT_EQ(second.GetInt32("shared"), 0); // loaded before the first one wrote
    first.SetString("first", "1");
    ASSERT_EQ(first.Synchronize(), 0);
    second.SetString("second", "2");
    second.SetInteger("shared", 2);
    ASSERT_EQ(second.Synchronize(), 0);

    EXPECT_EQ(second.GetString("first"), "1"); // taken in by the merge
    ASSERT_EQ(first.Synchronize(), 0);         // nothing pending: reads the file again
    EXPECT_EQ(first.GetString("second"), "2");
    EXPECT_EQ(first.GetInt32("shared"), 2);

    Defaults fresh("merge");
    EXPECT_EQ(fresh.GetString("first"), "1");
    EXPECT_EQ(fresh.GetString("second"), "2");
    EXPECT_EQ(fresh.GetInt32("shared"), 2);
}

TEST_F(DefaultsTest, ARemovedKeyLeavesTheFileAndASetAfterItWins)
{
    Defaults first("remove");
    first.SetInteger("flag", 1);
    first.SetInteger("kept", 1);
    first.SetString("again", "old");
    ASSERT_EQ(first.Synchronize(), 0);

    first.Remove("flag");
    first.Remove("again");
    // The last change to a key counts: this set replaces the pending removal, so the save writes
    // "new" instead of deleting the key.
    first.SetString("again", "new");
    EXPECT_FALSE(first.Contains("flag"));
    // Another process writes the key meanwhile: the removal still takes it out.
    Defaults other("remove");
    other.SetInteger("flag", 2);
    ASSERT_EQ(other.Synchronize(), 0);
    ASSERT_EQ(first.Synchronize(), 0);
    EXPECT_FALSE(first.Contains("flag"));

    Defaults fresh("remove");
    EXPECT_FALSE(fresh.Contains("flag"));
    EXPECT_EQ(fresh.GetInt32("kept"), 1);
    EXPECT_EQ(fresh.GetString("again"), "new");
}

// Each save reads, merges and replaces the file. If two processes did so from the same old
// contents, the later one would drop the other's key, so all 4 * 15 = 60 keys must be there at the
// end.
TEST_F(DefaultsTest, ProcessesWritingInTurnLoseNoKeys)
{
    constexpr int kProcesses = 4;
    constexpr int kRounds = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            Defaults store("procs");
            int failures = 0;
            for (int round = 0; round < kRounds; ++round)
            {
                store.SetInteger("p" + std::to_string(p) + "/" + std::to_string(round), round);
                // Failures are counted and passed on through the exit status, because a failed
                // expectation in the child would not reach the parent's test result.
                failures += store.Synchronize() != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    Defaults reader("procs");
    for (int p = 0; p < kProcesses; ++p)
    {
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(reader.GetInt32("p" + std::to_string(p) + "/" + std::to_string(round)), round) << p;
    }
    EXPECT_TRUE(temporaries("procs").empty());
}

TEST_F(DefaultsTest, ThreadsShareOneStore)
{
    Defaults shared("threads");
    Defaults other("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Threads 0 and 2 use one store, 1 and 3 the other. This covers both two threads
                // inside one object and two objects competing for the same file.
                Defaults& store = t % 2 == 0 ? shared : other;
                for (int i = 0; i < 20; ++i)
                {
                    const std::string key = "t" + std::to_string(t) + "/" + std::to_string(i);
                    store.SetString(key, key);
                    EXPECT_EQ(store.GetString(key), key);
                    // Saves after i = 4, 9, 14 and 19. The last one falls on the final key, so
                    // nothing is still pending when the thread ends.
                    if (i % 5 == 4)
                    {
                        EXPECT_EQ(store.Synchronize(), 0);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();

    Defaults reader("threads");
    for (int t = 0; t < 4; ++t)
    {
        for (int i = 0; i < 20; ++i)
        {
            const std::string key = "t" + std::to_string(t) + "/" + std::to_string(i);
            EXPECT_EQ(reader.GetString(key), key);
        }
    }
}

TEST_F(DefaultsTest, AFailedWriteKeepsTheChangesAndLeavesNoTemporary)
{
    // No store has saved yet, so the configuration folder has to be made here before a file can be
    // placed in it.
    ASSERT_EQ(::mkdir(m_config.c_str(), 0700), 0);
    // The domain's folder is a regular file: nothing can be created in it, even as root.
    xptest::WriteFile(m_config + "/blocked", "not a folder");
    Defaults store("blocked");
    store.SetBool("key", true);
    EXPECT_NE(store.Synchronize(), 0);
    // A failed save must not drop the pending change. Once the obstacle is gone, the same store
    // writes it without a new SetBool.
    EXPECT_EQ(store.GetBool("key"), true);

    std::filesystem::remove(m_config + "/blocked");
    ASSERT_EQ(store.Synchronize(), 0);
    EXPECT_EQ(Defaults("blocked").GetBool("key"), true);
}

TEST_F(DefaultsTest, AReadOnlyFolderKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    Defaults store("readonly");
    store.SetString("key", "old");
    ASSERT_EQ(store.Synchronize(), 0);
    const std::string folder = m_config + "/readonly";
    // Mode 0500 still lets the folder be entered and read, but no entry can be created, renamed or
    // removed in it.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    store.SetString("key", "new");
    EXPECT_NE(store.Synchronize(), 0);
    ::chmod(folder.c_str(), 0700);
    // A new store has no pending changes, so it shows what is on disk. The folder is writable
    // again by now, which its later removal also needs.
    EXPECT_EQ(Defaults("readonly").GetString("key"), "old");
    EXPECT_TRUE(temporaries("readonly").empty());
}

TEST_F(DefaultsTest, AKilledWriterLeavesTheOldOrTheNewFile)
{
    const std::string path = filePath("killed");
    // The kills come about 2, 9 and 16 ms after the file is seen. In later attempts it already
    // exists, so the wait ends at once and the child may die before it saves anything; the checks
    // hold either way.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            // Large values make each save take long enough to be caught in the middle.
            Defaults store("killed");
            // 2000 strings of 100 characters make about 200,000 bytes of text for each save.
            const std::vector<std::string> bulk(2000, std::string(100, 'x'));
            for (long i = 0;; ++i)
            {
                store.SetStringArray("bulk", bulk);
                store.SetInteger("counter", i);
                store.Synchronize();
            }
        }
        // Wait for a first complete file, then kill the writer at some point of a later save.
        for (int waited = 0; waited < 3000 && ::access(path.c_str(), F_OK) != 0; ++waited)
            ::usleep(10000);
        ::usleep(static_cast<useconds_t>(2000 + attempt * 7000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        // The file has to parse and hold both keys in full, whichever save it came from. A file
        // cut short would fail here.
        PlistValue root;
        ASSERT_EQ(plat::ReadPropertyListFile(path.c_str(), root), plat::PlistStatus::Ok);
        ASSERT_NE(root.Find("counter"), nullptr);
        EXPECT_EQ(root.Find("counter")->GetKind(), PlistValue::Kind::Integer);
        ASSERT_NE(root.Find("bulk"), nullptr);
        EXPECT_EQ(root.Find("bulk")->GetArray().size(), 2000u);
    }

    // A kill does not always land between the creation of the temporary file and its rename; a
    // writer stopped by the file-size limit always leaves one. Even then no one but the owner can
    // read what was being written to a private file.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The kills above may have left temporaries too. They are noted so that only the one from the
    // next child is examined.
    const std::vector<std::string> before = temporaries("killed");
    // With this mask, a file created with ordinary permissions would be readable by everyone, so
    // private access has to come from the store itself.
    const mode_t oldMask = ::umask(022);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // 64 KiB is well below the roughly 200,000 bytes of the save, so the write crosses the
        // limit and SIGXFSZ ends the child before it can clean up.
        limit.rlim_cur = 65536;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Defaults store("killed");
        store.SetStringArray("bulk", std::vector<std::string>(2000, std::string(100, 'y')));
        store.Synchronize();
        ::_exit(0);
    }
    ::umask(oldMask);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Proves that the limit stopped the child. Had it reached its normal exit, there would be no
    // leftover to examine.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left = temporaries("killed");
    std::erase_if(left, [&](const std::string& name)
                  { return std::count(before.begin(), before.end(), name) > 0; });
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left)
    {
        struct stat st;
        ASSERT_EQ(::stat((m_config + "/killed/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 077, 0u) << name;
    }

    // The next save clears what killed writers left behind.
    Defaults store("killed");
    store.SetBool("after", true);
    ASSERT_EQ(store.Synchronize(), 0);
    EXPECT_TRUE(temporaries("killed").empty());
    EXPECT_EQ(Defaults("killed").GetBool("after"), true);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The save replaced the file, yet the 0600 set earlier must carry over to the new one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DefaultsTest, AnUnreadableFileIsKeptAside)
{
    ASSERT_EQ(::mkdir(m_config.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((m_config + "/broken").c_str(), 0700), 0);
    // The XML breaks off in the middle, so no value can be taken from it, not even the key "a"
    // that is visible in the text.
    xptest::WriteFile(filePath("broken"), "<plist><dict><key>a</key>");
    Defaults store("broken");
    EXPECT_FALSE(store.Contains("a"));
    store.SetInteger("b", 2);
    ASSERT_EQ(store.Synchronize(), 0);
    EXPECT_EQ(Defaults("broken").GetInt32("b"), 2);
    // The save succeeds with a new file, and the damaged one keeps its exact bytes under another
    // name, so its contents can still be recovered.
    EXPECT_EQ(xptest::ReadFile(filePath("broken") + ".unreadable"), "<plist><dict><key>a</key>");
}

TEST_F(DefaultsTest, AValueXmlCannotCarryDoesNotBlockTheOthers)
{
    Defaults store("unwritable");
    store.SetString("control", "bell\x07");
    store.SetStringArray("invalid", {"ok", "\xFF"});
    store.SetString("good", "fine");
    // XML 1.0 has no way to hold the control character 07, and the byte FF is not UTF-8. The save
    // reports this once, drops both values and still writes the good one, so the next call returns
    // 0.
    EXPECT_EQ(store.Synchronize(), EILSEQ);
    EXPECT_FALSE(store.Contains("control"));
    EXPECT_FALSE(store.Contains("invalid"));
    EXPECT_EQ(store.Synchronize(), 0);

    Defaults reader("unwritable");
    EXPECT_EQ(reader.GetString("good"), "fine");
    EXPECT_FALSE(reader.Contains("control"));
}

TEST_F(DefaultsTest, DomainOfTheProgram)
{
    // The program's file name; no other test of this program sets the domain.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename();
    EXPECT_EQ(Defaults::GetDomain(), program);
    EXPECT_EQ(Defaults::Standard().Domain(), program);

    // A domain becomes the name of a folder, so it must be a single path component. A refused name
    // leaves the current domain as it was.
    for (const char* bad : {"", ".", "..", "a/b", "/abs"})
    {
        EXPECT_FALSE(Defaults::SetDomain(bad)) << bad;
        EXPECT_EQ(Defaults::GetDomain(), program);
    }
    // One byte more than the usual limit of 255 for a file name.
    EXPECT_FALSE(Defaults::SetDomain(std::string(256, 'd')));

    Defaults& before = Defaults::Standard();
    ASSERT_TRUE(Defaults::SetDomain("Mireal Gallerio KX"));
    Defaults& after = Defaults::Standard();
    // Each domain has a standard store of its own: changing the domain gives a different object,
    // and asking again gives the same one. The earlier reference must still be valid for this
    // comparison to mean anything.
    EXPECT_NE(&before, &after);
    EXPECT_EQ(&after, &Defaults::Standard());
    EXPECT_EQ(after.FilePath(), filePath("Mireal Gallerio KX"));
}

} // namespace
