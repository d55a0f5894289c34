/*
 * Wraps Qt widgets behind a view handle and carries Qt's mouse, wheel, key, paint and view events
 * to a ViewClient. The handle reaches the widget through its state, whose peer pointer reads as
 * null once the widget is gone, so calls on a dead view do nothing or return empty values. The
 * peer holds what both halves share: SetFrame stores the frame that Replace lays children out
 * from, and Backing makes the bitmap that Paint draws after the client has run. PrepareBacking may
 * be called ahead of Backing, so that the memory is made and touched on another thread.
 */
#include "plat/NativeView.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "NativeViewState.h"
#include "plat/Cursor.h"
#include "plat/PixelMemory.h"

namespace plat
{

namespace detail
{

// The top-level window whose paint is under way, null outside Paint. Repaint consults it through
// WindowIsPainting.
QWidget* PeerCore::s_paintingWindow = nullptr;

// The future comes from a promise, so its destructor would neither wait nor free the block;
// without this get() the memory would leak. After Backing has taken a prepared block the future is
// no longer valid and nothing is left to free.
PeerCore::~PeerCore()
{
    // A block still being made is waited for and let go.
    if (m_preparedBlock.valid())
    {
        std::free(m_preparedBlock.get());
    }
}

// Goes by the run-time type, so an object without a peer, or a null pointer, gives null. Replace
// relies on this to skip plain Qt children.
PeerCore* PeerCore::Of(QObject* object)
{
    return dynamic_cast<PeerCore*>(object);
}

// Returns whether the event was taken. No client or an untranslatable button counts as not taken;
// otherwise the client's own answer comes back through Guard.
bool PeerCore::DeliverMouse(QWidget& widget, QMouseEvent& event, MouseKind kind)
{
    ViewClient* client = Client();
    if (client == nullptr)
    {
        return false;
    }
    MouseEvent out;
    out.kind = kind;
    const QPointF local = event.position();
    // The cast drops the fraction: a local x of 10.7 is reported as 10.
    out.point = {static_cast<long>(local.x()), static_cast<long>(local.y())};
    const QPoint global = widget.mapToGlobal(local.toPoint());
    out.screenPoint = {global.x(), global.y()};
    out.buttons = TranslateButtons(event.buttons());
    out.modifiers = TranslateModifiers(event.modifiers());
    // A move has no button of its own, so button and click count keep their defaults and the click
    // counter is left alone.
    if (kind != MouseKind::move)
    {
        out.button = TranslateButton(event.button());
        // A negative result means the button has no translation. Leaving here keeps such a press
        // out of the click count.
        if (out.button < 0)
        {
            return false;
        }
        // A press advances the counter by button, place and time; a release just reads it. So the
        // release that follows a press counted as 2 reports 2 as well.
        out.clickCount = kind == MouseKind::press ? m_clicks.Press(out.button, local, event.timestamp())
                                                  : m_clicks.LastCount();
        if (out.clickCount == 0)
        {
            out.clickCount = 1; // a release whose press went elsewhere
        }
    }
    return Guard([&] { return client->OnMouse(out); });
}

// Wheel turns reach the client through OnMouse too, told apart by their kind. The angle delta is
// passed unscaled, so a usual notch of 120 arrives as 120.
bool PeerCore::DeliverWheel(QWidget& widget, QWheelEvent& event)
{
    ViewClient* client = Client();
    if (client == nullptr)
    {
        return false;
    }
    MouseEvent out;
    out.kind = MouseKind::wheel;
    const QPointF local = event.position();
    out.point = {static_cast<long>(local.x()), static_cast<long>(local.y())};
    const QPoint global = widget.mapToGlobal(local.toPoint());
    out.screenPoint = {global.x(), global.y()};
    out.buttons = TranslateButtons(event.buttons());
    out.modifiers = TranslateModifiers(event.modifiers());
    out.wheel = {event.angleDelta().x(), event.angleDelta().y()};
    return Guard([&] { return client->OnMouse(out); });
}

// A translatable key goes to OnKey. One without a translation goes to OnModifiers if it is a
// modifier key, and is otherwise left unhandled.
bool PeerCore::DeliverKey(QKeyEvent& event)
{
    ViewClient* client = Client();
    if (client == nullptr)
    {
        return false;
    }
    const std::optional<KeyEvent> out = TranslateKey(event);
    if (!out)
    {
        if (!IsModifierKey(event.key()))
        {
            return false;
        }
        // The event's own modifiers may be those before it: the key pressed or released decides its bit.
        Qt::KeyboardModifiers held = event.modifiers();
        // With Control held, pressing Shift sets the Shift bit and reports both; releasing Shift
        // clears it and reports Control alone. A modifier key not listed in the switch leaves this
        // at NoModifier, and setFlag then changes nothing.
        Qt::KeyboardModifier own = Qt::NoModifier;
        switch (event.key())
        {
        case Qt::Key_Shift: own = Qt::ShiftModifier; break;
        case Qt::Key_Control: own = Qt::ControlModifier; break;
        case Qt::Key_Meta: own = Qt::MetaModifier; break;
        case Qt::Key_Alt: own = Qt::AltModifier; break;
        default: break;
        }
        held.setFlag(own, event.type() == QEvent::KeyPress);
        const unsigned modifiers = TranslateModifiers(held);
        return Guard([&] { return client->OnModifiers(modifiers); });
    }
    return Guard([&] { return client->OnKey(*out); });
}

bool PeerCore::DeliverView(ViewEvent event)
{
    ViewClient* client = Client();
    if (client == nullptr)
    {
        return false;
    }
    return Guard([&] { return client->OnView(event); });
}

// Lays out children that have peers from their stored frames, whose y counts up from the bottom
// edge. In a widget 100 high, a frame with y 10 and height 20 gets the top 100 - 10 - 20 = 70. The
// unflipped flag is not checked here, so callers must use it on unflipped widgets alone. It has to
// run again whenever the height changes, because Qt keeps children at their distance from the top.
void PeerCore::Replace(QWidget& widget)
{
    const int height = widget.height();
    for (QObject* child : widget.children())
    {
        auto* childWidget = qobject_cast<QWidget*>(child);
        PeerCore* peer = Of(child);
        if (childWidget == nullptr || peer == nullptr)
        {
            continue;
        }
        const ViewRect& f = peer->m_frame;
        childWidget->setGeometry(static_cast<int>(f.x), static_cast<int>(height - f.y - f.height),
                                 static_cast<int>(f.width), static_cast<int>(f.height));
    }
}

// Lets the client handle the damaged area first and then composes the backing bitmap over the
// widget. While the client runs, the window is marked as painting, so that a Repaint it asks for
// is queued instead of recursing.
bool PeerCore::Paint(QWidget& widget, QPaintEvent& event)
{
    ViewClient* client = Client();
    if (client == nullptr)
    {
        return false;
    }
    // The former value is put back afterwards, so a paint nested inside another leaves the outer
    // one's mark intact.
    QWidget* previous = s_paintingWindow;
    s_paintingWindow = widget.window();
    const QRect r = event.rect();
    const bool handled = Guard([&] { return client->OnPaint({r.x(), r.y(), r.width(), r.height()}); });
    s_paintingWindow = previous;
    // The backing is looked up after OnPaint, so a bitmap the client made or replaced during that
    // call is the one drawn. Source-over lets what lies beneath show through its transparent
    // pixels.
    if (handled && m_backing)
    {
        QPainter painter(&widget);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawBitmapArea(painter, m_backing->Image(), r);
    }
    return handled;
}

// Also false when there is no application object, since no thread can then be named the main one.
bool OnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace detail

NativeView::NativeView(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

// A handle that does not own its widget, as after Detach, leaves the widget alone.
NativeView::~NativeView()
{
    if (m_state->owned)
    {
        Destroy();
    }
}

// The client is attached before the frame is set, so it receives frameChanged before the caller
// has the handle. Without a parent, or with one whose widget is gone, the view becomes a top-level
// widget and is not shown here.
std::unique_ptr<NativeView> NativeView::Create(NativeView* parent, ViewClient* client, const ViewRect& frame,
                                               bool nativeBehaviour)
{
    QWidget* parentWidget = parent != nullptr ? parent->m_state->widget.data() : nullptr;
    auto* widget = new detail::DefaultPeer(parentWidget);
    widget->m_nativeBehaviour = nativeBehaviour;
    widget->SetClient(client);
    auto state = std::make_unique<State>();
    state->widget = widget;
    state->peer = widget;
    std::unique_ptr<NativeView> view(new NativeView(std::move(state)));
    view->SetFrame(frame);
    if (parentWidget != nullptr)
    {
        widget->show(); // shown with its parent; SetHidden hides it
    }
    return view;
}

bool NativeView::IsAlive() const
{
    return !m_state->widget.isNull();
}

// The client is cut off first, so that hiding sends it nothing more. Deletion is left to the event
// loop, which allows a call from inside one of the widget's own handlers, while the cleared
// pointer makes the handle dead at once.
void NativeView::Destroy()
{
    QWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->SetClient(nullptr);
    }
    // Widgets may be hidden on the main thread alone; deleteLater just posts an event and works
    // from other threads too.
    if (detail::OnMainThread())
    {
        widget->hide();
    }
    widget->deleteLater();
    m_state->widget.clear();
}

// Gives the widget up without deleting it: from here on its Qt parent or another holder must do
// that. The client is detached as well.
void NativeView::Detach()
{
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->SetClient(nullptr);
    }
    m_state->widget.clear();
    m_state->owned = false;
}

void NativeView::SetClient(ViewClient* client)
{
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->SetClient(client);
    }
}

