#pragma once

#include "HbUIObject.h"
#include "XpString.h"

// The action a group header posts for its context menu.
constexpr long hbUIGroupContextAction = 29;

// The header of one group of sorted objects: where the group starts among them, how many it holds, how
// many of those pass the filter, and its title. A right press on it asks for the group's context menu.
class HbUIObjectGroup : public HbUIObject
{
public:
    HbUIObjectGroup();
    ~HbUIObjectGroup() override;

    // Kind 0x400 answers 29 with parameter 0; every other kind 0.
    long GetOtherActionCode(long kind) override;
    long GetOtherActionParams(long kind) override;
    void Accepct(HbUIObjectVisitor& visitor) override;

    void SetIndex(long index) { m_index = index; }
    long GetIndex() const { return m_index; }
    void IncrementSize() { ++m_size; }
    // Also sets the visible size.
    void SetSize(long size)
    {
        m_size = size;
        m_visibleSize = size;
    }
    long GetSize() const { return m_size; }
    void SetVisibleSize(long size) { m_visibleSize = size; }
    long GetVisibleSize() const { return m_visibleSize; }
    void SetTitle(const XpStringT<char>& title) { m_title = title; }
    const XpStringT<char>& GetTitle() const { return m_title; }

private:
    long m_index = 0;
    long m_size = 0;
    long m_visibleSize = 0;
    XpStringT<char> m_title;
};
