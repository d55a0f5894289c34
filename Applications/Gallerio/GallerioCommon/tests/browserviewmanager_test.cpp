// The thumbnail controller over a small generated collection: sorting, the filters and their shared
// values, the name lists, counts, the selection across the version display, the bar controls, and the
// filter pop-up of the bar.

#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BrowserContentCountDisplay.h"
#include "BrowserViewManager.h"
#include "BrowserViewTestSupport.h"
#include "GaControlTestSupport.h"
#include "GaFilterComboBox.h"
#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "GaToggleControl.h"
#include "GaDelayCmd.h"
#include "GaUIStyleContents.h"
#include "GaUIStylePreview.h"
#include "GaUIStyleThumbnail.h"
#include "GfButton.h"
#include "GfConfiguration.h"
#include "GfControlTestSupport.h"
#include "GfTestApp.h"
#include "HbBrowser.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIView.h"
#include "HfApplication.h"
#include "PictureVersion.h"
#include "PreviewInfoBar.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XfNotification.h"
#include "XfNotificationManager.h"
#include "plat/MainThreadQueue.h"

// The bar's controls measure text, which loads fontconfig; it keeps its configuration for the life of the
// process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by its unmangled C name, hence the extern "C"; in a build
    // without the sanitizer nothing calls it. The returned text holds one suppression per line,
    // here for leaks whose call stack passes through the named library.
    return "leak:libfontconfig.so\n";
}

