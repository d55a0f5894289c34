/*
 * Runs a floating palette window: a borderless panel with its own title strip, close button and
 * body, into which a palette view is moved while it floats. The content view object paints the
 * window and sorts mouse input into context menu, press and drag; the window turns presses on the
 * strip into moves. Views and screen frames are y-up while event points are y-down, so the placing
 * code subtracts from a height. The frame is kept under an autosave name, and a separate flag in
 * the defaults records that the window was placed beside its container. setView() works on
 * m_myView, which must be set first.
 */
#include "HmWidgetWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DevPaletteView.h"
#include "HfApplication.h"
#include "HmApplicationInterfaces.h"
#include "plat/Defaults.h"
#include "plat/DrawingContext.h"
#include "plat/NamedImage.h"
#include "plat/TextLine.h"
#include "plat/ViewAnimation.h"

namespace
{

// Tag of the context menu's single item. The menu target ignores the tag it is called with, so a
// second item would need that handler to tell the two apart.
constexpr long kCloseTag = 206;
// Shared by all palette windows. Null means no tracing, so it is tested before each call.
void (*g_traceSink)(const std::string&) = nullptr;

// Turns a level from 0 to 1 into a colour component, rounding halves up: 0.2 gives 51, 0.8 gives
// 204, 0.9 gives 229.5 and so 230.
int Grey(double level)
{
    return static_cast<int>(std::lround(level * 255));
}

// True when the rectangles share some area. The comparisons are strict, so edges that merely touch
// do not count: x from 0 to 100 and x from 100 to 200 do not meet.
bool Meets(const plat::ViewRect& a, const plat::ViewRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

// ---- the content view ------------------------------------------------------------------------------------

HmWidgetWindowView::HmWidgetWindowView(HmWidgetWindow& window, plat::NativeView& content)
    : m_window(window), m_content(content)
{
    // The content view keeps a pointer to this object until the destructor clears it, so the
    // native view has to outlive this one.
    m_content.SetClient(this);
    m_content.SetOpaque(false);
    m_tradkingTag = 1;
}

// Leaves the native view first, so that it delivers no event to an object that is going, then
// frees the menu left from the last right press.
HmWidgetWindowView::~HmWidgetWindowView()
{
    m_content.SetClient(nullptr);
    if (m_menu)
    {
        m_menu.Destroy();
    }
}

// The sender passed in is not handed on: the window is told `widget` whether the call came from
// the menu or from elsewhere.
void HmWidgetWindowView::floatPanel(const HmWidgetSender&)
{
    m_window.floatPanel({HmWidgetSender::widget, 0});
}

// Builds the menu anew for each request and destroys the previous one. The menu and its target are
// members because both must outlive this call while the menu is popped up.
plat::Menu HmWidgetWindowView::menuForEvent(const plat::MouseEvent&)
{
    if (m_menu)
    {
        m_menu.Destroy();
    }
    m_menu = plat::Menu::Create("mymenu");
    // The enabled state is set by hand below, so the menu must not work it out for itself.
    m_menu.SetAutoenablesItems(false);
    m_menuTarget = std::make_unique<plat::MenuTarget>(
        [this](long) {
            floatPanel({HmWidgetSender::menuItem, 0});
        });
    const XpStringT<char> text = HfFindString("Strings/PaletteMenu/Close");
    // A missing text has a null buffer, from which a std::string must not be built; the item then
    // gets an empty title.
    plat::MenuItem item = m_menu.InsertItem(
        0, text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string(), kCloseTag);
    item.SetEnabled(true);
    item.SetKeyEquivalent("");
    m_menuTarget->Bind(item);
    return m_menu;
}

bool HmWidgetWindowView::OnMouse(const plat::MouseEvent& event)
{
    // Tested before the plain left press: a press with Control held also has button 0 and would
    // otherwise start a drag of the window.
    if (event.kind == plat::MouseKind::press &&
        (event.button == 1 || (event.button == 0 && (event.modifiers & plat::kModifierControl) != 0)))
    {
        plat::PopUpContextMenu(menuForEvent(event), event.screenPoint);
        return true;
    }
    if (event.kind == plat::MouseKind::press && event.button == 0)
    {
        m_window.mouseDown(event);
        return true;
    }
    if (event.kind == plat::MouseKind::move && (event.buttons & plat::kButtonLeft) != 0)
    {
        m_window.mouseDragged(event);
        return true;
    }
    // A release counts as handled but changes no state: m_dragging keeps its value until the next
    // press reaches mouseDown.
    return event.kind == plat::MouseKind::release;
}

bool HmWidgetWindowView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::frameChanged)
    {
        // The button's position is measured from the bottom, so a new height would move it away
        // from the top edge.
        m_window.placeCloseButton();
    }
    return false;
}

