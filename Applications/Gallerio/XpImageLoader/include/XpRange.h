#pragma once

#include "XpGeometry.h"

// A closed pair of ints, low then high, always ordered: the extent of a crop on one axis.
class XpRange
{
public:
    XpRange() = default;
    XpRange(int a, int b) : m_low(a < b ? a : b), m_high(a < b ? b : a) {}

    int GetLow() const { return m_low; }
    int GetHigh() const { return m_high; }
    int GetCenter() const { return (m_low + m_high) / 2; }
    int GetDistance() const { return m_high - m_low; }

    static XpRectTemplate<long> CreateRect(const XpRange& x, const XpRange& y)
    {
        return XpRectTemplate<long>(x.m_low, y.m_low, x.m_high, y.m_high);
    }

    // Moves the range by delta, no further than bounds allow; a range longer than bounds becomes bounds.
    void ShiftRange(int delta, const XpRange& bounds)
    {
        if (bounds.GetDistance() < GetDistance())
        {
            *this = bounds;
            return;
        }
        if (delta <= 0)
        {
            const int least = bounds.m_low - m_low;
            delta = delta < least ? least : delta;
        }
        else
        {
            const int most = bounds.m_high - m_high;
            delta = delta > most ? most : delta;
        }
        m_low += delta;
        m_high += delta;
    }

    // Shrinks or grows both ends alike; an odd difference leaves the range one longer than asked.
    XpRange SetLength(int length)
    {
        const int d = (m_high - m_low - length) / 2;
        m_low += d;
        m_high -= d;
        return *this;
    }

    // The old centre.
    int SetCenter(int center)
    {
        const int old = GetCenter();
        m_low += center - old;
        m_high += center - old;
        return old;
    }

    bool operator==(const XpRange& other) const { return m_low == other.m_low && m_high == other.m_high; }

private:
    int m_low = 0;
    int m_high = 0;
};
