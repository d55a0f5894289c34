// The slider and its gesture states, the toggle button, and number fields: the end-of-editing action and
// the leading number read with the decimal separator.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

namespace
{

using plat::GestureState;
using plat::NativeControl;

// Records each action with the control's value and the gesture state at that moment.
struct Recorder : plat::ControlTarget
{
    // Must be set before the first action, because Perform reads through it; Make does so before
    // it sets the target.
    NativeControl* control = nullptr;
    std::vector<std::pair<GestureState, double>> seen;
    bool Perform(const char*) override
    {
        // The gesture has to be read here, during the action, as it no longer holds once the
        // action is over. A slider records its float value, any other kind its on/off state as a
        // double.
        seen.emplace_back(plat::CurrentGesture(), control->Kind() == plat::ControlKind::slider
                                                      ? control->FloatValue()
                                                      : control->State());
        return true;
    }
};

// The application is set up once for the suite and the window anew for each test, so controls left
// by one test are not there in the next.
class SliderControls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        m_window = plat::Window::Create({100, 100, 400, 200}, "controls");
        m_window->Show();
    }
    // Hands the view back through the reference because the control only sits over it. The caller
    // declares view and recorder before the control, so both outlive it; the control is given the
    // recorder's bare address.
    std::unique_ptr<NativeControl> Make(plat::ControlKind kind, std::unique_ptr<plat::NativeView>& view,
                                        Recorder& recorder)
    {
        view = NativeControl::CreateView(kind, &m_window->ContentView(), nullptr, {10, 10, 300, 30});
        auto control = NativeControl::Over(*view);
        recorder.control = control.get();
        control->SetTarget(&recorder);
        return control;
    }
    std::unique_ptr<plat::Window> m_window;
};

// Asks the style where it draws the handle, from an option filled with the slider's present range
// and position. A press must land on the handle to start a drag; beside it, it would fall on the
// groove. Call it after the range and value are set, since they decide the place.
QPoint HandleCentre(QSlider& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    return slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
        .center();
}

TEST_F(SliderControls, ValuesStayInTheFloatRangeAndProgramChangesReportNothing)
{
    std::unique_ptr<plat::NativeView> view;
    Recorder recorder;
    auto slider = Make(plat::ControlKind::slider, view, recorder);
    slider->SetMinValue(-100.5);
    slider->SetMaxValue(100);
    EXPECT_DOUBLE_EQ(slider->MinValue(), -100.5);
    struct Case
    {
        double set;
        double read;
        long integer;
    };
    // Values outside the range go to the nearer end, and NaN, which compares with nothing, goes to
    // the minimum. IntValue cuts towards zero: -7.9 gives -7 and -100.5 gives -100.
    for (const Case& c : std::vector<Case>{{40.75, 40.75, 40},
                                           {-7.9, -7.9, -7},
                                           {1000, 100, 100},
                                           {-1e40, -100.5, -100},
                                           {NAN, -100.5, -100}})
    {
        slider->SetFloatValue(c.set);
        EXPECT_DOUBLE_EQ(slider->FloatValue(), c.read) << c.set;
        EXPECT_EQ(slider->IntValue(), c.integer) << c.set;
    }
    slider->SetIntValue(5);
    EXPECT_EQ(slider->IntValue(), 5);
    // None of the calls above, not even those that were clamped, reached the target: only the
    // user's changes are reported.
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(plat::CurrentGesture(), GestureState::none);
}

TEST_F(SliderControls, DragReportsEveryMoveThenOnceOnReleaseAndKeysEndTheirGesture)
{
    std::unique_ptr<plat::NativeView> view;
    Recorder recorder;
    auto slider = Make(plat::ControlKind::slider, view, recorder);
    slider->SetMinValue(0);
    slider->SetMaxValue(100);
    slider->SetIntValue(0);
    auto* widget = static_cast<QSlider*>(slider->NativeHandle());
    const QPoint start = HandleCentre(*widget);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(widget, start + QPoint(60, 0));
    QTest::mouseMove(widget, start + QPoint(120, 0));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, start + QPoint(120, 0));
    // At least one action for each of the two moves and one for the release; a style may add more,
    // so the count is a lower bound.
    ASSERT_GE(recorder.seen.size(), 3u);
    // Looks at every entry but the last, which is the release. Writing i + 1 < size() avoids the
    // wrap-around of size() - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < recorder.seen.size(); ++i)
    {
        EXPECT_EQ(recorder.seen[i].first, GestureState::dragging) << i;
    }
    EXPECT_EQ(recorder.seen.back().first, GestureState::released);
    EXPECT_GT(recorder.seen.back().second, 0);
    // The release reports the value the slider is left with, so a target that acts only at the end
    // of a gesture misses nothing.
    EXPECT_EQ(recorder.seen.back().second, slider->FloatValue());

    recorder.seen.clear();
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Right);
    // A key press is a whole gesture by itself: one action, with no separate release after it.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, GestureState::key);
    EXPECT_FALSE(plat::CurrentActionEndsGesture()); // outside the action again
}

