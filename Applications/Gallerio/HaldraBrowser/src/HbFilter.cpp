/*
 * Turns each filter choice of the user into a boolean expression that compares one getter of
 * HbContents with a fixed value. The constructors here reduce the raw choice to that value, and
 * GetFilter builds a new expression owned by the caller.
 */
#include "HbFilter.h"

#include <functional>

namespace
{

template <class Operator, class T>
std::unique_ptr<HbUIFilterExpression<bool>> compareGetter(HbUIFilterGetter<T> getter, const T& value)
{
    // The getter is the left operand and the fixed value the right, so an ordering operator reads
    // as item against limit.
    return HbUIFilterExpressionCreate(HbUIFilterOperationBinary<Operator, T, T>(
        Operator(), HbUIFilterExpressionContents<T, HbUIFilterGetter<T>>(getter), HbUIFilterExpressionValue<T>(value)));
}

} // namespace

HbFilterRating::HbFilterRating(HbRateFilter value) : m_ranking(hbRankingUnrated), m_exact(true)
{
    if (value == -1)
    {
        m_exact = false;
    }
    else if (value >= 1 && value <= 5)
    {
        // Values 1 to 5 ask for exactly ranking 0 to 4. Values 6 to 9 ask for at least ranking 0
        // to 3, so 8 matches ranking 2 and above. Other values, except -1, keep the exact match
        // with hbRankingUnrated.
        m_ranking = value - 1;
    }
    else if (value >= 6 && value <= 9)
    {
        m_ranking = value - 6;
        m_exact = false;
    }
}

std::unique_ptr<HbUIFilterExpression<bool>> HbFilterRating::GetFilter() const
{
    if (m_exact)
        return compareGetter<std::equal_to<HbRanking>>(&HbContents::GetRanking, m_ranking);
    return compareGetter<std::greater_equal<HbRanking>>(&HbContents::GetRanking, m_ranking);
}

std::unique_ptr<HbUIFilterExpression<bool>> HbFilterModelName::GetFilter() const
{
    return compareGetter<MatchString>(&HbContents::GetModel, m_name);
}

std::unique_ptr<HbUIFilterExpression<bool>> HbFilterLensName::GetFilter() const
{
    return compareGetter<MatchString>(&HbContents::GetLensName, m_name);
}

// Bits other than the three colours are dropped.
HbFilterLabel::HbFilterLabel(HbLabelFilter value) : m_mask(value & (hbLabelRed | hbLabelGreen | hbLabelBlue))
{
}

std::unique_ptr<HbUIFilterExpression<bool>> HbFilterLabel::GetFilter() const
{
    return compareGetter<MatchLabelMask>(&HbContents::GetLabel, m_mask);
}

std::unique_ptr<HbUIFilterExpression<bool>> HbFilterFileTypeGroup::GetFilter() const
{
    // The main file's type only.
    HbUIFilterGetter<XpFileType> getter = &HbContents::GetFileType;
    // Spelled out because compareGetter needs one type for both operands, and here a file type
    // meets a group.
    return HbUIFilterExpressionCreate(HbUIFilterOperationBinary<MatchFileTypeGroup, XpFileType, XpFileTypeGroup>(
        MatchFileTypeGroup(), HbUIFilterExpressionContents<XpFileType, HbUIFilterGetter<XpFileType>>(getter),
        HbUIFilterExpressionValue<XpFileTypeGroup>(m_group)));
}
