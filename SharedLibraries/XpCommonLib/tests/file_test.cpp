/*
 * Exercises one abstract file interface through its two implementations, a file in memory and a
 * file on disk. The integer checks take the abstract type and run on both; after them come the
 * memory file's growth, position and buffer ownership, and then the disk file's opens, errors,
 * locks and dates. Results are numeric codes with 0 for success, and they are compared as plain
 * numbers. Files keep their position, byte order and open state between calls, so the steps inside
 * a test depend on the ones before them. Small probe subclasses make protected state readable
 * without changing it.
 */
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// A temporary folder that also hands out its paths in the library's string type.
class TempFolder : public xptest::TempFolder
{
public:
    TempFolder() : xptest::TempFolder("xpfile") {}
    XpStringT<char> XpPath(const std::string& name) const { return XpStringT<char>(Path(name).c_str()); }
};

using xptest::ReadFile;
using xptest::WriteFile;

// Exposes the state the interface keeps to itself.
class ProbeMemoryFile : public XpMemoryFile
{
public:
    using XpMemoryFile::XpMemoryFile;
    long long Capacity() const { return m_capacity; }
    int32_t Ownership() const { return m_ownership; }
    int32_t FileEndian() const { return m_fileEndian; }
};

// The size is passed explicitly so that zero bytes inside the file are kept. The file needs a
// buffer, as a string cannot be built from a null pointer.
std::string Contents(XpMemoryFile& file)
{
    return std::string(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<size_t>(file.GetSize()));
}

// ---------------------------------------------------------------------------------------------
// Byte orders

template <class T>
void ExpectRoundTrip(XpAbstractFile& file, T value, const std::string& big)
{
    // Writes the value in order 1, which puts the most significant byte first, and in order 2, the
    // reverse. `big` is the expected byte sequence for order 1.
    for (long endian : {1L, 2L})
    {
        // Emptied for each pass, so a shorter value cannot leave bytes of the previous one behind
        // it.
        ASSERT_EQ(file.SetSize(0), 0);
        ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
        ASSERT_EQ(file.WriteInt(value, endian), 0);
        // The position shows how many bytes were written, which is how the 4-byte form of `long`
        // is checked.
        ASSERT_EQ(file.GetCurrentPosition(), static_cast<long long>(big.size()));

        std::string raw(big.size(), '\0');
        ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
        long long done = 0;
        // Looking at the raw bytes catches a write and a read that are wrong in the same way,
        // which the round trip below would not notice.
        ASSERT_EQ(file.Read(raw.data(), static_cast<long long>(raw.size()), &done), 0);
        EXPECT_EQ(raw, endian == 1 ? big : std::string(big.rbegin(), big.rend())) << "endian " << endian;

        T back{};
        ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
        ASSERT_EQ(file.ReadInt(back, endian), 0);
        EXPECT_EQ(back, value) << "endian " << endian;
    }
}

void ExpectAllRoundTrips(XpAbstractFile& file)
{
    // None of the expected strings holds a zero byte, at which the conversion from a literal would
    // stop.
    ExpectRoundTrip<short>(file, static_cast<short>(0x1234), "\x12\x34");
    ExpectRoundTrip<unsigned short>(file, 0xFEDC, "\xFE\xDC");
    ExpectRoundTrip<int32_t>(file, -2, std::string("\xFF\xFF\xFF\xFE", 4));
    ExpectRoundTrip<uint32_t>(file, 0x89ABCDEFu, "\x89\xAB\xCD\xEF");
    // `long` is 8 bytes here but its forms carry a 4-byte field, sign- or zero-extended.
    ExpectRoundTrip<long>(file, -0x12345678L, "\xED\xCB\xA9\x88");
    // The top bit of the 4-byte field is set, so a read that extended the sign would give
    // 0xFFFFFFFFF1020304 and fail.
    ExpectRoundTrip<unsigned long>(file, 0xF1020304ul, "\xF1\x02\x03\x04");
    ExpectRoundTrip<long long>(file, 0x0102030405060708LL, "\x01\x02\x03\x04\x05\x06\x07\x08");
    ExpectRoundTrip<unsigned long long>(file, 0xF0E0D0C0B0A09080ULL, "\xF0\xE0\xD0\xC0\xB0\xA0\x90\x80");
}

