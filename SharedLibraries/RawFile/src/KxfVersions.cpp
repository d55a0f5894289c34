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
    return _versionMgr->InitializePicVersionMgr(nullptr, 0) == 0 ? tavu_morvane::ErrorNone
                                                                 : tavu_morvane::ErrorMemory;
}

void KXF::DestroyVersionManager()
{
    delete _versionMgr;
    _versionMgr = nullptr;
}

} // namespace tavu_ostrel_utility
