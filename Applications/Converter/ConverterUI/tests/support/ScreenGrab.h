// What the converter's screen programs read back of a window: the display's pixels under a real X
// server, the window's own rendering on the offscreen platform.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace cptest
{

inline bool OnScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

inline QImage Grab(QWidget& window)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!OnScreen())
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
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
