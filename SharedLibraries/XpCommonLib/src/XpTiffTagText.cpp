// Tag values as the numbers and display texts the rest of the system shows or decides on.

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "XpImageErrors.h"
#include "XpStringsManager.h"
#include "XpThread.h"
#include "XpTiffTagManager.h"

namespace
{

// Turns entries of a loaded TIFF, Exif or maker note directory into plain numbers and display
// texts. The helpers in the unnamed namespace check an entry's type and count before reading its
// first value, and report failure as false, so the member functions can fall back to another tag,
// an empty text or -1. The `...ToString` functions choose by tag number between formatting a value
// directly and asking getTagValue or the string tables for its wording. Nothing is cached or
// changed here: a call looks its entries up again and returns fresh strings.
constexpr const char* kExifDateFormat = "%04d:%02d:%02d %02d:%02d:%02d";

// One nominal camera shutter time, as a fraction and as its display text. The steps are the
// customary rounded ones, not exact powers of two: APEX 4 is 1/16 by formula but 1/15 in the
// table.
struct ShutterStep
{
    std::uint32_t numerator;
    std::uint32_t denominator;
    const char* text;
};

// APEX -5 to 12.
constexpr ShutterStep kShutterTable[18] = {
    {30, 1, "30"},       {15, 1, "15"},       {8, 1, "8"},         {4, 1, "4"},       {2, 1, "2"},
    {1, 1, "1"},         {1, 2, "1/2"},       {1, 4, "1/4"},       {1, 8, "1/8"},     {1, 15, "1/15"},
    {1, 30, "1/30"},     {1, 60, "1/60"},     {1, 125, "1/125"},   {1, 250, "1/250"}, {1, 500, "1/500"},
    {1, 1000, "1/1000"}, {1, 2000, "1/2000"}, {1, 4000, "1/4000"},
};

// numerator / denominator of the first value of a RATIONAL or signed RATIONAL entry.
bool RationalOf(const XpTiffTagDataBase* data, double& value, bool zeroDenominatorIsZero)
{
    // An absent entry is an ordinary case, so callers can pass the result of FindTagData without
    // testing it first.
    if (data == nullptr || data->GetCount() == 0)
    {
        return false;
    }
    double n = 0;
    double d = 0;
    // The cast must match the stored type, so the type test comes first. Both kinds end up in
    // doubles, which hold 32-bit numerators and denominators exactly.
    if (data->GetType() == xpTiffFieldRational)
    {
        const auto v = static_cast<const XpTiffTagData<XpTiffTagTypeRational>*>(data)->GetData(0);
        n = v.numerator;
        d = v.denominator;
    }
    else if (data->GetType() == xpTiffFieldSRational)
    {
        const auto v = static_cast<const XpTiffTagData<XpTiffTagTypeSRational>*>(data)->GetData(0);
        n = v.numerator;
        d = v.denominator;
    }
    else
    {
        return false;
    }
    // A zero denominator is never divided by. The value becomes 0 and the caller's flag decides
    // whether that counts: display code passes true and shows 0, while lookups with a fallback
    // pass false and move on to the next source.
    if (d == 0)
    {
        value = 0;
        return zeroDenominatorIsZero;
    }
    value = n / d;
    return true;
}

// The first value of a numeric entry as a double; false for texts, bytes, pointers and no values.
bool NumberOf(const XpTiffTagDataBase* data, double& value)
{
    if (data == nullptr || data->GetCount() == 0)
    {
        return false;
    }
    switch (data->GetType())
    {
    // BYTE entries do count as numbers; it is UNDEFINED and ASCII that end in the default branch.
    case xpTiffFieldByte:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeByte>*>(data)->GetData(0);
        return true;
    case xpTiffFieldShort:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeShort>*>(data)->GetData(0);
        return true;
    case xpTiffFieldLong:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeLong>*>(data)->GetData(0);
        return true;
    case xpTiffFieldSByte:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeSByte>*>(data)->GetData(0);
        return true;
    case xpTiffFieldSShort:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeSShort>*>(data)->GetData(0);
        return true;
    case xpTiffFieldSLong:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeSLong>*>(data)->GetData(0);
        return true;
    case xpTiffFieldFloat:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeFloat>*>(data)->GetData(0);
        return true;
    case xpTiffFieldDouble:
        value = static_cast<const XpTiffTagData<XpTiffTagTypeDouble>*>(data)->GetData(0);
        return true;
    // Passing true makes a ratio such as 5/0 come back as 0 with success, so a caller of NumberOf
    // can't tell it from a real zero.
    case xpTiffFieldRational:
    case xpTiffFieldSRational:
        return RationalOf(data, value, true);
    default:
        return false;
    }
}

// The first value of an integer entry as 32 bits; for other types the first four bytes of its data.
bool First32(const XpTiffTagDataBase* data, std::uint32_t& value)
{
    if (data == nullptr || data->GetCount() == 0 || data->GetRawData() == nullptr)
    {
        return false;
    }
    double number = 0;
    switch (data->GetType())
    {
    case xpTiffFieldByte:
    case xpTiffFieldShort:
    case xpTiffFieldLong:
    case xpTiffFieldSByte:
    case xpTiffFieldSShort:
    case xpTiffFieldSLong:
        // The result needs no test: the count was checked above and these six types are all
        // handled by NumberOf.
        NumberOf(data, number);
        // Going through a signed 64-bit integer keeps negative values defined: -1 becomes
        // 0xFFFFFFFF, whereas converting a negative double straight to an unsigned type is
        // undefined.
        value = static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
        return true;
    default:
        // A single UNDEFINED byte would otherwise be read past its end. The four bytes are then
        // taken in memory order, and memcpy avoids any alignment demand on the raw data.
        if (data->GetRawDataSize() < 4)
        {
            return false;
        }
        std::memcpy(&value, data->GetRawData(), 4);
        return true;
    }
}

// The first value of a LONG entry; false for any other type.
bool LongOf(const XpTiffTagIFD* ifd, unsigned short tag, std::uint32_t& value)
{
    // The directory must not be null here; callers test it, or have already found an entry in it.
    const XpTiffTagDataBase* data = ifd->FindTagData(tag, false);
    if (data == nullptr || data->GetType() != xpTiffFieldLong || data->GetCount() == 0)
    {
        return false;
    }
    value = static_cast<const XpTiffTagData<XpTiffTagTypeLong>*>(data)->GetData(0);
    return true;
}

// The first byte of an UNDEFINED entry with at least one value.
bool FirstUndefinedByte(const XpTiffTagDataBase* data, unsigned char& value)
{
    // The type is compared exactly, so a BYTE entry with the same content is refused.
    if (data == nullptr || data->GetType() != xpTiffFieldUndefined || data->GetCount() == 0)
    {
        return false;
    }
    value = static_cast<const unsigned char*>(data->GetRawData())[0];
    return true;
}

// The format must hold exactly one conversion, and one that takes a double, since nothing checks
// it against the argument.
XpStringT<char> Localized(const char* format, double value)
{
    XpStringT<char> text;
    text.LocalizedFormat(format, value);
    return text;
}

// Builds lookup keys such as "3" as well as display texts such as "5500K". The format's one
// conversion must be for a long, so narrower arguments are widened by the parameter.
XpStringT<char> Number(const char* format, long value)
{
    XpStringT<char> text;
    text.Format(format, value);
    return text;
}

// "%.1lf" with " EV", and "+" in front of anything that is not negative.
XpStringT<char> ExposureBiasText(double value)
{
    XpStringT<char> text = Localized("%.1lf", value);
    // The sign is read from the finished text, not from the number, so the two can't disagree: 0
    // gives "+0.0 EV", and -0.04, which rounds to "-0.0", doesn't become "+-0.0 EV".
    if (text[0] != '-')
    {
        text = XpStringT<char>("+") + text;
    }
    return text + " EV";
}

// One decimal is always written, so 8 reads "F8.0" and 5.657 reads "F5.7" where the decimal sign
// is a point.
XpStringT<char> FNumberText(double fnumber)
{
    return XpStringT<char>("F") + Localized("%.1lf", fnumber);
}

// The entry must not be null. A text that doesn't parse as an Exif date is shown as stored, so a
// damaged or blank date stays visible instead of turning into an invented one.
XpStringT<char> DateText(const XpTiffTagDataBase* data)
{
    XpStringT<char> text = data->ToString(0);
    XpDateTime date;
    if (date.FromString(text, kExifDateFormat))
    {
        return date.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatMedium,
                                               false);
    }
    return text;
}

