#ifndef RAWFILE_TESTS_NAILFIXTURE_H
#define RAWFILE_TESTS_NAILFIXTURE_H

// Raw-style TIFF files around embedded JPEGs, for the raw image-IO object: IFD0 with the screennail slot,
// IFD1 with the thumbnail slot, optionally a raw IFD, an Exif IFD with a maker note, and the development
// information (50740 as BYTE x 4) behind a free gap, so the fresh-slot rules can be shown. Little-endian.

#include "HistoryFixture.h"
#include "RawFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rawfixture
{

// Baseline JPEGs from the image foundation's encoder.
Bytes SolidJpeg(int width, int height, Rgb colour, int quality = 90);
// Top-left red, top-right green, bottom-left blue, bottom-right white.
Bytes QuadrantJpeg(int width, int height, int quality = 90);
// `bars` black rows at the top and the bottom, grey (128) between.
Bytes LetterboxJpeg(int width, int height, int bars, int quality = 90);
// Noise that compresses badly.
Bytes NoisyJpeg(int width, int height, uint32_t seed, int quality = 90);

// Distinct settings of a version IFD (DistinctVersionTags) whose colour mode, effect and white-balance
// values are ones the engine knows (Standard, Normal, one of three balances by `salt`), so the versions
// can be developed.
std::vector<HistoryTag> SaneVersionTags(int salt);

struct NailFile
{
    std::string model = "VX-Z258";
    std::string software;     // IFD0 305; empty: absent
    uint16_t orientation = 1; // IFD0 and IFD1 274; 0: absent
    uint32_t width = 0;       // IFD0 256/257; 0: absent
    uint32_t height = 0;
    uint32_t rawWidth = 0; // a raw IFD through 330; 0: no 330
    uint32_t rawHeight = 0;
    int makerModel = -1;            // maker note 0xB001 (SHORT); < 0: absent
    uint32_t makerSize[2] = {0, 0}; // maker note 0xB02B (LONG x 2: height, width); zeros: absent
    std::string dateTimeOriginal = "2024:05:06 07:08:09";
    Bytes screennail;        // IFD0 513/514 slot content; empty: no 513/514 in IFD0
    uint32_t screenSlot = 0; // slot size; 0: the content's size
    Bytes thumbnail;         // IFD1 513/514; empty: no 513/514 in IFD1 (IFD1 still present)
    uint32_t thumbSlot = 0;
    bool ifd1 = true;            // a second top-level IFD
    uint32_t gap = 0;            // free bytes behind the thumbnail slot, before the development information
    bool valueInGap = false;     // a sub-IFD with a large value laid out right behind the gap's start
    bool developmentInfo = true; // 50740 -> an IFD with 0x7241 (0: no history yet)
};

Bytes MakeNailFile(NailFile const& desc);

// The slot (offset, length) of 513/514 in top-level IFD `n` of a little-endian file; {0, 0} when absent.
std::pair<uint32_t, uint32_t> JpegSlot(Bytes const& file, int n);

} // namespace rawfixture

#endif
