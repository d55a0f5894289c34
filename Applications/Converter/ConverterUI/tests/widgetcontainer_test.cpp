// The side bar's palette containers: collapse and expand, the title bar's clicks, float and dock with the
// palette's move, menus, layouts and painting; their floating windows: placement beside the container,
// the strip drag, the kept place across floats and runs, and saved frames no screen shows.

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "plat/Defaults.h"
#include "plat/ManualTimers.h"
#include "plat/Menu.h"
#include "plat/Timer.h"
#include "support/WidgetHost.h"

namespace
{

using plat::ViewRect;

class WidgetContainer : public cptest::WidgetHost
{
protected:
    // The items of the container's context menu as "title:tag", separators as "-"; choosing `choose`.
    std::vector<std::string> MenuItems(QWidget* target, const std::string& choose = "")
    {
        std::vector<std::string> items;
        const plat::PopUpMenuAnswerer previous =
            plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint) {
                plat::MenuItem chosen;
                EXPECT_EQ(menu.Title(), "mymenu");
                EXPECT_FALSE(menu.AutoenablesItems());
                for (long i = 0; i < menu.ItemCount(); ++i)
                {
                    const plat::MenuItem item = menu.ItemAt(i);
                    if (item.IsSeparator())
                    {
                        items.push_back("-");
                        continue;
                    }
                    EXPECT_TRUE(item.IsEnabled());
                    items.push_back(item.Title() + ":" + std::to_string(item.Tag()));
                    if (item.Title() == choose)
                    {
                        chosen = item;
                    }
                }
                return chosen;
            });
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(100, 10));
        plat::SetPopUpMenuAnswerer(previous);
        return items;
    }

    void ExpectDockedCollapsed()
    {
        EXPECT_FALSE(m_widget->isFloat());
        EXPECT_TRUE(m_widget->isClose());
        EXPECT_EQ(m_widget->view().Frame().height, 25);
        EXPECT_EQ(m_widget->toggleClose().state(), 0);
        EXPECT_TRUE(m_widget->toggleClose().isEnabled());
        EXPECT_EQ(m_widget->getView(), nullptr);
        EXPECT_TRUE(m_widget->isBoxHidden());
        EXPECT_FALSE(m_floating->isVisible());
        EXPECT_FALSE(PaletteInWindow());
        EXPECT_FALSE(m_palette->getLockControles());
        EXPECT_EQ(m_widget->toggleFloat().state(), 0);
    }

    void ExpectFloating(int toggleState)
    {
        EXPECT_TRUE(m_widget->isFloat());
        EXPECT_TRUE(m_widget->isClose());
        EXPECT_EQ(m_widget->view().Frame().height, 25);
        EXPECT_EQ(m_widget->toggleClose().state(), toggleState);
        EXPECT_FALSE(m_widget->toggleClose().isEnabled());
        EXPECT_EQ(m_widget->getView(), nullptr);
        EXPECT_TRUE(m_widget->isBoxHidden());
        EXPECT_TRUE(m_floating->isVisible());
        EXPECT_TRUE(PaletteInWindow());
        EXPECT_FALSE(m_palette->getLockControles());
        EXPECT_EQ(m_floating->window().Frame().height, m_palette->view().Frame().height + 20);
        EXPECT_EQ(m_widget->toggleFloat().state(), 1);
    }

    plat::ManualTimers m_timers;
};

TEST_F(WidgetContainer, ANewContainerIsCollapsedAndExpandingRestoresTheHeightItHad)
{
    Build();
    const ViewRect made = m_widget->view().Frame();
    ExpectDockedCollapsed();
    EXPECT_EQ(made.y, 40) << "the top edge stays";
    EXPECT_EQ(m_floating->title(), "Exposure");

    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->view().Frame(), (ViewRect{8, 40, 310, 160}));
    EXPECT_EQ(m_widget->getView(), m_palette.get());
    EXPECT_FALSE(m_widget->isBoxHidden());
    EXPECT_FALSE(m_widget->isClose());
    EXPECT_EQ(m_widget->toggleClose().state(), 1);
    EXPECT_EQ(m_layout.resizes, 1);
    // The toggles follow the top: 20 points below it.
    EXPECT_EQ(m_widget->toggleClose().view().Frame().y, 140);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().y, 140);

    // A height given while expanded is the one a later expand restores.
    m_widget->changeHeight(40);
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->view().Frame().height, 25);
    EXPECT_EQ(m_widget->toggleClose().view().Frame().y, 5);
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->view().Frame(), (ViewRect{8, 40, 310, 200}));
    EXPECT_EQ(m_layout.resizes, 3);
}

