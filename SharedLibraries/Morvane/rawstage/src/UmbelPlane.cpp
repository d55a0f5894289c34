/*
 * Gives Plane a set-up without margins, where the real width, height and length equal the nominal
 * ones and the samples start at zero.
 */
#include "UmbelPlane.h"

#include <new>

namespace tavu_morvane
{

UmbelPlane::UmbelPlane() : Plane(nullptr)
{
}

UmbelPlane::~UmbelPlane()
{
}

error_t UmbelPlane::Init(int width, int height)
{
    if (width < 0 || height < 0)
        return ErrorMemory;
    const int64_t length = int64_t(width) * int64_t(height);
    if (length > INT32_MAX)
        return ErrorMemory;
    // Allocating first means a failed Init leaves the plane's previous samples and dimensions as
    // they were.
    int16_t* memory = AllocateSamples(length);
    if (memory == nullptr)
        return ErrorMemory;
    ReleaseSamples();
    _memory = memory;
    _ownsMemory = true;
    _top = memory;
    _width = width;
    _height = height;
    _margin = 0;
    _realWidth = width;
    _realHeight = height;
    _realLength = int32_t(length);
    Fill(short(0));
    return ErrorNone;
}

} // namespace tavu_morvane
