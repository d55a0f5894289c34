/*
 * Fetches a capture from the camera and stores it as a numbered file in the receive folder.
 * ReceiveData leads: it asks for the object's size and format, makes the memory block large
 * enough, lets GetImageObject fill it, reads the capture time and colour space, and calls
 * SaveData. SaveData picks a free index, writes a temporary file and publishes it under the final
 * name. m_receiveStatus and m_bytesWritten show the progress to other threads, while m_stateLock
 * guards the names and the records of the current and previous capture. g_pairFile carries the
 * decision that a raw file belongs to the JPEG before it, so that both get the same index.
 */
#include <errno.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <cstring>
#include <ctime>
#include <new>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcHandOff.h"
#include "RcNotificationCenter.h"
#include "RcWorkerThreads.h"
#include "plat/AtomicFile.h"
#include "plat/StandardFolders.h"
#include "plat/SystemInfo.h"
#include "plat/capture/CaptureResults.h"

const char* const EXT_JPG = ".JPG";
const char* const EXT_ZRW = ".ZRW";
// Set by ReceiveData for each wanted capture and read by SaveData, so a resumed save still uses
// the decision made at download.
std::atomic<bool> g_pairFile{false};
std::atomic<std::uint64_t> g_estimatedPictureSize{0};

namespace
{

// 40 MiB: the smallest image block, and also the spare room added when a larger object needs a new
// block, so slightly bigger pictures later do not force another allocation.
constexpr std::uint64_t kBlockReserve = 41943040;
// 100 MiB that must remain free after the next picture; see isDiskFull.
constexpr std::uint64_t kDiskReserve = 104857600;
// Highest index that still fits the eight-character names built by IndexName.
constexpr int kMaxIndex = 99999;
constexpr std::size_t kWritePart = 1 << 20;
// Bytes of command header in front of the data in every transfer block. Picture data therefore
// starts at this offset, both in memory and in the file behind the block.
constexpr std::size_t kHeader = 44;
// Sent as the first parameter of the info request and of the data requests, so they all ask for
// the same object.
constexpr std::uint32_t kOldestCapture = 0xFFFFC001;
constexpr std::uint32_t kOpGetObjectInfo = 0x1008;
constexpr std::uint32_t kOpGetObject = 0x1009;
constexpr std::uint32_t kOpGetPartialObject = 0x101B;
// ObjectInfo: 52 fixed bytes and four strings of at most 255 UTF-16 units after a count byte. Any
// capture dated by the camera carries more than the 114 bytes of the fixed fields and a file name.
constexpr std::size_t kObjectInfoData = 52 + 4 * (1 + 255 * 2);
// Data room of 512 KiB in a small block, used for partial reads and for dropping oversized
// objects.
constexpr std::uint32_t kPart = 524288;
constexpr std::uint64_t kHardObjectCap = 2ull << 30;

// Guards g_currentFolderPath, which is set and read by copy so that no caller holds a reference
// into it.
std::mutex g_folderLock;
XpStringT<char> g_currentFolderPath;

// Stores the lowest byte first whatever the host's byte order: 0x1009 becomes 09 10 00 00.
void Put32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A zeroed block's header: the operation, its parameters, one response parameter, a data-in phase.
void SetInHeader(std::uint8_t* block, std::size_t blockSize, std::uint32_t operation,
                 std::initializer_list<std::uint32_t> params, std::uint32_t dataSize, std::uint32_t flags = 0)
{
    // Clears just blockSize bytes, which may be less than the whole block: GetImageObject passes
    // the header size to avoid touching tens of megabytes. dataSize is a separate value that goes
    // into the header.
    std::memset(block, 0, blockSize);
    Put32(block + plat::capture::kPassThroughCommand, operation);
    Put32(block + plat::capture::kPassThroughInputCount, static_cast<std::uint32_t>(params.size()));
    Put32(block + plat::capture::kPassThroughOutputCount, 1);
    std::size_t i = 0;
    for (const std::uint32_t param : params)
        Put32(block + plat::capture::kPassThroughParams + 4 * i++, param);
    Put32(block + plat::capture::kPassThroughDataUsage, 1);
    Put32(block + plat::capture::kPassThroughFlags, flags);
    Put32(block + plat::capture::kPassThroughDataSize, dataSize);
}

// Transfer costs on the monotonic clock: a wall-clock step during a download does not show in them.
std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(GetRcClock().Now().time_since_epoch())
        .count();
}

