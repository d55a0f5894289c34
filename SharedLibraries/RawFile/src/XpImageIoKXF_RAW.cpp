/*
 * Loads the embedded JPEG previews of TIFF-based camera raw files, finds the main image size, pads
 * shortened files, rotates, switches picture versions and saves copies. Loading goes from a path
 * to a tag tree, from its tags to a JPEG offset, then through the JPEG reader to cropping,
 * resizing and rotation, with m_error holding the outcome. In-place edits end with flush, close
 * and sync, whereas save-as builds a locked temporary beside the target and renames it last.
 * Version switching and save-as share rewriteEmbeddedImages, which asks TreeRegions for free room
 * before moving a preview.
 */
#include "XpImageIoKXF_RAW.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ByteOrder.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFileReplace.h"
#include "XpFormatChecker.h"
#include "XpImageErrors.h"
#include "XpImageIoJpeg.h"
#include "XpMemoryFile.h"
#include "XpPathUtil.h"
#include "XpPixmapTools.h"
#include "XpTiffTagIFD.h"
#include "plat/AtomicFile.h"
#include "plat/FileManager.h"

namespace
{

constexpr long kShareNone = 2; // no advisory lock
constexpr long kThumbnailWidth = 160;
constexpr long kThumbnailHeight = 120;
// One more than the 65535 limit tested in rewriteEmbeddedImages. A slot that has been moved once
// records a length of 65536, so it does not qualify for a second move.
constexpr long long kFreshSlotSize = 65536;
constexpr unsigned short kTagMakerNoteModel = 0xB001;
constexpr unsigned short kTagMakerNoteImageSize = 0xB02B;
constexpr unsigned short kTagStripOffsets = 273;
constexpr unsigned short kTagStripByteCounts = 279;
constexpr unsigned short kTagPrivateDataOffset = 0x7200;
constexpr unsigned short kTagPrivateDataLength = 0x7201;

// First-generation KXF models and their complete file sizes in bytes.
struct FullSize
{
    const char* model;
    uint64_t bytes;
};
constexpr FullSize kFirstGenerationSizes[] = {{"VX-C2", 15512256}, {"VX-C1", 17393344}};

// Factory passed to RegisterImageIo. A fresh object per call keeps m_fileType, m_error and
// m_paddingCount from being shared between users.
XpSharedPtr<XpImageIo> makeRawImageIo(XpFileType type)
{
    return XpSharedPtr<XpImageIo>(new XpImageIoKXF_RAW(type));
}

// The extension is compared with its dot and without regard to case, so ".zrw" matches ".ZRW". A
// path without an extension compares as an empty string instead of passing null to strcasecmp.
bool hasExtension(const XpStringT<char>& path, const char* extension)
{
    const XpStringT<char> ext = XpPathUtil::GetFileExt(path);
    return ::strcasecmp(ext.GetBuffer() != nullptr ? ext.GetBuffer() : "", extension) == 0;
}

// The tag tree of the TIFF structure at the start of an open file, or null.
XpSharedPtr<XpTiffTagManager> loadTreeAtStart(XpAbstractFile& file, XpTiffTagManager::MakerNoteHint hint)
{
    try
    {
        if (file.Seek(0, XpAbstractFile::seekBegin) != 0)
        {
            return XpSharedPtr<XpTiffTagManager>();
        }
        XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
        if (!tags->Load(file, hint) || tags->GetNthIFD(0) == nullptr)
        {
            return XpSharedPtr<XpTiffTagManager>();
        }
        return tags;
    }
    catch (const std::bad_alloc&)
    {
        return XpSharedPtr<XpTiffTagManager>();
    }
}

// Flushes an in-place edit to the disk: the data through the path, as the stream is already closed.
long syncPath(const XpStringT<char>& path)
{
    const int err = plat::SyncFile(path.GetBuffer());
    if (err == 0)
    {
        return 0;
    }
    // SyncFile returns its error code, while getXpErr is called without one, so the code has to be
    // put into errno first.
    errno = err;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

// Fills the pixmap with zero bytes at four bytes per pixel. It goes line by line through GetLine,
// so nothing is assumed about how lines follow each other in memory.
void clearPixmap(XpPixmapCache& pixmap)
{
    auto* plane = pixmap.GetPlane0();
    for (long y = 0; y < pixmap.Height(); ++y)
    {
        std::memset(plane->GetLine(y), 0, static_cast<size_t>(pixmap.Width()) * 4);
    }
}

// Crops the pixmap to a centred width x height; each margin is half the difference, truncated.
long cropCentred(XpPixmapCache& pixmap, long width, long height)
{
    // With an odd difference the spare pixel comes off the right or bottom edge: 120 rows cut to
    // 107 give top = 13 / 2 = 6, leaving 7 rows to drop below. Right and bottom are computed from
    // left and top, so the result has exactly the requested size.
    const long left = (pixmap.Width() - width) / 2;
    const long top = (pixmap.Height() - height) / 2;
    return XpPixmapTools::ClipByRect(pixmap, XpRectTemplate<long>(left, top, left + width, top + height));
}

// ---- Byte ranges in use by a file's TIFF structure --------------------------------------------------

// Every IFD and every out-of-line value reachable from the header, the strips, embedded JPEGs and the
// private block included, as half-open byte ranges. A new embedded image may only go where none lies.
// Reading trusts nothing: positions are checked against the file, each IFD is read once, counts and
// totals are capped. What cannot be read adds nothing, so a damaged file may look emptier than it is;
// the callers therefore also require the gap to end before the private data.
class TreeRegions
{
public:
    explicit TreeRegions(XpAbstractFile& file) : m_file(file) {}

    bool Collect()
    {
        // The size must be set before the first read(), which checks each position against it.
        // Likewise the byte order has to be known before u32() can decode the first IFD offset.
        m_size = m_file.GetSize();
        unsigned char header[8];
        if (!read(0, header, 8))
        {
            return false;
        }
        if (header[0] == 'I' && header[1] == 'I')
        {
            m_bigEndian = false;
        }
        else if (header[0] == 'M' && header[1] == 'M')
        {
            m_bigEndian = true;
        }
        else
        {
            return false;
        }
        // The header itself counts as used, so the list is never empty after a successful
        // Collect().
        m_regions.push_back({0, 8});
        long long next = u32(header + 4);
        // The top-level chain: IFD0, IFD1, ...
        for (int n = 0; n < 16 && next != 0; ++n)
        {
            next = walk(next, 0, 0);
        }
        return true;
    }

    bool Overlaps(long long begin, long long end) const
    {
        for (const auto& r : m_regions)
        {
            // Ranges that merely touch do not overlap: for [100, 200) and [200, 300) the test 200
            // < 200 fails. A new slot may therefore start exactly where the thumbnail's range
            // ends.
            if (r.first < end && begin < r.second)
            {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int kMaxIfds = 2048;
    static constexpr unsigned kMaxEntries = 4096;

    bool read(long long position, unsigned char* out, long long count)
    {
        // The last test subtracts instead of computing position + count, so a huge count cannot
        // overflow past the check. With the size at 1000 and the position at 900, a count of 100
        // passes and 101 fails.
        if (position < 0 || count < 0 || position > m_size || count > m_size - position)
        {
            return false;
        }
        long long done = 0;
        // A short read counts as a failure, so callers never decode a partly filled buffer.
        return m_file.Seek(position, XpAbstractFile::seekBegin) == 0 && m_file.Read(out, count, &done) == 0 &&
               done == count;
    }

    uint32_t u32(const unsigned char* p) const { return tavu_ostrel_utility::Load32(p, m_bigEndian); }
    uint16_t u16(const unsigned char* p) const { return tavu_ostrel_utility::Load16(p, m_bigEndian); }

    // Bytes per value of a TIFF field type. An unknown type gives 0, which makes the entry's total
    // size 0, so walk() records no range for its value.
    static long long typeSize(uint16_t type)
    {
        switch (type)
        {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
        }
    }

    void addRange(long long begin, long long length)
    {
        // Empty ranges and ranges starting outside the file are dropped, and one running past the
        // end is cut there. In a file of 1000 bytes, begin 900 with length 200 is stored as [900,
        // 1000).
        if (length > 0 && begin >= 0 && begin < m_size)
        {
            m_regions.push_back({begin, std::min(begin + length, m_size)});
        }
    }

    // The values of a SHORT or LONG entry: inline or at base + offset.
    std::vector<long long> values(const unsigned char* entry, long long base)
    {
        std::vector<long long> out;
        const uint16_t type = u16(entry + 2);
        // The cap bounds the allocation below: a damaged count of four billion still asks for no
        // more than 4096 values, or 16384 bytes.
        const uint32_t count = std::min<uint32_t>(u32(entry + 4), 4096);
        // Types other than SHORT, LONG and IFD give unit 0 and an empty list, so pointers stored
        // in another type are not followed from here.
        const long long unit = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
        if (unit == 0 || count == 0)
        {
            return out;
        }
        std::vector<unsigned char> bytes(static_cast<size_t>(unit * count));
        // TIFF keeps a value inside the entry when it fits in four bytes: two SHORTs are inline,
        // three take 6 bytes and lie at the offset. The raw bytes are copied and decoded one by
        // one, because loading the field as a single LONG would mix up two SHORTs in one of the
        // byte orders.
        if (unit * count <= 4)
        {
            std::memcpy(bytes.data(), entry + 8, bytes.size());
        }
        else if (!read(base + u32(entry + 8), bytes.data(), static_cast<long long>(bytes.size())))
        {
            return out;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            out.push_back(unit == 2 ? u16(&bytes[i * 2]) : u32(&bytes[i * 4]));
        }
        return out;
    }

    // Reads the IFD at base + position, records it and its values, follows its pointers; the next IFD's
    // offset (0 at the end or on failure).
    long long walk(long long position, long long base, int depth)
    {
        const long long at = base + position;
        // Visited IFDs are keyed by absolute position, so one reached through two pointers or two
        // bases is read once. Together with the depth limit of 8 and the IFD limit, this ends the
        // recursion for pointers that form a loop.
        if (depth > 8 || m_visited.size() >= kMaxIfds || !m_visited.insert(at).second)
        {
            return 0;
        }
        unsigned char countBytes[2];
        if (!read(at, countBytes, 2))
        {
            return 0;
        }
        const unsigned count = u16(countBytes);
        if (count == 0 || count > kMaxEntries)
        {
            return 0;
        }
        // Twelve bytes per entry, plus the four-byte offset of the next IFD that follows the last
        // entry. Ten entries give a table of 124 bytes, and with the two count bytes a recorded
        // range of 126.
        std::vector<unsigned char> table(static_cast<size_t>(count) * 12 + 4);
        if (!read(at + 2, table.data(), static_cast<long long>(table.size())))
        {
            return 0;
        }
        addRange(at, 2 + static_cast<long long>(table.size()));

        // Slots 0 and 1 take the JPEG offset and length, slots 2 and 3 the strip offsets and byte
        // counts. They are joined only after the loop, since an offset means nothing without the
        // length found in another entry.
        std::vector<long long> pairs[4]; // strips offsets/counts, private offset/length
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned char* e = &table[i * 12];
            const uint16_t tag = u16(e);
            const uint16_t type = u16(e + 2);
            // The product is formed in 64 bits. The largest case, 8 bytes times a 32-bit count,
            // still fits, so it cannot wrap round to a small size that would look inline.
            const long long size = typeSize(type) * static_cast<long long>(u32(e + 4));
            const long long valueAt = base + static_cast<long long>(u32(e + 8));
            // A value of up to four bytes sits in the entry and is already covered by the IFD's
            // own range. Anything longer, such as two LONGs with 8 bytes, occupies a separate
            // range that has to be recorded.
            if (size > 4)
            {
                addRange(valueAt, size);
            }
            switch (tag)
            {
            // Tags 330, 34665, 34853 and 40965 are the standard pointers to sub-IFDs and to the
            // Exif, GPS and interoperability IFDs. 0x7240 is followed in the same way, as offsets
            // from the current base.
            case 330:
            case 34665:
            case 34853:
            case 40965:
            case 0x7240:
                for (long long child : values(e, base))
                {
                    walk(child, base, depth + 1);
                }
                break;
            case 37500:
            {
                // Maker note: an IFD at its start, or behind the maker's 12-byte header.
                walk(u32(e + 8), base, depth + 1);
                // Both starts are tried instead of examining the header. A wrong guess either
                // fails the checks on the entry count or the reads, or adds ranges that make more
                // of the file look used.
                walk(static_cast<long long>(u32(e + 8)) + 12, base, depth + 1);
                break;
            }
            case 50740:
                // values() returns nothing for BYTE and UNDEFINED, so the four bytes of the value
                // field are taken directly as the offset. LONG and IFD types go the usual way
                // below.
                if (type == 1 || type == 7)
                {
                    walk(u32(e + 8), base, depth + 1);
                }
                else
                {
                    for (long long child : values(e, base))
                    {
                        walk(child, base, depth + 1);
                    }
                }
                break;
            case 0x7241:
                // These offsets are made absolute before the call, because walkHistory() uses the
                // history IFD's position as the base for what it finds inside.
                for (long long child : values(e, base))
                {
                    walkHistory(base + child, depth + 1);
                }
                break;
            case XpTiffTagManager::tagJpegInterchangeFormat:
            case XpTiffTagManager::tagJpegInterchangeFormatLength:
                pairs[tag == XpTiffTagManager::tagJpegInterchangeFormat ? 0 : 1] = values(e, base);
                break;
            case kTagStripOffsets:
            case kTagStripByteCounts:
                pairs[tag == kTagStripOffsets ? 2 : 3] = values(e, base);
                break;
            case kTagPrivateDataOffset:
            case kTagPrivateDataLength:
                // Recorded through the pairs below.
                if (tag == kTagPrivateDataOffset)
                {
                    m_privateOffset = values(e, base);
                }
                else
                {
                    m_privateLength = values(e, base);
                }
                break;
            default:
                break;
            }
        }
        for (int p = 0; p < 4; p += 2)
        {
            // Lists of unequal length are paired only as far as both reach: three strip offsets
            // with two byte counts record two strips.
            for (size_t i = 0; i < std::min(pairs[p].size(), pairs[p + 1].size()); ++i)
            {
                addRange(base + pairs[p][i], pairs[p + 1][i]);
            }
        }
        // The block is recorded as soon as both halves are known, using the base of the IFD that
        // completed the pair. Clearing them afterwards stops later IFDs from adding the same range
        // again.
        if (!m_privateOffset.empty() && !m_privateLength.empty())
        {
            addRange(base + m_privateOffset[0], m_privateLength[0]);
            m_privateOffset.clear();
            m_privateLength.clear();
        }
        return u32(&table[static_cast<size_t>(count) * 12]);
    }

    // The history IFD: its version IFDs lie at offsets from the history IFD, each one's values at
    // offsets from itself.
    void walkHistory(long long at, int depth)
    {
        // This has to be asked before walk(), which puts the position into m_visited itself.
        // Testing afterwards would make even the first call return early.
        if (m_visited.count(at) != 0)
        {
            return;
        }
        // Records the IFD and follows its ordinary pointers from the start of the file. The table
        // is then read again below, because the version offsets in it need a different base.
        walk(at, 0, depth);
        unsigned char countBytes[2];
        if (!read(at, countBytes, 2))
        {
            return;
        }
        const unsigned count = u16(countBytes);
        if (count == 0 || count > kMaxEntries)
        {
            return;
        }
        std::vector<unsigned char> table(static_cast<size_t>(count) * 12);
        if (!read(at + 2, table.data(), static_cast<long long>(table.size())))
        {
            return;
        }
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned char* e = &table[i * 12];
            if (u16(e) == XpTiffTagManager::tagPicVersionIFDs)
            {
                for (long long child : values(e, at))
                {
                    // Position 0 with a new base makes the values of the version IFD count from
                    // that IFD. With the history IFD at 1000 and a child offset of 200, the
                    // version IFD is read at 1200, and an offset of 50 inside it means 1250.
                    walk(0, at + child, depth + 1);
                }
            }
        }
    }

    // Held by reference, so the file must stay open while Collect() runs. Reading moves its
    // position, and the owner has to seek again before using it.
    XpAbstractFile& m_file;
    long long m_size = 0;
    bool m_bigEndian = false;
    std::vector<std::pair<long long, long long>> m_regions;
    // Absolute IFD positions already tried, including those whose read failed, so a bad pointer is
    // not tried twice.
    std::set<long long> m_visited;
    std::vector<long long> m_privateOffset;
    std::vector<long long> m_privateLength;
};

// The first four bytes of IFD0's DNGPrivateData (50740) as an offset in the file's byte order; 0 when
// missing.
unsigned long developmentInfoOffset(const XpTiffTagManager& tags)
{
    const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0);
    const XpTiffTagDataBase* data =
        ifd0 != nullptr ? ifd0->FindTagData(XpTiffTagManager::tagDevelopmentInfo, false) : nullptr;
    if (data == nullptr)
    {
        // Zero makes the room test in rewriteEmbeddedImages fail, since the free range always ends
        // above zero. Without a known private data offset the screennail is therefore not moved.
        return 0;
    }
    if (data->GetType() == xpTiffFieldIfdEntry || data->GetType() == xpTiffFieldLong)
    {
        return ifd0->FindLong(XpTiffTagManager::tagDevelopmentInfo, false);
    }
    // Other types are taken as raw bytes, and fewer than four of them cannot hold an offset. The
    // length is tested before Load32 reads, or it would run past the end of the value.
    if (data->GetRawDataSize() < 4 || data->GetRawData() == nullptr)
    {
        return 0;
    }
    const auto* p = static_cast<const unsigned char*>(data->GetRawData());
    return tavu_ostrel_utility::Load32(p, tags.GetEndianType() == XpTiffTagManager::endianTypeBig);
}

// 513 and 514 of IFD0 (the screennail) and IFD1 (the thumbnail); missing values are 0.
struct EmbeddedSlots
{
    unsigned long screenOffset = 0;
    unsigned long screenLength = 0;
    unsigned long thumbOffset = 0;
    unsigned long thumbLength = 0;
};

EmbeddedSlots readSlots(const XpTiffTagManager& tags)
{
    EmbeddedSlots slots;
    if (const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0))
    {
        XpImageIo::getLongValue(ifd0, XpTiffTagManager::tagJpegInterchangeFormat, &slots.screenOffset, false);
        XpImageIo::getLongValue(ifd0, XpTiffTagManager::tagJpegInterchangeFormatLength, &slots.screenLength,
                                false);
    }
    if (const XpTiffTagIFD* ifd1 = tags.GetNthIFD(1))
    {
        XpImageIo::getLongValue(ifd1, XpTiffTagManager::tagJpegInterchangeFormat, &slots.thumbOffset, false);
        XpImageIo::getLongValue(ifd1, XpTiffTagManager::tagJpegInterchangeFormatLength, &slots.thumbLength,
                                false);
    }
    return slots;
}

// Rewrites the screennail and thumbnail slots of an open file from screennail (which it may resize);
// the thumbnail step's code, 0 when there was nothing to rewrite.
long rewriteEmbeddedImages(XpAbstractFile& file, const XpTiffTagManager& tags, const EmbeddedSlots& slots,
                           XpPixmapCache& screennail)
{
    // The slot in place is tried first. Only if that fails, the slot is no longer than 65535 bytes
    // and there is a thumbnail to measure from, is a move considered. A screennail that cannot be
    // stored at all does not count as an error here.
    if (slots.screenOffset > 0 && slots.screenLength > 0 &&
        !XpImageIoKXF_RAW::writeNailJpeg(&screennail, &file, slots.screenOffset, slots.screenLength) &&
        slots.screenLength <= 65535 && slots.thumbOffset > 0)
    {
        // The candidate range starts directly behind the thumbnail. A thumbnail at 40000 with
        // length 8000 gives fresh = 48000 and end = 113536.
        const long long fresh = static_cast<long long>(slots.thumbOffset) + slots.thumbLength;
        const long long end = fresh + kFreshSlotSize;
        // The gap before the private data must really be free: no IFD or value of the tree in it.
        TreeRegions regions(file);
        // The order runs from cheap to costly: the range must end before the private data and
        // within the file, then the tree is walked, and only a range free of overlap is written.
        // If Collect() cannot read the header, nothing moves.
        if (static_cast<long long>(developmentInfoOffset(tags)) >= end && end <= file.GetSize() &&
            regions.Collect() && !regions.Overlaps(fresh, end) &&
            XpImageIoKXF_RAW::writeNailJpeg(&screennail, &file, fresh, kFreshSlotSize))
        {
            // The tags change only once the image is in its new place. If the write fails, they
            // still point to the old slot.
            XpTiffTagManager::SetJpegInterchangeFrmat(file, 0, static_cast<unsigned long>(fresh),
                                                      static_cast<unsigned long>(kFreshSlotSize));
        }
    }

    long fitW = 0;
    long fitH = 0;
    XpRectTemplate<long>::GetFitRect(screennail.Width(), screennail.Height(), kThumbnailWidth,
                                     kThumbnailHeight, fitW, fitH);
    // A very long, narrow picture may fit to zero pixels on its short side. At least one pixel is
    // kept, so Resize gets a usable size.
    fitW = std::max(fitW, 1L);
    fitH = std::max(fitH, 1L);
    // This shrinks the caller's pixmap itself, so it has to follow the screennail writes above,
    // which need the full size. After the call the caller holds a thumbnail-sized picture and
    // should not reuse it as a screennail.
    if (long result = XpPixmapTools::Resize(screennail, fitW, fitH))
    {
        return result;
    }
    if (slots.thumbOffset == 0 || slots.thumbLength == 0)
    {
        return 0;
    }
    // The canvas always has the full 160 x 120, and the picture is laid in its middle over zeroed
    // pixels. A picture fitted to 160 x 106 starts at row (120 - 106) / 2 = 7 and leaves bars of 7
    // rows above and below.
    XpPixmapCache* canvas = XpNewPixmap<XpPixmapCache>(kThumbnailWidth, kThumbnailHeight);
    if (canvas == nullptr)
    {
        return xperrNoMemory;
    }
    clearPixmap(*canvas);
    long result = XpPixmapTools::BitBlt(*canvas, screennail, (kThumbnailWidth - fitW) / 2,
                                        (kThumbnailHeight - fitH) / 2);
    if (result == 0)
    {
        // A thumbnail that fits no quality keeps its old bytes.
        XpImageIoKXF_RAW::writeNailJpeg(canvas, &file, slots.thumbOffset, slots.thumbLength);
    }
    delete canvas;
    return result;
}

} // namespace

