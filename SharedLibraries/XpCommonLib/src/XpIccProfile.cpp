/*
 * Reads ICC colour profiles from a file and models their numbers, tag types, tags and header in
 * memory. icc_profile::read takes the header first, then walks the tag table, jumping to each
 * entry's data and back, and keeps the description tags it meets. The tag type readers start at
 * the file's current position, check their own type signature and return 0 or an error code. An
 * icc_tag pairs a tag signature with a typed value, and its type signature tells which value was
 * set last.
 */
#include "XpIccProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "XpFileErrors.h"

namespace
{

// Packs four characters with the first in the highest byte, the order a big-endian read yields:
// "desc" becomes 0x64657363. The array reference of size 5 makes a literal of another length fail
// to compile.
constexpr uint32_t sig(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

constexpr uint32_t kSigDesc = sig("desc");
constexpr uint32_t kSigText = sig("text");
constexpr uint32_t kSigMluc = sig("mluc");
constexpr uint32_t kSigCurv = sig("curv");
constexpr uint32_t kSigPara = sig("para");
// The trailing space belongs to the signature; without it the literal would be too short for sig.
constexpr uint32_t kSigXYZ = sig("XYZ ");
constexpr uint32_t kSigSf32 = sig("sf32");
constexpr uint32_t kSigAcsp = sig("acsp");

constexpr size_t kProfileIdSize = 16;
// Three 32-bit words: signature, offset and size.
constexpr long long kTagEntrySize = 12;
// Real profiles hold 9 to about 40 tags; a larger table is hostile, whatever bytes follow it.
constexpr uint32_t kMaxTagCount = 1024;

long readU32(XpAbstractFile& file, uint32_t& value)
{
    return file.ReadInt(value, XpAbstractFile::endianBig);
}

long readU16(XpAbstractFile& file, uint16_t& value)
{
    unsigned short v = 0;
    long result = file.ReadInt(v, XpAbstractFile::endianBig);
    value = v;
    return result;
}

// Bytes, which are read and thrown away.
long skipBytes(XpAbstractFile& file, long long count)
{
    // The count is not compared with this buffer, so callers must ask for 32 bytes at most; the
    // header reader asks for 8 and 28.
    unsigned char discard[32];
    return file.Read(discard, count, nullptr);
}

// The bytes between the file's position and its end; 0 when either is unknown.
long long remainingBytes(const XpAbstractFile& file)
{
    const long long size = file.GetSize();
    const long long position = file.GetCurrentPosition();
    return size < 0 || position < 0 || position >= size ? 0 : size - position;
}

// The type signature that opens every tag type, then the reserved word.
long readTypeStart(XpAbstractFile& file, uint32_t expected)
{
    // The file stays in big-endian mode after this call, for the reads of the tag body that
    // follow.
    file.SetFileEndian(XpAbstractFile::endianBig);
    uint32_t type = 0;
    if (long result = readU32(file, type))
    {
        return result;
    }
    if (type != expected)
    {
        return xperrColorTagType;
    }
    // The reserved word is read only to move past it, which leaves the position at the body, 8
    // bytes into the tag.
    uint32_t reserved = 0;
    return readU32(file, reserved);
}

// A tag's size less its type signature and reserved word; 0 for a size too small for them.
unsigned long bodySize(unsigned long size)
{
    // The test keeps the unsigned subtraction from wrapping: a size of 4 would otherwise become a
    // huge length.
    return size > 8 ? size - 8 : 0;
}

} // namespace

// icc_tools ---------------------------------------------------------------------------------

XpStringT<char> icc_tools::string_signature(unsigned long sig)
{
    const char text[5] = {static_cast<char>(sig >> 24 & 0xFF), static_cast<char>(sig >> 16 & 0xFF),
                          static_cast<char>(sig >> 8 & 0xFF), static_cast<char>(sig & 0xFF), 0};
    return XpStringT<char>(text);
}

unsigned long icc_tools::number_signature(const XpStringT<char>& s)
{
    // A string of any other length gives 0xFFFFFFFF, the same value that four 0xFF bytes would
    // give, so setSignatures tests the length itself instead of relying on this result.
    if (s.Length() != 4)
    {
        return 0xFFFFFFFFul;
    }
    unsigned long value = 0;
    for (long i = 0; i < 4; ++i)
    {
        // The cast stops a character above 0x7F from being sign-extended and overwriting the bytes
        // gathered before it.
        value = value << 8 | static_cast<unsigned char>(s[i]);
    }
    return value;
}

// Basic numbers -----------------------------------------------------------------------------

s15Fixed16Number::s15Fixed16Number(unsigned long raw)
    : m_raw(static_cast<int32_t>(static_cast<uint32_t>(raw)))
{
}

s15Fixed16Number::s15Fixed16Number(double value)
{
    set_double(value);
}

long s15Fixed16Number::read(XpAbstractFile& file)
{
    return file.ReadInt(m_raw, XpAbstractFile::endianBig);
}

void s15Fixed16Number::set_double(double value)
{
    // Written so that a NaN fails the test as well.
    if (!(value >= -32768.0 && value <= 0x7FFFFFFF / 65536.0))
    {
        // A value outside the range leaves the number as it was, with no sign to the caller.
        return;
    }
    // The conversion works on the magnitude, so the fraction is cut towards zero for both signs.
    // 2.2 gives whole 2 and fraction 13107, hence raw 0x00023333.
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    const auto fraction = static_cast<uint32_t>(std::floor((magnitude - whole) * 65536.0));
    uint32_t raw = static_cast<uint32_t>(whole) << 16 | fraction;
    if (value < 0)
    {
        // Two's complement negation on the unsigned value avoids signed overflow: -1.5 goes from
        // 0x00018000 to 0xFFFE8000, and -32768 maps 0x80000000 onto itself.
        raw = ~raw + 1;
    }
    m_raw = static_cast<int32_t>(raw);
}

XYZNumber::XYZNumber(const s15Fixed16Number& x, const s15Fixed16Number& y, const s15Fixed16Number& z)
    : m_x(x), m_y(y), m_z(z)
{
}

long XYZNumber::read(XpAbstractFile& file)
{
    // The components are overwritten one after another, so a failure at y or z leaves the earlier
    // ones already changed.
    file.SetFileEndian(XpAbstractFile::endianBig);
    if (long result = m_x.read(file))
    {
        return result;
    }
    if (long result = m_y.read(file))
    {
        return result;
    }
    return m_z.read(file);
}

dateTimeNumber::dateTimeNumber(uint16_t year, uint16_t month, uint16_t day, uint16_t hours, uint16_t minutes,
                               uint16_t seconds)
    : m_year(year), m_month(month), m_day(day), m_hours(hours), m_minutes(minutes), m_seconds(seconds)
{
}

long dateTimeNumber::read(XpAbstractFile& file)
{
    file.SetFileEndian(XpAbstractFile::endianBig);
    // The order of this list is the order of the fields in the file, so it must not be rearranged.
    for (uint16_t* field : {&m_year, &m_month, &m_day, &m_hours, &m_minutes, &m_seconds})
    {
        if (long result = readU16(file, *field))
        {
            return result;
        }
    }
    return 0;
}

// Tag types ---------------------------------------------------------------------------------

long textDescriptionType::read(XpAbstractFile& file, unsigned long)
{
    // A description read on its own has no length cap; icc_profile::readAndRegist calls
    // readLimited with what is left of its budget instead.
    return readLimited(file, std::numeric_limits<long long>::max());
}

// Reads a description whose kept text may be at most limit characters long, and reports an
// end-of-file error for a longer one. m_ascii changes only on success.
long textDescriptionType::readLimited(XpAbstractFile& file, long long limit)
{
    if (long result = readTypeStart(file, kSigDesc))
    {
        return result;
    }
    uint32_t count = 0;
    if (long result = readU32(file, count))
    {
        return result;
    }
    if (count == 0)
    {
        // Read nothing: a disk file refuses a read of no bytes, and the text is empty anyway.
        m_ascii = XpStringT<char>();
        return 0;
    }
    const long long available = remainingBytes(file);
    if (available == 0)
    {
        return xperrFileEndOfFile;
    }
    // A count beyond the file's end cuts the text there. Only the text up to its first zero byte
    // is kept, so the bytes are read in growing steps that stop at that zero: a count that claims
    // the rest of a large profile costs no more than the text it really holds.
    const long long total = std::min<long long>(count, available);
    std::string text;
    long long consumed = 0;
    // Blocks grow from 64 bytes by doubling, up to 1 MiB. A count of 5 holding "sRGB" and its zero
    // is done in a single read of 5 bytes.
    long long step = 64;
    while (consumed < total)
    {
        const long long want = std::min(step, total - consumed);
        const size_t old = text.size();
        text.resize(old + static_cast<size_t>(want));
        long long done = 0;
        if (long result = file.Read(text.data() + old, want, &done))
        {
            return result;
        }
        // Keeps a reported count outside the request from making the following resize grow the
        // text or receive a negative size.
        done = std::clamp<long long>(done, 0, want);
        text.resize(old + static_cast<size_t>(done));
        // Earlier blocks held no zero byte, or the loop would have ended, so the search starts at
        // the new block.
        const size_t zero = text.find('\0', old);
        if (zero != std::string::npos)
        {
            text.resize(zero);
            break;
        }
        // Testing after each block refuses an overlong text before more of it is read.
        if (static_cast<long long>(text.size()) > limit)
        {
            return xperrFileEndOfFile;
        }
        // A short read ends the text where the data stops; it is not treated as an error.
        if (done < want)
        {
            break;
        }
        consumed += done;
        step = std::min<long long>(step * 2, 1 << 20);
    }
    // Needed again because the exit at a zero byte skips the test inside the loop.
    if (static_cast<long long>(text.size()) > limit)
    {
        return xperrFileEndOfFile;
    }
    m_ascii = XpStringT<char>(text.c_str());
    return 0;
}

// The size covers the whole tag, including the 8 bytes of type signature and reserved word; a body
// that runs past the file's end is cut there.
long textType::read(XpAbstractFile& file, unsigned long size)
{
    if (long result = readTypeStart(file, kSigText))
    {
        return result;
    }
    const unsigned long body = bodySize(size);
    if (body == 0)
    {
        m_text = XpStringT<char>();
        return 0;
    }
    const long long available = remainingBytes(file);
    if (available == 0)
    {
        return xperrFileEndOfFile;
    }
    const long long count = std::min<long long>(static_cast<long long>(body), available);
    // The extra zero byte ends the string even when the file's text has no terminator or the read
    // comes up short.
    std::string buffer(static_cast<size_t>(count) + 1, '\0');
    long long done = 0;
    if (long result = file.Read(buffer.data(), count, &done))
    {
        return result;
    }
    m_text = XpStringT<char>(buffer.c_str());
    return 0;
}

long multiLocalizedUnicodeType::read(XpAbstractFile& file, unsigned long)
{
    if (long result = readTypeStart(file, kSigMluc))
    {
        return result;
    }
    uint32_t records = 0;
    return readU32(file, records);
}

long curveType::read(XpAbstractFile& file, unsigned long)
{
    if (long result = readTypeStart(file, kSigCurv))
    {
        return result;
    }
    uint32_t count = 0;
    if (long result = readU32(file, count))
    {
        return result;
    }
    // The old curve is dropped before the count is checked, so a failure from here on leaves it
    // empty. A count of 0 is a success with an empty curve.
    m_curve.clear();
    if (count == 0)
    {
        return 0;
    }
    // Dividing the remaining bytes avoids multiplying the file's count, and testing before the
    // allocation stops a false count from reserving memory the file cannot fill.
    if (count > remainingBytes(file) / 2)
    {
        return xperrFileEndOfFile;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * 2);
    long long done = 0;
    if (long result = file.Read(bytes.data(), static_cast<long long>(bytes.size()), &done))
    {
        return result;
    }
    if (done != static_cast<long long>(bytes.size()))
    {
        return xperrFileEndOfFile;
    }
    m_curve.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        // Joins two bytes with the high one first, whatever the machine's byte order: 0x01 and
        // 0x02 give 258.
        m_curve[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    return 0;
}

// Starts as a plain power curve with the single parameter g = 2.2, which get_function_type reports
// as type 0.
parametricCurveType::parametricCurveType() : m_params{s15Fixed16Number(2.2)}
{
}

parametricCurveType::parametricCurveType(const s15Fixed16Number& g)
{
    set_params(g);
}

parametricCurveType::parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                         const s15Fixed16Number& b)
{
    set_params(g, a, b);
}

parametricCurveType::parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                         const s15Fixed16Number& b, const s15Fixed16Number& c)
{
    set_params(g, a, b, c);
}

