#pragma once

// A folder of 10 000 generated pictures for the item panes: small JPEGs with Exif (eight cameras with
// the raw one, five lenses, ratings, three years of dates) and raw files with one to three picture
// versions. The record of what each file holds comes from the same seed as the files, so a test knows
// the answers without asking the code it checks. The folder is written once under the build tree,
// keyed by the generator's version, and reused by every test process after that.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GfTestApp.h"
#include "RootWindow.h"

#include "BrowserViewManager.h"
#include "GaBaseView.h"
#include "GaFilterComboBox.h"
#include "GaPreferenceFolders.h"
#include "GaStoreHarness.h"
#include "HbBrowser.h"
#include "HbUIObjectContents.h"
#include "WorkspaceManager.h"
#include "XpTestSupport.h"
#include "GaDatabaseAccessor.h"
#include "GfControl.h"
#include "HbContentsNotification.h"
#include "HbCore.h"
#include "PropertyFixture.h"
#include "ZrwFixture.h"
#include "plat/Window.h"

#include <QCoreApplication>
#include <QEvent>

namespace folder10k
{

// Bump when the files or the record change: a folder of another version is never reused.
constexpr int kGeneratorVersion = 2;
// A sanitizer build reads and lays the folder out many times slower: it checks the same rules on a fifth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kFiles = 2000;
#else
constexpr int kFiles = 10000;
#endif
constexpr int kRawFiles = kFiles / 50;
constexpr long kUnrated = -3;

// The camera the raw writer names in every raw file; the JPEGs carry the seven others.
inline const std::string kRawModel = "VX-Z257";
inline const std::array<std::string, 7> kJpegModels = {"TV-10",  "TV-11", "TV-20",        "TV-3",
                                                       "KX-1",   "ZX-200", "KX-9 Mark II"};

struct Lens
{
    std::array<uint8_t, 8> spec; // maker note 0xB02A
    std::string name;            // what the lens table's rule makes of it
};
inline const std::array<Lens, 5> kLenses = {{
    {{1, 0x00, 0x24, 0x00, 0x70, 0x28, 0x00, 0x00}, "Tavu 24-70mm F2.8"},
    {{1, 0x00, 0x50, 0x00, 0x00, 0x18, 0x00, 0x00}, "Tavu 50mm F1.8"},
    {{0, 0x00, 0x18, 0x00, 0x55, 0x35, 0x56, 0x00}, "18-55mm F3.5-5.6"},
    {{1, 0x01, 0x00, 0x04, 0x00, 0x45, 0x56, 0x00}, "Tavu 100-400mm F4.5-5.6"},
    {{1, 0x00, 0x90, 0x00, 0x00, 0x28, 0x00, 0x60}, "Tavu 90mm F2.8 Macro"},
}};

// One file as generated.
struct File
{
    std::string name;
    bool raw = false;
    int versions = 0; // picture versions of a raw file
    std::string model; // empty: none written
    int lens = -1;     // index into kLenses; -1: none written
    int rate = -1;     // the maker-note rating written, 0 to 5; -1: none
    long label = 0;    // colour labels, given in memory (they are not stored in files)
    bool dated = false;
    long long moment = 0; // seconds since 2023-01-01 00:00:00, when dated

    std::string Lens() const { return lens < 0 ? std::string() : kLenses[std::size_t(lens)].name; }
    // The browser's rating: 1 to 5 stars are 0 to 4, anything else unrated.
    long Ranking() const { return rate >= 1 && rate <= 5 ? rate - 1 : kUnrated; }
    // Exif's "YYYY:MM:DD hh:mm:ss".
    std::string DateText() const
    {
        namespace c = std::chrono;
        const c::sys_seconds at = c::sys_days(c::year{2023} / c::January / 1) + c::seconds(moment);
        const c::sys_days day = c::floor<c::days>(at);
        const c::year_month_day ymd(day);
        const c::hh_mm_ss<c::seconds> time(at - day);
        char text[64];
        std::snprintf(text, sizeof text, "%04d:%02u:%02u %02ld:%02ld:%02lld", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), long(time.hours().count()),
                      long(time.minutes().count()), static_cast<long long>(time.seconds().count()));
        return text;
    }
    // Tiles the item shows: one per version while versions are shown, else one.
    int Tiles(bool versionsShown) const { return raw && versionsShown ? versions : 1; }
};

