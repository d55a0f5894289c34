// The workspace manager's updates after selections and enumerations: the selection values, what can be
// turned, the first selection after an insertion, a file read again while panes show it, and the view
// commands that only edit configuration values.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BrowserViewManager.h"
#include "BrowserViewTestSupport.h"
#include "GaDatabaseAccessor.h"
#include "GaDelayCmd.h"
#include "GaUIStylePreview.h"
#include "GfConfiguration.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIView.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "RecordingMainFrame.h"
#include "WorkspaceManager.h"
#include "WorkspaceManagerUpdate.h"

// The panes' text measurement loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using gatest::ItemSpec;
using gatest::Names;
using gatest::S;

// A JPEG without an Orientation tag: one whose Exif lacks it, or one without Exif.
void WriteJpegWithoutOrientation(const std::string& path, bool exif)
{
    const gatest::Bytes bare = propfixture::WithoutApp1(propfixture::StoredJpeg(32, 24, 5));
    propfixture::Exif tags;
    tags.model = "TV-10";
    propfixture::WriteBytes(path, exif ? propfixture::WithApp1(bare, propfixture::ExifTiff(tags)) : bare);
}

class WorkspaceUpdateTest : public gatest::BrowserViewTest
{
protected:
    GaDatabaseAccessor& Database() { return *app->Database(); }
    // Every insertion so far has ended, as the browser's enumeration ends would have reported.
    void SettleInsertions()
    {
        while (Database().decrementInsertContentsCount() > 0)
        {
        }
    }
    void Select(const Names& names)
    {
        view->SelectAll(hbUISelectionDeselect);
        for (const std::string& name : names)
            view->SelectContents(TileOf(name), true, false);
        ASSERT_EQ(Selected().size(), names.size());
    }
    // Waits until the view has reported the end of every pending insertion to the workspace manager.
    bool EnumerationsEnd()
    {
        return PumpUntil([&] { return Database().GetInsertContentsCount() == 0; });
    }
    // Waits for the browser to show the tile of the database's current item of that name.
    bool TileArrives(const std::string& name)
    {
        return PumpUntil(
            [&]
            {
                const XpSharedPtr<HbUIObjectContents> tile = TileOf(name);
                return tile && ItemOf(name) && tile->GetContents() == ItemOf(name);
            });
    }
    std::array<bool, 6> SelectionValues() const
    {
        return {settings->m_isSelected.get(),          settings->m_isSelectedAllRaw.get(),
                settings->m_isSelectedRaw.get(),       settings->m_isSelectedAllZrwV2.get(),
                settings->m_isSelectedAllRotate.get(), settings->m_isSelectedCurrent.get()};
    }
};

TEST_F(WorkspaceUpdateTest, SelectionValuesDescribeTheLastSelection)
{
    Load({{"r1.zrw", "", "", 0, 0, 2}, {"r2.zrw", "", "", 0, 0, 3}, {"turned.jpg", "", ""}});
    WriteJpegWithoutOrientation(folder.Path("pictures/plain.jpg"), true);
    ASSERT_TRUE(Database().InsertContent(S(folder.Path("pictures/plain.jpg"))));
    controller->getBrowser()->RefreshEnumeration();
    ASSERT_TRUE(TileArrives("plain.jpg"));
    Arrange();

    struct Case
    {
        Names selection;
        // selected, all raw, some raw, all with versions, all can be turned, one whose version can be chosen
        std::array<bool, 6> values;
    };
    const Case cases[] = {
        {{"r1.zrw"}, {true, true, true, true, true, true}},
        {{"r1.zrw", "r2.zrw"}, {true, true, true, true, true, false}},
        {{"plain.jpg"}, {true, false, false, false, false, false}},
        {{"turned.jpg"}, {true, false, false, false, true, false}},
        {{"r1.zrw", "plain.jpg"}, {true, false, true, false, false, false}},
        {{}, {false, false, false, false, false, false}},
    };
    bool tick = settings->m_selectionTick.get();
    for (const Case& c : cases)
    {
        Select(c.selection);
        workspace->updateSelectedContents();
        EXPECT_EQ(SelectionValues(), c.values) << ::testing::PrintToString(c.selection);
        EXPECT_EQ(settings->m_canPrint.get(), !c.selection.empty());
        EXPECT_NE(settings->m_selectionTick.get(), tick);
        tick = settings->m_selectionTick.get();
    }
    // The print value is the selection value's cell, not a copy of it.
    settings->m_isSelected.edit(true);
    EXPECT_TRUE(settings->m_canPrint.get());
}

