#pragma once

#include "XpMultiResolutionPixmap.h"

class XpRawRenderer;
class XpRawRendererSource;

// The preview of a raw file: its high resolution is the embedded screennail of the version, its full
// resolution is developed by the process's raw renderer source on the renderer pool, in two passes
// (the tiles of the visible rectangle first, whose crop goes to the disk cache, then the rest).
class XpMultiResolutionPixmapRAW : public XpMultiResolutionPixmap,
                                   public XpSelfSharedPtr<XpMultiResolutionPixmapRAW>
{
public:
    // Renderer objects are made on first use and kept to the end of the process.
    static constexpr long kRendererCount = 4;
    static constexpr long kTileSize = 256;

    // Makes the process's raw renderer source and pool when there are none yet.
    XpMultiResolutionPixmapRAW();

    // False without a thumbnail.
    bool Initialize(XpSharedPtr<XpMultiResolutionPixmap> self, const XpStringT<char>& path, XpFileType type,
                    long version, XpSizeTemplate<long> size, XpRotateDirection direction,
                    XpSharedPtr<XpPixmapBase> thumbnail) override;

    // Empty when the file is gone; throws xpPreviewErrorScreennailNotLoaded when nothing was loaded.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal> signal,
                                                        XpRectTemplate<long> rect) override;
    // Empty when the file is gone, cannot be opened or developed, or the queue was asked to suspend.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                        XpRectTemplate<long> rect) override;
};

// The process's raw renderer source and its pool of workers, made by the first raw preview.
extern XpSharedPtr<XpRawRendererSource> st_pRawRendererSource;
extern XpSharedPtr<XpRawRenderer> st_pRawRenderer;
