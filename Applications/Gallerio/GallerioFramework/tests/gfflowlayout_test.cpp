/*
 * Runs a row layout and an anchor-based layout over a fake container and checks the rectangles
 * they commit to its children. A container gets its children, a layout gets its elements and
 * settings, updateLayout runs a pass, and the recorded rectangles are compared with worked ones. A
 * recording sink captures warnings and errors, so a case can require silence or an exact message.
 * Elements are registered one by one or drawn automatically from the children still untaken, and
 * both layouts are tested for what happens when those run out.
 */
#include "GfFloatingLayout.h"
#include "GfFlowLayout.h"

#include "GfLayoutFakes.h"
#include "XpDebugTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gftest::FakeContainer;
using gftest::preferredSize;
using gftest::Rect;

namespace
{
using Size = XpSizeTemplate<long>;

// One child of the row with its settings. The padding reads left, top, right, bottom and lies
// outside the child's own size, so it moves neighbours apart without being part of the committed
// rectangle.
struct FlowItem
{
    GfLayoutSize requirement;
    Rect padding;
    GfFlowLayout::Align align;
};
} // namespace

TEST(GfFlowLayoutTest, PlacesElementsInARow)
{
    struct Case
    {
        const char* name;
        GfFlowLayout::Flow flow;
        Rect bounds;
        std::vector<FlowItem> items;
        // Indexed like items, because each item becomes one child of the container in the same
        // order.
        std::vector<Rect> expected;
        // Size of the whole row: widths and horizontal paddings add up, while the height is that
        // of the tallest element including its padding.
        Size preferred;
    };
    // Has a current size but no preferred one, so the row has to fall back to 12 by 6 for it.
    GfLayoutSize currentOnly = GfLayoutSize::unconstrained();
    currentOnly.m_current = Size(12, 6);
    GfLayoutSize clamped = preferredSize(100, 100);
    // -1 leaves a component without a limit. The preferred 100 by 100 becomes 60 by 110: the width
    // is cut to the maximum, the height raised to the minimum.
    clamped.m_max = Size(60, -1);
    clamped.m_min = Size(-1, 110);
    const Rect none;
    // From the right, the first child ends at 200 - 10 = 190 and starts at 140; its left padding
    // puts the next one's right edge at 130. In a height of 31, centring gives (31 - 20) / 2 = 5,
    // rounded down, and bottom alignment ends at 31 - 3 = 28. The child of 80 starting at 150 is
    // cut to 50 at the edge, yet the preferred width stays 150 + 80 = 230. In the last case the
    // row starts at the corner of the bounds, (5, 5), not at zero.
    const Case cases[] = {
        {"from the left",
         GfFlowLayout::FlowFromLeft,
         Rect(0, 0, 200, 20),
         {{preferredSize(50, 20), Rect(10, 0, 10, 0), GfFlowLayout::AlignTop},
          {preferredSize(30, 20), none, GfFlowLayout::AlignTop}},
         {Rect(10, 0, 60, 20), Rect(70, 0, 100, 20)},
         Size(100, 20)},
        {"from the right",
         GfFlowLayout::FlowFromRight,
         Rect(0, 0, 200, 20),
         {{preferredSize(50, 20), Rect(10, 0, 10, 0), GfFlowLayout::AlignTop},
          {preferredSize(30, 20), none, GfFlowLayout::AlignTop}},
         {Rect(140, 0, 190, 20), Rect(100, 0, 130, 20)},
         Size(100, 20)},
        {"centred, top and bottom with padding",
         GfFlowLayout::FlowFromLeft,
         Rect(0, 0, 100, 31),
         {{preferredSize(10, 20), none, GfFlowLayout::AlignCenter},
          {preferredSize(10, 20), Rect(0, 2, 0, 3), GfFlowLayout::AlignTop},
          {preferredSize(10, 20), Rect(0, 2, 0, 3), GfFlowLayout::AlignBottom}},
         {Rect(0, 5, 10, 25), Rect(10, 2, 20, 22), Rect(20, 8, 30, 28)},
         Size(30, 25)},
        {"cut at the right edge",
         GfFlowLayout::FlowFromLeft,
         Rect(0, 0, 200, 10),
         {{preferredSize(150, 10), none, GfFlowLayout::AlignTop},
          {preferredSize(80, 10), none, GfFlowLayout::AlignTop}},
         {Rect(0, 0, 150, 10), Rect(150, 0, 200, 10)},
         Size(230, 10)},
        {"current size without preferred, then clamped",
         GfFlowLayout::FlowFromLeft,
         Rect(5, 5, 205, 205),
         {{currentOnly, none, GfFlowLayout::AlignTop}, {clamped, none, GfFlowLayout::AlignTop}},
         {Rect(5, 5, 17, 11), Rect(17, 5, 77, 115)},
         Size(72, 110)},
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(c.bounds);
        GfFlowLayout layout(c.flow);
        for (const FlowItem& item : c.items)
        {
            layout.addSubElement(container.add(item.requirement), item.align, item.padding);
        }
        EXPECT_TRUE(layout.getSizeRequirements(&container).m_preferred == c.preferred) << c.name;
        layout.updateLayout(&container);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            const Rect r = container.m_children[i]->last();
            EXPECT_TRUE(r == c.expected[i]) << c.name << " #" << i << ": " << r.left << "," << r.top << ","
                                            << r.right << "," << r.bottom;
        }
        // Every child was registered as an element, so neither the measuring nor the placing pass
        // has anything to report.
        EXPECT_TRUE(sink.Traces().empty()) << c.name;
    }
}

