#pragma once

// A control that shows a window onto a larger canvas and keeps a scroll position. A derived class paints
// the part of the canvas that the position and the client rectangle select; the native side supplies only
// the scroll bars. The position lives in the control and in the bars, and a change on either side is
// carried to the other.

#include <memory>

#include "GfControl.h"
#include "GfControlAutoScroll.h"

namespace plat
{
class ScrollBars;
}

class GfScrollCanvas : public GfControl
{
public:
    enum GaScrollBarStyle : long
    {
        ScrollBarAlways = 0,
        ScrollBarNever = 1,
        ScrollBarAuto = 2, // so is any other value
    };

    GfScrollCanvas(GaScrollBarStyle horizontal, GaScrollBarStyle vertical);
    ~GfScrollCanvas() override;

    void scrollTo(long x, long y, bool sync);
    void scrollBy(long dx, long dy, bool sync);
    void adjustCanvas(const XpSizeTemplate<long>& canvas, const XpSizeTemplate<long>& page,
                      const XpSizeTemplate<long>& line);
    // During a left-button drag: the pointer in the control's coordinates, for scrolling beyond the edge.
    void autoScroll(const XpPointTemplate<long>& point);

    const XpPointTemplate<long>& getScrollPos() const { return m_scrollPos; }
    long getScrollPosX() const { return m_scrollPos.x; }
    long getScrollPosY() const { return m_scrollPos.y; }
    const XpSizeTemplate<long>& getCanvasSize() const { return m_canvasSize; }

    XpSizeTemplate<long> getPreferredSize() override { return m_canvasSize; }
    // The area the shown scroll bars leave free.
    XpRectTemplate<long> getClientRect() override;
    void paint(GfPainter*) override {}

    virtual XpRectTemplate<long> getClientRectWithoutSB();
    virtual XpRectTemplate<long> getClientRectWithSB();

    bool needsVertScrollbar();
    bool needsHorzScrollbar();
    bool hasVertScrollbar();
    bool hasHorzScrollbar();
    long scrollSystemVertWidth();
    long scrollSystemHorzWidth();

    // The scroll bars report a move of theirs.
    void OnInternalScrolled();

    // The native scroll view, for tests; null before creation and after destruction.
    plat::ScrollBars* nativeScrollView() const { return m_scrollView.get(); }

protected:
    void privateHandlePreCreate() override;
    void privateHandleFinishCreate() override {}
    void internalDoMessageHandler(GfMessage* message) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnSize() override;

    // One line further in the direction of each non-zero distance.
    virtual void OnWantAutoScroll(GfAutoScrollMessage* message);
    // After every change of the scroll position.
    virtual void OnScrolled() {}

private:
    void scrollSyncControl();
    void scrollSyncToControl();
    void scrollSyncSBDisplay();
    void scrollCreate();
    void scrollDestroy();

    XpSizeTemplate<long> m_canvasSize{0, 0};
    XpSizeTemplate<long> m_pageSize{0, 0};
    XpSizeTemplate<long> m_lineSize{0, 0};
    XpPointTemplate<long> m_scrollPos{0, 0};
    GaScrollBarStyle m_vertStyle;
    GaScrollBarStyle m_horzStyle;
    GfControlAutoScroll m_autoScroll;
    std::unique_ptr<plat::ScrollBars> m_scrollView;
};
