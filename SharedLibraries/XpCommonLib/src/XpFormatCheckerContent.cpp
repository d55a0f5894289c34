/*
 * Determines a file's type from its extension and, where the extension covers several formats,
 * from its content. GetFileType sends ".jpg" to the tag reader and the MPEG and AVI names to
 * probes that read the start of the file. A transport stream is handled in two stages: the packet
 * length and first sync byte are found, then packets are searched for a registration descriptor. A
 * content probe that cannot read enough bytes or finds no match answers xpFileTypeUnknown.
 */
#include "XpFormatChecker.h"

#include <algorithm>

#include "XpFileOperation.h"
#include "XpFormatCheckerBytes.h"
#include "XpImageIoJpeg.h"
#include "XpPathUtil.h"

using xpformat::Bytes;

namespace
{

// Tags that can't be obtained still give xpFileTypeJpeg; only tags that report a multi-frame photo
// change the answer.
XpFileType jpegType(const XpStringT<char>& path)
{
    XpSharedPtr<XpTiffTagManager> tags = XpImageIoJpeg().GetTiffTagManagerByPathname(path);
    return tags && tags->IsMultiFramePhoto() ? xpFileTypeJpegMultiFrame : xpFileTypeJpeg;
}

// The pack header's fifth byte tells the generation; the MPEG-1 bit is looked at first.
XpFileType programStreamType(const XpStringT<char>& path)
{
    unsigned char b[5];
    if (!xpformat::ReadPrefix(path, b, sizeof b) || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA)
    {
        return xpFileTypeUnknown;
    }
    // For example, 0x21 has bit 0x20 and gives MPEG-1, while 0x44 has only bit 0x40 and gives
    // MPEG-2.
    if (b[4] & 0x20)
    {
        return xpFileTypeMpeg1;
    }
    return (b[4] & 0x40) ? xpFileTypeMpeg2Program : xpFileTypeUnknown;
}

// The probe must be filled completely, so an AVI shorter than 1000 bytes is unknown.
constexpr std::size_t kAviProbeSize = 1000;

// The maker's "strn" text right behind strh, strf and strd of the first stream list; n is the avih
// size.
bool hasMakerStreamName(const Bytes& b, std::uint64_t n)
{
    std::uint64_t strhSize = 0, strfSize = 0, strdSize = 0;
    if (!b.Le32(n + 48, strhSize))
    {
        return false;
    }
    // The strh data starts at n + 52, so strf follows at that position plus the strh size. With n
    // = 56 and an strh of 56 bytes, q is 164; an strf of 40 bytes then puts strd at 164 + 8 + 40 =
    // 212.
    const std::uint64_t q = n + 52 + strhSize;
    if (q > 996 || !b.Matches(q, "strf") || !b.Le32(q + 4, strfSize))
    {
        return false;
    }
    const std::uint64_t r = q + 8 + strfSize;
    if (r > 996 || !b.Matches(r, "strd") || !b.Le32(r + 4, strdSize))
    {
        return false;
    }
    const std::uint64_t t = r + 8 + strdSize;
    static const char name[] = "TAVU DSC MOVIE"; // compared with its terminating zero
    // The name takes 15 bytes with its zero, so a text starting at 985 ends exactly at the
    // 1000-byte limit.
    return t + 8 <= 985 && b.Matches(t, "strn") && b.Matches(t + 8, name, sizeof name);
}

// The maker's "ISFT" text opening the information list behind the header list.
bool hasMakerSoftwareName(const Bytes& b)
{
    std::uint64_t listSize = 0;
    if (!b.Le32(16, listSize) || listSize + 40 > 980)
    {
        return false;
    }
    const std::uint64_t l = listSize;
    // The header list's size counts from byte 20, so the next list starts at l + 20. With a size
    // of 300, "LIST" is expected at 320 and the software text at 340.
    return b.Matches(l + 20, "LIST") && b.Matches(l + 28, "INFO") && b.Matches(l + 32, "ISFT") &&
           b.Matches(l + 40, "TAVU DSC MJPEG ");
}

XpFileType aviType(const XpStringT<char>& path)
{
    unsigned char buffer[kAviProbeSize];
    if (!xpformat::ReadPrefix(path, buffer, sizeof buffer))
    {
        return xpFileTypeUnknown;
    }
    const Bytes b(buffer, sizeof buffer);
    if (!b.Matches(0, "RIFF") || !b.Matches(8, "AVI") || !b.Matches(12, "LIST") || !b.Matches(20, "hdrl") ||
        !b.Matches(24, "avih"))
    {
        return xpFileTypeUnknown;
    }
    std::uint64_t n = 0;
    // n + 56 is where the four-byte handler code starts, and 996 is the last position where it
    // fits in the probe. An avih of 56 bytes puts the stream list at 88, "vids" at 108 and the
    // handler at 112.
    if (!b.Le32(28, n) || n + 56 > 996)
    {
        return xpFileTypeUnknown;
    }
    if (!b.Matches(n + 32, "LIST") || !b.Matches(n + 40, "strl") || !b.Matches(n + 44, "strh") ||
        !b.Matches(n + 52, "vids"))
    {
        return xpFileTypeUnknown;
    }
    if (b.Matches(n + 56, "dvsd"))
    {
        return xpFileTypeAviDv;
    }
    if (!b.Matches(n + 56, "MJPG") && !b.Matches(n + 56, "mjpg"))
    {
        return xpFileTypeUnknown;
    }
    // DV is accepted by its handler code alone, but Motion-JPEG also needs one of the two maker
    // texts.
    return hasMakerStreamName(b, n) || hasMakerSoftwareName(b) ? xpFileTypeAviMjpeg : xpFileTypeUnknown;
}

constexpr int kTsProbeSize = 960;
// The farthest byte compared is 384 past the candidate, and 575 + 384 = 959 is the last index of
// the probe.
constexpr int kTsLastSyncCandidate = 575;
// Packets are read while the file position after them stays at or below this.
constexpr long long kTsTypeReadLimit = 409599;
constexpr int kTsPacketSize = 188;

// The registration descriptors of the program map section in one packet, if this packet starts one.
XpFileType programMapType(const unsigned char* packet)
{
    const Bytes p(packet, kTsPacketSize);
    // The packet identifier has 13 bits: bytes 0x41 0x00 give 0x100. Bit 0x40 of the first byte
    // marks the start of a section, and only the two fixed identifiers are looked at.
    const unsigned pid = (unsigned(packet[1] & 0x1F) << 8) | packet[2];
    if (packet[0] != 0x47 || (packet[1] & 0x40) == 0 || (pid != 0x81 && pid != 0x100))
    {
        return xpFileTypeUnknown;
    }
    std::uint64_t pointerField = 0;
    // These two bits tell what follows the 4-byte header: 1 is payload at once, 3 is an adaptation
    // field whose length is in packet[4], and the other values carry no payload.
    switch ((packet[3] >> 4) & 3)
    {
    case 1:
        pointerField = 4;
        break;
    case 3:
        pointerField = 5 + std::uint64_t(packet[4]);
        break;
    default:
        return xpFileTypeUnknown;
    }
    // The adaptation length comes from the file; a value of 200 would put the pointer field at
    // 205, outside the 188 bytes.
    if (!p.Holds(pointerField, 1))
    {
        return xpFileTypeUnknown;
    }
    // The pointer field holds the number of bytes to skip before the section; with 0 the section
    // starts right behind it.
    const std::uint64_t section = pointerField + 1 + packet[pointerField];
    if (!p.Holds(section, 12) || packet[section] != 2)
    {
        return xpFileTypeUnknown;
    }
    const std::uint64_t infoLength = (std::uint64_t(packet[section + 10] & 0x0F) << 8) | packet[section + 11];
    // Descriptors that continue in a later packet are not joined, so the walk is cut at the end of
    // this one.
    const std::uint64_t end = std::min<std::uint64_t>(section + 12 + infoLength, kTsPacketSize);
    for (std::uint64_t d = section + 12; d + 2 <= end;)
    {
        const unsigned tag = packet[d];
        const unsigned length = packet[d + 1];
        const std::uint64_t body = d + 2;
        if (body + length > end)
        {
            break;
        }
        if (tag == 5 && length == 11 && p.Matches(body, "TSHV"))
        {
            return xpFileTypeMpeg2TransportHdv;
        }
        if (tag == 5 && length == 4 && p.Matches(body, "HDMV"))
        {
            return xpFileTypeMpeg2TransportHdmv;
        }
        // Each step moves at least two bytes, so even descriptors of length zero can't stall the
        // loop.
        d = body + length;
    }
    return xpFileTypeUnknown;
}

} // namespace

