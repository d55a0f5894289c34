/*
 * Keeps the browser's table of image items and carries out the commands that add, change, rotate
 * and remove them. An insert passes the image limit, the file check and the loader before the item
 * enters m_flat, is read through EnumContents and is counted. Changes are made to the item first
 * and then announced through the notification sender. Two counters are kept apart: the insert
 * count, guarded by m_section, and the atomic accumulated count of images, where -1 means the
 * limit was reached and inserts are refused.
 */
#include "GaDatabaseAccessor.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HbCommandContents.h"
#include "HbContentsNotificationSender.h"
#include "HbPixmapKeeper.h"
#include "PictureVersion.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpImageLoader.h"
#include "plat/SystemInfo.h"

namespace
{

using Text = XpStringT<char>;

// Prompt types of the two messages.
constexpr long kPromptError = 0x2001;
constexpr long kPromptWarning = 0x2004;

std::string Plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Regular files only: a FIFO or a device could block the first read of it for good.
bool IsRegularFile(const Text& path)
{
    struct stat st{};
    return ::stat(Plain(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Gives the number an insert adds to the accumulated count. It is 0 without a loader or property,
// and otherwise lies between 1 and kMostVersionItems: a file reporting no versions still counts as
// one image.
long GetVersionCount(const XpStringT<char>& path)
{
    if (!st_pImageLoader)
        return 0;
    XpSharedPtr<XpImageProperty> property;
    try
    {
        // Inserted files were registered by the loader's Ready: no thumbnail is decoded for the count.
        property = st_pImageLoader->FindImageProperty(path);
        if (!property)
            property = st_pImageLoader->GetImageProperty(path);
    }
    catch (long)
    {
        return 1; // registered, though unreadable: one image
    }
    if (!property)
        return 0;
    // Counted as the items they show as.
    const long versions = property->GetZRWv2Version();
    const long shown = static_cast<long>(HbContents::kMostVersionItems);
    return versions <= 0 ? 1 : versions < shown ? versions : shown;
}

GaDatabaseAccessor::GaDatabaseAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                                       const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper)
    : HbDatabaseAccessorOnFileSystem(scheduler, sender, pixmapKeeper)
{
}

GaDatabaseAccessor::~GaDatabaseAccessor() = default;

HbCTP GaDatabaseAccessor::constructCTPFromPath(const XpStringT<char>& path)
{
    return HbCTP(path);
}

bool GaDatabaseAccessor::IsFilePathCTP(const HbCTP& path)
{
    return path.GetCount() == 1;
}

XpStringT<char> GaDatabaseAccessor::FilePathFromCTP(const HbCTP& path)
{
    return path.GetCount() == 1 ? path.Get(0) : Text();
}

bool GaDatabaseAccessor::ContentsContains(const HbCTP& path)
{
    return m_flat.Contains(path);
}

XpSharedPtr<HbContents> GaDatabaseAccessor::ContentsGet(const HbCTP& path)
{
    XpSharedPtr<HbContents> item;
    m_flat.TryGet(path, item);
    return item;
}

// Returns a copy of the list, so callers can walk it without holding the table's lock. The lock
// spans both the count and the walk, which keeps the reserved size and the items in step.
XpSharedPtr<HbContentsVector> GaDatabaseAccessor::ContentsGetAll()
{
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    m_flat.Lock();
    items->reserve(std::size_t(m_flat.Count()));
    for (HbContentsFlatIterator it = m_flat.Iterator(); it.hasNext();)
        items->push_back(it.next());
    m_flat.Unlock();
    return items;
}

// Walks the whole table, since items are looked up there by path and not by ID. The result is
// empty when no item carries the ID.
XpSharedPtr<HbContents> GaDatabaseAccessor::FindContentsByID(long id)
{
    XpSharedPtr<HbContents> found;
    m_flat.Lock();
    for (HbContentsFlatIterator it = m_flat.Iterator(); it.hasNext();)
    {
        XpSharedPtr<HbContents> item = it.next();
        if (item && item->GetContentID() == id)
        {
            found = item;
            break;
        }
    }
    m_flat.Unlock();
    return found;
}

XpSharedPtr<HbDatabaseView> GaDatabaseAccessor::CreateViewOnAllContents()
{
    return XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&m_flat));
}

// Builds an item that is not yet in the table; the caller has to add it. An empty result from
// createContents is passed on.
XpSharedPtr<HbContents> GaDatabaseAccessor::constructContents(const XpStringT<char>& path, long id)
{
    XpSharedPtr<HbContents> item = createContents(path);
    if (!item)
        return item;
    const XpFileType type = XpFormatChecker::GetFileTypeQuickly(path);
    item->SetFilePathAndType(path, type, 0);
    item->SetContentID(id);
    return item;
}

// More than a query: a visible regular file that is not yet in the table is added to it.
// InsertContent relies on this to create its item. The lock covers the test and the add together,
// so no other thread can add the same path in between.
bool GaDatabaseAccessor::IsExistContents(const HbCTP& path)
{
    m_flat.Lock();
    bool exists = m_flat.Contains(path);
    if (!exists && IsFilePathCTP(path))
    {
        const Text file = FilePathFromCTP(path);
        if (IsRegularFile(file) && IsVisibleFileType(XpFormatChecker::GetFileTypeQuickly(file)))
        {
            XpSharedPtr<HbContents> item = constructContents(file, m_flat.AllocNewContentID());
            XpSharedPtr<HbContents> stored;
            if (item)
                m_flat.TryAddNew(item, stored);
            // Asks the table again instead of assuming success, so a failed construction or add is
            // reported as not existing.
            exists = m_flat.Contains(path);
        }
    }
    m_flat.Unlock();
    return exists;
}

long GaDatabaseAccessor::imageLimit() const
{
    std::uint64_t bytes = m_memoryForTesting.load();
    if (bytes == 0)
        bytes = plat::PhysicalMemoryBytes();
    // The shift turns bytes into MiB. 512 MiB gives 512, below 1024, and so 1000 images; 8 GiB
    // gives 8192 and so 2000.
    return (bytes >> 20) < 1024 ? 1000 : 2000;
}

// Tells whether another image may be inserted, and closes the gate when the limit is met. With a
// limit of 1000, a count of 999 passes and 1000 closes it. The test comes before the file's
// versions are counted, so a file with 5 versions accepted at 999 brings the count to 1004, and
// the next call closes the gate.
bool GaDatabaseAccessor::TestAccumulatedContentsCount()
{
    long count = m_accumulatedCount.load();
    if (count == -1)
        return false;
    const long limit = imageLimit();
    while (count != -1)
    {
        if (count < limit)
            return true;
        // Only the one thread that closes the gate shows the message.
        if (m_accumulatedCount.compare_exchange_weak(count, -1))
        {
            showMessage(kPromptError, "Errors/Memory/1");
            return false;
        }
    }
    return false;
}

void GaDatabaseAccessor::addToAccumulatedCount(long count)
{
    long current = m_accumulatedCount.load();
    // Stops at -1, so an insert that finishes late cannot turn the closed gate back into an
    // ordinary count.
    while (current != -1 && !m_accumulatedCount.compare_exchange_weak(current, current + count))
    {
    }
}

long GaDatabaseAccessor::incrementInsertContentsCount()
{
    XpSingleLock lock(&m_section);
    return ++m_insertCount;
}

long GaDatabaseAccessor::decrementInsertContentsCount()
{
    XpSingleLock lock(&m_section);
    // The count stays at zero when there are more decrements than increments.
    if (m_insertCount > 0)
        --m_insertCount;
    return m_insertCount;
}

long GaDatabaseAccessor::GetInsertContentsCount()
{
    XpSingleLock lock(&m_section);
    return m_insertCount;
}

bool GaDatabaseAccessor::InsertContent(const XpStringT<char>& path)
{
    const HbCTP ctp = constructCTPFromPath(path);
    if (!TestAccumulatedContentsCount())
        return false;
    // The regular file test must come before Ready, which may open the file. Ready must in turn
    // succeed before GetVersionCount below, which looks up what it registered.
    if (!IsRegularFile(path) || !st_pImageLoader || !st_pImageLoader->Ready(path))
        return false;
    if (!IsExistContents(ctp) || EnumContents(ctp, 0) != 0)
        return false;
    incrementInsertContentsCount();
    addToAccumulatedCount(GetVersionCount(path));
    return true;
}

// Adds a file under the content ID and data of a stored item. Unlike the other overload it refuses
// a path that is already in the table. The caller's storedItem is itself changed, because it
// receives the lens and model read from the file.
bool GaDatabaseAccessor::InsertContent(const XpStringT<char>& path, const XpSharedPtr<HbContents>& storedItem)
{
    if (!storedItem || !TestAccumulatedContentsCount())
        return false;
    const HbCTP ctp = constructCTPFromPath(path);
    if (!IsRegularFile(path) || !st_pImageLoader || !st_pImageLoader->Ready(path) || m_flat.Contains(ctp))
        return false;
    const long id = storedItem->GetContentID();
    m_flat.ForceAllocContentID(id);
    XpSharedPtr<HbContents> fresh = constructContents(path, id);
    if (fresh)
    {
        // The file's current lens and model win over the stored ones.
        storedItem->SetLensName(fresh->GetLensName());
        storedItem->SetModel(fresh->GetModel());
        XpSharedPtr<HbContents> stored;
        if (m_flat.TryAddNew(fresh, stored))
            fresh->CopyData(*storedItem);
    }
    if (EnumContents(ctp, 0) != 0)
        return false;
    incrementInsertContentsCount();
    addToAccumulatedCount(GetVersionCount(path));
    return true;
}

// Walks a folder depth first and returns true if at least one file was inserted. A file that
// cannot be inserted does not stop the walk. The caller owns warned, so passing the same flag to
// several calls gives one warning for all of them.
bool GaDatabaseAccessor::InsertContentInDirectory(const XpStringT<char>& folder, bool recursive, bool& warned)
{
    // One frame per folder being walked, so depth costs memory, never stack; a folder met again
    // (through a link, or a loop of them) is not entered twice.
    struct Frame
    {
        std::string path;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    // Device and inode identify a folder whatever path leads to it, which a comparison of path
    // strings could not do.
    std::set<std::pair<dev_t, ino_t>> visited;
    auto open = [&](const std::string& path, Frame& frame) -> bool
    {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (!visited.insert({st.st_dev, st.st_ino}).second)
            return false;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr)
            return false;
        frame.path = path;
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                frame.names.push_back(name);
        }
        ::closedir(dir);
        // readdir promises no order, so sorting makes the insert order repeatable. The comparison
        // is by bytes: "B.jpg" comes before "a.jpg".
        std::sort(frame.names.begin(), frame.names.end());
        return true;
    };

