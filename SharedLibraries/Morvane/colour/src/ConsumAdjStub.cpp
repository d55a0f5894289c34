#include "ConsumAdj.h"

// Placeholder bodies that let the tile chain run until the colour tables exist: Init makes no table, the
// updates change nothing, so the destructor has nothing to release. The complete adjuster replaces this
// file.

namespace tavu_morvane
{

ConsumAdj::~ConsumAdj()
{
}

ConsumAdj& ConsumAdj::operator=(ConsumAdj const&)
{
    return *this;
}

error_t ConsumAdj::Init(BossAdj* adj)
{
    adjuster = adj;
    return ErrorNone;
}

int ConsumAdj::Refer(Adjuster const&)
{
    return 0;
}

int ConsumAdj::Prepare()
{
    return 0;
}

int ConsumAdj::PrepareYc3DLut()
{
    return 0;
}

} // namespace tavu_morvane
