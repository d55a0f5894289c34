#ifndef MORVANE_SUPPORTPEN3_H
#define MORVANE_SUPPORTPEN3_H

#include <cstdint>

namespace tavu_morvane
{

// The constant vectors of the packed kernels. Every source file whose packed code reads them owns one
// ConstantSet and one global SupportPen3 that fills it during static initialisation, before any kernel
// runs; the set is read-only afterwards.
class SupportPen3
{
public:
    struct ConstantSet
    {
        alignas(16) int16_t VSMinus1[8];
        alignas(16) int16_t VS0[8];
        alignas(16) int16_t VS1[8];
        alignas(16) int16_t VS2[8];
        alignas(16) int16_t VS3[8];
        alignas(16) int16_t VS4[8];
        alignas(16) int16_t VS15[8];
        alignas(16) int32_t VL6[4];
        alignas(16) int32_t VL8[4];
        // byte selection over two concatenated vectors
        alignas(16) uint8_t pack[16];
    };

    explicit SupportPen3(ConstantSet& set);
    virtual ~SupportPen3();
};

} // namespace tavu_morvane

#endif