bool HmWidgetWindowView::OnPaint(const plat::ViewRect& dirty)
{
    drawRect(dirty);
    return true;
}

// Repaints the whole content whatever part is dirty: it clears the backing, draws the body, then
// the strip's image and the title over it. Without a backing there is nothing to draw on.
void HmWidgetWindowView::drawRect(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_content.Backing();
    if (backing == nullptr)
    {
        return;
    }
    // The antialiased edges would grow darker with each repaint if they were blended over the
    // previous picture.
    backing->Image().fill(0);
    const plat::ViewRect bounds = m_content.Bounds();
    const double w = static_cast<double>(bounds.width);
    const double h = static_cast<double>(bounds.height);
    const double strip = HmWidgetWindow::kStripHeight;
    plat::DrawingContext context(*backing);
    context.SetYUpHeight(h);
    QPainter& painter = context.Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The body below the strip, its corners rounded by one point: stroked 3 wide, then filled.
    const QRectF body = context.YUpRect(0, 0, w, std::max(0.0, h - strip));
    const int line = Grey(0.8);
    const int fill = Grey(0.9);
    // The pen is centred on the outline, so 1.5 of its width falls inside the body. The fill drawn
    // next covers that part, which is why the stroke has to come first.
    painter.setPen(QPen(QColor(line, line, line), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 1, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(fill, fill, fill));
    painter.drawRoundedRect(body, 1, 1);
    painter.restore();
    if (const std::shared_ptr<const plat::Bitmap> title = plat::NamedImage("mac_floatingPallet_title"))
    {
        // Its bottom-left corner at (-1, H - 23).
        plat::DrawImageAt(context, *title, -1, strip - static_cast<double>(title->Height()));
    }
    // The title in the rectangle (20, H - 33, 300, 30): its top 3 points below the window's top.
    const plat::TextLine text(m_window.title(), 12, 300, plat::TextLine::Cut::ElideMiddle);
    const int ink = Grey(0.2);
    text.Draw(context, 20, 3, ink, ink, ink);
}

// ---- the window ------------------------------------------------------------------------------------------

void HmWidgetWindow::SetTraceSink(void (*sink)(const std::string& line))
{
    g_traceSink = sink;
}

// Builds the name from the last part of the key: "Strings/PaletteTitle/Information" gives "Palette
// Information", and a key without a slash is used whole. Two keys that end alike would share one
// stored frame.
std::string HmWidgetWindow::AutosaveNameForTitleKey(const std::string& titleKey)
{
    const size_t slash = titleKey.rfind('/');
    return "Palette " + (slash == std::string::npos ? titleKey : titleKey.substr(slash + 1));
}

HmWidgetWindow::HmWidgetWindow(const plat::ViewRect& contentRect, const std::string& autosaveName)
{
    // Borderless whatever the layout asked, above the documents, key for typing but never main.
    m_window = plat::Window::Create(contentRect, "", plat::WindowKind::borderlessPanel);
    m_window->SetHidesOnDeactivate(true);
    m_window->SetCanBecomeMain(false);
    _blkContentView = std::make_unique<HmWidgetWindowView>(*this, m_window->ContentView());
    // Without the image there is no close button at all, so the other methods test _closeButton
    // before they use it.
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage("mac_floatingPallet_close_normal"))
    {
        const long height = m_window->ContentView().Bounds().height;
        _closeButton = std::make_unique<HmFloatingDownButton>(
            *this, m_window->ContentView(),
            plat::ViewRect{3, height - image->Height() - 3, image->Width(), image->Height()});
        _closeButton->setImage("mac_floatingPallet_close_normal");
    }
    m_dragging = false;
    if (!autosaveName.empty())
    {
        // The name must be set before flagKey() is asked, since the key is made from the window's
        // current autosave name.
        const bool restored = m_window->SetFrameAutosaveName(autosaveName);
        if (plat::Defaults::Standard().Contains(flagKey()))
        {
            // A kept frame whose strip no screen shows cannot be reached: placed again on the next float.
            const plat::ViewRect frame = m_window->Frame();
            // The strip is the top slice of the frame. As y runs upwards, it starts at the frame's
            // top edge less the strip's height.
            const plat::ViewRect strip{frame.x, frame.y + frame.height - static_cast<long>(kStripHeight),
                                       frame.width, static_cast<long>(kStripHeight)};
            m_restoredOffScreen = !restored || !Meets(strip, plat::MainScreenVisibleFrame());
        }
    }
    // Comes after the restore, so that the standard width also replaces a restored one.
    awakeFromNib();
}