// The item the panels describe: the first selected, but the clicked one among several in the grid.
TEST_F(WorkspaceUpdateTest, DescribedItemIsTheGridsAnchorAmongSeveral)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"c.jpg", "", ""}});
    Arrange();
    Select({"a.jpg", "c.jpg"});
    view->GetCurrentStyle()->SetAnchorUIObject(XpSharedPtr<HbUIObject>(TileOf("c.jpg")));
    const std::vector<XpSharedPtr<HbContents>> items{ItemOf("a.jpg"), ItemOf("c.jpg")};
    const HbContentsVector both(items.begin(), items.end());
    const HbContentsVector first(items.begin(), items.begin() + 1);

    settings->m_layoutMode.edit(false);
    EXPECT_EQ(workspace->getSelectedContentsCurrent(both), ItemOf("c.jpg"));
    EXPECT_EQ(workspace->getSelectedContentsCurrent(first), ItemOf("a.jpg"));
    EXPECT_FALSE(workspace->getSelectedContentsCurrent(HbContentsVector()));
    settings->m_layoutMode.edit(true);
    EXPECT_EQ(workspace->getSelectedContentsCurrent(both), ItemOf("a.jpg"));
}

TEST_F(WorkspaceUpdateTest, OnlyFilesWithAnOrientationTagOrOfATurnableRawKindCanBeTurned)
{
    Make();
    const std::string plain = folder.Path("pictures/plain.jpg");
    const std::string bare = folder.Path("pictures/bare.jpg");
    const std::string turned = folder.Path("pictures/turned.jpg");
    const std::string raw = folder.Path("pictures/r.zrw");
    WriteJpegWithoutOrientation(plain, true);
    WriteJpegWithoutOrientation(bare, false);
    gatest::WriteExifJpeg(turned, "TV-10", 3);
    gatest::WriteRaw(raw, 1);
    EXPECT_EQ(getOrientationTag(nullptr, S(turned)), 1);
    EXPECT_EQ(getOrientationTag(nullptr, S(plain)), 0);
    EXPECT_EQ(getOrientationTag(nullptr, S(bare)), 0);
    EXPECT_EQ(getOrientationTag(nullptr, S(folder.Path("pictures/missing.jpg"))), 0);
    struct Case
    {
        XpFileType type;
        std::string path;
        bool turnable;
    };
    const Case cases[] = {
        {xpFileTypeJpeg, turned, true},
        {xpFileTypeJpegByExtension, turned, true},
        {xpFileTypeJpeg, plain, false},
        {xpFileTypeJpeg, bare, false},
        {xpFileTypeTiff, plain, false},
        {xpFileTypeZrw, raw, true},
        {xpFileTypeKx2, plain, true}, // the raw kind turns whatever its tags say
        {xpFileTypeKxf, raw, false},
        {xpFileTypeGif, turned, false},
        {xpFileTypeJpegMultiFrame, turned, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isEnableRotateImage(c.type, S(c.path)), c.turnable) << std::hex << c.type << " " << c.path;
    // An empty entry in a selection allows nothing.
    ASSERT_TRUE(Database().InsertContent(S(turned)));
    const XpSharedPtr<HbContents> item = ItemOf("turned.jpg");
    ASSERT_TRUE(item);
    const std::vector<XpSharedPtr<HbContents>> items{item, XpSharedPtr<HbContents>()};
    EXPECT_TRUE(isSelectedAllRotate(HbContentsVector(items.begin(), items.begin() + 1)));
    EXPECT_FALSE(isSelectedAllRotate(HbContentsVector(items.begin(), items.end())));
    EXPECT_FALSE(isSelectedCurrent(HbContentsVector(items.begin() + 1, items.end())));
}

// Each insertion ends with its own enumeration end; only the last one selects the first item.
TEST_F(WorkspaceUpdateTest, OnlyTheEndOfTheLastPendingInsertionSelectsTheFirstItem)
{
    Make();
    Add({"a.jpg", "", ""});
    Add({"b.jpg", "", ""});
    ASSERT_EQ(Database().GetInsertContentsCount(), 2);
    controller->getBrowser()->RefreshEnumeration();
    ASSERT_TRUE(TileArrives("a.jpg") && TileArrives("b.jpg"));
    Arrange();
    // The view's own ends of these insertions arrive at a time of their choosing; once they are in, two
    // further pending insertions have ends this test hands over one at a time.
    ASSERT_TRUE(EnumerationsEnd());
    Database().incrementInsertContentsCount();
    Database().incrementInsertContentsCount();
    workspace->m_selectFirstAfterEnum = true;

    workspace->updateEnumeratedContents();
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(workspace->m_selectFirstAfterEnum);
    EXPECT_FALSE(settings->m_isSelected.get());

    const std::string first = NameOf(Tiles().front());
    workspace->updateEnumeratedContents();
    EXPECT_EQ(Selected(), (Names{first}));
    EXPECT_FALSE(workspace->m_selectFirstAfterEnum);
    EXPECT_TRUE(settings->m_isSelected.get());
    EXPECT_FALSE(settings->m_isContentsEmpty.get());

    // A queued command runs at the next end instead of the selection of the first item.
    workspace->m_selectFirstAfterEnum = true;
    GaDelayCmd* command = new GaDelayCmd;
    command->m_tasks.emplace_back(new GaDMultiSelectTask({KeyOf("b.jpg")}));
    workspace->SetDelayCmd(XpSharedPtr<GaDelayCmd>(command));
    workspace->updateEnumeratedContents();
    EXPECT_EQ(Selected(), (Names{"b.jpg"}));
    EXPECT_EQ(workspace->GetDelayCmdCount(), 0u);
    EXPECT_FALSE(workspace->m_selectFirstAfterEnum);
}

TEST_F(WorkspaceUpdateTest, ARefreshedFileIsShownAgainInEveryPaneAndTheSelectionIsRestored)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    Arrange();
    // The view reports the ends of these insertions itself, late: one still on its way would run the
    // refresh's command before the refreshed file is back.
    ASSERT_TRUE(EnumerationsEnd());
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    settings->m_viewMode.edit(2);
    settings->m_layoutMode.edit(true);
    previews->getPane(2)->setHidden(true);
    previews->getPane(3)->setHidden(true);
    previews->requestPreviewImage(KeyOf("a.jpg"), 0);
    previews->requestPreviewImage(KeyOf("a.jpg"), 1);
    previews->setActivePreviewPaneID(0);
    Select({"a.jpg"});
    // The selection reaches the active pane through the view's notice, a turn of the loop later.
    ASSERT_TRUE(PumpUntil([&] { return workspace->getPaneContent(0).GetPath() == KeyOf("a.jpg").GetPath(); }));
    const XpSharedPtr<HbContents> before = ItemOf("a.jpg");
    ASSERT_EQ(workspace->getPaneContent(1), KeyOf("a.jpg"));
    // A pane asked for the picture it shows keeps its preview; one asked again after a clear gets a new one.
    const XpSharedPtr<Preview> shown[2] = {previews->getPreviewInPane(0), previews->getPreviewInPane(1)};

    workspace->updatePreview(KeyOf("a.jpg"), true);
    EXPECT_EQ(workspace->GetDelayCmdCount(), 1u);
    ASSERT_TRUE(TileArrives("a.jpg"));
    ASSERT_NE(ItemOf("a.jpg"), before);
    Arrange();
    ASSERT_TRUE(EnumerationsEnd());

    EXPECT_EQ(workspace->GetDelayCmdCount(), 0u);
    for (long pane : {0L, 1L})
    {
        ASSERT_TRUE(previews->getPreviewInPane(pane)) << pane;
        EXPECT_EQ(previews->getPreviewInPane(pane)->GetKey(), KeyOf("a.jpg")) << pane;
        EXPECT_NE(previews->getPreviewInPane(pane), shown[pane]) << pane;
    }
    EXPECT_EQ(Selected(), (Names{"a.jpg"}));
    EXPECT_TRUE(settings->m_isSelected.get());

    // A file the collection does not hold yet joins it and is selected once it is shown.
    gatest::WriteJpeg(folder.Path("pictures/c.jpg"));
    workspace->updatePreview(KeyOf("c.jpg"), true);
    EXPECT_TRUE(Database().ContentsContains(KeyOf("c.jpg").GetPath()));
    ASSERT_TRUE(TileArrives("c.jpg"));
    Arrange();
    ASSERT_TRUE(EnumerationsEnd());
    EXPECT_EQ(Selected(), (Names{"c.jpg"}));
    EXPECT_EQ(workspace->getPaneContent(7), PreviewKey());

    // A file deleted meanwhile leaves the collection, and no command waits for an insertion that never
    // ends (it would run at the end of the next, unrelated one).
    std::filesystem::remove(folder.Path("pictures/b.jpg"));
    workspace->updatePreview(KeyOf("b.jpg"), true);
    EXPECT_FALSE(Database().ContentsContains(KeyOf("b.jpg").GetPath()));
    EXPECT_EQ(workspace->GetDelayCmdCount(), 0u);
}