// A fill element ignores its own preferred width of 5 and gets what the other child leaves, 50 to
// 200. The same layout is then turned round without registering anything again: setFlow takes
// effect at the next pass, the first child moves to 150 to 200 and the fill gets 0 to 150.
TEST(GfFlowLayoutTest, FillElementTakesTheRestOfTheRow)
{
    FakeContainer container(Rect(0, 0, 200, 10));
    GfFlowLayout layout(GfFlowLayout::FlowFromLeft);
    layout.addSubElement(container.add(preferredSize(50, 10)), GfFlowLayout::AlignTop);
    layout.addSubElement(container.add(preferredSize(5, 10)), GfFlowLayout::AlignTop, Rect(), true);
    layout.updateLayout(&container);
    EXPECT_TRUE(container.m_children[1]->last() == Rect(50, 0, 200, 10));

    layout.setFlow(GfFlowLayout::FlowFromRight);
    layout.updateLayout(&container);
    EXPECT_TRUE(container.m_children[0]->last() == Rect(150, 0, 200, 10));
    EXPECT_TRUE(container.m_children[1]->last() == Rect(0, 0, 150, 10));
}

// Automatic elements come after the registered ones. A count of -1 takes all children that are
// left, and a count that is too small leaves some out and brings the warning. A count that is too
// large brings a single error however many are missing: 5 asks for two more than there are, but is
// reported once.
TEST(GfFlowLayoutTest, AutomaticElementsStopAtTheFirstMissingChild)
{
    struct Case
    {
        long count;
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {-1, {}},
        {2, {"Layout Warning: Only 3 of 4 children were processed."}},
        {5, {"Layout Error: No more children."}}, // three left: the fourth answer is empty and ends the run
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(Rect(0, 0, 200, 10));
        // This is child 0, which reaches the row as the first automatic element; the one
        // registered by hand below is child 1.
        auto explicitOne = container.add(preferredSize(10, 10));
        for (int i = 0; i < 3; ++i)
        {
            container.add(preferredSize(20, 10));
        }
        GfFlowLayout layout(GfFlowLayout::FlowFromLeft);
        layout.addSubElement(container.m_children[1], GfFlowLayout::AlignTop);
        layout.setAutoElements(c.count, GfFlowLayout::AlignTop, Rect(1, 0, 1, 0));
        EXPECT_EQ(layout.getAutoElements(), c.count);
        EXPECT_EQ(layout.getAutoElementsAlign(), GfFlowLayout::AlignTop);
        EXPECT_TRUE(layout.getAutoElementsPadding() == Rect(1, 0, 1, 0));
        layout.updateLayout(&container);
        EXPECT_EQ(sink.Traces(), c.traces) << c.count;
        // The explicit element first, then the others in child order, skipping the acquired one.
        EXPECT_TRUE(container.m_children[1]->last() == Rect(0, 0, 20, 10));
        // Child 1 ends at 20, so the left padding of 1 puts this one at 21 to 31. Its right
        // padding and the next left one make a gap of 2, and child 2 starts at 33.
        EXPECT_TRUE(explicitOne->last() == Rect(21, 0, 31, 10));
        EXPECT_TRUE(container.m_children[2]->last() == Rect(33, 0, 53, 10));
        // With a count of 2 the automatic elements are children 0 and 2, so child 3 gets no
        // rectangle.
        EXPECT_EQ(container.m_children[3]->m_commits.size(), c.count == 2 ? 0u : 1u);
    }
}

