/*
 * Produces the simulated camera's captures by copying a ready-made JPEG or raw file and
 * overwriting a few bytes in the copy. The constructor searches each template once for the places
 * of its dates and colour space; Make then copies the template into a pooled buffer, stamps the
 * current time at those places and can also write the result to a folder. The places are plain
 * offsets, so they hold only for copies laid out exactly like the template. The pool is shared
 * state under its own lock. Command-line parsing and the formatting of record lines stand apart
 * from this path.
 */
#include "SimcamCaptures.h"

#include <algorithm>

#include "plat/AtomicFile.h"

#include "DevelopableZrw.h"
#include "HistoryFixture.h"
#include "NailFixture.h"

#include "XpCommonLibSetup.h"
#include "XpImageIoJpeg.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace simcam
{

using namespace plat::capture;

namespace
{

// Reads two bytes in the file's byte order: 12 34 is 0x1234 when big and 0x3412 otherwise. The
// caller makes sure that both bytes exist.
uint16_t Load16(const Bytes& b, size_t at, bool big)
{
    return big ? uint16_t(b[at] << 8 | b[at + 1]) : uint16_t(b[at] | b[at + 1] << 8);
}

// Each half is widened to 32 bits before the shift; a uint16_t would be promoted to a signed int,
// which 0x8000 and above would overflow.
uint32_t Load32(const Bytes& b, size_t at, bool big)
{
    return big ? uint32_t(Load16(b, at, true)) << 16 | Load16(b, at + 2, true)
               : uint32_t(Load16(b, at, false)) | uint32_t(Load16(b, at + 2, false)) << 16;
}

// The entries of one IFD at base + offset; calls visit(tag, type, count, entry position).
template <class Visit>
void WalkIfd(const Bytes& b, size_t base, uint32_t offset, bool big, Visit visit)
{
    const size_t at = base + offset;
    // Offset 0 means that there is no such IFD, which lets FindStampPlaces walk an Exif IFD it
    // never found.
    if (offset == 0 || at + 2 > b.size())
        return;
    const uint16_t count = Load16(b, at, big);
    for (uint16_t i = 0; i < count; ++i)
    {
        // A two-byte count precedes entries of 12 bytes, so entry 3 starts 38 bytes after the IFD.
        const size_t entry = at + 2 + 12 * size_t(i);
        // A truncated table ends the walk. Visitors can therefore read the value field at entry +
        // 8 without a check of their own.
        if (entry + 12 > b.size())
            return;
        visit(Load16(b, entry, big), Load16(b, entry + 2, big), Load32(b, entry + 4, big), entry);
    }
}

} // namespace

// Returns an empty buffer when the pixmap cannot be created or the encoder fails.
Bytes MakeJpegTemplate(int width, int height)
{
    XpPixmapRGB8 pixmap;
    if (pixmap.Create(width, height) != 0)
        return {};
    for (long y = 0; y < height; ++y)
    {
        auto* line = pixmap.GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
        {
            // Red rises from 0 to 255 across the width and green likewise down the height. The max
            // keeps a one-pixel side from dividing by zero.
            line[x].r = uint8_t(x * 255 / std::max(width - 1, 1));
            line[x].g = uint8_t(y * 255 / std::max(height - 1, 1));
            // Blue alternates in squares of 64 pixels: 60 at (0, 0), 200 at (64, 0), 60 again at
            // (64, 64).
            line[x].b = uint8_t((x / 64 + y / 64) % 2 ? 200 : 60);
        }
    }
    XpImageIoJpeg writer(false, 90, "tetherdesk_simcam");
    XpMemoryFile file;
    if (writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, XpRectTemplate<long>{0, 0, 0, 0},
                     static_cast<xpRotateDirection>(0), nullptr, false, nullptr) != 0)
        return {};
    const unsigned char* p = file.GetBuffer();
    return p ? Bytes(p, p + file.GetSize()) : Bytes();
}

Bytes MakeZrwTemplate(int width, int height)
{
    // Odd sides are rounded down to even ones, 641 to 640, before the raw data is made.
    width -= width % 2;
    height -= height % 2;
    // The date passed in has the 19-character form that Stamp writes, so it can be overwritten in
    // place.
    return rawfixture::AddCameraExtras(rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(width, height)),
                                       rawfixture::SolidJpeg(640, 480, {100, 100, 100}), "2000:01:01 00:00:00");
}

