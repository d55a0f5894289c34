// Counts the conversion manager's commits so that a benchmark can wait for the batch it queued.

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "HfNotification.h"
#include "HfNotificationCodes.h"

class CommitWaiter : public IHfNotificationObserver
{
public:
    explicit CommitWaiter(std::chrono::seconds timeout) : m_timeout(timeout) {}

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() != hfNotifyConversionComplete)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_commits;
        m_changed.notify_all();
    }
    // False when `commits` were not reached within the timeout.
    bool WaitFor(long commits)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, m_timeout, [&] { return m_commits >= commits; });
    }

private:
    const std::chrono::seconds m_timeout;
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_commits = 0;
};
