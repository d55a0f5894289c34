#include "AskFinder.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "plat/FileManager.h"
#include "plat/Trash.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr long kLastTrashNumber = 99999;

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The original location recorded in the Trash must be absolute.
std::string absolutePath(const XpStringT<char>& path)
{
    std::string p = withoutTrailingSlashes(path.GetBuffer());
    if (!p.empty() && p[0] == '/')
        return p;
    std::vector<char> cwd(PATH_MAX);
    if (!::getcwd(cwd.data(), cwd.size()))
        return std::string();
    std::string base = cwd.data();
    return base == "/" ? "/" + p : base + "/" + p;
}

// The name of an item in the Trash: the name itself, or "name(n).ext" for the n-th clash, cut to
// `limit` bytes where its .trashinfo would not fit otherwise. The cut falls in the name, between
// whole UTF-8 characters, so the extension stays; an extension that leaves no room for any of the
// name goes with it. Empty when not even the number fits.
std::string trashName(const std::string& name, const std::string& extension, long n, size_t limit)
{
    const std::string number = n == 0 ? std::string() : "(" + std::to_string(n) + ")";
    if (number.size() >= limit)
        return std::string();
    std::string base = name;
    std::string tail = extension;
    if (tail.size() + number.size() >= limit)
    {
        base += tail;
        tail.clear();
    }
    if (base.size() + number.size() + tail.size() > limit)
    {
        size_t keep = limit - number.size() - tail.size();
        for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80;
             ++back)
            --keep;
        base.resize(keep);
    }
    return base + number + tail;
}

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int transfer(const std::string& source, const std::string& target, bool copy, bool replace)
{
    return copy ? plat::CopyItem(source, target, replace) : plat::MoveItem(source, target, replace);
}

// Puts `source` at `target`. An existing item there is replaced only with `replacing`; a file
// over a file goes in one rename, anything involving a folder first moves the old item aside, so
// that it can be put back when its replacement does not arrive.
bool placeItem(const std::string& source, const std::string& target, bool copy, bool replacing)
{
    struct stat from;
    if (::lstat(source.c_str(), &from) != 0)
        return false;
    struct stat existing;
    if (::lstat(target.c_str(), &existing) != 0)
        return errno == ENOENT && transfer(source, target, copy, false) == 0;
    if (sameItem(from, existing))
        return true; // it is already there
    if (!replacing)
        return false;
    if (!S_ISDIR(from.st_mode) && !S_ISDIR(existing.st_mode))
        return transfer(source, target, copy, true) == 0;

    const std::string folder = withoutTrailingSlashes(XpPathUtil::GetFileDir(target.c_str()).GetBuffer());
    std::string pattern = folder + "/.xpreplace-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return false;
    const std::string aside = buffer.data();
    const std::string held = aside + "/" + XpPathUtil::GetFileFullName(target.c_str()).GetBuffer();
    if (::rename(target.c_str(), held.c_str()) != 0)
    {
        ::rmdir(aside.c_str());
        return false;
    }
    if (transfer(source, target, copy, false) != 0)
    {
        // A move that failed only while removing its source leaves a complete target: then the
        // old item stays aside rather than be put back over it.
        struct stat now;
        if (::lstat(target.c_str(), &now) != 0 && ::rename(held.c_str(), target.c_str()) == 0)
            ::rmdir(aside.c_str());
        return false;
    }
    XpFileOperation::RemoveDir(aside.c_str(), true, nullptr);
    return true;
}

bool askFinder(const std::list<XpStringT<char>>& items, const XpStringT<char>& folder, bool replacing,
               bool copy)
{
    if (!XpFileOperation::IsDirAvailable(folder))
        return false;
    for (const XpStringT<char>& item : items)
    {
        const XpStringT<char> name = XpPathUtil::GetFileFullName(item);
        if (name.IsEmpty())
            return false;
        const std::string target = XpPathUtil::Concatenate(folder, name).GetBuffer();
        if (!placeItem(withoutTrailingSlashes(item.GetBuffer()), target, copy, replacing))
            return false;
    }
    return true;
}

} // namespace

