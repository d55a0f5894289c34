#include "plat/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace plat
{

void* AllocatePixelBlock(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (bytes < kHugePage)
        return std::malloc(bytes);
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, bytes) != 0)
        return nullptr;
    // Only advice: without transparent huge pages the block is ordinary memory.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

} // namespace plat
