/*
 * Keeps the open documents of the program and, for the converter, the tabs behind them. Outside
 * the converter documents live in m_documents, with the active one at the front. In the converter
 * each tab is an entry of m_docSummaries, and one document at most is live for it in
 * m_currentDocument. Removing that document parks its state in the summary, and opening the same
 * path again builds a new document on that summary. Saving a hidden tab follows the same path:
 * open on the summary, write, park, close. First-generation ZRW files are converted to a temporary
 * file before a reader sees them.
 */
#include "HfDocumentManager.h"

#include <algorithm>
#include <string>
#include <thread>

#include "HfApplication.h"
#include "HfDocumentController.h"
#include "HfDocument.h"
#include "HfDocumentReader.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "XpTiffTagManager.h"
#include "plat/MainThreadQueue.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfZRWConverter.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "KxfContext.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpThreadErrors.h"

namespace
{

// A missing file and a thread that did not start are shown and returned as the generic failure.
long shownConversionCode(long code)
{
    // The comparisons bind tighter than the conditional, so either code gives xperrGeneric and any
    // other code passes through unchanged.
    return code == xperrFileNotFound || code == xperrThreadFailure ? xperrGeneric : code;
}

// Tells the user; returns the code shown.
long reportConversionFailure(const XpSharedPtr<HfDocument>& document, long result, bool wait)
{
    // Mapped before the text is looked up, so the message and the returned code agree.
    const long code = shownConversionCode(result);
    XpSharedPtr<HfNotificationError> prompt(
        new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithErrorCode(code, document->GetName().GetBuffer()));
    HfPostNotify(prompt);
    // Without wait the notice is only posted and the caller goes on at once.
    if (wait)
        prompt->Wait(XP_INFINITE);
    return code;
}

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

// Drops the summary's hold on its raw context; other types are left alone. The caller must not
// hold m_kxfLock, because a std::mutex cannot be taken twice by one thread.
void freeContext(HfDocSummary& summary)
{
    if (summary.GetDocumentType() != hfDocumentTypeRaw)
        return;
    std::lock_guard<std::mutex> lock(summary.m_kxfLock);
    summary.m_kxf.reset();
}

// Scales position and size together: (10, 20, 110, 220) becomes (20, 40, 220, 440).
XpRectTemplate<long> doubled(const XpRectTemplate<long>& rect)
{
    return XpRectTemplate<long>(rect.left * 2, rect.top * 2, rect.right * 2, rect.bottom * 2);
}

// The tab's picture: the file's embedded thumbnail, else the image fitted into 160 x 160; may be none.
XpSharedPtr<XpPixmapCache> tabThumbnail(const XpStringT<char>& path)
{
    const XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    if (!io)
        return XpSharedPtr<XpPixmapCache>();
    XpPixmapCache* thumbnail = io->LoadThumbnailByPathname(path);
    if (thumbnail == nullptr)
        thumbnail = io->LoadByPathname(path, XpSizeTemplate<long>(160, 160), nullptr, true, true);
    // The shared pointer takes over the raw one; if both loads gave null it is simply empty.
    return XpSharedPtr<XpPixmapCache>(thumbnail);
}

// The format family in the second byte of the quick check's code.
hfDocumentType typeByContent(const XpStringT<char>& path)
{
    // Shifting by 8 and masking leaves bits 8 to 15: 0x0203 gives 2, hence TIFF. Any second byte
    // other than 1 or 2 counts as raw, so this function never answers "unknown"; unsupported names
    // have to be turned away before it is called.
    switch ((static_cast<uint32_t>(XpFormatChecker::GetFileTypeQuickly(path)) >> 8) & 0xFF)
    {
    case 1:
        return hfDocumentTypeJPEG;
    case 2:
        return hfDocumentTypeTIFF;
    default:
        return hfDocumentTypeRaw;
    }
}

} // namespace

HfDocumentManager::HfDocumentManager() = default;

HfDocumentManager::~HfDocumentManager() = default;

