/*
 * Finds the date of a photo or movie, using GetFileType to choose where to look. Stills are read
 * through their tag managers, and four movie formats each have a reader that walks the container
 * to an embedded date record. The readers fill the caller's result only after the fields have
 * formed a valid date, so a false answer leaves it unchanged. GetDateTime differs: it starts from
 * the modification time and always returns true.
 */
#include "XpFormatChecker.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "XpFormatCheckerBytes.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"

using xpformat::Bytes;

namespace
{

// Both public methods use this to choose the tag route. The GIF types count as stills although
// getDateTimeFromStill answers false for them.
bool isStill(XpFileType type)
{
    switch (type)
    {
    case xpFileTypeJpeg:
    case xpFileTypeJpegMultiFrame:
    case xpFileTypeJpegVariant3:
    case xpFileTypeJpegVariant4:
    case xpFileTypeJpegThumbnail:
    case xpFileTypeTiff:
    case xpFileTypeGif:
    case xpFileTypeKxf:
    case xpFileTypeKx2:
    case xpFileTypeMrw:
    case xpFileTypeZrw:
    case xpFileTypeMovieGif:
        return true;
    default:
        return false;
    }
}

// Binary-coded decimal with the tens masked to the digits the field can take.
long fromBcd(unsigned char value, unsigned char tensMask)
{
    // The mask drops flag bits stored above the tens digit: 0xB1 with mask 0x30 gives 3 * 10 + 1 =
    // 31.
    return long((value & tensMask) >> 4) * 10 + (value & 0x0F);
}

// Two-digit years of camcorders: 95 to 99 are the 1900s.
long fullYear(long twoDigits)
{
    // So 95 becomes 1995 and 94 becomes 2094.
    return twoDigits > 94 ? 1900 + twoDigits : 2000 + twoDigits;
}

// Sets result only when the fields make a valid date, so a failed answer leaves it as it was.
bool setIfValid(XpDateTime& result, long year, long month, long day, long hours, long minutes, long seconds)
{
    XpDateTime date;
    if (!date.SetDateTime(year, month, day, hours, minutes, seconds))
    {
        return false;
    }
    result = date;
    return true;
}

// ---- DV AVI

constexpr long long kDifBlockSize = 80;
// After a 3-byte header, 15 packs of 5 bytes end at byte 78, inside the 80-byte block.
constexpr int kVauxPacks = 15;

// A 32-bit little-endian chunk field; the walks treat it as signed.
bool readInt32(XpFile& file, std::int32_t& value)
{
    return file.ReadInt(value, XpAbstractFile::endianLittle) == 0;
}

bool readFourCc(XpFile& file, char (&id)[4])
{
    return xpformat::ReadExactly(file, id, 4);
}

// The VAUX packs of one DIF block; true when it held both a date and a time pack.
bool dateFromVauxBlock(const unsigned char* block, XpDateTime& result, bool& valid)
{
    // Both packs must come from the same block, since nothing is carried over between calls. The
    // return value says that the pair was found, and valid says whether it made a date; valid is
    // not touched when the pair is incomplete.
    bool haveDate = false, haveTime = false;
    long year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    for (int k = 0; k < kVauxPacks; ++k)
    {
        const unsigned char* pack = block + 3 + 5 * k;
        if (pack[0] == 0x62)
        {
            day = fromBcd(pack[2], 0x30);
            month = fromBcd(pack[3], 0x10);
            year = fullYear(fromBcd(pack[4], 0xF0));
            haveDate = true;
        }
        else if (pack[0] == 0x63)
        {
            seconds = fromBcd(pack[2], 0x70);
            minutes = fromBcd(pack[3], 0x70);
            hours = fromBcd(pack[4], 0x30);
            haveTime = true;
        }
        if (haveDate && haveTime)
        {
            valid = setIfValid(result, year, month, day, hours, minutes, seconds);
            return true;
        }
    }
    return false;
}

// ---- Motion-JPEG AVI

constexpr std::size_t kMjpegProbeSize = 1000;
// The text has 24 characters, then a newline at index 24 and a zero at index 25.
constexpr std::uint64_t kIditTextSize = 26;

// Month names of the IDIT text; entry 0 is no month.
long monthFromName(const char* name, std::size_t length)
{
    static const char* const names[] = {"Dum", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The comparison looks at three characters, so a shorter word is no month. A longer one such
    // as "February" matches "Feb" and gives 2, the index being the month number.
    if (length < 3)
    {
        return 0;
    }
    for (long i = 0; i < long(std::size(names)); ++i)
    {
        if (::strncasecmp(name, names[i], 3) == 0)
        {
            return i;
        }
    }
    return 0;
}

// ---- MPEG-2 program stream

constexpr long long kProgramStreamReadLimit = 1999999;
constexpr std::size_t kAriDataSize = 170;

// ---- HDV transport stream

constexpr long long kHdvReadLimit = 19999999;
constexpr std::size_t kTsPacketSize = 188;
constexpr unsigned kHdvDatePid = 0x811;

} // namespace

bool XpFormatChecker::GetDateTime(const XpStringT<char>& path, XpDateTime& result)
{
    const XpFileType type = GetFileType(path);
    XpDateTime modified;
    // When the modification time can't be read, the result falls back to a default-constructed
    // XpDateTime.
    if (XpFile::GetDateTime(path.GetBuffer(), nullptr, &modified, nullptr) != 0)
    {
        modified = XpDateTime();
    }
    result = modified;
    XpDateTime exif;
    if (isStill(type) && getDateTimeFromStill(path, type, XpTiffTagManager::tagDateTime, exif))
    {
        // Memory cards keep modification times in steps of two seconds, so a copied still may lie
        // one second off its Exif date; any other difference means the file was changed since.
        const long difference = static_cast<long>(exif) - static_cast<long>(modified);
        // A difference of 0 needs no change, as both dates are then the same.
        if (difference == 1 || difference == -1)
        {
            result = exif;
        }
    }
    return true;
}

// Types without a reader, xpFileTypeMpeg1 among them, give false; there is no fallback to the
// modification time.
bool XpFormatChecker::GetOriginalDateTime(const XpStringT<char>& path, XpDateTime& result)
{
    const XpFileType type = GetFileType(path);
    if (isStill(type))
    {
        return getDateTimeFromStill(path, type, XpTiffTagManager::tagDateTimeOriginal, result);
    }
    switch (type)
    {
    case xpFileTypeAviDv:
        return getOriginalDateTimeFromDVAVI(path, result);
    case xpFileTypeAviMjpeg:
        return getOriginalDateTimeFromMJpeg(path, result);
    case xpFileTypeMpeg2Program:
        return getOriginalDateTimeFromMpeg2PS(path, result);
    case xpFileTypeMpeg2TransportHdv:
        return getOriginalDateTimeFromMpeg2TS_HDV(path, result);
    default:
        return false;
    }
}

bool XpFormatChecker::getDateTimeFromStill(const XpStringT<char>& path, XpFileType type, unsigned short tag,
                                           XpDateTime& result)
{
    XpSharedPtr<XpTiffTagManager> tags;
    switch (type)
    {
    case xpFileTypeTiff:
    case xpFileTypeKxf:
    case xpFileTypeKx2:
    case xpFileTypeZrw:
        tags = XpImageIoTiff().GetTiffTagManagerByPathname(path);
        break;
    case xpFileTypeGif:
    case xpFileTypeMovieGif:
        return false;
    // The remaining stills, including thumbnails and xpFileTypeMrw, go through the JPEG reader.
    default:
        tags = XpImageIoJpeg().GetTiffTagManagerByPathname(path);
        break;
    }
    const XpTiffTagIFD* ifd0 = tags ? tags->GetNthIFD(0) : nullptr;
    if (ifd0 == nullptr)
    {
        return false;
    }
    const char* text = ifd0->FindAsciiA(tag, true);
    if (text == nullptr || *text == '\0')
    {
        return false;
    }
    XpDateTime date;
    // The tag text separates the date with colons too, as in "2008:01:02 02:03:55". It is parsed
    // into a local date so that a failure leaves result alone.
    if (!date.FromString(text, "%04d:%02d:%02d %02d:%02d:%02d"))
    {
        return false;
    }
    result = date;
    return true;
}

bool XpFormatChecker::getOriginalDateTimeFromDVAVI(const XpStringT<char>& path, XpDateTime& result)
{
    XpFile file;
    std::int32_t riffSize = 0;
    // Byte 4 holds the RIFF size, and the first chunk starts at 12, behind "RIFF", that size and
    // the form type.
    if (!xpformat::OpenForReading(file, path) || file.Seek(4, XpAbstractFile::seekBegin) != 0 ||
        !readInt32(file, riffSize))
    {
        return false;
    }

    // Top-level chunks up to the movie list. Positions are 64-bit and sizes non-negative, so every
    // step moves forward.
    long long offset = 12;
    long long listSize = 0;
    for (;;)
    {
        char id[4], listType[4];
        std::int32_t size = 0;
        if (file.Seek(offset, XpAbstractFile::seekBegin) != 0 || !readFourCc(file, id) ||
            !readInt32(file, size) || !readFourCc(file, listType) || size < 0)
        {
            return false;
        }
        // offset stays at the start of the list found here, so its contents begin 12 bytes later,
        // behind the id, size and list type.
        if (std::memcmp(listType, "movi", 4) == 0)
        {
            listSize = size;
            break;
        }
        // The 8 bytes are the id and size fields, which the size doesn't count: a 292-byte chunk
        // at 12 leads to 312.
        offset += static_cast<long long>(size) + 8;
        if (offset >= riffSize)
        {
            return false;
        }
    }

    // The first "00db" chunk of the movie list.
    const long long listData = offset + 12;
    long long consumed = 0;
    std::int32_t frameSize = 0;
    for (;;)
    {
        char id[4];
        if (file.Seek(listData + consumed, XpAbstractFile::seekBegin) != 0 || !readFourCc(file, id) ||
            !readInt32(file, frameSize) || frameSize <= 0)
        {
            return false;
        }
        // Counted before the id is tested, and the end of the list is checked only for chunks that
        // don't match, so a frame that is the list's last chunk is still accepted.
        consumed += static_cast<long long>(frameSize) + 8;
        // The file position is now right behind the size field, so the block loop below starts at
        // the frame's data without another seek.
        if (std::memcmp(id, "00db", 4) == 0)
        {
            break;
        }
        if (consumed >= listSize)
        {
            return false;
        }
    }

    // DIF blocks of the frame; a VAUX block (section type 2 in the top three bits) carries packs.
    const long long frameLimit = static_cast<long long>(frameSize) + 8;
    unsigned char block[kDifBlockSize];
    for (long long read = 0; read < frameLimit; read += kDifBlockSize)
    {
        if (!xpformat::ReadExactly(file, block, kDifBlockSize))
        {
            return false;
        }
        bool valid = false;
        // A first byte of 0x56, for example, gives 0x56 >> 5 = 2. The first block with both packs
        // decides the answer, even when its date turns out invalid.
        if ((block[0] >> 5) == 2 && dateFromVauxBlock(block, result, valid))
        {
            return valid;
        }
    }
    return false;
}

bool XpFormatChecker::getOriginalDateTimeFromMJpeg(const XpStringT<char>& path, XpDateTime& result)
{
    unsigned char buffer[kMjpegProbeSize];
    if (!xpformat::ReadPrefix(path, buffer, sizeof buffer))
    {
        return false;
    }
    const Bytes b(buffer, sizeof buffer);
    if (!b.Matches(0, "RIFF") || !b.Matches(8, "AVI") || !b.Matches(12, "LIST") || !b.Matches(20, "hdrl") ||
        !b.Matches(24, "avih"))
    {
        return false;
    }
    // avih, the stream list, one more list, then the date chunk.
    std::uint64_t a = 0, streamListSize = 0, listSize = 0, iditSize = 0;
    if (!b.Le32(28, a) || !b.Matches(a + 32, "LIST") || !b.Le32(a + 36, streamListSize))
    {
        return false;
    }
    // The stream list's contents start at a + 40, so its size leads to the next list. With a = 56
    // and a size of 116, p is 212; a list of 60 bytes there puts the date chunk at 212 + 60 + 8 =
    // 280.
    const std::uint64_t p = a + streamListSize + 40;
    if (!b.Matches(p, "LIST") || !b.Le32(p + 4, listSize))
    {
        return false;
    }
    const std::uint64_t s = p + listSize + 8;
    // Holds must pass before the text is touched, because s is built from sizes read from the
    // file. Positions beyond the probe simply fail to match.
    if (!b.Matches(s, "IDIT") || !b.Le32(s + 4, iditSize) || iditSize != kIditTextSize ||
        !b.Holds(s + 8, kIditTextSize))
    {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(buffer + s + 8);
    // sscanf needs a terminated string; the zero checked here stops it inside the buffer.
    if (text[24] != '\n' || text[25] != '\0')
    {
        return false;
    }
    // "Wed Jan 02 02:03:55 2008\n": only the first three letters of the month word count, however
    // long it is.
    int monthStart = -1, monthEnd = -1;
    int day = 0, hours = 0, minutes = 0, seconds = 0, year = 0;
    const int scanned = std::sscanf(text, "%*s %n%*s%n %d %d:%d:%d %d", &monthStart, &monthEnd, &day, &hours,
                                    &minutes, &seconds, &year);
    // Skipped words and %n don't add to sscanf's count, so a full match is 5. In the sample above,
    // the month word runs from index 4 to 7.
    if (scanned != 5 || monthStart < 0 || monthEnd < monthStart)
    {
        return false;
    }
    const long month = monthFromName(text + monthStart, std::size_t(monthEnd - monthStart));
    return setIfValid(result, year, month, day, hours, minutes, seconds);
}

bool XpFormatChecker::getOriginalDateTimeFromMpeg2PS(const XpStringT<char>& path, XpDateTime& result)
{
    XpFile file;
    unsigned char h[6];
    if (!xpformat::OpenForReading(file, path) || !xpformat::ReadExactly(file, h, sizeof h))
    {
        return false;
    }
    // At the top of each round, h holds a 00 00 01 prefix, the stream id and two length bytes, and
    // the file stands right behind them. A header without the prefix ends the search, as there is
    // no resynchronization.
    for (;;)
    {
        const long long afterHeader = file.GetCurrentPosition();
        if (h[0] != 0 || h[1] != 0 || h[2] != 1 || afterHeader < 0 || afterHeader > kProgramStreamReadLimit)
        {
            return false;
        }
        const long long packetLength = (static_cast<long long>(h[4]) << 8) | h[5];
        long long next = afterHeader + packetLength;
        if (h[3] == 0xBA)
        {
            // A pack header has no length field, so h[4] and h[5] are not a length here. It is
            // taken as 14 bytes: the 6 already read and 8 more.
            next = afterHeader + 8;
        }
        else if (h[3] == 0xBD || h[3] == 0xBF)
        {
            // The record is looked for 4 bytes into a 0xBD packet and 60 bytes into a 0xBF one.
            const long long skip = h[3] == 0xBD ? 4 : 60;
            unsigned char s[kAriDataSize];
            if (file.Seek(afterHeader + skip, XpAbstractFile::seekBegin) != 0 ||
                !xpformat::ReadExactly(file, s, sizeof s))
            {
                return false;
            }
            if (std::memcmp(s, "ARI_DATA\x01", 9) == 0 && s[9] < 16)
            {
                // The date is packed into 40 bits across bytes 162 to 166: year 14, month 4, day
                // 5, hours 5, minutes 6, seconds 6. The bytes 1F 60 44 20 F7 give 2008-01-02
                // 02:03:55; the year, for instance, is (0x1F << 6) | (0x60 >> 2) = 1984 + 24.
                const long year = (long(s[162]) << 6) | (s[163] >> 2);
                const long month = ((s[163] & 3) << 2) | (s[164] >> 6);
                const long day = (s[164] >> 1) & 0x1F;
                const long hours = ((s[164] & 1) << 4) | (s[165] >> 4);
                const long minutes = ((s[165] & 0x0F) << 2) | (s[166] >> 6);
                const long seconds = s[166] & 0x3F;
                return setIfValid(result, year, month, day, hours, minutes, seconds);
            }
            // A packet shorter than the record: the next header follows the packet all the same.
        }
        // The seek is absolute, so the position left by reading the record doesn't matter.
        if (file.Seek(next, XpAbstractFile::seekBegin) != 0 || !xpformat::ReadExactly(file, h, sizeof h))
        {
            return false;
        }
    }
}

bool XpFormatChecker::getOriginalDateTimeFromMpeg2TS_HDV(const XpStringT<char>& path, XpDateTime& result)
{
    XpFile file;
    unsigned char packet[kTsPacketSize];
    if (!xpformat::OpenForReading(file, path) || !xpformat::ReadExactly(file, packet, sizeof packet))
    {
        return false;
    }
    const void* sync = std::memchr(packet, 0x47, sizeof packet);
    // Without a sync byte in the first 188 bytes, reading goes on behind them. Otherwise it
    // restarts at the sync byte, so that packet is read again in full.
    const long long first = sync != nullptr ? static_cast<const unsigned char*>(sync) - packet : 188;
    if (file.Seek(first, XpAbstractFile::seekBegin) != 0)
    {
        return false;
    }
    // This view refers to the packet buffer itself, so one object serves each packet read into it
    // below.
    const Bytes p(packet, sizeof packet);
    while (xpformat::ReadExactly(file, packet, sizeof packet) && file.GetCurrentPosition() <= kHdvReadLimit)
    {
        const unsigned pid = (unsigned(packet[1] & 0x1F) << 8) | packet[2];
        // A packet with another identifier or without the sync byte is passed over, and the next
        // read still moves on by 188 bytes.
        if (packet[0] != 0x47 || pid != kHdvDatePid)
        {
            continue;
        }
        std::size_t k = 0;
        switch ((packet[3] >> 4) & 3)
        {
        case 1:
            k = 0;
            break;
        case 3:
            // k counts the adaptation field including its length byte: a length of 7 gives k = 8
            // and puts the PES packet at byte 12.
            k = std::size_t(packet[4]) + 1;
            break;
        default:
            continue;
        }
        // The PES packet of private stream 2 with the date at its bytes 42 to 48.
        const std::size_t pes = 4 + k;
        // The order of the tests matters: k can reach 256, so Holds has to confirm 49 bytes from
        // pes before packet is indexed directly.
        if (!p.Matches(pes, "\x00\x00\x01\xBF", 4) || !p.Holds(pes, 49) || packet[10 + k] != 0x44 ||
            packet[11 + k] != 0x39)
        {
            continue;
        }
        const unsigned char* d = packet + pes;
        // The fields use the same coding and masks as the DV packs, in the order day, month, year
        // at 42 to 44 and seconds, minutes, hours at 46 to 48. The first matching packet settles
        // the answer, valid or not.
        return setIfValid(result, fullYear(fromBcd(d[44], 0xF0)), fromBcd(d[43], 0x10), fromBcd(d[42], 0x30),
                          fromBcd(d[48], 0x30), fromBcd(d[47], 0x70), fromBcd(d[46], 0x70));
    }
    return false;
}
