/*
 * Runs floating palette windows that fade as the pointer enters and leaves, and on top of them a
 * panel of slider rows that edits the values of a development view. The base panel gets
 * tracking-view events, turns them into fade targets or forwarded mouse moves, and owns the
 * controls. In the derived panel, a control's tag links it to its row and to the setter it drives:
 * a change is stored in the view first and applied as a second step. Rows and the pop-up have to
 * be built before _initialize, which registers the existing controls and fills the pop-up.
 */
#include "DevPalettePanel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "DevPaletteView.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfStringsManager.h"
#include "HfViewDevelopment.h"
#include "PaletteBaseView.h"
#include "plat/Bitmap.h"
#include "plat/Controls.h"
#include "plat/Defaults.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace
{

// Each tick moves the opacity by at most 10 percentage points, so a fade from 100 to 50 takes five
// ticks, about 200 ms.
constexpr std::chrono::milliseconds kFadeTick{40};
// Shared by addColourModePopUp, receivePopup and tags(); it must not match the tag of a slider
// row.
constexpr long kTagColourMode = 24;

// Gives null when there is no application object, so callers have to test the result.
const HfConfiguration* Configuration()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetConfiguration() : nullptr;
}

bool Translucent()
{
    const HfConfiguration* configuration = Configuration();
    return configuration != nullptr && configuration->IsUsedTransparentPalette();
}

// Percent, not a fraction. Dereferencing Configuration() without a test relies on Translucent()
// having just found it non-null; with transparency off the panel stays at 100.
int ActiveAlpha()
{
    return Translucent() ? PaletteBaseView::FadeTarget(Configuration()->GetActivePaletteAlpha()) : 100;
}

int InactiveAlpha()
{
    return Translucent() ? PaletteBaseView::FadeTarget(Configuration()->GetInactivePaletteAlpha()) : 100;
}

} // namespace

// --- the panel

PaletteBasePanel::PaletteBasePanel(const plat::ViewRect& frame, const std::string& title)
    : m_window(plat::Window::Create(frame, title, plat::WindowKind::utilityPanel))
{
    m_window->SetCanBecomeMain(false);
    // Covers the whole content area and reports to this object as its client, which is how OnView,
    // OnMouse and OnPaint get called.
    m_trackingView =
        plat::NativeView::Create(&m_window->ContentView(), this, m_window->ContentView().Bounds());
}

PaletteBasePanel::~PaletteBasePanel()
{
    // The timer goes first because its callback captures this. The view is detached last, so that
    // it does not keep a client pointer to a destroyed panel.
    m_fadeTimer.reset();
    m_controls.clear();
    m_trackingView->SetClient(nullptr);
}

void PaletteBasePanel::_initialize(HmPaletteOwner* owner)
{
    m_parent = owner;
    m_ignoreCount = 0;
    m_fadeTimer.reset();
    // The window kind shows a close button only.
    registerCommandObservers();
    const int start = InactiveAlpha();
    // Current and target opacity start equal, so no fade is pending and the panel appears at its
    // inactive level.
    m_curAlpha = m_dstAlpha = start;
    m_window->SetAlphaValue(start * 0.01);
    m_trackingView->SetTrackEnterExit(true);
    // Shared by all panels, so each initialisation gets a fresh tag, starting at 1.
    static int32_t nextTag = 0;
    m_trackingRectTag = ++nextTag;
    // Set last: OnView drops enter and exit events until the fade state above is in place.
    m_initialized = true;
}

void PaletteBasePanel::registerCommandObservers()
{
    HmApplicationServices* application = HmGetApplicationServices();
    if (application == nullptr)
    {
        return;
    }
    for (const std::unique_ptr<HmControl>& control : m_controls)
    {
        application->_addCommandObserver(*control);
    }
}

// The panel owns the control through m_controls. The returned reference survives later growth of
// the vector, because only the unique_ptr moves and not the control, so rows can keep plain
// pointers to it.
HmControl& PaletteBasePanel::Make(HmControlKind kind, plat::NativeView& container,
                                  const plat::ViewRect& frame, HmControl::Action action)
{
    m_controls.push_back(HmControl::Create(kind, container, frame));
    m_controls.back()->setAction(std::move(action));
    return *m_controls.back();
}

