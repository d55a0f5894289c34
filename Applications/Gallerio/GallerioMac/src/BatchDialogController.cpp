/*
 * Drives the batch export dialog: where the files go, their type and names, and the development
 * settings they use. After _create the caller adds contents and calls _initialize, which fills the
 * controls from the registry and the parameter files. Handlers change a control or a record and
 * then call _updateControls, which derives the summary and the enabled states again. _receiveSave
 * turns the contents into one batch and runs it under a progress dialog. Save, Cancel and the
 * close box end in windowWillClose, which stores the export records and stops the modal run.
 */
#include "BatchDialogController.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "BatchDetailWindow.h"
#include "BrowserViewManager.h"
#include "GaPreferenceFolders.h"
#include "GfTextManager.h"
#include "HbUIObjectContents.h"
#include "HbContents.h"
#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "HfNotificationCodes.h"
#include "HfViewBatch.h"
#include "ParametersViewController.h"
#include "ProgressDialogController.h"
#include "XfWholeView.h"
#include "XpFileOperation.h"
#include "XpIniDict.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "nibs/BatchDialogNib.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

namespace
{

constexpr const char* kSection = "DialogBatch";
constexpr const char* kSaveDirectory = "SaveDirectory";
constexpr const char* kSaveFileType = "SaveFileType";
constexpr const char* kSavePrefixName = "SavePrefixName";
constexpr const char* kSaveNamingPattern = "SaveNamingPattern";

// The index in this list is the naming pattern that OutputName switches on, and 3 to 5 are the
// ones that show the prefix field. A new entry or another order must be carried into both places.
constexpr const char* kNamingKeys[] = {
    "BatchDialog/UseOriginalName",           "BatchDialog/FileName_ShotDate_Number",
    "BatchDialog/FileName_ShotDate_Time",    "BatchDialog/FileName_String_Number",
    "BatchDialog/FileName_String_Date_Number", "BatchDialog/FileName_String_Date_Time",
};

struct RegistryCloser
{
    void operator()(XpRegistry* registry) const { XpDestroyRegistry(registry); }
};
using RegistryPtr = std::unique_ptr<XpRegistry, RegistryCloser>;

struct DictFree
{
    void operator()(XpIniDict* dict) const { XpIniDictFree(dict); }
};

std::mutex s_chooserLock;
BatchDialogController::SettingFileChooser s_chooser;

XpStringT<char> xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// The first `limit` characters of UTF-8 text: a cut never splits a character's bytes.
std::string firstCharacters(const std::string& text, long limit)
{
    long count = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end)
    {
        // Bytes of the form 10xxxxxx continue a character and aren't counted. With a limit of 2,
        // "aéb" counts a, then the first byte of é, passes over its second byte and stops at b:
        // three bytes are kept.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
        {
            if (count == limit)
            {
                break;
            }
            ++count;
        }
    }
    return text.substr(0, end);
}

// The user's Pictures folder, made when missing.
XpStringT<char> picturesFolder()
{
    const XpStringT<char> folder = xp(plat::UserDirectoryOr("XDG_PICTURES_DIR", "Pictures"));
    if (!folder.IsEmpty() && !XpFileOperation::IsDirAvailable(folder))
    {
        XpFileOperation::MakeDirRecursively(folder);
    }
    return folder;
}

long selectedTag(plat::NativeControl& popup)
{
    // With nothing selected the result is -1, which the callers reject before they use the tag as
    // an index into m_pParams.
    const long index = popup.SelectedIndex();
    return index < 0 ? -1 : popup.ItemTag(index);
}

// Sets frame, visibility and enabled state together, for a control that _updateControls may have
// collapsed with SetEmptyFrame before.
void showAt(plat::DialogControl& control, const plat::ViewRect& frame)
{
    control.View().SetFrame(frame);
    control.View().SetHidden(false);
    control.View().SetEnabled(true);
}

} // namespace

