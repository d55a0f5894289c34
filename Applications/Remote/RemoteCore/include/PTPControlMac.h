#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "XpString.h"

// The camera link. Its hand-off thread runs from construction until Release or destruction.
class PTPControlMac
{
public:
    explicit PTPControlMac(bool startHandOff = true);
    virtual ~PTPControlMac();
    PTPControlMac(const PTPControlMac&) = delete;
    PTPControlMac& operator=(const PTPControlMac&) = delete;

    // Starts the browser when the warm-up is over and it does not run: 1 when it could not be started
    // (the next attempt comes after another warm-up), else 0.
    short ExecuteGA();
    void startGAThread();
    // Stops the hand-off thread and waits for it: within one short wait, never a whole cycle.
    void stopGAThread();

    static void WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message);

    // For the hand-off thread: waits one cycle; false when the thread is asked to stop.
    bool WaitGACycle();

private:
    std::thread m_gaThread;
    std::mutex m_gaStopLock;
    std::condition_variable m_gaStopSignal;
    bool m_gaStop = false;
};
