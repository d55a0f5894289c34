// JPEG writing: the file layout, the rebuilt Exif tree, the thumbnail, the ICC chunks and the
// screennail record, for RGB and YCbCr pixmaps; checked against libjpeg and Debian's tools.

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../src/XpExifRebuild.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoJpegYCbCr.h"
#include "XpJpegTestSupport.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

// Passed to each writer these tests build with a software name. It comes back as tag 305, and as
// the model (272) too when no source tree is given, so the checks compare both with this constant.
const char* const kSoftware = "Tavu Mireal Test";
// Nineteen characters, hence 20 bytes with the terminating NUL, which is the size CameraTags gives
// the date field of its face block. It lies in the past so that a date kept from the source can be
// told from one written at the time of the store.
const char* const kOldDate = "2019:05:06 07:08:09";

// ---- Pixmaps ---------------------------------------------------------------------------------------

template <class Pixmap, class Fill>
std::unique_ptr<Pixmap> MakePixmap(long w, long h, Fill fill)
{
    // Calls fill(pixel, x, y) once for each pixel, with the pixel by reference. The line pointer
    // is fetched anew for each row, so nothing is assumed about padding between rows. EXPECT is
    // used because gtest's fatal ASSERT macros need a function returning void, and this one
    // returns the pixmap.
    auto pixmap = std::make_unique<Pixmap>();
    EXPECT_EQ(pixmap->Create(w, h), 0);
    for (long y = 0; y < h; ++y)
    {
        auto* line = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < w; ++x)
        {
            fill(line[x], x, y);
        }
    }
    return pixmap;
}

std::unique_ptr<XpPixmapRGB8> Gradient(long w, long h)
{
    // Red grows with x and green with y, so a shifted, cropped or transposed picture differs from
    // the source. With w = 300 the last column gets 299 * 255 / 300 = 254; the division keeps both
    // below 255. Blue follows the diagonal and wraps from 255 to 0.
    return MakePixmap<XpPixmapRGB8>(w, h,
                                    [&](auto& p, long x, long y)
                                    {
                                        p.r = static_cast<unsigned char>(x * 255 / w);
                                        p.g = static_cast<unsigned char>(y * 255 / h);
                                        p.b = static_cast<unsigned char>((x + y) & 0xFF);
                                    });
}

std::unique_ptr<XpPixmapRGB8> Flat(long w, long h, unsigned char r, unsigned char g, unsigned char b)
{
    return MakePixmap<XpPixmapRGB8>(w, h, [&](auto& p, long, long) { p.r = r, p.g = g, p.b = b; });
}

std::unique_ptr<XpPixmapYCbCr444> FlatYCbCr(long w, long h, unsigned char y, unsigned char cb,
                                            unsigned char cr)
{
    // The samples are stored as given, with no colour conversion, so a decoded result depends only
    // on what the writer does with them.
    return MakePixmap<XpPixmapYCbCr444>(w, h, [&](auto& p, long, long) { p.y = y, p.cb = cb, p.cr = cr; });
}

// ---- Decoding with libjpeg ------------------------------------------------------------------------

struct Decoded
{
    long width = 0;
    long height = 0;
    int components = 0;
    std::vector<unsigned char> pixels; // RGB
    // The colour space of the stored samples as libjpeg reports it from the header; pixels are
    // converted to RGB whatever this says.
    J_COLOR_SPACE coded = JCS_UNKNOWN;
    bool jfif = false;
    bool adobe = false;
    // One row per component: horizontal factor first, then vertical. Rows of components the stream
    // does not have stay zero.
    int sampling[3][2] = {};

    const unsigned char* At(long x, long y) const
    {
        // Rows are packed without padding, three bytes a pixel. There is no range check: x must be
        // below width and y below height. In a 300 pixel wide image, At(2, 1) is byte (300 + 2) *
        // 3 = 906.
        return &pixels[static_cast<std::size_t>((y * width + x) * 3)];
    }
};

void ThrowingExit(j_common_ptr cinfo)
{
    // libjpeg requires that error_exit does not return to it, and its default handler ends the
    // process. Throwing instead turns a refused stream into an exception that fails one test and
    // carries libjpeg's own message.
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    throw std::runtime_error(message);
}

// Throws std::runtime_error for a stream libjpeg refuses.
Decoded Decode(const unsigned char* data, std::size_t size)
{
    Decoded out;
    // The zeroed struct matters for the catch block below: if jpeg_create_decompress throws before
    // it has set up its memory manager, jpeg_destroy_decompress finds a null manager and has
    // nothing to free.
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowingExit;
    try
    {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
        // These fields are filled by jpeg_read_header. With neither a JFIF nor an Adobe marker,
        // libjpeg has to derive the colour space of a three-component image from the component
        // ids, so the value checked by the tests also covers files without those markers.
        out.coded = cinfo.jpeg_color_space;
        out.jfif = cinfo.saw_JFIF_marker;
        out.adobe = cinfo.saw_Adobe_marker;
        out.components = cinfo.num_components;
        // Limited to three because sampling has three rows; a CMYK stream would have a fourth
        // component.
        for (int c = 0; c < cinfo.num_components && c < 3; ++c)
        {
            out.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
            out.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
        }
        // Has to stand between the two calls: jpeg_read_header sets a default output colour space,
        // and jpeg_start_decompress fixes the conversion from the value it finds.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        out.width = cinfo.output_width;
        out.height = cinfo.output_height;
        // The output size is final only after jpeg_start_decompress, so the buffer is sized here.
        // A 300 x 200 image takes 300 * 200 * 3 = 180000 bytes.
        out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 3));
        while (cinfo.output_scanline < cinfo.output_height)
        {
            // jpeg_read_scanlines advances output_scanline itself, so both the loop condition and
            // the row address move on without a counter of their own.
            JSAMPROW row = &out.pixels[static_cast<std::size_t>(cinfo.output_scanline * out.width * 3)];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    catch (...)
    {
        // libjpeg's memory is not tied to the scope of cinfo, so it is released before the
        // exception goes on to the caller.
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

Decoded Decode(const Bytes& bytes)
{
    return Decode(bytes.data(), bytes.size());
}

// ---- File structure --------------------------------------------------------------------------------

struct Segment
{
    unsigned marker;
    std::size_t at;     // of the marker
    std::size_t length; // of the data after the length field
    // Points into the vector given to Segments, so that vector must outlive the segment and must
    // not be resized meanwhile.
    const unsigned char* data;
};

// The marker segments up to and including SOS.
std::vector<Segment> Segments(const Bytes& jpeg)
{
    std::vector<Segment> out;
    // Starts behind the two bytes of SOI, which has no length field. The walk ends at SOS, at a
    // byte that is not 0xFF, or when fewer than four bytes are left; an empty file thus gives an
    // empty list.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF)
    {
        const unsigned marker = jpeg[at + 1];
        // The length field is big-endian and counts its own two bytes but not the marker. A field
        // of 00 43 is 67, so 65 data bytes follow, and the next marker lies 4 + 65 = 69 bytes on.
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]) - 2;
        out.push_back({marker, at, length, &jpeg[at + 4]});
        // Entropy-coded data follows the SOS header without a length, so the walk from segment to
        // segment cannot go further. The SOS entry is already in the list, since EndOfImage starts
        // from it.
        if (marker == 0xDA)
        {
            break;
        }
        at += 4 + length;
    }
    return out;
}

// The end of the entropy-coded data: just after the first EOI behind SOS.
std::size_t EndOfImage(const Bytes& jpeg)
{
    // Needs a file with at least one segment, because it uses the last one. Starting behind the
    // SOS header skips the EOI of the thumbnail inside APP1. Within the coded data a 0xFF byte is
    // followed by a stuffed 00, so the pair FF D9 can only be the marker. Returns 0 if no EOI is
    // found.
    const auto segments = Segments(jpeg);
    std::size_t at = segments.back().at + 4 + segments.back().length;
    for (; at + 1 < jpeg.size(); ++at)
    {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xD9)
        {
            return at + 2;
        }
    }
    return 0;
}

