/*
 * Exercises property-list reading and writing, atomic file replacement and a typed pasteboard
 * through their public functions. The property-list tests wrap small XML bodies in a standard
 * document, parse them, and compare the resulting value trees or the written text byte for byte.
 * The file tests run in temporary folders and check contents, permission bits and the exact set of
 * names left behind, so a stray temporary shows up as a failure. The pasteboard tests cover
 * declaration, owners that supply data on demand, and concurrent use from several threads. Several
 * tests change process-wide state such as the umask, the working folder, resource limits, the
 * general pasteboard or the publish methods, and put it back before they finish.
 */
#include "plat/AtomicFile.h"
#include "plat/Pasteboard.h"
#include "plat/PropertyList.h"

#include "XpPeakMemory.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using plat::PlistArray;
using plat::PlistStatus;
using plat::PlistValue;

// The writer's output is compared with this text byte for byte, so a change to the declaration or
// the document type in the writer must be made here too.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// The body stands on a line of its own and the text ends in a newline. For a single scalar value
// this is exactly what the writer produces, so the same helper builds both reader input and
// expected output.
std::string Doc(const std::string& body)
{
    return std::string(kHeader) + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The length is passed explicitly, so bytes after an embedded NUL still reach the reader. The NUL
// and UTF-16 cases depend on that.
PlistStatus Read(const std::string& xml, PlistValue& value)
{
    return plat::ReadPropertyList(xml.data(), xml.size(), value);
}

// Takes a C string, so the text ends at the first NUL. Values with an embedded NUL have to be made
// from a std::string with a given length instead.
PlistValue Str(const char* text)
{
    return PlistValue::MakeString(text);
}

// Copies the characters one by one into the byte container, so NULs and bytes above 0x7F are kept.
PlistValue Bytes(const std::string& bytes)
{
    return PlistValue::MakeData(plat::PlistBytes(bytes.begin(), bytes.end()));
}

std::string Repeat(const std::string& text, int count)
{
    std::string all;
    for (int k = 0; k < count; ++k)
    {
        all += text;
    }
    return all;
}

// Writes all the opening text first and then all the closing text, with nothing in the middle. Two
// levels of array give <array><array></array></array>. The innermost container stays empty, so the
// depth is exactly the number asked for.
std::string Nested(int depth, const char* open, const char* close)
{
    std::string xml;
    for (int k = 0; k < depth; ++k)
    {
        xml += open;
    }
    for (int k = 0; k < depth; ++k)
    {
        xml += close;
    }
    return xml;
}

using xptest::ReadFile;
using xptest::TempFolder;
using xptest::WriteFile;

// Each row pairs one accepted spelling with the value it must give. Comparing whole values checks
// the kind as well as the content, so a real written as 3 must not come back as an integer.
TEST(PlatPropertyListTest, ReaderTakesTheCommonSpellings)
{
    struct Case
    {
        const char* name;
        std::string xml;
        PlistValue expected;
    };
    // The date rows can be followed by hand: 2006-05Z is the first of May, 1146441600. Sixteen
    // days add 1382400 and 11:04:09 adds 39849, which gives 1147863849. In the line-end rows a
    // literal carriage return becomes a newline, while one written as &#13; survives. A repeated
    // key keeps its first position and takes the last value.
    const Case cases[] = {
        {"empty dictionary", Doc("<dict/>"), PlistValue()},
        {"bare document", "<plist><true/></plist>", PlistValue::MakeBoolean(true)},
        {"BOM, comments, PIs, whitespace",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<plist>\n <!-- x --> <?pi y?>\n<array>\n"
         "<true></true> <false/>\n<!--y--><string/><dict></dict></array></plist>\n<!-- end -->",
         PlistValue::MakeArray(
             {PlistValue::MakeBoolean(true), PlistValue::MakeBoolean(false), Str(""), PlistValue()})},
        {"references", Doc("<string>a&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F4F7;</string>"),
         Str("a<>&\"'AB\xF0\x9F\x93\xB7")},
        {"CDATA and comments in text", Doc("<string>x<![CDATA[<&>]]>y<!-- c -->z</string>"), Str("x<&>yz")},
        {"whitespace-only text", Doc("<string> \t </string>"), Str(" \t ")},
        {"line ends", Doc("<string>a\r\nb\rc&#13;</string>"), Str("a\nb\nc\r")},
        // Line ends are made "\n" within each piece of text, not across markup.
        {"line ends around markup", Doc("<string>a\r<!---->\nb<![CDATA[c\r\nd\re]]>\r</string>"),
         Str("a\n\nbc\nd\ne\n")},
        {"attributes", "<plist version='1.0'><string a=\"1\" b = '>'>v</string ></plist >", Str("v")},
        {"integer with blanks", Doc("<integer> 42\n</integer>"), PlistValue::MakeInteger(42)},
        {"smallest integer", Doc("<integer>-9223372036854775808</integer>"),
         PlistValue::MakeInteger(std::numeric_limits<std::int64_t>::min())},
        {"largest integer", Doc("<integer>+9223372036854775807</integer>"),
         PlistValue::MakeInteger(std::numeric_limits<std::int64_t>::max())},
        {"hexadecimal integer", Doc("<integer>0x1F</integer>"), PlistValue::MakeInteger(31)},
        {"real", Doc("<real> 0.5 </real>"), PlistValue::MakeReal(0.5)},
        {"real exponent", Doc("<real>-1E3</real>"), PlistValue::MakeReal(-1000.0)},
        {"integral real", Doc("<real>3</real>"), PlistValue::MakeReal(3.0)},
        {"infinity", Doc("<real>-infinity</real>"), PlistValue::MakeReal(-HUGE_VAL)},
        {"inf", Doc("<real>+inf</real>"), PlistValue::MakeReal(HUGE_VAL)},
        {"date", Doc("<date>2006-05-17T11:04:09Z</date>"), PlistValue::MakeDate(1147863849.0)},
        {"date with fraction", Doc("<date>2006-05-17T11:04:09.75Z</date>"),
         PlistValue::MakeDate(1147863849.75)},
        {"shortened date", Doc("<date>2006-05Z</date>"), PlistValue::MakeDate(1146441600.0)},
        {"date before 1970", Doc("<date>1969-12-31T23:59:59Z</date>"), PlistValue::MakeDate(-1.0)},
        {"first writable date", Doc("<date>0001-01-01T00:00:00Z</date>"),
         PlistValue::MakeDate(-62135596800.0)},
        {"leap day", Doc("<date> 2000-02-29T00:00:00Z </date>"), PlistValue::MakeDate(951782400.0)},
        {"data in lines", Doc("<data>\n\taGVs\n\tbG8=\n\t</data>"), Bytes("hello")},
        {"data without padding", Doc("<data>aGVsbG8</data>"), Bytes("hello")},
        {"data in CDATA", Doc("<data>aG<![CDATA[Vs]]>bG8=</data>"), Bytes("hello")},
        {"empty data", Doc("<data/>"), Bytes("")},
        {"blank data", Doc("<data>\n\t</data>"), Bytes("")},
        {"empty key", Doc("<dict><key/><integer>1</integer></dict>"),
         PlistValue::MakeDictionary({{"", PlistValue::MakeInteger(1)}})},
        {"key given twice",
         Doc("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
             "<key>a</key><integer>3</integer></dict>"),
         PlistValue::MakeDictionary({{"a", PlistValue::MakeInteger(3)}, {"b", PlistValue::MakeInteger(2)}})},
        {"key given twice in a row",
         Doc("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
             "<key>b</key><integer>3</integer></dict>"),
         PlistValue::MakeDictionary({{"a", PlistValue::MakeInteger(1)}, {"b", PlistValue::MakeInteger(3)}})},
    };
    for (const Case& c : cases)
    {
        // Starts from a value no row expects. The default value is an empty dictionary, so with
        // that start a reader that returned Ok without storing anything would still pass the first
        // row.
        PlistValue value = PlistValue::MakeInteger(-1);
        ASSERT_EQ(Read(c.xml, value), PlistStatus::Ok) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }

    // NaN compares unequal even to itself, so it can't stand in the table and is checked by its
    // kind and with isnan.
    PlistValue nan;
    ASSERT_EQ(Read(Doc("<real>NaN</real>"), nan), PlistStatus::Ok);
    EXPECT_EQ(nan.GetKind(), PlistValue::Kind::Real);
    EXPECT_TRUE(std::isnan(nan.GetReal()));

    // Containers nested exactly as deep as allowed.
    PlistValue deep;
    // Together with the refusal of one level more in the next test, this fixes the limit exactly:
    // kPlistMaxDepth containers are accepted and kPlistMaxDepth + 1 are not.
    ASSERT_EQ(Read(Doc(Nested(plat::kPlistMaxDepth, "<array>", "</array>")), deep), PlistStatus::Ok);
}

// Each row must give its exact status and leave the caller's value alone. Depth has a status of
// its own, so a document that is nested too far is told apart from one that is badly formed.
TEST(PlatPropertyListTest, ReaderRefusesEverythingElse)
{
    struct Case
    {
        const char* name;
        std::string xml;
        PlistStatus status;
    };
    const PlistStatus bad = PlistStatus::Malformed;
    // Some rows sit right at a boundary. 18446744073709551616 is 2^64, one past the largest
    // integer. Five base64 characters leave one over after a group of four, and its 6 bits can't
    // make a byte. The header alone is 142 bytes, so the row cut at 150 ends inside the opening
    // plist tag. The rows with NULs give their lengths, 20 and 16, because a plain C string would
    // stop early.
    const Case cases[] = {
        {"empty", "", bad},
        {"not XML", "key = value\n", bad},
        {"truncated", Doc("<dict><key>a</key><integer>1</integer></dict>").substr(0, 150), bad},
        {"wrong nesting", Doc("<dict><array></dict></array>"), bad},
        {"unclosed", "<plist><dict>", bad},
        {"key without value", Doc("<dict><key>a</key></dict>"), bad},
        {"non-string key", Doc("<dict><string>a</string><true/></dict>"), bad},
        {"integer key", Doc("<dict><integer>1</integer><true/></dict>"), bad},
        {"two keys", Doc("<dict><key>a</key><key>b</key><true/></dict>"), bad},
        {"key with element", Doc("<dict><key><b/></key><true/></dict>"), bad},
        {"text between entries", Doc("<dict>x<key>a</key><true/></dict>"), bad},
        {"integer too large", Doc("<integer>18446744073709551616</integer>"), bad},
        {"hexadecimal integer too large", Doc("<integer>0x10000000000000000</integer>"), bad},
        {"integer too small", Doc("<integer>-9223372036854775809</integer>"), bad},
        {"huge integer", Doc("<integer>" + std::string(400, '9') + "</integer>"), bad},
        {"fractional integer", Doc("<integer>1.5</integer>"), bad},
        {"empty integer", Doc("<integer/>"), bad},
        {"two signs", Doc("<integer>--1</integer>"), bad},
        {"word as real", Doc("<real>abc</real>"), bad},
        {"empty real", Doc("<real></real>"), bad},
        {"real with trailing text", Doc("<real>1.5x</real>"), bad},
        {"base64 outside the alphabet", Doc("<data>aGV$</data>"), bad},
        {"base64 one character over", Doc("<data>aGVsb</data>"), bad},
        {"base64 after padding", Doc("<data>aG=V</data>"), bad},
        {"base64 reference", Doc("<data>aGVs&#98;G8=</data>"), bad},
        {"month 13", Doc("<date>2006-13-01T00:00:00Z</date>"), bad},
        {"February 30", Doc("<date>2006-02-30T00:00:00Z</date>"), bad},
        {"hour 24", Doc("<date>2006-05-17T24:00:00Z</date>"), bad},
        {"date without zone", Doc("<date>2006-05-17T11:04:09</date>"), bad},
        {"date in words", Doc("<date>yesterday</date>"), bad},
        {"invalid UTF-8", Doc("<string>\xFF</string>"), bad},
        {"overlong UTF-8", Doc("<string>\xC0\xAF</string>"), bad},
        {"UTF-8 surrogate", Doc("<string>\xED\xA0\x80</string>"), bad},
        {"truncated UTF-8", Doc("<string>\xE2\x82</string>"), bad},
        {"invalid UTF-8 key", Doc("<dict><key>\xFE</key><true/></dict>"), bad},
        {"NUL byte", Doc(std::string("<string>a\0b</string>", 20)), bad},
        {"NUL reference", Doc("<string>&#0;</string>"), bad},
        {"control character", Doc("<string>\x01</string>"), bad},
        {"control reference", Doc("<string>&#x1;</string>"), bad},
        {"reference beyond Unicode", Doc("<string>&#x110000;</string>"), bad},
        {"unknown entity", Doc("<string>&nbsp;</string>"), bad},
        {"unterminated reference", Doc("<string>&amp</string>"), bad},
        {"reference cut by a comment", Doc("<string>&am<!-- -->p;</string>"), bad},
        {"attributes not apart", "<plist><string a=\"1\"b=\"2\">v</string></plist>", bad},
        {"declared entity", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", bad},
        {"two values", Doc("<true/><true/>"), bad},
        {"no value", Doc(""), bad},
        {"other root", "<dict/>", bad},
        {"unknown element", Doc("<set/>"), bad},
        {"text in boolean", Doc("<true>yes</true>"), bad},
        {"element in string", Doc("<string><b/></string>"), bad},
        {"text after the document", Doc("<true/>") + "junk", bad},
        {"UTF-16", std::string("\xFF\xFE<\0p\0l\0i\0s\0t\0>\0", 16), bad},
        {"one level too deep", Doc(Nested(plat::kPlistMaxDepth + 1, "<array>", "</array>")),
         PlistStatus::TooDeep},
        {"10,000 dictionaries", Doc(Nested(10000, "<dict><key>k</key>", "</dict>")), PlistStatus::TooDeep},
        {"10,000 arrays", Doc(Nested(10000, "<array>", "</array>")), PlistStatus::TooDeep},
        {"1,000,000 arrays", Doc(Nested(1000000, "<array>", "</array>")), PlistStatus::TooDeep},
    };
    for (const Case& c : cases)
    {
        // A known value goes in so that the check after the call can tell whether a failed read
        // stored a partial result.
        PlistValue value = PlistValue::MakeInteger(7);
        EXPECT_EQ(Read(c.xml, value), c.status) << c.name;
        EXPECT_EQ(value, PlistValue::MakeInteger(7)) << c.name;
    }
}

// The format's integers run from -2^63 to 2^64 - 1. Those above 2^63 - 1 read as 2^63 - 1 through
// the signed accessor and keep their exact value for the writer.
TEST(PlatPropertyListTest, IntegersOfTheWholeFormatRange)
{
    // Both ends of the signed range serve as expected values: kMax is what the signed accessor
    // gives for anything larger, and kMin shares its 64-bit pattern with 2^63.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each row gives the text to read, what the signed accessor returns, whether the value lies
    // above the signed range, the 64 bits seen as unsigned, and the text the writer gives back.
    struct Case
    {
        std::string text;
        std::int64_t signedValue;
        bool unsignedOnly;
        std::uint64_t exact;
        std::string written;
    };
    // The row for -2^63 has 2^63 as its unsigned form, because conversion to unsigned works modulo
    // 2^64. That number alone can't tell it from the row for +2^63; the unsigned-only flag does.
    // Hexadecimal input is written in decimal, and -0 is written as 0.
    const Case cases[] = {
        {"9223372036854775807", kMax, false, 9223372036854775807ull, "9223372036854775807"},
        {"9223372036854775808", kMax, true, 9223372036854775808ull, "9223372036854775808"},
        {"18446744073709551615", kMax, true, 18446744073709551615ull, "18446744073709551615"},
        {"0xFFFFFFFFFFFFFFFF", kMax, true, 18446744073709551615ull, "18446744073709551615"},
        {"-9223372036854775808", kMin, false, 9223372036854775808ull, "-9223372036854775808"},
        {"-0", 0, false, 0, "0"},
    };
    for (const Case& c : cases)
    {
        PlistValue value;
        ASSERT_EQ(Read(Doc("<integer>" + c.text + "</integer>"), value), PlistStatus::Ok) << c.text;
        EXPECT_EQ(value.GetKind(), PlistValue::Kind::Integer) << c.text;
        EXPECT_EQ(value.GetInteger(), c.signedValue) << c.text;
        EXPECT_EQ(value.IsUnsignedInteger(), c.unsignedOnly) << c.text;
        EXPECT_EQ(value.GetUnsignedInteger(), c.exact) << c.text;
        // Writing the value just read shows that limiting the signed accessor loses nothing:
        // 18446744073709551615 reads as 2^63 - 1 through it, yet is written back in full.
        std::string xml;
        ASSERT_EQ(plat::WritePropertyList(value, xml), PlistStatus::Ok);
        EXPECT_EQ(xml, Doc("<integer>" + c.written + "</integer>")) << c.text;
    }

    // Made in memory: the unsigned form of a value that fits the signed range is that value.
    EXPECT_EQ(PlistValue::MakeUnsignedInteger(5), PlistValue::MakeInteger(5));
    // 2^63 gives kMax through the signed accessor and has the same bits as kMin, so an equality
    // that compared only one of these would wrongly accept one of the two pairs.
    EXPECT_NE(PlistValue::MakeUnsignedInteger(1ull << 63), PlistValue::MakeInteger(kMax));
    EXPECT_NE(PlistValue::MakeUnsignedInteger(1ull << 63), PlistValue::MakeInteger(kMin));
    // The question may be put to a value of any kind; text that looks like a number is still not
    // an integer.
    EXPECT_FALSE(PlistValue::MakeString("1").IsUnsignedInteger());
}

// Compares one document holding most kinds of value with its full expected text. Entries must come
// out in the order they were set, since a different order changes the bytes.
TEST(PlatPropertyListTest, WriterProducesThePublishedForm)
{
    // A default value is an empty dictionary, so entries can be set on it straight away.
    PlistValue root;
    // Covers the escaping of text: <, > and & become entities and the quotes stay as they are. The
    // carriage return must be written as &#13;, because a literal one would be read back as a
    // newline.
    root.Set("name", Str("a<b>&c\r\"'"));
    root.Set("count", PlistValue::MakeInteger(-12));
    root.Set("flag", PlistValue::MakeBoolean(false));
    root.Set("ratio", PlistValue::MakeReal(0.25));
    root.Set("when", PlistValue::MakeDate(-1.0));
    // Sixty bytes make 80 base64 characters. The expected text breaks them after 76, which is 19
    // groups of "eHh4", and leaves one group for a second line.
    root.Set("bytes", Bytes(std::string(60, 'x')));
    root.Set("empty", Bytes(""));
    root.Set("list", PlistValue::MakeArray({PlistValue::MakeBoolean(true), PlistValue::MakeArray()}));
    root.Set("sub", PlistValue());
    // Starts with old content to show that a successful write replaces the output string instead
    // of appending to it.
    std::string xml = "old";
    ASSERT_EQ(plat::WritePropertyList(root, xml), PlistStatus::Ok);
    EXPECT_EQ(xml, std::string(kHeader) +
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>name</key>\n"
                       "\t<string>a&lt;b&gt;&amp;c&#13;\"'</string>\n"
                       "\t<key>count</key>\n"
                       "\t<integer>-12</integer>\n"
                       "\t<key>flag</key>\n"
                       "\t<false/>\n"
                       "\t<key>ratio</key>\n"
                       "\t<real>0.25</real>\n"
                       "\t<key>when</key>\n"
                       "\t<date>1969-12-31T23:59:59Z</date>\n"
                       "\t<key>bytes</key>\n"
                       "\t<data>\n"
                       "\t" +
                       Repeat("eHh4", 19) +
                       "\n"
                       "\teHh4\n"
                       "\t</data>\n"
                       "\t<key>empty</key>\n"
                       "\t<data></data>\n"
                       "\t<key>list</key>\n"
                       "\t<array>\n"
                       "\t\t<true/>\n"
                       "\t\t<array/>\n"
                       "\t</array>\n"
                       "\t<key>sub</key>\n"
                       "\t<dict/>\n"
                       "</dict>\n"
                       "</plist>\n");
}

TEST(PlatPropertyListTest, WriterRefusesWhatXmlCannotCarry)
{
    // One array, wrapped kPlistMaxDepth - 1 times, makes exactly kPlistMaxDepth levels. This value
    // is therefore still writable; the table wraps it once more to pass the limit.
    PlistValue tooDeep = PlistValue::MakeArray();
    for (int k = 1; k < plat::kPlistMaxDepth; ++k)
    {
        tooDeep = PlistValue::MakeArray({std::move(tooDeep)});
    }
    struct Case
    {
        const char* name;
        PlistValue value;
        PlistStatus status;
    };
    // The date rows lie one second outside the four-digit years: 253402300800 is the start of year
    // 10000, and -62135596801 is the second before 0001-01-01. The value 1e300 would not fit any
    // 64-bit count of seconds, so it has to be refused before a conversion to an integer.
    const Case cases[] = {
        {"control character", Str("a\x01"), PlistStatus::Unrepresentable},
        {"invalid UTF-8", Str("\xFF"), PlistStatus::Unrepresentable},
        {"NUL", PlistValue::MakeString(std::string("a\0b", 3)), PlistStatus::Unrepresentable},
        {"bad key", PlistValue::MakeDictionary({{"\x1B", Str("")}}), PlistStatus::Unrepresentable},
        {"date NaN", PlistValue::MakeDate(std::nan("")), PlistStatus::Unrepresentable},
        {"date after 9999", PlistValue::MakeDate(253402300800.0), PlistStatus::Unrepresentable},
        {"date before year 1", PlistValue::MakeDate(-62135596801.0), PlistStatus::Unrepresentable},
        {"huge date", PlistValue::MakeDate(1e300), PlistStatus::Unrepresentable},
        {"nested too deep", PlistValue::MakeArray({tooDeep}), PlistStatus::TooDeep},
    };
    for (const Case& c : cases)
    {
        // The output string must survive a refusal unchanged, so a caller never sees half a
        // document, even when the bad value lies inside a container.
        std::string xml = "unchanged";
        EXPECT_EQ(plat::WritePropertyList(c.value, xml), c.status) << c.name;
        EXPECT_EQ(xml, "unchanged") << c.name;
    }
    std::string xml;
    // The deepest value allowed is accepted, which shows that the refusal in the table comes from
    // the one extra level.
    EXPECT_EQ(plat::WritePropertyList(tooDeep, xml), PlistStatus::Ok);
}

// Builds a tree of edge values, writes it, reads the text back and expects an equal tree. What
// equality can't judge, NaN and the sign of zero, is checked separately.
TEST(PlatPropertyListTest, WrittenValuesReadBackUnchanged)
{
    std::string allBytes;
    for (int k = 0; k < 256; ++k)
    {
        allBytes += static_cast<char>(k);
    }
    PlistArray reals;
    // These values are hard on number formatting: 0.1 and 1/3 need enough digits to come back
    // exactly, 1e-310 is subnormal, DBL_MAX is the largest finite double, and the infinities are
    // written as words.
    for (double r : {0.1, -0.0, 1e-310, DBL_MAX, -DBL_MIN, 123456789.125, 1.0 / 3, HUGE_VAL, -HUGE_VAL})
    {
        reals.push_back(PlistValue::MakeReal(r));
    }
    PlistArray dates;
    // Only whole seconds are used, because the writer drops fractions and such dates would not
    // come back equal. The second and third from the left onwards include the first and last
    // writable seconds, -62135596800 and 253402300799.
    for (double d :
         {0.0, -1.0, -62135596800.0, 253402300799.0, 1147863849.0, 951782400.0, -86400.0 * 365 * 300})
    {
        dates.push_back(PlistValue::MakeDate(d));
    }
    PlistArray blocks;
    // Lengths 0 to 6 meet each remainder modulo 3 at least twice, and so each form of base64
    // ending. The bytes come from 250 to 255, the top of the byte range.
    for (std::size_t n = 0; n <= 6; ++n)
    {
        blocks.push_back(Bytes(allBytes.substr(250, n)));
    }
    blocks.push_back(Bytes(allBytes));
    // The texts are ones that a careless escape would change: "&amp;" must come back as those five
    // characters, "]]>" contains a character that has to be escaped, and a string of one blank
    // must not be trimmed. A key needs the same escaping as a string, and an empty key is allowed.
    PlistValue root = PlistValue::MakeDictionary({
        {"ints", PlistValue::MakeArray({PlistValue::MakeInteger(std::numeric_limits<std::int64_t>::min()),
                                        PlistValue::MakeInteger(std::numeric_limits<std::int64_t>::max()),
                                        PlistValue::MakeInteger(0), PlistValue::MakeInteger(1LL << 40)})},
        {"reals", PlistValue::MakeArray(reals)},
        {"dates", PlistValue::MakeArray(dates)},
        {"data", PlistValue::MakeArray(blocks)},
        {"texts", PlistValue::MakeArray({Str(""), Str(" "), Str("\r\n\t"), Str("]]>"), Str("&amp;"),
                                         Str("\xF0\x9F\x93\xB7 \xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD")})},
        {"\xC3\xA9 & <key>", PlistValue::MakeDictionary({{"", PlistValue::MakeBoolean(true)}})},
    });
    std::string xml;
    ASSERT_EQ(plat::WritePropertyList(root, xml), PlistStatus::Ok);
    PlistValue back;
    ASSERT_EQ(Read(xml, back), PlistStatus::Ok);
    EXPECT_EQ(back, root);
    // Element 1 of the list is -0.0. It compares equal to 0.0, so the comparison of the trees
    // would not notice a lost sign.
    EXPECT_TRUE(std::signbit(back.Find("reals")->GetArray()[1].GetReal()));

    PlistValue nan = PlistValue::MakeReal(std::nan(""));
    ASSERT_EQ(plat::WritePropertyList(nan, xml), PlistStatus::Ok);
    ASSERT_EQ(Read(xml, back), PlistStatus::Ok);
    EXPECT_TRUE(std::isnan(back.GetReal()));

    // Fractions of a second are written rounded down.
    PlistValue fraction = PlistValue::MakeArray({PlistValue::MakeDate(10.75), PlistValue::MakeDate(-0.25)});
    // Rounding down differs from cutting off the fraction only before 1970: -0.25 becomes -1, the
    // last second of 1969, where cutting off would give 0 and the wrong day.
    ASSERT_EQ(plat::WritePropertyList(fraction, xml), PlistStatus::Ok);
    EXPECT_NE(xml.find("<date>1970-01-01T00:00:10Z</date>"), std::string::npos);
    EXPECT_NE(xml.find("<date>1969-12-31T23:59:59Z</date>"), std::string::npos);
}

TEST(PlatPropertyListTest, ModelAccessorsAndFiles)
{
    // Asking a value for a kind it doesn't hold gives an empty or zero result, and changing it as
    // a dictionary reports failure. Callers can therefore read settings of an unexpected kind
    // without testing the kind first.
    PlistValue number = PlistValue::MakeInteger(5);
    EXPECT_EQ(number.GetString(), "");
    EXPECT_EQ(number.GetReal(), 0.0);
    EXPECT_FALSE(number.GetBoolean());
    EXPECT_TRUE(number.GetArray().empty());
    EXPECT_EQ(number.MutableDictionary(), nullptr);
    EXPECT_EQ(number.Find("x"), nullptr);
    EXPECT_FALSE(number.Set("x", number));
    // A Bool is not an Integer, whatever the value.
    EXPECT_NE(PlistValue::MakeBoolean(true), PlistValue::MakeInteger(1));
    // Kinds are part of equality even where the payload is the same number, so a date of 1.0 and a
    // real of 1.0 differ.
    EXPECT_NE(PlistValue::MakeDate(1.0), PlistValue::MakeReal(1.0));

    PlistValue dict;
    EXPECT_TRUE(dict.Set("b", number));
    EXPECT_TRUE(dict.Set("a", Str("x")));
    // Setting an existing key replaces its value in place. The dictionary keeps two entries and
    // "b" stays first, so saving a changed setting doesn't reorder the file.
    EXPECT_TRUE(dict.Set("b", Str("y")));
    ASSERT_EQ(dict.GetDictionary().size(), 2u);
    EXPECT_EQ(dict.GetDictionary()[0].first, "b");
    EXPECT_EQ(dict.Find("b")->GetString(), "y");

    TempFolder folder;
    // The same value is passed to each of the failing reads that follow and is replaced only when
    // a file is read successfully.
    PlistValue value = PlistValue::MakeInteger(1);
    EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("missing").c_str(), value), PlistStatus::ReadFailed);
    EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("").c_str(), value), PlistStatus::ReadFailed);
    EXPECT_EQ(plat::ReadPropertyListFile(nullptr, value), PlistStatus::ReadFailed);
    // Opening a FIFO for reading normally waits until a writer appears, and there is none here.
    // The call must come back with ReadFailed instead of hanging.
    ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("fifo").c_str(), value), PlistStatus::ReadFailed);
    WriteFile(folder.Path("text"), "plain text\n");
    EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("text").c_str(), value), PlistStatus::Malformed);
    WriteFile(folder.Path("good"), Doc("<string>ok</string>"));
    EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("good").c_str(), value), PlistStatus::Ok);
    EXPECT_EQ(value, Str("ok"));
    // Settings files stay small: a sparse file past 16 MiB is refused before anything is read, one at
    // the bound is read (and its zero bytes are no property list).
    const off_t bound = off_t{16} << 20;
    // Sixteen MiB is 16777216 bytes. That size and one byte more give two different statuses, so
    // the test would notice the limit moving by a single byte.
    for (const auto& [size, status] :
         {std::pair{bound, PlistStatus::Malformed}, std::pair{bound + 1, PlistStatus::TooLarge}})
    {
        // truncate lengthens the file without writing data, so the big sizes cost almost no disk
        // space. The earlier text stays at the start, followed by zero bytes.
        ASSERT_EQ(::truncate(folder.Path("text").c_str(), size), 0);
        EXPECT_EQ(plat::ReadPropertyListFile(folder.Path("text").c_str(), value), status) << size;
    }
}