// ---- Registration and hooks ---------------------------------------------------------------------

void XpImageIoKXF_RAW::Register()
{
    for (XpFileType type : {xpFileTypeKxf, xpFileTypeKx2, xpFileTypeZrw})
    {
        XpImageIoUtil::RegisterImageIo(type, &makeRawImageIo);
    }
}

// The answer depends on m_fileType, which GetTiffTagManagerByPathname and LoadThumbnailByPathname
// refresh from the file before they load its tags. The constructor's type applies until then.
XpTiffTagManager::MakerNoteHint XpImageIoKXF_RAW::makerNoteHint() const
{
    return m_fileType == xpFileTypeKx2 || m_fileType == xpFileTypeZrw ? XpTiffTagManager::makerNoteParseAlways
                                                                      : XpTiffTagManager::makerNoteKeepBytes;
}

long XpImageIoKXF_RAW::seekToTiffPart(XpAbstractFile* file, long long offset)
{
    return seekToTiffMark(file, offset, xperrImageBadFormat);
}

XpSharedPtr<XpTiffTagManager> XpImageIoKXF_RAW::GetTiffTagManagerByPathname(XpStringT<char> path)
{
    m_fileType = XpFormatChecker::GetFileTypeQuickly(path);
    return XpImageIo::GetTiffTagManagerByPathname(path);
}

