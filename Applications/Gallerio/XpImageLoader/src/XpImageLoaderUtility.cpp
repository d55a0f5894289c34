/*
 * Works out which part of an image lands where in a view, turns display pixmaps a quarter, and
 * loads a screen-sized picture from a raw file. GetCropRect treats both axes alike through
 * CropAxis; its ratio is image units per view unit, and 0 means that the whole image is fitted.
 * LoadScreennail reads the tags first, and they decide between a raw decode by path and the JPEG
 * stored for the requested version.
 */
#include "XpImageLoaderUtility.h"

#include <climits>
#include <cmath>

#include "XpFile.h"
#include "XpFormatChecker.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPixmapTools.h"
#include "XpRange.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

namespace
{

// Sizes and zooms from the caller stay far inside int; a wild value is held at the edge rather than
// turned into undefined behaviour.
int ClampToInt(double value)
{
    // The negated test also catches NaN, for which every ordered comparison is false; it becomes 0
    // instead of reaching the cast.
    if (!(value > double(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

int ClampToInt(long value)
{
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

struct AxisCrop
{
    XpRange source;
    XpRange destination;
};

// The ratio must not be 0, as it is divided by. The destination length follows from the source
// after the shift, not from the view: a view of 100 at ratio 2 asks for 200 source units, and if
// 150 of them are left after the shift, the destination is 150 / 2 = 75 long.
AxisCrop CropAxis(long imageLength, long viewLength, long point, double ratio)
{
    AxisCrop crop;
    crop.source = XpRange(0, ClampToInt(std::trunc(double(viewLength) * ratio)));
    crop.source.ShiftRange(ClampToInt(point), XpRange(0, ClampToInt(imageLength)));
    const double k = 1.0 / ratio;
    const double scaled = double(crop.source.GetDistance()) * k;
    // A tiny source still gets one destination unit: 1 unit at ratio 4 scales to 0.25, which would
    // truncate to 0.
    const int length = scaled >= 1.0 ? ClampToInt(std::trunc(scaled)) : 1;
    crop.destination = XpRange(0, ClampToInt(viewLength));
    crop.destination.SetLength(length);
    return crop;
}

const XpPixmapCache* AsDisplayPixmap(const XpPixmapBase* pixmap)
{
    return dynamic_cast<const XpPixmapCache*>(pixmap);
}

} // namespace

std::pair<XpRectTemplate<long>, XpRectTemplate<long>> GetCropRect(XpSizeTemplate<long> image,
                                                                  XpSizeTemplate<long> view,
                                                                  XpPointTemplate<long> point, double ratio)
{
    XpRectTemplate<long> source;
    XpRectTemplate<long> destination;
    if (ratio == 0.0)
    {
        source = XpRectTemplate<long>(0, 0, image.w, image.h);
        destination = source;
        destination.FitInsideAndArrangeCenter(XpRectTemplate<long>(0, 0, view.w, view.h));
    }
    else
    {
        const AxisCrop x = CropAxis(image.w, view.w, point.x, ratio);
        const AxisCrop y = CropAxis(image.h, view.h, point.y, ratio);
        source = XpRange::CreateRect(x.source, y.source);
        destination = XpRange::CreateRect(x.destination, y.destination);
    }
    if (source.IsEmpty())
        source.Inflate(1, 1);
    if (destination.IsEmpty())
        destination.Inflate(1, 1);
    return {source, destination};
}

XpSharedPtr<XpPixmapBase> RotatePixmap(XpSharedPtr<XpPixmapBase> pixmap, bool clockwise)
{
    // The cast gives null both for an empty pointer and for a pixmap of another class, so either
    // yields an empty result.
    const XpPixmapCache* source = AsDisplayPixmap(pixmap.get());
    if (source == nullptr)
        return XpSharedPtr<XpPixmapBase>();
    XpPixmapCache* turned =
        clockwise
            ? XpPixmapTools::RotatePixmap<XpPixmapTools::RotateRight90<XpPixmapCache>, XpPixmapTools::CopyXpint32u>(
                  source)
            : XpPixmapTools::RotatePixmap<XpPixmapTools::RotateLeft90<XpPixmapCache>, XpPixmapTools::CopyXpint32u>(
                  source);
    return XpSharedPtr<XpPixmapBase>(turned);
}

XpSharedPtr<XpPixmapCache> LoadScreennail(const XpStringT<char>& path, long version, long scale,
                                          XpSizeTemplate<long> target)
{
    XpFile file;
    if (file.Open(path, XpAbstractFile::modeRead, 1) != 0)
        return XpSharedPtr<XpPixmapCache>();
    XpTiffTagManager tags;
    if (!tags.Load(file, XpTiffTagManager::makerNoteParseAlways))
        return XpSharedPtr<XpPixmapCache>();

    unsigned short orientation = 0;
    if (const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0))
        XpImageIo::getShortValue(ifd0, XpTiffTagManager::tagOrientation, &orientation, false);
    // The box is passed as longer by shorter whatever the target's shape, so 600 by 800 becomes
    // 800 by 600; the JPEG below is turned only after decoding.
    const long longer = target.w > target.h ? target.w : target.h;
    const long shorter = target.w > target.h ? target.h : target.w;

    // Without a history IFD the raw reader opens the path itself, so this handle is closed first;
    // version and orientation are not used here.
    if (tags.GetHistoryIFD() == nullptr)
    {
        file.Close();
        XpImageIoKXF_RAW reader(XpFormatChecker::GetFileTypeQuickly(path));
        return XpSharedPtr<XpPixmapCache>(
            reader.LoadByPathname(path, longer, shorter, scale, nullptr, true, true));
    }

    // A negative version is stopped before the cast, which would turn -1 into a huge index.
    const XpTiffTagIFD* ifd = version >= 0 ? tags.GetNthPicVersionIFD(static_cast<unsigned long>(version)) : nullptr;
    if (ifd == nullptr || ifd->FindTagData(XpTiffTagManager::tagJpegInterchangeFormat, false) == nullptr)
        return XpSharedPtr<XpPixmapCache>();
    // The tag's offset is added to the IFD's own loading offset. Going through uint32_t keeps
    // offsets from 2 GB up positive: -2147483648 becomes 2147483648.
    const long long position =
        ifd->GetIfdOffsetAsOfLoading() +
        static_cast<long long>(static_cast<uint32_t>(ifd->FindLong(XpTiffTagManager::tagJpegInterchangeFormat, false)));

    XpImageIoJpeg reader;
    reader.m_targetWidth = longer;
    reader.m_targetHeight = shorter;
    XpPixmapCache* pixmap = reader.Load(&file, position, scale, nullptr, false, false);
    if (pixmap == nullptr)
        return XpSharedPtr<XpPixmapCache>();
    if (tags.IsAdobeRGB())
        XpImageIo::aRGB_to_sRGB(pixmap);
    return XpSharedPtr<XpPixmapCache>(reader.rotateXpPixmapCache(pixmap, orientation));
}
