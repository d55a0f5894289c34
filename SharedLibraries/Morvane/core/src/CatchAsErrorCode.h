#ifndef MORVANE_CATCHASERRORCODE_H
#define MORVANE_CATCHASERRORCODE_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

// Runs steps that report failure by throwing their error code (set-ups, a tile's chain). A thrown
// ErrorNone counts as success and anything else thrown (an allocation, mostly) becomes ErrorMemory,
// so no exception leaves the engine.
template <typename Steps>
error_t CatchAsErrorCode(Steps&& steps) noexcept
{
    try
    {
        return steps();
    }
    catch (error_t code)
    {
        return code;
    }
    catch (...)
    {
        return ErrorMemory;
    }
}

} // namespace tavu_morvane

#endif
