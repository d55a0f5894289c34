/*
 * Copies, moves and syncs files, folders and links, with 0 or an errno value as the result.
 * CopyItem builds the copy under a temporary name in the target's folder and renames it into place
 * when complete, so the target name never shows a half-made copy. CopyTree picks the routine for
 * the entry's type and calls itself through CopyFolder for what a folder holds. MoveItem tries a
 * plain rename and turns to CopyItem plus RemoveTree only across file systems.
 */
#include "plat/FileManager.h"

#include "plat/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat
{
namespace
{

constexpr size_t kCopyBlock = 256 * 1024;

// The folder that holds `path`: "." for a bare name, "/" for a top-level entry.
std::string ParentOf(std::string path)
{
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". The size test keeps "/"
    // itself whole.
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
    {
        return folder + name;
    }
    return folder + "/" + name;
}

// write may take fewer bytes than offered, so the rest is offered again until none is left.
int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int CopyData(int in, int out)
{
    std::vector<char> buffer(kCopyBlock);
    for (;;)
    {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return errno;
        }
        if (n == 0)
        {
            return 0;
        }
        if (int err = WriteAll(out, buffer.data(), static_cast<size_t>(n)))
        {
            return err;
        }
    }
}

// Extended attributes are carried where both file systems have them; a namespace the
// process may not write (trusted, security) is skipped rather than failing the copy.
void CopyXattrs(const std::string& source, const std::string& target)
{
    // The first call asks for the size of the list, the second fills it. If the list outgrew the
    // buffer in between, the second fails and no attributes are copied.
    ssize_t length = ::llistxattr(source.c_str(), nullptr, 0);
    if (length <= 0)
    {
        return;
    }
    std::vector<char> names(static_cast<size_t>(length));
    length = ::llistxattr(source.c_str(), names.data(), names.size());
    if (length <= 0)
    {
        return;
    }
    std::vector<char> value;
    // The list is a run of names, each ended by a zero byte, hence the step of length plus one.
    for (const char* name = names.data(); name < names.data() + length; name += std::strlen(name) + 1)
    {
        ssize_t size = ::lgetxattr(source.c_str(), name, nullptr, 0);
        if (size < 0)
        {
            continue;
        }
        // The extra byte keeps the buffer from being empty: with size 0 lgetxattr would only
        // report the length and store nothing.
        value.resize(static_cast<size_t>(size) + 1);
        size = ::lgetxattr(source.c_str(), name, value.data(), value.size());
        if (size >= 0)
        {
            ::lsetxattr(target.c_str(), name, value.data(), static_cast<size_t>(size), 0);
        }
    }
}

int SetTimes(const std::string& path, const struct stat& st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Sets the times of a link itself, not of what it points to.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Goes on after a failure to remove as much as it can, and returns the first error. lstat makes a
// link to a folder count as a link, so its target is left alone.
int RemoveTree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
    {
        return errno;
    }
    if (!S_ISDIR(st.st_mode))
    {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }
    int first = 0;
    if (DIR* dir = ::opendir(path.c_str()))
    {
        // Names are collected and the folder closed before descending, so a deep tree does not
        // hold one descriptor per level and nothing is deleted during the listing.
        std::vector<std::string> names;
        while (struct dirent* entry = ::readdir(dir))
        {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
            {
                names.push_back(std::move(name));
            }
        }
        ::closedir(dir);
        for (const std::string& name : names)
        {
            int err = RemoveTree(Join(path, name));
            if (first == 0)
            {
                first = err;
            }
        }
    }
    else
    {
        first = errno;
    }
    if (::rmdir(path.c_str()) != 0 && first == 0)
    {
        first = errno;
    }
    return first;
}

// Declared ahead because CopyFolder and CopyTree call each other. `created` becomes true once this
// call has made `target`, which tells the caller whether there is something of its own to remove.
int CopyTree(const std::string& source, const struct stat& st, const std::string& target, bool* created);

int CopyRegular(const std::string& source, const struct stat& st, const std::string& target, bool* created)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        return errno;
    }
    // O_EXCL refuses a name that is already taken, so a foreign file is never overwritten. The
    // mode stays owner-only until the data is in.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
    {
        int err = errno;
        ::close(in);
        return err;
    }
    *created = true;
    // Held while the copy is written, so no one takes it for what a killed copy left.
    ::flock(out, LOCK_EX | LOCK_NB);
    int err = CopyData(in, out);
    // Set explicitly, since the mode given to open is narrowed by the umask.
    if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
    {
        err = errno;
    }
    // The data must be on disk before CopyItem's rename, or a crash could leave the final name on
    // an incomplete file.
    if (err == 0 && ::fsync(out) != 0)
    {
        err = errno;
    }
    // Some file systems report a write error only at close, so its result counts too.
    if (::close(out) != 0 && err == 0)
    {
        err = errno;
    }
    ::close(in);
    if (err == 0)
    {
        CopyXattrs(source, target);
        // After the last write, which would otherwise set a new modification time.
        err = SetTimes(target, st);
    }
    return err;
}