// Loading a thumbnail from an open file is refused. Callers have to use LoadThumbnailByPathname,
// which needs the path for its checks on the file's length and type.
XpPixmapCache* XpImageIoKXF_RAW::LoadThumbnail(XpAbstractFile*, long long)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

// Sources are tried in order: IFD0's size, corrected for two models, or else the single sub-IFD,
// corrected by the maker note's model number. In that second case the maker note's own image size
// overrides both when it is complete. A zero width or height at the end is an error, and size may
// be null when only the code matters.
long XpImageIoKXF_RAW::getMainImageDimensionImpl(XpAbstractFile* file, long long offset,
                                                 XpSizeTemplate<long>* size, bool ignoreOrientation)
{
    const XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(file, offset);
    const XpTiffTagIFD* ifd0 = tags ? tags->GetNthIFD(0) : nullptr;
    if (ifd0 == nullptr)
    {
        return xperrImageBadFormat;
    }
    unsigned long width = 0;
    unsigned long height = 0;
    getShortOrLongValue(ifd0, XpTiffTagManager::tagImageWidth, &width, false);
    getShortOrLongValue(ifd0, XpTiffTagManager::tagImageLength, &height, false);
    if (width != 0 && height != 0)
    {
        const char* model = ifd0->FindAsciiA(XpTiffTagManager::tagModel, false);
        if (std::strcmp(model, "VX-C1") == 0)
        {
            width = 3264;
            height = 2448;
        }
        else if (std::strcmp(model, "VX-C2") == 0)
        {
            width = 3072;
            height = 2304;
        }
    }
    else if (const XpTiffTagDataBase* sub = ifd0->FindTagData(XpTiffTagManager::tagSubIFDs, false))
    {
        const XpTiffTagIFD* makerNote = tags->GetMakerNoteIFD();
        // The cast is valid only for an entry parsed as IFDs, hence the type test before it. With
        // several sub-IFDs nothing here says which one holds the raw image, so the size is left to
        // the maker note.
        if (sub->GetType() == xpTiffFieldIfdEntry &&
            static_cast<const XpTiffTagDataIFD*>(sub)->GetIFDCount() == 1)
        {
            const XpTiffTagIFD* raw = static_cast<const XpTiffTagDataIFD*>(sub)->GetIFD(0);
            getShortOrLongValue(raw, XpTiffTagManager::tagImageWidth, &width, false);
            getShortOrLongValue(raw, XpTiffTagManager::tagImageLength, &height, false);
            unsigned short model = 0;
            if (makerNote != nullptr && getShortValue(makerNote, kTagMakerNoteModel, &model, false) == 0)
            {
                if (model == 2)
                {
                    width = 3888;
                    height = 2592;
                }
                else if (model == 256)
                {
                    width = 3872;
                    height = 2592;
                }
            }
        }
        std::vector<unsigned long> imageSize;
        if (makerNote != nullptr)
        {
            const XpTiffTagDataBase* data = makerNote->FindTagData(kTagMakerNoteImageSize, false);
            if (data != nullptr && data->GetType() == xpTiffFieldLong && data->GetCount() >= 2)
            {
                const unsigned long first = makerNote->FindLong(kTagMakerNoteImageSize, false, 0);
                const unsigned long second = makerNote->FindLong(kTagMakerNoteImageSize, false, 1);
                if (first != 0 && second != 0)
                {
                    // The pair is stored height first: values 2592 and 3872 give a width of 3872
                    // and a height of 2592.
                    width = second;
                    height = first;
                }
            }
        }
    }
    if (width == 0 || height == 0)
    {
        return xperrImageBadFormat;
    }
    unsigned short orientation = 0;
    // Orientations 5 to 8 are the ones that turn the picture by a quarter, so the sides change
    // places: 3872 x 2592 with orientation 6 is reported as 2592 x 3872. Values 1 to 4 keep them.
    if (!ignoreOrientation &&
        getShortValue(ifd0, XpTiffTagManager::tagOrientation, &orientation, false) == 0 && orientation >= 5 &&
        orientation <= 8)
    {
        std::swap(width, height);
    }
    if (size != nullptr)
    {
        *size = XpSizeTemplate<long>(static_cast<long>(width), static_cast<long>(height));
    }
    return 0;
}

