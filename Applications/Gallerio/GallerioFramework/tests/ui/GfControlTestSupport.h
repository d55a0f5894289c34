#pragma once

// A window with a root control that records what reaches its handlers, and input sent to its peer as Qt
// events, for the control and painter tests (offscreen or under a display server).

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfControl.h"
#include "RootWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Window.h"

namespace gftest
{

struct Received
{
    long id;
    long clickCount = 0;
    long buttons = 0;
    bool operator==(const Received&) const = default;
};

class RecordingControl : public GfControl
{
public:
    std::vector<Received> received;
    int invalidations = 0;
    int paints = 0;
    std::vector<XpRectTemplate<long>> paintedDirty;
    std::function<void(GfPainter*)> onPaint;

    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, -1); }
    void paint(GfPainter* painter) override
    {
        ++paints;
        paintedDirty.push_back(painter->getDirtyRect());
        if (onPaint)
        {
            onPaint(painter);
        }
    }
    void invalidate(const XpRectTemplate<long>* rect) override
    {
        ++invalidations;
        GfControl::invalidate(rect);
    }
    long count(long id) const
    {
        long n = 0;
        for (const Received& r : received)
        {
            n += r.id == id ? 1 : 0;
        }
        return n;
    }
    plat::NativeView* peer() const { return nativeView(); }
    QWidget* widget() const
    {
        return peer() != nullptr ? static_cast<QWidget*>(peer()->NativeHandle()) : nullptr;
    }

protected:
    void privateHandlePreCreate() override
    {
        GfNSResponder::createAndInitializeNSViewForControl(GfObject::getSharedPtr<GfControl>(this));
    }
    void privateHandleFinishCreate() override {}

    void note(long id, GfMouseMessage* m = nullptr)
    {
        received.push_back(
            {id, m != nullptr ? m->m_clickCount : 0, m != nullptr ? static_cast<long>(m->m_buttons) : 0L});
    }
    void OnCreate() override
    {
        note(GfBaseMessageID_Create);
        GfControl::OnCreate();
    }
    void OnDestroy() override { note(GfBaseMessageID_Destroy); }
    void OnSize() override
    {
        note(GfBaseMessageID_Size);
        GfControl::OnSize();
    }
    void OnMouseLDown(GfMouseMessage* m) override { note(GfBaseMessageID_MouseLDown, m); }
    void OnMouseLUp(GfMouseMessage* m) override { note(GfBaseMessageID_MouseLUp, m); }
    void OnMouseLDblClick(GfMouseMessage* m) override { note(GfBaseMessageID_MouseLDblClick, m); }
    void OnMouseRDown(GfMouseMessage* m) override { note(GfBaseMessageID_MouseRDown, m); }
    void OnMouseRUp(GfMouseMessage* m) override { note(GfBaseMessageID_MouseRUp, m); }
    void OnMouseWheel(GfMouseMessage* m) override { note(GfBaseMessageID_MouseWheel, m); }
    void OnMouseMove(GfMouseMessage* m) override { note(GfBaseMessageID_MouseMove, m); }
    void OnKeyDown(GfKeyMessage*) override { note(GfBaseMessageID_KeyDown); }
    void OnFocusSet() override { note(GfBaseMessageID_FocusSet); }
    void OnPaintLost() override { note(GfBaseMessageID_PaintLost); }
    void OnUnhandledNativeMsg(GfNativeMessage*) override { note(GfBaseMessageID_UnhandledNative); }
    void OnPrivateInternalMsg(GfPrivateInternalMessage* m) override
    {
        note(GfBaseMessageID_PrivateInternal);
        GfControl::OnPrivateInternalMsg(m);
    }
};

// A shown window whose root control fills it.
using Harness = RootHarness<RecordingControl>;

// Makes the control a child of the harness's root at rect; the validation creates it.
template <class Control>
void place(Control& control, Harness& harness, const XpRectTemplate<long>& rect)
{
    control.setParent(harness.root.get());
    control.setFullRect(rect);
    control.validateLayout();
}

// The Qt widget behind an attached control, or null while it has no native peer.
template <class Widget, class Control>
Widget* peerOf(Control& control)
{
    auto* native = control.getHandle()->nativeControl();
    return native != nullptr ? static_cast<Widget*>(native->NativeHandle()) : nullptr;
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, quint64 timestamp)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}

// The RGBA bytes of one pixel of a bitmap.
inline std::array<int, 4> pixelAt(plat::Bitmap& bitmap, long x, long y)
{
    const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace gftest
