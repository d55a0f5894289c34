// The converter's tabs: what parked tabs cost in memory and what a tab switch costs in time. One
// generated 24 MP raw file (6000 x 4000 ZRW with three picture versions, written once before anything is
// measured) stands behind every tab through links of their own names, so each tab reads its own path.
//
// BM_TenParkedTabs: the live tab read, then ten more tabs opened (each parks the one before) and the
// first shown again; rss_growth_MB is the resident size after that less the resident size with the one
// live tab (both after returning freed memory to the system). BM_TabSwitch: switching between two raw
// tabs, park and read, without any display conversion.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchRunFolder.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfProgramKind.h"
#include "RecordingConverter.h"
#include "XpTestSupport.h"
#include "support/HfTestFiles.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kParkedTabs = 10;

std::string Root()
{
    return benchsupport::RunFolder("converter_bench");
}

// The tabs' paths, all leading to one generated file; empty when they cannot be made.
const std::vector<std::string>& Tabs()
{
    static const std::vector<std::string> tabs = [] {
        const std::string root = Root();
        if (root.empty())
            return std::vector<std::string>();
        const std::string source = root + "/source.ZRW";
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(kWidth, kHeight, 1616, 1080);
        const std::string empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n";
        const std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>Strings</key>"
                                    "<dict><key>ApplicationName</key><string>Converter Bench</string>"
                                    "<key>Quality</key><dict><key>MaxValue</key><string>95</string></dict></dict>"
                                    "</dict>\n</plist>\n";
        std::filesystem::create_directories(root + "/Resources");
        std::filesystem::create_directories(root + "/home");
        if (!xptest::WriteFile(source, std::string(bytes.begin(), bytes.end())) ||
            !xptest::WriteFile(root + "/Resources/Strings.xml", strings) ||
            !xptest::WriteFile(root + "/Resources/Strings_GA.xml", empty))
            return std::vector<std::string>();
        std::vector<std::string> paths;
        for (int i = 0; i <= kParkedTabs; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof name, "/DSC%05d.ZRW", i + 1);
            const std::string path = root + name;
            if (::symlink(source.c_str(), path.c_str()) != 0)
                return std::vector<std::string>();
            paths.push_back(path);
        }
        return paths;
    }();
    return tabs;
}

// The converter's application with its settings in the run's own home.
class Application
{
public:
    // workers: conversion workers, 0 for one per processor.
    explicit Application(long workers = 0)
    {
        HfConvertManager::SetWorkerCountForTesting(workers);
        const std::string root = Root();
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        plat::SetResourceFolderOverride(root + "/Resources");
        plat::MainThreadQueue::Instance().SetMainThread();
        HfSetProgramKind(HfProgramKind::Converter);
        HfInitializeApplication();
    }
    ~Application()
    {
        HfUninitializeApplication();
        HfConvertManager::SetWorkerCountForTesting(0);
        HfSetProgramKind(HfProgramKind::Browser);
        plat::SetResourceFolderOverride("");
    }
    bool Started() const { return HfGetApplication() != nullptr; }

    bool Show(const std::string& path)
    {
        long error = -1;
        return HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr) && error == 0;
    }
    // Every tab closed: nothing of this run stays for the next.
    void CloseAll()
    {
        HfDocumentManager& manager = *HfGetDocumentManager();
        if (const XpSharedPtr<HfDocument> shown = manager.GetActiveDocument())
            HfGetDocumentController()->CloseDocument(shown);
        while (const XpSharedPtr<HfDocSummary> tab = manager.GetDocSummary(0))
        {
            tab->m_isModified = false;
            manager.EraseDocSummary(tab);
        }
    }
};

