// The main window: its rectangle and how it is remembered, the title, the status line, the palettes
// following the active pane, and the batch, print, preferences and help entries.

#include <unistd.h>

#include "BatchDialogController.h"
#include "BrowserViewManager.h"
#include "GAWorkspace.h"
#include "GfConfiguration.h"
#include "HbContents.h"
#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "HfViewInformation.h"
#include "HistogramController.h"
#include "ImageInformationController.h"
#include "IndexPrintDialogController.h"
#include "MainFrame.h"
#include "MainFrameFragment.h"
#include "MainWindowRules.h"
#include "MessageDialogController.h"
#include "MultipleSettingController.h"
#include "ParametersViewController.h"
#include "Preview.h"
#include "PreviewViewManager.h"
#include "PrintDialogController.h"
#include "RootPanel.h"
#include "WorkspaceManager.h"
#include "XpFileOperation.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "XpPixmap.h"
#include "plat/Panel.h"
#include "plat/Printing.h"
#include "plat/Process.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"
#include "plat/WindowPlacement.h"

namespace
{

using Text = XpStringT<char>;

// Gives an empty pointer when there is no manager, so each caller tests the result before reading
// a setting.
XpSharedPtr<GfConfiguration> configuration()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    return manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
}

// Without a manager this is false, so the palette updates that ask are not held back.
bool selectingOperation()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    return manager && manager->m_isOperationSelecting.load();
}

} // namespace

// Only writes the settings; the window itself moves when setWindowRect reads them back. A 1920 by
// 1080 screen stores left 464, top 172, right 1456 and bottom 908, with the maximised flag on.
void MainFrame::initWindowRect()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings)
        return;
    const plat::ViewRect screen = plat::MainScreenFrame();
    settings->m_windowMaxMode.edit(true);
    settings->m_windowRect.edit(GaFirstWindowRect(screen.width, screen.height));
}

void MainFrame::setWindowRect()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings || m_mainWindow == nullptr)
        return;
    // The stored rectangle is untrusted: a huge size would cost gigabytes of backing store, and a place
    // off the screen would hide the window.
    const XpRectTemplate<long> rect = settings->m_windowRect.get();
    const plat::StoredFrame stored{static_cast<double>(rect.left), static_cast<double>(rect.top),
                                   static_cast<double>(rect.Width()), static_cast<double>(rect.Height())};
    // Clamping a zero size yields the smallest allowed size, 900 by 600, so that limit is kept in
    // GaClampWindowSize alone.
    const XpSizeTemplate<long> minimum = GaClampWindowSize(XpSizeTemplate<long>(0, 0));
    // The frame goes in before the zoom. The other way round, the stored rectangle would replace
    // the zoomed one instead of being the size to return to.
    m_mainWindow->SetFrame(plat::WindowFrameToOpen(stored, plat::MainScreenVisibleFrame(), minimum.w, minimum.h));
    if (settings->m_windowMaxMode.get())
        m_mainWindow->Zoom();
}

// Despite its name this writes to the settings: it records the maximised flag and the rectangle
// that setWindowRect later restores. A window that was zoomed is left unzoomed afterwards.
void MainFrame::getWindowRect()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings || m_mainWindow == nullptr)
        return;
    if (m_mainWindow->IsZoomed())
    {
        settings->m_windowMaxMode.edit(true);
        // Zoom acts as a toggle here. It has to run before Frame is read, or the stored rectangle
        // would be the zoomed one and the normal size would be lost.
        m_mainWindow->Zoom();
    }
    else
    {
        settings->m_windowMaxMode.edit(false);
    }
    const plat::ViewRect frame = m_mainWindow->Frame();
    // Stored as edges, not as origin and size: a frame at 100, 50 of 1200 by 800 becomes 100, 50,
    // 1300, 850, and setWindowRect gets the size back through Width and Height.
    settings->m_windowRect.edit(XpRectTemplate<long>(frame.x, frame.y, frame.x + frame.width, frame.y + frame.height));
}

// Until the fragment exists the result is an empty rectangle at the origin, and updateLayout
// passes that on as it is.
XpRectTemplate<long> MainFrame::getInnerClientRect()
{
    XpRectTemplate<long> rect(0, 0, 0, 0);
    if (m_fragment != nullptr)
        m_fragment->getInnerClientRect(&rect);
    return rect;
}

