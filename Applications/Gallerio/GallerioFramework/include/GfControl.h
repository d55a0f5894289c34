#pragma once

// The concrete view: a GfView with a native peer made on demand inside the peer of its nearest containing
// control, its painter, and the native side that turns the peer's events into framework messages.

#include <atomic>
#include <memory>

#include "GfPainter.h"
#include "GfView.h"
#include "plat/NativeView.h"

class GfControl;
class GfNSResponderManager;
class GfNSViewDefault;

// The native side of a control. For a root control's native parent, m_pObject is the window and m_pView
// its content view.
class GfBaseUIBase
{
public:
    virtual ~GfBaseUIBase() = default;

    GfControl* m_pOwner = nullptr; // not owned
    void* m_pObject = nullptr;     // the native object; null once let go
    plat::NativeView* m_pView = nullptr;
};

// The handle object of a control: owns the peer it made and the peer's client.
class GfBaseUIControl : public GfBaseUIBase
{
public:
    explicit GfBaseUIControl(GfControl* owner) { m_pOwner = owner; }
    ~GfBaseUIControl() override;

    virtual GfNSResponderManager* getRootChainManager();
    void attachNativeChainManager(GfNSResponderManager* manager);
    void updateTrackingRect();

    std::unique_ptr<GfNSViewDefault> m_client;          // before the peer: the peer goes first
    std::unique_ptr<plat::NativeView> m_peer;           // a peer this control made
    GfNSResponderManager* m_rootChainManager = nullptr; // not owned

private:
    friend class GfNSResponder;
};

template <class Handle, class Base>
class GfBaseUIObjectHandle : public Base
{
public:
    ~GfBaseUIObjectHandle() override { delete m_handle; }

    // Any thread: 12.x's redraw threads poll it.
    bool isValid() override { return m_valid.load(std::memory_order_acquire); }
    Handle* getHandle() const { return m_handle; }

    Handle* createPrivateHandleLocal(Handle* handle)
    {
        if (handle == nullptr)
        {
            handle = new Handle(this->getContainedControl());
        }
        m_handle = handle;
        m_valid.store(true, std::memory_order_release);
        return handle;
    }
    virtual Handle* createPrivateHandle() { return createPrivateHandleLocal(nullptr); }

protected:
    Handle* m_handle = nullptr; // owned; kept after destroy() so that isValid() stays true
    std::atomic<bool> m_valid{false};
};

struct GfPaintInfo
{
    XpRectTemplate<long> m_dirty{0, 0, 0, 0};
    bool m_lost = false;
};

class GfControl : public GfBaseUIObjectHandle<GfBaseUIControl, GfView>
{
public:
    GfControl() = default;
    ~GfControl() override;

    bool isHandleValid() { return isValid(); }

    // Tree.
    void setParent(GfView* parent) override;
    // Destroys the peer and forgets the parent, which may die before this control.
    void releaseParent() override;
    GfControl* getContainedControl() override { return this; }

    void setToolTip(const XpStringT<char>& text, bool clear) override;
    void setFocus() override;
    bool isFocus() override;
    XpPointTemplate<long> pointToScreen(const XpPointTemplate<long>& point) override;
    XpPointTemplate<long> pointFromScreen(const XpPointTemplate<long>& point) override;

    void validateLayout() override;
    void notifyParentLayoutValidated(GfView* parent) override;
    void invalidate(const XpRectTemplate<long>* rect) override;
    XpRectTemplate<long> getInvalidatedRegion() override;
    bool hasInvalidatedRegion() override;
    // Any thread: a send.
    void validateImmediately() override;
    GfPainter* beginPaint(GfPaintInfo* info) override;
    void endPaint() override;
    bool isPaintDoubleBuffered() override;
    bool isPaintParent() override { return m_initPaintParent; }
    bool isPaintTransparent() override { return m_initTransparent; }
    GfPainter* getPainter() override;

    void messageProc(GfMessage* message) override;
    bool messageDoPost(void* package) override;
    bool messageDoSend(void* package) override;

    virtual void create();
    virtual void destroy();

    // Creation flags, read at creation and painting time.
    void setInitNoPaint(bool value) { m_initNoPaint = value; }
    bool getInitNoPaint() const { return m_initNoPaint; }
    void setInitPaintParent(bool value) { m_initPaintParent = value; }
    bool getInitPaintParent() const { return m_initPaintParent; }
    void setInitClipChildren(bool value) { m_initClipChildren = value; }
    bool getInitClipChildren() const { return m_initClipChildren; }
    void setInitTransparent(bool value) { m_initTransparent = value; }
    bool getInitTransparent() const { return m_initTransparent; }
    void setInitDoubleBuffer(bool value) { m_initDoubleBuffer = value; }
    bool getInitDoubleBuffer() const { return m_initDoubleBuffer; }
    void setInitTrackEnterExit(bool value) { m_initTrackEnterExit = value; }
    bool getInitTrackEnterExit() const { return m_initTrackEnterExit; }
    void setInitNativeParent(GfBaseUIBase* parent) { m_initNativeParent = parent; }
    GfBaseUIBase* getInitNativeParent() const { return m_initNativeParent; }
    bool isInitNativeParent() const { return m_initNativeParent != nullptr; }