TEST_F(WorkspaceUpdateTest, ARefreshedFileInAPaneButNotSelectedIsShownAgain)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    Arrange();
    ASSERT_TRUE(EnumerationsEnd());
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    settings->m_viewMode.edit(2);
    settings->m_layoutMode.edit(true);
    previews->getPane(2)->setHidden(true);
    previews->getPane(3)->setHidden(true);
    previews->setActivePreviewPaneID(0);
    // The second pane shows b.jpg under the version its key resolved to, as a file read from disk has;
    // nothing is selected (the focus moved on after it came).
    previews->requestPreviewImage(KeyOf("b.jpg", 0), 1);
    ASSERT_EQ(workspace->getPaneContent(1), KeyOf("b.jpg", 0));

    workspace->updatePreview(KeyOf("b.jpg", -1), true);
    ASSERT_TRUE(TileArrives("b.jpg"));
    Arrange();
    ASSERT_TRUE(EnumerationsEnd());
    EXPECT_EQ(workspace->GetDelayCmdCount(), 0u);
    EXPECT_EQ(workspace->getPaneContent(1), KeyOf("b.jpg", 0));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(WorkspaceUpdateTest, ViewCommandsEditTheLayoutValues)
{
    Make();
    GfConfiguration& s = *settings;
    s.m_viewMode.edit(0);
    s.m_layoutMode.edit(false);
    s.m_thumbnailCollapse.edit(true);
    workspace->OnThumbsHorz();
    EXPECT_EQ(s.m_thumbnailMode.get(), 1);
    EXPECT_FALSE(s.m_thumbnailCollapse.get());
    EXPECT_TRUE(s.m_layoutMode.get()); // no pane count chosen yet: the panes come up all the same

    s.m_viewMode.edit(2);
    s.m_layoutMode.edit(false);
    workspace->OnThumbsVert();
    EXPECT_EQ(s.m_thumbnailMode.get(), 0);
    EXPECT_FALSE(s.m_layoutMode.get());

    workspace->OnViewPreview3();
    EXPECT_EQ(s.m_viewMode.get(), 3);
    EXPECT_TRUE(s.m_layoutMode.get());
    workspace->OnViewThumbnail();
    EXPECT_FALSE(s.m_layoutMode.get());
    workspace->OnViewPreview();
    EXPECT_TRUE(s.m_layoutMode.get());
    EXPECT_EQ(s.m_viewMode.get(), 3);

    struct Toggle
    {
        void (WorkspaceManager::*command)();
        GfConfiguration::Flag* value;
    };
    for (const Toggle& t : {Toggle{&WorkspaceManager::OnToolBar, &s.m_showToolbar},
                            Toggle{&WorkspaceManager::OnViewPanelHistogram, &s.m_paletteHistogramInfo},
                            Toggle{&WorkspaceManager::OnViewPanelDevelopment, &s.m_paletteDevelopmentInfo},
                            Toggle{&WorkspaceManager::OnViewPanelImage, &s.m_paletteImageInfo}})
    {
        const bool before = t.value->get();
        (workspace.get()->*t.command)();
        EXPECT_NE(t.value->get(), before);
        (workspace.get()->*t.command)();
        EXPECT_EQ(t.value->get(), before);
    }
}

