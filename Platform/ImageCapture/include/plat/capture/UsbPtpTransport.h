#pragma once

#include "plat/capture/ImageCaptureService.h"
#include "plat/capture/PtpTransport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::capture
{

struct UsbEndpointDesc
{
    uint8_t address = 0;    // bit 7: in
    uint8_t attributes = 0; // bits 0-1: 2 bulk, 3 interrupt
    uint16_t maxPacketSize = 0;
};

struct UsbInterfaceDesc
{
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubclass = 0;
    uint8_t interfaceProtocol = 0;
    std::vector<UsbEndpointDesc> endpoints;
};

// The still-image interface of a device: class 6, subclass 1, protocol 1, with a bulk-in and a
// bulk-out endpoint; the interrupt-in endpoint is optional (without it there are no events).
struct UsbPtpEndpoints
{
    uint8_t interfaceNumber = 0;
    uint8_t alternate = 0;
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    uint8_t interruptIn = 0; // 0: none
    uint16_t packetSize = 512;
};

// The interfaces of a configuration descriptor (bytes as the device sends them); descriptors
// that run past the end are ignored.
std::vector<UsbInterfaceDesc> ParseConfigurationDescriptor(const uint8_t* bytes, size_t size);
bool SelectPtpInterface(const std::vector<UsbInterfaceDesc>& interfaces, UsbPtpEndpoints& out);

// The libusb calls the transport makes on one open device; results are libusb's (0 or a
// negative LIBUSB_ERROR_…). A fake table stands in for a device in the tests.
class UsbCalls
{
public:
    virtual ~UsbCalls() = default;
    virtual int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int& transferred, unsigned timeoutMs) = 0;
    virtual int InterruptTransfer(uint8_t endpoint, uint8_t* data, int length, int& transferred,
                                  unsigned timeoutMs) = 0;
    // The number of bytes moved, or a negative libusb error.
    virtual int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                uint16_t length, unsigned timeoutMs) = 0;
    virtual int ClearHalt(uint8_t endpoint) = 0;
    virtual int ClaimInterface(int number) = 0;
    virtual int ReleaseInterface(int number) = 0;
    virtual int SetAlternate(int number, int alternate) = 0;
    virtual int SetAutoDetachKernelDriver(bool enable) = 0;
};

// A libusb error as a service result.
short UsbResult(int libusbError);

struct UsbDeviceCandidate
{
    std::string key; // bus and port path: stable while the device stays plugged in
    TransportOpener opener;
};

class UsbPtpTransport final : public PtpTransport
{
public:
    // Transfers wait in slices of this length, so a cancel is seen between two of them.
    static constexpr unsigned kSliceMs = 100;

    // Claims the interface (the kernel driver detached automatically); kCaptureAccessDenied or
    // kCaptureBusy as the claim answers.
    static std::unique_ptr<UsbPtpTransport> Open(std::unique_ptr<UsbCalls> calls, const UsbPtpEndpoints& endpoints,
                                                 short& result);
    // Still-image devices on the buses this user can see; empty when libusb cannot start.
    static std::vector<UsbDeviceCandidate> ListDevices();
    // Whether the system has a USB bus whose devices libusb can list.
    static bool BusesPresent();
    ~UsbPtpTransport() override;

    short BulkOut(const uint8_t* data, size_t size, const TransferWait& wait) override;
    short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait) override;
    short InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs) override;
    bool HasInterrupt() const override { return m_endpoints.interruptIn != 0; }
    short ClassCancel(uint32_t transactionId) override;
    short ClassGetStatus(uint16_t& status) override;
    short ClassReset() override;
    short ClearHalt() override;
    size_t MaxPacketSize() const override { return m_endpoints.packetSize; }

protected:
    void WakeWaiters() override {}

private:
    UsbPtpTransport(std::unique_ptr<UsbCalls> calls, const UsbPtpEndpoints& endpoints);
    // One transfer in slices: complete, short, or failed.
    short Transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved, const TransferWait& wait);

    std::unique_ptr<UsbCalls> m_calls;
    UsbPtpEndpoints m_endpoints;
    std::vector<uint8_t> m_stage; // the rest of a read the caller asked less than a packet of
    size_t m_stageBegin = 0;
    size_t m_stageEnd = 0;
    bool m_stageEndsTransfer = false;
};

} // namespace plat::capture
