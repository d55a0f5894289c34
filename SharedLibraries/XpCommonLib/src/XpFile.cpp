/*
 * A file named by its path and accessed through a buffered stdio stream, with errno values
 * translated into the library's codes. Modes that include reading go through OpenRegular, which
 * accepts regular files and keeps their content; plain writing creates or empties the file. Both
 * routes end in adoptStream, which installs the buffer and takes the lock. Reading, writing and
 * seeking need an open stream, while the size and date queries also work from the path alone.
 * Setting a new path closes the current stream first.
 */
#include "XpFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "plat/AtomicFile.h"

namespace
{

constexpr size_t kStreamBuffer = 65536;

bool isReadOnlyMode(long mode)
{
    // Other bits, such as the text flag, do not affect the answer.
    return (mode & XpAbstractFile::modeReadWrite) == XpAbstractFile::modeRead;
}

// The common table; `otherCode` answers the numbers it does not list (it differs for open,
// read and write).
long translateErrno(int err, long mode, long otherCode)
{
    switch (err)
    {
    case ENOENT:
        // When writing, a missing name usually means a missing folder on the way, which counts as
        // a failed write.
        return isReadOnlyMode(mode) ? xperrFileNotFound : xperrFileWriteFailed;
    case EBADF:
    case EACCES:
    case EROFS:
        return xperrFileAccessDenied;
    case EEXIST:
        return xperrFileExists;
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return xperrFileBadPath;
    case EINVAL:
        return xperrFileInvalidArgument;
    case EMFILE:
        return xperrFileTooManyOpen;
    case ENOSPC:
        return xperrFileNoSpace;
    case plat::kErrorNotRegularFile:
        return xperrFileNotRegular;
    default:
        return otherCode;
    }
}

void assignPosixTime(XpDateTime* date, time_t seconds)
{
    // Callers pass null for the dates they do not want.
    if (date != nullptr)
    {
        const long value = static_cast<long>(seconds);
        *date = value;
    }
}

long statDates(const char* path, XpDateTime* created, XpDateTime* modified, XpDateTime* accessed)
{
    struct stat st;
    if (::stat(path, &st) != 0)
    {
        return xperrFileNotFound;
    }
    // No birth time in the portable status: the status-change time stands in for creation.
    assignPosixTime(created, st.st_ctime);
    assignPosixTime(modified, st.st_mtime);
    assignPosixTime(accessed, st.st_atime);
    return 0;
}

// stdio's mode for a descriptor from OpenRegular.
const char* stdioModeOf(long mode)
{
    const bool text = (mode & XpAbstractFile::modeText) != 0;
    if ((mode & XpAbstractFile::modeReadWrite) == XpAbstractFile::modeReadWrite)
    {
        // The "r+" forms neither create nor empty a file, and they match the O_RDWR descriptor;
        // fdopen refuses a mode that the descriptor does not allow.
        return text ? "r+" : "r+b";
    }
    return text ? "r" : "rb";
}

} // namespace

XpFile::XpFile() : XpFile(XpStringT<char>(""), endianKeep)
{
}

XpFile::XpFile(const XpStringT<char>& path) : XpFile(path, endianKeep)
{
}

XpFile::XpFile(long endian) : XpFile(XpStringT<char>(""), endian)
{
}

XpFile::XpFile(const XpStringT<char>& path, long endian)
{
    // SetPath calls Close, so the stream and buffer pointers must already be null when the
    // constructor body starts.
    SetPath(path);
    SetFileEndian(endian);
    CheckMyCPUEndian();
}

XpFile::~XpFile()
{
    // The result is lost here. To learn whether the last buffered bytes reached the file, call
    // Close beforehand.
    Close();
}

long XpFile::SetPath(const XpStringT<char>& path)
{
    // An open stream belongs to the old path, so it must not survive the change.
    Close();
    return SetIdentifier(path);
}

XpStringT<char> XpFile::GetPath() const
{
    return GetIdentifier();
}

long XpFile::Open(const XpStringT<char>& path, long mode, long share)
{
    // Closes any open stream, so this overload does not end in xperrFileAlreadyOpen as the one
    // below can.
    SetPath(path);
    return Open(mode, share);
}