TEST(FileEndianTest, IntegersRoundTripInBothOrdersInMemory)
{
    XpMemoryFile file;
    ASSERT_EQ(file.Write("x", 1, nullptr), 0); // SetSize needs a buffer
    ExpectAllRoundTrips(file);
}

TEST(FileEndianTest, IntegersRoundTripInBothOrdersOnDisk)
{
    TempFolder folder;
    XpFile file(folder.XpPath("ints.bin"));
    // Mode 3 creates the missing file and allows both the writes and the reads of the round trips.
    ASSERT_EQ(file.Open(3, 2), 0);
    ExpectAllRoundTrips(file);
}

TEST(FileEndianTest, OrderIsStickyAndEightBitFormsLeaveItAlone)
{
    // Seven bytes, used up exactly by the reads below: two for the short, four for the long and
    // one for the char.
    unsigned char bytes[] = {0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x7F};
    ProbeMemoryFile file(bytes, sizeof bytes, false);
    EXPECT_EQ(file.FileEndian(), 0);

    short s = 0;
    ASSERT_EQ(file.ReadInt(s, 1), 0);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(file.FileEndian(), 1);

    long l = 0;
    // Order 3 means the order the file already has, here the 1 left by the short, so 01 02 03 04
    // reads as 0x01020304.
    ASSERT_EQ(file.ReadInt(l, 3), 0);
    EXPECT_EQ(l, 0x01020304);
    EXPECT_EQ(file.GetCurrentPosition(), 6);

    char c = 0;
    ASSERT_EQ(file.ReadInt(c, 2), 0);
    EXPECT_EQ(c, 0x7F);
    EXPECT_EQ(file.FileEndian(), 1);
    // The position is now 7, the end of the borrowed array, so this write makes the file move to a
    // buffer of its own. The contents go along, which the read from the start below relies on.
    ASSERT_EQ(file.WriteInt(static_cast<unsigned char>(1), 2), 0);
    EXPECT_EQ(file.FileEndian(), 1);

    // Unknown orders are refused and change nothing, also inside an integer read.
    EXPECT_EQ(file.SetFileEndian(7), 0x8000);
    EXPECT_EQ(file.SetFileEndian(3), 0);
    ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
    // The unknown order 9 does not make the read fail; it goes on with the remembered order 1.
    ASSERT_EQ(file.ReadInt(s, 9), 0);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(file.FileEndian(), 1);
}

TEST(FileEndianTest, UnsetOrderReversesIntegers)
{
    unsigned char bytes[] = {0x12, 0x34};
    XpMemoryFile file(bytes, sizeof bytes, 3L, false);
    unsigned short value = 0;
    // Neither the constructor nor this call names an order, and an unset order gives the same
    // result as order 1.
    ASSERT_EQ(file.ReadInt(value, 3), 0);
    EXPECT_EQ(value, 0x1234); // reversed on this little-endian processor
}

TEST(FileEndianTest, ReadPastTheEndReportsIt)
{
    unsigned char bytes[] = {1};
    XpMemoryFile file(bytes, sizeof bytes, false);
    long long value = 0;
    EXPECT_EQ(file.ReadInt(value, 1), 0); // one byte was there: the memory file's short read succeeds
    // The first read used up the only byte, so this one starts at the end.
    EXPECT_EQ(file.ReadInt(value, 1), 0x8103);
}

// ---------------------------------------------------------------------------------------------
// Memory file

