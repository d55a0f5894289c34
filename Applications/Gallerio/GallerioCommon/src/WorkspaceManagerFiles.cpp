// The workspace manager's files: adding pictures and folders, opening and saving workspace files, the
// question before changes would be lost, and the collection shown at start-up.

#include "WorkspaceManager.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BrowserViewManager.h"
#include "FolderCheck.h"
#include "GaDatabaseAccessor.h"
#include "GaDragDropData.h"
#include "GaRecentDocuments.h"
#include "GfMouse.h"
#include "HbBrowser.h"
#include "HbUIObjectContents.h"
#include "HfApplication.h"
#include "HfDocumentManager.h"
#include "MessageDialogController.h"
#include "OperationSelectController.h"
#include "PreviewViewManager.h"
#include "XfApplication.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "XpRegistry.h"
#include "plat/DialogControls.h"

namespace
{

using Text = XpStringT<char>;

// The message dialog's answers.
constexpr long kAnswerCancel = 2;
constexpr long kAnswerYes = 4;

constexpr long kPromptWarning = 0x2004;
constexpr long kPromptYesNoCancel = 0x200E;
constexpr long kPromptLoadError = 0x3004;

// The largest thumbnail width a workspace may set; beyond it the configuration keeps its value.
constexpr long kMaxThumbWidth = 10000;

// Sets a flag for a scope.
class FlagHold
{
public:
    // The destructor stores false whatever the flag held before, so holds on one flag must not
    // nest: the inner one would clear it while the outer scope still runs.
    explicit FlagHold(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~FlagHold() { m_flag.store(false); }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    std::atomic<bool>& m_flag;
};

// A text without a buffer becomes an empty string; building a std::string from a null pointer is
// undefined.
std::string plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

long showMessage(long promptType, const char* key)
{
    return Message(promptType, XfFindString(key)).DoModal();
}

// From the last dot, the dot included; empty without one.
std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// The extension in the resource has to carry its dot, because extensionOf keeps it; case does not
// matter. An empty resource string matches nothing here, since it would otherwise equal the
// extension of each file that has no dot.
bool isWorkspaceFile(const Text& path)
{
    const std::string extension = plain(XfFindString("Strings/WSP/Extension"));
    return !extension.empty() && ::strcasecmp(extensionOf(plain(path)).c_str(), extension.c_str()) == 0;
}

// A descriptor closed with its scope.
class ReadFile
{
public:
    // Never waits on a FIFO or a device: only a regular file counts as opened.
    explicit ReadFile(const Text& path) : m_fd(::open(plain(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat info
        {
        };
        // The check is made on the open descriptor, not on the path, so the file tested is the
        // very one that is read later.
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)))
        {
            ::close(m_fd);
            // Marks the object as not open and keeps the destructor from closing the same
            // descriptor number a second time.
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_size = info.st_size;
    }
    ~ReadFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    off_t Size() const { return m_size; }
    // Fills the buffer unless the file ends first; the bytes read.
    std::size_t Read(char* buffer, std::size_t size)
    {
        std::size_t done = 0;
        // read may deliver fewer bytes than asked for, or be interrupted by a signal. compareFiles
        // needs full blocks to keep its two files in step, hence the loop.
        while (done < size)
        {
            const ssize_t got = ::read(m_fd, buffer + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    int m_fd;
    off_t m_size = 0;
};

// When the warning appears, LoadWorkspace has already put a new, empty workspace in place of the
// former one, so callers settle unsaved changes first.
void loadOrWarn(WorkspaceManager& manager, const Text& path)
{
    if (!manager.LoadWorkspace(path))
        showMessage(kPromptLoadError, "Errors/WSP/Load");
}

void focusMainFrame(const WorkspaceManager& manager)
{
    if (const XpSharedPtr<WorkspaceMainFrame> frame = manager.getMainFrame())
        frame->setFocus();
}

} // namespace

// Acts only when the last component of the path is itself a link; a plain file inside a linked
// folder keeps its path. A link whose target is missing is left as it was.
void WorkspaceManager::ResolveLink(Text& path)
{
    const std::string original = plain(path);
    struct stat info
    {
    };
    if (original.empty() || ::lstat(original.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return;
    // With a null buffer realpath allocates the result with malloc, so it has to go back through
    // free and not delete.
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(original.c_str(), nullptr), &std::free);
    if (target)
        path = Text(target.get());
}

// Gives -1 when nothing was tried (an empty list, or the folder check cancelled), 0 when no path
// could be added and 1 when at least one was. The caller's list is edited in place: links are
// replaced by their targets, and OnDrop goes on with the edited paths.
long WorkspaceManager::InsertFilePaths(std::vector<Text>& paths, bool skipCheck, bool includeSubFolders)
{
    if (paths.empty())
        return -1;
    BusyHold busy(m_lockCount);
    for (Text& path : paths)
    {
        Text resolved = path;
        ResolveLink(resolved);
        if (plain(resolved) != plain(path))
            path = resolved;
    }

    bool recursive = includeSubFolders;
    if (!skipCheck)
    {
        FolderCheck check;
        check.Check(paths);
        if (check.m_isCanceled)
            return -1;
        // The folder check's answer replaces the caller's includeSubFolders, which therefore
        // counts only when the check is skipped.
        recursive = check.m_includeSubFolders;
    }

    // Stays empty without a browser view manager, so the branch below that uses the manager
    // unchecked is reached only when there is one. If nothing was shown before, the first item is
    // to be selected after the enumeration; otherwise the present selection is stored.
    BrowserViewManager::TileList shown;
    if (m_browserViewManager)
        m_browserViewManager->getAllContents(shown, false);
    if (shown.empty())
        m_selectFirstAfterEnum = true;
    else
        m_browserViewManager->storeSelectedContents();

    GfMouse::SetToStandardCursor(GfMouse::Busy);
    GaDatabaseAccessor* database = m_workspace->GetDatabaseAccessor();
    bool warned = false;
    bool added = false;
    for (const Text& path : paths)
    {
        struct stat info
        {
        };
        // A path that cannot be examined, such as a file deleted meanwhile, is passed over without
        // a warning.
        if (database == nullptr || ::stat(plain(path).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            if (database->InsertContentInDirectory(path, recursive, warned))
                added = true;
        }
        else if (database->InsertContent(path))
        {
            added = true;
        }
        else if (!warned)
        {
            // One message serves the whole batch: once warned is set, later failures stay silent
            // while the remaining paths are still tried.
            showMessage(kPromptWarning, database->TestAccumulatedContentsCount() ? "Warnings/Contents/ImportUnknownFile"
                                                                                : "Errors/Memory/1");
            warned = true;
        }
    }
    GfMouse::SetToStandardCursor(GfMouse::Arrow);

    if (warned)
        m_focusAfterEnum = true;
    if (!added)
        return 0;
    // checkChangedWorkspace asks nothing while this flag is false, so additions have to set it.
    m_isModified = true;
    return 1;
}

long WorkspaceManager::InsertFilePath(const Text& path, bool skipCheck, bool includeSubFolders)
{
    std::vector<Text> paths{path};
    return InsertFilePaths(paths, skipCheck, includeSubFolders);
}

std::vector<Text> WorkspaceManager::DlgAddFiles()
{
    // "*.jpg; *.tif; …": each extension runs from its "*." to the next "; ".
    const std::string filter = plain(XfFindString("Strings/WSP/ImageFileFilter"));
    plat::FilePanelOptions options;
    // For "*.jpg; *.tif" the first round finds 0, takes positions 2 to 4 as "jpg" and goes on at
    // 7; the second starts at 9, finds no further "; " and takes the rest, "tif".
    for (std::size_t at = filter.find("*."); at != std::string::npos; at = filter.find("*.", at))
    {
        const std::size_t start = at + 2;
        const std::size_t end = filter.find("; ", start);
        options.types.push_back(filter.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    options.directory = plain(m_configuration->m_picturesPath.get());
    options.allowsMultiple = true;
    std::vector<Text> chosen;
    if (const auto paths = plat::OpenPanel::RunModal(options))
        for (const std::string& path : *paths)
            chosen.emplace_back(path.c_str());
    return chosen;
}

Text WorkspaceManager::DlgAddFolder()
{
    plat::FilePanelOptions options;
    options.directory = plain(m_configuration->m_picturesPath.get());
    options.chooseFolders = true;
    const auto paths = plat::OpenPanel::RunModal(options);
    return paths && !paths->empty() ? Text(paths->front().c_str()) : Text();
}

// A cancelled panel only sets m_isDialogCanceled; OnOperationSelect reads it to offer its choice
// again.
void WorkspaceManager::OnFileAddFile()
{
    BusyHold busy(m_lockCount);
    std::vector<Text> files = DlgAddFiles();
    if (files.empty())
        m_isDialogCanceled = true;
    else
        InsertFilePaths(files, false, true);
}

void WorkspaceManager::OnFileAddFolder()
{
    BusyHold busy(m_lockCount);
    const Text folder = DlgAddFolder();
    if (folder.IsEmpty())
        m_isDialogCanceled = true;
    else
        InsertFilePath(folder, false, true);
}

// Gives -1 when the drop is refused or cancelled, 1 when a workspace file was taken, and otherwise
// the result of InsertFilePaths. workspaceOpened lets OnDrop tell a workspace from added pictures.
long WorkspaceManager::DropPaths(std::vector<Text>& paths, bool& workspaceOpened)
{
    workspaceOpened = false;
    // Tested before this method takes its own hold on m_lockCount, which would otherwise make it
    // refuse itself.
    if (m_isOperationSelecting || m_lockCount.IsLock() || paths.empty())
        return -1;
    for (const Text& path : paths)
    {
        // Only a copy is resolved, to look at the target's extension; InsertFilePaths resolves the
        // list itself if no workspace file turns up.
        Text resolved = path;
        ResolveLink(resolved);
        if (!isWorkspaceFile(resolved))
            continue;
        // The first workspace file is opened; the rest of the list is not added.
        BusyHold busy(m_lockCount);
        // Cancelling ends the whole drop: the pictures in the same list are not added either.
        if (checkChangedWorkspace() == kAnswerCancel)
            return -1;
        loadOrWarn(*this, resolved);
        workspaceOpened = true;
        return 1;
    }
    return InsertFilePaths(paths, false, true);
}

bool WorkspaceManager::OnDrop(XpSharedPtr<GaDragDropData> data)
{
    if (!data || !data->IsSupportData())
        return false;
    // The preview view manager notes the pane the drop landed on in the data.
    const bool onPane = m_previewViewManager && m_previewViewManager->OnDrop(*data, data->dropPoint);
    if (!data->hasFilePaths)
        return onPane;
    // A copy, because adding the paths may rewrite them. The loop below needs the rewritten form,
    // so that its key is built from the path that was inserted.
    std::vector<Text> paths = data->filePaths;
    bool workspaceOpened = false;
    if (DropPaths(paths, workspaceOpened) <= 0)
        return false;
    if (onPane && !workspaceOpened)
    {
        // Data that brings contents of its own needs no selection command here. For bare files
        // only the first one of a known document type goes to the pane; the others are just added.
        if (!data->hasContents)
        {
            for (const Text& path : paths)
            {
                if (HfDocumentManager::GetDocumentTypeByPath(path) == hfDocumentTypeUnknown)
                    continue;
                // Queued for ExecuteDelayCmd instead of being shown at once. The key comes from
                // the path and version 0 alone, so no database item has to be looked up here.
                XpSharedPtr<GaDelayCmd> command(new GaDelayCmd);
                command->m_tasks.push_back(XpSharedPtr<GaDTask>(
                    new GaDSelectTask(PreviewKey(GaDatabaseAccessor::constructCTPFromPath(path), 0), data->paneIndex, true)));
                SetDelayCmd(command);
                break;
            }
        }
        if (m_browserViewManager)
            m_browserViewManager->clearSelectedContents();
    }
    return true;
}

// The counterpart of leaveWorkspace: copies the loaded header into the configuration, then asks
// for the picture of each recorded pane. The view mode has to be set first, since it bounds the
// pane loop, and the workspace event is raised once everything has been taken over.
void WorkspaceManager::enterWorkspace()
{
    GfConfiguration& settings = *m_configuration;
    GAWorkspaceHeaderInfo& header = m_workspace->GetHeader();
    const GADatabaseData::_MAGNIFER_DIVISION division = header.GetMagnifierDivision();
    // Widened before multiplying, so that large values from a file do not overflow a 32-bit
    // product. Two columns by two rows give 4; a product below 1 or above kPaneCount falls back to
    // a single pane.
    const long panes = long(division.columns) * long(division.rows);
    settings.m_viewMode.edit(panes >= 1 && panes <= PreviewViewManager::kPaneCount ? panes : 1);
    // Status 5 is what leaveWorkspace writes for thumbnail mode 1; other values are read as mode
    // 0.
    settings.m_thumbnailMode.edit(header.GetScreenModeStatus() == 5 ? 1 : 0);
    // A width no writer makes keeps the configuration's, as config.xml's does.
    const long width = header.GetMaxThumbnailSize();
    if (width >= 0 && width <= kMaxThumbWidth)
        settings.m_layoutThumbWidth.edit(width);
    settings.m_thumbnailCollapse.edit(header.GetThumbnailCollapse());
    settings.m_sortMode.edit(header.GetThumbnailSortKey());
    settings.m_previewMode.edit(header.GetPreviewMode());
    settings.m_previewZoomRatio.edit(header.GetZoomRatio());

    GaDatabaseAccessor* database = m_workspace->GetDatabaseAccessor();
    const GAMagnifierWindowInfo& records = m_workspace->GetWindowInfo();
    for (long pane = 0; database != nullptr && m_previewViewManager && pane < settings.m_viewMode.get(); ++pane)
    {
        const XpSharedPtr<GAMagnifierWindowInfoData> record = records.GetMagnifierWindowInfoData(pane);
        if (!record)
            continue;
        // The record holds only a content ID. If the database has no such item, no picture is
        // requested for the pane and the next pane is tried.
        const XpSharedPtr<HbContents> item = database->FindContentsByID(record->GetData()->GetContentID());
        if (!item)
            continue;
        // If GetZRWv2Version gives 3, stored versions 0 to 2 pass and 3 skips the pane. If it
        // gives 0, or the property could not be read, the stored version is used unchecked.
        uint8_t version = 0;
        record->GetVersion(version);
        XpSharedPtr<XpImageProperty> property;
        // A loader failure thrown as a long costs only the version check: property stays empty and
        // the picture is still requested.
        try
        {
            if (st_pImageLoader)
                property = st_pImageLoader->GetImageProperty(item->GetFilePath());
        }
        catch (long)
        {
        }
        // A version the file no longer has.
        if (property && property->GetZRWv2Version() != 0 && long(version) >= property->GetZRWv2Version())
            continue;
        m_previewViewManager->requestPreviewImage(PreviewKey(item->GetCTP(), version), pane);
    }
    m_workspaceEvent.invoke();
}

// Copies the configuration and the panes' pictures into the workspace object without writing a
// file. SaveWorkspace calls it first; a write that bypasses it would store the values of the last
// call.
void WorkspaceManager::leaveWorkspace()
{
    const GfConfiguration& settings = *m_configuration;
    GAWorkspaceHeaderInfo& header = m_workspace->GetHeader();
    const long panes = settings.m_viewMode.get();
    GADatabaseData::_MAGNIFER_DIVISION division;
    int32_t status = 0;
    // With no panes the status stays 0 and the division keeps its initial value.
    if (panes != 0)
    {
        status = settings.m_thumbnailMode.get() == 1 ? 5 : 2;
        // Indexed by pane count less one, columns before rows: 3 panes take entry 2, three columns
        // by one row, and 4 take two by two. Multiplying the sides in enterWorkspace gives the
        // same count back. A count beyond the table is stored as one by one.
        static constexpr std::array<std::array<int32_t, 2>, 4> kDivisions = {{{1, 1}, {2, 1}, {3, 1}, {2, 2}}};
        const std::array<int32_t, 2> sides =
            panes >= 1 && panes <= 4 ? kDivisions[std::size_t(panes - 1)] : std::array<int32_t, 2>{1, 1};
        division.columns = sides[0];
        division.rows = sides[1];
    }
    header.SetScreenModeStatus(status);
    header.SetMagnifierDivision(division);
    header.SetMaxThumbnailSize(int32_t(settings.m_layoutThumbWidth.get()));
    header.SetThumbnailSortKey(int32_t(settings.m_sortMode.get()));
    header.SetThumbnailCollapse(settings.m_thumbnailCollapse.get());
    header.SetPreviewMode(settings.m_previewMode.get());
    header.SetZoomRatio(settings.m_previewZoomRatio.get());

    GAMagnifierWindowInfo& records = m_workspace->GetWindowInfo();
    // Has to precede the loop, which takes its bound from the records' count.
    records.Create(division);
    for (long pane = 0; m_previewViewManager && pane < records.GetCount(); ++pane)
    {
        const XpSharedPtr<Preview> preview = m_previewViewManager->getPreviewInPane(pane);
        const XpSharedPtr<HbContents> item = preview ? preview->GetContents() : XpSharedPtr<HbContents>();
        if (!item)
            continue;
        const XpSharedPtr<GAMagnifierWindowInfoData> record = records.GetMagnifierWindowInfoData(pane);
        record->GetData()->SetContentID(int32_t(item->GetContentID()));
        // The version is stored in a single byte, so only its low eight bits are kept.
        record->SetVersion(uint8_t(preview->GetVersionID() & 0xFF));
    }
}

// Leaves an untitled workspace with cleared panes. Nothing is asked about changes here, so callers
// that could lose some go through checkChangedWorkspace beforehand.
bool WorkspaceManager::CreateNewWorkspace()
{
    m_workspace->CreateWorkspace();
    if (const XpSharedPtr<WorkspaceMainFrame> frame = getMainFrame())
    {
        frame->ShowPanelImage(false);
        frame->ShowPanelDevelopment(false);
        frame->ShowPanelHistogram(false);
    }
    clearAllPreviews();
    m_workspaceEvent.invoke();
    focusMainFrame(*this);
    m_isModified = false;
    // The baseline for an untitled workspace: checkChangedWorkspace later compares a fresh copy
    // with it. It is written after the previews are cleared, because saving records what the panes
    // show.
    SaveWorkspace(m_configuration->m_tempPrePath.get(), true);
    return true;
}

// Starts from a new workspace, so a failed load leaves an empty one and not the former one.
bool WorkspaceManager::LoadWorkspace(const Text& path)
{
    CreateNewWorkspace();
    m_focusAfterEnum = true;
    if (!m_workspace->LoadWorkspace(path))
    {
        m_configuration->ReleaseWorkspace(path);
        return false;
    }
    // Reads the header and window records, so it can only follow a successful load.
    enterWorkspace();
    m_configuration->UsedWorkspace(path);
    addRecentDocuemnt(path);
    m_isModified = false;
    return true;
}

// With asCopy the method ends right after the write: file name, modified flag and the
// configuration's note of used workspaces stay untouched. That lets the scratch and baseline files
// be written without the workspace appearing saved.
bool WorkspaceManager::SaveWorkspace(const Text& path, bool asCopy)
{
    leaveWorkspace();
    if (!m_workspace->SaveWorkspace(path, asCopy))
    {
        m_configuration->ReleaseWorkspace(path);
        return false;
    }
    if (asCopy)
        return true;
    m_configuration->UsedWorkspace(path);
    // The name is taken only after the write succeeded; from then on the workspace counts as named
    // and a plain save goes to this path.
    m_workspace->SetWorkspaceFileName(path);
    m_workspaceEvent.invoke();
    m_isModified = false;
    return true;
}

// True means that the files differ. A file that cannot be opened also counts as a difference, so
// the user is asked about saving instead of changes being passed over.
bool WorkspaceManager::compareFiles(const Text& a, const Text& b)
{
    ReadFile first(a);
    ReadFile second(b);
    if (!first.IsOpen() || !second.IsOpen() || first.Size() != second.Size())
        return true;
    std::array<char, 65536> left{}, right{};
    for (;;)
    {
        // A block shorter than the buffer marks the end. For two equal files of 65536 bytes the
        // first round reads a full block and goes on; the second reads 0 bytes, compares nothing
        // and returns false.
        const std::size_t got = first.Read(left.data(), left.size());
        if (second.Read(right.data(), right.size()) != got || std::memcmp(left.data(), right.data(), got) != 0)
            return true;
        if (got < left.size())
            return false;
    }
}

// Gives the yes answer also when there was nothing to ask, so callers test for cancel alone; a no
// lets them go on without saving. The modified flag only decides whether to look closer, and the
// comparison of written files decides whether to ask.
long WorkspaceManager::checkChangedWorkspace()
{
    BusyHold busy(m_lockCount);
    long answer = kAnswerYes;
    if (m_isTerminating || !m_isModified)
        return answer;
    const Text scratch = m_configuration->m_tempXxxPath.get();
    if (m_workspace->IsWorkspaceFileName())
    {
        SaveWorkspace(scratch, true);
        // Read through descriptors of its own: the workspace file stays open and locked all along, so
        // no other process can take it meanwhile.
        const bool changed = compareFiles(scratch, m_workspace->GetWorkspaceFileName());
        ::unlink(plain(scratch).c_str());
        if (changed)
        {
            // On yes the workspace is written directly, without another leaveWorkspace: the
            // scratch save above has already brought its header and records up to date.
            answer = showMessage(kPromptYesNoCancel, "Warnings/WSP/SaveConfirm1");
            if (answer == kAnswerYes)
                m_workspace->SaveWorkspace(false);
        }
        return answer;
    }
    // Without a file name there is nothing on disk to compare with, so the copy is held against
    // the baseline from CreateNewWorkspace. An empty browser raises no question, even if settings
    // differ.
    SaveWorkspace(scratch, true);
    const XpSharedPtr<HbBrowser> browser =
        m_browserViewManager ? m_browserViewManager->getBrowser() : XpSharedPtr<HbBrowser>();
    if (browser && browser->GetAllContentsCount(true, true) > 0 &&
        compareFiles(m_configuration->m_tempPrePath.get(), scratch))
    {
        answer = showMessage(kPromptYesNoCancel, "Warnings/WSP/SaveConfirm2");
        if (answer == kAnswerYes)
        {
            // Closing the save panel without a name turns the yes into a cancel, so the caller
            // does not go on to discard the workspace. The flag is cleared at once, so that it
            // cannot affect a later question.
            OnFileWspNewSave();
            if (m_isSaveCanceled)
            {
                m_isSaveCanceled = false;
                answer = kAnswerCancel;
            }
        }
    }
    ::unlink(plain(scratch).c_str());
    return answer;
}

void WorkspaceManager::OnFileWspNewSave()
{
    BusyHold busy(m_lockCount);
    const Text path = DlgWspSave();
    if (path.IsEmpty())
    {
        m_isSaveCanceled = true;
        return;
    }
    SaveWorkspace(path, false);
    m_isSaveCanceled = false;
}

void WorkspaceManager::OnFileWspSave()
{
    BusyHold busy(m_lockCount);
    if (m_workspace->IsWorkspaceFileName())
        SaveWorkspace(m_workspace->GetWorkspaceFileName(), false);
    else
        OnFileWspNewSave();
}

// False only when the user cancelled at the question about changes; a failed load is reported by
// loadOrWarn and still gives true.
bool WorkspaceManager::OpenRecentFile(const Text& path)
{
    BusyHold busy(m_lockCount);
    if (checkChangedWorkspace() == kAnswerCancel)
        return false;
    loadOrWarn(*this, path);
    focusMainFrame(*this);
    return true;
}

void WorkspaceManager::OnFileWspOpen()
{
    BusyHold busy(m_lockCount);
    // Asked before the panel opens, so a cancel here ends the command without a file being chosen.
    if (checkChangedWorkspace() == kAnswerCancel)
        return;
    const Text path = DlgWspLoad();
    if (path.IsEmpty())
        m_isDialogCanceled = true;
    else
        loadOrWarn(*this, path);
    focusMainFrame(*this);
}

void WorkspaceManager::OnFileWspHistory()
{
    // This path is written by leaveConfiguration, so it names the workspace that was current when
    // the configuration was last stored, not the head of the history.
    OpenRecentFile(m_configuration->m_workSpacePath.get());
}

// Setting 1 starts with a new workspace and 0 with the newest one in the history. An empty
// history, a failed load or another value leads to the operation dialog. A missing registry
// section counts as 0.
void WorkspaceManager::OnStartUpOpenCollection()
{
    long choice = 0;
    if (XpRegistry* section = HfOpenSubRegistry("Settings"))
    {
        choice = section->FindInt32("StartUpOpenCollection", 0);
        XpDestroyRegistry(section);
    }
    if (choice == 1)
    {
        CreateNewWorkspace();
        return;
    }
    if (choice == 0 && !m_configuration->m_workSpaceHistory.empty())
    {
        BusyHold busy(m_lockCount);
        // Taken by value: LoadWorkspace passes the path on to the configuration that owns this
        // list, and a reference would not outlast a change to it.
        const Text newest = m_configuration->m_workSpaceHistory.front();
        if (LoadWorkspace(newest))
        {
            m_isModified = false;
            return;
        }
        showMessage(kPromptLoadError, "Errors/WSP/Load");
        m_workspace->CreateWorkspace();
    }
    // No question about changes is needed, since no user work exists yet at start-up.
    OnOperationSelect(false);
}

// Repeats the choice for as long as the file or folder panel it led to is cancelled. A choice that
// opens neither panel leaves the flag false and ends the loop.
void WorkspaceManager::OnOperationSelect(bool checkFirst)
{
    // Makes DropPaths refuse drops until this method returns, on the early return too.
    FlagHold selecting(m_isOperationSelecting);
    BusyHold busy(m_lockCount);
    if (checkFirst && checkChangedWorkspace() == kAnswerCancel)
        return;
    CreateNewWorkspace();
    do
    {
        // Cleared in each round; otherwise one cancelled panel would keep the loop going after a
        // successful choice.
        m_isDialogCanceled = false;
        m_isModified = false;
        const long choice = Operation().Selected();
        if (choice == OperationSelectController::kFileOpen)
            OnFileAddFile();
        else if (choice == OperationSelectController::kFolderOpen)
            OnFileAddFolder();
    } while (m_isDialogCanceled);
    focusMainFrame(*this);
}

void WorkspaceManager::OnOperationSelectEvent()
{
    OnOperationSelect(true);
}

void WorkspaceManager::addRecentDocuemnt(const Text& path)
{
    GaRecentDocuments::Note(path);
}

Text WorkspaceManager::DlgWspLoad()
{
    plat::FilePanelOptions options;
    options.directory = plain(getUserHomePath());
    // File names are case-sensitive here: both spellings of the extension are offered.
    options.types = {"gaw", "GAW"};
    const auto paths = plat::OpenPanel::RunModal(options);
    return paths && !paths->empty() ? Text(paths->front().c_str()) : Text();
}

// An empty result stands for a cancelled panel, which OnFileWspNewSave records as a cancelled
// save.
Text WorkspaceManager::DlgWspSave()
{
    plat::FilePanelOptions options;
    options.directory = plain(getUserHomePath());
    options.fileName = "Gallerio.GAW";
    options.types = {"GAW"};
    const auto path = plat::SavePanel::RunModal(options);
    if (!path || path->empty())
        return Text();
    // The panel requires the type: a name without it gets it.
    std::string chosen = *path;
    // Appended, never substituted: "trip.v2" becomes "trip.v2.GAW", while "trip.gaw" stays as
    // typed because case is ignored.
    if (::strcasecmp(extensionOf(chosen).c_str(), ".GAW") != 0)
        chosen += ".GAW";
    return Text(chosen.c_str());
}
