/*
 * Lines children up in a row from the left or the right edge, each aligned vertically on its own.
 * A pass handles the explicitly added elements first and then the automatic children, threading
 * one running offset, the width already used, through alignNext. The same loop builds the size
 * requirement: widths add up and the greatest height wins.
 */
#include "GfFlowLayout.h"

#include <algorithm>

long GfFlowLayout::addSubElement(const XpSharedPtr<IGfLayoutable>& element, Align align,
                                 XpRectTemplate<long> padding, bool fill)
{
    Element entry;
    entry.m_fill = fill;
    entry.m_padding = padding;
    entry.m_align = align;
    entry.m_element = element;
    m_elements.push_back(entry);
    return static_cast<long>(m_elements.size()) - 1;
}

void GfFlowLayout::setAutoElements(long count, Align align, XpRectTemplate<long> padding)
{
    m_autoElements = count;
    m_autoAlign = align;
    m_autoPadding = padding;
}

void GfFlowLayout::doLayout(GfLayoutContext& ctx)
{
    const XpSizeTemplate<long> unset(-1, -1);
    // The preferred size starts at zero, not at the unset -1, because alignNext adds to it.
    GfLayoutSize requirement(unset, unset, unset, XpSizeTemplate<long>(0, 0));
    const XpRectTemplate<long> bounds = ctx.getBounds();
    long offset = 0;
    for (Element& element : m_elements)
    {
        ctx.acquire(element.m_element);
        offset = alignNext(ctx, requirement, element, offset, bounds);
    }

    Element automatic;
    automatic.m_align = m_autoAlign;
    automatic.m_padding = m_autoPadding;
    // A negative m_autoElements takes whatever is left, asking the context again before each
    // child; otherwise exactly that many are requested.
    for (long placed = 0; m_autoElements < 0 ? ctx.getUnacquiredCount() > 0 : placed < m_autoElements; ++placed)
    {
        // A count above the children left ends at the first missing one (acquireNext has reported it).
        automatic.m_element = ctx.acquireNext();
        if (!automatic.m_element)
        {
            break;
        }
        offset = alignNext(ctx, requirement, automatic, offset, bounds);
    }
    ctx.setSizeRequirements(requirement);
}

// Places one element and returns the offset for the next. A null element leaves the offset as it
// was and adds nothing to the requirement.
long GfFlowLayout::alignNext(GfLayoutContext& ctx, GfLayoutSize& requirement, Element& element, long offset,
                             const XpRectTemplate<long>& bounds)
{
    if (!element.m_element)
    {
        return offset;
    }
    const GfLayoutSize own = element.m_element->layoutGetRequirements(ctx);
    const long L = bounds.left;
    const long T = bounds.top;
    const long R = bounds.right;
    const long B = bounds.bottom;
    const XpRectTemplate<long>& padding = element.m_padding;

    long w = own.m_preferred.w >= 0 ? own.m_preferred.w : own.m_current.w;
    w = std::max(w, 0L);
    if (element.m_fill)
    {
        w = (R - L) - offset;
    }
    long h = own.m_preferred.h >= 0 ? own.m_preferred.h : own.m_current.h;
    h = std::max(h, 0L);
    // The element's own minimum and maximum have the last word here, even over a fill width.
    const XpSizeTemplate<long> fitted = own.fitSize(XpSizeTemplate<long>(w, h));
    w = fitted.w;
    h = fitted.h;

    const long W = padding.left + w + padding.right;
    const long H = padding.top + h + padding.bottom;

    long x;
    long next;
    if (m_flow == FlowFromLeft)
    {
        if (element.m_fill)
        {
            // Flush with the right edge; nothing fits after it.
            x = R - W;
            next = R;
        }
        else
        {
            // Left 0, offset 50, width 80 and paddings of 5 give x 55 and a next offset of 140.
            x = L + offset + padding.left;
            next = offset + W;
        }
    }
    else
    {
        // Without fill, right 300, offset 0, width 80 and paddings of 5 give W 90 and x 215, so
        // the element ends at 295.
        x = element.m_fill ? L : R - offset - W + padding.left;
        next = offset + W;
    }

    long y;
    if (element.m_align == AlignTop)
    {
        y = T + padding.top;
    }
    else if (element.m_align == AlignBottom)
    {
        y = B - H + padding.top;
    }
    else
    {
        // Centres the padded box: bounds 0 to 100, height 20 and paddings of 4 give H 28 and y 40.
        y = (T + B) / 2 - H / 2 + padding.top;
    }

    if (w > R - x)
    {
        w = R - x;
    }
    ctx.commit(element.m_element, XpRectTemplate<long>(x, y, x + w, y + h));

    // Uses the padded width from before the clipping above, so narrow bounds do not cut the
    // request of an element with a width of its own.
    requirement.m_preferred.w += W;
    requirement.m_preferred.h = std::max(requirement.m_preferred.h, H);
    return next;
}
