// The workspace file: its layout byte by byte, loading and saving through the contents database,
// hostile files, a save killed at any moment, and a second process holding the file.

#include "GAWorkspace.h"
#include "GaTestSupport.h"
#include "HbContentsToString.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>

namespace
{

using namespace gatest;
using GADatabaseData::_MAGNIFER_DIVISION;

// Opening at the end lets tellg report the size before anything is read. A file that can't be
// opened gives an empty result and not an error, so callers check the size before they index into
// the bytes.
Bytes Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? std::size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Puts the value together from the lowest byte up, whatever the byte order of the machine. Each
// byte is widened before its shift, so a top byte of 0x80 or more never reaches a sign bit.
// Nothing checks the range: at + 3 must lie inside b.
uint32_t At32(const Bytes& b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The inverse of At32. It overwrites in place and never grows the buffer. Negative numbers are
// passed as uint32_t, so -4 is stored as FC FF FF FF.
void Put32(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// The bit pattern is copied, not converted, so NaN and infinity reach the file exactly as given.
void PutDouble(Bytes& b, std::size_t at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = uint8_t(bits >> (8 * i));
}

// Reads a workspace file directly, without GAWorkspace's own loading. The descriptor keeps the
// position, so a header load followed by ReadContents on the same source goes through the file in
// one pass.
class FileSource : public GAWorkspaceSource
{
public:
    explicit FileSource(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~FileSource() override { ::close(m_fd); }
    std::size_t Read(void* buffer, std::size_t size) override
    {
        // One read call per request. An error is reported as 0, which the caller can't tell from
        // the end of the file.
        const ssize_t got = ::read(m_fd, buffer, size);
        return got > 0 ? std::size_t(got) : 0;
    }

private:
    int m_fd;
};

// Serves a byte buffer as if it were a file. It keeps a reference, so the buffer must outlive the
// source.
class MemorySource : public GAWorkspaceSource
{
public:
    explicit MemorySource(const Bytes& bytes) : m_bytes(bytes) {}
    std::size_t Read(void* buffer, std::size_t size) override
    {
        // m_at never passes the end, so the subtraction can't wrap. Once everything has been
        // handed out, n is 0.
        const std::size_t n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    const Bytes& m_bytes;
    std::size_t m_at = 0;
};

constexpr std::size_t kRecord = GAWorkspace::kContentRecordSize;

// Every field of a record from the number, dates at noon so no clock change moves them.
void Fill(HbContents& item, int i)
{
    item.SetFileType(xpFileTypeJpegByExtension, 0);
    item.SetSize(int64_t(i) * 1000 + 17);
    // Each part stays in range for any i from 0 up, and days stop at 28 so that every month has
    // them. For i = 77 this is 2021-06-22 12:17:59.
    item.SetModifyDateTime(XpDateTime(2019 + i % 5, 1 + i % 12, 1 + i % 28, 12, i % 60, (i * 7) % 60));
    item.SetCreateDateTime(XpDateTime(2018, 1 + i % 12, 2, 12, 0, i % 60));
    item.SetDateTimeOriginal(XpDateTime(2017, 6, 1 + i % 28, 12, 30, i % 60));
    // Runs through -3 to 4, the range that a load keeps unchanged; i = 20 gives 20 % 8 - 3 = 1.
    item.SetRanking(i % 8 - 3);
    item.SetLabel(i % 8);
    item.SetImageSize(XpSizeTemplate<long>(100 + i, 80 + i));
    item.SetMake(S("Tavu"));
    item.SetMaxApertureValue(1.5 + i * 0.01);
    item.SetFocalLength(24.0 + i);
    item.SetShutterSpeed(1, 250 + i);
    item.SetFNumber(2.8 + i * 0.1);
    item.SetExposureBias(-0.3 * (i % 7));
    item.SetExposureProgram(i % 9);
    item.SetMeteringMode(i % 6);
    item.SetISO(100 * (1 + i % 64));
    item.SetLightSource(i % 4);
    item.SetColorTemperature(5000 + i);
    item.SetWhiteBalance(i % 2);
    item.SetFlash(i % 3);
    item.SetImageFinish(i % 5);
    item.SetSaturation(i % 3);
    item.SetContrast(i % 3 + 1);
    item.SetSharpness(i % 3 + 2);
    item.SetColorSpace(1);
    item.SetSceneCaptureType(i % 4);
    item.SetImageStabilizer(i % 2);
    item.SetEnhanceLevel(i % 11);
}

class WorkspaceTest : public StoreTest<KeepingAccessor>
{
protected:
    // The base class comes first because the workspace is built on app's database. The lock wait
    // is set again for every test, so a shorter or longer wait chosen in one test doesn't carry
    // over to the next.
    void SetUp() override
    {
        StoreTest<KeepingAccessor>::SetUp();
        GAWorkspace::SetLockWaitForTesting(5000);
        workspace = std::make_unique<GAWorkspace>(app->Database());
    }
    // The workspace goes before the base class tears down, since it was built on the database that
    // belongs to that setup.
    void TearDown() override
    {
        workspace.reset();
        StoreTest<KeepingAccessor>::TearDown();
    }
    // Items restored with these ids from files named after them.
    void AddItems(const std::vector<long>& ids, const std::string& sub = "")
    {
        // A second call in the same test passes another sub, which puts its pictures in a folder
        // of their own.
        const std::string dir = folder.Path("pictures" + sub);
        std::filesystem::create_directories(dir);
        for (long id : ids)
        {
            const std::string path = dir + "/IMG_" + std::to_string(id) + ".jpg";
            // The picture must really exist on disk: loading a workspace drops records whose file
            // is gone.
            WriteJpeg(path);
            XpSharedPtr<HbContents> stored(new HbContents(S(path), {}, S(path)));
            stored->SetContentID(id);
            Fill(*stored, int(id));
            // A failed ASSERT here leaves only this helper, not the calling test, which then goes
            // on with fewer items.
            ASSERT_TRUE(Database().InsertContent(S(path), stored)) << path;
        }
    }
    // The division is held in two places: the header, which decides how many panes are written,
    // and the window list, which holds what the panes show. Both are set so that they agree.
    // PanesMissingFromTheListAreWrittenEmpty sets only the header.
    void Division(int32_t columns, int32_t rows)
    {
        _MAGNIFER_DIVISION division;
        division.columns = columns;
        division.rows = rows;
        workspace->GetHeader().SetMagnifierDivision(division);
        workspace->GetWindowInfo().Create(division);
    }
    long Count() { return long(Database().ContentsGetAll()->size()); }

    std::unique_ptr<GAWorkspace> workspace;
};

TEST_F(WorkspaceTest, AnEmptyWorkspaceIsItsHeaderAndACountOfZero)
{
    const std::string path = folder.Path("empty.GAW");
    // With false the saved file becomes the workspace's own, which stays open and gives it its
    // name. With true only a copy is written.
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));
    const Bytes bytes = Read(path);
    // 80 bytes of header and 8 of count. There are no panes, because no division has been set.
    ASSERT_EQ(88u, bytes.size());
    // Lowest byte first this is 256, the version number that a load accepts.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x00, 0x00}), Bytes(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(Bytes(84, 0), Bytes(bytes.begin() + 4, bytes.end()));
    EXPECT_TRUE(workspace->IsWorkspaceFileOpen());
    EXPECT_TRUE(workspace->IsWorkspaceFileName());
}

TEST_F(WorkspaceTest, ItemsAreWrittenInAscendingIdAfterHeaderAndPanes)
{
    // Inserted out of order, so the ascending ids in the file can't be a leftover of the insertion
    // order.
    AddItems({30, 10, 20});
    Division(2, 2);
    workspace->GetWindowInfo().GetMagnifierWindowInfoData(1)->GetData()->SetContentID(20);
    workspace->GetWindowInfo().GetMagnifierWindowInfoData(1)->SetVersion(0x1FF & 0xFF);
    workspace->GetHeader().SetScreenModeStatus(5);
    workspace->GetHeader().SetMaxThumbnailSize(240);
    workspace->GetHeader().SetThumbnailSortKey(3);
    workspace->GetHeader().SetPreviewMode(true);
    workspace->GetHeader().SetZoomRatio(0.5);
    workspace->GetHeader().SetThumbnailCollapse(true);
    const std::string path = folder.Path("three.GAW");
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));

    const Bytes bytes = Read(path);
    // 2 x 2 gives four panes of 28 bytes between the 80-byte header and the 8-byte count, then
    // three records.
    ASSERT_EQ(80u + 4 * 28 + 8 + 3 * kRecord, bytes.size());
    EXPECT_EQ(5u, At32(bytes, 4));
    EXPECT_EQ(240u, At32(bytes, 24));
    // The one thumbnail size is stored twice, at 24 and again at 28.
    EXPECT_EQ(240u, At32(bytes, 28));
    EXPECT_EQ(3u, At32(bytes, 40));
    EXPECT_EQ(2u, At32(bytes, 48));
    EXPECT_EQ(2u, At32(bytes, 52));
    EXPECT_EQ(1u, At32(bytes, 56));
    EXPECT_EQ(1, bytes[72]);
    // Pane 0 shows nothing, pane 1 item 20 at version 0xFF.
    EXPECT_EQ(0xFFFFFFFFu, At32(bytes, 80));
    // Pane records follow each other by index, so pane 1 starts at 80 + 28 = 108. Its content id
    // comes first and its version is the single byte after it.
    EXPECT_EQ(20u, At32(bytes, 80 + 28));
    EXPECT_EQ(0xFF, bytes[80 + 28 + 4]);
    const std::size_t section = 80 + 4 * 28;
    // The count takes eight bytes, checked here as two halves; the upper one is 0.
    EXPECT_EQ(3u, At32(bytes, section));
    EXPECT_EQ(0u, At32(bytes, section + 4));
    // The id is the first field of a record, so the expected values are 10, 20 and 30.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(uint32_t(10 * (i + 1)), At32(bytes, section + 8 + i * kRecord));

    // Back: the items keep their ids and values, the panes their records.
    ASSERT_TRUE(workspace->LoadWorkspace(S(path)));
    // The three items were still in the database when the load began. Three and not six shows that
    // a load replaces the contents and doesn't add to them.
    EXPECT_EQ(3, Count());
    const XpSharedPtr<HbContents> item = Database().FindContentsByID(20);
    ASSERT_TRUE(item);
    EXPECT_EQ(20 % 8 - 3, item->GetRanking());
    // Compared exactly, not within a tolerance: doubles must come back with the same bits.
    EXPECT_EQ(2.8 + 20 * 0.1, item->GetFNumber());
    EXPECT_EQ(5, workspace->GetHeader().GetScreenModeStatus());
    EXPECT_EQ(0.5, workspace->GetHeader().GetZoomRatio());
    EXPECT_EQ(4, workspace->GetWindowInfo().GetCount());
    EXPECT_EQ(20, workspace->GetWindowInfo().GetMagnifierWindowInfoData(1)->GetData()->GetContentID());
    // Starts at 0, so 0xFF can only come from GetVersion.
    uint8_t version = 0;
    workspace->GetWindowInfo().GetMagnifierWindowInfoData(1)->GetVersion(version);
    EXPECT_EQ(0xFF, version);
}

TEST_F(WorkspaceTest, PanesMissingFromTheListAreWrittenEmpty)
{
    _MAGNIFER_DIVISION division;
    division.columns = 3;
    division.rows = 1;
    // Only the header learns of the three panes. The window list has none, so the writer has to
    // fill 3 * 28 bytes by itself.
    workspace->GetHeader().SetMagnifierDivision(division);
    const std::string path = folder.Path("panes.GAW");
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));
    const Bytes bytes = Read(path);
    ASSERT_EQ(80u + 3 * 28 + 8, bytes.size());
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_EQ(0xFFFFFFFFu, At32(bytes, 80 + 28 * pane));
}

