/*
 * Carries out what the user asks of the pictures selected in the browser: labels, rotation,
 * removal, copying, opening in another program, version and development settings, and the choice
 * of display items. A typical command copies the selection into a local list with
 * getSelectedContents and then works through that list, so later changes to the selection do not
 * disturb it. The work goes to the database accessor and to the shared st_pImageLoader, which keep
 * separate state about the same file. Commands that alter or remove a file therefore have to bring
 * both up to date. The accessor, the loader and the panes are tested for null before use, and a
 * missing one usually just drops its part of the work.
 */
#include "BrowserViewManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "DisplayItemDialog.h"
#include "GaDelayCmd.h"
#include "GaDatabaseAccessor.h"
#include "GaPreferenceFolders.h"
#include "GfConfiguration.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbCommandScheduler.h"
#include "HbCore.h"
#include "HbUIObjectContents.h"
#include "HbUIView.h"
#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "MessageDialogController.h"
#include "PictureVersion.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XpFileOperation.h"
#include "XpImageIoKXF_RAW.h"
#include "XpIniDict.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "XpPathUtil.h"
#include "plat/DialogControls.h"

namespace
{

using Text = XpStringT<char>;

// A null buffer becomes an empty string, because constructing std::string from a null pointer is
// undefined.
std::string plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

Text filePathOf(const HbContents& item)
{
    return item.GetFilePath(0);
}

// Tests whether the item has a version manager, not how many versions it holds.
bool carriesVersions(const HbContents& item)
{
    return static_cast<bool>(item.GetReadOnlyPicVersionMgr());
}

// No command of the browser core's decode thread starts while this lives.
class DecodeThreadHold
{
public:
    DecodeThreadHold()
    {
        HbApplication* application = HbGetApplication();
        HbCore* core = application != nullptr ? application->GetBrowserCore() : nullptr;
        // The scheduler is remembered so that the destructor releases the very one that was held.
        // It stays null when the application or its core is missing, and then both ends do
        // nothing.
        m_scheduler = core != nullptr ? core->GetCommandScheduler() : nullptr;
        if (m_scheduler != nullptr)
            m_scheduler->HoldExecution();
    }
    ~DecodeThreadHold()
    {
        if (m_scheduler != nullptr)
            m_scheduler->ReleaseExecution();
    }
    // A copy would release the same hold a second time, so copying is ruled out.
    DecodeThreadHold(const DecodeThreadHold&) = delete;
    DecodeThreadHold& operator=(const DecodeThreadHold&) = delete;

private:
    HbCommandScheduler* m_scheduler = nullptr;
};

} // namespace

// Rating and label ------------------------------------------------------------------------------------

long BrowserViewManager::contentsToggleLabel(HbContentsVector& items, HbLabel label)
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    for (const XpSharedPtr<HbContents>& item : items)
    {
        if (database != nullptr)
            database->CommandToggleLabel(item, label);
    }
    // The result is the number of items handed in, null entries included, and not a count of
    // labels that changed.
    return static_cast<long>(items.size());
}

long BrowserViewManager::contentsSetRatingSelected(HbRanking rating)
{
    HbContentsVector items;
    getSelectedContents(items);
    return contentsSetRating(items, rating);
}

long BrowserViewManager::contentsToggleLabelSelected(HbLabel label)
{
    HbContentsVector items;
    getSelectedContents(items);
    return contentsToggleLabel(items, label);
}

// Rotation --------------------------------------------------------------------------------------------