TEST(MemoryFileTest, CapacityGrowsInWholeStepsAndShrinks)
{
    ProbeMemoryFile file;
    // The capacity comes out larger than the size asked for, even at an exact multiple: 65536
    // gives 131072 and not 65536.
    EXPECT_EQ(file.ceilMemSize(0), 65536);
    EXPECT_EQ(file.ceilMemSize(65535), 65536);
    EXPECT_EQ(file.ceilMemSize(65536), 131072);

    EXPECT_EQ(file.SetSize(10), 0x8101); // no buffer yet
    // Starts at a value no write returns, so the 1 below must come from the call.
    long long done = -1;
    ASSERT_EQ(file.Write("a", 1, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(file.Capacity(), 65536);
    EXPECT_EQ(file.Ownership(), XpMemoryFile::ownershipOwned);

    // One byte more than the first step of 65536, which forces a second one.
    std::vector<char> big(65537, 'b');
    ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
    ASSERT_EQ(file.Write(big.data(), static_cast<long long>(big.size()), &done), 0);
    EXPECT_EQ(file.Capacity(), 131072);
    EXPECT_EQ(file.GetSize(), 65537);

    ASSERT_EQ(file.SetSize(0), 0);
    // Emptying the file shrinks it to one step but keeps a buffer, so the SetSize(4) further down
    // can succeed.
    EXPECT_EQ(file.Capacity(), 65536);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.GetCurrentPosition(), 0);

    // Growing again shows zeros, never the bytes that were cut off.
    ASSERT_EQ(file.SetSize(4), 0);
    EXPECT_EQ(Contents(file), std::string(4, '\0'));
}

TEST(MemoryFileTest, ShortReadThenEndOfFile)
{
    XpMemoryFile file;
    ASSERT_EQ(file.Write("abcd", 4, nullptr), 0);
    ASSERT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0);
    char out[10] = {};
    long long done = 0;
    // A memory file reports a short read as success and gives the real count. The disk file
    // returns 0x8103 for the same case, so callers of the interface have to look at the count.
    EXPECT_EQ(file.Read(out, 10, &done), 0);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(file.Read(out, 10, &done), 0x8103);
    EXPECT_EQ(done, 0);
    // The arguments are checked before the position: at the end of the file a zero length gives
    // 0x8102 and not 0x8103.
    EXPECT_EQ(file.Read(out, 0, &done), 0x8102);
    EXPECT_EQ(file.Read(nullptr, 4, &done), 0x8102);
}

TEST(MemoryFileTest, SeeksAndWritesPastTheEnd)
{
    XpMemoryFile file;
    ASSERT_EQ(file.Write("ab", 2, nullptr), 0);
    // Size 2 plus 3 gives position 5. The write puts z there and fills bytes 2 to 4 with zeros,
    // for a size of 6.
    ASSERT_EQ(file.Seek(3, XpAbstractFile::seekEnd), 0);
    ASSERT_EQ(file.Write("z", 1, nullptr), 0);
    EXPECT_EQ(Contents(file), std::string("ab\0\0\0z", 6));

    ASSERT_EQ(file.Seek(-1, XpAbstractFile::seekCurrent), 0);
    EXPECT_EQ(file.GetCurrentPosition(), 5);
    // 5 - 6 would be -1; the seek is refused and the position stays where it was.
    EXPECT_EQ(file.Seek(-6, XpAbstractFile::seekCurrent), 0x8102);
    EXPECT_EQ(file.GetCurrentPosition(), 5);
    EXPECT_EQ(file.Seek(-1, XpAbstractFile::seekBegin), 0x8102);

    ASSERT_EQ(file.SetSize(3), 0);
    // The position was 5, past the new end, and is pulled back to the new size.
    EXPECT_EQ(file.GetCurrentPosition(), 3);
}

TEST(MemoryFileTest, OpenForWritingEmptiesAndDatesAreKept)
{
    XpMemoryFile file;
    EXPECT_EQ(file.Open(2, 2), 0); // without a buffer there is nothing to empty
    ASSERT_EQ(file.Write("abc", 3, nullptr), 0);
    // A second Open without a Close succeeds here, while the disk file answers it with 0x8107.
    EXPECT_EQ(file.Open(2, 2), 0);
    EXPECT_EQ(file.GetSize(), 0);

    XpDateTime created, modified, accessed;
    EXPECT_EQ(file.GetDateTime(&created, &modified, &accessed), 0);
    EXPECT_TRUE(created.IsValid());
    EXPECT_TRUE(modified.IsValid());
    EXPECT_TRUE(file.GetLastAccessDateTime().IsValid());
    EXPECT_EQ(file.SetDateTime(&created, nullptr, nullptr), 0x8116);
    // Only the fixed 12 characters are compared, as the rest of the name is not fixed by this
    // test.
    EXPECT_EQ(std::strncmp(file.GetVisibleName().GetBuffer(), "Memory File(", 12), 0);
    EXPECT_LE(file.GetVisibleName().Length(), 63);
}