// The value with "+" in front when positive as a signed number.
XpStringT<char> SignedText(const XpTiffTagDataBase* data, long value)
{
    // The digits come from the entry itself; the value passed in only decides whether a plus is
    // added. Zero and negative values get none.
    XpStringT<char> text = data->ToString(0);
    return value > 0 ? XpStringT<char>("+") + text : text;
}

// The only caller passes a number widened from 16 bits, so the negation can't overflow.
long Magnitude(long value)
{
    return value < 0 ? -value : value;
}

} // namespace

// ---- Numbers -------------------------------------------------------------------------------------

bool XpTiffTagManager::ApexToShutterSpeedValue(long apex, XpTiffTagTypeRational::value_type& value)
{
    // The bounds mirror the 18 rows of the table and must change with it. Outside them the output
    // is left untouched.
    if (apex < -5 || apex > 12)
    {
        return false;
    }
    // The table starts at APEX -5, hence the shift: -5 reads row 0, 7 reads row 12 (1/125) and 12
    // reads row 17 (1/4000).
    const ShutterStep& step = kShutterTable[apex + 5];
    value.numerator = step.numerator;
    value.denominator = step.denominator;
    return true;
}

// Shares the table and its limits with ApexToShutterSpeedValue, but reports an APEX value out of
// range by an empty text.
XpStringT<char> XpTiffTagManager::ApexToShutterSpeedString(long apex)
{
    return apex < -5 || apex > 12 ? XpStringT<char>() : XpStringT<char>(kShutterTable[apex + 5].text);
}

