// Serves the main thread's queue in a test until a condition holds.
#pragma once

#include <QTest>

#include <chrono>
#include <functional>

#include "plat/MainThreadQueue.h"

namespace cptest
{

// Serves the main thread's queue until `done` holds; false after 20 s (a guard, not a measurement).
inline bool PumpUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (!plat::MainThreadQueue::Instance().DispatchOne())
            QTest::qWait(1);
    }
    return true;
}

} // namespace cptest
