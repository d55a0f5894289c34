#pragma once

#include <cstdint>

// The file-type code of the whole suite: category in bits 28-31 (1 still, 2 movie, 8 folder or
// side file), kind in bits 16-23, group (XpFileTypeGroup) in bits 8-15, variant in bits 0-7
// (0 when only the extension was looked at).
enum XpFileType : uint32_t
{
    xpFileTypeJpegByExtension = 0x10000100,
    xpFileTypeJpeg = 0x10000101,
    xpFileTypeJpegMultiFrame = 0x10000102,
    xpFileTypeJpegVariant3 = 0x10000103,  // known, never produced by a classification
    xpFileTypeJpegVariant4 = 0x10000104,  // known, never produced by a classification
    xpFileTypeJpegThumbnail = 0x10000105, // ".thm"
    xpFileTypeTiff = 0x10000201,
    xpFileTypeGif = 0x10000301,
    xpFileTypeKxf = 0x10010401,
    xpFileTypeKx2 = 0x10010402,
    xpFileTypeMrw = 0x10020401, // another maker's raw format
    xpFileTypeZrw = 0x10030401,
    xpFileTypeMovieGif = 0x20000301, // known, never produced by a classification
    xpFileTypeMpegByExtension = 0x20001100,
    xpFileTypeMpeg1 = 0x20011101,
    xpFileTypeMpeg2ByExtension = 0x20021100,
    xpFileTypeMpeg2Program = 0x20021101,
    xpFileTypeMpeg2TransportHdv = 0x20021102,
    xpFileTypeMmv = 0x20021103,
    xpFileTypeMpeg2TransportHdmv = 0x20021104,
    xpFileTypeMp4 = 0x20031100,
    xpFileTypeMp4Variant1 = 0x20031101, // known, never produced by a classification
    xpFileTypeMp4Variant2 = 0x20031102, // known, never produced by a classification
    xpFileTypeAviByExtension = 0x20001200,
    xpFileTypeAviVariant1 = 0x20001201, // known, never produced by a classification
    xpFileTypeAviDv = 0x20001202,
    xpFileTypeAviMjpeg = 0x20001203, // Motion-JPEG written by the maker's cameras
    xpFileTypeWmv = 0x20001301,
    xpFileTypeFolder = 0x80000001,
    xpFileTypeModd = 0x80000002, // side file ".modd"
    xpFileTypeUnknown = 0x01000000,
};

// Bits 8-15 of a code.
enum XpFileTypeGroup : uint32_t
{
    xpFileTypeGroupJpeg = 0x01,
    xpFileTypeGroupTiff = 0x02,
    xpFileTypeGroupGif = 0x03,
    xpFileTypeGroupRaw = 0x04,
    xpFileTypeGroupMpeg = 0x11,
    xpFileTypeGroupAvi = 0x12,
    xpFileTypeGroupWmv = 0x13,
};

// The group of a code (bits 8-15).
constexpr uint32_t xpFileTypeGroupOf(XpFileType type)
{
    return (static_cast<uint32_t>(type) >> 8) & 0xFF;
}

// Category bits shared by every still and every movie code.
constexpr uint32_t xpFileTypeCategoryStill = 0x10000000;
constexpr uint32_t xpFileTypeCategoryMovie = 0x20000000;

// Every code the suite knows, ended by xpFileTypeUnknown.
inline constexpr XpFileType xpKnownFileTypes[] = {
    xpFileTypeJpeg,
    xpFileTypeJpegMultiFrame,
    xpFileTypeJpegVariant3,
    xpFileTypeJpegVariant4,
    xpFileTypeTiff,
    xpFileTypeKxf,
    xpFileTypeKx2,
    xpFileTypeZrw,
    xpFileTypeMrw,
    xpFileTypeGif,
    xpFileTypeMpeg1,
    xpFileTypeMpeg2Program,
    xpFileTypeMpeg2TransportHdv,
    xpFileTypeMmv,
    xpFileTypeMpeg2TransportHdmv,
    xpFileTypeMp4Variant1,
    xpFileTypeMp4Variant2,
    xpFileTypeAviVariant1,
    xpFileTypeAviDv,
    xpFileTypeAviMjpeg,
    xpFileTypeWmv,
    xpFileTypeMovieGif,
    xpFileTypeUnknown,
};
