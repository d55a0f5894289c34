// The menu bar over the workspace manager and its controllers: check marks and enabled states by tag
// after a state update, the model and lens items, the items' commands, and the recent workspaces.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BrowserViewTestSupport.h"
#include "GallerioProgramFixture.h"
#include "GaRecentDocuments.h"
#include "GfMenu.h"
#include "MainFrameMenu.h"
#include "PreviewViewManager.h"
#include "plat/Panel.h"

// Drives the real menu bar over a live workspace manager, browser controller and configuration,
// and reads the outcome back from the items. In each test Build comes first: it makes the
// workspace, adds the pictures and then builds the menu over them. From there a test either writes
// settings and looks at marks and enabled states by tag, or triggers items and looks at the
// settings. Commands meant for the main frame end as words in a recorder. The recent workspaces
// test also answers the modal questions through a script.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using Text = XpStringT<char>;
using gatest::ItemSpec;

// Stands in for the main frame: records the commands the menu hands it.
struct RecordingCommands final : MainFrameMenuCommands
{
    void OnTmbBatchDevelopment() override { calls.push_back("batch"); }
    void OnHelp() override { calls.push_back("help"); }
    // False unless a test sets the flag, so the menu that Build makes starts with tag 57670
    // disabled.
    bool HasHelp() const override { return help; }
    bool help = false;
    void OnInformation() override { calls.push_back("information"); }
    void terminateApplication() override { calls.push_back("quit"); }
    void minimizeWindow() override { calls.push_back("minimize"); }
    void zoomWindow() override { calls.push_back("zoom"); }
    // Kept in call order across a whole test, so a check looks at the last entry or the last two,
    // not at the full list.
    std::vector<std::string> calls;
};

// Fixture that owns the bar, the tag lookup over it and the menu object. Submenus are reached by
// position through the bar, single items by tag through the root.
class MainFrameMenuTest : public gatest::BrowserViewTest
{
protected:
    // The menu goes first, then the lookup it was initialized with, then the bar under both, and
    // only then the workspace objects of the base class.
    void TearDown() override
    {
        menu.reset();
        root.reset();
        bar.reset();
        // A test may have installed a script that captures a local of its own body by reference.
        // It must not stay installed for the next test.
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        gatest::BrowserViewTest::TearDown();
    }

    // The manager with its configuration at its start values, the items, then the menu bar.
    void Build(const std::vector<ItemSpec>& specs = {})
    {
        // Workspace, settings and controller are used from here on, so this has to run before
        // anything else in a test touches them.
        Make();
        workspace->initializeConfiguration();
        for (const ItemSpec& spec : specs)
            items.push_back(Add(spec));
        // The pictures are enumerated before the menu is initialized, so the model and lens names
        // are already there for the first build of the filter submenus.
        controller->getBrowser()->RefreshEnumeration();
        bar = std::make_unique<GaMainMenuBar>();
        root = std::make_unique<GfMutableMenu>(bar->AsMenu());
        // The menu receives the address of the fixture's recorder, which therefore has to outlive
        // it.
        menu = GfNew<MainFrameMenu>(&frame);
        menu->initializeMenu(root.get());
    }

    // The checked tags among first … last.
    std::vector<long> Checked(long first, long last) const
    {
        // Both ends belong to the range and the result is ascending, so expected lists must be
        // written in ascending order too. Sort mode 5, for example, gives {661, 665} for 660 to
        // 665.
        std::vector<long> checked;
        for (long id = first; id <= last; ++id)
            if (root->isItemChecked(id))
                checked.push_back(id);
        return checked;
    }
    plat::Menu FilterSubmenu(long position) const
    {
        // Goes down by position, from the bar to the View menu, its filter item and then the
        // wanted group. The returned menu is looked up afresh at each call, which matters because
        // the name submenus are rebuilt.
        return bar->AsMenu().ItemAt(gallerio_menu::kViewMenu).Submenu().ItemAt(gallerio_menu::kViewFilter).Submenu().ItemAt(position).Submenu();
    }
    // Tag and title of each item of a submenu after its fixed head.
    static std::vector<std::pair<long, std::string>> NameItems(const plat::Menu& submenu)
    {
        std::vector<std::pair<long, std::string>> names;
        // The fixed head, such as tag 672 at index 0 of the model submenu, is skipped, so only the
        // items made from picture names remain.
        for (long index = gallerio_menu::kFilterFixedItems; index < submenu.ItemCount(); ++index)
            names.emplace_back(submenu.ItemAt(index).Tag(), submenu.ItemAt(index).Title());
        return names;
    }
    // Goes through the item's own action instead of calling the menu object, so the link from tag
    // to command is tested as well.
    void Choose(long id) { root->getItem(id).Trigger(); }

