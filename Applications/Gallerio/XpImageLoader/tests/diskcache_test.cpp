// Previews paged out to cache files and back, the manager's limits, the cache folder's safety
// rules, and the memory LRU of preview images.

#include "XpDiskCache.h"
#include "XpDiskCacheFile.h"
#include "XpDiskCacheLRU.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpTestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

typedef XpDiskCache<XpDiskCachedPixmapBase> PixmapCache;
typedef PixmapCache::Manager PixmapManager;
typedef XpSharedPtr<XpPixmapBase> Pixmap;

constexpr unsigned long MiB = 1024ul * 1024ul;

std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// A display pixmap whose bytes follow from `seed`, so two pixmaps compare by content.
Pixmap MakePixmap(long width, long height, unsigned seed)
{
    auto* pixmap = XpNewPixmap<XpPixmapCache>(width, height);
    auto* bytes = static_cast<unsigned char*>(pixmap->m_data);
    for (int32_t i = 0; i < pixmap->m_length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + seed * 31 + (i >> 10));
    return Pixmap(pixmap);
}

bool SameBytes(const Pixmap& a, const Pixmap& b)
{
    return a && b && a->m_width == b->m_width && a->m_height == b->m_height && a->m_length == b->m_length &&
           std::memcmp(a->m_data, b->m_data, static_cast<size_t>(a->m_length)) == 0;
}

// Restores the manager's limits after a test changed them.
template <class Manager>
class ScopedLimits
{
public:
    ScopedLimits(unsigned long memoryStart, unsigned long memoryStop, unsigned long storageStart,
                 unsigned long storageStop)
        : m_saved{Manager::m_stCacheStateMemory_Start.load(), Manager::m_stCacheStateMemory_Stop.load(),
                  Manager::m_stCacheStateStorage_Start.load(), Manager::m_stCacheStateStorage_Stop.load()},
          m_span(Manager::m_stSpanTime_TestPageOut.load())
    {
        Set(memoryStart, memoryStop, storageStart, storageStop);
        // The tests run passes themselves; the worker stays asleep.
        Manager::m_stSpanTime_TestPageOut = 3600 * 1000;
    }
    ~ScopedLimits()
    {
        Set(m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
        Manager::m_stSpanTime_TestPageOut = m_span;
    }
    static void Set(unsigned long memoryStart, unsigned long memoryStop, unsigned long storageStart,
                    unsigned long storageStop)
    {
        Manager::m_stCacheStateMemory_Start = memoryStart;
        Manager::m_stCacheStateMemory_Stop = memoryStop;
        Manager::m_stCacheStateStorage_Start = storageStart;
        Manager::m_stCacheStateStorage_Stop = storageStop;
    }

private:
    unsigned long m_saved[4];
    long m_span;
};

// The settings the browser applies for a maximum cache size of `megabytes`.
template <class Manager>
ScopedLimits<Manager> BrowserLimits(unsigned long megabytes)
{
    const unsigned long storage = megabytes << 20;
    return ScopedLimits<Manager>(100 * MiB, 50 * MiB, storage, storage / 4 * 3);
}

// ---------------------------------------------------------------------------------------------
// The manager's arithmetic, over payloads that only pretend to hold and write bytes, so limits of
// gigabytes cost nothing.

struct FakePayload
{
    static inline std::vector<std::string> log; // "write N", "out N", "remove N"
    static inline long nextId = 0;

    long id = nextId++;
    long bytes = 0;     // in memory
    long fileBytes = 0; // what a write reports
    bool held = false;

