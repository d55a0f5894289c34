/*
 * Exercises a reference-counted string in narrow and wide form, whose copies share one buffer
 * until one of them is changed. A peer struct reads the buffer address, capacity and count
 * directly, so the tests can tell a shared result from an equal copy. Sharing and the per-thread
 * empty buffer come first, then substrings, formatting, replacing, searching, ordering, growth,
 * hashing and width conversion. The last test copies and drops strings on several threads and
 * reads the count only after they are joined.
 */
#include "XpString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Reaches the string's internals for the tests. After release() the buffer pointer is null, so
// only Buffer may then be called; the other three dereference it.
template <typename T>
struct XpStringTestPeer
{
    static const _XpStringBuffer<T>* Buffer(const XpStringT<T>& s) { return s.m_pBuffer; }
    static long Capacity(const XpStringT<T>& s) { return s.m_pBuffer->m_capacity; }
    static long RefCount(const XpStringT<T>& s) { return s.m_pBuffer->m_refCount.load(); }
    // The string keeps its own pointer to the text beside the buffer pointer. A change that swaps
    // the buffer but forgets this pointer would leave it on the old text.
    static bool Consistent(const XpStringT<T>& s) { return s.m_pString == s.m_pBuffer->m_data; }
};

namespace
{

using Str = XpStringT<char>;
using WStr = XpStringT<wchar_t>;
using Peer = XpStringTestPeer<char>;
using WPeer = XpStringTestPeer<wchar_t>;

// Compares buffer addresses, not text: equal strings with separate buffers give false.
bool Shares(const Str& a, const Str& b)
{
    return Peer::Buffer(a) == Peer::Buffer(b);
}

TEST(XpStringSharing, CopiesShareUntilOneChanges)
{
    Str a("abc");
    Str b(a);
    EXPECT_TRUE(Shares(a, b));
    EXPECT_EQ(Peer::RefCount(a), 2);

    b.Append("d");
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "abcd");
    EXPECT_FALSE(Shares(a, b));
    EXPECT_EQ(Peer::RefCount(a), 1);
    EXPECT_EQ(Peer::RefCount(b), 1);
    EXPECT_TRUE(Peer::Consistent(a));
    EXPECT_TRUE(Peer::Consistent(b));

    // Every changing operation leaves the other sharer alone.
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each
        // works on the string it is handed.
        void (*change)(Str&);
        const char* expected;
    };
    const Case cases[] = {
        {"operator=(text)", [](Str& s) { s = "xyz"; }, "xyz"},
        {"Assign(text)", [](Str& s) { s.Assign("xy"); }, "xy"},
        {"operator+=", [](Str& s) { s += "!"; }, "abc!"},
        {"Format", [](Str& s) { s.Format("%d", 42); }, "42"},
        {"AppendFormat", [](Str& s) { s.AppendFormat("%d", 7); }, "abc7"},
        {"LocalizedFormat", [](Str& s) { s.LocalizedFormat("%s-%d", "n", 3); }, "n-3"},
        {"Replace", [](Str& s) { s.Replace("b", "BB"); }, "aBBc"},
        {"Replace without match", [](Str& s) { s.Replace("q", "z"); }, "abc"},
    };
    for (const auto& c : cases)
    {
        Str original("abc");
        Str copy = original;
        c.change(copy);
        EXPECT_STREQ(original, "abc") << c.name;
        EXPECT_STREQ(copy, c.expected) << c.name;
        // Holds for the row without a match too: Replace gives the copy its own buffer even when
        // no text changes.
        EXPECT_EQ(Peer::RefCount(original), 1) << c.name;
        EXPECT_TRUE(Peer::Consistent(copy)) << c.name;
    }
}

TEST(XpStringSharing, AssignmentSharesAndReleasesTheOldBuffer)
{
    Str a("one");
    Str b("two");
    Str keep = b;
    b = a;
    EXPECT_TRUE(Shares(a, b));
    // keep and b shared "two" with a count of 2; assigning a to b must drop one of these.
    EXPECT_EQ(Peer::RefCount(keep), 1);
    b.Assign(a); // already sharing: nothing changes
    EXPECT_EQ(Peer::RefCount(a), 2);
    b = b;
    EXPECT_EQ(Peer::RefCount(a), 2);

    // Assigning a sharer's own characters copies them before the shared buffer is let go.
    Str c = a;
    // Takes the text overload, so c ends with a buffer of its own, unlike b = a above, which
    // shares.
    c = a.GetBuffer();
    EXPECT_STREQ(c, "one");
    EXPECT_FALSE(Shares(a, c));
}