parametricCurveType::parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                         const s15Fixed16Number& b, const s15Fixed16Number& c,
                                         const s15Fixed16Number& d)
{
    set_params(g, a, b, c, d);
}

parametricCurveType::parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                         const s15Fixed16Number& b, const s15Fixed16Number& c,
                                         const s15Fixed16Number& d, const s15Fixed16Number& e,
                                         const s15Fixed16Number& f)
{
    set_params(g, a, b, c, d, e, f);
}

// The set_params overloads replace the whole list, and its length alone decides the function type,
// so no separate type field has to be kept in step.
void parametricCurveType::set_params(const s15Fixed16Number& g)
{
    m_params = {g};
}

void parametricCurveType::set_params(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                     const s15Fixed16Number& b)
{
    m_params = {g, a, b};
}

void parametricCurveType::set_params(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                     const s15Fixed16Number& b, const s15Fixed16Number& c)
{
    m_params = {g, a, b, c};
}

void parametricCurveType::set_params(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                     const s15Fixed16Number& b, const s15Fixed16Number& c,
                                     const s15Fixed16Number& d)
{
    m_params = {g, a, b, c, d};
}

void parametricCurveType::set_params(const s15Fixed16Number& g, const s15Fixed16Number& a,
                                     const s15Fixed16Number& b, const s15Fixed16Number& c,
                                     const s15Fixed16Number& d, const s15Fixed16Number& e,
                                     const s15Fixed16Number& f)
{
    m_params = {g, a, b, c, d, e, f};
}

