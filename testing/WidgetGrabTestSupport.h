// What a screen program reads back of a widget window: the display's pixels under a real X server, the
// window's own rendering on the offscreen platform.
#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <QWidget>

#include "ScreenWindowTestSupport.h"

namespace xptest
{

// The window's pixels (RGB32) as they are now.
inline QImage GrabWidgetWindow(QWidget& window)
{
    if (!OnScreen())
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Grabs the window again, letting the loop run between grabs, until `shown` holds for a grab or `limit`
// passes: a loaded display server maps and paints a window some time after it was shown and painted.
// The last grab either way, so that the caller's checks say what was wrong with it. Offscreen the
// rendering is made on the spot, and taken as it is.
inline QImage GrabWidgetWindowWhen(QWidget& window, const std::function<bool(const QImage&)>& shown,
                                   std::chrono::milliseconds limit)
{
    if (!OnScreen())
        return GrabWidgetWindow(window);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        QImage image = GrabWidgetWindow(window);
        if (shown(image) || std::chrono::steady_clock::now() >= deadline)
            return image;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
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
