// Reading and writing whole tag trees: round trips in both byte orders, files made by Debian's
// tools, maker notes, the raw files' private IFDs and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "XpFile.h"
#include "XpImageErrors.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

const std::filesystem::path kData = XP_TEST_DATA_DIR;

XpTiffTagIFD* MakerNote(bool cam)
{
    auto* note = new XpTiffTagIFD;
    note->SetMakerNote(true);
    note->SetMakerNoteCam(cam);
    note->AddLong(0x2002, 3);
    Bytes face(72, 0);
    std::memcpy(&face[6], "2021:03:04 05:06:07", 20);
    note->AddUndefined(0x3000, face.data(), 72);
    auto* km = new XpTiffTagDataIFD(45096);
    auto* kmIfd = new XpTiffTagIFD;
    kmIfd->AddSLong(0x2004, -2);
    km->AddIFD(kmIfd);
    note->AddTagData(km);
    return note;
}

// A tree with every field type, the standard sub-IFDs, a maker note, SubIFDs with two IFDs, a
// pointer without IFD and IFD1; entries added out of order.
void MakeFullTree(XpTiffTagManager& tags, bool cam)
{
    tags.Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "Tavu");
    ifd0->AddShort(274, 6);
    ifd0->AddRational(282, 72, 1);
    auto* bytes = new XpTiffTagData<XpTiffTagTypeByte>(0x9991, 3);
    bytes->SetData(1, 0), bytes->SetData(2, 1), bytes->SetData(255, 2);
    ifd0->AddTagData(bytes);
    auto* sbytes = new XpTiffTagData<XpTiffTagTypeSByte>(0x9992, 2);
    sbytes->SetData(-1, 0), sbytes->SetData(5, 1);
    ifd0->AddTagData(sbytes);
    auto* sshorts = new XpTiffTagData<XpTiffTagTypeSShort>(0x9993, 3);
    sshorts->SetData(-300, 0), sshorts->SetData(2, 1), sshorts->SetData(-3, 2);
    ifd0->AddTagData(sshorts);
    ifd0->AddSLong(0x9994, -70000);
    auto* srationals = new XpTiffTagData<XpTiffTagTypeSRational>(0x9995, 2);
    srationals->SetData({-1, 3}, 0), srationals->SetData({7, -9}, 1);
    ifd0->AddTagData(srationals);
    auto* floats = new XpTiffTagData<XpTiffTagTypeFloat>(0x9996, 2);
    floats->SetData(1.5f, 0), floats->SetData(-2.25f, 1);
    ifd0->AddTagData(floats);
    auto* doubles = new XpTiffTagData<XpTiffTagTypeDouble>(0x9997, 2);
    doubles->SetData(3.125, 0), doubles->SetData(-1e100, 1);
    ifd0->AddTagData(doubles);
    ifd0->AddUndefined(0x9998, reinterpret_cast<const unsigned char*>("0123456789"), 10);
    auto* longs = new XpTiffTagData<XpTiffTagTypeLong>(0x9999, 3);
    longs->SetData(0x12345678, 0), longs->SetData(0, 1), longs->SetData(0xFFFFFFFF, 2);
    ifd0->AddTagData(longs);
    ifd0->AddDouble(0x999A, 0.5);
    ifd0->AddFloat(0x999B, 0.25f);

    auto* exifPointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddRational(33437, 28, 10);
    exif->AddRational(33434, 1, 250);
    exif->AddAscii(36867, "2020:01:02 03:04:05");
    auto* interopPointer = new XpTiffTagDataIFD(40965);
    auto* interop = new XpTiffTagIFD;
    interop->AddAscii(1, "R98");
    interopPointer->AddIFD(interop);
    exif->AddTagData(interopPointer);
    auto* notePointer = new XpTiffTagDataIFD(37500);
    notePointer->AddIFD(MakerNote(cam));
    exif->AddTagData(notePointer);
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);

    auto* gpsPointer = new XpTiffTagDataIFD(34853);
    auto* gps = new XpTiffTagIFD;
    XpGPSInfo info;
    info.m_latitudeRef.m_valid = true;
    info.m_latitudeRef.m_ref = 'N';
    info.m_latitude.m_valid = true;
    info.m_latitude.m_numerators[0] = 35, info.m_latitude.m_denominators[0] = 1;
    gps->AddGpsInfo(info);
    gpsPointer->AddIFD(gps);
    ifd0->AddTagData(gpsPointer);

    auto* subs = new XpTiffTagDataIFD(330);
    for (int k = 0; k < 2; ++k)
    {
        auto* sub = new XpTiffTagIFD;
        sub->AddLong(256, static_cast<unsigned long>(4000 + k));
        subs->AddIFD(sub);
    }
    ifd0->AddTagData(subs);
    ifd0->AddTagData(new XpTiffTagDataIFD(40965)); // a pointer without IFD
    tags.GetRootIFD()->AddIFD(ifd0);

    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(259, 6);
    ifd1->AddLong(0x0201, 1000);
    ifd1->AddLong(0x0202, 200);
    tags.GetRootIFD()->AddIFD(ifd1);
}

} // namespace

