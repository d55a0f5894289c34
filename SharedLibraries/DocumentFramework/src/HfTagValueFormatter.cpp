#include "HfTagValueFormatter.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "XfApplication.h"
#include "XfStringsManager.h"
#include "XpDateTime.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

namespace
{

// Numbers assigned by the TIFF and Exif standards. getTagValue also writes them into string-table
// keys such as "ExifTag/37383", so changing one breaks both the tag lookup and the text lookup.
enum : long
{
    tagMake = 271,
    tagModel = 272,
    tagOrientation = 274,
    tagDateTime = 306,
    tagExposureTime = 33434,
    tagFNumber = 33437,
    tagExposureProgram = 34850,
    tagExifVersion = 36864,
    tagDateTimeOriginal = 36867,
    tagDateTimeDigitized = 36868,
    tagShutterSpeedValue = 37377,
    tagApertureValue = 37378,
    tagExposureBiasValue = 37380,
    tagMaxApertureValue = 37381,
    tagMeteringMode = 37383,
    tagLightSource = 37384,
    tagFlash = 37385,
    tagFocalLength = 37386,
    tagColorSpace = 40961,
    tagWhiteBalance = 41987,
    tagSceneCaptureType = 41990,
    tagContrast = 41992,
    tagSaturation = 41993,
    tagSharpness = 41994,
};

// Exif separates the parts of the date with colons as well as those of the time, so a usual date
// pattern would not match.
const char kExifDateFormat[] = "%04d:%02d:%02d %02d:%02d:%02d";

// Rounds to one decimal and keeps a trailing zero: 1/3 gives 0.3 and 50 gives 50.0, with the
// number written the localized way.
XpStringT<char> oneDecimal(double value)
{
    XpStringT<char> text;
    text.LocalizedFormat("%.1lf", value);
    return text;
}

// The cast is unchecked: the caller must first have matched GetType() to Type. Only element 0 is
// read, whatever the count.
template <class Type>
typename Type::value_type firstValue(const XpTiffTagDataBase& data)
{
    return static_cast<const XpTiffTagData<Type>&>(data).GetData(0);
}

bool isDateTag(long tag)
{
    return tag == tagDateTime || tag == tagDateTimeOriginal || tag == tagDateTimeDigitized;
}

// These two tags store the aperture on the logarithmic APEX scale, not as an F-number, so
// genericValue has to convert them before display.
bool isApexAperture(long tag)
{
    return tag == tagApertureValue || tag == tagMaxApertureValue;
}

} // namespace

// Either IFD pointer stays null when there is no manager, and the methods test for that. Members
// initialise in declaration order, so m_tags must be declared ahead of the two pointers that read
// it.
XfTiffTagHelper::XfTiffTagHelper(XpSharedPtr<XpTiffTagManager> tags)
    : m_tags(std::move(tags)), m_ifd0(m_tags ? m_tags->GetNthIFD(0) : nullptr),
      m_exifIfd(m_tags ? m_tags->GetExifIFD() : nullptr)
{
}

XfTiffTagHelper::~XfTiffTagHelper() = default;

// Empty text is passed through unchanged, so that a missing value never shows up as a lone unit.
// The F-number and focal length helpers keep the same rule.
XpStringT<char> XfTiffTagHelper::getExposureTime(const XpStringT<char>& text)
{
    if (text.IsEmpty())
    {
        return text;
    }
    return text + " " + XfFindString("InformationPanel/Second");
}

XpStringT<char> XfTiffTagHelper::getFNumberString(const XpStringT<char>& text)
{
    if (text.IsEmpty())
    {
        return text;
    }
    return XpStringT<char>("F") + text;
}

XpStringT<char> XfTiffTagHelper::getFocalLengthString(const XpStringT<char>& text)
{
    if (text.IsEmpty())
    {
        return text;
    }
    return text + " mm";
}

// Formats a value the caller already has, with no tag lookup, and shares the unit helper with
// ToString so both give the same wording.
XpStringT<char> XfTiffTagHelper::GetExposureTimeString(long numerator, long denominator)
{
    return getExposureTime(XpTiffTagManager::GetExportureTimeString(numerator, denominator));
}

XpStringT<char> XfTiffTagHelper::GetFNumberString(double fnumber)
{
    return getFNumberString(oneDecimal(fnumber));
}

XpStringT<char> XfTiffTagHelper::GetFocalLengthString(double focalLength)
{
    return getFocalLengthString(oneDecimal(focalLength));
}

