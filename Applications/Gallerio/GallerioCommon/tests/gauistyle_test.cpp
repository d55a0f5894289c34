// The item panes' display styles without a workspace manager: tiles per item and version, removal and
// the remarkable tile, deferred sorting, style strings, previewed tiles, filtering and groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "GaTestSupport.h"
#include "GaUIStylePreview.h"
#include "GaUIStyleThumbnail.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"
#include "HbUIView.h"
#include "PictureVersion.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XfWholeView.h"
#include "XpDebugTestSupport.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Str = XpStringT<char>;
using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

constexpr long kDisplayName = 0x10001;

XpSharedPtr<HbContents> Item(const std::string& name, unsigned long versions = 0, unsigned long current = 0)
{
    XpSharedPtr<HbContents> item(
        new HbContents(Str(name.c_str()), XpSharedPtr<HbContents>(), Str(("/pictures/" + name).c_str())));
    item->SetDisplayName(Str(name.c_str()));
    item->SetVersionCount(versions == 0 ? 1 : versions);
    if (versions > 0)
    {
        item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(Str("/none"), false, 0));
        item->SetVersionCurrent(current);
    }
    return item;
}

std::string NameOf(const XpSharedPtr<HbUIObject>& object)
{
    const auto* tile = dynamic_cast<const HbUIObjectContents*>(object.get());
    return tile != nullptr && tile->GetContents() ? tile->GetContents()->GetName().GetBuffer() : "";
}

class StyleTest : public ::testing::Test
{
protected:
    // Items "p0" … "p<n-1>", no versions.
    void Fill(long count)
    {
        XpSharedPtr<HbContentsVector> set(new HbContentsVector);
        for (long i = 0; i < count; ++i)
            set->push_back(Item("p" + std::to_string(i)));
        items = *set;
        style.Initialize(set);
        // A screen of 300 x 200 at the canvas origin.
        style.ChangeVisibleRect(Rect(0, 0, 300, 200));
    }
    XpSharedPtr<HbUIObject> Tile(long index) { return style.GetRootForContents()->GetUIObject(index); }
    // Places the tile on screen (or off it) as an arrangement would.
    void Show(long index, Rect rect = Rect(10, 20, 60, 70)) { Tile(index)->SetDstRect(rect), Tile(index)->SetDstAlpha(255); }

    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style{filter};
    HbContentsVector items;
};

