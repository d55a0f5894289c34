#pragma once

#include <vector>

#include "XpSharedPtr.h"
#include "XpString.h"

class XpTiffTagIFD;
class XpTiffTagManager;

// Display texts and numbers of single values of a file's TIFF/Exif tag tree, for the item properties
// the browser shows: dates, exposure, aperture, focal length, flash and the enumerated Exif settings
// (texts from the application framework's string tables). Made, used and dropped by one caller on one
// thread; a missing tree, IFD, tag or text gives the empty text or 0.
class XfTiffTagHelper
{
public:
    explicit XfTiffTagHelper(XpSharedPtr<XpTiffTagManager> tags);
    ~XfTiffTagHelper();
    XfTiffTagHelper(const XfTiffTagHelper&) = delete;
    XfTiffTagHelper& operator=(const XfTiffTagHelper&) = delete;

    XpStringT<char> ToString(long tag);
    // The first value as a number, searched in the whole tree; APEX values stay APEX values.
    double ToDouble(long tag);
    // Appends the tag's texts: three for the flash (fired, mode, red-eye), else ToString's one.
    void ToStrings(long tag, std::vector<XpStringT<char>>& texts);

    static XpStringT<char> GetExposureTimeString(long numerator, long denominator);
    static XpStringT<char> GetFNumberString(double fnumber);
    static XpStringT<char> GetFocalLengthString(double focalLength);

protected:
    // One tag of one IFD; through the string table when the tag's group has an "Other" entry.
    XpStringT<char> getTagValue(XpTiffTagIFD* ifd, const XpStringT<char>& keyGroup, long tag);
    // Each adds its unit to a number text; the empty text stays empty.
    static XpStringT<char> getExposureTime(const XpStringT<char>& text);
    static XpStringT<char> getFNumberString(const XpStringT<char>& text);
    static XpStringT<char> getFocalLengthString(const XpStringT<char>& text);

private:
    XpStringT<char> exifVersion();
    XpStringT<char> genericValue(XpTiffTagIFD* ifd, long tag);

    XpSharedPtr<XpTiffTagManager> m_tags;
    XpTiffTagIFD* m_ifd0;    // not owned
    XpTiffTagIFD* m_exifIfd; // not owned
};
