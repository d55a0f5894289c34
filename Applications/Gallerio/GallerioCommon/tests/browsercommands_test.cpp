// The browser window's command surfaces: the main toolbar's enabling and its buttons' commands, and the
// preview pane's context menu, in the root panel over a workspace with generated items.

#include "BrowserViewTestSupport.h"
#include "GaControlTestSupport.h"
#include "GfApplication.h"
#include "GfMenu.h"
#include "MainToolbar.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "RecordingMainFrame.h"
#include "RootPanel.h"
#include "RootWindow.h"
#include "XpTestSupport.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"

#include <QFile>
#include <QFileDialog>
#include <QXmlStreamReader>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Dialogs measure text, which loads fontconfig; it keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled C name and leaves out leaks whose stack
    // matches the pattern.
    return "leak:libfontconfig.so\n";
}

namespace
{

using Point = XpPointTemplate<long>;
using Names = gatest::Names;
using gatest::AnswererScope;
using gatest::Layout;

// A left click as the framework delivers it: the drag starts before the press and ends before the release.
void Click(GfControl& control)
{
    // Both messages name the left button; what differs is the held state, which is the left button
    // on the press and none on the release.
    const auto deliver = [&control](GfBaseMessageID id, GfMouseButton held) {
        GfMouseMessage message(id, GfMouseButton_Left, Point(5, 5), 1, Point(0, 0), held, GfOptionKey_None);
        control.deliverDirectMessage(&message);
    };
    control.setDragging(GfMouseButton_Left);
    deliver(GfBaseMessageID_MouseLDown, GfMouseButton_Left);
    control.setDragging(GfMouseButton_None);
    deliver(GfBaseMessageID_MouseLUp, GfMouseButton_None);
}

// Fixture that joins the generated workspace, a recording main frame and scripted dialogs. The
// root panel is not built by SetUp: a test edits its settings first and then calls Show, while the
// menu tests that need no window use the panes straight from the preview view manager.
class BrowserCommandsTest : public gatest::BrowserViewTest
{
protected:
    void SetUp() override
    {
        // The override is set before the base fixture starts and removed after it has finished, so
        // resources come from the build tree for the fixture's whole life.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        gatest::BrowserViewTest::SetUp();
        Make();
        frame = gatest::NewRecordingMainFrame();
        // The manager does not keep the frame alive: once the fixture's pointer is reset,
        // getMainFrame gives nothing. The member must therefore last as long as a test expects
        // commands to arrive.
        workspace->setMainFrame(frame);
        panes = workspace->getPreviewViewManager();
        plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
        // Dialogs opened by a command are answered by this handler instead of waiting for a user.
        // It captures the fixture, so TearDown clears it before anything else goes.
        plat::ModalScript::Set([this](plat::ModalRun& run) { Answer(run); });
    }
    void TearDown() override
    {
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        // The root panel goes first, while the panes, the frame and the workspace it was built
        // over still exist; the base fixture comes down after them.
        harness.reset();
        panes.reset();
        frame.reset();
        gatest::BrowserViewTest::TearDown();
        plat::SetResourceFolderOverride(std::string());
    }

    RootPanel& Show()
    {
        // The cast matters because make_unique deduces its argument types: a bare nullptr would be
        // passed on as std::nullptr_t rather than as a MainFrame pointer. A second call would
        // destroy the first panel, so references from an earlier Show must not be kept.
        harness = std::make_unique<gftest::RootHarness<RootPanel>>(1000, 700, static_cast<MainFrame*>(nullptr));
        return *harness->root;
    }
    // Valid only after Show, since the harness is null until then.
    MainToolbar& Toolbar() { return *harness->root->getMainToolbar(); }
    PreviewPane& Pane(long index) { return *panes->getPane(index); }
    void Select(const Names& names)
    {
        // Clearing first makes the selection exactly the given names, and an empty list simply
        // deselects everything.
        controller->contentsSelectNone();
        for (const std::string& name : names)
            controller->getBrowser()->SelectContents(TileOf(name), true, true);
        // Brings the selection values in the settings up to date at once, so a test can look at
        // the buttons right after Select without pumping the event queue.
        workspace->updateSelectedContents();
    }
    // After a change of layout the view places the new layout's tiles on its own thread, later on a busy
    // machine: select again until the selection holds.
    bool SelectPlaced(const Names& names)
    {
        // Both lists are sorted before they are compared, so the order in which tiles were
        // selected or are reported does not matter.
        Names want = names;
        std::sort(want.begin(), want.end());
        return PumpUntil(
            [&] {
                // Work still queued for the main thread could move tiles or drop the selection
                // after the check, so nothing is selected until the queue is empty.
                if (plat::MainThreadQueue::Instance().PendingCount() != 0)
                    return false;
                // A name without a tile yet means the layout is not finished; the attempt is given
                // up before Select would use the missing tile, and the next pump tries again.
                for (const std::string& name : names)
                    if (!TileOf(name))
                        return false;
                Select(names);
                Names got = Selected();
                std::sort(got.begin(), got.end());
                // A mismatch leads to another attempt, and after ten seconds without success the
                // caller gets false.
                return got == want;
            },
            std::chrono::seconds(10));
    }

