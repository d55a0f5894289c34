// The picture buttons, the shutter button, the pop-up and the ranged field, on Qt's offscreen platform
// with the pictures the image tool drew.

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RcControls.h"
#include "plat/Application.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"
#include "RcNotificationCenter.h"

namespace
{

// Each control is a local of its test body, so it is destroyed before the window that holds it,
// which is a fixture member and goes only after TearDown.
class RcControlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        // The override comes first, so that pictures looked up after the forgetting come from the
        // build's folder; TearDown undoes both in the same order.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        RpForgetBundleImages();
        window = plat::Window::Create({100, 100, 400, 300}, "controls");
        window->Show();
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride("");
        RpForgetBundleImages();
    }

    // Calls the client's handler directly, without Qt's event queue or hit testing. The default
    // point (5, 5) lies inside even the smallest button used here, 32 by 32.
    static void Mouse(plat::ViewClient& client, plat::MouseKind kind, long x = 5, long y = 5)
    {
        plat::MouseEvent event;
        event.kind = kind;
        event.button = 0;
        event.point = plat::ViewPoint{x, y};
        client.OnMouse(event);
    }
    // Paints at once instead of waiting for the event loop, so Image() can be read on the next
    // line.
    static void Paint(ControlButton& button) { button.OnPaint(plat::ViewRect{0, 0, 64, 48}); }

    std::unique_ptr<plat::Window> window;
    std::vector<std::string> posted;
};

// Notes the sender's state at the moment of the call, because isOpen() may differ once the call
// has returned. An entry reads, for example, "onPopupButton:changed,open".
struct Controller : RcPopUpButtonController
{
    std::vector<std::string> calls;
    void onPopupButton(RcPopUpButton* sender) override
    {
        calls.push_back(std::string("onPopupButton:") + (sender->selectionChanged() ? "changed" : "same") +
                        (sender->isOpen() ? ",open" : ",closed"));
    }
};

} // namespace

TEST_F(RcControlsTest, ButtonPicturesFollowStateMouseAndEnabling)
{
    auto button = ControlButton::Create(&window->ContentView(), {10, 10, 64, 48});
    // The pictures are given in the order normal, mouse-over, pushed, held and disabled. The final
    // true makes this an on/off button, whose state a click flips.
    button->_init("BTN_AFL_NORMAL_OFF", "BTN_AFL_FOCUS_OFF", "BTN_AFL_PUSH", "BTN_AFL_HOLD",
                  "BTN_AFL_DISABLED", true);
    button->awakeFromNib();
    // The checks compare addresses, so they rely on RpBundleImage returning the same object for
    // the same name as long as the pictures are not forgotten.
    const RpImage disabled = RpBundleImage("BTN_AFL_DISABLED");
    // The lower-case spelling is deliberate: it must find the same object as the upper-case name
    // given to the button.
    const RpImage normal = RpBundleImage("btn_afl_normal_off");
    const RpImage over = RpBundleImage("BTN_AFL_FOCUS_OFF");
    const RpImage held = RpBundleImage("BTN_AFL_HOLD");
    ASSERT_TRUE(disabled && normal && over && held);
    EXPECT_EQ(button->Image(), disabled.get()); // shown after the pictures are set

    button->setEnabled(true);
    Paint(*button);
    EXPECT_EQ(button->Image(), normal.get());
    // No leave event follows, so the mouse counts as over this button for the rest of the test.
    button->OnView(plat::ViewEvent::mouseEnter);
    Paint(*button);
    EXPECT_EQ(button->Image(), over.get());
    int clicks = 0;
    button->SetAction([&] { ++clicks; });
    Mouse(*button, plat::MouseKind::press);
    Mouse(*button, plat::MouseKind::release);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->state(), 1);
    Paint(*button);
    EXPECT_EQ(button->Image(), held.get()); // on and under the mouse: held, not mouse-over
    button->setEnabled(false);
    Paint(*button);
    EXPECT_EQ(button->Image(), disabled.get());
    Mouse(*button, plat::MouseKind::press);
    Mouse(*button, plat::MouseKind::release);
    EXPECT_EQ(clicks, 1);

    // A look without a picture keeps the picture shown before.
    auto plus = ControlButton::Create(&window->ContentView(), {10, 70, 32, 32});
    plus->_init("BTN_PLUS_NORMAL", "", "BTN_PLUS_PUSH", "", "BTN_PLUS_DISABLED", false);
    plus->setEnabled(true);
    plus->OnView(plat::ViewEvent::mouseEnter);
    Paint(*plus);
    EXPECT_EQ(plus->Image(), RpBundleImage("BTN_PLUS_NORMAL").get());
}

