// The remote program's capture path: publishing a 30 MB capture (temporary, fdatasync, no-replace
// rename) against a plain write and fdatasync of the same bytes in the same folder, the all-values
// walk of a full poll reply, the poll's round trip with its map fill over the simulator's socket, and
// the link's shutter → published file (release control, the wait for the capture, ReceiveData) over the
// socket, the simulator's processing delay set to 0; the time the simulator takes to make the capture's
// bytes while it answers the release is shown apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcPtpData.h"
#include "XpTestSupport.h"
#include "plat/capture/ImageCaptureService.h"
#include "plat/capture/SimCameraServer.h"
#include "plat/capture/SimulatedCamera.h"

namespace
{

constexpr std::size_t kCaptureSize = 30'000'000;

struct Folder
{
    Folder() : env{{"XDG_STATE_HOME", folder.Path("state")}, {"XDG_CONFIG_HOME", folder.Path("config")}} {}
    xptest::TempFolder folder{"remotelink-bench", std::filesystem::current_path().string()};
    xptest::ScopedEnv env;
};

void BM_PublishCapture(benchmark::State& state)
{
    Folder folder;
    InitApplication();
    {
        PTPControlMac link(false);
        link.SetReceiveDirectory(folder.folder.Path("").c_str());
        link.SetDownloadedObjectForTesting(std::string(kCaptureSize, 'c'), kReceiveFormatJpeg, true);
        for (auto _ : state)
        {
            link.SetReceiveStatus(2);
            if (link.SaveData(false) != 0)
                state.SkipWithError("save failed");
            state.PauseTiming();
            for (const auto& entry : std::filesystem::directory_iterator(folder.folder.Path("")))
                if (entry.path().extension() == ".JPG")
                    std::filesystem::remove(entry.path());
            GetApplication()->m_fileIndex = 0;
            state.ResumeTiming();
        }
    }
    ExitApplication();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCaptureSize));
}
BENCHMARK(BM_PublishCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteAndSync(benchmark::State& state)
{
    Folder folder;
    const std::string bytes(kCaptureSize, 'c');
    const std::string path = folder.folder.Path("plain.JPG");
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(1 << 20, bytes.size() - done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::fdatasync(fd);
        ::close(fd);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCaptureSize));
}
BENCHMARK(BM_PlainWriteAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllValuesWalk(benchmark::State& state)
{
    // A full 1024-byte reply of 16-bit records.
    std::vector<std::uint8_t> reply(1024, 0);
    const std::size_t records = (1024 - 8) / 6;
    reply[0] = static_cast<std::uint8_t>(records);
    for (std::size_t i = 0; i < records; ++i)
    {
        reply[8 + i * 6] = static_cast<std::uint8_t>(i);
        reply[8 + i * 6 + 1] = 0xD2;
        reply[8 + i * 6 + 2] = 4;
        reply[8 + i * 6 + 4] = static_cast<std::uint8_t>(i * 3);
    }
    std::map<unsigned long, unsigned long> values;
    for (auto _ : state)
    {
        WalkAllDevicePropValues(reply.data(), reply.size(), values);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_AllValuesWalk);

// The simulated camera served on a socket in this process, connected through the link.
struct SocketCamera
{
    explicit SocketCamera(plat::capture::SimOptions options, std::size_t captureSize)
        : camera(options, std::make_shared<plat::capture::PatternCaptureSource>(captureSize, captureSize)),
          server(camera, folder.folder.Path("camera.sock"))
    {
        ok = server.Start();
        service.SetUsbEnabled(false);
        service.AddSimulatedCamera(server.SocketPath());
        SetCaptureServiceForTesting(&service);
        InitApp();
        ok = ok && GetPTPCtrl() != nullptr && GetPTPCtrl()->Connect() == 0;
        if (ok)
            GetPTPCtrl()->SetReceiveDirectory(folder.folder.Path("").c_str());
    }
    ~SocketCamera()
    {
        delete PTPControlMac::m_pPTPCtrl;
        SetCaptureServiceForTesting(nullptr);
        ExitApplication();
    }

    Folder folder;
    plat::capture::SimulatedCamera camera;
    plat::capture::SimCameraServer server;
    plat::capture::ImageCaptureService service;
    bool ok = false;
};

void BM_PollOverSocket(benchmark::State& state)
{
    plat::capture::SimOptions options;
    options.processingDelayMs = 0;
    SocketCamera rig(options, 1000);
    if (!rig.ok)
    {
        state.SkipWithError("no camera");
        return;
    }
    for (auto _ : state)
        if (GetAllDevicePropValue(g_mapPropValueList) != 0)
            state.SkipWithError("poll failed");
}
BENCHMARK(BM_PollOverSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Argument: the capture's size; the second, the link's rate in bytes per second (0: unthrottled).
void BM_ShutterToPublished(benchmark::State& state)
{
    plat::capture::SimOptions options;
    options.processingDelayMs = 0;
    options.rateBytesPerSecond = static_cast<std::uint64_t>(state.range(1));
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    SocketCamera rig(options, size);
    if (!rig.ok)
    {
        state.SkipWithError("no camera");
        return;
    }
    PTPControlMac& link = *GetPTPCtrl();
    // The simulator makes the capture's bytes while it answers the release: its share, shown apart.
    double releaseSeconds = 0;
    double downloadSeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        long buffer = 0;
        if (link.SetControlDevice(0xD2C7, PTP_DTC_UINT16, 2) != 0)
            state.SkipWithError("release failed");
        while ((buffer & 0x8000) == 0 && link.GetDevicePropertyValue(0xD215, PTP_DTC_UINT16, buffer) == 0)
        {
        }
        const auto ready = std::chrono::steady_clock::now();
        if (link.ReceiveData(0, false, false) != 0)
            state.SkipWithError("download failed");
        const auto saved = std::chrono::steady_clock::now();
        releaseSeconds += std::chrono::duration<double>(ready - start).count();
        downloadSeconds += std::chrono::duration<double>(saved - ready).count();
        state.PauseTiming();
        for (const auto& entry : std::filesystem::directory_iterator(rig.folder.folder.Path("")))
            if (entry.path().extension() == ".JPG")
                std::filesystem::remove(entry.path());
        GetApplication()->m_fileIndex = 0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["release_ms"] = benchmark::Counter(releaseSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["download_save_ms"] = benchmark::Counter(downloadSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShutterToPublished)
    ->Args({12'000'000, 0})
    ->Args({12'000'000, 35'000'000})
    ->Args({30'000'000, 35'000'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
