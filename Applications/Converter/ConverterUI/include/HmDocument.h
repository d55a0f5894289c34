#pragma once

// The converter's one document object: every opened file is a tab of its main window, and all tabs share
// the one framework document, read again whenever another tab is shown. It reads plain files and the
// browser's link files, follows the command history for the edited state, closes the shown tab and
// re-points it after a save under a new name. Main thread only, apart from the notification hook.

#include <memory>
#include <optional>
#include <string>

#include "GaDialogAdapters.h"
#include "HmActionRouter.h"
#include "HmApplicationInterfaces.h"
#include "HmApplicationPorts.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfCommand;
class HfDocument;
class HfView;
class HmAdapterLink;
class HmDocumentWindowController;
class HmTabView;
class SavePanelView;

namespace plat
{
class MenuItem;
class NativeView;
class SavePanel;
class Timer;
class Window;
} // namespace plat

// Nonzero while the save panel runs modally: panels then run as modal windows, not as sheets. Main thread.
extern int g_bModalSavePanel;

class HmDocument final : public GaUIAdapterTarget,
                         public HmCurrentDocumentPort,
                         public HmDocumentActions,
                         public HmActionResponder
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

    // HmDocumentActions.
    bool performCloseFirstWindow(void* sender) override;
    // A tab's close button on the shown tab.
    void receiveClose(void* sender) override;

    // Edit actions. Without a framework document the history actions only revalidate.
    void receiveEditUndo(void* sender);
    void receiveEditRedo(void* sender);
    // The history pop-ups: the ten newest entries, the chosen one's tag is the number of steps.
    void receiveEditMultiUndo(const HmSender& sender);
    void receiveEditMultiRedo(const HmSender& sender);
    void _executeMultiUndo(long steps) override;
    void _executeMultiRedo(long steps) override;
    void receiveEditRotateLeft(void* sender);
    void receiveEditRotateRight(void* sender);
    void receiveEditTrimSelection(void* sender);

    // View actions.
    void receiveViewZoomIn(void* sender);
    void receiveViewZoomOut(void* sender);
    void receiveViewZoomFit(void* sender);
    void receiveViewZoom100(void* sender);
    void receiveViewTwoPane(void* sender);
    void receiveViewSyncBefore(void* sender);
    void receiveViewSyncAfter(void* sender);
    void receiveViewBlackOver(void* sender);
    void receiveViewWhiteOver(void* sender);
    void receiveViewOutOfBounds(void* sender);
    void receiveViewAspectImage(void* sender);
    void receiveViewColorSpacesRGB(void* sender);
    void receiveViewColorSpaceAdobeRGB(void* sender);
    void receiveViewColorSpaceWideGamutRGB(void* sender);

    // The document's command validation: YES when the tag is the document's; only the flags the tag's
    // rule names are written.
    bool _validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked);
    // Enabled state and check mark of a menu item; Undo and Redo are titled after what they would undo.
    // The print item, which carries no tag of its own, is enabled while a framework document is attached.
    bool validateMenuItem(plat::MenuItem& item, bool printsDocument);

    // HmActionResponder: the menu's edit and view commands reach the document while it exists.
    bool respondsToAction(long tag) override;
    void performAction(long tag, const HmSender& sender) override;
    bool validateAction(long tag, bool* checked) override;
    bool validateMenuItem(plat::MenuItem& item) override { return validateMenuItem(item, false); }

    // ---- Save To, the save panel, the writing core and send-to (HmDocumentExport.cpp) ----
    // A raw file read thinned is read at full size for the panel and the write, and thinned again after.
    void saveDocumentTo(void* sender);
    // The save panel with the export options for the operation (1 Save As, 2 Save To) and, on OK, the
    // save; answers whether a file was written.
    bool runModalSavePanelForSaveOperation(int saveOperation);
    bool prepareSavePanel(plat::SavePanel& panel);
    // The folder the save panel opens in; the folder chosen last in the session, shared by every document.
    std::string _savePanelFolder() const;
    static std::string& LastSavePanelFolder();
    // `path`: the panel's answer, nothing for Cancel.
    bool _savePanelWasPresented(plat::SavePanel& panel, const std::optional<std::string>& path);
    // The writing core of Save, Save As and Save To; YES when the write was not aborted. The type is not
    // used: the plain Save's defaults or the export options decide.
    bool writeToFile(const std::string& fileName, const std::string& type);
    // Send-to items and toolbar items carry the tags 604, 605, ...
    void receiveToolSendToRegisteredApplication(long senderTag);
    SavePanelView* _saveAccessory();
    int saveOperationType() const { return m_saveOperationType; }
    // Save, Save As and Print (HmDocumentSave.cpp). The operations are 0 Save, 1 Save As, 2 Save To.
    void saveDocument(void* sender) override;
    void saveDocumentAs(void* sender) override;
    // False when nothing was written: the user cancelled, the file is another tab's, or the write failed.
    bool writeWithBackupToFile(const std::string& path, const std::string& type, int saveOperation) override;
    bool writeToFile(const std::string& path, const std::string& type, const std::string& originalFile,
                     int saveOperation);
    // For a file that must not be written back: whether the user agrees to a new ZRW file beside it and,
    // when one is there, to replacing it. True for any other file.
    bool _confirmConvertingSave() override;
    // The print dialog for this document, or the unprepared-printer prompt without a printer.
    void printDocument(void* sender);
    bool saveAborted() const { return m_bSaveAborted; }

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
    // The application's revalidation of every command control, with this document.
    void checkCommandUI();
    // The read asked for while another ran, once nothing modal runs.
    void readAfterRead();
    // The history list as a pop-up next to the sender.
    void popUpHistory(const HmSender& sender, bool redo);
    // The "Commands" text of a history entry; an adjustment in progress by what it adjusts.
    static std::string commandTitle(const XpSharedPtr<HfCommand>& command);
    // The writing of a plain save: the document's own type, its original colour space, quality 3, the
    // whole image; returns once the writer has ended.

    XpSharedPtr<HfDocument> m_pDocument;
    HfView* m_pViewDocument = nullptr;
    plat::NativeView* m_saveAccessoryView = nullptr;
    int m_saveOperationType = 0;
    bool m_bSaveAborted = false;

    std::string m_fileName;
    bool m_changeCountEdited = false;
    // A file is being read (the main thread handles its events meanwhile), and the file asked for
    // during that read, read once it ends.
    bool m_reading = false;
    std::optional<std::string> m_readAfter;
    std::unique_ptr<plat::Timer> m_readAfterTimer;
    // The application's read is kept for the read asked for meanwhile.
    bool m_holdingRead = false;
    std::unique_ptr<HmAdapterLink> m_link;
    std::unique_ptr<HmDocumentWindowController> m_windowController;
    std::unique_ptr<plat::Timer> m_delayTimer;
    // The save panel and its accessory, made on first use.
    std::unique_ptr<plat::SavePanel> m_savePanel;
    std::unique_ptr<SavePanelView> m_savePanelView;
};
