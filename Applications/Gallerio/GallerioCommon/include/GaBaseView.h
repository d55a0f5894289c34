#pragma once

// The control that puts a browser-core view on screen: a scroll canvas laid out by the view's current
// style, painted from the view's screen pixmap, with the framework's mouse and key input turned into the
// core's calls. Notifications about the view arrive on dispatch threads and become messages handled on
// main. A redraw thread of its own paces the drawing: it only counts ticks and asks main, synchronously,
// to arrange, draw and show one.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "GaMessage.h"
#include "GfScrollCanvas.h"
#include "HbUIView.h"
#include "XfNotification.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class HbUIObject;
class XpThread;
struct HbUIExtraInfo;

// The arguments of HbUIView::ChangeArranger, carried by the arranger-update notification.
struct HbUIUpdateArrangerData
{
    long type = 0;
    bool flag = false;
};

// The two entry points a UI plug calls, with the control as context. They reach T's own handlers
// without the virtual call: the plug is hooked up in T's constructor, and a dispatch thread may deliver
// while a derived class is still being made.
template <class T>
class UIAdapter
{
public:
    static bool PostNotificationProxy(XpSharedPtr<XfNotification> notification, void* context)
    {
        return static_cast<T*>(context)->T::PostNotification(std::move(notification));
    }
    static void UpdateUIProxy(void* context) { static_cast<T*>(context)->T::UpdateUI(); }

protected:
    ~UIAdapter() = default;
};

// Identifiers of the views' own messages; the call message (9) is handled by the derived thumbnail control.
enum : long
{
    gaBaseViewDisplayChangeMessageID = 0,
    gaBaseViewUpdateStyleMessageID = 1,
    gaBaseViewLoopTimerMessageID = 2,
    gaBaseViewUpdateArrangerMessageID = 3,
    gaBaseViewSelectChangedMessageID = 4,
    gaBaseViewSelectChangedCompletelyMessageID = 5,
    gaBaseViewVisibleRectChangeRequestMessageID = 6,
    gaBaseViewSelectContentsRequestMessageID = 7,
    gaBaseViewEnumerateEndMessageID = 8,
};

class GaBaseView : public GfScrollCanvas, public UIAdapter<GaBaseView>
{
public:
    using KeyCode = HbUIView::KeyCode;
    using KeyState = HbUIView::KeyState;

    // Paces the redraw thread. wait() returns at the next tick, and at once after stop(); all may be
    // called on any thread. The default ticks every 33 ms, and every 250 ms while resting: from rest()
    // until wake(), which ends a resting wait at once.
    class Pacer
    {
    public:
        virtual ~Pacer() = default;
        virtual void wait();
        virtual void stop();
        void rest();
        void wake();

    private:
        std::mutex m_lock;
        std::condition_variable m_wake;
        bool m_stopped = false;
        bool m_resting = false;
    };

    // Made with GfNew. Hooks the control into the view's UI plug, and into its browser's when it has one.
    explicit GaBaseView(XpSharedPtr<HbUIView> view);
    ~GaBaseView() override;

    // The next updateStyle(false) re-arranges.
    void PostUpdateStyle();
    // Any thread; always false, so that later observers see the notification too. A sender is understood
    // as XfData<XpSharedPtr<HbUIObject>> (the view's objects) or XfData<HbUIStyle*> (a style); any other
    // carries a null object, and is never the current style.
    virtual bool PostNotification(XpSharedPtr<XfNotification> notification);
    // Has the whole control repainted. Off the main thread it does nothing: the view has set its own
    // redraw flag, and the next tick draws and repaints on main.
    virtual void UpdateUI();
    // Re-arranges the current style when asked to (or forced) and adjusts the canvas to it.
    virtual void updateStyle(bool force);
    // One frame of the view's drawing for the visible part of the canvas.
    void drawNow();
    // Sizes the view's screen pixmap to the client area in steps of 256 pixels.
    void updateScreenSize();
    // Focuses this control, and this view in its browser.
    void setFocusToCurrent();

