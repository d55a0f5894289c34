// JPEG reading: pixels against direct libjpeg decodes and Debian's djpeg, canvases, the Exif
// thumbnail, orientation, the embedded profile, uncalibrated colour and hostile streams.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpImageIoJpeg.h"
#include "XpJpegTestSupport.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

namespace
{

using tagtest::Bytes;

// ---- Fixtures made with libjpeg ------------------------------------------------------------------

enum class Coding
{
    // The coding Encode falls back to for any value without its own case: RGB samples go in and
    // libjpeg's default conversion stores them as YCbCr. It is also the one coding for which
    // hSample and vSample are applied.
    YCbCr,
    Grey,
    // Stored without colour conversion, through jpeg_set_colorspace. Like Cmyk it exists for the
    // refusal tests, which expect 0x8602 for it at each scale they try.
    Rgb,
    Cmyk,
};

// One segment handed to jpeg_write_marker. The payload leaves out the two length bytes, which
// libjpeg adds itself; because that 16-bit length also counts its own two bytes, data can hold at
// most 65533 bytes.
struct Marker
{
    // The whole marker code, such as JPEG_APP0 + 1 or JPEG_COM, not the bare index of an APPn
    // segment.
    int code;
    Bytes data;
};

// Describes one stream for Encode. Left alone it gives a 96 x 64 sequential Huffman-coded 4:2:0
// picture without restart markers, so a test sets only the fields it is about. Specs are plain
// values: tests copy one and change the copy.
struct EncodeSpec
{
    long width = 96;
    long height = 64;
    Coding coding = Coding::YCbCr;
    int hSample = 2; // luma sampling factors: 2 x 2 is 4:2:0, 2 x 1 is 4:2:2, 1 x 1 is 4:4:4
    int vSample = 2;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0; // in MCUs
    int quality = 85;
    bool flat = false;     // one grey level: cheap large frames
    bool optimize = false; // Huffman tables fitted to the data: the smallest streams
    // Written in this order, after the JFIF segment that libjpeg puts first in YCbCr and grey
    // streams and before the frame header. Tests that depend on segment order rely on this.
    std::vector<Marker> markers;
};

// Gives the fixture's value for one channel of one pixel. The result depends on the arguments
// alone, so Encode and WritePpm produce the same picture from the same spec, and a stream encoded
// twice has the same pixels. Channel 0 ramps across the width, channel 1 down the height and the
// others along the diagonal.
unsigned char Sample(long x, long y, int c, const EncodeSpec& spec)
{
    // Taken for each channel alike, before any noise is added, so blocks have no detail to code
    // and the picture stays neutral after the conversion to YCbCr.
    if (spec.flat)
    {
        return 120;
    }
    // Gradients plus a little deterministic noise, so every DCT coefficient matters.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c) * 83492791u;
    // Folds the high bits into the low ones before the multiplication, which then spreads them
    // into the top four bits, the only ones used below. The arithmetic is unsigned and wraps by
    // definition, so the pattern does not vary between runs.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    const long base = c == 0   ? x * 255 / spec.width
                      : c == 1 ? y * 255 / spec.height
                               : (x + y) * 127 / spec.width;
    // The top four bits give 0 to 15, so the noise runs from -8 to 7. At x = 95 in a 96 wide
    // picture the base is 95 * 255 / 96 = 252 and the sum lies between 244 and 259, hence the
    // clamp below. The diagonal ramp needs the clamp too: in a picture much taller than wide it
    // climbs far past 255.
    const long v = base + static_cast<long>(h >> 28) - 8;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Compresses the Sample pattern into a complete stream in memory, row by row. It uses libjpeg's
// stock error manager, which ends the process on a fatal error, so the spec must be one the
// library can encode; a bad one stops the whole test run instead of failing a single test.
Bytes Encode(const EncodeSpec& spec)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With a null pointer and size 0 the library allocates the buffer itself and may replace it as
    // the stream grows. The two variables are therefore meaningful only after
    // jpeg_finish_compress, and the buffer has to be released here with free.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    switch (spec.coding)
    {
    case Coding::Grey:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case Coding::Cmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    }
    // Needs the input colour space and component count set above, from which it derives the stored
    // colour space. It resets the other parameters, so each override below has to come after it.
    jpeg_set_defaults(&cinfo);
    if (spec.coding == Coding::Rgb)
    {
        // Replaces the YCbCr choice made by the defaults. The call sets up the component table
        // anew, which is why it comes before the sampling factors and the scan script.
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    }
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.coding == Coding::YCbCr)
    {
        // Only the first component's factors change and the chroma components keep 1 x 1. With 2 x
        // 2 here, chroma is thus stored at half the width and half the height; with 1 x 1 it is
        // stored in full.
        cinfo.comp_info[0].h_samp_factor = spec.hSample;
        cinfo.comp_info[0].v_samp_factor = spec.vSample;
    }
    cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = spec.optimize ? TRUE : FALSE;
    cinfo.restart_interval = spec.restartInterval;
    if (spec.progressive)
    {
        // Builds the scan script from the component count and the colour space, so it must follow
        // the calls that settle both, and must come before the compression starts.
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (const Marker& m : spec.markers)
    {
        // The library accepts extra markers only between jpeg_start_compress and the first
        // scanline. Moving this loop after the pixel loop would raise a libjpeg error.
        jpeg_write_marker(&cinfo, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
    }
    std::vector<unsigned char> row(static_cast<size_t>(spec.width * cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // The library's own row counter drives the loop; jpeg_write_scanlines below advances it by
        // the one row it is given.
        const long y = cinfo.next_scanline;
        for (long x = 0; x < spec.width; ++x)
        {
            for (int c = 0; c < cinfo.input_components; ++c)
            {
                row[static_cast<size_t>(x * cinfo.input_components + c)] = Sample(x, y, c, spec);
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out before the free below, so the caller gets an ordinary vector and has nothing to
    // release.
    Bytes bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// ---- Reference decodes -----------------------------------------------------------------------------

struct Image
{
    long width = 0;
    long height = 0;
    // 4 for libjpeg's reference decodes and for images taken from pixmaps, 3 for djpeg's PPM
    // output. At uses it as the pixel step, so it has to agree with the layout of pixels.
    int channels = 4;
    Bytes pixels;

    // Rows are packed without padding. In a 3-channel image 203 wide, pixel (2, 1) starts at byte
    // (203 + 2) * 3 = 615. There is no range check, so x and y must lie inside the image.
    const unsigned char* At(long x, long y) const
    {
        return &pixels[static_cast<size_t>((y * width + x) * channels)];
    }
};

// Carries no data: its type alone tells CutStreamsDecodeAsLibjpegDecodesThem that libjpeg gave up,
// which that test turns into an expected refusal by our reader.
struct LibjpegRefused
{
};

// libjpeg straight from memory with the decoder's settings: the integer DCT, and at a reduced
// scale no fancy upsampling, no block smoothing and no quantisation. Throws LibjpegRefused when
// the library gives up on the stream.
Image ReferenceDecode(const Bytes& jpeg, int scale)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    // libjpeg requires that this handler does not return, and the stock one would end the process.
    // The decompressor is destroyed before the throw because no later statement of ReferenceDecode
    // runs after it, and the library's memory would otherwise stay allocated.
    err.error_exit = [](j_common_ptr common)
    {
        jpeg_destroy(common);
        throw LibjpegRefused();
    };
    err.output_message = [](j_common_ptr) {}; // a cut stream's warning
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between these two calls: reading the header fills in default decode settings,
    // and starting the decompression fixes the output size from the chosen scale. The buffer below
    // counts four bytes a pixel, so the settings must select a four-channel output.
    xptest::SetReferenceDecodeSettings(cinfo, scale);
    jpeg_start_decompress(&cinfo);
    Image image;
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.pixels.resize(static_cast<size_t>(image.width * image.height * 4));
    // Also ends for a stream that was cut short: libjpeg's memory source then supplies an end
    // marker with a warning, and the library fills the remaining rows itself. That makes this
    // function usable as the reference for cut streams.
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = &image.pixels[static_cast<size_t>(cinfo.output_scanline * image.width * 4)];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// The djpeg switches that give the decoder's settings: at scale 1 the library's defaults but the
// integer DCT, at reduced scales also -nosmooth (no fancy upsampling; block smoothing has no
// effect on a complete stream). -rgb makes greyscale streams come out as PPM too.
std::string DjpegFlags(int scale)
{
    if (scale == 1)
    {
        return "-dct int -rgb -ppm";
    }
    // For scale 8 this gives "-dct int -nosmooth -scale 1/8 -rgb -ppm".
    return "-dct int -nosmooth -scale 1/" + std::to_string(scale) + " -rgb -ppm";
}

// A binary PPM (P6, maxval 255) as 3-channel pixels; empty on a format it does not take.
Image ParsePpm(const std::string& data)
{
    Image image;
    image.channels = 3;
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    // A failed number read is caught here too, through the stream state. The empty Image returned
    // has width 0, so a caller that wants to tell a bad tool run from a wrong picture can test the
    // width.
    if (magic != "P6" || maxval != 255 || !in)
    {
        return Image();
    }
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general would also swallow leading pixel bytes that happen to have the value of a blank or a
    // newline.
    in.get();
    const size_t bytes = static_cast<size_t>(image.width * image.height * 3);
    // The offset of the first pixel byte. For 203 x 141 the header "P6", "203 141", "255" with its
    // line ends takes 15 bytes, and 203 * 141 * 3 = 85869 bytes of pixels must follow. Fewer give
    // an empty image; extra ones are ignored.
    const size_t at = static_cast<size_t>(in.tellg());
    if (data.size() < at + bytes)
    {
        return Image();
    }
    image.pixels.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + bytes));
    return image;
}

// ---- Our decoder ---------------------------------------------------------------------------------

XpMemoryFile* NewFile(const Bytes& bytes)
{
    // The caller owns the returned file; the tests wrap it in a unique_ptr at once.
    auto* file = new XpMemoryFile;
    // An empty vector may have a null data pointer, so nothing is written and the file simply
    // stays empty. MarkerCheckFailures uses that for its "empty" case.
    if (!bytes.empty())
    {
        file->Write(bytes.data(), static_cast<long long>(bytes.size()), nullptr);
    }
    // Puts the position back to byte 0, so that what the write did to it cannot influence a
    // reader.
    file->Seek(0, XpAbstractFile::seekBegin);
    return file;
}

// What one load produced: the pixmap, null on failure, and the reader's code. Both are kept
// because they are not strict opposites: an uncalibrated picture without a profile loads and still
// leaves 0x8601.
template <class P>
struct LoadedAs
{
    std::unique_ptr<P> pixmap;
    long error = 0;
};
using Loaded = LoadedAs<XpPixmapCache>;
using LoadedRgb = LoadedAs<XpPixmapRGB8>;

// Runs load on a memory file over bytes, with io or a fresh object, and keeps the error.
template <class P, class LoadCall>
LoadedAs<P> LoadWith(const Bytes& bytes, XpImageIoJpeg* io, LoadCall load)
{
    // Used when the caller passes no reader, so such loads start with fresh settings and no
    // earlier error. A caller passes its own reader to keep settings such as the canvas size, or
    // to share one object between several loads.
    XpImageIoJpeg own;
    XpImageIoJpeg& jpeg = io != nullptr ? *io : own;
    std::unique_ptr<XpMemoryFile> file(NewFile(bytes));
    LoadedAs<P> result;
    // The load call returns a raw pointer that the result takes over. The memory file is destroyed
    // when this function returns, so the pixmap and the code are what outlive the call.
    result.pixmap.reset(load(jpeg, file.get()));
    // Read straight after the load: the local reader is gone after the return, and on a shared
    // reader the next call may set another code.
    result.error = jpeg.GetError();
    return result;
}

// The display load in its plainest form: from offset 0 and without a progress callback. Tests that
// need another offset or a callback call Load themselves.
Loaded LoadBytes(const Bytes& bytes, long scale, XpImageIoJpeg* io = nullptr)
{
    return LoadWith<XpPixmapCache>(bytes, io,
                                   [scale](XpImageIoJpeg& jpeg, XpAbstractFile* file)
                                   { return jpeg.Load(file, 0, scale, nullptr, false, false); });
}

// The counterpart for LoadRGB, which takes its arguments in another order: the callback comes
// before the scale here and after it in Load.
LoadedRgb LoadRgbBytes(const Bytes& bytes, long scale, XpImageIoJpeg* io = nullptr)
{
    return LoadWith<XpPixmapRGB8>(bytes, io,
                                  [scale](XpImageIoJpeg& jpeg, XpAbstractFile* file)
                                  { return jpeg.LoadRGB(file, 0, nullptr, scale); });
}

// Makes no range check, so the coordinates must lie inside the pixmap. Most callers assert the
// pixmap's size first.
const XpPixelRGBA<unsigned char>& PixelOf(const XpPixmapCache& p, long x, long y)
{
    return p.GetPlane0()->GetLine(y)[x];
}

// The pixmap's region at (left, top) against the image's RGB channels, with the first
// difference in the message.
::testing::AssertionResult SameRgb(const XpPixmapCache& pixmap, long left, long top, const Image& image,
                                   long imageTop = 0, long rows = -1)
{
    // A negative count means the rest of the image from imageTop down. With imageTop 27 and rows
    // 426, image rows 27 to 452 are compared with pixmap rows top to top + 425. The width compared
    // is that of the image, so margins to the right are not looked at.
    rows = rows < 0 ? image.height - imageTop : rows;
    for (long y = 0; y < rows; ++y)
    {
        for (long x = 0; x < image.width; ++x)
        {
            const auto& p = PixelOf(pixmap, left + x, top + y);
            const unsigned char* q = image.At(x, imageTop + y);
            // Alpha is checked against 255 and not against the image, which lets the same function
            // take 3-channel PPM images and 4-channel references.
            if (p.r != q[0] || p.g != q[1] || p.b != q[2] || p.a != 255)
            {
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << imageTop + y << "): " << int(p.r) << "," << int(p.g) << ","
                       << int(p.b) << "," << int(p.a) << " vs " << int(q[0]) << "," << int(q[1]) << ","
                       << int(q[2]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameRgb(const XpPixmapRGB8& pixmap, const XpPixmapCache& rgba)
{
    // Compares sizes itself, unlike the overload above, because both sides come from our reader.
    // Alpha is left out, as the RGB pixmap is compared on its three colours only.
    if (pixmap.Width() != rgba.Width() || pixmap.Height() != rgba.Height())
    {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (long y = 0; y < pixmap.Height(); ++y)
    {
        for (long x = 0; x < pixmap.Width(); ++x)
        {
            const auto& p = pixmap.GetPlane0()->GetLine(y)[x];
            const auto& q = PixelOf(rgba, x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
            {
                return ::testing::AssertionFailure() << "at (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The opaque grey expected in canvas margins. It differs from the level 128 that a cut stream
// leaves in rows without data, so the two kinds of filling cannot be confused.
bool IsGreyMargin(const XpPixelRGBA<unsigned char>& p)
{
    return p.r == 32 && p.g == 32 && p.b == 32 && p.a == 255;
}

// ---- Exif and ICC blocks -----------------------------------------------------------------------

constexpr int kApp1 = JPEG_APP0 + 1;
// The segment type in which IccChunk wraps the pieces of a colour profile.
constexpr int kApp2 = JPEG_APP0 + 2;
// Used only as padding ahead of a progressive frame in the padded claims below.
constexpr int kApp15 = JPEG_APP0 + 15;

// Describes an Exif block for MakeExif. The defaults give an IFD0 with a single text tag and
// neither orientation, colour space nor thumbnail directory, so each test switches on just the
// parts it examines.
struct ExifSpec
{
    unsigned orientation = 0; // 0: no tag
    unsigned colorSpace = 0;  // 0: no tag
    bool ifd1 = false;
    bool thumbnailOffsetTag = true;
    // Stores the offset tag as a SHORT where a LONG is usual. The reader is expected to treat it
    // like a missing offset and report 0x8601.
    bool thumbnailOffsetAsShort = false;
    // With 0 the tag points at the thumbnail's first byte. 5 points inside the thumbnail, where no
    // JPEG starts, and 100000 points past the end of the segment.
    long long thumbnailOffsetShift = 0; // added to the true offset
    // Appended after the TIFF structure, with its size stored in tag 514 when ifd1 is set. It
    // counts towards the 65533 bytes that one APP1 segment can carry.
    Bytes thumbnail;
};

// An orientation of 0 leaves the tag out, so the orientation tests can cover "no tag" in the same
// table as real values.
ExifSpec OrientationOnly(unsigned orientation)
{
    ExifSpec spec;
    spec.orientation = orientation;
    return spec;
}

// The APP1 payload: "Exif\0\0", a TIFF structure stored by the tag manager, then the thumbnail.
Bytes MakeExif(const ExifSpec& spec)
{
    XpTiffTagManager tags;
    tags.Create();
    // The directories and tag data are allocated here, handed over through AddIFD and AddTagData,
    // and not deleted by this function.
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "Tavu");
    if (spec.orientation != 0)
    {
        ifd0->AddShort(274, static_cast<unsigned short>(spec.orientation));
    }
    if (spec.colorSpace != 0)
    {
        // The colour space does not sit in IFD0 itself. IFD0 gets a pointer tag, the pointer holds
        // a second directory, and that directory holds 0xA001. The tests use 0xFFFF there for
        // uncalibrated colour and 1 for sRGB.
        auto* pointer = new XpTiffTagDataIFD(XpTiffTagManager::tagExifIFD);
        auto* exif = new XpTiffTagIFD;
        exif->AddShort(0xA001, static_cast<unsigned short>(spec.colorSpace));
        pointer->AddIFD(exif);
        ifd0->AddTagData(pointer);
    }
    tags.GetRootIFD()->AddIFD(ifd0);
    XpTiffTagIFD* ifd1 = nullptr;
    if (spec.ifd1)
    {
        ifd1 = new XpTiffTagIFD;
        ifd1->AddShort(259, 6);
        if (spec.thumbnailOffsetTag)
        {
            // The placeholder must already have the type of the final value, as a SHORT and a LONG
            // need not take the same room and the layout has to be settled by the first store.
            if (spec.thumbnailOffsetAsShort)
            {
                ifd1->AddShort(513, 0);
            }
            else
            {
                ifd1->AddLong(513, 0);
            }
        }
        ifd1->AddLong(514, static_cast<unsigned long>(spec.thumbnail.size()));
        tags.GetRootIFD()->AddIFD(ifd1);
    }
    // The offset value does not change the layout: store once for the size, then with the value.
    const Bytes first = tagtest::StoreBytes(tags);
    if (ifd1 != nullptr && spec.thumbnailOffsetTag)
    {
        // Offsets count from the start of the TIFF structure and the thumbnail follows that
        // structure directly, so its offset is the structure's size. For a structure of 200 bytes
        // the tag holds 200, though in the payload the thumbnail starts at 206 because of the six
        // bytes before the structure. The sum is signed so that a shift could also be negative.
        const unsigned long offset =
            static_cast<unsigned long>(static_cast<long long>(first.size()) + spec.thumbnailOffsetShift);
        if (spec.thumbnailOffsetAsShort)
        {
            // Sets tag 513 a second time. The size check below fails if this adds an entry instead
            // of replacing the placeholder.
            ifd1->AddShort(513, static_cast<unsigned short>(offset));
        }
        else
        {
            ifd1->AddLong(513, offset);
        }
    }
    Bytes tiff = tagtest::StoreBytes(tags);
    // Guards the reasoning above: if the second store had another size, the offset just written
    // would no longer meet the thumbnail, and the thumbnail tests would fail for a reason that has
    // nothing to do with the reader.
    EXPECT_EQ(tiff.size(), first.size());
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    app1.insert(app1.end(), spec.thumbnail.begin(), spec.thumbnail.end());
    return app1;
}

// Appends the value with its highest byte first, the byte order of ICC profiles. 144 becomes the
// bytes 0, 0, 0, 144.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        b.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// A small profile: the 128-byte header and one "desc" tag.
Bytes MakeProfile(const std::string& description)
{
    // The tag's data: its type, four zero bytes, the text length and the text. The length counts
    // the closing zero, so "wide GAMUT rgb" with 14 characters is stored as 15, and its whole tag
    // data takes 8 + 4 + 15 + 78 = 105 bytes.
    Bytes desc = {'d', 'e', 's', 'c', 0, 0, 0, 0};
    Put32(desc, static_cast<std::uint32_t>(description.size() + 1));
    desc.insert(desc.end(), description.begin(), description.end());
    desc.push_back(0);
    desc.insert(desc.end(), 8 + 3 + 67, 0); // empty Unicode and ScriptCode parts
    // The header starts as zeros; the size and the signature are filled in at the end, because the
    // size is known only once the tag data has been appended.
    Bytes profile(128, 0);
    Put32(profile, 1);
    profile.insert(profile.end(), {'d', 'e', 's', 'c'});
    // The tag data begins after the 128-byte header, the 4-byte tag count and the single 12-byte
    // table entry, at offset 144. A second tag would move this start by another 12.
    Put32(profile, 128 + 4 + 12);
    Put32(profile, static_cast<std::uint32_t>(desc.size()));
    profile.insert(profile.end(), desc.begin(), desc.end());
    const std::uint32_t size = static_cast<std::uint32_t>(profile.size());
    for (int i = 0; i < 4; ++i)
    {
        // The total size goes into the first four bytes, highest byte first: i = 0 takes the bits
        // from 24 up. The 105-byte tag data mentioned above makes a profile of 144 + 105 = 249
        // bytes, stored as 0, 0, 0, 249.
        profile[static_cast<size_t>(i)] = static_cast<unsigned char>(size >> (24 - 8 * i));
    }
    // The file signature that the ICC format places at byte 36 of the header.
    std::memcpy(&profile[36], "acsp", 4);
    return profile;
}

// Builds one profile segment: a 12-byte identifier with its closing zero, the sequence byte, the
// count byte and then the data. Each segment thus spends 14 bytes before the profile data begins.
Marker IccChunk(const Bytes& part, int sequence, int count)
{
    Marker m{kApp2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}};
    m.data.push_back(static_cast<unsigned char>(sequence));
    m.data.push_back(static_cast<unsigned char>(count));
    m.data.insert(m.data.end(), part.begin(), part.end());
    return m;
}

// The profile in `chunks` APP2 segments in order, their sequence bytes counting down.
std::vector<Marker> IccChunks(const Bytes& profile, int chunks)
{
    std::vector<Marker> markers;
    // Rounds up, so that the chunks together cover the whole profile. 249 bytes in 2 chunks give a
    // step of 125 and chunks of 125 and 124 bytes.
    const size_t step = (profile.size() + static_cast<size_t>(chunks) - 1) / static_cast<size_t>(chunks);
    for (int i = 0; i < chunks; ++i)
    {
        // Clamped because rounding up can use the data before the last chunk. For 5 bytes in 4
        // chunks the step is 2 and the fourth chunk would start at 6; clamped to 5 it is simply
        // empty.
        const size_t from = std::min(profile.size(), static_cast<size_t>(i) * step);
        const size_t to = std::min(profile.size(), from + step);
        // The first chunk in the stream gets the highest sequence number. Joining by sequence
        // number would therefore reverse the chunks, which is how the profile test can tell that
        // the reader joins them in file order.
        markers.push_back(IccChunk(
            Bytes(profile.begin() + static_cast<long>(from), profile.begin() + static_cast<long>(to)),
            chunks - i, chunks));
    }
    return markers;
}

// The frame header's size fields, patched in place.
void PatchFrameSize(Bytes& jpeg, unsigned width, unsigned height)
{
    // Starts after the two bytes of the start marker and takes the first match. It does not walk
    // the segments, so anything placed before the frame header must not contain such a byte pair;
    // the zero-filled padding segments used below do not. The bound keeps at + 8 inside the
    // vector.
    for (size_t at = 2; at + 9 < jpeg.size(); ++at)
    {
        // Baseline, extended and progressive frames, Huffman- and arithmetic-coded.
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC1 || jpeg[at + 1] == 0xC2 ||
                                 jpeg[at + 1] == 0xC9 || jpeg[at + 1] == 0xCA))
        {
            // After the marker come two length bytes and the sample precision, then the height and
            // the width as 16-bit values with the high byte first. A side of 16384 is written as
            // 0x40, 0x00. Larger values than 65535 do not fit. The scan data stays as it was, so
            // the frame claims more than the stream describes.
            jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[at + 6] = static_cast<unsigned char>(height);
            jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[at + 8] = static_cast<unsigned char>(width);
            return;
        }
    }
    ADD_FAILURE() << "no frame header";
}

// Sent through a pipe as raw bytes, so it has to stay a plain struct without pointers or owning
// members. The values of -1 remain when the child delivers nothing.
struct ChildOutcome
{
    long result = -1;
    long peakGrowthKb = -1; // how far the child's peak resident size rose above its size at the fork
};

// Runs work in a forked child, so that the peak resident size it reports is the work's own.
ChildOutcome RunInChild(const std::function<long()>& work)
{
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0)
    {
        ADD_FAILURE() << "pipe";
        return outcome;
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child only writes, so it drops its copy of the read end.
        close(fds[0]);
        // A peak never falls again. Measured in the test process itself, the peak of an earlier
        // large decode would hide what this work adds; the child begins near its size at the fork,
        // and the difference of the two readings is the work's share. Linux gives ru_maxrss in
        // kilobytes.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        ChildOutcome child;
        child.result = work();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        child.peakGrowthKb = after.ru_maxrss - before.ru_maxrss;
        const bool sent = write(fds[1], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
        // Leaves without the normal exit path, so the child neither runs the test program's
        // clean-up nor writes out buffered output that it inherited from the parent and that the
        // parent will print too.
        _exit(sent ? 0 : 1);
    }
    // Must happen before the read. While the parent holds a write end open, the pipe never reports
    // its end, and a child that died without writing would leave the read below waiting for good.
    close(fds[1]);
    // A failed fork skips the read through the short circuit, since nobody would answer. A child
    // that crashes in work closes the pipe without data, which shows as a short read and fails the
    // test here.
    if (pid < 0 || read(fds[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome))
    {
        ADD_FAILURE() << "the child gave no outcome";
    }
    close(fds[0]);
    int status = 0;
    // Collects the child so that no zombie is left behind. After a failed fork pid is -1, which
    // waitpid would take as "any child".
    if (pid > 0)
    {
        waitpid(pid, &status, 0);
    }
    return outcome;
}

// Makes seekToTiffPart callable from a test, which can then check the file position it leaves and
// not just its return code.
class ExposedJpeg : public XpImageIoJpeg
{
public:
    using XpImageIoJpeg::seekToTiffPart;
};

// ---- Pixels ----------------------------------------------------------------------------------------

struct Variant
{
    // Appears in the failure trace only.
    const char* name;
    EncodeSpec spec;
};

// The stream kinds shared by the pixel tests and the broken-stream tests. At 203 x 141 no reduced
// scale divides evenly: 1/2 gives 102 x 71 and 1/8 gives 26 x 18. Apart from the last entry, each
// differs from the 4:2:0 base in one property, so a failing name points at its cause. An entry
// added here is picked up by each test that loops over the list.
std::vector<Variant> Variants()
{
    std::vector<Variant> v;
    EncodeSpec s;
    s.width = 203; // odd sizes: the scaled sizes round up
    s.height = 141;
    v.push_back({"420", s});
    EncodeSpec s422 = s;
    s422.vSample = 1;
    v.push_back({"422", s422});
    EncodeSpec s444 = s;
    s444.hSample = 1;
    s444.vSample = 1;
    v.push_back({"444", s444});
    EncodeSpec grey = s;
    grey.coding = Coding::Grey;
    v.push_back({"grey", grey});
    EncodeSpec progressive = s;
    progressive.progressive = true;
    v.push_back({"progressive", progressive});
    EncodeSpec arithmetic = s;
    arithmetic.arithmetic = true;
    v.push_back({"arithmetic", arithmetic});
    EncodeSpec restart = s;
    restart.restartInterval = 3;
    v.push_back({"restart", restart});
    // Combines three settings, as each of them selects different code in the library and the
    // single variants would miss an interplay.
    EncodeSpec progressiveArithmetic422 = s422;
    progressiveArithmetic422.progressive = true;
    progressiveArithmetic422.arithmetic = true;
    v.push_back({"progressive-arithmetic-422", progressiveArithmetic422});
    return v;
}

// Load and LoadRGB against libjpeg at every scale, and the RGB pixmap against the display one.
void CheckAllScales(const Bytes& jpeg, const std::string& name)
{
    for (int scale : {1, 2, 4, 8})
    {
        SCOPED_TRACE(name + " at 1/" + std::to_string(scale));
        // Throws when libjpeg refuses the stream, so this helper is meant for streams that decode.
        // A failed ASSERT below ends only this helper, and a calling loop goes on with its next
        // stream.
        const Image reference = ReferenceDecode(jpeg, scale);
        Loaded ours = LoadBytes(jpeg, scale);
        ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
        EXPECT_EQ(ours.error, 0);
        ASSERT_EQ(ours.pixmap->Width(), reference.width);
        ASSERT_EQ(ours.pixmap->Height(), reference.height);
        EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, reference));
        LoadedRgb rgb = LoadRgbBytes(jpeg, scale);
        ASSERT_TRUE(rgb.pixmap) << std::hex << rgb.error;
        // Compared with the display pixmap, which was just checked against libjpeg, so the RGB
        // form is tied to the same reference without a second comparison.
        EXPECT_TRUE(SameRgb(*rgb.pixmap, *ours.pixmap));
    }
}

TEST(JpegReadPixels, EqualDirectLibjpegAtEveryScale)
{
    for (const Variant& v : Variants())
    {
        CheckAllScales(Encode(v.spec), v.name);
    }
}

// Equal channels alone would also hold for a pixmap filled with one grey, so the test in addition
// asks that some pixel differs from the first one.
TEST(JpegReadPixels, GreyscaleHasEqualChannels)
{
    EncodeSpec spec;
    spec.coding = Coding::Grey;
    Loaded ours = LoadBytes(Encode(spec), 1);
    ASSERT_TRUE(ours.pixmap);
    bool varies = false;
    for (long y = 0; y < ours.pixmap->Height(); ++y)
    {
        for (long x = 0; x < ours.pixmap->Width(); ++x)
        {
            const auto& p = PixelOf(*ours.pixmap, x, y);
            ASSERT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
            varies = varies || p.r != PixelOf(*ours.pixmap, 0, 0).r;
        }
    }
    EXPECT_TRUE(varies);
}

// Base for the tests that run the command line programs. The skip in SetUp keeps the test body
// from running, so a machine without the programs reports a skip and not a failure. The temporary
// folder is a member and lasts as long as the test that uses its paths.
class JpegReadTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!tagtest::HaveTool("djpeg") || !tagtest::HaveTool("cjpeg"))
        {
            GTEST_SKIP() << "djpeg and cjpeg (libjpeg-turbo-progs) are not installed";
        }
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        tagtest::WriteFileBytes(path, bytes);
        return path;
    }

    // A PPM of the fixture pattern, for cjpeg.
    std::string WritePpm(const EncodeSpec& spec)
    {
        // The file has three channels whatever coding the spec names, since cjpeg chooses the
        // stored coding from its own flags. Only the size, the flat setting and the pattern of the
        // spec matter here.
        std::string ppm = "P6\n" + std::to_string(spec.width) + " " + std::to_string(spec.height) + "\n255\n";
        for (long y = 0; y < spec.height; ++y)
        {
            for (long x = 0; x < spec.width; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    ppm.push_back(static_cast<char>(Sample(x, y, c, spec)));
                }
            }
        }
        const std::string path = m_folder.Path("source.ppm");
        EXPECT_TRUE(xptest::WriteFile(path, ppm));
        return path;
    }

    // Each call writes to the same output file, so the bytes are read back before returning. On a
    // failing run the check only records the error; callers also assert that the result is not
    // empty before they decode it.
    Bytes Cjpeg(const std::string& flags, const std::string& ppm)
    {
        const std::string out = m_folder.Path("cjpeg.jpg");
        bool ok = false;
        tagtest::RunTool("cjpeg " + flags + " -outfile " + out + " " + ppm, &ok);
        EXPECT_TRUE(ok) << "cjpeg " << flags;
        return tagtest::ReadFileBytes(out);
    }

    xptest::TempFolder m_folder{"jpegread"};
};

TEST_F(JpegReadTools, EqualDjpegAtEveryScale)
{
    std::vector<Variant> variants = Variants();
    for (const Variant& v : variants)
    {
        const Bytes jpeg = Encode(v.spec);
        // The program and our reader must see the same stream, so the bytes decoded from memory
        // below are the ones written to this file.
        const std::string path = Write("fixture.jpg", jpeg);
        for (int scale : {1, 2, 4, 8})
        {
            SCOPED_TRACE(std::string(v.name) + " at 1/" + std::to_string(scale));
            bool ok = false;
            const Image djpeg = ParsePpm(tagtest::RunTool("djpeg " + DjpegFlags(scale) + " " + path, &ok));
            ASSERT_TRUE(ok);
            // Catches output that ParsePpm could not read, which comes back with width 0, before
            // it is taken for a size mismatch.
            ASSERT_GT(djpeg.width, 0);
            Loaded ours = LoadBytes(jpeg, scale);
            ASSERT_TRUE(ours.pixmap);
            ASSERT_EQ(ours.pixmap->Width(), djpeg.width);
            ASSERT_EQ(ours.pixmap->Height(), djpeg.height);
            EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, djpeg));
        }
    }
}

// Repeats the comparison with streams made by a separate program, whose tables and scan scripts
// come from its flags and not from Encode. 150 x 101 again leaves remainders at reduced scales:
// 1/8 gives 19 x 13.
TEST_F(JpegReadTools, CjpegStreamsDecodeAsLibjpegAndDjpegDo)
{
    EncodeSpec spec;
    spec.width = 150;
    spec.height = 101;
    const std::string ppm = WritePpm(spec);
    const char* flagSets[] = {
        "-quality 90",          "-quality 75 -sample 2x1",
        "-sample 1x1",          "-grayscale",
        "-progressive",         "-arithmetic",
        "-restart 1 -optimize", "-progressive -arithmetic -sample 2x1",
    };
    for (const char* flags : flagSets)
    {
        const Bytes jpeg = Cjpeg(flags, ppm);
        ASSERT_FALSE(jpeg.empty());
        CheckAllScales(jpeg, flags);
        const std::string path = Write("cjpeg-copy.jpg", jpeg);
        // The four scales were already compared with libjpeg in CheckAllScales; the whole size and
        // the smallest one are enough to confirm that djpeg agrees.
        for (int scale : {1, 8})
        {
            SCOPED_TRACE(std::string(flags) + " against djpeg at 1/" + std::to_string(scale));
            const Image djpeg = ParsePpm(tagtest::RunTool("djpeg " + DjpegFlags(scale) + " " + path));
            Loaded ours = LoadBytes(jpeg, scale);
            ASSERT_TRUE(ours.pixmap);
            ASSERT_EQ(ours.pixmap->Width(), djpeg.width);
            EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, djpeg));
        }
    }
}

// The counterpart of the refusal test below with a stream from another encoder. Two different
// scales are used so that the refusal cannot depend on decoding at full size.
TEST_F(JpegReadTools, RgbCodedCjpegStreamIsRefused)
{
    const Bytes jpeg = Cjpeg("-rgb", WritePpm(EncodeSpec()));
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(LoadBytes(jpeg, 1).error, 0x8602);
    EXPECT_EQ(LoadRgbBytes(jpeg, 2).error, 0x8602);
}

TEST(JpegReadPixels, RgbCmykCodedStreamsAreRefused)
{
    for (Coding coding : {Coding::Rgb, Coding::Cmyk})
    {
        EncodeSpec spec;
        spec.coding = coding;
        const Bytes jpeg = Encode(spec);
        for (int scale : {1, 8})
        {
            Loaded ours = LoadBytes(jpeg, scale);
            EXPECT_FALSE(ours.pixmap);
            EXPECT_EQ(ours.error, 0x8602);
            EXPECT_EQ(LoadRgbBytes(jpeg, scale).error, 0x8602);
        }
        // The size is still known.
        XpImageIoJpeg io;
        // Asking for the size needs the headers only, so it must succeed for a coding whose pixels
        // the reader refuses.
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        XpSizeTemplate<long> size;
        EXPECT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
        EXPECT_EQ(size.w, spec.width);
    }
}

// The stream itself is good, so 0x8604 can come only from the scale. The list takes zero, a
// negative number, values between the permitted ones and one beyond the largest.
TEST(JpegReadPixels, ScaleOutsideOneTwoFourEightIsRefused)
{
    const Bytes jpeg = Encode(EncodeSpec());
    for (long scale : {0L, 3L, 5L, 16L, -2L})
    {
        Loaded ours = LoadBytes(jpeg, scale);
        EXPECT_FALSE(ours.pixmap);
        EXPECT_EQ(ours.error, 0x8604) << scale;
        EXPECT_EQ(LoadRgbBytes(jpeg, scale).error, 0x8604) << scale;
    }
}

// The 37 filler bytes shift the picture, so a reader that seeks from the start of the file instead
// of from the given offset fails here. The Exif block makes the test cover the tag offsets as
// well, which have their own base inside the segment.
TEST(JpegReadPixels, LoadsAtAnOffsetInsideALargerFile)
{
    EncodeSpec spec;
    spec.markers.push_back({kApp1, MakeExif(OrientationOnly(6))});
    const Bytes jpeg = Encode(spec);
    Bytes container(37, 0xAB);
    container.insert(container.end(), jpeg.begin(), jpeg.end());
    std::unique_ptr<XpMemoryFile> file(NewFile(container));
    XpImageIoJpeg io;
    std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 37, 2, nullptr, false, false));
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->Width(), 32); // turned: 96 x 64 at 1/2 is 48 x 32
    EXPECT_EQ(pixmap->Height(), 48);
    XpSizeTemplate<long> size;
    EXPECT_EQ(io.GetMainImageDimension(file.get(), 37, &size), 0);
    // Orientation 6 swaps the stored 96 x 64, so the reported width is 64.
    EXPECT_EQ(size.w, 64);
    // At offset 0 lies filler with the value 0xAB and no start marker, so the reader has to refuse
    // it instead of searching ahead for the picture.
    EXPECT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0x8602);
    const auto tags = io.GetTiffTagManager(file.get(), 37);
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->GetNthIFD(0)->FindShort(274, false), 6);
}