    void forDiskCache_Initialize(long, void (*)(long)) {}
    static bool forDiskCache_Compare(const FakePayload&, long a, const FakePayload&, long b) { return a < b; }
    long forDiskCache_getInstanceSize() const { return held ? bytes : 0; }
    long forDiskCache_createDiskCache()
    {
        if (!held)
            return 0;
        log.push_back("write " + std::to_string(id));
        return fileBytes;
    }
    long forDiskCache_pageOut()
    {
        log.push_back("out " + std::to_string(id));
        held = false;
        return bytes;
    }
    bool forDiskCache_pageIn()
    {
        held = true;
        return true;
    }
    void forDiskCache_pageInWithoutCache() {}
    void forDiskCache_removeDiskCache() { log.push_back("remove " + std::to_string(id)); }
};

typedef XpDiskCache<FakePayload> FakeCache;
typedef FakeCache::Manager FakeManager;

// `count` entries of `bytes` each, used in creation order (the first is the least recently used).
std::vector<std::unique_ptr<FakeCache>> FakeEntries(int count, long bytes, long fileBytes)
{
    FakePayload::log.clear();
    std::vector<std::unique_ptr<FakeCache>> entries;
    for (int i = 0; i < count; ++i)
    {
        entries.push_back(std::make_unique<FakeCache>());
        FakePayload& payload = entries.back()->GetObject();
        payload.id = i;
        payload.bytes = bytes;
        payload.fileBytes = fileBytes;
        payload.held = true;
        entries.back()->Stamp();
    }
    return entries;
}

long InMemory(const std::vector<std::unique_ptr<FakeCache>>& entries)
{
    long count = 0;
    for (const auto& entry : entries)
        count += entry->GetObject().held ? 1 : 0;
    return count;
}

long WithFile(const std::vector<std::unique_ptr<FakeCache>>& entries)
{
    long count = 0;
    for (const auto& entry : entries)
        count += entry->IsEnableDiskCache() ? 1 : 0;
    return count;
}

TEST(DiskCacheManager, LimitsOfTheBrowserSettings)
{
    struct Case
    {
        const char* what;
        unsigned long maximumMegabytes;
        int entries;
        long bytes;
        long fileBytes;
        long inMemoryAfter;
        long filesAfter;
        long pagedOut;
    };
    const long five = static_cast<long>(5 * MiB);
    const long quarter = static_cast<long>(256 * MiB);
    const Case cases[] = {
        // 20 x 5 MiB is exactly the start limit: nothing moves.
        {"at 100 MiB", 2048, 20, five, five + 12, 20, 0, 0},
        // 150 MiB goes down to 50 MiB: the 20 oldest are written and paged out.
        {"above 100 MiB", 2048, 30, five, five + 12, 10, 20, 20},
        // 0 MB keeps no file: each page-out's file goes at once.
        {"0 MB", 0, 30, five, five + 12, 10, 0, 20},
        // 8 files of 256 MiB are exactly 2147483648 bytes: kept. The 9th goes above, and the three
        // oldest go down to 1610612736; the 12th does the same again.
        {"2048 MB", 2048, 12, quarter, quarter, 0, 6, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto limits = BrowserLimits<FakeManager>(c.maximumMegabytes);
        auto entries = FakeEntries(c.entries, c.bytes, c.fileBytes);
        XpSingleton<FakeManager> manager;
        const FakeManager::PassResult result = manager->RunPass();
        EXPECT_EQ(result.pagedOut, c.pagedOut);
        EXPECT_EQ(InMemory(entries), c.inMemoryAfter);
        EXPECT_EQ(WithFile(entries), c.filesAfter);
        // Oldest first: the paged-out entries are the first ones made.
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(entries[i]->GetObject().held, i >= c.entries - c.inMemoryAfter) << i;
        // A second pass finds memory within the limits: the hysteresis holds.
        FakePayload::log.clear();
        EXPECT_EQ(manager->RunPass().pagedOut, 0);
        EXPECT_TRUE(FakePayload::log.empty());
    }
}

TEST(DiskCacheManager, StorageStartsDeletingOnlyAboveTheStartLimit)
{
    auto limits = BrowserLimits<FakeManager>(2048);
    const long quarter = static_cast<long>(256 * MiB);
    auto entries = FakeEntries(12, quarter, quarter);
    XpSingleton<FakeManager> manager;
    manager->RunPass();
    const std::vector<std::string> expected = {
        "write 0", "out 0", "write 1", "out 1", "write 2", "out 2", "write 3", "out 3", "write 4", "out 4",
        "write 5", "out 5", "write 6", "out 6", "write 7", "out 7", "write 8", "out 8", "remove 0", "remove 1",
        "remove 2", "write 9", "out 9", "write 10", "out 10", "write 11", "out 11", "remove 3", "remove 4",
        "remove 5"};
    EXPECT_EQ(FakePayload::log, expected);
}

// Files of paged-out images still take disk space: they count against the storage limits in the
// passes after the one that wrote them.
TEST(DiskCacheManager, FilesOfEarlierPassesCount)
{
    auto limits = ScopedLimits<FakeManager>(100, 0, 350, 250);
    auto entries = FakeEntries(3, 100, 100);
    XpSingleton<FakeManager> manager;
    manager->RunPass();
    ASSERT_EQ(WithFile(entries), 3);
    ASSERT_EQ(InMemory(entries), 0);

    auto later = FakeEntries(2, 100, 100);
    manager->RunPass();
    // 4 files of 100 bytes pass 350: the two oldest go, down to 250.
    EXPECT_EQ(WithFile(entries), 1);
    EXPECT_TRUE(entries[2]->IsEnableDiskCache());
    EXPECT_EQ(WithFile(later), 2);
}

// ---------------------------------------------------------------------------------------------
// Real cache files, each test in a folder of its own.

class DiskCacheFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(XpStringT<char>(m_root.Root().c_str())));
        m_folder = m_root.Root() + "/MRS_GallerioCache";
    }
    void TearDown() override { XpDiskCachedPixmapBase::Finalize(); }

    // Files in the cache folder.
    std::set<std::string> Files() const
    {
        struct stat info;
        return ::lstat(m_folder.c_str(), &info) == 0 ? xptest::Names(m_folder) : std::set<std::string>();
    }

    // Every image in memory is written and paged out.
    static PixmapManager::PassResult PageOutAll()
    {
        XpSingleton<PixmapManager> manager;
        return manager->RunPass();
    }

    static void Crop(PixmapCache& cache, const Pixmap& source, XpRectTemplate<long> rect)
    {
        XpSingleLock hold(&cache.GetLock());
        ASSERT_TRUE(cache.GetObject().Initialize(source, rect));
        cache.Stamp();
    }

    static Pixmap Current(PixmapCache& cache)
    {
        XpSingleLock hold(&cache.GetLock());
        return cache.GetObject().GetPixmap();
    }

    xptest::TempFolder m_root{"diskcache"};
    std::string m_folder;
    ScopedLimits<PixmapManager> m_limits{0, 0, 1ul << 40, 1ul << 40};
};