// Measures the content view, not the outer frame that getWindowRect stores, so the two sizes
// should not be mixed.
XpSizeTemplate<long> MainFrame::getFrameSize()
{
    if (m_mainWindow == nullptr)
        return XpSizeTemplate<long>(0, 0);
    const plat::ViewRect content = m_mainWindow->ContentView().Frame();
    return XpSizeTemplate<long>(content.width, content.height);
}

void MainFrame::updateLayout()
{
    if (!m_rootPanel)
        return;
    // The new rectangle must be in place before the layout is invalidated and validated, because
    // the last call lays the panels out at once instead of waiting for a later pass.
    m_rootPanel->setFullRect(getInnerClientRect());
    m_rootPanel->invalidateLayout(true);
    m_rootPanel->invalidateAll();
    m_rootPanel->validateImmediately();
}

void MainFrame::displayWindow()
{
    // Layout comes before Show so that the window appears with its panels already placed.
    updateLayout();
    if (m_mainWindow != nullptr)
        m_mainWindow->Show();
}

void MainFrame::setFocus()
{
    if (m_mainWindow != nullptr)
        m_mainWindow->MakeKey();
}

// The title falls back to the application name in three cases: no manager, no workspace, or a
// workspace without a file name. It is computed afresh on each call, so call it again after the
// workspace or its name changes.
void MainFrame::SetWindowTitle()
{
    if (m_mainWindow == nullptr)
        return;
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const XpSharedPtr<GAWorkspace> workspace = manager ? manager->getWorkspace() : XpSharedPtr<GAWorkspace>();
    Text title;
    if (workspace && workspace->IsWorkspaceFileName())
        title = HfFindStringWithArgs("Strings/WindowTitleFormat", workspace->GetWorkspaceFileName().GetBuffer());
    else
        title = HfFindString("Strings/ApplicationName");
    m_mainWindow->SetTitle(std::string(title.GetBuffer(), static_cast<std::size_t>(title.Length())));
}

void MainFrame::setStatusText(const Text& text)
{
    if (m_fragment != nullptr)
    {
        // The fragment receives the address of this local copy, which is good only for the length
        // of the call.
        const Text copy(text);
        m_fragment->setStatusText(&copy);
    }
}

// Rebuilds the line from the browser's current selection. An empty selection produces an empty
// text and so clears the line, while a missing browser leaves the old text standing.
void MainFrame::updateStatusText()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const XpSharedPtr<BrowserViewManager> browser = manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
    if (!browser)
        return;
    HbContentsVector selection;
    browser->getSelectedContents(selection);
    std::vector<Text> paths;
    for (const XpSharedPtr<HbContents>& item : selection)
    {
        if (item)
            paths.push_back(item->GetFilePath());
    }
    setStatusText(GaStatusLineText(paths));
}

// Palettes ---------------------------------------------------------------------------------------------

bool MainFrame::palettesOpen() const
{
    // The gate for all palette work below. The fragment is tested first because m_DlgSync is read
    // through it; until all three conditions hold, the show, clear and update calls do nothing and
    // are not queued for later.
    return m_fragment != nullptr && m_launched && m_fragment->m_DlgSync;
}

// Changes visibility only. The stored palette setting is left alone, so callers work out the
// wanted state from the settings and pass it in.
void MainFrame::ShowPanelImage(bool show)
{
    if (!palettesOpen() || !m_fragment->getImageInfoCtlr())
        return;
    show ? m_fragment->getImageInfoCtlr()->showWindow() : m_fragment->getImageInfoCtlr()->hideWindow();
}

void MainFrame::ShowPanelDevelopment(bool show)
{
    if (!palettesOpen() || !m_fragment->getParamViewCtlr())
        return;
    show ? m_fragment->getParamViewCtlr()->showWindow() : m_fragment->getParamViewCtlr()->hideWindow();
}

void MainFrame::ShowPanelHistogram(bool show)
{
    if (!palettesOpen() || !m_fragment->getHistogramCtlr())
        return;
    show ? m_fragment->getHistogramCtlr()->showWindow() : m_fragment->getHistogramCtlr()->hideWindow();
}

// Empties the rows but leaves the palette visible or hidden as it was, unlike the two clear
// methods below, which hide theirs and keep the data.
void MainFrame::ClearInformationDlg()
{
    if (palettesOpen() && m_fragment->getImageInfoCtlr())
        m_fragment->getImageInfoCtlr()->clearData();
}

