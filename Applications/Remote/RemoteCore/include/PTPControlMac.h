#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RcApplication.h"
#include "XpDateTime.h"
#include "XpString.h"


extern const char* const EXT_JPG;
extern const char* const EXT_ZRW;

// The capture being saved is the raw half of a RAW+JPEG pair.
extern std::atomic<bool> g_pairFile;

struct RECEIVE_DATA_INFO
{
    RECEIVE_DATA_INFO() { Cleanup(); }
    void Cleanup();

    XpStringT<char> m_path;
    std::uint32_t m_sequenceNumber;
    std::uint64_t m_size;
    EReceiveObjectFormat m_format;
    std::uint32_t m_remain;
    XpDateTime m_captureTime;
    bool m_isSRGB;
};

// The capture folders and the free-disk check.
XpStringT<char> GetCollectPath();
std::uint64_t GetFreeDisk(XpStringT<char> path);
bool isDiskFull();
// The chosen folder and the expected size of the next capture, which isDiskFull reads.
void SetCurrentFolderPath(const XpStringT<char>& path);
XpStringT<char> GetCurrentFolderPath();
extern std::atomic<std::uint64_t> g_estimatedPictureSize;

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

    // Names and publishes the downloaded object: 0, or 1 with the reason in the last error.
    short SaveData(bool sendToBrowser);
    short ResumeSaveData(bool sendToBrowser);
    bool ExistIndexFile(int index);
    long GetReceiveDataStatus(XpStringT<char>& name, XpStringT<char>& path, unsigned long& size);
    // Bytes of the file written so far × 100 / the object's size, while a file is written.
    int GetReceiveProgress() const;

    void SetReceiveDirectory(const XpStringT<char>& folder);
    XpStringT<char> GetReceiveDirectory();
    long GetReceiveStatus() const { return m_receiveStatus.load(); }
    void SetReceiveStatus(long status) { m_receiveStatus.store(status); }
    unsigned long GetLastError() const { return m_lastError.load(); }
    XpStringT<char> GetLastSavedFileName();

    // The download block: grows to the object's size plus 40 MiB (a multiple of 4), never shrinks.
    // False when it cannot grow; the old block is then gone and the capacity 0.
    bool EnsureImageBuffer(std::uint64_t objectSize);
    unsigned char* GetImageData() { return m_imageBlock.empty() ? nullptr : m_imageBlock.data() + 44; }
    std::uint64_t GetBufferCapacity() const { return m_bufferCapacity; }

    // For tests: a downloaded object as ReceiveData leaves it, and the write's failure point and a call
    // just before each publish.
    void SetDownloadedObjectForTesting(const std::string& bytes, EReceiveObjectFormat format, bool isSRGB);
    void SetSaveHooksForTesting(std::uint64_t failWriteAfter, std::function<void(const std::string&)> beforePublish);

    static void WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message);

    // For the hand-off thread: waits one cycle; false when the thread is asked to stop.
    bool WaitGACycle();

    RECEIVE_DATA_INFO m_current;
    RECEIVE_DATA_INFO m_previous;

private:
    std::string CaptureName(int index) const;

    // Strings and records shared with the progress and main threads are read and written under it;
    // the numbers are atomics.
    std::mutex m_stateLock;
    XpStringT<char> m_receiveDirectory;
    XpStringT<char> m_fileName;
    XpStringT<char> m_lastSavedFileName;
    std::atomic<long> m_receiveStatus{0};
    std::atomic<unsigned long> m_lastError{0};
    std::atomic<std::uint64_t> m_objectSize{0};
    std::atomic<std::uint64_t> m_bytesWritten{0};
    std::vector<unsigned char> m_imageBlock;
    std::uint64_t m_bufferCapacity = 0;
    std::uint64_t m_failWriteAfter = UINT64_MAX;
    std::function<void(const std::string&)> m_beforePublish;

    std::thread m_gaThread;
    std::mutex m_gaStopLock;
    std::condition_variable m_gaStopSignal;
    bool m_gaStop = false;
};