namespace
{

using gatest::BrowserViewTest;
using gatest::ItemSpec;
using gatest::Names;
using gatest::Rect;
using gatest::S;

// Counts the calls of the events it is linked to.
struct Recorder : GfObject
{
    int calls = 0;
    // Keeps each item in order of arrival, repeats included, so a test can check both which items
    // were reported and how often.
    std::vector<XpSharedPtr<HbContents>> items;
    void Hit() { ++calls; }
    void Item(const XpSharedPtr<HbContents>& item) { items.push_back(item); }
};

// The expected values show how a mode is built: the key gives an even base (date 0, ranking 2,
// model 4, lens 6) and the low bit means descending. So 7, lens descending, becomes 4 + 1 = 5
// under setSortModelName, and 5 becomes 4 under setSortAsc. The modes 8 and -1 lie outside 0 to 7
// and must come back unchanged.
TEST_F(BrowserViewTest, SortSettersKeepTheOtherHalfOfTheModeAndLeaveAnUnknownModeAlone)
{
    Make();
    struct Case
    {
        long mode;
        void (BrowserViewManager::*setter)();
        long expected;
    };
    const Case cases[] = {
        {3, &BrowserViewManager::setSortDate, 1},      {5, &BrowserViewManager::setSortAsc, 4},
        {0, &BrowserViewManager::setSortDes, 1},       {1, &BrowserViewManager::setSortLensName, 7},
        {6, &BrowserViewManager::setSortRanking, 2},   {7, &BrowserViewManager::setSortModelName, 5},
        {8, &BrowserViewManager::setSortDate, 8},      {8, &BrowserViewManager::setSortRanking, 8},
        {8, &BrowserViewManager::setSortModelName, 8}, {8, &BrowserViewManager::setSortLensName, 8},
        {8, &BrowserViewManager::setSortAsc, 8},       {8, &BrowserViewManager::setSortDes, 8},
        {-1, &BrowserViewManager::setSortDes, -1},
    };
    for (const Case& c : cases)
    {
        // Each case writes its own starting mode, so no case depends on the result of the one
        // before it.
        settings->m_sortMode.edit(c.mode);
        (controller.get()->*c.setter)();
        // The controller's value is the configuration's.
        EXPECT_EQ(settings->m_sortMode.get(), c.expected) << "from " << c.mode;
        // Reading the mode through the controller as well shows that both objects see one value
        // and not two copies.
        EXPECT_EQ(controller->m_sortMode.get(), c.expected);
    }
}

TEST_F(BrowserViewTest, SortsTheTilesByTheChosenKeyAndDirection)
{
    // The columns are file name, model, lens and rating. They are chosen so that the keys disagree
    // about the order: models give b, a, c, while lenses give c, a, b when ascending.
    Load({{"a.jpg", "Beta", "L2", 3}, {"b.jpg", "Alpha", "L3", 1}, {"c.jpg", "Gamma", "L1", 5}});
    // Starting from mode 0 fixes the direction as ascending, which setSortModelName then keeps,
    // giving mode 4.
    settings->m_sortMode.edit(0);
    controller->setSortModelName();
    EXPECT_EQ(Visible(), (Names{"b.jpg", "a.jpg", "c.jpg"}));
    controller->setSortDes();
    EXPECT_EQ(Visible(), (Names{"c.jpg", "a.jpg", "b.jpg"}));
    // The direction is still descending here, so the lenses run L3, L2, L1, which is b, a, c.
    controller->setSortLensName();
    EXPECT_EQ(Visible(), (Names{"b.jpg", "a.jpg", "c.jpg"}));
    // The ranking setter alone would leave the order descending (5, 3, 1). Only after setSortAsc
    // do the ratings run 1, 3, 5.
    controller->setSortRanking();
    controller->setSortAsc();
    EXPECT_EQ(Visible(), (Names{"b.jpg", "a.jpg", "c.jpg"}));
    // A mode outside the table sorts nothing: the last order stays.
    settings->m_sortMode.edit(8);
    EXPECT_EQ(Visible(), (Names{"b.jpg", "a.jpg", "c.jpg"}));
}

TEST_F(BrowserViewTest, FiltersReachTheFilterManagerAndClearKeepsRawOnlyAndVersions)
{
    // After the rating come the label and, for the raw file, the number of versions. The labels 1
    // and 2 belong to the red and green filters used further down; b.jpg and r.zrw carry none.
    Load({{"a.jpg", "", "", 1, 1}, {"b.jpg", "", "", 3, 0}, {"c.jpg", "", "", 5, 2}, {"r.zrw", "", "", 4, 0, 2}});
    EXPECT_EQ(Shown(), (Names{"a.jpg", "b.jpg", "c.jpg", "r.zrw"}));

    // Value 8 stands for the range from 3 to 5 stars, so the ratings 3, 5 and 4 pass and the
    // rating 1 of a.jpg does not.
    controller->setFilterRating3_5();
    EXPECT_EQ(settings->m_filterGroup.get().kind, 0);
    EXPECT_EQ(settings->m_filterGroup.get().value, 8);
    EXPECT_EQ(Shown(), (Names{"b.jpg", "c.jpg", "r.zrw"}));
    controller->setFilterRating5();
    EXPECT_EQ(Shown(), (Names{"c.jpg"}));

    // The five-star filter has to go first: r.zrw has four stars and would otherwise stay hidden
    // under the raw filter as well.
    controller->onFilterClear();
    controller->toggleFilterZRWFile();
    EXPECT_TRUE(settings->m_rawFileFilter.get());
    EXPECT_EQ(Shown(), (Names{"r.zrw"}));
    // With versions shown, the raw file's single tile is replaced by one tile per version, named
    // by a version number that starts at 0.
    controller->toggleShowVersion();
    EXPECT_TRUE(settings->m_showVersion.get());
    EXPECT_EQ(Shown(), (Names{"r.zrw/0", "r.zrw/1"}));

    // Sets a label and a rating on top of the raw filter and the version display, so that the
    // clear below has something to remove and something to keep.
    controller->toggleFilterLabelGreen();
    controller->setFilterRating1_5();
    controller->onFilterClear();
    EXPECT_EQ(settings->m_labelFilter.get(), 0);
    EXPECT_EQ(settings->m_filterGroup.get().kind, -1);
    EXPECT_TRUE(settings->m_rawFileFilter.get());
    EXPECT_TRUE(settings->m_showVersion.get());
    EXPECT_EQ(Shown(), (Names{"r.zrw/0", "r.zrw/1"}));

    // The clear left both of these switched on, so one more toggle each switches them off and lets
    // the label filter be checked alone.
    controller->toggleFilterZRWFile();
    controller->toggleShowVersion();
    // The label filter is a set of bits: red is 1 and green is 2, so both together give 3 and
    // items with either label pass. Toggling red again takes its bit out, which leaves 2 and only
    // c.jpg.
    controller->toggleFilterLabelRed();
    controller->toggleFilterLabelGreen();
    EXPECT_EQ(settings->m_labelFilter.get(), 3);
    EXPECT_EQ(Shown(), (Names{"a.jpg", "c.jpg"}));
    controller->toggleFilterLabelRed();
    EXPECT_EQ(Shown(), (Names{"c.jpg"}));
}

TEST_F(BrowserViewTest, NameFiltersTakeTheirEntryFromTheSortedDistinctNames)
{
    // Alpha, L1 and L2 each occur twice and must be listed once; the empty model and the empty
    // lens must not be listed at all. They are reached through the unknown-name filters instead.
    Load({{"a.jpg", "Zeta", "L2"}, {"b.jpg", "Alpha", ""}, {"c.jpg", "", "L1"}, {"d.jpg", "Mid", "L2"}, {"e.jpg", "Alpha", "L1"}});
    std::vector<XpStringT<char>> models;
    std::vector<XpStringT<char>> lenses;
    controller->getcontentsFilterInfo(&models, &lenses);
    EXPECT_EQ(models, (std::vector<XpStringT<char>>{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(lenses, (std::vector<XpStringT<char>>{"L1", "L2"}));
    // A caller may pass null for a list it does not need. The lens vector still holds two names
    // from the first call, so a size of 2 also shows that it is refilled and not appended to.
    controller->getcontentsFilterInfo(nullptr, &lenses);
    EXPECT_EQ(lenses.size(), 2u);

    // The list index is the command number less 3000, so 3002 means index 2 of Alpha, Mid, Zeta.
    controller->OnFilterModelName(3002);
    FilterGroupInfo group = settings->m_filterGroup.get();
    EXPECT_EQ(group.kind, 1);
    EXPECT_EQ(group.nameIndex, 2);
    EXPECT_EQ(std::string(group.name.GetBuffer()), "Zeta");
    EXPECT_EQ(Shown(), (Names{"a.jpg"}));

    // An index the list does not have changes nothing.
    for (const long id : {3003L, 3099L, 2999L})
    {
        controller->OnFilterModelName(id);
        EXPECT_EQ(std::string(settings->m_filterGroup.get().name.GetBuffer()), "Zeta") << id;
    }
    // Lens commands count from 4000, so 4001 is index 1, which is L2. Kind 2 replaces the model
    // choice, since the group holds one filter at a time: d.jpg is shown although its model is
    // Mid.
    controller->OnFilterLens(4001);
    group = settings->m_filterGroup.get();
    EXPECT_EQ(group.kind, 2);
    EXPECT_EQ(std::string(group.name.GetBuffer()), "L2");
    EXPECT_EQ(Shown(), (Names{"a.jpg", "d.jpg"}));
    // There are two lenses, so 4002 is past the end and the earlier index stays.
    controller->OnFilterLens(4002);
    EXPECT_EQ(settings->m_filterGroup.get().nameIndex, 1);

    // The unknown-name filters match items whose name is empty: b.jpg has no lens and c.jpg has no
    // model.
    controller->setFilterUnknownLensName();
    EXPECT_EQ(Shown(), (Names{"b.jpg"}));
    controller->setFilterUnknownModelName();
    EXPECT_EQ(Shown(), (Names{"c.jpg"}));
}

// The configuration can still name a filter that the filter manager no longer applies. A workspace
// change must then send the group out again even though its value is the same; a check for
// equality at that point would leave the list unfiltered.
TEST_F(BrowserViewTest, WorkspaceChangeReappliesAnUnchangedFilterGroup)
{
    Load({{"a.jpg", "", "", 1}, {"b.jpg", "", "", 5}});
    controller->setFilterRating5();
    EXPECT_EQ(Shown(), (Names{"b.jpg"}));
    // Something else cleared the filter manager behind the controller's back.
    Filters().ClearFilterGroup(false);
    // The group in the configuration still says five stars here, so the value and the list now
    // disagree.
    EXPECT_EQ(Shown(), (Names{"a.jpg", "b.jpg"}));
    // Counted from here: a late echo of the rating filter through the view may still arrive before.
    const XpSharedPtr<Recorder> changes = GfNew<Recorder>();
    settings->m_filterGroup.changeEvent().addLink(GfVoidDelegate<Recorder, &Recorder::Hit>(changes.get()));
    workspace->m_workspaceEvent.invoke();
    EXPECT_EQ(changes->calls, 1);
    EXPECT_EQ(Shown(), (Names{"b.jpg"}));
}

// The total counts the plain picture once and the raw file once for each of its versions, 1 + 3 =
// 4, whether or not versions are displayed. The visible count follows the tiles: 4 with versions
// shown, 2 with them hidden.
TEST_F(BrowserViewTest, CountsAVersionedRawFileOncePerVersion)
{
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}});
    settings->m_showVersion.edit(true);
    Arrange(); // the style recounts after its visible tiles changed
    EXPECT_EQ(controller->m_totalCount.get(), 4);
    EXPECT_EQ(controller->m_visibleCount.get(), 4);
    settings->m_showVersion.edit(false);
    Arrange();
    EXPECT_EQ(controller->m_totalCount.get(), 4);
    EXPECT_EQ(controller->m_visibleCount.get(), 2);
}

TEST_F(BrowserViewTest, VersionDisplayMovesTheSelectionBetweenTheItemAndItsCurrentVersion)
{
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}});
    Arrange();
    // The version -1 names the item as a whole, as opposed to one of its versions.
    controller->contentsSelect(PreviewContents(TileOf("r.zrw")->GetContents(), -1));
    EXPECT_EQ(Selected(), (Names{"r.zrw"}));
    // The tile of the whole item gives way to three version tiles, so the selection has to move to
    // one of them, the current version, or it would be lost. Toggling back has to lead to the
    // item's own tile again.
    controller->toggleShowVersion();
    Arrange();
    EXPECT_EQ(Selected(), (Names{"r.zrw/1"}));
    controller->toggleShowVersion();
    Arrange();
    EXPECT_EQ(Selected(), (Names{"r.zrw"}));

    // Kept across a re-enumeration: restored, the store is empty.
    controller->storeSelectedContents();
    controller->contentsSelectNone();
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(controller->isEmptyStoredSelectedContents());
    controller->restoreSelectedContents();
    EXPECT_TRUE(controller->isEmptyStoredSelectedContents());
    EXPECT_EQ(Selected(), (Names{"r.zrw"}));
}

