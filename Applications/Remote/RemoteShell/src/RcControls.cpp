/*
 * Draws and drives small controls: picture buttons, a pop-up button and a number field. Native
 * events come in through client, target or callback hooks, change the control's own state, and go
 * out as an action, a named notification or a call to the owning controller. The picture buttons
 * paint from their state, so a state change only invalidates the view and the paint picks the
 * face. ControlButton and RcPopUpButton need awakeFromNib after Create, since it connects hover
 * tracking and the menu events.
 */
#include "RcControls.h"

#include "plat/Bitmap.h"

#include "RcNotificationCenter.h"

RcPoster RcDefaultPoster()
{
    return [](const char* name) { RcNotificationCenter::Default().Post(name); };
}

// --- ControlButton ----------------------------------------------------------------------------------

ControlButton::~ControlButton()
{
    // The view holds a plain pointer to this button as its client; clearing it stops events from
    // reaching a destroyed object.
    if (m_view)
    {
        m_view->SetClient(nullptr);
    }
}

std::unique_ptr<ControlButton> ControlButton::Create(plat::NativeView* parent, const plat::ViewRect& frame)
{
    std::unique_ptr<ControlButton> button(new ControlButton());
    button->m_view = plat::NativeView::Create(parent, button.get(), frame);
    // The face's rounded corners show the window behind them.
    button->m_view->SetOpaque(false);
    return button;
}

void ControlButton::_init(const std::string& normal, const std::string& mouseOver, const std::string& push,
                          const std::string& hold, const std::string& disable, bool hasOnOff)
{
    m_imageNormal = RpBundleImage(normal.c_str());
    m_imageMouseOver = RpBundleImage(mouseOver.c_str());
    m_imagePush = RpBundleImage(push.c_str());
    m_imageHold = RpBundleImage(hold.c_str());
    m_imageDisable = RpBundleImage(disable.c_str());
    m_bHasOnOff = hasOnOff;
    // This seeds the picture that OnPaint falls back on when the current state has none of its
    // own.
    if (m_imageDisable)
    {
        m_image = m_imageDisable;
    }
    redisplay();
}

void ControlButton::awakeFromNib()
{
    m_bMouseOver = false;
    m_view->SetTrackEnterExit(true);
}

void ControlButton::setEnabled(bool enabled)
{
    // The window's refresh sets every button ten times a second: only a change is painted.
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    const RpImage& image = enabled ? m_imageNormal : m_imageDisable;
    if (image)
    {
        m_image = image;
    }
    m_view->SetEnabled(enabled);
    if (changed)
    {
        redisplay();
    }
}

void ControlButton::redisplay()
{
    if (m_view)
    {
        m_view->Invalidate();
    }
}

bool ControlButton::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::mouseEnter || event == plat::ViewEvent::mouseExit)
    {
        m_bMouseOver = event == plat::ViewEvent::mouseEnter;
        redisplay();
        return true;
    }
    return false;
}

bool ControlButton::OnPaint(const plat::ViewRect&)
{
    // The order of the tests is the priority: disabled beats on, and on beats hover, so a
    // switched-on button keeps its face under the pointer.
    RpImage chosen = m_imageNormal;
    if (!m_enabled)
    {
        chosen = m_imageDisable;
    }
    else if (m_bHasOnOff && m_state == 1)
    {
        chosen = m_imageHold;
    }
    else if (m_bMouseOver)
    {
        chosen = m_imageMouseOver;
    }
    // A look without a picture keeps the one shown before.
    if (chosen)
    {
        m_image = chosen;
    }
    if (plat::Bitmap* backing = m_view->Backing())
    {
        // Wiping to transparent first keeps the previous face from showing where the new picture
        // is clear or smaller.
        backing->Image().fill(Qt::transparent);
        if (m_image)
        {
            RpNSViewSurface surface(m_view.get());
            RpPainter painter(&surface);
            const plat::ViewRect bounds = m_view->Bounds();
            // The picture is centred at its own size, not scaled: a 30-wide picture in a 40-wide
            // view starts at x = (40 - 30) / 2 = 5.
            painter.DrawImage(m_image.get(), (bounds.width - m_image->Width()) / 2,
                              (bounds.height - m_image->Height()) / 2, m_image->Width(), m_image->Height(),
                              255);
        }
    }
    return true;
}

bool ControlButton::OnMouse(const plat::MouseEvent& event)
{
    if (event.button != 0)
    {
        return false;
    }
    if (event.kind == plat::MouseKind::press)
    {
        mouseDown();
        return true;
    }
    if (event.kind == plat::MouseKind::release)
    {
        const plat::ViewRect bounds = m_view->Bounds();
        // The right and bottom edges are outside: in a view 40 wide, x = 39 counts as inside and x
        // = 40 doesn't. A release outside is still passed on, so that the highlight is dropped.
        const bool inside = event.point.x >= 0 && event.point.y >= 0 && event.point.x < bounds.width &&
                            event.point.y < bounds.height;
        mouseUp(inside);
        return true;
    }
    return false;
}

void ControlButton::mouseDown()
{
    if (!m_enabled)
    {
        return;
    }
    m_highlighted = true;
    redisplay();
}

void ControlButton::mouseUp(bool inside)
{
    // m_highlighted shows that the press began on this button while it was enabled; a release
    // without it does nothing.
    if (!m_enabled || !m_highlighted)
    {
        return;
    }
    m_highlighted = false;
    redisplay();
    if (!inside)
    {
        return;
    }
    // The state flips before the action runs, so the action reads the new state: 1 becomes 0,
    // anything else becomes 1.
    if (m_bHasOnOff)
    {
        m_state = m_state == 1 ? 0 : 1;
    }
    if (m_action)
    {
        m_action();
    }
}

