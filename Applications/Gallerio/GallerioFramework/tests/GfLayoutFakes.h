#pragma once

// Stand-ins for views and containers in headless layout tests: a layoutable answers a given requirement
// and records every rectangle committed to it; a container holds such layoutables as its children.

#include <utility>
#include <vector>

#include "GfLayout.h"

namespace gftest
{

using Rect = XpRectTemplate<long>;

inline GfLayoutSize preferredSize(long w, long h)
{
    GfLayoutSize size = GfLayoutSize::unconstrained();
    size.m_preferred = XpSizeTemplate<long>(w, h);
    return size;
}

class FakeLayoutable : public IGfLayoutable
{
public:
    explicit FakeLayoutable(const GfLayoutSize& requirement = GfLayoutSize::unconstrained(), bool acquirable = true)
        : m_requirement(requirement), m_acquirable(acquirable)
    {
    }

    GfLayoutSize layoutGetRequirements(GfLayoutContext&) override
    {
        ++m_measured;
        return m_requirement;
    }
    bool layoutIsAcquirable() override { return m_acquirable; }
    void layoutCommit(GfLayoutContext&, const Rect& rect) override { m_commits.push_back(rect); }

    // The last committed rectangle; empty when none was.
    Rect last() const { return m_commits.empty() ? Rect() : m_commits.back(); }

    GfLayoutSize m_requirement;
    bool m_acquirable;
    long m_measured = 0;
    std::vector<Rect> m_commits;
};

class FakeContainer : public IGfContainer
{
public:
    explicit FakeContainer(const Rect& client = Rect(0, 0, 100, 100)) : m_client(client) {}

    XpSharedPtr<FakeLayoutable> add(const GfLayoutSize& requirement = GfLayoutSize::unconstrained())
    {
        XpSharedPtr<FakeLayoutable> child(new FakeLayoutable(requirement));
        m_children.push_back(child);
        return child;
    }

    Rect getClientRect() override { return m_client; }
    long getChildCount() override { return static_cast<long>(m_children.size()); }
    // The fakes are no views: the layout engine never asks for those.
    bool isChild(const XpSharedPtr<GfView>&) override { return false; }
    long getChildIndex(const XpSharedPtr<GfView>&) override { return -1; }
    XpSharedPtr<GfView> getChild(long) override { return XpSharedPtr<GfView>(); }
    XpSharedPtr<IGfLayoutable> getChildLayoutable(long index) override
    {
        return m_children[static_cast<std::size_t>(index)];
    }

    Rect m_client;
    std::vector<XpSharedPtr<FakeLayoutable>> m_children;
};

// Acquires the next `count` children and commits each the context's bounds: a minimal layout to drive
// the context directly.
class TakeNextLayout : public GfLayout
{
public:
    explicit TakeNextLayout(long count) : m_count(count) {}

    void doLayout(GfLayoutContext& ctx) override
    {
        for (long i = 0; i < m_count; ++i)
        {
            ctx.commit(ctx.acquireNext(), ctx.getBounds());
        }
        ctx.setSizeRequirements(preferredSize(m_count, m_count));
    }

    long m_count;
};

} // namespace gftest
