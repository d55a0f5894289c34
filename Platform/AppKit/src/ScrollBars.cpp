/*
 * Overlays two Qt scroll bars on a view and keeps the scroll position for it. The position held in
 * State is the authority and the bars mirror it. Setters change State, constrain the position to
 * the new limits and lay the bars out again, without telling the owner. User input arrives either
 * from a bar's action signal or from the wheel handler hooked into the view's peer; both update
 * the position first and then run the owner's callback. The signal and wheel handlers hold a raw
 * pointer to State, so the destructor unhooks them before State goes.
 */
#include "plat/ScrollBars.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "PeerWidget.h"
#include "plat/NativeView.h"

namespace plat
{

namespace
{

constexpr int kNotch = 120; // angle delta of one wheel notch

// Pins a long to plus or minus 2^30 for Qt's int coordinates: 3,000,000,000 becomes 1,073,741,824.
// An offset and an extent at that limit still add up to a last pixel of 2^31 - 1, which fits an
// int.
int toInt(long value)
{
    return static_cast<int>(std::clamp<long>(value, -(1L << 30), 1L << 30));
}

} // namespace

// Lives on the heap at a fixed address, because the lambdas made in Create capture it raw; handing
// over the unique_ptr does not move it.
struct ScrollBars::State
{
    // The bars are Qt children of the view's widget and die with it; these pointers then read
    // null, hence the checks before each use.
    QPointer<QWidget> view;
    QPointer<QScrollBar> horizontal;
    QPointer<QScrollBar> vertical;
    UserScroll onUserScroll;
    ViewRect frame;
    bool hasHorizontal = false;
    bool hasVertical = false;
    long documentWidth = 0;
    long documentHeight = 0;
    ViewPoint position;
    // Wheel turn that has not yet made up a whole notch, per axis, with the sign of its direction.
    QPoint wheelRemainder;
    // Counts calls to the setters of frame, scrollers, steps, document size and position; the look
    // and the control-wheel flag do not count.
    long calls = 0;
    bool controlWheelToView = false;

    // A shown vertical bar takes its width from the visible area, and a shown horizontal one its
    // height. With a 15 pixel scroller, a frame 300 wide shows 285; a document 1000 wide then
    // scrolls up to 715.
    long VisibleWidth() const { return std::max(0L, frame.width - (hasVertical ? ScrollerWidth() : 0)); }
    long VisibleHeight() const { return std::max(0L, frame.height - (hasHorizontal ? ScrollerWidth() : 0)); }
    long MaxX() const { return std::max(0L, documentWidth - VisibleWidth()); }
    long MaxY() const { return std::max(0L, documentHeight - VisibleHeight()); }

    void Layout()
    {
        const long w = ScrollerWidth();
        if (horizontal)
        {
            // Along the bottom edge inside the frame, stopping short of the vertical bar so that
            // the corner stays free.
            horizontal->setGeometry(toInt(frame.x), toInt(frame.y + frame.height - w),
                                    toInt(std::max(0L, frame.width - (hasVertical ? w : 0))), toInt(w));
            // The range comes before the value: Qt clamps a value to the range in force, so a
            // position valid under the new limits could be cut to the old ones.
            horizontal->setRange(0, toInt(MaxX()));
            horizontal->setValue(toInt(position.x));
            horizontal->setVisible(hasHorizontal);
            horizontal->raise();
        }
        if (vertical)
        {
            vertical->setGeometry(toInt(frame.x + frame.width - w), toInt(frame.y), toInt(w),
                                  toInt(std::max(0L, frame.height - (hasHorizontal ? w : 0))));
            vertical->setRange(0, toInt(MaxY()));
            vertical->setValue(toInt(position.y));
            vertical->setVisible(hasVertical);
            vertical->raise();
        }
    }

    // The user's moves: the bar has its new position before its value follows.
    void UserMoved()
    {
        // Both bars are read whichever one moved.
        if (horizontal)
        {
            position.x = horizontal->sliderPosition();
        }
        if (vertical)
        {
            position.y = vertical->sliderPosition();
        }
        CallBack();
    }

    // Nothing may touch this state once the callback has run, so both callers return straight
    // after this call.
    void CallBack()
    {
        if (!onUserScroll)
        {
            return;
        }
        // Qt's signal dispatch must not see an exception.
        try
        {
            const UserScroll callback = onUserScroll; // it may destroy the bars and this state
            callback();
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "plat::ScrollBars: the scroll callback threw: %s\n", error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::ScrollBars: the scroll callback threw\n");
        }
    }