TEST_F(WorkspaceTest, ARecordOfEveryFieldReadsBackToTheSameBytes)
{
    const std::string path = folder.Path("IMG_1.jpg");
    // ReadContents keeps a record only if its path names a usable file, so the picture must be
    // there.
    WriteJpeg(path);
    HbContents item(S(path), {}, S(path));
    item.SetContentID(1234567);
    Fill(item, 77);
    // One character of two UTF-8 bytes here, and one of four in the lens name, show whether text
    // is stored by character or by byte.
    item.SetModel(S("Model ü"));
    item.SetLensName(S("Lens 𝄞 50mm"));
    // The eight-byte count, with its lowest byte set to 1. The resize keeps it and adds one zeroed
    // record behind it.
    Bytes file(8, 0);
    file[0] = 1;
    file.resize(8 + kRecord);
    GAWorkspace::WriteContentRecord(item, file.data() + 8);
    MemorySource source(file);
    std::vector<XpSharedPtr<HbContents>> items;
    ASSERT_TRUE(GAWorkspace::ReadContents(source, items));
    ASSERT_EQ(1u, items.size());
    // Zeroed like the first buffer, so the two can differ only in what WriteContentRecord puts
    // there.
    Bytes again(kRecord, 0);
    GAWorkspace::WriteContentRecord(*items[0], again.data());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), file.begin() + 8));
    EXPECT_EQ("Lens 𝄞 50mm", Text(items[0]->GetLensName()));
    // The lens name starts at 7236 within the record and "Lens " takes five places of four bytes,
    // so the clef lies at 8 + 7236 + 20 = 7264.
    EXPECT_EQ(0x1D11Eu, At32(file, 8 + 7236 + 4 * 5)); // the clef as one code point
}

