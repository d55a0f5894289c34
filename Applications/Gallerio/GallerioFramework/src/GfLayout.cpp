/*
 * Runs layouts over a container's children, either to measure or to place them, with the same
 * doLayout for both. A GfLayoutContext carries the bounds, the requirement being built, a commit
 * flag and the record of children already acquired. Layouts acquire a child, work out its
 * rectangle and commit it; commit does nothing while measuring. Nested layouts share the context
 * by pushing their own output state and popping it afterwards. A measuring pass also rolls back
 * the children it acquired, so that the placing pass can take them again.
 */
#include "GfLayout.h"

#include <algorithm>

#include "XpDebugHooks.h"

namespace
{
bool isSet(long component)
{
    return component >= 0;
}

// The minimum is applied last and so wins a conflict: value 50 with maximum 30 and minimum 40
// becomes 30, then 40. Unset limits are ignored.
long clampComponent(long value, long max, long min)
{
    if (isSet(max) && value > max)
    {
        value = max;
    }
    if (isSet(min) && value < min)
    {
        value = min;
    }
    return value;
}

// Used for maxima: if either side has no upper limit, the sum has none either.
long sumIfBoth(long a, long b)
{
    return isSet(a) && isSet(b) ? a + b : -1;
}

// An unset side does not count: 20 and -1 give 20, and only two unset sides give -1.
long sumOfSet(long a, long b)
{
    if (isSet(a) && isSet(b))
    {
        return a + b;
    }
    return isSet(a) ? a : (isSet(b) ? b : -1);
}

long smallerOfSet(long a, long b)
{
    if (isSet(a) && isSet(b))
    {
        return std::min(a, b);
    }
    return isSet(a) ? a : (isSet(b) ? b : -1);
}

long largerOfSet(long a, long b)
{
    if (isSet(a) && isSet(b))
    {
        return std::max(a, b);
    }
    return isSet(a) ? a : (isSet(b) ? b : -1);
}

template <class Combine>
XpSizeTemplate<long> combine(const XpSizeTemplate<long>& a, const XpSizeTemplate<long>& b, Combine how)
{
    return XpSizeTemplate<long>(how(a.w, b.w), how(a.h, b.h));
}
} // namespace

XpSizeTemplate<long> GfLayoutSize::fitSize(const XpSizeTemplate<long>& size) const
{
    return XpSizeTemplate<long>(clampComponent(size.w, m_max.w, m_min.w), clampComponent(size.h, m_max.h, m_min.h));
}

// Adds up width and height alike, so a caller stacking along one axis has to treat the other axis
// separately.
GfLayoutSize GfLayoutSize::unionWith(const GfLayoutSize& other) const
{
    return GfLayoutSize(combine(m_current, other.m_current, sumOfSet), combine(m_max, other.m_max, sumIfBoth),
                        combine(m_min, other.m_min, sumOfSet), combine(m_preferred, other.m_preferred, sumOfSet));
}

// Yields limits that suit both sizes: the larger minimum and the smaller maximum.
GfLayoutSize GfLayoutSize::intersectionWith(const GfLayoutSize& other) const
{
    return GfLayoutSize(combine(m_current, other.m_current, largerOfSet), combine(m_max, other.m_max, smallerOfSet),
                        combine(m_min, other.m_min, largerOfSet),
                        combine(m_preferred, other.m_preferred, largerOfSet));
}

GfLayoutContext::GfLayoutContext(IGfContainer* container, const XpRectTemplate<long>& bounds, bool commit)
    : m_container(container), m_bounds(bounds), m_requirement(GfLayoutSize::unconstrained()), m_commit(commit)
{
}

GfLayoutContext::~GfLayoutContext()
{
    // Measuring passes stay quiet; the count of children left out matters only when positions are
    // applied.
    if (m_commit && m_container != nullptr)
    {
        const long children = m_container->getChildCount();
        const long acquired = getAcquiredCount();
        if (acquired < children)
        {
            _XpTrace("Layout Warning: Only %d of %d children were processed.", static_cast<int>(acquired),
                     static_cast<int>(children));
        }
    }
}

