/*
 * Keeps the entries of one TIFF directory in memory as a list of typed value objects. The list
 * owns them: AddTagData takes an entry over and keeps tags unique, and replacing, removing or
 * destroying deletes it. The typed finders go through FindTagData, which can descend into
 * sub-directories, and answer zero or empty text for a missing tag or another type. The typed
 * adders build an entry and hand it to AddTagData. The GPS methods use both ways to move a whole
 * XpGPSInfo out of or into the list, which SortTagData can then bring into tag order.
 */
#include "XpTiffTagIFD.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "XpErrors.h"
#include "XpTiffTagManager.h"

// ---- GPS elements --------------------------------------------------------------------------------

void XpGPSAnyString::SetString(const char* text)
{
    // A null text becomes an empty one, which still counts as set.
    m_text = text != nullptr ? text : "";
    m_valid = true;
}

void XpGPSUndef::Reset()
{
    m_valid = false;
    m_bytes.SetSize(0);
    // The position goes back to the front as well, so that the next Write starts at byte 0.
    m_bytes.Seek(0, XpAbstractFile::seekBegin);
}

void XpGPSDateStamp::SetString(const char* text)
{
    // Clearing the whole array and then copying at most one byte less than its size leaves a
    // closing NUL in any case; strncpy adds none to a text that fills the space. A null text gives
    // an empty date that still counts as set.
    std::memset(m_date, 0, sizeof m_date);
    if (text != nullptr)
    {
        std::strncpy(m_date, text, sizeof m_date - 1);
    }
    m_valid = true;
}

// ---- Entries -------------------------------------------------------------------------------------

namespace
{

// The cast is made only after the type code has matched, since the base pointer does not tell
// which value class stands behind it. The match is strict: a BYTE entry is not accepted as
// UNDEFINED, although both hold single bytes.
template <typename T>
const XpTiffTagData<T>* AsType(const XpTiffTagDataBase* data)
{
    if (data == nullptr || data->GetType() != T::kType)
    {
        return nullptr;
    }
    return static_cast<const XpTiffTagData<T>*>(data);
}

// Shared body of the typed finders. A missing tag or another type gives a value-initialised
// result: 0 for a number, 0/0 for a rational. A caller that must tell this from a stored zero has
// to ask for the entry itself.
template <typename T>
typename T::value_type FindValue(const XpTiffTagIFD& ifd, unsigned short tag, bool recursive,
                                 unsigned long index)
{
    const XpTiffTagData<T>* data = AsType<T>(ifd.FindTagData(tag, recursive));
    return data != nullptr ? data->GetData(index) : typename T::value_type{};
}

// The division is made in double, so 1/200 gives 0.005 and not 0. A zero denominator gives 0.0,
// which also covers the 0/0 that FindValue returns for a missing tag.
template <typename R>
double RationalToDouble(const R& value)
{
    return value.denominator == 0 ? 0.0 : double(value.numerator) / double(value.denominator);
}

// The first `size` bytes of an entry's data, zero beyond what it holds.
void LeadingBytes(const XpTiffTagDataBase* data, void* out, std::size_t size)
{
    // Clearing first lets the caller read the full size whatever the entry holds: with 4 bytes
    // present and 8 asked for, the last 4 are 0. The entry pointer must not be null.
    std::memset(out, 0, size);
    const unsigned long long have = data->GetRawDataSize();
    if (data->GetRawData() != nullptr)
    {
        std::memcpy(out, data->GetRawData(),
                    static_cast<std::size_t>(std::min<unsigned long long>(have, size)));
    }
}

// The entry's bytes as text, ending at the first NUL or at the end of its data.
XpStringT<char> DataText(const XpTiffTagDataBase* data)
{
    const auto* bytes = static_cast<const char*>(data->GetRawData());
    if (bytes == nullptr)
    {
        return XpStringT<char>();
    }
    const std::size_t size = static_cast<std::size_t>(data->GetRawDataSize());
    const std::size_t length = ::strnlen(bytes, size);
    // The value array always holds one more zero element, so bytes[length] is a NUL.
    return XpStringT<char>(bytes).Left(static_cast<long>(length));
}

// A value array that could not be allocated shows as a null GetRawData, so both allocations are
// tested. The unfinished entry is deleted here because no list owns it yet.
template <typename T>
long AddOne(XpTiffTagIFD& ifd, unsigned short tag, const typename T::value_type& value)
{
    auto* data = new (std::nothrow) XpTiffTagData<T>(tag, 1);
    if (data == nullptr || data->GetRawData() == nullptr)
    {
        delete data;
        return -1;
    }
    data->SetData(value, 0);
    return ifd.AddTagData(data);
}

} // namespace

