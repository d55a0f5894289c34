// The hand check of a camera: ptp_probe [--simulated SOCKET] [--capture FOLDER] [--rate]
// lists the PTP devices with their names and DeviceInfo (or why a device gave none, and that there is
// no USB bus when there is none); --capture checks that FOLDER can be written, releases with
// InitiateCapture, waits for ObjectAdded (or finds the object by GetObjectHandles) and downloads it into
// FOLDER; --rate reports the bulk rate of that download.

#include "plat/capture/CaptureResults.h"
#include "plat/capture/ImageCaptureService.h"
#include "plat/capture/UsbPtpTransport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat::capture;

namespace
{

// The largest object downloaded; a camera's size field beyond it is refused, not allocated.
constexpr uint32_t kMaxObject = 1u << 30;

// One block serves as request and reply: callers find the returned data in it from
// kPassThroughHeaderSize on, and `received` counts those data bytes without the header.
short Send(DeviceRef device, std::vector<uint8_t>& block, size_t& received)
{
    return SendPassThrough(device, block.data(), block.size(), received);
}

// Four hex digits per code with single spaces between: {0x1001, 0x100E} gives "1001 100E", an
// empty list gives an empty string.
std::string Join(const std::vector<uint16_t>& codes)
{
    std::string out;
    // A space, four digits and the terminating null take 6 of the 8 bytes.
    char text[8];
    for (uint16_t c : codes)
    {
        std::snprintf(text, sizeof text, "%s%04X", out.empty() ? "" : " ", c);
        out += text;
    }
    return out;
}

// Writes the bytes under a new name in the folder: a temporary first, published without replacing.
bool WriteNew(const std::string& folder, const std::string& name, const uint8_t* data, size_t size,
              std::string& path)
{
    // The temporary lies in the target folder itself because link() below cannot cross file
    // systems. O_EXCL makes open fail when that name is already there, so no existing file is
    // written over.
    const std::string temporary = folder + "/." + name + ".part";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write() may take fewer bytes than asked, so each round goes on from `done`. Leaving the loop
    // early keeps `done` below `size`, which `ok` then reports.
    while (done < size)
    {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The data is flushed before the final name exists, so a file found under that name has its
    // whole content on disk.
    const bool ok = done == size && fdatasync(fd) == 0;
    close(fd);
    // Unlike rename(), link() fails when the target exists, so an earlier download is kept. For
    // A.JPG the names tried are A.JPG, 1_A.JPG and so on up to 99_A.JPG; `path` holds the one that
    // worked.
    for (int i = 0; ok && i < 100; ++i)
    {
        path = folder + "/" + (i ? std::to_string(i) + "_" : "") + name;
        if (link(temporary.c_str(), path.c_str()) == 0)
        {
            unlink(temporary.c_str());
            return true;
        }
    }
    // Reached when the write or flush failed or no name could be linked; the partial file does not
    // stay behind.
    unlink(temporary.c_str());
    return false;
}

// Takes one picture through release, object handle, ObjectInfo, data and file, in that order,
// since each step needs the result of the one before. The return value, 0 or 1, becomes the
// program's exit code.
int Capture(DeviceRef device, const std::string& folder, bool rate)
{
    std::atomic<uint32_t> added{0};
    // Registered before the release, so an ObjectAdded that comes straight after it is not missed.
    // The callback hands the handle over through the atomic `added`, where 0 means that none has
    // come yet.
    RegisterEventNotification(
        [&](DeviceRef from, const PtpEvent& e, void*) {
            if (from == device && e.code == kPtpEventObjectAdded && e.paramCount > 0)
                added.store(e.params[0]);
        },
        nullptr);
    size_t received = 0;
    // PTP reads zero for storage and format as the device's own choice. The operation carries no
    // data, hence the size of 0.
    std::vector<uint8_t> release = MakePassThroughBlock(kPtpInitiateCapture, {0, 0}, 1, false, 0);
    if (const short r = Send(device, release, received); r != 0)
    {
        std::fprintf(stderr, "ptp_probe: InitiateCapture failed: %d\n", r);
        return 1;
    }
    uint32_t handle = 0;
    // At most 100 rounds with a pause of 50 ms, about 5 seconds plus the time the requests
    // themselves take.
    for (int i = 0; i < 100 && !handle; ++i)
    {
        handle = added.load();
        if (handle)
            break;
        // Without events, the newest handle of the list.
        std::vector<uint8_t> handles = MakePassThroughBlock(kPtpGetObjectHandles, {0xFFFFFFFF, 0, 0}, 1, true, 4096);
        // The reply is a 32-bit count followed by that many 32-bit handles, so 8 bytes are the
        // least that can hold one handle.
        if (Send(device, handles, received) == 0 && received >= 8)
        {
            const uint32_t count = LoadU32(&handles[kPassThroughHeaderSize]);
            // A list cut short by the 4096 bytes of room is passed over. With a count of 3 the
            // list needs 4 + 12 = 16 bytes, and its last handle starts at byte 12 after the
            // header.
            if (count && 4 + size_t(count) * 4 <= received)
                handle = LoadU32(&handles[kPassThroughHeaderSize + 4 * count]);
        }
        if (!handle)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!handle)
    {
        std::fprintf(stderr, "ptp_probe: no new object\n");
        return 1;
    }
    std::vector<uint8_t> infoBlock = MakePassThroughBlock(kPtpGetObjectInfo, {handle}, 1, true, 4096);
    PtpObjectInfo info;
    // The reply is parsed only after a successful request, since `received` tells the parser how
    // many bytes it may read.
    if (Send(device, infoBlock, received) != 0 ||
        ParseObjectInfo(&infoBlock[kPassThroughHeaderSize], received, info) != 0)
    {
        std::fprintf(stderr, "ptp_probe: GetObjectInfo failed\n");
        return 1;
    }
    if (info.compressedSize > kMaxObject)
    {
        std::fprintf(stderr, "ptp_probe: object of %u bytes refused\n", info.compressedSize);
        return 1;
    }
    std::vector<uint8_t> object = MakePassThroughBlock(kPtpGetObject, {handle}, 1, true, info.compressedSize);
    // The clock runs around the transfer alone, so --rate leaves out the wait for the object and
    // the writing of the file.
    const auto start = std::chrono::steady_clock::now();
    const short r = Send(device, object, received);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A transfer that reports success but delivers another number of bytes than ObjectInfo
    // announced fails too.
    if (r != 0 || received != info.compressedSize)
    {
        std::fprintf(stderr, "ptp_probe: GetObject failed: %d (%zu of %u bytes)\n", r, received, info.compressedSize);
        return 1;
    }
    // The camera's file name, without any folder part.
    std::string name = info.filename;
    // Cutting at the last slash of either kind keeps the file inside `folder`: "DCIM/100/A.JPG"
    // becomes "A.JPG".
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    // A name that ended in a slash is empty by now, and "." and ".." are folders; handle 7 then
    // gives "capture_7".
    if (name.empty() || name == "." || name == "..")
        name = "capture_" + std::to_string(handle);
    std::string path;
    if (!WriteNew(folder, name, &object[kPassThroughHeaderSize], received, path))
    {
        std::fprintf(stderr, "ptp_probe: cannot write into %s\n", folder.c_str());
        return 1;
    }
    std::printf("downloaded %s (%zu bytes)\n", path.c_str(), received);
    // Megabytes are decimal: 24,000,000 bytes in 2 seconds print as 12.0 MB/s. A measured time of
    // zero prints 0.0 instead of dividing by it.
    if (rate)
        std::printf("bulk rate: %.1f MB/s\n", seconds > 0 ? received / seconds / 1e6 : 0.0);
    return 0;
}

// Why a device gave no DeviceInfo, in words; `socket` is the simulated camera's when it is that device.
std::string Reason(short result, const std::string& socket)
{
    if (result == kCaptureAccessDenied)
        return ": access denied";
    if (result == kCaptureBusy)
        return ": another program holds it";
    if (result == kCaptureDeviceGone)
        return ": the device is gone";
    if (result == kCaptureTimedOut)
        return ": the device did not answer";
    // The socket is looked at only now, after the failure: a missing path, then a path of another
    // kind, and what remains is a socket nobody answers on.
    if (result == kCaptureNoDevice && !socket.empty())
    {
        struct stat st;
        if (stat(socket.c_str(), &st) != 0)
            return ": there is no socket " + socket;
        if (!S_ISSOCK(st.st_mode))
            return ": " + socket + " is not a socket";
        return ": nothing listens on " + socket;
    }
    if (result == kCaptureNoDevice)
        return ": the device cannot be opened";
    // Other results add no words; the caller prints the number in any case.
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    std::string simulated, folder;
    bool rate = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // An option that lacks its value fails the `i + 1 < argc` test and falls through to the
        // usage message.
        if (a == "--simulated" && i + 1 < argc)
            simulated = argv[++i];
        else if (a == "--capture" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--rate")
            rate = true;
        else
        {
            std::fprintf(stderr, "usage: ptp_probe [--simulated SOCKET] [--capture FOLDER] [--rate]\n");
            return 2;
        }
    }
    // Checked before the shutter is released: a picture taken for a folder that cannot hold it is lost.
    if (!folder.empty())
    {
        struct stat st;
        // access() is called only for an existing folder, so errno below is its own. Making a file
        // in a folder takes both write and search permission.
        const bool folderExists = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folderExists || access(folder.c_str(), W_OK | X_OK) != 0)
        {
            std::fprintf(stderr, "ptp_probe: cannot write into %s: %s\n", folder.c_str(),
                         folderExists ? std::strerror(errno) : "no such folder");
            return 2;
        }
    }
    DeviceRef simulatedRef = 0;
    // Added before the list is taken, so that the simulated camera can be part of it.
    if (!simulated.empty())
        simulatedRef = AddSimulatedCamera(simulated);
    std::vector<CaptureDevice> devices;
    GetDeviceList(devices);
    std::printf("%zu PTP device%s\n", devices.size(), devices.size() == 1 ? "" : "s");
    if (!UsbPtpTransport::BusesPresent())
        std::printf("no USB bus here: a camera on USB cannot be listed\n");
    // No device at all counts as a failure, and so does a device that gives no name below.
    int result = devices.empty() ? 1 : 0;
    bool firstAnswered = false;
    for (const CaptureDevice& d : devices)
    {
        char name[256] = "";
        const short r = GetDeviceName(d.ref, name, sizeof name);
        if (r != 0)
        {
            std::printf("device %u: no DeviceInfo (%d%s)\n", d.ref, r,
                        Reason(r, d.ref == simulatedRef ? simulated : std::string()).c_str());
            result = 1;
            continue;
        }
        // Only the first device is used for --capture, so only its answer decides whether the
        // shutter may be released.
        if (d.ref == devices.front().ref)
            firstAnswered = true;
        std::printf("device %u: %s\n", d.ref, name);
        size_t received = 0;
        // These details are extra: when the request or the parsing fails, the lines are left out
        // and the exit code stays.
        std::vector<uint8_t> block = MakePassThroughBlock(kPtpGetDeviceInfo, {}, 1, true, 64 * 1024);
        PtpDeviceInfo info;
        if (Send(d.ref, block, received) == 0 &&
            ParseDeviceInfo(&block[kPassThroughHeaderSize], received, info) == 0)
        {
            std::printf("  standard version %u, vendor extension %08X version %u \"%s\"\n", info.standardVersion,
                        info.vendorExtensionId, info.vendorExtensionVersion, info.vendorExtensionDesc.c_str());
            std::printf("  model %s, version %s, serial number %s\n", info.model.c_str(), info.deviceVersion.c_str(),
                        info.serialNumber.c_str());
            std::printf("  operations %s\n  events %s\n  properties %s\n", Join(info.operations).c_str(),
                        Join(info.events).c_str(), Join(info.properties).c_str());
        }
    }
    // The capture's result replaces that of the listing. When the first device did not answer,
    // `result` is already 1 and no picture is taken.
    if (!folder.empty() && firstAnswered)
        result = Capture(devices.front().ref, folder, rate);
    for (const CaptureDevice& d : devices)
        CloseDevice(d.ref);
    return result;
}
