// The disk-cache settings: what is read back from the registry, what is written, and what reaches the
// disk cache.

#include "GaCacheFileSetting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "HfTestApplication.h"
#include "XpDiskCache.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpRegistry.h"
#include "plat/StandardFolders.h"

namespace
{

using hftest::S;
using Manager = XpDiskCache<XpDiskCachedPixmapBase>::Manager;

// Each test puts raw values into the "Settings" section with Store, then either calls the readers
// of GaCacheFileSetting or applies the settings with UpdateDiskCacheProperty and looks at what the
// cache then holds.
class CacheSettings : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartBrowser();
    }

    // Writes straight to the registry, past GaCacheFileSetting, so that a test can plant values
    // the settings code has to reject. The ASSERT_NE inside leaves this helper alone; the calling
    // test goes on.
    void Store(const char* name, long value)
    {
        XpRegistry* section = HfCreateSubRegistry("Settings");
        ASSERT_NE(section, nullptr);
        section->AddInt32(name, value);
        XpDestroyRegistry(section);
    }
    void Store(const char* name, const std::string& value)
    {
        XpRegistry* section = HfCreateSubRegistry("Settings");
        ASSERT_NE(section, nullptr);
        section->AddString(name, value.c_str());
        XpDestroyRegistry(section);
    }
    // Answers the raw stored number, before any conversion to bytes. A missing section gives -99,
    // the same number that is handed to FindInt32 as its fallback.
    long StoredSize()
    {
        XpRegistry* section = HfOpenSubRegistry("Settings");
        const long value = section ? section->FindInt32("CacheFileMaxSize", -99) : -99;
        XpDestroyRegistry(section);
        return value;
    }
    std::string DefaultFolder()
    {
        XpStringT<char> dir;
        GaCacheFileSetting::GetDefaultCacheFileDir(dir);
        return S(dir);
    }
    // Asks the cached pixmap class, not the registry, so the answer is the folder in force after
    // the settings were applied.
    std::string CacheFolderAfterUpdate()
    {
        UpdateDiskCacheProperty();
        return S(XpDiskCachedPixmapBase::GetDirectoryPath());
    }

    // As a member it is constructed before SetUp runs, so the variable is already set when
    // StartBrowser starts the application.
    xptest::ScopedEnv m_cacheEnv{"XDG_CACHE_HOME", m_folder.Path("cache")};
};

TEST_F(CacheSettings, SizesReadAsOfferedByteCountsAndApplyAsLimits)
{
    EXPECT_EQ(DefaultFolder(), plat::CacheHome(false) + "/MirealGallerioKX");
    unsigned long bytes = 0;
    GaCacheFileSetting::ReadCacheFileMaxSize(bytes);
    EXPECT_EQ(bytes, 1073741824ul); // nothing stored

    struct Case
    {
        // In megabytes: 250 stored is 250 * 1048576 = 262144000 bytes.
        long stored;
        unsigned long bytes;
        // Three quarters of the byte count: 262144000 gives 196608000.
        unsigned long storageStop;
    };
    // A stored 0 is a valid choice and stays 0, while a refused number gives the same 1073741824
    // as an empty registry. The refused 4096 comes after 1536, so its result shows that the reader
    // overwrites bytes and does not leave the earlier value there.
    const Case cases[] = {
        {300, 1073741824ul, 805306368ul}, // not offered
        {2048, 2147483648ul, 1610612736ul},
        {0, 0, 0},
        {250, 262144000ul, 196608000ul},
        {1536, 1610612736ul, 1207959552ul},
        {4096, 1073741824ul, 805306368ul}, // would wrap to 0 once shifted
        {-1, 1073741824ul, 805306368ul},
    };
    for (const Case& c : cases)
    {
        Store("CacheFileMaxSize", c.stored);
        GaCacheFileSetting::ReadCacheFileMaxSize(bytes);
        EXPECT_EQ(bytes, c.bytes) << c.stored;
        UpdateDiskCacheProperty();
        const Manager::Limits limits = Manager::GetLimits();
        // The time span and the memory limits do not depend on the stored size: they are the same
        // for every case, with the memory stop at half the start.
        EXPECT_EQ(limits.spanTime, 1000);
        EXPECT_EQ(limits.memoryStart, 104857600ul);
        EXPECT_EQ(limits.memoryStop, 52428800ul);
        EXPECT_EQ(limits.storageStart, c.bytes) << c.stored;
        EXPECT_EQ(limits.storageStop, c.storageStop) << c.stored;
    }
}

