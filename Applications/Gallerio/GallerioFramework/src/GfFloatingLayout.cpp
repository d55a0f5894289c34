/*
 * Places elements independently of each other inside the layout bounds, so they may overlap. Each
 * axis is solved alone from an anchor rectangle, padding, an alignment and the element's own size,
 * with the outer size as the reference the anchor rectangle was measured in. A layout pass first
 * places the elements added explicitly, by index, and then gives children still unclaimed the
 * shared automatic settings. The context keeps track of which children are taken and decides
 * whether a computed rectangle is really applied.
 */
#include "GfFloatingLayout.h"

#include "XpDebugHooks.h"

namespace
{
struct Span
{
    long nearEdge;
    long farEdge;
};

// One axis of a floating element's box: bounds length BL, reference length RL, anchor rectangle from AN
// to AF, padding PN and PF, preferred (else current) length p.
Span placeAxis(GfFloatingLayout::Anchor anchor, float align, long BL, long RL, long AN, long AF, long PN, long PF,
               long p)
{
    // With the preferred bit the paddings are added here because they are taken off again at the
    // end: p 80 with paddings 10 and 10 gives length 100 and an inner box of 80. Without the bit
    // the anchor rectangle supplies the length, and padding shrinks the result.
    const long length = (anchor & GfFloatingLayout::AnchorPreferred) != 0 ? p + PN + PF : AF - AN;
    // The far edge keeps the distance it had from the far side of the reference: RL 200 and AF 190
    // leave 10, so bounds of 300 put it at 290.
    const long farEdge = BL - (RL - AF);
    Span box;
    switch (anchor & GfFloatingLayout::AnchorBoth)
    {
    case GfFloatingLayout::AnchorBoth:
        // Both edges are fixed, so the length is ignored, preferred or not, and the box stretches
        // with the bounds.
        box = {AN, farEdge};
        break;
    case GfFloatingLayout::AnchorFar:
        box = {farEdge - length, farEdge};
        break;
    case GfFloatingLayout::AnchorNear:
        box = {AN, AN + length};
        break;
    default:
    {
        // With neither edge anchored, align shares out the free space: BL 300, length 100 and
        // align 0.5 start at 100. A length above BL makes the free space negative, so a positive
        // align can start the box before the bounds.
        const long start = static_cast<long>(align * static_cast<float>(BL - length));
        box = {start, start + length};
        break;
    }
    }
    box.nearEdge += PN;
    box.farEdge -= PF;
    return box;
}
} // namespace

GfFloatingLayout::GfFloatingLayout() : m_outerSize(GfLayoutSize::unconstrained()) {}

// The returned index is what the setInner and getInner methods take; appending keeps earlier
// indices valid.
long GfFloatingLayout::addSubElement(const XpSharedPtr<IGfLayoutable>& element)
{
    Element entry;
    entry.m_element = element;
    m_elements.push_back(entry);
    return static_cast<long>(m_elements.size()) - 1;
}

// An index out of range asserts and yields null, which the setters turn into a skipped write and
// the getters into default values.
GfFloatingLayout::Element* GfFloatingLayout::elementAt(long index)
{
    const bool inRange = index >= 0 && index < static_cast<long>(m_elements.size());
    XP_ASSERT(inRange);
    return inRange ? &m_elements[static_cast<std::size_t>(index)] : nullptr;
}

// Casting const away lets both overloads share one range check; the result is const again, so
// nothing is modified through it.
const GfFloatingLayout::Element* GfFloatingLayout::elementAt(long index) const
{
    return const_cast<GfFloatingLayout*>(this)->elementAt(index);
}

void GfFloatingLayout::setInnerAnchorRect(long index, const XpRectTemplate<long>& anchorRect,
                                          const XpRectTemplate<long>& padding)
{
    if (Element* element = elementAt(index))
    {
        element->m_anchorRect = anchorRect;
        element->m_padding = padding;
    }
}

void GfFloatingLayout::setInnerAnchor(long index, Anchor widthAnchor, Anchor heightAnchor, float widthAlign,
                                      float heightAlign)
{
    if (Element* element = elementAt(index))
    {
        element->m_widthAnchor = widthAnchor;
        element->m_heightAnchor = heightAnchor;
        element->m_widthAlign = widthAlign;
        element->m_heightAlign = heightAlign;
    }
}

void GfFloatingLayout::setInnerWidthAnchor(long index, Anchor anchor, float align)
{
    if (Element* element = elementAt(index))
    {
        element->m_widthAnchor = anchor;
        element->m_widthAlign = align;
    }
}

void GfFloatingLayout::setInnerHeightAnchor(long index, Anchor anchor, float align)
{
    if (Element* element = elementAt(index))
    {
        element->m_heightAnchor = anchor;
        element->m_heightAlign = align;
    }
}

// Neither the near nor the far bit is set, so placeAxis takes its default branch and the
// alignments alone decide the position.
void GfFloatingLayout::setInnerAlignByPref(long index, float widthAlign, float heightAlign)
{
    setInnerAnchor(index, AnchorPreferred, AnchorPreferred, widthAlign, heightAlign);
}

std::pair<GfFloatingLayout::Anchor, GfFloatingLayout::Anchor> GfFloatingLayout::getInnerAnchor(long index) const
{
    const Element* element = elementAt(index);
    // Stands in for a bad index, so the caller gets the values of a newly made element.
    const Element fresh;
    const Element& source = element != nullptr ? *element : fresh;
    return {source.m_widthAnchor, source.m_heightAnchor};
}

