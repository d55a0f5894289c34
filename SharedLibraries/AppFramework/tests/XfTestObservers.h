// Observers and signals shared by the application framework's tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "XfNotification.h"

namespace xftest
{

// A one-way latch; Wait has no time limit, the test's own limit catches a hang.
class Signal
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_set; });
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// What the observers saw, in order: "name:code" per call, "~name" per deletion.
class Log
{
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    // Waits until the entry has been added.
    void WaitFor(const std::string& entry)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            for (const std::string& e : m_entries)
                if (e == entry)
                    return true;
            return false;
        });
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // The entries without those that mention the code.
    std::vector<std::string> Without(long code)
    {
        const std::string suffix = ":" + std::to_string(code);
        std::vector<std::string> kept;
        for (const std::string& e : Entries())
            if (e.size() < suffix.size() || e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
                kept.push_back(e);
        return kept;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// Records every call into the log and then runs its action, when it has one.
class RecordingObserver : public IXfNotificationObserver
{
public:
    using Action = std::function<void(const XpSharedPtr<XfNotification>&)>;

    RecordingObserver(std::string name, Log& log, Action action = Action())
        : m_name(std::move(name)), m_log(log), m_action(std::move(action))
    {
    }
    ~RecordingObserver() override { m_log.Add("~" + m_name); }

    void Update(XpSharedPtr<XfNotification> notification) override
    {
        m_log.Add(m_name + ":" + std::to_string(notification->GetId()));
        if (m_action)
            m_action(notification);
    }

    void SetAction(Action action) { m_action = std::move(action); }

private:
    std::string m_name;
    Log& m_log;
    Action m_action;
};

inline XpSharedPtr<XfNotification> Plain(long code, bool notApplyable = false)
{
    return XpSharedPtr<XfNotification>(new XfNotificationInternal(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(),
                                                                  code, XpSharedPtr<XfObject>(), false, notApplyable));
}

inline XpSharedPtr<XfNotification> Waitable(long code)
{
    return XpSharedPtr<XfNotification>(new XfNotificationInternal(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(),
                                                                  code, XpSharedPtr<XfObject>(), true, false));
}

} // namespace xftest
