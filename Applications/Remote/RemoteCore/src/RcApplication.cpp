/*
 * Runs the life of the one application object and gives it a log file, stored settings and helpers
 * that read capture data and file numbers. InitApplication publishes the object through
 * g_pApplication, GetApplication hands it out, and ExitApplication withdraws and deletes it.
 * WriteLog finds the log through that same pointer, so messages sent before InitApplication or
 * after ExitApplication are dropped. The settings methods open the "Settings" section for the
 * length of one call and fall back to defaults when it cannot be opened. The file number in
 * m_fileIndex is shared with the code that saves captures: scanning a folder raises it, and saving
 * counts on from there.
 */
#include "RcApplication.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "RcWorkerThreads.h"
#include "XfNotification.h"
#include "XpDateTime.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "XpSystemInfo.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "plat/StandardFolders.h"

namespace
{

constexpr const char* kSettings = "Settings";
// Size given to vsnprintf, terminating zero included, so a log line keeps at most 16383 characters
// of text.
constexpr std::size_t kLineBuffer = 16384;

// Opens the section for reading (missing → null) or for reading and writing (made when missing).
struct SettingsSection
{
    explicit SettingsSection(bool write)
        : registry(write ? XfCreateSubRegistry(kSettings) : XfOpenSubRegistry(kSettings))
    {
    }
    // The section owns its registry handle for one scope. Copying is deleted because two owners
    // would destroy the same handle twice.
    ~SettingsSection() { XpDestroyRegistry(registry); }
    SettingsSection(const SettingsSection&) = delete;
    SettingsSection& operator=(const SettingsSection&) = delete;
    XpRegistry* registry;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------

RemoteLogFile::RemoteLogFile()
{
    // The old file is unlinked before the new one is opened, so the log starts empty with each
    // object even though Open appends.
    Remove();
    Open();
}

RemoteLogFile::~RemoteLogFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// An empty result means there is no state folder; Remove turns that into ENOENT.
std::string RemoteLogFile::GetPath()
{
    const std::string state = plat::StateHome(false);
    return state.empty() ? std::string() : state + "/Tetherdesk/RemoteLog.txt";
}

// Returns 0 or an errno value. A descriptor that is already open is closed first, so a second call
// reopens the log and does not leak the first descriptor. After a failure m_fd is -1, which makes
// Write return -1 without touching a file.
long RemoteLogFile::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    const std::string state = plat::StateHome(true);
    if (state.empty())
        return ENOENT;
    const std::string folder = state + "/Tetherdesk";
    // A folder that is already there is the normal case, so EEXIST counts as success. Mode 0700
    // keeps a newly made folder to the user.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, O_APPEND
    // puts every write at the end, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    m_fd = ::open((folder + "/RemoteLog.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return errno;
    struct stat st;
    // Only a regular file of ours: a device or pipe put there is not written to.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    {
        ::close(m_fd);
        m_fd = -1;
        return EPERM;
    }
    return 0;
}

long RemoteLogFile::Remove()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::string path = GetPath();
    if (path.empty())
        return ENOENT;
    // A file that was already gone gives 0, so the caller sees an error only when a file may still
    // be there.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Formats one line, adds a blank and CR LF, and writes it with a single call. Returns 0 only when
// the whole line went out; a partial write gives -1 and the rest is not sent.
long RemoteLogFile::Write(const char* format, ...)
{
    // The three extra bytes hold the line ending even when the text fills the whole buffer.
    char line[kLineBuffer + 3];
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(line, kLineBuffer, format, args);
    va_end(args);
    if (wanted < 0)
        return -1;
    // vsnprintf returns the length the text would have had, not what it stored. A message of 20000
    // characters is cut to 16383 here, and the ending then fills bytes 16383 to 16385 of the 16387
    // available, over the terminating zero.
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(wanted), kLineBuffer - 1);
    std::memcpy(line + length, " \r\n", 3);
    length += 3;

    // Formatting is done on the stack before the lock is taken, so threads wait for each other
    // only during the write itself.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_fd < 0)
        return -1;
    ssize_t written;
    do
        written = ::write(m_fd, line, length);
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(length) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------------------

RcApplication::RcApplication() = default;
RcApplication::~RcApplication()
{
    // Before this object stops being an RcApplication: a delivery to it still running on a dispatch thread
    // would otherwise call it while its destructors run.
    GetNotificationManager()->Stop();
}

XpStringT<char> RcApplication::GetDefaultPath()
{
    return XpPathUtil::GetPath(XpPathUtil::PathHome, false);
}

// Never returns an empty list: with no section or no stored entries the default path becomes the
// single entry.
std::vector<XpStringT<char>> RcApplication::LoadPathHistory()
{
    SettingsSection section(false);
    std::vector<XpStringT<char>> history;
    if (section.registry != nullptr)
        history = section.registry->FindStringArray("History", {});
    if (history.empty())
        history.push_back(GetDefaultPath());
    return history;
}

