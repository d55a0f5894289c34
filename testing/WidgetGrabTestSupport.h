// What a screen program reads back of a widget window: the display's pixels under a real X server, the
// window's own rendering on the offscreen platform (the platform kit's grab).
#pragma once

#include <chrono>
#include <functional>

#include <QImage>

#include "ScreenWindowTestSupport.h"
#include "plat/Automation.h"

class QWidget;

namespace xptest
{

// Grabs the window again, letting the loop run between grabs, until `shown` holds for a grab or `limit`
// passes: a loaded display server maps and paints a window some time after it was shown and painted.
// The last grab either way, so that the caller's checks say what was wrong with it. Offscreen the
// rendering is made on the spot, and taken as it is.
inline QImage GrabWidgetWindowWhen(QWidget& window, const std::function<bool(const QImage&)>& shown,
                                   std::chrono::milliseconds limit)
{
    return plat::AutomationGrabImage(&window, shown, limit);
}

// Whether every pixel of the image is one colour (a window not yet on the display grabs so).
inline bool IsUniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

} // namespace xptest