std::uint32_t Le32(const unsigned char* p)
{
    // Put together byte by byte, so neither the alignment of p nor the byte order of the host
    // matters. Only the top byte needs the cast: shifted by 24 as an int, a value from 0x80 up
    // would reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// The tag tree of a written file, read from the TIFF header at byte 12.
std::unique_ptr<XpTiffTagManager> ReadTags(const Bytes& jpeg)
{
    // Byte 12 is 2 for SOI, 2 for the APP1 marker, 2 for its length and 6 for "Exif" with two zero
    // bytes. This holds only while APP1 is the first segment. Callers check for a null result
    // before using the tree.
    auto tags = std::make_unique<XpTiffTagManager>();
    XpMemoryFile file;
    Fill(file, jpeg, 12);
    if (!tags->Load(file))
    {
        return nullptr;
    }
    return tags;
}

// The thumbnail bytes IFD1 points at.
Bytes Thumbnail(const Bytes& jpeg, const XpTiffTagManager& tags)
{
    const XpTiffTagIFD* ifd1 = tags.GetNthIFD(1);
    if (ifd1 == nullptr)
    {
        return {};
    }
    // Tags 513 and 514 are the offset and length of the JPEG thumbnail. The offset counts from the
    // TIFF header, not from the start of the file, hence the 12.
    const std::size_t at = 12 + ifd1->FindLong(513, false);
    const std::size_t length = ifd1->FindLong(514, false);
    // Offsets that reach past the end of the file give an empty result, which Decode then refuses,
    // rather than iterators beyond the vector.
    if (at + length > jpeg.size())
    {
        return {};
    }
    return Bytes(jpeg.begin() + static_cast<long>(at), jpeg.begin() + static_cast<long>(at + length));
}

// ---- Source tag trees ------------------------------------------------------------------------------

XpTiffTagIFD* AddSubIfd(XpTiffTagIFD* parent, unsigned short tag)
{
    // A sub-IFD hangs in its parent through a pointer tag: the new directory goes into the tag
    // data, and that goes into the parent. The returned pointer lets the caller go on filling the
    // directory after it has joined the tree; it is not for the caller to delete.
    auto* pointer = new XpTiffTagDataIFD(tag);
    auto* ifd = new XpTiffTagIFD;
    pointer->AddIFD(ifd);
    parent->AddTagData(pointer);
    return ifd;
}

// Options for CameraTags. The defaults describe a camera file with a maker note but without face
// information or a stored screennail size. The face and screennail fields have an effect only
// while makerNote is true, as they become maker note tags.
struct Camera
{
    bool makerNote = true;
    long faceWidth = 0; // face information recorded for this frame size; 0: none
    long faceHeight = 0;
    bool faceBigEndian = false;
    bool screennailSize = false; // 0xB02C of 1920 x 1280
    // Written to both IFD0 and IFD1. OrientationForEachDirection sets another value so that a tag
    // left over from the source can be recognised.
    unsigned short orientation = 6;
};

// A tree as a camera JPEG holds it.
XpSharedPtr<XpTiffTagManager> CameraTags(const Camera& c = Camera())
{
    // Holds examples of what the writer drops, renews and keeps: 256, 257, 259 and 34675 have to
    // go, 306 gets a new date, and 270 to 272 survive. A tag added or removed here usually needs
    // its counterpart in RebuildsTheSourceTreeWithoutChangingIt.
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(270, "A cat");
    ifd0->AddAscii(271, "TAVU CAMERAS");
    ifd0->AddAscii(272, "TV-7");
    ifd0->AddShort(274, c.orientation);
    ifd0->AddLong(256, 4000);
    ifd0->AddLong(257, 3000);
    ifd0->AddShort(259, 1);
    ifd0->AddLong(34675, 7); // a stale profile pointer
    ifd0->AddAscii(306, kOldDate);
    XpTiffTagIFD* exif = AddSubIfd(ifd0, 34665);
    exif->AddAscii(36867, kOldDate);
    // Expected to be gone after the store, whereas the exposure time in the next line has to
    // survive as 1/125.
    exif->AddShort(0xA300, 3);
    exif->AddRational(33434, 1, 125);
    if (c.makerNote)
    {
        auto* pointer = new XpTiffTagDataIFD(37500);
        auto* note = new XpTiffTagIFD;
        note->SetMakerNote(true);
        note->AddLong(0x0002, 1);
        note->AddLong(0x2002, 3);
        // Stands for the screennail data of the source file. After a store, tag 0x2001 must either
        // cover the new record or be absent; these 64 bytes must not come through.
        const Bytes old(64, 0x55);
        note->AddUndefined(0x2001, old.data(), static_cast<unsigned long>(old.size()));
        note->AddLong(0xB02B, 9);
        if (c.faceWidth > 0)
        {
            // The byte order of this block is its own, announced by its first two bytes, and
            // independent of the order of the tree around it. The date goes in before the frame
            // size. FaceInformationDatedOrDropped reads the date back at byte 6, so a change of
            // the layout has to be made there as well.
            TiffBuilder face(c.faceBigEndian);
            const unsigned char order = c.faceBigEndian ? 'M' : 'I';
            face.u8(order), face.u8(order);
            face.pad(6);
            face.text(kOldDate, 20);
            face.u16(static_cast<unsigned>(c.faceWidth));
            face.u16(static_cast<unsigned>(c.faceHeight));
            face.pad(80);
            note->AddUndefined(0x3000, face.bytes.data(), static_cast<unsigned long>(face.size()));
        }
        if (c.screennailSize)
        {
            auto* size = new XpTiffTagData<XpTiffTagTypeLong>(0xB02C, 2);
            // The height comes first: index 0 holds 1280 and index 1 holds 1920, which
            // ScreennailSizes expects back as a width of 1920 and a height of 1280.
            size->SetData(1280, 0);
            size->SetData(1920, 1);
            note->AddTagData(size);
        }
        pointer->AddIFD(note);
        exif->AddTagData(pointer);
    }
    XpTiffTagIFD* interop = AddSubIfd(exif, 40965);
    interop->AddAscii(1, "R98");
    tags->GetRootIFD()->AddIFD(ifd0);
    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddAscii(271, "TAVU CAMERAS");
    ifd1->AddShort(274, c.orientation);
    // An offset without the matching length tag 514, and with no thumbnail behind it. A written
    // file can only pass the thumbnail checks if the writer sets both tags anew.
    ifd1->AddLong(513, 1234);
    tags->GetRootIFD()->AddIFD(ifd1);
    // A third directory, there to be dropped: a rebuilt tree has exactly two, one for the image
    // and one for the thumbnail.
    auto* ifd2 = new XpTiffTagIFD;
    ifd2->AddLong(256, 1);
    tags->GetRootIFD()->AddIFD(ifd2);
    return tags;
}

XpSharedPtr<XpTiffTagManager> NoTags()
{
    // An empty pointer, which makes the writers build a new tree instead of working from a source.
    return XpSharedPtr<XpTiffTagManager>();
}

// ---- Storing ----------------------------------------------------------------------------------------

struct StoreArgs
{
    XpSharedPtr<XpTiffTagManager> tags;
    // All zeros stands for the whole pixmap. Otherwise right and bottom are exclusive, so {500,
    // 500, 1500, 1500} is 1000 x 1000.
    XpRectTemplate<long> rect{0, 0, 0, 0};
    long direction = 0;
    // This pointer, like size and callback below, is only borrowed: the object must live until the
    // store has returned. Null means no profile.
    XpAbstractFile* profile = nullptr;
    bool dropScreennailSize = false;
    // The size of the written image; null leaves the pixels of the rectangle unscaled.
    XpSizeTemplate<long>* size = nullptr;
    XpImageIoProgressCallback* callback = nullptr;
};

long StoreRgb(XpImageIoJpeg& writer, XpPixmapRGB8* pixmap, const StoreArgs& a, Bytes& out)
{
    XpMemoryFile file;
    const long result =
        writer.Store(pixmap, a.tags, &file, a.callback, a.rect, static_cast<xpRotateDirection>(a.direction),
                     a.profile, a.dropScreennailSize, a.size);
    // Copied whatever the result, so that a caller can check how much a failed store left in the
    // file.
    out = Contents(file);
    return result;
}

Bytes StoreRgb(XpPixmapRGB8* pixmap, const StoreArgs& a = StoreArgs(), bool adobeRgb = false)
{
    // For tests that need a good file and do not look at the code: a failure is recorded here, and
    // the bytes come back regardless. Tests that expect an error use the overload above, which
    // takes the writer and returns the result.
    XpImageIoJpeg writer(adobeRgb, 90, kSoftware);
    Bytes out;
    EXPECT_EQ(StoreRgb(writer, pixmap, a, out), 0);
    return out;
}

Bytes StoreYCbCr(XpPixmapYCbCr444* pixmap, const StoreArgs& a = StoreArgs(), bool adobeRgb = false)
{
    // Takes the same arguments and quality as the short StoreRgb, so that one StoreArgs can be run
    // through both writers and checked in the same loop.
    XpImageIoJpegYCbCr writer(adobeRgb, 90, kSoftware);
    XpMemoryFile file;
    EXPECT_EQ(writer.Store(pixmap, a.tags, &file, a.callback, a.rect,
                           static_cast<xpRotateDirection>(a.direction), a.profile, a.dropScreennailSize,
                           a.size),
              0);
    return Contents(file);
}

// A profile of n bytes: an ICC header with the size, then a counting pattern.
Bytes FakeProfile(std::size_t n)
{
    // Needs n of at least 40, as the signature below fills bytes 36 to 39.
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The term i >> 8 keeps the pattern from repeating every 256 bytes: byte 44 is 308 mod 256
        // = 52, but byte 300 is 2101 mod 256 = 53. Chunks put together in the wrong order would
        // therefore not equal the profile.
        bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    }
    // The ICC header starts with the profile size in big-endian order; 200000 becomes 00 03 0D 40.
    // The signature "acsp" at byte 36 is what marks the data as an ICC profile.
    bytes[0] = static_cast<unsigned char>(n >> 24), bytes[1] = static_cast<unsigned char>(n >> 16);
    bytes[2] = static_cast<unsigned char>(n >> 8), bytes[3] = static_cast<unsigned char>(n);
    std::memcpy(&bytes[36], "acsp", 4);
    return bytes;
}

