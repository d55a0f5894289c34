#pragma once

// What the application object and its delegate ask of the converter's other objects: the controls and
// validators of the command registry, the document controller and its current document, the main
// window's controller and the framework's counts. Narrow interfaces; none is owned here.

#include <memory>
#include <string>
#include <vector>

class HmDocumentActions;

// A control that stands for a command: a menu item, a toolbar item, a palette button. The registry keeps
// it weakly: once the observer is destroyed it is skipped and dropped.
class HmCommandObserver
{
public:
    HmCommandObserver() = default;
    HmCommandObserver(const HmCommandObserver&) = delete;
    HmCommandObserver& operator=(const HmCommandObserver&) = delete;
    virtual ~HmCommandObserver() = default;

    virtual long tag() const = 0;
    // The plain push button exactly (not a kind derived from it): only that shows the checked state.
    virtual bool isPlainButton() const { return false; }
    virtual void setState(int state) = 0;
    virtual void setEnabled(bool enabled) = 0;

    std::weak_ptr<const int> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// A validator of command tags. Answers true when it took the tag and set the two flags.
class HmCommandValidator
{
public:
    virtual bool _validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked) = 0;

protected:
    ~HmCommandValidator() = default;
};

// The document controller's current document, as the application's commands use it.
class HmCurrentDocumentPort
{
public:
    // The selection in the image (Escape).
    virtual void receiveUnselectArea(void* sender) = 0;
    // Its window controller's tab view.
    virtual long _getTabCount() = 0;
    virtual void _changeSelectionByIndex(long index, bool readFile) = 0;

    // Closing the current file: the framework document exists and is valid.
    virtual bool hasValidFrameworkDocument() = 0;
    struct Summary
    {
        bool exists = false;
        bool edited = false;
        std::string displayName;
        std::string originalPath;
    };
    virtual Summary currentSummary() = 0;
    virtual bool writeWithBackupToFile(const std::string& path, const std::string& type, int saveOperation) = 0;
    // Asked before the close path saves: false when the user declined a save into a new file.
    virtual bool _confirmConvertingSave() { return true; }
    virtual void emptyDocument() = 0;

protected:
    ~HmCurrentDocumentPort() = default;
};

// The document controller: a validator itself (registered after the delegate).
class HmDocumentControllerPort : public HmCommandValidator
{
public:
    virtual HmCurrentDocumentPort* current_doc() = 0;
    // The same document's actions, as the application object hands them out; null without one.
    virtual HmDocumentActions* currentDocumentActions() { return nullptr; }
    // Asks about every other edited tab and closes them; `answer` keeps the last answer. False when the
    // user cancelled or a save failed.
    virtual bool closeDocSummariesExceptCurrent(int* answer) = 0;
    // The system's own open path: every file gets its tab (and is read while the read-on-open flag is set).
    virtual bool openFiles(const std::vector<std::string>& paths) = 0;

protected:
    ~HmDocumentControllerPort() = default;
};

// The main window's controller, as the delegate's window and palette commands reach it.
class HmMainWindowCommands
{
public:
    virtual bool _toolbarVisible() = 0;
    virtual bool _navigationStatus() = 0;
    virtual bool _informationStatus() = 0;
    virtual bool _hiddenPalettesStatus() = 0;
    virtual int _windowType() = 0;
    virtual bool hasAttachedSheet() = 0;

    virtual void _toggleNavigationVisible() = 0;
    virtual void _toggleInformationVisible() = 0;
    virtual void _toggleHidePalettes() = 0;
    virtual void _toggleSetVisible() = 0;
    virtual void _setWindowType(int type) = 0;
    virtual void _resetPalettes() = 0;
    virtual void _nextImage() = 0;
    virtual void _prevImage() = 0;
    virtual void _remakeToolbarItem() = 0;
    virtual void _updateToolbar() = 0;
    // The histogram, tone-curve, version-stack and the three development palettes, by their tags.
    virtual void _openPalette(int tag) = 0;
    // The toolbar's selectable tool item; false without a toolbar.
    virtual bool setSelectedToolbarItemIdentifier(const std::string& identifier) = 0;
    // The toolbar's items that show take their enabled states again (with the other command controls).
    virtual void validateVisibleToolbarItems() {}

protected:
    ~HmMainWindowCommands() = default;
};

// The framework's figures and switches the application's rules read. The real one asks the framework;
// tests give their own.
class HmFrameworkState
{
public:
    virtual ~HmFrameworkState() = default;
    virtual long numberOfDocuments();
    virtual long editedDocSummaryCount();
    virtual int operationMode();
    virtual void setOperationMode(int mode);

    static HmFrameworkState& Real();
};