TEST_F(WorkspaceTest, LongPathsAreCutToTheirFirst1024Characters)
{
    // 1 500 characters of two, three and four bytes: a cut by bytes would split one.
    std::string path = "/";
    // Starts at 1 for the slash that is already in the path.
    std::size_t characters = 1;
    const char* pieces[] = {"é", "€", "𝄞", "a"};
    for (int i = 0; characters < 1500; ++i, ++characters)
        path += pieces[i % 4];
    HbContents item(S(path), {}, S(path));
    Bytes record(kRecord, 0);
    GAWorkspace::WriteContentRecord(item, record.data());
    EXPECT_EQ(uint32_t('/'), At32(record, 4));
    for (std::size_t i = 1; i < 1024; ++i)
    {
        // The slash takes index 0, so the four pieces repeat from index 1. The last character
        // kept, index 1023, is 1022 % 4 = 2, the clef: a character of four UTF-8 bytes right at
        // the cut.
        const uint32_t expected[] = {0xE9, 0x20AC, 0x1D11E, 'a'};
        ASSERT_EQ(expected[(i - 1) % 4], At32(record, 4 + 4 * i)) << i;
    }
    // The path area has 1025 places, and the last of them stays 0 as the terminator.
    EXPECT_EQ(0u, At32(record, 4 + 4 * 1024));
}

