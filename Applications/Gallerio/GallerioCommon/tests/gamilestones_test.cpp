// The start-up milestones: nothing stamped until enabled, the first mark of each kept, a screenful of
// tiles, and the JSON the autotest state carries.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "GaMilestones.h"

namespace
{

class GaMilestonesTest : public ::testing::Test
{
protected:
    void TearDown() override { GaMilestones::Reset(); }
};

// The value after "name": in the JSON, as the driver reads it.
double ValueOf(const std::string& json, const std::string& name)
{
    const std::size_t at = json.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + name.size() + 4, nullptr);
}

TEST_F(GaMilestonesTest, OnlyEnabledMarksCountTheFirstButIdleTheLast)
{
    GaMilestones::Mark(GaMilestone::mapped);
    EXPECT_FALSE(GaMilestones::IsPending(GaMilestone::mapped));
    EXPECT_EQ(GaMilestones::Json(), "{\"mapped\": null, \"firstScreenful\": null, \"idle\": null, \"quitRequested\": null}");

    GaMilestones::Enable();
    EXPECT_TRUE(GaMilestones::IsPending(GaMilestone::mapped));
    const double before = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    GaMilestones::Mark(GaMilestone::mapped);
    const std::string first = GaMilestones::Json();
    EXPECT_FALSE(GaMilestones::IsPending(GaMilestone::mapped));
    GaMilestones::Mark(GaMilestone::mapped);
    EXPECT_EQ(GaMilestones::Json(), first) << "a later mark changes nothing";
    // Monotonic-clock milliseconds, comparable with another process's clock.
    EXPECT_GE(ValueOf(first, "mapped"), before - 0.001);
    EXPECT_LT(ValueOf(first, "mapped"), before + 60000);
    EXPECT_NE(first.find("\"idle\": null"), std::string::npos);

    // The items settle again after a later folder: idle is the last time.
    GaMilestones::Mark(GaMilestone::idle);
    const double firstIdle = ValueOf(GaMilestones::Json(), "idle");
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < later)
    {
    }
    GaMilestones::Mark(GaMilestone::idle);
    EXPECT_GT(ValueOf(GaMilestones::Json(), "idle"), firstIdle);

    const std::string atQuit = GaMilestones::JsonAtQuit();
    EXPECT_GE(ValueOf(atQuit, "quitRequested"), ValueOf(atQuit, "mapped"));
    EXPECT_EQ(ValueOf(atQuit, "mapped"), ValueOf(first, "mapped"));
}

TEST_F(GaMilestonesTest, ScreenfulIsFortyTilesEveryItemOrAsManyAsFit)
{
    const struct
    {
        long shown, items, past;
        bool screenful;
    } cases[] = {{0, 0, 0, false}, {0, 10, 0, false}, {9, 10, 0, false}, {10, 10, 0, true}, {39, 2000, 0, false},
                 {40, 2000, 0, true}, {48, 2000, 0, true}, {40, 40, 0, true},
                 // A strip of 9 with the rest placed past its edge; none drawn yet is no screenful.
                 {9, 2000, 1, true}, {0, 2000, 5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GaMilestones::IsScreenful(c.shown, c.items, c.past), c.screenful) << c.shown << " of " << c.items;
}

} // namespace