bool PaletteBasePanel::OnView(plat::ViewEvent event)
{
    if (!m_initialized)
    {
        return false;
    }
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

// Returns false even after passing a move on, so the event is not claimed here.
bool PaletteBasePanel::OnMouse(const plat::MouseEvent& event)
{
    if (event.kind != plat::MouseKind::move)
    {
        return false;
    }
    // The view is y-down over the whole content; the panel's coordinates are y-up.
    const plat::ViewRect bounds = m_trackingView->Bounds();
    HmEventWindow::Event moved;
    moved.type = HmEventWindow::mouseMoved;
    moved.x = event.point.x;
    // Flips the axis: with a height of 200, a point at y 30 from the top becomes 170 from the
    // bottom. Points above the view come out greater than the height, which sendEvent recognises
    // as outside.
    moved.y = static_cast<double>(bounds.height) - event.point.y;
    moved.modifierFlags = event.modifiers;
    sendEvent(moved);
    return false;
}

bool PaletteBasePanel::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_trackingView->Backing();
    if (backing == nullptr)
    {
        return false;
    }
    const plat::ViewRect bounds = m_trackingView->Bounds();
    plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, 236, 236, 236);
    return true;
}

void PaletteBasePanel::mouseEntered()
{
    _startFade(ActiveAlpha());
}

void PaletteBasePanel::mouseExited()
{
    _startFade(InactiveAlpha());
}

bool PaletteBasePanel::isFading() const
{
    return m_fadeTimer != nullptr;
}

// A request for the target already set is ignored, so repeated enter events do not restart a
// running fade. A new target in mid-fade carries on from m_curAlpha, without a jump.
void PaletteBasePanel::_startFade(int percent)
{
    if (percent == m_dstAlpha)
    {
        return;
    }
    m_fadeTimer.reset();
    m_dstAlpha = percent;
    m_fadeTimer = plat::Timer::Create([this] { _timerProc(); });
    m_fadeTimer->Start(kFadeTick);
}

// Jumps straight to the value. Dropping the timer and setting both levels keeps an earlier fade
// from pulling the opacity away again.
void PaletteBasePanel::_setAlphaIndirect(int percent)
{
    m_fadeTimer.reset();
    m_curAlpha = m_dstAlpha = percent;
    m_window->SetAlphaValue(percent * 0.01);
}

// Does one step and then arms the next tick itself; the fade ends when the timer is released,
// which is also what isFading() tests.
void PaletteBasePanel::_timerProc()
{
    if (!m_fadeTimer)
    {
        return;
    }
    // A modal session holds the fade where it is; it goes on after the session.
    if (plat::Panel::ModalDepth() > 0)
    {
        m_fadeTimer->Start(kFadeTick);
        return;
    }
    bool done = false;
    if (m_curAlpha > m_dstAlpha)
    {
        m_curAlpha -= 10;
        // Stops overshoot when the distance is not a multiple of 10: from 100 to 65 the steps are
        // 90, 80, 70 and then 65 instead of 60.
        if (m_curAlpha <= m_dstAlpha)
        {
            m_curAlpha = m_dstAlpha;
            done = true;
        }
        m_window->SetAlphaValue(m_curAlpha * 0.01);
    }
    else if (m_curAlpha < m_dstAlpha)
    {
        m_curAlpha += 10;
        if (m_curAlpha >= m_dstAlpha)
        {
            m_curAlpha = m_dstAlpha;
            done = true;
        }
        m_window->SetAlphaValue(m_curAlpha * 0.01);
    }
    else
    {
        // Reached when a fade is turned back to the level the panel still has, for example before
        // its first tick.
        done = true;
    }
    if (done)
    {
        m_fadeTimer.reset(); // safe inside its own callback
    }
    else
    {
        m_fadeTimer->Start(kFadeTick);
    }
}

