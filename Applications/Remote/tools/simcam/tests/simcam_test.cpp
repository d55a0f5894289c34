#include "SimcamCaptures.h"

#include "plat/capture/CaptureResults.h"
#include "plat/capture/ImageCaptureService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace plat::capture;
namespace fs = std::filesystem;

namespace
{

// A hang guard, not a speed figure: a gone child is noticed from its closed socket, with no timer to wait
// for, and a loaded machine can still take a few hundred milliseconds to get there.
constexpr int kSlackMs = 2000;

// tetherdesk_simcam as a child on a socket in a folder of its own.
struct SimcamChild
{
    explicit SimcamChild(std::vector<std::string> options)
    {
        char pattern[] = "/tmp/simcam-test-XXXXXX";
        folder = mkdtemp(pattern);
        socket = folder + "/camera.sock";
        std::vector<std::string> args{SIMCAM_PROGRAM, "--socket", socket, "--delay", "0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, SIMCAM_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
        // A large raw template takes the child a while to make, many times longer in a sanitizer
        // build; the test's own time limit ends a child that never comes up.
        while (pid > 0 && !fs::exists(socket))
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                pid = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SimcamChild()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(folder);
    }
    void KillHard()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    std::string folder;
    std::string socket;
    pid_t pid = -1;
};

// Releases and reads the new capture's ObjectInfo; 0 or the failing result.
short ReleaseAndReadInfo(ImageCaptureService& service, DeviceRef device, PtpObjectInfo& info)
{
    size_t received = 0;
    std::vector<uint8_t> release = MakePassThroughBlock(kPtpInitiateCapture, {0, 0}, 1, false, 0);
    if (short r = service.SendPassThrough(device, release.data(), release.size(), received); r != 0)
        return r;
    std::vector<uint8_t> infoBlock = MakePassThroughBlock(kPtpGetObjectInfo, {kPtpOldestCaptureHandle}, 1, true, 1024);
    if (short r = service.SendPassThrough(device, infoBlock.data(), infoBlock.size(), received); r != 0)
        return r;
    return ParseObjectInfo(&infoBlock[kPassThroughHeaderSize], received, info);
}

// GetObject of the oldest capture of `size` bytes into `object`; 0 or the failing result.
short DownloadOldest(ImageCaptureService& service, DeviceRef device, uint32_t size, simcam::Bytes& object)
{
    std::vector<uint8_t> get = MakePassThroughBlock(kPtpGetObject, {kPtpOldestCaptureHandle}, 1, true, size);
    size_t received = 0;
    const short r = service.SendPassThrough(device, get.data(), get.size(), received);
    object.assign(get.begin() + kPassThroughHeaderSize, get.begin() + kPassThroughHeaderSize + long(received));
    return r;
}

struct KilledDownload
{
    short result = 0;
    long long msAfterKill = 0;    // from the kill signal
    long long msAfterEnd = 0;     // from the child's end (its memory freed, its socket closed)
};

// Downloads the oldest capture and kills the child `afterMs` into the transfer.
KilledDownload KillDuringDownload(SimcamChild& child, ImageCaptureService& service, DeviceRef device, uint32_t size,
                                  int afterMs)
{
    KilledDownload out;
    // The block is made first: zeroing tens of megabytes is no part of the transfer.
    std::vector<uint8_t> get = MakePassThroughBlock(kPtpGetObject, {kPtpOldestCaptureHandle}, 1, true, size);
    std::chrono::steady_clock::time_point done;
    std::thread transfer([&] {
        size_t received = 0;
        out.result = service.SendPassThrough(device, get.data(), get.size(), received);
        done = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    const auto killed = std::chrono::steady_clock::now();
    child.KillHard();
    const auto gone = std::chrono::steady_clock::now();
    transfer.join();
    out.msAfterKill = std::chrono::duration_cast<std::chrono::milliseconds>(done - killed).count();
    out.msAfterEnd = std::chrono::duration_cast<std::chrono::milliseconds>(done - gone).count();
    return out;
}

// The template with the shooting date `object` carries stamped in, as the simulator stamps a capture.
simcam::Bytes StampedLike(simcam::Bytes made, const simcam::Bytes& object)
{
    const simcam::StampPlaces places = simcam::FindStampPlaces(made);
    if (object.size() != made.size() || places.date == 0)
        return {};
    simcam::Stamp(made, places, std::string(reinterpret_cast<const char*>(&object[places.date]), 19), 1);
    return made;
}

// Threads of this process: one left blocked by a dead camera would stay in the count.
size_t ThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// ptp_probe with `arguments`; its exit code, with stdout and stderr in `text`.
int RunProbe(const std::string& arguments, std::string& text)
{
    std::FILE* pipe = popen((std::string(PTP_PROBE_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    text.clear();
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Simcam, TemplatesCarryTheStampPlacesAndTakeTheStamp)
{
    for (bool raw : {false, true})
    {
        simcam::Bytes bytes = raw ? simcam::MakeZrwTemplate(128, 96) : simcam::MakeJpegTemplate(320, 240);
        ASSERT_FALSE(bytes.empty()) << raw;
        const simcam::StampPlaces places = simcam::FindStampPlaces(bytes);
        ASSERT_NE(places.date, 0u) << raw;
        simcam::Stamp(bytes, places, "2031:02:03 04:05:06", 0xFFFF);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[places.date]), 19), "2031:02:03 04:05:06");
        if (!raw)
        {
            ASSERT_NE(places.colourSpace, 0u);
            EXPECT_EQ(bytes[places.colourSpace] | bytes[places.colourSpace + 1] << 8, 0xFFFF);
        }
    }
    // A cut-short file yields no places instead of a read past its end.
    simcam::Bytes jpeg = simcam::MakeJpegTemplate(64, 64);
    jpeg.resize(40);
    EXPECT_EQ(simcam::FindStampPlaces(jpeg).date, 0u);
}

// Captures are copied into buffers the camera has let go of; one it still holds is never written again.
TEST(Simcam, ACaptureStillHeldKeepsItsBytesAndAFreedBufferIsReused)
{
    const simcam::Bytes raw = simcam::MakeZrwTemplate(64, 48);
    simcam::TemplateCaptureSource source(simcam::MakeJpegTemplate(64, 48), raw, 64, 48);
    source.Prepare(CaptureKind::raw);
    EXPECT_EQ(source.PooledBuffers(), 1u);
    CaptureObject first = source.Make(CaptureKind::raw, 1);
    const simcam::Bytes firstBytes = *first.bytes;
    CaptureObject second = source.Make(CaptureKind::jpeg, 2);
    EXPECT_NE(second.bytes.get(), first.bytes.get());
    EXPECT_EQ(*first.bytes, firstBytes);

    const uint8_t* storage = first.bytes->data();
    first.bytes.reset();
    CaptureObject third = source.Make(CaptureKind::raw, 3);
    EXPECT_EQ(third.bytes->data(), storage);
    // A whole copy of the template with this capture's stamp, nothing of the buffer's last use.
    simcam::Bytes expected = raw;
    const simcam::StampPlaces places = simcam::FindStampPlaces(expected);
    simcam::Stamp(expected, places, std::string(reinterpret_cast<const char*>(&(*third.bytes)[places.date]), 19),
                  1);
    EXPECT_EQ(*third.bytes, expected);
    EXPECT_EQ(source.PooledBuffers(), 2u);
}

TEST(Simcam, CaptureOverTheSocketArrivesAsTheSimulatorMadeIt)
{
    SimcamChild child({"--size", "640x480"});
    ASSERT_TRUE(fs::exists(child.socket));
    ImageCaptureService service;
    service.SetUsbEnabled(false);
    const DeviceRef device = service.AddSimulatedCamera(child.socket);
    std::vector<CaptureDevice> devices;
    ASSERT_EQ(service.GetDeviceList(devices), 0);
    ASSERT_EQ(devices.size(), 1u);
    char name[64];
    ASSERT_EQ(service.GetDeviceName(device, name, sizeof name), 0);
    EXPECT_STREQ(name, "Tavu Mireal Sim");

    PtpObjectInfo info;
    ASSERT_EQ(ReleaseAndReadInfo(service, device, info), 0);
    EXPECT_EQ(info.objectFormat, kPtpFormatJpeg);
    simcam::Bytes object;
    ASSERT_EQ(DownloadOldest(service, device, info.compressedSize, object), 0);
    ASSERT_EQ(object.size(), info.compressedSize);
    // The same template made here, with the shooting date the simulator stamped.
    EXPECT_TRUE(object == StampedLike(simcam::MakeJpegTemplate(640, 480), object));
    EXPECT_EQ(service.CloseDevice(device), 0);
}

TEST(Simcam, AQualitySetOverTheLinkServesItsObjects)
{
    // Started in JPEG quality, as Tetherdesk starts it: the raw template is made all the same.
    SimcamChild child({"--size", "640x480"});
    ASSERT_TRUE(fs::exists(child.socket));
    ImageCaptureService service;
    service.SetUsbEnabled(false);
    const DeviceRef device = service.AddSimulatedCamera(child.socket);
    const simcam::Bytes jpegTemplate = simcam::MakeJpegTemplate(640, 480);
    const simcam::Bytes rawTemplate = simcam::MakeZrwTemplate(640, 480);
    struct Case
    {
        uint8_t quality;
        std::vector<uint16_t> formats;
    };
    for (const Case& c : {Case{kQualityRawJpeg, {kPtpFormatJpeg, kPtpFormatRaw}}, Case{kQualityRaw, {kPtpFormatRaw}},
                          Case{kQualityJpeg, {kPtpFormatJpeg}}})
    {
        SCOPED_TRACE(int(c.quality));
        std::vector<uint8_t> set = MakePassThroughBlock(kVendorSetPropValue, {kPropCompressionSetting}, 1, false, 1);
        set[kPassThroughHeaderSize] = c.quality;
        size_t received = 0;
        ASSERT_EQ(service.SendPassThrough(device, set.data(), set.size(), received), 0);
        PtpObjectInfo info;
        ASSERT_EQ(ReleaseAndReadInfo(service, device, info), 0);
        for (size_t i = 0; i < c.formats.size(); ++i)
        {
            if (i > 0)
            {
                std::vector<uint8_t> infoBlock =
                    MakePassThroughBlock(kPtpGetObjectInfo, {kPtpOldestCaptureHandle}, 1, true, 1024);
                ASSERT_EQ(service.SendPassThrough(device, infoBlock.data(), infoBlock.size(), received), 0);
                ASSERT_EQ(ParseObjectInfo(&infoBlock[kPassThroughHeaderSize], received, info), 0);
            }
            EXPECT_EQ(info.objectFormat, c.formats[i]);
            ASSERT_GT(info.compressedSize, 0u);
            simcam::Bytes object;
            ASSERT_EQ(DownloadOldest(service, device, info.compressedSize, object), 0);
            const bool raw = info.objectFormat == kPtpFormatRaw;
            EXPECT_TRUE(object == StampedLike(raw ? rawTemplate : jpegTemplate, object)) << raw;
        }
    }
    EXPECT_EQ(service.CloseDevice(device), 0);
}

TEST(Simcam, KilledMidTransferTheDeviceIsGone)
{
    SimcamChild child({"--size", "3000x2000", "--rate", "100000"});
    ASSERT_TRUE(fs::exists(child.socket));
    ImageCaptureService service;
    service.SetUsbEnabled(false);
    const DeviceRef device = service.AddSimulatedCamera(child.socket);
    PtpObjectInfo info;
    ASSERT_EQ(ReleaseAndReadInfo(service, device, info), 0);
    ASSERT_GT(info.compressedSize, 100000u);

    const KilledDownload killed = KillDuringDownload(child, service, device, info.compressedSize, 300);
    EXPECT_EQ(killed.result, kCaptureDeviceGone);
    EXPECT_LE(killed.msAfterKill, kSlackMs);
    size_t received = 0;
    std::vector<uint8_t> again = MakePassThroughBlock(kVendorGetPropValue, {0xD20F}, 1, true, 2);
    EXPECT_EQ(service.SendPassThrough(device, again.data(), again.size(), received), kCaptureDeviceGone);
}

TEST(Simcam, PtpProbeListsCapturesAndDownloadsTheJpeg)
{
    SimcamChild child({"--size", "640x480"});
    ASSERT_TRUE(fs::exists(child.socket));
    const std::string out = child.folder + "/out";
    fs::create_directories(out);
    const std::string command =
        std::string(PTP_PROBE_PROGRAM) + " --simulated " + child.socket + " --capture " + out + " --rate";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    EXPECT_EQ(pclose(pipe), 0) << text;
    EXPECT_NE(text.find("1 PTP device\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": Tavu Mireal Sim\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bulk rate:"), std::string::npos) << text;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "DSC00001.JPG");
    std::FILE* f = std::fopen(files[0].c_str(), "rb");
    ASSERT_NE(f, nullptr);
    simcam::Bytes object(fs::file_size(files[0]));
    ASSERT_EQ(std::fread(object.data(), 1, object.size(), f), object.size());
    std::fclose(f);
    EXPECT_TRUE(object == StampedLike(simcam::MakeJpegTemplate(640, 480), object));
}

TEST(Simcam, PtpProbeSaysWhatIsMissingAndChecksTheFolderBeforeTheShutter)
{
    SimcamChild child({"--size", "640x480"});
    ASSERT_TRUE(fs::exists(child.socket));
    std::string text;
    // A socket path with nothing there, and one whose server is gone.
    const std::string nowhere = child.folder + "/nowhere.sock";
    EXPECT_EQ(RunProbe("--simulated " + nowhere, text), 1);
    EXPECT_NE(text.find("no DeviceInfo (-9901: there is no socket " + nowhere + ")"), std::string::npos) << text;
    const std::string stale = child.folder + "/stale.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_EQ(RunProbe("--simulated " + stale, text), 1);
    EXPECT_NE(text.find("(-9901: nothing listens on " + stale + ")"), std::string::npos) << text;
    // Without a USB bus the count says why no camera on USB can be among it.
    if (!fs::exists("/sys/bus/usb/devices"))
    {
        EXPECT_NE(text.find("no USB bus here"), std::string::npos) << text;
    }

    // A missing folder is refused before the release: the next capture is still the camera's first.
    const std::string out = child.folder + "/out";
    EXPECT_EQ(RunProbe("--simulated " + child.socket + " --capture " + out, text), 2);
    EXPECT_NE(text.find("cannot write into " + out + ": no such folder"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(out));
    fs::create_directories(out);
    EXPECT_EQ(RunProbe("--simulated " + child.socket + " --capture " + out, text), 0) << text;
    EXPECT_TRUE(fs::exists(out + "/DSC00001.JPG")) << text;
}

TEST(Simcam, FortyMegabytesOverTheSocketThenKilledMidTransfer)
{
    // The race checker starts a thread of its own with the first one the process makes.
    std::thread([] {}).join();
    const size_t threadsBefore = ThreadCount();
    {
        // A raw capture of 5600 x 3744 is just over 40 MiB. The link is throttled to 100 MB/s so
        // that a kill 150 ms into a transfer lands in its middle.
        auto made = std::async(std::launch::async, [] { return simcam::MakeZrwTemplate(5600, 3744); });
        SimcamChild child({"--quality", "raw", "--size", "5600x3744", "--rate", "100000000"});
        ASSERT_TRUE(fs::exists(child.socket));
        ImageCaptureService service;
        service.SetUsbEnabled(false);
        const DeviceRef device = service.AddSimulatedCamera(child.socket);
        PtpObjectInfo info;
        ASSERT_EQ(ReleaseAndReadInfo(service, device, info), 0);
        EXPECT_EQ(info.objectFormat, kPtpFormatRaw);
        ASSERT_GE(info.compressedSize, 40u << 20);

        simcam::Bytes object;
        ASSERT_EQ(DownloadOldest(service, device, info.compressedSize, object), 0);
        ASSERT_EQ(object.size(), info.compressedSize);
        EXPECT_TRUE(object == StampedLike(made.get(), object));

        PtpObjectInfo second;
        ASSERT_EQ(ReleaseAndReadInfo(service, device, second), 0);
        // Timed from the child's end: the system takes a while to tear down a process that holds
        // two copies of the capture before its socket closes.
        const KilledDownload killed = KillDuringDownload(child, service, device, second.compressedSize, 150);
        EXPECT_EQ(killed.result, kCaptureDeviceGone);
        EXPECT_LE(killed.msAfterEnd, kSlackMs);
        size_t received = 0;
        std::vector<uint8_t> again = MakePassThroughBlock(kVendorGetPropValue, {0xD20F}, 1, true, 2);
        EXPECT_EQ(service.SendPassThrough(device, again.data(), again.size(), received), kCaptureDeviceGone);
        service.CloseDevice(device);
    }
    // Every thread the service and its transport started has ended.
    EXPECT_EQ(ThreadCount(), threadsBefore);
}