void MainFrame::ClearDevelopmentDlg()
{
    ShowPanelDevelopment(false);
}

void MainFrame::ClearHistogramDlg()
{
    ShowPanelHistogram(false);
}

void MainFrame::UpdateInformationDlg(Text& path)
{
    if (!palettesOpen() || selectingOperation())
        return;
    // A path that is empty or whose file is not available clears the rows and returns before the
    // visibility is touched.
    if (path.IsEmpty() || !XpFileOperation::IsFileAvailable(path))
    {
        ClearInformationDlg();
        return;
    }
    const XpSharedPtr<GfConfiguration> settings = configuration();
    const std::vector<HfViewInformation::TagDataPair> rows = HfViewInformation::GetDataSet(path);
    if (ImageInformationController* palette = m_fragment->getImageInfoCtlr())
        palette->setDataSet(&rows);
    ShowPanelImage(settings && settings->m_paletteImageInfo.get());
}

// Takes the rows the preview already holds instead of reading them from a file. Unlike the path
// version, it also runs while an operation is selecting.
void MainFrame::UpdateInformationDlg(XpSharedPtr<Preview> preview)
{
    if (!palettesOpen() || !preview)
        return;
    if (preview->GetInfoInformation().empty())
    {
        ClearInformationDlg();
        return;
    }
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (ImageInformationController* palette = m_fragment->getImageInfoCtlr())
        palette->setDataSet(&preview->GetInfoInformation());
    ShowPanelImage(settings && settings->m_paletteImageInfo.get());
}

// The palette has something to show only for a raw file whose image property yields development
// parameters. Each missing link in that chain falls through to the hide at the end.
void MainFrame::UpdateDevelopmentDlg(XpSharedPtr<Preview> preview)
{
    if (!palettesOpen() || !preview || selectingOperation())
        return;
    const XpSharedPtr<HbContents> item = preview->GetContents();
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (item && item->IsRawFile() && st_pImageLoader)
    {
        const Text path = item->GetFilePath();
        if (const XpSharedPtr<XpImageProperty> property = st_pImageLoader->GetImageProperty(path))
        {
            // The version ID in the preview's key selects the parameters, so two previews of one
            // file can show different values.
            const XpSharedPtr<XpDevelopmentParameters> parameters = property->GetDevelopmentParameters(
                path, preview->GetKey().GetVersionID(), HfFindString("Strings/VersionStack/AsShot"),
                HfFindString("Strings/VersionStack/VersionN"));
            if (parameters)
            {
                HfDevelopmentParameters shown;
                shown.SetParametersOnly(*parameters);
                if (ParametersViewController* palette = m_fragment->getParamViewCtlr())
                    palette->setDataSet(&shown);
                // The values are set before visibility is decided, so a palette that is switched
                // off is still given the current ones. It shows only with both layout mode and its
                // own setting on.
                ShowPanelDevelopment(settings && settings->m_layoutMode.get() && settings->m_paletteDevelopmentInfo.get());
                return;
            }
        }
    }
    ShowPanelDevelopment(false);
}

void MainFrame::UpdateHistogramDlg(XpSharedPtr<Preview> preview)
{
    // Compares the preview objects themselves, so a repeated call for the preview handled last
    // skips the calculation.
    if (!palettesOpen() || !preview || selectingOperation() || preview.get() == m_lastHistogramPreview.get())
        return;
    const XpSharedPtr<XpPixmapBase> pixmap = preview->GetValidPixmapForThumbnail();
    // Returning here leaves m_lastHistogramPreview unchanged, so the same preview is tried again
    // on the next call, when its pixmap may have become available.
    if (!pixmap)
        return;
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (HistogramController* palette = m_fragment->getHistogramCtlr())
        palette->CalcHistogramForPixmapCache(dynamic_cast<const XpPixmapCache*>(pixmap.get()));
    ShowPanelHistogram(settings && settings->m_layoutMode.get() && settings->m_paletteHistogramInfo.get());
    // Recorded only once the histogram has been handled. Holding the preview also keeps its
    // address from being reused by a new one, which the comparison above would take for the same.
    m_lastHistogramPreview = preview;
}