TEST_F(WorkspaceTest, RefusesAnotherVersionAndDropsRecordsOfDeletedFiles)
{
    AddItems({1, 2, 3});
    const std::string path = folder.Path("w.GAW");
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));
    ::unlink(folder.Path("pictures/IMG_2.jpg").c_str());
    // A record without its file doesn't make the load fail: it is left out and the others are
    // kept.
    ASSERT_TRUE(workspace->LoadWorkspace(S(path)));
    EXPECT_EQ(2, Count());
    EXPECT_FALSE(Database().FindContentsByID(2));
    EXPECT_TRUE(Database().FindContentsByID(3));

    Bytes bytes = Read(path);
    // Swapping the first two bytes turns version 256 into version 1; the rest of the file stays
    // valid, so only the version can be the reason for the refusal.
    bytes[0] = 1;
    bytes[1] = 0;
    const std::string other = folder.Path("other.GAW");
    propfixture::WriteBytes(other, bytes);
    EXPECT_FALSE(workspace->LoadWorkspace(S(other)));
    // A refused load leaves the contents empty and doesn't bring back the two items that were
    // there before it.
    EXPECT_EQ(0, Count());
    EXPECT_FALSE(workspace->IsWorkspaceFileName()); // the default name again
    EXPECT_FALSE(workspace->IsWorkspaceFileOpen());

    EXPECT_FALSE(workspace->LoadWorkspace(S(folder.Path("absent.GAW"))));
    // Unlike a file of another version, a file that doesn't exist leaves its name with the
    // workspace.
    EXPECT_EQ(folder.Path("absent.GAW"), Text(workspace->GetWorkspaceFileName()));
}

