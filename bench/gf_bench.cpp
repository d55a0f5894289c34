// The UI framework's benchmarks, one section per area of the framework. Figures are per pass; run with
// --benchmark_repetitions and report the median and the minimum with the load average.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "GfFlowLayout.h"
#include "GfLayout.h"
#include "GfTableLayout.h"

// ---------------------------------------------------------------------------------------------------
// Layouts: a container of leaf views, each of which keeps its rectangle and counts the changes, as a
// view's setFullRect does (an equal rectangle changes nothing).

namespace
{
using Rect = XpRectTemplate<long>;

class BenchLeaf : public IGfLayoutable
{
public:
    GfLayoutSize layoutGetRequirements(GfLayoutContext&) override
    {
        GfLayoutSize size = GfLayoutSize::unconstrained();
        size.m_current = m_rect.Size();
        size.m_min = XpSizeTemplate<long>(4, 4);
        size.m_preferred = XpSizeTemplate<long>(16, 12);
        return size;
    }
    bool layoutIsAcquirable() override { return true; }
    void layoutCommit(GfLayoutContext&, const Rect& rect) override
    {
        if (rect != m_rect)
        {
            m_rect = rect;
            ++m_changes;
        }
    }

    Rect m_rect;
    long m_changes = 0;
};

class BenchContainer : public IGfContainer
{
public:
    explicit BenchContainer(long children)
    {
        for (long i = 0; i < children; ++i)
        {
            m_children.emplace_back(new BenchLeaf);
        }
    }

    Rect getClientRect() override { return m_client; }
    long getChildCount() override { return static_cast<long>(m_children.size()); }
    bool isChild(const XpSharedPtr<GfView>&) override { return false; }
    long getChildIndex(const XpSharedPtr<GfView>&) override { return -1; }
    XpSharedPtr<GfView> getChild(long) override { return XpSharedPtr<GfView>(); }
    XpSharedPtr<IGfLayoutable> getChildLayoutable(long index) override
    {
        return m_children[static_cast<std::size_t>(index)];
    }

    Rect m_client = Rect(0, 0, 1600, 1200);
    std::vector<XpSharedPtr<BenchLeaf>> m_children;
};

constexpr long kGridSide = 100;

void writeGrid(GfTableLayout& layout, BenchContainer& container)
{
    GfTableLayoutEditor* edit = layout.editLayout();
    for (long r = 0; r < kGridSide; ++r)
    {
        edit->tr();
        for (long c = 0; c < kGridSide; ++c)
        {
            edit->td().setAsLeafView(container.m_children[static_cast<std::size_t>(r * kGridSide + c)]).tdEnd();
        }
        edit->trEnd();
    }
    layout.endEditLayout(edit);
}
} // namespace

// Every pass gets another client rectangle, so every leaf is measured, placed and handed a new rectangle.
static void BM_TableLayout_Grid100x100(benchmark::State& state)
{
    BenchContainer container(kGridSide * kGridSide);
    GfTableLayout layout;
    writeGrid(layout, container);
    long width = 1600;
    for (auto _ : state)
    {
        width = width == 1600 ? 1700 : 1600;
        container.m_client = Rect(0, 0, width, width * 3 / 4);
        layout.updateLayout(&container);
    }
    benchmark::DoNotOptimize(container.m_children.back()->m_changes);
}
BENCHMARK(BM_TableLayout_Grid100x100)->Unit(benchmark::kMillisecond);

static void BM_TableLayout_Grid100x100_Unchanged(benchmark::State& state)
{
    BenchContainer container(kGridSide * kGridSide);
    GfTableLayout layout;
    writeGrid(layout, container);
    layout.updateLayout(&container);
    const long changes = container.m_children.back()->m_changes;
    for (auto _ : state)
    {
        layout.updateLayout(&container);
    }
    if (container.m_children.back()->m_changes != changes)
    {
        state.SkipWithError("a rectangle changed");
    }
}
BENCHMARK(BM_TableLayout_Grid100x100_Unchanged)->Unit(benchmark::kMillisecond);

// Explicit elements (each acquired by pointer) or automatic ones (taken in child order).
static void BM_FlowLayout_10000(benchmark::State& state)
{
    const bool automatic = state.range(0) != 0;
    BenchContainer container(10000);
    GfFlowLayout layout(GfFlowLayout::FlowFromLeft);
    if (automatic)
    {
        layout.setAutoElements(-1, GfFlowLayout::AlignCenter, Rect(2, 0, 2, 0));
    }
    else
    {
        for (const auto& child : container.m_children)
        {
            layout.addSubElement(child, GfFlowLayout::AlignCenter, Rect(2, 0, 2, 0));
        }
    }
    for (auto _ : state)
    {
        layout.updateLayout(&container);
    }
    benchmark::DoNotOptimize(container.m_children.back()->m_changes);
}
BENCHMARK(BM_FlowLayout_10000)->ArgName("automatic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reference: accounting for n children by linear scans, as a context without indexes would: each
// acquisition scans the acquired list, then asks the container for its children until it finds the
// element.
static void BM_LayoutAcquire_LinearScans(benchmark::State& state)
{
    const long n = state.range(0);
    BenchContainer container(n);
    for (auto _ : state)
    {
        std::vector<IGfLayoutable*> acquired;
        for (long i = 0; i < n; ++i)
        {
            IGfLayoutable* element = container.m_children[static_cast<std::size_t>(i)].get();
            bool known = std::find(acquired.begin(), acquired.end(), element) != acquired.end();
            for (long j = 0; j < container.getChildCount() && !known; ++j)
            {
                known = container.getChildLayoutable(j).get() == element;
            }
            benchmark::DoNotOptimize(known);
            acquired.push_back(element);
        }
    }
}
BENCHMARK(BM_LayoutAcquire_LinearScans)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_LayoutAcquire_Indexed(benchmark::State& state)
{
    const long n = state.range(0);
    BenchContainer container(n);
    for (auto _ : state)
    {
        GfLayoutContext ctx(&container, container.m_client, false);
        for (long i = 0; i < n; ++i)
        {
            ctx.acquire(container.m_children[static_cast<std::size_t>(i)]);
        }
    }
}
BENCHMARK(BM_LayoutAcquire_Indexed)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
