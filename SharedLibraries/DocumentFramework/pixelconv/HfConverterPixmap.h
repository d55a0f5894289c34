#pragma once

#include "HfConverter.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfRotateImage.h"
#include "OWPixmap.h"
#include "HfTile.h"
#include "XpErrors.h"

// The tile converter of the pixel conversion family: Src is the engine-output pixmap, Dst a display
// cache or an output pixmap, Conv an HfPixelConverter. Convert builds a fresh pixel converter per tile,
// so a tone-curve edit between two tiles reaches the later one; the object itself is only read, and
// any number of workers may convert tiles through it at once. A tile once started is finished: Abort
// is the base's.
template <class Src, class Dst, class Conv>
class HfConverterPixmap : public HfConverter
{
public:
    HfConverterPixmap(hfRotateDirection direction, unsigned long flags)
        : m_imageType(hfImageTypeMain), m_rotateDirection(direction), m_oobFlags(flags)
    {
    }

    // Keeps the image type; the document and the extra pointer are not used.
    long Initialize(XpSharedPtr<HfDocument>, hfImageType imageType, const void*) override
    {
        m_imageType = imageType;
        return 0;
    }

    // 0; hferrPixmapGone, nothing touched, when either tile's pixmap is gone; xperrGeneric without
    // the document's image.
    long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                 XpSharedPtr<HfTile> destination) override
    {
        HfImage* image = document ? document->GetImage(m_imageType) : nullptr;
        if (image == nullptr || !source || !destination)
            return image == nullptr ? long(xperrGeneric) : long(hferrPixmapGone);
        return ConvertTile(*image, *source, *destination);
    }

    // Convert for an image already looked up.
    long ConvertTile(HfImage& image, const HfTile& source, const HfTile& destination) const
    {
        XpSharedPtr<HfPixmap> sourcePixmap = source.GetPixmap().lock();
        XpSharedPtr<HfPixmap> destinationPixmap = destination.GetPixmap().lock();
        if (!sourcePixmap || !destinationPixmap)
            return hferrPixmapGone;
        const XpRectTemplate<long> sourceRect = source.GetRect();
        const XpRectTemplate<long> destinationRect = destination.GetRect();
        // The factory guarantees the kinds.
        const Src& in = static_cast<const Src&>(*sourcePixmap);
        Dst& out = static_cast<Dst&>(*destinationPixmap);
        Conv converter(image, long(m_oobFlags));
        HfRotateImage<Src, Dst, Conv>()(in, out, converter, sourceRect, destinationRect, m_rotateDirection);
        converter.FlushHistograms();
        return 0;
    }

    hfImageType GetImageType() const { return m_imageType; }
    hfRotateDirection GetRotateDirection() const { return m_rotateDirection; }
    unsigned long GetOobFlags() const { return m_oobFlags; }

protected:
    hfImageType m_imageType;
    hfRotateDirection m_rotateDirection;
    unsigned long m_oobFlags;
};
