#pragma once

#include <cstddef>

namespace plat
{

// Memory for a block of pixels, released with std::free. A block of two megabytes or more starts on a
// huge-page boundary and asks for huge pages: passes over whole pictures and windows then are not held
// up by a page-table walk every four kilobytes. Null when the memory cannot be had.
void* AllocatePixelBlock(std::size_t bytes);

} // namespace plat