    bool forceNativeCreate();
    void forceNativeDestroy() { destroy(); }

protected:
    // The concrete class makes the peer (GfNSResponder::createAndInitializeNSViewForControl).
    virtual void privateHandlePreCreate() = 0;
    virtual void privateHandleAttach();
    virtual void privateHandleFinishCreate() = 0;
    virtual void privateHandlePreDetach();
    virtual void privateHandleDetach() {}
    // Pushes the visibility, then the frame.
    virtual void privateHandleValidate();
    // The peer was placed from the native side: its frame becomes the full rectangle as it is.
    virtual void privateHandleValidateFromControl();
    virtual void createPainter();
    virtual void internalDoMessageHandler(GfMessage* message);

    virtual void OnCreate();
    virtual void OnDestroy() {}
    virtual void OnSize();
    virtual void OnMouseLDblClick(GfMouseMessage*) {}
    virtual void OnMouseLDown(GfMouseMessage*) {}
    virtual void OnMouseLUp(GfMouseMessage*) {}
    virtual void OnMouseLClick(GfMouseMessage*) {}
    virtual void OnMouseRDblClick(GfMouseMessage*) {}
    virtual void OnMouseRDown(GfMouseMessage*) {}
    virtual void OnMouseRUp(GfMouseMessage*) {}
    virtual void OnMouseRClick(GfMouseMessage*) {}
    virtual void OnMouseMDblClick(GfMouseMessage*) {}
    virtual void OnMouseMDown(GfMouseMessage*) {}
    virtual void OnMouseMUp(GfMouseMessage*) {}
    virtual void OnMouseMClick(GfMouseMessage*) {}
    virtual void OnMouseXDblClick(GfMouseMessage*) {}
    virtual void OnMouseXDown(GfMouseMessage*) {}
    virtual void OnMouseXUp(GfMouseMessage*) {}
    virtual void OnMouseXClick(GfMouseMessage*) {}
    virtual void OnMouseWheel(GfMouseMessage*) {}
    virtual void OnMouseMove(GfMouseMessage*) {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseExit() {}
    virtual void OnKeyDown(GfKeyMessage*) {}
    virtual void OnKeyUp(GfKeyMessage*) {}
    virtual void OnFocusSet() {}
    virtual void OnFocusLost() {}
    virtual void OnPaint();
    virtual void OnPaintLost() {}
    virtual void OnEnable() { setEnabled(true); }
    virtual void OnDisable() { setEnabled(false); }
    virtual void OnDrop(GfDropMessage*) {}
    virtual void OnUnhandledNativeMsg(GfNativeMessage*) {}
    virtual void OnPrivateInternalMsg(GfPrivateInternalMessage* message);

    plat::NativeView* nativeView() const { return m_handle != nullptr ? m_handle->m_pView : nullptr; }

    bool m_initNoPaint = false;
    bool m_initPaintParent = false;
    bool m_initClipChildren = false;
    bool m_initTransparent = false;
    bool m_initDoubleBuffer = false;
    bool m_initTrackEnterExit = false;
    GfBaseUIBase* m_initNativeParent = nullptr; // not owned
    bool m_handleDisposed = false;
    std::unique_ptr<GfControlPainter> m_painter;
};

enum GfNSResponder_MouseKind
{
    KindPress = 1,
    KindRelease = 2,
    KindWheel = 3,
};

enum GfNSResponder_KeyKind
{
    KindKeyDown = 0,
    KindKeyUp = 1,
};

// The client of a control's default peer: turns the peer's events into messages delivered directly to the
// control, and keeps the buttons pressed over the peer.
class GfNSViewDefault : public plat::ViewClient
{
public:
    void setTargetGfView(const XpWeakPtr<GfControl>& target, GfBaseUIBase* container,
                         bool wantNativeBehaviour);
    int capturedButtons() const { return m_mouseCapturedButtons; }
    void setCapturedButtons(int buttons) { m_mouseCapturedButtons = buttons; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent& event) override;
    bool OnView(plat::ViewEvent event) override;
    // The paint event's rectangle is already in the view's y-down terms.
    bool OnPaint(const plat::ViewRect& dirty) override;

private:
    XpWeakPtr<GfControl> m_target;
    GfBaseUIBase* m_container = nullptr; // not owned
    bool m_nativeHandling = false;
    int m_mouseCapturedButtons = 0;
};

class GfNSResponder
{
public:
    static void createAndInitializeNSViewForControl(const XpSharedPtr<GfControl>& control);
    // Lets go of the control's peer: a peer the control made is hidden and deleted once the loop turns.
    static void destroyFromControl(const XpSharedPtr<GfControl>& control);
    static plat::NativeView* findParentHWNDForControl(const XpSharedPtr<GfControl>& control);
};

bool GfNSResponder_sendBaseMessage(const XpWeakPtr<GfControl>& control, GfBaseMessageID id);
bool GfNSResponder_sendKeyMessage(const XpWeakPtr<GfControl>& control, const plat::KeyEvent& event,
                                  GfNSResponder_KeyKind kind, GfBaseMessageID id);
bool GfNSResponder_sendMouseMessage(const XpWeakPtr<GfControl>& control, GfNSViewDefault& responder,
                                    const plat::MouseEvent& event, GfNSResponder_MouseKind kind,
                                    GfBaseMessageID id, GfBaseMessageID idForButton2, bool checkBounds);
