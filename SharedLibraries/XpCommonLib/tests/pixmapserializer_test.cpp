/*
 * Checks saving pixmaps to disk and loading them back by comparing the bytes on disk with bytes
 * built by hand. Each fixture test works in its own temporary directory, so a listing of that
 * directory also reveals files that should not be there. The expected layout is a 12-byte header
 * of width, height and block length, followed by the pixel bytes. The tests cover the round trip,
 * the clamped rectangle form, saves that must write nothing, and damaged files that must be
 * refused without touching the caller's pointer.
 */
#include "XpPixmapSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

class PixmapSerializerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pixmapserializer-XXXXXX";
        // mkdtemp overwrites the X's in place, so the pattern needs writable storage and m_dir can
        // be set only afterwards. If it fails, m_dir stays empty and TearDown finds nothing to
        // delete.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files go first. Subdirectories are not
        // handled, so a test must not create one.
        for (const std::string& name : entries())
            ::unlink((m_dir + "/" + name).c_str());
        ::rmdir(m_dir.c_str());
    }

    // The names come in whatever order readdir gives, so compare the result only with an empty
    // list or a single name.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_dir.c_str()))
        {
            while (const dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    static std::vector<unsigned char> read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& file, const std::vector<unsigned char>& bytes)
    {
        // The temporary stream truncates an existing file and closes at the end of this statement,
        // so the bytes can be read back by the next call.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::string m_dir;
};

// Fills the block with 1, 2, 3 and so on, wrapping to 0 after 255. In the small blocks used here
// no two bytes are equal, so a shifted or swapped row shows up.
XpSharedPtr<XpPixmapBase> makePixmap(long width, long height)
{
    auto* pixmap = new XpPixmapCache;
    EXPECT_EQ(pixmap->Create(width, height), 0);
    auto* bytes = static_cast<unsigned char*>(pixmap->m_data);
    for (long i = 0; i < pixmap->m_length; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    return XpSharedPtr<XpPixmapBase>(pixmap);
}

std::vector<unsigned char> header(int32_t width, int32_t height, int32_t length)
{
    // The fields are copied in the machine's own byte order, not in a fixed one.
    std::vector<unsigned char> bytes(12);
    std::memcpy(&bytes[0], &width, 4);
    std::memcpy(&bytes[4], &height, 4);
    std::memcpy(&bytes[8], &length, 4);
    return bytes;
}

TEST_F(PixmapSerializerTest, SavesAndLoadsTheBlockWithItsHeader)
{
    XpSharedPtr<XpPixmapBase> pixmap = makePixmap(2, 1);
    EXPECT_EQ(XpPixmapSerializer::Save(pixmap, path("a").c_str()), 20);
    // Two pixels of 4 bytes give a block of 8, and 12 more for the header make the 20 returned by
    // Save. The 3 x 2 pixmap below gives 24 + 12 = 36.
    std::vector<unsigned char> expected = header(2, 1, 8);
    for (int i = 1; i <= 8; ++i)
        expected.push_back(static_cast<unsigned char>(i));
    EXPECT_EQ(read(path("a")), expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"a"}); // no temporary left behind

    XpSharedPtr<XpPixmapBase> loaded;
    ASSERT_TRUE(XpPixmapSerializer::Load(loaded, path("a").c_str()));
    ASSERT_NE(dynamic_cast<XpPixmapCache*>(loaded.get()), nullptr);
    EXPECT_EQ(loaded->Width(), 2);
    EXPECT_EQ(loaded->Height(), 1);
    ASSERT_EQ(loaded->m_length, 8);
    EXPECT_EQ(std::memcmp(loaded->m_data, pixmap->m_data, 8), 0);

    // Saving again replaces the file.
    XpSharedPtr<XpPixmapBase> bigger = makePixmap(3, 2);
    EXPECT_EQ(XpPixmapSerializer::Save(bigger, path("a").c_str()), 36);
    EXPECT_EQ(read(path("a")).size(), 36u);

    // The temporary's name does not grow with the file's: the longest name saves too.
    const std::string longest(255, 'p');
    EXPECT_EQ(XpPixmapSerializer::Save(pixmap, path(longest.c_str()).c_str()), 20);
    EXPECT_EQ(read(path(longest.c_str())), expected);
}

TEST_F(PixmapSerializerTest, RectangleFormWritesTheClampedPart)
{
    XpSharedPtr<XpPixmapBase> pixmap = makePixmap(4, 3);
    // Partly outside: only columns 2, 3 of rows 1, 2 remain.
    EXPECT_EQ(XpPixmapSerializer::Save(pixmap, path("part").c_str(), XpRectTemplate<long>(2, 1, 9, 9)),
              12 + 16);
    const std::vector<unsigned char> bytes = read(path("part"));
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), header(2, 2, 16));
    const auto* source = static_cast<const unsigned char*>(pixmap->m_data);
    // Source rows are 4 * 4 = 16 bytes apart, so column 2 of row 1 starts at byte 24 and that of
    // row 2 at byte 40. The saved rows lie back to back, at 12 and 20.
    EXPECT_EQ(std::memcmp(&bytes[12], source + 1 * 16 + 2 * 4, 8), 0);
    EXPECT_EQ(std::memcmp(&bytes[20], source + 2 * 16 + 2 * 4, 8), 0);

    // Nothing inside, or not a display pixmap: nothing written.
    EXPECT_EQ(XpPixmapSerializer::Save(pixmap, path("none").c_str(), XpRectTemplate<long>(5, 0, 9, 9)), 0);
    XpSharedPtr<XpPixmapBase> rgb(new XpPixmapRGB8);
    ASSERT_EQ(rgb->Create(2, 2), 0);
    EXPECT_EQ(XpPixmapSerializer::Save(rgb, path("none").c_str(), XpRectTemplate<long>(0, 0, 2, 2)), 0);
    EXPECT_EQ(::access(path("none").c_str(), F_OK), -1);
}

