/*
 * Checks how Renderer::DefineLevel grades the difference between two Adjuster settings. Each table
 * row edits a default-constructed old/new pair and names the expected level: 100 for a raw-stage
 * change, 200 for a colour-stage change, 10000 when nothing relevant differs. Where both groups
 * change, the lower number must win. Hand-written rows cover the conditional cases, and loops over
 * member pointers then add one row per field before a single loop runs them all.
 */
#include "Adjuster.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavu_morvane
{
namespace
{

struct LevelCase
{
    std::string name;
    // Gets both sides by reference, in DefineLevel's argument order, so a case can also alter the
    // old settings.
    std::function<void(Adjuster& oldA, Adjuster& newA)> change;
    int level;
};

TEST(RenderLevel, TableOfSettingsChanges)
{
    std::vector<LevelCase> cases = {
        {"nothing", [](Adjuster&, Adjuster&) {}, 10000},
        {"colour mode alone", [](Adjuster&, Adjuster& n) { n.userSelectColorMode = ColorModeVivid; }, 10000},
        {"sharpening and NR amount", [](Adjuster&, Adjuster& n) { n.userApComGain = 5, n.userNRAmount = 10; },
         100},
        {"exposure", [](Adjuster&, Adjuster& n) { n.userExposure = 300; }, 200},
        {"grey point in grey-point mode",
         [](Adjuster& o, Adjuster& n)
         {
             // Both sides get the same mode, so the grey-point coordinate is the only difference
             // left to cause the 200.
             o.userWhiteBalanceMode = n.userWhiteBalanceMode = WhiteBalanceGrayPoint;
             n.userGrayPointX0 = 40;
         },
         200},
        {"grey point in daylight mode",
         [](Adjuster& o, Adjuster& n)
         {
             o.userWhiteBalanceMode = n.userWhiteBalanceMode = WhiteBalanceDaylight;
             n.userGrayPointY1 = 40;
         },
         10000},
        {"grey point, only the old adjuster in grey-point mode",
         [](Adjuster& o, Adjuster&)
         {
             o.userWhiteBalanceMode = WhiteBalanceGrayPoint;
             o.userGrayPointX1 = 3;
         },
         200}, // the mode itself differs
    };
    // Each field of the raw-stage group alone forces 100, each of the colour-stage group 200.
    std::vector<int Adjuster::*> rawFields = {
        &Adjuster::userEnableNR,  &Adjuster::userNRAmount,        &Adjuster::userNREdge,
        &Adjuster::userNRChroma,  &Adjuster::userTREMode,         &Adjuster::userTREShadow,
        &Adjuster::userTREHilite, &Adjuster::userTREShadowDetail, &Adjuster::userFlagHueTurnBlock};
    std::vector<int Adjuster::*> colourFields = {
        &Adjuster::userColorTemp,  &Adjuster::userTempAdjust, &Adjuster::userColorRendering,
        &Adjuster::userExposure,   &Adjuster::userSaturation, &Adjuster::userContrast,
        &Adjuster::userHue,        &Adjuster::userApComGain,  &Adjuster::userOvershoot,
        &Adjuster::userUndershoot, &Adjuster::userThreshold};
    // The number in the name is the list position: "raw field 1" is userNRAmount, expected to give
    // 100 although contrast changes too.
    for (size_t i = 0; i < rawFields.size(); ++i)
        cases.push_back({"raw field " + std::to_string(i),
                         [f = rawFields[i]](Adjuster&, Adjuster& n)
                         {
                             // A relative change differs from the old side whatever the field's
                             // default is.
                             n.*f += 7;
                             n.userContrast = 20; // a colour change as well: raw wins
                         },
                         100});
    for (size_t i = 0; i < colourFields.size(); ++i)
        cases.push_back({"colour field " + std::to_string(i),
                         [f = colourFields[i]](Adjuster&, Adjuster& n) { n.*f -= 3; }, 200});
    cases.push_back({"effect", [](Adjuster&, Adjuster& n) { n.userEffectMode = EffectSepia; }, 200});
    // Relies on the default mode not being cloudy.
    cases.push_back({"white-balance mode",
                     [](Adjuster&, Adjuster& n) { n.userWhiteBalanceMode = WhiteBalanceCloudy; }, 200});

    for (LevelCase const& c : cases)
    {
        // A fresh pair per case keeps one row's edits out of the next.
        Adjuster oldA;
        Adjuster newA;
        c.change(oldA, newA);
        // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed name tells
        // which row failed.
        EXPECT_EQ(Renderer::DefineLevel(oldA, newA), c.level) << c.name;
    }
}

} // namespace
} // namespace tavu_morvane