bool PaletteBasePanel::isOpaque() const
{
    return !Translucent();
}

// Zero hides the window and any other place shows it. The owner is told afterwards, so it sees the
// new state.
void PaletteBasePanel::orderWindow(int place, long)
{
    if (place == 0)
    {
        m_window->Hide();
    }
    else
    {
        m_window->Show();
    }
    // Each pending count swallows one notification to the owner, whether the call showed or hid
    // the window.
    if (m_ignoreCount > 0)
    {
        --m_ignoreCount;
        return;
    }
    if (m_parent != nullptr)
    {
        m_parent->_changeCommandUI(*this);
    }
}

void PaletteBasePanel::close()
{
    // Only a panel with an autosave name has its defaults written out, and that happens before the
    // window closes.
    if (!m_window->FrameAutosaveName().empty())
    {
        plat::Defaults::Standard().Synchronize();
    }
    m_window->Close();
}

// A close command given to the palette goes to the current document's first window; the palette
// itself stays open. Without a document nothing happens.
void PaletteBasePanel::performClose(void* sender)
{
    HmApplicationServices* application = HmGetApplicationServices();
    HmDocumentActions* document = application != nullptr ? application->currentDocument() : nullptr;
    if (document != nullptr)
    {
        document->performCloseFirstWindow(sender);
    }
}

// Forwards mouse moves that fall outside the panel to the main window. Other event types, and
// moves inside the panel, stop here.
void PaletteBasePanel::sendEvent(const HmEventWindow::Event& event)
{
    const plat::ViewRect frame = m_window->Frame();
    const bool inside = event.x >= 0 && event.y >= 0 && event.x < static_cast<double>(frame.width) &&
                        event.y < static_cast<double>(frame.height);
    if (event.type != HmEventWindow::mouseMoved || inside)
    {
        return; // the panel's own views have had it
    }
    HmApplicationServices* application = HmGetApplicationServices();
    HmMainWindowController* controller =
        application != nullptr ? application->mainWindowController() : nullptr;
    HmEventWindow* main = controller != nullptr ? controller->window() : nullptr;
    if (main == nullptr)
    {
        return;
    }
    double mx = 0, my = 0, mw = 0, mh = 0;
    main->frame(mx, my, mw, mh);
    HmEventWindow::Event moved = event;
    // Panel coordinates become screen coordinates by adding the panel's origin, then main-window
    // coordinates by subtracting that window's origin. With the panel at x 500 and the main window
    // at 100, an event at -20 arrives as 380.
    moved.x = event.x + static_cast<double>(frame.x) - mx;
    moved.y = event.y + static_cast<double>(frame.y) - my;
    moved.windowNumber = main->windowNumber();
    moved.clickCount = 0;
    main->sendEvent(moved);
}

bool PaletteBasePanel::setFrameAutosaveName(const std::string& name)
{
    return m_window->SetFrameAutosaveName(name);
}

const std::string& PaletteBasePanel::frameAutosaveName() const
{
    return m_window->FrameAutosaveName();
}

// --- the record

std::string PanelData2::VisibleKey(const std::string& autosaveName)
{
    // The prefix is part of the stored key: changing it would leave visibility values saved under
    // the present key unread.
    return "NSWindow Visible " + autosaveName;
}

std::unique_ptr<PanelData2> PanelData2::initWithData(PaletteBasePanel* panel, unsigned long tag, bool visible,
                                                     uint32_t supportType, PaletteBasePanel*)
{
    std::unique_ptr<PanelData2> record(new PanelData2);
    // A stored value overrides the visible argument. A boolean is tried first, then an integer,
    // where nonzero means visible; with no panel, no name or no stored value, the argument stands.
    if (panel != nullptr && !panel->frameAutosaveName().empty())
    {
        const plat::Defaults& defaults = plat::Defaults::Standard();
        const std::string key = VisibleKey(panel->frameAutosaveName());
        if (const std::optional<bool> stored = defaults.GetBool(key))
        {
            visible = *stored;
        }
        else if (const std::optional<int32_t> number = defaults.GetInt32(key))
        {
            visible = *number != 0;
        }
    }
    record->m_panel = panel;
    record->m_tag = static_cast<int32_t>(tag);
    record->m_visible = visible;
    record->m_supportType = supportType;
    return record;
}

