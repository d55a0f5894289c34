/*
 * Feeds hand-made Qt events to a native view's widget and checks what its client receives: mouse
 * kinds, click counts, button numbers, modifier bits, wheel turns and keys. The fixture's helpers
 * send each event synchronously, so a test can read the client's record straight after the call.
 * Further tests follow frame callbacks, the backing bitmap, a peer's destruction and the placement
 * of children in a window's content view. The last test needs no view and checks that the current
 * drawing context belongs to one thread.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <optional>
#include <thread>
#include <vector>

#include "GfTestApp.h"
#include "RecordingClient.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

namespace
{

using namespace std::chrono_literals;

using gftest::RecordingClient;

class PlatNativeViewTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        m_view = plat::NativeView::Create(nullptr, &m_client, {0, 0, 200, 100});
        m_widget = static_cast<QWidget*>(m_view->NativeHandle());
        m_widget->show();
    }

    // Appends to the client's record without clearing it, so a test can compare a whole sequence.
    // The time stamp is given by the caller, which lets click intervals be tested without waiting.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, quint64 time,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt's held-buttons state includes the button being pressed but no longer the one being
        // released, and the event must be built the same way.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(m_widget->mapToGlobal(at)), button, held, modifiers);
        event.setTimestamp(time);
        QApplication::sendEvent(m_widget, &event);
    }

    // Sends one key event and returns what the client got for it, or nullopt when nothing was
    // delivered.
    std::optional<plat::KeyEvent> Key(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                      QEvent::Type type = QEvent::KeyPress, bool repeat = false)
    {
        // Earlier keys are dropped so that the answer can only come from this event.
        m_client.keys.clear();
        QKeyEvent event(type, key, modifiers, text, repeat);
        QApplication::sendEvent(m_widget, &event);
        if (m_client.keys.empty())
        {
            return std::nullopt;
        }
        EXPECT_EQ(m_client.keys.size(), 1u);
        return m_client.keys.back();
    }

    RecordingClient m_client;
    // Declared after the client it points to, so it is destroyed first and its client outlives it.
    std::unique_ptr<plat::NativeView> m_view;
    // Borrowed from m_view; it must not be used once that view has been reset.
    QWidget* m_widget = nullptr;
};

TEST_F(PlatNativeViewTest, PressesCountWithinTheDoubleClickIntervalAndQtsDoubleClickIsAPress)
{
    const quint64 interval = static_cast<quint64>(plat::Application::DoubleClickIntervalMs());
    EXPECT_EQ(interval, 400u);
    quint64 t = 10000;
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10}, t);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {10, 10}, t + 5);
    // Qt sends the second press of a pair as a double-click event in place of a press. It must
    // arrive as an ordinary press with count 2, and the move of one pixel does not break the run.
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {11, 10}, t + 100);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {11, 10}, t + 105);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {11, 11}, t + 200);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {11, 11}, t + 300);
    // Too late, then another button, then too far.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {11, 11}, t + 300 + interval + 1);
    // One millisecond later at the same point, so only the change of button can restart the count
    // at 1.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, {11, 11}, t + 300 + interval + 2);
    // Same button and again one millisecond later, but 49 pixels to the right, so the distance
    // alone restarts the count.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, {60, 11}, t + 300 + interval + 3);

    struct Row
    {
        plat::MouseKind kind;
        int button;
        long clickCount;
        unsigned buttons;
    };
    // A release repeats the click count of its press and reports no held buttons. With t = 10000
    // the fourth press is at 10300 and the next at 10701, which is 401 ms later and just past the
    // interval of 400, so the count falls from 4 to 1.
    const Row expected[] = {
        {plat::MouseKind::press, 0, 1, plat::kButtonLeft},   {plat::MouseKind::release, 0, 1, 0},
        {plat::MouseKind::press, 0, 2, plat::kButtonLeft},   {plat::MouseKind::release, 0, 2, 0},
        {plat::MouseKind::press, 0, 3, plat::kButtonLeft},   {plat::MouseKind::press, 0, 4, plat::kButtonLeft},
        {plat::MouseKind::press, 0, 1, plat::kButtonLeft},   {plat::MouseKind::press, 1, 1, plat::kButtonRight},
        {plat::MouseKind::press, 1, 1, plat::kButtonRight},
    };
    ASSERT_EQ(m_client.mouse.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_client.mouse[i].kind, expected[i].kind);
        EXPECT_EQ(m_client.mouse[i].button, expected[i].button);
        EXPECT_EQ(m_client.mouse[i].clickCount, expected[i].clickCount);
        EXPECT_EQ(m_client.mouse[i].buttons, expected[i].buttons);
    }
    EXPECT_EQ(m_client.mouse[2].point, (plat::ViewPoint{11, 10}));
}

TEST_F(PlatNativeViewTest, ButtonsModifiersAndWheelTurnsInTheFrameworksTerms)
{
    struct Row
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int number;
        unsigned modifierBits;
    };
    // Qt's Control becomes the command bit, Meta the control bit and Alt the option bit. The last
    // row sets all four modifiers to show that the bits combine.
    const Row rows[] = {
        {Qt::LeftButton, Qt::AltModifier, 0, plat::kModifierOption},
        {Qt::RightButton, Qt::ControlModifier, 1, plat::kModifierCommand},
        {Qt::MiddleButton, Qt::MetaModifier, 2, plat::kModifierControl},
        {Qt::BackButton, Qt::ShiftModifier, 3, plat::kModifierShift},
        {Qt::ForwardButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier, 4,
         plat::kModifierShift | plat::kModifierCommand | plat::kModifierControl | plat::kModifierOption},
    };
    quint64 t = 50000;
    for (const Row& row : rows)
    {
        m_client.mouse.clear();
        Mouse(QEvent::MouseButtonPress, row.button, {5, 5}, t += 1000, row.modifiers);
        ASSERT_EQ(m_client.mouse.size(), 1u);
        EXPECT_EQ(m_client.mouse[0].button, row.number);
        EXPECT_EQ(m_client.mouse[0].modifiers, row.modifierBits);
        // Button number n is bit n of the held-buttons mask: the back button is number 3, so the
        // mask is 1 << 3 = 8.
        EXPECT_EQ(m_client.mouse[0].buttons, 1u << row.number);
    }

    // One notch each way, as Qt reports them (120 a notch); pixel deltas are not used.
    const QPoint notches[] = {{0, 120}, {0, -120}, {120, 0}, {-120, 0}};
    for (QPoint notch : notches)
    {
        m_client.mouse.clear();
        // The pixel delta (7, 9) differs from every notch, so a view that used it would fail the
        // comparison below.
        QWheelEvent wheel(QPointF(20, 30), QPointF(m_widget->mapToGlobal(QPoint(20, 30))), QPoint(7, 9), notch,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_widget, &wheel);
        ASSERT_EQ(m_client.mouse.size(), 1u);
        EXPECT_EQ(m_client.mouse[0].kind, plat::MouseKind::wheel);
        EXPECT_EQ(m_client.mouse[0].wheel, (plat::ViewPoint{notch.x(), notch.y()}));
        EXPECT_EQ(m_client.mouse[0].clickCount, 0);
        EXPECT_EQ(m_client.mouse[0].point, (plat::ViewPoint{20, 30}));
    }
}

TEST_F(PlatNativeViewTest, KeysGoThroughOneTableAndModifierOnlyPressesDeliverNothing)
{
    m_widget->setFocus();
    struct Row
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        char16_t character;
        unsigned modifierBits;
    };
    // The key decides before the text does: Delete brings the text 0x7f yet yields the
    // forward-delete character, while Backspace yields 127. Keypad Enter is 3 where Return is 13,
    // and the keypad modifier sets no bit. Backtab becomes a tab with the shift bit even when Qt
    // reports no Shift. Control+A comes with the text 0x01 but is delivered as the letter, upper
    // case when Shift is held. F1 to F12 run from 0xF704 to 0xF704 + 11 = 0xF70F.
    const Row rows[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", 13, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 3, 0},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 9, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", 9, plat::kModifierShift},
        {Qt::Key_Backtab, Qt::NoModifier, "", 9, plat::kModifierShift},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 127, 0},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", plat::kKeyForwardDelete, 0},
        {Qt::Key_Up, Qt::NoModifier, "", plat::kKeyUpArrow, 0},
        {Qt::Key_Down, Qt::NoModifier, "", plat::kKeyDownArrow, 0},
        {Qt::Key_Left, Qt::ShiftModifier, "", plat::kKeyLeftArrow, plat::kModifierShift},
        {Qt::Key_Right, Qt::NoModifier, "", plat::kKeyRightArrow, 0},
        {Qt::Key_Home, Qt::NoModifier, "", plat::kKeyHome, 0},
        {Qt::Key_End, Qt::NoModifier, "", plat::kKeyEnd, 0},
        {Qt::Key_PageUp, Qt::NoModifier, "", plat::kKeyPageUp, 0},
        {Qt::Key_PageDown, Qt::NoModifier, "", plat::kKeyPageDown, 0},
        {Qt::Key_F1, Qt::NoModifier, "", 0xF704, 0},
        {Qt::Key_F12, Qt::NoModifier, "", 0xF70F, 0},
        {Qt::Key_Space, Qt::NoModifier, " ", 32, 0},
        {Qt::Key_A, Qt::NoModifier, "a", u'a', 0},
        {Qt::Key_A, Qt::ShiftModifier, "A", u'A', plat::kModifierShift},
        {Qt::Key_A, Qt::ControlModifier, "\x01", u'a', plat::kModifierCommand},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", u'A',
         plat::kModifierCommand | plat::kModifierShift},
        {Qt::Key_C, Qt::MetaModifier, "", u'c', plat::kModifierControl},
        {Qt::Key_X, Qt::AltModifier, "x", u'x', plat::kModifierOption},
        {Qt::Key_2, Qt::NoModifier, "2", u'2', 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        const std::optional<plat::KeyEvent> event = Key(row.key, row.modifiers, row.text);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->kind, plat::KeyKind::down);
        EXPECT_EQ(static_cast<int>(event->character), static_cast<int>(row.character));
        EXPECT_EQ(event->modifiers, row.modifierBits);
        EXPECT_FALSE(event->repeat);
    }
    // Tab and Shift+Tab stay keys where Qt would move the focus to the next widget.
    RecordingClient focusedClient;
    auto focused = plat::NativeView::Create(m_view.get(), &focusedClient, {0, 0, 50, 50});
    auto* focusedWidget = static_cast<QWidget*>(focused->NativeHandle());
    // A sibling that accepts focus gives Qt's tab handling somewhere to go; without it the focus
    // would stay put for the wrong reason. Its parent widget owns it.
    auto* next = new QWidget(m_widget);
    next->setFocusPolicy(Qt::StrongFocus);
    next->show();
    // Qt gives a widget keyboard focus only in an active window, so activation comes before
    // SetFocus.
    QApplication::setActiveWindow(m_widget);
    focused->SetFocus();
    ASSERT_TRUE(focused->IsFocus());
    for (int key : {int(Qt::Key_Tab), int(Qt::Key_Backtab)})
    {
        QKeyEvent tab(QEvent::KeyPress, key, Qt::NoModifier, "\t");
        QApplication::sendEvent(focusedWidget, &tab);
    }
    EXPECT_EQ(focusedClient.keys.size(), 2u);
    EXPECT_TRUE(focused->IsFocus());

    // The key code is independent of the character: Return has code 36 and character 13. Zero is a
    // real code, that of A, so it cannot be used to mean "no key".
    EXPECT_EQ(Key(Qt::Key_Return, Qt::NoModifier, "\r")->keyCode, 36);
    EXPECT_EQ(Key(Qt::Key_A, Qt::NoModifier, "a")->keyCode, 0);
    EXPECT_EQ(Key(Qt::Key_Left, Qt::NoModifier, "")->keyCode, 123);
    EXPECT_TRUE(Key(Qt::Key_B, Qt::NoModifier, "b", QEvent::KeyPress, true)->repeat);
    EXPECT_EQ(Key(Qt::Key_B, Qt::NoModifier, "b", QEvent::KeyRelease)->kind, plat::KeyKind::up);

    for (int modifierKey : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Meta, Qt::Key_Alt, Qt::Key_CapsLock})
    {
        EXPECT_FALSE(Key(modifierKey, Qt::ShiftModifier, "").has_value()) << modifierKey;
    }
}

TEST_F(PlatNativeViewTest, FramesCallBackAndADestroyedPeerIsHiddenThenGoneAndCallsOnItAreNoOps)
{
    // Drops whatever creating and showing the view recorded, so that only the two calls below are
    // counted.
    m_client.views.clear();
    // The frame is the one the view was created with, yet it still calls back: two calls give two
    // events.
    m_view->SetFrame({0, 0, 200, 100});
    m_view->SetFrame({5, 6, 70, 80});
    EXPECT_EQ(m_client.views, (std::vector<plat::ViewEvent>{plat::ViewEvent::frameChanged,
                                                            plat::ViewEvent::frameChanged}));
    EXPECT_EQ(m_view->Frame(), (plat::ViewRect{5, 6, 70, 80}));

    RecordingClient childClient;
    auto child = plat::NativeView::Create(m_view.get(), &childClient, {1, 2, 30, 40});
    // A QPointer turns null when its widget is deleted, which lets the test watch the deletion
    // that follows Destroy.
    QPointer<QWidget> childWidget = static_cast<QWidget*>(child->NativeHandle());
    EXPECT_EQ(childWidget->parentWidget(), m_widget);
    EXPECT_TRUE(child->IsVisible());
    bool reallocated = false;
    // The first request allocates the bitmap and says so; a second at the same size reuses it.
    // Widening the frame from 30 to 31 makes the next request allocate again.
    ASSERT_NE(child->Backing(&reallocated), nullptr);
    EXPECT_TRUE(reallocated);
    child->Backing(&reallocated);
    EXPECT_FALSE(reallocated);
    child->SetFrame({1, 2, 31, 40});
    EXPECT_EQ(child->Backing(&reallocated)->Width(), 31);
    EXPECT_TRUE(reallocated);

    // The handle is dead at once, but the widget is only hidden and is deleted later, while events
    // are pumped. The checks below depend on that gap, since they still send an event to the
    // widget.
    child->Destroy();
    EXPECT_FALSE(child->IsAlive());
    ASSERT_FALSE(childWidget.isNull());
    EXPECT_TRUE(childWidget->isHidden());
    // Cut off at once: events that still reach the widget deliver nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(childWidget, &press);
    EXPECT_TRUE(childClient.mouse.empty());
    PumpUntil([&] { return childWidget.isNull(); }, 20s);
    EXPECT_TRUE(childWidget.isNull());

    // On a dead handle the setters do nothing, and the getters answer an empty frame, no bitmap
    // and no focus.
    child->SetFrame({0, 0, 10, 10});
    child->SetHidden(false);
    child->Invalidate();
    child->SetFocus();
    EXPECT_EQ(child->Frame(), plat::ViewRect{});
    EXPECT_EQ(child->Backing(), nullptr);
    EXPECT_FALSE(child->IsFocus());

    // A parent deleting its children leaves their handles empty.
    auto orphan = plat::NativeView::Create(m_view.get(), nullptr, {0, 0, 10, 10});
    // Takes the fixture's own view away, so this has to stay the last step that needs it.
    m_view.reset();
    PumpUntil([&] { return !orphan->IsAlive(); }, 20s);
    EXPECT_FALSE(orphan->IsAlive());
}

TEST_F(PlatNativeViewTest, AWindowsContentViewPlacesChildrenFromItsBottom)
{
    auto window = plat::Window::Create({100, 200, 400, 300}, "content");
    EXPECT_EQ(window->Frame(), (plat::ViewRect{100, 200, 400, 300}));
    auto child = plat::NativeView::Create(&window->ContentView(), nullptr, {10, 20, 30, 40});
    auto* widget = static_cast<QWidget*>(child->NativeHandle());
    // The content view measures y upwards from its bottom edge while Qt measures down from the
    // top, so the widget's top is 300 - 20 - 40 = 240.
    EXPECT_EQ(widget->geometry(), QRect(10, 300 - 20 - 40, 30, 40));
    // Growing the window by 60 moves the widget's top from 240 to 300. The child keeps its
    // distance from the bottom, so its own frame still reads as it was set.
    window->SetFrame({100, 200, 400, 360});
    EXPECT_EQ(widget->geometry(), QRect(10, 360 - 20 - 40, 30, 40));
    EXPECT_EQ(child->Frame(), (plat::ViewRect{10, 20, 30, 40}));

    // Views below that are y-down again.
    auto grandChild = plat::NativeView::Create(child.get(), nullptr, {1, 2, 3, 4});
    EXPECT_EQ(static_cast<QWidget*>(grandChild->NativeHandle())->geometry(), QRect(1, 2, 3, 4));
}

TEST(PlatCurrentContextTest, EachThreadHasItsOwnCurrentContext)
{
    auto bitmap = plat::Bitmap::Create(4, 4, 16, true);
    plat::DrawingContext context(*bitmap);
    EXPECT_EQ(plat::CurrentContext(), nullptr);
    {
        plat::CurrentContextScope scope(&context);
        EXPECT_EQ(plat::CurrentContext(), &context);
        // Starts as a non-null value, so finding null after the join proves that the other thread
        // ran and saw no context of its own.
        plat::DrawingContext* seen = &context;
        std::thread([&] { seen = plat::CurrentContext(); }).join();
        EXPECT_EQ(seen, nullptr);
        {
            // A scope may also set null, hiding the outer context for its lifetime. When it ends,
            // the previous context comes back instead of being cleared.
            plat::CurrentContextScope inner(nullptr);
            EXPECT_EQ(plat::CurrentContext(), nullptr);
        }
        EXPECT_EQ(plat::CurrentContext(), &context);
    }
    EXPECT_EQ(plat::CurrentContext(), nullptr);
}

} // namespace
