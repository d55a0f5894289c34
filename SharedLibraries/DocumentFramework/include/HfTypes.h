#pragma once

#include "XpColorMode.h"

#include <cstdint>

// The document framework's enumerations, stored and passed by number.

enum hfColorSpace : long
{
    hfColorSpaceNone = 0, // a document keeps its file's own colour space
    hfColorSpaceSRGB = 1,
    hfColorSpaceAdobeRGB = 2,
    hfColorSpaceWideGamutRGBD50 = 3,
    hfColorSpaceWideGamutRGBD65 = 4,
};

enum hfDocumentType : int32_t
{
    hfDocumentTypeUnknown = 0,
    hfDocumentTypeRaw = 1,
    hfDocumentTypeJPEG = 2,
    hfDocumentTypeTIFF = 3,
};

enum hfQuality : long
{
    hfQualityLow = 0,
    hfQualityMiddle = 1,
    hfQualityHigh = 2,
    hfQualityMaximum = 3,
};

// The part of the image an export writes.
enum hfStoreImageArea : long
{
    hfStoreImageAreaOriginal = 0,       // the valid rectangle as read from the file, unrotated
    hfStoreImageAreaValid = 1,          // the current valid rectangle, rotated like the output
    hfStoreImageAreaValidAgain = 2,     // the same rectangle as 1
    hfStoreImageAreaWhole = 3,          // the whole pixmap
    hfStoreImageAreaHighDefinition = 4, // the 16:9 rectangle, rotated like the output
};

enum hfOperationMode : long
{
    hfOperationModeNone = 0,
};

// The raw layer's colour-mode numbers.
using hfColorMode = xpColorMode;

// 0 icon, 1 thumbnail, then the full-size level: 3 in the browser, 2 in the converter
// (HfFullSizeResolution()); the browser also has a level 2 that no reader fills.
enum hfImageResolution : int32_t
{
    hfImageResolutionIcon = 0,
    hfImageResolutionThumbnail = 1,
    hfImageResolutionConverterFull = 2,
    hfImageResolutionBrowserFull = 3,
};

// 0 and 3 name no kind.
enum hfPixmapType : int32_t
{
    hfPixmapTypeRGB8 = 1,
    hfPixmapTypeRGB16 = 2,
    hfPixmapTypeKXF = 4,
    hfPixmapTypeOstrel = 5,
    hfPixmapTypeYCbCr = 6,
    hfPixmapTypeCache7 = 7,
    hfPixmapTypeCache8 = 8,
    hfPixmapTypeCache9 = 9,
    hfPixmapTypeCache10 = 10,
};

// Compared modulo 4.
enum hfRotateDirection : int32_t
{
    hfRotateNone = 0,
    hfRotateQuarterLeft = 1, // counter-clockwise
    hfRotateHalf = 2,
    hfRotateQuarterRight = 3, // clockwise
};

// The images of a document.
enum hfImageType : int32_t
{
    hfImageTypeMain = 0,
    hfImageTypeDualPreview = 1,
    hfImageTypeNone = 2, // the image of an empty selection
};

using hfNotificationCode = long;
