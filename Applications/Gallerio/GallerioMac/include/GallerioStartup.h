#pragma once

// What the browser does with its process arguments before its window exists, and the one-browser-per-user
// lock that decides whether this process becomes the browser or hands its files to the running one.

#include <string>
#include <vector>

#include "XpString.h"

// A file list that cannot be read, or an element of it that is not of its kind.
inline constexpr long kFileListUnreadable = 0x8503;

// The paths a "/input" file list may add; the rest of a longer list is not read.
inline constexpr std::size_t kMaxFileListPaths = 100000;

// The scan of the arguments after the program path. "/input" (exact) takes the next argument as a file
// list and ends the scan; arguments with the workspace extension (any case) and "/remote" (any case) are
// collected and, when there are any, replace the file list's paths; other arguments that name an existing
// file or folder are the desktop's open-files request.
struct GallerioArguments
{
    std::vector<XpStringT<char>> optionFiles;
    std::vector<XpStringT<char>> openFiles;
    long fileListResult = 0; // the list's read code; 0 without one
};
GallerioArguments ScanGallerioArguments(const std::vector<std::string>& arguments,
                                        const XpStringT<char>& workspaceExtension);

// Appends every string of every "Files" array of every "ContentsList" entry of every "ContentsGroupList"
// entry of the property-list file, in document order, up to kMaxFileListPaths. 0; 0x8105 when the file is
// missing; 0x8503 when it cannot be read or an element is not of its kind (that element is skipped).
// No document type definition or entity is read.
long ReadFileList(const XpStringT<char>& path, std::vector<XpStringT<char>>& files);

// The pipe message of one start-up file: command 1, version 0.
XpStringT<char> StartupFileMessage(const XpStringT<char>& path);

// Held by the running browser for its life: <temporary folder>/<pipe name>.lock under an exclusive lock.
class GallerioInstanceLock
{
public:
    explicit GallerioInstanceLock(const XpStringT<char>& pipeName);
    // Removes the lock file, then lets the lock go.
    ~GallerioInstanceLock();
    GallerioInstanceLock(const GallerioInstanceLock&) = delete;
    GallerioInstanceLock& operator=(const GallerioInstanceLock&) = delete;

    // False when another process holds it (or no lock file can be had).
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// For a second process: sends each existing path (file or folder) to the running browser as a start-up file, retrying
// for up to 30 s in all (the browser may still be starting, or busy). The number delivered.
std::size_t ForwardToRunningBrowser(const std::vector<XpStringT<char>>& paths);