TEST(TiffTagTree, RoundTripsInBothByteOrders)
{
    for (bool cam : {false, true})
    {
        XpTiffTagManager original;
        MakeFullTree(original, cam);
        Bytes stored[2];
        for (int big = 0; big < 2; ++big)
        {
            SCOPED_TRACE(big ? "MM" : "II");
            original.SetEndianType(static_cast<long>(big));
            stored[big] = StoreBytes(original);
            ASSERT_GE(stored[big].size(), 8u);
            EXPECT_EQ(std::string(stored[big].begin(), stored[big].begin() + 2), big ? "MM" : "II");
            XpTiffTagManager loaded;
            ASSERT_TRUE(LoadBytes(loaded, stored[big]));
            EXPECT_EQ(loaded.GetEndianType(), big);
            EXPECT_TRUE(SameTree(original, loaded)); // Store sorted the original in place
            ASSERT_NE(loaded.GetMakerNoteIFD(), nullptr);
            EXPECT_EQ(loaded.GetMakerNoteIFD()->IsMakerNoteCam(), cam);
            EXPECT_EQ(loaded.GetKMMakerNoteIFD()->FindSLong(0x2004, false), -2);
            EXPECT_EQ(loaded.GetNthIFD(0)->GetTagData(0)->GetTag(), 271);
            // Stored again, the loaded tree gives the same bytes.
            EXPECT_EQ(StoreBytes(loaded), stored[big]);
        }
        EXPECT_EQ(stored[0].size(), stored[1].size());
        EXPECT_NE(stored[0], stored[1]);
    }
}

TEST(TiffTagTree, CloneIsDeepAndKeepsTheByteOrder)
{
    XpTiffTagManager original;
    MakeFullTree(original, false);
    original.SetEndianType(XpTiffTagManager::endianTypeBig);
    std::unique_ptr<XpTiffTagManager> copy(original.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEndianType(), XpTiffTagManager::endianTypeBig);
    EXPECT_TRUE(SameTree(original, *copy));
    EXPECT_NE(copy->GetExifIFD(), original.GetExifIFD());
    XpTiffTagManager empty;
    EXPECT_EQ(empty.Clone(), nullptr);
    EXPECT_EQ(empty.Store(static_cast<XpAbstractFile*>(nullptr)), 0);
    XpMemoryFile file;
    EXPECT_EQ(empty.Store(file), 0);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetIFDCount(), 0u);
}

TEST(TiffTagTree, StoreLaysBlocksOneAfterAnother)
{
    XpTiffTagManager tags;
    tags.Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(270, "ab", 3);   // inline, padded to 4
    ifd0->AddAscii(271, "abcd", 5); // data area, padded to 6
    auto* pointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddShort(1, 1), exif->AddShort(2, 2), exif->AddRational(3, 1, 2);
    pointer->AddIFD(exif);
    ifd0->AddTagData(pointer);
    tags.GetRootIFD()->AddIFD(ifd0);
    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(259, 6);
    tags.GetRootIFD()->AddIFD(ifd1);

    const Bytes bytes = StoreBytes(tags);
    // IFD0 at 8: 2 + 3 * 12 + 4 = 42 bytes, then 6 bytes of data; the Exif IFD at 56 takes
    // 2 + 36 + 4 + 8; IFD1 follows at 106.
    XpTiffTagManager loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    EXPECT_EQ(loaded.GetNthIFD(0)->GetIfdOffsetAsOfLoading(), 8);
    EXPECT_EQ(loaded.GetExifIFD()->GetIfdOffsetAsOfLoading(), 56);
    EXPECT_EQ(loaded.GetNthIFD(1)->GetIfdOffsetAsOfLoading(), 106);
    EXPECT_EQ(bytes.size(), 106u + 18);
    EXPECT_EQ(std::memcmp(&bytes[8 + 2 + 8], "ab\0\0", 4), 0); // 270's value field
    EXPECT_EQ(bytes[8 + 2 + 12 + 8], 50);                      // 271 points to the data area
    EXPECT_EQ(std::memcmp(&bytes[50], "abcd\0\0", 6), 0);
    EXPECT_EQ(bytes[8 + 2 + 36], 106); // IFD0's next-IFD offset
}

TEST(TiffTagTree, OffsetsCountFromTheTiffHeaderInsideAFile)
{
    XpTiffTagManager tags;
    MakeFullTree(tags, false);
    Bytes file(12, 0xAB);
    const Bytes tiff = StoreBytes(tags);
    file.insert(file.end(), tiff.begin(), tiff.end());
    XpTiffTagManager loaded;
    ASSERT_TRUE(LoadBytes(loaded, file, 12));
    EXPECT_EQ(loaded.GetNthIFD(0)->GetIfdOffsetAsOfLoading(), 20);
    EXPECT_TRUE(SameTree(tags, loaded));
}

