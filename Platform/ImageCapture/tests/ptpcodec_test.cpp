/*
 * Checks the PTP encoders and decoders on byte buffers in memory, with no camera or session
 * involved. Valid values are encoded and read back; broken input is built by hand or cut from a
 * valid encoding, and must be refused with the right error. Containers go through two readers,
 * DecodeContainer for a whole buffer and PtpContainerParser for a stream, and both have to agree.
 * The parser takes bytes while it needs more, stops at the end of one container and must be reset
 * before the next.
 */
#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plat::capture;

namespace
{

// Builds a container whose length field may be a lie. A length from 12 to 63 gets that many bytes,
// zeros behind the header; 11 still gets the full 12-byte header, and 0xFFFFFFFF gets 12 as well,
// so no 4 GiB buffer is made for it.
std::vector<uint8_t> Header(uint32_t length, uint16_t type, uint16_t code = 0x1001, uint32_t id = 7)
{
    std::vector<uint8_t> b(std::max<size_t>(12, length < 64 ? length : 12));
    StoreU32(b.data(), length);
    StoreU16(b.data() + 4, type);
    StoreU16(b.data() + 6, code);
    StoreU32(b.data() + 8, id);
    return b;
}

// Feeds a stream one byte at a time, as a slow pipe would deliver it.
PtpContainerParser::State FeedBytewise(PtpContainerParser& parser, const std::vector<uint8_t>& bytes)
{
    // Stops at the first state other than needMore, so a header refused early is reported without
    // its remaining bytes. Input that ends too soon returns needMore.
    for (size_t i = 0; i < bytes.size() && parser.GetState() == PtpContainerParser::State::needMore; ++i)
        parser.Feed(&bytes[i], 1);
    return parser.GetState();
}

} // namespace

TEST(PtpCodec, EveryParameterContainerKindRoundTrips)
{
    const PtpContainerType kinds[] = {PtpContainerType::command, PtpContainerType::response, PtpContainerType::event};
    for (PtpContainerType kind : kinds)
    {
        const int most = kind == PtpContainerType::event ? kPtpMaxEventParams : kPtpMaxParams;
        for (int count = 0; count <= most; ++count)
        {
            PtpContainer in;
            in.type = kind;
            in.code = 0x9201;
            in.transactionId = 0xFFFFFFFE;
            // Each parameter gets a different value with four different bytes, 0x01020304 and then
            // 0x02040608, so swapped parameters or a wrong byte order would show.
            for (int i = 0; i < count; ++i)
                in.params[i] = 0x01020304u * uint32_t(i + 1);
            in.paramCount = count;
            uint8_t bytes[kPtpMaxParamContainer];
            const size_t n = EncodeContainer(in, bytes);
            ASSERT_EQ(n, 12u + 4u * count);

            PtpContainer out;
            ASSERT_EQ(DecodeContainer(bytes, n, out), 0) << int(kind) << " " << count;
            EXPECT_EQ(out.type, kind);
            EXPECT_EQ(out.code, in.code);
            EXPECT_EQ(out.transactionId, in.transactionId);
            ASSERT_EQ(out.paramCount, count);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(out.params[i], in.params[i]);

            PtpContainerParser parser;
            ASSERT_EQ(FeedBytewise(parser, std::vector<uint8_t>(bytes, bytes + n)),
                      PtpContainerParser::State::container);
            EXPECT_EQ(parser.Container().paramCount, count);
        }
    }
}

TEST(PtpCodec, DataContainerRoundTripsIntoTheCallersArea)
{
    std::vector<uint8_t> stream(12);
    EncodeDataHeader(0x1009, 3, 5, stream.data());
    for (uint8_t b : {1, 2, 3, 4, 5})
        stream.push_back(b);
    PtpContainer response{PtpContainerType::response, kPtpResponseOk, 3, {}, 0};
    uint8_t tail[kPtpMaxParamContainer];
    // EncodeContainer runs while the arguments are evaluated, so tail is filled before insert
    // copies from it. With no parameters it adds 12 bytes.
    stream.insert(stream.end(), tail, tail + EncodeContainer(response, tail));

    uint8_t area[5] = {};
    PtpContainerParser parser(area, sizeof area);
    // The stream holds 29 bytes, but the parser takes 12 + 5 = 17 and leaves the response. The
    // returned count is how the caller knows where the next container starts.
    const size_t used = parser.Feed(stream.data(), stream.size());
    ASSERT_EQ(parser.GetState(), PtpContainerParser::State::data);
    EXPECT_EQ(used, 17u);
    EXPECT_EQ(parser.DataSize(), 5u);
    EXPECT_EQ(std::memcmp(area, "\1\2\3\4\5", 5), 0);
    parser.Reset();
    parser.Feed(stream.data() + used, stream.size() - used);
    ASSERT_EQ(parser.GetState(), PtpContainerParser::State::container);
    EXPECT_EQ(parser.Container().code, kPtpResponseOk);
}