// Places the view by a frame in the parent's coordinates and then tells the client, even if the
// frame is the same as before.
void NativeView::SetFrame(const ViewRect& frame)
{
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    if (widget == nullptr || peer == nullptr)
    {
        return;
    }
    // Kept as asked for, before conversion, because Replace and MoveToParent work it out again for
    // another height or parent.
    peer->m_frame = frame;
    long top = frame.y;
    QWidget* parent = widget->parentWidget();
    detail::PeerCore* parentPeer = parent != nullptr ? detail::PeerCore::Of(parent) : nullptr;
    // An unflipped parent counts y from its bottom edge: with a parent 200 high, y 30 and height
    // 50 give the top 200 - 30 - 50 = 120.
    if (parentPeer != nullptr && parentPeer->m_unflipped)
    {
        top = parent->height() - frame.y - frame.height;
    }
    // Raised just around setGeometry, which can run the widget's move and resize handlers before
    // it returns.
    peer->m_inSetFrame = true;
    widget->setGeometry(static_cast<int>(frame.x), static_cast<int>(top), static_cast<int>(frame.width),
                        static_cast<int>(frame.height));
    peer->m_inSetFrame = false;
    if (ViewClient* client = peer->Client())
    {
        // An exception from the client ends here with a message, so the caller finds the frame set
        // either way.
        try
        {
            client->OnView(ViewEvent::frameChanged);
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::NativeView: a view client threw\n");
        }
    }
}