TEST_F(BrowserViewTest, BarControlsShareTheControllersValues)
{
    gatest::ImageFolder faces;
    // Off faces narrow, on faces wide: the size of a face button is that of its on, normal background.
    faces.add("ButtonBase_Off_Normal.PNG", 20, 20, QColor(0, 0, 255));
    faces.add("ButtonBase_On_Normal.PNG", 30, 20, QColor(255, 0, 0));
    Make();

    const XpSharedPtr<GfButton> clear = controller->createFilterClearButton();
    const Rect full = clear->getFullRect();
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.Height(), 24);
    EXPECT_GT(full.Width(), 30);
    // One filter of each sort is set, so that pressing the button shows that it clears the group
    // and the labels but leaves the raw filter, as onFilterClear does.
    controller->setFilterRating2();
    controller->toggleFilterLabelBlue();
    controller->toggleFilterZRWFile();
    clear->m_onClick.invoke();
    EXPECT_EQ(settings->m_filterGroup.get().kind, -1);
    EXPECT_EQ(settings->m_labelFilter.get(), 0);
    EXPECT_TRUE(settings->m_rawFileFilter.get());

    // The button is created after the raw filter was switched on and must take up the present
    // value, not wait for the next change.
    const auto raw = controller->createFilterRawFileButton();
    EXPECT_TRUE(raw->m_value.get());
    // An edit of the linked value stands for the user's click: it writes the configuration, and
    // the button's displayed value follows from there.
    raw->m_linkValue.edit(false);
    EXPECT_FALSE(settings->m_rawFileFilter.get());
    EXPECT_FALSE(raw->m_value.get());

    const auto red = controller->createColorLabelButtonRed();
    const auto green = controller->createColorLabelButtonGreen();
    const auto blue = controller->createColorLabelButtonBlue();
    // Bit value 2 is green, so of the three buttons that share this one number just the middle one
    // may be on.
    settings->m_labelFilter.edit(2);
    EXPECT_EQ((std::vector<bool>{red->m_value.get(), green->m_value.get(), blue->m_value.get()}),
              (std::vector<bool>{false, true, false}));

    // The version-stack button looks pressed (the on faces) while versions are hidden.
    settings->m_showVersion.edit(false);
    const auto stack = controller->createVersionStackButton();
    EXPECT_FALSE(stack->m_value.get());
    // The faces of this button are swapped, so the background of its on state is the narrow off
    // image and its width is 20, where the raw button gets 30.
    EXPECT_EQ(stack->getPreferredSize().w, 20);
    EXPECT_EQ(raw->getPreferredSize().w, 30);
    // Both buttons have the value false at this point, yet the stack button paints the on face in
    // red and the raw button the off face in blue.
    EXPECT_EQ(gatest::paintedImage(*stack, 30, 20).pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(gatest::paintedImage(*raw, 30, 20).pixelColor(5, 5), QColor(0, 0, 255));
    settings->m_showVersion.edit(true);
    EXPECT_EQ(gatest::paintedImage(*stack, 30, 20).pixelColor(5, 5), QColor(0, 0, 255));
}