    // Every dialog is cancelled and noted: a file panel with what it chooses and its title.
    void Answer(plat::ModalRun& run)
    {
        std::string line = run.Builder();
        // The cast gives null for a dialog that is not a Qt file dialog, which then goes on to the
        // branches below with just its builder name noted.
        if (auto* panel = dynamic_cast<QFileDialog*>(static_cast<QObject*>(run.NativeHandle())))
        {
            // A panel in another mode, such as the save panel, adds no word here. Choosing a
            // folder in the pictures directory gives "OpenPanel folder in pictures", and saving in
            // home gives "SavePanel in home".
            line += panel->fileMode() == QFileDialog::Directory       ? " folder"
                    : panel->fileMode() == QFileDialog::ExistingFiles ? " files"
                    : panel->fileMode() == QFileDialog::ExistingFile  ? " file"
                                                                      : "";
            // Takes the last part of the directory alone, so the expected text does not depend on
            // where the temporary folder lies.
            line += " in " + panel->directory().dirName().toStdString();
            dialogs.push_back(line);
            run.Cancel();
            return;
        }
        dialogs.push_back(line);
        // This dialog is closed through its own cancel button, with a click in the middle of it,
        // so its real button handling runs; the remaining dialogs are refused by the shared
        // helper.
        if (run.Builder() == "OperationSelect")
        {
            auto* cancel = static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>("m_buttonCancel");
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(cancel->width() / 2, cancel->height() / 2));
            return;
        }
        gatest::RefuseModal(run);
    }

    std::unique_ptr<gftest::RootHarness<RootPanel>> harness;
    XpSharedPtr<gatest::RecordingMainFrame> frame;
    XpSharedPtr<PreviewViewManager> panes;
    std::vector<std::string> dialogs;
};

// The main toolbar ---------------------------------------------------------------------------------