// A large list costs its text and its values at the peak of the load, not the document tree too,
// which takes several times the text.
TEST(PlatPropertyListTest, LargeListPeakStaysNearItsSize)
{
    if (xptest::kSanitizedHeap)
    {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
    }
    constexpr std::size_t kRecords = 30000; // within the bound of a settings file
    TempFolder folder;
    const std::string path = folder.Path("large.plist");
    // Only the size of the text outlives the block below. The records and the written string are
    // destroyed before the load is measured, so they are not held alongside what is being
    // measured.
    std::size_t size = 0;
    {
        PlistArray records;
        for (std::size_t k = 0; k < kRecords; ++k)
        {
            const auto n = static_cast<std::int64_t>(k);
            // Each record mixes text, numbers, a date, a flag, bytes and a nested array, so the
            // measurement covers small allocations of several kinds and not just one long string.
            records.push_back(PlistValue::MakeDictionary({
                {"name", Str("A record of the generated list")},
                {"index", PlistValue::MakeInteger(n)},
                {"scale", PlistValue::MakeReal(static_cast<double>(n) / 7)},
                {"modified", PlistValue::MakeDate(1147863849.0 + static_cast<double>(n))},
                {"enabled", PlistValue::MakeBoolean(k % 2 == 0)},
                {"thumbnail", Bytes(std::string(36, static_cast<char>(k)))},
                {"tags", PlistValue::MakeArray({Str("colour"), PlistValue::MakeInteger(n % 100)})},
            }));
        }
        std::string xml;
        ASSERT_EQ(plat::WritePropertyList(PlistValue::MakeArray(std::move(records)), xml), PlistStatus::Ok);
        ASSERT_TRUE(WriteFile(path, xml));
        size = xml.size();
    }
    // The function reports success only if the whole list was loaded. Without the count, a load
    // that gave up early would use little memory and pass.
    const std::optional<std::size_t> added = xptest::PeakMemoryAdded(
        [&]
        {
            PlistValue root;
            return plat::ReadPropertyListFile(path.c_str(), root) == PlistStatus::Ok &&
                   root.GetArray().size() == kRecords;
        });
    ASSERT_TRUE(added.has_value());
    // About twice the text; with the document tree, ten.
    EXPECT_LT(static_cast<double>(*added), 5.0 * static_cast<double>(size))
        << *added << " bytes added for " << size << " bytes of text";
}

