#pragma once

// Small helpers the browser's tests share: strings to and from the library's, and waiting on other threads.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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

} // namespace hbtest