BatchDialogController::BatchDialogController()
    : m_pBbContents(std::make_unique<std::vector<XpSharedPtr<HbUIObjectContents>>>()),
      m_texts(std::make_unique<GfTextManager>())
{
    m_pViewBatch = new XfWhole<HfViewBatch>;
    // The slot number is the document type, so a file type's tag indexes the array directly. Slot
    // 0 keeps the type a new record has.
    for (long type = 0; type < 4; ++type)
    {
        m_pParams[static_cast<std::size_t>(type)] = std::make_unique<HfExportParameters>();
        if (type > 0)
        {
            m_pParams[static_cast<std::size_t>(type)]->SetType(static_cast<hfDocumentType>(type));
        }
    }
    // May come back null. The dialog still works then: the uses below test for it, and browsing
    // for a settings file counts as nothing chosen.
    m_pDlgParam = ParametersViewController::init();
    if (m_pDlgParam)
    {
        m_pDlgParam->setForegroundWindow();
        m_pDlgParam->hideWindow();
    }
}

BatchDialogController::~BatchDialogController()
{
    if (m_pViewBatch != nullptr)
    {
        // The batch view is given up through DelayDelete, not deleted here, so a plain delete must
        // not be added.
        m_pViewBatch->DelayDelete();
    }
}

std::shared_ptr<BatchDialogController> BatchDialogController::_create()
{
    // Has to be owned by a shared_ptr from the start, because the handlers call shared_from_this
    // and weak_from_this.
    std::shared_ptr<BatchDialogController> controller(new BatchDialogController);
    if (!nib_batch::Build(*controller))
    {
        return nullptr;
    }
    // Needs the controls that Build has just made, so it can't move into the constructor.
    controller->awakeFromNib();
    return controller;
}

void BatchDialogController::awakeFromNib()
{
    // The delegates hold a plain this: the controls belong to the controller, and a shared pointer
    // stored in them would keep it alive in a cycle.
    m_editPrefixName->SetChangeDelegate([this] { controlTextDidChange(*m_editPrefixName); });
    m_editTargetFolder->SetChangeDelegate([this] { controlTextDidChange(*m_editTargetFolder); });
    m_window->SetWillClose([this] { windowWillClose(); });
}

void BatchDialogController::SetSettingFileChooser(SettingFileChooser chooser)
{
    std::lock_guard<std::mutex> guard(s_chooserLock);
    s_chooser = std::move(chooser);
}

void GaInstallBatchSettingFileChooser()
{
    // Until this has run, s_chooser is empty and _receiveBrowseDevParam behaves as if the user had
    // chosen nothing.
    BatchDialogController::SetSettingFileChooser(
        [](XpStringT<char>& path) { return BrowserViewManager::GetSettingFileName(path, false, XpStringT<char>("*")); });
}

void BatchDialogController::_addContent(XpSharedPtr<HbUIObjectContents> content)
{
    m_pBbContents->push_back(std::move(content));
}

// The order matters: the pop-ups are filled before _loadControls selects by title, and the frames
// and records are ready before _updateControls uses them.
void BatchDialogController::_initialize()
{
    m_window->SetTitle(GaText("ToolTip/Batch"));
    m_text_Batch_FileName->SetText(GaText("BatchDialog/FileName"));
    m_text_Batch_String->SetText(GaText("BatchDialog/String"));
    m_receiveSave = false;

    plat::NativeControl& types = m_popupFileType->Control();
    types.RemoveAllItems();
    const char* typeKeys[] = {"BatchDialog/Zrw2type", "Strings/FileFilter/Jpeg/Type", "Strings/FileFilter/Tiff/Type"};
    // The tags 1 to 3 are document types and also the slots of m_pParams, so typeKeys must keep
    // this order.
    for (long tag = 1; tag <= 3; ++tag)
    {
        types.AddItem(GaText(typeKeys[tag - 1]));
        types.SetItemTag(types.ItemCount() - 1, tag);
    }
    plat::NativeControl& naming = m_popupNamingPattern->Control();
    naming.RemoveAllItems();
    for (const char* key : kNamingKeys)
    {
        naming.AddItem(GaText(key));
    }

    // Both controls must still have their full frames here. _updateControls may collapse them, and
    // showAt later brings them back to these two rectangles.
    m_rc_Text_String = m_text_Batch_String->View().Frame();
    m_rc_Edit_Prefix = m_editPrefixName->View().Frame();
    _loadControls();
    for (long type = 1; type <= 3; ++type)
    {
        // The result isn't examined: a parameter file that can't be read doesn't keep the dialog
        // from opening.
        _loadParameter(m_pParams[static_cast<std::size_t>(type)].get(), type);
    }
    _updateControls();
}