    std::vector<Frame> stack(1);
    if (!open(Plain(folder), stack.back()))
        return false;
    bool inserted = false;
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.next == frame.names.size())
        {
            // This destroys the frame that the reference names, so the loop has to start over and
            // fetch the parent again.
            stack.pop_back();
            continue;
        }
        // The index moves on before a child can be pushed, so the parent resumes at the following
        // name. For a.jpg, b and c.jpg, the contents of folder b are inserted between the two
        // files.
        const std::string name = frame.names[frame.next++];
        const std::string path = frame.path + (frame.path.ends_with('/') ? "" : "/") + name;
        struct stat st{};
        // stat follows links, so a link to a folder is treated as a folder here.
        const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isFolder)
        {
            if (!recursive)
                continue;
            Frame child;
            if (open(path, child))
                stack.push_back(std::move(child)); // `frame` is not used past this point
            continue;
        }
        // Files with a leading dot are passed over without a warning. Folders were dealt with
        // above, so a recursive walk does enter those with such names.
        if (name.front() == '.')
            continue;
        if (InsertContent(Text(path.c_str())))
        {
            inserted = true;
        }
        else if (!warned)
        {
            // The gate is asked again only to find the reason for the refusal: closed means the
            // image limit, open means the file itself was not accepted.
            showMessage(kPromptWarning,
                        TestAccumulatedContentsCount() ? "Warnings/Contents/ImportUnknownFile" : "Errors/Memory/1");
            warned = true;
        }
    }
    return inserted;
}