TEST(TiffTagTree, BadHeadersLeaveNoTree)
{
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short", {'I', 'I', 42, 0, 8, 0, 0}},
        {"mixed order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}},
        {"magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
        {"big-endian magic read little", {'M', 'M', 42, 0, 0, 0, 0, 8, 0, 0}},
        {"IFD0 at the end", {'I', 'I', 42, 0, 10, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        XpTiffTagManager tags;
        tags.Create();
        EXPECT_FALSE(LoadBytes(tags, c.bytes)) << c.name;
        EXPECT_EQ(tags.GetRootIFD(), nullptr) << c.name;
    }
}

TEST(TiffTagTree, ReferenceCyclesEndAndTheTreeStaysFinite)
{
    // IFD0 at 8 and IFD1 at 26, IFD1's SubIFDs and next both pointing back to IFD0; IFD0's Exif
    // IFD points to itself and to IFD1. Every IFD is read once: IFD1 as the Exif IFD's child, so
    // the chain ends after IFD0.
    TiffBuilder b;
    b.header(8);
    b.u16(1), b.entry(34665, 4, 1, 44), b.u32(26); // IFD0 -> next 26
    b.u16(1), b.entry(330, 4, 1, 8), b.u32(8);     // IFD1: SubIFDs -> IFD0, next -> IFD0
    b.pad(44);
    b.u16(2), b.entry(40965, 4, 1, 44), b.entry(330, 4, 1, 26), b.u32(0); // Exif: -> itself, -> IFD1
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, b.bytes));
    ASSERT_EQ(tags.GetIFDCount(), 1u);
    EXPECT_EQ(CountIfds(tags.GetNthIFD(0)), 3u);
    const XpTiffTagIFD* exif = tags.GetExifIFD();
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(static_cast<const XpTiffTagDataIFD*>(exif->FindTagData(40965, false))->GetIFDCount(), 0u);
    const auto* sub = static_cast<const XpTiffTagDataIFD*>(exif->FindTagData(330, false));
    ASSERT_EQ(sub->GetIFDCount(), 1u);
    EXPECT_EQ(sub->GetIFD(0)->GetIfdOffsetAsOfLoading(), 26);
    EXPECT_EQ(static_cast<const XpTiffTagDataIFD*>(sub->GetIFD(0)->FindTagData(330, false))->GetIFDCount(),
              0u);

    // A chain IFD0 -> IFD1 -> IFD0.
    TiffBuilder chain;
    chain.header(8);
    chain.u16(1), chain.entryShort(274, 1), chain.u32(26);
    chain.u16(1), chain.entryShort(274, 1), chain.u32(8);
    XpTiffTagManager two;
    ASSERT_TRUE(LoadBytes(two, chain.bytes));
    EXPECT_EQ(two.GetIFDCount(), 2u);

    TiffBuilder self;
    self.header(8);
    self.u16(1), self.entryShort(274, 1), self.u32(8);
    XpTiffTagManager one;
    ASSERT_TRUE(LoadBytes(one, self.bytes));
    EXPECT_EQ(one.GetIFDCount(), 1u);
}

TEST(TiffTagTree, DeepNestingIsCut)
{
    // 200 IFDs, each one's SubIFDs pointing to the next.
    TiffBuilder b;
    b.header(8);
    for (std::uint32_t k = 0; k < 200; ++k)
    {
        const std::uint32_t at = static_cast<std::uint32_t>(b.size());
        b.u16(1), b.entry(330, 4, 1, at + 18), b.u32(0);
    }
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, b.bytes));
    const unsigned long n = CountIfds(tags.GetNthIFD(0));
    EXPECT_GT(n, 8u);
    EXPECT_LE(n, 40u);
}

TEST(TiffTagTree, SharedDataCannotMultiplyTheMemory)
{
    // 400 entries of 64 KiB each, all pointing at the same 64 KiB of the file.
    TiffBuilder b;
    b.header(8);
    const std::uint32_t blob = 8 + 2 + 400 * 12 + 4;
    b.u16(400);
    for (unsigned k = 0; k < 400; ++k)
    {
        b.entry(0x9000 + k, 7, 65536, blob);
    }
    b.u32(0);
    b.pad(blob + 65536);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, b.bytes));
    const unsigned long long held = TreeValueBytes(tags.GetNthIFD(0));
    EXPECT_GT(held, 65536u);
    EXPECT_LE(held, 4 * b.size() + 4096);
}

TEST(TiffTagTree, AFailingEntryEndsItsIfdButKeepsWhatWasRead)
{
    const struct
    {
        const char* name;
        unsigned type;
        std::uint32_t count;
        std::uint32_t offset;
    } stops[] = {
        {"type 0", 0, 1, 8},
        {"type 14", 14, 1, 8},
        {"count past the end", 4, 1000, 8},
        {"value past the end", 2, 40, 60}, // the file has 68 bytes
    };
    for (const auto& c : stops)
    {
        TiffBuilder b;
        b.header(8);
        b.u16(3);
        b.entryShort(256, 640);
        b.entry(270, c.type, c.count, c.offset);
        b.entryShort(257, 480);
        b.u32(8 + 2 + 36 + 4); // an IFD1 that must not be read
        b.u16(1), b.entryShort(259, 6), b.u32(0);
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, b.bytes)) << c.name;
        EXPECT_EQ(tags.GetIFDCount(), 1u) << c.name;
        EXPECT_EQ(tags.GetNthIFD(0)->GetTagDataCount(), 1u) << c.name;
    }
    // An entry count beyond the file: the entries that are there are read.
    TiffBuilder b;
    b.header(8);
    b.u16(5000);
    b.entryShort(256, 640);
    b.entryShort(257, 480);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, b.bytes));
    EXPECT_EQ(tags.GetNthIFD(0)->GetTagDataCount(), 2u);
}

