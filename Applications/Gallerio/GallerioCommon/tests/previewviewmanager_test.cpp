// The preview view manager over its four real panes: the zoom ladder, the commands and the values it
// shares with the configuration, the position memory, rotation, spreading keys and scrolls over the
// panes, and the list of previewed items.

#include "PreviewPane.h"
#include "PreviewTestSupport.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using Point = XpPointTemplate<long>;

std::pair<long, long> XY(const Point& point)
{
    return {point.x, point.y};
}

// Counts the calls of an event it is linked to.
struct Counter : GfObject
{
    int* count = nullptr;
    void bump() { ++*count; }
};

PreviewKey Key(const char* path, long version = 0)
{
    return PreviewKey(HbCTP(XpStringT<char>(path)), version);
}

class PreviewViewManagerTest : public gatest::PreviewManagerTest
{
protected:
    // The pane ids in vector order.
    std::vector<long> Order() const
    {
        std::vector<long> ids;
        for (long index = 0; index < 4; ++index)
            ids.push_back(manager->getPane(index)->GetID());
        return ids;
    }
    // The key each position shows, "" for none.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> shown;
        for (long index = 0; index < 4; ++index)
        {
            const XpSharedPtr<Preview> preview = manager->getPreviewInPane(index);
            shown.push_back(preview ? std::string(preview->GetKey().GetPath().Get(0).GetBuffer()) : "");
        }
        return shown;
    }
};

