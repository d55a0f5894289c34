/*
 * Carries calls from other threads to one designated thread, where they run one at a time. Posted
 * calls return at once; sent calls block their caller on a Completion shared between the caller
 * and the queued record. Both go through enqueue(), which wakes Run() and calls the wake handler,
 * so the calls can be drained by Run()'s loop or by an outside loop that calls DispatchOne(). Sent
 * calls go ahead of posted ones. m_mutex guards the two lanes and the quit flag and is let go
 * before a call runs; m_handlerMutex guards the wake handler.
 */
#include "plat/MainThreadQueue.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

namespace plat
{

namespace
{

pid_t CurrentThreadId()
{
    // Cached per thread, so the comparison in IsMainThread() costs one system call in a thread's
    // life.
    thread_local const pid_t id = gettid();
    return id;
}

} // namespace

// A sender blocks on its record's own completion, so waking one sender never wakes the others.
struct MainThreadQueue::Completion
{
    enum class State
    {
        pending,
        ran,
        released
    };

    void Set(State outcome)
    {
        {
            std::lock_guard lock(mutex);
            state = outcome;
        }
        // After unlocking, so the woken sender need not wait for the mutex. finish() still holds a
        // share of the Completion here, so a sender that returns early cannot destroy it.
        done.notify_one();
    }

    // False when the slice ran out with the call still pending.
    bool WaitFor(std::chrono::milliseconds slice)
    {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, slice, [this] { return state != State::pending; });
    }

    bool Ran()
    {
        std::lock_guard lock(mutex);
        return state == State::ran;
    }

    // Without a time limit: a sender whose record stays queued blocks here until DispatchOne() or
    // Clear() takes it.
    bool Wait()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return state != State::pending; });
        return state == State::ran;
    }

    std::mutex mutex;
    std::condition_variable done;
    State state = State::pending;
};

MainThreadQueue& MainThreadQueue::Instance()
{
    static MainThreadQueue queue;
    return queue;
}

// On Linux the process id is also the thread id of the process's first thread, so that thread
// counts as main until SetMainThread() names another.
MainThreadQueue::MainThreadQueue() : m_mainThread(getpid()) {}

MainThreadQueue::~MainThreadQueue()
{
    // A released capture may post again from its destructor, and a sender woken here may still be
    // in its wake handler call.
    do
    {
        Clear();
        while (m_enqueuing.load(std::memory_order_acquire) != 0)
        {
            std::this_thread::yield();
        }
    } while (PendingCount() != 0);
}

void MainThreadQueue::SetMainThread()
{
    m_mainThread.store(CurrentThreadId(), std::memory_order_relaxed);
}

bool MainThreadQueue::IsMainThread() const
{
    return CurrentThreadId() == m_mainThread.load(std::memory_order_relaxed);
}

void MainThreadQueue::Post(std::function<void()> call)
{
    enqueue(Record{std::move(call), nullptr}, false);
}

bool MainThreadQueue::Send(std::function<void()> call)
{
    // Waiting here would deadlock: the thread that has to run the call would be the one asleep.
    // The call runs at once, ahead of what is queued.
    if (IsMainThread())
    {
        runCall(call);
        return true;
    }
    auto completion = std::make_shared<Completion>();
    enqueue(Record{std::move(call), completion}, true);
    return completion->Wait();
}

bool MainThreadQueue::Send(std::function<void()> call, const std::function<bool()>& stillWanted)
{
    if (IsMainThread())
    {
        if (!stillWanted())
        {
            return false;
        }
        runCall(call);
        return true;
    }
    auto completion = std::make_shared<Completion>();
    enqueue(Record{std::move(call), completion}, true);
    for (;;)
    {
        // Wakes at once when the call completes; otherwise stillWanted() is asked on the sender's
        // thread about every 10 ms.
        if (completion->WaitFor(std::chrono::milliseconds(10)))
        {
            return completion->Ran();
        }
        if (stillWanted())
        {
            continue;
        }
        // Withdrawing here and removing in DispatchOne() both happen under m_mutex, so one side
        // gets the record. If it is gone from m_sent, withdrawn.completion stays null and the
        // sender waits for the outcome below.
        Record withdrawn;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_sent.begin(); it != m_sent.end(); ++it)
            {
                if (it->completion == completion)
                {
                    withdrawn = std::move(*it);
                    m_sent.erase(it);
                    break;
                }
            }
        }
        if (withdrawn.completion)
        {
            // Outside the lock: the capture's destructor may use the queue.
            finish(withdrawn, false);
            return false;
        }
        // The main thread has it already: it runs to its end.
        return completion->Wait();
    }
}

