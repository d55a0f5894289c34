/*
 * Checks the arithmetic on size requirements and the bookkeeping of a layout pass. A pass either
 * measures or commits; its context hands out the container's children, notes which were taken and
 * reports mistakes to the debug sink. A nested pass borrows the same context: its bounds, mode and
 * result are swapped in and out, and what it acquired stays acquired only if it commits. Layouts
 * built from lambdas let the tests look at the context in the middle of a pass.
 */
#include "GfLayout.h"

#include "GfLayoutFakes.h"
#include "XpDebugTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gftest::FakeContainer;
using gftest::FakeLayoutable;
using gftest::Rect;
using gftest::TakeNextLayout;

namespace
{
using Size = XpSizeTemplate<long>;

// The order is current, maximum, minimum, preferred, and -1 marks a component that is not set.
GfLayoutSize sizeOf(Size current, Size max, Size min, Size preferred)
{
    return GfLayoutSize(current, max, min, preferred);
}

// Runs body inside a pass over container, as a layout would.
template <class Body>
class LambdaLayout : public GfLayout
{
public:
    explicit LambdaLayout(Body body) : m_body(body) {}
    void doLayout(GfLayoutContext& ctx) override { m_body(ctx); }
    Body m_body;
};

// Deduces Body from the argument, since the type of a lambda cannot be written out. The layout
// holds a copy of the body, but whatever that captures by reference must outlive each pass.
template <class Body>
XpSharedPtr<GfLayout> makeLayout(Body body)
{
    return XpSharedPtr<GfLayout>(new LambdaLayout<Body>(body));
}
} // namespace

TEST(GfLayoutSizeTest, FitUnionAndIntersectionPerComponent)
{
    // The height has a minimum of 60 and no maximum, so 50 rises to 60 while 70 stays.
    const GfLayoutSize fit = sizeOf({0, 0}, {40, -1}, {45, 60}, {0, 0});
    EXPECT_TRUE(fit.fitSize({50, 50}) == Size(45, 60)); // the minimum beats a smaller maximum
    EXPECT_TRUE(fit.fitSize({30, 70}) == Size(45, 70));
    // Without limits nothing is clamped, not even a negative size.
    EXPECT_TRUE(GfLayoutSize::unconstrained().fitSize({-5, 7}) == Size(-5, 7));

    // Width: both set; height: one set (or neither for the maximum).
    const GfLayoutSize a = sizeOf({5, -1}, {100, -1}, {10, -1}, {20, 8});
    const GfLayoutSize b = sizeOf({6, 3}, {80, 9}, {30, 4}, {30, -1});
    // A union adds components that are set on both sides, 20 + 30 = 50, and otherwise takes the
    // one that is set, 8. The maximum is the exception: 9 and unset give unset, because a part
    // without a limit leaves the sum without one.
    const GfLayoutSize u = a.unionWith(b);
    EXPECT_TRUE(u.m_max == Size(180, -1));
    EXPECT_TRUE(u.m_min == Size(40, 4));
    EXPECT_TRUE(u.m_preferred == Size(50, 8));
    EXPECT_TRUE(u.m_current == Size(11, 3));
    EXPECT_EQ(sizeOf({}, {100, 0}, {}, {}).unionWith(sizeOf({}, {-1, 0}, {}, {})).m_max.w, -1);

    // An intersection keeps the stricter limit, the smaller maximum of 80 and the larger minimum
    // of 30. Preferred and current sizes take the larger value. Where one side is unset the other
    // counts, here for the maximum too, which gives 9.
    const GfLayoutSize i = a.intersectionWith(b);
    EXPECT_TRUE(i.m_max == Size(80, 9));
    EXPECT_TRUE(i.m_min == Size(30, 4));
    EXPECT_TRUE(i.m_preferred == Size(30, 8));
    EXPECT_TRUE(i.m_current == Size(6, 3));
    EXPECT_TRUE(GfLayoutSize::unconstrained().intersectionWith(GfLayoutSize::unconstrained()) ==
                GfLayoutSize::unconstrained());

    // The default is zero throughout, unlike unconstrained(), whose current size is -1 by -1.
    EXPECT_TRUE(GfLayoutSize() == sizeOf({0, 0}, {0, 0}, {0, 0}, {0, 0}));
}

