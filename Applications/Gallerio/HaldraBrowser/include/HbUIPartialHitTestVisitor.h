#pragma once

#include <vector>

#include "HbUIArranger.h"
#include "HbUIObjectVisitor.h"
#include "XpGeometry.h"

// Collects, in visiting order, the objects whose part rectangle (the area of a cell that one action
// answers for, such as a rating or a label) holds a point or meets an area, among the kinds and
// conditions of its flags (the hit-test flags of HbUIObjectVisitor.h). The draw visitor's callback maps
// an object's destination rectangle to that part for the arranger type and draw-contents mode.
// Hits are plain pointers, valid while the tree lives; a second walk appends to them.
class HbUIPartialHitTestVisitor : public HbUIObjectVisitor
{
public:
    using PartRectFunction = XpRectTemplate<long> (*)(hbUIArrangerType, hbUIDrawContentsMode,
                                                      const XpRectTemplate<long>&);

    // Tests nothing until SetPoint or SetArea.
    HbUIPartialHitTestVisitor() = default;
    HbUIPartialHitTestVisitor(const XpPointTemplate<long>& point, PartRectFunction partRect);
    HbUIPartialHitTestVisitor(const XpRectTemplate<long>& area, PartRectFunction partRect);

    void SetPoint(const XpPointTemplate<long>& point, PartRectFunction partRect);
    void SetArea(const XpRectTemplate<long>& area, PartRectFunction partRect);
    long GetFlgas() const { return m_flags; }
    HbUIPartialHitTestVisitor& SetFlags(long flags);
    HbUIPartialHitTestVisitor& SetUIArrangerType(hbUIArrangerType type);
    HbUIPartialHitTestVisitor& SetUIDrawContentsMode(hbUIDrawContentsMode mode);

    long GetHitObjectsCount() const { return static_cast<long>(m_hitObjects.size()); }
    HbUIObject* GetHitObjects(long index) const { return m_hitObjects.at(static_cast<std::size_t>(index)); }
    // Null when nothing was hit.
    HbUIObject* GetFirstHitObject() const { return m_hitObjects.empty() ? nullptr : m_hitObjects.front(); }

    void Visit(HbUIObject* object) override;
    void Visit(HbUIObjectComposite* object) override;
    void Visit(HbUIObjectContents* object) override;
    using HbUIObjectVisitor::Visit;
    void Visit(HbUIObjectWidget* object) override;
    void Visit(HbUIObjectButton* object) override;

private:
    using Test = void (HbUIPartialHitTestVisitor::*)(HbUIObject* object, long kind);

    void test(HbUIObject* object, long kind);
    void hitTestPoint(HbUIObject* object, long kind);
    void hitTestArea(HbUIObject* object, long kind);

    long m_mode = 0; // 0 point, 1 area
    long m_flags = hbUIHitDefaultFlags;
    XpPointTemplate<long> m_point;
    XpRectTemplate<long> m_area;
    hbUIArrangerType m_arrangerType{};
    hbUIDrawContentsMode m_drawContentsMode{};
    std::vector<HbUIObject*> m_hitObjects;
    Test m_test = nullptr;
    PartRectFunction m_partRect = nullptr;
};