TEST(MemoryFileTest, AttachDetachAndBorrowedBuffers)
{
    // Shared by the first two blocks, whose order matters: the first turns w into A, and the
    // second expects Axyz.
    char borrowed[4] = {'w', 'x', 'y', 'z'};
    {
        ProbeMemoryFile file(borrowed, sizeof borrowed, false);
        EXPECT_EQ(file.Ownership(), XpMemoryFile::ownershipBorrowed);
        ASSERT_EQ(file.Write("A", 1, nullptr), 0); // within the borrowed size: written in place
        EXPECT_EQ(borrowed[0], 'A');
        // A borrowed buffer is handed back to its owner, whereas an owned one is freed and Detach
        // gives null, as the last block shows.
        EXPECT_EQ(file.Detach(), borrowed);
        EXPECT_EQ(file.GetBuffer(), nullptr);
        EXPECT_EQ(file.GetSize(), 0);
    }
    {
        // Growing a borrowed buffer moves the contents into one of the file's own.
        ProbeMemoryFile file(borrowed, sizeof borrowed, false);
        ASSERT_EQ(file.Seek(0, XpAbstractFile::seekEnd), 0);
        // The position is 4 and the borrowed size is 4, so a single byte is enough to force the
        // move. The array itself must stay as it was.
        ASSERT_EQ(file.Write("!", 1, nullptr), 0);
        EXPECT_NE(file.GetBuffer(), reinterpret_cast<unsigned char*>(borrowed));
        EXPECT_EQ(file.Ownership(), XpMemoryFile::ownershipOwned);
        EXPECT_EQ(Contents(file), "Axyz!");
        EXPECT_EQ(std::string(borrowed, 4), "Axyz");
        ASSERT_EQ(file.SetSize(2), 0);
        EXPECT_EQ(Contents(file), "Ax");
    }
    {
        // Not freed by the test, because passing true hands the block over to the file.
        void* owned = std::malloc(8);
        std::memcpy(owned, "12345678", 8);
        ProbeMemoryFile file(owned, 8, true);
        EXPECT_EQ(file.Ownership(), XpMemoryFile::ownershipOwned);
        EXPECT_EQ(Contents(file), "12345678");
        EXPECT_EQ(file.Detach(), nullptr); // freed (the address sanitizer checks it)
    }
    XpMemoryFile empty;
    EXPECT_EQ(empty.Attach(nullptr, 5, false), 0x8102);
    EXPECT_EQ(empty.Attach(borrowed, -1, false), 0x8102);
}

// ---------------------------------------------------------------------------------------------
// Disk file

TEST(DiskFileTest, OpenModesAndTheirErrors)
{
    TempFolder folder;
    const XpStringT<char> missing = folder.XpPath("missing.bin");
    XpFile file;

    // Mode 1 does not create a file, unlike modes 2 and 3. Those two make the file but not a
    // missing folder above it, hence the different code 0x8111.
    EXPECT_EQ(file.Open(missing, 1, 2), 0x8105);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("missing.bin")));
    EXPECT_EQ(file.Open(folder.XpPath("no/such.bin"), 2, 2), 0x8111);
    EXPECT_EQ(file.Open(folder.XpPath("no/such.bin"), 3, 2), 0x8111);
    // 0x10 is refused on its own; it is only accepted together with an access mode, as in the 0x11
    // used below.
    EXPECT_EQ(file.Open(missing, 0x10, 2), 0x8102);
    EXPECT_EQ(file.GetSize(), -1);

    ASSERT_EQ(file.Open(missing, 3, 2), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.Path("missing.bin")));
    EXPECT_EQ(file.GetSize(), 0);
    // The object holds one open file at a time, and neither a second Open nor a second Close is
    // silently ignored.
    EXPECT_EQ(file.Open(3, 2), 0x8107);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Close(), 0x810E);

    // Mode 2 truncates.
    WriteFile(folder.Path("t.bin"), "content");
    ASSERT_EQ(file.Open(folder.XpPath("t.bin"), 2, 2), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(XpFile::GetSize(folder.Path("t.bin").c_str()), 0);
    EXPECT_EQ(XpFile::GetSize(nullptr), -1);
}

TEST(DiskFileTest, AFolderIsNotAFile)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.Path("sub"));
    for (long mode : {1L, 2L, 3L, 0x11L})
    {
        XpFile file(folder.XpPath("sub"));
        EXPECT_EQ(file.Open(mode, 2), 0x8101) << "mode " << mode;
        // The failed open leaves the object closed, for which the position is -1.
        EXPECT_EQ(file.GetCurrentPosition(), -1);
    }
    // A path through a file is not a path either.
    WriteFile(folder.Path("plain"), "x");
    XpFile file(folder.XpPath("plain/inner"));
    EXPECT_EQ(file.Open(1, 2), 0x8101);
}