namespace AskFinder
{

bool MoveItem(const std::list<XpStringT<char>>& items, const XpStringT<char>& folder, bool replacing)
{
    return askFinder(items, folder, replacing, false);
}

bool DuplicateItem(const std::list<XpStringT<char>>& items, const XpStringT<char>& folder, bool replacing)
{
    return askFinder(items, folder, replacing, true);
}

} // namespace AskFinder

XpStringT<char> getTrashPath()
{
    return XpStringT<char>(plat::TrashFilesFolder().c_str());
}

long copyMoveFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder, bool copy)
{
    const std::list<XpStringT<char>> items(paths.begin(), paths.end());
    if (copy)
        return AskFinder::DuplicateItem(items, folder, true) ? 0L : long{xperrFileCopyFailed};
    if (!AskFinder::MoveItem(items, folder, true))
        return xperrFileMoveFailed;

    // A source that is still in place beside an equal-sized file of its name in the folder was
    // left behind by the move. The item itself, already in the folder, is never deleted.
    for (const XpStringT<char>& path : paths)
    {
        const XpStringT<char> moved = XpPathUtil::Concatenate(folder, XpPathUtil::GetFileFullName(path));
        struct stat a;
        struct stat b;
        if (!XpFileOperation::IsFileAvailable(moved) || !XpFileOperation::IsFileAvailable(path) ||
            ::stat(moved.GetBuffer(), &a) != 0 || ::stat(path.GetBuffer(), &b) != 0 || sameItem(a, b))
            continue;
        if (static_cast<long long>(XpFile::GetSize(moved.GetBuffer())) ==
            static_cast<long long>(XpFile::GetSize(path.GetBuffer())))
            XpFileOperation::RemoveFile(path, false, false, nullptr);
    }
    return 0;
}

long XpFileOperation::removeFileToRecycleBin(const XpStringT<char>& path)
{
    const XpStringT<char> trash = getTrashPath();
    const XpStringT<char> fullName = XpPathUtil::GetFileFullName(path);
    struct stat st;
    if (trash.IsEmpty() || fullName.IsEmpty() || ::lstat(path.GetBuffer(), &st) != 0 || !plat::PrepareTrash())
        return xperrFileDeleteFailed;
    const std::string original = absolutePath(path);
    if (original.empty())
        return xperrFileDeleteFailed;

    XpStringT<char> name;
    XpStringT<char> extension;
    XpPathUtil::SplitPath(path, nullptr, &name, &extension);
    const size_t limit = plat::TrashNameLimit();

    // Claiming a name writes its .trashinfo, so two programs trashing at once never pick the
    // same one.
    XpStringT<char> candidate;
    for (long n = 0;; ++n)
    {
        candidate = XpStringT<char>(trashName(name.GetBuffer(), extension.GetBuffer(), n, limit).c_str());
        const plat::TrashSlot slot = plat::ReserveTrashName(candidate.GetBuffer(), original);
        if (slot == plat::TrashSlot::reserved)
            break;
        if (slot == plat::TrashSlot::failed || n >= kLastTrashNumber)
            return xperrFileDeleteFailed;
    }

    if (moveFileWithoutUI(path, XpPathUtil::Concatenate(trash, candidate), nullptr) != 0)
    {
        plat::ReleaseTrashName(candidate.GetBuffer());
        return xperrFileDeleteFailed;
    }
    return 0;
}

long XpFileOperation::removeFiles(const std::vector<XpStringT<char>>& paths, bool toTrash)
{
    for (const XpStringT<char>& path : paths)
    {
        const long result = toTrash ? removeFileToRecycleBin(path) : RemoveFile(path, false, false, nullptr);
        if (result != 0)
            return toTrash ? long{xperrFileDeleteFailed} : result;
    }
    return 0;
}

long XpFileOperation::copyFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder)
{
    return copyMoveFiles(paths, folder, true);
}