// Builds a key such as "TiffTag/274" and, if the string table knows that group, uses the tag's
// first value as the entry to look up in it. Otherwise the raw value is returned as text.
XpStringT<char> XfTiffTagHelper::getTagValue(XpTiffTagIFD* ifd, const XpStringT<char>& keyGroup, long tag)
{
    const XpTiffTagDataBase* data =
        ifd != nullptr ? ifd->FindTagData(static_cast<unsigned short>(tag), false) : nullptr;
    if (data == nullptr)
    {
        return XpStringT<char>();
    }
    XpStringT<char> text = data->ToString(0);
    XpStringT<char> group = keyGroup;
    group.AppendFormat("/%ld", tag);
    if (XfApplication* application = XfGetApplication())
    {
        const XpSharedPtr<XfStringsManager> table = application->GetStringsManager();
        // The presence of an "Other" entry is what marks a tag as having translated values;
        // without it the stored value is shown.
        if (table && table->IsExistsTag(group + "/Other"))
        {
            return table->FindString(group, text);
        }
    }
    // For these two types the text of element 0 is taken as the whole value. Other types get each
    // element joined, so three shorts of 8 read "8, 8, 8".
    const unsigned short type = data->GetType() & xpTiffFieldTypeMask;
    if (type == xpTiffFieldAscii || type == xpTiffFieldUndefined)
    {
        return text;
    }
    // GetBuffer() is tested because building or appending to a std::string from a null pointer is
    // undefined behaviour.
    std::string all(text.GetBuffer() != nullptr ? text.GetBuffer() : "");
    for (unsigned long i = 1; i < data->GetCount(); ++i)
    {
        all += ", ";
        const XpStringT<char> value = data->ToString(i);
        all += value.GetBuffer() != nullptr ? value.GetBuffer() : "";
    }
    return XpStringT<char>(all.c_str());
}

// Turns the four stored digits into a version number without padding: "0230" gives 2.3, "0221"
// gives 2.21 and "0100" gives 1.0.
XpStringT<char> XfTiffTagHelper::exifVersion()
{
    const XpTiffTagDataBase* data =
        m_exifIfd != nullptr ? m_exifIfd->FindTagData(tagExifVersion, false) : nullptr;
    if (data == nullptr)
    {
        return XpStringT<char>();
    }
    const XpStringT<char> value = data->ToString(0);
    const std::string digits(value.GetBuffer() != nullptr ? value.GetBuffer() : "");
    // Exactly four characters are required, which also keeps the fixed positions used below in
    // range. Anything else is treated as no version.
    if (digits.size() != 4)
    {
        return XpStringT<char>();
    }
    std::string major = digits.substr(0, 2);
    if (major[0] == '0')
    {
        major = major.substr(1);
    }
    // Only a trailing zero is dropped from the second pair, so "30" becomes "3" while "03" stays
    // "03".
    std::string minor = digits.substr(2, 2);
    if (minor[1] == '0')
    {
        minor = minor.substr(0, 1);
    }
    return XpStringT<char>((major + "." + minor).c_str());
}

// Formats by field type first, then adds the prefix or unit that the tag calls for. The two steps
// are linked by `tag`, which the aperture fallback may change on the way.
XpStringT<char> XfTiffTagHelper::genericValue(XpTiffTagIFD* ifd, long tag)
{
    if (ifd == nullptr)
    {
        return XpStringT<char>();
    }
    const XpTiffTagDataBase* data = ifd->FindTagData(static_cast<unsigned short>(tag), false);
    if (data == nullptr && tag == tagFNumber)
    {
        // With no F-number stored, the aperture value stands in for it. `tag` has to change too,
        // or the APEX number would be printed as if it were already an F-number.
        tag = tagApertureValue;
        data = ifd->FindTagData(static_cast<unsigned short>(tag), false);
    }
    if (data == nullptr)
    {
        return XpStringT<char>();
    }

    XpStringT<char> text;
    switch (data->GetType())
    {
    case xpTiffFieldRational:
    {
        const XpTiffRationalValue value = firstValue<XpTiffTagTypeRational>(*data);
        // A zero denominator counts as 0.0 instead of dividing.
        double x = value.denominator != 0 ? static_cast<double>(value.numerator) / value.denominator : 0.0;
        if (isApexAperture(tag))
        {
            // The F-number is the square root of 2 raised to the APEX value: 3 gives 2.8 and 5
            // gives 5.7.
            x = std::pow(std::sqrt(2.0), x);
        }
        text = oneDecimal(x);
        break;
    }
    case xpTiffFieldSRational:
    {
        const XpTiffSRationalValue value = firstValue<XpTiffTagTypeSRational>(*data);
        text = oneDecimal(value.denominator != 0 ? static_cast<double>(value.numerator) / value.denominator
                                                 : 0.0);
        break;
    }
    default:
        text = data->ToString(0);
        if (isDateTag(tag))
        {
            XpDateTime date;
            // Text that does not parse as an Exif date is kept as it was stored.
            if (date.FromString(text, kExifDateFormat))
            {
                text = date.GetLocalizedDateTimeString(XpDateTime::DateFormatShort,
                                                       XpDateTime::TimeFormatLong, false);
            }
        }
        break;
    }

    // Stops here so that no prefix or unit is put on an empty value; it also means the sign test
    // below has a character to read.
    if (text.IsEmpty())
    {
        return text;
    }
    switch (tag)
    {
    case tagFNumber:
    case tagApertureValue:
    case tagMaxApertureValue:
        return getFNumberString(text);
    // Positive and zero values get an explicit plus sign, while a negative one already carries its
    // minus: 1/3 gives "+0.3 EV" and -2/3 gives "-0.7 EV".
    case tagExposureBiasValue:
        text += " EV";
        return text.GetBuffer()[0] == '-' ? text : XpStringT<char>("+") + text;
    case tagFocalLength:
        return getFocalLengthString(text);
    default:
        return text;
    }
}

