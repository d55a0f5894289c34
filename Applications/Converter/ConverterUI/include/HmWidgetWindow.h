#pragma once

// A palette container's floating window: a borderless panel above the documents with a title strip it
// paints itself, a close button that docks the palette, dragged by the strip. The first time it shows it
// places itself beside its container, on the side away from the side bar; after that it keeps where the
// user put it, across runs, under its frame autosave name, until the palettes are reset.

#include <memory>
#include <string>
#include <vector>

#include "HmWidgetView.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

class DevPaletteView;
class HmWidgetWindow;

// The window's content view: the strip, the body and the context menu.
class HmWidgetWindowView : private plat::ViewClient
{
public:
    HmWidgetWindowView(HmWidgetWindow& window, plat::NativeView& content);
    ~HmWidgetWindowView();
    HmWidgetWindowView(const HmWidgetWindowView&) = delete;
    HmWidgetWindowView& operator=(const HmWidgetWindowView&) = delete;

    void floatPanel(const HmWidgetSender& sender);
    // A fresh context menu whose one item docks the palette.
    plat::Menu menuForEvent(const plat::MouseEvent& event);
    void drawRect(const plat::ViewRect& dirty);

    plat::NativeView& view() { return m_content; }
    int m_tradkingTag = 0;

private:
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    HmWidgetWindow& m_window;
    plat::NativeView& m_content;
    std::unique_ptr<plat::MenuTarget> m_menuTarget;
    plat::Menu m_menu;
};

class HmWidgetWindow
{
public:
    static constexpr float kWidth = 294;
    static constexpr float kStripHeight = 23;
    static constexpr float kGap = 16;
    // The height the window adds to its palette's.
    static constexpr float kExtraHeight = 20;
    static constexpr double kHeightAnimationSeconds = 0.2;

    // `contentRect` is the frame it is made with (y-up screen); the width becomes 294. `autosaveName`
    // keys the kept frame and the placed-once flag (empty: neither; the window then opens where made).
    HmWidgetWindow(const plat::ViewRect& contentRect, const std::string& autosaveName);
    ~HmWidgetWindow();
    HmWidgetWindow(const HmWidgetWindow&) = delete;
    HmWidgetWindow& operator=(const HmWidgetWindow&) = delete;

    // The name of a container's floating window by its palette's title key: "Palette " and the key's
    // last component ("Strings/PaletteTitle/Exposure" → "Palette Exposure").
    static std::string AutosaveNameForTitleKey(const std::string& titleKey);

    plat::Window& window() { return *m_window; }
    void setEmbeddedWidget(HmWidgetView* widget) { m_embeddedWidget = widget; }
    HmWidgetView* embeddedWidget() const { return m_embeddedWidget; }

    void awakeFromNib();
    void tellView(DevPaletteView* view) { m_myView = view; }
    void setView();
    void setView(DevPaletteView* view);
    void removeView();
    void floatPanel(const HmWidgetSender& sender);
    void setTitle(const std::string& title);
    const std::string& title() const { return m_title; }
    void changeAlphaValue(float alpha);
    void changeHeight(float delta);
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return false; }
    bool hidesOnDeactivate() const { return true; }
    // `event` in the content view (y-down, the whole window).
    void mouseDown(const plat::MouseEvent& event);
    void mouseDragged(const plat::MouseEvent& event);
    void setAppropriatePosition();
    void setAppropriatePositionIfNeeded();
    void clearAutosaveData();
    void _updateControls() {}

    // The platform's window operations the container uses.
    void orderFront();
    void orderOut();
    bool isVisible() const;
    void close();
    float alphaValue() const;
    const std::string& frameAutosaveName() const { return m_window->FrameAutosaveName(); }

    HmFloatingDownButton* closeButton() const { return _closeButton.get(); }
    HmWidgetWindowView& contentView() { return *_blkContentView; }
    bool isDragging() const { return m_dragging; }
    plat::ViewRect startRect() const { return m_startRect; }

    // The console lines the window writes (the click point), for tests; none by default.
    static void SetTraceSink(void (*sink)(const std::string& line));

private:
    std::string flagKey() const;
    // The close button at 3 points from the left and top edges.
    void placeCloseButton();
    friend class HmWidgetWindowView;

    std::unique_ptr<plat::Window> m_window;
    HmWidgetView* m_embeddedWidget = nullptr;
    DevPaletteView* m_myView = nullptr;
    plat::ViewPoint initialLocation;
    plat::ViewRect m_startRect;
    std::unique_ptr<HmWidgetWindowView> _blkContentView;
    std::unique_ptr<HmFloatingDownButton> _closeButton;
    std::string m_title;
    bool m_dragging = false;
    // The views added to the content view, in adding order.
    std::vector<DevPaletteView*> m_added;
    // The frame kept under the name lies off every screen: the next float places the window again.
    bool m_restoredOffScreen = false;
};