TEST(XpStringSharing, WritesThroughGetBufferReachEverySharer)
{
    Str a("abc");
    Str b = a;
    // Handing out the raw pointer does not detach the string, so a write through it, through [] or
    // through At shows up in b as well.
    a.GetBuffer()[0] = 'X';
    EXPECT_STREQ(b, "Xbc");
    a[1] = 'Y';
    *a.At(2) = 'Z';
    EXPECT_STREQ(b, "XYZ");
    long i = 0;
    EXPECT_EQ(b[i], 'X');
}

TEST(XpStringSharing, NullTextMeansEmpty)
{
    const char* none = nullptr;
    Str a(none);
    EXPECT_TRUE(a.IsEmpty());
    a = "x";
    a.Append(none);
    a += none;
    EXPECT_STREQ(a, "x");
    a.Assign(none);
    EXPECT_STREQ(a, "");
    a = "abc";
    // A null replacement deletes the match, which still counts as one replacement.
    EXPECT_EQ(a.Replace("b", none), 1);
    EXPECT_STREQ(a, "ac");
    EXPECT_GT(a.Compare(none), 0);
}

TEST(XpStringSharing, ReleaseThenAssign)
{
    Str a("abc");
    Str b = a;
    // Gives up a's reference, taking the count from 2 to 1, and leaves a with no buffer at all.
    // Assign and Append must then cope with a null buffer, as the next steps check.
    a.release();
    EXPECT_EQ(Peer::Buffer(a), nullptr);
    EXPECT_EQ(Peer::RefCount(b), 1);
    a = "new";
    EXPECT_STREQ(a, "new");
    Str c("x");
    c.release();
    c.Append("y");
    EXPECT_STREQ(c, "y");
}

TEST(XpStringDefault, OneEmptyBufferPerThread)
{
    Str a;
    Str b;
    EXPECT_TRUE(Shares(a, b));
    // a, b and the thread make three. The check is a lower bound because other empty strings on
    // this thread may hold the same buffer.
    EXPECT_GE(Peer::RefCount(a), 3); // the thread holds one reference itself
    EXPECT_EQ(Peer::Capacity(a), 64);

    Str fromThread;
    // The temporary is built on the new thread and so uses that thread's empty buffer, which the
    // assignment then shares. The join comes first, so reading fromThread afterwards does not
    // race.
    std::thread([&] { fromThread = Str(); }).join();
    EXPECT_FALSE(Shares(a, fromThread));
    // The thread has ended; its empty string is still usable.
    EXPECT_STREQ(fromThread, "");
    fromThread += "later";
    EXPECT_STREQ(fromThread, "later");

    WStr wa;
    WStr wb;
    EXPECT_EQ(WPeer::Buffer(wa), WPeer::Buffer(wb));
}

// A default string starts out on the thread's shared empty buffer. A change written there in place
// would turn up in each default string made later on this thread, which is what fresh looks for.
TEST(XpStringDefault, StoredEmptyTextNeverChanges)
{
    void (*const changes[])(Str&) = {
        [](Str& s) { s = "x"; },
        [](Str& s) { s += "x"; },
        [](Str& s) { s.Format("%s", "x"); },
        [](Str& s) { s.AppendFormat("%s", "x"); },
        [](Str& s) { s.LocalizedFormat("%s", "x"); },
        [](Str& s) { s.Replace("a", "b"); },
    };
    for (auto change : changes)
    {
        Str s;
        change(s);
        Str fresh;
        EXPECT_STREQ(fresh, "");
        EXPECT_EQ(fresh.Length(), 0);
        // Replace finds nothing in an empty string, yet it too must leave s off the shared buffer.
        EXPECT_FALSE(Shares(s, fresh));
    }
}

