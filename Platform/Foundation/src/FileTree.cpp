/*
 * Deletes an entry and everything below it, working relative to open folder descriptors rather
 * than full paths.
 */
#include "FileTree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace plat::detail
{

bool RemoveTreeAt(int dirFd, const char* name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;

    // O_NOFOLLOW makes this fail if the folder was swapped for a link after the check above.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir)
    {
        // fdopendir takes over the descriptor only on success; otherwise it must be closed here.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    bool removed = true;
    // The recursive call stands first, so the remaining children are still removed after one
    // fails.
    for (const std::string& child : names)
        removed = RemoveTreeAt(::dirfd(dir), child.c_str()) && removed;
    ::closedir(dir);
    return removed && (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace plat::detail