// ---- Sizes and canvases ------------------------------------------------------------------------------

TEST(JpegReadCanvas, ScaledSizesAndCanvases)
{
    EncodeSpec spec;
    spec.width = 4000;
    spec.height = 3000;
    spec.quality = 60;
    const Bytes jpeg = Encode(spec);

    struct Case
    {
        // One row of the canvas table. When both targets are positive, the canvas takes their
        // proportions and grows one side of the scaled image. At 1/2 the image is 2000 x 1500; for
        // 16:9 the width becomes 1500 * 16 / 9 = 2666 and the image starts at (2666 - 2000) / 2 =
        // 333. At 1/8 for 9:16 the height becomes 500 * 16 / 9 = 888 and the top (888 - 375) / 2 =
        // 256. Divisions round down.
        long scale;
        // Only the proportion counts, not the size: 800 x 600 is 4:3 like the picture and adds
        // nothing. A zero in either field switches the canvas off, as the row with 0 and 9 shows.
        long targetW, targetH;
        long width, height; // the pixmap
        long left, top;     // where the image lies in it
    };
    const Case cases[] = {
        {8, 0, 0, 500, 375, 0, 0},     {2, 4, 3, 2000, 1500, 0, 0}, {2, 16, 9, 2666, 1500, 333, 0},
        {8, 1, 1, 500, 500, 0, 62},    {4, 0, 9, 1000, 750, 0, 0},  {8, 9, 16, 500, 888, 0, 256},
        {8, 800, 600, 500, 375, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " target " + std::to_string(c.targetW) + "x" +
                     std::to_string(c.targetH));
        XpImageIoJpeg io;
        // The canvas is a setting of the reader and not an argument of the load, so the same
        // object has to be passed to both loads below.
        io.m_targetWidth = c.targetW;
        io.m_targetHeight = c.targetH;
        Loaded ours = LoadBytes(jpeg, c.scale, &io);
        ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
        ASSERT_EQ(ours.pixmap->Width(), c.width);
        ASSERT_EQ(ours.pixmap->Height(), c.height);
        const Image reference = ReferenceDecode(jpeg, static_cast<int>(c.scale));
        EXPECT_TRUE(SameRgb(*ours.pixmap, c.left, c.top, reference));
        // Every pixel outside the image is the margin grey.
        long margins = 0;
        for (long y = 0; y < c.height; ++y)
        {
            for (long x = 0; x < c.width; ++x)
            {
                const bool inside =
                    x >= c.left && x < c.left + reference.width && y >= c.top && y < c.top + reference.height;
                if (!inside)
                {
                    ASSERT_TRUE(IsGreyMargin(PixelOf(*ours.pixmap, x, y))) << x << "," << y;
                    ++margins;
                }
            }
        }
        // Makes sure that the loop really met margins where some are due. For the 16:9 case that
        // is 666 * 1500 = 999000 pixels, and for the cases without a canvas it is 0.
        EXPECT_EQ(margins, c.width * c.height - reference.width * reference.height);

        LoadedRgb rgb = LoadRgbBytes(jpeg, c.scale, &io);
        ASSERT_TRUE(rgb.pixmap);
        EXPECT_TRUE(SameRgb(*rgb.pixmap, *ours.pixmap));
    }
}

