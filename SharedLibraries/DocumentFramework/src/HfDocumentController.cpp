#include "HfDocumentController.h"

#include <algorithm>
#include <string>

#include "CommandEncode.h"
#include "HfApplication.h"
#include "HfConverterDocumentModel.h"
#include "HfConvertManager.h"
#include "HfDocumentReader.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HfTransactionAbort.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "XpThread.h"
#include "URLEncode.h"

namespace
{

enum : long
{
    // The memory family's "nothing to work with": the document has no reader.
    hferrNoDocumentReader = 0x8402,
};

// Aborted work sorts behind everything else.
constexpr long kAbortedPriority = 1000000;
// The workers get this long to notice an abort before anybody waits.
constexpr unsigned long kAbortGraceMilliseconds = 200;
// Seconds; a conversion that does not stop by then is left to finish on its own.
constexpr unsigned long kAbortWaitSeconds = 10;

std::string toStd(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// ---- Notifications -------------------------------------------------------------------------------

void postInternal(const XpSharedPtr<HfDocument>& document, hfNotificationCode code)
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, code, XpSharedPtr<HfObject>(), false, true)));
}

XpSharedPtr<HfNotificationError> postReadError(const XpSharedPtr<HfDocument>& document,
                                               const XpStringT<char>& message)
{
    XpSharedPtr<HfNotificationError> error(
        new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
    error->SetMessage(message);
    HfPostNotify(error);
    return error;
}

} // namespace

std::atomic<int> g_readOnOpen{1};
std::atomic<int> g_bNotifyOnPixmapsChanged{1};

bool HfAbortRunningTransaction(const XpSharedPtr<HfTransaction>& transaction)
{
    if (!transaction || transaction->WasCommitted())
        return false;
    transaction->Abort();
    for (unsigned long i = 0, count = transaction->GetTransationObjectCount(); i < count; ++i)
    {
        if (XpSharedPtr<HfTransactionObject> object = transaction->GetTransactionObject(i))
            object->SetPriority(kAbortedPriority);
    }
    if (HfConvertManager* manager = HfGetConvertManager())
        manager->SortTasks();
    return true;
}

HfDocumentController::HfDocumentController() = default;

HfDocumentController::~HfDocumentController() = default;

bool HfDocumentController::isValidDocument(const XpSharedPtr<HfDocument>& document)
{
    return document && document->IsValid();
}

