#pragma once

#include "plat/capture/LoopbackPtpTransport.h"
#include "plat/capture/PtpCodec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::capture
{

// The simulated camera's vendor operations.
inline constexpr uint16_t kVendorConnect = 0x9201;
inline constexpr uint16_t kVendorGetDeviceInfo = 0x9202;
inline constexpr uint16_t kVendorGetPropDesc = 0x9203;
inline constexpr uint16_t kVendorGetPropValue = 0x9204;
inline constexpr uint16_t kVendorSetPropValue = 0x9205;
inline constexpr uint16_t kVendorGetCtrlDesc = 0x9206;
inline constexpr uint16_t kVendorSetControl = 0x9207;
inline constexpr uint16_t kVendorGetAllExtDeviceProp = 0x9208;

inline constexpr uint16_t kPropCaptureBuffer = 0xD215;
inline constexpr uint16_t kPropBatteryRemaining = 0xD218;
inline constexpr uint16_t kPropCompressionSetting = 0x5004;

// Picture-quality values of 0x5004.
inline constexpr uint8_t kQualityJpeg = 0x03;
inline constexpr uint8_t kQualityRaw = 0x10;
inline constexpr uint8_t kQualityRawJpeg = 0x13;

inline constexpr uint16_t kPtpFormatJpeg = 0x3801;
inline constexpr uint16_t kPtpFormatRaw = 0xB101;

enum class CaptureKind
{
    jpeg,
    raw,
};

// The bytes of one capture. The simulated camera has no image code of its own.
struct CaptureObject
{
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint16_t format = kPtpFormatJpeg;
    std::string filename;
    uint32_t width = 0;
    uint32_t height = 0;
};

class CaptureSource
{
public:
    virtual ~CaptureSource() = default;
    // `sequence` is shared by the JPEG and raw halves of one release.
    virtual CaptureObject Make(CaptureKind kind, uint32_t sequence) = 0;
};

// Bytes of a fixed pattern that depends on the sequence number.
class PatternCaptureSource : public CaptureSource
{
public:
    explicit PatternCaptureSource(size_t jpegSize = 1 << 20, size_t rawSize = 2 << 20);
    CaptureObject Make(CaptureKind kind, uint32_t sequence) override;

private:
    size_t m_jpegSize;
    size_t m_rawSize;
};

struct SimFault
{
    enum class Kind
    {
        none,
        stall,     // stops inside `phase` (data-in after `bytes`)
        unplug,    // closes the link after `bytes` of the data phase
        shortData, // the data container says its length, `bytes` fewer come, then the response
        longData,  // `bytes` more than the container says
        bigHeader, // a data header larger than the host's area (by `bytes`)
        sizeLie,   // ObjectInfo says 0xFFFFFFF0
        malformed, // see Malformation
        busy,      // DeviceBusy for `count` operations
        refuse,    // handshake phase 3 fails
        noReady,   // 0xD215 never sets bit 15
    };
    enum class Phase
    {
        commandAnswer,
        dataIn,
        response,
    };
    enum class Malformation
    {
        shortLength,  // a response of length 8
        unknownType,  // type 7
        wrongId,      // another transaction id
        responseFirst, // OK before the data
        sixParams,    // a response of six parameters
    };

    Kind kind = Kind::none;
    Phase phase = Phase::dataIn;
    Malformation malformation = Malformation::shortLength;
    uint64_t bytes = 0;
    int count = 1;
    // 0: the next operation of any code; else only that operation (the others are served normally).
    uint16_t operation = 0;
};

// "stall:answer", "stall:data:1048576", "stall:response", "unplug:1048576", "short:100", "long:100",
// "bigheader:1", "sizelie", "malformed:length|type|id|early|params", "busy:3", "refuse",
// "connectivity:200", "noready", "flood:10000", each optionally followed by "@0x1009" for one operation.
bool ParseFaultSpec(const std::string& spec, SimFault& fault, int& floodCount, int& connectivity);

struct SimRecordEntry
{
    std::chrono::steady_clock::time_point when;
    uint16_t code = 0;
    uint32_t transactionId = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data; // the data-out phase's payload (set property, control), little-endian
    uint16_t response = 0;
    uint64_t bytesSent = 0;
};

struct SimOptions
{
    uint16_t connectivityVersion = 100;
    uint8_t quality = kQualityJpeg;
    int processingDelayMs = 300;
    int backlog = 0;
    uint64_t rateBytesPerSecond = 0; // 0: unthrottled
    uint16_t exposureProgram =
        0x0002; // 0x500E, set by the camera's dial: 1 manual, 2 program, 3 aperture, 4 shutter
    std::string manufacturer = "Tavu";
    std::string model = "Mireal Sim";
};

// A PTP responder with the vendor protocol of the camera link and the standard operations
// GetDeviceInfo, OpenSession, CloseSession, GetObjectHandles, GetObjectInfo, GetObject,
// InitiateCapture and GetPartialObject. It serves one link on a thread of its own.
class SimulatedCamera : private LoopbackClassHandler
{
public:
    explicit SimulatedCamera(SimOptions options = {}, std::shared_ptr<CaptureSource> source = nullptr);
    ~SimulatedCamera() override;

    // Serves `link` until Stop() or until the link closes.
    void Start(std::shared_ptr<LoopbackLink> link);
    void Stop();

    void SetFault(const SimFault& fault);
    void ClearFault();
    void SetRate(uint64_t bytesPerSecond) { m_rate.store(bytesPerSecond); }
    void SetConnectivityVersion(uint16_t version);
    void SetBatteryScript(std::vector<int8_t> values);
    // Sends `count` ObjectAdded events at once.
    void FloodEvents(int count);
    // Makes a release as the shutter would; returns the sequence number.
    uint32_t Release();

    std::vector<SimRecordEntry> Record();
    // The bytes of the oldest capture still in the buffer (empty when none).
    std::shared_ptr<const std::vector<uint8_t>> OldestObjectBytes();
    size_t BufferCount();
    // True while a stall holds a transaction (tests wait for it before they cancel).
    bool IsStalled() const { return m_stalled.load(); }
    bool SessionOpen();
    // A dataset of the camera's DeviceInfo, also used to seed the fuzzers.
    std::vector<uint8_t> DeviceInfoBytes();

private:
    struct Capture
    {
        uint32_t handle = 0;
        CaptureObject object;
        PtpObjectInfo info;
        std::chrono::steady_clock::time_point ready;
    };
    struct Property
    {
        uint16_t type = 0; // PTP data type code
        int64_t value = 0;
        int64_t defaultValue = 0;
        uint8_t form = 0;  // 0 none, 1 range, 2 enumeration
        std::vector<int64_t> values; // enumeration, or the ladder a stepped control walks
        int64_t minimum = 0, maximum = 0, step = 0;
    };

    void OnClassCancel(uint32_t transactionId) override;
    uint16_t OnClassGetStatus() override;
    void OnClassReset() override;

    void Serve();
    bool ReadTransfer(std::vector<uint8_t>& out, size_t limit);
    void Handle(const PtpContainer& command);
    uint16_t Dispatch(const PtpContainer& command, std::vector<uint8_t>& reply, std::shared_ptr<const std::vector<uint8_t>>& object,
                      size_t& objectOffset, size_t& objectSize, uint32_t* responseParams, int& responseCount,
                      bool& wantsDataOut, std::vector<uint8_t>& dataOut);
    bool SendDataIn(uint16_t code, uint32_t id, const uint8_t* head, size_t headSize,
                    std::shared_ptr<const std::vector<uint8_t>> owner, const uint8_t* body, size_t bodySize,
                    const SimFault& fault, uint64_t generation);
    bool SendResponse(uint16_t code, uint32_t id, const uint32_t* params, int count, const SimFault& fault,
                      uint64_t generation);
    bool Throttle(uint64_t bytes, uint64_t generation);
    bool StallUntilCancelled(uint64_t generation);
    void InitProperties();
    std::vector<uint8_t> Descriptor(uint16_t code);
    std::vector<uint8_t> AllValues();
    void SetPropertyFromBytes(uint16_t code, const std::vector<uint8_t>& bytes);
    void Step(uint16_t code, int64_t delta);
    void Control(uint16_t code, int64_t value);
    uint16_t BufferState();
    Capture* Find(uint32_t handle);
    void Remove(uint32_t handle);
    void SendEvent(uint16_t code, uint32_t param);
    SimFault TakeFault(uint16_t code);

    SimOptions m_options;
    std::shared_ptr<CaptureSource> m_source;
    std::shared_ptr<LoopbackLink> m_link;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_inTransaction{false};
    std::atomic<uint64_t> m_rate{0};

    std::mutex m_mutex; // everything below
    std::map<uint16_t, Property> m_properties;
    std::deque<Capture> m_buffer;
    uint32_t m_nextHandle = 1;
    uint32_t m_nextSequence = 1;
    bool m_sessionOpen = false;
    bool m_halfPressed = false;
    uint32_t m_handshakeA = 0, m_handshakeB = 0;
    int m_handshakePhase = 0;
    SimFault m_fault;
    int m_busyLeft = 0;
    bool m_noReady = false;
    bool m_refuse = false;
    std::vector<int8_t> m_batteryScript;
    size_t m_batteryIndex = 0;
    std::vector<SimRecordEntry> m_record;
};

} // namespace plat::capture
