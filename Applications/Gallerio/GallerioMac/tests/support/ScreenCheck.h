#pragma once

// The screen programs' checks: the dialog's grab (the screen under a real display, the dialog's own
// rendering offscreen) and an outlet's box against its y-up frame.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "plat/ViewTypes.h"

inline QImage GrabDialog(QWidget& dialog)
{
    if (QGuiApplication::platformName() == "offscreen")
    {
        return dialog.grab().toImage();
    }
    const QPoint origin = dialog.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), dialog.width(), dialog.height())
        .toImage();
}

// Whether the box holds more than one colour (a control drew something there).
inline bool HasInk(const QImage& image, const QRect& box)
{
    std::set<QRgb> colours;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
    {
        for (int x = inside.left(); x <= inside.right(); ++x)
        {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 1)
            {
                return true;
            }
        }
    }
    return false;
}

// A y-up frame of the dialog's content as a box in the dialog's pixels.
inline QRect BoxOf(const QWidget& dialog, const plat::ViewRect& frame)
{
    return QRect(static_cast<int>(frame.x), static_cast<int>(dialog.height() - frame.y - frame.height),
                 static_cast<int>(frame.width), static_cast<int>(frame.height));
}

// The outlet lies at its frame within ±1 px and shows ink in the grab.
inline void ExpectOutletAt(QWidget& dialog, QWidget* outlet, const plat::ViewRect& frame, const QImage& image,
                           const std::string& label)
{
    ASSERT_NE(outlet, nullptr) << label;
    const QRect box(outlet->mapTo(&dialog, QPoint(0, 0)), outlet->size());
    const QRect want = BoxOf(dialog, frame);
    EXPECT_LE(std::abs(box.left() - want.left()), 1) << label;
    EXPECT_LE(std::abs(box.top() - want.top()), 1) << label;
    EXPECT_LE(std::abs(box.width() - want.width()), 1) << label;
    EXPECT_LE(std::abs(box.height() - want.height()), 1) << label;
    EXPECT_TRUE(HasInk(image, box)) << label;
}