TEST(DiskFileTest, FileWithoutPermissionIsRefused)
{
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "runs as root, who is never refused";
    }
    TempFolder folder;
    WriteFile(folder.Path("locked"), "secret");
    ASSERT_EQ(::chmod(folder.Path("locked").c_str(), 0), 0);
    XpFile file(folder.XpPath("locked"));
    EXPECT_EQ(file.Open(1, 2), 0x8108);
    // Mode 2 would truncate the file, so the contents are checked at the end to show that a
    // refused open changes nothing.
    EXPECT_EQ(file.Open(2, 2), 0x8108);
    EXPECT_EQ(file.Open(3, 2), 0x8108);
    EXPECT_EQ(ReadFile(folder.Path("locked")), "") << "unreadable, but still there";
    // Permission is given back first, because the test itself could not read the file otherwise.
    ASSERT_EQ(::chmod(folder.Path("locked").c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(folder.Path("locked")), "secret");
}

TEST(DiskFileTest, ReadWriteAndTheirErrors)
{
    TempFolder folder;
    WriteFile(folder.Path("data"), "0123456789");
    XpFile file(folder.XpPath("data"));
    char out[16] = {};
    // A marker to show when the count is written. Calls on a closed file or with bad arguments
    // leave it at -7, while reads and writes that reach the open file set it, even when they fail.
    long long done = -7;

    EXPECT_EQ(file.Read(out, 4, &done), 0x8101); // not open
    EXPECT_EQ(file.Write("x", 1, &done), 0x8101);
    EXPECT_EQ(file.Seek(0, XpAbstractFile::seekBegin), 0x8101);
    EXPECT_EQ(file.Flush(), 0x8101);
    EXPECT_EQ(done, -7);
    EXPECT_EQ(file.GetSize(), 10); // by its status while closed

    ASSERT_EQ(file.Open(1, 2), 0);
    EXPECT_EQ(file.Read(out, 0, &done), 0x8102);
    EXPECT_EQ(file.Read(nullptr, 4, &done), 0x8102);
    EXPECT_EQ(done, -7);
    ASSERT_EQ(file.Seek(6, XpAbstractFile::seekBegin), 0);
    // Four of the ten bytes are left after position 6; they are delivered together with the
    // end-of-file code.
    EXPECT_EQ(file.Read(out, 10, &done), 0x8103);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(file.Read(out, 1, &done), 0x8103);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(file.Write("x", 1, &done), 0x8108); // opened for reading only
    EXPECT_EQ(done, 0);
    // 10 - 20 would lie before the start of the file.
    EXPECT_EQ(file.Seek(-20, XpAbstractFile::seekEnd), 0x8102);
    EXPECT_EQ(file.Close(), 0);

    // Both ways in one stream, switching between reading and writing.
    ASSERT_EQ(file.Open(3, 2), 0);
    // The steps run on without a seek between them, which a C stream does not allow by itself when
    // it changes between reading and writing. Two bytes are read, AB replaces 23, 45 is read and Z
    // replaces 6, giving 01AB45Z789 and position 7.
    ASSERT_EQ(file.Read(out, 2, &done), 0);
    ASSERT_EQ(file.Write("AB", 2, &done), 0);
    ASSERT_EQ(file.Read(out, 2, &done), 0);
    EXPECT_EQ(std::string(out, 2), "45");
    // The flush matters, as the next line reads the file through a separate stream and would miss
    // buffered bytes.
    ASSERT_EQ(file.WriteFlush("Z", 1, &done), 0);
    EXPECT_EQ(ReadFile(folder.Path("data")), "01AB45Z789");
    EXPECT_EQ(file.GetCurrentPosition(), 7);
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.GetCurrentPosition(), 7); // the size query puts the position back

    ASSERT_EQ(file.SetSize(3), 0);
    EXPECT_EQ(XpFile::GetSize(folder.Path("data").c_str()), 3);
}

