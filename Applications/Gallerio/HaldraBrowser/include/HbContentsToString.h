#pragma once

#include <memory>

#include "HbContentsPropertyHelper.h"
#include "XpDateTime.h"
#include "XpGeometry.h"
#include "XpString.h"

class HbContents;

// Converters from an item to the display text of one property, made once per caption and reused
// for every item drawn.
class HbContentsToString
{
public:
    class IConverter
    {
    public:
        virtual ~IConverter() = default;
        virtual XpStringT<char> ToString(HbContents* item) = 0;
    };

    // Calls an item getter and formats its answer.
    template <class Getter, class Formatter>
    class Converter : public IConverter
    {
    public:
        Converter(Getter getter, Formatter formatter) : m_getter(getter), m_formatter(formatter) {}
        XpStringT<char> ToString(HbContents* item) override
        {
            return item != nullptr ? m_formatter((item->*m_getter)()) : XpStringT<char>();
        }

    private:
        Getter m_getter;
        Formatter m_formatter;
    };

    // The item's image size as text when it is known, else empty.
    class ImageSizeConverter : public IConverter
    {
    public:
        XpStringT<char> ToString(HbContents* item) override;
    };

    // The name of the type of the item's main file.
    class FileTypeConverter : public IConverter
    {
    public:
        XpStringT<char> ToString(HbContents* item) override;

    private:
        HbContentsPropertyHelper m_helper;
    };

    template <class Getter, class Formatter>
    static std::unique_ptr<IConverter> CreateConverter(Getter getter, Formatter formatter)
    {
        return std::make_unique<Converter<Getter, Formatter>>(getter, formatter);
    }

    // A new converter for the identifiers that have one, else null. The flag changes nothing.
    static std::unique_ptr<IConverter> CreateConverterForPropertyId(long propertyId, bool flag);

    static XpStringT<char> StringToString(const XpStringT<char>& text);
    static XpStringT<char> DateTimeToDateTimeString(const XpDateTime& dateTime);
    // "ISO %d" above 0, else empty.
    static XpStringT<char> ISOToString(long iso);
    static XpStringT<char> FlashToString(long flash);
    static XpStringT<char> ImageSizeToString(const XpSizeTemplate<long>& size);
};