bool GaDatabaseAccessor::UpdateContent(const HbCTP& path)
{
    return EnumContents(path, 0) == 0;
}

void GaDatabaseAccessor::postDeleted(const XpSharedPtr<HbContentsVector>& items, long detail)
{
    if (HbContentsNotificationSender* sender = GetContentsNotificationSender())
        sender->PostNotification(
            new HbContentsNotification(CNTypeDelete, CNStateDone, XpSharedPtr<HbContents>(), items, detail, HbCTP()));
}

void GaDatabaseAccessor::postUpdated(const XpSharedPtr<HbContents>& item, long detail)
{
    if (HbContentsNotificationSender* sender = GetContentsNotificationSender())
        sender->PostNotification(new HbContentsNotification(CNTypeUpdate, CNStateDone, item,
                                                            XpSharedPtr<HbContentsVector>(new HbContentsVector),
                                                            detail, HbCTP()));
}

// Fetches the item before removing it, because the notification has to carry it after it has left
// the table. Both happen under one lock, and posting waits until the lock is released.
long GaDatabaseAccessor::RemoveContents(const HbCTP& path)
{
    XpSharedPtr<HbContents> item;
    m_flat.Lock();
    const bool removed = m_flat.TryGet(path, item) && m_flat.Remove(path);
    m_flat.Unlock();
    if (!removed)
        return gaResultNotInTable;
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    items->push_back(item);
    postDeleted(items, hbDetailRemoved);
    return 0;
}