// The whole folder, in name order. Names share one prefix and width, so that byte order, the logical
// order and the number order agree.
inline std::vector<File> Record()
{
    std::mt19937 random(20261215);
    std::vector<File> files(kFiles);
    // Distinct moments about 2.6 hours apart over three years, in an order unlike the names'.
    std::vector<long long> moments(kFiles);
    for (int i = 0; i < kFiles; ++i)
        moments[std::size_t(i)] = 9461LL * i + random() % 9000;
    for (int i = kFiles - 1; i > 0; --i)
        std::swap(moments[std::size_t(i)], moments[random() % std::uint32_t(i + 1)]);
    for (int i = 0; i < kFiles; ++i)
    {
        File& f = files[std::size_t(i)];
        f.raw = i % (kFiles / kRawFiles) == 7;
        char name[32];
        std::snprintf(name, sizeof name, "F10K_%05d.%s", i, f.raw ? "ZRW" : "JPG");
        f.name = name;
        f.label = long(random() % 8);
        if (f.raw)
        {
            // The raw writer names its camera and writes no lens, date or rating.
            f.versions = 1 + int(random() % 3);
            f.model = kRawModel;
            continue;
        }
        const std::uint32_t camera = random() % 16;
        f.model = camera < 14 ? kJpegModels[camera % 7] : std::string();
        const std::uint32_t lens = random() % 11;
        f.lens = lens < 10 ? int(lens % 5) : -1;
        f.rate = int(random() % 7) - 1;
        f.dated = true;
        f.moment = moments[std::size_t(i)];
    }
    return files;
}

inline std::vector<uint8_t> JpegOf(const File& f)
{
    static const std::vector<std::vector<uint8_t>> bare = []
    {
        std::vector<std::vector<uint8_t>> pictures;
        for (uint32_t seed = 1; seed <= 4; ++seed)
            pictures.push_back(propfixture::WithoutApp1(propfixture::StoredJpeg(32, 24, seed)));
        return pictures;
    }();
    propfixture::Exif e;
    e.model = f.model;
    e.orientation = 1;
    e.dateTimeOriginal = f.DateText();
    e.rating = f.rate;
    if (f.lens >= 0)
        e.lensSpec.assign(kLenses[std::size_t(f.lens)].spec.begin(), kLenses[std::size_t(f.lens)].spec.end());
    const std::size_t which = std::hash<std::string>()(f.name) % bare.size();
    // A camera's JPEG carries its thumbnail: the browser shows it without decoding the picture.
    e.thumbnail = bare[which];
    return propfixture::WithApp1(bare[which], propfixture::ExifTiff(e));
}

inline std::vector<uint8_t> RawOf(const File& f)
{
    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(f.versions, 96, 64));
    return rawfixture::MakeZrwFile(desc);
}

