/*
 * Loads and saves a workspace file: a fixed header, one record per magnifier pane, an 8-byte
 * count, then one fixed-size record per content item, with numbers in little-endian order.
 * LoadWorkspace reads these through an FdSource and puts the items into the database;
 * SaveWorkspace writes them in the same order through an FdSink into a temporary file that
 * replaces the target. While a workspace is open, m_fd holds the file and its exclusive lock, so
 * closing the descriptor gives up the lock. The header's division decides how many pane records
 * follow, so it must be valid before anything after it is read.
 */
#include "GAWorkspace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "GaDatabaseAccessor.h"
#include "HbContents.h"
#include "HbDatabaseView.h"
#include "XfApplication.h"
#include "XpDebugHooks.h"
#include "XpFormatChecker.h"
#include "plat/AtomicFile.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

// Shared by all workspaces and replaced by the constructor when the string table has a name.
// IsWorkspaceFileName compares against it to tell whether a file has been chosen.
XpStringT<char> GAWorkspace::DEFAULT_WORKSPACE_FILE_NAME("Untitled.GAW");

namespace
{

using Text = XpStringT<char>;
using GADatabaseData::_MAGNIFER_DIVISION;
using GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA;

// Atomic because OpenLocked may run on the main thread or on another one while the value is being
// set.
std::atomic<int> g_lockWaitMilliseconds{5000};

std::string Plain(const Text& text)
{
    // Building a std::string from a null pointer is undefined, so a text without a buffer becomes
    // the empty string.
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// ---- little-endian fields ----------------------------------------------------------------------------

void Put32(uint8_t* at, int32_t value)
{
    // Shifting the unsigned value gives the same bytes on any host: 1000, which is 0x3E8, is
    // stored as E8 03 00 00.
    const auto v = static_cast<uint32_t>(value);
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

int32_t Get32(const uint8_t* at)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a high byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                                uint32_t(at[3]) << 24);
}

void Put64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Stores the bit pattern itself, so GetDouble returns exactly the value written. It also returns
// whatever other pattern a file holds, NaN included, so a reader that needs a range must check it.
void PutDouble(uint8_t* at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put64(at, bits);
}

double GetDouble(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(at[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- wide strings: 32-bit code points ------------------------------------------------------------------

bool IsScalar(uint32_t c)
{
    // The range D800 to DFFF is reserved for UTF-16 surrogates and stands for no character.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The UTF-8 text as code points, at most `limit` of them, so a cut never splits a character. A byte
// that starts no valid sequence becomes U+FFFD.
std::u32string Decode(const std::string& text, std::size_t limit)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < limit)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A continuation byte or any other pattern gives 0, which is invalid.
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is invalid, which also keeps the loop below
        // from reading past it.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each further byte adds six bits. For C3 A9 the first byte leaves 3, and 3 * 64 + 41
            // = 233, which is U+00E9.
            c = (c << 6) | (next & 0x3F);
        }
        // The smallest value that needs each length, which rejects overlong forms: C0 80 decodes
        // to 0 but two bytes must give at least 0x80. Entry 0 is not reached, as length 0 is
        // already invalid.
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || c < kSmallest[length] || !IsScalar(c))
        {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so a good character right after a broken one is still
            // found.
            ++i;
            continue;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// The inverse of Decode for one code point. It does not check its argument; GetWide passes only
// values that IsScalar accepts.
void Encode(std::string& out, uint32_t c)
{
    if (c < 0x80)
    {
        out.push_back(char(c));
    }
    else if (c < 0x800)
    {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A field of `chars` code points, the last one always the terminator.
void PutWide(uint8_t* at, std::size_t chars, const Text& text)
{
    // Writes the characters only, so the caller must hand in a zeroed field, whose remaining zeros
    // serve as terminator. The path field of 1025 entries thus takes at most 1024 code points.
    const std::u32string points = Decode(Plain(text), chars - 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        Put32(at + 4 * i, int32_t(points[i]));
}

// False for a field without terminator or with a value that is no Unicode scalar.
bool GetWide(const uint8_t* at, std::size_t chars, Text& text)
{
    // `text` is assigned only on success, and what follows the first zero is ignored.
    std::string out;
    for (std::size_t i = 0; i < chars; ++i)
    {
        const auto c = static_cast<uint32_t>(Get32(at + 4 * i));
        if (c == 0)
        {
            text = Text(out.c_str());
            return true;
        }
        if (!IsScalar(c))
            return false;
        Encode(out, c);
    }
    return false;
}

// Seconds since 1970 of a local calendar time; 0 for an unset date or one beyond 32 bits.
int32_t DateSeconds(const XpDateTime& date)
{
    if (!date.IsValid())
        return 0;
    // The range test comes before the narrowing: a date after January 2038 no longer fits and is
    // stored as unset instead of wrapping to a negative number.
    const long seconds = static_cast<long>(date);
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(seconds);
}

// 0 is what an unset date is stored as, by this version and by the older ones.
XpDateTime DateFromSeconds(int32_t seconds)
{
    if (seconds == 0)
        return XpDateTime();
    return XpDateTime(long(seconds));
}

// ---- record layout -------------------------------------------------------------------------------------

enum : std::size_t
{
    // Byte offsets in a content record, shared by ReadContentRecord and WriteContentRecord. Wide
    // fields take four bytes per character: kPath at 4 plus 4 * 1025 ends at 4104, where kFileType
    // starts, and kMake at 6212 plus 4 * 128 ends at kModel. Bytes that belong to no field are
    // written as zero. Some doubles start at offsets that are no multiple of eight, such as 7748,
    // so they must go through GetDouble and PutDouble rather than a cast pointer.
    kId = 0,
    kPath = 4,
    kPathChars = 1025,
    kFileType = 4104,
    kFileSize = 4108,
    kModified = 4112,
    kCreated = 4116,
    kRating = 4124,
    kLabel = 4128,
    kShot = 6196,
    kWidth = 6200,
    kHeight = 6204,
    kMake = 6212,
    kModel = 6724,
    kLens = 7236,
    kNameChars = 128,
    kMaxAperture = 7748,
    kFocalLength = 7756,
    kShutterNumerator = 7764,
    kShutterDenominator = 7768,
    kFNumber = 7772,
    kExposureBias = 7780,
    kExposureProgram = 7788,
    kMeteringMode = 7792,
    kIso = 7796,
    kLightSource = 7800,
    kColorTemperature = 7804,
    kWhiteBalance = 7808,
    kFlash = 7812,
    kImageFinish = 7816,
    kSaturation = 7820,
    kContrast = 7824,
    kSharpness = 7828,
    kColorSpace = 7832,
    kSceneCaptureType = 7836,
    kImageStabilizer = 7840,
    kEnhanceLevel = 7844,
};

// Header offsets.
enum : std::size_t
{
    // Byte offsets in m_bytes. kMaxThumbnail and kDivision each start a pair of 32-bit values, so
    // the four bytes after the first value are taken as well.
    kHeaderVersion = 0,
    kScreenMode = 4,
    kMaxThumbnail = 24,
    kSortKey = 40,
    kDivision = 48,
    kRatioFlag = 56,
    kRatio = 64,
    kListStatus = 72,
};

// Reads until `size` bytes or the end.
std::size_t ReadFully(GAWorkspaceSource& file, void* buffer, std::size_t size)
{
    // One read may return less than asked for, hence the loop. After a short result the rest of
    // the buffer keeps its old bytes, so callers clear it first and treat only 0 as failure.
    std::size_t done = 0;
    while (done < size)
    {
        const std::size_t got = file.Read(static_cast<uint8_t*>(buffer) + done, size - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Reads from a descriptor it does not own or close. An interrupted read is tried again; any other
// error looks like the end of the data to the caller.
class FdSource : public GAWorkspaceSource
{
public:
    explicit FdSource(int fd) : m_fd(fd) {}
    std::size_t Read(void* buffer, std::size_t size) override
    {
        for (;;)
        {
            const ssize_t got = ::read(m_fd, buffer, size);
            if (got >= 0)
                return std::size_t(got);
            if (errno != EINTR)
                return 0;
        }
    }

private:
    int m_fd;
};

// Collects the file and writes it in large pieces.
class FdSink : public GAWorkspaceSink
{
public:
    // The descriptor stays the caller's. A true result from Write may only mean that the bytes are
    // buffered, so the caller must end with Flush; destroying the sink does not write the rest.
    explicit FdSink(int fd) : m_fd(fd) {}
    bool Write(const void* data, std::size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
        return m_buffer.size() < kChunk || Flush();
    }
    bool Flush()
    {
        std::size_t done = 0;
        while (done < m_buffer.size())
        {
            // A write may take only part of the data, so the next one goes on at `done`. The
            // buffer is cleared only after all of it is out.
            const ssize_t wrote = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += std::size_t(wrote);
        }
        m_buffer.clear();
        return true;
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    int m_fd;
    std::vector<uint8_t> m_buffer;
};

// Opens an existing regular file read-only and takes its exclusive lock, trying again while another
// process holds it, up to the lock wait; on the main thread the queued calls are served meanwhile.
// -1 when the file is no regular file, cannot be opened, or stays locked.
int OpenLocked(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO would hang until a writer appears; the flag is dropped
    // again once the file proves to be regular. O_CLOEXEC keeps a program started meanwhile from
    // inheriting the descriptor and with it the lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    // Asks the open descriptor, not the path, so the answer holds for the very file that gets
    // locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMilliseconds.load());
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    for (;;)
    {
        // LOCK_NB makes this a poll, since a blocking flock would know no deadline and could not
        // serve the queue. At least one try is made, however short the wait.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // Queued calls run inside this wait, so on the main thread other work may change state
        // before OpenLocked returns. Only when none was served does the thread sleep, for 20 ms.
        if (!(queue.IsMainThread() && queue.DispatchOne()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return -1;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The item of one record, or empty when the record must be dropped: a path or name no writer makes,
// a relative path, or a file that is gone or is no regular file.
XpSharedPtr<HbContents> ReadContentRecord(const uint8_t* record)
{
    Text path, make, model, lens;
    if (!GetWide(record + kPath, kPathChars, path) || !GetWide(record + kMake, kNameChars, make) ||
        !GetWide(record + kModel, kNameChars, model) || !GetWide(record + kLens, kNameChars, lens))
        return XpSharedPtr<HbContents>();
    const std::string file = Plain(path);
    // The empty test must come first, because front() on an empty string is undefined.
    if (file.empty() || file.front() != '/' || !IsRegularFile(file))
        return XpSharedPtr<HbContents>();

    XpSharedPtr<HbContents> item(new HbContents(path, XpSharedPtr<HbContents>(), path));
    item->SetContentID(Get32(record + kId));
    item->SetFilePathAndType(path, static_cast<XpFileType>(uint32_t(Get32(record + kFileType))), 0);
    // Going through uint32_t avoids sign extension: a size of 3,000,000,000 is stored with the top
    // bit set and would otherwise come back negative.
    item->SetSize(int64_t(uint32_t(Get32(record + kFileSize))));
    item->SetModifyDateTime(DateFromSeconds(Get32(record + kModified)));
    item->SetCreateDateTime(DateFromSeconds(Get32(record + kCreated)));
    const int32_t rating = Get32(record + kRating);
    // A rating outside the known range falls back to unrated instead of dropping the item, and the
    // mask on the next line likewise removes unknown label bits.
    item->SetRanking(rating >= hbRankingUnrated && rating <= 4 ? rating : hbRankingUnrated);
    item->SetLabel(Get32(record + kLabel) & (hbLabelRed | hbLabelGreen | hbLabelBlue));
    item->SetDateTimeOriginal(DateFromSeconds(Get32(record + kShot)));
    // A side that is negative or above 65535 becomes 0: 6000 stays, 70000 does not.
    auto side = [](int32_t value) { return value >= 0 && value <= 65535 ? long(value) : 0L; };
    item->SetImageSize(XpSizeTemplate<long>(side(Get32(record + kWidth)), side(Get32(record + kHeight))));
    item->SetMake(make);
    item->SetModel(model);
    item->SetLensName(lens);
    item->SetFocalLength(GetDouble(record + kFocalLength));
    item->SetFNumber(GetDouble(record + kFNumber));
    item->SetShutterSpeed(Get32(record + kShutterNumerator), Get32(record + kShutterDenominator));
    item->SetColorSpace(Get32(record + kColorSpace));
    item->SetExposureProgram(Get32(record + kExposureProgram));
    item->SetExposureBias(GetDouble(record + kExposureBias));
    item->SetMaxApertureValue(GetDouble(record + kMaxAperture));
    item->SetMeteringMode(Get32(record + kMeteringMode));
    item->SetLightSource(Get32(record + kLightSource));
    item->SetWhiteBalance(Get32(record + kWhiteBalance));
    item->SetSceneCaptureType(Get32(record + kSceneCaptureType));
    item->SetContrast(Get32(record + kContrast));
    item->SetSaturation(Get32(record + kSaturation));
    item->SetSharpness(Get32(record + kSharpness));
    item->SetColorTemperature(Get32(record + kColorTemperature));
    item->SetEnhanceLevel(Get32(record + kEnhanceLevel));
    item->SetImageStabilizer(record[kImageStabilizer] != 0 ? 1 : 0);
    item->SetImageFinish(Get32(record + kImageFinish));
    item->SetISO(Get32(record + kIso));
    item->SetFlash(Get32(record + kFlash));
    return item;
}

} // namespace

// ---- division and pane records -------------------------------------------------------------------------

int32_t GADatabaseData::_MAGNIFER_DIVISION::PaneCount() const
{
    // Each side is bounded before the product is formed, so it cannot overflow. 2 x 2 and 4 x 1
    // give 4 panes, 3 x 2 would be 6 and gives -1; a zero side is valid and means no panes.
    if (columns < 0 || columns > 4 || rows < 0 || rows > 4 || columns * rows > 4)
        return -1;
    return columns * rows;
}

int32_t GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA::GetContentID() const
{
    // The ID takes the first four bytes of the pane record, and the version is the single byte
    // after it.
    return Get32(bytes.data());
}

void GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA::SetContentID(int32_t id)
{
    Put32(bytes.data(), id);
}

GAMagnifierWindowInfoData::GAMagnifierWindowInfoData() : m_data(new _MAGNIFIER_WINDOW_INFO_DATA) {}

GAMagnifierWindowInfoData::GAMagnifierWindowInfoData(const _MAGNIFIER_WINDOW_INFO_DATA& record)
    : m_data(new _MAGNIFIER_WINDOW_INFO_DATA(record))
{
}

void GAMagnifierWindowInfoData::GetVersion(uint8_t& version) const
{
    version = m_data->bytes[4];
}

void GAMagnifierWindowInfoData::SetVersion(uint8_t version)
{
    m_data->bytes[4] = version;
}

// Replaces the old panes with one fresh record for each pane. An invalid division gives -1, so the
// loop does not run, the list stays empty and the result is false.
bool GAMagnifierWindowInfo::Create(const _MAGNIFER_DIVISION& division)
{
    Cleanup();
    const int32_t count = division.PaneCount();
    for (int32_t i = 0; i < count; ++i)
        m_records.push_back(XpSharedPtr<GAMagnifierWindowInfoData>(new GAMagnifierWindowInfoData));
    return count >= 0;
}

// Stores a copy, so the caller may reuse its record, as Load does with its local one.
bool GAMagnifierWindowInfo::Insert(const _MAGNIFIER_WINDOW_INFO_DATA& record)
{
    m_records.push_back(XpSharedPtr<GAMagnifierWindowInfoData>(new GAMagnifierWindowInfoData(record)));
    return true;
}

void GAMagnifierWindowInfo::Cleanup()
{
    m_records.clear();
}

XpSharedPtr<GAMagnifierWindowInfoData> GAMagnifierWindowInfo::GetMagnifierWindowInfoData(long index) const
{
    if (index < 0 || index >= long(m_records.size()))
        return XpSharedPtr<GAMagnifierWindowInfoData>();
    return m_records[std::size_t(index)];
}

// Appends to the list without clearing it, so the caller must run Cleanup first, as LoadWorkspace
// does. A record cut short keeps zeros in its tail; only one with no data at all fails.
bool GAMagnifierWindowInfo::Load(GAWorkspaceSource& file, const _MAGNIFER_DIVISION& division)
{
    const int32_t count = division.PaneCount();
    for (int32_t i = 0; i < count; ++i)
    {
        _MAGNIFIER_WINDOW_INFO_DATA record;
        record.bytes.fill(0);
        if (ReadFully(file, record.bytes.data(), record.kSize) == 0)
            return false;
        Insert(record);
    }
    return count >= 0;
}

// Writes exactly as many records as the division asks for, whatever the list holds: missing ones
// are filled in and surplus ones left out. Otherwise the item count would not stand where
// LoadWorkspace looks for it.
bool GAMagnifierWindowInfo::Save(GAWorkspaceSink& file, const _MAGNIFER_DIVISION& division) const
{
    const int32_t count = division.PaneCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const _MAGNIFIER_WINDOW_INFO_DATA empty;
        const _MAGNIFIER_WINDOW_INFO_DATA& record =
            std::size_t(i) < m_records.size() ? *m_records[std::size_t(i)]->GetData() : empty;
        if (!file.Write(record.bytes.data(), record.kSize))
            return false;
    }
    return count >= 0;
}

// ---- header --------------------------------------------------------------------------------------------

bool GAWorkspaceHeaderInfo::Save(GAWorkspaceSink& file)
{
    // The version is stamped at each save, since Cleanup zeroes it and LoadWorkspace accepts only
    // kVersion.
    Put32(&m_bytes[kHeaderVersion], kVersion);
    return file.Write(m_bytes.data(), kSize);
}

// Succeeds if any bytes were read, so a short header passes with its tail unchanged. The caller
// must clear the header before and check the version after.
bool GAWorkspaceHeaderInfo::Load(GAWorkspaceSource& file)
{
    return ReadFully(file, m_bytes.data(), kSize) > 0;
}

void GAWorkspaceHeaderInfo::Cleanup()
{
    m_bytes.fill(0);
}

void GAWorkspaceHeaderInfo::TraceData() const
{
    const _MAGNIFER_DIVISION division = GetMagnifierDivision();
    _XpTrace("workspace header: version %d, screen mode %d, thumbnail size %d, sort %d, division %d x %d, "
             "fit %d, ratio %g, collapsed %d\n",
             int(GetWorkspaceVersion()), int(GetScreenModeStatus()), int(GetMaxThumbnailSize()),
             int(GetThumbnailSortKey()), int(division.columns), int(division.rows), int(GetPreviewMode()),
             GetDouble(&m_bytes[kRatio]), int(GetThumbnailCollapse()));
}

int32_t GAWorkspaceHeaderInfo::GetWorkspaceVersion() const
{
    return Get32(&m_bytes[kHeaderVersion]);
}

int32_t GAWorkspaceHeaderInfo::GetScreenModeStatus() const
{
    return Get32(&m_bytes[kScreenMode]);
}

void GAWorkspaceHeaderInfo::SetScreenModeStatus(int32_t status)
{
    Put32(&m_bytes[kScreenMode], status);
}

int32_t GAWorkspaceHeaderInfo::GetMaxThumbnailSize() const
{
    return Get32(&m_bytes[kMaxThumbnail + 4]);
}

void GAWorkspaceHeaderInfo::SetMaxThumbnailSize(int32_t size)
{
    // Both values of the pair are set alike; GetMaxThumbnailSize reads the second.
    Put32(&m_bytes[kMaxThumbnail], size);
    Put32(&m_bytes[kMaxThumbnail + 4], size);
}

int32_t GAWorkspaceHeaderInfo::GetThumbnailSortKey() const
{
    return Get32(&m_bytes[kSortKey]);
}

void GAWorkspaceHeaderInfo::SetThumbnailSortKey(int32_t key)
{
    Put32(&m_bytes[kSortKey], key);
}

_MAGNIFER_DIVISION GAWorkspaceHeaderInfo::GetMagnifierDivision() const
{
    // Returned as stored, without a check; PaneCount tells whether the division can be used.
    _MAGNIFER_DIVISION division;
    division.columns = Get32(&m_bytes[kDivision]);
    division.rows = Get32(&m_bytes[kDivision + 4]);
    return division;
}

void GAWorkspaceHeaderInfo::SetMagnifierDivision(const _MAGNIFER_DIVISION& division)
{
    Put32(&m_bytes[kDivision], division.columns);
    Put32(&m_bytes[kDivision + 4], division.rows);
}

bool GAWorkspaceHeaderInfo::GetPreviewMode() const
{
    return Get32(&m_bytes[kRatioFlag]) != 0;
}

void GAWorkspaceHeaderInfo::SetPreviewMode(bool fit)
{
    Put32(&m_bytes[kRatioFlag], fit ? 1 : 0);
}

double GAWorkspaceHeaderInfo::GetZoomRatio() const
{
    const double ratio = GetDouble(&m_bytes[kRatio]);
    // Anything outside 0 to 64 reads as 1.0, and so does NaN, for which both comparisons are
    // false. A cleared header holds 0 and therefore also gives 1.0.
    return ratio > 0.0 && ratio <= 64.0 ? ratio : 1.0;
}

void GAWorkspaceHeaderInfo::SetZoomRatio(double ratio)
{
    PutDouble(&m_bytes[kRatio], ratio);
}

bool GAWorkspaceHeaderInfo::GetThumbnailCollapse() const
{
    return m_bytes[kListStatus] != 0;
}

void GAWorkspaceHeaderInfo::SetThumbnailCollapse(bool collapsed)
{
    m_bytes[kListStatus] = collapsed ? 1 : 0;
}

// ---- the workspace -------------------------------------------------------------------------------------

void wcsncpyEx(char32_t* destination, const char32_t* source, std::size_t n)
{
    // Writes n + 1 elements in every case, so the destination needs room for that many. With n =
    // 3, "ab" becomes a, b, 0, 0, and a longer source is cut to three characters and a zero.
    std::size_t i = 0;
    for (; i < n && source[i] != 0; ++i)
        destination[i] = source[i];
    for (; i <= n; ++i)
        destination[i] = 0;
}

void GAWorkspace::SetLockWaitForTesting(int milliseconds)
{
    // Zero or a negative value brings back the normal wait of 5000 ms.
    g_lockWaitMilliseconds.store(milliseconds > 0 ? milliseconds : 5000);
}

// Creating a workspace empties the given database through Cleanup. The pointer may be null, but a
// database that is passed must outlive the workspace, whose destructor calls it again.
GAWorkspace::GAWorkspace(GaDatabaseAccessor* database) : m_database(database)
{
    const Text name = XfFindString("Strings/WSP/DefaultFileName");
    const Text extension = XfFindString("Strings/WSP/Extension");
    // Without a string table the built-in name stays.
    if (!name.IsEmpty())
        DEFAULT_WORKSPACE_FILE_NAME = name + extension;
    const std::string folder = plat::TemporaryFolder();
    m_systemWorkspaceFolder = Text(folder.c_str());
    m_header.Cleanup();
    Cleanup();
}

GAWorkspace::~GAWorkspace()
{
    Cleanup();
}

bool GAWorkspace::CreateWorkspace()
{
    Cleanup();
    return true;
}

// Returns to an unnamed, empty workspace. Closing the file also releases its lock, and the items
// leave the database, so unsaved work must be saved before.
void GAWorkspace::Cleanup()
{
    closeWorkspaceFile();
    m_workspaceFileName = DEFAULT_WORKSPACE_FILE_NAME;
    m_header.Cleanup();
    m_windowInfo.Cleanup();
    if (m_database != nullptr)
        m_database->ClearContents();
}

void GAWorkspace::openWorkspaceFile()
{
    // Does nothing while a file is open. If the lock cannot be had, m_fd stays -1 and the
    // workspace goes on without a lock.
    if (m_fd < 0)
        m_fd = OpenLocked(Plain(m_workspaceFileName));
}

void GAWorkspace::closeWorkspaceFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting the descriptor keeps a second close from hitting a number that has since been
    // given to another file.
    m_fd = -1;
}

bool GAWorkspace::IsWorkspaceFileName() const
{
    // Case is ignored, so a file that differs from the default name only in case counts as
    // unnamed.
    return m_workspaceFileName.CompareNoCase(DEFAULT_WORKSPACE_FILE_NAME.GetBuffer()) != 0;
}

bool GAWorkspace::RemoveWorkspace()
{
    const std::string path = Plain(m_workspaceFileName);
    if (IsRegularFile(path))
        ::unlink(path.c_str());
    return true;
}

bool GAWorkspace::ReadContents(GAWorkspaceSource& file, std::vector<XpSharedPtr<HbContents>>& items)
{
    // Only a count with no bytes at all fails; a partial one is completed with zeros.
    uint8_t countBytes[8] = {};
    if (ReadFully(file, countBytes, sizeof countBytes) == 0)
        return false;
    // Only the low half counts; nothing is allocated by it, and the loop ends with the data.
    const uint32_t count = uint32_t(Get32(countBytes));
    std::vector<uint8_t> record(kContentRecordSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Cleared for each record so that one cut short by the end of the file has zeros in its
        // tail and not bytes of the record before.
        std::fill(record.begin(), record.end(), 0);
        if (ReadFully(file, record.data(), record.size()) == 0)
            return false;
        // A record that ReadContentRecord drops does not fail the load, so `items` may end up
        // shorter than the count.
        if (XpSharedPtr<HbContents> item = ReadContentRecord(record.data()))
            items.push_back(item);
    }
    return true;
}

// Must stay in step with ReadContentRecord, field by field. The record has to arrive zeroed: wide
// fields rely on it for their terminator, and the picture size is written only when the item knows
// it.
void GAWorkspace::WriteContentRecord(const HbContents& item, uint8_t* record)
{
    Put32(record + kId, int32_t(item.GetContentID()));
    PutWide(record + kPath, kPathChars, item.GetFilePath(0));
    Put32(record + kFileType, int32_t(uint32_t(item.GetFileType(0))));
    Put32(record + kFileSize, int32_t(uint32_t(uint64_t(item.GetSize()))));
    Put32(record + kModified, DateSeconds(item.GetModifyDateTime()));
    Put32(record + kCreated, DateSeconds(item.GetCreateDateTime()));
    Put32(record + kRating, int32_t(item.GetRanking()));
    Put32(record + kLabel, int32_t(item.GetLabel()));
    Put32(record + kShot, DateSeconds(item.GetDateTimeOriginal()));
    XpSizeTemplate<long> size(0, 0);
    if (item.GetImageSize(size))
    {
        Put32(record + kWidth, int32_t(size.w));
        Put32(record + kHeight, int32_t(size.h));
    }
    PutWide(record + kMake, kNameChars, item.GetMake());
    PutWide(record + kModel, kNameChars, item.GetModel());
    PutWide(record + kLens, kNameChars, item.GetLensName());
    PutDouble(record + kMaxAperture, item.GetMaxApertureValue());
    PutDouble(record + kFocalLength, item.GetFocalLength());
    long numerator = 0, denominator = 0;
    item.GetShutterSpeed(numerator, denominator);
    Put32(record + kShutterNumerator, int32_t(numerator));
    Put32(record + kShutterDenominator, int32_t(denominator));
    PutDouble(record + kFNumber, item.GetFNumber());
    PutDouble(record + kExposureBias, item.GetExposureBias());
    Put32(record + kExposureProgram, int32_t(item.GetExposureProgram()));
    Put32(record + kMeteringMode, int32_t(item.GetMeteringMode()));
    Put32(record + kIso, int32_t(item.GetISO()));
    Put32(record + kLightSource, int32_t(item.GetLightSource()));
    Put32(record + kColorTemperature, int32_t(item.GetColorTemperature()));
    Put32(record + kWhiteBalance, int32_t(item.GetWhiteBalance()));
    Put32(record + kFlash, int32_t(item.GetFlash()));
    Put32(record + kImageFinish, int32_t(item.GetImageFinish()));
    Put32(record + kSaturation, int32_t(item.GetSaturation()));
    Put32(record + kContrast, int32_t(item.GetContrast()));
    Put32(record + kSharpness, int32_t(item.GetSharpness()));
    Put32(record + kColorSpace, int32_t(item.GetColorSpace()));
    Put32(record + kSceneCaptureType, int32_t(item.GetSceneCaptureType()));
    record[kImageStabilizer] = item.GetImageStabilizer() == 1 ? 1 : 0;
    Put32(record + kEnhanceLevel, int32_t(item.GetEnhanceLevel()));
}

// On success the file stays open and locked. The state after a failure depends on the step: a
// missing or locked file leaves the new name with an empty workspace, a bad header resets
// everything including the name, and unreadable contents keep the header and panes but release the
// lock.
bool GAWorkspace::LoadWorkspace(const XpStringT<char>& path)
{
    Cleanup();
    m_workspaceFileName = path;
    const std::string file = Plain(path);
    if (!IsRegularFile(file))
        return false;
    m_fd = OpenLocked(file);
    if (m_fd < 0)
        return false;
    FdSource source(m_fd);

    m_header.Cleanup();
    m_header.Load(source);
    const _MAGNIFER_DIVISION division = m_header.GetMagnifierDivision();
    // A division no writer makes would send the pane records into the contents.
    if (m_header.GetWorkspaceVersion() != GAWorkspaceHeaderInfo::kVersion || division.PaneCount() < 0)
    {
        Cleanup();
        return false;
    }
    // The result needs no check: if the data ends here, ReadContents finds no count and fails.
    m_windowInfo.Load(source, division);

    // Collected first and inserted only after the whole list was read, so a file that breaks off
    // leaves no partial contents in the database.
    std::vector<XpSharedPtr<HbContents>> items;
    if (!ReadContents(source, items) || m_database == nullptr)
    {
        closeWorkspaceFile();
        return false;
    }
    for (const XpSharedPtr<HbContents>& item : items)
        m_database->InsertContent(item->GetFilePath(0), item);
    return true;
}

bool GAWorkspace::SaveWorkspace(bool asCopy)
{
    return SaveWorkspace(m_workspaceFileName, asCopy);
}

// With `asCopy` the workspace keeps its name and its open file. Otherwise it takes on the new path
// and tries to open it, even when saving failed, so the result alone tells whether the file was
// written.
bool GAWorkspace::SaveWorkspace(const XpStringT<char>& path, bool asCopy)
{
    const std::string target = Plain(path);
    // A flock belongs to the open file, not to the process, so our own lock would block OpenLocked
    // below when saving over the same file.
    if (!asCopy)
        closeWorkspaceFile();

    // Another process using the file keeps it. Ours is closed above, or, for a copy over the open file,
    // already holds the lock: taking it again would only wait for ourselves.
    int held = -1;
    struct stat own{}, existing{};
    // Device and inode identify the file itself, so a different spelling of the path or a link to
    // the same file is recognised.
    const bool ours = m_fd >= 0 && ::fstat(m_fd, &own) == 0 && ::stat(target.c_str(), &existing) == 0 &&
                      own.st_dev == existing.st_dev && own.st_ino == existing.st_ino;
    if (!ours && ::access(target.c_str(), F_OK) == 0)
    {
        held = OpenLocked(target);
        if (held < 0)
        {
            if (!asCopy)
            {
                m_workspaceFileName = path;
                openWorkspaceFile();
            }
            return false;
        }
    }

    bool written = false;
    std::string temporary;
    int fd = -1;
    // The old file stays whole until the rename, and a temporary file in the same folder can be
    // renamed because it is on the same file system.
    if (plat::CreateTemporaryBeside(target, temporary, fd) == 0)
    {
        FdSink sink(fd);
        const _MAGNIFER_DIVISION division = m_header.GetMagnifierDivision();
        written = m_header.Save(sink) && m_windowInfo.Save(sink, division);
        if (written && m_database != nullptr)
        {
            XpSharedPtr<HbDatabaseView> view = m_database->CreateViewOnAllContents();
            // From here to UnlockView a failure is carried in `written` rather than returned, so
            // that the view is unlocked again.
            view->LockView();
            std::vector<XpSharedPtr<HbContents>> items;
            const XpSharedPtr<HbDatabaseViewIterator> it = view->GetViewIterator();
            while (it->hasNext())
            {
                if (XpSharedPtr<HbContents> item = it->next())
                    items.push_back(item);
            }
            // Orders the records by content ID; items with equal IDs keep the order in which the
            // view gave them.
            std::stable_sort(items.begin(), items.end(),
                             [](const XpSharedPtr<HbContents>& a, const XpSharedPtr<HbContents>& b)
                             { return a->GetContentID() < b->GetContentID(); });
            uint8_t countBytes[8] = {};
            // Taken after empty pointers were left out, so the count matches the records that
            // follow.
            Put64(countBytes, items.size());
            written = sink.Write(countBytes, sizeof countBytes);
            std::vector<uint8_t> record(kContentRecordSize);
            for (std::size_t i = 0; written && i < items.size(); ++i)
            {
                // Without this, a short path would be followed by the end of the longer one before
                // it, as PutWide writes no terminator.
                std::fill(record.begin(), record.end(), 0);
                WriteContentRecord(*items[i], record.data());
                written = sink.Write(record.data(), record.size());
            }
            view->UnlockView();
        }
        else
        {
            written = false;
        }
        // Flush sends out the last piece, which may be below the chunk size. fsync comes before
        // the rename, so that after a crash the name does not lead to a file whose data never
        // reached the disk.
        written = written && sink.Flush() && ::fsync(fd) == 0;
        // close stands first in the condition so that it also runs after an earlier failure.
        written = ::close(fd) == 0 && written;
        written = written && plat::RenameIntoPlace(temporary, target) == 0;
        if (!written)
            ::unlink(temporary.c_str());
    }

    if (!asCopy)
    {
        m_workspaceFileName = path;
        // A successful rename puts a new file under this path, which a lock on the old one does
        // not cover, so it is opened and locked anew.
        openWorkspaceFile();
    }
    // The lock on the replaced file is held until the rename is over, so another process using the
    // lock cannot take that file halfway through the save.
    if (held >= 0)
        ::close(held);
    return written;
}
