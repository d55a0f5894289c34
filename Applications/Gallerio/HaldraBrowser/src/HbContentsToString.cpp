/*
 * Provides converters that turn one property of an item into text. CreateConverterForPropertyId
 * picks a converter by id, usually by pairing an HbContents getter with one of the formatting
 * functions below. File type and image size have converter classes of their own, because they need
 * two values or can fail to give one.
 */
#include "HbContentsToString.h"

#include "HbContents.h"
#include "HbPropertyTexts.h"

XpStringT<char> HbContentsToString::ImageSizeConverter::ToString(HbContents* item)
{
    XpSizeTemplate<long> size;
    // The null test must come first, and size is used only after GetImageSize succeeds, since a
    // failed call leaves it unset.
    if (item == nullptr || !item->GetImageSize(size))
        return XpStringT<char>();
    return ImageSizeToString(size);
}

XpStringT<char> HbContentsToString::FileTypeConverter::ToString(HbContents* item)
{
    if (item == nullptr)
        return XpStringT<char>();
    return m_helper.fileTypeToString(item->GetFileType(0), item->GetFilePath(0));
}

// An id outside the list gives a null pointer, so test the result before use. The caller owns the
// converter. The second argument has no effect.
std::unique_ptr<HbContentsToString::IConverter>
HbContentsToString::CreateConverterForPropertyId(long propertyId, bool)
{
    switch (propertyId)
    {
    case 271:
        return CreateConverter(&HbContents::GetMake, &StringToString);
    case 272:
        return CreateConverter(&HbContents::GetModel, &StringToString);
    case 33437:
        return CreateConverter(&HbContents::GetFNumberString, &StringToString);
    case 34855:
        return CreateConverter(&HbContents::GetISO, &ISOToString);
    case 36867:
        return CreateConverter(&HbContents::GetDateTimeOriginal, &DateTimeToDateTimeString);
    case 37377:
        return CreateConverter(&HbContents::GetShutterSpeedString, &StringToString);
    case 37386:
        return CreateConverter(&HbContents::GetFocalLengthString, &StringToString);
    case 0x10001:
        return CreateConverter(&HbContents::GetDisplayName, &StringToString);
    case 0x10002:
        return std::make_unique<FileTypeConverter>();
    case 0x10003:
        return CreateConverter(&HbContents::GetModifyDateTime, &DateTimeToDateTimeString);
    case 0x10004:
        return CreateConverter(&HbContents::GetCreateDateTime, &DateTimeToDateTimeString);
    case 0x30002:
        return std::make_unique<ImageSizeConverter>();
    case 0x30003:
        return CreateConverter(&HbContents::GetFlash, &FlashToString);
    default:
        return nullptr;
    }
}

// Passes text through unchanged, so that getters which already return text fit the same getter and
// formatter pairing.
XpStringT<char> HbContentsToString::StringToString(const XpStringT<char>& text)
{
    return text;
}

XpStringT<char> HbContentsToString::DateTimeToDateTimeString(const XpDateTime& dateTime)
{
    return HbDateTimeText(dateTime);
}

XpStringT<char> HbContentsToString::ISOToString(long iso)
{
    XpStringT<char> text;
    // Zero and negative values give an empty text; 400 gives ISO 400.
    if (iso > 0)
        text.Format("ISO %ld", iso);
    return text;
}

XpStringT<char> HbContentsToString::FlashToString(long flash)
{
    return HbFlashText(flash);
}

XpStringT<char> HbContentsToString::ImageSizeToString(const XpSizeTemplate<long>& size)
{
    return HbImageSizeText(size.w, size.h);
}
