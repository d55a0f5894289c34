#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IPTPControl.h"
#include "RcApplication.h"
#include "plat/capture/ImageCaptureService.h"
#include "XpDateTime.h"
#include "XpString.h"


extern const char* const EXT_JPG;
extern const char* const EXT_ZRW;

// The capture being saved is the raw half of a RAW+JPEG pair.
extern std::atomic<bool> g_pairFile;

// The download block's memory: the pages of an anonymous memory file mapped into this process, or
// plain memory where no such file can be made (then `fd` is -1). A capture is saved from the file by
// the kernel: on a virtual machine the kernel's first read of fresh pages through this process's
// addresses costs some 5 ms per MB, which every first capture after start would pay.
class RcImageBlock
{
public:
    RcImageBlock() = default;
    RcImageBlock(const RcImageBlock&) = delete;
    RcImageBlock& operator=(const RcImageBlock&) = delete;
    ~RcImageBlock() { reset(); }

    // False when neither kind can be had; the block is then empty.
    bool Allocate(std::size_t bytes);
    void reset();
    unsigned char* get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }
    int fd() const { return m_fd; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    int m_fd = -1;
};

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

// The image-capture service's names for a device and its list entry.
using ICAObject = plat::capture::DeviceRef;
using ICAObjectInfo = plat::capture::CaptureDevice;

// How a pass-through block travels: the message type "pass" with data of type "data". The connect,
// information, descriptor, set and control operations go as the common record, the poll and the object
// transfers as the polling one; the service runs one transaction at a time whichever is used.
struct ICAMessageRecord
{
    const char* name;
    std::uint32_t messageType;
    std::uint32_t dataType;
};
extern const ICAMessageRecord g_msgPB_common;
extern const ICAMessageRecord g_msgPB_Polling;

// The values of the last all-values poll, read by several threads: copied and changed only under
// PropValueListLock(), which the poll holds while it fills the map (never across a transaction).
extern std::map<unsigned long, unsigned long> g_mapPropValueList;
std::mutex& PropValueListLock();
std::map<unsigned long, unsigned long> CopyPropValueList();

// The camera link: one camera through the image-capture service, the download of its captures and the
// capture files. Its hand-off thread runs from construction until Release or destruction.
class PTPControlMac : public IPTPControl
{
public:
    explicit PTPControlMac(bool startHandOff = true);
    ~PTPControlMac() override;
    PTPControlMac(const PTPControlMac&) = delete;
    PTPControlMac& operator=(const PTPControlMac&) = delete;

    // The process's link: made once after a probe for 100 MiB, with its poll block (the download block
    // follows with the first transfer); null when memory is short. Destroying it runs Release and clears
    // the pointer.
    static PTPControlMac* CreateInstance();
    static PTPControlMac* m_pPTPCtrl;