TEST_F(WorkspaceTest, AnUnsetDateStaysUnsetThroughSaveAndLoad)
{
    AddItems({1, 2});
    Database().FindContentsByID(2)->SetDateTimeOriginal(XpDateTime());
    const std::string path = folder.Path("dates.GAW");
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), true));
    const Bytes bytes = Read(path);
    // No division is set, so no panes lie between header and count, and the second record starts
    // one record after the first.
    const std::size_t second = 80 + 8 + kRecord;
    ASSERT_EQ(second + kRecord, bytes.size());
    // An unset date is stored as 0, and 6196 is where the original date lies in a record.
    EXPECT_EQ(0u, At32(bytes, second + 6196));

    // A file whose item has no file times either: 0 in every date, as older versions wrote them.
    Bytes old = bytes;
    Put32(old, second + 4112, 0);
    Put32(old, second + 4116, 0);
    propfixture::WriteBytes(path, old);
    ASSERT_TRUE(workspace->LoadWorkspace(S(path)));
    // Item 1 keeps its dates and serves as the control: a load that lost every date would fail on
    // it.
    const XpSharedPtr<HbContents> dated = Database().FindContentsByID(1);
    const XpSharedPtr<HbContents> undated = Database().FindContentsByID(2);
    ASSERT_TRUE(dated && undated);
    EXPECT_TRUE(dated->GetDateTimeOriginal().IsValid());
    EXPECT_FALSE(undated->GetDateTimeOriginal().IsValid());
    EXPECT_FALSE(undated->GetModifyDateTime().IsValid());
    EXPECT_FALSE(undated->GetCreateDateTime().IsValid());
    // The thumbnail's date row shows nothing for it, and the dated item its date.
    const auto shown = HbContentsToString::CreateConverterForPropertyId(36867, true);
    ASSERT_TRUE(shown);
    EXPECT_EQ("", Text(shown->ToString(undated.get())));
    EXPECT_NE("", Text(shown->ToString(dated.get())));
}

