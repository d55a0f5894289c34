#pragma once

// The batch dialog: destination folder, output type with its settings, naming of the new files and the
// development settings to apply, then the batch run with its progress. Its choices live in the registry
// section "DialogBatch", the output settings of each type in "BatchParameter<type>.xml".

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "GaNibKit.h"
#include "HfExportParameters.h"
#include "XpDateTime.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class BatchDetailWindow;
class GfTextManager;
class HbUIObjectContents;
class HfViewBatch;
class ParametersViewController;

class BatchDialogController : public std::enable_shared_from_this<BatchDialogController>
{
public:
    // Nothing when the dialog cannot be built. Main thread.
    static std::shared_ptr<BatchDialogController> _create();
    ~BatchDialogController();
    BatchDialogController(const BatchDialogController&) = delete;
    BatchDialogController& operator=(const BatchDialogController&) = delete;

    void _addContent(XpSharedPtr<HbUIObjectContents> content);
    // Fills and loads the controls; the caller then runs window() modally (1 when a save was started).
    void _initialize();
    plat::Panel* window() { return m_window.get(); }

    void _receiveSave();
    void _receiveCancel();
    void _receiveDetail();
    void _receiveBrowseTargetFolder();
    void _receiveBrowseDevParam();
    void _receiveRadioUseParameter();
    void _receiveViewParameter();
    void _receivePopupFileType() { _updateControls(); }
    void _receivePopupNamingPattern() { _updateControls(); }
    void controlTextDidChange(plat::TextField& field);
    void windowWillClose();
    void openPanelDidEndForTargetFolder(const std::vector<std::string>* chosen);

    void _loadControls();
    void _saveControls();
    long _loadParameter(HfExportParameters* params, long type);
    long _storeParameter(HfExportParameters* params, long type);
    void _updateControls();

    // The output name (without extension) of the item at `position` (from 1) under naming `pattern`.
    // An item without a valid shooting date is named after its file's modification time.
    static XpStringT<char> OutputName(long pattern, long position, const XpStringT<char>& sourcePath,
                                      const XpDateTime& taken, const XpStringT<char>& prefix);
    // "BatchParameter<type name>.xml" of file type 0 to 3.
    static XpStringT<char> ParameterFileName(long type);

    // The development-settings chooser (open mode); unset, nothing is chosen. The program installs the
    // thumbnail controller's with GaInstallBatchSettingFileChooser.
    using SettingFileChooser = std::function<bool(XpStringT<char>& path)>;
    static void SetSettingFileChooser(SettingFileChooser chooser);

    static constexpr long kPrefixLimit = 30;
    static constexpr long kFolderLimit = 200;

    std::unique_ptr<GaControlOutlet> m_buttonBrowseDevParam;
    std::unique_ptr<GaControlOutlet> m_buttonBrowseTargetFolder;
    std::unique_ptr<GaControlOutlet> m_buttonDetail;
    std::unique_ptr<GaControlOutlet> m_buttonSave;
    std::unique_ptr<GaControlOutlet> m_buttonViewParameter;
    std::unique_ptr<BatchDetailWindow> m_detailWindow;
    std::unique_ptr<plat::TextField> m_editPrefixName;
    std::unique_ptr<plat::TextField> m_editTargetFolder;
    std::unique_ptr<GaControlOutlet> m_popupFileType;
    std::unique_ptr<plat::TextField> m_editSavedParameter;
    std::unique_ptr<plat::RadioMatrix> m_radioUseParameter;
    std::unique_ptr<plat::TextField> m_textCurrentParameter;
    std::unique_ptr<GaControlOutlet> m_popupNamingPattern;
    std::unique_ptr<plat::Label> m_text_Batch_String;
    std::unique_ptr<plat::Label> m_text_Batch_FileName;
    std::unique_ptr<plat::Box> m_Box_OutPut;
    std::unique_ptr<plat::Panel> m_window;
    std::array<std::unique_ptr<HfExportParameters>, 4> m_pParams;
    HfViewBatch* m_pViewBatch = nullptr; // handed to deferred deletion at the end
    // Shows the chosen settings file and holds its parameters; gone once the dialog has closed.
    std::unique_ptr<ParametersViewController> m_pDlgParam;
    bool m_receiveSave = false;
    plat::ViewRect m_rc_Text_String;
    plat::ViewRect m_rc_Edit_Prefix;
    std::unique_ptr<std::vector<XpSharedPtr<HbUIObjectContents>>> m_pBbContents;
    std::unique_ptr<GfTextManager> m_texts; // measures the output window's labels
    std::unique_ptr<GaControlOutlet> m_cancel; // the nib's Cancel button (an action, no outlet)

private:
    BatchDialogController();
    void awakeFromNib();
};

// Makes the thumbnail controller's development-settings chooser the batch dialog's. The program calls it
// once at launch.
void GaInstallBatchSettingFileChooser();
