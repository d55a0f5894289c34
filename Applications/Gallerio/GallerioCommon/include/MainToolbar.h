#pragma once

// The strip of icon buttons across the top of the browser window: workspace files, adding, the
// selection's commands, the two main layouts, rotation and the information palette. Each click goes to
// the workspace manager, the thumbnail view or the main frame; the buttons that need a selection follow
// the configuration's selection values. Main thread only.

#include "GaColorPanel.h"
#include "GaToggleControl.h"
#include "GfEvent.h"
#include "XpSharedPtr.h"

class MainFrame;
class WorkspaceManager;

class MainToolbar : public GaColorPanel
{
public:
    using LayoutButton = GaValueButton<GfValue<bool, false, true>>;

    // The main frame is not used to build: the batch command reaches it through the workspace manager
    // at the click, since the frame registers there only after it has built its root panel.
    explicit MainToolbar(MainFrame* mainFrame);
    ~MainToolbar() override;

    void updateUI();
    static XpSharedPtr<GaSeparatorPanel> createSeparator();
    void paintBackground(GfPainter* painter) override;

    XpSharedPtr<GaButton> m_newButton;
    XpSharedPtr<GaButton> m_openButton;
    XpSharedPtr<GaButton> m_saveButton;
    XpSharedPtr<GaButton> m_addFolderButton;
    XpSharedPtr<GaButton> m_addFileButton;
    XpSharedPtr<GaButton> m_copyButton;
    XpSharedPtr<GaButton> m_removeButton;
    XpSharedPtr<GaButton> m_converterButton;
    XpSharedPtr<GaButton> m_batchButton;
    XpSharedPtr<LayoutButton> m_previewButton;
    XpSharedPtr<LayoutButton> m_thumbnailButton;
    XpSharedPtr<GaButton> m_rotateLeftButton;
    XpSharedPtr<GaButton> m_rotateRightButton;
    XpSharedPtr<GaButton> m_infoButton;

    static constexpr long kHeight = 42;

private:
    void OnTmbBatchDevelopment();

    XpWeakPtr<WorkspaceManager> m_workspaceManager;
};
