#pragma once

#include <cstdint>

// Questions about the machine. Holds no state: every call asks the platform again.
class XpSystemInfo
{
public:
    enum platformType : long
    {
        platformOtherFamily = 2, // never yielded by this build; callers still test for it
        platformBelowVersion10 = 3,
        platformVersion10AndLater = 4,
    };

    static long GetNumberOfProcessors();
    static std::uint64_t GetTotalPhysicalBytes();
    // Not measured: always 0.
    static std::uint64_t GetAvailablePhysicalBytes();
    // Seconds since 1970-01-01 00:00 UTC.
    static std::int64_t GetCurrentTime();
    // Always 0. Outputs given as null are skipped.
    static long GetPlatformInfo(platformType* kind, long* major, long* minor);
};

// Splits a BCD version word 0xMMmp: major from the two digits of bits 8 to 15, minor from
// bits 4 to 7; the patch level is dropped. Returns the platform kind of that version.
XpSystemInfo::platformType XpDecodeSystemVersion(unsigned long word, long* major, long* minor);

// Start-up hook of the common library; there is nothing to set up.
void XpCommonLibInit();
