/*
 * Checks what XpSystemInfo reports about the machine against independent sources: sysconf, the
 * affinity mask, /proc/meminfo and std::time. Where the answer does not depend on the host, fixed
 * values are expected, such as platform version 10.5 and 0 available bytes. The tests share no
 * state, so their order does not matter.
 */
#include "XpSystemInfo.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace
{

TEST(SystemInfoTest, ProcessorCountIsTheHostsOnlineCount)
{
    const long n = XpSystemInfo::GetNumberOfProcessors();
    EXPECT_EQ(n, sysconf(_SC_NPROCESSORS_ONLN));
    // `nproc` prints the affinity set, which a CPU limit can make smaller than the host.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_GE(n, CPU_COUNT(&set));
    EXPECT_GE(n, 1);
}

TEST(SystemInfoTest, MemoryIsThePhysicalTotalInBytes)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    // Each pass takes the first word of a line and skips the rest, so the loop ends with the
    // stream just before MemTotal's number.
    while (meminfo >> key && key != "MemTotal:")
        meminfo.ignore(256, '\n');
    ASSERT_TRUE(meminfo >> kb);

    const std::uint64_t bytes = XpSystemInfo::GetTotalPhysicalBytes();
    const std::uint64_t expected = kb * 1024;
    // The smaller value is subtracted from the larger because an unsigned difference would wrap
    // below zero.
    const std::uint64_t diff = bytes > expected ? bytes - expected : expected - bytes;
    EXPECT_LE(diff, 1024u * 1024u) << bytes << " vs " << expected;
    EXPECT_EQ(XpSystemInfo::GetAvailablePhysicalBytes(), 0u);
}

TEST(SystemInfoTest, CurrentTimeIsUnixSeconds)
{
    // Clock readings on both sides bracket the result, so a second ticking over in between cannot
    // fail the test.
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = XpSystemInfo::GetCurrentTime();
    const std::int64_t after = std::time(nullptr);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(SystemInfoTest, PlatformIsASupportedModernSystem)
{
    XpSystemInfo::platformType kind = XpSystemInfo::platformOtherFamily;
    long major = -1, minor = -1;
    EXPECT_EQ(XpSystemInfo::GetPlatformInfo(&kind, &major, &minor), 0);
    EXPECT_EQ(kind, XpSystemInfo::platformVersion10AndLater);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(XpSystemInfo::GetPlatformInfo(nullptr, nullptr, nullptr), 0);
    XpCommonLibInit();
}

TEST(SystemInfoTest, VersionWordsDecodeAsBcd)
{
    // The top two hex digits are the major version in BCD, the third is the minor and the last is
    // dropped: 0x1049 gives 10 and 4.
    struct Case
    {
        unsigned long word;
        long major, minor;
        XpSystemInfo::platformType kind;
    };
    const Case cases[] = {
        {0x1049, 10, 4, XpSystemInfo::platformVersion10AndLater},
        {0x0922, 9, 2, XpSystemInfo::platformBelowVersion10},
        {0x1050, 10, 5, XpSystemInfo::platformVersion10AndLater},
        {0x1130, 11, 3, XpSystemInfo::platformVersion10AndLater},
    };
    for (const Case& c : cases)
    {
        long major = -1, minor = -1;
        EXPECT_EQ(XpDecodeSystemVersion(c.word, &major, &minor), c.kind) << std::hex << c.word;
        EXPECT_EQ(major, c.major) << std::hex << c.word;
        EXPECT_EQ(minor, c.minor) << std::hex << c.word;
    }
}

} // namespace
