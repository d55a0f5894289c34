/*
 * Collects a TIFF structure as numbered directories and blobs, then turns it into bytes in two
 * passes. References between pieces are kept as indices, so a child need not have a position when
 * its parent's field is added. Layout assigns the positions and Emit resolves the indices against
 * them, so Layout has to run after the last added directory, field or blob and before Emit.
 * Replacing a blob's content in between is fine because its size is held fixed.
 */
#include "TiffOut.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mrcmrconv
{

namespace
{

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
}

Bytes Le16(std::vector<uint16_t> const& values)
{
    Bytes out(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        Put16(&out[2 * i], values[i]);
    return out;
}

Bytes Le32(std::vector<uint32_t> const& values)
{
    Bytes out(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i)
        Put32(&out[4 * i], values[i]);
    return out;
}

uint64_t Even(uint64_t at)
{
    // Rounds up to a multiple of two: 7 becomes 8, and 8 stays 8.
    return (at + 1) & ~uint64_t(1);
}

} // namespace

uint32_t TypeSize(uint16_t type)
{
    // Bytes per element, indexed by TIFF type code: type 3 (SHORT) takes 2, type 5 (RATIONAL)
    // takes 8.
    static const uint32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

int TiffOut::AddIfd()
{
    _ifds.emplace_back();
    return int(_ifds.size() - 1);
}

int TiffOut::AddBlob(Bytes bytes)
{
    _blobs.push_back(std::move(bytes));
    return int(_blobs.size() - 1);
}

void TiffOut::SetBlob(int blob, Bytes bytes)
{
    // A different size would shift every later blob and invalidate offsets already handed out by
    // BlobAt.
    if (bytes.size() != _blobs.at(size_t(blob)).size())
        throw std::logic_error("a blob changed its size");
    _blobs[size_t(blob)] = std::move(bytes);
}

void TiffOut::Add(int ifd, OutField field)
{
    auto& fields = _ifds.at(size_t(ifd)).fields;
    // Tags ascend; a tag added again replaces the earlier field.
    auto at = std::lower_bound(fields.begin(), fields.end(), field.tag,
                               [](OutField const& f, uint16_t tag) { return f.tag < tag; });
    if (at != fields.end() && at->tag == field.tag)
        *at = std::move(field);
    else
        fields.insert(at, std::move(field));
}

void TiffOut::Short(int ifd, uint16_t tag, std::vector<uint16_t> const& values)
{
    Add(ifd, OutField::Of(tag, 3, uint32_t(values.size()), Le16(values)));
}

void TiffOut::Long(int ifd, uint16_t tag, std::vector<uint32_t> const& values)
{
    Add(ifd, OutField::Of(tag, 4, uint32_t(values.size()), Le32(values)));
}

void TiffOut::Copy(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint8_t const* bytes)
{
    // Widened before multiplying, so a large count of 8-byte elements does not wrap at 32 bits.
    const uint64_t size = uint64_t(TypeSize(type)) * count;
    Add(ifd, OutField::Of(tag, type, count, Bytes(bytes, bytes + size)));
}

void TiffOut::IfdRef(int ifd, uint16_t tag, int child)
{
    OutField f = OutField::Of(tag, 4, 1);
    f.ifd = child;
    Add(ifd, std::move(f));
}

void TiffOut::IfdRefBytes(int ifd, uint16_t tag, int child)
{
    OutField f = OutField::Of(tag, 1, 4);
    f.ifd = child;
    Add(ifd, std::move(f));
}

void TiffOut::Embedded(int ifd, uint16_t tag, int child)
{
    // The count of 0 is a placeholder; Emit writes the child's size, which is known only after
    // Layout.
    OutField f = OutField::Of(tag, 7, 0);
    f.ifd = child;
    f.embedded = true;
    Add(ifd, std::move(f));
}

void TiffOut::BlobRef(int ifd, uint16_t tag, int blob)
{
    OutField f = OutField::Of(tag, 4, 1);
    f.blob = blob;
    Add(ifd, std::move(f));
}

void TiffOut::IfdList(int ifd, uint16_t tag, std::vector<int> const& children)
{
    OutField f = OutField::Of(tag, 4, uint32_t(children.size()));
    f.ifds = children;
    // The zeros reserve four bytes per child so that Layout sees the final size. One child stays
    // inline, while two need 8 bytes and go out of line.
    f.data.assign(children.size() * 4, 0);
    Add(ifd, std::move(f));
}

uint32_t TiffOut::FieldSize(OutField const& f) const
{
    // A reference always fits the entry's four-byte value slot, so it never gets out-of-line
    // space.
    if (f.ifd >= 0 || f.blob >= 0)
        return 4;
    return uint32_t(f.data.size());
}

uint64_t TiffOut::Layout(uint32_t origin, bool header)
{
    _origin = origin;
    _header = header;
    uint64_t at = header ? 8 : 0;
    for (Ifd& ifd : _ifds)
    {
        at = Even(at);
        ifd.at = uint32_t(at);
        // Entry count, 12 bytes per entry, then the next-directory offset. With three fields and a
        // header, the directory starts at 8, takes 2 + 36 + 4 = 42 bytes, and its values begin at
        // 50.
        at += 2 + 12 * uint64_t(ifd.fields.size()) + 4;
        ifd.dataAt.assign(ifd.fields.size(), 0);
        for (size_t i = 0; i < ifd.fields.size(); ++i)
        {
            const uint32_t size = FieldSize(ifd.fields[i]);
            if (size > 4)
            {
                at = Even(at);
                ifd.dataAt[i] = uint32_t(at);
                at += size;
            }
        }
        // Covers the directory and its out-of-line values, but not the padding before the next
        // piece.
        ifd.size = uint32_t(at - ifd.at);
    }
    _blobAt.clear();
    for (Bytes const& blob : _blobs)
    {
        at = Even(at);
        _blobAt.push_back(uint32_t(at));
        at += blob.size();
    }
    _end = at;
    // Positions were narrowed to 32 bits above. Since they only grow, checking the end together
    // with the origin covers them all.
    if (uint64_t(origin) + at > 0xFFFFFFFFu)
        throw std::length_error("the layout does not fit 32-bit offsets");
    return at;
}

Bytes TiffOut::Emit() const
{
    // Zero filling supplies the padding bytes and the unused part of short inline values.
    Bytes out(size_t(_end), 0);
    if (_header)
    {
        out[0] = 'I', out[1] = 'I';
        Put16(&out[2], 42);
        Put32(&out[4], _ifds.empty() ? 0 : _origin + _ifds[0].at);
    }
    for (Ifd const& ifd : _ifds)
    {
        uint8_t* p = &out[ifd.at];
        Put16(p, uint16_t(ifd.fields.size()));
        p += 2;
        for (size_t i = 0; i < ifd.fields.size(); ++i, p += 12)
        {
            OutField const& f = ifd.fields[i];
            Put16(p, f.tag);
            Put16(p + 2, f.type);
            if (f.ifd >= 0)
            {
                Ifd const& child = _ifds.at(size_t(f.ifd));
                Put32(p + 4, f.embedded ? child.size : f.type == 1 ? 4 : 1);
                Put32(p + 8, _origin + child.at);
                continue;
            }
            if (f.blob >= 0)
            {
                Put32(p + 4, 1);
                Put32(p + 8, _origin + _blobAt.at(size_t(f.blob)));
                continue;
            }
            // The list offsets are patched into a copy, so the stored fields keep their zeros and
            // Emit can run again after another Layout.
            Bytes data = f.data;
            for (size_t k = 0; k < f.ifds.size(); ++k)
                Put32(&data[4 * k], _origin + _ifds.at(size_t(f.ifds[k])).at);
            Put32(p + 4, f.count);
            if (data.size() <= 4)
                std::memcpy(p + 8, data.data(), data.size());
            else
            {
                // The entry holds the offset including the origin, while the buffer is indexed
                // without it.
                Put32(p + 8, _origin + ifd.dataAt[i]);
                std::memcpy(&out[ifd.dataAt[i]], data.data(), data.size());
            }
        }
        const int next = ifd.next;
        // The entry loop has left p just behind the last entry. An offset of 0 ends the chain.
        Put32(p, next >= 0 ? _origin + _ifds.at(size_t(next)).at : 0);
    }
    for (size_t b = 0; b < _blobs.size(); ++b)
    {
        // An empty last blob is positioned at the very end of the buffer, where indexing would be
        // out of range.
        if (!_blobs[b].empty())
            std::memcpy(&out[_blobAt[b]], _blobs[b].data(), _blobs[b].size());
    }
    return out;
}

} // namespace mrcmrconv
