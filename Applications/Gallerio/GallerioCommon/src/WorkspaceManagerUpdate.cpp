/*
 * Keeps the workspace's settings, panels and preview panes in step with the browser's selection
 * and with files entering the database, and carries out the view, rotation and print commands. The
 * free functions at the top classify a selection; updateSelectedContents stores their answers as
 * flags in the shared configuration and refreshes the panels. Reloading a file is split in two:
 * updatePreview removes and inserts it and queues a delayed command, and updateEnumeratedContents
 * runs that command when an enumeration ends. The members m_selectFirstAfterEnum and
 * m_focusAfterEnum carry work over to that same moment, and other updates hold back while they are
 * set. Most handlers only edit configuration flags or forward to the main frame, and they return
 * quietly when the object they need is absent.
 */
#include "WorkspaceManagerUpdate.h"

#include "BrowserViewManager.h"
#include "GaCacheFileSetting.h"
#include "GaDatabaseAccessor.h"
#include "GaDelayCmd.h"
#include "GaMilestones.h"
#include "HbBrowser.h"
#include "HbUIObjectContents.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "HfApplication.h"
#include "HfDocumentController.h"
#include "HfNotification.h"
#include "HfNotificationManager.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "RootPanel.h"
#include "WorkspaceManager.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageLoader.h"
#include "XpTiffTagIFD.h"

namespace
{

using Text = XpStringT<char>;
using TileList = BrowserViewManager::TileList;

// Looks only at bits 8 to 15 of the type, so the low byte is free to tell members of the class
// apart: 0x0402 shifts to 0x04 and passes, 0x0502 gives 0x05 and fails.
bool isRawClass(XpFileType type)
{
    return ((static_cast<uint32_t>(type) >> 8) & 0xFF) == 4;
}

// Null entries are skipped, and an empty selection answers false.
template <class Test>
bool anyItem(const HbContentsVector& selection, Test test)
{
    for (const XpSharedPtr<HbContents>& item : selection)
    {
        if (item && test(*item))
            return true;
    }
    return false;
}

// Stricter than the usual "for all": an empty selection answers false, and so does a single null
// entry. Commands that depend on the result therefore stay off when nothing is selected.
template <class Test>
bool everyItem(const HbContentsVector& selection, Test test)
{
    if (selection.empty())
        return false;
    for (const XpSharedPtr<HbContents>& item : selection)
    {
        if (!item || !test(*item))
            return false;
    }
    return true;
}

bool isRawItem(const HbContents& item)
{
    return isRawClass(item.GetFileType());
}

// Tests only that the item has a version manager, not how many versions it holds.
bool hasVersionList(const HbContents& item)
{
    return static_cast<bool>(item.GetReadOnlyPicVersionMgr());
}

// While a document is printed, every question the document framework asks is answered at once.
class HfNotificationReceiver : public IHfNotificationObserver
{
public:
    // Registers for exactly the lifetime of the object, so the scope that declares it decides how
    // long prompts are answered. A null manager is accepted and makes both ends do nothing.
    explicit HfNotificationReceiver(HfNotificationManager* manager) : m_manager(manager)
    {
        if (m_manager != nullptr)
            m_manager->AddObserver(this);
    }
    ~HfNotificationReceiver() override
    {
        if (m_manager != nullptr)
            m_manager->RemoveObserver(this);
    }
    // A copy would not be registered itself, yet its destructor would call RemoveObserver with its
    // own address; copying is therefore ruled out.
    HfNotificationReceiver(const HfNotificationReceiver&) = delete;
    HfNotificationReceiver& operator=(const HfNotificationReceiver&) = delete;

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification)
            notification->Complete(0);
    }

private:
    HfNotificationManager* m_manager;
};

