/*
 * Adapts the program's pasteboard interface to Qt's MIME data and back, and builds dragging,
 * dropping and the desktop clipboard on those two adapters. An outgoing drag wraps its pasteboard
 * as MIME data and runs a QDrag, or hands both to a replaceable runner. An incoming drag is caught
 * by an event filter on the target widget, which turns Qt's events into client calls and the
 * client's answer into a drop action. Clipboard access hops to the main thread, while the list of
 * offered types is kept under a lock for other threads. A second lock guards the table of MIME
 * names, which only the clipboard path consults.
 */
#include "plat/DragDrop.h"

#include <QByteArray>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <future>
#include <mutex>
#include <utility>

#include "AutomationDrop.h"
#include "plat/Mouse.h"
#include "plat/NativeView.h"

namespace plat
{

namespace
{

// The pasteboard's data as Qt hands it on: the types it lists, each read only when asked.
class PasteboardMimeData final : public QMimeData
{
public:
    explicit PasteboardMimeData(std::shared_ptr<Pasteboard> data) : m_data(std::move(data)) {}

    // Lets ClipboardPasteboard::SetData reach the pasteboard behind MIME data that this program
    // put on the clipboard.
    const std::shared_ptr<Pasteboard>& Data() const { return m_data; }

    QStringList formats() const override
    {
        QStringList types;
        for (const std::string& type : m_data->Types())
            types << QString::fromStdString(type);
        return types;
    }

    bool hasFormat(const QString& type) const override
    {
        return m_data->AvailableType({type.toStdString()}).has_value();
    }

protected:
    // Called by QMimeData's own accessors. The requested meta type is ignored and a byte array
    // returned; an absent type gives an invalid QVariant, which data() turns into an empty array.
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        const std::optional<std::vector<std::uint8_t>> bytes = m_data->Data(type.toStdString());
        if (!bytes)
            return QVariant();
        // This constructor copies, as it must: the vector is gone once the function returns.
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    }

private:
    std::shared_ptr<Pasteboard> m_data;
};

// Any MIME data, read through the pasteboard interface; it cannot be written.
class MimeDataReader final : public Pasteboard
{
public:
    // Borrows the MIME data, which must outlive the reader. Null is allowed and reads as a
    // pasteboard with no types.
    explicit MimeDataReader(const QMimeData* data) : m_data(data) {}

