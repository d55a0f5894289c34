// The converter program: MirealConverterKX [--screenshot PATH] [--quit-after-shown] [FILE…]. A second
// start while one runs hands its files to the running converter and ends.
//
// --screenshot PATH   writes the main window as a PNG once every tile of the first document shown is
//                     converted (then quits with --quit-after-shown)
// --quit-after-shown  quits once the window is on the screen (and the picture grabbed, when asked)
// MRCKX_EVENT_LOG     a file that gets one line per notification delivered (and a "prompt" line more for
//                     one that asks the user) and per step of the start:
//                     "<code> <document name> <ms since start> <ms since the epoch>", and one per command
//                     run, undone or redone, with the document's undo steps after it at the end;
//                     "painted <draws>" each time the pane has painted after the shown picture's tiles
//                     all became converted, "still <draws>" once the pane has then not painted for half
//                     a second (followed by "readouts <zoom>;<tabs' selected flags>;<tabs' centres>"),
//                     and "draws <count>" of the pane's paints when the desktop asks the program to quit
//                     "missing-image <name>" for each image asked for that the resources lack
// MRCKX_GAP_LOG       with the event log: the main loop's pulse taken every 5 ms, and each second a line
//                     "gap <ms>" with the longest time between two pulses in it

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ApplicationController.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocSummary.h"
#include "HfDocumentReader.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfNotificationManager.h"
#include "HfPixmap.h"
#include "HfViewImage.h"
#include "HmApplication.h"
#include "HmDevSettingsFile.h"
#include "HmDevelopmentPalettes.h"
#include "HmDocumentController.h"
#include "HmEditPanelView.h"
#include "HmMainWindow.h"
#include "HmTabView.h"
#include "HmVersionPanelView.h"
#include "HmView.h"
#include "HmWindowController.h"
#include "SettingsDialogController.h"
#include "XpThread.h"
#include "plat/Application.h"
#include "plat/Automation.h"
#include "plat/MainThreadQueue.h"
#include "plat/NamedImage.h"
#include "plat/OpenRequestChannel.h"
#include "plat/Pasteboard.h"
#include "plat/DragDrop.h"
#include "plat/MainThreadQueue.h"
#include "plat/Timer.h"

namespace
{

using Clock = std::chrono::steady_clock;

struct Options
{
    std::string screenshot;
    bool quitAfterShown = false;
    std::vector<std::string> files;
    bool bad = false;
};

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--screenshot" && i + 1 < argc)
            options.screenshot = argv[++i];
        else if (argument == "--quit-after-shown")
            options.quitAfterShown = true;
        else if (argument.rfind("--", 0) == 0)
            options.bad = true;
        else
        {
            // Absolute: a running converter may take them from another folder.
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
            options.files.push_back(error ? argument : absolute.string());
        }
    }
    return options;
}

// The notification log: one line per notification the converter's objects are handed and per step.
class EventLog final : public IHfNotificationObserver
{
public:
    EventLog(const char* path, Clock::time_point start) : m_start(start)
    {
        if (path != nullptr && *path != '\0')
            m_file = std::fopen(path, "a");
    }
    ~EventLog() override
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    bool IsOpen() const { return m_file != nullptr; }
    void Write(const std::string& code, const std::string& name, const std::string& more = "")
    {
        if (m_file == nullptr)
            return;
        const auto now = Clock::now();
        const long long since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
        const long long epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        std::lock_guard<std::mutex> hold(m_lock);
        std::fprintf(m_file, "%s %s %lld %lld%s\n", code.c_str(), name.empty() ? "-" : name.c_str(), since, epoch,
                     more.c_str());
        std::fflush(m_file);
    }
    // A dispatch thread: the document's name and history are the main thread's (a save renames a
    // converted file), so the lines are written there, as the notification reaches the windows.
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (!notification)
            return;
        plat::MainThreadQueue::Instance().Post(
            [alive = std::weak_ptr<EventLog*>(m_alive), notification]
            {
                if (const std::shared_ptr<EventLog*> log = alive.lock())
                    (*log)->WriteNotification(notification);
            });
    }

