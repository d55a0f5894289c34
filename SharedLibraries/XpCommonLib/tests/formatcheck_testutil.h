#pragma once

// Helpers of the classification and shooting-date tests: the movie fixtures of tests/data/movies,
// a RIFF chunk tree to restructure AVI files, transport-stream packets and program-map edits, and
// JPEG and TIFF stills with an Exif tree written by our own tag-tree writer.

#include <gtest/gtest.h>

#include <cstdio> // before jpeglib.h, which needs FILE

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "XpMemoryFile.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

namespace fctest
{

using Bytes = std::string;

inline Bytes Fixture(const std::string& name)
{
    Bytes bytes = xptest::ReadFile(std::string(XP_TEST_DATA_DIR) + "/movies/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

inline void PutLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        b[at + i] = char(v >> (8 * i));
    }
}

inline Bytes Le32Bytes(std::uint32_t v)
{
    Bytes b(4, '\0');
    PutLe32(b, 0, v);
    return b;
}

// ---- RIFF

// A chunk, or a list (RIFF or LIST) with its type and children. Data lost at the end of a truncated
// file reads as zeros, so a fixture cut after its first frame's headers still makes a whole tree.
struct Chunk
{
    std::string id;
    std::string type;
    Bytes data;
    std::vector<Chunk> children;

    bool IsList() const { return id == "RIFF" || id == "LIST"; }

    Chunk* Find(const std::string& wantedId, const std::string& wantedType = std::string())
    {
        for (Chunk& child : children)
        {
            if (child.id == wantedId && (wantedType.empty() || child.type == wantedType))
            {
                return &child;
            }
        }
        return nullptr;
    }
    std::size_t IndexOf(const std::string& wantedId, const std::string& wantedType = std::string()) const
    {
        for (std::size_t i = 0; i < children.size(); ++i)
        {
            if (children[i].id == wantedId && (wantedType.empty() || children[i].type == wantedType))
            {
                return i;
            }
        }
        return children.size();
    }

