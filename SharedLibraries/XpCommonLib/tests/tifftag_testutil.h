/*
 * Builds TIFF data by hand, moves it through the tag manager and compares the resulting trees. A
 * TiffBuilder collects bytes in the chosen order, LoadBytes parses them through a memory file and
 * StoreBytes turns a tree back into bytes. SameTree and SameIfd walk two trees in parallel and
 * name the place where they first differ, while the counting helpers sum over one tree.
 * MakeHistory and MakeRawLike combine builder and manager into a nested file whose positions must
 * be known before it is written. The remaining functions exchange bytes with files and shell
 * commands.
 */
#pragma once

// Helpers shared by the tag-tree tests: hand-made TIFF bytes, tree comparison, memory files over
// byte vectors, and running Debian's tools for fixtures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "XpMemoryFile.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

namespace tagtest
{

using Bytes = std::vector<unsigned char>;

// Little helper to lay out TIFF structures byte by byte, in either order.
struct TiffBuilder
{
    // The order has to be settled before the first write, because bytes already appended are not
    // converted when it changes.
    bool big = false;
    Bytes bytes;

    explicit TiffBuilder(bool bigEndian = false) : big(bigEndian) {}

    std::size_t size() const { return bytes.size(); }
    // The cast keeps the low eight bits, so u16 can pass its value unmasked: 0x1234 is appended as
    // 12 34 in big-endian order and as 34 12 otherwise.
    void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v)
    {
        if (big)
        {
            u8(v >> 8), u8(v);
        }
        else
        {
            u8(v), u8(v >> 8);
        }
    }
    void u32(std::uint32_t v)
    {
        if (big)
        {
            u16(v >> 16), u16(v & 0xFFFF);
        }
        else
        {
            u16(v & 0xFFFF), u16(v >> 16);
        }
    }
    // The length is explicit, so embedded NULs are kept and no terminator is added; n must not
    // exceed the characters available at s.
    void text(const char* s, std::size_t n) { bytes.insert(bytes.end(), s, s + n); }
    // The default of 8 places the first IFD directly behind this header, which is itself 2 + 2 + 4
    // bytes long.
    void header(std::uint32_t ifd0 = 8)
    {
        text(big ? "MM" : "II", 2);
        u16(42);
        u32(ifd0);
    }
    // One 12-byte entry whose value field holds `value` (an offset or left-justified data).
    void entry(unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value)
    {
        u16(tag), u16(type), u32(count), u32(value);
    }
    // An entry with a SHORT value left-justified in the value field.
    void entryShort(unsigned tag, unsigned value) { u16(tag), u16(3), u32(1), u16(value), u16(0); }
    // Only ever grows the data with zeros; a target that has already been passed is left without
    // effect.
    void pad(std::size_t to)
    {
        if (bytes.size() < to)
        {
            bytes.resize(to, 0);
        }
    }
    // Overwrites bytes that already exist, typically an offset that was not known earlier. It does
    // not extend the vector, so at + 2 must not exceed the size.
    void put16(std::size_t at, unsigned v)
    {
        if (big)
        {
            bytes[at] = static_cast<unsigned char>(v >> 8), bytes[at + 1] = static_cast<unsigned char>(v);
        }
        else
        {
            bytes[at] = static_cast<unsigned char>(v), bytes[at + 1] = static_cast<unsigned char>(v >> 8);
        }
    }
    void put32(std::size_t at, std::uint32_t v)
    {
        if (big)
        {
            put16(at, v >> 16), put16(at + 2, v & 0xFFFF);
        }
        else
        {
            put16(at, v & 0xFFFF), put16(at + 2, v >> 16);
        }
    }
};

// A memory file holding a copy of the bytes, positioned at `at`.
inline void Fill(XpMemoryFile& file, const Bytes& bytes, long long at = 0)
{
    // Writing starts at the current position and does not shorten the file, so a reused file has
    // to be emptied first. An empty vector is skipped because its data pointer may be null.
    if (!bytes.empty())
    {
        file.Write(bytes.data(), static_cast<long long>(bytes.size()), nullptr);
    }
    file.Seek(at, XpAbstractFile::seekBegin);
}

