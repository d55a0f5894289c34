/*
 * Puts a newly written file in the place of an existing one by renaming it over the old name, so
 * that name refers to either the old or the new content. One entry point takes a finished sibling
 * file; the other lets a callback write a temporary and holds a hard link to the old file until
 * the rename is done. Both flush the new file before the rename and the folder after it, and both
 * report failures as result codes.
 */
#include "XpFileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "plat/AtomicFile.h"

namespace
{

// While this is null, each step makes its real system call; a nonzero value from the hook stands
// in for a failure of that call, which is then skipped.
std::atomic<int (*)(XpFileReplaceStep)> g_fault{nullptr};

// 0, or the errno value the test hook injects for the step.
int injected(XpFileReplaceStep step)
{
    int (*fault)(XpFileReplaceStep) = g_fault.load();
    return fault != nullptr ? fault(step) : 0;
}

// getXpErr receives only the open mode, so the error number is handed over in errno. Setting it
// here also replaces whatever a cleanup unlink left there.
long fileError(int err)
{
    errno = err;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    // For "/a.txt" the slash is at 0, and a plain substr would give an empty name instead of "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolderOf(const std::string& path)
{
    // Flushing the folder entry is best effort: the rename has already happened, so a failure here
    // is not reported.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}

// fsync of the new file, with the old file's permission bits and owner when there is one. An
// errno value.
int syncAndAdopt(const std::string& file, const std::string& old)
{
    // O_NOFOLLOW makes a symbolic link at this name fail instead of changing and flushing the file
    // it points to.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        return errno;
    }
    int err = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        err = errno;
    }
    else if (!S_ISREG(st.st_mode))
    {
        err = EINVAL;
    }
    struct stat previous;
    // When the old file can't be examined or isn't a regular file, the new one keeps its own mode
    // and owner and is still flushed.
    if (err == 0 && ::stat(old.c_str(), &previous) == 0 && S_ISREG(previous.st_mode))
    {
        // Only root, or an owner keeping its own uid, may set these: otherwise the new file stays ours.
        if (previous.st_uid != st.st_uid || previous.st_gid != st.st_gid)
        {
            (void)::fchown(fd, previous.st_uid, previous.st_gid);
        }
        // This follows fchown because a change of owner can clear the set-user-ID and set-group-ID
        // bits, which 07777 includes.
        if (::fchmod(fd, previous.st_mode & 07777) != 0)
        {
            err = errno;
        }
    }
    if (err == 0)
    {
        err = injected(xpFileReplaceSyncFile);
    }
    if (err == 0 && ::fsync(fd) != 0)
    {
        err = errno;
    }
    ::close(fd);
    return err;
}

// Decides who owns the sibling after a failure. A refused target or a failed flush deletes it; a
// failed rename leaves it on disk and sets kept, so the caller can still use the new content.
// Invalid arguments leave it untouched.
long replaceWithSibling(const std::string& sibling, const std::string& target, bool* kept)
{
    if (sibling.empty() || target.empty() || sibling == target)
    {
        return xperrFileInvalidArgument;
    }
    // A folder, or a FIFO or device the rename would put a regular file in place of.
    if (const int refused = plat::CheckReplaceableTarget(target))
    {
        ::unlink(sibling.c_str());
        return fileError(refused);
    }
    if (const int err = syncAndAdopt(sibling, target))
    {
        ::unlink(sibling.c_str());
        return fileError(err);
    }
    int err = injected(xpFileReplaceRename);
    if (err == 0 && ::rename(sibling.c_str(), target.c_str()) != 0)
    {
        err = errno;
    }
    if (err != 0)
    {
        if (kept != nullptr)
        {
            *kept = true;
        }
        return fileError(err);
    }
    syncFolderOf(target);
    return 0;
}

long replaceKeepingBackup(const std::string& path, const std::function<long(const XpStringT<char>&)>& write)
{
    const std::string temporary = path + ".$$$";
    const std::string backup = path + ".$";

    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        return errno == ENOENT ? xperrFileNotFound : fileError(errno);
    }
    if (!S_ISREG(st.st_mode))
    {
        return xperrFileBadPath;
    }
    // lstat also notices a dangling link under the backup name. An existing ".$" is refused, never
    // overwritten.
    if (::lstat(backup.c_str(), &st) == 0)
    {
        return xperrFileExists;
    }
    // A ".$$$" is only ever a new file that never took the name: left by a crash, it is garbage.
    ::unlink(temporary.c_str());

    long result = write(XpStringT<char>(temporary.c_str()));
    if (result == 0)
    {
        if (const int err = syncAndAdopt(temporary, path))
        {
            result = fileError(err);
        }
    }
    if (result == 0)
    {
        int err = injected(xpFileReplaceLinkBackup);
        // A hard link gives the old content a second name without copying it, and path itself is
        // never without a file.
        if (err == 0 && ::link(path.c_str(), backup.c_str()) != 0)
        {
            err = errno;
        }
        if (err != 0)
        {
            result = fileError(err);
        }
        else
        {
            err = injected(xpFileReplaceRename);
            if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
            {
                err = errno;
            }
            if (err != 0)
            {
                // path still names the old file; ".$" is a second name of it.
                ::unlink(backup.c_str());
                result = fileError(err);
            }
        }
    }
    if (result != 0)
    {
        ::unlink(temporary.c_str());
        return result;
    }
    syncFolderOf(path);
    int err = injected(xpFileReplaceRemoveBackup);
    if (err == 0 && ::unlink(backup.c_str()) != 0)
    {
        err = errno;
    }
    // The new content is already in place here, so this code reports only a leftover ".$". While
    // it remains, the next call for this path ends with xperrFileExists.
    return err == 0 ? 0L : long{xperrFileDeleteFailed};
}

} // namespace

long ReplaceFileWithSibling(const XpStringT<char>& sibling, const XpStringT<char>& target, bool* kept)
{
    // Cleared before any work, so the early error returns leave the caller a defined value.
    if (kept != nullptr)
    {
        *kept = false;
    }
    try
    {
        return replaceWithSibling(sibling.GetBuffer(), target.GetBuffer(), kept);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long ReplaceFileKeepingBackup(const XpStringT<char>& path,
                              const std::function<long(const XpStringT<char>& temporary)>& write)
{
    if (path.IsEmpty() || !write)
    {
        return xperrFileInvalidArgument;
    }
    try
    {
        return replaceKeepingBackup(path.GetBuffer(), write);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

void SetFileReplaceFaultForTesting(int (*fault)(XpFileReplaceStep step))
{
    g_fault.store(fault);
}
