/*
 * Pins down the text that XpPathUtil returns when it splits, joins, trims and renames paths, and
 * the codes it returns when it relates or orders two of them. Most tests walk a local table of
 * inputs and expected results, turn each XpStringT result into a std::string through Str so that
 * gtest can compare and print it, and stream the input after the check to identify the failing
 * row. The tests share no state, so their order does not matter.
 */
#include "XpPathUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using S = XpStringT<char>;

// Copies by pointer and length, so a result whose Length disagrees with its text fails the
// comparison instead of being cut at the first zero byte.
std::string Str(const S& s)
{
    return std::string(s.GetBuffer(), static_cast<size_t>(s.Length()));
}

TEST(PathSplit, TableOfPaths)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    };
    // Only a dot after the last separator starts an extension, so "a.b/c" has none, and only the
    // last such dot counts. A trailing slash does not give an empty name: "/a/b/" splits into
    // "/a/" and "b". A name that begins with its only dot is all extension.
    const Case cases[] = {
        {"/a/b/photo.jpg", "/a/b/", "photo", ".jpg"},
        {"/a/b/", "/a/", "b", ""},
        {"photo", "", "photo", ""},
        {".profile", "", "", ".profile"},
        {"a.b/c", "a.b/", "c", ""},
        {"/", "/", "", ""},
        {"", "", "", ""},
        {"/a/archive.tar.gz", "/a/", "archive.tar", ".gz"},
        {"/Bilder/Äpfel.jpg", "/Bilder/", "Äpfel", ".jpg"},
    };
    for (const auto& c : cases)
    {
        // Filled beforehand so that an output SplitPath forgets to write shows up as "x" in the
        // rows that expect an empty string.
        S folder("x"), name("x"), ext("x");
        XpPathUtil::SplitPath(S(c.path), &folder, &name, &ext);
        EXPECT_EQ(Str(folder), c.folder) << c.path;
        EXPECT_EQ(Str(name), c.name) << c.path;
        EXPECT_EQ(Str(ext), c.ext) << c.path;
        // The single-part getters must agree with the split; GetFileName leaves the extension out,
        // unlike GetFileFullName.
        EXPECT_EQ(Str(XpPathUtil::GetFileDir(S(c.path))), c.folder) << c.path;
        EXPECT_EQ(Str(XpPathUtil::GetFileName(S(c.path))), c.name) << c.path;
    }
    // Every output is optional.
    S ext;
    XpPathUtil::SplitPath(S("/a/b.c"), nullptr, nullptr, &ext);
    EXPECT_EQ(Str(ext), ".c");
    // Nothing to compare here: the test passes if four null outputs are tolerated.
    XpPathUtil::SplitPath(S("/a/b.c"), nullptr, nullptr, nullptr);
}

TEST(PathSplit, ExtensionAndFullName)
{
    struct Case
    {
        const char* path;
        const char* ext;
        const char* fullName;
    };
    // A trailing slash marks a folder, whose dot is part of its name: "/a/b.c/" has no extension
    // and the full name "b.c". Several trailing slashes are skipped together, and a path of
    // slashes alone has no name.
    const Case cases[] = {
        {"/a/b.c/d", "", "d"},
        {"/a/archive.tar.gz", ".gz", "archive.tar.gz"},
        {"/a/.profile", ".profile", ".profile"},
        {"/a/b.c/", "", "b.c"},
        {"/a/b/", "", "b"},
        {"/a/b//", "", "b"},
        {"/", "", ""},
        {"//", "", ""},
        {"name.txt", ".txt", "name.txt"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Str(XpPathUtil::GetFileExt(S(c.path))), c.ext) << c.path;
        EXPECT_EQ(Str(XpPathUtil::GetFileFullName(S(c.path))), c.fullName) << c.path;
    }
}

