// The converter's core: reads a whole source, validates it against the profile in README and writes
// the KX2 through a temporary beside the target.

#include "Convert.h"

#include "MSequence.h"
#include "TiffOut.h"
#include "XpFile.h"
#include "plat/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{

using mrcmrconv::Bytes;
using mrcmrconv::TiffOut;
using mrcmrconv::TypeSize;

// Every refusal ends as one of these codes: Fail throws it, Convert catches it and returns it to
// the caller. Zero is kept out of the list because Convert returns it for success.
enum Report : int
{
    kSourceOpen = 102,
    kNotTiff = 201,
    kNotFirstGeneration = 202,
    kNoRaw = 203,
    kOutsideFile = 204,
    kNoCameraRecords = 205,
    kCreate = 301,
    kWrite = 302,
    kRename = 303,
    kMemory = 304,
    kNoFolder = 401,
    kNotWritable = 402,
    kDiskFull = 403,
};

struct Failure
{
    int report;
};

// Leaves from any depth by exception, so destructors run on the way out; that is how Temporary
// closes and deletes a half-written output.
[[noreturn]] void Fail(int report)
{
    throw Failure{report};
}

// 1 GiB, tested against the file's reported size before the buffer is allocated.
constexpr uint64_t kMaxSource = uint64_t(1) << 30;
constexpr int64_t kMaxSide = 20000;
// Needed beside kMaxSide, since 20000 x 20000 would be 400 million. It also keeps the 16-bit
// output at 400,000,000 bytes or less, which fits the 32-bit byte count in tag 279.
constexpr int64_t kMaxPixels = 200000000;
constexpr int64_t kMinWidth = 3888, kMinHeight = 2608; // the fixed effective area plus its margins
constexpr uint32_t kMaxEntries = 1023;
constexpr uint32_t kMaxModes = 14;
constexpr uint64_t kMaxCameraBytes = 16 << 20; // out-of-line values of the camera IFDs (a camera's: ~60 KB)

// ---- The source, read as a whole and trusted in nothing -------------------------------------------

struct InEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    // The four value bytes read as a number, whether or not they are an offset. The maker note and
    // the BYTE form of tag 50740 are followed through this field, not through data.
    uint32_t valueField = 0;
    uint8_t const* data = nullptr; // size bytes, inside the source
    uint64_t size = 0;
};

// Owns the file's bytes, and every InEntry points into them, so it must outlive the entries. At,
// U16 and U32 do no range check; callers test Inside first.
class Source
{
public:
    explicit Source(Bytes bytes) : _bytes(std::move(bytes)) {}

    uint64_t Size() const { return _bytes.size(); }
    uint8_t const* At(uint64_t offset) const { return _bytes.data() + offset; }
    bool Inside(uint64_t offset, uint64_t size) const
    {
        // Written as a subtraction because offset + size could wrap around. The first test keeps
        // the subtraction from going below zero. With 100 bytes, offset 90 and size 20 give 20 <=
        // 10, so false.
        return offset <= _bytes.size() && size <= _bytes.size() - offset;
    }
    uint16_t U16(uint64_t at) const { return uint16_t(_bytes[at] | _bytes[at + 1] << 8); }
    uint32_t U32(uint64_t at) const
    {
        return uint32_t(_bytes[at]) | uint32_t(_bytes[at + 1]) << 8 | uint32_t(_bytes[at + 2]) << 16 |
               uint32_t(_bytes[at + 3]) << 24;
    }

    // The entries of the IFD at `offset`; false when its table lies outside the file or is too long.
    // A value outside the file gives 204; an unknown type, `badType`.
    bool ReadIfd(uint64_t offset, std::vector<InEntry>& entries, uint32_t* next, int badType) const
    {
        if (!Inside(offset, 2))
            return false;
        const uint32_t n = U16(offset);
        // The table takes 2 bytes of count, 12 per entry and 4 for the next IFD's offset: two
        // entries need 2 + 24 + 4 = 30 bytes. Once this passes, the reads of the table below need
        // no further check.
        if (n == 0 || n > kMaxEntries || !Inside(offset + 2, 12 * uint64_t(n) + 4))
            return false;
        entries.clear();
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint64_t e = offset + 2 + 12 * uint64_t(i);
            InEntry entry;
            entry.tag = U16(e);
            entry.type = U16(e + 2);
            entry.count = U32(e + 4);
            entry.valueField = U32(e + 8);
            if (TypeSize(entry.type) == 0)
                Fail(badType);
            // Multiplied in 64 bits, so a huge count cannot wrap to a small size and slip past the
            // range test.
            entry.size = uint64_t(TypeSize(entry.type)) * entry.count;
            // TIFF stores values of up to 4 bytes in the entry itself. Two SHORTs are read from
            // the value field; three take 6 bytes, so the field is an offset to them.
            if (entry.size <= 4)
                entry.data = At(e + 8);
            else if (Inside(entry.valueField, entry.size))
                entry.data = At(entry.valueField);
            else
                Fail(kOutsideFile);
            entries.push_back(entry);
        }
        if (next != nullptr)
            *next = U32(offset + 2 + 12 * uint64_t(n));
        return true;
    }

