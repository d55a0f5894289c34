// What the converter's screen programs read back of a window: the display's pixels under a real X
// server, the window's own rendering on the offscreen platform.
#pragma once

#include <chrono>

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include "WidgetGrabTestSupport.h"

namespace cptest
{

using xptest::OnScreen;

inline QImage Grab(QWidget& window)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Until the display has mapped and painted the window the grab is one colour.
    return xptest::GrabWidgetWindowWhen(
        window, [](const QImage& image) { return !xptest::IsUniform(image); }, std::chrono::seconds(10));
}

// Anything drawn in the box: not all of it one colour.
inline bool HasInk(const QImage& image, const QRect& box)
{
    const QRect inside = box.intersected(image.rect());
    if (inside.isEmpty())
        return false;
    const QRgb first = image.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace cptest
