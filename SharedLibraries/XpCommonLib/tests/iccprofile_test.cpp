/*
 * Tests the ICC profile reader on profiles assembled byte by byte in memory. The Put helpers
 * append big-endian values, the tag builders make single tags, and Profile joins a header, a tag
 * table and the tag data into one image. ReadProfile then runs that image through a BytesFile into
 * an icc_profile, whose getters are checked. Entry offsets, sizes and counts can be set apart from
 * the real data, which is how damaged tables are made. The later tests call the tag types,
 * signatures and fixed-point numbers directly, without a profile around them.
 */
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpMemoryFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// ICC data is big-endian, so the highest byte goes first whatever the host order: 0x02100000 is
// stored as 02 10 00 00.
void Put32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        b.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// Exactly four characters are copied, with no terminating zero. Shorter names need padding, hence
// the trailing space in "RGB " and "XYZ ".
void PutSig(Bytes& b, const char* s)
{
    for (int i = 0; i < 4; ++i)
    {
        b.push_back(static_cast<unsigned char>(s[i]));
    }
}

// The expected value comes from the library's own conversion. The Signatures test near the end
// checks that conversion against fixed numbers, so the two belong together.
uint32_t Sig(const char* s)
{
    return static_cast<uint32_t>(icc_tools::number_signature(XpStringT<char>(s)));
}

// A "desc" tag: ASCII count (the text's length + 1 unless given), the text and its zero, then
// empty Unicode and ScriptCode parts.
Bytes DescTag(const std::string& text, long long count = -1)
{
    Bytes b;
    PutSig(b, "desc");
    Put32(b, 0);
    // count is a long long so that -1 can mean "use the text's length" while large 32-bit values
    // such as 0xFFFFFFF0 can still be passed in. Only the stored number changes; the text itself
    // is always written whole.
    Put32(b, static_cast<uint32_t>(count < 0 ? text.size() + 1 : count));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    Put32(b, 0);    // Unicode language
    Put32(b, 0);    // Unicode count
    Put16(b, 0);    // ScriptCode code
    b.push_back(0); // ScriptCode count
    // The ScriptCode text has a fixed length of 67 bytes and is present even when its count is 0.
    // A whole tag is therefore the text's length plus 91 bytes, 97 for "shared".
    b.insert(b.end(), 67, 0);
    return b;
}

// A tag type opens with 8 bytes, its signature and four zeros. Sizes handed to the read methods
// include them.
Bytes TypeStart(const char* type)
{
    Bytes b;
    PutSig(b, type);
    Put32(b, 0);
    return b;
}

// One entry of the tag table. Setting offset or size makes the table disagree with the data, which
// is how broken profiles are described. The signature needs four characters, as PutSig copies that
// many.
struct TagSpec
{
    std::string signature;
    Bytes data;
    long long offset = -1; // -1: placed after the table
    long long size = -1;   // -1: the data's size
};

// Header fields that differ from one another, so a field read from the wrong place shows.
Bytes Header()
{
    // The fields add up to exactly 128 bytes. Tests patch some by position, such as the version at
    // 8 and the file signature at 36, so an inserted or resized field would break them.
    Bytes b;
    Put32(b, 0);          // profile size, patched by Profile
    PutSig(b, "lcms");    // preferred CMM
    Put32(b, 0x02100000); // version
    PutSig(b, "mntr");    // device class
    PutSig(b, "RGB ");    // colour space
    PutSig(b, "XYZ ");    // connection space
    // Year, month, day, hours, minutes and seconds take 16 bits each, 12 bytes that end right
    // before offset 36.
    for (uint16_t v : {2009, 7, 14, 13, 45, 59})
    {
        Put16(b, v);
    }
    PutSig(b, "acsp");
    PutSig(b, "APPL");    // platform
    Put32(b, 0x00000003); // flags
    PutSig(b, "TAVU");    // manufacturer
    Put32(b, 0x12345678); // model
    Put32(b, 0xAAAAAAAA); // attributes
    Put32(b, 0xBBBBBBBB);
    Put32(b, 1);          // rendering intent
    Put32(b, 0x0000F6D6); // illuminant D50
    Put32(b, 0x00010000);
    Put32(b, 0x0000D32D);
    PutSig(b, "tavu");           // creator
    for (int i = 0; i < 16; ++i) // profile ID
    {
        b.push_back(static_cast<unsigned char>(0xA0 + i));
    }
    b.insert(b.end(), 28, 0xEE); // reserved
    return b;
}

