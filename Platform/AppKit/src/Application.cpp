/*
 * Wraps the process's one Qt application object: it creates the object on demand, runs its loop,
 * passes launch, open and terminate events to a single delegate, and turns termination signals
 * into ordinary terminate requests. Ensure must come before Run, as it makes the application and
 * binds the main thread queue. A signal travels from its handler through a pipe to a notifier in
 * the loop, and from there to Terminate, which asks the delegate before it quits. The state sits
 * in unlocked globals, so everything but the signal handler belongs on the main thread.
 */
#include "plat/Application.h"

#include "EventTranslation.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/QtMainThreadBinding.h"
#include "WindowKinds.h"

namespace plat
{

namespace
{

// QApplication keeps references to argc and argv, so both live here beside it. `app` stays null
// when another core application already existed.
struct Made
{
    int argc = 1;
    char name[16] = "tavu-mireal";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QtMainThreadBinding> binding;
};

// Left to the end of the process: widgets of static objects may outlive any earlier point.
Made* g_made = nullptr;

// Not owned: the delegate must outlive its registration or be cleared with null.
ApplicationDelegate* g_delegate = nullptr;
bool g_running = false; // inside Run()
bool g_deciding = false; // a terminate request is being decided
// One entry per OpenFiles call made before Run, so each request reaches the delegate separately
// and in order.
std::vector<std::vector<std::string>> g_pendingOpens;

// The termination signals' pipe: the handler only writes the signal number; the main loop reads.
int g_signalPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Same index as kTerminationSignals; removal puts these back.
struct sigaction g_previousActions[std::size(kTerminationSignals)];
QSocketNotifier* g_signalNotifier = nullptr;
// True while a recheck timer is pending, which keeps further signals from starting more timers.
bool g_signalRequestWaiting = false;
constexpr int kModalRecheckMs = 50;
constexpr int kWaitPulseMs = 2;

extern "C" void OnTerminationSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &number, 1);
    errno = saved;
}

// A modal run would be answered under the dialog the user sees: the request waits for its end.
bool g_terminationBySignal = false;

// While a modal run is up, the delegate is told again at each recheck, 50 ms apart, until a check
// finds none and terminates.
void DeliverSignalRequest()
{
    if (Panel::ModalDepth() > 0 && g_delegate != nullptr)
    {
        g_delegate->ApplicationTerminateWaitsForModal();
    }
    // Read again because the delegate's callback may have ended the modal run; the request then
    // goes through at once.
    if (Panel::ModalDepth() > 0)
    {
        if (!g_signalRequestWaiting)
        {
            g_signalRequestWaiting = true;
            QTimer::singleShot(kModalRecheckMs, [] {
                g_signalRequestWaiting = false;
                DeliverSignalRequest();
            });
        }
        return;
    }
    g_terminationBySignal = true;
    Application::Terminate();
    g_terminationBySignal = false;
}

// Reads until the non-blocking pipe is empty, or the notifier would fire again. The numbers are
// dropped: three signals waiting together make one request.
void DrainSignalPipe()
{
    unsigned char buffer[64];
    bool any = false;
    while (read(g_signalPipe[0], buffer, sizeof(buffer)) > 0)
    {
        any = true;
    }
    if (any && !g_signalRequestWaiting)
    {
        DeliverSignalRequest();
    }
}

std::optional<bool> g_activeOverride;
// The platform has reported the application active at least once: only from then on does its inactive
// state count (a desktop without a window manager never activates anything).
bool g_seenActive = false;

} // namespace

bool Application::IsActive()
{
    if (g_activeOverride)
    {
        return *g_activeOverride;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    {
        return true;
    }
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
    {
        g_seenActive = true;
        return true;
    }
    return !g_seenActive;
}

// An empty value returns to the platform's state. The windows are synced here because no Qt state
// change announces an override.
void Application::SetActiveOverride(std::optional<bool> active)
{
    g_activeOverride = active;
    detail::SyncWindowsWithActiveState();
}

void Application::Ensure()
{
    if (g_made != nullptr)
    {
        return;
    }
    g_made = new Made;
    if (QCoreApplication::instance() == nullptr)
    {
        // Set before QApplication is constructed, which reads them; the final 0 keeps a value the
        // user's environment already has.
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        setenv("QT_SCALE_FACTOR", "1", 0);
        g_made->app = std::make_unique<QApplication>(g_made->argc, g_made->argv);
    }
    // A core application made by someone else (headless tools) has no style or fonts to set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont font(FontFamily());
        font.setPixelSize(kDefaultFontPixelSize);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
    }
    g_made->binding = std::make_unique<QtMainThreadBinding>(MainThreadQueue::Instance());
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, gui, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
            {
                g_seenActive = true;
            }
            detail::SyncWindowsWithActiveState();
        });
    }
}

