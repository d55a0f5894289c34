/*
 * Paints plain panels: one filled with a single colour, and a two-pixel separator. A mouse press
 * on the colour panel goes first to GfPanel and then moves the focus to a target view, if that
 * view still exists.
 */
#include "GaColorPanel.h"

#include "GfApplication.h"
#include "GfPainter.h"

GaColorPanel::GaColorPanel(const XpColor* colour) : m_color(colour) {}

// Copies the colour and points m_color at the copy, so the caller's object may go away; the
// pointer constructor needs its colour to outlive the panel.
GaColorPanel::GaColorPanel(const XpColor& colour) : m_color(&m_ownColor), m_ownColor(colour) {}

GaColorPanel::~GaColorPanel() = default;

void GaColorPanel::doFocusTarget()
{
    // The target is held weakly, so a destroyed view simply gets no focus.
    if (const XpSharedPtr<GfView> target = m_focusTarget.lock())
    {
        target->setFocus();
    }
}

void GaColorPanel::paintBackground(GfPainter* painter)
{
    if (m_color == nullptr)
    {
        return;
    }
    const XpRectTemplate<long> full = getFullRect();
    painter->fillRect(XpRectTemplate<long>(0, 0, full.Width(), full.Height()), *m_color);
}

void GaColorPanel::OnMouseLDown(GfMouseMessage* message)
{
    GfPanel::OnMouseLDown(message);
    doFocusTarget();
}

void GaColorPanel::OnMouseRDown(GfMouseMessage* message)
{
    GfPanel::OnMouseRDown(message);
    doFocusTarget();
}

void GaColorPanel::OnMouseMDown(GfMouseMessage* message)
{
    GfPanel::OnMouseMDown(message);
    doFocusTarget();
}

GaSeparatorPanel::GaSeparatorPanel(const XpRectTemplate<long>& rect)
{
    setFullRect(rect);
}

GaSeparatorPanel::~GaSeparatorPanel() = default;

XpSizeTemplate<long> GaSeparatorPanel::getPreferredSize()
{
    return XpSizeTemplate<long>(2, -1);
}

void GaSeparatorPanel::paintBackground(GfPainter* painter)
{
    const long height = getFullRect().Height();
    painter->fillRect(XpRectTemplate<long>(0, 0, 1, height), g_color_3DDARK);
    painter->fillRect(XpRectTemplate<long>(1, 0, 2, height), g_color_WHITE);
}
