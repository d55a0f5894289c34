#include "ExpandGammaMaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tavu_morvane
{

namespace
{

// Truncation toward zero that stays defined for values no int holds (they come from camera curves).
int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return int(v);
}

// Single-precision contrast step shared by the normal and the dynamic Y gamma: each point moves toward
// the highest-contrast curve (c > 0) or the lowest (c <= 0) in proportion to c.
int contrastPoint(float value, int i, float c, short const* low, short const* high)
{
    const float ref = float(i + 1) * 64.0f;
    float v;
    if (c > 0)
        v = value * (((float(high[i]) - ref) * c + ref) / ref);
    else
        v = value * (((ref - float(low[i])) * c + ref) / ref);
    return v >= -0.5f ? truncToInt(v + 0.5f) : 0;
}

float contrastFactor(int userContrast)
{
    return float(userContrast) * 0.01f;
}

} // namespace

// clang-format off
const short ExpandGammaMaker::fixedExpandYGammaTable[512] = {
    4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64,
    68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128,
    132, 136, 140, 144, 148, 152, 156, 160, 164, 168, 172, 176, 180, 184, 188, 192,
    196, 200, 204, 208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 248, 252, 256,
    260, 264, 268, 272, 276, 280, 284, 288, 292, 296, 300, 304, 308, 312, 316, 320,
    324, 328, 332, 336, 340, 344, 348, 352, 356, 360, 364, 368, 372, 376, 380, 384,
    388, 392, 396, 400, 404, 408, 412, 416, 420, 424, 428, 432, 436, 440, 444, 448,
    452, 456, 460, 464, 468, 472, 476, 480, 484, 488, 492, 496, 500, 504, 508, 512,
    516, 520, 524, 528, 532, 536, 540, 544, 548, 552, 556, 560, 564, 568, 572, 576,
    580, 584, 588, 592, 596, 600, 604, 608, 612, 616, 620, 624, 628, 632, 636, 640,
    644, 648, 652, 656, 660, 664, 668, 672, 676, 680, 684, 688, 692, 696, 700, 704,
    708, 712, 716, 720, 724, 728, 732, 736, 740, 744, 748, 752, 756, 760, 764, 768,
    772, 776, 780, 784, 788, 792, 796, 800, 804, 808, 812, 816, 820, 824, 828, 832,
    836, 840, 844, 848, 852, 856, 860, 864, 868, 872, 876, 880, 883, 887, 891, 894,
    898, 901, 905, 908, 911, 914, 917, 920, 923, 926, 929, 931, 934, 936, 939, 941,
    944, 946, 948, 950, 952, 954, 956, 958, 960, 962, 964, 966, 968, 970, 972, 974,
    975, 977, 978, 980, 981, 983, 985, 986, 988, 989, 991, 992, 994, 995, 996, 997,
    998, 999, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013,
    1014, 1015, 1016, 1016, 1017, 1017, 1018, 1018, 1019, 1019, 1019, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020,
    1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020, 1020};
// clang-format on

ExpandGammaMaker::ExpandGammaMaker()
    : absMainGamma(nullptr), absNormalMainGamma(nullptr), absYGamma(nullptr), originalMain{}, sRGB{},
      old96main(nullptr), gamma_main(nullptr), main_answer(nullptr), old80y(nullptr), y_gamma(nullptr),
      fixed_y_gamma(nullptr), y_answer(nullptr)
{
}

ExpandGammaMaker::~ExpandGammaMaker()
{
    releaseVectors();
}

void ExpandGammaMaker::releaseVectors()
{
    delete old96main;
    delete gamma_main;
    delete main_answer;
    delete old80y;
    delete y_gamma;
    delete fixed_y_gamma;
    delete y_answer;
    old96main = nullptr;
    gamma_main = nullptr;
    main_answer = nullptr;
    old80y = nullptr;
    y_gamma = nullptr;
    fixed_y_gamma = nullptr;
    y_answer = nullptr;
}

error_t ExpandGammaMaker::Init()
{
    releaseVectors();
    try
    {
        old96main = new std::vector<unsigned short>(96);
        gamma_main = new std::vector<short>(512);
        main_answer = new std::vector<unsigned short>(16385);
        old80y = new std::vector<unsigned short>(128);
        y_gamma = new std::vector<short>(512);
        fixed_y_gamma = new std::vector<unsigned short>(512);
        y_answer = new std::vector<unsigned short>(2049);
    }
    catch (std::bad_alloc const&)
    {
        releaseVectors();
        return ErrorMemory;
    }
    return ErrorNone;
}

