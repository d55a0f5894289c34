// An item's typed properties and its camera values from a file's tag tree.

#include <cmath>
#include <limits>

#include "HbContents.h"
#include "HbPropertyBase.h"
#include "HbPropertyTexts.h"
#include "HfTagValueFormatter.h"
#include "XpTiffTag.h"
#include "XpTiffTagManager.h"

namespace
{

// Property ids. Those up to 45095 equal tag numbers listed in kCameraTags, while the ones from
// 0x10001 lie beyond the 16-bit range of a tag and so cannot clash with one.
enum : long
{
    propertyMake = 271,
    propertyModel = 272,
    propertyFNumber = 33437,
    propertyIso = 34855,
    propertyDateTimeOriginal = 36867,
    propertyShutterSpeed = 37377,
    propertyFocalLength = 37386,
    propertyLensName = 45095,
    propertyDisplayName = 0x10001,
    propertyFileType = 0x10002,
    propertyModifyDateTime = 0x10003,
    propertyImageSize = 0x30002,
    propertyFlash = 0x30003,
};

// The camera values read from a tag tree, in this order. The shutter speed comes from the exposure
// time, whose tag is not in the list.
constexpr unsigned short kCameraTags[] = {
    36867, 271,   272,   37386, 37377, 33437, 34855, 37385, 40961, 34850, 37380, 37381,
    37383, 37384, 41987, 41990, 41992, 41993, 41994, 45089, 45093, 45094, 45095, 45097,
};

// Toward zero; tag values are file data, and a cast of a double outside long's range is undefined.
long truncatedToLong(double value)
{
    if (std::isnan(value))
        return 0;
    // The maximum of a 64-bit long has no exact double, but minus the minimum, 2^63, does; a value
    // below it can be cast.
    constexpr double upper = -static_cast<double>(std::numeric_limits<long>::min());
    if (value >= upper)
        return std::numeric_limits<long>::max();
    if (value <= static_cast<double>(std::numeric_limits<long>::min()))
        return std::numeric_limits<long>::min();
    return static_cast<long>(value);
}

// The first value of a rational tag as its two terms; false for another type or no value.
bool rationalTerms(const XpTiffTagDataBase& data, long& numerator, long& denominator)
{
    // Guards the GetData(0) calls below, which need at least one value.
    if (data.GetCount() == 0)
        return false;
    if (const auto* value = dynamic_cast<const XpTiffTagData<XpTiffTagTypeRational>*>(&data))
    {
        // The TIFF rational type has unsigned terms, hence the casts; the signed type further down
        // needs none.
        numerator = static_cast<long>(value->GetData(0).numerator);
        denominator = static_cast<long>(value->GetData(0).denominator);
        return true;
    }
    if (const auto* value = dynamic_cast<const XpTiffTagData<XpTiffTagTypeSRational>*>(&data))
    {
        numerator = value->GetData(0).numerator;
        denominator = value->GetData(0).denominator;
        return true;
    }
    return false;
}

// Takes over a freshly made property and widens it to the base type, so that the cases in
// GetProperty share one return type.
XpSharedPtr<HbPropertyBase> property(HbPropertyBase* value)
{
    return XpSharedPtr<HbPropertyBase>(value);
}

} // namespace

XpSharedPtr<HbPropertyBase> HbContents::GetProperty(long id)
{
    // Held for the whole switch, so a property's text and number come from the same state of the
    // item.
    XpSingleLock lock(&m_lock);
    switch (id)
    {
    case propertyMake:
        return property(new HbPropertyTiffTag(GetMake(), 0.0));
    case propertyModel:
        return property(new HbPropertyTiffTag(GetModel(), 0.0));
    case propertyFNumber:
        return property(new HbPropertyTiffTag(GetFNumberString(), GetFNumber()));
    case propertyIso:
    {
        // Unlike the caption, the property shows an ISO of 0.
        const long iso = GetISO();
        XpStringT<char> text;
        // A negative ISO leaves the text empty but is still passed on as the number.
        if (iso >= 0)
            text.Format("%ld", iso);
        return property(new HbPropertyTiffTag(text, static_cast<double>(iso)));
    }
    case propertyDateTimeOriginal:
        return property(new HbPropertyDateTime(GetDateTimeOriginal()));
    case propertyShutterSpeed:
    {
        // -1 over -1 is the mark for an unknown speed that SetTiffTagProperties also uses.
        long numerator = -1;
        long denominator = -1;
        GetShutterSpeed(numerator, denominator);
        return property(new HbPropertyTiffTagFraction(GetShutterSpeedString(), GetShutterSpeed(), numerator,
                                                      denominator));
    }
    case propertyFocalLength:
        return property(new HbPropertyTiffTag(GetFocalLengthString(), GetFocalLength()));
    case propertyLensName:
        return property(new HbPropertyTiffTag(GetLensName(), 0.0));
    case propertyDisplayName:
        // The stored field: empty until GetDisplayName has made it.
        return property(new HbPropertyString(m_displayName));
    case propertyFileType:
        return property(new HbPropertyInt32(static_cast<long>(GetFileType(0))));
    case propertyModifyDateTime:
        return property(new HbPropertyDateTime(GetModifyDateTime()));
    case propertyImageSize:
    {
        // An unknown size (-1, -1) still has the product of its sides as its value.
        XpStringT<char> text;
        if (m_imageSize.w > 0)
            text = HbImageSizeText(m_imageSize.w, m_imageSize.h);
        // The first side is converted before multiplying, so the product is formed in double and
        // cannot overflow long; the unknown size gives 1.
        return property(new HbPropertyTiffTag(text, static_cast<double>(m_imageSize.w) * m_imageSize.h));
    }
    case propertyFlash:
        // A negative flash value gives an empty text but is kept as the number.
        return property(new HbPropertyTiffTag(HbFlashText(m_flash), static_cast<double>(m_flash)));
    default:
    {
        // Other ids are looked up among the stored properties. The stored object itself is shared
        // with the caller, while the cases above make a new one per call; an unknown id gives a
        // null pointer.
        const auto found = m_properties.find(id);
        return found != m_properties.end() ? found->second : XpSharedPtr<HbPropertyBase>();
    }
    }
}

