#include "HfDocumentWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "plat/AtomicFile.h"
#include "HfApplication.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "XpErrors.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFileReplace.h"
#include "XpImageErrors.h"
#include "XpImageIoKXF_RAW.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpTiffTagIFD.h"
#include "XpToneCurve.h"
#include "XpPathUtil.h"
#include "XpThread.h"
#include "XpThreadErrors.h"
#include "XpTiffTagManager.h"
#include "plat/FileManager.h"

using tavu_ostrel_utility::PicVersionMgr;

namespace
{

constexpr long kShareNone = 0;
// The temporary is locked through the descriptor that created it, which stays open until the rename.
constexpr long kShareNoLock = 2;
constexpr long kWriteCancelled = 0xC200;
constexpr unsigned short kTagDateTimeOriginal = 36867;
// Aspect-mode bits that keep the maker note of the original and the high-definition areas out.
constexpr unsigned long kAspectDropsMakerNoteOriginal = 0x02000000;
constexpr unsigned long kAspectDropsMakerNoteHD = 0x01000000;
enum : long
{
    kKindRaw = 1,
    kKindJpeg = 2,
    kKindTiff = 3,
};
// Between two looks at a conversion the writer waits for, and at the abort flag.
constexpr unsigned long kPollMilliseconds = 1;
// A store that ran beside the conversion found rows the conversion ended without; only the writer
// sees it, and asks for the pixmap again.
constexpr long kRowsNotConverted = -1;

const char* text(const XpStringT<char>& string)
{
    return string.GetBuffer() != nullptr ? string.GetBuffer() : "";
}

long fileErrorFromErrno(int error)
{
    errno = error;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

// The converter's full-size level is 2, the browser's 3.
hfImageResolution fullSizeLevel()
{
    return HfGetProgramKind() == HfProgramKind::Converter ? hfImageResolutionConverterFull
                                                          : hfImageResolutionBrowserFull;
}

bool hasValidTiles(const XpSharedPtr<HfPixmap>& pixmap)
{
    return pixmap && pixmap->GetTileArray().IsValid();
}

// The controller adds and removes the image's pixmaps under the document's write lock while the writer
// waits, so the writer looks at them under the read lock.
XpSharedPtr<HfPixmap> mainPixmap(HfDocument& document, hfPixmapType type, hfImageResolution level)
{
    document.ReadLock();
    XpSharedPtr<HfPixmap> pixmap = document.GetImage(hfImageTypeMain)->GetPixmap(type, level);
    document.ReadUnlock();
    return pixmap;
}

XpSharedPtr<HfNotification> internalNotification(const XpSharedPtr<HfDocument>& document, hfNotificationCode code)
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, code, XpSharedPtr<HfObject>(), false, true));
}

// Puts the complete temporary file in the target's place by rename(2) only, so the target holds its
// old content until the new one is on disk; whatever fails, no temporary is left.
long replaceTarget(const std::string& temporary, const XpStringT<char>& target)
{
    if (XpFileOperation::IsFileAvailable(target))
    {
        bool kept = false;
        const long result = ReplaceFileWithSibling(XpStringT<char>(temporary.c_str()), target, &kept);
        if (result != 0 && kept)
            ::unlink(temporary.c_str());
        return result;
    }
    int error = plat::SyncFile(temporary);
    if (error == 0)
        error = plat::RenameIntoPlace(temporary, text(target));
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return fileErrorFromErrno(error);
    }
    return 0;
}

} // namespace

// The conversion a store runs beside: its transaction and the output pixmap's tiles.
struct HfDocumentWriterImpl::RowWatch
{
    XpSharedPtr<HfTransaction> transaction;
    HfTileArray tiles;
    long height = 0;
    // Rows above it are known converted; tiles only ever become valid while it is watched.
    std::atomic<long> ready{0};

    long firstUnconvertedRow() const
    {
        long top = height;
        for (const XpSharedPtr<HfTile>& tile : tiles)
        {
            const XpRectTemplate<long> rect = tile->GetRect();
            if (!rect.IsEmpty() && !tile->IsValid())
                top = std::min(top, rect.top);
        }
        return top;
    }
};

// ---- Owner ------------------------------------------------------------------------------------------

