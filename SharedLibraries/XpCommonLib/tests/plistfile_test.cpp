#include "XpIniDict.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "XpPeakMemory.h"
#include "XpTestSupport.h"
#include "plat/Pasteboard.h"

namespace
{

// Central European time with its summer time, spelled out so no time-zone database is needed.
const char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

using xptest::ReadFile;
using xptest::TempFolder;
using xptest::WriteFile;

// The body goes between a fixed head and tail without being checked, so a case can pass an
// unfinished body and have it break at the closing plist tag.
std::string Doc(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// AddElement takes its start value as an unsigned number, so a text travels as its address. The
// text has to live through that call; the test with 3000 entries passes the buffer of a string
// that dies at the end of each loop pass, and so relies on the node holding its own copy.
unsigned long long TextInit(const char* text)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(text));
}

std::string Text(const XpIniElement* node)
{
    XpStringT<char> value;
    return node && node->GetValue(&value) == 0 ? std::string(value.GetBuffer()) : "<none>";
}

// The failure value -999 also stands for "absent" in the test tables, so no case can use it as a
// stored number.
long long IntOf(const XpIniElement* node)
{
    long long value = -999;
    return node && node->GetValue(&value) == 0 ? value : -999;
}

std::string MemOf(const XpIniElement* node)
{
    XpMemoryFile value;
    if (!node || node->GetValue(&value) != 0)
    {
        return "<none>";
    }
    return value.GetSize() ? std::string(reinterpret_cast<const char*>(value.GetBuffer()), value.GetSize())
                           : "";
}

std::string DateOf(const XpIniElement* node)
{
    XpDateTime value;
    if (!node || node->GetValue(&value) != 0 || !value.IsValid())
    {
        return "<none>";
    }
    // The usual result, such as "2006-05-17 13:04:09", takes 19 characters and the closing zero;
    // snprintf cuts anything longer instead of running past the array.
    char text[32];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", value.GetYear(), value.GetMonth(),
                  value.GetDay(), value.GetHour(), value.GetMinute(), value.GetSecond());
    return text;
}

// A null node answers -1 cast to the enumeration, so a test can compare the kind without looking
// at the pointer first.
XpIniNodeType KindOf(const XpIniElement* node)
{
    return node ? node->GetIniNodeType() : static_cast<XpIniNodeType>(-1);
}

// The node is added with 0 and gets its date in a second step through the derived class. The cast
// holds only because the line before has just made this key a date node. A failed ASSERT leaves
// only this helper; the calling test runs on.
void SetDate(XpIniDict& dict, const char* key, const XpDateTime& value)
{
    ASSERT_EQ(dict.AddElement(key, XpIniNodeDate, 0), 0);
    ASSERT_EQ(static_cast<XpIniDate*>(dict[key])->SetValue(value), 0);
}

// Works like SetDate: add the node, then fill it through its own class, which takes a memory file
// as the source.
void SetBytes(XpIniDict& dict, const char* key, const std::string& bytes)
{
    ASSERT_EQ(dict.AddElement(key, XpIniNodeMemChunk, 0), 0);
    XpMemoryFile source;
    // For empty input nothing is written at all, so the node is set from an untouched memory file.
    // That is the case behind the "empty data" key.
    if (!bytes.empty())
    {
        source.Write(bytes.data(), static_cast<long long>(bytes.size()), nullptr);
    }
    ASSERT_EQ(static_cast<XpIniMemChunk*>(dict[key])->SetValue(source), 0);
}

std::string AllBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char could not reach 256 and the loop would not
    // end. The zero byte at the front stays in the string, so the result is 256 bytes long.
    for (int k = 0; k < 256; ++k)
    {
        bytes += static_cast<char>(k);
    }
    return bytes;
}

// A tree with every kind of node, and what its stored form must keep.
struct StoredCase
{
    // Names the entry in trace output; the check function repeats the key itself.
    const char* key;
    const char* xml; // a fragment the written file holds
    // Called once on the tree loaded from the file and once on the tree loaded from memory, so it
    // has to hold for both.
    std::function<void(XpIniDict&)> check;
};

