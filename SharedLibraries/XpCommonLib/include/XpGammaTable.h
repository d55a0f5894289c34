#pragma once

#include <cstdint>

// Four 16-bit transfer curves indexed by a 16-bit value i (x = i / 65535); an 8-bit value v is
// looked up at v * 257. Each entry is the curve's value times 65535, truncated.
class XpGammaTable
{
public:
    XpGammaTable();

    uint16_t m_decodeGamma22[65536]; // x ^ (563 / 256)
    uint16_t m_encodeGamma22[65536]; // x ^ (256 / 563)
    uint16_t m_decodeSRGB[65536];    // sRGB to linear light
    uint16_t m_encodeSRGB[65536];    // linear light to sRGB
};

// The one table, built on the first call (a quarter of a million powers, which every program would
// otherwise pay at load) and only read afterwards, so threads share it without a lock.
const XpGammaTable& xsGammaTbl();