private:
    void WriteNotification(const XpSharedPtr<HfNotification>& notification)
    {
        std::string name;
        if (const XpSharedPtr<HfDocument> document = notification->GetDocument())
        {
            if (const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary())
                name = summary->m_name.GetBuffer() != nullptr ? summary->m_name.GetBuffer() : "";
        }
        for (char& c : name)
        {
            if (c == ' ' || c == '\n')
                c = '_';
        }
        Write(std::to_string(notification->GetId()), name);
        // A question or notice for the user besides: its code alone does not tell it from progress.
        const long type = notification->GetNotificationType();
        if (const auto* prompt = dynamic_cast<const HfNotificationWithPrompt*>(notification.get());
            prompt != nullptr && (type == 1 || type == 3 || type == 4 || type == 5))
        {
            Write("prompt", name);
            // Its text, one word: a check reads what the user is told.
            std::string text = prompt->GetMessage().GetBuffer() != nullptr ? prompt->GetMessage().GetBuffer() : "";
            for (char& c : text)
            {
                if (c == ' ' || c == '\n')
                    c = '_';
            }
            Write("says", name, " " + text);
        }
        // A command run, undone or redone: its own code (a drag's unfinished step by the code it wraps) and
        // the document's undo steps after it.
        if (const auto* command = dynamic_cast<const HfCommand*>(notification->GetObject().get()))
        {
            long code = command->GetId();
            if (const auto* unfinished = dynamic_cast<const HfCommandUnfinished*>(command);
                unfinished != nullptr && unfinished->GetCommand())
                code = unfinished->GetCommand()->GetId();
            const XpSharedPtr<HfDocument> document = notification->GetDocument();
            const long steps =
                document && document->GetDocSummary() ? document->GetCommandHistory()->GetUndoCommandCount() : 0;
            Write(std::to_string(code), name, " " + std::to_string(steps));
        }
    }

    Clock::time_point m_start;
    std::FILE* m_file = nullptr;
    std::mutex m_lock;
    std::shared_ptr<EventLog*> m_alive = std::make_shared<EventLog*>(this);
};

// What the platform asks of the program: the files it hands over go to the application object; the quit
// itself is ordered after the loop (the window's views leave before the framework's threads stop).
class ProgramDelegate final : public plat::ApplicationDelegate
{
public:
    explicit ProgramDelegate(ApplicationController& controller) : m_controller(controller) {}
    void ApplicationWillFinishLaunching() override { m_controller.applicationWillFinishLaunching(); }
    void ApplicationOpenFiles(const std::vector<std::string>& paths) override { m_controller.ApplicationOpenFiles(paths); }
    // A quit from the desktop (a signal, the session's end) closes the files as the Quit command does; a
    // cancelled save question keeps the program.
    bool ApplicationShouldTerminate() override
    {
        // A file being read is closed once its read has ended.
        if (HmApplication* application = HmApplication::shared();
            application != nullptr && application->deferQuitWhileReading())
            return false;
        if (m_quitAsked)
            m_quitAsked();
        m_controller.receiveCloseAllDocuments(nullptr);
        return HmFrameworkState::Real().numberOfDocuments() == 0;
    }
    // A desktop quit does not wait for a person to answer the prompt on the screen.
    void ApplicationTerminateWaitsForModal() override { m_controller.endShownPromptForQuit(); }
    // Called when the desktop asks the program to quit, before anything closes.
    void setQuitAsked(std::function<void()> call) { m_quitAsked = std::move(call); }

private:
    ApplicationController& m_controller;
    std::function<void()> m_quitAsked;
};

// Threads of the program's own still running (the toolkit's pooled and display threads aside).
long OwnThreads()
{
    long count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::FILE* file = std::fopen((entry.path() / "comm").c_str(), "r");
        char name[64] = {};
        if (file != nullptr)
        {
            if (std::fgets(name, sizeof name, file) == nullptr)
                name[0] = '\0';
            std::fclose(file);
        }
        std::string comm(name);
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        // The platform's reaper of launched programs stays for the process's life by design.
        const bool toolkit = comm == "Thread (pooled)" || comm == "QXcbEventQueue" || comm == "QDBusConnection" ||
                             comm == "plat-reaper";
        count += toolkit ? 0 : 1;
    }