TEST_F(PixmapSerializerTest, NothingToWriteOrNowhereToWriteGivesZero)
{
    XpSharedPtr<XpPixmapBase> none;
    EXPECT_EQ(XpPixmapSerializer::Save(none, path("a").c_str()), 0);
    XpSharedPtr<XpPixmapBase> empty(new XpPixmapCache);
    EXPECT_EQ(XpPixmapSerializer::Save(empty, path("a").c_str()), 0);
    XpSharedPtr<XpPixmapBase> raw(new XpPixmapRawGeometry);
    ASSERT_EQ(raw->Create(4, 4), 0);
    EXPECT_EQ(XpPixmapSerializer::Save(raw, path("a").c_str()), 0);
    XpSharedPtr<XpPixmapBase> pixmap = makePixmap(2, 2);
    EXPECT_EQ(XpPixmapSerializer::Save(pixmap, path("missing/a").c_str()), 0);
    // The listing covers all the saves above at once and would also show a leftover temporary.
    EXPECT_TRUE(entries().empty());
}

TEST_F(PixmapSerializerTest, MissingFileLeavesThePointerAlone)
{
    XpSharedPtr<XpPixmapBase> held = makePixmap(1, 1);
    XpPixmapBase* before = held.get();
    EXPECT_FALSE(XpPixmapSerializer::Load(held, path("nothing").c_str()));
    EXPECT_EQ(held.get(), before);
}

TEST_F(PixmapSerializerTest, TruncatedOrLyingFilesAreRefused)
{
    std::vector<unsigned char> pixels(2 * 3 * 4, 0x5A);
    // Takes the header by value and appends pixel bytes to that copy. The min keeps the end
    // iterator inside the 24 bytes available.
    auto withPixels = [&](std::vector<unsigned char> bytes, size_t count)
    {
        bytes.insert(bytes.end(), pixels.begin(), pixels.begin() + std::min(count, pixels.size()));
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> trailing = withPixels(header(2, 3, 24), 24);
    trailing.push_back(0);
    // 2 x 3 pixels need 24 bytes; 18 would fit 3-byte pixels. 20000 x 20000 x 4 = 1600000000 still
    // fits in 32 bits, so only the real file size exposes it. 65536 x 65536 wraps to 0 in 32 bits
    // and would then agree with its length of 0.
    const Case cases[] = {
        {"empty", {}},
        {"short header", {2, 0, 0, 0, 3, 0}},
        {"truncated pixels", withPixels(header(2, 3, 24), 23)},
        {"trailing byte", trailing},
        {"length smaller than the size", withPixels(header(2, 3, 20), 20)},
        {"length larger than the size", withPixels(header(2, 3, 28), 24)},
        {"RGB length", withPixels(header(2, 3, 18), 18)},
        {"zero width", header(0, 3, 0)},
        {"negative height", withPixels(header(2, -3, 24), 24)},
        {"huge size, consistent length", header(20000, 20000, 1600000000)}, // 1.6 GB claimed, none there
        {"size overflowing 32 bits", header(65536, 65536, 0)},
        {"negative length", header(2, 3, -24)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        write(path("bad"), c.bytes);
        XpSharedPtr<XpPixmapBase> held = makePixmap(1, 1);
        XpPixmapBase* before = held.get();
        EXPECT_FALSE(XpPixmapSerializer::Load(held, path("bad").c_str()));
        EXPECT_EQ(held.get(), before);
        EXPECT_EQ(read(path("bad")), c.bytes); // the file itself is left alone
    }
    // A well-formed file from the same helpers must load, which shows that the refusals above come
    // from the defects. Byte 23 is the last one of the block.
    write(path("good"), withPixels(header(2, 3, 24), 24));
    XpSharedPtr<XpPixmapBase> held;
    ASSERT_TRUE(XpPixmapSerializer::Load(held, path("good").c_str()));
    EXPECT_EQ(static_cast<const unsigned char*>(held->m_data)[23], 0x5A);
}

} // namespace
