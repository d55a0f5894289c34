/*
 * Builds the Qt widget behind each control kind, reports the user's actions on it to a target as
 * selector strings, and offers a handle for reading and changing it from the program. CreateView()
 * makes the peer widget, stamps its kind on it and wires its signals; Over() later finds that
 * stamp and returns a handle holding a guarded pointer. A user action runs from a Qt signal or an
 * overridden handler through ControlCore::Report() to the target's Perform(). Setters travel the
 * other way and are built so that program changes raise no action. Once the widget is destroyed,
 * setters do nothing and getters return neutral values.
 */
#include "plat/Controls.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>

#include "NativeViewState.h"
#include "plat/Bitmap.h"

namespace plat
{

namespace
{

GestureState g_gesture = GestureState::none; // main thread only

// Sets the gesture state for the action reported inside it.
class GestureScope
{
public:
    // Keeps the state it replaces, so that an action reported from inside another action's handler
    // gives the outer one its own state back on leaving.
    explicit GestureScope(GestureState state) : m_previous(g_gesture) { g_gesture = state; }
    ~GestureScope() { g_gesture = m_previous; }
    GestureScope(const GestureScope&) = delete;
    GestureScope& operator=(const GestureScope&) = delete;

private:
    GestureState m_previous;
};

} // namespace

// Differs from none just while a slider's action is being performed, since SliderPeer is what
// opens the scopes. A handler has to read it before it returns; code it defers sees none again.
GestureState CurrentGesture()
{
    return g_gesture;
}

// A drag reports many dragging actions and then one released action, while a key, wheel or track
// step is complete in itself. So dragging gives false, and so does none, the state outside slider
// actions.
bool CurrentActionEndsGesture()
{
    return g_gesture == GestureState::released || g_gesture == GestureState::key;
}

namespace detail
{

// What every control peer adds to its widget: the target its selectors go to.
class ControlCore
{
public:
    virtual ~ControlCore() = default;

    // ControlCore is not a QObject, so this is a cast across to a sibling base, which needs the
    // dynamic type. A null object, or a widget that is no control peer, gives null, and callers
    // rely on that as their check.
    static ControlCore* Of(QObject* object) { return dynamic_cast<ControlCore*>(object); }

    // The target is not owned. Whoever sets it must set nullptr before destroying it, or the next
    // user action calls into a dead object. The release store pairs with the acquire load in
    // Report(), so a reporting thread sees the target fully built.
    void SetTarget(ControlTarget* target) { m_target.store(target, std::memory_order_release); }

    void Report(const char* selector)
    {
        // Loaded once into a local, so that the null check and the call use the same pointer even
        // if SetTarget() runs in between.
        ControlTarget* target = m_target.load(std::memory_order_acquire);
        if (target == nullptr)
        {
            return;
        }
        // An exception must not unwind through Qt's signal dispatch.
        try
        {
            target->Perform(selector);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "plat::NativeControl: %s threw: %s\n", selector, error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::NativeControl: %s threw\n", selector);
        }
    }

private:
    std::atomic<ControlTarget*> m_target{nullptr};
};

// Joins the Qt widget class, the view peer and the control core in one object. CreateView() stores
// that object under all three base types.
template <class Base>
class ControlPeer : public PeerWidget<Base>, public ControlCore
{
public:
    explicit ControlPeer(QWidget* parent) : PeerWidget<Base>(parent)
    {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        this->m_nativeBehaviour = true;
        // Takes focus by Tab as well as by click; ComboPeer's end of editing depends on such focus
        // moves.
        this->setFocusPolicy(Qt::StrongFocus);
    }
};

using ButtonPeer = ControlPeer<QPushButton>;

// A pop-up button that reports its menu opening and, once the user's choice (if any) is made, closing.
class PopUpPeer : public ControlPeer<QComboBox>
{
public:
    using ControlPeer::ControlPeer;

    // Both hooks are filled in by ConnectRoutes() after construction and are empty until then,
    // hence the checks before each call.
    std::function<void()> m_willShow;
    std::function<void()> m_didDismiss;

    void showPopup() override
    {
        if (m_willShow)
        {
            // Runs before the list opens, so items that the target changes in its handler are
            // already in place when the list is shown.
            m_willShow();
        }
        QComboBox::showPopup();
    }