// Each case places a single child, with the anchor chosen separately for width and height. Near
// and far measure the anchor rectangle from the matching edge of the bounds, and the preferred
// flag replaces the extent of that rectangle with the child's own size.
TEST(GfFloatingLayoutTest, PlacesElementsByAnchors)
{
    struct Case
    {
        const char* name;
        GfFloatingLayout::Anchor widthAnchor;
        GfFloatingLayout::Anchor heightAnchor;
        float widthAlign;
        float heightAlign;
        Rect anchorRect;
        Rect padding;
        // The outer size that anchorRect refers to; the case with AnchorBoth needs it to work out
        // the distances to the right and bottom edges.
        Size reference;
        Rect bounds;
        GfLayoutSize requirement;
        Rect expected;
    };
    using L = GfFloatingLayout;
    const Rect none;
    GfLayoutSize currentOnly = GfLayoutSize::unconstrained();
    currentOnly.m_current = Size(40, 30);
    // Far edge: 300 - 64 = 236 and 300 - 4 = 296. Centred: (300 - 101) / 2 = 99.5 becomes 99. Both
    // edges: the gap of 100 - 90 = 10 to the reference's right edge is kept, so the right side is
    // 200 - 10 - 3 = 187 and the bottom 150 - 20 - 4 = 126. Far with preferred: 300 - 10 - 2 =
    // 288, less the width of 40, gives 248. Fraction 1 puts a height of 40 at the very end: 100 -
    // 40 = 60.
    const Case cases[] = {
        {"navigation window in the bottom-right corner", L::AnchorFar, L::AnchorFar, 0.5f, 0.5f,
         Rect(-64, -44, -4, -4), none, Size(0, 0), Rect(0, 0, 300, 200), preferredSize(1, 1),
         Rect(236, 156, 296, 196)},
        {"preferred width centred by fraction", L::AnchorPreferred, L::AnchorNear, 0.5f, 0.5f, Rect(0, 10, 0, 30),
         none, Size(0, 0), Rect(0, 0, 300, 200), preferredSize(101, 5), Rect(99, 10, 200, 30)},
        {"both edges against the reference, padded", L::AnchorBoth, L::AnchorBoth, 0.5f, 0.5f,
         Rect(10, 20, 90, 80), Rect(1, 2, 3, 4), Size(100, 100), Rect(0, 0, 200, 150), preferredSize(1, 1),
         Rect(11, 22, 187, 126)},
        {"preferred size at the far edge, moved with the bounds", L::AnchorFar | L::AnchorPreferred,
         L::AnchorNear | L::AnchorPreferred, 0.5f, 0.5f, Rect(0, 5, -10, 5), Rect(2, 0, 2, 0), Size(0, 0),
         Rect(100, 50, 300, 150), currentOnly, Rect(248, 55, 288, 85)},
        {"fraction 0 and 1", L::AnchorAlign, L::AnchorAlign, 0.0f, 1.0f, Rect(0, 0, 50, 40), none, Size(0, 0),
         Rect(0, 0, 200, 100), preferredSize(1, 1), Rect(0, 60, 50, 100)},
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(c.bounds);
        auto child = container.add(c.requirement);
        GfFloatingLayout layout;
        layout.setOuterReferenceSize(c.reference);
        const long index = layout.addSubElement(child);
        layout.setInnerAnchorRect(index, c.anchorRect, c.padding);
        layout.setInnerAnchor(index, c.widthAnchor, c.heightAnchor, c.widthAlign, c.heightAlign);
        layout.updateLayout(&container);
        const Rect r = child->last();
        EXPECT_TRUE(r == c.expected) << c.name << ": " << r.left << "," << r.top << "," << r.right << ","
                                     << r.bottom;
        EXPECT_TRUE(sink.Traces().empty()) << c.name;
    }
}

