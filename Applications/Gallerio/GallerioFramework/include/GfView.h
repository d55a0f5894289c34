#pragma once

// The abstract view: a node of the view tree with its rectangle, margins, layout limits, state flags and
// texts, and the two doors through which messages reach it from any thread. GfControl is the concrete,
// native-backed view.

#include "GfLayoutSize.h"
#include "GfMessage.h"
#include "GfObject.h"
#include "IGfLayoutable.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class GfControl;
class GfLayoutContext;
class GfPainter;
class IGfContainer;
struct GfPaintInfo;

class GfView : public GfObject, public IGfLayoutable
{
public:
    GfView() = default;
    ~GfView() override = default;

    virtual bool isValid() = 0;

    // Tree.
    virtual GfView* getParent();
    virtual void setParent(GfView* parent);
    virtual void releaseParent();
    // The nearest control at or above this view.
    virtual GfControl* getContainedControl();
    virtual void* getContainedFrame();
    virtual bool isContainer();
    virtual IGfContainer* getAsContainer();
    bool isChild() const { return m_parent != nullptr; }

    // State.
    virtual void setHidden(bool hidden);
    virtual bool getHidden();
    virtual void setEnabled(bool enabled);
    virtual bool getEnabled();
    virtual void setCaptureOnClick(bool capture);
    virtual bool getCaptureOnClick();
    virtual void setDragging(GfMouseButton button);
    virtual GfMouseButton getDragging();
    virtual bool isDragging();
    virtual void setText(const XpStringT<char>& text);
    virtual XpStringT<char> getText();
    virtual XpStringT<char> getToolTip();
    virtual bool hasToolTip();
    virtual void setToolTip(const XpStringT<char>& text, bool clear);
    void clearToopTip();
    virtual void setFocus() = 0;
    virtual bool isFocus() = 0;

    // Geometry: the full rectangle is in the parent's client coordinates, the client rectangle in the
    // view's own.
    virtual XpRectTemplate<long> getClientRect();
    virtual XpSizeTemplate<long> getPreferredSize() = 0;
    virtual XpPointTemplate<long> pointToScreen(const XpPointTemplate<long>& point) = 0;
    virtual XpPointTemplate<long> pointFromScreen(const XpPointTemplate<long>& point) = 0;
    XpRectTemplate<long> getFullRect() const { return m_fullRect; }
    void setFullRect(XpRectTemplate<long> rect);
    XpRectTemplate<long> getMargins() const { return m_margins; }
    void setMargins(const XpRectTemplate<long>& margins);
    XpSizeTemplate<long> getMinSize() const { return m_minSize; }
    void setMinSize(const XpSizeTemplate<long>& size);
    XpSizeTemplate<long> getMaxSize() const { return m_maxSize; }
    void setMaxSize(const XpSizeTemplate<long>& size);

    // Layout.
    virtual void invalidateLayout(bool recursive);
    virtual void validateLayout() = 0;
    virtual void revalidateLayout();
    GfLayoutSize layoutGetRequirements(GfLayoutContext& ctx) override;
    bool layoutIsAcquirable() override;
    void layoutCommit(GfLayoutContext& ctx, const XpRectTemplate<long>& rect) override;
    virtual void notifyChildLayoutInvalidated(GfView* child, bool direct);
    virtual void notifyParentLayoutValidated(GfView* parent);
    bool isLayoutInvalidated() const { return m_layoutInvalidated; }
    void setLayoutValidated() { m_layoutInvalidated = false; }
    GfLayoutSize getSizeRequirements();

    // Painting.
    virtual void invalidate(const XpRectTemplate<long>* rect) = 0;
    void invalidateAll() { invalidate(nullptr); }
    virtual XpRectTemplate<long> getInvalidatedRegion() = 0;
    virtual bool hasInvalidatedRegion() = 0;
    virtual void validateImmediately() = 0;
    virtual void repaintWindow();
    virtual GfPainter* beginPaint(GfPaintInfo* info) = 0;
    virtual void endPaint() = 0;
    virtual bool isPaintDoubleBuffered() = 0;
    virtual bool isPaintParent() = 0;
    virtual bool isPaintTransparent() = 0;
    virtual GfPainter* getPainter() = 0;
    virtual void paint(GfPainter* painter) = 0;

    // Messages. sendMessage and postMessage may be called on any thread by a caller that holds the view;
    // the rest is main-thread only. A message the view cannot carry is dropped.
    void sendMessage(XpSharedPtr<GfMessage> message);
    void postMessage(XpSharedPtr<GfMessage> message);
    bool deliverMessage(void* package);
    bool deliverDirectMessage(GfMessage* message);
    // A package is a heap cell holding one reference to the message; whoever unpackages it frees it.
    static void* packageMessage(XpSharedPtr<GfMessage> message);
    static XpSharedPtr<GfMessage> unpackageMessage(void* package);

    virtual void messageProc(GfMessage* message) = 0;
    // True when the view took the package over (the pump then owns it).
    virtual bool messageDoPost(void* package) = 0;
    virtual bool messageDoSend(void* package) = 0;

protected:
    GfView* m_parent = nullptr; // not owned: parents own their children
    bool m_hidden = false;
    bool m_enabled = true;
    bool m_captureOnClick = true;
    GfMouseButton m_dragging = GfMouseButton_None;
    XpStringT<char> m_text;
    XpStringT<char> m_toolTip;
    bool m_hasToolTip = false;
    XpRectTemplate<long> m_fullRect{0, 0, 0, 0};
    XpRectTemplate<long> m_margins{0, 0, 0, 0};
    XpSizeTemplate<long> m_minSize{-1, -1};
    XpSizeTemplate<long> m_maxSize{-1, -1};
    bool m_layoutInvalidated = true;
};

// The receiving ends used by the pump and the native bridge.
bool GfBaseUI_DeliverMessage(XpSharedPtr<GfView> view, void* package);
bool GfBaseUI_DeliverDirectMessage(XpSharedPtr<GfView> view, GfMessage* message);
