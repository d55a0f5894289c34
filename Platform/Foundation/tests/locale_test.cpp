/*
 * Checks the conversions between UTF-8 and wide text in both directions, and printf-style
 * formatting through a va_list, including invalid input and a null format.
 */
#include "plat/Locale.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace
{

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = plat::FormatWithUserLocale(format, args);
    va_end(args);
    return s;
}

TEST(PlatLocaleTest, WidthConversionsRoundTripAndReplaceInvalidInput)
{
    ASSERT_NE(plat::Utf8CtypeLocale(), static_cast<locale_t>(0));
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xF0\x9F\x93\xB7", L"\U0001F4F7"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(plat::Utf8ToWide(c.utf8.data(), c.utf8.size()), c.wide);
        EXPECT_EQ(plat::WideToUtf8(c.wide.data(), c.wide.size()), c.utf8);
    }
    const char bad[] = "a\xFF\xC3";
    // 0xFF can't occur in UTF-8 and 0xC3 lacks its second byte: each becomes one U+FFFD. The
    // length 3 leaves out the terminating zero.
    EXPECT_EQ(plat::Utf8ToWide(bad, 3), L"a\uFFFD\uFFFD");
    const wchar_t surrogate[] = {L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
    // A surrogate and the value one past U+10FFFF each become EF BF BD, which is U+FFFD in UTF-8.
    EXPECT_EQ(plat::WideToUtf8(surrogate, 3), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PlatLocaleTest, FormatsShortAndLongTexts)
{
    EXPECT_EQ(Format("%d-%s", 42, "x"), "42-x");
    std::string longText(1000, 'a');
    EXPECT_EQ(Format("%s!", longText.c_str()), longText + "!");
    EXPECT_EQ(Format(nullptr), "");
}

} // namespace
