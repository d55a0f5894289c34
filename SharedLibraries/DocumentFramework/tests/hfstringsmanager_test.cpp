// The document framework's string table: the common library's table, whose formatted and error-code
// lookups take their texts from every table of the document framework's application.

#include "HfApplication.h"
#include "HfStringsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XpTestSupport.h"

namespace
{

// A null buffer becomes an empty std::string, because building a std::string from a null pointer
// is undefined. A lookup that finds nothing can therefore be compared with "" whether or not the
// text has a buffer.
std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Deliberately incomplete: File has only "Other", DocumentRead only the numbered key 5, and Format
// appears in this table alone. The gaps are filled by the second table, so a test can tell which
// table chose the key and which supplied the text.
const char* const kFirstTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Errors</key>
    <dict>
        <key>File</key>
        <dict>
            <key>Other</key><string>first: file error %d</string>
        </dict>
        <key>DocumentRead</key>
        <dict>
            <key>5</key><string>first: cannot read %d</string>
        </dict>
        <key>Generic</key>
        <dict>
            <key>Other</key><string>first: unknown %d</string>
        </dict>
    </dict>
    <key>Format</key><string>%s and %d</string>
</dict>
</plist>
)";

const char* const kSecondTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Errors</key>
    <dict>
        <key>File</key>
        <dict>
            <key>3</key><string>second: end of file %d</string>
        </dict>
        <key>DocumentRead</key>
        <dict>
            <key>Other</key><string>second: read error %d</string>
        </dict>
        <key>Generic</key>
        <dict>
            <key>Other</key><string>second: unknown %d</string>
        </dict>
    </dict>
</dict>
</plist>
)";

class HfStringsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string first = m_folder.Path("Strings_GA.xml");
        const std::string second = m_folder.Path("Strings.xml");
        ASSERT_TRUE(xptest::WriteFile(first, kFirstTable));
        ASSERT_TRUE(xptest::WriteFile(second, kSecondTable));
        m_application = std::make_unique<HfApplication>();
        g_pHfApplication = m_application.get();
        ASSERT_EQ(m_application->InitializeStringsManagers({first.c_str(), second.c_str()}), 0);
        m_tables = m_application->GetStringsManagers();
        ASSERT_EQ(m_tables.size(), 2u);
    }
    // The table references go first, and the global pointer is cleared before the application is
    // destroyed, so it does not dangle between tests.
    void TearDown() override
    {
        m_tables.clear();
        g_pHfApplication = nullptr;
        m_application.reset();
    }

    // The lookup takes a va_list, so this wrapper turns ordinary arguments into one. The result is
    // held in a local so that va_end runs before the return.
    static XpStringT<char> ErrorMessage(const HfStringsManager& table, long code, ...)
    {
        va_list arguments;
        va_start(arguments, code);
        XpStringT<char> text = table.FindStringWithErrorCode(code, arguments);
        va_end(arguments);
        return text;
    }

    // Declared first and so destroyed last, after the tables and the application that were set up
    // from its files.
    xptest::TempFolder m_folder{"hfstrings"};
    std::unique_ptr<HfApplication> m_application;
    std::vector<XpSharedPtr<HfStringsManager>> m_tables;
};

TEST_F(HfStringsManagerTest, FormattedTextsComeFromEveryTableOfTheApplication)
{
    const HfStringsManager& second = *m_tables[1];
    EXPECT_EQ(S(second.FindString("Format")), ""); // not in this table
    EXPECT_EQ(S(second.FindStringWithArgs("Format", "text", 7)), "text and 7");
    EXPECT_EQ(S(second.FindStringWithArgs("Missing", "text", 7)), "");
}

TEST_F(HfStringsManagerTest, ErrorCodesChooseTheKeyOnTheTableAndTakeTheTextFromTheApplication)
{
    struct Case
    {
        int table;
        long code;
        const char* text;
    };
    // The low byte selects the numbered key: 0x8103 asks for "3" and 0x8106 for "6". The table
    // asked decides between that key and "Other" without looking at its neighbour. Table 1 has no
    // DocumentRead key 5, so 0x8605 settles on "Other" and reads the second text, although the
    // first table does have a 5.
    const Case cases[] = {
        {1, 0x8103, "second: end of file 42"}, // the numbered key of this table
        {0, 0x8103, "first: file error 42"},   // this table lacks it: its category's "Other"
        {1, 0x8106, "first: file error 42"},   // "Other" from the first table that has one
        {0, 0xC005, "first: cannot read 42"},  // the application's own codes
        {1, 0x8605, "second: read error 42"},
        {1, 0x8300, "second: unknown %d"}, // no category: this table's text, unformatted
        {0, 0x8300, "first: unknown %d"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(S(ErrorMessage(*m_tables[c.table], c.code, 42)), c.text) << c.table << " " << std::hex << c.code;
    }
}

} // namespace