bool ExpandGammaMaker::ready() const
{
    return old96main && gamma_main && main_answer && old80y && y_gamma && fixed_y_gamma && y_answer;
}

int ExpandGammaMaker::SetMainGamma(short* newAbsMainGamma)
{
    absMainGamma = newAbsMainGamma;
    return 0;
}

int ExpandGammaMaker::SetNormalMainGamma(short* newAbsNormalMainGamma)
{
    absNormalMainGamma = newAbsNormalMainGamma;
    return 0;
}

int ExpandGammaMaker::SetYGamma(short* newAbsYGamma)
{
    absYGamma = newAbsYGamma;
    return 0;
}

int ExpandGammaMaker::GetNormalMainGamma(short* univMainGamma1D)
{
    if (absMainGamma == nullptr)
        return -1;
    short const* q = absMainGamma;
    short* table = univMainGamma1D + 32768;
    for (int s = 0; s < 2048; ++s)
    {
        const int lower = s <= 510 ? q[s] : q[511];
        const int upper = s <= 510 ? q[s + 1] : q[511];
        for (int k = 0; k < 16; ++k)
            table[16 * s + k] = short((16 - k) * lower + k * upper);
        for (int k = 0; k < 16; ++k)
            table[-16 * s - k] = short(-table[16 * s + k]);
    }
    univMainGamma1D[0] = univMainGamma1D[1];
    return 0;
}

int ExpandGammaMaker::GetExpandMainGamma(short* univMainGamma1D)
{
    if (absMainGamma == nullptr || !ready())
        return -1;
    std::copy(absMainGamma, absMainGamma + 512, gamma_main->begin());
    From512To96(*gamma_main, *old96main);
    OriginalVenlowMainGammaCode(*old96main, *main_answer);

    std::vector<unsigned short> const& a = *main_answer;
    short* table = univMainGamma1D + 32768;
    for (int m = 0; m < 16384; ++m)
    {
        const int even = 16 * a[m];
        table[2 * m] = short(even);
        table[2 * m + 1] = short((even + 16 * a[m + 1]) >> 1);
        table[-2 * m] = short(-table[2 * m]);
        table[-1 - 2 * m] = short(-table[2 * m + 1]);
    }
    univMainGamma1D[0] = short(-16 * a[16384]);
    return 0;
}

void ExpandGammaMaker::contrastAndTable(short* univYGamma1D, short* absFinalContrast,
                                        short const* absYLowestContrast, short const* absYHighestContrast,
                                        int userContrast)
{
    std::vector<unsigned short> const& ya = *y_answer;
    const float c = contrastFactor(userContrast);
    int items[512];
    for (int i = 0; i < 512; ++i)
        items[i] = contrastPoint(float(ya[4 * i]), i, c, absYLowestContrast, absYHighestContrast);

    short* F = absFinalContrast;
    for (int k = 0; k < 511; ++k)
    {
        const int a = items[k], b = items[k + 1];
        const int mid = (a + b + 1) >> 1;
        F[4 * k] = short(a);
        F[4 * k + 1] = short((a + mid + 1) >> 1);
        F[4 * k + 2] = short(mid);
        F[4 * k + 3] = short((mid + b + 1) >> 1);
    }
    for (int k = 2044; k <= 2048; ++k)
        F[k] = short(ya[2043]);

    short* table = univYGamma1D + 32768;
    for (int i = 0; i < 2048; ++i)
        for (int k = 0; k < 16; ++k)
            table[16 * i + k] = short(16 * F[i] + k * (F[i + 1] - F[i]));
    std::fill(univYGamma1D, univYGamma1D + 32769, short(0));
}

int ExpandGammaMaker::GetNormalYGamma(short* univYGamma1D, short* absFinalContrast, short* absYLowestContrast,
                                      short* absYHighestContrast, int userContrast)
{
    if (absYGamma == nullptr)
        return -1;
    short const* p = absYGamma;
    short* F = absFinalContrast;
    const float c = contrastFactor(userContrast);
    for (int i = 0; i < 512; ++i)
        F[i] = short(contrastPoint(float(p[i]), i, c, absYLowestContrast, absYHighestContrast));
    for (int i = 512; i <= 2048; ++i)
        F[i] = F[511];

    short* table = univYGamma1D + 32768;
    for (int i = 0; i < 320; ++i)
    {
        const int lower = 16 * F[i];
        const int d = (16 * F[i + 1] - 16 * F[i]) >> 6;
        for (int k = 0; k < 64; ++k)
        {
            table[64 * i + k] = short(lower + k * d);
            table[-64 * i - k] = short(-table[64 * i + k]);
        }
    }
    const short flat = short(16 * F[319]);
    for (int x = 20480; x <= 32767; ++x)
    {
        table[x] = flat;
        table[-x] = short(-flat);
    }
    univYGamma1D[0] = univYGamma1D[1];
    return 0;
}

