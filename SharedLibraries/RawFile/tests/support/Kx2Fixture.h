#ifndef RAWFILE_TESTS_KX2FIXTURE_H
#define RAWFILE_TESTS_KX2FIXTURE_H

// Version-2 (KX2) files: the outer TIFF, the maker note, the private-data IFD and the enciphered private
// block with its main and mode IFDs of chip registers and gamma tables, and the camera's mosaic of a
// scene. Every register value is chosen here: a camera's where the records are made of it, else distinct
// per tag and word (and per mode for mode tags); the records a reader must produce are computed here from
// those choices.

#include "AsicReg.h"
#include "RawFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rawfixture
{

struct Kx2Mode
{
    std::string name;   // tag 0x7770, NUL-padded to at least 5 bytes
    uint16_t space = 1; // tag 0x7771
    int salt = 0;       // varies the mode's register values; set by MakeKx2 from the mode's index when 0
};

struct Kx2File
{
    int model = 2; // maker-note 0xB001
    bool bigEndianSamples = false;
    int width = 3904;
    int height = 2600;
    std::vector<Kx2Mode> modes;
    std::string asShot = "Standard"; // maker-note 0xB020; empty: absent
    bool monochrome = false;         // main 0x7308 elements 4..7 all 0
    bool sepia = false;              // with monochrome: main 0x7465 non-zero
    uint8_t cfa[4] = {1, 0, 2, 1};   // raw 33422 (model 256)
    SceneFunction scene = CameraScene; // what the sensor saw
    uint32_t seed = 0x5EED0002;
    uint16_t flash = 0x0019;
    uint16_t iso = 400;
    uint16_t orientation = 6;      // raw IFD 274
    uint16_t ifd0Orientation = 0;  // IFD0 274, where a camera's file has it too and a rotation edits it; 0: absent
    uint16_t whiteBalanceAuto = 0; // maker-note 0xA403
    uint8_t fileFormat = 2;        // maker-note 0xB000 byte 0
    bool padNames = true;          // false: names of up to 3 characters lie inline
    bool interoperability = true;  // Exif 40965 -> an interoperability IFD ("R98", "0100")
    // The order of a camera's files: preview and thumbnail apart, the raw IFD just ahead of the samples,
    // resolutions in IFD0 and the raw IFD, the CFA pattern always.
    bool cameraLayout = false;
    uint32_t previewSize = 4; // with cameraLayout: JPEG-marked bytes of these sizes
    uint32_t thumbnailSize = 4;
    int64_t previewClaim = -1;   // >= 0: IFD0 514 says this
    int64_t thumbnailClaim = -1; // >= 0: IFD1 514 says this
    // Faults.
    bool blockLength2Mod4 = false; // 0x7201 = 2 mod 4 (the cipher still covers whole words)
    int64_t blockLengthDelta = 0;  // added to 0x7201 as stored
    int modeCountOverride = -1;    // >= 0: 0x74C0 claims this many modes (the offsets repeat)
    int stripShortBy = 0;          // the strip holds this many bytes less than width x height x 2
    int cipherSwitch = 1;          // 0x7220
};

struct Kx2ModeExpected
{
    std::string name;
    int colorMode = 0; // filled by the caller's name table
    uint16_t space = 0;
    bool isAsShot = false;
    int paramStyle = 0;
    tavu_morvane::AsicReg treg0;
    tavu_morvane::AsicReg treg;
    tavu_morvane::AsicGam gamma0{};
    tavu_morvane::AsicGam gamma{};
    int32_t autoLevelBalance[4];
    int32_t autoWhiteBalanceGain[3];
    int32_t autoCMBlendRatio[4];
    int32_t CMBlendRatio[4];
    int32_t matrices[5][8]; // base, deltas A, D, F, St
    int32_t presets[16][3]; // Daylight, Cloudy, Bulb, 8500, 6500, 6000, 5500, 4500, 3200, 2500, Flash,
                            // Shade, Flu, Flu8, Flu10, FluA
};

struct Kx2Expected
{
    std::vector<Kx2ModeExpected> modes;
    Kx2ModeExpected asShot; // the as-shot copy: its own y gamma and three registers
    int32_t sensor[4];
    int32_t area[4];
    int viewInfo = 0;
    std::vector<uint16_t> samples; // row-major, width x height
};

// The file; `expected` (optional) receives what a reader must produce. Mode colour numbers are left 0.
Bytes MakeKx2(Kx2File const& desc, Kx2Expected* expected);

// A file in the camera's layout: preview, thumbnail and the modes Standard, Vivid and BW.
Kx2File CameraKx2();

// The register value the generator stores at word `word` of `tag` (main tags: salt 0).
uint16_t Kx2RegisterWord(uint16_t tag, int word, int salt);

} // namespace rawfixture

#endif
