// The document's Save To with the thinned-raw re-read, the save panel with the export options, the
// writing core every save ends in (writer, progress dialog, the browser's refresh message) and the
// send-to command of the registered applications.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "CommandEncode.h"
#include "GaNibKit.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HmDocument.h"
#include "HmTabView.h"
#include "KxfContext.h"
#include "MessageSender.h"
#include "SavePanelView.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "plat/Alert.h"
#include "plat/ApplicationWorkspace.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr long kCommandSave = 10003;
constexpr long kNotifyWriteDone = 20006;
constexpr long kFirstSendToTag = 604;
constexpr long kPipeCommandRefresh = 2;
constexpr unsigned short kTagBitsPerSample = 258;
constexpr long kSizeLimit = 10000;
constexpr long kSizeMinimum = 100;
// What a start answers for a type no writer handles.
constexpr long kUnknownType = 0x8000;
// The full-size read runs on the calling thread; this only bounds a read that never ends.
constexpr auto kFullSizeReadLimit = std::chrono::seconds(60);
// The writer's end follows its last notification at once; this only bounds a writer that never ends.
constexpr auto kWriterEndLimit = std::chrono::seconds(60);
// Writers started by the document's saves (main thread).
long g_writesStarted = 0;

std::string Text(const char* key)
{
    return GaStdString(HfFindString(key));
}

long Near(double x)
{
    if (!(x == x))
        return 0;
    return static_cast<long>(std::clamp(x + 0.5, -1e15, 1e15));
}

HfConfiguration* Configuration()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetConfiguration() : nullptr;
}

