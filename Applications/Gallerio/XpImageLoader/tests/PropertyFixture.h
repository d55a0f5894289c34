#pragma once

// Files for the image-property tests: TIFF structures with the tags the property reader keeps
// (written with the raw generator's layout writer), JPEGs from the image foundation's encoder with
// such a structure as their APP1, and the file kinds the browser meets, each with the properties it
// must report. Shared with the image-property benchmark.

#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "NailFixture.h"
#include "RawFixture.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"

namespace propfixture
{

using rawfixture::Bytes;

struct Exif
{
    bool bigEndian = false;
    std::string model;            // IFD0 272; empty: absent
    Bytes rawModel;               // IFD0 272 as exactly these bytes (no NUL added)
    std::string software;         // IFD0 305; empty: absent
    uint16_t orientation = 0;     // IFD0 274; 0: absent
    std::string dateTimeOriginal; // Exif 36867; empty: absent
    uint32_t width = 0;           // IFD0 256/257 of sizeType; 0: absent
    uint32_t height = 0;
    uint16_t sizeType = 3;
    Bytes strip; // RGB 8-bit samples of width x height: a readable TIFF image
    // Maker note (Exif 37500) with these tags; absent when none of them is set.
    const char* makerHeader = "TAVU DSC "; // nullptr: the IFD begins at the note's offset
    int64_t rating = -1;                   // 0x2002 LONG
    int64_t lensCode = -1;                 // 0xB027 LONG
    Bytes lensSpec;                        // 0xB02A UNDEFINED
    uint32_t fullSize[2] = {0, 0};         // 0xB02B LONG x 2 (height, width); zeros: absent
    bool developmentInfo = false;          // IFD0 50740 -> an IFD with 0x7241 = 0
    Bytes thumbnail;                       // IFD1 513/514; empty: no IFD1
    uint32_t exifOffsetOverride = 0;       // non-zero: IFD0 34665 holds this
};

inline bool HasMakerNote(const Exif& e)
{
    return e.rating >= 0 || e.lensCode >= 0 || !e.lensSpec.empty() || e.fullSize[0] != 0 ||
           e.fullSize[1] != 0;
}

// The maker note at `at`: header, IFD, then the out-of-line values.
inline Bytes MakerNote(const Exif& e, const rawfixture::TiffLayout& layout, uint32_t at)
{
    Bytes note;
    if (e.makerHeader != nullptr)
    {
        for (int i = 0; i < 12; ++i)
            note.push_back(i < 9 ? uint8_t(e.makerHeader[i]) : 0);
    }
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count;
        Bytes data;
    };
    std::vector<Entry> entries;
    auto longs = [&](std::vector<uint32_t> values)
    {
        Bytes out;
        for (uint32_t v : values)
            layout.Put32(out, v);
        return out;
    };
    if (e.rating >= 0)
        entries.push_back({0x2002, 4, 1, longs({uint32_t(e.rating)})});
    if (e.lensCode >= 0)
        entries.push_back({0xB027, 4, 1, longs({uint32_t(e.lensCode)})});
    if (!e.lensSpec.empty())
        entries.push_back({0xB02A, 7, uint32_t(e.lensSpec.size()), e.lensSpec});
    if (e.fullSize[0] != 0 || e.fullSize[1] != 0)
        entries.push_back({0xB02B, 4, 2, longs({e.fullSize[0], e.fullSize[1]})});
    uint32_t dataAt = at + uint32_t(note.size()) + 2 + 12 * uint32_t(entries.size()) + 4;
    Bytes data;
    layout.Put16(note, uint16_t(entries.size()));
    for (const Entry& entry : entries)
    {
        layout.Put16(note, entry.tag);
        layout.Put16(note, entry.type);
        layout.Put32(note, entry.count);
        if (entry.data.size() <= 4)
        {
            Bytes inline4 = entry.data;
            inline4.resize(4, 0);
            note.insert(note.end(), inline4.begin(), inline4.end());
        }
        else
        {
            layout.Put32(note, dataAt + uint32_t(data.size()));
            data.insert(data.end(), entry.data.begin(), entry.data.end());
        }
    }
    layout.Put32(note, 0);
    note.insert(note.end(), data.begin(), data.end());
    return note;
}

