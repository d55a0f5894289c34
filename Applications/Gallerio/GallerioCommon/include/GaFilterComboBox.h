#pragma once

// The pop-up of the thumbnail bar that chooses the filter group: no filter, one of ten rating filters, an
// unknown or a named camera model, an unknown or a named lens. A choice edits the controller's filter
// group; every change of the group rebuilds the entries from the items' names and shows the group. The
// pop-up is driven by that value alone: a rebuild never reports a choice, and nothing re-selects an
// entry by its title. Main thread only.

#include "GfComboBox.h"
#include "GfEvent.h"
#include "HbFilter.h"

class GaFilterComboBox : public GfComboBox
{
public:
    explicit GaFilterComboBox(GfValue<FilterGroupInfo, false, false>& filterGroup);
    ~GaFilterComboBox() override;

    void updateFilterItem();
    void setFilterItem();
    void updateFromFilter();
    void updateFilter(const long& index);

    bool IsClearItemIndex(long index) const { return index == 0; }
    bool IsRatingItemIndex(long index) const { return index >= m_firstRatingIndex && index < m_unknownModelIndex; }
    bool IsUnknwonModelNameItemIndex(long index) const { return index == m_unknownModelIndex; }
    bool IsModelNameItemIndex(long index) const { return index >= m_firstModelIndex && index < m_unknownLensIndex; }
    bool IsUnknwonLensNameItemIndex(long index) const { return index == m_unknownLensIndex; }
    bool IsLensNameNameItemIndex(long index) const { return index >= m_firstLensIndex; }

    long firstRatingIndex() const { return m_firstRatingIndex; }
    long unknownModelIndex() const { return m_unknownModelIndex; }
    long firstModelIndex() const { return m_firstModelIndex; }
    long unknownLensIndex() const { return m_unknownLensIndex; }
    long firstLensIndex() const { return m_firstLensIndex; }

    // The rating filter value of each rating entry, in menu order.
    static constexpr long kRatingValues[10] = {0, 6, 7, 8, 9, 1, 2, 3, 4, 5};

protected:
    void privateHandleFinishCreate() override;
    // The frame only: the entry shown is the filter group's, never one found by the caption.
    void privateHandleValidate() override;

private:
    GfValue<FilterGroupInfo, false, false> m_filterGroup;
    long m_firstRatingIndex = 0;
    long m_unknownModelIndex = 0;
    long m_firstModelIndex = 0;
    long m_unknownLensIndex = 0;
    long m_firstLensIndex = 0;
};