// Mistakes do not stop a pass: the context reports them, asserts and carries on.
TEST(GfLayoutContextTest, AcquisitionRecordsAndReports)
{
    xptest::RecordingDebugSink sink;
    FakeContainer container;
    auto first = container.add();
    auto second = container.add();
    XpSharedPtr<IGfLayoutable> stranger(new FakeLayoutable);
    XpSharedPtr<IGfLayoutable> notAcquirable(new FakeLayoutable(GfLayoutSize::unconstrained(), false));
    XpSharedPtr<IGfLayoutable> sub(new GfSubLayout);

    GfLayoutContext ctx(&container, container.getClientRect(), false);
    EXPECT_TRUE(ctx.getCurrentSizeRequirement() == GfLayoutSize::unconstrained());
    ctx.acquire(first);
    // This one and the next say they cannot be acquired, so they are passed over without a record
    // or a report, although neither is a child of the container.
    ctx.acquire(sub);
    ctx.acquire(notAcquirable);
    EXPECT_EQ(ctx.getAcquiredCount(), 1);
    EXPECT_TRUE(sink.Traces().empty());

    ctx.acquire(first);
    ctx.acquire(stranger);
    EXPECT_EQ(sink.Traces(), (std::vector<std::string>{"Layout Error: Child already processed.",
                                                       "Layout Error: Control is not a child."}));
    EXPECT_EQ(sink.Assertions(), (std::vector<std::string>{"false", "false"}));
    EXPECT_EQ(ctx.getAcquiredCount(), 3); // both recorded anyway
    // Two children less three records, because the repeated child and the stranger count as well.
    EXPECT_EQ(ctx.getUnacquiredCount(), -1);
    EXPECT_TRUE(ctx.isControl(second.get()));
    EXPECT_FALSE(ctx.isControl(stranger.get()));
    EXPECT_FALSE(ctx.isAcquired(second.get()));

    // acquireNext skips the acquired first child, then runs out.
    sink.Clear();
    EXPECT_EQ(ctx.acquireNext().get(), second.get());
    // Besides the report, running out yields an empty pointer, on which a layout can end its loop.
    EXPECT_FALSE(ctx.acquireNext());
    EXPECT_EQ(sink.Traces(), std::vector<std::string>{"Layout Error: No more children."});
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"false"});
}

// The number of children taken is compared with the number present only when the pass commits.
// updateLayout runs such a pass and getSizeRequirements a measuring one, so the same layout serves
// both kinds of case.
TEST(GfLayoutContextTest, CommittingPassWarnsAboutChildrenLeftOut)
{
    struct Case
    {
        long taken;
        bool commit;
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {2, true, {"Layout Warning: Only 2 of 3 children were processed."}},
        {3, true, {}},
        {2, false, {}}, // a measuring pass never warns
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(Rect(1, 2, 30, 40));
        for (int i = 0; i < 3; ++i)
        {
            container.add();
        }
        TakeNextLayout layout(c.taken);
        if (c.commit)
        {
            layout.updateLayout(&container);
        }
        else
        {
            // The layout answers a size made from the number it took, and the loop below finds
            // that measuring committed no rectangle.
            EXPECT_TRUE(layout.getSizeRequirements(&container) == gftest::preferredSize(c.taken, c.taken));
        }
        EXPECT_EQ(sink.Traces(), c.traces) << c.taken << " " << c.commit;
        for (long i = 0; i < 3; ++i)
        {
            const auto& commits = container.m_children[static_cast<std::size_t>(i)]->m_commits;
            EXPECT_EQ(commits.size(), c.commit && i < c.taken ? 1u : 0u);
            if (!commits.empty())
            {
                EXPECT_TRUE(commits[0] == Rect(1, 2, 30, 40));
            }
        }
    }
}

// The sub-layout is measured and then committed within one outer pass, so its body runs twice.
// Measuring has to undo its acquisitions, or b would already be taken when the committing run asks
// for the next child.
TEST(GfLayoutContextTest, MeasuringNestedPassLeavesAcquisitionsAsTheyWere)
{
    xptest::RecordingDebugSink sink;
    FakeContainer container(Rect(0, 0, 200, 100));
    auto a = container.add();
    auto b = container.add();
    auto c = container.add();

    // The nested layout takes the next child and acquires a again (a duplicate, reported).
    auto nested = makeLayout([&](GfLayoutContext& ctx) {
        // The bounds matter only in the committing run. While measuring, the commit below places
        // nothing, as the single rectangle recorded for b shows at the end.
        EXPECT_FALSE(ctx.isCommit() && ctx.getBounds() != Rect(10, 0, 50, 20));
        ctx.commit(ctx.acquireNext(), ctx.getBounds());
        ctx.acquire(a);
        ctx.setSizeRequirements(gftest::preferredSize(7, 8));
    });
    XpSharedPtr<GfSubLayout> sub(new GfSubLayout(nested));
    sub->setFullRect(Rect(0, 0, 40, 20));

    // Expectations inside a lambda prove nothing if it never runs, so the body leaves a mark.
    bool checked = false;
    auto outer = makeLayout([&](GfLayoutContext& ctx) {
        ctx.acquire(a);
        const GfLayoutSize measured = sub->layoutGetRequirements(ctx);
        EXPECT_TRUE(measured == gftest::preferredSize(7, 8));
        // The nested pass was measuring within its own bounds, so the mode and bounds of the outer
        // pass must be back.
        EXPECT_TRUE(ctx.isCommit());
        EXPECT_TRUE(ctx.getBounds() == Rect(0, 0, 200, 100));
        EXPECT_EQ(ctx.getAcquiredCount(), 1);
        EXPECT_TRUE(ctx.isAcquired(a.get())); // still there although the nested pass added and dropped it again
        EXPECT_FALSE(ctx.isAcquired(b.get()));

        // Committed, the nested layout's children stay acquired: b by the sub-layout, then c next.
        ctx.commit(XpSharedPtr<IGfLayoutable>(sub), Rect(10, 0, 50, 20));
        // a from the outer layout, then b and the duplicate a from the nested one.
        EXPECT_EQ(ctx.getAcquiredCount(), 3);
        EXPECT_TRUE(ctx.isAcquired(b.get()));
        EXPECT_EQ(ctx.acquireNext().get(), c.get());
        ctx.setSizeRequirements(GfLayoutSize());
        checked = true;
    });
    outer->updateLayout(&container);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(sub->getFullRect() == Rect(10, 0, 50, 20));
    EXPECT_TRUE(b->m_commits == std::vector<Rect>{Rect(10, 0, 50, 20)});
    // Acquiring alone places nothing: a was never handed to commit.
    EXPECT_TRUE(a->m_commits.empty());
    // One report for each of the two runs of the nested body.
    EXPECT_EQ(sink.Traces(), (std::vector<std::string>{"Layout Error: Child already processed.",
                                                       "Layout Error: Child already processed."}));
}

