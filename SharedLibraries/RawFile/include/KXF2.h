#ifndef RAWFILE_KXF2_H
#define RAWFILE_KXF2_H

#include "KXFBase.h"

#include <cstdint>

namespace vendor_transferred
{

class IFD;

// One register value of `bits` (1..16) bits: an inline value of count 1, the high (word 0) or low half of
// a count-2 value field, else the 16-bit word `index` of the out-of-line data (0xFFFF when unreadable).
// Sign-extended from bit `bits` - 1 when isSigned; returned as a signed 16-bit value. 0 for no tag.
int RegValue(IFD* ifd, short tag, int index, bool isSigned, int bits);
// Chroma-difference register i (0..7) of a mode from its matrix tags and the main IFD's blend ratios.
int RecalcChromaDiff(IFD* mode, int i, IFD* main);

// The codec of format version 2: the chip registers and gamma tables of each colour mode, stored in an
// enciphered private block, become the engine's stage and parameter records.
class KXF2 : public KXFBase
{
public:
    // The private block is at most this many colour modes.
    static constexpr int kMaxFileModes = 14;
    // The fixed header area of a saved file, ahead of the raw samples.
    static constexpr int kSaveHeaderSize = 2244336;

    KXF2() = default;
    ~KXF2() override;

    tavu_morvane::error Init(unsigned char* data, int length, tavu_morvane::param_setting setting) override;
    bool IsValidColorMode(tavu_morvane::color_mode mode) override;

    static void ImportGamma(tavu_morvane::AsicGam* gam, IFD* mode);
    static void ImportMainIFD(tavu_morvane::AsicReg* reg, IFD* main);
    static void ImportModeIFD(tavu_morvane::AsicReg* reg, IFD* mode, bool isAsShot, IFD* main);
    // -100..100 from a colour-rendering value; nothing here calls it.
    static int ConvertColorRendering(int value);

private:
    uint32_t _privateSeed = 0;
    int32_t _privateOffset = 0;
    unsigned char* _privateCopy = nullptr;
    int32_t _privateCopyLength = 0;
};

} // namespace vendor_transferred

#endif