    void DeclareTypes(const std::vector<std::string>&) override {}
    bool SetData(const std::string&, std::vector<std::uint8_t>) override { return false; }
    // The caller's order is the order of preference: the first listed type that is present wins.
    std::optional<std::string> AvailableType(const std::vector<std::string>& types) const override
    {
        if (m_data == nullptr)
            return std::nullopt;
        for (const std::string& type : types)
        {
            if (m_data->hasFormat(QString::fromStdString(type)))
                return type;
        }
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const override
    {
        // QMimeData::data() gives an empty array both for a missing type and for an empty one.
        // Asking hasFormat first keeps them apart: nullopt for missing, an empty vector for empty.
        if (m_data == nullptr || !m_data->hasFormat(QString::fromStdString(type)))
            return std::nullopt;
        const QByteArray bytes = m_data->data(QString::fromStdString(type));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    std::vector<std::string> Types() const override
    {
        std::vector<std::string> types;
        if (m_data != nullptr)
        {
            for (const QString& type : m_data->formats())
                types.push_back(type.toStdString());
        }
        return types;
    }

private:
    const QMimeData* m_data;
};

// Unknown bits are dropped, and zero gives an empty set of actions.
Qt::DropActions toQt(unsigned operations)
{
    Qt::DropActions actions;
    if (operations & kDragOperationCopy)
        actions |= Qt::CopyAction;
    if (operations & kDragOperationLink)
        actions |= Qt::LinkAction;
    if (operations & kDragOperationMove)
        actions |= Qt::MoveAction;
    return actions;
}

// Takes one action, not a set; whatever is not a plain copy, link or move, Qt::IgnoreAction
// included, becomes none.
unsigned fromQt(Qt::DropAction action)
{
    switch (action)
    {
    case Qt::CopyAction:
        return kDragOperationCopy;
    case Qt::LinkAction:
        return kDragOperationLink;
    case Qt::MoveAction:
        return kDragOperationMove;
    default:
        return kDragOperationNone;
    }
}

// Yields a valid image for any input, each side clamped to 1 to 4096. A 0 by 0 picture becomes one
// transparent pixel, and one 5000 wide becomes a transparent image 4096 wide.
QImage toImage(const DragImage& picture)
{
    const int width = static_cast<int>(std::clamp<long>(picture.width, 1, 4096));
    const int height = static_cast<int>(std::clamp<long>(picture.height, 1, 4096));
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    // Pixels are copied only if no side was clamped and the buffer holds four bytes for each of
    // them; 32 by 16 needs 2048 bytes. A shorter buffer would be read past its end.
    if (picture.width == width && picture.height == height &&
        picture.rgba.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    {
        // The source rows are tightly packed, so at width 32 row 2 starts at byte 256. Going
        // through scanLine leaves the destination's stride to QImage.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), picture.rgba.data() + static_cast<std::size_t>(y) * width * 4,
                        static_cast<std::size_t>(width) * 4);
    }
    return image;
}

std::mutex g_runnerMutex;
DragSource::Runner g_runner;

} // namespace

DragSource::DragSource(std::shared_ptr<Pasteboard> data, DragImage image, ViewPoint hotSpot,
                       unsigned allowedOperations)
    : m_data(std::move(data)), m_image(std::move(image)), m_hotSpot(hotSpot), m_allowed(allowedOperations)
{
}

// Returns the runner that was set before, so that a caller can put it back. An empty runner brings
// back the real Qt drag.
DragSource::Runner DragSource::SetRunner(Runner runner)
{
    std::lock_guard lock(g_runnerMutex);
    return std::exchange(g_runner, std::move(runner));
}

// Blocks until the drag is over and returns the one operation performed, or none if it was dropped
// nowhere, or if there is no widget or no data to drag.
unsigned DragSource::Start(NativeView& view)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    if (widget == nullptr || !m_data)
        return kDragOperationNone;
    // Copied under the lock but called outside it: a runner that itself calls SetRunner or Start
    // would otherwise deadlock on the mutex.
    Runner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = g_runner;
    }
    // The drag owns its data and deletes it when it ends.
    auto* data = new PasteboardMimeData(m_data);
    // No QDrag takes the data over on this path, so it is deleted here. The reader only borrows
    // it, and a runner must not keep a reference to it.
    if (runner)
    {
        const MimeDataReader offered(data);
        const unsigned done = runner(*this, offered);
        delete data;
        return done;
    }
    // exec() processes events while the drag lasts, and the widget, the drag's parent, may be
    // destroyed meanwhile and take the drag with it. The QPointer then turns null and the deletion
    // below is skipped.
    QPointer<QDrag> drag = new QDrag(widget);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(toImage(m_image)));
    drag->setHotSpot(QPoint(static_cast<int>(m_hotSpot.x), static_cast<int>(m_hotSpot.y)));
    const Qt::DropAction action = drag->exec(toQt(m_allowed), Qt::CopyAction);
    if (drag)
        drag->deleteLater();
    return fromQt(action);
}

