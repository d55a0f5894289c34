// UI objects one by one: flag arithmetic and its mirror into the shared version selection, the move,
// offset, flag and hit-test visitors, the rubber band, the mouse result and the leaf kinds.

#include "HbUIObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HbContents.h"
#include "HbUIMouseResult.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectVisitor.h"
#include "HbUIRubberBand.h"
#include "HistoryFixture.h"
#include "PictureVersion.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

// Passes the path as both the first and the third argument, with a null pointer between them, so
// an item made here is linked to no other item.
XpSharedPtr<HbContents> Item(const char* path)
{
    return XpSharedPtr<HbContents>(
        new HbContents(XpStringT<char>(path), XpSharedPtr<HbContents>(), XpStringT<char>(path)));
}

// Sets only the destination rectangle and alpha. The hit tests run no move step before visiting
// these objects, so what they find must follow from the destination values alone. An alpha of 0
// makes an object that the visible-only tests pass over.
XpSharedPtr<HbUIObjectContents> ContentsObject(const Rect& rect, long alpha = 255)
{
    XpSharedPtr<HbUIObjectContents> object(new HbUIObjectContents(Item("/p/a.jpg")));
    object->SetDstRect(rect);
    object->SetDstAlpha(alpha);
    return object;
}

} // namespace

// Each row starts from a fresh object, applies one combined change and checks both the reported
// change and the stored flags. The second half drives the same flags through the named helpers.
TEST(UIObject, FlagsSetClearToggle)
{
    // The result is ((flags | set) & ~clear) ^ toggle, and changed compares it with the starting
    // flags, not with the steps between. For 0x11 with clear 0x10 and toggle 0x4, the clear leaves
    // 0x1 and the toggle gives 0x5.
    struct Case
    {
        long flags, set, clear, toggle;
        long expected;
        bool changed;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0, false}, // clear wins over set
        {0, 1, 0, 1, 0, false}, // the toggle comes last
        {0x10, 0x1, 0, 0, 0x11, true},
        {0x11, 0x1, 0, 0, 0x11, false}, // nothing to set: unchanged
        {0x11, 0, 0x10, 0x4, 0x5, true},
        {0x0, 0, 0, 0x21, 0x21, true},
        {0x21, 0x1, 0x1, 0x1, 0x21, false}, // cleared, then toggled back
    };
    for (const Case& c : cases)
    {
        HbUIObjectContents object{XpSharedPtr<HbContents>()};
        object.SetFlags(c.flags);
        EXPECT_EQ(object.ModifyFlagsAndCheck(c.set, c.clear, c.toggle), c.changed) << std::hex << c.flags;
        EXPECT_EQ(object.GetFlags(), c.expected) << std::hex << c.flags;
    }

    // A null item is enough here, since flags and actions live in the object itself.
    HbUIObjectContents object{XpSharedPtr<HbContents>()};
    object.Select(true);
    object.DragTarget(true);
    EXPECT_TRUE(object.IsSelected());
    EXPECT_TRUE(object.IsDragTarget());
    EXPECT_TRUE(object.IsFilteredVisible());
    // Selected was on, so the toggle turns it off and leaves the drag target flag alone.
    object.ToggleSelection();
    object.ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    EXPECT_FALSE(object.IsSelected());
    EXPECT_FALSE(object.IsFilteredVisible());
    // Selected is off by now and only the drag target flag is on, so CheckFlags is true when at
    // least one bit of the mask is set.
    EXPECT_TRUE(object.CheckFlags(hbUIObjectSelected | hbUIObjectDragTarget));
    // Nonzero values, so that the zeros read after the reset show that it cleared the action as
    // well as the flags.
    object.SetAction(7, 8);
    object.ResetAllFlagsAndActions();
    EXPECT_EQ(object.GetFlags(), 0);
    EXPECT_EQ(object.GetActionCode(), 0);
    EXPECT_EQ(object.GetActionParam(), 0);
}