// Derives the type from the number of parameters, the reverse of the mapping in read: five
// parameters mean type 3. A length that fits no type gives 5.
unsigned short parametricCurveType::get_function_type() const
{
    switch (m_params.size())
    {
    case 1:
        return 0;
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 3;
    case 7:
        return 4;
    default:
        return 5;
    }
}

long parametricCurveType::read(XpAbstractFile& file, unsigned long)
{
    if (long result = readTypeStart(file, kSigPara))
    {
        return result;
    }
    uint16_t function = 0;
    uint16_t reserved = 0;
    if (long result = readU16(file, function))
    {
        return result;
    }
    if (long result = readU16(file, reserved))
    {
        return result;
    }
    // g always; a and b above type 0; c above 1; d above 2; e and f above 3.
    size_t count = 1;
    if (function > 0)
    {
        count = 3;
    }
    if (function > 1)
    {
        count = 4;
    }
    if (function > 2)
    {
        count = 5;
    }
    if (function > 3)
    {
        count = 7;
    }
    // Parameters are added one by one, so a failing read leaves those that came before it in the
    // list.
    m_params.clear();
    for (size_t i = 0; i < count; ++i)
    {
        s15Fixed16Number number;
        if (long result = number.read(file))
        {
            return result;
        }
        m_params.push_back(number);
    }
    return 0;
}