// Resident size in bytes, after the allocator gave back what it could.
double ResidentBytes()
{
    ::malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

void BM_TenParkedTabs(benchmark::State& state)
{
    const std::vector<std::string>& tabs = Tabs();
    if (tabs.empty())
    {
        state.SkipWithError("the tabs could not be written");
        return;
    }
    Application application;
    if (!application.Started())
    {
        state.SkipWithError("the application did not start");
        return;
    }
    double growth = 0;
    for (auto _ : state)
    {
        if (!application.Show(tabs[0]))
        {
            state.SkipWithError("the first tab was not read");
            break;
        }
        const double live = ResidentBytes();
        const auto start = Clock::now();
        bool read = true;
        for (int i = 1; i <= kParkedTabs && read; ++i)
            read = application.Show(tabs[static_cast<std::size_t>(i)]);
        read = read && application.Show(tabs[0]);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        growth = ResidentBytes() - live;
        application.CloseAll();
        if (!read)
        {
            state.SkipWithError("a tab was not read");
            break;
        }
    }
    state.counters["rss_growth_MB"] = growth / (1024.0 * 1024.0);
    state.counters["tabs_parked"] = kParkedTabs;
}

void BM_TabSwitch(benchmark::State& state)
{
    const std::vector<std::string>& tabs = Tabs();
    if (tabs.empty())
    {
        state.SkipWithError("the tabs could not be written");
        return;
    }
    Application application;
    if (!application.Started() || !application.Show(tabs[0]) || !application.Show(tabs[1]))
    {
        state.SkipWithError("the tabs were not read");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const bool read = application.Show(tabs[next]);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        next = 1 - next;
        if (!read)
        {
            state.SkipWithError("a tab was not read");
            break;
        }
    }
    application.CloseAll();
}

void BM_AddTransactionWhilePending(benchmark::State& state)
{
    const long workers = state.range(0);
    Application application(workers);
    if (!application.Started())
    {
        state.SkipWithError("the application did not start");
        return;
    }
    HfConvertManager& manager = *HfGetConvertManager();
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    hftest::CallLog log;
    const auto transactionOf = [&](std::size_t count, const XpSharedPtr<HfConverter>& converter) {
        XpSharedPtr<HfTransaction> transaction = transactions.BeginTransaction(XpSharedPtr<HfDocument>());
        for (std::size_t i = 0; i < count; ++i)
            transaction->AddTransactionObject(XpSharedPtr<HfConvertTask>(
                new HfConvertTask(XpSharedPtr<HfDocument>(), converter, hftest::Tile(), hftest::Tile())));
        return transaction;
    };
    for (auto _ : state)
    {
        XpSharedPtr<hftest::RecordingConverter> gate(new hftest::RecordingConverter(log, 0, 0, true));
        manager.AddTransaction(transactionOf(2000, gate));
        if (!gate->WaitRunning(static_cast<int>(workers)))
        {
            state.SkipWithError("the workers did not start");
            break;
        }
        const XpSharedPtr<HfTransaction> added =
            transactionOf(64, XpSharedPtr<HfConverter>(new hftest::RecordingConverter(log, 1)));
        const auto start = Clock::now();
        manager.AddTransaction(added);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        gate->Open();
        manager.WaitUntilIdle();
    }
}

enum class Kind
{
    Jpeg,
    Tiff16,
    Raw,
};

// A full-size tab saved by the controller as the program does, each save to a new name; the raw kind
// writes the file with its three picture versions.
void Export(benchmark::State& state, Kind kind)
{
    const std::vector<std::string>& tabs = Tabs();
    if (tabs.empty())
    {
        state.SkipWithError("the tabs could not be written");
        return;
    }
    Application application(state.range(0));
    HfGetApplication()->SetCurrentMabikiMode(0);
    if (!application.Started() || !application.Show(tabs[0]))
    {
        state.SkipWithError("the tab was not read");
        return;
    }
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    HfDocumentController& controller = *HfGetDocumentController();
    int n = 0;
    for (auto _ : state)
    {
        const char* extension = kind == Kind::Jpeg ? ".jpg" : kind == Kind::Tiff16 ? ".tif" : ".ZRW";
        const std::string target = Root() + "/export" + std::to_string(n++) + extension;
        const auto start = Clock::now();
        long started = 0;
        switch (kind)
        {
        case Kind::Jpeg:
            started = controller.SaveDocumentAsJPEG(false, document, target.c_str(), hfColorSpaceSRGB,
                                                    static_cast<hfStoreImageArea>(5), hfQualityMaximum);
            break;
        case Kind::Tiff16:
            started = controller.SaveDocumentAsTIFF(false, document, target.c_str(), hfColorSpaceSRGB,
                                                    static_cast<hfStoreImageArea>(5), 16);
            break;
        case Kind::Raw:
            started = controller.SaveDocumentAsKXF(false, document, target.c_str(), hfColorSpaceSRGB,
                                                   static_cast<hfStoreImageArea>(5));
            break;
        }
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        while (started == 0 && writer && !writer->WasCompleted())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        std::filesystem::remove(target);
        if (started != 0 || !writer || writer->GetCompleteCode() != 0)
        {
            const std::string why = "the export failed: " + std::to_string(started) + " " +
                                    std::to_string(writer ? writer->GetCompleteCode() : -1);
            state.SkipWithError(why.c_str());
            break;
        }
    }
    application.CloseAll();
}

void BM_ExportJpeg(benchmark::State& state)
{
    Export(state, Kind::Jpeg);
}

void BM_ExportTiff16(benchmark::State& state)
{
    Export(state, Kind::Tiff16);
}

void BM_SaveRaw(benchmark::State& state)
{
    Export(state, Kind::Raw);
}

// A shown thinned tab switched to its full-size preview, and back again outside the timing: from the
// call until the document is valid again at the new size.
void BM_ThinningSwitch(benchmark::State& state)
{
    const std::vector<std::string>& tabs = Tabs();
    if (tabs.empty())
    {
        state.SkipWithError("the tabs could not be written");
        return;
    }
    Application application(state.range(0));
    HfGetApplication()->SetCurrentMabikiMode(1);
    if (!application.Started() || !application.Show(tabs[0]))
    {
        state.SkipWithError("the tab was not read");
        return;
    }
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    HfDocumentController& controller = *HfGetDocumentController();
    for (auto _ : state)
    {
        HfGetApplication()->SetCurrentMabikiMode(0);
        const auto start = Clock::now();
        const long code = controller.ChangeMabikiMode(document, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        HfGetApplication()->SetCurrentMabikiMode(1);
        if (code != 0 || !document->IsValid() || controller.ChangeMabikiMode(document, 1) != 0)
        {
            state.SkipWithError("the switch failed");
            break;
        }
    }
    application.CloseAll();
}

// The machine is shared, so repetitions give median and minimum.
BENCHMARK(BM_TenParkedTabs)->Iterations(1)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kSecond);
BENCHMARK(BM_TabSwitch)->Iterations(10)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddTransactionWhilePending)->Arg(1)->Arg(8)->Iterations(20)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportJpeg)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportTiff16)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveRaw)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ThinningSwitch)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
