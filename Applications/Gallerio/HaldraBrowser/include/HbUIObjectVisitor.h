#pragma once

#include <vector>

#include "XpGeometry.h"

class HbUIObject;
class HbUIObjectButton;
class HbUIObjectComposite;
class HbUIObjectContents;
class HbUIObjectGroup;
class HbUIObjectWidget;

// A walk over the tree. Every typed Visit forwards to Visit(HbUIObject*), so a visitor that overrides
// only that one sees every kind.
class HbUIObjectVisitor
{
public:
    virtual ~HbUIObjectVisitor();
    virtual void Visit(HbUIObject* object);
    virtual void Visit(HbUIObjectComposite* object);
    virtual void Visit(HbUIObjectContents* object);
    virtual void Visit(HbUIObjectGroup* object);
    virtual void Visit(HbUIObjectWidget* object);
    virtual void Visit(HbUIObjectButton* object);
    // A visitor that never adds or removes a child lets the walk skip holding each child for its visit.
    virtual bool LeavesChildListsAlone() const { return false; }
};

// Thrown, as a bare number, by a move visitor that meets a widget.
constexpr long hbUIErrorWidgetNotMovable = 37;

// One animation step: every object jumps to its destination. The accumulator ORs every coordinate
// difference (and 1 for an alpha change): IsFastMoved tells apart anything but steps of 0 or +1.
class HbUIMoveVisitor : public HbUIObjectVisitor
{
public:
    using HbUIObjectVisitor::Visit;
    void Visit(HbUIObject* object) override;
    void Visit(HbUIObjectWidget* object) override;
    bool LeavesChildListsAlone() const override { return true; }

    void ClearMoved() { m_moved = 0; }
    bool IsMoved() const { return m_moved != 0; }
    bool IsFastMoved() const { return static_cast<unsigned long>(m_moved) > 1; }

private:
    long m_moved = 0;
};

// Offsets the destination rectangles; the current ones follow with the next move step.
class HbUIOffsetMoveVisitor : public HbUIObjectVisitor
{
public:
    HbUIOffsetMoveVisitor(long dx, long dy) : m_dx(dx), m_dy(dy) {}

    using HbUIObjectVisitor::Visit;
    void Visit(HbUIObject* object) override;
    bool LeavesChildListsAlone() const override { return true; }

private:
    long m_dx;
    long m_dy;
};

// Applies one set/clear/toggle to every object, composites included, and counts the changed ones.
class HbUIModifyFlagsVisitor : public HbUIObjectVisitor
{
public:
    HbUIModifyFlagsVisitor(long set, long clear, long toggle) : m_set(set), m_clear(clear), m_toggle(toggle)
    {
    }

    using HbUIObjectVisitor::Visit;
    void Visit(HbUIObject* object) override;

    bool IsModified() const { return m_modified != 0; }
    long GetModifiedCount() const { return m_modified; }

private:
    long m_set;
    long m_clear;
    long m_toggle;
    long m_modified = 0;
};

// Hit-test flags: the low word selects the kinds tested, the high bits add conditions.
enum : long
{
    hbUIHitKindObject = 0x1, // plain objects and group headers
    hbUIHitKindComposite = 0x2,
    hbUIHitKindContents = 0x4,
    hbUIHitKindWidget = 0x8,
    hbUIHitKindButton = 0x80,
    hbUIHitKindMask = 0xFFFF,
    hbUIHitVisibleOnly = 0x1000000,
    hbUIHitSelectableOnly = 0x2000000,
    hbUIHitWholeArea = 0x4000000,
    hbUIHitWithAction = 0x8000000,
    hbUIHitWithOtherAction400 = 0x10000000,
    hbUIHitWithOtherAction800 = 0x20000000,
    hbUIHitWithOtherAction1000 = 0x40000000,
    hbUIHitDefaultFlags = hbUIHitVisibleOnly | hbUIHitKindContents,
};

// The conditions of the flags' high bits that an object meets beside the geometry (the whole-area
// bit excepted), checked in a fixed order.
bool HbUIHitConditionsHold(long flags, HbUIObject& object);

// Collects, in visiting order, the objects whose destination rectangle holds a point (right and bottom
// exclusive) or meets an area, among the kinds and conditions of its flags. Holds no references.
class HbUIHitTestVisitor : public HbUIObjectVisitor
{
public:
    // Tests nothing until SetPoint or SetArea.
    HbUIHitTestVisitor() = default;
    explicit HbUIHitTestVisitor(const XpPointTemplate<long>& point);
    explicit HbUIHitTestVisitor(const XpRectTemplate<long>& area);

    void SetPoint(const XpPointTemplate<long>& point);
    void SetArea(const XpRectTemplate<long>& area);
    void SetFlags(long flags) { m_flags = flags; }
    long GetFlgas() const { return m_flags; }

    long GetHitObjectsCount() const { return static_cast<long>(m_hitObjects.size()); }
    HbUIObject* GetHitObjects(long index) const { return m_hitObjects.at(static_cast<std::size_t>(index)); }
    // Null when nothing was hit.
    HbUIObject* GetFirstHitObject() const { return m_hitObjects.empty() ? nullptr : m_hitObjects.front(); }

    void Visit(HbUIObject* object) override;
    void Visit(HbUIObjectComposite* object) override;
    void Visit(HbUIObjectContents* object) override;
    void Visit(HbUIObjectGroup* object) override;
    void Visit(HbUIObjectWidget* object) override;
    void Visit(HbUIObjectButton* object) override;

private:
    using Test = void (HbUIHitTestVisitor::*)(HbUIObject* object, long kind);

    void test(HbUIObject* object, long kind);
    void hitTestPoint(HbUIObject* object, long kind);
    void hitTestArea(HbUIObject* object, long kind);
    // The conditions after the geometry, shared by both tests.
    bool passesConditions(HbUIObject& object) const;

    long m_mode = 0; // 0 point, 1 area
    long m_flags = hbUIHitDefaultFlags;
    XpPointTemplate<long> m_point;
    XpRectTemplate<long> m_area;
    std::vector<HbUIObject*> m_hitObjects;
    Test m_test = nullptr;
};