// A large container takes the room for all its children once, counted ahead in its text, instead of
// growing step by step, which holds the old and the new room at each step. Whatever markup lies
// between the children, the values are the same and the room is exact.
TEST(PlatPropertyListTest, LargeContainersTakeTheirRoomOnce)
{
    // The two sizes differ, and neither is a power of two. A vector that grows by doubling would
    // end with a capacity of 16384 for 9000 entries and 8192 for 7000 elements, so exact capacity
    // shows that the room was taken ahead.
    constexpr int kEntries = 9000;
    constexpr int kElements = 7000;
    std::string array = "<array>";
    for (int k = 0; k < kElements; ++k)
    {
        // Each form can mislead a count made on the raw text. A comment and a processing
        // instruction hold tags that are not elements, CDATA and entities spell out tags as text,
        // and a nested array has two children that belong to it and not to the outer array. Each
        // turn of the loop must still add exactly one element.
        switch (k % 5)
        {
        case 0:
            array += "<integer>" + std::to_string(k) + "</integer>";
            break;
        case 1:
            array += "<!-- <string>not one</string> --><true/>";
            break;
        case 2:
            array += "<string><![CDATA[<x>]]>&lt;/array&gt;</string>";
            break;
        case 3:
            array += "<dict><key>a</key><array><false/><string/></array></dict>";
            break;
        default:
            array += "<?skip <x/> ?>\n<array/>";
        }
    }
    array += "</array>";
    std::string body = "<dict>";
    for (int k = 0; k < kEntries; ++k)
    {
        // The zero-padded key makes the entry in the middle predictable: 9000 / 2 is 4500, so the
        // big array is stored under "k04500".
        char key[16];
        std::snprintf(key, sizeof key, "k%05d", k);
        body += std::string("<key>") + key + "</key>" +
                (k == kEntries / 2 ? array : "<string>v" + std::to_string(k) + "</string>");
    }
    const std::string xml = Doc(body + "</dict>");

    PlistValue root;
    ASSERT_EQ(Read(xml, root), PlistStatus::Ok);
    const plat::PlistDictionary& entries = root.GetDictionary();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kEntries));
    // Equal capacity and size means that no spare room is left over. A count that was too high
    // would show here, and one that was too low would have forced the vector to grow.
    EXPECT_EQ(entries.capacity(), entries.size());
    EXPECT_EQ(entries.back().second.GetString(), "v" + std::to_string(kEntries - 1));
    const PlistValue* inner = root.Find("k04500");
    ASSERT_NE(inner, nullptr);
    const PlistArray& elements = inner->GetArray();
    ASSERT_EQ(elements.size(), static_cast<std::size_t>(kElements));
    EXPECT_EQ(elements.capacity(), elements.size());
    // 7000 is a multiple of 5, so the last five elements are one full round of the switch: element
    // 6995 is the integer, 6996 the boolean, and so on up to the empty array at 6999.
    EXPECT_EQ(elements[kElements - 5].GetInteger(), kElements - 5);
    EXPECT_TRUE(elements[kElements - 4].GetBoolean());
    EXPECT_EQ(elements[kElements - 3].GetString(), "<x></array>");
    EXPECT_EQ(elements[kElements - 2].Find("a")->GetArray().size(), 2u);
    EXPECT_TRUE(elements[kElements - 1].GetArray().empty());

    // Cut inside the large array: still refused.
    PlistValue cut = PlistValue::MakeInteger(1);
    // The middle of the text falls inside the large array, so the search finds the end tag of one
    // of its small inner arrays. The cut before that tag leaves the small array, its dictionary
    // and all the outer containers open.
    EXPECT_EQ(Read(xml.substr(0, xml.find("</array>", xml.size() / 2)), cut), PlistStatus::Malformed);
    EXPECT_EQ(cut.GetInteger(), 1);
}

