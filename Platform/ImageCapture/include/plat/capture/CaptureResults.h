#pragma once

// Results of the image-capture service. A PTP response other than OK is returned as its own
// (positive) code; the service's own failures are these negative numbers.
namespace plat::capture
{

inline constexpr short kCaptureOk = 0;
inline constexpr short kCaptureNoDevice = -9901;        // no such device, or not open
inline constexpr short kCaptureTimedOut = -9902;        // no progress within the stall limit
inline constexpr short kCaptureDeviceGone = -9903;      // unplugged, closed, or failed twice in a row
inline constexpr short kCaptureProtocolError = -9904;   // malformed container, wrong type or id, bad length
inline constexpr short kCaptureOverflow = -9905;        // more data than the caller's area
inline constexpr short kCaptureCancelled = -9906;       // CancelTransfers or CloseDevice from another thread
inline constexpr short kCaptureAccessDenied = -9907;    // the device node may not be opened by this user
inline constexpr short kCaptureBusy = -9908;            // another program holds the interface

// PTP response codes the service itself looks at.
inline constexpr unsigned short kPtpResponseOk = 0x2001;
inline constexpr unsigned short kPtpResponseDeviceBusy = 0x2019;
inline constexpr unsigned short kPtpResponseSessionAlreadyOpen = 0x201E;

} // namespace plat::capture