// Follows controller, browser and view, and answers null as soon as one link is missing, so
// callers test only the result.
XpSharedPtr<HbUIView> contentsViewOf(const XpSharedPtr<BrowserViewManager>& controller)
{
    const XpSharedPtr<HbBrowser> browser = controller ? controller->getBrowser() : XpSharedPtr<HbBrowser>();
    return browser ? browser->GetContentsView() : XpSharedPtr<HbUIView>();
}

// Goes from the active pane's ID to its index and from there to the pane. Callers test the result
// before using it.
XpSharedPtr<PreviewPane> activePane(PreviewViewManager& previews)
{
    return previews.getPane(previews.getPaneIndex(previews.getActivePreviewPaneID().get()));
}

// The command waits for the end of the file's enumeration. A file that is gone or refused is never
// enumerated: its command would run at the end of some later, unrelated insertion instead.
void queueAfterInsertion(WorkspaceManager& manager, GaDatabaseAccessor& database, const Text& path,
                         const XpSharedPtr<GaDelayCmd>& command)
{
    if (database.InsertContent(path))
        manager.SetDelayCmd(command);
}

// Writes through edit, like the other changes to configuration flags here, instead of assigning a
// value directly.
void invert(GfConfiguration::Flag& value)
{
    value.edit(!value.get());
}

} // namespace

bool isSelectedRAW(const HbContentsVector& selection)
{
    return anyItem(selection, isRawItem);
}

bool isSelectedAllRAW(const HbContentsVector& selection)
{
    return everyItem(selection, isRawItem);
}

bool isSelectedAllZRWv2(const HbContentsVector& selection)
{
    return everyItem(selection, hasVersionList);
}

bool isSelectedAllRotate(const HbContentsVector& selection)
{
    return everyItem(selection, [](const HbContents& item)
                     { return isEnableRotateImage(item.GetFileType(), item.GetFilePath()); });
}

// True only for exactly one selected item that is a ZRW file and has a version list. Two such
// files give false, and the null test on the front entry comes before it is dereferenced.
bool isSelectedCurrent(const HbContentsVector& selection)
{
    return selection.size() == 1 && selection.front() && selection.front()->GetFileType() == xpFileTypeZrw &&
           hasVersionList(*selection.front());
}

// JPEG and TIFF files qualify only if they already carry an orientation tag, because 0 from
// getOrientationTag counts as none. That answer depends on the file's content, so the path must
// name the file itself. ZRW files qualify unless they are of the first version, and types not
// listed are refused.
bool isEnableRotateImage(XpFileType type, const Text& path)
{
    switch (type)
    {
    case xpFileTypeJpegByExtension:
    case xpFileTypeJpeg:
    case xpFileTypeTiff:
        return getOrientationTag(nullptr, path) != 0;
    case xpFileTypeKx2:
        return true;
    case xpFileTypeZrw:
        return !XpImageIoKXF_RAW::IsZRW_v1(path);
    default:
        return false;
    }
}

// Answers 0 when the loader, the image property, the tag manager or the first directory is
// missing. TIFF numbers its orientations from 1, so 0 cannot be mistaken for a real one.
unsigned short getOrientationTag(XpImageIo*, const Text& path)
{
    const XpSharedPtr<XpImageProperty> property =
        st_pImageLoader ? st_pImageLoader->GetImageProperty(path) : XpSharedPtr<XpImageProperty>();
    const XpSharedPtr<XpTiffTagManager> tags =
        property ? property->GetTiffTagManager(path) : XpSharedPtr<XpTiffTagManager>();
    const XpTiffTagIFD* first = tags ? tags->GetNthIFD(0) : nullptr;
    // 274 is the TIFF orientation tag, looked up in the first directory only.
    return first != nullptr ? first->FindShort(274, false) : 0;
}

// Selection ----------------------------------------------------------------------------------------

