/*
 * Exercises a tree of typed nodes, from single leaves up to nested dictionaries and arrays, and
 * checks both the result codes and the values read back. Zero means success; 0x8501 is a refusal
 * by a node of the wrong kind, 0x8502 a missing key or a position out of range, 0x8507 an unknown
 * kind, 0x8508 a key already present and 0x8509 an integer that does not fit 32 bits. The helpers
 * create detached nodes and turn a read into a plain value, so that a failed read shows up as a
 * mismatch. Each test builds its own nodes, so the tests share no state and can run in any order.
 */
#include "XpIniDict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A string node receives its first text as an address packed into the integer init argument. The
// text must stay alive until the creating call returns; after that the node has its own copy, as
// the "copied" case below shows.
unsigned long long TextInit(const char* text)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(text));
}

// The raw pointer goes straight into a unique_ptr, so the caller owns the detached node and it is
// deleted through its base type. EXPECT is used because the ASSERT macros return without a value
// and cannot stand in a function that returns one.
std::unique_ptr<XpIniElement> MakeNode(XpIniNodeType type, unsigned long long init = 0)
{
    XpIniElement* node = nullptr;
    EXPECT_EQ(XpIniDict::allocIniNode(type, &node, init), 0);
    return std::unique_ptr<XpIniElement>(node);
}

std::string Text(const XpIniElement* node)
{
    XpStringT<char> value;
    if (node == nullptr || node->GetValue(&value) != 0)
    {
        return "<none>";
    }
    return value.GetBuffer();
}

// Returns -999 for a null node or a refused read, so no test should store -999 as a genuine value.
long long IntOf(const XpIniElement* node)
{
    long long value = -999;
    if (node == nullptr || node->GetValue(&value) != 0)
    {
        return -999;
    }
    return value;
}

