#pragma once

#include "plat/capture/PtpSession.h"
#include "plat/capture/PtpTransport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The image-capture service the camera link calls: a device list, the device name, one PTP
// transaction per pass-through block, event notification, cancel and close. Results are those of
// CaptureResults.h: 0 for response OK, any other response code as it came.
namespace plat::capture
{

using DeviceRef = uint32_t; // 0 is never a device

inline constexpr uint32_t kObjectTypeDevice = 0x69636476; // 'icdv'
inline constexpr uint32_t kSubtypeCamera = 0x636D7261;    // 'cmra'

// The pass-through block: a 44-byte header of 32-bit little-endian fields, then the data area.
inline constexpr size_t kPassThroughHeaderSize = 44;
inline constexpr size_t kPassThroughCommand = 0;
inline constexpr size_t kPassThroughResult = 4;
inline constexpr size_t kPassThroughInputCount = 8;
inline constexpr size_t kPassThroughOutputCount = 12;
inline constexpr size_t kPassThroughParams = 16;
inline constexpr size_t kPassThroughDataUsage = 32;
inline constexpr size_t kPassThroughFlags = 36;
inline constexpr size_t kPassThroughDataSize = 40;
inline constexpr int kPassThroughMaxParams = 4;
// A bit of the flags field: a data-in phase longer than the data area is read through it in parts and
// dropped; `received` counts every byte.
inline constexpr uint32_t kPassThroughFlagDiscardData = 0x100;

// A zeroed block for one operation: its code, input parameters (at most four), the number of
// response parameters asked for, and a data area of `dataSize` bytes that the camera fills
// (`dataIn`) or that is sent to it.
std::vector<uint8_t> MakePassThroughBlock(uint32_t code, const std::vector<uint32_t>& params, uint32_t outputs,
                                          bool dataIn, uint32_t dataSize);

struct CaptureDevice
{
    DeviceRef ref = 0;
    uint32_t objectType = kObjectTypeDevice;
    uint32_t subtype = kSubtypeCamera;
};

// Makes the transport of one device when it is first used; null with `result` set on failure.
using TransportOpener = std::function<std::unique_ptr<PtpTransport>(short& result)>;
using CaptureEventCallback = std::function<void(DeviceRef device, const PtpEvent& event, void* reference)>;

class ImageCaptureService
{
public:
    ImageCaptureService();
    ~ImageCaptureService();
    ImageCaptureService(const ImageCaptureService&) = delete;
    ImageCaptureService& operator=(const ImageCaptureService&) = delete;

    // The program's service.
    static ImageCaptureService& Shared();

    // USB still-image devices, then the devices added here. Never fails for want of a camera.
    short GetDeviceList(std::vector<CaptureDevice>& devices);
    // The device name: DeviceInfo's Manufacturer and Model, cut to fit `size` with its terminator.
    short GetDeviceName(DeviceRef device, char* buffer, size_t size);
    // One transaction for the block; `received` is how many bytes of a data-in phase came.
    short SendPassThrough(DeviceRef device, uint8_t* block, size_t blockSize, size_t& received);
    short RegisterEventNotification(CaptureEventCallback callback, void* reference);
    // Any thread: a call blocked on this device returns kCaptureCancelled.
    short CancelTransfers(DeviceRef device);
    // Cancels what runs, closes the session and the transport.
    short CloseDevice(DeviceRef device);

    // The simulated camera served over a socket (tetherdesk_simcam).
    DeviceRef AddSimulatedCamera(const std::string& socketPath);
    // Any other transport (the in-process camera of the tests).
    DeviceRef AddDevice(const std::string& key, TransportOpener opener);
    // Whether USB devices are listed (the tests of the facade leave them out).
    void SetUsbEnabled(bool enabled);
    void SetStallLimit(int ms);
    // The session of an open device (tests read its dropped-event count); null when closed.
    std::shared_ptr<PtpSession> SessionOf(DeviceRef device);

private:
    struct Device;
    std::shared_ptr<Device> Find(DeviceRef device);
    short Open(Device& device, bool withSession);
    void Deliver(DeviceRef device, const PtpEvent& event);

    std::mutex m_mutex; // the table and the callback; never held across a transfer
    std::vector<std::shared_ptr<Device>> m_devices;
    DeviceRef m_nextRef = 1;
    CaptureEventCallback m_callback;
    void* m_reference = nullptr;
    bool m_usb = true;
    int m_stallMs = PtpSession::kDefaultStallMs;
};

// The service as the camera link calls it (ImageCaptureService::Shared()).
short GetDeviceList(std::vector<CaptureDevice>& devices);
short GetDeviceName(DeviceRef device, char* buffer, size_t size);
short SendPassThrough(DeviceRef device, uint8_t* block, size_t blockSize, size_t& received);
short RegisterEventNotification(CaptureEventCallback callback, void* reference);
short CancelTransfers(DeviceRef device);
short CloseDevice(DeviceRef device);
DeviceRef AddSimulatedCamera(const std::string& socketPath);

} // namespace plat::capture
