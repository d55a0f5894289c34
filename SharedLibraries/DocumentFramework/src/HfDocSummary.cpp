#include "HfDocSummary.h"

#include "KxfContext.h"
#include "XpFileOperation.h"

HfDocSummary::HfDocSummary(hfDocumentType type) : m_documentType(type)
{
    m_versionManager.SetOwner(this);
}

HfDocSummary::~HfDocSummary()
{
    // Only the file this tab's conversion made: the paths may name a user's file by now, and a tab
    // re-pointed after a save still owns its temporary.
    if (!m_convertedTemporary.IsEmpty())
        XpFileOperation::RemoveFile(m_convertedTemporary, false, false, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_kxfLock);
        m_kxf.reset();
    }
    m_commandHistory.ClearAllCommands();
}

tavu_ostrel_utility::KXF* HfDocSummary::GetKXFOfDoc()
{
    std::lock_guard<std::mutex> lock(m_kxfLock);
    return m_kxf.get();
}