    // Declared before the menu, so it is destroyed after it even without the explicit resets.
    RecordingCommands frame;
    // Holds on to the added pictures so that a test can change their model, or read ranking and
    // label, after the menu has been built.
    std::vector<XpSharedPtr<HbContents>> items;
    std::unique_ptr<GaMainMenuBar> bar;
    std::unique_ptr<GfMutableMenu> root;
    XpSharedPtr<MainFrameMenu> menu;
};

TEST_F(MainFrameMenuTest, EveryCommandTagHasOneItemWithItsText)
{
    Build();
    // A missing or doubled tag would send a command to the wrong item.
    const std::vector<long> tags = {100, 101, 200, 201, 202, 203, 204, 210, 211, 220, 221, 240, 300, 310, 311, 320,
                                    321, 330, 333, 340, 343, 350, 353, 360, 364, 370, 400, 405, 420, 425, 431, 434,
                                    500, 501, 505, 510, 511, 512, 520, 521, 530, 540, 545, 550, 551, 656, 659, 660,
                                    665, 666, 668, 669, 670, 671, 672, 673, 57670};
    for (long tag : tags)
    {
        // Asserted before use: with a missing item the text checks below would have nothing to
        // look at.
        const plat::MenuItem item = root->getItem(tag);
        ASSERT_TRUE(item) << tag;
        EXPECT_FALSE(item.Title().empty()) << tag;
        // A title made of the tag's own digits counts as no text, which the check for an empty
        // title alone would let through.
        EXPECT_NE(item.Title(), std::to_string(tag)) << "no text for " << tag;
    }
    EXPECT_EQ(root->getItem(202).Title(), "Save Workspace");
    EXPECT_EQ(root->getItem(202).KeyEquivalent(), "Ctrl+S");
    EXPECT_EQ(bar->AsMenu().ItemAt(gallerio_menu::kViewMenu).Submenu().ItemAt(gallerio_menu::kViewGrid).Title(), "Grid");
    EXPECT_EQ(bar->AsMenu().ItemAt(gallerio_menu::kApplicationMenu).Submenu().Title(), "Mireal Gallerio KX");
    // Hiding has no form here.
    EXPECT_FALSE(bar->AsMenu().ItemAt(0).Submenu().ItemAt(2).IsEnabled());
    // The build itself does not count as a change of the workspace.
    EXPECT_FALSE(workspace->m_isModified);
}

TEST_F(MainFrameMenuTest, HelpIsEnabledOnlyWithAPageToShow)
{
    Build();
    EXPECT_EQ(root->getItem(57670).KeyEquivalent(), "F1");
    EXPECT_FALSE(root->isItemEnabled(57670));
    // A state update leaves it as it is.
    settings->m_layoutMode.set(!settings->m_layoutMode.get());
    EXPECT_FALSE(root->isItemEnabled(57670));

    // The flag is raised before a second menu is built, and the enabled state is then expected
    // from the build itself, with no state update in between.
    frame.help = true;
    // The old menu object is released before the bar and the lookup it worked on are replaced.
    menu.reset();
    bar = std::make_unique<GaMainMenuBar>();
    root = std::make_unique<GfMutableMenu>(bar->AsMenu());
    menu = GfNew<MainFrameMenu>(&frame);
    menu->initializeMenu(root.get());
    EXPECT_TRUE(root->isItemEnabled(57670));
}

