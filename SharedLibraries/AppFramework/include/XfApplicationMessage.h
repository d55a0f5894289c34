#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "XpSharedPtr.h"

class XfNotification;

// Carrier of one message to the main thread. It travels inside the queued call, so the queue frees
// it, and releases its notification, once the call ran or when the queue is cleared.
template <class T>
class XfNotificationDataForEvent
{
public:
    XfNotificationDataForEvent(const XpWeakPtr<T>& target, void (T::*selector)(void*))
        : m_target(target), m_selector(selector)
    {
    }

    // The target is gone: the message is dropped without a call.
    void Perform()
    {
        XpSharedPtr<T> target = m_target.lock();
        if (!target || m_selector == nullptr)
        {
            return;
        }
        void* argument = m_hasNotification ? static_cast<void*>(&m_notification) : m_data;
        (target.get()->*m_selector)(argument);
    }

    XpWeakPtr<T> m_target;
    void (T::*m_selector)(void*);
    bool m_hasNotification = false;
    XpSharedPtr<XfNotification> m_notification;
    void* m_data = nullptr; // never owned
    // Set by the owning forms: the data lives as long as the last copy of the record, so a message
    // that is dropped unrun (a dead target, a withdrawn send, a cleared queue) frees it too.
    std::shared_ptr<void> m_owned;
};

class XfApplicationMessage
{
public:
    // The target is held weakly: a message whose target is gone when it is dispatched is dropped.
    // The method receives a pointer to the carried XpSharedPtr<XfNotification> (valid during the
    // call only), or the data pointer for the External forms. Posts return at once; sends return
    // once the main thread ran the call (at once when already on the main thread, or when the
    // queue is cleared first).
    template <class T>
    static void PostApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                       const XpSharedPtr<XfNotification>& notification)
    {
        postAppMsg(makeCall(makeRecord(target, selector, notification)));
    }

    template <class T>
    static void SendApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                       const XpSharedPtr<XfNotification>& notification)
    {
        sendAppMsg(makeCall(makeRecord(target, selector, notification)));
    }

    template <class T>
    static void PostExternalApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                               void* data)
    {
        postAppMsg(makeCall(makeRecord(target, selector, data)));
    }

    template <class T>
    static void SendExternalApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                               void* data)
    {
        sendAppMsg(makeCall(makeRecord(target, selector, data)));
    }

    // As the External forms, but the message owns the data: the method receives it for the call only,
    // and it is freed once the call ran or the message was dropped. A send also ends, unrun (false),
    // once `stillWanted` answers false before the main thread took it (asked every 10 ms, off the
    // main thread; on it, once before the inline call).
    template <class T, class D>
    static void PostExternalApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                               std::unique_ptr<D> data)
    {
        postAppMsg(makeCall(makeOwningRecord(target, selector, std::move(data))));
    }

    template <class T, class D>
    static bool SendExternalApplicationMessage(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                               std::unique_ptr<D> data, const std::function<bool()>& stillWanted)
    {
        return sendAppMsg(makeCall(makeOwningRecord(target, selector, std::move(data))), stillWanted);
    }

    // Event type 15 stands for the application-defined event: dispatches one pending message on the
    // main thread and returns true (also when none was pending); any other type returns false.
    static bool DispatchIfApplicationMessage(long eventType);

private:
    template <class T>
    static XfNotificationDataForEvent<T> makeRecord(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                                    const XpSharedPtr<XfNotification>& notification)
    {
        XfNotificationDataForEvent<T> record(target, selector);
        record.m_hasNotification = true;
        record.m_notification = notification;
        return record;
    }

    template <class T>
    static XfNotificationDataForEvent<T> makeRecord(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                                    void* data)
    {
        XfNotificationDataForEvent<T> record(target, selector);
        record.m_data = data;
        return record;
    }

    template <class T, class D>
    static XfNotificationDataForEvent<T> makeOwningRecord(const XpWeakPtr<T>& target, void (T::*selector)(void*),
                                                          std::unique_ptr<D> data)
    {
        XfNotificationDataForEvent<T> record(target, selector);
        record.m_data = data.get();
        record.m_owned = std::shared_ptr<D>(std::move(data));
        return record;
    }

    template <class T>
    static std::function<void()> makeCall(XfNotificationDataForEvent<T> record)
    {
        return [record = std::move(record)]() mutable { record.Perform(); };
    }

    static void postAppMsg(std::function<void()> call);
    static void sendAppMsg(std::function<void()> call);
    static bool sendAppMsg(std::function<void()> call, const std::function<bool()>& stillWanted);
};

class XfWaitHelper
{
public:
    // On the main thread: dispatches at most one pending message (sent lane first), true when it
    // did. On any other thread: false at once. Never runs the GUI toolkit's own event processing.
    static bool WaitMessageForInfiniteLoop();
};