long GfLayoutContext::getUnacquiredCount() const
{
    const long children = m_container != nullptr ? m_container->getChildCount() : 0;
    return children - getAcquiredCount();
}

bool GfLayoutContext::isAcquired(IGfLayoutable* element) const
{
    return m_acquiredIndex.find(element) != m_acquiredIndex.end();
}

// The first call indexes the children by pointer so that later checks avoid a scan. The index is
// not refreshed afterwards, so the container's children should not change while this context is in
// use.
bool GfLayoutContext::isControl(IGfLayoutable* element)
{
    if (m_container == nullptr)
    {
        return false;
    }
    if (!m_childrenIndexed)
    {
        const long count = m_container->getChildCount();
        m_children.reserve(static_cast<std::size_t>(std::max(count, 0L)));
        for (long i = 0; i < count; ++i)
        {
            m_children.insert(m_container->getChildLayoutable(i).get());
        }
        m_childrenIndexed = true;
    }
    return m_children.find(element) != m_children.end();
}

// Keeps the ordered list and the per-pointer count in step. A count is needed because acquire
// still records an element it has just reported as a duplicate.
void GfLayoutContext::addAcquired(IGfLayoutable* element)
{
    if (m_acquired.empty() && m_container != nullptr)
    {
        const long count = m_container->getChildCount();
        if (count > 0)
        {
            m_acquired.reserve(static_cast<std::size_t>(count));
            m_acquiredIndex.reserve(static_cast<std::size_t>(count));
        }
    }
    m_acquired.push_back(element);
    ++m_acquiredIndex[element];
}

// Null elements and those that are not acquirable are passed over without a report. A duplicate or
// a foreign element is reported, and still recorded if the assertion lets execution go on.
void GfLayoutContext::acquire(const XpSharedPtr<IGfLayoutable>& element)
{
    if (!element || !element->layoutIsAcquirable())
    {
        return;
    }
    IGfLayoutable* raw = element.get();
    if (isAcquired(raw))
    {
        _XpTrace("Layout Error: Child already processed.");
        XP_ASSERT(false);
    }
    if (!isControl(raw))
    {
        _XpTrace("Layout Error: Control is not a child.");
        XP_ASSERT(false);
    }
    addAcquired(raw);
}

// The cursor moves forward past children that were acquired explicitly. Running out is reported
// and returns null, which the layouts use to end their loops.
XpSharedPtr<IGfLayoutable> GfLayoutContext::acquireNext()
{
    const long count = m_container != nullptr ? m_container->getChildCount() : 0;
    while (m_nextChild < count)
    {
        XpSharedPtr<IGfLayoutable> child = m_container->getChildLayoutable(m_nextChild);
        ++m_nextChild;
        if (!isAcquired(child.get()))
        {
            addAcquired(child.get());
            return child;
        }
    }
    _XpTrace("Layout Error: No more children.");
    XP_ASSERT(false);
    return XpSharedPtr<IGfLayoutable>();
}

void GfLayoutContext::commit(const XpSharedPtr<IGfLayoutable>& element, const XpRectTemplate<long>& rect)
{
    if (m_commit && element)
    {
        element->layoutCommit(*this, rect);
    }
}

// Installs the nested state and returns the old one for popOutput. Both calls must get the same
// withAcquired value: popping with true after pushing with false would restore an empty acquired
// list.
GfLayoutContext::LayoutOutput GfLayoutContext::pushOutput(const LayoutOutput& output, bool withAcquired)
{
    LayoutOutput saved;
    saved.m_requirement = m_requirement;
    saved.m_bounds = m_bounds;
    saved.m_commit = m_commit;
    if (withAcquired)
    {
        saved.m_nextChild = m_nextChild;
        saved.m_acquired = m_acquired;
    }
    m_bounds = output.m_bounds;
    m_requirement = output.m_requirement;
    m_commit = output.m_commit;
    return saved;
}

