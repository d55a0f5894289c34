// The tree: composites and their edge cases, the composite with groups and its
// stale headers, the arranger base's scrolling and ensure-visible offsets, and
// a tree over the items of a flat table laid out by the test grid, then moved,
// hit, scrolled, filtered and grouped.

#include "HbUIObjectComposite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HbContents.h"
#include "HbContentsFlat.h"
#include "HbTestGridArranger.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectSorter.h"
#include "HbUIObjectVisitor.h"
#include "HbUIRubberBand.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

// Named as its file, which need not exist.
XpSharedPtr<HbContents> Item(const std::string& path)
{
    // The path goes in as both the first and the third constructor argument, with an empty pointer
    // between them. The display name is what follows the last slash; for a path without one, rfind
    // gives npos, and adding 1 wraps to 0, so the whole path is used.
    XpSharedPtr<HbContents> item(
        new HbContents(XpStringT<char>(path.c_str()), XpSharedPtr<HbContents>(), XpStringT<char>(path.c_str())));
    item->SetDisplayName(path.substr(path.rfind('/') + 1).c_str());
    return item;
}

// Sets the destination rectangle and alpha and leaves the current ones as constructed, so a test
// that depends on the current state has to set it itself. Every object made here wraps the same
// path, which means tests tell them apart by pointer.
XpSharedPtr<HbUIObjectContents> ContentsObject(const Rect& rect, long alpha = 255)
{
    XpSharedPtr<HbUIObjectContents> object(new HbUIObjectContents(Item("/p/a.jpg")));
    object->SetDstRect(rect);
    object->SetDstAlpha(alpha);
    return object;
}

// Records the order of every visit through the base's forwarding alone.
struct Recorder : HbUIObjectVisitor
{
    using HbUIObjectVisitor::Visit;
    // Overriding this one overload hides the base's other Visit overloads; the using declaration
    // above brings them back. The stored pointers do not own anything, so the tree must outlive
    // the recorder's use.
    void Visit(HbUIObject* object) override { seen.push_back(object); }
    std::vector<HbUIObject*> seen;
};

// Flattens one level into raw pointers so that a whole child order can be compared in a single
// expectation, by identity. Nested composites appear as themselves and are not descended into.
std::vector<HbUIObject*> Children(const HbUIObjectComposite& composite)
{
    std::vector<HbUIObject*> children;
    for (long i = 0; i < composite.GetUIObjectCount(); ++i)
        children.push_back(composite.GetUIObject(i).get());
    return children;
}

// A sorter that logs which copy was asked what, reverses the objects and makes
// one header per object.
struct LoggingSorter : IHbUIObjectSorter
{
    // The log is shared by all clones while the copy number is each one's own, so an entry written
    // by a clone can still be read through the test's pointer.
    explicit LoggingSorter(std::shared_ptr<std::vector<std::string>> log, int copy = 0) : log(log), copy(copy)
    {
    }
    // Returns a new object that the caller must take over. The number grows by one with each
    // generation: the test's sorter is copy 0 and a direct clone of it is copy 1.
    IHbUIObjectSorter* Clone() const override { return new LoggingSorter(log, copy + 1); }
    void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info) override
    {
        log->push_back("copy " + std::to_string(copy) + " sort " + std::to_string(info.key));
        std::reverse(objects.begin(), objects.end());
    }
    // The group key is only logged; headers depend on the object count alone. Old headers are
    // cleared first, then header i gets index i and size 1, so three objects give (0, 1), (1, 1)
    // and (2, 1), and an empty list gives no headers.
    void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info,
              std::vector<XpSharedPtr<HbUIObject>>& groups, const HbUISortInfo& groupInfo) override
    {
        log->push_back("copy " + std::to_string(copy) + " group " + std::to_string(info.key) + " by " +
                       std::to_string(groupInfo.key));
        std::reverse(objects.begin(), objects.end());
        groups.clear();
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            XpSharedPtr<HbUIObjectGroup> header(new HbUIObjectGroup);
            header->SetIndex(static_cast<long>(i));
            header->SetSize(1);
            groups.push_back(header);
        }
    }
    std::shared_ptr<std::vector<std::string>> log;
    int copy;
};

} // namespace