XpStringT<char> BatchDialogController::ParameterFileName(long type)
{
    static const char* const names[] = {"Unknown", "Kxf", "Jpeg", "Tiff"};
    XpStringT<char> name;
    // Type 2 gives BatchParameterJpeg.xml; a type outside 0 to 3 falls back to the name with
    // "Unknown" instead of reading past the array.
    name.Format("BatchParameter%s.xml", names[type >= 0 && type <= 3 ? type : 0]);
    return name;
}

long BatchDialogController::_loadParameter(HfExportParameters* params, long type)
{
    const XpStringT<char> folder = GaPreferenceFolders::getPreferencePath(false);
    return params->LoadFromFile(XpPathUtil::Concatenate(folder, ParameterFileName(type)));
}

long BatchDialogController::_storeParameter(HfExportParameters* params, long type)
{
    const XpStringT<char> folder = GaPreferenceFolders::getPreferencePath(true);
    return params->StoreToFile(XpPathUtil::Concatenate(folder, ParameterFileName(type)));
}

void BatchDialogController::_loadControls()
{
    RegistryPtr section(HfOpenSubRegistry(kSection));
    const XpStringT<char> none;
    // A missing section reads as empty strings, so a first run gets the Pictures folder, no prefix
    // and the first item of both pop-ups.
    const auto read = [&](const char* name) { return section ? section->FindString(name, none) : none; };

    XpStringT<char> folder = read(kSaveDirectory);
    if (folder.IsEmpty())
    {
        folder = picturesFolder();
    }
    m_editTargetFolder->SetStringValue(GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(folder)));
    m_editPrefixName->SetStringValue(GaStdString(XpPathUtil::ConvertSystemNameToDisplayName(read(kSavePrefixName))));
    for (auto [popup, name] : {std::pair{m_popupFileType.get(), kSaveFileType},
                               std::pair{m_popupNamingPattern.get(), kSaveNamingPattern}})
    {
        // The pop-ups are stored by title. A title that isn't in the list any more, after a change
        // of language for instance, selects the first item.
        const long index = popup->Control().IndexOfTitle(GaStdString(read(name)));
        popup->Control().SelectItem(index >= 0 ? index : 0);
    }
}

void BatchDialogController::_saveControls()
{
    RegistryPtr section(HfCreateSubRegistry(kSection));
    // Without a section the choices are just not remembered; the batch goes on.
    if (!section)
    {
        return;
    }
    section->AddString(kSaveDirectory,
                       XpPathUtil::ConvertDisplayPathToSystemPath(xp(m_editTargetFolder->StringValue())));
    section->AddString(kSaveFileType, xp(m_popupFileType->Control().SelectedTitle()));
    section->AddString(kSavePrefixName,
                       XpPathUtil::ConvertDisplayNameToSystemName(xp(m_editPrefixName->StringValue())));
    section->AddString(kSaveNamingPattern, xp(m_popupNamingPattern->Control().SelectedTitle()));
}