bool XpTiffTagManager::GetShutterSpeedValue(XpTiffTagTypeRational::value_type& value) const
{
    const XpTiffTagIFD* exif = GetExifIFD();
    if (exif == nullptr)
    {
        return false;
    }
    const XpTiffTagDataBase* time = exif->FindTagData(tagExposureTime, false);
    // The recorded exposure time wins over the APEX value, which can only give a nominal step. It
    // is copied unreduced and unchecked, so a zero part in it reaches the caller and there is no
    // fall back to the APEX entry.
    if (time != nullptr && time->GetType() == xpTiffFieldRational && time->GetCount() > 0)
    {
        value = static_cast<const XpTiffTagData<XpTiffTagTypeRational>*>(time)->GetData(0);
        return true;
    }
    const XpTiffTagDataBase* speed = exif->FindTagData(tagShutterSpeedValue, false);
    double apex = 0;
    // RationalOf would also accept an unsigned ratio, so the type is tested separately. A zero
    // denominator is refused here, because APEX 0 is a real value meaning one second.
    if (speed == nullptr || speed->GetType() != xpTiffFieldSRational || !RationalOf(speed, apex, false))
    {
        return false;
    }
    return ApexToShutterSpeedValue(static_cast<long>(apex + 0.5), value);
}

XpStringT<char> XpTiffTagManager::GetShutterSpeedString() const
{
    XpTiffTagTypeRational::value_type value{};
    // Failure here and a ratio with a zero part both end in an empty text, which ExifToString
    // relies on to leave out the unit.
    if (!GetShutterSpeedValue(value))
    {
        return XpStringT<char>();
    }
    return GetExportureTimeString(static_cast<long>(value.numerator), static_cast<long>(value.denominator));
}

XpStringT<char> XpTiffTagManager::GetExportureTimeString(long numerator, long denominator)
{
    XpTempFpuRcReset rounding;
    // Signs are dropped, so -1/60 reads like 1/60. Subtracting from zero in unsigned arithmetic
    // also works for the smallest long, whose plain negation would overflow.
    const unsigned long a = numerator < 0 ? 0UL - static_cast<unsigned long>(numerator) : numerator;
    const unsigned long b = denominator < 0 ? 0UL - static_cast<unsigned long>(denominator) : denominator;
    XpStringT<char> text;
    if (a == 0 || b == 0)
    {
        return text;
    }
    // One second or longer is written as a decimal number: 5/2 gives "2.5" and 30/1 gives "30.0".
    // From here on the time is below a second and is written as a fraction of one.
    if (a >= b)
    {
        text.LocalizedFormat("%.1lf", double(a) / double(b));
        return text;
    }
    // Whole division cuts the remainder off: 10/1250 gives q = 125 and "1/125", 3/10 gives q = 3
    // and "1/3". Dividing by a is fine because zero has already returned.
    const unsigned long q = b / a;
    if (q > 2)
    {
        text.LocalizedFormat("1/%lu", q);
        return text;
    }
    // Only ratios above 1 and below 3 get here, where cutting to a whole number would distort the
    // time too much. They keep a decimal: 2/3 gives r = 1.5 and "1/1.5".
    const double r = double(b) / double(a);
    // Exactly half a second is the one case in this range written without a decimal.
    if (r == 2.0)
    {
        text = "1/2";
    }
    else
    {
        // The ends of the range are snapped: 20/21 gives r = 1.05 and is written as 1.0, 20/59
        // gives r = 2.95 and is written as 3.0.
        text.LocalizedFormat("1/%.1lf", r < 1.1 ? 1.0 : r > 2.9 ? 3.0 : r);
    }
    return text;
}