long ElapsedMs(std::int64_t since)
{
    return static_cast<long>(MonotonicMs() - since);
}

// lstat does not follow links, so a dangling link also counts as a name that is taken.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// All three forms have eight characters up to index 99999: DSC00042 for sRGB, _DSC0042 otherwise,
// and _DS12345 once four digits are too few.
std::string IndexName(int index, bool isSRGB)
{
    char name[32];
    if (isSRGB)
        std::snprintf(name, sizeof name, "DSC%05d", index);
    else if (index < 10000)
        std::snprintf(name, sizeof name, "_DSC%04d", index);
    else
        std::snprintf(name, sizeof name, "_DS%05d", index);
    return name;
}

// Every byte written, or the errno value that stopped it; `written` follows the progress. With a
// `source` file (whose bytes from `sourceOffset` on are `data`'s), the kernel copies from it.
int WriteObject(int fd, const unsigned char* data, int source, std::uint64_t sourceOffset, std::uint64_t size,
                std::uint64_t failAfter, std::atomic<std::uint64_t>& written)
{
    // Progress is kept in `written` alone, so the caller must set it to 0 before a new file. Short
    // writes are picked up at the point they reached.
    while (written.load() < size)
    {
        const std::uint64_t done = written.load();
        std::uint64_t part = std::min<std::uint64_t>(kWritePart, size - done);
        // failAfter simulates a full disk. With failAfter 1500000 and a 3 MiB object, the first
        // part is 1048576 bytes, the second is cut to 451424, and the third is empty and returns
        // ENOSPC.
        if (done + part > failAfter)
        {
            part = failAfter > done ? failAfter - done : 0;
            if (part == 0)
                return ENOSPC;
        }
        ssize_t n = -1;
        if (source >= 0)
        {
            // sendfile reads at this explicit offset and leaves the source's own file position
            // alone.
            off_t offset = static_cast<off_t>(sourceOffset + done);
            n = ::sendfile(fd, source, &offset, part);
            // A kernel that cannot copy between these files: the bytes are in memory all the same.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            {
                // Nothing was copied, so `written` has not moved and the next pass writes the same
                // part from memory. The change lasts for the rest of this call.
                source = -1;
                continue;
            }
        }
        else
            n = ::write(fd, data + done, part);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero means no progress; it becomes EIO because repeating the call could loop
        // forever.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written.store(done + static_cast<std::uint64_t>(n));
    }
    // Flushing here brings out late disk errors while the file still has its temporary name.
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

} // namespace