// The order of the calls matters for paths: a level must exist before anything can be added below
// it. The keys are deliberately matched by name in EveryKindCases.
void BuildEveryKind(XpIniDict& dict)
{
    // Reals start at 0 and are set afterwards, since the start value is a whole number. The file
    // keeps single precision: 0.1 is written as 0.10000000149011612, and 1e300, far above the
    // largest float of about 3.4e38, is written as +infinity.
    ASSERT_EQ(dict.AddElement("real", XpIniNodeReal, 0), 0);
    ASSERT_EQ(dict["real"]->SetValue(0.1), 0);
    ASSERT_EQ(dict.AddElement("huge real", XpIniNodeReal, 0), 0);
    ASSERT_EQ(dict["huge real"]->SetValue(1e300), 0);
    ASSERT_EQ(dict.AddElement("true", XpIniNodeBool, 1), 0);
    ASSERT_EQ(dict.AddElement("false", XpIniNodeBool, 0), 0);
    ASSERT_EQ(dict.AddElement("2^40", XpIniNodeInt, 1ull << 40), 0);
    // The start value is unsigned, so the smallest signed number is given by its bit pattern: 1
    // shifted left by 63 reads back as -9223372036854775808.
    ASSERT_EQ(dict.AddElement("min", XpIniNodeInt, 1ull << 63), 0);
    // Mixes the characters XML must escape with a carriage return, a two-byte and a four-byte
    // UTF-8 character. An XML reader turns a bare CR LF into LF, so the carriage return survives
    // only because it is written as &#13;.
    ASSERT_EQ(dict.AddElement("text", XpIniNodeString, TextInit("a<b>&c\r\n\"\xC3\xA9\xF0\x9F\x93\xB7")), 0);
    ASSERT_EQ(dict.AddElement("empty text", XpIniNodeString, 0), 0);
    SetBytes(dict, "empty data", "");
    SetBytes(dict, "data", AllBytes());
    // Both dates are 13:04:09 local time, but the file holds UTC. In May the zone is two hours
    // ahead, giving 11:04:09Z; in December it is one hour ahead, giving 12:04:09Z.
    SetDate(dict, "summer", XpDateTime(2006, 5, 17, 13, 4, 9));
    SetDate(dict, "winter", XpDateTime(2006, 12, 17, 13, 4, 9));
    // A date that was never set is written as one second before the start of 1970,
    // 1969-12-31T23:59:59Z. It therefore loads as an ordinary date, 00:59:59 local time on 1
    // January 1970, and the unset state is not kept.
    ASSERT_EQ(dict.AddElement("unset date", XpIniNodeDate, 0), 0);
    ASSERT_EQ(dict.AddElement("list", XpIniNodeArray, 0), 0);
    for (int k = 0; k < 3; ++k)
    {
        // The index -1 appends. Pass k adds the element that then has index k, so the path built
        // on the next line finds the dictionary just made.
        ASSERT_EQ(dict.AddElement("list/-1", XpIniNodeDict, 0), 0);
        const std::string name = "list/" + std::to_string(k) + "/n";
        ASSERT_EQ(dict.AddElement(name.c_str(), XpIniNodeInt, static_cast<unsigned long long>(k)), 0);
    }
    ASSERT_EQ(dict.AddElement("list/1/inner", XpIniNodeArray, 0), 0);
    // Two appends to the same inner array: an empty array becomes element 0 and the text "second"
    // element 1.
    ASSERT_EQ(dict.AddElement("list/1/inner/-1", XpIniNodeArray, 0), 0);
    ASSERT_EQ(dict.AddElement("list/1/inner/-1", XpIniNodeString, TextInit("second")), 0);
    ASSERT_EQ(dict.AddElement("empty", XpIniNodeDict, 0), 0);
}

const std::vector<StoredCase>& EveryKindCases()
{
    // Built once, on the first call. The XML column holds fragments, not whole elements with their
    // keys, and for "data" only the beginning of the encoded bytes; the check function covers the
    // rest by comparing the whole value.
    static const std::vector<StoredCase> cases = {
        {"real", "<real>0.10000000149011612</real>",
         [](XpIniDict& d)
         {
             double value = 0;
             ASSERT_EQ(d["real"]->GetValue(&value), 0);
             // Exact equality is right here: widening a float to double loses nothing, so the
             // loaded value must be 0.1f to the last bit.
             EXPECT_EQ(value, static_cast<double>(0.1f));
             EXPECT_NEAR(value, 0.100000001490116, 1e-15);
         }},
        {"huge real", "<real>+infinity</real>",
         [](XpIniDict& d)
         {
             double value = 0;
             ASSERT_EQ(d["huge real"]->GetValue(&value), 0);
             // The infinity in the file has to load as a real infinity, not as a refused number.
             EXPECT_EQ(value, HUGE_VAL);
         }},
        {"true", "<true/>",
         [](XpIniDict& d)
         {
             bool value = false;
             // The kind is compared as well as the value, so a boolean that came back as a number
             // 1 would not pass.
             ASSERT_EQ(KindOf(d["true"]), XpIniNodeBool);
             ASSERT_EQ(d["true"]->GetValue(&value), 0);
             EXPECT_TRUE(value);
         }},
        {"false", "<false/>",
         [](XpIniDict& d)
         {
             bool value = true;
             ASSERT_EQ(KindOf(d["false"]), XpIniNodeBool);
             ASSERT_EQ(d["false"]->GetValue(&value), 0);
             EXPECT_FALSE(value);
         }},
        {"2^40", "<integer>1099511627776</integer>",
         [](XpIniDict& d) { EXPECT_EQ(IntOf(d["2^40"]), 1LL << 40); }},
        {"min", "<integer>-9223372036854775808</integer>",
         [](XpIniDict& d) { EXPECT_EQ(IntOf(d["min"]), INT64_MIN); }},
        {"text", "<string>a&lt;b&gt;&amp;c&#13;\n\"\xC3\xA9\xF0\x9F\x93\xB7</string>",
         [](XpIniDict& d) { EXPECT_EQ(Text(d["text"]), "a<b>&c\r\n\"\xC3\xA9\xF0\x9F\x93\xB7"); }},
        {"empty text", "<string></string>", [](XpIniDict& d) { EXPECT_EQ(Text(d["empty text"]), ""); }},
        {"empty data", "<data></data>",
         [](XpIniDict& d)
         {
             EXPECT_EQ(KindOf(d["empty data"]), XpIniNodeMemChunk);
             EXPECT_EQ(MemOf(d["empty data"]), "");
         }},
        {"data", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4",
         [](XpIniDict& d) { EXPECT_EQ(MemOf(d["data"]), AllBytes()); }},
        {"summer", "<date>2006-05-17T11:04:09Z</date>",
         [](XpIniDict& d) { EXPECT_EQ(DateOf(d["summer"]), "2006-05-17 13:04:09"); }},
        {"winter", "<date>2006-12-17T12:04:09Z</date>",
         [](XpIniDict& d) { EXPECT_EQ(DateOf(d["winter"]), "2006-12-17 13:04:09"); }},
        {"unset date", "<date>1969-12-31T23:59:59Z</date>",
         [](XpIniDict& d) { EXPECT_EQ(DateOf(d["unset date"]), "1970-01-01 00:59:59"); }},
        {"list", "<key>inner</key>",
         [](XpIniDict& d)
         {
             ASSERT_EQ(KindOf(d["list"]), XpIniNodeArray);
             ASSERT_EQ(d["list"]->GetSize(), 3);
             for (int k = 0; k < 3; ++k)
             {
                 // The elements hold 0, 1 and 2 in that order, so this loop proves that the array
                 // kept its order.
                 EXPECT_EQ(IntOf(d[("list/" + std::to_string(k) + "/n").c_str()]), k);
             }
             EXPECT_EQ(KindOf(d["list/1/inner/0"]), XpIniNodeArray);
             EXPECT_EQ(d["list/1/inner/0"]->GetSize(), 0);
             EXPECT_EQ(Text(d["list/1/inner/1"]), "second");
         }},
        {"empty", "<dict/>",
         [](XpIniDict& d)
         {
             ASSERT_EQ(KindOf(d["empty"]), XpIniNodeDict);
             EXPECT_EQ(d["empty"]->GetSize(), 0);
         }},
    };
    return cases;
}

