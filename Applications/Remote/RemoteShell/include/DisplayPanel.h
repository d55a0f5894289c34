#pragma once

// The main window's status panel: camera values as pictures and bitmap-font texts in one painted view,
// five of them pickable with the mouse and stepped on the camera by the minus and plus buttons; and the
// view behind it that shows the panel's background picture. Main thread.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "RcControls.h"
#include "RpObject.h"
#include "plat/NativeView.h"
#include "plat/Timer.h"

// The running cost of a step repeated on the main thread (a refresh, a paint), for the line the timed
// driver reads at quit.
struct RcStepCost
{
    long count = 0;
    std::chrono::nanoseconds total{0};
    std::chrono::nanoseconds max{0};
    void Add(std::chrono::nanoseconds cost)
    {
        ++count;
        total += cost;
        max = std::max(max, cost);
    }
};

class DisplayPanel final : public plat::ViewClient
{
public:
    using PropertyMap = std::map<unsigned long, unsigned long>;
    // Sends one control to the camera: code, PTP data type, value; answers the link's result code.
    using ControlSender = std::function<short(unsigned long code, unsigned short dataType, long value)>;
    // Posts a named notification without an object.
    using Poster = std::function<void(const char* name)>;

    static constexpr unsigned short kDataTypeInt8 = 1;

    // The panel view, a child of `parent` (null: top-level), with its items at scale 1.
    static std::unique_ptr<DisplayPanel> initWithFrame(plat::NativeView* parent, const plat::ViewRect& frame);
    ~DisplayPanel();
    DisplayPanel(const DisplayPanel&) = delete;
    DisplayPanel& operator=(const DisplayPanel&) = delete;

    // Sizes the scene to the view and starts the blink timer.
    void awakeFromNib();

    // Until another is set, the panel's steps go to the process's camera link (1 without one).
    void SetControlSender(ControlSender sender) { m_sender = std::move(sender); }
    static ControlSender LinkControlSender();
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    void SetDevicePropertyMap(const PropertyMap* map);
    void _redraw();
    // Repaints the items whose look differs from the one last painted, and nothing when none does.
    void RedrawChanged();
    // Steps the focused value on the camera: the link's result, or 1 when no stepped item is focused.
    short AddControlDeviceProperty(int step);
    void clear();

    RpView& View() { return *m_pView; }
    plat::NativeView& NativeView() { return *m_view; }
    const PropertyMap& LastPropertyMap() const { return m_propertyMap; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent& event) override;
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    RcStepCost m_paintCost;
    // Repaints asked for and the area they covered (tests count them over a quiet spell).
    long m_redrawRequests = 0;
    long m_redrawArea = 0;

private:
    // What an item shows: its state bits, its picture and its text.
    struct Look
    {
        long state = 0;
        long imageKey = 0;
        XpStringT<char> text;
        bool operator==(const Look& other) const
        {
            return state == other.state && imageKey == other.imageKey && text == other.text;
        }
    };
    std::vector<Look> Looks() const;
    void Invalidate(const plat::ViewRect* rect);
    // The blink timer runs only while an item blinks.
    void KeepBlinking();
    DisplayPanel();
    void checkMouseOver();
    void blinkTimerFireMethod();
    void RedisplayIfNeeded();
    void ShowValue(long id, unsigned long value, unsigned long program);

    std::unique_ptr<RpView> m_pView;
    std::unique_ptr<plat::Timer> m_blinkTimer;
    long m_blinkTime = 0; // long: an int would overflow after some 24 days of ticks
    std::vector<Look> m_painted; // the items' looks at the last paint; empty before the first

    PropertyMap m_propertyMap;
    PropertyMap m_focusMap;
    PropertyMap m_exposureProgMap;
    PropertyMap m_batteryLevelMap;
    PropertyMap m_flashModeMap;
    PropertyMap m_focusModeMap;
    PropertyMap m_exposureMeteringModeMap;
    XpPointTemplate<long> m_ptMouse;

    std::unique_ptr<plat::NativeView> m_view;
    ControlSender m_sender = LinkControlSender();
    Poster m_poster = RcDefaultPoster();
};

class DisplayPanelBG final : public plat::ViewClient
{
public:
    static std::unique_ptr<DisplayPanelBG> initWithFrame(plat::NativeView* parent,
                                                         const plat::ViewRect& frame);
    plat::NativeView& NativeView() { return *m_view; }

    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

private:
    DisplayPanelBG() = default;
    RpImage m_imageBG;
    std::unique_ptr<plat::NativeView> m_view;
};

namespace RemoteCommonFunc
{
// Selectable: the item takes the mouse; otherwise its text is emptied and it no longer does.
void SetSelectableRpobjectText(XpSharedPtr<RpObject> item, bool selectable);
} // namespace RemoteCommonFunc
