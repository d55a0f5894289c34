#pragma once

// The size requirement that layouts and the elements they place exchange. Each component is read on its
// own: a negative one means "not set", and in m_max "unbounded".

#include "XpGeometry.h"

class GfLayoutSize
{
public:
    GfLayoutSize() = default;
    GfLayoutSize(const XpSizeTemplate<long>& current, const XpSizeTemplate<long>& max,
                 const XpSizeTemplate<long>& min, const XpSizeTemplate<long>& preferred)
        : m_current(current), m_max(max), m_min(min), m_preferred(preferred)
    {
    }

    // All eight components -1: what a producer with nothing to say answers.
    static GfLayoutSize unconstrained()
    {
        const XpSizeTemplate<long> unset(-1, -1);
        return GfLayoutSize(unset, unset, unset, unset);
    }

    // Clamps to m_max, then to m_min, per axis: the minimum wins over a smaller maximum.
    XpSizeTemplate<long> fitSize(const XpSizeTemplate<long>& size) const;

    // Two elements side by side: maximums add up only when both are bounded; the other sizes add up, an
    // unset one counting as absent.
    GfLayoutSize unionWith(const GfLayoutSize& other) const;

    // Two elements sharing a row or column: the smaller maximum, the larger of the other sizes.
    GfLayoutSize intersectionWith(const GfLayoutSize& other) const;

    bool operator==(const GfLayoutSize& other) const
    {
        return m_current == other.m_current && m_max == other.m_max && m_min == other.m_min &&
               m_preferred == other.m_preferred;
    }
    bool operator!=(const GfLayoutSize& other) const { return !(*this == other); }

    XpSizeTemplate<long> m_current;
    XpSizeTemplate<long> m_max;
    XpSizeTemplate<long> m_min;
    XpSizeTemplate<long> m_preferred;
};