TEST(IniTreeTest, NodeCreationGivesKindAndFirstValue)
{
    struct Case
    {
        XpIniNodeType type;
        unsigned long long init;
    };
    // Most of the inits are nonzero on purpose: an array or dictionary made with 5 still has size
    // 0, so init is not an element count.
    const Case kinds[] = {
        {XpIniNodeBool, 1},     {XpIniNodeInt, 7},  {XpIniNodeReal, 99}, {XpIniNodeString, 0},
        {XpIniNodeMemChunk, 5}, {XpIniNodeDate, 5}, {XpIniNodeArray, 5}, {XpIniNodeDict, 5},
    };
    for (const Case& c : kinds)
    {
        auto node = MakeNode(c.type, c.init);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetIniNodeType(), c.type);
        EXPECT_EQ(node->GetSize(), 0);
    }

    // Starts as true so that the first read, which must give false, proves that the value was
    // written. 0x100000000 has only zeros in its low 32 bits, while 0x100000001 has a 1 there.
    bool flag = true;
    // Only the low 32 bits of init count for a Bool.
    EXPECT_EQ(MakeNode(XpIniNodeBool, 0x100000000ull)->GetValue(&flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(MakeNode(XpIniNodeBool, 0x100000001ull)->GetValue(&flag), 0);
    EXPECT_TRUE(flag);
    // -5 becomes 2^64 - 5 as an unsigned argument and must come back as -5. The 2^40 case shows
    // that an Int keeps more than 32 bits.
    EXPECT_EQ(IntOf(MakeNode(XpIniNodeInt, static_cast<unsigned long long>(-5LL)).get()), -5);
    EXPECT_EQ(IntOf(MakeNode(XpIniNodeInt, 1ull << 40).get()), 1LL << 40);
    char text[] = "copied";
    auto string = MakeNode(XpIniNodeString, TextInit(text));
    // Changing the caller's buffer after creation would show through if the node had kept the
    // address instead of a copy.
    text[0] = 'X';
    EXPECT_EQ(Text(string.get()), "copied");
    EXPECT_EQ(Text(MakeNode(XpIniNodeString, 0).get()), "");
    // Real and Date ignore init: 12345 yields 0.0 and an invalid date. Both variables start with a
    // different state, so a read that wrote nothing would fail here.
    double real = 1.0;
    EXPECT_EQ(MakeNode(XpIniNodeReal, 12345)->GetValue(&real), 0);
    EXPECT_EQ(real, 0.0);
    XpDateTime date(2006, 5, 17, 13, 4, 9);
    EXPECT_EQ(MakeNode(XpIniNodeDate, 12345)->GetValue(&date), 0);
    EXPECT_FALSE(date.IsValid());

    // A non-null dummy that is never dereferenced. It shows that a failed creation resets the
    // caller's pointer to null and does not leave it as it was.
    XpIniElement* node = reinterpret_cast<XpIniElement*>(1);
    EXPECT_EQ(XpIniDict::allocIniNode(static_cast<XpIniNodeType>(8), &node, 0), 0x8507);
    EXPECT_EQ(node, nullptr);
    node = reinterpret_cast<XpIniElement*>(1);
    EXPECT_EQ(XpIniDict::allocIniNode(static_cast<XpIniNodeType>(-1), &node, 0), 0x8507);
    EXPECT_EQ(node, nullptr);
}

// Texts are kept in place up to 15 bytes and in a block of their own beyond: a text changed across
// that length in either direction reads back whole.
TEST(IniTreeTest, TextsOfEveryLengthAcrossTheShortForm)
{
    XpIniString node("start");
    // The order matters, because one node is reused: 15 to 16 and 3 to 100 grow past the limit, 40
    // to 15 and 16 to 0 shrink back below it.
    for (std::size_t length : {0u, 14u, 15u, 16u, 40u, 15u, 3u, 100u, 16u, 0u})
    {
        // The fill letter follows the length, for example 'p' for 15 and 'q' for 16, so bytes left
        // over from the previous text would be noticed.
        const std::string text(length, static_cast<char>('a' + length % 26));
        ASSERT_EQ(node.SetValue(text.c_str()), 0);
        EXPECT_EQ(Text(&node), text) << length;
    }
}

// Every kind answers exactly its own accessors; all others refuse and leave the out-value alone.
TEST(IniTreeTest, AccessorsAnswerOnlyTheirOwnKind)
{
    // The values serve as loop indexes, so AccessorCount must stay last. A new entry also needs a
    // case in the switch below; without one, result stays -1 and matches neither expected code.
    enum Accessor
    {
        GetBool,
        GetLong,
        GetLongLong,
        GetDouble,
        GetString,
        GetDate,
        GetMemory,
        SetLongLong,
        SetDouble,
        SetText,
        SetDateBase,
        SetMemoryBase,
        AccessorCount
    };
    struct Case
    {
        XpIniNodeType type;
        std::vector<Accessor> supported;
    };
    // Lists what works through a base pointer. Bool, Date and MemChunk have no setter here, since
    // theirs are reached only through the concrete type, as a later test shows.
    const Case cases[] = {
        {XpIniNodeBool, {GetBool}},
        {XpIniNodeInt, {GetLong, GetLongLong, SetLongLong}},
        {XpIniNodeReal, {GetDouble, SetDouble}},
        {XpIniNodeString, {GetString, SetText}},
        {XpIniNodeMemChunk, {GetMemory}},
        {XpIniNodeDate, {GetDate}},
        {XpIniNodeArray, {}},
        {XpIniNodeDict, {}},
    };
    for (const Case& c : cases)
    {
        // A String node reads init as an address, so the plain 1 used for the other kinds would be
        // an invalid pointer.
        auto node = MakeNode(c.type, c.type == XpIniNodeString ? TextInit("s") : 1);
        for (int a = 0; a < AccessorCount; ++a)
        {
            // The out-values are made afresh for each accessor with recognisable contents, so a
            // write by a refusing accessor can be detected.
            bool b = true;
            long l = 77;
            long long ll = 77;
            double d = 77.0;
            XpStringT<char> s("keep");
            XpDateTime dt(2001, 2, 3, 4, 5, 6);
            XpMemoryFile m;
            long result = -1;
            // Setters have no out-value and leave this true. For a supported getter it may turn
            // false, which is why it is checked only on refusal.
            bool untouched = true;
            switch (a)
            {
            case GetBool:
                result = node->GetValue(&b);
                untouched = b;
                break;
            case GetLong:
                result = node->GetValue(&l);
                untouched = l == 77;
                break;
            case GetLongLong:
                result = node->GetValue(&ll);
                untouched = ll == 77;
                break;
            case GetDouble:
                result = node->GetValue(&d);
                untouched = d == 77.0;
                break;
            case GetString:
                result = node->GetValue(&s);
                untouched = s == "keep";
                break;
            case GetDate:
                result = node->GetValue(&dt);
                untouched = dt.IsValid();
                break;
            case GetMemory:
                // Two bytes are put in first so that a refusing node that emptied the target would
                // be caught.
                m.Write("xy", 2, nullptr);
                result = node->GetValue(&m);
                untouched = m.GetSize() == 2;
                break;
            case SetLongLong:
                result = node->SetValue(5LL);
                break;
            case SetDouble:
                result = node->SetValue(5.0);
                break;
            case SetText:
                result = node->SetValue("t");
                break;
            case SetDateBase:
                result = node->SetValue(dt);
                break;
            case SetMemoryBase:
                result = node->SetValue(m);
                break;
            }
            const bool supported = std::find(c.supported.begin(), c.supported.end(),
                                             static_cast<Accessor>(a)) != c.supported.end();
            SCOPED_TRACE(testing::Message() << "kind " << c.type << " accessor " << a);
            if (supported)
            {
                EXPECT_EQ(result, 0);
            }
            else
            {
                EXPECT_EQ(result, 0x8501);
                EXPECT_TRUE(untouched);
            }
        }
    }
}

TEST(IniTreeTest, IntReadsAs32BitsWithRangeCheck)
{
    struct Case
    {
        long long value;
        long expected32;
        long code;
    };
    // The 32-bit read delivers the low 32 bits even when it reports 0x8509: 2147483648 is
    // 0x80000000 and reads as -2147483648, and 4294967297 is 2^32 + 1 and reads as 1.
    const Case cases[] = {
        {0, 0, 0},
        {-1, -1, 0},
        {2147483647LL, 2147483647L, 0},
        {-2147483648LL, -2147483648L, 0},
        {2147483648LL, -2147483648L, 0x8509},
        {4294967296LL, 0, 0x8509},
        {4294967297LL, 1, 0x8509},
        {-4294967296LL, 0, 0x8509},
    };
    for (const Case& c : cases)
    {
        XpIniInt node(c.value);
        // The preset is none of the expected results, so the check below proves that the out-value
        // is written on a range error too, unlike on a refusal by the wrong kind.
        long value = 12345;
        EXPECT_EQ(node.GetValue(&value), c.code) << c.value;
        EXPECT_EQ(value, c.expected32) << c.value;
        // The 64-bit read of the same node has no range error and returns the full value.
        long long full = 0;
        EXPECT_EQ(node.GetValue(&full), 0);
        EXPECT_EQ(full, c.value);
    }
}

TEST(IniTreeTest, OwnSettersOfBoolDateAndMemChunk)
{
    XpIniBool flag(0);
    // The same object is called through its base and through its own type, because the outcome
    // depends on the static type: the base call is refused, the concrete one stores. Date and
    // MemChunk below follow the same pattern.
    XpIniElement& flagBase = flag;
    EXPECT_EQ(flagBase.SetValue(1LL), 0x8501);
    // Any nonzero number counts as true; 2 is used to show that it need not be 1.
    EXPECT_EQ(flag.SetValue(2L), 0);
    bool b = false;
    EXPECT_EQ(flag.GetValue(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(flag.SetValue(0L), 0);
    EXPECT_EQ(flag.GetValue(&b), 0);
    EXPECT_FALSE(b);

    XpIniDate date;
    XpDateTime when(2006, 5, 17, 13, 4, 9);
    XpIniElement& dateBase = date;
    EXPECT_EQ(dateBase.SetValue(when), 0x8501);
    EXPECT_EQ(date.SetValue(when), 0);
    XpDateTime back;
    EXPECT_EQ(date.GetValue(&back), 0);
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(back, when);
    // An invalid date is a legal value to store. It replaces the earlier one, and reading it
    // succeeds with an invalid result.
    EXPECT_EQ(date.SetValue(XpDateTime()), 0);
    EXPECT_EQ(date.GetValue(&back), 0);
    EXPECT_FALSE(back.IsValid());

    XpIniMemChunk chunk;
    XpMemoryFile source;
    source.Write("abcdef", 6, nullptr);
    XpIniElement& chunkBase = chunk;
    EXPECT_EQ(chunkBase.SetValue(source), 0x8501);
    EXPECT_EQ(chunk.SetValue(source), 0);
    // A longer target is emptied first, so only the node's bytes remain.
    XpMemoryFile target;
    target.Write("0123456789", 10, nullptr);
    EXPECT_EQ(chunk.GetValue(&target), 0);
    ASSERT_EQ(target.GetSize(), 6);
    EXPECT_EQ(std::memcmp(target.GetBuffer(), "abcdef", 6), 0);
    // Replacing with fewer bytes and with none.
    XpMemoryFile shorter;
    shorter.Write("xy", 2, nullptr);
    EXPECT_EQ(chunk.SetValue(shorter), 0);
    EXPECT_EQ(chunk.GetValue(&target), 0);
    ASSERT_EQ(target.GetSize(), 2);
    EXPECT_EQ(std::memcmp(target.GetBuffer(), "xy", 2), 0);
    XpMemoryFile empty;
    EXPECT_EQ(chunk.SetValue(empty), 0);
    EXPECT_EQ(chunk.GetValue(&target), 0);
    EXPECT_EQ(target.GetSize(), 0);
    // A node changed after the copy does not change the copy.
    EXPECT_EQ(chunk.SetValue(source), 0);
    XpMemoryFile copy;
    EXPECT_EQ(chunk.GetValue(&copy), 0);
    EXPECT_EQ(chunk.SetValue(shorter), 0);
    ASSERT_EQ(copy.GetSize(), 6);
    EXPECT_EQ(std::memcmp(copy.GetBuffer(), "abcdef", 6), 0);
}

TEST(IniTreeTest, DictionaryPathsNeedEveryLevel)
{
    XpIniDict dict;
    // A failed add leaves nothing behind: the missing level "A" is not created on the way, so the
    // size stays 0.
    EXPECT_EQ(dict.AddElement("A/B", XpIniNodeInt, 1), 0x8502);
    EXPECT_EQ(dict.GetSize(), 0);
    EXPECT_EQ(dict["A/B"], nullptr);
    EXPECT_EQ(dict.RemoveElement("A/B"), 0x8502);

    ASSERT_EQ(dict.AddElement("A", XpIniNodeDict, 0), 0);
    ASSERT_EQ(dict.AddElement("A/B", XpIniNodeInt, 42), 0);
    EXPECT_EQ(IntOf(dict["A/B"]), 42);
    // Size counts direct children only: A holds B, and the root holds just A.
    EXPECT_EQ(dict["A"]->GetSize(), 1);
    EXPECT_EQ(dict.GetSize(), 1);

    // An existing key keeps its node and value.
    EXPECT_EQ(dict.AddElement("A/B", XpIniNodeString, TextInit("new")), 0x8508);
    EXPECT_EQ(IntOf(dict["A/B"]), 42);
    EXPECT_EQ(dict.AddElement("A", XpIniNodeDict, 0), 0x8508);
    EXPECT_EQ(IntOf(dict["A/B"]), 42);

    // A leaf in the middle of a path.
    EXPECT_EQ(dict.AddElement("A/B/C", XpIniNodeInt, 1), 0x8501);
    EXPECT_EQ(dict.RemoveElement("A/B/C"), 0x8501);
    EXPECT_EQ(dict["A/B/C"], nullptr);

    // The empty key is a key like any other: "/x" is x below "", "A/" is "" below A.
    ASSERT_EQ(dict.AddElement("", XpIniNodeDict, 0), 0);
    ASSERT_EQ(dict.AddElement("/x", XpIniNodeInt, 7), 0);
    // The lookup is split in two steps here, first the child under the empty key and then x
    // relative to it, to confirm where "/x" was stored.
    EXPECT_EQ(IntOf(dict[""]->operator[]("x")), 7);
    ASSERT_EQ(dict.AddElement("A/", XpIniNodeString, TextInit("empty key")), 0);
    EXPECT_EQ(Text(dict["A/"]), "empty key");

    ASSERT_EQ(dict.AddElement("A/C", XpIniNodeDict, 0), 0);
    ASSERT_EQ(dict.AddElement("A/C/D", XpIniNodeBool, 1), 0);
    EXPECT_EQ(dict.RemoveElement("A/B"), 0);
    EXPECT_EQ(dict["A/B"], nullptr);
    EXPECT_NE(dict["A/C/D"], nullptr);
    EXPECT_EQ(dict.RemoveElement("A/B"), 0x8502);
    // Removing a container takes its whole subtree along, so A/C/D is gone as well. Only the entry
    // under the empty key is left, hence size 1.
    EXPECT_EQ(dict.RemoveElement("A"), 0);
    EXPECT_EQ(dict["A"], nullptr);
    EXPECT_EQ(dict["A/C/D"], nullptr);
    EXPECT_EQ(dict.GetSize(), 1);

    // The position forms stay the base's on a dictionary.
    EXPECT_EQ(dict[0], nullptr);
    EXPECT_EQ(dict.AddElement(0, XpIniNodeInt, 1), 0x8501);
    EXPECT_EQ(dict.RemoveElement(0), 0x8501);
}

TEST(IniTreeTest, DictionaryKeepsKeysInByteOrder)
{
    XpIniDict dict;
    // Inserted out of order, so the sorted result cannot come from insertion order.
    for (const char* key : {"b", "\xC3\xA9", "B", "a", "", "ab"})
    {
        ASSERT_EQ(dict.AddElement(key, XpIniNodeInt, 0), 0);
    }
    std::vector<std::string> order;
    // Saved entries come out in the map's order; read them back through the memory form.
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(dict.SaveToMemFile(&bytes), 0);
    const std::string xml(bytes.begin(), bytes.end());
    std::size_t at = 0;
    while ((at = xml.find("<key>", at)) != std::string::npos)
    {
        // Skips the five characters of "<key>", which also moves the next search past this match.
        // An empty key gives an empty substring.
        at += 5;
        order.push_back(xml.substr(at, xml.find("</key>", at) - at));
    }
    // Bytes compare as unsigned: 'B' is 0x42, 'a' 0x61, 'b' 0x62 and the last key starts with
    // 0xC3. With signed chars 0xC3 would be negative and sort before 'B'.
    EXPECT_EQ(order, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(IniTreeTest, ArrayPositionsAndPaths)
{
    XpIniArray array;
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_EQ(array.AddElement(k, XpIniNodeInt, static_cast<unsigned long long>(k * 10)), 0);
    }
    // With three elements, 3 is the highest position that can be added; 4 would leave a gap. Only
    // -1 has a special meaning among the negatives tried, and only for adding.
    EXPECT_EQ(array.AddElement(4, XpIniNodeInt, 0), 0x8502);
    EXPECT_EQ(array.AddElement(-2, XpIniNodeInt, 0), 0x8502);
    EXPECT_EQ(array.RemoveElement(3), 0x8502);
    EXPECT_EQ(array.RemoveElement(-1), 0x8502);
    EXPECT_EQ(array.GetSize(), 3);
    // From 0, 10, 20: position 3 equals the size and appends 30, -1 appends 40, and position 1
    // inserts 5 and shifts the rest up.
    EXPECT_EQ(array.AddElement(3, XpIniNodeInt, 30), 0);
    EXPECT_EQ(array.AddElement(-1, XpIniNodeInt, 40), 0);
    EXPECT_EQ(array.AddElement(1, XpIniNodeInt, 5), 0);
    ASSERT_EQ(array.GetSize(), 6);
    const long long expected[] = {0, 5, 10, 20, 30, 40};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(IntOf(array[k]), expected[k]);
    }
    EXPECT_EQ(array[6], nullptr);
    EXPECT_EQ(array[-1], nullptr);
    EXPECT_EQ(array.RemoveElement(1), 0);
    EXPECT_EQ(IntOf(array[1]), 10);
    EXPECT_EQ(array.GetSize(), 5);

    // Paths: the first level is atoi of the whole path.
    XpIniArray list;
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_EQ(list.AddElement(-1, XpIniNodeDict, 0), 0);
        ASSERT_EQ(list.AddElement((std::to_string(k) + "/Name").c_str(), XpIniNodeInt,
                                  static_cast<unsigned long long>(k)),
                  0);
    }
    EXPECT_EQ(IntOf(list["2/Name"]), 2);
    // atoi gives 0 for text without leading digits, so "x/Name" reaches element 0.
    EXPECT_EQ(IntOf(list["x/Name"]), 0);
    EXPECT_EQ(IntOf(list["1"]->operator[]("Name")), 1);
    EXPECT_NE(list["2"], nullptr);
    EXPECT_EQ(list["3/Name"], nullptr);
    EXPECT_EQ(list.AddElement("3/Name", XpIniNodeInt, 0), 0x8502);
    EXPECT_EQ(list.RemoveElement("3/Name"), 0x8502);
    // Numbers beyond int are out of range, not undefined.
    EXPECT_EQ(list["99999999999999999999/Name"], nullptr);
    EXPECT_EQ(list.AddElement("99999999999999999999", XpIniNodeInt, 0), 0x8502);
    EXPECT_EQ(list.AddElement("-99999999999999999999", XpIniNodeInt, 0), 0x8502);
    // "-1" appends, as position -1 does.
    EXPECT_EQ(list.AddElement("-1", XpIniNodeInt, 9), 0);
    EXPECT_EQ(IntOf(list[3]), 9);
    EXPECT_EQ(list.RemoveElement("1/Name"), 0);
    EXPECT_EQ(list["1/Name"], nullptr);
    // Later elements move down by one, so the dictionary that was at 2, whose Name is 2, is now
    // found at 1.
    EXPECT_EQ(list.RemoveElement("0"), 0);
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_EQ(IntOf(list["1/Name"]), 2);

    // Reached through a dictionary.
    XpIniDict root;
    ASSERT_EQ(root.AddElement("L", XpIniNodeArray, 0), 0);
    ASSERT_EQ(root.AddElement("L/0", XpIniNodeDict, 0), 0);
    ASSERT_EQ(root.AddElement("L/0/k", XpIniNodeString, TextInit("v")), 0);
    EXPECT_EQ(Text(root["L/0/k"]), "v");
    EXPECT_EQ(root.AddElement("L/5", XpIniNodeInt, 0), 0x8502);
}

TEST(IniTreeTest, ClearAndFree)
{
    XpIniDict* root = XpIniDictAlloc();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->AddElement("A", XpIniNodeArray, 0), 0);
    // "-1" appends to the array below A, and the new dictionary is then addressed as position 0.
    ASSERT_EQ(root->AddElement("A/-1", XpIniNodeDict, 0), 0);
    ASSERT_EQ(root->AddElement("A/0/s", XpIniNodeString, TextInit("x")), 0);
    ASSERT_EQ(root->AddElement("B", XpIniNodeInt, 1), 0);
    root->clear();
    EXPECT_EQ(root->GetSize(), 0);
    // The root stays usable after clear. Adding A again succeeds, and with another kind, where a
    // surviving key would give 0x8508.
    EXPECT_EQ(root->AddElement("A", XpIniNodeInt, 3), 0);
    XpIniDictFree(root); // the sanitizer build reports a leak if the tree stayed

    XpIniDict local;
    ASSERT_EQ(local.AddElement("k", XpIniNodeInt, 3), 0);
    XpIniDictFree(&local); // not made by XpIniDictAlloc: untouched
    EXPECT_EQ(IntOf(local["k"]), 3);
    XpIniDictFree(nullptr);

    // Children that a dictionary makes are not roots.
    ASSERT_EQ(local.AddElement("child", XpIniNodeDict, 0), 0);
    // If this call deleted the child, its parent would keep a dangling pointer and delete it a
    // second time later. The cast is valid because the node was created as a Dict.
    XpIniDictFree(static_cast<XpIniDict*>(local["child"]));
    EXPECT_NE(local["child"], nullptr);
}

} // namespace