bool Application::Exists()
{
    return g_made != nullptr;
}

int Application::Run()
{
    g_running = true;
    // A zero timer fires only once the loop runs, so a Quit from these callbacks takes effect;
    // before exec it would be ignored.
    QTimer::singleShot(0, [] {
        if (g_delegate != nullptr)
        {
            g_delegate->ApplicationWillFinishLaunching();
        }
        // Emptied before delivery; opens the delegate requests meanwhile go straight to it, as
        // g_running is already set.
        auto opens = std::move(g_pendingOpens);
        g_pendingOpens.clear();
        for (const auto& paths : opens)
        {
            OpenFiles(paths);
        }
        if (g_delegate != nullptr)
        {
            g_delegate->ApplicationDidFinishLaunching();
        }
    });
    const int code = QApplication::exec();
    g_running = false;
    return code;
}

void Application::SetDelegate(ApplicationDelegate* delegate)
{
    g_delegate = delegate;
    if (delegate != nullptr)
    {
        // With a delegate, closing the last window no longer ends the loop. Clearing the delegate
        // later does not turn this back on.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
}

ApplicationDelegate* Application::Delegate()
{
    return g_delegate;
}

void Application::OpenFiles(std::vector<std::string> paths)
{
    if (!g_running)
    {
        g_pendingOpens.push_back(std::move(paths));
    }
    else if (g_delegate != nullptr)
    {
        g_delegate->ApplicationOpenFiles(paths);
    }
}

// A request made while the delegate is still deciding, say from a dialog it runs, returns false
// without asking again. With no delegate the answer is yes.
bool Application::Terminate()
{
    if (g_deciding)
    {
        return false;
    }
    g_deciding = true;
    const bool terminate = g_delegate == nullptr || g_delegate->ApplicationShouldTerminate();
    if (terminate && g_delegate != nullptr)
    {
        g_delegate->ApplicationWillTerminate();
    }
    g_deciding = false;
    if (terminate)
    {
        Quit(0);
    }
    return terminate;
}

void Application::InstallTerminationSignals()
{
    if (g_signalNotifier != nullptr)
    {
        return;
    }
    // Non-blocking at both ends: the drain loop needs an end, and the handler must not hang on a
    // full pipe. On failure the notifier stays null, so a later call tries again.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::perror("plat::Application: termination signals' pipe");
        return;
    }
    g_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(g_signalNotifier, &QSocketNotifier::activated, [] { DrainSignalPipe(); });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Handlers go in last, once the pipe they write to exists.
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    {
        sigaction(kTerminationSignals[i], &action, &g_previousActions[i]);
    }
}

bool Application::TerminationRequestedBySignal()
{
    return g_terminationBySignal;
}

void Application::RemoveTerminationSignals()
{
    if (g_signalNotifier == nullptr)
    {
        return;
    }
    // The old handlers return first, so no signal writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    {
        sigaction(kTerminationSignals[i], &g_previousActions[i], nullptr);
    }
    delete g_signalNotifier;
    g_signalNotifier = nullptr;
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void Application::Quit(int code)
{
    QCoreApplication::exit(code);
}

void Application::ProcessEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Tests `done` before waiting, so a condition already true runs no events. There is no time limit.
void Application::ProcessEventsUntil(const std::function<bool()>& done)
{
    // The pulse wakes the wait when nothing else comes; `done` turning true posts no event.
    QTimer pulse;
    pulse.setInterval(kWaitPulseMs);
    pulse.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Objects given to deleteLater otherwise wait for control to return to the event loop;
// processEvents alone does not delete them.
void Application::DeliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double Application::DevicePixelRatio()
{
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

long Application::DoubleClickIntervalMs()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// Asks for the keyboard's state now, not the state at the last event; 0 before Ensure.
unsigned CurrentModifiers()
{
    return Application::Exists() ? detail::TranslateModifiers(QGuiApplication::queryKeyboardModifiers()) : 0;
}

} // namespace plat