inline Bytes Contents(XpMemoryFile& file)
{
    const unsigned char* p = file.GetBuffer();
    // An empty file may have no buffer. The copy takes the whole file regardless of the current
    // position.
    return p == nullptr ? Bytes() : Bytes(p, p + file.GetSize());
}

// Loads a tree from bytes at offset `at`.
inline bool LoadBytes(XpTiffTagManager& tags, const Bytes& bytes, long long at = 0,
                      XpTiffTagManager::MakerNoteHint hint = XpTiffTagManager::makerNoteProbeHeader)
{
    XpMemoryFile file;
    Fill(file, bytes, at);
    // Load starts where Fill has left the position, so a tree can be embedded at a nonzero offset.
    // The file ends with this function, and the tree cannot go back to it for data.
    return tags.Load(file, hint);
}

inline Bytes StoreBytes(XpTiffTagManager& tags)
{
    XpMemoryFile file;
    const long long written = tags.Store(file);
    Bytes out = Contents(file);
    // The returned length must agree with what really arrived in the file. A mismatch is reported
    // without stopping, so the caller still gets the bytes.
    EXPECT_EQ(written, static_cast<long long>(out.size()));
    return out;
}

// Same tags, types, counts, values and sub-IFDs in the same order; flags of maker notes too.
inline ::testing::AssertionResult SameIfd(const XpTiffTagIFD* a, const XpTiffTagIFD* b,
                                          const std::string& where)
{
    if (a->GetTagDataCount() != b->GetTagDataCount())
    {
        return ::testing::AssertionFailure()
               << where << ": " << a->GetTagDataCount() << " entries vs " << b->GetTagDataCount();
    }
    if (a->IsMakerNote() != b->IsMakerNote() || a->IsMakerNoteCam() != b->IsMakerNoteCam())
    {
        return ::testing::AssertionFailure() << where << ": maker-note flags differ";
    }
    for (unsigned long i = 0; i < a->GetTagDataCount(); ++i)
    {
        const XpTiffTagDataBase* x = a->GetTagData(i);
        const XpTiffTagDataBase* y = b->GetTagData(i);
        const std::string at = where + "/" + std::to_string(x->GetTag());
        if (x->GetTag() != y->GetTag() || x->GetType() != y->GetType())
        {
            return ::testing::AssertionFailure() << at << ": tag/type " << x->GetTag() << "/" << x->GetType()
                                                 << " vs " << y->GetTag() << "/" << y->GetType();
        }
        // Pointer entries are compared by their children, since the stored offsets depend on the
        // layout and may differ between equal trees. The types are known to match at this point,
        // so both casts are valid.
        if (x->GetType() == xpTiffFieldIfdEntry)
        {
            const auto* p = static_cast<const XpTiffTagDataIFD*>(x);
            const auto* q = static_cast<const XpTiffTagDataIFD*>(y);
            if (p->GetIFDCount() != q->GetIFDCount())
            {
                return ::testing::AssertionFailure() << at << ": sub-IFD count differs";
            }
            for (unsigned long k = 0; k < p->GetIFDCount(); ++k)
            {
                auto r = SameIfd(p->GetIFD(k), q->GetIFD(k), at + "[" + std::to_string(k) + "]");
                if (!r)
                {
                    return r;
                }
            }
            // Skips the count and raw-value comparison below, which would look at the offsets.
            continue;
        }
        // The counts are tested first, so with equal types one raw size fits both buffers when
        // memcmp runs.
        if (x->GetCount() != y->GetCount() ||
            std::memcmp(x->GetRawData(), y->GetRawData(), static_cast<std::size_t>(x->GetRawDataSize())) != 0)
        {
            return ::testing::AssertionFailure() << at << ": values differ (" << x->ToString(0).GetBuffer()
                                                 << " vs " << y->ToString(0).GetBuffer() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameTree(const XpTiffTagManager& a, const XpTiffTagManager& b)
{
    if (a.GetIFDCount() != b.GetIFDCount())
    {
        return ::testing::AssertionFailure() << a.GetIFDCount() << " top-level IFDs vs " << b.GetIFDCount();
    }
    for (unsigned long n = 0; n < a.GetIFDCount(); ++n)
    {
        auto r = SameIfd(a.GetNthIFD(n), b.GetNthIFD(n), "IFD" + std::to_string(n));
        if (!r)
        {
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

// Counts every IFD of the tree.
inline unsigned long CountIfds(const XpTiffTagIFD* ifd)
{
    // Starts at 1 for the IFD itself, so an IFD without pointer entries gives 1. Maker notes are
    // entered like other children.
    unsigned long n = 1;
    for (unsigned long i = 0; i < ifd->GetTagDataCount(); ++i)
    {
        const XpTiffTagDataBase* d = ifd->GetTagData(i);
        if (d->GetType() == xpTiffFieldIfdEntry)
        {
            const auto* p = static_cast<const XpTiffTagDataIFD*>(d);
            for (unsigned long k = 0; k < p->GetIFDCount(); ++k)
            {
                n += CountIfds(p->GetIFD(k));
            }
        }
    }
    return n;
}

inline unsigned long long TreeValueBytes(const XpTiffTagIFD* ifd)
{
    unsigned long long n = 0;
    for (unsigned long i = 0; i < ifd->GetTagDataCount(); ++i)
    {
        const XpTiffTagDataBase* d = ifd->GetTagData(i);
        // The bytes of a pointer entry's own offsets are counted in addition to the values of its
        // children; IFD headers and the 12-byte entries are not.
        n += d->GetRawDataSize();
        if (d->GetType() == xpTiffFieldIfdEntry)
        {
            const auto* p = static_cast<const XpTiffTagDataIFD*>(d);
            for (unsigned long k = 0; k < p->GetIFDCount(); ++k)
            {
                n += TreeValueBytes(p->GetIFD(k));
            }
        }
    }
    return n;
}

// ---- Debian's tools ------------------------------------------------------------------------------

using xptest::HaveTool;

// Runs a shell command, returns its standard output; ok is false for a non-zero exit.
inline std::string RunTool(const std::string& command, bool* ok = nullptr)
{
    // Error output is dropped so that it cannot mix with the result. The redirection is appended
    // to the text, so in a pipeline it applies to the last command.
    return xptest::CommandOutput(command + " 2>/dev/null", ok);
}

inline Bytes ReadFileBytes(const std::filesystem::path& path)
{
    const std::string bytes = xptest::ReadFile(path.string());
    return Bytes(bytes.begin(), bytes.end());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    // ASSERT_TRUE returns from this function alone, which is why it must be void; the calling test
    // continues after a failed write.
    ASSERT_TRUE(
        xptest::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// The offset of the TIFF header inside a JPEG's first Exif APP1 segment, or -1.
inline long long ExifOffsetInJpeg(const Bytes& jpeg)
{
    // The first two bytes are the start-of-image marker, which has no length field.
    std::size_t at = 2;
    // Ten bytes cover the marker, the length and the six-byte Exif identifier, so the reads in the
    // loop stay inside the vector.
    while (at + 10 <= jpeg.size() && jpeg[at] == 0xFF)
    {
        const unsigned marker = jpeg[at + 1];
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // APP1 segments also carry other data such as XMP, so the identifier has to match as well
        // as the marker.
        if (marker == 0xE1 && std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0)
        {
            return static_cast<long long>(at + 10);
        }
        // Compressed image data follows the start of scan, and it cannot be walked segment by
        // segment.
        if (marker == 0xDA)
        {
            break;
        }
        // The length counts its own two bytes but not the marker: with length 16 the next segment
        // is 18 bytes on.
        at += 2 + length;
    }
    return -1;
}

// A history IFD (picture versions) as the raw file layer builds it: the current index and two
// version IFDs, each with texts, a SHORT array and screennail bytes under 0x0201.
inline XpTiffTagIFD* MakeHistory(const Bytes& screennail)
{
    // Ownership of the whole tree passes to the caller; the raw pointers below are handed over as
    // they are added.
    auto* history = new XpTiffTagIFD;
    history->AddLong(XpTiffTagManager::tagCurrentPicVersion, 1);
    auto* versions = new XpTiffTagDataIFD(XpTiffTagManager::tagPicVersionIFDs);
    for (int v = 0; v < 2; ++v)
    {
        auto* version = new XpTiffTagIFD;
        version->AddAscii(0xD100, v == 0 ? "2020:01:02 03:04:05" : "2021:03:04 05:06:07");
        version->AddLong(0x8001, static_cast<unsigned long>(10 + v));
        auto* curve = new XpTiffTagData<XpTiffTagTypeShort>(0x9000, 5);
        for (unsigned long k = 0; k < 5; ++k)
        {
            // The version number is mixed into each value, giving 0, 100, 200, 300, 400 and 1,
            // 101, 201, 301, 401, so exchanged versions show up in a comparison.
            curve->SetData(static_cast<unsigned short>(100 * k + v), k);
        }
        version->AddTagData(curve);
        version->AddUndefined(0x0201, screennail.data(), static_cast<unsigned long>(screennail.size()));
        version->AddLong(0x0202, static_cast<unsigned long>(screennail.size()));
        versions->AddIFD(version);
    }
    history->AddTagData(versions);
    return history;
}

// A raw-like file: IFD0 whose 50740 (BYTE x 4) holds the offset of a development-information IFD,
// whose 0x7241 points to the history block written with relative offsets. *historyAt receives
// the history IFD's position.
inline Bytes MakeRawLike(bool big, XpTiffTagIFD* history, long long* historyAt = nullptr)
{
    XpTiffTagManager tags;
    tags.Create();
    tags.SetEndianType(big ? XpTiffTagManager::endianTypeBig : XpTiffTagManager::endianTypeLittle);
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddShort(256, 640);
    ifd0->AddAscii(271, "Tavu");
    auto* development = new XpTiffTagData<XpTiffTagTypeByte>(XpTiffTagManager::tagDevelopmentInfo, 4);
    ifd0->AddTagData(development);
    tags.GetRootIFD()->AddIFD(ifd0);
    // A first store measures the file while the offset is not filled in yet. The four bytes sit
    // inside their entry, so setting them later does not change the length. The result is rounded
    // up to an even position: 121 becomes 122.
    const std::uint32_t developmentAt =
        static_cast<std::uint32_t>((StoreBytes(tags).size() + 1) & ~std::size_t(1));
    TiffBuilder offset(big);
    offset.u32(developmentAt);
    // BYTE values are not swapped on storing, so the offset must already be in the file's byte
    // order, which the small builder provides.
    std::memcpy(development->GetRawData(), offset.bytes.data(), 4);

    TiffBuilder b(big);
    b.bytes = StoreBytes(tags);
    b.pad(developmentAt);
    // The development IFD has one entry and takes 2 + 12 + 4 = 18 bytes, so the history block
    // begins directly behind it.
    const std::uint32_t at = developmentAt + 18;
    b.u16(1);
    b.entry(XpTiffTagManager::tagHistoryIFD, 4, 1, at);
    b.u32(0);
    // The tree is written straight to this file, so the file needs the same byte order as the
    // bytes built above.
    XpMemoryFile file(big ? XpAbstractFile::endianBig : XpAbstractFile::endianLittle);
    Fill(file, b.bytes);
    const long long written = tags.StoreIfdTree_withRelativeOffsets(file, at, history);
    // The history block must be the last thing in the file, with nothing written beyond the
    // reported length.
    EXPECT_EQ(file.GetSize(), at + written);
    if (historyAt != nullptr)
    {
        *historyAt = at;
    }
    return Contents(file);
}

} // namespace tagtest