// Decides by the extension alone, ignoring case, and does not open the file. hfDocumentTypeUnknown
// is what makes both ways of creating a document by path return an empty pointer.
hfDocumentType HfDocumentManager::GetDocumentTypeByPath(const XpStringT<char>& path)
{
    const XpStringT<char> extension = XpPathUtil::GetFileExt(path);
    const auto is = [&extension](const char* candidate) { return extension.CompareNoCase(candidate) == 0; };
    // The converter does not open ".KXF" files.
    if ((is(".KXF") && HfGetProgramKind() == HfProgramKind::Browser) || is(".KX2") || is(".ZRW"))
        return hfDocumentTypeRaw;
    if (is(".JPG") || is(".JPE") || is(".JPEG"))
        return hfDocumentTypeJPEG;
    if (is(".TIF") || is(".TIFF"))
        return hfDocumentTypeTIFF;
    return hfDocumentTypeUnknown;
}

XpStringT<char> HfDocumentManager::CreatePathByType(const XpStringT<char>& path, hfDocumentType type)
{
    XpStringT<char> folder;
    XpStringT<char> name;
    XpPathUtil::SplitPath(path, &folder, &name, nullptr);
    // Nothing is put between folder and name, so the separator must come from SplitPath. The old
    // extension is dropped; a type without a case below gives a path with no extension.
    XpStringT<char> result = folder + name;
    switch (type)
    {
    case hfDocumentTypeRaw:
        result += ".ZRW";
        break;
    case hfDocumentTypeJPEG:
        result += ".JPG";
        break;
    case hfDocumentTypeTIFF:
        result += ".TIF";
        break;
    default:
        break;
    }
    return result;
}

// Makes a fresh reader on each call, so documents do not share one. An unsupported type gives an
// empty pointer, which SaveDocSummary checks for before waiting.
XpSharedPtr<HfDocumentReader> HfDocumentManager::CreateDocumentReader(hfDocumentType type)
{
    switch (type)
    {
    case hfDocumentTypeRaw:
        return XpSharedPtr<HfDocumentReader>(new HfDocumentReaderKXF());
    case hfDocumentTypeJPEG:
        return XpSharedPtr<HfDocumentReader>(new HfDocumentReaderJPEG());
    case hfDocumentTypeTIFF:
        return XpSharedPtr<HfDocumentReader>(new HfDocumentReaderTIFF());
    default:
        return XpSharedPtr<HfDocumentReader>();
    }
}

XpSharedPtr<HfDocument> HfDocumentManager::CreateDocumentByType(hfDocumentType type, bool front)
{
    // Refused before anything is built, so the list does not receive a document for which
    // CreateDocumentReader has no reader.
    if (type != hfDocumentTypeRaw && type != hfDocumentTypeJPEG && type != hfDocumentTypeTIFF)
        return XpSharedPtr<HfDocument>();
    XpSharedPtr<HfDocument> document(new HfDocument(type));
    document->SetDocumentReader(CreateDocumentReader(type));
    if (front)
        m_documents.push_front(document);
    else
        m_documents.push_back(document);
    return document;
}

// An empty result has two meanings, told apart by error: 0 says the extension is not supported and
// the user was told nothing; any other value is the code of a failed conversion that has already
// been reported.
XpSharedPtr<HfDocument> HfDocumentManager::CreateDocumentByPath(const XpStringT<char>& path, bool front,
                                                                CreateCallback callback, long& error, bool wait)
{
    // In the converter the last argument takes another meaning: wait is passed on as makeCurrent.
    // The front argument plays no part there, since tab documents do not enter m_documents.
    if (isConverter())
        return createConverterDocument(path, callback, error, wait);
    error = 0;
    XpSharedPtr<HfDocument> document = CreateDocumentByType(GetDocumentTypeByPath(path), front);
    if (!document)
        return document;
    document->SetNamePathOrgpath(path);
    if (!XpImageIoKXF_RAW::IsZRW_v1(path))
        return document;

    // A first-generation file is read through a temporary KX2 file; the name and original path stay
    // the ZRW file's.
    HfZRWConverter converter;
    XpStringT<char> temporary;
    // This result only tells whether the conversion started. The outcome comes from Wait, and the
    // callback runs between the two, while the conversion may still be going on.
    long result = converter.Convert(path, temporary);
    if (result == 0)
    {
        if (callback != nullptr)
            callback();
        result = converter.Wait();
        document->SetPath(temporary);
        if (result == 0)
            return document;
        XpFileOperation::removeFile(temporary);
    }

    // Reached both when the conversion did not start and when it failed later. The document was
    // listed before the conversion, so it has to be taken out again here.
    const long code = reportConversionFailure(document, result, wait);
    RemoveDocument(document);
    error = code;
    return XpSharedPtr<HfDocument>();
}