XpFileType XpFormatChecker::GetFileType(const XpStringT<char>& path)
{
    if (XpFileOperation::IsDirAvailable(path))
    {
        return xpFileTypeFolder;
    }
    const XpStringT<char> extension = XpPathUtil::GetFileExt(path);
    if (xpformat::ExtensionIn(extension, {".jpg"}))
    {
        return jpegType(path);
    }
    if (xpformat::ExtensionIn(extension, {".jpeg", ".jpe"}))
    {
        return xpFileTypeJpeg;
    }
    if (xpformat::ExtensionIn(extension, {".mpg", ".mpeg"}))
    {
        return programStreamType(path);
    }
    if (xpformat::ExtensionIn(extension, {".m2t", ".mts", ".m2ts"}))
    {
        return getTsType(path);
    }
    if (xpformat::ExtensionIn(extension, {".avi"}))
    {
        return aviType(path);
    }
    struct ExtensionCode
    {
        const char* extension;
        XpFileType code;
    };
    static const ExtensionCode byName[] = {
        {".thm", xpFileTypeJpegThumbnail}, {".kx2", xpFileTypeKx2}, {".kxf", xpFileTypeKxf},
        {".zrw", xpFileTypeZrw},           {".mrw", xpFileTypeMrw}, {".tiff", xpFileTypeTiff},
        {".tif", xpFileTypeTiff},          {".gif", xpFileTypeGif}, {".modd", xpFileTypeModd},
        {".m2p", xpFileTypeMpeg2Program},  {".mmv", xpFileTypeMmv}, {".mp4", xpFileTypeMp4},
        {".wmv", xpFileTypeWmv},
    };
    for (const ExtensionCode& entry : byName)
    {
        if (extension.CompareNoCase(entry.extension) == 0)
        {
            return entry.code;
        }
    }
    return xpFileTypeUnknown;
}