TEST(GfLayoutContextTest, PushAndPopSwapTheNestedState)
{
    FakeContainer container;
    auto a = container.add();
    container.add();
    GfLayoutContext ctx(&container, Rect(0, 0, 10, 10), true);
    ctx.acquireNext();

    // Differs from the outer state in bounds and mode, so a value that is not swapped in or not
    // restored shows up.
    GfLayoutContext::LayoutOutput output;
    output.m_bounds = Rect(1, 1, 5, 5);
    output.m_requirement = gftest::preferredSize(3, 3);
    output.m_commit = false;
    // pushOutput returns the state it replaces, and the caller has to keep it for popOutput.
    const GfLayoutContext::LayoutOutput saved = ctx.pushOutput(output, true);
    EXPECT_TRUE(saved.m_bounds == Rect(0, 0, 10, 10));
    EXPECT_TRUE(saved.m_commit);
    EXPECT_EQ(saved.m_nextChild, 1);
    EXPECT_EQ(saved.m_acquired, std::vector<IGfLayoutable*>{a.get()});
    EXPECT_TRUE(ctx.getBounds() == Rect(1, 1, 5, 5));
    EXPECT_FALSE(ctx.isCommit());
    EXPECT_EQ(ctx.getAcquiredCount(), 1); // the nested pass continues where the outer one stands

    // Takes the second child inside the nested pass; the pop gives it back, and the count returns
    // to 1.
    ctx.acquireNext();
    ctx.setSizeRequirements(gftest::preferredSize(4, 4));
    // The result carries the requirement set during the nested pass, not the 3 by 3 it began with.
    const GfLayoutContext::LayoutOutput result = ctx.popOutput(saved, true);
    EXPECT_TRUE(result.m_requirement == gftest::preferredSize(4, 4));
    EXPECT_TRUE(result.m_bounds == Rect(1, 1, 5, 5));
    EXPECT_TRUE(ctx.getBounds() == Rect(0, 0, 10, 10));
    EXPECT_TRUE(ctx.isCommit());
    EXPECT_EQ(ctx.getAcquiredCount(), 1);

    // Restoring a list that is no prefix of the current one replaces it whole.
    GfLayoutContext::LayoutOutput other;
    other.m_acquired = {container.m_children[1].get()};
    other.m_nextChild = 2;
    // The returned state is not used: popOutput restores whatever state it is given, not
    // necessarily the one that was pushed aside.
    ctx.pushOutput(GfLayoutContext::LayoutOutput(), false);
    ctx.popOutput(other, true);
    EXPECT_FALSE(ctx.isAcquired(a.get()));
    EXPECT_TRUE(ctx.isAcquired(container.m_children[1].get()));
}

// An empty sub-layout asks for nothing when measured, and a commit merely stores the rectangle.
TEST(GfSubLayoutTest, WithoutLayoutIsUnconstrainedAndKeepsItsRectangle)
{
    FakeContainer container;
    GfLayoutContext ctx(&container, Rect(0, 0, 10, 10), false);
    GfSubLayout sub;
    EXPECT_FALSE(sub.layoutIsAcquirable());
    EXPECT_TRUE(sub.getFullRect() == Rect(0, 0, 0, 0));
    EXPECT_TRUE(sub.layoutGetRequirements(ctx) == GfLayoutSize::unconstrained());
    sub.layoutCommit(ctx, Rect(1, 2, 3, 4));
    EXPECT_TRUE(sub.getFullRect() == Rect(1, 2, 3, 4));
}