int ExpandGammaMaker::GetDynamicYGamma(short* univYGamma1D, short* absFinalContrast,
                                       short* absYLowestContrast, short* absYHighestContrast,
                                       int userContrast, short YBend, short YEnd, short YEndFinal)
{
    if (!ready())
        return -1;
    ReadFixedYGamma(*fixed_y_gamma);
    if (OriginalVenlowDynamicYGammaCode(*fixed_y_gamma, *y_answer, YBend, YEnd, YEndFinal) != 0)
        return GetNormalYGamma(univYGamma1D, absFinalContrast, absYLowestContrast, absYHighestContrast,
                               userContrast);
    contrastAndTable(univYGamma1D, absFinalContrast, absYLowestContrast, absYHighestContrast, userContrast);
    return 0;
}

int ExpandGammaMaker::GetExpandYGamma(short* univYGamma1D, short* absFinalContrast, short* absYLowestContrast,
                                      short* absYHighestContrast, int userContrast)
{
    if (absYGamma == nullptr || !ready())
        return -1;
    std::copy(absYGamma, absYGamma + 512, y_gamma->begin());
    From512To80(*y_gamma, *old80y);
    ReadFixedYGamma(*fixed_y_gamma);
    OriginalVenlowYGammaCode(*old80y, *fixed_y_gamma, *y_answer);
    contrastAndTable(univYGamma1D, absFinalContrast, absYLowestContrast, absYHighestContrast, userContrast);
    return 0;
}

void ExpandGammaMaker::From512To96(std::vector<short> const& abs512, std::vector<unsigned short>& old96)
{
    int o = 0;
    for (int i = 0; i < 32; ++i)
        old96.at(o++) = (unsigned short)abs512.at(i);
    for (int i = 32; i <= 64; i += 2)
        old96.at(o++) = (unsigned short)abs512.at(i);
    for (int i = 68; i <= 128; i += 4)
        old96.at(o++) = (unsigned short)abs512.at(i);
    for (int i = 136; i <= 256; i += 8)
        old96.at(o++) = (unsigned short)abs512.at(i);
    for (int i = 272; i <= 496; i += 16)
        old96.at(o++) = (unsigned short)abs512.at(i);
}

void ExpandGammaMaker::From512To80(std::vector<short> const& abs512, std::vector<unsigned short>& old80)
{
    for (int i = 0; i < 128; ++i)
        old80.at(i) = (unsigned short)abs512.at(4 * i);
}

void ExpandGammaMaker::ReadFixedYGamma(std::vector<unsigned short>& fixed_gamma)
{
    for (int i = 0; i < 512; ++i)
        fixed_gamma.at(i) = (unsigned short)fixedExpandYGammaTable[i];
}

double ExpandGammaMaker::splineFunc(int index, int smPointDown, double a, double b, double c, double d)
{
    const double t = double(index - smPointDown);
    return a + b * t + c * t * t + d * t * t * t;
}

