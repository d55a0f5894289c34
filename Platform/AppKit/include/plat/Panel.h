#pragma once

// Dialog windows built in code: a panel whose content view is unflipped (frames of its children count y
// upwards from its bottom, points = pixels), outlets found by name, and the application-modal run with
// its stop and abort codes. Tests drive every modal run through the modal script.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/NativeView.h"

namespace plat
{

class Panel;
class Window;

namespace detail
{
void SyncPanelsWithActiveState();
}

// Answers of a modal run that no one stopped with a code of their own.
inline constexpr long kModalResponseStop = -1000;
inline constexpr long kModalResponseAbort = -1001;

// One modal run as the script sees it: the builder's name, the panel (null for a file panel) and the
// toolkit's dialog (a QWidget*; its outlets are its children named after them).
class ModalRun
{
public:
    virtual ~ModalRun() = default;
    virtual const std::string& Builder() const = 0;
    virtual Panel* GetPanel() const = 0;
    virtual void* NativeHandle() const = 0;
    // File panels: the chosen paths (OK), or Cancel.
    virtual void AnswerPaths(const std::vector<std::string>& paths) = 0;
    virtual void Cancel() = 0;
};

// The test hook of every modal run. Armed (tests): a run with a script calls it once the run has
// started; a run without one reports "unexpected modal: <builder>" and answers kModalResponseAbort at
// once; a run still open after the time limit is ended with kModalResponseAbort and reports
// "modal run left open: <builder>". Not armed (the programs): runs wait for the user. Main thread only.
class ModalScript
{
public:
    using Script = std::function<void(ModalRun& run)>;
    using FailureSink = std::function<void(const std::string& message)>;

    static void Arm(FailureSink sink);
    static void Disarm();
    static bool IsArmed();
    static void Set(Script script);
    static void Clear();
    static void SetTimeLimit(std::chrono::milliseconds limit); // 10 s unless set
    static std::chrono::milliseconds TimeLimit();

    // For the kit: runs the script or reports; false when the run must not go on.
    static bool Begin(ModalRun& run);
    // Calls the script, when there is one, with a run that has started.
    static void RunScript(ModalRun& run);
    static void Fail(const std::string& message);
};

// A modal panel. The panel's frame is its content rectangle in y-up screen coordinates; origin (0, 0)
// lets the window manager place it. Main thread only.
class Panel
{
public:
    // `builder` names the builder that made the panel (the script's key).
    static std::unique_ptr<Panel> Create(const std::string& builder, const ViewRect& frame,
                                         const std::string& title);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    const std::string& Builder() const { return m_builder; }
    NativeView& ContentView();

    void SetTitle(const std::string& title);
    std::string Title() const;
    void SetFrame(const ViewRect& frame);
    ViewRect Frame() const;
    // Keeps the origin (y-up: the bottom edge stays).
    void SetContentSize(long width, long height);

    // How a direct child of the content view follows a change of the content's size (y-up terms); a
    // child not listed keeps its distance from the bottom-left corner. Flexible parts share the change.
    enum : unsigned
    {
        kMinXMargin = 1, // the left margin grows
        kWidthSizable = 2,
        kMaxXMargin = 4, // the right margin grows
        kMinYMargin = 8, // the bottom margin grows: the child stays at the top
        kHeightSizable = 16,
        kMaxYMargin = 32, // the top margin grows
    };
    void SetAutoresizingMask(NativeView& child, unsigned mask);

    // Outlets: the view's widget is named after the outlet.
    void AddOutlet(const std::string& name, NativeView& view);
    NativeView* Outlet(const std::string& name) const;

    void Show();
    void Hide();
    bool IsVisible() const;