TEST(UIObject, VersionSelectionIsSharedByTheItemsObjects)
{
    // The item's own object and one object per version, all over one cell of three bits.
    HbUIObjectContents own{XpSharedPtr<HbContents>()};
    // The size is set once, on the item's own object; the version objects join this state instead
    // of sizing their own.
    own.GetVersionSelectedState().resize(3);
    std::vector<std::unique_ptr<HbUIObjectContents>> versions;
    for (long v = 0; v < 3; ++v)
    {
        versions.emplace_back(new HbUIObjectContents(XpSharedPtr<HbContents>()));
        versions.back()->SetVersion(v);
        versions.back()->GetVersionSelectedState().share(own.GetVersionSelectedState(), false);
    }
    // Reads through the item's own object, so a bit written through a version object shows up here
    // only if the state really is shared.
    const auto bits = [&own] { return own.GetVersionSelectedState().get(); };

    own.Select(true);
    EXPECT_EQ(bits(), std::vector<bool>({false, false, false})) << "the item's own object has no bit";
    EXPECT_FALSE(own.GetVersionSelectedState().IsSelected());

    // Object 2 writes bit 2, yet object 0 then reports a selection too: IsSelected on the state
    // answers for all versions together, not for the version of the object asked.
    versions[2]->Select(true);
    EXPECT_EQ(bits(), std::vector<bool>({false, false, true}));
    EXPECT_TRUE(versions[0]->GetVersionSelectedState().IsSelected());
    // SetFlags and ModifyFlags must update the bit just as Select does; otherwise the flags and
    // the shared bits would drift apart depending on which call was used.
    versions[0]->SetFlags(hbUIObjectSelected | hbUIObjectHot);
    EXPECT_EQ(bits(), std::vector<bool>({true, false, true}));
    versions[2]->ModifyFlags(0, 0, hbUIObjectSelected);
    EXPECT_EQ(bits(), std::vector<bool>({true, false, false}));
    // Bits beyond the state are ignored, not written.
    versions[2]->SetVersion(7);
    // The toggle above left this object unselected, so this is a real change from off to on and
    // does try to reach bit 7 of a three-bit state.
    versions[2]->Select(true);
    EXPECT_EQ(bits().size(), 3u);
    // Resetting any one of them clears the whole shared state.
    versions[1]->ResetAllFlagsAndActions();
    EXPECT_EQ(bits(), std::vector<bool>({false, false, false}));
    // Object 0 still has its selected flag although bit 0 is now false. After a reset, the flags
    // of the other objects can therefore differ from the shared bits.
    EXPECT_TRUE(versions[0]->IsSelected()) << "the other objects keep their flags";

    // A count of -1 gives one bit, while 0 gives none. With no bits, Select(0, true) has nothing
    // to write and the state stays unselected.
    struct Size
    {
        long count;
        std::size_t size;
    };
    for (const Size s : {Size{0, 0}, Size{-1, 1}, Size{4, 4}})
    {
        VersionSelectedState state;
        state.resize(s.count);
        EXPECT_EQ(state.get().size(), s.size) << s.count;
        state.Select(0, true);
        EXPECT_EQ(state.IsSelected(), s.size > 0) << s.count;
    }
}