void WorkspaceManager::updateSelectedContents()
{
    // Both objects are needed before anything is edited, so the selection flags are renewed
    // together or not at all.
    if (!m_configuration || !m_browserViewManager)
        return;
    HbContentsVector selection;
    m_browserViewManager->getSelectedContents(selection);
    GfConfiguration& settings = *m_configuration;
    settings.m_isSelected.edit(!selection.empty());
    settings.m_isSelectedAllRaw.edit(isSelectedAllRAW(selection));
    settings.m_isSelectedRaw.edit(isSelectedRAW(selection));
    settings.m_isSelectedAllZrwV2.edit(isSelectedAllZRWv2(selection));
    settings.m_isSelectedAllRotate.edit(isSelectedAllRotate(selection));
    settings.m_isSelectedCurrent.edit(isSelectedCurrent(selection));
    // Printing needs a selection and nothing else, so the print controls follow the same cell.
    settings.m_canPrint = settings.m_isSelected;
    updatePanel(selection);
    // The tick's value means nothing; only its change does. It flips on each pass, even when the
    // flags above come out as before, and it comes last so that whoever reacts to it finds flags
    // and panels already renewed.
    invert(settings.m_selectionTick);
}

// An empty selection, or one whose current entry is null, sends no path to the information dialog,
// but the panels are still refreshed.
void WorkspaceManager::updatePanel(const HbContentsVector& selection)
{
    const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame();
    if (!frame)
        return;
    if (const XpSharedPtr<HbContents> current = getSelectedContentsCurrent(selection))
    {
        Text path = current->GetFilePath();
        frame->UpdateInformationDlg(path);
    }
    frame->UpdateShowPanels();
}

// Starts from the first selected item and replaces it only when the grid offers a better one. The
// result is null for an empty selection and may be null if the first entry is, so callers must
// test it.
XpSharedPtr<HbContents> WorkspaceManager::getSelectedContentsCurrent(const HbContentsVector& selection)
{
    if (selection.empty())
        return XpSharedPtr<HbContents>();
    XpSharedPtr<HbContents> current = selection.front();
    const XpSharedPtr<HbUIView> view = contentsViewOf(m_browserViewManager);
    // Among several selected tiles in the grid, the one the user clicked last is the one described.
    if (!view || !m_configuration || m_configuration->m_layoutMode.get() || selection.size() < 2)
        return current;
    // Held until the return, because the style and its anchor belong to the view and are read in
    // several steps.
    HbUIViewLock lock(*view);
    const HbUIStyle* style = view->GetCurrentStyle();
    const XpSharedPtr<HbUIObject> anchor =
        style != nullptr ? style->GetAnchorUIObject() : XpSharedPtr<HbUIObject>();
    // The anchor may be absent or something other than a tile; the cast then gives null and the
    // first selected item stands.
    if (const auto tile = xpshared_dynamic_cast<HbUIObjectContents>(anchor))
    {
        if (const XpSharedPtr<HbContents> item = tile->GetContents())
            current = item;
    }
    return current;
}

// Does nothing while the first tile still waits to be selected. updateEnumeratedContents clears
// that flag and then calls here, so the controls are set at that point instead.
void WorkspaceManager::updateContentsCtrl()
{
    if (!m_configuration || !m_browserViewManager || m_selectFirstAfterEnum)
        return;
    TileList visible;
    m_browserViewManager->getAllContents(visible, false);
    m_configuration->m_isContentsEmpty.edit(visible.empty());
    if (const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame())
        frame->enableContentsCtrl(!visible.empty());
}

// Steps aside while selecting the first tile, setting the focus or restoring a stored selection is
// still due, since the end of the enumeration takes care of those. Otherwise the panes are renewed
// first, then the selection, then the controls.
void WorkspaceManager::updateVisibleRoot()
{
    if (m_selectFirstAfterEnum || m_focusAfterEnum || !m_browserViewManager ||
        !m_browserViewManager->isEmptyStoredSelectedContents())
        return;
    m_browserViewManager->updatePreviewPanes();
    m_browserViewManager->updateSelectedContents();
    updateContentsCtrl();
}