// The cache's thread reads the limits while the main thread applies new settings: it sees the old
// group or the new one, never a start of one with the stop of the other.
TEST_F(CacheSettings, TheCacheThreadSeesTheLimitsAsOneGroup)
{
    std::atomic<bool> done{false};
    std::atomic<long> mixed{0};
    std::thread cacheThread([&] {
        while (!done.load())
        {
            const Manager::Limits limits = Manager::GetLimits();
            // The two settings in turn give 0 and 0, or 2147483648 and 1610612736. Exactly one
            // zero can therefore only come from a mixture of the two groups.
            if ((limits.storageStart == 0) != (limits.storageStop == 0))
                ++mixed;
        }
    });
    for (int round = 0; round < 100; ++round)
    {
        Store("CacheFileMaxSize", round % 2 == 0 ? 0 : 2048);
        UpdateDiskCacheProperty();
    }
    // The reader loops until this flag is set, so it must come before the join. A fatal assertion
    // between the thread's start and the join would return with the thread still joinable, which
    // ends the process.
    done.store(true);
    cacheThread.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST_F(CacheSettings, WritesStoreTheFolderAndTheSizeInMegabytes)
{
    // 524288000 / 1048576 = 500, a size the reader accepts, so it comes back unchanged below.
    unsigned long bytes = 524288000;
    EXPECT_EQ(GaCacheFileSetting::WriteValue("/var/tmp/pictures", bytes), 0);
    EXPECT_EQ(StoredSize(), 500);
    XpStringT<char> dir;
    GaCacheFileSetting::ReadValue(dir, bytes);
    EXPECT_EQ(S(dir), "/var/tmp/pictures");
    EXPECT_EQ(bytes, 524288000ul);

    // Without an application there is no registry: the writes fail, the reads answer the defaults.
    HfUninitializeApplication();
    EXPECT_FALSE(GaCacheFileSetting::WriteCacheFileDir("/x"));
    EXPECT_FALSE(GaCacheFileSetting::WriteCacheFileMaxSize(bytes));
    // WriteValue answers 0 here too, though both single writes fail, so its result does not tell
    // whether anything was stored.
    EXPECT_EQ(GaCacheFileSetting::WriteValue("/x", bytes), 0);
    // Both variables still hold the values read earlier; the defaults expected next show that the
    // read replaces them.
    GaCacheFileSetting::ReadValue(dir, bytes);
    EXPECT_EQ(S(dir), DefaultFolder());
    EXPECT_EQ(bytes, 1073741824ul);
}

TEST_F(CacheSettings, TheCacheFolderIsTheConfiguredOneOrTheDefault)
{
    const std::string mine = m_folder.Path("mine");
    ASSERT_TRUE(std::filesystem::create_directories(mine));
    const std::string defaultCache = DefaultFolder() + "/MRS_GallerioCache";
    ASSERT_TRUE(std::filesystem::create_directories(DefaultFolder()));

    // One separator with or without a trailing "/".
    for (const std::string& configured : {mine, mine + "/"})
    {
        Store("CacheFileDirectory", configured);
        EXPECT_EQ(CacheFolderAfterUpdate(), mine + "/MRS_GallerioCache") << configured;
        // The test made only the outer folder; the subfolder comes from applying the setting.
        EXPECT_TRUE(std::filesystem::is_directory(mine + "/MRS_GallerioCache"));
    }

    // A folder that does not exist yet stays configured: the cache makes it when it can.
    Store("CacheFileDirectory", m_folder.Path("later"));
    EXPECT_EQ(CacheFolderAfterUpdate(), m_folder.Path("later") + "/MRS_GallerioCache");

    // Relative, empty, a link, a file, another user's folder, or a link planted as the cache folder
    // inside: the default.
    const std::string link = m_folder.Path("link");
    // The target is the folder accepted above, so a refusal can only be due to the link itself.
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    ASSERT_TRUE(xptest::WriteFile(m_folder.Path("file"), "x"));
    const std::string planted = m_folder.Path("planted");
    ASSERT_TRUE(std::filesystem::create_directories(planted));
    // Here the configured folder is a real one, and only the entry with the cache's own name
    // inside it is a link.
    ASSERT_EQ(::symlink(mine.c_str(), (planted + "/MRS_GallerioCache").c_str()), 0);
    std::vector<std::string> refused = {"relative/cache", "", link, m_folder.Path("file"), planted};
    const std::string foreign = m_folder.Path("foreign");
    ASSERT_TRUE(std::filesystem::create_directories(foreign));
    // Giving a folder away normally needs privileges. Without them this case is left out with a
    // message and the others still run.
    if (::chown(foreign.c_str(), 65534, 65534) == 0)
        refused.push_back(foreign);
    else
        std::printf("cannot give a folder to another user here: not checked\n");
    for (const std::string& configured : refused)
    {
        Store("CacheFileDirectory", configured);
        EXPECT_EQ(CacheFolderAfterUpdate(), defaultCache) << configured;
    }
    XpStringT<char> dir;
    Store("CacheFileDirectory", "relative/cache");
    // Read without applying the settings first: the reader itself already replaces a relative path
    // with the default.
    GaCacheFileSetting::ReadCacheFileDir(dir);
    EXPECT_EQ(S(dir), DefaultFolder());
}

} // namespace
