#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace plat
{

// The process's queue of calls to the main thread: a lane of sent calls served before a FIFO lane
// of posted calls. Calls run without any lock of the queue held, so a call may post, send or
// dispatch again.
class MainThreadQueue
{
public:
    static MainThreadQueue& Instance();

    // Programs use Instance(); a queue of its own is for tests.
    MainThreadQueue();
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // The main thread is the thread that last called SetMainThread() or Run(); until one does, the
    // process's initial thread (gettid() == getpid()).
    void SetMainThread();
    bool IsMainThread() const;

    // Appends a call to the posted lane; never runs it during the call, whatever the thread.
    void Post(std::function<void()> call);

    // On the main thread: runs the call inline and returns true. Elsewhere: queues it on the sent
    // lane, wakes the main thread, blocks until the main thread ran it (true), or until the queue
    // released it unrun through Clear() (false). By the time it returns true the call object has
    // been destroyed. An exception out of the call is logged and swallowed, inline or not, so the
    // caller sees the same outcome on every thread.
    bool Send(std::function<void()> call);

    // As Send, but off the main thread the wait is cut into 10 ms slices, and once `stillWanted`
    // answers false between two slices, a call the main thread has not taken yet is withdrawn and
    // destroyed unrun (false). On the main thread the call runs inline when still wanted.
    bool Send(std::function<void()> call, const std::function<bool()>& stillWanted);

    // Main thread only (false elsewhere): runs one queued call, sent lane first; false when none.
    // A call that throws is logged on stderr and counts as run.
    bool DispatchOne();

    // Headless loop for tests and tools: makes the caller the main thread, runs calls as they come
    // until Quit(); records still queued stay queued. A Quit() that comes before Run() makes the
    // next Run() return at once.
    void Run();
    void Quit(); // any thread; wakes Run()

    // Destroys every queued call unrun (their captures are released) and wakes blocked senders,
    // which return false. The destructor does the same.
    void Clear();

    // Called on the enqueuing thread after each Post/Send enqueue (the Qt binding posts its
    // wake-up event there); empty by default. Once SetWakeHandler returns, the handler it replaced
    // is no longer running on any thread.
    void SetWakeHandler(std::function<void()> handler);

    std::size_t PendingCount() const;

private:
    struct Completion;
    struct Record
    {
        std::function<void()> call;
        std::shared_ptr<Completion> completion; // sent records only
    };

    void enqueue(Record record, bool sent);
    static void runCall(std::function<void()>& call);
    static void finish(Record& record, bool ran);

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeRun;
    std::deque<Record> m_sent;
    std::deque<Record> m_posted;
    bool m_quit = false;
    // Enqueuers between their push and their return.
    std::atomic<int> m_enqueuing{0};

    std::atomic<pid_t> m_mainThread;

    // Held shared while the handler runs, exclusively while it is replaced.
    std::shared_mutex m_handlerMutex;
    std::function<void()> m_wakeHandler;
};

} // namespace plat