private:
    Bytes _bytes;
};

// The first match wins when a tag is repeated. The pointer leads into the vector and is lost when
// that vector is refilled.
InEntry const* Find(std::vector<InEntry> const& entries, uint16_t tag)
{
    for (InEntry const& e : entries)
    {
        if (e.tag == tag)
            return &e;
    }
    return nullptr;
}

// A SHORT or LONG of count 1 (or the first element); -1 when absent or of another type.
int64_t Number(std::vector<InEntry> const& entries, uint16_t tag)
{
    InEntry const* e = Find(entries, tag);
    if (e == nullptr || e->count < 1)
        return -1;
    if (e->type == 3)
        return e->data[0] | e->data[1] << 8;
    // The bytes are joined as unsigned and only then widened, so 0xFFFFFFFF comes back as
    // 4294967295 and cannot be mistaken for the -1 of an absent tag.
    if (e->type == 4)
        return int64_t(uint32_t(e->data[0]) | uint32_t(e->data[1]) << 8 | uint32_t(e->data[2]) << 16 |
                       uint32_t(e->data[3]) << 24);
    return -1;
}

std::string Text(std::vector<InEntry> const& entries, uint16_t tag)
{
    InEntry const* e = Find(entries, tag);
    if (e == nullptr || e->type != 2)
        return std::string();
    // The length comes from the entry, as nothing guarantees a terminating NUL. If none is found,
    // the whole value is kept.
    std::string s(reinterpret_cast<char const*>(e->data), size_t(e->size));
    return s.substr(0, s.find('\0'));
}

// Takes the result of Find directly: a tag absent from the source is just left out of the output.
void CopyEntry(TiffOut& out, int ifd, InEntry const* e)
{
    if (e != nullptr)
        out.Copy(ifd, e->tag, e->type, e->count, e->data);
}

// ---- The conversion -------------------------------------------------------------------------------

struct Plan
{
    Bytes head; // everything before the samples
    // Offset of the packed samples in the source. MakePlan has checked that the strip is inside
    // the file and long enough for the frame, so the conversion loop reads from it without further
    // tests.
    uint64_t stripSource = 0;
    int64_t width = 0;
    int64_t height = 0;
};

Bytes ReadSource(char const* path)
{
    int fd = -1;
    if (XpFile::OpenRegular(path, XpAbstractFile::modeRead, &fd) != 0)
        Fail(kSourceOpen);
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        Fail(kSourceOpen);
    }
    if (uint64_t(st.st_size) > kMaxSource)
    {
        ::close(fd);
        Fail(kMemory);
    }
    Bytes bytes(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read may return less than asked, hence the loop. Zero before the buffer is full means
        // the file became shorter after fstat, and is treated as a failure.
        if (n <= 0)
        {
            ::close(fd);
            Fail(kSourceOpen);
        }
        done += size_t(n);
    }
    ::close(fd);
    return bytes;
}

