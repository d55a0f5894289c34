/*
 * Builds grids through the editor that editLayout hands out, gives them back with endEditLayout,
 * then runs updateLayout on a fake container and compares the rectangles its children were given.
 * Expected lengths are worked out by hand, so a change in rounding, clamping or surplus sharing
 * shows up as a wrong number. Most misuse is checked through the recording debug sink, which has
 * to exist before the calls whose traces or assertions it collects. Measuring, child accounting, a
 * nested flow layout and editing during a pass on another thread are covered as well.
 */
#include "GfTableLayout.h"

#include "GfFlowLayout.h"
#include "GfLayoutFakes.h"
#include "XpDebugTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using gftest::FakeContainer;
using gftest::FakeLayoutable;
using gftest::Rect;

namespace
{
using Size = XpSizeTemplate<long>;

// Describes one row or column in a test case; spread() turns it into a style. A negative fixed or
// proportion means that the property is off, so 0 remains usable as a real size.
struct Division
{
    bool flexible = true;
    // Weights are relative. When they are all 0 the divisions share evenly: three of them over 300
    // get 100 each.
    float weight = 0.0f;
    long fixed = -1;         // pixels, or -1
    float proportion = -1.0f; // fraction, or negative
    long min = -1;            // the leaf's minimum length
};

// The minimum is what the division occupies before surplus or shortage is shared out, so it
// matters in the shrink case.
Division flexibleWeight(float weight, long min = -1)
{
    Division d;
    d.weight = weight;
    d.min = min;
    return d;
}

// With m_flexible off, the division takes no surplus in grow mode 1: beside a flexible neighbour
// in 500, a fixed 120 stays 120 and the neighbour gets 380.
Division fixedSize(long pixels)
{
    Division d;
    d.flexible = false;
    d.fixed = pixels;
    return d;
}

// The share is taken from the whole length and truncated: 0.25 of 101 is 25.25, which gives 25.
Division proportional(float proportion)
{
    Division d;
    d.flexible = false;
    d.proportion = proportion;
    return d;
}

// Has neither a size nor a share of its own, so its length stays 0 unless grow mode 2 hands it
// surplus. Over 10 in mode 1, a rigid division beside a plain one gets 0 and the plain one 10.
Division rigid()
{
    Division d;
    d.flexible = false;
    return d;
}

// One leaf view per division, in one row (columns) or one column (rows), spread over `length`.
std::vector<long> spread(bool rows, long length, long grow, long shrink, const std::vector<Division>& divisions)
{
    // The container starts at 0, 0, which lets the check below start its running position at 0.
    // The other dimension is fixed at 50 and plays no part in the result.
    FakeContainer container(rows ? Rect(0, 0, 50, length) : Rect(0, 0, length, 50));
    GfTableLayout layout;
    GfTableLayoutEditor* edit = layout.editLayout();
    edit->getStyle()->m_growMode = grow;
    edit->getStyle()->m_shrinkMode = shrink;
    for (std::size_t i = 0; i < divisions.size(); ++i)
    {
        const Division& d = divisions[i];
        // For rows, each division opens and closes its own tr. For columns, the first division
        // opens the single row and the last one closes it.
        if (rows || i == 0)
        {
            edit->tr();
        }
        edit->td();
        // The style belongs to the row or column of the current cell, so it has to be created
        // between td and tdEnd.
        auto style = rows ? edit->createRowStyle() : edit->createColStyle();
        style->m_flexible = d.flexible;
        style->m_weight = d.weight;
        style->m_fixed = d.fixed >= 0;
        // The -1 that marks an unset size is raised to 0, so the sentinel never reaches the style
        // as a length; the flag above says whether the size counts. The proportion below is
        // treated the same way.
        style->m_fixedSize = std::max(d.fixed, 0L);
        style->m_proportional = d.proportion >= 0.0f;
        style->m_proportion = std::max(d.proportion, 0.0f);
        GfLayoutSize requirement = GfLayoutSize::unconstrained();
        (rows ? requirement.m_min.h : requirement.m_min.w) = d.min;
        // The leaf joins the container's children in the order of the divisions, which the loop
        // that collects the lengths relies on.
        edit->setAsLeafView(container.add(requirement));
        edit->tdEnd();
        if (rows || i + 1 == divisions.size())
        {
            edit->trEnd();
        }
    }
    // The edited tree has to be handed back before the pass, which then places the children
    // according to it.
    layout.endEditLayout(edit);
    layout.updateLayout(&container);

    std::vector<long> lengths;
    long position = 0;
    for (const auto& child : container.m_children)
    {
        // Reads the rectangle of the latest commit; the single pass above must have placed the
        // child already.
        const Rect r = child->last();
        // Lengths alone would not reveal a gap or an overlap, so each start is compared with the
        // end of the division before it.
        EXPECT_EQ(rows ? r.top : r.left, position) << "divisions are laid end to end";
        position = rows ? r.bottom : r.right;
        lengths.push_back(rows ? r.Height() : r.Width());
    }
    return lengths;
}
} // namespace