// ---- Screennail and thumbnail -------------------------------------------------------------------

XpPixmapCache* XpImageIoKXF_RAW::loadScreennail(XpAbstractFile* file, long long offset,
                                                unsigned short* orientation, bool sRGB, unsigned long scale,
                                                bool crop, long width, long height)
{
    m_error = xperrImageTagNotFound;
    if (orientation != nullptr)
    {
        *orientation = 0;
    }
    const XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(file, offset);
    const XpTiffTagIFD* ifd0 = tags ? tags->GetNthIFD(0) : nullptr;
    if (ifd0 == nullptr)
    {
        m_error = tags ? long{xperrImageTagNotFound} : (m_error != 0 ? m_error : long{xperrImageBadFormat});
        return nullptr;
    }
    const bool adobe = tags->IsAdobeRGB();
    unsigned short orient = 0;
    getShortValue(ifd0, XpTiffTagManager::tagOrientation, &orient, false);
    if (orientation != nullptr)
    {
        *orientation = orient;
    }
    unsigned long mainW = 0;
    unsigned long mainH = 0;
    getShortOrLongValue(ifd0, XpTiffTagManager::tagImageWidth, &mainW, false);
    getShortOrLongValue(ifd0, XpTiffTagManager::tagImageLength, &mainH, false);
    unsigned long jpeg = 0;
    // m_error carries the result of this lookup past the sub-IFD step below to the test that
    // follows it, so the code in between must not overwrite it.
    m_error = getLongValue(ifd0, XpTiffTagManager::tagJpegInterchangeFormat, &jpeg, false);
    if (m_error != 0)
    {
        if (const XpTiffTagIFD* ifd1 = tags->GetNthIFD(1))
        {
            m_error = getLongValue(ifd1, XpTiffTagManager::tagJpegInterchangeFormat, &jpeg, false);
        }
    }
    // The main size serves only to give the aspect ratio for the crop. If it stays unknown, the
    // picture is returned uncropped and this is no error.
    if (mainW == 0 || mainH == 0)
    {
        const XpTiffTagDataBase* sub = ifd0->FindTagData(XpTiffTagManager::tagSubIFDs, false);
        if (sub != nullptr && sub->GetType() == xpTiffFieldIfdEntry &&
            static_cast<const XpTiffTagDataIFD*>(sub)->GetIFDCount() == 1)
        {
            const XpTiffTagIFD* raw = static_cast<const XpTiffTagDataIFD*>(sub)->GetIFD(0);
            getShortOrLongValue(raw, XpTiffTagManager::tagImageWidth, &mainW, false);
            getShortOrLongValue(raw, XpTiffTagManager::tagImageLength, &mainH, false);
        }
    }
    if (m_error != 0 || jpeg == 0)
    {
        if (m_error == 0)
        {
            m_error = xperrImageTagNotFound;
        }
        return nullptr;
    }

    XpImageIoJpeg reader;
    reader.m_targetWidth = width;
    reader.m_targetHeight = height;
    // The tag's value counts from the start of the TIFF structure, so that structure's own offset
    // is added to reach a position in the file.
    XpPixmapCache* pixmap = reader.Load(file, offset + static_cast<long long>(jpeg), static_cast<long>(scale),
                                        nullptr, false, false);
    m_error =
        pixmap != nullptr ? 0 : (reader.GetError() != 0 ? reader.GetError() : long{xperrImageBadFormat});
    if (pixmap == nullptr)
    {
        return nullptr;
    }
    if (sRGB && adobe)
    {
        aRGB_to_sRGB(pixmap);
    }
    if (crop && mainW != 0 && mainH != 0)
    {
        long fitW = 0;
        long fitH = 0;
        // The part of the preview with the main image's proportions is found first, and the rest
        // is taken to be bars. A 3:2 main image in a 600 x 480 preview fits as 600 x 400, so 40
        // rows go at the top and 40 at the bottom.
        XpRectTemplate<long>::GetFitRect(static_cast<long>(mainW), static_cast<long>(mainH), pixmap->Width(),
                                         pixmap->Height(), fitW, fitH);
        if (fitW < pixmap->Width() || fitH < pixmap->Height())
        {
            m_error = fitW > 0 && fitH > 0 ? cropCentred(*pixmap, fitW, fitH) : long{xperrImageBadFormat};
        }
    }
    if (m_error != 0)
    {
        // A failed crop gives up the whole picture, so callers get either a finished pixmap or
        // null with m_error set.
        delete pixmap;
        return nullptr;
    }
    return pixmap;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char> path, long scale,
                                                XpImageIoProgressCallback* callback, bool sRGB,
                                                bool applyOrientation)
{
    return LoadByPathname(path, 0, 0, scale, callback, sRGB, applyOrientation);
}

