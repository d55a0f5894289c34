#pragma once

// Records what the application's notification manager delivers, for tests that start the application.
// Flush waits until everything posted before it has been delivered: each of the two dispatch threads
// delivers its kind (plain or waitable) in posting order. What was posted before the recorder was made
// (the application's start-up notices, say) is delivered and dropped before the constructor returns,
// so that it never shows among a case's own notices.

#include "HfApplication.h"
#include "HfNotification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class NotificationRecorder : public IHfNotificationObserver
{
public:
    // Codes no notification of the framework uses.
    static constexpr hfNotificationCode kFlushCode = 99901;

    // Prompts are answered with this button when not 0.
    explicit NotificationRecorder(long answer = 0) : m_answer(answer)
    {
        HfGetNotificationManager()->AddObserver(this);
        Flush();
    }
    ~NotificationRecorder() override { HfGetNotificationManager()->RemoveObserver(this); }

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (notification->GetId() == kFlushCode)
        {
            ++m_flushes;
            m_changed.notify_all();
            return;
        }
        m_seen.push_back(notification);
        if (m_answer != 0 && notification->IsWaitable())
            notification->Complete(m_answer);
    }

    // What arrived since the last call.
    std::vector<XpSharedPtr<HfNotification>> Flush()
    {
        int target = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            target = m_flushes + 2;
        }
        for (bool waitable : {false, true})
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                XpSharedPtr<HfDocument>(), kFlushCode, XpSharedPtr<HfObject>(), waitable, true)));
        std::unique_lock<std::mutex> lock(m_lock);
        // A guard against a lost notification, not a measurement.
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_flushes >= target; }));
        std::vector<XpSharedPtr<HfNotification>> seen;
        seen.swap(m_seen);
        return seen;
    }

private:
    long m_answer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_flushes = 0;
    std::vector<XpSharedPtr<HfNotification>> m_seen;
};
