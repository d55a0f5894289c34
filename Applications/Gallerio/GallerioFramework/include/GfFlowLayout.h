#pragma once

// Lines elements up in one row, from the left or from the right edge, each with its own padding and
// vertical alignment. Further children of the container can follow as automatic elements that share one
// setting.

#include <vector>

#include "GfLayout.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GfFlowLayout : public GfLayout
{
public:
    enum Flow : long
    {
        FlowFromLeft = 0,  // rightwards from the left edge
        FlowFromRight = 1, // leftwards from the right edge
    };

    enum Align : long
    {
        AlignTop = 0,
        AlignCenter = 1,
        AlignBottom = 2,
    };

    struct Element
    {
        bool m_fill = false;            // takes the rest of the row
        XpRectTemplate<long> m_padding; // left, top, right, bottom
        Align m_align = AlignCenter;
        XpSharedPtr<IGfLayoutable> m_element;
    };

    explicit GfFlowLayout(Flow flow = FlowFromLeft) : m_flow(flow) {}

    GfFlowLayout& setFlow(Flow flow)
    {
        m_flow = flow;
        return *this;
    }
    Flow getFlow() const { return m_flow; }

    // The element's index.
    long addSubElement(const XpSharedPtr<IGfLayoutable>& element, Align align = AlignCenter,
                       XpRectTemplate<long> padding = XpRectTemplate<long>(), bool fill = false);
    void clearSubElements() { m_elements.clear(); }

    // A negative count takes every child not yet acquired. A count above the children left stops at the
    // first one missing.
    void setAutoElements(long count, Align align = AlignCenter,
                         XpRectTemplate<long> padding = XpRectTemplate<long>());
    long getAutoElements() const { return m_autoElements; }
    Align getAutoElementsAlign() const { return m_autoAlign; }
    XpRectTemplate<long> getAutoElementsPadding() const { return m_autoPadding; }

    void doLayout(GfLayoutContext& ctx) override;
    // Places one element at offset from the flow's starting edge; the offset after it.
    long alignNext(GfLayoutContext& ctx, GfLayoutSize& requirement, Element& element, long offset,
                   const XpRectTemplate<long>& bounds);

private:
    Flow m_flow;
    std::vector<Element> m_elements;
    long m_autoElements = 0;
    Align m_autoAlign = AlignCenter;
    XpRectTemplate<long> m_autoPadding;
};