HfDocumentWriter::HfDocumentWriter(long kind, bool update, hfColorSpace colorSpace, hfStoreImageArea area,
                                   long quality, long bitsPerSample, const XpSizeTemplate<long>* size)
{
    switch (kind)
    {
    case kKindRaw:
        setImpl(new HfDocumentWriterImplKXF(this, update, colorSpace, area));
        break;
    case kKindJpeg:
        setImpl(new HfDocumentWriterImplJPEG(this, update, colorSpace, area, quality, size));
        break;
    case kKindTiff:
        setImpl(new HfDocumentWriterImplTIFF(this, update, colorSpace, area, bitsPerSample, size));
        break;
    default:
        break;
    }
}

bool HfDocumentWriter::IsWriting() const
{
    return m_impl != nullptr && m_impl->IsWriting();
}

HfDocumentWriter::~HfDocumentWriter()
{
    if (m_impl == nullptr)
        return;
    // A store still running stops at its next look at the flag, so the join is short even on a
    // notification dispatch thread.
    Abort();
    m_impl->ReleaseOwner();
    if (HfNotificationManager* manager = HfGetNotificationManager())
        manager->DelayRemoveObserverAndDelete(m_impl);
    else
        delete m_impl;
}

long HfDocumentWriter::Store(XpSharedPtr<HfDocument> document, const XpStringT<char>& path)
{
    if (m_impl == nullptr)
        return xperrFileOpenFailed;
    return m_impl->Store(std::move(document), path);
}

void HfDocumentWriter::SetTargetReserved()
{
    if (m_impl != nullptr)
        m_impl->SetTargetReserved();
}

XpStringT<char> HfDocumentWriter::GetOutputFileName() const
{
    return m_impl != nullptr ? m_impl->GetOutputFileName() : XpStringT<char>();
}

void HfDocumentWriter::setImpl(HfDocumentWriterImpl* impl)
{
    m_impl = impl;
    if (HfNotificationManager* manager = HfGetNotificationManager())
        manager->AddObserver(impl);
}

HfDocumentWriterJPEG::HfDocumentWriterJPEG(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                                           long quality)
{
    setImpl(new HfDocumentWriterImplJPEG(this, takeOver, colorSpace, area, quality));
}

HfDocumentWriterKXF::HfDocumentWriterKXF(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area)
{
    setImpl(new HfDocumentWriterImplKXF(this, takeOver, colorSpace, area));
}

HfDocumentWriterTIFF::HfDocumentWriterTIFF(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                                           long bitsPerChannel)
{
    setImpl(new HfDocumentWriterImplTIFF(this, takeOver, colorSpace, area, bitsPerChannel));
}

// ---- Writer thread -----------------------------------------------------------------------------------

HfDocumentWriterImpl::HfDocumentWriterImpl(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace,
                                           hfStoreImageArea area)
    : m_owner(owner), m_colorSpace(colorSpace), m_takeOver(takeOver), m_storeImageArea(area)
{
}

HfDocumentWriterImpl::~HfDocumentWriterImpl()
{
    ReleaseOwner();
}

long HfDocumentWriterImpl::WaitForRows(long end)
{
    RowWatch* watch = m_rowWatch.get();
    if (watch == nullptr)
        return 0;
    for (;;)
    {
        if (end <= watch->ready.load(std::memory_order_acquire))
            return 0;
        if (wasAborted())
            return xperrImageCancelled;
        // Looked at before the tiles: a conversion that had ended then cannot validate any more.
        const bool ended = watch->transaction->WasCommitted();
        const long ready = watch->firstUnconvertedRow();
        long known = watch->ready.load(std::memory_order_relaxed);
        while (known < ready && !watch->ready.compare_exchange_weak(known, ready, std::memory_order_release))
        {
        }
        if (end <= ready)
            return 0;
        if (ended)
            return kRowsNotConverted;
        XpThreadSleep(kPollMilliseconds);
    }
}

void HfDocumentWriterImpl::setOutputSize(const XpSizeTemplate<long>* size)
{
    m_hasOutputSize = size != nullptr;
    if (size != nullptr)
        m_outputSize = *size;
}

void HfDocumentWriterImpl::ReleaseOwner()
{
    // The thread reads the owner's flags and sets its completion code, so it ends before the owner goes.
    if (m_thread != nullptr)
    {
        XpThreadJoinAndFree(m_thread);
        m_thread = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_ownerLock);
    m_owner = nullptr;
}