// Plays a whole drag onto a widget by sending it the enter and drop events directly, and returns
// the operation the target performed.
unsigned DropForAutomation(const DragSource& drag, QWidget* target, QPoint local)
{
    // Climbs to the nearest widget that accepts drops, moving the point into each parent's
    // coordinates: (5, 5) in a child placed at (10, 20) becomes (15, 25). The point must be mapped
    // before the target changes. The search ends at the window.
    while (target != nullptr && !target->acceptDrops())
    {
        local = target->mapToParent(local);
        target = target->isWindow() ? nullptr : target->parentWidget();
    }
    if (target == nullptr || !drag.Data())
        return kDragOperationNone;
    // Destinations that ask where the pointer is get the drop's point.
    const QPoint global = target->mapToGlobal(local);
    // Holds the previous pointer source and restores it on every way out of the function, the
    // refused entry included.
    struct PointerAt
    {
        Mouse::Source previous;
        ~PointerAt() { Mouse::SetSource(std::move(previous)); }
    } pointer{Mouse::SetSource([global] { return ViewPoint{global.x(), global.y()}; })};
    // Lives on the stack for both events, so a destination must read what it needs before its
    // handler returns.
    PasteboardMimeData data(drag.Data());
    const Qt::DropActions actions = toQt(drag.AllowedOperations());
    QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Acceptance alone is not enough: DropTarget's filter accepts an entry its client refused, but
    // with IgnoreAction. The leave event lets the target undo what it did on entry.
    if (!enter.isAccepted() || enter.dropAction() == Qt::IgnoreAction)
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return kDragOperationNone;
    }
    QDropEvent drop(QPointF(local), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts the drop with the action settled at entry. A handler may still change it, so the
    // result is read back from the event after delivery.
    drop.setDropAction(enter.dropAction());
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? fromQt(drop.dropAction()) : kDragOperationNone;
}

// Filters the widget's drag events and passes them to the client. Returning true keeps an event
// from the widget's own handlers; other events go through untouched.
struct DropTarget::State : QObject
{
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != widget.data() || client == nullptr)
            return false;
        switch (event->type())
        {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* move = static_cast<QDragMoveEvent*>(event);
            const MimeDataReader data(move->mimeData());
            const DropInfo info = Info(*move, data);
            const bool entered = event->type() == QEvent::DragEnter;
            const unsigned wanted = entered ? client->OnDragEnter(info) : client->OnDragMove(info);
            // Recorded at every enter and move, so a drop is judged by the client's latest answer.
            refused = !Answer(*move, wanted);
            // Refused at the point of entry, the view stays the drag's target all the same: a view that
            // takes drops only in parts of itself answers again at every move, and the toolkit sends
            // no moves to a view that refused the entry.
            if (refused && entered)
            {
                move->setDropAction(Qt::IgnoreAction);
                move->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            refused = false;
            client->OnDragLeave();
            return true;
        case QEvent::Drop:
        {
            auto* drop = static_cast<QDropEvent*>(event);
            // Where the view refused the drag it gets no drop.
            if (refused)
            {
                // The client saw this drag enter, so it gets a leave in place of the drop and can
                // clear its drag state.
                refused = false;
                drop->ignore();
                client->OnDragLeave();
                return true;
            }
            const MimeDataReader data(drop->mimeData());
            if (client->OnDrop(Info(*drop, data)))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }

    // The result points at the caller's data reader, a local of the event handler, so a client
    // must not keep it after the call. The position arrives in widget coordinates and is mapped to
    // the screen.
    DropInfo Info(const QDropEvent& event, const Pasteboard& data) const
    {
        const QPoint global = widget->mapToGlobal(event.position().toPoint());
        DropInfo info;
        info.screenPoint = {global.x(), global.y()};
        const Qt::DropActions actions = event.possibleActions();
        info.allowedOperations = (actions & Qt::CopyAction ? kDragOperationCopy : 0u) |
                                 (actions & Qt::LinkAction ? kDragOperationLink : 0u) |
                                 (actions & Qt::MoveAction ? kDragOperationMove : 0u);
        info.data = &data;
        return info;
    }

    // Whether the view takes the drag here.
    static bool Answer(QDragMoveEvent& event, unsigned wanted)
    {
        const Qt::DropAction action = wanted & kDragOperationCopy   ? Qt::CopyAction
                                      : wanted & kDragOperationLink ? Qt::LinkAction
                                      : wanted & kDragOperationMove ? Qt::MoveAction
                                                                    : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction || !(event.possibleActions() & action))
        {
            event.ignore();
            return false;
        }
        event.setDropAction(action);
        event.accept();
        return true;
    }

    // Turns null if the widget is destroyed before the DropTarget, whose destructor then has
    // nothing to undo.
    QPointer<QWidget> widget;
    // Not owned; it must stay valid as long as events can reach the filter.
    DropClient* client = nullptr;
    // The client's last answer was none.
    bool refused = false;
};

