#pragma once

// The browser's main frame: it owns the main window's contents (the root panel), starts and stops the
// pipe reader, and is what the workspace manager reaches for the window, the status line, the palettes
// and the dialogs. Main thread, except the pipe reader's own thread.

#include <memory>
#include <vector>

#include "GfControl.h"
#include "GfObject.h"
#include "MainFrameMenu.h"
#include "PipeCommandReader.h"
#include "WorkspaceMainFrame.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class GfMutableMenu;
class GfNSResponderManager;
class HbUIObjectContents;
class HfDocument;
class MainFrameFragment;
class Preview;
class RootPanel;

namespace plat
{
class Window;
}

class MainFrame : public GfObject, public WorkspaceMainFrame, public MainFrameMenuCommands
{
public:
    explicit MainFrame(MainFrameFragment* fragment);
    ~MainFrame() override;

    void initializeConfiguration();
    void initializeWorkspace();
    void destroyWorkspace();

    // Appends the paths of a property-list file list to m_optionFiles; 0 or the list's error.
    static long InsertFilePathFromXML(const XpStringT<char>& path);
    // Hands every available file of m_optionFiles to the running reader as its own messages; the list's size.
    static long SendFilePaths();
    static std::vector<XpStringT<char>> m_optionFiles;

    void firstOperationSelect();
    void OnFinishLaunching() { firstOperationSelect(); }
    void terminateApplication() override;

    // The pipe reader.
    void doReadMessage();
    static unsigned long doReadMessageProc(MainFrame* mainFrame);
    void stopReadMessage();
    void analyzePipeMessage(const std::vector<XpStringT<char>>& messages);
    PipeCommandReader& getPipeReader() { return m_pipeReader; }

    // The window: first rectangle, apply, record; the client area above the status line; the content size.
    void initWindowRect();
    void setWindowRect();
    void getWindowRect();
    XpRectTemplate<long> getInnerClientRect();
    XpSizeTemplate<long> getFrameSize();
    void updateLayout();
    void displayWindow();
    void setFocus() override;
    void SetWindowTitle();
    void setStatusText(const XpStringT<char>& text);
    void updateStatusText();
    XpSharedPtr<RootPanel> getRootPanel() const override { return m_rootPanel; }
    void enableContentsCtrl(bool enable) override;
    plat::Window* getMainWindow() const { return m_mainWindow; }
    MainFrameFragment* getFragment() const { return m_fragment; }
    bool isLaunched() const override { return m_launched; }
    void setLaunched() { m_launched = true; }

    // The palettes; each acts only while the palette gate is open.
    void ShowPanelImage(bool show) override;
    void ShowPanelDevelopment(bool show) override;
    void ShowPanelHistogram(bool show) override;
    void ClearInformationDlg();
    void ClearDevelopmentDlg();
    void ClearHistogramDlg();
    void UpdateInformationDlg(XpSharedPtr<Preview> preview);
    void UpdateInformationDlg(XpStringT<char>& path) override;
    void UpdateDevelopmentDlg(XpSharedPtr<Preview> preview);
    void UpdateHistogramDlg(XpSharedPtr<Preview> preview);
    void updateDialogsForActivePane(const long& paneID);
    void UpdateShowPanels() override;

    // Commands.
    void OnTmbBatchDevelopment() override;
    void DoFilePrint(XpSharedPtr<HfDocument> document, long version) override;
    void DoFileIndexPrint(std::vector<XpSharedPtr<HbUIObjectContents>>* contents) override;
    void OnHelp() override;
    bool HasHelp() const override;
    void OnProperty() override;

    // The menu bar: built once during construction, its states kept in step by the configuration.
    void initializeMenu(GfMutableMenu* rootMenu);
    void updateMenuDisplay();
    void updateMenuFilter();
    GfMutableMenu* getRootMenu() const { return m_rootMenu; }
    void OnInformation() override;
    void minimizeWindow() override;
    void zoomWindow() override;

private:
    // The palette gate: main frame launched and the fragment's palettes in step.
    bool palettesOpen() const;

    XpSharedPtr<Preview> m_lastHistogramPreview;
    bool m_launched = false;
    PipeCommandReader m_pipeReader;
    plat::Window* m_mainWindow = nullptr;   // not owned
    MainFrameFragment* m_fragment = nullptr; // not owned
    XpSharedPtr<RootPanel> m_rootPanel;
    GfBaseUIBase m_nativeParent;
    std::unique_ptr<GaMainMenuBar> m_menuBar;
    GfMutableMenu* m_rootMenu = nullptr;
    XpSharedPtr<MainFrameMenu> m_menu;
    GfNSResponderManager* m_responderManager = nullptr;
};
