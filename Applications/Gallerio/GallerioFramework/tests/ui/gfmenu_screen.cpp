// A context menu in its real modal loop, driven by keys: the chosen item's link has run when the pop-up
// returns, and the menu opens at the control point on the screen. Run under a virtual X server; on the
// offscreen platform the same steps run without the placement check.

#include "GfControlTestSupport.h"
#include "GfMenu.h"
#include "GfTestApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The menu's text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

class GfMenuScreenTest : public GfTestApp
{
};

bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

class Commands : public GfObject
{
public:
    std::vector<long> chosen;
    void onChosen(const long& id) { chosen.push_back(id); }
};

// Waits for the pop-up to show, notes where it is, then chooses the second item by keys.
void driveWhenShown(std::optional<QPoint>& shownAt, int triesLeft)
{
    QTimer::singleShot(50, [&shownAt, triesLeft] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || !popup->isVisible())
        {
            if (triesLeft > 0)
            {
                driveWhenShown(shownAt, triesLeft - 1);
            }
            return;
        }
        shownAt = popup->mapToGlobal(QPoint(0, 0));
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
}

TEST_F(GfMenuScreenTest, RealPopUpChoosesByKeysAndOpensAtTheControlPoint)
{
    gftest::Harness harness(400, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.root->widget()->window(), 30000));
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    using ChosenLink = GfDelegate<Commands, long, &Commands::onChosen>;
    GfPopupMenu menu;
    menu.addItem(1, "First", ChosenLink(commands.get()));
    menu.addItem(2, "Second", ChosenLink(commands.get()));
    menu.addItem(3, "Third", ChosenLink(commands.get()));

    std::optional<QPoint> shownAt;
    driveWhenShown(shownAt, 100);
    const XpPointTemplate<long> point(30, 40);
    menu.trackPopupMenu(point, harness.root);

    ASSERT_TRUE(shownAt.has_value());
    EXPECT_EQ(commands->chosen, std::vector<long>{2});
    if (onScreen())
    {
        const XpPointTemplate<long> expected = harness.root->pointToScreen(point);
        EXPECT_NEAR(shownAt->x(), expected.x, 2);
        EXPECT_NEAR(shownAt->y(), expected.y, 2);
    }
}

} // namespace