TEST(UITree, CompositeEditsAndIndexes)
{
    const auto a = ContentsObject(Rect());
    const auto b = ContentsObject(Rect());
    const auto c = ContentsObject(Rect());
    struct Case
    {
        const char* name;
        long index;
        std::vector<HbUIObject*> expected;
    };
    // Every case starts from the children a, b. Index 2 equals the count and is still a valid
    // place to insert, while 3 and -1 are refused without moving anything.
    const Case inserts[] = {
        {"front", 0, {c.get(), a.get(), b.get()}},
        {"middle", 1, {a.get(), c.get(), b.get()}},
        {"at the count appends", 2, {a.get(), b.get(), c.get()}},
        {"past the count", 3, {a.get(), b.get()}},
        {"negative", -1, {a.get(), b.get()}},
    };
    // A new composite for each case keeps one insertion from shifting the indexes of the next. It
    // also drops its references at the end of the pass, which the use count at the end of the test
    // relies on.
    for (const Case& t : inserts)
    {
        HbUIObjectComposite composite;
        composite.AddUIObject(a);
        composite.AddUIObject(b);
        composite.InsertUIObject(c, t.index);
        EXPECT_EQ(Children(composite), t.expected) << t.name;
    }

    HbUIObjectComposite composite;
    composite.ReserveUIObjects(10);
    // Adding a twice shows that duplicates are kept: the children are a, b, a, c, so index 3 is
    // the last valid one and 4 is already outside.
    for (const auto& o : {a, b, a, c})
        composite.AddUIObject(o);
    EXPECT_FALSE(composite.GetUIObject(-1));
    EXPECT_FALSE(composite.GetUIObject(4));
    EXPECT_EQ(composite.GetUIObject(3).get(), c.get());
    composite.RemoveUIObject(XpSharedPtr<HbUIObject>(a));
    EXPECT_EQ(Children(composite), (std::vector<HbUIObject*>{b.get(), a.get(), c.get()})) << "the first only";
    // This new object has the same path and rectangle as the children, yet nothing is removed: the
    // match is by identity, not by content.
    composite.RemoveUIObject(ContentsObject(Rect()));
    // Three children are left at this point, so 3 is one past the end.
    composite.RemoveUIObject(3L);
    composite.RemoveUIObject(-1L);
    EXPECT_EQ(composite.GetUIObjectCount(), 3) << "absent objects and bad indexes change nothing";
    composite.RemoveUIObject(1L);
    EXPECT_EQ(Children(composite), (std::vector<HbUIObject*>{b.get(), c.get()}));
    composite.RemoveUIObjects();
    EXPECT_EQ(composite.GetUIObjectCount(), 0);
    // The table of cases holds raw pointers and the composites of the loop are gone, so the local
    // variable is the one owner left. A higher count would mean that the emptied composite still
    // held a reference.
    EXPECT_EQ(a.use_count(), 1) << "removed children are released";
}

