/*
 * Saves files by way of a temporary in the target's own folder, which is filled, flushed and then
 * either renamed over the target or published under a name that must still be free. The process id
 * in a temporary's name and the lock on the open file let later saves tell a dead writer's
 * leftovers from work in progress and clear them away. Temporaries of this process are also kept
 * in a list under one mutex, so that AbandonTemporaries can remove them and refuse new ones with
 * ECANCELED. The steps report 0 for success and an error code otherwise.
 */
#include "plat/AtomicFile.h"

#include "FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace plat
{

namespace
{

constexpr char kTemporaryPrefix[] = ".xptmp-";
// sizeof counts the closing zero, hence the minus one: the prefix has 7 characters and a whole
// name 32.
constexpr std::size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
// Prefix, 8 hex digits of the process id, "-", 16 random hex digits.
constexpr std::size_t kTemporaryNameLength = kPrefixLength + 8 + 1 + 16;

// write() may take fewer bytes than asked, so the loop goes on from where it stopped, and an
// interrupted call is repeated. Returns 0 or the errno of the failed write; size 0 succeeds
// without writing.
int WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The folder part of path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    // "/a/b.txt" gives "/a/". For a bare name the callers open "." in place of the empty text.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Capitals are refused because TemporaryNameIn prints lower-case digits. Empty text passes, so the
// length has to be checked by the caller.
bool IsHexDigits(std::string_view text)
{
    for (char c : text)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return true;
}

// Random bits that differ between calls and between processes; a forked child shares the
// sequence with its parent, but not its process id.
std::uint64_t NextRandom()
{
    // Seeded once, on first use. Each call then advances the state atomically, so threads calling
    // at the same time mix different values.
    static std::atomic<std::uint64_t> state{
        (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    // splitmix64
    std::uint64_t z =
        state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    // The shifts and odd multipliers are each reversible, so different states give different
    // results.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The process's umask, read without changing it (umask(2) would, for every thread at once). Where
// it cannot be read, new files stay owner-only.
mode_t CurrentUmask()
{
    mode_t mask = 077;
    if (std::FILE* status = std::fopen("/proc/self/status", "re"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
        {
            unsigned value = 0;
            // The value is octal: "0022" reads as 022, and a new file then gets 0666 & ~022 =
            // 0644.
            if (std::sscanf(line, "Umask: %o", &value) == 1)
            {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Expects a name that passed IsTemporaryName, as substr throws on one shorter than the prefix.
// Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it does,
// under another user. A process id that has been reused makes the file look alive, and it is kept.
bool WriterAlive(std::string_view name)
{
    const std::string digits(name.substr(kPrefixLength, 8));
    const long pid = std::strtol(digits.c_str(), nullptr, 16);
    if (pid <= 0)
    {
        return true; // not a name this code makes: left alone
    }
    if (pid == static_cast<long>(::getpid()))
    {
        return true;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Inode numbers are unique only within one device, so both fields must agree.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporaries this process made and has not renamed into place, so that a program stopped by a
// signal can remove them; entries whose file is gone or renamed are dropped as new ones come.
struct LiveTemporary
{
    std::string path;
    // Device and inode as they were at creation; they tell this file from a later one under the
    // same path.
    dev_t device;
    ino_t inode;
};
// Guards both g_live and g_abandoned.
std::mutex g_liveLock;
std::vector<LiveTemporary> g_live;
// Set by AbandonTemporaries and never cleared again.
bool g_abandoned = false;

// Uses lstat so that a link now standing at the path does not count as the file it leads to.
bool StillNamed(const LiveTemporary& temporary)
{
    struct stat st;
    return ::lstat(temporary.path.c_str(), &st) == 0 && st.st_dev == temporary.device && st.st_ino == temporary.inode;
}

// False once the temporaries are abandoned: the caller removes the file it has just made.
bool TrackTemporary(const std::string& path, int fd)
{
    struct stat st;
    std::lock_guard<std::mutex> lock(g_liveLock);
    if (g_abandoned)
    {
        return false;
    }
    try
    {
        std::erase_if(g_live, [](const LiveTemporary& live) { return !StillNamed(live); });
        // If fstat fails, the file is merely left out of the list and the caller still goes ahead.
        if (::fstat(fd, &st) == 0)
        {
            g_live.push_back({path, st.st_dev, st.st_ino});
        }
    }
    catch (const std::bad_alloc&)
    {
        // Left out of the list: only a signal's clean-up misses it, and the next save removes it.
    }
    return true;
}

bool TemporariesAbandoned()
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_abandoned;
}

void ForgetTemporary(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    std::erase_if(g_live, [&path](const LiveTemporary& live) { return live.path == path; });
}

// Removes one temporary whose writer's process is gone, unless another system's writer still holds
// its lock or it is not this user's. With regularOnly, links and folders are left alone.
void RemoveIfUnlocked(int dirFd, const char* name, bool regularOnly)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
    {
        return;
    }
    if (regularOnly && !S_ISREG(st.st_mode))
    {
        return;
    }
    if (S_ISLNK(st.st_mode))
    {
        ::unlinkat(dirFd, name, 0);
        return;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail if the name
    // has become a link since it was examined.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    // The name must still lead to the file locked here: another remover may have unlinked it and a
    // new writer taken the name since it was listed.
    struct stat opened;
    struct stat named;
    // LOCK_NB gives up at once when a writer holds the lock. The file listed, the file opened and
    // the file now under the name must all be one and the same before anything is removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && SameFile(opened, st) &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened))
    {
        // Done while the lock is still held: a creator waiting in CreateLockedFileImpl wakes only
        // after the close, and then sees that its name is gone.
        detail::RemoveTreeAt(dirFd, name);
    }
    ::close(fd);
}

void RemoveDeadTemporariesImpl(const std::string& folder, const std::function<bool(const char*)>& candidate,
                               bool regularOnly)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
    {
        return;
    }
    // On success the stream owns dirFd and closedir closes it; only after a failure must it be
    // closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr)
    {
        ::close(dirFd);
        return;
    }
    // Names are gathered first and removed afterwards, so the folder is not changed by this loop
    // while readdir walks through it.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            candidate(entry->d_name))
        {
            names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names)
    {
        RemoveIfUnlocked(::dirfd(dir), name.c_str(), regularOnly);
    }
    ::closedir(dir);
}

// On success fd is open, exclusively locked and listed as live; on failure it stays -1. A name
// already in use gives EEXIST at once, since the attempts are only for losing the new file to a
// remover before the lock was taken.
int CreateLockedFileImpl(const std::string& path, mode_t mode, int& fd)
{
    fd = -1;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (made < 0)
        {
            return errno;
        }
        // Waits only for a remover, which holds the lock while it looks at the file.
        int locked = 0;
        while ((locked = ::flock(made, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        const int lockError = locked != 0 ? errno : 0;
        struct stat opened;
        struct stat named;
        // A lock on an unlinked file protects nothing, so the path must still lead to the
        // descriptor just locked.
        const bool stillNamed =
            ::fstat(made, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(opened, named);
        if (lockError == 0 && stillNamed)
        {
            if (!TrackTemporary(path, made))
            {
                ::unlink(path.c_str());
                ::close(made);
                return ECANCELED;
            }
            fd = made;
            return 0;
        }
        if (lockError != 0)
        {
            if (stillNamed)
            {
                ::unlink(path.c_str());
            }
            ::close(made);
            return lockError;
        }
        // A remover took the file between its creation and the lock and has unlinked it: make another.
        ::close(made);
    }
    return EEXIST;
}

// The target is checked before anything is made, and old leftovers are cleared before the new file
// joins them. Using the target's folder keeps both names on one file system, which rename() needs.
// On success the caller owns fd and must also rename or remove the temporary.
int CreateTemporaryBesideImpl(const std::string& path, std::string& temporary, int& fd)
{
    const std::string folder = FolderOf(path);
    fd = -1;
    if (const int refused = CheckReplaceableTarget(path))
    {
        return refused;
    }
    RemoveDeadTemporaries(folder);

    // Without an existing regular target the file stays owner-only until RenameIntoPlaceImpl
    // widens it. With one, its permission bits are carried over; the 0777 mask drops set-user-id
    // and similar bits.
    mode_t mode = 0600;
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
    {
        mode = target.st_mode & 0777;
    }
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = TemporaryNameIn(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            // The umask may have taken bits the target has; the file is still empty.
            ::fchmod(fd, mode);
            ::flock(fd, LOCK_EX | LOCK_NB);
            if (!TrackTemporary(temporary, fd))
            {
                ::unlink(temporary.c_str());
                ::close(fd);
                fd = -1;
                return ECANCELED;
            }
            return 0;
        }
        // Only a name collision is worth another random name; any other error would come back.
        if (errno != EEXIST)
        {
            return errno;
        }
    }
    return EEXIST;
}

// The caller must have flushed and closed the temporary before. On failure the temporary stays
// where it is, for the caller to remove.
int RenameIntoPlaceImpl(const std::string& temporary, const std::string& path)
{
    const std::string folder = FolderOf(path);
    if (const int refused = CheckReplaceableTarget(path))
    {
        return refused;
    }
    struct stat existing;
    // Only a brand-new target gets the ordinary permissions; for an existing one the mode was
    // copied when the temporary was made.
    if (::stat(path.c_str(), &existing) != 0 && errno == ENOENT)
    {
        ::chmod(temporary.c_str(), 0666 & ~CurrentUmask());
    }
    if (TemporariesAbandoned())
    {
        return ECANCELED;
    }
    // The switch is a single step: the path leads to the old file or to the new one. If the path
    // is a link, the link itself is replaced, not the file behind it.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        return errno;
    }
    ForgetTemporary(temporary);
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so the result stays 0 even if the folder cannot be opened
    // or synced.
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

// Bit mask of the ways to publish, tried in this order: 1 for renameat2, 2 for a hard link, 4 for
// a copy.
std::atomic<int> g_publishMethods{7};

void SyncFolderOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}

// These errors let PublishNoReplaceImpl go on to its next method. Others, such as EEXIST for a
// name in use, are final. EPERM belongs here because link() reports it where hard links are not
// supported.
bool Unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Copies into a name made with O_EXCL, for file systems without rename flags or hard links.
int PublishByCopy(const std::string& temporary, const std::string& path)
{
    const int source = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
    {
        return errno;
    }
    // O_EXCL refuses an existing name with EEXIST. Unlike the other methods, this one shows the
    // name while the content is still being copied.
    const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666 & ~CurrentUmask());
    if (target < 0)
    {
        const int error = errno;
        ::close(source);
        return error;
    }
    int error = 0;
    std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            error = errno;
            break;
        }
        if (got == 0)
        {
            break;
        }
        if ((error = WriteAll(target, buffer.data(), static_cast<std::size_t>(got))) != 0)
        {
            break;
        }
    }
    // The copy is flushed before the temporary is unlinked below, so the only other copy is not
    // given up too early.
    if (error == 0 && ::fdatasync(target) != 0)
    {
        error = errno;
    }
    // close() can report a late write error; an earlier error takes precedence.
    if (::close(target) != 0 && error == 0)
    {
        error = errno;
    }
    ::close(source);
    if (error != 0)
    {
        ::unlink(path.c_str());
        return error;
    }
    ::unlink(temporary.c_str());
    return 0;
}

// Tries the enabled methods in turn until one works or fails for a reason other than lack of
// support. An existing file at the path is never replaced. On failure the temporary is left to the
// caller.
int PublishNoReplaceImpl(const std::string& temporary, const std::string& path)
{
    if (TemporariesAbandoned())
    {
        return ECANCELED;
    }
    // A capture is an ordinary document of the user, not a private file like the temporary.
    ::chmod(temporary.c_str(), 0666 & ~CurrentUmask());
    const int methods = g_publishMethods.load();
    // The answer when no enabled method could be tried.
    int error = ENOTSUP;
    bool done = false;
    if (methods & 1)
    {
#ifdef SYS_renameat2
        if (::syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), 1 /* NOREPLACE */) == 0)
        {
            done = true;
        }
        else
        {
            error = errno;
            if (!Unsupported(error))
            {
                return error;
            }
        }
#endif
    }
    if (!done && (methods & 2))
    {
        // link() fails with EEXIST if the name is taken. Afterwards both names lead to the same
        // file, so dropping the temporary one leaves just the published name.
        if (::link(temporary.c_str(), path.c_str()) == 0)
        {
            ::unlink(temporary.c_str());
            done = true;
        }
        else
        {
            error = errno;
            if (!Unsupported(error))
            {
                return error;
            }
        }
    }
    if (!done && (methods & 4))
    {
        error = PublishByCopy(temporary, path);
        done = error == 0;
    }
    if (!done)
    {
        return error;
    }
    ForgetTemporary(temporary);
    SyncFolderOf(path);
    return 0;
}

int WriteFileAtomicallyImpl(const char* path, const void* data, std::size_t size)
{
    // Null data is accepted with size 0 and makes an empty file.
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0))
    {
        return EINVAL;
    }
    const std::string target(path);
    if (target.back() == '/')
    {
        return EISDIR;
    }
    struct stat old;
    // stat follows links, so a link to a folder is refused here too.
    if (::stat(path, &old) == 0 && S_ISDIR(old.st_mode))
    {
        return EISDIR;
    }

    std::string temporary;
    int fd = -1;
    if (const int error = CreateTemporaryBesideImpl(target, temporary, fd))
    {
        return error;
    }

    int error = WriteAll(fd, static_cast<const char*>(data), size);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file whose content was never written.
    if (error == 0 && ::fsync(fd) != 0)
    {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0)
    {
        error = errno;
    }
    if (error == 0)
    {
        error = RenameIntoPlaceImpl(temporary, target);
    }
    // The target has not been touched on this path, so removing the temporary undoes everything.
    // Its list entry is dropped when the next temporary is tracked.
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
    }
    return 0;
}

} // namespace

// A missing path answers 0, since nothing stands in the way. After the second stat, st describes
// what a link leads to, so a link to a regular file is accepted while a dangling one is refused.
// Devices, sockets and FIFOs are refused because a rename would put a plain file in their place.
int CheckReplaceableTarget(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
    {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
    {
        return errno == ENOENT ? kErrorNotRegularFile : errno;
    }
    if (S_ISDIR(st.st_mode))
    {
        return EISDIR;
    }
    return S_ISREG(st.st_mode) ? 0 : kErrorNotRegularFile;
}

// Process 4660 gives ".xptmp-00001234-" followed by 16 random digits. The folder may come with or
// without its slash; an empty one gives a name relative to the current folder.
std::string TemporaryNameIn(const std::string& folder)
{
    char name[kTemporaryNameLength + 1];
    std::snprintf(name, sizeof name, "%s%08x-%016llx", kTemporaryPrefix,
                  static_cast<unsigned>(::getpid()) & 0xFFFFFFFFu,
                  static_cast<unsigned long long>(NextRandom()));
    if (folder.empty() || folder.back() == '/')
    {
        return folder + name;
    }
    return folder + "/" + name;
}

// The length is tested first, which keeps the fixed positions read after it in range.
bool IsTemporaryName(std::string_view name)
{
    return name.size() == kTemporaryNameLength && name.substr(0, kPrefixLength) == kTemporaryPrefix &&
           IsHexDigits(name.substr(kPrefixLength, 8)) && name[kPrefixLength + 8] == '-' &&
           IsHexDigits(name.substr(kPrefixLength + 9));
}

// Flag and list change under one lock, so a temporary is either listed and removed here, or
// refused by TrackTemporary. As it takes a mutex, call it from ordinary thread context, not from
// within a signal handler.
void AbandonTemporaries()
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_abandoned = true;
    for (const LiveTemporary& live : g_live)
    {
        if (StillNamed(live))
        {
            ::unlink(live.path.c_str());
        }
    }
    g_live.clear();
}

void RemoveDeadTemporaries(const std::string& folder)
{
    try
    {
        // Passing false lets links and folders with such a name be removed as well.
        RemoveDeadTemporariesImpl(
            folder, [](const char* name) { return IsTemporaryName(name) && !WriterAlive(name); }, false);
    }
    catch (const std::bad_alloc&)
    {
        // Only tidying: the next save tries again.
    }
}

void RemoveDeadTemporaries(const std::string& folder,
                           const std::function<bool(std::string_view name)>& isTemporary)
{
    try
    {
        // The caller's test replaces the process check, so only the file lock shows that a writer
        // is still busy. An empty function matches nothing.
        RemoveDeadTemporariesImpl(
            folder, [&isTemporary](const char* name) { return isTemporary && isTemporary(name); }, true);
    }
    catch (const std::bad_alloc&)
    {
        // Only tidying: the next save tries again.
    }
}

int CreateLockedFile(const std::string& path, mode_t mode, int& fd)
{
    return CreateLockedFileImpl(path, mode, fd);
}

int WriteFileAtomically(const char* path, const void* data, std::size_t size)
{
    try
    {
        return WriteFileAtomicallyImpl(path, data, size);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}

int CreateTemporaryBeside(const std::string& path, std::string& temporary, int& fd)
{
    try
    {
        return CreateTemporaryBesideImpl(path, temporary, fd);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}

int RenameIntoPlace(const std::string& temporary, const std::string& path)
{
    try
    {
        return RenameIntoPlaceImpl(temporary, path);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}

int PublishNoReplace(const std::string& temporary, const std::string& path)
{
    try
    {
        return PublishNoReplaceImpl(temporary, path);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}

void SetPublishMethodsForTesting(int methods)
{
    // 0 brings back all three methods.
    g_publishMethods.store(methods == 0 ? 7 : methods);
}

} // namespace plat
