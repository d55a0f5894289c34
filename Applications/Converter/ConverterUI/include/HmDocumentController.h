#pragma once

// The converter's document controller: one document object into which every file is read, the
// single-file open panel, open by path, the plain Undo and Redo titles, the about box and closing every
// tab but the shown one with the save questions. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HmApplicationPorts.h"
#include "HmDocument.h"
#include "XpSharedPtr.h"

class HfDocument;

namespace plat
{
class MenuItem;
class Panel;
} // namespace plat

// The about box as the controller runs it; its window ends its own modal run.
class HmAboutBox
{
public:
    virtual ~HmAboutBox() = default;
    virtual plat::Panel* window() = 0;
};
// Makes the about box (_createWindow); null when its window cannot be built. None set: nothing is shown.
using HmAboutBoxFactory = std::function<std::shared_ptr<HmAboutBox>()>;
void HmSetAboutBoxFactory(HmAboutBoxFactory factory);

// The document manager's callback while it writes a tab's edits before closing it: the shared progress
// dialog, run modally until the write has ended.
void HmSaveProgressCallback(XpSharedPtr<HfDocument> document);

class HmDocumentController final : public HmDocumentControllerPort
{
public:
    // The files the open panel offers, by extension.
    static const std::vector<std::string>& documentTypes();

    HmDocumentController() = default;
    ~HmDocumentController();
    HmDocumentController(const HmDocumentController&) = delete;
    HmDocumentController& operator=(const HmDocumentController&) = delete;

    void awakeFromNib() {}

    // The one document; null before the first is made.
    HmDocument* current_doc() override;
    HmDocumentActions* currentDocumentActions() override { return current_doc(); }
    // The application's untitled document: the one document object with its window controllers.
    HmDocument* _doOpenUntitled();

    bool _validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked) override;
    const std::string& _getOriginalUndoName();
    const std::string& _getOriginalRedoName();
    bool validateMenuItem(plat::MenuItem& item);
    void receiveEditUndo(void*) {}
    void receiveEditRedo(void*) {}
    void receiveHelpAboutBox(void* sender);

    // One file at most, whatever the caller asked; nothing when cancelled.
    std::optional<std::vector<std::string>> runModalOpenPanel(bool allowsMultipleSelection,
                                                              const std::vector<std::string>& types);
    std::optional<std::vector<std::string>> fileNamesFromRunningOpenPanel();
    // File > Open: the chosen file is read into the document, made first when there is none.
    void openDocument(void* sender);
    // The document, whatever the read gave; made first when there is none.
    HmDocument* openDocumentWithContentsOfURL(const std::string& path, bool display);
    // Failed reads have shown their own messages.
    bool presentError() { return true; }

    // `answer` carries the last question's answer in and out: 16 (Yes to all) saves every edited tab
    // without asking. False on Cancel (any answer outside the buttons counts as one) or a failed save.
    bool closeDocSummariesExceptCurrent(int* answer) override;
    // The system's open path: each file through open by path.
    bool openFiles(const std::vector<std::string>& paths) override;

private:
    std::vector<std::unique_ptr<HmDocument>> m_documents;
    std::optional<std::string> m_originalUndoName;
    std::optional<std::string> m_originalRedoName;
};