TEST(UITree, VisitsArePreOrderAndReachEveryKind)
{
    // The tree is root { inner { contents, group }, button, widget }. Pre-order means that inner
    // comes before its own two children, and both of those before button.
    HbUIObjectComposite root;
    XpSharedPtr<HbUIObjectComposite> inner(new HbUIObjectComposite);
    XpSharedPtr<HbUIObject> contents = ContentsObject(Rect(0, 0, 10, 10));
    XpSharedPtr<HbUIObject> group(new HbUIObjectGroup);
    XpSharedPtr<HbUIObject> button(new HbUIObjectButton);
    XpSharedPtr<HbUIObject> widget(new HbUIObjectWidget);
    inner->AddUIObject(contents);
    inner->AddUIObject(group);
    root.AddUIObject(inner);
    root.AddUIObject(button);
    root.AddUIObject(widget);

    Recorder recorder;
    root.Accepct(recorder);
    EXPECT_EQ(recorder.seen, (std::vector<HbUIObject*>{&root, inner.get(), contents.get(), group.get(),
                                                       button.get(), widget.get()}));

    // Six objects are visited, but the count covers real changes only. The header is selected
    // beforehand, leaving root, inner, contents, button and widget, which makes 5. The second
    // visitor then finds every flag already set and reports no change.
    HbUIModifyFlagsVisitor select(hbUIObjectSelected, 0, 0);
    group->Select(true);
    root.Accepct(select);
    EXPECT_EQ(select.GetModifiedCount(), 5) << "composites count, the header was already selected";
    EXPECT_TRUE(select.IsModified());
    EXPECT_TRUE(root.IsSelected());
    HbUIModifyFlagsVisitor again(hbUIObjectSelected, 0, 0);
    root.Accepct(again);
    EXPECT_FALSE(again.IsModified());

    // Offsets move destinations only, of every kind.
    for (HbUIObject* object : recorder.seen)
    {
        // Destination and current rectangles are given different values so that a visitor touching
        // the wrong one would show up.
        object->SetDstRect(Rect(0, 0, 10, 10));
        object->SetCurRect(Rect(1, 1, 2, 2));
    }
    HbUIOffsetMoveVisitor offset(5, -3);
    root.Accepct(offset);
    for (HbUIObject* object : recorder.seen)
    {
        // (0, 0, 10, 10) shifted by (5, -3). The visitor has to reach every kind of object,
        // composites included, or their frames would stay behind.
        EXPECT_EQ(object->GetDstRect(), Rect(5, -3, 15, 7));
        EXPECT_EQ(object->GetCurRect(), Rect(1, 1, 2, 2));
    }

    // All visible over one point: the default test finds only the contents object, a full kind mask all
    // of them in visiting order.
    for (HbUIObject* object : recorder.seen)
        object->SetDstAlpha(255);
    // The point lies on the left edge of the moved destination (5, -3, 15, 7), and that edge
    // counts as inside. It is outside the current rectangle (1, 1, 2, 2), so a hit proves that the
    // test goes by the destination.
    HbUIHitTestVisitor defaults(Point(5, 0));
    root.Accepct(defaults);
    ASSERT_EQ(defaults.GetHitObjectsCount(), 1);
    EXPECT_EQ(defaults.GetFirstHitObject(), contents.get());
    HbUIHitTestVisitor every(Point(5, 0));
    // SetFlags replaces the default flags rather than adding to them, so the limit to contents
    // objects is gone and the composites are reported along with the leaves.
    every.SetFlags(hbUIHitKindMask);
    root.Accepct(every);
    std::vector<HbUIObject*> hits;
    for (long i = 0; i < every.GetHitObjectsCount(); ++i)
        hits.push_back(every.GetHitObjects(i));
    EXPECT_EQ(hits, recorder.seen);
}

TEST(UITree, VisitWithinARectSkipsOnlyLeavesOffItOrFadedOut)
{
    // Gives the destination and the current state the same rectangle and alpha, so the outcome
    // does not depend on which of the two the visit looks at.
    const auto shown = [](const Rect& rect, long alpha)
    {
        XpSharedPtr<HbUIObject> object = ContentsObject(rect);
        object->SetCurRect(rect);
        object->SetCurAlpha(alpha);
        return object;
    };
    HbUIObjectComposite root;
    const auto inside = shown(Rect(10, 10, 20, 20), 255);
    // Reaches only 10 units into the rectangle and has the lowest alpha above zero: a partial
    // overlap and a barely visible object are both still visited.
    const auto overlapping = shown(Rect(90, 90, 120, 120), 1);
    // Its top of 200 is past the bottom of 100, though its horizontal range fits.
    const auto below = shown(Rect(10, 200, 20, 210), 255);
    // Lies fully within the rectangle, so the alpha of 0 is the one reason to skip it.
    const auto faded = shown(Rect(10, 10, 20, 20), 0);
    // A composite's own frame says nothing about its children's: it is walked whole.
    XpSharedPtr<HbUIObjectComposite> inner(new HbUIObjectComposite);
    const auto innerInside = shown(Rect(30, 30, 40, 40), 255);
    const auto innerOutside = shown(Rect(300, 30, 310, 40), 255);
    inner->AddUIObject(innerInside);
    inner->AddUIObject(innerOutside);
    for (const auto& object : {inside, overlapping, below, faded})
        root.AddUIObject(object);
    root.AddUIObject(inner);

    Recorder recorder;
    // The rectangle is tested against leaves directly under the visited composite. Those inside
    // inner are not tested, so innerOutside is seen although it starts at x = 300; below and faded
    // are dropped.
    root.AccepctWithin(recorder, Rect(0, 0, 100, 100));
    EXPECT_EQ(recorder.seen, (std::vector<HbUIObject*>{&root, inside.get(), overlapping.get(), inner.get(),
                                                       innerInside.get(), innerOutside.get()}));
}

