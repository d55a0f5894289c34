/*
 * Reads size and camera values of a TIFF from its directories. Initialize checks the type,
 * prepares the tag maps, walks the file and lets PreserveInformation take over the values. The
 * image reader is asked for the dimensions only when both sides come out as zero. InitializePixmap
 * loads the single thumbnail in a call of its own.
 */
#include "XpImagePropertyHelper.h"

#include "XpFile.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"

XpImagePropertyHelperTiff::XpImagePropertyHelperTiff()
{
    m_pixmaps.resize(1);
}

XpImagePropertyHelperTiff::~XpImagePropertyHelperTiff()
{
    ReleaseMap(m_ifd0Map);
    ReleaseMap(m_exifMap);
    ReleaseMap(m_makerNoteMap);
}

void XpImagePropertyHelperTiff::PrepareInformationMap()
{
    // 256 and 257 are the image width and height, which PreserveInformation looks up again.
    for (uint16_t tag : {256, 257, 274, 272, 34665})
    {
        m_ifd0Map[tag];
    }
    for (uint16_t tag : {36867, 37500})
    {
        m_exifMap[tag];
    }
    for (uint16_t tag : {0x2002, 0xB02A, 0xB027})
    {
        m_makerNoteMap[tag];
    }
}

bool XpImagePropertyHelperTiff::Initialize(const XpStringT<char>& path)
{
    if (!XpFormatChecker::IsTiffFileType(path))
    {
        return false;
    }
    m_fileType = xpFileTypeTiff;
    PrepareInformationMap();
    XpFile file;
    if (!OpenForReading(file, path))
    {
        return false;
    }
    long long base = 0;
    if (!AnalyzeTiffStructure(file, base, m_ifd0Map, m_exifMap, m_makerNoteMap))
    {
        return false;
    }
    PreserveInformation(file, base);
    // A width of 4000 stored as a big-endian LONG is 00 00 0F A0, and its first 16 bits read as 0;
    // such files go on to the reader below.
    if (m_imageSize.w != 0 || m_imageSize.h != 0)
    {
        return true;
    }
    XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    XpSizeTemplate<long> size;
    if (!reader || reader->GetMainImageDimension(&file, 0, &size) != 0)
    {
        return false;
    }
    if (size.w == 0 && size.h == 0)
    {
        // Zero sides from a reader that reported success are thrown as a long instead of returned
        // as false.
        throw 115L;
    }
    m_imageSize = size;
    return true;
}

void XpImagePropertyHelperTiff::PreserveInformation(XpAbstractFile& file, long long base)
{
    // The first 16-bit unit of the value field: a big-endian LONG gives its high half.
    const XpImagePropertyIFDRecord* width = Find(m_ifd0Map, 256);
    const XpImagePropertyIFDRecord* height = Find(m_ifd0Map, 257);
    m_imageSize = XpSizeTemplate<long>(width != nullptr ? GetShort(*width) : 0,
                                       height != nullptr ? GetShort(*height) : 0);
    PreserveCommon(m_ifd0Map, m_exifMap, m_makerNoteMap, &file, base, nullptr, 0);
}

bool XpImagePropertyHelperTiff::InitializePixmap(const XpStringT<char>& path)
{
    return InitializeSingleThumbnail(path, 123L);
}
