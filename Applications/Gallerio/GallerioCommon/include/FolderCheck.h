#pragma once

// The look at what an import would bring before it starts: counts the supported pictures of the given
// files and folders, warns once when there are 1000 or more, and asks once whether the folders' own
// folders are to be added too. Made on the stack for one check; main thread (it asks the user).

#include <cstddef>
#include <vector>

#include "XpString.h"

class FolderCheck
{
public:
    // Supported pictures counted before the warning.
    static constexpr long kFileLimit = 1000;
    // Entries looked at before the walk stops with the same warning: a tree without pictures (the whole
    // file system, say) would otherwise be walked to its end.
    static constexpr std::size_t kEntryLimit = 200000;
    // The result for a path that is neither a folder nor a file.
    static constexpr long kResultNotFound = 0x8105;

    virtual ~FolderCheck() = default;

    // Each path in order; the first non-zero result stops the check.
    long Check(const std::vector<XpStringT<char>>& paths);
    long CheckDir(const XpStringT<char>& path);
    long CheckFile(const XpStringT<char>& path);

    // Whether the extension (dot included, any case) is one the check counts.
    static bool IsSupportedExtension(const XpStringT<char>& path);

    bool m_isLimitReached = false;
    bool m_isCanceled = false;
    bool m_isSubFolderAsked = false;
    bool m_includeSubFolders = false;
    long m_count = 0;

private:
    // The limit's warning; a No cancels the import.
    void warnLimit();

    std::size_t m_entries = 0;
};
