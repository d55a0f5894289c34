/*
 * Reads size, camera values and the number of stored versions from a raw file, and loads one
 * thumbnail per version. Initialize walks the TIFF directories, follows the development
 * information to the history directory for the file type that has one, and sizes the pixmap list
 * from the version count found there. InitializePixmap relies on that count and on the image size,
 * so it has to run after Initialize. With one version the raw reader supplies the thumbnail;
 * otherwise the embedded JPEG of each version is decoded and turned by the orientation.
 */
#include "XpImagePropertyHelper.h"

#include <cstring>

#include "XpFile.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpTiffTagManager.h"

namespace
{

// A fallback size by camera model, used by GetImageSize when the maker note gives no usable one.
struct ModelSize
{
    const char* model;
    long width;
    long height;
};

// Cameras whose files carry no size of their own.
constexpr ModelSize kModelSizes[] = {
    {"VX-C1", 3264, 2448},
    {"VX-C2", 3072, 2304},
    {"VX-C3", 3888, 2592},
    {"VL-D1", 3872, 2592},
};
constexpr long kUnknownModelWidth = 1500;
constexpr long kUnknownModelHeight = 1000;

// Larger sides would overflow the pixmaps sized from them.
constexpr uint32_t kLargestSide = 65535;
// Also sizes the text buffer in IsZRW_v1, so raising it lets longer values through without a
// further change.
constexpr uint32_t kLongestSoftware = 20;
constexpr char kFirstGenerationSoftware[] = "VL-D1 v";
constexpr uint16_t kTypeLong = 4;
// No version record (an IFD of some thirty entries and a screennail JPEG) is smaller.
constexpr unsigned long long kLeastVersionRecordBytes = 512;

} // namespace

XpImagePropertyHelperRAW::XpImagePropertyHelperRAW() = default;

XpImagePropertyHelperRAW::~XpImagePropertyHelperRAW()
{
    ReleaseMap(m_ifd0Map);
    ReleaseMap(m_exifMap);
    ReleaseMap(m_makerNoteMap);
    ReleaseMap(m_developmentInfoMap);
    ReleaseMap(m_historyMap);
}

void XpImagePropertyHelperRAW::PrepareInformationMap()
{
    // 305 is the software name that IsZRW_v1 tests, and 50740 holds the offset of the development
    // information.
    for (uint16_t tag : {274, 272, 305, 34665, 50740})
    {
        m_ifd0Map[tag];
    }
    for (uint16_t tag : {36867, 37500})
    {
        m_exifMap[tag];
    }
    for (uint16_t tag : {0x2002, 0xB02A, 0xB027, 0xB02B})
    {
        m_makerNoteMap[tag];
    }
    m_developmentInfoMap[0x7241];
    m_historyMap[0xD001];
}

bool XpImagePropertyHelperRAW::Initialize(const XpStringT<char>& path)
{
    m_fileType = XpFormatChecker::GetFileTypeQuickly(path);
    if (xpFileTypeGroupOf(m_fileType) != xpFileTypeGroupRaw)
    {
        return false;
    }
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
    // The history is reached in two hops: 50740 in the first directory gives the development
    // information, and 0x7241 in there gives the history directory. A first-generation file skips
    // both hops and keeps the type found by GetFileTypeQuickly.
    m_developmentInfoOffset = GetOffset(m_ifd0Map, 50740);
    if (m_developmentInfoOffset != -1 && m_fileType == xpFileTypeZrw && !IsZRW_v1(file, base))
    {
        m_fileType = static_cast<XpFileType>(0x10030402);
        AnalyzeIFD(file, base, m_developmentInfoOffset, m_developmentInfoMap);
        m_historyOffset = GetOffset(m_developmentInfoMap, 0x7241);
    }
    // Must come before the resize below, which uses the version count set here.
    if (!PreserveHistoryIFD(file, base, m_historyOffset))
    {
        return false;
    }
    m_pixmaps.resize(static_cast<size_t>(m_versionCount));
    PreserveInformation(file, base);
    return true;
}

bool XpImagePropertyHelperRAW::IsZRW_v1(XpAbstractFile& file, long long base)
{
    const XpImagePropertyIFDRecord* record = Find(m_ifd0Map, 305);
    // The count is checked before the read because that many bytes go into the fixed buffer below.
    if (record == nullptr || record->count > kLongestSoftware)
    {
        return false;
    }
    // One byte more than the longest accepted value, and zeroed, so the text is terminated even if
    // the file's value is not.
    char text[kLongestSoftware + 1] = {};
    if (!ReadValueBytes(*record, &file, base, nullptr, 0, reinterpret_cast<unsigned char*>(text),
                        record->count))
    {
        return false;
    }
    // Compares the seven characters of the prefix without its terminator, so whatever version
    // number follows the "v" still matches.
    return std::strncmp(text, kFirstGenerationSoftware, sizeof kFirstGenerationSoftware - 1) == 0;
}

bool XpImagePropertyHelperRAW::PreserveHistoryIFD(XpAbstractFile& file, long long base, long offset)
{
    // One version is the answer for a file without a history; the early returns below rely on it
    // being set already.
    m_versionCount = 1;
    if (offset == -1 || offset == 0)
    {
        return true;
    }
    AnalyzeIFD(file, base, offset, m_historyMap);
    const XpImagePropertyIFDRecord* record = Find(m_historyMap, 0xD001);
    if (record == nullptr)
    {
        return true;
    }
    // Each version needs its own record in the file, its IFD of some thirty entries and its screennail:
    // a larger count is a lie that would size the thumbnail vector and crowd other pictures out of the
    // browser.
    if (static_cast<unsigned long long>(record->count) * kLeastVersionRecordBytes >
        static_cast<unsigned long long>(m_fileSize))
    {
        m_versionCount = 0;
        return false;
    }
    m_versionCount = static_cast<long>(record->count);
    return true;
}