// The folder for this generator version under `parent`, written when absent. Processes that start at
// once wait for the one that writes it; a half-written folder is never seen, as it is renamed into
// place whole.
inline std::string EnsureFolder(const std::string& parent)
{
    namespace fs = std::filesystem;
    fs::create_directories(parent);
    const std::string folder = parent + "/folder10k-v" + std::to_string(kGeneratorVersion) +
                               (kFiles == 10000 ? std::string() : "-n" + std::to_string(kFiles));
    const int lock = ::open((folder + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + folder);
    try
    {
        if (!fs::is_directory(folder))
        {
            const std::string temporary = folder + ".writing";
            fs::remove_all(temporary);
            fs::create_directories(temporary);
            for (const File& f : Record())
                propfixture::WriteBytes(temporary + "/" + f.name, f.raw ? RawOf(f) : JpegOf(f));
            fs::rename(temporary, folder);
            // Folders of earlier generators are never read again.
            for (int older = 1; older < kGeneratorVersion; ++older)
                fs::remove_all(parent + "/folder10k-v" + std::to_string(older));
        }
    }
    catch (...)
    {
        ::close(lock);
        throw;
    }
    ::close(lock); // releases the lock
    return folder;
}

// Waits for the accessor's enumeration of a number of items.
class EnumerationCounter : public HbContentsObserver
{
public:
    long Update(HbContentsNotification* n) override
    {
        if (n->GetType() == CNTypeEnum && n->GetState() != CNStateStarted && n->GetState() != CNStateInProgress)
            m_finished.fetch_add(1);
        return 0;
    }
    bool WaitFor(long count, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_finished.load() < count)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    long Finished() const { return m_finished.load(); }

private:
    std::atomic<long> m_finished{0};
};

// Registers every file of the folder with the program's database the way an insertion does (the item
// with its Exif values, then the queued read of its file information and versions) and waits until
// every read ran. The program's own insertion stops at its image limit, far below this folder; the
// steps after that gate are the same. Labels live only in memory: they come from the record. Answers
// the number of items registered.
inline long LoadFolder(HbCore& core, GaDatabaseAccessor& db, const std::string& folder,
                       const std::vector<File>& record)
{
    EnumerationCounter counter;
    core.AttachObserver(&counter);
    long registered = 0;
    for (const File& f : record)
    {
        const std::string path = folder + "/" + f.name;
        const HbCTP ctp = GaDatabaseAccessor::constructCTPFromPath(XpStringT<char>(path.c_str()));
        if (!db.IsExistContents(ctp) || !db.UpdateContent(ctp))
            continue;
        ++registered;
        db.ContentsGet(ctp)->SetLabel(f.label);
    }
    // A sanitizer build reads the folder many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const auto limit = std::chrono::seconds(540);
#else
    const auto limit = std::chrono::seconds(120);
#endif
    const bool done = counter.WaitFor(registered, limit);
    core.DetachObserver(&counter);
    return done ? registered : -1;
}

// A redraw thread that never ticks: the test or the screen program arranges and draws itself.
class StillPacer : public GaBaseView::Pacer
{
public:
    void wait() override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return m_stopped; });
    }
    void stop() override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopped = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

// A control someone else made, alone in a shown window and validated, so with its native peer.
struct ControlWindow
{
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<GfControl> control;