bool PanelData2::isSupported(int type) const
{
    // Bit n of the mask stands for type n, so a mask of 8 supports type 3 alone. The range test
    // comes first because shifting a 32-bit value by a negative count or by 32 or more is
    // undefined.
    return type >= 0 && type < 32 && ((m_supportType >> type) & 1U) != 0;
}

// --- the development palette panel

DevPalettePanel::~DevPalettePanel() = default;

void DevPalettePanel::_initialize(HmPaletteOwner* owner, HfViewDevelopment* view)
{
    PaletteBasePanel::_initialize(owner);
    // Has to be set before fillColourModes, which returns without doing anything while the view is
    // null.
    m_pViewDevelopment = view;
    fillColourModes();
}

HmControl* DevPalettePanel::_findSlider(plat::NativeView* container, long tag) const
{
    for (const std::unique_ptr<HmControl>& control : ownedControls())
    {
        // All controls of a row carry the same tag, so the kind is needed to pick the slider, and
        // the container keeps the search within the sender's own row.
        if (control->superview() == container && control->tag() == tag &&
            control->kind() == HmControlKind::slider)
        {
            return control.get();
        }
    }
    return nullptr;
}

// Stores the control's value through the setter chosen by its tag, and leaves applying it to
// _applyDevelopment. A new slider row needs a case here, or moving it changes nothing in the view.
void DevPalettePanel::_updateDevelopment(HmControl& control)
{
    if (m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long value = control.intValue();
    switch (control.tag())
    {
    case 6:
        view.SetColorTemperature(value);
        break;
    case 7:
        view.SetAdjustWhiteBalance(value);
        break;
    case 8:
        view.SetColorRendering(value);
        break;
    case 9:
        view.SetSaturation(value);
        break;
    case 10:
        view.SetContrast(value);
        break;
    case 11:
        view.SetExposure(value);
        break;
    case 12:
        view.SetSharpness(value);
        break;
    case 13:
        view.SetOvershoot(value);
        break;
    case 14:
        view.SetUndershoot(value);
        break;
    case 15:
        view.SetThreshold(value);
        break;
    case 16:
        view.SetNRGain(value);
        break;
    case 17:
        view.SetNRRange(value);
        break;
    case 18:
        view.SetHue(value);
        break;
    case 33:
        view.SetNRChroma(value);
        break;
    case 42:
        view.SetShadingRadius(value);
        break;
    case 43:
        view.SetShadingStrength(value);
        break;
    case 44:
        view.SetShadingPeripheral(value);
        break;
    default:
        break;
    }
}

void DevPalettePanel::_applyDevelopment(HmControl&)
{
    if (m_pViewDevelopment != nullptr)
    {
        m_pViewDevelopment->ApplyDevelopment();
    }
    _updateCommandUI();
}

// Number of steps across a slider's range, the same for every tag; stepSlider derives its step
// size from it.
long DevPalettePanel::_numDivide(long)
{
    return 20;
}

void DevPalettePanel::_updateCommandUI()
{
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        application->_checkCommandUI(this);
    }
}

void DevPalettePanel::receiveSlider(HmControl& slider)
{
    _updateDevelopment(slider);
    // During a drag each value is stored but not applied; ApplyDevelopment runs once, when the
    // gesture ends.
    if (plat::CurrentActionEndsGesture())
    {
        _applyDevelopment(slider);
    }
    else
    {
        _updateCommandUI();
    }
}

void DevPalettePanel::receiveEditDirect(HmControl& field)
{
    HmControl* slider = _findSlider(field.superview(), field.tag());
    if (slider == nullptr)
    {
        return;
    }
    const long high = static_cast<long>(std::trunc(slider->maxValue()));
    const long low = static_cast<long>(std::trunc(slider->minValue()));
    long value = field.intValue();
    // Limits typed input to the slider's range: with a maximum of 100, typing 250 gives 100. The
    // slider is then set first, because the two calls after it read the value from the slider and
    // not from the field.
    if (value > high)
    {
        value = high;
    }
    if (value < low)
    {
        value = low;
    }
    slider->setIntValue(value);
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    _updateControls();
}