// Hands the palettes back before the window's content goes, since m_added holds plain pointers to
// views that live elsewhere. The button and the content view object refer to the native content,
// so they go next.
HmWidgetWindow::~HmWidgetWindow()
{
    while (!m_added.empty())
    {
        removeView();
    }
    _closeButton.reset();
    _blkContentView.reset();
}

// One flag for each autosave name, such as "AutoSaveFlag Palette Information". Its presence means
// that the window has been placed once and its stored frame may be used.
std::string HmWidgetWindow::flagKey() const
{
    return "AutoSaveFlag " + m_window->FrameAutosaveName();
}

// Remembers the frame as created or restored, then sets the width alone; origin and height stay.
void HmWidgetWindow::awakeFromNib()
{
    m_startRect = m_window->Frame();
    plat::ViewRect frame = m_startRect;
    frame.width = static_cast<long>(kWidth);
    m_window->SetFrame(frame);
    placeCloseButton();
}

// Keeps the button 3 points from the left and from the top. With a content height of 200 and a
// button 14 high its y is 200 - 14 - 3 = 183.
void HmWidgetWindow::placeCloseButton()
{
    if (!_closeButton)
    {
        return;
    }
    const plat::ViewRect frame = _closeButton->view().Frame();
    const long height = m_window->ContentView().Bounds().height;
    _closeButton->setFrame({3, height - frame.height - 3, frame.width, frame.height});
}

// Sizes the window for m_myView and then takes that view in. The origin is kept, so a change of
// height moves the top edge, not the bottom.
void HmWidgetWindow::setView()
{
    if (m_myView == nullptr)
    {
        return;
    }
    const plat::ViewRect frame = m_window->Frame();
    const long height = m_myView->view().Frame().height + static_cast<long>(kExtraHeight);
    // A palette wider than the window would lose its right edge: the window takes the palette's width.
    const long width = std::max(static_cast<long>(kWidth), m_myView->view().Frame().width);
    m_window->SetFrame({frame.x, frame.y, width, height});
    // A hidden window hears of its new size only when shown: the button is placed now.
    placeCloseButton();
    setView(m_myView);
}

void HmWidgetWindow::setView(DevPaletteView* view)
{
    if (view == nullptr)
    {
        return;
    }
    view->view().MoveToParent(&m_window->ContentView());
    // Presses and drags on the palette's background reach the window, as on the strip.
    view->view().SetPassesUnhandledMouse(true);
    // A view set twice must stand in the list once, or removeView would hand it back twice. Adding
    // it again at the end also makes it the next one to be removed.
    std::erase(m_added, view);
    m_added.push_back(view);
}

