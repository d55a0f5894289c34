/*
 * Keeps the flags and per-version selection of browser objects and hands each concrete type to the
 * matching Visit overload of a visitor. ModifyFlags and SetFlags both end in mirrorSelection,
 * which copies the selected state into the bit of the current version. Defaults for extra actions
 * answer zero until a derived type, such as the group, overrides them.
 */
#include "HbUIObject.h"

#include <algorithm>

#include "HbContents.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectVisitor.h"
#include "PictureVersion.h"

// A negative count leaves one entry; growing keeps the existing bits and adds unselected ones.
void VersionSelectedState::resize(long count)
{
    get().resize(count < 0 ? 1 : static_cast<std::size_t>(count), false);
}

void VersionSelectedState::Select(long index, bool on)
{
    std::vector<bool>& bits = get();
    // The unsigned cast turns a negative index into a huge one, so this single test rejects both
    // ends.
    if (static_cast<unsigned long>(index) < bits.size())
    {
        bits[static_cast<std::size_t>(index)] = on;
    }
}

bool VersionSelectedState::IsSelected() const
{
    const std::vector<bool>& bits = get();
    return std::find(bits.begin(), bits.end(), true) != bits.end();
}

void VersionSelectedState::clear()
{
    std::vector<bool>& bits = get();
    std::fill(bits.begin(), bits.end(), false);
}

HbUIObject::~HbUIObject() = default;

void HbUIObject::ResetAllFlagsAndActions()
{
    // Written directly, without mirrorSelection: the clear below drops the bits of all versions,
    // not just the current one.
    m_flags = 0;
    m_actionCode = 0;
    m_actionParam = 0;
    m_versionSelectedState.clear();
}

void HbUIObject::SetOtherAction(long, long, long)
{
}

long HbUIObject::GetOtherActionCode(long)
{
    return 0;
}

long HbUIObject::GetOtherActionParams(long)
{
    return 0;
}

void HbUIObject::ModifyFlags(long set, long clear, long toggle)
{
    // The order decides overlaps: flags 1 with set 6, clear 2, toggle 1 go 7, 5, 4. A bit in both
    // set and clear ends up clear.
    m_flags = ((m_flags | set) & ~clear) ^ toggle;
    mirrorSelection();
}

bool HbUIObject::ModifyFlagsAndCheck(long set, long clear, long toggle)
{
    const long old = m_flags;
    ModifyFlags(set, clear, toggle);
    return m_flags != old;
}

void HbUIObject::SetFlags(long flags)
{
    m_flags = flags;
    mirrorSelection();
}

void HbUIObject::mirrorSelection()
{
    m_versionSelectedState.Select(m_version, IsSelected());
}

void HbUIObjectWidget::Accepct(HbUIObjectVisitor& visitor)
{
    visitor.Visit(this);
}

HbUIObjectContents::HbUIObjectContents(const XpSharedPtr<HbContents>& contents) : m_contents(contents)
{
}

HbUIObjectContents::~HbUIObjectContents() = default;

void HbUIObjectContents::Accepct(HbUIObjectVisitor& visitor)
{
    visitor.Visit(this);
}

HbCTP HbUIObjectContents::GetCTP() const
{
    return m_contents ? m_contents->GetCTP() : HbCTP();
}

// Looked up on first need, then kept; a failed lookup leaves the text empty, so the next call
// tries again. Version 0 or below is never looked up.
XpStringT<char> HbUIObjectContents::GetVersionDateTime()
{
    if (GetVersion() <= 0 || !m_versionDateTime.IsEmpty() || !m_contents)
    {
        return m_versionDateTime;
    }
    const auto versions = m_contents->GetReadOnlyPicVersionMgr();
    if (!versions)
    {
        return m_versionDateTime;
    }
    if (GetVersion() >= static_cast<long>(versions->GetNumPicVersion()))
    {
        return m_versionDateTime;
    }
    if (const auto* version = versions->GetVersionByIndex(static_cast<unsigned int>(GetVersion())))
    {
        m_versionDateTime = version->GetDateTimeModified();
    }
    return m_versionDateTime;
}

HbUIObjectButton::HbUIObjectButton() = default;

HbUIObjectButton::~HbUIObjectButton() = default;

void HbUIObjectButton::Accepct(HbUIObjectVisitor& visitor)
{
    visitor.Visit(this);
}

HbUIObjectGroup::HbUIObjectGroup() = default;

HbUIObjectGroup::~HbUIObjectGroup() = default;

long HbUIObjectGroup::GetOtherActionCode(long kind)
{
    return kind == hbUIOtherActionContext ? hbUIGroupContextAction : HbUIObject::GetOtherActionCode(kind);
}

long HbUIObjectGroup::GetOtherActionParams(long kind)
{
    return kind == hbUIOtherActionContext ? 0 : HbUIObject::GetOtherActionParams(kind);
}

void HbUIObjectGroup::Accepct(HbUIObjectVisitor& visitor)
{
    visitor.Visit(this);
}