// The frame last stored by SetFrame, not the widget's Qt geometry; in an unflipped parent the two
// differ in y.
ViewRect NativeView::Frame() const
{
    detail::PeerCore* peer = m_state->Peer();
    return peer != nullptr ? peer->m_frame : ViewRect{};
}

ViewRect NativeView::Bounds() const
{
    QWidget* widget = m_state->widget.data();
    return widget != nullptr ? ViewRect{0, 0, widget->width(), widget->height()} : ViewRect{};
}

// Turning it on moves the children to their bottom-up places at once. Turning it off moves none of
// them; they stay put until they are next placed.
void NativeView::SetUnflipped(bool unflipped)
{
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    if (widget == nullptr || peer == nullptr || peer->m_unflipped == unflipped)
    {
        return;
    }
    peer->m_unflipped = unflipped;
    if (unflipped)
    {
        detail::PeerCore::Replace(*widget);
    }
}

bool NativeView::IsUnflipped() const
{
    detail::PeerCore* peer = m_state->Peer();
    return peer != nullptr && peer->m_unflipped;
}

// A null parent makes the view a hidden top-level widget. A parent whose own widget is gone is
// refused instead, since its null pointer would otherwise look like that case.
void NativeView::MoveToParent(NativeView* parent)
{
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    QWidget* newParent = parent != nullptr ? parent->m_state->widget.data() : nullptr;
    if (widget == nullptr || peer == nullptr || (parent != nullptr && newParent == nullptr) || newParent == widget)
    {
        return;
    }
    widget->setParent(newParent); // hides it
    if (newParent != nullptr)
    {
        // The stored frame is applied again because the new parent may have another height or
        // direction of y. The view is then shown, even if it was hidden before the move.
        SetFrame(peer->m_frame);
        widget->show();
    }
}

void NativeView::SetPassesUnhandledMouse(bool passes)
{
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->m_passUnhandledMouse = passes;
    }
}

void NativeView::SetHidden(bool hidden)
{
    if (QWidget* widget = m_state->widget.data())
    {
        widget->setHidden(hidden);
    }
}

// Reports the view's own hidden state, and true for a dead widget. A child not hidden itself but
// inside a hidden parent gives false here and false from IsVisible as well.
bool NativeView::IsHidden() const
{
    QWidget* widget = m_state->widget.data();
    return widget == nullptr || widget->isHidden();
}