TEST(XpStringSubstrings, LeftRightMid)
{
    const Str abc("abc");
    struct Case
    {
        const char* name;
        Str result;
        const char* text;
        bool shared;
    };
    // A result that covers the whole string shares its buffer; a shorter one is a copy. A start at
    // or past the end yields the whole string, not an empty one: Mid(3, 2) is "abc". A negative
    // start counts as 0 without shortening the count, so Mid(-5, 2) is "ab". Negative counts give
    // empty text, and counts that are too large stop at the end.
    const Case cases[] = {
        {"Mid(3, 2)", abc.Mid(3, 2), "abc", true},   {"Mid(9, 1)", abc.Mid(9, 1), "abc", true},
        {"Mid(1, 1)", abc.Mid(1, 1), "b", false},    {"Mid(-5, 2)", abc.Mid(-5, 2), "ab", false},
        {"Mid(1, -1)", abc.Mid(1, -1), "", false},   {"Mid(1, 10)", abc.Mid(1, 10), "bc", false},
        {"Mid(0, 10)", abc.Mid(0, 10), "abc", true}, {"Mid(0, 3)", abc.Mid(0, 3), "abc", true},
        {"Mid(2, 1)", abc.Mid(2, 1), "c", false},    {"Left(-1)", abc.Left(-1), "", false},
        {"Left(0)", abc.Left(0), "", false},         {"Left(2)", abc.Left(2), "ab", false},
        {"Left(3)", abc.Left(3), "abc", true},       {"Left(10)", abc.Left(10), "abc", true},
        {"Right(-1)", abc.Right(-1), "", false},     {"Right(2)", abc.Right(2), "bc", false},
        {"Right(10)", abc.Right(10), "abc", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.result, c.text) << c.name;
        // Compares the stored length with the terminator's position, which the text comparison
        // alone would not do.
        EXPECT_EQ(c.result.Length(), static_cast<long>(strlen(c.text))) << c.name;
        EXPECT_EQ(Shares(c.result, abc), c.shared) << c.name;
    }
    EXPECT_TRUE(WStr(L"abc").Mid(1, 1) == L"b");
}

TEST(XpStringFormat, BufferBoundaries)
{
    // Lengths just below and at powers of two catch an expansion that loses its last character or
    // terminator when it exactly fills a buffer. The append case starts with two characters, so
    // its totals fall two further on.
    for (int len : {0, 1, 255, 256, 511, 512, 600, 1023, 1024, 1536, 5000, 70000})
    {
        const std::string expected = std::string(static_cast<size_t>(len), 'q');
        Str s("previous");
        s.Format("%s", expected.c_str());
        EXPECT_EQ(s.Length(), len);
        EXPECT_EQ(expected, s.GetBuffer());

        Str a("12");
        a.AppendFormat("%s", expected.c_str());
        EXPECT_EQ(a.Length(), len + 2);
        EXPECT_EQ("12" + expected, a.GetBuffer());

        const std::wstring wexpected(static_cast<size_t>(len), L'q');
        WStr w(L"previous");
        w.Format(L"%ls", wexpected.c_str());
        EXPECT_EQ(w.Length(), len);
        EXPECT_EQ(wexpected, w.GetBuffer());
        w.AppendFormat(L"%d", 9);
        EXPECT_EQ(wexpected + L"9", w.GetBuffer());
    }
}

// The arguments point into the buffer being replaced, so the expansion must be finished before the
// old text is overwritten or let go. The first result has 300 + 1 + 300 characters.
TEST(XpStringFormat, ArgumentsMayBeTheStringItself)
{
    Str s(std::string(300, 'x').c_str());
    s.Format("%s|%s", s.GetBuffer(), s.GetBuffer());
    EXPECT_EQ(std::string(300, 'x') + "|" + std::string(300, 'x'), s.GetBuffer());
    Str t("ab");
    t.AppendFormat("%s%s", t.GetBuffer(), t.GetBuffer());
    EXPECT_STREQ(t, "ababab");
}

TEST(XpStringFormat, WidthsCrossAsUtf8)
{
    Str s;
    // Wide arguments are encoded as UTF-8 in a narrow format: the first character takes two bytes,
    // the second four. In the wide format below, a narrow argument is decoded from UTF-8.
    s.Format("%ls|%.1f", L"\u00e9\U0001F600", 1.5);
    EXPECT_STREQ(s, "\xc3\xa9\xf0\x9f\x98\x80|1.5");
    WStr w;
    w.Format(L"%s|%d", "\xc3\xa9", 7);
    EXPECT_TRUE(w == L"\u00e9|7");
}

