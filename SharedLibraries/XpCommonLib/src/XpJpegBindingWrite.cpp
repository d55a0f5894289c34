// The encoding half of the libjpeg binding: the destination manager over an XpAbstractFile, the
// encoder settings, the one compression loop every JPEG writer runs, and the segments and records
// the writers add around a stream.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "XpAbstractFile.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpImageIo.h"
#include "XpJpegBinding.h"
#include "XpJpegWriter.h"

namespace
{

constexpr std::size_t kDestinationBufferBytes = 65536;

// The library sees only `pub`; the callbacks cast `cinfo->dest` back to this struct, so `pub` must
// stay the first member.
struct Destination
{
    jpeg_destination_mgr pub;
    XpAbstractFile* file;
    // Belongs to the caller and must outlive the encode; 0 until a write fails, then the code of
    // the first failure.
    long* result;
    // From the library's image pool: null until InitDestination runs, gone once the image is
    // finished or the compressor destroyed.
    JOCTET* buffer;
};

// A failed write has already ended the encode for the caller; later blocks are dropped so that
// nothing after the gap reaches the file.
void WriteBlock(Destination& dest, std::size_t bytes)
{
    if (bytes == 0 || *dest.result != 0)
    {
        return;
    }
    long long done = 0;
    long code = dest.file->Write(dest.buffer, static_cast<long long>(bytes), &done);
    // A write that reports success but took fewer bytes counts as a failure too, or the stream
    // would have a silent gap.
    if (code == 0 && done != static_cast<long long>(bytes))
    {
        code = xperrFileWriteFailed;
    }
    *dest.result = code;
}

// Runs inside jpeg_start_compress, so each image gets a buffer of its own from the image pool.
void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                   JPOOL_IMAGE, kDestinationBufferBytes));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestinationBufferBytes;
}

// The library's contract is that the whole buffer is written here, whatever `free_in_buffer` says
// at that moment. TRUE tells it that there is room again; returning it after a failed write as
// well lets the library carry on until the caller tests `*result`.
boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    WriteBlock(*dest, kDestinationBufferBytes);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestinationBufferBytes;
    return TRUE;
}

// Writes the partly filled last block: with 65000 bytes free, 536 go out. jpeg_finish_compress
// calls this and jpeg_destroy_compress does not, so an abandoned encode leaves its last partial
// block unwritten.
void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    WriteBlock(*dest, kDestinationBufferBytes - dest->pub.free_in_buffer);
}

} // namespace

void XpJpegSetDestinationManager(j_compress_ptr cinfo, XpAbstractFile& file, long* result)
{
    // The struct comes from the permanent pool, so a second call on the same compressor reuses it
    // and only resets its fields.
    if (cinfo->dest == nullptr)
    {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Destination)));
    }
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->file = &file;
    dest->result = result;
    dest->buffer = nullptr;
}