long HfDocumentWriterImpl::Store(XpSharedPtr<HfDocument> document, const XpStringT<char>& path)
{
    if (!document)
        return xperrFileOpenFailed;
    // One store per writer.
    if (m_thread != nullptr)
        return xperrThreadFailure;
    {
        // Update compares it on a dispatch thread.
        std::lock_guard<std::mutex> lock(m_ownerLock);
        m_document = document;
    }
    m_outputFileName = path;
    if (m_targetReserved)
    {
        struct stat reserved{};
        m_ownKnown = ::lstat(text(path), &reserved) == 0 && S_ISREG(reserved.st_mode) && reserved.st_size == 0;
        m_ownDevice = reserved.st_dev;
        m_ownInode = reserved.st_ino;
    }
    m_writing.store(true);
    m_thread = XpThreadAllocAndBegin(&HfDocumentWriterImpl::threadProc, this);
    if (m_thread == nullptr)
    {
        m_writing.store(false);
        return xperrThreadFailure;
    }
    return 0;
}

bool HfDocumentWriterImpl::wasAborted() const
{
    // Only the writer thread asks, and the owner outlives it.
    return m_owner != nullptr && m_owner->WasAborted();
}

long HfDocumentWriterImpl::ProgressCallback(long percent)
{
    if (wasAborted())
        return xperrImageCancelled;
    if (m_progress)
    {
        m_progress->SetProgress(percent);
        HfPostNotify(m_progress);
    }
    return 0;
}

void HfDocumentWriterImpl::Update(XpSharedPtr<HfNotification> notification)
{
    if (!notification || notification->GetId() != hfNotifyProgressAborted ||
        notification->GetNotificationType() != xfNotificationTypeInternal)
        return;
    const auto* carried = dynamic_cast<const HfData<hfNotificationCode>*>(notification->GetObject().get());
    if (carried == nullptr || carried->m_value != hfNotifyWrite)
        return;
    std::lock_guard<std::mutex> lock(m_ownerLock);
    if (m_owner != nullptr && m_document && notification->GetDocument() == m_document)
        m_owner->Abort();
}

void* HfDocumentWriterImpl::threadProc(void* impl)
{
    static_cast<HfDocumentWriterImpl*>(impl)->threadProcMain();
    return nullptr;
}

long HfDocumentWriterImpl::threadProcMain()
{
    const XpSharedPtr<HfDocument> document = m_document;
    const hfPixmapType type = getDestPixmapType();
    long result = 0;
    const bool converter = HfGetProgramKind() == HfProgramKind::Converter;
    // The converter refuses a target it could not replace before anything, a raw file's versions
    // included, is touched.
    if (converter && XpFileOperation::IsFileAvailable(m_outputFileName) &&
        !XpFileOperation::IsEnableReadWrite(m_outputFileName))
        result = xperrFileAccessDenied;
    try
    {
        if (result == 0)
            result = type == hfPixmapTypeKXF ? storeWholeFile() : storeIntoFile(type);
    }
    catch (const std::bad_alloc&)
    {
        result = xperrNoMemory;
    }

    if (m_targetReserved && (result != 0 || wasAborted()))
    {
        // A complete store put its own file under the name.
        if (result == 0)
        {
            struct stat written{};
            m_ownKnown = ::lstat(text(m_outputFileName), &written) == 0 && S_ISREG(written.st_mode);
            m_ownDevice = written.st_dev;
            m_ownInode = written.st_ino;
        }
        // Gone before anyone hears of the end: a concurrent send, or the user reading the error, never
        // sees an empty file under the name.
        removeReservedTarget();
    }
    if (wasAborted())
    {
        HfPostNotify(internalNotification(document, hfNotifyWriteAborted));
        result = kWriteCancelled;
    }
    else if (result != 0)
    {
        postError(result);
    }
    else
    {
        if (m_takeOver)
        {
            XpSharedPtr<XpTiffTagManager> tags = getTiffTagManager();
            document->WriteLock();
            document->GetImageInformation()->SetTiffTagManager(tags);
            if (type == hfPixmapTypeKXF)
                document->GetImageInformation()->GetOriginalDevelopmentParameters().SetCurrentColorMode(
                    document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentColorMode());
            document->WriteUnlock();
        }
        HfPostNotify(internalNotification(document, hfNotifyDocumentSaved));
    }
    m_writing.store(false);
    HfPostNotify(internalNotification(document, hfNotifyPixmapsChanged));
    if (m_owner != nullptr)
        m_owner->SetComplete(result);
    return result;
}

