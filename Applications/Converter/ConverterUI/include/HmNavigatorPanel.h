#pragma once

// The navigator palette and the two floating panels over the main window's image: the navigator panel,
// shown only while a document is open, zoomed beyond the view and wanted, and the image information panel.

#include <functional>
#include <memory>
#include <string>

#include "DevPaletteView.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

// What the navigator palette needs of the application's navigator view.
class HmNavigatorView
{
public:
    virtual ~HmNavigatorView() = default;
    virtual void _initialize() = 0;
    virtual plat::NativeView& view() = 0;
};

// What the information panel needs of the application's image information view.
class HmInformationView
{
public:
    virtual ~HmInformationView() = default;
    virtual void _initialize() = 0;
    virtual plat::NativeView& view() = 0;
};

class DevNavigatorPaletteView final : public DevPaletteView
{
public:
    // Makes the navigator view (a child of the palette's view at the frame given) through `makeNavigator`.
    using NavigatorMaker = std::function<std::unique_ptr<HmNavigatorView>(plat::NativeView& palette,
                                                                          const plat::ViewRect& frame)>;
    static std::unique_ptr<DevNavigatorPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin,
                                                           const NavigatorMaker& makeNavigator);
    ~DevNavigatorPaletteView() override;

    // The development view is not used: hosts may pass any.
    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    // The buttons in a row along the bottom of a palette of that size (the navigator fills the rest).
    void placeButtons(long width, long height);
    static constexpr long kButtonRowHeight = 26;

    HmNavigatorView* m_NavView = nullptr;
    // The command buttons: zoom in and zoom out by their command codes.
    HmControl* m_ZoomIn = nullptr;
    HmControl* m_ZoomOut = nullptr;

private:
    DevNavigatorPaletteView(plat::NativeView* parent, plat::ViewPoint origin,
                            const NavigatorMaker& makeNavigator);

    std::unique_ptr<HmNavigatorView> m_navigator;
};

class HmNavigatorPanel final : private plat::ViewClient
{
public:
    // initWithContentRect:styleMask:backing:defer: — a floating panel, opaque, fully transparent at first.
    static std::unique_ptr<HmNavigatorPanel> Create(const plat::ViewRect& contentRect, unsigned styleMask = 0,
                                                    int backing = 2, bool defer = false);
    ~HmNavigatorPanel();
    HmNavigatorPanel(const HmNavigatorPanel&) = delete;
    HmNavigatorPanel& operator=(const HmNavigatorPanel&) = delete;

    plat::Window& window() { return *m_window; }

    void initialize() {}
    // Puts `view` into the panel's content view, where it fills the content whatever size the panel takes.
    void addToContentView(plat::NativeView& view);
    // The panel's frame (y-up screen coordinates), its content following.
    void setFrame(const plat::ViewRect& frame);
    // Lays out the content for the panel's new width and height each time the panel is sized.
    std::function<void(long width, long height)> m_layoutContent;
    void setDocumentStatus(bool status);
    void setZoomStatus(bool status);
    void setShowStatus(bool status);
    // Opaque while a document is shown, zoomed and wanted; transparent (and so off the screen) otherwise.
    void show();

    bool currentShowStatus() const { return m_currentShowStatus; }
    bool isOpaque() const { return m_opaque; }
    // How often the panel set its alpha value, for tests.
    long alphaChanges() const { return m_alphaChanges; }

    plat::ViewPoint initialLocation{};

private:
    explicit HmNavigatorPanel(const plat::ViewRect& contentRect);
    void setAlphaValue(double alpha);
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::unique_ptr<plat::Window> m_window;
    plat::NativeView* m_content = nullptr;
    bool m_docStatus = false;
    bool m_zoomStatus = false;
    bool m_showStatus = false;
    bool m_currentShowStatus = false;
    bool m_opaque = false;
    long m_alphaChanges = 0;
};

class HmInformationPanel final : private plat::WindowDelegate
{
public:
    static std::unique_ptr<HmInformationPanel> Create(const plat::ViewRect& contentRect);
    ~HmInformationPanel() override;
    HmInformationPanel(const HmInformationPanel&) = delete;
    HmInformationPanel& operator=(const HmInformationPanel&) = delete;

    plat::Window& window() { return *m_window; }

    void _initialize();
    void setTitle(const std::string& title);
    void orderFront(void* sender);
    // Orders the panel out, then the main window's controller brings the information command in line.
    void orderOut(void* sender);
    bool isVisible() const;

    // Connected by the builder; not owned.
    HmInformationView* m_InformationView = nullptr;

private:
    explicit HmInformationPanel(const plat::ViewRect& contentRect);
    // The close box orders the panel out like the command does.
    bool WindowShouldClose(plat::Window&) override;

    std::unique_ptr<plat::Window> m_window;
};