    ControlWindow(XpSharedPtr<GfControl> made, long left, long top, long width, long height)
        : control(std::move(made))
    {
        window = plat::Window::Create({left, top, width, height}, "test");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        control->setFullRect(XpRectTemplate<long>(0, 0, width, height));
        control->setInitNativeParent(&nativeParent);
        window->Show();
        control->validateLayout();
    }
    ~ControlWindow()
    {
        control->forceNativeDestroy();
        control.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

constexpr long kWidth = 1280;
constexpr long kHeight = 800;

// The program's database filled from the folder, the workspace manager with its thumbnail controller
// over it, the controller's view in the grid of a 1280 x 800 base view, and its filter pop-up, each in
// a window. The base view's redraw thread never ticks: the test arranges when it has changed something.
class FolderPaneTest : public GfTestApp
{
protected:
    static void SetUpTestSuite()
    {
        GfTestApp::SetUpTestSuite();
        const auto start = std::chrono::steady_clock::now();
        s_folder = folder10k::EnsureFolder(XP_FOLDER10K_PARENT);
        s_record = folder10k::Record();
        s_ensureMs = Ms(start);
    }

    void SetUp() override
    {
        GfTestApp::SetUp();
        ASSERT_FALSE(s_folder.empty());
        std::filesystem::create_directories(temporary.Path("home"));
        app.initialize();
        ASSERT_NE(nullptr, app.Database());
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
        ASSERT_TRUE(WorkspaceManager::GetInstance());
        // The settings of a first start: sorted by date, versions shown.
        WorkspaceManager::GetInstance()->initializeConfiguration();
        controller = WorkspaceManager::GetInstance()->getBrowserViewManager();
        ASSERT_TRUE(controller);
        controller->setViewList();

        // The items reach the controller's view as the database reports them, as when a folder is opened.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(folder10k::kFiles, folder10k::LoadFolder(*app.Core(), *app.Database(), s_folder, s_record));
        const double loadMs = Ms(start);
        long tiles = 0;
        for (const File& f : s_record)
            tiles += f.raw ? 1 + f.versions : 1;
        ASSERT_TRUE(PumpUntil([&] {
            BrowserViewManager::TileList all;
            controller->getAllContents(all, true);
            return long(all.size()) == tiles;
        }, std::chrono::seconds(60)));
        pane = std::make_unique<gftest::RootWindow<GaBaseView>>(kWidth, kHeight, controller->getBrowser()->GetContentsView());
        pane->root->setRedrawPacer(std::make_unique<folder10k::StillPacer>());
        pane->root->validateLayout();
        // Below the pane's window, clear of it on the screen.
        combo = std::make_unique<folder10k::ControlWindow>(controller->createFilterComboBox(), 100, kHeight + 160, 150, 24);
        plat::Application::ProcessEvents();
        Arrange();
        std::printf("folder ready %.0f ms; database filled %.0f ms; pane filled and arranged %.0f ms\n", s_ensureMs,
                    loadMs, Ms(start));
    }

    void TearDown() override
    {
        combo.reset();
        pane.reset();
        controller.reset();
        WorkspaceManager::ReleaseGlobalManager();
        GfTestApp::TearDown();
    }

    static double Ms(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    }

    // What the next tick does after a change: arrange; the recount the new visible root asks for runs
    // on main after it.
    void Arrange()
    {
        pane->root->updateStyle(true);
        PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    }

    void SortBy(long mode)
    {
        using Setter = void (BrowserViewManager::*)();
        const Setter keys[4] = {&BrowserViewManager::setSortDate, &BrowserViewManager::setSortRanking,
                                &BrowserViewManager::setSortModelName, &BrowserViewManager::setSortLensName};
        (controller.get()->*keys[mode / 2])();
        if (mode % 2 == 0)
            controller->setSortAsc();
        else
            controller->setSortDes();
        ASSERT_EQ(mode, controller->m_sortMode.get());
        Arrange();
    }

    // The names of the tiles shown, in the pane's order.
    std::vector<std::string> ShownNames()
    {
        BrowserViewManager::TileList tiles;
        controller->getAllContents(tiles, false);
        std::vector<std::string> names;
        for (const auto& tile : tiles)
            names.push_back(std::filesystem::path(tile->GetContents()->GetName().GetBuffer()).filename());
        return names;
    }

    long ComboIndex() { return static_cast<GaFilterComboBox&>(*combo->control).getSelectedIndex(); }

    xptest::TempFolder temporary{"folder10k"};
    xptest::ScopedEnv env{{"TMPDIR", temporary.Root()},
                          {"HOME", temporary.Path("home")},
                          {"XDG_CONFIG_HOME", temporary.Path("config")},
                          {"XDG_CACHE_HOME", temporary.Path("cache")}};
    gatest::StoreApplication<GaDatabaseAccessor> app;
    XpSharedPtr<BrowserViewManager> controller;
    std::unique_ptr<gftest::RootWindow<GaBaseView>> pane;
    std::unique_ptr<folder10k::ControlWindow> combo;

    static inline std::string s_folder;
    static inline std::vector<File> s_record;
    static inline double s_ensureMs = 0;
};

} // namespace folder10k