TEST(XpStringFormat, EncodingErrorsGiveAnEmptyExpansion)
{
    // A lone surrogate has no UTF-8 form, and 0xFF 0xFE is no UTF-8.
    const wchar_t surrogate[] = {static_cast<wchar_t>(0xD800), 0};
    Str s("old");
    s.Format("%ls", surrogate);
    EXPECT_STREQ(s, "");
    s = "old";
    // A failed expansion adds nothing and keeps the old text, whereas Format above has already
    // replaced it with an empty string.
    s.AppendFormat("%ls", surrogate);
    EXPECT_STREQ(s, "old");

    WStr w(L"old");
    w.Format(L"%s", "\xff\xfe");
    EXPECT_TRUE(w.IsEmpty());
    w = L"old";
    w.AppendFormat(L"%s", "\xff\xfe");
    EXPECT_TRUE(w == L"old");

    // Formatting must leave the caller's errno as it was, so a value set beforehand has to survive
    // the call.
    errno = ERANGE;
    s.Format("%d", 1);
    EXPECT_EQ(errno, ERANGE);
}

TEST(XpStringReplace, Cases)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        long count;
        const char* result;
    };
    // Matches are taken from the left without overlap: in "aaa" the first two letters match and
    // the last stays, giving "ca". Inserted text is not searched again, or "/" to "//" would never
    // end. An empty pattern matches nothing.
    const Case cases[] = {
        {"aaaa", "aa", "c", 2, "cc"},
        {"aaa", "aa", "c", 1, "ca"},
        {"abab", "b", "xyz", 2, "axyzaxyz"},
        {"bbb", "b", "xyz", 3, "xyzxyzxyz"},
        {"abc", "abc", "", 1, ""},
        {"abc", "q", "z", 0, "abc"},
        {"abc", "", "z", 0, "abc"},
        {"", "a", "z", 0, ""},
        {"path/to/file", "/", "//", 2, "path//to//file"},
    };
    for (const auto& c : cases)
    {
        Str s(c.text);
        EXPECT_EQ(s.Replace(c.pattern, c.replacement), c.count) << c.text << " " << c.pattern;
        EXPECT_STREQ(s, c.result) << c.text << " " << c.pattern;
    }
    Str s("abc");
    EXPECT_EQ(s.Replace(nullptr, "x"), 0);
    WStr w(L"a-b-c");
    EXPECT_EQ(w.Replace(L"-", L"--"), 2);
    EXPECT_TRUE(w == L"a--b--c");
}

