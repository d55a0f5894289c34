/*
 * Turns the keys that objects are grouped by into localized titles, and orders folder paths by
 * date. File sizes and image sizes use title tables filled once in the constructors, and the group
 * number is the index into them. Date keys are a single packed integer that the year, month and
 * day converters cut down to the part they show. The folder titles get their date from
 * FolderDateTimeCompare, which is also the ordering for folders. Keys without a title of their own
 * get the bracketed text from unknownTitle.
 */
#include "HbUIObjectSorterGroups.h"

#include <algorithm>
#include <cstring>

#include "XfApplication.h"
#include "XpDir.h"
#include "XpPathUtil.h"

namespace
{

XpStringT<char> unknownTitle()
{
    XpStringT<char> text("(");
    text += XfFindString("Messages/Unknwon");
    text += ")";
    return text;
}

// The first "%1" (or "%2") replaced; the table texts name each argument once.
XpStringT<char> replaceArgument(const XpStringT<char>& text, const char* marker, const XpStringT<char>& value)
{
    const long at = text.Find(marker, 0);
    if (at < 0)
        return text;
    // With "a %1 b" and the marker "%1", the match is at 2: Left(2) gives "a " and Right(6 - 2 -
    // 2) gives " b", so only the marker is lost.
    XpStringT<char> out = text.Left(at);
    out += value;
    out += text.Right(text.Length() - at - static_cast<long>(std::strlen(marker)));
    return out;
}

// The table's year format is a printf format with one integer.
XpStringT<char> yearTitle(long year)
{
    // Looked up on the first call and kept for the life of the process, so a later change of the
    // string table does not show here.
    static const XpStringT<char> format = XfFindString("Strings/YearString");
    XpStringT<char> text;
    text.Format(format.GetBuffer(), static_cast<int>(year));
    return text;
}

// The key holds the year from bit 16 up, the month in bits 8 to 15 and the day in bits 0 to 7.
// 0x7E50305 is 2021-03-05, since 0x7E5 is 2021.
XpDateTime packedDate(long key)
{
    return XpDateTime(key >> 16, (key >> 8) & 0xFF, key & 0xFF, 0, 0, 0);
}

XpStringT<char> folderNameWithDate(const XpStringT<char>& folder, FolderDateTimeCompare::Which which)
{
    // The comparer exists for this call only, so its cache starts empty and the folder's date is
    // read each time a title is made.
    const XpDateTime date = FolderDateTimeCompare(which).getDateTime(folder);
    XpStringT<char> text("(");
    text += date.GetLocalizedDateString(XpDateTime::DateFormatLong);
    text += ") ";
    text += XpPathUtil::GetFileFullName(folder);
    return text;
}

// The text after the last "/", or the whole path when it has none.
const char* lastComponent(const XpStringT<char>& path)
{
    // The result points into the path's own buffer and must not outlive it. A path that ends in
    // "/" gives an empty string.
    const char* slash = std::strrchr(path.GetBuffer(), '/');
    return slash != nullptr ? slash + 1 : path.GetBuffer();
}

} // namespace

// ---- FileSizeGroupToString ----

const FileSizeGroupToString::GroupData FileSizeGroupToString::m_groupData[] = {
    {"KiloByte", 1024.0, "%.0lf ", 100.0, 250.0, 150.0},
    {"KiloByte", 1024.0, "%.0lf ", 250.0, 500.0, 250.0},
    {"KiloByte", 1024.0, "%.0lf ", 500.0, 1000.0, 500.0},
    {"MegaByte", 1048576.0, "%.0lf ", 1.0, 10.0, 1.0},
    {"MegaByte", 1048576.0, "%.0lf ", 10.0, 100.0, 10.0},
    {"MegaByte", 1048576.0, "%.0lf ", 100.0, 1000.0, 100.0},
    {"GigaByte", 1073741824.0, "%.1lf ", 1.0, 105.0, 1.0},
};

// Each step of each table row adds one title and one upper bound, so the two vectors stay the same
// length and share their index. The rows must stay in ascending order because GetFileSizeGroup
// does a binary search on the bounds.
FileSizeGroupToString::FileSizeGroupToString() : m_unknown(unknownTitle())
{
    const XpStringT<char> lessThan = XfFindString("Grouping/FileSizeGroup/LessThan");
    const XpStringT<char> fromTo = XfFindString("Grouping/FileSizeGroup/FromTo");
    XpStringT<char> previous;
    for (const GroupData& row : m_groupData)
    {
        const XpStringT<char> unit = XfFindString("Strings", row.unitKey);
        // The end is exclusive, because the next row starts there. The first row runs from 100 to
        // 250 in steps of 150 and so yields only 100; the 1 to 10 megabyte row yields 1 to 9.
        for (double v = row.start; v < row.end; v += row.step)
        {
            XpStringT<char> boundary;
            boundary.LocalizedFormat(row.format, v);
            boundary += unit;
            XpStringT<char> title;
            // The first group has no lower limit, so it alone gets the "less than" text. The later
            // ones name the previous boundary and their own.
            if (m_titles.empty())
                title.Format(lessThan.GetBuffer(), boundary.GetBuffer());
            else
                title = replaceArgument(replaceArgument(fromTo, "%1", previous), "%2", boundary);
            m_titles.push_back(title);
            m_bounds.push_back(static_cast<long long>(v * row.bytesPerUnit));
            previous = boundary;
        }
    }
}

