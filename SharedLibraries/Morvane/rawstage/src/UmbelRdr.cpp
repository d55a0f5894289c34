#include "UmbelRdr.h"

#include "Plane.h"

#include <new>

namespace tavu_morvane
{

UmbelRdr::UmbelRdr() : _boss(nullptr), _cacheMgr(nullptr), _fullY(nullptr), _lpY(nullptr), _work(nullptr)
{
}

UmbelRdr::~UmbelRdr()
{
    _boss = nullptr;
    _cacheMgr = nullptr;
    delete _fullY;
    _fullY = nullptr;
    delete _lpY;
    _lpY = nullptr;
    delete[] _work;
    _work = nullptr;
}

error_t UmbelRdr::Init(Renderer* renderer, int tileSize)
{
    _boss = renderer;
    Plane* fullY = new (std::nothrow) Plane(nullptr);
    Plane* lpY = new (std::nothrow) Plane(nullptr);
    int* work = new (std::nothrow) int[2048];
    if (fullY == nullptr || lpY == nullptr || work == nullptr)
    {
        delete fullY;
        delete lpY;
        delete[] work;
        return ErrorMemory;
    }
    delete _fullY;
    delete _lpY;
    delete[] _work;
    _fullY = fullY;
    _lpY = lpY;
    _work = work;
    error_t code = _fullY->Init(tileSize, tileSize, 8);
    if (code == ErrorNone)
        code = _lpY->Init(tileSize, tileSize, 8);
    return code;
}

void UmbelRdr::SetManager(Manager* p)
{
    _cacheMgr = p;
}

} // namespace tavu_morvane
