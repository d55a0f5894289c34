// Capture files: names by the camera's rules, published without ever replacing a file, failed writes
// leaving nothing under a final name, and the free-disk check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PTPControlMac.h"
#include "SimcamCaptures.h"
#include "RcApplication.h"
#include "RcHandOff.h"
#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

namespace
{

// Bytes climb by 7 and wrap, so 'j' gives 106, 113, 120. Objects of different seeds differ from
// the first byte, which shows up a file saved from the wrong object.
std::string Object(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

class CaptureFilesTest : public ::testing::Test
{
protected:
    // The folders have to exist before InitApplication, since the environment already points the
    // home and temporary folders at them.
    void SetUp() override
    {
        for (const char* sub : {"home", "tmp", "captures", "other"})
            std::filesystem::create_directories(m_folder.Path(sub));
        InitApplication();
        m_link.SetReceiveDirectory(m_folder.Path("captures").c_str());
        g_pairFile = false;
    }
    void TearDown() override
    {
        g_pairFile = false;
        // The disk test's function refers to a local variable of that test, so it must not stay
        // installed.
        plat::SetFreeBytesOfVolumeForTesting(nullptr);
        ExitApplication();
    }
    // Puts an object into the link as if it had been downloaded, so no camera is needed. The false
    // given to SaveData keeps the capture out of the browser's queue.
    short Save(const std::string& bytes, EReceiveObjectFormat format, bool sRGB, bool pair = false)
    {
        m_link.SetDownloadedObjectForTesting(bytes, format, sRGB);
        g_pairFile = pair;
        return m_link.SaveData(false);
    }
    std::set<std::string> Captures(const char* sub = "captures") { return xptest::Names(m_folder.Path(sub)); }
    std::string Log() { return xptest::ReadFile(RemoteLogFile::GetPath()); }
    // A reference, so a test can both read the index and move it; the next unpaired capture takes
    // the number after it.
    std::atomic<int>& Index() { return GetApplication()->m_fileIndex; }

    xptest::TempFolder m_folder{"captures"};
    // Must stay below m_folder, whose paths it uses, and above m_link: members are built in this
    // order, so the link is created with the test environment in place.
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"TMPDIR", m_folder.Path("tmp")}};
    PTPControlMac m_link{false};
};

// The sRGB names have DSC and five digits, the others _DSC and four. Both make eight characters
// before the extension.
TEST_F(CaptureFilesTest, NamesFollowTheIndexColourSpaceAndFormat)
{
    const std::string jpeg = Object(1000, 'j');
    ASSERT_EQ(Save(jpeg, kReceiveFormatJpeg, true), 0);
    EXPECT_EQ(Captures(), (std::set<std::string>{"DSC00001.JPG"}));
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00001.JPG")), jpeg);
    EXPECT_NE(Log().find(" PTP_OK -> SaveData["), std::string::npos);
    EXPECT_NE(Log().find("]: Saved image file:" + m_folder.Path("captures/DSC00001.JPG") + " \r\n"), std::string::npos);
    EXPECT_STREQ(m_link.GetLastSavedFileName(), "DSC00001.JPG");

    // Numbering continues after the highest index of the folder; the raw half of a pair keeps its index.
    xptest::WriteFile(m_folder.Path("other/DSC00007.JPG"), "");
    xptest::WriteFile(m_folder.Path("other/_DSC0012.ZRW"), "");
    std::filesystem::create_directories(m_folder.Path("other/DSC09999"));
    m_link.SetReceiveDirectory(m_folder.Path("other").c_str());
    GetApplication()->LocateFirstIndex(m_folder.Path("other").c_str());
    EXPECT_EQ(Index(), 9999) << "a subfolder's name counts as an entry";
    // Set back by hand from 9999. The four saves then give 13, 13 again for the raw half of the
    // pair, 14 and 15.
    Index() = 12;
    ASSERT_EQ(Save(jpeg, kReceiveFormatJpeg, true), 0);
    ASSERT_EQ(Save(Object(2000, 'r'), kReceiveFormatZrw, false, true), 0);
    ASSERT_EQ(Save(jpeg, kReceiveFormatJpeg, false), 0);
    ASSERT_EQ(Save(Object(2000, 'r'), kReceiveFormatZrw, true, false), 0);
    // The next number is 10000, which needs a fifth digit, so the prefix gives up its C and the
    // name becomes _DS10000.
    Index() = 9999;
    ASSERT_EQ(Save(Object(10, 'x'), kReceiveFormatZrw, false), 0);
    EXPECT_EQ(Captures("other"), (std::set<std::string>{"DSC00007.JPG", "_DSC0012.ZRW", "DSC09999", "DSC00013.JPG",
                                                         "_DSC0013.ZRW", "_DSC0014.JPG", "DSC00015.ZRW",
                                                         "_DS10000.ZRW"}));
}

