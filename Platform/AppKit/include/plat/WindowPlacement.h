#pragma once

#include <optional>

#include "plat/ViewTypes.h"

namespace plat
{

// What a program's stored settings hold about a window's frame; absent values are empty.
struct StoredFrame
{
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
};

// The frame to open a window at: the visible screen without a usable stored size; otherwise the stored
// frame brought onto the visible screen, at least the minimum and at most the screen, centred when it lay
// entirely off it. Stored values are untrusted: sizes of any magnitude, NaN and off-screen places land
// here.
ViewRect WindowFrameToOpen(const StoredFrame& stored, const ViewRect& visibleScreen, long minimumWidth,
                           long minimumHeight);

} // namespace plat