// Covers a combination with its own result. By the general rule 640 x 480 on a 717 x 480 canvas
// would get margins at the sides; here the picture keeps its 640 columns and loses (480 - 426) / 2
// = 27 rows at the top and as many at the bottom.
TEST(JpegReadCanvas, ScreennailOnTheRawCanvasComesBackAs640x426)
{
    EncodeSpec spec;
    spec.width = 640;
    spec.height = 480;
    const Bytes jpeg = Encode(spec);
    const Image reference = ReferenceDecode(jpeg, 1);
    XpImageIoJpeg io;
    io.m_targetWidth = 717;
    io.m_targetHeight = 480;
    Loaded ours = LoadBytes(jpeg, 1, &io);
    ASSERT_TRUE(ours.pixmap);
    ASSERT_EQ(ours.pixmap->Width(), 640);
    ASSERT_EQ(ours.pixmap->Height(), 426);
    // The image's own columns and rows 27 to 452: no margin column is left in.
    EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, reference, 27, 426));
    LoadedRgb rgb = LoadRgbBytes(jpeg, 1, &io);
    ASSERT_TRUE(rgb.pixmap);
    EXPECT_TRUE(SameRgb(*rgb.pixmap, *ours.pixmap));

    // Another size on that canvas keeps its margins.
    spec.width = 320;
    // The same canvas with a 320 x 240 picture follows the general rule: 240 * 717 / 480 gives 358
    // columns after rounding down, and no rows are cut.
    spec.height = 240;
    Loaded other = LoadBytes(Encode(spec), 1, &io);
    ASSERT_TRUE(other.pixmap);
    EXPECT_EQ(other.pixmap->Width(), 358);
    EXPECT_EQ(other.pixmap->Height(), 240);
}