// A large file is read handing back the text passed; what the fast path then refuses late must
// still be decided on the whole text, as for the same bytes in memory.
TEST(PlatPropertyListTest, LargeFilesReadAsTheSameBytesInMemory)
{
    std::string body = "<array>\n";
    // Runs until the text has passed 3 MiB. A record with a five-digit number takes about 105
    // bytes, which makes nearly 30,000 records and is why the check below can ask for more than
    // 25,000.
    for (int k = 0; body.size() < (std::size_t{3} << 20); ++k)
    {
        body += "\t<dict>\n\t\t<key>k" + std::to_string(k) + "</key>\n\t\t<string>v" + std::to_string(k) +
                "</string>\n\t\t<key>n</key>\n\t\t<integer>" + std::to_string(k) + "</integer>\n\t</dict>\n";
    }
    body += "</array>";
    const std::string whole = Doc(body);
    // "</array>" is 8 characters, so dropping the last 8 of the body reopens the list for one more
    // element, a bad integer. The end after the list is 10 bytes, so cutting 20 from the document
    // removes that, the list's end tag and the last two characters before it.
    const struct
    {
        const char* name;
        std::string xml;
        PlistStatus status;
    } cases[] = {
        {"whole", whole, PlistStatus::Ok},
        // Taken by the parser only, after the reader has passed most of the text.
        {"document type after the list", whole + "<!DOCTYPE plist [ ]>\n", PlistStatus::Ok},
        {"cut short", whole.substr(0, whole.size() - 20), PlistStatus::Malformed},
        {"a bad value at the end", Doc(body.substr(0, body.size() - 8) + "<integer>x</integer></array>"),
         PlistStatus::Malformed},
    };
    TempFolder folder;
    const std::string path = folder.Path("large.plist");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(path, c.xml));
        // Both values start the same. When a read fails, comparing them afterwards also shows that
        // neither path stored part of the list.
        PlistValue fromMemory = PlistValue::MakeInteger(1);
        PlistValue fromFile = PlistValue::MakeInteger(1);
        EXPECT_EQ(Read(c.xml, fromMemory), c.status);
        EXPECT_EQ(plat::ReadPropertyListFile(path.c_str(), fromFile), c.status);
        EXPECT_TRUE(fromFile == fromMemory);
        if (c.status == PlistStatus::Ok)
        {
            ASSERT_GT(fromFile.GetArray().size(), 25000u);
            // The records count up from 0, so the last number must be one less than the size. A
            // record lost or read twice where pieces of the file meet would break this.
            EXPECT_EQ(fromFile.GetArray().back().Find("n")->GetInteger(),
                      static_cast<std::int64_t>(fromFile.GetArray().size() - 1));
        }
    }
}

