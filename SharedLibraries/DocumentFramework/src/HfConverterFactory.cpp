/*
 * Picks and builds the converter for a pair of pixmaps. CreateConverter gathers pixmap types,
 * colour spaces, tone curves and flags into a request, ChooseConverter turns it into a key of six
 * policies, and Make looks that key up in a generated table whose rows construct the matching
 * converter. The raw step from KXF to Ostrel bypasses the table and is built directly. A
 * combination that is not supported ends as an empty pointer, so callers must test the result.
 */
#include "HfConverterFactory.h"

#include <algorithm>

#include "HfConverter.h"
#include "HfConverterRawKxf.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfProgramKind.h"
#include "HfPixmap.h"
#include "KxfContext.h"

// The generated dispatch table (HfConverterDispatch.cpp).
extern const HfConverterInstance hfConverterInstanceTable[];
// The table's size is not visible here, so lookups depend on this count matching it.
extern const size_t hfConverterInstanceCount;

namespace
{

// Relies on the cache types from 7 to 10 being consecutive in the enum; a type inserted between
// them would count as a display cache.
bool IsDisplayCache(hfPixmapType type)
{
    return type >= hfPixmapTypeCache7 && type <= hfPixmapTypeCache10;
}

// Display caches develop the wide-gamut working space in D65, outputs and the selected-area
// histogram in D50.
std::optional<hfWorkPolicy> DisplayWork(hfColorSpace workingColorSpace)
{
    switch (workingColorSpace)
    {
    case hfColorSpaceSRGB:
        return hfWorkPolicy::HfWide65RGBtosRGB_fixed;
    case hfColorSpaceAdobeRGB:
        return hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed;
    case hfColorSpaceWideGamutRGBD50:
        return hfWorkPolicy::HfWide65RGBtoWide65RGB_fixed;
    default:
        return std::nullopt;
    }
}

// Differs from DisplayWork only for the D50 wide-gamut space, which goes to Wide50 here and to
// Wide65 there.
std::optional<hfWorkPolicy> OutputWork(hfColorSpace workingColorSpace)
{
    switch (workingColorSpace)
    {
    case hfColorSpaceSRGB:
        return hfWorkPolicy::HfWide65RGBtosRGB_fixed;
    case hfColorSpaceAdobeRGB:
        return hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed;
    case hfColorSpaceWideGamutRGBD50:
        return hfWorkPolicy::HfWide65RGBtoWide50RGB_fixed;
    default:
        return std::nullopt;
    }
}

// RGB outputs; the wide-gamut D65 space only for display caches.
std::optional<hfOutPolicy> RGBOut(hfColorSpace colorSpace, bool displayCache)
{
    switch (colorSpace)
    {
    case hfColorSpaceSRGB:
        return hfOutPolicy::HfWide65RGBtosRGB;
    case hfColorSpaceAdobeRGB:
        return hfOutPolicy::HfWide65RGBtoAdobeRGB;
    case hfColorSpaceWideGamutRGBD50:
        return hfOutPolicy::HfWide65RGBtoWide50RGB;
    case hfColorSpaceWideGamutRGBD65:
        // A D65 wide-gamut destination of type RGB16 therefore gets no converter, while a display
        // cache of the same space does.
        if (displayCache)
            return hfOutPolicy::HfWide65RGBtoWide65RGB;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Monochrome changes the policy but not the colour space: Adobe RGB gives AdobeBW instead of
// AdobeYCC. The D65 wide-gamut space has no entry, so it yields no converter.
std::optional<hfOutPolicy> YCbCrOut(hfColorSpace colorSpace, bool monochrome)
{
    switch (colorSpace)
    {
    case hfColorSpaceSRGB:
        return monochrome ? hfOutPolicy::HfWide65RGBtosBW : hfOutPolicy::HfWide65RGBtosYCC;
    case hfColorSpaceAdobeRGB:
        return monochrome ? hfOutPolicy::HfWide65RGBtoAdobeBW : hfOutPolicy::HfWide65RGBtoAdobeYCC;
    case hfColorSpaceWideGamutRGBD50:
        return monochrome ? hfOutPolicy::HfWide65RGBtoWide50BW : hfOutPolicy::HfWide65RGBtoWide50YCC;
    default:
        return std::nullopt;
    }
}

hfTonePolicy Tone(bool straight)
{
    return straight ? hfTonePolicy::HfPixelToneCurveIsStraight : hfTonePolicy::HfPixelToneCurve;
}

// Every curve is asked, even after one that is bent.
bool AllToneCurvesStraight(HfImage& image)
{
    HfDevelopmentParameters& parameters = image.GetDevelopmentParameters();
    bool straight = true;
    for (int type = 0; type < 4; ++type)
    {
        const XpToneCurve* curve = parameters.GetToneCurve(static_cast<xpToneCurveType>(type));
        // A missing curve counts as bent, which leads to the general tone policy and not to the
        // shortcut for straight curves.
        const bool curveStraight = curve != nullptr && curve->IsStraight();
        straight = straight && curveStraight;
    }
    return straight;
}

// Only a raw document whose main image has an adjuster can be monochrome, whatever image is converted.
bool DocumentIsMonochrome(HfDocument& document)
{
    tavu_ostrel_utility::KXF* kxf = document.GetKXF();
    HfImage* main = document.GetImage(hfImageTypeMain);
    // The context is required even when the user's own choice would settle the answer, unlike in
    // SummaryIsMonochrome.
    if (kxf == nullptr || main == nullptr)
        return false;
    const tavu_morvane::Adjuster* adjuster = main->GetDevelopmentParameters().GetCurrentAdjuster();
    if (adjuster == nullptr)
        return false;
    return HfConverterFactory::IsMonochrome(static_cast<hfColorMode>(adjuster->userSelectColorMode),
                                            static_cast<hfColorMode>(kxf->GetColorModeAsShot()));
}

// The converter's documents reach their context through the tab's summary; only a raw tab can be
// monochrome. Mode 16 chosen needs no context.
bool SummaryIsMonochrome(HfDocSummary& summary, HfDocument& document)
{
    if (summary.GetDocumentType() != hfDocumentTypeRaw)
        return false;
    HfImage* main = document.GetImage(hfImageTypeMain);
    const tavu_morvane::Adjuster* adjuster =
        main != nullptr ? main->GetDevelopmentParameters().GetCurrentAdjuster() : nullptr;
    if (adjuster == nullptr)
        return false;
    tavu_ostrel_utility::KXF* kxf = summary.GetKXFOfDoc();
    // A missing context does not end the question here: a monochrome mode chosen by the user still
    // counts, and only the as-shot mode is lost.
    const long asShot = kxf != nullptr ? kxf->GetColorModeAsShot() : 0;
    return HfConverterFactory::IsMonochrome(static_cast<hfColorMode>(adjuster->userSelectColorMode),
                                            static_cast<hfColorMode>(asShot));
}

// The caller takes ownership of the new converter. A key without a row in the table gives nullptr.
HfConverter* Make(const HfConverterKey& key, hfRotateDirection direction, unsigned long oobFlags)
{
    const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
    return instance != nullptr ? instance->make(direction, oobFlags) : nullptr;
}

} // namespace

// The user's choice comes first: as-shot selected on a monochrome shot gives true, but any other
// colour mode selected on that same shot gives false.
bool HfConverterFactory::IsMonochrome(hfColorMode userSelected, hfColorMode asShot)
{
    // Sepia counts as colour.
    return userSelected == xpColorModeMonochrome ||
           (userSelected == xpColorModeAsShot && asShot == xpColorModeMonochrome);
}

// Example: a Cache7 destination in D65 wide gamut, an sRGB working space, straight curves, a
// histogram and no flags give HfPixmapCache, HfWide65RGBtosRGB_fixed, HfWide65RGBtoWide65RGB,
// HfPixelHistogram, HfPixelToneCurveIsStraight and HfPixelOobCheckerNoCheck.
std::optional<HfConverterKey> HfConverterFactory::ChooseConverter(const HfConverterRequest& request)
{
    if (request.sourceType != hfPixmapTypeOstrel)
        return std::nullopt;
    const hfTonePolicy tone = Tone(request.straight);

    if (IsDisplayCache(request.destinationType))
    {
        const std::optional<hfWorkPolicy> work = DisplayWork(request.workingColorSpace);
        const std::optional<hfOutPolicy> out = RGBOut(request.destinationColorSpace, true);
        if (!work || !out)
            return std::nullopt;
        return HfConverterKey{hfConverterDestination::HfPixmapCache, *work, *out,
                              request.histogram ? hfHistPolicy::HfPixelHistogram : hfHistPolicy::HfPixelNoHistogram,
                              tone,
                              request.oobFlags != 0 ? hfOobPolicy::HfPixelOobChecker
                                                    : hfOobPolicy::HfPixelOobCheckerNoCheck};
    }

    // Outputs count no histogram and mark nothing, whatever the caller asks.
    hfConverterDestination destination;
    std::optional<hfOutPolicy> out;
    // Each case that goes on sets both destination and out, and the default returns, so
    // destination is never read unset. For YCbCr in Adobe RGB with monochrome set, they become
    // HfPixmapYCbCr444_8 and HfWide65RGBtoAdobeBW.
    switch (request.destinationType)
    {
    case hfPixmapTypeRGB8:
        destination = hfConverterDestination::HfPixmapRGB_8;
        out = RGBOut(request.destinationColorSpace, false);
        break;
    case hfPixmapTypeRGB16:
        destination = hfConverterDestination::HfPixmapRGB_16;
        out = RGBOut(request.destinationColorSpace, false);
        break;
    case hfPixmapTypeYCbCr:
        destination = hfConverterDestination::HfPixmapYCbCr444_8;
        out = YCbCrOut(request.destinationColorSpace, request.monochrome);
        break;
    default:
        return std::nullopt;
    }
    const std::optional<hfWorkPolicy> work = OutputWork(request.workingColorSpace);
    if (!work || !out)
        return std::nullopt;
    return HfConverterKey{destination, *work, *out, hfHistPolicy::HfPixelNoHistogram, tone,
                          hfOobPolicy::HfPixelOobCheckerNoCheck};
}

// Only the working space varies; the other five policies are fixed, with no pixel output and a
// histogram of the selected area.
std::optional<HfConverterKey> HfConverterFactory::ChooseLocalHistoCalc(hfColorSpace workingColorSpace)
{
    const std::optional<hfWorkPolicy> work = OutputWork(workingColorSpace);
    if (!work)
        return std::nullopt;
    // Tone tables even when every curve is straight.
    return HfConverterKey{hfConverterDestination::HfPixmapCache,      *work,
                          hfOutPolicy::HfNoOutput,                    hfHistPolicy::HfPixelSelectedAreaHistogram,
                          hfTonePolicy::HfPixelToneCurve,             hfOobPolicy::HfPixelOobCheckerNoCheck};
}

// The count pointer is written without a test, so it must not be null. The returned rows belong to
// the static table and must not be freed.
const HfConverterInstance* HfConverterFactory::Instances(size_t* count)
{
    *count = hfConverterInstanceCount;
    return hfConverterInstanceTable;
}

// A linear search that returns the first row whose whole key matches. The pointer goes into the
// static table, so it stays valid and is not owned by the caller.
const HfConverterInstance* HfConverterFactory::FindInstance(const HfConverterKey& key)
{
    const HfConverterInstance* end = hfConverterInstanceTable + hfConverterInstanceCount;
    const HfConverterInstance* found =
        std::find_if(hfConverterInstanceTable, end, [&](const HfConverterInstance& row) { return row.key == key; });
    return found != end ? found : nullptr;
}

// Returns an empty pointer when the document, a pixmap or the image is missing, or when no
// converter fits. The choice is made from the document's state at this moment: curves or flags
// changed later do not alter a converter already made.
XpSharedPtr<HfConverter> HfConverterFactory::CreateConverter(XpSharedPtr<HfDocument> document,
                                                             hfImageType imageType, XpSharedPtr<HfPixmap> source,
                                                             XpSharedPtr<HfPixmap> destination, bool histogram,
                                                             unsigned long oobFlags, bool noRotation)
{
    if (!document || !source || !destination)
        return XpSharedPtr<HfConverter>();
    HfImage* image = document->GetImage(imageType);
    if (image == nullptr)
        return XpSharedPtr<HfConverter>();

    HfConverterRequest request{};
    request.sourceType = source->GetPixmapType();
    request.destinationType = destination->GetPixmapType();
    const hfRotateDirection direction = noRotation ? hfRotateNone : destination->GetRotateDirection();
    // -1 from a caller with 64-bit longs means the same as the 32-bit 0xFFFFFFFF.
    if (oobFlags == HF_OOB_FLAGS_FROM_VIEW_SETTINGS || oobFlags == ~0ul)
        oobFlags = document->GetViewSettings()->GetOobCheckFlags();
    // Stored only after the special values are replaced by the view settings' flags; otherwise
    // they would count as nonzero and always select the checking policy.
    request.oobFlags = oobFlags;
    request.histogram = histogram;
    request.workingColorSpace = document->GetImageInformation()->GetWorkingColorSpace();
    request.destinationColorSpace = destination->GetColorSpace();
    request.straight = AllToneCurvesStraight(*image);
    // Only the YCbCr output reads the monochrome field, so for other destinations it keeps the
    // false from the request's initialisation and the document is not asked.
    if (request.sourceType == hfPixmapTypeOstrel && request.destinationType == hfPixmapTypeYCbCr)
    {
        if (HfGetProgramKind() == HfProgramKind::Converter)
        {
            const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
            // In the Converter program, a YCbCr output without a summary gets no converter at all,
            // instead of being treated as colour.
            if (!summary)
                return XpSharedPtr<HfConverter>();
            request.monochrome = SummaryIsMonochrome(*summary, *document);
        }
        else
        {
            request.monochrome = DocumentIsMonochrome(*document);
        }
    }

    // The raw development step. The main image of a dual preview develops only after the second
    // image's conversion, whose transaction (possibly none) the converter keeps.
    if (request.sourceType == hfPixmapTypeKXF)
    {
        // Raw data can only be developed into an Ostrel pixmap; other destinations need a second
        // converter that starts from that pixmap.
        if (request.destinationType != hfPixmapTypeOstrel)
            return XpSharedPtr<HfConverter>();
        XpSharedPtr<HfTransaction> otherTransaction;
        const void* extra = nullptr;
        if (imageType == hfImageTypeMain && document->GetViewSettings()->IsDualPreviewMode())
        {
            HfImage* second = document->GetImage(hfImageTypeDualPreview);
            if (second != nullptr)
                otherTransaction = second->GetConvertTransaction();
            // Points to a local variable, which is enough because Initialize copies the shared
            // pointer before returning. If the second image or its transaction is missing, an
            // empty pointer is passed and Convert does not wait.
            extra = &otherTransaction;
        }
        XpSharedPtr<HfConverter> converter(new HfConverter_RawKxf_To_Ostrel);
        converter->Initialize(document, imageType, extra);
        return converter;
    }

    const std::optional<HfConverterKey> key = ChooseConverter(request);
    if (!key)
        return XpSharedPtr<HfConverter>();
    // The request's flags chose the policy; the same resolved flags go to the constructor along
    // with the rotation.
    XpSharedPtr<HfConverter> converter(Make(*key, direction, oobFlags));
    if (!converter)
        return converter;
    converter->Initialize(document, imageType, nullptr);
    return converter;
}

// The destination is ignored, since this key produces no pixels. The converter is made without
// rotation or flags, and Initialize is not called on it.
XpSharedPtr<HfConverter> HfConverterFactory::CreateLocalHistoCalc(XpSharedPtr<HfDocument> document,
                                                                  XpSharedPtr<HfPixmap> source,
                                                                  XpSharedPtr<HfPixmap> /*destination*/)
{
    if (!document || !source || source->GetPixmapType() != hfPixmapTypeOstrel)
        return XpSharedPtr<HfConverter>();
    const std::optional<HfConverterKey> key =
        ChooseLocalHistoCalc(document->GetImageInformation()->GetWorkingColorSpace());
    if (!key)
        return XpSharedPtr<HfConverter>();
    return XpSharedPtr<HfConverter>(Make(*key, hfRotateNone, 0));
}