#if defined(__SANITIZE_THREAD__)
    --count; // the race checker's own thread, started with the first other thread
#endif
    return count - 1; // the main thread
}

// How far the content view lies below the client area's top (the toolbar above it).
long ContentTop(HmWindowController& window)
{
    return window.mainWindow().Frame().height - window.mainWindow().ContentView().Bounds().height;
}

// The main pane in window pixels (y down from the client area's top), the picture's size in it and the
// scrollers' thickness.
std::string PaneGeometry(HmWindowController& window)
{
    MainImageView& pane = *window.m_imageViewMain;
    const plat::ViewRect frame = pane.nativeView().Frame();
    const long contentHeight = window.mainWindow().ContentView().Bounds().height + ContentTop(window);
    const HmRect view = pane.view()->frame();
    char text[160];
    std::snprintf(text, sizeof text, "%ld_%ld_%ld_%ld_%ld_%ld_%ld", frame.x, contentHeight - frame.y - frame.height,
                  frame.width, frame.height, static_cast<long>(view.width), static_cast<long>(view.height),
                  static_cast<long>(frame.width - pane.contentSizeWithScrollers().width));
    return text;
}

// The side bar in window pixels (y down from the client area's top): the side panel, the split view's
// upper pane and the version panel as "x_y_w_h", then the number of palettes the edit panel stacks.
std::string SideBarGeometry(HmWindowController& window)
{
    plat::NativeView& content = window.mainWindow().ContentView();
    const plat::ViewPoint origin = content.MapToScreen({0, 0});
    const long top = ContentTop(window);
    auto place = [&](plat::NativeView& view) {
        const plat::ViewPoint at = view.MapToScreen({0, 0});
        const plat::ViewRect frame = view.Frame();
        return std::to_string(at.x - origin.x) + "_" + std::to_string(at.y - origin.y + top) + "_" +
               std::to_string(frame.width) + "_" + std::to_string(frame.height);
    };
    if (window.m_SidePanelView == nullptr || window.m_MainSplitView == nullptr ||
        window.m_MainSplitView->subviews().size() < 2 || window.m_EditPanelView == nullptr)
        return "none";
    return place(*window.m_SidePanelView) + "," + place(window.m_MainSplitView->subviews()[0]->paneView()) + "," +
           place(window.m_MainSplitView->subviews()[1]->paneView()) + "," +
           std::to_string(window.m_EditPanelView->subviews().size());
}

// The toolbar in window pixels: its height, then each item as "identifier:x_y_w_h" in order.
std::string ToolbarGeometry(HmWindowController& window)
{
    plat::Toolbar* toolbar = window.toolbar();
    if (toolbar == nullptr || !toolbar->IsVisible())
        return "none";
    std::string text = std::to_string(ContentTop(window));
    // The items in window pixels: the row lies below the menu bar, above the content.
    const plat::ViewPoint origin = window.mainWindow().ContentView().MapToScreen({0, 0});
    const plat::ViewPoint row = toolbar->View().MapToScreen({0, 0});
    const long dx = row.x - origin.x;
    const long dy = row.y - origin.y + ContentTop(window);
    const std::vector<std::string> ids = toolbar->ItemIdentifiers();
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const plat::ViewRect f = toolbar->ItemFrame(static_cast<long>(i));
        text += "," + ids[i] + ":" + std::to_string(f.x + dx) + "_" + std::to_string(f.y + dy) + "_" +
                std::to_string(f.width) + "_" + std::to_string(f.height);
    }
    return text;
}