void HfDocumentManager::RaiseDocument(const XpSharedPtr<HfDocument>& document)
{
    if (!m_documents.empty() && m_documents.front() == document)
        return;
    const auto found = std::find(m_documents.begin(), m_documents.end(), document);
    // Splicing moves the list node itself, so the order of the other documents stays as it was. A
    // document that is not listed is ignored.
    if (found != m_documents.end())
        m_documents.splice(m_documents.begin(), m_documents, found);
}

// Returns true only if the document was the live tab or was in the list. Other holders may keep it
// alive afterwards, but without its reader and writer.
bool HfDocumentManager::RemoveDocument(const XpSharedPtr<HfDocument>& document)
{
    // Tab documents, and an empty pointer, are settled here. A converter document without a tab
    // summary was made by type and goes on to the list search below.
    if (isConverter() && (!document || document->HasTabSummary()))
    {
        // A tab document that was not made current is refused, so nothing is parked for it.
        if (!document || document != m_currentDocument)
            return false;
        document->SetDocumentReader(XpSharedPtr<HfDocumentReader>());
        document->SetDocumentWriter(XpSharedPtr<HfDocumentWriter>());
        m_currentDocument = XpSharedPtr<HfDocument>();
        // The summary stays in m_docSummaries: the tab remains, only its live document goes.
        // EraseDocSummary removes the tab itself.
        if (const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary())
            park(document, *summary);
        return true;
    }
    const auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found == m_documents.end())
        return false;
    (*found)->SetDocumentReader(XpSharedPtr<HfDocumentReader>());
    (*found)->SetDocumentWriter(XpSharedPtr<HfDocumentWriter>());
    m_documents.erase(found);
    return true;
}

// Stores the state as RemoveDocument does, but the document stays current and keeps its reader and
// writer. For a raw tab the summary's context is released here too.
void HfDocumentManager::ParkCurrentDocument(const XpSharedPtr<HfDocument>& document)
{
    if (!isConverter() || !document || document != m_currentDocument)
        return;
    if (const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary())
        park(document, *summary);
}

XpSharedPtr<HfDocument> HfDocumentManager::GetActiveDocument() const
{
    // A live tab wins over listed documents. With no live tab, the front of the list is used if
    // there is one; otherwise the empty m_currentDocument is returned.
    if (isConverter() && (m_currentDocument || m_documents.empty()))
        return m_currentDocument;
    return m_documents.empty() ? XpSharedPtr<HfDocument>() : m_documents.front();
}

// Searches only m_documents, ignoring case; tabs are found with GetDocSummaryByPath. The original
// path is compared, so a converted ZRW file is still found under its own name and not under the
// temporary one.
XpSharedPtr<HfDocument> HfDocumentManager::GetDocumentByOrgPath(const XpStringT<char>& path) const
{
    for (const XpSharedPtr<HfDocument>& document : m_documents)
    {
        if (document->GetOrgPath().CompareNoCase(path.GetBuffer()) == 0)
            return document;
    }
    return XpSharedPtr<HfDocument>();
}

XpSharedPtr<HfDocument> HfDocumentManager::GetDocument(long index) const
{
    // The converter's live tab document comes first, before any document made by type.
    if (isConverter() && m_currentDocument)
    {
        // With a live tab and two listed documents, 0 is the tab, 1 and 2 are the listed ones and
        // 3 gives an empty pointer. Without a live tab the list starts at 0.
        if (index == 0)
            return m_currentDocument;
        --index;
    }
    // The size is cast so that the comparison is signed and a negative index is refused instead of
    // wrapping round.
    if (index < 0 || index >= static_cast<long>(m_documents.size()))
        return XpSharedPtr<HfDocument>();
    return *std::next(m_documents.begin(), index);
}

long HfDocumentManager::GetNumberOfDocuments() const
{
    const long listed = static_cast<long>(m_documents.size());
    // The converter adds its number of tab summaries to the listed documents; other programs have
    // only the list.
    return isConverter() ? GetNumberOfDocSummaries() + listed : listed;
}

// ---- The converter's tabs ---------------------------------------------------------------------------