void BatchDialogController::_updateControls()
{
    // Row 1 means the settings come from a file; the file's name field and its two buttons are
    // enabled for that row alone.
    const bool useFile = m_radioUseParameter->SelectedRow() == 1;
    m_editSavedParameter->View().SetEnabled(useFile);
    m_buttonViewParameter->View().SetEnabled(useFile);
    m_buttonBrowseDevParam->View().SetEnabled(useFile);
    if (!useFile && m_pDlgParam)
    {
        m_pDlgParam->hideWindow();
    }

    const long type = selectedTag(m_popupFileType->Control());
    std::string summary;
    if (type == hfDocumentTypeJPEG || type == hfDocumentTypeTIFF)
    {
        // The type is JPEG or TIFF here, so the index is valid; a selection of -1 never gets this
        // far.
        const HfExportParameters& record = *m_pParams[static_cast<std::size_t>(type)];
        const std::string space = GaStdString(HfFindColorSpaceString(record.GetColorSpace()));
        if (type == hfDocumentTypeJPEG)
        {
            char number[16];
            // The quality's number is the key of its string: a quality of 2 looks up "2" under
            // Strings/Quality.
            std::snprintf(number, sizeof(number), "%d", static_cast<int>(record.GetQuality()));
            summary = space + " " + GaStdString(HfFindString("Strings/Quality", number));
        }
        else
        {
            summary = GaStdString(HfFindStringWithArgs("Strings/BitCount", static_cast<int>(record.GetBitCount()))) +
                      " " + space;
        }
    }
    m_textCurrentParameter->SetStringValue(summary);
    m_buttonDetail->View().SetEnabled(type == hfDocumentTypeJPEG || type == hfDocumentTypeTIFF);
    // The name field doubles as the sign that a settings file was read: it's empty until one
    // loads, and that keeps Save off in file mode.
    m_buttonSave->View().SetEnabled(!useFile || !m_editSavedParameter->StringValue().empty());

    const long pattern = m_popupNamingPattern->Control().SelectedIndex();
    // Patterns 3 to 5 put the typed string into the name. For the others the field and its label
    // are collapsed, and their content stays as it was.
    if (pattern >= 3 && pattern <= 5)
    {
        showAt(*m_text_Batch_String, m_rc_Text_String);
        showAt(*m_editPrefixName, m_rc_Edit_Prefix);
    }
    else
    {
        m_text_Batch_String->SetEmptyFrame();
        m_editPrefixName->SetEmptyFrame();
    }
}

void BatchDialogController::controlTextDidChange(plat::TextField& field)
{
    // The field is recognised by its address. A field that isn't one of these two gets -1, which
    // means no limit.
    const long limit = &field == m_editPrefixName.get() ? kPrefixLimit
                       : &field == m_editTargetFolder.get() ? kFolderLimit
                                                             : -1;
    if (limit > 0)
    {
        const std::string text = field.StringValue();
        const std::string cut = firstCharacters(text, limit);
        // Text is written back only after a cut. Should that notify again, the second pass finds
        // nothing to cut, so it can't go round endlessly.
        if (cut.size() != text.size())
        {
            field.SetStringValue(cut);
        }
    }
    _updateControls();
}

void BatchDialogController::_receiveBrowseTargetFolder()
{
    // Keeps the controller alive while the panel runs its own event loop, in which the last
    // outside reference could be dropped.
    const auto self = shared_from_this();
    plat::FilePanelOptions options;
    options.chooseFolders = true;
    options.directory = GaStdString(XpPathUtil::ConvertDisplayPathToSystemPath(xp(m_editTargetFolder->StringValue())));
    options.sheetParent = m_window.get();
    const auto chosen = plat::OpenPanel::RunModal(options);
    // A cancelled panel is passed on as null, and the folder field then stays as it is.
    openPanelDidEndForTargetFolder(chosen ? &*chosen : nullptr);
}

void BatchDialogController::openPanelDidEndForTargetFolder(const std::vector<std::string>* chosen)
{
    if (chosen != nullptr && !chosen->empty())
    {
        m_editTargetFolder->SetStringValue(
            GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(xp(chosen->front()))));
        _updateControls();
    }
}

void BatchDialogController::_receiveRadioUseParameter()
{
    if (m_radioUseParameter->SelectedRow() == 1 && m_editSavedParameter->StringValue().empty())
    {
        // The chooser opens once the click is handled.
        std::weak_ptr<BatchDialogController> weak = weak_from_this();
        // Holds a weak pointer, since the dialog may be gone by the time the queue gets here; the
        // call is then dropped. Until the chooser runs, the _updateControls below already has Save
        // off, because the name is empty.
        plat::MainThreadQueue::Instance().Post(
            [weak]
            {
                if (const auto controller = weak.lock())
                {
                    controller->_receiveBrowseDevParam();
                }
            });
    }
    _updateControls();
}

