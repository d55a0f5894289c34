#ifndef RAWFILE_ENGINECALL_H
#define RAWFILE_ENGINECALL_H

#include "MorvaneTypes.h"

#include <cstdint>
#include <new>

namespace tavu_ostrel_utility
{

// The engine reports failures by code and, in a few places, by throwing one; a throw must never end the
// program. Memory stays memory, anything else is an initialisation failure.
template <class Steps>
int32_t EngineCall(Steps&& steps) noexcept
{
    try
    {
        return int32_t(steps());
    }
    catch (std::bad_alloc const&)
    {
        return tavu_morvane::ErrorMemory;
    }
    catch (tavu_morvane::error code)
    {
        return code == tavu_morvane::ErrorMemory ? tavu_morvane::ErrorMemory : tavu_morvane::ErrorInit;
    }
    catch (...)
    {
        return tavu_morvane::ErrorInit;
    }
}

} // namespace tavu_ostrel_utility

#endif
