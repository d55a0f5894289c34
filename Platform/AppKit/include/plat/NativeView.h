#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plat/ViewTypes.h"

namespace plat
{
class CursorImage;

class Bitmap;
class Window;

namespace detail
{
struct KitAccess;
}

// What a native view reports to the object it stands for. Called on the main thread from Qt's event
// handling; implementations must not let exceptions out. A false answer means "not handled": a view
// with native behaviour on then gives the event to the toolkit's own handling.
class ViewClient
{
public:
    virtual bool OnMouse(const MouseEvent& event) = 0;
    virtual bool OnKey(const KeyEvent& event) = 0;
    virtual bool OnView(ViewEvent event) = 0;
    // Paint the dirty rectangle (view coordinates, y-down) into the backing bitmap; the view then
    // shows that part of the bitmap.
    virtual bool OnPaint(const ViewRect& dirty) = 0;
    // A modifier key went down or up in the view; `modifiers` are those held now.
    virtual bool OnModifiers(unsigned modifiers)
    {
        (void)modifiers;
        return false;
    }

protected:
    ~ViewClient() = default;
};

// A native view (a widget) standing for a framework control. The handle holds the widget weakly:
// once the widget is gone (its parent deleted it), every call is a no-op and queries answer empty.
// Main thread only, except Destroy() and the destructor.
class NativeView
{
public:
    // A plain view, a child of `parent` (null: a top-level that stays hidden until shown), placed at
    // `frame` in the parent's coordinates. Mouse tracking is on, the focus comes by click. With native
    // behaviour on, events the client did not handle get the widget's own handling.
    static std::unique_ptr<NativeView> Create(NativeView* parent, ViewClient* client, const ViewRect& frame,
                                              bool nativeBehaviour = false);
    // Destroys the widget unless Detach() let go of it first.
    ~NativeView();
    NativeView(const NativeView&) = delete;
    NativeView& operator=(const NativeView&) = delete;

    bool IsAlive() const;
    // Hides the widget and deletes it once the loop turns (off the main thread: only the deletion),
    // after cutting it off from its client.
    void Destroy();
    // Cuts the widget off from its client and lets go of it without deleting it.
    void Detach();

    void SetClient(ViewClient* client);

    // The frame in the parent's coordinates (under a window's content view: y-up from the content's
    // bottom, as that view is unflipped). Calls the client back with frameChanged, changed or not.
    void SetFrame(const ViewRect& frame);
    ViewRect Frame() const;
    ViewRect Bounds() const; // (0, 0, width, height)

    // A view the program counts y upwards in: its children's frames are y-up from its bottom and keep
    // that distance when its height changes (as a window's content view always does).
    void SetUnflipped(bool unflipped);
    bool IsUnflipped() const;
    // Moves the view, with its subviews, into `parent` at its frame (in the new parent's terms) and shows
    // it there, last among the parent's children; null takes it out of any parent, hidden. The handle
    // keeps owning it as before.
    void MoveToParent(NativeView* parent);

    // Mouse presses, moves and releases the client does not handle go on to the parent view (for a view
    // without native behaviour; off by default: unhandled events stop at the view).
    void SetPassesUnhandledMouse(bool passes);

    void SetHidden(bool hidden);
    bool IsHidden() const;
    bool IsVisible() const; // shown on screen (the widget and its ancestors)
    void SetEnabled(bool enabled);
    void SetOpaque(bool opaque);
    bool IsOpaque() const;
    void SetToolTip(const std::string& text);
    // The tool tip's text asked each time the tip is about to show (null: the text set last stays).
    void SetToolTipProvider(std::function<std::string()> provider);
    void SetTrackEnterExit(bool track);
    // The pointer's shape over the view (null: the parent's); a pushed cursor shows over it.
    void SetCursor(std::shared_ptr<const CursorImage> cursor);
    const CursorImage* ViewCursor() const;

    void SetFocus();
    // The widget has the focus and its window is the active one.
    bool IsFocus() const;
    // The title of the top-level window the view lies in; empty without one.
    std::string WindowTitle() const;
    // The window the view lies in; null when it lies in none that Window::Create made.
    Window* OwnerWindow() const;

    ViewPoint MapToScreen(ViewPoint point) const;
    ViewPoint MapFromScreen(ViewPoint point) const;

    // Schedules a repaint of `rect` (null: the whole view).
    void Invalidate(const ViewRect* rect = nullptr);
    // Repaints now; inside a paint pass of the window, schedules instead.
    void Repaint();
    // Whether a paint pass of this view's window is running (paint events then must not schedule).
    bool WindowIsPainting() const;

    // The bitmap the view shows: premultiplied RGBA the size of the view, made on first use. `reallocated`
    // tells whether it was made anew (first use or a size change: its content is gone). Null without a
    // widget or for an empty size.
    Bitmap* Backing(bool* reallocated = nullptr);
    // Starts making, on a helper thread, the cleared memory of a backing the view's present size, for a
    // first paint known to come at that size or a smaller one: the backing made next takes it (waiting
    // for it when it is not ready) instead of clearing fresh memory on the calling thread. Does nothing
    // when the backing the view has, or one being made, would hold that size.
    void PrepareBacking();

    // The widget itself, for the platform layer's own code and tests (a QWidget*).
    void* NativeHandle() const;

private:
    friend class Window;
    friend class NativeControl;
    friend struct detail::KitAccess;
    struct State;
    explicit NativeView(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The pointer's position on the screen (global, y-down).
ViewPoint CursorPosition();

} // namespace plat
