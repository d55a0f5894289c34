#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "HfCommand.h"
#include "HfDocSummary.h"
#include "HfImage.h"
#include "HfObject.h"
#include "HfTypes.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "XpRwLock.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HfDocumentReader;
class HfDocumentWriter;

namespace tavu_ostrel_utility
{
class KXF;
}

// One opened image file and everything the framework knows about it. Held by XpSharedPtr everywhere.
//
// Locks: the operation lock (recursive) serialises the controller's operations; the read-write lock
// guards images, information, selection, view settings and versions. Where both are taken, the
// operation lock comes first.
//
// Type, paths, name, raw-file context, versions, history, selection and view settings live in the
// document's summary: a private one in the browser, the tab's own in the converter, where it outlives the
// document.
class HfDocument : public HfObject
{
public:
    // With a private summary of that type.
    explicit HfDocument(hfDocumentType type);
    // Over a tab's summary; never null.
    explicit HfDocument(XpSharedPtr<HfDocSummary> summary);
    ~HfDocument() override;
    HfDocument(const HfDocument&) = delete;
    HfDocument& operator=(const HfDocument&) = delete;

    hfDocumentType GetDocumentType() const { return m_summary->GetDocumentType(); }
    XpSharedPtr<HfDocSummary> GetDocSummary() const { return m_summary; }
    // Built over a tab's summary rather than a private one. A document with a private summary keeps the
    // framework's forms in both programs (context made on first use, commands holding it).
    bool HasTabSummary() const { return m_hasTabSummary; }

    // Each waits without limit and returns the lock's code. The writer may take the write lock again;
    // it must not take the read lock while it holds the write lock.
    long ReadLock();
    // 0 when taken; the lock's busy code at once otherwise.
    long TryReadLock();
    long ReadUnlock();
    long WriteLock();
    long WriteUnlock();
    XpSyncObject* GetOperationLockObjectPtr() { return &m_operationLock; }

    // Current, original and data-source path := path; the name is path's display name.
    void SetNamePathOrgpath(const XpStringT<char>& path);
    // Current and data-source path := path; the converter's data source is always the current path.
    void SetPath(const XpStringT<char>& path);
    void SetDataSrcPath(const XpStringT<char>& path) { m_summary->m_dataSrcPath = path; }
    const XpStringT<char>& GetPath() const { return m_summary->m_path; }
    const XpStringT<char>& GetOrgPath() const { return m_summary->m_orgPath; }
    const XpStringT<char>& GetDataSrcPath() const;
    const XpStringT<char>& GetName() const { return m_summary->m_name; }
    // Whether development settings must not be written into the file the user opened.
    bool MustAvoidWriteBack() const;

    // Set to 1 by an undo or redo in the converter: the development view takes the noise-reduction
    // option afresh from the parameters, and clears it.
    std::atomic<long> m_bUpdateNrOption{0};

    // The reader sets it once loaded, the controller clears it on close; any thread reads it.
    void Valid(bool valid) { m_valid.store(valid); }
    bool IsValid() const { return m_valid.load(); }

    // type 0 or 1; null for any other.
    HfImage* GetImage(hfImageType type);
    HfImageInformation* GetImageInformation() { return &m_imageInformation; }
    HfImageSelection* GetImageSelection() { return &m_summary->m_imageSelection; }
    HfCommandProcessor* GetCommandProcessor() { return &m_commandProcessor; }
    HfCommandHistory* GetCommandHistory() { return &m_summary->m_commandHistory; }
    HfViewSettings* GetViewSettings() { return &m_summary->m_viewSettings; }
    HfVersionManager* GetVersionManager() { return &m_summary->m_versionManager; }

    void SetDocumentReader(XpSharedPtr<HfDocumentReader> reader);
    XpSharedPtr<HfDocumentReader> GetDocumentReader() const;
    void SetDocumentWriter(XpSharedPtr<HfDocumentWriter> writer);
    XpSharedPtr<HfDocumentWriter> GetDocumentWriter() const;
    // Whether the document's current writer is saving: from its Store until its end is announced.
    bool IsWriting() const;

    // A raw document's context, made (unopened) on first use and kept; null for other types. A
    // converter tab's document never makes one here: its raw reader does.
    tavu_ostrel_utility::KXF* GetKXF();
    // The context when there is one; never makes one.
    tavu_ostrel_utility::KXF* FindKXF();
    // The converter's picture of the developed image for a version record: 8-bit RGBA at the size the
    // camera's maker note asks for, else 1080 high; empty when it cannot be made.
    XpSharedPtr<XpPixmapCache> CreateVersionThumbnail();
    // Gives a raw document a context made elsewhere, such as one opened at half size. False, and the
    // context is dropped, when the document is not raw or has one already: nobody may hold the old one.
    bool AdoptKXF(std::unique_ptr<tavu_ostrel_utility::KXF> context);

private:
    XpRwLock m_rwLock;
    std::atomic<bool> m_valid;
    HfImage m_images[2];
    HfImageInformation m_imageInformation;
    HfCommandProcessor m_commandProcessor;
    // The reader and writer threads copy these while the controller replaces them.
    mutable std::mutex m_readerWriterLock;
    XpSharedPtr<HfDocumentReader> m_documentReader;
    XpSharedPtr<HfDocumentWriter> m_documentWriter;
    XpCriticalSection m_operationLock;
    // Last, so a private summary (and its context) goes first, as the context always did.
    XpSharedPtr<HfDocSummary> m_summary;
    bool m_hasTabSummary = true;
};