TEST_F(BrowserViewTest, ViewModesAndDisplayItemsReachBothStyles)
{
    Load({{"a.jpg", "", ""}});
    HbUIStyle* strip = view->GetStyle(static_cast<hbUIStyleType>(1));
    HbUIStyle* grid = view->GetStyle(static_cast<hbUIStyleType>(2));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(grid, nullptr);
    struct Case
    {
        void (BrowserViewManager::*mode)();
        long style;
        long stripArranger;
    };
    // The order of the cases matters. The list mode switches to the grid and must leave the
    // strip's arranger alone, so its expected 2 is what the vertical mode set just before; the
    // horizontal mode then changes it to 3.
    for (const Case& c : {Case{&BrowserViewManager::setViewVert, 1, 2}, Case{&BrowserViewManager::setViewList, 2, 2},
                          Case{&BrowserViewManager::setViewHorz, 1, 3}})
    {
        (controller.get()->*c.mode)();
        EXPECT_EQ(static_cast<long>(view->GetCurrentStyleType()), c.style);
        EXPECT_EQ(static_cast<long>(strip->GetCurrentArrangerType()), c.stripArranger);
    }
    // The grid and the strip must both take the new value, although just one of them is the
    // current style.
    settings->m_thumbnailDrawItem.edit(5);
    EXPECT_EQ(static_cast<long>(strip->GetCurrentDrawContentsMode()), 5);
    EXPECT_EQ(static_cast<long>(grid->GetCurrentDrawContentsMode()), 5);
    EXPECT_EQ(controller->m_drawItems.get(), 5);
}

// The filter pop-up -------------------------------------------------------------------------------------

class FilterComboTest : public BrowserViewTest
{
protected:
    // The entries' icons come from the build tree's resources.
    void Place()
    {
        // The folder is set before the combo box is created, so that its icons can be found when
        // the entries are built. TearDown sets it back, since the override would otherwise carry
        // over into later tests of the process.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        combo = controller->createFilterComboBox();
        gftest::place(*combo, harness, Rect(10, 10, 160, 34));
        box = gftest::peerOf<QComboBox>(*combo);
        // ASSERT_NE returns from the function on failure and so needs one that returns void, which
        // is why Place hands over its results through members.
        ASSERT_NE(box, nullptr);
    }
    // Every entry's text, "-" for a separator.
    Names Entries() const
    {
        Names names;
        for (int i = 0; i < box->count(); ++i)
        {
            // Qt marks the separators of a combo box with this accessible description. They count
            // as entries, so they take up an index like any other.
            const bool separator = box->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator";
            names.push_back(separator ? "-" : box->itemText(i).toStdString());
        }
        return names;
    }
    std::vector<long> Indices() const
    {
        // The order is that of the list from top to bottom. The three sections shift with the
        // number of names, so the tests compare all five positions at once.
        return {combo->firstRatingIndex(), combo->unknownModelIndex(), combo->firstModelIndex(),
                combo->unknownLensIndex(), combo->firstLensIndex()};
    }

    void TearDown() override
    {
        plat::SetResourceFolderOverride(std::string());
        // The control was made by the base fixture's controller, so it is released before the base
        // is taken down.
        combo.reset();
        BrowserViewTest::TearDown();
    }

