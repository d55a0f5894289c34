/*
 * Serves one flat folder as a contents database, holding its files in two places: a table that
 * answers lookups by CTP and the folder item's child list that answers listings. Enumeration fills
 * both and removal clears both, so any change to one has to be matched in the other. Thumbnail and
 * large-image reads are logged under their own lock before the base class does the work, while
 * rotation and date changes hand the base's in-place edit a small function to run on the file's
 * path.
 */
#include "FolderAccessor.h"
#include "HbTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "XpFormatChecker.h"

namespace
{

using hbtest::S;

// A folder item: the enumerated files are its children.
class FolderItem : public HbContents
{
public:
    FolderItem(const XpStringT<char>& name, const XpStringT<char>& path)
        : HbContents(name, XpSharedPtr<HbContents>(), path)
    {
    }
    // Hands out a new vector copied under the lock, so a caller can iterate or sort it while files
    // are being added or removed. The copy shares the items themselves but does not follow later
    // changes to the list.
    XpSharedPtr<HbContentsVector> GetChildren() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return XpSharedPtr<HbContentsVector>(new HbContentsVector(m_children));
    }
    long AddChild(const XpSharedPtr<HbContents>& item) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_children.push_back(item);
        return 0;
    }
    // An item that is not a child yields hbResultNoChange and leaves the list as it was.
    long RemoveChild(const XpSharedPtr<HbContents>& item) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = std::find(m_children.begin(), m_children.end(), item);
        if (found == m_children.end())
            return hbResultNoChange;
        m_children.erase(found);
        return 0;
    }
    long ClearChildren() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_children.clear();
        return 0;
    }

private:
    std::mutex m_lock;
    HbContentsVector m_children;
};

} // namespace

// The folder is entered in the table at once, because an enumeration names it by its CTP and a
// lookup must find it before any file is known.
FolderAccessor::FolderAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                               const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper, const std::string& folder)
    : HbDatabaseAccessorOnFileSystem(scheduler, sender, pixmapKeeper), m_path(folder),
      m_folder(new FolderItem(S(folder), S(folder)))
{
    XpSharedPtr<HbContents> stored;
    m_table.TryAddNew(m_folder, stored);
}

FolderAccessor::~FolderAccessor() = default;

HbCTP FolderAccessor::GetFolderCTP() const
{
    return m_folder->GetCTP();
}

// The table holds nothing but the folder and its files, so the answer does not depend on the CTP.
bool FolderAccessor::IsFilePathCTP(const HbCTP&)
{
    return true;
}

// An unknown CTP gives an empty string.
XpStringT<char> FolderAccessor::FilePathFromCTP(const HbCTP& path)
{
    XpSharedPtr<HbContents> item;
    return m_table.TryGet(path, item) ? item->GetFilePath(0) : XpStringT<char>();
}

bool FolderAccessor::ContentsContains(const HbCTP& path)
{
    return m_table.Contains(path);
}

// The result stays a null pointer when the table has no such entry; RemoveContents relies on that.
XpSharedPtr<HbContents> FolderAccessor::ContentsGet(const HbCTP& path)
{
    XpSharedPtr<HbContents> item;
    m_table.TryGet(path, item);
    return item;
}

XpSharedPtr<HbContentsVector> FolderAccessor::ContentsGetAll()
{
    return m_folder->GetChildren();
}

bool FolderAccessor::IsExistContents(const HbCTP& path)
{
    return m_table.Contains(path);
}

// Refuses the folder itself, since enumeration and listing both depend on it staying in place. The
// local pointer keeps the item alive until it has left both the child list and the table.
long FolderAccessor::RemoveContents(const HbCTP& path)
{
    XpSharedPtr<HbContents> item = ContentsGet(path);
    if (!item || item == m_folder)
        return hbResultNothingDone;
    m_folder->RemoveChild(item);
    m_table.Remove(path);
    return 0;
}

