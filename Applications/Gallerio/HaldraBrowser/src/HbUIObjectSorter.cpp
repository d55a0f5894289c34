#include "HbUIObjectSorter.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "HbContents.h"
#include "HbContentsPropertyHelper.h"
#include "HbPropertyBase.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectSorterGroups.h"
#include "HbUIObjectSorterKeys.h"
#include "XfApplication.h"
#include "XpPathUtil.h"
#include "plat/TextCompare.h"

namespace
{

// Sort properties with a value of their own.
enum : long
{
    propertyFNumber = 33437,
    propertyIso = 34855,
    propertyDateTimeOriginal = 36867,
    propertyDateTimeDigitized = 36868,
    propertyShutterSpeed = 37377,
    propertyExposureBias = 37380,
    propertyFocalLength = 37386,
    propertyDisplayName = 0x10001,
    propertyFileTypeText = 0x10002,
    propertyModifyDateTime = 0x10003,
    propertyCreateDateTime = 0x10004,
    propertyFileSize = 0x10008,
    propertyNoOrder = 0x10009,
    propertyImageSize = 0x30002,
    propertyRanking = 0x30006,
};

// Grouping keys; any other id groups by the text of that property.
enum : long
{
    groupNone = 0,
    groupFileTypeText = 0x10002,
    groupFileSize = 0x10008,
    groupImageSize = 0x30002,
    groupFolderName = 0x40001,
    groupFolderByModified = 0x40002,
    groupFolderByCreated = 0x40003,
    groupYear = 0x40004,
    groupMonth = 0x40005,
    groupDay = 0x40006,
    groupCamera = 0x40007,
    groupDayRun = 0x4000c,
};

// The value of an item that lacks ExposureBiasValue: before every real bias when ascending.
constexpr double kMissingExposureBias = -1000.0;

using Objects = std::vector<XpSharedPtr<HbUIObject>>;
using Item = XpSharedPtr<HbContents>;

// The items the objects show, borrowed from the objects, which keep them alive for the whole sort: no
// count is touched per item. An object that shows none answers an empty pointer.
class Items
{
public:
    explicit Items(const Objects& objects)
    {
        m_items.reserve(objects.size());
        for (const XpSharedPtr<HbUIObject>& object : objects)
        {
            const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
            m_items.push_back(contents != nullptr ? &contents->GetContents() : nullptr);
        }
    }
    std::size_t size() const { return m_items.size(); }
    const XpSharedPtr<HbContents>& operator[](std::size_t i) const
    {
        static const XpSharedPtr<HbContents> none;
        return m_items[i] != nullptr ? *m_items[i] : none;
    }

private:
    std::vector<const XpSharedPtr<HbContents>*> m_items;
};

// Stable, so equal records keep their order; then the objects follow their records. The records stay
// in place and the sort moves only their positions: a record's value may be a text or a date, whose
// copies would cost more than the comparisons.
template <class Record>
void sortUIObjects(bool ascending, Objects& objects, const std::vector<Record>& records)
{
    std::vector<std::uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0U);
    auto byRecord = [&records](auto compare)
    { return [&records, compare](std::uint32_t a, std::uint32_t b) { return compare(records[a], records[b]); }; };
    if (ascending)
        std::stable_sort(order.begin(), order.end(), byRecord(HbUIObjectCompare<true, Record>()));
    else
        std::stable_sort(order.begin(), order.end(), byRecord(HbUIObjectCompare<false, Record>()));
    Objects sorted;
    sorted.reserve(records.size());
    for (std::uint32_t position : order)
        sorted.push_back(objects[static_cast<std::size_t>(records[position].index)]);
    objects.swap(sorted);
}

// The value of each object's item (by position); missing for an object without one.
template <class Key, class KeyOfItem>
auto perItem(const Items& items, const Key& missing, KeyOfItem keyOfItem)
{
    return [&items, missing, keyOfItem](std::size_t i) mutable -> Key
    {
        const XpSharedPtr<HbContents>& item = items[i];
        return item ? Key(keyOfItem(item)) : missing;
    };
}

