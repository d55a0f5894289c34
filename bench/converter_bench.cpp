// The converter's tabs: what parked tabs cost in memory and what a tab switch costs in time. One
// generated 24 MP raw file (6000 x 4000 ZRW with three picture versions, written once before anything is
// measured) stands behind every tab through links of their own names, so each tab reads its own path.
//
// BM_TenParkedTabs: the live tab read, then ten more tabs opened (each parks the one before) and the
// first shown again; rss_growth_MB is the resident size after that less the resident size with the one
// live tab (both after returning freed memory to the system). BM_TabSwitch: switching between two raw
// tabs, park and read, without any display conversion.
//
// Edits through the development view, as an image pane at 100 % sees them: the time from the setter's
// call until every tile of the visible 1920 x 1080 rectangle (centred) of the display cache at the
// converter's full-size level is converted again, the pane asking for the display cache as soon as the
// edit returns. BM_EditExposure (a new development), BM_EditSharpness (the colour stage again) and
// BM_ToneCurvePush (the display cache only) take the workers and the thinning mode (1 half size, 0
// full size) as arguments; each iteration is one edit, the counters give the median and the process's
// CPU time over wall time. BM_ExposureDrag moves the exposure slider through 60 values in 2 s and lets
// go: history_entries is what the drag left in the history (1 expected), last_shown_s the time from
// the last value's call to its visible rectangle, dropped the developments abandoned for a later value.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRunFolder.h"
#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfDocumentCommands.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HfViewDevelopment.h"
#include "XfWholeView.h"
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

