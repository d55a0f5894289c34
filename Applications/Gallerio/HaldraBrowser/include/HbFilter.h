#pragma once

#include <cstdint>
#include <memory>

#include "HbContents.h"
#include "HbFilterExpression.h"
#include "XpFileType.h"
#include "XpString.h"

// The filter choices a view offers: -1 every item, 0 unrated only, 1 to 5 exactly that many stars,
// 6 to 9 at least one to four stars; anything else reads as unrated only.
using HbRateFilter = int32_t;
// Colour-label bits; only red, green and blue count.
using HbLabelFilter = int32_t;

// The filter choice of the browser's filter combo box, kept in an observable value: kind -1 none,
// 0 rating (value), 1 model name, 2 lens name (name and its index in the list; "" and -1 select the
// items without a name).
struct FilterGroupInfo
{
    long kind = -1;
    long value = -1; // an HbRateFilter
    XpStringT<char> name;
    long nameIndex = -1;
};

// A filter turns into an expression that the filter manager evaluates per item. Filters are made as
// their concrete class and owned through a shared pointer of that class, so none is deleted through
// this base.
class HbFilter
{
public:
    virtual std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const = 0;

protected:
    HbFilter() = default;
    ~HbFilter() = default;
    HbFilter(const HbFilter&) = default;
    HbFilter& operator=(const HbFilter&) = default;
};

class HbFilterRating final : public HbFilter
{
public:
    explicit HbFilterRating(HbRateFilter value);
    std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const override;

    HbRanking GetRanking() const { return m_ranking; }
    bool IsExact() const { return m_exact; }

private:
    HbRanking m_ranking;
    bool m_exact;
};

class HbFilterString : public HbFilter
{
public:
    const XpStringT<char>& GetName() const { return m_name; }

protected:
    explicit HbFilterString(const XpStringT<char>& name) : m_name(name) {}
    ~HbFilterString() = default;

    XpStringT<char> m_name;
};

// Items whose camera model is the name, byte for byte; an empty name selects items without a model.
class HbFilterModelName final : public HbFilterString
{
public:
    explicit HbFilterModelName(const XpStringT<char>& name) : HbFilterString(name) {}
    std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const override;
};

class HbFilterLensName final : public HbFilterString
{
public:
    explicit HbFilterLensName(const XpStringT<char>& name) : HbFilterString(name) {}
    std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const override;
};

// Items with any of the mask's colours; a mask without red, green or blue passes nothing.
class HbFilterLabel final : public HbFilter
{
public:
    explicit HbFilterLabel(HbLabelFilter value);
    std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const override;

    HbLabel GetMask() const { return m_mask; }

private:
    HbLabel m_mask;
};

// Items whose main file is of the group.
class HbFilterFileTypeGroup final : public HbFilter
{
public:
    explicit HbFilterFileTypeGroup(XpFileTypeGroup group) : m_group(group) {}
    std::unique_ptr<HbUIFilterExpression<bool>> GetFilter() const override;

private:
    XpFileTypeGroup m_group;
};
