#pragma once

#include "XpMultiResolutionPixmap.h"

// The preview of a JPEG or TIFF file, decoded through the image foundation's reader: a reduced
// decode whose longer side is at most 1500 pixels, then the whole picture.
class XpMultiResolutionPixmapJPG : public XpMultiResolutionPixmap,
                                   public XpSelfSharedPtr<XpMultiResolutionPixmapJPG>
{
public:
    XpMultiResolutionPixmapJPG() = default;

    // Stores version 0 whatever it is given; accepted without a thumbnail (it paints black until
    // something loads).
    bool Initialize(XpSharedPtr<XpMultiResolutionPixmap> self, const XpStringT<char>& path, XpFileType type,
                    long version, XpSizeTemplate<long> size, XpRotateDirection direction,
                    XpSharedPtr<XpPixmapBase> thumbnail) override;

    // Empty when the file is gone; throws xpPreviewErrorHighNotDecoded when nothing was decoded.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal> signal,
                                                        XpRectTemplate<long> rect) override;
    // Empty when the file is gone; throws xpPreviewErrorFullNotDecoded when nothing was decoded and for
    // a picture too large to decode at all. Keeps the crop of rect in the disk cache.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                        XpRectTemplate<long> rect) override;
};
