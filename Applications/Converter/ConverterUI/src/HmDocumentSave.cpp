// Save, Save As and Print of the converter's document: development settings go into the raw file itself,
// or into a new ZRW file beside a file that must not be written back; after a save the tab continues on
// the written file with an empty history. Main thread only.

#include "HmDocument.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HmTabView.h"
#include "PrintDialogController.h"
#include "XpFileOperation.h"
#include "XpImageIo.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpPixmap.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "plat/Alert.h"
#include "plat/DialogControls.h"
#include "plat/Printing.h"

namespace
{

constexpr int kSave = 0;
constexpr int kSaveAs = 1;
constexpr int kSaveTo = 2;

constexpr hfNotificationCode kCommandPrint = static_cast<hfNotificationCode>(10004);

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

std::string Found(const char* key)
{
    return Text(HfFindString(key));
}

// Where a file that must not be written back is saved: its folder and name, with ".ZRW".
XpStringT<char> ZrwTarget(const XpStringT<char>& original)
{
    XpStringT<char> target =
        XpPathUtil::Concatenate(XpPathUtil::GetFileDir(original), XpPathUtil::GetFileName(original));
    target += ".ZRW";
    return target;
}

// A file that is not there has no display name of its own; its name is shown as it stands.
XpStringT<char> DisplayName(const XpStringT<char>& path)
{
    const XpStringT<char> display = XpPathUtil::GetFileFullNameForDisplay(path);
    return display.IsEmpty() ? XpPathUtil::GetFileFullName(path) : display;
}

XpSharedPtr<XpPixmapCache> SavedThumbnail(const XpStringT<char>& path, hfDocumentType type)
{
    // The raw layer's reader is the framework's own; the common lookup knows only the picture formats.
    const XpSharedPtr<XpImageIo> io = type == hfDocumentTypeRaw
                                          ? XpSharedPtr<XpImageIo>(new XpImageIoKXF_RAW())
                                          : XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    if (!io)
        return XpSharedPtr<XpPixmapCache>();
    XpPixmapCache* image = io->LoadThumbnailByPathname(path);
    if (image == nullptr)
        image = io->LoadByPathname(path, XpSizeTemplate<long>(160, 160), nullptr, true, true);
    return XpSharedPtr<XpPixmapCache>(image);
}

} // namespace

// The two questions ---------------------------------------------------------------------------------------

bool HmDocument::_confirmConvertingSave()
{
    const XpSharedPtr<HfDocument> document = m_pDocument;
    if (!document || !document->MustAvoidWriteBack())
        return true;
    const std::string title = Found("Strings/ApplicationName");
    const std::string cancel = Found("Strings/Cancel");
    XpStringT<char> message = HfFindString("Warnings/DocumentWrite/ConvertKXFtoKX2");
    message.Replace("ZRW1.0", "ZRW1.0/ZRW2.0");
    if (plat::RunAlertPanel(title, Text(message), "", cancel, "") != plat::kAlertDefaultReturn)
        return false;
    const XpStringT<char> target = ZrwTarget(document->GetOrgPath());
    if (!XpFileOperation::IsFileAvailable(target))
        return true;
    const XpStringT<char> overwrite =
        HfFindStringWithArgs("Messages/Batch/OverWrite", DisplayName(target).GetBuffer());
    return plat::RunAlertPanel(title, Text(overwrite), "", cancel, "") == plat::kAlertDefaultReturn;
}

// Save and Save As ----------------------------------------------------------------------------------------

void HmDocument::saveDocument(void*)
{
    m_saveOperationType = kSave;
    const XpSharedPtr<HfDocument> held = m_pDocument;
    if (!held || !_confirmConvertingSave())
        return;
    writeWithBackupToFile(m_fileName, "", kSave);
}

void HmDocument::saveDocumentAs(void*)
{
    if (!m_pDocument)
        return;
    runModalSavePanelForSaveOperation(kSaveAs);
}

bool HmDocument::writeWithBackupToFile(const std::string& fileName, const std::string& type,
                                       int saveOperation)
{
    // A Save To never re-points the document or clears its history, whatever entry point came last.
    if (saveOperation == kSave || saveOperation == kSaveTo)
        m_saveOperationType = saveOperation;
    const XpSharedPtr<HfDocument> document = m_pDocument;
    HfDocumentManager* manager = HfGetDocumentManager();
    if (!document || manager == nullptr)
        return false;
    XpStringT<char> path(fileName.c_str());
    const bool mustConvert = document->MustAvoidWriteBack();
    if (m_saveOperationType == kSave && mustConvert)
        path = ZrwTarget(document->GetOrgPath());

    const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    const XpSharedPtr<HfDocSummary> holder = manager->GetDocSummaryByPath(path);
    if (holder && holder.get() != summary.get())
    {
        const XpStringT<char> message = HfFindStringWithArgs("Warnings/DocumentWrite/DocumentAlreadyOpened",
                                                             DisplayName(path).GetBuffer());
        plat::RunAlertPanel(Found("Strings/ApplicationName"), Text(message), "", "", "");
        return false;
    }

    m_bSaveAborted = false;
    // The permission bits come from the user's file, not from a converted copy that was read instead.
    if (!writeToFile(Text(path), type, Text(document->GetOrgPath()), saveOperation))
        return false;

    if (XpFileOperation::IsFileAvailable(path) && !m_bSaveAborted && m_saveOperationType != kSaveTo)
    {
        if (HfDocumentController* controller = HfGetDocumentController())
            controller->ClearDirty(document);
        document->GetCommandHistory()->ClearAllCommands();
        if (summary)
        {
            summary->m_isWrittenBack = true;
            summary->m_thumbnail = SavedThumbnail(path, document->GetDocumentType());
        }
        if (mustConvert || m_saveOperationType == kSaveAs)
            redefineSourceFile(&path);
        if (HmTabView* tabs = _getTabView())
        {
            if (HmTabSlipView* tab = tabs->_getTabByPath(path))
                tab->reloadThumbnail();
        }
    }
    return true;
}

bool HmDocument::writeToFile(const std::string& path, const std::string& type,
                             const std::string& originalFile, int saveOperation)
{
    // The target is not made beforehand: a write that is aborted or fails leaves nothing at its path. The
    // writers replace the file whole, so the original's permission bits are set on what they wrote.
    struct stat original
    {
    };
    const bool keepMode = saveOperation == kSave && ::stat(originalFile.c_str(), &original) == 0;
    const bool written = writeToFile(path, type);
    if (written && keepMode)
        ::chmod(path.c_str(), original.st_mode & 07777);
    return written;
}

// Print ---------------------------------------------------------------------------------------------------

void HmDocument::printDocument(void*)
{
    const std::shared_ptr<PrintDialogController> dialog = PrintDialogController::_createWindow();
    if (!dialog)
        return;
    if (!plat::PrinterList::Names().empty())
    {
        dialog->_initialize(m_pDocument);
        dialog->doModal();
        return;
    }
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(m_pDocument, kCommandPrint, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindString("Warnings/Print/Unprepared"));
    HfPostNotify(prompt);
}