    void hidePopup() override
    {
        // The toolkit also calls this when nothing is open; and it reports the chosen item only after
        // closing the list, so the dismissal waits for the events already queued.
        const bool open = view()->isVisible();
        // Closing hides the view, so whether it was open had to be read before this call.
        QComboBox::hidePopup();
        if (open && m_didDismiss)
        {
            // With this as the context object, Qt drops the pending call if the widget is
            // destroyed before the event loop gets to it.
            QTimer::singleShot(0, this,
                               [this]
                               {
                                   if (m_didDismiss)
                                   {
                                       m_didDismiss();
                                   }
                               });
        }
    }
};

// Up and down arrows over a value kept here as a double: a step moves it by the increment within the
// range; holding an arrow repeats. "action:" on every change the user makes.
class StepperPeer : public ControlPeer<QAbstractSpinBox>
{
public:
    // The base class supplies the arrows and their repeat; the number lives in m_value. Being
    // read-only does not stop the arrows, because stepEnabled() below decides from the value and
    // range alone.
    explicit StepperPeer(QWidget* parent) : ControlPeer(parent)
    {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setReadOnly(true);
        setAccelerated(false);
    }

    // std::clamp is undefined when the upper bound is below the lower one, which can happen while
    // the two limits are set one after the other. With a maximum of 59, setting the minimum to 100
    // makes both bounds 100 until the maximum is raised too.
    double Clamp(double value) const { return std::clamp(value, m_min, std::max(m_min, m_max)); }
    void SetRange(double low, double high)
    {
        // A limit that is not finite is replaced: the lower by 0, the upper by the lower. The
        // value is then pulled into the new range without an action being reported.
        m_min = std::isfinite(low) ? low : 0;
        m_max = std::isfinite(high) ? high : m_min;
        m_value = Clamp(m_value);
        update();
    }
    void SetValue(double value)
    {
        // NaN and both infinities go to the minimum, even positive infinity. No action is sent, as
        // this is the program's path.
        m_value = std::isfinite(value) ? Clamp(value) : m_min;
        update();
    }

    // Qt calls this for the arrows, the keys and the wheel, with negative steps for down. From
    // 58.5 in a range of 0 to 59 with increment 1, a step up gives 59.5, is clamped to 59 and
    // reported; another step up changes nothing and reports nothing.
    void stepBy(int steps) override
    {
        const double next = Clamp(m_value + steps * m_increment);
        if (next != m_value)
        {
            // Stored before the action runs, so a handler that asks for FloatValue() gets the new
            // number.
            m_value = next;
            update();
            if (m_action)
            {
                m_action();
            }
        }
    }

    // The upper limit is kept as given and may lie below the lower one. Clamp() copes with that,
    // and MaxValue() returns the number that was set.
    double m_min = 0;
    double m_max = 59;
    double m_increment = 1;
    double m_value = 0;
    std::function<void()> m_action;

protected:
    // Tells Qt which arrows are live, and so when a held arrow stops repeating. With the maximum
    // at or below the minimum the value sits on the minimum and both arrows are off.
    StepEnabled stepEnabled() const override
    {
        StepEnabled enabled = StepNone;
        if (m_value < m_max)
        {
            enabled |= StepUpEnabled;
        }
        if (m_value > m_min)
        {
            enabled |= StepDownEnabled;
        }
        return enabled;
    }
};

// A click leaves the checked state as it is: the framework sets it once its value has changed.
class CheckBoxPeer : public ControlPeer<QCheckBox>
{
public:
    using ControlPeer::ControlPeer;

protected:
    // Qt calls this on a click just before it emits clicked. Doing nothing here leaves the state
    // alone while the action is still reported; the new state comes in through
    // NativeControl::SetState().
    void nextCheckState() override {}
};

// Buttons of one group turn each other off in their owner's action, so that code may also leave all off.
class RadioButtonPeer : public ControlPeer<QRadioButton>
{
public:
    // Qt makes radio buttons with the same parent exclusive by default and then refuses to uncheck
    // the one that is on, so SetState(0) would have no effect on it.
    explicit RadioButtonPeer(QWidget* parent) : ControlPeer(parent) { setAutoExclusive(false); }

protected:
    // A click on a button that is already on keeps it on and still reports the action.
    void nextCheckState() override { setChecked(true); }
};

// A push button whose click flips its state before the action is reported.
class ToggleButtonPeer : public ControlPeer<QPushButton>
{
public:
    // Being checkable is also what lets State() and SetState() work on it; both pass over a plain
    // push button.
    explicit ToggleButtonPeer(QWidget* parent) : ControlPeer(parent) { setCheckable(true); }
};

// The toolkit's slider counts whole units; the float value and range are kept here, so a value set
// between two ticks reads back as set. The user's moves are reported with how they came about.
class SliderPeer : public ControlPeer<QSlider>
{
public:
    // Qt emits actionTriggered before it changes the value. The first handler therefore notes how
    // the move came about in m_pending, and the valueChanged handler uses that note up. Reports
    // are sent from here and not through kRoutes, because a GestureScope has to surround each one.
    explicit SliderPeer(QWidget* parent) : ControlPeer(parent)
    {
        setOrientation(Qt::Horizontal);
        // Tracking makes the value change during a drag, not just at its end, which is what
        // produces the dragging reports.
        setTracking(true);
        QObject::connect(this, &QAbstractSlider::actionTriggered, this,
                         [this](int action)
                         {
                             // A wheel step or a click on the track moves without holding the knob:
                             // each is a gesture of its own, like a key.
                             m_pending = action == QAbstractSlider::SliderMove && isSliderDown()
                                             ? GestureState::dragging
                                             : GestureState::key;
                         });
        QObject::connect(this, &QAbstractSlider::valueChanged, this,
                         [this](int position)
                         {
                             // The clamp matters when the range holds no whole number: for 0.2 to
                             // 0.8 Qt's only position is 1, which becomes 0.8 here.
                             m_value = Clamp(position);
                             if (m_pending == GestureState::none)
                             {
                                 return;
                             }
                             const GestureScope scope(m_pending);
                             // Used up before the report, so that a later value change with no
                             // user action behind it is not taken for one.
                             m_pending = GestureState::none;
                             Report(kSelectorAction);
                         });
        QObject::connect(this, &QAbstractSlider::sliderReleased, this,
                         [this]
                         {
                             // Letting go of the knob sends one more action, even if the value has
                             // not moved since the last dragging report, so the target learns that
                             // the gesture is over.
                             m_pending = GestureState::none;
                             const GestureScope scope(GestureState::released);
                             Report(kSelectorAction);
                         });
    }