TEST_F(BrowserCommandsTest, ToolbarButtonsFollowTheSelectionAndTheLayout)
{
    settings->m_showToolbar.edit(true);
    Show();
    MainToolbar& bar = Toolbar();
    struct Case
    {
        const char* what;
        bool selected, allRaw, someRaw, allRotate, previews;
        // converter, copy, remove, rotate left, rotate right, batch, information
        std::vector<bool> enabled;
    };
    // The rows pin down how the values combine. Batch needs a selection that is all raw, or partly
    // raw while thumbnails are shown: raw and JPEG together give 0 with previews and 1 without.
    // Information needs a selection and previews, and the two rotate buttons follow the rotate
    // flag.
    const Case cases[] = {
        {"nothing selected, previews", false, false, false, false, true, {0, 0, 0, 0, 0, 0, 0}},
        {"nothing selected, thumbnails only", false, false, false, false, false, {0, 0, 0, 0, 0, 0, 0}},
        {"raw and JPEG, previews", true, false, true, true, true, {1, 1, 1, 1, 1, 0, 1}},
        {"raw and JPEG, thumbnails only", true, false, true, true, false, {1, 1, 1, 1, 1, 1, 0}},
        {"raw files that cannot turn, previews", true, true, true, false, true, {1, 1, 1, 0, 0, 1, 1}},
        // Stale flags without a selection enable nothing.
        {"flags left over without a selection", false, true, true, true, false, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A change of layout brings the selection values up to date: the row's values come after it.
        settings->m_layoutMode.edit(c.previews);
        settings->m_isSelected.edit(c.selected);
        settings->m_isSelectedAllRaw.edit(c.allRaw);
        settings->m_isSelectedRaw.edit(c.someRaw);
        settings->m_isSelectedAllRotate.edit(c.allRotate);
        // The manager flips the tick after every selection update.
        settings->m_selectionTick.edit(!settings->m_selectionTick.get());
        const std::vector<bool> enabled = {bar.m_converterButton->getEnabled(),  bar.m_copyButton->getEnabled(),
                                           bar.m_removeButton->getEnabled(),     bar.m_rotateLeftButton->getEnabled(),
                                           bar.m_rotateRightButton->getEnabled(), bar.m_batchButton->getEnabled(),
                                           bar.m_infoButton->getEnabled()};
        EXPECT_EQ(enabled, c.enabled);
        // These seven do not depend on a selection, so they stay enabled in all rows, including
        // those with nothing selected.
        for (GaToggleControl* always : std::initializer_list<GaToggleControl*>{
                 bar.m_newButton.get(), bar.m_openButton.get(), bar.m_saveButton.get(), bar.m_addFolderButton.get(),
                 bar.m_addFileButton.get(), bar.m_previewButton.get(), bar.m_thumbnailButton.get()})
            EXPECT_TRUE(always->getEnabled());
        // The two layout buttons show the layout in use.
        EXPECT_EQ(bar.m_previewButton->m_value.get(), c.previews);
        EXPECT_EQ(bar.m_thumbnailButton->m_value.get(), !c.previews);
    }
}

TEST_F(BrowserCommandsTest, TheManagersSelectionUpdatesDriveTheToolbar)
{
    // The table test writes the selection values by hand; here they come from selecting real
    // tiles, so the manager's own calculation is tested together with the toolbar.
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 2}});
    Arrange();
    settings->m_showToolbar.edit(true);
    Show();
    MainToolbar& bar = Toolbar();
    // A raw file and a JPEG in the grid: some raw is enough without previews.
    ASSERT_FALSE(settings->m_layoutMode.get());
    Select({"a.jpg", "r.zrw"});
    ASSERT_EQ(Selected().size(), 2u);
    EXPECT_TRUE(bar.m_batchButton->getEnabled());
    EXPECT_FALSE(bar.m_infoButton->getEnabled());
    EXPECT_TRUE(bar.m_copyButton->getEnabled());

    // The preview strip selects one item at a time: the JPEG alone is no raw file.
    settings->m_layoutMode.edit(true);
    ASSERT_TRUE(SelectPlaced({"a.jpg"})) << Selected().size();
    EXPECT_FALSE(bar.m_batchButton->getEnabled());
    EXPECT_TRUE(bar.m_infoButton->getEnabled());
    ASSERT_TRUE(SelectPlaced({"r.zrw"})) << Selected().size();
    EXPECT_TRUE(bar.m_batchButton->getEnabled());
    // The layout has not changed since the last placement, so a plain Select is enough and the
    // buttons must react at once.
    Select({});
    for (GaToggleControl* button : std::initializer_list<GaToggleControl*>{
             bar.m_batchButton.get(), bar.m_infoButton.get(), bar.m_copyButton.get(), bar.m_converterButton.get()})
        EXPECT_FALSE(button->getEnabled());
}

