#include "HmDocument.h"

#include <chrono>
#include <sys/stat.h>
#include <utility>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfView.h"
#include "HmAdapters.h"
#include "HmApplication.h"
#include "HmDocumentWindowController.h"
#include "HmLinkFile.h"
#include "HmRecentDocuments.h"
#include "HmTabView.h"
#include "SavePanelView.h"
#include "XfWholeView.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFormatChecker.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageIoTiff.h"
#include "XpPathUtil.h"
#include "XpPixmap.h"
#include "ZrwProgressDialog.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/Timer.h"
#include "plat/Window.h"

int g_bModalSavePanel = 0;

namespace
{

// The reader has loaded a file whose tab kept edits from an earlier visit.
constexpr hfNotificationCode kNotifyEditedTabLoaded = static_cast<hfNotificationCode>(20038);
constexpr long kOpenNotTried = 0x8000;
// How often a read asked for during another waits for a modal run to end.
constexpr std::chrono::milliseconds kReadAfterPoll{50};

HmDocumentWindowControllerFactory& WindowControllerFactory()
{
    static HmDocumentWindowControllerFactory factory;
    return factory;
}

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// A tab shows its file's thumbnail; a file whose reader gives none still gets its tab, with a blank image.
XpSharedPtr<HfDocSummary> WithTabImage(XpSharedPtr<HfDocSummary> summary)
{
    if (summary && !summary->m_thumbnail)
    {
        summary->m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
        summary->m_thumbnail->Create(40, 30);
    }
    return summary;
}

// The open path's callback while a first-generation ZRW file converts.
void ZrwOpenProgress()
{
    HmRunZrwProgressModal();
}

} // namespace

void HmSetDocumentWindowControllerFactory(HmDocumentWindowControllerFactory factory)
{
    WindowControllerFactory() = std::move(factory);
}

HmDocument::HmDocument() : m_link(std::make_unique<HmAdapterLink>(*this))
{
    m_pViewDocument = new XfWhole<HfView>();
    m_link->Install(*m_pViewDocument);
    // The document's commands come before the document controller's in the chain.
    if (HmApplication* application = HmApplication::shared())
        application->actionRouter().setResponder(HmActionRouter::currentDocument, this);
}

std::unique_ptr<HmDocument> HmDocument::init()
{
    return std::unique_ptr<HmDocument>(new HmDocument());
}

HmDocument::~HmDocument()
{
    if (HmApplication* application = HmApplication::shared();
        application != nullptr && application->actionRouter().responder(HmActionRouter::currentDocument) == this)
        application->actionRouter().setResponder(HmActionRouter::currentDocument, nullptr);
    m_delayTimer.reset();
    m_windowController.reset();
    m_link->Cut(m_pViewDocument);
    m_pViewDocument->DelayDelete();
    m_pDocument = XpSharedPtr<HfDocument>();
}

// Window controller ---------------------------------------------------------------------------------------

void HmDocument::makeWindowControllers()
{
    if (m_windowController || !WindowControllerFactory())
        return;
    m_windowController = WindowControllerFactory()(*this);
    if (m_windowController)
        windowControllerDidLoadNib(*m_windowController);
}

void HmDocument::windowControllerDidLoadNib(HmDocumentWindowController& controller)
{
    controller._initialize(&m_pDocument);
    m_saveAccessoryView = controller._saveAccessoryView();
    if (!m_delayTimer)
        m_delayTimer = plat::Timer::Create([this] { _delayTimerProc(); });
    m_delayTimer->Start(std::chrono::milliseconds(10));
}

void HmDocument::_delayTimerProc()
{
    if (HmApplicationServices* application = HmGetApplicationServices())
        application->_checkCommandUI(this);
}

HmTabView* HmDocument::_getTabView() const
{
    return m_windowController ? m_windowController->_getTabView() : nullptr;
}

plat::Window* HmDocument::windowForSheet() const
{
    if (g_bModalSavePanel != 0 || !m_windowController)
        return nullptr;
    return m_windowController->window();
}

bool HmDocument::performCloseFirstWindow(void*)
{
    if (!m_windowController)
        return false;
    if (plat::Window* window = m_windowController->window())
        window->PerformClose();
    return true;
}

void HmDocument::receiveClose(void* sender)
{
    // The application's close command asks about unsaved edits first.
    if (HmApplication* application = HmApplication::shared())
        application->receiveClose(sender);
}