XpPixmapCache* XpImageIoKXF_RAW::loadScreennailByPathname(XpStringT<char> const& path, bool sRGB,
                                                          unsigned long scale, bool crop, long width,
                                                          long height, bool applyOrientation)
{
    // Opens the file, loads from its start and closes it again before any rotation, which works on
    // the pixmap alone.
    XpFile file(path);
    if (long open = file.Open(XpAbstractFile::modeRead, kShareNone))
    {
        m_error = open;
        return nullptr;
    }
    unsigned short orientation = 0;
    XpPixmapCache* pixmap = loadScreennail(&file, 0, &orientation, sRGB, scale, crop, width, height);
    file.Close();
    if (pixmap != nullptr && applyOrientation && orientation != 0 && orientation != 1)
    {
        // The returned pointer takes the place of the old one, which must not be used after this.
        // Orientations 0 (no tag) and 1 (upright) need no turning and skip the call.
        pixmap = rotateXpPixmapCache(pixmap, orientation);
    }
    return pixmap;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char> path, long width, long height, long scale,
                                                XpImageIoProgressCallback*, bool sRGB, bool applyOrientation)
{
    return loadScreennailByPathname(path, sRGB, static_cast<unsigned long>(scale), false, width, height,
                                    applyOrientation);
}

XpPixmapCache* XpImageIoKXF_RAW::LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                                XpImageIoProgressCallback*, bool sRGB, bool applyOrientation)
{
    // Loaded at scale 1 with the bars cut, so the fit below works on the picture's true
    // proportions.
    XpPixmapCache* pixmap = loadScreennailByPathname(path, sRGB, 1, true, 0, 0, applyOrientation);
    if (pixmap == nullptr)
    {
        return nullptr;
    }
    // The picture is only ever reduced: one that is already within the limits on both sides is
    // returned as it is. A limit of 0 makes the fit fail and gives xperrImageBadParameter.
    if (pixmap->Width() > size.w || pixmap->Height() > size.h)
    {
        long fitW = 0;
        long fitH = 0;
        XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), size.w, size.h, fitW, fitH);
        m_error =
            fitW > 0 && fitH > 0 ? XpPixmapTools::Resize(*pixmap, fitW, fitH) : long{xperrImageBadParameter};
        if (m_error != 0)
        {
            delete pixmap;
            return nullptr;
        }
    }
    return pixmap;
}

XpPixmapCache* XpImageIoKXF_RAW::LoadThumbnailByPathname(XpStringT<char> path)
{
    // A first-generation file that is shorter than its model requires is refused before anything
    // is decoded. The call also sets m_paddingCount as a side effect.
    if (checkKX1File(path) != 0)
    {
        m_error = xperrImageBadFormat;
        return nullptr;
    }
    XpFile file(path);
    if (long open = file.Open(XpAbstractFile::modeRead, kShareNone))
    {
        m_error = open;
        return nullptr;
    }
    m_fileType = XpFormatChecker::GetFileTypeQuickly(path);
    const XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(&file, 0);
    // IFD1 normally holds the thumbnail. Without an IFD1 the JPEG and the orientation are both
    // taken from IFD0.
    const XpTiffTagIFD* ifd =
        tags ? (tags->GetNthIFD(1) != nullptr ? tags->GetNthIFD(1) : tags->GetNthIFD(0)) : nullptr;
    unsigned long jpeg = 0;
    unsigned short orientation = 0;
    if (ifd == nullptr || getLongValue(ifd, XpTiffTagManager::tagJpegInterchangeFormat, &jpeg, false) != 0 ||
        jpeg == 0)
    {
        m_error = xperrImageTagNotFound;
        return nullptr;
    }
    getShortValue(ifd, XpTiffTagManager::tagOrientation, &orientation, false);

    XpImageIoJpeg reader;
    XpPixmapCache* pixmap = reader.Load(&file, static_cast<long long>(jpeg), 1, nullptr, false, false);
    file.Close();
    long error =
        pixmap != nullptr ? 0 : (reader.GetError() != 0 ? reader.GetError() : long{xperrImageBadFormat});
    if (error == 0 && (pixmap->Width() > kThumbnailWidth || pixmap->Height() > kThumbnailHeight))
    {
        // Resizes to exactly 160 x 120 whatever the proportions, so bars stored in the JPEG remain
        // and are cut by the next step.
        error = XpPixmapTools::Resize(*pixmap, kThumbnailWidth, kThumbnailHeight);
    }
    XpSizeTemplate<long> main;
    // The main size is asked for without orientation because the thumbnail is still unrotated
    // here; a swapped size would cut the wrong sides. If the size cannot be found, the thumbnail
    // keeps its bars and the load still succeeds.
    if (error == 0 && GetMainImageDimensionIgnoreOrientationTagByPathname(path, &main) == 0 && main.w > 0 &&
        main.h > 0)
    {
        // A letterboxed thumbnail: its bars go.
        long fitW = 0;
        long fitH = 0;
        XpRectTemplate<long>::GetFitRect(main.w, main.h, pixmap->Width(), pixmap->Height(), fitW, fitH);
        // Clearing the lowest bit makes both sides even, so a fitted height of 107 becomes 106.
        // The cut from 120 rows is then 7 at each end.
        fitW &= ~1L;
        fitH &= ~1L;
        if (fitW > 0 && fitH > 0 && (fitW < pixmap->Width() || fitH < pixmap->Height()))
        {
            error = cropCentred(*pixmap, fitW, fitH);
        }
    }
    m_error = error;
    if (error != 0)
    {
        delete pixmap;
        return nullptr;
    }
    if (orientation != 0 && orientation != 1)
    {
        pixmap = rotateXpPixmapCache(pixmap, orientation);
    }
    return pixmap;
}

// ---- File tests and padding ---------------------------------------------------------------------

bool XpImageIoKXF_RAW::IsZRW_v1(XpStringT<char> path)
{
    if (!hasExtension(path, ".ZRW"))
    {
        return false;
    }
    XpFile file(path);
    if (file.Open(XpAbstractFile::modeRead, kShareNone) != 0)
    {
        return false;
    }
    const XpSharedPtr<XpTiffTagManager> tags = loadTreeAtStart(file, XpTiffTagManager::makerNoteKeepBytes);
    file.Close();
    // Seven characters are compared, up to and including the "v", so the version number that
    // follows in the software tag does not matter. A file whose tags cannot be read is not
    // reported as this kind.
    return tags && std::strncmp(tags->GetNthIFD(0)->FindAsciiA(XpTiffTagManager::tagSoftware, false),
                                "VL-D1 v", 7) == 0;
}

bool XpImageIoKXF_RAW::IsZRW_v2(XpStringT<char> path)
{
    // The answer is reached by exclusion: a .ZRW file that is available and that IsZRW_v1 does not
    // recognise. A damaged one therefore lands here as well.
    return hasExtension(path, ".ZRW") && XpFileOperation::IsFileAvailable(path) && !IsZRW_v1(path);
}