// One visit takes the current rectangle and alpha all the way to the destination, whatever the
// distance. The visitor records whether anything differed and whether the move counts as fast.
TEST(UIObject, MoveStepReachesTheDestinationAndTellsFastMoves)
{
    // Fast depends on direction as well as distance: one step right or down is not fast, but one
    // step left is, and so is growing by two. Alpha does not count towards it: fading from 255 to
    // 0 during a single step down is still not fast.
    struct Case
    {
        const char* name;
        Rect to;
        long toAlpha;
        bool moved, fast;
    };
    const Rect from(0, 0, 10, 10);
    const Case cases[] = {
        {"nothing", from, 255, false, false},
        {"one step right", Rect(1, 0, 11, 10), 255, true, false},
        {"wider by two", Rect(0, 0, 12, 10), 255, true, true},
        {"one step left", Rect(-1, 0, 9, 10), 255, true, true},
        {"alpha only", from, 128, true, false},
        {"one step down and fading", Rect(0, 1, 10, 11), 0, true, false},
    };
    for (const Case& c : cases)
    {
        HbUIObjectContents object{XpSharedPtr<HbContents>()};
        object.SetCurRect(from);
        object.SetCurAlpha(255);
        object.SetDstRect(c.to);
        object.SetDstAlpha(c.toAlpha);
        HbUIMoveVisitor move;
        object.Accepct(move);
        EXPECT_EQ(move.IsMoved(), c.moved) << c.name;
        EXPECT_EQ(move.IsFastMoved(), c.fast) << c.name;
        EXPECT_EQ(object.GetCurRect(), c.to) << c.name;
        EXPECT_EQ(object.GetCurAlpha(), c.toAlpha) << c.name;
        move.ClearMoved();
        EXPECT_FALSE(move.IsMoved()) << c.name;
    }

    // Every kind moves except the widget, which cannot.
    HbUIObjectGroup group;
    HbUIObjectButton button;
    // Visiting through the base pointer checks that each kind dispatches to the visitor by itself.
    for (HbUIObject* object : std::initializer_list<HbUIObject*>{&group, &button})
    {
        object->SetDstRect(Rect(0, 0, 1, 1));
        HbUIMoveVisitor move;
        object->Accepct(move);
        EXPECT_TRUE(move.IsMoved());
        EXPECT_EQ(object->GetCurRect(), Rect(0, 0, 1, 1));
    }
    HbUIObjectWidget widget;
    HbUIMoveVisitor move;
    // The inner handler checks the thrown value and then rethrows. Without the rethrow,
    // EXPECT_THROW would see no exception and fail.
    EXPECT_THROW(
        try { widget.Accepct(move); } catch (long code) {
            EXPECT_EQ(code, 37);
            throw;
        },
        long);
}