// Outside layout mode both palettes are hidden whichever pane is reported. Inside it, only the
// active pane may change them.
void MainFrame::updateDialogsForActivePane(const long& paneID)
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const XpSharedPtr<PreviewViewManager> panes = manager ? manager->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>();
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!panes || !settings)
        return;
    if (!settings->m_layoutMode.get())
    {
        ShowPanelDevelopment(false);
        ShowPanelHistogram(false);
        return;
    }
    if (paneID != panes->getActivePreviewPaneID().get())
        return;
    const XpSharedPtr<Preview> preview = panes->getPreviewInPaneID(paneID);
    // For an empty pane the flag becomes false, and the two updates below return at once on the
    // null preview.
    settings->m_hasActivePreview.edit(static_cast<bool>(preview));
    UpdateDevelopmentDlg(preview);
    UpdateHistogramDlg(preview);
}

// Applies the stored visibility to the three palettes without refreshing their data.
void MainFrame::UpdateShowPanels()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings)
        return;
    ShowPanelImage(settings->IsShowImage());
    ShowPanelDevelopment(settings->IsShowDevelopment());
    ShowPanelHistogram(settings->IsShowHistogram());
}

// Commands ---------------------------------------------------------------------------------------------

void MainFrame::OnTmbBatchDevelopment()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    if (!manager)
        return;
    // Lives until the function returns, so it spans the modal run as well as the gathering of the
    // selection.
    BusyHold busy(manager->m_lockCount);
    const std::shared_ptr<BatchDialogController> dialog = BatchDialogController::_create();
    if (!dialog)
        return;
    BrowserViewManager::TileList selection;
    if (const XpSharedPtr<BrowserViewManager> browser = manager->getBrowserViewManager())
        browser->getSelectedContents(selection);
    // Tiles are added before _initialize, which runs only once the list is complete. With nothing
    // selected the dialog is dropped without being run.
    for (const XpSharedPtr<HbUIObjectContents>& tile : selection)
        dialog->_addContent(tile);
    if (selection.empty())
        return;
    dialog->_initialize();
    if (plat::Panel* window = dialog->window())
        window->RunModal();
}

namespace
{

// With no printer listed the user gets the warning here, and both print entries stop before
// creating a dialog.
bool printerReady()
{
    if (!plat::PrinterList::Names().empty())
        return true;
    Message(12292, HfFindString("Warnings/Print/Unprepared")).DoModal();
    return false;
}

} // namespace

void MainFrame::DoFilePrint(XpSharedPtr<HfDocument> document, long version)
{
    // The document is tested first, so a null one ends quietly without a printer warning.
    if (!document || !printerReady())
        return;
    if (const std::shared_ptr<PrintDialogController> dialog = PrintDialogController::_createWindow())
    {
        dialog->_initialize(document, version);
        dialog->doModal();
    }
}

void MainFrame::DoFileIndexPrint(std::vector<XpSharedPtr<HbUIObjectContents>>* contents)
{
    if (!printerReady())
        return;
    if (const std::shared_ptr<IndexPrintDialogController> dialog = IndexPrintDialogController::_createWindow())
    {
        dialog->_initialize(contents);
        dialog->doModal();
    }
}

void MainFrame::OnProperty()
{
    if (const std::shared_ptr<MultipleSettingController> dialog = MultipleSettingController::_createWindow())
        dialog->doModal();
}

namespace
{

// The help page among the resources, when it ships and the desktop's opener can show it; else empty.
std::string helpPage()
{
    const std::string folder = plat::FindEntryNoCase(plat::ResourceFolder(), "Help");
    const std::string page = folder.empty() ? std::string() : plat::FindEntryNoCase(folder, "MRGKX_Help.html");
    // The page alone is not enough: the opener must also be executable by this process, otherwise
    // the result is empty and HasHelp reports no help.
    if (page.empty() || ::access("/usr/bin/xdg-open", X_OK) != 0)
        return std::string();
    return page;
}

} // namespace

bool MainFrame::HasHelp() const
{
    return !helpPage().empty();
}

void MainFrame::OnHelp()
{
    // Looks the page up again instead of relying on an earlier HasHelp, since the files may have
    // changed in between.
    const std::string page = helpPage();
    // The path appears twice because the first entry of the argument list is by convention the
    // program's own name.
    if (!page.empty())
        plat::LaunchDetached("/usr/bin/xdg-open", {"/usr/bin/xdg-open", page});
}
