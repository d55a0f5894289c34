/*
 * Implements a palette panel that opens and closes under its title bar and can hand its palette to
 * a floating window and take it back. Toggle clicks, bar clicks and context menu choices end in
 * closePanel or floatPanel, which judge the request by the kind of sender and then let the
 * container lay itself out again. The closed and floating flags, the toggles' states and the
 * palette's parent have to change together, so the order of steps in those two methods matters.
 * The click timer and the menu reach the panel through a weak reference that expires in its
 * destructor.
 */
#include "HmWidgetView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "DevPaletteView.h"
#include "HfApplication.h"
#include "HmWidgetWindow.h"
#include "plat/DrawingContext.h"
#include "plat/NamedImage.h"
#include "plat/TextLine.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace
{

constexpr long kMenuFirstTag = 206;
constexpr long kMenuFloatTag = 207;
// The toggles' and the title field's sizes (the layout's, kept by every move).
constexpr long kToggleSize = 13;
constexpr long kTitleFieldWidth = 200;
constexpr long kTitleFieldHeight = 17;
constexpr long kStretchedTitleWidth = 243;
// A float toggle without its images still takes clicks.
constexpr long kFallbackButtonSize = 14;

// Maps a level between 0 and 1 to a byte, rounding to the nearest: 0.75 gives 191.25 and so 191,
// while 0.5 gives 127.5, which lround takes up to 128.
int Grey(double level)
{
    return static_cast<int>(std::lround(level * 255));
}

// A lookup that yields a null buffer becomes an empty string, because a std::string must not be
// built from a null pointer.
std::string Text(const char* key)
{
    const XpStringT<char> text = HfFindString(key);
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Single-click timers outlive the click and, when forgotten, the container as well.
std::vector<std::unique_ptr<plat::Timer>>& PendingClickTimers()
{
    static std::vector<std::unique_ptr<plat::Timer>> timers;
    return timers;
}

// Hands ownership of a pending timer to the caller, or returns null when it is not in the list.
// The pointer is compared but not dereferenced. A caller that drops the result destroys the timer.
std::unique_ptr<plat::Timer> TakeClickTimer(plat::Timer* timer)
{
    auto& timers = PendingClickTimers();
    for (auto it = timers.begin(); it != timers.end(); ++it)
    {
        if (it->get() == timer)
        {
            // The owner is moved out before the erase, which would otherwise destroy the timer
            // along with its slot. The erase also invalidates the iterator, so the search has to
            // end here.
            std::unique_ptr<plat::Timer> taken = std::move(*it);
            timers.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void DrawImage(plat::NativeView& view, const std::shared_ptr<const plat::Bitmap>& image)
{
    bool reallocated = false;
    plat::Bitmap* backing = view.Backing(&reallocated);
    if (backing == nullptr)
    {
        return;
    }
    // Zeroing the backing first keeps the previous picture from showing through the next one, and
    // leaves the view blank when there is no image.
    backing->Image().fill(0);
    if (image)
    {
        plat::DrawingContext context(*backing);
        plat::DrawImageAt(context, *image, 0, 0);
    }
}


// The float toggles' left button: a press, then a release told whether it ended over the button.
template <class Press, class Release>
bool RouteButtonMouse(const plat::MouseEvent& event, const plat::NativeView& view, Press press, Release release)
{
    if (event.button != 0)
    {
        return false;
    }
    if (event.kind == plat::MouseKind::press)
    {
        press(event);
        return true;
    }
    if (event.kind == plat::MouseKind::release)
    {
        const plat::ViewRect bounds = view.Bounds();
        // The upper limits are exclusive: in a view 14 wide, x = 13 still counts as inside and x =
        // 14 does not.
        release(event.point.x >= 0 && event.point.y >= 0 && event.point.x < bounds.width &&
                event.point.y < bounds.height);
        return true;
    }
    return false;
}

// Returns true for the two hover events alone, so other view events are reported as unhandled.
template <class Enter, class Exit>
bool RouteEnterExit(plat::ViewEvent event, Enter enter, Exit exit)
{
    if (event == plat::ViewEvent::mouseEnter)
    {
        enter();
        return true;
    }
    if (event == plat::ViewEvent::mouseExit)
    {
        exit();
        return true;
    }
    return false;
}

} // namespace

// ---- the float toggle ------------------------------------------------------------------------------------

HmFloatingUpButton::HmFloatingUpButton(HmWidgetView& widget, plat::NativeView& parent,
                                       const plat::ViewRect& frame)
    : m_widget(widget)
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    m_view->SetOpaque(false);
    // Has to follow the creation of m_view, since it shows the first picture and switches on hover
    // tracking through that view.
    awakeFromNib();
}

HmFloatingUpButton::~HmFloatingUpButton()
{
    // The view is told to stop tracking and to forget its client before the button's members go,
    // so it holds no pointer to a destroyed button.
    m_view->SetTrackEnterExit(false);
    m_view->SetClient(nullptr);
}

void HmFloatingUpButton::awakeFromNib()
{
    _image_up_normal = plat::NamedImage("mac_floating_btn1_normal");
    _image_up_over = plat::NamedImage("mac_floating_btn1_over");
    _image_up_pressed = plat::NamedImage("mac_floating_btn1_push");
    _image_down_normal = plat::NamedImage("mac_floating_btn2_normal");
    _image_down_over = plat::NamedImage("mac_floating_btn2_over");
    _image_down_pressed = plat::NamedImage("mac_floating_btn2_push");
    show("mac_floating_btn1_normal");
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
    m_isMouseOver = false;
}

void HmFloatingUpButton::setFrame(const plat::ViewRect& frame)
{
    // The hover tracking follows the view's bounds by itself.
    m_view->SetFrame(frame);
}

void HmFloatingUpButton::show(const char* name)
{
    // Only the name is stored here; OnPaint turns it into a picture when the view is next drawn.
    m_imageName = name;
    m_view->Invalidate();
}

void HmFloatingUpButton::mouseEntered()
{
    m_isMouseOver = true;
    show(m_isFloating ? "mac_floating_btn2_over" : "mac_floating_btn1_over");
    wasAcceptingMouseEvents = true; // views always get moves here
    m_view->Repaint();
}

void HmFloatingUpButton::mouseExited()
{
    m_isMouseOver = false;
    show(m_isFloating ? "mac_floating_btn2_normal" : "mac_floating_btn1_normal");
    m_view->Repaint();
}

void HmFloatingUpButton::mouseDown()
{
    show(m_isFloating ? "mac_floating_btn2_push" : "mac_floating_btn1_push");
}

void HmFloatingUpButton::mouseUp(bool inside)
{
    if (inside)
    {
        // floatPanel looks at the sender's kind and not at the state passed along: a click here
        // floats a docked panel and docks a floating one.
        m_widget.floatPanel({HmWidgetSender::button, m_state});
        m_view->Invalidate();
    }
    // The set that matches the floating flag as it stands after the request.
    redraw();
}

void HmFloatingUpButton::redraw()
{
    if (m_isFloating)
    {
        show(m_isMouseOver ? "mac_floating_btn2_over" : "mac_floating_btn2_normal");
    }
    else
    {
        show(m_isMouseOver ? "mac_floating_btn1_over" : "mac_floating_btn1_normal");
    }
}

bool HmFloatingUpButton::OnMouse(const plat::MouseEvent& event)
{
    return RouteButtonMouse(event, *m_view, [this](const plat::MouseEvent&) { mouseDown(); },
                            [this](bool inside) { mouseUp(inside); });
}

bool HmFloatingUpButton::OnView(plat::ViewEvent event)
{
    return RouteEnterExit(event, [this] { mouseEntered(); }, [this] { mouseExited(); });
}

bool HmFloatingUpButton::OnPaint(const plat::ViewRect&)
{
    // The two arrays run in parallel, so the index of the matching name picks the image that
    // awakeFromNib loaded. A name that matches none leaves the image null, and the view is then
    // just cleared. An entry added to one array needs its partner at the same place in the other.
    const std::shared_ptr<const plat::Bitmap>* images[] = {&_image_up_normal,  &_image_up_over,
                                                           &_image_up_pressed, &_image_down_normal,
                                                           &_image_down_over,  &_image_down_pressed};
    const char* names[] = {"mac_floating_btn1_normal", "mac_floating_btn1_over", "mac_floating_btn1_push",
                           "mac_floating_btn2_normal", "mac_floating_btn2_over", "mac_floating_btn2_push"};
    std::shared_ptr<const plat::Bitmap> image;
    for (int i = 0; i < 6; ++i)
    {
        if (m_imageName == names[i])
        {
            image = *images[i];
        }
    }
    DrawImage(*m_view, image);
    return true;
}

// ---- the close button ------------------------------------------------------------------------------------

HmFloatingDownButton::HmFloatingDownButton(HmWidgetWindow& window, plat::NativeView& parent,
                                           const plat::ViewRect& frame)
    : m_window(window)
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    m_view->SetOpaque(false);
    // Drags that start on it reach the window, which leaves the window in place while it is held.
    m_view->SetPassesUnhandledMouse(true);
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
}

HmFloatingDownButton::~HmFloatingDownButton()
{
    m_view->SetTrackEnterExit(false);
    m_view->SetClient(nullptr);
}

// Unlike the float toggle's method of the same name, this one is not run by the constructor, so
// whoever creates the button has to call it to set the resting picture.
void HmFloatingDownButton::awakeFromNib()
{
    setImage("mac_floatingPallet_close_normal");
    m_isMouseOver = false;
}

void HmFloatingDownButton::setFrame(const plat::ViewRect& frame)
{
    m_view->SetFrame(frame);
}

void HmFloatingDownButton::setImage(const std::string& name)
{
    m_imageName = name;
    m_view->Invalidate();
}

void HmFloatingDownButton::mouseEntered()
{
    m_isMouseOver = true;
    setImage("mac_floatingPallet_close_overl");
    wasAcceptingMouseEvents = true;
    m_view->Repaint();
}

void HmFloatingDownButton::mouseExited()
{
    m_isMouseOver = false;
    setImage("mac_floatingPallet_close_normal");
    m_view->Repaint();
}

void HmFloatingDownButton::mouseDown(const plat::MouseEvent&)
{
    m_isMouseDown = true;
    setImage("mac_floatingPallet_close_push");
}

void HmFloatingDownButton::mouseUp(bool inside)
{
    // Flag and picture are settled before the window is called, so nothing here touches the button
    // once the window has begun to act on the request.
    m_isMouseDown = false;
    setImage(m_isMouseOver ? "mac_floatingPallet_close_overl" : "mac_floatingPallet_close_normal");
    if (inside)
    {
        m_window.floatPanel({HmWidgetSender::floatingDownButton, 0});
    }
}

bool HmFloatingDownButton::OnMouse(const plat::MouseEvent& event)
{
    return RouteButtonMouse(event, *m_view, [this](const plat::MouseEvent& press) { mouseDown(press); },
                            [this](bool inside) { mouseUp(inside); });
}

bool HmFloatingDownButton::OnView(plat::ViewEvent event)
{
    return RouteEnterExit(event, [this] { mouseEntered(); }, [this] { mouseExited(); });
}

bool HmFloatingDownButton::OnPaint(const plat::ViewRect&)
{
    DrawImage(*m_view, plat::NamedImage(m_imageName));
    return true;
}

// ---- the container ---------------------------------------------------------------------------------------

HmWidgetView::HmWidgetView(plat::NativeView& parent, const plat::ViewRect& frame,
                           HmWidgetWindow* floatingWindow)
    : m_floatingWindow(floatingWindow), m_self(std::make_shared<HmWidgetView*>(this))
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    // Child frames are measured from the bottom edge from here on. In a container 200 high, h - 20
    // puts the toggles at y = 180, and they have to be moved whenever the height changes.
    m_view->SetUnflipped(true);
    m_view->SetOpaque(false);
    const long w = frame.width;
    const long h = frame.height;
    // The box leaves 25 points at the top for the title bar; a frame lower than that gives a box
    // of height 0, not a negative one.
    m_box = plat::NativeView::Create(m_view.get(), nullptr, {0, 0, w, std::max(0L, h - 25)});
    m_title =
        plat::NativeView::Create(m_view.get(), nullptr, {30, h - 20, kTitleFieldWidth, kTitleFieldHeight});
    m_toggleClose =
        HmControl::Create(HmControlKind::toggleButton, *m_view, {5, h - 20, kToggleSize, kToggleSize});
    // The toggle's state at the time of the action is the wanted one: closePanel opens the panel
    // for 1 and closes it for 0.
    m_toggleClose->setAction(
        [this](HmControl& sender) {
            closePanel({HmWidgetSender::button, sender.state()});
        });
    const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage("mac_floating_btn1_normal");
    const long bw = image ? image->Width() : kFallbackButtonSize;
    const long bh = image ? image->Height() : kFallbackButtonSize;
    m_toggleFloat = std::make_unique<HmFloatingUpButton>(
        *this, *m_view, plat::ViewRect{static_cast<long>(kWideFloatX), h - 20, bw, bh});
    if (m_floatingWindow != nullptr)
    {
        m_floatingWindow->setEmbeddedWidget(this);
    }
    // Comes last because it moves the title and both toggles and collapses the box, so all of
    // these must exist by now.
    awakeFromNib();
}

HmWidgetView::~HmWidgetView()
{
    // A pending or forgotten click timer finds nobody.
    m_self.reset();
    // The window is touched only if it still points at this container; another one may have been
    // set in the meantime.
    if (m_floatingWindow != nullptr && m_floatingWindow->embeddedWidget() == this)
    {
        // The window keeps no palette of a container that is gone.
        if (m_isFloating)
        {
            m_floatingWindow->removeView();
            m_floatingWindow->close();
        }
        m_floatingWindow->setEmbeddedWidget(nullptr);
    }
    if (m_menu)
    {
        m_menu.Destroy();
    }
    // Takes the palette out of the box, so that it is not left as the child of a view about to be
    // destroyed.
    emptyBox();
    m_view->SetClient(nullptr);
}

float HmWidgetView::height() const
{
    return static_cast<float>(m_view->Frame().height);
}

float HmWidgetView::width() const
{
    return static_cast<float>(m_view->Frame().width);
}

void HmWidgetView::moveTo(plat::NativeView& view, float x, float y)
{
    const plat::ViewRect frame = view.Frame();
    view.SetFrame({std::lround(x), std::lround(y), frame.width, frame.height});
}

void HmWidgetView::awakeFromNib()
{
    // Must be taken before the collapse below. It keeps the full frame, which _collapse falls back
    // on when no open height is saved and floatPanel uses to undo a stretch.
    m_startRect = m_view->Frame();
    const float h = height();
    moveTo(*m_title, 30, h - 20);
    m_title->SetHidden(true);
    moveTo(m_toggleClose->view(), 5, h - 20);
    moveTo(m_toggleFloat->view(), kWideFloatX, h - 20);
    _collapse(true);
    setCloseState(false);
}

// Only records the palette and fits the box to its size; the palette becomes a child of the box
// later, when closePanel opens the panel. A null view is still passed on to the window, but the
// box then keeps its last size.
void HmWidgetView::setView(DevPaletteView* view)
{
    m_myView = view;
    if (m_floatingWindow != nullptr)
    {
        m_floatingWindow->tellView(view);
    }
    if (view != nullptr)
    {
        const plat::ViewRect box = m_box->Frame();
        const plat::ViewRect palette = view->view().Frame();
        m_box->SetFrame({box.x, 0, palette.width, palette.height});
    }
}

void HmWidgetView::setTitle(const std::string& title)
{
    m_titleText = title;
    if (m_floatingWindow != nullptr)
    {
        m_floatingWindow->setTitle(title);
    }
    m_view->Invalidate();
}

std::string HmWidgetView::title() const
{
    return m_titleText;
}

void HmWidgetView::emptyBox()
{
    // m_boxContent is set only while the palette sits in the box, so a second call does nothing
    // and a palette that has moved to the window is not pulled out of it.
    if (m_boxContent != nullptr)
    {
        m_boxContent->view().MoveToParent(nullptr);
        m_boxContent = nullptr;
    }
}

void HmWidgetView::redisplayMainWindow()
{
    plat::Window* main = plat::MainWindow();
    if (main == nullptr)
    {
        main = m_view->OwnerWindow();
    }
    if (main != nullptr)
    {
        main->ContentView().Invalidate();
    }
    m_view->Invalidate();
}

void HmWidgetView::_collapse(bool collapse)
{
    if (collapse)
    {
        // Saves the open height for the next expansion. This branch must not run on a panel that
        // is already collapsed, or the bare title bar's height would be saved and later restored
        // as the open one.
        m_oldRect = m_view->Frame();
        m_box->SetHidden(true);
        changeHeight(-(height() - kTitleBarHeight));
        m_isClosed = true;
    }
    else
    {
        // A saved height of zero means there is no collapse to undo, so the start height is used.
        const float target = m_oldRect.height != 0 ? static_cast<float>(m_oldRect.height)
                                                   : static_cast<float>(m_startRect.height);
        m_oldRect = {};
        m_box->SetHidden(false);
        // The difference is counted from the title bar's height, so the panel has to be collapsed
        // at this point. If the bar were 25 high and the target 225, the change would be 200 and
        // the result 25 + 200 = 225.
        changeHeight(target - kTitleBarHeight);
        m_isClosed = false;
    }
    const float h = height();
    moveTo(m_toggleClose->view(), 5, h - 20);
    moveTo(m_toggleFloat->view(), static_cast<float>(m_toggleFloat->view().Frame().x), h - 20);
    redisplayMainWindow();
}

void HmWidgetView::changeHeight(float delta)
{
    plat::ViewRect frame = m_view->Frame();
    frame.height = std::max(0L, frame.height + std::lround(delta));
    m_view->SetFrame(frame);
}

void HmWidgetView::setCloseState(bool expanded)
{
    m_toggleClose->setState(expanded ? 1 : 0);
}

// Opens or closes the docked panel. A button sender brings the wanted state with it; any other
// sender, such as the menu or the click timer, flips the toggle's present state, so a toggle at 1
// leads to a collapse. While the panel floats, the call only forgets the click timer.
void HmWidgetView::closePanel(const HmWidgetSender& sender)
{
    m_ClickTimer = nullptr; // forgotten, not cancelled
    if (m_isFloating)
    {
        return;
    }
    const int wanted =
        sender.kind == HmWidgetSender::button ? sender.state : (m_toggleClose->state() == 1 ? 0 : 1);
    if (wanted == 0)
    {
        emptyBox();
        _collapse(true);
        setCloseState(false);
    }
    else
    {
        // Nothing to show before the palette view is given.
        if (m_myView == nullptr)
        {
            // A click on the toggle arrives with its state already at 1, so it is set back to
            // match the panel, which stays closed.
            setCloseState(false);
            return;
        }
        m_myView->view().MoveToParent(m_box.get());
        const plat::ViewRect palette = m_myView->view().Frame();
        // The palette keeps its size but goes to the box's origin, whatever position it had under
        // an earlier parent.
        m_myView->view().SetFrame({0, 0, palette.width, palette.height});
        m_boxContent = m_myView;
        _collapse(false);
        setCloseState(true);
    }
    if (m_container != nullptr)
    {
        m_container->_resize();
    }
}

void HmWidgetView::floatPanel(const HmWidgetSender& sender)
{
    // Nothing to float or dock before the palette view is given.
    if (m_myView == nullptr || m_floatingWindow == nullptr)
    {
        return;
    }
    // Has to happen before the flags change, because strecth does nothing once the panel is closed
    // or floating.
    if (!m_isClosed && m_streched)
    {
        strecth(m_startRect);
    }
    // The floating window's close button always means docking; every other sender flips the
    // present state.
    const bool dock = sender.kind == HmWidgetSender::floatingDownButton || m_isFloating;
    if (!dock)
    {
        m_myView->setLockControles(true);
        // The palette leaves the box before the window takes it, and the controls stay locked
        // across the change of parent.
        emptyBox();
        m_floatingWindow->setView();
        m_myView->setLockControles(false);
        // The toggle still tells whether the panel was open. One that was already closed must not
        // collapse again, as that would overwrite its saved open height.
        if (m_toggleClose->state() == 1)
        {
            _collapse(true);
        }
        m_floatingWindow->setAppropriatePositionIfNeeded();
        m_toggleClose->setEnabled(false);
        setFloatState(true);
        m_floatingWindow->orderFront();
    }
    else
    {
        // The toggle may have kept its open state while the panel floated. The panel comes back
        // collapsed, so the state is cleared to match; the saved height remains for the next
        // expansion.
        setCloseState(false);
        m_myView->setLockControles(true);
        m_floatingWindow->removeView();
        m_myView->setLockControles(false);
        setFloatState(false);
        m_toggleClose->setEnabled(true);
        m_floatingWindow->close();
    }
    if (m_container != nullptr)
    {
        m_container->_resize();
    }
    m_view->Invalidate();
    // A request from the menu, the title bar or the window does not pass through the toggle's own
    // mouseUp, so its picture is brought up to date here.
    m_toggleFloat->redraw();
}

// The floating state is held in three places: the toggle's state, the flag that picks its picture,
// and this container's own flag. Changing it only through here keeps them equal.
void HmWidgetView::setFloatState(bool floating)
{
    m_toggleFloat->setState(floating ? 1 : 0);
    m_toggleFloat->setFloating(floating);
    m_isFloating = floating;
}

void HmWidgetView::setWindowAlpha(float alpha)
{
    if (m_floatingWindow != nullptr)
    {
        m_floatingWindow->changeAlphaValue(alpha);
    }
}

void HmWidgetView::resetPalette()
{
    // Both calls below flip the state instead of setting it, so each needs its test: without this
    // one, a closed panel would open.
    if (!m_isClosed)
    {
        closePanel({HmWidgetSender::widget, 0});
    }
    if (m_isFloating)
    {
        floatPanel({HmWidgetSender::widget, 0});
    }
    if (m_floatingWindow != nullptr)
    {
        m_floatingWindow->clearAutosaveData();
    }
}

// Hides or shows the window without touching m_isFloating, so a hidden palette still counts as
// floating and a later call with false brings it back. A docked panel is left alone.
void HmWidgetView::setHiddenIfFloating(bool hide)
{
    if (!m_isFloating || m_floatingWindow == nullptr)
    {
        return;
    }
    if (hide)
    {
        m_floatingWindow->orderOut();
    }
    else if (!m_floatingWindow->isVisible())
    {
        m_floatingWindow->orderFront();
    }
}

// Lays out the children for the given height and leaves the container's own frame as it is. Only
// the rectangle's height is used: 300 puts the title and toggles at y = 280 and makes the box and
// the palette 280 high. A closed or floating panel is not touched.
void HmWidgetView::strecth(const plat::ViewRect& rect)
{
    if (m_isClosed || m_isFloating)
    {
        return;
    }
    const float r = static_cast<float>(rect.height);
    const plat::ViewRect title = m_title->Frame();
    m_title->SetFrame({30, std::lround(r - 20), kStretchedTitleWidth, title.height});
    moveTo(m_toggleClose->view(), 5, r - 20);
    moveTo(m_toggleFloat->view(), static_cast<float>(m_toggleFloat->view().Frame().x), r - 20);
    const plat::ViewRect box = m_box->Frame();
    m_box->SetFrame({box.x, 0, box.width, std::max(0L, std::lround(r - 20))});
    if (m_myView != nullptr)
    {
        const plat::ViewRect palette = m_myView->view().Frame();
        m_myView->view().SetFrame({palette.x, palette.y, palette.width, std::max(0L, std::lround(r - 20))});
    }
    m_streched = true;
}

void HmWidgetView::_setFloatingButton(bool wide)
{
    // _collapse and strecth reuse whatever x the toggle has, so the position chosen here lasts
    // until the next switch between wide and narrow.
    moveTo(m_toggleFloat->view(), wide ? kWideFloatX : kNarrowFloatX,
           static_cast<float>(m_toggleFloat->view().Frame().y));
    plat::ViewRect frame = m_view->Frame();
    frame.width = static_cast<long>(wide ? kWideWidth : kNarrowWidth);
    m_view->SetFrame(frame);
    m_view->Invalidate();
}

plat::Menu HmWidgetView::menuForEvent(const plat::MouseEvent&)
{
    // The menu is built afresh for each request so that its entries fit the present state. The
    // last one stays in m_menu until the next request or the destructor.
    if (m_menu)
    {
        m_menu.Destroy();
    }
    m_menu = plat::Menu::Create("mymenu");
    m_menu.SetAutoenablesItems(false);
    // The state is fixed when the menu is built, so a choice does what its entry offered. Close
    // and Expand or Shrink share one tag: in a menu built while floating it docks the panel,
    // otherwise it opens or closes it.
    const bool floating = m_isFloating;
    std::weak_ptr<HmWidgetView*> self = m_self;
    m_menuTarget = std::make_unique<plat::MenuTarget>(
        [self, floating](long tag)
        {
            const std::shared_ptr<HmWidgetView*> alive = self.lock();
            if (!alive || *alive == nullptr)
            {
                return;
            }
            HmWidgetView& widget = **alive;
            if (floating || tag == kMenuFloatTag)
            {
                widget.floatPanel({HmWidgetSender::menuItem, 0});
            }
            else
            {
                widget.closePanel({HmWidgetSender::menuItem, 0});
            }
        });
    const auto add = [this](const char* key, long tag)
    {
        plat::MenuItem item = m_menu.InsertItem(m_menu.ItemCount(), Text(key), tag);
        item.SetEnabled(true);
        item.SetKeyEquivalent("");
        m_menuTarget->Bind(item);
    };
    if (floating)
    {
        add("Strings/PaletteMenu/Close", kMenuFirstTag);
    }
    else
    {
        add(m_isClosed ? "Strings/PaletteMenu/Expand" : "Strings/PaletteMenu/Shrink", kMenuFirstTag);
        m_menu.InsertSeparator(m_menu.ItemCount());
        add("Strings/PaletteMenu/Float", kMenuFloatTag);
    }
    return m_menu;
}

void HmWidgetView::mouseDown(const plat::MouseEvent& event)
{
    // In the container's y-up terms.
    const float y = height() - static_cast<float>(event.point.y);
    // The comparison comes down to event.point.y > kTitleBarHeight, so a press exactly on the
    // bar's lower edge still counts as a press on the bar.
    if (y < height() - kTitleBarHeight)
    {
        return;
    }
    // The first press of a double click has already started a timer. Stopping it keeps the panel
    // from opening or closing as well as floating. If it has fired by now, closePanel has cleared
    // m_ClickTimer and only the float request remains.
    if (event.clickCount > 1)
    {
        if (m_ClickTimer != nullptr)
        {
            m_ClickTimer->Stop();
            TakeClickTimer(m_ClickTimer);
            m_ClickTimer = nullptr;
        }
        floatPanel({HmWidgetSender::widget, 0});
        return;
    }
    // The callback needs its own timer's address, which is known only once Create has returned. It
    // reads it from this shared slot, which is filled before the timer starts.
    auto timer = std::make_shared<plat::Timer*>(nullptr);
    std::weak_ptr<HmWidgetView*> self = m_self;
    std::unique_ptr<plat::Timer> made = plat::Timer::Create(
        [timer, self]
        {
            // Kept alive to the end of its own call.
            const std::unique_ptr<plat::Timer> firing = TakeClickTimer(*timer);
            const std::shared_ptr<HmWidgetView*> alive = self.lock();
            if (alive && *alive != nullptr)
            {
                (*alive)->closePanel({HmWidgetSender::timer, 0});
            }
        });
    *timer = made.get();
    m_ClickTimer = made.get();
    made->Start(std::chrono::milliseconds(static_cast<long>(kClickDelaySeconds * 1000)));
    // From here on the list owns the timer and m_ClickTimer merely points at it, so the pointer
    // has to be cleared whenever the timer is taken out.
    PendingClickTimers().push_back(std::move(made));
}

bool HmWidgetView::OnMouse(const plat::MouseEvent& event)
{
    if (event.kind != plat::MouseKind::press)
    {
        return false;
    }
    // A left press with Control counts as a context click. It has to be sorted out before the
    // plain left press, which would start the click timer.
    const bool contextClick =
        event.button == 1 || (event.button == 0 && (event.modifiers & plat::kModifierControl) != 0);
    if (contextClick)
    {
        plat::PopUpContextMenu(menuForEvent(event), event.screenPoint);
        return true;
    }
    if (event.button == 0)
    {
        mouseDown(event);
        return true;
    }
    return false;
}

bool HmWidgetView::OnPaint(const plat::ViewRect& dirty)
{
    drawRect(dirty);
    return true;
}

void HmWidgetView::drawRect(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
    {
        return;
    }
    backing->Image().fill(0);
    const double w = width();
    const double h = height();
    // A floating panel's remaining bar is drawn darker: border and fill come to 128 and 184,
    // against 191 and 230 when docked.
    const int a = Grey(m_isFloating ? 0.5 : 0.75);
    const int b = Grey(m_isFloating ? 0.72 : 0.9);
    plat::DrawingContext context(*backing);
    context.SetYUpHeight(h);
    // Stroked 2 wide on the rectangle one point inside, then filled: a 1-point border of the stroke stays.
    plat::FrameRectYUp(context, 1, 1, w - 2, h - 2, 2, a, a, a);
    plat::FillRectYUp(context, 1, 1, w - 2, h - 2, b, b, b);
    // The title in the rectangle (20, H - 33, 200, 30): its top 3 points below the container's top.
    const plat::TextLine line(title(), 12, 200, plat::TextLine::Cut::ElideMiddle);
    const int ink = Grey(0.2);
    // The rectangles above are measured from the bottom, but the text is placed from the top. The
    // expression turns the upper edge at h - 3 into a distance of 3 from the top, whatever the
    // height.
    line.Draw(context, 20, h - (h - 33 + 30), ink, ink, ink);
}

plat::ViewRect HmWidgetView::boxFrame() const
{
    return m_box->Frame();
}

bool HmWidgetView::isBoxHidden() const
{
    return m_box->IsHidden();
}

// This is the frame of the hidden title view, which strecth moves and widens. The visible text
// does not follow it, since drawRect places that by fixed offsets.
plat::ViewRect HmWidgetView::titleFrame() const
{
    return m_title->Frame();
}
