/*
 * Stores one single-plane 32-bit pixmap per file, as three 32-bit numbers (width, height, byte
 * length) followed by the raw pixels, and looks after the private folder holding these files.
 * Write and ReadDescriptor share one header test, so a file whose size disagrees with its header
 * is not read back. Read checks the kind and owner of a file before ReadDescriptor takes its
 * content. FileName makes the names that IsCacheFileName recognises, and CleanFolder relies on
 * that match to leave foreign entries alone, so the two must change together.
 */
#include "XpDiskCacheFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Writes all `size` bytes, resuming after short writes and signals.
bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, so the loop cannot spin without making progress.
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t done = ::read(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: one cut short after its size was checked fails here instead
        // of leaving the buffer partly filled.
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}
} // namespace

// Returns the bytes written, header included, or 0 on failure. The numbers go out in the machine's
// own byte order.
long XpDiskCacheFile::Write(const std::string& path, const XpPixmapBase& pixmap)
{
    if (path.empty() || !XpPixmapHoldsPixels(pixmap) || pixmap.GetPlaneCount() != 1 ||
        pixmap.GetPlaneDepth(0) != 32)
        return 0;
    const uint32_t header[3] = {static_cast<uint32_t>(pixmap.m_width), static_cast<uint32_t>(pixmap.m_height),
                                static_cast<uint32_t>(pixmap.m_length)};
    // The test made again on reading, applied before a file is created. It also turns away a
    // pixmap whose length is not width * height * 4, such as one with padded rows.
    if (!IsHeaderValid(header[0], header[1], header[2], headerBytes + static_cast<uint64_t>(header[2])))
        return 0;
    // O_EXCL makes an existing name a failure, so a caller that rewrites an entry has to remove
    // the old file first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    bool ok = writeAll(fd, header, sizeof header) && writeAll(fd, pixmap.m_data, header[2]);
    // A delayed write error may surface only at close, so its result decides as well.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
    {
        // The name was created by this call (O_EXCL), so it is ours to remove.
        ::unlink(path.c_str());
        return 0;
    }
    return headerBytes + static_cast<long>(header[2]);
}

// For 300 x 200 the length must be 240000 and the file exactly headerBytes longer. The product is
// taken in 64 bits so that it cannot wrap round to a smaller length that happens to match.
bool XpDiskCacheFile::IsHeaderValid(uint32_t width, uint32_t height, uint32_t length, uint64_t fileLength)
{
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return false;
    const uint64_t expected = static_cast<uint64_t>(width) * height * 4;
    return length == expected && fileLength == expected + headerBytes;
}

// Rewinds first, so the descriptor's position on entry does not matter, and leaves closing it to
// the caller. `pixmap` is assigned only after a complete read and keeps its old value on failure.
bool XpDiskCacheFile::ReadDescriptor(int fd, XpSharedPtr<XpPixmapBase>& pixmap)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    uint32_t header[3] = {0, 0, 0};
    if (!readAll(fd, header, sizeof header) ||
        !IsHeaderValid(header[0], header[1], header[2], static_cast<uint64_t>(info.st_size)))
        return false;
    auto* loaded = new (std::nothrow) XpPixmapCache;
    if (!loaded)
        return false;
    XpSharedPtr<XpPixmapBase> holder(loaded);
    // The header has already matched the real file size, so a tiny file cannot ask for a huge
    // buffer. The allocated length is compared before reading because readAll stores header[2]
    // bytes into it.
    if (loaded->CreateForOverwrite(static_cast<long>(header[0]), static_cast<long>(header[1])) != 0 ||
        static_cast<uint32_t>(loaded->m_length) != header[2] || !readAll(fd, loaded->m_data, header[2]))
        return false;
    pixmap = holder;
    return true;
}

bool XpDiskCacheFile::Read(const std::string& path, XpSharedPtr<XpPixmapBase>& pixmap)
{
    if (path.empty())
        return false;
    // Non-blocking so that a FIFO put in place of the file cannot stall the load thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    if (ok)
    {
        const int flags = ::fcntl(fd, F_GETFL);
        // Non-blocking mode was needed for the open alone; once the file is known to be regular,
        // blocking reads are restored.
        ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ReadDescriptor(fd, pixmap);
    }
    ::close(fd);
    return ok;
}

// Accepts 1 to 16 lower-case hex digits without a leading zero, the form FileName gives a non-zero
// number: 255 becomes "ff". Names such as "0", "0ff" or "FF" are refused and so survive a
// cleaning.
bool XpDiskCacheFile::IsCacheFileName(const char* name)
{
    if (!name || name[0] == '\0' || name[0] == '0')
        return false;
    size_t length = 0;
    for (const char* p = name; *p; ++p, ++length)
    {
        const bool hex = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f');
        if (!hex || length >= 16)
            return false;
    }
    return true;
}

std::string XpDiskCacheFile::FileName(unsigned long number)
{
    char name[24];
    std::snprintf(name, sizeof name, "%lx", number);
    return name;
}

bool XpDiskCacheFile::PrepareFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    // An existing name is no failure yet; whether it is a folder of this user is settled below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Looked at through a descriptor that refuses a link, so the checks and the mode apply to
    // the folder itself.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    if (ok && (info.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// Returns the number of files removed. `keep` holds full paths, compared as text with folder + "/"
// + name, so both sides must spell the folder alike.
long XpDiskCacheFile::CleanFolder(const std::string& folder, bool removeFolder, const std::set<std::string>* keep)
{
    if (folder.empty())
        return 0;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    struct stat info;
    if (::fstat(dirFd, &info) != 0 || info.st_uid != ::geteuid())
    {
        ::close(dirFd);
        return 0;
    }
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // dirFd stays usable for unlinkat.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    // Names are collected first and removed after the listing, since deleting entries during
    // readdir may disturb what it returns.
    std::vector<std::string> names;
    bool others = false;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat file;
        // Only our own kind of entry goes: a regular file with a cache name, looked at without
        // following a link.
        if (keep && keep->count(folder + "/" + entry->d_name) != 0)
            others = true;
        else if (IsCacheFileName(entry->d_name) && ::fstatat(dirFd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(file.st_mode))
            names.emplace_back(entry->d_name);
        else
            others = true;
    }
    ::closedir(dir);
    long removed = 0;
    for (const std::string& name : names)
    {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        else
            others = true;
    }
    ::close(dirFd);
    if (removeFolder && !others)
        ::rmdir(folder.c_str()); // fails, harmlessly, when something was added meanwhile
    return removed;
}