Bytes Profile(const std::vector<TagSpec>& tags, Bytes header = Header())
{
    Bytes b = std::move(header);
    Put32(b, static_cast<uint32_t>(tags.size()));
    // With the 128-byte header and the 4-byte count, the table starts at 132 and takes 12 bytes an
    // entry. For one tag the data begins at 144.
    size_t dataOffset = b.size() + 12 * tags.size();
    Bytes data;
    for (const TagSpec& tag : tags)
    {
        PutSig(b, tag.signature.c_str());
        // The offset is taken before this tag's data is appended, so data.size() is the length of
        // everything placed ahead of it.
        const long long offset =
            tag.offset >= 0 ? tag.offset : static_cast<long long>(dataOffset + data.size());
        Put32(b, static_cast<uint32_t>(offset));
        Put32(b, static_cast<uint32_t>(tag.size >= 0 ? tag.size : static_cast<long long>(tag.data.size())));
        // A tag with its own offset contributes no bytes, so the entries after it are placed as if
        // it had no data.
        if (tag.offset < 0)
        {
            data.insert(data.end(), tag.data.begin(), tag.data.end());
            // Padding puts the next tag on a multiple of 4. The size in the table stays the
            // unpadded one.
            while (data.size() % 4 != 0)
            {
                data.push_back(0);
            }
        }
    }
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t size = static_cast<uint32_t>(b.size());
    // The total length is known only now, so it overwrites the first four bytes, highest byte
    // first.
    for (int i = 0; i < 4; ++i)
    {
        b[i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    }
    return b;
}

// A memory file over a copy of the bytes, positioned at 0.
class BytesFile : public XpMemoryFile
{
public:
    // The base class is built before m_copy, so the buffer cannot go to its constructor. Attach
    // has to wait for the body, when the copy exists. The copy also lets callers pass a temporary.
    explicit BytesFile(const Bytes& bytes) : m_copy(bytes)
    {
        // An empty vector has no storage to attach, so the file is left as the default constructor
        // made it.
        if (!m_copy.empty())
        {
            Attach(m_copy.data(), static_cast<long long>(m_copy.size()), false);
        }
    }

private:
    // The attached file points into this vector, so it must not be resized or replaced after
    // construction.
    Bytes m_copy;
};

// The file and its bytes are gone on return, so whatever a test checks afterwards has to be held
// by the profile itself.
long ReadProfile(const Bytes& bytes, icc_profile& profile)
{
    BytesFile file(bytes);
    return profile.read(file);
}

// Without a "desc" tag, get_tag hands back a default tag, so the result is an empty string and not
// a failure.
std::string Description(const icc_profile& profile)
{
    return profile.get_tag("desc").get_text_description().get_ascii().GetBuffer();
}

// A directory of its own for each object, removed with its contents on destruction. Declared ahead
// of the files opened in it, it goes away after they do.
class TempFolder
{
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset TMPDIR and an empty one both fall back to /tmp.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/icc-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
        // zero, not the string's constant data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_path = ::mkdtemp(buffer.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = m_path + "/" + name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::string m_path;
};

// Header ------------------------------------------------------------------------------------

TEST(IccProfileHeader, ReadsEveryFieldFromExactly128Bytes)
{
    Bytes bytes = Header();
    // One byte more than the header, so a reader that goes too far would show in the position
    // checked below.
    bytes.push_back(0x55);
    BytesFile file(bytes);
    icc_profile_header header;
    ASSERT_EQ(header.read(file), 0);
    EXPECT_EQ(file.GetCurrentPosition(), 128);

    EXPECT_EQ(header.get_preferred_CMM_type(), Sig("lcms"));
    EXPECT_EQ(header.get_version(), 0x02100000u);
    EXPECT_EQ(header.get_device_class(), Sig("mntr"));
    EXPECT_EQ(header.get_color_space(), Sig("RGB "));
    EXPECT_EQ(header.get_connection_space(), Sig("XYZ "));
    const dateTimeNumber t = header.get_time();
    EXPECT_EQ(t.get_year(), 2009);
    EXPECT_EQ(t.get_month(), 7);
    EXPECT_EQ(t.get_day(), 14);
    EXPECT_EQ(t.get_hours(), 13);
    EXPECT_EQ(t.get_minutes(), 45);
    EXPECT_EQ(t.get_seconds(), 59);
    EXPECT_EQ(header.get_acsp(), Sig("acsp"));
    EXPECT_EQ(header.get_primary_platform(), Sig("APPL"));
    EXPECT_EQ(header.get_profile_flags(), 3u);
    EXPECT_EQ(header.get_device_manufacturer(), Sig("TAVU"));
    EXPECT_EQ(header.get_device_model(), 0x12345678u);
    EXPECT_EQ(header.get_rendering_intent(), 1u);
    EXPECT_EQ(header.get_illuminant().get_X().get_int(), 0xF6D6);
    EXPECT_EQ(header.get_illuminant().get_Y().get_int(), 0x10000);
    EXPECT_EQ(header.get_illuminant().get_Z().get_int(), 0xD32D);
    EXPECT_EQ(header.get_profile_creator(), Sig("tavu"));
    const Bytes id = header.get_profile_ID();
    // ASSERT, since the indexing after it would run outside a shorter vector.
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id[0], 0xA0);
    EXPECT_EQ(id[15], 0xAF);
}

