#include "HbPropertyTexts.h"

#include <cstdarg>

#include "XfApplication.h"
#include "XfStringsManager.h"

namespace
{

// A table text used as a printf format. The tables are the program's own resources: the formats and
// the arguments passed here agree (%d with int, %s with a text).
XpStringT<char> formatTableText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    XpStringT<char> text = FormatStringWithArgs(XpStringT<char>(format), arguments);
    va_end(arguments);
    return text;
}

} // namespace

XpStringT<char> HbDateTimeText(const XpDateTime& dateTime)
{
    return dateTime.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatLong,
                                               false);
}

XpStringT<char> HbFlashText(long flash)
{
    // Looked up on first use and kept for the life of the process.
    static const XpStringT<char> used = XfFindString("InformationPanel/Flash/Used");
    static const XpStringT<char> notUsed = XfFindString("InformationPanel/Flash/NotUsed");
    if (flash < 0)
        return XpStringT<char>();
    return (flash & 1) != 0 ? used : notUsed;
}

XpStringT<char> HbImageSizeText(long width, long height)
{
    static const XpStringT<char> format = XfFindString("StringFormat/SizeTimesSize");
    return formatTableText(format.GetBuffer(), static_cast<int>(width), static_cast<int>(height));
}

XpStringT<char> HbOtherFileTypeText(const XpStringT<char>& extension)
{
    static const XpStringT<char> format = XfFindString("Strings/FileFilter/Other/Type");
    return formatTableText(format.GetBuffer(), extension.GetBuffer());
}