    long Release() override;
    short Connect() override;
    // Clears the device; a transfer that runs is cancelled and the device closed. Every operation
    // after it answers -9901 (no device).
    short Disconnect() override;
    bool IsConnect() override { return m_isConnected.load(); }
    bool IsIntervalEnabled() override;
    short EnumDevicePropDesc() override;
    std::vector<unsigned short>& GetEnumWhiteBalance() override { return m_enumWhiteBalance; }
    std::vector<unsigned short>& GetEnumDriveMode() override { return m_enumDriveMode; }
    std::vector<unsigned char>& GetEnumTRE() override { return m_enumTRE; }
    std::vector<unsigned char>& GetEnumCompressionSetting() override { return m_enumCompressionSetting; }
    std::vector<unsigned char>& GetEnumImageSize() override { return m_enumImageSize; }
    std::vector<unsigned char>& GetEnumCCFilter() override { return m_enumCCFilter; }
    std::vector<unsigned char>& GetEnumAspectRatio() override { return m_enumAspectRatio; }
    std::vector<unsigned short>& GetEnumColorTemp() override { return m_enumColorTemp; }
    short ReceiveData(unsigned short remain, bool discard, bool sendToBrowser) override;
    short SetControlDevice(unsigned long code, PTP_DTC_DataType type, long value) override;
    short GetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long& value) override;
    short SetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long value) override;
    void SetReceiveDirectory(XpStringT<char> path) override;
    void SetLastError(long error) override { m_lastError.store(error); }
    long GetLastError() const override { return m_lastError.load(); }

    std::vector<unsigned short>& GetEnumSecondCompensation() { return m_enumSecondCompensation; }
    std::vector<unsigned short>& GetEnumISO() { return m_enumISO; }
    unsigned short GetConnectivityVersion() const { return m_connectivityVersion.load(); }
    ICAObject GetDevice() const { return m_device.load(); }
    // The last Connect found a camera that did not answer its handshake (refused its session, stayed
    // busy or timed out), as opposed to finding none.
    bool CameraDidNotAnswer() const { return m_cameraDidNotAnswer.load(); }

    // The steps of Connect.
    short ConnectDevice(ICAObject& object);
    short GetDeviceInfo();
    short RegisterEventNotification();

    // The all-values poll into `map` (entries added or overwritten); under PropValueListLock() when the
    // map is g_mapPropValueList.
    short GetAllDevicePropValue(std::map<unsigned long, unsigned long>& map);
    // One descriptor operation (0x9203 or 0x9206) with a data area of `len` bytes copied to `dst`;
    // `received` says how many of them the camera sent.
    short GetDescDataBlock(unsigned long operation, unsigned long code, unsigned char* dst, unsigned long len,
                           unsigned long* received = nullptr);
    short EnumPropDescUINT8(unsigned long code, std::vector<unsigned char>& values);
    short EnumPropDescUINT16(unsigned long code, std::vector<unsigned short>& values);
    short EnumCtrlDescUINT8(unsigned long code, std::vector<unsigned char>& values);
    short EnumCtrlDescUINT16(unsigned long code, std::vector<unsigned short>& values);

    // Transfers the waiting object into the download block: its size must be what the ObjectInfo said.
    short GetImageObject();
    // Transfers the waiting object into `buffer` in parts of 512 KiB.
    short GetPartialObject(unsigned char* buffer, unsigned long length);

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

    XpStringT<char> GetReceiveDirectory();
    long GetReceiveStatus() const { return m_receiveStatus.load(); }
    void SetReceiveStatus(long status) { m_receiveStatus.store(status); }
    // True only while an object transfer is under way: the receive status stays 1 after a transfer
    // that failed, when nothing is running any longer.
    bool IsTransferring() const { return m_transferring.load(); }
    XpStringT<char> GetLastSavedFileName();
    void ClearLastSavedFileName();

    // The download block: made by the first transfer, grows to the object's size plus 40 MiB (a multiple
    // of 4), never shrinks. Its bytes are left as they come: a transfer writes what is read of them.
    // False when it cannot grow; the old block is then gone and the capacity 0.
    bool EnsureImageBuffer(std::uint64_t objectSize);
    unsigned char* GetImageData() { return m_imageBlock ? m_imageBlock.get() + 44 : nullptr; }
    std::uint64_t GetBufferCapacity() const { return m_bufferCapacity; }
    // The largest object the link keeps: min(2 GiB, a quarter of physical memory). A larger one is read
    // through a small sink and dropped.
    static std::uint64_t ObjectSizeCap();

    // For tests: a downloaded object as ReceiveData leaves it, and the write's failure point and a call
    // just before each publish.
    void SetDownloadedObjectForTesting(const std::string& bytes, EReceiveObjectFormat format, bool isSRGB);
    void SetSaveHooksForTesting(std::uint64_t failWriteAfter, std::function<void(const std::string&)> beforePublish);
    // For tests: the device taken as connected without the handshake.
    void AttachDeviceForTesting(ICAObject device);

    static void WriteLog(short result, XpStringT<char> function, int line, XpStringT<char> message);

    // For the hand-off thread: waits one cycle; false when the thread is asked to stop.
    bool WaitGACycle();

    RECEIVE_DATA_INFO m_current;
    RECEIVE_DATA_INFO m_previous;