TEST_F(SliderControls, ToggleButtonFlipsOnClickOnly)
{
    std::unique_ptr<plat::NativeView> view;
    Recorder recorder;
    auto toggle = Make(plat::ControlKind::toggleButton, view, recorder);
    auto* widget = static_cast<QAbstractButton*>(toggle->NativeHandle());
    EXPECT_EQ(toggle->State(), 0);
    QTest::mouseClick(widget, Qt::LeftButton);
    QTest::mouseClick(widget, Qt::LeftButton);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].second, 1);
    EXPECT_EQ(recorder.seen[1].second, 0);
    toggle->SetState(1);
    EXPECT_EQ(toggle->State(), 1);
    // Still the two clicks: SetState changed the state to 1 without an action.
    EXPECT_EQ(recorder.seen.size(), 2u);
}

// A button shows an image at the image's size; null takes it away again.
TEST_F(SliderControls, ButtonShowsAnImageAtItsSize)
{
    std::unique_ptr<plat::NativeView> view;
    Recorder recorder;
    auto button = Make(plat::ControlKind::pushButton, view, recorder);
    auto* widget = static_cast<QAbstractButton*>(button->NativeHandle());
    const std::unique_ptr<plat::Bitmap> image = plat::Bitmap::Create(14, 20, 14 * 4, false, 0xff);
    ASSERT_NE(image, nullptr);
    button->SetImage(image.get());
    EXPECT_TRUE(button->HasImage());
    EXPECT_EQ(widget->iconSize(), QSize(14, 20));
    button->SetImage(nullptr);
    EXPECT_FALSE(button->HasImage());
}

// The number is the longest valid start of the text after leading spaces. A character that is not
// the given separator ends it, so "1,5" read with '.' is 1. An exponent counts only with digits:
// "1e" is 1, "2e+1x" is 20. Text without a leading number, "inf" and "nan" included, gives 0, and
// a number too large for a double gives the largest finite one with its sign.
TEST(NumberText, LeadingNumberWithTheSeparator)
{
    constexpr double big = std::numeric_limits<double>::max();
    struct Case
    {
        const char* text;
        char separator;
        double value;
    };
    const Case cases[] = {
        {"12.5abc", '.', 12.5}, {"  -3", '.', -3}, {"+2EV", '.', 2},       {"abc", '.', 0},
        {"", '.', 0},           {"-", '.', 0},     {".5", '.', 0.5},       {"1,5", '.', 1},
        {"1,5", ',', 1.5},      {"1.5", ',', 1},   {"+0,33EV", ',', 0.33}, {"1e40", '.', 1e40},
        {"-1e40", '.', -1e40},  {"1e", '.', 1},    {"2e+1x", '.', 20},     {"inf", '.', 0},
        {"-inf", '.', 0},       {"nan", '.', 0},   {"1e999", '.', big},    {"-1e999", '.', -big},
    };
    for (const Case& c : cases)
    {
        EXPECT_DOUBLE_EQ(plat::ReadLeadingNumber(c.text, c.separator), c.value) << c.text << c.separator;
    }
}

TEST_F(SliderControls, FieldEndsEditingOnReturnAndReadsItsNumber)
{
    auto field = plat::TextField::Create(m_window->ContentView(), {10, 60, 100, 24}, true);
    int ended = 0;
    field->SetEndEditingAction([&] { ++ended; });
    auto* edit = static_cast<QLineEdit*>(field->View().NativeHandle());
    edit->setFocus();
    QTest::keyClicks(edit, "7.5K");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ended, 1);
    // Fixes the separator, so that reading "7.5K" does not depend on the locale of the machine
    // running the test.
    plat::SetDecimalSeparatorOverride('.');
    EXPECT_DOUBLE_EQ(field->FloatValue(), 7.5);
    EXPECT_EQ(field->IntValue(), 7);
    field->SetStringValue("-1e40");
    // -1e40 does not fit into a long, and converting it directly would be undefined in C++; the
    // result is the smallest long instead.
    EXPECT_EQ(field->IntValue(), std::numeric_limits<long>::min());
    plat::SetDecimalSeparatorOverride(',');
    EXPECT_EQ(plat::DecimalSeparator(), ',');
    field->SetStringValue("-2,5");
    EXPECT_DOUBLE_EQ(field->FloatValue(), -2.5);
    // The override is not part of the field and would last into later tests. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached.
    plat::SetDecimalSeparatorOverride(0);
}

} // namespace

