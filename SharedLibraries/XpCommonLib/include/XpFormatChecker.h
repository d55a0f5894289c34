#pragma once

#include <list>

#include "XpFileType.h"
#include "XpString.h"

// Tells what a file is. Paths are UTF-8; extensions compare without regard to case, and a path
// naming an existing folder is a folder whatever its name. No state: any thread, any time.
class XpFormatChecker
{
public:
    XpFormatChecker() = default;
    virtual ~XpFormatChecker() = default;

    // ".jpg", ".jpeg", ".jpe" or ".thm".
    static bool IsJpegFileType(const XpStringT<char>& path);
    // ".tiff" or ".tif".
    static bool IsTiffFileType(const XpStringT<char>& path);
    // From the extension alone; reads nothing from the file.
    static XpFileType GetFileTypeQuickly(const XpStringT<char>& path);
    // From the extension and the file's first bytes (the classification by content).
    static XpFileType GetFileType(const XpStringT<char>& path);

    // Clears `supported`, then appends, in their order, the candidates the programs can open.
    // `name` is not used.
    static void CheckSupportedFormat(const std::list<XpFileType>& candidates,
                                     std::list<XpFileType>& supported, const XpStringT<char>& name);
    // CheckSupportedFormat over xpKnownFileTypes.
    static void GetAllSupportedFormats(std::list<XpFileType>& supported, const XpStringT<char>& name);
};