// The shown document's display pixmap once every tile of it is converted, else null.
XpSharedPtr<HfPixmapCache> CompletePicture(HmWindowController& window)
{
    MainImageView* pane = window.m_imageViewMain.get();
    if (pane == nullptr || pane->isHidden())
        return XpSharedPtr<HfPixmapCache>();
    const XpSharedPtr<HfPixmapCache> pixmap = pane->view()->viewImage().GetDisplayPixmap();
    if (!pixmap || pixmap->GetTileArray().empty() || !pixmap->GetTileArray().IsValid())
        return XpSharedPtr<HfPixmapCache>();
    return pixmap;
}

bool PictureComplete(HmWindowController& window)
{
    return static_cast<bool>(CompletePicture(window));
}

// The tab strip's tabs in window pixels (y down from the client area's top): each tab's centre as "x_y",
// in the strip's order.
std::string TabsGeometry(HmWindowController& window)
{
    HmTabView* strip = window._getTabView();
    if (strip == nullptr || strip->tabs.empty())
        return "none";
    plat::NativeView& content = window.mainWindow().ContentView();
    const plat::ViewPoint origin = content.MapToScreen({0, 0});
    const long top = ContentTop(window);
    std::string text;
    for (const auto& tab : strip->tabs)
    {
        const plat::ViewPoint at = tab->view().MapToScreen({0, 0});
        const plat::ViewRect frame = tab->view().Frame();
        text += (text.empty() ? "" : ",") + std::to_string(at.x - origin.x + frame.width / 2) + "_" +
                std::to_string(at.y - origin.y + top + frame.height / 2);
    }
    return text;
}

// What the window reads out about the shown picture: "<zoom box text>;<each tab's selected flag, 1 or 0,
// in the strip's order>;<the tabs' centres as TabsGeometry gives them>".
std::string ReadOuts(HmWindowController& window)
{
    std::string zoom = window.zoomText();
    std::string flags;
    if (HmTabView* strip = window._getTabView())
    {
        for (const auto& tab : strip->tabs)
            flags += tab->getSelected() ? '1' : '0';
    }
    for (char& c : zoom)
    {
        if (c == ' ' || c == ';')
            c = '_';
    }
    return (zoom.empty() ? "-" : zoom) + ";" + (flags.empty() ? "-" : flags) + ";" + TabsGeometry(window);
}

// Logs "painted" once the pane has drawn the shown picture with all its tiles converted, again for each
// picture that completes later (a tab switch, an edit). Only converted tiles wake it: an idle program keeps
// no timer going.
class PaintWatch final : public IHfNotificationObserver
{
public:
    PaintWatch(EventLog& log, HmWindowController& window) : m_state(std::make_shared<State>(log, window)) {}
    // A dispatch thread: the check itself runs on the main thread.
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (!notification || notification->GetId() != hfNotifyConversionProgress)
            return;
        plat::MainThreadQueue::Instance().Post([weak = std::weak_ptr<State>(m_state)] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->Check();
        });
    }
    void Stop() { m_state->timer.reset(); }

