#include "HmWindowLayout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "XpFormatChecker.h"

void HmWindowLayout::resizePanelParts(int type, double cw, double ch)
{
    const double side = kSidePanelWidth;
    const double bottom = kStatusHeight;
    const double strip = kTabStripHeight;
    const double button = kTabButtonWidth;
    switch (type)
    {
    case 0:
        sidePanel = {cw - side, bottom, side, ch - bottom};
        tabView = {button, bottom, cw - side - button - button - kTabSelectWidth, strip};
        break;
    case 1:
        sidePanel = {0.0, bottom, side, ch - bottom};
        tabView = {side + button, bottom, cw - side - button - button - kTabSelectWidth, strip};
        break;
    case 2:
        sidePanel = {0.0, bottom, 0.0, 0.0};
        tabView = {button, bottom, cw - button - button - kTabSelectWidth, strip};
        break;
    default:
        return;
    }
    const double x = tabView.x;
    const double w = tabView.width;
    tabLeftButton = {x + w, bottom, button, strip};
    tabRightButton = {x - button, bottom, button, strip};
    tabSelectView = {x + w + button, bottom, kTabSelectWidth, strip};
}

void HmWindowLayout::splitImageViews(int type, double cw, double ch, bool hasDocument, bool dualPreview)
{
    const double y = kStatusHeight + kTabStripHeight - kPaneOverlap;
    const double h = ch - y;
    if (!hasDocument)
    {
        mainPane = {0.0, mainPane.y, cw, mainPane.height};
    }
    else if (!dualPreview)
    {
        switch (type)
        {
        case 0: mainPane = {0.0, y, cw - kSidePanelWidth + kPaneOverlap, h}; break;
        case 1: mainPane = {kSidePanelWidth, y, cw - kSidePanelWidth + kPaneOverlap, h}; break;
        case 2: mainPane = {0.0, y, cw + kPaneOverlap, h}; break;
        default: break;
        }
    }
    else
    {
        const double half =
            static_cast<double>(static_cast<long>(type == 2 ? cw / 2 : (cw - kSidePanelWidth) / 2));
        const double w = half + kPaneOverlap;
        switch (type)
        {
        case 0:
        case 2:
            subPane = {0.0, y, w, h};
            mainPane = {half, y, w, h};
            break;
        case 1:
            subPane = {kSidePanelWidth + half, y, w, h};
            mainPane = {kSidePanelWidth, y, w, h};
            break;
        default: break;
        }
    }
    resizePanelParts(type, cw, ch);
}

plat::ViewPoint HmWindowLayout::navigatorOrigin(const plat::ViewRect& window, const HmRect& m, double pw, double ph)
{
    return {static_cast<long>(static_cast<double>(window.x) + m.x + m.width - pw - kNavigatorInsetRight),
            static_cast<long>(static_cast<double>(window.y) + m.y + m.height - ph - kNavigatorInsetTop)};
}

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

plat::ViewRect HmWindowFrameToOpen(const HmStoredFrame& stored, const plat::ViewRect& screen)
{
    if (!Usable(stored.width) || !Usable(stored.height) || *stored.width == 0.0 || *stored.height == 0.0)
        return screen;
    const long maxWidth = std::max(screen.width, HmWindowLayout::kMinimumWidth);
    const long maxHeight = std::max(screen.height, HmWindowLayout::kMinimumHeight);
    plat::ViewRect frame;
    frame.width = ClampToLong(*stored.width, HmWindowLayout::kMinimumWidth, maxWidth);
    frame.height = ClampToLong(*stored.height, HmWindowLayout::kMinimumHeight, maxHeight);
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
    // top-left corner on it.
    frame.x = ClampToLong(x, screen.x, std::max(screen.x, screen.x + screen.width - frame.width));
    frame.y = ClampToLong(y, std::min(screen.y, screen.y + screen.height - frame.height),
                          std::max(screen.y, screen.y + screen.height - frame.height));
    return frame;
}

int HmWindowTypeFromStore(std::optional<long> stored)
{
    if (!stored || *stored < 0 || *stored > 2)
        return 0;
    return static_cast<int>(*stored);
}

int HmZoomPercent(double ratio)
{
    return static_cast<int>(ratio * 100.0 + 0.5);
}

int HmSampleTo8Bits(long sample)
{
    return static_cast<int>(std::min<long>((sample + 127) >> 8, 255));
}

bool HmAcceptsDroppedFile(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return false;
    const uint32_t code = static_cast<uint32_t>(XpFormatChecker::GetFileTypeQuickly(XpStringT<char>(path.c_str())));
    if (code == static_cast<uint32_t>(xpFileTypeKxf))
        return false;
    const uint32_t family = (code >> 8) & 0xFF;
    return family == 1 || family == 2 || family == 4;
}
