#pragma once

#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// What the controller needs of the converter program's documents: the converter shows one live
// document at a time and makes its documents itself (the program keeps more per tab). The program sets
// its own model; until then the framework's default keeps the single live document in the document
// manager.
class HfConverterDocumentModel
{
public:
    virtual ~HfConverterDocumentModel() = default;

    // The live document; empty when none is open.
    virtual XpSharedPtr<HfDocument> GetCurrentDocument() = 0;
    // A new document for the file, in the document manager and current, not yet read. Empty with
    // error 0 for an unsupported extension; empty with the error, the user told already, when the file
    // cannot be opened as its type. callback may be null (see HfDocumentManager::CreateDocumentByPath).
    virtual XpSharedPtr<HfDocument> CreateDocumentByPath(const XpStringT<char>& path,
                                                         HfDocumentManager::CreateCallback callback,
                                                         long& error) = 0;
};

// The model set last, else the default; never null.
HfConverterDocumentModel* HfGetConverterDocumentModel();
// Not owned: it must stay alive until replaced. Null brings back the default.
void HfSetConverterDocumentModel(HfConverterDocumentModel* model);