// Prefers a mapped memory file, whose descriptor lets the kernel copy the picture to disk
// directly, and falls back to the heap when the file cannot be made, sized or mapped. Old contents
// are lost in either case, and false means the block is empty.
bool RcImageBlock::Allocate(std::size_t bytes)
{
    reset();
    // Pages of the file are made as a transfer writes them: none is cleared before it is needed.
    const int fd = ::memfd_create("download block", MFD_CLOEXEC);
    if (fd >= 0)
    {
        void* data = MAP_FAILED;
        // The file must get its size before the mapping is used, since touching pages beyond its
        // end raises SIGBUS. The mapping is shared so that received bytes are visible through the
        // descriptor that sendfile reads.
        if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data != MAP_FAILED)
        {
            m_data = static_cast<unsigned char*>(data);
            m_size = bytes;
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    m_data = new (std::nothrow) unsigned char[bytes];
    return m_data != nullptr;
}

// m_fd tells the two kinds of memory apart: a descriptor means a mapping, -1 means heap memory or
// nothing. Afterwards the block is empty, so calling this twice does no harm.
void RcImageBlock::reset()
{
    if (m_fd >= 0)
    {
        ::munmap(m_data, m_size);
        ::close(m_fd);
    }
    else
        delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_fd = -1;
}

// With the format set to none, the record can no longer serve as the JPEG half of a pair.
void RECEIVE_DATA_INFO::Cleanup()
{
    m_path = "";
    m_sequenceNumber = 0;
    m_size = 0;
    m_format = kReceiveFormatNone;
    m_remain = 0;
    m_captureTime = XpDateTime(0.0);
    m_isSRGB = true;
}

// Builds a folder name from the local date as year, month and day and creates missing levels. An
// error while creating is not reported; the path is returned all the same.
XpStringT<char> GetCollectPath()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(GetRcClock().WallNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    char day[48];
    std::snprintf(day, sizeof day, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const std::string path = plat::DocumentsFolder() + "/Tavu Mireal Suite/Remote/" + day;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return path.c_str();
}

std::uint64_t GetFreeDisk(XpStringT<char> path)
{
    const long long free = plat::FreeBytesOfVolume(static_cast<const char*>(path));
    // A negative answer, meaning the size is not known, becomes 0 and so makes isDiskFull report a
    // full disk.
    return free < 0 ? 0 : static_cast<std::uint64_t>(free);
}

void SetCurrentFolderPath(const XpStringT<char>& path)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_currentFolderPath = path;
}

XpStringT<char> GetCurrentFolderPath()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_currentFolderPath;
}