// Records one value per object (plain records, or grouped ones with the objects' group numbers) and
// sorts. valueAt gives the value of the object at a position.
template <class T, class F, class ValueAt>
void sortBy(Objects& objects, std::size_t count, bool ascending, const std::vector<long>* groupNumbers,
            ValueAt valueAt)
{
    if (groupNumbers == nullptr)
    {
        std::vector<HbSortData<T, F>> records;
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            records.emplace_back(static_cast<long>(i), valueAt(i));
        sortUIObjects(ascending, objects, records);
        return;
    }
    std::vector<HbSortDataWithGroup<T, F>> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        records.emplace_back(static_cast<long>(i), (*groupNumbers)[i], valueAt(i));
    sortUIObjects(ascending, objects, records);
}

template <class T, class F, class ValueOf>
void sortBy(Objects& objects, const Items& items, bool ascending, const std::vector<long>* groupNumbers,
            const T& missing, ValueOf valueOf)
{
    sortBy<T, F>(objects, items.size(), ascending, groupNumbers, perItem(items, missing, valueOf));
}

template <class ValueOf>
void sortByDouble(Objects& objects, const Items& items, bool ascending,
                  const std::vector<long>* groupNumbers, ValueOf valueOf)
{
    sortBy<double, HbStandardSortFunc<double>>(objects, items, ascending, groupNumbers, 0.0, valueOf);
}

// A property's number, or missing when the item has no such property.
auto propertyDouble(long id, double missing)
{
    return [id, missing](const Item& item)
    {
        const XpSharedPtr<HbPropertyBase> property = item->GetProperty(id);
        return property ? property->ToDouble() : missing;
    };
}

// Text values of one sort, copied into one block before sorting: the comparisons then read neighbouring
// memory instead of a string buffer per item somewhere in the heap. The orders are those of the text
// records: logical is XpPathUtil::CompareLogical's order, byte-wise is strcmp's.
struct LogicalTextLess
{
    bool operator()(std::string_view x, std::string_view y) const { return plat::CompareNumericNoCase(x, y) < 0; }
};

struct ByteTextLess
{
    // Views end at the first NUL, as strcmp does; string_view compares bytes unsigned, as strcmp does.
    bool operator()(std::string_view x, std::string_view y) const { return x < y; }
};

template <class F, class TextOf>
void sortByText(Objects& objects, const Items& items, bool ascending, const std::vector<long>* groupNumbers,
                TextOf textOf)
{
    const bool byteWise = std::is_same_v<F, ByteTextLess>;
    std::string block;
    std::vector<std::pair<std::size_t, std::size_t>> spans(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (!items[i])
            continue;
        const XpStringT<char> text = textOf(items[i]);
        const std::size_t length = byteWise ? std::strlen(text.GetBuffer()) : static_cast<std::size_t>(text.Length());
        spans[i] = {block.size(), length};
        block.append(text.GetBuffer(), length);
    }
    std::vector<std::string_view> texts;
    texts.reserve(spans.size());
    for (const auto& [offset, length] : spans)
        texts.emplace_back(block.data() + offset, length);
    sortBy<std::string_view, F>(objects, texts.size(), ascending, groupNumbers,
                                [&texts](std::size_t i) { return texts[i]; });
}

// Date taken, and the file path for items taken at the same moment.
struct DateAndPath
{
    XpDateTime date;
    XpStringT<char> path;
};

struct DateThenPathLess
{
    bool operator()(const DateAndPath& x, const DateAndPath& y) const
    {
        const HbStandardSortFunc<XpDateTime> earlier;
        if (earlier(x.date, y.date))
            return true;
        if (earlier(y.date, x.date))
            return false;
        return XpPathUtil::CompareLogical(x.path, y.path) < 0;
    }
};

// Rating, and the file path for equal ratings, A to Z whichever way the ratings go: the objects' order
// before the sort is the contents table's, which no user can follow.
struct RatingAndPath
{
    HbRanking rating = hbRankingUnrated;
    XpStringT<char> path;
    bool ascending = true;
};

struct RatingThenPathLess
{
    bool operator()(const RatingAndPath& x, const RatingAndPath& y) const
    {
        if (x.rating != y.rating)
            return x.rating < y.rating;
        const int order = XpPathUtil::CompareLogical(x.path, y.path);
        return x.ascending ? order < 0 : order > 0;
    }
};