long FileSizeGroupToString::GetFileSizeGroup(long long size) const
{
    // Finds the first bound above the size, so a size equal to a bound belongs to the next group:
    // 102399 bytes is group 0, and 102400, exactly 100 KB, is group 1. The last bound is 104 GB;
    // from there on the result is UnknownGroup.
    const auto found = std::upper_bound(m_bounds.begin(), m_bounds.end(), size);
    return found != m_bounds.end() ? static_cast<long>(found - m_bounds.begin()) : UnknownGroup;
}

XpStringT<char> FileSizeGroupToString::operator()(long group) const
{
    if (group < 0 || static_cast<unsigned long>(group) >= m_titles.size())
        return m_unknown;
    return m_titles[static_cast<std::size_t>(group)];
}

// ---- ImageSizeGroupToString ----

ImageSizeGroupToString::ImageSizeGroupToString()
{
    const XpStringT<char> lessThan = XfFindString("Grouping/ImageSizeGroup/LessThan");
    const XpStringT<char> about = XfFindString("Grouping/ImageSizeGroup/About");
    const XpStringT<char> greaterThan = XfFindString("Grouping/ImageSizeGroup/GreaterThan");
    // Slot 0 is "less than 1", slots 1 to MaxGroup - 1 are "about", slot MaxGroup is "greater
    // than", and the extra slot after it holds the unknown title.
    m_titles.resize(MaxGroup + 2);
    m_titles[0].LocalizedFormat(lessThan.GetBuffer(), 1);
    for (int i = 1; i < MaxGroup; ++i)
        m_titles[static_cast<std::size_t>(i)].LocalizedFormat(about.GetBuffer(), i);
    m_titles[MaxGroup].LocalizedFormat(greaterThan.GetBuffer(), static_cast<int>(MaxGroup - 1));
    m_titles[MaxGroup + 1] = unknownTitle();
}

XpStringT<char> ImageSizeGroupToString::operator()(long group) const
{
    // A negative group becomes a huge unsigned value, so the one comparison below sends both
    // negative and too large groups to the unknown slot.
    const unsigned long k = static_cast<unsigned long>(group);
    return m_titles[k <= static_cast<unsigned long>(MaxGroup) ? k : MaxGroup + 1];
}

// ---- Paths and dates ----

XpStringT<char> PathToString::operator()(const XpStringT<char>& folder) const
{
    XpStringT<char> text = XpPathUtil::GetEllipsisDisplayPath(folder);
    XpPathUtil::CutTailPathDelimiter(text);
    return text;
}

XpStringT<char> PathToFolderNameWithModifiedDateTime::operator()(const XpStringT<char>& folder) const
{
    return folderNameWithDate(folder, FolderDateTimeCompare::Which::Modified);
}

XpStringT<char> PathToFolderNameWithCreatedDateTime::operator()(const XpStringT<char>& folder) const
{
    return folderNameWithDate(folder, FolderDateTimeCompare::Which::Created);
}

XpStringT<char> PackedYearToString::operator()(long key) const
{
    static const XpStringT<char> unknown = unknownTitle();
    return key == hbUnknownDateGroupKey ? unknown : yearTitle(key >> 16);
}

// The day bits are replaced by 1, so keys of the same month give the same title: 0x7E50305 and
// 0x7E5031F both become 0x7E50301.
XpStringT<char> PackedMonthToString::operator()(long key) const
{
    static const XpStringT<char> unknown = unknownTitle();
    return key == hbUnknownDateGroupKey ? unknown
                                        : packedDate((key & ~0xFFL) | 1).GetLocalizedDateString(XpDateTime::DateFormatFull);
}

XpStringT<char> PackedDayToString::operator()(long key) const
{
    static const XpStringT<char> unknown = unknownTitle();
    return key == hbUnknownDateGroupKey ? unknown : packedDate(key).GetLocalizedDateString(XpDateTime::DateFormatLong);
}

// ---- FolderDateTimeCompare ----

XpDateTime FolderDateTimeCompare::getDateTime(const XpStringT<char>& folder) const
{
    // A folder keeps the first date read for as long as this comparer lives. That spares a
    // directory read per comparison and keeps the order from changing in the middle of a sort.
    const auto found = m_cache.find(folder);
    if (found != m_cache.end())
        return found->second;
    XpDateTime created;
    XpDateTime modified;
    XpDir(folder).GetDateTime(&created, &modified, nullptr);
    const XpDateTime date = m_which == Which::Modified ? modified : created;
    m_cache.emplace(folder, date);
    return date;
}

// Orders by date, then by the last path component, then by the bytes of the whole path. Equal
// paths return false at once, as a strict ordering requires, without reading any date.
bool FolderDateTimeCompare::operator()(const XpStringT<char>& a, const XpStringT<char>& b) const
{
    const int bytes = std::strcmp(a.GetBuffer(), b.GetBuffer());
    if (bytes == 0)
        return false;
    const HbStandardSortFunc<XpDateTime> earlier;
    const XpDateTime dateA = getDateTime(a);
    const XpDateTime dateB = getDateTime(b);
    if (earlier(dateA, dateB))
        return true;
    if (earlier(dateB, dateA))
        return false;
    // Always the last components (a path without "/" is its own): comparing one whole path with the
    // other's last component would let three folders order in a circle.
    const long names = XpPathUtil::CompareLogical(XpStringT<char>(lastComponent(a)), XpStringT<char>(lastComponent(b)));
    if (names != 0)
        return names < 0;
    // Different folders with the same date and name, such as "a/x" and "b/x", still need a fixed
    // order, or a container sorted by this comparer would take them for one key.
    return bytes < 0;
}
