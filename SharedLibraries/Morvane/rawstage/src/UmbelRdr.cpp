/*
 * Applies a tone gain to one tile of the red, green and blue planes, pixel by pixel, from the
 * pixel's luminance and that of its smoothed surroundings. Init allocates the two luminance tiles
 * and the work buffer, and SetManager supplies the cached adjustment data; both must come before
 * Run, which otherwise returns without touching the tile. Run builds the full luminance, passes it
 * to the upscaler with the low-pass tile, and hands both to compress_tonecurve, which scales the
 * output planes in place. Output planes are addressed in image coordinates, the luminance tiles
 * from their own zero origin.
 */
#include "UmbelRdr.h"

#include "BossAdj.h"
#include "DemoRdr.h"
#include "Manager.h"
#include "NonLinearities.h"
#include "Plane.h"
#include "Renderer.h"
#include "Scaling.h"
#include "UmbelAdj.h"
#include "UmbelParam.h"

#include <cstdint>
#include <new>

namespace tavu_morvane
{

UmbelRdr::UmbelRdr() : _boss(nullptr), _cacheMgr(nullptr), _fullY(nullptr), _lpY(nullptr), _work(nullptr)
{
}

UmbelRdr::~UmbelRdr()
{
    // The renderer and the manager are borrowed and merely forgotten, while the planes and the
    // work buffer belong to this object.
    _boss = nullptr;
    _cacheMgr = nullptr;
    delete _fullY;
    _fullY = nullptr;
    delete _lpY;
    _lpY = nullptr;
    delete[] _work;
    _work = nullptr;
}

error_t UmbelRdr::Init(Renderer* renderer, int tileSize)
{
    _boss = renderer;
    Plane* fullY = new (std::nothrow) Plane(nullptr);
    Plane* lpY = new (std::nothrow) Plane(nullptr);
    int* work = new (std::nothrow) int[2048];
    if (fullY == nullptr || lpY == nullptr || work == nullptr)
    {
        delete fullY;
        delete lpY;
        delete[] work;
        return ErrorMemory;
    }
    // The old buffers go only once all three new ones exist, so a failed allocation keeps them and
    // Init can be called again.
    delete _fullY;
    delete _lpY;
    delete[] _work;
    _fullY = fullY;
    _lpY = lpY;
    _work = work;
    error_t code = _fullY->Init(tileSize, tileSize, 8);
    if (code == ErrorNone)
        code = _lpY->Init(tileSize, tileSize, 8);
    return code;
}

void UmbelRdr::SetManager(Manager* p)
{
    _cacheMgr = p;
}

int UmbelRdr::Run(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                  Plane* ioG, Plane* ioB)
{
    if (cancel)
        return 0;
    if (_cacheMgr == nullptr || _cacheMgr->_bossAdj == nullptr || _cacheMgr->_bossAdj->umbelAdj == nullptr)
        return 0;
    UmbelAdj const& adj = *_cacheMgr->_bossAdj->umbelAdj;
    tag_UmbelParam* param = adj.param;
    if (param == nullptr || !param->varid || !param->readyDetectData || !param->readyLut)
        return 0;
    if (_boss == nullptr || _boss->demoRdr == nullptr || _fullY == nullptr || _lpY == nullptr ||
        _work == nullptr)
        return 0;
    Plane const* red = _boss->demoRdr->GetWorkPlane(5);
    Plane const* green = _boss->demoRdr->GetWorkPlane(6);
    Plane const* blue = _boss->demoRdr->GetWorkPlane(7);
    if (red == nullptr || green == nullptr || blue == nullptr)
        return 0;
    // The work planes hold one tile with a margin: a larger rectangle is left alone.
    const int w = ex - bx + 1;
    const int h = ey - by + 1;
    if (w < 1 || h < 1 || w > _fullY->Width() || h > _fullY->Height() || w > red->Width() ||
        h > red->Height())
        return 0;
    Plane const* fullRaw = _cacheMgr->GetFullRawPlane();
    Plane const* setRaw = _cacheMgr->GetPlane(PlaneRaw, conf._planeSet);
    if (fullRaw == nullptr || setRaw == nullptr || setRaw->WidthWithMargin() == 0)
        return 0;

    Scaling::make_full_Y_image(*param, bx, by, ex, ey, red, green, blue, _fullY);

    // The reduced images' geometry in the coordinates of the set: scaled by the ratio of the row strides.
    const double ratio = double(fullRaw->WidthWithMargin()) / double(setRaw->WidthWithMargin());
    int validArea[4] = {adj.validArea[0], adj.validArea[1], adj.validArea[2], adj.validArea[3]};
    int cellSize = adj.scale;
    // With strides of 4000 and 1000 the ratio is 4: a valid-area edge at 100 moves to 25, a cell
    // size of 6 becomes 1, and one of 3 truncates to 0, which is raised to 1.
    if (ratio != 1.0)
    {
        const double inv = 1.0 / ratio;
        for (int& v : validArea)
            v = int(v * inv);
        cellSize = int(cellSize * inv);
        if (cellSize == 0)
            cellSize = 1;
    }
    Scaling::upscale(*param, bx, by, ex, ey, validArea, cellSize, _fullY, _lpY, _work);
    compress_tonecurve(*param, bx, by, ex, ey, _fullY, _lpY, ioR, ioG, ioB);

    // The two probe settings overwrite the finished tile with grey: 1 shows the full luminance, 2
    // the low-pass one.
    if (conf._probeTRE == 1 || conf._probeTRE == 2)
    {
        Plane const* view = conf._probeTRE == 1 ? _fullY : _lpY;
        for (int y = by; y <= ey; ++y)
            for (int x = bx; x <= ex; ++x)
            {
                const short v = view->GetPixel(x - bx, y - by);
                ioR->GetPixel(x, y) = v;
                ioG->GetPixel(x, y) = v;
                ioB->GetPixel(x, y) = v;
            }
    }
    return 0;
}

int UmbelRdr::compress_tonecurve(tag_UmbelParam& param, int bx, int by, int ex, int ey, Plane* inY,
                                 Plane* lpY, Plane* ioR, Plane* ioG, Plane* ioB)
{
    tag_UmbelInfo const* info = param.info;
    if (info == nullptr || info->shCompToneCurveLUT == nullptr || info->shDetailGainLUT == nullptr ||
        param.nl == nullptr)
        return 0;
    unsigned short const* T = info->shCompToneCurveLUT;
    unsigned short const* D = info->shDetailGainLUT;
    const int w = info->sht_inv_white_lut;
    const int yinClamp = info->YinClamp;
    const unsigned G = info->GainLimit;
    // Last index used: 32 x range - 1, kept inside the 256-entry tables.
    int n = int(32u * param.config.d_range_conf.capture_d_range) - 1;
    // A range of 4 gives n = 127 and 8 gives 255; a range of 0 would give -1 and is raised to 0.
    n = n < 0 ? 0 : (n > 255 ? 255 : n);
    NonLinearities& nl = *param.nl;
    const unsigned short unitGain = nl.sht_simple_gamma22i(256);

    for (int y = by; y <= ey; ++y)
    {
        short const* Yrow = inY->GetAddress(0, y - by);
        short const* Lrow = lpY->GetAddress(0, y - by);
        short* r = ioR->GetAddress(0, y);
        short* g = ioG->GetAddress(0, y);
        short* b = ioB->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            const int Y = Yrow[x - bx];
            int L = Lrow[x - bx];
            int32_t p = 0;
            if (L <= 0)
                L = 0;
            else
                p = w * L;
            // p is a table position with 11 fractional bits: w = 1000 and L = 10 give 10000, so
            // idx = 4 and f = 1808, which puts the result 1808/2048 of the way from T[4] to T[5].
            const unsigned idx = (uint32_t(p) >> 11) & 0xFFFFu;
            const int f = p & 0x7FF;
            unsigned short c;
            unsigned short dg;
            // Interpolation reads entry idx + 1, so it stops below n; from n on, the last entry
            // holds.
            if (int(idx) < n)
            {
                c = static_cast<unsigned short>(T[idx] + (((int(T[idx + 1]) - int(T[idx])) * f) >> 11));
                dg = static_cast<unsigned short>(D[idx] + (((int(D[idx + 1]) - int(D[idx])) * f) >> 11));
            }
            else
            {
                c = T[n];
                dg = D[n];
            }
            const int den = yinClamp + Y;
            unsigned short gain;
            // A zero or negative denominator cannot give a usable quotient, so such pixels take
            // the curve's value for 256.
            if (den <= 0)
                gain = unitGain;
            else
            {
                // 64 bits: a large detail gain times the luminance step overflows 32 bits (the usual
                // quotient is taken in 32).
                int64_t num = (int64_t(c) << 7) + int64_t(dg) * (Y - L);
                // With c = 512, yinClamp = 0 and Y = L = 256 the numerator is 65536 and q is 256.
                // A pixel much darker than its surroundings can push the numerator below zero.
                if (num < 0)
                    num = 0;
                const int64_t q = num <= INT32_MAX ? int32_t(num) / den : num / den;
                gain = nl.sht_simple_gamma22i(static_cast<unsigned short>(q));
            }
            // The limit binds only pixels darker than their surroundings; brighter ones keep their
            // gain.
            if (Y < L && gain >= G)
                gain = static_cast<unsigned short>(G);
            auto apply = [gain](short v)
            {
                // A gain of 256 is unity here, so 512 turns 1000 into 2000; results above 32767
                // saturate.
                const int s = (int(v) * int(gain)) >> 8;
                return static_cast<short>(s >= 32768 ? 32767 : s);
            };
            r[x] = apply(r[x]);
            g[x] = apply(g[x]);
            b[x] = apply(b[x]);
        }
    }
    return 0;
}

} // namespace tavu_morvane