TEST(TiffTagTree, RepeatedTagsReplaceTheEarlierEntryInPlace)
{
    TiffBuilder b;
    b.header(8);
    const unsigned tags[] = {1, 2, 1, 3, 2};
    b.u16(5);
    for (unsigned k = 0; k < 5; ++k)
    {
        b.entryShort(tags[k], 10 + k);
    }
    b.u32(0);
    XpTiffTagManager small;
    ASSERT_TRUE(LoadBytes(small, b.bytes));
    const XpTiffTagIFD* ifd = small.GetNthIFD(0);
    ASSERT_EQ(ifd->GetTagDataCount(), 3u);
    EXPECT_EQ(ifd->GetTagData(0)->GetTag(), 1);
    EXPECT_EQ(ifd->FindShort(1, false), 12);
    EXPECT_EQ(ifd->FindShort(2, false), 14);
    EXPECT_EQ(ifd->FindShort(3, false), 13);

    // The largest IFD: 32768 tags, then each of them again.
    TiffBuilder big;
    big.header(8);
    big.u16(65535);
    for (unsigned k = 0; k < 65535; ++k)
    {
        big.entryShort(k % 32768, k);
    }
    big.u32(0);
    XpTiffTagManager large;
    ASSERT_TRUE(LoadBytes(large, big.bytes));
    ASSERT_EQ(large.GetNthIFD(0)->GetTagDataCount(), 32768u);
    EXPECT_EQ(large.GetNthIFD(0)->FindShort(5, false), 32768 + 5);
    EXPECT_EQ(large.GetNthIFD(0)->FindShort(32767, false), 32767);
}

TEST(TiffTagTree, MakerNoteHintsDecideWhetherItIsParsed)
{
    // IFD0 -> Exif IFD at 26 -> maker note (UNDEFINED x 32) at 44.
    auto build = [](const char* header)
    {
        TiffBuilder b;
        b.header(8);
        b.u16(1), b.entry(34665, 4, 1, 26), b.u32(0);
        b.u16(1), b.entry(37500, 7, 32, 44), b.u32(0);
        if (header != nullptr)
        {
            b.text(header, 12);
        }
        b.u16(1), b.entry(0x2002, 4, 1, 3), b.u32(0);
        b.pad(44 + 32);
        return b.bytes;
    };
    const Bytes dsc = build("TAVU DSC \0\0\0");
    const Bytes cam = build("TAVU CAM \0\0\0");
    const Bytes bare = build(nullptr);
    const Bytes partial = build("TAVU DSC \0\0\1");
    const struct
    {
        const char* name;
        const Bytes* bytes;
        XpTiffTagManager::MakerNoteHint hint;
        long long ifdAt; // -1: kept as bytes
        bool cam;
    } cases[] = {
        {"DSC probed", &dsc, XpTiffTagManager::makerNoteProbeHeader, 56, false},
        {"CAM probed", &cam, XpTiffTagManager::makerNoteProbeHeader, 56, true},
        {"bare probed", &bare, XpTiffTagManager::makerNoteProbeHeader, -1, false},
        {"partial header probed", &partial, XpTiffTagManager::makerNoteProbeHeader, -1, false},
        {"bare always", &bare, XpTiffTagManager::makerNoteParseAlways, 44, false},
        {"DSC always", &dsc, XpTiffTagManager::makerNoteParseAlways, 56, false},
        {"DSC never", &dsc, XpTiffTagManager::makerNoteKeepBytes, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, *c.bytes, 0, c.hint));
        const XpTiffTagDataBase* entry = tags.GetExifIFD()->FindTagData(37500, false);
        ASSERT_NE(entry, nullptr);
        if (c.ifdAt < 0)
        {
            EXPECT_EQ(entry->GetType(), xpTiffFieldUndefined);
            EXPECT_EQ(entry->GetCount(), 32u);
            EXPECT_EQ(tags.GetMakerNoteIFD(), nullptr);
            continue;
        }
        const XpTiffTagIFD* note = tags.GetMakerNoteIFD();
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->IsMakerNote());
        EXPECT_EQ(note->IsMakerNoteCam(), c.cam);
        EXPECT_EQ(note->GetIfdOffsetAsOfLoading(), c.ifdAt);
        EXPECT_EQ(note->FindLong(0x2002, false), 3u);
    }
}

