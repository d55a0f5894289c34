/*
 * Checks that XpFileLoader reads a file into memory step by step and can carry on after a
 * cancelled call. The tests write a known byte pattern to a temporary file, call Initialize and
 * then Open, and compare the buffer with what was written. Progress is kept in the loader:
 * m_loaded counts the valid bytes, a further Open continues from there, and Initialize or Finalize
 * sets it back to 0.
 */
#include "XpFileLoader.h"
#include "XpTestSupport.h"
#include "sync_testutil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

class FileLoaderTest : public ::testing::Test
{
protected:
    // Bytes that differ from one offset to the next, so a misplaced step shows.
    std::vector<unsigned char> Write(size_t size)
    {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i)
        {
            // The product alone repeats every 256 bytes; adding i / 251 breaks that, so offset 0
            // holds 0 but offset 256 holds 1.
            bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
        }
        xptest::WriteFile(m_path, std::string(bytes.begin(), bytes.end()));
        return bytes;
    }

    static bool Holds(const XpFileLoader& loader, const std::vector<unsigned char>& bytes, size_t count)
    {
        // For an empty file either pointer may be null, which memcmp must not be given even with a
        // count of 0.
        return count == 0 || std::memcmp(loader.m_buffer.m_pData, bytes.data(), count) == 0;
    }

    xptest::TempFolder m_folder{"fileloader"};
    // Must stay below m_folder, because members are initialised in the order of their declaration.
    const std::string m_path = m_folder.Path("data.bin");
};

TEST_F(FileLoaderTest, LoadsWholeFilesInSteps)
{
    struct Case
    {
        size_t size;
        long step;
    };
    // Includes an empty file, an exact fit and a short last step: 250000 bytes split into 102400,
    // 102400 and 45200. Steps of 0 and -1 must still load the whole file.
    const Case cases[] = {
        {0, 102400}, {1, 102400}, {102400, 102400}, {250000, 102400}, {5000, 7}, {3000, 0}, {3000, -1},
    };
    XpSharedPtr<XpSignal> cancel = NewSignal(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in steps of " << c.step);
        const std::vector<unsigned char> bytes = Write(c.size);
        XpFileLoader loader;
        loader.Initialize(m_path.c_str());
        EXPECT_TRUE(loader.Open(cancel, c.step));
        EXPECT_EQ(loader.m_loaded, static_cast<long>(c.size));
        EXPECT_EQ(loader.m_buffer.m_size, static_cast<int>(c.size));
        EXPECT_TRUE(Holds(loader, bytes, c.size));
    }
}

TEST_F(FileLoaderTest, ACompleteLoadDoesNotTouchTheFileAgain)
{
    const std::vector<unsigned char> bytes = Write(4000);
    XpFileLoader loader;
    loader.Initialize(m_path.c_str());
    ASSERT_TRUE(loader.Open(XpSharedPtr<XpSignal>(), 1024));
    // With the file gone and the signal set, the second Open can only succeed from what is already
    // in memory.
    ASSERT_EQ(unlink(m_path.c_str()), 0);
    EXPECT_TRUE(loader.Open(NewSignal(true), 1024));
    EXPECT_TRUE(Holds(loader, bytes, 4000));
}

TEST_F(FileLoaderTest, AMissingFileFails)
{
    XpFileLoader loader;
    loader.Initialize(m_path.c_str());
    EXPECT_FALSE(loader.Open(NewSignal(false), 102400));
    EXPECT_EQ(loader.m_loaded, 0);
    EXPECT_EQ(loader.m_buffer.m_pData, nullptr);

    XpFileLoader unnamed;
    EXPECT_FALSE(unnamed.Open(NewSignal(false), 102400));
}

// The first step always runs, so a load cancelled on every call still gets through, one step a call.
TEST_F(FileLoaderTest, ACancelledLoadResumesWhereItStopped)
{
    const std::vector<unsigned char> bytes = Write(2500);
    XpSharedPtr<XpSignal> cancel = NewSignal(true);
    XpFileLoader loader;
    loader.Initialize(m_path.c_str());
    for (long expected : {1000L, 2000L, 2500L})
    {
        // Even the call that reads the last 500 bytes answers false; only the next one, with
        // nothing left to read, answers true.
        EXPECT_FALSE(loader.Open(cancel, 1000));
        EXPECT_EQ(loader.m_loaded, expected);
        EXPECT_TRUE(Holds(loader, bytes, static_cast<size_t>(expected)));
    }
    EXPECT_TRUE(loader.Open(cancel, 1000));
    EXPECT_EQ(loader.m_loaded, 2500);
}

// A file that shrank between two calls ends the load early; m_loaded tells how much is valid.
TEST_F(FileLoaderTest, AFileThatShrankEndsTheLoadWithWhatWasRead)
{
    const std::vector<unsigned char> bytes = Write(3000);
    XpFileLoader loader;
    loader.Initialize(m_path.c_str());
    ASSERT_FALSE(loader.Open(NewSignal(true), 1000));
    ASSERT_EQ(truncate(m_path.c_str(), 1500), 0);
    EXPECT_TRUE(loader.Open(NewSignal(false), 1000));
    EXPECT_EQ(loader.m_loaded, 1500);
    // The buffer keeps the size found by the first call, so its length alone does not tell how
    // much was read.
    EXPECT_EQ(loader.m_buffer.m_size, 3000);
    EXPECT_TRUE(Holds(loader, bytes, 1500));
}

TEST_F(FileLoaderTest, InitializeAndFinalizeEmptyTheLoader)
{
    Write(100);
    XpFileLoader loader;
    EXPECT_TRUE(loader.m_path.IsEmpty());
    loader.Initialize(m_path.c_str());
    ASSERT_TRUE(loader.Open(NewSignal(false), 10));

    // A new path drops the 100 bytes loaded before, without a Finalize in between.
    loader.Initialize("/nonexistent/elsewhere");
    EXPECT_EQ(loader.m_loaded, 0);
    EXPECT_EQ(loader.m_buffer.m_pData, nullptr);
    EXPECT_EQ(loader.m_buffer.m_size, 0);
    EXPECT_EQ(loader.m_path, XpStringT<char>("/nonexistent/elsewhere"));

    loader.Finalize();
    EXPECT_TRUE(loader.m_path.IsEmpty());
    EXPECT_EQ(loader.m_loaded, 0);
}

} // namespace