// ---- Progress ------------------------------------------------------------------------------------------

struct ProgressRecorder : XpImageIoProgressCallback
{
    // The percentages in the order they were reported, so a repeated, missing or misplaced step
    // shows in the comparison.
    std::vector<long> seen;
    long ProgressCallback(long percent) override
    {
        seen.push_back(percent);
        return xperrImageCancelled; // readers go on regardless
    }
};

// Expects the nineteen values from 5 to 95, each once, with no report for 0 or 100. Load runs at
// 1/2 and delivers 200 rows while LoadRGB delivers 400, yet both must give the same list, so the
// steps follow the share of the output rows and not their number.
TEST(JpegReadProgress, ReportsEveryFivePercentOfRows)
{
    EncodeSpec spec;
    spec.width = 40;
    spec.height = 400;
    const Bytes jpeg = Encode(spec);
    std::vector<long> expected;
    for (long p = 5; p <= 95; p += 5)
    {
        expected.push_back(p);
    }
    {
        ProgressRecorder recorder;
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 0, 2, &recorder, false, false));
        ASSERT_TRUE(pixmap);
        EXPECT_EQ(recorder.seen, expected);
    }
    {
        ProgressRecorder recorder;
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        std::unique_ptr<XpPixmapRGB8> pixmap(io.LoadRGB(file.get(), 0, &recorder, 1));
        ASSERT_TRUE(pixmap);
        EXPECT_EQ(recorder.seen, expected);
    }
}

// ---- Exif: orientation, thumbnail, uncalibrated colour --------------------------------------------

TEST(JpegReadExif, OrientationTurnsTheImageAndTheReportedSize)
{
    EncodeSpec spec;
    spec.width = 48;
    spec.height = 32;
    // Decoded from a stream without the Exif block. The block adds a segment but leaves the coded
    // pixels alone, so one reference serves each orientation.
    const Image plain = ReferenceDecode(Encode(spec), 1);
    struct Case
    {
        unsigned orientation;
        bool swapped; // in GetMainImageDimension
    };
    // Orientations 2 and 4 are not in this table; the test of the eight orientations below covers
    // them.
    const Case cases[] = {{0, false}, {1, false}, {3, false}, {5, true}, {6, true}, {7, true}, {8, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        EncodeSpec tagged = spec;
        tagged.markers.push_back({kApp1, MakeExif(OrientationOnly(c.orientation))});
        const Bytes jpeg = Encode(tagged);
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        XpSizeTemplate<long> size;
        ASSERT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
        EXPECT_EQ(size.w, c.swapped ? 32 : 48);
        EXPECT_EQ(size.h, c.swapped ? 48 : 32);
        // Reports the size as stored, for callers that apply the orientation themselves.
        ASSERT_EQ(io.GetMainImageDimensionIgnoreOrientationTag(file.get(), 0, &size), 0);
        EXPECT_EQ(size.w, 48);
        EXPECT_EQ(size.h, 32);

        std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 0, 1, nullptr, false, false));
        ASSERT_TRUE(pixmap);
        // 5 and 7 are the quarter turns 8 and 6 of the image mirrored left to right.
        for (long y = 0; y < plain.height; ++y)
        {
            for (long x = 0; x < plain.width; ++x)
            {
                // The place where the stored pixel (x, y) must appear. With orientation 6 the
                // stored corner (0, 0) of the 48 x 32 picture lands at (31, 0) of the 32 x 48
                // result, the top right. These formulas are written out apart from Shown below, so
                // the two tests do not share one mistake.
                long tx = x;
                long ty = y;
                switch (c.orientation)
                {
                case 3:
                    tx = plain.width - 1 - x, ty = plain.height - 1 - y;
                    break;
                case 6:
                    tx = plain.height - 1 - y, ty = x;
                    break;
                case 8:
                    tx = y, ty = plain.width - 1 - x;
                    break;
                case 5:
                    tx = y, ty = x;
                    break;
                case 7:
                    tx = plain.height - 1 - y, ty = plain.width - 1 - x;
                    break;
                default:
                    break;
                }
                const auto& p = PixelOf(*pixmap, tx, ty);
                ASSERT_EQ(p.r, plain.At(x, y)[0]) << x << "," << y;
                ASSERT_EQ(p.b, plain.At(x, y)[2]) << x << "," << y;
            }
        }
        // The RGB form is never turned.
        std::unique_ptr<XpPixmapRGB8> rgb(io.LoadRGB(file.get(), 0, nullptr, 1));
        ASSERT_TRUE(rgb);
        EXPECT_EQ(rgb->Width(), 48);
    }
}

// ---- The eight orientations: turns and mirrors ---------------------------------------------------