XpSharedPtr<HfDocSummary> HfDocumentManager::newDocSummary(const XpStringT<char>& path, hfDocumentType type)
{
    XpSharedPtr<HfDocSummary> summary(new HfDocSummary(type));
    summary->m_path = path;
    summary->m_orgPath = path;
    summary->m_name = XpPathUtil::GetFileFullNameForDisplay(path);
    // Replaces the type given to the constructor, which came from the extension. A file named .JPG
    // whose quick check gives 2 in the second byte is recorded as TIFF.
    summary->m_documentType = typeByContent(path);
    summary->m_thumbnail = tabThumbnail(path);
    // Tabs are kept in the order they were opened; GetDocSummary and GetNeighbourPath rely on
    // these positions.
    m_docSummaries.push_back(summary);
    return summary;
}

XpSharedPtr<HfDocument> HfDocumentManager::createConverterDocument(const XpStringT<char>& path,
                                                                   CreateCallback callback, long& error,
                                                                   bool makeCurrent)
{
    error = 0;
    const hfDocumentType type = GetDocumentTypeByPath(path);
    if (type == hfDocumentTypeUnknown)
        return XpSharedPtr<HfDocument>();
    // A tab that already exists is reused, which is how parked state reaches the new document and
    // why a path does not get a second tab.
    XpSharedPtr<HfDocSummary> summary = GetDocSummaryByPath(path);
    if (!summary)
        summary = newDocSummary(path, type);
    XpSharedPtr<HfDocument> document(new HfDocument(summary));
    document->SetDocumentReader(CreateDocumentReader(type));
    // Set before the conversion, so that code run from the callback already finds this document
    // through GetActiveDocument.
    if (makeCurrent)
        m_currentDocument = document;
    // A new summary has two equal paths, so a first-generation file is converted on its first
    // opening. Once they differ, the document is returned without another conversion.
    if (!XpImageIoKXF_RAW::IsZRW_v1(path) || summary->m_orgPath != summary->m_path)
        return document;

    const long result = convertFirstGeneration(document, callback);
    if (result == 0)
        return document;
    const long code = reportConversionFailure(document, result, true);
    // Has to be read before RemoveDocument, because parking may set the flag. A tab that was
    // parked earlier survives the failure; one made for this attempt is erased.
    const bool wasParked = summary->m_isParked;
    // Must come before EraseDocSummary, which refuses the summary of the current document.
    RemoveDocument(document);
    if (!wasParked)
        EraseDocSummary(summary);
    error = code;
    return XpSharedPtr<HfDocument>();
}

// Returns 0 with the document pointed at the temporary file, or a failure code with the temporary
// file removed and the original path restored. Reporting the failure is left to the caller.
long HfDocumentManager::convertFirstGeneration(const XpSharedPtr<HfDocument>& document, CreateCallback callback)
{
    HfDocSummary& summary = *document->GetDocSummary();
    HfZRWConverter converter;
    XpStringT<char> temporary;
    // Raised before the thread can start; raised later, it could overwrite the thread's own
    // clearing and stay set after the end.
    m_zrwConversionRunning.store(true);
    // Cleared by the thread itself: a progress window made in the callback learns whether the end it
    // waits for was already posted.
    converter.SetRunningFlag(&m_zrwConversionRunning);
    long result = converter.Convert(summary.m_orgPath, temporary);
    if (result == 0)
    {
        if (callback != nullptr)
            callback();
        result = converter.Wait();
        document->SetPath(temporary);
        // Recorded only on success, so the summary does not name a file that is removed below.
        if (result == 0)
            summary.m_convertedTemporary = temporary;
    }
    // Also covers a conversion that did not start, where no thread was there to clear the flag.
    m_zrwConversionRunning.store(false);
    if (result != 0 && !temporary.IsEmpty())
    {
        // The tab reads its original again, never a file that is gone.
        document->SetPath(summary.m_orgPath);
        XpFileOperation::removeFile(temporary);
    }
    return result;
}