TEST_F(WidgetContainer, ASingleTitleClickTogglesLaterAndADoubleClickFloatsInstead)
{
    Build();
    Click(WidgetQ(), QPoint(100, 10));
    EXPECT_NE(m_widget->clickTimer(), nullptr);
    m_timers.Advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(m_widget->isClose());
    m_timers.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(m_widget->isClose());
    EXPECT_EQ(m_widget->clickTimer(), nullptr);

    // Below the title bar: nothing at all.
    Click(WidgetQ(), QPoint(100, 26));
    EXPECT_EQ(m_widget->clickTimer(), nullptr);
    EXPECT_EQ(m_timers.Pending(), 0);

    // The double click's first press starts the timer; the second cancels it and floats.
    Click(WidgetQ(), QPoint(100, 10), 2);
    ExpectFloating(1);
    m_timers.Advance(std::chrono::seconds(1));
    ExpectFloating(1);

    // Floating: a single click's timer fires and changes nothing.
    Click(WidgetQ(), QPoint(100, 10));
    m_timers.Advance(std::chrono::seconds(1));
    ExpectFloating(1);
    // A second double click docks.
    Click(WidgetQ(), QPoint(100, 10), 2);
    m_timers.Advance(std::chrono::seconds(1));
    ExpectDockedCollapsed();
}

TEST_F(WidgetContainer, APendingClickTimerOutlivingItsContainerFindsNobody)
{
    Build();
    Click(WidgetQ(), QPoint(100, 10));
    // Forgotten by a toggle click, still pending.
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->clickTimer(), nullptr);
    EXPECT_EQ(m_timers.Pending(), 1);
    m_widget.reset();
    m_timers.Advance(std::chrono::seconds(1));
    EXPECT_EQ(m_timers.Pending(), 0);
}

TEST_F(WidgetContainer, EveryWayOfFloatingAndDockingLeavesTheStateTablesStates)
{
    struct Route
    {
        const char* name;
        std::function<void()> dock;
    };
    const std::vector<Route> docks = {
        {"float toggle", [this] { QTest::mouseClick(FloatToggleQ(), Qt::LeftButton); }},
        {"title double click", [this] { Click(WidgetQ(), QPoint(100, 10), 2); }},
        {"container menu", [this] { MenuItems(WidgetQ(), "Close"); }},
        {"window menu", [this] { MenuItems(WindowContentQ(), "Close"); }},
        {"close button", [this] { QTest::mouseClick(Q(m_floating->closeButton()->view()), Qt::LeftButton); }},
        {"reset", [this] { m_widget->resetPalette(); }},
    };
    for (bool expandedFirst : {true, false})
    {
        for (const Route& route : docks)
        {
            SCOPED_TRACE(std::string(route.name) + (expandedFirst ? ", expanded first" : ", collapsed first"));
            Build();
            if (expandedFirst)
            {
                QTest::mouseClick(ToggleQ(), Qt::LeftButton);
            }
            QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
            ExpectFloating(expandedFirst ? 1 : 0);
            EXPECT_TRUE(m_widget->toggleFloat().imageName().starts_with("mac_floating_btn2_"));
            // Expanding is refused while floating.
            QTest::mouseClick(ToggleQ(), Qt::LeftButton);
            m_widget->closePanel({HmWidgetSender::widget, 0});
            ExpectFloating(expandedFirst ? 1 : 0);

            route.dock();
            m_timers.Advance(std::chrono::seconds(1));
            ExpectDockedCollapsed();
            EXPECT_TRUE(m_widget->toggleFloat().imageName().starts_with("mac_floating_btn1_"));
            // The palette shows again on the next expand.
            QTest::mouseClick(ToggleQ(), Qt::LeftButton);
            EXPECT_EQ(m_widget->getView(), m_palette.get());
            EXPECT_EQ(m_widget->view().Frame().height, 160);
            TearDownHost();
        }
    }
}

TEST_F(WidgetContainer, TheContextMenuFollowsTheStateAndItsItemsAct)
{
    Build();
    EXPECT_EQ(MenuItems(WidgetQ(), "Expand"), (std::vector<std::string>{"Expand:206", "-", "Float:207"}));
    EXPECT_FALSE(m_widget->isClose());
    EXPECT_EQ(MenuItems(WidgetQ(), "Shrink"), (std::vector<std::string>{"Shrink:206", "-", "Float:207"}));
    EXPECT_TRUE(m_widget->isClose());
    EXPECT_EQ(MenuItems(WidgetQ(), "Float"), (std::vector<std::string>{"Expand:206", "-", "Float:207"}));
    EXPECT_TRUE(m_widget->isFloat());
    EXPECT_EQ(MenuItems(WidgetQ()), (std::vector<std::string>{"Close:206"}));
    EXPECT_EQ(MenuItems(WindowContentQ()), (std::vector<std::string>{"Close:206"}));
}

TEST_F(WidgetContainer, ResetDocksAFloatingContainerAndPlacesItsWindowAgain)
{
    Build();
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    m_floating->window().SetFrame({50, 60, 294, 155});
    m_widget->resetPalette();
    ExpectDockedCollapsed();
    const plat::ViewPoint top = WidgetTopLeft();
    EXPECT_EQ(m_floating->window().Frame(), (ViewRect{top.x - 294 - 16, top.y - 155, 294, 155}));
    EXPECT_FALSE(plat::Defaults::Standard().Contains("AutoSaveFlag Palette Exposure"));
    // A docked, collapsed container: reset places the window and changes nothing else.
    m_widget->resetPalette();
    ExpectDockedCollapsed();
}