// ---- Tools -----------------------------------------------------------------------------------------

#define REQUIRE_TOOL(name)                                                                                   \
    if (!HaveTool(name))                                                                                     \
    {                                                                                                        \
        GTEST_SKIP() << name << " is not installed (Debian package: " << PackageOf(name) << ")";             \
    }

const char* PackageOf(const std::string& tool)
{
    // Most tools come in a package of the same name. The result may point into the argument, so it
    // is valid only as long as that string; in REQUIRE_TOOL the temporary lives until the whole
    // message has been streamed.
    return tool == "djpeg" ? "libjpeg-turbo-progs" : tool.c_str();
}

std::string Quote(const std::string& path)
{
    // Keeps a path with spaces or other special characters one word for the shell. The path itself
    // must not contain a single quote.
    return "'" + path + "'";
}

// key -> value of `exiv2 -pa` (the value column as printed).
std::map<std::string, std::string> Exiv2Values(const std::string& path)
{
    std::map<std::string, std::string> values;
    bool ok = false;
    const std::string out = RunTool("exiv2 -pa " + Quote(path), &ok);
    // A failed run is recorded, but the output is still parsed; the map may then be empty, and
    // lookups in it must allow for that.
    EXPECT_TRUE(ok) << out;
    std::size_t at = 0;
    while (at < out.size())
    {
        std::size_t end = out.find('\n', at);
        // The last line may lack its newline; end + 1 then lies past the output and ends the loop.
        if (end == std::string::npos)
        {
            end = out.size();
        }
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // key, type, count, value
        std::size_t p = 0;
        std::string fields[3];
        // Splits off key, type and count, each ended by a space. For "Exif.Image.Make  Ascii  5
        // TAVU" the loop stops with p on the space behind the 5. A line with fewer fields sets p
        // to npos and is skipped below.
        for (std::string& field : fields)
        {
            p = line.find_first_not_of(' ', p);
            const std::size_t q = line.find(' ', p);
            if (p == std::string::npos || q == std::string::npos)
            {
                p = std::string::npos;
                break;
            }
            field = line.substr(p, q - p);
            p = q;
        }
        if (p == std::string::npos)
        {
            continue;
        }
        // The value runs to the end of the line, because it may contain spaces itself, as "right,
        // top" does. If nothing but spaces is left, the key is stored with an empty string, so it
        // still counts as present.
        p = line.find_first_not_of(' ', p);
        values[fields[0]] = p == std::string::npos ? std::string() : line.substr(p);
    }
    return values;
}

// `djpeg -pnm` of the bytes: the width and height of the PPM it prints, or 0 x 0.
std::pair<long, long> DjpegSize(const xptest::TempFolder& folder, const Bytes& jpeg, const std::string& name)
{
    const std::string path = folder.Path(name);
    WriteFileBytes(path, jpeg);
    bool ok = false;
    const std::string out = RunTool("djpeg -pnm " + Quote(path), &ok);
    long w = 0;
    long h = 0;
    // Only the text header at the start of the output is parsed, so the binary samples behind it
    // do no harm. A space in the format also matches the newline after P6. A greyscale result
    // would begin with P5, fail to match and give 0 x 0.
    if (!ok || std::sscanf(out.c_str(), "P6 %ld %ld", &w, &h) != 2)
    {
        return {0, 0};
    }
    return {w, h};
}

// The stream libjpeg itself makes of the RGB pixels with the writers' settings.
Bytes BareEncode(const unsigned char* rgb, long w, long h, int quality)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowingExit;
    // With a null buffer and size 0, jpeg_mem_dest allocates the memory itself and enlarges it as
    // needed. The pointer and size are final only after jpeg_finish_compress, and the buffer has
    // to be released with free, not delete.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Comes after the input description because libjpeg derives its default coded colour space
    // from in_color_space, and before jpeg_start_compress, which takes over the settings.
    xptest::SetWriterEncodeSettings(cinfo, quality);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // The cast is needed because libjpeg's row type is not const; while compressing it only
        // reads the samples. The rows must be packed at w * 3 bytes.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * w * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The frame from the first DQT on (the part every writer's stream shares).
Bytes Frame(const Bytes& jpeg)
{
    // Leaves out SOI and the APPn segments, which differ between a full store and a bare encode,
    // and ends behind EOI, so a screennail record is not included. Without a quantisation table
    // the result is empty.
    for (const Segment& s : Segments(jpeg))
    {
        if (s.marker == 0xDB)
        {
            return Bytes(jpeg.begin() + static_cast<long>(s.at),
                         jpeg.begin() + static_cast<long>(EndOfImage(jpeg)));
        }
    }
    return {};
}

double MeanError(const Decoded& d, const XpPixmapRGB8& p)
{
    // The mean absolute difference per channel over the decoded area. The pixmap has to be at
    // least as large as the decoded image, which must not be empty, because the sum is divided by
    // its sample count.
    double sum = 0;
    for (long y = 0; y < d.height; ++y)
    {
        for (long x = 0; x < d.width; ++x)
        {
            const auto& s = p.GetPlane0()->GetLine(y)[x];
            const unsigned char* o = d.At(x, y);
            sum += std::abs(o[0] - s.r) + std::abs(o[1] - s.g) + std::abs(o[2] - s.b);
        }
    }
    return sum / (3.0 * double(d.width * d.height));
}

// Gives the same answer to every report and keeps the percentages in order. An answer of 0 lets
// the store go on; the tests use 1 and xperrImageCancelled to stop it, and both end in
// xperrImageCancelled.
class Progress : public XpImageIoProgressCallback
{
public:
    explicit Progress(long answer) : m_answer(answer) {}
    long ProgressCallback(long percent) override
    {
        m_seen.push_back(percent);
        return m_answer;
    }
    long m_answer;
    std::vector<long> m_seen;
};

// A memory file whose writes fail once `limit` bytes are in it.
class FullFile : public XpMemoryFile
{
public:
    explicit FullFile(long long limit) : m_limit(limit) {}
    long Write(const void* data, long long size, long long* done) override
    {
        // A write that would cross the limit is refused whole, never done in part, and reports 0
        // bytes. One that ends exactly at the limit still succeeds. The check uses the current
        // position, so rewriting bytes further forward in the file stays possible.
        if (GetCurrentPosition() + size > m_limit)
        {
            if (done != nullptr)
            {
                *done = 0;
            }
            return xperrFileNoSpace;
        }
        return XpMemoryFile::Write(data, size, done);
    }
    long long m_limit;
};

std::string Text(const XpTiffTagIFD* ifd, unsigned short tag)
{
    // A missing directory gives an empty string, so a comparison with an expected text fails in
    // the normal way instead of following a null pointer.
    return ifd != nullptr ? ifd->FindAsciiA(tag, false) : "";
}

} // namespace

// ---- Layout ------------------------------------------------------------------------------------------

