#pragma once

// The scroll view of a scrolling canvas: two scroll bars inside the canvas's native view, over an area of
// it, whose range comes from the document (canvas) size; the position is the document point shown at the
// area's top left corner. The canvas paints its own content: only the bars are native. Main thread only.

#include <functional>
#include <memory>

#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;

class ScrollBars
{
public:
    // Called after the user moved a bar, or turned the wheel over the view where a bar is shown; never
    // for the setters below.
    using UserScroll = std::function<void()>;

    // Bars are hidden until SetHasScrollers shows them. Null without a live view.
    static std::unique_ptr<ScrollBars> Create(NativeView& view, const ViewRect& frame,
                                              UserScroll onUserScroll);
    ~ScrollBars();
    ScrollBars(const ScrollBars&) = delete;
    ScrollBars& operator=(const ScrollBars&) = delete;

    // The area in the view's coordinates; the bars sit along its right and bottom edges.
    void SetFrame(const ViewRect& frame);
    void SetHasScrollers(bool horizontal, bool vertical);
    // Wheel turns with Ctrl or Meta held go to the view's client instead of scrolling (a zoom gesture).
    void SetControlWheelToView(bool toView);
    bool HasHorizontalScroller() const;
    bool HasVerticalScroller() const;
    // Steps of a click on an arrow or a wheel notch (line), and of a click in the trough (page).
    void SetLineScroll(long horizontal, long vertical);
    void SetPageScroll(long horizontal, long vertical);
    void SetDocumentSize(long width, long height);

    // The nearest position the bars can show: 0 to the document size minus the visible size.
    ViewPoint ConstrainPosition(ViewPoint position) const;
    // Moves the bars without calling back.
    void SetPosition(ViewPoint position);
    ViewPoint Position() const;
    // The document's visible part: the frame less the bars shown.
    ViewRect VisibleRect() const;

    // The flat look: no knob, no arrows, the whole bar one colour (8-bit components; an alpha of 0 draws
    // nothing at all). The bars still scroll.
    void SetFlatLook(int red, int green, int blue, int alpha = 255);

    // Setter calls made so far, for tests that check a step reaches no native call.
    long Calls() const;
    // The bars' thickness, from the style.
    static long ScrollerWidth();
    // The QScrollBar widgets, for the platform layer's tests.
    void* HorizontalHandle() const;
    void* VerticalHandle() const;

private:
    struct State;
    explicit ScrollBars(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace plat