// Called as an enumeration ends, and passes through three stages: a batch of handed-over files,
// then a queued command, then the ordinary finish with first selection, focus or restored
// selection. An earlier stage that handles the call returns, so the ordinary finish runs only once
// nothing is pending.
void WorkspaceManager::updateEnumeratedContents()
{
    GaDatabaseAccessor* database = m_workspace ? m_workspace->GetDatabaseAccessor() : nullptr;
    if (!m_configuration || database == nullptr || !m_browserViewManager)
        return;
    // Counted down ahead of the stages below, since each of them judges by this number. With three
    // insertions outstanding, successive calls see 2, 1 and 0, and only the last can reach the
    // ordinary finish.
    const long pending = database->decrementInsertContentsCount();
    if (m_handOverDepth > 0 || m_handOverDeferred)
    {
        // A batch of handed-over files: its commands run once, at the end of the last enumeration.
        if (m_handOverDepth > 0 || pending > 0)
            return;
        // Reached only with the hand-over closed and nothing pending. If it answers false, the
        // call goes on as for an ordinary insertion.
        if (settleHandOver())
        {
            GaMilestones::Mark(GaMilestone::idle);
            return;
        }
    }
    // ExecuteDelayCmd stands on the left so that it runs even while insertions are pending; with
    // the operands swapped, a pending count of 2 would skip it.
    if (ExecuteDelayCmd() || pending > 0)
    {
        // A handed-over file's command (its selection) ran in place of the rest.
        if (pending == 0 && GetDelayCmdCount() == 0)
            GaMilestones::Mark(GaMilestone::idle);
        return;
    }
    BrowserViewManager& controller = *m_browserViewManager;
    const bool previewShown = m_configuration->m_layoutMode.get();
    if (m_selectFirstAfterEnum)
    {
        TileList tiles;
        // Passing true includes tiles that are not shown, unlike the second query further down,
        // which asks for the shown ones only.
        controller.getAllContents(tiles, true);
        if (!tiles.empty())
        {
            const XpSharedPtr<HbUIObjectContents> first = tiles.front();
            const XpSharedPtr<HbUIView> view = contentsViewOf(m_browserViewManager);
            if (!previewShown && view)
            {
                // The lock covers just the focus change and is released before the controller
                // selects the tile.
                HbUIViewLock lock(*view);
                if (HbUIStyle* style = view->GetCurrentStyle())
                    style->SetFocusedUIObject(XpSharedPtr<HbUIObject>(first), true);
            }
            controller.contentsSelect(first, true);
            if (previewShown)
                controller.contentsPreviewSelectedInPlace();
            updateSelectedContents();
            const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame();
            if (const XpSharedPtr<RootPanel> root = frame ? frame->getRootPanel() : XpSharedPtr<RootPanel>())
                root->focusThumbsView();
        }
        TileList visible;
        controller.getAllContents(visible, false);
        if (!visible.empty())
        {
            // Must be cleared before the call below, which returns at once while it is set. If no
            // tile is shown yet, the flag stays and the next enumeration tries again: five tiles
            // with none visible leave it set.
            m_selectFirstAfterEnum = false;
            updateContentsCtrl();
        }
    }
    // Taking the focus and restoring the stored selection exclude each other; the flag is used up
    // by one pass.
    if (m_focusAfterEnum)
    {
        if (previewShown && m_previewViewManager)
        {
            if (const XpSharedPtr<PreviewPane> pane = activePane(*m_previewViewManager))
                pane->FocusImage();
        }
        if (const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame())
            frame->setFocus();
        m_focusAfterEnum = false;
    }
    else
    {
        controller.restoreSelectedContents();
    }
    controller.updateContents(true);
    GaMilestones::Mark(GaMilestone::idle);
}

// Previews -----------------------------------------------------------------------------------------

