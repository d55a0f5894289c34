/*
 * Forwards to PostNotification only those notifications that concern this frame's own valid
 * document, and ignores the others.
 */
#include "HfViewFrame.h"

#include "HfDocument.h"
#include "HfNotificationCodes.h"

HfViewFrame::HfViewFrame() = default;

HfViewFrame::~HfViewFrame() = default;

void HfViewFrame::Update(XpSharedPtr<HfNotification> notification)
{
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    // Identity is compared by raw pointer, so a notification about another document ends here
    // before its validity is read.
    if (!about || about.get() != GetDocument().get() || !about->IsValid())
    {
        return;
    }
    switch (notification->GetNotificationType())
    {
    case xfNotificationTypeInternal:
        switch (notification->GetId())
        {
        case hfNotifyDocumentLoaded:
        case hfNotifyShowNewPixmaps:
        case hfNotifyDevelopAgain:
        case hfNotifyZoomChanged:
        case hfNotifyDualPreviewSwitched:
        case hfNotifyPixelInformationReady:
            PostNotification(notification);
            break;
        default:
            break;
        }
        break;
    // Progress notifications pass whatever their id, and are marked with Apply(true), unlike the
    // internal ones.
    case xfNotificationTypeProgress:
        PostNotification(notification);
        notification->Apply(true);
        break;
    default:
        break;
    }
}
