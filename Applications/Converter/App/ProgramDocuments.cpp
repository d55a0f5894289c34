/*
 * Opens, shows and closes converter files, keeping the framework's document summaries, the tab
 * strip and the window in step. Opening goes through the document controller, adds a tab for a
 * newly listed file and, when reading is on, makes the result the shown document that the state
 * queries answer from. Closing clears that document before the framework is told. Window and tab
 * strip may both be null, so each use checks them first.
 */
#include "ProgramDocuments.h"

#include "HfDocSummary.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HmTabView.h"
#include "HmWindowController.h"
#include "XpPixmap.h"

namespace
{
// A tab shows its file's thumbnail; one read only for its tab has none yet, so it starts blank.
void GiveThumbnail(HfDocSummary& summary)
{
    if (summary.m_thumbnail)
        return;
    summary.m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
    summary.m_thumbnail->Create(40, 30);
}
} // namespace

bool ProgramDocuments::performCloseFirstWindow(void*)
{
    if (m_window == nullptr)
        return false;
    m_window->mainWindow().PerformClose();
    return true;
}

bool ProgramDocuments::readFromFile(const std::string& path, const std::string&)
{
    HfDocumentController* controller = HfGetDocumentController();
    HfDocumentManager* manager = HfGetDocumentManager();
    if (controller == nullptr || manager == nullptr)
        return false;
    HmTabView* strip = m_window != nullptr ? m_window->_getTabView() : nullptr;
    const XpStringT<char> key(path.c_str());
    // Asked before OpenDocument, which may list the path itself; afterwards a new file could not
    // be told from one that already has its tab.
    const bool hadTab = static_cast<bool>(manager->GetDocSummaryByPath(key));
    long error = 0;
    const XpSharedPtr<HfDocument> document = controller->OpenDocument(key, error, nullptr);
    const XpSharedPtr<HfDocSummary> summary = manager->GetDocSummaryByPath(key);
    if (summary && !hadTab && strip != nullptr)
    {
        GiveThumbnail(*summary);
        strip->_addTab(summary);
    }
    // With the flag at 0, being listed counts as success, and the shown document and the window
    // stay as they were.
    if (g_readOnOpen.load() == 0)
        return static_cast<bool>(summary);
    if (!document)
        return false;
    m_shown = document;
    if (strip != nullptr)
        strip->_changeSelectionByPathWithoutReading(key);
    if (m_window != nullptr)
        m_window->reInitialize(document);
    return true;
}

void ProgramDocuments::receiveClose(void*)
{
    emptyDocument();
}

long ProgramDocuments::_getTabCount()
{
    HmTabView* strip = m_window != nullptr ? m_window->_getTabView() : nullptr;
    return strip != nullptr ? static_cast<long>(strip->_getTabCount()) : 0;
}

void ProgramDocuments::_changeSelectionByIndex(long index, bool readFile)
{
    HmTabView* strip = m_window != nullptr ? m_window->_getTabView() : nullptr;
    // The sign is checked before the cast: -1 would turn into a huge unsigned index.
    if (strip != nullptr && index >= 0)
        strip->_changeSelectionByIndex(static_cast<unsigned>(index), readFile);
}

bool ProgramDocuments::hasValidFrameworkDocument()
{
    return m_shown && m_shown->IsValid();
}

HmCurrentDocumentPort::Summary ProgramDocuments::currentSummary()
{
    Summary summary;
    if (!m_shown)
        return summary;
    summary.exists = true;
    if (const XpSharedPtr<HfDocSummary> kept = m_shown->GetDocSummary())
    {
        summary.edited = kept->m_isModified;
        // A std::string must not be assigned a null pointer, so a null buffer becomes an empty
        // name.
        summary.displayName = kept->m_name.GetBuffer() != nullptr ? kept->m_name.GetBuffer() : "";
        summary.originalPath = kept->m_orgPath.GetBuffer() != nullptr ? kept->m_orgPath.GetBuffer() : "";
    }
    return summary;
}

void ProgramDocuments::emptyDocument()
{
    // This local reference keeps the document alive for CloseDocument after m_shown is cleared;
    // the window is reinitialized with m_shown already empty.
    const XpSharedPtr<HfDocument> closing = m_shown;
    m_shown = XpSharedPtr<HfDocument>();
    if (m_window != nullptr)
        m_window->reInitialize(XpSharedPtr<HfDocument>());
    if (closing)
    {
        if (HmTabView* strip = m_window != nullptr ? m_window->_getTabView() : nullptr)
            strip->_deleteTabForCurrentDoc();
        if (HfDocumentController* controller = HfGetDocumentController())
            controller->CloseDocument(closing);
    }
}

bool ProgramDocuments::closeDocSummariesExceptCurrent(int*)
{
    // Tabs not shown hold no edits of their own in this program yet: they simply go.
    if (HfDocumentManager* manager = HfGetDocumentManager())
    {
        // Counts down so that an erase leaves the lower indexes valid: with three summaries and
        // the middle one shown, 2 goes, 1 stays, 0 goes.
        for (long i = manager->GetNumberOfDocSummaries() - 1; i >= 0; --i)
        {
            const XpSharedPtr<HfDocSummary> summary = manager->GetDocSummary(static_cast<unsigned long>(i));
            // With no document shown, every summary goes.
            if (summary && (!m_shown || summary != m_shown->GetDocSummary()))
            {
                if (HmTabView* strip = m_window != nullptr ? m_window->_getTabView() : nullptr)
                    strip->_deleteTabForPath(summary->m_orgPath);
                manager->EraseDocSummary(summary);
            }
        }
    }
    return true;
}

bool ProgramDocuments::openFiles(const std::vector<std::string>& paths)
{
    bool any = false;
    // The call stands left of ||, so later files are still opened after one succeeds; an empty
    // list gives false.
    for (const std::string& path : paths)
        any = readFromFile(path, "") || any;
    return any;
}