private:
    std::string CaptureName(int index) const;
    // One pass-through of `block` to the connected camera; -9901 when there is none. Disconnect waits
    // for the transactions counted here, cancelling them, before it closes the device.
    short SendMessage(const ICAMessageRecord& record, std::uint8_t* block, std::size_t size, std::size_t& received);
    short ReadDescriptor(unsigned long operation, unsigned long code, unsigned width, bool control,
                         std::vector<unsigned long>& values);
    short DiscardObject();

    // Strings and records shared with the progress and main threads are read and written under it;
    // the numbers are atomics.
    std::mutex m_stateLock;
    XpStringT<char> m_receiveDirectory;
    std::atomic<bool> m_isConnected{false};
    std::atomic<bool> m_cameraDidNotAnswer{false};
    std::atomic<long> m_receiveStatus{0};
    std::atomic<bool> m_transferring{false};
    std::atomic<ICAObject> m_device{0};
    XpStringT<char> m_fileName;
    XpStringT<char> m_lastSavedFileName;
    std::atomic<std::uint64_t> m_objectSize{0};
    std::uint64_t m_bufferCapacity = 0;
    std::atomic<long> m_lastError{0};
    std::thread m_gaThread;
    std::vector<unsigned short> m_enumWhiteBalance;
    std::vector<unsigned short> m_enumDriveMode;
    std::vector<unsigned short> m_enumSecondCompensation;
    std::vector<unsigned short> m_enumISO;
    std::vector<unsigned char> m_enumTRE;
    std::vector<unsigned char> m_enumCompressionSetting;
    std::vector<unsigned char> m_enumImageSize;
    std::vector<unsigned short> m_enumColorTemp;
    std::vector<unsigned char> m_enumCCFilter;
    std::vector<unsigned char> m_enumAspectRatio;
    std::atomic<unsigned short> m_connectivityVersion{0};

    std::atomic<int> m_inFlight{0};
    // The poll's block (1068 bytes) and the download block (44 + capacity), each made once and reused.
    std::mutex m_pollLock;
    std::vector<std::uint8_t> m_pollBlock;
    std::mutex m_downloadLock;
    RcImageBlock m_imageBlock;
    std::atomic<std::uint64_t> m_bytesWritten{0};
    std::uint64_t m_failWriteAfter = UINT64_MAX;
    std::function<void(const std::string&)> m_beforePublish;

    std::mutex m_gaStopLock;
    std::condition_variable m_gaStopSignal;
    bool m_gaStop = false;
};

extern PTPControlMac* g_pPTPCtrl;

// Creates the application object and the link; true when the link exists.
bool InitApp();
void FinalizeApp();
PTPControlMac* GetPTPCtrl();

// The steps and readers of the link as free functions: they act on the process's link (-9901 or 1
// without one).
short GetAllDevicePropValue(std::map<unsigned long, unsigned long>& map);
short GetDescDataBlock(unsigned long operation, unsigned long code, unsigned char* dst, unsigned long len);
short EnumPropDescUINT8(unsigned long code, std::vector<unsigned char>& values);
short EnumPropDescUINT16(unsigned long code, std::vector<unsigned short>& values);
short EnumCtrlDescUINT8(unsigned long code, std::vector<unsigned char>& values);
short EnumCtrlDescUINT16(unsigned long code, std::vector<unsigned short>& values);
short ConnectDevice(ICAObject& object);
short GetDeviceInfo();
short RegisterEventNotification();

// The service's device list (its count beside it; 1 when it has none), the camera test and the name.
short GetICADeviceList(std::vector<ICAObjectInfo>& list, unsigned long& count);
bool IsDeviceACamera(const ICAObjectInfo& info);
short GetDeviceName(ICAObject object, char* buffer, std::size_t size);
// The event callback: the program learns of changes by polling, so it does nothing.
void MyCompletion(plat::capture::DeviceRef device, const plat::capture::PtpEvent& event, void* reference);

// For tests: the service the link calls (null: the program's), and a function that carries each
// pass-through in its place (null: the service's SendPassThrough).
using PassThroughFunction = std::function<short(ICAObject, std::uint8_t*, std::size_t, std::size_t&)>;
void SetCaptureServiceForTesting(plat::capture::ImageCaptureService* service);
void SetPassThroughForTesting(PassThroughFunction passThrough);
plat::capture::ImageCaptureService& CaptureService();
