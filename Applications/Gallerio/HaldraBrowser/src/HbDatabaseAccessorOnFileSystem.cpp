/*
 * Carries out the accessor's commands on plain files. The read commands fetch pixels through
 * m_fileIo, store the pixmap and a thumbnail state in the item, and return a result code;
 * checkContentsState later turns that state into an error code. Deleting a single item is done
 * here, while rotation, date, ranking, label and copy commands answer hbResultNotSupported. The
 * helpers below them keep the visible type list, post errors and questions to the user, and wrap
 * an in-place edit so that stale cached data is dropped and the thumbnail is read again.
 */
#include "HbDatabaseAccessorOnFileSystem.h"

#include <memory>

#include "HbCommandScheduler.h"
#include "PictureVersion.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XfNotificationManager.h"
#include "XpFile.h"
#include "XpFileOperation.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageLoader.h"
#include "XpPixmapTools.h"
#include "XpThread.h"

namespace
{

constexpr XpFileType kBurstJpeg = static_cast<XpFileType>(0x10000102);
constexpr XpFileType kThumbnailFile = static_cast<XpFileType>(0x10000105);
// Side in pixels of the square box that burst images and thumbnails derived from a large image are
// fitted into.
constexpr long kThumbnailSide = 160;
// Also bounds how long a waiting prompt takes to notice m_shutdown.
constexpr unsigned long kPromptStepMs = 100;
constexpr long kDispatchThreadRefused = 0x8201;

// Only bits 8 to 15 decide: 0x10000102 shifted right by 8 is 0x100001, whose low byte is 1.
// kThumbnailFile passes as well, so code that must tell the two apart has to test for it first.
bool IsJpegFamily(XpFileType type)
{
    return ((static_cast<unsigned long>(type) >> 8) & 0xFF) == 1;
}

} // namespace

HbDatabaseAccessorOnFileSystem::HbDatabaseAccessorOnFileSystem(HbCommandScheduler* scheduler,
                                                               HbContentsNotificationSender* sender,
                                                               const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper)
    : HbDatabaseAccessor(scheduler, sender, pixmapKeeper)
{
}

HbDatabaseAccessorOnFileSystem::~HbDatabaseAccessorOnFileSystem()
{
    // Ends the wait loop in showConfirmMessageReadOnly, which then answers hbAnswerNo.
    m_shutdown.store(true);
}

bool HbDatabaseAccessorOnFileSystem::IsReadOnly(XpSharedPtr<HbContents> item)
{
    return item && XpFileOperation::IsReadOnly(item->GetFilePath(0));
}

// Keeps a vanished file apart from one that is present but gives no picture. The test looks at
// file 0 even when the state is recorded for a numbered version.
void HbDatabaseAccessorOnFileSystem::markUnreadable(const XpSharedPtr<HbContents>& item, long version)
{
    item->SetThumbnailState(XpFileOperation::IsFileAvailable(item->GetFilePath(0)) ? ThumbnailUnreadable
                                                                                      : ThumbnailFileMissing,
                            version);
}