// Goes through a new file, a longer replacement and an empty one, checking contents and permission
// bits on the way. The folder must hold only the target at the end.
TEST(PlatAtomicFileTest, WritesAndReplacesWithoutLeftovers)
{
    TempFolder folder;
    const std::string target = folder.Path("settings.xml");
    // The umask is set to a known value, because a new file's mode depends on it: 0666 without 022
    // is 0644. The old umask comes back as soon as the file exists.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(plat::WriteFileAtomically(target.c_str(), "first", 5), 0);
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(target), "first");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The mode is changed to one that a new file would not get. Finding 0600 after the replacement
    // shows that the mode was taken from the old file and not from the umask.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(plat::WriteFileAtomically(target.c_str(), "second, longer", 14), 0);
    EXPECT_EQ(ReadFile(target), "second, longer");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A null pointer is accepted when the length is zero, and the result is an existing but empty
    // file.
    EXPECT_EQ(plat::WriteFileAtomically(target.c_str(), nullptr, 0), 0);
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"settings.xml"});

    // A name without a folder is relative to the working folder.
    const std::string here = std::filesystem::current_path().string();
    // The working folder belongs to the whole process, so it is put back before the result is
    // checked. The file is then looked up through the temporary folder's own path.
    ASSERT_EQ(::chdir(folder.Path("").c_str()), 0);
    EXPECT_EQ(plat::WriteFileAtomically("relative", "r", 1), 0);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_EQ(ReadFile(folder.Path("relative")), "r");
}

