/*
 * Binds the colour stage to its tables: SetManager ignores its argument and walks from the
 * renderer kept by Init, so Init must run first or consumAdj becomes null.
 */
#include "ConsumRdr.h"

#include "BossAdj.h"
#include "Manager.h"
#include "Renderer.h"

namespace tavu_morvane
{

ConsumRdr::ConsumRdr() : renderer(nullptr), consumAdj(nullptr)
{
}

ConsumRdr::~ConsumRdr()
{
}

error_t ConsumRdr::Init(Renderer* myRenderer, int)
{
    renderer = myRenderer;
    return ErrorNone;
}

void ConsumRdr::SetManager(Manager*)
{
    Manager* manager = renderer != nullptr ? renderer->_manager : nullptr;
    BossAdj* boss = manager != nullptr ? manager->_bossAdj : nullptr;
    consumAdj = boss != nullptr ? boss->consumAdj : nullptr;
}

} // namespace tavu_morvane