// A TIFF structure (header at 0) with the tags of `e`.
inline Bytes ExifTiff(const Exif& e)
{
    Bytes out;
    uint32_t makerAt = 0;
    uint32_t developmentAt = 0;
    // Two passes: the maker note's values and 50740 hold offsets known after the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        rawfixture::TiffLayout layout(e.bigEndian);
        const int ifd0 = layout.AddIfd();
        const int ifd1 = e.thumbnail.empty() ? -1 : layout.AddIfd();
        const int exif = layout.AddIfd();
        const int development = e.developmentInfo ? layout.AddIfd() : -1;
        const Bytes note = HasMakerNote(e) ? MakerNote(e, layout, makerAt) : Bytes();
        const int noteBlob = note.empty() ? -1 : layout.AddBlob(note);
        const int stripBlob = e.strip.empty() ? -1 : layout.AddBlob(e.strip);
        const int thumbBlob = e.thumbnail.empty() ? -1 : layout.AddBlob(e.thumbnail);
        if (e.width != 0)
        {
            if (e.sizeType == 4)
            {
                layout.Long(ifd0, 256, {e.width});
                layout.Long(ifd0, 257, {e.height});
            }
            else
            {
                layout.Short(ifd0, 256, {uint16_t(e.width)});
                layout.Short(ifd0, 257, {uint16_t(e.height)});
            }
        }
        if (stripBlob >= 0)
        {
            layout.Short(ifd0, 258, {8, 8, 8});
            layout.Short(ifd0, 259, {1});
            layout.Short(ifd0, 262, {2});
            layout.BlobRef(ifd0, 273, stripBlob);
            layout.Short(ifd0, 277, {3});
            layout.Long(ifd0, 278, {e.height});
            layout.Long(ifd0, 279, {uint32_t(e.strip.size())});
        }
        if (!e.model.empty())
            layout.Ascii(ifd0, 272, e.model);
        if (!e.rawModel.empty())
            layout.Undefined(ifd0, 272, e.rawModel, 2);
        if (e.orientation != 0)
            layout.Short(ifd0, 274, {e.orientation});
        if (!e.software.empty())
            layout.Ascii(ifd0, 305, e.software);
        if (e.exifOffsetOverride != 0)
            layout.Raw(ifd0, 34665, 4, 1, e.exifOffsetOverride);
        else
            layout.SubIfd(ifd0, 34665, exif);
        if (development >= 0)
        {
            layout.Raw(ifd0, 50740, 1, 4, developmentAt);
            layout.Long(development, 0x7241, {0});
        }
        if (!e.dateTimeOriginal.empty())
            layout.Ascii(exif, 36867, e.dateTimeOriginal);
        if (noteBlob >= 0)
            layout.Raw(exif, 37500, 7, uint32_t(note.size()), makerAt);
        else
            layout.Short(exif, 0xA001, {1});
        if (ifd1 >= 0)
        {
            layout.SetNext(ifd0, ifd1);
            layout.Short(ifd1, 259, {6});
            layout.BlobRef(ifd1, 513, thumbBlob);
            layout.Long(ifd1, 514, {uint32_t(e.thumbnail.size())});
        }
        out = layout.Build();
        if (noteBlob >= 0)
            makerAt = layout.BlobOffset(noteBlob);
        if (development >= 0)
            developmentAt = layout.IfdOffset(development);
    }
    return out;
}

// Little-endian value of a made structure.
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// The file offset of the entry of `tag` in the little-endian IFD at `ifd` (offsets from `base`).
inline size_t EntryAt(const Bytes& b, size_t base, uint32_t ifd, uint16_t tag)
{
    const size_t at = base + ifd;
    const uint16_t count = uint16_t(b.at(at) | b.at(at + 1) << 8);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t entry = at + 2 + 12 * i;
        if ((b.at(entry) | b.at(entry + 1) << 8) == tag)
            return entry;
    }
    throw std::runtime_error("no such entry");
}