// The pixels of a decoded pixmap, 4 channels, alpha 255.
template <class Pixmap>
Image ImageOf(const Pixmap& pixmap)
{
    // Copies pixel by pixel and sets alpha to 255, so the RGB pixmap and the display pixmap both
    // become images that Shown and SameRgb can handle.
    Image image;
    image.width = pixmap.Width();
    image.height = pixmap.Height();
    for (long y = 0; y < image.height; ++y)
    {
        for (long x = 0; x < image.width; ++x)
        {
            const auto& p = pixmap.GetPlane0()->GetLine(y)[x];
            image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, 255});
        }
    }
    return image;
}

// The stored image as shown under an Exif orientation: where the stored row 0 and column 0 go.
Image Shown(const Image& stored, unsigned orientation)
{
    // Works from stored to shown position, so each stored pixel is placed exactly once. For a 40 x
    // 24 image and orientation 6 the result is 24 x 40 and the stored (0, 0) goes to (23, 0). The
    // image must have four channels, since the copy below moves four bytes a pixel.
    const long w = stored.width;
    const long h = stored.height;
    Image shown;
    shown.width = orientation >= 5 ? h : w;
    shown.height = orientation >= 5 ? w : h;
    shown.pixels.resize(stored.pixels.size());
    for (long y = 0; y < h; ++y)
    {
        for (long x = 0; x < w; ++x)
        {
            long sx = x;
            long sy = y;
            switch (orientation)
            {
            case 2: // row 0 at the top, column 0 on the right
                sx = w - 1 - x;
                break;
            case 3: // row 0 at the bottom, column 0 on the right
                sx = w - 1 - x, sy = h - 1 - y;
                break;
            case 4: // row 0 at the bottom, column 0 on the left
                sy = h - 1 - y;
                break;
            case 5: // row 0 on the left, column 0 at the top
                sx = y, sy = x;
                break;
            case 6: // row 0 on the right, column 0 at the top
                sx = h - 1 - y, sy = x;
                break;
            case 7: // row 0 on the right, column 0 at the bottom
                sx = h - 1 - y, sy = w - 1 - x;
                break;
            case 8: // row 0 on the left, column 0 at the bottom
                sx = y, sy = w - 1 - x;
                break;
            // Orientation 1 ends here, as does any value outside 2 to 4 when the size is not
            // swapped: the pixel keeps its place.
            default:
                break;
            }
            std::memcpy(&shown.pixels[static_cast<size_t>((sy * shown.width + sx) * 4)], stored.At(x, y), 4);
        }
    }
    return shown;
}

::testing::AssertionResult SameImage(const XpPixmapCache* pixmap, const Image& image)
{
    // Handles a null pixmap and a wrong size before calling SameRgb, whose loops run over the
    // image's size and would read outside a smaller pixmap.
    if (pixmap == nullptr)
    {
        return ::testing::AssertionFailure() << "no pixmap";
    }
    if (pixmap->Width() != image.width || pixmap->Height() != image.height)
    {
        return ::testing::AssertionFailure() << pixmap->Width() << " x " << pixmap->Height() << " instead of "
                                             << image.width << " x " << image.height;
    }
    return SameRgb(*pixmap, 0, 0, image);
}

// A 40 x 24 picture stored by our writer, IFD0's Orientation (274) kept from the source tags.
Bytes StoredWithOrientation(unsigned orientation, bool asLong = false)
{
    XpPixmapRGB8 pixmap;
    EXPECT_EQ(pixmap.Create(40, 24), 0);
    for (long y = 0; y < 24; ++y)
    {
        for (long x = 0; x < 40; ++x)
        {
            auto& p = pixmap.GetPlane0()->GetLine(y)[x];
            // Red grows with x up to 234, green with y up to 230, and blue marks only the 8 x 6
            // corner at the top left. No turn or mirror maps this picture onto itself, so a wrong
            // orientation cannot pass unnoticed.
            p.r = static_cast<unsigned char>(x * 6);
            p.g = static_cast<unsigned char>(y * 10);
            p.b = static_cast<unsigned char>(x < 8 && y < 6 ? 255 : 0);
        }
    }
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* ifd0 = new XpTiffTagIFD;
    // The type of the tag is the point of this switch: the test of the refused rotation stores it
    // as a LONG, the others as a SHORT.
    if (asLong)
    {
        ifd0->AddLong(274, orientation);
    }
    else
    {
        ifd0->AddShort(274, static_cast<unsigned short>(orientation));
    }
    tags->GetRootIFD()->AddIFD(ifd0);
    XpImageIoJpeg writer(false, 90, "Tavu Mireal Test");
    XpMemoryFile file;
    EXPECT_EQ(writer.Store(&pixmap, tags, &file, nullptr, {0, 0, 0, 0}, static_cast<xpRotateDirection>(4),
                           nullptr, false, nullptr),
              0);
    return tagtest::Contents(file);
}

// Each of the eight orientations loads as its turn and mirror of the stored pixels, in the size
// the size query reports, for the image and its Exif thumbnail; quarter turns compose with the
// mirror, as turning the shown image does.
TEST(JpegReadExif, EightOrientationsLoadAsTheirTurnsAndMirrors)
{
    const Bytes upright = StoredWithOrientation(1);
    XpImageIoJpeg reader;
    std::unique_ptr<XpMemoryFile> uprightFile(NewFile(upright));
    // LoadRGB does not turn the picture, so this gives the stored pixels as they are after JPEG
    // coding. Comparing with the original pixmap instead would fail on the coding loss.
    std::unique_ptr<XpPixmapRGB8> storedPixels(reader.LoadRGB(uprightFile.get(), 0, nullptr, 1));
    std::unique_ptr<XpPixmapCache> storedThumbnail(reader.LoadThumbnail(uprightFile.get(), 0));
    ASSERT_TRUE(storedPixels);
    ASSERT_TRUE(storedThumbnail);
    const Image stored = ImageOf(*storedPixels);
    const Image thumbnail = ImageOf(*storedThumbnail);
    ASSERT_EQ(thumbnail.width, 160); // a 5:3 picture: the thumbnail's band is 160 x 96
    ASSERT_EQ(thumbnail.height, 96);

    for (unsigned orientation = 1; orientation <= 8; ++orientation)
    {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Bytes jpeg = StoredWithOrientation(orientation);
        // The expectation is computed from the file with orientation 1. That works because the
        // picture is the same for each orientation and only the tag differs.
        const Image shown = Shown(stored, orientation);
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        XpSizeTemplate<long> size;
        ASSERT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
        EXPECT_EQ(size.w, shown.width);
        EXPECT_EQ(size.h, shown.height);
        std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 0, 1, nullptr, false, false));
        EXPECT_TRUE(SameImage(pixmap.get(), shown));
        std::unique_ptr<XpPixmapCache> small(io.LoadThumbnail(file.get(), 0));
        EXPECT_TRUE(SameImage(small.get(), Shown(thumbnail, orientation)));

        Image turned = shown;
        for (long quarters = 0; quarters < 4; ++quarters)
        {
            SCOPED_TRACE(std::to_string(quarters) + " quarter turns to the left");
            // RotateRelative changes the file it is given, so each count of quarter turns starts
            // from a new copy and not from the result of the previous pass.
            std::unique_ptr<XpMemoryFile> copy(NewFile(jpeg));
            ASSERT_EQ(io.RotateRelative(copy.get(), 0, static_cast<xpRotateDirection>(quarters)), 0);
            std::unique_ptr<XpPixmapCache> after(io.Load(copy.get(), 0, 1, nullptr, false, false));
            EXPECT_TRUE(SameImage(after.get(), turned));
            // Done after the comparison, so at the start of a pass turned holds the shown image
            // after exactly quarters turns. Applying 8 to a mirrored image as well checks that
            // turns and mirror are combined in the right order.
            turned = Shown(turned, 8); // one more quarter turn to the left
        }
    }
}

// A camera file whose IFD0 holds Orientation as a LONG and IFD1 as a SHORT cannot be turned;
// the refused rotation changes no byte of the file.
TEST(JpegReadExif, RefusedRotationLeavesTheFileByteIdentical)
{
    xptest::TempFolder folder("jpegread");
    const std::string path = folder.Path("camera.jpg");
    const Bytes jpeg = StoredWithOrientation(6, true);
    tagtest::WriteFileBytes(path, jpeg);
    XpImageIoJpeg io;
    EXPECT_EQ(io.RotateRelativeByPathname(XpStringT<char>(path.c_str()), xpRotateRight), 0x8601);
    // The whole file is compared, because the returned code alone would not reveal a tag that was
    // rewritten before the refusal.
    EXPECT_EQ(tagtest::ReadFileBytes(path), jpeg);
}

// A thumbnail stream with the noisy pattern, so that a clip shifted by a single row or column
// changes pixel values.
Bytes Thumbnail(long width, long height)
{
    EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.quality = 95;
    return Encode(spec);
}

// LoadThumbnail of a flat width x height image carrying exif.
std::unique_ptr<XpPixmapCache> ThumbnailOf(XpImageIoJpeg& io, const ExifSpec& exif, long width, long height)
{
    // The main image is never decoded for a thumbnail; only its size matters, as the proportions
    // for clipping. A flat picture keeps it cheap to encode.
    EncodeSpec spec;
    spec.flat = true;
    spec.width = width;
    spec.height = height;
    spec.markers.push_back({kApp1, MakeExif(exif)});
    std::unique_ptr<XpMemoryFile> file(NewFile(Encode(spec)));
    // The code stays readable in the caller's reader after the memory file is gone, and the tests
    // use it in their failure messages.
    return std::unique_ptr<XpPixmapCache>(io.LoadThumbnail(file.get(), 0));
}

TEST(JpegReadExif, ThumbnailIsClippedToTheMainImageProportions)
{
    const Bytes thumb = Thumbnail(160, 120);
    const Image thumbPixels = ReferenceDecode(thumb, 1);
    struct Case
    {
        // The size of the stored main image. A 160 x 120 thumbnail for a 600 x 400 picture keeps
        // 160 * 400 / 600 = 106 rows, rounded down, starting at (120 - 106) / 2 = 7. For a square
        // picture it keeps 120 columns starting at (160 - 120) / 2 = 20.
        long mainW, mainH;
        unsigned orientation;
        long width, height; // of the result
        long top, left;     // of the kept part, in the thumbnail
    };
    const Case cases[] = {
        {600, 400, 0, 160, 106, 7, 0},  // 3:2: rows 7 to 112
        {400, 300, 0, 160, 120, 0, 0},  // 4:3: whole
        {320, 320, 0, 120, 120, 0, 20}, // square: columns 20 to 139
        {600, 400, 6, 106, 160, 7, 0},  // clipped, then turned
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mainW) + "x" + std::to_string(c.mainH) + " orientation " +
                     std::to_string(c.orientation));
        ExifSpec exif;
        exif.orientation = c.orientation;
        exif.ifd1 = true;
        exif.thumbnail = thumb;
        XpImageIoJpeg io;
        std::unique_ptr<XpPixmapCache> pixmap = ThumbnailOf(io, exif, c.mainW, c.mainH);
        ASSERT_TRUE(pixmap) << std::hex << io.GetError();
        ASSERT_EQ(pixmap->Width(), c.width);
        ASSERT_EQ(pixmap->Height(), c.height);
        // The turned case is checked by size only: 106 x 160 shows that the clip was made in the
        // stored position and the turn applied afterwards.
        if (c.orientation == 0)
        {
            Image kept;
            kept.width = c.width;
            kept.height = c.height;
            for (long y = 0; y < c.height; ++y)
            {
                for (long x = 0; x < c.width; ++x)
                {
                    const unsigned char* p = thumbPixels.At(c.left + x, c.top + y);
                    kept.pixels.insert(kept.pixels.end(), p, p + 4);
                }
            }
            EXPECT_TRUE(SameRgb(*pixmap, 0, 0, kept));
        }
    }
}