// A tree with relative offsets is written in its manager's byte order (little-endian unless
// set), whatever order the file object is set to.
TEST(TiffTagTree, RelativeOffsetTreeIsWrittenInTheManagersByteOrder)
{
    const struct
    {
        bool managerBig;
        long fileEndian;
        Bytes expected; // entry count, then the SHORT entry: tag, type, count, value
    } cases[] = {
        {false, XpAbstractFile::endianBig, {1, 0, 0, 0xD0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {false, XpAbstractFile::endianLittle, {1, 0, 0, 0xD0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {true, XpAbstractFile::endianLittle, {0, 1, 0xD0, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.managerBig ? "MM" : "II") + " manager");
        XpTiffTagManager tags;
        if (c.managerBig)
        {
            tags.SetEndianType(XpTiffTagManager::endianTypeBig);
        }
        XpTiffTagIFD ifd;
        ifd.AddShort(0xD000, 1);
        XpMemoryFile file(c.fileEndian);
        EXPECT_EQ(tags.StoreIfdTree_withRelativeOffsets(file, 0, &ifd), 18);
        EXPECT_EQ(Contents(file), c.expected);
    }
}

TEST(TiffTagTree, RawFilePrivateIfdsWithRelativeOffsets)
{
    Bytes screennail(100);
    for (std::size_t k = 0; k < screennail.size(); ++k)
    {
        screennail[k] = static_cast<unsigned char>(k * 7);
    }
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "MM" : "II");
        std::unique_ptr<XpTiffTagIFD> history(MakeHistory(screennail));
        long long historyAt = 0;
        const Bytes raw = MakeRawLike(big, history.get(), &historyAt);

        XpTiffTagManager probed;
        ASSERT_TRUE(LoadBytes(probed, raw));
        EXPECT_EQ(probed.GetDevelopmentInfoIFD(), nullptr); // BYTE x 4 is a pointer only for KX2/ZRW

        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, raw, 0, XpTiffTagManager::makerNoteParseAlways));
        ASSERT_NE(tags.GetDevelopmentInfoIFD(), nullptr);
        const XpTiffTagIFD* loaded = tags.GetHistoryIFD();
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->HasRelativeOffsets());
        EXPECT_EQ(loaded->GetIfdOffsetAsOfLoading(), historyAt);
        EXPECT_EQ(tags.GetNumPictureVersions(), 2u);
        EXPECT_EQ(tags.GetCurrentPicVersionIndex(), 1u);
        EXPECT_EQ(tags.GetNthPicVersionIFD(2), nullptr);
        for (unsigned long v = 0; v < 2; ++v)
        {
            const XpTiffTagIFD* version = tags.GetNthPicVersionIFD(v);
            ASSERT_NE(version, nullptr);
            EXPECT_TRUE(version->HasRelativeOffsets());
            EXPECT_STREQ(version->FindAsciiA(0xD100, false),
                         v == 0 ? "2020:01:02 03:04:05" : "2021:03:04 05:06:07");
            EXPECT_EQ(version->FindLong(0x8001, false), 10 + v);
            EXPECT_EQ(version->FindShort(0x9000, false, 4), 400 + v);
            // The screennail: LONG x 1 holding its offset from the version IFD.
            const XpTiffTagDataBase* jpeg = version->FindTagData(0x0201, false);
            ASSERT_NE(jpeg, nullptr);
            EXPECT_EQ(jpeg->GetType(), xpTiffFieldLong);
            EXPECT_EQ(jpeg->GetCount(), 1u);
            const long long at = version->GetIfdOffsetAsOfLoading() + version->FindLong(0x0201, false);
            ASSERT_LE(at + 100, static_cast<long long>(raw.size()));
            EXPECT_EQ(Bytes(raw.begin() + at, raw.begin() + at + 100), screennail);
        }

        // The whole tree stored and read back: the relative IFDs are laid out as the reader
        // expects them.
        tags.SetEndianType(static_cast<long>(big));
        XpTiffTagManager again;
        ASSERT_TRUE(LoadBytes(again, StoreBytes(tags), 0, XpTiffTagManager::makerNoteParseAlways));
        EXPECT_TRUE(SameTree(tags, again));
        EXPECT_EQ(again.GetNumPictureVersions(), 2u);
    }
}

TEST(TiffTagTree, HistoryEntryWithManyOffsetsIsLeftOut)
{
    TiffBuilder b;
    b.header(8);
    b.u16(2), b.entry(0x7241, 4, 2, 40), b.entryShort(256, 1), b.u32(0);
    b.pad(48);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, b.bytes, 0, XpTiffTagManager::makerNoteParseAlways));
    EXPECT_EQ(tags.GetNthIFD(0)->GetTagDataCount(), 1u);
    EXPECT_FALSE(tags.GetNthIFD(0)->ExistsTag(0x7241, false));
}

// ---- Files made by Debian's tools ----------------------------------------------------------------