private:
    struct State
    {
        State(EventLog& log, HmWindowController& window) : log(log), window(window) {}
        void Check()
        {
            const XpSharedPtr<HfPixmapCache> picture = CompletePicture(window);
            // Another picture under way, or one that became complete while the main thread was busy
            // (a file read again after a failed read): its own completion is watched from the start.
            if (!picture || watched.lock() != picture)
            {
                reported = false;
                waiting = false;
                if (timer)
                    timer->Stop();
            }
            if (!picture || reported || waiting)
                return;
            watched = picture;
            drawsAtComplete = window.m_imageViewMain->view()->drawCount();
            // The pane may have drawn the last tiles before this check ran: one more draw of the whole
            // picture is asked for, so that the complete picture's paint always comes after the count.
            window.m_imageViewMain->setNeedsDisplay(nullptr);
            waiting = true;
            Poll();
        }
        void Poll()
        {
            if (!timer)
                timer = plat::Timer::Create([this] { Poll(); });
            if (window.m_imageViewMain == nullptr)
            {
                waiting = false;
                return;
            }
            const long draws = window.m_imageViewMain->view()->drawCount();
            const Clock::time_point now = Clock::now();
            if (!reported)
            {
                if (draws > drawsAtComplete)
                {
                    reported = true;
                    log.Write("painted", std::to_string(draws));
                    lastDraws = draws;
                    lastChange = now;
                }
                timer->Start(std::chrono::milliseconds(2));
                return;
            }
            // The paints that follow (the last tiles' updates) until the pane has stayed still half a second.
            if (draws != lastDraws)
            {
                lastDraws = draws;
                lastChange = now;
            }
            if (now - lastChange >= std::chrono::milliseconds(500))
            {
                waiting = false;
                log.Write("still", std::to_string(draws));
                log.Write("readouts", ReadOuts(window));
                return;
            }
            timer->Start(std::chrono::milliseconds(5));
        }
        EventLog& log;
        HmWindowController& window;
        std::unique_ptr<plat::Timer> timer;
        XpWeakPtr<HfPixmapCache> watched;
        long drawsAtComplete = 0;
        long lastDraws = 0;
        Clock::time_point lastChange;
        bool waiting = false;
        bool reported = false;
    };
    std::shared_ptr<State> m_state;
};

// The main loop's pulse: a 5 ms timer; each second the longest time between two of its calls is logged.
class GapLog
{
public:
    explicit GapLog(EventLog& log) : m_log(log)
    {
        m_timer = plat::Timer::Create([this] { Pulse(); });
        m_last = m_secondStart = Clock::now();
        m_timer->Start(std::chrono::milliseconds(5));
    }

    // The driver's own grab is no stall of the program's: the longest gap so far is written, and the
    // time until Resume is left out.
    void Pause()
    {
        m_log.Write("gap", std::to_string(static_cast<long>(m_longest + 0.5)));
        m_paused = true;
    }
    void Resume()
    {
        m_paused = false;
        m_longest = 0;
        m_last = m_secondStart = Clock::now();
    }

private:
    void Pulse()
    {
        const Clock::time_point now = Clock::now();
        if (m_paused)
        {
            m_timer->Start(std::chrono::milliseconds(5));
            return;
        }
        // The first pulse comes when the loop starts: the set-up before it is no gap of the loop's.
        if (m_first)
            m_first = false;
        else
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        if (now - m_secondStart >= std::chrono::seconds(1))
        {
            m_log.Write("gap", std::to_string(static_cast<long>(m_longest + 0.5)));
            m_longest = 0;
            m_secondStart = now;
        }
        m_timer->Start(std::chrono::milliseconds(5));
    }
    EventLog& m_log;
    std::unique_ptr<plat::Timer> m_timer;
    Clock::time_point m_last;
    Clock::time_point m_secondStart;
    double m_longest = 0;
    bool m_first = true;
    bool m_paused = false;
};

} // namespace

