#pragma once

// The main window's arithmetic: where the side panel, the tab strip with its buttons and the image panes
// go for a window type and content size (y-up content coordinates), the window frame taken from what the
// user defaults hold, the read-outs' numbers, and which dropped files the window takes by their names.
// Pure, so the tables are tested without a window.

#include <optional>
#include <string>

#include "ClipGeometry.h"
#include "plat/ViewTypes.h"
#include "plat/WindowPlacement.h"

struct HmWindowLayout
{
    static constexpr double kSidePanelWidth = 320.0;
    static constexpr double kStatusHeight = 20.0;
    static constexpr double kTabStripHeight = 44.0;
    static constexpr double kTabSelectWidth = 18.0;
    static constexpr double kTabButtonWidth = 36.0;
    static constexpr double kPaneOverlap = 15.0;
    static constexpr double kNavigatorInsetRight = 20.0;
    static constexpr double kNavigatorInsetTop = 4.0;
    static constexpr long kMinimumWidth = 800;
    static constexpr long kMinimumHeight = 600;

    HmRect sidePanel;
    HmRect tabView;
    HmRect tabLeftButton;
    HmRect tabRightButton;
    HmRect tabSelectView;
    HmRect mainPane;
    HmRect subPane;

    // The side panel, then the strip and its buttons; a type other than 0, 1 or 2 changes nothing.
    void resizePanelParts(int type, double cw, double ch);
    // The image panes. Without a document the main pane keeps its y and height at the content width.
    void splitImageViews(int type, double cw, double ch, bool hasDocument, bool dualPreview);
    // The navigator panel's origin (screen, y-up) for a panel of (pw, ph) over the main pane.
    static plat::ViewPoint navigatorOrigin(const plat::ViewRect& window, const HmRect& mainPane, double pw,
                                           double ph);
};

// What the user defaults hold about the window; absent keys are empty.
using HmStoredFrame = plat::StoredFrame;

// The frame to open the window at: the visible screen without a stored size; otherwise the stored frame
// brought onto the visible screen, at least 800 x 600 and at most the screen, centred when it lay
// entirely off it. Stored values are untrusted: sizes of any magnitude and off-screen places land here.
plat::ViewRect HmWindowFrameToOpen(const HmStoredFrame& stored, const plat::ViewRect& visibleScreen);

// The window type a stored value stands for: 0, 1 or 2; anything else counts as 0.
int HmWindowTypeFromStore(std::optional<long> stored);

// The zoom text's percentage of a display ratio: r x 100 + 0.5, truncated.
int HmZoomPercent(double ratio);
// A 16-bit sample in 8 bits for the read-out: (s + 127) >> 8, at most 255.
int HmSampleTo8Bits(long sample);

// The window takes a dropped file by its extension: JPEG, TIFF and the raw family except the first raw
// format; never a folder.
bool HmAcceptsDroppedFile(const std::string& path);