    // Declared before the combo box, so it is destroyed after it: members go in reverse order.
    gftest::Harness harness{260, 60};
    XpSharedPtr<GaFilterComboBox> combo;
    QComboBox* box = nullptr;
};

// With no names the list has 16 entries: 0 is All, 1 a separator, 2 to 11 the ten ratings, 12 a
// separator, 13 the unknown camera, 14 a separator and 15 the unknown lens. The first model and
// first lens indices, 14 and 16, are then places where a name would start, not entries that exist.
TEST_F(FilterComboTest, EntriesFollowTheNamesOfTheItems)
{
    Make();
    Place();
    EXPECT_EQ(Indices(), (std::vector<long>{2, 13, 14, 15, 16}));
    const Names empty = Entries();
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(empty[0], "All");
    EXPECT_EQ(empty[1], "-");
    EXPECT_EQ(empty[12], "-");
    EXPECT_EQ(empty[13], "Unknown camera");
    EXPECT_EQ(empty[14], "-");
    EXPECT_EQ(empty[15], "Unknown lens");
    EXPECT_TRUE(box->itemIcon(0).isNull());
    // Samples the first and last rating and the two unknown-name entries.
    for (const int entry : {2, 11, 13, 15})
        EXPECT_FALSE(box->itemIcon(entry).isNull()) << entry;
    EXPECT_EQ(box->currentIndex(), 0);
    for (long i = 2; i <= 11; ++i)
        EXPECT_TRUE(combo->IsRatingItemIndex(i)) << i;
    EXPECT_FALSE(combo->IsRatingItemIndex(13));
    EXPECT_TRUE(combo->IsClearItemIndex(0));
    EXPECT_TRUE(combo->IsUnknwonModelNameItemIndex(13));
    EXPECT_TRUE(combo->IsUnknwonLensNameItemIndex(15));
    // Index 16 is past the last entry, but still counts as a lens position because the test goes
    // by where the lens section begins.
    EXPECT_TRUE(combo->IsLensNameNameItemIndex(16));
}

TEST_F(FilterComboTest, TwoModelsAndOneLensPlaceTheLensSectionAfterThem)
{
    Load({{"a.jpg", "Beta", "Lens"}, {"b.jpg", "Alpha", ""}});
    Place();
    // Two models fill 14 and 15, which moves the separator to 16, the unknown lens to 17 and the
    // first lens to 18.
    EXPECT_EQ(Indices(), (std::vector<long>{2, 13, 14, 17, 18}));
    const Names entries = Entries();
    ASSERT_EQ(entries.size(), 19u);
    EXPECT_EQ((Names{entries[14], entries[15], entries[16], entries[17], entries[18]}),
              (Names{"Alpha", "Beta", "-", "Unknown lens", "Lens"}));

    // The controller's menu command shows its entry; the pop-up's own choice edits the group.
    controller->OnFilterModelName(3001);
    EXPECT_EQ(box->currentIndex(), 15);
    // Going the other way, entry 18 less the first lens index 18 gives name index 0.
    combo->m_selection.edit(18);
    const FilterGroupInfo group = settings->m_filterGroup.get();
    EXPECT_EQ(group.kind, 2);
    EXPECT_EQ(group.nameIndex, 0);
    EXPECT_EQ(std::string(group.name.GetBuffer()), "Lens");
    controller->setFilterUnknownModelName();
    EXPECT_EQ(box->currentIndex(), 13);
}

// A lens named like a model is an entry of its own: the list keeps repeated titles in their places.
TEST_F(FilterComboTest, ANameInBothListsKeepsBothEntries)
{
    Load({{"a.jpg", "Same", "Same"}});
    Place();
    const Names entries = Entries();
    ASSERT_EQ(entries.size(), 18u);
    EXPECT_EQ(entries[14], "Same");
    EXPECT_EQ(entries[17], "Same");
    // A lookup by title would find the model at 14 first. The choice therefore has to be worked
    // out from the position, and the entry shown afterwards has to stay at 17.
    combo->m_selection.edit(17);
    EXPECT_EQ(settings->m_filterGroup.get().kind, 2);
    EXPECT_EQ(box->currentIndex(), 17);
    combo->m_selection.edit(14);
    EXPECT_EQ(settings->m_filterGroup.get().kind, 1);
    EXPECT_EQ(box->currentIndex(), 14);

    // The count display of the same bar shows the controller's counts.
    const auto counts = controller->createContentCountDisplay();
    gftest::place(*counts, harness, Rect(170, 10, 250, 34));
    // The counts are written directly, with two different numbers, so that a swap of visible and
    // total would show in the text.
    controller->m_visibleCount.edit(7);
    controller->m_totalCount.edit(9);
    EXPECT_EQ(std::string(counts->getText().GetBuffer()), "7 of 9 items");
}

