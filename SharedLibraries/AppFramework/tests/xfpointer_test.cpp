#include "XfPointer.h"
#include "XpSharedPtr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace
{

TEST(XfPointerTest, NonOwningWrapperLeavesItsPointerAlone)
{
    int onStack = 7;
    char* onHeap = static_cast<char*>(std::malloc(16));
    ASSERT_NE(onHeap, nullptr);
    std::strcpy(onHeap, "still here");
    {
        XpSharedPtr<XfObject> sender(new XfPointer(&onStack, false));
        XfPointer heapSender(onHeap, false);
    }
    EXPECT_EQ(onStack, 7);
    EXPECT_STREQ(onHeap, "still here"); // freed memory would be reported here by the address sanitizer
    std::free(onHeap);
}

TEST(XfPointerTest, OwningWrapperFreesMallocMemoryThroughTheFrameworkRoot)
{
    // Large enough that the C library maps it by itself, so its release shows in mallinfo2. Under a
    // sanitizer's allocator the figures do not move, and the leak checker watches instead.
    constexpr std::size_t kSize = std::size_t(64) << 20;
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(kSize);
    ASSERT_NE(block, nullptr);
    const bool seen = mallinfo2().hblkhd >= mappedBefore + kSize;

    XfObject* object = new XfPointer(block, true);
    delete object;

    if (seen)
    {
        EXPECT_LT(mallinfo2().hblkhd, mappedBefore + kSize);
    }

    // Owning a null pointer is harmless.
    XfPointer empty(nullptr, true);
}

} // namespace
