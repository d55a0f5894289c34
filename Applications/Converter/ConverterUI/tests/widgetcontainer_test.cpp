// The side bar's palette containers: collapse and expand, the title bar's clicks, float and dock with the
// palette's move, menus, layouts and painting; their floating windows: placement beside the container,
// the strip drag, the kept place across floats and runs, and saved frames no screen shows.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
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

// Builds a side bar container with its palette and floating window, drives them through Qt mouse
// events, menus and direct calls, and checks the state each route ends in. A test calls Build,
// acts, then compares with one of two shared state checks: docked and collapsed, or floating.
// Click delays run on a manual clock that the tests advance by hand. The second fixture adds strip
// drags and looks at where the window goes and at the defaults that carry its place from one float
// to the next. Loops that build repeatedly call TearDownHost between rounds.
class WidgetContainer : public cptest::WidgetHost
{
protected:
    // The items of the container's context menu as "title:tag", separators as "-"; choosing `choose`.
    std::vector<std::string> MenuItems(QWidget* target, const std::string& choose = "")
    {
        std::vector<std::string> items;
        // The answerer stands in for the user: it is handed the menu, records it and returns the
        // choice. It writes to this function's locals by reference, so it may stay installed only
        // until the function returns.
        const plat::PopUpMenuAnswerer previous = plat::SetPopUpMenuAnswerer(
            [&](const plat::Menu& menu, plat::ViewPoint)
            {
                // Returned as it is when no title equals `choose`, which stands for a menu
                // dismissed without a choice. With the default empty `choose` the container's
                // state stays as it was.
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
                    // Recorded before the choice acts, so the list shows the state the menu was
                    // opened in: choosing "Expand" yields "Expand:206" although the container is
                    // open afterwards.
                    items.push_back(item.Title() + ":" + std::to_string(item.Tag()));
                    if (item.Title() == choose)
                    {
                        chosen = item;
                    }
                }
                return chosen;
            });
        // The right click has to run the menu to its end before it returns, since the list is read
        // straight after it. The point lies 10 points below the top, inside the title strip of a
        // container and of its window alike.
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(100, 10));
        plat::SetPopUpMenuAnswerer(previous);
        return items;
    }

    // The state docking ends in, whichever way it was reached. The palette is in neither place
    // here: the container has no view and the window does not hold it. The collapse toggle is back
    // at 0 even if the container was expanded before it floated.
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

    // While floating, the container is a closed 25-point strip with its collapse toggle disabled,
    // but that toggle still shows the state from before the float: pass 1 for a container that was
    // expanded, 0 for a collapsed one.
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
        // The window is the palette plus 20 points for the strip: a palette of 135 gives the 155
        // that the window tests expect.
        EXPECT_EQ(m_floating->window().Frame().height, m_palette->view().Frame().height + 20);
        EXPECT_EQ(m_widget->toggleFloat().state(), 1);
    }

    // Time stands still between calls to Advance, so a test can stop one millisecond before a
    // click's delay runs out.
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
    // Only the height differs from the collapsed frame: y stays 40 at 25 and at 160 points, as the
    // frame's y is the container's top edge here. Inside the container y counts from the bottom.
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
    // The argument above is a difference, not a height: 160 + 40 makes the 200 that the second
    // expand brings back. The toggle keeps its distance from the top, so its y is 25 - 20 = 5 when
    // collapsed.
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->view().Frame().height, 25);
    EXPECT_EQ(m_widget->toggleClose().view().Frame().y, 5);
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->view().Frame(), (ViewRect{8, 40, 310, 200}));
    // One resize for each toggle click, three in all; the height change in between adds none.
    EXPECT_EQ(m_layout.resizes, 3);
}

// A title click waits 400 ms before it toggles, which leaves room for a second press to turn it
// into a double click. The test stops at 399 ms, then adds the last one.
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
    // Toggle state 1, because the single click above had expanded the container. The further
    // second of clock time shows that no timer from the first press is left to toggle it.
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
    // Checked after the clock has moved on: a click timer left over from the double click would
    // have expanded the docked container again.
    ExpectDockedCollapsed();
}

