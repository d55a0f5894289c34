#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat
{

// What the application tells its delegate (main thread). Not owned; removed before it goes.
class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;
    // Once, when Run()'s loop has started, before anything else is delivered.
    virtual void ApplicationWillFinishLaunching() {}
    // Files the desktop (or the program's own arguments) asks to open; those handed over before Run()
    // arrive first thing in Run(), before did-finish-launching.
    virtual void ApplicationOpenFiles(const std::vector<std::string>& paths) { (void)paths; }
    // Once, when Run()'s loop has started (after the open-files handed over before it).
    virtual void ApplicationDidFinishLaunching() {}
    // false cancels the termination.
    virtual bool ApplicationShouldTerminate() { return true; }
    // A terminate request from a signal waits while a modal run is under way: asked when it arrives and
    // at each recheck while it waits, so the delegate may end a run that the quit can answer itself.
    virtual void ApplicationTerminateWaitsForModal() {}
    // The termination is decided: Run() returns once this has run.
    virtual void ApplicationWillTerminate() {}
    // Asked when a close left no window visible: true asks for termination.
    virtual bool ApplicationShouldTerminateAfterLastWindowClosed() { return false; }
};

// The process's application object: Qt's widget application, made on demand on the main thread. The
// suite counts one point as one pixel, so the scale stays 1 and the default font is DejaVu Sans by
// pixel size without hinting (an unnamed family resolves to whatever the machine has).
class Application
{
public:
    // Makes the application once per process (later calls do nothing): sets QT_ENABLE_HIGHDPI_SCALING=0
    // and QT_SCALE_FACTOR=1 unless already set, the Fusion style and the default font, and serves the
    // main-thread queue from its loop (the calling thread becomes the queue's main thread).
    static void Ensure();
    static bool Exists();

    // The program's loop; returns the code given to Quit().
    static int Run();
    static void Quit(int code = 0);

    // Main thread: handles the events pending now, then returns (tests and tools; never inside
    // framework waits).
    static void ProcessEvents();
    // Main thread: handles events as they come until `done` answers true, asked at least every few
    // milliseconds, for a wait whose window must stay live (a file read on another thread). A quit
    // asked meanwhile ends Run() afterwards, not this wait.
    static void ProcessEventsUntil(const std::function<bool()>& done);
    // Main thread: deletes the objects closed windows and panels left for a loop to delete (outside
    // Run() no loop comes for them).
    static void DeliverDeferredDeletes();

    // With a delegate the last window's close no longer ends the loop by itself: the delegate decides.
    static void SetDelegate(ApplicationDelegate* delegate);
    static ApplicationDelegate* Delegate();
    // Before Run(): kept for Run()'s start. During Run(): handed to the delegate now.
    static void OpenFiles(std::vector<std::string> paths);
    // The terminate request: asks the delegate, then will-terminate and the loop's end (code 0). Answers
    // whether the application terminates; a request made while one is being decided is refused.
    static bool Terminate();
    // SIGTERM, SIGINT and SIGHUP become terminate requests on the main loop (through a pipe the handler
    // writes to): signals that arrive together make one request, and one that arrives during a modal
    // run waits for the run's end. Remove restores the previous handlers.
    static void InstallTerminationSignals();
    static void RemoveTerminationSignals();
    // True while the terminate request of such a signal is decided (nobody may be there to answer a
    // question then).
    static bool TerminationRequestedBySignal();

    // Whether the application is the active one (its windows take input from the user). A desktop
    // without a window manager never activates anything: there the application counts as active until
    // the platform reports it inactive after having been active.
    static bool IsActive();
    // Tests: IsActive() answers `active` from now on (and windows that hide on deactivation follow);
    // nullopt returns to the platform's state.
    static void SetActiveOverride(std::optional<bool> active);

    static const char* FontFamily() { return "DejaVu Sans"; }
    static constexpr int kDefaultFontPixelSize = 13;
    static double DevicePixelRatio();
    static long DoubleClickIntervalMs();
};

// Program-wide rules that see key presses before any window does (main thread). A key press reaches
// the hook first and goes on unless the hook consumes it. A Ctrl shortcut typed while a text input has
// the keyboard is offered first as `textShortcut`: consumed, it goes to the text input as a plain key
// (its own copy, cut or paste), and no menu item or other shortcut of the same keys sees it.
struct AppKeyEvent
{
    enum class Kind
    {
        keyDown,
        textShortcut,
    };
    Kind kind = Kind::keyDown;
    long keyCode = 0;   // the key table's code (KeyEvent::keyCode); 0 outside it
    unsigned modifiers = 0;
    std::string characters; // UTF-8, ignoring modifiers (the letter of a Ctrl shortcut)
    long textSelectionLength = 0; // textShortcut: the text input's selected length
};
// True consumes the event. An empty hook removes it.
void SetApplicationKeyHook(std::function<bool(const AppKeyEvent& event)> hook);

// A left press into a top-level window that is not the active one: the hook sees it first (main
// thread), with the window's native handle (a QWidget*, as Window::NativeHandle gives it); the press then
// goes on to the control under the pointer whatever the hook does, so one click can both make a window
// key and act. The toolkit alone delivers such a press without activating the window. An empty hook
// removes it.
void SetInactiveWindowPressHook(std::function<void(void* window)> hook);
// Makes the top-level window of a native handle the active (key) one and raises it.
void MakeKeyNativeWindow(void* window);

// The modifier keys held now, outside any event (kModifier… bits of ViewTypes.h). Main thread.
unsigned CurrentModifiers();

} // namespace plat