void HfDocumentWriterImpl::removeReservedTarget()
{
    struct stat now;
    if (m_ownKnown && ::lstat(text(m_outputFileName), &now) == 0 && S_ISREG(now.st_mode) &&
        static_cast<unsigned long long>(now.st_dev) == m_ownDevice &&
        static_cast<unsigned long long>(now.st_ino) == m_ownInode)
        ::unlink(text(m_outputFileName));
    m_ownKnown = false;
}

void HfDocumentWriterImpl::postError(long result)
{
    XpSharedPtr<HfNotificationError> prompt(new HfNotificationError(m_document, hfNotifyWrite, XpSharedPtr<HfObject>()));
    if (result == xperrFileAccessDenied)
    {
        const XpStringT<char> name = XpPathUtil::GetFileFullName(m_outputFileName);
        prompt->SetMessage(HfGetProgramKind() == HfProgramKind::Converter
                               ? HfFindStringWithArgs("Errors/File/17", text(name))
                               : HfFindStringWithErrorCodeMRCKX(result, text(name)));
    }
    else
    {
        prompt->SetMessage(HfFindStringWithErrorCodeMRCKX(result, text(m_document->GetName())));
    }
    HfPostNotify(prompt);
}

void HfDocumentWriterImpl::beginProgress()
{
    m_progress = XpSharedPtr<HfNotificationProgress>(
        new HfNotificationProgress(m_document, hfNotifyWrite, XpSharedPtr<HfObject>()));
    m_progress->SetProgress(0);
    HfPostNotify(m_progress);
}

void HfDocumentWriterImpl::endProgress()
{
    m_progress->Apply(false);
    m_progress->SetProgress(100);
    m_progress->Complete(0);
    HfPostNotify(m_progress);
    m_progress = XpSharedPtr<HfNotificationProgress>();
}

long HfDocumentWriterImpl::storeIntoFile(hfPixmapType type)
{
    const XpStringT<char>& target = m_outputFileName;
    // Refused before the development; the store's own ends look again.
    if (const int refused = plat::CheckReplaceableTarget(text(target)))
        return fileErrorFromErrno(refused);
    if (XpFileOperation::IsFileAvailable(target) && !XpFileOperation::IsEnableReadWrite(target))
        return xperrFileAccessDenied;

    // The wide-gamut D65 space is the engine's working space: no converter makes a file of it, and
    // asking for one is no lack of memory.
    if (m_colorSpace != hfColorSpaceSRGB && m_colorSpace != hfColorSpaceAdobeRGB &&
        m_colorSpace != hfColorSpaceWideGamutRGBD50)
        return xperrGeneric;

    long result = 0;
    const XpSharedPtr<HfPixmap> pixmap =
        readsRowsInOrder() ? startPixmap(type, m_colorSpace) : waitPixmap(type, m_colorSpace);
    if (!pixmap)
        result = xperrNoMemory;

    // Created exclusively, so two writers into one folder never share a temporary.
    std::string temporary;
    int fd = -1;
    if (result == 0)
    {
        if (const int error = plat::CreateTemporaryBeside(text(target), temporary, fd))
            result = error == ENOMEM ? xperrNoMemory : fileErrorFromErrno(error);
    }
    if (result == 0)
    {
        XpFile file(XpStringT<char>(temporary.c_str()));
        result = file.Open(XpAbstractFile::modeWrite, kShareNoLock);
        if (result == 0)
        {
            HfDocument* document = m_document.get();
            HfImage* image = document->GetImage(hfImageTypeMain);
            document->ReadLock();
            beginProgress();
            XpRectTemplate<long> rect;
            bool storeFlag = false;
            if (HfGetProgramKind() == HfProgramKind::Converter)
            {
                converterArea(type, rect, storeFlag);
            }
            else
            {
                switch (m_storeImageArea)
                {
                case hfStoreImageAreaOriginal:
                    rect = document->GetImageInformation()->GetOriginalValidImageRect();
                    break;
                case hfStoreImageAreaWhole:
                    rect = XpRectTemplate<long>(0, 0, 0, 0);
                    break;
                case hfStoreImageAreaHighDefinition:
                    rect = image->GetHDImageRect(type, fullSizeLevel());
                    break;
                default:
                    rect = image->GetValidImageRect(type, fullSizeLevel());
                    break;
                }
            }
            const XpSharedPtr<XpTiffTagManager> tags = document->GetImageInformation()->GetTiffTagManager();
            document->ReadUnlock();

            result = StoreImpl(pixmap->GetPixmap(), tags, &file, rect, storeFlag);
            if (result == kRowsNotConverted)
            {
                // Nothing was written yet: the whole pixmap is asked for as any store asks for it.
                endRowWatch(result);
                const XpSharedPtr<HfPixmap> whole = waitPixmap(type, m_colorSpace);
                result = whole ? 0L : long(xperrNoMemory);
                if (result == 0)
                    result = file.Seek(0, XpAbstractFile::seekBegin);
                if (result == 0)
                    result = file.SetSize(0);
                if (result == 0)
                    result = StoreImpl(whole->GetPixmap(), tags, &file, rect, storeFlag);
            }

            endProgress();
            if (result == 0)
                result = file.Flush();
            const long closed = file.Close();
            if (result == 0)
                result = closed;
        }
    }

    endRowWatch(result);
    // Whatever was converted for the store, valid or not, is not kept.
    m_document->WriteLock();
    m_document->GetImage(hfImageTypeMain)->RemovePixmapsByType(type);
    m_document->WriteUnlock();

    if (!temporary.empty())
    {
        if (result != 0 || wasAborted())
        {
            ::unlink(temporary.c_str());
        }
        else
        {
            result = replaceTarget(temporary, target);
            if (result == xperrFileMoveFailed)
                result = xperrFileWriteFailed;
        }
        ::close(fd);
    }
    return result;
}

