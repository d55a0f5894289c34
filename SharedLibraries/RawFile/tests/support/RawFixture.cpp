/*
 * Builds RAW test input in memory, along with the values a decoder should get from it. The TIFF
 * writer collects IFDs, fields and blobs under integer indices; Build then assigns positions and
 * writes the bytes, so a link can be made before its target has an offset. The encoders turn
 * samples into plain, packed, block-coded or variable-length data, and companion functions compute
 * what remains after a lossy step. Scene functions supply colours to CameraMosaic, and
 * CodingValues maps its plane to the range of a chosen coding. Noise comes from seeded generators,
 * so a seed repeats its noise.
 */
#include "RawFixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace rawfixture
{

// ---- TIFF layout writer --------------------------------------------------------------------------

int TiffLayout::AddIfd(bool afterBlobs)
{
    // The returned index stays valid as more IFDs are added; a reference into the vector would
    // not.
    _ifds.emplace_back();
    _ifds.back().afterBlobs = afterBlobs;
    return int(_ifds.size()) - 1;
}

// Fields keep the order in which they were added, since Build does not sort them. An unknown IFD
// index throws.
void TiffLayout::Add(int ifd, Field field)
{
    _ifds.at(size_t(ifd)).fields.push_back(std::move(field));
}

void TiffLayout::Put16(Bytes& out, uint16_t v) const
{
    if (_big)
        out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
    else
        out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}

void TiffLayout::Put32(Bytes& out, uint32_t v) const
{
    // Splits into halves in the same order as Put16 splits into bytes: 0x11223344 becomes 11 22 33
    // 44 in big-endian and 44 33 22 11 in little-endian.
    if (_big)
        Put16(out, uint16_t(v >> 16)), Put16(out, uint16_t(v));
    else
        Put16(out, uint16_t(v)), Put16(out, uint16_t(v >> 16));
}

// The count is in values, not bytes. Data is put in the file's byte order here, so Build can copy
// it unchanged; up to two values fit inside the entry.
void TiffLayout::Short(int ifd, uint16_t tag, std::vector<uint16_t> const& values, uint16_t type)
{
    Field f;
    f.tag = tag, f.type = type, f.count = uint32_t(values.size());
    for (uint16_t v : values)
        Put16(f.data, v);
    Add(ifd, std::move(f));
}

void TiffLayout::Long(int ifd, uint16_t tag, std::vector<uint32_t> const& values, uint16_t type)
{
    Field f;
    f.tag = tag, f.type = type, f.count = uint32_t(values.size());
    for (uint32_t v : values)
        Put32(f.data, v);
    Add(ifd, std::move(f));
}

// One pair already takes 8 bytes, so the data of a non-empty list lies outside the entry.
void TiffLayout::Rational(int ifd, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> const& values)
{
    Field f;
    f.tag = tag, f.type = 5, f.count = uint32_t(values.size());
    for (auto const& [numerator, denominator] : values)
        Put32(f.data, numerator), Put32(f.data, denominator);
    Add(ifd, std::move(f));
}

void TiffLayout::Ascii(int ifd, uint16_t tag, std::string const& text, uint32_t count)
{
    Field f;
    f.tag = tag, f.type = 2;
    // A count of 0 means the text plus its NUL. An explicit count pads with zeros or cuts the
    // text: "Standard" with a count of 2 is stored as "St" with no NUL.
    f.count = count != 0 ? count : uint32_t(text.size() + 1);
    f.data.assign(text.begin(), text.end());
    f.data.resize(f.count, 0);
    Add(ifd, std::move(f));
}

void TiffLayout::Undefined(int ifd, uint16_t tag, Bytes const& bytes, uint16_t type)
{
    Field f;
    f.tag = tag, f.type = type, f.count = uint32_t(bytes.size()), f.data = bytes;
    Add(ifd, std::move(f));
}

// Stores the child's index, which Build resolves to an offset; the child needs no position yet.
void TiffLayout::SubIfd(int ifd, uint16_t tag, int child, uint16_t type)
{
    Field f;
    f.tag = tag, f.type = type, f.count = 1, f.ifd = child;
    Add(ifd, std::move(f));
}

// For a block such as a maker note, whose count is its length in bytes. That length covers the
// child's table and its outside values, and is known only once Build has placed the child.
void TiffLayout::EmbeddedIfd(int ifd, uint16_t tag, int child)
{
    Field f;
    f.tag = tag, f.type = 7, f.ifd = child, f.ifdSize = true;
    Add(ifd, std::move(f));
}

// Count and value go into the entry as given, without the origin being added or a check that they
// agree. This allows offsets that lead nowhere and counts that no other method would write.
void TiffLayout::Raw(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    Field f;
    f.tag = tag, f.type = type, f.count = count, f.raw = true, f.value = value;
    Add(ifd, std::move(f));
}

int TiffLayout::AddBlob(Bytes const& bytes)
{
    _blobs.push_back(bytes);
    return int(_blobs.size()) - 1;
}

// The field holds only the blob's offset; its length needs a field of its own.
void TiffLayout::BlobRef(int ifd, uint16_t tag, int blob, uint16_t type)
{
    Field f;
    f.tag = tag, f.type = type, f.count = 1, f.blob = blob;
    Add(ifd, std::move(f));
}

namespace
{
uint32_t Even(uint32_t v)
{
    return (v + 1) & ~1u;
}

// An entry has 4 bytes for its value, so longer data must lie elsewhere. Both halves of Build ask
// this same function; if they disagreed, the written offsets would not match the reserved room.
bool OutOfLine(Field const& f)
{
    return !f.raw && f.ifd < 0 && f.blob < 0 && f.data.size() > 4;
}
} // namespace

// Positions count from the start of the returned bytes, and `origin` is added only to offsets as
// they are written, so the result can be embedded at that place in a larger file. With a header,
// the first IFD must come ahead of the blobs, because the header points to byte 8.
Bytes TiffLayout::Build(uint32_t origin, bool header)
{
    // Positions first, then the bytes.
    uint32_t at = header ? 8 : 0;
    auto place = [&](Ifd& ifd)
    {
        ifd.at = at;
        // A table is a 2-byte count, 12 bytes per field and a 4-byte link, followed by the outside
        // values at even positions. At 8, with three fields and values of 5 and 6 bytes, the table
        // ends at 50, the values take 50 to 54 and 56 to 61, the size is 54 and the next item
        // starts at 62.
        uint32_t end = at + 2 + 12 * uint32_t(ifd.fields.size()) + 4;
        for (Field const& f : ifd.fields)
        {
            if (OutOfLine(f))
                end = Even(end) + uint32_t(f.data.size());
        }
        ifd.size = end - at;
        at = Even(end);
    };
    for (Ifd& ifd : _ifds)
        if (!ifd.afterBlobs)
            place(ifd);
    // Cleared so that a second Build does not append to the positions of the first.
    _blobAt.clear();
    for (Bytes const& blob : _blobs)
    {
        _blobAt.push_back(at);
        at = Even(at + uint32_t(blob.size()));
    }
    for (Ifd& ifd : _ifds)
        if (ifd.afterBlobs)
            place(ifd);

    Bytes out;
    if (header)
    {
        out.push_back(_big ? 'M' : 'I'), out.push_back(_big ? 'M' : 'I');
        Put16(out, 42);
        Put32(out, origin + 8);
    }
    auto write = [&](Ifd const& ifd)
    {
        // Fills the alignment gap with zeros. Items must be written in the order they were placed:
        // then this only grows the buffer, while another order would cut off bytes already
        // written.
        out.resize(ifd.at, 0);
        Put16(out, uint16_t(ifd.fields.size()));
        uint32_t data = ifd.at + 2 + 12 * uint32_t(ifd.fields.size()) + 4;
        // Outside values must follow the whole table, so they wait here with their positions until
        // the link has been written.
        std::vector<std::pair<uint32_t, Bytes const*>> pending;
        for (Field const& f : ifd.fields)
        {
            Put16(out, f.tag);
            Put16(out, f.type);
            if (f.ifd >= 0)
            {
                Ifd const& child = _ifds.at(size_t(f.ifd));
                // An embedded child reports its size in bytes, an ordinary sub-IFD its count of 1.
                Put32(out, f.ifdSize ? child.size : f.count);
                Put32(out, origin + child.at);
            }
            else if (f.blob >= 0)
            {
                Put32(out, f.count);
                Put32(out, origin + _blobAt.at(size_t(f.blob)));
            }
            else if (f.raw)
            {
                Put32(out, f.count);
                Put32(out, f.value);
            }
            else if (OutOfLine(f))
            {
                // Rounds exactly as the placing step did, which keeps these offsets inside the
                // room reserved for the IFD.
                data = Even(data);
                Put32(out, f.count);
                Put32(out, origin + data);
                pending.emplace_back(data, &f.data);
                data += uint32_t(f.data.size());
            }
            else
            {
                Put32(out, f.count);
                // Short values sit at the front of the 4 bytes in either byte order, with zeros
                // behind them.
                Bytes field = f.data;
                field.resize(4, 0);
                out.insert(out.end(), field.begin(), field.end());
            }
        }
        // -2 selects a link given as a plain number, written without the origin; an index of 0 or
        // more links to that IFD, and other values end the chain with 0.
        if (ifd.next == -2)
            Put32(out, ifd.nextRaw);
        else
            Put32(out, ifd.next >= 0 ? origin + _ifds.at(size_t(ifd.next)).at : 0);
        for (auto const& [where, bytes] : pending)
        {
            out.resize(where, 0);
            out.insert(out.end(), bytes->begin(), bytes->end());
        }
    };
    for (Ifd const& ifd : _ifds)
        if (!ifd.afterBlobs)
            write(ifd);
    for (size_t i = 0; i < _blobs.size(); ++i)
    {
        out.resize(_blobAt[i], 0);
        out.insert(out.end(), _blobs[i].begin(), _blobs[i].end());
    }
    for (Ifd const& ifd : _ifds)
        if (ifd.afterBlobs)
            write(ifd);
    return out;
}

Bytes Jpegish(uint32_t size, int salt)
{
    // Only the start and end markers are those of a JPEG; the bytes between are a pattern that
    // varies with `salt`, not a picture. Sizes below 4 become 4, just enough for FF D8 FF D9.
    Bytes b(size < 4 ? 4 : size, 0);
    b[0] = 0xFF, b[1] = 0xD8;
    for (size_t i = 2; i + 2 < b.size(); ++i)
        b[i] = uint8_t(salt + i * 7);
    b[b.size() - 2] = 0xFF, b[b.size() - 1] = 0xD9;
    return b;
}

// ---- Files for the format-version analysis -------------------------------------------------------

Bytes MakeVersionFile(VersionFile const& desc)
{
    // All four IFDs are laid out whatever the description says. Leaving out a part drops only the
    // link to it, so its bytes are still in the file but cannot be reached from IFD0.
    TiffLayout layout(desc.bigEndian);
    const int ifd0 = layout.AddIfd();
    const int ifd1 = layout.AddIfd();
    const int exif = layout.AddIfd();
    const int maker = layout.AddIfd();
    if (!desc.model.empty())
        layout.Ascii(ifd0, 272, desc.model);
    if (!desc.software.empty())
        layout.Ascii(ifd0, 305, desc.software);
    if (desc.exif)
        layout.SubIfd(ifd0, 34665, exif);
    layout.SetNext(ifd0, desc.secondIfd ? ifd1 : -1);
    layout.Short(ifd1, 256, {160});
    layout.Short(ifd1, 257, {120});
    layout.Short(exif, 37385, {16});
    if (desc.makerNote)
        layout.EmbeddedIfd(exif, 37500, maker);
    else
        layout.Raw(exif, 37500, 7, 64, 0x7FFFFFF0);
    // Only the last of the four bytes carries the chosen value; a negative one leaves the tag out.
    if (desc.oldFormatByte3 >= 0)
        layout.Undefined(maker, 0x0003, {0, 0, 0, uint8_t(desc.oldFormatByte3)});
    if (desc.hasFileFormat)
        layout.Undefined(maker, 0xB000,
                         {desc.fileFormat[0], desc.fileFormat[1], desc.fileFormat[2], desc.fileFormat[3]});
    layout.Short(maker, 0xB001, {259});
    return layout.Build();
}

// ---- Encoders ------------------------------------------------------------------------------------

Bytes EncodePlain16(std::vector<uint16_t> const& samples, bool bigEndian)
{
    Bytes out;
    out.reserve(samples.size() * 2);
    for (uint16_t v : samples)
    {
        if (bigEndian)
            out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
        else
            out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
    }
    return out;
}

Bytes EncodePacked12(std::vector<uint16_t> const& values)
{
    Bytes out;
    out.reserve((values.size() + 1) / 2 * 3);
    for (size_t i = 0; i < values.size(); i += 2)
    {
        // Two 12-bit values share three bytes, low bits first: 0xABC and 0x123 become BC 3A 12. An
        // odd last value is paired with 0, so the output is a multiple of 3 bytes.
        const uint16_t a = values[i] & 0xFFF;
        const uint16_t b = i + 1 < values.size() ? values[i + 1] & 0xFFF : 0;
        out.push_back(uint8_t(a));
        out.push_back(uint8_t((a >> 8) | (b & 0x0F) << 4));
        out.push_back(uint8_t(b >> 4));
    }
    return out;
}

Bytes EncodeAdrcBlock(AdrcBlock const& block)
{
    uint64_t word[2] = {0, 0};
    // Sets single bits, lowest first, so a field may cross from one 64-bit word to the next, as
    // the fifth difference does at bits 58 to 64. The fields add up to 11 + 11 + 4 + 4 + 14 x 7 =
    // 128 bits.
    auto put = [&](int at, int width, uint32_t value)
    {
        for (int k = 0; k < width; ++k)
        {
            if (value >> k & 1)
                word[(at + k) / 64] |= uint64_t(1) << ((at + k) % 64);
        }
    };
    put(0, 11, uint32_t(block.maximum));
    put(11, 11, uint32_t(block.minimum));
    put(22, 4, uint32_t(block.indexMax));
    put(26, 4, uint32_t(block.indexMin));
    for (int k = 0; k < 14; ++k)
        put(30 + 7 * k, 7, uint32_t(block.diff[k]));
    Bytes out(16);
    // Taking bytes by shifting gives the same low-byte-first output on a host of either byte
    // order.
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = uint8_t(word[i / 8] >> (8 * (i % 8)));
    return out;
}

std::array<uint16_t, 16> AdrcValues(AdrcBlock const& block)
{
    const int range = block.maximum - block.minimum;
    // The shift is not stored but derived from the range, so it must match the one in
    // MakeAdrcBlock. It is the smallest that brings the range into 7 bits: 600 >> 3 is 75, and the
    // largest range, 2047 >> 4, is 127.
    const int shift = range < 128 ? 0 : range < 256 ? 1 : range < 512 ? 2 : range < 1024 ? 3 : 4;
    std::array<uint16_t, 16> out{};
    int used = 0;
    for (int j = 0; j < 16; ++j)
    {
        int v;
        // The minimum is tested first, so it wins when both indices are equal. Then 15 positions
        // are left for 14 differences, and the last of them falls through to the spare case.
        if (j == block.indexMin)
            v = block.minimum;
        else if (j == block.indexMax)
            v = block.maximum;
        else if (used < 14)
            v = std::min(2047, block.minimum + (block.diff[used++] << shift));
        else
            v = block.minimum; // equal indices: the spare position
        out[size_t(j)] = uint16_t(v);
    }
    return out;
}

// Reads 16 samples, which should fit 11 bits because the extremes are found before the values are
// masked. Of equal extremes the first position is taken.
AdrcBlock MakeAdrcBlock(uint16_t const* samples)
{
    AdrcBlock block;
    int lo = 0, hi = 0;
    for (int j = 1; j < 16; ++j)
    {
        if (samples[j] < samples[lo])
            lo = j;
        if (samples[j] > samples[hi])
            hi = j;
    }
    // The two positions must differ, as exactly two are skipped below and the other 14 fill
    // `diff`.
    if (lo == hi)
        hi = lo == 0 ? 1 : 0; // all equal: any other position is a maximum too
    block.maximum = samples[hi] & 0x7FF;
    block.minimum = samples[lo] & 0x7FF;
    block.indexMax = hi;
    block.indexMin = lo;
    const int range = block.maximum - block.minimum;
    const int shift = range < 128 ? 0 : range < 256 ? 1 : range < 512 ? 2 : range < 1024 ? 3 : 4;
    int k = 0;
    for (int j = 0; j < 16; ++j)
    {
        // The shift drops low bits, which is where the coding loses detail: with minimum 100 and
        // maximum 700, sample 355 is stored as 255 >> 3 = 31 and comes back as 100 + 248 = 348.
        if (j != lo && j != hi)
            block.diff[k++] = std::min(127, ((samples[j] & 0x7FF) - block.minimum) >> shift);
    }
    return block;
}

Bytes EncodeAdrc(std::vector<uint16_t> const& samples11, int width, std::vector<uint16_t>* expected)
{
    (void)width; // pixel order is row by row; chunks run on across rows
    const size_t total = samples11.size();
    // Rounds up to whole chunks of 32 samples, each coded in 32 bytes: 40 samples need two chunks.
    const size_t chunks = (total + 31) / 32;
    Bytes out;
    out.reserve(chunks * 32);
    if (expected != nullptr)
        expected->assign(total, 0);
    for (size_t c = 0; c < chunks; ++c)
    {
        uint16_t even[16] = {}, odd[16] = {};
        for (int k = 0; k < 16; ++k)
        {
            // Samples at even places go to the first block and those at odd places to the second,
            // so neighbouring columns do not share a minimum and range. Places past the end are
            // coded as 0 and can widen the range of a last block.
            const size_t p = 32 * c + 2 * size_t(k);
            even[k] = p < total ? samples11[p] : 0;
            odd[k] = p + 1 < total ? samples11[p + 1] : 0;
        }
        const AdrcBlock first = MakeAdrcBlock(even);
        const AdrcBlock second = MakeAdrcBlock(odd);
        const Bytes a = EncodeAdrcBlock(first), b = EncodeAdrcBlock(second);
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        if (expected != nullptr)
        {
            // Decodes the blocks just made, so `expected` includes the loss of the coding. The
            // padding is left out.
            const auto va = AdrcValues(first), vb = AdrcValues(second);
            for (int k = 0; k < 16; ++k)
            {
                const size_t p = 32 * c + 2 * size_t(k);
                if (p < total)
                    (*expected)[p] = va[size_t(k)];
                if (p + 1 < total)
                    (*expected)[p + 1] = vb[size_t(k)];
            }
        }
    }
    return out;
}

uint16_t PolylineValue(Polyline const& polyline, uint16_t sample11)
{
    const int64_t x = sample11 & 0x7FF;
    // Thresholds and offsets are compared with the sample times 8, while the result rises by 2, 4,
    // 8, 16 or 32 per input step, by segment. For sample 1000 in the third segment with offset
    // 5000, the result is 8000 - 5000 = 3000. An input below its segment's offset gives 0.
    const int64_t b = 8 * x;
    // Read as unsigned, so a negative entry acts as a very large one.
    auto t = [&](int i) { return int64_t(uint32_t(polyline.threshold[i])); };
    auto o = [&](int i) { return int64_t(uint32_t(polyline.offset[i])); };
    int64_t r;
    if (b <= t(0))
        r = 2 * x;
    else if (b <= t(1))
        r = b < o(0) ? 0 : (b - o(0)) / 2;
    else if (b <= t(2))
        r = b < o(1) ? 0 : b - o(1);
    else if (b <= t(3))
        r = b < o(2) ? 0 : 2 * (b - o(2));
    else
        r = b < o(3) ? 0 : 4 * (b - o(3));
    // The wrap to 16 bits comes before the limit, so 65546 gives 10 and not 16383. Swapping the
    // two steps would change such results.
    r &= 0xFFFF;
    return uint16_t(std::min<int64_t>(r, 16383));
}

void BitWriter::Put(uint32_t value, int bits)
{
    // The highest of the requested bits goes first, and a byte is stored as soon as it is full. A
    // width of 0 writes nothing.
    for (int k = bits - 1; k >= 0; --k)
    {
        _acc = _acc << 1 | (value >> k & 1);
        if (++_count == 8)
        {
            _bytes.push_back(uint8_t(_acc));
            _acc = 0, _count = 0;
        }
    }
}

void BitWriter::Put(std::string const& bits)
{
    for (char c : bits)
        Put(c == '1' ? 1u : 0u, 1);
}

Bytes BitWriter::Finish()
{
    // Fills the last byte with zero bits: "011" alone becomes 0x60. The bytes are moved out, so
    // the writer is spent after this call.
    if (_count > 0)
        Put(0, 8 - _count);
    return std::move(_bytes);
}

void PutDwyleDifference(BitWriter& out, int difference)
{
    if (difference < -4095 || difference > 4095)
        throw std::invalid_argument("difference beyond category 12");
    // The category is the number of bits in the magnitude: 0 for 0, 3 for 4 to 7, 12 for 2048 to
    // 4095.
    const int category = difference == 0 ? 0 : int(std::bit_width(unsigned(std::abs(difference))));
    switch (category)
    {
    case 0:
        out.Put("011");
        return;
    case 1:
        out.Put("11");
        break;
    case 2:
        out.Put("10");
        break;
    case 3:
        out.Put("010");
        break;
    default:
        // From category 4 on, the code is category - 2 zeros and a 1: "001" for 4, "0001" for 5.
        // No code begins another, so a reader can tell where it ends.
        out.Put(0, category - 2);
        out.Put(1, 1);
        break;
    }
    // Negative differences are shifted to start with a 0 bit, positive ones start with a 1. For
    // -5, category 3, this gives -5 + 7 = 2, so "010" then "010"; +5 gives "010" then "101".
    const int v = difference > 0 ? difference : difference + (1 << category) - 1;
    out.Put(uint32_t(v), category);
}

Bytes EncodeDwyle(std::vector<uint16_t> const& predictors, int halfHeight, int columns,
                  std::vector<uint16_t> const& hidden)
{
    // The last four values of each half column are not in `predictors`. With halfHeight 10 and 3
    // columns, `predictors` holds 12 rows of 3, and `hidden` needs 8 values per column, 24 in all,
    // in coding order; a shorter list throws, an empty one means zeros.
    const int stored = halfHeight - 4;
    BitWriter out;
    uint16_t previous = 0;
    size_t h = 0;
    // Columns run from last to first, the even rows of each before its odd rows. `previous` is not
    // reset between them, so the first difference of a half column refers to the last value coded
    // before it.
    for (int column = columns - 1; column >= 0; --column)
    {
        for (int half = 0; half < 2; ++half)
        {
            for (int i = 0; i < halfHeight; ++i)
            {
                uint16_t value;
                if (i < stored)
                    value = predictors[size_t(2 * i + half) * size_t(columns) + size_t(column)];
                else
                    value = hidden.empty() ? 0 : hidden.at(h++);
                // The difference wraps to 16 bits, and one beyond 4095 either way throws. That
                // includes the step down to a hidden zero and up again.
                PutDwyleDifference(out, int16_t(uint16_t(value - previous)));
                previous = value;
            }
        }
    }
    return out.Finish();
}

// ---- Synthetic sensor data --------------------------------------------------------------------------

std::vector<uint16_t> Scene(int width, int height, int bits, int noiseBits, uint32_t seed)
{
    std::vector<uint16_t> out(size_t(width) * size_t(height));
    const int64_t top = (int64_t(1) << bits) - 1;
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Without noise the sum stays below 31/32 of the top value, so nothing clips. The
            // parity terms set neighbouring columns and rows apart, as a colour filter would.
            int64_t v = top / 8 + top * x / (2 * int64_t(width)) + top * y / (4 * int64_t(height));
            v += (x & 1) * (top / 16) + (y & 1) * (top / 32);
            if (noiseBits > 0)
            {
                state = state * 1664525u + 1013904223u;
                // Takes the high bits of the generator, since the low bits of this kind repeat
                // after short periods. Four noise bits give -8 to 7.
                v += int64_t(state >> (32 - noiseBits)) - (int64_t(1) << (noiseBits - 1));
            }
            out[size_t(y) * size_t(width) + size_t(x)] = uint16_t(std::clamp<int64_t>(v, 0, top));
        }
    }
    return out;
}

