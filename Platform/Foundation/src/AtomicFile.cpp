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
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat old;
    const bool exists = ::stat(path, &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
    {
        return EISDIR;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = TemporaryName(folder, name);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
        {
            return errno;
        }
    }
    if (fd < 0)
    {
        return EEXIST;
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
    if (error == 0 && ::rename(temporary.c_str(), path) != 0)
    {
        error = errno;
    }
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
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

} // namespace plat
