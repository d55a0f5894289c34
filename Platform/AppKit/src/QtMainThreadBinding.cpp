#include "plat/QtMainThreadBinding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace plat
{

namespace
{

// Registered once per process: Qt has a limited supply of event types.
QEvent::Type WakeEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

class QtMainThreadBinding::Dispatcher : public QObject
{
public:
    explicit Dispatcher(MainThreadQueue& queue) : m_queue(queue) {}

    // Any thread, after an enqueue.
    void Wake()
    {
        if (!m_wakePending.exchange(true))
        {
            std::lock_guard lock(m_handOver);
            QCoreApplication::postEvent(this, new QEvent(WakeEventType()));
        }
    }

    bool event(QEvent* event) override
    {
        {
            std::lock_guard lock(m_handOver);
        }
        if (event->type() != WakeEventType())
        {
            return QObject::event(event);
        }
        // Cleared before draining: an enqueue the drain misses finds it clear and posts again.
        m_wakePending.store(false);
        // Only the records queued by now: those posted meanwhile wait for their own wake-up, so
        // input, paints and timers get their turn between (a handler that posts again cannot
        // starve them).
        for (std::size_t pending = m_queue.PendingCount(); pending > 0 && m_queue.DispatchOne(); --pending)
        {
        }
        return true;
    }

private:
    MainThreadQueue& m_queue;
    std::atomic<bool> m_wakePending{false};
    // Qt hands the event over inside its own library, which the thread sanitizer does not see: this
    // lock makes the event's making visibly happen before its delivery.
    std::mutex m_handOver;
};

QtMainThreadBinding::QtMainThreadBinding(MainThreadQueue& queue)
    : m_queue(queue), m_dispatcher(std::make_unique<Dispatcher>(queue))
{
    m_queue.SetMainThread();
    Dispatcher* dispatcher = m_dispatcher.get();
    m_queue.SetWakeHandler([dispatcher] { dispatcher->Wake(); });
    // Calls queued before the binding existed had nobody to wake.
    if (m_queue.PendingCount() != 0)
    {
        dispatcher->Wake();
    }
}

QtMainThreadBinding::~QtMainThreadBinding()
{
    // Returns once no thread is inside the handler any more, so none can reach the dispatcher;
    // Qt drops the wake-up events still posted to it when it goes.
    m_queue.SetWakeHandler({});
}

int QtMainThreadBinding::EventType() const
{
    return WakeEventType();
}

} // namespace plat
