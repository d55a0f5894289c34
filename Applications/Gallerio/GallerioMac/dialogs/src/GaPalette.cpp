/*
 * Reads and clears palette flags through one shared hook; without a reader a flag reads false, and
 * without an editor clearing does nothing.
 */
#include "GaPalette.h"

namespace
{

GaPaletteFlagHook& Hook()
{
    static GaPaletteFlagHook hook;
    return hook;
}

} // namespace

void GaSetPaletteFlagHook(GaPaletteFlagHook hook)
{
    Hook() = std::move(hook);
}

bool GaReadPaletteFlag(const std::string& key)
{
    return Hook().read ? Hook().read(key) : false;
}

void GaClearPaletteFlag(const std::string& key)
{
    if (Hook().edit)
    {
        Hook().edit(key, false);
    }
}