// Takes out the palette added last and undoes what setView did to it. The view is detached, not
// deleted, and can be put into another parent.
void HmWidgetWindow::removeView()
{
    if (m_added.empty())
    {
        return;
    }
    DevPaletteView* view = m_added.back();
    m_added.pop_back();
    view->view().SetPassesUnhandledMouse(false);
    view->view().MoveToParent(nullptr);
}

void HmWidgetWindow::floatPanel(const HmWidgetSender& sender)
{
    if (m_embeddedWidget != nullptr)
    {
        m_embeddedWidget->floatPanel(sender);
    }
}

// The native window was created with an empty title. The text is painted by drawRect, so a change
// needs a repaint to show.
void HmWidgetWindow::setTitle(const std::string& title)
{
    m_title = title;
    m_window->ContentView().Invalidate();
}

void HmWidgetWindow::changeAlphaValue(float alpha)
{
    m_window->SetAlphaValue(alpha);
}

float HmWidgetWindow::alphaValue() const
{
    return static_cast<float>(m_window->AlphaValue());
}

// Grows or shrinks the window at its bottom edge. For y 300, height 200 and a delta of 40 the new
// frame has y 260 and height 240, so the top stays at 500.
void HmWidgetWindow::changeHeight(float delta)
{
    const plat::ViewRect frame = m_window->Frame();
    const long d = std::lround(delta);
    plat::AnimateWindowFrame(*m_window, {frame.x, frame.y - d, frame.width, std::max(1L, frame.height + d)},
                             kHeightAnimationSeconds);
    placeCloseButton();
    // The palette keeps its distance to the top: the window grew below it.
    for (DevPaletteView* view : m_added)
    {
        const plat::ViewRect f = view->view().Frame();
        // In y-up content a taller window leaves room at the top, so the palette moves up by the
        // same amount: from y 0 to y 40 for a delta of 40.
        view->view().SetFrame({f.x, f.y + d, f.width, f.height});
    }
    m_window->ContentView().Invalidate();
}

// Decides whether the drags that follow move the window: they do when the press lies in the strip.
// The point grabbed is kept relative to the window's bottom-left corner, for mouseDragged to
// subtract.
void HmWidgetWindow::mouseDown(const plat::MouseEvent& event)
{
    const plat::ViewRect frame = m_window->Frame();
    // Window coordinates: y-up from the window's bottom.
    const double x = static_cast<double>(event.point.x);
    const double y = static_cast<double>(frame.height - event.point.y);
    if (g_traceSink != nullptr)
    {
        char line[96];
        std::snprintf(line, sizeof line, "clickPoint is %f/%f", x, y);
        g_traceSink(line);
    }
    if (y < static_cast<double>(frame.height) - kStripHeight)
    {
        m_dragging = false;
        return;
    }
    m_dragging = true;
    initialLocation = {event.point.x, frame.height - event.point.y};
}

// Moves the window so that the grabbed point stays under the pointer. With the frame at x 100,
// grabbed at 20 and the pointer now at 35 within the window, the pointer is at 135 on the screen
// and the new x is 115.
void HmWidgetWindow::mouseDragged(const plat::MouseEvent& event)
{
    // A press that began on the close button belongs to the button, even if m_dragging is still
    // set from an earlier press.
    if ((_closeButton && _closeButton->mouseDown()) || !m_dragging)
    {
        return;
    }
    const plat::ViewRect frame = m_window->Frame();
    const long pointerX = frame.x + event.point.x;
    const long pointerY = frame.y + frame.height - event.point.y;
    long x = pointerX - initialLocation.x;
    long y = pointerY - initialLocation.y;
    const plat::ViewRect screen = plat::MainScreenFrame();
    // The top edge stops at the top of the main screen; the other three sides are not limited.
    if (y + frame.height > screen.y + screen.height)
    {
        y = screen.y + screen.height - frame.height;
    }
    m_window->SetFrame({x, y, frame.width, frame.height});
}

