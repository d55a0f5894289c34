#pragma once

#include <vector>

#include "GfEvent.h"
#include "XpGeometry.h"

class HbUIObjectVisitor;

// Flag bits of a UI object.
enum : long
{
    hbUIObjectSelected = 0x1,
    hbUIObjectHot = 0x4,
    hbUIObjectFocused = 0x8,
    hbUIObjectFilteredOut = 0x10,
    hbUIObjectDragTarget = 0x20,
    hbUIObjectSelectable = 0x100,
    hbUIObjectActsOnPress = 0x200,
    hbUIObjectGroupHeader = 0x400,
    hbUIObjectDoubleClickOtherAction = 0x1000,
    hbUIObjectSelectedWhilePressed = 0x2000,
    hbUIObjectRightPressOtherAction = 0x4000,
};

// Kinds of the further action codes an object may expose.
enum : long
{
    hbUIOtherActionContext = 0x400,
    hbUIOtherAction800 = 0x800,
    hbUIOtherActionDoubleClick = 0x1000,
};

// One selected bit per picture version of an item. The item's own object and its version objects share
// one cell, so whichever of them is selected marks the bit of its version. Bits change in place through
// get(): nobody listens for single bits.
class VersionSelectedState : public GfValue<std::vector<bool>, false, true>
{
public:
    VersionSelectedState() = default;

    // A negative count gives one bit.
    void resize(long count);
    // Any index outside the vector (the item's own -1 included) changes nothing.
    void Select(long index, bool on);
    bool IsSelected() const;
    void clear();
};

// A node of a view's tree: where the arranger wants it (destination) and where it is drawn now
// (current), its flag bits and the action it posts when activated. No lock of its own: the owning view
// or display style serialises every walk and change.
class HbUIObject
{
public:
    HbUIObject() = default;
    virtual ~HbUIObject();
    HbUIObject(const HbUIObject&) = delete;
    HbUIObject& operator=(const HbUIObject&) = delete;

    // Clears the flags, the action and every version bit.
    virtual void ResetAllFlagsAndActions();
    // The base has no other actions: 0 for every kind.
    virtual void SetOtherAction(long kind, long code, long param);
    virtual long GetOtherActionCode(long kind);
    virtual long GetOtherActionParams(long kind);
    virtual void Accepct(HbUIObjectVisitor& visitor) = 0;
    virtual bool HasChildren() const { return false; }

    // Asks for the cache lines a walk reads of this object (its table pointer, the rectangles and the
    // alphas). Lists are sorted, not allocated, in screen order, so a walk over thousands of objects
    // otherwise waits on memory at every one.
    void PrefetchForWalk() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_dstRect);
        __builtin_prefetch(&m_curAlpha);
    }

    XpRectTemplate<long>& GetDstRect() { return m_dstRect; }
    const XpRectTemplate<long>& GetDstRect() const { return m_dstRect; }
    void SetDstRect(const XpRectTemplate<long>& rect) { m_dstRect = rect; }
    long GetDstAlpha() const { return m_dstAlpha; }
    void SetDstAlpha(long alpha) { m_dstAlpha = alpha; }
    XpRectTemplate<long>& GetCurRect() { return m_curRect; }
    const XpRectTemplate<long>& GetCurRect() const { return m_curRect; }
    void SetCurRect(const XpRectTemplate<long>& rect) { m_curRect = rect; }
    long GetCurAlpha() const { return m_curAlpha; }
    void SetCurAlpha(long alpha) { m_curAlpha = alpha; }

    bool IsVisible() const { return m_dstAlpha > 0; }

    long GetFlags() const { return m_flags; }
    // True when any bit of mask is set.
    bool CheckFlags(long mask) const { return (m_flags & mask) != 0; }
    bool IsSelected() const { return CheckFlags(hbUIObjectSelected); }
    bool IsDragTarget() const { return CheckFlags(hbUIObjectDragTarget); }
    bool IsFilteredVisible() const { return !CheckFlags(hbUIObjectFilteredOut); }

    // flags = ((flags | set) & ~clear) ^ toggle: clear wins over set, the toggle comes last. The
    // selected bit is then mirrored into the version bit of this object.
    void ModifyFlags(long set, long clear, long toggle);
    // As ModifyFlags; true when the flags changed.
    bool ModifyFlagsAndCheck(long set, long clear, long toggle);
    void SetFlags(long flags);
    void Select(bool on)
    {
        on ? ModifyFlags(hbUIObjectSelected, 0, 0) : ModifyFlags(0, hbUIObjectSelected, 0);
    }
    void ToggleSelection() { ModifyFlags(0, 0, hbUIObjectSelected); }
    void DragTarget(bool on)
    {
        on ? ModifyFlags(hbUIObjectDragTarget, 0, 0) : ModifyFlags(0, hbUIObjectDragTarget, 0);
    }

    void SetAction(long code, long param)
    {
        m_actionCode = code;
        m_actionParam = param;
    }
    // 0: the object posts nothing.
    long GetActionCode() const { return m_actionCode; }
    long GetActionParam() const { return m_actionParam; }

    // The picture version the object stands for; -1 for an item's own object.
    long GetVersion() const { return m_version; }
    void SetVersion(long version) { m_version = version; }
    VersionSelectedState& GetVersionSelectedState() { return m_versionSelectedState; }
    const VersionSelectedState& GetVersionSelectedState() const { return m_versionSelectedState; }

private:
    void mirrorSelection();

    VersionSelectedState m_versionSelectedState;
    long m_flags = 0;
    long m_actionCode = 0;
    long m_actionParam = 0;
    XpRectTemplate<long> m_dstRect;
    long m_dstAlpha = 0;
    XpRectTemplate<long> m_curRect;
    long m_curAlpha = 0;
    long m_version = -1;
};

// A kind that the visitor interface names; nothing of this kind is made by the browser.
class HbUIObjectWidget : public HbUIObject
{
public:
    void Accepct(HbUIObjectVisitor& visitor) override;
};
