#include "XpJpegBinding.h"

#include <cstring>

#include <jerror.h>

#include "XpAbstractFile.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"

namespace
{

constexpr size_t kInputBufferSize = 65536;
constexpr unsigned char kMarkerSoi = 0xD8;

[[noreturn]] void throwingErrorExit(j_common_ptr cinfo)
{
    throw XpJpegLibraryError{cinfo->err->msg_code};
}

void silentOutputMessage(j_common_ptr)
{
}

// Exactly `size` bytes: a short read is the end of the file.
long readExactly(XpAbstractFile& file, void* buffer, long long size)
{
    long long done = 0;
    if (long result = file.Read(buffer, size, &done))
    {
        return result;
    }
    return done == size ? 0L : static_cast<long>(xperrFileEndOfFile);
}

// A big-endian segment length, read without touching the file's byte-order setting.
long readLength(XpAbstractFile& file, unsigned& length)
{
    unsigned char bytes[2];
    if (long result = readExactly(file, bytes, 2))
    {
        return result;
    }
    length = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
    return 0;
}

bool isAppMarker(unsigned char marker)
{
    return marker >= 0xE0 && marker <= 0xEF;
}

struct SourceManager
{
    jpeg_source_mgr pub;
    XpAbstractFile* file;
    JOCTET* buffer;
    long long delivered; // file bytes handed to the library
    bool atEnd;          // the buffer holds the end marker that stands for the end of the file
    long long scanStart; // bytes consumed when the first scan began
    void (*libraryEmitMessage)(j_common_ptr, int);
};

long long consumedBytes(const SourceManager& source)
{
    return source.atEnd ? source.delivered
                        : source.delivered - static_cast<long long>(source.pub.bytes_in_buffer);
}

void initSource(j_decompress_ptr)
{
}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<SourceManager*>(cinfo->src);
    long long done = 0;
    // A read that ends at the end of the file may still deliver bytes; only an empty one counts.
    source->file->Read(source->buffer, static_cast<long long>(kInputBufferSize), &done);
    source->atEnd = done <= 0;
    if (source->atEnd)
    {
        // The stream ends where the file does: what was decoded so far stands, the rest stays
        // as the library leaves it.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        done = 2;
    }
    else
    {
        source->delivered += done;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<size_t>(done);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
    {
        return;
    }
    jpeg_source_mgr* source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer))
    {
        count -= static_cast<long>(source->bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr)
{
}

// Where the data runs dry the library decodes on with zero coefficients, at the full cost of the
// rest of the frame (up to the next restart marker, if any). A Huffman decoder warns when it meets
// a marker too early; an arithmetic one reads zeros there by the standard's convention, so only
// the end of the file tells that its data ran out.
void emitMessageBoundingFrame(j_common_ptr common, int level)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const auto* source = reinterpret_cast<const SourceManager*>(cinfo->src);
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) &&
        cinfo->output_scanline < cinfo->output_height)
    {
        const unsigned long long pixels =
            static_cast<unsigned long long>(cinfo->image_width) * cinfo->image_height;
        const unsigned long long scanBytes =
            static_cast<unsigned long long>(consumedBytes(*source) - source->scanStart);
        if ((pixels + kXpJpegMaxPixelsPerScanByte - 1) / kXpJpegMaxPixelsPerScanByte > scanBytes)
        {
            throw XpJpegLibraryError{code};
        }
    }
    source->libraryEmitMessage(common, level);
}

} // namespace

jpeg_error_mgr* XpJpegInitErrorManager(jpeg_error_mgr& manager)
{
    jpeg_std_error(&manager);
    manager.error_exit = throwingErrorExit;
    manager.output_message = silentOutputMessage;
    return &manager;
}