int main(int argc, char** argv)
{
    const Clock::time_point start = Clock::now();
    const Options options = Parse(argc, argv);
    if (options.bad)
    {
        std::fprintf(stderr, "usage: MirealConverterKX [--screenshot PATH] [--quit-after-shown] [FILE...]\n");
        return 2;
    }
    EventLog log(std::getenv("MRCKX_EVENT_LOG"), start);
    log.Write("start", "");
    // A resource the program asks for and lacks (an image not installed) is named in the log.
    if (log.IsOpen())
        plat::SetNamedImageMissHandler([&log](const std::string& name) { log.Write("missing-image", name); });

    // The workers develop on every processor while a slider is dragged; the event loop must still get
    // its turn at once.
    XpThreadAskShortSlices();
    plat::Application::Ensure();
    int code = 0;
    {
        auto application = std::make_unique<HmApplication>();
        auto documents = std::make_unique<HmDocumentController>();
        auto delegate = std::make_unique<ApplicationController>(*application, documents.get());
        const plat::OpenRequestChannel::Role role = delegate->listenForOpenRequests(
            plat::OpenRequestChannel::SocketPathFor("MirealConverterKX"), options.files);
        if (role == plat::OpenRequestChannel::Role::forwarded)
        {
            log.Write("forwarded", "");
            return 0;
        }
        plat::SetGeneralPasteboard(plat::NewClipboardPasteboard());
        // Development settings travel on the desktop's clipboard under a type of their own.
        HmRegisterDevSettingsPasteboardType();
        ProgramDelegate platformDelegate(*delegate);
        plat::Application::SetDelegate(&platformDelegate);
        plat::Application::InstallTerminationSignals();
        delegate->awakeFromNib();
        application->awakeFromNib();
        HmInstallSettingsDialogs(*delegate);
        HmSetApplicationServices(application.get());
        application->installKeyRules();
        // The floating palettes keep their shown flags in the program's user defaults.
        HmDevelopmentPalettes::InstallPaletteFlags();
        if (log.IsOpen() && HfGetNotificationManager() != nullptr)
            HfGetNotificationManager()->AddObserver(&log);

        // The one document with its main window, there before any file: every file read goes through it.
        HmWindowController* window = nullptr;
        HmSetDocumentWindowControllerFactory(
            [&window, &application,
             &delegate](HmDocument& document) -> std::unique_ptr<HmDocumentWindowController>
            {
                std::unique_ptr<HmWindowController> made = HmWindowController::Create(&document);
                window = made.get();
                // The application knows its main window before the window sets itself up.
                if (made)
                    application->setMainWindow(made.get(), made.get());
                // The menus in the main window: there their key equivalents reach the commands.
                if (made)
                    made->mainWindow().SetMenuBar(delegate->mainMenuBar());
                return made;
            });
        HmDocument* document = documents->_doOpenUntitled();
        if (window == nullptr)
        {
            std::fprintf(stderr, "MirealConverterKX: the main window could not be made\n");
            HmSetDocumentWindowControllerFactory(nullptr);
            return 1;
        }
        // The histogram palette again when it was left open.
        window->developmentPalettes().restoreHistogram();
        platformDelegate.ApplicationWillFinishLaunching();

        // The files once the window is on the screen, as the system's open request would bring them.
        std::unique_ptr<plat::Timer> opener = plat::Timer::Create([&] {
            if (!options.files.empty())
                application->_doOpenFiles(options.files);
            log.Write("opened", "");
        });
        std::atomic<bool> shown{false};
        window->mainWindow().NotifyWhenExposed([&] {
            shown = true;
            log.Write("shown", "");
            opener->Start(std::chrono::milliseconds(0));
        });
        // Shown as the document's window is: in front and key, which makes it the main window.
        window->mainWindow().Show();
        window->mainWindow().MakeKey();

        // The screenshot and the quit wait for what they need; a picture that never completes ends the
        // program with an error after two minutes.
        bool grabbed = false;
        bool complete = false;
        GapLog* pulseGaps = nullptr;
        std::unique_ptr<plat::Timer> watcher;
        watcher = plat::Timer::Create([&] {
            const bool wantsPicture = !options.screenshot.empty() && !options.files.empty();
            if (shown && !complete && PictureComplete(*window))
            {
                complete = true;
                log.Write("complete", "");
            }
            if (wantsPicture && !grabbed && complete)
            {
                if (pulseGaps != nullptr)
                    pulseGaps->Pause();
                window->m_imageViewMain->nativeView().Repaint();
                plat::Application::ProcessEvents();
                const std::string error = plat::AutomationGrab(window->mainWindow(), options.screenshot);
                if (pulseGaps != nullptr)
                    pulseGaps->Resume();
                grabbed = true;
                log.Write("screenshot", PaneGeometry(*window));
                log.Write("sidebar", SideBarGeometry(*window));
                log.Write("toolbar", ToolbarGeometry(*window));
                log.Write("tabs", TabsGeometry(*window));
                if (!error.empty())
                {
                    std::fprintf(stderr, "MirealConverterKX: %s\n", error.c_str());
                    code = 1;
                }
            }
            const bool done = shown && (!wantsPicture || grabbed);
            if (options.quitAfterShown && done)
            {
                application->terminate(nullptr);
                return;
            }
            if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() > 120 && wantsPicture &&
                !grabbed)
            {
                std::fprintf(stderr, "MirealConverterKX: the picture was not complete in time\n");
                code = 1;
                plat::Application::Quit(1);
                return;
            }
            if (options.quitAfterShown || (wantsPicture && !grabbed) || !complete)
                watcher->Start(std::chrono::milliseconds(10));
        });
        watcher->Start(std::chrono::milliseconds(10));
        application->setInheritedTerminate([] { return plat::Application::Terminate(); });
        // Files are read on a thread of their own while the window stays live.
        HfSetReadWait([](const std::function<bool()>& done) { plat::Application::ProcessEventsUntil(done); });

        // Timing marks for the timed driver, only with the event log.
        std::unique_ptr<PaintWatch> paintWatch;
        std::unique_ptr<GapLog> gapLog;
        if (log.IsOpen() && HfGetNotificationManager() != nullptr)
        {
            paintWatch = std::make_unique<PaintWatch>(log, *window);
            HfGetNotificationManager()->AddObserver(paintWatch.get());
            const char* gaps = std::getenv("MRCKX_GAP_LOG");
            if (gaps != nullptr && *gaps != '\0')
            {
                gapLog = std::make_unique<GapLog>(log);
                pulseGaps = gapLog.get();
            }
            // The pane's paints so far, before the quit's closing draws the empty pane.
            platformDelegate.setQuitAsked([&log, &window] {
                if (window != nullptr && window->m_imageViewMain != nullptr)
                    log.Write("draws", std::to_string(window->m_imageViewMain->view()->drawCount()));
            });
        }

        const int loop = plat::Application::Run();
        // Reads after the loop (the quit's closing) wait on the calling thread: no loop is left for events.
        HfSetReadWait(nullptr);
        if (code == 0)
            code = loop;
        watcher.reset();
        opener.reset();
        if (paintWatch)
        {
            HfGetNotificationManager()->RemoveObserver(paintWatch.get());
            paintWatch->Stop();
            paintWatch.reset();
        }
        platformDelegate.setQuitAsked(nullptr);
        pulseGaps = nullptr;
        gapLog.reset();
        plat::Application::RemoveTerminationSignals();
        // The window's views leave first, while the framework's threads still run their deletes; then
        // the delegate stores the configuration and stops the threads.
        // A loop ended another way (an error) leaves no file open behind the framework's back: the tabs
        // not shown go without a read, then the shown file is closed.
        if (HfDocumentManager* manager = HfGetDocumentManager())
        {
            const XpSharedPtr<HfDocument> shown = *document->GetHfDocumentPtr();
            const XpSharedPtr<HfDocSummary> kept = shown ? shown->GetDocSummary() : XpSharedPtr<HfDocSummary>();
            for (long i = manager->GetNumberOfDocSummaries() - 1; i >= 0; --i)
            {
                const XpSharedPtr<HfDocSummary> summary = manager->GetDocSummary(static_cast<unsigned long>(i));
                if (summary && summary.get() != kept.get())
                {
                    if (HmTabView* tabs = document->_getTabView())
                        tabs->_deleteTabForPath(summary->m_orgPath);
                    manager->EraseDocSummary(summary);
                }
            }
        }
        document->emptyDocument();
        document->close();
        application->setMainWindow(nullptr, nullptr);
        window = nullptr;
        documents.reset();
        HmSetDocumentWindowControllerFactory(nullptr);
        if (HfGetNotificationManager() != nullptr)
            HfGetNotificationManager()->RemoveObserver(&log);
        delegate->applicationWillTerminate();
        plat::Application::SetDelegate(nullptr);
        HmSetApplicationServices(nullptr);
        delegate.reset();
        application.reset();
        plat::Application::DeliverDeferredDeletes();
    }
    HfUninitializeApplication();
    plat::SetNamedImageMissHandler(nullptr);
    log.Write("threads", std::to_string(OwnThreads()));
    return code;
}