void WorkspaceManager::updatePreview(const PreviewKey& key, bool reload)
{
    // Without reload the key is ignored: the active pane just sets its own picture again, and the
    // database is not touched.
    if (!reload)
    {
        const XpSharedPtr<PreviewPane> pane =
            m_previewViewManager ? activePane(*m_previewViewManager) : XpSharedPtr<PreviewPane>();
        if (!pane)
            return;
        // Read before the pane is cleared, so that SetPicture gets the key of what was on show.
        const PreviewKey shown = pane->GetKey();
        pane->ClearPicture();
        pane->SetPicture(shown);
        return;
    }
    GaDatabaseAccessor* database = m_workspace ? m_workspace->GetDatabaseAccessor() : nullptr;
    if (database == nullptr)
        return;
    const Text path = key.GetFilePath();
    if (st_pImageLoader)
    {
        st_pImageLoader->ReleaseInstance(path);
        st_pImageLoader->Ready(path);
    }
    const XpSharedPtr<GaDelayCmd> command(new GaDelayCmd);
    // A file the database doesn't hold has no panes or selection to bring back, so its command
    // only selects it once it is inserted.
    if (!database->ContentsContains(key.GetPath()))
    {
        command->m_tasks.emplace_back(new GaDSelectTask(PreviewKey(key.GetPath(), 0), -1, true));
        queueAfterInsertion(*this, *database, path, command);
        return;
    }
    // The panes that show the file and the selection are restored once its item is back.
    if (m_previewViewManager)
    {
        const long panes = m_previewViewManager->getPaneCount(false);
        for (long pane = 0; pane < panes; ++pane)
        {
            // Panes are matched by path alone, but the task keeps the pane's whole key and index.
            // Two panes on the same file thus get one task each, with their own content.
            const PreviewKey content = getPaneContent(static_cast<unsigned long>(pane));
            if (content.GetPath() == key.GetPath())
                command->m_tasks.emplace_back(new GaDPreviewTask(content, pane));
        }
    }
    std::vector<PreviewKey> selection;
    if (m_browserViewManager)
        m_browserViewManager->getSelectedContents(selection);
    if (!selection.empty())
    {
        // With previews shown only the first selected key is restored; in the grid the whole
        // selection is, so three selected tiles give one task holding three keys.
        if (m_configuration && m_configuration->m_layoutMode.get())
            command->m_tasks.emplace_back(new GaDSelectTask(selection.front(), -1, false));
        else
            command->m_tasks.emplace_back(new GaDMultiSelectTask(selection));
    }
    // The item is removed only after panes and selection have been recorded above, as both are
    // read from the current state. The insertion must follow, since its enumeration is what
    // triggers the command.
    database->RemoveContents(key.GetPath());
    queueAfterInsertion(*this, *database, path, command);
}

void WorkspaceManager::clearAllPreviews()
{
    if (!m_previewViewManager)
        return;
    // Runs to the fixed maximum instead of the count getPaneCount reports, and skips indexes
    // without a pane.
    for (long index = 0; index < PreviewViewManager::kPaneCount; ++index)
    {
        if (const XpSharedPtr<PreviewPane> pane = m_previewViewManager->getPane(index))
            pane->ClearPicture();
    }
}

// An index outside the range, a missing manager and a pane without a preview all give a default
// key. The range is checked while the index is still unsigned, before it is cast to long.
PreviewKey WorkspaceManager::getPaneContent(unsigned long pane)
{
    const XpSharedPtr<Preview> preview =
        m_previewViewManager && pane < static_cast<unsigned long>(PreviewViewManager::kPaneCount)
            ? m_previewViewManager->getPreviewInPane(static_cast<long>(pane))
            : XpSharedPtr<Preview>();
    return preview ? preview->GetKey() : PreviewKey();
}

// View commands --------------------------------------------------------------------------------------

void WorkspaceManager::OnViewPreview()
{
    if (m_configuration)
        m_configuration->m_layoutMode.edit(true);
}

