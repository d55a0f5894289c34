/*
 * Keeps a cropped copy of a pixmap that can move between memory and a file of its own in a folder
 * shared by the process. Initialize with a pixmap makes the crop; the forDiskCache_ calls then
 * write it, drop it from memory, load it back or delete its file, with m_state following. They do
 * not enforce an order: the pixels survive a page-out only if forDiskCache_createDiskCache
 * succeeded before. The folder path, the chosen flag and the list of live files are guarded by
 * folderMutex; an object's own members have no lock here.
 */
#include "XpDiskCachedPixmapBase.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "XpDebugHooks.h"
#include "XpDiskCacheFile.h"
#include "plat/StandardFolders.h"

namespace
{
// Function-local statics are built on first use, so objects created during start-up can already
// rely on them.
std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by folderMutex.
std::string& folderPath()
{
    static std::string path;
    return path;
}

// The files of live entries: a start-up cleaning never takes them.
std::set<std::string>& livePaths()
{
    static std::set<std::string> paths;
    return paths;
}

// Separate from the path because a chosen path may be empty; GetDirectoryPath must then return it
// rather than fall back to the temporary folder.
bool& folderChosen()
{
    static bool chosen = false;
    return chosen;
}

unsigned long nextFileNumber()
{
    // Starts at 1 because number 0 would give the name "0", which IsCacheFileName refuses. Relaxed
    // order is enough, as only uniqueness matters.
    static std::atomic<unsigned long> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string cacheFolderIn(const std::string& folder)
{
    if (folder.empty())
        return std::string();
    std::string path = folder;
    // With the slash added when absent, "/a" and "/a/" give the same path, and Initialize does not
    // take them for a change of folder.
    if (path.back() != '/')
        path += '/';
    return path + XpDiskCachedPixmapBase::folderName;
}
} // namespace

// The choice stands even when the folder cannot be prepared and false is returned; a later
// forDiskCache_createDiskCache tries to prepare it again.
bool XpDiskCachedPixmapBase::Initialize(XpStringT<char> folder)
{
    const std::string path = cacheFolderIn(folder.IsEmpty() ? std::string() : std::string(folder.GetBuffer()));
    std::lock_guard<std::mutex> hold(folderMutex());
    const std::string previous = folderChosen() ? folderPath() : std::string();
    if (!previous.empty() && previous != path)
        XpDiskCacheFile::CleanFolder(previous, true);
    folderPath() = path;
    folderChosen() = true;
    if (!XpDiskCacheFile::PrepareFolder(path))
        return false;
    // Files of a run that ended without quitting are never read: their names come back in this run.
    XpDiskCacheFile::CleanFolder(path, false, &livePaths());
    return true;
}

// No keep list is passed, so the files of entries still alive go too. The chosen path itself is
// kept.
void XpDiskCachedPixmapBase::Finalize()
{
    std::lock_guard<std::mutex> hold(folderMutex());
    if (folderChosen())
        XpDiskCacheFile::CleanFolder(folderPath(), true);
}

XpStringT<char> XpDiskCachedPixmapBase::GetDirectoryPath()
{
    {
        std::lock_guard<std::mutex> hold(folderMutex());
        if (folderChosen())
            return XpStringT<char>(folderPath().c_str());
    }
    const std::string temporary = plat::TemporaryFolder();
    {
        std::lock_guard<std::mutex> hold(folderMutex());
        if (folderChosen()) // set by another thread meanwhile
            return XpStringT<char>(folderPath().c_str());
    }
    // Initialize takes folderMutex itself, and one thread cannot lock a std::mutex twice, so the
    // blocks above end before this call.
    Initialize(XpStringT<char>(temporary.c_str()));
    std::lock_guard<std::mutex> hold(folderMutex());
    return XpStringT<char>(folderPath().c_str());
}

XpDiskCachedPixmapBase::XpDiskCachedPixmapBase() : m_number(nextFileNumber()) {}

XpDiskCachedPixmapBase::~XpDiskCachedPixmapBase()
{
    removeWrittenFile();
}

// The name follows from m_number alone and says nothing about whether the file exists.
XpStringT<char> XpDiskCachedPixmapBase::GetCacheFilename() const
{
    const XpStringT<char> folder = GetDirectoryPath();
    if (folder.IsEmpty())
        return XpStringT<char>();
    const std::string path = std::string(folder.GetBuffer()) + "/" + XpDiskCacheFile::FileName(m_number);
    return XpStringT<char>(path.c_str());
}

bool XpDiskCachedPixmapBase::Initialize(const XpSharedPtr<XpPixmapBase>& pixmap, XpRectTemplate<long> rect)
{
    // The registered callback runs while the old pixels and file are still in place; only then are
    // they given up.
    if (m_invalidate)
        m_invalidate(m_signal);
    m_state = stateInvalid;
    removeWrittenFile();
    const auto* source = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    if (!source || !XpPixmapHoldsPixels(*source) || rect.IsEmpty())
    {
        m_pixmap.reset();
        return false;
    }
    // A crop of the same size is overwritten in place, which saves an allocation when only the
    // position of rect changes.
    auto* crop = dynamic_cast<XpPixmapCache*>(m_pixmap.get());
    if (!crop || crop->Width() != rect.Width() || crop->Height() != rect.Height())
    {
        m_pixmap.reset();
        crop = XpNewPixmap<XpPixmapCache>(rect.Width(), rect.Height());
        if (!crop)
            return false;
        m_pixmap = XpSharedPtr<XpPixmapBase>(crop);
    }
    if (!CopyPixmap(*source, *crop, XpPointTemplate<long>(rect.left, rect.top)))
    {
        m_pixmap.reset();
        return false;
    }
    m_state = stateInMemory;
    return true;
}

void XpDiskCachedPixmapBase::InvalidateDiskCache()
{
    if (m_invalidate)
        m_invalidate(m_signal);
    m_state = stateInvalid;
    m_pixmap.reset();
    removeWrittenFile();
}

void XpDiskCachedPixmapBase::forDiskCache_Initialize(long signal, void (*invalidate)(long))
{
    m_signal = signal;
    m_invalidate = invalidate;
}

// Counts pixels held in memory, so a paged-out entry gives 0.
long XpDiskCachedPixmapBase::forDiskCache_getInstanceSize() const
{
    return m_pixmap ? static_cast<long>(m_pixmap->m_length) : 0;
}

long XpDiskCachedPixmapBase::forDiskCache_createDiskCache()
{
    if (!m_pixmap)
        return 0;
    _XpTrace("[DiskCache] Create Cache File");
    // The name stays the same for the object's life and Write refuses an existing file, so the
    // earlier one has to go first.
    removeWrittenFile();
    const XpStringT<char> folder = GetDirectoryPath();
    // Made again when deleted while the program runs; refused when it is not ours.
    if (folder.IsEmpty() || !XpDiskCacheFile::PrepareFolder(folder.GetBuffer()))
        return 0;
    const std::string path = std::string(folder.GetBuffer()) + "/" + XpDiskCacheFile::FileName(m_number);
    // Listed before it exists, so a cleaning of the folder meanwhile leaves it alone.
    {
        std::lock_guard<std::mutex> hold(folderMutex());
        livePaths().insert(path);
    }
    const long written = XpDiskCacheFile::Write(path, *m_pixmap);
    if (written > 0)
    {
        m_writtenPath = path;
        return written;
    }
    std::lock_guard<std::mutex> hold(folderMutex());
    livePaths().erase(path);
    return 0;
}

// Returns the bytes given up. It does not look for a written file, so the caller must have made
// one if the picture is to come back.
long XpDiskCachedPixmapBase::forDiskCache_pageOut()
{
    _XpTrace("[DiskCache] PageOut");
    const long bytes = forDiskCache_getInstanceSize();
    m_pixmap.reset();
    m_state = stateNotInMemory;
    return bytes;
}

// The file stays after loading, so the entry can be paged out again without another write. On
// failure the state and pixmap are unchanged.
bool XpDiskCachedPixmapBase::forDiskCache_pageIn()
{
    _XpTrace("[DiskCache] PageIn");
    XpSharedPtr<XpPixmapBase> loaded;
    if (m_writtenPath.empty() || !XpDiskCacheFile::Read(m_writtenPath, loaded))
        return false;
    m_pixmap = loaded;
    m_state = stateInMemory;
    return true;
}

void XpDiskCachedPixmapBase::forDiskCache_removeDiskCache()
{
    _XpTrace("[DiskCache] Remove Cache File");
    removeWrittenFile();
    m_state = m_pixmap ? stateInMemory : stateNotInMemory;
}

void XpDiskCachedPixmapBase::removeWrittenFile()
{
    if (m_writtenPath.empty())
        return;
    ::unlink(m_writtenPath.c_str());
    {
        std::lock_guard<std::mutex> hold(folderMutex());
        livePaths().erase(m_writtenPath);
    }
    m_writtenPath.clear();
}
