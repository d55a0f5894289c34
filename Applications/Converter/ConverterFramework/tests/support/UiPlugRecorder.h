// Stands for a view's user interface: what the view hands on through its UI plug, in order, and how
// often it asked for a redraw. Filled on the dispatch thread, read by the test.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "HfNotification.h"
#include "HfUIPlug.h"

namespace hftest
{

class UiPlugRecorder
{
public:
    UiPlugRecorder() = default;
    UiPlugRecorder(const UiPlugRecorder&) = delete;
    UiPlugRecorder& operator=(const UiPlugRecorder&) = delete;

    void Attach(HfUIPlug& plug) { plug.SetAdapterPointers(&post, &updated, this); }

    std::vector<hfNotificationCode> Posted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    long Count(hfNotificationCode code)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<long>(std::count(m_posted.begin(), m_posted.end(), code));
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
    static bool post(XpSharedPtr<HfNotification> notification, void* context)
    {
        auto* self = static_cast<UiPlugRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_posted.push_back(notification->GetId());
        return true;
    }
    static void updated(void* context)
    {
        auto* self = static_cast<UiPlugRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        ++self->m_updates;
    }

    std::mutex m_lock;
    std::vector<hfNotificationCode> m_posted;
    int m_updates = 0;
};

} // namespace hftest
