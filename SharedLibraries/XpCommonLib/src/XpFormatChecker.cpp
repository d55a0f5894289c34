/*
 * Classifies files by their extension without reading their content; the only look at the disk is
 * the test for a folder. GetFileTypeQuickly walks a table and returns the first match, while the
 * two list methods filter types through isOpenable.
 */
#include "XpFormatChecker.h"

#include <algorithm>

#include "XpFileOperation.h"
#include "XpFormatCheckerBytes.h"
#include "XpPathUtil.h"

namespace
{

// Up to four extensions, the unused ones null.
struct ExtensionCode
{
    const char* extensions[4];
    XpFileType code;
};

// Types not listed here, such as xpFileTypeGif, are dropped from the supported lists.
bool isOpenable(XpFileType type)
{
    switch (type)
    {
    case xpFileTypeJpeg:
    case xpFileTypeJpegMultiFrame:
    case xpFileTypeJpegVariant3:
    case xpFileTypeJpegVariant4:
    case xpFileTypeTiff:
    case xpFileTypeKxf:
    case xpFileTypeKx2:
    case xpFileTypeZrw:
        return true;
    default:
        return false;
    }
}

} // namespace

bool XpFormatChecker::IsJpegFileType(const XpStringT<char>& path)
{
    return xpformat::ExtensionIn(XpPathUtil::GetFileExt(path), {".jpg", ".jpeg", ".jpe", ".thm"});
}

bool XpFormatChecker::IsTiffFileType(const XpStringT<char>& path)
{
    return xpformat::ExtensionIn(XpPathUtil::GetFileExt(path), {".tiff", ".tif"});
}

XpFileType XpFormatChecker::GetFileTypeQuickly(const XpStringT<char>& path)
{
    // Tested before the extension, so a folder named "x.jpg" is still a folder.
    if (XpFileOperation::IsDirAvailable(path))
    {
        return xpFileTypeFolder;
    }
    // ".jpg" yields xpFileTypeJpegByExtension here, whereas GetFileType looks at the tags and
    // tells multi-frame photos apart.
    static const ExtensionCode table[] = {
        {{".jpg", ".jpeg", ".jpe"}, xpFileTypeJpegByExtension},
        {{".thm"}, xpFileTypeJpegThumbnail},
        {{".kx2"}, xpFileTypeKx2},
        {{".kxf"}, xpFileTypeKxf},
        {{".zrw"}, xpFileTypeZrw},
        {{".mrw"}, xpFileTypeMrw},
        {{".tiff", ".tif"}, xpFileTypeTiff},
        {{".gif"}, xpFileTypeGif},
        {{".mpg", ".mpeg"}, xpFileTypeMpegByExtension},
        {{".m2p", ".m2t", ".mts", ".m2ts"}, xpFileTypeMpeg2ByExtension},
        {{".mmv"}, xpFileTypeMmv},
        {{".mp4"}, xpFileTypeMp4},
        {{".avi"}, xpFileTypeAviByExtension},
        {{".wmv"}, xpFileTypeWmv},
    };
    const XpStringT<char> extension = XpPathUtil::GetFileExt(path);
    for (const ExtensionCode& entry : table)
    {
        // A row with fewer than four extensions is filled up with null pointers, as the last three
        // of ".gif" are, so each candidate is tested before the comparison.
        if (std::any_of(std::begin(entry.extensions), std::end(entry.extensions),
                        [&](const char* candidate)
                        { return candidate != nullptr && extension.CompareNoCase(candidate) == 0; }))
        {
            return entry.code;
        }
    }
    return xpFileTypeUnknown;
}

void XpFormatChecker::CheckSupportedFormat(const std::list<XpFileType>& candidates,
                                           std::list<XpFileType>& supported, const XpStringT<char>&)
{
    // candidates and supported must be different lists, because clearing the output first would
    // empty the input too. Order and duplicates are kept.
    supported.clear();
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(supported), isOpenable);
}

void XpFormatChecker::GetAllSupportedFormats(std::list<XpFileType>& supported, const XpStringT<char>& name)
{
    const std::list<XpFileType> known(std::begin(xpKnownFileTypes), std::end(xpKnownFileTypes));
    CheckSupportedFormat(known, supported, name);
}
