#include "KxfContext.h"

namespace tavu_ostrel_utility
{

// Temporary: no picture-version manager yet; the context opens without versions.

void KXF::CreateVersionManager(char const*)
{
    _versionMgr = nullptr;
}

tavu_morvane::error KXF::InitializeVersions()
{
    return tavu_morvane::ErrorNone;
}

void KXF::DestroyVersionManager()
{
    _versionMgr = nullptr;
}

} // namespace tavu_ostrel_utility
