/*
 * Passes processor count, memory size and time on from the platform layer, and decodes the packed
 * system version word.
 */
#include "XpSystemInfo.h"

#include "plat/SystemInfo.h"

long XpSystemInfo::GetNumberOfProcessors()
{
    return plat::OnlineProcessorCount();
}

std::uint64_t XpSystemInfo::GetTotalPhysicalBytes()
{
    return plat::PhysicalMemoryBytes();
}

std::uint64_t XpSystemInfo::GetAvailablePhysicalBytes()
{
    return 0;
}

std::int64_t XpSystemInfo::GetCurrentTime()
{
    return plat::CurrentTimeSeconds();
}

long XpSystemInfo::GetPlatformInfo(platformType* kind, long* major, long* minor)
{
    long maj = 0;
    long min = 0;
    const platformType k = XpDecodeSystemVersion(plat::SystemVersionWord(), &maj, &min);
    if (kind)
        *kind = k;
    if (major)
        *major = maj;
    if (minor)
        *minor = min;
    return 0;
}

XpSystemInfo::platformType XpDecodeSystemVersion(unsigned long word, long* major, long* minor)
{
    // Two hex digits hold the major version as decimal digits and the next holds the minor: 0x1050
    // gives 1 * 10 + 0 = 10 and 5. The lowest digit is ignored.
    const long maj = static_cast<long>(((word >> 12) & 0xF) * 10 + ((word >> 8) & 0xF));
    const long min = static_cast<long>((word >> 4) & 0xF);
    if (major)
        *major = maj;
    if (minor)
        *minor = min;
    return maj >= 10 ? XpSystemInfo::platformVersion10AndLater : XpSystemInfo::platformBelowVersion10;
}

void XpCommonLibInit()
{
}