TEST(PtpCodec, MalformedContainersAreRefused)
{
    struct Case
    {
        const char* what;
        uint32_t length;
        uint16_t type;
        short expected;
    };
    // Parameters take 4 bytes each after the 12-byte header: 14 and 23 leave a broken parameter,
    // 36 is 12 + 4 * 6 and one too many for a command, and 28 holds four where an event may have
    // three. The last row is well formed, but its 9 data bytes do not fit the 8-byte area, hence
    // the different error.
    const Case cases[] = {
        {"length 11", 11, 1, kCaptureProtocolError},
        {"length 0xFFFFFFFF", 0xFFFFFFFF, 2, kCaptureProtocolError},
        {"command not 12 + 4k", 14, 1, kCaptureProtocolError},
        {"response not 12 + 4k", 23, 3, kCaptureProtocolError},
        {"command with 6 parameters", 36, 1, kCaptureProtocolError},
        {"response with 7 parameters", 40, 3, kCaptureProtocolError},
        {"event with 4 parameters", 28, 4, kCaptureProtocolError},
        {"type 5", 12, 5, kCaptureProtocolError},
        {"type 7", 12, 7, kCaptureProtocolError},
        {"data longer than the area", 12 + 9, 2, kCaptureOverflow},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Header(c.length, c.type);
        uint8_t area[8];
        PtpContainerParser parser(area, sizeof area);
        EXPECT_EQ(FeedBytewise(parser, bytes), PtpContainerParser::State::error) << c.what;
        EXPECT_EQ(parser.Error(), c.expected) << c.what;
        if (c.type != 2)
        {
            PtpContainer out;
            EXPECT_EQ(DecodeContainer(bytes.data(), bytes.size(), out), kCaptureProtocolError) << c.what;
        }
    }
}

TEST(PtpCodec, StringsAreBoundedAndConverted)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::string text;
    };
    // The count byte includes the terminator, so 255 means 254 characters, the longest string the
    // format can hold.
    std::vector<uint8_t> longest{255};
    for (int i = 0; i < 254; ++i)
        AppendU16(longest, 'a');
    AppendU16(longest, 0);
    // Units are UTF-16 with the low byte first. 0xD83D and 0xDE00 form one pair and become the
    // four bytes F0 9F 98 80, while a surrogate without its partner becomes U+FFFD, EF BF BD, and
    // the string is still accepted. Only a count that runs past the bytes is an error.
    const Case cases[] = {
        {"count 0", {0}, true, ""},
        {"count 1", {1, 0, 0}, true, ""},
        {"count 255", longest, true, std::string(254, 'a')},
        {"count past the dataset", {3, 'h', 0, 'i', 0}, false, ""},
        {"unpaired high surrogate", {3, 0x00, 0xD8, 'x', 0, 0, 0}, true, "\xEF\xBF\xBDx"},
        {"unpaired low surrogate", {2, 0x00, 0xDC, 0, 0}, true, "\xEF\xBF\xBD"},
        {"pair and accents", {4, 0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0, 0, 0}, true, "\xF0\x9F\x98\x80\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        PtpDatasetReader reader(c.bytes.data(), c.bytes.size());
        const std::string text = reader.String();
        EXPECT_EQ(reader.Ok(), c.ok) << c.what;
        if (c.ok)
        {
            EXPECT_EQ(text, c.text) << c.what;
        }
    }

    std::vector<uint8_t> encoded;
    AppendPtpString(encoded, "Z\xC3\xA9\xF0\x9F\x98\x80");
    PtpDatasetReader back(encoded.data(), encoded.size());
    EXPECT_EQ(back.String(), "Z\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(back.Ok());
    EXPECT_EQ(back.Remaining(), 0u);
}

TEST(PtpCodec, DatasetsRoundTripAndRefuseTruncation)
{
    PtpDeviceInfo device;
    device.vendorExtensionId = 0x11;
    device.operations = {kPtpGetDeviceInfo, kPtpOpenSession, 0x9201};
    device.events = {kPtpEventObjectAdded};
    device.manufacturer = "Tavu";
    device.model = "Mireal Sim";
    device.serialNumber = "0001";
    std::vector<uint8_t> bytes = EncodeDeviceInfo(device);
    PtpDeviceInfo parsed;
    ASSERT_EQ(ParseDeviceInfo(bytes.data(), bytes.size(), parsed), 0);
    EXPECT_EQ(parsed.operations, device.operations);
    EXPECT_EQ(parsed.manufacturer, "Tavu");
    EXPECT_EQ(parsed.model, "Mireal Sim");
    EXPECT_EQ(parsed.serialNumber, "0001");
    EXPECT_EQ(ParseDeviceInfo(bytes.data(), bytes.size() - 1, parsed), kCaptureProtocolError);
    // An array count larger than the dataset is refused before anything is allocated for it.
    std::vector<uint8_t> huge(bytes.begin(), bytes.begin() + 11);
    AppendU32(huge, 0x7FFFFFFF);
    EXPECT_EQ(ParseDeviceInfo(huge.data(), huge.size(), parsed), kCaptureProtocolError);

    PtpObjectInfo object;
    object.objectFormat = 0x3801;
    object.compressedSize = 40u << 20;
    object.sequenceNumber = 12;
    object.filename = "DSC00012.JPG";
    object.captureDate = "20261215T120000";
    bytes = EncodeObjectInfo(object);
    PtpObjectInfo info;
    ASSERT_EQ(ParseObjectInfo(bytes.data(), bytes.size(), info), 0);
    EXPECT_EQ(info.compressedSize, object.compressedSize);
    EXPECT_EQ(info.sequenceNumber, 12u);
    EXPECT_EQ(info.filename, "DSC00012.JPG");
    EXPECT_EQ(info.captureDate, "20261215T120000");

    // The fixed fields take 52 bytes. Ending exactly there is accepted with empty strings, one
    // byte less is not. At 55 the filename's count of 13 is present but just one of its 13 units,
    // so the dataset is refused.
    EXPECT_EQ(ParseObjectInfo(bytes.data(), 51, info), kCaptureProtocolError);
    ASSERT_EQ(ParseObjectInfo(bytes.data(), 52, info), 0);
    // info still held the filename of the full parse above, so this also shows that parsing clears
    // old values.
    EXPECT_EQ(info.filename, "");
    EXPECT_EQ(info.keywords, "");
    EXPECT_EQ(ParseObjectInfo(bytes.data(), 52 + 3, info), kCaptureProtocolError);
}
