#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "HfTypes.h"
#include "XpSharedPtr.h"

class HfConverter;
class HfDocument;
class HfPixmap;

// The classes a tile converter of the pixel family is assembled from. Each enumerator carries the
// name of its class, so the rows of pixelconv/instances.tsv name them directly.
enum class hfConverterDestination : uint8_t
{
    HfPixmapCache,
    HfPixmapRGB_8,
    HfPixmapRGB_16,
    HfPixmapYCbCr444_8,
};

enum class hfWorkPolicy : uint8_t
{
    HfWide65RGBtosRGB_fixed,
    HfWide65RGBtoAdobeRGB_fixed,
    HfWide65RGBtoWide50RGB_fixed,
    HfWide65RGBtoWide65RGB_fixed,
};

enum class hfOutPolicy : uint8_t
{
    HfWide65RGBtosRGB,
    HfWide65RGBtoAdobeRGB,
    HfWide65RGBtoWide50RGB,
    HfWide65RGBtoWide65RGB,
    HfWide65RGBtosYCC,
    HfWide65RGBtoAdobeYCC,
    HfWide65RGBtoWide50YCC,
    HfWide65RGBtosBW,
    HfWide65RGBtoAdobeBW,
    HfWide65RGBtoWide50BW,
    HfNoOutput,
};

enum class hfHistPolicy : uint8_t
{
    HfPixelHistogram,
    HfPixelNoHistogram,
    HfPixelSelectedAreaHistogram,
};

enum class hfTonePolicy : uint8_t
{
    HfPixelToneCurve,
    HfPixelToneCurveIsStraight,
};

enum class hfOobPolicy : uint8_t
{
    HfPixelOobChecker,
    HfPixelOobCheckerNoCheck,
};

// One HfConverterPixmap class: source HfPixmapOstrel, the destination class, and the pixel converter's
// policies (its read-out policy is always HfInternalOutputNoValue).
struct HfConverterKey
{
    hfConverterDestination destination;
    hfWorkPolicy work;
    hfOutPolicy out;
    hfHistPolicy hist;
    hfTonePolicy tone;
    hfOobPolicy oob;

    bool operator==(const HfConverterKey&) const = default;
};

// What the factory reads of a document and a pair of pixmaps to choose a class.
struct HfConverterRequest
{
    hfPixmapType sourceType;
    hfPixmapType destinationType;
    hfColorSpace workingColorSpace;
    hfColorSpace destinationColorSpace;
    bool histogram;
    // After the view settings stood in for HF_OOB_FLAGS_FROM_VIEW_SETTINGS.
    unsigned long oobFlags;
    // All four tone curves of the converted image are the identity.
    bool straight;
    bool monochrome;
};

// Flags argument of CreateConverter: use the document's view settings. Callers on this 64-bit
// platform may also pass -1, which is taken the same way.
constexpr unsigned long HF_OOB_FLAGS_FROM_VIEW_SETTINGS = 0xFFFFFFFF;

// One row of the generated dispatch table: the class of `key`, made with new.
struct HfConverterInstance
{
    int subsystem;
    HfConverterKey key;
    HfConverter* (*make)(hfRotateDirection direction, unsigned long oobFlags);
};

// Chooses and makes the tile converter of one step of a conversion chain. No state, no lock; an empty
// pointer means that no converter fits the step, and no error code is reported.
class HfConverterFactory
{
public:
    // The converter from `source` to `destination` for image `imageType` of `document`, initialised.
    // `oobFlags` HF_OOB_FLAGS_FROM_VIEW_SETTINGS takes the view settings' flags; `noRotation` makes the
    // converter write unturned.
    static XpSharedPtr<HfConverter> CreateConverter(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                                    XpSharedPtr<HfPixmap> source,
                                                    XpSharedPtr<HfPixmap> destination, bool histogram,
                                                    unsigned long oobFlags, bool noRotation);
    // The converter that only counts the selected-area histograms; the caller initialises it. The
    // destination is not looked at.
    static XpSharedPtr<HfConverter> CreateLocalHistoCalc(XpSharedPtr<HfDocument> document,
                                                         XpSharedPtr<HfPixmap> source,
                                                         XpSharedPtr<HfPixmap> destination);

    // The choices of the two operations above over plain values.
    static std::optional<HfConverterKey> ChooseConverter(const HfConverterRequest& request);
    static std::optional<HfConverterKey> ChooseLocalHistoCalc(hfColorSpace workingColorSpace);
    // Whether the picture counts as monochrome for YCbCr output.
    static bool IsMonochrome(hfColorMode userSelected, hfColorMode asShot);

    // The generated table of every class the two operations can make.
    static const HfConverterInstance* FindInstance(const HfConverterKey& key);
    static const HfConverterInstance* Instances(size_t* count);
};