void RcApplication::SavePathHistory(const std::vector<XpStringT<char>>& history)
{
    SettingsSection section(true);
    if (section.registry != nullptr)
        section.registry->AddStringArray("History", history);
}

// When the section cannot be opened the arguments are left as they were, so the caller must set
// them beforehand. Values missing from an open section become: start now, start time 0:00, an
// interval of 1 minute 0 seconds, and a count of 2.
void RcApplication::LoadIntervalSettings(bool& startNow, unsigned long& startHour, unsigned long& startMin,
                                         unsigned long& intervMin, unsigned long& intervSec,
                                         unsigned long& intervCount)
{
    SettingsSection section(true);
    XpRegistry* registry = section.registry;
    if (registry == nullptr)
        return;
    startNow = registry->FindBool("StartNow", true);
    startHour = static_cast<unsigned long>(registry->FindInt32("StartHour", 0));
    startMin = static_cast<unsigned long>(registry->FindInt32("StartMin", 0));
    intervMin = static_cast<unsigned long>(registry->FindInt32("IntervMin", 1));
    intervSec = static_cast<unsigned long>(registry->FindInt32("IntervSec", 0));
    intervCount = static_cast<unsigned long>(registry->FindInt32("IntervCount", 2));
}

void RcApplication::SaveIntervalSettings(bool startNow, unsigned long startHour, unsigned long startMin,
                                         unsigned long intervMin, unsigned long intervSec, unsigned long intervCount)
{
    SettingsSection section(true);
    XpRegistry* registry = section.registry;
    if (registry == nullptr)
        return;
    registry->AddBool("StartNow", startNow);
    registry->AddInt32("StartHour", static_cast<long>(startHour));
    registry->AddInt32("StartMin", static_cast<long>(startMin));
    registry->AddInt32("IntervMin", static_cast<long>(intervMin));
    registry->AddInt32("IntervSec", static_cast<long>(intervSec));
    registry->AddInt32("IntervCount", static_cast<long>(intervCount));
}

int RcApplication::LoadIntervalVersionControl()
{
    SettingsSection section(false);
    return section.registry == nullptr ? 0 : static_cast<int>(section.registry->FindInt32("IntervalVersionControl", 0));
}

bool RcApplication::LoadGallerioStatus()
{
    SettingsSection section(false);
    return section.registry != nullptr && section.registry->FindBool("GallerioStatus", false);
}

void RcApplication::SaveGallerioStatus(bool status)
{
    SettingsSection section(true);
    if (section.registry != nullptr)
        section.registry->AddBool("GallerioStatus", status);
}

// The key is the prefix and the value in upper-case hexadecimal, padded to four digits: prefix
// "ERR" with 0x1A looks up "ERR001A". Values above 0xFFFF give a longer key and are not cut.
XpStringT<char> RcApplication::GetStringFromXML(const XpStringT<char>& prefix, unsigned long value)
{
    XpStringT<char> key;
    key.Format("%s%04lX", static_cast<const char*>(prefix), value);
    return XfFindString(key);
}

// True for an empty path, for one that cannot be examined and for one that is not a directory.
// stat follows links, so a link to a directory counts as a directory.
bool RcApplication::IsNotExistDir(const XpStringT<char>& displayPath)
{
    const XpStringT<char> path = XpPathUtil::ConvertDisplayPathToSystemPath(displayPath);
    struct stat st;
    return path.IsEmpty() || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------------------

bool RcApplication::GetBufferInfo(unsigned char* data, unsigned long length, EReceiveObjectFormat format,
                                  XpDateTime& time, bool& isSRGB)
{
    return ReadCaptureExif(data, length, format, time, isSRGB);
}

// Picks the reader by format, takes the first tag directory and reads the capture time and colour
// space from it. On false neither time nor isSRGB has been changed, so the caller's starting
// values stay in force.
bool ReadCaptureExif(unsigned char* data, unsigned long length, EReceiveObjectFormat format, XpDateTime& time,
                     bool& isSRGB)
{
    std::unique_ptr<XpImageIo> reader;
    if (format == kReceiveFormatJpeg)
        reader = std::make_unique<XpImageIoJpeg>();
    else if (format == kReceiveFormatZrw)
        reader = std::make_unique<XpImageIoTiff>();
    else
        return false;
    if (data == nullptr || length == 0)
        return false;
    XpMemoryFile file(data, static_cast<long long>(length), false);
    const XpSharedPtr<XpTiffTagManager> tags = reader->GetTiffTagManager(&file, 0);
    const XpTiffTagIFD* ifd = tags ? tags->GetNthIFD(0) : nullptr;
    if (ifd == nullptr)
        return false;
    const XpStringT<char> text = ifd->FindAscii(0x9003, true);
    if (text.IsEmpty())
        return false;
    // Numbers that cannot be parsed keep their zero, because sscanf stops at the first mismatch
    // and its result is not examined.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(text, "%04d:%02d:%02d %02d:%02d:%02d", &year, &month, &day, &hour, &minute, &second);
    time = XpDateTime(year, month, day, hour, minute, second);
    isSRGB = ifd->FindShort(0xA001, true) == 1;
    return true;
}

// Raises m_fileIndex to the highest number found among the folder's file names and returns it. The
// index is never lowered here, so a folder with smaller numbers leaves it alone. A folder that
// cannot be opened yields no entries.
unsigned RcApplication::LocateFirstIndex(const XpStringT<char>& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(static_cast<const char*>(folder), error))
    {
        const int index = static_cast<int>(GetIndexFromFileName(entry.path().filename().c_str()));
        int current = m_fileIndex.load();
        // A failed exchange reloads current, so the test is repeated against the newest value and
        // a larger index set by another thread in the meantime is kept.
        while (index > current && !m_fileIndex.compare_exchange_weak(current, index))
        {
        }
    }
    return static_cast<unsigned>(m_fileIndex.load());
}