TEST_F(CaptureFilesTest, TheIndexLimitFailsUntilANewFolderIsChosen)
{
    // The next number would be 100000, six digits, which no name form can hold.
    Index() = 99999;
    const std::string jpeg = Object(5000, 'a');
    EXPECT_EQ(Save(jpeg, kReceiveFormatJpeg, true), 1);
    EXPECT_EQ(m_link.GetLastError(), 0x811Cu);
    EXPECT_EQ(m_link.GetReceiveStatus(), 5);
    EXPECT_NE(Log().find("PTP_FALSE -> SaveData["), std::string::npos);
    EXPECT_NE(Log().find("]: file index[100000] is over limit! \r\n"), std::string::npos);
    EXPECT_EQ(Captures(), (std::set<std::string>{}));

    // The object stays in the link after the failure, but status 5 refuses it. Status 6, set below
    // once there is a new folder, is what lets it through.
    EXPECT_EQ(m_link.ResumeSaveData(false), 1) << "only after a new folder";
    m_link.SetReceiveDirectory(m_folder.Path("other").c_str());
    // The empty folder brings the index back to 0, so the kept object becomes DSC00001.
    GetApplication()->LocateFirstIndex(m_folder.Path("other").c_str());
    m_link.SetReceiveStatus(6);
    ASSERT_EQ(m_link.ResumeSaveData(false), 0);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("other/DSC00001.JPG")), jpeg);
}

TEST_F(CaptureFilesTest, TheSaveItselfDecidesTheHandOffToTheBrowser)
{
    // No browser file: only the queue is looked at.
    SetGAProgramPathForTesting(m_folder.Path("other/MirealGallerioKX"));
    // Counts and empties the queue under its lock, so each check sees only what was queued since
    // the one before.
    auto queued = [] {
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        const std::size_t size = s_fileBuffer.size();
        s_fileBuffer.clear();
        return size;
    };
    // Drops whatever an earlier test may have left in the shared queue.
    queued();
    // The switch turned off while the capture was on its way: the save began with sending on.
    g_bExecuteGA = false;
    m_link.SetDownloadedObjectForTesting(Object(100, 'h'), kReceiveFormatJpeg, true);
    ASSERT_EQ(m_link.SaveData(true), 0);
    EXPECT_EQ(queued(), 1u);
    // The opposite case: the switch is on but the save began with sending off, so nothing is
    // queued.
    g_bExecuteGA = true;
    m_link.SetDownloadedObjectForTesting(Object(100, 'i'), kReceiveFormatJpeg, true);
    ASSERT_EQ(m_link.SaveData(false), 0);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(Captures(), (std::set<std::string>{"DSC00001.JPG", "DSC00002.JPG"}));
    // The fixture does not reset these globals, so the test does it for those that follow.
    g_bExecuteGA = false;
    SetGAProgramPathForTesting("");
}

