/*
 * Checks two plain settings records, Adjuster and TREParameter: their defaults, their three ways
 * of copying, and for Adjuster also equality and the printed layout. A table of member pointers
 * drives the Adjuster tests, so one loop can set, bump or compare each int field, while the three
 * enumeration fields are handled by name. Distinct supplies a record in which no int field holds
 * its default, and Lines cuts captured output into rows for the layout test. A new int field needs
 * a row in the table, or the loops pass it by.
 */
#include "Adjuster.h"
#include "TREParameter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tavu_morvane;

namespace
{

using IntField = int Adjuster::*;

// The 24 int fields in order, with their defaults; the first three fields are enumerations.
struct Field
{
    // A pointer to member names the field without an object, so the same row works on whichever
    // Adjuster a test applies it to.
    IntField member;
    int defaultValue;
    bool compared; // outside the grey-point mode
};
const Field kIntFields[] = {
    {&Adjuster::userColorTemp, 6000, true},
    {&Adjuster::userTempAdjust, 0, true},
    {&Adjuster::userColorRendering, 0, true},
    {&Adjuster::userExposure, 0, true},
    {&Adjuster::userSaturation, 0, true},
    {&Adjuster::userContrast, 0, true},
    {&Adjuster::userHue, 0, true},
    {&Adjuster::userApComGain, 0, true},
    {&Adjuster::userOvershoot, 0, true},
    {&Adjuster::userUndershoot, 0, true},
    {&Adjuster::userThreshold, 0, true},
    {&Adjuster::userEnableNR, 0, true},
    {&Adjuster::userNRAmount, 0, true},
    {&Adjuster::userNREdge, 0, true},
    {&Adjuster::userNRChroma, 0, true},
    {&Adjuster::userTREMode, 0, true},
    {&Adjuster::userTREShadow, 0, true},
    {&Adjuster::userTREHilite, 50, true},
    {&Adjuster::userTREShadowDetail, 50, true},
    {&Adjuster::userFlagHueTurnBlock, 1, true},
    {&Adjuster::userGrayPointX0, 0, false},
    {&Adjuster::userGrayPointY0, 0, false},
    {&Adjuster::userGrayPointX1, 0, false},
    {&Adjuster::userGrayPointY1, 0, false},
};

// Every field set to a value of its own, different from the defaults.
Adjuster Distinct()
{
    Adjuster a;
    a.userSelectColorMode = ColorModeVivid;
    a.userEffectMode = EffectSepia;
    a.userWhiteBalanceMode = WhiteBalanceGrayPoint;
    // Values run from 101 to 124, clear of the defaults 0, 1, 50 and 6000, so a field that a copy
    // skips or swaps with another shows up.
    int v = 101;
    for (const Field& f : kIntFields)
        a.*f.member = v++;
    return a;
}

std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(AdjusterTest, DefaultsAndCopies)
{
    // The size adds up as one pointer, 27 four-byte fields (3 enumerations and 24 ints) and 4
    // bytes of tail padding: with 8-byte pointers 8 + 108 + 4 = 120. A field added to Adjuster
    // stops the build here until the table follows.
    static_assert(sizeof(Adjuster) == sizeof(void*) + 27 * 4 + 4);
    Adjuster a;
    EXPECT_EQ(a.userSelectColorMode, ColorModeUnknown);
    EXPECT_EQ(a.userEffectMode, EffectUnknown);
    EXPECT_EQ(a.userWhiteBalanceMode, WhiteBalanceUnknown);
    for (const Field& f : kIntFields)
        EXPECT_EQ(a.*f.member, f.defaultValue);

    const Adjuster source = Distinct();
    Adjuster copied(source);
    Adjuster assigned;
    assigned = source;
    Adjuster viaCopy;
    viaCopy.Copy(source);
    for (Adjuster const* b : {&copied, &assigned, &viaCopy})
    {
        EXPECT_EQ(b->userSelectColorMode, ColorModeVivid);
        EXPECT_EQ(b->userEffectMode, EffectSepia);
        EXPECT_EQ(b->userWhiteBalanceMode, WhiteBalanceGrayPoint);
        for (const Field& f : kIntFields)
            EXPECT_EQ(b->*f.member, source.*f.member);
        EXPECT_TRUE(*b == source);
        EXPECT_FALSE(*b != source);
    }
    // Init has to undo earlier values, not just serve a fresh object; assigned still holds 101 to
    // 124 at this point.
    assigned.Init();
    for (const Field& f : kIntFields)
        EXPECT_EQ(assigned.*f.member, f.defaultValue);
}

TEST(AdjusterTest, EqualityAndTheGreyPointMode)
{
    // Each compared field on its own makes two adjusters unequal; the grey point only in mode 3.
    for (white_balance mode : {WhiteBalanceDaylight, WhiteBalanceGrayPoint})
    {
        for (const Field& f : kIntFields)
        {
            Adjuster a;
            a.userWhiteBalanceMode = mode;
            Adjuster b(a);
            b.*f.member += 1;
            // Only a grey-point coordinate outside grey-point mode may differ unnoticed:
            // userGrayPointX0 at 1 against 0 is equal under daylight and unequal under
            // WhiteBalanceGrayPoint.
            const bool expectEqual = !f.compared && mode != WhiteBalanceGrayPoint;
            EXPECT_EQ(a.Equal(b), expectEqual);
            EXPECT_EQ(a == b, expectEqual);
            EXPECT_EQ(a != b, !expectEqual);
        }
    }
    Adjuster a;
    Adjuster b;
    b.userSelectColorMode = ColorModeReal;
    EXPECT_NE(a, b);
    b = a;
    b.userEffectMode = EffectNormal;
    EXPECT_NE(a, b);
    // Different modes are unequal whatever the grey points.
    b = a;
    a.userWhiteBalanceMode = WhiteBalanceGrayPoint;
    b.userWhiteBalanceMode = WhiteBalanceDaylight;
    // Both orders are checked because only one side is in grey-point mode, and a comparison that
    // asked just its left operand for the mode could give two answers.
    EXPECT_NE(a, b);
    EXPECT_NE(b, a);
}

TEST(AdjusterTest, PrintLayout)
{
    Adjuster a;
    a.userNRAmount = 17;
    a.userGrayPointY1 = -4;
    testing::internal::CaptureStdout();
    a.Print();
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    // The 28 lines are a header, 26 fields and a footer. userTREShadowDetail has no line, and
    // userNRChroma is printed before userNREdge, the reverse of the table's order.
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines.front(), "---------- User Adjuster ----------");
    EXPECT_EQ(lines.back(), "------- End of User Adjuster -------");
    const char* const labels[] = {
        "userSelectColorMode",  "userEffectMode",
        "userWhiteBalanceMode", "userColorTemp",
        "userTempAdjust",       "userColorRendering",
        "userExposure",         "userSaturation",
        "userContrast",         "userHue",
        "userApComGain",        "userOvershoot",
        "userUndershoot",       "userThreshold",
        "userEnableNR",         "userNRAmout",
        "userNRChroma",         "userNREdge",
        "userTREMode",          "userTREShadow",
        "userTREHilite",        "userFlagHueTurnBlock",
        "userGrayPointX0",      "userGrayPointY0",
        "userGrayPointX1",      "userGrayPointY1",
    };
    for (size_t i = 0; i < std::size(labels); ++i)
    {
        const std::string label = labels[i];
        // Labels are right-aligned in 20 columns. The longest, such as userFlagHueTurnBlock, fill
        // them exactly; a longer one would make the unsigned subtraction wrap and ask for a huge
        // padding string.
        EXPECT_EQ(lines[i + 1].substr(0, 20), std::string(20 - label.size(), ' ') + label);
        EXPECT_EQ(lines[i + 1].substr(20, 3), " : ");
    }
    EXPECT_EQ(lines[4], "       userColorTemp : 6000");
    EXPECT_EQ(lines[16], "         userNRAmout : 17");
    EXPECT_EQ(lines[21], "       userTREHilite : 50");
    EXPECT_EQ(lines[26], "     userGrayPointY1 : -4");
}

