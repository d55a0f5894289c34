/*
 * Manages names in the trash folder under the user's data folder, where "files" is for the items
 * and "info" for a .trashinfo description of each. A name is claimed by creating its .trashinfo
 * file in a way that fails if one exists, so two programs cannot both reserve it. PrepareTrash
 * makes the folders that ReserveTrashName needs and has to run first where they do not exist.
 * ReleaseTrashName gives a reservation up by deleting the description.
 */
#include "plat/Trash.h"

#include "plat/AtomicFile.h"
#include "plat/StandardFolders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace plat
{

namespace
{

std::string trashFolder()
{
    std::string data = DataHome(false);
    return data.empty() ? data : data + "/Trash";
}

// 1 when the name is in use, 0 when free, -1 when that cannot be told.
int inUse(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as a name in use.
    if (::lstat(path.c_str(), &st) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

bool makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    // A folder that already exists, or that another process made first, is as good as a new one.
    // stat follows links, so a link to a folder is accepted too.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The text is flushed to disk before success is reported, so ReserveTrashName links a
    // temporary file only once its contents are stored.
    return ::fsync(fd) == 0;
}

} // namespace

std::string TrashFilesFolder()
{
    std::string trash = trashFolder();
    return trash.empty() ? trash : trash + "/files";
}

bool PrepareTrash()
{
    std::string data = DataHome(true);
    if (data.empty())
        return false;
    const std::string trash = data + "/Trash";
    // mkdir makes one level at a time, so the parent has to come before its two subfolders.
    return makeFolder(trash) && makeFolder(trash + "/files") && makeFolder(trash + "/info");
}

std::string EncodeTrashInfoPath(const std::string& absolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(absolutePath.size());
    for (unsigned char c : absolutePath)
    {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
        {
            encoded.push_back(static_cast<char>(c));
        }
        else
        {
            // Encoding goes byte by byte, so a space becomes %20 and a two-byte UTF-8 character
            // such as C3 A9 becomes %C3%A9.
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string TrashInfoText(const std::string& absolutePath, std::time_t deletedAt)
{
    std::tm local{};
    char date[32] = "";
    if (::localtime_r(&deletedAt, &local))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EncodeTrashInfoPath(absolutePath) + "\nDeletionDate=" + date + "\n";
}

TrashSlot ReserveTrashName(const std::string& name, const std::string& originalPath)
{
    const std::string trash = trashFolder();
    if (trash.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return TrashSlot::failed;
    const std::string info = trash + "/info/" + name + ".trashinfo";
    const int itemUse = inUse(trash + "/files/" + name);
    const int infoUse = inUse(info);
    if (itemUse < 0 || infoUse < 0)
        return TrashSlot::failed;
    if (itemUse > 0 || infoUse > 0)
        return TrashSlot::taken;

    const std::string text = TrashInfoText(originalPath, std::time(nullptr));

    // Written under a name no trash reader looks at, then linked to its own name: the link
    // fails rather than replace a .trashinfo that another program wrote in the meantime.
    std::string temporary;
    int fd = -1;
    const int made = CreateTemporaryBeside(info, temporary, fd);
    if (made == 0)
    {
        bool written = writeAll(fd, text);
        ::close(fd);
        if (written && ::link(temporary.c_str(), info.c_str()) == 0)
        {
            ::unlink(temporary.c_str());
            return TrashSlot::reserved;
        }
        // Saved at once because the unlink below may overwrite errno. The value means something
        // only if the write succeeded and link was tried, hence the check of written first.
        int linkError = errno;
        ::unlink(temporary.c_str());
        if (!written)
            return TrashSlot::failed;
        if (linkError == EEXIST)
            return TrashSlot::taken;
        // The errors let through here mean that hard links are not supported, and control goes on
        // to the exclusive create below.
        if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP)
            return TrashSlot::failed;
    }
    else if (made != EPERM && made != ENOTSUP)
    {
        return TrashSlot::failed;
    }

    // A file system without hard links: an exclusive create still never replaces another.
    fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? TrashSlot::taken : TrashSlot::failed;
    bool written = writeAll(fd, text);
    // close can report a write error that came late, so its failure counts as a failed write.
    if (::close(fd) != 0)
        written = false;
    // A half-written description left in place would keep the name taken for good.
    if (!written)
    {
        ::unlink(info.c_str());
        return TrashSlot::failed;
    }
    return TrashSlot::reserved;
}

std::size_t TrashNameLimit()
{
    // sizeof counts the terminating zero, so 11 - 1 gives the 10 characters of the suffix.
    constexpr std::size_t kInfoSuffix = sizeof ".trashinfo" - 1;
    long limit = -1;
    const std::string trash = trashFolder();
    if (!trash.empty())
        limit = ::pathconf((trash + "/info").c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on failure or when there is no fixed limit. NAME_MAX then stands in: with
    // 255, the longest item name is 245 bytes.
    if (limit <= static_cast<long>(kInfoSuffix))
        limit = NAME_MAX;
    return static_cast<std::size_t>(limit) - kInfoSuffix;
}

void ReleaseTrashName(const std::string& name)
{
    const std::string trash = trashFolder();
    if (trash.empty() || name.empty() || name.find('/') != std::string::npos)
        return;
    ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
}

} // namespace plat