TEST(PlistFileTest, StoredFormKeepsWhatTheTableKeeps)
{
    xptest::ScopedEnv tz("TZ", kBerlin);
    TempFolder folder;
    const std::string path = folder.Path("config.xml");
    XpIniDict original;
    BuildEveryKind(original);
    ASSERT_EQ(original.SaveToFile(path.c_str()), 0);
    // The folder must hold nothing but the target, so a save may not leave a helper file beside
    // it.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"config.xml"});
    const std::string xml = ReadFile(path);

    XpIniDict loaded;
    // An entry put in before the load must be gone after it: loading replaces the tree and does
    // not merge into it.
    ASSERT_EQ(loaded.AddElement("stale", XpIniNodeInt, 1), 0);
    ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0);
    EXPECT_EQ(loaded["stale"], nullptr);
    EXPECT_EQ(loaded.GetSize(), original.GetSize());

    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(original.SaveToMemFile(&bytes), 0);
    // File and memory forms must agree byte for byte, which lets the fragments below be searched
    // in one of them only.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), xml);
    XpIniDict fromMemory;
    ASSERT_EQ(fromMemory.LoadFromMemFile(bytes), 0);

    for (const StoredCase& c : EveryKindCases())
    {
        SCOPED_TRACE(c.key);
        // This shows only that the fragment stands somewhere in the file. Short ones such as
        // <true/> are not tied to their key here; the two checks below do that.
        EXPECT_NE(xml.find(c.xml), std::string::npos) << c.xml;
        c.check(loaded);
        c.check(fromMemory);
    }
}

// Times come in as UTC and are compared as local time, with any part of a second dropped.
TEST(PlistFileTest, DateElementsLoadAsWholeLocalSeconds)
{
    xptest::ScopedEnv tz("TZ", kBerlin);
    XpIniDict dict;
    ASSERT_EQ(dict.LoadFromMemFile(Bytes(Doc("<dict>"
                                             "<key>fraction</key><date>2006-05-17T11:04:09.9Z</date>"
                                             "<key>winter</key><date>2006-01-02T03:04:05Z</date>"
                                             "<key>before 1970</key><date>1969-07-21T02:56:15Z</date>"
                                             "<key>toward zero</key><date>1969-12-31T23:59:59.5Z</date>"
                                             "</dict>"))),
              0);
    EXPECT_EQ(DateOf(dict["fraction"]), "2006-05-17 13:04:09");
    EXPECT_EQ(DateOf(dict["winter"]), "2006-01-02 04:04:05");
    // This July time is expected one hour ahead of UTC and not two: 02:56:15Z becomes 03:56:15, so
    // summer time is not applied to a date before 1970.
    EXPECT_EQ(DateOf(dict["before 1970"]), "1969-07-21 03:56:15");
    // Half a second before 1970 is -0.5, which is cut toward zero to 0 and gives 01:00:00 local
    // time. Rounding down would give -1 and 00:59:59.
    EXPECT_EQ(DateOf(dict["toward zero"]), "1970-01-01 01:00:00");
}

// The same bad document has different codes by route: 0x8504 from a file, 0x8105 from memory.
TEST(PlistFileTest, LoadErrorCodes)
{
    TempFolder folder;
    WriteFile(folder.Path("text.txt"), "This is a plain text file.\n");
    WriteFile(folder.Path("empty"), "");
    WriteFile(folder.Path("array.plist"), Doc("<array><true/></array>"));
    ASSERT_EQ(::mkdir(folder.Path("folder").c_str(), 0700), 0);
    // Opening a fifo for reading normally waits until someone opens it for writing, and nobody
    // does here. The case passes only if the load comes back by itself.
    ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
    struct FileCase
    {
        std::string path;
        long code;
    };
    const FileCase files[] = {
        {folder.Path("missing.xml"), 0x8105},
        {folder.Path("text.txt"), 0x8504},
        {folder.Path("empty"), 0x8504},
        {folder.Path("array.plist"), 0x8504},
        {folder.Path("folder"), 0x8101},
        {folder.Path("fifo"), 0x8504},
        {"", 0x8105},
    };
    for (const FileCase& c : files)
    {
        XpIniDict dict;
        // Each failing load starts with one entry in the tree, so the size check after it proves
        // that the old content is dropped on failure too.
        ASSERT_EQ(dict.AddElement("old", XpIniNodeInt, 1), 0);
        EXPECT_EQ(dict.LoadFromFile(c.path.c_str()), c.code) << c.path;
        EXPECT_EQ(dict.GetSize(), 0) << c.path;
    }
    XpIniDict dict;
    EXPECT_EQ(dict.LoadFromFile(nullptr), 0x8105);

    for (const std::string& bytes : {std::string(), std::string("plain text"), Doc("<array/>")})
    {
        // The same tree serves each pass. Adding "old" again works only because the failed load
        // before has emptied it; a key that still existed would be refused.
        ASSERT_EQ(dict.AddElement("old", XpIniNodeInt, 1), 0);
        EXPECT_EQ(dict.LoadFromMemFile(Bytes(bytes)), 0x8105) << bytes;
        EXPECT_EQ(dict.GetSize(), 0);
    }

    // A key holding "/" is a path: it needs its first level, and what came before stays.
    const std::string partial =
        Doc("<dict><key>A</key><integer>1</integer>"
            "<key>D</key><dict/><key>D/x</key><integer>5</integer>"
            "<key>Q/x</key><integer>2</integer><key>R</key><integer>3</integer></dict>");
    // Reading stops at "Q/x" with 0x8502. By then A is 1 and D/x is 5, because D was given before
    // the path below it.
    EXPECT_EQ(dict.LoadFromMemFile(Bytes(partial)), 0x8502);
    EXPECT_EQ(IntOf(dict["A"]), 1);
    EXPECT_EQ(IntOf(dict["D/x"]), 5);
    // Q is not created on behalf of "Q/x", and R comes after the stop, so both stay absent.
    EXPECT_EQ(dict["Q"], nullptr);
    EXPECT_EQ(dict["R"], nullptr);
}