TEST(IccProfileHeader, DefaultsAndProfileIdSetter)
{
    icc_profile_header header;
    EXPECT_EQ(header.get_acsp(), Sig("acsp"));
    EXPECT_EQ(header.get_profile_ID(), Bytes(16, 0));

    // Lengths other than 16 are ignored without an error, and the old ID stays.
    header.set_profile_ID(Bytes(15, 1));
    header.set_profile_ID(Bytes(17, 1));
    EXPECT_EQ(header.get_profile_ID(), Bytes(16, 0));
    header.set_profile_ID(Bytes(16, 7));
    EXPECT_EQ(header.get_profile_ID(), Bytes(16, 7));
}

TEST(IccProfileHeader, NothingIsValidatedButAShortFileFails)
{
    Bytes bytes = Header();
    // Offset 36 is the first letter of "acsp". The profile still reads with 0 and hands back
    // "Xcsp", so a caller who cares must check the signature.
    bytes[36] = 'X'; // file signature
    bytes[8] = 0x7F; // version
    icc_profile profile;
    EXPECT_EQ(ReadProfile(Profile({}, bytes), profile), 0);
    EXPECT_EQ(profile.get_header().get_acsp(), Sig("Xcsp"));

    icc_profile_header header;
    BytesFile shortFile(Bytes(20, 0));
    EXPECT_EQ(header.read(shortFile), xperrFileEndOfFile);
    // Braces are needed: with parentheses this line would declare a function. Nothing is attached
    // to this file, and the test asks only for some error, not a particular one.
    BytesFile empty{Bytes()};
    EXPECT_NE(header.read(empty), 0);
}

// Profiles ----------------------------------------------------------------------------------

