// Stands for the user interface in framework tests: installed as a plug's post-notification adapter
// (the application's, usually), it answers each prompt with the button scripted for its message, and
// fails the test on a prompt it has no answer for (answering Cancel, so that the poster does not hang).
// Every notification it is handed is kept, in order.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HfNotification.h"
#include "HfUIPlug.h"

namespace hftest
{

class PromptAnswerer
{
public:
    // The adapter's answer for notifications that are not prompts.
    explicit PromptAnswerer(bool handlesOthers = false) : m_handlesOthers(handlesOthers) {}
    PromptAnswerer(const PromptAnswerer&) = delete;
    PromptAnswerer& operator=(const PromptAnswerer&) = delete;

    void Answer(const std::string& message, long button)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script[message] = button;
    }
    void Install(HfUIPlug& plug) { plug.SetAdapterPointers(&PostProxy, nullptr, this); }

    std::vector<XpSharedPtr<HfNotification>> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // What was handed over holds its document: forgotten, so a test can see a document die.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }
    // Waits, without a limit of its own, until count notifications were handed over.
    std::vector<XpSharedPtr<HfNotification>> WaitForCount(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_seen.size() >= count; });
        return m_seen;
    }

private:
    static bool PostProxy(XpSharedPtr<HfNotification> notification, void* context)
    {
        return static_cast<PromptAnswerer*>(context)->post(notification);
    }

    bool post(const XpSharedPtr<HfNotification>& notification)
    {
        bool handled = m_handlesOthers;
        if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get()))
        {
            const std::string message = prompt->GetMessage().GetBuffer() != nullptr ? prompt->GetMessage().GetBuffer() : "";
            long button = xfPromptButtonCancel;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto found = m_script.find(message);
                if (found != m_script.end())
                    button = found->second;
                else
                    ADD_FAILURE() << "unexpected prompt " << notification->GetId() << ": \"" << message << "\"";
            }
            prompt->Complete(button);
            handled = true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(notification);
        m_changed.notify_all();
        return handled;
    }

    const bool m_handlesOthers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, long> m_script;
    std::vector<XpSharedPtr<HfNotification>> m_seen;
};

} // namespace hftest