// The tree is built as the list is read; what that cannot decide alone loads as from the whole list.
TEST(PlistFileTest, KeysGivenTwiceAndLateFailuresLoadAsTheWholeList)
{
    const struct
    {
        const char* name;
        std::string xml;
        long code;
        // Pairs of path and expected number, looked up in both trees; IntOf supplies the -999 for
        // a path that is not there.
        std::vector<std::pair<const char*, long long>> ints; // -999: absent
    } cases[] = {
        {"a key given twice takes its last value",
         Doc("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
             "<key>a</key><integer>3</integer></dict>"),
         0,
         {{"a", 3}, {"b", 2}}},
        // The dictionary given last is in place before the path below it is loaded.
        {"a path below a dictionary given twice",
         Doc("<dict><key>d</key><dict><key>old</key><integer>1</integer></dict>"
             "<key>d/x</key><integer>5</integer><key>d</key><dict><key>new</key><integer>2</integer></dict></"
             "dict>"),
         0,
         {{"d/x", 5}, {"d/new", 2}, {"d/old", -999}}},
        {"a failed path before a broken end",
         Doc("<dict><key>a</key><integer>1</integer><key>q/x</key><integer>2</integer><key>b</key><integer>"),
         0x8504,
         {{"a", -999}}},
    };
    TempFolder folder;
    const std::string path = folder.Path("settings.xml");
    // In the second case d/x ends as 5 inside the later dictionary, beside d/new, while d/old is
    // gone with the earlier one. In the third the missing level q would give 0x8502 by itself, but
    // the broken end decides: the file gives 0x8504 and not even "a" remains.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(path, c.xml));
        XpIniDict fromFile;
        XpIniDict fromMemory;
        EXPECT_EQ(fromFile.LoadFromFile(path.c_str()), c.code);
        // Memory loading reports 0x8105 where the file route reports 0x8504, so only success has
        // the same code in both.
        EXPECT_EQ(fromMemory.LoadFromMemFile(Bytes(c.xml)), c.code == 0 ? 0 : 0x8105);
        for (const auto& [key, value] : c.ints)
        {
            EXPECT_EQ(IntOf(fromFile[key]), value) << key;
            EXPECT_EQ(IntOf(fromMemory[key]), value) << key;
        }
    }
}

