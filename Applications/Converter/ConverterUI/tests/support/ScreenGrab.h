// What the converter's screen programs read back of a window: the display's pixels under a real X
// server, the window's own rendering on the offscreen platform.
#pragma once

#include <chrono>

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
    // A loaded display server may map and paint the window some time after it was shown: until then the
    // grab is one colour.
    QImage image;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        image = QGuiApplication::primaryScreen()
                    ->grabWindow(0, origin.x(), origin.y(), window.width(), window.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
        bool uniform = true;
        for (int y = 0; y < image.height() && uniform; ++y)
            for (int x = 0; x < image.width() && uniform; ++x)
                uniform = image.pixel(x, y) == image.pixel(0, 0);
        if (!uniform || std::chrono::steady_clock::now() >= deadline)
            return image;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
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