namespace
{

unsigned short TypeNumber(const std::string& name)
{
    static const char* const names[] = {"",          "Byte",  "Ascii",     "Short",  "Long",
                                        "Rational",  "SByte", "Undefined", "SShort", "SLong",
                                        "SRational", "Float", "Double"};
    for (unsigned short k = 1; k < 13; ++k)
    {
        if (name == names[k])
        {
            return k;
        }
    }
    return 0;
}

const XpTiffTagIFD* IfdOfGroup(const XpTiffTagManager& tags, const std::string& group)
{
    if (group == "Image")
    {
        return tags.GetNthIFD(0);
    }
    if (group == "Thumbnail")
    {
        return tags.GetNthIFD(1);
    }
    if (group == "Photo")
    {
        return tags.GetExifIFD();
    }
    if (group == "GPSInfo")
    {
        return tags.GetGpsIFD();
    }
    if (group == "Iop")
    {
        const XpTiffTagIFD* exif = tags.GetExifIFD();
        const XpTiffTagDataBase* p = exif != nullptr ? exif->FindTagData(40965, false) : nullptr;
        return p != nullptr && p->GetType() == xpTiffFieldIfdEntry
                   ? static_cast<const XpTiffTagDataIFD*>(p)->GetIFD(0)
                   : nullptr;
    }
    return nullptr;
}

// Every line of `exiv2 -pv` (tag, group, name, type, count, values) against the tree.
void ExpectSameAsExiv2(const XpTiffTagManager& tags, const std::string& printout, int expectedLines)
{
    std::istringstream lines(printout);
    std::string line;
    int compared = 0;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string tagText, group, name, typeName;
        unsigned long count = 0;
        fields >> tagText >> group >> name >> typeName >> count;
        std::string values;
        std::getline(fields, values);
        values.erase(0, values.find_first_not_of(' '));
        SCOPED_TRACE(line);
        const XpTiffTagIFD* ifd = IfdOfGroup(tags, group);
        ASSERT_NE(ifd, nullptr);
        const XpTiffTagDataBase* data =
            ifd->FindTagData(static_cast<unsigned short>(std::stoul(tagText, nullptr, 16)), false);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetType() & xpTiffFieldTypeMask, TypeNumber(typeName));
        EXPECT_EQ(data->GetCount(), count);
        std::string mine;
        if (typeName == "Ascii")
        {
            mine = S(data->ToString(0));
        }
        else if (typeName != "Undefined")
        {
            for (unsigned long i = 0; i < data->GetCount(); ++i)
            {
                mine += (i ? " " : "") + S(data->ToString(i));
            }
        }
        else
        {
            mine = values; // exiv2 interprets undefined bytes
        }
        if (data->GetType() == xpTiffFieldIfdEntry)
        {
            mine =
                std::to_string(static_cast<const XpTiffTagDataIFD*>(data)->GetData(0)); // the offset as read
        }
        EXPECT_EQ(mine, values);
        ++compared;
    }
    EXPECT_EQ(compared, expectedLines);
}

struct TiffdumpEntry
{
    int directory;
    unsigned tag;
    unsigned type;
    unsigned long count;
    std::string values;
};

// Lines "Name (tag) TYPE (type) count<values>" under "Directory n: ..." headings.
std::vector<TiffdumpEntry> ParseTiffdump(const std::string& printout)
{
    std::vector<TiffdumpEntry> entries;
    std::istringstream lines(printout);
    std::string line;
    int current = -1;
    while (std::getline(lines, line))
    {
        int directory = 0;
        if (std::sscanf(line.c_str(), "Directory %d:", &directory) == 1)
        {
            current = directory;
            continue;
        }
        const std::size_t open = line.find(" (");
        const std::size_t values = line.find('<');
        if (open == std::string::npos || values == std::string::npos || line.back() != '>')
        {
            continue;
        }
        TiffdumpEntry e{current, 0, 0, 0, line.substr(values + 1, line.size() - values - 2)};
        char type[32];
        if (std::sscanf(line.c_str() + open, " (%u) %31s (%u) %lu<", &e.tag, type, &e.type, &e.count) == 4)
        {
            entries.push_back(e);
        }
    }
    return entries;
}

void ExpectSameAsTiffdump(const XpTiffTagManager& tags, const std::string& printout)
{
    const auto entries = ParseTiffdump(printout);
    ASSERT_GT(entries.size(), 10u);
    for (const TiffdumpEntry& e : entries)
    {
        SCOPED_TRACE(std::to_string(e.tag) + " <" + e.values + ">");
        const XpTiffTagIFD* ifd = tags.GetNthIFD(static_cast<unsigned long>(e.directory));
        ASSERT_NE(ifd, nullptr);
        const XpTiffTagDataBase* data = ifd->FindTagData(static_cast<unsigned short>(e.tag), false);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetType() & xpTiffFieldTypeMask, e.type);
        EXPECT_EQ(data->GetCount(), e.count);
        std::istringstream values(e.values);
        if (e.type == xpTiffFieldAscii)
        {
            EXPECT_EQ(S(data->ToString(0)) + "\\0", e.values);
            continue;
        }
        for (unsigned long i = 0; i < data->GetCount(); ++i)
        {
            double expected = 0;
            values >> expected;
            double mine = 0;
            if (e.type == xpTiffFieldRational)
            {
                const auto r = static_cast<const XpTiffTagData<XpTiffTagTypeRational>*>(data)->GetData(i);
                mine = double(r.numerator) / r.denominator;
            }
            else
            {
                mine = std::stod(S(data->ToString(i)));
            }
            EXPECT_NEAR(mine, expected, 1e-4 * std::fabs(expected) + 1e-9);
        }
    }
}

} // namespace

