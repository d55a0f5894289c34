/*
 * Fades a palette between two opacities as the pointer enters and leaves, and passes showing,
 * ordering and events on to its host window. Enter and exit ask the host for a fade; _startFade()
 * sets the target m_dstAlpha, and a timer re-armed on each tick brings m_curAlpha towards it.
 * _initialize() must run before the rest, because it sets m_wnd, which the other methods use and
 * test for null.
 */
#include "PaletteBaseView.h"

#include <algorithm>
#include <chrono>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "plat/Defaults.h"
#include "plat/Timer.h"

namespace
{

// At 10 points a tick, a fade from 100 to 50 takes five ticks, about 200 ms.
constexpr std::chrono::milliseconds kFadeTick{40};

// The configured opacities, or 100 while transparent palettes are off.
int ActiveAlpha()
{
    // A missing application or configuration also gives 100, so the palette stays opaque.
    HfApplication* application = HfGetApplication();
    const HfConfiguration* configuration = application != nullptr ? application->GetConfiguration() : nullptr;
    return configuration != nullptr && configuration->IsUsedTransparentPalette()
               ? PaletteBaseView::FadeTarget(configuration->GetActivePaletteAlpha())
               : 100;
}

// Falls back to 100 in the same cases as ActiveAlpha(); both targets are then equal and moving the
// pointer starts no fade.
int InactiveAlpha()
{
    HfApplication* application = HfGetApplication();
    const HfConfiguration* configuration = application != nullptr ? application->GetConfiguration() : nullptr;
    return configuration != nullptr && configuration->IsUsedTransparentPalette()
               ? PaletteBaseView::FadeTarget(configuration->GetInactivePaletteAlpha())
               : 100;
}

} // namespace

// The floor of 10 keeps a palette from fading out of sight: 0 becomes 10 and 250 becomes 100.
// Clamping before the cast also keeps a large long from being cut down to int.
int PaletteBaseView::FadeTarget(long percent)
{
    return static_cast<int>(std::clamp(percent, 10L, 100L));
}

// The host is only remembered here; m_wnd takes it over in _initialize().
PaletteBaseView::PaletteBaseView(plat::NativeView* parent, const plat::ViewRect& frame, HmPaletteHostWindow* window)
    : m_view(plat::NativeView::Create(parent, this, frame)), m_window(window)
{
    m_view->SetTrackEnterExit(true);
}

// The timer goes first because its callback uses this object; then the native view lets go of its
// client.
PaletteBaseView::~PaletteBaseView()
{
    m_fadeTimer.reset();
    m_view->SetClient(nullptr);
}

bool PaletteBaseView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::mouseEnter)
    {
        mouseEntered();
    }
    else if (event == plat::ViewEvent::mouseExit)
    {
        mouseExited();
    }
    return false;
}

// Drops a running fade and sets both alphas alike, so nothing is left to fade until a different
// target is asked for.
void PaletteBaseView::_initialize(void*)
{
    m_ignoreCount = 0;
    m_fadeTimer.reset();
    m_wnd = m_window;
    m_curAlpha = m_dstAlpha = InactiveAlpha();
    m_visible = false;
}

// The flag is set before the host arranges its views, so a layout that looks at it finds the new
// state.
void PaletteBaseView::orderFront(void* sender)
{
    m_visible = true;
    if (m_wnd != nullptr)
    {
        m_wnd->_arrangeViews();
        m_wnd->orderFront(sender);
    }
}

// Only the flag and the layout change; the host window itself is not ordered out here.
void PaletteBaseView::orderOut(void*)
{
    m_visible = false;
    if (m_wnd != nullptr)
    {
        m_wnd->_arrangeViews();
    }
}

void PaletteBaseView::mouseEntered()
{
    if (m_wnd != nullptr)
    {
        m_wnd->_startFade(ActiveAlpha());
    }
}

void PaletteBaseView::mouseExited()
{
    if (m_wnd != nullptr)
    {
        m_wnd->_startFade(InactiveAlpha());
    }
}

