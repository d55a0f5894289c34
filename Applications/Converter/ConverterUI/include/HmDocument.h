#pragma once

// The converter's one document object: every opened file is a tab of its main window, and all tabs share
// the one framework document, read again whenever another tab is shown. It reads plain files and the
// browser's link files, follows the command history for the edited state, closes the shown tab and
// re-points it after a save under a new name. Main thread only, apart from the notification hook.

#include <memory>
#include <string>

#include "GaDialogAdapters.h"
#include "HmApplicationInterfaces.h"
#include "HmApplicationPorts.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfDocument;
class HfView;
class HmAdapterLink;
class HmDocumentWindowController;
class HmTabView;

namespace plat
{
class NativeView;
class Timer;
class Window;
} // namespace plat

// Nonzero while the save panel runs modally: panels then run as modal windows, not as sheets. Main thread.
extern int g_bModalSavePanel;

class HmDocument final : public GaUIAdapterTarget, public HmCurrentDocumentPort, public HmDocumentActions
{
public:
    // The change kinds of updateChangeCount.
    static constexpr int NSChangeDone = 0;
    static constexpr int NSChangeCleared = 2;

    // Empty: no framework document and no file name; the document view is plugged to this object.
    static std::unique_ptr<HmDocument> init();
    // The view goes to deferred deletion.
    ~HmDocument();
    HmDocument(const HmDocument&) = delete;
    HmDocument& operator=(const HmDocument&) = delete;

    static std::string windowNibName() { return "HmDocument"; }
    // The main window's controller from the program's factory; its nib counts as loaded at once.
    void makeWindowControllers();
    void windowControllerDidLoadNib(HmDocumentWindowController& controller);
    void _delayTimerProc();

    // Callers copy from it.
    XpSharedPtr<HfDocument>* GetHfDocumentPtr() { return &m_pDocument; }
    HmDocumentWindowController* getWindowController() const { return m_windowController.get(); }
    HmTabView* _getTabView() const;
    // Null while the save panel runs modally.
    plat::Window* windowForSheet() const;
    plat::NativeView* saveAccessoryView() const { return m_saveAccessoryView; }

    // Dispatch threads. Always NO: the view never marks a notification as applied.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override {}

    bool isDocumentEdited() const;
    // The window's edited mark, as the change count left it.
    bool hasUnsavedChanges() const { return m_changeCountEdited; }
    void updateChangeCount(int change);

    // The framework document is closed and no notification reaches the object any more.
    void close();

    // A file or a link file; YES when the file is shown now. The type is not used.
    bool readFromFile(const std::string& fileName, const std::string& type) override;
    // Closes the shown tab and shows its neighbour, or nothing when it was the only one.
    void emptyDocument() override;
    // The shown tab stands for the file a save has just written under a new name.
    void redefineSourceFile(const XpStringT<char>* newPath);

    const std::string& fileName() const { return m_fileName; }
    void setFileName(const std::string& name) { m_fileName = name; }

    // HmCurrentDocumentPort.
    void receiveUnselectArea(void* sender) override;
    long _getTabCount() override;
    void _changeSelectionByIndex(long index, bool readFile) override;
    bool hasValidFrameworkDocument() override;
    Summary currentSummary() override;
    // Saving arrives with the save path; until then nothing is written and the close keeps the tab.
    bool writeWithBackupToFile(const std::string& path, const std::string& type, int saveOperation) override;

    // HmDocumentActions.
    bool performCloseFirstWindow(void* sender) override;
    // A tab's close button on the shown tab.
    void receiveClose(void* sender) override;

    // The document's command validation; nothing is taken here yet (the controller then answers NO).
    bool _validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked);

    // Development settings of the shown raw file: on the general pasteboard, in settings files, and shown
    // in the parameters window. Paste and Load apply the set as one 10023 step. Main thread.
    void receiveEditCopy(void* sender);
    void receiveEditPaste(void* sender);
    void receiveEditSaveSettings(void* sender);
    void receiveEditLoadSettings(void* sender);
    void receiveEditDisplaySettings(void* sender);
    // The five commands by tag (303, 304, 310, 311, 312): performed or validated, true when the tag is
    // one of them.
    bool _performSettingsCommand(long tag, void* sender);
    bool _validateSettingsCommand(int tag, bool& enabled, bool& checked);

private:
    HmDocument();
    // Main thread: the edited state after the history of `document` changed.
    void commandHistoryChanged(const XpSharedPtr<HfDocument>& document);

    XpSharedPtr<HfDocument> m_pDocument;
    HfView* m_pViewDocument = nullptr;
    plat::NativeView* m_saveAccessoryView = nullptr;
    int m_saveOperationType = 0;
    bool m_bSaveAborted = false;

    std::string m_fileName;
    bool m_changeCountEdited = false;
    std::unique_ptr<HmAdapterLink> m_link;
    std::unique_ptr<HmDocumentWindowController> m_windowController;
    std::unique_ptr<plat::Timer> m_delayTimer;
};
