// Both colour-space table sets and their one-time fills. Each set is filled on its first use, not at load:
// every program linking the engine would otherwise pay a million powers at start-up.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include "RowBands.h"
#include "XpThread.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace tavu_morvane
{

// Codes from 0 to 255 of the inverse 2.2 curve, indexed like the signed tables. Only the shared
// fill writes it; the private set passes null in its place.
short invGamma22shift6[65536];

short ColorSpace::gamma22[65536];
short ColorSpace::invGamma22[65536];
short ColorSpace::invSGamma[65536];
short ColorSpace::invSGamma8shift6[65536];
short ColorSpace::sGamma[65536];
short ColorSpace::FXtoX[65536];
short ColorSpace::FYtoY[65536];
short ColorSpace::FZtoZ[65536];
short ColorSpace::XtoFX[65536];
short ColorSpace::YtoFY[65536];
short ColorSpace::ZtoFZ[65536];
unsigned short ColorSpace::YtoL[65536];
short ColorSpace::LtoFY[65536];
unsigned short ColorSpace::sGamma16[65536];
unsigned short ColorSpace::gamma2216[65536];
unsigned short ColorSpace::invSGamma16[65536];
unsigned short ColorSpace::invGamma2216[65536];
bool ColorSpace::prepared = false;

short PrivateColorSpace::gamma22[65536];
short PrivateColorSpace::invGamma22[65536];
short PrivateColorSpace::invSGamma[65536];
short PrivateColorSpace::invSGamma8shift6[65536];
short PrivateColorSpace::sGamma[65536];
short PrivateColorSpace::FXtoX[65536];
short PrivateColorSpace::FYtoY[65536];
short PrivateColorSpace::FZtoZ[65536];
short PrivateColorSpace::XtoFX[65536];
short PrivateColorSpace::YtoFY[65536];
short PrivateColorSpace::ZtoFZ[65536];
unsigned short PrivateColorSpace::YtoL[65536];
short PrivateColorSpace::LtoFY[65536];
unsigned short PrivateColorSpace::sGamma16[65536];
unsigned short PrivateColorSpace::gamma2216[65536];
unsigned short PrivateColorSpace::invSGamma16[65536];
unsigned short PrivateColorSpace::invGamma2216[65536];
bool PrivateColorSpace::prepared = false;

namespace
{

// Pointers to the arrays of one set, so that a single fill serves both. It owns nothing, and each
// pointer that isn't null must lead to 65536 entries. FillShared and FillPrivate list the arrays
// by position, and two neighbours of the same type can be swapped without a compile error, so a
// new or moved field has to be matched in both lists.
struct TableSet
{
    short* gamma22;
    short* invGamma22;
    short* invGamma22shift6; // null for the private set
    short* invSGamma;
    short* invSGamma8shift6;
    short* sGamma;
    short* FXtoX;
    short* FYtoY;
    short* FZtoZ;
    short* XtoFX;
    short* YtoFY;
    short* ZtoFZ;
    unsigned short* YtoL;
    short* LtoFY;
    unsigned short* sGamma16;
    unsigned short* gamma2216;
    unsigned short* invSGamma16;
    unsigned short* invGamma2216;
};

// Scaled values are truncated toward zero, then clamped into the entry's range.
short Clamp16(int32_t t)
{
    return short(t < -32768 ? -32768 : (t > 32767 ? 32767 : t));
}

unsigned short ClampU16(int32_t t)
{
    return (unsigned short)(t < 0 ? 0 : (t > 65535 ? 65535 : t));
}

// Cuts a value with 1.0 at 16384 down to an 8-bit code. The cap of 16320 is 255 x 64, so 16384
// gives 255 and not 256; 8192 gives 128, and negative values give 0.
short Code8(int32_t t)
{
    return short(t < 0 ? 0 : (t < 16320 ? t : 16320) >> 6);
}

// 1.0 becomes 16384, so a short covers -2 up to just under 2. The value must not be NaN or too
// large for int32_t, as the conversion would be undefined.
int32_t Scale14(float v)
{
    return int32_t(v * 16384.0f);
}

// 1.0 becomes 65535, and the fraction is dropped, not rounded: 0.5 gives 32767.
int32_t Scale16(float v)
{
    return int32_t(v * 65535.0f);
}

// Everything in single precision, as the stored values depend on it.
void FillTables(TableSet const& t, int32_t begin, int32_t end)
{
    const double invLabSlope = 0.1284191601386927; // 1 / 7.787
    for (int32_t k = begin; k < end; ++k)
    {
        // The index is read in two ways. For the signed tables it is biased by 32768 with 1.0 at
        // 16384, so entry 32768 is x = 0 and entry 49152 is x = 1. The unsigned ones take k as it
        // stands: y14 reaches 1.0 at 16384, w at 65535.
        const int32_t s = k - 32768;
        const float x = float(s) * 6.1035156e-05f;
        const float u = float(k);
        const float y14 = u * 6.1035156e-05f;
        const float w = u * 1.5259022e-05f;

        // The test also keeps powf from a negative base, which gives NaN with a fractional
        // exponent. Near x = 2 the power is about 4.6, so the clamp stores 32767.
        t.gamma22[k] = Clamp16(Scale14(x > 0.0f ? powf(x, 2.1992188f) : 0.0f));

        const int32_t g = Scale14(x > 0.0f ? powf(x, 0.45470694f) : 0.0f);
        t.invGamma22[k] = Clamp16(g);
        if (t.invGamma22shift6 != nullptr)
            t.invGamma22shift6[k] = Code8(g);

        // The sRGB encoding, mirrored around zero for negative x. The factor on s is 12.92 /
        // 16384. invSGamma keeps the negative half, while the 8-bit table flattens it to 0.
        float v;
        if (x > 0.0031308f)
            v = powf(x, 0.41666666f) * 1.055f - 0.055f;
        else if (x >= -0.0031308f)
            v = float(s) * 0.0007885742f;
        else
            v = powf(-x, 0.41666666f) * -1.055f + 0.055f;
        const int32_t e = Scale14(v);
        t.invSGamma[k] = Clamp16(e);
        t.invSGamma8shift6[k] = Code8(e);

        if (x > 0.04045f)
            v = powf((x + 0.055f) * 0.94786733f, 2.4f);
        else if (x >= -0.04045f)
            v = float(s) * 4.7240833e-06f;
        else
            v = -powf((0.055f - x) * 0.94786733f, 2.4f);
        t.sGamma[k] = Clamp16(Scale14(v));

        // Inverse of the Lab function: a cube above 6/29 and a straight line below, scaled by the
        // white's X (0.9643) and Z (0.8251). The line is multiplied in double and then narrowed;
        // doing it in float could change stored entries.
        float fx, fy, fz;
        if (x > 0.206893f)
        {
            const float c = (x * x) * x;
            fx = c * 0.9643f;
            fy = c;
            fz = c * 0.8251f;
        }
        else
        {
            const float d = x - 0.13793103f;
            fx = float(double(d * 0.9643f) * invLabSlope);
            fy = float(double(d) * invLabSlope);
            fz = float(double(d * 0.8251f) * invLabSlope);
        }
        t.FXtoX[k] = Clamp16(Scale14(fx));
        t.FYtoY[k] = Clamp16(Scale14(fy));
        t.FZtoZ[k] = Clamp16(Scale14(fz));

        // The division by the white is folded into the factor: 1 / (16384 x 0.9643) is
        // 6.3294785e-05. These three tables take the unsigned index, unlike FXtoX and its
        // neighbours.
        const float tX = u * 6.3294785e-05f;
        const float fX = tX > 0.008856f ? powf(tX, 0.33333334f) : 0.0004928765f * u + 0.13793103f;
        t.XtoFX[k] = Clamp16(Scale14(fX));
        const float fY = y14 > 0.008856f ? powf(y14, 0.33333334f) : u * 0.00047528077f + 0.13793103f;
        t.YtoFY[k] = Clamp16(Scale14(fY));
        const float tZ = u * 7.397304e-05f;
        const float fZ = tZ > 0.008856f ? powf(tZ, 0.33333334f) : u * 0.0005760281f + 0.13793103f;
        t.ZtoFZ[k] = Clamp16(Scale14(fZ));
        const float L = y14 > 0.008856f ? fY * 116.0f - 16.0f : u * 0.055133056f;
        t.YtoL[k] = ClampU16(int32_t(L * 655.35f));

        t.sGamma16[k] =
            ClampU16(Scale16(w > 0.04045f ? powf((w + 0.055f) * 0.94786733f, 2.4f) : u * 1.1810389e-06f));
        t.gamma2216[k] = ClampU16(Scale16(k > 0 ? powf(w, 2.1992188f) : 0.0f));
        t.invSGamma16[k] =
            ClampU16(Scale16(w > 0.0031308f ? powf(w, 0.41666666f) * 1.055f - 0.055f : u * 0.00019714657f));
        t.invGamma2216[k] = ClampU16(Scale16(powf(w, 0.45470694f)));
        // The index has the scale of YtoL, 655.35 per unit of L. (L + 16) / 116 is stored with 1.0
        // at 16384, and 16384 / 116 is the 141.24138 here. Entry 0 gives 2259.
        t.LtoFY[k] = Clamp16(int32_t((u / 655.35f + 16.0f) * 141.24138f));
    }
}

// Each entry depends on its index only: a fill runs in bands on a few threads (a million powf calls on
// one thread hold up the program's start), each in the caller's floating-point environment.
void FillTables(TableSet const& t)
{
    std::fenv_t environment;
    std::fegetenv(&environment);
    // The lambda holds t and environment by reference, and the callers set prepared right after
    // this call, so RunInBands must not return while a band is still running.
    RunInBands(65536,
               [&](int, int begin, int end)
               {
                   std::fesetenv(&environment);
                   FillTables(t, begin, end);
               });
}

// The fills run once each; a reader that tests prepared sees it only after the last entry is written.
std::once_flag sharedFillOnce;
// One flag per set, so using one set doesn't pay for filling the other.
std::once_flag privateFillOnce;

void FillShared()
{
    // Has to exist before FillTables is called, since FillTables captures the current
    // floating-point environment and hands it to the bands. FillPrivate has no such object and
    // works in its caller's environment.
    XpTempFpuRcReset rounding;
    FillTables({ColorSpace::gamma22, ColorSpace::invGamma22, invGamma22shift6, ColorSpace::invSGamma,
                ColorSpace::invSGamma8shift6, ColorSpace::sGamma, ColorSpace::FXtoX, ColorSpace::FYtoY,
                ColorSpace::FZtoZ, ColorSpace::XtoFX, ColorSpace::YtoFY, ColorSpace::ZtoFZ, ColorSpace::YtoL,
                ColorSpace::LtoFY, ColorSpace::sGamma16, ColorSpace::gamma2216, ColorSpace::invSGamma16,
                ColorSpace::invGamma2216});
    ColorSpace::prepared = true;
}

void FillPrivate()
{
    FillTables({PrivateColorSpace::gamma22, PrivateColorSpace::invGamma22, nullptr,
                PrivateColorSpace::invSGamma, PrivateColorSpace::invSGamma8shift6, PrivateColorSpace::sGamma,
                PrivateColorSpace::FXtoX, PrivateColorSpace::FYtoY, PrivateColorSpace::FZtoZ,
                PrivateColorSpace::XtoFX, PrivateColorSpace::YtoFY, PrivateColorSpace::ZtoFZ,
                PrivateColorSpace::YtoL, PrivateColorSpace::LtoFY, PrivateColorSpace::sGamma16,
                PrivateColorSpace::gamma2216, PrivateColorSpace::invSGamma16,
                PrivateColorSpace::invGamma2216});
    PrivateColorSpace::prepared = true;
}

} // namespace

// Threads that arrive during the fill wait until it is done. If the fill throws, the flag stays
// open and the next call tries again.
void ColorSpace::PrepareGammas()
{
    std::call_once(sharedFillOnce, FillShared);
}

void PrivateColorSpace::PrepareGammas()
{
    std::call_once(privateFillOnce, FillPrivate);
}

// Holding an object of this type guarantees that the private tables are filled. They are static,
// so they stay filled after it is destroyed.
PrivateColorGamma::PrivateColorGamma()
{
    PrivateColorSpace::PrepareGammas();
}

PrivateColorGamma::~PrivateColorGamma()
{
}

} // namespace tavu_morvane
