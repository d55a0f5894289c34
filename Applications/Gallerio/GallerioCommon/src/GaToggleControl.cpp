/*
 * Implements a button that switches a value on and off and shows its state by colours, offset and
 * pictures. Mouse events, enabling and the value's change event all lead to one refresh, which
 * picks one of five state records, asks the image manager, if there is one, for matching pictures,
 * and repaints if something differs. A release of the left button flips the value and then reports
 * it. The picture setters refresh the display themselves; the highlight setters just change a
 * record.
 */
#include "GaToggleControl.h"

#include "GfApplication.h"

namespace
{

GaPixmapPanel::StateData record(const XpPointTemplate<long>& offset, bool frame, const XpColor& edge,
                                const XpColor& inner)
{
    GaPixmapPanel::StateData data;
    data.offset = offset;
    data.frame = frame;
    data.edge = edge;
    data.inner = inner;
    return data;
}

} // namespace

// Hovering moves the picture one pixel left, hot and push-hover one pixel right. The normal and
// disabled records draw no frame, so their colours have no effect until a setter turns it on.
GaToggleControl::GaToggleControl()
    : GaPixmapPanel(false),
      m_normal(record({0, 0}, false, g_color_BUTTON_HOVER_HIGHLIGHTEDGE, g_color_BUTTON_HOVER_HIGHLIGHTINNER)),
      m_hoverState(record({-1, 0}, true, g_color_BUTTON_HOVER_HIGHLIGHTEDGE, g_color_BUTTON_HOVER_HIGHLIGHTINNER)),
      m_hot(record({1, 0}, true, g_color_BUTTON_HOT_HIGHLIGHTEDGE, g_color_BUTTON_HOT_HIGHLIGHTINNER)),
      m_pushHover(record({1, 0}, true, g_color_BUTTON_PUSHHOVER_HIGHLIGHTEDGE, g_color_BUTTON_PUSHHOVER_HIGHLIGHTINNER)),
      m_disabled(record({0, 0}, false, g_color_BUTTON_HOVER_HIGHLIGHTEDGE, g_color_BUTTON_HOVER_HIGHLIGHTINNER))
{
    setInitTrackEnterExit(true);
    // Lets a change of the value from elsewhere update the look without a mouse event.
    m_value.changeEvent().addLink(GfVoidDelegate<GaToggleControl, &GaToggleControl::refreshState>(this));
    updateColor();
}

GaToggleControl::~GaToggleControl() = default;

void GaToggleControl::SetImage_Icon(const XpStringT<char>& name)
{
    XpSharedPtr<ButtonImageMng_Icon> manager(new ButtonImageMng_Icon);
    manager->setPixmapsFromResource(name);
    m_imageMng = manager;
    // Removes the one pixel shift on hovering; the hot and push-hover records keep theirs.
    m_hoverState.offset = XpPointTemplate<long>(0, 0);
    // After the record edits, so that a control already hovered or on shows the edited record.
    refreshState();
}

void GaToggleControl::SetImage_Icon_BG(const XpStringT<char>& n1, const XpStringT<char>& n2,
                                       const XpStringT<char>& n3, const XpStringT<char>& n4,
                                       const XpStringT<char>& n5, const XpStringT<char>& n6,
                                       const XpStringT<char>& n7, const XpStringT<char>& n8)
{
    XpSharedPtr<ButtonImageMng_Icon_BG> manager(new ButtonImageMng_Icon_BG);
    manager->setPixmapsFromResource(n1, n2, n3, n4, n5, n6, n7, n8);
    m_imageMng = manager;
    useImageFacesOnly();
}

void GaToggleControl::SetImage_Image(const XpStringT<char>& n1, const XpStringT<char>& n2, const XpStringT<char>& n3,
                                     const XpStringT<char>& n4, const XpStringT<char>& n5, const XpStringT<char>& n6,
                                     const XpStringT<char>& n7, const XpStringT<char>& n8)
{
    XpSharedPtr<ButtonImageMng_Image> manager(new ButtonImageMng_Image);
    manager->setPixmapsFromResource(n1, n2, n3, n4, n5, n6, n7, n8);
    m_imageMng = manager;
    useImageFacesOnly();
}

// The callers must have set m_imageMng, which is used here without a check. The button size is
// read once, so a new set of pictures needs a new call.
void GaToggleControl::useImageFacesOnly()
{
    m_fixedSize = m_imageMng->GetButtonSize();
    m_useFixedSize = true;
    m_hoverState.offset = XpPointTemplate<long>(0, 0);
    for (StateData* data : {&m_normal, &m_hoverState, &m_hot, &m_pushHover, &m_disabled})
    {
        // With no frames the pictures alone make up the button face; a highlight setter called
        // afterwards can bring a frame back.
        data->frame = false;
    }
    refreshState();
}

