/*
 * Builds four 65536-entry tables once, decoding and encoding 16-bit samples for a plain power
 * curve and for sRGB, and hands out one shared read-only instance.
 */
#include "XpGammaTable.h"

#include <cmath>

namespace
{
uint16_t to16(double value)
{
    // The negated test also turns NaN into 0.
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? 65535 : static_cast<uint16_t>(value);
}
} // namespace

XpGammaTable::XpGammaTable()
{
    for (int i = 0; i < 65536; ++i)
    {
        const double x = i * 1.5259021896696422e-05;
        m_decodeGamma22[i] = to16(65535.0 * std::pow(x, 2.19921875));
        m_encodeGamma22[i] = to16(65535.0 * std::pow(x, 0.4547069271758437));
        // The linear part ends at 2650, which decodes to 205, the last index of the linear part in
        // the encoding table.
        m_decodeSRGB[i] = to16(i <= 2650 ? i * 0.07739938080495357
                                         : 65535.0 * std::pow((x + 0.055) * 0.9478672985781991, 2.4));
        m_encodeSRGB[i] =
            to16(i <= 205 ? 12.92 * i : 65535.0 * (1.055 * std::pow(x, 0.4166666666666667) - 0.055));
    }
}

const XpGammaTable& xsGammaTbl()
{
    static const XpGammaTable table;
    return table;
}
