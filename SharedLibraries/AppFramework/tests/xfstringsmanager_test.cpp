/*
 * Checks how texts are found in a plist string table and turned into messages. The base fixture
 * writes one table to a temporary folder and loads it, and the lookup tests read that table
 * directly. Error codes are first split into a category and a number, which pick a numbered text
 * or the group's "Other", and the text is then formatted with variadic arguments. The derived
 * fixture adds an application holding two tables, reached through the global application pointer,
 * so its formatted texts can come from a table other than the fixture's own.
 */
#include "XfApplication.h"
#include "XfStringsManager.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>

#include "XpTestSupport.h"

namespace
{

// Gives the text as a std::string, so that EXPECT_EQ compares contents and prints both sides when
// they differ.
std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// Several tests depend on these exact texts and on which keys are absent. "::3" refers to a key of
// the same group and "::/Errors/Generic/0" to a path from the root. File has no key 6 or 9 and
// Thread has no numbered key, so those codes fall to "Other". Adding such a key changes the
// expected results below.
const char* const kTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Errors</key>
    <dict>
        <key>File</key>
        <dict>
            <key>3</key><string>End of file %s</string>
            <key>4</key><string>::3</string>
            <key>5</key><string>::/Errors/Generic/0</string>
            <key>Detail</key>
            <dict>
                <key>Name</key><string>File details</string>
            </dict>
            <key>Other</key><string>File error %d</string>
        </dict>
        <key>Thread</key>
        <dict>
            <key>Other</key><string>Thread error %d</string>
        </dict>
        <key>Generic</key>
        <dict>
            <key>0</key><string>Failed (%d)</string>
            <key>Other</key><string>Unknown error %d</string>
        </dict>
        <key>DocumentRead</key>
        <dict>
            <key>5</key><string>Cannot read %s</string>
            <key>Other</key><string>Read error</string>
        </dict>
    </dict>
    <key>Title</key><string>::Caption</string>
    <key>Caption</key><string>Caption text</string>
    <key>Loops</key>
    <dict>
        <key>A</key><string>::/Loops/B</string>
        <key>B</key><string>::/Loops/A</string>
        <key>Self</key><string>::Self</string>
        <key>Other</key><string>never reached</string>
    </dict>
    <key>Format</key><string>%s and %d</string>
</dict>
</plist>
)";

class XfStringsManagerTest : public ::testing::Test
{
protected:
    // The file must be written before Initialize reads it, and 0 means it loaded. A failed
    // assertion here makes gtest skip the test body, so no test runs on an empty table.
    void SetUp() override
    {
        m_path = m_folder.Path("Strings.xml");
        ASSERT_TRUE(xptest::WriteFile(m_path, kTable));
        ASSERT_EQ(m_table.Initialize(m_path.c_str()), 0);
    }

    xptest::TempFolder m_folder{"xfstrings"};
    std::string m_path;
    XfStringsManager m_table;
};

TEST_F(XfStringsManagerTest, LookupsByGroupAndKeyAndByPath)
{
    struct Case
    {
        const char* group; // null: the path form
        const char* key;
        const char* text;
    };
    // In Errors/File, "4" holds "::3" and so ends at the text of key 3, while "5" leads from the
    // root to "Failed (%d)". A path naming a dictionary gives its Name text, as Detail does.
    // Loops/A leads to B and back to A, and the result is empty and not the group's "Other".
    const Case cases[] = {
        {"Errors/File", "3", "End of file %s"},
        {"Errors/File", "9", "File error %d"}, // the group's "Other"
        {nullptr, "Errors/File/9", ""},        // a path has no fallback
        {"Errors/File", "4", "End of file %s"},
        {nullptr, "Errors/File/4", "End of file %s"},
        {nullptr, "Errors/File/5", "Failed (%d)"},
        {nullptr, "Title", "::Caption"}, // no group to resolve "::" in
        {nullptr, "Errors/File/Detail", "File details"},
        {"Errors/File", "Detail", "File error %d"}, // a dictionary is not a text here
        {nullptr, "Loops/A", ""},                   // a cycle ends
        {"Loops", "Self", ""},
        {"Missing", "3", ""},
    };
    for (const Case& c : cases)
    {
        // A null group selects the one-argument overload, which takes the whole path and has no
        // "Other" to fall back on.
        const XpStringT<char> text = c.group ? m_table.FindString(c.group, c.key) : m_table.FindString(c.key);
        EXPECT_EQ(S(text), c.text) << (c.group ? c.group : "(path)") << " " << c.key;
    }
    // Dictionaries count as existing tags. Key 9 does not, although FindString answers for it with
    // the "Other" text.
    EXPECT_TRUE(m_table.IsExistsTag("Errors/File/Detail"));
    EXPECT_TRUE(m_table.IsExistsTag("Errors/File"));
    EXPECT_FALSE(m_table.IsExistsTag("Errors/File/9"));

    // A failed load is reported by a non-zero result, and the manager can still be asked
    // afterwards: it simply knows no tags.
    XfStringsManager missing;
    EXPECT_NE(missing.Initialize(m_folder.Path("absent.xml").c_str()), 0);
    EXPECT_FALSE(missing.IsExistsTag("Errors"));
}