long XYZType::read(XpAbstractFile& file, unsigned long size)
{
    if (long result = readTypeStart(file, kSigXYZ))
    {
        return result;
    }
    // Each entry is three 4-byte numbers. A tag size of 20 leaves a body of 12 and gives one
    // entry; leftover bytes that do not fill an entry are ignored.
    const unsigned long count = bodySize(size) / 12;
    m_xyz.clear();
    // Comes before the reserve, so a tag size larger than the file cannot cause a large
    // allocation. The list is already empty when this fails.
    if (static_cast<long long>(count) > remainingBytes(file) / 12)
    {
        return xperrFileEndOfFile;
    }
    m_xyz.reserve(count);
    for (unsigned long i = 0; i < count; ++i)
    {
        XYZNumber xyz;
        if (long result = xyz.read(file))
        {
            return result;
        }
        m_xyz.push_back(xyz);
    }
    return 0;
}

XYZNumber XYZType::get_XYZ(int index) const
{
    // A negative index or one past the end gives a default-constructed number, so callers cannot
    // tell it from a stored entry with that value.
    return index >= 0 && static_cast<size_t>(index) < m_xyz.size() ? m_xyz[static_cast<size_t>(index)]
                                                                   : XYZNumber();
}

void XYZType::set_XYZ(const XYZNumber& xyz, int index)
{
    // Only existing entries can be replaced; an index outside the list is ignored and the list
    // never grows here.
    if (index >= 0 && static_cast<size_t>(index) < m_xyz.size())
    {
        m_xyz[static_cast<size_t>(index)] = xyz;
    }
}

