#include <algorithm>
#include <cmath>

#include "plat/WindowPlacement.h"

namespace plat
{

namespace
{
bool Usable(const std::optional<double>& value)
{
    return value && std::isfinite(*value);
}

long ClampToLong(double value, long low, long high)
{
    if (!(value >= static_cast<double>(low)))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<long>(value);
}
} // namespace

ViewRect WindowFrameToOpen(const StoredFrame& stored, const ViewRect& screen, long minimumWidth,
                           long minimumHeight)
{
    if (!Usable(stored.width) || !Usable(stored.height) || *stored.width == 0.0 || *stored.height == 0.0)
        return screen;
    const long maxWidth = std::max(screen.width, minimumWidth);
    const long maxHeight = std::max(screen.height, minimumHeight);
    ViewRect frame;
    frame.width = ClampToLong(*stored.width, minimumWidth, maxWidth);
    frame.height = ClampToLong(*stored.height, minimumHeight, maxHeight);
    // A missing origin takes the visible screen's.
    const double x = Usable(stored.x) ? *stored.x : static_cast<double>(screen.x);
    const double y = Usable(stored.y) ? *stored.y : static_cast<double>(screen.y);
    const bool overlaps = x < static_cast<double>(screen.x + screen.width) &&
                          x + static_cast<double>(frame.width) > static_cast<double>(screen.x) &&
                          y < static_cast<double>(screen.y + screen.height) &&
                          y + static_cast<double>(frame.height) > static_cast<double>(screen.y);
    if (!overlaps)
    {
        frame.x = screen.x + (screen.width - frame.width) / 2;
        frame.y = screen.y + (screen.height - frame.height) / 2;
        return frame;
    }
    // Moved inside the screen as far as its size allows; a window larger than the screen keeps its
    // top-left corner on it (y counts upwards: its top is y + height).
    frame.x = ClampToLong(x, screen.x, std::max(screen.x, screen.x + screen.width - frame.width));
    const long highest = screen.y + screen.height - frame.height;
    frame.y = ClampToLong(y, std::min(screen.y, highest), highest);
    return frame;
}

} // namespace plat