void HfDocumentWriterImpl::converterArea(hfPixmapType, XpRectTemplate<long>& rect, bool& storeFlag) const
{
    HfImageInformation* information = m_document->GetImageInformation();
    const HfImage* image = m_document->GetImage(hfImageTypeMain);
    const auto aspect = static_cast<unsigned long>(information->GetImageAspectMode());
    switch (static_cast<long>(m_storeImageArea))
    {
    case 0:
        rect = information->GetOriginalValidImageRect();
        storeFlag = (aspect & kAspectDropsMakerNoteOriginal) != 0;
        break;
    case 1:
        rect = image->GetValidImageRectNoRotate(hfImageResolutionConverterFull);
        storeFlag = true;
        break;
    case 2:
        rect = image->GetHDImageRectNoRotate(hfImageResolutionConverterFull);
        storeFlag = (aspect & kAspectDropsMakerNoteHD) != 0;
        break;
    default:
        rect = XpRectTemplate<long>(0, 0, 0, 0);
        storeFlag = false;
        break;
    }
}

namespace
{

// Some task of the transaction was aborted: another request took its place.
bool wasReplaced(HfTransaction& transaction)
{
    for (unsigned long i = 0; i < transaction.GetTransationObjectCount(); ++i)
    {
        const XpSharedPtr<HfTransactionObject> object = transaction.GetTransactionObject(i);
        if (object && object->WasAborted())
            return true;
    }
    return false;
}

} // namespace

XpSharedPtr<HfPixmap> HfDocumentWriterImpl::waitPixmap(hfPixmapType type, hfColorSpace colorSpace)
{
    const hfImageResolution level = fullSizeLevel();
    XpSharedPtr<HfPixmap> answer = mainPixmap(*m_document, type, level);
    if (hasValidTiles(answer))
        return answer;
    answer = XpSharedPtr<HfPixmap>();

    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = type;
    request.m_imageType = hfImageTypeMain;
    request.m_colorSpace = colorSpace;
    request.m_resolution = level;
    request.m_singleResolution = true;
    request.m_visibleRect = XpRectTemplate<long>();
    request.m_effectFlags = 3;
    request.m_oobFlags = 0;
    request.m_abortFirst = false;
    request.m_aspectMode = 0;
    HfDocumentController* controller = HfGetDocumentController();
    // A conversion that committed with a failed tile is asked for once more; a second failure ends
    // the store instead of polling a pixmap that never comes. One that a display request replaced (a
    // pane drawing while the file is written) failed nothing of its own: it is asked for again, a
    // bounded number of times.
    constexpr int kReplacements = 50;
    int replaced = 0;
    for (int attempt = 0; attempt < 2 && !answer && controller != nullptr;)
    {
        const XpSharedPtr<HfTransaction> transaction = controller->NeedPixmap(m_document, request, true);
        if (!transaction)
            break;
        if (!waitCommitted(transaction))
        {
            controller->StopConvertTransaction(m_document);
            return XpSharedPtr<HfPixmap>();
        }
        const XpSharedPtr<HfPixmap> converted = mainPixmap(*m_document, type, level);
        if (hasValidTiles(converted))
            answer = converted;
        else if (!wasAborted() && wasReplaced(*transaction) && ++replaced <= kReplacements)
            continue;
        else
            ++attempt;
    }
    if (wasAborted())
        return XpSharedPtr<HfPixmap>();
    return answer;
}

