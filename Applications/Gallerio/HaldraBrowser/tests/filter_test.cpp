// Filters: what each filter passes over a table of items, and the expression tree they build.

#include "HbFilter.h"
#include "HbFilterExpression.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HbContents.h"
#include "XpFileType.h"

namespace
{

XpStringT<char> X(const char* text)
{
    return XpStringT<char>(text);
}

struct ItemData
{
    const char* name;
    HbRanking ranking;
    HbLabel label;
    const char* model;
    const char* lens;
    XpFileType type;
    XpFileType secondType = xpFileTypeUnknown;
};

// Rated -3 (unrated) to 4; labels none, red, green|blue, 8 (no colour bit); models and lenses with
// case and emptiness differences; a JPEG whose second file is raw.
const std::vector<ItemData> kItems = {
    {"unrated", hbRankingUnrated, 0, "", "", static_cast<XpFileType>(0x10000101)},
    {"one", 0, hbLabelRed, "M X", "L 50", static_cast<XpFileType>(0x10030402)},
    {"two", 1, hbLabelGreen | hbLabelBlue, "m x", "", static_cast<XpFileType>(0x10000201)},
    {"three", 2, 8, "M X", "L 50", static_cast<XpFileType>(0x10010402)},
    {"five", 4, hbLabelBlue, "M", "l 50", static_cast<XpFileType>(0x10000101), static_cast<XpFileType>(0x10030402)},
};

std::vector<XpSharedPtr<HbContents>> MakeItems()
{
    std::vector<XpSharedPtr<HbContents>> items;
    for (const ItemData& data : kItems)
    {
        const std::string path = std::string("/p/") + data.name;
        XpSharedPtr<HbContents> item(new HbContents(X(data.name), XpSharedPtr<HbContents>(), X(path.c_str())));
        item->SetRanking(data.ranking);
        item->SetLabel(data.label);
        item->SetModel(X(data.model));
        item->SetLensName(X(data.lens));
        item->SetFileType(data.type, 0);
        if (data.secondType != xpFileTypeUnknown)
            item->AddFilePathAndType(X((path + ".raw").c_str()), data.secondType);
        items.push_back(item);
    }
    return items;
}

// The names of the items the expression passes.
std::string Passing(const HbUIFilterExpression<bool>& expression)
{
    std::string names;
    for (const XpSharedPtr<HbContents>& item : MakeItems())
        if (expression.Evaluate(item.get()))
            names += (names.empty() ? "" : " ") + std::string(item->GetName().GetBuffer());
    return names;
}

TEST(Filters, EachFilterPassesItsItems)
{
    struct Case
    {
        std::string what;
        std::function<std::unique_ptr<HbUIFilterExpression<bool>>()> filter;
        std::string passing;
    };
    const std::vector<Case> cases = {
        {"rating -1: every item", [] { return HbFilterRating(-1).GetFilter(); }, "unrated one two three five"},
        {"rating 0: unrated only", [] { return HbFilterRating(0).GetFilter(); }, "unrated"},
        {"rating 1: exactly one star", [] { return HbFilterRating(1).GetFilter(); }, "one"},
        {"rating 5: exactly five", [] { return HbFilterRating(5).GetFilter(); }, "five"},
        {"rating 7: two stars or more", [] { return HbFilterRating(7).GetFilter(); }, "two three five"},
        {"rating 9: four or more", [] { return HbFilterRating(9).GetFilter(); }, "five"},
        {"rating 10: unrated only", [] { return HbFilterRating(10).GetFilter(); }, "unrated"},
        {"rating -2: unrated only", [] { return HbFilterRating(-2).GetFilter(); }, "unrated"},
        {"model byte-exact", [] { return HbFilterModelName(X("M X")).GetFilter(); }, "one three"},
        {"model prefix is no match", [] { return HbFilterModelName(X("M")).GetFilter(); }, "five"},
        {"empty model: items without one", [] { return HbFilterModelName(X("")).GetFilter(); }, "unrated"},
        {"lens byte-exact", [] { return HbFilterLensName(X("L 50")).GetFilter(); }, "one three"},
        {"empty lens: items without one", [] { return HbFilterLensName(X("")).GetFilter(); }, "unrated two"},
        {"label red or blue", [] { return HbFilterLabel(hbLabelRed | hbLabelBlue).GetFilter(); }, "one two five"},
        {"label without a colour bit hides all", [] { return HbFilterLabel(8 | 16).GetFilter(); }, ""},
        {"raw group: the main file only",
         [] { return HbFilterFileTypeGroup(xpFileTypeGroupRaw).GetFilter(); }, "one three"},
        {"JPEG group", [] { return HbFilterFileTypeGroup(xpFileTypeGroupJpeg).GetFilter(); }, "unrated five"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passing(*c.filter()), c.passing) << c.what;
}

TEST(Filters, RatingFilterMapsChoicesToRankingAndExactness)
{
    struct Case
    {
        HbRateFilter value;
        HbRanking ranking;
        bool exact;
    };
    for (const Case& c : std::vector<Case>{{-1, -3, false}, {0, -3, true}, {1, 0, true}, {5, 4, true},
                                           {6, 0, false}, {9, 3, false}, {10, -3, true}, {-7, -3, true}})
    {
        const HbFilterRating filter(c.value);
        EXPECT_EQ(filter.GetRanking(), c.ranking) << c.value;
        EXPECT_EQ(filter.IsExact(), c.exact) << c.value;
    }
}

TEST(Filters, JoinedExpressionsAndTheirCopiesOutliveTheirParts)
{
    std::unique_ptr<HbUIFilterExpression<bool>> joined =
        logicalExpression<std::logical_and<bool>>(nullptr, HbFilterRating(7).GetFilter());
    joined = logicalExpression<std::logical_and<bool>>(std::move(joined), HbFilterLabel(hbLabelBlue).GetFilter());
    joined = logicalExpression<std::logical_and<bool>>(std::move(joined),
                                                       HbFilterFileTypeGroup(xpFileTypeGroupTiff).GetFilter());
    EXPECT_EQ(Passing(*joined), "two");
    const std::unique_ptr<HbUIFilterExpression<bool>> copy = joined->Clone();
    joined.reset();
    EXPECT_EQ(Passing(*copy), "two");
}

} // namespace
