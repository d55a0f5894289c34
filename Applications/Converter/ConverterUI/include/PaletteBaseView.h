#pragma once

// A palette's content view with alpha fading: the pointer entering or leaving it fades its window, and
// its window-level requests go to the window that hosts it.

#include <memory>
#include <string>

#include "HmApplicationInterfaces.h"
#include "plat/NativeView.h"

namespace plat
{
class Timer;
}

class PaletteBaseView : private plat::ViewClient
{
public:
    // `window` is the window the view lies in (not owned).
    PaletteBaseView(plat::NativeView* parent, const plat::ViewRect& frame, HmPaletteHostWindow* window);
    ~PaletteBaseView();
    PaletteBaseView(const PaletteBaseView&) = delete;
    PaletteBaseView& operator=(const PaletteBaseView&) = delete;

    plat::NativeView& view() { return *m_view; }

    // The first argument is not used.
    void _initialize(void* unused);
    bool isVisible() const { return m_visible; }
    bool isOpaque() const { return false; }
    void orderFront(void* sender);
    void orderOut(void* sender);
    void mouseEntered();
    void mouseExited();
    void _startFade(int percent);
    void _timerProc();
    void orderWindow(int place, int relativeTo);
    void close();
    void performClose(void* sender);
    void sendEvent(const HmEventWindow::Event& event);

    // None unless set: close then leaves the defaults alone.
    void setFrameAutosaveName(const std::string& name) { m_frameAutosaveName = name; }
    const std::string& frameAutosaveName() const { return m_frameAutosaveName; }

    int currentAlpha() const { return m_curAlpha; }
    int targetAlpha() const { return m_dstAlpha; }
    bool isFading() const;
    long m_tag = 0;

    // A configured palette opacity as a fade target: 10 to 100 percent, so that a palette never fades
    // out of reach of the pointer.
    static int FadeTarget(long percent);

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect&) override { return false; }

    std::unique_ptr<plat::NativeView> m_view;
    HmPaletteHostWindow* m_window;
    std::unique_ptr<plat::Timer> m_fadeTimer;
    int m_curAlpha = 100;
    int m_dstAlpha = 100;
    int m_ignoreCount = 0;
    HmPaletteHostWindow* m_wnd = nullptr;
    bool m_visible = false;
    std::string m_frameAutosaveName;
};