TEST(JpegWriteTest, FileLayoutSegmentsFrameAndScreennailRecord)
{
    auto pixmap = Gradient(300, 200);
    // Chosen to need more than one APP2 segment. A segment holds at most 65535 bytes with its
    // length field, less 2 for that field and 14 for the ICC chunk header, leaving 65519: 200000 =
    // 3 * 65519 + 3443.
    const Bytes profile = FakeProfile(200000);
    XpMemoryFile profileFile;
    Fill(profileFile, profile);
    StoreArgs a;
    a.tags = CameraTags();
    a.profile = &profileFile;
    const Bytes jpeg = StoreRgb(pixmap.get(), a);

    ASSERT_GE(jpeg.size(), 12u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const auto segments = Segments(jpeg);
    // One APP1, four APP2 and the first DQT; the fixed indexes 0 to 5 below rely on this check.
    ASSERT_GE(segments.size(), 6u);
    // APP1 first, so the TIFF header sits at byte 12.
    EXPECT_EQ(segments[0].marker, 0xE1u);
    // The length is given because the text contains zero bytes. The last four bytes compared,
    // "II*" and a zero, are the TIFF header's mark for little-endian order.
    EXPECT_EQ(std::memcmp(segments[0].data, "Exif\0\0II*\0", 10), 0);
    EXPECT_EQ(ExifOffsetInJpeg(jpeg), 12);

    // Four ICC chunks, 1..4 of 4, the last holding 3443 bytes; together the profile.
    Bytes joined;
    for (std::size_t j = 0; j < 4; ++j)
    {
        const Segment& s = segments[1 + j];
        ASSERT_EQ(s.marker, 0xE2u);
        EXPECT_EQ(std::memcmp(s.data, "ICC_PROFILE\0", 12), 0);
        // Chunk numbers start at 1, not 0, and each chunk repeats the total.
        EXPECT_EQ(s.data[12], j + 1);
        EXPECT_EQ(s.data[13], 4);
        EXPECT_EQ(s.length - 14, j < 3 ? 65519u : 3443u);
        joined.insert(joined.end(), s.data + 14, s.data + s.length);
    }
    EXPECT_EQ(joined, profile);
    EXPECT_EQ(segments[5].marker, 0xDBu);
    for (const Segment& s : segments)
    {
        EXPECT_NE(s.marker, 0xE0u) << "no JFIF marker";
        EXPECT_NE(s.marker, 0xEEu) << "no Adobe marker";
    }

    const Decoded d = Decode(jpeg);
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 200);
    EXPECT_EQ(d.coded, JCS_YCbCr);
    EXPECT_FALSE(d.jfif);
    EXPECT_FALSE(d.adobe);
    // Brightness has twice the horizontal resolution of the two colour components and the same
    // vertical one, that is 4:2:2.
    const int sampling[3][2] = {{2, 1}, {1, 1}, {1, 1}};
    EXPECT_EQ(std::memcmp(d.sampling, sampling, sizeof sampling), 0);
    EXPECT_LT(MeanError(d, *pixmap), 3.0);

    // The thumbnail directly follows the TIFF structure and ends the APP1 segment.
    auto tags = ReadTags(jpeg);
    ASSERT_NE(tags, nullptr);
    const XpTiffTagIFD* ifd1 = tags->GetNthIFD(1);
    ASSERT_NE(ifd1, nullptr);
    // The left side is the end of the thumbnail as a file position, counted from the TIFF header
    // at 12; the right side is the end of APP1, counted from its marker, 2 bytes of marker and 2
    // of length included.
    EXPECT_EQ(12 + ifd1->FindLong(513, false) + ifd1->FindLong(514, false),
              segments[0].at + 4 + segments[0].length);
    const Decoded thumbnail = Decode(Thumbnail(jpeg, *tags));
    // The thumbnail is 160 x 120 although the image is 3:2; the rest is filled with bands, which
    // ThumbnailBandsAreBlack looks at.
    EXPECT_EQ(thumbnail.width, 160);
    EXPECT_EQ(thumbnail.height, 120);

    // The screennail record behind EOI: 3:2 gives 1616 x 1080.
    const std::size_t eoi = EndOfImage(jpeg);
    ASSERT_GT(eoi, 0u);
    // The record starts with 32 bytes of little-endian fields, the first of which is the length of
    // the JPEG stream behind them. The sum two lines on shows that the record ends the file.
    ASSERT_GE(jpeg.size(), eoi + 32);
    const unsigned char* record = &jpeg[eoi];
    const std::uint32_t length = Le32(record);
    EXPECT_EQ(jpeg.size(), eoi + 32 + length);
    EXPECT_EQ(Le32(record + 4), 1616u);
    EXPECT_EQ(Le32(record + 8), 1080u);
    EXPECT_EQ(Le32(record + 12), 0u);
    EXPECT_EQ(Le32(record + 16), 0u);
    EXPECT_EQ(Le32(record + 20), 1616u);
    EXPECT_EQ(Le32(record + 24), 1080u);
    EXPECT_EQ(Le32(record + 28), 0u);
    EXPECT_EQ(record[32], 0x00) << "the screennail's SOI is hidden";
    EXPECT_EQ(record[33], 0xD8);
    Bytes screennail(record + 32, record + 32 + length);
    // A copy gets its first SOI byte back, since libjpeg refuses a stream that does not begin with
    // FF D8.
    screennail[0] = 0xFF;
    const Decoded sn = Decode(screennail);
    EXPECT_EQ(sn.width, 1616);
    EXPECT_EQ(sn.height, 1080);

    // The maker note's 0x2001 covers the record: count L + 32 at the record's offset.
    const XpTiffTagIFD* note = tags->GetMakerNoteIFD();
    ASSERT_NE(note, nullptr);
    const XpTiffTagDataBase* pointer = note->FindTagData(0x2001, false);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->GetCount(), length + 32);
    // Compares the 32 header bytes and the first 8 of the stream. This shows that the tag's offset
    // leads to the record itself, not merely that the count is right.
    EXPECT_EQ(std::memcmp(pointer->GetRawData(), record, 40), 0);
}

// The frame the writers emit is the stream libjpeg makes of the same pixels with the same
// settings: the 4-byte feed changes nothing, the fourth byte is ignored.
TEST(JpegWriteTest, StreamsEqualBareLibjpegEncode)
{
    // Neither side fills whole coding blocks: with 2 x 1 sampling a unit is 16 x 8 pixels, and 203
    // = 12 * 16 + 11 while 77 = 9 * 8 + 5. The padding of the right and bottom edges is thereby
    // compared too.
    const long w = 203;
    const long h = 77;
    auto rgb = Gradient(w, h);
    // Collects the rows without any padding between them, the form BareEncode expects. The casts
    // rely on the pixel type being three bytes in the order r, g, b.
    Bytes packed;
    for (long y = 0; y < h; ++y)
    {
        const auto* line = rgb->GetPlane0()->GetLine(y);
        packed.insert(packed.end(), reinterpret_cast<const unsigned char*>(line),
                      reinterpret_cast<const unsigned char*>(line + w));
    }
    const Bytes bare = BareEncode(packed.data(), w, h, 85);

    // The fourth byte alternates between neighbouring pixels, 0 and 1 in the first round, 255 and
    // 254 in the second. If it had any influence on the samples, the stream would differ from the
    // bare one.
    for (unsigned char alpha : {0, 255})
    {
        auto rgba = MakePixmap<XpPixmapCache>(w, h,
                                              [&](auto& p, long x, long y)
                                              {
                                                  const auto& s = rgb->GetPlane0()->GetLine(y)[x];
                                                  p.r = s.r, p.g = s.g, p.b = s.b,
                                                  p.a = static_cast<unsigned char>(alpha ^ (x & 1));
                                              });
        // StorePlaneJpeg writes no tags, so a writer without a software name will do here, unlike
        // for Store. Its output is compared as a whole file.
        XpImageIoJpeg writer;
        XpMemoryFile file;
        ASSERT_EQ(writer.StorePlaneJpeg(rgba.get(), &file, 85), 0);
        EXPECT_EQ(Contents(file), bare) << "alpha " << int(alpha);
    }

    // The quality has to be the 85 used for the bare stream. Store puts an APP1 segment in front,
    // so only the frames can be compared.
    XpImageIoJpeg writer(false, 85, kSoftware);
    Bytes stored;
    ASSERT_EQ(StoreRgb(writer, rgb.get(), StoreArgs(), stored), 0);
    EXPECT_EQ(Frame(stored), Frame(bare));
}

// ---- Independent tools ------------------------------------------------------------------------------

