/*
 * Stores TIFF tag values as typed arrays and builds them from a file. Create reads the value field
 * at the file's current position; CreateValue then decides whether it holds the value or an
 * offset, checks the bounds, allocates through MakeValue, fills in the bytes and puts them in host
 * order. Tags that point to directories get a class that also owns the child directories.
 * Constructors report a failed allocation through a null m_data, which Clone and CreateValue turn
 * into a null result.
 */
#include "XpTiffTag.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "XpTiffTagIFD.h"
#include "XpTiffTagIo.h"
#include "XpTiffTagManager.h"

// ---- XpTiffTagData -------------------------------------------------------------------------------

template <typename T>
XpTiffTagData<T>::XpTiffTagData(unsigned short tag, unsigned long count)
    : XpTiffTagDataBase(tag, count), m_data(new (std::nothrow) value_type[std::size_t(m_count) + 1]())
{
    // The array has one zeroed element more than the count. Text without a terminator therefore
    // still ends, and a count of 0 still gives a non-null pointer, so null means only that memory
    // ran out. The count then drops to 0 so that the index checks refuse every access.
    if (m_data == nullptr)
    {
        m_count = 0;
    }
}

template <typename T>
XpTiffTagData<T>::XpTiffTagData(const XpTiffTagData& other)
    : XpTiffTagDataBase(other), m_data(new (std::nothrow) value_type[std::size_t(m_count) + 1]())
{
    if (m_data == nullptr)
    {
        m_count = 0;
        return;
    }
    if (other.m_data != nullptr)
    {
        // Copies the counted elements only; the extra one at the end is already zero.
        std::copy(other.m_data, other.m_data + m_count, m_data);
    }
}

template <typename T>
XpTiffTagData<T>::~XpTiffTagData()
{
    delete[] m_data;
}

template <typename T>
typename XpTiffTagData<T>::value_type XpTiffTagData<T>::GetData(unsigned long index) const
{
    // An index past the end reads as zero, so a caller cannot tell it from a stored zero.
    return index < m_count ? m_data[index] : value_type{};
}

template <typename T>
void XpTiffTagData<T>::SetData(const value_type& value, unsigned long index)
{
    // Writes past the end are dropped; the array never grows here.
    if (index < m_count)
    {
        m_data[index] = value;
    }
}