TEST_F(WorkspaceUpdateTest, ShowAllPalettesFollowsTheLayoutZoomAndRawSelection)
{
    Make();
    GfConfiguration& s = *settings;
    const auto palettes = [&s]
    {
        return std::array<bool, 4>{s.m_paletteImageInfo.get(), s.m_paletteNavigation.get(),
                                   s.m_paletteDevelopmentInfo.get(), s.m_paletteHistogramInfo.get()};
    };
    const auto reset = [&s](bool on)
    {
        for (GfConfiguration::Flag* palette : {&s.m_paletteImageInfo, &s.m_paletteNavigation,
                                               &s.m_paletteDevelopmentInfo, &s.m_paletteHistogramInfo})
            palette->edit(on);
        s.m_isAnyPaletteShown.edit(on);
    };
    // The thumbnail layout has no palettes to show.
    reset(false);
    s.m_layoutMode.edit(false);
    workspace->OnViewPanelAll();
    EXPECT_EQ(palettes(), (std::array<bool, 4>{false, false, false, false}));

    // Zoomed previews get the navigator; the development palette only for raw files.
    s.m_layoutMode.edit(true);
    s.m_previewMode.edit(false);
    s.m_isSelectedAllRaw.edit(false);
    workspace->OnViewPanelAll();
    EXPECT_EQ(palettes(), (std::array<bool, 4>{true, true, false, true}));

    reset(true);
    s.m_previewMode.edit(true);
    s.m_isSelectedAllRaw.edit(true);
    workspace->OnViewPanelAll();
    EXPECT_EQ(palettes(), (std::array<bool, 4>{false, true, false, false}));
}

