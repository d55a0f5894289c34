#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "XpPixmap.h"
#include "XpSharedPtr.h"

// Cache files of preview images and the folder that holds them. A file holds the width, the
// height and the pixel byte count n (unsigned 32-bit, host byte order), then the n bytes of the
// RGBA rows, top to bottom; its length is n + 12. Files live for one run of the program only.
class XpDiskCacheFile
{
public:
    static constexpr long headerBytes = 12;
    static constexpr uint32_t maxSide = 65535;

    // Writes the whole RGBA pixmap to a new file at `path` (mode 0600; an existing name or a link
    // there is refused, never followed or truncated). Returns n + 12 once every byte is written;
    // 0 when nothing is written or the write fails, and then no file is left behind.
    static long Write(const std::string& path, const XpPixmapBase& pixmap);

    // Reads a file written by Write into a new display pixmap. False, with `pixmap` unchanged, when
    // the file is not a regular file this user can read, or its header does not say exactly
    // n = width x height x 4 with sides of 1 to 65535 and a file length of n + 12.
    static bool Read(const std::string& path, XpSharedPtr<XpPixmapBase>& pixmap);
    // The same on an open descriptor, read from its start.
    static bool ReadDescriptor(int fd, XpSharedPtr<XpPixmapBase>& pixmap);

    // True when the header may be trusted for a file of `fileLength` bytes.
    static bool IsHeaderValid(uint32_t width, uint32_t height, uint32_t length, uint64_t fileLength);

    // A name this cache gives its files: lower-case hexadecimal without leading zeros.
    static bool IsCacheFileName(const char* name);
    // The name for the number: "%x".
    static std::string FileName(unsigned long number);

    // Makes `folder` when missing, and mode 0700. False when it cannot be made, is a link, is not
    // a folder or is not owned by this user: nothing is then written into it.
    static bool PrepareFolder(const std::string& folder);
    // Removes the regular files of `folder` named as cache files, without following links, except
    // the paths in `keep`; with `removeFolder` then the folder itself when it is empty. Nothing else
    // is touched, and a folder that is a link or not this user's is left alone. Returns the number
    // of files removed.
    static long CleanFolder(const std::string& folder, bool removeFolder,
                            const std::set<std::string>* keep = nullptr);
};
