#pragma once

// A palette's container in the side bar: a 25-point title bar that shows or hides the palette below it
// and tears the palette off into the container's own floating window and takes it back. The container
// counts y upwards from its bottom; the panels that stack containers are flipped, so a container's frame
// origin there is its top-left corner and a change of height moves only its bottom edge.

#include <memory>
#include <string>

#include "HmControl.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"

namespace plat
{
class Bitmap;
class Timer;
} // namespace plat

class DevPaletteView;
class HmWidgetWindow;

// The panel a container lies in: lays its containers out again.
class HmWidgetContainer
{
public:
    virtual void _resize() = 0;

protected:
    ~HmWidgetContainer() = default;
};

// Who sent an expand/collapse or float/dock request: its kind decides, with a button's state.
struct HmWidgetSender
{
    enum Kind
    {
        button,             // a two-state button: `state` is its state after the click
        floatingDownButton, // the floating window's close button: always docks
        timer,              // the title bar's single-click timer
        menuItem,
        widget, // the container itself, or anything else
    };
    Kind kind = widget;
    int state = 0;
};

class HmWidgetView;

// The float toggle of a container's title bar: the float images while docked, the dock images while
// floating, each as normal, hover and pressed.
class HmFloatingUpButton : private plat::ViewClient
{
public:
    // In the container's view; its size is the images'.
    HmFloatingUpButton(HmWidgetView& widget, plat::NativeView& parent, const plat::ViewRect& frame);
    ~HmFloatingUpButton();
    HmFloatingUpButton(const HmFloatingUpButton&) = delete;
    HmFloatingUpButton& operator=(const HmFloatingUpButton&) = delete;

    void awakeFromNib();
    void setFrame(const plat::ViewRect& frame);
    void mouseEntered();
    void mouseExited();
    void mouseDown();
    // `inside`: the release point lies in the bounds.
    void mouseUp(bool inside);
    void setFloating(bool floating) { m_isFloating = floating; }
    void redraw();
    // The button's state: 1 while floating (the container sets it).
    void setState(int state) { m_state = state; }
    int state() const { return m_state; }

    // The image shown now, by name.
    const std::string& imageName() const { return m_imageName; }
    bool isMouseOver() const { return m_isMouseOver; }
    plat::NativeView& view() { return *m_view; }

    bool wasAcceptingMouseEvents = false;
    int m_tradkingTag = 0;

private:
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;
    void show(const char* name);

    HmWidgetView& m_widget;
    std::unique_ptr<plat::NativeView> m_view;
    bool m_isMouseOver = false;
    bool m_isFloating = false;
    int m_state = 0;
    std::shared_ptr<const plat::Bitmap> _image_up_normal;
    std::shared_ptr<const plat::Bitmap> _image_up_pressed;
    std::shared_ptr<const plat::Bitmap> _image_up_over;
    std::shared_ptr<const plat::Bitmap> _image_down_normal;
    std::shared_ptr<const plat::Bitmap> _image_down_pressed;
    std::shared_ptr<const plat::Bitmap> _image_down_over;
    std::string m_imageName;
};

// The floating window's close button: its press holds the window's drag off; a release inside docks.
class HmFloatingDownButton : private plat::ViewClient
{
public:
    // `window` gets floatPanel on a release inside the button.
    HmFloatingDownButton(HmWidgetWindow& window, plat::NativeView& parent, const plat::ViewRect& frame);
    ~HmFloatingDownButton();
    HmFloatingDownButton(const HmFloatingDownButton&) = delete;
    HmFloatingDownButton& operator=(const HmFloatingDownButton&) = delete;

    void awakeFromNib();
    void setFrame(const plat::ViewRect& frame);
    void mouseEntered();
    void mouseExited();
    void mouseDown(const plat::MouseEvent& event);
    void mouseUp(bool inside);
    // Held down now.
    bool mouseDown() const { return m_isMouseDown; }
    bool acceptsFirstResponder() const { return true; }
    // Shows the named image (the floating window sets the normal one when it makes the button).
    void setImage(const std::string& name);

    const std::string& imageName() const { return m_imageName; }
    plat::NativeView& view() { return *m_view; }

    bool wasAcceptingMouseEvents = false;
    int m_tradkingTag = 0;

private:
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    HmWidgetWindow& m_window;
    std::unique_ptr<plat::NativeView> m_view;
    bool m_isMouseOver = false;
    bool m_isMouseDown = false;
    std::string m_imageName;
};