    double Clamp(double value) const { return std::clamp(value, m_min, std::max(m_min, m_max)); }

    // Qt gets the whole numbers inside the range: 0.5 to 3.7 becomes 1 to 3. The float limits stay
    // in the fields, and the value is clamped to them again at the end.
    void SetRange(double low, double high)
    {
        m_min = low;
        m_max = high;
        const QSignalBlocker block(this);
        setRange(static_cast<int>(std::ceil(low)), static_cast<int>(std::floor(std::max(low, high))));
        SetValue(m_value);
    }

    void SetValue(double value)
    {
        m_value = std::isfinite(value) ? Clamp(value) : m_min;
        // Unblocked, valueChanged would overwrite m_value with the rounded position: setting 2.4
        // would read back as 2. It could also report an action if m_pending were left over from a
        // key press at the end of the range, which moved nothing.
        const QSignalBlocker block(this);
        // Qt bounds the position to its own range. With 0.5 to 3.7, a value of 3.7 rounds to 4 and
        // the knob stands at 3, while m_value stays 3.7.
        setValue(static_cast<int>(std::lround(m_value)));
    }

    double m_min = 0;
    double m_max = 1;
    double m_value = 0;
    // How the user's move now under way came about; none means that no user action is waiting for
    // its value change.
    GestureState m_pending = GestureState::none;
};

// An editable box that keeps the typed text and the chosen item apart. Qt ties the two together,
// so the methods here let Qt act and then put back whatever it changed unasked. Besides Return,
// leaving the box can send the action, and m_editedSinceAction prevents one edit from being
// reported both ways.
class ComboPeer : public ControlPeer<QComboBox>
{
public:
    explicit ComboPeer(QWidget* parent) : ControlPeer(parent)
    {
        // Creates the line edit. Before this lineEdit() is null, so it has to come ahead of
        // everything below.
        setEditable(true);
        // Typed text stays as typed: no completion, Return adds no item, and leaving the field chooses
        // no entry by itself.
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
        QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
        // Before the selectors are connected: the typed text no longer is the chosen item's title.
        QObject::connect(lineEdit(), &QLineEdit::textEdited, this,
                         [this]
                         {
                             m_editedSinceAction = true;
                             Deselect(currentIndex());
                         });
        // Connected before the action route, and Qt runs slots in the order they were connected.
        // The flag is thus already down when the handler runs, and leaving the box afterwards does
        // not send the action again.
        QObject::connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { m_editedSinceAction = false; });
        // Lets eventFilter() see key presses that are delivered straight to the text and not to
        // the box.
        lineEdit()->installEventFilter(this);
    }

    // The action is also sent when the keyboard leaves the box (Tab, a click elsewhere in the window)
    // after the user changed the text.
    bool m_actionOnEndEditing = false;
    // Raised by typing, not by text the program sets; lowered by Return and by the action sent on
    // leaving the box.
    bool m_editedSinceAction = false;
    // The key press the text was handed directly (it comes up to the box when the text leaves it unused).
    const QEvent* m_keyOfText = nullptr;

    // Takes the selection away and keeps the text (the toolkit would clear it).
    void Deselect(int index)
    {
        // Acts just for the item that is current. With no selection the index is -1 and the text
        // is left as it is.
        if (index >= 0 && index == currentIndex())
        {
            ClearSelection(lineEdit()->text());
        }
    }

