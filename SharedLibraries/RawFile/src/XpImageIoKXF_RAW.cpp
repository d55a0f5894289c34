#include "XpImageIoKXF_RAW.h"

#include "XpFileErrors.h"
#include "XpImageErrors.h"

namespace
{

XpSharedPtr<XpImageIo> makeRawImageIo(XpFileType type)
{
    return XpSharedPtr<XpImageIo>(new XpImageIoKXF_RAW(type));
}

} // namespace

void XpImageIoKXF_RAW::Register()
{
    for (XpFileType type : {xpFileTypeKxf, xpFileTypeKx2, xpFileTypeZrw})
    {
        XpImageIoUtil::RegisterImageIo(type, &makeRawImageIo);
    }
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char>, long, XpImageIoProgressCallback*, bool, bool)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char>, XpSizeTemplate<long>, XpImageIoProgressCallback*,
                                                bool, bool)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char>, long, long, long, XpImageIoProgressCallback*, bool,
                                                bool)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadThumbnailByPathname(XpStringT<char>)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

XpSharedPtr<XpTiffTagManager> XpImageIoKXF_RAW::GetTiffTagManagerByPathname(XpStringT<char> path)
{
    return XpImageIo::GetTiffTagManagerByPathname(path);
}

long XpImageIoKXF_RAW::RotateRelativeByPathname(XpStringT<char>, xpRotateDirection)
{
    return xperrImageNotSupported;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadThumbnail(XpAbstractFile*, long long)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

bool XpImageIoKXF_RAW::IsZRW_v1(XpStringT<char>)
{
    return false;
}

bool XpImageIoKXF_RAW::IsZRW_v2(XpStringT<char>)
{
    return false;
}

long XpImageIoKXF_RAW::checkKX1File(XpStringT<char>)
{
    m_paddingCount = 0;
    return 0;
}

long XpImageIoKXF_RAW::OpenKxfRetry(tavu_ostrel_utility::KXF*, XpStringT<char>,
                                    const std::function<bool(XpStringT<char>)>&,
                                    const std::function<void(XpStringT<char>)>&)
{
    return 6;
}

long XpImageIoKXF_RAW::GetCurrentVersionIndex(XpStringT<char>, unsigned long*)
{
    return xperrImageNotSupported;
}

long XpImageIoKXF_RAW::SetCurrentVersionIndex(XpStringT<char>, unsigned long)
{
    return xperrImageNotSupported;
}

long XpImageIoKXF_RAW::SaveKX2_SaveAs(XpStringT<char> source, XpStringT<char> target,
                                      tavu_ostrel_utility::PicVersionMgr* versions, xpRotateDirection direction,
                                      const char* dateTimeOriginal, XpImageIoProgressCallback* progress)
{
    return saveKX2_impl(source, target, versions, true, direction, dateTimeOriginal, progress, false);
}

long XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(XpStringT<char> source, XpStringT<char> target,
                                                      tavu_ostrel_utility::PicVersionMgr* versions,
                                                      xpRotateDirection direction, const char* dateTimeOriginal,
                                                      XpImageIoProgressCallback* progress)
{
    return saveKX2_impl(source, target, versions, true, direction, dateTimeOriginal, progress, true);
}

bool XpImageIoKXF_RAW::writeNailJpeg(XpPixmapCache*, XpAbstractFile*, long long, long long)
{
    return false;
}

XpTiffTagManager::MakerNoteHint XpImageIoKXF_RAW::makerNoteHint() const
{
    return m_fileType == xpFileTypeKx2 || m_fileType == xpFileTypeZrw ? XpTiffTagManager::makerNoteParseAlways
                                                                       : XpTiffTagManager::makerNoteKeepBytes;
}

long XpImageIoKXF_RAW::seekToTiffPart(XpAbstractFile*, long long)
{
    return xperrImageBadFormat;
}

long XpImageIoKXF_RAW::getMainImageDimensionImpl(XpAbstractFile*, long long, XpSizeTemplate<long>*, bool)
{
    return xperrImageBadFormat;
}

XpPixmapCache* XpImageIoKXF_RAW::loadScreennail(XpAbstractFile*, long long, unsigned short* orientation, bool,
                                                unsigned long, bool, long, long)
{
    if (orientation != nullptr)
    {
        *orientation = 0;
    }
    m_error = xperrImageTagNotFound;
    return nullptr;
}

long XpImageIoKXF_RAW::saveKX2_impl(XpStringT<char>, XpStringT<char>, tavu_ostrel_utility::PicVersionMgr*, bool,
                                    xpRotateDirection, const char*, XpImageIoProgressCallback*, bool)
{
    return xperrImageNotSupported;
}