// Replaces the whole record, offset included. The screen shows it at the next refreshState, so a
// caller changing the state in view needs one; this holds for the three setters below too.
void GaToggleControl::setNormalHighlight(const XpColor& edge, const XpColor& inner, bool frame,
                                         const XpPointTemplate<long>& offset)
{
    m_normal = record(offset, frame, edge, inner);
}

void GaToggleControl::setHoverHighlight(const XpColor& edge, const XpColor& inner, bool frame,
                                        const XpPointTemplate<long>& offset)
{
    m_hoverState = record(offset, frame, edge, inner);
}

void GaToggleControl::setHotHighlight(const XpColor& edge, const XpColor& inner, bool frame,
                                      const XpPointTemplate<long>& offset)
{
    m_hot = record(offset, frame, edge, inner);
}

void GaToggleControl::setPushHoverHighlight(const XpColor& edge, const XpColor& inner, bool frame,
                                            const XpPointTemplate<long>& offset)
{
    m_pushHover = record(offset, frame, edge, inner);
}

void GaToggleControl::refreshState()
{
    updateColor();
}

void GaToggleControl::setEnabled(bool enabled)
{
    GaPixmapPanel::setEnabled(enabled);
    refreshState();
}

bool GaToggleControl::isPressed()
{
    // Pressed is derived from the drag state and not stored, which is why the mouse handlers
    // refresh the look.
    return getDragging() == GfMouseButton_Left;
}

// The order of the tests is the priority: disabled beats pressed, and pressed beats value and
// hover. A control that is on and hovered shares the push-hover record, so on alone gives hot and
// hover alone gives the hover record.
const GaPixmapPanel::StateData& GaToggleControl::selectColor()
{
    if (!getEnabled())
    {
        return m_disabled;
    }
    if (isPressed())
    {
        return m_pushHover;
    }
    const bool on = m_value.get();
    if (m_hover)
    {
        return on ? m_pushHover : m_hoverState;
    }
    return on ? m_hot : m_normal;
}

void GaToggleControl::updateColor()
{
    const StateData before = m_state;
    // Holding the old painters keeps them alive until the comparison, so a new painter cannot turn
    // up at a freed address and pass for the old one.
    const XpSharedPtr<GaUIPainter> bgBefore = m_bgImage;
    const XpSharedPtr<GaUIPainter> fgBefore = m_fgImage;
    m_state = selectColor();
    if (m_imageMng)
    {
        const bool enabled = getEnabled();
        const bool pressed = isPressed();
        const bool on = m_value.get();
        m_bgImage = m_imageMng->GetImageBG(enabled, pressed, m_hover, on);
        m_fgImage = m_imageMng->GetImageFG(enabled, pressed, m_hover, on);
    }
    // Painters are compared by address: a manager that made a new painter for each request would
    // cause a repaint on each refresh, mouse moves included.
    if (!(m_state == before) || m_bgImage.get() != bgBefore.get() || m_fgImage.get() != fgBefore.get())
    {
        invalidateAll();
    }
}

void GaToggleControl::toggleButton()
{
    m_value.edit(!m_value.get());
}

void GaToggleControl::OnMouseLDown(GfMouseMessage* message)
{
    refreshState();
    GaPixmapPanel::OnMouseLDown(message);
}

void GaToggleControl::OnMouseLUp(GfMouseMessage* message)
{
    refreshState();
    if (getEnabled())
    {
        // Toggled before the report, so that listeners get the new value: an off button reports
        // true. A disabled button neither changes nor reports.
        toggleButton();
        m_clicked.invoke(m_value.get());
        message->m_handled = true;
    }
    GaPixmapPanel::OnMouseLUp(message);
}

void GaToggleControl::OnMouseMove(GfMouseMessage* message)
{
    refreshState();
    GaPixmapPanel::OnMouseMove(message);
}

void GaToggleControl::OnMouseEnter()
{
    // Set before the refresh, because selectColor and the image manager both read it.
    m_hover = true;
    refreshState();
    GaPixmapPanel::OnMouseEnter();
}

void GaToggleControl::OnMouseExit()
{
    m_hover = false;
    refreshState();
    GaPixmapPanel::OnMouseExit();
}

GaButton::GaButton() = default;

GaButton::~GaButton() = default;

// Leaves the value alone, so a release still invokes m_clicked but reports an unchanged value.
void GaButton::toggleButton() {}

// Explicit instantiation compiles the members of these templates for the listed value types, so an
// error in a member that nobody calls shows up here.
template class GaLinkButton<GfValue<bool, false, true>>;
template class GaLinkButton<GfValue<long, false, true>>;
template class GaLinkButton<GfValue<long, false, false>>;
template class GaValueButton<GfValue<bool, false, true>>;
template class GaValueButton<GfValue<long, false, true>>;
template class GaValueButton<GfValue<long, false, false>>;
template class GaValueMaskOnOffButton<GfValue<bool, false, true>>;
template class GaValueMaskOnOffButton<GfValue<long, false, false>>;