TEST(CaptureNameTest, IndexFromFileName)
{
    // The good cases give the last four characters before the extension: _DS12345 gives 2345, not
    // 12345. A name of seven or nine characters, or with a letter among the digits, gives 0.
    const std::pair<const char*, unsigned> cases[] = {
        {"DSC01234.JPG", 1234}, {"_DSC1234.ZRW", 1234}, {"_DS12345.ZRW", 2345}, {"/a/b/DSC00007.JPG", 7},
        {"DSC1234.JPG", 0},     {"DSC0A234.JPG", 0},    {"DSC012345.JPG", 0},   {"", 0}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(RcApplication::GetIndexFromFileName(name), index) << name;
}

// Nothing of the user's is ever replaced: a file under the chosen name sends the capture to the next index.
TEST_F(CaptureFilesTest, AnExistingNameIsNeverReplaced)
{
    const std::string users = "the user's own raw file";
    Index() = 12;
    ASSERT_EQ(Save(Object(100, 'j'), kReceiveFormatJpeg, true), 0);
    // Takes the name that the raw half of pair 13 would get, so the raw file has to move on to 14.
    xptest::WriteFile(m_folder.Path("captures/DSC00013.ZRW"), users);
    const std::string raw = Object(300, 'r');
    ASSERT_EQ(Save(raw, kReceiveFormatZrw, true, true), 0);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00013.ZRW")), users);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00014.ZRW")), raw);

    // Made between the index scan and the publish.
    m_link.SetSaveHooksForTesting(UINT64_MAX, [&](const std::string& path) {
        // Only the first choice is taken away. A file made under each path would occupy 16 as
        // well, and the save would have to go on searching.
        if (path == m_folder.Path("captures/DSC00015.JPG"))
            xptest::WriteFile(path, "late");
    });
    ASSERT_EQ(Save(Object(100, 'k'), kReceiveFormatJpeg, true), 0);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00015.JPG")), "late");
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00016.JPG")), Object(100, 'k'));

    // A link under a capture name: its target is left alone.
    m_link.SetSaveHooksForTesting(UINT64_MAX, nullptr);
    m_link.SetReceiveDirectory(m_folder.Path("other").c_str());
    Index() = 0;
    xptest::WriteFile(m_folder.Path("target"), "kept");
    // The link itself occupies the name, so the capture goes to 2. Writing through the link would
    // have changed the target.
    ASSERT_EQ(::symlink(m_folder.Path("target").c_str(), m_folder.Path("other/DSC00001.JPG").c_str()), 0);
    ASSERT_EQ(Save(Object(10, 'l'), kReceiveFormatJpeg, true), 0);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("target")), "kept");
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("other/DSC00002.JPG")), Object(10, 'l'));
}

TEST_F(CaptureFilesTest, AFailedWriteLeavesNothingAndTheObjectIsSavedLater)
{
    // Three MiB, so that the write takes long enough for the watcher below to have a chance of
    // seeing it under way.
    const std::string object = Object(3 << 20, 'w');
    // The write fails after half the bytes, 1572864 of 3145728, so a partly written file would
    // exist if it were not cleaned up.
    m_link.SetSaveHooksForTesting(object.size() / 2, nullptr);
    EXPECT_EQ(Save(object, kReceiveFormatJpeg, true), 1);
    EXPECT_EQ(m_link.GetLastError(), 0x8111u);
    EXPECT_EQ(m_link.GetReceiveStatus(), 5);
    EXPECT_EQ(Captures(), (std::set<std::string>{})) << "no final name, no temporary";
    EXPECT_NE(Log().find("Failed to write file:" + m_folder.Path("captures/DSC00001.JPG")), std::string::npos);

    // UINT64_MAX is more than the object holds, so the write no longer fails.
    m_link.SetSaveHooksForTesting(UINT64_MAX, nullptr);
    m_link.SetReceiveDirectory(m_folder.Path("other").c_str());
    m_link.SetReceiveStatus(6);
    std::atomic<bool> done{false};
    // Only the watcher writes this and the flag below, and they are read after the join, so they
    // need no lock.
    std::vector<int> progress;
    bool describedWhileWriting = true;
    std::thread watcher([&] {
        while (!done)
        {
            XpStringT<char> name, path;
            unsigned long size = 0;
            if (m_link.GetReceiveDataStatus(name, path, size) == 4)
            {
                // Checked only at status 4. The path must already lie in the new folder, not in
                // the one where the first write failed.
                describedWhileWriting = describedWhileWriting && size == object.size() && !name.IsEmpty() &&
                                        std::string(path).rfind(m_folder.Path("other/"), 0) == 0;
                progress.push_back(m_link.GetReceiveProgress());
            }
        }
    });
    const short result = m_link.ResumeSaveData(false);
    done = true;
    watcher.join();
    // Asserted only after the join: a failed ASSERT returns from the test, and destroying a
    // joinable thread would end the program.
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(describedWhileWriting);
    // Also holds for few or no samples, so the result does not hang on how often the watcher got
    // to run.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(m_link.GetReceiveProgress(), 100);
    XpStringT<char> name, path;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    unsigned long size = 1;
    EXPECT_EQ(m_link.GetReceiveDataStatus(name, path, size), 0);
    EXPECT_EQ(size, 0u);
    // Number 2, although the folder is empty: the failed save used up 1, and the folder was
    // changed without LocateFirstIndex.
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("other/DSC00002.JPG")), object);
}