// Without a usable current folder the answer is false, because there is no volume to measure.
bool isDiskFull()
{
    const XpStringT<char> folder = GetCurrentFolderPath();
    struct stat st;
    if (folder.IsEmpty() || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const std::uint64_t free = GetFreeDisk(folder);
    const std::uint64_t estimate = g_estimatedPictureSize.load();
    // The first test keeps the unsigned subtraction from wrapping round. With an estimate of
    // 30000000 bytes the disk counts as full below 134857600 free bytes.
    return free < estimate || free - estimate < kDiskReserve;
}

// ---------------------------------------------------------------------------------------------------------

bool PTPControlMac::EnsureImageBuffer(std::uint64_t objectSize)
{
    if (objectSize <= m_bufferCapacity && m_imageBlock)
        return true;
    // Larger requests are rounded up to a multiple of four: 50000001 bytes need 91943041 with the
    // reserve, and the capacity becomes 91943044.
    const std::uint64_t capacity = objectSize < kBlockReserve ? kBlockReserve : (objectSize + kBlockReserve + 3) / 4 * 4;
    // A block that cannot grow is not used again at its old size.
    m_imageBlock.reset();
    m_bufferCapacity = 0;
    // The header comes on top, so m_bufferCapacity counts object bytes only.
    if (!m_imageBlock.Allocate(kHeader + capacity))
        return false;
    m_bufferCapacity = capacity;
    return true;
}

// Limits an object to a quarter of physical memory and at most 2 GiB: 4 GiB of memory allows 1
// GiB, 16 GiB allows 2 GiB. When the memory size is reported as 0, the 2 GiB limit applies alone.
std::uint64_t PTPControlMac::ObjectSizeCap()
{
    const std::uint64_t quarter = plat::PhysicalMemoryBytes() / 4;
    return quarter == 0 ? kHardObjectCap : std::min(kHardObjectCap, quarter);
}

// Returns 0 when the capture was saved or deliberately dropped, otherwise an error.
short PTPControlMac::ReceiveData(unsigned short remain, bool discard, bool sendToBrowser)
{
    // Held until the save has finished, because the block, the object size and the pair decision
    // belong to one download at a time. m_stateLock is separate and taken briefly, so status
    // queries are answered during a long transfer.
    std::lock_guard<std::mutex> download(m_downloadLock);
    std::uint8_t info[kHeader + kObjectInfoData];
    SetInHeader(info, sizeof info, kOpGetObjectInfo, {kOldestCapture}, kObjectInfoData);
    std::size_t received = 0;
    short result = SendMessage(g_msgPB_Polling, info, sizeof info, received);
    // A dataset too short for the fields read would give a size and format of zeros.
    PtpObjectInfoFields fields;
    if (result == 0 && !ReadObjectInfoFields(info + kHeader, std::min(received, kObjectInfoData), fields))
        result = plat::capture::kCaptureProtocolError;
    if (result != 0)
    {
        WriteLog(result, "ReceiveData", __LINE__, "Failed to get object info!");
        return result;
    }
    const std::uint32_t size = fields.size;
    const auto format = static_cast<EReceiveObjectFormat>(fields.format);
    const std::uint32_t sequence = fields.sequence;
    m_objectSize = size;

    if (size > ObjectSizeCap())
    {
        // The camera's number chooses no allocation: the object is read through a small sink and
        // dropped like a capture of another format.
        result = DiscardObject();
        if (result != 0)
            return result;
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Both records are cleared so that a raw file arriving later is not paired with a JPEG
        // from before the dropped object.
        m_current.Cleanup();
        m_previous.Cleanup();
        return 0;
    }
    if (size > m_bufferCapacity || !m_imageBlock)
    {
        if (!EnsureImageBuffer(size))
        {
            RcNotificationCenter::Default().Post("lowMemory");
            WriteLog(1, "ReceiveData", __LINE__, "Failed to alloc imageBuffer");
            return 1;
        }
    }

    XpStringT<char> message;
    message.Format("---> Start to get image object (remain = %d)", static_cast<int>(remain));
    WriteLog(0, "ReceiveData", __LINE__, message);
    const std::int64_t start = MonotonicMs();
    result = GetImageObject();
    message.Format("---< Finish getting image object. (cost %ld msecs)", ElapsedMs(start));
    WriteLog(0, "ReceiveData", __LINE__, message);
    if (result != 0)
    {
        WriteLog(result, "ReceiveData", __LINE__, "Failed to get object");
        return result;
    }

    // An unwanted object is still transferred in full first; only the parsing and saving are
    // skipped.
    if (discard || (format != kReceiveFormatJpeg && format != kReceiveFormatZrw))
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_current.Cleanup();
        m_previous.Cleanup();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Must come before m_current is overwritten below, since the pair test compares the new
        // capture with this copy.
        m_previous = m_current;
    }
    XpDateTime captureTime(0.0);
    bool isSRGB = false;
    RcApplication* application = GetApplication();
    const bool read = application != nullptr
                          ? application->GetBufferInfo(GetImageData(), size, format, captureTime, isSRGB)
                          : ReadCaptureExif(GetImageData(), size, format, captureTime, isSRGB);
    // Not fatal: the capture is saved with time 0.0 and isSRGB still false, which gives it the
    // underscore form of the name.
    if (!read)
        WriteLog(1, "ReceiveData", __LINE__, "Failed to GetBufferInfo!");

    // The raw half of a RAW+JPEG release: the same sequence number within a second of the JPEG.
    const long long apart = (captureTime - m_previous.m_captureTime).GetTotalSeconds();
    // The order matters: only a raw file that follows its JPEG is a pair. SaveData then keeps the
    // index, so DSC00042.JPG is joined by DSC00042.ZRW.
    g_pairFile = m_previous.m_format == kReceiveFormatJpeg && format == kReceiveFormatZrw &&
                 m_previous.m_sequenceNumber == sequence && apart <= 1;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_current.m_format = format;
        m_current.m_size = size;
        m_current.m_captureTime = captureTime;
        m_current.m_remain = remain;
        m_current.m_isSRGB = isSRGB;
        m_current.m_sequenceNumber = sequence;
    }
    // m_stateLock has been released by now; SaveData takes it again, and a std::mutex must not be
    // locked twice by one thread.
    return SaveData(sendToBrowser);
}