void HbContents::SetTiffTagProperties(const XpSharedPtr<XpTiffTagManager>& tags)
{
    if (!tags)
        return;
    // The camera values kept as whole numbers, truncated toward zero.
    struct LongField
    {
        unsigned short tag;
        long HbContents::*value;
    };
    // Maps a tag to the member that takes its value. The loop below walks kCameraTags, so a new
    // whole-number tag has to be entered in both tables.
    static constexpr LongField longFields[] = {
        {34855, &HbContents::m_iso},          {37385, &HbContents::m_flash},
        {40961, &HbContents::m_colorSpace},   {34850, &HbContents::m_exposureProgram},
        {37383, &HbContents::m_meteringMode}, {37384, &HbContents::m_lightSource},
        {41987, &HbContents::m_whiteBalance}, {41990, &HbContents::m_sceneCaptureType},
        {41992, &HbContents::m_contrast},     {41993, &HbContents::m_saturation},
        {41994, &HbContents::m_sharpness},    {45089, &HbContents::m_colorTemperature},
        {45093, &HbContents::m_enhanceLevel}, {45094, &HbContents::m_imageStabilizer},
        {45097, &HbContents::m_imageFinish},
    };
    XpSingleLock lock(&m_lock);
    XfTiffTagHelper helper(tags);
    for (const unsigned short tag : kCameraTags)
    {
        if (tag == propertyShutterSpeed)
        {
            long numerator = -1;
            long denominator = -1;
            const XpTiffTagDataBase* exposure = tags->FindTagData(XpTiffTagManager::tagExposureTime, true);
            // A missing tag, another type and a zero denominator all count as unknown.
            // rationalTerms may already have written the terms by then, as with 1/0, so both are
            // set back to -1.
            if (exposure == nullptr || !rationalTerms(*exposure, numerator, denominator) || denominator == 0)
            {
                numerator = -1;
                denominator = -1;
            }
            // Called even when the speed is unknown, so a file without an exposure time resets an
            // earlier speed, while other missing tags leave their fields alone.
            SetShutterSpeed(numerator, denominator);
            continue;
        }
        const XpTiffTagDataBase* data = tags->FindTagData(tag, true);
        if (data == nullptr)
            continue;
        switch (tag)
        {
        case 36867:
        {
            // Parsed into a local first: text that does not match the pattern leaves the item's
            // date as it was.
            XpDateTime date;
            if (date.FromString(data->ToString(0), XpStringT<char>("%04d:%02d:%02d %02d:%02d:%02d")))
                m_dateTimeOriginal = date;
            break;
        }
        case 271:
            m_make = data->ToString(0);
            break;
        case 272:
            m_model = data->ToString(0);
            break;
        case 45095:
            m_lensName = data->ToString(0);
            break;
        // The numbers are stored as they are; their cached display texts stay.
        case 37386:
            m_focalLength = helper.ToDouble(tag);
            break;
        case 33437:
            m_fNumber = helper.ToDouble(tag);
            break;
        case 37380:
            m_exposureBias = helper.ToDouble(tag);
            break;
        case 37381:
            m_maxApertureValue = helper.ToDouble(tag);
            break;
        default:
            // The remaining tags are found by number in the table; one without an entry there
            // would be passed over.
            for (const LongField& field : longFields)
            {
                if (field.tag == tag)
                    this->*field.value = truncatedToLong(helper.ToDouble(tag));
            }
            break;
        }
    }
    // As with the date, the stored position is replaced only when one was read.
    XpGlobalPosition position;
    if (tags->GetGlobalPosition(position))
        m_globalPosition = position;
}