long HbDatabaseAccessorOnFileSystem::CommandReadFileInfo(XpSharedPtr<HbContents> item)
{
    if (!item)
        return hbResultNothingDone;
    const XpStringT<char> path = item->GetFilePath(0);
    // By the path's status, never by opening it: a FIFO in the folder must not block the decode thread.
    const long long size = XpFile::GetSize(path.GetBuffer());
    // A negative size means the status could not be read and is stored as 0.
    item->SetSize(size < 0 ? 0 : size);
    XpDateTime created;
    XpDateTime modified;
    if (XpFile::GetDateTime(path.GetBuffer(), &created, &modified, nullptr) == 0)
    {
        item->SetCreateDateTime(created);
        item->SetModifyDateTime(modified);
    }
    // These defaults stand for a file that IsZRW_v2 does not accept: one version, and that one
    // current.
    unsigned long count = 1;
    unsigned long current = 0;
    if (XpImageIoKXF_RAW::IsZRW_v2(path))
    {
        auto* versions = new tavu_ostrel_utility::ReadOnlyPicVersionMgr(path, false, 0);
        const unsigned long n = versions->GetNumPicVersion();
        const unsigned long i = versions->GetCurrentVersionIndex();
        // Both numbers are fetched before the manager is handed to the item, so nothing below uses
        // the pointer again.
        item->SetReadOnlyPicVersionMgr(versions);
        // The count is kept between 1 and kMostVersionItems, and a current index outside the kept
        // range falls back to 0. With n = 0 and i = 0 the item gets count 1 and current 0; with n
        // = 3 and i = 7 the current index becomes 0.
        count = n == 0 ? 1 : n < HbContents::kMostVersionItems ? n : HbContents::kMostVersionItems;
        current = i < count ? i : 0;
    }
    item->SetVersionCount(count);
    item->SetVersionCurrent(current);
    return hbResultFinished;
}

long HbDatabaseAccessorOnFileSystem::CommandReadTiffInfo(XpSharedPtr<HbContents>)
{
    return hbResultNothingDone;
}

long HbDatabaseAccessorOnFileSystem::CommandReadThumbnail(XpSharedPtr<HbContents> item, bool force)
{
    if (!item)
        return hbResultNothingDone;
    // A forced read throws away the cached images first, so if it then fails the item has no old
    // thumbnail to show. Without force an existing thumbnail ends the call before any file is
    // read. The index -1 is passed wherever no particular version is meant.
    if (force)
        item->InvalidateAllImages();
    else if (item->GetThumbnail(-1))
        return hbResultNoNewImage;

    XpSharedPtr<XpPixmapBase> pixmap;
    if (item->GetFileType(0) == kBurstJpeg)
    {
        // A burst image is scaled down from the file itself, so the result already counts as fine
        // and CommandReadFineThumbnail will not repeat the work.
        pixmap = m_fileIo.ReadResizedImage(item->GetFilePath(0), XpSizeTemplate<long>(kThumbnailSide, kThumbnailSide));
        if (pixmap)
            item->SetFineThumbnail(true);
    }
    else
    {
        // The loop keeps the last index of each kind, and -1 means none was found. An item whose
        // files are a raw image, a JPEG and a thumbnail file ends with jpegFile 1 and
        // thumbnailFile 2.
        long thumbnailFile = -1;
        long jpegFile = -1;
        const long count = item->GetFileCount();
        for (long i = 0; i < count; ++i)
        {
            const XpFileType type = item->GetFileType(i);
            // Tested before the JPEG family, because a thumbnail file would also pass IsJpegFamily
            // and be taken for the full picture.
            if (type == kThumbnailFile)
                thumbnailFile = i;
            else if (IsJpegFamily(type))
                jpegFile = i;
        }
        if (thumbnailFile >= 0)
        {
            pixmap = m_fileIo.ReadThumbnail(item->GetFilePath(thumbnailFile));
            // Leaves the item open to a later CommandReadFineThumbnail, which skips items already
            // marked fine.
            item->SetFineThumbnail(false);
        }
        if (!pixmap && jpegFile >= 0)
            pixmap = m_fileIo.ReadThumbnail(item, jpegFile);
        // The main file is the last resort, and is left out when index 0 was already tried above
        // as the thumbnail file or the JPEG.
        if (!pixmap && thumbnailFile != 0 && jpegFile != 0)
            pixmap = m_fileIo.ReadThumbnail(item, 0);
    }
    if (!pixmap)
    {
        markUnreadable(item, -1);
        return hbResultNoNewImage;
    }
    item->SetThumbnail(pixmap, -1);
    item->SetThumbnailState(ThumbnailLoaded, -1);
    return 0;
}

