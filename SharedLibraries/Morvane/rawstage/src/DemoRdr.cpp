/*
 * Owns the work planes of a tile, chooses the demosaic method and turns the user's sharpness
 * settings into the integers that Sharpness2 expects. Init carves the planes out of one sample
 * block and must succeed before the named planes are used. SetManager must come before Demosaic
 * and Sharpness, which read the adjustment data through _manager without a check.
 */
#include "DemoRdr.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "DemoAdj.h"
#include "DemoOpt.h"
#include "Manager.h"
#include "Parameter.h"
#include "Plane.h"

#include <climits>
#include <cmath>
#include <new>

namespace tavu_morvane
{

DemoRdr::DemoRdr()
    : boss(nullptr), _manager(nullptr), workList(nullptr), workSamples(nullptr), raw(nullptr), rawR(nullptr),
      rawG(nullptr), rawB(nullptr), rawE(nullptr), bufR(nullptr), bufG(nullptr), bufB(nullptr), bufE(nullptr),
      bufA(nullptr), work0(nullptr), work1(nullptr), work2(nullptr), work3(nullptr), work4(nullptr),
      corr(nullptr), lowG(nullptr), diag(nullptr), midA(nullptr), lumi(nullptr), semiH(nullptr),
      semiV(nullptr), corrH(nullptr), corrV(nullptr), sobel(nullptr), gApCom(nullptr), reserve(0)
{
}

// The planes refer to memory in workSamples, so they are destroyed before that block is freed.
// boss and _manager are not owned.
DemoRdr::~DemoRdr()
{
    delete[] workList;
    workList = nullptr;
    Plane::FreeSamples(workSamples);
    workSamples = nullptr;
}

error_t DemoRdr::Init(Renderer* renderer, int tileSize)
{
    const int64_t length = Plane::PlaneLength(tileSize, tileSize, 8);
    if (length < 0)
        return ErrorMemory;
    // The new storage is obtained before the old is released, so a failed Init leaves the earlier
    // planes in use.
    Plane* planes = new (std::nothrow) Plane[NumWorkPlanes];
    int16_t* samples = planes != nullptr ? Plane::AllocateSamples(length * NumWorkPlanes) : nullptr;
    if (samples == nullptr)
    {
        delete[] planes;
        return ErrorMemory;
    }
    // a plane's length is a multiple of 8 samples: every plane starts on a 16-byte boundary
    for (int i = 0; i < NumWorkPlanes; ++i)
        (void)planes[i].InitOn(tileSize, tileSize, 8, samples + length * i);
    boss = renderer;
    // From here on plane pointers handed out before this call are stale.
    delete[] workList;
    Plane::FreeSamples(workSamples);
    workList = planes;
    workSamples = samples;
    // The position in this list is the plane's number for GetWorkPlane: raw is 0, bufA is 9,
    // gApCom is 25.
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

namespace
{

// Truncation toward zero; settings far outside their range saturate instead of overflowing.
int Trunc(double v)
{
    // Written as a negated comparison so that NaN lands here too; it gives 0, and values below the
    // range give INT_MIN.
    if (!(v > double(INT_MIN)))
        return v < 0.0 ? INT_MIN : 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

// A setting of -100..100 about the camera's value: the camera's value at 0, low at -100, high at 100.
// Below 0 the value falls linearly; above 0 it rises linearly, or with the square of the setting.
int AboutCameraValue(int setting, int camera, int high, bool squareAbove)
{
    // The ends are returned directly, which keeps them exact and holds settings beyond them at the
    // same values.
    if (setting <= -100)
        return 0;
    if (setting >= 100)
        return high;
    if (setting == 0)
        return camera;
    if (setting < 0)
        return Trunc((setting + 100) * 0.01 * camera);
    // Setting 50 with camera 256 and high 512 gives 256 + 128 = 384 on the line, or 256 + 64 = 320
    // with the square.
    const double f = setting * 0.01;
    return camera + Trunc((squareAbove ? f * f : f) * (high - camera));
}

} // namespace

// The user's sharpness settings about the camera's aperture gain and threshold; overshoot and undershoot
// in 1/64, the gain in 1/256.
void DemoRdr::Sharpness(RendererConf conf, bool const&, int bx, int by, int ex, int ey, Plane* inA,
                        Plane* ioG)
{
    // This local hides the member boss, which is the Renderer.
    BossAdj const* boss = _manager->_bossAdj;
    Adjuster const& adj = *boss->userAdj;
    Parameter const& sa = *boss->sourceAdj;

    // A setting of 0 gives 64, which is a factor of 1.0, and -100 gives 0.
    const int overshoot = Trunc((double(adj.userOvershoot) + 100.0) * 0.64);
    const int undershoot = Trunc((double(adj.userUndershoot) + 100.0) * 0.64);
    const int yApGain = conf._debugDemosaic != 0 ? conf._yApGain : int(sa.demoYApComGain);
    const int yApThre = conf._debugDemosaic != 0 ? conf._yApThre : int(sa.demoYApComThreshold);
    const int thresh = AboutCameraValue(adj.userThreshold, yApThre, 640, false);
    int apComGain = AboutCameraValue(adj.userApComGain, yApGain, 512, true);
    // Only negative exposure acts, and it lowers the gain: -600 halves it.
    if (adj.userExposure < 0)
        apComGain = Trunc(apComGain * std::pow(2.0, adj.userExposure * (1.0 / 600)));
    // Without a plane from the caller the detail comes from bufA, whose sample (0, 0) is the tile
    // corner; hence bx, by as the offset.
    if (inA != nullptr)
        Sharpness2(conf, bx, by, ex, ey, overshoot, undershoot, apComGain, thresh, inA, ioG);
    else
        Sharpness2(conf, bx, by, ex, ey, overshoot, undershoot, apComGain, thresh, bufA, ioG, bx, by);
}

// Gives null before Init or for a number out of range. The plane stays owned by this object.
Plane* DemoRdr::GetWorkPlane(int planeNo) const
{
    if (workList == nullptr || planeNo < 0 || planeNo >= NumWorkPlanes)
        return nullptr;
    return &workList[planeNo];
}

} // namespace tavu_morvane
