#pragma once

#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The single entry point for what a user does to a document. Operations run on the caller's thread
// (normally the main thread), change documents under their locks and tell the views by posting
// notifications. No data of its own; the application owns the one controller.
//
// Results are 0 or an error code unless noted.
class HfDocumentController : public IHfNotificationObserver
{
public:
    HfDocumentController();
    ~HfDocumentController() override;
    HfDocumentController(const HfDocumentController&) = delete;
    HfDocumentController& operator=(const HfDocumentController&) = delete;

    static bool isValidDocument(const XpSharedPtr<HfDocument>& document);

    // path: a file path, or a request "<percent-encoded path>?Command=..&Version=.."; a Version other
    // than -1 selects the raw version to show (0: the current one). Blocks until the document is read,
    // running one main-thread message per poll meanwhile. The document, loaded and active; else empty
    // with error 0x810D (or the reader's code) after the user was told. callback: see
    // HfDocumentManager::CreateDocumentByPath.
    XpSharedPtr<HfDocument> OpenDocument(const XpStringT<char>& path, long& error,
                                         HfDocumentManager::CreateCallback callback);
    // Starts the document's reader and returns at once; 0x8402 when it has none.
    long OpenDocument(XpSharedPtr<HfDocument> document);
    // Stops the conversions (waiting at most 10 s for each image), removes a temporary file, empties
    // the document and drops it from the manager; posts 20004, and 20005 for the next active document
    // when the closed one was active. Always 0.
    long CloseDocument(XpSharedPtr<HfDocument> document);
    // Removes the working file of a converted first-generation ZRW document; 0x8101 when there is none.
    long RemoveTempFile(XpSharedPtr<HfDocument> document);

    // 0 for an invalid document; else the command processor's result. Under the operation lock.
    long Undo(XpSharedPtr<HfDocument> document);
    long Redo(XpSharedPtr<HfDocument> document);
    // count steps at most, as many as the history holds; the last step's result, 0 when none ran.
    long MultiUndo(XpSharedPtr<HfDocument> document, long count);
    long MultiRedo(XpSharedPtr<HfDocument> document, long count);
    // The current state becomes the saved one; posts 20008 without a command.
    long ClearDirty(XpSharedPtr<HfDocument> document);
    // Makes the document the active one and posts 20005.
    long RaiseDocument(XpSharedPtr<HfDocument> document);
    // Stores the mode and posts 20026 without a document.
    long SetOperationMode(hfOperationMode mode);

    // Abort a running histogram transaction of the image and clear it; when asked, first wait for it,
    // at most 10 s (a time-out is ignored). A committed transaction stays.
    void abortHistogramTransaction(XpSharedPtr<HfDocument> document, hfImageType image, bool wait);
    // The histogram transaction without waiting, then the convert transaction likewise, after giving
    // its workers 200 ms to notice.
    void abortConvertTransaction(XpSharedPtr<HfDocument> document, hfImageType image, bool wait);

    void Update(XpSharedPtr<HfNotification> notification) override;
};

// The application's controller; null without an application.
HfDocumentController* HfGetDocumentController();