TEST_F(BrowserCommandsTest, EachToolbarButtonReachesItsCommand)
{
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 2, 1}});
    Arrange();
    settings->m_showToolbar.edit(true);
    settings->m_layoutMode.edit(true);
    // A probe program takes the place of the converter. The variable set below tells it where to
    // write its record, and that file's appearance proves the launch. The scoped variable must
    // live through the click, because the started process takes its environment from this one.
    settings->m_converterAppPath.edit(gatest::S(XP_LAUNCH_PROBE));
    const std::string record = folder.Path("record");
    xptest::ScopedEnv probe{{"LAUNCH_PROBE_RECORD", record}};
    std::filesystem::create_directories(folder.Path("home"));
    settings->m_picturesPath.edit(gatest::S(folder.Path("pictures")));
    Show();
    MainToolbar& bar = Toolbar();
    // A late end of the enumeration would reset the selection inside a dialog's loop.
    ASSERT_TRUE(PumpUntil([&] {
        return controller->getBrowser()->GetAllContentsCount(true, true) == 4 &&
               plat::MainThreadQueue::Instance().PendingCount() == 0;
    })) << controller->getBrowser()->GetAllContentsCount(true, true);

    // Counts the edits of the layout and stores them, as a value without edit links would.
    int layoutEdits = 0;
    struct Counter : GfObject
    {
        int* count = nullptr;
        GfConfiguration::Flag* value = nullptr;
        void hit(const bool& v)
        {
            ++*count;
            value->set(v);
        }
    };
    const XpSharedPtr<Counter> counter = GfNew<Counter>();
    counter->count = &layoutEdits;
    counter->value = &settings->m_layoutMode;
    settings->m_layoutMode.editEvent().addLink(GfDelegate<Counter, bool, &Counter::hit>(counter.get()));
    // The information button toggles this palette, so the check compares with the value before the
    // clicks rather than with a fixed one.
    const bool imagePalette = settings->m_paletteImageInfo.get();
    // Counts the selection tick's changes: a command may bring the selection's values up to date more than
    // once, and an even number of flips leaves the tick as it was.
    struct TickCounter : GfObject
    {
        int count = 0;
        void hit() { ++count; }
    };
    const XpSharedPtr<TickCounter> ticks = GfNew<TickCounter>();
    settings->m_selectionTick.changeEvent().addLink(GfVoidDelegate<TickCounter, &TickCounter::hit>(ticks.get()));
    // Taken just before each click, after the loop's own flip of the tick, so that flip is not
    // mistaken for the command's work.
    int ticksAtClick = 0;
    struct Case
    {
        const char* what;
        GaToggleControl* button;
        std::vector<std::string> dialogs; // the dialogs the click opened
        std::function<bool()> done;       // what else the command leaves behind
    };
    // The order of the rows matters. The repeated preview click comes before the other layout
    // clicks, since it expects an edit count of exactly 1. Thumbnails then turns previews off and
    // the next row turns them on again, which the information button needs. Remove comes after the
    // rows that select the raw file, and only "new", which needs no file, follows it.
    const Case cases[] = {
        {"open", bar.m_openButton.get(), {"OpenPanel file in home"}, nullptr},
        {"save", bar.m_saveButton.get(), {"SavePanel in home"}, nullptr},
        {"add folder", bar.m_addFolderButton.get(), {"OpenPanel folder in pictures"}, nullptr},
        {"add file", bar.m_addFileButton.get(), {"OpenPanel files in pictures"}, nullptr},
        {"copy", bar.m_copyButton.get(), {"OpenPanel folder in home"}, nullptr},
        {"converter", bar.m_converterButton.get(), {}, [&] {
             // The converter is a separate process that needs nothing from this thread's event
             // loop, so sleeping here is enough. The steady clock keeps the limit unaffected by
             // changes to the system time.
             const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             return std::filesystem::exists(record);
         }},
        {"batch", bar.m_batchButton.get(), {}, [&] { return frame->Called("batch"); }},
        // Already showing previews: the layout is edited again, and nothing changes.
        {"preview while shown", bar.m_previewButton.get(), {}, [&] {
             return layoutEdits == 1 && settings->m_layoutMode.get();
         }},
        {"thumbnails", bar.m_thumbnailButton.get(), {}, [&] {
             return !settings->m_layoutMode.get() && frame->Called("panels");
         }},
        {"preview", bar.m_previewButton.get(), {}, [&] { return settings->m_layoutMode.get(); }},
        // A turn brings the selection's values up to date, which flips the tick.
        {"rotate left", bar.m_rotateLeftButton.get(), {}, [&] { return ticks->count > ticksAtClick; }},
        {"rotate right", bar.m_rotateRightButton.get(), {}, [&] { return ticks->count > ticksAtClick; }},
        {"information", bar.m_infoButton.get(), {}, [&] { return settings->m_paletteImageInfo.get() != imagePalette; }},
        {"remove", bar.m_removeButton.get(), {}, [&] { return !ItemOf("r.zrw") && ItemOf("a.jpg"); }},
        {"new", bar.m_newButton.get(), {"OperationSelect"}, nullptr},
    };
    // Once the raw file is gone SelectPlaced could never find its tile and would fail after its
    // ten seconds, so later rows skip the selection.
    bool removed = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The raw file selected afresh, as a change of layout starts without a selection, until it is removed.
        if (!removed)
        {
            ASSERT_TRUE(SelectPlaced({"r.zrw"})) << Selected().size();
        }
        // Noted before the click, but it takes effect in the next row, as this row's selection has
        // already been made.
        removed = removed || c.button == bar.m_removeButton.get();
        // Every button enabled: what each command then does is its own affair.
        for (GfConfiguration::Flag* flag : {&settings->m_isSelected, &settings->m_isSelectedAllRaw,
                                            &settings->m_isSelectedRaw, &settings->m_isSelectedAllRotate})
            flag->edit(true);
        settings->m_selectionTick.edit(!settings->m_selectionTick.get());
        // An earlier command may have left the workspace modified; clearing the mark and the
        // dialog list lets each row start from the same state.
        workspace->m_isModified = false;
        dialogs.clear();
        ASSERT_TRUE(c.button->getEnabled());
        ticksAtClick = ticks->count;
        Click(*c.button);
        // Compared directly after the click without pumping, so the expected dialogs must have
        // opened and been answered inside the click itself.
        EXPECT_EQ(dialogs, c.dialogs);
        // Some commands finish on other threads: wait for what they leave behind (a turn of the raw file
        // takes seconds on a busy machine, many more in the race checker's build).
        if (c.done)
        {
            EXPECT_TRUE(PumpUntil(c.done, std::chrono::seconds(60)));
        }
    }
}

