/*
 * Leaves the dual preview: stops the second image's conversion where it has its own, empties that
 * image, switches the mode off and posts the change.
 */
#include "HfDocumentController.h"

#include "HfApplication.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpErrors.h"
#include "XpSyncObject.h"

long HfDocumentController::EndDualPreviewMode(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfImage* main = document->GetImage(hfImageTypeMain);
    HfImage* second = document->GetImage(hfImageTypeDualPreview);

    // Released again before the abort, which waits for the conversion and must not do so with the
    // document locked.
    document->ReadLock();
    const bool on = document->GetViewSettings()->IsDualPreviewMode();
    const bool mainLinked = main->IsLinked();
    document->ReadUnlock();
    if (!on)
        return xperrGeneric;

    // The converter's second image always converts on its own; in the browser a linked one shares the
    // main image's transaction, which goes on.
    if (HfGetProgramKind() == HfProgramKind::Converter || !mainLinked)
        abortConvertTransaction(document, hfImageTypeDualPreview, true);

    document->WriteLock();
    // Comes before the pixmaps are removed, so that the second image no longer shares any with the
    // main one when it is emptied.
    if (HfGetProgramKind() == HfProgramKind::Browser)
        second->UnlinkedImage(true);
    second->RemovePixmaps();
    second->ClearHistogram();
    second->ClearSelectedAreaHistogram();
    document->GetViewSettings()->SetDualPreviewMode(false);
    document->WriteUnlock();

    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        document, hfNotifyDualPreviewSwitched, XpSharedPtr<HfObject>(new HfData<bool>(false)), false, true)));
    return 0;
}