// The camera IFDs as a private block at file offset `origin`: the main IFD first, then the mode IFDs,
// every offset re-based, mode names shorter than 5 bytes padded with NULs to count 5.
TiffOut CameraBlock(Source const& src, std::vector<InEntry> const& main,
                    std::vector<std::vector<InEntry>> const& modes)
{
    TiffOut block;
    const int mainIfd = block.AddIfd();
    std::vector<int> modeIfds;
    // All IFDs are created before any is filled, because the main one needs the handles of the
    // mode IFDs for its list.
    for (size_t i = 0; i < modes.size(); ++i)
        modeIfds.push_back(block.AddIfd());
    for (InEntry const& e : main)
    {
        // The source's list holds offsets into the source file, so it is rebuilt from the new IFDs
        // in the same order instead of being copied.
        if (e.tag == 0x74C0)
            block.IfdList(mainIfd, e.tag, modeIfds);
        else
            CopyEntry(block, mainIfd, &e);
    }
    for (size_t i = 0; i < modes.size(); ++i)
    {
        for (InEntry const& e : modes[i])
        {
            if (e.tag == 0x7770 && e.count < 5)
            {
                Bytes name(5, 0);
                // Copying count bytes stays inside the value, since ReadIfd refuses types of size
                // zero. A 3-byte name "ab" with its NUL becomes those 3 bytes and two more NULs.
                std::memcpy(name.data(), e.data, e.count);
                block.Add(modeIfds[i], mrcmrconv::OutField::Of(e.tag, 2, 5, name));
            }
            else
            {
                CopyEntry(block, modeIfds[i], &e);
            }
        }
    }
    (void)src;
    return block;
}