TEST_F(StyleTest, ItemWithVersionsGetsAStackTileAndOneTilePerVersionSharingOneSelectionState)
{
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    set->push_back(Item("plain"));
    set->push_back(Item("raw", 3, 1));
    style.Initialize(set);
    const XpSharedPtr<HbUIObjectComposite> contents = style.GetRootForContents();
    ASSERT_EQ(contents->GetUIObjectCount(), 5);
    std::vector<long> versions;
    for (long i = 0; i < 5; ++i)
        versions.push_back(Tile(i)->GetVersion());
    EXPECT_EQ(versions, (std::vector<long>{-1, -1, 0, 1, 2}));
    EXPECT_EQ(style.GetSelectableRoot().get(), contents.get());
    EXPECT_EQ(style.GetRoot()->GetUIObjectCount(), 2);
    EXPECT_EQ(style.GetRoot()->GetUIObject(1).get(), style.GetRootForGroups().get());

    Tile(3)->Select(true);
    EXPECT_EQ(Tile(1)->GetVersionSelectedState().get(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(Tile(4)->GetVersionSelectedState().IsSelected());
    EXPECT_FALSE(Tile(0)->GetVersionSelectedState().IsSelected());

    // One call takes the item's stack tile and all its version tiles.
    EXPECT_TRUE(style.RemoveUIObject(set->at(1)));
    EXPECT_EQ(contents->GetUIObjectCount(), 1);
    EXPECT_FALSE(style.RemoveUIObject(set->at(1)));
}

// After the removal of the tile at 5 of 10 the probes run 5, 6, 4, 7, 3, …: the first one on screen
// becomes the remarkable tile, at its own top.
TEST_F(StyleTest, RemovalMakesTheNearestTileOnScreenRemarkable)
{
    struct Case
    {
        std::vector<long> shown; // indexes before the removal
        long expected;           // index before the removal; -1 none
    };
    const std::vector<Case> cases{
        {{3, 8}, 8}, {{4, 6}, 6}, {{4}, 4}, {{0, 9}, 9}, {{0}, 0}, {{2}, 2},
    };
    for (const Case& c : cases)
    {
        Fill(10);
        for (long i : c.shown)
            Show(i, Rect(10, 20 + i, 60, 70 + i));
        // A tile placed off the screen never counts.
        Show(6, Rect(10, 300, 60, 350));
        if (std::find(c.shown.begin(), c.shown.end(), 6L) != c.shown.end())
            Show(6, Rect(10, 26, 60, 76));
        const XpSharedPtr<HbUIObject> expected = Tile(c.expected);
        ASSERT_TRUE(style.RemoveUIObject(items[5]));
        EXPECT_EQ(style.GetRemarkableUIObject().get(), expected.get()) << c.expected;
        EXPECT_EQ(style.GetOffsetRemarkableUIObject().y, 20 + c.expected);
    }
}

// A removal with no visible neighbour must not leave the removed tile as the one the next arrangement
// follows.
TEST_F(StyleTest, RemovedRemarkableTileIsForgottenWhenNoNeighbourIsOnScreen)
{
    Fill(3);
    Show(1);
    style.UpdateVisibleRoot();
    Tile(1)->SetDstAlpha(0); // scrolled away, still listed on screen until the next rebuild
    style.SetRemarkableUIObject(Tile(1), Point(0, 40));
    ASSERT_TRUE(style.RemoveUIObject(items[1]));
    EXPECT_FALSE(style.GetRemarkableUIObject());
    // A change of size alone chooses among the tiles listed on screen: the removed one is not there.
    style.ChangeVisibleRect(Rect(0, 0, 300, 210));
    EXPECT_FALSE(style.GetRemarkableUIObject());

    // Another tile stays remarkable through the removal of an item whose tiles are off screen.
    style.SetRemarkableUIObject(Tile(0), Point(0, 40));
    ASSERT_TRUE(style.RemoveUIObject(items[2]));
    EXPECT_EQ(style.GetRemarkableUIObject().get(), Tile(0).get());
}

TEST_F(StyleTest, SortsRunOnceAtTheNextArrangementKeepingTheSelectedTileOnScreen)
{
    Fill(4);
    style.RunDeferred(); // the construction's pending sort
    style.Sort(HbUISortInfo(kDisplayName, true), nullptr);
    style.Sort(HbUISortInfo(kDisplayName, false), nullptr);
    EXPECT_EQ(NameOf(Tile(0)), "p0"); // nothing sorted yet

    // The selected tile stands above the screen: its place is clamped to the screen's top.
    Tile(2)->Select(true);
    Tile(2)->SetDstRect(Rect(10, -80, 60, -30));
    style.RunDeferred();
    EXPECT_EQ(NameOf(Tile(0)), "p3");
    EXPECT_EQ(NameOf(Tile(3)), "p0");
    EXPECT_EQ(NameOf(style.GetRemarkableUIObject()), "p2");
    EXPECT_EQ(style.GetOffsetRemarkableUIObject().y, 0);

    // Only one sort was pending: a second run changes nothing, not even the remarkable tile.
    style.SetRemarkableUIObject(Tile(0), Point(0, 7));
    style.RunDeferred();
    EXPECT_EQ(NameOf(style.GetRemarkableUIObject()), "p3");

    // Below the screen: clamped to the bottom. No selection: no remarkable tile.
    style.Sort(HbUISortInfo(kDisplayName, true), nullptr);
    Tile(1)->SetDstRect(Rect(10, 190, 60, 240));
    style.RunDeferred();
    EXPECT_EQ(style.GetOffsetRemarkableUIObject().y, 150);
    style.SelectAll(hbUISelectionDeselect);
    style.Sort(HbUISortInfo(kDisplayName, true), nullptr);
    style.RunDeferred();
    EXPECT_FALSE(style.GetRemarkableUIObject());
}

TEST_F(StyleTest, StyleStringsNameTheStyleAndItsArranger)
{
    HbFilterManagerForContents other;
    GaUIStylePreview preview(other);
    EXPECT_STREQ(preview.GetStyleString().GetBuffer(), "1/3");
    EXPECT_STREQ(style.GetStyleString().GetBuffer(), "2/1");

    xptest::RecordingDebugSink sink;
    struct Case
    {
        const char* text;
        bool answer;
        const char* after;
        std::size_t assertions;
    };
    const std::vector<Case> cases{
        {"2/3", true, "2/3", 0}, {"1/3", false, "2/3", 0}, {"2/7", true, "2/3", 1}, {"2/2", true, "2/2", 1},
        {"2", false, "2/2", 1},  {"2/1/1", false, "2/2", 1}, {"2/1", true, "2/1", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(style.SetStyleString(Str(c.text)), c.answer) << c.text;
        EXPECT_STREQ(style.GetStyleString().GetBuffer(), c.after) << c.text;
        EXPECT_EQ(sink.Assertions().size(), c.assertions) << c.text;
    }
    EXPECT_EQ(style.GetTileArranger().getThumbsMode(), GaUIArrangerTile::modeGrid);
    EXPECT_FALSE(style.ChangeArranger(static_cast<hbUIArrangerType>(2)));
    EXPECT_EQ(style.GetTileArranger().getThumbsMode(), GaUIArrangerTile::modeList);
    style.ChangeArranger(static_cast<hbUIArrangerType>(9));
    EXPECT_EQ(style.GetTileArranger().getThumbsMode(), GaUIArrangerTile::modeList);

    // The strip keeps single selection and a click on the background keeps it.
    EXPECT_EQ(preview.ModifyFeatureFlags(0x83), 0x181);
    EXPECT_EQ(style.ModifyFeatureFlags(0x83), 0x83);
    // Without a workspace manager no notification is consumed.
    EXPECT_FALSE(preview.ProceedAction(14, XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>()));
    EXPECT_FALSE(style.ProceedAction(18, XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>()));
}

TEST_F(StyleTest, PreviewedVersionMarksItsTileAndTheStackTileWhileCurrent)
{
    const XpSharedPtr<HbContents> raw = Item("raw", 3, 2);
    const XpSharedPtr<HbContents> plain = Item("plain");
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    set->push_back(raw);
    set->push_back(plain);
    style.Initialize(set);
    style.SetPreviewedUIObjects({PreviewContents(raw, 2), PreviewContents(plain, -1)});
    const auto previewed = [this](long index)
    { return style.IsPreviewedUIObject(dynamic_cast<HbUIObjectContents*>(Tile(index).get())); };
    EXPECT_TRUE(previewed(0));  // stack tile, current version 2
    EXPECT_FALSE(previewed(1)); // version 0
    EXPECT_FALSE(previewed(2));
    EXPECT_TRUE(previewed(3));  // version 2
    EXPECT_TRUE(previewed(4));
    raw->SetVersionCurrent(1);
    EXPECT_FALSE(previewed(0));
    EXPECT_TRUE(previewed(3));
    EXPECT_FALSE(style.IsPreviewedUIObject(nullptr));
    style.SetPreviewedUIObjects({});
    EXPECT_FALSE(previewed(4));
}

TEST_F(StyleTest, FilterIsEvaluatedWhenAskedOrChangedAndGroupsWithSelectionAreCollected)
{
    const XpSharedPtr<HbContents> raw = Item("raw", 2, 0);
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    set->push_back(raw);
    set->push_back(Item("plain"));
    style.Initialize(set);

    // Construction asks for an evaluation: versions hidden, so the version tiles go.
    EXPECT_TRUE(style.checkNeedFilterUpdate());
    EXPECT_FALSE(Tile(1)->IsFilteredVisible());
    EXPECT_TRUE(Tile(0)->IsFilteredVisible());
    EXPECT_FALSE(style.checkNeedFilterUpdate());
    filter.ChangeVersionFilter(true, false);
    EXPECT_TRUE(style.checkNeedFilterUpdate());
    EXPECT_FALSE(Tile(0)->IsFilteredVisible());
    EXPECT_TRUE(Tile(1)->IsFilteredVisible());

    EXPECT_FALSE(style.GetGroupsIncludeSelectedContents());
    Tile(0)->Select(true); // filtered out: does not count
    EXPECT_FALSE(style.GetGroupsIncludeSelectedContents());
    Tile(3)->Select(true);
    const XpSharedPtr<HbUIObjectComposite> groups = style.GetGroupsIncludeSelectedContents();
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->GetUIObjectCount(), 1);
}

TEST_F(StyleTest, DeferredSelectionStaysPendingWithoutBrowser)
{
    Fill(2);
    HbCTP path;
    EXPECT_FALSE(style.GetDeferredSelectTarget(path));
    style.SetDeferredSelectTarget(items[1]->GetCTP());
    style.RunPostDeferred();
    EXPECT_TRUE(style.GetDeferredSelectTarget(path));
    EXPECT_TRUE(path == items[1]->GetCTP());
    style.ClearDeferredSelectTarget();
    EXPECT_FALSE(style.GetDeferredSelectTarget(path));
}

// The deferred selection through the browser's view and the program's accessor: at the end of the next
// arrangement the item's tile, or its first version's when the stack tile is filtered out, becomes the
// only selection; a path the accessor does not know stays pending.
class DeferredSelectionTest : public gatest::StoreTest<gatest::KeepingAccessor>
{
protected:
    // Once a notice posted now has been delivered, so has everything the views posted before it: the
    // application may then go.
    void TearDown() override
    {
        gatest::WaitForPostedNotices(*app->GetNotificationManager());
        gatest::StoreTest<gatest::KeepingAccessor>::TearDown();
    }

};

TEST_F(DeferredSelectionTest, TargetIsSelectedAtTheNextArrangement)
{
    gatest::KeepingAccessor& db = Database();
    std::vector<HbCTP> paths;
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    for (const char* name : {"a.jpg", "b.jpg"})
    {
        gatest::WriteJpeg(folder.Path(name));
        ASSERT_TRUE(db.InsertContent(gatest::S(folder.Path(name))));
        paths.push_back(GaDatabaseAccessor::constructCTPFromPath(gatest::S(folder.Path(name))));
        set->push_back(db.ContentsGet(paths.back()));
        ASSERT_TRUE(set->back());
    }
    set->at(1)->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(Str("/none"), false, 0));
    set->at(1)->SetVersionCount(2);

    HbFilterManagerForContents filter;
    filter.ChangeVersionFilter(true, false);
    auto* style = new GaUIStyleThumbnail(filter);
    XpSharedPtr<HbUIView> view(new XfWhole<HbUIView>);
    view->setStyle(style, true);
    const XpSharedPtr<HbBrowser> browser = GfNew<XfWhole<HbBrowser>>();
    browser->SetContentsView(view);
    view->SetContentsSet(set);
    const Rect client(0, 0, 700, 500);
    Rect canvas, visible;
    view->ArrangeStyle(client, client, canvas, visible, nullptr);
    style->GetRootForContents()->GetUIObject(0)->Select(true);

    HbCTP pending;
    style->SetDeferredSelectTarget(paths[1]);
    view->ArrangeStyle(client, client, canvas, visible, nullptr);
    EXPECT_FALSE(style->GetDeferredSelectTarget(pending));
    std::vector<long> selected;
    for (long i = 0; i < style->GetRootForContents()->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> tile = style->GetRootForContents()->GetUIObject(i);
        if (tile->IsSelected())
            selected.push_back(i);
    }
    // Tiles: a, b's stack (filtered out), b version 0, b version 1.
    EXPECT_EQ(selected, std::vector<long>{2});

    const HbCTP unknown = GaDatabaseAccessor::constructCTPFromPath(gatest::S(folder.Path("c.jpg")));
    style->SetDeferredSelectTarget(unknown);
    view->ArrangeStyle(client, client, canvas, visible, nullptr);
    EXPECT_TRUE(style->GetDeferredSelectTarget(pending));
    EXPECT_TRUE(style->GetRootForContents()->GetUIObject(2)->IsSelected());
    browser->SetContentsView(XpSharedPtr<HbUIView>());
}

// What the style hands to the controller's side runs on the main thread, in the order it was handed
// over; on the main thread at once.
TEST(StyleMainThread, CallsFromOtherThreadsArePostedInOrder)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    ASSERT_TRUE(queue.IsMainThread());
    std::vector<int> ran;
    GaUIStyleContents::RunOnMainThread([&ran] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0});
    std::thread worker(
        [&ran]
        {
            for (int i = 1; i <= 3; ++i)
                GaUIStyleContents::RunOnMainThread([&ran, i] { ran.push_back(i); });
        });
    worker.join();
    EXPECT_EQ(ran.size(), 1u);
    while (queue.DispatchOne())
    {
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

// The main thread arranges and draws under the style lock while another thread inserts, removes and
// updates items, gives them thumbnails and asks for sorts: what the decode and notification threads do
// meanwhile. Run under the race checker.
TEST(StyleThreads, DrawingUnderTheStyleLockWhileContentsChange)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    for (int i = 0; i < 120; ++i)
        set->push_back(Item("p" + std::to_string(i), i % 10 == 0 ? 3 : 0));
    style.Initialize(set);
    style.SetZoomRatio(0.5);
    HbUIScreen screen;
    ASSERT_EQ(screen.SetSize(400, 300), 0);

    std::atomic<bool> done{false};
    std::thread changes(
        [&]
        {
            XpSharedPtr<XpPixmapBase> thumbnail(XpNewPixmap<XpPixmapCache>(16, 12));
            for (int round = 0; !done.load(); ++round)
            {
                const XpSharedPtr<HbContents> item = Item("n" + std::to_string(round), round % 7 == 0 ? 2 : 0);
                style.InsertUIObject(item);
                set->at(static_cast<std::size_t>(round) % set->size())->SetThumbnail(thumbnail, -1);
                style.OnUpdateContents(item, false);
                style.Sort(HbUISortInfo(kDisplayName, round % 2 == 0), nullptr);
                style.SetDeferredSelectTarget(item->GetCTP());
                if (round % 3 == 0)
                    style.RemoveUIObject(item);
                std::this_thread::yield();
            }
        });
    const Rect client(0, 0, 400, 300);
    for (int frame = 0; frame < 2000; ++frame)
    {
        Rect canvas, visible;
        style.Arrange(client, client, canvas, visible, nullptr);
        style.ChangeVisibleRect(Rect(0, (frame % 5) * 40, 400, 300 + (frame % 5) * 40));
        style.Move();
        style.Draw(screen);
        if (frame % 10 == 0)
            style.SetPreviewedUIObjects({PreviewContents(set->at(static_cast<std::size_t>(frame) % set->size()), -1)});
    }
    done = true;
    changes.join();
    EXPECT_GT(style.GetRootForContents()->GetUIObjectCount(), 120);
}

} // namespace