long BrowserViewManager::contentsRotate(const HbContentsVector& items, xpRotateDirection direction)
{
    // Direction 0 means no turn and leaves before the decode thread is held. Of the other values,
    // 3 turns clockwise and the rest turn the opposite way.
    if (static_cast<long>(direction) == 0)
        return 0;
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    long turned = 0;
    const bool clockwise = static_cast<long>(direction) == 3;
    bool failed = false;
    {
        // The files are edited in place below: no read of the decode thread may overlap an edit, and the
        // edit's re-read reloads them afterwards. Holding the thread's execution rather than closing its
        // gate, which the views reopen from other threads when they ask for thumbnails.
        const DecodeThreadHold hold;
        // Each item goes through three steps: the loader turns its loaded pictures, the thumbnails
        // are refreshed from them, and the database command turns the file. Items that are null or
        // that the loader refuses are skipped without a message and are not counted.
        for (const XpSharedPtr<HbContents>& item : items)
        {
            if (!item)
                continue;
            const Text path = filePathOf(*item);
            if (!st_pImageLoader || !st_pImageLoader->Rotate(path, clockwise))
                continue;
            // The thumbnails are set on the record the database finds for this path, which need
            // not be the object in the list. Without a database the pointer is empty and
            // showProperty changes nothing.
            const XpSharedPtr<HbContents> stored =
                database != nullptr ? database->ContentsGet(GaDatabaseAccessor::constructCTPFromPath(path))
                                    : XpSharedPtr<HbContents>();
            // Copies the loader's current pixmaps into the stored record, so it has to run again
            // after every turn of the loaded pictures. It uses st_pImageLoader unchecked, which
            // holds because the loop has already moved on if the loader is null.
            const auto showProperty = [&stored, &path]
            {
                const XpSharedPtr<XpImageProperty> property = st_pImageLoader->GetImageProperty(path);
                if (!property || !stored)
                    return;
                // At least one picture is copied even when the property reports no versions: 0
                // gives version 0 alone, while 3 gives versions 0, 1 and 2.
                const long count = property->GetZRWv2Version() > 0 ? property->GetZRWv2Version() : 1;
                for (long version = 0; version < count; ++version)
                    stored->SetThumbnail(property->GetPixmap(version), version);
            };
            showProperty();
            // The file is turned item by item, so that a file that cannot record the turn (a raw file
            // without an orientation) takes its loaded pictures back: the tile and the panes keep showing
            // what the file holds.
            if (database != nullptr && database->CommandRotateImage(item, direction) != 0)
            {
                // Turning the opposite way cancels the first turn, and the second showProperty
                // puts the earlier thumbnails back. The failure is just noted here, because a
                // modal message inside this block would keep the decode thread held while it is
                // open.
                st_pImageLoader->Rotate(path, !clockwise);
                showProperty();
                failed = true;
                continue;
            }
            ++turned;
        }
    }
    // Told once the decode thread runs again.
    if (failed)
        Message(0x2001, HfFindString("Errors/Rotate/File")).DoModal();
    // With three items of which the database refuses one, this returns 2 and a single message has
    // been shown, however many items failed.
    return turned;
}

void BrowserViewManager::contentsRotateLeftSelected()
{
    HbContentsVector items;
    getSelectedContents(items);
    contentsRotateLeft(items);
}

void BrowserViewManager::contentsRotateRightSelected()
{
    HbContentsVector items;
    getSelectedContents(items);
    contentsRotateRight(items);
}

// Removal and copy ------------------------------------------------------------------------------------

void BrowserViewManager::contentsDeleteSelected(bool ask)
{
    HbContentsVector items;
    getSelectedContents(items);
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    // Answer 8 cancels, 4 also removes the files, and any other answer drops the pictures from the
    // browser but leaves the files. When ask is false the value stays 8 without cancelling
    // anything, and no file is removed.
    long answer = 8;
    if (ask)
    {
        answer = Message(0x200C, HfFindString("Warnings/Contents/Remove")).DoModal();
        if (answer == 8)
            return;
    }
    // The list in items was filled earlier, so clearing the selection in the view does not lose
    // what is to be removed.
    if (const XpSharedPtr<HbUIView> view = contentsView())
        view->SelectAll(hbUISelectionDeselect);
    for (const XpSharedPtr<HbContents>& item : items)
    {
        if (!item)
            continue;
        const PreviewKey key(item->GetCTP(), -1);
        if (panes)
            panes->clearPreviewImage(key);
        if (database != nullptr)
            database->RemoveContents(key.GetPath());
        if (st_pImageLoader)
            st_pImageLoader->ReleaseInstance(key.GetFilePath());
        // The file goes last, after the pane, the database record and the loader's instance for it
        // have been dealt with.
        if (ask && answer == 4)
            XpFileOperation::RemoveFile(key.GetFilePath(), true, false, nullptr);
    }
}

// Returns false on cancel and leaves folder untouched. On success the chosen path is appended to
// whatever text folder already holds, so callers pass it in empty.
bool BrowserViewManager::copyDlg(Text& folder)
{
    plat::FilePanelOptions options;
    options.title = plain(HfFindString("FolderSelect/Title"));
    options.directory = plain(WorkspaceManager::getUserHomePath());
    options.chooseFolders = true;
    const auto paths = plat::OpenPanel::RunModal(options);
    if (!paths || paths->empty())
        return false;
    folder = Text((plain(folder) + paths->front()).c_str());
    return true;
}

void BrowserViewManager::contentsCopyTo()
{
    HbContentsVector items;
    getSelectedContents(items);
    Text folder;
    if (!copyDlg(folder))
        return;
    // The paths are gathered first so that the whole selection goes out as one copy operation.
    // Null items are left out.
    std::vector<Text> paths;
    for (const XpSharedPtr<HbContents>& item : items)
    {
        if (item)
            paths.push_back(filePathOf(*item));
    }
    XpFileOperation::CopyFiles(paths, folder, true, nullptr);
}

