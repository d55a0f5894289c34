#include <new>

#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"

XpSharedPtr<XpImageIo> XpImageIoUtil::GetImageIoByType(XpFileType type)
{
    try
    {
        if (xpFileTypeGroupOf(type) == xpFileTypeGroupJpeg)
        {
            return XpSharedPtr<XpImageIo>(new XpImageIoJpeg);
        }
        switch (type)
        {
        case xpFileTypeTiff:
            return XpSharedPtr<XpImageIo>(new XpImageIoTiff);
        case xpFileTypeKxf:
        case xpFileTypeKx2:
        case xpFileTypeZrw:
            // The raw files' object belongs to the raw file layer, which registers no reader here
            // yet: a raw type is known, but has no object.
        default:
            return XpSharedPtr<XpImageIo>();
        }
    }
    catch (const std::bad_alloc&)
    {
        return XpSharedPtr<XpImageIo>();
    }
}

XpSharedPtr<XpImageIo> XpImageIoUtil::GetImageIoByPathName(const char* path)
{
    if (path == nullptr)
    {
        return XpSharedPtr<XpImageIo>();
    }
    return GetImageIoByType(XpFormatChecker::GetFileTypeQuickly(XpStringT<char>(path)));
}

XpSharedPtr<XpTiffTagManager> XpImageIoUtil::GetTiffTagManagerByPathName(const char* path)
{
    const XpSharedPtr<XpImageIo> io = GetImageIoByPathName(path);
    if (!io)
    {
        return XpSharedPtr<XpTiffTagManager>();
    }
    return io->GetTiffTagManagerByPathname(XpStringT<char>(path));
}
