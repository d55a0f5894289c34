#include "plat/PixelMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// A large block that lost its alignment would never be given huge pages, and nothing else would show it.
TEST(PlatPixelMemoryTest, LargeBlocksStartOnHugePagesAndEveryBlockIsWritableAndFreed)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    for (const std::size_t bytes : {std::size_t(1), std::size_t(4096), kHugePage - 1, kHugePage,
                                    std::size_t(1920) * 1080 * 4})
    {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(plat::AllocatePixelBlock(bytes));
        ASSERT_NE(block, nullptr);
        if (bytes >= kHugePage)
        {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u);
        }
        std::memset(block, 0xAB, bytes);
        EXPECT_EQ(block[bytes - 1], 0xAB);
        std::free(block);
    }
}

} // namespace
