/*
 * Reads a JPEG's size and Exif values by walking its marker segments instead of decoding the
 * picture. Initialize checks the type, opens the file and tries InitializeFromExif, which reads
 * the APP1 segment and then the SOF0 frame header. If either step fails, the general image reader
 * is asked for the dimensions. Both steps share the file position, so APP1 has to be read first.
 * InitializePixmap loads the single thumbnail in a call of its own.
 */
#include "XpImagePropertyHelper.h"

#include <vector>

#include "XpFile.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"

namespace
{

constexpr unsigned char kMarkerSOI = 0xD8;
constexpr unsigned char kMarkerEOI = 0xD9;
constexpr unsigned char kMarkerSOS = 0xDA;
constexpr unsigned char kMarkerAPP1 = 0xE1;
constexpr unsigned char kMarkerSOF0 = 0xC0;
// The APP1 data ("Exif\0\0" and the TIFF structure) never exceeds one segment.
constexpr size_t kApp1Buffer = 65536;
// Offsets inside the Exif data count from the TIFF header behind this signature, not from the
// start of the segment.
constexpr size_t kExifSignature = 6;

} // namespace

XpImagePropertyHelperJpeg::XpImagePropertyHelperJpeg()
{
    m_pixmaps.resize(1);
}

XpImagePropertyHelperJpeg::~XpImagePropertyHelperJpeg()
{
    ReleaseMap(m_ifd0Map);
    ReleaseMap(m_exifMap);
    ReleaseMap(m_makerNoteMap);
}