TEST(ErrorCodeKeys, CategoryFromBits8To14AndNumberFromBits0To5)
{
    struct Case
    {
        long code;
        const char* category; // null: none
        long number;
    };
    // The category is (code >> 8) & 0x7F and the number is code & 0x3F. For 0x84C7 that is 4,
    // "Memory", and 0xC7 & 0x3F = 7. Bit 15 and the bits above it play no part, so 0x10102 is
    // still File 2. Both 0x06 and 0x40 mean DocumentRead, which is why 0x8605 and 0x4005 agree.
    // The number is extracted even without a category: -1 gives 63.
    const Case cases[] = {
        {0x8201, "Thread", 1},         {0x8106, "File", 6},     {0x8000, "Generic", 0},
        {0x8605, "DocumentRead", 5},   {0x4005, "DocumentRead", 5}, {0xC0FF, "DocumentRead", 63},
        {0x84C7, "Memory", 7},         {0x8540, "Ini", 0},      {0x10000 | 0x0102, "File", 2},
        {0x8300, nullptr, 0},          {0x8800, nullptr, 0},    {0x7F00, nullptr, 0},
        {-1, nullptr, 63},
    };
    for (const Case& c : cases)
    {
        const char* category = ErrorCodeCategory(c.code);
        // A std::string must not be built from a null pointer, so a missing category is compared
        // as "(none)".
        EXPECT_EQ(std::string(category ? category : "(none)"), std::string(c.category ? c.category : "(none)"))
            << std::hex << c.code;
        EXPECT_EQ(ErrorCodeNumber(c.code), c.number) << std::hex << c.code;
    }
}

// The shared steps, with an application-wide lookup that answers raw texts: the choice between the
// numbered key and "Other" is made on the one table, the text comes from the lookup.
XpStringT<char> errorMessage(const XfStringsManager& table, const std::map<std::string, std::string>& appTexts,
                             long code, ...)
{
    // An unknown path gives an empty text, and references are returned as they stand, which leaves
    // following them to FindErrorMessage.
    const auto lookup = [&appTexts](const char* path) {
        const auto found = appTexts.find(path);
        return XpStringT<char>(found == appTexts.end() ? "" : found->second.c_str());
    };
    va_list arguments;
    va_start(arguments, code);
    XpStringT<char> text = FindErrorMessage(table, lookup, code, arguments);
    va_end(arguments);
    return text;
}

TEST_F(XfStringsManagerTest, ErrorMessageDecidesOnTheTableAndTakesTextsFromTheApplication)
{
    const std::map<std::string, std::string> appTexts = {
        {"Errors/File/3", "app file 3: %d"},
        {"Errors/File/4", "::/Errors/File/3"}, // a reference left unresolved by the lookup
        {"Errors/File/5", "::Other"},
        {"Errors/File/6", "app file 6"}, // not in the table: never chosen
        {"Errors/File/Other", "app file other %d"},
        {"Errors/Thread/Other", "app thread other %d"},
    };
    struct Case
    {
        long code;
        const char* text;
    };
    // 0x8104 has key 4 in the table, the lookup answers "::/Errors/File/3", and following that
    // gives "app file 3: 42". 0x8105 gets "::Other", which is resolved within Errors/File. 0x8106
    // has no key 6 in the table, so "Other" is chosen although the lookup knows a text for 6.
    // 0x8605 is in the table, but the lookup has nothing for DocumentRead.
    const Case cases[] = {
        {0x8103, "app file 3: 42"},
        {0x8104, "app file 3: 42"},
        {0x8105, "app file other 42"},
        {0x8106, "app file other 42"},
        {0x8201, "app thread other 42"},
        {0x8300, "Unknown error %d"}, // no category: this table's text, unformatted
        {0x8605, ""},                 // neither the numbered text nor any "Other" in the lookup
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(S(errorMessage(m_table, appTexts, c.code, 42)), c.text) << std::hex << c.code;
    }
}

// Formats with the arguments given directly, twice from one list: the list must survive each use.
XpStringT<char> formatTwice(const XpStringT<char>& format, XpStringT<char>& second, ...)
{
    va_list arguments;
    va_start(arguments, second);
    XpStringT<char> first = FormatStringWithArgs(format, arguments);
    second = FormatStringWithArgs(format, arguments);
    va_end(arguments);
    return first;
}

TEST(FormatStringWithArgs, FormatsIntoAtMost1023BytesAndLeavesTheArgumentsUsable)
{
    XpStringT<char> second;
    EXPECT_EQ(S(formatTwice("%s and %d", second, "text", 7)), "text and 7");
    EXPECT_EQ(S(second), "text and 7");
    EXPECT_EQ(S(formatTwice("", second, "text")), "");

    // The cut falls inside a two-byte character: on a byte boundary, not a character one.
    const std::string longFormat = std::string(1022, 'a') + "\xC3\xA9" + std::string(976, 'b') + "%d";
    // 1022 + 2 + 976 + 2 bytes. The limit of 1023 keeps the first byte of the two-byte character
    // and drops the rest, including the final %d.
    ASSERT_EQ(longFormat.size(), 2002u);
    const std::string cut = S(formatTwice(longFormat.c_str(), second, 5));
    EXPECT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut, std::string(1022, 'a') + "\xC3");
}