TEST(UITree, CompositeWithGroupsKeepsStaleHeadersUntilTheNextGroupedSort)
{
    auto log = std::make_shared<std::vector<std::string>>();
    // The composite keeps a clone of this sorter, not a reference to it, which is why the log
    // below speaks of copy 1.
    LoggingSorter sorter(log);
    HbUIObjectCompositeWithGroups contents(sorter);
    std::vector<XpSharedPtr<HbUIObjectContents>> objects;
    for (int i = 0; i < 3; ++i)
    {
        objects.push_back(ContentsObject(Rect()));
        contents.AddUIObject(objects.back());
    }

    // Never grouped: one implicit group over everything.
    EXPECT_FALSE(contents.IsValidGroups());
    EXPECT_FALSE(contents.IsGrouped());
    EXPECT_EQ(contents.GetGroupCount(), 1);
    // The implicit group is built from the child count, index 0 and size 3 here, and it is the
    // only one: indexes 1 and -1 give null.
    const XpSharedPtr<HbUIObjectGroup> all = contents.GetGroup(0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetIndex(), 0);
    EXPECT_EQ(all->GetSize(), 3);
    EXPECT_FALSE(contents.GetGroup(1));
    EXPECT_FALSE(contents.GetGroup(-1));

    // The sorter reverses the children and makes one header for each, so objects[2] comes first
    // and header 2 has index 2.
    contents.SortWithGroup(HbUISortInfo(0x10001, true), HbUISortInfo(0x40001, false));
    EXPECT_TRUE(contents.IsGrouped());
    EXPECT_EQ(contents.GetGroupCount(), 3);
    EXPECT_EQ(contents.GetGroup(2)->GetIndex(), 2);
    EXPECT_FALSE(contents.GetGroup(3));
    EXPECT_EQ(contents.GetUIObject(0).get(), objects[2].get());

    // Each kind of change makes the headers stale; they stay in the groups
    // composite meanwhile.
    const std::vector<std::function<void()>> changes{
        [&] { contents.AddUIObject(ContentsObject(Rect())); },
        [&] { contents.InsertUIObject(ContentsObject(Rect()), 0); },
        [&] { contents.RemoveUIObject(contents.GetUIObject(0)); },
        [&] { contents.RemoveUIObject(0L); },
        [&] { contents.RemoveUIObjects(); },
    };
    // The children carry over from one change to the next, so the order of the list matters.
    // Counts run 3, 4, 5, 4, 3, 0, and the change that empties the composite comes last.
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        contents.SortWithGroup(HbUISortInfo(0x10001, true), HbUISortInfo(0x40001, false));
        ASSERT_TRUE(contents.IsValidGroups());
        // Taken after the regrouping and before the change, so it can show that the old headers
        // are still stored although GetGroupCount has fallen back to the implicit 1.
        const long headers = contents.GetGroups()->GetUIObjectCount();
        changes[i]();
        EXPECT_FALSE(contents.IsValidGroups()) << i;
        EXPECT_FALSE(contents.IsGrouped()) << i;
        EXPECT_EQ(contents.GetGroupCount(), 1) << i;
        EXPECT_EQ(contents.GetGroup(0)->GetSize(), contents.GetUIObjectCount()) << i;
        EXPECT_EQ(contents.GetGroups()->GetUIObjectCount(), headers) << i;
    }

    // A plain sort regroups by the stored group info, through the composite's own
    // copy of the sorter.
    log->clear();
    // The log was cleared of the grouped sorts above, so the single entry comes from this call. It
    // holds the new sort key 0x10008 (65544) and the remembered group key 0x40001 (262145). The
    // result counts as grouped even though there are no children and so no headers.
    contents.Sort(HbUISortInfo(0x10008, false));
    EXPECT_EQ(*log, std::vector<std::string>({"copy 1 group 65544 by 262145"}));
    EXPECT_TRUE(contents.IsGrouped());
    EXPECT_EQ(contents.GetGroups()->GetUIObjectCount(), 0) << "the children were removed above";

    // A visit sees the composite and its children, never the headers.
    contents.AddUIObject(objects[0]);
    Recorder recorder;
    contents.Accepct(recorder);
    EXPECT_EQ(recorder.seen, (std::vector<HbUIObject*>{&contents, objects[0].get()}));
}

