#include "NoiseReductionRdr.h"

#include "BossAdj.h"
#include "Manager.h"
#include "Plane.h"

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

} // namespace tavu_morvane