// ---- A camera's sensor ------------------------------------------------------------------------------

int CameraMainGamma(int i)
{
    // Maps 0 to 511 onto 0 to 1023 and drops the fraction. `i` must not be negative, as the power
    // would not be a number.
    return int(1023.0 * std::pow(i / 511.0, 1.0 / 2.2));
}

int CameraYGamma(int i)
{
    // Averages an S-curve and a straight line; inputs above 255 stay at the end value 1023. Input
    // 64 gives 192, where the line alone would give 256.
    const double t = std::min(1.0, i / 255.0);
    return int(1023.0 * (t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t)) * 0.5 + 1023.0 * t * 0.5);
}

SceneColour CameraScene(int x, int y, int width, int height)
{
    // The lower limit of 1 avoids a division by zero for a picture one pixel wide or high.
    const double u = double(x) / std::max(1, width - 1);
    const double v = double(y) / std::max(1, height - 1);
    SceneColour c{int(800 + 7200 * u), int(1200 + 6000 * v), int(1000 + 4800 * (1.0 - u) * v)};
    const int cx = (x * 6) / std::max(1, width);
    const int cy = (y * 4) / std::max(1, height);
    // Divides the picture into 6 x 4 fields and gives some of them a flat colour over the
    // gradient: field (1, 0) becomes 9200, 2800, 1600 + 600 = 2200.
    if (((cx + cy) & 3) == 1)
        c = {10400 - cx * 1200, 2800 + cy * 1000, 1600 + cx * 600};
    if (cx == 3 && cy == 1)
    {
        // The pattern changes every two pixels, so each 2 x 2 filter cell lies in one tone and the
        // detail is not mistaken for colour.
        const int t = ((x >> 1) ^ (y >> 1)) & 1;
        c = {c.r + (t ? 1600 : -600), c.g + (t ? 1600 : -600), c.b + (t ? 1600 : -600)};
    }
    if (cx == 5 && cy == 0)
        c = {24000, 24000, 24000}; // clipped
    return c;
}