TEST_F(MainFrameMenuTest, StateUpdateSetsMarksAndEnabledStates)
{
    Build();
    GfConfiguration& c = *settings;
    // A row changes one thing against the base state. Marks are compared for the whole range, so a
    // surplus mark fails as well as a missing one, while enabled states are compared just for the
    // tags listed.
    struct Case
    {
        const char* name;
        std::function<void()> set;
        long first, last;               // a range of tags
        std::vector<long> checked;      // the checked ones in the range
        std::map<long, bool> enabled;   // tag → enabled
    };
    // The common start is the preview layout with two panes, scroll sync on and something
    // selected. The rows then show which items each of these conditions switches off.
    const auto base = [&c] {
        c.m_layoutMode.set(true);
        c.m_viewMode.set(2);
        c.m_scrollFlag.set(true);
        c.m_isSelected.set(true);
    };
    // A sort mode is twice the column plus one for descending: 5 is column 2 descending, so 661
    // and 665 are marked. Modes 8 and -1 have no column, and the direction mark then falls on 665,
    // even though 8 is even. Grid size 25 marks 350, the item that itself sets 0. Tags 550 and 551
    // need more than one pane, and 551 needs scroll sync too.
    const std::vector<Case> cases = {
        {"sort by model descending", [&] { c.m_sortMode.set(5); }, 660, 665, {661, 665}, {}},
        {"sort by date ascending", [&] { c.m_sortMode.set(0); }, 660, 665, {660, 664}, {}},
        {"sort mode past the table", [&] { c.m_sortMode.set(8); }, 660, 665, {665}, {}},
        {"negative sort mode", [&] { c.m_sortMode.set(-1); }, 660, 665, {665}, {}},
        {"grid of 25", [&] { c.m_gridMode.set(25); }, 350, 353, {350}, {{350, true}}},
        {"grid of 200", [&] { c.m_gridMode.set(200); }, 350, 353, {353}, {}},
        {"four panes", [&] { c.m_viewMode.set(4); }, 330, 333, {333}, {{550, true}, {551, true}}},
        {"one pane", [&] { c.m_viewMode.set(1); }, 330, 333, {330}, {{550, false}, {551, false}}},
        {"no scroll sync", [&] { c.m_scrollFlag.set(false); }, 550, 551, {}, {{550, true}, {551, false}}},
        {"thumbnails layout", [&] { c.m_layoutMode.set(false); }, 310, 311, {311},
         {{350, false}, {330, false}, {340, false}, {360, false}, {362, false}, {550, false}, {551, false}, {501, true}}},
        {"nothing selected", [&] { c.m_isSelected.set(false); }, 310, 311, {310},
         {{340, false}, {362, false}, {400, false}, {666, false}, {530, false}, {545, false}, {501, false}, {361, true}}},
        {"all raw selected in the preview layout",
         [&] {
             c.m_isSelectedAllRaw.set(true);
             c.m_isSelectedRaw.set(true);
         },
         310, 311, {310}, {{363, true}, {510, true}, {511, false}}},
        {"some raw selected in the thumbnails layout",
         [&] {
             c.m_layoutMode.set(false);
             c.m_isSelectedRaw.set(true);
         },
         310, 311, {311}, {{510, true}, {363, false}}},
        {"thumbnail strip above", [&] { c.m_thumbnailMode.set(1); }, 320, 321, {321}, {}},
        {"palettes", [&] {
             c.m_paletteImageInfo.set(true);
             c.m_paletteHistogramInfo.set(true);
         },
         361, 364, {362, 364}, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // All rows share one configuration, so what an earlier row set is put back first. Without
        // this the raw flags or palettes of one row would show up in the next.
        c.m_sortMode.set(0);
        c.m_gridMode.set(0);
        c.m_thumbnailMode.set(0);
        c.m_paletteNavigation.set(false);
        c.m_paletteImageInfo.set(false);
        c.m_paletteHistogramInfo.set(false);
        c.m_isSelectedAllRaw.set(false);
        c.m_isSelectedRaw.set(false);
        // The base comes before the row's own change, because several rows override a value that
        // the base sets.
        base();
        test.set();
        menu->updateMenuDisplay();
        EXPECT_EQ(Checked(test.first, test.last), test.checked);
        for (const auto& [id, enabled] : test.enabled)
            EXPECT_EQ(root->isItemEnabled(id), enabled) << id;
    }
}

TEST_F(MainFrameMenuTest, LinkedChangesUpdateTheMenuAndMarkTheWorkspace)
{
    Build();
    ASSERT_FALSE(workspace->m_isModified);
    // No update is called by hand in this test: the change of a setting must reach the menu by
    // itself. Mode 7 is column 3 descending, hence 662 and 665.
    settings->m_sortMode.set(7);
    EXPECT_EQ(Checked(660, 665), (std::vector<long>{662, 665}));
    EXPECT_TRUE(workspace->m_isModified);
    settings->m_rawFileFilter.set(true);
    EXPECT_TRUE(root->isItemChecked(670));
    // The label filter is a set of bits: 5 is 1 + 4, which marks 656 and 658 and leaves out 657,
    // the item for 2.
    settings->m_labelFilter.set(5);
    EXPECT_EQ(Checked(656, 658), (std::vector<long>{656, 658}));
    // The palettes' shown flag follows the layout.
    settings->m_paletteImageInfo.set(false);
    // One palette is enough for the shown flag, but only in the preview layout. The histogram
    // setting stays on when the layout changes below, and the flag still drops.
    settings->m_paletteHistogramInfo.set(true);
    settings->m_layoutMode.set(true);
    EXPECT_TRUE(settings->m_isAnyPaletteShown.get());
    settings->m_layoutMode.set(false);
    EXPECT_FALSE(settings->m_isAnyPaletteShown.get());
}

TEST_F(MainFrameMenuTest, ModelAndLensItemsFollowTheNamesPresent)
{
    // Names are sorted and numbered from 3000 for models and 4000 for lenses, so Zeta, added
    // first, becomes 3002. The empty lens of b.jpg makes no item.
    Build({{"a.jpg", "Zeta", "L2"}, {"b.jpg", "Alpha", ""}, {"c.jpg", "Mid", "L1"}});
    EXPECT_EQ(NameItems(FilterSubmenu(gallerio_menu::kFilterModel)),
              (std::vector<std::pair<long, std::string>>{{3000, "Alpha"}, {3001, "Mid"}, {3002, "Zeta"}}));
    EXPECT_EQ(NameItems(FilterSubmenu(gallerio_menu::kFilterLens)),
              (std::vector<std::pair<long, std::string>>{{4000, "L1"}, {4001, "L2"}}));
    EXPECT_EQ(FilterSubmenu(gallerio_menu::kFilterModel).ItemAt(0).Tag(), 672);

    // Choosing a name filters by it, and the update the choice sets off rebuilds the very submenu the
    // item sits in.
    Choose(3002);
    // Kind 1 is a filter by model and kind 2 one by lens.
    EXPECT_EQ(settings->m_filterGroup.get().kind, 1);
    EXPECT_EQ(std::string(settings->m_filterGroup.get().name.GetBuffer()), "Zeta");
    EXPECT_EQ(Checked(420, 434), std::vector<long>{});
    // Tag 672 marks the model filter without a particular name, so it gives up its mark once a
    // name is chosen.
    EXPECT_FALSE(root->isItemChecked(672));
    EXPECT_TRUE(root->isItemChecked(3002));
    // There is one filter group at a time, so choosing a lens takes the mark from the model.
    Choose(4000);
    EXPECT_TRUE(root->isItemChecked(4000));
    EXPECT_FALSE(root->isItemChecked(3002));

    for (const XpSharedPtr<HbContents>& item : items)
        item->SetModel(Text("Alpha"));
    // With each picture now of model Alpha, the rebuild must merge the equal names into one item
    // and remove the items left over from the longer list, 3001 among them.
    menu->updateMenuFilter();
    EXPECT_EQ(NameItems(FilterSubmenu(gallerio_menu::kFilterModel)),
              (std::vector<std::pair<long, std::string>>{{3000, "Alpha"}}));
    EXPECT_FALSE(root->getItem(3001));
    Choose(3000);
    EXPECT_EQ(std::string(settings->m_filterGroup.get().name.GetBuffer()), "Alpha");
}

TEST_F(MainFrameMenuTest, FilterGroupChecksOneFilterItem)
{
    Build({{"a.jpg", "Zeta", "L2"}, {"b.jpg", "Alpha", ""}});
    struct Case
    {
        long kind, value, nameIndex;
        std::vector<long> checked; // among 420 … 434, 672, 673 and the name items
    };
    // For kind 0 the values 0 to 5 map to 420 + value and 6 to 9 to 425 + value, so 5 gives 425
    // but 6 gives 431, and 10 has no item. For kinds 1 and 2 a name index of -1 marks the general
    // item, and any other is added to 3000 or 4000. Here Zeta is model 1 and L2 is lens 0.
    const std::vector<Case> cases = {
        {2, -1, -1, {673}},  {1, -1, -1, {672}},  {1, -1, 1, {3001}}, {2, -1, 0, {4000}}, {0, 0, -1, {420}},
        {0, 5, -1, {425}},   {0, 6, -1, {431}},   {0, 9, -1, {434}},  {0, 10, -1, {}},    {-1, -1, -1, {}},
        {3, -1, -1, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.kind) + "/" + std::to_string(test.value) + "/" + std::to_string(test.nameIndex));
        // The group's name is left unset, so the expected marks follow from kind, value and index
        // alone.
        FilterGroupInfo group;
        group.kind = test.kind;
        group.value = test.value;
        group.nameIndex = test.nameIndex;
        settings->m_filterGroup.set(group);
        menu->updateMenuDisplay();
        std::vector<long> checked = Checked(420, 434);
        // These tags lie outside the range above and are asked for one by one. Together the two
        // parts show that no second filter item is marked.
        for (long id : {672L, 673L, 3000L, 3001L, 4000L, 4001L})
            if (root->isItemChecked(id))
                checked.push_back(id);
        EXPECT_EQ(checked, test.checked);
    }
}