// Moves to the next multiple of the step counted from the minimum, so a value between two
// multiples snaps onto the grid instead of keeping its offset.
void DevPalettePanel::stepSlider(HmControl& button, bool up)
{
    HmControl* slider = _findSlider(button.superview(), button.tag());
    if (slider == nullptr)
    {
        return;
    }
    const long low = static_cast<long>(std::trunc(slider->minValue()));
    const long high = static_cast<long>(std::trunc(slider->maxValue()));
    const long divisions = _numDivide(button.tag());
    // A range narrower than the divisions steps by one instead of dividing by zero.
    const long step = std::max(1L, divisions > 0 ? (high - low) / divisions : 1L);
    const long v = slider->intValue();
    // For a range of -100 to 100 the step is 10. From 3, up gives -100 + 10 * 11 = 10 and down
    // gives -100 + 10 * 10 = 0; from 0, down gives -10. The minus 1 is what makes a value already
    // on the grid move down.
    const long next = up ? low + step * ((v - low + step) / step) : low + step * ((v - low - 1) / step);
    // Needed at both ends, since the grid can pass the maximum or, with a step of 1, fall below
    // the minimum. The inner max keeps the upper bound from being less than the lower, which
    // std::clamp does not allow.
    slider->setIntValue(std::clamp(next, low, std::max(low, high)));
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    // Copies the value back from the slider, so the number shown is the limited one.
    for (const Row& shown : m_rows)
    {
        if (shown.slider == slider && shown.field != nullptr)
        {
            shown.field->setIntValue(slider->intValue());
        }
    }
}

void DevPalettePanel::receiveMinus(HmControl& button)
{
    stepSlider(button, false);
}

void DevPalettePanel::receivePlus(HmControl& button)
{
    stepSlider(button, true);
}

void DevPalettePanel::receiveReset(HmControl& button)
{
    if (m_pViewDevelopment != nullptr)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        switch (button.tag())
        {
        case 6:
            view.SetColorTemperature(6000);
            break;
        case 7:
            view.SetAdjustWhiteBalance(0);
            break;
        case 8:
            view.SetColorRendering(0);
            break;
        case 9:
            view.SetSaturation(0);
            break;
        case 10:
            view.SetContrast(0);
            break;
        case 11:
            view.SetExposure(0);
            break;
        // Any of these four tags clears the whole group of four values, not just its own; tags 16,
        // 17 and 33 below form a group of three in the same way.
        case 12:
        case 13:
        case 14:
        case 15:
            view.SetSharpness(0);
            view.SetOvershoot(0);
            view.SetUndershoot(0);
            view.SetThreshold(0);
            break;
        case 16:
        case 17:
        case 33:
            view.SetNRGain(0);
            view.SetNRRange(0);
            view.SetNRChroma(0);
            break;
        case 18:
            view.SetHue(0);
            break;
        default:
            break;
        }
    }
    _updateCommandUI();
}

void DevPalettePanel::receivePopup(HmControl& popUp)
{
    if (popUp.tag() == kTagColourMode && m_pViewDevelopment != nullptr)
    {
        // Read before the change is tried, so that a nonzero result from SetColorMode can put the
        // pop-up back on the earlier mode.
        const long current = m_pViewDevelopment->GetCurrentColorMode();
        if (m_pViewDevelopment->SetColorMode(popUp.selectedTag()) != 0)
        {
            popUp.selectItemAtIndex(popUp.indexOfItemWithTag(current));
        }
    }
    _updateCommandUI();
}

// Returns a copy of the row's pointers; the controls stay owned by the panel. An unknown tag gives
// an empty Row, so test a pointer before using it.
DevPalettePanel::Row DevPalettePanel::row(long tag) const
{
    for (size_t i = 0; i < m_rowTags.size(); ++i)
    {
        if (m_rowTags[i] == tag)
        {
            return m_rows[i];
        }
    }
    return {};
}

