#pragma once

// Places each element on its own, pinned to edges of the container or aligned by a fraction, relative to
// a reference size. Further children of the container can follow as automatic elements that share one
// setting.

#include <utility>
#include <vector>

#include "GfLayout.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GfFloatingLayout : public GfLayout
{
public:
    // Bits read per axis (near edge = left or top, far edge = right or bottom). The low two bits place
    // the box; AnchorPreferred sizes it by the element's preferred length plus its padding instead of by
    // the anchor rectangle.
    using Anchor = long;
    static constexpr Anchor AnchorAlign = 0;     // aligned by the fraction
    static constexpr Anchor AnchorNear = 1;      // near edge at the anchor rectangle's near coordinate
    static constexpr Anchor AnchorFar = 2;       // far edge measured from the reference's far edge
    static constexpr Anchor AnchorBoth = 3;      // both edges as above
    static constexpr Anchor AnchorPreferred = 4;

    struct Element
    {
        XpRectTemplate<long> m_anchorRect;
        Anchor m_widthAnchor = AnchorAlign;
        Anchor m_heightAnchor = AnchorAlign;
        float m_widthAlign = 0.5f;
        float m_heightAlign = 0.5f;
        XpRectTemplate<long> m_padding;
        XpSharedPtr<IGfLayoutable> m_element;
    };

    GfFloatingLayout();

    // The element's index.
    long addSubElement(const XpSharedPtr<IGfLayoutable>& element);
    void clearSubElements() { m_elements.clear(); }

    // The requirement the layout reports; its m_current is the reference size.
    void setOuterSize(const GfLayoutSize& size) { m_outerSize = size; }
    void setOuterReferenceSize(const XpSizeTemplate<long>& size) { m_outerSize.m_current = size; }
    const GfLayoutSize& getOuterSize() const { return m_outerSize; }

    // Per element: an index out of range is reported; a setter then changes nothing and a getter answers
    // what a new element has.
    void setInnerAnchorRect(long index, const XpRectTemplate<long>& anchorRect, const XpRectTemplate<long>& padding);
    void setInnerAnchor(long index, Anchor widthAnchor, Anchor heightAnchor, float widthAlign, float heightAlign);
    void setInnerWidthAnchor(long index, Anchor anchor, float align);
    void setInnerHeightAnchor(long index, Anchor anchor, float align);
    // Sized by the preferred size on both axes, aligned by the two fractions.
    void setInnerAlignByPref(long index, float widthAlign, float heightAlign);
    std::pair<Anchor, Anchor> getInnerAnchor(long index) const;
    Anchor getInnerWidthAnchor(long index) const;
    Anchor getInnerHeightAnchor(long index) const;
    std::pair<float, float> getInnerAlign(long index) const;
    float getInnerWidthAlign(long index) const;
    float getInnerHeightAlign(long index) const;

    // A negative count takes every child not yet acquired. A count above the children left stops at the
    // first one missing.
    void setAutoElements(long count) { m_autoElements = count; }
    long getAutoElements() const { return m_autoElements; }
    void setAutoInnerAnchorRect(const XpRectTemplate<long>& anchorRect, const XpRectTemplate<long>& padding);
    void setAutoInnerAnchor(Anchor widthAnchor, Anchor heightAnchor, float widthAlign, float heightAlign);
    void setAutoInnerWidthAnchor(Anchor anchor, float align);
    void setAutoInnerHeightAnchor(Anchor anchor, float align);
    void setAutoInnerAlignByPref(float widthAlign, float heightAlign);

    void doLayout(GfLayoutContext& ctx) override;
    // Acquires the element and places it.
    void alignNext(GfLayoutContext& ctx, Element& element, const XpRectTemplate<long>& bounds,
                   const XpSizeTemplate<long>& reference);

private:
    void place(GfLayoutContext& ctx, Element& element, const XpRectTemplate<long>& bounds,
               const XpSizeTemplate<long>& reference, bool acquire);
    // Null, after the report, when index is out of range.
    Element* elementAt(long index);
    const Element* elementAt(long index) const;

    GfLayoutSize m_outerSize;
    std::vector<Element> m_elements;
    long m_autoElements = 0;
    Element m_auto; // the setting of automatic elements; its m_element stays empty
};