// Sets the count and the value field of an entry of a little-endian structure at `base`.
inline void PatchEntry(Bytes& b, size_t base, uint32_t ifd, uint16_t tag, std::optional<uint32_t> count,
                       std::optional<uint32_t> value)
{
    const size_t entry = EntryAt(b, base, ifd, tag);
    if (count)
        Put32(b, entry + 4, *count);
    if (value)
        Put32(b, entry + 8, *value);
}

// The JPEG without its APP1 segments: no Exif at all.
inline Bytes WithoutApp1(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
    {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] != 0xE1)
            out.insert(out.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    return out;
}

// jpeg with an APP1 segment of "Exif\0\0" and tiff right after SOI, or after a JFIF APP0 segment.
inline Bytes WithApp1(const Bytes& jpeg, const Bytes& tiff, bool app0First = false)
{
    Bytes segment = {0xFF, 0xE1};
    const size_t length = 2 + 6 + tiff.size();
    segment.push_back(uint8_t(length >> 8));
    segment.push_back(uint8_t(length));
    for (char c : std::string("Exif\0\0", 6))
        segment.push_back(uint8_t(c));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    if (app0First)
    {
        const Bytes app0 = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        out.insert(out.end(), app0.begin(), app0.end());
    }
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A JPEG as the image foundation's writer stores one: Exif APP1 with a 160 x 120 thumbnail.
inline Bytes StoredJpeg(int width, int height, uint32_t seed)
{
    XpPixmapRGB8 pixmap;
    if (pixmap.Create(width, height) != 0)
        throw std::runtime_error("no pixmap");
    for (int y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<unsigned char*>(pixmap.GetPlane0()->GetLine(y));
        for (int i = 0; i < 3 * width; ++i)
            row[i] = uint8_t((uint32_t(i) * 7919u + uint32_t(y) * 104729u + seed * 31u) >> 3);
    }
    XpImageIoJpeg writer(false, 90, XpStringT<char>("Gallerio tests"));
    XpMemoryFile file;
    if (writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr,
                     XpRectTemplate<long>(0, 0, 0, 0), xpRotateNone, nullptr, false, nullptr) != 0)
        throw std::runtime_error("no JPEG");
    const auto* bytes = static_cast<const uint8_t*>(file.GetBuffer());
    return Bytes(bytes, bytes + file.GetSize());
}

// An RGB TIFF from the image foundation's writer, 8 or 16 bits per sample.
inline Bytes StoredTiff(int width, int height, int bits)
{
    XpImageIoTiff writer(false, bits, XpStringT<char>("Gallerio tests"));
    XpMemoryFile file;
    long result;
    auto fill = [&](auto& pixmap)
    {
        if (pixmap.Create(width, height) != 0)
            throw std::runtime_error("no pixmap");
        for (int y = 0; y < height; ++y)
        {
            auto* row = pixmap.GetPlane0()->GetLine(y);
            for (int x = 0; x < width; ++x)
                row[x].r = row[x].g = row[x].b = static_cast<decltype(row[x].r)>(x * 5 + y * 3);
        }
        return writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr,
                            XpRectTemplate<long>(0, 0, 0, 0), xpRotateNone, nullptr, nullptr);
    };
    if (bits == 16)
    {
        XpPixmapRGB16 pixmap;
        result = fill(pixmap);
    }
    else
    {
        XpPixmapRGB8 pixmap;
        result = fill(pixmap);
    }
    if (result != 0)
        throw std::runtime_error("no TIFF");
    const auto* bytes = static_cast<const uint8_t*>(file.GetBuffer());
    return Bytes(bytes, bytes + file.GetSize());
}

// RGB samples of a ramp.
inline Bytes RgbStrip(int width, int height)
{
    Bytes strip;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            strip.insert(strip.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(x + y)});
    return strip;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A history of `count` versions, each with a screennail of its own colour.
inline rawfixture::HistoryDesc Versions(int count, int width, int height)
{
    rawfixture::HistoryDesc history;
    for (int i = 0; i < count; ++i)
    {
        rawfixture::HistoryVersion version;
        version.tags = rawfixture::SaneVersionTags(i);
        version.screennail = rawfixture::SolidJpeg(
            width, height, rawfixture::Rgb{uint8_t(40 + 80 * i), uint8_t(200 - 60 * i), 90});
        history.versions.push_back(version);
    }
    return history;
}

} // namespace propfixture