// Returns offsets from the start of the file. A place left at 0 counts as not found, and Stamp
// skips it.
StampPlaces FindStampPlaces(const Bytes& b)
{
    StampPlaces places;
    size_t base = 0;
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8)
    {
        // JPEG: the APP1 segment that starts with "Exif\0\0".
        size_t at = 2;
        // Marks that no Exif segment was found yet. A raw file skips this branch and keeps base 0,
        // as its TIFF header opens the file.
        base = SIZE_MAX;
        while (at + 4 <= b.size() && b[at] == 0xFF)
        {
            const uint8_t marker = b[at + 1];
            const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
            // Stops at the start of the compressed scan, where no further header segments are
            // expected, and at a length that is impossible or runs past the end. The length counts
            // its own two bytes, so anything below 2 is invalid.
            if (marker == 0xDA || length < 2 || at + 2 + length > b.size())
                break;
            if (marker == 0xE1 && length >= 8 && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0)
            {
                // Skips the marker (2), the length (2) and the Exif identifier (6). The offsets
                // inside the Exif data count from here.
                base = at + 10;
                break;
            }
            at += 2 + length;
        }
        if (base == SIZE_MAX)
            return places;
    }
    if (base + 8 > b.size())
        return places;
    // "MM" marks big-endian data; any other first byte is read as little-endian.
    const bool big = b[base] == 'M';
    places.bigEndian = big;
    uint32_t exifIfd = 0;
    // One visitor serves both walks, because the dates are spread over the main IFD and the Exif
    // IFD. The first walk also has to supply exifIfd for the second.
    auto look = [&](uint16_t tag, uint16_t type, uint32_t count, size_t entry) {
        if (tag == 0x8769)
            exifIfd = Load32(b, entry + 8, big);
        else if ((tag == 0x9003 || tag == 0x9004 || tag == 0x0132) && type == 2 && count >= 20)
        {
            // A text of 20 bytes does not fit the entry's four-byte value field, which therefore
            // holds an offset from base. Only 19 bytes are checked because the closing null is
            // never rewritten.
            const size_t value = base + Load32(b, entry + 8, big);
            if (value + 19 > b.size())
                return;
            if (tag == 0x9003)
                places.date = value;
            else
                places.otherDates.push_back(value);
        }
        else if (tag == 0xA001 && type == 3 && count == 1)
            places.colourSpace = entry + 8;
    };
    WalkIfd(b, base, Load32(b, base + 4, big), big, look);
    WalkIfd(b, base, exifIfd, big, look);
    return places;
}

// Overwrites in place and never changes the length, so the other offsets in the file stay valid. A
// date that is not exactly 19 characters long is ignored, and the other dates change only together
// with the main one.
void Stamp(Bytes& bytes, const StampPlaces& places, const std::string& date, uint16_t colourSpace)
{
    if (places.date && date.size() == 19 && places.date + 19 <= bytes.size())
    {
        std::memcpy(&bytes[places.date], date.data(), 19);
        for (size_t other : places.otherDates)
            if (other + 19 <= bytes.size())
                std::memcpy(&bytes[other], date.data(), 19);
    }
    if (places.colourSpace && places.colourSpace + 2 <= bytes.size())
    {
        // The low byte goes second in big-endian files and first in little-endian ones: the value
        // 1 becomes 00 01 or 01 00.
        bytes[places.colourSpace + (places.bigEndian ? 1 : 0)] = uint8_t(colourSpace);
        bytes[places.colourSpace + (places.bigEndian ? 0 : 1)] = uint8_t(colourSpace >> 8);
    }
}

// Local time in the Exif form, 19 characters for a four-digit year, which is the length Stamp
// insists on. tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string ExifDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The places are searched in the members, since the parameters have been moved from by then. This
// relies on m_jpeg and m_raw being declared before the places.
TemplateCaptureSource::TemplateCaptureSource(Bytes jpeg, Bytes raw, int width, int height)
    : m_jpeg(std::move(jpeg)), m_raw(std::move(raw)), m_jpegPlaces(FindStampPlaces(m_jpeg)),
      m_rawPlaces(FindStampPlaces(m_raw)), m_width(width), m_height(height)
{
}

// Filling with zeros touches the memory ahead of the first capture. The buffer is free again when
// this returns, so Make can pick it up.
void TemplateCaptureSource::Prepare(CaptureKind kind)
{
    const size_t size = (kind == CaptureKind::jpeg ? m_jpeg : m_raw).size();
    FreeBuffer(size)->assign(size, 0);
}

std::shared_ptr<Bytes> TemplateCaptureSource::FreeBuffer(size_t size)
{
    // At most this many are kept; a longer run of captures the camera still holds gets buffers of its own.
    constexpr size_t kPooled = 4;
    // Held until the returned copy exists. That copy raises the use count to 2, so a second caller
    // cannot get the same buffer.
    std::lock_guard<std::mutex> lock(m_poolLock);
    // Only the pool hands its buffers out, so one held by the pool alone stays free until returned here.
    for (const std::shared_ptr<Bytes>& buffer : m_pool)
        if (buffer.use_count() == 1 && buffer->capacity() >= size)
            return buffer;
    auto buffer = std::make_shared<Bytes>();
    buffer->reserve(size);
    // With four buffers pooled, another one is handed out but not kept; it is freed when its last
    // holder lets go.
    if (m_pool.size() < kPooled)
        m_pool.push_back(buffer);
    return buffer;
}