TEST(TREParameterTest, DefaultsAndCopies)
{
    const TREParameter d;
    EXPECT_EQ(d.GContrast, 1.0);
    EXPECT_EQ(d.DetailGain, 0.0);
    EXPECT_EQ(d.KeyControl, 0.0);
    EXPECT_EQ(d.KneeInput, 2048);
    EXPECT_EQ(d.KneeOutput, 2048);
    EXPECT_EQ(d.SatInput, 4096);
    EXPECT_EQ(d.BlAdjLevel, 0);
    EXPECT_EQ(d.BlAdjCorr, 1.0);
    EXPECT_EQ(d.YinClamp, 0);
    EXPECT_EQ(d.GainLimit, 8.0);
    EXPECT_EQ(d.HContrast, 1.0);
    EXPECT_EQ(d._force, 0);

    // Each value differs from the default checked above, so a member left out of a copy keeps its
    // default and fails below.
    TREParameter s;
    s.GContrast = 0.5;
    s.DetailGain = 1.5;
    s.KeyControl = 0.4;
    s.KneeInput = 3000;
    s.KneeOutput = 2500;
    s.SatInput = 5000;
    s.BlAdjLevel = 64;
    s.BlAdjCorr = 0.9;
    s.YinClamp = -7;
    s.GainLimit = 4.0;
    s.HContrast = 1.25;
    s._force = 1;
    TREParameter copied(s);
    TREParameter assigned;
    assigned = s;
    TREParameter viaCopy;
    viaCopy.Copy(s);
    for (TREParameter const* p : {&copied, &assigned, &viaCopy})
    {
        EXPECT_EQ(p->GContrast, 0.5);
        EXPECT_EQ(p->DetailGain, 1.5);
        // Exact comparison with 0.4, and with 0.9 below, holds only while the members keep double
        // precision; a float would round them differently.
        EXPECT_EQ(p->KeyControl, 0.4);
        EXPECT_EQ(p->KneeInput, 3000);
        EXPECT_EQ(p->KneeOutput, 2500);
        EXPECT_EQ(p->SatInput, 5000);
        EXPECT_EQ(p->BlAdjLevel, 64);
        EXPECT_EQ(p->BlAdjCorr, 0.9);
        EXPECT_EQ(p->YinClamp, -7);
        EXPECT_EQ(p->GainLimit, 4.0);
        EXPECT_EQ(p->HContrast, 1.25);
        EXPECT_EQ(p->_force, 1);
    }
}
