#include "UmbelAdj.h"

#include "TREParameter.h"
#include "UmbelParam.h"

#include <new>

// Placeholder bodies that let the tile chain run until the Umbel module exists: Init makes an empty record
// whose flags keep the per-tile stage off, the updates change nothing. The complete adjuster replaces this
// file.

namespace tavu_morvane
{

error_t UmbelAdj::Init(BossAdj* adj, Parameter const*)
{
    tag_UmbelParam* newParam = new (std::nothrow) tag_UmbelParam;
    TREParameter* newDrop = new (std::nothrow) TREParameter;
    if (newParam == nullptr || newDrop == nullptr)
    {
        delete newParam;
        delete newDrop;
        return ErrorMemory;
    }
    boss = adj;
    delete param;
    delete drop;
    param = newParam;
    drop = newDrop;
    return ErrorNone;
}

void UmbelAdj::Apply()
{
}

void UmbelAdj::Refer(Adjuster const&)
{
}

void UmbelAdj::ApplyUI(TREParameter const&)
{
}

void UmbelAdj::SetTagParam(Parameter*)
{
}

int UmbelAdj::MakeCurves()
{
    return 0;
}

UmbelAdj& UmbelAdj::operator=(UmbelAdj const&)
{
    return *this;
}

} // namespace tavu_morvane
