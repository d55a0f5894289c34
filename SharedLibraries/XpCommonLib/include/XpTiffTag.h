#pragma once

#include <cstdint>
#include <vector>

#include "XpString.h"

class XpAbstractFile;
class XpTiffTagIFD;

// TIFF field types as stored in an entry.
enum : unsigned short
{
    xpTiffFieldByte = 1,
    xpTiffFieldAscii = 2,
    xpTiffFieldShort = 3,
    xpTiffFieldLong = 4,
    xpTiffFieldRational = 5,
    xpTiffFieldSByte = 6,
    xpTiffFieldUndefined = 7,
    xpTiffFieldSShort = 8,
    xpTiffFieldSLong = 9,
    xpTiffFieldSRational = 10,
    xpTiffFieldFloat = 11,
    xpTiffFieldDouble = 12,
    xpTiffFieldIfd = 13,
    // GetType of an entry that owns sub-IFDs: LONG with the high bit set. Files and texts see
    // the type masked with xpTiffFieldTypeMask, that is LONG.
    xpTiffFieldIfdEntry = 0x8004,
    xpTiffFieldTypeMask = 0x7FFF,
};

struct XpTiffRationalValue
{
    std::uint32_t numerator;
    std::uint32_t denominator;
};

struct XpTiffSRationalValue
{
    std::int32_t numerator;
    std::int32_t denominator;
};

// One type class per field type: the value type, the type number and the grain, the unit whose
// bytes are reversed when the byte order changes (a rational is two 32-bit words).
template <typename V, unsigned short Type, unsigned long Grain>
struct XpTiffTagType
{
    using value_type = V;
    static constexpr unsigned short kType = Type;
    static constexpr unsigned long kGrain = Grain;
};
using XpTiffTagTypeByte = XpTiffTagType<std::uint8_t, xpTiffFieldByte, 1>;
using XpTiffTagTypeAscii = XpTiffTagType<char, xpTiffFieldAscii, 1>;
using XpTiffTagTypeShort = XpTiffTagType<std::uint16_t, xpTiffFieldShort, 2>;
using XpTiffTagTypeLong = XpTiffTagType<std::uint32_t, xpTiffFieldLong, 4>;
using XpTiffTagTypeRational = XpTiffTagType<XpTiffRationalValue, xpTiffFieldRational, 4>;
using XpTiffTagTypeSByte = XpTiffTagType<std::int8_t, xpTiffFieldSByte, 1>;
using XpTiffTagTypeUndefined = XpTiffTagType<std::uint8_t, xpTiffFieldUndefined, 1>;
using XpTiffTagTypeSShort = XpTiffTagType<std::int16_t, xpTiffFieldSShort, 2>;
using XpTiffTagTypeSLong = XpTiffTagType<std::int32_t, xpTiffFieldSLong, 4>;
using XpTiffTagTypeSRational = XpTiffTagType<XpTiffSRationalValue, xpTiffFieldSRational, 4>;
using XpTiffTagTypeFloat = XpTiffTagType<float, xpTiffFieldFloat, 4>;
using XpTiffTagTypeDouble = XpTiffTagType<double, xpTiffFieldDouble, 8>;

// One IFD entry: a tag number, a count and (in the subclasses) the values, kept in the host's
// byte order whatever the file's.
class XpTiffTagDataBase
{
public:
    XpTiffTagDataBase(unsigned short tag, unsigned long count)
        : m_tag(tag), m_count(static_cast<std::uint32_t>(count))
    {
    }
    virtual ~XpTiffTagDataBase() = default;
    XpTiffTagDataBase& operator=(const XpTiffTagDataBase&) = delete;

    virtual unsigned short GetType() const = 0;
    // Bytes per value.
    virtual unsigned long GetSize() const = 0;
    virtual unsigned long GetGrain() const = 0;
    // The value array; null only when it could not be allocated (the count is then 0).
    virtual void* GetRawData() const = 0;
    // m_count times GetSize().
    virtual unsigned long long GetRawDataSize() const = 0;
    virtual void Dump() const = 0;
    virtual XpStringT<char> ToString(unsigned long index) const = 0;
    // A deep copy, or null when memory runs out.
    virtual XpTiffTagDataBase* Clone() const = 0;

