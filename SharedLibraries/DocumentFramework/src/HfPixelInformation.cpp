/*
 * Answers two requests about a document's main or other image: the colour under a point, and a
 * picked rectangle. Both run under the document's operation and read locks and deliver their
 * result as a posted internal notification, not as a return value. For a point, the code searches
 * the cached levels from fine to coarse for a valid source tile, reads the three engine planes
 * there and converts that one pixel for display. For a rectangle, it only undoes the image's
 * rotation, checks the overlap with the valid area and passes the rectangle on.
 */
#include "HfPixelInformation.h"

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfPixelConverter.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "OWPixmap.h"

namespace
{

// PickUpColor's result when it has posted nothing.
constexpr long kNotDone = 0x8000;

// Engine values through the display conversion of the working space, 16-bit output. The converter
// reads the tone tables and the shading correction from the image, as the tile conversion does.
template <class Converter>
XpPixelRGB<unsigned short> convertOne(HfImage& image, short red, short green, short blue, const XpSizeTemplate<long>& size,
                                      const XpPointTemplate<long>& point)
{
    Converter converter(image, 0);
    // Shading depends on where the pixel lies in the frame, so the gain needs both the frame size
    // and the point.
    const double gain = converter.m_shading.GetShadingRate(int(size.w), int(size.h), int(point.x), int(point.y));
    XpPixelRGB<unsigned short> pixel{};
    converter.ConvertPixel(red, green, blue, gain, pixel);
    return pixel;
}

void postInformation(const XpSharedPtr<HfDocument>& document, XpSharedPtr<HfPixelInformation> information)
{
    // The two flags make it not waitable and not applyable, so the poster, which still holds the
    // document's locks, does not block on an answer.
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyPixelInformationReady, information, false, true)));
}

// Holds the operation lock and the read lock for a whole operation.
class OperationAndReadLocked
{
public:
    explicit OperationAndReadLocked(HfDocument& document) : m_document(document)
    {
        // The operation lock comes first and the destructor releases in reverse; keep this order
        // wherever both are taken, since opposite orders can deadlock.
        m_document.GetOperationLockObjectPtr()->Lock();
        m_document.ReadLock();
    }
    ~OperationAndReadLocked()
    {
        m_document.ReadUnlock();
        m_document.GetOperationLockObjectPtr()->Unlock();
    }
    // A copy would release both locks a second time.
    OperationAndReadLocked(const OperationAndReadLocked&) = delete;
    OperationAndReadLocked& operator=(const OperationAndReadLocked&) = delete;

private:
    HfDocument& m_document;
};

} // namespace

HfPixelInformation::HfPixelInformation() = default;

HfPixelInformation::HfPixelInformation(const XpPointTemplate<long>& point, const XpPointTemplate<long>& relativePoint,
                                       short red, short green, short blue, XpSharedPtr<HfDocument> document,
                                       hfImageType imageType, XpSizeTemplate<long>& imageSize)
    : m_valid(true), m_point(point), m_relativePoint(relativePoint), m_imageSize(imageSize)
{
    HfImage* image = document ? document->GetImage(imageType) : nullptr;
    // The position and size members are already set at this point; only the colour members are
    // left as they were initialised.
    if (!image)
        return;
    XpPixelRGB<unsigned short> pixel{};
    // The converter type is fixed at compile time, so each working space needs its own case; any
    // other space leaves the colours unconverted.
    switch (document->GetImageInformation()->GetWorkingColorSpace())
    {
    case hfColorSpaceSRGB:
        pixel = convertOne<HfSingleValueConverterSRGB>(*image, red, green, blue, imageSize, point);
        break;
    case hfColorSpaceAdobeRGB:
        pixel = convertOne<HfSingleValueConverterAdobeRGB>(*image, red, green, blue, imageSize, point);
        break;
    case hfColorSpaceWideGamutRGBD50:
        pixel = convertOne<HfSingleValueConverterWide50RGB>(*image, red, green, blue, imageSize, point);
        break;
    default:
        return;
    }
    m_red = pixel.r;
    m_green = pixel.g;
    m_blue = pixel.b;
    // The weights add up to 8192, which is 2 to the 13th, so the shift divides by their sum and a
    // grey keeps its value: 65535 in all three channels gives 65535. The largest sum, 65535 *
    // 8192, still fits in a signed 32-bit integer.
    m_luminance = uint16_t((2449 * int32_t(m_red) + 4809 * int32_t(m_green) + 934 * int32_t(m_blue)) >> 13);
}

HfPixelInformation::~HfPixelInformation() = default;