bool NativeView::IsVisible() const
{
    QWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->isVisible();
}

void NativeView::SetEnabled(bool enabled)
{
    if (QWidget* widget = m_state->widget.data())
    {
        widget->setEnabled(enabled);
    }
}

// The attribute tells Qt not to fill the background before painting, so an opaque view must cover
// the whole damaged area itself or old pixels remain.
void NativeView::SetOpaque(bool opaque)
{
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    if (widget == nullptr || peer == nullptr)
    {
        return;
    }
    peer->m_opaque = opaque;
    widget->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

bool NativeView::IsOpaque() const
{
    detail::PeerCore* peer = m_state->Peer();
    return peer != nullptr && peer->m_opaque;
}

void NativeView::SetToolTip(const std::string& text)
{
    if (QWidget* widget = m_state->widget.data())
    {
        widget->setToolTip(QString::fromStdString(text));
    }
}

void NativeView::SetToolTipProvider(std::function<std::string()> provider)
{
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->m_toolTipProvider = std::move(provider);
    }
}

void NativeView::SetTrackEnterExit(bool track)
{
    if (detail::PeerCore* peer = m_state->Peer())
    {
        peer->m_trackEnterExit = track;
    }
}

void NativeView::SetFocus()
{
    if (QWidget* widget = m_state->widget.data())
    {
        widget->setFocus(Qt::OtherFocusReason);
    }
}

std::string NativeView::WindowTitle() const
{
    QWidget* widget = m_state->widget.data();
    return widget != nullptr ? widget->window()->windowTitle().toStdString() : std::string();
}

bool NativeView::IsFocus() const
{
    QWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->hasFocus() && widget->isActiveWindow();
}

// Screen points are Qt's global ones, with y running down from the top; the view's unflipped state
// plays no part.
ViewPoint NativeView::MapToScreen(ViewPoint point) const
{
    QWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return {};
    }
    const QPoint global = widget->mapToGlobal(QPoint(static_cast<int>(point.x), static_cast<int>(point.y)));
    return {global.x(), global.y()};
}

ViewPoint NativeView::MapFromScreen(ViewPoint point) const
{
    QWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return {};
    }
    const QPoint local = widget->mapFromGlobal(QPoint(static_cast<int>(point.x), static_cast<int>(point.y)));
    return {local.x(), local.y()};
}

// Schedules a paint for later, and Qt may merge several requests into one. A null rectangle means
// the whole view.
void NativeView::Invalidate(const ViewRect* rect)
{
    QWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    if (rect == nullptr)
    {
        widget->update();
    }
    else
    {
        widget->update(static_cast<int>(rect->x), static_cast<int>(rect->y), static_cast<int>(rect->width),
                       static_cast<int>(rect->height));
    }
}

// Paints before returning, except while the window is already painting: a direct repaint could
// then recurse, so the request is queued.
void NativeView::Repaint()
{
    QWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    if (WindowIsPainting())
    {
        widget->update();
    }
    else
    {
        widget->repaint();
    }
}

// Compares top-level windows, so the painting of a sibling view in the same window counts too.
bool NativeView::WindowIsPainting() const
{
    QWidget* widget = m_state->widget.data();
    return widget != nullptr && detail::PeerCore::s_paintingWindow == widget->window();
}