void PostPrompt(const XpSharedPtr<HfDocument>& document, const char* key, const XpStringT<char>& name)
{
    XpSharedPtr<HfNotificationWarning> prompt(new HfNotificationWarning(
        document, static_cast<hfNotificationCode>(kCommandSave), XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithArgs(key, name.GetBuffer() != nullptr ? name.GetBuffer() : ""));
    HfPostNotify(prompt);
}

// Serves the main thread's queue until `done` or the limit.
template <class Done>
bool PumpUntil(Done done, std::chrono::steady_clock::duration limit)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (!queue.DispatchOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the dialog of a writer that started; true when the write was aborted or failed.
bool RunProgress(HmProgressDialog& dialog, const XpSharedPtr<HfDocument>& document)
{
    const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
    dialog._startProgress();
    // A write that ended before the run would never stop it: no run then.
    if (document->IsWriting())
        dialog.runModal();
    // The dialog may not have heard of an end that came before its run: the writer's own outcome counts too.
    if (writer)
        PumpUntil([&writer] { return writer->WasCompleted(); }, kWriterEndLimit);
    while (plat::MainThreadQueue::Instance().DispatchOne())
    {
    }
    return dialog._isAborted() || !writer || !writer->WasCompleted() || writer->GetCompleteCode() != 0;
}

std::unique_ptr<HmProgressDialog> MakeSaveProgress(XpSharedPtr<HfDocument>& document)
{
    std::unique_ptr<HmProgressDialog> dialog = HmMakeProgressDialog();
    if (dialog)
    {
        dialog->_initialize();
        dialog->_setCommandType(kCommandSave);
        dialog->_setDocument(&document);
        dialog->_setLoopCount(1);
    }
    return dialog;
}

void SendRefreshMessage(const std::string& path)
{
    const XpStringT<char> text = CommandEncode::ComposeMessage(path.c_str(), kPipeCommandRefresh, -1);
    // The sender finds the FIFO of this name in the user's temporary folder; no reader: nothing is sent.
    MessageSender sender(CommandEncode::PIPE_NAME);
    sender.SendMessage(text);
}

} // namespace

XpSizeTemplate<long> HmClampTargetSize(XpSizeTemplate<long> size, double aspect)
{
    if (!std::isfinite(aspect) || aspect <= 0)
        aspect = 1.0;
    if (size.w > kSizeLimit)
        size = XpSizeTemplate<long>(kSizeLimit, Near(aspect * kSizeLimit));
    else if (size.w < kSizeMinimum)
        size = XpSizeTemplate<long>(kSizeMinimum, Near(aspect * kSizeMinimum));
    if (size.h <= 0)
        size = XpSizeTemplate<long>(Near(kSizeMinimum / aspect), kSizeMinimum);
    else if (size.h > kSizeLimit)
        size = XpSizeTemplate<long>(Near(kSizeLimit / aspect), kSizeLimit);
    else if (size.h < kSizeMinimum)
        size = XpSizeTemplate<long>(Near(kSizeMinimum / aspect), kSizeMinimum);
    if (size.w <= 0)
        size.w = 1;
    // One pass can leave a side far out of range for an extreme aspect; the writers get sides they can make.
    size.w = std::clamp(size.w, 1L, kSizeLimit);
    size.h = std::clamp(size.h, 1L, kSizeLimit);
    return size;
}

SavePanelView* HmDocument::_saveAccessory()
{
    if (!m_savePanelView)
        m_savePanelView = SavePanelView::initWithFrame({0, 0, 545, 175});
    return m_savePanelView.get();
}

void HmDocument::saveDocumentTo(void*)
{
    m_saveOperationType = SavePanelView::kSaveTo;
    XpSharedPtr<HfDocument> document = m_pDocument;
    HfDocumentController* controller = HfGetDocumentController();
    HfApplication* application = HfGetApplication();
    bool thinned = false;
    if (document && controller != nullptr && application != nullptr)
    {
        const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
        tavu_ostrel_utility::KXF* context = summary ? summary->GetKXFOfDoc() : nullptr;
        thinned = context != nullptr && context->IsHalfSize();
    }
    if (thinned)
    {
        if (plat::RunAlertPanel(Text("Strings/ApplicationName"), Text("Warnings/DocumentWrite/SaveAsMabiki"),
                                "", Text("Strings/Cancel"), "") == plat::kAlertAlternateReturn)
            return;
        application->SetCurrentMabikiMode(0);
        controller->EndDualPreviewMode(document);
        controller->ChangeMabikiMode(document, 0);
        // The write's pixmaps-changed notification would show the full-size picture once more just before
        // the thinned one is read back: that redraw is left out.
        g_bNotifyOnPixmapsChanged = 0;
        // The panel and the writer need the full-size picture: an invalid document starts no writer.
        PumpUntil([&document] { return document->IsValid(); }, kFullSizeReadLimit);
    }
    const long writesBefore = g_writesStarted;
    if (!thinned || document->IsValid())
        runModalSavePanelForSaveOperation(SavePanelView::kSaveTo);
    else
        m_bSaveAborted = true;
    if (thinned)
    {
        // Nothing written, no notification takes the cleared flag: it would hide a later change.
        if (g_writesStarted == writesBefore)
            g_bNotifyOnPixmapsChanged = 1;
        application->SetCurrentMabikiMode(1);
        controller->ChangeMabikiMode(document, 1);
    }
}

bool HmDocument::runModalSavePanelForSaveOperation(int saveOperation)
{
    m_saveOperationType = saveOperation;
    if (!m_savePanel)
        m_savePanel = std::make_unique<plat::SavePanel>();
    g_bModalSavePanel = 1;
    bool written = false;
    if (prepareSavePanel(*m_savePanel))
    {
        plat::FilePanelOptions options;
        if (m_pDocument)
            options.fileName = GaStdString(XpPathUtil::GetFileFullName(m_pDocument->GetPath()));
        options.directory = _savePanelFolder();
        const std::optional<std::string> path = m_savePanel->Run(options);
        if (path)
            LastSavePanelFolder() = GaStdString(XpPathUtil::GetFileDir(path->c_str()));
        written = _savePanelWasPresented(*m_savePanel, path);
    }
    g_bModalSavePanel = 0;
    return written;
}

std::string& HmDocument::LastSavePanelFolder()
{
    static std::string folder;
    return folder;
}

std::string HmDocument::_savePanelFolder() const
{
    // The folder chosen last in this session while it is there, else the picture's own.
    const std::string& last = LastSavePanelFolder();
    if (!last.empty() && XpFileOperation::IsDirAvailable(XpStringT<char>(last.c_str())))
        return last;
    if (!m_pDocument)
        return {};
    return GaStdString(XpPathUtil::GetFileDir(m_pDocument->GetPath()));
}

bool HmDocument::prepareSavePanel(plat::SavePanel& panel)
{
    SavePanelView* accessory = _saveAccessory();
    if (accessory == nullptr)
        return false;
    int colorSpace = 0;
    if (m_pDocument)
        colorSpace = static_cast<int>(m_pDocument->GetImageInformation()->GetOriginalColorSpace());
    accessory->_initialize(&panel, &m_pDocument, colorSpace, m_saveOperationType);
    panel.SetAccessoryView(&accessory->view());
    return true;
}

bool HmDocument::_savePanelWasPresented(plat::SavePanel&, const std::optional<std::string>& path)
{
    if (!path)
        return false;
    const XpStringT<char> folder = XpPathUtil::GetFileDir(path->c_str());
    if (!XpFileOperation::IsDirAvailable(folder))
        plat::RunAlertPanel(Text("Strings/ApplicationName"),
                            GaStdString(HfFindStringWithArgs("Errors/File/6", folder.GetBuffer())), "", "",
                            "");
    return writeWithBackupToFile(*path, "", m_saveOperationType);
}

bool HmDocument::writeToFile(const std::string& fileName, const std::string&)
{
    XpSharedPtr<HfDocument> document = m_pDocument;
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        m_bSaveAborted = true;
        return false;
    }
    std::unique_ptr<HmProgressDialog> dialog = MakeSaveProgress(document);
    if (!dialog)
    {
        m_bSaveAborted = true;
        return false;
    }

    long type = document->GetDocumentType();
    HfImageInformation* information = document->GetImageInformation();
    long colorSpace = information->GetOriginalColorSpace();
    long bits = 8;
    if (type == hfDocumentTypeTIFF)
    {
        const XpSharedPtr<XpTiffTagManager> tags = information->GetTiffTagManager();
        const XpTiffTagIFD* first = tags ? tags->GetNthIFD(0) : nullptr;
        if (first != nullptr && first->FindShort(kTagBitsPerSample, false, 0) == 16)
            bits = 16;
    }
    long area = 1;
    long quality = hfQualityMaximum;
    bool sized = false;
    XpSizeTemplate<long> size;
    if (m_saveOperationType != SavePanelView::kSave)
    {
        SavePanelView* accessory = _saveAccessory();
        if (accessory != nullptr)
        {
            type = accessory->_documentType();
            colorSpace = accessory->_colorSpace();
            area = accessory->_storeImageArea();
            quality = accessory->_quality();
            bits = accessory->_bitCount();
            if (type == hfDocumentTypeUnknown)
                type = HfDocumentManager::GetDocumentTypeByPath(fileName.c_str());
            if (colorSpace == 0)
                colorSpace = information->GetOriginalColorSpace();
            if (const XpSizeTemplate<long>* target = accessory->_targetSize())
            {
                sized = true;
                size = *target;
                if (size.w == 0 && size.h == 0)
                {
                    size = accessory->_targetSizeInit();
                    // An area without extent has no size to keep: the area is written as it is.
                    sized = size.w > 0 && size.h > 0;
                }
                else
                {
                    size = HmClampTargetSize(size, accessory->_aspect());
                }
            }
            accessory->_storeParameter();
        }
    }
    const bool keep = m_saveOperationType == SavePanelView::kSave;
    const XpStringT<char> path(fileName.c_str());
    const XpSizeTemplate<long>* wanted = sized ? &size : nullptr;
    long started = kUnknownType;
    switch (type)
    {
    case hfDocumentTypeJPEG:
        started = controller->SaveDocumentAsJPEG(keep, document, path, static_cast<hfColorSpace>(colorSpace),
                                                 static_cast<hfStoreImageArea>(area),
                                                 static_cast<hfQuality>(quality), wanted);
        break;
    case hfDocumentTypeTIFF:
        started = controller->SaveDocumentAsTIFF(keep, document, path, static_cast<hfColorSpace>(colorSpace),
                                                 static_cast<hfStoreImageArea>(area), bits, wanted);
        break;
    case hfDocumentTypeRaw:
    {
        const HfViewProgress::ProgressPattern pattern{kCommandSave, kNotifyWriteDone, 1.0};
        dialog->_setProgressPattern(&pattern, 1);
        started = controller->SaveDocumentAsKXF(keep, document, path, static_cast<hfColorSpace>(colorSpace),
                                                static_cast<hfStoreImageArea>(area));
        break;
    }
    default:
        break;
    }
    // A writer that did not start never ends the dialog's run: no run then, and the save counts as aborted.
    if (started != 0)
    {
        m_bSaveAborted = true;
    }
    else
    {
        ++g_writesStarted;
        m_bSaveAborted = RunProgress(*dialog, document);
    }
    dialog.reset();
    if (!m_bSaveAborted)
        SendRefreshMessage(fileName);
    return !m_bSaveAborted;
}

