#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "HbUIObjectGroup.h"
#include "HbUIObjectSorterKeys.h"
#include "XpDateTime.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Group keys and the converters that turn a key into its group's title.

// Date keys pack the year in bits 16 and up, the month in bits 8 to 15 and the day in bits 0 to 7.
// An item without a valid date taken gets this key in every date grouping: above every real date, so
// its group comes last when groups ascend, and with a title of its own.
constexpr long hbUnknownDateGroupKey = 0x7FFFFFFF;

// The class of a file size. The titles are made once, in the constructor.
class FileSizeGroupToString
{
public:
    // Keys at or past the end of the classes.
    static constexpr long UnknownGroup = 999999;

    FileSizeGroupToString();

    // The first class whose upper bound lies above size; UnknownGroup past the last.
    long GetFileSizeGroup(long long size) const;
    XpStringT<char> operator()(long group) const;

private:
    struct GroupData
    {
        const char* unitKey;
        double bytesPerUnit;
        const char* format;
        double start;
        double end; // exclusive
        double step;
    };
    static const GroupData m_groupData[];

    std::vector<XpStringT<char>> m_titles;
    std::vector<long long> m_bounds; // exclusive upper bound of each class, in bytes
    XpStringT<char> m_unknown;
};

// Megapixel class: 0 below one, 1 to 15, 16 above fifteen; any other key is unknown.
class ImageSizeGroupToString
{
public:
    static constexpr long MaxGroup = 16;
    static constexpr long UnknownGroup = 999999;

    ImageSizeGroupToString();
    XpStringT<char> operator()(long group) const;

private:
    std::vector<XpStringT<char>> m_titles;
};

struct PathToString
{
    XpStringT<char> operator()(const XpStringT<char>& folder) const;
};

struct PathToFolderNameWithModifiedDateTime
{
    XpStringT<char> operator()(const XpStringT<char>& folder) const;
};

struct PathToFolderNameWithCreatedDateTime
{
    XpStringT<char> operator()(const XpStringT<char>& folder) const;
};

struct PackedYearToString
{
    XpStringT<char> operator()(long key) const;
};

struct PackedMonthToString
{
    XpStringT<char> operator()(long key) const;
};

struct PackedDayToString
{
    XpStringT<char> operator()(long key) const;
    // Run keys carry the day in their low 32 bits.
    XpStringT<char> operator()(long long key) const { return (*this)(static_cast<long>(key & 0xFFFFFFFF)); }
};

struct StringToString
{
    XpStringT<char> operator()(const XpStringT<char>& text) const { return text; }
};

// Orders folders by a date of theirs, read once per folder and per comparator (copies start from a
// copy of the cache, so one map keeps one answer per folder), then by name with numbers by value, then
// byte-wise by path, so that two distinct folders never share a group.
class FolderDateTimeCompare
{
public:
    enum class Which
    {
        Modified,
        Created,
    };

    explicit FolderDateTimeCompare(Which which) : m_which(which) {}
    bool operator()(const XpStringT<char>& a, const XpStringT<char>& b) const;
    XpDateTime getDateTime(const XpStringT<char>& folder) const;

private:
    Which m_which;
    mutable std::map<XpStringT<char>, XpDateTime, HbStandardSortFunc<XpStringT<char>>> m_cache;
};

struct FolderModifiedDateTimeCompare : FolderDateTimeCompare
{
    FolderModifiedDateTimeCompare() : FolderDateTimeCompare(Which::Modified) {}
};

struct FolderCreatedDateTimeCompare : FolderDateTimeCompare
{
    FolderCreatedDateTimeCompare() : FolderDateTimeCompare(Which::Created) {}
};

// Replaces groups with one new header per key of map (key → positions of its objects), walking the keys
// upwards or downwards, and writes each object's group number into indexToGroup (sized by the caller).
// Numbers count up along the walk, or down with ascendingNumbers false, so that a sort of the numbers in
// that direction shows the groups in walk order. A new header starts where an old header stood (the
// same position from the front in an upward walk, from the back in a downward one), so that headers
// glide rather than jump.
template <class Map, class Converter>
void createIndexToGroupMap(bool ascendingKeys, bool ascendingNumbers, const Map& map,
                           std::vector<XpSharedPtr<HbUIObject>>& groups, std::vector<long>& indexToGroup,
                           const Converter& converter)
{
    struct Place
    {
        XpRectTemplate<long> rect;
        long alpha;
    };
    std::vector<Place> places;
    places.reserve(groups.size());
    for (const XpSharedPtr<HbUIObject>& group : groups)
        places.push_back(Place{group->GetCurRect(), group->GetCurAlpha()});
    groups.clear();
    groups.reserve(map.size());

    const long count = static_cast<long>(map.size());
    long walked = 0;
    long index = 0;
    auto make = [&](const auto& entry)
    {
        const auto& [key, positions] = entry;
        XpSharedPtr<HbUIObjectGroup> group(new HbUIObjectGroup());
        group->SetTitle(converter(key));
        group->SetIndex(index);
        group->SetSize(static_cast<long>(positions.size()));
        if (static_cast<std::size_t>(walked) < places.size())
        {
            const Place& place = places[ascendingKeys ? static_cast<std::size_t>(walked)
                                                      : places.size() - 1 - static_cast<std::size_t>(walked)];
            group->SetCurRect(place.rect);
            group->SetCurAlpha(place.alpha);
        }
        const long number = ascendingNumbers ? walked : count - 1 - walked;
        for (long position : positions)
            indexToGroup[static_cast<std::size_t>(position)] = number;
        groups.push_back(group);
        index += static_cast<long>(positions.size());
        ++walked;
    };
    if (ascendingKeys)
        std::for_each(map.begin(), map.end(), make);
    else
        std::for_each(map.rbegin(), map.rend(), make);
}
