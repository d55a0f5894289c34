#ifndef RAWFILE_TESTS_FIRSTGENFIXTURE_H
#define RAWFILE_TESTS_FIRSTGENFIXTURE_H

// First-generation ZRW files of the converter's input profile (tools/mrcmrconv/README): a little-endian
// TIFF with packed 12-bit samples and a plain camera IFD of version-2 register and gamma tags. The values
// a KX2 reader must find after conversion are computed here from the numbers chosen.

#include "RawFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rawfixture
{

struct FirstGenMode
{
    std::string name;   // tag 0x7770 as the camera writes it: count = length + 1, inline up to 3 characters
    uint16_t space = 1; // tag 0x7771
};

struct FirstGenFile
{
    int width = 3888;
    int height = 2608;
    std::vector<FirstGenMode> modes = {{"Standard", 1}, {"BW", 2}};
    std::string asShot = "Standard"; // maker-note 0xB020
    uint16_t orientation = 6;
    uint8_t cfa[4] = {1, 0, 2, 1};
    uint32_t sceneSeed = 7;
    // Faults.
    std::string model = "VL-D1";
    std::string software = "VL-D1 v1.00";
    uint16_t bitsPerSample = 12;
    int64_t stripOffsetDelta = 0; // added to 273 as stored
    bool cameraIfd = true;        // IFD0 50740
    int modeCountOverride = -1;   // >= 0: 0x74C0 claims this many modes (the offsets repeat)
    int sharedStripValues = 0;    // camera tags 0x7490.. of UNDEFINED values that all are the strip
};

struct FirstGenExpected
{
    std::vector<uint16_t> samples12; // row-major, width x height, as packed
    uint32_t stripOffset = 0;
    uint32_t stripBytes = 0;
};

Bytes MakeFirstGen(FirstGenFile const& desc, FirstGenExpected* expected);

// The word the generator stores at element `word` of camera tag `tag` (mode tags vary with the mode).
uint16_t FirstGenWord(uint16_t tag, int word, int mode);

} // namespace rawfixture

#endif