// Both steps are needed: Qt sends drag events only to widgets that accept drops, and the filter
// sees them ahead of the widget. Without a native widget the target does nothing.
DropTarget::DropTarget(NativeView& view, DropClient* client) : m_state(std::make_unique<State>())
{
    m_state->widget = static_cast<QWidget*>(view.NativeHandle());
    m_state->client = client;
    if (m_state->widget)
    {
        m_state->widget->setAcceptDrops(true);
        m_state->widget->installEventFilter(m_state.get());
    }
}

DropTarget::~DropTarget()
{
    if (m_state->widget)
    {
        m_state->widget->removeEventFilter(m_state.get());
        m_state->widget->setAcceptDrops(false);
    }
}

namespace
{

// The MIME forms under which the desktop clipboard carries a program's type names.
std::mutex& MimeLock()
{
    static std::mutex lock;
    return lock;
}
// Callers must hold MimeLock for as long as they use the map or an iterator into it.
std::map<std::string, std::string>& MimeForms()
{
    static std::map<std::string, std::string> forms;
    return forms;
}
// A type with no registered form passes through unchanged.
std::string MimeOf(const std::string& type)
{
    std::lock_guard<std::mutex> hold(MimeLock());
    const auto found = MimeForms().find(type);
    return found != MimeForms().end() ? found->second : type;
}
// The reverse lookup scans the map in key order: if types "a" and "b" share one form, it gives
// "a". An unregistered form is returned as it is.
std::string TypeOf(const std::string& mime)
{
    std::lock_guard<std::mutex> hold(MimeLock());
    for (const auto& [type, form] : MimeForms())
        if (form == mime)
            return type;
    return mime;
}

// An owner asked under the MIME form answers for the program's name.
class MimeOwner final : public PasteboardOwner
{
public:
    explicit MimeOwner(std::shared_ptr<PasteboardOwner> owner) : m_owner(std::move(owner)) {}
    std::optional<std::vector<std::uint8_t>> ProvideData(const std::string& type) override
    {
        return m_owner->ProvideData(TypeOf(type));
    }

private:
    std::shared_ptr<PasteboardOwner> m_owner;
};

// The desktop clipboard. What this program puts there is a pasteboard of its own behind MIME data, so
// that an owner's lazy type is produced only when another program pastes it. What it offers is read
// once per change of the clipboard: asking for a type (every menu validation) never waits for another
// program, which may never answer.
class ClipboardPasteboard final : public Pasteboard
{
public:
    ClipboardPasteboard()
    {
        OnMain(
            [this]
            {
                // Created on the main thread so that the slot runs there, and serving as the
                // connection's context so that deleting it disconnects. The first refresh is
                // explicit because the signal reports only later changes.
                m_context = std::make_unique<QObject>();
                QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, m_context.get(),
                                 [this] { refreshOffer(); });
                refreshOffer();
            });
    }
    ~ClipboardPasteboard() override
    {
        // Waits until the connection is gone, so no clipboard change can call refreshOffer on a
        // destroyed object.
        OnMain([this] { m_context.reset(); });
    }

    void DeclareTypes(const std::vector<std::string>& types) override { DeclareTypes(types, nullptr); }

    void DeclareTypes(const std::vector<std::string>& types, std::shared_ptr<PasteboardOwner> owner) override
    {
        std::vector<std::string> forms;
        for (const std::string& type : types)
            forms.push_back(MimeOf(type));
        OnMain(
            [&]
            {
                std::shared_ptr<Pasteboard> data = NewPasteboard();
                // A null owner is passed on as null, not wrapped, because MimeOwner calls its
                // owner without checking.
                data->DeclareTypes(forms, owner ? std::make_shared<MimeOwner>(std::move(owner)) : nullptr);
                // The clipboard owns the MIME data from here on.
                QGuiApplication::clipboard()->setMimeData(new PasteboardMimeData(std::move(data)));
                // Done here as well as on the clipboard's signal, so the new types are on offer by
                // the time DeclareTypes returns.
                refreshOffer();
            });
    }

