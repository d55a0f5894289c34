#pragma once

#include <functional>

#include "XpString.h"

// Replacing a user's file whole. The new content is always complete and on disk before it takes
// the file's name, and it takes it by rename(2) only, so at every moment the name holds the old
// file or the new one, never a mix and never nothing. The old file's permission bits (and its
// owner, where the process may set it) carry over. Results are file error codes (XpFileErrors.h).

// Puts the complete file `sibling` (in the same folder) in the place of `target`: fsync of the
// sibling, the target's permission bits and owner copied onto it, rename over the target, fsync of
// the folder. A target that does not exist yet is created by the rename; a folder (xperrFileBadPath)
// or a FIFO, device or other node that is no regular file (xperrFileNotRegular) is never replaced,
// nor is what a symbolic link there leads to. When a step before the
// rename fails the sibling is removed; when the rename itself fails it is kept (it may be the only
// copy of the new data) and *kept is set. sibling equal to target is refused (xperrFileInvalidArgument)
// and left alone.
long ReplaceFileWithSibling(const XpStringT<char>& sibling, const XpStringT<char>& target,
                            bool* kept = nullptr);

// The backup pattern of settings applied as a new version: write(path + ".$$$") makes the complete
// new file; then it is flushed to disk, path is hard-linked to path + ".$", ".$$$" is renamed over
// path, the folder is flushed and ".$" removed. An existing ".$" (left by a crash) is reported as
// xperrFileExists and not overwritten; nothing is written then. On any failure path keeps its old
// content and ".$$$" is removed; write's own code is returned unchanged. Only a failure to remove
// ".$" at the very end leaves it (xperrFileDeleteFailed, the new file in place).
long ReplaceFileKeepingBackup(const XpStringT<char>& path,
                              const std::function<long(const XpStringT<char>& temporary)>& write);

// Failure injection for tests: the hook is asked before each step and a non-zero answer (an errno
// value) makes that step fail with it. Null restores normal operation.
enum XpFileReplaceStep
{
    xpFileReplaceSyncFile,     // fsync of the complete new file
    xpFileReplaceLinkBackup,   // link of the old file to ".$"
    xpFileReplaceRename,       // rename of the new file over the old name
    xpFileReplaceRemoveBackup, // unlink of ".$"
};
void SetFileReplaceFaultForTesting(int (*fault)(XpFileReplaceStep step));
