#pragma once

#include <list>

#include "HfDocument.h"
#include "HfNotification.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The application's open documents, the active one first. No lock of its own: the controller uses it.
class HfDocumentManager : public IHfNotificationObserver
{
public:
    using CreateCallback = void (*)();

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
    // wait) when the file cannot be opened as its type. callback may be null.
    XpSharedPtr<HfDocument> CreateDocumentByPath(const XpStringT<char>& path, bool front, CreateCallback callback,
                                                 long& error, bool wait);
    void RaiseDocument(const XpSharedPtr<HfDocument>& document);
    // Releases the document's reader and writer; false when it was not in the list.
    bool RemoveDocument(const XpSharedPtr<HfDocument>& document);
    XpSharedPtr<HfDocument> GetActiveDocument() const;
    XpSharedPtr<HfDocument> GetDocumentByOrgPath(const XpStringT<char>& path) const;
    XpSharedPtr<HfDocument> GetDocument(long index) const;
    long GetNumberOfDocuments() const { return static_cast<long>(m_documents.size()); }

    void Update(XpSharedPtr<HfNotification> notification) override;

private:
    std::list<XpSharedPtr<HfDocument>> m_documents;
};

// The application's document manager.
HfDocumentManager* HfGetDocumentManager();