    Bytes Serialize() const
    {
        Bytes body;
        if (IsList())
        {
            body = type;
            for (const Chunk& child : children)
            {
                body += child.Serialize();
            }
        }
        else
        {
            body = data;
        }
        Bytes out = id + Le32Bytes(std::uint32_t(body.size())) + body;
        if (body.size() % 2 != 0)
        {
            out += '\0';
        }
        return out;
    }
};

inline Chunk MakeChunk(const std::string& id, const Bytes& data)
{
    return Chunk{id, std::string(), data, {}};
}

inline Chunk MakeList(const std::string& type, std::vector<Chunk> children)
{
    return Chunk{"LIST", type, Bytes(), std::move(children)};
}

inline Chunk ParseChunk(const Bytes& b, std::size_t& at)
{
    Chunk chunk;
    chunk.id = b.substr(at, 4);
    const std::size_t size = Le32(b, at + 4);
    Bytes body = b.substr(at + 8, size);
    body.resize(size, '\0');
    at += 8 + size + (size & 1);
    if (chunk.IsList())
    {
        chunk.type = body.substr(0, 4);
        for (std::size_t inner = 4; inner + 8 <= body.size();)
        {
            chunk.children.push_back(ParseChunk(body, inner));
        }
    }
    else
    {
        chunk.data = body;
    }
    return chunk;
}

inline Chunk ParseRiff(const Bytes& b)
{
    std::size_t at = 0;
    return ParseChunk(b, at);
}

// ---- Transport streams

// A 188-byte packet: payload only, or with an adaptation field of adaptationLength bytes (stuffing).
inline Bytes TsPacket(unsigned pid, bool unitStart, const Bytes& payload, int adaptationLength = -1)
{
    Bytes p(188, char(0xFF));
    p[0] = 0x47;
    p[1] = char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = char(pid & 0xFF);
    std::size_t at = 4;
    if (adaptationLength >= 0)
    {
        p[3] = 0x30;
        p[4] = char(adaptationLength);
        if (adaptationLength > 0)
        {
            p[5] = 0;
        }
        at = 5 + std::size_t(adaptationLength);
    }
    else
    {
        p[3] = 0x10;
    }
    const std::size_t room = 188 - at;
    p.replace(at, std::min(payload.size(), room), payload.substr(0, room));
    return p;
}

// A program map section (pointer field first) with the given program descriptors and one stream.
inline Bytes ProgramMap(const Bytes& descriptors)
{
    Bytes s;
    s += '\0'; // pointer field
    const std::size_t sectionLength = 9 + descriptors.size() + 5 + 4;
    s += char(0x02);
    s += char(0xB0 | (sectionLength >> 8));
    s += char(sectionLength & 0xFF);
    s += Bytes("\x00\x01\xC1\x00\x00\xE2\x00", 7);
    s += char(0xF0 | (descriptors.size() >> 8));
    s += char(descriptors.size() & 0xFF);
    s += descriptors;
    s += Bytes("\x02\xE2\x00\xF0\x00", 5);
    s += Bytes("\x00\x00\x00\x00", 4); // CRC, not checked
    return s;
}

inline Bytes Registration(const std::string& identifier, std::size_t length)
{
    Bytes d;
    d += char(5);
    d += char(length);
    Bytes body = identifier;
    body.resize(length, '\0');
    return d + body;
}

// Replaces the payload of every program-map packet (PID 0x100 of the fixtures) with a section
// carrying descriptors. packetLength 192 keeps the 4-byte prefixes.
inline Bytes WithProgramDescriptors(Bytes ts, const Bytes& descriptors, int packetLength, int firstSync)
{
    for (std::size_t at = std::size_t(firstSync); at + 188 <= ts.size(); at += std::size_t(packetLength))
    {
        const unsigned pid = (unsigned(std::uint8_t(ts[at + 1]) & 0x1F) << 8) | std::uint8_t(ts[at + 2]);
        if (ts[at] == 0x47 && pid == 0x100)
        {
            ts.replace(at, 188, TsPacket(0x100, true, ProgramMap(descriptors)));
        }
    }
    return ts;
}

// ---- Stills

// An 8 x 8 grey baseline JPEG with an APP1 Exif segment holding tree, right after SOI.
inline Bytes JpegWithExif(XpTiffTagManager* tree)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const Bytes jpeg(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (tree == nullptr)
    {
        return jpeg;
    }
    XpMemoryFile file;
    tree->Store(file);
    const Bytes tiff(reinterpret_cast<const char*>(file.GetBuffer()), std::size_t(file.GetSize()));
    const std::size_t length = 2 + 6 + tiff.size();
    Bytes app1 = "\xFF\xE1";
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += Bytes("Exif\0\0", 6) + tiff;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// A TIFF structure alone: enough for the tag-tree readers of TIFF and raw files.
inline Bytes TiffOf(XpTiffTagManager& tree)
{
    XpMemoryFile file;
    tree.Store(file);
    return Bytes(reinterpret_cast<const char*>(file.GetBuffer()), std::size_t(file.GetSize()));
}

// A tree with IFD0 and an Exif IFD; empty texts are left out. multiFrame adds the maker note whose
// 0x1000 entry marks a multi-frame photo (its value byte).
struct StillTags
{
    const char* dateTime = nullptr;
    const char* dateTimeOriginal = nullptr;
    const char* dateTimeOriginalInIfd0 = nullptr;
    int multiFrame = -1;
};

inline void BuildStillTree(XpTiffTagManager& tags, const StillTags& s)
{
    tags.Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "Tavu");
    if (s.dateTime != nullptr)
    {
        ifd0->AddAscii(306, s.dateTime);
    }
    if (s.dateTimeOriginalInIfd0 != nullptr)
    {
        ifd0->AddAscii(36867, s.dateTimeOriginalInIfd0);
    }
    auto* exif = new XpTiffTagIFD;
    exif->AddRational(33434, 1, 250);
    if (s.dateTimeOriginal != nullptr)
    {
        exif->AddAscii(36867, s.dateTimeOriginal);
    }
    if (s.multiFrame >= 0)
    {
        auto* note = new XpTiffTagIFD;
        note->SetMakerNote(true);
        const unsigned char value = static_cast<unsigned char>(s.multiFrame);
        note->AddUndefined(0x1000, &value, 1);
        auto* notePointer = new XpTiffTagDataIFD(XpTiffTagManager::tagMakerNote);
        notePointer->AddIFD(note);
        exif->AddTagData(notePointer);
    }
    auto* exifPointer = new XpTiffTagDataIFD(XpTiffTagManager::tagExifIFD);
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);
    tags.GetRootIFD()->AddIFD(ifd0);
}

inline Bytes StillJpeg(const StillTags& s)
{
    XpTiffTagManager tags;
    BuildStillTree(tags, s);
    return JpegWithExif(&tags);
}

inline Bytes StillTiff(const StillTags& s)
{
    XpTiffTagManager tags;
    BuildStillTree(tags, s);
    return TiffOf(tags);
}

// Sets the file's modification time (seconds since 1970).
inline bool SetModified(const std::string& path, long seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace fctest