TEST(IccProfile, KeepsOnlyDescriptionTags)
{
    struct Case
    {
        const char* name;
        std::vector<TagSpec> tags;
        long count;
        std::string description;
    };
    // The count decides how much of the text is kept: 5 keeps "trunc" of "truncated", and 0 keeps
    // nothing. A count that leaves out the closing zero still gives a properly ended string. One
    // that is too large is cut at the file's end, and the text then stops at its own zero.
    const Case cases[] = {
        {"no tags", {}, 0, ""},
        {"three tags, one desc",
         {{"cprt", TypeStart("text")}, {"desc", DescTag("Wide Gamut RGB")}, {"wtpt", TypeStart("XYZ ")}},
         1,
         "Wide Gamut RGB"},
        {"two desc, the first wins", {{"desc", DescTag("first")}, {"desc", DescTag("second")}}, 2, "first"},
        {"count without the zero", {{"desc", DescTag("exact", 5)}}, 1, "exact"},
        {"count stops early", {{"desc", DescTag("truncated", 5)}}, 1, "trunc"},
        {"count of 0", {{"desc", DescTag("ignored", 0)}}, 1, ""},
        {"count beyond the file is cut at its end",
         {{"desc", DescTag("to the end", 0xFFFFFFF0)}},
         1,
         "to the end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        icc_profile profile;
        ASSERT_EQ(ReadProfile(Profile(c.tags), profile), 0);
        EXPECT_EQ(profile.get_tag_count(), c.count);
        EXPECT_EQ(Description(profile), c.description);
        EXPECT_EQ(profile.is_registered("desc"), c.count > 0);
        // The list holds one signature for each kept tag, duplicates included, so two "desc" tags
        // give two entries.
        EXPECT_EQ(profile.get_registered_tag_signatures(), std::vector<uint32_t>(c.count, Sig("desc")));
    }
}

TEST(IccProfile, MissingTagGivesDefaultTag)
{
    icc_profile profile;
    ASSERT_EQ(ReadProfile(Profile({{"desc", DescTag("x")}}), profile), 0);
    EXPECT_FALSE(profile.is_registered("cprt"));
    // Signatures are compared with case, so "DESC" is a different tag.
    EXPECT_FALSE(profile.is_registered("DESC"));
    EXPECT_EQ(std::string(profile.get_tag("cprt").get_text_description().get_ascii()), "");
    EXPECT_EQ(std::string(profile.get_tag("desc").get_type_signature()), "desc");
}

TEST(IccProfile, DescriptionOfAnotherTypeFailsTheProfile)
{
    // A "desc" entry may hold an "mluc" type in newer profiles. This reader takes only the "desc"
    // type there and fails the whole read with a tag type error instead of skipping the entry.
    Bytes mluc = TypeStart("mluc");
    Put32(mluc, 1);
    Put32(mluc, 12);
    icc_profile profile;
    EXPECT_EQ(ReadProfile(Profile({{"desc", mluc}}), profile), xperrColorTagType);
}

TEST(IccProfile, ReadThroughTheBaseSlotFromADiskFile)
{
    TempFolder folder;
    const std::string path =
        folder.Write("p.icc", Profile({{"cprt", TypeStart("text")}, {"desc", DescTag("On disk")}}));
    XpFile file(XpStringT<char>(path.c_str()));
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, 2), 0);
    // The object is owned and deleted through its base class, so icc_tools needs a virtual
    // destructor. The static_cast back is valid because an icc_profile was created here.
    std::unique_ptr<icc_tools> owner(new icc_profile);
    auto* profile = static_cast<icc_profile*>(owner.get());
    ASSERT_EQ(profile->read(file), 0);
    EXPECT_EQ(Description(*profile), "On disk");

    // Sound where a zero-byte read would be refused: an empty text reads as empty.
    const std::string emptyPath = folder.Write("e.icc", Profile({{"desc", DescTag("", 0)}}));
    XpFile emptyFile(XpStringT<char>(emptyPath.c_str()));
    ASSERT_EQ(emptyFile.Open(XpAbstractFile::modeRead, 2), 0);
    icc_profile empty;
    EXPECT_EQ(empty.read(emptyFile), 0);
    EXPECT_EQ(Description(empty), "");
}

