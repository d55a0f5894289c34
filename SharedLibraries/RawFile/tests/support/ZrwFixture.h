#ifndef RAWFILE_TESTS_ZRWFIXTURE_H
#define RAWFILE_TESTS_ZRWFIXTURE_H

// Version-3 and version-4 ZRW files: the outer TIFF chain, the private block with its main and mode IFDs
// (plain or enciphered), and the sensor data in any of the four codings. The expected records come from
// this file's own table of which tag feeds which record field, written apart from the readers.

#include "RawFixture.h"

#include "Parameter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rawfixture
{

// One tag of a private-block IFD: elements in file order (RATIONAL: numerator, denominator, ...).
struct TagValues
{
    uint16_t tag = 0;
    uint16_t type = 3;
    std::vector<uint32_t> values;
};
using TagSet = std::vector<TagValues>;

TagValues* FindTag(TagSet& set, uint16_t tag);
void RemoveTag(TagSet& set, uint16_t tag);
void SetTag(TagSet& set, uint16_t tag, uint16_t type, std::vector<uint32_t> values);

constexpr uint32_t kAbsentTag = 0xFFFFFFFFu;

// A camera's record tags, for the sensor of RawFixture.h with the filter codes 1, 0, 2, 1: every tag that
// a main (or mode) IFD of version 3 or 4 carries, with values a camera writes (what a reader keeps of
// them depends on the version). Files develop to a picture of their scene with them.
TagSet CameraMainTags();
TagSet CameraModeTags();

struct ZrwMode
{
    std::string name = "Standard"; // 0x7770; padded with NULs to at least 5 bytes unless nameCount says
    uint32_t nameCount = 0;        // 0: max(length + 1, 5)
    uint32_t space = 1;            // 0x7771
    TagSet tags = CameraModeTags();
};

struct ZrwFile
{
    int version = 3; // 0xB000 = 3,0 or 3,1
    int model = 258;
    int width = 64;
    int height = 48;
    int coding = 0;       // 0 plain 16-bit, 1 packed 12-bit, 2 ADRC with polyline, 3 Dwyle
    int compression = -1; // raw 259; -1: 1 for coding 0, else 0x7FFF
    bool bigEndianSamples = false;
    std::vector<uint16_t> values; // what the encoder takes; empty: CameraScene in the coding's units
    Polyline polyline = kVersion2Polyline;
    uint8_t cfa[4] = {1, 0, 2, 1};
    int stripShortBy = 0;                // 279 claims this many bytes fewer than the data
    uint32_t cipher = 1;                 // 0x7220; 0 = plain block
    uint32_t seed = 0x5EED1234;          // 0x7221
    bool blockOffsetPair = false;        // 0x7200 of count 2
    int64_t blockLengthExtra = 0;        // added to 0x7201
    std::string asShotName = "Standard"; // maker note 0xB020; empty: absent
    int dynamicRange = -1;               // maker note 0xB025; < 0: absent
    int rating = -1;                     // maker note 0x2002 (LONG); < 0: absent
    uint16_t flash = 16;
    uint16_t iso = 400;
    int32_t area[4] = {2, 4, 60, 44}; // 0x74C3
    bool hasArea = true;
    uint32_t colorEffect = 0; // 0x74C4 element 0
    uint32_t spaceAsShot = 2; // main 0x7771
    uint32_t spaceUser = 3;   // main 0x74C6; kAbsentTag: none
    uint16_t orientation = 0;               // IFD0 274; 0: absent
    std::vector<uint32_t> screennailSize;   // maker note 0xB02C (LONG: height, width); empty: absent
    bool interoperability = true; // Exif 40965 -> an interoperability IFD ("R98", "0100")
    Bytes history;                // non-empty: a history block (offsets relative to each IFD) that 0x7241 points to
    TagSet main = CameraMainTags();
    std::vector<ZrwMode> modes;
    // A camera's layout: a thumbnail and a preview of these sizes behind the private data, the raw IFD
    // at 2244336 and the samples 512 bytes further.
    bool fixedLayout = false;
    uint32_t previewSize = 3000;
    uint32_t thumbnailSize = 1000;
    uint16_t exifColorSpace = 0; // Exif 40961 (0xFFFF: uncalibrated); 0: absent
};

// The raw IFD and the samples of a fixed-layout file.
constexpr uint32_t kFixedRawIfdAt = 2244336;
constexpr uint32_t kFixedSamplesAt = 2244336 + 512;

// The file, and the plane a reader must decode from it (row-major).
Bytes MakeZrwFile(ZrwFile const& desc, std::vector<uint16_t>* plane = nullptr);

// A version-4 model-257 file of the given size; the active area leaves 8 columns and 4 rows on each side.
ZrwFile Model257Zrw(int width, int height);

// Every record tag of the main (or mode) IFD of a version, each element distinct: (tag & 0xFF) x 16 + i
// + base, noise-reduction values 32-bit, 0x78FC = 7, 5 (12 coefficients).
TagSet DistinctMainTags(int version, uint32_t base);
TagSet DistinctModeTags(int version, uint32_t base);

// The record fields these tags give, over what `p` holds: absent tags as the readers see them (-1 in
// every element). The colour-mode exceptions of version 3 and the model-256 presets are applied.
void ApplyMainTags(tavu_morvane::Parameter& p, TagSet const& main, int version, int model);
void ApplyModeTags(tavu_morvane::Parameter& p, TagSet const& mode, int version, int colorMode);

} // namespace rawfixture

#endif