// The APEX relation: one step multiplies the f-number by the square root of two, so 0 gives 1.0, 4
// gives 4.0 and 5 gives about 5.66.
double XpTiffTagManager::calcFNumberFromApertureValue(double av)
{
    return std::pow(std::sqrt(2.0), av);
}

bool XpTiffTagManager::GetFNumber(double& fnumber) const
{
    double value = 0;
    // The direct f-number is preferred. With false as the last argument, a ratio such as 0/0
    // counts as missing and the APEX aperture is tried instead. The output is written only on
    // success.
    if (RationalOf(FindTagData(tagFNumber, true), value, false))
    {
        fnumber = value;
        return true;
    }
    if (RationalOf(FindTagData(tagApertureValue, true), value, false))
    {
        fnumber = calcFNumberFromApertureValue(value);
        return true;
    }
    return false;
}

// A missing or non-numeric entry gives 0.0, the same as a stored zero; a caller that must tell
// them apart has to look up the entry itself.
double XpTiffTagManager::ToDouble(unsigned short tag) const
{
    double value = 0;
    return NumberOf(FindTagData(tag, true), value) ? value : 0.0;
}

long XpTiffTagManager::GetImageUniqueID(std::uint64_t (&id)[2]) const
{
    const XpTiffTagIFD* exif = GetExifIFD();
    if (exif == nullptr)
    {
        return xperrImageTagNotFound;
    }
    const char* text = exif->FindAsciiA(tagImageUniqueID, false);
    // The ID is 128 bits written as 32 hexadecimal digits. A wrong length is a bad value, distinct
    // from the not-found code returned when there is no Exif directory.
    if (std::strlen(text) != 32)
    {
        return xperrImageBadTagValue;
    }
    // All characters are checked before any conversion, because strtoull would accept leading
    // blanks or a sign and would stop quietly at the first bad digit. It also means the output is
    // untouched on failure.
    for (int k = 0; k < 32; ++k)
    {
        if (!std::isxdigit(static_cast<unsigned char>(text[k])))
        {
            return xperrImageBadTagValue;
        }
    }
    for (int half = 0; half < 2; ++half)
    {
        // Each half is copied out with a terminating zero; without it strtoull would read on into
        // the second half and overflow. Sixteen hexadecimal digits fill 64 bits exactly, and id[0]
        // gets the leading ones.
        char digits[17] = {};
        std::memcpy(digits, text + 16 * half, 16);
        id[half] = std::strtoull(digits, nullptr, 16);
    }
    return 0;
}

bool XpTiffTagManager::IsAdobeRGB() const
{
    const XpTiffTagIFD* exif = GetExifIFD();
    // Only the colour space tag is consulted. 0xFFFF is Exif's "uncalibrated" value, and no
    // profile or other tag is looked at to confirm the answer.
    return exif != nullptr && exif->FindShort(tagColorSpace, false) == 0xFFFF;
}

long XpTiffTagManager::GetPicturemood() const
{
    const XpTiffTagIFD* makerNote = GetMakerNoteIFD();
    std::uint32_t value = 0;
    // -1 stands for no maker note, no such entry, or an entry that isn't a LONG with at least one
    // value.
    return makerNote != nullptr && LongOf(makerNote, 45097, value) ? static_cast<long>(value) : -1;
}