std::vector<long> DevPalettePanel::tags() const
{
    // Works on a copy, because adding the pop-up's tag to m_rowTags itself would break its index
    // match with m_rows.
    std::vector<long> all = m_rowTags;
    if (m_popUp != nullptr)
    {
        all.push_back(kTagColourMode);
    }
    return all;
}

void DevPalettePanel::addRow(long tag, const std::string& title, long y, double min, double max, bool reset)
{
    HmControl& box = Make(HmControlKind::box, contentView(), {6, y, 300, 58});
    box.setTitle(title);
    // Falls back to the panel's content view when the box has none. This view is also stored as
    // the row's container.
    plat::NativeView& inside = box.contentView() != nullptr ? *box.contentView() : contentView();
    Row made;
    made.container = &inside;
    made.slider = &Make(HmControlKind::slider, inside, {4, 4, 150, 22},
                        [this](HmControl& sender) { receiveSlider(sender); });
    made.slider->setMinValue(min);
    made.slider->setMaxValue(max);
    made.minus = &Make(HmControlKind::pushButton, inside, {158, 4, 24, 22},
                       [this](HmControl& sender) { receiveMinus(sender); });
    made.minus->setTitle("-");
    made.field = &Make(HmControlKind::numberField, inside, {184, 4, 52, 22},
                       [this](HmControl& sender) { receiveEditDirect(sender); });
    made.plus = &Make(HmControlKind::pushButton, inside, {238, 4, 24, 22},
                      [this](HmControl& sender) { receivePlus(sender); });
    made.plus->setTitle("+");
    if (reset)
    {
        made.reset = &Make(HmControlKind::pushButton, inside, {264, 4, 26, 22},
                           [this](HmControl& sender) { receiveReset(sender); });
        // Uses "R" as the title when the string lookup comes back empty, so the button is not left
        // blank.
        made.reset->setTitle(DevPaletteView::Text("Strings/PaletteFixedString/Reset").empty()
                                 ? "R"
                                 : DevPaletteView::Text("Strings/PaletteFixedString/Reset"));
    }
    // The shared tag is what lets a button or field find its slider. The reset pointer is null for
    // rows built without that button.
    for (HmControl* control : {made.slider, made.minus, made.field, made.plus, made.reset})
    {
        if (control != nullptr)
        {
            control->setTag(tag);
        }
    }
    // Both vectors grow together: row() uses the index of a tag in m_rowTags to read m_rows.
    m_rows.push_back(made);
    m_rowTags.push_back(tag);
}

void DevPalettePanel::addColourModePopUp(const std::string& title, long y)
{
    HmControl& box = Make(HmControlKind::box, contentView(), {6, y, 300, 58});
    box.setTitle(title);
    plat::NativeView& inside = box.contentView() != nullptr ? *box.contentView() : contentView();
    m_popUp = &Make(HmControlKind::popUp, inside, {4, 4, 200, 24},
                    [this](HmControl& sender) { receivePopup(sender); });
    m_popUp->setTag(kTagColourMode);
}

// Rebuilds the list from the view. Each item's tag is the mode number and not its position, so the
// two may differ and selection goes through the tag.
void DevPalettePanel::fillColourModes()
{
    if (m_popUp == nullptr || m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    m_popUp->removeAllItems();
    const long current = view.GetCurrentColorMode();
    const unsigned long count = view.GetColorModeCount();
    for (unsigned long i = 0; i < count; ++i)
    {
        const long mode = view.GetColorMode(i);
        const XpStringT<char> text = HfFindString("ColorMode", std::to_string(mode).c_str());
        // A mode without a text is listed by its number, so mode 7 would show as "7".
        m_popUp->addItem(text.GetBuffer() != nullptr ? text.GetBuffer() : std::to_string(mode), mode);
    }
    m_popUp->selectItemAtIndex(m_popUp->indexOfItemWithTag(current));
}
