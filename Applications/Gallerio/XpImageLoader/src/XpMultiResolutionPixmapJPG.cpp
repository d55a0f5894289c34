/*
 * Serves two resolutions of one image by decoding its file through the image I/O object. Both
 * loads reuse a live pixmap when there is one; otherwise they take a snapshot with BeginStep,
 * decode, publish the result against that snapshot and then notify the preview. A file that is not
 * available gives a null pointer, while a failed decode throws.
 */
#include "XpMultiResolutionPixmapJPG.h"

#include "XpFileOperation.h"

bool XpMultiResolutionPixmapJPG::Initialize(XpSharedPtr<XpMultiResolutionPixmap> self,
                                            const XpStringT<char>& path, XpFileType type, long,
                                            XpSizeTemplate<long> size, XpRotateDirection direction,
                                            XpSharedPtr<XpPixmapBase> thumbnail)
{
    // The incoming version is ignored and 0 is passed on.
    return InitializeCommon(self, path, type, 0, size, direction, thumbnail);
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmapJPG::LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal>,
                                                                                XpRectTemplate<long>)
{
    // This comes before the file check, so a live pixmap is returned even when the file has gone.
    if (const XpSharedPtr<XpPixmapBase> live = LiveHighResolution())
        return live;
    if (!XpFileOperation::IsFileAvailable(m_path))
        return XpSharedPtr<XpPixmapBase>();
    const StepStart start = BeginStep();
    const long ratio = CalcReasonableShrinkRatio(start.size, kHighResolutionLimit);
    XpPixmapCache* decoded =
        m_imageIo
            ? m_imageIo->LoadByPathname(m_path,
                                        XpSizeTemplate<long>(start.size.w / ratio, start.size.h / ratio),
                                        nullptr, true, true)
            : nullptr;
    if (decoded == nullptr)
        throw xpPreviewErrorHighNotDecoded;
    const XpSharedPtr<XpPixmapBase> pixmap = PublishHighResolution(XpSharedPtr<XpPixmapBase>(decoded), start);
    NotifyUpdatePreview(m_version);
    return pixmap;
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmapJPG::LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                                                XpRectTemplate<long> rect)
{
    if (!XpFileOperation::IsFileAvailable(m_path))
        return XpSharedPtr<XpPixmapBase>();
    XpSharedPtr<XpPixmapBase> pixmap = LiveFullResolution();
    if (!pixmap)
    {
        const StepStart start = BeginStep();
        if (!TestFullDecodeAffordable(start.size))
            throw xpPreviewErrorFullNotDecoded;
        XpPixmapCache* decoded =
            m_imageIo ? m_imageIo->LoadByPathname(m_path, start.size, nullptr, true, true) : nullptr;
        if (decoded == nullptr)
            throw xpPreviewErrorFullNotDecoded;
        pixmap = PublishFullResolution(XpSharedPtr<XpPixmapBase>(decoded), start, &rect);
        NotifyUpdatePreview(m_version);
        // The decoded pixmap is already published, so a raised signal skips just the disk cache.
        if (signal && signal->TestActive())
            return pixmap;
    }
    // A live pixmap also gets here, so a new rect is registered without decoding again.
    RegisterDiskCache(pixmap, rect);
    return pixmap;
}
