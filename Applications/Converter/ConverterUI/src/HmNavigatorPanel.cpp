/*
 * Provides a navigator palette with zoom buttons, a floating panel that can hold a view such as a
 * palette, and a separate information panel. The zoom buttons carry command numbers as tags and
 * pass them to the application, which does the work. The navigator panel combines three flags into
 * one visibility and applies it through the window's alpha, so its window is not hidden or shown
 * for this. The information panel, by contrast, is hidden and shown, and closing it counts as
 * hiding it.
 */
#include "HmNavigatorPanel.h"

#include <cmath>

#include "HmApplicationInterfaces.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"

namespace
{

constexpr long kZoomInCommand = 402;
constexpr long kZoomOutCommand = 403;

} // namespace

// The fixed layout leaves margins of 8: the navigator spans 8 to 294 of the 302 width, and the
// buttons end at 188 of the 196 height.
DevNavigatorPaletteView::DevNavigatorPaletteView(plat::NativeView* parent, plat::ViewPoint origin,
                                                 const NavigatorMaker& makeNavigator)
    : DevPaletteView(parent, {origin.x, origin.y, 302, 196})
{
    // An empty maker leaves the palette without a navigator, which _initialize allows for.
    if (makeNavigator)
    {
        m_navigator = makeNavigator(view(), {8, 8, 286, 150});
        m_NavView = m_navigator.get();
    }
    // The tag is read when the button is used, so one handler serves both buttons and the tags can
    // be set after Make.
    const auto command = [](HmControl& sender)
    {
        if (HmApplicationServices* application = HmGetApplicationServices())
        {
            application->_performCommand(sender.tag());
        }
    };
    m_ZoomOut = &Make(HmControlKind::pushButton, {8, 166, 40, 22}, command);
    m_ZoomOut->setTitle("-");
    m_ZoomOut->setTag(kZoomOutCommand);
    m_ZoomIn = &Make(HmControlKind::pushButton, {254, 166, 40, 22}, command);
    m_ZoomIn->setTitle("+");
    m_ZoomIn->setTag(kZoomInCommand);
}

DevNavigatorPaletteView::~DevNavigatorPaletteView() = default;

// Puts the buttons at the two ends of the bottom row, 3 from each side: the right one starts at
// width - 33 and is 30 wide.
void DevNavigatorPaletteView::placeButtons(long width, long height)
{
    const long y = height - kButtonRowHeight + 3;
    m_ZoomOut->view().SetFrame({3, y, 30, 21});
    m_ZoomIn->view().SetFrame({width - 33, y, 30, 21});
}

std::unique_ptr<DevNavigatorPaletteView> DevNavigatorPaletteView::Create(plat::NativeView* parent,
                                                                         plat::ViewPoint origin,
                                                                         const NavigatorMaker& makeNavigator)
{
    return std::unique_ptr<DevNavigatorPaletteView>(
        new DevNavigatorPaletteView(parent, origin, makeNavigator));
}

void DevNavigatorPaletteView::_initialize(void* unused, HfViewDevelopment* development)
{
    // The base class is set up first, before the controls are registered and the navigator is
    // started; the update comes last, when all of them are ready.
    DevPaletteView::_initialize(unused, development);
    // The buttons take part in command validation by their tags, as menu items do.
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        for (HmControl* control : controls())
        {
            application->_addCommandObserver(*control);
        }
    }
    if (m_NavView != nullptr)
    {
        m_NavView->_initialize();
    }
    _updateControls();
}

void DevNavigatorPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    view().Invalidate();
}

HmNavigatorPanel::HmNavigatorPanel(const plat::ViewRect& contentRect)
    : m_window(plat::Window::Create(contentRect, "", plat::WindowKind::utilityPanel))
{
    m_opaque = true;
    m_window->ContentView().SetClient(this);
    // The panel starts fully transparent and becomes visible through show() once all three flags
    // are set.
    setAlphaValue(0.0);
}

// Only the content rectangle is used; the other arguments are accepted and ignored.
std::unique_ptr<HmNavigatorPanel> HmNavigatorPanel::Create(const plat::ViewRect& contentRect, unsigned, int,
                                                           bool)
{
    return std::unique_ptr<HmNavigatorPanel>(new HmNavigatorPanel(contentRect));
}

HmNavigatorPanel::~HmNavigatorPanel()
{
    // The window must not call a client that is being destroyed.
    m_window->ContentView().SetClient(nullptr);
}