// Tables, counts and offsets that a hostile profile may hold: never read or allocate beyond the
// profile, and end with a file error.
TEST(IccProfile, HostileTablesFailCleanly)
{
    Bytes hugeCount = Profile({{"desc", DescTag("x")}});
    // Bytes 128 to 131 hold the tag count, so 1 becomes 0xFFFF0001, far more entries than the file
    // could contain.
    hugeCount[128] = 0xFF;
    hugeCount[129] = 0xFF;
    icc_profile profile;
    EXPECT_EQ(ReadProfile(hugeCount, profile), xperrFileEndOfFile);

    icc_profile farOffset;
    // The table itself is intact, but its only entry points almost 2 GB past the end of a tiny
    // file.
    EXPECT_EQ(ReadProfile(Profile({{"desc", Bytes(), 0x7FFFFFF0, 100}}), farOffset), xperrFileEndOfFile);

    icc_profile cutHeader;
    Bytes shortTable = Profile({{"desc", DescTag("x")}});
    // The cut leaves the count and the first entry's signature (132 + 4 bytes), but neither its
    // offset nor its size.
    shortTable.resize(136);
    EXPECT_EQ(ReadProfile(shortTable, cutHeader), xperrFileEndOfFile);

    // A thousand entries (within the tag cap) that all point at one text as long as the rest of
    // the profile: the texts kept may not outgrow the profile.
    const std::string text(32768, 'A');
    // An offset of 0 given here keeps Profile from adding data for these entries; the real offset
    // is patched in below. Their size stays 0, so the text's length comes from the tag's own count
    // and not from the table.
    std::vector<TagSpec> tags(1000, TagSpec{"desc", Bytes(), 0, 0});
    tags.push_back({"desc", DescTag(text)});
    Bytes shared = Profile(tags);
    // Entry 1000 is the one real tag, and its offset field follows the 4-byte signature. Reading
    // the offset back saves repeating the layout rules here; it comes to 132 + 12 * 1001 = 12144.
    const size_t last = 132 + 12 * 1000 + 4;
    const uint32_t textOffset = static_cast<uint32_t>(shared[last] << 24 | shared[last + 1] << 16 |
                                                      shared[last + 2] << 8 | shared[last + 3]);
    for (size_t i = 0; i < 1000; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            shared[132 + 12 * i + 4 + k] = static_cast<unsigned char>(textOffset >> (24 - 8 * k));
        }
    }
    icc_profile sharedProfile;
    EXPECT_EQ(ReadProfile(shared, sharedProfile), xperrFileEndOfFile);
    // The profile is about 45000 bytes long and each text 32768, so two copies already exceed it.
    // The bound leaves some room for how the reader counts.
    EXPECT_LE(sharedProfile.get_tag_count(), 3);
}

// A table of `entries` "desc" entries that all point at one description after the table.
Bytes SharedDescriptionProfile(uint32_t entries)
{
    // The size field stays 0, because only Profile patches it. The case with 1024 entries still
    // reads, so the reader does not depend on that field.
    Bytes b = Header();
    Put32(b, entries);
    const Bytes description = DescTag("shared");
    // The description starts right behind the table. Even for 1000000 entries this is 12000132,
    // well within 32 bits.
    const uint32_t at = 132 + 12 * entries;
    b.reserve(at + description.size());
    for (uint32_t i = 0; i < entries; ++i)
    {
        PutSig(b, "desc");
        Put32(b, at);
        Put32(b, static_cast<uint32_t>(description.size()));
    }
    b.insert(b.end(), description.begin(), description.end());
    return b;
}

// Real profiles hold 9 to about 40 tags: a table beyond 1024 entries is refused before any tag
// is read, however many bytes stand behind it.
TEST(IccProfile, MoreThan1024TagsAreRefused)
{
    // The first two cases sit on either side of the limit. 1024 texts of 7 bytes make 7168, less
    // than the table alone, so the limit on kept text does not interfere. A refused table leaves
    // no tags at all.
    const struct
    {
        uint32_t entries;
        long expected;
        long kept;
    } cases[] = {{1024, 0, 1024}, {1025, xperrFileEndOfFile, 0}, {1000000, xperrFileEndOfFile, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entries);
        icc_profile profile;
        EXPECT_EQ(ReadProfile(SharedDescriptionProfile(c.entries), profile), c.expected);
        EXPECT_EQ(profile.get_tag_count(), c.kept);
    }
}

TEST(IccProfile, ReadAndRegistKeepsDescOnly)
{
    icc_profile profile;
    BytesFile text(TypeStart("text"));
    EXPECT_EQ(profile.read_and_regist("cprt", text, 8), 0);
    // A tag that is not kept is not read either: the position has not moved, and the call still
    // succeeds.
    EXPECT_EQ(text.GetCurrentPosition(), 0);
    BytesFile desc(DescTag("kept"));
    EXPECT_EQ(profile.read_and_regist("desc", desc, 100), 0);
    BytesFile bad(TypeStart("text"));
    // The failed read adds nothing, so the tag registered before it remains the only one and keeps
    // its text.
    EXPECT_EQ(profile.read_and_regist("desc", bad, 100), xperrColorTagType);
    EXPECT_EQ(profile.get_tag_count(), 1);
    EXPECT_EQ(Description(profile), "kept");
}

