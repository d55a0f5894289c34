#pragma once

// The main window's side bar, which draws a bevel along both long edges, and the scroll view that holds
// the edit panel.

#include <memory>

#include "plat/NativeView.h"
#include "plat/ScrollView.h"

class HmEditPanelView;

class HmSidePanelView final : private plat::ViewClient
{
public:
    // initWithFrame:
    static std::unique_ptr<HmSidePanelView> Create(plat::NativeView* parent, const plat::ViewRect& frame);
    ~HmSidePanelView();
    HmSidePanelView(const HmSidePanelView&) = delete;
    HmSidePanelView& operator=(const HmSidePanelView&) = delete;

    plat::NativeView& view() { return *m_view; }

    void _initialize() {}
    void _reinitialize() {}
    void awakeFromNib() {}

    // Connected by the window's builder; not used by the side bar itself.
    void* m_VersionView = nullptr;
    HmEditPanelView* m_EditPanelView = nullptr;

private:
    HmSidePanelView(plat::NativeView* parent, const plat::ViewRect& frame);
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::unique_ptr<plat::NativeView> m_view;
};

class HmEditScrollView
{
public:
    // initWithFrame:
    static std::unique_ptr<HmEditScrollView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    HmEditScrollView(const HmEditScrollView&) = delete;
    HmEditScrollView& operator=(const HmEditScrollView&) = delete;

    // The content size of a frame size is the frame size, whatever scrollers and border are asked for.
    static plat::ViewSize contentSizeForFrameSize(plat::ViewSize frameSize, bool hasHorizontalScroller,
                                                  bool hasVerticalScroller, int borderType);

    plat::ScrollView& scrollView() { return *m_scroll; }
    // The edit panel sets itself here when it is made in the clip view.
    void setDocumentView(HmEditPanelView* panel);
    HmEditPanelView* documentView() const { return m_document; }

    // Lays out the edit panel.
    void _resize();

private:
    explicit HmEditScrollView(std::unique_ptr<plat::ScrollView> scroll);

    std::unique_ptr<plat::ScrollView> m_scroll;
    HmEditPanelView* m_document = nullptr;
};