TEST(UITree, GroupingByNothingGivesOneValidHeader)
{
    // The braces matter: with round brackets this line would declare a function instead of an
    // object.
    HbUIObjectCompositeWithGroups contents{HbUIObjectSorter()};
    std::vector<XpSharedPtr<HbUIObjectContents>> objects;
    for (const char* name : {"/f/img10.jpg", "/f/img2.jpg", "/f/img1.jpg"})
    {
        objects.emplace_back(new HbUIObjectContents(Item(name)));
        contents.AddUIObject(objects.back());
    }
    // Group key 0 means no grouping: the headers become valid, but IsGrouped stays false and a
    // single header covers all three children.
    contents.SortWithGroup(HbUISortInfo(0x10001, true), HbUISortInfo(0, true));
    EXPECT_TRUE(contents.IsValidGroups());
    EXPECT_FALSE(contents.IsGrouped());
    EXPECT_EQ(contents.GetGroupCount(), 1);
    EXPECT_EQ(contents.GetGroup(0)->GetSize(), 3);
    // Digits in names compare as numbers: img1, img2, img10. A plain character comparison would
    // put img10 before img2.
    EXPECT_EQ(Children(contents),
              (std::vector<HbUIObject*>{objects[2].get(), objects[1].get(), objects[0].get()}));

    // With no grouping stored, a plain sort orders the children and leaves the
    // header alone.
    const XpSharedPtr<HbUIObjectGroup> header = contents.GetGroup(0);
    // Passing false reverses the order. The header can stay as it is because sorting changes
    // neither the number of children nor the range it covers, and the same pointer coming back
    // proves that it was not rebuilt.
    contents.Sort(HbUISortInfo(0x10001, false));
    EXPECT_EQ(Children(contents),
              (std::vector<HbUIObject*>{objects[0].get(), objects[1].get(), objects[2].get()}));
    EXPECT_EQ(contents.GetGroup(0).get(), header.get());
    EXPECT_TRUE(contents.IsValidGroups());
}

