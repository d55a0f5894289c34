/*
 * Builds the application's main window and its workspace, and takes them down again. The
 * constructor loads the configuration first, since the window setup depends on it, then creates
 * the root panel, the menu and finally the workspace, whose events are linked to the title, status
 * and dialog updates. Requests arrive through a pipe reader started while the configuration loads;
 * file paths given at startup are injected into that same reader, so both take one route.
 */
#include "MainFrame.h"

#include "CommandEncode.h"
#include "GaApplication.h"
#include "GallerioStartup.h"
#include "GfConfiguration.h"
#include "GfMenu.h"
#include "GfNSResponderManager.h"
#include "HfApplication.h"
#include "MainFrameFragment.h"
#include "PreviewViewManager.h"
#include "RootPanel.h"
#include "WorkspaceManager.h"
#include "XpFileOperation.h"
#include "XpSystemInfo.h"
#include "plat/Application.h"
#include "plat/Window.h"

// Shared by all frames, so paths can be gathered here independently of any one frame.
std::vector<XpStringT<char>> MainFrame::m_optionFiles;

MainFrame::MainFrame(MainFrameFragment* fragment) : m_pipeReader(CommandEncode::PIPE_NAME), m_fragment(fragment)
{
    XpCommonLibInit();
    GaInitializeApplication();
    GaGetApplication()->SetResourceHandle(nullptr);
    if (m_fragment != nullptr)
        GaGetApplication()->SetAdapterPointers(&GaApplicationPromptProxy, nullptr, nullptr);
    m_mainWindow = fragment != nullptr ? fragment->m_pMainWindow : nullptr;
    initializeConfiguration();
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    // Falls back to the initial window rectangle when loading the configuration left an error.
    if (manager && manager->getConfiguration()->m_lastError != 0)
        initWindowRect();
    if (m_fragment != nullptr)
    {
        m_fragment->setOwnerMainFrame(this);
        m_fragment->registerWindowDelegate();
    }
    const XpRectTemplate<long> inner = getInnerClientRect();
    if (m_mainWindow != nullptr)
    {
        m_nativeParent.m_pObject = m_mainWindow;
        m_nativeParent.m_pView = &m_mainWindow->ContentView();
    }
    m_rootPanel = GfNew<RootPanel>(this);
    m_rootPanel->setFullRect(inner);
    m_rootPanel->setInitNativeParent(&m_nativeParent);
    setWindowRect();
    m_responderManager = new GfNSResponderManager(m_rootPanel);
    // The native view must exist before the responder manager can be attached to its handle.
    if (m_mainWindow != nullptr && m_rootPanel->forceNativeCreate())
        m_rootPanel->getHandle()->attachNativeChainManager(m_responderManager);
    m_menuBar = std::make_unique<GaMainMenuBar>();
    if (m_mainWindow != nullptr)
        m_mainWindow->SetMenuBar(&m_menuBar->bar());
    m_rootMenu = new GfMutableMenu(m_menuBar->AsMenu());
    initializeMenu(m_rootMenu);
    initializeWorkspace();
    updateLayout();
}

// Order matters: the workspace goes while the panel still exists, the panel before the responder
// manager attached to it, and the two application layers last.
MainFrame::~MainFrame()
{
    destroyWorkspace();
    if (m_rootPanel)
    {
        m_rootPanel->forceNativeDestroy();
        m_rootPanel.reset();
    }
    delete m_responderManager;
    m_responderManager = nullptr;
    m_menu.reset();
    delete m_rootMenu;
    m_rootMenu = nullptr;
    // The window was given a pointer to the bar, so it has to let go before the bar is destroyed.
    if (m_mainWindow != nullptr)
        m_mainWindow->SetMenuBar(nullptr);
    m_menuBar.reset();
    GaUninitializeApplication();
    HfUninitializeApplication();
}

// The reader starts only after Load, so a request does not meet a half-loaded configuration.
void MainFrame::initializeConfiguration()
{
    WorkspaceManager::ConstructGlobalManager();
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    manager->initializeConfiguration();
    manager->getConfiguration()->Load();
    doReadMessage();
}

void MainFrame::initializeWorkspace()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    manager->setMainFrame(GfObject::getSharedPtr(this));
    manager->m_workspaceEvent.addLink(GfVoidDelegate<MainFrame, &MainFrame::SetWindowTitle>(this));
    WorkspaceManager::initializeCacheFileSetting();
    SetWindowTitle();
    // Cleared after the steps above, so a mark they leave does not count as a change to the
    // workspace.
    manager->m_isModified = false;
    if (const XpSharedPtr<PreviewViewManager> panes = manager->getPreviewViewManager())
    {
        // A change of active pane and a change of document lead to the same update, since either
        // may alter what the dialogs refer to.
        panes->getActivePreviewPaneID().changeEvent().addLink(
            GfDelegate<MainFrame, long, &MainFrame::updateDialogsForActivePane>(this));
        panes->m_documentEvent.addLink(GfDelegate<MainFrame, long, &MainFrame::updateDialogsForActivePane>(this));
    }
    manager->getConfiguration()->m_selectionTick.changeEvent().addLink(
        GfVoidDelegate<MainFrame, &MainFrame::updateStatusText>(this));
}

void MainFrame::destroyWorkspace()
{
    // The manager goes before the reader: a request carried out in between finds no manager.
    WorkspaceManager::ReleaseGlobalManager();
    stopReadMessage();
}

long MainFrame::InsertFilePathFromXML(const XpStringT<char>& path)
{
    return ReadFileList(path, m_optionFiles);
}

// Queues one startup message for each listed file that is available. The result is the length of
// the list, not the number sent: with three paths, one of them missing, two messages go out and 3
// is returned, as it is when no frame exists. The list is not emptied.
long MainFrame::SendFilePaths()
{
    std::vector<XpStringT<char>> messages;
    for (const XpStringT<char>& path : m_optionFiles)
    {
        if (XpFileOperation::IsFileAvailable(path))
            messages.push_back(StartupFileMessage(path));
    }
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const XpSharedPtr<MainFrame> frame =
        manager ? xpshared_dynamic_cast<MainFrame>(manager->getMainFrame()) : XpSharedPtr<MainFrame>();
    if (frame)
        frame->m_pipeReader.Inject(std::move(messages));
    return static_cast<long>(m_optionFiles.size());
}

// Takes effect once. With startup files listed, it neither shows the window nor opens the startup
// collection.
void MainFrame::firstOperationSelect()
{
    if (m_launched)
        return;
    m_launched = true;
    if (!m_optionFiles.empty())
        return;
    displayWindow();
    if (const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance())
        manager->OnStartUpOpenCollection();
}

void MainFrame::terminateApplication()
{
    plat::Application::Terminate();
}

void MainFrame::doReadMessage()
{
    m_pipeReader.Start();
}

// Takes the frame as its argument and runs the reader's loop on it, so the frame must outlive the
// loop.
unsigned long MainFrame::doReadMessageProc(MainFrame* mainFrame)
{
    return PipeCommandReader::ReadLoop(&mainFrame->m_pipeReader);
}

void MainFrame::stopReadMessage()
{
    m_pipeReader.Stop();
}

void MainFrame::analyzePipeMessage(const std::vector<XpStringT<char>>& messages)
{
    m_pipeReader.analyzePipeMessage(messages);
}

// Does nothing while there is no root panel.
void MainFrame::enableContentsCtrl(bool enable)
{
    if (m_rootPanel)
        m_rootPanel->enableContentsCtrl(enable);
}