namespace
{

// The pane count is set before the layout is switched, so a reaction to the switch already finds
// the new count.
void showPreviewPanes(GfConfiguration* settings, long count)
{
    if (settings == nullptr)
        return;
    settings->m_viewMode.edit(count);
    settings->m_layoutMode.edit(true);
}

// Also unfolds collapsed thumbnails. The preview layout is switched on only when the view mode is
// 0; otherwise the layout stays as it is.
void placeThumbnails(GfConfiguration* settings, long mode)
{
    if (settings == nullptr)
        return;
    settings->m_thumbnailMode.edit(mode);
    settings->m_thumbnailCollapse.edit(false);
    if (settings->m_viewMode.get() == 0)
        settings->m_layoutMode.edit(true);
}

} // namespace

void WorkspaceManager::OnViewPreview1()
{
    showPreviewPanes(m_configuration.get(), 1);
}

void WorkspaceManager::OnViewPreview2()
{
    showPreviewPanes(m_configuration.get(), 2);
}

void WorkspaceManager::OnViewPreview3()
{
    showPreviewPanes(m_configuration.get(), 3);
}

void WorkspaceManager::OnViewPreview4()
{
    showPreviewPanes(m_configuration.get(), 4);
}

void WorkspaceManager::OnThumbsVert()
{
    placeThumbnails(m_configuration.get(), 0);
}

void WorkspaceManager::OnThumbsHorz()
{
    placeThumbnails(m_configuration.get(), 1);
}

void WorkspaceManager::OnViewThumbnail()
{
    if (m_configuration)
        m_configuration->m_layoutMode.edit(false);
    if (const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame())
        frame->UpdateShowPanels();
}

void WorkspaceManager::OnToolBar()
{
    if (m_configuration)
        invert(m_configuration->m_showToolbar);
}

namespace
{

// The pointer to member lets the palette handlers share one toggle. The flag is flipped first,
// because the panel update that follows is meant to show the new state.
void togglePalette(WorkspaceManager& manager, GfConfiguration::Flag GfConfiguration::*palette)
{
    const XpSharedPtr<GfConfiguration> settings = manager.getConfiguration();
    if (!settings)
        return;
    invert((*settings).*palette);
    manager.OnViewPanelUpdate();
}

} // namespace

void WorkspaceManager::OnViewPanelHistogram()
{
    togglePalette(*this, &GfConfiguration::m_paletteHistogramInfo);
}

void WorkspaceManager::OnViewPanelDevelopment()
{
    togglePalette(*this, &GfConfiguration::m_paletteDevelopmentInfo);
}

void WorkspaceManager::OnViewPanelImage()
{
    togglePalette(*this, &GfConfiguration::m_paletteImageInfo);
}

void WorkspaceManager::OnViewPanelAll()
{
    if (!m_configuration)
        return;
    GfConfiguration& settings = *m_configuration;
    // Decided once, before the edits below can alter what it is read from. One visible palette is
    // enough to turn the command into hiding: with only the histogram shown, show is false.
    const bool show = !settings.m_isAnyPaletteShown.get();
    if (!settings.m_layoutMode.get())
        return;
    settings.m_paletteImageInfo.edit(show);
    // The navigator only serves zoomed previews.
    if (!settings.m_previewMode.get())
        settings.m_paletteNavigation.edit(show);
    // For a selection that is empty or not entirely raw, this palette's flag is left untouched.
    if (settings.m_isSelectedAllRaw.get())
        settings.m_paletteDevelopmentInfo.edit(show);
    settings.m_paletteHistogramInfo.edit(show);
    OnViewPanelUpdate();
}

void WorkspaceManager::OnViewPanelUpdate()
{
    // Until launching has finished, and while an operation is being chosen, the palettes stay as they are.
    const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame();
    if (frame && frame->isLaunched() && !m_isOperationSelecting)
        frame->UpdateShowPanels();
}

void WorkspaceManager::OnProperty()
{
    // Held until the handler returns, so it also covers applying the disk cache settings after the
    // dialog.
    BusyHold busy(m_lockCount);
    if (const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame())
        frame->OnProperty();
    // Applied again even without the dialog: the settings may have been changed elsewhere.
    UpdateDiskCacheProperty();
}