// The callers that hand their changes to the manager: the style's visible set, a double click in the grid
// and a pane's focus.
TEST_F(WorkspaceUpdateTest, CallersReachTheManagersUpdates)
{
    Load({{"a.jpg", "", "", 2}, {"b.jpg", "", "", 4}});
    Arrange();
    // A late end of these insertions would select the first item meanwhile.
    ASSERT_TRUE(EnumerationsEnd());
    EXPECT_FALSE(settings->m_isContentsEmpty.get());
    controller->setFilterRating0();
    Arrange();
    EXPECT_TRUE(settings->m_isContentsEmpty.get());
    // While the first item waits to be selected the empty state is left to the enumeration's end.
    workspace->m_selectFirstAfterEnum = true;
    controller->onFilterClear();
    Arrange();
    EXPECT_TRUE(settings->m_isContentsEmpty.get());
    workspace->m_selectFirstAfterEnum = false;

    settings->m_layoutMode.edit(false);
    settings->m_viewMode.edit(3);
    Select({"b.jpg"});
    controller->contentsPreviewSelected();
    EXPECT_TRUE(settings->m_layoutMode.get());
    EXPECT_EQ(settings->m_viewMode.get(), 1);

    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    previews->requestPreviewImage(KeyOf("a.jpg"), 0);
    settings->m_isSelected.edit(false);
    previews->getPane(0)->FocusImage();
    EXPECT_EQ(Selected(), (Names{"a.jpg"}));
    EXPECT_TRUE(settings->m_isSelected.get());
}