TEST_F(WidgetContainer, APendingClickTimerOutlivingItsContainerFindsNobody)
{
    Build();
    Click(WidgetQ(), QPoint(100, 10));
    // Forgotten by a toggle click, still pending.
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_widget->clickTimer(), nullptr);
    // The container drops its reference to the timer, but the timer itself stays queued. It then
    // fires with the container destroyed, so its callback must not rely on the container being
    // there.
    EXPECT_EQ(m_timers.Pending(), 1);
    m_widget.reset();
    m_timers.Advance(std::chrono::seconds(1));
    EXPECT_EQ(m_timers.Pending(), 0);
}

TEST_F(WidgetContainer, EveryWayOfFloatingAndDockingLeavesTheStateTablesStates)
{
    // The routes are made once, before any host exists. That works because each lambda looks up
    // its widgets when it runs, and so reaches those of the current Build.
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
    // Six ways to dock, each from an expanded and from a collapsed start, make twelve rounds. Each
    // has its own host, so a round cannot inherit the state of the one before.
    for (bool expandedFirst : {true, false})
    {
        for (const Route& route : docks)
        {
            SCOPED_TRACE(std::string(route.name) +
                         (expandedFirst ? ", expanded first" : ", collapsed first"));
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
            // Lets a pending title click timer run out before the check, so that a late toggle
            // would show up as a container that is not collapsed.
            m_timers.Advance(std::chrono::seconds(1));
            ExpectDockedCollapsed();
            EXPECT_TRUE(m_widget->toggleFloat().imageName().starts_with("mac_floating_btn1_"));
            // The palette shows again on the next expand.
            QTest::mouseClick(ToggleQ(), Qt::LeftButton);
            EXPECT_EQ(m_widget->getView(), m_palette.get());
            // Floating and docking both leave the container at 25 points, yet the expand gives
            // 160: the collapsed height must not replace the remembered one.
            EXPECT_EQ(m_widget->view().Frame().height, 160);
            TearDownHost();
        }
    }
}

TEST_F(WidgetContainer, TheContextMenuFollowsTheStateAndItsItemsAct)
{
    Build();
    // Expand, Shrink and Close share the tag 206, so the tag alone does not tell what the item
    // does; the container's state does.
    EXPECT_EQ(MenuItems(WidgetQ(), "Expand"), (std::vector<std::string>{"Expand:206", "-", "Float:207"}));
    EXPECT_FALSE(m_widget->isClose());
    EXPECT_EQ(MenuItems(WidgetQ(), "Shrink"), (std::vector<std::string>{"Shrink:206", "-", "Float:207"}));
    EXPECT_TRUE(m_widget->isClose());
    EXPECT_EQ(MenuItems(WidgetQ(), "Float"), (std::vector<std::string>{"Expand:206", "-", "Float:207"}));
    EXPECT_TRUE(m_widget->isFloat());
    EXPECT_EQ(MenuItems(WidgetQ()), (std::vector<std::string>{"Close:206"}));
    // The two calls before and at this line choose nothing, which is why the container is still
    // floating when the window's own menu is opened.
    EXPECT_EQ(MenuItems(WindowContentQ()), (std::vector<std::string>{"Close:206"}));
}

TEST_F(WidgetContainer, ResetDocksAFloatingContainerAndPlacesItsWindowAgain)
{
    Build();
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    // Moves the window away from its place beside the container; otherwise the frame check after
    // the reset would pass even if the reset had not moved it.
    m_floating->window().SetFrame({50, 60, 294, 155});
    m_widget->resetPalette();
    ExpectDockedCollapsed();
    const plat::ViewPoint top = WidgetTopLeft();
    // The window is 294 by 155, its right edge 16 points left of the container and its top level
    // with the container's. Screen y grows upwards, hence the subtraction of the height.
    EXPECT_EQ(m_floating->window().Frame(), (ViewRect{top.x - 294 - 16, top.y - 155, 294, 155}));
    // The flag marks a window as already placed. With it gone, the next float works out the place
    // anew.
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
    // Hidden is not docked: the container still counts as floating, and this is how the next call
    // knows to bring the window back.
    EXPECT_TRUE(m_widget->isFloat());
    m_widget->setHiddenIfFloating(false);
    EXPECT_TRUE(m_floating->isVisible());
    m_widget->setWindowAlpha(0.5f);
    // 0.5 has an exact binary form, so comparing the floats for equality holds.
    EXPECT_EQ(m_floating->alphaValue(), 0.5f);
}