TEST_F(WorkspaceTest, HostileFilesLoadOrAreRefusedWithSaneValues)
{
    AddItems({1});
    const std::string good = folder.Path("good.GAW");
    Division(1, 1);
    ASSERT_TRUE(workspace->SaveWorkspace(S(good), true));
    const Bytes base = Read(good);
    // One pane, so the count is at 108 and the only record at 116. The offsets added to record
    // below count from there.
    const std::size_t section = 80 + 28;
    const std::size_t record = section + 8;
    // Opening a FIFO for reading blocks until somebody writes to it. If the loader opened this one
    // like a picture, the test would hang.
    const std::string fifo = folder.Path("fifo.jpg");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> change;
        bool loads;
        long items;
    };
    // Clears all 1025 places first, so nothing of the saved path is left behind a shorter one.
    // Each byte becomes one code point, which is right for ASCII text only.
    auto path = [&](Bytes& b, const std::string& text) {
        std::fill(b.begin() + record + 4, b.begin() + record + 4104, 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            Put32(b, record + 4 + 4 * i, uint8_t(text[i]));
    };
    // A bad count or division refuses the whole file, while a bad path or text inside a record
    // drops only that record. A last record that is cut short is still accepted. 65536 x 65536 is
    // 2^32, which is 0 in 32 bits, and -1 x -4 is 4, a plausible number of panes, so looking at
    // the product alone would let both through. 0x110000 is the first value above the Unicode
    // range.
    const Case cases[] = {
        {"as saved", [](Bytes&) {}, true, 1},
        {"count 2^32-1", [&](Bytes& b) { Put32(b, section, 0xFFFFFFFFu); }, false, 0},
        {"upper half of the count", [&](Bytes& b) { Put32(b, section + 4, 7); }, true, 1},
        {"record cut short", [&](Bytes& b) { b.resize(record + 5000); }, true, 1},
        {"no count", [&](Bytes& b) { b.resize(section); }, false, 0},
        {"division 65536 x 65536", [](Bytes& b) { Put32(b, 48, 65536); Put32(b, 52, 65536); }, false, 0},
        {"division -1 x -4", [](Bytes& b) { Put32(b, 48, 0xFFFFFFFFu); Put32(b, 52, 0xFFFFFFFCu); }, false, 0},
        {"division 5 x 0", [](Bytes& b) { Put32(b, 48, 5); Put32(b, 52, 0); }, false, 0},
        {"path without terminator",
         [&](Bytes& b) { for (std::size_t i = 0; i < 1025; ++i) Put32(b, record + 4 + 4 * i, 'a'); }, true, 0},
        {"code point 0x110000", [&](Bytes& b) { Put32(b, record + 8, 0x110000); }, true, 0},
        {"surrogate 0xD800", [&](Bytes& b) { Put32(b, record + 8, 0xD800); }, true, 0},
        {"model without terminator",
         [&](Bytes& b) { for (std::size_t i = 0; i < 128; ++i) Put32(b, record + 6724 + 4 * i, 'm'); }, true, 0},
        {"relative path", [&](Bytes& b) { path(b, "pictures/IMG_1.jpg"); }, true, 0},
        {"a FIFO", [&](Bytes& b) { path(b, fifo); }, true, 0},
        {"a folder", [&](Bytes& b) { path(b, folder.Root()); }, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so the damage never adds up.
        Bytes bytes = base;
        c.change(bytes);
        const std::string file = folder.Path("hostile.GAW");
        propfixture::WriteBytes(file, bytes);
        EXPECT_EQ(c.loads, workspace->LoadWorkspace(S(file)));
        EXPECT_EQ(c.items, Count());
    }

    // Values the panes and views would trust.
    struct Value
    {
        double ratio;
        int32_t rating, label, width;
        double expectedRatio;
        long expectedRating, expectedLabel, expectedWidth;
    };
    // A ratio is kept if it is above 0 and at most 64; otherwise it becomes 1.0, also for NaN and
    // infinity. Ratings outside -3 to 4 become -3. Labels come back as their low three bits: 0xFF
    // and -1 give 7, 8 gives 0.
    const Value values[] = {
        {0.0, 99, 0xFF, 70000, 1.0, -3, 7, 0},
        {std::nan(""), -4, -1, -5, 1.0, -3, 7, 0},
        {std::numeric_limits<double>::infinity(), 4, 8, 65535, 1.0, 4, 0, 65535},
        {-2.0, -3, 3, 1, 1.0, -3, 3, 1},
        {64.0, 0, 4, 0, 64.0, 0, 4, 0},
        {64.5, 2, 5, 2, 1.0, 2, 5, 2},
    };
    for (const Value& v : values)
    {
        SCOPED_TRACE(v.ratio);
        Bytes bytes = base;
        PutDouble(bytes, 64, v.ratio);
        Put32(bytes, record + 4124, uint32_t(v.rating));
        Put32(bytes, record + 4128, uint32_t(v.label));
        Put32(bytes, record + 6200, uint32_t(v.width));
        const std::string file = folder.Path("values.GAW");
        propfixture::WriteBytes(file, bytes);
        ASSERT_TRUE(workspace->LoadWorkspace(S(file)));
        EXPECT_EQ(v.expectedRatio, workspace->GetHeader().GetZoomRatio());
        const XpSharedPtr<HbContents> item = Database().FindContentsByID(1);
        ASSERT_TRUE(item);
        EXPECT_EQ(v.expectedRating, item->GetRanking());
        EXPECT_EQ(v.expectedLabel, item->GetLabel());
        XpSizeTemplate<long> size(-9, -9);
        item->GetImageSize(size);
        EXPECT_EQ(v.expectedWidth, v.expectedWidth == 0 ? 0 : size.w);
    }
}

TEST_F(WorkspaceTest, TwoThousandItemsRoundTripByteForByteInTwoTimeZones)
{
    std::vector<long> ids;
    for (long id = 0; id < 2000; ++id)
        ids.push_back((id * 7919) % 2000 + 5); // restored out of order
    AddItems(ids);
    Division(2, 1);
    Bytes previous;
    // In POSIX notation JST-9 lies nine hours ahead of UTC. The last zone has summer time from
    // March to November, so the summer and winter dates that Fill sets have different offsets
    // there.
    for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0"})
    {
        SCOPED_TRACE(zone);
        xptest::ScopedEnv tz("TZ", std::string(zone));
        ::tzset();
        const std::string first = folder.Path("first.GAW"), second = folder.Path("second.GAW");
        ASSERT_TRUE(workspace->SaveWorkspace(S(first), true));
        const Bytes bytes = Read(first);
        ASSERT_EQ(80u + 2 * 28 + 8 + 2000 * kRecord, bytes.size());
        // A program started anew: the image limit counts every insert since the start.
        TearDown();
        // Division isn't called again, so the panes of the second file can only come from loading
        // the first.
        SetUp();
        ASSERT_TRUE(workspace->LoadWorkspace(S(first)));
        ASSERT_EQ(2000, Count());
        ASSERT_TRUE(workspace->SaveWorkspace(S(second), false));
        EXPECT_TRUE(bytes == Read(second));
        // The same calendar times are other seconds in another zone.
        if (!previous.empty())
        {
            // Looks at one of the file times in the first record, behind the header, two panes and
            // the count. Without this difference the rounds could all have run in the same zone
            // unnoticed. The first round has nothing to compare with.
            EXPECT_NE(At32(previous, 80 + 56 + 8 + 4112), At32(bytes, 80 + 56 + 8 + 4112));
        }
        previous = bytes;
    }
    ::tzset();
}

TEST_F(WorkspaceTest, SavingUnderTheOpenNameReplacesItAndKeepsItLocked)
{
    AddItems({1});
    const std::string path = folder.Path("open.GAW");
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));
    ASSERT_TRUE(workspace->LoadWorkspace(S(path)));
    AddItems({2}, "2");
    // Without a name the save goes to the workspace's own file, which this workspace holds open at
    // that moment.
    ASSERT_TRUE(workspace->SaveWorkspace(false));
    EXPECT_EQ(80u + 8 + 2 * kRecord, Read(path).size());
    EXPECT_TRUE(workspace->IsWorkspaceFileOpen());
    // An flock belongs to the opened file, not to the process, so a second open by the same
    // process runs into the workspace's lock. Opening by name makes sure that the file now at that
    // path is the one locked. LOCK_NB makes the attempt fail at once and not wait.
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
    ::close(other);
    // A copy leaves the workspace's own file and name alone, also a copy over the open file, which
    // waits for no lock but its own.
    GAWorkspace::SetLockWaitForTesting(60000);
    ASSERT_TRUE(workspace->SaveWorkspace(S(folder.Path("copy.GAW")), true));
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), true));
    EXPECT_EQ(path, Text(workspace->GetWorkspaceFileName()));
    EXPECT_TRUE(workspace->IsWorkspaceFileOpen());
}