// The block's pages belong to a memory file, and a capture is copied from that file by the kernel: a
// read through the process's addresses made the first capture after start slow. What is saved is
// the object and no more, also after a larger one left its bytes further on in the block.
TEST_F(CaptureFilesTest, ACaptureIsSavedFromTheBlocksMemoryFile)
{
    const std::string large = Object((5 << 20) / 2, 'l');
    const std::string small = Object(1000, 's');
    // The larger object goes first, so its bytes still lie behind the 1000 of the small one. A
    // save that took too much would make the second file longer than small.
    ASSERT_EQ(Save(large, kReceiveFormatZrw, false), 0);
    ASSERT_EQ(Save(small, kReceiveFormatJpeg, true), 0);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/_DSC0001.ZRW")), large);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("captures/DSC00002.JPG")), small);

    const auto address = reinterpret_cast<std::uintptr_t>(m_link.GetImageData());
    std::string mapping;
    std::istringstream maps(xptest::ReadFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);)
    {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        // Each line of the map begins with a range such as 7f00-7f80 in hexadecimal. Reading stops
        // at the dash, and the end address is not part of the range.
        std::istringstream(line) >> std::hex >> from >> dash >> to;
        if (from <= address && address < to)
            mapping = line;
    }
    EXPECT_NE(mapping.find("/memfd:download block"), std::string::npos) << mapping;
}

TEST_F(CaptureFilesTest, DiskFullAtTheReserveAndTheBlockGrowsOnce)
{
    const long long estimate = 30'000'000;
    g_estimatedPictureSize = estimate;
    long long free = 0;
    plat::SetFreeBytesOfVolumeForTesting([&](const std::string&) { return free; });
    SetCurrentFolderPath(m_folder.Path("captures").c_str());
    // The reserve is 104857600 bytes, or 100 MiB, on top of the estimate: 134857600 free bytes are
    // enough and one fewer is not.
    free = estimate + 104857600;
    EXPECT_FALSE(isDiskFull());
    free -= 1;
    EXPECT_TRUE(isDiskFull());
    // Less room than the picture itself: the difference is -1 and must still count as full.
    free = estimate - 1;
    EXPECT_TRUE(isDiskFull());
    // A missing folder is no full disk; that error is reported separately.
    SetCurrentFolderPath(m_folder.Path("missing").c_str());
    EXPECT_FALSE(isDiskFull());
    SetCurrentFolderPath("");

    ASSERT_TRUE(m_link.EnsureImageBuffer(1000));
    // A request of 1000 gets the least size, 40 MiB. Asking for exactly that much does not grow
    // the block.
    EXPECT_EQ(m_link.GetBufferCapacity(), 41943040u);
    ASSERT_TRUE(m_link.EnsureImageBuffer(41943040));
    EXPECT_EQ(m_link.GetBufferCapacity(), 41943040u);
    ASSERT_TRUE(m_link.EnsureImageBuffer(41943041));
    // One byte more adds a further 40 MiB and rounds up to a multiple of four: 83886081 becomes
    // 83886084.
    EXPECT_EQ(m_link.GetBufferCapacity(), (41943041u + 41943040u + 3u) / 4u * 4u);
    EXPECT_EQ(m_link.GetBufferCapacity() % 4, 0u);
    const std::uint64_t grown = m_link.GetBufferCapacity();
    // A smaller request leaves the block at its grown size.
    ASSERT_TRUE(m_link.EnsureImageBuffer(1000));
    EXPECT_EQ(m_link.GetBufferCapacity(), grown);
}

