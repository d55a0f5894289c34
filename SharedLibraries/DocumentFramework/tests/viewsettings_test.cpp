// A document's view settings: the starting values, the zoom limits of both programs and the stack of
// saved ratios.

#include "HfProgramKind.h"
#include "HfViewSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The program kind is process-wide; each test leaves the browser set.
class ViewSettings : public ::testing::Test
{
protected:
    // gtest calls this after a failed assertion too, so a test that stopped as the converter does
    // not change the next one.
    void TearDown() override { HfSetProgramKind(HfProgramKind::Browser); }
};

} // namespace

TEST_F(ViewSettings, StartsAtAFifthWithNothingSaved)
{
    HfViewSettings settings;
    EXPECT_EQ(settings.GetZoomRatio(), 0.2);
    EXPECT_EQ(settings.GetZoomMode(), hfZoomModeFree);
    // An empty stack answers 0.0 and reports no error, so a caller has to check the value before
    // zooming with it.
    EXPECT_EQ(settings.PopZoomRatio(), 0.0);
    EXPECT_FALSE(settings.IsDualPreviewMode());
    EXPECT_EQ(settings.GetPickUpColorMode(), hfPickUpColorModeNone);
    EXPECT_EQ(settings.GetOobCheckFlags(), 0ul);
    EXPECT_EQ(settings.GetVisibleRect(), XpRectTemplate<long>(0, 0, 0, 0));
    EXPECT_TRUE(settings.CanZoomIn());
    EXPECT_TRUE(settings.CanZoomOut());
}

TEST_F(ViewSettings, RatiosAreClampedToTheProgramsLimits)
{
    struct Case
    {
        HfProgramKind kind;
        double requested;
        double stored;
        bool canZoomIn;
        bool canZoomOut;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The range is 0.125 to 4. A ratio at or beyond a limit ends zooming in that direction, so 8.0
    // becomes 4.0 and cannot go further in. NaN ends at the minimum for both programs. The limits
    // are exact in a double and the other ratios are stored unchanged, so plain equality will do.
    const Case cases[] = {
        {HfProgramKind::Browser, 0.05, 0.125, true, false},
        {HfProgramKind::Browser, 0.125, 0.125, true, false},
        {HfProgramKind::Browser, 1.5, 1.5, true, true},
        {HfProgramKind::Browser, 4.0, 4.0, false, true},
        {HfProgramKind::Browser, 8.0, 4.0, false, true},
        {HfProgramKind::Browser, nan, 0.125, true, false},
        // The converter keeps small ratios but still cannot zoom out below the minimum.
        {HfProgramKind::Converter, 0.05, 0.05, true, false},
        {HfProgramKind::Converter, 8.0, 4.0, false, true},
        {HfProgramKind::Converter, nan, 0.125, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.kind == HfProgramKind::Browser ? "browser " : "converter ")
                                        << c.requested);
        HfSetProgramKind(c.kind);
        HfViewSettings set;
        set.SetZoomRatio(c.requested);
        EXPECT_EQ(set.GetZoomRatio(), c.stored);
        EXPECT_EQ(set.CanZoomIn(), c.canZoomIn);
        EXPECT_EQ(set.CanZoomOut(), c.canZoomOut);

        HfViewSettings pushed;
        pushed.PushZoomRatio(c.requested);
        EXPECT_EQ(pushed.GetZoomRatio(), c.stored);
        // A push saves the ratio in force before it, the starting 0.2, and not the requested one.
        EXPECT_EQ(pushed.PopZoomRatio(), 0.2);
    }
}

TEST_F(ViewSettings, PoppingGivesTheSavedRatiosLastFirstAndLeavesTheCurrentOne)
{
    HfViewSettings settings;
    // Saves 0.2 and sets 1.0; the next push saves 1.0 and sets 10.0, cut to 4.0. Popping then
    // hands back 1.0, 0.2 and the 0.0 of an empty stack, while the current ratio stays 4.0: the
    // caller has to set a popped value itself.
    settings.PushZoomRatio(1.0);
    settings.PushZoomRatio(10.0);
    EXPECT_EQ(settings.GetZoomRatio(), 4.0);
    EXPECT_EQ(settings.PopZoomRatio(), 1.0);
    EXPECT_EQ(settings.GetZoomRatio(), 4.0);
    EXPECT_EQ(settings.PopZoomRatio(), 0.2);
    EXPECT_EQ(settings.PopZoomRatio(), 0.0);
    EXPECT_EQ(settings.GetZoomRatio(), 4.0);
}