long s15Fixed16ArrayType::read(XpAbstractFile& file, unsigned long size)
{
    if (long result = readTypeStart(file, kSigSf32))
    {
        return result;
    }
    // Four bytes per number: a tag size of 44 leaves a body of 36, which is nine numbers, as in a
    // 3 by 3 matrix.
    const unsigned long count = bodySize(size) / 4;
    m_numbers.clear();
    if (static_cast<long long>(count) > remainingBytes(file) / 4)
    {
        return xperrFileEndOfFile;
    }
    m_numbers.reserve(count);
    for (unsigned long i = 0; i < count; ++i)
    {
        s15Fixed16Number number;
        if (long result = number.read(file))
        {
            return result;
        }
        m_numbers.push_back(number);
    }
    return 0;
}

s15Fixed16Number s15Fixed16ArrayType::get(int index) const
{
    // Out-of-range indexes are handled as in XYZType: reading gives a default number and setting
    // does nothing.
    return index >= 0 && static_cast<size_t>(index) < m_numbers.size() ? m_numbers[static_cast<size_t>(index)]
                                                                       : s15Fixed16Number();
}

void s15Fixed16ArrayType::set(const s15Fixed16Number& number, int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_numbers.size())
    {
        m_numbers[static_cast<size_t>(index)] = number;
    }
}

// icc_tag -----------------------------------------------------------------------------------

bool icc_tag::setSignatures(const XpStringT<char>& sig, const char* type)
{
    // The length is tested before either signature is written, so a refused call leaves the tag
    // exactly as it was.
    if (sig.Length() != 4)
    {
        return false;
    }
    m_tagSignature = static_cast<uint32_t>(number_signature(sig));
    m_typeSignature = static_cast<uint32_t>(number_signature(XpStringT<char>(type)));
    return true;
}

