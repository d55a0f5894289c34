#pragma once

// Small helpers the browser's tests share: strings to and from the library's, waiting on other threads, and a
// command that prompts the user.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "HbCommand.h"
#include "HbDatabaseAccessorOnFileSystem.h"
#include "XpString.h"

namespace hbtest
{

inline XpStringT<char> S(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

inline std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Polls until the condition holds; false once the limit passes. The limit only bounds a failing wait, so it
// is generous for the sanitizer builds on a loaded machine.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A command that asks the user on the decode thread.
class PromptCommand : public HbCommand
{
public:
    PromptCommand(HbDatabaseAccessorOnFileSystem* accessor, std::atomic<bool>* started, std::atomic<long>* answer)
        : HbCommand(0x500), m_accessor(accessor), m_started(started), m_answer(answer)
    {
    }
    void Execute() override
    {
        m_started->store(true);
        long answer = 0;
        m_accessor->showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("x.jpg"), true);
        m_answer->store(answer);
    }

private:
    HbDatabaseAccessorOnFileSystem* m_accessor;
    std::atomic<bool>* m_started;
    std::atomic<long>* m_answer;
};

} // namespace hbtest
