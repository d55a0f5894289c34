#pragma once

#include <memory>
#include <mutex>

#include "HfCommand.h"
#include "HfDevelopmentParameters.h"
#include "HfImage.h"
#include "HfTypes.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

namespace tavu_ostrel_utility
{
class KXF;
}

// What a tab keeps across its document's life: the file's type and paths, the raw-file context, the
// versions, the undo history, the selection, the view settings, the tab's thumbnail and the state the
// document had when it was last parked. The browser gives each document a private one; the converter's
// tabs share theirs with the live document and its commands.
//
// The document manager, the readers and the application touch the public fields on the main thread, or
// between a park and the next read; the context goes through m_kxfLock because readers, workers and the
// version manager ask for it from their threads.
class HfDocSummary
{
public:
    explicit HfDocSummary(hfDocumentType type = hfDocumentTypeUnknown);
    // Removes the temporary file a conversion made for this tab, frees the context, then empties the
    // history.
    ~HfDocSummary();
    HfDocSummary(const HfDocSummary&) = delete;
    HfDocSummary& operator=(const HfDocSummary&) = delete;

    hfDocumentType GetDocumentType() const { return static_cast<hfDocumentType>(m_documentType); }
    // Null while none is open.
    tavu_ostrel_utility::KXF* GetKXFOfDoc();

    long m_documentType;
    XpStringT<char> m_path;
    XpStringT<char> m_orgPath;
    XpStringT<char> m_name;
    std::unique_ptr<tavu_ostrel_utility::KXF> m_kxf;
    HfVersionManager m_versionManager;
    HfCommandHistory m_commandHistory;
    HfImageSelection m_imageSelection;
    HfViewSettings m_viewSettings;
    XpSharedPtr<XpPixmapCache> m_thumbnail;
    bool m_isModified = false;
    bool m_isParked = false;
    bool m_hadSelection = false;
    bool m_wasThinned = false;
    bool m_isWrittenBack = false;
    long m_rotateDirection = 0;
    XpRectTemplate<long> m_validRectLevel2;
    XpRectTemplate<long> m_validRectLevel0;
    XpRectTemplate<long> m_validRectLevel1;
    HfDevelopmentParameters m_developmentParameters;
    long m_imageAspectMode = 0;
    long m_embeddedProfileColorSpace = 1;
    long m_workingColorSpace = 1;

    // The browser reads a document's data from a path of its own.
    XpStringT<char> m_dataSrcPath;
    // The file this tab's conversion made; the only file the summary ever deletes, whatever the paths
    // say by then.
    XpStringT<char> m_convertedTemporary;
    mutable std::mutex m_kxfLock;
};