// A non-zero result means one thing: a .KXF file of a listed model that is shorter than its
// complete size. Other extensions, files that do not open and files without a readable tag tree
// all give 0, so 0 does not prove that the file is good.
long XpImageIoKXF_RAW::checkKX1File(XpStringT<char> path)
{
    // Reset on each call, so a count left by an earlier file cannot make OpenKxfRetry refuse this
    // one.
    m_paddingCount = 0;
    if (!hasExtension(path, ".KXF"))
    {
        return 0;
    }
    XpFile file(path);
    if (file.Open(XpAbstractFile::modeRead, kShareNone) != 0)
    {
        return 0;
    }
    const long long size = file.GetSize();
    const XpSharedPtr<XpTiffTagManager> tags = loadTreeAtStart(file, XpTiffTagManager::makerNoteKeepBytes);
    file.Close();
    if (!tags || size < 0)
    {
        return 0;
    }
    const char* model = tags->GetNthIFD(0)->FindAsciiA(XpTiffTagManager::tagModel, false);
    for (const FullSize& full : kFirstGenerationSizes)
    {
        if (::strcasecmp(model, full.model) == 0 && static_cast<uint64_t>(size) < full.bytes)
        {
            // The shortfall in bytes: a VX-C2 file of 15500000 bytes lacks 15512256 - 15500000 =
            // 12256. A file of exactly the full size, or a longer one, passes.
            m_paddingCount = full.bytes - static_cast<uint64_t>(size);
            return xperrImageBadFormat;
        }
    }
    return 0;
}

long XpImageIoKXF_RAW::OpenKxfRetry(tavu_ostrel_utility::KXF* context, XpStringT<char> path,
                                    const std::function<bool(XpStringT<char>)>& question,
                                    const std::function<void(XpStringT<char>)>& notice)
{
    constexpr long kErrorInit = 6;
    // Both callbacks are required, so the file is not changed unless the user can be asked first
    // and told afterwards. If either is missing or the answer is no, m_paddingCount stays set and
    // the call ends with kErrorInit below.
    if (checkKX1File(path) != 0 && question && notice && question(path))
    {
        const uint64_t missing = m_paddingCount;
        XpFile file(path);
        if (file.Open(XpAbstractFile::modeReadWrite, kShareNone) == 0)
        {
            const long long original = file.GetSize();
            long result = file.Seek(0, XpAbstractFile::seekEnd);
            static const unsigned char zeros[65536] = {};
            // Zeros are appended in pieces of at most 65536 bytes. A shortfall of 100000 is
            // written as 65536 and then 34464.
            for (uint64_t left = missing; result == 0 && left > 0;)
            {
                const long long piece = static_cast<long long>(std::min<uint64_t>(left, sizeof zeros));
                long long done = 0;
                result = file.Write(zeros, piece, &done);
                if (result == 0 && done != piece)
                {
                    // A write may report success and still store less than asked. That counts as a
                    // failure, or the file would end up short without notice.
                    result = xperrFileWriteFailed;
                }
                left -= static_cast<uint64_t>(piece);
            }
            if (result == 0)
            {
                result = file.Flush();
            }
            file.Close();
            if (result == 0)
            {
                result = syncPath(path);
            }
            if (result != 0)
            {
                // A part of the padding would only make a different short file.
                XpFile back(path);
                back.SetSize(original);
            }
        }
        // The check is repeated on the real file instead of trusting the write result. When it
        // passes, it also sets m_paddingCount to 0, and that is what lets the open below go ahead.
        if (checkKX1File(path) == 0)
        {
            notice(path);
        }
    }
    if (m_paddingCount != 0 || context == nullptr)
    {
        return kErrorInit;
    }
    return static_cast<long>(context->Open(path.GetBuffer(), true));
}

// ---- Rotation and versions ----------------------------------------------------------------------

long XpImageIoKXF_RAW::RotateRelativeByPathname(XpStringT<char> path, xpRotateDirection direction)
{
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    const XpFileType type = XpFormatChecker::GetFileTypeQuickly(path);
    // Only two kinds may be turned in place: KX2 files, and ZRW files that IsZRW_v2 accepts. The
    // type test comes first, so IsZRW_v2 opens the file for ZRW alone.
    if (!(type == xpFileTypeKx2 || (type == xpFileTypeZrw && IsZRW_v2(path))))
    {
        return xperrImageNotSupported;
    }
    XpFile file(path);
    if (long open = file.Open(XpAbstractFile::modeReadWrite, kShareNone))
    {
        return open;
    }
    long result = XpTiffTagManager::RotateIFDs(file, 0, direction, false);
    // Flush() runs in the if's initialiser, whatever result holds, while the condition merely
    // decides whether its code is kept. The first error is thus the one returned, and the file is
    // still flushed and closed after a failed rotation.
    if (long flushed = file.Flush(); result == 0)
    {
        result = flushed;
    }
    if (long closed = file.Close(); result == 0)
    {
        result = closed;
    }
    if (result == 0)
    {
        result = syncPath(path);
    }
    return result;
}

long XpImageIoKXF_RAW::GetCurrentVersionIndex(XpStringT<char> path, unsigned long* index)
{
    XpFile file(path);
    if (long open = file.Open(XpAbstractFile::modeRead, kShareNone))
    {
        return open;
    }
    const long result = XpTiffTagManager::AccessCurrentVersionIndex(file, 0, false, index);
    file.Close();
    return result;
}