// Reads the whole object into the image block behind the header. The block must already have been
// sized for m_objectSize; otherwise the call fails before anything is sent.
short PTPControlMac::GetImageObject()
{
    const std::uint64_t size = m_objectSize;
    if (!m_imageBlock || size > m_bufferCapacity)
    {
        WriteLog(1, "GetImageObject", __LINE__, "Failed to get object");
        return 1;
    }
    // Only the header is cleared: the object's bytes are the transfer's, and a short one fails below.
    SetInHeader(m_imageBlock.get(), kHeader, kOpGetObject, {kOldestCapture}, static_cast<std::uint32_t>(size));
    // Status values set in this code: 1 transfer requested, 2 object complete, 3 choosing a name,
    // 4 writing, 5 save failed, 0 saved. ResumeSaveData waits for 6.
    m_receiveStatus = 1;
    std::size_t received = 0;
    m_transferring = true;
    short result = SendMessage(g_msgPB_Polling, m_imageBlock.get(), kHeader + size, received);
    m_transferring = false;
    // Fewer bytes than the ObjectInfo said would leave zeros in the file; an empty object is no picture.
    if (result == 0 && (received != size || size == 0))
        result = plat::capture::kCaptureProtocolError;
    if (result == 0)
        m_receiveStatus = 2;
    else
        WriteLog(result, "GetImageObject", __LINE__, "Failed to get object");
    return result;
}

short PTPControlMac::DiscardObject()
{
    // The sink stays at 524332 bytes however large the object is; the discard flag in the header
    // goes with it. The number of bytes received is logged but not compared with the object size.
    std::vector<std::uint8_t> sink(kHeader + kPart);
    SetInHeader(sink.data(), sink.size(), kOpGetObject, {kOldestCapture}, kPart,
                plat::capture::kPassThroughFlagDiscardData);
    m_receiveStatus = 1;
    std::size_t received = 0;
    m_transferring = true;
    const short result = SendMessage(g_msgPB_Polling, sink.data(), sink.size(), received);
    m_transferring = false;
    if (result != 0)
    {
        WriteLog(result, "ReceiveData", __LINE__, "Failed to get object");
        return result;
    }
    m_receiveStatus = 2;
    XpStringT<char> message;
    message.Format("Object of %llu bytes is over the limit, %llu bytes received and dropped",
                   static_cast<unsigned long long>(m_objectSize.load()), static_cast<unsigned long long>(received));
    WriteLog(1, "ReceiveData", __LINE__, message);
    return 0;
}

// Fetches length bytes in parts of 512 KiB through a small block and copies each into place. The
// buffer must hold length bytes; after a failure it keeps the parts that had already arrived.
short PTPControlMac::GetPartialObject(unsigned char* buffer, unsigned long length)
{
    m_receiveStatus = 1;
    std::vector<std::uint8_t> block(kHeader + kPart);
    for (unsigned long offset = 0; offset < length; offset += kPart)
    {
        // The last part may be shorter: for 1200000 bytes the counts are 524288, 524288 and
        // 151424. The block still offers room for a full part each time.
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<unsigned long>(kPart, length - offset));
        SetInHeader(block.data(), block.size(), kOpGetPartialObject,
                    {kOldestCapture, static_cast<std::uint32_t>(offset), count}, kPart);
        XpStringT<char> message;
        message.Format("---> Start to getPartialObject [%lu]", offset);
        WriteLog(0, "GetPartialObject", __LINE__, message);
        const std::int64_t start = MonotonicMs();
        std::size_t received = 0;
        m_transferring = true;
        short result = SendMessage(g_msgPB_Polling, block.data(), block.size(), received);
        m_transferring = false;
        message.Format("---< Finish getting partial object. (cost %ld msecs)", ElapsedMs(start));
        WriteLog(0, "GetPartialObject", __LINE__, message);
        if (result == 0 && received != count)
            result = plat::capture::kCaptureProtocolError;
        if (result != 0)
        {
            WriteLog(result, "GetPartialObject", __LINE__, "Failed to get object");
            return result;
        }
        std::memcpy(buffer + offset, block.data() + kHeader, count);
    }
    m_receiveStatus = 2;
    return 0;
}