// A 3:2 thumbnail in a 4:3 picture would lose columns if the clipping applied to any size. It must
// come back whole, unlike the 160 x 120 one in the test above.
TEST(JpegReadExif, ThumbnailOfOtherSizesIsNotClipped)
{
    ExifSpec exif;
    exif.ifd1 = true;
    exif.thumbnail = Thumbnail(120, 80);
    XpImageIoJpeg io;
    std::unique_ptr<XpPixmapCache> pixmap = ThumbnailOf(io, exif, 400, 300);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->Width(), 120);
    EXPECT_EQ(pixmap->Height(), 80);
}

TEST(JpegReadExif, MissingOrBadThumbnailGivesNullWithACode)
{
    const Bytes thumb = Thumbnail(160, 120);
    struct Case
    {
        const char* name;
        bool exif;
        ExifSpec spec;
        long error;
    };
    ExifSpec noIfd1;
    // Each faulty block is derived from the one before by copying and changing a field or two, so
    // the order of these lines matters. The codes fall into two groups: 0x8601 when there is no
    // usable offset, and 0x8602 when an offset is present but does not lead to a JPEG stream.
    ExifSpec noOffset;
    noOffset.ifd1 = true;
    noOffset.thumbnailOffsetTag = false;
    noOffset.thumbnail = thumb;
    ExifSpec shortOffset = noOffset;
    shortOffset.thumbnailOffsetTag = true;
    shortOffset.thumbnailOffsetAsShort = true;
    ExifSpec beyond = noOffset;
    beyond.thumbnailOffsetTag = true;
    beyond.thumbnailOffsetShift = 100000;
    ExifSpec garbage = beyond;
    garbage.thumbnailOffsetShift = 5; // inside the thumbnail: not a JPEG start
    const Case cases[] = {
        {"no Exif block", false, ExifSpec(), 0x8601},        {"no IFD1", true, noIfd1, 0x8601},
        {"no offset tag", true, noOffset, 0x8601},           {"offset as SHORT", true, shortOffset, 0x8601},
        {"offset beyond the segment", true, beyond, 0x8602}, {"offset not at a JPEG", true, garbage, 0x8602},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EncodeSpec spec;
        if (c.exif)
        {
            spec.markers.push_back({kApp1, MakeExif(c.spec)});
        }
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(Encode(spec)));
        std::unique_ptr<XpPixmapCache> pixmap(io.LoadThumbnail(file.get(), 0));
        EXPECT_FALSE(pixmap);
        EXPECT_EQ(io.GetError(), c.error);
    }
}

// The display pixmap of a plain decode, converted as the base converts it.
std::unique_ptr<XpPixmapCache> Converted(const Bytes& jpeg, void (*convert)(XpPixmapCache*))
{
    // Decodes the plain stream and applies the conversion in place. That gives the expected pixels
    // without depending on the reader's own decision whether to convert.
    Loaded plain = LoadBytes(jpeg, 1);
    EXPECT_TRUE(plain.pixmap);
    convert(plain.pixmap.get());
    // The pixmap is a member of a local object, so it is not moved on return by itself, and a
    // unique_ptr cannot be copied.
    return std::move(plain.pixmap);
}

::testing::AssertionResult SamePixmap(const XpPixmapCache& a, const XpPixmapCache& b)
{
    // The sizes are compared first because the byte comparison below takes its length from the
    // first pixmap only.
    if (a.Width() != b.Width() || a.Height() != b.Height())
    {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    if (std::memcmp(a.m_data, b.m_data, static_cast<size_t>(a.m_length)) != 0)
    {
        return ::testing::AssertionFailure() << "pixels differ";
    }
    return ::testing::AssertionSuccess();
}

TEST(JpegReadExif, UncalibratedImagesAreConvertedToSrgb)
{
    EncodeSpec plainSpec;
    plainSpec.width = 64;
    plainSpec.height = 48;
    // The same pixels with other markers: the markers do not change the decode.
    const Bytes plain = Encode(plainSpec);
    struct Case
    {
        const char* name;
        unsigned colorSpace;
        const char* profile; // null: none
        // Null means that the reader must leave the pixels as decoded.
        void (*convert)(XpPixmapCache*);
        // The code left after a successful load. Without a profile it is 0x8601 although a pixmap
        // is returned, so success has to be judged by the pixmap and not by the code.
        long errorAfter;
    };
    const Case cases[] = {
        {"uncalibrated, no profile", 0xFFFF, nullptr, XpImageIo::aRGB_to_sRGB, 0x8601},
        {"uncalibrated, Adobe profile", 0xFFFF, "Adobe RGB (1998)", XpImageIo::aRGB_to_sRGB, 0},
        {"uncalibrated, wide gamut profile", 0xFFFF, "wide GAMUT rgb", XpImageIo::WideD50_to_sRGB, 0},
        {"sRGB", 1, "Wide Gamut RGB", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EncodeSpec spec = plainSpec;
        ExifSpec exif;
        exif.colorSpace = c.colorSpace;
        spec.markers.push_back({kApp1, MakeExif(exif)});
        if (c.profile != nullptr)
        {
            // Split in two so that the description can be found only if the reader joins the
            // chunks before it parses them. The table also varies the capitals in the wide gamut
            // name, and it shows that such a profile has no effect when the Exif block says sRGB.
            for (const Marker& m : IccChunks(MakeProfile(c.profile), 2))
            {
                spec.markers.push_back(m);
            }
        }
        Loaded ours = LoadBytes(Encode(spec), 1);
        ASSERT_TRUE(ours.pixmap);
        EXPECT_EQ(ours.error, c.errorAfter);
        if (c.convert != nullptr)
        {
            EXPECT_TRUE(SamePixmap(*ours.pixmap, *Converted(plain, c.convert)));
        }
        else
        {
            EXPECT_TRUE(SamePixmap(*ours.pixmap, *LoadBytes(plain, 1).pixmap));
        }
        // The RGB form is compared with the plain decode in each case, converted or not.
        LoadedRgb rgb = LoadRgbBytes(Encode(spec), 1);
        ASSERT_TRUE(rgb.pixmap);
        EXPECT_TRUE(SameRgb(*rgb.pixmap, *LoadBytes(plain, 1).pixmap)) << "LoadRGB leaves the pixels";
    }
}

// The colour space stands in the Exif block of the main image and applies to the thumbnail too.
// Both pictures are 4:3, so no clipping gets between the thumbnail and its expected pixels.
TEST(JpegReadExif, UncalibratedThumbnailIsConverted)
{
    const Bytes thumb = Thumbnail(160, 120);
    ExifSpec exif;
    exif.colorSpace = 0xFFFF;
    exif.ifd1 = true;
    exif.thumbnail = thumb;
    XpImageIoJpeg io;
    std::unique_ptr<XpPixmapCache> pixmap = ThumbnailOf(io, exif, 400, 300);
    ASSERT_TRUE(pixmap);
    EXPECT_TRUE(SamePixmap(*pixmap, *Converted(thumb, XpImageIo::aRGB_to_sRGB)));
}

// ---- ICC profile and the Exif block ---------------------------------------------------------------

TEST(JpegReadProfile, ChunksAreJoinedInFileOrder)
{
    const Bytes profile = MakeProfile("Some profile with a long enough description to split");
    EncodeSpec spec;
    spec.markers.push_back({kApp2, Bytes{'O', 't', 'h', 'e', 'r', 0}}); // not a profile chunk
    // The description has 52 characters, which makes a profile of 287 bytes and chunks of 72, 72,
    // 72 and 71. Their sequence bytes run 4, 3, 2, 1, so the byte comparison below holds only for
    // joining in the order of the file.
    for (const Marker& m : IccChunks(profile, 4))
    {
        spec.markers.push_back(m);
    }
    XpImageIoJpeg io;
    std::unique_ptr<XpMemoryFile> file(NewFile(Encode(spec)));
    std::unique_ptr<XpMemoryFile> bytes(io.GetICCProfileAsBytes(file.get(), 0));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(io.GetError(), 0);
    EXPECT_EQ(tagtest::Contents(*bytes), profile);
    std::unique_ptr<icc_profile> parsed(io.GetICCProfile(file.get(), 0));
    ASSERT_TRUE(parsed);
    // Shows that the joined bytes also parse as a profile; the comparison above proves only that
    // they are unchanged.
    EXPECT_STREQ(parsed->get_tag("desc").get_text_description().get_ascii().GetBuffer(),
                 "Some profile with a long enough description to split");
}

TEST(JpegReadProfile, NoProfileGivesNullWith8601)
{
    XpImageIoJpeg io;
    std::unique_ptr<XpMemoryFile> file(NewFile(Encode(EncodeSpec())));
    EXPECT_FALSE(io.GetICCProfileAsBytes(file.get(), 0));
    EXPECT_EQ(io.GetError(), 0x8601);
    // The parsed form has to cope with the absent bytes as well and returns null like the raw
    // form.
    EXPECT_FALSE(io.GetICCProfile(file.get(), 0));
}

TEST(JpegReadExif, SeekToTiffPartFindsTheExifHeaderOrReports8601)
{
    struct Case
    {
        const char* name;
        // The segments to place in the stream. Besides the plain cases there is an APP1 with other
        // contents ahead of the Exif one, which must be passed over, and an APP1 of two bytes, too
        // short to hold the Exif identifier.
        std::vector<Marker> markers;
        long expected;
    };
    const Bytes exif = MakeExif(OrientationOnly(3));
    const Case cases[] = {
        {"Exif after other segments",
         {{kApp2, Bytes(40, 7)}, {kApp1, Bytes{'X', 'M', 'P', 0, 1, 2, 3, 4}}, {kApp1, exif}},
         0},
        {"only a non-Exif APP1", {{kApp1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's'}}}, 0x8601},
        {"a short APP1", {{kApp1, Bytes{'E', 'x'}}}, 0x8601},
        {"no APPn but JFIF", {}, 0x8601},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EncodeSpec spec;
        spec.markers = c.markers;
        const Bytes jpeg = Encode(spec);
        ExposedJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
        EXPECT_EQ(io.seekToTiffPart(file.get(), 0), c.expected);
        if (c.expected == 0)
        {
            // On success the file is left at the start of the TIFF structure, the base from which
            // the offsets in the tags count. The expected place is worked out from the bytes by a
            // separate helper.
            EXPECT_EQ(file->GetCurrentPosition(), tagtest::ExifOffsetInJpeg(jpeg));
            const auto tags = io.GetTiffTagManager(file.get(), 0);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->GetNthIFD(0)->FindShort(274, false), 3);
        }
        else
        {
            EXPECT_FALSE(io.GetTiffTagManager(file.get(), 0));
            EXPECT_EQ(io.GetError(), c.expected);
        }
    }
}

// ---- Hostile and broken streams -------------------------------------------------------------------

TEST(JpegReadHostile, MarkerCheckFailures)
{
    const Bytes good = Encode(EncodeSpec());
    Bytes notSoi = good;
    // Turns the start marker into 0xFF 0xD9, the end marker, and leaves the rest of the stream
    // intact. The refusal must therefore come from the first two bytes.
    notSoi[1] = 0xD9;
    // The length 4 covers its own two bytes and the bytes 1 and 2, so the next marker is due where
    // 0x12 stands.
    Bytes app = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 1, 2, 0x12, 0x34}; // no FF where the next marker is
    // A length counts its own two bytes, so 1 and 0 are impossible. A reader that subtracted 2
    // without a check would get a negative payload size, or step backwards and might never finish.
    Bytes shortLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9};
    Bytes zeroLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xD9};
    // Claims 0x10 = 16 bytes, which leaves 14 for the payload, but only four follow. The cases
    // keep two failures apart: 0x8103 where the file ends too early and 0x8602 where the bytes
    // that are there are wrong.
    Bytes endsInApp = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f'};
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    struct Case
    {
        const char* name;
        Bytes bytes;
        long expected;
    };
    const Case cases[] = {
        {"empty", Bytes(), 0x8103},
        {"one byte", Bytes{0xFF}, 0x8103},
        {"only SOI", Bytes{0xFF, 0xD8}, 0x8103},
        {"not SOI", notSoi, 0x8602},
        {"GIF", gif, 0x8602},
        {"APPn not followed by a marker", app, 0x8602},
        {"APPn length below 2", shortLength, 0x8602},
        {"APPn length 0", zeroLength, 0x8602},
        {"file ends inside an APPn", endsInApp, 0x8103},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(c.bytes));
        // The same reader and file go through six entry points, and each must report the same
        // code. That also shows that a call starts from the offset it is given and not from where
        // the previous one left the file.
        std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 0, 1, nullptr, false, false));
        EXPECT_FALSE(pixmap);
        EXPECT_EQ(io.GetError(), c.expected);
        std::unique_ptr<XpPixmapRGB8> rgb(io.LoadRGB(file.get(), 0, nullptr, 8));
        EXPECT_FALSE(rgb);
        EXPECT_EQ(io.GetError(), c.expected);
        XpSizeTemplate<long> size;
        EXPECT_EQ(io.GetMainImageDimension(file.get(), 0, &size), c.expected);
        EXPECT_FALSE(io.GetICCProfileAsBytes(file.get(), 0));
        EXPECT_EQ(io.GetError(), c.expected);
        EXPECT_FALSE(io.LoadThumbnail(file.get(), 0));
        EXPECT_EQ(io.GetError(), c.expected);
        EXPECT_FALSE(io.GetTiffTagManager(file.get(), 0));
        EXPECT_EQ(io.GetError(), c.expected);
    }
}