long XpFile::Open(long mode, long share)
{
    if (m_file != nullptr)
    {
        return xperrFileAlreadyOpen;
    }
    // Kept for later calls: Read and Write use it to decide on repositioning, and error
    // translation depends on it. It is set even if the open then fails.
    m_openMode = static_cast<int32_t>(mode);

    FILE* file = nullptr;
    // Reading and writing together also takes this route, so existing content is kept; just the
    // write-only mode empties the file.
    if (mode & modeRead)
    {
        int fd = -1;
        if (long result = OpenRegular(m_identifier.GetBuffer(), mode, &fd))
        {
            return result;
        }
        file = ::fdopen(fd, stdioModeOf(mode));
        if (file == nullptr)
        {
            // Translated before the descriptor is closed, because close may change errno.
            const long result = translateErrno(errno, mode, xperrFileOpenFailed);
            ::close(fd);
            return result;
        }
        return adoptStream(file, share);
    }
    // The untrusted flag is refused here because this route can create or empty a file.
    if (!(mode & modeWrite) || (mode & modeUntrusted))
    {
        return xperrFileInvalidArgument;
    }
    // A new file, made or emptied here. "e": the descriptor does not leak into child processes.
    file = std::fopen(m_identifier.GetBuffer(), (mode & modeText) ? "we" : "wbe");
    if (file == nullptr)
    {
        return translateErrno(errno, mode, xperrFileOpenFailed);
    }
    return adoptStream(file, share);
}

long XpFile::OpenRegular(const char* path, long mode, int* fd)
{
    *fd = -1;
    if (path == nullptr || !(mode & modeRead))
    {
        return xperrFileInvalidArgument;
    }
    // With modeUntrusted a file can still be opened for reading and writing, but it must exist
    // already.
    const bool create = (mode & modeWrite) && !(mode & modeUntrusted);
    // O_NONBLOCK keeps the open from waiting on a pipe that has no other end, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the kind of file is not
    // known yet.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      ((mode & modeReadWrite) == modeReadWrite ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0);
    const int opened = ::open(path, flags, 0666);
    if (opened < 0)
    {
        // Without creation a missing file is "not found" in every mode; with it, a missing folder on
        // the way is a failed creation.
        return create ? translateErrno(errno, mode, xperrFileOther)
                      : translateErrno(errno, modeRead, xperrFileOpenFailed);
    }
    struct stat st;
    long result = 0;
    // The check uses the descriptor, not the path, so it concerns the very file that was opened
    // even if the name is replaced meanwhile.
    if (::fstat(opened, &st) != 0)
    {
        result = translateErrno(errno, mode, xperrFileOpenFailed);
    }
    else if (S_ISDIR(st.st_mode))
    {
        result = xperrFileBadPath;
    }
    else if (!S_ISREG(st.st_mode))
    {
        result = xperrFileOpenFailed;
    }
    else
    {
        // Non-blocking mode served just the open, so it is taken off again before the descriptor
        // is handed out.
        const int status = ::fcntl(opened, F_GETFL);
        if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0)
        {
            result = translateErrno(errno, mode, xperrFileOpenFailed);
        }
    }
    // Common exit for the failed checks: the descriptor is closed and the caller's value stays -1.
    // On success the caller owns the descriptor.
    if (result != 0)
    {
        ::close(opened);
        return result;
    }
    *fd = opened;
    return 0;
}

long XpFile::adoptStream(FILE* file, long share)
{
    m_file = file;

    std::free(m_buffer);
    m_buffer = static_cast<char*>(std::malloc(kStreamBuffer));
    // The buffer must be set before the first transfer on the stream. If it cannot be had, stdio
    // uses its own and the open still succeeds.
    if (m_buffer != nullptr && std::setvbuf(m_file, m_buffer, _IOFBF, kStreamBuffer) != 0)
    {
        std::free(m_buffer);
        m_buffer = nullptr;
    }
    // A share of 0 asks for an exclusive lock and waits while another holder has it. The lock is
    // advisory: it holds back programs that also use flock.
    if (share == 0)
    {
        // Released with the stream.
        ::flock(::fileno(m_file), LOCK_EX);
    }
    return 0;
}

long XpFile::Close()
{
    long result = xperrFileNotOpen;
    if (m_file != nullptr)
    {
        // fclose writes out what is still buffered, so a full disk may first show up here. The
        // stream is gone even on failure, hence the null that follows.
        result = std::fclose(m_file) == 0 ? 0 : translateErrno(errno, m_openMode, xperrFileOther);
        m_file = nullptr;
    }
    // Freed after fclose, which still flushes through this buffer.
    std::free(m_buffer);
    m_buffer = nullptr;
    return result;
}

long XpFile::Read(void* buffer, long long size, long long* done)
{
    // On this and the next early return the count in done is not set.
    if (buffer == nullptr || size <= 0)
    {
        return xperrFileInvalidArgument;
    }
    if (m_file == nullptr)
    {
        return xperrFileBadPath;
    }
    // A stream open both ways must be repositioned between writing and reading.
    if ((m_openMode & modeReadWrite) == modeReadWrite)
    {
        ::fseeko(m_file, 0, SEEK_CUR);
    }
    // A short read delivers what was there: asking for 100 bytes with 40 left stores 40 in done
    // and returns xperrFileEndOfFile. Callers must therefore look at the count as well as the
    // code.
    const size_t count = std::fread(buffer, 1, static_cast<size_t>(size), m_file);
    long result = 0;
    if (count < static_cast<size_t>(size))
    {
        if (std::feof(m_file))
        {
            result = xperrFileEndOfFile;
        }
        else if (std::ferror(m_file))
        {
            result = translateErrno(errno, m_openMode, xperrFileReadFailed);
        }
        else
        {
            result = xperrFileReadFailed;
        }
        // End-of-file and error marks stay on a stream until cleared; left in place, they could
        // spoil a later read, for instance after the file has grown.
        std::clearerr(m_file);
    }
    if (done != nullptr)
    {
        *done = static_cast<long long>(count);
    }
    return result;
}