TEST_F(BrowserCommandsTest, ToolbarPaintsItsEdgesOverTheControlColour)
{
    settings->m_showToolbar.edit(true);
    Show();
    const QImage image = gatest::paintedImage(Toolbar(), 40, MainToolbar::kHeight);
    const auto rgb = [](const XpColor& c) { return QColor(int(c.GetIntRed()), int(c.GetIntGreen()), int(c.GetIntBlue())); };
    struct Row
    {
        int y;
        QColor colour;
    };
    // Rows 0 and 1 are the top edge, 2 and 38 the first and last rows of the fill, and 39 to 41
    // three lines that grow darker downwards. Columns 0 and 39 are the two ends of the 40 pixel
    // wide image, which shows that the edges reach across it.
    for (const Row& row : {Row{0, rgb(g_color_3DDARK)}, Row{1, rgb(g_color_WHITE)}, Row{2, rgb(g_color_CONTROL)},
                           Row{38, rgb(g_color_CONTROL)}, Row{39, QColor(205, 202, 187)}, Row{40, QColor(172, 168, 153)},
                           Row{41, QColor(113, 111, 100)}})
        for (int x : {0, 39})
            EXPECT_EQ(image.pixelColor(x, row.y), row.colour) << x << ", " << row.y;
}

// The preview pane's context menu ------------------------------------------------------------------