TEST_F(FilterComboTest, RatingEntriesMapBothWays)
{
    // The ranges come directly after the zero rating in the list, but their values 6 to 9 follow
    // the single ratings 1 to 5. Entry 3, for instance, stands for value 6 and entry 7 for value
    // 1, so an index cannot be turned into a value by subtraction alone.
    Make();
    Place();
    const long values[] = {0, 6, 7, 8, 9, 1, 2, 3, 4, 5};
    const char* keys[] = {"Rating0", "Rating1_5", "Rating2_5", "Rating3_5", "Rating4_5",
                          "Rating1", "Rating2", "Rating3", "Rating4", "Rating5"};
    for (long offset = 0; offset < 10; ++offset)
    {
        SCOPED_TRACE(keys[offset]);
        EXPECT_EQ(box->itemText(static_cast<int>(2 + offset)).toStdString(),
                  std::string(HfFindString((std::string("Strings/Find/") + keys[offset]).c_str()).GetBuffer()));
        combo->m_selection.edit(2 + offset);
        EXPECT_EQ(settings->m_filterGroup.get().kind, 0);
        EXPECT_EQ(settings->m_filterGroup.get().value, values[offset]);
        // Going back to the default group moves the pop-up off the entry. Without this the next
        // edit would write the value that is already there, and the way from value to entry would
        // go unchecked.
        settings->m_filterGroup.edit(FilterGroupInfo());
        FilterGroupInfo rating;
        rating.kind = 0;
        rating.value = values[offset];
        settings->m_filterGroup.edit(rating);
        EXPECT_EQ(box->currentIndex(), 2 + offset);
    }
    // A rating outside the table shows the first rating entry.
    FilterGroupInfo odd;
    odd.kind = 0;
    odd.value = 12;
    settings->m_filterGroup.edit(odd);
    EXPECT_EQ(box->currentIndex(), 2);
}

// Choosing All has to fire even when it is already the entry shown, whereas filling the list again
// must not look like a choice by the user, because a choice edits the filter group.
TEST_F(FilterComboTest, AllFiresOnTheDefaultAndARebuildNeverChooses)
{
    Load({{"a.jpg", "Beta", ""}});
    Place();
    const XpSharedPtr<Recorder> changes = GfNew<Recorder>();
    const XpSharedPtr<Recorder> choices = GfNew<Recorder>();
    settings->m_filterGroup.changeEvent().addLink(GfVoidDelegate<Recorder, &Recorder::Hit>(changes.get()));
    combo->m_selection.changeEvent().addLink(GfVoidDelegate<Recorder, &Recorder::Hit>(choices.get()));
    ASSERT_EQ(settings->m_filterGroup.get().kind, -1);
    combo->m_selection.edit(0);
    EXPECT_EQ(changes->calls, 1);
    EXPECT_EQ(settings->m_filterGroup.get().kind, -1);
    // Rebuilds from the value's changes and layout passes report no choice and keep the entry.
    choices->calls = 0;
    controller->setFilterRating4();
    // Command 3000 is the first model, which sits at entry 14.
    controller->OnFilterModelName(3000);
    combo->invalidateLayout(false);
    combo->validateLayout();
    EXPECT_EQ(choices->calls, 0);
    EXPECT_EQ(box->currentIndex(), 14);
}

// A stored group can refer to a name that is no longer in the list. The pop-up then shows nothing,
// index -1 in Qt, and must not write that back, or the stored filter would be lost just by
// displaying it.
TEST_F(FilterComboTest, AStaleNameIndexShowsNoEntryAndKeepsTheGroup)
{
    Load({{"a.jpg", "Alpha", "Lens"}});
    Place();
    for (const long kind : {1L, 2L})
    {
        SCOPED_TRACE(kind);
        FilterGroupInfo stale;
        stale.kind = kind;
        // Each list holds one name, so 0 is the only valid index.
        stale.nameIndex = 3;
        stale.name = "Gone";
        settings->m_filterGroup.edit(stale);
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(settings->m_filterGroup.get().nameIndex, 3);
        EXPECT_EQ(settings->m_filterGroup.get().kind, kind);
    }
}

// What reaches the controller from the panes, the bars, the delayed commands and the styles ----------------

TEST_F(BrowserViewTest, APaneSelectsItsItemAmongTheThumbnailsAndMarksItPreviewed)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    Arrange();
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    const XpSharedPtr<PreviewPane> pane = previews->getPane(0);
    settings->m_viewMode.edit(1);
    previews->requestPreviewImage(KeyOf("b.jpg"), 0);
    // Focusing a pane selects the item it shows among the thumbnails.
    pane->FocusImage();
    EXPECT_EQ(Selected(), (Names{"b.jpg"}));

    // The panes' list of shown items marks the tile in the strip.
    previews->updatePreviewContentsArray();
    auto* strip = dynamic_cast<GaUIStyleContents*>(view->GetStyle(static_cast<hbUIStyleType>(1)));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->IsPreviewedUIObject(TileOf("b.jpg").get()));
    EXPECT_FALSE(strip->IsPreviewedUIObject(TileOf("a.jpg").get()));

    // With the pane empty the same call has to clear the selection, not leave b.jpg selected from
    // before.
    previews->clearPreviewImage(0L);
    pane->FocusImage();
    EXPECT_TRUE(Selected().empty());
}