bool PaletteBaseView::isFading() const
{
    return m_fadeTimer && m_fadeTimer->IsActive();
}

// Compares with the target, not the current alpha, so repeated requests do not restart the tick. A
// request for the other target in mid-fade turns round from the alpha reached so far.
void PaletteBaseView::_startFade(int percent)
{
    const int target = FadeTarget(percent);
    if (target == m_dstAlpha)
    {
        return;
    }
    m_dstAlpha = target;
    if (!m_fadeTimer)
    {
        // Owned by the view: it dies, and stops, with it.
        m_fadeTimer = plat::Timer::Create([this] { _timerProc(); });
    }
    m_fadeTimer->Start(kFadeTick);
}

void PaletteBaseView::_timerProc()
{
    // The last step is cut to the target: from 100 to 45 the values are 90, 80, 70, 60, 50, 45.
    // Without min and max the alpha could swing around the target for ever.
    if (m_curAlpha < m_dstAlpha)
    {
        m_curAlpha = std::min(m_curAlpha + 10, m_dstAlpha);
    }
    else if (m_curAlpha > m_dstAlpha)
    {
        m_curAlpha = std::max(m_curAlpha - 10, m_dstAlpha);
    }
    if (m_wnd != nullptr)
    {
        m_wnd->setAlphaValue(m_curAlpha / 100.0);
    }
    // Re-armed only while there is a way to go, so a finished fade costs no ticks.
    if (m_curAlpha != m_dstAlpha && m_fadeTimer)
    {
        m_fadeTimer->Start(kFadeTick);
    }
}

void PaletteBaseView::orderWindow(int place, int relativeTo)
{
    if (m_wnd != nullptr)
    {
        m_wnd->orderWindow(place, relativeTo);
    }
    // Counts down by one for each call, with or without a host, and stops at zero.
    if (m_ignoreCount > 0)
    {
        --m_ignoreCount;
    }
}

// Writes the defaults out only for a palette that has an autosave name; the window is not closed
// here.
void PaletteBaseView::close()
{
    if (!m_frameAutosaveName.empty())
    {
        plat::Defaults::Standard().Synchronize();
    }
}

// Closing is left to the current document; without an application or a document nothing happens.
void PaletteBaseView::performClose(void* sender)
{
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        if (HmDocumentActions* document = application->currentDocument())
        {
            document->performCloseFirstWindow(sender);
        }
    }
}

// Pointer moves outside the palette go to the main window, so it can follow the pointer while the
// palette receives the events. Everything else goes to the host.
void PaletteBaseView::sendEvent(const HmEventWindow::Event& event)
{
    if (m_wnd == nullptr)
    {
        return;
    }
    double wx = 0, wy = 0, ww = 0, wh = 0;
    m_wnd->frame(wx, wy, ww, wh);
    const bool outside = event.x < 0 || event.y < 0 || event.x >= ww || event.y >= wh;
    if (event.type != HmEventWindow::mouseMoved || !outside)
    {
        m_wnd->sendEvent(event);
        return;
    }
    HmApplicationServices* application = HmGetApplicationServices();
    HmMainWindowController* controller = application != nullptr ? application->mainWindowController() : nullptr;
    HmEventWindow* main = controller != nullptr ? controller->window() : nullptr;
    if (main == nullptr)
    {
        return; // no main window to follow the pointer: dropped
    }
    double mx = 0, my = 0, mw = 0, mh = 0;
    main->frame(mx, my, mw, mh);
    HmEventWindow::Event moved = event;
    // Through screen coordinates: x = -20 in a palette at 500 is 480 on the screen, and 280 in a
    // main window at 200.
    moved.x = event.x + wx - mx;
    moved.y = event.y + wy - my;
    // The copy must carry the number of the window that now receives it.
    moved.windowNumber = main->windowNumber();
    moved.clickCount = 0;
    main->sendEvent(moved);
}