// Validates the source step by step, the first failed check deciding the report, then lays out and
// emits the new file's head. Nothing is written to disk here, so a refused source leaves no trace.
Plan MakePlan(Source const& src)
{
    // "II" and 42: only little-endian TIFF is accepted, which is the order U16 and U32 assume.
    if (!src.Inside(0, 8) || src.U16(0) != 0x4949 || src.U16(2) != 42)
        Fail(kNotTiff);
    std::vector<InEntry> ifd0, ifd1, raw, exif, maker, camera;
    uint32_t next = 0;
    // A second IFD is required, as the thumbnail is taken from it.
    if (!src.ReadIfd(src.U32(4), ifd0, &next, kNotTiff) || next == 0 ||
        !src.ReadIfd(next, ifd1, nullptr, kNotTiff))
        Fail(kNotTiff);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (Text(ifd0, 272) != "VL-D1" || Text(ifd0, 305).rfind("VL-D1 v", 0) != 0)
        Fail(kNotFirstGeneration);

    // The sensor data: packed 12-bit samples of a full-size frame, wholly inside the file.
    const int64_t rawAt = Number(ifd0, 330);
    if (rawAt < 0 || !src.ReadIfd(uint64_t(rawAt), raw, nullptr, kNoRaw))
        Fail(kNoRaw);
    Plan plan;
    plan.width = Number(raw, 256);
    plan.height = Number(raw, 257);
    const int64_t stripAt = Number(raw, 273), stripBytes = Number(raw, 279);
    InEntry const* cfa = Find(raw, 33422);
    // The lower bounds also reject the -1 of a missing width or height, before the two are
    // multiplied.
    if (plan.width < kMinWidth || plan.height < kMinHeight || plan.width > kMaxSide ||
        plan.height > kMaxSide || plan.width * plan.height > kMaxPixels || Number(raw, 258) != 12 ||
        Number(raw, 259) != 1 || stripAt < 0 || cfa == nullptr || cfa->count != 4 ||
        (cfa->type != 1 && cfa->type != 7))
        Fail(kNoRaw);
    // Two samples share 3 bytes, and an odd last sample still takes a whole group. The smallest
    // frame, 3888 x 2608, has 10,139,904 samples and needs 15,209,856 bytes.
    const int64_t packed = (plan.width * plan.height + 1) / 2 * 3;
    // Number gives only the first strip's length, so that strip alone must hold the frame.
    if (stripBytes < packed)
        Fail(kNoRaw);
    if (!src.Inside(uint64_t(stripAt), uint64_t(stripBytes)))
        Fail(kOutsideFile);
    plan.stripSource = uint64_t(stripAt);

    // The embedded JPEGs.
    auto jpeg = [&](std::vector<InEntry> const& ifd)
    {
        // Tag 513 is the offset and 514 the length. A length of zero is accepted and gives an
        // empty blob.
        const int64_t at = Number(ifd, 513), size = Number(ifd, 514);
        if (at < 0 || size < 0)
            Fail(kNoRaw);
        if (!src.Inside(uint64_t(at), uint64_t(size)))
            Fail(kOutsideFile);
        return Bytes(src.At(uint64_t(at)), src.At(uint64_t(at)) + size);
    };
    Bytes preview = jpeg(ifd0), thumbnail = jpeg(ifd1);

    // The camera records.
    const int64_t exifAt = Number(ifd0, 34665);
    if (exifAt < 0 || !src.ReadIfd(uint64_t(exifAt), exif, nullptr, kNoCameraRecords))
        Fail(kNoCameraRecords);
    InEntry const* makerNote = Find(exif, 37500);
    // The maker note is read as an IFD at its own file offset, with its value offsets counted from
    // the start of the file.
    if (makerNote == nullptr || !src.ReadIfd(makerNote->valueField, maker, nullptr, kNoCameraRecords) ||
        Text(maker, 0xB020).empty())
        Fail(kNoCameraRecords);
    // A LONG, or four BYTEs holding the offset.
    InEntry const* cameraRef = Find(ifd0, 50740);
    // Four BYTEs fit in the entry, so valueField already holds the offset they spell in
    // little-endian order. Number would give -1 for that type.
    const int64_t cameraAt = cameraRef != nullptr && cameraRef->type == 1 && cameraRef->count == 4
                                 ? int64_t(cameraRef->valueField)
                                 : Number(ifd0, 50740);
    if (cameraAt < 0 || !src.ReadIfd(uint64_t(cameraAt), camera, nullptr, kNoCameraRecords))
        Fail(kNoCameraRecords);
    InEntry const* list = Find(camera, 0x74C0);
    if (list == nullptr || list->type != 4 || list->count < 1 || list->count > kMaxModes)
        Fail(kNoCameraRecords);
    std::vector<std::vector<InEntry>> modes(list->count);
    for (uint32_t i = 0; i < list->count; ++i)
    {
        // ReadIfd has checked all 4 * count bytes of the list. With a single mode the offset sits
        // in the entry itself, and data points there.
        const uint8_t* p = list->data + 4 * i;
        const uint32_t at =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (!src.ReadIfd(at, modes[i], nullptr, kNoCameraRecords))
            Fail(kNoCameraRecords);
        InEntry const* name = Find(modes[i], 0x7770);
        if (name == nullptr || name->type != 2 || Text(modes[i], 0x7770).empty())
            Fail(kNoCameraRecords);
    }

    // Values may share bytes, so their copies are bounded apart from the file's size.
    uint64_t cameraBytes = 0;
    auto count = [&](std::vector<InEntry> const& ifd)
    {
        // Shared bytes count once per entry: two entries naming the same 1 MiB add 2 MiB, as each
        // gets its own copy. Values of 4 bytes or less are skipped.
        for (InEntry const& e : ifd)
            cameraBytes += e.size > 4 ? e.size : 0;
    };
    count(camera);
    for (auto const& mode : modes)
        count(mode);
    if (cameraBytes > kMaxCameraBytes)
        Fail(kNoCameraRecords);

    // The KX2 around them.
    TiffOut block = CameraBlock(src, camera, modes);
    // Laid out at 0 only to learn the size, rounded up to a multiple of 4: 1001 becomes 1004. The
    // final position is not known yet.
    const uint64_t blockSize = (block.Layout(0, false) + 3) / 4 * 4;

    TiffOut out;
    const int o0 = out.AddIfd(), o1 = out.AddIfd(), oExif = out.AddIfd(), oMaker = out.AddIfd();
    const int oRaw = out.AddIfd(), oPrivate = out.AddIfd(), oApp = out.AddIfd(), oInterop = out.AddIfd();
    const int bPreview = out.AddBlob(preview), bThumbnail = out.AddBlob(thumbnail);
    // Zeros of the right length hold the block's place, so the layout can be computed before its
    // contents exist.
    const int bBlock = out.AddBlob(Bytes(size_t(blockSize), 0));
    // A missing orientation, or one outside 1 to 8, becomes 1.
    const int64_t orientation = Number(ifd0, 274) >= 1 && Number(ifd0, 274) <= 8 ? Number(ifd0, 274) : 1;

    CopyEntry(out, o0, Find(ifd0, 272));
    out.Short(o0, 274, {uint16_t(orientation)});
    CopyEntry(out, o0, Find(ifd0, 306));
    out.IfdRef(o0, 330, oRaw);
    out.BlobRef(o0, 513, bPreview);
    out.Long(o0, 514, {uint32_t(preview.size())});
    out.IfdRef(o0, 34665, oExif);
    out.IfdRefBytes(o0, 50740, oPrivate);
    out.SetNext(o0, o1);
    out.BlobRef(o1, 513, bThumbnail);
    out.Long(o1, 514, {uint32_t(thumbnail.size())});

    for (uint16_t tag : {34855, 36867, 37385})
        CopyEntry(out, oExif, Find(exif, tag));
    out.Embedded(oExif, 37500, oMaker);
    // The ZRW reader asks for the interoperability IFD, so a converted file can be saved as ZRW later.
    out.IfdRef(oExif, 40965, oInterop);
    out.Add(oInterop, mrcmrconv::OutField::Of(1, 2, 4, Bytes{'R', '9', '8', 0}));
    out.Add(oInterop, mrcmrconv::OutField::Of(2, 7, 4, Bytes{'0', '1', '0', '0'}));
    CopyEntry(out, oMaker, Find(maker, 0xA403));
    out.Add(oMaker, mrcmrconv::OutField::Of(0xB000, 7, 4, Bytes{2, 0, 0, 0}));
    out.Long(oMaker, 0xB001, {256});
    CopyEntry(out, oMaker, Find(maker, 0xB020));

    out.Long(oRaw, 256, {uint32_t(plan.width)});
    out.Long(oRaw, 257, {uint32_t(plan.height)});
    out.Short(oRaw, 259, {1});
    out.Long(oRaw, 273, {0}); // the samples' offset, once the layout is known
    out.Short(oRaw, 274, {uint16_t(orientation)});
    out.Long(oRaw, 279, {uint32_t(plan.width * plan.height * 2)});
    out.Short(oRaw, 0x7001, {0}); // big-endian samples
    out.Copy(oRaw, 33422, cfa->type, 4, cfa->data);

    std::random_device entropy;
    uint32_t seed = 0;
    // Zero is drawn again, so the seed stored in tag 0x7221 is never 0. The same seed drives the
    // shuffle below; the two must agree for the block to be put back in order. It also makes two
    // conversions of one source differ.
    while (seed == 0)
        seed = entropy();
    out.BlobRef(oPrivate, 0x7200, bBlock);
    out.Long(oPrivate, 0x7201, {uint32_t(blockSize)});
    out.Long(oPrivate, 0x7220, {1});
    out.Long(oPrivate, 0x7221, {seed});
    out.IfdRef(oPrivate, 0x7240, oApp);
    out.Long(oPrivate, 0x7241, {0}); // no versions yet
    out.Long(oApp, 0x8000, {1});     // colour mode and white balance as shot
    out.Long(oApp, 0x8002, {1});

    const uint64_t end = out.Layout(0, true);
    // Rounded up to a multiple of 16: an end of 1000 puts the samples at 1008.
    const uint64_t samplesAt = (end + 15) / 16 * 16;
    // TIFF offsets are 32 bits wide, so the whole output must end within that range.
    if (samplesAt + uint64_t(plan.width * plan.height * 2) > 0xFFFFFFFFu)
        Fail(kNoRaw);
    // Same type and count as the placeholder, so the sizes measured by the first layout still hold
    // when it is repeated.
    out.Long(oRaw, 273, {uint32_t(samplesAt)});
    out.Layout(0, true);
    // The block's inner offsets count from the start of the file, so it is laid out again at its
    // real place, which is known only after the layout of the outer file.
    block.Layout(out.BlobAt(bBlock), false);
    Bytes blockBytes = block.Emit();
    // The padding must come before the shuffle, which runs over the full length recorded in tag
    // 0x7201. The replacement then has exactly the length reserved for it.
    blockBytes.resize(size_t(blockSize), 0);
    vendor_transferred::MSequence(seed).Shuffle(blockBytes.data(), blockBytes.data() + blockBytes.size());
    out.SetBlob(bBlock, std::move(blockBytes));
    plan.head = out.Emit();
    // Zeros fill the gap up to the aligned offset, so the samples can simply be appended after the
    // head.
    plan.head.resize(size_t(samplesAt), 0);
    return plan;
}