TEST(TiffTagTools, ExifJpegFromExiv2ReadsAsExiv2PrintsIt)
{
    if (!HaveTool("exiv2") || !HaveTool("convert"))
    {
        GTEST_SKIP() << "exiv2 or ImageMagick's convert is missing (Debian packages exiv2, imagemagick)";
    }
    xptest::TempFolder dir("tifftag");
    const std::string path = dir.Path("exif.jpg");
    bool ok = false;
    RunTool("convert -size 16x16 xc:gray '" + path + "'", &ok);
    ASSERT_TRUE(ok);
    RunTool(
        "exiv2 -M'set Exif.Image.Make Tavu' -M'set Exif.Image.Model VX-C3' -M'set Exif.Image.Orientation 8' "
        "-M'set Exif.Image.DateTime 2021:03:04 05:06:07' -M'set Exif.Image.Software exiv2' "
        "-M'set Exif.Photo.ExposureTime 1/250' -M'set Exif.Photo.FNumber 28/10' "
        "-M'set Exif.Photo.ExposureBiasValue -1/3' -M'set Exif.Photo.ISOSpeedRatings 100 200' "
        "-M'set Exif.Photo.ShutterSpeedValue 66/10' -M'set Exif.Photo.Flash 65' "
        "-M'set Exif.Photo.ColorSpace 65535' -M'set Exif.Photo.ImageUniqueID "
        "00112233445566778899aabbccddeeff' "
        "-M'set Exif.Iop.InteroperabilityIndex R98' -M'set Exif.GPSInfo.GPSVersionID 2 2 0 0' "
        "-M'set Exif.GPSInfo.GPSLatitudeRef S' -M'set Exif.GPSInfo.GPSLatitude 35/1 30/1 1234/100' "
        "-M'set Exif.GPSInfo.GPSLongitudeRef E' -M'set Exif.GPSInfo.GPSLongitude 139/1 45/1 0/1' "
        "-M'set Exif.GPSInfo.GPSAltitudeRef 1' -M'set Exif.GPSInfo.GPSAltitude 1234/10' "
        "-M'set Exif.Thumbnail.Orientation 1' -M'set Exif.Thumbnail.XResolution 72/1' '" +
            path + "'",
        &ok);
    ASSERT_TRUE(ok);
    const std::string printout = RunTool("exiv2 -pv '" + path + "'", &ok);
    ASSERT_TRUE(ok);

    const long long offset = ExifOffsetInJpeg(ReadFileBytes(path));
    ASSERT_GT(offset, 0);
    XpFile file(XpStringT<char>(path.c_str()));
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, 1), 0);
    ASSERT_EQ(file.Seek(offset, XpAbstractFile::seekBegin), 0);
    XpTiffTagManager tags;
    ASSERT_TRUE(tags.Load(file));
    file.Close();
    EXPECT_EQ(tags.GetNthIFD(0)->GetIfdOffsetAsOfLoading(), offset + 8);
    ExpectSameAsExiv2(tags, printout, static_cast<int>(std::count(printout.begin(), printout.end(), '\n')));

    XpGlobalPosition position;
    ASSERT_TRUE(tags.GetGlobalPosition(position));
    EXPECT_NEAR(position.latitude, -(35.5 + 12.34 / 3600), 1e-12);
    EXPECT_NEAR(position.longitude, 139.75, 1e-12);
}

TEST(TiffTagTools, TiffFromLibtiffReadsAsTiffdumpPrintsItInBothOrders)
{
    if (!HaveTool("tiffdump") || !HaveTool("tiffcp") || !HaveTool("tiffset") || !HaveTool("convert"))
    {
        GTEST_SKIP()
            << "tiffdump, tiffcp, tiffset or convert is missing (Debian packages libtiff-tools, imagemagick)";
    }
    xptest::TempFolder dir("tifftag");
    const std::string source = dir.Path("source.tif");
    bool ok = false;
    RunTool("convert -size 5x4 xc:blue -depth 8 '" + source + "' && tiffset -s 270 'A description' '" +
                source + "' && tiffset -s 315 'Someone' '" + source + "' && tiffset -s 305 'tiffset' '" +
                source + "'",
            &ok);
    ASSERT_TRUE(ok);
    for (const char* order : {"-B", "-L"})
    {
        SCOPED_TRACE(order);
        const std::string path = dir.Path(std::string("copy") + order + ".tif");
        RunTool(std::string("tiffcp ") + order + " '" + source + "' '" + path + "'", &ok);
        ASSERT_TRUE(ok);
        const std::string printout = RunTool("tiffdump '" + path + "'", &ok);
        ASSERT_TRUE(ok);
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, ReadFileBytes(path)));
        EXPECT_EQ(tags.GetEndianType(), order[1] == 'B' ? 1 : 0);
        ExpectSameAsTiffdump(tags, printout);

        // Our own output, in the file's order, reads the same in libtiff's tool.
        const std::string ours = dir.Path(std::string("ours") + order + ".tif");
        WriteFileBytes(ours, StoreBytes(tags));
        const std::string again = RunTool("tiffdump '" + ours + "'", &ok);
        ASSERT_TRUE(ok);
        ExpectSameAsTiffdump(tags, again);
        EXPECT_EQ(ParseTiffdump(again).size(), ParseTiffdump(printout).size());
    }
}