TEST(PreviewZoomLadder, StepsThroughTheFixedRatiosWithTheFitRatioSlottedIn)
{
    struct Case
    {
        double current, fit;
        bool larger;
        double expected;
    };
    const Case cases[] = {
        {0.6, 0.6, true, 1.0},    // from fit mode up leaves it for the next fixed step
        {0.6, 0.6, false, 0.5},   // and down likewise
        {0.5, 0.6, true, 0.6},    // stepping onto the fit ratio (which turns fit mode back on)
        {1.0, 0.6, false, 0.6},
        {0.1, 0.1, true, 0.25},   // a fit below the ladder is its first step
        {4.0, 0.6, true, 4.0},    // the top stays the top
        {4.0, 0.6, false, 2.0},
        {0.25, 0.6, false, 0.25}, // and the bottom the bottom
        {1.0, 1.0, true, 2.0},    // a fit equal to a step is not a second step
        {2.0, 1.0, false, 1.0},
        {5.0, 5.0, false, 4.0},   // a fit above the ladder is its last step
        {4.0, 5.0, true, 5.0},
        {0.3, 0.3, true, 0.33},   // between 0.25 and 0.33
        {0.3, 0.3, false, 0.25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewViewManager::nextZoomStep(c.current, c.fit, c.larger), c.expected)
            << c.current << " fit " << c.fit << (c.larger ? " up" : " down");
}

TEST_F(PreviewViewManagerTest, PanesAreAddressedByPositionAndByID)
{
    EXPECT_EQ(Order(), (std::vector<long>{0, 1, 2, 3}));
    EXPECT_FALSE(manager->getPane(-1));
    EXPECT_FALSE(manager->getPane(4));
    EXPECT_EQ(manager->getPaneIndex(2), 2);
    EXPECT_EQ(manager->getPaneIndex(4), -1);
    EXPECT_EQ(manager->getPaneIndex(-1), -1);
    EXPECT_FALSE(manager->getPreviewInPane(7));
    EXPECT_FALSE(manager->getPreviewInPaneID(-1));
    settings->m_viewMode.edit(3);
    EXPECT_EQ(manager->getPaneCount(true), 3);
    EXPECT_EQ(manager->getPaneCount(false), 4);
    // No preview in the active pane: the zoom steps change nothing.
    settings->m_previewZoomRatio.edit(2.0);
    manager->zoomStepOut();
    manager->zoomStepIn();
    EXPECT_EQ(settings->m_previewZoomRatio.get(), 2.0);
}

TEST_F(PreviewViewManagerTest, CommandsEditTheConfigurationThatEveryPaneShares)
{
    struct Case
    {
        const char* name;
        void (PreviewViewManager::*command)();
        long grid;
        bool fit;
        double zoom;
    };
    settings->m_previewZoomRatio.edit(1.0);
    const Case cases[] = {
        {"grid 50", &PreviewViewManager::setGrid50, 50, false, 1.0},
        {"grid 200", &PreviewViewManager::setGrid200, 200, false, 1.0},
        {"grid 100", &PreviewViewManager::setGrid100, 100, false, 1.0},
        {"fit", &PreviewViewManager::setWindowFit, 100, true, 1.0},
        {"25 %", &PreviewViewManager::setZoom025, 100, false, 0.25},
        {"no grid", &PreviewViewManager::setGridNone, 0, false, 0.25},
        {"33 %", &PreviewViewManager::setZoom033, 0, false, 0.33},
        {"50 %", &PreviewViewManager::setZoom050, 0, false, 0.5},
        {"200 %", &PreviewViewManager::setZoom2x, 0, false, 2.0},
        {"400 %", &PreviewViewManager::setZoom4x, 0, false, 4.0},
        {"fit again", &PreviewViewManager::setWindowFit, 0, true, 4.0},
        {"100 %", &PreviewViewManager::setZoom1x, 0, false, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        (manager.get()->*c.command)();
        EXPECT_EQ(settings->m_gridMode.get(), c.grid);
        EXPECT_EQ(settings->m_previewMode.get(), c.fit);
        EXPECT_EQ(settings->m_previewZoomRatio.get(), c.zoom);
        EXPECT_EQ(manager->getUIZoomRatio().get(), c.zoom);
        EXPECT_EQ(manager->getUIWindowFit().get(), c.fit);
    }

    const bool sync = settings->m_scrollFlag.get();
    manager->toggleScrollSync();
    EXPECT_EQ(settings->m_scrollFlag.get(), !sync);
    EXPECT_EQ(manager->getUIScrollSync().get(), !sync);
    const bool navigator = settings->m_paletteNavigation.get();
    manager->togglePreviewNaviVisibility();
    EXPECT_EQ(settings->m_paletteNavigation.get(), !navigator);

    // A change made on the configuration side reaches the manager, and the active pane id all panes.
    settings->m_previewThumbSync.edit(true);
    EXPECT_TRUE(manager->getUISyncThumbs().get());
    manager->setActivePreviewPaneID(2);
    EXPECT_TRUE(manager->getPane(2)->IsActivePreviewPane());
    EXPECT_FALSE(manager->getPane(0)->IsActivePreviewPane());
}

TEST_F(PreviewViewManagerTest, PositionMemoryKeepsThe512MostRecentlyUsed)
{
    const HbCTP path(XpStringT<char>("/pictures/a.jpg"));
    for (long version = 0; version < 512; ++version)
        manager->RecordPreviewPosition(PreviewKey(path, version), Point(version, -version));
    Point position(-1, -1);
    // Pulling the oldest makes it the most recent, so the 513th drops the second oldest instead.
    ASSERT_TRUE(manager->PullPreviewPosition(PreviewKey(path, 0), position));
    EXPECT_EQ(XY(position), std::make_pair(0L, 0L));
    manager->RecordPreviewPosition(PreviewKey(path, 512), Point(7, 7));
    EXPECT_TRUE(manager->PullPreviewPosition(PreviewKey(path, 0), position));
    position = Point(-1, -1);
    EXPECT_FALSE(manager->PullPreviewPosition(PreviewKey(path, 1), position));
    EXPECT_EQ(XY(position), std::make_pair(-1L, -1L));
    EXPECT_TRUE(manager->PullPreviewPosition(PreviewKey(path, 2), position));
    EXPECT_EQ(XY(position), std::make_pair(2L, -2L));
    // Recording a known key replaces its position.
    manager->RecordPreviewPosition(PreviewKey(path, 2), Point(9, 9));
    EXPECT_TRUE(manager->PullPreviewPosition(PreviewKey(path, 2), position));
    EXPECT_EQ(XY(position), std::make_pair(9L, 9L));
}

TEST_F(PreviewViewManagerTest, RotationKeepsTheActiveFrameInPlace)
{
    int rotations = 0, reorders = 0;
    auto rotated = GfNew<Counter>();
    rotated->count = &rotations;
    auto reordered = GfNew<Counter>();
    reordered->count = &reorders;
    workspace->m_paneRotateEvent.addLink(GfVoidDelegate<Counter, &Counter::bump>(rotated.get()));
    manager->m_reorderEvent.addLink(GfVoidDelegate<Counter, &Counter::bump>(reordered.get()));

    manager->setActivePreviewPaneID(1);
    manager->rotatePreview(true);
    EXPECT_EQ(Order(), (std::vector<long>{1, 2, 3, 0}));
    EXPECT_EQ(manager->getActivePreviewPaneID().get(), 2); // the pane now at position 1
    manager->rotatePreview(false);
    manager->rotatePreview(false);
    EXPECT_EQ(Order(), (std::vector<long>{3, 0, 1, 2}));
    EXPECT_EQ(manager->getActivePreviewPaneID().get(), 0);
    EXPECT_EQ(rotations, 3);
    EXPECT_EQ(reorders, 3);
    EXPECT_EQ(manager->getPaneIndex(3), 0);
}

TEST_F(PreviewViewManagerTest, KeysGoToTheActivePaneOrTheAddressedOneAndClearOnlyInRange)
{
    manager->setActivePreviewPaneID(2);
    manager->requestPreviewImage(Key("a"));
    manager->requestPreviewImage(Key("b"), 0);
    manager->requestPreviewImage(Key("c"), 4);
    manager->requestPreviewImage(Key("d"), -1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "", "a", ""}));

    manager->clearPreviewImage(4L);
    manager->clearPreviewImage(-1L);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "", "a", ""}));
    manager->clearPreviewImage(2L);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "", "", ""}));
    manager->clearPreviewImage();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(PreviewViewManagerTest, SeveralKeysSpreadOverTheVisiblePanesOnly)
{
    struct Case
    {
        const char* name;
        long paneCount;
        long startPosition; // -1: no pane given
        std::vector<std::string> shown;
    };
    const std::vector<PreviewKey> keys = {Key("k0"), Key("k1"), Key("k2"), Key("k3"), Key("k4")};
    const Case cases[] = {
        {"from the second of two", 2, 1, {"k1", "k0", "", ""}},
        {"from the third of four", 4, 2, {"k2", "k3", "k0", "k1"}},
        // A count past the panes is bounded by them: every key lands in a pane.
        {"count 6 from the third", 6, 2, {"k2", "k3", "k0", "k1"}},
        // A pane that is not among the shown ones starts at the position past them.
        {"no pane of two", 2, -1, {"", "k1", "k0", ""}},
        {"a hidden position", 2, 3, {"", "k1", "k0", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager->clearPreviewImage();
        settings->m_viewMode.edit(c.paneCount);
        manager->requestMultiplePreviewImage(keys, manager->getPane(c.startPosition));
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(PreviewViewManagerTest, ShownVersionsFallBackToTheCurrentOneUnlessVersionsAreShown)
{
    manager->requestPreviewImage(Key("a", 3), 0);
    manager->requestPreviewImage(Key("b", 1), 1);
    settings->m_showVersion.edit(true);
    manager->updateShowVersion();
    EXPECT_EQ(manager->getPane(0)->GetKey().GetVersionID(), 3);
    settings->m_showVersion.edit(false);
    manager->updateShowVersion();
    // Without a database the current version stays unresolved.
    EXPECT_EQ(manager->getPane(0)->GetKey().GetVersionID(), -1);
    EXPECT_EQ(manager->getPane(1)->GetKey().GetVersionID(), -1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "", ""}));
}

TEST_F(PreviewViewManagerTest, PreviewedContentsFollowThePanesInPositionOrder)
{
    int changes = 0;
    auto counter = GfNew<Counter>();
    counter->count = &changes;
    manager->getPreviewedContents().changeEvent().addLink(GfVoidDelegate<Counter, &Counter::bump>(counter.get()));

    settings->m_viewMode.edit(3);
    manager->requestPreviewImage(Key("a", 1), 2);
    manager->requestPreviewImage(Key("b", 2), 0);
    manager->requestPreviewImage(Key("c", 3), 3); // past the pane count
    changes = 0;
    manager->updatePreviewContentsArray();
    std::vector<PreviewContents> listed = manager->getPreviewedContents().get();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].m_versionID, 2);
    EXPECT_EQ(listed[1].m_versionID, 1);
    EXPECT_EQ(changes, 1);

    manager->getPane(0)->setHidden(true);
    manager->updateLayout(); // the clipped list skips hidden panes
    listed = manager->getPreviewedContents().get();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].m_versionID, 1);
    EXPECT_EQ(changes, 2);
    // The document event and a rotation refresh it too.
    manager->m_documentEvent.invoke(0);
    EXPECT_EQ(changes, 3);
    manager->rotatePreview(true);
    EXPECT_EQ(changes, 4);
}