long XpFileOperation::moveFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder)
{
    return copyMoveFiles(paths, folder, false);
}

namespace
{

// Under the source's own name this is the group request for one item. Under another name the
// item goes straight to the target: a request into the folder followed by a rename would first
// replace whatever item of the source's name the folder holds, which the caller never named.
long transferOneWithUI(const XpStringT<char>& source, const XpStringT<char>& target, bool copy)
{
    const XpStringT<char> folder = XpPathUtil::GetFileDir(target);
    if (XpPathUtil::GetFileFullName(source) == XpPathUtil::GetFileFullName(target))
        return copyMoveFiles(std::vector<XpStringT<char>>{source}, folder, copy);
    const long failure = copy ? long{xperrFileCopyFailed} : long{xperrFileMoveFailed};
    if (!XpFileOperation::IsDirAvailable(folder))
        return failure;
    return placeItem(withoutTrailingSlashes(source.GetBuffer()), withoutTrailingSlashes(target.GetBuffer()),
                     copy, true)
               ? 0L
               : failure;
}

} // namespace

long XpFileOperation::copyFileWithUI(const XpStringT<char>& source, const XpStringT<char>& target)
{
    return transferOneWithUI(source, target, true);
}

long XpFileOperation::moveFileWithUI(const XpStringT<char>& source, const XpStringT<char>& target)
{
    return transferOneWithUI(source, target, false);
}

template <class Paths>
long XpFileOperation::RemoveFiles(const Paths& paths, bool toTrash, bool withUI,
                                  IXpFileOpProgressObserver* observer)
{
    if (withUI)
        return removeFiles(std::vector<XpStringT<char>>(paths.begin(), paths.end()), toTrash);
    if (observer)
        observer->m_count = static_cast<long long>(paths.size());
    for (const XpStringT<char>& path : paths)
    {
        if (observer)
        {
            observer->m_currentPath = path;
            observer->m_percent = 0;
            observer->NotifyProgress(0);
        }
        const long result = RemoveFile(path, toTrash, false, nullptr);
        if (observer)
        {
            observer->m_percent = 100;
            observer->NotifyProgress(100);
        }
        if (result != 0)
            return result;
    }
    return 0;
}

template <class Paths>
long XpFileOperation::CopyFiles(const Paths& paths, const XpStringT<char>& folder, bool withUI,
                                IXpFileOpProgressObserver* observer)
{
    if (withUI)
        return copyFiles(std::vector<XpStringT<char>>(paths.begin(), paths.end()), folder);
    for (const XpStringT<char>& path : paths)
    {
        const long result = CopyFile(path, XpPathUtil::Concatenate(folder, XpPathUtil::GetFileFullName(path)),
                                     false, observer);
        if (result != 0)
            return result;
    }
    return 0;
}

template <class Paths>
long XpFileOperation::MoveFiles(const Paths& paths, const XpStringT<char>& folder, bool withUI,
                                IXpFileOpProgressObserver* observer)
{
    if (withUI)
        return moveFiles(std::vector<XpStringT<char>>(paths.begin(), paths.end()), folder);
    for (const XpStringT<char>& path : paths)
    {
        const long result = MoveFile(path, XpPathUtil::Concatenate(folder, XpPathUtil::GetFileFullName(path)),
                                     false, observer);
        if (result != 0)
            return result;
    }
    return 0;
}

template long XpFileOperation::RemoveFiles<std::vector<XpStringT<char>>>(const std::vector<XpStringT<char>>&,
                                                                         bool, bool,
                                                                         IXpFileOpProgressObserver*);
template long XpFileOperation::CopyFiles<std::vector<XpStringT<char>>>(const std::vector<XpStringT<char>>&,
                                                                       const XpStringT<char>&, bool,
                                                                       IXpFileOpProgressObserver*);
template long XpFileOperation::MoveFiles<std::vector<XpStringT<char>>>(const std::vector<XpStringT<char>>&,
                                                                       const XpStringT<char>&, bool,
                                                                       IXpFileOpProgressObserver*);