TEST_F(WidgetContainer, HidingWhileFloatingOrdersTheWindowOutAndBack)
{
    Build();
    m_widget->setHiddenIfFloating(false);
    EXPECT_FALSE(m_floating->isVisible()) << "docked: nothing";
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    m_widget->setHiddenIfFloating(true);
    EXPECT_FALSE(m_floating->isVisible());
    EXPECT_TRUE(m_widget->isFloat());
    m_widget->setHiddenIfFloating(false);
    EXPECT_TRUE(m_floating->isVisible());
    m_widget->setWindowAlpha(0.5f);
    EXPECT_EQ(m_floating->alphaValue(), 0.5f);
}

TEST_F(WidgetContainer, WithoutItsPaletteViewAContainerIgnoresFloatAndExpand)
{
    Build({600, 300, 400, 800}, {8, 40}, 160, false);
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    Click(WidgetQ(), QPoint(100, 10), 2);
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    m_widget->floatPanel({HmWidgetSender::floatingDownButton, 0});
    m_timers.Advance(std::chrono::seconds(1));
    ExpectDockedCollapsed();
    // Given its view, it works.
    m_widget->setView(m_palette.get());
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    ExpectFloating(0);
}

TEST_F(WidgetContainer, LayoutsStretchAndTheNarrowFloatToggle)
{
    Build();
    m_widget->_setFloatingButton(false);
    EXPECT_EQ(m_widget->view().Frame().width, 296);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().x, 273);
    m_widget->_setFloatingButton(true);
    EXPECT_EQ(m_widget->view().Frame().width, 310);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().x, 290);

    m_widget->strecth({0, 0, 310, 300});
    EXPECT_EQ(m_widget->titleFrame().width, 200) << "collapsed: nothing";
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    m_widget->view().SetFrame({8, 40, 310, 300});
    m_widget->strecth({0, 0, 310, 300});
    EXPECT_EQ(m_widget->titleFrame(), (ViewRect{30, 280, 243, 17}));
    EXPECT_EQ(m_widget->toggleClose().view().Frame().y, 280);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().y, 280);
    EXPECT_EQ(m_widget->boxFrame(), (ViewRect{0, 0, 294, 280}));
    EXPECT_EQ(m_palette->view().Frame().height, 280);
    // Floating lays the stretched container out for its creation height first.
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_palette->view().Frame().height, 140);
    EXPECT_EQ(m_floating->window().Frame().height, 160);
}

TEST_F(WidgetContainer, ThePaintedBorderFillAndTitleFollowTheState)
{
    Build();
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    const auto pixelAt = [&](int x, int y) {
        m_widget->drawRect(m_widget->view().Bounds());
        return m_widget->view().Backing()->Image().pixelColor(x, y);
    };
    EXPECT_EQ(pixelAt(0, 80), QColor(191, 191, 191));
    EXPECT_EQ(pixelAt(309, 159), QColor(191, 191, 191));
    EXPECT_EQ(pixelAt(1, 80), QColor(230, 230, 230));
    EXPECT_EQ(pixelAt(250, 80), QColor(230, 230, 230));
    // The title's ink lies between x 20 and 220, in the top 25 points.
    bool inked = false;
    for (int y = 3; y < 25 && !inked; ++y)
        for (int x = 20; x < 220 && !inked; ++x)
            inked = pixelAt(x, y).red() < 120;
    EXPECT_TRUE(inked);
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    EXPECT_EQ(pixelAt(0, 12), QColor(128, 128, 128));
    EXPECT_EQ(pixelAt(250, 12), QColor(184, 184, 184));
}

TEST_F(WidgetContainer, TheFloatToggleShowsTheDockImagesAtOnceUnderThePointer)
{
    Build();
    QWidget* button = FloatToggleQ();
    m_widget->toggleFloat().mouseEntered();
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn1_over");
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn1_push");
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(m_widget->isFloat());
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_over");
    // By pixels: the button shows the dock image's hover face.
    const QImage expected(QString::fromStdString(std::string(XP_CONVERTER_IMAGES_DIR) + "/mac_floating_btn2_over.png"));
    ASSERT_FALSE(expected.isNull());
    const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    const QColor wanted = expected.pixelColor(expected.width() / 2, expected.height() / 2);
    EXPECT_EQ(shown.pixelColor(expected.width() / 2, expected.height() / 2).rgb(), wanted.rgb());
    m_widget->toggleFloat().mouseExited();
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_normal");
    // A release outside the button sends nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 3));
    EXPECT_TRUE(m_widget->isFloat());
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_normal");
}

} // namespace
