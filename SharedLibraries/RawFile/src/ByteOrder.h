/*
 * Builds 16- and 32-bit integers from single bytes and splits them again, so neither the host's
 * byte order nor the pointer's alignment affects the result.
 */
#ifndef RAWFILE_BYTEORDER_H
#define RAWFILE_BYTEORDER_H

#include <cstdint>

namespace tavu_ostrel_utility
{

// Byte-order helpers for the library's own file code; the callers check the bounds.

inline uint16_t LoadLE16(uint8_t const* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t LoadLE32(uint8_t const* p)
{
    // Bytes are widened before the shift: one of 0x80 or more, promoted to int and moved up 24
    // bits, would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t LoadBE16(uint8_t const* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

inline uint32_t LoadBE32(uint8_t const* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint16_t Load16(uint8_t const* p, bool bigEndian)
{
    return bigEndian ? LoadBE16(p) : LoadLE16(p);
}

inline uint32_t Load32(uint8_t const* p, bool bigEndian)
{
    return bigEndian ? LoadBE32(p) : LoadLE32(p);
}

inline void StoreLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
}

} // namespace tavu_ostrel_utility

#endif
