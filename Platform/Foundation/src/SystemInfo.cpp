/*
 * Asks the operating system for processor count, memory and time, and turns a failed sysconf query
 * into a usable fallback value.
 */
#include "plat/SystemInfo.h"

#include <unistd.h>

#include <ctime>

namespace plat
{

long OnlineProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

std::uint64_t PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Each factor is widened before multiplying, so a 32-bit long cannot overflow.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::int64_t CurrentTimeSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

unsigned SystemVersionWord()
{
    return 0x1050;
}

} // namespace plat