void BatchDialogController::_receiveBrowseDevParam()
{
    const auto self = shared_from_this();
    SettingFileChooser chooser;
    {
        std::lock_guard<std::mutex> guard(s_chooserLock);
        // Copied under the lock but called outside it: the chooser waits for the user, and
        // SetSettingFileChooser would block for that long.
        chooser = s_chooser;
    }
    XpStringT<char> path;
    // Tested from left to right: without a palette to hold the settings, the chooser doesn't open
    // at all.
    bool chosen = m_pDlgParam && chooser && chooser(path);
    if (chosen)
    {
        // A file that does not read as development settings counts as none chosen: Save stays off rather
        // than developing with settings the user did not pick.
        std::unique_ptr<XpIniDict, DictFree> tree(XpIniDictAlloc());
        HfDevelopmentParameters parameters;
        chosen = tree && tree->LoadFromFile(path.GetBuffer()) == 0 && parameters.Load(*tree) == 0;
        if (chosen)
        {
            const XpStringT<char> shown = XpPathUtil::GetEllipsisDisplayPath(path);
            // The palette is more than a display: _receiveSave takes the development settings from
            // its data set, even while its window is hidden.
            m_pDlgParam->setDataSet(&parameters);
            m_pDlgParam->showWindow();
            m_pDlgParam->setTitle(shown);
            m_editSavedParameter->SetStringValue(GaStdString(shown));
        }
    }
    if (!chosen)
    {
        // Cancelling ends here too and clears an earlier choice, so in file mode Save goes off
        // until another file is read.
        m_editSavedParameter->SetStringValue("");
    }
    _updateControls();
}

void BatchDialogController::_receiveViewParameter()
{
    if (!m_pDlgParam)
    {
        return;
    }
    if (m_pDlgParam->window()->IsVisible())
    {
        m_pDlgParam->hideWindow();
    }
    else
    {
        m_pDlgParam->showWindow();
    }
}

void BatchDialogController::_receiveDetail()
{
    const auto self = shared_from_this();
    const long type = selectedTag(m_popupFileType->Control());
    // Checks the range before the tag becomes an index; with nothing selected the tag is -1.
    if (type < 1 || type > 3)
    {
        return;
    }
    HfExportParameters& record = *m_pParams[static_cast<std::size_t>(type)];
    m_detailWindow->_initialize(&record);
    // The window edits its own copy, so the record changes after a result of 1 and stays as it was
    // after a cancel. The next export uses this same record, and windowWillClose stores it.
    if (m_detailWindow->m_window->RunModal() == 1)
    {
        record.SetBitCount(m_detailWindow->bitCount());
        record.SetColorSpace(m_detailWindow->colorSpaceAsEnum());
        record.SetQuality(m_detailWindow->quality());
    }
    _updateControls();
}

// Builds the name without an extension. With prefix "Trip" and position 7, pattern 3 gives
// "Trip00007"; patterns 1 and 4 add the date, and 2 and 5 use date and time in place of the
// number.
XpStringT<char> BatchDialogController::OutputName(long pattern, long position, const XpStringT<char>& sourcePath,
                                                  const XpDateTime& taken, const XpStringT<char>& prefix)
{
    XpStringT<char> name;
    if (pattern == 0)
    {
        XpPathUtil::SplitPath(sourcePath, nullptr, &name, nullptr);
        return name;
    }
    XpDateTime when = taken;
    if (!when.IsValid())
    {
        // Without a shooting date the file's own time names it, rather than unset fields.
        struct stat info
        {
        };
        if (sourcePath.GetBuffer() != nullptr && ::stat(sourcePath.GetBuffer(), &info) == 0)
        {
            when = XpDateTime(static_cast<long>(info.st_mtime));
        }
    }
    // Stay 0 when neither the shooting date nor the file's time is known: date is then "00000-"
    // and dateTime "00000-000000".
    long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    if (when.IsValid())
    {
        when.GetDateTime(year, month, day, hour, minute, second, weekday);
    }
    XpStringT<char> date;
    date.Format("%ld%02ld%02ld-", year, month, day);
    XpStringT<char> dateTime;
    dateTime.Format("%ld%02ld%02ld-%02ld%02ld%02ld", year, month, day, hour, minute, second);
    // An empty string may have a null buffer, which must not reach %s.
    const char* p = prefix.GetBuffer() != nullptr ? prefix.GetBuffer() : "";
    switch (pattern)
    {
    case 1:
        name.Format("%s%05ld", date.GetBuffer(), position);
        break;
    case 2:
        name.Format("%s", dateTime.GetBuffer());
        break;
    case 3:
        name.Format("%s%05ld", p, position);
        break;
    case 4:
        name.Format("%s-%s%05ld", p, date.GetBuffer(), position);
        break;
    case 5:
        name.Format("%s-%s", p, dateTime.GetBuffer());
        break;
    default:
        // An unknown pattern, -1 for no selection included, keeps the original name as pattern 0
        // does.
        XpPathUtil::SplitPath(sourcePath, nullptr, &name, nullptr);
        break;
    }
    return name;
}