// Table of cases for one dimension at a time. The sum of the results need not equal the length:
// with growing or shrinking switched off, the divisions may end short of the container or run past
// it.
TEST(GfTableLayoutTest, SharesLengthOverDivisions)
{
    struct Case
    {
        const char* name;
        bool rows;
        long length;
        // Mode 0 leaves the surplus unspent, 1 gives it to the flexible divisions and 2 to all of
        // them. The shrink mode follows the same scheme for a shortage.
        long grow;
        long shrink;
        std::vector<Division> divisions;
        std::vector<long> expected;
    };
    const Division plain;
    // The last division that takes part absorbs the rounding: 301 over three gives 100, 100 and
    // 101. In the clamped case the minimums 10 and 100 exceed 60 by 50, so each should lose 25;
    // the first stops at 0 and the second receives the remaining 60. In shrink mode 2, 50 and 70
    // exceed 60 by 60 and lose 30 each, giving 20 and 40.
    const Case cases[] = {
        {"even", false, 300, 1, 1, {plain, plain, plain}, {100, 100, 100}},
        {"last takes the rest", false, 301, 1, 1, {plain, plain, plain}, {100, 100, 101}},
        {"fixed and flexible", false, 500, 1, 1, {fixedSize(120), flexibleWeight(1.0f)}, {120, 380}},
        {"weighted", false, 100, 1, 1, {flexibleWeight(1.0f), flexibleWeight(3.0f)}, {25, 75}},
        {"weighted share truncates", false, 100, 1, 1,
         {flexibleWeight(1.0f), flexibleWeight(1.0f), flexibleWeight(1.0f)}, {33, 33, 34}},
        {"shrink clamps at 0, last takes the rest", false, 60, 1, 1,
         {flexibleWeight(1.0f, 10), flexibleWeight(1.0f, 100)}, {0, 60}},
        {"grow mode 2 with weight 0", false, 10, 2, 1, {rigid(), rigid(), rigid(), rigid()}, {2, 2, 2, 4}},
        {"grow mode 1 spreads over flexible only", false, 10, 1, 1, {rigid(), plain}, {0, 10}},
        {"grow mode 0 spreads nothing", false, 300, 0, 1, {fixedSize(50), fixedSize(50)}, {50, 50}},
        {"shrink mode 0 takes nothing back", false, 60, 1, 0, {fixedSize(50), fixedSize(50)}, {50, 50}},
        {"shrink mode 2 over all", false, 60, 1, 2, {fixedSize(50), fixedSize(70)}, {20, 40}},
        {"proportional row starts truncated", true, 101, 0, 0, {proportional(0.25f)}, {25}},
        {"fixed rows", true, 100, 1, 1, {fixedSize(30), plain}, {30, 70}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(spread(c.rows, c.length, c.grow, c.shrink, c.divisions), c.expected) << c.name;
    }
}

TEST(GfTableLayoutTest, PlacesNestedGridsInWrittenOrder)
{
    // A toolbar row of height 20 over a body of two columns; the body's right column is itself a grid of
    // two rows.
    xptest::RecordingDebugSink sink;
    // The origin is not 0, so a placement that forgets to add the container's offset fails. The
    // area is 300 wide and 200 high.
    FakeContainer container(Rect(5, 5, 305, 205));
    auto toolbar = container.add();
    auto left = container.add();
    auto top = container.add();
    auto bottom = container.add();

    GfTableLayout layout;
    GfTableLayoutEditor* e = layout.editLayout();
    e->tr().td();
    {
        auto row = e->createRowStyle();
        row->m_flexible = false;
        row->m_fixed = true;
        row->m_fixedSize = 20;
    }
    e->setAsLeafView(toolbar).tdEnd().trEnd();
    // A tr written inside an open td starts a grid within that cell instead of another row of the
    // outer grid.
    e->tr().td().tr();
    e->td();
    {
        auto col = e->createColStyle();
        col->m_flexible = false;
        col->m_fixed = true;
        col->m_fixedSize = 100;
    }
    e->setAsLeafView(left).tdEnd();
    e->td().tr().td().setAsLeafView(top).tdEnd().trEnd().tr().td().setAsLeafView(bottom).tdEnd().trEnd();
    // Closes from the inside out: the right column's cell, the inner row that holds both columns,
    // the body cell and the outer body row.
    e->tdEnd().trEnd().tdEnd().trEnd();
    layout.endEditLayout(e);
    layout.updateLayout(&container);

    // Comparing the whole list of commits also proves that one pass commits the view once.
    EXPECT_TRUE(toolbar->m_commits == std::vector<Rect>{Rect(5, 5, 305, 25)});
    EXPECT_TRUE(left->last() == Rect(5, 25, 105, 205));
    // The toolbar leaves 180 of the 200 in height, and the two unstyled rows split it into 90
    // each: 25 to 115 and 115 to 205.
    EXPECT_TRUE(top->last() == Rect(105, 25, 305, 115));
    EXPECT_TRUE(bottom->last() == Rect(105, 115, 305, 205));
    EXPECT_TRUE(sink.Traces().empty());
    EXPECT_TRUE(sink.Assertions().empty());

    // A second pass with nothing changed commits the same rectangles again.
    layout.updateLayout(&container);
    EXPECT_TRUE(toolbar->m_commits == (std::vector<Rect>{Rect(5, 5, 305, 25), Rect(5, 5, 305, 25)}));
}

// The second row has one cell while the others have two. The rows are not closed with trEnd
// either; the next tr still starts a new one, as the positions of b and c show.
TEST(GfTableLayoutTest, ShortRowsLeaveEmptyCellsAndStylesKeepTheFirst)
{
    xptest::RecordingDebugSink sink;
    FakeContainer container(Rect(0, 0, 300, 100));
    auto a = container.add();
    auto b = container.add();
    auto c = container.add();
    auto fixedAt = [](GfTableLayoutDivision& d, long size) {
        d.m_flexible = false;
        d.m_fixed = true;
        d.m_fixedSize = size;
    };

    GfTableLayout layout;
    GfTableLayoutEditor* e = layout.editLayout();
    // The first cell is written before any tr: reported once, it lands in row 0.
    e->td();
    fixedAt(*e->createColStyle(), 30);
    e->setAsLeafView(a).tdEnd();
    e->td().setAsEmptyLeaf().tdEnd();
    e->tr().td();
    fixedAt(*e->createColStyle(), 70); // column 0 already has a style: reported, the first stays
    fixedAt(*e->createRowStyle(), 40);
    e->setAsLeafView(b).tdEnd();
    e->tr().td();
    fixedAt(*e->createRowStyle(), 10);
    e->setAsLeafView(c).tdEnd();
    e->td().setAsEmptyLeaf().tdEnd();
    layout.endEditLayout(e);
    layout.updateLayout(&container);

    EXPECT_EQ(sink.Traces(), (std::vector<std::string>{"WARNING: Cell is not in a row.  Auto-adding initial row.",
                                                       "WARNING: Column already has style."}));
    // Row 0 is the only flexible row: it takes the whole surplus of 100 - 40 - 10.
    EXPECT_TRUE(a->last() == Rect(0, 0, 30, 50));
    // The width is 30 rather than 70, because the style made in row 0 stays in force for the whole
    // column.
    EXPECT_TRUE(b->last() == Rect(0, 50, 30, 90));
    EXPECT_TRUE(c->last() == Rect(0, 90, 30, 100));
}

TEST(GfTableLayoutTest, GridRequirementIsUnboundedAndSumsItsColumns)
{
    xptest::RecordingDebugSink sink;
    // The container is smaller than the minimum width of 25, which must not influence the measured
    // requirement.
    FakeContainer container(Rect(0, 0, 10, 10));
    GfLayoutSize first = GfLayoutSize::unconstrained();
    first.m_max = Size(50, 20);
    first.m_min = Size(10, 5);
    first.m_preferred = Size(30, 8);
    // Copied before the changes below, so both leaves have a maximum of 50 by 20. The grid still
    // reports no maximum.
    GfLayoutSize second = first;
    second.m_min = Size(15, 7);
    second.m_preferred = Size(-1, 9);
    auto a = container.add(first);
    auto b = container.add(second);

    GfTableLayout layout;
    GfTableLayoutEditor* e = layout.editLayout();
    e->tr().td().setAsLeafView(a).tdEnd().td().setAsLeafView(b).tdEnd().trEnd();
    layout.endEditLayout(e);

    const GfLayoutSize measured = layout.getSizeRequirements(&container);
    EXPECT_TRUE(measured.m_max == Size(-1, -1));
    EXPECT_TRUE(measured.m_min == Size(25, 7));       // widths add up; the one row takes the larger height
    EXPECT_TRUE(measured.m_preferred == Size(30, 9)); // an unset preferred width counts as absent
    EXPECT_TRUE(a->m_commits.empty());                // measuring commits nothing and does not warn
    EXPECT_TRUE(sink.Traces().empty());

    // A layout that was never edited has no tree and so asks for nothing.
    GfTableLayout empty;
    EXPECT_TRUE(empty.getSizeRequirements(&container) == GfLayoutSize::unconstrained());
}

// The absorb count tells the pass how many children outside the tree to account for. Too many or
// too few is traced, but the leaf in the tree is placed all the same.
TEST(GfTableLayoutTest, AbsorbsChildrenTheTreeLeavesOut)
{
    struct Case
    {
        long absorb;
        long children; // one of them in the tree
        long expectedAbsorb;
        std::vector<std::string> traces;
    };
    // One child is in the tree, so absorbing 2 of 2 needs a third child and is an error, while
    // absorbing 1 of 2 comes out even. A negative count takes whatever is left and reads back
    // unchanged, as -7 shows.
    const Case cases[] = {
        {2, 2, 2, {"Layout Error: No more children."}},
        {1, 2, 1, {}},
        {-1, 4, -1, {}},
        {-7, 4, -1, {}},
        {0, 3, 0, {"Layout Warning: Only 1 of 3 children were processed."}},
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(Rect(0, 0, 100, 100));
        for (long i = 0; i < c.children; ++i)
        {
            container.add();
        }
        GfTableLayout layout;
        GfTableLayoutEditor* e = layout.editLayout();
        // Uses the second child, so the first is one the tree leaves out. Every case therefore
        // needs at least two children.
        e->tr().td().setAsLeafView(container.m_children[1]).tdEnd().trEnd();
        layout.endEditLayout(e);
        layout.setAbsorbCount(c.absorb);
        EXPECT_EQ(layout.getAbsorbCount(), c.expectedAbsorb);
        layout.updateLayout(&container);
        EXPECT_EQ(sink.Traces(), c.traces) << c.absorb << " of " << c.children;
        // Absorbed children are accounted for, not placed.
        EXPECT_TRUE(container.m_children[0]->m_commits.empty());
        EXPECT_TRUE(container.m_children[1]->last() == Rect(0, 0, 100, 100));
        EXPECT_EQ(layout.clearAbsorbCount().getAbsorbCount(), 0);
    }
}

// Neither layout names the buttons; the flow picks them up from the container's children after
// body. No absorb count is set, so the empty trace list also shows that the buttons were counted
// as processed.
TEST(GfTableLayoutTest, SubLayoutLeafPlacesAFlowInsideItsCell)
{
    xptest::RecordingDebugSink sink;
    FakeContainer container(Rect(0, 0, 200, 100));
    auto body = container.add();
    auto button1 = container.add(gftest::preferredSize(40, 20));
    auto button2 = container.add(gftest::preferredSize(30, 20));

    XpSharedPtr<GfFlowLayout> flow(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    flow->setAutoElements(-1, GfFlowLayout::AlignTop);
    XpSharedPtr<GfTableLayout> layout(new GfTableLayout);
    GfTableLayoutEditor* e = layout->editLayout();
    e->tr().td().setAsLeafView(body).tdEnd().trEnd();
    e->tr().td();
    {
        auto row = e->createRowStyle();
        row->m_flexible = false;
        row->m_fixed = true;
        row->m_fixedSize = 30;
    }
    e->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(flow))).tdEnd().trEnd();
    layout->endEditLayout(e);
    layout->updateLayout(&container);

    EXPECT_TRUE(body->last() == Rect(0, 0, 200, 70));
    // The fixed row takes the lowest 30 of 100, starting at 70. The button keeps its preferred
    // height of 20 and sits at the top, ending at 90.
    EXPECT_TRUE(button1->last() == Rect(0, 70, 40, 90));
    EXPECT_TRUE(button2->last() == Rect(40, 70, 70, 90));
    EXPECT_TRUE(sink.Traces().empty());
}