// Notifications and the edited state -----------------------------------------------------------------

bool HmDocument::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfNotification> held = notification;
    if (!held)
        return false;
    const long code = held->GetId();
    if (code != hfNotifyCommandExecuted && code != kNotifyEditedTabLoaded)
        return false;
    // Only the notification's own document: the main thread replaces the shown one at any time.
    XpSharedPtr<HfDocument> document = held->GetDocument();
    plat::MainThreadQueue::Instance().Post(
        [alive = std::weak_ptr<const bool>(m_link->Alive()), self = this, document = std::move(document),
         code]
        {
            if (!HmAdapterLink::IsAlive(alive))
                return;
            if (code == hfNotifyCommandExecuted)
                self->commandHistoryChanged(document);
            else if (document && document.get() == self->m_pDocument.get())
                self->updateChangeCount(NSChangeDone);
        });
    return false;
}

void HmDocument::commandHistoryChanged(const XpSharedPtr<HfDocument>& document)
{
    if (!document)
        return;
    const bool edited = document->GetCommandHistory()->HasEditCommand();
    // A read since the notification was posted shows another document: its window mark is not this one's.
    if (document.get() == m_pDocument.get())
        updateChangeCount(edited ? NSChangeDone : NSChangeCleared);
    XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    if (!summary)
        return;
    if (summary->m_isModified != edited)
    {
        if (HmTabView* tabs = _getTabView())
            tabs->setSlipNeedsDisplayPlus(&summary);
    }
    summary->m_isModified = edited;
}

void HmDocument::updateChangeCount(int change)
{
    if (change == NSChangeDone)
        m_changeCountEdited = true;
    else if (change == NSChangeCleared)
        m_changeCountEdited = false;
}

bool HmDocument::isDocumentEdited() const
{
    if (!m_pDocument)
        return false;
    if (m_pDocument->GetCommandHistory()->HasEditCommand())
        return true;
    const XpSharedPtr<HfDocSummary> summary = m_pDocument->GetDocSummary();
    return summary && summary->m_isModified;
}

void HmDocument::close()
{
    if (m_pDocument)
        HfGetDocumentController()->CloseDocument(m_pDocument);
    m_pViewDocument->SetAdapterPointers(nullptr, nullptr, m_link.get());
}

// Reading ----------------------------------------------------------------------------------------------

// Said as for any file the program cannot open: a link that is no plain file (a FIFO, a device) cannot be
// opened, one whose bytes are no link (empty, too long, not UTF-8, without the prefix) is damaged.
namespace
{

void ReportUnreadableLink(const std::string& fileName)
{
    struct stat status = {};
    const long code = ::stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? 0x8602L
                                                                                       : long(xperrFileOpenFailed);
    const XpStringT<char> name = XpPathUtil::GetFileFullNameForDisplay(XpStringT<char>(fileName.c_str()));
    XpSharedPtr<HfNotificationError> error(
        new HfNotificationError(XpSharedPtr<HfDocument>(), hfNotifyRead, XpSharedPtr<HfObject>()));
    error->SetMessage(HfFindStringWithErrorCode(code, name.GetBuffer()));
    HfPostNotify(error);
    error->Wait(XP_INFINITE);
}

} // namespace