void HmDocument::receiveToolSendToRegisteredApplication(long senderTag)
{
    HfConfiguration* configuration = Configuration();
    const long index = senderTag - kFirstSendToTag;
    if (configuration == nullptr || index < 0 || index >= configuration->GetRegisteredApplicationCount())
        return;
    const HfExportParameters parameters = configuration->GetRegisteredApplication(index);
    const std::string name = GaStdString(XpPathUtil::GetFileFullName(parameters.GetPath()));
    plat::ApplicationWorkspace& workspace = plat::ApplicationWorkspace::Shared();
    XpSharedPtr<HfDocument> document = m_pDocument;
    if (workspace.FullPathForApplication(name).empty())
    {
        PostPrompt(document, "Warnings/RegisteredApplication/CantFindApplication", parameters.GetName());
        return;
    }
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
        return;
    std::unique_ptr<HmProgressDialog> dialog = MakeSaveProgress(document);
    if (!dialog)
        return;
    XpStringT<char> output;
    const long status = controller->SaveDocumentForRegisteredApplication(document, parameters, output);
    if (status != 0)
        return;
    bool failed = true;
    if (!RunProgress(*dialog, document))
    {
        failed = !workspace.OpenFileWithApplication(GaStdString(output), name);
        if (failed)
            PostPrompt(document, "Warnings/RegisteredApplication/CantLaunchApplication",
                       parameters.GetName());
    }
    dialog.reset();
    if (failed && XpFileOperation::IsFileAvailable(output))
        XpFileOperation::RemoveFile(output, false, true, nullptr);
}
