// The timed driver's reading of the browser's state and its figures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TimingCore.h"

namespace
{

using namespace gallerio_timing;

// The fractions .125 and .5 are exact in binary, so a mismatch here means digits were lost in
// parsing, not rounding.
TEST(GallerioTimingTest, MilestonesReadFromTheAutotestState)
{
    // The null for quitRequested is a valid value: the key is present, so the parse succeeds and
    // just that member stays empty.
    const std::string state = "{\n  \"items\": 2100,\n  \"shown\": 2100,\n  \"settledMs\": 3120,\n"
                              "  \"milestones\": {\"mapped\": 81234567.125, \"firstScreenful\": 81235001.5, "
                              "\"idle\": 81237000, \"quitRequested\": null}\n}\n";
    const std::optional<Milestones> m = ParseMilestones(state);
    // ASSERT leaves the test at once, since the lines below dereference the optional.
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->mapped.value_or(0), 81234567.125);
    EXPECT_DOUBLE_EQ(m->firstScreenful.value_or(0), 81235001.5);
    EXPECT_DOUBLE_EQ(m->idle.value_or(0), 81237000);
    EXPECT_FALSE(m->quitRequested);
    EXPECT_EQ(ParseItems(state), 2100);

    // Not a state the driver can use: every key must be there with a number or null.
    for (const char* bad : {
             "{\"items\": 3}",
             "{\"milestones\": 4}",
             "{\"milestones\": {\"mapped\": 1, \"firstScreenful\": 2, \"idle\": 3}}",
             "{\"milestones\": {\"mapped\": \"1\", \"firstScreenful\": 2, \"idle\": 3, \"quitRequested\": 4}}",
             "{\"milestones\": {\"mapped\": 1, \"firstScreenful\": 2, \"idle\": 3, \"quitRequested\": 4",
             "{\"milestones\": {\"mapped\": 1}, \"firstScreenful\": 2, \"idle\": 3, \"quitRequested\": 4}",
         })
        EXPECT_FALSE(ParseMilestones(bad)) << bad;
    // A negative count and a null one both give no value, so a caller can't take either for zero
    // items.
    EXPECT_FALSE(ParseItems("{\"items\": -1}"));
    EXPECT_FALSE(ParseItems("{\"items\": null}"));
}

TEST(GallerioTimingTest, MedianAndSpread)
{
    EXPECT_FALSE(Summarise({}));
    // The values are unsorted on purpose. An even count takes the mean of the middle two, so 4, 1,
    // 3, 2 gives (2 + 3) / 2 = 2.5, and the outlier 100 moves the maximum but not the median.
    const struct
    {
        std::vector<double> values;
        double median, min, max;
    } cases[] = {
        {{7}, 7, 7, 7},
        {{5, 1, 9, 3, 7}, 5, 1, 9},
        {{4, 1, 3, 2}, 2.5, 1, 4},
        {{2, 2, 100, 2, 2}, 2, 2, 100},
    };
    for (const auto& c : cases)
    {
        const std::optional<Spread> s = Summarise(c.values);
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->median, c.median);
        EXPECT_DOUBLE_EQ(s->min, c.min);
        EXPECT_DOUBLE_EQ(s->max, c.max);
        EXPECT_EQ(s->count, c.values.size());
    }
}

TEST(GallerioTimingTest, CpuListsAsTasksetTakesThem)
{
    // "3,1-3" must come back as 1, 2, 3: in ascending order, with the repeated 3 merged. One bad
    // part rejects the whole text, so "1," gives an empty list, the same answer as for an empty
    // text.
    const struct
    {
        const char* text;
        std::vector<int> cpus;
    } cases[] = {
        {"0", {0}},         {"0-7", {0, 1, 2, 3, 4, 5, 6, 7}}, {"6,7", {6, 7}}, {"0,2,4-5", {0, 2, 4, 5}},
        {"3,1-3", {1, 2, 3}}, {"", {}},                      {"7-6", {}},    {"1,", {}},
        {"a", {}},          {"-1", {}},                        {"1-", {}},     {"99999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCpuList(c.text), c.cpus) << c.text;
}

} // namespace
