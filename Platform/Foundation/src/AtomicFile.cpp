#include "plat/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

namespace plat
{

namespace
{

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

// A name no other writer picks: the target's name, the process id, a counter and the clock.
// O_EXCL settles any clash that remains.
std::string TemporaryName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%llx", static_cast<long>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), static_cast<unsigned long long>(ticks));
    return folder + "." + name + suffix;
}

// The folder part of path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CreateTemporaryBesideImpl(const std::string& path, std::string& temporary, int& fd)
{
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size());
    fd = -1;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = TemporaryName(folder, name);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            return 0;
        }
        if (errno != EEXIST)
        {
            return errno;
        }
    }
    return EEXIST;
}

int RenameIntoPlaceImpl(const std::string& temporary, const std::string& path)
{
    const std::string folder = FolderOf(path);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        return errno;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int WriteFileAtomicallyImpl(const char* path, const void* data, std::size_t size)
{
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
    const bool exists = ::stat(path, &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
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
    if (error == 0 && exists && ::fchmod(fd, old.st_mode & 0777) != 0)
    {
        error = errno;
    }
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
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
    }
    return 0;
}

} // namespace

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

} // namespace plat
