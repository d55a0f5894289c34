#pragma once

#include <memory>

#include "plat/MainThreadQueue.h"

namespace plat
{

// Serves the main-thread queue from Qt's event loop, which then stays the program's only loop.
// Made on the main thread once the QCoreApplication exists, and destroyed there before it: it makes
// its thread the queue's main thread, and every enqueue posts one wake-up event whose handling
// serves the records queued when it arrived. Wake-ups coalesce: at most one is in flight, and none
// is lost.
class QtMainThreadBinding
{
public:
    explicit QtMainThreadBinding(MainThreadQueue& queue = MainThreadQueue::Instance());
    ~QtMainThreadBinding();
    QtMainThreadBinding(const QtMainThreadBinding&) = delete;
    QtMainThreadBinding& operator=(const QtMainThreadBinding&) = delete;

    // The event type registered for the wake-ups.
    int EventType() const;

private:
    class Dispatcher;
    MainThreadQueue& m_queue;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

} // namespace plat