XpSharedPtr<HfPixmap> HfDocumentWriterImpl::startPixmap(hfPixmapType type, hfColorSpace colorSpace)
{
    const hfImageResolution level = fullSizeLevel();
    XpSharedPtr<HfPixmap> answer = mainPixmap(*m_document, type, level);
    HfDocumentController* controller = HfGetDocumentController();
    if (hasValidTiles(answer) || controller == nullptr)
        return waitPixmap(type, colorSpace);

    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = type;
    request.m_imageType = hfImageTypeMain;
    request.m_colorSpace = colorSpace;
    request.m_resolution = level;
    request.m_singleResolution = true;
    request.m_effectFlags = 3;
    request.m_inRowOrder = true;
    const XpSharedPtr<HfTransaction> transaction = controller->NeedPixmap(m_document, request, true);
    answer = transaction ? mainPixmap(*m_document, type, level) : XpSharedPtr<HfPixmap>();
    if (!answer)
    {
        if (transaction && !waitCommitted(transaction))
        {
            controller->StopConvertTransaction(m_document);
            return XpSharedPtr<HfPixmap>();
        }
        return waitPixmap(type, colorSpace);
    }
    auto watch = std::make_unique<RowWatch>();
    watch->transaction = transaction;
    m_document->ReadLock();
    watch->tiles = answer->GetTileArray();
    m_document->ReadUnlock();
    watch->height = answer->Height();
    m_rowWatch = std::move(watch);
    return answer;
}

void HfDocumentWriterImpl::endRowWatch(long result)
{
    if (!m_rowWatch)
        return;
    const XpSharedPtr<HfTransaction> transaction = m_rowWatch->transaction;
    m_rowWatch.reset();
    if (transaction->WasCommitted())
        return;
    if (result != 0 || !waitCommitted(transaction))
        if (HfDocumentController* controller = HfGetDocumentController())
            controller->StopConvertTransaction(m_document);
}

bool HfDocumentWriterImpl::waitCommitted(const XpSharedPtr<HfTransaction>& transaction) const
{
    while (!transaction->WasCommitted())
    {
        if (wasAborted())
            return false;
        XpThreadSleep(kPollMilliseconds);
    }
    return !wasAborted();
}

XpAbstractFile* HfDocumentWriterImpl::openProfile(bool adobeRgbToo)
{
    const char* name = nullptr;
    if (m_colorSpace == hfColorSpaceWideGamutRGBD50)
        name = "WideGamutRGB.icc";
    else if (adobeRgbToo && m_colorSpace == hfColorSpaceAdobeRGB)
        name = "Tavu_AdobeRGB_1998.icc";
    if (name == nullptr)
        return nullptr;
    const XpStringT<char> path = XpPathUtil::FindApplicationSpecifiedFile(XpStringT<char>(name));
    if (path.IsEmpty())
        return nullptr;
    auto file = std::make_unique<XpFile>(path);
    if (file->Open(XpAbstractFile::modeRead, kShareNone) != 0)
        return nullptr;
    return file.release();
}

// ---- JPEG and TIFF -----------------------------------------------------------------------------------

HfDocumentWriterImplJPEG::HfDocumentWriterImplJPEG(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace,
                                                   hfStoreImageArea area, long quality)
    : HfDocumentWriterImpl(owner, takeOver, colorSpace, area), m_ycbcr(false),
      m_io(colorSpace == hfColorSpaceAdobeRGB, quality, HfFindString("Strings/ApplicationName"))
{
}

HfDocumentWriterImplJPEG::HfDocumentWriterImplJPEG(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace,
                                                   hfStoreImageArea area, long quality,
                                                   const XpSizeTemplate<long>* size)
    : HfDocumentWriterImpl(owner, takeOver, colorSpace, area), m_ycbcr(true),
      m_ycbcrIo(colorSpace == hfColorSpaceAdobeRGB, quality, HfFindString("Strings/ApplicationName"))
{
    setOutputSize(size);
}