// Other programs --------------------------------------------------------------------------------------

void BrowserViewManager::contentsOpenSelectedApp(int application)
{
    // 1 starts the remote program without a file, 0 hands the selection to the converter, and
    // other values are ignored.
    if (application == 1)
    {
        execRemote();
        return;
    }
    if (application != 0)
        return;
    // Tiles are asked for rather than contents, because the version shown belongs to the tile.
    TileList tiles;
    getSelectedContents(tiles);
    std::vector<PreviewKey> keys;
    for (const XpSharedPtr<HbUIObjectContents>& tile : tiles)
    {
        if (!tile || !tile->GetContents())
            continue;
        const PreviewKey key(GaDatabaseAccessor::constructCTPFromPath(filePathOf(*tile->GetContents())),
                             tile->GetVersion());
        // A file is opened once even if several of its versions are selected, and the highest
        // version wins: tiles of one path with versions 0, 2 and 1 leave a single key with version
        // 2. The order of first appearance is kept.
        auto same = std::find_if(keys.begin(), keys.end(), [&key](const PreviewKey& k) { return k.GetPath().Compare(key.GetPath()) == 0; });
        if (same == keys.end())
            keys.push_back(key);
        else if (key.GetVersionID() > same->GetVersionID())
            *same = key;
    }
    // A version of 0 or more makes execMRCKX write a link file and open that, while a negative one
    // opens the picture itself.
    for (const PreviewKey& key : keys)
        execMRCKX(key.GetFilePath(), key.GetVersionID());
}

// Versions and development settings ------------------------------------------------------------------

void BrowserViewManager::contentsChangeCurrentVersion()
{
    TileList tiles;
    getSelectedContents(tiles);
    for (const XpSharedPtr<HbUIObjectContents>& tile : tiles)
    {
        const XpSharedPtr<HbContents> item = tile ? tile->GetContents() : XpSharedPtr<HbContents>();
        // Version -1 names no particular version and would turn into a huge index in the unsigned
        // casts below, so such tiles are skipped.
        if (!item || !carriesVersions(*item) || tile->GetVersion() == -1)
            continue;
        // The choice is recorded by file path and then on the loaded item, so that the two agree.
        // If several versions of one picture are selected, the last tile decides.
        XpImageIoKXF_RAW::SetCurrentVersionIndex(filePathOf(*item), static_cast<unsigned long>(tile->GetVersion()));
        item->SetVersionCurrent(static_cast<unsigned long>(tile->GetVersion()));
    }
    updateView();
}

// Runs a save or an open panel in the development settings folder and returns true when a file was
// chosen. On cancel, path becomes empty when saving and the folder itself when loading, so callers
// must go by the result and not by the text.
bool BrowserViewManager::GetSettingFileName(Text& path, bool save, const Text& defaultName)
{
    const std::string folder = plain(GetMRCKXDevSettingPath());
    plat::FilePanelOptions options;
    options.directory = folder;
    if (save)
    {
        const std::string name = plain(defaultName);
        // The last four characters, taken as a dot and a three-letter extension, give way to .xml:
        // "IMG-ver2.ARW" is proposed as "IMG-ver2.xml". A name shorter than five characters would
        // have nothing left before its extension, so "*.xml" is proposed instead.
        options.fileName = (name.size() < 5 ? std::string("*") : name.substr(0, name.size() - 4)) + ".xml";
        const auto chosen = plat::SavePanel::RunModal(options);
        path = Text(chosen ? chosen->c_str() : "");
        return chosen.has_value() && !chosen->empty();
    }
    options.types = {"xml"};
    const auto chosen = plat::OpenPanel::RunModal(options);
    if (!chosen || chosen->empty())
    {
        path = Text(folder.c_str());
        return false;
    }
    path = Text(chosen->front().c_str());
    return true;
}

