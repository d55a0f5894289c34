/*
 * Loads a raw image as a ready-made screennail for high resolution, or develops it tile by tile
 * for full resolution. Objects of this class share one source and one renderer, created by the
 * first constructor. A full load aims the source at the file, sets the rotation and opens it
 * before rendering. The requested rect is rendered and shown first, then the rest of the image,
 * with a preview notice after each stage.
 */
#include "XpMultiResolutionPixmapRAW.h"

#include <mutex>

#include "XpFileOperation.h"
#include "XpImageLoaderUtility.h"
#include "XpRawRenderer.h"
#include "XpRawRendererSource.h"

XpSharedPtr<XpRawRendererSource> st_pRawRendererSource;
XpSharedPtr<XpRawRenderer> st_pRawRenderer;

namespace
{

// A ZRW of the first generation, which the source converts before reading it.
constexpr XpFileType kFirstGenerationZrw = static_cast<XpFileType>(0x10030401);

std::mutex& RendererSetUpLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

XpMultiResolutionPixmapRAW::XpMultiResolutionPixmapRAW()
{
    // Constructors may run on several threads; the lock keeps two of them from both finding the
    // pointers empty.
    std::lock_guard<std::mutex> hold(RendererSetUpLock());
    if (!st_pRawRendererSource)
        st_pRawRendererSource = XpSharedPtr<XpRawRendererSource>(new XpRawRendererSource());
    if (!st_pRawRenderer)
    {
        st_pRawRenderer = XpRawRenderer::CreateInstance();
        // The worker count must match the renderer count given to the source in
        // LoadPixmap_ResolutionFull, or two workers could run the same engine renderer at once.
        st_pRawRenderer->Initialize(kRendererCount);
    }
}

bool XpMultiResolutionPixmapRAW::Initialize(XpSharedPtr<XpMultiResolutionPixmap> self,
                                            const XpStringT<char>& path, XpFileType type, long version,
                                            XpSizeTemplate<long> size, XpRotateDirection direction,
                                            XpSharedPtr<XpPixmapBase> thumbnail)
{
    // Unlike the JPG class, this one refuses to start without a thumbnail.
    if (!thumbnail)
        return false;
    return InitializeCommon(self, path, type, version, size, direction, thumbnail);
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmapRAW::LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal>,
                                                                                XpRectTemplate<long>)
{
    if (const XpSharedPtr<XpPixmapBase> live = LiveHighResolution())
        return live;
    if (!XpFileOperation::IsFileAvailable(m_path))
        return XpSharedPtr<XpPixmapBase>();
    const StepStart start = BeginStep();
    const XpSharedPtr<XpPixmapBase> screennail = LoadScreennail(m_path, m_version, 1, start.size);
    if (!screennail)
        throw xpPreviewErrorScreennailNotLoaded;
    const XpSharedPtr<XpPixmapBase> pixmap = PublishHighResolution(screennail, start);
    NotifyUpdatePreview(m_version);
    return pixmap;
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmapRAW::LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                                                XpRectTemplate<long> rect)
{
    if (const XpSharedPtr<XpPixmapBase> live = LiveFullResolution())
        return live;
    if (!XpFileOperation::IsFileAvailable(m_path))
        return XpSharedPtr<XpPixmapBase>();
    const StepStart start = BeginStep();
    const XpSharedPtr<XpRawRendererSource> source = st_pRawRendererSource;
    const XpSharedPtr<XpRawRenderer> renderer = st_pRawRenderer;
    // Does nothing when the source already holds this file and version, so tiles finished by an
    // earlier call are kept; another file or version closes the old one first.
    source->Initialize(m_path, kRendererCount, m_fileType == kFirstGenerationZrw, m_version, kTileSize);
    // The source turns what it renders as the step began; a turn since is applied on publication.
    source->SetRotateDirection(start.direction);
    // After a cancel or failure the source remembers the step it reached, and the next call for
    // the same file and version resumes there.
    if (!source->Open(signal))
        return XpSharedPtr<XpPixmapBase>();

    const XpRectTemplate<long> whole(0, 0, start.size.w, start.size.h);
    bool cropHeld = false;
    if (rect == DiskCacheRect())
    {
        StampDiskCache();
        // A matching rect is not enough: the crop's pixmap must still be held to skip the first
        // render.
        cropHeld = bool(DiskCachePixmap());
    }
    if (!cropHeld)
    {
        if (!renderer->Render(source, rect, whole, signal))
            return XpSharedPtr<XpPixmapBase>();
        const XpSharedPtr<XpPixmapBase> visible = source->GetPixmap();
        if (!visible)
            return XpSharedPtr<XpPixmapBase>();
        RegisterDiskCacheFromStep(visible, rect, start);
        NotifyUpdatePreview(m_version);
    }
    // Tiles completed above are not rendered again: if 12 of 100 met the rect, 88 remain.
    if (!renderer->Render(source, whole, whole, signal))
        return XpSharedPtr<XpPixmapBase>();
    const XpSharedPtr<XpPixmapBase> developed = source->GetPixmap();
    if (!developed)
        return XpSharedPtr<XpPixmapBase>();
    const XpSharedPtr<XpPixmapBase> pixmap = PublishFullResolution(developed, start, nullptr);
    if (!pixmap)
        return pixmap;
    NotifyUpdatePreview(m_version);
    return pixmap;
}