TEST_F(PreviewViewManagerTest, ScrollsReachVisiblePanesOnlyAndSyncAlignsThemToTheActiveOne)
{
    settings->m_viewMode.edit(4);
    settings->m_scrollFlag.edit(true);
    manager->getPane(3)->setHidden(true);
    PreviewPane* source = manager->getPane(1).get();
    manager->NotifyChildVisibleRectMove(Point(30, 40), 1.0, false, source);
    EXPECT_EQ(XY(source->GetPosition()), std::make_pair(30L, 40L));
    EXPECT_EQ(XY(manager->getPane(0)->GetPosition()), std::make_pair(0L, 0L)); // only a pending offset until the drag ends

    manager->setActivePreviewPaneID(1);
    manager->ScrollSyncPositon();
    EXPECT_EQ(XY(manager->getPane(0)->GetPosition()), std::make_pair(30L, 40L));
    EXPECT_EQ(XY(manager->getPane(2)->GetPosition()), std::make_pair(30L, 40L));
    EXPECT_EQ(XY(manager->getPane(3)->GetPosition()), std::make_pair(0L, 0L));

    // With one pane shown the sync still applies to it alone.
    settings->m_viewMode.edit(1);
    for (long index = 1; index < 4; ++index)
        manager->getPane(index)->setHidden(true);
    manager->setActivePreviewPaneID(0);
    manager->NotifyChildVisibleRectMove(Point(-10, 5), 1.0, false, manager->getPane(0).get());
    manager->ScrollSyncPositon();
    EXPECT_EQ(XY(manager->getPane(0)->GetPosition()), std::make_pair(20L, 45L));
    EXPECT_EQ(XY(manager->getPane(1)->GetPosition()), std::make_pair(30L, 40L));
}

} // namespace

namespace
{

TEST_F(PreviewViewManagerTest, ReleasingWithFiftyRequestsQueuedEndsPromptly)
{
    settings->m_viewMode.edit(4);
    for (int request = 0; request < 50; ++request)
    {
        const std::string path = "/pictures/" + std::to_string(request) + ".jpg";
        manager->requestPreviewImage(Key(path.c_str(), request), request % 4);
    }
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    settings.reset();
    workspace.reset();
    WorkspaceManager::ReleaseGlobalManager(); // the reader's queue is dropped and its thread joined
    PumpFor(std::chrono::milliseconds(50));   // anything posted to main finds the panes gone
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