// Puts the window beside its container with the tops level: to the left for window type 0,
// otherwise to the right, and on the other side when it would lie wholly off the screen. Nothing
// moves unless the embedded widget sits in a window.
void HmWidgetWindow::setAppropriatePosition()
{
    int type = 0;
    bool besideNavigator = false;
    long nx = 0, ny = 0, nw = 0, nh = 0;
    if (HmApplicationServices* services = HmGetApplicationServices())
    {
        if (HmMainWindowController* controller = services->mainWindowController())
        {
            type = controller->_windowType();
            besideNavigator = controller->_navigatorFrame(nx, ny, nw, nh) && nw > 0 && nh > 0;
        }
    }
    if (m_embeddedWidget == nullptr)
    {
        return;
    }
    plat::NativeView& widget = m_embeddedWidget->view();
    plat::Window* owner = widget.OwnerWindow();
    if (owner == nullptr)
    {
        return;
    }
    // The container's top-left corner on the screen, y-up.
    const plat::ViewPoint at = widget.MapToScreen({0, 0});
    const plat::ViewPoint content = owner->ContentView().MapToScreen({0, 0});
    const plat::ViewRect ownerFrame = owner->Frame();
    // MapToScreen counts downwards, so only the container's offset within the content is taken
    // from it and applied to the y-up frame. With the owner at y 100, a content height of 700 and
    // the container 50 below the top, ty is 750.
    const long tx = ownerFrame.x + (at.x - content.x);
    const long ty = ownerFrame.y + owner->ContentView().Bounds().height - (at.y - content.y);
    const long w = widget.Frame().width;
    const plat::ViewRect frame = m_window->Frame();
    const long gap = static_cast<long>(kGap);
    const long y = ty - frame.height;
    long x = 0;
    if (type == 0)
    {
        x = tx - frame.width - gap;
        if (x + frame.width < 0)
        {
            x = tx + w + gap;
        }
    }
    else
    {
        x = tx + w + gap;
        if (x > plat::MainScreenFrame().width)
        {
            x = tx - frame.width - gap;
        }
    }
    // The navigator shows over the picture's corner beside the side bar: the palette goes beyond it.
    if (besideNavigator && x < nx + nw && nx < x + frame.width && y < ny + nh && ny < y + frame.height)
    {
        // The side is chosen by the left edges: a window starting left of the navigator goes to
        // its left, any other to its right.
        x = x < nx ? nx - frame.width - gap : nx + nw + gap;
    }
    m_window->SetFrame({x, y, frame.width, frame.height});
}

// Places the window when it has no flag yet or its restored frame was out of reach, then writes
// the flag so that later floats keep the user's position. A window without an autosave name is
// left alone.
void HmWidgetWindow::setAppropriatePositionIfNeeded()
{
    if (m_window->FrameAutosaveName().empty())
    {
        return;
    }
    plat::Defaults& defaults = plat::Defaults::Standard();
    if (defaults.Contains(flagKey()) && !m_restoredOffScreen)
    {
        return;
    }
    setAppropriatePosition();
    m_restoredOffScreen = false;
    defaults.SetInteger(flagKey(), 1);
}

// Places the window again and drops the flag, so the next setAppropriatePositionIfNeeded computes
// the position afresh instead of trusting the stored frame.
void HmWidgetWindow::clearAutosaveData()
{
    if (m_window->FrameAutosaveName().empty())
    {
        return;
    }
    setAppropriatePosition();
    m_restoredOffScreen = false;
    plat::Defaults::Standard().Remove(flagKey());
}

void HmWidgetWindow::orderFront()
{
    m_window->Show();
}

void HmWidgetWindow::orderOut()
{
    m_window->Hide();
}

bool HmWidgetWindow::isVisible() const
{
    return m_window->IsVisible();
}

void HmWidgetWindow::close()
{
    // Only hidden: the window serves every later float.
    m_window->Hide();
}