TEST(UITree, ArrangerScrollsAndBringsObjectsIntoView)
{
    XpSharedPtr<HbUIObjectComposite> contents(new HbUIObjectComposite);
    const auto object = ContentsObject(Rect(10, 10, 60, 60));
    // An arbitrary value that differs from the destination, so that scrolling can be shown to
    // leave it alone.
    object->SetCurRect(Rect(1, 2, 3, 4));
    contents->AddUIObject(object);
    HbTestArrangerStyle style(contents);
    HbTestGridArranger::Layout layout;
    // Left, top, right, bottom. In a view of 400 x 300 this leaves (5, 10, 400 - 15, 300 - 20) =
    // (5, 10, 385, 280).
    layout.insets = Rect(5, 10, 15, 20);
    HbTestGridArranger arranger(&style, layout);

    // The return value reports a change of the origin. With the corner still at (0, 0), no object
    // has to move and the style is not told to update.
    EXPECT_FALSE(arranger.ChangeVisibleRect(Rect(0, 0, 400, 300))) << "only the size changed";
    EXPECT_EQ(object->GetDstRect(), Rect(10, 10, 60, 60));
    EXPECT_EQ(style.GetVisibleRootUpdates(), 0);
    EXPECT_EQ(arranger.GetValidRect(), Rect(5, 10, 385, 280));

    // The corner moves by (30, 100), so destinations move by (-30, -100): 10 - 30 = -20 and 10 -
    // 100 = -90. The view is still 400 x 300, so the valid rectangle stays the same.
    EXPECT_TRUE(arranger.ChangeVisibleRect(Rect(30, 100, 430, 400)));
    EXPECT_EQ(object->GetDstRect(), Rect(-20, -90, 30, -40)) << "scrolled away up and left";
    EXPECT_EQ(object->GetCurRect(), Rect(1, 2, 3, 4)) << "the current rectangle follows by moving";
    EXPECT_EQ(style.GetVisibleRootUpdates(), 1);
    EXPECT_EQ(arranger.GetValidRect(), Rect(5, 10, 385, 280)) << "anchored at the origin";

    // Valid rectangle (5, 10, 385, 280).
    struct Case
    {
        const char* name;
        Rect object;
        long x, y;
    };
    // The axes follow different rules. Vertically, an overhang is enough to scroll: 290 - 280 = 10
    // at the bottom, 0 - 10 = -10 at the top, and the top wins when the object is too tall.
    // Horizontally, an object that is partly in view is left alone; one wholly outside scrolls by
    // 450 - 385 = 65 or -100 - 5 = -105. Merely touching an edge counts as outside, hence 400 -
    // 385 = 15.
    const Case cases[] = {
        {"inside", Rect(100, 100, 200, 200), 0, 0},
        {"over the left edge", Rect(0, 100, 50, 200), 0, 0},
        {"over the bottom edge by 10", Rect(100, 200, 200, 290), 0, 10},
        {"over the top edge", Rect(100, 0, 200, 50), 0, -10},
        {"taller than the view", Rect(100, 0, 200, 400), 0, -10},
        {"wholly right and below", Rect(400, 300, 450, 350), 65, 70},
        {"touching the right edge", Rect(385, 100, 400, 200), 15, 0},
        {"wholly left", Rect(-100, 100, 5, 200), -105, 0},
    };
    for (const Case& c : cases)
    {
        object->SetDstRect(c.object);
        const Point offset = arranger.GetOffsetForEnsureVisible(object.get());
        EXPECT_EQ(offset.x, c.x) << c.name;
        EXPECT_EQ(offset.y, c.y) << c.name;
    }

    EXPECT_FALSE(arranger.TimerProcedure(3));
    EXPECT_EQ(arranger.ModifyFeatureFlags(0x1234), 0x1234);
    EXPECT_EQ(arranger.GetThumbnailImageSize(), layout.thumbnail);
}