long XpFile::Write(const void* data, long long size, long long* done)
{
    if (data == nullptr || size <= 0)
    {
        return xperrFileInvalidArgument;
    }
    if (m_file == nullptr)
    {
        return xperrFileBadPath;
    }
    if ((m_openMode & modeReadWrite) == modeReadWrite)
    {
        ::fseeko(m_file, 0, SEEK_CUR);
    }
    // Success means that the stream accepted the bytes. They may still be in the buffer, so a
    // device error can appear later in Flush or Close.
    const size_t count = std::fwrite(data, 1, static_cast<size_t>(size), m_file);
    long result = 0;
    if (count < static_cast<size_t>(size))
    {
        if (std::ferror(m_file))
        {
            // errno is translated before the stream's error mark is cleared.
            result = translateErrno(errno, m_openMode, xperrFileWriteFailed);
            std::clearerr(m_file);
        }
        else
        {
            result = xperrFileWriteFailed;
        }
    }
    if (done != nullptr)
    {
        *done = static_cast<long long>(count);
    }
    return result;
}

long XpFile::Flush()
{
    if (m_file == nullptr)
    {
        return xperrFileBadPath;
    }
    // Hands the buffered bytes to the system; it does not wait until they are on the disk.
    return std::fflush(m_file) == 0 ? 0 : translateErrno(errno, m_openMode, xperrFileOther);
}

long XpFile::Seek(long long offset, seekmode origin)
{
    if (m_file == nullptr)
    {
        return xperrFileBadPath;
    }
    // The origin goes to fseeko unchanged, so the seekmode values must equal SEEK_SET, SEEK_CUR
    // and SEEK_END.
    return ::fseeko(m_file, offset, origin) == 0 ? 0 : translateErrno(errno, m_openMode, xperrFileOther);
}

long long XpFile::GetCurrentPosition() const
{
    return m_file == nullptr ? -1 : ::ftello(m_file);
}

long long XpFile::GetSize() const
{
    if (m_file == nullptr)
    {
        // Without a stream the size comes from the path, with -1 if the file cannot be examined.
        return GetSize(m_identifier.GetBuffer());
    }
    const off_t position = ::ftello(m_file);
    // Seeking to the end also writes out buffered data, so bytes written a moment ago are counted.
    // The position is put back afterwards.
    if (position < 0 || ::fseeko(m_file, 0, SEEK_END) != 0)
    {
        return -1;
    }
    const off_t end = ::ftello(m_file);
    ::fseeko(m_file, position, SEEK_SET);
    return end;
}

long XpFile::SetSize(long long size)
{
    // Works on the path, so no stream needs to be open. Growing a file fills the new part with
    // zero bytes.
    return ::truncate(m_identifier.GetBuffer(), size) == 0
               ? 0
               : translateErrno(errno, m_openMode, xperrFileOther);
}

long XpFile::GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const
{
    return statDates(m_identifier.GetBuffer(), created, modified, accessed);
}

XpStringT<char> XpFile::GetVisibleName() const
{
    return XpPathUtil::GetFileName(m_identifier);
}

bool XpFile::IsHidden() const
{
    return XpFileOperation::IsHidden(m_identifier);
}

long XpFile::Touch(const XpStringT<char>& path)
{
    // Creates an empty file if there is none. There is no O_TRUNC, so an existing file keeps its
    // content, but it must be writable for the call to succeed.
    int fd = ::open(path.GetBuffer(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        // A missing folder on the way is a failed creation, never "not found".
        return translateErrno(errno, modeReadWrite, xperrFileOther);
    }
    ::close(fd);
    return 0;
}

long long XpFile::GetSize(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so the size is that of the target.
    if (path == nullptr || ::stat(path, &st) != 0)
    {
        return -1;
    }
    return st.st_size;
}

long XpFile::GetDateTime(const char* path, XpDateTime* created, XpDateTime* modified, XpDateTime* accessed)
{
    if (path == nullptr)
    {
        return xperrFileInvalidArgument;
    }
    return statDates(path, created, modified, accessed);
}

long XpFile::getXpErr(long mode)
{
    // Reads the current errno, so it has to be called right after the failed system call, before
    // anything else can change it.
    return translateErrno(errno, mode, xperrFileOther);
}
