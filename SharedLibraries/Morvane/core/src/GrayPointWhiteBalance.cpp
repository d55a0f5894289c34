/*
 * Derives red and blue white-balance gains from a rectangle of the raw mosaic that is taken to be
 * neutral grey. Samples are averaged separately for the four positions of the 2 x 2 pattern,
 * turned into R, G and B by the sensor's colour layout, and give the gains G / R and G / B. These
 * are mixed with the stored as-shot balance by brightness, so very dark or very bright areas count
 * little or not at all. Without a source or plane both results are 1.0.
 */
#include "BossAdj.h"

#include "Parameter.h"
#include "Plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace tavu_morvane
{

namespace
{

// A NaN fails both comparisons and comes back unchanged.
float Limit(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Single precision throughout: the results are compared with stored white balances.
void BossAdj::GrayPointWhiteBalance(float* whiteBalanceR, float* whiteBalanceB, int x0, int y0, int x1,
                                    int y1)
{
    *whiteBalanceR = 1.0f;
    *whiteBalanceB = 1.0f;
    if (sourceAdj == nullptr || _planeRaw == nullptr)
        return;
    Parameter const& sa = *sourceAdj;

    float clamp[4];
    int c[4];
    for (int p = 0; p < 4; ++p)
    {
        clamp[p] = float(sa.DigitalClamp[p]);
        c[p] = sa.demoSensorFormat[p];
    }
    // 1024 stands for 1.0. Only the layout with code 11 uses this matrix, whose fourth column
    // weights that extra colour.
    float m[3][4];
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            m[r][k] = float(sa.absLinearMtx[3 * r + k]) / 1024.0f;
        m[r][3] = float(sa.absOptionalLinearMtx[r]) / 1024.0f;
    }
    const int w = _planeRaw->Width();
    const int h = _planeRaw->Height();

    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // A narrow rectangle is widened to cover both parities.
    if (int64_t(x1) - x0 <= 2)
    {
        // A single column x0 = x1 = 10 becomes 9 to 12, two even and two odd columns. The ends
        // stop at the limits of int instead of overflowing.
        x0 = x0 == INT32_MIN ? x0 : x0 - 1;
        x1 = x1 > INT32_MAX - 2 ? INT32_MAX : x1 + 2;
    }
    if (int64_t(y1) - y0 <= 2)
    {
        y0 = y0 == INT32_MIN ? y0 : y0 - 1;
        y1 = y1 > INT32_MAX - 2 ? INT32_MAX : y1 + 2;
    }
    // A rectangle wholly outside the plane ends up with its start beyond its end, so the loops
    // count nothing.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w - 1);
    y1 = std::min(y1, h - 1);

    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int64_t num[4] = {0, 0, 0, 0};
    for (int y = y0; y <= y1; ++y)
    {
        short const* row = _planeRaw->GetAddress(0, y);
        for (int x = x0; x <= x1; ++x)
        {
            const int p = (x & 1) + 2 * (y & 1);
            sum[p] = sum[p] + (float(row[x]) - clamp[p]);
            num[p] += 1;
        }
    }
    float mean[4];
    // NaN marks a position without samples; it carries through to blend, which then keeps the
    // as-shot balance.
    for (int p = 0; p < 4; ++p)
        mean[p] = num[p] != 0 ? sum[p] / float(num[p]) : std::numeric_limits<float>::quiet_NaN();

    // Any other layout leaves all three at 1, so yy is 1 and blend 1/300: the result stays close
    // to as shot.
    float R = 1.0f;
    float G = 1.0f;
    float B = 1.0f;
    if (c[0] == 1 && c[1] == 0 && c[2] == 2 && c[3] == 1)
    {
        R = mean[1];
        G = (mean[0] + mean[3]) * 0.5f;
        B = mean[2];
    }
    else if (c[0] == 0 && c[1] == 1 && c[2] == 1 && c[3] == 2)
    {
        R = mean[0];
        G = (mean[1] + mean[2]) * 0.5f;
        B = mean[3];
    }
    else if (c[0] == 11 && c[1] == 0 && c[2] == 2 && c[3] == 1)
    {
        const float r = mean[1];
        const float g = mean[3];
        const float b = mean[2];
        const float e = mean[0];
        R = m[0][0] * r + m[0][1] * g + m[0][2] * b + m[0][3] * e;
        G = m[1][0] * r + m[1][1] * g + m[1][2] * b + m[1][3] * e;
        B = m[2][0] * r + m[2][1] * g + m[2][2] * b + m[2][3] * e;
    }

    // 32 is also the upper limit below, so a channel of 0 gets the largest gain instead of a
    // division by zero.
    float rR = 32.0f;
    float yR = 0.0f;
    if (R != 0.0f && !std::isnan(R))
    {
        rR = G / R;
        yR = 0.3f * R;
    }
    float rB = 32.0f;
    if (B != 0.0f && !std::isnan(B))
        rB = G / B;
    const float gR = Limit(rR, 0.1f, 32.0f);
    const float gB = Limit(rB, 0.1f, 32.0f);
    const float yy = (0.6f * G + yR) + 0.1f * B;

    float asShotR = 1.0f;
    float asShotB = 1.0f;
    if (sa.modelID == ModelAlder)
    {
        asShotR = float(sa.WhiteBalance[0]) / 1024.0f;
        asShotB = float(sa.WhiteBalance[2]) / 1024.0f;
    }
    else
    {
        for (int p = 0; p < 4; ++p)
        {
            if (c[p] == 0)
                asShotR = float(sa.LevelBalance[p]) / 1024.0f;
            else if (c[p] == 2)
                asShotB = float(sa.LevelBalance[p]) / 1024.0f;
        }
    }

    // For example, yy = 150 gives 0.5, 300 to 7000 give 1, 11435.5 gives 0.5 again and 15871 gives
    // about 0.
    float blend;
    if (yy < 300.0f)
        blend = yy * (1.0f / 300.0f);
    else if (yy <= 7000.0f)
        blend = 1.0f;
    else
        blend = (yy - 7000.0f) * (-1.0f / 8871.0f) + 1.0f;

    float outR = asShotR;
    float outB = asShotB;
    // A negative or NaN blend keeps the as-shot values. With asShotR = 2.0, gR = 1.5 and blend =
    // 0.5, outR is 1.75.
    if (!(blend < 0.0f) && !std::isnan(blend))
    {
        outR = asShotR * (1.0f - blend) + gR * blend;
        outB = asShotB * (1.0f - blend) + gB * blend;
    }
    *whiteBalanceR = Limit(outR, 0.2f, 5.0f);
    *whiteBalanceB = Limit(outB, 0.2f, 5.0f);
}

} // namespace tavu_morvane