TEST_F(CaptureFilesTest, TheDatedFolderIsMadeInDocuments)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    // GetCollectPath also creates the folder, which is checked at the end.
    const std::string path = static_cast<const char*>(GetCollectPath());
    EXPECT_EQ(path, plat::DocumentsFolder() + "/Tavu Mireal Suite/Remote/" + day);
    // rfind from position 0 tests for a prefix: the folder must lie in the test's home, not in the
    // real one.
    EXPECT_EQ(path.rfind(m_folder.Path("home/"), 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The capture's own Exif gives its time and colour space; bytes without Exif give false and are saved
// all the same under a name that is not sRGB.
TEST_F(CaptureFilesTest, CaptureTimeAndColourSpaceComeFromTheObject)
{
    // One object with the format it is announced as, and what GetBufferInfo should make of the two
    // together.
    struct Case
    {
        const char* what;
        simcam::Bytes bytes;
        EReceiveObjectFormat format;
        std::uint16_t colourSpace;
        bool found;
        bool sRGB;
    };
    // The value 1 stands for sRGB and 0xFFFF does not. The last two cases hold good JPEG data
    // under a format that does not match it, and must give false for both results.
    std::vector<Case> cases{{"JPEG sRGB", simcam::MakeJpegTemplate(64, 48), kReceiveFormatJpeg, 1, true, true},
                            {"ZRW other", simcam::MakeZrwTemplate(64, 48), kReceiveFormatZrw, 0xFFFF, true, false},
                            {"JPEG as ZRW", simcam::MakeJpegTemplate(64, 48), kReceiveFormatZrw, 1, false, false},
                            {"format 0x3000", simcam::MakeJpegTemplate(64, 48), EReceiveObjectFormat(0x3000), 1, false,
                             false}};
    for (Case& c : cases)
    {
        // Date and colour space are written into the template, so the expected values come from
        // the test and not from the template.
        simcam::Stamp(c.bytes, simcam::FindStampPlaces(c.bytes), "2024:02:29 13:14:15", c.colourSpace);
        XpDateTime time(0.0);
        bool sRGB = false;
        EXPECT_EQ(GetApplication()->GetBufferInfo(c.bytes.data(), c.bytes.size(), c.format, time, sRGB), c.found)
            << c.what;
        EXPECT_EQ(sRGB, c.sRGB) << c.what;
        // The time is compared only where it was found; otherwise just the return value and the
        // colour flag count.
        if (c.found)
        {
            EXPECT_EQ(time, XpDateTime(2024, 2, 29, 13, 14, 15)) << c.what;
        }
    }
    // Starts with the JPEG marker FF D8 but has no Exif block after it, so the search must give up
    // by itself.
    simcam::Bytes plain(4096, 0x42);
    plain[0] = 0xFF;
    plain[1] = 0xD8;
    XpDateTime time(0.0);
    bool sRGB = false;
    EXPECT_FALSE(GetApplication()->GetBufferInfo(plain.data(), plain.size(), kReceiveFormatJpeg, time, sRGB));
    // Cut short inside the Exif block: nothing is read past the length given.
    simcam::Bytes jpeg = simcam::MakeJpegTemplate(64, 48);
    for (std::size_t length : {std::size_t(1), std::size_t(20), std::size_t(200)})
    {
        // A copy of exactly this length, so that a read past the end leaves the allocation, where
        // a memory checker can notice it. The result is not compared.
        std::vector<unsigned char> copy(jpeg.begin(), jpeg.begin() + static_cast<long>(length));
        GetApplication()->GetBufferInfo(copy.data(), copy.size(), kReceiveFormatJpeg, time, sRGB);
    }
}

} // namespace