void BrowserViewManager::contentsSaveDevelopmentSettings()
{
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    if (!panes)
        return;
    // The settings come from the picture in the active preview pane, not from the browser's
    // selection.
    const XpSharedPtr<Preview> preview = panes->getPreviewInPaneID(panes->getActivePreviewPaneID().get());
    if (!preview || !preview->GetContents())
        return;
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (!workspace)
        return;
    // The hold lasts until the function returns, so it also spans the modal save panel.
    BusyHold busy(workspace->m_lockCount);
    const PreviewKey& key = preview->GetKey();
    const Text path = filePathOf(*preview->GetContents());
    const XpSharedPtr<XpImageProperty> property = st_pImageLoader ? st_pImageLoader->GetImageProperty(path) : XpSharedPtr<XpImageProperty>();
    if (!property)
        return;
    const XpSharedPtr<XpDevelopmentParameters> parameters =
        property->GetDevelopmentParameters(path, key.GetVersionID(), HfFindString("Strings/VersionStack/AsShot"),
                                           HfFindString("Strings/VersionStack/VersionN"));
    const std::string file = plain(key.GetFilePath());
    const std::string base = plain(XpPathUtil::GetFileName(key.GetFilePath()));
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    // A dot counts as the start of an extension if it comes after the last slash. In "/a.b/img"
    // the dot is at 2 and the slash at 4, so the extension is empty instead of ".b/img".
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? file.substr(dot) : std::string();
    const std::string proposed = base + "-ver" + std::to_string(key.GetVersionID()) + extension;
    Text chosen;
    if (!GetSettingFileName(chosen, true, Text(proposed.c_str())) || !parameters)
        return;
    HfDevelopmentParameters settings;
    // Just the base part is assigned: the parameters read from the picture are carried into the
    // derived type, which has the function that saves them.
    static_cast<XpDevelopmentParameters&>(settings) = *parameters;
    settings.SaveDevSettings(chosen);
}

void BrowserViewManager::contentsAddDevelopmentSettings()
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (!workspace)
        return;
    BusyHold busy(workspace->m_lockCount);
    Text file;
    if (!GetSettingFileName(file, false, Text("*")))
        return;
    auto failed = [] { Message(0x2001, HfFindString("Errors/Develop/Add")).DoModal(); };
    XpIniDict dict;
    HfDevelopmentParameters parameters;
    // The file is read and parsed once, before any picture is touched, so an unreadable settings
    // file ends the command with nothing changed.
    if (dict.LoadFromFile(file.GetBuffer()) != 0 || parameters.Load(dict) != 0)
    {
        failed();
        return;
    }
    std::vector<PreviewKey> keys;
    getSelectedContents(keys);
    // The selection is stored before the loop, which removes and reinserts the records of the
    // selected pictures.
    getSelectedContents(m_storedSelection);
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    bool added = false;
    for (const PreviewKey& key : keys)
    {
        const Text path = key.GetFilePath();
        // A picture that refuses the settings gets its own message, and the loop goes on with the
        // rest.
        if (parameters.AddDevSettingsAsNewVersion(path) != 0)
        {
            failed();
            continue;
        }
        if (st_pImageLoader)
        {
            // The file now has one more version, so the loader's instance is dropped before the
            // path is readied again. The database record is likewise removed and inserted anew.
            st_pImageLoader->ReleaseInstance(path);
            st_pImageLoader->Ready(path);
        }
        if (database != nullptr)
        {
            database->RemoveContents(key.GetPath());
            database->InsertContent(path);
        }
        added = true;
    }
    const XpSharedPtr<GfConfiguration> settings = workspace->getConfiguration();
    // If no picture took the settings, the selection is cleared. If at least one did, it is
    // cleared only with the layout mode on, and the workspace is then flagged through
    // m_focusAfterEnum; otherwise the selection is left alone.
    if (!added)
    {
        clearSelectedContents();
    }
    else if (settings && settings->m_layoutMode.get())
    {
        clearSelectedContents();
        workspace->m_focusAfterEnum = true;
    }
}

// Display items ---------------------------------------------------------------------------------------

void BrowserViewManager::onDisplayItemSetting()
{
    struct Entry
    {
        Text text;
        long bit;
    };
    // Each text both labels an entry and serves as the key by which its state is read back, so the
    // same strings must be used before and after the dialog runs.
    const Entry entries[] = {{HfFindString("DisplayItem/ModelName"), 4},
                             {HfFindString("DisplayItem/LensName"), 8},
                             {HfFindString("DisplayItem/Rating"), 16},
                             {HfFindString("DisplayItem/ColorLabel"), 32}};
    const std::unique_ptr<DisplayItemDialog> dialog = DisplayItemDialog::_createWindow();
    if (!dialog)
        return;
    const long current = m_drawItems.get();
    for (const Entry& entry : entries)
        dialog->SetDisplayItem(&entry.text, (current & entry.bit) == entry.bit);
    const Text information = HfFindString("DisplayItem/Information");
    dialog->setInfomationString(&information);
    if (!dialog->doModal())
        return;
    // Bits 1 and 2 are not offered in the dialog and stay set whatever is ticked. Ticking model
    // name and rating gives 3 + 4 + 16 = 23. The mask is built afresh, so bits of the old value
    // outside these six are not carried over.
    long mask = 3;
    for (const Entry& entry : entries)
    {
        if (dialog->GetDisplayItem(&entry.text))
            mask |= entry.bit;
    }
    m_drawItems.edit(mask);
}
