#pragma once

// One per window, over the control at the top of its tree: keeps the mouse capture and finds the deepest
// view under the pointer, so that moves and drags, which reach whichever native view the toolkit picks,
// arrive as MouseMove messages at the right control.

#include "GfControl.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"
#include "plat/ViewTypes.h"

class GfView;

// Main thread only. Held by the window's owner; the root's handle only points to it, and the destructor
// takes that pointer back, so a move that comes after the manager reaches none.
class GfNSResponderManager
{
public:
    explicit GfNSResponderManager(XpSharedPtr<GfControl> root);
    virtual ~GfNSResponderManager();
    GfNSResponderManager(const GfNSResponderManager&) = delete;
    GfNSResponderManager& operator=(const GfNSResponderManager&) = delete;

    // The capture becomes the view when it belongs to this window's tree, else nothing.
    void setCapture(XpWeakPtr<GfView> view);
    // Ends the capture only when `view` holds it (or both are gone).
    void killCapture(XpWeakPtr<GfView> view);
    XpSharedPtr<GfView> getCapture();

    // `point` in the root's coordinates. Hidden children are searched like the others; among overlapping
    // children the lowest index wins.
    XpSharedPtr<GfView> findLeafChildAtPoint(XpPointTemplate<long> point);
    // A shared pointer to `view` when it is in this window's tree.
    XpSharedPtr<GfView> findLeafChildPtr(const GfView* view);

    // Delivers a MouseMove to the captured view, or with no capture (or `force`) to the view under the
    // pointer; answers the message's handled flag, false when none was delivered.
    bool dispatchMouseMove(const plat::MouseEvent& event, bool force);

protected:
    XpSharedPtr<GfView> findLeafChildAtPointRec(const XpSharedPtr<GfView>& view, XpPointTemplate<long> point);
    XpSharedPtr<GfView> findLeafChildPtrRec(const XpSharedPtr<GfView>& view, const GfView* target);

private:
    XpSharedPtr<GfControl> m_root;
    XpWeakPtr<GfView> m_capture;
    XpCriticalSection m_lock;
};