SceneColour ColourChart(int x, int y, int width, int height)
{
    // Bands from the top, for height 600: greys in rows 0 to 199, colours to 399, a ramp to 499,
    // then bars and flat areas.
    if (y < height / 3)
    {
        const int g = kChartGreys[std::min(5, x * 6 / std::max(1, width))];
        return {g, g, g};
    }
    if (y < 2 * height / 3)
        return kChartColours[std::min(5, x * 6 / std::max(1, width))];
    if (y < 5 * height / 6)
    {
        const int g = int(kChartRamp[0] + double(kChartRamp[1] - kChartRamp[0]) * x / std::max(1, width - 1));
        return {g, g, g};
    }
    int level = x < width / 2 ? kChartDark : kChartLight;
    const int quarter = width / 4;
    if (x < quarter)
    {
        const int widths[4] = {2, 3, 4, 6};
        // The left quarter has four groups of stripes, 2, 3, 4 and 6 pixels wide. Stripes are
        // counted from the picture's left edge, so a group may begin in the middle of one.
        const int bar = widths[std::min(3, x * 4 / std::max(1, quarter))];
        level = (x / bar) % 2 == 0 ? kChartDark : kChartLight;
    }
    return {level, level, level};
}

std::vector<uint16_t> CameraMosaic(int width, int height, uint8_t const cfa[4], SceneFunction const& scene,
                                   int noise, uint32_t seed)
{
    std::vector<uint16_t> out(size_t(std::max(0, width)) * size_t(std::max(0, height)));
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const SceneColour c = scene(x, y, width, height);
            // `cfa` lists the 2 x 2 cell row by row: upper left, upper right, lower left, lower
            // right. Code 0 takes red, 2 takes blue, and other codes take green.
            const int code = cfa[(x & 1) | ((y & 1) << 1)];
            const int channel = code == 0 ? 0 : code == 2 ? 2 : 1;
            const int colour = channel == 0 ? c.r : channel == 1 ? c.g : c.b;
            // Undoes the white balance in advance, with 1024 as a gain of one: at gain 2048 a
            // colour of 4000 is stored as 2000 above black, and applying the gain brings back
            // 4000.
            int64_t value = kCameraBlack + int64_t(colour) * 1024 / kCameraWhiteBalance[channel];
            if (noise > 0)
            {
                state = state * 1664525u + 1013904223u;
                // The remainder gives whole steps from -noise to +noise: for 3, 0 to 6 less 3.
                value += int64_t(state >> 16) % (2 * noise + 1) - noise;
            }
            out[size_t(y) * size_t(width) + size_t(x)] =
                uint16_t(std::clamp<int64_t>(value, 0, kCameraWhite));
        }
    }
    return out;
}

