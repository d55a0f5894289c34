#pragma once

// What the workspace manager asks of the program's main frame: its palettes, focus, contents controls
// and dialogs. The main frame lives in the program's shell, which links this library; the manager only
// knows this face of it, so the library and its tests build and run without the shell. Main thread.

#include <vector>

#include "XpSharedPtr.h"
#include "XpString.h"

class HbUIObjectContents;
class HfDocument;
class RootPanel;

class WorkspaceMainFrame
{
public:
    virtual ~WorkspaceMainFrame() = default;

    // The palettes.
    virtual void ShowPanelImage(bool show) = 0;
    virtual void ShowPanelDevelopment(bool show) = 0;
    virtual void ShowPanelHistogram(bool show) = 0;
    virtual void UpdateInformationDlg(XpStringT<char>& path) = 0;
    virtual void UpdateShowPanels() = 0;

    // The window and its contents.
    virtual void setFocus() = 0;
    virtual void enableContentsCtrl(bool enable) = 0;
    virtual bool isLaunched() const = 0;
    virtual XpSharedPtr<RootPanel> getRootPanel() const = 0;

    // Modal dialogs.
    virtual void OnProperty() = 0;
    // An empty document prints nothing.
    virtual void DoFilePrint(XpSharedPtr<HfDocument> document, long version) = 0;
    virtual void DoFileIndexPrint(std::vector<XpSharedPtr<HbUIObjectContents>>* contents) = 0;
    // The batch development of the selection.
    virtual void OnTmbBatchDevelopment() = 0;
};