void XpImagePropertyHelperJpeg::PrepareInformationMap()
{
    // 34665 is the pointer to the Exif directory, and 37500 in that directory is the maker note;
    // GetInformationAPP1 follows the two in turn to fill the later maps.
    for (uint16_t tag : {274, 272, 34665})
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

bool XpImagePropertyHelperJpeg::Initialize(const XpStringT<char>& path)
{
    if (!XpFormatChecker::IsJpegFileType(path))
    {
        return false;
    }
    m_fileType = xpFileTypeJpeg;
    XpFile file;
    if (!OpenForReading(file, path))
    {
        return false;
    }
    m_fileSize = file.GetSize();
    // A progressive JPEG has no SOF0, so this can fail after GetInformationAPP1 has already stored
    // its values. Those stay, and the reader below supplies just the size.
    if (InitializeFromExif(file))
    {
        return true;
    }
    XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    if (!reader)
    {
        return false;
    }
    XpSizeTemplate<long> size;
    if (reader->GetMainImageDimension(&file, 0, &size) != 0)
    {
        return false;
    }
    if (size.w == 0 && size.h == 0)
    {
        // A reader that succeeds but reports 0 x 0 ends in a thrown long, not in false, so callers
        // have to be ready for both.
        throw 56L;
    }
    m_imageSize = size;
    return true;
}

bool XpImagePropertyHelperJpeg::InitializeFromExif(XpAbstractFile& file)
{
    PrepareInformationMap();
    if (file.Seek(0, XpAbstractFile::seekBegin) != 0)
    {
        return false;
    }
    return GetInformationAPP1(file) && GetInformationSOF(file);
}

// Walks from the current position, which must be the start of a marker. On success the file stands
// at the first payload byte and length holds the payload size. To walk on from there, a caller has
// to consume the whole payload, as GetInformationAPP1 does.
bool XpImagePropertyHelperJpeg::SeekToMarkerSegment(XpAbstractFile& file, unsigned char marker, long* length)
{
    for (;;)
    {
        unsigned char head[4];
        long long done = 0;
        if (file.Read(head, 4, &done) != 0 || done != 4)
        {
            return false;
        }
        const unsigned char code = head[1];
        long step;
        if (code == kMarkerSOI || code == kMarkerEOI)
        {
            *length = 2;
            // SOI has no length field: two of the four bytes just read belong to the next marker
            // and are given back.
            step = -2;
        }
        else
        {
            // The stored length is big-endian and counts its own two bytes: 00 10 means 16, which
            // leaves a payload of 14.
            const long segment = (long(head[2]) << 8) | head[3];
            // A length below 2 would walk backwards or stand still.
            if (segment < 2)
            {
                return false;
            }
            *length = segment - 2;
            step = *length;
        }
        if (code == marker)
        {
            return true;
        }
        // Nothing the walk looks for follows the scan data or the end of the image.
        if (code == kMarkerSOS || code == kMarkerEOI)
        {
            return false;
        }
        if (file.Seek(step, XpAbstractFile::seekCurrent) != 0)
        {
            return false;
        }
    }
}

bool XpImagePropertyHelperJpeg::GetInformationAPP1(XpAbstractFile& file)
{
    long length = 0;
    if (!SeekToMarkerSegment(file, kMarkerAPP1, &length) || length <= 0 ||
        static_cast<size_t>(length) > kApp1Buffer)
    {
        return false;
    }
    // The segment only: zeroing the whole buffer for every file was most of the cost of reading a folder.
    std::vector<unsigned char> data(static_cast<size_t>(length));
    long long done = 0;
    if (file.Read(data.data(), length, &done) != 0 || done != length)
    {
        return false;
    }
    // AnalyzeTiffTagHeader is given no size, so the signature and the eight-byte TIFF header, 14
    // bytes together, must be present before it runs.
    if (static_cast<size_t>(length) < kExifSignature + 8)
    {
        return false;
    }
    const unsigned char* tiff = data.data() + kExifSignature;
    const size_t size = static_cast<size_t>(length) - kExifSignature;
    if (!AnalyzeTiffTagHeader(tiff, &m_ifd0Offset))
    {
        return false;
    }
    AnalyzeIFD(tiff, size, m_ifd0Offset, m_ifd0Map);
    m_exifOffset = GetOffset(m_ifd0Map, 34665);
    if (m_exifOffset != -1)
    {
        AnalyzeIFD(tiff, size, m_exifOffset, m_exifMap);
        m_makerNoteOffset = GetOffset(m_exifMap, 37500);
        // A maker note without the maker's header is another maker's: not walked here.
        if (m_makerNoteOffset != -1 && IsSkipTavuMakerNoteHeader(tiff, size, m_makerNoteOffset))
        {
            // The directory starts behind the 12-byte header of the note, while the buffer passed
            // is still the whole TIFF structure.
            AnalyzeIFD(tiff, size, m_makerNoteOffset + 12, m_makerNoteMap);
        }
    }
    PreserveInformation(tiff, size);
    return true;
}

bool XpImagePropertyHelperJpeg::GetInformationSOF(XpAbstractFile& file)
{
    long length = 0;
    if (!SeekToMarkerSegment(file, kMarkerSOF0, &length) || length < 5)
    {
        return false;
    }
    unsigned char data[5];
    long long done = 0;
    if (file.Read(data, 5, &done) != 0 || done != 5)
    {
        return false;
    }
    // Byte 0 is the sample precision; height comes before width, both big-endian. 08 0B 40 0F 00
    // gives 3840 x 2880.
    const long height = (long(data[1]) << 8) | data[2];
    const long width = (long(data[3]) << 8) | data[4];
    if (width == 0 && height == 0)
    {
        throw 305L;
    }
    m_imageSize = XpSizeTemplate<long>(width, height);
    return true;
}

void XpImagePropertyHelperJpeg::PreserveInformation(const unsigned char* buffer, size_t size)
{
    PreserveCommon(m_ifd0Map, m_exifMap, m_makerNoteMap, nullptr, 0, buffer, size);
}

bool XpImagePropertyHelperJpeg::InitializePixmap(const XpStringT<char>& path)
{
    return InitializeSingleThumbnail(path, 88L);
}