XpTiffTagIFD::~XpTiffTagIFD()
{
    RemoveAllTagData();
}

// Makes a deep copy that belongs to the caller, or returns null when memory runs out at any step.
XpTiffTagIFD* XpTiffTagIFD::Clone() const
{
    auto* copy = new (std::nothrow) XpTiffTagIFD;
    if (copy == nullptr)
    {
        return nullptr;
    }
    copy->m_relativeOffsets = m_relativeOffsets;
    copy->m_makerNoteCam = m_makerNoteCam;
    copy->m_isMakerNote = m_isMakerNote;
    copy->m_ifdOffsetAsOfLoading = m_ifdOffsetAsOfLoading;
    try
    {
        // Room for all the entries is made up front, so push_back below does not have to allocate
        // and cannot throw and lose the entry just cloned.
        copy->m_tagData.reserve(m_tagData.size());
    }
    catch (const std::bad_alloc&)
    {
        delete copy;
        return nullptr;
    }
    for (const XpTiffTagDataBase* data : m_tagData)
    {
        XpTiffTagDataBase* entry = data->Clone();
        if (entry == nullptr)
        {
            // The destructor of the copy also frees the entries cloned so far.
            delete copy;
            return nullptr;
        }
        copy->m_tagData.push_back(entry);
    }
    return copy;
}

// Takes data over at once: it either ends up in the list or is deleted when the list cannot grow.
// The caller must not delete it after a result of -1 either. A negative result is the only sign of
// failure.
long XpTiffTagIFD::AddTagData(XpTiffTagDataBase* data)
{
    if (data == nullptr)
    {
        return -1;
    }
    for (XpTiffTagDataBase*& entry : m_tagData)
    {
        // An entry with the same tag is replaced where it stands, so the order of the list stays
        // as it was. Pointers to the old entry are no longer valid after this.
        if (entry->GetTag() == data->GetTag())
        {
            delete entry;
            entry = data;
            return static_cast<long>(m_tagData.size()) - 1;
        }
    }
    try
    {
        m_tagData.push_back(data);
    }
    catch (const std::bad_alloc&)
    {
        delete data;
        return -1;
    }
    return static_cast<long>(m_tagData.size()) - 1;
}