TEST(DiskFileTest, FilesOfTwoGigabytesAndMore)
{
    TempFolder folder;
    XpFile file(folder.XpPath("large"));
    ASSERT_EQ(file.Open(3, 2), 0);
    // 3221225472 bytes, above the 2147483647 that a signed 32-bit offset can hold.
    const long long size = 3LL << 30; // sparse on the file systems that allow it
    ASSERT_EQ(file.SetSize(size), 0);
    EXPECT_EQ(file.GetSize(), size);

    // Also beyond 32 bits, but inside the file, so the eight bytes written there do not change its
    // size.
    const long long at = (5LL << 29) + 3; // 2.5 GiB and a little
    ASSERT_EQ(file.Seek(at, XpAbstractFile::seekBegin), 0);
    ASSERT_EQ(file.WriteInt(0x0102030405060708LL, 1), 0);
    EXPECT_EQ(file.GetCurrentPosition(), at + 8);
    ASSERT_EQ(file.Seek(-8, XpAbstractFile::seekCurrent), 0);
    long long back = 0;
    ASSERT_EQ(file.ReadInt(back, 3), 0);
    EXPECT_EQ(back, 0x0102030405060708LL);
    ASSERT_EQ(file.Seek(-1, XpAbstractFile::seekEnd), 0);
    EXPECT_EQ(file.GetCurrentPosition(), size - 1);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(XpFile::GetSize(folder.Path("large").c_str()), size);
}