long XpTiffTagManager::GetTavuProMode() const
{
    const XpTiffTagIFD* makerNote = GetMakerNoteIFD();
    unsigned char value = 0;
    // A stored byte is 0 to 255, so -1 can't be mistaken for a mode.
    return makerNote != nullptr && FirstUndefinedByte(makerNote->FindTagData(0x2000, false), value) ? value
                                                                                                    : -1;
}

bool XpTiffTagManager::IsMultiFramePhoto() const
{
    const XpTiffTagIFD* makerNote = GetMakerNoteIFD();
    unsigned char value = 0;
    // Only the first byte decides, and a missing entry counts as a single frame.
    return makerNote != nullptr && FirstUndefinedByte(makerNote->FindTagData(0x1000, true), value) &&
           value != 0;
}

unsigned long XpTiffTagManager::GetKXFCompression() const
{
    const XpTiffTagIFD* raw = GetRawMainIFD();
    // TIFF compression 1 means uncompressed, so the second tag isn't consulted then. No raw
    // directory gives the same 0.
    if (raw == nullptr || raw->FindShort(259, false) == 1)
    {
        return 0;
    }
    const unsigned short value = raw->FindShort(0x7000, false);
    // A value of 1 is also folded into 0, so callers have one value to test for in both cases.
    return value == 1 ? 0 : value;
}

bool XpTiffTagManager::ExistsFaceInfo(bool* dateMatches) const
{
    // The flag is cleared before anything can return, so the caller never reads a stale value when
    // the face entry or the first directory is missing.
    if (dateMatches != nullptr)
    {
        *dateMatches = false;
    }
    const XpTiffTagIFD* makerNote = GetMakerNoteIFD();
    const XpTiffTagDataBase* face =
        makerNote != nullptr ? makerNote->FindTagData(tagFaceInfo, false) : nullptr;
    if (face == nullptr)
    {
        return false;
    }
    const XpTiffTagIFD* ifd0 = GetNthIFD(0);
    const unsigned long long size = face->GetRawDataSize();
    // More than six bytes are needed for the text at offset 6 to have any content. The comparison
    // only sets the flag: the function returns true for a face entry whether or not the dates
    // agree.
    if (dateMatches != nullptr && ifd0 != nullptr && face->GetRawData() != nullptr && size > 6)
    {
        // The value array ends with a zero element, so the text at byte 6 is terminated.
        const char* text = static_cast<const char*>(face->GetRawData()) + 6;
        *dateMatches = ::strcasecmp(ifd0->FindAsciiA(tagDateTime, false), text) == 0;
    }
    return true;
}

long XpTiffTagManager::BCD2ByteToInt(unsigned char high, unsigned char low)
{
    // Each half byte is one decimal digit: 0x01 and 0x35 give 0 + 100 + 30 + 5 = 135.
    return (high >> 4) * 1000L + (high & 15) * 100L + (low >> 4) * 10L + (low & 15);
}

// The upper half byte is the whole part and the lower one the tenths, so 0x28 gives "2.8". The
// point is fixed and doesn't follow the locale.
XpStringT<char> XpTiffTagManager::BCD1ByteToFNum(unsigned char value)
{
    XpStringT<char> text;
    text.Format("%01d.%01d", value >> 4, value & 15);
    return text;
}