TEST_F(DiskCacheFiles, PageOutAndInGiveTheSameBytes)
{
    const Pixmap source = MakePixmap(300, 200, 1);
    PixmapCache cache;
    Crop(cache, source, XpRectTemplate<long>(40, 30, 240, 130));
    const Pixmap before = Current(cache);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->m_width, 200);
    // The crop's first row starts at the source's pixel (40, 30).
    EXPECT_EQ(std::memcmp(before->m_data, static_cast<unsigned char*>(source->m_data) + (30 * 300 + 40) * 4, 200 * 4),
              0);
    const Pixmap kept = Pixmap(before->Clone());

    const PixmapManager::PassResult pass = PageOutAll();
    EXPECT_EQ(pass.filesWritten, 1);
    EXPECT_EQ(pass.pagedOut, 1);
    EXPECT_FALSE(cache.IsInMemory());
    EXPECT_FALSE(Current(cache));

    const std::string path = S(cache.GetObject().GetCacheFilename());
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 200 * 100 * 4 + 12);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(m_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    cache.PageIn();
    EXPECT_TRUE(cache.IsInMemory());
    EXPECT_TRUE(cache.IsEnableDiskCache());
    EXPECT_TRUE(SameBytes(Current(cache), kept));
}

TEST_F(DiskCacheFiles, NamesAreOnePerEntryInOneFolderAndNeverReused)
{
    std::set<std::string> seen;
    for (int round = 0; round < 3; ++round)
    {
        PixmapCache a;
        PixmapCache b;
        Crop(a, MakePixmap(8, 8, 1), XpRectTemplate<long>(0, 0, 8, 8));
        Crop(b, MakePixmap(8, 8, 2), XpRectTemplate<long>(0, 0, 8, 8));
        PageOutAll();
        for (PixmapCache* cache : {&a, &b})
        {
            const std::string path = S(cache->GetObject().GetCacheFilename());
            ASSERT_EQ(path.rfind('/'), m_folder.size());
            ASSERT_EQ(path.compare(0, m_folder.size(), m_folder), 0);
            const std::string name = path.substr(m_folder.size() + 1);
            EXPECT_TRUE(XpDiskCacheFile::IsCacheFileName(name.c_str())) << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
        EXPECT_EQ(Files().size(), 2u);
    }
    // Entries remove their files when they go.
    EXPECT_TRUE(Files().empty());
}

TEST_F(DiskCacheFiles, TheFolderIsPrivateAndJoinedWithOneSlash)
{
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
    for (const std::string& configured : {m_root.Root(), m_root.Root() + "/"})
    {
        ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(XpStringT<char>(configured.c_str())));
        EXPECT_EQ(S(XpDiskCachedPixmapBase::GetDirectoryPath()), m_folder);
    }
    struct stat info;
    ASSERT_EQ(::lstat(m_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(DiskCacheFiles, AReplacedImageWritesANewFile)
{
    PixmapCache cache;
    Crop(cache, MakePixmap(64, 64, 1), XpRectTemplate<long>(0, 0, 32, 32));
    EXPECT_EQ(PageOutAll().filesWritten, 1);
    cache.PageIn();
    ASSERT_TRUE(cache.IsEnableDiskCache());

    // A crop of the same size reuses the pixmap; the old file no longer counts.
    const Pixmap second = MakePixmap(64, 64, 2);
    const XpPixmapBase* reused = Current(cache).get();
    Crop(cache, second, XpRectTemplate<long>(16, 16, 48, 48));
    EXPECT_EQ(Current(cache).get(), reused);
    EXPECT_FALSE(cache.IsEnableDiskCache());
    const Pixmap expected = Pixmap(Current(cache)->Clone());

    const PixmapManager::PassResult pass = PageOutAll();
    EXPECT_EQ(pass.filesWritten, 1);
    EXPECT_EQ(pass.pagedOut, 1);
    cache.PageIn();
    EXPECT_TRUE(SameBytes(Current(cache), expected));
}

TEST_F(DiskCacheFiles, ZeroMegabytesLosesPagedOutImages)
{
    ScopedLimits<PixmapManager>::Set(0, 0, 0, 0);
    PixmapCache cache;
    Crop(cache, MakePixmap(16, 16, 1), XpRectTemplate<long>(0, 0, 16, 16));
    const PixmapManager::PassResult pass = PageOutAll();
    EXPECT_EQ(pass.pagedOut, 1);
    EXPECT_EQ(pass.filesRemoved, 1);
    EXPECT_TRUE(Files().empty());
    // Back in memory but empty: its owner renders it again.
    cache.PageIn();
    EXPECT_TRUE(cache.IsInMemory());
    EXPECT_FALSE(Current(cache));
}

// A changed file must neither size a pixmap nor be read past its block: the page-in fails, and the
// entry is in memory but empty.
TEST_F(DiskCacheFiles, AFileWhoseHeaderLiesIsRefused)
{
    struct Case
    {
        const char* what;
        uint32_t width, height, length;
        long extraBytes; // added to (or cut from) the pixel block
    };
    const Case cases[] = {
        {"count differs from the sides", 16, 16, 16 * 16 * 4 + 4, 0},
        {"count and file agree, the sides do not", 32, 32, 16 * 16 * 4, 0},
        {"truncated file", 16, 16, 16 * 16 * 4, -1},
        {"one byte more", 16, 16, 16 * 16 * 4, 1},
        {"side above 65535", 65536, 1, 65536 * 4, 65536 * 4 - 16 * 16 * 4},
        {"zero width", 0, 16, 0, -16 * 16 * 4},
        {"huge sides wrapping to the count", 0x40000000, 4, 0, -16 * 16 * 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PixmapCache cache;
        Crop(cache, MakePixmap(16, 16, 3), XpRectTemplate<long>(0, 0, 16, 16));
        PageOutAll();
        const std::string path = S(cache.GetObject().GetCacheFilename());
        std::string bytes = xptest::ReadFile(path);
        ASSERT_EQ(bytes.size(), 16u * 16u * 4u + 12u);
        const uint32_t header[3] = {c.width, c.height, c.length};
        std::memcpy(bytes.data(), header, sizeof header);
        bytes.resize(static_cast<size_t>(static_cast<long>(bytes.size()) + c.extraBytes), 'x');
        ASSERT_TRUE(xptest::WriteFile(path, bytes));

        cache.PageIn();
        EXPECT_TRUE(cache.IsInMemory());
        EXPECT_FALSE(cache.IsEnableDiskCache());
        EXPECT_FALSE(Current(cache));
    }
}

TEST_F(DiskCacheFiles, AFileReplacedByALinkIsNeitherFollowedNorRead)
{
    const std::string target = m_root.Path("elsewhere");
    PixmapCache cache;
    Crop(cache, MakePixmap(16, 16, 3), XpRectTemplate<long>(0, 0, 16, 16));
    PageOutAll();
    const std::string path = S(cache.GetObject().GetCacheFilename());
    ASSERT_TRUE(xptest::WriteFile(target, xptest::ReadFile(path)));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    cache.PageIn();
    EXPECT_FALSE(Current(cache));
    EXPECT_FALSE(cache.IsEnableDiskCache());

    // Writing over a planted link fails instead of truncating its target; the image stays.
    const std::string before = xptest::ReadFile(target);
    Crop(cache, MakePixmap(16, 16, 4), XpRectTemplate<long>(0, 0, 16, 16));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    const PixmapManager::PassResult pass = PageOutAll();
    EXPECT_EQ(pass.filesWritten, 0);
    EXPECT_EQ(pass.pagedOut, 0);
    EXPECT_TRUE(Current(cache));
    EXPECT_EQ(xptest::ReadFile(target), before);
}

TEST_F(DiskCacheFiles, QuitRemovesOnlyCacheFiles)
{
    const std::string outside = m_root.Path("precious");
    ASSERT_TRUE(xptest::WriteFile(outside, "keep me"));
    {
        PixmapCache a;
        PixmapCache b;
        Crop(a, MakePixmap(8, 8, 1), XpRectTemplate<long>(0, 0, 8, 8));
        Crop(b, MakePixmap(8, 8, 2), XpRectTemplate<long>(0, 0, 8, 8));
        PageOutAll();
        ASSERT_EQ(Files().size(), 2u);
        // Cache-like names that are not our regular files, and a file with another name.
        ASSERT_EQ(::symlink(outside.c_str(), (m_folder + "/abc").c_str()), 0);
        ASSERT_EQ(::mkdir((m_folder + "/1f").c_str(), 0700), 0);
        for (const char* name : {"notes.txt", "0a", "ABC", "12345678901234567"})
            ASSERT_TRUE(xptest::WriteFile(m_folder + "/" + name, "user's"));
        XpDiskCachedPixmapBase::Finalize();
        EXPECT_EQ(Files(), (std::set<std::string>{"0a", "12345678901234567", "1f", "ABC", "abc", "notes.txt"}));
    }
    EXPECT_EQ(xptest::ReadFile(outside), "keep me");

    // Emptied of cache files alone, the folder itself goes.
    ASSERT_EQ(::unlink((m_folder + "/abc").c_str()), 0);
    ASSERT_EQ(::rmdir((m_folder + "/1f").c_str()), 0);
    for (const char* name : {"notes.txt", "0a", "ABC", "12345678901234567"})
        ASSERT_EQ(::unlink((m_folder + "/" + name).c_str()), 0);
    ASSERT_TRUE(xptest::WriteFile(m_folder + "/2a", "stale"));
    XpDiskCachedPixmapBase::Finalize();
    struct stat info;
    EXPECT_NE(::lstat(m_folder.c_str(), &info), 0);
}

TEST_F(DiskCacheFiles, AFolderThatIsALinkIsRefused)
{
    xptest::TempFolder other{"diskcache-other"};
    const std::string planted = other.Path("3c");
    ASSERT_TRUE(xptest::WriteFile(planted, "someone's"));
    xptest::TempFolder configured{"diskcache-link"};
    ASSERT_EQ(::symlink(other.Root().c_str(), configured.Path("MRS_GallerioCache").c_str()), 0);

    EXPECT_FALSE(XpDiskCachedPixmapBase::Initialize(XpStringT<char>(configured.Root().c_str())));
    {
        PixmapCache cache;
        Crop(cache, MakePixmap(8, 8, 1), XpRectTemplate<long>(0, 0, 8, 8));
        const PixmapManager::PassResult pass = PageOutAll();
        EXPECT_EQ(pass.filesWritten, 0);
        EXPECT_EQ(pass.pagedOut, 0);
        EXPECT_TRUE(Current(cache));
    }
    XpDiskCachedPixmapBase::Finalize();
    EXPECT_EQ(other.Names(), (std::set<std::string>{"3c"}));
    EXPECT_EQ(xptest::ReadFile(planted), "someone's");
}

// Runs `body` in a child process and answers its exit code; 127 when it died.
template <class Body>
int InChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// A full disk: the file-size limit makes every write of more than a few bytes fail.
TEST_F(DiskCacheFiles, AFailedWriteKeepsTheOnlyCopy)
{
    const int code = InChild([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        PixmapCache cache;
        {
            XpSingleLock hold(&cache.GetLock());
            if (!cache.GetObject().Initialize(MakePixmap(64, 64, 5), XpRectTemplate<long>(0, 0, 64, 64)))
                return 11;
        }
        const Pixmap kept = Pixmap(Current(cache)->Clone());
        const PixmapManager::PassResult pass = PageOutAll();
        if (pass.filesWritten != 0 || pass.pagedOut != 0)
            return 12;
        if (!cache.IsInMemory() || cache.IsEnableDiskCache() || !SameBytes(Current(cache), kept))
            return 13;
        if (!Files().empty()) // no partial file is left
            return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A run killed during passes leaves files; the next start removes them and reads none of them.
TEST_F(DiskCacheFiles, FilesOfAKilledRunAreRemovedAtStart)
{
    ScopedLimits<PixmapManager>::Set(0, 0, 1ul << 40, 1ul << 40);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(ready[0]);
        std::vector<std::unique_ptr<PixmapCache>> caches;
        for (unsigned i = 0; i < 8; ++i)
            caches.push_back(std::make_unique<PixmapCache>());
        XpSingleton<PixmapManager> manager;
        for (unsigned round = 0;; ++round)
        {
            // Half the entries take a new crop each round, so files are always there.
            for (unsigned i = round % 2; i < caches.size(); i += 2)
            {
                // As a preview does: the entry is paged in before it takes a new crop.
                caches[i]->PageIn();
                XpSingleLock hold(&caches[i]->GetLock());
                caches[i]->GetObject().Initialize(MakePixmap(32, 32, round + i), XpRectTemplate<long>(0, 0, 32, 32));
            }
            manager->RunPass();
            if (round == 2)
                (void)!::write(ready[1], "r", 1);
        }
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(Files().empty());

    // The files' names come back in this run: a stale one must never be read as an entry's.
    ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(XpStringT<char>(m_root.Root().c_str())));
    EXPECT_TRUE(Files().empty());
    std::vector<std::unique_ptr<PixmapCache>> caches;
    for (unsigned i = 0; i < 8; ++i)
    {
        caches.push_back(std::make_unique<PixmapCache>());
        caches.back()->PageIn();
        EXPECT_FALSE(Current(*caches.back()));
    }
}

// ---------------------------------------------------------------------------------------------
// The memory LRU.

struct Sized
{
    std::map<const XpPixmapBase*, long> bytes;
    long operator()(const Pixmap& pixmap) const
    {
        const auto it = bytes.find(pixmap.get());
        return it == bytes.end() ? 0 : it->second;
    }
};

TEST(PreviewLRU, TotalFollowsTheList)
{
    LRU<Pixmap> lru;
    lru.SetLimit(LRU<Pixmap>::previewLimit);
    Sized size;
    std::vector<Pixmap> pixmaps;
    for (unsigned i = 0; i < 4; ++i)
    {
        pixmaps.push_back(MakePixmap(1, 1, i));
        size.bytes[pixmaps.back().get()] = 60 * MiB;
    }
    lru.NotifyUsed(pixmaps[0], size);
    lru.NotifyUsed(pixmaps[1], size);
    lru.NotifyUsed(pixmaps[1], size); // already at the front: only moves
    EXPECT_EQ(lru.GetTotal(), 120 * MiB);
    lru.NotifyUsed(pixmaps[0], size); // 1 is now the oldest
    lru.NotifyUsed(pixmaps[2], size);
    lru.NotifyUsed(pixmaps[3], size); // 240 MiB: the oldest goes
    EXPECT_EQ(lru.GetTotal(), 180 * MiB);
    EXPECT_FALSE(lru.Contains(pixmaps[1]));
    EXPECT_TRUE(lru.Contains(pixmaps[0]));

    // Closing previews gives their bytes back, so new images are kept again.
    lru.erase(pixmaps[0]);
    lru.erase(pixmaps[2]);
    lru.erase(pixmaps[2]); // not listed any more: nothing to give back
    EXPECT_EQ(lru.GetTotal(), 60 * MiB);
    lru.NotifyUsed(pixmaps[1], size);
    lru.NotifyUsed(pixmaps[2], size);
    EXPECT_EQ(lru.GetCount(), 3u);
    EXPECT_EQ(lru.GetTotal(), 180 * MiB);

    // One image above the budget leaves at once and takes nothing with it.
    const Pixmap huge = MakePixmap(1, 1, 9);
    size.bytes[huge.get()] = static_cast<long>(LRU<Pixmap>::previewLimit) + 4;
    lru.NotifyUsed(huge, size);
    EXPECT_FALSE(lru.Contains(huge));
    EXPECT_EQ(lru.GetCount(), 0u);
    EXPECT_EQ(lru.GetTotal(), 0u);
}

TEST(PreviewLRU, DroppedImagesAreReleased)
{
    LRU<Pixmap> lru;
    lru.SetLimit(100);
    XpWeakPtr<XpPixmapBase> weak;
    {
        const Pixmap first = MakePixmap(1, 1, 1);
        weak = first;
        lru.NotifyUsed(first, [](const Pixmap&) { return 60L; });
    }
    EXPECT_TRUE(weak.lock());
    lru.NotifyUsed(MakePixmap(1, 1, 2), [](const Pixmap&) { return 60L; });
    EXPECT_FALSE(weak.lock());
}

// The load thread marks images used while other threads destroy previews, and the manager pages
// entries out meanwhile.
TEST(DiskCacheThreads, LoadAndDestroyingThreadsWithTheManagerRunning)
{
    xptest::TempFolder root{"diskcache"};
    ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(XpStringT<char>(root.Root().c_str())));
    ScopedLimits<PixmapManager> limits(16 * 1024, 8 * 1024, 64 * 1024, 32 * 1024);
    PixmapManager::m_stSpanTime_TestPageOut = 1;

    LRU<Pixmap> lru;
    lru.SetLimit(64 * 1024);
    const auto size = [](const Pixmap& p) { return p ? static_cast<long>(p->m_length) : 0L; };
    std::mutex handoffMutex;
    std::vector<std::pair<Pixmap, std::unique_ptr<PixmapCache>>> handoff;
    std::atomic<bool> done{false};

    std::thread load([&] {
        for (unsigned i = 0; i < 400; ++i)
        {
            const Pixmap image = MakePixmap(32, 32, i);
            auto cache = std::make_unique<PixmapCache>();
            {
                XpSingleLock hold(&cache->GetLock());
                cache->GetObject().Initialize(image, XpRectTemplate<long>(0, 0, 24, 24));
            }
            cache->Stamp();
            lru.NotifyUsed(image, size);
            cache->PageIn();
            std::lock_guard<std::mutex> hold(handoffMutex);
            handoff.emplace_back(image, std::move(cache));
        }
        done = true;
    });
    xptest::RunThreads(2, [&](int) {
        while (true)
        {
            std::pair<Pixmap, std::unique_ptr<PixmapCache>> taken;
            {
                std::lock_guard<std::mutex> hold(handoffMutex);
                if (handoff.empty())
                {
                    if (done)
                        return;
                    continue;
                }
                taken = std::move(handoff.back());
                handoff.pop_back();
            }
            taken.second->PageIn();
            lru.erase(taken.first);
        }
    });
    load.join();
    EXPECT_EQ(lru.GetTotal(), 0u);
    XpDiskCachedPixmapBase::Finalize();
}

} // namespace
