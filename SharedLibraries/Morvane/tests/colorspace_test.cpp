// The colour-space tables: landmarks, every entry against its formula, the two sets equal, one fill.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace tavu_morvane;

namespace
{

// Checks the 65536-entry lookup tables of both colour-space classes once the suite set-up has
// filled them. The shared tables are recomputed entry by entry from formulas kept in a list, then
// probed at chosen indices with literal expected values. The private tables are not recomputed: a
// byte comparison ties them to the shared ones, so the formula check carries over. The tables are
// static and common to every test in the process, so the test that overwrites entries has to put
// them back.
class ColorSpaceTables : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, so the individual tests read tables that are
    // already filled.
    static void SetUpTestSuite()
    {
        ColorSpace::PrepareGammas();
        PrivateColorSpace::PrepareGammas();
    }
};

// Turns a signed 2.14 sample into a table index: the signed tables start at -32768, so sample 0
// sits at 32768 and 1.0, which is 16384, at 49152.
int Signed(int s)
{
    return s + 32768;
}

// Each table's formula written out once more, in single precision, giving the scaled value before its
// truncation and clamp.
struct Formula
{
    char const* name;
    // Exactly one of the two table pointers is set in each row. The type matters because a 16-bit
    // entry above 32767 would read as negative through the signed pointer.
    short const* signedTable;
    unsigned short const* unsignedTable;
    // Inclusive limits the scaled value is held to: the range of the entry type, or 0 to 255 for
    // the tables of byte codes.
    int lo;
    int hi;
    // Takes the raw table index, not a sample; each formula picks its own reading of it through X,
    // U14 or W.
    float (*value)(int k);
};

// Index to value for tables with signed input, in steps of 1/16384: index 0 gives -2.0, 32768
// gives 0 and 49152 gives 1.0.
float X(int k)
{
    return float(k - 32768) * 6.1035156e-05f;
}

// Same step without the offset, for tables indexed by a non-negative value: index 16384 is 1.0 and
// the last index is just under 4.0.
float U14(int k)
{
    return float(k) * 6.1035156e-05f;
}

// Full-scale reading in steps of 1/65535, so index 65535 is 1.0. Not interchangeable with U14,
// where 1.0 is index 16384.
float W(int k)
{
    return float(k) * 1.5259022e-05f;
}

// CIE Lab forward function. The linear branch multiplies the raw index, not t, so the caller's
// slope must already hold the division by 16384 and by the white. At index 0 only the offset is
// left: 0.13793103 * 16384 = 2259.9, stored as 2259.
float LabF(float t, float slope, int k)
{
    return t > 0.008856f ? powf(t, 0.33333334f) : slope * float(k) + 0.13793103f;
}

