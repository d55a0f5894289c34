#pragma once

// The layout engine: a layout places the children of a container inside its client rectangle. One run is
// a pass over a GfLayoutContext; a measuring pass only computes the size requirement, a committing pass
// also hands each placed child its rectangle. A layout placed inside another (GfSubLayout) runs a nested
// pass on the same context.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "GfLayoutSize.h"
#include "IGfContainer.h"
#include "IGfLayoutable.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GfLayoutContext
{
public:
    // What a nested pass saves of the running one.
    struct LayoutOutput
    {
        GfLayoutSize m_requirement;
        XpRectTemplate<long> m_bounds;
        bool m_commit = false;
        long m_nextChild = 0;
        std::vector<IGfLayoutable*> m_acquired;
    };

    GfLayoutContext(IGfContainer* container, const XpRectTemplate<long>& bounds, bool commit);
    // A committing pass that left children unaccounted for traces a warning.
    ~GfLayoutContext();
    GfLayoutContext(const GfLayoutContext&) = delete;
    GfLayoutContext& operator=(const GfLayoutContext&) = delete;

    IGfContainer* getContainer() const { return m_container; }
    XpRectTemplate<long>& getBounds() { return m_bounds; }
    GfLayoutSize& getCurrentSizeRequirement() { return m_requirement; }
    void setSizeRequirements(const GfLayoutSize& requirement) { m_requirement = requirement; }
    bool isCommit() const { return m_commit; }

    long getAcquiredCount() const { return static_cast<long>(m_acquired.size()); }
    long getUnacquiredCount() const;

    bool isAcquired(IGfLayoutable* element) const;
    // Whether element is the layoutable face of one of the container's children.
    bool isControl(IGfLayoutable* element);
    void addAcquired(IGfLayoutable* element);

    // Records a child as accounted for; a second acquisition or a stranger is reported, and recorded anyway.
    void acquire(const XpSharedPtr<IGfLayoutable>& element);
    // The next child in the container's order not yet accounted for, now acquired; empty (and reported)
    // when none is left.
    XpSharedPtr<IGfLayoutable> acquireNext();
    // Places the element, in a committing pass only.
    void commit(const XpSharedPtr<IGfLayoutable>& element, const XpRectTemplate<long>& rect);

    // Enters a nested pass with output's bounds, requirement and commit flag; with withAcquired the
    // returned state also keeps the acquisitions, so popOutput can restore them.
    LayoutOutput pushOutput(const LayoutOutput& output, bool withAcquired);
    // Leaves a nested pass: returns its bounds, requirement and commit flag and restores saved's.
    LayoutOutput popOutput(const LayoutOutput& saved, bool withAcquired);

private:
    void forgetAcquiredFrom(std::size_t count);
    void rebuildAcquiredIndex();

    IGfContainer* m_container;
    XpRectTemplate<long> m_bounds;
    GfLayoutSize m_requirement;
    bool m_commit;
    long m_nextChild = 0;
    std::vector<IGfLayoutable*> m_acquired;

    // Per-pass indexes, so a pass over n children costs O(n), not O(n^2). An element acquired twice
    // counts twice.
    std::unordered_map<IGfLayoutable*, uint32_t> m_acquiredIndex;
    std::unordered_set<IGfLayoutable*> m_children;
    bool m_childrenIndexed = false;
};

class GfLayout
{
public:
    GfLayout() = default;
    GfLayout(const GfLayout&) = delete;
    GfLayout& operator=(const GfLayout&) = delete;
    virtual ~GfLayout() = default;

    // Runs one pass; ends with ctx.setSizeRequirements.
    virtual void doLayout(GfLayoutContext& ctx) = 0;

    // Committing pass over the container's children inside its client rectangle.
    void updateLayout(IGfContainer* container);
    // Measuring pass; the requirement the layout reported.
    GfLayoutSize getSizeRequirements(IGfContainer* container);

    // Committing nested pass inside rect: the children it places stay acquired for the outer layout.
    void updateSubLayout(GfLayoutContext& ctx, const XpRectTemplate<long>& rect);
    // Measuring nested pass: the acquisitions are left as they were.
    GfLayoutSize getSubSizeRequirements(GfLayoutContext& ctx, const XpRectTemplate<long>& rect);
};

// A whole layout placed like an element inside another layout.
class GfSubLayout : public IGfLayoutable
{
public:
    explicit GfSubLayout(const XpSharedPtr<GfLayout>& layout = XpSharedPtr<GfLayout>()) : m_layout(layout) {}

    void attachLayout(const XpSharedPtr<GfLayout>& layout) { m_layout = layout; }
    const XpRectTemplate<long>& getFullRect() const { return m_fullRect; }
    void setFullRect(const XpRectTemplate<long>& rect) { m_fullRect = rect; }

    // Measured inside the rectangle of the last commit.
    GfLayoutSize layoutGetRequirements(GfLayoutContext& ctx) override;
    // Never a child of the container.
    bool layoutIsAcquirable() override { return false; }
    void layoutCommit(GfLayoutContext& ctx, const XpRectTemplate<long>& rect) override;

private:
    XpRectTemplate<long> m_fullRect;
    XpSharedPtr<GfLayout> m_layout;
};