void HmNavigatorPanel::addToContentView(plat::NativeView& view)
{
    // Only a pointer is kept, for later resizing. The view must stay alive while the panel can
    // still get a setFrame call.
    m_content = &view;
    view.MoveToParent(&m_window->ContentView());
    const plat::ViewRect frame = m_window->Frame();
    view.SetFrame({0, 0, frame.width, frame.height});
    if (m_layoutContent)
        m_layoutContent(frame.width, frame.height);
}

// Resizes the window first, then the content to fill it, then runs the layout callback with the
// new size, so the callback finds the content at its final size.
void HmNavigatorPanel::setFrame(const plat::ViewRect& frame)
{
    m_window->SetFrame(frame);
    // The content view is unflipped: a frame from its bottom-left corner stays in place when it resizes.
    if (m_content != nullptr)
        m_content->SetFrame({0, 0, frame.width, frame.height});
    if (m_layoutContent)
        m_layoutContent(frame.width, frame.height);
}

void HmNavigatorPanel::setAlphaValue(double alpha)
{
    // Counts each call, the constructor's included, even if the alpha value is the same as before.
    ++m_alphaChanges;
    m_window->SetAlphaValue(alpha);
}

// Like the two setters below, stores the flag and re-evaluates the visibility only if the value
// really changed.
void HmNavigatorPanel::setDocumentStatus(bool status)
{
    if (status != m_docStatus)
    {
        m_docStatus = status;
        show();
    }
}

void HmNavigatorPanel::setZoomStatus(bool status)
{
    if (status != m_zoomStatus)
    {
        m_zoomStatus = status;
        show();
    }
}

void HmNavigatorPanel::setShowStatus(bool status)
{
    if (status != m_showStatus)
    {
        m_showStatus = status;
        show();
    }
}

// The panel is visible only while all three flags are true. Clearing one of them hides it, and
// clearing a second changes nothing, because the result equals m_currentShowStatus and the alpha
// is left alone.
void HmNavigatorPanel::show()
{
    const bool visible = m_docStatus && m_zoomStatus && m_showStatus;
    if (visible == m_currentShowStatus)
    {
        return;
    }
    m_currentShowStatus = visible;
    // Hidden by transparency alone: the panel stays ordered in.
    setAlphaValue(visible ? 1.0 : 0.0);
}

bool HmNavigatorPanel::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_window->ContentView().Backing();
    if (backing == nullptr)
    {
        return false;
    }
    const plat::ViewRect bounds = m_window->ContentView().Bounds();
    // The background colour, calibrated grey 0.1 at alpha 0.1, over black as the opaque panel shows it.
    const auto channel = static_cast<unsigned char>(std::lround(0.1 * 0.1 * 255.0));
    plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, channel, channel, channel);
    return true;
}

HmInformationPanel::HmInformationPanel(const plat::ViewRect& contentRect)
    : m_window(plat::Window::Create(contentRect, "", plat::WindowKind::utilityPanel))
{
    // As the delegate, the panel gets to answer WindowShouldClose; the destructor withdraws it
    // again.
    m_window->SetDelegate(this);
}

std::unique_ptr<HmInformationPanel> HmInformationPanel::Create(const plat::ViewRect& contentRect)
{
    return std::unique_ptr<HmInformationPanel>(new HmInformationPanel(contentRect));
}

HmInformationPanel::~HmInformationPanel()
{
    m_window->SetDelegate(nullptr);
}

void HmInformationPanel::_initialize()
{
    if (m_InformationView != nullptr)
    {
        m_InformationView->_initialize();
    }
}

void HmInformationPanel::setTitle(const std::string& title)
{
    m_window->SetTitle(title);
}

void HmInformationPanel::orderFront(void*)
{
    m_window->Show();
}

// Hides the window first, then lets the main window controller reset its information status, so
// that the status doesn't go on describing a panel that is gone. Without an application or a
// controller, only the hiding happens.
void HmInformationPanel::orderOut(void*)
{
    m_window->Hide();
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        if (HmMainWindowController* controller = application->mainWindowController())
        {
            controller->_resetInformationStatus();
        }
    }
}

bool HmInformationPanel::isVisible() const
{
    return m_window->IsVisible();
}

// Returning false refuses the real close, so the window survives and can be shown again. Going
// through orderOut gives the close button the same status reset as a hide from code.
bool HmInformationPanel::WindowShouldClose(plat::Window&)
{
    orderOut(nullptr);
    return false;
}