// Makes the version at this index the current one and brings the embedded previews into line with
// it. The index is written before the previews, so a failure in the preview step leaves the new
// index in the file.
long XpImageIoKXF_RAW::SetCurrentVersionIndex(XpStringT<char> path, unsigned long index)
{
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    XpPixmapCache* screennail = nullptr;
    try
    {
        // The manager lives only inside the try block and is gone before the file is opened for
        // writing. The screennail is therefore a clone, which this function has to delete on each
        // way out.
        tavu_ostrel_utility::ReadOnlyPicVersionMgr versions(path, true, index);
        if (index >= versions.GetNumPicVersion())
        {
            return xperrImageBadParameter;
        }
        screennail = versions.GetClonedScreennail(static_cast<unsigned int>(index));
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    XpFile file(path);
    if (long open = file.Open(XpAbstractFile::modeReadWrite, kShareNone))
    {
        delete screennail;
        return open;
    }
    long result = XpTiffTagManager::AccessCurrentVersionIndex(file, 0, true, &index);
    // A version without a screennail changes just the index, and the embedded previews stay as
    // they were.
    if (result == 0 && screennail != nullptr)
    {
        const XpSharedPtr<XpTiffTagManager> tags =
            loadTreeAtStart(file, XpTiffTagManager::makerNoteProbeHeader);
        if (tags)
        {
            result = rewriteEmbeddedImages(file, *tags, readSlots(*tags), *screennail);
        }
    }
    delete screennail;
    if (long flushed = file.Flush(); result == 0)
    {
        result = flushed;
    }
    if (long closed = file.Close(); result == 0)
    {
        result = closed;
    }
    // The sync runs even after an error, because parts of the edit may already have been written
    // by then.
    if (long synced = syncPath(path); result == 0)
    {
        result = synced;
    }
    return result;
}

bool XpImageIoKXF_RAW::writeNailJpeg(XpPixmapCache* pixmap, XpAbstractFile* file, long long offset,
                                     long long maximum)
{
    if (pixmap == nullptr || file == nullptr || offset < 0 || maximum <= 0)
    {
        return false;
    }
    XpImageIoJpeg encoder;
    // Nine qualities from 90 down to 10 are tried, and the first result that fits is written. Each
    // attempt is encoded in memory, so the file is not touched until a size is known to fit.
    for (long quality = 90; quality >= 10; quality -= 10)
    {
        XpMemoryFile encoded;
        if (encoder.StorePlaneJpeg(pixmap, &encoded, quality) != 0)
        {
            return false;
        }
        const long long size = encoded.GetSize();
        if (size > maximum)
        {
            continue;
        }
        long long done = 0;
        // Only the encoded bytes are written: 30000 bytes in a slot of 40000 leave the last 10000
        // as they were. The length tag is not changed here. False after this point means that the
        // file refused the data, not that the picture was too large.
        return file->Seek(offset, XpAbstractFile::seekBegin) == 0 &&
               file->Write(encoded.GetBuffer(), size, &done) == 0 && done == size && file->Flush() == 0;
    }
    return false;
}

// ---- Save-as ------------------------------------------------------------------------------------

namespace
{

// Open codes that mapOpenCode tells apart; 0 stands for success, and a value not listed gets its
// default result.
constexpr long kOpenMemory = 3;
constexpr long kOpenFormat = 4;
constexpr long kOpenModelInfo = 5;
constexpr long kOpenInit = 6;
constexpr long kOpenRenderer = 7;
constexpr int kMaxTemporaryNumber = 100000;

bool isSaveTemporaryName(std::string_view name)
{
    constexpr std::string_view prefix = "tmp_";
    constexpr std::string_view suffix = ".ZRWtmp";
    // The test is "less than or equal" because at least one digit is needed between the two parts:
    // "tmp_.ZRWtmp" has just their 11 characters and is refused, while "tmp_0.ZRWtmp" passes. The
    // pattern must stay in step with the names built in createSaveTemporary.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
    {
        return false;
    }
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The save-as temporary's lock, held from its creation until it is renamed or removed: a later save
// into the folder tells a live temporary from a killed save's by it.
struct TemporaryLock
{
    int fd = -1;
    TemporaryLock() = default;
    // Copying is off because two owners would close the same descriptor twice, and the second
    // close could hit a descriptor opened by someone else in the meantime.
    TemporaryLock(const TemporaryLock&) = delete;
    TemporaryLock& operator=(const TemporaryLock&) = delete;
    ~TemporaryLock()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
};

// The save-as temporary: "tmp_<n>.ZRWtmp" in the target's folder, created exclusively with the lowest
// free n, never the target itself, and locked in `lock`. The temporaries that killed saves left in the
// folder go first; the source and the target keep their names whatever they are. 0 with path set, or a
// file error code (nothing created).
long createSaveTemporary(const XpStringT<char>& source, const XpStringT<char>& target, std::string& path,
                         TemporaryLock& lock)
{
    XpStringT<char> folder;
    XpPathUtil::SplitPath(target, &folder, nullptr, nullptr);
    const std::string prefix = folder.GetBuffer() != nullptr ? folder.GetBuffer() : "";
    struct stat targetStat;
    const bool hasTarget = ::stat(target.GetBuffer(), &targetStat) == 0;
    XpImageIoKXF_RAW::RemoveDeadSaveTemporaries(prefix, {source.GetBuffer() != nullptr ? source.GetBuffer() : "",
                                                         target.GetBuffer() != nullptr ? target.GetBuffer() : ""});
    // Never more open than the file it replaces (whose bits it takes before the rename); a new file gets
    // the usual 0666 less the umask.
    const mode_t mode = hasTarget ? 0600 : 0666;
    for (int n = 0; n < kMaxTemporaryNumber; ++n)
    {
        // The temporary shares the target's folder, so the final step can be a rename within one
        // file system instead of a copy.
        path = prefix + "tmp_" + std::to_string(n) + ".ZRWtmp";
        if (path == target.GetBuffer())
        {
            continue;
        }
        const int error = plat::CreateLockedFile(path, mode, lock.fd);
        if (error == 0)
        {
            return 0;
        }
        // An existing name just moves the search on to the next number. Another error, such as a
        // missing folder, would hit every number alike, so it ends the search at once.
        if (error != EEXIST)
        {
            errno = error;
            return XpFile::getXpErr(XpAbstractFile::modeWrite);
        }
    }
    return xperrFileExists;
}

bool folderExists(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // A bare name belongs to the current folder and "/a" to the root, whose slash must stay. In
    // "/x/a" the part before the last slash, "/x", is tested.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Step 14's mapping of the source's open code onto the result.
long mapOpenCode(long openCode, long result, long fileError, const std::string& temporary)
{
    switch (openCode)
    {
    case 0:
        return result;
    case kOpenMemory:
        return xperrNoMemory;
    case kOpenFormat:
        return xperrImageBadFormat;
    case kOpenModelInfo:
        return 0x8608;
    case kOpenInit:
    case kOpenRenderer:
        if (fileError == xperrFileNoSpace)
        {
            return xperrFileNoSpace;
        }
        if (fileError == xperrFileAccessDenied)
        {
            return folderExists(temporary) ? long{xperrFileAccessDenied} : long{xperrFileWriteFailed};
        }
        return xperrFileWriteFailed;
    default:
        return 0x8600;
    }
}

// A non-zero answer asks for a stop and is passed on as the save's result. Without a callback the
// answer is 0 and the save carries on.
long askProgress(XpImageIoProgressCallback* progress, long percent)
{
    return progress != nullptr ? progress->ProgressCallback(percent) : 0;
}

} // namespace

long XpImageIoKXF_RAW::SaveKX2_SaveAs(XpStringT<char> source, XpStringT<char> target,
                                      tavu_ostrel_utility::PicVersionMgr* versions,
                                      xpRotateDirection direction, const char* dateTimeOriginal,
                                      XpImageIoProgressCallback* progress)
{
    return saveKX2_impl(source, target, versions, true, direction, dateTimeOriginal, progress, false);
}

long XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(XpStringT<char> source, XpStringT<char> target,
                                                      tavu_ostrel_utility::PicVersionMgr* versions,
                                                      xpRotateDirection direction,
                                                      const char* dateTimeOriginal,
                                                      XpImageIoProgressCallback* progress)
{
    return saveKX2_impl(source, target, versions, true, direction, dateTimeOriginal, progress, true);
}

// Works in stages on the temporary: copy the raw data with the current version's settings, write
// the versions into it, renew the previews, rotate and date it, then rename it over the target.
// Until that rename the target keeps its old content. After the first error the later stages are
// skipped and the temporary is removed.
long XpImageIoKXF_RAW::saveKX2_impl(XpStringT<char> source, XpStringT<char> target,
                                    tavu_ostrel_utility::PicVersionMgr* versions, bool rotate,
                                    xpRotateDirection direction, const char* dateTimeOriginal,
                                    XpImageIoProgressCallback* progress, bool /*copyAll*/)
{
    using tavu_ostrel_utility::KXF;
    using tavu_ostrel_utility::PictureVersion;
    using tavu_ostrel_utility::PicVersionMgr;

    if (versions == nullptr || source.IsEmpty() || target.IsEmpty())
    {
        return xperrFileInvalidArgument;
    }
    try
    {
        if (const int refused = plat::CheckReplaceableTarget(target.GetBuffer()))
        {
            errno = refused;
            return XpFile::getXpErr(XpAbstractFile::modeWrite);
        }
        if (XpFileOperation::IsFileAvailable(target) && !XpFileOperation::IsEnableReadWrite(target))
        {
            return xperrFileAccessDenied;
        }
        if (!XpFileOperation::IsFileAvailable(source))
        {
            return xperrFileNotFound;
        }
        // Makes sure that the source on disk is still the picture the caller means: if its
        // original date differs from the given one, the save is refused before anything is
        // created. The check is skipped when no date is given or the tags cannot be read.
        if (dateTimeOriginal != nullptr && *dateTimeOriginal != '\0')
        {
            XpImageIoKXF_RAW reader(XpFormatChecker::GetFileTypeQuickly(source));
            const XpSharedPtr<XpTiffTagManager> tags = reader.GetTiffTagManagerByPathname(source);
            const XpTiffTagIFD* ifd0 = tags ? tags->GetNthIFD(0) : nullptr;
            if (ifd0 != nullptr && std::strcmp(ifd0->FindAsciiA(XpTiffTagManager::tagDateTimeOriginal, true),
                                               dateTimeOriginal) != 0)
            {
                return xperrFileWriteFailed;
            }
        }

        std::string temporary;
        // Declared at this level so that the lock is held until the function returns, past the
        // final rename. In a narrower scope another save into the folder could take the temporary
        // for a dead one.
        TemporaryLock lock;
        if (long made = createSaveTemporary(source, target, temporary, lock))
        {
            return made;
        }
        const XpStringT<char> temporaryPath(temporary.c_str());
        const auto removeTemporary = [&temporary] { ::unlink(temporary.c_str()); };

        if (long answer = askProgress(progress, 10))
        {
            removeTemporary();
            return answer;
        }

        long result = 0;
        long openCode = 0;
        long openFileError = 0;
        {
            KXF developer(false);
            openCode = static_cast<long>(developer.OpenForCopy(source.GetBuffer()));
            openFileError = developer.FileOpErr();
            if (openCode == 0)
            {
                PictureVersion* current = versions->GetCurrentVersion();
                if (current == nullptr)
                {
                    removeTemporary();
                    return xperrFileOther;
                }
                developer.SetAdjuster(current->GetAdjuster());
                // The curves are copied into locals of this block, so the pointers handed over
                // stay valid until SaveRaw has finished and the developer is closed.
                the_curve::ToneCurve curves[4];
                const the_curve::ToneCurve* pointers[4];
                for (int c = 0; c < 4; ++c)
                {
                    curves[c] = *current->GetOstrelToneCurve(static_cast<the_curve::curve_channel>(c));
                    pointers[c] = &curves[c];
                }
                developer.SetToneCurves(pointers);
                developer.SetCurveChannel(the_curve::CurveChannelY);
                const long saved = developer.SaveRaw(temporary.c_str(), source.GetBuffer());
                developer.Close();
                if (saved != 0)
                {
                    removeTemporary();
                    return saved;
                }
            }
        }
        // result stays 0 in this case, and mapOpenCode turns openCode into the returned code at
        // the end.
        if (openCode != 0)
        {
            removeTemporary();
        }
        else if (long answer = askProgress(progress, 30))
        {
            removeTemporary();
            result = answer;
        }
        else
        {
            XpPixmapCache* screennail = nullptr;
            {
                KXF reader(true);
                // The versions are copied with their screennails: when every one is large the write-back
                // develops nothing, and the new file is only read, not prepared for developing.
                const tavu_morvane::error opened = versions->HasLargeScreenNails()
                                                       ? reader.OpenForCopy(temporary.c_str())
                                                       : reader.Open(temporary.c_str(), false);
                if (opened != tavu_morvane::ErrorNone)
                {
                    result = xperrFileOther;
                }
                else
                {
                    PicVersionMgr written(reader, temporaryPath);
                    long initialised = 0;
                    // The current version is carried over by its place in the list, not by its ID.
                    // A negative index means that none was found, and the new file's own choice
                    // then stands.
                    const long currentIndex = versions->GetIndexByID(versions->GetCurrentPicVersionID());
                    // Both entries copy every version with its settings, screennail and both dates: a
                    // copy made as a new version would stamp "now" over each version's creation date.
                    initialised = written.InitializePicVersionMgrBySrcMgr(versions, 0);
                    if (initialised == 0 && currentIndex >= 0)
                    {
                        initialised =
                            written.SetCurrentVersionByIndex(static_cast<unsigned int>(currentIndex));
                    }
                    // A file left without versions counts as a failure too, since there would be
                    // nothing to write back.
                    if (initialised != 0 || written.GetNumPicVersion() == 0)
                    {
                        result = xperrFileOther;
                    }
                    else
                    {
                        const long back = written.WriteBack(progress, 30, 80);
                        if (back == 4)
                        {
                            result = xperrNoMemory;
                        }
                        else if (back != 0)
                        {
                            result = xperrFileOther;
                        }
                    }
                    if (result == 0)
                    {
                        PictureVersion* version = written.GetCurrentVersion();
                        XpPixmapCache* large = version != nullptr ? version->GetLargeScreenNail() : nullptr;
                        // The picture belongs to a version of `written`, which ends with this
                        // block, so a clone is taken for the later stage. Without a large
                        // screennail the pointer stays null and the embedded previews are not
                        // rewritten.
                        screennail = large != nullptr ? static_cast<XpPixmapCache*>(large->Clone()) : nullptr;
                    }
                }
                reader.Close();
            }
            if (result == 0)
            {
                result = askProgress(progress, 85);
            }
            if (result == 0)
            {
                // The temporary is opened as a plain file only now that the reader has been
                // closed, so the two do not work on it at the same time.
                XpFile file(temporaryPath);
                const long open = file.Open(XpAbstractFile::modeReadWrite, kShareNone);
                if (open != 0)
                {
                    result = open == xperrFileAccessDenied && !folderExists(temporary)
                                 ? long{xperrFileWriteFailed}
                                 : open;
                }
                else
                {
                    const XpSharedPtr<XpTiffTagManager> tags =
                        loadTreeAtStart(file, XpTiffTagManager::makerNoteProbeHeader);
                    // Without a tag tree neither the preview slots nor the tags to rotate can be
                    // found, so the copy is given up instead of replacing the target with an
                    // unreadable file.
                    if (!tags)
                    {
                        result = xperrImageBadFormat;
                    }
                    if (result == 0 && screennail != nullptr)
                    {
                        result = rewriteEmbeddedImages(file, *tags, readSlots(*tags), *screennail);
                    }
                    if (result == 0 && rotate)
                    {
                        result = XpTiffTagManager::RotateIFDs(file, 0, direction, true);
                    }
                    if (result == 0)
                    {
                        const long dated = XpTiffTagManager::SetDateTime(file, 0, XpDateTime::GetNow(), true);
                        // A file without date tags keeps none; any other failure is one.
                        if (dated != xperrImageTagNotFound)
                        {
                            result = dated;
                        }
                    }
                    if (long flushed = file.Flush(); result == 0)
                    {
                        result = flushed;
                    }
                    if (long closed = file.Close(); result == 0)
                    {
                        result = closed;
                    }
                }
            }
            delete screennail;
            if (result == 0)
            {
                // Last chance to stop: a non-zero answer here still removes the temporary and
                // leaves the target alone.
                result = askProgress(progress, 90);
            }
            if (result == 0)
            {
                bool kept = false;
                result = ReplaceFileWithSibling(temporaryPath, target, &kept);
                if (result == xperrFileAccessDenied && !folderExists(target.GetBuffer()))
                {
                    result = xperrFileWriteFailed;
                }
                // When the rename itself failed the complete temporary is the only copy of the new data:
                // it stays beside the target, and the code says the move failed. Unlocked from here on,
                // it goes with the next save into the folder.
            }
            else
            {
                removeTemporary();
            }
        }

        if (progress != nullptr)
        {
            // The answer is ignored because the outcome is settled by now. The pause of 300 ms
            // applies only when there is a callback, and on failed saves that reach this point as
            // well.
            progress->ProgressCallback(99);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return mapOpenCode(openCode, result, openFileError, temporary);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

void XpImageIoKXF_RAW::RemoveDeadSaveTemporaries(const std::string& folder, const std::vector<std::string>& keep)
{
    std::vector<struct stat> kept;
    for (const std::string& path : keep)
    {
        // Paths that are empty or do not exist are left out. A target that has yet to be created
        // therefore needs no entry.
        struct stat st;
        if (!path.empty() && ::stat(path.c_str(), &st) == 0)
        {
            kept.push_back(st);
        }
    }
    // An empty folder keeps an empty prefix, so names stay relative to the current folder. Adding
    // a slash there would point to the root instead.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    plat::RemoveDeadTemporaries(prefix,
                                [&](std::string_view name)
                                {
                                    if (!isSaveTemporaryName(name))
                                    {
                                        return false;
                                    }
                                    struct stat st;
                                    // A name that can no longer be examined is not offered for
                                    // removal, since it could not be compared with the files to
                                    // keep.
                                    if (::stat((prefix + std::string(name)).c_str(), &st) != 0)
                                    {
                                        return false;
                                    }
                                    // Files are compared by device and inode instead of by name,
                                    // so a source or target written with another spelling of its
                                    // path, or reached through a link, is still recognised and
                                    // kept.
                                    return std::none_of(kept.begin(), kept.end(),
                                                        [&st](const struct stat& other)
                                                        { return st.st_dev == other.st_dev && st.st_ino == other.st_ino; });
                                });
}