    // One line a notch, in the directions whose bar is shown.
    bool Wheel(QWheelEvent& event)
    {
        // False reports the turn as not handled here; the remainder stays as it was.
        if (controlWheelToView && (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0)
        {
            return false;
        }
        const QPoint delta = event.angleDelta();
        const bool turnsX = delta.x() != 0 && hasHorizontal;
        const bool turnsY = delta.y() != 0 && hasVertical;
        if (!turnsX && !turnsY)
        {
            return false;
        }
        if (turnsX)
        {
            wheelRemainder.rx() += delta.x();
        }
        if (turnsY)
        {
            wheelRemainder.ry() += delta.y();
        }
        // Division truncates toward zero, so both directions behave alike: a remainder of 100 plus
        // a delta of 50 gives one notch and leaves 30, and -150 gives -1 and leaves -30.
        const int notchesX = wheelRemainder.x() / kNotch;
        const int notchesY = wheelRemainder.y() / kNotch;
        wheelRemainder -= QPoint(notchesX * kNotch, notchesY * kNotch);
        // A positive delta scrolls back toward the start, hence the subtraction. At y 40 with a
        // line step of 16, three notches give -8, which is clamped to 0.
        const ViewPoint target{std::clamp(position.x - notchesX * LineX(), 0L, MaxX()),
                               std::clamp(position.y - notchesY * LineY(), 0L, MaxY())};
        // Accepted even when less than a notch has gathered or the edge is reached; the callback
        // is then skipped.
        event.accept();
        if (target == position)
        {
            return true;
        }
        position = target;
        if (horizontal)
        {
            horizontal->setValue(toInt(position.x));
        }
        if (vertical)
        {
            vertical->setValue(toInt(position.y));
        }
        CallBack();
        return true;
    }

    // The step is stored in the bar itself; with the bar gone it is 0 and a wheel turn moves
    // nothing.
    long LineX() const { return horizontal ? horizontal->singleStep() : 0; }
    long LineY() const { return vertical ? vertical->singleStep() : 0; }
};

ScrollBars::ScrollBars(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

// Null when the view has no widget or the widget has no peer to take the wheel handler. The bars
// stay hidden until SetHasScrollers shows them.
std::unique_ptr<ScrollBars> ScrollBars::Create(NativeView& view, const ViewRect& frame,
                                               UserScroll onUserScroll)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    detail::PeerCore* peer = widget != nullptr ? detail::PeerCore::Of(widget) : nullptr;
    if (peer == nullptr)
    {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    State* s = state.get();
    s->view = widget;
    s->onUserScroll = std::move(onUserScroll);
    s->frame = frame;
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical})
    {
        auto* bar = new QScrollBar(orientation, widget);
        // Qt's own menu of the bar would open a modal loop; a right click goes on to the canvas.
        bar->setContextMenuPolicy(Qt::NoContextMenu);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        // The action signal comes from user moves and not from setValue, so positions set by the
        // program do not call back.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [s](int) { s->UserMoved(); });
        (orientation == Qt::Horizontal ? s->horizontal : s->vertical) = bar;
    }
    peer->m_wheelHandler = [s](QWheelEvent& event) { return s->Wheel(event); };
    s->Layout();
    return std::unique_ptr<ScrollBars>(new ScrollBars(std::move(state)));
}

// Every route back to State is cut here before the member is freed.
ScrollBars::~ScrollBars()
{
    if (m_state->view)
    {
        if (detail::PeerCore* peer = detail::PeerCore::Of(m_state->view.data()))
        {
            peer->m_wheelHandler = nullptr;
        }
    }
    // The bars may be inside one of their own signals (a user move that destroyed the canvas).
    for (QScrollBar* bar : {m_state->horizontal.data(), m_state->vertical.data()})
    {
        if (bar != nullptr)
        {
            // Disconnected before the deferred delete, since the bar lives on until the event loop
            // turns and could still signal into freed state.
            QObject::disconnect(bar, nullptr, nullptr, nullptr);
            // Widgets may be touched on their own thread alone, while deleteLater may be called
            // from another.
            if (QThread::currentThread() == bar->thread())
            {
                bar->hide();
            }
            bar->deleteLater();
        }
    }
}

// The new frame is stored before constraining because the limits derive from it. For a document
// 1000 high with no horizontal bar, growing the frame from 300 to 400 pulls position 700 back to
// 600.
void ScrollBars::SetFrame(const ViewRect& frame)
{
    ++m_state->calls;
    m_state->frame = frame;
    m_state->position = ConstrainPosition(m_state->position);
    m_state->Layout();
}

void ScrollBars::SetControlWheelToView(bool toView)
{
    m_state->controlWheelToView = toView;
}

// Each bar narrows the other axis, so showing one can raise the other's limit; both coordinates
// are constrained again.
void ScrollBars::SetHasScrollers(bool horizontal, bool vertical)
{
    ++m_state->calls;
    m_state->hasHorizontal = horizontal;
    m_state->hasVertical = vertical;
    m_state->position = ConstrainPosition(m_state->position);
    m_state->Layout();
}

bool ScrollBars::HasHorizontalScroller() const
{
    return m_state->hasHorizontal;
}

bool ScrollBars::HasVerticalScroller() const
{
    return m_state->hasVertical;
}

void ScrollBars::SetLineScroll(long horizontal, long vertical)
{
    ++m_state->calls;
    if (m_state->horizontal)
    {
        m_state->horizontal->setSingleStep(toInt(horizontal));
    }
    if (m_state->vertical)
    {
        m_state->vertical->setSingleStep(toInt(vertical));
    }
}

// Layout leaves the page step alone, so it does not follow a change of frame by itself.
void ScrollBars::SetPageScroll(long horizontal, long vertical)
{
    ++m_state->calls;
    if (m_state->horizontal)
    {
        m_state->horizontal->setPageStep(toInt(horizontal));
    }
    if (m_state->vertical)
    {
        m_state->vertical->setPageStep(toInt(vertical));
    }
}

void ScrollBars::SetDocumentSize(long width, long height)
{
    ++m_state->calls;
    m_state->documentWidth = std::max(0L, width);
    m_state->documentHeight = std::max(0L, height);
    m_state->position = ConstrainPosition(m_state->position);
    m_state->Layout();
}

// The limits are never below 0, which keeps the clamp's bounds in order even when the document is
// smaller than the frame.
ViewPoint ScrollBars::ConstrainPosition(ViewPoint position) const
{
    return {std::clamp(position.x, 0L, m_state->MaxX()), std::clamp(position.y, 0L, m_state->MaxY())};
}

void ScrollBars::SetPosition(ViewPoint position)
{
    ++m_state->calls;
    m_state->position = ConstrainPosition(position);
    if (m_state->horizontal)
    {
        m_state->horizontal->setValue(toInt(m_state->position.x));
    }
    if (m_state->vertical)
    {
        m_state->vertical->setValue(toInt(m_state->position.y));
    }
}

ViewPoint ScrollBars::Position() const
{
    return m_state->position;
}

// In document coordinates, without the strips that shown bars cover.
ViewRect ScrollBars::VisibleRect() const
{
    return {m_state->position.x, m_state->position.y, m_state->VisibleWidth(), m_state->VisibleHeight()};
}

void ScrollBars::SetFlatLook(int red, int green, int blue, int alpha)
{
    const QString colour = QStringLiteral("rgba(%1, %2, %3, %4)")
                               .arg(std::clamp(red, 0, 255))
                               .arg(std::clamp(green, 0, 255))
                               .arg(std::clamp(blue, 0, 255))
                               .arg(std::clamp(alpha, 0, 255));
    // The knob keeps its place (the bar still drags) but shows the track through it.
    const QString sheet =
        QStringLiteral("QScrollBar { background: %1; border: none; margin: 0px; }"
                       "QScrollBar::handle { background: transparent; border: none; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none;"
                       " width: 0px; height: 0px; }"
                       "QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow,"
                       " QScrollBar::right-arrow { border: none; background: none; width: 0px; height: 0px; }")
            .arg(colour);
    for (QScrollBar* bar : {m_state->horizontal.data(), m_state->vertical.data()})
    {
        if (bar != nullptr)
        {
            bar->setStyleSheet(sheet);
        }
    }
}

long ScrollBars::Calls() const
{
    return m_state->calls;
}

// Asked of the style at each use, so the visible size and the bar geometry follow a style change
// at the next layout.
long ScrollBars::ScrollerWidth()
{
    QStyle* style = QApplication::style();
    return style != nullptr ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
}

void* ScrollBars::HorizontalHandle() const
{
    return m_state->horizontal.data();
}

void* ScrollBars::VerticalHandle() const
{
    return m_state->vertical.data();
}

} // namespace plat