// Each misuse raises its assertion, yet the edit still yields a usable tree in which the view
// fills the container.
TEST(GfTableLayoutEditorTest, UnbalancedAndMergedCellsAreReported)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas can't capture and the view has to come in as an
        // argument.
        void (*write)(GfTableLayoutEditor&, const XpSharedPtr<IGfLayoutable>&);
        std::vector<std::string> assertions;
    };
    const Case cases[] = {
        {"unclosed cells are closed and freed",
         [](GfTableLayoutEditor& e, const XpSharedPtr<IGfLayoutable>& v) {
             e.tr().td().tr().td().setAsLeafView(v);
         },
         {"m_pRootEditor == m_pEditor"}},
        {"tdEnd without td is ignored",
         [](GfTableLayoutEditor& e, const XpSharedPtr<IGfLayoutable>& v) {
             e.tdEnd().tr().td().setAsLeafView(v).tdEnd().tdEnd().trEnd();
         },
         {"parent", "parent"}},
        {"merged cells become single ones",
         [](GfTableLayoutEditor& e, const XpSharedPtr<IGfLayoutable>& v) {
             e.tr().td(2, 1).setAsLeafView(v).tdEnd().trEnd();
         },
         {"!\"Merged cells not implemented.\""}},
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(Rect(0, 0, 80, 60));
        auto view = container.add();
        GfTableLayout layout;
        GfTableLayoutEditor* e = layout.editLayout();
        c.write(*e, view);
        layout.endEditLayout(e);
        EXPECT_EQ(sink.Assertions(), c.assertions) << c.name;
        layout.updateLayout(&container);
        EXPECT_TRUE(view->last() == Rect(0, 0, 80, 60)) << c.name;
    }
}