// Copies what a tab needs while hidden from the live document into its summary, then drops the raw
// context. The order matters: the selection is moved first, running tasks are stopped, values are
// read, and the context goes last.
void HfDocumentManager::park(const XpSharedPtr<HfDocument>& live, HfDocSummary& summary)
{
    HfDocument& document = *live;
    HfImage& image = *document.GetImage(hfImageTypeMain);
    HfImageInformation& information = *document.GetImageInformation();
    const hfDocumentType type = summary.GetDocumentType();
    if (summary.m_isWrittenBack && (type == hfDocumentTypeJPEG || type == hfDocumentTypeTIFF))
    {
        // The file written back holds only the trimmed area: the selection follows it.
        XpSingleLock operation(document.GetOperationLockObjectPtr());
        document.ReadLock();
        const XpRectTemplate<long> valid = image.GetValidImageRectNoRotate(hfImageResolutionConverterFull);
        document.ReadUnlock();
        // An area that starts at 0, 0 needs no shift, because trimming only right and bottom
        // leaves coordinates as they are.
        if (valid.left != 0 || valid.top != 0)
        {
            document.WriteLock();
            HfImageSelection& selection = summary.m_imageSelection;
            if (selection.IsSelected())
            {
                const XpRectTemplate<long> trimmed =
                    image.GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull);
                XpRectTemplate<long> moved = selection.GetSelection();
                // With the trimmed area starting at 100, 50, a selection of (300, 250, 500, 450)
                // becomes (200, 200, 400, 400), which is the same part of the picture in the
                // smaller file.
                moved.Offset(-trimmed.left, -trimmed.top);
                selection.SetSelection(hfImageTypeMain, moved);
            }
            document.WriteUnlock();
        }
    }

    // Conversion tasks may still read the context that goes below.
    if (HfApplication* application = HfGetApplication())
    {
        application->GetDocumentController()->abortConvertTransaction(live, hfImageTypeMain, true);
        application->GetDocumentController()->abortConvertTransaction(live, hfImageTypeDualPreview, true);
    }
    // Parking can only raise this flag; a clean command history does not clear one that is already
    // set.
    if (!summary.m_isModified)
        summary.m_isModified = summary.m_commandHistory.IsDirty();
    // A read that failed left nothing of the tab in the document: the state parked before stays.
    if (!document.IsValid() && summary.m_isParked)
    {
        // The context is still released on this early way out, so a hidden raw tab does not keep
        // one after a failed read.
        freeContext(summary);
        return;
    }
    document.ReadLock();
    summary.m_isParked = true;
    {
        // The inner block ends this lock before freeContext takes the same mutex. The half-size
        // state must be read now, since it cannot be asked once the context is gone; a tab without
        // a context counts as not thinned.
        std::lock_guard<std::mutex> lock(summary.m_kxfLock);
        summary.m_wasThinned = summary.m_kxf && summary.m_kxf->IsHalfSize();
    }
    summary.m_rotateDirection = information.GetRotateDirection();
    summary.m_imageAspectMode = information.GetImageAspectMode();
    summary.m_validRectLevel2 = image.GetValidImageRectNoRotate(hfImageResolutionConverterFull);
    summary.m_validRectLevel0 = image.GetValidImageRectNoRotate(hfImageResolutionIcon);
    summary.m_validRectLevel1 = image.GetValidImageRectNoRotate(hfImageResolutionThumbnail);
    summary.m_developmentParameters = image.GetDevelopmentParameters();
    summary.m_hadSelection = summary.m_imageSelection.IsSelected();
    document.ReadUnlock();

    // Parked coordinates are full-size ones.
    if (summary.m_wasThinned)
    {
        // A half-size area of (8, 8, 3008, 2008) is stored as (16, 16, 6016, 4016). Only this
        // rectangle and the selection are scaled; the icon and thumbnail rectangles are kept as
        // read.
        summary.m_validRectLevel2 = doubled(summary.m_validRectLevel2);
        if (summary.m_hadSelection)
            summary.m_imageSelection.SetSelection(hfImageTypeMain, doubled(summary.m_imageSelection.GetSelection()));
    }
    freeContext(summary);
}

// park is where a dirty command history turns into the flag counted here, so calling
// ParkCurrentDocument first brings the live tab up to date.
long HfDocumentManager::GetNumberOfModifiedDocuments() const
{
    return static_cast<long>(std::count_if(m_docSummaries.begin(), m_docSummaries.end(),
                                           [](const XpSharedPtr<HfDocSummary>& s) { return s->m_isModified; }));
}

XpSharedPtr<HfDocSummary> HfDocumentManager::GetDocSummary(unsigned long index) const
{
    // The index is unsigned, so a negative value passed in becomes a huge one and gives an empty
    // pointer.
    return index < m_docSummaries.size() ? m_docSummaries[index] : XpSharedPtr<HfDocSummary>();
}

XpSharedPtr<HfDocSummary> HfDocumentManager::GetDocSummaryByPath(const XpStringT<char>& path) const
{
    for (const XpSharedPtr<HfDocSummary>& summary : m_docSummaries)
    {
        if (summary->m_orgPath.CompareNoCase(path.GetBuffer()) == 0)
            return summary;
    }
    return XpSharedPtr<HfDocSummary>();
}