TEST(XpStringSearch, FindAndReverseFind)
{
    const Str s("abcabc");
    struct Case
    {
        long got;
        long expected;
    };
    // The second argument is where the search starts. A start equal to the length is valid, so
    // empty text is found at 6, while 7 and -1 give -1. "cab" begins at 2 and is therefore missed
    // from 3.
    const Case cases[] = {
        {s.Find('c', 0), 2},     {s.Find('c', 3), 5},      {s.Find('x', 0), -1},   {s.Find("", 1), 1},
        {s.Find("bc", 2), 4},    {s.Find("bc", 0), 1},     {s.Find("cab", 3), -1}, {s.Find('a', 6), -1},
        {s.Find("", 6), 6},      {s.Find('a', 7), -1},     {s.Find('a', -1), -1},  {s.Find(nullptr, 0), -1},
        {s.ReverseFind('b'), 4}, {s.ReverseFind('x'), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    const WStr w(L"abc");
    EXPECT_EQ(w.Find(L'c', 0), 2);
    EXPECT_EQ(w.Find(L"bc", 0), 1);
    EXPECT_EQ(w.ReverseFind(L'a'), 0);
}

TEST(XpStringCompare, OrderAndCase)
{
    EXPECT_EQ(Str("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(Str("abc").CompareNoCase("ABD"), 0);
    // Only ASCII letters fold.
    EXPECT_NE(Str("\xc3\x89").CompareNoCase("\xc3\xa9"), 0);
    // The wide form does not fold case at all, not even for ASCII letters.
    EXPECT_NE(WStr(L"abc").CompareNoCase(L"ABC"), 0);
    EXPECT_EQ(WStr(L"abc").CompareNoCase(L"abc"), 0);

    // Bytes order as unsigned values.
    EXPECT_GT(Str("\x80").Compare("a"), 0);
    // As a signed char, 0x80 is -128 and would sort before "a", which is 97.
    EXPECT_TRUE(Str("\x80") > Str("a"));

    const Str a("a");
    const Str b("b");
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && a == Str("a"));
    // Text on the right here and on the left in the next line, so the comparisons are tried with
    // the string on either side.
    EXPECT_TRUE(a < "b" && a <= "a" && a > "" && a >= "a" && a != "b" && a == "a");
    EXPECT_TRUE("b" > a && "a" >= a && "" < a && "a" <= a && "b" != a && "a" == a);
    EXPECT_FALSE(a == "ab");
}

TEST(XpStringCapacity, GrowthAndShrink)
{
    const auto text = [](long n) { return std::string(static_cast<size_t>(n), 'x'); };
    struct Case
    {
        long first;
        long second;
        long capacityAfterFirst;
        long capacityAfterSecond;
    };
    // Capacity is the length plus a terminator, rounded up to a multiple of 64: 300 needs 301 and
    // gets 320. A buffer is kept unless the new size is below half of it. After 1000 characters
    // the capacity is 1024; 511 needs 512, exactly half, and keeps it, while 447 needs 448 and
    // shrinks.
    const Case cases[] = {
        {0, 63, 64, 64},         {64, 0, 128, 128},      {1000, 200, 1024, 256}, {1000, 600, 1024, 1024},
        {1000, 511, 1024, 1024}, {1000, 447, 1024, 448}, {127, 10, 128, 128},    {300, 10, 320, 64},
    };
    for (const auto& c : cases)
    {
        Str s(text(c.first).c_str());
        EXPECT_EQ(Peer::Capacity(s), c.capacityAfterFirst) << c.first;
        s = text(c.second).c_str();
        EXPECT_EQ(Peer::Capacity(s), c.capacityAfterSecond) << c.first << " then " << c.second;
        EXPECT_EQ(s.Length(), c.second);
    }

    Str grow;
    for (int i = 1; i <= 200; ++i)
    {
        grow += "x";
        // The terminator takes one place, so the step comes at 64 characters, not 65: 63 gives 64
        // and 64 gives 128.
        ASSERT_EQ(Peer::Capacity(grow), (i / 64) * 64 + 64);
    }
}

TEST(XpStringAppend, OwnText)
{
    // With 10 characters the doubled text fits the 64 already there; with 63 it needs 127 and must
    // move to a larger buffer. Either way the source is the string's own text, so its length has
    // to be taken before the terminator is overwritten, and its characters read before the old
    // buffer goes.
    for (long n : {10L, 63L, 64L, 100L, 500L})
    {
        Str s(std::string(static_cast<size_t>(n), 'x').c_str());
        s.Append(s.GetBuffer());
        EXPECT_EQ(s.Length(), 2 * n);
        EXPECT_EQ(std::string(static_cast<size_t>(2 * n), 'x'), s.GetBuffer());

        Str shared(std::string(static_cast<size_t>(n), 'y').c_str());
        Str other = shared;
        shared += shared.GetBuffer();
        EXPECT_EQ(shared.Length(), 2 * n);
        EXPECT_EQ(other.Length(), n);
    }
    // A tail of its own text.
    Str s("abcdef");
    s += s.At(3);
    EXPECT_STREQ(s, "abcdefdef");
    // Source and target lie in the same buffer here; the tail from index 6 must become the whole
    // text.
    s = s.At(6);
    EXPECT_STREQ(s, "def");
}

TEST(XpStringConcat, OperatorPlusMakesNewBuffers)
{
    const Str a("ab");
    const Str empty("");
    // Even adding an empty string gives a new buffer instead of sharing a's.
    const Str r1 = a + empty;
    const Str r2 = a + "cd";
    const Str r3 = "zz" + a;
    EXPECT_STREQ(r1, "ab");
    EXPECT_FALSE(Shares(r1, a));
    EXPECT_STREQ(r2, "abcd");
    EXPECT_STREQ(r3, "zzab");
    EXPECT_TRUE(WStr(L"a") + L"b" == L"ab");
}

TEST(XpStringHash, ByteSum)
{
    struct Case
    {
        const char* text;
        size_t hash;
    };
    // Bytes are added as signed values and the sum is kept to 32 bits, without sign extension into
    // a wider size_t. For "abc" that is 97 + 98 + 99 = 294.
    const Case cases[] = {
        {"abc", 294},
        {"", 0},
        {"a\x80", 0xFFFFFFE1}, // 97 - 128, wrapped at 32 bits
        {"\xff", 0xFFFFFFFF},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(__gnu_cxx::hash<Str>()(Str(c.text)), c.hash) << c.text;
        EXPECT_EQ(std::hash<Str>()(Str(c.text)), c.hash) << c.text;
    }
}

TEST(XpStringContainers, KeysAndElements)
{
    std::unordered_map<Str, int> byName;
    byName[Str("one")] = 1;
    byName["two"] = 2;
    EXPECT_EQ(byName.at("one"), 1);
    EXPECT_EQ(byName.count("three"), 0u);

    std::map<Str, int> ordered{{"b", 2}, {"a", 1}};
    EXPECT_STREQ(ordered.begin()->first, "a");

    std::vector<Str> list;
    for (int i = 0; i < 100; ++i)
    {
        Str s;
        // Zero padding makes text order match number order. The list is filled from "099" down to
        // "000", so sorting has to reverse it.
        s.Format("%03d", 99 - i);
        list.push_back(s);
    }
    std::sort(list.begin(), list.end());
    EXPECT_STREQ(list.front(), "000");
    Str moved = std::move(list.back());
    EXPECT_STREQ(moved, "099");
}

TEST(XpStringWidth, Conversions)
{
    const Str utf8("h\xc3\xa9llo \xf0\x9f\x98\x80");
    const WStr wide = utf8.GetUnicodeString();
    EXPECT_TRUE(wide == L"h\u00e9llo \U0001F600");
    EXPECT_STREQ(wide.GetAnsiString(), utf8);
    EXPECT_STREQ(wide.GetString(), utf8);

    // The same width comes back shared.
    EXPECT_TRUE(Shares(utf8.GetString(), utf8));
    EXPECT_TRUE(Shares(utf8.GetAnsiString(), utf8));
    EXPECT_EQ(WPeer::Buffer(wide.GetUnicodeString()), WPeer::Buffer(wide));

    struct Case
    {
        const char* bytes;
        const wchar_t* wide;
    };
    // Each byte that cannot be decoded becomes one U+FFFD, so the cut-off sequence of two bytes
    // gives two.
    const Case invalid[] = {
        {"a\xff", L"a\uFFFD"},         {"\xc3", L"\uFFFD"}, {"\xe2\x82", L"\uFFFD\uFFFD"},
        {"\xc0\xaf", L"\uFFFD\uFFFD"}, {"", L""},
    };
    for (const auto& c : invalid)
        EXPECT_TRUE(Str(c.bytes).GetUnicodeString() == c.wide) << c.bytes;

    // A lone surrogate and a value above 0x10FFFF, the last code point. Each turns into the three
    // UTF-8 bytes of U+FFFD, where formatting the same kind of input fails as a whole. The second
    // value needs a wchar_t wider than 16 bits.
    const wchar_t noUtf8[] = {L'a', static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0x110000), 0};
    EXPECT_STREQ(WStr(noUtf8).GetAnsiString(), "a\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(XpStringThreads, CopiesLiveAndDieOnSeveralThreads)
{
    const Str master("shared text that every thread copies");
    const WStr wmaster(L"wide shared text");
    constexpr int threadCount = 6;
    constexpr int rounds = 2000;
    // Sized before the threads start, and each thread appends only to its own inner list, so no
    // lock is needed.
    std::vector<std::vector<Str>> handOff(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < rounds; ++i)
                {
                    Str copy = master;
                    Str second;
                    second = copy;
                    if (i % 3 == 0)
                        second += "!";
                    else if (i % 3 == 1)
                        second.Replace("text", "words");
                    else
                        second.Format("%s %d", copy.GetBuffer(), i);
                    // Each of the three changes makes second differ from master, while copy must
                    // stay equal to it even though second began by sharing its buffer.
                    if (copy != master || second == master)
                        ADD_FAILURE() << "thread " << t << " round " << i;
                    WStr w = wmaster;
                    w += L"x";
                    if (i % 50 == 0)
                        handOff[static_cast<size_t>(t)].push_back(copy); // outlives this thread
                }
            });
    }
    for (auto& th : threads)
        th.join();
    // Rounds 0, 50, up to 1950 each store a copy, 40 per thread, so the count is 1 + 6 * 40 = 241.
    // The working copies are gone once the threads are joined.
    EXPECT_EQ(Peer::RefCount(master), 1 + threadCount * (rounds / 50));

    // Destroy the copies on threads other than the ones that made them.
    threads.clear();
    // Each thread clears its neighbour's list, the last one wrapping round to list 0, so no list
    // is touched by two threads.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] { handOff[static_cast<size_t>((t + 1) % threadCount)].clear(); });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(Peer::RefCount(master), 1);
    EXPECT_STREQ(master, "shared text that every thread copies");
}

} // namespace
