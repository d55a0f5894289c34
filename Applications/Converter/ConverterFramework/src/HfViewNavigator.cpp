/*
 * Keeps the picture, pixmap and visible rectangles that a navigator view draws from, and turns a
 * dragged frame into requests to the document controller. Update receives the notifications,
 * follows the active document and refreshes the rectangles from it before asking for a redraw. The
 * rectangles and the drag flag share one lock, and while a drag runs the frame belongs to
 * SetVisibleRect instead of the refresh. GetPixmap records the level it found, which decides how
 * the pixmap rectangle is measured and which conversion progress causes a redraw.
 */
#include "HfViewNavigator.h"

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfImage.h"
#include "HfObject.h"
#include "HfViewSettings.h"

namespace
{

// Order of preference for GetPixmap: the first level that has a pixmap wins, so the full converter
// level is reached when neither icon nor thumbnail exists.
constexpr hfImageResolution kNavigatorLevels[] = {hfImageResolutionIcon, hfImageResolutionThumbnail,
                                                   hfImageResolutionConverterFull};

} // namespace

HfViewNavigator::HfViewNavigator() = default;

HfViewNavigator::~HfViewNavigator() = default;

XpRectTemplate<long> HfViewNavigator::GetImageRect() const
{
    XpSingleLock lock(&m_lock);
    return m_imageRect;
}

XpRectTemplate<long> HfViewNavigator::GetPixmapRect() const
{
    XpSingleLock lock(&m_lock);
    return m_pixmapRect;
}

XpRectTemplate<long> HfViewNavigator::GetVisibleRect() const
{
    XpSingleLock lock(&m_lock);
    return m_visibleRect;
}

void HfViewNavigator::BeginDrag()
{
    // Under the lock, so that a refresh under way finishes before the drag owns the frame.
    XpSingleLock lock(&m_lock);
    m_isDragging = true;
}

void HfViewNavigator::EndDrag()
{
    XpSingleLock lock(&m_lock);
    m_isDragging = false;
}

void HfViewNavigator::SetVisibleRect(const XpRectTemplate<long>& rect)
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return;
    }
    {
        XpSingleLock lock(&m_lock);
        if (m_isDragging)
        {
            // During a drag the frame follows the request at once. Otherwise the stored frame
            // stays until a refresh reads it back from the view settings.
            m_visibleRect = rect;
        }
    }
    // A repeat of the last forwarded rectangle costs no further pixmap work.
    if (rect == m_lastRequestedRect)
    {
        return;
    }
    controller->SetVisibleRect(document, rect);
    controller->ReorderPixmap(document, hfImageTypeMain, rect);
    m_lastRequestedRect = rect;
}

XpSharedPtr<HfPixmapCache> HfViewNavigator::GetPixmap()
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return XpSharedPtr<HfPixmapCache>();
    }
    for (hfImageResolution level : kNavigatorLevels)
    {
        const XpSharedPtr<HfPixmapCache> pixmap = xpshared_dynamic_cast<HfPixmapCache>(
            controller->GetPixmap(document, hfPixmapTypeCache7, hfImageTypeMain, level, false));
        if (pixmap)
        {
            // refreshRectangles and the progress case of Update read this level later, so it has
            // to match the pixmap handed out.
            m_resolution = pixmap->GetResolution();
            return pixmap;
        }
    }
    return XpSharedPtr<HfPixmapCache>();
}

void HfViewNavigator::refreshRectangles(HfDocument& document)
{
    HfImage& image = *document.GetImage(hfImageTypeMain);
    const XpRectTemplate<long> imageRect = image.GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull);
    const XpRectTemplate<long> pixmapRect =
        image.GetValidImageRect(hfPixmapTypeCache7, static_cast<hfImageResolution>(m_resolution.load()));
    const XpRectTemplate<long> visibleRect = document.GetViewSettings()->GetVisibleRect();
    // The document is queried before this lock is taken. The drag test and the three writes share
    // one lock, so BeginDrag cannot slip in between them.
    XpSingleLock lock(&m_lock);
    if (m_isDragging)
    {
        return;
    }
    m_imageRect = imageRect;
    m_pixmapRect = pixmapRect;
    m_visibleRect = visibleRect;
}

void HfViewNavigator::refreshLocked(HfDocument& document)
{
    document.ReadLock();
    if (document.IsValid())
    {
        refreshRectangles(document);
    }
    document.ReadUnlock();
}

void HfViewNavigator::Update(XpSharedPtr<HfNotification> notification)
{
    if (!notification)
    {
        return;
    }
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    // Compares identity, not content; a notification without a document never counts as ours.
    const bool aboutMine = about && about.get() == GetDocument().get();
    switch (notification->GetId())
    {
    case hfNotifyDocumentLoaded:
    {
        HfDocumentManager* manager = HfGetDocumentManager();
        // A document that finishes loading while another one is active must not take over the
        // navigator.
        if (!about || manager == nullptr || manager->GetActiveDocument().get() != about.get())
        {
            return;
        }
        SetDocument(about);
        about->ReadLock();
        refreshRectangles(*about);
        about->ReadUnlock();
        UpdateUI();
        notification->Apply(true);
        break;
    }
    case hfNotifyShowNewPixmaps:
    case hfNotifyZoomChanged:
    case hfNotifyVisibleRectChanged:
    case hfNotifyDualPreviewSynchronized:
        if (aboutMine)
        {
            refreshLocked(*about);
            UpdateUI();
        }
        break;
    case hfNotifyDocumentClosed:
        if (aboutMine)
        {
            SetDocument(XpSharedPtr<HfDocument>());
            UpdateUI();
        }
        break;
    case hfNotifyConversionProgress:
        if (notification->GetNotificationType() == xfNotificationTypeInternal)
        {
            // The cast gives null for an object of another type or for none, and the notification
            // is then ignored.
            const auto* updated = dynamic_cast<const HfUpdateRect*>(notification->GetObject().get());
            if (updated != nullptr && updated->m_resolution == m_resolution.load())
            {
                UpdateUI();
            }
        }
        break;
    default:
        break;
    }
}
