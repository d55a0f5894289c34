/*
 * Brings two pixmaps of a document's main image into being for print preview, one after the other:
 * a thumbnail in monitor colours, then a full-size one in the print colour space. NeedPixmap
 * starts the run, and each commit that Update receives goes through onCommitted to
 * continueRequest, which checks the cache and either queues what is still missing or ends the run.
 * The atomics for the pending flag, the requested type and the retried type carry the run's state
 * between threads. The document's operation lock is held around each step, so requests and commits
 * do not overlap.
 */
#include "HfViewPrintPreview.h"

#include <chrono>
#include <thread>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HfVersion.h"
#include "XpErrors.h"

namespace
{

// Carries a commit this view could not handle at once (the document was busy) back to it.
constexpr hfNotificationCode kRetryCommit = 29025;
// How long a dispatch thread lets the document's holder go on before the commit is looked at again.
constexpr auto kRetryDelay = std::chrono::milliseconds(20);
// What a request that gave up reports: the code the controller uses for pixmaps it cannot make.
constexpr long kPixmapNotMade = xperrNoMemory;

// Marks "nothing requested" and "nothing retried yet", so it has to differ from both cache types
// below.
constexpr hfPixmapType kNoPixmapType = static_cast<hfPixmapType>(0);
constexpr hfDevelopmentEffectFlags kPrintEffectFlags = 3;

HfConfiguration* configuration()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetConfiguration() : nullptr;
}

bool usesMonitorProfile()
{
    HfConfiguration* settings = configuration();
    return settings != nullptr && settings->IsUsedMonitorProfile();
}

} // namespace

HfViewPrintPreview::HfViewPrintPreview() : m_retryToken(new HfObject)
{
}

HfViewPrintPreview::~HfViewPrintPreview() = default;

// The two pixmaps live under separate types, so the requested type alone tells which half of the
// run is under way.
hfPixmapType HfViewPrintPreview::getDestPixmapType(bool full) const
{
    return full ? hfPixmapTypeCache8 : hfPixmapTypeCache9;
}

hfColorSpace HfViewPrintPreview::getDestColorSpace(bool full) const
{
    if (full)
    {
        return m_printColorSpace.load();
    }
    // With a monitor profile in use the preview is made in Adobe RGB, and internalNeedPixmap sends
    // the profile's path along with the request.
    return usesMonitorProfile() ? hfColorSpaceAdobeRGB : hfColorSpaceSRGB;
}

// Gives an empty pointer unless a complete pixmap in the wanted colour space exists;
// continueRequest uses that as its test for what is still to be made.
XpSharedPtr<HfPixmap> HfViewPrintPreview::GetPixmapCache(bool full) const
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return XpSharedPtr<HfPixmap>();
    }
    const hfPixmapType type = getDestPixmapType(full);
    const hfColorSpace colorSpace = getDestColorSpace(full);
    // A pixmap in another colour space counts as missing, so a changed print colour space leads to
    // a new conversion even though an old full-size pixmap is still cached.
    const auto ready = [&](hfImageResolution level)
    {
        XpSharedPtr<HfPixmap> pixmap = controller->GetPixmap(document, type, hfImageTypeMain, level, false);
        return pixmap && pixmap->GetColorSpace() == colorSpace && pixmap->GetTileArray().IsValid()
                   ? pixmap
                   : XpSharedPtr<HfPixmap>();
    };
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        // The full size first: a print pixmap made there is never taken for a smaller one.
        for (hfImageResolution level : {hfImageResolutionConverterFull, hfImageResolutionThumbnail})
        {
            if (XpSharedPtr<HfPixmap> pixmap = ready(level))
            {
                return pixmap;
            }
        }
        return XpSharedPtr<HfPixmap>();
    }
    // Goes up to and including the full size, so the lowest resolution that qualifies is returned.
    for (long level = hfImageResolutionThumbnail; level <= HfFullSizeResolution(); ++level)
    {
        if (XpSharedPtr<HfPixmap> pixmap = ready(static_cast<hfImageResolution>(level)))
        {
            return pixmap;
        }
    }
    return XpSharedPtr<HfPixmap>();
}

// Queues one conversion. The callers hold the document's operation lock, and a commit that reaches
// another thread before the transaction is stored finds that lock taken and is posted again. If
// nothing can be queued, this and continueRequest call each other, and the retry mark ends that: a
// preview refused twice in a row sets the error and stops.
void HfViewPrintPreview::internalNeedPixmap(bool full)
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return;
    }
    // A negative index means that no version is chosen, and the image keeps its current
    // parameters.
    const long versionIndex = m_versionIndex.load();
    if (versionIndex >= 0 && HfGetProgramKind() == HfProgramKind::Browser)
    {
        // The main image's parameters are replaced under the write lock and before the request is
        // made, so that the conversion starts from the chosen version.
        document->WriteLock();
        const HfVersionManager versions(*document->GetVersionManager());
        if (XpSharedPtr<HfVersionData> version =
                versions.GetVersionByIndex(static_cast<unsigned long>(versionIndex)))
        {
            document->GetImage(hfImageTypeMain)
                ->SetDevelopmentParameters(version->GetDevelopmentParameters());
        }
        document->WriteUnlock();
    }

    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = getDestPixmapType(full);
    request.m_imageType = hfImageTypeMain;
    request.m_colorSpace = getDestColorSpace(full);
    request.m_resolution = full ? HfFullSizeResolution() : hfImageResolutionThumbnail;
    request.m_singleResolution = true;
    request.m_visibleRect = XpRectTemplate<long>(0, 0, 0, 0);
    request.m_effectFlags = kPrintEffectFlags;
    request.m_oobFlags = 0;
    request.m_abortFirst = true;
    if (!full && usesMonitorProfile())
    {
        request.m_profilePath = configuration()->GetMonitorProfilePath();
    }
    request.m_aspectMode = 0;

    XpSharedPtr<HfTransaction> transaction = controller->NeedPixmap(document, request, false);
    {
        XpSingleLock lock(&m_transactionLock);
        m_transaction = transaction;
    }
    m_requestedPixmapType.store(request.m_pixmapType);
    if (!transaction)
    {
        // Nothing was queued, so no commit will come: take this as the commit.
        continueRequest(true);
    }
}

