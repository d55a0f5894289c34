// Serves the main thread's queue in a test until a condition holds.
#pragma once

#include <QTest>

#include <chrono>
#include <functional>

#include "HfConvertManager.h"
#include "NotificationRecorder.h"
#include "plat/Application.h"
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

// `rounds` times: the window system's events and the main thread's queue served, the conversions under
// way ended and what `recorder` took dropped. A round's calls may start work the next one serves.
inline void SettleRounds(int rounds, NotificationRecorder* recorder)
{
    for (int round = 0; round < rounds; ++round)
    {
        plat::Application::ProcessEvents();
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        if (HfGetConvertManager() != nullptr)
            HfGetConvertManager()->WaitUntilIdle();
        if (recorder != nullptr)
            recorder->Flush();
    }
}

} // namespace cptest