// Tag types ---------------------------------------------------------------------------------

TEST(IccTagTypes, WrongTypeSignatureIsRefusedByEveryType)
{
    // The data is as long as the 12 bytes passed to read, so the signature is the only reason left
    // for a refusal.
    Bytes bytes = TypeStart("junk");
    Put32(bytes, 0);
    std::vector<std::unique_ptr<icc_type>> types;
    types.emplace_back(new textDescriptionType);
    types.emplace_back(new textType);
    types.emplace_back(new multiLocalizedUnicodeType);
    types.emplace_back(new curveType);
    types.emplace_back(new parametricCurveType);
    types.emplace_back(new XYZType);
    types.emplace_back(new s15Fixed16ArrayType);
    for (auto& type : types)
    {
        BytesFile file(bytes);
        EXPECT_EQ(type->read(file, 12), xperrColorTagType);
    }
}

TEST(IccTagTypes, ReadBodies)
{
    Bytes curv = TypeStart("curv");
    Put32(curv, 3);
    for (uint16_t v : {0, 0x8000, 0xFFFF})
    {
        Put16(curv, v);
    }
    curveType curve;
    BytesFile curvFile(curv);
    ASSERT_EQ(curve.read(curvFile, curv.size()), 0);
    EXPECT_EQ(curve.get_curve(), (std::vector<uint16_t>{0, 0x8000, 0xFFFF}));
    EXPECT_EQ(curve.get_count(), 3u);

    Bytes para = TypeStart("para");
    Put16(para, 3);
    Put16(para, 0);
    // Function type 3 takes five parameters. The sixth value is there to be left alone, and the
    // position checked below, 12 + 20, shows that it was.
    for (uint32_t v : {0x00026666u, 0x0000F2A7u, 0x00000D59u, 0x00001402u, 0x00000A5Bu, 0x12345678u})
    {
        Put32(para, v);
    }
    parametricCurveType parametric;
    BytesFile paraFile(para);
    ASSERT_EQ(parametric.read(paraFile, para.size()), 0);
    ASSERT_EQ(parametric.get_params().size(), 5u);
    EXPECT_EQ(parametric.get_function_type(), 3);
    EXPECT_EQ(parametric.get_params()[4].get_int(), 0x0A5B);
    EXPECT_EQ(paraFile.GetCurrentPosition(), 12 + 20);

    Bytes xyz = TypeStart("XYZ ");
    for (uint32_t v : {1u, 2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu})
    {
        Put32(xyz, v);
    }
    XYZType xyzType;
    BytesFile xyzFile(xyz);
    // The size of 36 gives (36 - 8) / 12 = 2 whole triples. The 4 bytes left over, the seventh
    // value, are dropped without an error.
    ASSERT_EQ(xyzType.read(xyzFile, 8 + 24 + 4), 0); // (size - 8) / 12 numbers
    EXPECT_EQ(xyzType.get_count(), 2);
    EXPECT_EQ(xyzType.get_XYZ(1).get_Z().get_int(), 6);

    s15Fixed16ArrayType array;
    Bytes sf32 = TypeStart("sf32");
    // The values are signed with 16 fractional bits: 0xFFFF0000 is -65536 / 65536 = -1.0, and
    // 0x00018000 is 98304 / 65536 = 1.5.
    for (uint32_t v : {0xFFFF0000u, 0x00018000u})
    {
        Put32(sf32, v);
    }
    BytesFile sf32File(sf32);
    ASSERT_EQ(array.read(sf32File, sf32.size()), 0);
    ASSERT_EQ(array.size(), 2);
    EXPECT_DOUBLE_EQ(array.get(0).get_double(), -1.0);
    EXPECT_DOUBLE_EQ(array.get(1).get_double(), 1.5);

    Bytes text = TypeStart("text");
    const std::string words = "Public domain";
    text.insert(text.end(), words.begin(), words.end());
    text.push_back(0);
    // This letter lies within the size but behind the zero, so it must not appear in the text.
    text.push_back('Z');
    textType textValue;
    BytesFile textFile(text);
    ASSERT_EQ(textValue.read(textFile, text.size()), 0);
    EXPECT_EQ(std::string(textValue.get_text()), words);

    Bytes mluc = TypeStart("mluc");
    // Only a count follows, with no record behind it and a size of 100 that is too large, yet the
    // read succeeds. The text set beforehand stays, and the codes are 0x656E and 0x7573, the
    // letters "en" and "us".
    Put32(mluc, 1);
    multiLocalizedUnicodeType unicode;
    unicode.set_first_unicode({'a'});
    BytesFile mlucFile(mluc);
    ASSERT_EQ(unicode.read(mlucFile, 100), 0);
    EXPECT_EQ(unicode.get_first_name_language_code(), 0x656E);
    EXPECT_EQ(unicode.get_first_name_country_code(), 0x7573);
    EXPECT_EQ(unicode.get_first_unicode(), std::vector<uint16_t>{'a'});
}