    // False, and code untouched, for a key the view has no code for.
    static bool convertKeyCode(GfKey key, KeyCode& code);
    // Bit 0 the command key, 1 shift, 2 to 4 the left, middle and right buttons.
    static KeyState convertKeybordMouseFlags(GfOptionKey keys, GfMouseButton buttons);

    const XpSharedPtr<HbUIView>& getView() const { return m_view; }
    const XpSizeTemplate<long>& getScreenSize() const { return m_screenSize; }
    // Before the native control is made: the redraw thread's pacing (a null pacer restores the default).
    void setRedrawPacer(std::unique_ptr<Pacer> pacer);

    void paint(GfPainter* painter) override;
    // The paints of the view so far, for the test hook. Main thread.
    long PaintCount() const { return m_paintCount; }
    // The redraw thread's ticks served on main so far, for the test hook. Main thread.
    long TickCount() const { return m_tickCount; }

protected:
    // Ends a resting wait of the redraw thread; any thread.
    void wakePacer();
    void internalDoMessageHandler(GfMessage* message) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnSize() override;
    void OnMouseLDblClick(GfMouseMessage* message) override;
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseLUp(GfMouseMessage* message) override;
    void OnMouseMDown(GfMouseMessage* message) override;
    void OnMouseMove(GfMouseMessage* message) override;
    void OnMouseEnter() override;
    void OnMouseExit() override;
    void OnKeyDown(GfKeyMessage* message) override;
    void OnKeyUp(GfKeyMessage* message) override;
    // A scroll by the bars, the wheel or the keys shows its frame at once instead of at the next tick.
    void OnScrolled() override;

    virtual void OnDisplayChange();
    virtual void OnBrowserLoopTimer();
    virtual void OnBrowserUpdateStyle() {}
    virtual void OnUpdateArrangerMsg(GaMessage<HbUIUpdateArrangerData>* message);
    virtual void OnUpdateSelectChanged(GaMessage<HbUIObject*>*) {}
    virtual void OnUpdateSelectChangedCompletely(GaMessage<HbUIObject*>*) {}
    virtual void OnUpdateVisibleRectChangeRequest(GaMessage<XpPointTemplate<long>>* message);
    virtual void OnUpdateSelectContentsRequest(GaMessage<long>* message);
    virtual void OnUpdateEnumerateEnd(GaMessage<HbUIObject*>*) {}
    // The point of a mouse message in the view's coordinates.
    XpPointTemplate<long> viewPoint(const GfMouseMessage* message) const;

private:
    static void* redrawTimerProc(void* control);
    void runRedrawThread();
    void stopRedrawThread();
    void attachPlugs(XfUIPlug::PostNotificationAdapter post, XfUIPlug::UpdateUIAdapter update, void* context);
    void drawFrame(bool runTimerProcedure);

    XpSharedPtr<HbUIView> m_view;
    XpSizeTemplate<long> m_screenSize{0, 0};
    XpRectTemplate<long> m_lastClientRect{0, 0, 0, 0};
    HbUIExtraInfo* m_extraInfo = nullptr;
    // Set on any thread, read on main.
    std::atomic<bool> m_updateStylePending{true};
    XpThread* m_redrawThread = nullptr;
    XpManualEvent m_threadEnded{false};
    std::atomic<bool> m_stopRedraw{false};
    long m_quietTicks = 0; // main thread: ticks in a row that drew nothing new
    long m_tickCount = 0;
    long m_paintCount = 0;
    long m_pendingTicks = 0; // under m_tickLock
    XpCriticalSection m_tickLock;
    std::unique_ptr<Pacer> m_pacer;
    std::mutex m_pacerLock; // a wake from any thread against a replacement of the pacer
    // A frame drawn inside a tick is not drawn a second time by a scroll the tick's arrangement made.
    bool m_inTick = false;
};