void GaDatabaseAccessor::ClearContents()
{
    m_flat.Lock();
    // ContentsGetAll takes the table's lock again while it is held here. Keeping the outer lock
    // until Clear is done ensures that no item is added after the snapshot and then cleared
    // without being reported.
    XpSharedPtr<HbContentsVector> items = ContentsGetAll();
    m_flat.Clear();
    m_flat.Unlock();
    if (!items->empty())
        postDeleted(items, hbDetailAllCleared);
}

long GaDatabaseAccessor::CommandEnumContents(XpSharedPtr<HbContents> item, EnumType)
{
    CommandReadFileInfo(item);
    CommandReadTiffInfo(item);
    return 0;
}

// Sets the ranking in the item and, if the file's type has an image I/O, in the file as well.
// Without one the change stays in memory, and the update is posted all the same.
long GaDatabaseAccessor::CommandChangeRanking(XpSharedPtr<HbContents> item, HbRanking ranking)
{
    if (!item)
        return hbResultNothingDone;
    item->SetRanking(ranking);
    if (XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(item->GetFileType(0)))
    {
        // Rankings 0 to 4 become file ratings 1 to 5, so ranking 2 is written as 3. Any other
        // ranking is written as 0.
        const unsigned long rate = ranking >= 0 && ranking <= 4 ? static_cast<unsigned long>(ranking + 1) : 0;
        io->SetRating(item->GetFilePath(0), rate);
    }
    postUpdated(item, 0);
    return 0;
}

// The label is kept in the item alone; unlike a ranking, nothing is written to the image file
// here.
long GaDatabaseAccessor::CommandChangeLabel(XpSharedPtr<HbContents> item, HbLabel label)
{
    if (!item)
        return hbResultNothingDone;
    item->SetLabel(label);
    postUpdated(item, 0);
    return 0;
}

long GaDatabaseAccessor::CommandToggleLabel(XpSharedPtr<HbContents> item, HbLabel label)
{
    if (!item)
        return hbResultNothingDone;
    item->ToggleLabel(label);
    postUpdated(item, 0);
    return 0;
}

// Rotates the file first and returns its error before any cached state is touched. After success
// the TIFF information is read again and the cached images are dropped, so that by the time the
// update is posted the old orientation is no longer served.
long GaDatabaseAccessor::CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction)
{
    if (!item)
        return hbResultNothingDone;
    const long result = GetFileIo().RotateRelativeByPathname(item->GetFilePath(0), direction);
    if (result != 0)
        return result;
    CommandReadTiffInfo(item);
    if (XpSharedPtr<HbPixmapKeeper> keeper = item->GetPixmapKeeper())
    {
        // Keyed by the (version, id) pair: an id at or above 2^24 meets no other item's entries.
        const long id = item->GetContentID();
        // A count of ~0UL is taken as one version. Cast directly to long it would be -1, and the
        // loop would leave the thumbnail of version 0 registered.
        const long versions = long(item->GetVersionCount() == ~0UL ? 1 : item->GetVersionCount());
        for (long version = 0; version < versions; ++version)
            keeper->UnRegistThumbnail(version, id);
        keeper->UnRegistLargeImage(id);
        keeper->UnRegistHugeImage(id);
    }
    item->InvalidateAllImages();
    if (XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> versions = item->GetReadOnlyPicVersionMgr())
        versions->RotateReadOnlyPicVersionMgr(direction);
    postUpdated(item, hbDetailRotated);
    return 0;
}

void GaDatabaseAccessor::enumSupportedTypes(std::list<XpFileType>& types)
{
    // Assignment replaces whatever the caller's list held.
    types = {xpFileTypeJpegByExtension, xpFileTypeJpeg, xpFileTypeTiff, xpFileTypeKxf, xpFileTypeKx2, xpFileTypeZrw};
}

long GaDatabaseAccessor::CommandReadVersionThumbnails(XpSharedPtr<HbContents>, bool)
{
    return hbResultNotSupported;
}

void GaDatabaseAccessor::showMessage(long promptType, const char* key)
{
    // Both types carry the warning severity, which the class sets.
    XpSharedPtr<XfNotificationWarning> message(
        new XfNotificationWarning(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
    message->SetMessage(XfFindString(key));
    message->SetPromptType(xfNotificationPromptType(promptType));
    XfPostNotify(message);
}