int ReportForWrite(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT ? kDiskFull : kWrite;
}

void WriteAll(int fd, uint8_t const* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // errno is consulted only for a negative result; a write of zero bytes sets none and is
        // reported as a plain write failure.
        if (n <= 0)
            Fail(n < 0 ? ReportForWrite(errno) : kWrite);
        data += n;
        size -= size_t(n);
    }
}

// Removes the temporary unless it was renamed into place.
struct Temporary
{
    // An empty path means nothing to delete and a negative fd nothing to close; the code below
    // disarms each part by resetting it.
    std::string path;
    int fd = -1;
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

void ConvertOrThrow(char const* sourcePath, std::string const& target, void (*mark)(char))
{
    const Source src(ReadSource(sourcePath));
    // The source is read and validated in full before the target folder is looked at, so source
    // errors are reported first.
    const Plan plan = MakePlan(src);

    // "a/b" gives "a", "b" gives "." and "/b" gives "/".
    std::string folder = target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/'));
    if (target.find('/') == std::string::npos)
        folder = ".";
    else if (folder.empty())
        folder = "/";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Fail(kNoFolder);
    // Creating a name in a folder needs both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        Fail(kNotWritable);

    Temporary temporary;
    const int created = plat::CreateTemporaryBeside(target, temporary.path, temporary.fd);
    if (created != 0)
    {
        temporary.path.clear(); // not ours: the name may be another writer's
        temporary.fd = -1;
        Fail(created == EACCES || created == EPERM || created == EROFS ? kNotWritable
             : created == ENOSPC || created == EDQUOT                  ? kDiskFull
                                                                       : kCreate);
    }
    WriteAll(temporary.fd, plan.head.data(), plan.head.size());

    // 12 -> 16 bits: each sample times 4 (the 14-bit scale), big-endian, a row at a time.
    const size_t width = size_t(plan.width);
    std::vector<uint8_t> row(width * 2);
    uint8_t const* in = src.At(plan.stripSource);
    int marks = 0;
    // Runs on across rows and is not reset, because the packing ignores row ends: with an odd
    // width, the second row starts in the middle of a 3-byte group.
    uint64_t sample = 0;
    for (int64_t y = 0; y < plan.height; ++y)
    {
        for (size_t x = 0; x < width; ++x, ++sample)
        {
            uint8_t const* g = in + (sample / 2) * 3;
            // Bytes 21 43 65 (hex) hold 0x321, from the first byte and the low half of the second,
            // and 0x654, from the high half of the second and the third.
            const uint16_t v =
                sample % 2 == 0 ? uint16_t(g[0] | (g[1] & 0x0F) << 8) : uint16_t(g[1] >> 4 | g[2] << 4);
            // 0x321 becomes 0xC84, written as 0C 84. The largest sample, 4095, becomes 16380,
            // which still fits 14 bits.
            const uint16_t s = uint16_t(v << 2);
            row[2 * x] = uint8_t(s >> 8);
            row[2 * x + 1] = uint8_t(s);
        }
        WriteAll(temporary.fd, row.data(), row.size());
        // Gives exactly 32 marks over the image whatever its height. At 2608 rows the first comes
        // after row 82, as 82 * 32 / 2608 is 1 and 81 * 32 / 2608 is 0.
        for (; marks < int((y + 1) * 32 / plan.height); ++marks)
            mark('+');
    }
    // Flushed before the rename, so the target's name is not given to data that has yet to reach
    // the disk.
    if (::fsync(temporary.fd) != 0)
        Fail(ReportForWrite(errno));
    const int fd = temporary.fd;
    // Given up before close, so the destructor cannot close the descriptor a second time if close
    // fails. The path stays set, and the file is still deleted.
    temporary.fd = -1;
    if (::close(fd) != 0)
        Fail(ReportForWrite(errno));
    if (plat::RenameIntoPlace(temporary.path, target) != 0)
        Fail(kRename);
    // Only now does the destructor lose its claim; on a failed rename the temporary is still
    // removed.
    temporary.path.clear();
}

} // namespace

namespace mrcmrconv
{

// The boundary where exceptions become codes. mark is called without a null test, so the caller
// must pass a function.
int Convert(char const* source, char const* target, void (*mark)(char))
{
    try
    {
        ConvertOrThrow(source, target, mark);
    }
    catch (Failure const& f)
    {
        return f.report;
    }
    catch (std::bad_alloc const&)
    {
        return kMemory;
    }
    catch (std::exception const&)
    {
        // Other standard exceptions, such as random_device failing to deliver, have no code of
        // their own and are reported as a write failure. This handler must follow the one for
        // bad_alloc, which it would otherwise catch too.
        return kWrite;
    }
    return 0;
}

} // namespace mrcmrconv