int CopyFolder(const std::string& source, const struct stat& st, const std::string& target, bool* created)
{
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr)
    {
        return errno;
    }
    // Owner-only until filled, so no one sees or writes a partial tree.
    if (::mkdir(target.c_str(), 0700) != 0)
    {
        int err = errno;
        ::closedir(dir);
        return err;
    }
    *created = true;
    int err = 0;
    while (err == 0)
    {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr)
        {
            err = errno;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        std::string child = Join(source, name);
        struct stat childStat;
        if (::lstat(child.c_str(), &childStat) != 0)
        {
            err = errno;
            break;
        }
        // Not looked at afterwards: on failure CopyItem removes the whole temporary tree, children
        // included.
        bool childCreated = false;
        err = CopyTree(child, childStat, Join(target, name), &childCreated);
    }
    ::closedir(dir);
    if (err == 0)
    {
        CopyXattrs(source, target);
        // Only after filling, because a source mode such as 0500 would forbid adding entries.
        if (::chmod(target.c_str(), st.st_mode & 07777) != 0)
        {
            err = errno;
        }
    }
    // Last, since every entry made inside changed the folder's times.
    return err == 0 ? SetTimes(target, st) : err;
}

int CopyLink(const std::string& source, const struct stat& st, const std::string& target, bool* created)
{
    // Some links report size 0, so PATH_MAX stands in. readlink cuts silently, and the extra byte
    // reveals it: for size 5 the buffer has 6 bytes, and a result of 6 means the link grew.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(source.c_str(), buffer.data(), buffer.size());
    if (n < 0)
    {
        return errno;
    }
    if (static_cast<size_t>(n) >= buffer.size())
    {
        return ENAMETOOLONG; // the link changed while it was read
    }
    buffer[static_cast<size_t>(n)] = '\0';
    if (::symlink(buffer.data(), target.c_str()) != 0)
    {
        return errno;
    }
    *created = true;
    return SetTimes(target, st);
}

int CopyTree(const std::string& source, const struct stat& st, const std::string& target, bool* created)
{
    if (S_ISREG(st.st_mode))
    {
        return CopyRegular(source, st, target, created);
    }
    if (S_ISDIR(st.st_mode))
    {
        return CopyFolder(source, st, target, created);
    }
    if (S_ISLNK(st.st_mode))
    {
        return CopyLink(source, st, target, created);
    }
    // Sockets, pipes and devices are not copied; one of them inside a folder fails the whole copy.
    return ENOTSUP;
}

// True when `target` would lie inside the folder `source` (or be it), which would make a copy
// recurse into itself.
bool IsInside(const std::string& source, const std::string& target)
{
    char* sourceReal = ::realpath(source.c_str(), nullptr);
    // The target may not exist yet, so its parent is resolved instead.
    char* parentReal = ::realpath(ParentOf(target).c_str(), nullptr);
    bool inside = false;
    if (sourceReal != nullptr && parentReal != nullptr)
    {
        std::string s = sourceReal;
        std::string p = parentReal;
        // The character after the prefix must be a slash: for source "/a/b", parent "/a/b/c" is
        // inside but "/a/bc" is not. "/" already ends in one and is treated apart.
        inside = p == s ||
                 (p.size() > s.size() && p.compare(0, s.size(), s) == 0 && (s == "/" || p[s.size()] == '/'));
    }
    std::free(sourceReal);
    std::free(parentReal);
    return inside;
}

int RenameInto(const std::string& from, const std::string& to, bool replace)
{
    if (replace)
    {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    {
        return 0;
    }
    int err = errno;
    // These errors mean the flag is not supported. Others are real results, among them EEXIST and
    // the EXDEV that MoveItem waits for.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    {
        return err;
    }
    // A file system without the no-replace rename: a hard link is exclusive for files; for the
    // rest a check just before the rename is the best there is.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
    {
        return errno;
    }
    // link fails if `to` exists, which gives the same guarantee; folders cannot be hard linked.
    if (!S_ISDIR(st.st_mode) && ::link(from.c_str(), to.c_str()) == 0)
    {
        ::unlink(from.c_str());
        return 0;
    }
    if (::lstat(to.c_str(), &st) == 0)
    {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

int CopyItem(const std::string& source, const std::string& target, bool replace)
{
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
    {
        return errno;
    }
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0)
    {
        if (!replace)
        {
            return EEXIST;
        }
        if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
        {
            return EINVAL; // a copy onto itself would destroy the source
        }
    }
    else if (errno != ENOENT)
    {
        return errno;
    }
    if (S_ISDIR(st.st_mode) && IsInside(source, target))
    {
        return EINVAL;
    }

    const std::string folder = ParentOf(target);
    RemoveDeadTemporaries(folder);
    std::string temporary;
    int err = EEXIST;
    bool created = false;
    // Another attempt is made only when the temporary name was taken. Once `created` is set, an
    // EEXIST comes from inside the tree and a new name would not help.
    for (int attempt = 0; attempt < 100 && err == EEXIST && !created; ++attempt)
    {
        temporary = TemporaryNameIn(folder);
        err = CopyTree(source, st, temporary, &created);
    }
    if (err == 0)
    {
        // Both names are in one folder, so this stays within a file system. Even with `replace`,
        // rename refuses to put a folder over one that is not empty; the temporary copy is then
        // removed.
        err = RenameInto(temporary, target, replace);
    }
    if (err != 0 && created)
    {
        RemoveTree(temporary);
    }
    return err;
}

int MoveItem(const std::string& source, const std::string& target, bool replace)
{
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
    {
        return errno;
    }
    int err = RenameInto(source, target, replace);
    if (err != EXDEV)
    {
        return err;
    }
    err = CopyItem(source, target, replace);
    if (err != 0)
    {
        return err;
    }
    // Reached only with the copy in place. An error here means the target is complete but some of
    // the source remains.
    return RemoveTree(source);
}

int SyncFile(const std::string& path)
{
    // fsync needs no write access, and opening read-only lets this work for folders too.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return errno;
    }
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

} // namespace plat
