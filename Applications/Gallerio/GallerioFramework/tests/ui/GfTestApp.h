// The fixture of the UI tests: one offscreen application per process with the framework's settings
// (scale 1, Fusion, DejaVu Sans), the framework initialised for each test, the assertion and trace sink,
// and a loop that runs until a condition holds or a time runs out (ctest's limit stops a hang).
#pragma once

#include <gtest/gtest.h>

#include "QtPumpTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>

#include "GfApplication.h"
#include "XpDebugTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"

class GfTestApp : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        GfInitialize();
    }

    void TearDown() override
    {
        PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GfUninitialize();
    }

    // Runs Qt's loop until `done` answers true (true) or the time runs out (false).
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        return xptest::PumpQtUntil(done, limit, true);
    }

    // Turns the loop for a while, whatever happens.
    static void PumpFor(std::chrono::milliseconds time)
    {
        PumpUntil([] { return false; }, time);
    }

    xptest::RecordingDebugSink m_sink;
};