void WorkspaceManager::OnDisplayItemSetting()
{
    if (!m_browserViewManager)
        return;
    BusyHold busy(m_lockCount);
    m_browserViewManager->onDisplayItemSetting();
}

// Rotation -------------------------------------------------------------------------------------------

namespace
{

// Answers the turned selection, empty when nothing was selected.
HbContentsVector rotateSelection(WorkspaceManager& manager, bool left)
{
    HbContentsVector selection;
    const XpSharedPtr<BrowserViewManager> controller = manager.getBrowserViewManager();
    if (!controller)
        return selection;
    controller->getSelectedContents(selection);
    if (selection.empty())
        return selection;
    if (left)
        controller->contentsRotateLeft(selection);
    else
        controller->contentsRotateRight(selection);
    // This reads the selection afresh from the controller and renews the flags. The call after it
    // passes the items that were turned, so the panel ends up describing those.
    manager.updateSelectedContents();
    manager.updatePanel(selection);
    return selection;
}

} // namespace

void WorkspaceManager::OnPreviewRotateLeft()
{
    // Only the first turned file is passed on to the preview panes, however many were selected.
    const HbContentsVector turned = rotateSelection(*this, true);
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    if (!turned.empty() && turned.front() && panes)
        panes->rotatePreview(turned.front()->GetFilePath(0), true);
}

// The pane showing the first file turns with it either way: a pane left unturned would show the old
// orientation until the file is opened again.
void WorkspaceManager::OnPreviewRotateRight()
{
    const HbContentsVector turned = rotateSelection(*this, false);
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    if (!turned.empty() && turned.front() && panes)
        panes->rotatePreview(turned.front()->GetFilePath(0), false);
}

// Printing -------------------------------------------------------------------------------------------

void WorkspaceManager::OnFilePrint()
{
    BusyHold busy(m_lockCount);
    HfApplication* documents = HfGetApplication();
    // Declared before the document is opened and destroyed only on return, so prompts raised while
    // opening, printing or closing are answered too. Without an application object it gets null
    // and observes nothing.
    const HfNotificationReceiver receiver(documents != nullptr ? documents->GetNotificationManager()
                                                               : nullptr);
    const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame();
    // Without the main frame there is no print dialog, so no document is opened.
    if (!m_browserViewManager || !frame)
        return;
    TileList selection;
    // Tiles are asked for instead of items because the tile also knows which version it stands
    // for, which DoFilePrint needs. Only the first selected tile is printed.
    m_browserViewManager->getSelectedContents(selection);
    const XpSharedPtr<HbUIObjectContents> first =
        selection.empty() ? XpSharedPtr<HbUIObjectContents>() : selection.front();
    const XpSharedPtr<HbContents> item = first ? first->GetContents() : XpSharedPtr<HbContents>();
    HfDocumentController* controller = HfGetDocumentController();
    if (!item || controller == nullptr)
        return;
    // A file that cannot be read gives an empty document, which the dialog declines to print; the
    // receiver above has answered the read's prompts.
    long error = 0;
    const XpSharedPtr<HfDocument> document = controller->OpenDocument(item->GetFilePath(0), error, nullptr);
    frame->DoFilePrint(document, first->GetVersion());
    // The dialog gets the document whether or not it is valid, but only a valid one is closed.
    if (HfDocumentController::isValidDocument(document))
        controller->CloseDocument(document);
}

void WorkspaceManager::OnFileIndexPrint()
{
    BusyHold busy(m_lockCount);
    const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame();
    if (!m_browserViewManager || !frame)
        return;
    TileList tiles;
    // The index covers the controller's tiles regardless of the selection, including those not
    // shown.
    m_browserViewManager->getAllContents(tiles, true);
    // The frame gets a pointer to a local list, which is valid only until this handler returns.
    if (!tiles.empty())
        frame->DoFileIndexPrint(&tiles);
}