long HbDatabaseAccessorOnFileSystem::CommandReadVersionThumbnail(XpSharedPtr<HbContents> item, bool force,
                                                                 long version)
{
    if (!item)
        return hbResultNothingDone;
    // Force drops the images of the whole item, not just those of the requested version.
    if (force)
        item->InvalidateAllImages();
    else if (item->GetThumbnail(version))
        return hbResultNoNewImage;
    XpSharedPtr<XpPixmapBase> pixmap = m_fileIo.ReadVersionThumbnail(item, version);
    if (!pixmap)
    {
        markUnreadable(item, version);
        return hbResultNoNewImage;
    }
    item->SetThumbnail(pixmap, version);
    item->SetThumbnailState(ThumbnailLoaded, version);
    return 0;
}

long HbDatabaseAccessorOnFileSystem::CommandReadFineThumbnail(XpSharedPtr<HbContents> item, bool force)
{
    if (!item)
        return hbResultNothingDone;
    // Having a thumbnail is not enough to stop here: one that is not marked fine is read again and
    // replaced.
    if (force)
        item->InvalidateAllImages();
    else if (item->IsFineThumbnail() && item->GetThumbnail(-1))
        return hbResultNothingDone;
    XpSharedPtr<XpPixmapBase> pixmap = m_fileIo.ReadFineThumbnail(item->GetFilePath(0));
    // The second file is tried only after the first gives nothing; further files are not
    // consulted.
    if (!pixmap && item->GetFileCount() > 1)
        pixmap = m_fileIo.ReadFineThumbnail(item->GetFilePath(1));
    if (!pixmap)
    {
        markUnreadable(item, -1);
        return hbResultNoNewImage;
    }
    item->SetThumbnail(pixmap, -1);
    item->SetThumbnailState(ThumbnailLoaded, -1);
    item->SetFineThumbnail(true);
    return 0;
}

long HbDatabaseAccessorOnFileSystem::CommandReadLargeImage(XpSharedPtr<HbContents> item,
                                                           const XpSizeTemplate<long>& size, bool)
{
    if (!item)
        return hbResultNothingDone;
    // A fitted image touches the requested box on at least one side.
    XpSharedPtr<XpPixmapBase> large = item->GetLargeImage();
    // A 6000 by 4000 picture fitted into 1200 by 1200 is stored as 1200 by 800; its width equals
    // the box, so the same request again reads nothing.
    if (large && (large->Width() == size.w || large->Height() == size.h))
        return hbResultNothingDone;
    large = m_fileIo.ReadResizedImage(item->GetFilePath(0), size);
    if (!large)
    {
        if (XpFileOperation::IsFileAvailable(item->GetFilePath(0)))
            item->SetThumbnailState(ThumbnailUnreadable, -1);
        return hbResultNoNewImage;
    }
    item->SetLargeImage(large);
    // The pixels are already decoded, so a missing or coarse thumbnail is made from them without
    // another file read. A fine one that is loaded stays as it is.
    if (item->GetThumbnailState(-1) != ThumbnailLoaded || !item->IsFineThumbnail())
    {
        long w = 0;
        long h = 0;
        // Keeps the proportions: a large image of 1200 by 900 gives w = 160 and h = 120.
        XpRectTemplate<long>::GetFitRect(large->Width(), large->Height(), kThumbnailSide, kThumbnailSide, w, h);
        auto* thumbnail = new XpPixmapCache;
        // The file access gives display pixmaps only.
        const auto* source = dynamic_cast<const XpPixmapCache*>(large.get());
        // The raw pointer is owned here until the shared pointer takes it on success, and the
        // other branch deletes it. Failing to make the thumbnail does not fail the command, since
        // the large image is already stored.
        if (source != nullptr && thumbnail->Create(w, h) == 0 && XpPixmapTools::Resize(*thumbnail, *source) == 0)
        {
            XpPixmapTools::SharpnessFixed(*thumbnail);
            item->SetThumbnail(XpSharedPtr<XpPixmapBase>(thumbnail), -1);
            item->SetThumbnailState(ThumbnailLoaded, -1);
            item->SetFineThumbnail(true);
        }
        else
            delete thumbnail;
    }
    return 0;
}