// Orders by one property's value; with group numbers, by group number first.
void sortByProperty(Objects& objects, const Items& items, const HbUISortInfo& info,
                    const std::vector<long>* groupNumbers)
{
    const bool ascending = info.ascending;
    switch (info.key)
    {
    case propertyFNumber:
    case propertyIso:
    case propertyShutterSpeed:
    case propertyFocalLength:
    case propertyImageSize:
        sortByDouble(objects, items, ascending, groupNumbers, propertyDouble(info.key, 0.0));
        return;
    case propertyExposureBias:
        sortByDouble(objects, items, ascending, groupNumbers, propertyDouble(info.key, kMissingExposureBias));
        return;
    case propertyDateTimeOriginal:
        if (groupNumbers == nullptr)
        {
            // One sort by (date, path) orders as a stable sort by path followed by a stable sort by
            // date, both in the same direction, and compares paths only between equal dates.
            sortBy<DateAndPath, DateThenPathLess>(objects, items, ascending, groupNumbers, DateAndPath(),
                                                  [](const Item& item) {
                                                      return DateAndPath{item->GetDateTimeOriginal(),
                                                                         item->GetFilePath()};
                                                  });
            return;
        }
        sortBy<XpDateTime, HbStandardSortFunc<XpDateTime>>(objects, items, ascending, groupNumbers, XpDateTime(),
                                                           [](const Item& item) { return item->GetDateTimeOriginal(); });
        return;
    case propertyDateTimeDigitized:
        sortBy<XpDateTime, HbStandardSortFunc<XpDateTime>>(
            objects, items, ascending, groupNumbers, XpDateTime(),
            [id = info.key](const Item& item)
            {
                const XpSharedPtr<HbPropertyBase> property = item->GetProperty(id);
                return property ? property->ToDateTime() : XpDateTime();
            });
        return;
    case propertyDisplayName:
        sortByText<LogicalTextLess>(objects, items, ascending, groupNumbers,
                                    [](const Item& item) { return item->GetDisplayName(); });
        return;
    case propertyFileTypeText:
    {
        HbContentsPropertyHelper helper;
        sortByText<ByteTextLess>(objects, items, ascending, groupNumbers,
                                 [&helper](const Item& item) { return helper.ToString(propertyFileTypeText, item); });
        return;
    }
    case propertyModifyDateTime:
        sortBy<XpDateTime, HbStandardSortFunc<XpDateTime>>(objects, items, ascending, groupNumbers, XpDateTime(),
                                                           [](const Item& item) { return item->GetModifyDateTime(); });
        return;
    case propertyFileSize:
        sortBy<long long, HbStandardSortFunc<long long>>(objects, items, ascending, groupNumbers, 0LL,
                                                         [](const Item& item) { return item->GetSize(); });
        return;
    case propertyRanking:
        sortBy<RatingAndPath, RatingThenPathLess>(
            objects, items, ascending, groupNumbers, RatingAndPath{groupNumbers != nullptr ? hbRankingUnrated : 0, {}, ascending},
            [ascending](const Item& item) { return RatingAndPath{item->GetRanking(), item->GetFilePath(), ascending}; });
        return;
    case propertyNoOrder:
        if (groupNumbers != nullptr)
        {
            // Only the groups are ordered; inside each the objects keep their order.
            sortBy<long long, HbStandardSortFunc<long long>>(objects, items, ascending, groupNumbers, 0LL,
                                                             [](const Item&) { return 0LL; });
            return;
        }
        break;
    default:
        break;
    }
    sortByText<ByteTextLess>(
        objects, items, ascending, groupNumbers,
        [id = info.key](const Item& item)
        {
            const XpSharedPtr<HbPropertyBase> property = item->GetProperty(id);
            return property ? property->ToString() : XpStringT<char>();
        });
}

// ---- Group keys ----

// Year, month and day of the date taken, packed; the unknown key when the date is not valid.
long packedDay(const HbContents* item)
{
    if (item == nullptr)
        return hbUnknownDateGroupKey;
    long year = 0;
    long month = 0;
    long day = 0;
    long hour = 0;
    long minute = 0;
    long second = 0;
    long dayOfWeek = 0;
    if (!item->GetDateTimeOriginal().GetDateTime(year, month, day, hour, minute, second, dayOfWeek))
        return hbUnknownDateGroupKey;
    return year * 65536 + month * 256 + day;
}

