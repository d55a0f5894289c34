/*
 * Runs the noise-reduction stage on one tile in two steps that meet in img_bsnr. The first step
 * fills img_bsnr from the raw plane, moving from plane to tile coordinates, and the second fills
 * targetRaw from it; each step is a kernel or, when switched off, a plain copy. Init has to build
 * the planes before Run, and SetManager supplies the adjusters whose switches choose the kernels.
 */
#include "NoiseReductionRdr.h"

#include "BossAdj.h"
#include "Manager.h"
#include "NoiseReductionAdj.h"
#include "Parameter.h"
#include "Plane.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace tavu_morvane
{

NoiseReductionRdr::NoiseReductionRdr()
    : renderer(nullptr), cacheMgr(nullptr), sourceAdj(nullptr), noiseReductionAdj(nullptr), img_H(nullptr),
      img_L(nullptr), img_bsnr(nullptr), wp0(nullptr), wp1(nullptr), wp2(nullptr), tileSize(0), div_table{}
{
}

NoiseReductionRdr::~NoiseReductionRdr()
{
    for (Plane** p : {&img_H, &img_L, &img_bsnr, &wp0, &wp1, &wp2})
    {
        delete *p;
        *p = nullptr;
    }
}

error_t NoiseReductionRdr::Init(Renderer* myRenderer, int newTileSize)
{
    renderer = myRenderer;
    tileSize = newTileSize;
    Plane** fields[6] = {&img_H, &img_L, &img_bsnr, &wp0, &wp1, &wp2};
    // The old planes go before the new ones are made, so a failed Init leaves all six members null
    // while renderer and tileSize already hold the new values.
    for (Plane** p : fields)
    {
        delete *p;
        *p = nullptr;
    }

    static char const* const names[6] = {"img_H", "img_L", "img_bsnr", "wp0", "wp1", "wp2"};
    Plane* made[6] = {};
    error_t code = ErrorNone;
    for (int i = 0; i < 6 && code == ErrorNone; ++i)
    {
        made[i] = new (std::nothrow) Plane(names[i]);
        if (made[i] == nullptr)
        {
            code = ErrorMemory;
            break;
        }
        // Indices 3 to 5 take their size from plane 2 including its margins, so img_bsnr has to be
        // initialised before the work planes.
        if (i < 2)
            code = made[i]->Init(newTileSize, newTileSize, 22);
        else if (i == 2)
            code = made[i]->Init(newTileSize, newTileSize, 12);
        else
            code = made[i]->Init(made[2]->WidthWithMargin(), made[2]->HeightWithMargin(), 12);
    }
    if (code != ErrorNone)
    {
        for (Plane* p : made)
            delete p;
        return code;
    }
    for (int i = 0; i < 6; ++i)
        *fields[i] = made[i];
    return ErrorNone;
}

void NoiseReductionRdr::make_div_table()
{
    // Rounded reciprocals in 1/1024: n = 3 gives int(341.33 + 0.5) = 341. Entry 0 repeats the
    // value for n = 1, which avoids a division by zero.
    div_table[0] = 1024;
    for (int n = 1; n < 26; ++n)
        div_table[n] = int(1024.0 / n + 0.5);
}

void NoiseReductionRdr::SetManager(Manager* myManager)
{
    cacheMgr = myManager;
    BossAdj* boss = myManager != nullptr ? myManager->_bossAdj : nullptr;
    noiseReductionAdj = boss != nullptr ? boss->noiseReductionAdj : nullptr;
    sourceAdj = boss != nullptr ? boss->sourceAdj : nullptr;
    make_div_table();
}

int NoiseReductionRdr::Run(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                           Plane* originalRaw, Plane* targetRaw)
{
    const int w = ex - bx;
    const int h = ey - by;
    const bool debug = conf._NROnOffDebug == 1;
    const bool ready = sourceAdj != nullptr && noiseReductionAdj != nullptr;
    // In debug mode each step has its own switch in sourceAdj; otherwise enableNR turns both on or
    // off together. Unless both adjusters are present, Run just copies.
    const bool bandSplit = ready && (debug ? sourceAdj->bsnrEnable : noiseReductionAdj->enableNR);
    const bool chroma = ready && (debug ? sourceAdj->cnrEnable : noiseReductionAdj->enableNR);

    if (bandSplit)
        BandSplitNR2(cancel, bx, by, ex, ey, originalRaw, img_bsnr);
    else
    {
        // 12 samples before the tile to 11 after it, unchanged.
        const size_t count = size_t(w + 24);
        for (int y = by - 12; y <= ey + 11; ++y)
            std::memcpy(img_bsnr->GetAddress(-12, y - by), originalRaw->GetAddress(bx - 12, y),
                        count * sizeof(short));
    }
    if (chroma)
        ChromaNR(cancel, 0, 0, w, h, img_bsnr, targetRaw);
    else
    {
        // 8 before to 7 after, the area the chroma kernel writes.
        const size_t count = size_t(w + 16);
        for (int v = -8; v <= h + 7; ++v)
            std::memcpy(targetRaw->GetAddress(-8, v), img_bsnr->GetAddress(-8, v), count * sizeof(short));
    }
    return 0;
}

} // namespace tavu_morvane