// Restores the outer state and returns the nested one, which is how a measured requirement gets
// back to the caller.
GfLayoutContext::LayoutOutput GfLayoutContext::popOutput(const LayoutOutput& saved, bool withAcquired)
{
    LayoutOutput nested;
    nested.m_requirement = m_requirement;
    nested.m_bounds = m_bounds;
    nested.m_commit = m_commit;
    m_bounds = saved.m_bounds;
    m_requirement = saved.m_requirement;
    m_commit = saved.m_commit;
    if (withAcquired)
    {
        m_nextChild = saved.m_nextChild;
        const std::size_t keep = saved.m_acquired.size();
        // A nested pass only appends, so the saved list is normally a prefix of the current one and only
        // the tail leaves the index.
        if (keep <= m_acquired.size() && std::equal(saved.m_acquired.begin(), saved.m_acquired.end(), m_acquired.begin()))
        {
            forgetAcquiredFrom(keep);
        }
        else
        {
            m_acquired = saved.m_acquired;
            rebuildAcquiredIndex();
        }
    }
    return nested;
}

// Lowers the count for each dropped entry and erases it at zero. For the list A, B, A cut to one
// entry, B leaves the index while A goes from 2 to 1.
void GfLayoutContext::forgetAcquiredFrom(std::size_t count)
{
    for (std::size_t i = count; i < m_acquired.size(); ++i)
    {
        const auto found = m_acquiredIndex.find(m_acquired[i]);
        if (--found->second == 0)
        {
            m_acquiredIndex.erase(found);
        }
    }
    m_acquired.resize(count);
}

void GfLayoutContext::rebuildAcquiredIndex()
{
    m_acquiredIndex.clear();
    for (IGfLayoutable* element : m_acquired)
    {
        ++m_acquiredIndex[element];
    }
}

void GfLayout::updateLayout(IGfContainer* container)
{
    GfLayoutContext ctx(container, container->getClientRect(), true);
    doLayout(ctx);
}

GfLayoutSize GfLayout::getSizeRequirements(IGfContainer* container)
{
    GfLayoutContext ctx(container, container->getClientRect(), false);
    doLayout(ctx);
    return ctx.getCurrentSizeRequirement();
}

// The acquired record is not saved here, so children taken by the nested layout stay taken and the
// outer layout will not hand them out again.
void GfLayout::updateSubLayout(GfLayoutContext& ctx, const XpRectTemplate<long>& rect)
{
    GfLayoutContext::LayoutOutput output;
    output.m_bounds = rect;
    output.m_requirement = GfLayoutSize::unconstrained();
    output.m_commit = true;
    const GfLayoutContext::LayoutOutput saved = ctx.pushOutput(output, false);
    doLayout(ctx);
    ctx.popOutput(saved, false);
}

// The acquired record is saved and restored, since measuring must leave the children free for the
// commit that follows.
GfLayoutSize GfLayout::getSubSizeRequirements(GfLayoutContext& ctx, const XpRectTemplate<long>& rect)
{
    GfLayoutContext::LayoutOutput output;
    output.m_bounds = rect;
    output.m_requirement = GfLayoutSize::unconstrained();
    output.m_commit = false;
    const GfLayoutContext::LayoutOutput saved = ctx.pushOutput(output, true);
    doLayout(ctx);
    return ctx.popOutput(saved, true).m_requirement;
}

GfLayoutSize GfSubLayout::layoutGetRequirements(GfLayoutContext& ctx)
{
    if (!m_layout)
    {
        return GfLayoutSize::unconstrained();
    }
    return m_layout->getSubSizeRequirements(ctx, m_fullRect);
}

void GfSubLayout::layoutCommit(GfLayoutContext& ctx, const XpRectTemplate<long>& rect)
{
    // Stored even without a nested layout; the next layoutGetRequirements measures inside this
    // rectangle.
    m_fullRect = rect;
    if (m_layout)
    {
        m_layout->updateSubLayout(ctx, rect);
    }
}