// The window's refresh sets every button's enabling ten times a second: a button paints again only
// when its enabling changes.
TEST_F(RcControlsTest, AButtonEnabledAsItWasIsNotPaintedAgain)
{
    auto button = ControlButton::Create(&window->ContentView(), {10, 10, 64, 48});
    button->_init("BTN_AFL_NORMAL_OFF", "BTN_AFL_FOCUS_OFF", "BTN_AFL_PUSH", "BTN_AFL_HOLD",
                  "BTN_AFL_DISABLED", true);
    button->setEnabled(true);
    struct PaintCounter : QObject
    {
        // Counts paint events as they reach the widget; the filter returns false so that the
        // widget still handles them.
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    auto* widget = static_cast<QWidget*>(button->NativeView().NativeHandle());
    widget->installEventFilter(&counter);
    // Qt posts repaint requests and merges those still pending, so the queue has to be emptied
    // before paints are counted. Settling inside the loop keeps ten requests from passing as one.
    auto settle = [&]
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    // Lets the paints caused by showing the window and by the first enabling finish, so they fall
    // into the baseline.
    settle();
    const int first = counter.paints;
    for (int tick = 0; tick < 10; ++tick)
    {
        button->setEnabled(true);
        settle();
    }
    EXPECT_EQ(counter.paints, first);
    // A real change must raise the count, which also proves that the filter sees this widget's
    // paints.
    button->setEnabled(false);
    settle();
    EXPECT_GT(counter.paints, first);
    widget->removeEventFilter(&counter);
}

TEST_F(RcControlsTest, ShutterButtonReportsPressAndReleaseOnlyWhenEnabled)
{
    auto shutter = ShutterButton::Create(&window->ContentView(), {10, 10, 64, 48});
    shutter->_init("BTN_S2_NORMAL_OFF", "BTN_S2_FOCUS_OFF", "BTN_S2_PUSH", "", "BTN_S2_DISABLED", false);
    // Without a poster of its own the button posts through the program's notification centre.
    for (const char* name : {"shutterDown", "shutterUp"})
        RcNotificationCenter::Default().AddObserver(this, name, [this](const std::string& n) { posted.push_back(n); });
    // The observers capture the fixture, while the centre outlives the test. Removing them on
    // scope exit keeps a later post from calling into a destroyed fixture.
    struct Unobserve
    {
        const void* owner;
        ~Unobserve() { RcNotificationCenter::Default().RemoveObserver(owner); }
    } unobserve{this};
    int clicks = 0;
    // The action must stay unused: this button reports through its two posts, even for a full
    // press and release while enabled.
    shutter->SetAction([&] { ++clicks; });
    shutter->setEnabled(false);
    Mouse(*shutter, plat::MouseKind::press);
    Mouse(*shutter, plat::MouseKind::release);
    EXPECT_TRUE(posted.empty());

    shutter->setEnabled(true);
    Mouse(*shutter, plat::MouseKind::press);
    EXPECT_TRUE(shutter->IsHighlighted());
    Mouse(*shutter, plat::MouseKind::release);
    EXPECT_FALSE(shutter->IsHighlighted());
    EXPECT_EQ(posted, (std::vector<std::string>{"shutterDown", "shutterUp"}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(RcControlsTest, PopUpTellsItsControllerWhenTheMenuCloses)
{
    auto popUp = RcPopUpButton::Create(&window->ContentView(), {10, 10, 200, 26});
    popUp->awakeFromNib();
    Controller controller;
    popUp->setMainCtrl(&controller);
    for (const char* title : {"Small", "Medium", "Large"})
    {
        popUp->Control().AddItem(title);
    }
    // The controller is already set, yet only two calls are expected at the end, so a selection
    // made by the program must not be reported.
    popUp->Control().SelectItem(1);
    auto* box = static_cast<QComboBox*>(popUp->Control().NativeHandle());
    // Pumps at most five rounds and stops early once the expected number of calls has arrived, so
    // a missing report fails the comparison instead of hanging.
    const auto settle = [&](std::size_t calls)
    {
        for (int i = 0; i < 5 && controller.calls.size() < calls; ++i)
        {
            QCoreApplication::processEvents();
        }
    };

    box->showPopup();
    EXPECT_TRUE(popUp->isOpen());
    QTest::keyClick(box->view(), Qt::Key_Return); // the item already selected
    settle(1);
    box->showPopup();
    // Down moves from index 1 to index 2, so this closing reports a change where the first one did
    // not.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    settle(2);
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"onPopupButton:same,open", "onPopupButton:changed,open"}));
    EXPECT_FALSE(popUp->isOpen());
    EXPECT_EQ(popUp->Control().SelectedIndex(), 2);
}

TEST_F(RcControlsTest, FieldKeepsItsRangeAndDrivesTheStepper)
{
    auto stepperView = plat::NativeControl::CreateView(plat::ControlKind::stepper, &window->ContentView(),
                                                       nullptr, {120, 10, 19, 27});
    auto stepper = plat::NativeControl::Over(*stepperView);
    // Well above the 7 and 23 that reach the stepper later, so its own limit cannot be what holds
    // them.
    stepper->SetMaxValue(1000);
    auto field = RcTextField::init(window->ContentView(), {10, 10, 100, 24});
    field->SetPoster([this](const char* name) { posted.push_back(name); });
    auto* edit = static_cast<QLineEdit*>(field->Field().View().NativeHandle());
    edit->setFocus();
    // Sends keys one at a time, so the field handles each partial entry: "1500" passes through 1,
    // 15 and 150.
    const auto type = [&](const char* keys)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, keys);
    };
    const auto end = [&] { QTest::keyClick(edit, Qt::Key_Return); };

    // The two bounds act at different times. A value that is too small stays while typing, since 1
    // may become 15, and is raised to 2 on Return; one that is too large is cut at once.
    field->setRangeFrom(2, 1000);
    type("1");
    EXPECT_EQ(field->Field().StringValue(), "1");
    end();
    EXPECT_EQ(field->Field().StringValue(), "2");
    type("1500");
    EXPECT_EQ(field->Field().StringValue(), "1000");
    // An emptied field shows 0, although that is below the range, until Return raises it to 2.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(field->Field().StringValue(), "0");
    end();
    EXPECT_EQ(field->Field().StringValue(), "2");
    // Only a lower limit, so the test does not fix the exact number of posts for each edit.
    EXPECT_GE(posted.size(), 5u);
    for (const std::string& name : posted)
    {
        EXPECT_EQ(name, "inputChange");
    }

    field->setRangeFrom(0, 23);
    field->syncWithStepper(stepper.get());
    type("7");
    EXPECT_EQ(stepper->IntValue(), 7);
    // The stepper must receive the limited value 23, not the typed 30.
    type("30");
    EXPECT_EQ(field->Field().StringValue(), "23");
    EXPECT_EQ(stepper->IntValue(), 23);
    // Far more digits than an integer type holds; the entry must end at the upper bound, not at a
    // wrapped number.
    type("99999999999999999999999");
    EXPECT_EQ(field->Field().StringValue(), "23");

    field->setRangeFrom(0, 0); // no range: every positive entry becomes 0
    type("5");
    EXPECT_EQ(field->Field().StringValue(), "0");
}