TEST(IccTagTypes, CountsBeyondTheFileAreRefusedBeforeAllocating)
{
    Bytes curv = TypeStart("curv");
    // This count would need about 8 GB of curve points, while 2 bytes follow. The reader has to
    // compare it with what the file holds before it sizes its vector.
    Put32(curv, 0xFFFFFFFF);
    Put16(curv, 1);
    curveType curve;
    BytesFile curvFile(curv);
    EXPECT_EQ(curve.read(curvFile, curv.size()), xperrFileEndOfFile);

    Bytes xyz = TypeStart("XYZ ");
    Put32(xyz, 1);
    XYZType xyzType;
    BytesFile xyzFile(xyz);
    // Here the number of triples comes from the size passed in: (0xFFFFFFFF - 8) / 12 is over 357
    // million, with 4 bytes left in the file.
    EXPECT_EQ(xyzType.read(xyzFile, 0xFFFFFFFF), xperrFileEndOfFile);

    s15Fixed16ArrayType array;
    BytesFile sf32File(TypeStart("sf32"));
    EXPECT_EQ(array.read(sf32File, 0xFFFFFFFF), xperrFileEndOfFile);

    // Sizes below the 8 bytes of the type's start mean an empty body, not a huge one.
    BytesFile smallXyz(TypeStart("XYZ "));
    // 3 - 8 in unsigned arithmetic would wrap to a huge length, so a size under 8 has to be caught
    // before the subtraction.
    EXPECT_EQ(xyzType.read(smallXyz, 3), 0);
    EXPECT_EQ(xyzType.get_count(), 0);
    textType text;
    BytesFile smallText(TypeStart("text"));
    EXPECT_EQ(text.read(smallText, 0), 0);

    Bytes longText = TypeStart("text");
    longText.push_back('a');
    BytesFile longTextFile(longText);
    // Text differs from the number types: a size that is too large is not an error but is cut at
    // the file's end.
    EXPECT_EQ(text.read(longTextFile, 0xFFFFFFFF), 0);
    EXPECT_EQ(std::string(text.get_text()), "a");
}

TEST(IccTagTypes, ParametricFunctionTypeFollowsTheParameterCount)
{
    parametricCurveType curve;
    ASSERT_EQ(curve.get_params().size(), 1u);
    // The default is a plain gamma of 2.2: 2.2 * 65536 = 144179.2, stored as 0x23333.
    EXPECT_EQ(static_cast<uint32_t>(curve.get_params()[0].get_int()), 0x00023333u);
    EXPECT_EQ(curve.get_function_type(), 0);
    const s15Fixed16Number one(1.0);
    struct Case
    {
        size_t count;
        unsigned short type;
    };
    // Only 1, 3, 4, 5 and 7 parameters match a function type, 0 to 4 in that order. Other counts,
    // none included, are accepted but give 5, which marks that no type fits.
    for (const Case& c : {Case{0, 5}, Case{1, 0}, Case{2, 5}, Case{3, 1}, Case{4, 2}, Case{5, 3}, Case{6, 5},
                          Case{7, 4}, Case{8, 5}})
    {
        curve.set_params(std::vector<s15Fixed16Number>(c.count, one));
        EXPECT_EQ(curve.get_function_type(), c.type) << c.count;
    }
    curve.set_params(one, one, one, one, one);
    EXPECT_EQ(curve.get_function_type(), 3);
}

