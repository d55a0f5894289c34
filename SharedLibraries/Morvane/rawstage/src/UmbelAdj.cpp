#include "UmbelAdj.h"

#include "TREParameter.h"
#include "UmbelParam.h"

namespace tavu_morvane
{

UmbelAdj::UmbelAdj()
    : boss(nullptr), drop(nullptr), param(nullptr), validArea{}, scale(0), lastUserHilite(-1),
      lastUserShadow(-1), lastUserShadowDetail(-1), lastUserMode(-1), flagApply(0)
{
}

UmbelAdj::~UmbelAdj()
{
    delete param;
    param = nullptr;
    delete drop;
    drop = nullptr;
}

bool UmbelAdj::Equal(UmbelAdj const&) const
{
    return true;
}

bool UmbelAdj::operator==(UmbelAdj const& obj) const
{
    return Equal(obj);
}

bool UmbelAdj::operator!=(UmbelAdj const& obj) const
{
    return !Equal(obj);
}

} // namespace tavu_morvane