TEST_F(WidgetContainer, WithoutItsPaletteViewAContainerIgnoresFloatAndExpand)
{
    // The last argument keeps the palette from the container only. The palette itself is built,
    // which is what lets the test hand it over later.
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
    // The narrow layout takes 14 points off the width but moves the toggle 17 to the left, so its
    // distance to the right edge grows from 20 to 23.
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().x, 273);
    m_widget->_setFloatingButton(true);
    EXPECT_EQ(m_widget->view().Frame().width, 310);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().x, 290);

    m_widget->strecth({0, 0, 310, 300});
    // The title's width is still the 200 it was created with. Only the expanded container below
    // takes the stretch, to 243, which ends the title at 30 + 243 = 273.
    EXPECT_EQ(m_widget->titleFrame().width, 200) << "collapsed: nothing";
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    m_widget->view().SetFrame({8, 40, 310, 300});
    m_widget->strecth({0, 0, 310, 300});
    EXPECT_EQ(m_widget->titleFrame(), (ViewRect{30, 280, 243, 17}));
    EXPECT_EQ(m_widget->toggleClose().view().Frame().y, 280);
    EXPECT_EQ(m_widget->toggleFloat().view().Frame().y, 280);
    EXPECT_EQ(m_widget->boxFrame(), (ViewRect{0, 0, 294, 280}));
    // The stretched palette fills everything under the 20-point title row, 300 - 20 = 280.
    EXPECT_EQ(m_palette->view().Frame().height, 280);
    // Floating lays the stretched container out for its creation height first.
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    EXPECT_EQ(m_palette->view().Frame().height, 140);
    // Back at the creation height of 160 the palette gets 160 - 20 = 140, and the window 140 + 20
    // = 160. That is 5 more than for a container that was not stretched, whose palette is 135
    // high.
    EXPECT_EQ(m_floating->window().Frame().height, 160);
}

TEST_F(WidgetContainer, ThePaintedBorderFillAndTitleFollowTheState)
{
    Build();
    QTest::mouseClick(ToggleQ(), Qt::LeftButton);
    // Draws afresh before each read, so the pixel belongs to the present state and not to an
    // earlier paint. Image rows count from the top, unlike the y of the view.
    const auto pixelAt = [&](int x, int y)
    {
        m_widget->drawRect(m_widget->view().Bounds());
        return m_widget->view().Backing()->Image().pixelColor(x, y);
    };
    EXPECT_EQ(pixelAt(0, 80), QColor(191, 191, 191));
    EXPECT_EQ(pixelAt(309, 159), QColor(191, 191, 191));
    EXPECT_EQ(pixelAt(1, 80), QColor(230, 230, 230));
    EXPECT_EQ(pixelAt(250, 80), QColor(230, 230, 230));
    // The title's ink lies between x 20 and 220, in the top 25 points.
    bool inked = false;
    // A red value under 120 is darker than the fill of 230 and the border of 191, so only the text
    // can meet it. The search ends at the first such pixel.
    for (int y = 3; y < 25 && !inked; ++y)
        for (int x = 20; x < 220 && !inked; ++x)
            inked = pixelAt(x, y).red() < 120;
    EXPECT_TRUE(inked);
    QTest::mouseClick(FloatToggleQ(), Qt::LeftButton);
    // Row 12 is the middle of the 25-point strip left behind by the float. Border and fill are
    // both darker than in the docked state.
    EXPECT_EQ(pixelAt(0, 12), QColor(128, 128, 128));
    EXPECT_EQ(pixelAt(250, 12), QColor(184, 184, 184));
}

