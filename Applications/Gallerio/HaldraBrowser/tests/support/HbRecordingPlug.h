#pragma once

// What reaches a UI plug, handed to the main thread as a window would get it: one text per notification,
// and a count of screen updates (counted where they happen).

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "XfNotification.h"
#include "XfUIPlug.h"
#include "plat/MainThreadQueue.h"

namespace hbtest
{

class RecordingPlug
{
public:
    // A notification whose text is the sentinel's code ends TakeUntilSentinel.
    explicit RecordingPlug(long sentinel) : m_sentinel(std::to_string(sentinel)) {}
    virtual ~RecordingPlug() = default;
    RecordingPlug(const RecordingPlug&) = delete;
    RecordingPlug& operator=(const RecordingPlug&) = delete;

    void Attach(XfUIPlug& plug) { plug.SetAdapterPointers(&post, &update, this); }

    // Runs the main thread's calls until the sentinel came through this plug, then returns and forgets what
    // came before it (the sentinel left out).
    std::vector<std::string> TakeUntilSentinel()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_sentinelSeen && std::chrono::steady_clock::now() < deadline)
        {
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(m_sentinelSeen) << "the sentinel never arrived";
        m_sentinelSeen = false;
        std::vector<std::string> taken;
        taken.swap(m_notices);
        return taken;
    }
    // What has reached the main thread so far.
    std::vector<std::string> TakeDispatched()
    {
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        std::vector<std::string> taken;
        taken.swap(m_notices);
        return taken;
    }

    std::atomic<long> updates{0};
    std::function<void()> onUpdate;

protected:
    // On the posting thread: "code" and what the test wants to see of the notification.
    virtual std::string Describe(const XpSharedPtr<XfNotification>& notification) = 0;

private:
    static bool post(XpSharedPtr<XfNotification> notification, void* context)
    {
        auto* self = static_cast<RecordingPlug*>(context);
        std::string entry = self->Describe(notification);
        plat::MainThreadQueue::Instance().Post([self, entry] {
            if (entry == self->m_sentinel)
                self->m_sentinelSeen = true;
            else
                self->m_notices.push_back(entry);
        });
        return true;
    }
    static void update(void* context)
    {
        auto* self = static_cast<RecordingPlug*>(context);
        ++self->updates;
        if (self->onUpdate)
            self->onUpdate();
    }

    const std::string m_sentinel;
    // Main thread only.
    std::vector<std::string> m_notices;
    bool m_sentinelSeen = false;
};

} // namespace hbtest
