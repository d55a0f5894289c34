/*
 * Fills the caller's ConstantSet in the constructor, repeating each integer constant over its
 * eight or four elements and copying in a 16-byte pattern. The constructor keeps no reference to
 * the set afterwards.
 */
#include "SupportPen3.h"

namespace tavu_morvane
{

SupportPen3::SupportPen3(ConstantSet& set)
{
    static const uint8_t pack[16] = {0x1f, 0x1e, 0x0f, 0x0e, 0x1b, 0x1a, 0x0b, 0x0a,
                                     0x17, 0x16, 0x07, 0x06, 0x13, 0x12, 0x03, 0x02};
    for (int i = 0; i < 8; ++i)
    {
        set.VSMinus1[i] = -1;
        set.VS0[i] = 0;
        set.VS1[i] = 1;
        set.VS2[i] = 2;
        set.VS3[i] = 3;
        set.VS4[i] = 4;
        set.VS15[i] = 15;
    }
    for (int i = 0; i < 4; ++i)
    {
        set.VL6[i] = 6;
        set.VL8[i] = 8;
    }
    for (int i = 0; i < 16; ++i)
        set.pack[i] = pack[i];
}

SupportPen3::~SupportPen3()
{
}

} // namespace tavu_morvane