bool HmDocument::readFromFile(const std::string& fileName, const std::string&)
{
    // While a raw file is being prepared under the title-less panel nothing else is read, and a link file
    // is kept for a later try.
    if (PanelWithoutTitle::IsKindOf(plat::ModalWindow()))
        return false;
    // A read asked for while one runs (a tab clicked, a link opened) follows it; the last one asked wins.
    if (m_reading)
    {
        m_readAfter = fileName;
        return false;
    }

    HmLinkRequest request;
    if (HmIsLinkFilePath(fileName))
    {
        const std::optional<std::string> bytes = HmReadLinkFile(fileName);
        const std::optional<std::string> source = bytes ? HmLinkSource(*bytes) : std::nullopt;
        if (!source)
        {
            ReportUnreadableLink(fileName);
            return false;
        }
        request = HmParseLinkSource(*source);
        // A plain removal; a link file that stays does no harm.
        XpFileOperation::RemoveFile(fileName.c_str(), false, false, nullptr);
    }
    else
    {
        // A plain file's name is a path, "?" and all.
        request.path = fileName;
    }

    if (!m_fileName.empty() && m_fileName == request.path)
        return true;
    const XpStringT<char> path(request.path.c_str());
    if (request.version != -1)
        HfDocumentReaderKXF::path_version_map.Set(path, static_cast<unsigned long>(request.version));

    const std::string previous = m_pDocument ? Text(m_pDocument->GetOrgPath()) : std::string();
    HfDocumentController* controller = HfGetDocumentController();
    HfDocumentManager* manager = HfGetDocumentManager();
    if (controller == nullptr || manager == nullptr)
        return false;
    // The file is read on a thread of its own while the main thread handles its events; what would change
    // the document meanwhile waits for the read's end.
    struct ReadRunning
    {
        explicit ReadRunning(HmDocument& owner) : document(owner)
        {
            document.m_reading = true;
            if (HmApplication* application = HmApplication::shared())
                application->beginRead();
        }
        ~ReadRunning()
        {
            document.m_reading = false;
            // The application stays in its read until the read asked for meanwhile has started, so that
            // requests come in the order they were made.
            if (!document.m_readAfter)
            {
                if (HmApplication* application = HmApplication::shared())
                    application->endRead();
                return;
            }
            document.m_holdingRead = true;
            if (!document.m_readAfterTimer)
                document.m_readAfterTimer = plat::Timer::Create([self = &document] { self->readAfterRead(); });
            document.m_readAfterTimer->Start(std::chrono::milliseconds(0));
        }
        ReadRunning(const ReadRunning&) = delete;
        ReadRunning& operator=(const ReadRunning&) = delete;
        HmDocument& document;
    };
    long error = kOpenNotTried;
    XpSharedPtr<HfDocument> document;
    {
        ReadRunning running(*this);
        if (m_windowController)
            m_windowController->willReadDocument();
        document = controller->OpenDocument(path, error, &ZrwOpenProgress);
    }
    // Opened (read now or given its tab to be read later): offered again by Open Recent. The defaults'
    // file is written once the picture has been asked for: its flushes to disk held that up.
    if (error == 0)
        HmRecentDocuments::NoteSoon(request.path);

    if (document && error == 0)
    {
        m_pDocument = document;
        m_pViewDocument->SetDocument(document);
        if (m_windowController)
        {
            m_windowController->reInitialize(document);
            if (HmTabView* tabs = _getTabView())
                tabs->_changeSelectionByPathWithoutReading(path);
        }
        m_fileName = request.path;
        if (HmTabView* tabs = _getTabView())
            tabs->_addTab(WithTabImage(manager->GetDocSummaryByPath(path)));
        return true;
    }
    if (!document && error == 0)
    {
        if (HmTabView* tabs = _getTabView())
            tabs->_addTab(WithTabImage(manager->GetDocSummaryByPath(path)));
        return false;
    }
    m_pDocument = XpSharedPtr<HfDocument>();
    m_pViewDocument->SetDocument(XpSharedPtr<HfDocument>());
    m_fileName.clear();
    if (!previous.empty())
        readFromFile(previous, "");
    return false;
}

void HmDocument::readAfterRead()
{
    if (!m_readAfter)
        return;
    HmApplication* application = HmApplication::shared();
    // From the loop only, never inside a prompt's wait or a modal run: they end first.
    if (application != nullptr && application->isModalRunning())
    {
        m_readAfterTimer->Start(kReadAfterPoll);
        return;
    }
    const std::string next = std::move(*m_readAfter);
    m_readAfter.reset();
    if (std::exchange(m_holdingRead, false) && application != nullptr)
        application->endRead();
    readFromFile(next, "");
}

// Closing and re-pointing the shown tab -----------------------------------------------------------------