TEST(UIObject, PointHitTest)
{
    // Objects of every kind over the same rectangle, each set up to fail one condition or none.
    const Rect r(10, 20, 30, 40);
    auto plain = ContentsObject(r);
    auto invisible = ContentsObject(r, 0);
    auto selectable = ContentsObject(r);
    selectable->ModifyFlags(hbUIObjectSelectable, 0, 0);
    auto acting = ContentsObject(r);
    acting->SetAction(12, 0);
    XpSharedPtr<HbUIObjectGroup> header(new HbUIObjectGroup);
    header->SetDstRect(r);
    header->SetDstAlpha(255);
    XpSharedPtr<HbUIObjectButton> button(new HbUIObjectButton);
    button->SetDstRect(r);
    button->SetDstAlpha(255);
    // The visiting order matters: hits are listed in the order the objects are visited, and the
    // first hit is compared with the front of the expected list.
    const std::vector<HbUIObject*> all{plain.get(),  invisible.get(), selectable.get(),
                                       acting.get(), header.get(),    button.get()};

    struct Case
    {
        const char* name;
        Point point;
        long flags;
        std::vector<HbUIObject*> hits;
    };
    const std::vector<HbUIObject*> visibleContents{plain.get(), selectable.get(), acting.get()};
    // Left and top edges belong to the rectangle, right and bottom do not: for (10, 20, 30, 40),
    // the point (29, 39) hits while x = 30 or y = 40 misses. The extra conditions narrow the
    // result, so asking for an action leaves only the object whose action code is 12.
    const Case cases[] = {
        {"default: visible contents objects only", Point(10, 20), hbUIHitDefaultFlags, visibleContents},
        {"right edge", Point(30, 25), hbUIHitDefaultFlags, {}},
        {"bottom edge", Point(15, 40), hbUIHitDefaultFlags, {}},
        {"last pixel", Point(29, 39), hbUIHitDefaultFlags, visibleContents},
        {"invisible too",
         Point(10, 20),
         hbUIHitKindContents,
         {plain.get(), invisible.get(), selectable.get(), acting.get()}},
        {"selectable", Point(10, 20), hbUIHitDefaultFlags | hbUIHitSelectableOnly, {selectable.get()}},
        {"with an action", Point(10, 20), hbUIHitDefaultFlags | hbUIHitWithAction, {acting.get()}},
        {"headers", Point(10, 20), hbUIHitKindObject, {header.get()}},
        {"context action", Point(10, 20), 0xFFFF | hbUIHitWithOtherAction400, {header.get()}},
        {"other actions 0x800", Point(10, 20), 0xFFFF | hbUIHitWithOtherAction800, {}},
        {"buttons", Point(10, 20), hbUIHitKindButton | hbUIHitVisibleOnly, {button.get()}},
        {"the flags of a hit in 32 bits", Point(10, 20), 0x1000004, visibleContents},
    };
    for (const Case& c : cases)
    {
        // A new visitor for each row, because one visitor gathers hits over all the objects it
        // visits. The flags have to be set before the first visit.
        HbUIHitTestVisitor hit(c.point);
        hit.SetFlags(c.flags);
        for (HbUIObject* object : all)
            object->Accepct(hit);
        std::vector<HbUIObject*> hits;
        for (long i = 0; i < hit.GetHitObjectsCount(); ++i)
            hits.push_back(hit.GetHitObjects(i));
        EXPECT_EQ(hits, c.hits) << c.name;
        EXPECT_EQ(hit.GetFirstHitObject(), c.hits.empty() ? nullptr : c.hits.front()) << c.name;
    }

    // This visitor has flags that select kinds, but was given neither a point nor an area, so
    // nothing can hit.
    HbUIHitTestVisitor none;
    EXPECT_EQ(none.GetFlgas(), 0x1000004);
    for (HbUIObject* object : all)
        object->Accepct(none);
    EXPECT_EQ(none.GetHitObjectsCount(), 0) << "no test chosen";
    EXPECT_EQ(none.GetFirstHitObject(), nullptr);
    // The widget's alpha is never set; the flags ask for the kind alone, without the visible-only
    // condition.
    HbUIHitTestVisitor widgets(Point(10, 20));
    widgets.SetFlags(hbUIHitKindWidget);
    HbUIObjectWidget widget;
    widget.SetDstRect(r);
    widget.Accepct(widgets);
    EXPECT_EQ(widgets.GetFirstHitObject(), &widget);
}

TEST(UIObject, AreaHitTest)
{
    const Rect object(100, 100, 200, 200);
    // hit needs only an overlap. hitWhole needs the tested area to lie wholly inside the object,
    // not the other way round, so an area around the object hits without the whole-area flag and
    // misses with it. An empty area misses even when its position is inside the object.
    struct Case
    {
        const char* name;
        Rect area;
        bool hit, hitWhole;
    };
    const Case cases[] = {
        {"overlapping a corner", Rect(190, 190, 250, 250), true, false},
        {"inside", Rect(120, 120, 180, 180), true, true},
        {"the same rectangle", object, true, true},
        {"around it", Rect(50, 50, 250, 250), true, false},
        {"touching the right edge", Rect(200, 100, 220, 200), false, false},
        {"empty area", Rect(150, 150, 150, 150), false, false},
    };
    for (const Case& c : cases)
    {
        auto target = ContentsObject(object);
        HbUIHitTestVisitor any(c.area);
        target->Accepct(any);
        EXPECT_EQ(any.GetHitObjectsCount(), c.hit ? 1 : 0) << c.name;

        // Built with an area that does not touch the object, so the expected hits can only come
        // from the area given to SetArea.
        HbUIHitTestVisitor whole(Rect(0, 0, 1, 1));
        whole.SetArea(c.area);
        whole.SetFlags(hbUIHitDefaultFlags | hbUIHitWholeArea);
        target->Accepct(whole);
        EXPECT_EQ(whole.GetHitObjectsCount(), c.hitWhole ? 1 : 0) << c.name;
    }
}

