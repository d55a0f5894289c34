// First-generation ZRW files turned into temporary KX2 files: one conversion per path and object, a
// stop request before the program runs, and the temporaries' lifetime.

#include "FirstGenFixture.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpImageIoKXF_RAW.h"
#include "XpTestSupport.h"
#include "ZRWv1Converter.h"
#include "plat/StandardFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

using namespace rawfixture;

namespace
{

std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// The user's temporary folder lies inside a folder of the test's own, so what is left there shows; the
// converter program runs through a script that counts its runs.
class ZrwV1Conversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string program = S(XpImageConverterZKVToKX2().getConverterPath());
        ASSERT_TRUE(xptest::WriteFile(m_counting, "#!/bin/sh\necho run >> '" + m_runs + "'\nexec '" + program +
                                                      "' \"$@\"\n"));
        ASSERT_EQ(::chmod(m_counting.c_str(), 0755), 0);
        XpImageConverterZKVToKX2::SetConverterPathForTesting(m_counting.c_str());
    }
    void TearDown() override { XpImageConverterZKVToKX2::SetConverterPathForTesting(XpStringT<char>()); }

    std::string FirstGeneration(const std::string& name)
    {
        const Bytes bytes = MakeFirstGen(FirstGenFile{}, nullptr);
        const std::string path = m_files.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // The lifetime of a temporary does not depend on what the program made of the source: a file it
    // refuses at once keeps those tests quick.
    std::string Unconvertible(const std::string& name)
    {
        const std::string path = m_files.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, "II*\0 not really a camera file"));
        return path;
    }
    std::string TemporaryFolder() const { return plat::TemporaryFolder(); }
    std::set<std::string> Left() const { return xptest::Names(TemporaryFolder()); }
    std::size_t Runs() const
    {
        const std::string log = xptest::ReadFile(m_runs);
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    xptest::TempFolder m_files{"zrwv1"};
    xptest::TempFolder m_tmp{"zrwv1tmp"};
    xptest::ScopedEnv m_env{"TMPDIR", m_tmp.Root()};
    const std::string m_counting = m_files.Path("counting-converter");
    const std::string m_runs = m_files.Path("runs");
};

TEST_F(ZrwV1Conversion, ASecondRequestForAPathGivesTheSameFileWithoutConvertingAgain)
{
    const std::string source = FirstGeneration("DSC00042.ZRW");
    ZRWv1Converter converter;
    const XpStringT<char> first = converter.GetConvertedFilepath(source.c_str(), XpSharedPtr<XpSignal>());
    EXPECT_EQ(S(first), TemporaryFolder() + "/DSC0004200000000.KX2");
    EXPECT_FALSE(xptest::ReadFile(S(first)).empty());
    EXPECT_FALSE(XpImageIoKXF_RAW::IsZRW_v1(first));

    const XpStringT<char> second =
        converter.GetConvertedFilepath(source.c_str(), XpSharedPtr<XpSignal>(new XpSignal));
    EXPECT_EQ(S(second), S(first));
    EXPECT_EQ(Runs(), 1u);
    EXPECT_EQ(Left(), (std::set<std::string>{"DSC0004200000000.KX2"}));

    struct stat folder;
    ASSERT_EQ(::lstat(TemporaryFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "others must not reach the converted pictures";
}

TEST_F(ZrwV1Conversion, EachObjectConvertsAnewAndRemovesItsTemporaryWhenDestroyed)
{
    const std::string source = Unconvertible("old.ZRW");
    std::string kept;
    {
        ZRWv1Converter first;
        kept = S(first.GetConvertedFilepath(source.c_str(), XpSharedPtr<XpSignal>()));
        {
            ZRWv1Converter second;
            const std::string other = S(second.GetConvertedFilepath(source.c_str(), XpSharedPtr<XpSignal>()));
            EXPECT_NE(other, kept);
            EXPECT_EQ(Left(), (std::set<std::string>{"old00000000.KX2", "old00000001.KX2"}));
        }
        EXPECT_EQ(Left(), (std::set<std::string>{"old00000000.KX2"})) << "only the destroyed object's file goes";
        EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
    }
    EXPECT_EQ(Runs(), 2u);
    EXPECT_TRUE(Left().empty());
}

TEST_F(ZrwV1Conversion, AnActiveStopSignalEndsTheReadBeforeTheProgramRuns)
{
    // More than one step, so the stop is seen after the first.
    const std::string source = m_files.Path("stopped.ZRW");
    ASSERT_TRUE(xptest::WriteFile(source, std::string(300000, 'x')));
    XpSharedPtr<XpSignal> stop(new XpSignal);
    stop->Activate();
    ZRWv1Converter converter;
    EXPECT_EQ(S(converter.GetConvertedFilepath(source.c_str(), stop)), "");
    EXPECT_EQ(Runs(), 0u);
    EXPECT_TRUE(Left().empty());

    // Nothing was recorded: once the stop is gone, the path is read and handed to the program.
    stop->Passivize();
    EXPECT_FALSE(S(converter.GetConvertedFilepath(source.c_str(), stop)).empty());
    EXPECT_EQ(Runs(), 1u);
}

TEST_F(ZrwV1Conversion, TemporariesOfAConverterNeverDestroyedGoAtExit)
{
    const std::string source = Unconvertible("atexit.ZRW");
    EXPECT_EXIT(
        {
            // Reachable to the end, so no leak is reported: it is simply never destroyed.
            static ZRWv1Converter* const busy = new ZRWv1Converter;
            const std::string path = S(busy->GetConvertedFilepath(source.c_str(), XpSharedPtr<XpSignal>()));
            std::exit(path.empty() || ::access(path.c_str(), F_OK) != 0 ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Runs(), 1u);
    EXPECT_TRUE(Left().empty());
}

} // namespace