// Without elements, the reported requirements are the outer size set on the layout, with the
// current size taken from the reference size.
TEST(GfFloatingLayoutTest, DefaultOuterSizeIsUnconstrained)
{
    FakeContainer container;
    GfFloatingLayout layout;
    EXPECT_TRUE(layout.getOuterSize() == GfLayoutSize::unconstrained());
    EXPECT_TRUE(layout.getOuterSize().m_current == Size(-1, -1));
    EXPECT_TRUE(layout.getSizeRequirements(&container) == GfLayoutSize::unconstrained());

    GfLayoutSize outer = preferredSize(30, 40);
    layout.setOuterSize(outer);
    layout.setOuterReferenceSize(Size(7, 8));
    outer.m_current = Size(7, 8);
    EXPECT_TRUE(layout.getSizeRequirements(&container) == outer);
}

TEST(GfFloatingLayoutTest, PerElementSettersAndGetters)
{
    xptest::RecordingDebugSink sink;
    GfFloatingLayout layout;
    XpSharedPtr<IGfLayoutable> element(new gftest::FakeLayoutable);
    layout.addSubElement(element);
    // A new element starts without anchor flags and with a fraction of one half; the getters fall
    // back to the same values for a bad index further down.
    EXPECT_EQ(layout.getInnerAnchor(0), std::make_pair(0L, 0L));
    EXPECT_EQ(layout.getInnerAlign(0), std::make_pair(0.5f, 0.5f));
    layout.setInnerWidthAnchor(0, GfFloatingLayout::AnchorNear, 0.25f);
    layout.setInnerHeightAnchor(0, GfFloatingLayout::AnchorFar, 0.75f);
    EXPECT_EQ(layout.getInnerWidthAnchor(0), GfFloatingLayout::AnchorNear);
    EXPECT_EQ(layout.getInnerHeightAnchor(0), GfFloatingLayout::AnchorFar);
    EXPECT_EQ(layout.getInnerWidthAlign(0), 0.25f);
    EXPECT_EQ(layout.getInnerHeightAlign(0), 0.75f);
    layout.setInnerAlignByPref(0, 0.1f, 0.2f);
    // setInnerAlignByPref overwrites the near and far anchors set above, on both axes at once,
    // along with the fractions.
    EXPECT_EQ(layout.getInnerAnchor(0), std::make_pair(4L, 4L));
    EXPECT_EQ(layout.getInnerAlign(0), std::make_pair(0.1f, 0.2f));
    EXPECT_TRUE(sink.Assertions().empty());

    // Out of range: reported, nothing changes, a getter answers what a new element has.
    for (long index : {-1L, 1L})
    {
        // -1 and 1 lie directly on either side of the only valid index. The reports are counted
        // per index, so those of the previous round have to go first.
        sink.Clear();
        layout.setInnerAnchorRect(index, Rect(1, 1, 2, 2), Rect());
        layout.setInnerAnchor(index, 3, 3, 0.0f, 0.0f);
        layout.setInnerWidthAnchor(index, 3, 0.0f);
        layout.setInnerHeightAnchor(index, 3, 0.0f);
        layout.setInnerAlignByPref(index, 0.0f, 0.0f);
        EXPECT_EQ(layout.getInnerAnchor(index), std::make_pair(0L, 0L));
        EXPECT_EQ(layout.getInnerWidthAnchor(index), 0);
        EXPECT_EQ(layout.getInnerHeightAlign(index), 0.5f);
        // Five setters and three getters, each reporting once. Element 0 keeps its values, so a
        // bad index is not redirected to the nearest element.
        EXPECT_EQ(sink.Assertions().size(), 8u) << index;
        EXPECT_EQ(layout.getInnerAnchor(0), std::make_pair(4L, 4L));
        EXPECT_EQ(layout.getInnerAlign(0), std::make_pair(0.1f, 0.2f));
    }
    layout.clearSubElements();
    sink.Clear();
    // The element is gone, so index 0 is now out of range as well.
    layout.getInnerAlign(0);
    EXPECT_EQ(sink.Assertions().size(), 1u);
}

