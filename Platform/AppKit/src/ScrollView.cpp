/*
 * Scrolls a document view vertically inside a clip view, which sits with a scroller in an outer
 * view. No scroll position is stored: it is the document widget's y, negated. The scroller, the
 * wheel and ScrollTo all go through MoveDocument, while Tile fits the clip view, the limits and
 * the scroller to the current sizes. An event filter on the document calls Tile when the document
 * moves or resizes, and a flag stops Tile from re-entering itself. SetDocumentView does not place
 * the document in the clip view; that is up to the caller.
 */
#include "plat/ScrollView.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "KitAccess.h"
#include "plat/NativeView.h"

namespace plat
{

namespace
{

constexpr int kNotch = 120; // angle delta of one wheel notch
// Pixels for one scroller arrow step; a wheel notch moves three of these.
constexpr long kLineStep = 16;

int toInt(long value)
{
    return static_cast<int>(std::clamp<long>(value, -(1L << 30), 1L << 30));
}

// Tells the scroll view when its document view moves or changes size, whoever did it.
class DocumentWatcher final : public QObject
{
public:
    explicit DocumentWatcher(std::function<void()> changed) : m_changed(std::move(changed)) {}

protected:
    // Qt updates the geometry before it sends these events, so the callback already reads the new
    // size. The event then goes on to the document as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        {
            m_changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

// The scroller, wheel and watcher lambdas keep its raw address, so it must stay in place until the
// destructor has unhooked them.
struct ScrollView::State
{
    std::unique_ptr<NativeView> view;
    std::unique_ptr<NativeView> clip;
    QPointer<QScrollBar> vertical;
    QPointer<QWidget> document;
    // Not owned. Used just while `document` is non-null, as that pointer clears itself when the
    // widget dies and this one does not.
    NativeView* documentView = nullptr;
    std::unique_ptr<DocumentWatcher> watcher;
    long clipWidth = 0; // 0: the scroll view's width
    // Set while Tile runs: resizing the clip or moving the document can fire the watcher, which
    // calls Tile again.
    bool tiling = false;

    long DocumentHeight() const { return document ? document->height() : 0; }
    long ClipHeight() const { return clip->Frame().height; }
    long MaxY() const { return std::max(0L, DocumentHeight() - ClipHeight()); }
    // A document at y -120 is scrolled by 120; one placed below the top counts as 0.
    long Position() const { return document ? std::max(0L, -static_cast<long>(document->y())) : 0; }

    // Moves the document so that `y` is at the clip view's top, keeping its frame's other parts.
    void MoveDocument(long y)
    {
        if (documentView == nullptr || !document)
        {
            return;
        }
        ViewRect frame = documentView->Frame();
        // The view's frame and the widget's real y must both match before the move is skipped.
        if (frame.y == -y && document->y() == -y)
        {
            return;
        }
        frame.y = -y;
        documentView->SetFrame(frame);
    }

    // Lays the clip view and the scroller out after any change of the frame, the clip width or the document.
    void Tile()
    {
        if (tiling)
        {
            return;
        }
        tiling = true;
        const ViewRect bounds = view->Bounds();
        ViewRect clipFrame{0, 0, clipWidth > 0 ? clipWidth : bounds.width, bounds.height};
        // The width is not reduced by the scroller, which lies over the right edge of the outer
        // view; SetClipWidth is the way to keep the content clear of it.
        if (clip->Frame().width != clipFrame.width || clip->Frame().height != clipFrame.height)
        {
            clip->SetFrame(clipFrame);
        }
        const long maxY = MaxY();
        // A document that shrank may leave a gap below it. Scrolled by 200 and now 400 high in a
        // clip of 300, it goes back to 100.
        if (Position() > maxY)
        {
            MoveDocument(maxY);
        }
        if (vertical)
        {
            const long w = ScrollView::ScrollerWidth();
            vertical->setGeometry(toInt(bounds.width - w), 0, toInt(w), toInt(bounds.height));
            // A new range can change the bar's value and so emit valueChanged; blocking it keeps
            // layout from moving the document through the bar.
            const QSignalBlocker quiet(vertical.data());
            vertical->setRange(0, toInt(maxY));
            vertical->setPageStep(toInt(std::max(1L, ClipHeight())));
            vertical->setSingleStep(toInt(kLineStep));
            vertical->setValue(toInt(Position()));
            vertical->setVisible(maxY > 0);
            vertical->raise();
        }
        tiling = false;
    }

