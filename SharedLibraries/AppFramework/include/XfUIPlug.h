#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "XfNotification.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The hook through which the user-interface layer receives notifications and redraw requests. The plug
// owns nothing: the context and the adapters belong to the user-interface side. Written once for both
// frameworks' notification families.
template <class Notification>
class XfBasicUIPlug
{
public:
    using PostNotificationAdapter = bool (*)(XpSharedPtr<Notification> notification, void* context);
    using UpdateUIAdapter = void (*)(void* context);

    XfBasicUIPlug() = default;
    virtual ~XfBasicUIPlug() = default;
    XfBasicUIPlug(const XfBasicUIPlug&) = delete;
    XfBasicUIPlug& operator=(const XfBasicUIPlug&) = delete;

    // Nulls detach the user interface.
    void SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update, void* context);
    // False when no adapter is installed, else the adapter's answer. Adapters are called outside the
    // lock, so they may take long or call back into the framework; a copy taken just before a plain detach
    // is still used for that one call (DetachAdapterPointersAndWait waits for it).
    bool PostNotification(XpSharedPtr<Notification> notification);
    void UpdateUI();
    // Detaches, then waits until the calls other threads had already taken the adapters for have returned:
    // for a context about to be destroyed. Only for adapters that never wait for the detaching thread.
    void DetachAdapterPointersAndWait();

private:
    // Counts a call from taking the adapters (under m_lock) to the adapter's return.
    class CallInFlight
    {
    public:
        explicit CallInFlight(XfBasicUIPlug& plug) : m_plug(plug)
        {
            std::lock_guard<std::mutex> hold(m_plug.m_callsLock);
            m_plug.m_callers.push_back(std::this_thread::get_id());
        }
        ~CallInFlight()
        {
            {
                std::lock_guard<std::mutex> hold(m_plug.m_callsLock);
                auto& callers = m_plug.m_callers;
                callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
            }
            m_plug.m_callsDone.notify_all();
        }
        CallInFlight(const CallInFlight&) = delete;
        CallInFlight& operator=(const CallInFlight&) = delete;

    private:
        XfBasicUIPlug& m_plug;
    };

    void* m_context = nullptr;
    PostNotificationAdapter m_postNotification = nullptr;
    UpdateUIAdapter m_updateUI = nullptr;
    XpCriticalSection m_lock; // a view's adapters change on the main thread while a dispatch thread reads them
    std::mutex m_callsLock;
    std::condition_variable m_callsDone;
    std::vector<std::thread::id> m_callers;
};

template <class Notification>
void XfBasicUIPlug<Notification>::SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update,
                                                     void* context)
{
    XpSingleLock lock(&m_lock);
    m_postNotification = post;
    m_updateUI = update;
    m_context = context;
}

template <class Notification>
bool XfBasicUIPlug<Notification>::PostNotification(XpSharedPtr<Notification> notification)
{
    PostNotificationAdapter post;
    void* context;
    std::optional<CallInFlight> call;
    {
        XpSingleLock lock(&m_lock);
        post = m_postNotification;
        context = m_context;
        if (post != nullptr)
        {
            call.emplace(*this);
        }
    }
    if (post == nullptr)
    {
        return false;
    }
    return post(std::move(notification), context);
}

template <class Notification>
void XfBasicUIPlug<Notification>::UpdateUI()
{
    UpdateUIAdapter update;
    void* context;
    std::optional<CallInFlight> call;
    {
        XpSingleLock lock(&m_lock);
        update = m_updateUI;
        context = m_context;
        if (update != nullptr)
        {
            call.emplace(*this);
        }
    }
    if (update != nullptr)
    {
        update(context);
    }
}

template <class Notification>
void XfBasicUIPlug<Notification>::DetachAdapterPointersAndWait()
{
    SetAdapterPointers(nullptr, nullptr, nullptr);
    // A call this thread is making itself (a context destroyed from its own adapter) cannot be waited for.
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(m_callsLock);
    m_callsDone.wait(hold, [&] {
        return std::all_of(m_callers.begin(), m_callers.end(), [&](const std::thread::id& id) { return id == self; });
    });
}

// How an application object, the last observer of every delivery, treats a notification: an aborted one
// is dropped unapplied; an internal one is passed to the user interface whatever earlier observers did,
// the information, progress, warning and error kinds (and type 5) only when none applied it; any other
// kind is not passed. Whatever was not aborted ends applied.
template <class Notification>
void XfPassOnAsLastObserver(XfBasicUIPlug<Notification>& plug, const XpSharedPtr<Notification>& notification)
{
    if (notification->WasAborted())
    {
        return;
    }
    const long type = notification->GetNotificationType();
    const bool passOn =
        type == xfNotificationTypeInternal || (type >= 1 && type <= 5 && !notification->WasApplied());
    if (passOn)
    {
        plug.PostNotification(notification);
    }
    notification->Apply(true);
}

class XfUIPlug : public XfBasicUIPlug<XfNotification>
{
};

extern template class XfBasicUIPlug<XfNotification>;
