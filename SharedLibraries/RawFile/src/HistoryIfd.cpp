// The stored form of picture versions: the history IFD with one version IFD per version, appended to
// the raw file and reached from the development-information IFD's 0x7241 entry. Every offset inside
// the block counts from the IFD that holds it.

#include "PictureVersion.h"

#include "ByteOrder.h"
#include "PicVersionContext.h"
#include "XpFile.h"
#include "XpImageIoJpeg.h"
#include "XpMemoryFile.h"
#include "XpTiffTagManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavu_ostrel_utility
{

namespace
{

// All but the last belong to a version IFD; 0x0201 and 0x0202 are also read from IFD 0 for the
// camera's preview. The curve tags run from 0x9000 to 0x9003 for x and 0x9004 to 0x9007 for y, so
// 0x9003 is both the x values of slot 3 and the Exif shooting date. They do not clash because each
// is looked up in its own IFD.
enum : unsigned short
{
    tagScreenNailOffset = 0x0201,
    tagScreenNailLength = 0x0202,
    tagGrayPoints = 0x8021,
    tagShadingRadius = 0x8030,
    tagShadingStrength = 0x8031,
    tagShadingPeripheral = 0x8032,
    tagCurveX = 0x9000, // + record slot
    tagCurveY = 0x9004, // + record slot
    tagDateTimeOriginal = 0xD100,
    tagDateTimeModified = 0xD101,
    tagExifDateTimeOriginal = 0x9003,
};

// The integer fields of a version IFD; the three enumerations and the grey points are handled apart.
struct FieldTag
{
    unsigned short tag;
    unsigned short type;
    int tavu_morvane::Adjuster::*field;
};

// MakeVersionIfd and getPicVersionIfdTags both walk this table, so a row added here is written and
// read back alike. Changing a tag or type in an existing row changes how histories already stored
// are read.
constexpr FieldTag kFieldTags[] = {
    {0x8013, xpTiffFieldShort, &tavu_morvane::Adjuster::userColorTemp},
    {0x8014, xpTiffFieldSLong, &tavu_morvane::Adjuster::userTempAdjust},
    {0x8015, xpTiffFieldSLong, &tavu_morvane::Adjuster::userColorRendering},
    {0x8016, xpTiffFieldSLong, &tavu_morvane::Adjuster::userSaturation},
    {0x8017, xpTiffFieldSLong, &tavu_morvane::Adjuster::userContrast},
    {0x8018, xpTiffFieldSLong, &tavu_morvane::Adjuster::userExposure},
    {0x8019, xpTiffFieldSLong, &tavu_morvane::Adjuster::userHue},
    {0x801A, xpTiffFieldSLong, &tavu_morvane::Adjuster::userApComGain},
    {0x801B, xpTiffFieldSLong, &tavu_morvane::Adjuster::userOvershoot},
    {0x801C, xpTiffFieldSLong, &tavu_morvane::Adjuster::userUndershoot},
    {0x801D, xpTiffFieldSLong, &tavu_morvane::Adjuster::userThreshold},
    {0x801E, xpTiffFieldShort, &tavu_morvane::Adjuster::userEnableNR},
    {0x8022, xpTiffFieldShort, &tavu_morvane::Adjuster::userTREMode},
    {0x8023, xpTiffFieldSLong, &tavu_morvane::Adjuster::userTREShadow},
    {0x8024, xpTiffFieldSLong, &tavu_morvane::Adjuster::userTREHilite},
    {0x8026, xpTiffFieldShort, &tavu_morvane::Adjuster::userFlagHueTurnBlock},
    {0x8027, xpTiffFieldSLong, &tavu_morvane::Adjuster::userNRAmount},
    {0x8028, xpTiffFieldSLong, &tavu_morvane::Adjuster::userNREdge},
    {0x8029, xpTiffFieldSLong, &tavu_morvane::Adjuster::userNRChroma},
    {0x802D, xpTiffFieldSLong, &tavu_morvane::Adjuster::userTREShadowDetail},
};

int ReadField(XpTiffTagIFD const& ifd, unsigned short tag, unsigned short type)
{
    // An unsigned long is narrowed through 32 bits, so a stored 0xFFFFFFFF comes out as -1 and
    // fails the range tests made on the enumerations.
    switch (type)
    {
    case xpTiffFieldShort:
        return int(ifd.FindShort(tag, false));
    case xpTiffFieldLong:
        return int(uint32_t(ifd.FindLong(tag, false)));
    default:
        return int(int32_t(ifd.FindSLong(tag, false)));
    }
}

long AddField(XpTiffTagIFD& ifd, unsigned short tag, unsigned short type, int value)
{
    // A short keeps only the low 16 bits: 70000 would be stored as 4464. The callers take a
    // negative result as failure.
    switch (type)
    {
    case xpTiffFieldShort:
        return ifd.AddShort(tag, static_cast<unsigned short>(value & 0xFFFF));
    case xpTiffFieldLong:
        return ifd.AddLong(tag, static_cast<uint32_t>(value));
    default:
        return ifd.AddSLong(tag, value);
    }
}

long AddShorts(XpTiffTagIFD& ifd, unsigned short tag, int const* values, unsigned long count)
{
    // The array is allocated without throwing, so lack of memory gives the same negative result as
    // a tag that could not be added. A negative value keeps its low 16 bits: -1 is stored as
    // 0xFFFF, which the curve reader's int16_t cast turns back into -1.
    auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeShort>(tag, count);
    if (data == nullptr)
        return -1;
    for (unsigned long i = 0; i < count; ++i)
        data->SetData(static_cast<uint16_t>(values[i] & 0xFFFF), i);
    return ifd.AddTagData(data);
}

// The version IFD of one version's settings and texts, without its screennail; null when memory runs out.
XpTiffTagIFD* MakeVersionIfd(tavu_morvane::Adjuster const& a, the_curve::ToneCurve const* curves,
                             XpShadingCorrection const& shading, XpStringT<char> const& original,
                             XpStringT<char> const& modified)
{
    // Owns the IFD until the end, so a failed step frees it together with what was added. On
    // success the caller takes it over.
    std::unique_ptr<XpTiffTagIFD> ifd(new (std::nothrow) XpTiffTagIFD);
    if (!ifd)
        return nullptr;
    // Each step runs only while ok still holds, so the first failure skips the remaining additions
    // and decides the result.
    bool ok = ifd->AddLong(0x8000, uint32_t(a.userSelectColorMode)) >= 0;
    ok = ok && ifd->AddLong(0x8001, uint32_t(a.userEffectMode)) >= 0;
    ok = ok && ifd->AddLong(0x8002, uint32_t(a.userWhiteBalanceMode)) >= 0;
    for (FieldTag const& f : kFieldTags)
        ok = ok && AddField(*ifd, f.tag, f.type, a.*f.field) >= 0;
    const int gray[4] = {a.userGrayPointX0, a.userGrayPointY0, a.userGrayPointX1, a.userGrayPointY1};
    ok = ok && AddShorts(*ifd, tagGrayPoints, gray, 4) >= 0;
    long radius = 0, strength = 0, peripheral = 0;
    shading.GetParam(radius, strength, peripheral);
    ok = ok && ifd->AddSLong(tagShadingRadius, radius) >= 0;
    ok = ok && ifd->AddSLong(tagShadingStrength, strength) >= 0;
    ok = ok && ifd->AddSLong(tagShadingPeripheral, peripheral) >= 0;
    for (int c = 0; c < 4 && ok; ++c)
    {
        // The count is held to 0..10 because the local arrays and the record have ten places. An
        // empty curve writes no tags, and the reader takes a missing x tag as zero points.
        const int count = curves[c].numPoints < 0 ? 0 : curves[c].numPoints > 10 ? 10 : curves[c].numPoints;
        if (count == 0)
            continue;
        int xs[10], ys[10];
        for (int j = 0; j < count; ++j)
            xs[j] = curves[c].points[j][0], ys[j] = curves[c].points[j][1];
        // Slot 2, for example, goes to 0x9002 and 0x9006. Both tags get the same count, which the
        // reader relies on since it takes the count from the x tag alone.
        ok = AddShorts(*ifd, static_cast<unsigned short>(tagCurveX + c), xs, unsigned(count)) >= 0 &&
             AddShorts(*ifd, static_cast<unsigned short>(tagCurveY + c), ys, unsigned(count)) >= 0;
    }
    ok = ok && ifd->AddAscii(tagDateTimeOriginal, original.GetBuffer()) >= 0;
    ok = ok && ifd->AddAscii(tagDateTimeModified, modified.GetBuffer()) >= 0;
    return ok ? ifd.release() : nullptr;
}

// A JPEG stored at [offset, offset + length) of the file, decoded at 1/scale; null when the range does
// not lie inside the file or the stream does not decode. Only the range is handed to the decoder.
XpPixmapCache* DecodeJpegRange(XpAbstractFile& file, long long fileSize, long long offset, long long length,
                               long scale)
{
    // The length is compared with what remains after offset rather than by adding the two, so
    // large values cannot overflow. In a file of 1000 bytes, offset 900 accepts a length of 100
    // and refuses 101.
    if (offset <= 0 || length <= 0 || offset >= fileSize || length > fileSize - offset)
        return nullptr;
    void* bytes = std::malloc(size_t(length));
    if (bytes == nullptr)
        return nullptr;
    // The memory file is handed the buffer here, and no path below frees it separately. It must
    // stay alive until the decoder has finished reading.
    XpMemoryFile memory(bytes, length, true);
    long long done = 0;
    // A read that succeeds but returns fewer bytes counts as a failure, so the decoder does not
    // see the unfilled end of the buffer.
    if (file.Seek(offset, XpAbstractFile::seekBegin) != 0 || file.Read(bytes, length, &done) != 0 ||
        done != length)
        return nullptr;
    XpImageIoJpeg jpeg;
    return jpeg.Load(&memory, 0, scale, nullptr, false, false);
}

// The screennail of a loaded version IFD: its 0x0201 offset counts from the IFD's own position.
XpPixmapCache* DecodeVersionScreenNail(XpAbstractFile& file, long long fileSize, XpTiffTagIFD const& version,
                                       long scale)
{
    if (version.FindTagData(tagScreenNailOffset, false) == nullptr)
        return nullptr;
    // With the IFD at 5000 and a stored offset of 300, the JPEG starts at 5300. Going through
    // uint32_t keeps offsets of 2 GB and more positive.
    const long long offset = version.GetIfdOffsetAsOfLoading() +
                             static_cast<long long>(uint32_t(version.FindLong(tagScreenNailOffset, false)));
    const long long length = uint32_t(version.FindLong(tagScreenNailLength, false));
    return DecodeJpegRange(file, fileSize, offset, length, scale);
}

// Opens path for reading and loads its tag tree as the raw files' readers do. 0, 5 or 6.
long LoadTree(XpStringT<char> const& path, XpFile& file, XpTiffTagManager& tags, long long& size)
{
    // A file that does not open gives 5; an empty one, or one whose tags do not load, gives 6. The
    // file stays open for the caller, who decodes screennails from it and checks their ranges
    // against size.
    if (file.Open(path, XpAbstractFile::modeRead, 1) != 0)
        return 5;
    size = file.GetSize();
    if (size <= 0 || file.Seek(0, XpAbstractFile::seekBegin) != 0)
        return 6;
    if (!tags.Load(file, XpTiffTagManager::makerNoteParseAlways))
        return 6;
    return 0;
}

} // namespace

// Returns 0 without a history and -1 for one that does not hold together. Otherwise it gathers the
// byte ranges of the version IFDs and their pictures and requires that they neither overlap nor
// pass the end of the file, so that each counted version has a record of its own.
long PicVersionMgr::CountStoredVersions(XpTiffTagManager const& tags, long long fileSize)
{
    XpTiffTagIFD const* history = tags.GetHistoryIFD();
    XpTiffTagDataBase const* data =
        history != nullptr ? history->FindTagData(XpTiffTagManager::tagPicVersionIFDs, false) : nullptr;
    if (data == nullptr || data->GetCount() == 0)
        return 0;
    // The type has to be checked before the cast below, which is valid only for IFD data.
    if (data->GetType() != xpTiffFieldIfdEntry)
        return -1;
    auto const* versions = static_cast<XpTiffTagDataIFD const*>(data);
    // An offset of 0, one already read or an IFD that did not parse leaves a claimed version without
    // its record.
    const unsigned long claimed = data->GetCount();
    if (versions->GetIFDCount() != claimed)
        return -1;
    std::vector<std::pair<long long, long long>> records;
    try
    {
        // Each version adds at most two ranges, its IFD and its picture. Reserving for both keeps
        // later insertions from allocating, so this is the one place where gathering them can run
        // out of memory.
        records.reserve(2 * size_t(claimed));
    }
    catch (std::bad_alloc const&)
    {
        return -1;
    }
    for (unsigned long i = 0; i < claimed; ++i)
    {
        XpTiffTagIFD const* ifd = versions->GetIFD(i);
        if (ifd == nullptr)
            return -1;
        const long long at = ifd->GetIfdOffsetAsOfLoading();
        // An IFD takes 2 bytes for the count, 12 for each entry and 4 for the next-IFD offset: 30
        // entries make 366 bytes.
        records.emplace_back(at, at + 2 + 12LL * (long long)ifd->GetTagDataCount() + 4);
        if (ifd->FindTagData(tagScreenNailOffset, false) != nullptr &&
            ifd->FindTagData(tagScreenNailLength, false) != nullptr)
        {
            const long long start = at + (long long)uint32_t(ifd->FindLong(tagScreenNailOffset, false));
            const long long length = uint32_t(ifd->FindLong(tagScreenNailLength, false));
            // One running past the end only leaves its version without a picture.
            if (length > 0 && start + length <= fileSize)
                records.emplace_back(start, start + length);
        }
    }
    // Once sorted by start, each range needs comparing only with the end of the one before. Ranges
    // 100..466 and 466..900 may touch; 100..466 followed by 400..900 overlaps and gives -1.
    std::sort(records.begin(), records.end());
    long long end = 0;
    for (auto const& record : records)
    {
        if (record.first < end || record.second > fileSize)
            return -1;
        end = record.second;
    }
    return long(claimed);
}

namespace
{

// -1 for a history claiming more versions than the file holds records for.
long StoredVersionCount(XpTiffTagManager const& tags, long long fileSize)
{
    // Both readers go through this limit, so versions past kMaxVersions are left out. The -1
    // passes through unchanged.
    const long n = PicVersionMgr::CountStoredVersions(tags, fileSize);
    return n > long(PicVersionMgr::kMaxVersions) ? long(PicVersionMgr::kMaxVersions) : n;
}

// Writes all of data at offset; false on any short or failed write.
bool WriteAll(int fd, uint8_t const* data, size_t length, off_t offset)
{
    while (length > 0)
    {
        // pwrite may write only part, so the loop goes on from where it stopped; an interrupted
        // call is repeated. A result of 0 counts as failure, since repeating it could loop
        // forever.
        const ssize_t written = ::pwrite(fd, data, length, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
        offset += written;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t length, off_t offset)
{
    while (length > 0)
    {
        const ssize_t got = ::pread(fd, data, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Reaching the end of the file before length bytes is a failure too, so true means the
        // whole buffer was filled.
        if (got <= 0)
            return false;
        data += got;
        length -= size_t(got);
        offset += got;
    }
    return true;
}

// The file position of the development-information IFD's 0x7241 entry, read from the file as stored
// (little-endian); -1 when there is none.
long long FindHistoryEntry(int fd, long long fileSize, long long ifdOffset)
{
    // Reads the IFD directly because WriteBack needs the position of the entry itself, in order to
    // patch it in place.
    uint8_t countBytes[2];
    if (ifdOffset <= 0 || ifdOffset + 2 > fileSize || !ReadAll(fd, countBytes, 2, off_t(ifdOffset)))
        return -1;
    const long long count = LoadLE16(countBytes);
    for (long long k = 0; k < count; ++k)
    {
        // Entries follow the two count bytes, 12 bytes each: with the IFD at 1000, entry 3 starts
        // at 1038.
        const long long entry = ifdOffset + 2 + 12 * k;
        uint8_t tag[2];
        if (entry + 12 > fileSize || !ReadAll(fd, tag, 2, off_t(entry)))
            return -1;
        if (LoadLE16(tag) == XpTiffTagManager::tagHistoryIFD)
            return entry;
    }
    return -1;
}

// Closes the descriptor on every path.
struct Descriptor
{
    // -1 means there is nothing to close. Code that closes the descriptor itself must set this
    // back, or the destructor would close the same number again.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// ---- Reading -----------------------------------------------------------------------------------------

void PicVersionMgr::getPicVersionIfdTags(tavu_morvane::Adjuster& adjuster, the_curve::ToneCurve* curves,
                                         XpTiffTagIFD* ifd, XpShadingCorrection* shading)
{
    // Without an IFD all outputs stay as they were. Shading and curves are optional, each skipped
    // when its pointer is null.
    if (ifd == nullptr)
        return;
    // A stored number outside its enumeration cannot be held by it: it reads as "as shot".
    const int colorMode = ReadField(*ifd, 0x8000, xpTiffFieldLong);
    const int effectMode = ReadField(*ifd, 0x8001, xpTiffFieldLong);
    const int whiteBalance = ReadField(*ifd, 0x8002, xpTiffFieldLong);
    adjuster.userSelectColorMode = colorMode >= 0 && colorMode < tavu_morvane::ColorModeNum
                                       ? static_cast<tavu_morvane::color_mode>(colorMode)
                                       : tavu_morvane::ColorModeAsShot;
    adjuster.userEffectMode = effectMode >= 0 && effectMode < tavu_morvane::EffectNum
                                  ? static_cast<tavu_morvane::effect_mode>(effectMode)
                                  : tavu_morvane::EffectAsShot;
    adjuster.userWhiteBalanceMode = whiteBalance >= 0 && whiteBalance < tavu_morvane::WhiteBalanceNum
                                        ? static_cast<tavu_morvane::white_balance>(whiteBalance)
                                        : tavu_morvane::WhiteBalanceAsShot;
    for (FieldTag const& f : kFieldTags)
        adjuster.*f.field = ReadField(*ifd, f.tag, f.type);
    // The index order must match the array that MakeVersionIfd writes: X0, Y0, X1, Y1.
    adjuster.userGrayPointX0 = ifd->FindShort(tagGrayPoints, false, 0);
    adjuster.userGrayPointY0 = ifd->FindShort(tagGrayPoints, false, 1);
    adjuster.userGrayPointX1 = ifd->FindShort(tagGrayPoints, false, 2);
    adjuster.userGrayPointY1 = ifd->FindShort(tagGrayPoints, false, 3);
    if (shading != nullptr)
        shading->SetParam(int32_t(ifd->FindSLong(tagShadingRadius, false)),
                          int32_t(ifd->FindSLong(tagShadingStrength, false)),
                          int32_t(ifd->FindSLong(tagShadingPeripheral, false)));
    if (curves == nullptr)
        return;
    for (int c = 0; c < 4; ++c)
    {
        the_curve::ToneCurve& curve = curves[c];
        // Each slot is reset first, so a curve missing from the file does not keep earlier points.
        // It ends up with no points, form 2 and a last point of 511, 511.
        curve = the_curve::ToneCurve{};
        curve.channel = c;
        curve.form = 2;
        curve.last[0] = curve.last[1] = 511;
        XpTiffTagDataBase const* xs = ifd->FindTagData(static_cast<unsigned short>(tagCurveX + c), false);
        unsigned long count = xs != nullptr && xs->GetType() == xpTiffFieldShort ? xs->GetCount() : 0;
        // A record holds ten points; a longer stored curve keeps its first ten.
        if (count > 10)
            count = 10;
        curve.numPoints = int32_t(count);
        for (unsigned long j = 0; j < count; ++j)
        {
            curve.points[j][0] =
                int16_t(ifd->FindShort(static_cast<unsigned short>(tagCurveX + c), false, j));
            curve.points[j][1] =
                int16_t(ifd->FindShort(static_cast<unsigned short>(tagCurveY + c), false, j));
        }
        if (count > 0)
        {
            // The end points are not stored separately but taken from the list: points (0,0),
            // (200,300), (511,511) give first (0,0) and last (511,511).
            curve.first[0] = curve.points[0][0], curve.first[1] = curve.points[0][1];
            curve.last[0] = curve.points[count - 1][0], curve.last[1] = curve.points[count - 1][1];
        }
    }
}

// Fills the list in one of two ways: from the stored history, or, when there is none, with a
// version 0 made from the camera's settings and a copy of it to work on. 0 means success; a
// failure may leave versions already added in the list.
long PicVersionMgr::initializeFromFile()
{
    XpFile file;
    XpTiffTagManager tags;
    long long size = 0;
    if (long result = LoadTree(m_path, file, tags, size))
        return result;

    const long stored = StoredVersionCount(tags, size);
    // A damaged history is an error here and is not treated as a file without versions, which
    // would start a new list in its place.
    if (stored < 0)
        return 6;
    const unsigned long n = static_cast<unsigned long>(stored);
    if (n > 0)
    {
        const unsigned long current = tags.GetCurrentPicVersionIndex();
        // The stored value is an index, yet it can serve as an ID because the versions below get
        // their position as ID. An index outside the list leaves the current ID unchanged.
        if (current < n)
            m_currentId = uint32_t(current);
        for (unsigned long i = 0; i < n; ++i)
        {
            XpTiffTagIFD* ifd = tags.GetNthPicVersionIFD(i);
            XpPixmapCache* screennail =
                ifd != nullptr ? DecodeVersionScreenNail(file, size, *ifd, 1) : nullptr;
            // Unlike the read-only list, this one keeps no placeholders: one version without a
            // decodable picture ends the loading with 4.
            if (screennail == nullptr)
                return 4;
            auto* version = new (std::nothrow) PictureVersion(uint32_t(i), m_context, screennail);
            if (version == nullptr)
            {
                // No version exists to take over the picture, so it has to be freed here.
                delete screennail;
                return 4;
            }
            version->m_dateTimeOriginal = ifd->FindAscii(tagDateTimeOriginal, false);
            version->m_dateTimeModified = ifd->FindAscii(tagDateTimeModified, false);
            getPicVersionIfdTags(version->m_adjuster, version->m_recordCurves, ifd, &version->m_shading);
            // The record slots are ordered Y, R, G, B, unlike the names on the left: slot 0 goes
            // to Y and slots 1 to 3 to R, G and B.
            version->m_toneCurves[xpToneCurveR].AssignFromKxfToneCurve(&version->m_recordCurves[1]);
            version->m_toneCurves[xpToneCurveG].AssignFromKxfToneCurve(&version->m_recordCurves[2]);
            version->m_toneCurves[xpToneCurveB].AssignFromKxfToneCurve(&version->m_recordCurves[3]);
            version->m_toneCurves[xpToneCurveY].AssignFromKxfToneCurve(&version->m_recordCurves[0]);
            if (const long result = adopt(version))
                return result;
        }
        return 0;
    }

    // No history: version 0 from the camera's settings and a working copy.
    tavu_morvane::Adjuster adjuster;
    the_curve::ToneCurve records[4];
    for (the_curve::ToneCurve& curve : records)
    {
        curve = the_curve::ToneCurve{};
        curve.channel = -1;
        curve.form = -1;
        curve.last[0] = curve.last[1] = 511;
    }
    XpToneCurve toneCurves[4];
    XpShadingCorrection shading;
    if (!TakeCameraSettings(m_context, adjuster, records, toneCurves, shading))
        return 4;
    if (long result = addNewVersionImpl(adjuster, records, toneCurves, shading, false))
        return result;
    PictureVersion* first = m_versions.back();

    XpTiffTagIFD const* ifd0 = tags.GetNthIFD(0);
    if (ifd0 != nullptr && ifd0->FindTagData(tagScreenNailOffset, false) != nullptr)
    {
        const long long offset = uint32_t(ifd0->FindLong(tagScreenNailOffset, false));
        // Without a length tag the rest of the file is handed over: offset 4000 in a file of 10000
        // bytes gives 6000.
        long long length = size - offset;
        if (ifd0->FindTagData(tagScreenNailLength, false) != nullptr)
            length = uint32_t(ifd0->FindLong(tagScreenNailLength, false));
        XpPixmapCache* preview = DecodeJpegRange(file, size, offset, length, 1);
        // A preview exactly 640 wide is the camera's small one: not a screennail.
        if (preview != nullptr && preview->Width() == 640)
        {
            delete preview;
            preview = nullptr;
        }
        first->setScreenNail(preview);
    }
    // The current time is only the fallback; an Exif shooting date, when present and not empty,
    // replaces both dates.
    first->m_dateTimeOriginal = XpTiffTagManager::MakeCurrentDateStringForTiff();
    first->m_dateTimeModified = first->m_dateTimeOriginal;
    XpTiffTagIFD const* exif = tags.GetExifIFD();
    if (exif != nullptr)
    {
        XpStringT<char> shot = exif->FindAscii(tagExifDateTimeOriginal, false);
        if (!shot.IsEmpty())
        {
            first->m_dateTimeOriginal = shot;
            first->m_dateTimeModified = shot;
        }
    }

    // The copy becomes the current version, so version 0 stays as the camera's own state. The ID
    // and the created flag change only when the copy succeeded.
    const long result = CopyVersionByIndex(0, false);
    if (result == 0)
    {
        m_currentId = m_versions.back()->GetID();
        m_historyCreated = true;
    }
    PictureVersion* last = m_versions.back();
    last->m_dateTimeOriginal = XpTiffTagManager::MakeCurrentDateStringForTiff();
    last->m_dateTimeModified = last->m_dateTimeOriginal;
    return result;
}

// ---- Writing -----------------------------------------------------------------------------------------

namespace
{

bool SameCurve(the_curve::ToneCurve const& a, the_curve::ToneCurve const& b)
{
    // The point arrays are compared whole, including places beyond numPoints. A difference there
    // can only make equal curves look different, which costs buildTree another development but
    // never a wrong picture.
    return a.channel == b.channel && a.form == b.form && a.numPoints == b.numPoints &&
           std::memcmp(a.points, b.points, sizeof a.points) == 0 && std::memcmp(a.first, b.first, sizeof a.first) == 0 &&
           std::memcmp(a.last, b.last, sizeof a.last) == 0;
}

// Whether a development with the one's settings, record curves and shading gives the other's: every
// value, the grey-point rectangle too.
bool SameDevelopment(tavu_morvane::Adjuster const& x, the_curve::ToneCurve const* xCurves,
                     XpShadingCorrection const& xShading, tavu_morvane::Adjuster const& y,
                     the_curve::ToneCurve const* yCurves, XpShadingCorrection const& yShading)
{
    if (!(x == y) || x.userGrayPointX0 != y.userGrayPointX0 || x.userGrayPointY0 != y.userGrayPointY0 ||
        x.userGrayPointX1 != y.userGrayPointX1 || x.userGrayPointY1 != y.userGrayPointY1)
        return false;
    for (int c = 0; c < 4; ++c)
        if (!SameCurve(xCurves[c], yCurves[c]))
            return false;
    long r1 = 0, s1 = 0, p1 = 0, r2 = 0, s2 = 0, p2 = 0;
    xShading.GetParam(r1, s1, p1);
    yShading.GetParam(r2, s2, p2);
    return r1 == r2 && s1 == s2 && p1 == p2;
}

bool HasLargeScreenNail(XpPixmapCache const* screennail)
{
    // Both sides must be exceeded: 641 by 481 counts as large, 640 by 480 does not, and neither
    // does a missing picture.
    return screennail != nullptr && screennail->Width() > 640 && screennail->Height() > 480;
}

} // namespace

bool PicVersionMgr::HasLargeScreenNails() const
{
    // An empty list gives true.
    return std::all_of(m_versions.begin(), m_versions.end(),
                       [](PictureVersion const* version) { return HasLargeScreenNail(version->m_screennail); });
}

// Builds the whole history in memory and leaves the file alone. Any failure, or a stop from the
// progress callback, gives null and frees the tree; on success the caller owns it. Versions
// lacking a large screennail are given one on the way, so the list itself may change.
XpTiffTagManager* PicVersionMgr::buildTree(XpImageIoProgressCallback* progress, unsigned long rangeStart,
                                           unsigned long rangeEnd)
{
    std::unique_ptr<XpTiffTagManager> tree(new (std::nothrow) XpTiffTagManager);
    if (!tree || !tree->Create() || tree->GetRootIFD() == nullptr)
        return nullptr;
    // Matches the little-endian form in which FindHistoryEntry reads, and WriteBack patches, the
    // entry leading to this block.
    tree->SetEndianType(XpTiffTagManager::endianTypeLittle);
    auto* history = new (std::nothrow) XpTiffTagIFD;
    if (history == nullptr)
        return nullptr;
    tree->GetRootIFD()->AddIFD(history);
    // AddIFD's outcome is judged by the count, here and for each version below.
    if (tree->GetRootIFD()->GetIFDCount() != 1)
        return nullptr;
    // The file keeps the position in the list, not the ID. After loading the two are equal,
    // because IDs are then given out by position.
    if (history->AddLong(XpTiffTagManager::tagCurrentPicVersion, uint32_t(GetIndexByID(m_currentId))) < 0)
        return nullptr;
    auto* versions = new (std::nothrow) XpTiffTagDataIFD(XpTiffTagManager::tagPicVersionIFDs);
    if (versions == nullptr || history->AddTagData(versions) < 0)
        return nullptr;

    const size_t n = m_versions.size();
    // The versions whose screennail this call developed: a later one with the same settings takes a copy
    // instead of the same development again (a version's own screennail may come from elsewhere, such as
    // the camera's preview, and is never copied).
    std::vector<PictureVersion const*> developed;
    for (size_t i = 0; i < n; ++i)
    {
        PictureVersion* version = m_versions[i];
        XpTiffTagIFD* ifd = MakeVersionIfd(version->m_adjuster, version->m_recordCurves, version->m_shading,
                                           version->m_dateTimeOriginal, version->m_dateTimeModified);
        if (ifd == nullptr)
            return nullptr;
        versions->AddIFD(ifd);
        if (versions->GetIFDCount() != i + 1)
            return nullptr;
        if (!HasLargeScreenNail(version->m_screennail))
        {
            const auto same =
                std::find_if(developed.begin(), developed.end(),
                             [&](PictureVersion const* other)
                             {
                                 return SameDevelopment(other->m_adjuster, other->m_recordCurves, other->m_shading,
                                                        version->m_adjuster, version->m_recordCurves,
                                                        version->m_shading);
                             });
            if (same != developed.end())
            {
                // If cloning fails, the version simply keeps what it had and GetLargeScreenNail
                // below has to provide the picture.
                if (XpPixmapCache* copy = static_cast<XpPixmapCache*>((*same)->m_screennail->Clone()))
                    version->setScreenNail(copy);
            }
            else
            {
                // Listed before its picture exists. That is sound because a failure of
                // GetLargeScreenNail below ends the whole call, so a later version finds only
                // entries for which it succeeded.
                developed.push_back(version);
            }
        }
        XpPixmapCache* screennail = version->GetLargeScreenNail();
        if (screennail == nullptr)
            return nullptr;
        XpMemoryFile jpeg;
        XpImageIoJpeg encoder;
        if (encoder.StorePlaneJpeg(screennail, &jpeg, 95) != 0 || jpeg.GetSize() <= 0 ||
            jpeg.GetSize() > 0x7FFFFFFF)
            return nullptr;
        const auto length = static_cast<unsigned long>(jpeg.GetSize());
        // The JPEG itself goes in as the data of 0x0201. TIFF keeps data longer than four bytes
        // outside the entry and leaves its offset there, which is what DecodeVersionScreenNail
        // adds to the IFD's position.
        if (ifd->AddUndefined(tagScreenNailOffset, jpeg.GetBuffer(), length) < 0 ||
            ifd->AddLong(tagScreenNailLength, length) < 0)
            return nullptr;
        if (progress != nullptr)
        {
            const long long a = static_cast<long long>(rangeStart), b = static_cast<long long>(rangeEnd);
            // Spreads the versions evenly over the caller's range: from 20 to 80 with three
            // versions it reports 40, 60 and 80. Multiplying before dividing keeps the steps from
            // being rounded away.
            const long long percent = a + (b - a) * static_cast<long long>(i + 1) / static_cast<long long>(n);
            // A stop leaves no partial history: the caller writes nothing.
            if (progress->ProgressCallback(long(percent)) != 0)
                return nullptr;
        }
    }
    return tree.release();
}

// Replaces the history in the raw file and returns 0 when it is on disk. 5 stands for a file that
// cannot be opened, written or closed, 6 for one whose tags do not load, 4 for a history that
// could not be built or placed, and 1 when the development information or its history entry is
// missing. The block is complete in memory before the first byte is written.
long PicVersionMgr::WriteBack(XpImageIoProgressCallback* progress, unsigned long rangeStart,
                              unsigned long rangeEnd)
{
    Descriptor out;
    // Opening for writing comes first, so a file that cannot be changed is refused before time is
    // spent on developing screennails.
    out.fd = ::open(m_path.GetBuffer(), O_RDWR | O_CLOEXEC);
    if (out.fd < 0)
        return 5;
    struct stat st;
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 5;

    std::unique_ptr<XpTiffTagManager> tree(buildTree(progress, rangeStart, rangeEnd));
    if (!tree)
        return 4;

    XpFile file;
    XpTiffTagManager tags;
    long long size = 0;
    // The layout is read again from the file as it is now, since the positions below decide which
    // bytes are overwritten.
    if (long result = LoadTree(m_path, file, tags, size))
        return result == 5 ? 5 : 6;
    XpTiffTagIFD const* development = tags.GetDevelopmentInfoIFD();
    if (development == nullptr)
        return 1;
    XpTiffTagIFD const* oldHistory = tags.GetHistoryIFD();
    file.Close();

    size = st.st_size;
    long long position = 0;
    long long entry = -1;
    // An existing history is overwritten where it starts, so its entry needs no change and entry
    // stays -1.
    if (oldHistory != nullptr)
        position = oldHistory->GetIfdOffsetAsOfLoading();
    else
    {
        // Rounds up to an even position, as TIFF asks for IFDs: 1001 becomes 1002, while 1000
        // stays.
        position = (size + 1) & ~1LL;
        // Without the entry the block could never be found again: nothing is written.
        entry = FindHistoryEntry(out.fd, size, development->GetIfdOffsetAsOfLoading());
        if (entry < 0)
            return 1;
    }

    // Relative offsets make the block independent of where it lands.
    XpMemoryFile block;
    const long long length = tree->StoreIfdTree_withRelativeOffsets(block, 0, tree->GetRootIFD()->GetIFD(0));
    // The entry holds a 32-bit offset, so a block that would end beyond that range is refused
    // while the file is still untouched.
    if (length <= 0 || block.GetSize() != length || position <= 0 || position + length > 0xFFFFFFFFLL)
        return 4;
    uint8_t const* bytes = block.GetBuffer();

    // The part beyond the old end goes first: when the disk is full nothing of the old history has
    // been overwritten yet, and the file is cut back to its old size.
    const long long end = position + length;
    // With size 1000, position 900 and length 300, the last 200 bytes of the block go to
    // 1000..1200 here and the first 100 to 900..1000 afterwards. With size 1001 and position 1002
    // the tail is one zero byte followed by the whole block.
    if (end > size)
    {
        std::vector<uint8_t> tail;
        try
        {
            tail.assign(size_t(end - size), 0);
        }
        catch (std::bad_alloc const&)
        {
            return 4;
        }
        // Zeros pad the gap of an odd-sized file up to the even position.
        if (position >= size)
            std::memcpy(tail.data() + (position - size), bytes, size_t(length));
        else
            std::memcpy(tail.data(), bytes + (size - position), size_t(end - size));
        // The sync has to come before the overwriting below: only then is it known that the longer
        // part really found room on the disk.
        if (!WriteAll(out.fd, tail.data(), tail.size(), off_t(size)) || ::fsync(out.fd) != 0)
        {
            if (::ftruncate(out.fd, off_t(size)) == 0)
                ::fsync(out.fd);
            return 5;
        }
    }
    if (position < size)
    {
        // Limited to the old end, since the rest is already written. A shorter new block leaves
        // the file's size and the bytes behind it as they are.
        const long long inside = (end < size ? end : size) - position;
        if (!WriteAll(out.fd, bytes, size_t(inside), off_t(position)) || ::fsync(out.fd) != 0)
            return 5;
    }
    // The entry is patched last, after the block has been synced, so it does not lead to a block
    // that is not yet there. Only a first history comes this way.
    if (entry >= 0)
    {
        uint8_t patch[8];
        StoreLE32(patch, 1);
        StoreLE32(patch + 4, uint32_t(position));
        // An entry is tag, type, count and value in 2, 2, 4 and 4 bytes. Writing 8 bytes from
        // entry + 4 sets the count to 1 and the value to the block's position, leaving tag and
        // type alone.
        if (!WriteAll(out.fd, patch, 8, off_t(entry + 4)) || ::fsync(out.fd) != 0)
        {
            if (::ftruncate(out.fd, off_t(size)) == 0)
                ::fsync(out.fd);
            return 5;
        }
    }
    // The result matters because close can still report a write error. Either way fd is set to -1,
    // so that the destructor does not close it again.
    if (::close(out.fd) != 0)
    {
        out.fd = -1;
        return 5;
    }
    out.fd = -1;
    return 0;
}

// ---- The read-only list --------------------------------------------------------------------------------

ReadOnlyPicVersionMgr::ReadOnlyPicVersionMgr(XpStringT<char> const& path, bool oneVersion,
                                             unsigned long index)
    : m_currentIndex(0xFFFFFFFF)
{
    XpFile file;
    XpTiffTagManager tags;
    long long size = 0;
    // A constructor has no result to return, so a file that cannot be read shows as an empty list
    // with the current index still 0xFFFFFFFF.
    if (LoadTree(path, file, tags, size) != 0)
        return;
    XpTiffTagIFD const* ifd0 = tags.GetNthIFD(0);
    const unsigned short orientation =
        ifd0 != nullptr ? ifd0->FindShort(XpTiffTagManager::tagOrientation, false) : 1;
    // A damaged history shows as the file without versions.
    const long stored = StoredVersionCount(tags, size);
    if (stored <= 0)
        return;
    const unsigned long n = static_cast<unsigned long>(stored);
    const unsigned long current = tags.GetCurrentPicVersionIndex();
    if (current < n)
        m_currentIndex = uint32_t(current);
    XpImageIoJpeg io;
    // Unlocked by hand after the loop, so failures inside leave it by break and not by return.
    m_lock.Lock();
    for (unsigned long i = 0; i < n; ++i)
    {
        auto* version = new (std::nothrow) ReadOnlyPictureVersion;
        if (version == nullptr)
            break;
        XpTiffTagIFD const* ifd = tags.GetNthPicVersionIFD(i);
        // With oneVersion only the version at index is decoded, at full size; the others stay
        // empty placeholders. The full list decodes each picture at a quarter, so one 1600 wide
        // comes out about 400 wide.
        if ((!oneVersion || i == index) && ifd != nullptr)
        {
            XpPixmapCache* screennail = DecodeVersionScreenNail(file, size, *ifd, oneVersion ? 1 : 4);
            // An undecodable version stays as an empty placeholder so that indices keep matching the file.
            if (screennail != nullptr)
            {
                // Only the pictures of the full list are turned upright; a single version is kept
                // as stored.
                if (!oneVersion && (orientation == 3 || orientation == 6 || orientation == 8))
                    screennail = io.rotateXpPixmapCache(screennail, orientation);
                version->m_screennail = screennail;
                version->m_dateTimeOriginal = ifd->FindAscii(tagDateTimeOriginal, false);
                version->m_dateTimeModified = ifd->FindAscii(tagDateTimeModified, false);
            }
        }
        try
        {
            m_versions.push_back(version);
        }
        catch (std::bad_alloc const&)
        {
            // The list did not take this version, so it is freed here. Those already added keep
            // their indices and the list just ends early.
            delete version;
            break;
        }
    }
    m_lock.Unlock();
}

} // namespace tavu_ostrel_utility