TEST(JpegWriteTest, Exiv2ListsTheWrittenTags)
{
    // Skipping returns from the test, so this stands before any work is done.
    REQUIRE_TOOL("exiv2");
    xptest::TempFolder folder("jpegwrite");
    auto pixmap = Gradient(240, 180);
    struct Case
    {
        const char* name;
        bool adobeRgb;
        bool profile;
        std::map<std::string, std::string> expected;
        std::vector<std::string> absent;
    };
    // What a store without a source tree gives in every case. Make and model are therefore the
    // writer's own defaults, not those of CameraTags.
    const std::map<std::string, std::string> common = {
        {"Exif.Image.Make", "TAVU"},
        {"Exif.Image.Model", kSoftware},
        {"Exif.Image.Software", kSoftware},
        {"Exif.Image.Orientation", "right, top"}, // direction 3: 6
        {"Exif.Image.XResolution", "350"},
        {"Exif.Image.YResolution", "350"},
        {"Exif.Image.ResolutionUnit", "inch"},
        {"Exif.Image.YCbCrPositioning", "Co-sited"},
        {"Exif.Photo.ExifVersion", "2.21"},
        {"Exif.Photo.FlashpixVersion", "1.00"},
        {"Exif.Photo.ComponentsConfiguration", "YCbCr"},
        {"Exif.Photo.PixelXDimension", "240"},
        {"Exif.Photo.PixelYDimension", "180"},
        {"Exif.Iop.InteroperabilityVersion", "1.00"},
        {"Exif.Thumbnail.Compression", "JPEG (old-style)"},
        {"Exif.Thumbnail.Orientation", "right, top"},
        {"Exif.Thumbnail.XResolution", "72"},
        {"Exif.Thumbnail.ResolutionUnit", "inch"},
    };
    // The Adobe RGB flag and an embedded profile lead to the same marking, "Uncalibrated" with
    // R03, and both add the gamma and the white point. Only the plain sRGB file must lack these
    // tags altogether.
    const Case cases[] = {
        {"srgb.jpg",
         false,
         false,
         {{"Exif.Photo.ColorSpace", "sRGB"}, {"Exif.Iop.InteroperabilityIndex", "R98"}},
         {"Exif.Image.WhitePoint", "Exif.Image.PrimaryChromaticities", "Exif.Image.YCbCrCoefficients",
          "Exif.Photo.Gamma"}},
        {"adobe.jpg",
         true,
         false,
         {{"Exif.Photo.ColorSpace", "Uncalibrated"},
          {"Exif.Iop.InteroperabilityIndex", "R03"},
          {"Exif.Photo.Gamma", "2.2"},
          {"Exif.Image.WhitePoint", "313/1000 329/1000"},
          {"Exif.Image.PrimaryChromaticities", "64/100 33/100 21/100 71/100 15/100 6/100"},
          {"Exif.Image.YCbCrCoefficients", "299/1000 587/1000 114/1000"}},
         {}},
        {"profile.jpg",
         false,
         true,
         {{"Exif.Photo.ColorSpace", "Uncalibrated"},
          {"Exif.Iop.InteroperabilityIndex", "R03"},
          {"Exif.Photo.Gamma", "2.2"},
          {"Exif.Image.WhitePoint", "313/1000 329/1000"}},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpMemoryFile profileFile;
        Fill(profileFile, FakeProfile(1000));
        StoreArgs a;
        a.direction = 3;
        // The file is prepared for every case, but handed over only where the case asks for a
        // profile.
        a.profile = c.profile ? &profileFile : nullptr;
        const Bytes jpeg = StoreRgb(pixmap.get(), a, c.adobeRgb);
        WriteFileBytes(folder.Path(c.name), jpeg);
        const auto values = Exiv2Values(folder.Path(c.name));
        auto expected = common;
        // insert leaves existing keys alone, so a case can add to the common values but not
        // override one of them.
        expected.insert(c.expected.begin(), c.expected.end());
        for (const auto& [key, value] : expected)
        {
            auto it = values.find(key);
            ASSERT_NE(it, values.end()) << key;
            EXPECT_EQ(it->second, value) << key;
        }
        for (const std::string& key : c.absent)
        {
            EXPECT_EQ(values.count(key), 0u) << key;
        }
        // The three dates are the moment of writing, in Exif's form.
        const std::string now = values.at("Exif.Image.DateTime");
        EXPECT_EQ(now.size(), 19u);
        EXPECT_EQ(values.at("Exif.Photo.DateTimeOriginal"), now);
        EXPECT_EQ(values.at("Exif.Photo.DateTimeDigitized"), now);
    }
}

TEST(JpegWriteTest, Exiv2ExtractsTheEmbeddedProfileUnchanged)
{
    REQUIRE_TOOL("exiv2");
    xptest::TempFolder folder("jpegwrite");
    const Bytes profile = FakeProfile(200000);
    XpMemoryFile profileFile;
    Fill(profileFile, profile);
    StoreArgs a;
    // Both stores take their profile from the same file object, so the second also shows that it
    // can be read again after the first.
    a.profile = &profileFile;
    auto rgb = Gradient(64, 48);
    auto ycc = FlatYCbCr(64, 48, 100, 120, 140);
    const std::pair<const char*, Bytes> files[] = {{"rgb.jpg", StoreRgb(rgb.get(), a)},
                                                   {"ycc.jpg", StoreYCbCr(ycc.get(), a)}};
    for (const auto& [name, jpeg] : files)
    {
        WriteFileBytes(folder.Path(name), jpeg);
        const std::string icc = folder.Path(std::string(name) + ".icc");
        bool ok = false;
        // The profile is binary, so the shell sends it to a file and the comparison is made on the
        // bytes read from there; the returned text is not used.
        RunTool("exiv2 -pC " + Quote(folder.Path(name)) + " > " + Quote(icc), &ok);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(ReadFileBytes(icc), profile) << name;
    }
}

TEST(JpegWriteTest, DjpegDecodesImagesAndThumbnails)
{
    REQUIRE_TOOL("djpeg");
    xptest::TempFolder folder("jpegwrite");
    StoreArgs a;
    a.tags = CameraTags();
    auto rgb = Gradient(300, 200);
    auto ycc = FlatYCbCr(320, 180, 128, 100, 150);
    const std::pair<const char*, Bytes> files[] = {{"rgb.jpg", StoreRgb(rgb.get(), a)},
                                                   {"ycc.jpg", StoreYCbCr(ycc.get(), a)}};
    const std::pair<long, long> sizes[] = {{300, 200}, {320, 180}};
    for (int i = 0; i < 2; ++i)
    {
        const auto& [name, jpeg] = files[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(DjpegSize(folder, jpeg, name), sizes[i]);
        auto tags = ReadTags(jpeg);
        ASSERT_NE(tags, nullptr);
        // The prefix gives the thumbnail a file of its own, beside that of the main image.
        EXPECT_EQ(DjpegSize(folder, Thumbnail(jpeg, *tags), std::string("thumb-") + name),
                  std::make_pair(160L, 120L));
    }
}

// ---- The rebuilt tree --------------------------------------------------------------------------------

TEST(JpegWriteTest, RebuildsTheSourceTreeWithoutChangingIt)
{
    auto pixmap = Gradient(300, 200);
    StoreArgs a;
    a.tags = CameraTags();
    // The tree is written out before and after the store, so a change to any tag that is part of
    // its stored form would show, not just to those checked below.
    const Bytes before = StoreBytes(*a.tags);
    const Bytes jpeg = StoreRgb(pixmap.get(), a);
    EXPECT_EQ(StoreBytes(*a.tags), before) << "the caller's tree is never edited";

    auto tags = ReadTags(jpeg);
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->GetIFDCount(), 2u);
    const XpTiffTagIFD* ifd0 = tags->GetNthIFD(0);
    for (unsigned short gone : {256, 257, 259, 34675})
    {
        EXPECT_FALSE(ifd0->ExistsTag(gone, false)) << gone;
    }
    EXPECT_EQ(Text(ifd0, 270), "A cat");
    EXPECT_EQ(Text(ifd0, 271), "TAVU CAMERAS");
    EXPECT_EQ(Text(ifd0, 272), "TV-7");
    EXPECT_NE(Text(ifd0, 306), kOldDate);
    const XpTiffTagIFD* exif = tags->GetExifIFD();
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(Text(exif, 36867), kOldDate) << "an existing DateTimeOriginal stays";
    // The source has no 36868, so the writer adds it with the time of the store, the same text as
    // in 306. DateTimeOriginal is only added where it is missing.
    EXPECT_EQ(Text(exif, 36868), Text(ifd0, 306));
    EXPECT_FALSE(exif->ExistsTag(0xA300, false));
    EXPECT_DOUBLE_EQ(exif->FindRational(33434, false), 1.0 / 125);
    const XpTiffTagIFD* note = tags->GetMakerNoteIFD();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->ExistsTag(0x0002, false));
    EXPECT_FALSE(note->ExistsTag(0xB02B, false));
    // Unlike its neighbours 0x0002 and 0xB02B, this maker note tag has to survive with its value.
    EXPECT_EQ(note->FindLong(0x2002, false), 3u);
    const XpTiffTagIFD* ifd1 = tags->GetNthIFD(1);
    EXPECT_FALSE(ifd1->ExistsTag(271, false));
    // Compression 6 is the value for a JPEG thumbnail; the source's IFD1 does not have this tag.
    EXPECT_EQ(ifd1->FindShort(259, false), 6);
}

TEST(JpegWriteTest, NewTreeWithoutSourceTags)
{
    auto pixmap = Gradient(32, 32);
    const Bytes jpeg = StoreRgb(pixmap.get());
    EXPECT_EQ(jpeg[12], 'I');
    auto tags = ReadTags(jpeg);
    ASSERT_NE(tags, nullptr);
    const XpTiffTagIFD* ifd0 = tags->GetNthIFD(0);
    // The description of a new tree is not empty but consists of 31 spaces.
    EXPECT_EQ(Text(ifd0, 270), std::string(31, ' '));
    EXPECT_EQ(Text(ifd0, 271), "TAVU");
    EXPECT_EQ(Text(ifd0, 272), kSoftware);
    EXPECT_EQ(Text(ifd0, 305), kSoftware);
    EXPECT_EQ(tags->GetMakerNoteIFD(), nullptr);
    // The screennail is reached through tag 0x2001 in the maker note. A new tree has no maker
    // note, so the file ends at EOI.
    EXPECT_EQ(EndOfImage(jpeg), jpeg.size()) << "no maker note, no screennail";
}

TEST(JpegWriteTest, OrientationForEachDirection)
{
    struct Case
    {
        long direction;
        unsigned short ifd0;
        unsigned short ifd1;
    };
    // Direction -1 counts as 3, both giving orientation 6. Direction 4 is none of the known ones:
    // IFD0 then keeps the 5 from the source, while the thumbnail's directory gets 1.
    const Case cases[] = {{0, 1, 1}, {1, 8, 8}, {2, 3, 3}, {3, 6, 6}, {-1, 6, 6}, {4, 5, 1}};
    auto rgb = Gradient(40, 30);
    auto ycc = FlatYCbCr(40, 30, 128, 128, 128);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.direction);
        Camera camera;
        camera.makerNote = false;
        // A value that none of the known directions produces, so finding 5 in IFD0 means that the
        // source's tag was kept.
        camera.orientation = 5;
        StoreArgs a;
        a.direction = c.direction;
        a.tags = CameraTags(camera);
        for (const Bytes& jpeg : {StoreRgb(rgb.get(), a), StoreYCbCr(ycc.get(), a)})
        {
            auto tags = ReadTags(jpeg);
            ASSERT_NE(tags, nullptr);
            EXPECT_EQ(tags->GetNthIFD(0)->FindShort(274, false), c.ifd0);
            EXPECT_EQ(tags->GetNthIFD(1)->FindShort(274, false), c.ifd1);
        }
    }
}