// Inverse of the Lab function, scaled by the white component. Inputs below 0.13793103 give
// negative results: at x = 0 and white 1.0 the value is about -0.0177, or -290 once scaled.
float InvLab(int k, float white)
{
    const float x = X(k);
    if (x > 0.206893f)
        return x * x * x * white;
    return float(double((x - 0.13793103f) * white) / 7.787);
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in Formula.
// In the two shift6 rows the cap of 16320 is 255 * 64; without it an input of 1.0 would give 16384
// / 64 = 256, one more than a byte holds.
const Formula kFormulas[] = {
    {"gamma22", ColorSpace::gamma22, nullptr, -32768, 32767,
     [](int k) { return X(k) > 0 ? powf(X(k), 2.1992188f) * 16384.0f : 0.0f; }},
    {"invGamma22", ColorSpace::invGamma22, nullptr, -32768, 32767,
     [](int k) { return X(k) > 0 ? powf(X(k), 0.45470694f) * 16384.0f : 0.0f; }},
    {"invGamma22shift6", invGamma22shift6, nullptr, 0, 255,
     [](int k) { return X(k) > 0 ? std::min(powf(X(k), 0.45470694f) * 16384.0f, 16320.0f) / 64.0f : 0.0f; }},
    {"invSGamma", ColorSpace::invSGamma, nullptr, -32768, 32767,
     [](int k)
     {
         const float x = X(k);
         // The branch is chosen on the magnitude and the sign is put back afterwards, since powf
         // of a negative base with a fractional exponent is NaN.
         if (std::fabs(x) <= 0.0031308f)
             return x * 12.92f * 16384.0f;
         const float v = powf(std::fabs(x), 1.0f / 2.4f) * 1.055f - 0.055f;
         return (x > 0 ? v : -v) * 16384.0f;
     }},
    {"invSGamma8shift6", ColorSpace::invSGamma8shift6, nullptr, 0, 255,
     [](int k)
     {
         const float x = X(k);
         if (x <= 0.0f)
             return 0.0f;
         const float v = x <= 0.0031308f ? x * 12.92f : powf(x, 1.0f / 2.4f) * 1.055f - 0.055f;
         return std::min(v * 16384.0f, 16320.0f) / 64.0f;
     }},
    {"sGamma", ColorSpace::sGamma, nullptr, -32768, 32767,
     [](int k)
     {
         const float x = X(k);
         if (std::fabs(x) <= 0.04045f)
             return x / 12.92f * 16384.0f;
         const float v = powf((std::fabs(x) + 0.055f) / 1.055f, 2.4f);
         return (x > 0 ? v : -v) * 16384.0f;
     }},
    {"FXtoX", ColorSpace::FXtoX, nullptr, -32768, 32767, [](int k) { return InvLab(k, 0.9643f) * 16384.0f; }},
    {"FYtoY", ColorSpace::FYtoY, nullptr, -32768, 32767, [](int k) { return InvLab(k, 1.0f) * 16384.0f; }},
    {"FZtoZ", ColorSpace::FZtoZ, nullptr, -32768, 32767, [](int k) { return InvLab(k, 0.8251f) * 16384.0f; }},
    {"XtoFX", ColorSpace::XtoFX, nullptr, -32768, 32767,
     [](int k) { return LabF(U14(k) / 0.9643f, 7.787f / (16384.0f * 0.9643f), k) * 16384.0f; }},
    {"YtoFY", ColorSpace::YtoFY, nullptr, -32768, 32767,
     [](int k) { return LabF(U14(k), 7.787f / 16384.0f, k) * 16384.0f; }},
    {"ZtoFZ", ColorSpace::ZtoFZ, nullptr, -32768, 32767,
     [](int k) { return LabF(U14(k) / 0.8251f, 7.787f / (16384.0f * 0.8251f), k) * 16384.0f; }},
    {"YtoL", nullptr, ColorSpace::YtoL, 0, 65535,
     [](int k)
     {
         const float y = U14(k);
         // L runs from 0 to 100 and is stored times 655.35, so 100 lands on 65535; LtoFY undoes
         // the same scale.
         const float L = y > 0.008856f ? powf(y, 0.33333334f) * 116.0f - 16.0f : y * 903.3f;
         return L * 655.35f;
     }},
    {"LtoFY", ColorSpace::LtoFY, nullptr, -32768, 32767,
     [](int k) { return (float(k) / 655.35f + 16.0f) / 116.0f * 16384.0f; }},
    {"sGamma16", nullptr, ColorSpace::sGamma16, 0, 65535,
     [](int k)
     {
         const float w = W(k);
         return (w > 0.04045f ? powf((w + 0.055f) / 1.055f, 2.4f) : w / 12.92f) * 65535.0f;
     }},
    {"gamma2216", nullptr, ColorSpace::gamma2216, 0, 65535,
     [](int k) { return powf(W(k), 2.1992188f) * 65535.0f; }},
    {"invSGamma16", nullptr, ColorSpace::invSGamma16, 0, 65535,
     [](int k)
     {
         const float w = W(k);
         return (w > 0.0031308f ? powf(w, 1.0f / 2.4f) * 1.055f - 0.055f : w * 12.92f) * 65535.0f;
     }},
    {"invGamma2216", nullptr, ColorSpace::invGamma2216, 0, 65535,
     [](int k) { return powf(W(k), 0.45470694f) * 65535.0f; }},
};

TEST_F(ColorSpaceTables, EveryEntryWithinOneUnitOfItsFormula)
{
    for (Formula const& f : kFormulas)
    {
        int worst = 0;
        for (int k = 0; k < 65536; ++k)
        {
            const float v = f.value(k);
            // The limits are applied before the conversion, which then truncates toward zero:
            // 2259.9 becomes 2259 and -290.2 becomes -290.
            const int expected = v < float(f.lo) ? f.lo : (v > float(f.hi) ? f.hi : int(v));
            const int actual = f.signedTable != nullptr ? f.signedTable[k] : f.unsignedTable[k];
            // One unit of slack absorbs single-precision rounding that tips a value across an
            // integer just before truncation.
            ASSERT_LE(std::abs(actual - expected), 1) << f.name << " entry " << k;
            worst = std::max(worst, std::abs(actual - expected));
        }
        RecordProperty(f.name, worst);
    }
}

// Literal results that do not depend on the formulas above, so an error shared by a table and its
// formula would still show here. Some sit one below the round number, such as 16383 for invSGamma
// at 1.0, because the value is truncated rather than rounded.
TEST_F(ColorSpaceTables, Landmarks)
{
    struct Case
    {
        char const* what;
        int actual;
        int expected;
    };
    const Case cases[] = {
        {"gamma22 at 0", ColorSpace::gamma22[Signed(0)], 0},
        {"invGamma22 at 0", ColorSpace::invGamma22[Signed(0)], 0},
        {"invSGamma at 0", ColorSpace::invSGamma[Signed(0)], 0},
        {"sGamma at 0", ColorSpace::sGamma[Signed(0)], 0},
        {"gamma22 at 1.0", ColorSpace::gamma22[49152], 16384},
        {"invGamma22 at 1.0", ColorSpace::invGamma22[49152], 16384},
        {"invSGamma at 1.0", ColorSpace::invSGamma[49152], 16383},
        {"invSGamma8shift6 at 1.0", ColorSpace::invSGamma8shift6[49152], 255},
        {"invGamma22shift6 at 1.0", invGamma22shift6[49152], 255},
        {"FYtoY at 1.0", ColorSpace::FYtoY[49152], 16384},
        {"FXtoX at 1.0", ColorSpace::FXtoX[49152], 15799},
        {"FZtoZ at 1.0", ColorSpace::FZtoZ[49152], 13518},
        {"FYtoY above fY 1.26", ColorSpace::FYtoY[Signed(20800)], 32767},
        {"XtoFX at 0", ColorSpace::XtoFX[0], 2259},
        {"YtoFY at 0", ColorSpace::YtoFY[0], 2259},
        {"ZtoFZ at 0", ColorSpace::ZtoFZ[0], 2259},
        {"YtoL at 0", ColorSpace::YtoL[0], 0},
        {"YtoL at 1.0", ColorSpace::YtoL[16384], 65534},
        {"YtoL above 1.0", ColorSpace::YtoL[16500], 65535},
        {"LtoFY at 0", ColorSpace::LtoFY[0], 2259},
        {"LtoFY at 100", ColorSpace::LtoFY[65535], 16384},
        {"gamma2216 at 0", ColorSpace::gamma2216[0], 0},
        {"invGamma2216 at 0", ColorSpace::invGamma2216[0], 0},
        {"invSGamma16 at 0", ColorSpace::invSGamma16[0], 0},
        {"sGamma16 at 0", ColorSpace::sGamma16[0], 0},
        {"gamma22 saturated from 1.3705", ColorSpace::gamma22[Signed(22456)], 32767},
        {"sGamma floor below -1.353", ColorSpace::sGamma[Signed(-22172)], -32768},
        {"sGamma at -32768", ColorSpace::sGamma[0], -32768},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Together with the saturated cases these bracket where clamping starts: 22400 is 1.367, which
    // decodes to about 1.989 and still fits, while 22456 decodes just past 2.0.
    EXPECT_LT(ColorSpace::gamma22[Signed(22400)], 32767);
    EXPECT_GT(ColorSpace::sGamma[Signed(-22100)], -32768);

    // Non-positive values encode and decode to 0 in the power-curve tables and the code tables.
    for (int k = 0; k <= 32768; ++k)
    {
        ASSERT_EQ(ColorSpace::gamma22[k], 0) << k;
        ASSERT_EQ(ColorSpace::invGamma22[k], 0) << k;
        ASSERT_EQ(invGamma22shift6[k], 0) << k;
        ASSERT_EQ(ColorSpace::invSGamma8shift6[k], 0) << k;
    }
    // The sRGB tables are odd functions: negative values keep their sign.
    EXPECT_EQ(ColorSpace::invSGamma[Signed(-16384)], -16383);
    // Sample -8192 is -0.5, which decodes to about -0.214.
    EXPECT_LT(ColorSpace::sGamma[Signed(-8192)], 0);
}

TEST_F(ColorSpaceTables, PrivateSetEqualsSharedSet)
{
    PrivateColorSpace::PrepareGammas();
    // Checked before comparing, because two unfilled sets would also match each other.
    ASSERT_TRUE(ColorSpace::prepared);
    ASSERT_TRUE(PrivateColorSpace::prepared);
    struct Pair
    {
        char const* name;
        void const* shared;
        void const* own;
    };
    const Pair pairs[] = {
        {"gamma22", ColorSpace::gamma22, PrivateColorSpace::gamma22},
        {"invGamma22", ColorSpace::invGamma22, PrivateColorSpace::invGamma22},
        {"invSGamma", ColorSpace::invSGamma, PrivateColorSpace::invSGamma},
        {"invSGamma8shift6", ColorSpace::invSGamma8shift6, PrivateColorSpace::invSGamma8shift6},
        {"sGamma", ColorSpace::sGamma, PrivateColorSpace::sGamma},
        {"FXtoX", ColorSpace::FXtoX, PrivateColorSpace::FXtoX},
        {"FYtoY", ColorSpace::FYtoY, PrivateColorSpace::FYtoY},
        {"FZtoZ", ColorSpace::FZtoZ, PrivateColorSpace::FZtoZ},
        {"XtoFX", ColorSpace::XtoFX, PrivateColorSpace::XtoFX},
        {"YtoFY", ColorSpace::YtoFY, PrivateColorSpace::YtoFY},
        {"ZtoFZ", ColorSpace::ZtoFZ, PrivateColorSpace::ZtoFZ},
        {"YtoL", ColorSpace::YtoL, PrivateColorSpace::YtoL},
        {"LtoFY", ColorSpace::LtoFY, PrivateColorSpace::LtoFY},
        {"sGamma16", ColorSpace::sGamma16, PrivateColorSpace::sGamma16},
        {"gamma2216", ColorSpace::gamma2216, PrivateColorSpace::gamma2216},
        {"invSGamma16", ColorSpace::invSGamma16, PrivateColorSpace::invSGamma16},
        {"invGamma2216", ColorSpace::invGamma2216, PrivateColorSpace::invGamma2216},
    };
    // The comparison is bit for bit with no tolerance, and one size serves signed and unsigned
    // tables alike.
    for (Pair const& p : pairs)
        EXPECT_EQ(std::memcmp(p.shared, p.own, 65536 * sizeof(short)), 0) << p.name;
}

// Plants values the formulas cannot give at index 40000, where the input is positive, and expects
// them to survive further prepare calls and another PrivateColorGamma. A refill would overwrite
// them.
TEST_F(ColorSpaceTables, LaterPreparesFillNothing)
{
    const short keepShared = ColorSpace::gamma22[40000];
    const short keepOwn = PrivateColorSpace::invGamma22[40000];
    ColorSpace::gamma22[40000] = -7;
    PrivateColorSpace::invGamma22[40000] = -9;
    ColorSpace::PrepareGammas();
    PrivateColorSpace::PrepareGammas();
    PrivateColorGamma another;
    // EXPECT rather than ASSERT, so a failure still reaches the restoring lines below.
    EXPECT_EQ(ColorSpace::gamma22[40000], -7);
    EXPECT_EQ(PrivateColorSpace::invGamma22[40000], -9);
    ColorSpace::gamma22[40000] = keepShared;
    PrivateColorSpace::invGamma22[40000] = keepOwn;
}

} // namespace