    // Succeeds only while the clipboard still holds MIME data of this program's own making, so
    // DeclareTypes must come first. Once another program has taken the clipboard the cast fails
    // and the result is false.
    bool SetData(const std::string& type, std::vector<std::uint8_t> bytes) override
    {
        bool stored = false;
        const std::string form = MimeOf(type);
        OnMain(
            [&]
            {
                if (const auto* ours =
                        dynamic_cast<const PasteboardMimeData*>(QGuiApplication::clipboard()->mimeData()))
                    stored = ours->Data()->SetData(form, std::move(bytes));
            });
        return stored;
    }

    // Answers from the cached offer, in the caller's order and under the caller's name for the
    // type. MimeOf takes MimeLock while m_offerLock is held, so code holding MimeLock must never
    // take m_offerLock.
    std::optional<std::string> AvailableType(const std::vector<std::string>& types) const override
    {
        std::lock_guard<std::mutex> hold(m_offerLock);
        for (const std::string& type : types)
            if (std::find(m_offer.begin(), m_offer.end(), MimeOf(type)) != m_offer.end())
                return type;
        return std::nullopt;
    }

    // The bytes are not cached: each call reads the live clipboard on the main thread and may wait
    // for the program that owns it.
    std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const override
    {
        std::optional<std::vector<std::uint8_t>> bytes;
        const std::string form = MimeOf(type);
        OnMain([&] { bytes = MimeDataReader(QGuiApplication::clipboard()->mimeData()).Data(form); });
        return bytes;
    }

    std::vector<std::string> Types() const override
    {
        std::lock_guard<std::mutex> hold(m_offerLock);
        std::vector<std::string> types;
        for (const std::string& form : m_offer)
            types.push_back(TypeOf(form));
        return types;
    }

private:
    // Runs the work on the main thread and returns when it is done, which is why callers may
    // capture locals by reference. Without an application the work is skipped and callers return
    // their initial values. Off the main thread, the caller must hold no lock the main thread
    // needs, and the event loop must be running.
    template <class Work>
    static void OnMain(Work&& work)
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        // Queuing from the main thread and then waiting would deadlock, as that same thread has to
        // run the queued call.
        if (QThread::currentThread() == application->thread())
        {
            work();
            return;
        }
        // Waited for here rather than by a blocking connection, and posted under a lock the call takes
        // again on the main thread, so that the hand-over is one the race checker sees: Qt's own event
        // queue is not built for it.
        static std::mutex handOver;
        std::promise<void> finished;
        {
            std::lock_guard<std::mutex> posting(handOver);
            QMetaObject::invokeMethod(
                application,
                [&]
                {
                    {
                        std::lock_guard<std::mutex> taken(handOver);
                    }
                    work();
                    // Must come last: it releases the waiting thread, whose locals the work refers
                    // to.
                    finished.set_value();
                },
                Qt::QueuedConnection);
        }
        finished.get_future().wait();
    }

    // Main thread.
    void refreshOffer()
    {
        // The clipboard is read before the lock is taken, so a slow owner does not hold up
        // AvailableType and Types on other threads.
        std::vector<std::string> offer = MimeDataReader(QGuiApplication::clipboard()->mimeData()).Types();
        std::lock_guard<std::mutex> hold(m_offerLock);
        m_offer = std::move(offer);
    }

    std::unique_ptr<QObject> m_context; // main thread
    mutable std::mutex m_offerLock;
    // Holds MIME forms, not the program's names; Types translates them on the way out.
    std::vector<std::string> m_offer;
};

} // namespace

std::shared_ptr<Pasteboard> NewClipboardPasteboard()
{
    return std::make_shared<ClipboardPasteboard>();
}

// A later call for the same type replaces its form. Types already declared on the clipboard stay
// under the form they had then.
void SetClipboardMimeType(const std::string& type, const std::string& mime)
{
    std::lock_guard<std::mutex> hold(MimeLock());
    MimeForms()[type] = mime;
}

} // namespace plat