// A hand-written list need not have its keys in order: every key is found after the load, whatever
// its place and length, and the tree saves in key order.
TEST(PlistFileTest, KeysInAnyOrderAndOfAnyLength)
{
    // Keys and texts of 15 and 16 bytes lie on either side of a length limit, and k15 is also a
    // prefix of k16, which tests the comparison of keys that differ only in length.
    const std::string k15(15, 'f');
    const std::string k16(16, 'f');
    const std::string kLong = "a key much longer than sixteen bytes";
    // The position of a key in this list is also its value in the document, so "m" holds 0 and "B"
    // holds 8. The empty key is a valid one.
    std::vector<std::string> keys = {"m", k16, "z", "", kLong, "b", k15, "\xC3\xA9", "B"};
    std::string body = "<dict>";
    long long n = 0;
    for (const std::string& key : keys)
    {
        body += "<key>" + key + "</key><integer>" + std::to_string(n++) + "</integer>";
    }
    // Texts around the length kept in place, and a nested dictionary out of order too.
    body += "<key>t15</key><string>" + k15 + "</string><key>t16</key><string>" + k16 +
            "</string><key>d</key><dict><key>y</key><integer>1</integer><key>x</key><integer>2</integer>"
            "</dict></dict>";
    const std::string xml = Doc(body);

    TempFolder folder;
    const std::string path = folder.Path("settings.xml");
    ASSERT_TRUE(WriteFile(path, xml));
    XpIniDict fromFile;
    XpIniDict fromMemory;
    ASSERT_EQ(fromFile.LoadFromFile(path.c_str()), 0);
    ASSERT_EQ(fromMemory.LoadFromMemFile(Bytes(xml)), 0);
    for (XpIniDict* dict : {&fromFile, &fromMemory})
    {
        // The three extra entries are t15, t16 and d. The keys x and y lie inside d and do not
        // count.
        ASSERT_EQ(dict->GetSize(), static_cast<long>(keys.size()) + 3);
        for (std::size_t k = 0; k < keys.size(); ++k)
        {
            EXPECT_EQ(IntOf((*dict)[keys[k].c_str()]), static_cast<long long>(k)) << keys[k];
        }
        EXPECT_EQ(Text((*dict)["t15"]), k15);
        EXPECT_EQ(Text((*dict)["t16"]), k16);
        EXPECT_EQ(IntOf((*dict)["d/x"]), 2);
        EXPECT_EQ(IntOf((*dict)["d/y"]), 1);
        EXPECT_EQ((*dict)["c"], nullptr);
    }

    // Changed after the load, the tree stays in order.
    ASSERT_EQ(fromFile.RemoveElement(kLong.c_str()), 0);
    ASSERT_EQ(fromFile.AddElement("c", XpIniNodeInt, 99), 0);
    EXPECT_EQ(fromFile.AddElement(k16.c_str(), XpIniNodeInt, 0), 0x8508);
    std::vector<std::uint8_t> saved;
    ASSERT_EQ(fromFile.SaveToMemFile(&saved), 0);
    const std::string out(saved.begin(), saved.end());
    std::vector<std::string> order;
    // Collects the keys in the order they stand in the saved text. Adding 5 steps over the opening
    // key tag, so the next search starts behind it. Keys of a nested dictionary appear right after
    // the key that holds it, hence x and y after d.
    for (std::size_t at = 0; (at = out.find("<key>", at)) != std::string::npos;)
    {
        at += 5;
        order.push_back(out.substr(at, out.find("</key>", at) - at));
    }
    // The order is by unsigned bytes: "B" comes before "b", a prefix before the longer key, and
    // the key starting with byte 0xC3 last. With signed characters that byte would be negative and
    // its key would move ahead of "B".
    EXPECT_EQ(order, (std::vector<std::string>{"", "B", "b", "c", "d", "x", "y", k15, k16, "m", "t15", "t16",
                                               "z", "\xC3\xA9"}));
}

// Checks each way a save can fail, then compares the old file and the folder listing once at the
// end, so a change made by any of the calls shows up there.
TEST(PlistFileTest, FailedSaveLeavesTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.Path("settings.xml");
    XpIniDict good;
    ASSERT_EQ(good.AddElement("k", XpIniNodeString, TextInit("old")), 0);
    ASSERT_EQ(good.SaveToFile(path.c_str()), 0);
    const std::string before = ReadFile(path);

    // Text that XML cannot carry fails the write although the path is writable.
    XpIniDict bad;
    // XML 1.0 has no way to write the control character 7, not even as a character reference, so
    // this tree cannot be stored by either route.
    ASSERT_EQ(bad.AddElement("k", XpIniNodeString, TextInit("bell\a")), 0);
    EXPECT_EQ(bad.SaveToFile(path.c_str()), 0x8500);
    EXPECT_EQ(bad.SaveToFile(folder.Path("new.xml").c_str()), 0x8500);
    // The vector starts with one byte so that the check below can tell an untouched output from a
    // cleared one.
    std::vector<std::uint8_t> bytes = {1};
    EXPECT_EQ(bad.SaveToMemFile(&bytes), 0x8401);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{1});
    EXPECT_EQ(good.SaveToMemFile(nullptr), 0x8000);

    ASSERT_EQ(::mkdir(folder.Path("folder").c_str(), 0700), 0);
    EXPECT_EQ(good.SaveToFile(folder.Path("missing/settings.xml").c_str()), 0x8111);
    EXPECT_EQ(good.SaveToFile(folder.Path("folder").c_str()), 0x8101);
    EXPECT_EQ(good.SaveToFile(""), 0x8111);
    // Permission bits do not stop the root user, so the case of a folder without write permission
    // runs only for other users.
    if (::geteuid() != 0)
    {
        ASSERT_EQ(::chmod(folder.Path("folder").c_str(), 0500), 0);
        EXPECT_EQ(good.SaveToFile(folder.Path("folder/settings.xml").c_str()), 0x8108);
    }

    EXPECT_EQ(ReadFile(path), before);
    // "new.xml" is missing from the expected names: a failed save must not create its target, and
    // nothing half written may be left behind.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"folder", "settings.xml"}));
}

// Two kinds of failure are kept apart. When the wanted type has no data the tree stays as it was;
// when there is data that cannot be parsed the tree is emptied.
TEST(PlistFileTest, Pasteboard)
{
    // The general pasteboard is shared by the whole process, so it is reset here and again at the
    // end to keep content from passing between tests.
    plat::SetGeneralPasteboard(nullptr);
    XpIniDict source;
    ASSERT_EQ(source.AddElement("settings", XpIniNodeDict, 0), 0);
    ASSERT_EQ(source.AddElement("settings/exposure", XpIniNodeReal, 0), 0);
    ASSERT_EQ(source["settings/exposure"]->SetValue(-0.5), 0);
    ASSERT_EQ(source.SaveToClipboard("XpDevelopSettings"), 0);

    XpIniDict target;
    ASSERT_EQ(target.AddElement("kept", XpIniNodeInt, 1), 0);
    EXPECT_EQ(target.LoadFromClipboard("OtherType"), 0x8000);
    EXPECT_EQ(IntOf(target["kept"]), 1);
    EXPECT_EQ(target.LoadFromClipboard(nullptr), 0x8000);
    ASSERT_EQ(target.LoadFromClipboard("XpDevelopSettings"), 0);
    EXPECT_EQ(target["kept"], nullptr);
    double exposure = 0;
    ASSERT_EQ(target["settings/exposure"]->GetValue(&exposure), 0);
    // A half is exact in single precision, so the stored real comes back equal.
    EXPECT_EQ(exposure, -0.5);

    // Saving declares its type as the only one.
    ASSERT_EQ(source.SaveToClipboard("Second"), 0);
    EXPECT_EQ(target.LoadFromClipboard("XpDevelopSettings"), 0x8000);
    // The one entry is "settings" from the earlier load, which the refused load has not touched.
    EXPECT_EQ(target.GetSize(), 1);

    const auto board = plat::GeneralPasteboard();
    board->DeclareTypes({"T"});
    EXPECT_EQ(target.LoadFromClipboard("T"), 0x8000); // announced, no data
    EXPECT_EQ(target.GetSize(), 1);
    board->SetData("T", Bytes("not a property list"));
    EXPECT_EQ(target.LoadFromClipboard("T"), 0x8105);
    EXPECT_EQ(target.GetSize(), 0);
    plat::SetGeneralPasteboard(nullptr);
}

