// What a view hands to its user interface, in order: the posted notifications and the redraw requests.
// Stands in for the user interface's adapter on a view's plug; both callbacks may run on a dispatch
// thread while the test reads on its own.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "HfNotification.h"
#include "HfUIPlug.h"

namespace hftest
{

class UiRecorder
{
public:
    // `answer`: what the adapter answers to a posted notification.
    void Attach(HfUIPlug& plug, bool answer = true)
    {
        m_answer = answer;
        plug.SetAdapterPointers(&Post, &Updated, this);
    }

    std::vector<XpSharedPtr<HfNotification>> Notifications()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    std::vector<hfNotificationCode> Posted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<hfNotificationCode> codes;
        for (const XpSharedPtr<HfNotification>& notification : m_posted)
            codes.push_back(notification->GetId());
        return codes;
    }
    long Count(hfNotificationCode code)
    {
        const std::vector<hfNotificationCode> codes = Posted();
        return static_cast<long>(std::count(codes.begin(), codes.end(), code));
    }
    int Updates()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_updates;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.clear();
        m_updates = 0;
    }

private:
    static bool Post(XpSharedPtr<HfNotification> notification, void* context)
    {
        auto* self = static_cast<UiRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_posted.push_back(notification);
        return self->m_answer;
    }
    static void Updated(void* context)
    {
        auto* self = static_cast<UiRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        ++self->m_updates;
    }

    std::mutex m_lock;
    bool m_answer = true;
    std::vector<XpSharedPtr<HfNotification>> m_posted;
    int m_updates = 0;
};

} // namespace hftest