long XpJpegCheckMarkers(XpAbstractFile& file)
{
    unsigned char bytes[2];
    if (long result = readExactly(file, bytes, 2))
    {
        return result;
    }
    if (bytes[0] != 0xFF || bytes[1] != kMarkerSoi)
    {
        return xperrImageBadFormat;
    }
    for (;;)
    {
        if (long result = readExactly(file, bytes, 2))
        {
            return result;
        }
        if (bytes[0] != 0xFF)
        {
            return xperrImageBadFormat;
        }
        if (!isAppMarker(bytes[1]))
        {
            return 0;
        }
        unsigned length = 0;
        if (long result = readLength(file, length))
        {
            return result;
        }
        // The length counts its own two bytes; less would step backwards, for ever.
        if (length < 2)
        {
            return xperrImageBadFormat;
        }
        if (long result = file.Seek(static_cast<long long>(length) - 2, XpAbstractFile::seekCurrent))
        {
            return result;
        }
    }
}

long XpJpegSeekToTiffPart(XpAbstractFile* file, long long offset)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (long result = file->Seek(offset, XpAbstractFile::seekBegin))
    {
        return result;
    }
    if (long result = XpJpegCheckMarkers(*file))
    {
        return result;
    }
    if (long result = file->Seek(offset + 2, XpAbstractFile::seekBegin))
    {
        return result;
    }
    // The marker check has vouched for the run of APPn segments and their lengths.
    for (;;)
    {
        unsigned char marker[2];
        if (long result = readExactly(*file, marker, 2))
        {
            return result;
        }
        if (marker[0] != 0xFF || !isAppMarker(marker[1]))
        {
            return xperrImageTagNotFound;
        }
        unsigned length = 0;
        if (long result = readLength(*file, length))
        {
            return result;
        }
        long long skip = static_cast<long long>(length) - 2;
        // Only a segment that holds the whole "Exif\0\0" prefix can be the Exif block.
        if (marker[1] == JPEG_APP0 + 1 && length >= 8)
        {
            unsigned char prefix[6];
            if (long result = readExactly(*file, prefix, 6))
            {
                return result;
            }
            if (std::memcmp(prefix, "Exif", 4) == 0)
            {
                return 0;
            }
            skip = static_cast<long long>(length) - 8;
        }
        if (long result = file->Seek(skip, XpAbstractFile::seekCurrent))
        {
            return result;
        }
    }
}

long XpJpegSetSourceManager(j_decompress_ptr cinfo, XpAbstractFile& file)
{
    const long long position = file.GetCurrentPosition();
    const long check = XpJpegCheckMarkers(file);
    if (long result = file.Seek(position, XpAbstractFile::seekBegin))
    {
        return check != 0 ? check : result;
    }
    if (check != 0)
    {
        return check;
    }
    // The permanent pool lives as long as the decompressor, whatever the library aborts.
    auto* source = static_cast<SourceManager*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceManager)));
    source->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
    source->file = &file;
    source->delivered = 0;
    source->atEnd = false;
    source->scanStart = 0;
    source->libraryEmitMessage = nullptr;
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    cinfo->src = &source->pub;
    return 0;
}

void XpJpegBoundFrameByScanData(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<SourceManager*>(cinfo->src);
    source->scanStart = consumedBytes(*source);
    source->libraryEmitMessage = cinfo->err->emit_message;
    cinfo->err->emit_message = emitMessageBoundingFrame;
}

bool XpJpegWithinArithmeticBudget(j_decompress_ptr cinfo)
{
    if (!cinfo->arith_code)
    {
        return true;
    }
    const unsigned long long frame = static_cast<unsigned long long>(cinfo->image_width) * cinfo->image_height;
    const unsigned long long output =
        static_cast<unsigned long long>(cinfo->output_width) * cinfo->output_height;
    const long long maxFrame = cinfo->progressive_mode ? kXpJpegMaxArithmeticOutputPixels
                                                       : kXpJpegMaxArithmeticSequentialFramePixels;
    return output <= static_cast<unsigned long long>(kXpJpegMaxArithmeticOutputPixels) &&
           frame <= static_cast<unsigned long long>(maxFrame);
}