XpStringT<char> HfDocumentManager::GetNeighbourPath(const XpSharedPtr<HfDocSummary>& summary) const
{
    const auto found = std::find(m_docSummaries.begin(), m_docSummaries.end(), summary);
    const long index = static_cast<long>(found - m_docSummaries.begin());
    // Prefers the tab before, and takes the one after only for the first tab: index 2 gives 1,
    // index 0 gives 1. A lone tab also gives 1, which is past the end, so the path is empty. Ask
    // before erasing the summary: one no longer listed has the list's size as its index and yields
    // the last tab.
    const long neighbour = index - 1 < 0 ? index + 1 : index - 1;
    if (neighbour >= static_cast<long>(m_docSummaries.size()))
        return XpStringT<char>();
    return m_docSummaries[static_cast<size_t>(neighbour)]->m_orgPath;
}

void HfDocumentManager::EraseDocSummary(const XpSharedPtr<HfDocSummary>& summary)
{
    // The live document still works on this summary, so it has to be removed first. Until then the
    // call does nothing.
    if (m_currentDocument && m_currentDocument->GetDocSummary() == summary)
        return;
    const auto found = std::find(m_docSummaries.begin(), m_docSummaries.end(), summary);
    if (found != m_docSummaries.end())
        m_docSummaries.erase(found);
}

long HfDocumentManager::RemoveDocSummary(const XpSharedPtr<HfDocSummary>& summary, SaveCallback callback)
{
    // Returns 0 although the tab stays, so 0 means "no save failed" and not "the tab is gone".
    if (m_currentDocument && m_currentDocument->GetDocSummary() == summary)
        return 0;
    if (summary && summary->m_isModified)
    {
        const long code = SaveDocSummary(summary, callback);
        // A failed or cancelled save keeps the tab with its changes; only 0 leads to the erase
        // below.
        if (code != 0)
            return code;
    }
    EraseDocSummary(summary);
    return 0;
}

void HfDocumentManager::ReDevelopCurrentDocument()
{
    // Development applies to raw files only; for other types, or with no live tab, the call has no
    // effect.
    if (!m_currentDocument || m_currentDocument->GetDocumentType() != hfDocumentTypeRaw)
        return;
    if (HfApplication* application = HfGetApplication())
        application->GetDocumentController()->DevelopAgain(m_currentDocument);
}

void HfDocumentManager::Update(XpSharedPtr<HfNotification> /*notification*/) {}

// Null as long as there is no application object, so callers have to check the result.
HfDocumentManager* HfGetDocumentManager()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetDocumentManager() : nullptr;
}

// ---- Save before close ----------------------------------------------------------------------------

namespace
{

// Returned when the user declines either question in SaveDocSummary, so that callers can tell a
// refusal from a failed read or write.
constexpr long kSaveCancelled = 0x8607;
constexpr long kQualityForSave = 3;
constexpr long kWholeImageArea = 1;
constexpr unsigned short kTagBitsPerSample = 258;

// OK and Cancel; true for OK. Without anyone to ask, nothing is written.
bool askToGoOn(const XpStringT<char>& message)
{
    if (HfGetNotificationManager() == nullptr)
        return false;
    const XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyWrite, XpSharedPtr<HfObject>()));
    prompt->SetMessage(message);
    prompt->SetPromptType(xfPromptButtonOK | xfPromptButtonCancel);
    HfPostNotify(prompt);
    prompt->Wait(XP_INFINITE);
    // Any answer but Cancel counts as consent.
    return prompt->GetCompleteCode() != xfPromptButtonCancel;
}