// Leaves the same state as a finished download, so SaveData can be tested without a camera.
void PTPControlMac::SetDownloadedObjectForTesting(const std::string& bytes, EReceiveObjectFormat format, bool isSRGB)
{
    EnsureImageBuffer(bytes.size());
    std::memcpy(GetImageData(), bytes.data(), bytes.size());
    m_objectSize = bytes.size();
    m_current.m_format = format;
    m_current.m_size = bytes.size();
    m_current.m_isSRGB = isSRGB;
    m_receiveStatus = 2;
}

// The first value limits how many bytes WriteObject may write. The callback runs between writing
// and publishing, on every attempt, so a test can place a file under the chosen name just in time
// to collide.
void PTPControlMac::SetSaveHooksForTesting(std::uint64_t failWriteAfter,
                                           std::function<void(const std::string&)> beforePublish)
{
    m_failWriteAfter = failWriteAfter;
    m_beforePublish = std::move(beforePublish);
}

void PTPControlMac::SetReceiveDirectory(XpStringT<char> folder)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_receiveDirectory = folder;
}

XpStringT<char> PTPControlMac::GetReceiveDirectory()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_receiveDirectory;
}

XpStringT<char> PTPControlMac::GetLastSavedFileName()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_lastSavedFileName;
}

void PTPControlMac::ClearLastSavedFileName()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_lastSavedFileName = "";
}

std::string PTPControlMac::CaptureName(int index) const
{
    return IndexName(index, m_current.m_isSRGB) + (m_current.m_format == kReceiveFormatZrw ? EXT_ZRW : EXT_JPG);
}

// An index is free only when none of four names exists: either colour-space form with either
// extension. DSC00042.JPG therefore also blocks _DSC0042.ZRW, and unrelated captures do not share
// a number.
bool PTPControlMac::ExistIndexFile(int index)
{
    const std::string folder = static_cast<const char*>(GetReceiveDirectory());
    for (const bool sRGB : {true, false})
        for (const char* extension : {EXT_ZRW, EXT_JPG})
            if (Exists(folder + "/" + IndexName(index, sRGB) + extension))
                return true;
    return false;
}