// Picks the next step from the cache alone, preview before full size. The flag is true when a
// conversion has just ended, or could not be queued, and false at the start of a run, when a
// missing pixmap is no sign of failure.
void HfViewPrintPreview::continueRequest(bool atCommit)
{
    bool full = false;
    if (!GetPixmapCache(false))
    {
        full = false;
    }
    else if (!GetPixmapCache(true))
    {
        full = true;
    }
    else
    {
        m_pixmapPending.store(0);
        m_requestedPixmapType.store(kNoPixmapType);
        return;
    }
    const hfPixmapType type = getDestPixmapType(full);
    if (atCommit && type == m_requestedPixmapType.load())
    {
        // Its conversion ended without a complete pixmap. A task that always fails would otherwise be
        // converted again at every commit.
        if (m_retriedPixmapType.load() == type)
        {
            // The error is stored before the pending flag drops, so a thread that sees the flag at
            // 0 can already read the error.
            m_error.store(kPixmapNotMade);
            m_pixmapPending.store(0);
            m_requestedPixmapType.store(kNoPixmapType);
            return;
        }
        m_retriedPixmapType.store(type);
    }
    internalNeedPixmap(full);
}

// Returns 1 while a conversion is awaited and 0 when both pixmaps are there or the run gave up.
// Without a valid document or a controller the flag is returned unchanged.
long HfViewPrintPreview::NeedPixmap(hfColorSpace printColorSpace)
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || !document->IsValid() || controller == nullptr)
    {
        return m_pixmapPending.load();
    }
    // Keeps a commit handled on a dispatch thread from interleaving with this request.
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (m_pixmapPending.load() || printColorSpace != m_printColorSpace.load())
    {
        controller->StopConvertTransaction(document);
        m_printColorSpace.store(printColorSpace);
    }
    // Set before continueRequest, which may clear it again at once: with both pixmaps cached, the
    // call returns 0 and queues nothing.
    m_pixmapPending.store(1);
    m_retriedPixmapType.store(kNoPixmapType);
    m_error.store(0);
    continueRequest(false);
    return m_pixmapPending.load();
}

void HfViewPrintPreview::Update(XpSharedPtr<HfNotification> notification)
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (notification->GetDocument().get() != document.get())
    {
        return;
    }
    const hfNotificationCode code = notification->GetId();
    if (code == hfNotifyConvertTaskFinished)
    {
        // Finished tasks refresh the screen while the preview is being made, but not during the
        // full-size conversion.
        if (m_requestedPixmapType.load() == hfPixmapTypeCache9)
        {
            UpdateUI();
        }
        return;
    }
    // The token belongs to this view, so a retry posted by another view of the same document is
    // not taken up here.
    const bool retry = code == kRetryCommit && notification->GetObject().get() == m_retryToken.get();
    if (code == hfNotifyConversionComplete || retry)
    {
        onCommitted(document);
    }
}

void HfViewPrintPreview::onCommitted(const XpSharedPtr<HfDocument>& document)
{
    if (!document || !m_pixmapPending.load())
    {
        return;
    }
    XpSyncObject* operation = document->GetOperationLockObjectPtr();
    if (operation->TryLock() != 0)
    {
        // The holder may be waiting for this very dispatch thread: never wait for it here.
        std::this_thread::sleep_for(kRetryDelay);
        HfPostNotify(XpSharedPtr<HfNotification>(
            new HfNotificationInternal(document, kRetryCommit, m_retryToken, false, true)));
        return;
    }
    bool handled = false;
    // Checked again because the run may have ended between the first look and the taking of the
    // lock.
    if (m_pixmapPending.load())
    {
        XpSharedPtr<HfTransaction> transaction;
        {
            XpSingleLock lock(&m_transactionLock);
            transaction = m_transaction;
        }
        // Another conversion of the document committed: ours is still running.
        if (!transaction || transaction->WasCommitted())
        {
            continueRequest(true);
            handled = true;
        }
    }
    // Released by hand, so no path may leave the block above early; it comes before UpdateUI so
    // that drawing code does not run under the operation lock.
    operation->Unlock();
    if (handled)
    {
        UpdateUI();
    }
}

void HfViewPrintPreview::RemovePixmapCacheForPrint()
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    if (HfDocumentController* controller = HfGetDocumentController())
    {
        controller->StopConvertTransaction(document);
    }
    // Both types are removed under one write lock, and the change is announced after its release,
    // so observers can lock the document themselves.
    document->WriteLock();
    HfImage* image = document->GetImage(hfImageTypeMain);
    image->RemovePixmapsByType(hfPixmapTypeCache8);
    image->RemovePixmapsByType(hfPixmapTypeCache9);
    document->WriteUnlock();
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyPixmapsChanged, XpSharedPtr<HfObject>(), false, true)));
}