TEST_F(BrowserViewTest, InformationBarFollowsTheItemEventAndWritesThroughTheController)
{
    Load({{"a.jpg", "", "", 2, 1}});
    Arrange();
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    const XpSharedPtr<PreviewInfoBar> bar = previews->createPreviewInformationBar();
    const XpSharedPtr<HbContents> item = ItemOf("a.jpg");
    // The request below names no pane, so the active one is set first.
    previews->setActivePreviewPaneID(0);
    previews->requestPreviewImage(KeyOf("a.jpg"));
    ASSERT_EQ(bar->m_shownItem, item);
    const XpSharedPtr<Recorder> events = GfNew<Recorder>();
    controller->m_contentsUpdated.addLink(
        GfDelegate<Recorder, XpSharedPtr<HbContents>, &Recorder::Item>(events.get()));

    // Setting the rating on the item alone is not what the test relies on to refresh the bar; the
    // update event is fired by hand and must carry the item exactly once.
    item->SetRanking(3);
    controller->contentsFireUpdateEvent(item);
    EXPECT_EQ(events->items, (std::vector<XpSharedPtr<HbContents>>{item}));
    EXPECT_EQ(bar->m_rating.get(), 3);

    // A press on the bar goes to the database through the controller; the change comes back on the main
    // thread through the style's item-updated event.
    bar->m_rating.edit(0);
    bar->m_label.edit(4);
    // The item already has its new rating and label here, before the main-thread queue has been
    // pumped.
    EXPECT_EQ(item->GetRanking(), 0);
    EXPECT_EQ(item->GetLabel(), HbLabel(4));
    EXPECT_TRUE(PumpUntil([&] { return bar->m_rating.get() == 0 && bar->m_label.get() == 4; }));
    // One event came from the call by hand and at least one more from the two edits. How many the
    // edits cause is left open.
    EXPECT_GE(events->items.size(), 2u);
}

TEST_F(BrowserViewTest, DelayedCommandsSelectAndFocusThroughTheController)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}});
    Arrange();
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();

    // Preview area hidden: the select task selects, the multi-select task reselects a list.
    EXPECT_TRUE(GaDSelectTask(KeyOf("b.jpg"), -1, true).execute());
    EXPECT_EQ(Selected(), (Names{"b.jpg"}));
    EXPECT_TRUE(GaDMultiSelectTask({KeyOf("a.jpg"), KeyOf("r.zrw")}).execute());
    EXPECT_EQ(Shown().size(), 3u);
    // The order in which the selection is reported is not part of the check, so the names are
    // sorted first.
    Names selected = Selected();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (Names{"a.jpg", "r.zrw"}));
    // The key matches no loaded item, and the task reports that by returning false.
    EXPECT_FALSE(GaDSelectTask(KeyOf("gone.jpg"), -1, true).execute());

    // With versions shown the current version's tile is chosen.
    settings->m_showVersion.edit(true);
    Arrange();
    EXPECT_TRUE(GaDSelectTask(KeyOf("r.zrw"), -1, true).execute());
    EXPECT_EQ(Selected(), (Names{"r.zrw/1"}));

    // Preview area shown with two panes: the chosen pane becomes active and shows the selection, and the
    // next-focus task moves on to the other pane, where nothing is shown and so nothing is selected.
    settings->m_showVersion.edit(false);
    settings->m_viewMode.edit(2);
    settings->m_layoutMode.edit(true);
    // Hiding panes 2 and 3 leaves 0 and 1, so the next focus after pane 1 can only be pane 0.
    previews->getPane(2)->setHidden(true);
    previews->getPane(3)->setHidden(true);
    Arrange();
    EXPECT_TRUE(GaDSelectTask(KeyOf("a.jpg"), 1, false).execute());
    EXPECT_EQ(Selected(), (Names{"a.jpg"}));
    EXPECT_EQ(previews->getActivePreviewPaneID().get(), 1);
    // An assertion, not an expectation, because the next line dereferences the preview.
    ASSERT_TRUE(previews->getPreviewInPane(1));
    EXPECT_EQ(previews->getPreviewInPane(1)->GetContents(), ItemOf("a.jpg"));
    EXPECT_TRUE(GaDNextFocusTask().execute());
    EXPECT_EQ(previews->getActivePreviewPaneID().get(), 0);
    EXPECT_TRUE(Selected().empty());
    // A rewritten file shown again in its pane.
    EXPECT_TRUE(GaDPreviewTask(KeyOf("b.jpg"), 0).execute());
    ASSERT_TRUE(previews->getPreviewInPane(0));
    EXPECT_EQ(previews->getPreviewInPane(0)->GetContents(), ItemOf("b.jpg"));
}