TEST(UIObject, RubberBand)
{
    HbUIRubberBand band;
    band.Resize(Point(5, 5));
    EXPECT_FALSE(band.IsActive());
    EXPECT_EQ(band.GetRect(), Rect(0, 0, 0, 0)) << "inactive: unchanged";

    band.Start(Point(50, 60));
    EXPECT_TRUE(band.IsActive());
    EXPECT_EQ(band.GetRect(), Rect(50, 60, 50, 60));
    band.Resize(Point(80, 90));
    EXPECT_EQ(band.GetRect(), Rect(50, 60, 80, 90));
    // Each resize works from the fixed origin (50, 60), not from the last rectangle. Here x = 10
    // lies left of the origin and becomes the left edge, while y = 70 lies below it and becomes
    // the bottom; nothing remains of (80, 90).
    band.Resize(Point(10, 70));
    EXPECT_EQ(band.GetRect(), Rect(10, 60, 50, 70)) << "normalised around the origin";
    band.Resize(Point(20, 5));
    EXPECT_EQ(band.GetRect(), Rect(20, 5, 50, 60));
    EXPECT_EQ(band.GetOrigin().x, 50);
    EXPECT_EQ(band.GetOrigin().y, 60);

    band.End();
    EXPECT_FALSE(band.IsActive());
    EXPECT_EQ(band.GetRect(), Rect(0, 0, 0, 0));
    EXPECT_TRUE(band.GetRect().IsEmpty());
    EXPECT_EQ(band.GetOrigin().x, 0);
    EXPECT_EQ(band.GetOrigin().y, 0);
}

TEST(UIObject, MouseResultCopySharesTheObject)
{
    auto pressed = ContentsObject(Rect(0, 0, 10, 10));
    HbUIMouseResult result(hbUIMouseResultDragStart, pressed, 0);
    result.m_draggedContents.push_back(pressed);
    HbUIMouseResult copy = result;
    // Empties only the original's list. The copy has its own vector, whose pointer still refers to
    // the same object; this step lowers the use count from 5 to 4.
    result.m_draggedContents.clear();
    EXPECT_EQ(copy.m_code, hbUIMouseResultDragStart);
    EXPECT_EQ(copy.m_object.get(), pressed.get());
    EXPECT_EQ(copy.m_draggedContents.size(), 1u);
    EXPECT_EQ(pressed.use_count(), 4) << "the fixture, both results' objects and the copy's list";
}

TEST(UIObject, LeafKinds)
{
    // Without an item, the path and the date come back empty instead of failing.
    HbUIObjectContents empty{XpSharedPtr<HbContents>()};
    EXPECT_EQ(empty.GetCTP().GetCount(), 0);
    EXPECT_TRUE(empty.GetVersionDateTime().IsEmpty());
    HbUIObjectContents shown(Item("/p/x.jpg"));
    EXPECT_EQ(shown.GetCTP().Compare(shown.GetContents()->GetCTP()), 0);
    shown.SetTextOffset(14);
    EXPECT_EQ(shown.GetTextOffset(), 14);

    // Only the group header has another action, and only of the context kind.
    HbUIObjectGroup group;
    HbUIObjectButton button;
    // The button is given an action for each kind but still reports 0, so SetOtherAction has no
    // effect that GetOtherActionCode would show.
    for (long kind : {0x400L, 0x800L, 0x1000L, 0L})
    {
        EXPECT_EQ(group.GetOtherActionCode(kind), kind == 0x400 ? 29 : 0) << kind;
        EXPECT_EQ(group.GetOtherActionParams(kind), 0) << kind;
        button.SetOtherAction(kind, 5, 6);
        EXPECT_EQ(button.GetOtherActionCode(kind), 0) << kind;
        EXPECT_EQ(shown.GetOtherActionCode(kind), 0) << kind;
    }
    // The visible size reads 7 although only the size was set. Once SetVisibleSize(3) is called
    // the two differ, and the size keeps its own count of 8.
    group.SetSize(7);
    EXPECT_EQ(group.GetVisibleSize(), 7);
    group.IncrementSize();
    group.SetVisibleSize(3);
    EXPECT_EQ(group.GetSize(), 8);
    EXPECT_EQ(group.GetVisibleSize(), 3);

    button.SetCTP("/p/b");
    button.SetDisplayName("b");
    EXPECT_STREQ(button.GetCTP().GetBuffer(), "/p/b");
    EXPECT_STREQ(button.GetDisplayName().GetBuffer(), "b");
}