TEST(PathJoin, ConcatenateUsesExactlyOneSeparator)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* joined;
    };
    // At most one slash is absorbed from the start of b, so "/a" and "//b" give "/a//b". An empty
    // a adds no separator and b still loses its slash, which makes "/b" relative; an empty b
    // leaves "/a/" with its separator.
    const Case cases[] = {
        {"/a", "/b", "/a/b"}, {"/a/", "b", "/a/b"},  {"", "/b", "b"}, {"/a", "//b", "/a//b"},
        {"/a", "b", "/a/b"},  {"/a/", "/b", "/a/b"}, {"", "", ""},    {"/a", "", "/a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(XpPathUtil::Concatenate(S(c.a), S(c.b))), c.joined) << c.a << " + " << c.b;

    // The operands are not changed, even when the result first shares a's text.
    S a("/x");
    S joined = XpPathUtil::Concatenate(a, S("y"));
    EXPECT_EQ(Str(a), "/x");
    EXPECT_EQ(Str(joined), "/x/y");
}

TEST(PathJoin, TailDelimiter)
{
    S p("/a/b//");
    XpPathUtil::CutTailPathDelimiter(p);
    EXPECT_EQ(Str(p), "/a/b/"); // only one is removed
    // This cut takes the remaining slash; the next finds none and must leave the text alone.
    XpPathUtil::CutTailPathDelimiter(p);
    XpPathUtil::CutTailPathDelimiter(p);
    EXPECT_EQ(Str(p), "/a/b");

    S empty;
    // Appending to an empty path yields the root "/", and appending again adds nothing because the
    // delimiter is already there.
    XpPathUtil::AppendTailPathDelimiter(empty);
    EXPECT_EQ(Str(empty), "/");
    XpPathUtil::AppendTailPathDelimiter(empty);
    EXPECT_EQ(Str(empty), "/");

    // A shared copy keeps its text when the other changes.
    S original("/a");
    S copy = original;
    XpPathUtil::AppendTailPathDelimiter(copy);
    EXPECT_EQ(Str(original), "/a");
    EXPECT_EQ(Str(copy), "/a/");
}

TEST(PathRoot, Forms)
{
    struct Case
    {
        const char* path;
        const char* root;
    };
    // The root of a drive path includes the slash after the colon, while a network root stops
    // before the slash that follows the share. Two backslashes without a server name are no root.
    const Case cases[] = {
        {"/Users/x", "/"},
        {"C:/dir/file", "C:/"},
        {"\\\\server/share/dir", "\\\\server/share"},
        {"\\\\server/share", "\\\\server/share"},
        {"\\\\server", "\\\\server"},
        {"\\\\", ""},
        {"./a/b", ""},
        {"name", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(XpPathUtil::GetRootPath(S(c.path))), c.root) << c.path;
}

TEST(PathNames, ValidityAndDisplayExchange)
{
    EXPECT_EQ(Str(XpPathUtil::InvalidChars()), "/");
    EXPECT_EQ(Str(XpPathUtil::InvalidCharsForDisplay()), ":");
    EXPECT_TRUE(XpPathUtil::IsValid(S("12:30")));
    EXPECT_FALSE(XpPathUtil::IsValid(S("a/b")));
    EXPECT_TRUE(XpPathUtil::IsValid(S("")));

    // The two characters must be exchanged in one pass. Replacing ":" first and "/" afterwards
    // would give "12/30/Notes" and then "12:30:Notes", losing the difference.
    EXPECT_EQ(Str(XpPathUtil::ConvertSystemNameToDisplayName(S("12:30/Notes"))), "12/30:Notes");
    EXPECT_EQ(Str(XpPathUtil::ConvertDisplayNameToSystemName(S("12/30:Notes"))), "12:30/Notes");
    // Multi-byte characters pass through.
    EXPECT_EQ(Str(XpPathUtil::ConvertSystemNameToDisplayName(S("日:本"))), "日/本");

    // Only leading white space goes; the blank after "a.jpg" stays.
    EXPECT_EQ(Str(XpPathUtil::TrimStringForFileName("  a.jpg ")), "a.jpg ");
    EXPECT_EQ(Str(XpPathUtil::TrimStringForFileName("\t\n x")), "x");
    EXPECT_EQ(Str(XpPathUtil::TrimStringForFileName("   ")), "");
    EXPECT_EQ(Str(XpPathUtil::TrimStringForFileName(nullptr)), "");
}

TEST(PathRelation, InsideContainsSameUnrelated)
{
    struct Case
    {
        const char* a;
        const char* b;
        long relation;
    };
    // The codes read from a's side: 0 means a lies inside b, 1 that a contains b, 2 that both are
    // the same, 3 that they are unrelated. Case and a trailing slash are ignored, and a shared
    // prefix counts only up to a separator, so "/a" does not contain "/ab".
    const Case cases[] = {
        {"/Users/x/Pictures", "/users/x", 0},
        {"/users/x", "/Users/x/Pictures", 1},
        {"/Users/X/", "/users/x", 2},
        {"/a", "/ab", 3},
        {"/ab", "/a", 3},
        {"/a", "/b", 3},
        {"/", "/a", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XpPathUtil::CheckPathRelationship(S(c.a), S(c.b)), c.relation) << c.a << " vs " << c.b;
}

TEST(PathCompareLogical, PairsOrderedByValueAndWithoutCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        long result;
    };
    const Case cases[] = {
        {"Photo10", "photo9", 1},
        {"img2", "img10", -1},
        {"file2", "file10", -1},
        {"IMG_9", "img_10", -1},
        {"abc", "ABC", 0},
        {"a", "a1", -1},
        {"", "", 0},
        {"", "a", -1},
        {"img1", "img01", -1}, // equal values: fewer leading zeros first
        {"img01", "img1", 1},
        {"img01a", "img1b", -1}, // the text after the number decides before the zeros do
        {"img007", "img7", 1},
        {"x0", "x00", -1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1}, // beyond 64 bits
        {"99999999999999999999", "100000000000000000000", -1},
        {"a-b", "a_b", -1},    // punctuation by code point
        {"1", "a", -1},        // digits before letters
        {"Ärger", "ärger", 0}, // non-ASCII letters without case
        {"é", "f", 1},         // non-ASCII after ASCII letters
        {"a\xff", "a\xfe", 1}, // stray bytes by value, never equal to each other
        {"a\xff", "a\xe4\xb8\x80", 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XpPathUtil::CompareLogical(S(c.a), S(c.b)), c.result) << c.a << " vs " << c.b;
        // Swapping the operands must negate the result exactly; a sort built on this comparison
        // relies on that symmetry.
        EXPECT_EQ(XpPathUtil::CompareLogical(S(c.b), S(c.a)), -c.result) << c.b << " vs " << c.a;
    }
}

TEST(PathCompareLogical, SortsThumbnailNames)
{
    std::vector<std::string> names = {"img10.jpg", "IMG2.jpg", "img1.jpg", "img02.jpg", "Img100.JPG",
                                      "img9.jpg",  "a.jpg",    "img.jpg",  "img2b.jpg"};
    std::sort(names.begin(), names.end(),
              [](const std::string& x, const std::string& y)
              { return XpPathUtil::CompareLogical(S(x.c_str()), S(y.c_str())) < 0; });
    // No two of these names compare equal, so the result is fixed although std::sort is not
    // stable. "IMG2.jpg" precedes "img02.jpg" by its fewer zeros, and "img2b.jpg" follows both
    // because "." sorts before "b".
    const std::vector<std::string> expected = {"a.jpg",     "img.jpg",  "img1.jpg",  "IMG2.jpg",  "img02.jpg",
                                               "img2b.jpg", "img9.jpg", "img10.jpg", "Img100.JPG"};
    EXPECT_EQ(names, expected);
}

} // namespace
