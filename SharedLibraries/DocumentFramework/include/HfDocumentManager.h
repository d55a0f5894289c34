#pragma once

#include <atomic>
#include <list>
#include <vector>

#include "HfDocument.h"
#include "HfNotification.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The application's open documents. The browser keeps a list, the active one first. The converter keeps
// one live document and the summaries of its tabs in tab order; a tab switch parks the live document
// into its summary (RemoveDocument) and builds a new one over the next tab's summary. No lock of its
// own: the controller and the main thread use it.
class HfDocumentManager : public IHfNotificationObserver
{
public:
    using CreateCallback = void (*)();
    using SaveCallback = void (*)(XpSharedPtr<HfDocument>);

    HfDocumentManager();
    ~HfDocumentManager() override;
    HfDocumentManager(const HfDocumentManager&) = delete;
    HfDocumentManager& operator=(const HfDocumentManager&) = delete;

    // By the extension of the last path component, without regard to case.
    static hfDocumentType GetDocumentTypeByPath(const XpStringT<char>& path);
    // folder + name + the type's extension (".ZRW", ".JPG", ".TIF"); no extension for other types.
    static XpStringT<char> CreatePathByType(const XpStringT<char>& path, hfDocumentType type);
    // Empty for a type without a reader.
    static XpSharedPtr<HfDocumentReader> CreateDocumentReader(hfDocumentType type);

    // A new document of type 1 to 3, at the front (active) or the back; empty for any other type.
    XpSharedPtr<HfDocument> CreateDocumentByType(hfDocumentType type, bool front);
    // A new document for the file. Empty with error 0 for an unsupported extension; empty with the
    // error (shown to the user first, through an error notification answered before returning when
    // wait) when the file cannot be opened as its type. callback may be null; it is called once a
    // first-generation ZRW file's conversion has started.
    // The converter ignores front; wait makes the new document the current one. It finds the tab of
    // the path (case ignored) or appends a new one, and always waits for the error's answer.
    XpSharedPtr<HfDocument> CreateDocumentByPath(const XpStringT<char>& path, bool front, CreateCallback callback,
                                                 long& error, bool wait);
    void RaiseDocument(const XpSharedPtr<HfDocument>& document);
    // Releases the document's reader and writer; false when it was not in the list. The converter
    // parks the current document into its summary; false for any other document.
    bool RemoveDocument(const XpSharedPtr<HfDocument>& document);
    // The converter's: parks the current document's state in its summary and frees its raw-file
    // context, the document staying current with its reader, so that a read builds it again.
    void ParkCurrentDocument(const XpSharedPtr<HfDocument>& document);
    XpSharedPtr<HfDocument> GetActiveDocument() const;
    XpSharedPtr<HfDocument> GetDocumentByOrgPath(const XpStringT<char>& path) const;
    // The converter's live tab document, when there is one, is index 0.
    XpSharedPtr<HfDocument> GetDocument(long index) const;
    // The converter counts tabs. Documents made by type keep the list's forms in the converter too
    // (counted, removed and active as the browser's).
    long GetNumberOfDocuments() const;

    // ---- The converter's tabs (main thread) -------------------------------------------------------
    long GetNumberOfModifiedDocuments() const;
    // Empty past the end.
    XpSharedPtr<HfDocSummary> GetDocSummary(unsigned long index) const;
    // The first tab opened with that path, case ignored.
    XpSharedPtr<HfDocSummary> GetDocSummaryByPath(const XpStringT<char>& path) const;
    // The original path of the tab before it, or after it for the first tab; empty when there is none.
    XpStringT<char> GetNeighbourPath(const XpSharedPtr<HfDocSummary>& summary) const;
    // Takes the tab out of the list unless it is the current document's.
    void EraseDocSummary(const XpSharedPtr<HfDocSummary>& summary);
    // Closes a tab that is not the current one: 0 and nothing done for the current one's; a modified
    // tab is saved first (SaveDocSummary) and stays, with that result, when the save did not succeed.
    long RemoveDocSummary(const XpSharedPtr<HfDocSummary>& summary, SaveCallback callback);
    // Writes a hidden tab's edits through a temporary document over its summary: into its own file, or,
    // for a file the converter may not write back, into a ".ZRW" beside it once the user agreed (0x8607
    // on Cancel). The callback, when given, runs once after the save started; the result is the
    // writer's final code, waited for on the main thread's queue.
    long SaveDocSummary(const XpSharedPtr<HfDocSummary>& summary, SaveCallback callback);
    // A current raw document is developed again from scratch.
    void ReDevelopCurrentDocument();
    // True from the start of a first-generation ZRW conversion until its thread has posted its end (or
    // did not start); any thread.
    bool IsZRWConversionRunning() const { return m_zrwConversionRunning.load(); }

    long GetEditedDocSummaryCount() const { return GetNumberOfModifiedDocuments(); }
    void DiscardDocSummary(const XpSharedPtr<HfDocSummary>& summary) { EraseDocSummary(summary); }
    XpStringT<char> GetNeighbourSummaryPath(const XpSharedPtr<HfDocSummary>& summary) const
    {
        return GetNeighbourPath(summary);
    }
    long GetNumberOfDocSummaries() const { return static_cast<long>(m_docSummaries.size()); }

    void Update(XpSharedPtr<HfNotification> notification) override;

private:
    XpSharedPtr<HfDocument> createConverterDocument(const XpStringT<char>& path, CreateCallback callback,
                                                    long& error, bool makeCurrent);
    XpSharedPtr<HfDocSummary> newDocSummary(const XpStringT<char>& path, hfDocumentType type);
    long convertFirstGeneration(const XpSharedPtr<HfDocument>& document, CreateCallback callback);
    void park(const XpSharedPtr<HfDocument>& live, HfDocSummary& summary);

    std::list<XpSharedPtr<HfDocument>> m_documents;
    XpSharedPtr<HfDocument> m_currentDocument;
    std::vector<XpSharedPtr<HfDocSummary>> m_docSummaries;
    std::atomic<bool> m_zrwConversionRunning{false};
};

// The application's document manager.
HfDocumentManager* HfGetDocumentManager();
