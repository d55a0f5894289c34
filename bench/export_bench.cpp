// Open to exported JPEG: one generated 24 MP raw file (6000 x 4000 developable ZRW, written once before
// anything is timed) opened through the document controller of a started browser application and saved
// with SaveDocumentAsJPEG (sRGB, high quality, the whole picture), until its writer has finished. The
// conversion manager's workers develop and convert the tiles; the writer thread encodes and writes.
// Argument: the number of conversion workers (1 and 8).
//
// BM_OpenToJpeg is the export as the program runs it: the writer asks for its pixmap and each worker
// develops a tile and converts it in one go. BM_OpenToJpegPhased does the same work in three phases so
// that they can be timed apart: open, development of the whole full-size engine output, then the save,
// which finds the developed planes and only converts, encodes and writes. Its counters give each phase
// in seconds per iteration and develop_share, the engine's part of the whole wall time.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "XpTestSupport.h"
#include "BenchRunFolder.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string Root()
{
    return benchsupport::RunFolder("export_bench");
}

// The source, generated once (the generator's memory is gone before anything is measured); empty when
// it cannot be written.
const std::string& Source()
{
    static const std::string source = [] {
        const std::string root = Root();
        if (root.empty())
            return std::string();
        const rawfixture::Bytes bytes = rawfixture::AddCameraExtras(
            rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(kWidth, kHeight)),
            rawfixture::SolidJpeg(640, 480, {100, 100, 100}), "2025:01:02 03:04:05");
        const std::string path = root + "/DSC00001.ZRW";
        // The string table gives the quality and the name written as the software.
        const std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>Strings</key><dict>\n"
                                  "<key>ApplicationName</key><string>Export Bench</string>\n"
                                  "<key>Quality</key><dict><key>HighValue</key><string>85</string></dict>\n"
                                  "</dict>\n</dict>\n</plist>\n";
        std::filesystem::create_directories(root + "/Resources");
        std::filesystem::create_directories(root + "/home");
        // The browser reads its own table first; it has nothing to add here.
        const std::string empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n";
        if (!xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())) ||
            !xptest::WriteFile(root + "/Resources/Strings.xml", table) ||
            !xptest::WriteFile(root + "/Resources/Strings_GA.xml", empty))
            return std::string();
        return path;
    }();
    return source;
}

// The browser application as the program starts it, with the given number of conversion workers and
// its settings in the run's own home.
class Application
{
public:
    explicit Application(long workers)
    {
        const std::string root = Root();
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        plat::SetResourceFolderOverride(root + "/Resources");
        plat::MainThreadQueue::Instance().SetMainThread();
        HfConvertManager::SetWorkerCountForTesting(workers);
        HfSetProgramKind(HfProgramKind::Browser);
        HfInitializeApplication();
        // As the export program runs it: one render, no engine cache planes.
        if (HfApplication* application = HfGetApplication())
            application->GetConfiguration()->UseMemoryCache(false);
    }
    ~Application()
    {
        HfUninitializeApplication();
        HfConvertManager::SetWorkerCountForTesting(0);
        plat::SetResourceFolderOverride("");
    }
    bool Started() const { return HfGetApplication() != nullptr; }

    HfDocumentController& controller() { return *HfGetDocumentController(); }

    XpSharedPtr<HfDocument> Open()
    {
        long error = 0;
        return controller().OpenDocument(Source().c_str(), error, nullptr);
    }
    // The whole full-size engine output developed; false when it was not.
    bool Develop(const XpSharedPtr<HfDocument>& document)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeOstrel;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = hfImageResolutionBrowserFull;
        request.m_singleResolution = true;
        request.m_effectFlags = 3;
        const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, true);
        if (!transaction || transaction->WaitComplete(600) != 0)
            return false;
        const XpSharedPtr<HfPixmap> developed =
            document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeOstrel, hfImageResolutionBrowserFull);
        return developed && developed->GetTileArray().IsValid();
    }
    // The JPEG written; false when the save failed.
    bool Save(const XpSharedPtr<HfDocument>& document)
    {
        const std::string target = Root() + "/DSC00001.JPG";
        if (controller().SaveDocumentAsJPEG(false, document, target.c_str(), hfColorSpaceSRGB, hfStoreImageAreaWhole,
                                            hfQualityHigh) != 0)
            return false;
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        if (!writer)
            return false;
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        while (!writer->WasCompleted())
        {
            if (!queue.DispatchOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return writer->GetCompleteCode() == 0;
    }
};

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

void BM_OpenToJpeg(benchmark::State& state)
{
    if (Source().empty())
    {
        state.SkipWithError("the source could not be written");
        return;
    }
    Application application(state.range(0));
    if (!application.Started())
    {
        state.SkipWithError("the application did not start");
        return;
    }
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const XpSharedPtr<HfDocument> document = application.Open();
        const bool saved = document && application.Save(document);
        state.SetIterationTime(Seconds(start, Clock::now()));
        if (document)
            application.controller().CloseDocument(document);
        if (!saved)
        {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["workers"] = double(state.range(0));
    state.counters["MP"] = double(kWidth) * kHeight / 1e6;
}

void BM_OpenToJpegPhased(benchmark::State& state)
{
    if (Source().empty())
    {
        state.SkipWithError("the source could not be written");
        return;
    }
    Application application(state.range(0));
    if (!application.Started())
    {
        state.SkipWithError("the application did not start");
        return;
    }
    double open = 0;
    double develop = 0;
    double save = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const XpSharedPtr<HfDocument> document = application.Open();
        const auto opened = Clock::now();
        const bool developed = document && application.Develop(document);
        const auto done = Clock::now();
        const bool saved = developed && application.Save(document);
        const auto end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
        if (document)
            application.controller().CloseDocument(document);
        if (!saved)
        {
            state.SkipWithError("the export failed");
            break;
        }
        open += Seconds(start, opened);
        develop += Seconds(opened, done);
        save += Seconds(done, end);
    }
    const double whole = open + develop + save;
    state.counters["workers"] = double(state.range(0));
    state.counters["open_s"] = benchmark::Counter(open, benchmark::Counter::kAvgIterations);
    state.counters["develop_s"] = benchmark::Counter(develop, benchmark::Counter::kAvgIterations);
    state.counters["save_s"] = benchmark::Counter(save, benchmark::Counter::kAvgIterations);
    state.counters["develop_share"] = whole > 0 ? develop / whole : 0.0;
}

// One export is the iteration; the machine is shared, so repetitions give median and minimum.
BENCHMARK(BM_OpenToJpeg)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->ComputeStatistics("min", Min)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OpenToJpegPhased)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->ComputeStatistics("min", Min)
    ->Unit(benchmark::kSecond);

} // namespace