TEST_F(WorkspaceTest, AFileLockedByAnotherProcessIsRefusedAfterTheWait)
{
    AddItems({1});
    const std::string path = folder.Path("held.GAW");
    // Saved as a copy, so this workspace doesn't hold the file and the child can lock it.
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), true));
    const Bytes before = Read(path);
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child takes the lock, reports through the pipe and then sleeps until it is killed, so
    // the lock lasts as long as the parent needs it.
    if (holder == 0)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has written its byte, which it does after taking the lock. Without
    // this the load could get there first.
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    GAWorkspace::SetLockWaitForTesting(300);
    EXPECT_FALSE(workspace->LoadWorkspace(S(path)));
    EXPECT_EQ(0, Count());
    // The save must respect the lock too, and the comparison after it shows that the refused save
    // changed nothing in the file.
    EXPECT_FALSE(workspace->SaveWorkspace(S(path), false));
    EXPECT_TRUE(before == Read(path));

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The kernel drops the lock when its holder dies, and waitpid has already seen the child end.
    // The same load that was refused now works.
    EXPECT_TRUE(workspace->LoadWorkspace(S(path)));
    EXPECT_EQ(1, Count());
}

TEST_F(WorkspaceTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    std::vector<long> ids;
    for (long id = 1; id <= 2000; ++id)
        ids.push_back(id);
    AddItems(ids);
    // The decode thread is idle before the children are forked: no lock is held in them.
    ASSERT_TRUE(WaitFor([&] { return notices.Of(CNTypeEnum).size() >= 2 * ids.size(); }));
    // In memory where the system offers it: each kill then waits for no flush to a disk.
    const xptest::TempFolder target("gasave", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const std::string path = target.Path("saved.GAW");
    workspace->GetHeader().SetThumbnailSortKey(1);
    ASSERT_TRUE(workspace->SaveWorkspace(S(path), true));
    // Only the sort key changes from save to save, so every complete file has this size. Any other
    // size after a kill means a partly written one.
    const std::size_t size = Read(path).size();

    // A fixed seed gives the same series of delays in every run.
    std::mt19937 random(20261215);
    for (int moment = 0; moment < 50; ++moment)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child saves without end, each time with another sort key, and stops only when it
            // is killed.
            for (int32_t turn = 2;; ++turn)
            {
                workspace->GetHeader().SetThumbnailSortKey(turn);
                workspace->SaveWorkspace(S(path), true);
            }
        }
        // Up to 40 milliseconds, so that the kills land at different points of the child's saves.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        struct stat st{};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        ASSERT_EQ(size, std::size_t(st.st_size)) << "moment " << moment;
        FileSource source(path);
        GAWorkspaceHeaderInfo header;
        // The header must be read first: it leaves the source at the count, where ReadContents
        // goes on. That works because no panes are set here.
        ASSERT_TRUE(header.Load(source));
        EXPECT_EQ(256, header.GetWorkspaceVersion());
        std::vector<XpSharedPtr<HbContents>> items;
        ASSERT_TRUE(GAWorkspace::ReadContents(source, items));
        EXPECT_EQ(2000u, items.size());
    }

    ASSERT_TRUE(workspace->SaveWorkspace(S(path), false));
    // The next save removed what the killed ones left.
    EXPECT_EQ(std::set<std::string>{"saved.GAW"}, target.Names());
}

} // namespace
