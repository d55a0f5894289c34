#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "XpString.h"

class PTPControlMac;

// Captures handed to the browser: a queue of saved paths that one thread of the camera link sends through
// the suite's pipe, starting the browser first when it does not run. Nothing is started or sent within the
// warm-up after the program's start and after each start of the browser.
using GAClock = std::chrono::steady_clock;

// The queue and the warm-up's start are shared by the polling thread and the hand-off thread: both only
// under GAHandOffLock(), which is never held across a start, a send or a wait.
extern std::list<XpStringT<char>> s_fileBuffer;
extern GAClock::time_point timeStartGA;
extern const GAClock::duration timespanGAWarmUp;
extern std::atomic<bool> g_bExecuteGA;
std::mutex& GAHandOffLock();

// The browser's executable: ProgramFolder()/MirealGallerioKX unless a test set another.
std::string GetGAProgramPath();
void SetGAProgramPathForTesting(const std::string& path);
// The clock of the warm-up; an empty function restores the real one.
void SetGAClockForTesting(std::function<GAClock::time_point()> now);
GAClock::time_point GANow();

bool isGALaunched();
bool pipeToGA(const XpStringT<char>& path);

// After a capture was saved with sending on (the save's own argument decides): starts the browser when
// due and queues the path.
void HandOffSavedFile(PTPControlMac* link, const XpStringT<char>& path);

// The hand-off thread's body, and one of its cycles (the four steps), which tests drive with their clock.
void GAThread(PTPControlMac* link);
void RunGACycle(PTPControlMac* link);