// `in_color_space` must be set before this call, because jpeg_set_defaults derives the components
// from it. It also resets the quality tables, sampling factors and marker flags, so everything
// else here has to follow it.
void XpJpegApplyEncoderSettings(j_compress_ptr cinfo, int quality)
{
    jpeg_set_defaults(cinfo);
    cinfo->write_JFIF_header = FALSE;
    cinfo->write_Adobe_marker = FALSE;
    // TRUE caps the table entries at 255, which baseline JPEG requires at low qualities.
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    // 4:2:2 chroma.
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 1;
    // A grayscale image has one component, so the loop does nothing for it.
    for (int c = 1; c < cinfo->num_components; ++c)
    {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
}

// Encodes the rows into file and returns 0 or the first code that stopped it. `result` is shared:
// the destination manager sets it from inside library calls, so it is tested after each step that
// may write. Library errors arrive as exceptions, and every path past the size check ends in
// jpeg_destroy_compress.
long XpJpegCompress(XpAbstractFile& file, const XpJpegEncodeSpec& spec, XpJpegRowSource& rows)
{
    if (spec.width < 1 || spec.height < 1 || spec.width > JPEG_MAX_DIMENSION ||
        spec.height > JPEG_MAX_DIMENSION)
    {
        return xperrImageBadParameter;
    }
    // Zeroed, so that destroying is safe whatever point creation reached.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = XpJpegInitErrorManager(errors);
    long result = 0;
    try
    {
        jpeg_create_compress(&cinfo);
        XpJpegSetDestinationManager(&cinfo, file, &result);
        cinfo.image_width = static_cast<JDIMENSION>(spec.width);
        cinfo.image_height = static_cast<JDIMENSION>(spec.height);
        cinfo.input_components = spec.components;
        cinfo.in_color_space = spec.space;
        XpJpegApplyEncoderSettings(&cinfo, static_cast<int>(std::clamp(spec.quality, 0L, 100L)));
        jpeg_start_compress(&cinfo, TRUE);
        if (spec.markers)
        {
            // Extra markers are allowed only between jpeg_start_compress and the first row. An
            // earlier write failure keeps its code over the one returned here.
            const long code = spec.markers(&cinfo);
            if (result == 0)
            {
                result = code;
            }
        }
        long reported = 0;
        for (long y = 0; y < spec.height && result == 0; ++y)
        {
            if (const long code = rows.Ready(y))
            {
                result = code;
                break;
            }
            JSAMPROW row = rows.Row(y);
            if (jpeg_write_scanlines(&cinfo, &row, 1) != 1)
            {
                // `result` is still 0 here unless a write failed, so jpeg_finish_compress then
                // finds rows missing and raises the library error that becomes
                // xperrImageEncodeFailed.
                break;
            }
            if (spec.callback != nullptr)
            {
                const long percent = y * 100 / spec.height;
                // Reports in steps of at least five percent: with 200 rows the first call comes at
                // y = 10 with 5, the last at y = 190 with 95. 100 is never reported, since y stays
                // below the height.
                if (std::labs(percent - reported) > 4)
                {
                    reported = percent;
                    if (spec.callback->ProgressCallback(percent) != 0)
                    {
                        result = xperrImageCancelled;
                    }
                }
            }
        }
        // Finishing with rows missing is a library error, so a stopped or cancelled encode goes
        // straight to the destroy.
        if (result == 0)
        {
            jpeg_finish_compress(&cinfo);
            // Finishing writes the last block, which can fail as well.
            if (result == 0)
            {
                result = file.Flush();
            }
        }
    }
    catch (const XpJpegLibraryError&)
    {
        result = xperrImageEncodeFailed;
    }
    catch (const std::bad_alloc&)
    {
        // Reached by C++ allocations, such as those of the row source; when the library itself
        // runs out of memory it uses its error exit and ends up as xperrImageEncodeFailed.
        result = xperrNoMemory;
    }
    jpeg_destroy_compress(&cinfo);
    return result;
}

namespace
{

constexpr unsigned char kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// The 12 signature bytes, then the chunk's number and the chunk count, one byte each.
constexpr std::size_t kIccHeaderBytes = 14;
constexpr std::size_t kIccChunkBytes = kXpJpegMaxMarkerData - kIccHeaderBytes; // 65519
constexpr std::size_t kMaxIccChunks = 255;

// The TIFF header of the Exif block: SOI, APP1 marker and length, "Exif" and two zeros.
constexpr long long kExifTiffHeaderAt = 12;
constexpr long long kExifDataAt = 6; // the APP1 data: after SOI, the marker and its length
constexpr std::size_t kScreennailHeaderBytes = 32;

// Stores byte by byte, so the result does not depend on the host's byte order: 640 becomes 80 02
// 00 00.
void Put32Le(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

// An empty file is no error: it leaves `bytes` empty, and XpJpegWriteIccChunks then writes
// nothing. The largest profile accepted is 255 * 65519 = 16707345 bytes. After any failure `bytes`
// is empty, never half filled.
long XpJpegReadProfile(XpAbstractFile& profile, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    const long long size = profile.GetSize();
    if (size <= 0)
    {
        return 0;
    }
    // The chunk count is one byte.
    if (size > static_cast<long long>(kMaxIccChunks * kIccChunkBytes))
    {
        return xperrImageBadParameter;
    }
    try
    {
        bytes.resize(static_cast<std::size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    long long done = 0;
    long result = profile.Seek(0, XpAbstractFile::seekBegin);
    if (result == 0)
    {
        result = profile.Read(bytes.data(), size, &done);
    }
    if (result == 0 && done != size)
    {
        result = xperrFileEndOfFile;
    }
    if (result != 0)
    {
        bytes.clear();
    }
    return result;
}

// The length field counts its own two bytes and has 16 bits, so n may be at most 65533; nothing
// here checks that, the callers keep to it.
long XpJpegWriteSegment(XpAbstractFile& file, int marker, const unsigned char* data, std::size_t n)
{
    const std::size_t length = n + 2;
    const unsigned char head[4] = {0xFF, static_cast<unsigned char>(marker), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length & 0xFF)};
    if (long result = file.Write(head, sizeof head, nullptr))
    {
        return result;
    }
    return file.Write(data, static_cast<long long>(n), nullptr);
}

long XpJpegWriteIccChunks(XpAbstractFile& file, const std::vector<unsigned char>& bytes)
{
    // Rounds up: 70000 bytes give two chunks, of 65519 and 4481 bytes.
    const std::size_t count = (bytes.size() + kIccChunkBytes - 1) / kIccChunkBytes;
    // One buffer serves all chunks. Signature and count stay in place; the loop replaces only the
    // number, which starts at 1, and the data.
    std::vector<unsigned char> chunk(std::min(bytes.size(), kIccChunkBytes) + kIccHeaderBytes);
    std::memcpy(chunk.data(), kIccSignature, sizeof kIccSignature);
    chunk[13] = static_cast<unsigned char>(count);
    for (std::size_t j = 0; j < count; ++j)
    {
        const std::size_t at = j * kIccChunkBytes;
        const std::size_t n = std::min(kIccChunkBytes, bytes.size() - at);
        chunk[12] = static_cast<unsigned char>(j + 1);
        std::memcpy(chunk.data() + kIccHeaderBytes, bytes.data() + at, n);
        if (long result = XpJpegWriteSegment(file, JPEG_APP0 + 2, chunk.data(), kIccHeaderBytes + n))
        {
            return result;
        }
    }
    return 0;
}

// Splices the metadata in between the SOI of an already encoded stream and the rest of it. APP1
// must come directly after the SOI, because XpJpegAppendScreennailRecord later rewrites it at the
// fixed offset 6.
long XpJpegWriteHeadAndBody(XpAbstractFile& file, XpMemoryFile& body, XpMemoryFile& app1,
                            const std::vector<unsigned char>& iccBytes)
{
    constexpr long long kSoiBytes = 2; // FF D8
    const unsigned char* stream = body.GetBuffer();
    if (body.GetSize() < kSoiBytes || stream[0] != 0xFF || stream[1] != 0xD8)
    {
        return xperrImageEncodeFailed;
    }
    if (long result = file.Write(stream, kSoiBytes, nullptr))
    {
        return result;
    }
    // An Exif block too large for one segment is left out, and the image is written without it.
    if (app1.GetSize() > 0 && app1.GetSize() <= kXpJpegMaxMarkerData)
    {
        if (long result = XpJpegWriteSegment(file, JPEG_APP0 + 1, app1.GetBuffer(),
                                             static_cast<std::size_t>(app1.GetSize())))
        {
            return result;
        }
    }
    if (long result = XpJpegWriteIccChunks(file, iccBytes))
    {
        return result;
    }
    return file.Write(stream + kSoiBytes, body.GetSize() - kSoiBytes, nullptr);
}

// Appends a 32-byte header and the stream to the finished file, then points the Exif tag at them.
// Both memory files are changed: `stream` loses its first byte, so it must not be empty and is no
// longer a readable JPEG afterwards, and `app1` receives the new offset.
long XpJpegAppendScreennailRecord(XpAbstractFile& file, XpMemoryFile& stream, XpSizeTemplate<long> size,
                                  XpMemoryFile& app1)
{
    const long long length = stream.GetSize();
    if (long result = file.Seek(0, XpAbstractFile::seekEnd))
    {
        return result;
    }
    // Taken after the seek to the end, so this is where the record's header starts.
    const long long position = file.GetCurrentPosition();
    // Length at 0, width and height at 4 and 8 and again at 20 and 24; the other bytes stay zero.
    unsigned char header[kScreennailHeaderBytes] = {};
    Put32Le(header, static_cast<std::uint32_t>(length));
    Put32Le(header + 4, static_cast<std::uint32_t>(size.w));
    Put32Le(header + 8, static_cast<std::uint32_t>(size.h));
    Put32Le(header + 20, static_cast<std::uint32_t>(size.w));
    Put32Le(header + 24, static_cast<std::uint32_t>(size.h));
    if (long result = file.Write(header, sizeof header, nullptr))
    {
        return result;
    }
    // The stream hides behind the image: its SOI must not read as the start of another JPEG.
    stream.GetBuffer()[0] = 0;
    if (long result = file.Write(stream.GetBuffer(), length, nullptr))
    {
        return result;
    }
    // The tag is re-pointed in the copy of the Exif block and the block written again over itself,
    // so a file open for writing only is enough.
    if (XpTiffTagManager::SetScreennailInfoOffset(
            app1, kExifTiffHeaderAt - kExifDataAt, static_cast<unsigned long>(position - kExifTiffHeaderAt),
            static_cast<unsigned long>(length + kScreennailHeaderBytes)) == 0 &&
        file.Seek(kExifDataAt, XpAbstractFile::seekBegin) == 0)
    {
        // Offsets in the tag count from the TIFF header at 12, so a record at 500000 is stored as
        // 499988. The outcome of this rewrite does not affect the return value.
        file.Write(app1.GetBuffer(), app1.GetSize(), nullptr);
        file.Seek(0, XpAbstractFile::seekEnd);
    }
    return 0;
}
