// The sorter's value orders and group-key orders under the standard library's debug mode: each must be
// a strict weak order, also over NaN numbers and dates, texts that are not UTF-8 and texts equal but
// for case or leading zeros; a stable sort under it keeps equal records in their previous order, and an
// ordered map accepts it. Built with _GLIBCXX_DEBUG, apart from the library (that mode changes the
// layout of the standard containers), and without GoogleTest for the same reason.

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "HbUIObjectSorterKeys.h"
#include "StrictWeakOrder.h"

#ifndef _GLIBCXX_DEBUG
#error "this check needs the standard library's debug mode"
#endif

namespace
{

int g_failures = 0;

void Expect(bool ok, const std::string& what)
{
    if (!ok)
    {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++g_failures;
    }
}

// Plain and grouped records in both directions, over every value of the set: the strict weak order,
// a debug-mode stable sort that keeps equal records in index order, and a debug-mode map.
template <class T, class F>
void CheckValueOrder(const std::string& name, const std::vector<T>& values)
{
    using Plain = HbSortData<T, F>;
    using Grouped = HbSortDataWithGroup<T, F>;
    std::vector<Plain> plain;
    std::vector<Grouped> grouped;
    // Each value twice, so that every value has an equal partner whose order must be kept.
    for (int copy = 0; copy < 2; ++copy)
        for (const T& value : values)
        {
            const long index = static_cast<long>(plain.size());
            plain.emplace_back(index, value);
            grouped.emplace_back(index, index % 3, value);
        }

    auto check = [&](const std::string& kind, auto records, auto compare)
    {
        const std::string label = name + " " + kind;
        const std::string broken = sortorder::StrictWeakOrderViolation(records, compare);
        Expect(broken.empty(), label + ": " + broken);
        std::stable_sort(records.begin(), records.end(), compare);
        for (std::size_t i = 1; i < records.size(); ++i)
        {
            Expect(!compare(records[i], records[i - 1]), label + ": not sorted at " + std::to_string(i));
            if (!compare(records[i - 1], records[i]))
                Expect(records[i - 1].index < records[i].index, label + ": equal records swapped at " + std::to_string(i));
        }
    };
    check("ascending", plain, HbUIObjectCompare<true, Plain>());
    check("descending", plain, HbUIObjectCompare<false, Plain>());
    check("grouped ascending", grouped, HbUIObjectCompare<true, Grouped>());
    check("grouped descending", grouped, HbUIObjectCompare<false, Grouped>());

    std::map<T, int, F> map;
    for (const T& value : values)
        ++map[value];
    Expect(!map.empty(), name + ": map");
}

template <class T, class Less>
void CheckKeyOrder(const std::string& name, const std::vector<T>& keys, Less less)
{
    const std::string broken = sortorder::StrictWeakOrderViolation(keys, less);
    Expect(broken.empty(), name + ": " + broken);
    std::map<T, int, Less> map(less);
    for (const T& key : keys)
        ++map[key];
    Expect(!map.empty(), name + ": map");
}

XpStringT<char> Text(const char* text)
{
    return XpStringT<char>(text);
}

} // namespace

int main()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    CheckValueOrder<double, HbStandardSortFunc<double>>(
        "double", {nan, 3.0, -nan, -1000.0, -inf, 0.0, -0.0, inf, 1e-310, -2.5, nan, 1e300});
    CheckValueOrder<long long, HbStandardSortFunc<long long>>(
        "long long", {0, -1, std::numeric_limits<long long>::min(), 12, std::numeric_limits<long long>::max(), -1});
    CheckValueOrder<long, HbStandardSortFunc<long>>("ranking", {-3, 0, 4, 2, -3, 1});

    XpDateTime invalid;
    XpDateTime fromNan(nan);
    XpDateTime beforeEpoch(-1.25); // 1899-12-29 06:00
    CheckValueOrder<XpDateTime, HbStandardSortFunc<XpDateTime>>(
        "date", {XpDateTime(2024, 5, 1, 10, 0, 0), invalid, fromNan, beforeEpoch, XpDateTime(2024, 5, 1, 10, 0, 0),
                 XpDateTime(1899, 12, 29, 18, 0, 0), XpDateTime(100, 1, 1, 0, 0, 0), XpDateTime(9999, 12, 31, 23, 59, 59),
                 XpDateTime(-1.75), fromNan});

    const std::vector<XpStringT<char>> texts = {
        Text(""),        Text("img2"),   Text("img10"),   Text("Img1"),  Text("img1"),  Text("img01"),       Text("IMG001"),
        Text("a01b1"),   Text("a1b01"),  Text("a1b1"),    Text("A"),     Text("a"),     Text("Z"),           Text("_"),
        Text("\xff"),    Text("\xc3"),   Text("a\xff"),   Text("\xc3\xa9"), Text("\xc3\x89"), Text("x.9"),   Text("x.10"),
        Text("0"),       Text("00"),     Text("123456789012345678901234567890"), Text("123456789012345678901234567891"),
        Text("file 2"),  Text("file10"), Text("/a/b"),    Text("/a/B"),  Text("\xe2\x82\xac" "1"), Text("\xf0\x9f\x93\xb7"),
    };
    CheckValueOrder<XpStringT<char>, HbStandardSortFunc<XpStringT<char>>>("byte-wise text", texts);
    CheckValueOrder<XpStringT<char>, HbCompareLogicalSortFunc>("logical text", texts);
    CheckKeyOrder("case-insensitive text", texts, CaseInsensitiveCompare());
    CheckKeyOrder("camera",
                  std::vector<CameraString>{CameraString(Text("M X"), 0), CameraString(Text("Unknown"), 1),
                                            CameraString(Text("A"), 0), CameraString(Text(""), 1), CameraString(Text("m x"), 0),
                                            CameraString(Text(""), 0), CameraString(Text("\xff"), 0), CameraString(Text("M X"), 0)},
                  std::less<CameraString>());

    if (g_failures == 0)
        std::printf("all orders are strict weak orders\n");
    return g_failures == 0 ? 0 : 1;
}