TEST_F(WidgetContainer, TheFloatToggleShowsTheDockImagesAtOnceUnderThePointer)
{
    Build();
    QWidget* button = FloatToggleQ();
    // Called directly, so the hover state does not depend on where the real pointer is.
    m_widget->toggleFloat().mouseEntered();
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn1_over");
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn1_push");
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(m_widget->isFloat());
    // The release floats the container with the pointer still on the button, so the image goes
    // from pushed to the hover face of the other set, without passing through its normal face.
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_over");
    // By pixels: the button shows the dock image's hover face.
    const QImage expected(
        QString::fromStdString(std::string(XP_CONVERTER_IMAGES_DIR) + "/mac_floating_btn2_over.png"));
    ASSERT_FALSE(expected.isNull());
    const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    const QColor wanted = expected.pixelColor(expected.width() / 2, expected.height() / 2);
    // The same coordinates are used in the file and in the grab, so this holds only while the
    // image is drawn unscaled from the button's top left corner. QColor's rgb() gives an opaque
    // value, which leaves alpha out of the comparison.
    EXPECT_EQ(shown.pixelColor(expected.width() / 2, expected.height() / 2).rgb(), wanted.rgb());
    m_widget->toggleFloat().mouseExited();
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_normal");
    // A release outside the button sends nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 3));
    EXPECT_TRUE(m_widget->isFloat());
    EXPECT_EQ(m_widget->toggleFloat().imageName(), "mac_floating_btn2_normal");
}

// ---- the floating window --------------------------------------------------------------------------------