namespace
{

// Writes each action as "selector@value", so one comparison covers which actions came, their order
// and what the control held at that moment. A stepper gives its float value with the six decimals
// of std::to_string, as in "action:@0.750000"; other kinds give the selected index, as in
// "action:@1".
struct SelectorLog : plat::ControlTarget
{
    NativeControl* control = nullptr;
    std::vector<std::string> seen;
    bool Perform(const char* selector) override
    {
        const bool stepper = control->Kind() == plat::ControlKind::stepper;
        seen.push_back(
            std::string(selector) + "@" +
            (stepper ? std::to_string(control->FloatValue()) : std::to_string(control->SelectedIndex())));
        return true;
    }
};

} // namespace

TEST_F(SliderControls, StepperStepsByItsIncrementWithinItsRange)
{
    auto view = NativeControl::CreateView(plat::ControlKind::stepper, &m_window->ContentView(), nullptr,
                                          {10, 10, 19, 27});
    auto stepper = NativeControl::Over(*view);
    SelectorLog log;
    log.control = stepper.get();
    stepper->SetTarget(&log);
    stepper->SetMinValue(0);
    stepper->SetMaxValue(2);
    stepper->SetIncrement(0.75);
    stepper->SetFloatValue(5); // kept in the range, and no action for a program's change
    EXPECT_EQ(stepper->FloatValue(), 2);
    stepper->SetIntValue(0);
    EXPECT_TRUE(log.seen.empty());
    auto* widget = static_cast<QWidget*>(stepper->NativeHandle());
    // From 0 the four steps up give 0.75, 1.5, 2 (2.25 cut to the maximum) and 2 again. The step
    // down then starts from 2 and gives 1.25, so five keys make four entries.
    for (int i = 0; i < 4; ++i)
    {
        QTest::keyClick(widget, Qt::Key_Up);
    }
    QTest::keyClick(widget, Qt::Key_Down);
    const std::vector<std::string> expected = {"action:@0.750000", "action:@1.500000", "action:@2.000000",
                                               "action:@1.250000"};
    EXPECT_EQ(log.seen, expected); // the step at the top changes nothing and reports nothing
    EXPECT_EQ(stepper->Increment(), 0.75);
    EXPECT_EQ(stepper->IntValue(), 1);
}

TEST_F(SliderControls, PopUpReportsShowingAndDismissalAfterTheChoice)
{
    auto view = NativeControl::CreateView(plat::ControlKind::popUpButton, &m_window->ContentView(), nullptr,
                                          {10, 10, 200, 27});
    auto popUp = NativeControl::Over(*view);
    SelectorLog log;
    log.control = popUp.get();
    // Set before the items are added and the first one selected, so an action from either would
    // show up as an extra entry in the first comparison.
    popUp->SetTarget(&log);
    for (const char* title : {"one", "two", "three"})
    {
        popUp->AddItem(title);
    }
    popUp->SelectItem(0);
    auto* box = static_cast<QComboBox*>(popUp->NativeHandle());
    box->showPopup();
    // The keys go to the list of the open popup, not to the box: Down moves from item 0 to item 1
    // and Return chooses it.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    // The dismissal may be reported only when events are processed. The loop is bounded, so a
    // missing report fails the comparison below instead of hanging the test.
    for (int i = 0; i < 5 && log.seen.size() < 3; ++i)
    {
        QCoreApplication::processEvents();
    }
    // The first entry still sees the old index 0. By the time of the dismissal the choice has been
    // made, so both later entries see 1.
    const std::vector<std::string> chosen = {"popUpWillShow:@0", "action:@1", "popUpDidDismiss:@1"};
    EXPECT_EQ(log.seen, chosen);

    log.seen.clear();
    box->showPopup();
    QTest::keyClick(box->view(), Qt::Key_Escape);
    for (int i = 0; i < 5 && log.seen.size() < 2; ++i)
    {
        QCoreApplication::processEvents();
    }
    // Escape leaves index 1 selected and sends no "action:" between showing and dismissal, which
    // is how a target can tell a cancelled popup from a choice.
    const std::vector<std::string> cancelled = {"popUpWillShow:@1", "popUpDidDismiss:@1"};
    EXPECT_EQ(log.seen, cancelled);
    box->hidePopup(); // nothing open: nothing reported
    QCoreApplication::processEvents();
    EXPECT_EQ(log.seen.size(), 2u);
}
