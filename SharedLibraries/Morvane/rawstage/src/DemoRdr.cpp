#include "DemoRdr.h"

#include "BossAdj.h"
#include "DemoAdj.h"
#include "Manager.h"
#include "Plane.h"

#include <new>

namespace tavu_morvane
{

DemoRdr::DemoRdr()
    : boss(nullptr), _manager(nullptr), workList(nullptr), raw(nullptr), rawR(nullptr), rawG(nullptr),
      rawB(nullptr), rawE(nullptr), bufR(nullptr), bufG(nullptr), bufB(nullptr), bufE(nullptr), bufA(nullptr),
      work0(nullptr), work1(nullptr), work2(nullptr), work3(nullptr), work4(nullptr), corr(nullptr),
      lowG(nullptr), diag(nullptr), midA(nullptr), lumi(nullptr), semiH(nullptr), semiV(nullptr),
      corrH(nullptr), corrV(nullptr), sobel(nullptr), gApCom(nullptr), reserve(0)
{
}

DemoRdr::~DemoRdr()
{
    delete[] workList;
    workList = nullptr;
}

error_t DemoRdr::Init(Renderer* renderer, int tileSize)
{
    Plane* planes = new (std::nothrow) Plane[NumWorkPlanes];
    if (planes == nullptr)
        return ErrorMemory;
    for (int i = 0; i < NumWorkPlanes; ++i)
    {
        const error_t code = planes[i].Init(tileSize, tileSize, 8);
        if (code != ErrorNone)
        {
            delete[] planes;
            return code;
        }
    }
    boss = renderer;
    delete[] workList;
    workList = planes;
    Plane** named[26] = {&raw,  &rawR, &rawG,  &rawB,  &rawE,  &bufR,  &bufG,  &bufB,  &bufE,
                         &bufA, &corr, &lowG,  &work0, &work1, &work2, &work3, &work4, &diag,
                         &midA, &lumi, &semiH, &semiV, &corrH, &corrV, &sobel, &gApCom};
    for (int i = 0; i < 26; ++i)
        *named[i] = &workList[i];
    return ErrorNone;
}

void DemoRdr::SetManager(Manager* p)
{
    _manager = p;
}

void DemoRdr::Demosaic(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                       Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    if (_manager->_bossAdj->demoAdj->isC1 != 0)
        DemosaicC1(conf, cancel, bx, by, ex, ey, inRaw, outR, outG, outB, outA);
    else
        DemosaicGIP(conf, cancel, bx, by, ex, ey, inRaw, outR, outG, outB, outA);
}

Plane* DemoRdr::GetWorkPlane(int planeNo) const
{
    if (workList == nullptr || planeNo < 0 || planeNo >= NumWorkPlanes)
        return nullptr;
    return &workList[planeNo];
}

} // namespace tavu_morvane