// Unlike in a row, automatic elements do not push one another aside here: each is placed against
// the whole bounds with the same setting, so 40 to 60 ends up inside 35 to 65.
TEST(GfFloatingLayoutTest, AutomaticElementsShareOneSettingAndStopAtTheFirstMissingChild)
{
    struct Case
    {
        long count;
        std::vector<std::string> traces;
        // Number of automatic children that get a rectangle, not counting the pinned one.
        std::size_t placed;
    };
    const Case cases[] = {
        {-1, {}, 2},
        {1, {"Layout Warning: Only 2 of 3 children were processed."}, 1},
        {4, {"Layout Error: No more children."}, 2},
    };
    for (const Case& c : cases)
    {
        xptest::RecordingDebugSink sink;
        FakeContainer container(Rect(0, 0, 100, 100));
        auto pinned = container.add(preferredSize(10, 10));
        container.add(preferredSize(20, 10));
        container.add(preferredSize(30, 10));
        GfFloatingLayout layout;
        // The first element gets index 0, which the next call relies on.
        layout.setInnerAnchorRect(layout.addSubElement(pinned), Rect(0, 0, 10, 10), Rect());
        layout.setInnerAnchor(0, GfFloatingLayout::AnchorNear, GfFloatingLayout::AnchorNear, 0.5f, 0.5f);
        layout.setAutoElements(c.count);
        EXPECT_EQ(layout.getAutoElements(), c.count);
        layout.setAutoInnerAnchorRect(Rect(0, 0, 0, 0), Rect(1, 1, 1, 1));
        layout.setAutoInnerAlignByPref(0.5f, 0.0f);
        layout.updateLayout(&container);
        EXPECT_EQ(sink.Traces(), c.traces) << c.count;
        // Exactly one commit: the automatic elements pass over a child that a registered element
        // already took.
        EXPECT_TRUE(pinned->m_commits == std::vector<Rect>{Rect(0, 0, 10, 10)});
        // Preferred width plus padding, centred: (100 - 22) / 2 = 39, then the padding.
        EXPECT_TRUE(container.m_children[1]->last() == Rect(40, 1, 60, 11));
        EXPECT_EQ(container.m_children[2]->m_commits.size(), c.placed == 2 ? 1u : 0u);
        if (c.placed == 2)
        {
            // (100 - 32) / 2 = 34, plus the padding of 1. The vertical fraction of 0 keeps the top
            // at the padding.
            EXPECT_TRUE(container.m_children[2]->last() == Rect(35, 1, 65, 11));
        }
    }
}
