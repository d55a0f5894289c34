#ifndef DOCUMENTFRAMEWORK_HFTYPES_H
#define DOCUMENTFRAMEWORK_HFTYPES_H

#include "XpColorMode.h"

#include <cstdint>

// The document framework's enumerations that its settings records store by number.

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

#endif