long HbDatabaseAccessorOnFileSystem::CommandRotateImage(XpSharedPtr<HbContents>, xpRotateDirection)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandRotateImage(XpSharedPtr<HbContentsVector> items,
                                                        xpRotateDirection direction)
{
    // One failing item does not stop the rest, and a later success does not hide the failure,
    // because only nonzero results overwrite this value. A null or empty list gives 0.
    long last = 0;
    if (!items)
        return last;
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        const long result = CommandRotateImage(item, direction);
        if (result != 0)
            last = result;
    }
    return last;
}

long HbDatabaseAccessorOnFileSystem::CommandModifyDateTimeTag(XpSharedPtr<HbContents>, const XpDateTime&,
                                                              unsigned short)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandModifyDateTimeTag(XpSharedPtr<HbContentsVector>,
                                                              XpSharedPtr<std::vector<XpDateTime>>, unsigned short)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandChangeRanking(XpSharedPtr<HbContents>, HbRanking)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandDeleteContents(XpSharedPtr<HbContents> item)
{
    if (!item)
        return hbResultFinished;
    // The item leaves its parent only after the file is gone; when removal fails, the tree still
    // shows the item and the caller gets the error code.
    const long result = XpFileOperation::RemoveFile(item->GetFilePath(0), true, false, nullptr);
    if (result != 0)
        return result;
    if (XpSharedPtr<HbContents> parent = item->GetParent())
        parent->RemoveChild(item);
    return 0;
}

long HbDatabaseAccessorOnFileSystem::CommandDeleteContents(XpSharedPtr<HbContentsVector>)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandCopyContents(XpSharedPtr<HbContentsVector>, const XpStringT<char>&)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandToggleLabel(XpSharedPtr<HbContents>, HbLabel)
{
    return hbResultNotSupported;
}

long HbDatabaseAccessorOnFileSystem::CommandChangeLabel(XpSharedPtr<HbContents>, HbLabel)
{
    return hbResultNotSupported;
}

void HbDatabaseAccessorOnFileSystem::SetVisibleFileType(std::list<XpFileType>& types)
{
    // Keeps the caller's order and silently drops types that are not supported. The list is built
    // aside and swapped in, so the caller's list is left untouched.
    std::list<XpFileType> visible;
    for (XpFileType type : types)
    {
        for (XpFileType supported : m_supportedTypes)
        {
            if (supported == type)
            {
                visible.push_back(type);
                break;
            }
        }
    }
    m_visibleTypes.swap(visible);
}

void HbDatabaseAccessorOnFileSystem::SetVisibleFileTypeMask(XpFileType mask)
{
    // Just these two masks are accepted; with any other value the visible list stays as it was.
    if (mask != 0x10000000 && mask != 0x20000000)
        return;
    std::list<XpFileType> visible;
    for (XpFileType type : m_supportedTypes)
    {
        // A type stays visible when it shares the mask's bit: 0x10000102 is kept under 0x10000000
        // and dropped under 0x20000000.
        if ((static_cast<unsigned long>(type) & static_cast<unsigned long>(mask)) != 0)
            visible.push_back(type);
    }
    m_visibleTypes.swap(visible);
}

void HbDatabaseAccessorOnFileSystem::SetVisibleAllFileType()
{
    m_visibleTypes = m_supportedTypes;
}