    bool Wheel(QWheelEvent& event)
    {
        // With nothing to scroll the turn is reported as not handled.
        if (MaxY() <= 0)
        {
            return false;
        }
        // A delta of 240 is two notches, so the document moves by 2 * 3 * 16 = 96 pixels, within
        // the limits.
        const long steps = event.angleDelta().y() / kNotch;
        const long target = std::clamp(Position() - steps * 3 * kLineStep, 0L, MaxY());
        MoveDocument(target);
        Tile();
        return true;
    }
};

ScrollView::ScrollView(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

ScrollView::~ScrollView()
{
    // The widgets go once the loop turns: nothing of theirs may reach the state after this.
    if (m_state->vertical)
    {
        m_state->vertical->disconnect();
    }
    for (NativeView* view : {m_state->view.get(), m_state->clip.get()})
    {
        if (detail::PeerCore* peer = detail::PeerCore::Of(detail::KitAccess::Widget(*view)))
        {
            peer->m_wheelHandler = nullptr;
        }
    }
    if (m_state->document && m_state->watcher)
    {
        m_state->document->removeEventFilter(m_state->watcher.get());
    }
    // The clip view was created inside the outer view, so it is released first.
    m_state->clip.reset();
    m_state->view.reset();
}

std::unique_ptr<ScrollView> ScrollView::Create(NativeView& parent, const ViewRect& frame)
{
    if (!parent.IsAlive())
    {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->view = NativeView::Create(&parent, nullptr, frame);
    state->view->SetOpaque(false);
    state->clip = NativeView::Create(state->view.get(), nullptr, {0, 0, frame.width, frame.height});
    state->clip->SetOpaque(false);
    QWidget* outer = detail::KitAccess::Widget(*state->view);
    state->vertical = new QScrollBar(Qt::Vertical, outer);
    state->vertical->hide();
    State* raw = state.get();
    // The bar moves just the document; the resulting move event brings Tile in through the
    // watcher.
    QObject::connect(state->vertical.data(), &QScrollBar::valueChanged, state->vertical.data(),
                     [raw](int value) { raw->MoveDocument(value); });
    // Both views get the handler, so the wheel also works beside a clip view narrower than the
    // outer one.
    for (NativeView* view : {state->view.get(), state->clip.get()})
    {
        if (detail::PeerCore* peer = detail::PeerCore::Of(detail::KitAccess::Widget(*view)))
        {
            peer->m_wheelHandler = [raw](QWheelEvent& event) { return raw->Wheel(event); };
        }
    }
    // Moving the pointer leaves State where it is, so the raw address captured above stays valid.
    std::unique_ptr<ScrollView> scrollView(new ScrollView(std::move(state)));
    scrollView->m_state->Tile();
    return scrollView;
}

NativeView& ScrollView::View()
{
    return *m_state->view;
}

NativeView& ScrollView::ClipView()
{
    return *m_state->clip;
}

// The filter leaves the old document before it joins the new one, and one watcher serves them in
// turn. Null detaches: the height becomes 0 and the scroller hides.
void ScrollView::SetDocumentView(NativeView* document)
{
    State& state = *m_state;
    if (state.document && state.watcher)
    {
        state.document->removeEventFilter(state.watcher.get());
    }
    state.documentView = document;
    state.document = document != nullptr ? detail::KitAccess::Widget(*document) : nullptr;
    if (!state.watcher)
    {
        State* raw = m_state.get();
        state.watcher = std::make_unique<DocumentWatcher>([raw] { raw->Tile(); });
    }
    if (state.document)
    {
        state.document->installEventFilter(state.watcher.get());
    }
    state.Tile();
}

NativeView* ScrollView::DocumentView() const
{
    return m_state->document ? m_state->documentView : nullptr;
}

void ScrollView::SetFrame(const ViewRect& frame)
{
    m_state->view->SetFrame(frame);
    m_state->Tile();
}

ViewRect ScrollView::Frame() const
{
    return m_state->view->Frame();
}

// Zero or a negative width gives the clip the full width again.
void ScrollView::SetClipWidth(long width)
{
    m_state->clipWidth = std::max(0L, width);
    m_state->Tile();
}

ViewRect ScrollView::ClipFrame() const
{
    return m_state->clip->Frame();
}

bool ScrollView::IsVerticalScrollerHidden() const
{
    // The document may have changed before a hidden widget got its resize event.
    m_state->Tile();
    return m_state->MaxY() <= 0;
}

long ScrollView::ScrollPosition() const
{
    return m_state->Position();
}

// Tile follows directly because a hidden document may get its move event late, and the scroller
// would lag until then.
void ScrollView::ScrollTo(long y)
{
    m_state->MoveDocument(std::clamp(y, 0L, m_state->MaxY()));
    m_state->Tile();
}

long ScrollView::ScrollerWidth()
{
    QStyle* style = QApplication::style();
    return style != nullptr ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
}

void* ScrollView::VerticalHandle() const
{
    return m_state->vertical.data();
}

} // namespace plat