void XpImagePropertyHelperRAW::PreserveInformation(XpAbstractFile& file, long long base)
{
    PreserveCommon(m_ifd0Map, m_exifMap, m_makerNoteMap, &file, base, nullptr, 0);
    // Takes m_model as it stands after PreserveCommon, so the two calls have to keep this order.
    GetImageSize(file, base, m_model, &m_imageSize);
}

void XpImagePropertyHelperRAW::GetImageSize(XpAbstractFile& file, long long base,
                                            const XpStringT<char>& model, XpSizeTemplate<long>* size)
{
    const XpImagePropertyIFDRecord* record = Find(m_makerNoteMap, 0xB02B);
    unsigned char bytes[8];
    // Accepted only as exactly two LONGs, which is what fills the eight-byte buffer.
    if (record != nullptr && record->type == kTypeLong && record->count == 2 &&
        ReadValueBytes(*record, &file, base, nullptr, 0, bytes, sizeof bytes))
    {
        // The record stores height first, then width. Each half is put into a record of its own so
        // that GetLong can decode it like any other tag value.
        XpImagePropertyIFDRecord height;
        XpImagePropertyIFDRecord width;
        std::memcpy(height.value, bytes, 4);
        std::memcpy(width.value, bytes + 4, 4);
        const uint32_t h = GetLong(height);
        const uint32_t w = GetLong(width);
        if (w != 0 && h != 0 && w <= kLargestSide && h <= kLargestSide)
        {
            *size = XpSizeTemplate<long>(w, h);
            return;
        }
    }
    // Reached when the record is absent, malformed, zero on a side or too large. The model is
    // compared without regard to case, and an unlisted one gets the fixed size at the end.
    for (const ModelSize& known : kModelSizes)
    {
        if (model.CompareNoCase(known.model) == 0)
        {
            *size = XpSizeTemplate<long>(known.width, known.height);
            return;
        }
    }
    *size = XpSizeTemplate<long>(kUnknownModelWidth, kUnknownModelHeight);
}

bool XpImagePropertyHelperRAW::InitializePixmap(const XpStringT<char>& path)
{
    XpFile file;
    if (!OpenForReading(file, path))
    {
        return false;
    }
    if (m_versionCount == 1)
    {
        // The raw reader opens the path itself; the open above has made sure it is a plain file.
        file.Close();
        XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
        if (!reader)
        {
            return false;
        }
        // The reader's thumbnail is tried first; the picture itself is loaded at a requested 160 x
        // 120 only when there is none.
        XpPixmapCache* pixmap = reader->LoadThumbnailByPathname(path);
        if (pixmap == nullptr)
        {
            pixmap = reader->LoadByPathname(path, XpSizeTemplate<long>(160, 120), nullptr, true, true);
        }
        SetPixmap(0, pixmap != nullptr ? XpSharedPtr<XpPixmapBase>(pixmap) : XpSharedPtr<XpPixmapBase>());
        return pixmap != nullptr;
    }
    XpTiffTagManager tags;
    // Several versions were counted by Initialize from its own directory walk; here the file is
    // parsed again, and without a history directory no version can be found.
    if (!tags.Load(file, XpTiffTagManager::makerNoteParseAlways) || tags.GetHistoryIFD() == nullptr)
    {
        return false;
    }
    XpImageIoJpeg reader;
    reader.m_targetWidth = m_imageSize.w;
    reader.m_targetHeight = m_imageSize.h;
    const long orientation = GetOrientation();
    // Exif defines orientations 1 to 8; a value outside that range is treated as 1, which means no
    // turn.
    const unsigned short turn =
        orientation >= 1 && orientation <= 8 ? static_cast<unsigned short>(orientation) : 1;
    std::vector<XpSharedPtr<XpPixmapBase>> pixmaps = GetPixmaps();
    for (long index = 0; index < m_versionCount && static_cast<size_t>(index) < pixmaps.size(); ++index)
    {
        XpTiffTagIFD* version = tags.GetNthPicVersionIFD(static_cast<unsigned long>(index));
        unsigned long position = 0;
        // Tag 513 is the position of the embedded JPEG. A version without it is skipped and its
        // slot keeps what it held, so one incomplete version does not stop the others.
        if (version == nullptr || XpImageIo::getLongValue(version, 513, &position, false) != 0)
        {
            continue;
        }
        XpPixmapCache* pixmap =
            reader.Load(&file, static_cast<long long>(position) + version->GetIfdOffsetAsOfLoading(), 8,
                        nullptr, true, true);
        // A null from loading or from turning ends as an empty slot, and the method still returns
        // true.
        pixmap = pixmap != nullptr ? reader.rotateXpPixmapCache(pixmap, turn) : nullptr;
        pixmaps[static_cast<size_t>(index)] =
            pixmap != nullptr ? XpSharedPtr<XpPixmapBase>(pixmap) : XpSharedPtr<XpPixmapBase>();
    }
    SetPixmaps(std::move(pixmaps));
    return true;
}
