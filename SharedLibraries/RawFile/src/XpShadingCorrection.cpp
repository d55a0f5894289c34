#include "XpShadingCorrection.h"

#include <cmath>

namespace
{

// Both angle factors are fixed decimals, not derived from pi: stored settings must give the same rates.
constexpr double kCentralAngle = 0.0078539816345;
constexpr double kEdgeAngle = 0.000078539816345;

double CosFourth(double angle)
{
    const double c = std::cos(angle);
    const double c2 = c * c;
    return c2 * c2;
}

} // namespace

XpShadingCorrection::XpShadingCorrection() : m_radius(80), m_strength(0), m_peripheral(0)
{
    for (double& rate : m_rates)
        rate = 1.0;
}

XpShadingCorrection& XpShadingCorrection::operator=(XpShadingCorrection const& other)
{
    if (&other != this)
    {
        m_radius = other.m_radius;
        m_strength = other.m_strength;
        m_peripheral = other.m_peripheral;
        for (int i = 0; i < kProfileSize; ++i)
            m_rates[i] = other.m_rates[i];
    }
    return *this;
}

void XpShadingCorrection::SetParam(long radius, long strength, long peripheral)
{
    m_radius = int32_t(radius);
    m_strength = int32_t(strength);
    m_peripheral = int32_t(peripheral);
    const double r = m_radius, s = m_strength, p = m_peripheral;
    for (int i = 0; i < kProfileSize; ++i)
    {
        const double c = i * 0.1;
        if (c < r * 0.01)
        {
            m_rates[i] = CosFourth(c * s * kCentralAngle);
            continue;
        }
        const double g = CosFourth(r * s * kEdgeAngle); // at the edge of the central area
        const double e = g - p * g * 0.01;              // at the corner
        m_rates[i] = m_radius == 100 ? e : (1.0 - c) * (g - e) / (1.0 - r * 0.01) + e;
    }
}

void XpShadingCorrection::GetParam(long& radius, long& strength, long& peripheral) const
{
    radius = m_radius;
    strength = m_strength;
    peripheral = m_peripheral;
}

double XpShadingCorrection::GetShadingRate(double distance)
{
    if (m_strength == 0 && m_peripheral == 0)
        return 1.0;
    const double scaled = distance * 10.0;
    // Past the corner (and for anything not a number) the corner's rate; below the centre the centre's.
    if (!(scaled < 10.0))
        return m_rates[10];
    if (scaled < 0.0)
        return m_rates[0];
    const int k = int(scaled);
    const double f = scaled - k;
    if (k > 9)
        return m_rates[10];
    return (1.0 - f) * m_rates[k] + f * m_rates[k + 1];
}

double XpShadingCorrection::GetShadingRate(int width, int height, int x, int y)
{
    if (m_strength == 0 && m_peripheral == 0)
        return 1.0;
    const double cx = width * 0.5, cy = height * 0.5;
    const double dx = x - cx, dy = y - cy;
    return GetShadingRate(std::sqrt((dx * dx + dy * dy) / (cx * cx + cy * cy)));
}

void XpShadingCorrection::GetShadingRateRow(int width, int height, int y, int x0, int x1, double* rates)
{
    if (m_strength == 0 && m_peripheral == 0)
    {
        for (int x = x0; x <= x1; ++x)
            rates[x - x0] = 1.0;
        return;
    }
    const double cx = width * 0.5, cy = height * 0.5;
    const double dy = y - cy;
    const double dy2 = dy * dy;
    const double norm = cx * cx + cy * cy;
    for (int x = x0; x <= x1; ++x)
    {
        // x - cx and (width - x) - cx are exact and opposite, so a column right of the centre has its
        // mirror's rate bit for bit.
        const long mirror = long(width) - x;
        if (mirror >= x0 && mirror < x)
        {
            rates[x - x0] = rates[mirror - x0];
            continue;
        }
        const double dx = x - cx;
        rates[x - x0] = GetShadingRate(std::sqrt((dx * dx + dy2) / norm));
    }
}