template <typename T>
XpTiffTagDataBase* XpTiffTagData<T>::Clone() const
{
    auto* copy = new (std::nothrow) XpTiffTagData(*this);
    // The copy constructor cannot return an error, so its failed allocation is detected here. The
    // caller owns the returned copy.
    if (copy != nullptr && copy->m_data == nullptr)
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

template <typename T>
XpStringT<char> XpTiffTagData<T>::ToString(unsigned long index) const
{
    XpStringT<char> text;
    // Both text types ignore the index and return the whole value as one string, the ASCII one cut
    // to 255 characters.
    if constexpr (std::is_same_v<T, XpTiffTagTypeAscii>)
    {
        if (m_data != nullptr)
        {
            text.Format("%.255s", m_data);
        }
        return text;
    }
    else if constexpr (std::is_same_v<T, XpTiffTagTypeUndefined>)
    {
        if (m_data != nullptr)
        {
            // Stops at the first zero byte, so binary data shows only its leading part. The extra
            // zero element bounds the read when the data has none.
            text = reinterpret_cast<const char*>(m_data);
        }
        return text;
    }
    else
    {
        // A numeric index past the end gives an empty string, unlike GetData, which gives zero.
        if (index >= m_count)
        {
            return text;
        }
        const value_type& v = m_data[index];
        if constexpr (std::is_same_v<T, XpTiffTagTypeRational>)
        {
            text.Format("%lu/%lu", static_cast<unsigned long>(v.numerator),
                        static_cast<unsigned long>(v.denominator));
        }
        else if constexpr (std::is_same_v<T, XpTiffTagTypeSRational>)
        {
            text.Format("%ld/%ld", static_cast<long>(v.numerator), static_cast<long>(v.denominator));
        }
        else if constexpr (std::is_floating_point_v<value_type>)
        {
            text.Format("%lf", static_cast<double>(v));
        }
        else
        {
            // A LONG from 2^31 up prints negative.
            text.Format("%d", static_cast<int>(static_cast<std::int32_t>(v)));
        }
        return text;
    }
}

template <typename T>
XpStringT<char> XpTiffTagData<T>::DumpLine() const
{
    XpStringT<char> line;
    if constexpr (std::is_same_v<T, XpTiffTagTypeAscii> || std::is_same_v<T, XpTiffTagTypeUndefined>)
    {
        return line;
    }
    else
    {
        line.Format("%5d(0x%04x) x %3lu (%d) = %s", int(m_tag), unsigned(m_tag),
                    static_cast<unsigned long>(m_count), int(GetType() & xpTiffFieldTypeMask),
                    ToString(0).GetBuffer());
        // Shows at most 20 values: a count of 100 gives last = 19. A count of 0 gives last = 0
        // instead of wrapping around, and the loop does not run.
        const unsigned long last = std::min<unsigned long>(m_count == 0 ? 0 : m_count - 1, 19);
        for (unsigned long i = 1; i <= last; ++i)
        {
            XpStringT<char> piece;
            piece.Format(", %s", ToString(i).GetBuffer());
            // The limit of 31 characters includes the leading comma and space.
            line += piece.Left(31);
        }
        return line.Left(2047);
    }
}

template <typename T>
void XpTiffTagData<T>::Dump() const
{
    // The trace hook changes nothing; the line is only built.
    (void)DumpLine();
}

// The member bodies are defined in this source file, so other sources can link only to the types
// instantiated here. A new field type needs a line here and a case in MakeValue.
template class XpTiffTagData<XpTiffTagTypeByte>;
template class XpTiffTagData<XpTiffTagTypeAscii>;
template class XpTiffTagData<XpTiffTagTypeShort>;
template class XpTiffTagData<XpTiffTagTypeLong>;
template class XpTiffTagData<XpTiffTagTypeRational>;
template class XpTiffTagData<XpTiffTagTypeSByte>;
template class XpTiffTagData<XpTiffTagTypeUndefined>;
template class XpTiffTagData<XpTiffTagTypeSShort>;
template class XpTiffTagData<XpTiffTagTypeSLong>;
template class XpTiffTagData<XpTiffTagTypeSRational>;
template class XpTiffTagData<XpTiffTagTypeFloat>;
template class XpTiffTagData<XpTiffTagTypeDouble>;

// ---- XpTiffTagDataIFD ----------------------------------------------------------------------------

XpTiffTagDataIFD::XpTiffTagDataIFD(unsigned short tag) : XpTiffTagData<XpTiffTagTypeLong>(tag, 0)
{
}

// The count sizes only the array of offsets; the list of child directories stays empty until
// AddIFD is called.
XpTiffTagDataIFD::XpTiffTagDataIFD(unsigned short tag, unsigned long count)
    : XpTiffTagData<XpTiffTagTypeLong>(tag, count)
{
}

XpTiffTagDataIFD::XpTiffTagDataIFD(const XpTiffTagDataIFD& other) : XpTiffTagData<XpTiffTagTypeLong>(other)
{
    try
    {
        // With the room reserved, push_back below cannot throw, so a freshly cloned directory
        // cannot leak.
        m_ifds.reserve(other.m_ifds.size());
    }
    catch (const std::bad_alloc&)
    {
        return; // Clone sees the missing sub-IFDs
    }
    for (const XpTiffTagIFD* ifd : other.m_ifds)
    {
        // Deep copy: each object deletes its own children, so sharing the pointers would free them
        // twice. AddIFD refuses null, so the entries can be used unchecked.
        XpTiffTagIFD* copy = ifd->Clone();
        if (copy == nullptr)
        {
            return;
        }
        m_ifds.push_back(copy);
    }
}

XpTiffTagDataIFD::~XpTiffTagDataIFD()
{
    for (XpTiffTagIFD* ifd : m_ifds)
    {
        delete ifd;
    }
}

XpTiffTagDataBase* XpTiffTagDataIFD::Clone() const
{
    auto* copy = new (std::nothrow) XpTiffTagDataIFD(*this);
    // A shorter child list means that the copy stopped early: with three children and a failure at
    // the second, the sizes are 1 and 3, and the partial copy is thrown away.
    if (copy != nullptr && (copy->m_data == nullptr || copy->m_ifds.size() != m_ifds.size()))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Takes ownership in every case, even when the list cannot grow and the directory is deleted at
// once. The count in the tag does not change until UpdateCount is called.
void XpTiffTagDataIFD::AddIFD(XpTiffTagIFD* ifd)
{
    if (ifd == nullptr)
    {
        return;
    }
    try
    {
        m_ifds.push_back(ifd);
    }
    catch (const std::bad_alloc&)
    {
        delete ifd;
    }
}

XpTiffTagIFD* XpTiffTagDataIFD::GetIFD(unsigned long index) const
{
    return index < m_ifds.size() ? m_ifds[index] : nullptr;
}

void XpTiffTagDataIFD::RemoveIFD(unsigned long index)
{
    if (index < m_ifds.size())
    {
        // Pointers obtained earlier from GetIFD for this entry become invalid, and later entries
        // move down by one index.
        delete m_ifds[index];
        m_ifds.erase(m_ifds.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

XpTiffTagDataBase* XpTiffTagDataIFD::FindTagData(unsigned short tag, bool recursive) const
{
    for (const XpTiffTagIFD* ifd : m_ifds)
    {
        // The children are searched even when recursive is false; the flag only tells each child
        // how to search. The first hit in list order wins.
        if (XpTiffTagDataBase* hit = ifd->FindTagData(tag, recursive))
        {
            return hit;
        }
    }
    return nullptr;
}

// Makes the count match the number of child directories and replaces the stored offsets with
// zeros, so offsets have to be set after this call.
void XpTiffTagDataIFD::UpdateCount()
{
    const std::size_t count = m_ifds.size();
    auto* data = new (std::nothrow) std::uint32_t[count + 1]();
    // The new array is allocated before the old one is freed, so the tag stays usable if memory
    // runs out. With an old count of 3 and two children, the four old elements are zeroed and the
    // count becomes 2. If the list has outgrown the old array, array and count stay as they were.
    if (data == nullptr)
    {
        if (m_data != nullptr && count <= m_count)
        {
            // The old array is large enough: reuse it zeroed.
            std::fill(m_data, m_data + m_count + 1, 0u);
            m_count = static_cast<std::uint32_t>(count);
        }
        return;
    }
    delete[] m_data;
    m_data = data;
    m_count = static_cast<std::uint32_t>(count);
}

// ---- Factory -------------------------------------------------------------------------------------

namespace xp_tifftag
{

// The tag alone does not select the directory class: MakeValue asks only for the Long and Ifd
// types, so a maker note stored as Undefined remains plain bytes.
bool IsIfdPointerTag(unsigned short tag)
{
    switch (tag)
    {
    case XpTiffTagManager::tagSubIFDs:
    case XpTiffTagManager::tagApplicationIFD:
    case XpTiffTagManager::tagHistoryIFD:
    case XpTiffTagManager::tagExifIFD:
    case XpTiffTagManager::tagGpsIFD:
    case XpTiffTagManager::tagMakerNote:
    case XpTiffTagManager::tagInteroperabilityIFD:
    case XpTiffTagManager::tagKMMakerNote:
    case XpTiffTagManager::tagDevelopmentInfo:
    case XpTiffTagManager::tagPicVersionIFDs:
        return true;
    default:
        return false;
    }
}

namespace
{

// Returns null for an unknown type or a failed allocation of the object. The object may also exist
// without its array, so the caller has to check GetRawData too.
XpTiffTagDataBase* MakeValue(unsigned short tag, unsigned short type, unsigned long count)
{
    switch (type)
    {
    case xpTiffFieldByte:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeByte>(tag, count);
    case xpTiffFieldAscii:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeAscii>(tag, count);
    case xpTiffFieldShort:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeShort>(tag, count);
    case xpTiffFieldLong:
    case xpTiffFieldIfd:
        if (IsIfdPointerTag(tag))
        {
            return new (std::nothrow) XpTiffTagDataIFD(tag, count);
        }
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeLong>(tag, count);
    case xpTiffFieldRational:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeRational>(tag, count);
    case xpTiffFieldSByte:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeSByte>(tag, count);
    case xpTiffFieldUndefined:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeUndefined>(tag, count);
    case xpTiffFieldSShort:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeSShort>(tag, count);
    case xpTiffFieldSLong:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeSLong>(tag, count);
    case xpTiffFieldSRational:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeSRational>(tag, count);
    case xpTiffFieldFloat:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeFloat>(tag, count);
    case xpTiffFieldDouble:
        return new (std::nothrow) XpTiffTagData<XpTiffTagTypeDouble>(tag, count);
    default:
        return nullptr;
    }
}

} // namespace

XpTiffTagDataBase* CreateValue(unsigned short tag, unsigned short type, unsigned long count, long long base,
                               WindowReader& reader, bool bigEndian, bool relative, long long ifdPosition,
                               const unsigned char valueField[4])
{
    const long long fileEnd = reader.End();
    const unsigned long unit = FieldUnit(type);
    // A TIFF count is a 32-bit field, so a larger one is refused; this also keeps the product
    // below from overflowing.
    if (unit == 0 || count > 0xFFFFFFFFUL)
    {
        return nullptr;
    }
    // Checked before anything is allocated: the value must lie inside the file.
    const unsigned long long size = static_cast<unsigned long long>(count) * unit;
    long long position = 0;
    // Up to four bytes sit in the value field itself: two SHORTs take 4 bytes and are inline,
    // three take 6 and are reached through an offset.
    if (size > 4)
    {
        const long long origin = relative ? ifdPosition : base;
        const long long offset = Get32(valueField, bigEndian);
        long long end = 0;
        // With a relative origin of 1000 and an offset of 50, six bytes span 1050 to 1056, and
        // 1056 must not exceed the file end. The checked additions stop a wrapped sum from passing
        // that test.
        if (origin < 0 || __builtin_add_overflow(origin, offset, &position) ||
            __builtin_add_overflow(position, static_cast<long long>(size), &end) || end > fileEnd)
        {
            return nullptr;
        }
    }
    XpTiffTagDataBase* value = MakeValue(tag, type, count);
    if (value == nullptr || value->GetRawData() == nullptr)
    {
        delete value;
        return nullptr;
    }
    if (size <= 4)
    {
        // Inline values start at the first byte of the field, so a single SHORT uses bytes 0 and 1
        // and the rest is ignored.
        std::memcpy(value->GetRawData(), valueField, static_cast<std::size_t>(size));
    }
    else if (reader.Read(position, value->GetRawData(), static_cast<long long>(size)) != 0)
    {
        // The bounds were checked, so this is an I/O failure: what was not read stays zero.
    }
    // Inline and offset values are both still in file byte order at this point, so one conversion
    // serves both.
    SwapGrains(value->GetRawData(), size, value->GetGrain(), bigEndian);
    return value;
}

} // namespace xp_tifftag

XpTiffTagDataBase* XpTiffTagDataFactory::Create(unsigned short tag, unsigned short type, unsigned long count,
                                                long long base, XpAbstractFile* file, bool bigEndian,
                                                bool relative, long long ifdPosition)
{
    if (file == nullptr)
    {
        return nullptr;
    }
    // The file must be positioned at the tag's value field when this is called.
    const long long at = file->GetCurrentPosition();
    const long long end = file->GetSize();
    unsigned char field[4] = {};
    if (at < 0 || end < 0)
    {
        return nullptr;
    }
    const unsigned long unit = xp_tifftag::FieldUnit(type);
    const unsigned long long size = static_cast<unsigned long long>(count) * unit;
    // An inline value needs only its own bytes; an offset needs all four.
    const long long need = size <= 4 ? static_cast<long long>(size) : 4;
    // With the end at 100 and the field at 98, a single SHORT (2 bytes) fits, but a LONG (4 bytes)
    // is refused because 98 > 96. An unknown type has unit 0 and is refused here as well.
    if (unit == 0 || at > end - need)
    {
        return nullptr;
    }
    // A count of 0 needs no bytes, so nothing is read and an empty value is created.
    if (need > 0 && xp_tifftag::ReadAt(*file, at, field, need) != 0)
    {
        return nullptr;
    }
    xp_tifftag::WindowReader reader(*file, end);
    return xp_tifftag::CreateValue(tag, type, count, base, reader, bigEndian, relative, ifdPosition, field);
}
