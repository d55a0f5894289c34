#ifndef MRCMRCONV_TIFFOUT_H
#define MRCMRCONV_TIFFOUT_H

// The converter's own little-endian TIFF layout writer: IFDs with their out-of-line values, then blobs,
// every piece on an even offset, every offset written as origin + position.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mrcmrconv
{

using Bytes = std::vector<uint8_t>;

uint32_t TypeSize(uint16_t type); // 0 for an unknown type

struct OutField
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes data;            // element bytes in file order; inline when at most 4
    int ifd = -1;          // value = offset of this IFD
    bool embedded = false; // with ifd: UNDEFINED, count = that IFD's size with its data
    int blob = -1;         // value = offset of this blob
    std::vector<int> ifds; // LONG array of these IFDs' offsets

    static OutField Of(uint16_t tag, uint16_t type, uint32_t count, Bytes data = {})
    {
        OutField f;
        f.tag = tag, f.type = type, f.count = count, f.data = std::move(data);
        return f;
    }
};

class TiffOut
{
public:
    int AddIfd();
    int AddBlob(Bytes bytes);
    void SetBlob(int blob, Bytes bytes); // same size as before, so the layout stays
    void SetNext(int ifd, int next) { _ifds.at(size_t(ifd)).next = next; }

    void Add(int ifd, OutField field);
    void Short(int ifd, uint16_t tag, std::vector<uint16_t> const& values);
    void Long(int ifd, uint16_t tag, std::vector<uint32_t> const& values);
    void Copy(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint8_t const* bytes);
    void IfdRef(int ifd, uint16_t tag, int child);
    // BYTE x 4 whose value field holds the child's offset as a little-endian number.
    void IfdRefBytes(int ifd, uint16_t tag, int child);
    void Embedded(int ifd, uint16_t tag, int child);
    void BlobRef(int ifd, uint16_t tag, int blob);
    void IfdList(int ifd, uint16_t tag, std::vector<int> const& children);

    // Positions from `origin`; with `header`, "II", 42 and IFD 0 come first. Returns the end.
    uint64_t Layout(uint32_t origin, bool header);
    // The bytes from position 0 to the end; Layout first.
    Bytes Emit() const;
    uint32_t IfdAt(int ifd) const { return _origin + _ifds.at(size_t(ifd)).at; }
    uint32_t BlobAt(int blob) const { return _origin + _blobAt.at(size_t(blob)); }

private:
    struct Ifd
    {
        std::vector<OutField> fields;
        int next = -1;
        uint32_t at = 0;
        uint32_t size = 0;
        std::vector<uint32_t> dataAt; // per field, for out-of-line values
    };
    uint32_t FieldSize(OutField const& f) const;

    std::vector<Ifd> _ifds;
    std::vector<Bytes> _blobs;
    std::vector<uint32_t> _blobAt;
    uint32_t _origin = 0;
    bool _header = false;
    uint64_t _end = 0;
};

} // namespace mrcmrconv

#endif