    // No item selected, `text` shown.
    void ClearSelection(const QString& text)
    {
        // Making -1 current empties the line edit, so the text is put back, and with it the
        // cursor, which setText() moves to the end. Without that, typing in the middle of a chosen
        // title would throw the cursor to the end after the first letter. setText() does not emit
        // textEdited, so this does not call itself again.
        QLineEdit* edit = lineEdit();
        const int cursor = edit->cursorPosition();
        setCurrentIndex(-1);
        if (edit->text() != text)
        {
            edit->setText(text);
            edit->setCursorPosition(cursor);
        }
    }

    // Runs a change of the list; the toolkit's own choices of a current item (the first item added to an
    // empty list, a neighbour of a removed one) and of the text are taken back.
    template <class Change>
    void ChangeList(const Change& change)
    {
        // The persistent index follows its item as rows shift and turns invalid when the item
        // goes. With A, B, C and B chosen, removing A leaves B chosen at row 0. Removing B makes
        // Qt choose a neighbour; that is undone, leaving no selection and the text B.
        const QString text = lineEdit()->text();
        const QPersistentModelIndex selected =
            currentIndex() >= 0 ? model()->index(currentIndex(), 0) : QModelIndex();
        change();
        if (selected.isValid())
        {
            if (selected.row() != currentIndex())
            {
                setCurrentIndex(selected.row());
            }
        }
        else if (currentIndex() >= 0 || lineEdit()->text() != text)
        {
            // Nothing was chosen, or the chosen item went: nothing is chosen now, the text stays.
            ClearSelection(text);
        }
    }

    std::function<void()> m_willPopUp;
    std::function<void()> m_willDismiss;

    void showPopup() override
    {
        if (m_willPopUp)
        {
            m_willPopUp();
        }
        QComboBox::showPopup();
    }

    void hidePopup() override
    {
        // The toolkit also calls this when nothing is open (on hiding the box, for one).
        if (m_willDismiss && view()->isVisible())
        {
            // Sent while the list is still open, unlike the pop-up button's dismissal. The
            // selector for a chosen item therefore comes after this one.
            m_willDismiss();
        }
        QComboBox::hidePopup();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // (The text leaves Return unused, so that the box always sees and forgets it.)
        if (watched == lineEdit() && event->type() == QEvent::KeyPress)
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The address serves only for comparison in keyPressEvent(), which gets the same event
            // object when the text passes it up. Any other key clears it.
            m_keyOfText = key == Qt::Key_Return || key == Qt::Key_Enter ? event : nullptr;
        }
        return ControlPeer::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // The box is the text's focus proxy: Return typed into the box reaches the text (its action) only
        // through the box. A Return the text had itself comes up here unused and must not reach it again;
        // nor has a text the user may not edit an action. Those go on to the window (a default button).
        const bool textHadIt = event == m_keyOfText;
        // Forgotten at once, because a later event may be created at the same address and would be
        // mistaken for this one.
        m_keyOfText = nullptr;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (textHadIt || lineEdit()->isReadOnly()))
        {
            if (!DeliverKey(*event))
            {
                // An ignored key event is passed on by Qt to the parent widget.
                event->ignore();
            }
            return;
        }
        ControlPeer::keyPressEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        ControlPeer::focusOutEvent(event);
        // Only the user's move ends the editing: not the open list, a menu, another window or the
        // program's own change of the focus.
        const Qt::FocusReason reason = event->reason();
        const bool withinWindow = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                  reason == Qt::MouseFocusReason;
        if (m_actionOnEndEditing && m_editedSinceAction && withinWindow && !lineEdit()->isReadOnly())
        {
            // Lowered before the report, so a handler that moves the focus itself cannot bring
            // about a second action.
            m_editedSinceAction = false;
            Report(kSelectorAction);
        }
    }
};