XpSharedPtr<HfDocument> HfDocumentController::OpenDocument(const XpStringT<char>& path, long& error,
                                                           HfDocumentManager::CreateCallback callback)
{
    error = xperrFileOpenFailed;
    HfApplication* application = HfGetApplication();
    if (application == nullptr)
        return XpSharedPtr<HfDocument>();
    HfDocumentManager* manager = application->GetDocumentManager();
    // The converter shows one document at a time and reads it right here.
    const bool converter = HfGetProgramKind() == HfProgramKind::Converter;

    XpStringT<char> documentPath = path;
    long created = 0;
    XpSharedPtr<HfDocument> document;
    const bool read = g_readOnOpen.load() != 0;
    XpSharedPtr<HfDocSummary> earlierTab;
    if (converter)
    {
        earlierTab = manager->GetDocSummaryByPath(documentPath);
        HfConverterDocumentModel* model = HfGetConverterDocumentModel();
        if (!read)
        {
            // Only the tab: the shown document stays shown and current.
            document = manager->CreateDocumentByPath(documentPath, true, callback, created, false);
        }
        else
        {
            if (const XpSharedPtr<HfDocument> current = model->GetCurrentDocument())
            {
                EndDualPreviewMode(current);
                CloseDocument(current);
            }
            document = model->CreateDocumentByPath(documentPath, callback, created);
        }
    }
    else
    {
        documentPath = URLEncode::Decode(URLEncode::GetPureURL(path));
        const long version = CommandEncode::XpStringToXpInt32(
            URLEncode::Decode(URLEncode::GetURLData(path, URLEncode::Encode(CommandEncode::KEY_VERSION))));
        if (version != -1)
            HfDocumentReaderKXF::path_version_map.Set(documentPath, static_cast<unsigned long>(version));
        document = manager->CreateDocumentByPath(documentPath, true, callback, created, false);
    }
    if (!document)
    {
        // A failed conversion of a first-generation file was reported by the manager.
        if (created == 0)
        {
            const XpStringT<char> name = XpPathUtil::GetFileFullNameForDisplay(documentPath);
            postReadError(XpSharedPtr<HfDocument>(),
                          HfFindStringWithArgs("Errors/DocumentRead/NonSupportedFile", name.GetBuffer()))
                ->Wait(XP_INFINITE);
        }
        return XpSharedPtr<HfDocument>();
    }
    if (converter && !read)
    {
        error = 0;
        return XpSharedPtr<HfDocument>();
    }

    HfTransactionManager* transactions = application->GetTransactionManager();
    XpSharedPtr<HfTransaction> transaction;
    XpSharedPtr<HfDocumentReader> reader = document->GetDocumentReader();
    long code = 0;
    // The converter's first-open message comes once per tab.
    bool firstRead = true;
    if (converter)
    {
        if (const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary())
            firstRead = !summary->m_isParked;
        // Without a reader, OpenDocument(document) tells the user and gives the code.
        code = reader ? reader->LoadAndWait(document) : OpenDocument(document);
    }
    else
    {
        transaction = transactions->BeginTransaction(document);
        if (reader)
            transaction->AddTransactionObject(reader);
        code = OpenDocument(document);
        if (code == 0)
            code = transaction->WaitComplete(XP_INFINITE);
        if (code == 0)
            code = reader->GetCompleteCode();
    }

    if (code == 0 && firstRead)
    {
        const char* key = nullptr;
        const char* signature = nullptr;
        if (document->GetDocumentType() == hfDocumentTypeJPEG)
        {
            key = "Messages/DocumentRead/OpenJPEGFileAtFirst";
            signature = "OpenJPEGFileAtFirst";
        }
        else if (document->GetDocumentType() == hfDocumentTypeTIFF)
        {
            key = "Messages/DocumentRead/OpenTIFFFileAtFirst";
            signature = "OpenTIFFFileAtFirst";
        }
        if (key != nullptr)
        {
            XpSharedPtr<HfNotificationInformation> information(
                new HfNotificationInformation(document, hfNotifyRead, XpSharedPtr<HfObject>()));
            information->SetMessage(HfFindString(key));
            information->SetCheckMessage(HfFindString("Messages/NotDisplayedAgain"));
            information->SetCheckSignature(signature);
            HfPostNotify(information);
            information->Wait(XP_INFINITE);
        }
    }

    error = code;
    if (code != 0)
    {
        manager->RemoveDocument(document);
        const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
        if (converter && !earlierTab && document->HasTabSummary())
            manager->EraseDocSummary(summary);
        document = XpSharedPtr<HfDocument>();
    }
    if (transaction)
        transactions->EndTransaction(transaction);
    return document;
}

long HfDocumentController::OpenDocument(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return xperrFileOpenFailed;
    XpSharedPtr<HfDocumentReader> reader = document->GetDocumentReader();
    if (!reader)
    {
        postReadError(document, HfFindStringWithArgs("Errors/DocumentRead/NonSupportedFile",
                                                     document->GetName().GetBuffer()));
        return hferrNoDocumentReader;
    }
    const long code = reader->Load(document);
    if (code != 0)
        postReadError(document, HfFindStringWithErrorCode(code, document->GetName().GetBuffer()));
    return code;
}

long HfDocumentController::CloseDocument(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    HfDocumentManager* manager = HfGetDocumentManager();
    // The converter takes the document out of its one place before emptying it, and keeps its working
    // file and its history.
    const bool converter = HfGetProgramKind() == HfProgramKind::Converter;
    if (converter)
    {
        if (manager != nullptr)
            manager->RemoveDocument(document);
    }
    else
    {
        RemoveTempFile(document);
    }

    document->WriteLock();
    document->Valid(false);
    if (!converter)
        document->GetCommandHistory()->ClearAllCommands();
    for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
    {
        HfImage* image = document->GetImage(type);
        image->RemovePixmaps();
        image->SetConvertTransaction(XpSharedPtr<HfTransaction>());
        image->SetHistogramTransaction(XpSharedPtr<HfTransaction>());
    }
    document->WriteUnlock();

    if (converter)
    {
        postInternal(document, hfNotifyDocumentClosed);
        return 0;
    }
    bool wasActive = false;
    if (manager != nullptr)
    {
        wasActive = manager->GetActiveDocument() == document;
        manager->RemoveDocument(document);
    }
    postInternal(document, hfNotifyDocumentClosed);
    if (wasActive)
    {
        if (XpSharedPtr<HfDocument> active = manager->GetActiveDocument())
            postInternal(active, hfNotifyActiveDocumentChanged);
    }
    return 0;
}

long HfDocumentController::RemoveTempFile(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return xperrFileBadPath;
    // Only a converted first-generation file reads from a path other than its own.
    if (toStd(document->GetPath()) == toStd(document->GetOrgPath()))
        return xperrFileBadPath;
    return XpFileOperation::RemoveFile(document->GetPath(), false, false, nullptr);
}