// After its visible tiles changed the style recounts through the controller with its own lock released:
// the other order (style, then the view lock the controller takes) never happens.
TEST_F(BrowserViewTest, StyleRecountsThroughTheControllerOutsideItsLock)
{
    Load({{"a.jpg", "", "", 1}, {"b.jpg", "", "", 4}});
    struct Probe : GfObject
    {
        HbUIView* view = nullptr;
        std::vector<bool> styleFree;
        // The helper threads are kept here and joined by the test after Arrange. Joining inside
        // Counted would deadlock if the style lock were held, as the helper would wait for the
        // lock and this thread for the helper.
        std::vector<std::thread> others;
        // Another thread takes the style lock: at once unless this thread holds it.
        void Counted()
        {
            auto* style = dynamic_cast<GaUIStyleContents*>(view->GetCurrentStyle());
            // The promise is shared with the thread, since after a timeout Counted returns while
            // the thread may still have to set it.
            auto taken = std::make_shared<std::promise<void>>();
            std::future<void> done = taken->get_future();
            others.emplace_back([style, taken] {
                style->GetRootForGroups();
                taken->set_value();
            });
            // The time limit turns a held lock into a recorded false instead of a test that hangs.
            styleFree.push_back(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        }
    };
    const XpSharedPtr<Probe> probe = GfNew<Probe>();
    probe->view = view.get();
    controller->m_totalCount.changeEvent().addLink(GfVoidDelegate<Probe, &Probe::Counted>(probe.get()));
    Arrange();
    for (std::thread& other : probe->others)
        other.join();
    // A single true also says that the total changed exactly once, from its initial value straight
    // to 2.
    EXPECT_EQ(probe->styleFree, std::vector<bool>{true});
    EXPECT_EQ(controller->m_totalCount.get(), 2);
    EXPECT_TRUE(settings->m_canIndexPrint.get());
    // The ratings are 1 and 4, so the zero-star filter hides both tiles. With nothing visible,
    // index printing must be switched off.
    controller->setFilterRating0();
    Arrange();
    EXPECT_FALSE(settings->m_canIndexPrint.get());
    EXPECT_EQ(controller->m_visibleCount.get(), 0);
}

// The item-updated event's listeners update controls: fired from another thread it is posted to the main
// thread, each item once and in the order of the updates.
TEST_F(BrowserViewTest, ItemUpdatesOffTheMainThreadFireOnIt)
{
    Make();
    // A style of its own over two items on screen, so that only these calls report updates.
    HbFilterManagerForContents filters;
    GaUIStyleThumbnail grid(filters);
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (const char* name : {"a.jpg", "b.jpg"})
    {
        items->push_back(XpSharedPtr<HbContents>(new HbContents(XpStringT<char>(name), {})));
        items->back()->SetVersionCount(1);
        items->back()->SetThumbnailState(ThumbnailUnreadable, -1);
    }
    grid.Initialize(items);
    grid.ChangeVisibleRect(Rect(0, 0, 300, 200));
    for (long i = 0; i < 2; ++i)
    {
        // Places the tiles at x from 10 to 90 and from 110 to 190, both inside the visible 300 by
        // 200 area. UpdateVisibleRoot comes after this because it works from these rectangles.
        grid.GetRootForContents()->GetUIObject(i)->SetDstRect(Rect(10 + 100 * i, 10, 90 + 100 * i, 90));
        grid.GetRootForContents()->GetUIObject(i)->SetDstAlpha(255);
    }
    grid.UpdateVisibleRoot();
    // Runs whatever the set-up has posted, so that the listener linked below sees the updates of
    // the notifier thread alone.
    while (plat::MainThreadQueue::Instance().DispatchOne())
    {
    }
    struct Seen : GfObject
    {
        std::vector<std::pair<std::string, bool>> fired;
        void Item(const XpSharedPtr<HbContents>& item)
        {
            fired.emplace_back(item->GetName().GetBuffer(), plat::MainThreadQueue::Instance().IsMainThread());
        }
    };
    const XpSharedPtr<Seen> seen = GfNew<Seen>();
    controller->m_contentsUpdated.addLink(GfDelegate<Seen, XpSharedPtr<HbContents>, &Seen::Item>(seen.get()));
    HbUIStyle* style = &grid;
    const XpSharedPtr<HbContents> a = items->at(0);
    const XpSharedPtr<HbContents> b = items->at(1);
    std::thread notifier([&] {
        // Item a comes twice to show that repeated updates are neither merged nor reordered.
        for (const XpSharedPtr<HbContents>& item : {a, b, a})
            EXPECT_TRUE(style->OnUpdateContents(item, true));
    });
    notifier.join();
    // The thread is finished but the main queue has not been pumped since, so an entry here would
    // mean that an event fired on the wrong thread.
    EXPECT_TRUE(seen->fired.empty());
    EXPECT_TRUE(PumpUntil([&] { return seen->fired.size() == 3; }));
    // PumpUntil stops at the third event; the extra time lets a surplus fourth one arrive and fail
    // the comparison.
    PumpFor(std::chrono::milliseconds(50));
    const std::vector<std::pair<std::string, bool>> expected{{"a.jpg", true}, {"b.jpg", true}, {"a.jpg", true}};
    EXPECT_EQ(seen->fired, expected);
}

TEST_F(BrowserViewTest, StylesHandOnlyTheirActionsToTheController)
{
    HbFilterManagerForContents filters;
    GaUIStylePreview strip(filters);
    GaUIStyleThumbnail grid(filters);
    // Without a workspace manager the view handles every notification itself.
    EXPECT_FALSE(grid.ProceedAction(18, {}, {}));
    EXPECT_FALSE(strip.ProceedAction(14, {}, {}));
    Make();
    struct Case
    {
        HbUIStyle* style;
        long number;
        bool taken;
    };
    // The strip takes 14, 15 and 19 and the grid takes 18. Each is also given a number of the
    // other, which it must refuse by returning false.
    for (const Case& c : {Case{&strip, 14, true}, Case{&strip, 15, true}, Case{&strip, 18, false},
                          Case{&strip, 19, true}, Case{&grid, 18, true}, Case{&grid, 14, false}})
        EXPECT_EQ(c.style->ProceedAction(c.number, {}, {}), c.taken) << c.number;
}

} // namespace