GfFloatingLayout::Anchor GfFloatingLayout::getInnerWidthAnchor(long index) const
{
    return getInnerAnchor(index).first;
}

GfFloatingLayout::Anchor GfFloatingLayout::getInnerHeightAnchor(long index) const
{
    return getInnerAnchor(index).second;
}

std::pair<float, float> GfFloatingLayout::getInnerAlign(long index) const
{
    const Element* element = elementAt(index);
    const Element fresh;
    const Element& source = element != nullptr ? *element : fresh;
    return {source.m_widthAlign, source.m_heightAlign};
}

float GfFloatingLayout::getInnerWidthAlign(long index) const
{
    return getInnerAlign(index).first;
}

float GfFloatingLayout::getInnerHeightAlign(long index) const
{
    return getInnerAlign(index).second;
}

// The automatic settings are one set shared by the children that doLayout picks up itself, not a
// setting per child.
void GfFloatingLayout::setAutoInnerAnchorRect(const XpRectTemplate<long>& anchorRect,
                                              const XpRectTemplate<long>& padding)
{
    m_auto.m_anchorRect = anchorRect;
    m_auto.m_padding = padding;
}

void GfFloatingLayout::setAutoInnerAnchor(Anchor widthAnchor, Anchor heightAnchor, float widthAlign,
                                          float heightAlign)
{
    m_auto.m_widthAnchor = widthAnchor;
    m_auto.m_heightAnchor = heightAnchor;
    m_auto.m_widthAlign = widthAlign;
    m_auto.m_heightAlign = heightAlign;
}

void GfFloatingLayout::setAutoInnerWidthAnchor(Anchor anchor, float align)
{
    m_auto.m_widthAnchor = anchor;
    m_auto.m_widthAlign = align;
}

void GfFloatingLayout::setAutoInnerHeightAnchor(Anchor anchor, float align)
{
    m_auto.m_heightAnchor = anchor;
    m_auto.m_heightAlign = align;
}

void GfFloatingLayout::setAutoInnerAlignByPref(float widthAlign, float heightAlign)
{
    setAutoInnerAnchor(AnchorPreferred, AnchorPreferred, widthAlign, heightAlign);
}

// Explicit elements go first: they must be acquired before the remaining children are counted and
// handed out, or acquireNext could give one of them away.
void GfFloatingLayout::doLayout(GfLayoutContext& ctx)
{
    const XpRectTemplate<long> bounds = ctx.getBounds();
    const XpSizeTemplate<long> reference = m_outerSize.m_current;
    for (Element& element : m_elements)
    {
        place(ctx, element, bounds, reference, true);
    }

    const long count = m_autoElements < 0 ? ctx.getUnacquiredCount() : m_autoElements;
    // Works on a copy so that m_auto keeps its settings and does not hold on to the last child
    // placed.
    Element automatic = m_auto;
    for (long i = 0; i < count; ++i)
    {
        // A count above the children left ends at the first missing one (acquireNext has reported it).
        automatic.m_element = ctx.acquireNext();
        if (!automatic.m_element)
        {
            break;
        }
        // acquireNext has already acquired the child; acquiring it again would be reported as a
        // duplicate.
        place(ctx, automatic, bounds, reference, false);
    }
    // The reported requirement is the outer size as set, not something computed from the elements.
    ctx.setSizeRequirements(m_outerSize);
}

void GfFloatingLayout::alignNext(GfLayoutContext& ctx, Element& element, const XpRectTemplate<long>& bounds,
                                 const XpSizeTemplate<long>& reference)
{
    place(ctx, element, bounds, reference, true);
}

// Measures the element, solves both axes and commits the result. An entry without an element is
// skipped and acquires nothing.
void GfFloatingLayout::place(GfLayoutContext& ctx, Element& element, const XpRectTemplate<long>& bounds,
                             const XpSizeTemplate<long>& reference, bool acquire)
{
    if (!element.m_element)
    {
        return;
    }
    const GfLayoutSize own = element.m_element->layoutGetRequirements(ctx);
    // A negative component means unset, so width and height fall back to the current size
    // separately.
    const long preferredW = own.m_preferred.w >= 0 ? own.m_preferred.w : own.m_current.w;
    const long preferredH = own.m_preferred.h >= 0 ? own.m_preferred.h : own.m_current.h;
    const XpRectTemplate<long>& anchor = element.m_anchorRect;
    const XpRectTemplate<long>& padding = element.m_padding;
    const Span x = placeAxis(element.m_widthAnchor, element.m_widthAlign, bounds.Width(), reference.w, anchor.left,
                             anchor.right, padding.left, padding.right, preferredW);
    const Span y = placeAxis(element.m_heightAnchor, element.m_heightAlign, bounds.Height(), reference.h,
                             anchor.top, anchor.bottom, padding.top, padding.bottom, preferredH);
    XpRectTemplate<long> rect(x.nearEdge, y.nearEdge, x.farEdge, y.farEdge);
    // placeAxis works relative to the bounds, so their origin is added last: a local span of 110
    // to 190 in bounds starting at 50 becomes 160 to 240.
    rect.Offset(bounds.left, bounds.top);
    if (acquire)
    {
        ctx.acquire(element.m_element);
    }
    ctx.commit(element.m_element, rect);
}
