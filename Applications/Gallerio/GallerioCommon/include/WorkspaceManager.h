#pragma once

// The browser's process-wide hub: it owns the configuration, the workspace, the preview reader and the
// queue of delayed commands, and every other part of the browser reaches them through it. Made, used
// and released on the main thread; the pipe reader only copies the instance and queues commands.

#include <atomic>
#include <vector>

#include "GAWorkspace.h"
#include "GaDelayCmd.h"
#include "GfConfiguration.h"
#include "GfEvent.h"
#include "GfObject.h"
#include "Preview.h"
#include "WorkspaceMainFrame.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class BrowserViewManager;
class GaDragDropData;
class PreviewViewManager;

class WorkspaceManager : public GfObject
{
public:
    ~WorkspaceManager() override;

    // Makes the manager when there is none.
    static void ConstructGlobalManager();
    // Empty before ConstructGlobalManager and after ReleaseGlobalManager; any thread.
    static XpSharedPtr<WorkspaceManager> GetInstance();
    // Removes "temp.pre" and lets go of the manager, which dies with its last reference.
    static void ReleaseGlobalManager();

    // The views' managers stay empty until the program makes them; every caller checks.
    XpSharedPtr<BrowserViewManager> getBrowserViewManager() const { return m_browserViewManager; }
    XpSharedPtr<PreviewViewManager> getPreviewViewManager() const { return m_previewViewManager; }
    XpSharedPtr<GfConfiguration> getConfiguration() const { return m_configuration; }
    XpSharedPtr<GAWorkspace> getWorkspace() const { return m_workspace; }
    PreviewReader* getPreviewReader() { return &m_previewReader; }
    // Empty until the program's main frame is set, and once it is gone; every caller checks.
    XpSharedPtr<WorkspaceMainFrame> getMainFrame() const { return m_mainFrame.lock(); }
    void setMainFrame(const XpSharedPtr<WorkspaceMainFrame>& mainFrame) { m_mainFrame = mainFrame; }
    // Whether the main frame's window is minimised; the drawing it gates is never held back yet.
    bool IsMiniaturized() const { return false; }

    // The browser's preferences folder, made with its parents.
    static XpStringT<char> getPreferencePath();
    static XpStringT<char> getConfigFilePath();
    static XpStringT<char> getUserHomePath();
    static XpStringT<char> getUserPictPath();
    // Sibling programs: the browser's folder with a trailing "/"; each program's path, empty when absent.
    static XpStringT<char> getAppPath();
    static XpStringT<char> getMRCKXPath();
    static XpStringT<char> getRemotePath();

    // Every configuration value at its start value, before Load.
    void initializeConfiguration();
    // Records the workspace's file name and stores config.xml; Store's result.
    long leaveConfiguration();
    // Stops the image loader's background work before the program ends.
    static void PrepareTerminateApplication();
    // Makes the default cache folder, warns about a configured folder that is missing, and applies the
    // settings to the disk cache. Main thread.
    static void initializeCacheFileSetting();

    // A command without tasks is dropped. Main thread or pipe reader.
    void SetDelayCmd(const XpSharedPtr<GaDelayCmd>& command);
    // Runs and removes the oldest command; false when none is queued. Main thread.
    bool ExecuteDelayCmd();
    std::size_t GetDelayCmdCount();
    // A batch of files handed over by another program: while one is under way the ends of their
    // enumerations leave the commands queued and the whole view alone; the end of the last batch runs
    // them in order and updates the view once. Main thread.
    void BeginHandOver();
    void EndHandOver();
    // How often the queued commands updated the selection's state and the whole view, for the test hook.
    long CommandViewUpdates() const { return m_commandViewUpdates; }

