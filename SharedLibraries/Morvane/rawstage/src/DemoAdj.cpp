#include "DemoAdj.h"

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