void ExpandGammaMaker::OriginalVenlowMainGammaCode(std::vector<unsigned short> const& g,
                                                   std::vector<unsigned short>& answer)
{
    // 1. The 96 points at octave-spaced knots of a 4096 scale, joined linearly.
    std::vector<double> table(4097, 0.0);
    for (int k = 0; k < 4096; ++k)
    {
        int w, lowerPoint; // knot spacing and the point index of the knot at or below k (-1: the origin)
        if (k < 256)
        {
            w = 8;
            lowerPoint = k / 8 - 1;
        }
        else if (k < 512)
        {
            w = 16;
            lowerPoint = 31 + (k - 256) / 16;
        }
        else if (k < 1024)
        {
            w = 32;
            lowerPoint = 47 + (k - 512) / 32;
        }
        else if (k < 2048)
        {
            w = 64;
            lowerPoint = 63 + (k - 1024) / 64;
        }
        else
        {
            w = 128;
            lowerPoint = 79 + (k - 2048) / 128;
        }
        const double lo = lowerPoint < 0 ? 0.0 : double(g.at(lowerPoint));
        const double hi = double(g.at(lowerPoint + 1));
        const double v = lo + (hi - lo) * (k % w) / w;
        table[k] = k >= 2048 ? std::trunc(v) : v;
    }
    table[4096] = g.at(95);

    // 2. The reference curve on the same scale, four times as long, capped at 2044.
    std::vector<double> ref(16385);
    for (int k = 0; k <= 16384; ++k)
    {
        const double t = k * (1.0 / 2044.0);
        const double s = t < 0.0031308 ? k * 0.006320939334637964 : 1.055 * std::pow(t, 1.0 / 2.4) - 0.055;
        ref[k] = std::min(860.0 * s, 2044.0);
    }

    // 3. Excess of the camera curve over the reference and where it is largest.
    std::vector<double> diff(16385, 0.0);
    for (int k = 1; k <= 4096; ++k)
        diff[k] = table[k] - ref[k];
    double maxV = diff[0];
    int countMaxV = 0;
    for (int k = 1; k <= 4096; ++k)
        if (diff[k] >= maxV)
        {
            maxV = diff[k];
            countMaxV = k;
        }

    // 4. The last crossing from above to below the reference.
    int node = -1;
    for (int f = 4096; f >= 2044; --f)
        if (diff[f - 1] > 0 && diff[f] < 0)
        {
            node = f;
            break;
        }

    // 5. No crossing: scale the reference to meet the camera curve at 2400.
    if (node < 0)
    {
        const double scale = table[2400] / ref[2400];
        for (int k = 1; k <= 16384; ++k)
            ref[k] *= scale;
        for (int k = 1; k <= 4096; ++k)
            diff[k] = table[k] - ref[k];
        countMaxV = 0;
        for (int k = 1; k <= 4096; ++k)
            if (diff[k] >= maxV)
            {
                maxV = diff[k];
                countMaxV = k;
            }
        node = 2400;
    }

    // 6., 7. The steepest straight descent from the excess down to the reference at NodeUp.
    const int nodeUp = int(node * 1.6 + 0.5);
    int nodeDown = countMaxV;
    double steepest = std::numeric_limits<double>::infinity();
    for (int k = countMaxV; k <= node; ++k)
    {
        const double grad = -diff[k] / (nodeUp - k);
        if (grad < steepest)
        {
            steepest = grad;
            nodeDown = k;
        }
    }

    // 8. The line; NodeUp == NodeDown would divide by zero and has no line to draw.
    if (nodeUp > nodeDown)
    {
        const double gradLine = -diff[nodeDown] / (nodeUp - nodeDown);
        const double interceptLine = -nodeUp * gradLine;
        for (int k = nodeDown; k <= nodeUp; ++k)
            diff[k] = k * gradLine + interceptLine;
    }
    for (int k = nodeUp + 1; k <= 16384; ++k)
        diff[k] = 0.0;

    // 9. Natural cubic spline through six knots around NodeUp.
    constexpr int n = 5; // intervals
    const int x[n + 1] = {nodeUp - 1800, nodeUp - 1200, nodeUp - 600,
                          nodeUp + 600,  nodeUp + 1200, nodeUp + 1800};
    double a[n + 1], b[n], c[n + 1], d[n], h[n], alpha[n], l[n + 1], mu[n + 1], z[n + 1];
    for (int i = 0; i <= n; ++i)
        a[i] = diff.at(x[i]);
    for (int i = 0; i < n; ++i)
        h[i] = x[i + 1] - x[i];
    for (int i = 1; i < n; ++i)
        alpha[i] = 3.0 / h[i] * (a[i + 1] - a[i]) - 3.0 / h[i - 1] * (a[i] - a[i - 1]);
    l[0] = 1.0;
    mu[0] = 0.0;
    z[0] = 0.0;
    for (int i = 1; i < n; ++i)
    {
        l[i] = 2.0 * (x[i + 1] - x[i - 1]) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
    }
    l[n] = 1.0;
    z[n] = 0.0;
    c[n] = 0.0;
    for (int j = n - 1; j >= 0; --j)
    {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (a[j + 1] - a[j]) / h[j] - h[j] * (c[j + 1] + 2.0 * c[j]) / 3.0;
        d[j] = (c[j + 1] - c[j]) / (3.0 * h[j]);
    }
    for (int j = 0; j < n; ++j)
        for (int k = x[j]; k < x[j + 1]; ++k)
            diff.at(k) = splineFunc(k, x[j], a[j], b[j], c[j], d[j]);

    // 10.
    for (int k = 0; k <= 16384; ++k)
        answer.at(k) = (unsigned short)truncToInt(ref[k] + diff[k] + 0.5);
}