TEST(JpegReadHostile, TruncatedStreamGivesTheDecodedTopAndGreyBelow)
{
    EncodeSpec spec;
    spec.width = 128;
    spec.height = 128;
    // Without subsampling each block row stands on its own, so the top rows do not depend on
    // chroma from rows that the cut removed.
    spec.hSample = 1;
    spec.vSample = 1;
    const Bytes jpeg = Encode(spec);
    const Image full = ReferenceDecode(jpeg, 2);
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    Loaded ours = LoadBytes(cut, 2);
    ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
    ASSERT_EQ(ours.pixmap->Height(), 64);
    // The first block rows decoded as in the whole stream; the last ones are mid grey.
    EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, full, 0, 8));
    for (long x = 0; x < 64; ++x)
    {
        const auto& p = PixelOf(*ours.pixmap, x, 63);
        ASSERT_EQ(p.r, 128);
        ASSERT_EQ(p.g, 128);
        ASSERT_EQ(p.b, 128);
    }
}

// Cut streams that still hold enough scan data decode as libjpeg decodes them: the part the data
// reaches, and what the library makes of the rest.
TEST(JpegReadHostile, CutStreamsDecodeAsLibjpegDecodesThem)
{
    for (const Variant& v : Variants())
    {
        const Bytes jpeg = Encode(v.spec);
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
        for (int scale : {1, 8})
        {
            SCOPED_TRACE(std::string(v.name) + " at 1/" + std::to_string(scale));
            Image reference;
            // Loaded before the reference is tried, since the reference may throw and the code of
            // our load is needed in the handler.
            Loaded ours = LoadBytes(cut, scale);
            try
            {
                reference = ReferenceDecode(cut, scale);
            }
            catch (const LibjpegRefused&)
            {
                // Both sides must agree on refusing: when libjpeg gives up on a cut stream, our
                // reader has to report 0x8602 and not return a partial picture.
                EXPECT_EQ(ours.error, 0x8602);
                continue;
            }
            ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
            ASSERT_EQ(ours.pixmap->Width(), reference.width);
            ASSERT_EQ(ours.pixmap->Height(), reference.height);
            EXPECT_TRUE(SameRgb(*ours.pixmap, 0, 0, reference));
        }
    }
}

TEST(JpegReadHostile, CutAndCorruptStreamsNeverCrash)
{
    std::vector<Bytes> streams;
    for (const Variant& v : Variants())
    {
        streams.push_back(Encode(v.spec));
    }
    for (const Bytes& jpeg : streams)
    {
        // The cuts fall inside the first markers, in the headers, in the scan data and just before
        // the end marker.
        for (size_t cut : {size_t(3), size_t(20), jpeg.size() / 7, jpeg.size() / 3, jpeg.size() - 2})
        {
            const Bytes part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
            for (long scale : {1L, 8L})
            {
                Loaded ours = LoadBytes(part, scale);
                // A corrupt stream may load or fail, so no particular outcome is asked for, only a
                // consistent one: a pixmap with code 0 or no pixmap with another code. These
                // fixtures carry no Exif block, so the case of a pixmap with 0x8601 cannot come
                // up.
                EXPECT_TRUE(ours.pixmap ? ours.error == 0 : ours.error != 0);
            }
        }
        // Flip bytes across the stream, headers included.
        for (size_t at = 2; at < jpeg.size(); at += jpeg.size() / 61 + 1)
        {
            Bytes broken = jpeg;
            broken[at] ^= 0x5A;
            Loaded ours = LoadBytes(broken, 1);
            EXPECT_TRUE(ours.pixmap ? ours.error == 0 : ours.error != 0);
            LoadedRgb rgb = LoadRgbBytes(broken, 4);
            EXPECT_TRUE(rgb.pixmap ? rgb.error == 0 : rgb.error != 0);
        }
    }
}

TEST(JpegReadHostile, HugeFrameClaimsFailBeforeAllocating)
{
    EncodeSpec spec;
    spec.width = 64;
    spec.height = 64;
    const Bytes small = Encode(spec);
    spec.progressive = true;
    const Bytes smallProgressive = Encode(spec);

    Bytes beyondLibrary = small;
    // libjpeg accepts at most 65500 pixels a side, so this claim fails in the library's header
    // check, and even asking for the size reports 0x8602.
    PatchFrameSize(beyondLibrary, 65535, 65535);
    // Followed by as many bytes as such frames may need, so that the fixed caps are what refuses
    // them.
    Bytes largest = small;
    PatchFrameSize(largest, 65500, 65500);
    // One byte for each 4096 claimed pixels: 65500 * 65500 / 4096 + 1 = 1047425 bytes, about a
    // megabyte of zeros after the stream. The unsigned long long constant is needed because the
    // product does not fit a 32-bit int.
    largest.resize(65500ull * 65500 / 4096 + 1);
    Bytes progressive = smallProgressive;
    PatchFrameSize(progressive, 30000, 30000);
    progressive.resize(30000ull * 30000 / 4096 + 1);

    XpSizeTemplate<long> size;
    {
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(beyondLibrary));
        EXPECT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0x8602);
        EXPECT_EQ(LoadBytes(beyondLibrary, 8).error, 0x8602);
    }
    {
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(largest));
        // 65500 is the largest side the library takes, so the header is valid and the size is
        // reported. Only the loads below are refused.
        EXPECT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
        EXPECT_EQ(size.w, 65500);
        // 65500 x 65500 and 32750 x 32750 exceed the output cap.
        EXPECT_EQ(LoadBytes(largest, 1).error, xperrNoMemory);
        EXPECT_EQ(LoadBytes(largest, 2).error, xperrNoMemory);
        EXPECT_EQ(LoadRgbBytes(largest, 1).error, xperrNoMemory);
    }
    // The coefficients of a 30000 x 30000 progressive frame exceed the library's memory cap.
    EXPECT_EQ(LoadBytes(progressive, 8).error, 0x8602);
    {
        // A canvas far larger than the image.
        XpImageIoJpeg io;
        // For the 96 x 64 picture this proportion asks for 96 * 100000 = 9600000 rows, over 900
        // million pixels. The cap has to look at the canvas and not just at the decoded image.
        io.m_targetWidth = 1;
        io.m_targetHeight = 100000;
        EXPECT_EQ(LoadBytes(Encode(EncodeSpec()), 1, &io).error, xperrNoMemory);
        // A negative side is an argument error, like a wrong scale, and gets the code 0x8604
        // instead of the one for lack of memory.
        io.m_targetWidth = -4;
        io.m_targetHeight = 3;
        EXPECT_EQ(LoadBytes(Encode(EncodeSpec()), 1, &io).error, 0x8604);
    }
}

// A stream claiming a frame, the scale it is loaded at and the code the load gives.
struct FrameClaim
{
    // Names the case in the failure trace.
    const char* name;
    // Borrowed: the streams are locals of the test that must outlive its table. Pointers spare the
    // copies that an initializer list would make.
    const Bytes* bytes;
    long scale;
    // 0 means that the claim is small enough to load.
    long expected;
};

// A few hundred bytes cannot describe hundreds of megapixels: such claims are refused where their
// scan data runs dry, and cost what the file is worth.
TEST(JpegReadHostile, FramesClaimingMorePixelsThanTheFileCanHoldAreRefused)
{
    // One flat block of 8 x 8 pixels, the smallest frame there is to start from. Patched to 16384
    // x 16384 it claims 268 million pixels with the data of 64.
    EncodeSpec grey;
    grey.width = 8;
    grey.height = 8;
    grey.coding = Coding::Grey;
    grey.flat = true;
    grey.optimize = true;
    Bytes baseline = Encode(grey);
    PatchFrameSize(baseline, 16384, 16384);
    EncodeSpec greyProgressive = grey;
    greyProgressive.width = 16;
    greyProgressive.height = 16;
    greyProgressive.optimize = false;
    greyProgressive.progressive = true;
    Bytes progressive = Encode(greyProgressive);
    PatchFrameSize(progressive, 22000, 22000);
    // Confirms the premise of the test: the streams must be tiny compared with their claims, or a
    // refusal would prove little.
    EXPECT_LT(baseline.size(), 400u);
    EXPECT_LT(progressive.size(), 400u);

    ExifSpec exif;
    exif.ifd1 = true;
    // The same claim hidden in the Exif thumbnail of an ordinary picture, to show that the
    // thumbnail's decode is bounded in the same way as the main one.
    exif.thumbnail = baseline;
    EncodeSpec carrier;
    carrier.markers.push_back({kApp1, MakeExif(exif)});
    const Bytes hugeThumbnail = Encode(carrier);

    const FrameClaim cases[] = {
        {"baseline 16384 x 16384", &baseline, 1, 0x8602},
        {"baseline 16384 x 16384 at 1/8", &baseline, 8, 0x8602},
        // Beyond the output cap, refused before any decoding.
        {"progressive 22000 x 22000", &progressive, 1, xperrNoMemory},
        {"progressive 22000 x 22000 at 1/8", &progressive, 8, 0x8602},
    };
    for (const FrameClaim& c : cases)
    {
        SCOPED_TRACE(c.name);
        // At 1/8 the progressive claim has only 2750 x 2750 pixels of output, which the output cap
        // allows. It is then the missing scan data that stops it, hence 0x8602 there and
        // xperrNoMemory at full size.
        EXPECT_EQ(LoadBytes(*c.bytes, c.scale).error, c.expected);
        EXPECT_EQ(LoadRgbBytes(*c.bytes, c.scale).error, c.expected);
        // Asking the size allocates nothing and still answers the claim.
        XpImageIoJpeg io;
        std::unique_ptr<XpMemoryFile> file(NewFile(*c.bytes));
        XpSizeTemplate<long> size;
        ASSERT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
        EXPECT_GT(size.w, 16000);
    }
    XpImageIoJpeg io;
    std::unique_ptr<XpMemoryFile> file(NewFile(hugeThumbnail));
    EXPECT_FALSE(io.LoadThumbnail(file.get(), 0));
    EXPECT_EQ(io.GetError(), 0x8602);
    // The main picture is sound and loads, so a bad thumbnail must not spoil it.
    EXPECT_TRUE(LoadBytes(hugeThumbnail, 1).pixmap);
}

// What a decode of a refused or bounded frame claim may add to a process's peak.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer writes the shadow of each block as it is allocated: an eighth of its size.
constexpr long kMaxClaimGrowthKb = (64 << 10) + (1 << 20) / 8;
#elif defined(__SANITIZE_THREAD__)
// ThreadSanitizer's allocator commits pages of a large block on its own: only the codes count.
constexpr long kMaxClaimGrowthKb = std::numeric_limits<long>::max();
#else
// 64 MB, in the kilobytes that ru_maxrss counts. Four bytes for each of 16384 x 16384 pixels would
// be 1048576 KB, sixteen times this limit, so a decode that ran on cannot slip under it.
constexpr long kMaxClaimGrowthKb = 64 << 10;
#endif