std::vector<uint16_t> CodingValues(int coding, std::vector<uint16_t> const& plane, Polyline const& polyline)
{
    // Coding 2 gives 11-bit inputs for the polyline, coding 0 keeps the samples, and other codings
    // reduce them to 12 bits.
    std::vector<uint16_t> out(plane.size());
    if (coding == 2)
    {
        // The first input whose level reaches the sample stands for it; the running maximum keeps the
        // search valid for a polyline that does not rise everywhere.
        std::vector<uint16_t> level(2048);
        for (int x = 0; x < 2048; ++x)
            level[size_t(x)] =
                std::max(PolylineValue(polyline, uint16_t(x)), x > 0 ? level[size_t(x) - 1] : uint16_t(0));
        for (size_t i = 0; i < plane.size(); ++i)
        {
            const auto at = std::lower_bound(level.begin(), level.end(), plane[i]);
            // A sample above the highest level finds no match and takes the last input, 2047.
            // Otherwise the level found is at or above the sample, so this search rounds up.
            out[i] = uint16_t(std::min<ptrdiff_t>(at - level.begin(), 2047));
        }
        return out;
    }
    for (size_t i = 0; i < plane.size(); ++i)
        out[i] = coding == 0 ? plane[i] : uint16_t(std::min(4095, (plane[i] + 2) / 4));
    return out;
}

} // namespace rawfixture
