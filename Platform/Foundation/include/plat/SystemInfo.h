#pragma once

#include <cstdint>

namespace plat
{

// Processors online on the host (not the caller's affinity set); at least 1.
long OnlineProcessorCount();

// Physical memory of the host in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t CurrentTimeSeconds();

// The system version as a BCD word 0xMMmp (major in two digits, minor, patch). This platform
// answers as desktop system 10.5: supported, and not the 10.4 that older code paths single out.
unsigned SystemVersionWord();

} // namespace plat