    // Adding files and folders, workspace files, and the collection shown at start-up. Main thread.
    // -1: nothing to do or cancelled, 0: nothing added, 1: something added. The paths may be replaced by
    // the targets of their links.
    long InsertFilePaths(std::vector<XpStringT<char>>& paths, bool skipCheck, bool includeSubFolders);
    long InsertFilePath(const XpStringT<char>& path, bool skipCheck, bool includeSubFolders);
    // Empty when cancelled.
    std::vector<XpStringT<char>> DlgAddFiles();
    XpStringT<char> DlgAddFolder();
    void OnFileAddFile();
    void OnFileAddFolder();
    // Opens the first workspace file of the list (1), else adds the list; -1 while busy or selecting.
    long DropPaths(std::vector<XpStringT<char>>& paths, bool& workspaceOpened);
    bool OnDrop(XpSharedPtr<GaDragDropData> data);
    // A symbolic link becomes the path it leads to; anything else stays.
    static void ResolveLink(XpStringT<char>& path);
    void enterWorkspace();
    void leaveWorkspace();
    bool CreateNewWorkspace();
    bool LoadWorkspace(const XpStringT<char>& path);
    bool SaveWorkspace(const XpStringT<char>& path, bool asCopy);
    // The message dialog's answer: 4 go on (saved or unchanged), 8 go on without saving, 2 stop.
    long checkChangedWorkspace();
    void OnFileWspNewSave();
    void OnFileWspSave();
    void OnFileWspOpen();
    void OnFileWspHistory();
    // False when the change check was cancelled.
    bool OpenRecentFile(const XpStringT<char>& path);
    void OnStartUpOpenCollection();
    void OnOperationSelect(bool checkFirst);
    void OnOperationSelectEvent();
    static void addRecentDocuemnt(const XpStringT<char>& path);
    static XpStringT<char> DlgWspLoad();
    static XpStringT<char> DlgWspSave();
    // Whether the files differ; a file that cannot be read differs.
    static bool compareFiles(const XpStringT<char>& a, const XpStringT<char>& b);

    bool m_isModified = false;
    bool m_isDialogCanceled = false;
    bool m_isTerminating = false;
    // Also read by the pipe reader, which refuses files while the choice is shown.
    std::atomic<bool> m_isOperationSelecting{false};
    LockCountCtrl m_lockCount;
    GfEvent<void> m_workspaceEvent;
    GfEvent<void> m_paneRotateEvent;

    // Selection-driven updates, the view and rotation commands and the print entries.
    void updateSelectedContents();
    void updatePanel(const HbContentsVector& selection);
    XpSharedPtr<HbContents> getSelectedContentsCurrent(const HbContentsVector& selection);
    void updateContentsCtrl();
    void updateVisibleRoot();
    void updateEnumeratedContents();
    // reload: the file changed on disk; its item is read again and the panes and selection follow.
    void updatePreview(const PreviewKey& key, bool reload);
    void clearAllPreviews();
    PreviewKey getPaneContent(unsigned long pane);
    void OnViewPreview();
    void OnViewPreview1();
    void OnViewPreview2();
    void OnViewPreview3();
    void OnViewPreview4();
    void OnThumbsVert();
    void OnThumbsHorz();
    void OnViewThumbnail();
    void OnToolBar();
    void OnViewPanelHistogram();
    void OnViewPanelDevelopment();
    void OnViewPanelImage();
    void OnViewPanelAll();
    void OnViewPanelUpdate();
    void OnProperty();
    void OnDisplayItemSetting();
    void OnPreviewRotateLeft();
    void OnPreviewRotateRight();
    void OnFilePrint();
    void OnFileIndexPrint();

private:
    WorkspaceManager();

    XpSharedPtr<PreviewViewManager> m_previewViewManager;
    XpSharedPtr<BrowserViewManager> m_browserViewManager;
    PreviewReader m_previewReader;
    XpSharedPtr<GfConfiguration> m_configuration;
    XpSharedPtr<GAWorkspace> m_workspace;
    XpWeakPtr<WorkspaceMainFrame> m_mainFrame;

public:
    bool m_selectFirstAfterEnum = false;
    bool m_focusAfterEnum = false;
    bool m_isSaveCanceled = false;

private:
    // Runs the queued commands in order, then updates the selection's state and the view once; false
    // when none was queued. Main thread.
    bool settleHandOver();
    // Runs the first queued command, if any (the queue's lock is recursive: a caller may hold it).
    bool runFirstDelayCmd();
    // What the view needs after queued commands ran.
    void refreshAfterCommands();
    // Drops the queued handed-over files' commands that later ones undo. Under m_delayLock.
    void skipSupersededHandOvers();

    long m_commandViewUpdates = 0; // main thread
    long m_handOverDepth = 0;     // main thread
    bool m_handOverDeferred = false; // main thread: a batch left its commands for the last end
    std::vector<XpSharedPtr<GaDelayCmd>> m_delayCmds;
    XpCriticalSection m_delayLock;
};