// The constructors drop the setter's result: a signature that is not four characters long yields a
// tag that keeps its default signatures and value.
icc_tag::icc_tag(const XpStringT<char>& sig, const textType& value)
{
    set_text(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const textDescriptionType& value)
{
    set_text_description(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const multiLocalizedUnicodeType& value)
{
    set_multi_unicode(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const curveType& value)
{
    set_curve(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const parametricCurveType& value)
{
    set_parametric_curve(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const XYZType& value)
{
    set_xyz(sig, value);
}

icc_tag::icc_tag(const XpStringT<char>& sig, const s15Fixed16ArrayType& value)
{
    set_s15fixed_array(sig, value);
}

// Like the other setters, returns 1 and stores nothing when the tag signature is not four
// characters long. Values of other types set earlier stay in their own members, so the type
// signature must be used to pick the current one.
long icc_tag::set_text(const XpStringT<char>& sig, const textType& value)
{
    if (!setSignatures(sig, "text"))
    {
        return 1;
    }
    m_text = value;
    return 0;
}

long icc_tag::set_text_description(const XpStringT<char>& sig, const textDescriptionType& value)
{
    if (!setSignatures(sig, "desc"))
    {
        return 1;
    }
    m_textDescription = value;
    return 0;
}

long icc_tag::set_multi_unicode(const XpStringT<char>& sig, const multiLocalizedUnicodeType& value)
{
    if (!setSignatures(sig, "mluc"))
    {
        return 1;
    }
    m_multiUnicode = value;
    return 0;
}

long icc_tag::set_curve(const XpStringT<char>& sig, const curveType& value)
{
    if (!setSignatures(sig, "curv"))
    {
        return 1;
    }
    m_curve = value;
    return 0;
}

long icc_tag::set_parametric_curve(const XpStringT<char>& sig, const parametricCurveType& value)
{
    if (!setSignatures(sig, "para"))
    {
        return 1;
    }
    m_parametricCurve = value;
    return 0;
}

long icc_tag::set_xyz(const XpStringT<char>& sig, const XYZType& value)
{
    // The type string needs its trailing space, since number_signature turns a three-character
    // string into 0xFFFFFFFF.
    if (!setSignatures(sig, "XYZ "))
    {
        return 1;
    }
    m_xyz = value;
    return 0;
}

long icc_tag::set_s15fixed_array(const XpStringT<char>& sig, const s15Fixed16ArrayType& value)
{
    if (!setSignatures(sig, "sf32"))
    {
        return 1;
    }
    m_s15FixedArray = value;
    return 0;
}

// icc_profile_header ------------------------------------------------------------------------

icc_profile_header::icc_profile_header() : m_acsp(kSigAcsp), m_profileID(kProfileIdSize, 0)
{
}

void icc_profile_header::set_profile_ID(const std::vector<unsigned char>& id)
{
    // An ID of any other length is ignored, which keeps m_profileID at 16 bytes.
    if (id.size() == kProfileIdSize)
    {
        m_profileID = id;
    }
}

// Reads the fields in file order, 128 bytes in all, so that the position ends at the tag count.
// Adding, dropping or moving a field here would shift everything after it. Fields are stored as
// they arrive, so a failure leaves a partly updated header.
long icc_profile_header::read(XpAbstractFile& file)
{
    file.SetFileEndian(XpAbstractFile::endianBig);
    for (uint32_t* field :
         {&m_profileSize, &m_preferredCMMType, &m_version, &m_deviceClass, &m_colorSpace, &m_connectionSpace})
    {
        if (long result = readU32(file, *field))
        {
            return result;
        }
    }
    if (long result = m_time.read(file))
    {
        return result;
    }
    for (uint32_t* field :
         {&m_acsp, &m_primaryPlatform, &m_profileFlags, &m_deviceManufacturer, &m_deviceModel})
    {
        if (long result = readU32(file, *field))
        {
            return result;
        }
    }
    if (long result = skipBytes(file, 8)) // device attributes
    {
        return result;
    }
    if (long result = readU32(file, m_renderingIntent))
    {
        return result;
    }
    if (long result = m_illuminant.read(file))
    {
        return result;
    }
    if (long result = readU32(file, m_profileCreator))
    {
        return result;
    }
    // Read into a local buffer so that a failed read keeps the previous ID.
    std::vector<unsigned char> id(kProfileIdSize, 0);
    if (long result = file.Read(id.data(), static_cast<long long>(id.size()), nullptr))
    {
        return result;
    }
    m_profileID = id;
    return skipBytes(file, 28); // reserved
}

// icc_profile -------------------------------------------------------------------------------

long icc_profile::read(XpAbstractFile& file)
{
    if (long result = m_header.read(file))
    {
        return result;
    }
    uint32_t count = 0;
    if (long result = readU32(file, count))
    {
        return result;
    }
    // The whole table must fit in what is left of the file. Dividing by the entry size avoids
    // overflow in the comparison.
    if (count > kMaxTagCount || count > remainingBytes(file) / kTagEntrySize)
    {
        return xperrFileEndOfFile;
    }
    // All descriptions together may hold no more characters than the file has bytes, since several
    // entries can point at the same text. In a 1000-byte file, two entries sharing a 600-character
    // text leave 400 after the first, and the second fails the read.
    long long budget = std::max<long long>(file.GetSize(), 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t signature = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        for (uint32_t* field : {&signature, &offset, &size})
        {
            if (long result = readU32(file, *field))
            {
                return result;
            }
        }
        // Reading a tag moves the file position, so the place of the next table entry is kept and
        // restored below.
        const long long next = file.GetCurrentPosition();
        // Offsets count from the beginning of the file, so the profile has to start at its first
        // byte.
        if (long result = file.Seek(offset, XpAbstractFile::seekBegin))
        {
            return result;
        }
        // One failing description ends the whole read with its error; tags added before it stay
        // registered.
        if (long result = readAndRegist(signature, file, budget))
        {
            return result;
        }
        if (long result = file.Seek(next, XpAbstractFile::seekBegin))
        {
            return result;
        }
    }
    return 0;
}

// Reads a single tag at the file's current position, without seeking and without a cap on the text
// length.
long icc_profile::read_and_regist(const XpStringT<char>& sig, XpAbstractFile& file, unsigned long)
{
    long long budget = std::numeric_limits<long long>::max();
    return readAndRegist(static_cast<uint32_t>(number_signature(sig)), file, budget);
}

long icc_profile::readAndRegist(uint32_t signature, XpAbstractFile& file, long long& budget)
{
    // Other tags are skipped with a result of 0, so success does not prove that a tag was added;
    // is_registered tells.
    if (signature != kSigDesc)
    {
        return 0;
    }
    textDescriptionType description;
    if (long result = description.readLimited(file, budget))
    {
        return result;
    }
    // readLimited has refused any text longer than the budget, so this cannot fall below zero.
    budget -= description.get_ascii().Length();
    m_tags.emplace_back(XpStringT<char>("desc"), description);
    return 0;
}

// Returns a copy of the first match, so of several tags with one signature the earliest wins. A
// missing tag gives a default icc_tag; ask is_registered to tell the two apart.
icc_tag icc_profile::get_tag(const XpStringT<char>& sig) const
{
    for (const icc_tag& tag : m_tags)
    {
        if (tag.get_tag_signature() == sig)
        {
            return tag;
        }
    }
    return icc_tag();
}

bool icc_profile::is_registered(const XpStringT<char>& sig) const
{
    return std::any_of(m_tags.begin(), m_tags.end(),
                       [&](const icc_tag& tag) { return tag.get_tag_signature() == sig; });
}

// Lists signatures in the order the tags were added, with repeated ones included.
std::vector<uint32_t> icc_profile::get_registered_tag_signatures() const
{
    std::vector<uint32_t> signatures;
    signatures.reserve(m_tags.size());
    for (const icc_tag& tag : m_tags)
    {
        signatures.push_back(tag.m_tagSignature);
    }
    return signatures;
}
