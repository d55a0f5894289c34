/*
 * Implements the static file and folder operations of XpFileOperation on POSIX calls and the plat
 * layer: probing, creating, deleting, copying, moving and joining. New names are claimed by an
 * exclusive create, so a taken name shows up as xperrFileExists and the numbered searches go on to
 * the next one. Written content goes to a temporary file beside the target, which is synced and
 * then renamed over it, so a failed or cancelled run leaves the old target in place. Results are 0
 * or an xperr code. Progress goes through an optional observer, whose fields are set before
 * NotifyProgress is called. Calls with UI go to the group functions in XpFileOperationDesktop.cpp.
 */
#include "XpFileOperation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "XpDir.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpPathUtil.h"
#include "plat/AtomicFile.h"
#include "plat/FileManager.h"

namespace
{

// Bytes per read and write (256 KiB). The stream copy also takes a read shorter than this as the
// end of its source.
constexpr long long kCopyBlock = 262144;
// One below the largest 32-bit signed value, so the loop's last ++counter gives 0x7FFFFFFF and
// does not overflow even where long has 32 bits.
constexpr long kLastCounter = 0x7FFFFFFE;

// An errno value of the platform layer as a file error of a file opened for writing.
long fileErrorFrom(int err)
{
    // getXpErr is given only the open mode, so the error has to reach it through errno. Nothing
    // that may change errno can go between these two lines.
    errno = err;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

// The error of an exclusive create that failed with `err`.
long newFileError(int err)
{
    // EEXIST must keep its own code: createNumberedFile and the renaming CopyFile continue their
    // search on xperrFileExists and stop on any other failure. Errors without a case, such as
    // EROFS, become xperrFileOther.
    switch (err)
    {
    case EACCES:
        return xperrFileAccessDenied;
    case EEXIST:
        return xperrFileExists;
    case EINVAL:
        return xperrFileInvalidArgument;
    case EMFILE:
        return xperrFileTooManyOpen;
    case ENOSPC:
        return xperrFileNoSpace;
    default:
        return xperrFileOther;
    }
}

bool startsWithDot(const XpStringT<char>& name)
{
    // The emptiness test comes first, so the first character is read only when there is one.
    return !name.IsEmpty() && name.GetBuffer()[0] == '.';
}

// The first free numbered name, created empty. 0, or the first failure other than
// "already exists": an unwritable or missing folder ends the search at once.
long createNumberedFile(const XpStringT<char>& folder, const char* prefix, unsigned long digits,
                        const char* suffix, const char* extension, XpStringT<char>* created)
{
    // Null texts count as empty. The extension is appended exactly as given, so the caller
    // supplies its dot.
    const std::string before = prefix != nullptr ? prefix : "";
    const std::string after =
        std::string(suffix != nullptr ? suffix : "") + (extension != nullptr ? extension : "");
    for (long counter = 0; counter <= kLastCounter; ++counter)
    {
        std::string number = std::to_string(counter);
        // Pads with zeros up to `digits` but never cuts: with 3 digits, counter 7 gives "007" and
        // counter 1000 stays "1000".
        if (number.size() < digits)
        {
            number.insert(0, digits - number.size(), '0');
        }
        // Joined, not formatted: the caller's texts may hold '%'.
        const std::string name = before + number + after;
        XpStringT<char> candidate = XpPathUtil::Concatenate(folder, XpStringT<char>(name.c_str()));
        // Creating the file is the test for a free name. A separate existence check would let
        // another process take the name between the check and the create.
        const long result = XpFileOperation::CreateNewFile(candidate);
        if (result == 0)
        {
            *created = candidate;
            return 0;
        }
        if (result != xperrFileExists)
        {
            return result;
        }
    }
    // Reached only when every counter value was taken.
    return xperrFileExists;
}

// Where a new disk file is written before it is renamed over `target`: a hidden name in the same
// folder, so the rename stays on one file system. Failures read as those of a disk file opened for
// writing there.
long createTemporaryBeside(const XpStringT<char>& target, XpStringT<char>* temporary)
{
    std::string name;
    int fd = -1;
    // On success the platform call hands back both the name and an open descriptor. Only the name
    // is kept, and the file stays on disk to hold it, so from here on the caller has to rename or
    // remove it.
    if (int err = plat::CreateTemporaryBeside(target.GetBuffer(), name, fd))
    {
        return err == EEXIST ? long(xperrFileExists) : fileErrorFrom(err);
    }
    ::close(fd);
    *temporary = XpStringT<char>(name.c_str());
    return 0;
}

// The same, opened for writing; nothing is left behind when the open fails.
long openTemporaryBeside(const XpStringT<char>& target, XpStringT<char>* temporary, XpFile& out)
{
    if (long result = createTemporaryBeside(target, temporary))
    {
        return result;
    }
    // The share value 2 is the one XpFileLoader.cpp names kShareNoLock: shared, with no advisory
    // lock.
    if (long result = out.Open(*temporary, XpAbstractFile::modeWrite, 2))
    {
        XpFileOperation::removeFile(*temporary);
        return result;
    }
    return 0;
}

// A written temporary file reaches the disk, then replaces the target in one rename.
long commitTemporary(const XpStringT<char>& temporary, const XpStringT<char>& target)
{
    // The sync has to come before the rename. In the other order, a crash could leave the target's
    // name on a file whose content never reached the disk.
    if (int err = plat::SyncFile(temporary.GetBuffer()))
    {
        return fileErrorFrom(err);
    }
    if (int err = plat::RenameIntoPlace(temporary.GetBuffer(), target.GetBuffer()))
    {
        // Neither failure removes the temporary file here. Callers do that on any nonzero result,
        // so it stays their property until the rename succeeds.
        return fileErrorFrom(err);
    }
    return 0;
}

} // namespace

// True for anything that exists and is not a folder, devices and pipes included. stat follows
// symbolic links, so a link to a folder or a dangling link gives false, as does any path stat
// cannot reach.
bool XpFileOperation::IsFileAvailable(const XpStringT<char>& path)
{
    struct stat st;
    return ::stat(path.GetBuffer(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Follows symbolic links like IsFileAvailable, so a link to a folder counts as a folder.
bool XpFileOperation::IsDirAvailable(const XpStringT<char>& path)
{
    struct stat st;
    return ::stat(path.GetBuffer(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Judged from the last path component alone. The disk is not consulted, so the path need not
// exist.
bool XpFileOperation::IsHidden(const XpStringT<char>& path)
{
    return startsWithDot(XpPathUtil::GetFileFullName(path));
}

bool XpFileOperation::IsReadOnly(const XpStringT<char>&)
{
    return false;
}

long XpFileOperation::SetReadOnly(const XpStringT<char>&, bool)
{
    return xperrFileNotImplemented;
}

long XpFileOperation::SetHidden(const XpStringT<char>&, bool)
{
    return xperrFileNotSupported;
}

// Tests by really opening the file for reading and writing instead of reading its permission bits.
// The file must exist already, and a failing close also counts as a no.
bool XpFileOperation::IsEnableReadWrite(const XpStringT<char>& path)
{
    if (!IsFileAvailable(path))
    {
        return false;
    }
    XpFile file;
    if (file.Open(path, XpAbstractFile::modeReadWrite, 2) != 0)
    {
        return false;
    }
    return file.Close() == 0;
}

// Tests by creating an empty hidden file in the folder and removing it again, so the folder's
// contents change for a moment.
bool XpFileOperation::IsDirWritable(const XpStringT<char>& path)
{
    if (!IsDirAvailable(path))
    {
        return false;
    }
    // Bounded: a folder crowded with such names that cannot be opened is not worth a longer search.
    for (unsigned n = 0; n < 0x10000; ++n)
    {
        // The name takes 13 characters (dot, eight hex digits, ".tmp") plus the terminator, well
        // within 32 bytes.
        char name[32];
        std::snprintf(name, sizeof name, ".%08x.tmp", n);
        const XpStringT<char> candidate = XpPathUtil::Concatenate(path, XpStringT<char>(name));
        const long result = CreateNewFile(candidate);
        if (result == 0)
        {
            RemoveFile(candidate, false, false, nullptr);
            return true;
        }
        // Only a name already in use is worth another try. Any other failure, such as denied
        // access, would meet the next name as well.
        if (result != xperrFileExists)
        {
            return false;
        }
        if (IsEnableReadWrite(candidate))
        {
            return true;
        }
    }
    return false;
}

// Makes one level only, with mode 0755 reduced by the process umask. xperrFileExists means that
// the name is taken, which may be by something other than a folder.
long XpFileOperation::MakeDir(const XpStringT<char>& path)
{
    if (::mkdir(path.GetBuffer(), 0755) == 0)
    {
        return 0;
    }
    switch (errno)
    {
    case EEXIST:
        return xperrFileExists;
    case ENOENT:
        return xperrFileNoParent;
    case EROFS:
    case EACCES:
        return xperrFileAccessDenied;
    default:
        // For the remaining errors the parent is looked up, to tell a missing parent from a mkdir
        // that failed for another reason.
        return IsDirAvailable(XpPathUtil::GetFileDir(path)) ? xperrFileMakeDirFailed : xperrFileNoParent;
    }
}

// Creates the missing folders from the top down. For "/a/b/c" the loop makes "/a" at i = 2 and
// "/a/b" at i = 4, and the last line makes the full path. Relative paths are refused.
long XpFileOperation::MakeDirRecursively(const XpStringT<char>& path)
{
    const char* text = path.GetBuffer();
    if (text[0] != '/')
    {
        return xperrFileMakeDirFailed;
    }
    // Starts at 1 to pass over the root slash, which would otherwise ask for a folder with no
    // name.
    for (long i = 1; i < path.Length(); ++i)
    {
        if (text[i] == '/')
        {
            const long result = MakeDir(path.Left(i));
            // Parents that exist already are expected and passed over. The final folder gets no
            // such leniency: if it exists, the caller receives xperrFileExists.
            if (result != 0 && result != xperrFileExists)
            {
                return result;
            }
        }
    }
    return MakeDir(path);
}

// Removes an empty folder only; RemoveDir with `recursive` empties it first.
long XpFileOperation::removeDir(const XpStringT<char>& path)
{
    if (::rmdir(path.GetBuffer()) == 0)
    {
        return 0;
    }
    switch (errno)
    {
    case EACCES:
    case EROFS:
        return xperrFileAccessDenied;
    // POSIX lets rmdir report a folder that is not empty with either of these two values.
    case ENOTEMPTY:
    case EEXIST:
        return xperrFileDirNotEmpty;
    default:
        return xperrFileDeleteFailed;
    }
}

// Without `recursive` this is a plain rmdir with optional progress. With it, the contents go
// first, depth first, and the folder last. The first failure stops the work, and what was deleted
// by then stays deleted. The answers of NotifyProgress are ignored, so an observer cannot cancel a
// deletion.
long XpFileOperation::RemoveDir(const XpStringT<char>& path, bool recursive,
                                IXpFileOpProgressObserver* observer)
{
    if (!recursive)
    {
        if (observer == nullptr)
        {
            return removeDir(path);
        }
        observer->m_currentPath = path;
        observer->m_count = 1;
        observer->m_index = 0;
        observer->NotifyProgress(0);
        if (long result = removeDir(path))
        {
            return result;
        }
        observer->m_index = 1;
        observer->NotifyProgress(0);
        return 0;
    }

    XpDir dir(path);
    // A count of 0 marks the outermost call. Nested calls find it set and keep counting on the
    // same index. A caller reusing an observer must therefore reset m_count to 0, or the old total
    // stays in use.
    if (observer != nullptr && observer->m_count == 0)
    {
        // The extra one is the folder itself: three files in a folder make a count of 4, and the
        // index reaches 4 after the final removeDir.
        observer->m_count = dir.GetCountOfObjects(true) + 1;
        observer->m_index = 0;
    }
    if (long result = dir.StartEnum(XpAbstractDir::enumAll, XpStringT<char>("")))
    {
        return result;
    }
    long result = 0;
    while (result == 0)
    {
        XpSharedPtr<XpAbstractFSObj> entry = dir.EnumNext();
        if (!entry)
        {
            break;
        }
        const XpStringT<char> entryPath = entry->GetIdentifier();
        if (entry->IsDir())
        {
            // The nested call has already raised m_index for that folder, so `continue` skips the
            // increment below and keeps it from being counted twice.
            result = RemoveDir(entryPath, true, observer);
            continue;
        }
        if (observer != nullptr)
        {
            observer->m_currentPath = entryPath;
            observer->NotifyProgress(0);
        }
        // The observer is withheld because RemoveFile would raise m_index itself, and each file
        // would then count twice.
        result = RemoveFile(entryPath, false, false, nullptr);
        if (observer != nullptr)
        {
            ++observer->m_index;
        }
    }
    // The enumeration is ended on failure too, and before the folder itself is removed.
    dir.FinishEnum();
    if (result != 0)
    {
        return result;
    }
    if (observer != nullptr)
    {
        observer->m_currentPath = path;
        observer->NotifyProgress(0);
    }
    result = removeDir(path);
    if (observer != nullptr)
    {
        ++observer->m_index;
    }
    return result;
}

// Claims a name by creating an empty file. O_EXCL makes the check and the creation one atomic
// step, so of two processes after the same name only one succeeds. An existing file is neither
// opened nor truncated.
long XpFileOperation::CreateNewFile(const XpStringT<char>& path)
{
    const int fd = ::open(path.GetBuffer(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
    {
        ::close(fd);
        return 0;
    }
    return newFileError(errno);
}

// `created` is assigned only on success, so after a failure the caller gets its initial value and
// no error code. A width of 0 digits is refused before the disk is touched.
XpStringT<char> XpFileOperation::CreateTempFile(const XpStringT<char>& folder, const char* prefix,
                                                unsigned long digits, const char* suffix,
                                                const char* extension)
{
    XpStringT<char> created("");
    if (digits == 0)
    {
        return created;
    }
    createNumberedFile(folder, prefix, digits, suffix, extension, &created);
    return created;
}

// unlink acts on the name itself: for a symbolic link the link goes and its target stays. A
// missing file has its own code, and all other failures share one.
long XpFileOperation::removeFile(const XpStringT<char>& path)
{
    if (::unlink(path.GetBuffer()) == 0)
    {
        return 0;
    }
    return errno == ENOENT ? xperrFileNotFound : xperrFileDeleteFailed;
}

// With UI the path travels as a group of one and the observer is not told anything. Without UI the
// observer sees 0 and then 100 percent even if the deletion failed, so success must be read from
// the result.
long XpFileOperation::RemoveFile(const XpStringT<char>& path, bool toTrash, bool withUI,
                                 IXpFileOpProgressObserver* observer)
{
    if (withUI)
    {
        return RemoveFiles(std::vector<XpStringT<char>>{path}, toTrash, true, nullptr);
    }
    if (observer != nullptr)
    {
        observer->m_currentPath = path;
        observer->m_percent = 0;
        observer->NotifyProgress(0);
    }
    const long result = removeFileWithoutUI(path, toTrash);
    if (observer != nullptr)
    {
        observer->m_percent = 100;
        observer->NotifyProgress(100);
        ++observer->m_index;
    }
    return result;
}

long XpFileOperation::removeFileWithoutUI(const XpStringT<char>& path, bool toTrash)
{
    return toTrash ? removeFileToRecycleBin(path) : removeFile(path);
}

// Serves only as the 100 percent mark for ConcatenateFiles; how much is copied does not depend on
// it.
long long XpFileOperation::getTotalSize(const std::vector<XpStringT<char>>& paths)
{
    long long total = 0;
    for (const XpStringT<char>& path : paths)
    {
        total += XpFile::GetSize(path.GetBuffer());
    }
    return total;
}

// The observer is unnamed because a platform copy reports no progress. The platform's error detail
// is reduced to one code.
long XpFileOperation::copyFileWithoutUI(const XpStringT<char>& source, const XpStringT<char>& target,
                                        IXpFileOpProgressObserver*)
{
    return plat::CopyItem(source.GetBuffer(), target.GetBuffer()) == 0 ? 0L : xperrFileCopyFailed;
}

long XpFileOperation::moveFileWithoutUI(const XpStringT<char>& source, const XpStringT<char>& target,
                                        IXpFileOpProgressObserver*)
{
    return plat::MoveItem(source.GetBuffer(), target.GetBuffer()) == 0 ? 0L : xperrFileCopyFailed;
}

// The observer is used only without UI; copyFileWithUI takes none.
long XpFileOperation::CopyFile(const XpStringT<char>& source, const XpStringT<char>& target, bool withUI,
                               IXpFileOpProgressObserver* observer)
{
    return withUI ? copyFileWithUI(source, target) : copyFileWithoutUI(source, target, observer);
}

long XpFileOperation::MoveFile(const XpStringT<char>& source, const XpStringT<char>& target, bool withUI,
                               IXpFileOpProgressObserver* observer)
{
    return withUI ? moveFileWithUI(source, target) : moveFileWithoutUI(source, target, observer);
}

// Copies an open file object block by block into a temporary file beside the target, then puts it
// in place with one rename. An existing target is replaced, and only once everything has
// succeeded. Each later step runs only while `result` is 0, and any other value leads to the
// removal of the temporary file at the end.
long XpFileOperation::CopyFile(XpSharedPtr<XpAbstractFile> source, const XpStringT<char>& target,
                               IXpFileOpProgressObserver* observer)
{
    if (!source)
    {
        return xperrFileInvalidArgument;
    }
    XpStringT<char> temporary;
    XpFile out;
    if (long result = openTemporaryBeside(target, &temporary, out))
    {
        return result;
    }

    long result = 0;
    bool stop = false;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(kCopyBlock));
    if (buffer == nullptr)
    {
        result = xperrNoMemory;
    }
    else
    {
        const long long total = source->GetSize();
        long long copied = 0;
        if (observer != nullptr)
        {
            observer->m_currentPath = source->GetIdentifier();
            observer->m_targetPath = target;
            observer->m_percent = 0;
            observer->m_cancelled = false;
            // A true answer asks to stop. If it comes already here, the loop is never entered and
            // the copy ends as cancelled.
            stop = observer->NotifyProgress(0);
        }
        while (!stop)
        {
            long long count = 0;
            const long readResult = source->Read(buffer, kCopyBlock, &count);
            // End of file is no error here, because the same call may still have delivered the
            // last bytes; `count` decides.
            if (readResult != 0 && readResult != xperrFileEndOfFile)
            {
                result = readResult;
                break;
            }
            // A source that yields nothing has ended, whatever it answered.
            if (count <= 0)
            {
                break;
            }
            if ((result = out.Write(buffer, count, nullptr)) != 0)
            {
                break;
            }
            if (observer != nullptr)
            {
                copied += count;
                // With a total of 1048576 bytes, the first block of 262144 gives 25 percent. An
                // unknown or zero total reports 100, which also avoids dividing by zero.
                observer->m_percent =
                    total > 0 ? static_cast<double>(copied) * 100.0 / static_cast<double>(total) : 100.0;
                stop = observer->NotifyProgress(observer->m_percent);
            }
            // A short block is taken as the end, which saves one more read. A source object must
            // therefore fill the buffer until its data runs out.
            if (count < kCopyBlock)
            {
                break;
            }
        }
        std::free(buffer);
    }
    // Closed on every path, and before the commit, since a delayed write error may appear only
    // now. An earlier error takes precedence over the close result.
    const long closeResult = out.Close();
    if (result == 0)
    {
        result = closeResult;
    }
    // A stop request counts even if it came with the last block: the finished temporary file is
    // then discarded.
    if (stop && result == 0)
    {
        result = xperrFileCancelled;
    }
    if (result == 0)
    {
        XpDateTime created;
        XpDateTime modified;
        // A source that cannot report its dates fails the whole copy, since the commit below needs
        // a result of 0.
        result = source->GetDateTime(&created, &modified, nullptr);
        // No file object can set dates: the copy is complete without them.
        if (result == 0 && out.SetDateTime(&created, &modified, nullptr) == xperrFileNotSupported)
        {
            result = 0;
        }
    }
    if (result == 0)
    {
        result = commitTemporary(temporary, target);
    }
    if (result != 0)
    {
        removeFile(temporary);
    }
    return result;
}

// Copies into a folder under the source's own name. The name is first claimed with an empty file,
// which the stream copy then replaces by its rename, so no other program can take the name by
// exclusive create in between.
long XpFileOperation::CopyFile(XpSharedPtr<XpAbstractFile> source, const XpStringT<char>& folder,
                               bool renameOnClash, IXpFileOpProgressObserver* observer,
                               XpStringT<char>* copiedPath)
{
    if (!source)
    {
        return xperrFileInvalidArgument;
    }
    const XpStringT<char> identifier = source->GetIdentifier();
    const XpStringT<char> fullName = XpPathUtil::GetFileFullName(identifier);
    if (fullName.IsEmpty())
    {
        return xperrFileInvalidArgument;
    }
    XpStringT<char> candidate = XpPathUtil::Concatenate(folder, fullName);
    long result = CreateNewFile(candidate);
    if (result == xperrFileExists)
    {
        if (!renameOnClash)
        {
            return result;
        }
        const std::string name = XpPathUtil::GetFileName(identifier).GetBuffer();
        const std::string extension = XpPathUtil::GetFileExt(identifier).GetBuffer();
        // Numbering starts at 2, the existing file being the first: "report.txt" is followed by
        // "report (2).txt", then "report (3).txt". Any result other than xperrFileExists ends the
        // loop.
        for (unsigned long n = 2; result == xperrFileExists && n <= 0xFFFFFFFFul; ++n)
        {
            const std::string numbered = name + " (" + std::to_string(n) + ")" + extension;
            candidate = XpPathUtil::Concatenate(folder, XpStringT<char>(numbered.c_str()));
            result = CreateNewFile(candidate);
        }
    }
    if (result != 0)
    {
        return result;
    }
    result = CopyFile(source, candidate, observer);
    if (result != 0)
    {
        // Removes the empty placeholder, which would otherwise remain as a file of zero bytes
        // under the wanted name.
        removeFile(candidate);
    }
    else if (copiedPath != nullptr)
    {
        *copiedPath = candidate;
    }
    return result;
}

long XpFileOperation::CopyFileSafely(const XpStringT<char>& source, const XpStringT<char>& target,
                                     bool withUI, IXpFileOpProgressObserver*)
{
    // The placeholder is hidden and the target's name is taken only by the finished copy, so a
    // copy killed part-way leaves nothing under a name the user did not have; the next copy into
    // the folder removes what it left.
    XpStringT<char> temporary;
    // Every failure to create the placeholder becomes xperrFileOther, whatever the cause.
    if (createTemporaryBeside(target, &temporary) != 0)
    {
        return xperrFileOther;
    }
    long result = 0;
    struct stat existing;
    // A missing target is fine and so is an existing one. Any other lstat error means the target
    // cannot be reached, so the copy is not started. errno is read only after lstat has failed.
    if (::lstat(target.GetBuffer(), &existing) != 0 && errno != ENOENT)
    {
        result = newFileError(errno);
    }
    else
    {
        // The copy replaces the placeholder, whose rename then replaces the target in one step.
        if (withUI)
        {
            // The placeholder's name differs from the source's, so transferOneWithUI places the
            // item directly at that path instead of making a group request into the folder.
            result = copyFileWithUI(source, temporary);
        }
        else
        {
            result = plat::CopyItem(source.GetBuffer(), temporary.GetBuffer(), true) == 0
                         ? 0L
                         : xperrFileCopyFailed;
        }
        if (result == 0 && plat::MoveItem(temporary.GetBuffer(), target.GetBuffer(), true) != 0)
        {
            result = xperrFileCopyFailed;
        }
    }
    struct stat left;
    // After success the move has taken the temporary name away and nothing is found here. After a
    // failure the remains are removed, recursively if the source was a folder. lstat keeps a
    // copied symbolic link from being followed.
    if (::lstat(temporary.GetBuffer(), &left) == 0)
    {
        S_ISDIR(left.st_mode) ? RemoveDir(temporary, true, nullptr) : removeFile(temporary);
    }
    return result;
}

// Joins the sources in list order. Output goes to a temporary file, so the target may itself be
// one of the sources: it stays readable until the final rename. An empty list produces an empty
// target.
long XpFileOperation::ConcatenateFiles(const std::vector<XpStringT<char>>& sources, XpStringT<char> target,
                                       IXpFileOpProgressObserver* observer)
{
    XpStringT<char> temporary;
    XpFile out;
    if (long result = openTemporaryBeside(target, &temporary, out))
    {
        return result;
    }

    long result = 0;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(kCopyBlock));
    if (buffer == nullptr)
    {
        result = xperrNoMemory;
    }
    else
    {
        const long long total = getTotalSize(sources);
        long long done = 0;
        if (observer != nullptr)
        {
            observer->m_targetPath = target;
            observer->m_count = static_cast<long long>(sources.size());
        }
        for (size_t index = 0; index < sources.size() && result == 0; ++index)
        {
            XpFile in;
            if ((result = in.Open(sources[index], XpAbstractFile::modeRead, 2)) != 0)
            {
                break;
            }
            // The size is taken once, at the start of each source, and the loop ends when that
            // many bytes are read. A source of 300000 bytes takes two reads, 262144 and 37856, and
            // an empty one takes none.
            const long long size = in.GetSize();
            if (observer != nullptr)
            {
                observer->m_currentPath = sources[index];
                observer->m_index = static_cast<long long>(index);
            }
            long long read = 0;
            while (read < size && result == 0)
            {
                long long count = 0;
                const long readResult = in.Read(buffer, kCopyBlock, &count);
                if (readResult != 0 && readResult != xperrFileEndOfFile)
                {
                    result = readResult;
                    break;
                }
                if (count <= 0)
                {
                    break; // the file shrank while it was read
                }
                read += count;
                result = out.Write(buffer, count, nullptr);
                if (observer != nullptr && result == 0)
                {
                    // `done` runs across all sources, so the percentage covers the whole job:
                    // after the first of two files with 100 and 300 bytes it stands at 25.
                    done += count;
                    observer->m_percent =
                        total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 100.0;
                    if (observer->NotifyProgress(observer->m_percent))
                    {
                        // Cancelling is stored as an error, which ends both loops and sends the
                        // temporary file to removal below.
                        result = xperrFileCancelled;
                    }
                }
            }
            in.Close();
        }
        std::free(buffer);
    }
    // The file must be closed before the commit, and a failing close prevents the rename, so the
    // old target survives.
    const long closeResult = out.Close();
    if (result == 0)
    {
        result = closeResult;
    }
    if (result == 0)
    {
        result = commitTemporary(temporary, target);
    }
    if (result != 0)
    {
        removeFile(temporary);
    }
    return result;
}