void HmDocument::emptyDocument()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    HfDocumentController* controller = HfGetDocumentController();
    if (manager == nullptr || controller == nullptr)
        return;
    const XpSharedPtr<HfDocSummary> summary =
        m_pDocument ? m_pDocument->GetDocSummary() : XpSharedPtr<HfDocSummary>();
    const std::string next = summary ? Text(manager->GetNeighbourSummaryPath(summary)) : std::string();
    if (m_windowController)
    {
        controller->StopConvertTransaction(m_pDocument);
        if (HmTabView* tabs = _getTabView())
            tabs->_deleteTabForCurrentDoc();
    }
    if (m_pDocument)
    {
        controller->EndDualPreviewMode(m_pDocument);
        controller->CloseDocument(m_pDocument);
        if (summary)
            manager->DiscardDocSummary(summary);
    }
    if (next.empty())
    {
        m_pDocument = XpSharedPtr<HfDocument>();
        m_pViewDocument->SetDocument(m_pDocument);
        if (m_windowController)
            m_windowController->reInitialize(m_pDocument);
        m_fileName.clear();
        return;
    }
    // The closed file is no fallback: a neighbour that fails to read leaves the document empty.
    m_pDocument = XpSharedPtr<HfDocument>();
    m_fileName.clear();
    readFromFile(next, "");
}

void HmDocument::redefineSourceFile(const XpStringT<char>* newPath)
{
    if (newPath == nullptr)
        return;
    const XpStringT<char> path = *newPath;
    m_fileName = Text(path);
    if (!m_pDocument)
        return;
    XpSharedPtr<HfDocSummary> summary = m_pDocument->GetDocSummary();
    if (summary)
    {
        summary->m_path = path;
        summary->m_orgPath = path;
        summary->m_name = XpPathUtil::GetFileFullNameForDisplay(path);
        switch ((static_cast<uint32_t>(XpFormatChecker::GetFileTypeQuickly(path)) >> 8) & 0xFF)
        {
        case 1:
            summary->m_documentType = hfDocumentTypeJPEG;
            break;
        case 2:
            summary->m_documentType = hfDocumentTypeTIFF;
            break;
        default:
            summary->m_documentType = hfDocumentTypeRaw;
            break;
        }
        if (HmTabView* tabs = _getTabView())
            tabs->setSlipNeedsDisplayPlus(&summary);
    }

    HfImageInformation* information = m_pDocument->GetImageInformation();
    if (information != nullptr)
    {
        XpSharedPtr<XpTiffTagManager> tags;
        switch (m_pDocument->GetDocumentType())
        {
        case hfDocumentTypeJPEG:
            tags = XpImageIoJpeg().GetTiffTagManagerByPathname(path);
            break;
        case hfDocumentTypeTIFF:
            tags = XpImageIoTiff().GetTiffTagManagerByPathname(path);
            break;
        default:
            tags = XpImageIoKXF_RAW().GetTiffTagManagerByPathname(path);
            break;
        }
        information->SetTiffTagManager(tags);

        HfImage* image = m_pDocument->GetImage(hfImageTypeMain);
        tavu_morvane::Adjuster* saved =
            image != nullptr ? image->GetDevelopmentParameters().GetCurrentAdjuster() : nullptr;
        tavu_morvane::Adjuster* original =
            information->GetOriginalDevelopmentParameters().GetCurrentAdjuster();
        if (saved != nullptr && original != nullptr)
            original->userSelectColorMode = saved->userSelectColorMode;
    }
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        m_pDocument, hfNotifyShowNewPixmaps, XpSharedPtr<HfObject>(), false, false)));
}

// The application's view of the current document ---------------------------------------------------------

void HmDocument::receiveUnselectArea(void*)
{
    if (HfDocumentController::isValidDocument(m_pDocument))
        HfGetDocumentController()->ClearSelection(m_pDocument);
}

long HmDocument::_getTabCount()
{
    HmTabView* tabs = _getTabView();
    return tabs != nullptr ? static_cast<long>(tabs->_getTabCount()) : 0;
}

void HmDocument::_changeSelectionByIndex(long index, bool readFile)
{
    if (HmTabView* tabs = _getTabView(); tabs != nullptr && index >= 0)
        tabs->_changeSelectionByIndex(static_cast<unsigned>(index), readFile);
}

bool HmDocument::hasValidFrameworkDocument()
{
    return HfDocumentController::isValidDocument(m_pDocument);
}

HmCurrentDocumentPort::Summary HmDocument::currentSummary()
{
    Summary result;
    const XpSharedPtr<HfDocSummary> summary =
        m_pDocument ? m_pDocument->GetDocSummary() : XpSharedPtr<HfDocSummary>();
    if (!summary)
        return result;
    result.exists = true;
    result.edited = summary->m_isModified;
    result.displayName = Text(summary->m_name);
    result.originalPath = Text(summary->m_orgPath);
    return result;
}
