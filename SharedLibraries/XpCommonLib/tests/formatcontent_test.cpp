#include "XpFormatChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formatcheck_testutil.h"

namespace
{

using fctest::Bytes;
using fctest::Chunk;

uint32_t TypeOf(const std::string& path)
{
    return XpFormatChecker::GetFileType(XpStringT<char>(path.c_str()));
}

class FormatContent : public ::testing::Test
{
protected:
    // Writes bytes as name in the test's folder and classifies it.
    uint32_t Classify(const std::string& name, const Bytes& bytes)
    {
        EXPECT_TRUE(xptest::WriteFile(m_folder.Path(name), bytes));
        return TypeOf(m_folder.Path(name));
    }
    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    xptest::TempFolder m_folder{"formatcontent"};
};

TEST_F(FormatContent, ExtensionsThatAreNotRead)
{
    struct Case
    {
        const char* name;
        uint32_t code;
    };
    // None of these files exists: the extension alone decides, except for the movie kinds whose
    // content must be read.
    const Case cases[] = {
        {"a.Jpeg", 0x10000101}, {"a.jpe", 0x10000101},  {"a.jpg", 0x10000101}, {"a.THM", 0x10000105},
        {"a.kx2", 0x10010402},  {"a.KXF", 0x10010401},  {"a.zrw", 0x10030401}, {"a.mrw", 0x10020401},
        {"a.tiff", 0x10000201}, {"a.Tif", 0x10000201},  {"a.gif", 0x10000301}, {"a.MODD", 0x80000002},
        {"a.m2p", 0x20021101},  {"a.mmv", 0x20021103},  {"a.mp4", 0x20031100}, {"a.wmv", 0x20001301},
        {"a.mpg", 0x01000000},  {"a.mpeg", 0x01000000}, {"a.m2t", 0x01000000}, {"a.mts", 0x01000000},
        {"a.m2ts", 0x01000000}, {"a.avi", 0x01000000},  {"a.png", 0x01000000}, {"noext", 0x01000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TypeOf(Path(c.name)), c.code) << c.name;
    }
}

TEST_F(FormatContent, FolderWhateverItsName)
{
    for (const char* name : {"album.jpg", "clip.avi", "x.m2ts"})
    {
        std::filesystem::create_directory(Path(name));
        EXPECT_EQ(TypeOf(Path(name)), 0x80000001u) << name;
    }
}

TEST_F(FormatContent, JpegByItsMakerNote)
{
    fctest::StillTags plain;
    plain.dateTimeOriginal = "2020:01:02 03:04:05";
    fctest::StillTags multi = plain;
    multi.multiFrame = 1;
    fctest::StillTags notMulti = plain;
    notMulti.multiFrame = 0;

    EXPECT_EQ(Classify("plain.JPG", fctest::StillJpeg(plain)), 0x10000101u);
    EXPECT_EQ(Classify("multi.jpg", fctest::StillJpeg(multi)), 0x10000102u);
    EXPECT_EQ(Classify("zero.jpg", fctest::StillJpeg(notMulti)), 0x10000101u);
    // Only ".jpg" is read.
    EXPECT_EQ(Classify("multi.jpeg", fctest::StillJpeg(multi)), 0x10000101u);
    EXPECT_EQ(Classify("multi.thm", fctest::StillJpeg(multi)), 0x10000105u);
    // No tree, or no JPEG at all.
    EXPECT_EQ(Classify("bare.jpg", fctest::JpegWithExif(nullptr)), 0x10000101u);
    EXPECT_EQ(Classify("text.jpg", "not a JPEG"), 0x10000101u);
    EXPECT_EQ(Classify("empty.jpg", ""), 0x10000101u);
}

TEST_F(FormatContent, ProgramStreamByPackHeader)
{
    EXPECT_EQ(Classify("ps2.mpg", fctest::Fixture("mpeg2_ps.mpg")), 0x20021101u);
    EXPECT_EQ(Classify("ps1.MPEG", fctest::Fixture("mpeg1_ps.mpg")), 0x20011101u);

    struct Case
    {
        Bytes start;
        uint32_t code;
    };
    const Case cases[] = {
        {Bytes("\x00\x00\x01\xBA\x44", 5), 0x20021101},
        {Bytes("\x00\x00\x01\xBA\x21", 5), 0x20011101},
        {Bytes("\x00\x00\x01\xBA\x64", 5), 0x20011101}, // the MPEG-1 bit wins
        {Bytes("\x00\x00\x01\xBA\x04", 5), 0x01000000},
        {Bytes("\x00\x00\x01\xB3\x44", 5), 0x01000000},
        {Bytes("\x00\x00\x02\xBA\x44", 5), 0x01000000},
        {Bytes("\x00\x00\x01\xBA", 4), 0x01000000},
        {Bytes(), 0x01000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify("x.mpg", c.start), c.code) << testing::PrintToString(c.start);
    }
}

// The maker's Motion-JPEG AVI, rebuilt from the encoder's file: the stream list with strh, strf,
// strd and strn in a row, and optionally the information list with the maker's software name.
Bytes MakerMjpeg(const Bytes& streamName, const Bytes& software)
{
    Chunk riff = fctest::ParseRiff(fctest::Fixture("mjpeg.avi"));
    Chunk& hdrl = *riff.Find("LIST", "hdrl");
    Chunk& strl = *hdrl.Find("LIST", "strl");
    std::vector<Chunk> streamChunks = {*strl.Find("strh"), *strl.Find("strf")};
    if (!streamName.empty())
    {
        streamChunks.push_back(fctest::MakeChunk("strd", Bytes(8, '\x01')));
        streamChunks.push_back(fctest::MakeChunk("strn", streamName));
    }
    strl.children = streamChunks;
    hdrl.children.resize(hdrl.IndexOf("LIST", "strl") + 1); // the encoder's padding goes
    if (!software.empty())
    {
        riff.children.insert(riff.children.begin() + 1,
                             fctest::MakeList("INFO", {fctest::MakeChunk("ISFT", software)}));
    }
    return riff.Serialize();
}

TEST_F(FormatContent, AviKinds)
{
    const Bytes name("TAVU DSC MOVIE\0", 15);
    const Bytes software("TAVU DSC MJPEG 1.00\0", 20);
    struct Case
    {
        const char* what;
        Bytes bytes;
        uint32_t code;
    };
    const Case cases[] = {
        {"DV", fctest::Fixture("dv_ntsc_head.avi"), 0x20001202},
        {"encoder's MJPEG", fctest::Fixture("mjpeg.avi"), 0x01000000},
        {"stream name", MakerMjpeg(name, Bytes()), 0x20001203},
        {"software name", MakerMjpeg(Bytes(), software), 0x20001203},
        {"both", MakerMjpeg(name, software), 0x20001203},
        {"name without its zero", MakerMjpeg("TAVU DSC MOVIES", Bytes()), 0x01000000},
        {"other maker", MakerMjpeg(Bytes("OTHR DSC MOVIE\0", 15), Bytes("OTHER\0", 6)), 0x01000000},
        {"software without its space", MakerMjpeg(Bytes(), "TAVU DSC MJPEG"), 0x01000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify("clip.avi", c.bytes), c.code) << c.what;
    }
    // The handler decides between DV and Motion-JPEG, in both spellings.
    Bytes lower = MakerMjpeg(name, Bytes());
    const std::size_t handler = lower.find("MJPG");
    lower.replace(handler, 4, "mjpg");
    EXPECT_EQ(Classify("lower.avi", lower), 0x20001203u);
    lower.replace(handler, 4, "XVID");
    EXPECT_EQ(Classify("xvid.avi", lower), 0x01000000u);
}

TEST_F(FormatContent, AviShorterThanItsProbe)
{
    const Bytes dv = fctest::Fixture("dv_ntsc_head.avi");
    EXPECT_EQ(Classify("short.avi", dv.substr(0, 999)), 0x01000000u);
    EXPECT_EQ(Classify("exact.avi", dv.substr(0, 1000)), 0x20001202u);
    // Unreadable: an AVI is unknown, a WMV keeps its code.
    EXPECT_EQ(TypeOf(Path("missing.avi")), 0x01000000u);
    EXPECT_EQ(TypeOf(Path("missing.wmv")), 0x20001301u);
}

// Sizes that would wrap a 32-bit sum back into the buffer, or point far outside it, never reach a
// byte outside the 1000 read, and never invent a maker's mark.
TEST_F(FormatContent, AviLyingSizes)
{
    const Bytes name("TAVU DSC MOVIE\0", 15);
    const Bytes good = MakerMjpeg(name, Bytes());
    ASSERT_EQ(Classify("good.avi", good), 0x20001203u);
    const std::size_t strh = good.find("strh");
    const std::size_t strf = good.find("strf");
    const std::size_t strd = good.find("strd");
    struct Case
    {
        std::size_t at;
        uint32_t value;
        uint32_t code;
    };
    const Case cases[] = {
        {16, 0xFFFFFFE0, 0x20001203}, // hdrl size: only the information-list test looks at it
        {28, 0xFFFFFFD0, 0x01000000}, // avih size: n + 56 wraps to 8
        {28, 0xFFFFFFFF, 0x01000000},       {28, 940, 0x01000000}, // the largest allowed: nothing there
        {strh + 4, 0xFFFFFFF0, 0x01000000},                        // q wraps below n
        {strf + 4, 0xFFFFFFF8, 0x01000000},                        // r wraps to q
        {strd + 4, 0xFFFFFFF0, 0x01000000},                        // t wraps below r
        {strd + 4, 0x7FFFFFFF, 0x01000000},
    };
    for (const Case& c : cases)
    {
        Bytes lie = good;
        fctest::PutLe32(lie, c.at, c.value);
        EXPECT_EQ(Classify("lie.avi", lie), c.code) << c.at << " " << c.value;
    }

    // The same for the information-list test, with no stream name to fall back on.
    const Bytes info = MakerMjpeg(Bytes(), Bytes("TAVU DSC MJPEG \0", 16));
    ASSERT_EQ(Classify("info.avi", info), 0x20001203u);
    for (uint32_t size : {0xFFFFFFE0u, 0xFFFFFFD8u, 0xFFFFFFFFu, 941u, 0u})
    {
        Bytes lie = info;
        fctest::PutLe32(lie, 16, size);
        EXPECT_EQ(Classify("lie.avi", lie), 0x01000000u) << size;
    }
}

// ---- Transport streams

struct PacketLength
{
    bool found;
    int length;
    int first;
};

PacketLength CheckPacketLength(const std::string& path)
{
    PacketLength r{false, -1, -1};
    r.found = XpFormatChecker::checkTSPacketLength(XpStringT<char>(path.c_str()), &r.length, &r.first);
    return r;
}

TEST_F(FormatContent, PacketLengthAndFirstSync)
{
    const Bytes ts188 = fctest::Fixture("mpeg2_188.m2t");
    const Bytes ts192 = fctest::Fixture("mpeg2_192.m2ts");
    Bytes falseStart = ts188;
    falseStart.insert(0, Bytes("\x47\x00\x00", 3)); // a lone sync byte before the real one
    Bytes lateSync(576, '\0');
    lateSync += ts188;
    Bytes lastCandidate(575, '\0');
    lastCandidate += ts188;
    struct Case
    {
        const char* what;
        Bytes bytes;
        PacketLength expected;
    };
    const Case cases[] = {
        {"188", ts188, {true, 188, 0}},
        {"192, sync at 4", ts192, {true, 192, 4}},
        {"false start", falseStart, {true, 188, 3}},
        {"sync at 575", lastCandidate, {true, 188, 575}},
        {"sync at 576", lateSync, {false, -1, -1}},
        {"959 bytes", ts188.substr(0, 959), {false, -1, -1}},
        {"no sync", Bytes(2000, '\x11'), {false, -1, -1}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(xptest::WriteFile(Path("x.m2t"), c.bytes));
        const PacketLength r = CheckPacketLength(Path("x.m2t"));
        EXPECT_EQ(r.found, c.expected.found) << c.what;
        EXPECT_EQ(r.length, c.expected.length) << c.what;
        EXPECT_EQ(r.first, c.expected.first) << c.what;
    }
    int value = 0;
    ASSERT_TRUE(xptest::WriteFile(Path("x.m2t"), ts188));
    EXPECT_FALSE(XpFormatChecker::checkTSPacketLength(Path("x.m2t").c_str(), nullptr, &value));
    EXPECT_FALSE(XpFormatChecker::checkTSPacketLength(Path("x.m2t").c_str(), &value, nullptr));
    EXPECT_FALSE(CheckPacketLength(Path("missing.m2t")).found);
}

TEST_F(FormatContent, TransportStreamByRegistrationDescriptor)
{
    const Bytes ts188 = fctest::Fixture("mpeg2_188.m2t");
    const Bytes ts192 = fctest::Fixture("mpeg2_192.m2ts");
    using fctest::Registration;
    using fctest::WithProgramDescriptors;
    struct Case
    {
        const char* what;
        Bytes bytes;
        uint32_t code;
    };
    const Case cases[] = {
        {"encoder's", ts188, 0x01000000},
        {"HDMV 4", WithProgramDescriptors(ts188, Registration("HDMV", 4), 188, 0), 0x20021104},
        {"TSHV 11", WithProgramDescriptors(ts188, Registration("TSHV", 11), 188, 0), 0x20021102},
        {"TSHV 4", WithProgramDescriptors(ts188, Registration("TSHV", 4), 188, 0), 0x01000000},
        {"HDMV 11", WithProgramDescriptors(ts188, Registration("HDMV", 11), 188, 0), 0x01000000},
        {"other tag first",
         WithProgramDescriptors(ts188, Bytes("\x0E\x03\xC0\x00\x00", 5) + Registration("TSHV", 11), 188, 0),
         0x20021102},
        {"first code wins",
         WithProgramDescriptors(ts188, Registration("HDMV", 4) + Registration("TSHV", 11), 188, 0),
         0x20021104},
        {"192 HDMV", WithProgramDescriptors(ts192, Registration("HDMV", 4), 192, 4), 0x20021104},
        {"192 TSHV", WithProgramDescriptors(ts192, Registration("TSHV", 11), 192, 4), 0x20021102},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify("x.m2ts", c.bytes), c.code) << c.what;
    }
    // Every transport-stream extension runs the same test.
    const Bytes hdmv = WithProgramDescriptors(ts188, Registration("HDMV", 4), 188, 0);
    for (const char* name : {"a.m2t", "a.MTS", "a.m2ts"})
    {
        EXPECT_EQ(Classify(name, hdmv), 0x20021104u) << name;
    }
    EXPECT_EQ(Classify("a.mpg", hdmv), 0x01000000u);
}

// A stream of null packets with one program-map packet at index `at`.
Bytes StreamWithMap(const Bytes& mapPacket, std::size_t at, std::size_t count = 8)
{
    Bytes ts;
    for (std::size_t i = 0; i < count; ++i)
    {
        ts += i == at ? mapPacket : fctest::TsPacket(0x1FFF, false, Bytes());
    }
    return ts;
}

TEST_F(FormatContent, ProgramMapPacketForms)
{
    using fctest::ProgramMap;
    using fctest::Registration;
    using fctest::TsPacket;
    const Bytes hdmv = ProgramMap(Registration("HDMV", 4));
    Bytes pointerSkips = Bytes("\x03\xAA\xBB\xCC", 4) + hdmv.substr(1); // pointer field 3
    Bytes lyingInfoLength = hdmv;
    lyingInfoLength[11] = char(0xFF); // program-information length 0xFFF
    lyingInfoLength[12] = char(0xFF);
    struct Case
    {
        const char* what;
        Bytes packet;
        uint32_t code;
    };
    const Case cases[] = {
        {"PID 0x100", TsPacket(0x100, true, hdmv), 0x20021104},
        {"PID 0x81", TsPacket(0x81, true, hdmv), 0x20021104},
        {"PID 0x200", TsPacket(0x200, true, hdmv), 0x01000000},
        {"no unit start", TsPacket(0x100, false, hdmv), 0x01000000},
        {"pointer field", TsPacket(0x100, true, pointerSkips), 0x20021104},
        {"adaptation field", TsPacket(0x100, true, hdmv, 20), 0x20021104},
        {"adaptation field of 0", TsPacket(0x100, true, hdmv, 0), 0x20021104},
        // The section would start past the packet.
        {"adaptation field of 183", TsPacket(0x100, true, hdmv, 183), 0x01000000},
        {"adaptation field of 170", TsPacket(0x100, true, hdmv, 170), 0x01000000},
        // The descriptor walk stays within the packet: with 164 the HDMV body ends at the packet's
        // last byte, with 165 it would run one byte past it.
        {"descriptor at the packet's end", TsPacket(0x100, true, hdmv, 164), 0x20021104},
        {"descriptor past the packet", TsPacket(0x100, true, hdmv, 165), 0x01000000},
        {"lying program-information length", TsPacket(0x100, true, lyingInfoLength), 0x20021104},
        {"not a map section", TsPacket(0x100, true, Bytes("\x00\x00", 2) + hdmv.substr(2)), 0x01000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify("x.m2t", StreamWithMap(c.packet, 3)), c.code) << c.what;
    }
    // Adaptation-field control 0 or 2: no payload to look at.
    Bytes noPayload = TsPacket(0x100, true, hdmv);
    noPayload[3] = 0x20;
    EXPECT_EQ(Classify("x.m2t", StreamWithMap(noPayload, 3)), 0x01000000u);
    noPayload[3] = 0x00;
    EXPECT_EQ(Classify("x.m2t", StreamWithMap(noPayload, 3)), 0x01000000u);
}

TEST_F(FormatContent, ProgramMapOnlyWithinTheFirst400KiB)
{
    const Bytes map = fctest::TsPacket(0x100, true, fctest::ProgramMap(fctest::Registration("HDMV", 4)));
    // Packet k ends at 188 (k + 1); the last whole packet within 409599 bytes is number 2177.
    EXPECT_EQ(Classify("in.m2t", StreamWithMap(map, 2177, 2200)), 0x20021104u);
    EXPECT_EQ(Classify("out.m2t", StreamWithMap(map, 2178, 2200)), 0x01000000u);
    // A stream that ends without a map, and one whose last packet is cut short.
    EXPECT_EQ(Classify("cut.m2t", StreamWithMap(map, 7, 8).substr(0, 8 * 188 - 1)), 0x01000000u);
}

} // namespace