    // Palettes: a non-modal tool window kept above the palettes' owner window (when one is set). Order
    // front shows and raises it without taking the keyboard; order out hides it.
    static std::unique_ptr<Panel> CreatePalette(const std::string& builder, const ViewRect& frame,
                                                const std::string& title);
    // The window the palettes made from now on float over (a QWidget*; null: none).
    static void SetPaletteOwner(void* nativeWindow);
    bool IsPalette() const;
    void OrderFront();
    void OrderOut() { Hide(); }
    // A palette that stays usable over a modal run: shown while a run is under way, it is made a
    // transient of the running panel (input reaches it, it stays above); shown outside one, of its owner.
    void SetWorksWhenModal(bool works);
    bool WorksWhenModal() const;

    // The floating level: the panel stays above the program's other windows (the window manager's "above"
    // state). Set before the panel is shown.
    void SetFloating(bool floating);
    bool IsFloating() const;
    // While the application is inactive the panel is off the screen, and back when it is active again; a
    // modal run under way goes on meanwhile. IsVisible answers whether it is ordered in.
    void SetHidesOnDeactivate(bool hides);
    bool HidesOnDeactivate() const;
    // Whether the panel is on the screen now.
    bool IsMapped() const;

    // Runs the panel as the application's modal window until StopModal or AbortModal; answers the code.
    long RunModal();
    // Ends the run (the panel is ordered out); outside a run, only hides.
    void StopModal(long code = kModalResponseStop);
    void AbortModal() { StopModal(kModalResponseAbort); }
    bool IsRunningModal() const;

    // Sheets: the panel shown window-modal over `parent` without a loop of its own; the call returns at
    // once and only `parent` is blocked meanwhile. EndSheet orders the panel out and hands `code` to
    // `didEnd` (main thread). A sheet is a window the user works in for as long as it stays, so it is not
    // a modal run: the modal script neither answers nor times it. False when the panel is already shown
    // as a sheet or running modally.
    bool BeginSheet(Window& parent, std::function<void(long code)> didEnd = nullptr);
    // Outside a sheet: nothing.
    void EndSheet(long code = 0);
    bool IsSheet() const;
    // Modal runs under way in the process (nested runs count each).
    static int ModalDepth();

    // Sessions by token. A panel's token names its run under way, or its next run while none is; each
    // run that ends hands the panel a new one. Stop ends that run only, never one on top of it: under a
    // nested run, the panel is ordered out at once and its run returns with the code once the nested one
    // has. A token of a run not yet started ends that run as soon as it starts; a spent or unknown token
    // stops nothing (false).
    using SessionToken = unsigned long;
    SessionToken Session() const;
    static bool Stop(SessionToken token, long code);

    // The program's name for the panel's kind, which callers test on the modal window; empty unless set.
    void SetKind(const std::string& kind);
    const std::string& Kind() const;
    // No title bar and no frame; the content fills the window.
    void SetFrameless(bool frameless);

    // Closes the panel as its close box would, past the close guard: the will-close delegate runs, the
    // panel is ordered out, and a run nobody stopped ends with kModalResponseStop.
    void Close();
    // A close asked by the window manager (or Escape without a key handler's answer) goes through this
    // guard first; false refuses it. None: allowed.
    void SetCloseGuard(std::function<bool()> guard);
    void SetWillClose(std::function<void()> willClose);
    // Return and Escape: the handler answers true when it took the key. Return presses the default
    // button when the handler does not take it.
    enum class Key
    {
        returnKey,
        escape,
    };
    void SetKeyHandler(std::function<bool(Key key)> handler);
    // A push button made by NativeControl::CreateView inside this panel; null clears.
    void SetDefaultButton(NativeView* button);
    NativeView* DefaultButton() const;
    // The window-manager buttons other than close have no form here; the close box stays for the guard.
    void HideWindowButtons();

    void* NativeHandle() const; // a QWidget* (QDialog)

    struct State;

private:
    friend void detail::SyncPanelsWithActiveState();
    Panel(std::string builder, std::unique_ptr<State> state);
    std::string m_builder;
    std::unique_ptr<State> m_state;
};

// The innermost panel running modally; null outside every run. Main thread only.
Panel* ModalWindow();

} // namespace plat