TEST_F(BrowserCommandsTest, ContextMenuItemsFollowTheSelectionAndThePaneSettings)
{
    GfPopupMenu first;
    ASSERT_TRUE(Pane(0).makeMenu(first));
    // Layout writes the menu as text: numbers are item ids, a dash is a separator, and brackets
    // hold the items of a submenu.
    EXPECT_EQ(Layout(first.getMenuHandle()),
              "501 505 1[400 - 401 402 403 404 405 ] 2[666 667 668 ] - 510 511 512 - 521 520 - 3[320 321 ] "
              "4[330 331 332 333 ] 5[350 - 351 352 353 ] - 550 551 - 361 362 363 364 360 ");
    EXPECT_EQ(first.getItem(401).Title(), gatest::Text(HfFindString("Strings/Rating/1")));
    EXPECT_EQ(first.getItem(551).Title(), gatest::Text(HfFindString("Menu/Preview/ScrollSyncPosition")));

    // The ids stand in menu order, without the submenu headings, and the loop below builds its
    // strings in this order. That is why the table has 521 before 520; a new item must be added
    // here to be checked at all.
    const std::vector<long> ids = {501, 505, 400, 401, 402, 403, 404, 405, 666, 667, 668, 510, 511, 512, 521, 520,
                                   320, 321, 330, 331, 332, 333, 350, 351, 352, 353, 550, 551, 361, 362, 363, 364, 360};
    struct Case
    {
        const char* what;
        bool selected, allRaw, allVersioned, allRotate, current, showVersion;
        long panes, thumbnailMode, grid;
        bool sync, navigator, imageInfo, development, histogram;
        const char* disabled;
        const char* checked;
    };
    // In the third row, a JPEG that is not the current version and cannot turn disables 505, 510
    // to 512, 521 and 520. Four panes tick 333 and synchronised scrolling ticks 550 and leaves 551
    // enabled. The values 5 and 25 match no menu entry: thumbnail mode 5 still ticks 321, and grid
    // 25 falls back to 350.
    const Case cases[] = {
        {"nothing selected, one pane", false, false, false, false, false, true, 1, 0, 0, false, false, false, false,
         false, "501 505 400 401 402 403 404 405 666 667 668 510 511 512 521 520 550 551", "320 330 350"},
        {"versioned raws, two panes unsynchronised", true, true, true, true, true, true, 2, 1, 100, false, true, false,
         false, true, "551", "321 331 352 361 364"},
        {"a JPEG, four synchronised panes, odd grid", true, false, false, false, false, true, 4, 5, 25, true, false,
         true, true, false, "505 510 511 512 521 520", "321 333 350 550 362 363"},
        {"the current version with versions hidden", true, false, false, true, true, false, 3, 0, 200, false, false,
         false, false, false, "505 510 511 512 551", "320 332 353"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The values are written straight into the settings with no tiles selected, so a row can
        // combine states freely.
        settings->m_isSelected.edit(c.selected);
        settings->m_isSelectedAllRaw.edit(c.allRaw);
        settings->m_isSelectedAllZrwV2.edit(c.allVersioned);
        settings->m_isSelectedAllRotate.edit(c.allRotate);
        settings->m_isSelectedCurrent.edit(c.current);
        settings->m_showVersion.edit(c.showVersion);
        settings->m_viewMode.edit(c.panes);
        settings->m_thumbnailMode.edit(c.thumbnailMode);
        settings->m_gridMode.edit(c.grid);
        settings->m_scrollFlag.edit(c.sync);
        settings->m_paletteNavigation.edit(c.navigator);
        settings->m_paletteImageInfo.edit(c.imageInfo);
        settings->m_paletteDevelopmentInfo.edit(c.development);
        settings->m_paletteHistogramInfo.edit(c.histogram);
        // A new menu is made after the edits, so no state from the previous row can carry over.
        GfPopupMenu menu;
        ASSERT_TRUE(Pane(0).makeMenu(menu));
        std::string disabled, checked;
        for (long id : ids)
        {
            // The space goes in only between ids, so the result matches the table's text exactly
            // and an empty list stays an empty string.
            if (!menu.isItemEnabled(id))
                disabled += (disabled.empty() ? "" : " ") + std::to_string(id);
            if (menu.isItemChecked(id))
                checked += (checked.empty() ? "" : " ") + std::to_string(id);
        }
        EXPECT_EQ(disabled, c.disabled);
        EXPECT_EQ(checked, c.checked);
    }
}

TEST_F(BrowserCommandsTest, ContextMenuCommandsReachTheirTargets)
{
    // Starts from one pane so that command 332 has a change to make when it sets three.
    settings->m_viewMode.edit(1);
    GfPopupMenu menu;
    ASSERT_TRUE(Pane(0).makeMenu(menu));
    const bool histogram = settings->m_paletteHistogramInfo.get();
    struct Case
    {
        long id;
        std::function<bool()> done;
    };
    // Command 510 goes on to the main frame, while the others change a setting: 321, 332 and 353
    // set fixed values and 364 toggles, which is why it is compared with the value read
    // beforehand.
    const Case cases[] = {
        {510, [&] { return frame->Called("batch"); }},
        {332, [&] { return settings->m_viewMode.get() == 3; }},
        {321, [&] { return settings->m_thumbnailMode.get() == 1; }},
        {353, [&] { return settings->m_gridMode.get() == 200; }},
        {364, [&] { return settings->m_paletteHistogramInfo.get() != histogram; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Fires the command without opening the menu. The result is checked at once, so these
        // commands must finish within the call.
        EXPECT_TRUE(menu.delegateFireMenuItem(c.id));
        EXPECT_TRUE(c.done());
    }
}

TEST_F(BrowserCommandsTest, ARightClickOpensTheMenuOnlyWhileTheMainFrameLives)
{
    settings->m_layoutMode.edit(true);
    // Pane 1 is the second pane, so at least two must be shown for it to be visible and take the
    // clicks.
    settings->m_viewMode.edit(2);
    Show();
    ASSERT_FALSE(Pane(1).getHidden());
    std::vector<std::string> shown;
    // Takes the place of the popup: it notes the menu that would open and returns an empty item,
    // so no command runs and the count of noted menus equals the number of openings.
    AnswererScope answerer([&shown](const plat::Menu& menu, plat::ViewPoint) {
        shown.push_back(Layout(menu));
        return plat::MenuItem();
    });
    const auto press = [&](GfBaseMessageID id, GfMouseButton button, GfOptionKey keys) {
        GfMouseMessage message(id, button, Point(20, 20), 1, Point(0, 0), button, keys);
        Pane(1).deliverDirectMessage(&message);
    };
    press(GfBaseMessageID_MouseRDown, GfMouseButton_Right, GfOptionKey_None);
    ASSERT_EQ(shown.size(), 1u);
    // The first eight characters are enough to recognise the pane's menu; its full layout is
    // checked in the menu test above.
    EXPECT_EQ(shown[0].substr(0, 8), "501 505 ");
    EXPECT_TRUE(Pane(1).IsActivePreviewPane());
    // Control-click is a right click.
    press(GfBaseMessageID_MouseLDown, GfMouseButton_Left, GfOptionKey_Control);
    EXPECT_EQ(shown.size(), 2u);

    // Drops the last reference to the frame. The assertion that follows makes sure it is really
    // gone, as otherwise the unchanged count below would prove nothing.
    frame.reset();
    ASSERT_FALSE(workspace->getMainFrame());
    press(GfBaseMessageID_MouseRDown, GfMouseButton_Right, GfOptionKey_None);
    EXPECT_EQ(shown.size(), 2u);
    GfPopupMenu menu;
    // Without a main frame the menu is refused and left empty, not filled with disabled items.
    EXPECT_FALSE(Pane(1).makeMenu(menu));
    EXPECT_EQ(menu.getItemCount(), 0);
}

// The string table ---------------------------------------------------------------------------------

TEST_F(BrowserCommandsTest, TheTextsOfTheToolbarAndThePaneMenuAreShippedOnce)
{
    // Each key once in its group: a second group of the same name would hide one of the two.
    QFile file(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // A stack with one set of keys for each dict element still open. A key is checked against the
    // innermost one, so RotateL may stand under both ToolTip and PreviewContextMenu, but not twice
    // in either.
    std::vector<std::set<std::string>> groups;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("dict"))
            groups.emplace_back();
        else if (xml.isEndElement() && xml.name() == QLatin1String("dict") && !groups.empty())
            groups.pop_back();
        else if (xml.isStartElement() && xml.name() == QLatin1String("key") && !groups.empty())
        {
            // Reads on to the key's end tag, so the loop does not have to handle that tag itself.
            const std::string key = xml.readElementText().toStdString();
            EXPECT_TRUE(groups.back().insert(key).second) << key;
        }
    }
    // The reader also counts as at its end after a syntax error, so a broken file would stop the
    // loop early and leave later keys unchecked; this catches it.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    // Looks the texts up by group and key, as the program does, so a missing or empty entry fails
    // and names its key.
    for (const char* key :
         {"ToolTip/WSPNew", "ToolTip/WSPOpen", "ToolTip/WSPSave", "ToolTip/OpenFolder", "ToolTip/OpenFile",
          "ToolTip/Copy", "ToolTip/WSPDelete", "ToolTip/OpenMRC-KX", "ToolTip/Batch", "ToolTip/Preview",
          "ToolTip/Thumbnail", "ToolTip/RotateL", "ToolTip/RotateR", "Strings/PaletteTitle/Information",
          "PreviewContextMenu/OpenMRC-KX", "PreviewContextMenu/ChangeCurrentVersion", "PreviewContextMenu/SetRating",
          "PreviewContextMenu/SetColorLabel", "PreviewContextMenu/ExecDevelopment", "PreviewContextMenu/OutDevelopment",
          "PreviewContextMenu/AddDevelopment", "PreviewContextMenu/RotateL", "PreviewContextMenu/RotateR",
          "Strings/ViewMode/PreviewMethod", "Strings/ViewMode/PreviewLR", "Strings/ViewMode/PreviewUD",
          "Strings/ViewMode/PreviewDivision", "Strings/ViewMode/Preview1", "Strings/ViewMode/Preview4",
          "PreviewContextMenu/Grid", "Strings/Grid/Non", "Strings/Grid/S", "Strings/Grid/M", "Strings/Grid/L",
          "PreviewContextMenu/ScrollSync", "PreviewContextMenu/NavigationPalette", "PreviewContextMenu/ImageInfoPalette",
          "PreviewContextMenu/DevelopmentInfoPalette", "PreviewContextMenu/HistogramPalette",
          "PreviewContextMenu/AllPaletteView"})
        EXPECT_FALSE(HfFindString(key).IsEmpty()) << key;
}

} // namespace