TEST(JpegWriteTest, FaceInformationDatedOrDropped)
{
    struct Case
    {
        long faceWidth;
        long faceHeight;
        bool bigEndian;
        bool kept;
    };
    // Face data is kept only if the frame size recorded in it equals the stored image's 300 x 200,
    // read in the block's own byte order. Swapped sides do not count as equal.
    const Case cases[] = {
        {300, 200, false, true}, {300, 200, true, true}, {200, 300, false, false}, {4000, 3000, true, false}};
    auto pixmap = Gradient(300, 200);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.faceWidth << "x" << c.faceHeight << (c.bigEndian ? " MM" : " II"));
        Camera camera;
        camera.faceWidth = c.faceWidth;
        camera.faceHeight = c.faceHeight;
        camera.faceBigEndian = c.bigEndian;
        StoreArgs a;
        a.tags = CameraTags(camera);
        auto tags = ReadTags(StoreRgb(pixmap.get(), a));
        ASSERT_NE(tags, nullptr);
        const XpTiffTagDataBase* face = tags->GetMakerNoteIFD()->FindTagData(0x3000, false);
        // Must stop the test on a mismatch; from here on a null pointer can only mean that the
        // block was rightly dropped.
        ASSERT_EQ(face != nullptr, c.kept);
        if (face != nullptr)
        {
            const char* date = static_cast<const char*>(face->GetRawData()) + 6;
            // The 20 bytes are the 19 characters of the new date and a NUL, the same moment as in
            // tag 306 of this file. The old date from CameraTags would not match.
            EXPECT_EQ(std::string(date, 20), Text(tags->GetNthIFD(0), 306) + std::string(1, '\0'));
        }
    }
}

// ---- Rectangles, sizes and failures --------------------------------------------------------------------

TEST(JpegWriteTest, RectanglesSizesAndRefusals)
{
    auto big = Gradient(2000, 2000);
    struct Case
    {
        XpRectTemplate<long> rect;
        XpSizeTemplate<long> size; // 0 x 0: none
        long result;
        long width;
        long height;
    };
    // Sizes apply to the rectangle: 200 x 100 pixels go into 100 x 50. The refused rectangles
    // cross the right edge by one pixel, begin at -1, have no width (10 to 10), or cross the
    // bottom edge by one row; none of them is clipped to fit.
    const Case cases[] = {
        {{500, 500, 1500, 1500}, {0, 0}, 0, 1000, 1000},
        {{0, 0, 0, 0}, {500, 400}, 0, 500, 400},
        {{0, 0, 2000, 2000}, {2000, 2000}, 0, 2000, 2000},
        {{100, 0, 300, 100}, {100, 50}, 0, 100, 50},
        {{0, 0, 2001, 10}, {0, 0}, xperrImageBadParameter, 0, 0},
        {{-1, 0, 10, 10}, {0, 0}, xperrImageBadParameter, 0, 0},
        {{10, 10, 10, 20}, {0, 0}, xperrImageBadParameter, 0, 0},
        {{0, 1990, 10, 2001}, {0, 0}, xperrImageBadParameter, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
        XpImageIoJpeg writer(false, 80, kSoftware);
        StoreArgs a;
        a.rect = c.rect;
        // StoreArgs takes a pointer to a size that is not const, so a copy is made. It has to live
        // until StoreRgb has returned.
        XpSizeTemplate<long> size = c.size;
        a.size = c.size.w > 0 ? &size : nullptr;
        Bytes jpeg;
        ASSERT_EQ(StoreRgb(writer, big.get(), a, jpeg), c.result);
        if (c.result != 0)
        {
            continue;
        }
        const Decoded d = Decode(jpeg);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        auto tags = ReadTags(jpeg);
        EXPECT_EQ(tags->GetExifIFD()->FindLong(0xA002, false), static_cast<unsigned long>(c.width));
        EXPECT_EQ(tags->GetExifIFD()->FindLong(0xA003, false), static_cast<unsigned long>(c.height));
        if (c.size.w == 0)
        {
            // The pixels come from the rectangle.
            const auto& s = big->GetPlane0()->GetLine(c.rect.top + 500)[c.rect.left + 500];
            const unsigned char* o = d.At(500, 500);
            EXPECT_NEAR(o[0], s.r, 6);
            EXPECT_NEAR(o[1], s.g, 6);
        }
    }
}

TEST(JpegWriteTest, RefusesWithoutSoftwareNameOrPixels)
{
    auto pixmap = Gradient(16, 16);
    // A default-constructed writer has no software name. Store refuses it before anything reaches
    // the file, as the size check after both writers shows.
    XpImageIoJpeg nameless;
    XpMemoryFile file;
    EXPECT_EQ(nameless.Store(pixmap.get(), NoTags(), &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr,
                             false, nullptr),
              xperrImageNoSoftwareName);
    XpImageIoJpegYCbCr namelessYcc;
    auto ycc = FlatYCbCr(16, 16, 1, 2, 3);
    EXPECT_EQ(namelessYcc.Store(ycc.get(), NoTags(), &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr,
                                false, nullptr),
              xperrImageNoSoftwareName);
    EXPECT_EQ(file.GetSize(), 0);

    XpImageIoJpeg writer(false, 70, kSoftware);
    // Create was never called, so there are no pixels; the same holds for emptyPlane below.
    XpPixmapRGB8 empty;
    EXPECT_EQ(
        writer.Store(&empty, NoTags(), &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr, false, nullptr),
        xperrImageBadParameter);
    EXPECT_EQ(writer.Store(pixmap.get(), NoTags(), nullptr, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr,
                           false, nullptr),
              xperrImageBadParameter);
    XpPixmapCache emptyPlane;
    EXPECT_EQ(writer.StorePlaneJpeg(&emptyPlane, &file, 80), xperrImageBadParameter);
}

TEST(JpegWriteTest, ProgressIsReportedAndCanStopTheStore)
{
    auto pixmap = Gradient(64, 400);
    Progress going(0);
    StoreArgs a;
    a.callback = &going;
    XpImageIoJpeg writer(false, 70, kSoftware);
    Bytes jpeg;
    ASSERT_EQ(StoreRgb(writer, pixmap.get(), a, jpeg), 0);
    ASSERT_FALSE(going.m_seen.empty());
    long last = 0;
    for (long p : going.m_seen)
    {
        // Starting from 0, successive reports lie at least 5 points apart, which also makes them
        // strictly increasing and allows 20 at most up to 100.
        EXPECT_GT(p - last, 4);
        EXPECT_LE(p, 100);
        last = p;
    }

    Progress stopping(1);
    a.callback = &stopping;
    EXPECT_EQ(StoreRgb(writer, pixmap.get(), a, jpeg), xperrImageCancelled);
    // The store ends with the first answer that is not 0: no further report follows.
    EXPECT_EQ(stopping.m_seen.size(), 1u);

    XpImageIoJpegYCbCr ycc(false, 70, kSoftware);
    auto yccPixmap = FlatYCbCr(64, 400, 1, 2, 3);
    Progress stoppingYcc(xperrImageCancelled);
    XpMemoryFile file;
    EXPECT_EQ(ycc.Store(yccPixmap.get(), NoTags(), &file, &stoppingYcc, {0, 0, 0, 0}, xpRotateNone, nullptr,
                        false, nullptr),
              xperrImageCancelled);
}

// The file with its save times (the Exif block's now) blanked: two stores may fall in two seconds.
std::string WithoutSaveTimes(const Bytes& file)
{
    // Both files are shortened in the same places, so the rest still lines up. The pattern matches
    // kOldDate as well, which means that a comparison of the results says nothing about which
    // dates a file holds.
    static const std::regex kTime("20[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
    return std::regex_replace(std::string(file.begin(), file.end()), kTime, "(saved)");
}

// A pixmap filled while it is stored: the rows, the thumbnail's and the screennail's included, are
// read only once told ready, and a code from the filler ends the store with nothing written. The file
// equals the one of the filled pixmap.
TEST(JpegWriteTest, APixmapFilledWhileItIsStoredIsReadOnlyWhereReady)
{
    // Stands for a producer that works while the store is running. WaitForRows(end) copies the
    // rows still missing below end and returns 0 once they are there. The target starts out black,
    // so any row the writer reads before asking for it would change the file.
    class Filler : public XpImageIoProgressCallback
    {
    public:
        Filler(const XpPixmapRGB8& from, XpPixmapRGB8& into, long failAbove)
            : m_from(from), m_into(into), m_failAbove(failAbove)
        {
        }
        long ProgressCallback(long) override { return 0; }
        long WaitForRows(long end) override
        {
            // Guards m_filled and the copying, so that calls from several threads at once would
            // neither copy a row twice nor return before it is complete.
            std::lock_guard<std::mutex> lock(m_lock);
            // The refusal comes before any copying. Its code is an arbitrary number, and the test
            // expects Store to return exactly that number.
            if (end > m_failAbove)
                return 0x1234;
            const std::size_t rowBytes = static_cast<std::size_t>(m_from.Width()) * 3;
            // m_filled carries over between calls: after an end of 16, an end of 40 copies rows 16
            // to 39, and a later one of 30 copies nothing.
            for (; m_filled < end; ++m_filled)
                std::memcpy(m_into.GetPlane0()->GetLine(m_filled), m_from.GetPlane0()->GetLine(m_filled), rowBytes);
            return 0;
        }

    private:
        const XpPixmapRGB8& m_from;
        XpPixmapRGB8& m_into;
        const long m_failAbove;
        std::mutex m_lock;
        long m_filled = 0;
    };
    struct Case
    {
        const char* name;
        XpRectTemplate<long> rect;
        long failAbove;
        long code;
    };
    // The pixmap has 200 rows, so a limit of 1000 is never reached, while 100 stops the store
    // partway. The "part" case leaves out rows at the top and bottom of the source.
    const Case cases[] = {
        {"whole", {0, 0, 0, 0}, 1000, 0},
        {"part", {10, 20, 250, 180}, 1000, 0},
        {"stopped", {0, 0, 0, 0}, 100, 0x1234},
    };
    auto filled = Gradient(300, 200);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreArgs a;
        a.tags = CameraTags();
        a.rect = c.rect;
        XpImageIoJpeg writer(false, 90, kSoftware);
        Bytes expected;
        // The reference file is stored without a callback, from a pixmap that is complete from the
        // start.
        ASSERT_EQ(StoreRgb(writer, filled.get(), a, expected), 0);

        auto blank = Flat(300, 200, 0, 0, 0);
        Filler filler(*filled, *blank, c.failAbove);
        a.callback = &filler;
        Bytes streamed;
        EXPECT_EQ(StoreRgb(writer, blank.get(), a, streamed), c.code);
        // The files are compared inside EXPECT_TRUE so that a mismatch does not print their whole
        // binary contents.
        if (c.code == 0)
            EXPECT_TRUE(WithoutSaveTimes(streamed) == WithoutSaveTimes(expected));
        else
            EXPECT_TRUE(streamed.empty());
    }
}

TEST(JpegWriteTest, FailingFileWritesAreReturned)
{
    auto pixmap = Gradient(600, 400);
    StoreArgs a;
    a.tags = CameraTags();
    XpImageIoJpeg writer(false, 95, kSoftware);
    Bytes whole;
    ASSERT_EQ(StoreRgb(writer, pixmap.get(), a, whole), 0);
    // The end of the image is taken from a complete store with the same writer and tags, so the
    // last two limits fall at known places.
    const long long eoi = static_cast<long long>(EndOfImage(whole));
    // In the first block, in the rows, at EOI, and in the screennail record.
    for (long long limit : {0LL, 70000LL, eoi - 1, eoi + 10})
    {
        SCOPED_TRACE(limit);
        FullFile file(limit);
        EXPECT_EQ(writer.Store(pixmap.get(), a.tags, &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr,
                               false, nullptr),
                  xperrFileNoSpace);
    }
}

TEST(JpegWriteTest, OversizedTagBlockIsLeftOut)
{
    auto pixmap = Gradient(300, 200);
    StoreArgs a;
    a.tags = CameraTags();
    // More than the 65535 bytes a JPEG segment can hold, so the tree cannot fit in APP1. The store
    // still succeeds, but without the tags.
    const Bytes blob(70000, 0x42);
    auto* data = new XpTiffTagData<XpTiffTagTypeByte>(0x9C9B, static_cast<unsigned long>(blob.size()));
    std::memcpy(data->GetRawData(), blob.data(), blob.size());
    a.tags->GetNthIFD(0)->AddTagData(data);
    const Bytes jpeg = StoreRgb(pixmap.get(), a);
    const auto segments = Segments(jpeg);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments[0].marker, 0xDBu) << "no APP1";
    EXPECT_EQ(Decode(jpeg).width, 300);
    // The maker note went with the rest of the tree, and with it the 0x2001 that would lead to the
    // record.
    EXPECT_EQ(EndOfImage(jpeg), jpeg.size()) << "no tag to point at a screennail";
}

