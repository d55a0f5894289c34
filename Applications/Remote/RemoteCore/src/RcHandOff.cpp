/*
 * Saved file paths wait in a queue, and a background thread sends them one at a time to a separate
 * browser program over a pipe, starting that program when it is not running. HandOffSavedFile adds
 * paths, and RunGACycle sends the front one and drops it only after a successful send.
 * GAHandOffLock guards both the queue and the last start time, while test overrides have their own
 * lock. The thread runs a cycle every half second until stopGAThread signals and joins it.
 */
#include "RcHandOff.h"

#include <sys/stat.h>
#include <unistd.h>

#include "CommandEncode.h"
#include "MessageSender.h"
#include "PTPControlMac.h"
#include "RcApplication.h"
#include "URLEncode.h"
#include "plat/Process.h"
#include "plat/StandardFolders.h"

std::list<XpStringT<char>> s_fileBuffer;
// Set at load, so the warm-up also applies before the first start. With 3 seconds and a start at
// 10 s, nothing is started or sent until the clock is past 13 s.
GAClock::time_point timeStartGA = GAClock::now();
const GAClock::duration timespanGAWarmUp = std::chrono::seconds(3);
std::atomic<bool> g_bExecuteGA{false};

namespace
{

std::mutex g_testLock;
std::string g_programPath;
std::function<GAClock::time_point()> g_clock;

// A browser we may start: a regular file owned by this user or by root.
bool IsStartableFile(const std::string& path)
{
    // stat follows links, so the type and owner tested are those of the link's target.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == 0);
}

} // namespace

std::mutex& GAHandOffLock()
{
    static std::mutex lock;
    return lock;
}

// A test path wins over the program folder. An empty result means no known program, which callers
// treat as neither running nor startable.
std::string GetGAProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(g_testLock);
        if (!g_programPath.empty())
            return g_programPath;
    }
    const std::string folder = plat::ProgramFolder();
    return folder.empty() ? std::string() : folder + "/MirealGallerioKX";
}

void SetGAProgramPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_testLock);
    g_programPath = path;
}

void SetGAClockForTesting(std::function<GAClock::time_point()> now)
{
    std::lock_guard<std::mutex> lock(g_testLock);
    g_clock = std::move(now);
}

GAClock::time_point GANow()
{
    // The installed clock runs with g_testLock held, so it must not call back into GANow or the
    // test setters.
    std::lock_guard<std::mutex> lock(g_testLock);
    return g_clock ? g_clock() : GAClock::now();
}

bool isGALaunched()
{
    const std::string path = GetGAProgramPath();
    return !path.empty() && plat::IsProgramRunning(path);
}

bool pipeToGA(const XpStringT<char>& path)
{
    XpStringT<char> message = URLEncode::Encode(path);
    XpStringT<char> number;
    number.Format("%d", 1);
    message = URLEncode::SetURLData(message, CommandEncode::KEY_COMMAND, number);
    number.Format("%d", 0);
    message = URLEncode::SetURLData(message, CommandEncode::KEY_VERSION, number);
    return MessageSender::SendMessage(CommandEncode::PIPE_NAME, message);
}

// ExecuteGA takes GAHandOffLock itself and the mutex is not recursive, so it must be called before
// the lock is taken here.
void HandOffSavedFile(PTPControlMac* link, const XpStringT<char>& path)
{
    if (link != nullptr)
        link->ExecuteGA();
    std::lock_guard<std::mutex> lock(GAHandOffLock());
    s_fileBuffer.push_back(path);
}

// Needs a non-null link, which GAThread checks. The lock is held only to read or change the queue,
// because ExecuteGA takes it too and savers should not wait for a pipe send.
void RunGACycle(PTPControlMac* link)
{
    XpStringT<char> first;
    {
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        if (s_fileBuffer.empty() || GANow() <= timeStartGA + timespanGAWarmUp)
            return;
        first = s_fileBuffer.front();
    }
    if (!isGALaunched())
    {
        link->ExecuteGA();
        return;
    }
    // Only this thread takes paths out, so the first one is still the one sent.
    if (pipeToGA(first))
    {
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        s_fileBuffer.pop_front();
    }
}

void GAThread(PTPControlMac* link)
{
    if (link == nullptr)
        return;
    while (link->WaitGACycle())
        RunGACycle(link);
}

// ---------------------------------------------------------------------------------------------------------

PTPControlMac::PTPControlMac(bool startHandOff)
{
    if (startHandOff)
        startGAThread();
}

// Returns 1 only when the launch fails; 0 also covers the cases where nothing needed or was able
// to start, and those are not logged.
short PTPControlMac::ExecuteGA()
{
    short result = 0;
    {
        // One decision at a time: two savers that both find the browser missing start it once.
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        const GAClock::time_point now = GANow();
        if (now <= timeStartGA + timespanGAWarmUp || isGALaunched())
            return 0;
        const std::string program = GetGAProgramPath();
        if (program.empty() || !IsStartableFile(program))
            return 0;
        // Recorded before the start whatever its outcome: a browser that fails to start is tried again
        // only after another warm-up.
        timeStartGA = now;
        if (plat::LaunchDetached(program, {program, "/remote"}) < 0)
            result = 1;
    }
    WriteLog(result, "ExecuteGA", __LINE__, "");
    return result;
}

void PTPControlMac::startGAThread()
{
    if (m_gaThread.joinable())
        return;
    {
        // Cleared before the thread exists, so a start after an earlier stop does not end at once.
        std::lock_guard<std::mutex> lock(m_gaStopLock);
        m_gaStop = false;
    }
    m_gaThread = std::thread(GAThread, this);
}

void PTPControlMac::stopGAThread()
{
    {
        std::lock_guard<std::mutex> lock(m_gaStopLock);
        m_gaStop = true;
    }
    m_gaStopSignal.notify_all();
    if (m_gaThread.joinable())
        m_gaThread.join();
}

// True after a 500 ms timeout, false as soon as a stop is requested, including one made before the
// wait began.
bool PTPControlMac::WaitGACycle()
{
    std::unique_lock<std::mutex> lock(m_gaStopLock);
    return !m_gaStopSignal.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_gaStop; });
}

// The body calls the global function through the leading ::, since a plain name would find this
// member and recurse.
void PTPControlMac::WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message)
{
    ::WriteLog(result, function, line, message);
}