namespace
{

using Report = std::function<void()>;

// Which toolkit signal stands for which selector. Only signals that user actions raise are listed.
struct Route
{
    ControlKind kind;
    const char* selector;
    // The casts inside these functions are unchecked, so a row's kind must match the peer class
    // that CreateView() makes for that kind.
    void (*connect)(QWidget& widget, const Report& report);
};

// A kind may have several rows, one for each selector. The slider has none because SliderPeer
// reports by itself. Signals such as clicked, activated and textEdited are used since
// setChecked(), setCurrentIndex() and setText() do not raise them.
const Route kRoutes[] = {
    {ControlKind::pushButton, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QAbstractButton*>(&w), &QAbstractButton::clicked, &w, r); }},
    {ControlKind::checkBox, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QAbstractButton*>(&w), &QAbstractButton::clicked, &w, r); }},
    {ControlKind::radioButton, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QAbstractButton*>(&w), &QAbstractButton::clicked, &w, r); }},
    {ControlKind::toggleButton, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QAbstractButton*>(&w), &QAbstractButton::clicked, &w, r); }},
    {ControlKind::popUpButton, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QComboBox*>(&w), &QComboBox::activated, &w, r); }},
    {ControlKind::popUpButton, kSelectorPopUpWillShow,
     [](QWidget& w, const Report& r) { static_cast<PopUpPeer&>(w).m_willShow = r; }},
    {ControlKind::popUpButton, kSelectorPopUpDidDismiss,
     [](QWidget& w, const Report& r) { static_cast<PopUpPeer&>(w).m_didDismiss = r; }},
    {ControlKind::stepper, kSelectorAction,
     [](QWidget& w, const Report& r) { static_cast<StepperPeer&>(w).m_action = r; }},
    {ControlKind::comboBox, kSelectorAction,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QComboBox*>(&w)->lineEdit(), &QLineEdit::returnPressed, &w, r); }},
    {ControlKind::comboBox, kSelectorComboBoxWillPopUp,
     [](QWidget& w, const Report& r) { static_cast<ComboPeer&>(w).m_willPopUp = r; }},
    {ControlKind::comboBox, kSelectorComboBoxWillDismiss,
     [](QWidget& w, const Report& r) { static_cast<ComboPeer&>(w).m_willDismiss = r; }},
    {ControlKind::comboBox, kSelectorComboBoxSelectionDidChange,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QComboBox*>(&w), &QComboBox::activated, &w, r); }},
    {ControlKind::comboBox, kSelectorControlTextDidChange,
     [](QWidget& w, const Report& r)
     { QObject::connect(static_cast<QComboBox*>(&w)->lineEdit(), &QLineEdit::textEdited, &w, r); }},
};

// To be called once per widget, as a second call would report each signal twice. Capturing core by
// reference is sound because it is part of the widget, and the connections and hooks end with it.
void ConnectRoutes(ControlKind kind, QWidget& widget, ControlCore& core)
{
    for (const Route& route : kRoutes)
    {
        if (route.kind == kind)
        {
            const char* selector = route.selector;
            route.connect(widget, [&core, selector] { core.Report(selector); });
        }
    }
}

} // namespace

} // namespace detail

struct NativeControl::Peer
{
    // Does not own the widget. QPointer turns null when Qt destroys it, and every method tests for
    // that.
    QPointer<QWidget> widget;
};

NativeControl::NativeControl(std::unique_ptr<Peer> peer, ControlKind kind)
    : m_peer(std::move(peer)), m_kind(kind)
{
}

// Defined here because Peer is complete only in this file, and unique_ptr needs the full type to
// delete it.
NativeControl::~NativeControl() = default;

std::unique_ptr<NativeView> NativeControl::CreateView(ControlKind kind, NativeView* parent,
                                                      ViewClient* client, const ViewRect& frame)
{
    auto* parentWidget = parent != nullptr ? static_cast<QWidget*>(parent->NativeHandle()) : nullptr;
    QWidget* widget = nullptr;
    detail::PeerCore* peer = nullptr;
    detail::ControlCore* core = nullptr;
    // Takes the peer in its concrete type, where converting to each of the three bases is a plain
    // implicit cast.
    const auto make = [&](auto* made)
    {
        widget = made;
        peer = made;
        core = made;
    };
    // A new kind needs a case here, as the code below uses the widget unconditionally, and rows in
    // kRoutes unless its peer reports by itself.
    switch (kind)
    {
    case ControlKind::pushButton:
        make(new detail::ButtonPeer(parentWidget));
        break;
    case ControlKind::checkBox:
        make(new detail::CheckBoxPeer(parentWidget));
        break;
    case ControlKind::popUpButton:
        make(new detail::PopUpPeer(parentWidget));
        break;
    case ControlKind::comboBox:
        make(new detail::ComboPeer(parentWidget));
        break;
    case ControlKind::radioButton:
        make(new detail::RadioButtonPeer(parentWidget));
        break;
    case ControlKind::slider:
        make(new detail::SliderPeer(parentWidget));
        break;
    case ControlKind::toggleButton:
        make(new detail::ToggleButtonPeer(parentWidget));
        break;
    case ControlKind::stepper:
        make(new detail::StepperPeer(parentWidget));
        break;
    }
    // Over() reads the kind back from this property, since a handle is made from the view alone.
    widget->setProperty("platControlKind", static_cast<int>(kind));
    peer->SetClient(client);
    detail::ConnectRoutes(kind, *widget, *core);

    auto state = std::make_unique<NativeView::State>();
    state->widget = widget;
    state->peer = peer;
    std::unique_ptr<NativeView> view(new NativeView(std::move(state)));
    view->SetFrame(frame);
    if (parentWidget != nullptr)
    {
        // A child added to a parent that is already visible stays hidden until shown. Without a
        // parent, showing it would open a window of its own; MoveInto() shows it later.
        widget->show();
    }
    return view;
}