// Opens `path` with `mode` on a thread of its own; when the open has not returned after a few
// seconds a writer opens the FIFO at `fifo` (if any) so a blocked reader is released and the test
// fails instead of hanging. Returns the open's result and whether that release was needed.
std::pair<long, bool> OpenReleasingFifo(const std::string& path, long mode, const std::string& fifo)
{
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    bool released = false;
    long result = -1;
    // The lambda uses the locals by reference, so both ways out of this function join the thread
    // before returning.
    std::thread opener(
        [&]
        {
            XpFile file(XpStringT<char>(path.c_str()));
            const long code = file.Open(mode, 2);
            std::lock_guard<std::mutex> guard(lock);
            result = code;
            opened = true;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers an open that finished before the wait began, when the
        // notification has already gone by.
        if (!changed.wait_for(guard, std::chrono::seconds(5), [&] { return opened; }) && !fifo.empty())
        {
            released = true;
            // The opener needs this mutex to store its result, so joining while still holding it
            // would hang.
            guard.unlock();
            // Opening the write side lets a reader that waits for a writer go on. It stays open
            // until the opener has been joined.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            opener.join();
            ::close(writer);
            return {result, released};
        }
    }
    opener.join();
    return {result, released};
}

// Reads of existing files by path never wait for a FIFO's writer nor read a device for ever, whether
// the caller calls the file untrusted or not; only the untrusted open never creates.
TEST(DiskFileTest, OpensOfExistingFilesTakeOnlyRegularFilesAndNeverWait)
{
    TempFolder folder;
    WriteFile(folder.Path("plain.jpg"), "content");
    ASSERT_EQ(::mkfifo(folder.Path("pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.Path("sub.jpg"));
    // The links are judged by what they lead to: this one leads to a device and linked.jpg to the
    // pipe, and both give the code of the pipe itself.
    std::filesystem::create_symlink("/dev/zero", folder.Path("zero.jpg"));
    std::filesystem::create_symlink(folder.Path("pipe.jpg"), folder.Path("linked.jpg"));
    const long read = XpAbstractFile::modeRead;
    const long both = XpAbstractFile::modeReadWrite;
    const long untrustedRead = read | XpAbstractFile::modeUntrusted;
    const long untrustedBoth = both | XpAbstractFile::modeUntrusted;

    struct Case
    {
        std::string name;
        long mode;
        long expected;
    };
    // missing.jpg has no row with plain `both`, because that open creates the file and the check
    // after the loop would then fail.
    const Case cases[] = {
        {"pipe.jpg", untrustedRead, 0x810D},
        {"pipe.jpg", untrustedBoth, 0x810D},
        {"linked.jpg", untrustedRead, 0x810D},
        {"zero.jpg", untrustedRead, 0x810D},
        {"sub.jpg", untrustedRead, 0x8101},
        {"missing.jpg", untrustedRead, 0x8105},
        {"missing.jpg", untrustedBoth, 0x8105},
        {"pipe.jpg", read, 0x810D},
        {"pipe.jpg", read | XpAbstractFile::modeText, 0x810D},
        {"pipe.jpg", both, 0x810D},
        {"linked.jpg", read, 0x810D},
        {"zero.jpg", read, 0x810D},
        {"zero.jpg", both, 0x810D},
        {"sub.jpg", read, 0x8101},
        {"sub.jpg", both, 0x8101},
        {"missing.jpg", read, 0x8105},
        {"plain.jpg", XpAbstractFile::modeWrite | XpAbstractFile::modeUntrusted, 0x8102},
    };
    for (const Case& c : cases)
    {
        const auto [result, released] =
            OpenReleasingFifo(folder.Path(c.name), c.mode, folder.Path("pipe.jpg"));
        EXPECT_FALSE(released) << c.name << " blocked the opener";
        EXPECT_EQ(result, c.expected) << c.name << " mode " << c.mode;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path("missing.jpg"))) << "an untrusted open creates nothing";
}

// Exposes the stream, to look at its descriptor.
class ProbeDiskFile : public XpFile
{
public:
    using XpFile::XpFile;
    // Gives -1 while the file is closed, so fileno is not called on a null stream.
    int Descriptor() const { return m_file != nullptr ? ::fileno(m_file) : -1; }
};

TEST(DiskFileTest, UntrustedOpenOfARegularFileReadsAndWritesAsUsual)
{
    TempFolder folder;
    WriteFile(folder.Path("plain.jpg"), "content");
    ProbeDiskFile reader(folder.XpPath("plain.jpg"));
    ASSERT_EQ(reader.Open(XpAbstractFile::modeRead | XpAbstractFile::modeUntrusted, 2), 0);
    EXPECT_EQ(::fcntl(reader.Descriptor(), F_GETFL) & O_NONBLOCK, 0) << "reads block again after the open";
    // With this flag set, programs started by the process do not inherit the descriptor.
    EXPECT_NE(::fcntl(reader.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    char buffer[16] = {};
    long long done = 0;
    // Sixteen bytes are asked for and seven exist, so the text arrives with the end-of-file code
    // and done is 7.
    EXPECT_EQ(reader.Read(buffer, 16, &done), 0x8103);
    EXPECT_EQ(std::string(buffer, size_t(done)), "content");
    EXPECT_EQ(reader.Write("x", 1, nullptr), 0x8108) << "opened for reading only";
    ASSERT_EQ(reader.Close(), 0);

    ProbeDiskFile editor(folder.XpPath("plain.jpg"));
    ASSERT_EQ(editor.Open(XpAbstractFile::modeReadWrite | XpAbstractFile::modeUntrusted, 0), 0);
    ASSERT_EQ(editor.Seek(1, XpAbstractFile::seekBegin), 0);
    EXPECT_EQ(editor.Write("O", 1, nullptr), 0);
    const int other = ::open(folder.Path("plain.jpg").c_str(), O_RDONLY);
    // A flock lock belongs to one opening of the file, so a second open conflicts with it even
    // inside the same process. LOCK_NB makes the attempt fail at once instead of waiting for ever.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "share 0 still takes the lock";
    ::close(other);
    ASSERT_EQ(editor.Close(), 0);
    EXPECT_EQ(ReadFile(folder.Path("plain.jpg")), "cOntent");
}

TEST(DiskFileTest, ExclusiveShareTakesTheAdvisoryLock)
{
    TempFolder folder;
    XpFile locked(folder.XpPath("lock"));
    ASSERT_EQ(locked.Open(3, 0), 0);
    const int other = ::open(folder.Path("lock").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ASSERT_EQ(locked.Close(), 0);
    // Close gives the lock up, so the attempt that failed above now succeeds on the same
    // descriptor.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);

    XpFile shared(folder.XpPath("lock"));
    // Share 2 takes no lock, so another opening can have the exclusive one while this file stays
    // open.
    ASSERT_EQ(shared.Open(1, 2), 0);
    const int again = ::open(folder.Path("lock").c_str(), O_RDONLY);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST(DiskFileTest, ErrnoValuesMapToFileCodes)
{
    struct Case
    {
        int err;
        long readOnlyMode;
        long otherMode;
    };
    // Only ENOENT depends on the mode: with read-only access it gives 0x8105, the code of a
    // missing file, otherwise 0x8111, as for a missing folder.
    const Case cases[] = {
        {ENOENT, 0x8105, 0x8111}, {EBADF, 0x8108, 0x8108},  {EACCES, 0x8108, 0x8108},
        {EROFS, 0x8108, 0x8108},  {EEXIST, 0x810A, 0x810A}, {ENOTDIR, 0x8101, 0x8101},
        {EISDIR, 0x8101, 0x8101}, {ELOOP, 0x8101, 0x8101},  {ENAMETOOLONG, 0x8101, 0x8101},
        {EINVAL, 0x8102, 0x8102}, {EMFILE, 0x810B, 0x810B}, {ENOSPC, 0x8109, 0x8109},
        {EIO, 0x8100, 0x8100},    {EXDEV, 0x8100, 0x8100},
    };
    for (const Case& c : cases)
    {
        errno = c.err;
        EXPECT_EQ(XpFile::getXpErr(1), c.readOnlyMode) << std::strerror(c.err);
        // errno is set again before each call, because the call or the check between them may
        // change it.
        errno = c.err;
        // 0x11 has to count as read-only like 1, so the extra 0x10 must not affect the choice.
        EXPECT_EQ(XpFile::getXpErr(0x11), c.readOnlyMode) << std::strerror(c.err);
        errno = c.err;
        EXPECT_EQ(XpFile::getXpErr(2), c.otherMode) << std::strerror(c.err);
        errno = c.err;
        EXPECT_EQ(XpFile::getXpErr(3), c.otherMode) << std::strerror(c.err);
    }
}

TEST(DiskFileTest, DatesNamesAndTouch)
{
    TempFolder folder;
    const XpStringT<char> path = folder.XpPath(".notes.txt");
    EXPECT_EQ(XpFile::Touch(path), 0);
    // The first Touch created the file; this one meets an existing file and must succeed as well.
    EXPECT_EQ(XpFile::Touch(path), 0);
    EXPECT_EQ(XpFile::Touch(folder.XpPath("no/such")), 0x8111);

    XpFile file(path);
    EXPECT_TRUE(file.IsHidden());
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsDir());
    // Only the last extension is cut off, and the leading dot stays part of the name.
    EXPECT_STREQ(file.GetVisibleName().GetBuffer(), ".notes");
    // The dot in the folder name a.b is inside the path, not at the start of the file's own name
    // c.
    EXPECT_FALSE(XpFile(folder.XpPath("a.b/c")).IsHidden());

    struct stat st;
    ASSERT_EQ(::stat(folder.Path(".notes.txt").c_str(), &st), 0);
    XpDateTime modified;
    ASSERT_EQ(file.GetDateTime(nullptr, &modified, nullptr), 0);
    EXPECT_EQ(static_cast<long>(modified), static_cast<long>(st.st_mtime));
    // The creation date is taken from st_ctime, the time of the last status change, so a chmod or
    // rename can move it.
    EXPECT_EQ(static_cast<long>(file.GetCreationDateTime()), static_cast<long>(st.st_ctime));
    EXPECT_EQ(file.SetDateTime(&modified, &modified, &modified), 0x8116);

    XpFile missing(folder.XpPath("gone"));
    EXPECT_EQ(missing.GetDateTime(&modified, nullptr, nullptr), 0x8105);
    EXPECT_FALSE(missing.GetLastModifiedDateTime().IsValid());
    EXPECT_EQ(XpFile::GetDateTime(nullptr, &modified, nullptr, nullptr), 0x8102);
    EXPECT_EQ(XpFile::GetDateTime(folder.Path("gone").c_str(), &modified, nullptr, nullptr), 0x8105);
}

TEST(DiskFileTest, ConstructorsSetTheOrderAndSetPathCloses)
{
    TempFolder folder;
    // The length is given because the first byte is zero and would end the string at once.
    WriteFile(folder.Path("be"), std::string("\x00\x01", 2));
    XpFile file(folder.XpPath("be"), 1L);
    ASSERT_EQ(file.Open(1, 2), 0);
    short value = 0;
    ASSERT_EQ(file.ReadInt(value, 3), 0);
    EXPECT_EQ(value, 1);

    // The file is still open here. Changing the path closes it, hence position -1, and the new
    // path is taken although no such file exists.
    EXPECT_EQ(file.SetPath(folder.XpPath("other")), 0);
    EXPECT_EQ(file.GetCurrentPosition(), -1);
    EXPECT_STREQ(file.GetPath().GetBuffer(), folder.Path("other").c_str());
}

} // namespace