// A style getter returns null until the style is created, and creating it again returns the
// existing one instead of resetting it.
TEST(GfTableLayoutEditorTest, StylesAndLeavesOfTheCurrentCell)
{
    FakeContainer container(Rect(0, 0, 100, 100));
    auto view = container.add();
    GfTableLayout layout;
    GfTableLayoutEditor* e = layout.editLayout();
    e->tr().td();
    EXPECT_FALSE(e->getColStyle());
    auto col = e->createColStyle();
    EXPECT_EQ(e->createColStyle().get(), col.get());
    EXPECT_EQ(e->getColStyle().get(), col.get());
    EXPECT_TRUE(col->m_flexible);
    EXPECT_EQ(col->m_weight, 0.0f);
    col->m_flexible = false;
    col->m_fixed = true;
    col->m_fixedSize = 10;
    // Had the fixed 10 survived, the view would be 10 wide. With the default style back, the two
    // columns split 100 into 50 each.
    e->deleteColStyle(); // the column keeps the default style
    EXPECT_FALSE(e->getColStyle());
    e->createRowStyle();
    e->deleteRowStyle();
    EXPECT_FALSE(e->getRowStyle());
    EXPECT_EQ(e->getStyle()->m_growMode, 1);
    EXPECT_EQ(e->getStyle()->m_shrinkMode, 1);
    // The last content written wins: a view, then an empty leaf, then the view again.
    e->setAsLeafView(view).setAsEmptyLeaf(gftest::preferredSize(5, 5)).setAsLeafView(view).tdEnd();
    e->td().setAsLeafAutoView().tdEnd().trEnd();
    layout.endEditLayout(e);
    layout.updateLayout(&container);
    EXPECT_TRUE(view->last() == Rect(0, 0, 50, 100));
}