// Gives null for a view whose widget is gone or is no control. That test must come before the
// property is read, because a missing property would read as 0 and pass for a kind. Several
// handles may stand over one widget; they share its state.
std::unique_ptr<NativeControl> NativeControl::Over(NativeView& view)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    if (widget == nullptr || detail::ControlCore::Of(widget) == nullptr)
    {
        return nullptr;
    }
    auto peer = std::make_unique<Peer>();
    peer->widget = widget;
    const auto kind = static_cast<ControlKind>(widget->property("platControlKind").toInt());
    return std::unique_ptr<NativeControl>(new NativeControl(std::move(peer), kind));
}

namespace
{

// Covers pop-up buttons and combo boxes. Null stands for another kind as well as for a destroyed
// widget, so callers need a single check.
QComboBox* AsList(const QPointer<QWidget>& widget)
{
    return qobject_cast<QComboBox*>(widget.data());
}

QAbstractButton* AsButton(const QPointer<QWidget>& widget)
{
    return qobject_cast<QAbstractButton*>(widget.data());
}

// Compares as long before callers narrow the index to int, so an oversized index is rejected and
// not wrapped round.
bool InRange(const QComboBox* box, long index)
{
    return index >= 0 && index < box->count();
}

} // namespace

bool NativeControl::IsAlive() const
{
    return !m_peer->widget.isNull();
}

void NativeControl::SetTarget(ControlTarget* target)
{
    if (detail::ControlCore* core = detail::ControlCore::Of(m_peer->widget.data()))
    {
        core->SetTarget(target);
    }
}

void NativeControl::MoveInto(NativeView& parent)
{
    QWidget* widget = m_peer->widget.data();
    auto* parentWidget = static_cast<QWidget*>(parent.NativeHandle());
    if (widget == nullptr || parentWidget == nullptr)
    {
        return;
    }
    Changed();
    widget->setParent(parentWidget);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    widget->show();
}

void NativeControl::SetEnabled(bool enabled)
{
    if (QWidget* widget = m_peer->widget.data())
    {
        Changed();
        widget->setEnabled(enabled);
    }
}

// Qt also counts a disabled ancestor, so this may be false right after SetEnabled(true).
bool NativeControl::IsEnabled() const
{
    QWidget* widget = m_peer->widget.data();
    return widget != nullptr && widget->isEnabled();
}

void NativeControl::SetTitle(const std::string& title)
{
    if (QAbstractButton* button = AsButton(m_peer->widget))
    {
        Changed();
        button->setText(QString::fromStdString(title));
    }
}

void NativeControl::SetImage(const Bitmap* image)
{
    if (QAbstractButton* button = AsButton(m_peer->widget))
    {
        if (image == nullptr)
        {
            button->setIcon(QIcon());
            return;
        }
        // A deep copy, so later drawing into the caller's bitmap does not reach the icon.
        const QImage copy = image->Image().copy();
        button->setIcon(QIcon(QPixmap::fromImage(copy)));
        // Without this Qt would scale a larger picture down to the style's default icon size.
        button->setIconSize(copy.size());
    }
}

bool NativeControl::HasImage() const
{
    QAbstractButton* button = AsButton(m_peer->widget);
    return button != nullptr && !button->icon().isNull();
}

std::string NativeControl::Title() const
{
    QAbstractButton* button = AsButton(m_peer->widget);
    return button != nullptr ? button->text().toStdString() : std::string();
}

// Any nonzero state, -1 included, means on. Neither call emits clicked, so the target may set the
// state from inside its own action without causing another.
void NativeControl::SetState(int state)
{
    if (auto* box = qobject_cast<QCheckBox*>(m_peer->widget.data()))
    {
        Changed();
        box->setCheckState(state != 0 ? Qt::Checked : Qt::Unchecked);
    }
    else if (auto* button = AsButton(m_peer->widget); button != nullptr && button->isCheckable())
    {
        Changed();
        button->setChecked(state != 0);
    }
}

int NativeControl::State() const
{
    if (auto* box = qobject_cast<QCheckBox*>(m_peer->widget.data()))
    {
        return box->checkState() != Qt::Unchecked ? 1 : 0;
    }
    QAbstractButton* button = AsButton(m_peer->widget);
    return button != nullptr && button->isCheckable() && button->isChecked() ? 1 : 0;
}