TEST(JpegWriteTest, ProfileChunkCountLimits)
{
    auto pixmap = Gradient(16, 16);
    struct Case
    {
        std::size_t size;
        long result;
        std::size_t chunks;
    };
    // The chunk number and count are single bytes, so 255 chunks of 65519 bytes, 16707345 in all,
    // are the most that can be embedded; one byte more is refused. With 65520 bytes the second
    // chunk holds a single byte.
    const Case cases[] = {{1, 0, 1},
                          {65519, 0, 1},
                          {65520, 0, 2},
                          {255 * 65519, 0, 255},
                          {255 * 65519 + 1, xperrImageBadParameter, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        XpMemoryFile profile;
        // Plain filler without an ICC header, so the cases depend on the size alone.
        Fill(profile, Bytes(c.size, 0x11));
        StoreArgs a;
        a.profile = &profile;
        XpImageIoJpeg writer(false, 70, kSoftware);
        Bytes jpeg;
        ASSERT_EQ(StoreRgb(writer, pixmap.get(), a, jpeg), c.result);
        std::size_t chunks = 0;
        // For the refused profile the expected count is 0: no APP2 may be found in whatever the
        // store left.
        for (const Segment& s : Segments(jpeg))
        {
            if (s.marker == 0xE2)
            {
                ++chunks;
                EXPECT_EQ(s.data[12], chunks);
                EXPECT_EQ(s.data[13], c.chunks);
            }
        }
        EXPECT_EQ(chunks, c.chunks);
    }
}

// A profile file that claims more bytes than it gives is not embedded cut short.
TEST(JpegWriteTest, ShortProfileReadFailsTheStore)
{
    class ShortFile : public XpMemoryFile
    {
    public:
        // Claims 1100 bytes where 1000 can be read. The store has to compare what it got with what
        // it was promised; which error code it returns is left open.
        long long GetSize() const override { return XpMemoryFile::GetSize() + 100; }
    };
    ShortFile profile;
    Fill(profile, Bytes(1000, 0x22));
    auto pixmap = Gradient(16, 16);
    StoreArgs a;
    a.profile = &profile;
    XpImageIoJpeg writer(false, 70, kSoftware);
    Bytes jpeg;
    EXPECT_NE(StoreRgb(writer, pixmap.get(), a, jpeg), 0);
}

// ---- Screennails ---------------------------------------------------------------------------------------

TEST(JpegWriteTest, ScreennailSizes)
{
    struct Case
    {
        long w;
        long h;
        long sw;
        long sh;
    };
    // The height is 1080 and the width follows the image's ratio, rounded to the nearest multiple
    // of 16: 3000 x 2000 gives 1620, hence 1616; 1000 x 1000 gives 1080, halfway, hence 1088. The
    // last case would round to 0 and gets 16 instead.
    const Case cases[] = {{3000, 2000, 1616, 1080}, {1920, 1080, 1920, 1080}, {4000, 3000, 1440, 1080},
                          {4000, 2000, 2160, 1080}, {3000, 1690, 1920, 1080}, {1000, 1000, 1088, 1080},
                          {1, 2000, 16, 1080}};
    for (const Case& c : cases)
    {
        const XpSizeTemplate<long> s = XpExifScreennailSize(c.w, c.h, nullptr);
        EXPECT_EQ(s.w, c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.sh) << c.w << "x" << c.h;
    }
    XpTiffTagIFD note;
    auto* size = new XpTiffTagData<XpTiffTagTypeLong>(0xB02C, 2);
    size->SetData(1280, 0);
    size->SetData(1920, 1);
    note.AddTagData(size);
    // A size stored in the maker note wins over the ratio: the same 3000 x 2000 without it gives
    // 1616 x 1080.
    const XpSizeTemplate<long> stored = XpExifScreennailSize(3000, 2000, &note);
    EXPECT_EQ(stored.w, 1920);
    EXPECT_EQ(stored.h, 1280);
}

TEST(JpegWriteTest, ScreennailRecordOnlyWhenTheWidthFits)
{
    struct Case
    {
        long w;
        long h;
        bool screennailSize;
        bool drop;
        long sw; // 0: no placeholder, no record
        long sh;
    };
    // A width of 1920 still gets a record; 400 x 200 would need 2160 and gets none. The last two
    // cases differ only in the drop flag: with it the stored 1920 x 1280 is ignored and the ratio
    // decides again.
    const Case cases[] = {{320, 180, false, false, 1920, 1080},
                          {400, 300, false, false, 1440, 1080},
                          {400, 200, false, false, 0, 0},
                          {300, 200, true, false, 1920, 1280},
                          {300, 200, true, true, 1616, 1080}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.screennailSize ? " B02C" : "") << (c.drop ? " dropped" : ""));
        Camera camera;
        camera.screennailSize = c.screennailSize;
        StoreArgs a;
        a.tags = CameraTags(camera);
        a.dropScreennailSize = c.drop;
        auto rgb = Gradient(c.w, c.h);
        auto ycc = FlatYCbCr(c.w, c.h, 90, 100, 110);
        for (const Bytes& jpeg : {StoreRgb(rgb.get(), a), StoreYCbCr(ycc.get(), a)})
        {
            auto tags = ReadTags(jpeg);
            ASSERT_NE(tags, nullptr);
            const XpTiffTagIFD* note = tags->GetMakerNoteIFD();
            ASSERT_NE(note, nullptr);
            // Dropping the size also removes its tag from the written maker note, not just its
            // effect on the screennail.
            EXPECT_EQ(note->ExistsTag(0xB02C, false), c.screennailSize && !c.drop);
            const std::size_t eoi = EndOfImage(jpeg);
            if (c.sw == 0)
            {
                // The source's own 0x2001 must be gone as well, since there is no record it could
                // refer to.
                EXPECT_FALSE(note->ExistsTag(0x2001, false));
                EXPECT_EQ(eoi, jpeg.size());
                continue;
            }
            ASSERT_GE(jpeg.size(), eoi + 32);
            EXPECT_EQ(Le32(&jpeg[eoi + 4]), static_cast<std::uint32_t>(c.sw));
            EXPECT_EQ(Le32(&jpeg[eoi + 8]), static_cast<std::uint32_t>(c.sh));
            // The tag covers the 32-byte head and the stream, up to the end of the file.
            EXPECT_EQ(note->FindTagData(0x2001, false)->GetCount(), jpeg.size() - eoi);
            Bytes screennail(jpeg.begin() + static_cast<long>(eoi + 32), jpeg.end());
            screennail[0] = 0xFF;
            const Decoded d = Decode(screennail);
            EXPECT_EQ(d.width, c.sw);
            EXPECT_EQ(d.height, c.sh);
        }
    }
}

