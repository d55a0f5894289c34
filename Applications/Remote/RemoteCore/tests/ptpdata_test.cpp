// Camera replies read by the link: every walk bounded by the bytes received, whatever the counts say.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "RcPtpData.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of value, lowest first, which is the byte order of the replies built here.
// Width 0 adds nothing; 8 is the most it can take, since a ninth byte would shift a 64-bit value
// by 64 bits.
void Put(Bytes& bytes, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

TEST(PtpDataTest, WidthsAndByteOrder)
{
    // Width 0 is the expected answer for the 64-bit and 128-bit types too, although the all-values
    // walk tested below does step over values of 8 and 16 bytes.
    const std::pair<PTP_DTC_DataType, unsigned long> widths[] = {
        {PTP_DTC_INT8, 1},  {PTP_DTC_UINT8, 1},  {PTP_DTC_INT16, 2},  {PTP_DTC_UINT16, 2},  {PTP_DTC_INT32, 4},
        {PTP_DTC_UINT32, 4}, {PTP_DTC_INT64, 0}, {PTP_DTC_UINT128, 0}, {PTP_DTC_DataType(0), 0}};
    for (const auto& [type, width] : widths)
        EXPECT_EQ(GetDataSize(type), width) << type;
    // True only on a little-endian host, where NativeToLittleUint32 must then return its argument
    // unchanged.
    EXPECT_TRUE(isLittleEndian());
    EXPECT_EQ(ReverseUint16(0x1234), 0x3412);
    EXPECT_EQ(ReverseUint32(0x12345678u), 0x78563412u);
    EXPECT_EQ(ReverseUint64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(NativeToLittleUint32(0x12345678u), 0x12345678u);
    std::uint8_t a = 1, b = 2;
    SWAP(a, b);
    // One number checks both variables: 2 * 10 + 1 = 21 after the swap, 12 without it.
    EXPECT_EQ(a * 10 + b, 21);
}

TEST(PtpDataTest, AllValuesRecordsOfEveryWidth)
{
    Bytes reply;
    // The reply opens with an 8-byte record count, which has to match the number of entries in the
    // list below.
    Put(reply, 8, 8);
    const std::initializer_list<std::pair<unsigned, std::uint64_t>> records = {
        {2, 0xAB}, {4, 0xBEEF}, {6, 0x12345678}, {8, 0x1122334455667788ull}, {10, 0}, {0, 0}, {11, 0}, {1, 0x7F}};
    unsigned long code = 0x5000;
    for (const auto& [type, value] : records)
    {
        Put(reply, code++, 2);
        Put(reply, type, 2);
        const unsigned width = type == 0 ? 0 : type <= 2 ? 1 : type <= 4 ? 2 : type <= 6 ? 4 : type <= 8 ? 8 : type <= 10 ? 16 : 0;
        // Put handles 8 bytes at most, so a 16-byte value goes in as two halves.
        Put(reply, value, width > 8 ? 8 : width);
        if (width == 16)
            Put(reply, 0, 8);
    }
    // The records end after 72 bytes. The zeros behind them could pass for more records of code 0,
    // so here the count has to end the walk.
    reply.resize(1024);
    // The entry already present shows that the walk overwrites an old value: 1 becomes 0xAB.
    std::map<unsigned long, unsigned long> values{{0x5000, 1}};
    const PtpWalkResult result = WalkAllDevicePropValues(reply.data(), reply.size(), values);
    EXPECT_EQ(result.unsupported, 2u) << "types 0 and 11 carry no value; the next record follows the type";
    EXPECT_FALSE(result.truncated);
    // A 64-bit value keeps its low 32 bits, so 0x1122334455667788 is stored as 0x55667788. The two
    // unsupported types still leave an entry of 0 under their codes.
    EXPECT_EQ(values, (std::map<unsigned long, unsigned long>{{0x5000, 0xAB}, {0x5001, 0xBEEF}, {0x5002, 0x12345678},
                                                               {0x5003, 0x55667788}, {0x5004, 0}, {0x5005, 0},
                                                               {0x5006, 0}, {0x5007, 0x7F}}));
}

TEST(PtpDataTest, HostileCountsEndAtTheBytesReceived)
{
    // A count of 2^64 - 1 over a reply of zeros: records of code 0, type 0 up to the end, no further.
    Bytes reply(1024, 0);
    for (int i = 0; i < 8; ++i)
        reply[i] = 0xFF;
    std::map<unsigned long, unsigned long> values;
    EXPECT_TRUE(WalkAllDevicePropValues(reply.data(), reply.size(), values).truncated);
    // The 1016 bytes after the count hold 254 four-byte records, and their shared code 0 makes
    // them one map entry.
    EXPECT_EQ(values.size(), 1u);

    // A record whose value crosses the end.
    Bytes crossing;
    Put(crossing, 1, 8);
    Put(crossing, 0xD215, 2);
    Put(crossing, 6, 2);
    // Type 6 needs four value bytes and only two follow; the record must be left out, not stored
    // with half a value.
    Put(crossing, 0x1234, 2);
    values.clear();
    EXPECT_TRUE(WalkAllDevicePropValues(crossing.data(), crossing.size(), values).truncated);
    EXPECT_TRUE(values.empty());

    // An enumeration count of 0xFFFF in a 1024-byte descriptor.
    Bytes desc(1024, 0);
    // The count sits at offset 8, so 65535 one-byte values would have to fit in the 1014 bytes
    // behind it.
    desc[8] = 0xFF;
    desc[9] = 0xFF;
    // Filled beforehand to show that a failed read empties the list.
    std::vector<unsigned long> list{1, 2};
    EXPECT_FALSE(ReadDescEnumeration(desc.data(), desc.size(), 8, 1, list));
    EXPECT_TRUE(list.empty());
    // Offset 7 is the form flag, and 2 selects an enumeration. The result 2 marks data that is too
    // short, as distinct from 0 for a form that was read and 1 for a flag of 0.
    desc[7] = 2;
    EXPECT_EQ(ReadCtrlDescForm(desc.data(), desc.size(), 7, 1, list), 2);
}

TEST(PtpDataTest, ControlFormsAndEnumerations)
{
    struct Case
    {
        const char* what;
        unsigned width;
        unsigned flag;
        std::vector<std::uint64_t> form;
        int result;
        std::vector<unsigned long> values;
    };
    // A range is minimum, maximum, step. 65530 + 7 would wrap to 1 in 16 bits, so the list must
    // stop at 65530; likewise 255 + 5 in 8 bits. Step 0 yields the minimum alone instead of
    // looping.
    const Case cases[] = {
        {"range", 2, 1, {2500, 2800, 100}, 0, {2500, 2600, 2700, 2800}},
        {"step 0", 2, 1, {5, 10, 0}, 0, {5}},
        {"no wrap at the top", 2, 1, {65530, 65535, 7}, 0, {65530}},
        {"8-bit top", 1, 1, {250, 255, 5}, 0, {250, 255}},
        {"enumeration", 1, 2, {3, 1, 2, 4}, 0, {1, 2, 4}},
        {"16-bit enumeration", 2, 2, {2, 0x8012, 4}, 0, {0x8012, 4}},
        {"form flag 0", 1, 0, {1, 2, 3}, 1, {}},
    };
    for (const Case& c : cases)
    {
        // The flag's offset is 5 + 2 * width: 7 for one-byte values, 9 for two-byte ones.
        Bytes desc(c.width == 1 ? 7 : 9, 0);
        desc.push_back(static_cast<std::uint8_t>(c.flag));
        // An enumeration's count takes two bytes whatever the width of its values.
        for (std::size_t i = 0; i < c.form.size(); ++i)
            Put(desc, c.form[i], c.flag == 2 && i == 0 ? 2 : c.width);
        std::vector<unsigned long> values{99};
        EXPECT_EQ(ReadCtrlDescForm(desc.data(), desc.size(), c.width == 1 ? 7 : 9,
                                   c.width, values),
                  c.result)
            << c.what;
        EXPECT_EQ(values, c.values) << c.what;
    }
    // The property readers read an enumeration whatever the flag.
    Bytes desc(8, 0);
    Put(desc, 2, 2);
    Put(desc, 7, 1);
    Put(desc, 9, 1);
    std::vector<unsigned long> values;
    // The offset passed here is that of the count, not of the flag; the flag byte before it is 0.
    EXPECT_TRUE(ReadDescEnumeration(desc.data(), desc.size(), 8, 1, values));
    EXPECT_EQ(values, (std::vector<unsigned long>{7, 9}));
}

} // namespace

TEST(PtpDataTest, ObjectInfoFieldsOnlyFromAWholeFixedPart)
{
    std::vector<std::uint8_t> info(52, 0);
    info[4] = 0x01;
    info[5] = 0xB1;
    // A size with its top bit set must come back as a large unsigned number.
    info[8] = 0xF0;
    info[9] = 0xFF;
    info[10] = 0xFF;
    info[11] = 0xFF;
    info[48] = 7;
    PtpObjectInfoFields fields;
    ASSERT_TRUE(ReadObjectInfoFields(info.data(), info.size(), fields));
    EXPECT_EQ(fields.format, 0xB101);
    EXPECT_EQ(fields.size, 0xFFFFFFF0u);
    EXPECT_EQ(fields.sequence, 7u);
    // One byte short of the fixed part fails, and the size from the earlier successful read must
    // be cleared, not left behind.
    EXPECT_FALSE(ReadObjectInfoFields(info.data(), 51, fields));
    EXPECT_EQ(fields.size, 0u);
}