// Lists the folder's direct files in name order; subfolders are skipped. An abort returns early
// and keeps the files added so far.
long FolderAccessor::CommandEnumContents(XpSharedPtr<HbContents> item, EnumType)
{
    if (item != m_folder)
        return hbResultNothingDone;
    DIR* dir = ::opendir(m_path.c_str());
    if (dir == nullptr)
        return hbResultFileNotFound;
    // All names are collected before any file is opened, so the directory handle is already closed
    // when an abort leaves the loop below.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting makes the order of children and content IDs
    // repeatable. The comparison is by bytes: "B.jpg" comes before "a.jpg".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        if (IsEnumAborted())
            return 0xC203;
        const std::string path = m_path + "/" + name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A link is shown as the file it names, but never entered when it names a folder.
        struct stat target{};
        // A link whose target is missing fails stat, so it is not skipped here and goes on to the
        // type check.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            continue;
        const XpFileType type = XpFormatChecker::GetFileTypeQuickly(S(path));
        if (!IsVisibleFileType(type))
            continue;
        XpSharedPtr<HbContents> child = createContents(S(path));
        child->SetFilePathAndType(S(path), type, 0);
        // The file's information is read before the item enters the table, where other callers can
        // find it.
        CommandReadFileInfo(child);
        XpSharedPtr<HbContents> stored;
        // An item the table does not accept gets neither a content ID nor a place among the
        // children, so enumerating again does not list a file twice.
        if (!m_table.TryAddNew(child, stored))
            continue;
        child->SetContentID(m_table.AllocNewContentID());
        m_folder->AddChild(child);
    }
    return 0;
}

// Logs the kind and the last path component: for 'T' and "/pics/a.jpg" the last slash is at 5, so
// the entry is "T a.jpg". A null item or null path buffer is logged with an empty name.
void FolderAccessor::record(char kind, const XpSharedPtr<HbContents>& item)
{
    std::lock_guard<std::mutex> hold(m_readsLock);
    std::string name = item && item->GetFilePath(0).GetBuffer() != nullptr ? item->GetFilePath(0).GetBuffer() : "";
    const size_t slash = name.rfind('/');
    m_reads.push_back(std::string(1, kind) + " " + (slash == std::string::npos ? name : name.substr(slash + 1)));
}

// Swapping empties the log in the same locked step that takes it, so a read recorded meanwhile
// lands in either this result or the next, never in both.
std::vector<std::string> FolderAccessor::TakeReads()
{
    std::lock_guard<std::mutex> hold(m_readsLock);
    std::vector<std::string> reads;
    reads.swap(m_reads);
    return reads;
}

// Recorded before the base call, so the log shows attempts, including those that fail.
long FolderAccessor::CommandReadThumbnail(XpSharedPtr<HbContents> item, bool force)
{
    record('T', item);
    return HbDatabaseAccessorOnFileSystem::CommandReadThumbnail(item, force);
}

long FolderAccessor::CommandReadLargeImage(XpSharedPtr<HbContents> item, const XpSizeTemplate<long>& size,
                                           bool flag)
{
    record('L', item);
    return HbDatabaseAccessorOnFileSystem::CommandReadLargeImage(item, size, flag);
}

// The function captures the direction by reference, so it is valid only while this call runs.
long FolderAccessor::CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction)
{
    return editInPlace(item, [&](const XpStringT<char>& path)
                       { return GetFileIo().RotateRelativeByPathname(path, direction); });
}

long FolderAccessor::CommandModifyDateTimeTag(XpSharedPtr<HbContents> item, const XpDateTime& dateTime,
                                              unsigned short tag)
{
    return editInPlace(item, [&](const XpStringT<char>& path) { return modifyDateTimeTag(path, dateTime, tag); });
}

// The entry is dropped only after the base reports success; a failed delete leaves the file
// listed.
long FolderAccessor::CommandDeleteContents(XpSharedPtr<HbContents> item)
{
    // Files are top items of the table (keyed by their path), so the folder is not their parent: it
    // forgets them itself.
    const long result = HbDatabaseAccessorOnFileSystem::CommandDeleteContents(item);
    if (result == 0 && item)
        RemoveContents(item->GetCTP());
    return result;
}

// Assignment replaces whatever the list held before.
void FolderAccessor::enumSupportedTypes(std::list<XpFileType>& types)
{
    types = {xpFileTypeJpegByExtension, xpFileTypeJpegThumbnail, xpFileTypeTiff, xpFileTypeKxf,
             xpFileTypeKx2, xpFileTypeZrw};
}

// Tries every version even when some fail. With three versions of which only version 1 reads, the
// result is 0; with no versions or no success it is hbResultNoNewImage.
long FolderAccessor::CommandReadVersionThumbnails(XpSharedPtr<HbContents> item, bool force)
{
    if (!item)
        return hbResultNothingDone;
    long last = hbResultNoNewImage;
    const long count = long(item->GetVersionCount());
    for (long version = 0; version < count; ++version)
    {
        if (CommandReadVersionThumbnail(item, force, version) == 0)
            last = 0;
    }
    return last;
}