size_t TemplateCaptureSource::PooledBuffers()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return m_pool.size();
}

CaptureObject TemplateCaptureSource::Make(CaptureKind kind, uint32_t sequence)
{
    const bool jpeg = kind == CaptureKind::jpeg;
    const Bytes& source = jpeg ? m_jpeg : m_raw;
    // The returned object shares this buffer, which counts as free again once the last holder has
    // dropped it.
    std::shared_ptr<Bytes> bytes = FreeBuffer(source.size());
    bytes->assign(source.begin(), source.end());
    Stamp(*bytes, jpeg ? m_jpegPlaces : m_rawPlaces, ExifDateNow(), 1);
    char name[32];
    // Five digits at most: sequence 100007 gives DSC00007.
    std::snprintf(name, sizeof name, "DSC%05u.%s", sequence % 100000, jpeg ? "JPG" : "ZRW");
    if (!m_dumpFolder.empty())
    {
        const std::string path = m_dumpFolder + "/" + name;
        // A failed dump is only reported; the capture is still delivered.
        if (plat::WriteFileAtomically(path.c_str(), bytes->data(), bytes->size()) != 0)
            std::fprintf(stderr, "tetherdesk_simcam: cannot write %s\n", path.c_str());
    }
    return CaptureObject{bytes, jpeg ? kPtpFormatJpeg : kPtpFormatRaw, name, uint32_t(m_width), uint32_t(m_height)};
}

// Options come in pairs of name and value. A repeated option replaces the earlier value, except
// the two fault options, which collect. After a false return, args may be partly filled.
bool ParseSimcamArgs(int argc, char** argv, SimcamArgs& args, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
        {
            error = "missing value after " + option;
            return false;
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        // The whole value must be a decimal number within the range. A number too large for long
        // long is clamped by strtoll and then fails the range check.
        auto number = [&](long long low, long long high, long long& out) {
            out = std::strtoll(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || out < low || out > high)
            {
                error = "bad value for " + option + ": " + value;
                return false;
            }
            return true;
        };
        long long n = 0;
        if (option == "--socket")
            args.socket = value;
        else if (option == "--quality")
        {
            if (value != "jpeg" && value != "raw" && value != "raw+jpeg")
            {
                error = "--quality is jpeg, raw or raw+jpeg";
                return false;
            }
            args.quality = value;
        }
        else if (option == "--size")
        {
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text: "640x480" gives 2 conversions, "640x480k" gives
            // 3 and is refused.
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 64 || w > 12000 ||
                h > 12000)
            {
                error = "--size is WIDTHxHEIGHT, each from 64 to 12000";
                return false;
            }
            args.width = w;
            args.height = h;
        }
        else if (option == "--backlog" && number(0, 1000, n))
            args.backlog = int(n);
        else if (option == "--connectivity" && number(0, 65535, n))
            args.connectivity = int(n);
        else if (option == "--fault")
            args.faults.push_back(value);
        else if (option == "--rate" && number(0, 1LL << 40, n))
            args.rate = uint64_t(n);
        else if (option == "--delay" && number(0, 600000, n))
            args.delayMs = int(n);
        else if (option == "--exposure-program" && number(1, 4, n))
            args.exposureProgram = int(n);
        else if (option == "--record")
            args.record = value;
        else if (option == "--dump")
            args.dump = value;
        else if (option == "--fault-on-signal")
            args.signalFaults.push_back(value);
        else
        {
            // A failed number() makes its branch false, so control falls through to here with the
            // message already set. This needs error to be empty when the function is called.
            if (error.empty())
                error = "unknown option " + option;
            return false;
        }
    }
    if (args.socket.empty())
    {
        error = "--socket PATH is needed";
        return false;
    }
    return true;
}

// Formats one JSON object. Its strings hold only digits, commas and hex, so nothing needs
// escaping.
std::string RecordLine(const SimRecordEntry& e)
{
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(e.when.time_since_epoch()).count();
    std::string params;
    for (uint32_t p : e.params)
        params += (params.empty() ? "" : ",") + std::to_string(p);
    // The data-out payload of a set or a control (a few bytes), in hex.
    std::string data;
    // At most 64 bytes are shown, which is 128 hex digits and leaves room in the 512-byte line.
    for (size_t i = 0; i < e.data.size() && i < 64; ++i)
    {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", e.data[i]);
        data += hex;
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "{\"t_ns\":%lld,\"op\":\"0x%04X\",\"tid\":%u,\"params\":[%s],\"response\":\"0x%04X\","
                  "\"bytes\":%llu,\"data\":\"%s\"}",
                  ns, e.code, e.transactionId, params.c_str(), e.response, (unsigned long long)e.bytesSent,
                  data.c_str());
    return line;
}

} // namespace simcam