// Tries bad paths and then a write that breaks off part way. Each must return an errno value, and
// at the end the old contents and the folder's names must be as they were.
TEST(PlatAtomicFileTest, FailedWriteLeavesTheOldFile)
{
    TempFolder folder;
    const std::string target = folder.Path("settings.xml");
    ASSERT_EQ(plat::WriteFileAtomically(target.c_str(), "old", 3), 0);

    EXPECT_EQ(plat::WriteFileAtomically(folder.Path("missing/x").c_str(), "new", 3), ENOENT);
    // An empty name gives the folder itself, so this checks a target that is a folder in the same
    // way as the named folder below.
    EXPECT_EQ(plat::WriteFileAtomically(folder.Path("").c_str(), "new", 3), EISDIR);
    ASSERT_EQ(::mkdir(folder.Path("dir").c_str(), 0700), 0);
    EXPECT_EQ(plat::WriteFileAtomically(folder.Path("dir").c_str(), "new", 3), EISDIR);
    // A null path and an empty path are refused as arguments with EINVAL, not as files that could
    // not be found.
    EXPECT_EQ(plat::WriteFileAtomically(nullptr, "new", 3), EINVAL);
    EXPECT_EQ(plat::WriteFileAtomically("", "new", 3), EINVAL);

    // The disk "fills up" half way: the file size limit makes the write fail with EFBIG.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
    // ignored, write returns EFBIG, which the function can report.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(100000, 'n');
    // The error is kept in a variable and checked only after the limit and the handler are back.
    // The limit holds for every file this process writes, and that includes output of the test run
    // itself. At 4096 bytes, the 100000-byte write can't complete.
    const int error = plat::WriteFileAtomically(target.c_str(), big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, EFBIG);

    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"dir", "settings.xml"}));
}

