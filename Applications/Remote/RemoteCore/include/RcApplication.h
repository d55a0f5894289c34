#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "XfApplication.h"
#include "XpDateTime.h"
#include "XpString.h"

// The operation log: one line per call from every thread, in the user's state folder (never the working
// folder, which may be any folder of the user's). Started afresh at every start of the program.
class RemoteLogFile
{
public:
    RemoteLogFile();
    virtual ~RemoteLogFile();
    RemoteLogFile(const RemoteLogFile&) = delete;
    RemoteLogFile& operator=(const RemoteLogFile&) = delete;

    // The log's full path: StateHome()/Tetherdesk/RemoteLog.txt; empty when there is no state folder.
    static std::string GetPath();

    // 0 when the log is open, else an errno value; a log that cannot be opened loses its lines.
    long Open();
    // Removes the log's file (a link of that name is removed, never followed); 0 or an errno value.
    long Remove();
    // Formats one line (cut at 16 383 bytes), appends " \r\n" and writes it with one write call, so lines
    // of several processes or threads never interleave; 0, or -1 when it was not written whole.
    long Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::recursive_mutex m_lock;
    int m_fd = -1;
};

enum EReceiveObjectFormat : std::uint32_t
{
    kReceiveFormatJpeg = 0x3801,
    kReceiveFormatZrw = 0xB101,
    kReceiveFormatNone = 0xFFFF,
};

class RcApplication : public XfApplication
{
public:
    RcApplication();
    ~RcApplication() override;

    static XpStringT<char> GetDefaultPath();
    std::vector<XpStringT<char>> LoadPathHistory();
    void SavePathHistory(const std::vector<XpStringT<char>>& history);
    void LoadIntervalSettings(bool& startNow, unsigned long& startHour, unsigned long& startMin,
                              unsigned long& intervMin, unsigned long& intervSec, unsigned long& intervCount);
    void SaveIntervalSettings(bool startNow, unsigned long startHour, unsigned long startMin, unsigned long intervMin,
                              unsigned long intervSec, unsigned long intervCount);
    int LoadIntervalVersionControl();
    bool LoadGallerioStatus();
    void SaveGallerioStatus(bool status);
    XpStringT<char> GetStringFromXML(const XpStringT<char>& prefix, unsigned long value);
    bool IsNotExistDir(const XpStringT<char>& displayPath);

    // The capture time (Exif DateTimeOriginal) and whether ColorSpace is sRGB, read from the object's own
    // bytes through the JPEG (0x3801) or TIFF (0xB101) reader, never past `length`; false without them.
    bool GetBufferInfo(unsigned char* data, unsigned long length, EReceiveObjectFormat format, XpDateTime& time,
                       bool& isSRGB);
    // The highest capture index among the folder's entries (not its subfolders) raises m_fileIndex.
    unsigned LocateFirstIndex(const XpStringT<char>& folder);
    // 8 characters without folder and extension whose last four are digits: their value, else 0.
    static unsigned GetIndexFromFileName(const XpStringT<char>& name);

    RemoteLogFile m_logFile;
    // Written by the main thread (folder changes) and the polling thread (saves).
    std::atomic<int> m_fileIndex{0};
};

// Creates the application object, loads "Strings.xml" and opens the registry "2.0"; always 0.
int InitApplication();
// For tests: called with the new object before its string table is loaded (to observe what it posts).
void SetApplicationCreatedHookForTesting(std::function<void(RcApplication*)> hook);
RcApplication* GetApplication();
void ExitApplication();

// What GetBufferInfo reads, without the application object.
bool ReadCaptureExif(unsigned char* data, unsigned long length, EReceiveObjectFormat format, XpDateTime& time,
                     bool& isSRGB);

// The decimal value of the first `count` characters, each taken as a digit.
int GetIntFromString(const char* text, unsigned long count);

// One log line: date, time, PTP_OK or PTP_FALSE by `result`, the function, the source line, the message.
void WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message);
// A log line "WHAT (monotonic N ns)" for the timed driver: when something a user waits for happened, on the
// system's monotonic clock, which the simulated camera's operation record also uses.
void WriteMilestone(const char* what);
