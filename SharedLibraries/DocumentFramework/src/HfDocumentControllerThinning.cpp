#include "HfDocumentController.h"

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfTile.h"
#include "HfTransaction.h"
#include "HfViewSettings.h"
#include "KxfContext.h"

namespace
{

constexpr long kNoDocumentReader = 0x8402;

} // namespace

long HfDocumentController::ChangeMabikiMode(XpSharedPtr<HfDocument> document, long mode)
{
    if (!document)
        return 0;
    const tavu_ostrel_utility::KXF* context = document->FindKXF();
    if (context == nullptr || context->IsHalfSize() == (mode != 0))
        return 0;

    // Nothing may still convert from the context that is about to go.
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    if (HfConvertManager* converts = HfGetConvertManager())
        converts->WaitUntilIdle();

    // Parked while still valid: the state of a document that is not valid counts as parked already.
    if (HfDocumentManager* documents = HfGetDocumentManager())
        documents->ParkCurrentDocument(document);
    document->WriteLock();
    document->Valid(false);
    for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
    {
        HfImage& image = *document->GetImage(type);
        image.RemovePixmaps();
        image.SetConvertTransaction(XpSharedPtr<HfTransaction>());
        image.SetHistogramTransaction(XpSharedPtr<HfTransaction>());
    }
    document->GetViewSettings()->SetVisibleRect(XpRectTemplate<long>(0, 0, 0, 0));
    document->WriteUnlock();

    const XpSharedPtr<HfDocumentReader> reader = document->GetDocumentReader();
    if (!reader)
    {
        XpSharedPtr<HfNotificationError> error(new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
        error->SetMessage(
            HfFindStringWithArgs("Errors/DocumentRead/NonSupportedFile", document->GetName().GetBuffer()));
        HfPostNotify(error);
        return kNoDocumentReader;
    }
    // A reader loads once: a fresh one of the same kind reads the file again.
    const XpSharedPtr<HfDocumentReader> fresh = HfDocumentManager::CreateDocumentReader(document->GetDocumentType());
    if (!fresh)
        return kNoDocumentReader;
    document->SetDocumentReader(fresh);
    return fresh->LoadOnCallingThread(document);
}