// A pop-up button moves a title it already has to the end: adding A to A, B gives B, A, and the
// old item's tag is lost. A combo box keeps duplicates and its current text.
void NativeControl::AddItem(const std::string& title)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr)
    {
        return;
    }
    Changed();
    const QString text = QString::fromStdString(title);
    if (auto* combo = dynamic_cast<detail::ComboPeer*>(box))
    {
        combo->ChangeList([combo, &text] { combo->addItem(text); });
        return;
    }
    const int present = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (present >= 0)
    {
        box->removeItem(present);
    }
    box->addItem(text);
}

void NativeControl::RemoveItem(long index)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr || !InRange(box, index))
    {
        return;
    }
    Changed();
    if (auto* combo = dynamic_cast<detail::ComboPeer*>(box))
    {
        combo->ChangeList([combo, index] { combo->removeItem(static_cast<int>(index)); });
        return;
    }
    box->removeItem(static_cast<int>(index));
}

void NativeControl::RemoveAllItems()
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr)
    {
        return;
    }
    Changed();
    if (auto* combo = dynamic_cast<detail::ComboPeer*>(box))
    {
        // Emptying the list leaves the text in the field, with nothing chosen.
        combo->ChangeList([combo] { combo->clear(); });
        return;
    }
    box->clear();
}

long NativeControl::ItemCount() const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr ? box->count() : 0;
}

std::string NativeControl::ItemTitle(long index) const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr && InRange(box, index) ? box->itemText(static_cast<int>(index)).toStdString()
                                                 : std::string();
}

// Finds the first item whose whole title matches, case included, or gives -1.
long NativeControl::IndexOfTitle(const std::string& title) const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr
               ? box->findText(QString::fromStdString(title), Qt::MatchExactly | Qt::MatchCaseSensitive)
               : -1;
}

void NativeControl::SetItemTag(long index, long tag)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box != nullptr && InRange(box, index))
    {
        Changed();
        box->setItemData(static_cast<int>(index), QVariant::fromValue<qlonglong>(tag), Qt::UserRole);
    }
}

// An item without a tag gives 0, just like an item tagged 0 or an index out of range.
long NativeControl::ItemTag(long index) const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr && InRange(box, index)
               ? box->itemData(static_cast<int>(index), Qt::UserRole).toLongLong()
               : 0;
}

// Because untagged items read as 0, looking for tag 0 finds the first item that is untagged or
// tagged 0.
long NativeControl::IndexOfTag(long tag) const
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr)
    {
        return -1;
    }
    for (int index = 0; index < box->count(); ++index)
    {
        if (box->itemData(index, Qt::UserRole).toLongLong() == tag)
        {
            return index;
        }
    }
    return -1;
}

long NativeControl::SelectedIndex() const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr ? box->currentIndex() : -1;
}

std::string NativeControl::SelectedTitle() const
{
    QComboBox* box = AsList(m_peer->widget);
    return box != nullptr && box->currentIndex() >= 0 ? box->itemText(box->currentIndex()).toStdString()
                                                      : std::string();
}

// An index out of range leaves the selection as it is; clearing it is up to DeselectItem(). Qt
// emits no activated signal here, so no action follows.
void NativeControl::SelectItem(long index)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box != nullptr && InRange(box, index))
    {
        Changed();
        box->setCurrentIndex(static_cast<int>(index));
    }
}

// Works only if index is the current item. A pop-up button then shows no title, while a combo box
// keeps its text.
void NativeControl::DeselectItem(long index)
{
    if (m_kind == ControlKind::popUpButton)
    {
        QComboBox* box = AsList(m_peer->widget);
        if (box != nullptr && index >= 0 && index == box->currentIndex())
        {
            Changed();
            box->setCurrentIndex(-1);
        }
        return;
    }
    auto* combo = dynamic_cast<detail::ComboPeer*>(m_peer->widget.data());
    if (combo != nullptr && index >= 0 && index == combo->currentIndex())
    {
        Changed();
        combo->Deselect(static_cast<int>(index));
    }
}

// A separator takes up a row of its own, so entry i ends up at index i.
void NativeControl::SetMenu(const std::vector<MenuEntry>& entries)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr || m_kind != ControlKind::popUpButton)
    {
        return;
    }
    Changed();
    box->clear();
    for (const MenuEntry& entry : entries)
    {
        if (entry.separator)
        {
            box->insertSeparator(box->count());
            continue;
        }
        const QString title = QString::fromStdString(entry.title);
        if (entry.imagePath.empty())
        {
            box->addItem(title);
        }
        else
        {
            box->addItem(QIcon(QString::fromStdString(entry.imagePath)), title);
        }
    }
    // Qt makes the first item added to an empty box current; this takes that back, so the menu
    // starts with nothing chosen.
    box->setCurrentIndex(-1);
}

