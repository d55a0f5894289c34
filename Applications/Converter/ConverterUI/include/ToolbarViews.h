#pragma once

// The main window's toolbar views: the undo and redo history menus, the save menu, the hosts of the
// information and palettes toggle buttons and of the cursor selection. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "HmControl.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "plat/Toolbar.h"

// An arrow button that opens a menu built anew for every click.
class ToolbarMenuView : public plat::ViewClient
{
public:
    ~ToolbarMenuView();

    // The validation pass's answer: redrawn only when it changes.
    void validate(bool enable);
    bool enabled() const { return m_enable; }
    const char* imageName() const { return m_enable ? "arrow1_open_normal" : "arrow1_open_disable"; }
    // Redraw requests so far (tests).
    int redrawRequests() const { return m_redrawRequests; }

    // Builds the menu and shows it just below the view.
    void mouseDown();
    plat::NativeView& view() { return *m_view; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

    bool m_enable = false;

protected:
    ToolbarMenuView(plat::NativeView& parent, const plat::ViewRect& frame);
    // Fills the menu; the entries' tags are handed to execute.
    virtual void buildMenu(plat::Menu& menu) = 0;
    virtual void execute(long tag) = 0;

private:
    std::unique_ptr<plat::NativeView> m_view;
    int m_redrawRequests = 0;
};

// The undo history of the active document, newest first; an entry undoes every step down to it.
class ToolbarUndoView : public ToolbarMenuView
{
public:
    static std::unique_ptr<ToolbarUndoView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    void executeUndo(long tag);

protected:
    using ToolbarMenuView::ToolbarMenuView;
    void buildMenu(plat::Menu& menu) override;
    void execute(long tag) override { executeUndo(tag); }
};

class ToolbarRedoView : public ToolbarMenuView
{
public:
    static std::unique_ptr<ToolbarRedoView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    void executeRedo(long tag);

protected:
    using ToolbarMenuView::ToolbarMenuView;
    void buildMenu(plat::Menu& menu) override;
    void execute(long tag) override { executeRedo(tag); }
};

// Save (tag 206) and Save As (tag 207).
class ToolbarSaveView : public ToolbarMenuView
{
public:
    static constexpr long kSaveTag = 206;
    static constexpr long kSaveAsTag = 207;
    static std::unique_ptr<ToolbarSaveView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    void executeSave(long tag);

protected:
    using ToolbarMenuView::ToolbarMenuView;
    void buildMenu(plat::Menu& menu) override;
    void execute(long tag) override { executeSave(tag); }
};

// A view that hosts one toggle button.
class ToolbarToggleView
{
public:
    virtual ~ToolbarToggleView();
    void setEnable(bool enable);
    virtual void setStatus(bool status) = 0;
    HmControl& button() { return *m_button; }
    plat::NativeView& view() { return *m_view; }

protected:
    ToolbarToggleView(plat::NativeView& parent, const plat::ViewRect& frame, const char* image);
    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<HmControl> m_button;
};

// On while the information panel shows.
class ToolbarInformationView : public ToolbarToggleView
{
public:
    static std::unique_ptr<ToolbarInformationView> initWithFrame(plat::NativeView& parent,
                                                                 const plat::ViewRect& frame);
    HmControl& m_infoButton() { return button(); }
    void setStatus(bool shown) override;

private:
    using ToolbarToggleView::ToolbarToggleView;
};

// On while the palettes show: the status says whether they are hidden.
class ToolbarPalettesView : public ToolbarToggleView
{
public:
    static std::unique_ptr<ToolbarPalettesView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    HmControl& m_palettesButton() { return button(); }
    void setStatus(bool hidden) override;

private:
    using ToolbarToggleView::ToolbarToggleView;
};

// Hosts the cursor selection; choosing in it does nothing yet.
class ToolbarCursorView
{
public:
    static std::unique_ptr<ToolbarCursorView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    void changeSelection(void* /*sender*/) {}
    plat::NativeView& view() { return *m_view; }

private:
    ToolbarCursorView(plat::NativeView& parent, const plat::ViewRect& frame);
    std::unique_ptr<plat::NativeView> m_view;
};

// The main window's toolbar: item views by identifier, validated together.
class HmToolbar
{
public:
    static std::unique_ptr<HmToolbar> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    // A window's toolbar, its arrangement kept under the identifier.
    static std::unique_ptr<HmToolbar> initWithIdentifier(const std::string& identifier);
    plat::Toolbar& toolbar() { return *m_toolbar; }
    void validateVisibleItems() { m_toolbar->ValidateVisibleItems(); }

private:
    explicit HmToolbar(std::unique_ptr<plat::Toolbar> toolbar) : m_toolbar(std::move(toolbar)) {}
    std::unique_ptr<plat::Toolbar> m_toolbar;
};

namespace plat
{
class Window;
}

// The content of the floating toolbar window: dragged by a grip strip at its left end; at the top of the
// visible screen area the window stops and reaches to the screen's right edge. Window coordinates here
// are y-up, as the window's frame is.
class ToolbarContentView : public plat::ViewClient
{
public:
    static constexpr double kGripWidth = 13;

    // Fills the window's content.
    static std::unique_ptr<ToolbarContentView> initWithFrame(plat::Window& window);
    ~ToolbarContentView();
    void awakeFromNib();
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override { return false; }

    bool m_dragging = false;
    struct
    {
        double x = 0;
        double y = 0;
    } m_offset;
    plat::ViewRect m_originalFrame;

private:
    explicit ToolbarContentView(plat::Window& window);
    plat::Window& m_window;
    std::unique_ptr<plat::NativeView> m_view;
};
