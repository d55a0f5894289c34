#pragma once

#include <vector>

#include "XpAbstractFile.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Progress of a long file operation; the operations write the public fields.
class IXpFileOpProgressObserver
{
public:
    virtual ~IXpFileOpProgressObserver() = default;
    // Returns true to ask the operation to stop.
    virtual bool NotifyProgress(double percent) = 0;

    XpStringT<char> m_currentPath;
    XpStringT<char> m_targetPath;
    double m_percent = 0.0;
    long long m_index = 0; // items completed
    long long m_count = 0; // items of the operation; 0 until an operation sets it
    bool m_cancelled = false;
};

// File-system operations on POSIX paths (UTF-8). Every result is 0 or a file error code.
class XpFileOperation
{
public:
    // Symbolic links are followed.
    static bool IsFileAvailable(const XpStringT<char>& path);
    static bool IsDirAvailable(const XpStringT<char>& path);
    static bool IsHidden(const XpStringT<char>& path);
    static bool IsReadOnly(const XpStringT<char>& path);
    static long SetReadOnly(const XpStringT<char>& path, bool readOnly);
    static long SetHidden(const XpStringT<char>& path, bool hidden);
    // An existing file that opens for reading and writing; a missing one is not created.
    static bool IsEnableReadWrite(const XpStringT<char>& path);
    // Whether a file can be made in the folder, tried with a hidden file that is removed again.
    static bool IsDirWritable(const XpStringT<char>& path);

    // One folder, 0755 less the umask.
    static long MakeDir(const XpStringT<char>& path);
    // An absolute path and every missing folder above it; a folder that exists gives
    // xperrFileExists.
    static long MakeDirRecursively(const XpStringT<char>& path);
    // One empty folder.
    static long removeDir(const XpStringT<char>& path);
    // With `recursive` the whole tree first; symbolic links inside are removed, never followed.
    static long RemoveDir(const XpStringT<char>& path, bool recursive, IXpFileOpProgressObserver* observer);

    // An empty file that must not exist yet (0666 less the umask).
    static long CreateNewFile(const XpStringT<char>& path);
    // A new empty file named prefix + counter of at least `digits` digits + suffix + extension
    // (with its dot) in the folder; its path, or empty. The caller removes it.
    static XpStringT<char> CreateTempFile(const XpStringT<char>& folder, const char* prefix,
                                          unsigned long digits, const char* suffix, const char* extension);
    static long removeFile(const XpStringT<char>& path);
    static long RemoveFile(const XpStringT<char>& path, bool toTrash, bool withUI,
                           IXpFileOpProgressObserver* observer);
    static long removeFileWithoutUI(const XpStringT<char>& path, bool toTrash);
    // A path whose size cannot be read counts -1.
    static long long getTotalSize(const std::vector<XpStringT<char>>& paths);

    // A file or a whole folder to a target that does not exist yet. The target name appears
    // only once the copy is complete; a move across file systems copies, then deletes.
    static long copyFileWithoutUI(const XpStringT<char>& source, const XpStringT<char>& target,
                                  IXpFileOpProgressObserver* observer);
    static long moveFileWithoutUI(const XpStringT<char>& source, const XpStringT<char>& target,
                                  IXpFileOpProgressObserver* observer);
    static long CopyFile(const XpStringT<char>& source, const XpStringT<char>& target, bool withUI,
                         IXpFileOpProgressObserver* observer);
    static long MoveFile(const XpStringT<char>& source, const XpStringT<char>& target, bool withUI,
                         IXpFileOpProgressObserver* observer);
    // The rest of an open abstract file, from its position, into a disk file that is replaced
    // only when the copy is complete.
    static long CopyFile(XpSharedPtr<XpAbstractFile> source, const XpStringT<char>& target,
                         IXpFileOpProgressObserver* observer);
    // As above, into a folder under the source's own name; with `renameOnClash` a taken
    // name becomes "name (2).ext", "name (3).ext", ...
    static long CopyFile(XpSharedPtr<XpAbstractFile> source, const XpStringT<char>& folder,
                         bool renameOnClash, IXpFileOpProgressObserver* observer,
                         XpStringT<char>* copiedPath);
    // Copies to a hidden temporary file beside the target, then renames it over the target; the
    // target's name never holds a partial copy.
    static long CopyFileSafely(const XpStringT<char>& source, const XpStringT<char>& target, bool withUI,
                               IXpFileOpProgressObserver* observer);
    // The sources one after another; the target is replaced only when all of them were written.
    static long ConcatenateFiles(const std::vector<XpStringT<char>>& sources, XpStringT<char> target,
                                 IXpFileOpProgressObserver* observer);

    // The Trash and the desktop file manager's group requests (XpFileOperationDesktop.cpp). ------

    // Moves one file or folder into the user's Trash; when the Trash holds the name already,
    // "name(1).ext", "name(2).ext", ... is used. 0 or xperrFileDeleteFailed.
    static long removeFileToRecycleBin(const XpStringT<char>& path);
    // A group, into the Trash or deleted in place; the first failure ends it.
    static long removeFiles(const std::vector<XpStringT<char>>& paths, bool toTrash);
    // A group into a folder, replacing items of the same name there: 0, or xperrFileCopyFailed
    // (copy) or xperrFileMoveFailed (move).
    static long copyFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder);
    static long moveFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder);
    // The forms of CopyFile and MoveFile with `withUI`: an item already at the target is replaced.
    static long copyFileWithUI(const XpStringT<char>& source, const XpStringT<char>& target);
    static long moveFileWithUI(const XpStringT<char>& source, const XpStringT<char>& target);

    // Over a container of paths; built for std::vector<XpStringT<char>> only. With `withUI` the
    // group requests above are used and the observer is not.
    template <class Paths>
    static long RemoveFiles(const Paths& paths, bool toTrash, bool withUI,
                            IXpFileOpProgressObserver* observer);
    template <class Paths>
    static long CopyFiles(const Paths& paths, const XpStringT<char>& folder, bool withUI,
                          IXpFileOpProgressObserver* observer);
    template <class Paths>
    static long MoveFiles(const Paths& paths, const XpStringT<char>& folder, bool withUI,
                          IXpFileOpProgressObserver* observer);
};
