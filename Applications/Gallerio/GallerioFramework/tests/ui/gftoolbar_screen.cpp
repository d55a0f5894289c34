// A toolbar row of native controls on a real display: a flow layout places two buttons, a check box and
// both combo boxes in a panel, and each control's peer lies at its layout rectangle, on the screen as in
// the widget tree. Run under a virtual X server; on the offscreen platform the same checks run on the
// window's own rendering instead of a screen grab.

#include "GfButton.h"
#include "GfComboBox.h"
#include "GfFlowLayout.h"
#include "GfPanelTestSupport.h"
#include "GfTestApp.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

using gftest::FillPanel;

namespace
{

using Rect = XpRectTemplate<long>;

class GfToolbarScreenTest : public GfTestApp
{
};

bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

struct Item
{
    const char* name;
    XpSharedPtr<GfAttachedControl> control;
    long minWidth;
    bool bordered; // draws a frame along its whole rectangle
};

QWidget* widgetOf(GfAttachedControl& control)
{
    GfBaseUIControl* handle = control.getHandle();
    return handle != nullptr && handle->m_pView != nullptr
               ? static_cast<QWidget*>(handle->m_pView->NativeHandle())
               : nullptr;
}

// The box of the pixels inside `area` that are not the fill; left < 0 when there is none.
Rect inkIn(const QImage& image, const Rect& area, QRgb fill)
{
    Rect box(-1, -1, -1, -1);
    for (long y = std::max(area.top, 0L); y < std::min<long>(area.bottom, image.height()); ++y)
    {
        for (long x = std::max(area.left, 0L); x < std::min<long>(area.right, image.width()); ++x)
        {
            if ((image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF) == (fill & 0xFFFFFF))
            {
                continue;
            }
            if (box.left < 0)
            {
                box = Rect(x, y, x + 1, y + 1);
            }
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

std::string describe(const Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST_F(GfToolbarScreenTest, ControlsLieAtTheirLayoutRectangles)
{
    const XpColor fill(200, 60, 160, 255);
    const QRgb fillRgb = qRgb(200, 60, 160);
    gftest::PanelWindow<FillPanel> w(640, 60, fill);
    FillPanel& root = *w.root;

    auto edit = GfNew<GfEditCombo>(XpStringT<char>("typed"), true, false);
    auto check = GfNew<GfCheckBox>(XpStringT<char>("Show all"));
    check->m_checked.set(true);
    const std::vector<Item> items = {
        {"first button", GfNew<GfButton>(XpStringT<char>("Open")), 80, true},
        {"second button", GfNew<GfButton>(XpStringT<char>("Close")), 90, true},
        {"check box", check, 110, false},
        {"pop-up combo", GfNew<GfComboBox>(), 120, true},
        {"edit combo", edit, 150, true},
    };
    XpSharedPtr<GfFlowLayout> layout(new GfFlowLayout);
    for (const Item& item : items)
    {
        item.control->setMinSize(XpSizeTemplate<long>(item.minWidth, -1));
        root.addChild(item.control);
        layout->addSubElement(item.control, GfFlowLayout::AlignCenter, Rect(6, 0, 6, 0));
    }
    root.attachLayout(layout);

    xptest::RecordingDebugSink sink;
    root.validateLayout();
    EXPECT_TRUE(sink.Assertions().empty());
    auto* popUp = static_cast<GfComboBox*>(items[3].control.get());
    popUp->addItem("Newest first", 1);
    popUp->addItem("Oldest first", 2);
    popUp->setSelectedIndex(0);
    edit->addItem("typed", -1);

    // The row: each control at its preferred height, centred, one after the other.
    long x = 0;
    for (const Item& item : items)
    {
        SCOPED_TRACE(item.name);
        const long height = item.control->getPreferredSize().h;
        EXPECT_EQ(item.control->getFullRect(),
                  Rect(x + 6, 30 - height / 2, x + 6 + item.minWidth, 30 - height / 2 + height));
        x += item.minWidth + 12;
    }

    QWidget* rootWidget = static_cast<QWidget*>(root.peer()->NativeHandle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rootWidget->window(), 30000));
    root.validateImmediately();
    for (int turn = 0; turn < 3; ++turn)
    {
        plat::Application::ProcessEvents();
    }

    // The peers where the layout put them, in the widget tree and on the screen.
    const QPoint rootOrigin = rootWidget->mapToGlobal(QPoint(0, 0));
    for (const Item& item : items)
    {
        SCOPED_TRACE(item.name);
        QWidget* widget = widgetOf(*item.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        const Rect rect = item.control->getFullRect();
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0)) - rootOrigin;
        EXPECT_EQ(Rect(origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()),
                  rect);
    }

    QImage picture;
    if (onScreen())
    {
        picture = QGuiApplication::primaryScreen()
                      ->grabWindow(0, rootOrigin.x(), rootOrigin.y(), 640, 60)
                      .toImage();
        EXPECT_TRUE(picture.save(QStringLiteral(XP_SCREENSHOT_DIR "/gftoolbar_screen.png")));
    }
    else
    {
        picture = rootWidget->grab().toImage();
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(640, 60));

    // What each control draws lies in its rectangle; a framed control's drawing fills it, to 1 px.
    for (const Item& item : items)
    {
        SCOPED_TRACE(item.name);
        const Rect rect = item.control->getFullRect();
        const Rect around(rect.left - 4, rect.top - 4, rect.right + 4, rect.bottom + 4);
        const Rect ink = inkIn(picture, around, fillRgb);
        ASSERT_GE(ink.left, 0) << "nothing drawn";
        const std::string got = describe(ink) + " in " + describe(rect);
        EXPECT_GE(ink.left, rect.left - 1) << got;
        EXPECT_GE(ink.top, rect.top - 1) << got;
        EXPECT_LE(ink.right, rect.right + 1) << got;
        EXPECT_LE(ink.bottom, rect.bottom + 1) << got;
        if (item.bordered)
        {
            EXPECT_LE(ink.left, rect.left + 1) << got;
            EXPECT_LE(ink.top, rect.top + 1) << got;
            EXPECT_GE(ink.right, rect.right - 1) << got;
            EXPECT_GE(ink.bottom, rect.bottom - 1) << got;
        }
    }
    // Between the controls only the panel's fill.
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
    {
        const Rect gap(items[i].control->getFullRect().right + 2, 0,
                       items[i + 1].control->getFullRect().left - 2, 60);
        EXPECT_LT(inkIn(picture, gap, fillRgb).left, 0) << items[i].name;
    }
}

} // namespace