// What the manager asks of the main frame as the selection, the layout, the palette commands and the
// visible items change.
TEST_F(WorkspaceUpdateTest, MainFrameFollowsTheSelectionLayoutAndPalettes)
{
    Load({{"a.jpg", "", "", 2}, {"b.jpg", "", "", 4}});
    Arrange();
    const XpSharedPtr<gatest::RecordingMainFrame> frame = gatest::NewRecordingMainFrame();
    workspace->setMainFrame(frame);
    using Calls = std::vector<std::string>;

    Select({"a.jpg"});
    frame->calls.clear();
    workspace->updateSelectedContents();
    EXPECT_EQ(frame->calls, (Calls{"information " + folder.Path("pictures/a.jpg"), "panels"}));
    // Nothing selected: the palettes follow the layout, no item is described.
    Select({});
    frame->calls.clear();
    workspace->updateSelectedContents();
    EXPECT_EQ(frame->calls, (Calls{"panels"}));

    frame->calls.clear();
    workspace->OnViewThumbnail();
    EXPECT_EQ(frame->calls, (Calls{"panels"}));

    // A palette command reaches the palettes once launching has finished and while no operation is chosen.
    struct Case
    {
        bool launched;
        bool selecting;
        bool reached;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}})
    {
        frame->calls.clear();
        frame->launched = c.launched;
        workspace->m_isOperationSelecting = c.selecting;
        workspace->OnViewPanelHistogram();
        EXPECT_EQ(frame->Called("panels"), c.reached) << "launched " << c.launched << ", selecting " << c.selecting;
    }
    workspace->m_isOperationSelecting = false;

    // The contents controls follow whether any item is left visible.
    frame->calls.clear();
    controller->setFilterRating0();
    Arrange();
    EXPECT_TRUE(frame->Called("contents off"));
    frame->calls.clear();
    controller->onFilterClear();
    Arrange();
    EXPECT_TRUE(frame->Called("contents on"));

    frame->calls.clear();
    workspace->OnProperty();
    EXPECT_EQ(frame->calls, (Calls{"preferences (busy)"}));
    EXPECT_FALSE(workspace->m_lockCount.IsLock());

    // The end of an enumeration that loaded a workspace gives the window the focus.
    frame->calls.clear();
    SettleInsertions();
    workspace->m_focusAfterEnum = true;
    workspace->updateEnumeratedContents();
    EXPECT_TRUE(frame->Called("focus"));
    EXPECT_FALSE(workspace->m_focusAfterEnum);
}

// Print opens the first selected file as a document for the main frame's print dialog and closes it after;
// index print hands over every item.
TEST_F(WorkspaceUpdateTest, PrintHandsTheMainFrameTheFirstSelectedFile)
{
    Load({{"a.jpg", "", "", 2}, {"b.jpg", "", "", 4}, {"c.jpg", "", "", 4}});
    Arrange();
    Select({"b.jpg", "a.jpg"});
    using Calls = std::vector<std::string>;
    // The selection's own updates of the palettes may arrive meanwhile; only the printing calls count here.
    const auto printing = [](const Calls& calls) {
        Calls kept;
        for (const std::string& call : calls)
            if (call.rfind("print", 0) == 0 || call.rfind("index print", 0) == 0)
                kept.push_back(call);
        return kept;
    };
    // Without a main frame there is no dialog to hand anything to.
    workspace->OnFilePrint();
    workspace->OnFileIndexPrint();
    EXPECT_FALSE(workspace->m_lockCount.IsLock());

    const XpSharedPtr<gatest::RecordingMainFrame> frame = gatest::NewRecordingMainFrame();
    workspace->setMainFrame(frame);
    const std::string first = Selected().front();
    workspace->OnFilePrint();
    EXPECT_EQ(printing(frame->calls), (Calls{"print (busy) " + folder.Path("pictures/" + first) + " version -1"}));
    ASSERT_TRUE(frame->printed);
    EXPECT_FALSE(frame->printed->IsValid());

    // A file that cannot be read reaches the dialog as an empty document, which prints nothing.
    frame->calls.clear();
    std::filesystem::remove(folder.Path("pictures/" + first));
    workspace->OnFilePrint();
    EXPECT_EQ(printing(frame->calls), (Calls{"print (busy) version -1"}));

    frame->calls.clear();
    Select({});
    workspace->OnFilePrint();
    EXPECT_TRUE(printing(frame->calls).empty());

    // Every item, the ones the filter hides too.
    controller->setFilterRating0();
    Arrange();
    frame->calls.clear();
    workspace->OnFileIndexPrint();
    EXPECT_EQ(printing(frame->calls), (Calls{"index print (busy) of 3"}));
    EXPECT_FALSE(workspace->m_lockCount.IsLock());
}

} // namespace