void hfPostPixelInformation(const XpSharedPtr<HfDocument>& document, hfImageType imageType,
                            const XpPointTemplate<long>& point)
{
    HfImage* image = document->GetImage(imageType);
    // With no image, a default-built object is still posted as the answer to the request.
    if (!image)
        return postInformation(document, XpSharedPtr<HfPixelInformation>(new HfPixelInformation));
    const XpRectTemplate<long> valid = image->GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionBrowserFull);
    const XpPointTemplate<long> relative(point.x - valid.left, point.y - valid.top);
    const hfImageResolution levels[] = {hfImageResolutionBrowserFull, hfImageResolutionConverterFull,
                                        hfImageResolutionThumbnail, hfImageResolutionIcon};
    // The order matters: the first level with a valid tile under the point wins, so a coarser
    // level is read only when the finer ones have nothing there.
    for (const hfImageResolution level : levels)
    {
        const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, level);
        // The display cache holds converted pixels; the engine values are in the pixmap it was
        // converted from.
        const XpSharedPtr<HfPixmap> source = cache ? cache->GetConvertSource() : XpSharedPtr<HfPixmap>();
        if (!source)
            continue;
        XpPointTemplate<long> position = point;
        // The point arrives in full-size browser coordinates and is scaled to this level. It is
        // copied for each level because both steps below change it in place.
        image->ConvertPointBetweenResolutions(position, source->GetPixmapType(), hfImageResolutionBrowserFull, level);
        // The cache may be rotated while its source is not, so the turn is completed to a full
        // four: direction 1 needs 3 more steps, and direction 0 makes a whole turn that changes
        // nothing.
        position.RotatePoint(4 - long(cache->GetRotateDirection()), cache->Width(), cache->Height());
        if (!valid.PtInRect(point))
            continue;
        const XpSharedPtr<HfTile> tile = source->GetTileArray().PointTile(position);
        if (!tile || !tile->IsValid())
            continue;
        // This test is what permits the static_cast below. A source of another kind ends the call
        // without a notification.
        if (source->GetPixmapType() != hfPixmapTypeOstrel)
            return;
        const tavu_ostrel_utility::OWPixmap* planes = static_cast<HfPixmapOstrel*>(source.get())->GetPixmap();
        // The plane reads below index memory directly, so the position must lie inside the planes
        // after scaling and rotation.
        if (!planes || position.x < 0 || position.y < 0 || position.x >= planes->Width() ||
            position.y >= planes->Height())
            return;
        XpSizeTemplate<long> size(planes->Width(), planes->Height());
        const short red = *planes->GetPlane0()->GetPixel(position.x, position.y);
        const short green = *planes->GetPlane1()->GetPixel(position.x, position.y);
        const short blue = *planes->GetPlane2()->GetPixel(position.x, position.y);
        return postInformation(document, XpSharedPtr<HfPixelInformation>(new HfPixelInformation(
                                             point, relative, red, green, blue, document, imageType, size)));
    }
    // Reached when no level had a valid tile under the point.
    postInformation(document, XpSharedPtr<HfPixelInformation>(new HfPixelInformation));
}

long HfDocumentController::GetPixelInformation(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                               const XpPointTemplate<long>& point)
{
    if (!isValidDocument(document))
        return 0;
    // Constructed only after the validity check because it dereferences the document. The by-value
    // pointer outlives it, so the document still exists when the locks are released.
    OperationAndReadLocked locked(*document);
    hfPostPixelInformation(document, imageType, point);
    return 0;
}

long HfDocumentController::PickUpColor(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect)
{
    if (!isValidDocument(document))
        return kNotDone;
    OperationAndReadLocked locked(*document);
    HfImage* image = document->GetImage(hfImageTypeMain);
    // The browser's full-size level, else the converter's: a converter tab has no level 3.
    hfImageResolution fullSize = hfImageResolutionBrowserFull;
    XpSharedPtr<HfPixmap> original;
    for (const hfImageResolution level : {hfImageResolutionBrowserFull, hfImageResolutionConverterFull})
    {
        original = image ? image->GetOriginalPixmap(level) : XpSharedPtr<HfPixmap>();
        // Set before the break, so fullSize names the level where the original was found, and the
        // lookups below use the same level.
        fullSize = level;
        if (original)
            break;
    }
    // Covers a missing image too, so image can be used without a test from here on.
    if (!original)
        return kNotDone;
    const XpRectTemplate<long> valid = image->GetValidImageRect(original->GetPixmapType(), fullSize);
    XpRectTemplate<long> unturned = rect;
    // The rectangle comes in as the user sees it, rotated, while the valid area is that of the
    // original. Without a cache there are no displayed dimensions to turn it by, and it is used as
    // given.
    if (const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, fullSize))
        unturned.ReverseRotateRect(long(document->GetImageInformation()->GetRotateDirection()), cache->Width(),
                                   cache->Height());
    if (!XpRectTemplate<long>::IsIntersected(unturned, valid))
        return kNotDone;
    // No colour is computed here: the notification carries the unrotated rectangle for its
    // receiver to work on.
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        document, hfNotifyColorPickedUp, XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(unturned)), false,
        true)));
    return 0;
}