// A FIFO or a device at the target, or a link to one, is never replaced by a regular file: refused before
// a temporary is made, and again at the rename when one appeared while the caller wrote.
TEST(PlatAtomicFileTest, NodesThatAreNoRegularFileAreLeftAsTheyAre)
{
    TempFolder folder;
    WriteFile(folder.Path("plain"), "old");
    ASSERT_EQ(::mkdir(folder.Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("plain", folder.Path("to-plain").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", folder.Path("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("dir", folder.Path("to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", folder.Path("dangling").c_str()), 0);
    // The null device's numbers: whatever a faulty writer put into it would vanish.
    const bool device = ::mknod(folder.Path("device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    // Links are judged by what they lead to: a link to a plain file can be replaced, while links
    // to a folder or a FIFO are refused like their targets. A link to nothing is refused as well,
    // although a name that doesn't exist at all is accepted.
    const struct
    {
        const char* name;
        int expected;
    } cases[] = {
        {"missing", 0},
        {"plain", 0},
        {"to-plain", 0},
        {"dir", EISDIR},
        {"to-dir", EISDIR},
        {"fifo", plat::kErrorNotRegularFile},
        {"to-fifo", plat::kErrorNotRegularFile},
        {"dangling", plat::kErrorNotRegularFile},
        {"device", device ? plat::kErrorNotRegularFile : 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::CheckReplaceableTarget(folder.Path(c.name)), c.expected);
        if (c.expected == plat::kErrorNotRegularFile)
        {
            // The full write and the making of a temporary must each refuse by themselves, since
            // callers may use either. The descriptor stays at -1, so a caller has nothing to close
            // after a refusal.
            EXPECT_EQ(plat::WriteFileAtomically(folder.Path(c.name).c_str(), "new", 3), c.expected);
            std::string temporary;
            int fd = -1;
            EXPECT_EQ(plat::CreateTemporaryBeside(folder.Path(c.name), temporary, fd), c.expected);
            EXPECT_EQ(fd, -1);
        }
    }

    // A FIFO made while the temporary was written.
    std::string temporary;
    int fd = -1;
    // When the temporary is made, nothing exists under this name and the first check passes. The
    // FIFO made afterwards can only be noticed by the second check, at the rename.
    ASSERT_EQ(plat::CreateTemporaryBeside(folder.Path("late"), temporary, fd), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(::mkfifo(folder.Path("late").c_str(), 0600), 0);
    EXPECT_EQ(plat::RenameIntoPlace(temporary, folder.Path("late")), plat::kErrorNotRegularFile);
    // A refused rename leaves the temporary in place, so the caller has to delete it. The
    // successful unlink here shows that it was still there.
    ASSERT_EQ(::unlink(temporary.c_str()), 0);

    struct stat st;
    for (const char* name : {"fifo", "late"})
    {
        // lstat looks at the node itself, so a link put in its place would not pass for a FIFO.
        ASSERT_EQ(::lstat(folder.Path(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
    }
    if (device)
    {
        ASSERT_EQ(::lstat(folder.Path("device").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // The device is added only when it could be made. The names "missing" and "plain" differ here:
    // the first was only checked and never written, so it must not appear.
    std::set<std::string> names = {"plain",   "dir",    "fifo",     "to-plain",
                                   "to-fifo", "to-dir", "dangling", "late"};
    if (device)
        names.insert("device");
    EXPECT_EQ(folder.Names(), names) << "no temporary left";
}

// While it is written, a temporary is never more open than the file it replaces: it starts with
// the target's mode, or owner-only for a new file, which is opened to 0666 less the umask only as
// it is renamed into place.
TEST(PlatAtomicFileTest, TemporaryIsNoMoreOpenThanItsTarget)
{
    struct Case
    {
        const char* name;
        int targetMode; // -1: no file yet
        mode_t whileWritten;
        mode_t after;
    };
    // With a umask of 022, a new file ends as 0644, while the shared file keeps 0666. An existing
    // mode is therefore restored as it was and not passed through the umask again.
    const Case cases[] = {
        {"private", 0600, 0600, 0600},   {"group", 0640, 0640, 0640}, {"shared", 0666, 0666, 0666},
        {"read-only", 0400, 0400, 0400}, {"new", -1, 0600, 0644},
    };
    TempFolder folder;
    const mode_t oldMask = ::umask(022);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string target = folder.Path(c.name);
        if (c.targetMode >= 0)
        {
            WriteFile(target, "old");
            // The mode is set with chmod because the mode given when a file is created is reduced
            // by the umask, which would turn 0666 into 0644.
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.targetMode)), 0);
        }
        std::string temporary;
        int fd = -1;
        ASSERT_EQ(plat::CreateTemporaryBeside(target, temporary, fd), 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        // The mode is read through the open descriptor before any byte is written, which is when a
        // wider mode would begin to expose the new contents. The mask 07777 also covers the set-id
        // and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.whileWritten);
        // This works for the read-only row too, because permissions are checked when a file is
        // opened and not at each write.
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ASSERT_EQ(::close(fd), 0);
        // The descriptor is closed before the rename. Replacing the target needs write permission
        // on the folder and not on the file, so a target with mode 0400 can be replaced as well.
        ASSERT_EQ(plat::RenameIntoPlace(temporary, target), 0);
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(ReadFile(target), "new");
    }
    ::umask(oldMask);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"private", "group", "shared", "read-only", "new"}));
}

// A temporary's name does not grow with its target's, so a name of any length the folder takes
// can be saved.
TEST(PlatAtomicFileTest, NamesUpToTheLimitSave)
{
    TempFolder folder;
    std::set<std::string> names;
    // The longest name here, 255 bytes, is the usual limit for one path component. A temporary
    // named after its target with something added would already be refused at that length.
    for (std::size_t length : {1u, 231u, 232u, 240u, 255u})
    {
        const std::string name(length, 'n');
        EXPECT_EQ(plat::WriteFileAtomically(folder.Path(name).c_str(), "first", 5), 0) << length;
        // The first save creates the file and the second replaces it, so both ways are tried at
        // each length.
        EXPECT_EQ(plat::WriteFileAtomically(folder.Path(name).c_str(), "second", 6), 0) << length;
        EXPECT_EQ(ReadFile(folder.Path(name)), "second") << length;
        names.insert(name);
    }
    EXPECT_EQ(folder.Names(), names);
    // One byte more is refused by the file system, and the error comes back unchanged. The names
    // are compared again to show that the failed save left no temporary.
    EXPECT_EQ(plat::WriteFileAtomically(folder.Path(std::string(256, 'n')).c_str(), "x", 1), ENAMETOOLONG);
    EXPECT_EQ(folder.Names(), names);
}

// Temporaries whose names carry no process id: the lock alone keeps a live writer's. What a killed
// writer left, or an unlocked file of such a name, goes; a file that a live writer holds locked, in
// this process or another, stays, and so do links, folders and names the caller does not claim.
TEST(PlatAtomicFileTest, LockedTemporariesOfOtherNames)
{
    TempFolder folder;
    // Decides which names the caller claims. The length test requires something before the ending,
    // so a file named just ".tmp" is not claimed.
    const auto isTemporary = [](std::string_view name)
    { return name.size() > 4 && name.substr(name.size() - 4) == ".tmp"; };

    int mine = -1;
    ASSERT_EQ(plat::CreateLockedFile(folder.Path("mine.tmp"), 0600, mine), 0);
    int again = -1;
    // Creation is exclusive, so a name in use is an error even for the process that made it. The
    // descriptor passed in stays at -1 on failure, as the check below shows.
    EXPECT_EQ(plat::CreateLockedFile(folder.Path("mine.tmp"), 0600, again), EEXIST);
    EXPECT_EQ(plat::CreateLockedFile(folder.Path("missing/x.tmp"), 0600, again), ENOENT);
    EXPECT_EQ(again, -1);

    // Writers in other processes, each holding its temporary locked until it is let go or killed.
    const auto makeLocked = [&folder](const std::string& name)
    {
        // The name is copied into the returned function. It arrives as a reference to a temporary
        // string that is gone by the time the function runs, so capturing it by reference would
        // leave it dangling.
        return [&folder, name]
        {
            // The descriptor is deliberately never closed here: closing it would give up the lock,
            // which has to last as long as the process that holds it.
            int fd = -1;
            return plat::CreateLockedFile(folder.Path(name), 0600, fd) == 0;
        };
    };
    xptest::HoldingProcess live(makeLocked("live.tmp"));
    xptest::HoldingProcess killed(makeLocked("killed.tmp"));
    ASSERT_TRUE(live.Made());
    ASSERT_TRUE(killed.Made());
    // The system drops a process's locks when it dies but leaves its files. What remains is a
    // temporary that nobody holds, which the cleanup should remove.
    killed.Kill();

    WriteFile(folder.Path("unlocked.tmp"), "left");
    WriteFile(folder.Path("other.txt"), "kept");
    // The folder and the link have claimed names but are not regular files, so they must survive.
    // The link points to a file that is kept, so following it would also be noticed if that file
    // went.
    ASSERT_EQ(::mkdir(folder.Path("folder.tmp").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("other.txt", folder.Path("link.tmp").c_str()), 0);

    // Two files go, the killed writer's and the one that was never locked. The file held by this
    // very process stays, so a lock must count even when the cleaner itself owns it.
    plat::RemoveDeadTemporaries(folder.Path(""), isTemporary);
    EXPECT_EQ(folder.Names(),
              (std::set<std::string>{"mine.tmp", "live.tmp", "other.txt", "folder.tmp", "link.tmp"}));

    // Once its writer is gone, the live one's temporary is a leftover too.
    live.Release();
    plat::RemoveDeadTemporaries(folder.Path(""), isTemporary);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"mine.tmp", "other.txt", "folder.tmp", "link.tmp"}));
    ::close(mine);
    // Closing the descriptor gave up the last lock, so the same call now removes a file it passed
    // over twice before.
    plat::RemoveDeadTemporaries(folder.Path(""), isTemporary);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"other.txt", "folder.tmp", "link.tmp"}));
}

// Follows the general board from its empty state through two declarations, and then swaps in
// another implementation to show that callers reach it only through the interface.
TEST(PlatPasteboardTest, TypedBlocks)
{
    // The general board is shared by the whole process. Setting null first gives a fresh board,
    // whatever an earlier test declared on it.
    plat::SetGeneralPasteboard(nullptr);
    const auto board = plat::GeneralPasteboard();
    EXPECT_EQ(board, plat::GeneralPasteboard());
    EXPECT_FALSE(board->AvailableType({"A"}));
    // Data can be stored only under a declared type, so this is refused, and the lookup after it
    // must find nothing.
    EXPECT_FALSE(board->SetData("A", {1}));
    EXPECT_FALSE(board->Data("A"));

    board->DeclareTypes({"A", "B"});
    // The order of the question decides, not the order of the declaration. "C" isn't declared, so
    // "B" is the first match, although "A" was declared before it.
    EXPECT_EQ(board->AvailableType({"C", "B", "A"}), "B");
    EXPECT_FALSE(board->Data("A")); // announced, no data yet
    EXPECT_TRUE(board->SetData("A", {1, 2, 3}));
    // An empty block counts as data. The lookup gives an empty vector, which differs from the
    // missing result of a type that has no data.
    EXPECT_TRUE(board->SetData("B", {}));
    EXPECT_EQ(board->Data("A"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(board->Data("B"), std::vector<std::uint8_t>{});
    EXPECT_FALSE(board->SetData("C", {4}));

    // A new declaration replaces the whole set of types and discards the stored blocks, so "A" no
    // longer has a type or any data.
    board->DeclareTypes({"C"});
    EXPECT_FALSE(board->AvailableType({"A", "B"}));
    EXPECT_FALSE(board->Data("A"));

    // Another implementation behind the same interface.
    class Fixed : public plat::Pasteboard
    {
    public:
        void DeclareTypes(const std::vector<std::string>&) override {}
        bool SetData(const std::string&, std::vector<std::uint8_t>) override { return false; }
        std::optional<std::string> AvailableType(const std::vector<std::string>&) const override
        {
            return "X";
        }
        std::optional<std::vector<std::uint8_t>> Data(const std::string&) const override
        {
            return std::vector<std::uint8_t>{9};
        }
    };
    plat::SetGeneralPasteboard(std::make_shared<Fixed>());
    EXPECT_EQ(plat::GeneralPasteboard()->AvailableType({"A"}), "X");
    // Takes the replacement away again so that later tests don't meet it. The default board that
    // comes back is a new one: "C", declared on the earlier board, is gone.
    plat::SetGeneralPasteboard(nullptr);
    EXPECT_FALSE(plat::GeneralPasteboard()->AvailableType({"C"}));
}

// An owner can promise data and deliver it only when somebody asks. The counter shows exactly
// which lookups reach the owner and which are answered from the board.
TEST(PlatPasteboardTest, OwnerProvidesLazyTypesOnce)
{
    struct Owner : plat::PasteboardOwner
    {
        std::optional<std::vector<std::uint8_t>> ProvideData(const std::string& type) override
        {
            ++asked;
            if (type == "none")
            {
                return std::nullopt;
            }
            return std::vector<std::uint8_t>{7};
        }
        int asked = 0;
    };
    const auto owner = std::make_shared<Owner>();
    const auto board = plat::NewPasteboard();
    EXPECT_NE(board, plat::GeneralPasteboard());
    // "now" is given twice, and the board keeps only its first place in the list, so a repeated
    // type doesn't show up twice to readers.
    board->DeclareTypes({"lazy", "now", "none", "now"}, owner);
    EXPECT_EQ(board->Types(), (std::vector<std::string>{"lazy", "now", "none"}));
    // Data stored directly takes precedence over the owner, which is why the counter is still zero
    // after the type is read.
    EXPECT_TRUE(board->SetData("now", {1}));
    EXPECT_EQ(board->Data("now"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(owner->asked, 0);
    EXPECT_EQ(board->Data("lazy"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(board->Data("lazy"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(owner->asked, 1); // kept
    // The owner is asked and answers with nothing, which raises the count to 2. The next type was
    // never declared, so that lookup fails without reaching the owner.
    EXPECT_FALSE(board->Data("none"));
    EXPECT_FALSE(board->Data("other"));
    EXPECT_EQ(owner->asked, 2);

    // A new declaration lets the owner go.
    board->DeclareTypes({"lazy"});
    // A count of 1 means the test holds the only reference left. If the board kept the old owner,
    // whatever the owner holds would stay in memory for as long as the board lives.
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_FALSE(board->Data("lazy"));
}

// Three readers keep asking for a type while the main thread declares it again 200 times, each
// time with a new owner. It checks that answers are never mixed and that owners aren't asked over
// and over.
TEST(PlatPasteboardTest, OwnersAnswerReadersOnOtherThreadsWhileTheBoardIsRedeclared)
{
    struct Owner : plat::PasteboardOwner
    {
        explicit Owner(std::uint8_t mark) : mark(mark) {}
        std::optional<std::vector<std::uint8_t>> ProvideData(const std::string&) override
        {
            ++asked;
            // All 64 bytes carry the owner's own mark, so a block put together from two owners
            // would contain two different values.
            return std::vector<std::uint8_t>(64, mark);
        }
        const std::uint8_t mark;
        // Readers call the owner from their own threads and may do so at the same time, so a plain
        // counter could lose counts.
        std::atomic<int> asked{0};
    };
    const auto board = plat::NewPasteboard();
    std::atomic<bool> stop{false};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back(
            [&]
            {
                while (!stop)
                {
                    const auto seen = board->Data("lazy");
                    // The size is tested first, and this also protects the call to front: an empty
                    // block is already wrong, so its first element is never looked at. A lookup
                    // without a result is allowed, since a new declaration may come in between.
                    if (seen && (seen->size() != 64 || std::count(seen->begin(), seen->end(), seen->front()) != 64))
                        wrong = true;
                }
            });
    }
    // The test keeps each owner alive after the board has let it go, because the counters are read
    // only at the end.
    std::vector<std::shared_ptr<Owner>> owners;
    for (int k = 0; k < 200; ++k)
    {
        owners.push_back(std::make_shared<Owner>(static_cast<std::uint8_t>(k)));
        board->DeclareTypes({"lazy"}, owners.back());
    }
    // The readers loop until this flag is set, so it must come before the joins, which would
    // otherwise wait forever. The joins in turn must come before the locals that the readers use
    // by reference go away.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_FALSE(wrong);
    // Each declaration's answer is kept: an owner is asked at most once per reader racing the first answer.
    for (const auto& owner : owners)
        EXPECT_LE(owner->asked, 3);
}

// Four threads declare, store and read the same type on the general board at once. Whose block a
// thread sees is left open; it only has to be a complete one.
TEST(PlatPasteboardTest, ThreadsSeeWholeBlocks)
{
    plat::SetGeneralPasteboard(nullptr);
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // The thread number is captured by value, because the loop goes on changing its variable
        // while the threads start.
        threads.emplace_back(
            [t, &torn]
            {
                const auto board = plat::GeneralPasteboard();
                // Each thread fills its block with its own number from 1 to 4, so a block made of
                // pieces from two threads can be told by its unequal bytes.
                const std::vector<std::uint8_t> mine(1000, static_cast<std::uint8_t>(t + 1));
                for (int k = 0; k < 300; ++k)
                {
                    board->DeclareTypes({"T"});
                    board->SetData("T", mine);
                    const auto seen = board->Data("T");
                    // Another thread may declare the type again between the store and the read. No
                    // data is therefore a normal outcome and is skipped, and the test for empty
                    // keeps front from being called on an empty block.
                    if (seen && !seen->empty() &&
                        std::count(seen->begin(), seen->end(), seen->front()) !=
                            static_cast<long>(seen->size()))
                    {
                        torn = true;
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_FALSE(torn);
}

// Publishing never replaces what is there, whichever of its ways the file system allows; a name that is
// taken answers EEXIST and leaves both the existing node and the temporary as they were.
TEST(PlatAtomicFileTest, PublishNoReplaceKeepsWhatIsThere)
{
    // Each value has a single bit set, so each round allows just one way of publishing. The rules
    // have to hold for each way alone, not just for the one that would be tried first.
    for (const int methods : {1, 2, 4})
    {
        SCOPED_TRACE(methods);
        plat::SetPublishMethodsForTesting(methods);
        xptest::TempFolder folder("publish");
        WriteFile(folder.Path("user.JPG"), "user");
        // Two kinds of link take up names: one leads to a real file and one to nothing. Both count
        // as taken, so the check has to look at the name itself and not at what it leads to.
        ASSERT_EQ(::symlink(folder.Path("user.JPG").c_str(), folder.Path("link.JPG").c_str()), 0);
        ASSERT_EQ(::symlink(folder.Path("nowhere").c_str(), folder.Path("dangling.JPG").c_str()), 0);
        for (const char* taken : {"user.JPG", "link.JPG", "dangling.JPG"})
        {
            std::string temporary;
            int fd = -1;
            // The temporary is made beside a name that is free, and the name it is published under
            // is chosen only afterwards. Both are in the same folder, so the file never has to
            // move to another file system.
            ASSERT_EQ(plat::CreateTemporaryBeside(folder.Path("new.JPG"), temporary, fd), 0);
            ASSERT_EQ(::write(fd, "capture", 7), 7);
            ASSERT_EQ(::close(fd), 0);
            // The dangling link is the telling case: a test that followed links would find nothing
            // there and take the name for free.
            EXPECT_EQ(plat::PublishNoReplace(temporary, folder.Path(taken)), EEXIST) << taken;
            EXPECT_EQ(ReadFile(temporary), "capture");
            // The temporary that was refused is published under a free name. This shows that a
            // caller can answer EEXIST by picking another name without writing the data again.
            ASSERT_EQ(plat::PublishNoReplace(temporary, folder.Path(std::string("new-") + taken)), 0);
            EXPECT_EQ(ReadFile(folder.Path(std::string("new-") + taken)), "capture");
        }
        EXPECT_EQ(ReadFile(folder.Path("user.JPG")), "user");
        // If publishing had written through the dangling link, the file it points to would now
        // exist.
        EXPECT_FALSE(std::filesystem::exists(folder.Path("nowhere")));
        struct stat st;
        ASSERT_EQ(::lstat(folder.Path("new-user.JPG").c_str(), &st), 0);
        // A file published by adding a second hard link would have a count of 2 until the
        // temporary's name is removed. A count of 1 shows that this step was done.
        EXPECT_EQ(st.st_nlink, 1u) << "the temporary's name is gone";
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"user.JPG", "link.JPG", "dangling.JPG", "new-user.JPG",
                                                         "new-link.JPG", "new-dangling.JPG"}));
    }
    // The setting holds for the whole process. 7 is 1 + 2 + 4, so all three ways tried above are
    // allowed again for whatever runs next.
    plat::SetPublishMethodsForTesting(7);
}

} // namespace