// --- ShutterButton ----------------------------------------------------------------------------------

std::unique_ptr<ShutterButton> ShutterButton::Create(plat::NativeView* parent, const plat::ViewRect& frame)
{
    std::unique_ptr<ShutterButton> button(new ShutterButton());
    button->m_view = plat::NativeView::Create(parent, button.get(), frame);
    // The face's rounded corners show the window behind them.
    button->m_view->SetOpaque(false);
    return button;
}

void ShutterButton::mouseDown()
{
    if (!m_enabled)
    {
        return;
    }
    m_highlighted = true;
    m_view->Invalidate();
    if (m_poster)
    {
        m_poster("shutterDown");
    }
}

// The inside flag is ignored: letting go after dragging off the button still posts the release
// that ends the press.
void ShutterButton::mouseUp(bool)
{
    if (!m_enabled)
    {
        return;
    }
    m_highlighted = false;
    m_view->Invalidate();
    if (m_poster)
    {
        m_poster("shutterUp");
    }
}

// --- RcPopUpButton ----------------------------------------------------------------------------------

bool RcPopUpButtonCell::Perform(const char* selector)
{
    const std::string name(selector);
    if (name == plat::kSelectorPopUpWillShow)
    {
        if (m_parentBtn != nullptr)
        {
            m_parentBtn->open();
        }
        return true;
    }
    if (name == plat::kSelectorPopUpDidDismiss)
    {
        dismissPopUp();
        return true;
    }
    // The choice itself is applied when the menu has closed.
    return name == plat::kSelectorAction;
}

void RcPopUpButtonCell::dismissPopUp()
{
    if (m_parentBtn != nullptr)
    {
        m_parentBtn->onDismissPopup();
    }
}

std::unique_ptr<RcPopUpButton> RcPopUpButton::Create(plat::NativeView* parent, const plat::ViewRect& frame)
{
    std::unique_ptr<RcPopUpButton> button(new RcPopUpButton());
    button->m_view = plat::NativeControl::CreateView(plat::ControlKind::popUpButton, parent, nullptr, frame);
    button->m_control = plat::NativeControl::Over(*button->m_view);
    return button;
}

RcPopUpButton::~RcPopUpButton()
{
    if (m_control)
    {
        // The cell is destroyed with this object, so the control must let go of its pointer to it
        // first.
        m_control->SetTarget(nullptr);
    }
}

void RcPopUpButton::awakeFromNib()
{
    m_cell = std::make_unique<RcPopUpButtonCell>();
    m_cell->setParentBtn(this);
    m_control->SetTarget(m_cell.get());
}

void RcPopUpButton::open()
{
    if (!m_control->IsEnabled())
    {
        return;
    }
    m_selectedItemBeforeOpen = m_control->SelectedIndex();
    m_isOpen = true;
}

bool RcPopUpButton::selectionChanged() const
{
    return m_control->SelectedIndex() != m_selectedItemBeforeOpen;
}

void RcPopUpButton::onDismissPopup()
{
    // The controller is told before close() runs, so it can call selectionChanged() on the state
    // of this opening.
    if (m_mainCtrl != nullptr)
    {
        m_mainCtrl->onPopupButton(this);
    }
    close();
}

// --- RcTextField ------------------------------------------------------------------------------------

std::unique_ptr<RcTextField> RcTextField::init(plat::NativeView& parent, const plat::ViewRect& frame)
{
    std::unique_ptr<RcTextField> field(new RcTextField());
    field->m_field = plat::TextField::Create(parent, frame, true);
    RcTextField* self = field.get();
    // The callbacks hold the raw address. It stays right when the unique_ptr is handed on, because
    // the field object itself doesn't move.
    field->m_field->SetChangeDelegate([self] { self->textDidChange(); });
    field->m_field->SetEndEditingAction([self] { self->textDidEndEditing(); });
    return field;
}

void RcTextField::setRangeFrom(int min, int to)
{
    m_nMin = min;
    m_nMax = to;
}

void RcTextField::correctInputValue()
{
    const std::string text = m_field->StringValue();
    const long value = m_field->IntValue();
    // While typing, the lower bound is 0 and not m_nMin. With a range of 2 to 1000, typing 150
    // starts with "1"; raising that to 2 at once would make the number impossible to enter.
    if (text.empty() || value < 0)
    {
        m_field->SetStringValue("0");
    }
    else if (value > m_nMax)
    {
        m_field->SetStringValue(std::to_string(m_nMax));
    }
}

void RcTextField::optimize()
{
    const std::string text = m_field->StringValue();
    const long value = m_field->IntValue();
    // Editing is over, so the minimum now applies too: with a range of 2 to 1000, an empty field
    // or "1" becomes "2", and "1500" becomes "1000".
    if (text.empty() || value < m_nMin)
    {
        m_field->SetStringValue(std::to_string(m_nMin));
    }
    else if (value > m_nMax)
    {
        m_field->SetStringValue(std::to_string(m_nMax));
    }
}

void RcTextField::post()
{
    if (m_poster)
    {
        m_poster("inputChange");
    }
}

void RcTextField::textDidChange()
{
    // The text is corrected first, so the stepper and the listeners get the limited value.
    correctInputValue();
    if (m_stepperToSync != nullptr)
    {
        m_stepperToSync->SetIntValue(m_field->IntValue());
    }
    post();
}

void RcTextField::textDidEndEditing()
{
    optimize();
    post();
}