// A camera file saved once by the converter, read at half size, one exposure step shown whole, then saved
// as a raw file as the program saves it. The save's read-back develops every version's screen-nail unless the
// shown picture holds it: with the scalar engine (argument 0) the current version's comes from the shown
// picture; with the vector engine (1) the shown planes may round otherwise and are not taken. The camera
// file itself would not do: its "as shot" record differs from the one a save writes.
void BM_SaveRawShown(benchmark::State& state)
{
    const std::string source = Root() + "/camera.ZRW";
    if (!std::filesystem::exists(source))
    {
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(kWidth, kHeight));
        if (Tabs().empty() || !xptest::WriteFile(source, std::string(bytes.begin(), bytes.end())))
        {
            state.SkipWithError("the source could not be written");
            return;
        }
    }
    Application application(8);
    HfGetApplication()->SetCurrentMabikiMode(1);
    HfGetApplication()->GetConfiguration()->UseSIMD(state.range(0) != 0);
    HfDocumentController& controller = *HfGetDocumentController();
    const std::string converted = Root() + "/converted.ZRW";
    if (application.Started() && !std::filesystem::exists(converted) && application.Show(source))
    {
        const XpSharedPtr<HfDocument> camera = HfGetDocumentManager()->GetActiveDocument();
        const long started = camera ? controller.SaveDocumentAsKXF(false, camera, converted.c_str(), hfColorSpaceSRGB,
                                                                   static_cast<hfStoreImageArea>(5))
                                    : -1;
        const XpSharedPtr<HfDocumentWriter> writer = camera ? camera->GetDocumentWriter() : XpSharedPtr<HfDocumentWriter>();
        while (started == 0 && writer && !writer->WasCompleted())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (started != 0 || !writer || writer->GetCompleteCode() != 0)
            std::filesystem::remove(converted);
        application.CloseAll();
    }
    if (!application.Started() || !application.Show(converted))
    {
        state.SkipWithError("the tab was not read");
        return;
    }
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    // An exposure step, as before a save by hand: the preview the file carries no longer fits.
    HfDevelopmentParameters stepped = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    stepped.GetCurrentAdjuster()->userExposure += 30;
    controller.Develop(document, hfImageTypeMain, stepped, 3, true);
    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = hfPixmapTypeOstrel;
    request.m_resolution = hfImageResolutionConverterFull;
    request.m_singleResolution = true;
    request.m_effectFlags = 3;
    const XpSharedPtr<HfTransaction> shown = controller.NeedPixmap(document, request, true);
    if (!shown || shown->WaitComplete(600) != 0)
    {
        state.SkipWithError("the picture was not developed");
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        const std::string target = Root() + "/shown" + std::to_string(n++) + ".ZRW";
        const auto start = Clock::now();
        const long started = controller.SaveDocumentAsKXF(false, document, target.c_str(), hfColorSpaceSRGB,
                                                          static_cast<hfStoreImageArea>(5));
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        while (started == 0 && writer && !writer->WasCompleted())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        std::filesystem::remove(target);
        if (started != 0 || !writer || writer->GetCompleteCode() != 0)
        {
            state.SkipWithError("the save failed");
            break;
        }
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
    application.CloseAll();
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

// ---- Edits through the development view ------------------------------------------------------------

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One raw tab shown at 100 % with a development view attached, its display converted once.
class EditSession
{
public:
    EditSession(long workers, long thinning) : m_application(workers)
    {
        if (!m_application.Started())
            return;
        HfGetApplication()->SetCurrentMabikiMode(thinning);
        const std::vector<std::string>& tabs = Tabs();
        if (tabs.empty() || !m_application.Show(tabs[0]))
            return;
        m_document = HfGetDocumentManager()->GetActiveDocument();
        m_view = std::make_unique<XfWhole<HfViewDevelopment>>();
        m_view->Update(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            m_document, hfNotifyDocumentLoaded, XpSharedPtr<HfObject>(), false, false)));
        const XpSharedPtr<HfPixmap> original =
            m_document->GetImage(hfImageTypeMain)->GetOriginalPixmap(HfFullSizeResolution());
        if (!original)
            return;
        const long width = std::min<long>(1920, original->Width());
        const long height = std::min<long>(1080, original->Height());
        const long left = (original->Width() - width) / 2;
        const long top = (original->Height() - height) / 2;
        m_visible = XpRectTemplate<long>(left, top, left + width, top + height);
        m_ready = Shown(7) >= 0;
    }
    ~EditSession()
    {
        HfGetConvertManager()->WaitUntilIdle();
        m_view.reset();
        m_application.CloseAll();
    }

    bool Ready() const { return m_ready; }
    HfViewDevelopment& View() { return *m_view; }
    HfDocument& Document() { return *m_document; }

    // Asks for the display cache as the pane does after an edit; the transaction.
    XpSharedPtr<HfTransaction> Request(hfDevelopmentEffectFlags effects)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeCache7;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = HfFullSizeResolution();
        request.m_singleResolution = true;
        request.m_visibleRect = m_visible;
        request.m_effectFlags = effects;
        request.m_oobFlags = 0;
        return HfGetDocumentController()->NeedPixmap(m_document, request, false);
    }
    // Seconds from `start` until the visible rectangle is converted; -1 when it never is.
    double WaitVisible(Clock::time_point start)
    {
        const auto limit = start + std::chrono::seconds(120);
        while (Clock::now() < limit)
        {
            const XpSharedPtr<HfPixmap> cache =
                m_document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution());
            if (cache && cache->GetTileArray().IsValidRect(m_visible))
                return std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return -1;
    }
    // The whole request, then every worker idle: the next edit starts from a quiet machine.
    double Shown(hfDevelopmentEffectFlags effects, Clock::time_point start = Clock::now())
    {
        const XpSharedPtr<HfTransaction> transaction = Request(effects);
        const double seconds = WaitVisible(start);
        if (transaction)
            transaction->WaitComplete(120);
        HfGetConvertManager()->WaitUntilIdle();
        return seconds;
    }
    // The view's copy follows the document on the dispatch thread; the next edit compares with it.
    template <class Read>
    void Follow(Read read, long value)
    {
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (read() != value && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    Application m_application;
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<XfWhole<HfViewDevelopment>> m_view;
    XpRectTemplate<long> m_visible;
    bool m_ready = false;
};

// Each iteration: one edit, timed to its visible rectangle. `edit` makes the i-th edit.
template <class Edit>
void EditToVisible(benchmark::State& state, hfNotificationCode code, Edit edit)
{
    EditSession session(state.range(0), state.range(1));
    if (!session.Ready())
    {
        state.SkipWithError("the tab was not shown");
        return;
    }
    const hfDevelopmentEffectFlags effects = HfCommandDevelopment::EffectFlagsOf(code);
    // A warm-up edit, not counted.
    edit(session, 0);
    session.Shown(effects);
    std::vector<double> times;
    double cpu = 0;
    double wall = 0;
    long i = 1;
    for (auto _ : state)
    {
        const double cpuStart = ProcessCpuSeconds();
        const auto start = Clock::now();
        edit(session, i++);
        const double seconds = session.Shown(effects, start);
        if (seconds < 0)
        {
            state.SkipWithError("the visible rectangle was not converted");
            break;
        }
        cpu += ProcessCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["median_s"] = Median(times);
    state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
    state.counters["load1"] = load[0];
}

void BM_EditExposure(benchmark::State& state)
{
    EditToVisible(state, hfCommandIdExposure, [](EditSession& session, long i) {
        // Up and down by turns, so the picture stays alike.
        const long value = session.View().GetExposure() + (i % 2 == 0 ? 10 : -10);
        session.View().SetExposure(value);
        session.View().ApplyDevelopment();
        session.Follow([&session] { return session.View().GetExposure(); }, value);
    });
}

void BM_EditSharpness(benchmark::State& state)
{
    EditToVisible(state, hfCommandIdSharpnessAmount, [](EditSession& session, long i) {
        const long value = session.View().GetSharpness() + (i % 2 == 0 ? 10 : -10);
        session.View().SetSharpness(value);
        session.View().ApplyDevelopment();
        session.Follow([&session] { return session.View().GetSharpness(); }, value);
    });
}

void BM_ToneCurvePush(benchmark::State& state)
{
    EditToVisible(state, hfCommandIdToneCurves, [](EditSession& session, long i) {
        // A drag's rest: the curve edited in the view's copy and pushed, the drag still going on.
        if (XpToneCurve* curve = session.View().GetCurrentToneCurve())
        {
            curve->RemoveAllControlPoints();
            curve->AddControlPoint(XpPointTemplate<double>(0.5, i % 2 == 0 ? 0.6 : 0.4));
        }
        session.View().UpdateToneCurves();
    });
}

void BM_ExposureDrag(benchmark::State& state)
{
    EditSession session(state.range(0), 1);
    if (!session.Ready())
    {
        state.SkipWithError("the tab was not shown");
        return;
    }
    constexpr int kValues = 60;
    const auto spacing = std::chrono::microseconds(2000000 / kValues);
    const hfDevelopmentEffectFlags effects = HfCommandDevelopment::EffectFlagsOf(hfCommandIdExposure);
    HfCommandHistory& history = *session.Document().GetCommandHistory();
    double entries = 0;
    double dropped = 0;
    std::vector<double> times;
    for (auto _ : state)
    {
        const long before = history.GetUndoCommandCount();
        const long base = session.View().GetExposure();
        std::vector<XpSharedPtr<HfTransaction>> requests;
        auto next = Clock::now();
        Clock::time_point last;
        for (int i = 1; i <= kValues; ++i)
        {
            std::this_thread::sleep_until(next);
            next += spacing;
            last = Clock::now();
            session.View().SetExposure(base + (i % 2 == 0 ? i : -i) / 2 + 1);
            requests.push_back(session.Request(effects));
        }
        session.View().ApplyDevelopment();
        const double seconds = session.WaitVisible(last);
        for (const XpSharedPtr<HfTransaction>& request : requests)
        {
            if (request)
                request->WaitComplete(120);
        }
        HfGetConvertManager()->WaitUntilIdle();
        if (seconds < 0)
        {
            state.SkipWithError("the last value was not shown");
            break;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        entries = double(history.GetUndoCommandCount() - before);
        dropped = 0;
        for (const XpSharedPtr<HfTransaction>& request : requests)
            dropped += request && request->WasAborted() ? 1 : 0;
        session.Follow([&session] { return session.View().GetExposure(); },
                       base + (kValues % 2 == 0 ? kValues : -kValues) / 2 + 1);
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["history_entries"] = entries;
    state.counters["dropped"] = dropped;
    state.counters["last_shown_s"] = Median(times);
    state.counters["load1"] = load[0];
}

// The machine is shared, so repetitions give median and minimum.
BENCHMARK(BM_TenParkedTabs)->Iterations(1)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kSecond);
BENCHMARK(BM_TabSwitch)->Iterations(10)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddTransactionWhilePending)->Arg(1)->Arg(8)->Iterations(20)->Repetitions(3)->UseManualTime()->ComputeStatistics("min", Min)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportJpeg)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportTiff16)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveRaw)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
// Vector engine off, on.
BENCHMARK(BM_SaveRawShown)->Arg(0)->Arg(1)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ThinningSwitch)->Arg(1)->Arg(8)->Iterations(3)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
// Workers, thinning mode.
BENCHMARK(BM_EditExposure)->Args({1, 1})->Args({8, 1})->Args({1, 0})->Args({8, 0})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditSharpness)->Args({8, 0})->Args({1, 0})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneCurvePush)->Args({1, 1})->Args({8, 1})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureDrag)->Arg(1)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