class HmWidgetView : private plat::ViewClient
{
public:
    static constexpr float kTitleBarHeight = 25;
    static constexpr float kWideWidth = 310;
    static constexpr float kNarrowWidth = 296;
    static constexpr float kWideFloatX = 290;
    static constexpr float kNarrowFloatX = 273;
    static constexpr double kClickDelaySeconds = 0.4;

    // `frame` in the container's (flipped) terms: the top-left corner and the expanded size. The floating
    // window is the container's own, made with it and kept alive by whoever made both (not owned).
    HmWidgetView(plat::NativeView& parent, const plat::ViewRect& frame, HmWidgetWindow* floatingWindow);
    virtual ~HmWidgetView();
    HmWidgetView(const HmWidgetView&) = delete;
    HmWidgetView& operator=(const HmWidgetView&) = delete;

    plat::NativeView& view() { return *m_view; }
    // The panel asked to lay the containers out again (not owned; none: nobody is asked).
    void setContainer(HmWidgetContainer* container) { m_container = container; }

    void awakeFromNib();
    bool isFlipped() const { return false; }
    // The palette view (not owned; kept alive by the panel while it moves between the box and the window).
    void setView(DevPaletteView* view);
    // The box's content now: the palette while docked and expanded, else none.
    DevPaletteView* getView() const { return m_boxContent; }
    void setTitle(const std::string& title);
    std::string title() const;
    void closePanel(const HmWidgetSender& sender);
    void _collapse(bool collapse);
    void changeHeight(float delta);
    void setCloseState(bool expanded);
    void floatPanel(const HmWidgetSender& sender);
    void setFloatState(bool floating);
    bool isFloat() const { return m_isFloating; }
    bool isClose() const { return m_isClosed; }
    HmWidgetWindow* floatingWindow() const { return m_floatingWindow; }
    HmControl& toggleClose() { return *m_toggleClose; }
    HmFloatingUpButton& toggleFloat() { return *m_toggleFloat; }
    void setWindowAlpha(float alpha);
    void resetPalette();
    void setHiddenIfFloating(bool hide);
    void strecth(const plat::ViewRect& rect);
    void _setFloatingButton(bool wide);
    // A fresh context menu for the state now, its items aimed at the container.
    plat::Menu menuForEvent(const plat::MouseEvent& event);
    void mouseDown(const plat::MouseEvent& event);
    virtual void drawRect(const plat::ViewRect& dirty);

    // The pending single-click timer, none when nothing is pending (not owned).
    plat::Timer* clickTimer() const { return m_ClickTimer; }
    // The box: its frame in the container's y-up terms and whether it shows.
    plat::ViewRect boxFrame() const;
    bool isBoxHidden() const;
    // The title field's frame (y-up) and the painted title's rectangle.
    plat::ViewRect titleFrame() const;

protected:
    // The frame's height and width now.
    float height() const;
    float width() const;

private:
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;
    // Sets a subview's y-up frame (x, y) keeping its size.
    static void moveTo(plat::NativeView& view, float x, float y);
    void emptyBox();
    void redisplayMainWindow();

    std::unique_ptr<plat::NativeView> m_view;
    HmWidgetContainer* m_container = nullptr;
    std::unique_ptr<plat::NativeView> m_box;
    // The title field: hidden, the container paints the title itself.
    std::unique_ptr<plat::NativeView> m_title;
    std::string m_titleText;
    std::unique_ptr<HmControl> m_toggleClose;
    std::unique_ptr<HmFloatingUpButton> m_toggleFloat;
    HmWidgetWindow* m_floatingWindow;
    DevPaletteView* m_myView = nullptr;
    DevPaletteView* m_boxContent = nullptr;
    plat::ViewRect m_startRect;
    plat::ViewRect m_oldRect;
    bool m_isClosed = false;
    bool m_isFloating = false;
    bool m_streched = false;
    plat::Timer* m_ClickTimer = nullptr;
    // The timers' way back: they fire after the container is gone as well (a forgotten one too).
    std::shared_ptr<HmWidgetView*> m_self;
    std::unique_ptr<plat::MenuTarget> m_menuTarget;
    plat::Menu m_menu;
};