TEST(GfTableLayoutTest, EditOnOneThreadAndPassOnAnother)
{
    // The writer swaps between a tree of two columns and one of one column; the pass must always see a
    // whole tree, never one half written.
    FakeContainer container(Rect(0, 0, 100, 10));
    auto a = container.add();
    auto b = container.add();
    GfTableLayout layout;
    // The tree of one column leaves b out; a negative count absorbs it, whichever tree the pass
    // meets.
    layout.setAbsorbCount(-1);
    // Committed before the writer starts, so even the earliest pass has a tree that places a.
    GfTableLayoutEditor* first = layout.editLayout();
    first->tr().td().setAsLeafView(a).tdEnd().trEnd();
    layout.endEditLayout(first);
    std::atomic<bool> stop{false};
    // Captures the locals by reference, so the thread must be joined before they go out of scope.
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
        {
            GfTableLayoutEditor* e = layout.editLayout();
            e->tr().td().setAsLeafView(a).tdEnd();
            if (i % 2 == 0)
            {
                e->td().setAsLeafView(b).tdEnd();
            }
            e->trEnd();
            layout.endEditLayout(e);
        }
        stop = true;
    });
    int passes = 0;
    // The writer may finish before the loop begins; the second condition still forces one pass.
    while (!stop || passes == 0)
    {
        layout.updateLayout(&container);
        ++passes;
    }
    // The commits are recorded by the passes on this thread, so the lists can be read without a
    // lock.
    writer.join();
    for (const Rect& r : a->m_commits)
    {
        EXPECT_TRUE(r == Rect(0, 0, 50, 10) || r == Rect(0, 0, 100, 10));
    }
    for (const Rect& r : b->m_commits)
    {
        // Half of the width is the sole valid place for b, as it appears in the tree of two
        // columns alone.
        EXPECT_TRUE(r == Rect(50, 0, 100, 10));
    }
    // One commit of a per pass: no pass was dropped or found an empty tree while an edit was under
    // way.
    EXPECT_EQ(a->m_commits.size(), static_cast<std::size_t>(passes));
}