void ExpandGammaMaker::OriginalVenlowYGammaCode(std::vector<unsigned short> const& org,
                                                std::vector<unsigned short> const& fix,
                                                std::vector<unsigned short>& answer)
{
    std::vector<double> tableOrg(2048, 0.0), tableFix(2048, 0.0);
    for (int k = 1; k < 2048; ++k)
    {
        const int i = std::min(k >> 4, 126);
        tableOrg[k] = org.at(i) + (double(org.at(i + 1)) - org.at(i)) * (k % 16) / 16;
        const int j = std::min(k >> 2, 510);
        tableFix[k] = fix.at(j) + (k % 4) * (double(fix.at(j + 1)) - fix.at(j)) / 4;
    }
    for (int k = 1; k < 2048; ++k)
    {
        const double x = tableFix[k];
        const double lo = std::floor(x), hi = std::ceil(x);
        if (lo == x)
            answer.at(k) = (unsigned short)truncToInt(tableOrg.at(size_t(x)));
        else
            answer.at(k) = (unsigned short)truncToInt((hi - x) * tableOrg.at(size_t(lo)) +
                                                      (x - lo) * tableOrg.at(size_t(hi)));
    }
    answer.at(2048) = answer.at(2047);
}

int ExpandGammaMaker::OriginalVenlowDynamicYGammaCode(std::vector<unsigned short> const& fx,
                                                      std::vector<unsigned short>& answer, short YBend,
                                                      short YEnd, short YEndFinal)
{
    const int yBend0 = YBend >> 6, yEnd0 = YEnd >> 6, yEndFinal0 = YEndFinal >> 6;
    // The stretch must lie inside the curve and move forward: YBend0 < YEnd0 (else a division by zero),
    // every point read (idx, idx + 1 and YEnd0) inside the 512 points, every point written inside newY.
    if (fx.size() < 512 || answer.size() < 2049 || YBend < 0 || YBend >= YEnd || YEnd > YEndFinal ||
        yBend0 >= yEnd0 || yEndFinal0 > 512)
        return -1;
    const int f = (YEndFinal - YBend) / (yEnd0 - yBend0);
    if (f < 1)
        return -1;
    for (int m = yBend0; m < yEndFinal0; ++m)
    {
        const int u = 64 * m - YBend;
        const int idx = yBend0 + u / f;
        if (idx < 0 || idx + 1 > 511)
            return -1;
    }
    if (yEndFinal0 <= 511 && yEnd0 > 511)
        return -1;

    int newY[512];
    for (int m = 0; m < yBend0; ++m)
        newY[m] = fx[m];
    for (int m = yBend0; m < yEndFinal0; ++m)
    {
        const int u = 64 * m - YBend;
        const int idx = yBend0 + u / f;
        const int frac = ((u % f) * 256) / f;
        newY[m] = ((256 - frac) * fx[idx] + frac * fx[idx + 1]) >> 8;
    }
    for (int m = yEndFinal0; m < 512; ++m)
        newY[m] = fx[yEnd0];

    answer[0] = 0;
    for (int o = 1; o < 2048; ++o)
    {
        const int hi = newY[o >> 2];
        const int lo = o < 4 ? 0 : newY[(o >> 2) - 1];
        answer[o] = (unsigned short)(lo + (o % 4) * (hi - lo) / 4);
    }
    answer[2048] = (unsigned short)newY[511];
    return 0;
}

ExpandGammaMaker& ExpandGammaMaker::operator=(ExpandGammaMaker const& obj)
{
    if (this == &obj)
        return *this;
    absMainGamma = obj.absMainGamma;
    absYGamma = obj.absYGamma;
    std::memcpy(originalMain, obj.originalMain, sizeof(originalMain));
    std::memcpy(sRGB, obj.sRGB, sizeof(sRGB));
    return *this;
}

bool ExpandGammaMaker::Equal(ExpandGammaMaker const& obj) const
{
    return absMainGamma == obj.absMainGamma && absYGamma == obj.absYGamma &&
           std::memcmp(originalMain, obj.originalMain, sizeof(originalMain)) == 0 &&
           std::memcmp(sRGB, obj.sRGB, sizeof(sRGB)) == 0;
}

} // namespace tavu_morvane
