// Batch throughput: four generated 24 MP raw files (6000 x 4000 developable ZRW with a camera preview
// and Exif date, written once before anything is timed) turned into JPEG (sRGB, high quality) by a
// real batch run of a started application, driven as the progress dialog drives it: start, the
// progress dialog's start notification, then waiting for the run's end notification. The batch works
// through its files one after the other on its own thread; within a file the raw layer's loader develops
// on its four rendering workers and its pixel step on as many bands, and the JPEG is encoded on the
// batch thread. The conversion manager's workers take no part.
//
// BM_BatchToJpeg reports files per minute for each repetition. BM_BatchPeakMemory runs the batch in a
// forked child (a fresh peak, nothing kept from earlier runs) and reports the peak resident memory the
// run added, whole and per source pixel: the files go one at a time, so the run's peak is one file's.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfViewBatch.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "XpPeakMemory.h"
#include "XpPathUtil.h"
#include "XpTestSupport.h"
#include "BenchRunFolder.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

namespace
{

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kFiles = 4;

std::string Root()
{
    return benchsupport::RunFolder("batch_bench");
}

// The sources, generated once: one camera file written under four names (the generator's memory is
// gone before anything is measured). Empty when they cannot be written.
const std::vector<std::string>& Sources()
{
    static const std::vector<std::string> sources = [] {
        std::vector<std::string> paths;
        const std::string root = Root();
        if (root.empty())
            return paths;
        const rawfixture::Bytes bytes = rawfixture::AddCameraExtras(
            rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(kWidth, kHeight)),
            rawfixture::SolidJpeg(640, 480, {100, 100, 100}), "2025:01:02 03:04:05");
        const std::string content(bytes.begin(), bytes.end());
        for (int i = 1; i <= kFiles; ++i)
        {
            const std::string path = root + "/src/DSC" + std::to_string(i) + ".ZRW";
            std::filesystem::create_directories(root + "/src");
            if (!xptest::WriteFile(path, content))
                return std::vector<std::string>();
            paths.push_back(path);
        }
        // The string table gives the quality and the name written as the software.
        const std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>Strings</key><dict>\n"
                                  "<key>ApplicationName</key><string>Batch Bench</string>\n"
                                  "<key>Quality</key><dict><key>HighValue</key><string>85</string></dict>\n"
                                  "</dict>\n</dict>\n</plist>\n";
        std::filesystem::create_directories(root + "/Resources");
        std::filesystem::create_directories(root + "/home");
        if (!xptest::WriteFile(root + "/Resources/Strings.xml", table))
            return std::vector<std::string>();
        return paths;
    }();
    return sources;
}

// Waits for the end of a run.
class EndWaiter : public IHfNotificationObserver
{
public:
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() != hfNotifyBatchEnded)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_ends;
        m_changed.notify_all();
    }
    bool WaitFor(long ends)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return m_ends >= ends; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_ends = 0;
};

// The application as the program starts it, with its settings in the run's own home.
class Application
{
public:
    Application()
    {
        const std::string root = Root();
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        plat::SetResourceFolderOverride(root + "/Resources");
        plat::MainThreadQueue::Instance().SetMainThread();
        HfSetProgramKind(HfProgramKind::Converter);
        HfInitializeApplication();
        if (HfGetNotificationManager() != nullptr)
            HfGetNotificationManager()->AddObserver(&m_waiter);
    }
    ~Application()
    {
        if (HfGetNotificationManager() != nullptr)
            HfGetNotificationManager()->RemoveObserver(&m_waiter);
        HfUninitializeApplication();
        plat::SetResourceFolderOverride("");
    }
    bool Started() const { return HfGetApplication() != nullptr; }

    // One run over the sources into `folder`: true when it ended with every file written.
    bool Run(const std::string& folder)
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        HfViewBatch::hfBatchParameters p;
        for (const std::string& source : Sources())
        {
            XpStringT<char> base;
            XpPathUtil::SplitPath(source.c_str(), nullptr, &base, nullptr);
            p.fileNameList.push_back({source.c_str(), base});
            p.versionList.push_back(-1);
        }
        p.targetFolder = folder.c_str();
        p.exportParams.SetType(hfDocumentTypeJPEG);
        p.exportParams.SetColorSpace(hfColorSpaceSRGB);
        p.exportParams.SetQuality(hfQualityHigh);
        if (HfViewBatch::createTargetFileList(p) != 0)
            return false;

        XfWhole<HfViewBatch> view;
        if (view.BatchProcess(p) != 0)
            return false;
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>(), false, true)));
        if (!m_waiter.WaitFor(++m_runs))
            return false;
        // Every file's line reads OK (UTF-16LE: "O\0K\0" at the start of each line).
        const XpStringT<char> logPath = view.GetLogFilePath();
        const std::string log = xptest::ReadFile(logPath.GetBuffer() != nullptr ? logPath.GetBuffer() : "");
        long ok = 0;
        for (std::size_t at = log.find(std::string("O\0K\0,", 6)); at != std::string::npos;
             at = log.find(std::string("O\0K\0,", 6), at + 1))
            ++ok;
        return ok == kFiles;
    }

private:
    EndWaiter m_waiter;
    long m_runs = 0;
};

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

void BM_BatchToJpeg(benchmark::State& state)
{
    if (Sources().empty())
    {
        state.SkipWithError("the sources could not be written");
        return;
    }
    Application application;
    if (!application.Started())
    {
        state.SkipWithError("the application did not start");
        return;
    }
    double files = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = application.Run(Root() + "/out");
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (!ok)
        {
            state.SkipWithError("the run did not write every file");
            break;
        }
        files += kFiles;
        seconds += elapsed.count();
    }
    state.counters["files_per_min"] = seconds > 0 ? files * 60.0 / seconds : 0.0;
    state.counters["MP"] = double(kWidth) * kHeight / 1e6;
}
// A run of four files is the iteration; the machine is shared, so repetitions give median and minimum.
BENCHMARK(BM_BatchToJpeg)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->ComputeStatistics("min", Min)
    ->Unit(benchmark::kSecond);

void BM_BatchPeakMemory(benchmark::State& state)
{
    if (Sources().empty())
    {
        state.SkipWithError("the sources could not be written");
        return;
    }
    for (auto _ : state)
    {
        // The child starts the application itself: no thread of this process crosses the fork.
        const std::optional<std::size_t> added = xptest::PeakMemoryAdded([] {
            Application application;
            return application.Started() && application.Run(Root() + "/memory");
        });
        if (!added)
        {
            state.SkipWithError("the run in the child failed");
            break;
        }
        state.counters["peak_MiB"] = double(*added) / (1 << 20);
        state.counters["peak_B_per_px"] = double(*added) / (double(kWidth) * kHeight);
    }
}
BENCHMARK(BM_BatchPeakMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