// On a pop-up button this selects the item with that title, and an unknown title changes nothing.
// On a combo box it replaces the text and leaves the chosen index alone.
void NativeControl::SetStringValue(const std::string& text)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr)
    {
        return;
    }
    const QString value = QString::fromStdString(text);
    if (m_kind == ControlKind::popUpButton)
    {
        const int index = box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
        {
            Changed();
            box->setCurrentIndex(index);
        }
        return;
    }
    if (QLineEdit* edit = box->lineEdit())
    {
        Changed();
        edit->setText(value);
    }
}

std::string NativeControl::StringValue() const
{
    QComboBox* box = AsList(m_peer->widget);
    if (box == nullptr)
    {
        return std::string();
    }
    return box->lineEdit() != nullptr ? box->lineEdit()->text().toStdString()
                                      : box->currentText().toStdString();
}

// A read-only text also stops the action on Return and on leaving the box, since ComboPeer tests
// for it in both places.
void NativeControl::SetEditable(bool editable)
{
    QComboBox* box = AsList(m_peer->widget);
    if (box != nullptr && box->lineEdit() != nullptr)
    {
        // Read-only rather than not editable: the box keeps its own text, as the program sets it.
        Changed();
        box->lineEdit()->setReadOnly(!editable);
    }
}

void NativeControl::SetSendsActionOnEndEditing(bool sends)
{
    if (auto* combo = dynamic_cast<detail::ComboPeer*>(m_peer->widget.data()))
    {
        Changed();
        combo->m_actionOnEndEditing = sends;
    }
}

void NativeControl::SetNumberOfVisibleItems(long count)
{
    if (QComboBox* box = AsList(m_peer->widget))
    {
        Changed();
        // At least one row is kept: a count of 0 or -3 becomes 1.
        box->setMaxVisibleItems(static_cast<int>(count > 0 ? count : 1));
    }
}

namespace
{

// The peer classes declare no Q_OBJECT, so qobject_cast cannot tell them apart and dynamic_cast is
// used.
detail::SliderPeer* AsSlider(const QPointer<QWidget>& widget)
{
    return dynamic_cast<detail::SliderPeer*>(widget.data());
}

detail::StepperPeer* AsStepper(const QPointer<QWidget>& widget)
{
    return dynamic_cast<detail::StepperPeer*>(widget.data());
}

} // namespace

// The value is clamped at each change of a limit, so set both limits before the value. On a new
// stepper, whose maximum is 59, a value of 150 set first is cut to 59 and stays there when the
// range grows.
void NativeControl::SetMinValue(double value)
{
    if (detail::SliderPeer* slider = AsSlider(m_peer->widget))
    {
        Changed();
        slider->SetRange(value, slider->m_max);
    }
    else if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        Changed();
        stepper->SetRange(value, stepper->m_max);
    }
}

void NativeControl::SetMaxValue(double value)
{
    if (detail::SliderPeer* slider = AsSlider(m_peer->widget))
    {
        Changed();
        slider->SetRange(slider->m_min, value);
    }
    else if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        Changed();
        stepper->SetRange(stepper->m_min, value);
    }
}

double NativeControl::MinValue() const
{
    if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        return stepper->m_min;
    }
    detail::SliderPeer* slider = AsSlider(m_peer->widget);
    return slider != nullptr ? slider->m_min : 0;
}

double NativeControl::MaxValue() const
{
    if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        return stepper->m_max;
    }
    detail::SliderPeer* slider = AsSlider(m_peer->widget);
    return slider != nullptr ? slider->m_max : 0;
}

// Clamps to the range and reports no action; a value that is not finite becomes the minimum.
void NativeControl::SetFloatValue(double value)
{
    if (detail::SliderPeer* slider = AsSlider(m_peer->widget))
    {
        Changed();
        slider->SetValue(value);
    }
    else if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        Changed();
        stepper->SetValue(value);
    }
}

double NativeControl::FloatValue() const
{
    if (detail::StepperPeer* stepper = AsStepper(m_peer->widget))
    {
        return stepper->m_value;
    }
    detail::SliderPeer* slider = AsSlider(m_peer->widget);
    return slider != nullptr ? slider->m_value : 0;
}

void NativeControl::SetIntValue(long value)
{
    SetFloatValue(static_cast<double>(value));
}

// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
long NativeControl::IntValue() const
{
    return static_cast<long>(std::trunc(FloatValue()));
}

void NativeControl::SetIncrement(double value)
{
    // An infinite or NaN increment is refused, since stepBy() would carry it into the value.
    if (detail::StepperPeer* stepper = AsStepper(m_peer->widget); stepper != nullptr && std::isfinite(value))
    {
        Changed();
        stepper->m_increment = value;
    }
}

double NativeControl::Increment() const
{
    detail::StepperPeer* stepper = AsStepper(m_peer->widget);
    return stepper != nullptr ? stepper->m_increment : 0;
}

void* NativeControl::NativeHandle() const
{
    return m_peer->widget.data();
}

} // namespace plat