long packedMonth(const HbContents* item)
{
    const long day = packedDay(item);
    return day == hbUnknownDateGroupKey ? day : day & ~0xFFL;
}

long packedYear(const HbContents* item)
{
    const long day = packedDay(item);
    return day == hbUnknownDateGroupKey ? day : day & ~0xFFFFL;
}

// The text between the last two "/"; a path with fewer than two is its own folder name.
XpStringT<char> findFolderName(const XpStringT<char>& path)
{
    const char* text = path.GetBuffer();
    const char* last = std::strrchr(text, '/');
    if (last == nullptr)
        return path;
    const char* before = last;
    while (before != text && *(before - 1) != '/')
        --before;
    if (before == text)
        return path;
    return path.Mid(static_cast<long>(before - text), static_cast<long>(last - before));
}

XpStringT<char> folderOf(const XpStringT<char>& path)
{
    XpStringT<char> folder = XpPathUtil::GetFileDir(path);
    XpPathUtil::CutTailPathDelimiter(folder);
    return folder;
}

CameraString cameraOf(const XpSharedPtr<HbContents>& item)
{
    // Looked up once, on first use.
    static const XpStringT<char> unknown = XfFindString("Grouping/Camera/Unknown");
    const XpStringT<char> make = item->GetMake();
    const XpStringT<char> model = item->GetModel();
    if (make.IsEmpty() && model.IsEmpty())
        return CameraString(unknown, 1);
    if (!make.IsEmpty() && model.Length() >= make.Length() &&
        std::memcmp(model.GetBuffer(), make.GetBuffer(), static_cast<std::size_t>(make.Length())) == 0)
        return CameraString(model, 0);
    XpStringT<char> text = make;
    text += " ";
    text += model;
    return CameraString(text, 0);
}

// Megapixels, rounded, at most 16; the unknown class without an image size. 64-bit, so a huge image
// lands in the top class instead of wrapping.
long imageSizeClass(const XpSharedPtr<HbContents>& item)
{
    XpSizeTemplate<long> size;
    if (!item->GetImageSize(size))
        return ImageSizeGroupToString::UnknownGroup;
    const long long pixels = static_cast<long long>(size.w) * size.h;
    return static_cast<long>(std::min<long long>((pixels + 500000) / 1000000, ImageSizeGroupToString::MaxGroup));
}

// Collects the objects under their keys (keyOf of each object's position), then makes the headers and
// numbers the groups.
template <class Key, class Compare, class Converter, class KeyOf>
void groupBy(std::size_t count, bool groupsAscending, bool sortAscending, Objects& groups,
             std::vector<long>& groupNumbers, const Compare& compare, const Converter& converter, KeyOf keyOf)
{
    std::map<Key, std::vector<long>, Compare> map(compare);
    for (std::size_t i = 0; i < count; ++i)
        map[keyOf(i)].push_back(static_cast<long>(i));
    createIndexToGroupMap(groupsAscending, sortAscending, map, groups, groupNumbers, converter);
}

