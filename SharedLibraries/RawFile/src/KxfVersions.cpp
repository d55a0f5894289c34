#include "KxfContext.h"

#include "PictureVersion.h"

#include <new>

namespace tavu_ostrel_utility
{

void KXF::CreateVersionManager(char const* path)
{
    DestroyVersionManager();
    _versionMgr = new (std::nothrow) PicVersionMgr(*this, XpStringT<char>(path != nullptr ? path : ""));
}

tavu_morvane::error KXF::InitializeVersions()
{
    if (_versionMgr == nullptr)
        return tavu_morvane::ErrorMemory;
    // A history the file cannot hold is a damaged file, not a lack of memory.
    switch (_versionMgr->InitializePicVersionMgr(nullptr, 0))
    {
    case 0:
        return tavu_morvane::ErrorNone;
    case 6:
        return tavu_morvane::ErrorFormat;
    default:
        return tavu_morvane::ErrorMemory;
    }
}

void KXF::DestroyVersionManager()
{
    delete _versionMgr;
    _versionMgr = nullptr;
}

} // namespace tavu_ostrel_utility