void BatchDialogController::_receiveSave()
{
    const auto self = shared_from_this();
    const XpStringT<char> folder = XpPathUtil::ConvertDisplayPathToSystemPath(xp(m_editTargetFolder->StringValue()));
    const XpStringT<char> prefix = XpPathUtil::ConvertDisplayNameToSystemName(xp(m_editPrefixName->StringValue()));
    const long type = selectedTag(m_popupFileType->Control());
    // Without a file type nothing is saved or started and the dialog stays open.
    if (type <= 0)
    {
        return;
    }
    // Stored before the batch starts, so the choices are remembered whatever becomes of the run.
    _saveControls();

    HfViewBatch::hfBatchParameters parameters;
    const long pattern = m_popupNamingPattern->Control().SelectedIndex();
    long position = 0;
    for (const XpSharedPtr<HbUIObjectContents>& item : *m_pBbContents)
    {
        // Counts before the test for contents, so a skipped item still uses up its number: if the
        // second of three has none, the names carry 00001 and 00003.
        ++position;
        const XpSharedPtr<HbContents>& contents = item->GetContents();
        if (!contents)
        {
            continue;
        }
        const XpStringT<char> path = contents->GetFilePath(0);
        // versionList and fileNameList run in parallel: both get an entry for an item or neither
        // does, so an item must not be skipped between the two.
        parameters.versionList.push_back(static_cast<int32_t>(item->GetVersion()));
        parameters.fileNameList.push_back(
            {path, OutputName(pattern, position, path, contents->GetDateTimeOriginal(), prefix)});
    }
    parameters.targetPathList.clear();
    parameters.targetFolder = folder;
    parameters.exportParams = *m_pParams[static_cast<std::size_t>(type)];
    parameters.useDevelopParams = m_radioUseParameter->SelectedRow() == 1;
    if (parameters.useDevelopParams && m_pDlgParam)
    {
        // Copies the settings into the batch, because windowWillClose destroys the palette that
        // owns them.
        parameters.developParams = *m_pDlgParam->getDataSet();
    }

    // A result other than 0 means no run: the progress dialog isn't made and the dialog closes.
    if (HfViewBatch::BatchPreProcess(parameters) == 0)
    {
        if (const auto progress = ProgressDialogController::_createWindow())
        {
            progress->_setLogMode(true);
            progress->_initialize();
            progress->_setCommandType(hfNotifyWrite);
            progress->_setLoopCount(static_cast<long>(parameters.fileNameList.size()));
            progress->_setBatchMode(true);
            const HfViewProgress::ProgressPattern patterns[] = {{hfNotifyWrite, hfNotifyDocumentSaved, 1.0}};
            progress->_setProgressPattern(patterns, 1);
            // The run hears the abort at once: a posted abort can reach it only after it began the next file.
            progress->_setAbortAction([batch = m_pViewBatch] { batch->Abort(); });
            m_pViewBatch->BatchProcess(parameters);
            progress->_startProgress();
            progress->window()->RunModal();
            // The action holds a bare pointer to the batch view, which this controller's
            // destructor gives up, so it must not stay behind in the progress dialog.
            progress->_setAbortAction({});
        }
    }
    // Set before Close, since windowWillClose reads it for the result of the modal run.
    m_receiveSave = true;
    m_window->Close();
}

void BatchDialogController::_receiveCancel()
{
    m_window->Close();
}

void BatchDialogController::windowWillClose()
{
    for (long type = 1; type <= 3; ++type)
    {
        // Runs after Cancel as well: changes confirmed in the detail window are kept even when no
        // batch was started.
        _storeParameter(m_pParams[static_cast<std::size_t>(type)].get(), type);
    }
    if (m_pDlgParam)
    {
        m_pDlgParam->window()->Close();
        // From here on m_pDlgParam is null, which is why the handlers test it before use.
        m_pDlgParam.reset();
    }
    m_window->StopModal(m_receiveSave ? 1 : 0);
}
