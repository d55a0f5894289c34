/*
 * Works out the rectangles of a window's image panes, tab strip and side panel from the content
 * size, and holds small conversions for stored settings, zoom, samples and dropped files.
 * splitImageViews places the image panes and then calls resizePanelParts, so one call refreshes
 * the whole layout. Results stay in the object's rectangles, and some branches leave earlier
 * values in place. The type chooses the side panel's place: 0 right, 1 left, 2 none.
 */
#include "HmWindowLayout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "XpFormatChecker.h"

// An unknown type returns before anything is written, so the old rectangles stay. For type 2 the
// side panel collapses to zero size and the tab strip gains its width.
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
    // The other strip parts hang off tabView, which was narrowed by two buttons and the select
    // view, so the four lie edge to edge. For type 0 they run from 0 to cw - side.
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
        // Only x and width change without a document; y and height keep what an earlier layout
        // gave them, and subPane is untouched.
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
        // The cast drops the fraction so both panes start on whole units: for type 2, a cw of 1001
        // gives 500. Each pane is then widened by kPaneOverlap.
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
    // Anchors the panel to the pane's far corner, x + width and y + height, less its own size and
    // the insets. The sum is truncated once, at the end.
    return {static_cast<long>(static_cast<double>(window.x) + m.x + m.width - pw - kNavigatorInsetRight),
            static_cast<long>(static_cast<double>(window.y) + m.y + m.height - ph - kNavigatorInsetTop)};
}

plat::ViewRect HmWindowFrameToOpen(const HmStoredFrame& stored, const plat::ViewRect& screen)
{
    return plat::WindowFrameToOpen(stored, screen, HmWindowLayout::kMinimumWidth, HmWindowLayout::kMinimumHeight);
}

int HmWindowTypeFromStore(std::optional<long> stored)
{
    // A missing or out-of-range value becomes 0, so the layout gets a type it has a case for.
    if (!stored || *stored < 0 || *stored > 2)
        return 0;
    return static_cast<int>(*stored);
}

int HmZoomPercent(double ratio)
{
    // Adding 0.5 before the cast rounds positive ratios to nearest: 0.666 gives 67, not 66.
    return static_cast<int>(ratio * 100.0 + 0.5);
}

int HmSampleTo8Bits(long sample)
{
    // 128 gives 0 and 129 gives 1. The cap is needed at the top, where 65535 would give 256.
    return static_cast<int>(std::min<long>((sample + 127) >> 8, 255));
}

bool HmAcceptsDroppedFile(const std::string& path)
{
    // With the error code, a failed query does not throw; it counts as no directory and the type
    // check decides.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return false;
    const uint32_t code = static_cast<uint32_t>(XpFormatChecker::GetFileTypeQuickly(XpStringT<char>(path.c_str())));
    if (code == static_cast<uint32_t>(xpFileTypeKxf))
        return false;
    // The second-lowest byte is the family: a code of 0x0203 has family 2 and is accepted.
    const uint32_t family = (code >> 8) & 0xFF;
    return family == 1 || family == 2 || family == 4;
}