long HfDocumentWriterImplJPEG::StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags,
                                         XpAbstractFile* file, XpRectTemplate<long> rect, bool storeFlag)
{
    const auto direction =
        static_cast<xpRotateDirection>(getDocument()->GetImageInformation()->GetRotateDirection());
    // Only the wide-gamut space names its profile in a JPEG; Adobe RGB is marked in the Exif data.
    std::unique_ptr<XpAbstractFile> profile(openProfile(false));
    if (m_ycbcr)
    {
        auto* ycbcr = dynamic_cast<XpPixmapYCbCr444*>(pixmap);
        if (ycbcr == nullptr)
            return xperrImageNotSupported;
        return m_ycbcrIo.Store(ycbcr, tags, file, this, rect, direction, profile.get(), storeFlag, getOutputSize());
    }
    auto* rgb = dynamic_cast<XpPixmapRGB8*>(pixmap);
    if (rgb == nullptr)
        return xperrImageNotSupported;
    return m_io.Store(rgb, tags, file, this, rect, direction, profile.get(), false, nullptr);
}

XpSharedPtr<XpTiffTagManager> HfDocumentWriterImplJPEG::getTiffTagManager()
{
    // Both read the same Exif data back; the YCbCr form reads no images.
    return m_io.GetTiffTagManagerByPathname(GetOutputFileName());
}

HfDocumentWriterImplTIFF::HfDocumentWriterImplTIFF(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace,
                                                   hfStoreImageArea area, long bitsPerChannel,
                                                   const XpSizeTemplate<long>* size)
    : HfDocumentWriterImpl(owner, takeOver, colorSpace, area),
      m_io(colorSpace == hfColorSpaceAdobeRGB, bitsPerChannel, HfFindString("Strings/ApplicationName")),
      m_bitsPerChannel(bitsPerChannel)
{
    setOutputSize(size);
}

long HfDocumentWriterImplTIFF::StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags,
                                         XpAbstractFile* file, XpRectTemplate<long> rect, bool)
{
    const auto direction =
        static_cast<xpRotateDirection>(getDocument()->GetImageInformation()->GetRotateDirection());
    std::unique_ptr<XpAbstractFile> profile(openProfile(HfGetProgramKind() == HfProgramKind::Converter));
    return m_io.Store(pixmap, tags, file, this, rect, direction, profile.get(), getOutputSize());
}

XpSharedPtr<XpTiffTagManager> HfDocumentWriterImplTIFF::getTiffTagManager()
{
    return m_io.GetTiffTagManagerByPathname(GetOutputFileName());
}

// ---- Raw ---------------------------------------------------------------------------------------------

HfDocumentWriterImplKXF::HfDocumentWriterImplKXF(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace,
                                                 hfStoreImageArea area)
    : HfDocumentWriterImpl(owner, takeOver, colorSpace, area)
{
}

long HfDocumentWriterImplKXF::StoreImpl(XpPixmapBase*, XpSharedPtr<XpTiffTagManager>, XpAbstractFile*,
                                        XpRectTemplate<long>, bool)
{
    return xperrImageNotSupported;
}

namespace
{

// The save reads the new file back in a half-size context and develops there every version whose
// screen-nail is not large yet. A version whose settings the document's own half-size context already
// developed gets it here instead from those planes, which hold the same picture; a full-size context
// develops other planes, and one that holds other settings would have to be developed again.
// The save writes the file's "as shot" camera record anew from the record of the mode the camera was set
// to, which is the main record with that mode's own values over it. A development in the "as shot" mode
// reads the record (highlight compression, noise reduction): the saved file develops it as the source does
// only when the mode's values add nothing to the main record's.
bool keepsAsShotRecord(tavu_ostrel_utility::KXF& context)
{
    const tavu_morvane::Parameter* shot = context.ParameterForColorMode(tavu_morvane::ColorModeAsShot);
    const tavu_morvane::Parameter* mode = context.GetAsShotParameter();
    if (shot == nullptr || mode == nullptr)
        return false;
    // What names the record, and the lens values that no development reads, may differ.
    tavu_morvane::Parameter written(*mode);
    written.isAsShot = shot->isAsShot;
    written.colorMode = shot->colorMode;
    written.colorSpace = shot->colorSpace;
    written.colorSpaseUserSetting = shot->colorSpaseUserSetting;
    written.paramStyle = shot->paramStyle;
    written.modelID = shot->modelID;
    written.chipID = shot->chipID;
    std::copy(shot->MaxApertureValue, shot->MaxApertureValue + 2, written.MaxApertureValue);
    std::copy(shot->FocalLength, shot->FocalLength + 2, written.FocalLength);
    return written == *shot;
}

void takeShownScreenNails(tavu_ostrel_utility::KXF& context, PicVersionMgr& versions)
{
    if (!context.IsHalfSize())
        return;
    int asShotKept = -1; // not looked at yet
    for (unsigned int index = 0; index < versions.GetNumPicVersion(); ++index)
    {
        tavu_ostrel_utility::PictureVersion* version = versions.GetVersionByIndex(index);
        if (version == nullptr)
            continue;
        if (version->GetAdjuster().userSelectColorMode == tavu_morvane::ColorModeAsShot &&
            context.IsValidColorMode(tavu_morvane::ColorModeAsShot))
        {
            if (asShotKept < 0)
                asShotKept = keepsAsShotRecord(context) ? 1 : 0;
            if (asShotKept == 0)
                continue;
        }
        if (context.IsDevelopedFor(version->GetAdjuster(), 0))
            version->GetLargeScreenNail();
    }
}

} // namespace