// Builds a lens name from eight packed bytes. For example 01 00 28 00 70 28 00 22 (hexadecimal)
// gives "Tavu 28-70mm F2.8 Premium Linear". The name is assigned only on success, so callers keep
// their old text on failure.
long XpTiffTagManager::ConvertNewLensIdToLensName(XpStringT<char>& name, const unsigned char* bytes,
                                                  unsigned long length)
{
    if (length != 8 || bytes == nullptr)
    {
        return xperrImageTagNotFound;
    }
    bool allZero = true;
    for (unsigned long k = 0; k < 8; ++k)
    {
        allZero = allZero && bytes[k] == 0;
    }
    // Eight zero bytes would otherwise produce the name "0mm F0.0"; reporting not found lets
    // MakerNoteToString go on to the numeric lens ID.
    if (allZero)
    {
        return xperrImageTagNotFound;
    }
    XpStringT<char> text;
    if ((bytes[0] & 3) == 1)
    {
        text += "Tavu ";
    }
    const long shortest = BCD2ByteToInt(bytes[1], bytes[2]);
    const long longest = BCD2ByteToInt(bytes[3], bytes[4]);
    // A longest focal length of zero marks a lens with a single focal length, and bytes[6] is then
    // ignored.
    if (longest != 0)
    {
        text.AppendFormat("%ld-%ldmm F", shortest, longest);
        text += BCD1ByteToFNum(bytes[5]);
        // A second f-number is written only when present, giving a range such as "F3.5-5.6"; zero
        // means one f-number for the whole zoom.
        if (bytes[6] != 0)
        {
            text += "-";
            text += BCD1ByteToFNum(bytes[6]);
        }
    }
    else
    {
        text.AppendFormat("%ldmm F", shortest);
        text += BCD1ByteToFNum(bytes[5]);
    }
    static constexpr const char* kKind[5] = {nullptr, "Premium", "Reflex", "Macro", "FishEye"};
    static constexpr const char* kLine[3] = {nullptr, "Compact", "Wide"};
    static constexpr const char* kMotor[3] = {nullptr, "Silent", "Linear"};
    // The last byte holds three fields: bits 5 to 7, bits 2 to 4 and bits 0 to 1. With 0x22 they
    // are 1, 0 and 2, which gives "Premium", nothing and "Linear".
    const unsigned kind = bytes[7] >> 5;
    const unsigned line = (bytes[7] >> 2) & 7;
    const unsigned motor = bytes[7] & 3;
    // The fields can hold larger numbers than the word tables have entries, so each index is
    // checked first. Zero and unknown numbers add no word, and the order of this list is the order
    // in the name.
    for (const char* word : {kind < 5 ? kKind[kind] : nullptr, line < 3 ? kLine[line] : nullptr,
                             motor < 3 ? kMotor[motor] : nullptr})
    {
        if (word != nullptr)
        {
            text += " ";
            text += word;
        }
    }
    name = text;
    return 0;
}

// ---- Texts ---------------------------------------------------------------------------------------

XpStringT<char> XpTiffTagManager::getTagValue(const XpTiffTagIFD* ifd, const XpStringT<char>& group,
                                              unsigned short tag, const XpStringsManagerList& strings)
{
    const XpTiffTagDataBase* data = ifd != nullptr ? ifd->FindTagData(tag, false) : nullptr;
    if (data == nullptr)
    {
        return XpStringT<char>();
    }
    XpStringT<char> text = data->ToString(0);
    XpStringT<char> key = group;
    key.AppendFormat("/%d", int(tag));
    // The presence of an "/Other" entry, for example "TiffTag/274/Other", marks a tag whose values
    // have wordings in the string table. Tags without it are shown as plain values.
    if (strings.IsExistsTag(key + "/Other"))
    {
        return strings.FindString(key, text);
    }
    // The mask is applied before comparing, so flag bits outside it don't hide a text type.
    const unsigned short type = data->GetType() & xpTiffFieldTypeMask;
    // Texts and UNDEFINED data are not lists of numbers to be joined with commas, so what
    // ToString(0) gave is the answer, as it is for a single value.
    if (type == xpTiffFieldAscii || type == xpTiffFieldUndefined || data->GetCount() < 2)
    {
        return text;
    }
    // Gathered in one buffer: the string's growth in small steps would copy a long list over and over.
    std::string all(text.GetBuffer());
    for (unsigned long i = 1; i < data->GetCount(); ++i)
    {
        all += ", ";
        all += data->ToString(i).GetBuffer();
    }
    return XpStringT<char>(all.c_str());
}

XpStringT<char> XpTiffTagManager::TiffToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                               const XpStringsManagerList& strings) const
{
    const XpTiffTagDataBase* data = ifd != nullptr ? ifd->FindTagData(tag, false) : nullptr;
    if (data == nullptr)
    {
        return XpStringT<char>();
    }
    switch (tag)
    {
    // These are shown as stored, without a table lookup. A tag not named in this switch gives an
    // empty text even when its entry exists.
    case 271:
    case 272:
    case 315:
    case 33432:
        return data->ToString(0);
    case tagDateTime:
        return DateText(data);
    case 274:
        return getTagValue(ifd, "TiffTag", tag, strings);
    default:
        return XpStringT<char>();
    }
}