// ---- Thumbnails ----------------------------------------------------------------------------------------

TEST(JpegWriteTest, ThumbnailBandsAreBlack)
{
    StoreArgs a;
    auto rgb = Flat(300, 200, 200, 200, 200);
    auto ycc = FlatYCbCr(300, 200, 128, 128, 128);
    for (const Bytes& jpeg : {StoreRgb(rgb.get(), a), StoreYCbCr(ycc.get(), a)})
    {
        auto tags = ReadTags(jpeg);
        ASSERT_NE(tags, nullptr);
        const Decoded t = Decode(Thumbnail(jpeg, *tags));
        ASSERT_EQ(t.width, 160);
        ASSERT_EQ(t.height, 120);
        // 3:2 in 160 x 120: 160 x 106 at row 7, black rows 0..6 and 113..119.
        for (long y : {0L, 3L, 5L, 114L, 119L})
        {
            for (long x : {0L, 80L, 159L})
            {
                const unsigned char* p = t.At(x, y);
                EXPECT_LE(p[0] + p[1] + p[2], 12) << x << "," << y;
            }
        }
        for (long y : {10L, 60L, 110L})
        {
            EXPECT_GE(t.At(80, y)[1], 100) << y;
        }
    }
}

// A very long panorama fits 160 x 0; it still gets a thumbnail.
TEST(JpegWriteTest, ThinPanoramaStillGetsAThumbnail)
{
    // At a width of 160 the height would be 160 * 10 / 4000 = 0.4 rows, which truncates to 0.
    auto pixmap = Gradient(4000, 10);
    const Bytes jpeg = StoreRgb(pixmap.get());
    auto tags = ReadTags(jpeg);
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(Decode(Thumbnail(jpeg, *tags)).width, 160);
}

// ---- The YCbCr writer ------------------------------------------------------------------------------------

TEST(JpegWriteTest, YCbCrSamplesGoInUnconverted)
{
    struct Case
    {
        unsigned char y, cb, cr;
        unsigned char r, g, b;
    };
    // Full-range BT.601, as JPEG decoders convert.
    const Case cases[] = {
        {128, 128, 128, 128, 128, 128}, {76, 85, 255, 254, 0, 0}, {16, 128, 128, 16, 16, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.cb) << "," << int(c.cr));
        auto ycc = FlatYCbCr(48, 32, c.y, c.cb, c.cr);
        const Decoded d = Decode(StoreYCbCr(ycc.get()));
        EXPECT_EQ(d.coded, JCS_YCbCr);
        EXPECT_EQ(d.components, 3);
        for (long y : {0L, 15L, 31L})
        {
            for (long x : {0L, 20L, 47L})
            {
                const unsigned char* p = d.At(x, y);
                // Flat areas lose almost nothing in coding, so 2 covers the rounding. A further
                // conversion in the writer would move the red case much further than that.
                EXPECT_NEAR(p[0], c.r, 2);
                EXPECT_NEAR(p[1], c.g, 2);
                EXPECT_NEAR(p[2], c.b, 2);
            }
        }
    }
}

TEST(JpegWriteTest, YCbCrWriterReadsNoImages)
{
    auto rgb = Gradient(300, 200);
    StoreArgs a;
    a.tags = CameraTags();
    // A valid file from the RGB writer, so the refusals below come from the class, not from the
    // data.
    const Bytes jpeg = StoreRgb(rgb.get(), a);
    XpMemoryFile file;
    Fill(file, jpeg);

    XpImageIoJpegYCbCr io;
    EXPECT_EQ(io.Load(&file, 0, 1, nullptr, false, false), nullptr);
    EXPECT_EQ(io.Load(&file, 0, XpSizeTemplate<long>(100, 100), nullptr, false, false), nullptr);
    EXPECT_EQ(io.LoadThumbnail(&file, 0), nullptr);
    EXPECT_EQ(io.GetICCProfile(&file, 0), nullptr);
    EXPECT_EQ(io.GetICCProfileAsBytes(&file, 0), nullptr);
    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetMainImageDimension(&file, 0, &size), xperrImageBadFormat);
    EXPECT_EQ(io.GetMainImageDimensionIgnoreOrientationTag(&file, 0, &size), xperrImageBadFormat);
    // Reading the tags is the one thing that works here: the tree comes back complete with its
    // maker note, even from a reader built without arguments.
    XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManager(&file, 0);
    ASSERT_TRUE(tags);
    EXPECT_EQ(Text(tags->GetNthIFD(0), 305), kSoftware);
    EXPECT_NE(tags->GetMakerNoteIFD(), nullptr);
}

// ---- Whole files ---------------------------------------------------------------------------------------

// A store that fails or is stopped leaves nothing under the target's name; one that succeeds leaves
// a complete file whose screennail tag points at the record (the file is opened for writing only).
TEST(JpegWriteTest, AtomicStoreLeavesNoBrokenFile)
{
    xptest::TempFolder folder("jpegwrite");
    const std::string target = folder.Path("out.jpg");
    // Existing contents make it visible whether a stopped store touches the target before it is
    // complete.
    ASSERT_TRUE(xptest::WriteFile(target, "old contents"));
    auto pixmap = Gradient(300, 200);
    auto tags = CameraTags();
    XpImageIoJpeg writer(false, 80, kSoftware);

    Progress stopping(1);
    const long stopped = XpImageIo::StoreByPathnameAtomically(
        target.c_str(),
        [&](XpAbstractFile& file)
        {
            return writer.Store(pixmap.get(), tags, &file, &stopping, {0, 0, 0, 0}, xpRotateNone, nullptr,
                                false, nullptr);
        });
    // The code returned by the lambda is what the caller gets back.
    EXPECT_EQ(stopped, xperrImageCancelled);
    EXPECT_EQ(xptest::ReadFile(target), "old contents");
    // Comparing all names in the folder also shows that no temporary file stays behind.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"out.jpg"});

    const std::string fresh = folder.Path("new.jpg");
    XpPixmapRGB8 empty;
    // Here there is no older file: after the refusal the new name must not exist at all, not even
    // as an empty file.
    EXPECT_EQ(XpImageIo::StoreByPathnameAtomically(fresh.c_str(),
                                                   [&](XpAbstractFile& file) {
                                                       return writer.Store(&empty, tags, &file, nullptr,
                                                                           {0, 0, 0, 0}, xpRotateNone,
                                                                           nullptr, false, nullptr);
                                                   }),
              xperrImageBadParameter);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"out.jpg"});

    // The same target as in the stopped attempt; this time the old contents are replaced, and
    // again only one name remains.
    ASSERT_EQ(XpImageIo::StoreByPathnameAtomically(target.c_str(),
                                                   [&](XpAbstractFile& file)
                                                   {
                                                       return writer.Store(pixmap.get(), tags, &file, nullptr,
                                                                           {0, 0, 0, 0}, xpRotateNone,
                                                                           nullptr, false, nullptr);
                                                   }),
              0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"out.jpg"});
    const Bytes jpeg = ReadFileBytes(target);
    EXPECT_EQ(Decode(jpeg).width, 300);
    auto written = ReadTags(jpeg);
    ASSERT_NE(written, nullptr);
    const std::size_t eoi = EndOfImage(jpeg);
    // The count reaches from EOI to the end of the file, so the tag was given its final value even
    // though the record comes last in the file.
    EXPECT_EQ(written->GetMakerNoteIFD()->FindTagData(0x2001, false)->GetCount(), jpeg.size() - eoi);
}