// The lookups that go through the application's tables.
class XfStringsManagerInApplication : public XfStringsManagerTest
{
protected:
    // The base set-up comes first because it writes the file at m_path that useTables later
    // installs. The global pointer is what lets m_table's formatted lookups reach this
    // application's tables.
    void SetUp() override
    {
        XfStringsManagerTest::SetUp();
        m_application = std::make_unique<XfApplication>();
        g_pApplication = m_application.get();
    }
    // The global pointer is cleared before the application is destroyed, so it never points to a
    // dead object.
    void TearDown() override
    {
        g_pApplication = nullptr;
        m_application.reset();
    }

    // Installs the application's tables: a first one without the error texts, then the test's table.
    void useTables(const char* firstTable)
    {
        const std::string firstPath = m_folder.Path("First.xml");
        ASSERT_TRUE(xptest::WriteFile(firstPath, firstTable));
        // The order matters: for a key in both tables the first one answers, and the fixture's own
        // table supplies what the first lacks.
        ASSERT_EQ(m_application->InitializeStringsManagers({firstPath.c_str(), m_path.c_str()}), 0);
    }

    // Passes its arguments on as a va_list, to exercise that overload next to the variadic one the
    // tests call directly.
    XpStringT<char> withArgs(const char* path, ...)
    {
        va_list arguments;
        va_start(arguments, path);
        XpStringT<char> text = m_table.FindStringWithArgs(path, arguments);
        va_end(arguments);
        return text;
    }
    // The argument's type must fit the conversion in the chosen text, since a va_list carries no
    // type information.
    XpStringT<char> withErrorCode(long code, ...)
    {
        va_list arguments;
        va_start(arguments, code);
        XpStringT<char> text = m_table.FindStringWithErrorCode(code, arguments);
        va_end(arguments);
        return text;
    }

    std::unique_ptr<XfApplication> m_application;
};

// Format and Errors/Thread/Other also exist in the fixture's table with different wording, so a
// result shows which table answered. Only exists here alone.
const char* const kFirstTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Only</key><string>only in the first table %d</string>
    <key>Format</key><string>first: %s and %d</string>
    <key>Errors</key>
    <dict>
        <key>Thread</key>
        <dict>
            <key>Other</key><string>first thread error %d</string>
        </dict>
    </dict>
</dict>
</plist>
)";

TEST_F(XfStringsManagerInApplication, FormattedTextsComeFromEveryTableOfTheApplication)
{
    // m_table itself has no key "Only", so finding it proves that the lookup goes through the
    // application. A key in neither table gives an empty text.
    useTables(kFirstTable);
    EXPECT_EQ(S(m_table.FindStringWithArgs("Format", "x", 3)), "first: x and 3");
    EXPECT_EQ(S(withArgs("Only", 9)), "only in the first table 9");
    EXPECT_EQ(S(m_table.FindStringWithArgs("Absent", 1)), "");
}

TEST_F(XfStringsManagerInApplication, LongFormatIsCutTo1023Bytes)
{
    // 1995 + 6 = 2001 bytes. The conversion lies far beyond the 1023-byte limit, so the number
    // does not appear in the result.
    const std::string longText = std::string(1995, 'x') + "%d end";
    ASSERT_EQ(longText.size(), 2001u);
    const std::string table = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Long</key><string>)") + longText + "</string></dict></plist>\n";
    useTables(table.c_str());
    EXPECT_EQ(S(withArgs("Long", 12345)), std::string(1023, 'x'));
}

TEST_F(XfStringsManagerInApplication, ErrorCodesFindTheirCategoryTexts)
{
    useTables(kFirstTable);
    struct Case
    {
        long code;
        bool textArgument; // else a number
        const char* text;
    };
    // 0x8201 is Thread 1, which the table lacks, so "Other" is chosen and the first table words
    // it. 0xC0C5 gives category 0x40 and number 0xC5 & 0x3F = 5, the same text as 0x4005. 0x4006
    // has no key 6 and falls to "Read error", which ignores the argument.
    const Case cases[] = {
        {0x8201, false, "first thread error 77"}, // the category's "Other", as the first table has it
        {0x8300, false, "Unknown error %d"},      // no category: unformatted
        {0x8800, false, "Unknown error %d"},
        {0x8103, true, "End of file 77"},
        {0x8104, true, "End of file 77"},
        {0x8000, false, "Failed (77)"},
        {0x4005, true, "Cannot read 77"},
        {0xC0C5, true, "Cannot read 77"},
        {0x4006, false, "Read error"},
    };
    for (const Case& c : cases)
    {
        // A %s text needs a pointer and a %d text an int. Passing the wrong one would be undefined
        // behaviour, so each case states which kind its text takes.
        const XpStringT<char> text = c.textArgument ? withErrorCode(c.code, "77") : withErrorCode(c.code, 77);
        EXPECT_EQ(S(text), c.text) << std::hex << c.code;
    }
}

} // namespace