// Fills both outputs only on success. A candidate counts when two more sync bytes follow at equal
// distance, with 188 tried before 192.
bool XpFormatChecker::checkTSPacketLength(const XpStringT<char>& path, int* packetLength, int* firstSync)
{
    if (packetLength == nullptr || firstSync == nullptr)
    {
        return false;
    }
    unsigned char b[kTsProbeSize];
    if (!xpformat::ReadPrefix(path, b, sizeof b))
    {
        return false;
    }
    for (int i = 0; i <= kTsLastSyncCandidate; ++i)
    {
        if (b[i] != 0x47)
        {
            continue;
        }
        int length = 0;
        // With 4-byte prefixes, for example, the sync bytes stand at 4, 196 and 388, which gives a
        // length of 192 and a first sync of 4.
        if (b[i + 188] == 0x47 && b[i + 376] == 0x47)
        {
            length = 188;
        }
        else if (b[i + 192] == 0x47 && b[i + 384] == 0x47)
        {
            length = 192;
        }
        if (length != 0)
        {
            *packetLength = length;
            *firstSync = i;
            return true;
        }
    }
    return false;
}

XpFileType XpFormatChecker::getTsType(const XpStringT<char>& path)
{
    int packetLength = 0;
    int firstSync = 0;
    if (!checkTSPacketLength(path, &packetLength, &firstSync))
    {
        return xpFileTypeUnknown;
    }
    XpFile file;
    if (!xpformat::OpenForReading(file, path) || file.Seek(firstSync, XpAbstractFile::seekBegin) != 0)
    {
        return xpFileTypeUnknown;
    }
    // A 192-byte read holds one packet and the 4-byte prefix of the next, so the sync byte stays at
    // the start of the buffer.
    unsigned char packet[192];
    // The limit is tested after the read, so a packet that ends past it is not examined. From
    // position 0 with 188-byte packets, 2178 packets are searched at most.
    while (xpformat::ReadExactly(file, packet, packetLength) && file.GetCurrentPosition() <= kTsTypeReadLimit)
    {
        const XpFileType type = programMapType(packet);
        if (type != xpFileTypeUnknown)
        {
            return type;
        }
    }
    return xpFileTypeUnknown;
}