    unsigned short GetTag() const { return m_tag; }
    // For ASCII the byte count including the terminating NUL as stored.
    unsigned long GetCount() const { return m_count; }

protected:
    XpTiffTagDataBase(const XpTiffTagDataBase&) = default;

    std::uint16_t m_tag;
    std::uint32_t m_count;
};

template <typename T>
class XpTiffTagData : public XpTiffTagDataBase
{
public:
    using value_type = typename T::value_type;

    // Allocates m_count + 1 zeroed values: the extra one keeps ASCII and UNDEFINED values
    // NUL-terminated in memory whatever the file held.
    XpTiffTagData(unsigned short tag, unsigned long count);
    XpTiffTagData(const XpTiffTagData& other);
    ~XpTiffTagData() override;

    unsigned short GetType() const override { return T::kType; }
    unsigned long GetSize() const override { return sizeof(value_type); }
    unsigned long GetGrain() const override { return T::kGrain; }
    void* GetRawData() const override { return m_data; }
    unsigned long long GetRawDataSize() const override
    {
        return static_cast<unsigned long long>(m_count) * sizeof(value_type);
    }
    void Dump() const override;
    XpStringT<char> ToString(unsigned long index) const override;
    XpTiffTagDataBase* Clone() const override;

    // Out of range (index not below m_count), GetData gives a zero value and SetData does nothing.
    value_type GetData(unsigned long index) const;
    void SetData(const value_type& value, unsigned long index);

    // The diagnostic line Dump hands to the trace hook; empty for ASCII and UNDEFINED.
    XpStringT<char> DumpLine() const;

protected:
    value_type* m_data;
};

extern template class XpTiffTagData<XpTiffTagTypeByte>;
extern template class XpTiffTagData<XpTiffTagTypeAscii>;
extern template class XpTiffTagData<XpTiffTagTypeShort>;
extern template class XpTiffTagData<XpTiffTagTypeLong>;
extern template class XpTiffTagData<XpTiffTagTypeRational>;
extern template class XpTiffTagData<XpTiffTagTypeSByte>;
extern template class XpTiffTagData<XpTiffTagTypeUndefined>;
extern template class XpTiffTagData<XpTiffTagTypeSShort>;
extern template class XpTiffTagData<XpTiffTagTypeSLong>;
extern template class XpTiffTagData<XpTiffTagTypeSRational>;
extern template class XpTiffTagData<XpTiffTagTypeFloat>;
extern template class XpTiffTagData<XpTiffTagTypeDouble>;

// An entry whose values point to sub-IFDs (Exif, GPS, interoperability, maker note, SubIFDs and
// the raw files' private IFDs). Its values are the offsets as read; the writer recomputes them.
class XpTiffTagDataIFD : public XpTiffTagData<XpTiffTagTypeLong>
{
public:
    explicit XpTiffTagDataIFD(unsigned short tag);
    XpTiffTagDataIFD(unsigned short tag, unsigned long count);
    // Deep: every sub-IFD is cloned.
    XpTiffTagDataIFD(const XpTiffTagDataIFD& other);
    ~XpTiffTagDataIFD() override;

    unsigned short GetType() const override { return xpTiffFieldIfdEntry; }
    XpTiffTagDataBase* Clone() const override;

    // Takes ownership (also when memory runs out: the IFD is then destroyed).
    void AddIFD(XpTiffTagIFD* ifd);
    unsigned long GetIFDCount() const { return static_cast<unsigned long>(m_ifds.size()); }
    XpTiffTagIFD* GetIFD(unsigned long index) const;
    void RemoveIFD(unsigned long index);
    // The first hit of the sub-IFDs in order.
    XpTiffTagDataBase* FindTagData(unsigned short tag, bool recursive) const;
    // m_count becomes the number of sub-IFDs, with zeroed offsets.
    void UpdateCount();

protected:
    std::vector<XpTiffTagIFD*> m_ifds;
};

class XpTiffTagDataFactory
{
public:
    // A new value read from the file, which stands at the entry's 4-byte value field; null for an
    // unknown field type, a value running past the end of the file or a failed allocation.
    // Offsets count from base, or from ifdPosition when relative is set.
    static XpTiffTagDataBase* Create(unsigned short tag, unsigned short type, unsigned long count,
                                     long long base, XpAbstractFile* file, bool bigEndian, bool relative,
                                     long long ifdPosition);
};