// Works on the object already in the image block and the details in m_current. Returns 0 once the
// file stands under its final name, and 1 on failure, with m_lastError set if an application
// object exists.
short PTPControlMac::SaveData(bool sendToBrowser)
{
    RcApplication* application = GetApplication();
    if (application == nullptr)
        return 1;
    WriteLog(0, "SaveData", __LINE__, "decide file name...");
    std::atomic<int>& fileIndex = application->m_fileIndex;
    // A pair keeps the index of its JPEG. Index 0 means that no number has been used, so even a
    // pair moves on to 1.
    if (!g_pairFile || fileIndex == 0)
        ++fileIndex;
    // A pair must skip this search: its own JPEG already occupies the index and would push the raw
    // file to another number.
    if (!g_pairFile)
        while (fileIndex <= kMaxIndex && ExistIndexFile(fileIndex))
            ++fileIndex;
    m_receiveStatus = 3;

    const std::string folder = static_cast<const char*>(GetReceiveDirectory());
    std::string temporary;
    int fd = -1;
    // The loop repeats only after a name collision. The temporary file survives the repeat, so the
    // picture is written once however many names are tried.
    for (;;)
    {
        const int index = fileIndex;
        const std::string name = CaptureName(index);
        const std::string path = folder + "/" + name;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_fileName = name.c_str();
            m_current.m_path = path.c_str();
        }
        // Past the limit the index goes back to 0, so the next save starts looking at 1 and can
        // fill gaps. A temporary file left from an earlier pass is removed.
        if (index > kMaxIndex)
        {
            XpStringT<char> message;
            message.Format("file index[%d] is over limit!", index);
            WriteLog(1, "SaveData", __LINE__, message);
            fileIndex = 0;
            m_lastError = 0x811C;
            m_receiveStatus = 5;
            if (fd >= 0)
                ::close(fd);
            if (!temporary.empty())
                ::unlink(temporary.c_str());
            return 1;
        }
        if (temporary.empty())
        {
            // Written beside the final name and published only when whole: a reader never sees a partial
            // capture under a final name, and nothing there is ever replaced.
            const int error = plat::CreateTemporaryBeside(plat::TemporaryNameIn(folder), temporary, fd);
            if (error != 0)
            {
                m_lastError = 0x810D;
                m_receiveStatus = 5;
                WriteLog(1, "SaveData", __LINE__, XpStringT<char>(("Failed to open file:" + path).c_str()));
                return 1;
            }
            WriteLog(0, "SaveData", __LINE__, "Start to write file...");
            // WriteObject continues from this counter, so a value left from the previous capture
            // would make it skip the start of this one.
            m_bytesWritten = 0;
            m_receiveStatus = 4;
            const int written = WriteObject(fd, GetImageData(), m_imageBlock.fd(), kHeader, m_objectSize,
                                            m_failWriteAfter, m_bytesWritten);
            // close can report a write error too, so its result counts as much as the write's. The
            // descriptor is then marked as gone.
            const int closed = ::close(fd);
            fd = -1;
            if (written != 0 || closed != 0)
            {
                ::unlink(temporary.c_str());
                m_lastError = 0x8111;
                m_receiveStatus = 5;
                WriteLog(1, "SaveData", __LINE__, XpStringT<char>(("Failed to write file:" + path).c_str()));
                return 1;
            }
        }
        if (m_beforePublish)
            m_beforePublish(path);
        const int published = plat::PublishNoReplace(temporary, path);
        if (published == EEXIST)
        {
            // Someone else's file under that name: the capture takes the next free index.
            WriteLog(1, "SaveData", __LINE__, XpStringT<char>(("File exists, next index:" + path).c_str()));
            // The collision shows that the earlier search is out of date, so it runs again from
            // the next number. This applies to a pair as well, whose raw file then gets a
            // different index from its JPEG.
            ++fileIndex;
            while (fileIndex <= kMaxIndex && ExistIndexFile(fileIndex))
                ++fileIndex;
            continue;
        }
        if (published != 0)
        {
            ::unlink(temporary.c_str());
            m_lastError = 0x8111;
            m_receiveStatus = 5;
            WriteLog(1, "SaveData", __LINE__, XpStringT<char>(("Failed to write file:" + path).c_str()));
            return 1;
        }
        m_receiveStatus = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // The name is stored before the notification goes out, so a listener that asks for the
            // last saved file gets this one. The lock is released first, which lets a listener
            // call the getters.
            m_lastSavedFileName = name.c_str();
        }
        RcNotificationCenter::Default().Post("updateStatus");
        WriteLog(0, "SaveData", __LINE__, XpStringT<char>(("Saved image file:" + path).c_str()));
        WriteMilestone(("published " + name).c_str());
        // Handing over comes last, when the path already names a complete file.
        if (sendToBrowser)
            HandOffSavedFile(this, path.c_str());
        return 0;
    }
}

// Saves again from the block in memory without a new download, so the object and its details must
// still be those of the interrupted capture.
short PTPControlMac::ResumeSaveData(bool sendToBrowser)
{
    if (m_receiveStatus == 6)
        return SaveData(sendToBrowser);
    WriteLog(0, "ResumeSaveData", __LINE__, "ReceiveDataStatus Error!");
    return 1;
}

// Name, path and size are given only while the file is being written; in any other state they are
// emptied. The status is read once, so the returned value agrees with the choice made here.
long PTPControlMac::GetReceiveDataStatus(XpStringT<char>& name, XpStringT<char>& path, unsigned long& size)
{
    const long status = m_receiveStatus;
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (status == 4)
    {
        name = m_fileName;
        path = m_current.m_path;
        size = static_cast<unsigned long>(m_objectSize.load());
    }
    else
    {
        name = "";
        path = "";
        size = 0;
    }
    return status;
}

// Percentage of the object written to disk, rounded down: 6291456 of 25165824 bytes gives 25. It
// measures the save, not the transfer from the camera, and a size of 0 gives 0 instead of a
// division by zero.
int PTPControlMac::GetReceiveProgress() const
{
    const std::uint64_t size = m_objectSize;
    return size == 0 ? 0 : static_cast<int>(m_bytesWritten.load() * 100 / size);
}