void buildGroups(const Items& items, const HbUISortInfo& info, Objects& groups,
                 const HbUISortInfo& groupInfo, std::vector<long>& groupNumbers)
{
    using Text = XpStringT<char>;
    const std::size_t n = items.size();
    const bool up = groupInfo.ascending;
    const bool numbersUp = info.ascending;
    switch (groupInfo.key)
    {
    case groupFileTypeText:
    {
        HbContentsPropertyHelper helper;
        groupBy<Text>(n, up, numbersUp, groups, groupNumbers, CaseInsensitiveCompare(), StringToString(),
                      perItem(items, Text(),
                              [&helper](const Item& item) { return helper.ToString(propertyFileTypeText, item); }));
        return;
    }
    case groupFileSize:
    {
        const FileSizeGroupToString classes;
        groupBy<long>(n, up, numbersUp, groups, groupNumbers, std::less<long>(), classes,
                      perItem(items, FileSizeGroupToString::UnknownGroup,
                              [&classes](const Item& item) { return classes.GetFileSizeGroup(item->GetSize()); }));
        return;
    }
    case groupImageSize:
        groupBy<long>(n, up, numbersUp, groups, groupNumbers, std::less<long>(), ImageSizeGroupToString(),
                      perItem(items, ImageSizeGroupToString::UnknownGroup, imageSizeClass));
        return;
    case groupFolderName:
        groupBy<Text>(n, up, numbersUp, groups, groupNumbers, HbCompareLogicalSortFunc(), PathToString(),
                      perItem(items, Text(), [](const Item& item) { return findFolderName(item->GetFilePath()); }));
        return;
    case groupFolderByModified:
        groupBy<Text>(n, up, numbersUp, groups, groupNumbers, FolderModifiedDateTimeCompare(),
                      PathToFolderNameWithModifiedDateTime(),
                      perItem(items, Text(), [](const Item& item) { return folderOf(item->GetFilePath()); }));
        return;
    case groupFolderByCreated:
        groupBy<Text>(n, up, numbersUp, groups, groupNumbers, FolderCreatedDateTimeCompare(),
                      PathToFolderNameWithCreatedDateTime(),
                      perItem(items, Text(), [](const Item& item) { return folderOf(item->GetFilePath()); }));
        return;
    case groupYear:
        groupBy<long>(n, up, numbersUp, groups, groupNumbers, std::less<long>(), PackedYearToString(),
                      [&items](std::size_t i) { return packedYear(items[i].get()); });
        return;
    case groupMonth:
        groupBy<long>(n, up, numbersUp, groups, groupNumbers, std::less<long>(), PackedMonthToString(),
                      [&items](std::size_t i) { return packedMonth(items[i].get()); });
        return;
    case groupDay:
        groupBy<long>(n, up, numbersUp, groups, groupNumbers, std::less<long>(), PackedDayToString(),
                      [&items](std::size_t i) { return packedDay(items[i].get()); });
        return;
    case groupCamera:
        groupBy<CameraString>(n, up, numbersUp, groups, groupNumbers, std::less<CameraString>(), CameraString(),
                              perItem(items, CameraString(), cameraOf));
        return;
    case groupDayRun:
    {
        // A run is a stretch of consecutive objects (in their order before this sort) of one day; the
        // same day after another day opens a new run. Items without a date form runs of their own.
        std::vector<long long> keys(n);
        long long run = 0;
        long previous = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const long day = packedDay(items[i].get());
            if (i == 0 || day != previous)
                ++run;
            previous = day;
            keys[i] = (run << 32) + day;
        }
        groupBy<long long>(n, up, numbersUp, groups, groupNumbers, std::less<long long>(), PackedDayToString(),
                           [&keys](std::size_t i) { return keys[i]; });
        return;
    }
    default:
        groupBy<Text>(n, up, numbersUp, groups, groupNumbers, CaseInsensitiveCompare(), StringToString(),
                      perItem(items, Text(),
                              [id = groupInfo.key](const Item& item)
                              {
                                  const XpSharedPtr<HbPropertyBase> property = item->GetProperty(id);
                                  return property ? property->ToString() : Text();
                              }));
        return;
    }
}

} // namespace

IHbUIObjectSorter* HbUIObjectSorter::Clone() const
{
    return new HbUIObjectSorter();
}

void HbUIObjectSorter::Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info)
{
    sortByProperty(objects, Items(objects), info, nullptr);
}

void HbUIObjectSorter::Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info,
                            std::vector<XpSharedPtr<HbUIObject>>& groups, const HbUISortInfo& groupInfo)
{
    const Items items(objects);
    if (groupInfo.key == groupNone)
    {
        sortByProperty(objects, items, info, nullptr);
        groups.clear();
        XpSharedPtr<HbUIObjectGroup> header(new HbUIObjectGroup());
        header->SetIndex(0);
        header->SetSize(static_cast<long>(objects.size()));
        groups.push_back(header);
        return;
    }
    std::vector<long> groupNumbers(objects.size(), 0);
    buildGroups(items, info, groups, groupInfo, groupNumbers);
    sortByProperty(objects, items, info, &groupNumbers);
}

bool HbContentsCompareBinary::operator()(const XpSharedPtr<HbContents>& a, const XpSharedPtr<HbContents>& b) const
{
    if (m_info.key != propertyCreateDateTime || !a || !b)
        return false;
    const HbStandardSortFunc<XpDateTime> earlier;
    return m_info.ascending ? earlier(a->GetCreateDateTime(), b->GetCreateDateTime())
                            : earlier(b->GetCreateDateTime(), a->GetCreateDateTime());
}