XpStringT<char> XpTiffTagManager::ExifToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                               const XpStringsManagerList& strings) const
{
    if (ifd == nullptr)
    {
        return XpStringT<char>();
    }
    const XpTiffTagDataBase* data = ifd->FindTagData(tag, false);
    double value = 0;
    switch (tag)
    {
    // Both tags show the same time. GetShutterSpeedString reads the manager's own Exif directory,
    // so the directory passed in matters only for the null test above.
    case tagExposureTime:
    case tagShutterSpeedValue:
    {
        const XpStringT<char> time = GetShutterSpeedString();
        if (time.IsEmpty())
        {
            return time;
        }
        return time + " " + strings.FindString("InformationPanel/Second");
    }
    case tagFNumber:
        // Without a direct f-number it is worked out from the APEX aperture in the same directory,
        // so an APEX value of 4 shows as "F4.0".
        if (data == nullptr)
        {
            const XpTiffTagDataBase* aperture = ifd->FindTagData(tagApertureValue, false);
            return NumberOf(aperture, value) ? FNumberText(calcFNumberFromApertureValue(value))
                                             : XpStringT<char>();
        }
        NumberOf(data, value);
        return FNumberText(value);
    // Both tags are treated as APEX apertures and must be converted before display; an APEX value
    // of 6 shows as "F8.0".
    case tagApertureValue:
    case 37381:
        if (data == nullptr)
        {
            return XpStringT<char>();
        }
        NumberOf(data, value);
        return FNumberText(calcFNumberFromApertureValue(value));
    case 37380:
        if (data == nullptr)
        {
            return XpStringT<char>();
        }
        NumberOf(data, value);
        return ExposureBiasText(value);
    case 37386:
        if (data == nullptr)
        {
            return XpStringT<char>();
        }
        NumberOf(data, value);
        return Localized("%.1lf", value) + " mm";
    case 41989:
        if (data == nullptr)
        {
            return XpStringT<char>();
        }
        return Localized("%.1lf", ifd->FindShort(tag, false)) + " mm";
    case 36867:
    case 36868:
        return data != nullptr ? DateText(data) : XpStringT<char>();
    // Coded values whose wording comes from the string table. No null test is needed, as
    // getTagValue returns an empty text for a missing entry.
    case 34850:
    case 37383:
    case 37384:
    case tagColorSpace:
    case 41987:
    case 41990:
    case 41992:
    case 41993:
    case 41994:
        return getTagValue(ifd, "ExifTag", tag, strings);
    // Flash needs several texts, which one string can't carry; ExifToStrings produces them.
    case tagFlash:
        return XpStringT<char>();
    default:
        if (data == nullptr)
        {
            return XpStringT<char>();
        }
        // Ratios are shown as decimals, 72/1 as "72.0", and a zero denominator as 0. Everything
        // else falls through to the entry's own text.
        if (RationalOf(data, value, true))
        {
            return Localized("%.1lf", value);
        }
        return data->ToString(0);
    }
}

void XpTiffTagManager::ExifToStrings(unsigned short tag, const XpTiffTagIFD* ifd,
                                     const XpStringsManagerList& strings,
                                     std::vector<XpStringT<char>>& texts) const
{
    if (tag != tagFlash)
    {
        // Exactly one text is added, even an empty one. Flash adds three, or none without a
        // directory, so callers can't assume one text per tag.
        texts.push_back(ExifToString(tag, ifd, strings));
        return;
    }
    if (ifd == nullptr)
    {
        return;
    }
    // The value is a set of bits. For 0x19, bit 0 is set and gives "Used", bits 3 and 4 give the
    // key "3", and 0x40 is clear, which gives "Off".
    const unsigned v = ifd->FindShort(tagFlash, false);
    texts.push_back(
        strings.FindString((v & 1) != 0 ? "InformationPanel/Flash/Used" : "InformationPanel/Flash/NotUsed"));
    texts.push_back(strings.FindString("InformationPanel/Flash", Number("%ld", (v >> 3) & 3)));
    texts.push_back(
        strings.FindString((v & 0x40) != 0 ? "InformationPanel/Flash/On" : "InformationPanel/Flash/Off"));
}

