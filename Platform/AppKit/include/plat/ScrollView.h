#pragma once

// A scroll view over a document view: the document view is a child of the clip view (y-down, its origin
// the negative scroll position) and sets its own frame; a vertical scroller along the scroll view's right
// edge shows only while the document is taller than the clip view, over the clip view. No horizontal
// scroller. The clip view fills the scroll view unless the program fixes its width. Main thread only.

#include <memory>

#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;

class ScrollView
{
public:
    // Null without a live parent.
    static std::unique_ptr<ScrollView> Create(NativeView& parent, const ViewRect& frame);
    ~ScrollView();
    ScrollView(const ScrollView&) = delete;
    ScrollView& operator=(const ScrollView&) = delete;

    // The scroll view itself, placed in its parent.
    NativeView& View();
    // The view the document view must be made in.
    NativeView& ClipView();

    // A child of ClipView(), not owned (null: none). The scroller follows its frame from then on.
    void SetDocumentView(NativeView* document);
    NativeView* DocumentView() const;

    void SetFrame(const ViewRect& frame);
    ViewRect Frame() const;
    // The clip view's frame in the scroll view; its width stays as set here whatever the scroller does
    // (<= 0: the scroll view's width again).
    void SetClipWidth(long width);
    ViewRect ClipFrame() const;

    bool IsVerticalScrollerHidden() const;
    // The document's point at the clip view's top (0 to document height - clip height).
    long ScrollPosition() const;
    void ScrollTo(long y);

    // The scroller's thickness, from the style.
    static long ScrollerWidth();
    // The QScrollBar, for the platform layer's tests.
    void* VerticalHandle() const;

private:
    struct State;
    explicit ScrollView(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace plat
