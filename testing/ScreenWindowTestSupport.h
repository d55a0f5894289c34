// A picture shown in a window of its own size, and what the display then shows, for the screen checks.
#pragma once

#include <chrono>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include "QtPumpTestSupport.h"

namespace xptest
{

// Offscreen there is no display to read back.
inline bool OnScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

// Shows an image at its own size, as a view's window shows its screen.
class ScreenWindow : public QRasterWindow
{
public:
    explicit ScreenWindow(QImage image) : m_image(std::move(image)) {}
    long paints = 0;

    // Frameless at (left, top); whether it was shown and painted within 20 s.
    bool ShowAt(int left, int top)
    {
        setFlags(Qt::FramelessWindowHint);
        setGeometry(left, top, m_image.width(), m_image.height());
        show();
        return PumpQtUntil([this] { return isExposed() && paints > 0; }, std::chrono::seconds(20), false);
    }

    // The window's pixels on the display (RGBA8888); a null image offscreen.
    QImage Grab()
    {
        if (!OnScreen())
            return QImage();
        // Let the server settle what was painted before reading it back.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return screen()->grabWindow(winId()).toImage().convertToFormat(QImage::Format_RGBA8888);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
        ++paints;
    }

private:
    QImage m_image;
};

// Pixels whose colours (alpha aside) differ between two images of one size.
inline long DifferingPixels(const QImage& a, const QImage& b)
{
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return differing;
}

} // namespace xptest
