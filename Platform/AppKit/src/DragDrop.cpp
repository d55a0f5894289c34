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
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        const std::optional<std::vector<std::uint8_t>> bytes = m_data->Data(type.toStdString());
        if (!bytes)
            return QVariant();
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    }

private:
    std::shared_ptr<Pasteboard> m_data;
};

// Any MIME data, read through the pasteboard interface; it cannot be written.
class MimeDataReader final : public Pasteboard
{
public:
    explicit MimeDataReader(const QMimeData* data) : m_data(data) {}

    void DeclareTypes(const std::vector<std::string>&) override {}
    bool SetData(const std::string&, std::vector<std::uint8_t>) override { return false; }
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

QImage toImage(const DragImage& picture)
{
    const int width = static_cast<int>(std::clamp<long>(picture.width, 1, 4096));
    const int height = static_cast<int>(std::clamp<long>(picture.height, 1, 4096));
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    if (picture.width == width && picture.height == height &&
        picture.rgba.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    {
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

DragSource::Runner DragSource::SetRunner(Runner runner)
{
    std::lock_guard lock(g_runnerMutex);
    return std::exchange(g_runner, std::move(runner));
}

unsigned DragSource::Start(NativeView& view)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    if (widget == nullptr || !m_data)
        return kDragOperationNone;
    Runner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = g_runner;
    }
    // The drag owns its data and deletes it when it ends.
    auto* data = new PasteboardMimeData(m_data);
    if (runner)
    {
        const MimeDataReader offered(data);
        const unsigned done = runner(*this, offered);
        delete data;
        return done;
    }
    QPointer<QDrag> drag = new QDrag(widget);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(toImage(m_image)));
    drag->setHotSpot(QPoint(static_cast<int>(m_hotSpot.x), static_cast<int>(m_hotSpot.y)));
    const Qt::DropAction action = drag->exec(toQt(m_allowed), Qt::CopyAction);
    if (drag)
        drag->deleteLater();
    return fromQt(action);
}

unsigned DropForAutomation(const DragSource& drag, QWidget* target, QPoint local)
{
    while (target != nullptr && !target->acceptDrops())
    {
        local = target->mapToParent(local);
        target = target->isWindow() ? nullptr : target->parentWidget();
    }
    if (target == nullptr || !drag.Data())
        return kDragOperationNone;
    // Destinations that ask where the pointer is get the drop's point.
    const QPoint global = target->mapToGlobal(local);
    struct PointerAt
    {
        Mouse::Source previous;
        ~PointerAt() { Mouse::SetSource(std::move(previous)); }
    } pointer{Mouse::SetSource([global] { return ViewPoint{global.x(), global.y()}; })};
    PasteboardMimeData data(drag.Data());
    const Qt::DropActions actions = toQt(drag.AllowedOperations());
    QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted() || enter.dropAction() == Qt::IgnoreAction)
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return kDragOperationNone;
    }
    QDropEvent drop(QPointF(local), actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(enter.dropAction());
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? fromQt(drop.dropAction()) : kDragOperationNone;
}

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
            auto* move = static_cast<QDragMoveEvent*>(event);
            const MimeDataReader data(move->mimeData());
            const DropInfo info = Info(*move, data);
            const unsigned wanted =
                event->type() == QEvent::DragEnter ? client->OnDragEnter(info) : client->OnDragMove(info);
            Answer(*move, wanted);
            return true;
        }
        case QEvent::DragLeave:
            client->OnDragLeave();
            return true;
        case QEvent::Drop:
        {
            auto* drop = static_cast<QDropEvent*>(event);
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

    static void Answer(QDragMoveEvent& event, unsigned wanted)
    {
        const Qt::DropAction action = wanted & kDragOperationCopy   ? Qt::CopyAction
                                      : wanted & kDragOperationLink ? Qt::LinkAction
                                      : wanted & kDragOperationMove ? Qt::MoveAction
                                                                    : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction || !(event.possibleActions() & action))
        {
            event.ignore();
            return;
        }
        event.setDropAction(action);
        event.accept();
    }

    QPointer<QWidget> widget;
    DropClient* client = nullptr;
};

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

// The desktop clipboard. What this program puts there is a pasteboard of its own behind MIME data, so
// that an owner's lazy type is produced only when another program pastes it.
class ClipboardPasteboard final : public Pasteboard
{
public:
    void DeclareTypes(const std::vector<std::string>& types) override { DeclareTypes(types, nullptr); }

    void DeclareTypes(const std::vector<std::string>& types, std::shared_ptr<PasteboardOwner> owner) override
    {
        OnMain(
            [&]
            {
                std::shared_ptr<Pasteboard> data = NewPasteboard();
                data->DeclareTypes(types, std::move(owner));
                // The clipboard owns the MIME data from here on.
                QGuiApplication::clipboard()->setMimeData(new PasteboardMimeData(std::move(data)));
            });
    }

    bool SetData(const std::string& type, std::vector<std::uint8_t> bytes) override
    {
        bool stored = false;
        OnMain(
            [&]
            {
                if (const auto* ours = dynamic_cast<const PasteboardMimeData*>(QGuiApplication::clipboard()->mimeData()))
                    stored = ours->Data()->SetData(type, std::move(bytes));
            });
        return stored;
    }

    std::optional<std::string> AvailableType(const std::vector<std::string>& types) const override
    {
        std::optional<std::string> found;
        OnMain([&] { found = MimeDataReader(QGuiApplication::clipboard()->mimeData()).AvailableType(types); });
        return found;
    }

    std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const override
    {
        std::optional<std::vector<std::uint8_t>> bytes;
        OnMain([&] { bytes = MimeDataReader(QGuiApplication::clipboard()->mimeData()).Data(type); });
        return bytes;
    }

    std::vector<std::string> Types() const override
    {
        std::vector<std::string> types;
        OnMain([&] { types = MimeDataReader(QGuiApplication::clipboard()->mimeData()).Types(); });
        return types;
    }

private:
    template <class Work>
    static void OnMain(Work&& work)
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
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
                    finished.set_value();
                },
                Qt::QueuedConnection);
        }
        finished.get_future().wait();
    }
};

} // namespace

std::shared_ptr<Pasteboard> NewClipboardPasteboard()
{
    return std::make_shared<ClipboardPasteboard>();
}

} // namespace plat