// Returns the peer's bitmap at the widget's present size, remade when the size has changed. When
// reallocated comes back true the pixels are cleared and must be drawn anew. The result is null
// for a dead or empty widget or when memory runs out, and the pointer holds until a later call
// finds another size.
Bitmap* NativeView::Backing(bool* reallocated)
{
    if (reallocated != nullptr)
    {
        *reallocated = false;
    }
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    if (widget == nullptr || peer == nullptr || widget->width() < 1 || widget->height() < 1)
    {
        return nullptr;
    }
    std::unique_ptr<Bitmap>& backing = peer->m_backing;
    if (!backing || backing->Width() != widget->width() || backing->Height() != widget->height())
    {
        // The bitmap wraps memory that may be freed or replaced below, so it has to go first.
        backing.reset();
        const long width = widget->width();
        const long height = widget->height();
        // Four bytes a pixel: 100 by 50 needs 20000. A block of 40000 bytes is then still kept,
        // while one of 50000 is not, as half of it exceeds the need.
        const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
        // A block more than twice the size needed is not kept for it: a view made much smaller lets go.
        const auto holds = [bytes](std::size_t capacity) { return capacity >= bytes && capacity / 2 <= bytes; };
        // Waits for the thread if it is still working. Getting the result empties the future, so
        // the block must be taken over or freed right here.
        if (peer->m_preparedBlock.valid())
        {
            unsigned char* prepared = peer->m_preparedBlock.get();
            // The prepared block is used when the present one does not fit; otherwise the present
            // one stays and the prepared one is freed.
            if (prepared != nullptr && holds(peer->m_preparedBytes) &&
                (!peer->m_backingBlock || !holds(peer->m_backingBytes)))
            {
                peer->m_backingBlock.reset(prepared);
                peer->m_backingBytes = peer->m_preparedBytes;
            }
            else
            {
                std::free(prepared);
            }
        }
        if (peer->m_backingBlock && holds(peer->m_backingBytes))
        {
            // The pages are there already: clearing them again costs a fraction of faulting in fresh ones.
            std::memset(peer->m_backingBlock.get(), 0, bytes);
        }
        else
        {
            // The old block is freed before a new one is requested, so the two are not held
            // together. The size stays 0 if allocation fails, which keeps PrepareBacking from
            // counting on memory that is not there.
            peer->m_backingBlock.reset();
            peer->m_backingBytes = 0;
            if (auto* block = static_cast<unsigned char*>(AllocatePixelBlock(bytes)))
            {
                std::memset(block, 0, bytes);
                peer->m_backingBlock.reset(block);
                peer->m_backingBytes = bytes;
            }
        }
        if (peer->m_backingBlock)
        {
            // The peer's block pointer keeps the memory; the bitmap is given its address and a row
            // length of four bytes a pixel.
            backing = Bitmap::Wrap(peer->m_backingBlock.get(), width, height, width * 4, true);
        }
        if (reallocated != nullptr)
        {
            *reallocated = backing != nullptr;
        }
    }
    return backing.get();
}

// Makes and clears a block on another thread, so that a later Backing finds its pages already in
// place. It uses the present size, so the frame should be set first.
void NativeView::PrepareBacking()
{
    QWidget* widget = m_state->widget.data();
    detail::PeerCore* peer = m_state->Peer();
    if (widget == nullptr || peer == nullptr || widget->width() < 1 || widget->height() < 1)
    {
        return;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(widget->width()) * 4 * static_cast<std::size_t>(widget->height());
    if (peer->m_backingBytes >= bytes || (peer->m_preparedBlock.valid() && peer->m_preparedBytes >= bytes))
    {
        return;
    }
    // A pending block that is too small is waited for and freed before its future is overwritten,
    // or it would be lost.
    if (peer->m_preparedBlock.valid())
    {
        std::free(peer->m_preparedBlock.get());
    }
    peer->m_preparedBytes = bytes;
    // A detached thread: a view still alive when the program ends leaves no unjoined thread behind.
    std::promise<unsigned char*> made;
    // The future is taken before the promise moves into the thread. The thread holds just the
    // promise and the byte count, so it touches neither view nor peer, which may be gone by then.
    peer->m_preparedBlock = made.get_future();
    std::thread(
        [bytes](std::promise<unsigned char*> result)
        {
            auto* block = static_cast<unsigned char*>(AllocatePixelBlock(bytes));
            if (block != nullptr)
            {
                std::memset(block, 0, bytes);
            }
            // Null is passed on when allocation fails; Backing then tries for a block itself.
            result.set_value(block);
        },
        std::move(made))
        .detach();
}

// The shared pointer is kept even when the widget is gone, and ViewCursor goes on returning it. A
// null cursor drops the view's own, so Qt shows the parent's.
void NativeView::SetCursor(std::shared_ptr<const CursorImage> cursor)
{
    m_state->cursor = std::move(cursor);
    if (!m_state->widget)
    {
        return;
    }
    if (m_state->cursor)
    {
        // The image's native handle has to point to a QCursor.
        m_state->widget->setCursor(*static_cast<const QCursor*>(m_state->cursor->NativeHandle()));
    }
    else
    {
        m_state->widget->unsetCursor();
    }
}

const CursorImage* NativeView::ViewCursor() const
{
    return m_state->cursor.get();
}

void* NativeView::NativeHandle() const
{
    return m_state->widget.data();
}

// In the same top-down global coordinates as MapToScreen and MapFromScreen.
ViewPoint CursorPosition()
{
    const QPoint pos = QCursor::pos();
    return {pos.x(), pos.y()};
}

} // namespace plat