// The main thread keeps serving its queue meanwhile: the reader's and the writer's prompts come there.
template <typename Done>
void waitServingMainThread(const Done& done)
{
    // Must run on the main thread, and done has to become true at some point, as there is no time
    // limit. A plain blocking wait could hang: a reader waiting for its prompt would need the very
    // thread that waits for it. The thread sleeps only when the queue had nothing to dispatch.
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    while (!done())
    {
        if (!queue.DispatchOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

XpStringT<char> conversionQuestion()
{
    const XpStringT<char> text = HfFindString("Warnings/DocumentWrite/ConvertKXFtoKX2");
    // A std::string must not be built from a null pointer, hence the empty text instead.
    std::string message = text.GetBuffer() != nullptr ? text.GetBuffer() : "";
    const std::string old = "ZRW1.0";
    const std::size_t at = message.find(old);
    // Only the first occurrence is widened: "ZRW1.0 files" becomes "ZRW1.0/ZRW2.0 files". A text
    // without it is shown unchanged.
    if (at != std::string::npos)
        message.replace(at, old.size(), "ZRW1.0/ZRW2.0");
    return XpStringT<char>(message.c_str());
}

} // namespace

// Writes a tab's changes through a document of its own that is neither made current nor listed.
// Returns 0, kSaveCancelled, or the code of the first step that failed: opening, reading or
// writing. The wait loops serve the main queue, so this has to be called on the main thread.
long HfDocumentManager::SaveDocSummary(const XpSharedPtr<HfDocSummary>& summary, SaveCallback callback)
{
    HfDocumentController* controller = HfGetDocumentController();
    if (!summary || controller == nullptr)
        return xperrGeneric;
    XpSharedPtr<HfDocument> document(new HfDocument(summary));
    XpStringT<char> target = summary->m_orgPath;
    // When writing back is to be avoided, the target is a .ZRW file beside the original. Both
    // questions come before the reader exists, so a refusal leaves nothing to undo.
    if (document->MustAvoidWriteBack())
    {
        if (!askToGoOn(conversionQuestion()))
            return kSaveCancelled;
        XpStringT<char> folder;
        XpStringT<char> name;
        XpPathUtil::SplitPath(summary->m_orgPath, &folder, &name, nullptr);
        target = folder;
        target += name;
        target += ".ZRW";
        if (XpFileOperation::IsFileAvailable(target) &&
            !askToGoOn(HfFindStringWithArgs("Messages/Batch/OverWrite",
                                            XpPathUtil::GetFileFullNameForDisplay(target).GetBuffer())))
            return kSaveCancelled;
    }

    const hfDocumentType type = summary->GetDocumentType();
    const XpSharedPtr<HfDocumentReader> reader = CreateDocumentReader(type);
    document->SetDocumentReader(reader);
    long result = controller->OpenDocument(document);
    if (result == 0 && reader)
    {
        // OpenDocument's 0 only means that the read began. The reader's own code, valid after
        // completion, decides whether there is an image to save.
        waitServingMainThread([&] { return reader->WasCompleted(); });
        result = reader->GetCompleteCode();
    }
    if (result == 0)
    {
        HfExportParameters parameters;
        parameters.SetName(summary->m_name);
        parameters.SetPath(summary->m_path);
        parameters.SetType(type);
        // Stays 8 unless the first directory of a TIFF states 16 bits per sample, so a 16-bit TIFF
        // keeps its depth. Missing tags also leave 8.
        long bits = 8;
        const XpSharedPtr<XpTiffTagManager> tags = document->GetImageInformation()->GetTiffTagManager();
        const XpTiffTagIFD* first = tags ? tags->GetNthIFD(0) : nullptr;
        if (type == hfDocumentTypeTIFF && first != nullptr && first->FindShort(kTagBitsPerSample, false, 0) == 16)
            bits = 16;
        parameters.SetBitCount(bits);
        parameters.SetColorSpace(document->GetImageInformation()->GetOriginalColorSpace());
        parameters.SetQuality(static_cast<hfQuality>(kQualityForSave));
        parameters.SetStoreImageArea(static_cast<hfStoreImageArea>(kWholeImageArea));
        result = controller->SaveDocumentWithParameters(document, target, parameters);
        // The callback waits for a write; one that never started would leave it waiting for ever.
        if (result == 0 && callback != nullptr)
            callback(document);
        // Fetched after the save was started and held here, so it stays usable through the wait
        // even if the document lets go of it.
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        if (result == 0 && writer)
        {
            // Whatever the callback did, the write counts only once it has ended.
            waitServingMainThread([&] { return writer->WasCompleted(); });
            result = writer->GetCompleteCode();
        }
        document->SetDocumentWriter(XpSharedPtr<HfDocumentWriter>());
        // Parked again as after any showing: the read scaled the summary's coordinates to its context.
        park(document, *summary);
        // Closed only after parking, which still reads the image and its information. Both steps
        // run after a failed write as well.
        controller->CloseDocument(document);
    }
    document->SetDocumentReader(XpSharedPtr<HfDocumentReader>());
    // A failed read may have left a context: a hidden tab has none.
    freeContext(*summary);
    return result;
}
