#pragma once

// The converter's floating palette panels: a tool window that fades between the configured active and
// inactive opacities as the pointer enters and leaves it, hands pointer moves outside it to the main
// window, reports its order changes to its owner and turns the close command into closing the document
// window; the record the owner keeps of each panel; and the development palette panel, whose controls
// edit the current picture through the development view by short tags (the command code less 10000).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HmApplicationInterfaces.h"
#include "HmControl.h"
#include "HmPaletteOwner.h"
#include "plat/NativeView.h"

namespace plat
{
class Timer;
class Window;
} // namespace plat

class HfViewDevelopment;

class PaletteBasePanel : private plat::ViewClient
{
public:
    // `frame`: the content rectangle, y-up screen.
    PaletteBasePanel(const plat::ViewRect& frame, const std::string& title);
    virtual ~PaletteBasePanel();
    PaletteBasePanel(const PaletteBasePanel&) = delete;
    PaletteBasePanel& operator=(const PaletteBasePanel&) = delete;

    plat::Window& window() { return *m_window; }
    // The view over the whole content that tracks the pointer; the builders put the controls in it.
    plat::NativeView& contentView() { return *m_trackingView; }

    // The owner may be null: order changes are then reported to no one.
    void _initialize(HmPaletteOwner* owner);
    void mouseEntered();
    void mouseExited();
    void _startFade(int percent);
    void _setAlphaIndirect(int percent);
    void _timerProc();
    void _ignoreOrderWindow() { ++m_ignoreCount; }
    bool isOpaque() const;
    // `place`: 1 above, -1 below (both show the panel), 0 out.
    void orderWindow(int place, long relativeTo);
    void orderFront() { orderWindow(1, 0); }
    void close();
    void performClose(void* sender);
    // An event in the panel's own coordinates (y-up from its content's bottom left).
    void sendEvent(const HmEventWindow::Event& event);
    // A key that reached the panel: true when taken. None is, here.
    virtual bool keyDown(const plat::KeyEvent&) { return false; }

    bool setFrameAutosaveName(const std::string& name);
    const std::string& frameAutosaveName() const;
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }

    int currentAlpha() const { return m_curAlpha; }
    int targetAlpha() const { return m_dstAlpha; }
    bool isFading() const;
    int32_t m_trackingRectTag = 0;

protected:
    // Controls the panel owns, made in `container` (the content view or a box inside it).
    HmControl& Make(HmControlKind kind, plat::NativeView& container, const plat::ViewRect& frame,
                    HmControl::Action action = nullptr);
    // Every control made, in making order.
    const std::vector<std::unique_ptr<HmControl>>& ownedControls() const { return m_controls; }
    // Registers every control with the application's command registry (the registry keeps tagged ones).
    void registerCommandObservers();

private:
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent& event) override
    {
        return event.kind == plat::KeyKind::down && keyDown(event);
    }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<plat::NativeView> m_trackingView;
    std::vector<std::unique_ptr<HmControl>> m_controls;
    HmPaletteOwner* m_parent = nullptr;
    std::unique_ptr<plat::Timer> m_fadeTimer;
    int m_curAlpha = 100;
    int m_dstAlpha = 100;
    int m_ignoreCount = 0;
    long m_tag = 0;
    bool m_initialized = false;
};

// The owner's record of one palette panel. Its visibility is seeded from the defaults' "NSWindow Visible
// <autosave name>" when the panel has an autosave name and that entry exists.
class PanelData2
{
public:
    // Null when there is no panel.
    static std::unique_ptr<PanelData2> initWithData(PaletteBasePanel* panel, unsigned long tag, bool visible,
                                                    uint32_t supportType, PaletteBasePanel* parentPanel);
    PaletteBasePanel* panel() const { return m_panel; }
    int32_t tag() const { return m_tag; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    // Types outside 0…31 are supported by no panel.
    bool isSupported(int type) const;

    // The defaults key of a panel's visibility.
    static std::string VisibleKey(const std::string& autosaveName);

private:
    PanelData2() = default;
    PaletteBasePanel* m_panel = nullptr;
    int32_t m_tag = 0;
    bool m_visible = false;
    uint32_t m_supportType = 0;
};

class DevPalettePanel : public PaletteBasePanel
{
public:
    using PaletteBasePanel::PaletteBasePanel;
    ~DevPalettePanel() override;

    void _initialize(HmPaletteOwner* owner, HfViewDevelopment* view);
    virtual void _updateControls() {}
    // The first direct child of `container`, in making order, that is a slider with the tag.
    HmControl* _findSlider(plat::NativeView* container, long tag) const;
    void _updateDevelopment(HmControl& control);
    void _applyDevelopment(HmControl& control);
    virtual long _numDivide(long tag);
    void _updateCommandUI();

    void receiveSlider(HmControl& slider);
    void receiveEditDirect(HmControl& field);
    void receiveMinus(HmControl& button);
    void receivePlus(HmControl& button);
    void receiveReset(HmControl& button);
    void receivePopup(HmControl& popUp);

    HfViewDevelopment* developmentView() const { return m_pViewDevelopment; }
    // The development controls by tag, for the builders and tests: the slider row of the tag (any of its
    // members may be null) and the colour-mode pop-up.
    struct Row
    {
        HmControl* slider = nullptr;
        HmControl* minus = nullptr;
        HmControl* field = nullptr;
        HmControl* plus = nullptr;
        HmControl* reset = nullptr;
        plat::NativeView* container = nullptr;
    };
    Row row(long tag) const;
    HmControl* colourModePopUp() const { return m_popUp; }
    std::vector<long> tags() const;

    // Adds one row of the tag inside a box of its own at `y` (from the panel's top): slider, minus,
    // field, plus and, with `reset`, a reset button. Builders only.
    void addRow(long tag, const std::string& title, long y, double min, double max, bool reset);
    // The colour-mode pop-up (tag 24) at `y`; its items are the development view's modes.
    void addColourModePopUp(const std::string& title, long y);

protected:
    // The pop-up lists the development view's colour modes and selects the current one.
    void fillColourModes();
    HfViewDevelopment* m_pViewDevelopment = nullptr;

private:
    void stepSlider(HmControl& button, bool up);
    std::vector<Row> m_rows;
    std::vector<long> m_rowTags;
    HmControl* m_popUp = nullptr;
};