class WidgetWindow : public WidgetContainer
{
protected:
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        // In Qt a move event names no button of its own; the buttons that are down travel in
        // `held`. A drag handler that looks at the held buttons needs that set on the move and
        // empty on the release.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, {});
        QApplication::sendEvent(widget, &event);
    }
    // A drag in the window's content view from `from` to `to` (y-down, the window's own points).
    void Drag(QPoint from, QPoint to)
    {
        // The points count downwards while window frames count upwards: a drag from (100, 5) to
        // (150, 45) moves the frame by +50 in x and -40 in y.
        Mouse(WindowContentQ(), QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(WindowContentQ(), QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(WindowContentQ(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // A click on a toggle: called on a container that already floats, this docks it.
    void Float() { QTest::mouseClick(FloatToggleQ(), Qt::LeftButton); }
    void Dock() { QTest::mouseClick(Q(m_floating->closeButton()->view()), Qt::LeftButton); }
    ViewRect Frame() { return m_floating->window().Frame(); }
    // The place beside the container with the side bar on the right, its top level with the container's.
    ViewRect LeftOfWidget()
    {
        // With the default host the container's top left is at (608, 1060) on the screen, which
        // gives {298, 905, 294, 155}.
        const plat::ViewPoint top = WidgetTopLeft();
        return {top.x - 294 - 16, top.y - 155, 294, 155};
    }
};

TEST_F(WidgetWindow, TheFirstFloatPlacesTheWindowBesideTheContainerAwayFromTheSideBar)
{
    struct Case
    {
        const char* name;
        ViewRect host;
        // The side bar's setting as the controller reports it: 0 is right, 1 left and 2 hidden. It
        // is not consulted in the case without a controller, which has 1 here and still expects
        // the place on the left.
        int type;
        bool controller;
        // The expected left edge. Where the preferred side has no room, the other is taken: a
        // container at x 8 would put the window at 8 - 294 - 16 = -302, so it goes to 8 + 310 + 16
        // = 334 instead.
        long x;
        long navigator = 0; // the navigator's left edge, beside the container's top; 0: none
    };
    // The container's left edge is the host's x + 8; the window is 294 wide, the container 310.
    const Case cases[] = {
        {"side bar right", {600, 300, 400, 800}, 0, true, 608 - 294 - 16},
        {"side bar right, container near the screen's left", {0, 300, 400, 800}, 0, true, 8 + 310 + 16},
        {"side bar left", {600, 300, 400, 800}, 1, true, 608 + 310 + 16},
        {"side bar hidden", {600, 300, 400, 800}, 2, true, 608 + 310 + 16},
        {"side bar left, right edge beyond the screen", {1290, 300, 310, 800}, 1, true, 1298 - 294 - 16},
        {"no main window controller", {600, 300, 400, 800}, 1, false, 608 - 294 - 16},
        // The navigator over the picture's corner where the window would go: it goes left of it.
        {"side bar right, the navigator there", {600, 300, 400, 800}, 0, true, 470 - 294 - 16, 470},
        {"side bar right, the navigator elsewhere", {600, 300, 400, 800}, 0, true, 608 - 294 - 16, 100},
    };
    // Only the part after the last slash of the key goes into the name under which the frame and
    // the flag are kept.
    EXPECT_EQ(HmWidgetWindow::AutosaveNameForTitleKey("A/B/Exposure"), "Palette Exposure");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Defaults outlast the host, and every round ends with the flag set. Left in place, it
        // would make the next round reuse the kept frame instead of choosing a side.
        plat::Defaults::Standard().Remove("AutoSaveFlag Palette Exposure");
        m_application.controller.type = c.type;
        m_application.hasController = c.controller;
        Build(c.host);
        const plat::ViewPoint at = WidgetTopLeft();
        // Reaches from 100 points below the container's top to 6 above it and is 120 wide. At x
        // 470 it covers 470 to 590 and meets the window's 298 to 592; at x 100 it ends at 220 and
        // is clear of it.
        m_application.controller.navigator =
            c.navigator == 0 ? ViewRect{} : ViewRect{c.navigator, at.y - 100, 120, 106};
        Float();
        const plat::ViewPoint top = WidgetTopLeft();
        EXPECT_EQ(Frame(), (ViewRect{c.x, top.y - 155, 294, 155}));
        EXPECT_EQ(plat::Defaults::Standard().GetInt32("AutoSaveFlag Palette Exposure"), 1);
        TearDownHost();
    }
}

TEST_F(WidgetWindow, AWidePaletteFloatsWhole)
{
    m_paletteWidth = 302;
    Build();
    Float();
    // Wider than the usual 294, so the window has to follow the palette's width or its edge would
    // be cut off.
    EXPECT_EQ(Frame().width, 302);
    const ViewRect palette = m_palette->view().Frame();
    EXPECT_LE(palette.x + palette.width, Frame().width);
    EXPECT_GE(palette.x, 0);
}

TEST_F(WidgetWindow, ADraggedWindowKeepsItsPlaceUntilThePalettesAreReset)
{
    Build();
    Float();
    EXPECT_EQ(Frame(), LeftOfWidget());
    Drag({100, 5}, {150, 45});
    const ViewRect dragged{LeftOfWidget().x + 50, LeftOfWidget().y - 40, 294, 155};
    EXPECT_EQ(Frame(), dragged);
    // The stored text is x, y, width and height: 298 + 50 = 348 and 905 - 40 = 865.
    EXPECT_EQ(plat::Defaults::Standard().GetString("NSWindow Frame Palette Exposure"), "348 865 294 155");
    Dock();
    Float();
    EXPECT_EQ(Frame(), dragged);

    m_widget->resetPalette();
    EXPECT_EQ(Frame(), LeftOfWidget());
    // The reset has docked the container, so this drag goes to a window that is ordered out.
    // Whatever it does to the frame, the placed flag is gone and the next float chooses the place
    // again.
    Drag({100, 5}, {150, 45});
    Dock();
    Float();
    EXPECT_EQ(Frame(), LeftOfWidget()) << "placed afresh after the reset";
}

TEST_F(WidgetWindow, OnlyTheStripDragsAndNeverAboveTheScreensTop)
{
    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    // The lambda captures nothing and reaches the list through the static pointer. The sink is
    // taken out again before `lines` goes out of scope.
    HmWidgetWindow::SetTraceSink([](const std::string& line) { sink->push_back(line); });
    Build();
    Float();
    const ViewRect placed = Frame();
    // 24 points below the top lies below the strip (over the palette, whose unhandled presses reach the
    // window); 23 points below is in it.
    Drag({100, 24}, {150, 64});
    EXPECT_EQ(Frame(), placed);
    Drag({100, 23}, {150, 63});
    EXPECT_EQ(Frame(), (ViewRect{placed.x + 50, placed.y - 40, 294, 155}));
    HmWidgetWindow::SetTraceSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // The press below the strip is traced too, although it drags nothing. Its y counts from the
    // bottom: 155 - 24 = 131.
    EXPECT_EQ(lines[0], "clickPoint is 100.000000/131.000000");

    // The close button held: no drag; released outside it: no dock and no move.
    const ViewRect before = Frame();
    QWidget* close = Q(m_floating->closeButton()->view());
    Mouse(close, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_TRUE(m_floating->closeButton()->mouseDown());
    Mouse(close, QEvent::MouseMove, {60, 40}, Qt::LeftButton);
    Mouse(close, QEvent::MouseButtonRelease, {60, 40}, Qt::NoButton);
    EXPECT_FALSE(m_floating->closeButton()->mouseDown());
    EXPECT_EQ(Frame(), before);
    EXPECT_TRUE(m_widget->isFloat());

    // Upwards: stopped with the top at the screen's top.
    Drag({100, 5}, {100, -995});
    // The drag asks for 1000 points upwards, but the frame stops at y 1200 - 155 = 1045, where its
    // top meets the screen's; x is unaffected.
    EXPECT_EQ(Frame(), (ViewRect{before.x, 1200 - 155, 294, 155}));
}

TEST_F(WidgetWindow, TheWindowTakesKeyButNeverMainAndHidesWhileTheApplicationIsInactive)
{
    Build();
    m_host->MakeKey();
    // Activation may arrive only after some events have been processed, so the key state is polled
    // rather than read once.
    QTRY_VERIFY(m_host->IsKey());
    Float();
    plat::Window& floating = m_floating->window();
    EXPECT_EQ(floating.Kind(), plat::WindowKind::borderlessPanel);
    EXPECT_FALSE(m_floating->canBecomeMainWindow());
    floating.MakeKey();
    QTRY_VERIFY(floating.IsKey());
    EXPECT_FALSE(floating.IsMain());
    EXPECT_TRUE(m_host->IsMain());

    plat::Application::SetActiveOverride(false);
    EXPECT_FALSE(floating.IsMapped());
    // Unmapped by the inactive application, the window still reports itself visible. That
    // difference lets it come back on activation without a new float.
    EXPECT_TRUE(m_floating->isVisible());
    plat::Application::SetActiveOverride(true);
    EXPECT_TRUE(floating.IsMapped());
    // Drops the override, so that later tests see the application's real active state.
    plat::Application::SetActiveOverride(std::nullopt);
}

TEST_F(WidgetWindow, AKeptFrameNoScreenShowsIsReplacedByThePlaceBesideTheContainer)
{
    struct Case
    {
        const char* saved;
        bool replaced;
    };
    const Case cases[] = {
        {"-5000 -5000 294 155", true},
        {"0 0 1000000000 155", true},
        {"100 1180 294 155", true}, // the strip above the visible frame
        {"700 500 294 155", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        plat::Defaults& defaults = plat::Defaults::Standard();
        // Frame and flag are both written before Build, as a previous run would have left them.
        // The flag is what makes the frame count as a kept place.
        defaults.SetString("NSWindow Frame Palette Exposure", c.saved);
        defaults.SetInteger("AutoSaveFlag Palette Exposure", 1);
        Build();
        Float();
        if (c.replaced)
        {
            EXPECT_EQ(Frame(), LeftOfWidget());
        }
        else
        {
            EXPECT_EQ(Frame(), (ViewRect{700, 500, 294, 155}));
        }
        EXPECT_TRUE(defaults.Contains("AutoSaveFlag Palette Exposure"));
        // Placed once: the next float keeps it.
        Drag({100, 5}, {110, 5});
        const ViewRect moved = Frame();
        Dock();
        Float();
        EXPECT_EQ(Frame(), moved);
        TearDownHost();
    }
}

TEST_F(WidgetWindow, ASecondProcessFindsTheDraggedPlace)
{
    Build();
    Float();
    Drag({100, 5}, {150, 45});
    const ViewRect dragged = Frame();
    plat::Defaults& defaults = plat::Defaults::Standard();
    // The other process reads the defaults from storage, so the dragged frame has to be written
    // out before it starts.
    ASSERT_EQ(defaults.Synchronize(), 0);

    char self[4096] = {};
    // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string mark = m_folder.Path("child-result");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string command = "CP_RESTORE_DOMAIN='" + plat::Defaults::GetDomain() +
                                "' CP_RESTORE_CONFIG='" + config + "' CP_RESTORE_MARK='" + mark +
                                "' QT_QPA_PLATFORM=offscreen '" + self +
                                "' --gtest_filter=WidgetWindow.RestoredInASecondProcess >/dev/null 2>&1";
    // An exit code of 0 does not prove that the case ran, since gtest also returns 0 for a skipped
    // one. The mark file, written after the float, is the proof.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::FILE* file = std::fopen(mark.c_str(), "r");
    ASSERT_NE(file, nullptr) << "the second process did not run";
    char text[128] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, read), std::to_string(dragged.x) + " " + std::to_string(dragged.y) + " " +
                                           std::to_string(dragged.width) + " " +
                                           std::to_string(dragged.height));
}

// The second process of the case above: floats the same palette over the first one's defaults and writes
// where its window went.
TEST_F(WidgetWindow, RestoredInASecondProcess)
{
    const char* domain = std::getenv("CP_RESTORE_DOMAIN");
    const char* config = std::getenv("CP_RESTORE_CONFIG");
    const char* mark = std::getenv("CP_RESTORE_MARK");
    // An ordinary run of the whole suite lacks these variables and skips here; only the command
    // built above sets all three.
    if (domain == nullptr || config == nullptr || mark == nullptr)
    {
        GTEST_SKIP() << "run by ASecondProcessFindsTheDraggedPlace";
    }
    // Done inside the test, after SetUp, and ahead of Build, so that the container and its window
    // are made over the first process's defaults.
    setenv("XDG_CONFIG_HOME", config, 1);
    ASSERT_TRUE(plat::Defaults::SetDomain(domain));
    Build();
    Float();
    const ViewRect frame = Frame();
    std::FILE* file = std::fopen(mark, "w");
    ASSERT_NE(file, nullptr);
    // Four numbers with single spaces and no line end, exactly the text the first process puts
    // together from its own frame.
    std::fprintf(file, "%ld %ld %ld %ld", frame.x, frame.y, frame.width, frame.height);
    std::fclose(file);
}

TEST_F(WidgetWindow, AHeightChangeGrowsTheWindowDownwardUnderItsPalette)
{
    Build();
    Float();
    const ViewRect before = Frame();
    const ViewRect palette = m_palette->view().Frame();
    m_floating->changeHeight(30);
    // The top edge stays: y drops by the 30 points that the height gains, from 155 to 185.
    EXPECT_EQ(Frame(), (ViewRect{before.x, before.y - 30, 294, 185}));
    // The palette and the close button keep their distance to the top.
    EXPECT_EQ(m_palette->view().Frame(),
              (ViewRect{palette.x, palette.y + 30, palette.width, palette.height}));
    EXPECT_EQ(Q(m_floating->closeButton()->view())->geometry(), QRect(3, 3, 15, 15));
    // Qt's geometry counts from the top, so it still reads 20, the strip's height, while the
    // palette's y from the bottom has grown by 30.
    EXPECT_EQ(Q(m_palette->view())->geometry().top(), 20);
}

TEST_F(WidgetWindow, TheStripBodyAndCloseButtonArePaintedWhereTheyBelong)
{
    Build();
    Float();
    // From the bottom the button's y is 155 - 15 - 3 = 137; counted from the top, as Qt does, the
    // same place is 3.
    EXPECT_EQ(m_floating->closeButton()->view().Frame(), (ViewRect{3, 155 - 15 - 3, 15, 15}));
    EXPECT_EQ(Q(m_floating->closeButton()->view())->geometry(), QRect(3, 3, 15, 15));
    m_floating->contentView().drawRect(m_floating->window().ContentView().Bounds());
    const QImage& shown = m_floating->window().ContentView().Backing()->Image();
    const QImage title(
        QString::fromStdString(std::string(XP_CONVERTER_IMAGES_DIR) + "/mac_floatingPallet_title.png"));
    ASSERT_FALSE(title.isNull());
    // The strip image drawn one point left of the window's edge, its bottom 23 points below the top.
    EXPECT_EQ(shown.pixelColor(250, 1).rgb(), title.pixelColor(251, 1 + title.height() - 23).rgb());
    EXPECT_EQ(shown.pixelColor(250, 22).rgb(), title.pixelColor(251, 22 + title.height() - 23).rgb());
    EXPECT_EQ(shown.pixelColor(150, 100), QColor(230, 230, 230));
    bool inked = false;
    // Starts at column 20, to the right of the close button, which ends at 18, so that only the
    // title can supply the dark pixel.
    for (int y = 3; y < 23 && !inked; ++y)
        for (int x = 20; x < 294 && !inked; ++x)
            inked = shown.pixelColor(x, y).red() < 120;
    EXPECT_TRUE(inked) << "the title's text in the strip";
}

} // namespace