// The same claims padded past their frames' needs, with zeros after the end marker or a large
// marker segment before the frame: the padding holds no scan data, so the decodes still stop
// where the scan data runs dry, having committed the memory of a few rows.
TEST(JpegReadHostile, PaddedFrameClaimsStopWhereTheirScanDataRunsDry)
{
    EncodeSpec grey;
    grey.width = 8;
    grey.height = 8;
    grey.coding = Coding::Grey;
    grey.flat = true;
    grey.optimize = true;
    EncodeSpec greyProgressive = grey;
    greyProgressive.width = 16;
    greyProgressive.height = 16;
    greyProgressive.optimize = false;
    greyProgressive.progressive = true;
    // Takes the spec by value because it may add a segment to it. The order matters: the segment
    // must be in the spec before the encoding, the size is patched afterwards, and the zeros go
    // behind the finished stream.
    const auto claim = [](EncodeSpec spec, unsigned size, const Bytes& segment, size_t paddedSize)
    {
        if (!segment.empty())
        {
            // The padding uses a comment segment for the sequential frames and APP15 for the
            // progressive ones, so both kinds of segment are tried.
            spec.markers.push_back({spec.progressive ? kApp15 : int(JPEG_COM), segment});
        }
        Bytes jpeg = Encode(spec);
        PatchFrameSize(jpeg, size, size);
        // Takes the larger of the two sizes, so a padded size of 0 leaves the stream as it is and
        // never cuts it.
        jpeg.resize(std::max(jpeg.size(), paddedSize), 0);
        return jpeg;
    };
    const Bytes segment(65533, 0); // the most a segment holds
    struct Case
    {
        const char* name;
        Bytes bytes;
        long scale; // 22000 x 22000 is beyond the output cap at 1/1
    };
    const Case cases[] = {
        {"baseline 16384 x 16384, zeros after the end", claim(grey, 16384, Bytes(), 70000), 1},
        {"baseline 16384 x 16384, a COM segment", claim(grey, 16384, segment, 0), 1},
        {"progressive 16384 x 16384, an APP15 segment", claim(greyProgressive, 16384, segment, 0), 1},
        {"progressive 22000 x 22000 at 1/8, zeros after the end",
         claim(greyProgressive, 22000, Bytes(), 131000), 8},
    };
    // Against the 1 GB of pixels or coefficients such a decode committed when it ran on to the
    // frame's end.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Checks that the padding is really there; without it these cases would only repeat the
        // unpadded claims above.
        ASSERT_GT(c.bytes.size(), 65000u);
        // The display and the RGB load run in separate children. In one process the second could
        // stay below the peak of the first, and its own growth would not show.
        const ChildOutcome display = RunInChild([&] { return LoadBytes(c.bytes, c.scale).error; });
        EXPECT_EQ(display.result, 0x8602);
        EXPECT_LT(display.peakGrowthKb, kMaxClaimGrowthKb);
        const ChildOutcome rgb = RunInChild([&] { return LoadRgbBytes(c.bytes, c.scale).error; });
        EXPECT_EQ(rgb.result, 0x8602);
        EXPECT_LT(rgb.peakGrowthKb, kMaxClaimGrowthKb);
    }
}

// Arithmetic coding describes a flat frame in a few hundred bytes, and a complete stream decodes
// whatever its size.
TEST(JpegReadHostile, CompleteArithmeticFlatFramesDecode)
{
    EncodeSpec flat;
    flat.width = 6000;
    flat.height = 4000;
    flat.flat = true;
    flat.arithmetic = true;
    EncodeSpec progressive = flat;
    progressive.progressive = true;
    progressive.quality = 75; // the refinement scans of a flat frame then cost next to nothing
    for (const EncodeSpec& spec : {flat, progressive})
    {
        SCOPED_TRACE(spec.progressive ? "progressive" : "sequential");
        const Bytes jpeg = Encode(spec);
        EXPECT_LT(jpeg.size(), 400u);
        const Image eighth = ReferenceDecode(jpeg, 8);
        // The picture is flat, so one pixel of the small reference gives the expected colour for
        // the whole frame. That saves a reference decode of 24 million pixels.
        const unsigned char* grey = eighth.At(0, 0);
        Loaded ours = LoadBytes(jpeg, 1);
        ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
        ASSERT_EQ(ours.pixmap->Width(), 6000);
        ASSERT_EQ(ours.pixmap->Height(), 4000);
        // Differences are counted and checked once at the end; an assertion for each of the 24
        // million pixels would be far slower.
        long other = 0;
        for (long y = 0; y < 4000; ++y)
        {
            for (long x = 0; x < 6000; ++x)
            {
                const auto& p = PixelOf(*ours.pixmap, x, y);
                other += p.r != grey[0] || p.g != grey[1] || p.b != grey[2] || p.a != 255;
            }
        }
        EXPECT_EQ(other, 0);
        LoadedRgb rgb = LoadRgbBytes(jpeg, 8);
        ASSERT_TRUE(rgb.pixmap) << std::hex << rgb.error;
        ASSERT_EQ(rgb.pixmap->Width(), eighth.width);
        for (long y = 0; y < eighth.height; ++y)
        {
            for (long x = 0; x < eighth.width; ++x)
            {
                const auto& p = rgb.pixmap->GetPlane0()->GetLine(y)[x];
                other += p.r != grey[0] || p.g != grey[1] || p.b != grey[2];
            }
        }
        EXPECT_EQ(other, 0);
    }
}

// Arithmetic coding describes a frame of any size in a few hundred bytes, so such frames count
// against a budget of decoded pixels: 100 MP of output, from a sequential frame of up to 400 MP or a
// progressive one of up to 100 MP, whose coefficients the decoder keeps whatever the scale. A
// refused claim costs nothing; a bounded one what its output is worth.
TEST(JpegReadHostile, ArithmeticFrameClaimsStayWithinADecodedPixelBudget)
{
    EncodeSpec sequential;
    sequential.width = 8;
    sequential.height = 8;
    sequential.coding = Coding::Grey;
    sequential.flat = true;
    sequential.arithmetic = true;
    EncodeSpec progressive;
    progressive.width = 16;
    progressive.height = 16;
    progressive.flat = true;
    progressive.arithmetic = true;
    progressive.progressive = true;
    // Unlike the claim in the test above it adds no padding, since arithmetic-coded streams are
    // judged by the pixels they would decode to and not by the size of the file.
    const auto claim = [](const EncodeSpec& spec, unsigned side)
    {
        Bytes jpeg = Encode(spec);
        PatchFrameSize(jpeg, side, side);
        return jpeg;
    };
    const Bytes sequential16384 = claim(sequential, 16384);
    const Bytes sequential65500 = claim(sequential, 65500);
    const Bytes progressive16384 = claim(progressive, 16384);
    EXPECT_LT(sequential16384.size(), 200u);
    EXPECT_LT(progressive16384.size(), 400u);
    // 16384 x 16384 is 268 million pixels. A sequential frame of that size is under 400 million
    // but its output is over 100 million at 1/1, so it is refused there; at 1/8 the output is 2048
    // x 2048 and it loads. The progressive frame passes 100 million itself and is refused even at
    // 1/8, and 65500 x 65500 is over 4000 million and fails at both scales.
    const FrameClaim cases[] = {
        {"sequential 16384 x 16384", &sequential16384, 1, 0x8602},
        {"sequential 16384 x 16384 at 1/8", &sequential16384, 8, 0},
        {"sequential 65500 x 65500", &sequential65500, 1, 0x8602},
        {"sequential 65500 x 65500 at 1/8", &sequential65500, 8, 0x8602},
        {"progressive 16384 x 16384 at 1/8", &progressive16384, 8, 0x8602},
    };
    for (const FrameClaim& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ChildOutcome display = RunInChild(
            [&]
            {
                Loaded loaded = LoadBytes(*c.bytes, c.scale);
                // The child can pass back only one number, so a wrong width is reported as -1,
                // which matches no expected code. At 1/8 the width must be 16384 / 8 = 2048.
                return loaded.pixmap && loaded.pixmap->Width() != 16384 / c.scale ? -1L : loaded.error;
            });
        // A hang guard only: the refusals take no time, the bounded decode about a second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        EXPECT_EQ(display.result, c.expected);
        EXPECT_LT(display.peakGrowthKb, kMaxClaimGrowthKb);
        // Only refused claims are repeated in the test process itself, as they allocate next to
        // nothing there.
        if (c.expected != 0)
        {
            EXPECT_EQ(LoadRgbBytes(*c.bytes, c.scale).error, c.expected);
            // Asking the size still answers the claim.
            XpImageIoJpeg io;
            std::unique_ptr<XpMemoryFile> file(NewFile(*c.bytes));
            XpSizeTemplate<long> size;
            ASSERT_EQ(io.GetMainImageDimension(file.get(), 0, &size), 0);
            EXPECT_GE(size.w, 16384);
        }
    }
}

// 24 MP, whole and with only the first sixteenth of the stream: camera photographs and the most
// compact stream a complete frame can have (two bits per block) both load.
TEST(JpegReadHostile, LargeFramesLoadWholeAndCutToASixteenth)
{
    EncodeSpec photo;
    photo.width = 6000;
    photo.height = 4000;
    EncodeSpec flat = photo;
    flat.flat = true;
    flat.optimize = true;
    // The two pictures are the extremes of compression for the same frame size: noise in each
    // block against blocks without any detail. A limit that compares file size with frame size has
    // to let both pass, even with fifteen sixteenths of the stream missing.
    for (const EncodeSpec& spec : {photo, flat})
    {
        SCOPED_TRACE(spec.flat ? "flat" : "photo");
        const Bytes jpeg = Encode(spec);
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 16));
        // Pointers, so that the large streams are not copied into the list.
        for (const Bytes* bytes : {&jpeg, &cut})
        {
            SCOPED_TRACE(bytes->size());
            Loaded ours = LoadBytes(*bytes, 1);
            ASSERT_TRUE(ours.pixmap) << std::hex << ours.error;
            EXPECT_EQ(ours.pixmap->Width(), 6000);
            EXPECT_EQ(ours.pixmap->Height(), 4000);
            LoadedRgb eighth = LoadRgbBytes(*bytes, 8);
            ASSERT_TRUE(eighth.pixmap) << std::hex << eighth.error;
            EXPECT_EQ(eighth.pixmap->Width(), 750);
        }
    }
}

TEST(JpegReadHostile, HugeAndManyMarkerSegmentsStayBounded)
{
    // Many large APP1 and APP2 segments, none of them valid Exif or profile data.
    EncodeSpec spec;
    for (int i = 0; i < 20; ++i)
    {
        Bytes data(65000, static_cast<unsigned char>(i));
        // The length is given explicitly because the strings contain zero bytes. Odd segments
        // start like Exif with a directory offset of 0xFFFFFFFF, far outside the segment; even
        // ones start like a profile chunk, each claiming to be number 1 of 1.
        std::memcpy(data.data(), i % 2 ? "Exif\0\0MM\0\x2a\xff\xff\xff\xff" : "ICC_PROFILE\0\x01\x01", 14);
        spec.markers.push_back({i % 2 ? kApp1 : kApp2, data});
    }
    const Bytes jpeg = Encode(spec);
    XpImageIoJpeg io;
    std::unique_ptr<XpMemoryFile> file(NewFile(jpeg));
    std::unique_ptr<XpPixmapCache> pixmap(io.Load(file.get(), 0, 1, nullptr, false, false));
    EXPECT_TRUE(pixmap);
    std::unique_ptr<XpMemoryFile> profile(io.GetICCProfileAsBytes(file.get(), 0));
    ASSERT_TRUE(profile);
    // The ten even segments are all joined although they carry the same sequence number. Each
    // gives its 65000 bytes less the 14 of the chunk header, so the result has 10 * 64986 = 649860
    // bytes.
    EXPECT_EQ(profile->GetSize(), 10 * (65000 - 14));
    // The thumbnail search must come back empty-handed from the unusable directory offset instead
    // of following it.
    EXPECT_FALSE(io.LoadThumbnail(file.get(), 0));
}

} // namespace