TEST(UITree, FlatTableItemsArrangedByTheGrid)
{
    // 23 items in two folders, through the flat table as the views receive them.
    HbContentsFlat table;
    for (int i = 0; i < 23; ++i)
    {
        char path[64];
        // Every third item goes to folder b: 8 there (0, 3, ... 21) and 15 in a. The zero-padded
        // number makes the order by name the same as the order of i.
        std::snprintf(path, sizeof path, "/shots/%s/IMG_%04d.JPG", i % 3 == 0 ? "b" : "a", i);
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(Item(path), stored));
    }
    XpSharedPtr<HbUIObjectCompositeWithGroups> contents(
        new HbUIObjectCompositeWithGroups(HbUIObjectSorter()));
    // The table is held locked for as long as the iterator is in use, and released before anything
    // is arranged.
    table.Lock();
    for (HbContentsFlatIterator it = table.Iterator(); it.hasNext();)
        contents->AddUIObject(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(it.next())));
    table.Unlock();
    ASSERT_EQ(contents->GetUIObjectCount(), 23);
    // Puts IMG_0000 to IMG_0022 at indexes 0 to 22 whatever order the table gave them in. The cell
    // arithmetic below depends on this.
    contents->Sort(HbUISortInfo(0x10001, true));

    HbTestArrangerStyle style(contents);
    HbTestGridArranger arranger(&style, HbTestGridArranger::Layout());
    arranger.Activate(true);
    const Rect client(0, 0, 450, 300);
    Rect canvas, visible;
    // canvas and visible are filled in by the call. A width of 450 holds 4 columns with 50 left
    // over, and 23 items need 6 rows of 80, so the canvas is 480 high while keeping the client's
    // full width.
    arranger.Arrange(client, client, canvas, visible, nullptr);

    // 4 columns of 100 x 80; six rows.
    EXPECT_EQ(arranger.GetColumns(), 4);
    EXPECT_EQ(canvas, Rect(0, 0, 450, 480));
    EXPECT_EQ(visible, Rect(0, 0, 450, 300));
    for (long i = 0; i < 23; ++i)
    {
        const XpSharedPtr<HbUIObject> object = contents->GetUIObject(i);
        const auto shown = xpshared_dynamic_cast<HbUIObjectContents>(object);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04ld.JPG", i);
        EXPECT_STREQ(shown->GetContents()->GetDisplayName().GetBuffer(), name);
        // Cells fill row by row: column i % 4, row i / 4. Item 22 is in column 2 of row 5, at
        // (200, 400, 300, 480).
        EXPECT_EQ(object->GetDstRect(), Rect(i % 4 * 100, i / 4 * 80, i % 4 * 100 + 100, i / 4 * 80 + 80))
            << i;
        EXPECT_TRUE(object->CheckFlags(hbUIObjectSelectable)) << i;
    }

    // One move step: everything arrives, from the origin, far: a fast move.
    HbUIMoveVisitor move;
    // Starts at the style's root, so everything hung in the tree is moved. The second visitor
    // finds current and destination equal and so reports no movement.
    style.GetRoot()->Accepct(move);
    EXPECT_TRUE(move.IsFastMoved());
    EXPECT_EQ(contents->GetUIObject(22)->GetCurRect(), Rect(200, 400, 300, 480));
    HbUIMoveVisitor still;
    style.GetRoot()->Accepct(still);
    EXPECT_FALSE(still.IsMoved());

    // Points: inside the 6th object, on the shared edge of the 1st and 2nd, in
    // the empty end of the last row.
    const struct
    {
        Point point;
        long hit;
    } points[] = {{Point(150, 99), 5}, {Point(100, 0), 1}, {Point(99, 79), 0}, {Point(350, 420), -1}};
    // (150, 99) is column 1, row 1, so index 5. At x = 100 the right-hand cell owns the shared
    // edge, and (99, 79) is the last point of cell 0. (350, 420) would be index 23, which does not
    // exist, so the expected hit is null.
    for (const auto& p : points)
    {
        HbUIHitTestVisitor hit(p.point);
        hit.SetFlags(hbUIHitDefaultFlags | hbUIHitSelectableOnly);
        style.GetRoot()->Accepct(hit);
        EXPECT_EQ(hit.GetFirstHitObject(), p.hit < 0 ? nullptr : contents->GetUIObject(p.hit).get()) << p.hit;
    }

    // A rubber band over parts of objects 5, 6, 9 and 10 selects them.
    HbUIRubberBand band;
    // The drag runs leftwards and down. It spans x 150 to 250, columns 1 and 2, and y 90 to 170,
    // rows 1 and 2, which gives 4 + 1, 4 + 2, 8 + 1 and 8 + 2. Cells partly covered count as hit.
    band.Start(Point(250, 90));
    band.Resize(Point(150, 170));
    HbUIHitTestVisitor area(band.GetRect());
    style.GetRoot()->Accepct(area);
    ASSERT_EQ(area.GetHitObjectsCount(), 4);
    for (long i = 0; i < area.GetHitObjectsCount(); ++i)
        area.GetHitObjects(i)->Select(true);
    for (long i : {5, 6, 9, 10})
        EXPECT_TRUE(contents->GetUIObject(i)->IsSelected()) << i;

    // Scrolling by one row moves every destination up; the last object then needs
    // no scroll.
    EXPECT_TRUE(arranger.ChangeVisibleRect(Rect(0, 180, 450, 480)));
    // The view now starts at 180, which is 480 - 300, the end of the canvas. Item 22 lands at 220
    // to 300, its bottom exactly on the view's edge, so its offset is 0; item 0 needs the full
    // -180 back.
    EXPECT_EQ(contents->GetUIObject(0)->GetDstRect(), Rect(0, -180, 100, -100));
    EXPECT_EQ(arranger.GetOffsetForEnsureVisible(contents->GetUIObject(22).get()).y, 0);
    EXPECT_EQ(arranger.GetOffsetForEnsureVisible(contents->GetUIObject(0).get()).y, -180);

    // Filtered-out objects give up their cells: the rest close up into five rows.
    for (long i = 0; i < 3; ++i)
        contents->GetUIObject(i)->ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    // Twenty items remain, five rows and a canvas of 400. The old corner at 180 would show space
    // past the end, so it is pulled back to 400 - 300 = 100.
    arranger.Arrange(client, client, canvas, visible, nullptr);
    EXPECT_EQ(canvas, Rect(0, 0, 450, 400));
    EXPECT_EQ(visible, Rect(0, 100, 450, 400)) << "the corner stays inside the shorter canvas";
    EXPECT_EQ(contents->GetUIObject(0)->GetDstAlpha(), 0);
    // Filtered objects keep their index in the composite but take no cell, so index 3 gets the
    // first cell, and index 22 becomes the twentieth item: column 3, row 4, top 320 - 100 = 220.
    EXPECT_EQ(contents->GetUIObject(3)->GetDstRect(), Rect(0, -100, 100, -20));
    EXPECT_EQ(contents->GetUIObject(22)->GetDstRect(), Rect(300, 220, 400, 300));

    // Grouped by folder: a (15 items) before b (8), each under its header, each
    // starting a row.
    for (long i = 0; i < 3; ++i)
        contents->GetUIObject(i)->ModifyFlags(0, hbUIObjectFilteredOut, 0);
    // Children are reordered to match the groups, so composite indexes run on through both: folder
    // a takes 0 to 14 and b starts at 15. Within a folder they stay in name order.
    contents->SortWithGroup(HbUISortInfo(0x10001, true), HbUISortInfo(0x40001, true));
    ASSERT_TRUE(contents->IsGrouped());
    ASSERT_EQ(contents->GetGroupCount(), 2);
    // Arranging keeps the scroll corner, so the view goes back to the top first; the rectangles
    // below can then be read as canvas positions.
    arranger.ChangeVisibleRect(Rect(0, 0, 450, 300));
    arranger.Arrange(client, client, canvas, visible, nullptr);
    const XpSharedPtr<HbUIObjectGroup> a = contents->GetGroup(0);
    const XpSharedPtr<HbUIObjectGroup> b = contents->GetGroup(1);
    EXPECT_EQ(a->GetSize(), 15);
    EXPECT_EQ(a->GetVisibleSize(), 15);
    EXPECT_EQ(b->GetIndex(), 15);
    // Each header is 20 high and as wide as the canvas. Group a has 4 rows, 20 to 340, with item
    // 14 in column 2 of the last. Header b follows at 340, its two rows run from 360 to 520, and
    // item 15 starts a new row although a cell beside item 14 is free.
    EXPECT_EQ(a->GetDstRect(), Rect(0, 0, 450, 20));
    EXPECT_EQ(contents->GetUIObject(14)->GetDstRect(), Rect(200, 260, 300, 340));
    EXPECT_EQ(b->GetDstRect(), Rect(0, 340, 450, 360));
    EXPECT_EQ(contents->GetUIObject(15)->GetDstRect(), Rect(0, 360, 100, 440));
    EXPECT_EQ(canvas, Rect(0, 0, 450, 520));

    // Headers hang in the tree: they scroll, and the hit test finds them by their
    // context action.
    arranger.ChangeVisibleRect(Rect(0, 40, 450, 340));
    EXPECT_EQ(b->GetDstRect(), Rect(0, 300, 450, 320));
    HbUIHitTestVisitor header(Point(10, 305));
    // These flags replace the defaults, so the limit to visible objects has to be named again. The
    // kind mask lets groups in, which the default flags leave out.
    header.SetFlags(hbUIHitKindMask | hbUIHitVisibleOnly | hbUIHitWithOtherAction400);
    // The search has to start at the style's root: a visit to the contents composite alone passes
    // over its headers.
    style.GetRoot()->Accepct(header);
    EXPECT_EQ(header.GetFirstHitObject(), b.get());
}