XpStringT<char> XpTiffTagManager::MakerNoteToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                                    const XpStringsManagerList& strings,
                                                    const XpStringsManager& lensTable) const
{
    const XpTiffTagDataBase* data = ifd != nullptr ? ifd->FindTagData(tag, false) : nullptr;
    // Handled before the test for a missing entry, because the lens description alone can supply
    // the name when the ID isn't there.
    if (tag == tagLensId && ifd != nullptr)
    {
        const XpTiffTagDataBase* description = ifd->FindTagData(tagLensDescription, false);
        XpStringT<char> name;
        // Both the count and the byte size are checked, since the converter reads eight bytes. If
        // it refuses them, the numeric ID below is used.
        if (description != nullptr && description->GetCount() == 8 && description->GetRawDataSize() >= 8 &&
            ConvertNewLensIdToLensName(name, static_cast<const unsigned char*>(description->GetRawData()),
                                       8) == 0 &&
            !name.IsEmpty())
        {
            return name;
        }
        std::uint32_t number = 0;
        if (!First32(data, number))
        {
            return XpStringT<char>();
        }
        const long n = number;
        // IDs below 256 are table keys as they stand; larger ones lose their last digit first, so
        // 25521 is looked up as "2552".
        name = lensTable.FindString("LensTable", Number("%ld", n < 256 ? n : n / 10));
        return name.IsEmpty() ? strings.FindString("InformationPanel/Lens/Unknown") : name;
    }
    if (data == nullptr)
    {
        return XpStringT<char>();
    }
    const unsigned short type = data->GetType();
    std::uint32_t v = 0;
    // The value v is meaningful only when this is true; a LONG entry without values also gives
    // false, and the cases below then return an empty text.
    const bool isLong = type == xpTiffFieldLong && LongOf(ifd, tag, v);
    switch (tag)
    {
    case 260:
    {
        double value = 0;
        return type == xpTiffFieldSRational && RationalOf(data, value, true) ? ExposureBiasText(value)
                                                                             : XpStringT<char>();
    }
    case 277:
    case 8201:
    case 45092:
    case 45093:
        return getTagValue(ifd, "TavuTag", tag, strings);
    case 258:
        // Only these values are looked up; any other gives an empty text instead of a search for a
        // key.
        if (isLong && (v == 2 || v == 3 || v == 5 || v == 6 || v == 8))
        {
            return strings.FindString("TavuTag/258", Number("%ld", v));
        }
        return XpStringT<char>();
    case 274:
        return isLong ? SignedText(data, static_cast<std::int32_t>(v)) : XpStringT<char>();
    case 8200:
        // Only the low 16 bits count and they are signed, so 0x0000FFFF is looked up as "-1".
        return isLong
                   ? strings.FindString("TavuTag/8200", Number("%ld", static_cast<std::int16_t>(v & 0xFFFF)))
                   : XpStringT<char>();
    case 45089:
        if (!isLong)
        {
            return XpStringT<char>();
        }
        // Zero is shown as dashes instead of "0K"; 5500 is shown as "5500K".
        return v == 0 ? XpStringT<char>("----") : Number("%ldK", static_cast<std::int32_t>(v));
    case 45090:
    {
        if (!isLong)
        {
            return XpStringT<char>();
        }
        // The low 16 bits are a signed number. 0xFFFE becomes -2, which gives the "-" wording
        // followed by "2", the sign being carried by the wording alone.
        const long c = static_cast<std::int16_t>(v & 0xFFFF);
        if (c == 0)
        {
            return strings.FindString("InformationPanel/CCIndex/0");
        }
        return strings.FindString(c > 0 ? "InformationPanel/CCIndex/+" : "InformationPanel/CCIndex/-") +
               Number("%ld", Magnitude(c));
    }
    case 45091:
        return isLong ? strings.FindString("TavuTag/45091", Number("%ld", v)) : XpStringT<char>();
    case 45094:
        return isLong ? strings.FindString("InformationPanel/Tremoril", (v & 1) != 0 ? "On" : "Off")
                      : XpStringT<char>();
    case 8196:
    case 8197:
    case 8198:
    case 8199:
    {
        if (type != xpTiffFieldSLong || data->GetCount() == 0)
        {
            return XpStringT<char>();
        }
        const long value = static_cast<const XpTiffTagData<XpTiffTagTypeSLong>*>(data)->GetData(0);
        // Zero has a wording in the table or is shown plainly, while other values are shown as
        // signed numbers, such as "+2".
        return value != 0 ? SignedText(data, value) : getTagValue(ifd, "TavuTag", tag, strings);
    }
    default:
        return XpStringT<char>();
    }
}