void MainThreadQueue::enqueue(Record record, bool sent)
{
    {
        std::lock_guard lock(m_mutex);
        (sent ? m_sent : m_posted).push_back(std::move(record));
        // Counted under the same lock as the push: once Clear() has taken the record, the
        // destructor is sure to see the count as well.
        m_enqueuing.fetch_add(1, std::memory_order_relaxed);
    }
    m_wakeRun.notify_one();
    {
        // Shared, so several senders may call the handler together, while SetWakeHandler() waits
        // for them. The handler must therefore not call SetWakeHandler() itself.
        std::shared_lock lock(m_handlerMutex);
        if (m_wakeHandler)
        {
            m_wakeHandler();
        }
    }
    // The last touch of the queue: its destructor waits for this.
    m_enqueuing.fetch_sub(1, std::memory_order_release);
}

bool MainThreadQueue::DispatchOne()
{
    if (!IsMainThread())
    {
        return false;
    }
    Record record;
    {
        std::lock_guard lock(m_mutex);
        // Posted calls wait as long as a sent one is queued, since a sender is blocked on it.
        std::deque<Record>& lane = m_sent.empty() ? m_posted : m_sent;
        if (lane.empty())
        {
            return false;
        }
        record = std::move(lane.front());
        lane.pop_front();
    }
    runCall(record.call);
    // Reported as ran even when the call threw: runCall() prints the exception and swallows it, so
    // Send() still returns true.
    finish(record, true);
    return true;
}

void MainThreadQueue::runCall(std::function<void()>& call)
{
    if (!call)
    {
        return;
    }
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "MainThreadQueue: a queued call threw: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "MainThreadQueue: a queued call threw a non-standard exception\n");
    }
}

// The captures go before the sender wakes: what it handed over is released when it returns.
void MainThreadQueue::finish(Record& record, bool ran)
{
    record.call = nullptr;
    if (record.completion)
    {
        record.completion->Set(ran ? Completion::State::ran : Completion::State::released);
    }
}

void MainThreadQueue::Run()
{
    SetMainThread();
    for (;;)
    {
        {
            std::unique_lock lock(m_mutex);
            m_wakeRun.wait(lock, [this] { return m_quit || !m_sent.empty() || !m_posted.empty(); });
            // Quit wins over queued calls, which stay in their lanes. The flag is reset, so Run()
            // can be entered again; a Quit() made before Run() ends that next Run() at once.
            if (m_quit)
            {
                m_quit = false;
                return;
            }
        }
        DispatchOne();
    }
}

void MainThreadQueue::Quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeRun.notify_one();
}

// Senders whose records are found here wake with false; posted calls are dropped without running.
void MainThreadQueue::Clear()
{
    std::deque<Record> sent;
    std::deque<Record> posted;
    {
        std::lock_guard lock(m_mutex);
        sent.swap(m_sent);
        posted.swap(m_posted);
    }
    // Outside the lock: a capture's destructor may use the queue.
    for (Record& record : sent)
    {
        finish(record, false);
    }
    for (Record& record : posted)
    {
        finish(record, false);
    }
}

void MainThreadQueue::SetWakeHandler(std::function<void()> handler)
{
    {
        // The exclusive lock waits for handler calls in progress, so on return the old handler is
        // no longer running. It is destroyed through the parameter, after the lock is gone.
        std::unique_lock lock(m_handlerMutex);
        m_wakeHandler.swap(handler);
    }
}

std::size_t MainThreadQueue::PendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sent.size() + m_posted.size();
}

} // namespace plat
