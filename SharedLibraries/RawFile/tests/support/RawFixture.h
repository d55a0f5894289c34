#ifndef RAWFILE_TESTS_RAWFIXTURE_H
#define RAWFILE_TESTS_RAWFIXTURE_H

// The test-file generator: raw files written byte by byte from the formats' descriptions, apart from the
// readers. Each builder returns the bytes; the expected values are the numbers the caller chose.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rawfixture
{

using Bytes = std::vector<uint8_t>;

// ---- TIFF layout writer --------------------------------------------------------------------------

struct Field
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes data;           // element bytes in file order; inline when at most 4
    int ifd = -1;         // value = offset of this IFD of the layout
    bool ifdSize = false; // with ifd: count = the byte size of that IFD and its data
    int blob = -1;        // value = offset of this blob
    bool raw = false;     // value field written as `value`, whatever the data
    uint32_t value = 0;
};

// IFDs in the order added (IFD 0 is the header's), each followed by its out-of-line data, then the blobs;
// every piece starts on an even offset. Offsets are written as origin + position in the output.
class TiffLayout
{
public:
    explicit TiffLayout(bool bigEndian = false) : _big(bigEndian) {}

    bool BigEndian() const { return _big; }
    // afterBlobs: laid out behind every blob (a raw IFD just ahead of the samples).
    int AddIfd(bool afterBlobs = false);
    void Add(int ifd, Field field);
    void Short(int ifd, uint16_t tag, std::vector<uint16_t> const& values, uint16_t type = 3);
    void Long(int ifd, uint16_t tag, std::vector<uint32_t> const& values, uint16_t type = 4);
    void Rational(int ifd, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> const& values);
    // count 0: the text's length + 1 (the NUL); a larger count pads with NULs.
    void Ascii(int ifd, uint16_t tag, std::string const& text, uint32_t count = 0);
    void Undefined(int ifd, uint16_t tag, Bytes const& bytes, uint16_t type = 7);
    void SubIfd(int ifd, uint16_t tag, int child, uint16_t type = 4);
    // The maker-note form: UNDEFINED, count = the child's size, value = its offset.
    void EmbeddedIfd(int ifd, uint16_t tag, int child);
    void Raw(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    int AddBlob(Bytes const& bytes);
    void BlobRef(int ifd, uint16_t tag, int blob, uint16_t type = 4);
    // -1: the next-IFD field is 0.
    void SetNext(int ifd, int next) { _ifds.at(size_t(ifd)).next = next; }
    void SetNextRaw(int ifd, uint32_t value)
    {
        _ifds.at(size_t(ifd)).nextRaw = value, _ifds.at(size_t(ifd)).next = -2;
    }

    // With header: "II"/"MM", 42, IFD 0 at 8. Without: IFD 0 at position 0 (a private block).
    Bytes Build(uint32_t origin = 0, bool header = true);
    uint32_t IfdOffset(int ifd) const { return _ifds.at(size_t(ifd)).at; }
    uint32_t BlobOffset(int blob) const { return _blobAt.at(size_t(blob)); }

    void Put16(Bytes& out, uint16_t v) const;
    void Put32(Bytes& out, uint32_t v) const;

private:
    struct Ifd
    {
        std::vector<Field> fields;
        int next = -1;
        uint32_t nextRaw = 0;
        uint32_t at = 0;
        uint32_t size = 0; // table and data
        bool afterBlobs = false;
    };

    bool _big;
    std::vector<Ifd> _ifds;
    std::vector<Bytes> _blobs;
    std::vector<uint32_t> _blobAt;
};

// SOI, `size` - 4 bytes of a pattern from `salt`, EOI: a stand-in for an embedded JPEG.
Bytes Jpegish(uint32_t size, int salt);

// ---- Files for the format-version analysis -------------------------------------------------------

struct VersionFile
{
    bool bigEndian = false;
    std::string model = "VX-A1"; // tag 272; empty: absent
    std::string software;        // tag 305; empty: absent
    bool exif = true;            // tag 34665
    bool makerNote = true;       // false: 37500 points past the end of the file
    bool hasFileFormat = true;   // maker-note tag 0xB000
    uint8_t fileFormat[4] = {3, 1, 0, 0};
    int oldFormatByte3 = -1; // >= 0: maker-note tag 0x0003 with this byte 3
    bool secondIfd = true;
};

Bytes MakeVersionFile(VersionFile const& desc);

// ---- Encoders of the four raw codings --------------------------------------------------------------

// Coding 0: 16-bit samples, little- or big-endian.
Bytes EncodePlain16(std::vector<uint16_t> const& samples, bool bigEndian);

// Coding 1: two 12-bit values per three bytes; an odd count is padded with a 0 value.
Bytes EncodePacked12(std::vector<uint16_t> const& values);

// Coding 2: one 16-byte block, fields as given (nothing is checked).
struct AdrcBlock
{
    int maximum = 0;
    int minimum = 0;
    int indexMax = 0;
    int indexMin = 0;
    int diff[14] = {};
};
Bytes EncodeAdrcBlock(AdrcBlock const& block);
// The 11-bit values the block stands for.
std::array<uint16_t, 16> AdrcValues(AdrcBlock const& block);
// Quantises 16 samples of 11 bits into a block (lossless when their range is below 128).
AdrcBlock MakeAdrcBlock(uint16_t const* samples);
// A stream of 32-sample chunks filled row by row (even columns from the first block, odd from the
// second); `expected` receives the 11-bit values the stream stands for, in pixel order.
Bytes EncodeAdrc(std::vector<uint16_t> const& samples11, int width, std::vector<uint16_t>* expected);

// The polyline: thresholds T0..T3, offsets O0..O3.
struct Polyline
{
    int32_t threshold[4];
    int32_t offset[4];
};
inline constexpr Polyline kVersion2Polyline = {{8000, 10400, 12900, 14100}, {4000, 7200, 10050, 12075}};
uint16_t PolylineValue(Polyline const& polyline, uint16_t sample11);

// Coding 3: MSB-first bit stream of predictor differences.
class BitWriter
{
public:
    void Put(uint32_t value, int bits);
    void Put(std::string const& bits); // "0101"
    Bytes Finish();                    // zero-padded to whole bytes

private:
    Bytes _bytes;
    uint32_t _acc = 0;
    int _count = 0;
};

// Prefix and extra bits of one difference (-4095..4095).
void PutDwyleDifference(BitWriter& out, int difference);

// The stream for a plane of `columns` x (2 * halfHeight - 8) predictor values (row-major; sample = value
// x 4 mod 65536); `hidden` gives the four unstored values at the end of each half-column, per column
// from right to left (A then B), 8 per column, or all zero when empty.
Bytes EncodeDwyle(std::vector<uint16_t> const& predictors, int halfHeight, int columns,
                  std::vector<uint16_t> const& hidden = {});

// ---- Synthetic sensor data --------------------------------------------------------------------------

// A deterministic scene of `bits`-bit values with smooth gradients, a mosaic pattern and noise of about
// `noiseBits` bits.
std::vector<uint16_t> Scene(int width, int height, int bits, int noiseBits, uint32_t seed);

// ---- A camera's sensor ------------------------------------------------------------------------------

// The sensor of the camera-like records: samples in plane units (14 bits), the black level per filter
// position and the as-shot white balance (red, green, blue in 1/1024) that makes a grey object neutral.
constexpr uint16_t kCameraBlack = 512;
constexpr uint16_t kCameraWhite = 16383;
constexpr int kCameraWhiteBalance[3] = {1946, 1024, 1536};

// The camera's chroma matrix (bgph, rgph, bgmh, rgmh, bypg, rypg, bymg, rymg in 1/1024), in multiples of
// 8 as the chip registers hold it. The engine's chroma stage feeds R - G and B - G through it and reads
// the results as Cb and Cr, so a camera's values carry that conversion: hue terms near -0.16 and -0.34
// and gains near 0.5 give the colour back; these gains are a little above, for a camera's livelier
// colour.
inline constexpr int kCameraChromaMatrix[8] = {-168, -344, -168, -344, 544, 544, 544, 544};

// A scene colour after white balance, above black, in plane units: equal values are a neutral grey.
struct SceneColour
{
    int r, g, b;
};

// A camera's mosaic of `scene` (x, y -> colour) through the filter codes `cfa` (0 red, 1 green, 2 blue,
// 11 the fourth colour, taken as green), position (x & 1) | ((y & 1) << 1): each sample is the black
// level plus its colour divided by its white-balance gain, with noise of +-`noise`, clipped to white.
using SceneFunction = std::function<SceneColour(int x, int y, int width, int height)>;
std::vector<uint16_t> CameraMosaic(int width, int height, uint8_t const cfa[4], SceneFunction const& scene,
                                   int noise = 8, uint32_t seed = 0x5CE9E);

// The tone curves of the camera-like records at entry i of 512 (even inputs), outputs 0..1023: a power
// curve, and a Y curve half linear, half an S.
int CameraMainGamma(int i);
int CameraYGamma(int i);

// Smooth gradients, colour patches of hard edges and a clipped highlight: what a generated file shows.
SceneColour CameraScene(int x, int y, int width, int height);

// A colour chart, in thirds from the top: six neutral patches of rising level (kChartGreys); red, yellow,
// green, cyan, blue and magenta patches (kChartColours); a smooth grey ramp over a strip that holds fine
// detail (bars of 2, 3, 4 and 6 pixels) in its left quarter, then a dark field and, beyond a vertical
// edge at the centre, a light one (kChartDark, kChartLight). The levels suit the camera's records, whose
// digital gain of 2 clips a little below 8000: a normal exposure, the ramp's end just short of white.
inline constexpr int kChartGreys[6] = {250, 650, 1300, 2200, 3600, 5600};
inline constexpr SceneColour kChartColours[6] = {{3600, 450, 450}, {3200, 3200, 450}, {450, 3600, 450},
                                                 {450, 3200, 3200}, {450, 450, 3600}, {3200, 450, 3200}};
inline constexpr int kChartRamp[2] = {60, 7400};
inline constexpr int kChartDark = 500;
inline constexpr int kChartLight = 4500;
SceneColour ColourChart(int x, int y, int width, int height);

// Plane-unit samples as a coding stores them: coding 0 as they are, 1 and 3 in 12 bits (the reader
// multiplies by 4), 2 in 11 bits through the inverse of the polyline (the nearest value at or above).
std::vector<uint16_t> CodingValues(int coding, std::vector<uint16_t> const& plane, Polyline const& polyline);

} // namespace rawfixture

#endif
