/*
 * Turns the camera's stored integer gains, clamp levels and white balance into floating-point
 * values, some of which ChromaNR reads. Init has to supply boss before Apply, which changes
 * nothing while boss or its sourceAdj is null. Comparison and assignment cover five fields and
 * leave out boss, so a copy-constructed object needs its own Init and Apply before its white
 * balance is more than unity.
 */
#include "DemoAdj.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "Parameter.h"

namespace tavu_morvane
{

// The derived fields start at unity so that nothing reads an unset gain before the first Apply.
DemoAdj::DemoAdj()
    : boss(nullptr), model_id(0), lens_id(0), isC1(0), isCedar(0),
      daegain(0.0f), clamp{}, level{1.0f, 1.0f, 1.0f, 1.0f}, white{1.0f, 1.0f, 1.0f}, whiteBalanceR(1.0f),
      whiteBalanceB(1.0f), autoWhiteBalanceR(1.0f), autoWhiteBalanceB(1.0f), grayPointWhiteBalanceR(1.0f),
      grayPointWhiteBalanceB(1.0f), enablenr(false), sharpness(0.0f), reserve(0)
{
}

DemoAdj::DemoAdj(DemoAdj const& obj) : DemoAdj()
{
    *this = obj;
}

DemoAdj::~DemoAdj()
{
}

// daegain is compared here but also recomputed by Apply, so two objects can become unequal through
// Apply alone.
bool DemoAdj::Equal(DemoAdj const& obj) const
{
    return model_id == obj.model_id && lens_id == obj.lens_id && daegain == obj.daegain &&
           enablenr == obj.enablenr && sharpness == obj.sharpness;
}

bool DemoAdj::operator==(DemoAdj const& obj) const
{
    return Equal(obj);
}

bool DemoAdj::operator!=(DemoAdj const& obj) const
{
    return !Equal(obj);
}

error_t DemoAdj::Init(BossAdj* adj)
{
    boss = adj;
    return ErrorNone;
}

namespace
{

// The camera's gains are stored in 1/256, 1/16 and 1/1024; these are the exact reciprocals.
constexpr float kPer256 = 0.00390625f;
constexpr float kPer16 = 0.0625f;
constexpr float kPer1024 = 0.0009765625f;

bool SameFormat(int32_t const* cfa, int c0, int c1, int c2, int c3)
{
    return cfa[0] == c0 && cfa[1] == c1 && cfa[2] == c2 && cfa[3] == c3;
}

// A gain of 0 or below would black out or invert a channel: unity instead.
void GuardGain(float& v)
{
    if (v <= 0.0f)
        v = 1.0f;
}

} // namespace

void DemoAdj::Apply()
{
    if (boss == nullptr || boss->sourceAdj == nullptr)
        return;
    Parameter const& sa = *boss->sourceAdj;
    int32_t const* cfa = sa.demoSensorFormat;

    isCedar = SameFormat(cfa, 1, 0, 2, 1) ? 1 : 0;
    isC1 = SameFormat(cfa, 11, 0, 2, 1) ? 1 : 0;

    Adjuster const* ua = boss->userAdj;
    // In other modes the two gray-point gains keep what they held before.
    if (ua != nullptr && ua->userWhiteBalanceMode == WhiteBalanceGrayPoint)
        boss->GrayPointWhiteBalance(&grayPointWhiteBalanceR, &grayPointWhiteBalanceB, ua->userGrayPointX0,
                                    ua->userGrayPointY0, ua->userGrayPointX1, ua->userGrayPointY1);

    // A stored 384 becomes 1.5; in the loops below a clamp of 1024 becomes 64 and a level of 2048
    // becomes 2.0.
    daegain = float(sa.DigitalAEGain) * kPer256;
    for (int i = 0; i < 4; ++i)
    {
        clamp[i] = float(sa.DigitalClamp[i]) * kPer16;
        level[i] = float(sa.LevelBalance[i]) * kPer1024;
    }
    for (int i = 0; i < 3; ++i)
        white[i] = float(sa.WhiteBalance[i]) * kPer1024;

    // This model has its gains stored by colour, the others by position in the 2 by 2 cell. With
    // layout 1, 0, 2, 1 red comes from LevelBalance[1] and blue from LevelBalance[2]. A colour
    // absent from the layout leaves its earlier gain in place.
    if (sa.modelID == ModelAlder)
    {
        whiteBalanceR = white[0];
        whiteBalanceB = white[2];
        autoWhiteBalanceR = float(sa.AutoWhiteBalance[0]) * kPer1024;
        autoWhiteBalanceB = float(sa.AutoWhiteBalance[2]) * kPer1024;
    }
    else
    {
        // A later position of the same colour wins.
        for (int i = 0; i < 4; ++i)
        {
            if (cfa[i] == 0)
                whiteBalanceR = float(sa.LevelBalance[i]) * kPer1024;
            else if (cfa[i] == 2)
                whiteBalanceB = float(sa.LevelBalance[i]) * kPer1024;
        }
        for (int i = 0; i < 4; ++i)
        {
            if (cfa[i] == 0)
                autoWhiteBalanceR = float(sa.AutoLevelBalance[i]) * kPer1024;
            else if (cfa[i] == 2)
                autoWhiteBalanceB = float(sa.AutoLevelBalance[i]) * kPer1024;
        }
    }

    // The guards come after every source has been read, so a stored 0 ends as unity. clamp is not
    // guarded, because 0 is a usable level to subtract.
    GuardGain(whiteBalanceR);
    GuardGain(whiteBalanceB);
    GuardGain(autoWhiteBalanceR);
    GuardGain(autoWhiteBalanceB);
    for (float& v : level)
        GuardGain(v);
    for (float& v : white)
        GuardGain(v);
    GuardGain(grayPointWhiteBalanceR);
    GuardGain(grayPointWhiteBalanceB);
    GuardGain(daegain);
}

// Resets just the fields that Equal compares; boss, the white balance gains and the levels stay as
// they are.
void DemoAdj::Clear()
{
    model_id = 0;
    lens_id = 0;
    daegain = 0.0f;
    enablenr = false;
    sharpness = 0.0f;
}

void DemoAdj::Refer(Adjuster const&)
{
}

void DemoAdj::Print() const
{
}

DemoAdj& DemoAdj::operator=(DemoAdj const& obj)
{
    model_id = obj.model_id;
    lens_id = obj.lens_id;
    daegain = obj.daegain;
    enablenr = obj.enablenr;
    sharpness = obj.sharpness;
    return *this;
}

} // namespace tavu_morvane