// Writes a real file with three versions in its history, since the dates reach the object through
// a version manager that is opened on that path.
TEST(UIObject, VersionDateTimeOfAVersionObject)
{
    using namespace rawfixture;
    xptest::TempFolder folder("uiobject");
    ZrwFile camera;
    camera.version = 4;
    camera.model = 257;
    camera.width = 128, camera.height = 96;
    camera.area[0] = 8, camera.area[1] = 4, camera.area[2] = 120, camera.area[3] = 92;
    HistoryDesc history;
    for (int v = 0; v < 3; ++v)
    {
        HistoryVersion version;
        version.tags = DistinctVersionTags(v);
        // Index v gets day v + 1, so version 2 carries 2026:04:03 and a date taken from the wrong
        // version is noticed.
        version.modified = "2026:04:0" + std::to_string(v + 1) + " 01:02:03";
        version.screennail = MakeJpeg(64, 48);
        history.versions.push_back(version);
    }
    const Bytes bytes = AppendHistory(MakeZrwFile(camera), MakeHistoryBlock(history));
    const std::string path = folder.Path("v.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));

    XpSharedPtr<HbContents> item = Item(path.c_str());
    struct Case
    {
        long version;
        const char* text;
    };
    // The last row is 2^32 + 1, which cut to 32 bits would be 1 and would wrongly show the date of
    // version 1. It needs a long of 64 bits.
    const Case cases[] = {
        {-1, ""},
        {0, ""}, // the first version never shows a date
        {1, "2026:04:02 01:02:03"},
        {2, "2026:04:03 01:02:03"},
        {3, ""},
        {4294967297L, ""}, // past the list, even where an index would wrap to 1
    };
    HbUIObjectContents before(item);
    before.SetVersion(2);
    EXPECT_TRUE(before.GetVersionDateTime().IsEmpty()) << "no version list yet";

    item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(path.c_str(), false, 0));
    // Stops the test here if the history was not read as three versions, since the rows below
    // depend on that count.
    ASSERT_EQ(item->GetReadOnlyPicVersionMgr()->GetNumPicVersion(), 3u);
    // The same object gave an empty text before the list was there, so an empty answer is not
    // kept; only a date that was found stays.
    EXPECT_STREQ(before.GetVersionDateTime().GetBuffer(), "2026:04:03 01:02:03");
    for (const Case& c : cases)
    {
        // A fresh object for each row, so no text read for an earlier version can carry over.
        HbUIObjectContents object(item);
        object.SetVersion(c.version);
        EXPECT_STREQ(object.GetVersionDateTime().GetBuffer(), c.text) << c.version;
    }

    // Read once: the text stays when the list goes.
    item->SetReadOnlyPicVersionMgr(nullptr);
    EXPECT_STREQ(before.GetVersionDateTime().GetBuffer(), "2026:04:03 01:02:03");
}
