#ifndef RAWFILE_IFDEXPORT_H
#define RAWFILE_IFDEXPORT_H

// The writers of the private block's main and mode IFDs and of the application IFD, shared by the
// version-2 and version-3 saves. Each adds entries to an IFD whose position is known and packs the
// out-of-line data from a given start; nothing passes the end of its slot. The caller saves the IFD.
// The files these writers produce are little-endian.

#include "Adjuster.h"
#include "Parameter.h"
#include "RawTiff.h"
#include "TheCurve.h"

#include <cstdint>

namespace vendor_transferred
{

// Lowers the cached value of every entry whose data takes more than 4 bytes by `distance`.
void FarDataRelocate(IFD& ifd, int distance);

namespace zrw
{

// Out-of-line data of a main IFD starts at its position + 2286 and must end before the first mode IFD.
constexpr int kMainDataStart = 2286;
constexpr int kModeListStart = 5286;
constexpr int kModeStride = 3826;
constexpr int kModeDataStart = 1326;
constexpr int kApplicationDataStart = 486;
constexpr int kApplicationSlot = 10240;

// What differs between the version-2 and the version-3 main IFD.
struct MainExport
{
    bool version2 = true;
    int numModes = 0;
};

// The fixed places of a rewritten file (file offsets).
constexpr int kPrivateDataIfdAt = 2164160;
constexpr int kBlockAt = 2164416;
constexpr int kBlockLength = 59136;
constexpr int kTableAt = 2223552;
constexpr int kTableShorts = 5120;
constexpr int kApplicationIfdAt = 2233792;
constexpr int kHeaderSize = 2244336;

// The ten entries of a rewritten private-data IFD, in their order, with the reserved table zeroed in
// `image` (which must hold kHeaderSize bytes). False when the IFD does not end with ten entries.
bool ExportPrivateData(IFD& ifd, unsigned char* image, uint32_t seed);

// The cached value of a 4-byte value field holding `bytes` in file order.
inline int FieldOf(uint8_t const (&bytes)[4], char order)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(bytes[k]) << (order == 'M' ? 8 * (3 - k) : 8 * k);
    return int(v);
}

// A new keystream seed whose four bytes are each 1 to 255, from a generator local to the call.
uint32_t NewPrivateSeed();

// False when an entry or its data does not fit the slot; the IFD is then not to be saved.
bool ExportMain(IFD& ifd, tavu_morvane::Parameter const& p, MainExport const& how);
bool ExportMode(IFD& ifd, tavu_morvane::Parameter const& p);
bool ExportApplication(IFD& ifd, tavu_morvane::Adjuster const& adjuster, the_curve::ToneCurve* const* curves,
                       the_curve::curve_channel channel);

} // namespace zrw

} // namespace vendor_transferred

#endif