// Runs a Python script with the file as its argument and answers its exit status.
int RunPython(const std::string& script, const std::string& path)
{
    // The script gets a folder of its own, so it does not show up in the caller's folder. It
    // exists until the call below has returned.
    TempFolder folder;
    const std::string scriptPath = folder.Path("check.py");
    WriteFile(scriptPath, script);
    // The result is a wait status as std::system gives it, not a plain exit code. Zero means
    // success, but any other value must be taken apart with WIFEXITED and WEXITSTATUS. The paths
    // stand in single quotes, so they must not hold one themselves.
    return std::system(("python3 '" + scriptPath + "' '" + path + "'").c_str());
}

// Works in both directions: Python reads what SaveToFile wrote, then LoadFromFile reads what
// Python wrote. An error shared by our own writer and reader would pass a plain round trip but not
// this.
TEST(PlistFileTest, IndependentReaderAgrees)
{
    xptest::ScopedEnv tz("TZ", kBerlin);
    TempFolder folder;
    const std::string ours = folder.Path("ours.xml");
    XpIniDict dict;
    BuildEveryKind(dict);
    ASSERT_EQ(dict.SaveToFile(ours.c_str()), 0);
    // A first run that only parses the file tells a missing interpreter from a refused file: the
    // shell answers 127 when it finds no python3, while an uncaught Python error ends with 1.
    const int status = std::system(
        ("python3 -c 'import plistlib,sys; plistlib.load(open(sys.argv[1],\"rb\"))' '" + ours + "'").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    {
        GTEST_SKIP() << "python3 is not installed: the independent reader was not tried";
    }
    ASSERT_EQ(status, 0);
    // A failed Python assert ends the script with a nonzero status. Backslashes are doubled so
    // that Python, not C++, reads the escapes. The date is compared as 11:04:09 because plistlib
    // gives the UTC time of the file.
    EXPECT_EQ(RunPython("import plistlib, sys, datetime\n"
                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                        "assert d['true'] is True and d['false'] is False\n"
                        "assert d['2^40'] == 2**40 and d['min'] == -2**63\n"
                        "assert d['real'] == 0.10000000149011612\n"
                        "assert d['empty data'] == b'' and d['data'] == bytes(range(256))\n"
                        "assert d['text'] == 'a<b>&c\\r\\n\"\\u00e9\\U0001F4F7'\n"
                        "assert d['summer'] == datetime.datetime(2006, 5, 17, 11, 4, 9)\n"
                        "assert d['list'][1]['inner'] == [[], 'second']\n"
                        "assert d['empty'] == {}\n",
                        ours),
              0);

    const std::string theirs = folder.Path("theirs.xml");
    ASSERT_EQ(
        RunPython(
            "import plistlib, sys, datetime\n"
            "d = {'b': True, 'f': False, 'i': 2**40, 'neg': -5, 'r': 0.1, 's': '\\u00e9<&>\\t\\n',\n"
            "     'data': b'\\x00\\xff', 'nodata': b'', 'date': datetime.datetime(2006, 5, 17, 11, 4, 9),\n"
            "     'list': [1, {'k': 'v'}, [], 'x'], 'sub': {'deeper': {'n': 1.5}}, 'empty': ''}\n"
            "plistlib.dump(d, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_XML)\n",
            theirs),
        0);
    XpIniDict loaded;
    ASSERT_EQ(loaded.LoadFromFile(theirs.c_str()), 0);
    // Counts the top level only: the entries inside "list" and "sub" are not part of the 12.
    EXPECT_EQ(loaded.GetSize(), 12);
    EXPECT_EQ(KindOf(loaded["b"]), XpIniNodeBool);
    EXPECT_EQ(KindOf(loaded["f"]), XpIniNodeBool);
    EXPECT_EQ(IntOf(loaded["i"]), 1LL << 40);
    EXPECT_EQ(IntOf(loaded["neg"]), -5);
    double real = 0;
    ASSERT_EQ(loaded["r"]->GetValue(&real), 0);
    // Python writes 0.1 with double precision, yet the node holds a float, so the expected value
    // is 0.1f widened.
    EXPECT_EQ(real, static_cast<double>(0.1f));
    EXPECT_EQ(Text(loaded["s"]), "\xC3\xA9<&>\t\n");
    // The length is given because the first byte is zero; without it the string would end up
    // empty.
    EXPECT_EQ(MemOf(loaded["data"]), std::string("\0\xff", 2));
    EXPECT_EQ(KindOf(loaded["nodata"]), XpIniNodeMemChunk);
    EXPECT_EQ(MemOf(loaded["nodata"]), "");
    EXPECT_EQ(DateOf(loaded["date"]), "2006-05-17 13:04:09");
    ASSERT_EQ(loaded["list"]->GetSize(), 4);
    EXPECT_EQ(IntOf(loaded["list/0"]), 1);
    EXPECT_EQ(Text(loaded["list/1/k"]), "v");
    EXPECT_EQ(KindOf(loaded["list/2"]), XpIniNodeArray);
    EXPECT_EQ(Text(loaded["list/3"]), "x");
    ASSERT_EQ(loaded["sub/deeper/n"]->GetValue(&real), 0);
    EXPECT_EQ(real, 1.5);
    EXPECT_EQ(Text(loaded["empty"]), "");
}

// Integers anywhere in -2^63 to 2^64 - 1 load; above 2^63 - 1 they read as 2^63 - 1 and are saved
// back as they were written. Beyond that range the file is refused.
TEST(PlistFileTest, IntegersOfTheWholeFormatRange)
{
    struct Case
    {
        const char* key;
        const char* text;
        long long value;
    };
    const Case cases[] = {
        {"max", "9223372036854775807", INT64_MAX},
        {"2^63", "9223372036854775808", INT64_MAX},
        {"2^64-1", "18446744073709551615", INT64_MAX},
        {"min", "-9223372036854775808", INT64_MIN},
    };
    std::string body = "<dict>";
    for (const Case& c : cases)
    {
        body += std::string("<key>") + c.key + "</key><integer>" + c.text + "</integer>";
    }
    // An ordinary number follows the extreme ones, to show that they do not disturb what is read
    // after them.
    body += "<key>later</key><integer>2</integer></dict>";
    TempFolder folder;
    const std::string source = folder.Path("source.xml");
    WriteFile(source, Doc(body));

    XpIniDict dict;
    ASSERT_EQ(dict.LoadFromFile(source.c_str()), 0);
    for (const Case& c : cases)
    {
        EXPECT_EQ(IntOf(dict[c.key]), c.value) << c.key;
    }
    EXPECT_EQ(IntOf(dict["later"]), 2);
    long narrow = 0;
    // Read as a long, the value is refused with 0x8509, whereas the long long read above gives the
    // largest value it can.
    EXPECT_EQ(dict["2^63"]->GetValue(&narrow), 0x8509);

    // A value set through the node replaces the exact one.
    ASSERT_EQ(dict["later"]->SetValue(5LL), 0);
    const std::string saved = folder.Path("saved.xml");
    ASSERT_EQ(dict.SaveToFile(saved.c_str()), 0);
    const std::string text = ReadFile(saved);
    for (const Case& c : cases)
    {
        // Searches for the original text: "2^64-1" reads as 9223372036854775807, but the file must
        // hold 18446744073709551615 again.
        EXPECT_NE(text.find(std::string("<integer>") + c.text + "</integer>"), std::string::npos) << c.key;
    }
    XpIniDict again;
    ASSERT_EQ(again.LoadFromFile(saved.c_str()), 0);
    EXPECT_EQ(IntOf(again["2^64-1"]), INT64_MAX);
    EXPECT_EQ(IntOf(again["later"]), 5);

    const int status = RunPython("import plistlib, sys\n"
                                 "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "assert d == {'max': 2**63 - 1, '2^63': 2**63, '2^64-1': 2**64 - 1,\n"
                                 "             'min': -2**63, 'later': 5}, d\n",
                                 saved);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    {
        GTEST_SKIP() << "python3 is not installed: the independent reader was not tried";
    }
    EXPECT_EQ(status, 0);

    // Each number is exactly one step outside the accepted range, above and below.
    for (const char* outside : {"18446744073709551616", "-9223372036854775809"})
    {
        WriteFile(source, Doc(std::string("<dict><key>a</key><integer>") + outside + "</integer></dict>"));
        EXPECT_EQ(dict.LoadFromFile(source.c_str()), 0x8504) << outside;
    }
}

TEST(PlistFileTest, MalformedInputIsRefusedCleanly)
{
    // Every prefix of a good document loads or is refused; only whole documents load.
    XpIniDict dict;
    BuildEveryKind(dict);
    std::vector<std::uint8_t> good;
    ASSERT_EQ(dict.SaveToMemFile(&good), 0);
    const std::string whole(good.begin(), good.end());
    // The 8 is the length of the closing plist tag. A document cut directly behind that tag counts
    // as whole, so what follows it may be missing.
    const std::size_t end = whole.find("</plist>") + 8;
    for (std::size_t n = 0; n < good.size(); ++n)
    {
        XpIniDict target;
        const long result = target.LoadFromMemFile(std::vector<std::uint8_t>(good.begin(), good.begin() + n));
        EXPECT_EQ(result, n >= end ? 0 : 0x8105) << n;
    }

    // Each entry breaks one rule, among them crossed tags, a value where a key belongs, numbers
    // that are too big or have no digits, bytes that are not valid UTF-8, and a list with no root
    // element.
    const std::string cases[] = {
        Doc("<dict><key>a</key><array></dict></array>"),
        Doc("<dict><string>a</string><true/></dict>"),
        Doc("<dict><key>a</key><integer>99999999999999999999999</integer></dict>"),
        Doc("<dict><key>a</key><real>1e99999</real><key>b</key><integer>-</integer></dict>"),
        Doc("<dict><key>a</key><data>@@@@</data></dict>"),
        Doc("<dict><key>\xC3</key><true/></dict>"),
        Doc("<dict><key>a</key><string>\xF8\x88\x80\x80\x80</string></dict>"),
        Doc(std::string(10000 * 18, ' ')),
    };
    for (const std::string& xml : cases)
    {
        EXPECT_EQ(dict.LoadFromMemFile(Bytes(xml)), 0x8105) << xml;
    }

    // Nests 10000 dictionaries in correct XML, so only the depth can be the reason for refusal. A
    // reader that went one call deeper for each level without a limit could run out of stack here.
    std::string deep;
    for (int k = 0; k < 10000; ++k)
    {
        deep += "<dict><key>k</key>";
    }
    deep += "<true/>";
    for (int k = 0; k < 10000; ++k)
    {
        deep += "</dict>";
    }
    EXPECT_EQ(dict.LoadFromMemFile(Bytes(Doc(deep))), 0x8105);
    TempFolder folder;
    WriteFile(folder.Path("deep.xml"), Doc(deep));
    EXPECT_EQ(dict.LoadFromFile(folder.Path("deep.xml").c_str()), 0x8504);
}

// Settings files are read up to 16 MiB; a file past that is refused unread.
TEST(PlistFileTest, LargeFilesUpToTheSettingsBound)
{
    TempFolder folder;
    const std::string path = folder.Path("big.xml");
    // Base64 turns 3 bytes into 4 characters, so 11 MiB of data make about 14.7 MiB of text: over
    // the 14 MiB checked below and still under the bound.
    std::string block(11 << 20, '\0');
    for (std::size_t k = 0; k < block.size(); ++k)
    {
        // Multiplying and taking the bits from 13 up gives mixed byte values without a random
        // source, so the block is the same on every run.
        block[k] = static_cast<char>(k * 2654435761u >> 13);
    }
    XpIniDict big;
    SetBytes(big, "block", block);
    ASSERT_EQ(big.AddElement("after", XpIniNodeInt, 7), 0);
    ASSERT_EQ(big.SaveToFile(path.c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(path), 14u << 20);

    XpIniDict loaded;
    ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0);
    // Compared inside the expression so that a failure prints a plain false and not two blocks of
    // 11 MiB.
    EXPECT_EQ(MemOf(loaded["block"]) == block, true);
    EXPECT_EQ(IntOf(loaded["after"]), 7);

    // Cut in the middle of the data, garbage of the same size, and garbage past the bound.
    ASSERT_EQ(::truncate(path.c_str(), 8 << 20), 0);
    EXPECT_EQ(loaded.LoadFromFile(path.c_str()), 0x8504);
    WriteFile(path, std::string(14 << 20, '<'));
    EXPECT_EQ(loaded.LoadFromFile(path.c_str()), 0x8504);
    // Same garbage as before, only larger. The code changes from 0x8504 to 0x8505, which shows
    // that the size decided and not the content.
    WriteFile(path, std::string(50 << 20, '<'));
    EXPECT_EQ(loaded.LoadFromFile(path.c_str()), 0x8505);
    EXPECT_EQ(loaded.GetSize(), 0);
}

// A loaded tree holds about what its file holds: a small block of bytes costs its length, a short key
// or text no block of its own, an entry of a dictionary no node of a map. Counted by the allocator, so the
// figure is the same on every run.
TEST(PlistFileTest, LoadedTreeCostsAboutItsFileSize)
{
    if (xptest::kSanitizedHeap)
    {
        GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
    }
    // The remainder of k by 4 picks the kind, so each kind gets 750 entries; the texts of the last
    // kind go into the list and not under a key.
    constexpr int kEntries = 3000;
    TempFolder folder;
    const std::string path = folder.Path("dense.xml");
    {
        // The source tree lives in a block of its own and is gone before the measurement, so only
        // the loaded tree is counted.
        XpIniDict dict;
        ASSERT_EQ(dict.AddElement("list", XpIniNodeArray, 0), 0);
        for (int k = 0; k < kEntries; ++k)
        {
            // "k" and five digits with the closing zero need 7 bytes. The fixed width keeps the
            // keys in number order when they are sorted as text.
            char key[16];
            std::snprintf(key, sizeof key, "k%05d", k);
            const std::string text = "value " + std::to_string(k);
            switch (k % 4)
            {
            case 0:
                SetBytes(dict, key, "bytes of " + std::to_string(k));
                break;
            case 1:
                ASSERT_EQ(dict.AddElement(key, XpIniNodeString, TextInit(text.c_str())), 0);
                break;
            case 2:
                ASSERT_EQ(dict.AddElement(key, XpIniNodeInt, static_cast<unsigned long long>(k)), 0);
                break;
            default:
                ASSERT_EQ(dict["list"]->AddElement(-1, XpIniNodeString, TextInit(text.c_str())), 0);
            }
        }
        ASSERT_EQ(dict.SaveToFile(path.c_str()), 0);
    }
    const auto size = static_cast<double>(std::filesystem::file_size(path));

    auto inUse = []
    {
        const struct mallinfo2 info = ::mallinfo2();
        // Large allocations are mapped separately and do not appear in uordblks, so hblkhd is
        // added to count them too.
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    // The dictionary object is allocated before the first reading, so the difference holds only
    // what the load itself keeps.
    auto loaded = std::make_unique<XpIniDict>();
    const double before = inUse();
    ASSERT_EQ(loaded->LoadFromFile(path.c_str()), 0);
    const double held = inUse() - before;
    EXPECT_EQ(MemOf((*loaded)["k02996"]), "bytes of 2996");
    EXPECT_EQ(Text((*loaded)["k02997"]), "value 2997");
    // 2999 leaves remainder 3 and is the last of the 750 list entries, so its index is 749.
    EXPECT_EQ(Text((*loaded)["list/749"]), "value 2999");
    // About one and a half times the file; with a map node for each key and a memory file for each
    // block of bytes, more than three.
    EXPECT_LT(held, 2 * size) << held << " bytes held for " << size << " bytes of file";
}

} // namespace
