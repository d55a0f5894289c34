#pragma once

#include <cmath>
#include <cstring>
#include <strings.h>

#include "XpDateTime.h"
#include "XpPathUtil.h"
#include "XpString.h"

// Sort records, value orders and group-key orders of the object sorter. Every order here is a strict
// weak order: the sorts are stable sorts and the group maps are ordered maps, and both are undefined
// for anything weaker. Values read from files may be NaN; a NaN sorts after every number.

template <class T>
struct HbStandardSortFunc
{
    bool operator()(const T& x, const T& y) const { return x < y; }
};

template <>
struct HbStandardSortFunc<double>
{
    bool operator()(double x, double y) const
    {
        if (std::isnan(y))
            return !std::isnan(x);
        return x < y;
    }
};

// The stored day count decides; a date made from a NaN count sorts after every other date.
template <>
struct HbStandardSortFunc<XpDateTime>
{
    bool operator()(const XpDateTime& x, const XpDateTime& y) const
    {
        const double a = x;
        const double b = y;
        if (std::isnan(b))
            return !std::isnan(a);
        if (std::isnan(a))
            return false;
        // From day 0 on a count is its moment; earlier counts store the time of day mirrored.
        if (a >= 0 && b >= 0)
            return a < b;
        return x < y;
    }
};

// Byte-wise, as strcmp orders the UTF-8 texts.
template <>
struct HbStandardSortFunc<XpStringT<char>>
{
    bool operator()(const XpStringT<char>& x, const XpStringT<char>& y) const
    {
        return std::strcmp(x.GetBuffer(), y.GetBuffer()) < 0;
    }
};

// Without regard to case, runs of digits by value ("img2" < "img10").
struct HbCompareLogicalSortFunc
{
    bool operator()(const XpStringT<char>& x, const XpStringT<char>& y) const
    {
        return XpPathUtil::CompareLogical(x, y) < 0;
    }
};

struct CaseInsensitiveCompare
{
    bool operator()(const XpStringT<char>& x, const XpStringT<char>& y) const
    {
        return strcasecmp(x.GetBuffer(), y.GetBuffer()) < 0;
    }
};

// One object's place in the unsorted list and its sort value.
template <class T, class F>
struct HbSortData
{
    using value_type = T;
    using less_type = F;

    HbSortData(long index_, const T& value_) : index(index_), value(value_) {}
    HbSortData(const HbSortData&) = default;
    HbSortData& operator=(const HbSortData&) = default;

    long index;
    T value;
};

template <class T, class F>
struct HbSortDataWithGroup
{
    using value_type = T;
    using less_type = F;

    HbSortDataWithGroup(long index_, long group_, const T& value_) : index(index_), group(group_), value(value_) {}
    HbSortDataWithGroup(const HbSortDataWithGroup&) = default;
    HbSortDataWithGroup& operator=(const HbSortDataWithGroup&) = default;

    long index;
    long group;
    T value;
};

// Orders records by value (grouped records by group number first), ascending or descending. Descending
// swaps the operands rather than negating, so equal values stay equivalent in both directions.
template <bool Ascending, class Record>
struct HbUIObjectCompare
{
    bool operator()(const Record& a, const Record& b) const
    {
        typename Record::less_type less;
        if constexpr (requires { a.group; })
        {
            if (a.group != b.group)
                return Ascending ? a.group < b.group : b.group < a.group;
        }
        return Ascending ? less(a.value, b.value) : less(b.value, a.value);
    }
};

// Group key of the camera grouping: named cameras first, then the entry of items without make and
// model, whatever its text.
struct CameraString
{
    CameraString() = default;
    CameraString(const XpStringT<char>& text_, long order_) : text(text_), order(order_) {}

    XpStringT<char> operator()(const CameraString& key) const { return key.text; }
    friend bool operator<(const CameraString& a, const CameraString& b)
    {
        if (a.order != b.order)
            return a.order < b.order;
        return std::strcmp(a.text.GetBuffer(), b.text.GetBuffer()) < 0;
    }

    XpStringT<char> text;
    long order = 0; // 0 a named camera, 1 no make and model
};