TEST_F(MainFrameMenuTest, ItemsReachTheirCommands)
{
    Build({{"a.jpg", "Zeta", "L2"}});
    // Each chosen item changes what its command changes; a toggle turns its state over.
    struct Case
    {
        long id;
        std::function<bool()> done;
        // For a toggle the condition is read before and after, and the two must differ. Otherwise
        // it only has to hold afterwards.
        bool toggle = false;
    };
    GfConfiguration& c = *settings;
    const XpSharedPtr<PreviewViewManager> panes = workspace->getPreviewViewManager();
    // The order of the rows matters, as each starts from the state the previous one left.
    // Opposites follow each other, such as 665 and 664, 352 and 350 or 311 and 310, so the second
    // of a pair cannot pass without doing something. For 550 a missing pane manager reads false
    // both times and fails the row.
    const std::vector<Case> cases = {
        {660, [&] { return c.m_sortMode.get() / 2 == 0; }},
        {663, [&] { return c.m_sortMode.get() / 2 == 1; }},
        {665, [&] { return c.m_sortMode.get() % 2 == 1; }},
        {664, [&] { return c.m_sortMode.get() % 2 == 0; }},
        {422, [&] { return c.m_filterGroup.get().kind == 0 && c.m_filterGroup.get().value == 2; }},
        {433, [&] { return c.m_filterGroup.get().value == 8; }},
        {672, [&] { return c.m_filterGroup.get().kind == 1 && c.m_filterGroup.get().nameIndex == -1; }},
        {659, [&] { return c.m_filterGroup.get().kind == -1; }},
        {657, [&] { return c.m_labelFilter.get() == 2; }},
        {670, [&] { return c.m_rawFileFilter.get(); }, true},
        {370, [&] { return c.m_showVersion.get(); }, true},
        {352, [&] { return c.m_gridMode.get() == 100; }},
        {350, [&] { return c.m_gridMode.get() == 0; }},
        {550, [&] { return panes && panes->getUIScrollSync().get(); }, true},
        {361, [&] { return c.m_paletteNavigation.get(); }, true},
        {300, [&] { return c.m_showToolbar.get(); }, true},
        {333, [&] { return c.m_viewMode.get() == 4; }},
        {331, [&] { return c.m_viewMode.get() == 2; }},
        {311, [&] { return !c.m_layoutMode.get(); }},
        {310, [&] { return c.m_layoutMode.get(); }},
        {510, [&] { return !frame.calls.empty() && frame.calls.back() == "batch"; }},
        {57670, [&] { return !frame.calls.empty() && frame.calls.back() == "help"; }},
        {100, [&] { return !frame.calls.empty() && frame.calls.back() == "information"; }},
        {101, [&] { return !frame.calls.empty() && frame.calls.back() == "quit"; }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.id);
        // Some items are disabled in this state, such as 57670 without a help page, and this test
        // is about the command, not the enabled state.
        root->enableItem(test.id, true);
        const bool before = test.toggle && test.done();
        Choose(test.id);
        if (test.toggle)
            EXPECT_NE(test.done(), before);
        else
            EXPECT_TRUE(test.done());
    }
    // The thumbnail view's commands act on the selection.
    controller->onFilterClear();
    // The rows above leave filters behind, such as label 2 and the raw file toggle, which could
    // keep a.jpg out of the view and so out of the selection.
    if (c.m_rawFileFilter.get())
        controller->toggleFilterZRWFile();
    Arrange();
    controller->contentsSelect(PreviewContents(items.front(), -1));
    ASSERT_EQ(Selected(), (gatest::Names{"a.jpg"}));
    for (long id : {403L, 667L})
    {
        root->enableItem(id, true);
        Choose(id);
    }
    // The event loop runs while waiting, so the two changes need not be finished when the items
    // return.
    EXPECT_TRUE(PumpUntil([&] { return items.front()->GetRanking() == 2 && items.front()->GetLabel() == 2; }));

    const plat::Menu window = bar->AsMenu().ItemAt(gallerio_menu::kWindowMenu).Submenu();
    window.ItemAt(0).Trigger();
    window.ItemAt(1).Trigger();
    // The recorder already holds the calls of the rows above, so only the last two are compared,
    // in order.
    EXPECT_EQ(std::vector<std::string>(frame.calls.end() - 2, frame.calls.end()),
              (std::vector<std::string>{"minimize", "zoom"}));
}