TEST(TiffTagTools, KeptFixturesReadWithTheirToolsValues)
{
    // exiv2_exif.jpg and tiffcp_mm.tif were made with exiv2 and tiffcp (see data/README.md); the
    // values below are those `exiv2 -pv` and `tiffdump` print for them.
    const Bytes jpeg = ReadFileBytes(kData / "exiv2_exif.jpg");
    const long long offset = ExifOffsetInJpeg(jpeg);
    ASSERT_GT(offset, 0);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, jpeg, offset));
    EXPECT_EQ(tags.GetIFDCount(), 2u);
    EXPECT_STREQ(tags.GetNthIFD(0)->FindAsciiA(271, false), "Tavu");
    EXPECT_EQ(tags.GetNthIFD(0)->FindShort(274, false), 6);
    EXPECT_EQ(tags.GetExifIFD()->GetIfdOffsetAsOfLoading(), offset + 138);
    EXPECT_EQ(S(tags.GetExifIFD()->FindTagData(37380, false)->ToString(0)), "-1/3");
    EXPECT_EQ(tags.GetExifIFD()->FindShort(34855, false, 1), 200);
    EXPECT_EQ(tags.GetExifIFD()->FindShort(40961, false), 65535);
    EXPECT_STREQ(tags.GetGpsIFD()->FindAsciiA(29, false), "2020:01:02");
    EXPECT_EQ(S(tags.GetGpsIFD()->FindTagData(2, false)->ToString(2)), "1234/100");
    EXPECT_EQ(tags.GetGpsIFD()->FindByte(0, false, 1), 2);
    EXPECT_EQ(tags.GetNthIFD(1)->FindRational(282, false), 72.0);

    XpTiffTagManager tiff;
    ASSERT_TRUE(LoadBytes(tiff, ReadFileBytes(kData / "tiffcp_mm.tif")));
    EXPECT_EQ(tiff.GetEndianType(), XpTiffTagManager::endianTypeBig);
    EXPECT_EQ(tiff.GetNthIFD(0)->GetIfdOffsetAsOfLoading(), 44);
    EXPECT_EQ(tiff.GetNthIFD(0)->GetTagDataCount(), 18u);
    EXPECT_EQ(tiff.GetNthIFD(0)->FindShort(258, false, 2), 8);
    EXPECT_EQ(tiff.GetNthIFD(0)->FindShort(297, false, 1), 1);
    EXPECT_STREQ(tiff.GetNthIFD(0)->FindAsciiA(270, false), "A description");
    EXPECT_NEAR(tiff.GetNthIFD(0)->FindRational(319, false, 5), 0.06, 1e-6);
}

// ---- Regression inputs ---------------------------------------------------------------------------

// Inputs the fuzzer found, kept as it feeds them: the first byte is the maker-note hint, the rest
// the file. Each must load within the memory bound, store and load again, and leave its file's
// size alone under every in-place editor.
TEST(TiffTagRegression, FuzzFindingsLoadStoreReloadAndEditSafely)
{
    const std::filesystem::path folder = kData / "tifftag_regressions";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder))
    {
        const Bytes input = ReadFileBytes(item.path());
        if (input.empty())
        {
            continue;
        }
        SCOPED_TRACE(item.path().filename().string());
        const auto hint = static_cast<XpTiffTagManager::MakerNoteHint>(input[0] % 3);
        const Bytes bytes(input.begin() + 1, input.end());
        XpTiffTagManager tags;
        if (LoadBytes(tags, bytes, 0, hint))
        {
            unsigned long long held = 0;
            for (unsigned long n = 0; n < tags.GetIFDCount(); ++n)
            {
                held += TreeValueBytes(tags.GetNthIFD(n));
            }
            EXPECT_LE(held, 4 * bytes.size() + 4096);
            XpTiffTagManager again;
            EXPECT_TRUE(LoadBytes(again, StoreBytes(tags), 0, hint));
            EXPECT_EQ(again.GetIFDCount(), tags.GetIFDCount());
        }
        XpMemoryFile file;
        Fill(file, bytes);
        unsigned long value = 7;
        const XpDateTime date(2021, 3, 4, 5, 6, 7);
        XpTiffTagManager::RotateIFDs(file, 0, xpRotateRight, false);
        XpTiffTagManager::SetDateTime(file, 0, date, false);
        XpTiffTagManager::AccessRating(file, 0, true, &value, false);
        XpTiffTagManager::AccessCurrentVersionIndex(file, 0, true, &value);
        XpTiffTagManager::SetScreennailInfoOffset(file, 0, 3, 4);
        XpTiffTagManager::DeleteGpsIfd(file, 0);
        EXPECT_EQ(file.GetSize(), static_cast<long long>(bytes.size()));
        ++files;
    }
    EXPECT_GT(files, 0);
}
