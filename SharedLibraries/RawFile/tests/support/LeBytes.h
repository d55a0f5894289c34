#ifndef RAWFIXTURE_LEBYTES_H
#define RAWFIXTURE_LEBYTES_H

#include "RawFixture.h"

#include <cstddef>
#include <cstdint>

namespace rawfixture
{

// Little-endian values read back from a made file; a read past the end throws.
inline uint16_t Get16(Bytes const& b, size_t at)
{
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

inline uint32_t Get32(Bytes const& b, size_t at)
{
    return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16;
}

} // namespace rawfixture

#endif