// The desktop's list of recent workspaces moves only when one of them has loaded.
TEST_F(MainFrameMenuTest, CancelledRecentOpenKeepsTheOrder)
{
    Build({{"a.jpg", "Zeta", "L2"}});
    gallerio_test::DialogScript script;
    // A dialog problem the script does not cover is reported as a test failure.
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    plat::ModalScript::Set([&script](plat::ModalRun& run) { script.Run(run); });
    const std::string first = folder.Path("first.GAW");
    const std::string second = folder.Path("second.GAW");
    // Both files have to exist on disk, because one of them is really opened further down.
    ASSERT_TRUE(workspace->SaveWorkspace(Text(first.c_str()), true));
    ASSERT_TRUE(workspace->SaveWorkspace(Text(second.c_str()), true));
    // Emptied after the saves, so that the list holds just the two entries noted next, the latest
    // first.
    GaRecentDocuments::Clear();
    GaRecentDocuments::Note(Text(first.c_str()));
    GaRecentDocuments::Note(Text(second.c_str()));
    menu->updateRecentMenu();
    // This handle is kept for the whole test and read again after each change, so the submenu has
    // to be refilled in place, not exchanged for another.
    const plat::Menu recent = bar->AsMenu().ItemAt(gallerio_menu::kFileMenu).Submenu().ItemAt(gallerio_menu::kFileRecent).Submenu();
    const auto titles = [&recent] {
        std::vector<std::string> shown;
        // Separators are left out, which makes the clearing item directly follow the workspaces in
        // the expected lists.
        for (long index = 0; index < recent.ItemCount(); ++index)
            if (!recent.ItemAt(index).IsSeparator())
                shown.push_back(recent.ItemAt(index).Title());
        return shown;
    };
    const std::string clear = "Clear Menu";
    ASSERT_EQ(titles(), (std::vector<std::string>{second, first, clear}));

    // An unsaved change, and Cancel at the question.
    Add({"b.jpg", "Mid", ""});
    controller->getBrowser()->RefreshEnumeration();
    // Set by hand so that opening another workspace is sure to raise the question.
    workspace->m_isModified = true;
    // The answer has to be waiting before the item is triggered, since the question is asked and
    // answered within that call.
    script.Click("Cancel");
    recent.ItemAt(1).Trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(titles(), (std::vector<std::string>{second, first, clear}));
    // The stored list is checked as well as the menu, as either could move without the other.
    ASSERT_EQ(GaRecentDocuments::Documents().size(), 2u);
    EXPECT_EQ(std::string(GaRecentDocuments::Documents().front().GetBuffer()), second);

    // With No the change is dropped and the load goes through. The order was kept above, so index
    // 1 is still the first file, which now moves to the front.
    script.Click("No");
    recent.ItemAt(1).Trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(titles(), (std::vector<std::string>{first, second, clear}));

    // The last item empties the list. It then stays as the only entry, disabled because there is
    // nothing left to clear.
    recent.ItemAt(recent.ItemCount() - 1).Trigger();
    EXPECT_TRUE(GaRecentDocuments::Documents().empty());
    EXPECT_EQ(titles(), std::vector<std::string>{clear});
    EXPECT_FALSE(recent.ItemAt(recent.ItemCount() - 1).IsEnabled());
}

TEST_F(MainFrameMenuTest, ItemsDoNothingOnceTheirTargetIsGone)
{
    Build();
    // The items live on in the bar after the fixture lets go of the object that handles them, so
    // triggering one must neither reach that object nor the recorder.
    menu.reset();
    Choose(510);
    EXPECT_TRUE(frame.calls.empty());
}

} // namespace