// Undo and redo read the history's last command and then move it: under the operation lock, two of
// them never take the same command.
long HfDocumentController::Undo(XpSharedPtr<HfDocument> document)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    return document->GetCommandProcessor()->UndoCommand(document->GetCommandHistory()->GetLastUndoCommand());
}

long HfDocumentController::Redo(XpSharedPtr<HfDocument> document)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    return document->GetCommandProcessor()->RedoCommand(document->GetCommandHistory()->GetLastRedoCommand());
}

long HfDocumentController::MultiUndo(XpSharedPtr<HfDocument> document, long count)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    long result = 0;
    // A failing step does not end the run.
    for (long step = 0, steps = std::min(count, document->GetCommandHistory()->GetUndoCommandCount());
         step < steps; ++step)
        result = Undo(document);
    return result;
}

long HfDocumentController::MultiRedo(XpSharedPtr<HfDocument> document, long count)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    long result = 0;
    for (long step = 0, steps = std::min(count, document->GetCommandHistory()->GetRedoCommandCount());
         step < steps; ++step)
        result = Redo(document);
    return result;
}

long HfDocumentController::ClearDirty(XpSharedPtr<HfDocument> document)
{
    if (!isValidDocument(document))
        return 0;
    document->GetCommandHistory()->ClearDirty();
    postInternal(document, hfNotifyCommandExecuted);
    return 0;
}

long HfDocumentController::RaiseDocument(XpSharedPtr<HfDocument> document)
{
    HfDocumentManager* manager = HfGetDocumentManager();
    // The converter shows one document at a time: there is nothing to raise.
    if (!document || manager == nullptr || manager->GetActiveDocument() == document ||
        HfGetProgramKind() == HfProgramKind::Converter)
        return 0;
    manager->RaiseDocument(document);
    if (manager->GetActiveDocument())
        postInternal(document, hfNotifyActiveDocumentChanged);
    return 0;
}

long HfDocumentController::SetOperationMode(hfOperationMode mode)
{
    if (HfApplication* application = HfGetApplication())
        application->GetOperationSettings()->SetOperationMode(mode);
    // The converter's mode concerns the document it shows.
    const XpSharedPtr<HfDocument> document = HfGetProgramKind() == HfProgramKind::Converter
                                                 ? HfGetConverterDocumentModel()->GetCurrentDocument()
                                                 : XpSharedPtr<HfDocument>();
    postInternal(document, hfNotifyOperationModeChanged);
    return 0;
}

void HfDocumentController::abortHistogramTransaction(XpSharedPtr<HfDocument> document, hfImageType type,
                                                     bool wait)
{
    HfImage* image = document ? document->GetImage(type) : nullptr;
    if (image == nullptr)
        return;
    const XpSharedPtr<HfTransaction> transaction = image->GetHistogramTransaction();
    if (!HfAbortRunningTransaction(transaction))
        return;
    // Bounded like the convert wait: callers may hold the operation lock.
    if (wait)
        transaction->WaitComplete(kAbortWaitSeconds);
    document->WriteLock();
    image->SetHistogramTransaction(XpSharedPtr<HfTransaction>());
    document->WriteUnlock();
}

void HfDocumentController::abortConvertTransaction(XpSharedPtr<HfDocument> document, hfImageType type,
                                                   bool wait)
{
    abortHistogramTransaction(document, type, false);
    HfImage* image = document ? document->GetImage(type) : nullptr;
    if (image == nullptr)
        return;
    const XpSharedPtr<HfTransaction> transaction = image->GetConvertTransaction();
    if (!HfAbortRunningTransaction(transaction))
        return;
    // The aborted tasks' grace ends early once they all stopped: a slider step aborts the previous
    // development, and a fixed pause here stalled the main thread for each one. The converter's caller
    // that does not wait skips it: its queue starts the next development only once the aborted tasks
    // have left the workers, and an aborted tile chain no longer marks its tiles valid.
    if (wait || HfGetProgramKind() != HfProgramKind::Converter)
        XfSleepUnlessDone(kAbortGraceMilliseconds, [&transaction] { return transaction->WasCommitted(); });
    // A time-out is ignored: the tiles hold their pixmaps weakly, so tasks still running after the
    // document was emptied find them gone.
    if (wait)
        transaction->WaitComplete(kAbortWaitSeconds);
    document->WriteLock();
    image->SetConvertTransaction(XpSharedPtr<HfTransaction>());
    document->WriteUnlock();
}

HfDocumentController* HfGetDocumentController()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetDocumentController() : nullptr;
}
