/*
 * Keeps the state common to views and passes layout changes and messages on. A setter that affects
 * layout marks the view stale and reports it up the parent chain; layout then reads the size
 * requirements and commits a rectangle, which becomes the full rectangle. Messages travel as a
 * heap cell behind a void pointer, which the delivering side unpacks and frees.
 */
#include "GfView.h"

GfView* GfView::getParent()
{
    return m_parent;
}

void GfView::setParent(GfView* parent)
{
    m_parent = parent;
}

void GfView::releaseParent()
{
    m_parent = nullptr;
}

// Climbs the parent chain; a view without a parent answers null here.
GfControl* GfView::getContainedControl()
{
    return m_parent != nullptr ? m_parent->getContainedControl() : nullptr;
}

void* GfView::getContainedFrame()
{
    return m_parent != nullptr ? m_parent->getContainedFrame() : nullptr;
}

bool GfView::isContainer()
{
    return getAsContainer() != nullptr;
}

IGfContainer* GfView::getAsContainer()
{
    return nullptr;
}

void GfView::setHidden(bool hidden)
{
    m_hidden = hidden;
    invalidateLayout(false);
}

bool GfView::getHidden()
{
    return m_hidden;
}

void GfView::setEnabled(bool enabled)
{
    m_enabled = enabled;
    invalidateLayout(false);
}

bool GfView::getEnabled()
{
    return m_enabled;
}

void GfView::setCaptureOnClick(bool capture)
{
    m_captureOnClick = capture;
}

bool GfView::getCaptureOnClick()
{
    return m_captureOnClick;
}

void GfView::setDragging(GfMouseButton button)
{
    m_dragging = button;
}

GfMouseButton GfView::getDragging()
{
    return m_dragging;
}

bool GfView::isDragging()
{
    return getDragging() != GfMouseButton_None;
}

void GfView::setText(const XpStringT<char>& text)
{
    m_text = text;
}

XpStringT<char> GfView::getText()
{
    return m_text;
}

XpStringT<char> GfView::getToolTip()
{
    return m_toolTip;
}

bool GfView::hasToolTip()
{
    return m_hasToolTip;
}

void GfView::setToolTip(const XpStringT<char>& text, bool clear)
{
    m_toolTip = text;
    // The flag decides, not the text: an empty text set with clear false still counts as a
    // tooltip.
    m_hasToolTip = !clear;
}

void GfView::clearToopTip()
{
    setToolTip(XpStringT<char>(), true);
}

XpRectTemplate<long> GfView::getClientRect()
{
    // Relative to the view's own corner: a full rectangle of 100, 50, 300, 150 with margins of 5
    // gives 5, 5, 195, 95.
    return XpRectTemplate<long>(m_margins.left, m_margins.top, m_fullRect.Width() - m_margins.right,
                                m_fullRect.Height() - m_margins.bottom);
}

void GfView::setFullRect(XpRectTemplate<long> rect)
{
    // Layout commits arrive here too. Without this check, committing an unchanged rectangle would
    // mark the layout stale again and repaint for nothing.
    if (rect == m_fullRect)
    {
        return;
    }
    m_fullRect = rect;
    invalidate(nullptr);
    invalidateLayout(false);
}

void GfView::setMargins(const XpRectTemplate<long>& margins)
{
    m_margins = margins;
    invalidateLayout(false);
}

void GfView::setMinSize(const XpSizeTemplate<long>& size)
{
    m_minSize = size;
    invalidateLayout(false);
}

void GfView::setMaxSize(const XpSizeTemplate<long>& size)
{
    m_maxSize = size;
    invalidateLayout(false);
}

void GfView::invalidateLayout(bool)
{
    m_layoutInvalidated = true;
    if (m_parent != nullptr)
    {
        // True marks a report from the changed view itself; ancestors pass it on with false,
        // naming themselves as the child.
        m_parent->notifyChildLayoutInvalidated(this, true);
    }
}

void GfView::revalidateLayout()
{
    invalidateLayout(false);
    validateLayout();
}

void GfView::notifyChildLayoutInvalidated(GfView*, bool)
{
    if (m_parent != nullptr)
    {
        m_parent->notifyChildLayoutInvalidated(this, false);
    }
}

void GfView::notifyParentLayoutValidated(GfView*) {}

GfLayoutSize GfView::getSizeRequirements()
{
    return GfLayoutSize(m_fullRect.Size(), m_maxSize, m_minSize, getPreferredSize());
}

GfLayoutSize GfView::layoutGetRequirements(GfLayoutContext&)
{
    return getSizeRequirements();
}

bool GfView::layoutIsAcquirable()
{
    return true;
}

void GfView::layoutCommit(GfLayoutContext&, const XpRectTemplate<long>& rect)
{
    setFullRect(rect);
}

void GfView::repaintWindow()
{
    invalidate(nullptr);
    validateImmediately();
}

// The cell holds its own reference to the message. Each package must be unpacked exactly once:
// never leaks the cell, twice deletes it twice.
void* GfView::packageMessage(XpSharedPtr<GfMessage> message)
{
    return new XpSharedPtr<GfMessage>(std::move(message));
}

XpSharedPtr<GfMessage> GfView::unpackageMessage(void* package)
{
    auto* cell = static_cast<XpSharedPtr<GfMessage>*>(package);
    XpSharedPtr<GfMessage> message = *cell;
    delete cell;
    return message;
}

void GfView::sendMessage(XpSharedPtr<GfMessage> message)
{
    void* package = packageMessage(std::move(message));
    // A refused package will not be delivered, so it is unpacked here just to free it. An accepted
    // one belongs to the receiver, which frees it through deliverMessage. postMessage follows the
    // same rule.
    if (!messageDoSend(package))
    {
        unpackageMessage(package);
    }
}

void GfView::postMessage(XpSharedPtr<GfMessage> message)
{
    void* package = packageMessage(std::move(message));
    if (!messageDoPost(package))
    {
        unpackageMessage(package);
    }
}

bool GfView::deliverMessage(void* package)
{
    // The local pointer keeps the message alive until m_handled has been read, as the package is
    // already gone.
    XpSharedPtr<GfMessage> message = unpackageMessage(package);
    return deliverDirectMessage(message.get());
}

bool GfView::deliverDirectMessage(GfMessage* message)
{
    messageProc(message);
    return message->m_handled;
}

// Taking the view by value holds a reference, so it survives the call even if the handler drops
// the others.
bool GfBaseUI_DeliverMessage(XpSharedPtr<GfView> view, void* package)
{
    return view->deliverMessage(package);
}

bool GfBaseUI_DeliverDirectMessage(XpSharedPtr<GfView> view, GfMessage* message)
{
    return view->deliverDirectMessage(message);
}