// Tags and signatures -----------------------------------------------------------------------

TEST(IccTag, SettersNeedFourCharacterSignatures)
{
    textType text;
    text.set_text("hello");
    icc_tag tag;
    // A signature that is not four characters long returns 1 and leaves the tag without the text.
    EXPECT_EQ(tag.set_text("cp", text), 1);
    EXPECT_EQ(std::string(tag.get_text().get_text()), "");
    EXPECT_EQ(tag.set_text("cprtx", text), 1);
    EXPECT_EQ(tag.set_text("cprt", text), 0);
    EXPECT_EQ(std::string(tag.get_tag_signature()), "cprt");
    EXPECT_EQ(std::string(tag.get_type_signature()), "text");
    EXPECT_EQ(std::string(tag.get_text().get_text()), "hello");

    const icc_tag xyz("wtpt", XYZType());
    EXPECT_EQ(std::string(xyz.get_type_signature()), "XYZ ");
    // A constructor cannot return the error code, so a wrong signature shows only in the tag
    // keeping an empty curve.
    const icc_tag bad("no", curveType({1, 2}));
    EXPECT_EQ(bad.get_curve().get_count(), 0u);

    icc_profile profile;
    profile.set_tag(tag);
    // Setting a tag with a signature already present appends a second one and does not replace the
    // first.
    profile.set_tag(tag);
    EXPECT_EQ(profile.get_tag_count(), 2);
}

TEST(IccTools, Signatures)
{
    EXPECT_EQ(icc_tools::number_signature("desc"), 0x64657363u);
    // Any length other than four gives 0xFFFFFFFF, so the result has to be compared with that
    // value before it is used as a signature.
    EXPECT_EQ(icc_tools::number_signature("des"), 0xFFFFFFFFu);
    EXPECT_EQ(icc_tools::number_signature("descr"), 0xFFFFFFFFu);
    // Characters above 0x7F must count as unsigned, or the sign would spread into the higher bits.
    // The literal is split because a, b and c are hex digits and would be taken into the \x
    // escape.
    EXPECT_EQ(icc_tools::number_signature("\xE9"
                                          "abc"),
              0xE9616263u);
    EXPECT_EQ(std::string(icc_tools::string_signature(0x58595A20)), "XYZ ");
    EXPECT_EQ(std::string(icc_tools::string_signature(0x64657363)), "desc");
}

TEST(IccBasicNumbers, FixedPointConversion)
{
    struct Case
    {
        double value;
        uint32_t raw;
    };
    // The raw value is value * 65536 as a 32-bit two's complement number. Both ends of the range
    // are included: -32768 is 0x80000000, and the largest value is one step of 1/65536 below
    // 32768.
    for (const Case& c :
         {Case{-1.0, 0xFFFF0000u}, Case{-32768.0, 0x80000000u}, Case{2.2, 0x00023333u},
          Case{0.5, 0x00008000u}, Case{-0.5, 0xFFFF8000u}, Case{0x7FFFFFFF / 65536.0, 0x7FFFFFFFu}})
    {
        s15Fixed16Number n;
        n.set_double(c.value);
        EXPECT_EQ(static_cast<uint32_t>(n.get_int()), c.raw) << c.value;
    }
    // The ul suffix selects the constructor that takes the raw number. A double such as 1.0 is
    // converted instead.
    s15Fixed16Number n(0x00018000ul);
    // Values that do not fit leave the old number in place instead of being clamped. 32768.0 is
    // the closest miss, as it would need 0x80000000, one more than a signed 32-bit number holds.
    // NaN is false in any ordered comparison, so the range test has to accept what is inside
    // rather than reject what is outside.
    for (double outside : {40000.0, -32768.5, 32768.0, std::numeric_limits<double>::quiet_NaN()})
    {
        n.set_double(outside);
        EXPECT_EQ(n.get_int(), 0x18000) << outside;
    }
    n.set_double(-1.0);
    EXPECT_DOUBLE_EQ(n.get_double(), -1.0);
}

} // namespace
