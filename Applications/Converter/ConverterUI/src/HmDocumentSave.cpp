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
constexpr long kQualityForSave = 3;
constexpr long kWholeImageArea = 1;
constexpr unsigned short kTagBitsPerSample = 258;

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
    m_saveOperationType = kSaveAs;
    const XpSharedPtr<HfDocument> held = m_pDocument;
    if (!held)
        return;
    const XpStringT<char>& original = held->GetOrgPath();
    plat::FilePanelOptions options;
    options.directory = Text(XpPathUtil::GetFileDir(original));
    options.fileName = Text(XpPathUtil::GetFileFullName(original));
    // The document is written in its own format, so the name takes one of that format's extensions.
    switch (held->GetDocumentType())
    {
    case hfDocumentTypeJPEG:
        options.types = {"JPG", "JPEG", "JPE"};
        break;
    case hfDocumentTypeTIFF:
        options.types = {"TIF", "TIFF"};
        break;
    default:
        options.types = {"ZRW"};
        break;
    }
    ++g_bModalSavePanel;
    std::optional<std::string> chosen = plat::SavePanel::RunModal(options);
    --g_bModalSavePanel;
    if (!chosen)
        return;
    const std::string extension = Text(XpPathUtil::GetFileExt(XpStringT<char>(chosen->c_str())));
    const bool known =
        extension.size() > 1 && std::any_of(options.types.begin(), options.types.end(),
                                            [&](const std::string& type)
                                            { return strcasecmp(type.c_str(), extension.c_str() + 1) == 0; });
    if (!known)
        *chosen += "." + options.types.front();
    writeWithBackupToFile(*chosen, "", kSaveAs);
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
    const bool written = _writeWithSaveDefaults(path, type);
    if (written && keepMode)
        ::chmod(path.c_str(), original.st_mode & 07777);
    return written;
}

bool HmDocument::_writeWithSaveDefaults(const std::string& path, const std::string&)
{
    const XpSharedPtr<HfDocument> document = m_pDocument;
    HfDocumentController* controller = HfGetDocumentController();
    HfImage* image = document ? document->GetImage(hfImageTypeMain) : nullptr;
    if (controller == nullptr || image == nullptr || !HfDocumentController::isValidDocument(document))
    {
        m_bSaveAborted = true;
        return false;
    }
    const XpStringT<char> target(path.c_str());
    const hfColorSpace space = document->GetImageInformation()->GetOriginalColorSpace();
    const hfStoreImageArea area = static_cast<hfStoreImageArea>(kWholeImageArea);
    long started = 0;
    switch (document->GetDocumentType())
    {
    case hfDocumentTypeJPEG:
        started = controller->SaveDocumentAsJPEG(true, document, target, space, area,
                                                 static_cast<hfQuality>(kQualityForSave));
        break;
    case hfDocumentTypeTIFF:
    {
        long bits = 8;
        const XpSharedPtr<XpTiffTagManager> tags = document->GetImageInformation()->GetTiffTagManager();
        const XpTiffTagIFD* first = tags ? tags->GetNthIFD(0) : nullptr;
        if (first != nullptr && first->FindShort(kTagBitsPerSample, false, 0) == 16)
            bits = 16;
        started = controller->SaveDocumentAsTIFF(true, document, target, space, area, bits);
        break;
    }
    default:
        started = controller->SaveDocumentAsKXF(true, document, target, space, area);
        break;
    }
    // A writer that did not start would leave the progress dialog waiting for ever.
    if (started != 0)
    {
        m_bSaveAborted = true;
        return false;
    }
    RunWriteProgressModal(document);
    const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
    const long code = writer ? writer->GetCompleteCode() : -1;
    if (code != 0)
    {
        m_bSaveAborted = true;
        return false;
    }
    return true;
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