void HbDatabaseAccessorOnFileSystem::postErrorNotification(long code, const XpStringT<char>& text)
{
    XpSharedPtr<XfNotificationError> error(
        new XfNotificationError(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
    // The string may have no buffer at all, so an empty text stands in for a null pointer.
    error->SetMessage(XfFindStringWithErrorCode(code, text.GetBuffer() != nullptr ? text.GetBuffer() : ""));
    XfPostNotify(error);
}

long HbDatabaseAccessorOnFileSystem::showConfirmMessageReadOnly(long& answer, const char* key,
                                                                const XpStringT<char>& argument, bool twoButtons)
{
    // The answer is both input and output: a caller that passes the same variable for a run of
    // files is not asked again once the user has chosen hbAnswerAlways.
    if (answer == hbAnswerAlways)
        return 0;
    // The answer comes through a later delivery on this very thread: waiting here would never end.
    if (XfIsNotificationDispatchThread())
        return kDispatchThreadRefused;
    // Without an application nobody could ever answer.
    if (XfGetNotificationManager() == nullptr)
    {
        answer = hbAnswerNo;
        return 0;
    }
    XpSharedPtr<XfNotificationWarning> warning(
        new XfNotificationWarning(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
    warning->SetMessage(XfFindStringWithArgs(key, argument.GetBuffer() != nullptr ? argument.GetBuffer() : ""));
    warning->SetPromptType(twoButtons ? 12 : 124);
    XfPostNotify(warning);
    // Blocks the calling thread until another thread completes the warning. The shared pointer
    // held here keeps the object alive for polling, even if the notification side has already let
    // go of it.
    while (!warning->WasCompleted())
    {
        if (m_shutdown.load())
        {
            answer = hbAnswerNo;
            return 0;
        }
        XpThreadSleep(kPromptStepMs);
    }
    answer = warning->GetCompleteCode();
    return 0;
}

long HbDatabaseAccessorOnFileSystem::modifyDateTimeTag(const XpStringT<char>& path, const XpDateTime& dateTime,
                                                       unsigned short tag)
{
    // The two tag numbers are TIFF DateTime and Exif DateTimeOriginal. Any other tag leaves the
    // file alone and reports hbResultFinished.
    if (tag == 306)
        return m_fileIo.SetTiffDateTimeByPathname(path, dateTime);
    if (tag == 36867)
        return m_fileIo.SetTiffDateTimeOriginalByPathname(path, dateTime);
    return hbResultFinished;
}

long HbDatabaseAccessorOnFileSystem::checkContentsState(XpSharedPtr<HbContents> item)
{
    if (!item)
        return hbResultFileNotFound;
    // A state recorded by an earlier read answers without touching the file. Only an undetermined
    // state goes on to check that the file exists and then to try a thumbnail, whose pixels are
    // discarded.
    switch (item->GetThumbnailState(-1))
    {
    case ThumbnailFileMissing:
        return hbResultFileNotFound;
    case ThumbnailUnreadable:
        return hbResultFileFailed;
    case ThumbnailLoaded:
        return 0;
    default:
        if (!XpFileOperation::IsFileAvailable(item->GetFilePath(0)))
            return hbResultFileNotFound;
        return m_fileIo.ReadThumbnail(item->GetFilePath(0)) ? 0L : long(hbResultFileFailed);
    }
}

long HbDatabaseAccessorOnFileSystem::editInPlace(const XpSharedPtr<HbContents>& item,
                                                 const std::function<long(const XpStringT<char>&)>& edit)
{
    if (!item)
        return hbResultNothingDone;
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    items->push_back(item);
    // Queued commands for this item are cancelled before the edit, so they do not start reading a
    // file that is being changed. The one-element list exists because the queue takes a list.
    if (HbCommandScheduler* scheduler = GetCommandScheduler())
        scheduler->GetCommandQueue().CancelNormalCommands(items, 0);
    const XpStringT<char> path = item->GetFilePath(0);
    const long result = edit(path);
    // The loader's cached property still holds the old values, and a read running meanwhile may have
    // seen half an edit: both are read anew.
    if (st_pImageLoader)
        st_pImageLoader->ReleaseInstance(path);
    item->InvalidateAllImages();
    // Queued at the front with reload set, so the new thumbnail does not wait behind other reads.
    // This happens after a failed edit too, as the file may have been partly changed; the caller
    // gets the edit's result, not that of the queueing.
    EnumContentsProperty(item, HbCommand::ReadThumbnail, true, true, -1);
    return result;
}