void XpTiffTagIFD::RemoveTagData(unsigned long index)
{
    // An index past the end is ignored. Later entries move down by one, so a loop that removes
    // several should run from the back.
    if (index < m_tagData.size())
    {
        delete m_tagData[index];
        m_tagData.erase(m_tagData.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void XpTiffTagIFD::RemoveAllTagData()
{
    for (XpTiffTagDataBase* data : m_tagData)
    {
        delete data;
    }
    m_tagData.clear();
}

XpTiffTagDataBase* XpTiffTagIFD::GetTagData(unsigned long index) const
{
    return index < m_tagData.size() ? m_tagData[index] : nullptr;
}

// Searches depth first in list order. A sub-directory is searched as soon as its pointer entry is
// reached, so a match inside it wins over one later in this list. The result still belongs to the
// list that holds it.
XpTiffTagDataBase* XpTiffTagIFD::FindTagData(unsigned short tag, bool recursive) const
{
    for (XpTiffTagDataBase* data : m_tagData)
    {
        if (data->GetTag() == tag)
        {
            return data;
        }
        // Maker notes number their tags by their own scheme, so the same number there can mean
        // something else and must not answer for a standard tag. The maker-note entry itself can
        // still be found by its own tag. The type test is also what permits the cast below.
        if (recursive && data->GetType() == xpTiffFieldIfdEntry &&
            data->GetTag() != XpTiffTagManager::tagMakerNote &&
            data->GetTag() != XpTiffTagManager::tagKMMakerNote)
        {
            if (XpTiffTagDataBase* hit = static_cast<XpTiffTagDataIFD*>(data)->FindTagData(tag, true))
            {
                return hit;
            }
        }
    }
    return nullptr;
}

unsigned char XpTiffTagIFD::FindByte(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeByte>(*this, tag, recursive, index);
}

// Only an entry stored as SHORT answers here; the same tag stored as LONG gives 0, as if it were
// missing.
unsigned short XpTiffTagIFD::FindShort(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeShort>(*this, tag, recursive, index);
}

unsigned long XpTiffTagIFD::FindLong(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeLong>(*this, tag, recursive, index);
}

long XpTiffTagIFD::FindSLong(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeSLong>(*this, tag, recursive, index);
}

unsigned char XpTiffTagIFD::FindUndefined(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeUndefined>(*this, tag, recursive, index);
}

double XpTiffTagIFD::FindRational(unsigned short tag, bool recursive, unsigned long index) const
{
    return RationalToDouble(FindValue<XpTiffTagTypeRational>(*this, tag, recursive, index));
}

double XpTiffTagIFD::FindSRational(unsigned short tag, bool recursive, unsigned long index) const
{
    return RationalToDouble(FindValue<XpTiffTagTypeSRational>(*this, tag, recursive, index));
}

float XpTiffTagIFD::FindFloat(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeFloat>(*this, tag, recursive, index);
}

double XpTiffTagIFD::FindDouble(unsigned short tag, bool recursive, unsigned long index) const
{
    return FindValue<XpTiffTagTypeDouble>(*this, tag, recursive, index);
}

// The pointer leads into the entry's own data, so it must not be used after the tag has been
// replaced or removed. Text stored without a NUL still ends properly, because the value array has
// one extra zero element.
const char* XpTiffTagIFD::FindAsciiA(unsigned short tag, bool recursive) const
{
    const XpTiffTagDataBase* data = FindTagData(tag, recursive);
    if (data == nullptr || data->GetType() != xpTiffFieldAscii || data->GetRawData() == nullptr)
    {
        return "";
    }
    return static_cast<const char*>(data->GetRawData());
}

XpStringT<char> XpTiffTagIFD::FindAscii(unsigned short tag, bool recursive) const
{
    return XpStringT<char>(FindAsciiA(tag, recursive));
}

long XpTiffTagIFD::AddByte(unsigned short tag, unsigned char value)
{
    return AddOne<XpTiffTagTypeByte>(*this, tag, value);
}

long XpTiffTagIFD::AddShort(unsigned short tag, unsigned short value)
{
    return AddOne<XpTiffTagTypeShort>(*this, tag, value);
}

// A TIFF LONG has 32 bits while unsigned long may have 64, so only the low 32 bits are stored.
long XpTiffTagIFD::AddLong(unsigned short tag, unsigned long value)
{
    return AddOne<XpTiffTagTypeLong>(*this, tag, static_cast<std::uint32_t>(value));
}

long XpTiffTagIFD::AddSLong(unsigned short tag, long value)
{
    return AddOne<XpTiffTagTypeSLong>(*this, tag, static_cast<std::int32_t>(value));
}

long XpTiffTagIFD::AddRational(unsigned short tag, unsigned long numerator, unsigned long denominator)
{
    return AddOne<XpTiffTagTypeRational>(
        *this, tag,
        XpTiffRationalValue{static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)});
}

long XpTiffTagIFD::AddSRational(unsigned short tag, long numerator, long denominator)
{
    return AddOne<XpTiffTagTypeSRational>(
        *this, tag,
        XpTiffSRationalValue{static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)});
}

long XpTiffTagIFD::AddFloat(unsigned short tag, float value)
{
    return AddOne<XpTiffTagTypeFloat>(*this, tag, value);
}

long XpTiffTagIFD::AddDouble(unsigned short tag, double value)
{
    return AddOne<XpTiffTagTypeDouble>(*this, tag, value);
}

long XpTiffTagIFD::AddUndefined(unsigned short tag, const unsigned char* bytes, unsigned long length)
{
    // The count field of a TIFF entry has 32 bits, so a longer block could not be described. A
    // null pointer is accepted only together with a length of 0.
    if (length > 0xFFFFFFFFUL || (bytes == nullptr && length > 0))
    {
        return -1;
    }
    auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeUndefined>(tag, length);
    if (data == nullptr || data->GetRawData() == nullptr)
    {
        delete data;
        return -1;
    }
    if (length > 0)
    {
        std::memcpy(data->GetRawData(), bytes, length);
    }
    return AddTagData(data);
}

long XpTiffTagIFD::AddAscii(unsigned short tag, const char* text, unsigned long length)
{
    if (text == nullptr)
    {
        text = "";
    }
    const std::size_t textLength = std::strlen(text);
    // Both special lengths stand for the whole text with its NUL, so N gets a count of 2. They are
    // replaced before the limit is checked, because -1 in a 64-bit unsigned long would be refused
    // there.
    if (length == kAsciiWithNul || length == static_cast<unsigned long>(-1))
    {
        length = textLength + 1;
    }
    if (length > 0xFFFFFFFFUL)
    {
        return -1;
    }
    auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeAscii>(tag, length);
    if (data == nullptr || data->GetRawData() == nullptr)
    {
        delete data;
        return -1;
    }
    // The smaller of the two lengths keeps the copy inside both buffers. An explicit length of 3
    // stores ABCDE as ABC, with no NUL inside the count; a length beyond the text does not read
    // past its end.
    std::memcpy(data->GetRawData(), text, std::min<std::size_t>(textLength, length));
    return AddTagData(data);
}

bool XpTiffTagIFD::tagSortFunc(const XpTiffTagDataBase* a, const XpTiffTagDataBase* b)
{
    return a->GetTag() < b->GetTag();
}

void XpTiffTagIFD::SortTagData()
{
    // TIFF requires the entries of a directory in ascending tag order.
    std::stable_sort(m_tagData.begin(), m_tagData.end(), tagSortFunc);
    for (XpTiffTagDataBase* data : m_tagData)
    {
        // Entries that hold sub-directories get their count updated as well, so this call does
        // more than reorder the list.
        if (data->GetType() == xpTiffFieldIfdEntry)
        {
            static_cast<XpTiffTagDataIFD*>(data)->UpdateCount();
        }
    }
}

// Adds up what the directory takes when written: 2 bytes for the entry count, 12 for each entry, 4
// for the next offset, 12 more for a maker note, and the data that does not fit in the entries.
// One SHORT and one 20-byte text give 2 + 24 + 4 + 20 = 50.
unsigned long long XpTiffTagIFD::GetIFDSize(bool withChildren) const
{
    unsigned long long size = 2 + 12ULL * m_tagData.size() + 4 + (m_isMakerNote ? 12 : 0);
    for (const XpTiffTagDataBase* data : m_tagData)
    {
        unsigned long long bytes = data->GetRawDataSize();
        if (data->GetType() == xpTiffFieldIfdEntry)
        {
            // The written offsets: one per sub-IFD, whatever count the entry was read with.
            const auto* pointer = static_cast<const XpTiffTagDataIFD*>(data);
            // One sub-directory needs 4 bytes, which fit in the entry; two need 8, which are
            // counted as outside data below.
            bytes = 4ULL * pointer->GetIFDCount();
            if (withChildren)
            {
                for (unsigned long k = 0; k < pointer->GetIFDCount(); ++k)
                {
                    size += pointer->GetIFD(k)->GetIFDSize(true);
                }
            }
        }
        if (bytes > 4)
        {
            // An odd size gets a pad byte, so 7 becomes 8 while 8 stays 8, and what follows starts
            // at an even offset again. Data of up to four bytes adds nothing, because it stands in
            // the entry.
            size += (bytes + 1) & ~1ULL;
        }
    }
    return size;
}

void XpTiffTagIFD::Dump() const
{
    for (const XpTiffTagDataBase* data : m_tagData)
    {
        data->Dump();
    }
}

// ---- GPS -----------------------------------------------------------------------------------------

void XpTiffTagIFD::getGpsRefFromIFD(unsigned short tag, XpGPSRef& element) const
{
    // Like the other GPS readers, this one resets first, so that a missing tag leaves the element
    // invalid and not with the value of an earlier call.
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    if (data != nullptr && data->GetCount() >= 1)
    {
        // Takes the first byte whatever the type of the entry: the text N with its NUL gives the
        // letter N.
        LeadingBytes(data, &element.m_ref, 1);
        element.m_valid = true;
    }
}

void XpTiffTagIFD::getGpsRationalFromIFD(unsigned short tag, XpGPSRational& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    if (data != nullptr && data->GetCount() >= 1)
    {
        // A rational is two 32-bit words, numerator first, taken straight from the raw bytes. If
        // the entry holds fewer than 8 bytes, the rest of the words is 0.
        std::uint32_t words[2];
        LeadingBytes(data, words, sizeof words);
        element.m_numerator = words[0];
        element.m_denominator = words[1];
        element.m_valid = true;
    }
}

void XpTiffTagIFD::getGpsRational3FromIFD(unsigned short tag, XpGPSRational3& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    // The three values belong together, as degrees, minutes and seconds do, so an entry with fewer
    // leaves the whole element invalid. Values after the third are ignored.
    if (data != nullptr && data->GetCount() >= 3)
    {
        std::uint32_t words[6];
        LeadingBytes(data, words, sizeof words);
        // Numerators stand at the even words and denominators at the odd ones: k = 1 takes words 2
        // and 3.
        for (int k = 0; k < 3; ++k)
        {
            element.m_numerators[k] = words[2 * k];
            element.m_denominators[k] = words[2 * k + 1];
        }
        element.m_valid = true;
    }
}

void XpTiffTagIFD::getGpsAsciiFromIFD(unsigned short tag, XpGPSAnyString& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    // The size is tested because an entry without data should leave the element invalid, whereas
    // one holding just a NUL gives a valid empty text.
    if (data != nullptr && data->GetRawDataSize() > 0)
    {
        element.SetString(DataText(data));
    }
}

void XpTiffTagIFD::getGpsUndefFromIFD(unsigned short tag, XpGPSUndef& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    if (data != nullptr && data->GetRawDataSize() > 0 && data->GetRawData() != nullptr)
    {
        // The bytes are kept as they are, NULs included, since this block is not plain text; going
        // through DataText would cut it at the first NUL.
        element.m_bytes.Write(data->GetRawData(), static_cast<long long>(data->GetRawDataSize()), nullptr);
        element.m_valid = true;
    }
}

void XpTiffTagIFD::getGpsDateStampFromIFD(unsigned short tag, XpGPSDateStamp& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    if (data != nullptr && data->GetRawDataSize() > 0)
    {
        element.SetString(DataText(data));
    }
}

void XpTiffTagIFD::getGpsShortFromIFD(unsigned short tag, XpGPSShort& element) const
{
    element.Reset();
    const XpTiffTagDataBase* data = FindTagData(tag, false);
    if (data != nullptr && data->GetCount() >= 1)
    {
        LeadingBytes(data, &element.m_value, sizeof element.m_value);
        element.m_valid = true;
    }
}

// Has to be called on the GPS directory itself. The tags 0 to 30 are looked up without descending,
// because these small numbers have their GPS meaning only there. Each element is reset on the way,
// so info may be reused.
void XpTiffTagIFD::GetGpsInfo(XpGPSInfo& info) const
{
    info.m_version.Reset();
    std::memset(info.m_version.m_version, 0, 4);
    if (const XpTiffTagDataBase* data = FindTagData(0, false); data != nullptr && data->GetRawDataSize() > 0)
    {
        LeadingBytes(data, info.m_version.m_version, 4);
        info.m_version.m_valid = true;
    }
    info.m_altitudeRef.Reset();
    // The altitude reference is a number of type BYTE, while the other references are letters, so
    // it is read through FindByte and not with getGpsRefFromIFD.
    if (ExistsTag(5, false))
    {
        info.m_altitudeRef.m_ref = static_cast<char>(FindByte(5, false));
        info.m_altitudeRef.m_valid = true;
    }
    getGpsRefFromIFD(1, info.m_latitudeRef);
    getGpsRational3FromIFD(2, info.m_latitude);
    getGpsRefFromIFD(3, info.m_longitudeRef);
    getGpsRational3FromIFD(4, info.m_longitude);
    getGpsRationalFromIFD(6, info.m_altitude);
    getGpsRational3FromIFD(7, info.m_timeStamp);
    getGpsAsciiFromIFD(8, info.m_satellites);
    getGpsRefFromIFD(9, info.m_status);
    getGpsRefFromIFD(10, info.m_measureMode);
    getGpsRationalFromIFD(11, info.m_dop);
    getGpsRefFromIFD(12, info.m_speedRef);
    getGpsRationalFromIFD(13, info.m_speed);
    getGpsRefFromIFD(14, info.m_trackRef);
    getGpsRationalFromIFD(15, info.m_track);
    getGpsRefFromIFD(16, info.m_imgDirectionRef);
    getGpsRationalFromIFD(17, info.m_imgDirection);
    getGpsAsciiFromIFD(18, info.m_mapDatum);
    getGpsRefFromIFD(19, info.m_destLatitudeRef);
    getGpsRational3FromIFD(20, info.m_destLatitude);
    getGpsRefFromIFD(21, info.m_destLongitudeRef);
    getGpsRational3FromIFD(22, info.m_destLongitude);
    getGpsRefFromIFD(23, info.m_destBearingRef);
    getGpsRationalFromIFD(24, info.m_destBearing);
    getGpsRefFromIFD(25, info.m_destDistanceRef);
    getGpsRationalFromIFD(26, info.m_destDistance);
    getGpsUndefFromIFD(27, info.m_processingMethod);
    getGpsUndefFromIFD(28, info.m_areaInformation);
    getGpsDateStampFromIFD(29, info.m_dateStamp);
    getGpsShortFromIFD(30, info.m_differential);
}

void XpTiffTagIFD::setGpsRefToIFD(long& error, unsigned short tag, const XpGPSRef& element)
{
    // The GPS setters share one error variable. Once it is set the remaining calls do nothing, so
    // AddGpsInfo can list them without a test after each. An invalid element adds nothing, and an
    // entry already in the list under that tag stays.
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    // The letter and its NUL make a count of 2, which fits in the entry.
    const char text[2] = {element.m_ref, 0};
    if (AddAscii(tag, text, 2) < 0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsRationalToIFD(long& error, unsigned short tag, const XpGPSRational& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    if (AddRational(tag, element.m_numerator, element.m_denominator) < 0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsRational3ToIFD(long& error, unsigned short tag, const XpGPSRational3& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    // The three values go into one entry with a count of 3. Calling AddRational three times would
    // not do, since each call would replace the entry before it.
    auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeRational>(tag, 3);
    if (data == nullptr || data->GetRawData() == nullptr)
    {
        delete data;
        error = xperrNoMemory;
        return;
    }
    for (unsigned long k = 0; k < 3; ++k)
    {
        data->SetData(XpTiffRationalValue{element.m_numerators[k], element.m_denominators[k]}, k);
    }
    // From here on the list owns the entry or has deleted it, so this failure needs no delete,
    // unlike the one above.
    if (AddTagData(data) < 0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsAsciiToIFD(long& error, unsigned short tag, const XpGPSAnyString& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    // The added 1 brings the NUL into the count. A valid but empty text is stored as a single NUL
    // and is read back as valid.
    if (AddAscii(tag, element.m_text.GetBuffer(), static_cast<unsigned long>(element.m_text.Length()) + 1) <
        0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsUndefToIFD(long& error, unsigned short tag, XpGPSUndef& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    // A valid but empty block becomes an entry of length 0. getGpsUndefFromIFD wants at least one
    // byte, so it reads such an entry back as invalid.
    const long long size = element.m_bytes.GetSize();
    if (AddUndefined(tag, element.m_bytes.GetBuffer(), static_cast<unsigned long>(size)) < 0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsDateStampToIFD(long& error, unsigned short tag, const XpGPSDateStamp& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    // At most 10 characters and the NUL are stored, which is what the form YYYY:MM:DD needs:
    // 2024:03:09 gets a count of 11. A shorter text gets a smaller count.
    if (AddAscii(tag, element.m_date, static_cast<unsigned long>(::strnlen(element.m_date, 10)) + 1) < 0)
    {
        error = xperrNoMemory;
    }
}

void XpTiffTagIFD::setGpsShortToIFD(long& error, unsigned short tag, const XpGPSShort& element)
{
    if (error != 0 || !element.m_valid)
    {
        return;
    }
    if (AddShort(tag, element.m_value) < 0)
    {
        error = xperrNoMemory;
    }
}

// Returns 0 or xperrNoMemory. After a failure the entries added so far stay in the list, so the
// caller should not take the directory for unchanged.
long XpTiffTagIFD::AddGpsInfo(XpGPSInfo& info)
{
    long error = 0;
    if (info.m_version.m_valid)
    {
        // AddByte makes an entry with a single value, but the version is four BYTE values under
        // one tag, so the entry is built here.
        auto* data = new (std::nothrow) XpTiffTagData<XpTiffTagTypeByte>(0, 4);
        if (data == nullptr || data->GetRawData() == nullptr)
        {
            delete data;
            return xperrNoMemory;
        }
        std::memcpy(data->GetRawData(), info.m_version.m_version, 4);
        if (AddTagData(data) < 0)
        {
            return xperrNoMemory;
        }
    }
    if (info.m_altitudeRef.m_valid && AddByte(5, static_cast<unsigned char>(info.m_altitudeRef.m_ref)) < 0)
    {
        return xperrNoMemory;
    }
    // The calls go by kind of element and not by tag number: 3 is added before 2, for example.
    // SortTagData has to run before the list can count as being in tag order.
    setGpsRefToIFD(error, 1, info.m_latitudeRef);
    setGpsRefToIFD(error, 3, info.m_longitudeRef);
    setGpsRefToIFD(error, 9, info.m_status);
    setGpsRefToIFD(error, 10, info.m_measureMode);
    setGpsRefToIFD(error, 12, info.m_speedRef);
    setGpsRefToIFD(error, 14, info.m_trackRef);
    setGpsRefToIFD(error, 16, info.m_imgDirectionRef);
    setGpsRefToIFD(error, 19, info.m_destLatitudeRef);
    setGpsRefToIFD(error, 21, info.m_destLongitudeRef);
    setGpsRefToIFD(error, 23, info.m_destBearingRef);
    setGpsRefToIFD(error, 25, info.m_destDistanceRef);
    setGpsRationalToIFD(error, 6, info.m_altitude);
    setGpsRationalToIFD(error, 11, info.m_dop);
    setGpsRationalToIFD(error, 13, info.m_speed);
    setGpsRationalToIFD(error, 15, info.m_track);
    setGpsRationalToIFD(error, 17, info.m_imgDirection);
    setGpsRationalToIFD(error, 24, info.m_destBearing);
    setGpsRationalToIFD(error, 26, info.m_destDistance);
    setGpsRational3ToIFD(error, 2, info.m_latitude);
    setGpsRational3ToIFD(error, 4, info.m_longitude);
    setGpsRational3ToIFD(error, 7, info.m_timeStamp);
    setGpsRational3ToIFD(error, 20, info.m_destLatitude);
    setGpsRational3ToIFD(error, 22, info.m_destLongitude);
    setGpsAsciiToIFD(error, 8, info.m_satellites);
    setGpsAsciiToIFD(error, 18, info.m_mapDatum);
    setGpsUndefToIFD(error, 27, info.m_processingMethod);
    setGpsUndefToIFD(error, 28, info.m_areaInformation);
    setGpsDateStampToIFD(error, 29, info.m_dateStamp);
    setGpsShortToIFD(error, 30, info.m_differential);
    return error;
}