XpStringT<char> XfTiffTagHelper::ToString(long tag)
{
    switch (tag)
    {
    case tagOrientation:
        return getTagValue(m_ifd0, "TiffTag", tag);
    case tagExposureProgram:
    case tagMeteringMode:
    case tagLightSource:
    case tagColorSpace:
    case tagWhiteBalance:
    case tagSceneCaptureType:
    case tagContrast:
    case tagSaturation:
    case tagSharpness:
        return getTagValue(m_exifIfd, "ExifTag", tag);
    // Both tags give the same text, since the manager supplies one shutter speed string whichever
    // of them was asked for.
    case tagExposureTime:
    case tagShutterSpeedValue:
        return m_tags ? getExposureTime(m_tags->GetShutterSpeedString()) : XpStringT<char>();
    case tagFlash:
        return XpStringT<char>(); // three texts: ToStrings
    case tagExifVersion:
        return exifVersion();
    case tagMake:
    case tagModel:
    case tagDateTime:
        return genericValue(m_ifd0, tag);
    default:
        return genericValue(m_exifIfd, tag);
    }
}

// Searches through the manager instead of the two stored IFD pointers. It returns 0.0 for an
// absent tag, an unhandled type or a zero denominator, so a caller cannot tell these from a real
// zero. Values come back as stored: an aperture value of 5 is 5.0 here, though ToString shows
// F5.7.
double XfTiffTagHelper::ToDouble(long tag)
{
    const XpTiffTagDataBase* data =
        m_tags ? m_tags->FindTagData(static_cast<unsigned short>(tag), true) : nullptr;
    if (data == nullptr)
    {
        return 0.0;
    }
    switch (data->GetType())
    {
    case xpTiffFieldByte:
        return firstValue<XpTiffTagTypeByte>(*data);
    case xpTiffFieldShort:
        return firstValue<XpTiffTagTypeShort>(*data);
    case xpTiffFieldLong:
        return firstValue<XpTiffTagTypeLong>(*data);
    case xpTiffFieldSLong:
        return firstValue<XpTiffTagTypeSLong>(*data);
    case xpTiffFieldRational:
    {
        const XpTiffRationalValue value = firstValue<XpTiffTagTypeRational>(*data);
        return value.denominator != 0 ? static_cast<double>(value.numerator) / value.denominator : 0.0;
    }
    case xpTiffFieldSRational:
    {
        const XpTiffSRationalValue value = firstValue<XpTiffTagTypeSRational>(*data);
        return value.denominator != 0 ? static_cast<double>(value.numerator) / value.denominator : 0.0;
    }
    case xpTiffFieldFloat:
        return firstValue<XpTiffTagTypeFloat>(*data);
    case xpTiffFieldDouble:
        return firstValue<XpTiffTagTypeDouble>(*data);
    case xpTiffFieldAscii:
    case xpTiffFieldUndefined:
        // The version digits are read as one decimal number, so "0230" gives 230.0; the explicit
        // base 10 keeps the leading zero from meaning octal. Other text tags have no numeric
        // value.
        if (tag == tagExifVersion)
        {
            const XpStringT<char> text = data->ToString(0);
            return text.GetBuffer() != nullptr
                       ? static_cast<double>(std::strtol(text.GetBuffer(), nullptr, 10))
                       : 0.0;
        }
        return 0.0;
    default:
        return 0.0;
    }
}

// Appends to `texts` without clearing it. Flash adds three entries, in the order fired, mode,
// red-eye, or none when there is no Exif IFD; other tags add exactly one, which may be empty.
void XfTiffTagHelper::ToStrings(long tag, std::vector<XpStringT<char>>& texts)
{
    if (tag != tagFlash)
    {
        texts.push_back(ToString(tag));
        return;
    }
    if (m_exifIfd == nullptr)
    {
        return;
    }
    // Looked up once per process, on the first flash asked for.
    static const XpStringT<char> used = XfFindString("InformationPanel/Flash/Used");
    static const XpStringT<char> notUsed = XfFindString("InformationPanel/Flash/NotUsed");
    static const XpStringT<char> redEyeOn = XfFindString("InformationPanel/Flash/On");
    static const XpStringT<char> redEyeOff = XfFindString("InformationPanel/Flash/Off");

    // The flash value packs several fields. For 0x59, bit 0 is set, so the flash was used; bits 3
    // and 4 give mode 3; and bit 6 is set, so red-eye reduction was on.
    const unsigned short flash = m_exifIfd->FindShort(tagFlash, false);
    texts.push_back((flash & 0x01) != 0 ? used : notUsed);
    XpStringT<char> mode;
    // The two-bit mode, 0 to 3, becomes the entry name looked up in the Flash group.
    mode.Format("%d", (flash >> 3) & 3);
    texts.push_back(XfFindString("InformationPanel/Flash", mode));
    texts.push_back((flash & 0x40) != 0 ? redEyeOn : redEyeOff);
}
