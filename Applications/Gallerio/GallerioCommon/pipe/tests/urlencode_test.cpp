// The pipe's message text: percent encoding, query parameters, composing and parsing a request.

#include "URLEncode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CommandEncode.h"
#include "MessageSender.h"

namespace
{

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

TEST(URLEncode, EncodeAndDecode)
{
    EXPECT_EQ(S(URLEncode::Encode("/tmp/a b.jpg")), "%2Ftmp%2Fa%20b.jpg");
    EXPECT_EQ(S(URLEncode::Decode("%2Ftmp%2Fa%20b.jpg")), "/tmp/a b.jpg");
    EXPECT_EQ(S(URLEncode::Encode(" <>#%\"{}|\\^[]`;/?:@&=+$,")),
              "%20%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60%3B%2F%3F%3A%40%26%3D%2B%24%2C");

    struct Case
    {
        const char* encoded;
        const char* decoded;
    };
    const Case cases[] = {
        {"%2f", "/"},      // either case
        {"50%", "50%"},    // fewer than two bytes after "%"
        {"%4", "%4"},
        {"%zz", ""},       // no hexadecimal digits: value 0, dropped
        {"a%00b", "ab"},
        {"%g1", "\x01"},   // a non-digit counts as 0
        {"%%41", "\x04" "1"}, // the second "%" is a digit of the first
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(S(URLEncode::Decode(c.encoded)), c.decoded) << c.encoded;
    }

    // UTF-8 and control bytes pass both ways unchanged.
    const std::string utf8 = "/Bilder/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\x01\x7F.jpg";
    EXPECT_EQ(S(URLEncode::Encode(utf8.c_str())), "%2FBilder%2F\xC3\xA9t\xC3\xA9%20\xE6\x97\xA5\x01\x7F.jpg");
    EXPECT_EQ(S(URLEncode::Decode(URLEncode::Encode(utf8.c_str()))), utf8);
}

TEST(URLEncode, QueryParameters)
{
    EXPECT_EQ(S(URLEncode::GetURLData("a?Version=3&Command=1", "Command")), "1");
    EXPECT_EQ(S(URLEncode::GetURLData("a?Version=3&Command=1", "Version")), "3");
    EXPECT_EQ(S(URLEncode::GetURLData("a?xCommand=5", "Command")), "");
    EXPECT_EQ(S(URLEncode::GetURLData("a?xCommand=5&Command=6", "Command")), "6");
    EXPECT_EQ(S(URLEncode::GetURLData("aCommand=1", "Command")), "");
    EXPECT_EQ(S(URLEncode::GetURLData("a?Command", "Command")), "");  // nothing after the key
    EXPECT_EQ(S(URLEncode::GetURLData("a?Command=&x=1", "Command")), "");
    EXPECT_EQ(S(URLEncode::GetPureURL("%2Fa?Command=1")), "%2Fa");
    EXPECT_EQ(S(URLEncode::GetPureURL("%2Fa")), "%2Fa");

    XpStringT<char> text = URLEncode::SetURLData("a", "Command", "1");
    EXPECT_EQ(S(text), "a?Command=1");
    text = URLEncode::SetURLData(text, "Version", "0");
    EXPECT_EQ(S(text), "a?Command=1&Version=0");
    EXPECT_EQ(S(URLEncode::SetURLData(text, "Command", "2")), "a?Command=2&Version=0");
    EXPECT_EQ(S(URLEncode::SetURLData(text, "Version", "-7")), "a?Command=1&Version=-7");
}

TEST(CommandEncode, ComposeAndParse)
{
    EXPECT_EQ(S(CommandEncode::ComposeMessage("/tmp/a b.jpg", 1, 0)), "%2Ftmp%2Fa%20b.jpg?Command=1&Version=0");
    EXPECT_EQ(S(CommandEncode::ComposeMessage("/x?y&Command=9", 2, -1)),
              "%2Fx%3Fy%26Command%3D9?Command=2&Version=-1");

    struct Case
    {
        const char* message;
        bool accepted;
        const char* path;
        long command;
        long version;
    };
    const Case cases[] = {
        {"%2Ftmp%2Fa%20b.jpg?Command=1&Version=0", true, "/tmp/a b.jpg", 1, 0},
        {"%2Fx%3Fy%26Command%3D9?Command=2&Version=-1", true, "/x?y&Command=9", 2, -1},
        {"%2Fa?Command=2", true, "/a", 2, 0},                 // missing "Version"
        {"%2Fa", true, "/a", 0, 0},                           // no "?"
        {"%2Fa?Command=%20%2B12abc&Version=x", true, "/a", 12, 0},
        {"%2Fa?Command=2147483648&Version=-2147483649", true, "/a", 2147483647, -2147483648L},
        {"%2Fa?Command=99999999999999999999999", true, "/a", 2147483647, 0},
        {"a.jpg?Command=1&Version=0", false, "a.jpg", 1, 0}, // relative
        {"..%2Fa.jpg?Command=1", false, "../a.jpg", 1, 0},
        {"?Command=1&Version=0", false, "", 1, 0},           // empty
        {"%00?Command=1", false, "", 1, 0},
        {"", false, "", 0, 0},
    };
    for (const Case& c : cases)
    {
        CommandEncode::Command request;
        EXPECT_EQ(CommandEncode::ParseMessage(c.message, request), c.accepted) << c.message;
        EXPECT_EQ(S(request.path), c.path) << c.message;
        EXPECT_EQ(request.command, c.command) << c.message;
        EXPECT_EQ(request.version, c.version) << c.message;
    }

    const CommandEncode::Command fresh;
    EXPECT_EQ(fresh.command, -1);
    EXPECT_EQ(fresh.version, -1);
    EXPECT_TRUE(fresh.path.IsEmpty());
}

TEST(CommandEncode, ByteConversions)
{
    unsigned long size = 0;
    char* bytes = FormatUTF8("abc", size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(bytes, 4), std::string("abc", 4));
    EXPECT_EQ(S(FormatTCHAR(bytes, 4)), "abc");
    EXPECT_EQ(S(FormatTCHAR(bytes, 3)), "ab");
    EXPECT_EQ(S(FormatTCHAR(bytes, 0)), "");
    std::free(bytes);
}

} // namespace