XpSharedPtr<XpTiffTagManager> HfDocumentWriterImplKXF::getTiffTagManager()
{
    XpImageIoKXF_RAW io;
    return io.GetTiffTagManagerByPathname(GetOutputFileName());
}

long HfDocumentWriterImplKXF::storeWholeFile()
{
    HfDocument* document = getDocument().get();
    tavu_ostrel_utility::KXF* context = document->GetKXF();
    PicVersionMgr* target = context != nullptr ? context->GetPicVersionMgr() : nullptr;
    if (target == nullptr)
        return xperrImageNotSupported;

    // The context's versions are rewritten whole, so nobody may read them meanwhile.
    document->WriteLock();
    const auto direction = static_cast<xpRotateDirection>(document->GetImageInformation()->GetRotateDirection());
    XpStringT<char> date;
    if (const XpSharedPtr<XpTiffTagManager> tags = document->GetImageInformation()->GetTiffTagManager())
    {
        if (const XpTiffTagIFD* first = tags->GetNthIFD(0))
            date = first->FindAscii(kTagDateTimeOriginal, true);
    }
    target->SetCurrentVersionByIndex(0);
    for (unsigned int index = target->GetNumPicVersion(); index-- > 1;)
        target->DeleteVersionByIndex(index);
    long result = 0;
    HfVersionManager* versions = document->GetVersionManager();
    for (unsigned long index = 0; index < versions->GetVersionCount() && result == 0; ++index)
    {
        const XpSharedPtr<HfVersionData> version = versions->GetVersionByIndex(index);
        if (!version || version->GetVersionID() == versions->GetAsShotVersionID())
            continue;
        HfDevelopmentParameters parameters = version->GetDevelopmentParameters();
        const tavu_morvane::Adjuster* adjuster = parameters.GetCurrentAdjuster();
        if (adjuster == nullptr)
            continue;
        XpToneCurve curves[4];
        for (int channel = 0; channel < 4; ++channel)
        {
            if (const XpToneCurve* curve = parameters.GetToneCurve(static_cast<xpToneCurveType>(channel)))
                curves[channel] = *curve;
        }
        // The converter's records carry their screen-nails into the file.
        XpPixmapCache* screennail = nullptr;
        if (HfGetProgramKind() == HfProgramKind::Converter)
            if (const XpSharedPtr<XpPixmapCache> whole = version->GetFullThumbnail())
                screennail = static_cast<XpPixmapCache*>(whole->Clone());
        if (screennail != nullptr)
        {
            result = target->AddNewVersionWithScreenNail(*adjuster, curves, parameters.CopyShading(),
                                                         version->GetDateOriginal(), version->GetDateTime(), screennail);
            if (result != 0)
                delete screennail;
        }
        else
        {
            result = target->AddNewVersion(*adjuster, curves, parameters.CopyShading(), version->GetDateOriginal(),
                                           version->GetDateTime());
        }
        if (result == 0 && version->GetVersionID() == versions->GetCurrentVersionID())
            target->SetCurrentVersionByIndex(target->GetNumPicVersion() - 1);
    }
    beginProgress();
    const XpStringT<char> source = document->GetDataSrcPath();
    document->WriteUnlock();
    if (result != 0)
    {
        endProgress();
        return result;
    }
    takeShownScreenNails(*context, *target);

    result = XpImageIoKXF_RAW::SaveKX2_SaveAs(source, GetOutputFileName(), target, direction, text(date), this);
    endProgress();
    return result;
}
