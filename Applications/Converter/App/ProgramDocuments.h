#pragma once

// The program's side of its one document and of the document controller, behind the narrow interfaces
// the application object, the delegate, the tab strip and the main window's controller use: files are
// opened through the converter framework, each in its tab, the shown one read into the live document.

#include <string>
#include <vector>

#include "HfDocument.h"
#include "HmApplicationInterfaces.h"
#include "HmApplicationPorts.h"
#include "XpSharedPtr.h"

class HmWindowController;

class ProgramDocuments final : public HmDocumentControllerPort,
                               public HmCurrentDocumentPort,
                               public HmDocumentActions
{
public:
    void setWindowController(HmWindowController* window) { m_window = window; }
    // The document shown now; empty before the first read and after the last close.
    XpSharedPtr<HfDocument> shown() const { return m_shown; }

    // HmDocumentActions.
    bool performCloseFirstWindow(void* sender) override;
    bool readFromFile(const std::string& path, const std::string& type) override;
    void receiveClose(void* sender) override;

    // HmCurrentDocumentPort.
    void receiveUnselectArea(void*) override {}
    long _getTabCount() override;
    void _changeSelectionByIndex(long index, bool readFile) override;
    bool hasValidFrameworkDocument() override;
    Summary currentSummary() override;
    bool writeWithBackupToFile(const std::string&, const std::string&, int) override { return false; }
    void emptyDocument() override;

    // HmDocumentControllerPort.
    bool _validateCommandUI(void*, int, bool*, bool*) override { return false; }
    HmCurrentDocumentPort* current_doc() override { return this; }
    bool closeDocSummariesExceptCurrent(int* answer) override;
    bool openFiles(const std::vector<std::string>& paths) override;

private:
    HmWindowController* m_window = nullptr;
    XpSharedPtr<HfDocument> m_shown;
};
