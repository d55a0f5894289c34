#include "PlaneSet.h"

#include "Plane.h"

#include <new>

namespace tavu_morvane
{

namespace
{
int const kPlaneMargin = 8;

// Deletes planes made by a set-up that did not finish.
void DeletePlanes(Plane** planes, int count)
{
    for (int t = 0; t < count; ++t)
    {
        delete planes[t];
        planes[t] = nullptr;
    }
}

// A new unnamed plane of the given size, or null with the code in *result.
Plane* MakePlane(int width, int height, int margin, error_t* result)
{
    Plane* plane = new (std::nothrow) Plane();
    if (plane == nullptr)
    {
        *result = ErrorMemory;
        return nullptr;
    }
    *result = plane->Init(width, height, margin);
    if (*result != ErrorNone)
    {
        delete plane;
        return nullptr;
    }
    return plane;
}
} // namespace

PlaneSet::PlaneSet() : _planes{}, _width(0), _height(0), _usingCache(false)
{
}

PlaneSet::~PlaneSet()
{
    DeletePlanes(_planes, PlaneNumDefs);
}

bool PlaneSet::ForCache(int planeID)
{
    // Without the cache a tile's detail plane lives in its renderer for the tile's one pass.
    static int const forCache[PlaneNumDefs] = {0, 0, 0, 0, 1, 1, 1, 1};
    return forCache[planeID] != 0;
}

error_t PlaneSet::Init(Plane* fullSizeRaw, int width, int height, bool useCache)
{
    // The full-size set only reads its mosaic: a copy of it would cost a whole fresh plane and its
    // copying on the open's path.
    const bool borrow = fullSizeRaw != nullptr && fullSizeRaw->IsValid() && fullSizeRaw->Width() == width &&
                        fullSizeRaw->Height() == height && fullSizeRaw->Margin() == kRawPlaneMargin;
    Plane* made[PlaneNumDefs] = {};
    for (int t = 0; t < PlaneNumDefs; ++t)
    {
        if (ForCache(t) && !useCache)
            continue;
        error_t result = ErrorNone;
        if (t == PlaneRaw && borrow)
        {
            made[t] = new (std::nothrow) Plane();
            result = made[t] == nullptr
                         ? ErrorMemory
                         : made[t]->InitOn(width, height, kRawPlaneMargin, fullSizeRaw->MemoryTop());
            if (result != ErrorNone)
            {
                delete made[t];
                made[t] = nullptr;
            }
        }
        else
        {
            made[t] = MakePlane(width, height, t == PlaneRaw ? kRawPlaneMargin : kPlaneMargin, &result);
        }
        if (made[t] == nullptr)
        {
            DeletePlanes(made, PlaneNumDefs);
            return result;
        }
    }

    // The reduction runs before the old planes go, so that a failed one leaves the set as it was. A null
    // source leaves the raw samples undefined, as callers have always had it.
    if (!borrow)
    {
        const error_t reduced = Plane::ThumbnailRaw(fullSizeRaw, made[PlaneRaw]);
        if (reduced != ErrorNone && fullSizeRaw != nullptr)
        {
            DeletePlanes(made, PlaneNumDefs);
            return reduced;
        }
    }
    made[PlaneRaw]->Mirror();

    for (int t = 0; t < PlaneNumDefs; ++t)
    {
        delete _planes[t];
        _planes[t] = made[t];
    }
    _width = width;
    _height = height;
    _usingCache = useCache;
    _rawBorrowed = borrow;
    return ErrorNone;
}

error_t PlaneSet::UseCache(bool flag)
{
    if (flag == _usingCache)
        return ErrorInit;
    Plane* made[PlaneNumDefs] = {};
    if (flag)
    {
        for (int t = PlaneCacheR; t <= PlaneCacheA; ++t)
        {
            error_t result = ErrorNone;
            made[t] = MakePlane(_width, _height, kPlaneMargin, &result);
            if (made[t] == nullptr)
            {
                DeletePlanes(made, PlaneNumDefs);
                return result;
            }
        }
    }
    for (int t = PlaneCacheR; t <= PlaneCacheA; ++t)
    {
        delete _planes[t];
        _planes[t] = made[t];
    }
    _usingCache = flag;
    return ErrorNone;
}

Plane const* PlaneSet::GetPlane(plane_tag planeID) const
{
    if (planeID < 0 || planeID >= PlaneNumDefs)
        return nullptr;
    return _planes[planeID];
}

void PlaneSet::Discard()
{
    for (int t = 0; t < PlaneNumDefs; ++t)
    {
        if (_planes[t] != nullptr && !(t == PlaneRaw && _rawBorrowed))
            _planes[t]->Fill(short(0));
    }
}

void PlaneSet::Sample(int x, int y, short* pixel) const
{
    const int last = _usingCache ? PlaneCacheB : PlaneFinalB;
    for (int t = 0; t < PlaneCacheA; ++t)
        pixel[t] = (t <= last) ? _planes[t]->GetPixel(x, y) : short(0);
    pixel[PlaneCacheA] = _planes[PlaneCacheA] != nullptr ? _planes[PlaneCacheA]->GetPixel(x, y) : short(0);
}

} // namespace tavu_morvane
