#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/NativeView.h"

namespace plat
{

class MenuBar;
class Toolbar;
class Window;

// What a window tells its delegate (main thread). The delegate is not owned; it outlives the window or
// is removed first.
class WindowDelegate
{
public:
    virtual ~WindowDelegate() = default;
    // A close asked by the window manager or PerformClose(): false keeps the window open.
    virtual bool WindowShouldClose(Window&) { return true; }
    // Every close, asked or not, just before the window is ordered out.
    virtual void WindowWillClose(Window&) {}
    // A resize the program did not ask for through SetFrame takes the size answered here instead.
    virtual ViewSize WindowWillResize(Window&, ViewSize proposed) { return proposed; }
    // Once per change of size or origin, whoever made it (SetFrame, zoom, the window manager).
    virtual void WindowDidResize(Window&) {}
    virtual void WindowDidMove(Window&) {}
    // The window became the main window: activated while another one (or none) was main, or again after
    // the application had been inactive. Main thread.
    virtual void WindowDidBecomeMain(Window&) {}
};

// What a window is to the window manager.
//  document: a titled, resizable top-level window (the default).
//  utilityPanel: the tool window the palettes use, at the floating level above the documents.
//  borderlessPanel: the same without any frame or title bar; the program draws and drags it.
enum class WindowKind
{
    document,
    utilityPanel,
    borderlessPanel,
};

// A top-level window with a content view. The content view is unflipped: frames of its direct children
// count y upwards from its bottom and are re-placed when the window is resized. The window's own frame
// is in y-up screen coordinates (from the primary screen's bottom).
class Window
{
public:
    static std::unique_ptr<Window> Create(const ViewRect& frame, const std::string& title,
                                          WindowKind kind = WindowKind::document);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    NativeView& ContentView();

    void SetFrame(const ViewRect& frame);
    ViewRect Frame() const;
    void SetTitle(const std::string& title);
    void Show();
    void Hide();
    bool IsVisible() const;
    // Called once, on the main thread, when the window is next exposed on screen (mapped, about to get its
    // first frame); a later call replaces a callback not yet called.
    void NotifyWhenExposed(std::function<void()> callback);
    void MakeKey();
    bool IsKey() const;

    void SetDelegate(WindowDelegate* delegate);
    WindowDelegate* Delegate() const;
    // As the close box: asks the delegate, then closes; answers whether it closed.
    bool PerformClose();
    // Closes without asking: will-close, then the window is ordered out. When it was the last visible
    // window and the application's delegate wants it, the application is asked to terminate once the
    // close is done.
    void Close();

    // Smallest frame size the window manager and SetFrame allow.
    void SetMinSize(ViewSize size);
    ViewSize MinSize() const;

    // The window manager's maximise, as a toggle; unzooming restores the frame the window had before.
    // Without a window manager only the flag changes.
    void Zoom();
    bool IsZoomed() const;
    void Miniaturize();
    void Deminiaturize();
    bool IsMiniaturized() const;

    // Places the bar at the top of the window (null takes it out). The frame keeps its size; the content
    // view keeps the height below the bar, so its y-up coordinates never reach under it. The bar is not
    // owned: a bar deleted while placed leaves the whole height to the content again.
    void SetMenuBar(MenuBar* bar);
    // Places the toolbar below the menu bar, across the window, and fills it (Toolbar::LoadConfiguration);
    // the content view keeps the height below it while it shows. Not owned: taken out (null) before the
    // toolbar goes.
    void SetToolbar(Toolbar* toolbar);
    Toolbar* GetToolbar() const;

    WindowKind Kind() const;

    // Kept exactly as given (clamped to 0…1). Where a compositor runs it is the window's opacity; 0 also
    // takes the window off the screen and out of input while it stays ordered in (IsVisible answers as
    // before); without a compositor other values show opaque.
    void SetAlphaValue(double alpha);
    double AlphaValue() const;
    // Whether the window is on the screen now: ordered in, not fully transparent, not hidden while the
    // application is inactive.
    bool IsMapped() const;

    // A child window is kept above its parent and moves with it; null detaches it. The parent is not
    // owned: a parent deleted first detaches its children.
    void SetParentWindow(Window* parent);
    Window* ParentWindow() const;

    // The window leaves the screen while the application is inactive and comes back with it (when it is
    // still ordered in).
    void SetHidesOnDeactivate(bool hides);
    bool HidesOnDeactivate() const;

    // A window that cannot become main can still be key (take typing); the main window stays the last
    // document window that was activated.
    void SetCanBecomeMain(bool can);
    bool CanBecomeMain() const;
    bool IsMain() const;

    // Keeps the frame in the per-user defaults (plat::Defaults::Standard(), key "NSWindow Frame <name>",
    // text "x y w h", y-up screen, whole points) whenever the window moves or changes size, and restores a
    // frame saved there now. Answers whether a saved frame was restored: a text that is not four numbers,
    // a size below 1 or beyond what a window can have, or a place beyond reach of any coordinate is not
    // restored. An empty name stops the keeping. The defaults reach the file on their Synchronize.
    bool SetFrameAutosaveName(const std::string& name);
    const std::string& FrameAutosaveName() const;

    void* NativeHandle() const; // a QWidget*

private:
    struct State;
    explicit Window(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The primary screen's frame in y-up screen coordinates; empty when there is no screen.
ViewRect MainScreenFrame();
// The part of the main screen that windows may use (without the desktop's panels and docks), y-up.
ViewRect MainScreenVisibleFrame();
// Tests (a virtual display has no panels): both answers from now on; nullopt restores the screen's own.
void SetMainScreenOverride(std::optional<ViewRect> frame, std::optional<ViewRect> visibleFrame);

// The main window: the last activated window that can become main and is still ordered in; null when
// there is none.
Window* MainWindow();

} // namespace plat