// Strips folder and extension, then reads the last four of exactly eight characters.
// "DSC00012.JPG" and "_DSC0012.ZRW" both give 12; a name of another length, or with a non-digit in
// those places, gives 0, which cannot raise the index.
unsigned RcApplication::GetIndexFromFileName(const XpStringT<char>& name)
{
    std::string base = static_cast<const char*>(name);
    if (const auto slash = base.rfind('/'); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (const auto dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    if (base.size() != 8)
        return 0;
    unsigned value = 0;
    for (std::size_t i = 4; i < 8; ++i)
    {
        if (base[i] < '0' || base[i] > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(base[i] - '0');
    }
    return value;
}

// ---------------------------------------------------------------------------------------------------------

namespace
{
std::function<void(RcApplication*)> g_createdHook;
} // namespace

// Has an effect only when called before InitApplication, which runs the hook once g_pApplication
// is set and before the strings are loaded.
void SetApplicationCreatedHookForTesting(std::function<void(RcApplication*)> hook)
{
    g_createdHook = std::move(hook);
}

int InitApplication()
{
    XpCommonLibInit();
    RcApplication* application = new RcApplication();
    g_pApplication = application;
    if (g_createdHook)
        g_createdHook(application);
    std::vector<XpStringT<char>> files{XpPathUtil::FindApplicationSpecifiedFile("Strings.xml")};
    // A missing or unreadable string table is reported as a notification and start-up goes on; the
    // function still returns 0.
    if (files[0].IsEmpty() || application->InitializeStringsManagers(files) != 0)
    {
        auto* error = new XfNotificationError(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0,
                                              XpSharedPtr<XfObject>());
        error->SetMessage("Can't load Strings.xml");
        XfPostNotify(XpSharedPtr<XfNotification>(error));
    }
    application->SetRegistryKey("2.0", "");
    return 0;
}

RcApplication* GetApplication()
{
    return static_cast<RcApplication*>(g_pApplication);
}

void ExitApplication()
{
    RcApplication* application = GetApplication();
    // The pointer is cleared before the delete, so a WriteLog call that comes in during
    // destruction finds no application and returns instead of using a log that is being closed.
    g_pApplication = nullptr;
    delete application;
}

// Reads exactly count characters without testing them: "0415" with 4 gives 415. The caller must
// pass digits only, and few enough to fit an int, which nine always do.
int GetIntFromString(const char* text, unsigned long count)
{
    int value = 0;
    for (unsigned long i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// The result is logged only as PTP_OK for 0 or PTP_FALSE for anything else, so a caller that needs
// the code itself in the log must put it into the message.
void WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message)
{
    RcApplication* application = GetApplication();
    if (application == nullptr)
        return;
    const XpDateTime now(static_cast<long>(std::chrono::system_clock::to_time_t(GetRcClock().WallNow())));
    const XpStringT<char> date = now.GetLocalizedDateString(XpDateTime::DateFormatShort);
    const XpStringT<char> time = now.GetLocalizedTimeString(XpDateTime::TimeFormatLong, true);
    application->m_logFile.Write("%s %s %s -> %s[%d]: %s", static_cast<const char*>(date),
                                 static_cast<const char*>(time), result == 0 ? "PTP_OK" : "PTP_FALSE",
                                 static_cast<const char*>(function), line, static_cast<const char*>(message));
}

void WriteMilestone(const char* what)
{
    // The log line's own stamp is wall-clock time, which can be set back or forward. The steady
    // clock value in the text lets two milestones be subtracted.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    XpStringT<char> message;
    message.Format("%s (monotonic %lld ns)", what,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    WriteLog(0, "Milestone", __LINE__, message);
}
