/*
 * Turns the commands sent to the main frame into text in one shared list, so a test can check
 * their order as well as their content. Switches append their word with on or off, while the
 * preferences and print commands first ask the workspace manager whether its lock is held and mark
 * the line busy if so. The launched state is a plain field that a test can change.
 */
#pragma once

// Stands in for the program's main frame, which these tests never build: it records what the workspace
// manager asks of it, one line a call, in order.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HbUIObjectContents.h"
#include "HfDocument.h"
#include "RootPanel.h"
#include "WorkspaceMainFrame.h"
#include "WorkspaceManager.h"

namespace gatest
{

class RecordingMainFrame final : public WorkspaceMainFrame
{
public:
    void ShowPanelImage(bool show) override { Note("image", show); }
    void ShowPanelDevelopment(bool show) override { Note("development", show); }
    void ShowPanelHistogram(bool show) override { Note("histogram", show); }
    void UpdateInformationDlg(XpStringT<char>& path) override
    {
        calls.push_back("information " + std::string(path.GetBuffer(), static_cast<std::size_t>(path.Length())));
    }
    void UpdateShowPanels() override { calls.push_back("panels"); }
    void setFocus() override { calls.push_back("focus"); }
    void enableContentsCtrl(bool enable) override { Note("contents", enable); }
    bool isLaunched() const override { return launched; }
    // Hands back an empty pointer, so a caller that asks this frame for its root panel has to cope
    // with getting none.
    XpSharedPtr<RootPanel> getRootPanel() const override { return XpSharedPtr<RootPanel>(); }
    void OnProperty() override { calls.push_back(Busy("preferences")); }
    void DoFilePrint(XpSharedPtr<HfDocument> document, long version) override
    {
        printed = document;
        std::string line = Busy("print");
        // A null or invalid document adds no path: with the lock held, a null document and version
        // 2 give "print (busy) version 2".
        if (document && document->IsValid())
        {
            const XpStringT<char>& path = document->GetPath();
            line += " " + std::string(path.GetBuffer(), static_cast<std::size_t>(path.Length()));
        }
        calls.push_back(line + " version " + std::to_string(version));
    }
    void DoFileIndexPrint(std::vector<XpSharedPtr<HbUIObjectContents>>* contents) override
    {
        // A null vector counts as 0, so its line reads the same as that of an empty one.
        calls.push_back(Busy("index print") + " of " + std::to_string(contents != nullptr ? contents->size() : 0));
    }

    void OnTmbBatchDevelopment() override { calls.push_back("batch"); }

    // Compares whole lines: "contents" does not match a recorded "contents on".
    bool Called(const std::string& line) const { return std::find(calls.begin(), calls.end(), line) != calls.end(); }

    std::vector<std::string> calls;
    bool launched = true;
    XpSharedPtr<HfDocument> printed; // the document the print dialog was handed

private:
    void Note(const char* what, bool on) { calls.push_back(std::string(what) + (on ? " on" : " off")); }
    // The modal commands run with the manager's busy counter held.
    static std::string Busy(const char* what)
    {
        const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
        return std::string(what) + (manager && manager->m_lockCount.IsLock() ? " (busy)" : "");
    }
};

inline XpSharedPtr<RecordingMainFrame> NewRecordingMainFrame()
{
    return XpSharedPtr<RecordingMainFrame>(new RecordingMainFrame);
}

} // namespace gatest
