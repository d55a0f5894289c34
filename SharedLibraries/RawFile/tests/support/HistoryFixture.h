#ifndef RAWFILE_TESTS_HISTORYFIXTURE_H
#define RAWFILE_TESTS_HISTORYFIXTURE_H

// Picture-version histories written byte by byte (history IFD, version IFDs, offsets counted from each
// IFD, even data areas, children after their parent's data), appended to a raw file with 0x7241 patched;
// and an independent parser of the same block for checking what the library writes. Neither side calls
// the library's tag tree or its version code.

#include "RawFixture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rawfixture
{

// One entry of a version IFD: elements in file order (ASCII: the bytes, NUL included).
struct HistoryTag
{
    uint16_t tag = 0;
    uint16_t type = 4;
    std::vector<uint32_t> values;
};

struct HistoryVersion
{
    std::vector<HistoryTag> tags;      // adjuster, grey-point and shading tags; written sorted with the rest
    std::vector<int16_t> curveX[4];    // 0x9000 + c; empty: absent
    std::vector<int16_t> curveY[4];    // 0x9004 + c
    std::string original;              // 0xD100; written with its NUL (an empty text as one NUL)
    std::string modified;              // 0xD101
    Bytes screennail;                  // 0x0201 / 0x0202; empty: both absent
    int64_t screennailLengthExtra = 0; // added to the stored 0x0202 length
};

struct HistoryDesc
{
    uint32_t current = 0; // 0xD000
    std::vector<HistoryVersion> versions;
};

// Every adjuster tag of a version IFD with its type, values distinct per tag and shifted by `salt`
// (SLONG ones negative for odd tags; the three enumerations inside their ranges), grey points 10, 20, 30,
// 40 + salt, shading 70 + salt, 10, 20.
std::vector<HistoryTag> DistinctVersionTags(int salt);

// The block alone: it is placed anywhere, every offset inside it counting from its own IFDs.
Bytes MakeHistoryBlock(HistoryDesc const& desc);

// `file` with the block appended at its even end (a zero pad byte for an odd size) and the 4-byte value
// of the development-information IFD's 0x7241 entry set to that offset; *at receives it.
Bytes AppendHistory(Bytes file, Bytes const& block, uint32_t* at = nullptr);

// How a history is made to claim versions it has no records for.
enum class VersionClaim
{
    Count,      // the 0xD001 count raised to `count`, its offsets read from zeros beyond the block
    SameRecord, // every offset after the first pointing at the first version's IFD
};

// `file`, whose history (of at least two versions) AppendHistory placed at `at`, made to claim more
// versions than it holds.
Bytes ClaimVersions(Bytes file, uint32_t at, VersionClaim how, uint32_t count = 999);

// A camera file's extras: IFD0's 0x0201/0x0202 preview and Exif DateTimeOriginal (each when not empty),
// added by rewriting IFD0 and the Exif IFD at the end of the file (the old tables stay unreferenced).
// A DateTimeDigitized that is not empty is added to the Exif IFD beside it.
Bytes AddCameraExtras(Bytes file, Bytes const& preview, std::string const& dateTimeOriginal,
                      std::string const& dateTimeDigitized = std::string());

// Another program's metadata edit of a file whose IFD0 has an Exif IFD: IFD0 and the Exif IFD written anew
// at the end, the new Exif IFD with DateTimeOriginal `current`, and the header pointing at the new IFD0.
// At the old place stays the old IFD0, now leading to an Exif IFD with DateTimeOriginal `stale`; with an
// empty `stale` the old IFD0's table is zeroed instead.
Bytes MoveIfd0ToEnd(Bytes file, std::string const& current, std::string const& stale);

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
};

// A baseline JPEG of the pixels pixel(x, y) gives, from the image foundation's encoder.
Bytes EncodeJpeg(int width, int height, int quality, std::function<Rgb(int, int)> const& pixel);

// A baseline JPEG of width x height (a colour ramp), from the image foundation's encoder.
Bytes MakeJpeg(int width, int height, int quality = 90);

// ---- Independent parser --------------------------------------------------------------------------

struct ParsedEntry
{
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t field = 0;           // the 4-byte value field as stored
    std::vector<uint32_t> values; // elements (BYTE, ASCII, UNDEFINED: bytes; SHORT; LONG; SLONG as bits)
};

struct ParsedVersion
{
    uint32_t at = 0; // file offset of the version IFD
    std::map<uint16_t, ParsedEntry> entries;
    std::vector<uint16_t> order; // tags in file order
    Bytes screennail;            // the bytes at at + 0x0201, 0x0202 long, when inside the file
    uint32_t dataStart = 0;      // at + 12n + 6
};

struct ParsedHistory
{
    bool ok = false;         // header, IFD0, 50740 and the development IFD were found
    uint32_t entryAt = 0;    // file offset of the 0x7241 entry (0: none)
    uint32_t entryCount = 0; // its count
    uint32_t at = 0;         // its value: the history IFD's offset
    std::vector<uint16_t> historyOrder;
    uint32_t current = 0;  // 0xD000
    uint16_t listType = 0; // 0xD001's type and count
    uint32_t listCount = 0;
    uint32_t listField = 0;
    uint32_t historySize = 0; // table plus data area (the offset array)
    std::vector<ParsedVersion> versions;
    std::string problem; // the first thing not as the layout rules say; empty when none
};

// Follows header -> IFD0 -> 50740 -> 0x7241 and reads the block, checking the layout rules (sorted tags,
// even data areas from 12n + 6, values inside the block, children after the parent's data).
ParsedHistory ParseHistory(Bytes const& file);

} // namespace rawfixture

#endif
