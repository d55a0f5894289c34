// The thumbnail pane's control: its context menus and their enabling rules, the control-click, Tab, the
// calls posted to it, drops, and the rubber band; then the controller's item commands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "BrowserViewTestSupport.h"
#include "GaControlTestSupport.h"
#include "GaBrowserView.h"
#include "GaDragDropData.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectSortInfo.h"
#include "HbUIScreen.h"
#include "HbUIStyle.h"
#include "GfMenu.h"
#include "GaPreferenceFolders.h"
#include "HbCommand.h"
#include "HbCommandScheduler.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "XpTestSupport.h"
#include "PreviewViewManager.h"
#include "RecordingMainFrame.h"
#include "plat/Bitmap.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QWidget>
#include <QEvent>
#include <QImage>
#include <QPainter>

namespace
{

using gatest::AnswererScope;
using gatest::Layout;

using gatest::BrowserViewTest;
using gatest::Names;

// Adapts a lambda to the link type that delegateCommand takes, so a test can hand the controller
// arbitrary code and see when it runs. It is always valid, and invoke always reports success.
class FunctionLink final : public GfLink<void>
{
public:
    explicit FunctionLink(std::function<void()> body) : m_body(std::move(body)) {}
    bool invoke() override
    {
        m_body();
        return true;
    }
    bool isValid() const override { return true; }
    // The copy holds its own std::function, but whatever the lambda captured by reference still
    // points at the test's locals. Those locals must therefore outlive the posted call. The caller
    // receives a raw, newly allocated object.
    GfLink<void>* clone() const override { return new FunctionLink(*this); }

private:
    std::function<void()> m_body;
};

class BrowserControlTest : public BrowserViewTest
{
protected:
    // The fixture lets go of its frame first and runs the base teardown last. Derived fixtures
    // keep the same order: their own clean-up, then this one.
    void TearDown() override
    {
        frame.reset();
        BrowserViewTest::TearDown();
    }
    // Not part of the set-up, because a menu built without a main frame is itself a tested case. A
    // test that wants filled menus has to call this before makeMenu or makeMenuOnItem.
    void WithMainFrame()
    {
        // The menus only ask whether there is a main frame; what the manager asks of it is recorded.
        frame = gatest::NewRecordingMainFrame();
        workspace->setMainFrame(frame);
    }
    // The controller's own control.
    GaBrowserView& Control() { return *controller->getView(); }
    // Replaces the selection instead of adding to it. Tiles are looked up by name, so Arrange must
    // have run with the settings that produce them: "r.zrw/1" names a version's tile and is used
    // with versions shown, "r.zrw" the file's own tile.
    void Select(const Names& names)
    {
        controller->contentsSelectNone();
        for (const std::string& name : names)
            controller->getBrowser()->SelectContents(TileOf(name), true, true);
    }
    // The item is looked up first, so an id that the menu lacks counts as not enabled. A false
    // result does not tell a missing item from a disabled one; a test that cares asks getItem
    // itself, as is done for 511.
    bool Enabled(GfPopupMenu& menu, long id) { return menu.getItem(id) && menu.isItemEnabled(id); }
    bool Checked(GfPopupMenu& menu, long id) { return menu.getItem(id) && menu.isItemChecked(id); }

    // Kept beside the workspace's use of it so that a test can ask afterwards which calls arrived,
    // as with Called("batch").
    XpSharedPtr<gatest::RecordingMainFrame> frame;
};

TEST_F(BrowserControlTest, MenusNeedTheMainWindow)
{
    Load({{"a.jpg", "", ""}});
    Arrange();
    GfPopupMenu item;
    GfPopupMenu background;
    EXPECT_FALSE(Control().makeMenuOnItem(item));
    EXPECT_FALSE(Control().makeMenu(background));
    EXPECT_EQ(item.getItemCount(), 0);
    WithMainFrame();
    EXPECT_TRUE(Control().makeMenu(background));
    // The prefix compared is 18 characters, exactly the length of the expected text, so the first
    // submenu is pinned down and the rest of the menu is left open.
    EXPECT_EQ(Layout(background.getMenuHandle()).substr(0, 18), "0[210 211 - 240 ] ");
}

TEST_F(BrowserControlTest, TileMenuFollowsTheSelectionLayoutAndVersionDisplay)
{
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}, {"s.zrw", "", "", 0, 0, 2}});
    Arrange();
    WithMainFrame();
    // One row is a selection plus two settings, followed by the expected state of the menu. The
    // flags with a number are item ids; onRating stands for both 403 and 545, which are expected
    // to agree.
    struct Case
    {
        const char* what;
        Names selection;
        bool layout;
        bool versions;
        bool has511, on510, on505, on512, onRating;
    };
    // Item 511 exists exactly when the layout is on. Adding a JPEG to a raw file leaves 510
    // enabled with the layout off but disables it with the layout on, and disables 512 either way.
    // Item 505 needs a single tile that is a shown version, so two such tiles, or the same file
    // with versions hidden, leave it disabled. The rating items need just a selection.
    const Case cases[] = {
        {"nothing selected", {}, false, false, false, false, false, false, false},
        {"one raw file, layout off", {"r.zrw"}, false, false, false, true, false, true, true},
        {"a JPEG and a raw file, layout off", {"a.jpg", "r.zrw"}, false, false, false, true, false, false, true},
        {"a JPEG and a raw file, layout on", {"a.jpg", "r.zrw"}, true, false, true, false, false, false, true},
        {"one versioned file, versions shown", {"r.zrw/1"}, true, true, true, true, true, true, true},
        {"two versioned files, versions shown", {"r.zrw/1", "s.zrw/1"}, true, true, true, true, false, true, true},
        {"one versioned file, versions hidden", {"r.zrw"}, true, false, true, true, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both settings go in before Arrange, and Arrange before Select: the version tiles that
        // the later rows name exist only once the view has been laid out with versions shown.
        settings->m_layoutMode.edit(c.layout);
        settings->m_showVersion.edit(c.versions);
        Arrange();
        Select(c.selection);
        GfPopupMenu menu;
        ASSERT_TRUE(Control().makeMenuOnItem(menu));
        EXPECT_EQ(static_cast<bool>(menu.getItem(511)), c.has511);
        EXPECT_EQ(Enabled(menu, 510), c.on510);
        EXPECT_EQ(Enabled(menu, 505), c.on505);
        EXPECT_EQ(Enabled(menu, 512), c.on512);
        EXPECT_EQ(Enabled(menu, 403), c.onRating);
        EXPECT_EQ(Enabled(menu, 545), c.onRating);
        EXPECT_EQ(Checked(menu, 370), c.versions);
    }
    // The batch item opens the main window's batch dialog.
    GfPopupMenu menu;
    // The selection of the last row, one raw file with 510 enabled, is still in place here, and
    // the fired item acts on it.
    ASSERT_TRUE(Control().makeMenuOnItem(menu));
    EXPECT_TRUE(menu.delegateFireMenuItem(510));
    EXPECT_TRUE(frame->Called("batch"));
}

TEST_F(BrowserControlTest, SortRadiosAndFilterMarksFollowTheSettings)
{
    Load({{"a.jpg", "M1", "L1"}, {"b.jpg", "M2", "L1"}, {"c.jpg", "M3", ""}});
    Arrange();
    WithMainFrame();
    struct SortCase
    {
        long mode;
        long key;
        long direction;
    };
    // Each row maps a stored sort mode to the key item and the direction item that must be
    // checked. The direction cannot be read off the parity of the mode: 6 expects 664, yet 8
    // expects 665.
    for (const SortCase& c : {SortCase{0, 660, 664}, SortCase{3, 663, 665}, SortCase{5, 661, 665},
                              SortCase{6, 662, 664}, SortCase{8, 0, 665}})
    {
        SCOPED_TRACE(c.mode);
        settings->m_sortMode.edit(c.mode);
        GfPopupMenu menu;
        ASSERT_TRUE(Control().makeMenu(menu));
        // Exactly one of the four key items is checked. For mode 8 the expected key is 0, which
        // lies outside 660 to 663, so all four must be unchecked while the direction item is still
        // marked.
        for (long id = 660; id <= 663; ++id)
            EXPECT_EQ(menu.isItemChecked(id), id == c.key) << id;
        EXPECT_EQ(menu.isItemChecked(664), c.direction == 664);
        EXPECT_EQ(menu.isItemChecked(665), c.direction == 665);
    }

    // The third model's entry is 3002 and carries its own id to the controller.
    controller->OnFilterModelName(3002);
    {
        // A fresh menu is built after each change, so the marks checked are those that makeMenu
        // takes from the settings at that moment.
        GfPopupMenu menu;
        ASSERT_TRUE(Control().makeMenu(menu));
        EXPECT_TRUE(menu.isItemChecked(3002));
        EXPECT_FALSE(menu.isItemChecked(3000));
        EXPECT_EQ(menu.getItem(3002).Title(), "M3");
        EXPECT_EQ(menu.getItem(4000).Title(), "L1");
        // Lens entries count from 4000 as model entries do from 3000. Two files share L1 and the
        // third has no lens, so there is one lens entry and 4001 does not exist.
        EXPECT_FALSE(menu.getItem(4001));
        // Firing the second model's entry moves the filter from M3 to M2, which shows that the
        // entry's id, not the checked state, decides which model is taken.
        EXPECT_TRUE(menu.delegateFireMenuItem(3001));
        EXPECT_EQ(settings->m_filterGroup.get().name, XpStringT<char>("M2"));
    }
    controller->setFilterUnknownLensName();
    controller->toggleFilterLabelGreen();
    // An empty path disables item 240, and the non-empty path set further down enables it again.
    // The two filters set just above are checked in the same menu, each against a neighbouring
    // item that must stay unmarked.
    settings->m_remoteAppPath.edit(XpStringT<char>());
    {
        GfPopupMenu menu;
        ASSERT_TRUE(Control().makeMenu(menu));
        EXPECT_TRUE(menu.isItemChecked(673));
        EXPECT_FALSE(menu.isItemChecked(672));
        EXPECT_TRUE(menu.isItemChecked(657));
        EXPECT_FALSE(menu.isItemChecked(656));
        EXPECT_FALSE(menu.isItemEnabled(240));
    }
    settings->m_remoteAppPath.edit(XpStringT<char>("/usr/bin/true"));
    controller->setFilterRating3_5();
    {
        GfPopupMenu menu;
        ASSERT_TRUE(Control().makeMenu(menu));
        EXPECT_TRUE(menu.isItemEnabled(240));
        EXPECT_TRUE(menu.isItemChecked(433));
        EXPECT_FALSE(menu.isItemChecked(423));
    }
}

TEST_F(BrowserControlTest, PreviewHandOffFollowsTheSelection)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"c.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}});
    settings->m_layoutMode.edit(false);
    Arrange();
    const XpSharedPtr<PreviewViewManager> previews = workspace->getPreviewViewManager();
    // Gives the key of the preview in the active pane, or an empty key when that pane has none, so
    // the checks can compare keys without testing for null.
    auto shown = [&previews]() {
        const XpSharedPtr<Preview> preview = previews->getPreviewInPaneID(previews->getActivePreviewPaneID().get());
        return preview ? preview->GetKey() : PreviewKey();
    };

    // With nothing selected the command must have no effect at all: the layout mode stays off and
    // no preview is made.
    controller->contentsPreviewSelected();
    EXPECT_FALSE(settings->m_layoutMode.get());
    EXPECT_TRUE(shown().IsEmpty());

    Select({"a.jpg", "b.jpg", "c.jpg"});
    controller->contentsPreviewSelected();
    EXPECT_TRUE(settings->m_layoutMode.get());
    EXPECT_EQ(shown(), KeyOf("c.jpg")); // the last of the three requests

    settings->m_showVersion.edit(true);
    Arrange();
    // The version of the selected tile has to travel with the request: the key expected below
    // carries 2, not just the file's path.
    Select({"r.zrw/2"});
    controller->contentsPreviewSelectedInPlace();
    EXPECT_EQ(shown(), KeyOf("r.zrw", 2));
}

TEST_F(BrowserControlTest, StoredSelectionIsEmptiedEvenWhenNothingCanBeSelectedAgain)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    Arrange();
    Select({"a.jpg"});
    controller->storeSelectedContents();
    // The stored file disappears between storing and restoring. Refreshing and arranging make the
    // browser notice, and clearing the selection ensures that an item found selected at the end
    // could only come from the restore.
    app->Database()->RemoveContents(KeyOf("a.jpg").GetPath());
    controller->getBrowser()->RefreshEnumeration();
    Arrange();
    controller->contentsSelectNone();
    controller->restoreSelectedContents();
    EXPECT_TRUE(controller->isEmptyStoredSelectedContents());
    EXPECT_TRUE(Selected().empty());
}

TEST_F(BrowserControlTest, ARatingFilterDeselectsTheTilesItHides)
{
    // The fourth value is the rating. The filter set below hides the file rated 2 and keeps both
    // rated 4; the version tile r.zrw/1 is judged by its file's rating.
    Load({{"a.jpg", "", "", 2}, {"b.jpg", "", "", 4}, {"r.zrw", "", "", 4, 0, 3}});
    settings->m_showVersion.edit(true);
    Arrange();
    Select({"a.jpg", "b.jpg", "r.zrw/1"});
    controller->setFilterRating3_5();
    Arrange();
    controller->updateSelectedContents();
    Names selected = Selected();
    // The order in which selected tiles are reported is not part of this check, so the names are
    // sorted before they are compared.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (Names{"b.jpg", "r.zrw/1"}));
}

// The control alone in a shown window, so that it has its native peer.
class BrowserControlWindowTest : public BrowserControlTest
{
protected:
    // Builds the native side in order: the parent record is filled from the window before the
    // control receives it, and layout and style are updated after the window is shown. Mouse and
    // CentreOf rely on the positions that result, so a test calls this before using them.
    void Show()
    {
        window = plat::Window::Create({0, 0, 800, 600}, "test");
        // These are borrowed pointers into the window, which the fixture owns. They stay usable
        // only as long as the window does, which is why the teardown destroys the control's native
        // side before the window.
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        Control().setFullRect(XpRectTemplate<long>(0, 0, 800, 600));
        Control().setInitNativeParent(&nativeParent);
        window->Show();
        Control().validateLayout();
        Control().updateStyle(true);
    }
    // Undoes Show from the inside out: the control's native peer, then the window, then the base
    // fixture. The null checks let it run after a set-up that stopped early.
    void TearDown() override
    {
        if (controller && controller->getView())
            controller->getView()->forceNativeDestroy();
        window.reset();
        // Qt carries out deleteLater through a posted event, and no event loop runs at this point.
        // Sending those events by hand completes the deletions before the base fixture goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BrowserControlTest::TearDown();
    }
    // The message lives on the stack because delivery is direct: the control has handled it by the
    // time this returns, so a test can check the result on the next line. No native mouse event is
    // involved.
    void Mouse(GfBaseMessageID id, GfMouseButton button, const XpPointTemplate<long>& point, GfOptionKey keys)
    {
        GfMouseMessage message(id, button, point, 1, XpPointTemplate<long>(0, 0), button, keys);
        Control().deliverDirectMessage(&message);
    }
    // Takes the centre of the tile and subtracts the origin of the visible part. A tile from 100
    // to 300 across and 250 to 450 down, with the visible part starting at (0, 50), gives (200,
    // 300).
    XpPointTemplate<long> CentreOf(const std::string& name)
    {
        const XpRectTemplate<long> r = TileOf(name)->GetDstRect();
        return XpPointTemplate<long>((r.left + r.right) / 2 - view->GetVisibleRect().left,
                                     (r.top + r.bottom) / 2 - view->GetVisibleRect().top);
    }

    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
};

TEST_F(BrowserControlWindowTest, ControlClickOpensTheSameMenuAsARightClick)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    WithMainFrame();
    Show();
    Arrange();
    std::vector<std::string> shown;
    // Stands in for the user at each popup menu: it records the layout and returns an empty item,
    // so no command is chosen and the selection checked afterwards comes from the click alone.
    AnswererScope answerer([&shown](const plat::Menu& menu, plat::ViewPoint) {
        shown.push_back(Layout(menu));
        return plat::MenuItem();
    });
    Mouse(GfBaseMessageID_MouseRDown, GfMouseButton_Right, CentreOf("b.jpg"), GfOptionKey_None);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].substr(0, 8), "501 505 ");
    EXPECT_EQ(Selected(), (Names{"b.jpg"}));
    Mouse(GfBaseMessageID_MouseLDown, GfMouseButton_Left, CentreOf("a.jpg"), GfOptionKey_Control);
    ASSERT_EQ(shown.size(), 2u);
    // The tiles are alike, each a lone JPEG, so the two menus must match item for item. Clicking
    // another tile than before also shows that the control-click moves the selection first.
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(Selected(), (Names{"a.jpg"}));

    // Below the last row: the background's menu.
    Mouse(GfBaseMessageID_MouseRDown, GfMouseButton_Right, XpPointTemplate<long>(400, 590), GfOptionKey_None);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].substr(0, 2), "0[");
}

TEST_F(BrowserControlWindowTest, ARightClickOnAGroupHeaderOpensNoMenu)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    WithMainFrame();
    Show();
    Arrange();
    // Grouped by folder: one header above the two tiles.
    constexpr long kDisplayName = 0x10001;
    constexpr long kFolderName = 0x40001;
    const auto root = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(view->GetCurrentStyle()->GetRootForContents());
    // The groups belong to this composite type, so a root of another kind ends the test here
    // instead of being dereferenced below.
    ASSERT_TRUE(root);
    // Once the view has settled: a refreshed enumeration would make the groups stale again.
    PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
    root->SortWithGroup(HbUISortInfo(kDisplayName, true), HbUISortInfo(kFolderName, true));
    Control().updateStyle(true);
    // Asserted after the style update, since the header fetched next has a usable rectangle only
    // if the grouping survived and was laid out.
    ASSERT_TRUE(root->IsGrouped());
    const auto header = root->GetGroup(0);
    ASSERT_TRUE(header);
    const XpRectTemplate<long> r = header->GetDstRect();
    ASSERT_FALSE(r.IsEmpty());
    int menus = 0;
    AnswererScope answerer([&menus](const plat::Menu&, plat::ViewPoint) {
        ++menus;
        return plat::MenuItem();
    });
    // Objects are placed on the screen of the visible part, which the header's room has scrolled.
    const XpPointTemplate<long> onHeader((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Mouse(GfBaseMessageID_MouseRDown, GfMouseButton_Right, onHeader, GfOptionKey_None);
    Mouse(GfBaseMessageID_MouseLDown, GfMouseButton_Left, onHeader, GfOptionKey_Control);
    EXPECT_EQ(menus, 0);
    // The counterpart to the zero above: the same answerer does get a menu from a right click on a
    // tile, so the header's silence is not due to clicks that never arrive.
    const XpRectTemplate<long> tile = TileOf("b.jpg")->GetDstRect();
    Mouse(GfBaseMessageID_MouseRDown, GfMouseButton_Right,
          XpPointTemplate<long>((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2), GfOptionKey_None);
    EXPECT_EQ(menus, 1);
}

TEST_F(BrowserControlWindowTest, TabTogglesThePalettesInsteadOfMovingTheFocus)
{
    Load({{"a.jpg", "", ""}});
    Show();
    settings->m_layoutMode.edit(true);
    // The earlier value is remembered and compared for a change, so the test holds whichever way
    // the palette starts out.
    const bool before = settings->m_paletteImageInfo.get();
    GfKeyMessage tab(GfBaseMessageID_KeyDown, '\t', 48, false, 1, GfOptionKey_None);
    Control().deliverDirectMessage(&tab);
    EXPECT_NE(settings->m_paletteImageInfo.get(), before);
}

TEST_F(BrowserControlWindowTest, PostedCallsRunLaterOnTheControl)
{
    Load({{"a.jpg", "", ""}});
    Show();
    int runs = 0;
    // The link is a temporary that dies with this statement, so what runs later has to be a copy
    // of it. The count is still zero right after the call, which proves that the body was not run
    // on the spot.
    controller->delegateCommand(FunctionLink([&runs] { ++runs; }));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(PumpUntil([&runs] { return runs > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(runs, 1);
}

TEST_F(BrowserControlTest, ADropHandsItsDataOnOnceAndAnUndeliveredOneFreesIt)
{
    Load({{"a.jpg", "", ""}});
    auto data = std::make_unique<GaDragDropData>(nullptr, false);
    data->filePaths.push_back(XpStringT<char>("/nonexistent/x.jpg"));
    data->hasFilePaths = true;
    GaDropMessage drop(std::move(data));
    Control().deliverDirectMessage(&drop);
    // Delivery takes the data out of the message. Both the flag and the pointer must be reset, or
    // the message would still count itself the owner of something it has handed over.
    EXPECT_FALSE(drop.m_owned);
    EXPECT_EQ(drop.m_data, nullptr);

    // Never delivered: the message frees what it carries (checked by the leak checker).
    Control().postMessage(XpSharedPtr<GfMessage>(new GaDropMessage(std::make_unique<GaDragDropData>(nullptr, false))));
    Control().deliverDirectMessage(&drop); // nothing left to hand on
}

// The band's one-pixel edges (the bottom and right ones just outside the rectangle) in the selection
// colour, its inside the same colour at half cover over what was there.
TEST(BrowserRubberBand, EdgesInTheSelectionColourAndTheInsideHalfCovered)
{
    const XpColor& select = HbUIScreen::selectColor;
    const QColor background(250, 20, 90);
    auto bitmap = plat::Bitmap::Create(40, 30, 40 * 4, true, 255);
    bitmap->Image().fill(background);
    {
        gatest::BitmapPainter painter(*bitmap);
        GaBrowserView::drawRubberBand(&painter, XpRectTemplate<long>(5, 6, 25, 20));
    }
    const QImage image = bitmap->Image().convertToFormat(QImage::Format_RGBA8888);
    const QColor edge(select.GetIntRed(), select.GetIntGreen(), select.GetIntBlue());
    // Blends with a weight of 128 out of 255 for the upper colour and 127 for the lower one; the
    // added 127 rounds to the nearest value. For 0 over 250 this is (0 + 31750 + 127) / 255 = 125.
    auto half = [](int over, int under) { return (over * 128 + under * 127 + 127) / 255; };
    const QColor inside(half(edge.red(), background.red()), half(edge.green(), background.green()),
                        half(edge.blue(), background.blue()));
    // Alpha has no tolerance: every pixel must stay fully opaque, so a band that blends into the
    // alpha channel fails even if its colours are right.
    auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == 255;
    };
    // Wrong pixels are counted and checked once, so a failure gives one message instead of up to
    // 1200.
    long wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            // The horizontal edges are rows 6 and 20 for x from 5 to 24, the vertical ones columns
            // 5 and 25 for y from 6 to 19. The corner at (25, 20) therefore belongs to neither and
            // must keep the background, while (25, 6) and (5, 20) are edges.
            const bool edges = ((y == 6 || y == 20) && x >= 5 && x < 25) || ((x == 5 || x == 25) && y >= 6 && y < 20);
            const bool interior = x > 5 && x < 25 && y > 6 && y < 20;
            const QColor want = edges ? edge : interior ? inside : background;
            // Only the blended inside may differ by one level, for rounding; edges and background
            // must match exactly.
            if (!near(image.pixelColor(x, y), want, edges || !interior ? 0 : 1))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// Item commands ---------------------------------------------------------------------------------------

class BrowserItemTest : public BrowserControlTest
{
protected:
    using Answer = std::function<void(plat::ModalRun&)>;

    void SetUp() override
    {
        BrowserControlTest::SetUp();
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
        plat::ModalScript::Set([this](plat::ModalRun& run) {
            seen.push_back(run.Builder());
            // A dialog that no answer was queued for is refused, so an unexpected prompt does not
            // hold up the test run.
            if (answers.empty())
            {
                gatest::RefuseModal(run);
                return;
            }
            // Copied and removed from the queue before it runs, so a dialog opened while this one
            // is being answered gets the next answer and not the same one again.
            const Answer answer = answers.front();
            answers.pop_front();
            answer(run);
        });
    }
    void TearDown() override
    {
        // The script captures this fixture, so it is removed before the members it uses go away.
        // Answers left over afterwards mean that an expected dialog was never opened, and fail the
        // test.
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        EXPECT_TRUE(answers.empty()) << answers.size() << " dialogs never came";
        BrowserControlTest::TearDown();
    }
    // Makes an answer that presses the widget with the given object name in its centre. The name
    // is captured by value because the answer runs long after this function has returned. A
    // missing widget fails the test and ends only the lambda, not the test body.
    static Answer Click(const std::string& outlet)
    {
        return [outlet](plat::ModalRun& run) {
            auto* button = static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromStdString(outlet));
            ASSERT_NE(button, nullptr) << outlet;
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        };
    }
    std::string Picture(const std::string& name) { return folder.Path("pictures/" + name); }

    std::deque<Answer> answers;
    std::vector<std::string> seen;
    // Sends the trash into the test's own folder instead of the user's. As a member initialiser it
    // takes effect before SetUp, and it can use folder because the base fixture is constructed
    // first.
    xptest::ScopedEnv dataHome{{"XDG_DATA_HOME", folder.Path("data")}};
};

TEST_F(BrowserItemTest, RemoveAsksAndOnlyAYesMovesTheFilesToTheTrash)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"c.jpg", "", ""}});
    Arrange();
    const std::filesystem::path trash = folder.Path("data") + "/Trash";

    // After a No the item and its selection must both survive. The second command relies on that:
    // it runs without selecting a.jpg again.
    answers.push_back(Click("m_buttonNo"));
    Select({"a.jpg"});
    controller->contentsDeleteSelected(true);
    EXPECT_TRUE(ItemOf("a.jpg"));
    EXPECT_EQ(Selected(), (Names{"a.jpg"}));

    answers.push_back(Click("m_buttonYes"));
    controller->contentsDeleteSelected(true);
    EXPECT_FALSE(ItemOf("a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(Picture("a.jpg")));
    // The freedesktop.org trash layout: the file goes under files, and a record of the same name
    // plus .trashinfo goes under info, starting with a fixed header line.
    EXPECT_TRUE(std::filesystem::exists(trash / "files" / "a.jpg"));
    std::ifstream info(trash / "info" / "a.jpg.trashinfo");
    std::string header;
    std::getline(info, header);
    EXPECT_EQ(header, "[Trash Info]");

    // Without the prompt only the collection loses the item.
    Select({"b.jpg"});
    controller->contentsDeleteSelected(false);
    EXPECT_FALSE(ItemOf("b.jpg"));
    EXPECT_TRUE(std::filesystem::exists(Picture("b.jpg")));
    EXPECT_FALSE(std::filesystem::exists(trash / "files" / "b.jpg"));
    // Two dialogs in all, one for the No and one for the Yes; the removal without a prompt must
    // not have added a third.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(BrowserItemTest, TilesOfOneFileOpenTheConverterOnceWithTheHighestVersion)
{
    Load({{"r.zrw", "", "", 0, 0, 3}});
    settings->m_showVersion.edit(true);
    Arrange();
    // The converter is replaced by a small program that records how it was started; the
    // environment variable set below tells it where to write.
    settings->m_converterAppPath.edit(gatest::S(XP_LAUNCH_PROBE));
    const std::string record = folder.Path("record");
    xptest::ScopedEnv probe{{"LAUNCH_PROBE_RECORD", record}};
    // Two tiles of one file (its own tile is not shown beside its versions): one start, the higher one.
    controller->getBrowser()->SelectContents(TileOf("r.zrw/2"), true, false);
    controller->getBrowser()->SelectContents(TileOf("r.zrw/1"), true, false);
    ASSERT_EQ(Selected().size(), 2u);
    controller->contentsOpenSelectedApp(0);

    // The probe writes its record whole, through a rename.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::vector<std::string> args;
    std::string all;
    for (std::string line; std::getline(in, line);)
    {
        all += line + "|";
        if (line.rfind("arg ", 0) == 0)
            args.push_back(line.substr(4));
    }
    // All lines of the record are gathered in one string as well, so that a wrong number of
    // arguments shows the whole record in the failure message.
    ASSERT_EQ(args.size(), 2u) << all;
    std::ifstream link(args[1]);
    std::string text;
    std::getline(link, text);
    // The second argument names a small link file holding the picture's path and the version in
    // three digits. Version 1 was selected last, so 002 shows that the highest version wins and
    // not the latest click.
    EXPECT_EQ(text, "MRCGA:" + Picture("r.zrw") + "?Version=002");
}

TEST_F(BrowserItemTest, SettingsSaveProposesTheVersionsNameWithTheSettingsExtension)
{
    struct Case
    {
        const char* given;
        const char* proposed;
    };
    // A usable name keeps its stem and changes its extension. The two others propose a bare
    // pattern: "a.b" does not become "a.xml".
    for (const Case& c : {Case{"IMG_0001-ver2.ZRW", "IMG_0001-ver2.xml"}, Case{"a.b", "*.xml"}, Case{"", "*.xml"}})
    {
        SCOPED_TRACE(c.given);
        std::string proposed;
        // Reads the name that the dialog has preselected and then cancels, which is why the call
        // below returns false. Capturing proposed by reference works because the answer runs
        // inside that call.
        answers.push_back([&proposed](plat::ModalRun& run) {
            auto* dialog = static_cast<QFileDialog*>(run.NativeHandle());
            const QStringList files = dialog->selectedFiles();
            proposed = files.isEmpty() ? std::string() : QFileInfo(files.front()).fileName().toStdString();
            run.Cancel();
        });
        XpStringT<char> path;
        EXPECT_FALSE(BrowserViewManager::GetSettingFileName(path, true, XpStringT<char>(c.given)));
        EXPECT_EQ(proposed, c.proposed);
    }
    // Open mode, cancelled: the settings folder.
    answers.push_back([](plat::ModalRun& run) { run.Cancel(); });
    XpStringT<char> path;
    EXPECT_FALSE(BrowserViewManager::GetSettingFileName(path, false, XpStringT<char>("*")));
    // Even when cancelled, open mode leaves the settings folder in path, so a caller must go by
    // the return value and not by whether path is filled.
    EXPECT_EQ(std::string(path.GetBuffer()), std::string(GetMRCKXDevSettingPath().GetBuffer()));
}

TEST_F(BrowserItemTest, DisplayItemsAlwaysKeepNameAndDateAndCancelKeepsTheMask)
{
    Load({{"a.jpg", "", ""}});
    settings->m_thumbnailDrawItem.edit(0);
    answers.push_back(Click("m_BtnOK"));
    controller->onDisplayItemSetting();
    // The mask starts at 0 and OK alone turns it into 3, that is 1 + 2: the two lowest bits are
    // set whatever the mask held before.
    EXPECT_EQ(settings->m_thumbnailDrawItem.get(), 3);

    // 63 has the six lowest bits set. Cancel must leave it alone, and OK must write back the same
    // value, so the dialog neither loses nor adds a bit on the way through.
    settings->m_thumbnailDrawItem.edit(63);
    answers.push_back(Click("m_BtnCancel"));
    controller->onDisplayItemSetting();
    EXPECT_EQ(settings->m_thumbnailDrawItem.get(), 63);
    answers.push_back(Click("m_BtnOK"));
    controller->onDisplayItemSetting();
    EXPECT_EQ(settings->m_thumbnailDrawItem.get(), 63);
}

TEST_F(BrowserItemTest, MakingCurrentLeavesFilesWithoutVersionsAlone)
{
    Load({{"a.jpg", "", ""}, {"r.zrw", "", "", 0, 0, 3}});
    settings->m_showVersion.edit(true);
    Arrange();
    // The modification time is the witness: a file without versions must not even be rewritten
    // with the same content.
    const auto before = std::filesystem::last_write_time(Picture("a.jpg"));
    Select({"a.jpg"});
    controller->contentsChangeCurrentVersion();
    EXPECT_EQ(std::filesystem::last_write_time(Picture("a.jpg")), before);

    Select({"r.zrw/2"});
    controller->contentsChangeCurrentVersion();
    EXPECT_EQ(ItemOf("r.zrw")->GetVersionCurrent(), 2u);
}

TEST_F(BrowserItemTest, RatingAndLabelCommandsReachEverySelectedItem)
{
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"c.jpg", "", ""}});
    Arrange();
    Select({"a.jpg", "c.jpg"});
    // The commands return how many items they changed, here two. The unselected b.jpg is checked
    // as well, to show that the command stops at the selection.
    EXPECT_EQ(controller->contentsSetRatingSelected(3), 2);
    EXPECT_EQ(controller->contentsToggleLabelSelected(2), 2);
    EXPECT_EQ(ItemOf("a.jpg")->GetRanking(), 3);
    EXPECT_EQ(ItemOf("c.jpg")->GetLabel(), 2);
    EXPECT_EQ(ItemOf("b.jpg")->GetLabel(), 0);
    // The same label a second time takes it off again, back to 0.
    controller->contentsToggleLabelSelected(2);
    EXPECT_EQ(ItemOf("a.jpg")->GetLabel(), 0);
}

// What the file reads on the decode thread counted: all of them, and those that met an in-place edit of
// the accessor at either end. Shared with the reads, which may outlive the test when it fails.
struct ReadCounts
{
    // Counted by the feeding thread just after it hands over a read, so runs may be ahead for a
    // moment. The two are comparable only once that thread has been joined.
    std::atomic<long> given{0};
    std::atomic<long> runs{0};
    std::atomic<long> overlaps{0};
};

// A command for the scheduler that reads the whole file and looks at the editing flag before and
// after. It holds the path by value and the rest through shared pointers, because the scheduler
// may run it after the test body has ended.
class FileReadProbe final : public HbCommand
{
public:
    FileReadProbe(std::string path, std::shared_ptr<std::atomic<bool>> editing, std::shared_ptr<ReadCounts> counts)
        : HbCommand(0x7F01), m_path(std::move(path)), m_editing(std::move(editing)), m_counts(std::move(counts))
    {
    }
    void Execute() override
    {
        const bool before = m_editing->load();
        std::ifstream in(m_path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (before || m_editing->load())
            ++m_counts->overlaps;
        // Counted last, so once runs has reached given, the number of overlaps is final too.
        ++m_counts->runs;
    }

private:
    std::string m_path;
    std::shared_ptr<std::atomic<bool>> m_editing;
    std::shared_ptr<ReadCounts> m_counts;
};

// Reads in binary so that two results can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// IFD0's orientation as exiv2 prints it; empty when the tool shows none.
std::string ExivOrientation(const std::string& path)
{
    std::istringstream lines(xptest::CommandOutput("exiv2 -pv '" + path + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
    {
        // The tag number alone is not enough, since other directories of the file can carry an
        // orientation too; the group name narrows it to the main image.
        if (line.find("0x0112") == std::string::npos || line.find(" Image ") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::string last;
        for (std::string word; words >> word;)
            last = word;
        return last;
    }
    return std::string();
}

TEST_F(BrowserItemTest, RotatingAVersionedRawFileTurnsItInPlaceWhileTheDecodeThreadWaits)
{
    Load({{"r.zrw", "", "", 0, 0, 3, 1}});
    const std::string path = Picture("r.zrw");
    const XpSharedPtr<HbContents> item = ItemOf("r.zrw");
    ASSERT_TRUE(item);
    // The versions as the file holds them, each screennail decoded.
    item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(gatest::S(path), false, 0));
    // Gives six pairs for the three versions, the loader's picture and the item's screennail in
    // turn. A missing picture counts as 0 by 0, which the landscape check below rejects.
    auto sizes = [&] {
        // Per version: the picture the tile's thumbnail comes from, and the item's screennail.
        std::vector<std::pair<long, long>> all;
        const XpSharedPtr<XpImageProperty> property = st_pImageLoader->GetImageProperty(gatest::S(path));
        for (unsigned i = 0; i < 3; ++i)
        {
            const XpSharedPtr<XpPixmapBase> thumbnail = property ? property->GetPixmap(long(i)) : XpSharedPtr<XpPixmapBase>();
            all.emplace_back(thumbnail ? long(thumbnail->Width()) : 0, thumbnail ? long(thumbnail->Height()) : 0);
            std::unique_ptr<XpPixmapCache> nail(item->GetReadOnlyPicVersionMgr()->GetClonedScreennail(i));
            all.emplace_back(nail ? long(nail->Width()) : 0, nail ? long(nail->Height()) : 0);
        }
        return all;
    };
    const std::string original = FileBytes(path);
    // All pictures must be wider than high at the start: a quarter turn is recognised by width and
    // height changing places, which a square picture could not show.
    const auto upright = sizes();
    for (const auto& [w, h] : upright)
        ASSERT_GT(w, h);
    const bool exiv2 = xptest::HaveTool("exiv2");
    if (exiv2)
    {
        EXPECT_EQ(ExivOrientation(path), "1");
    }

    // The decode thread reads the file over and over while the command runs on main.
    const auto counts = std::make_shared<ReadCounts>();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        // Bounded, so that a slow build still drains them soon.
        for (int i = 0; i < 2000 && feeding.load(); ++i)
        {
            app->Core()->GetCommandScheduler()->GiveCommand(new FileReadProbe(path, app->Database()->editing, counts),
                                                            false);
            ++counts->given;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // The turn must compete with a thread that is already reading, so the test first waits for
    // more than five finished reads. On failure the feeder is joined before FAIL returns, since
    // destroying a thread that is still joinable ends the program.
    if (!PumpUntil([&] { return counts->runs.load() > 5; }, std::chrono::seconds(30)))
    {
        feeding = false;
        feeder.join();
        FAIL() << "the decode thread ran no read";
    }
    HbContentsVector items;
    items.push_back(item);
    EXPECT_EQ(controller->contentsRotateRight(items), 1);
    // Taken between the two turns, because the turn to the left is expected to restore the
    // original bytes and would leave nothing to compare.
    const std::string right = FileBytes(path);
    const auto turned = sizes();
    EXPECT_EQ(controller->contentsRotateLeft(items), 1);
    feeding = false;
    feeder.join();
    // With the feeder joined, given no longer changes. Waiting until runs equals it means that
    // every queued read has finished before the overlaps are judged.
    EXPECT_TRUE(PumpUntil([&] { return counts->runs.load() == counts->given.load(); }, std::chrono::seconds(60)));
    EXPECT_GT(counts->runs.load(), 5);
    EXPECT_EQ(counts->overlaps.load(), 0);

    // Every version turned by a quarter, the file edited in place: the same length, and only IFD0's
    // orientation value changed (1 to 6; then back to 1, as written).
    for (std::size_t i = 0; i < upright.size(); ++i)
        EXPECT_EQ(turned[i], std::make_pair(upright[i].second, upright[i].first)) << i;
    // An assertion, because the loop below indexes both strings up to the length of one.
    ASSERT_EQ(right.size(), original.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < right.size(); ++i)
        if (right[i] != original[i])
            changed.push_back(i);
    ASSERT_FALSE(changed.empty());
    // The orientation is a two-byte value, so the first and last changed positions may lie at most
    // one byte apart. The check above for at least one change also keeps front and back valid.
    EXPECT_LE(changed.back() - changed.front(), 1u);
    EXPECT_EQ(FileBytes(path), original);
    if (exiv2)
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before exiv2 reads it.
        std::ofstream(folder.Path("right.zrw"), std::ios::binary) << right;
        EXPECT_EQ(ExivOrientation(folder.Path("right.zrw")), "6");
        EXPECT_EQ(ExivOrientation(path), "1");
    }
}

TEST_F(BrowserItemTest, ARawFileThatCannotRecordATurnKeepsItsPicturesAndSaysSo)
{
    // No orientation in IFD0: the file cannot be turned in place.
    Load({{"r.zrw", "", "", 0, 0, 2, 0}});
    const std::string path = Picture("r.zrw");
    const XpSharedPtr<HbContents> item = ItemOf("r.zrw");
    ASSERT_TRUE(item);
    const XpSharedPtr<XpImageProperty> property = st_pImageLoader->GetImageProperty(gatest::S(path));
    ASSERT_TRUE(property);
    const auto size = [](const XpSharedPtr<XpPixmapBase>& pixmap) {
        return pixmap ? std::make_pair(long(pixmap->Width()), long(pixmap->Height()))
                      : std::make_pair(0L, 0L);
    };
    // Noted before the command and required to be landscape, so that a turn left behind in the
    // loaded picture would show as swapped sides.
    const auto loaded = size(property->GetPixmap(0));
    ASSERT_GT(loaded.first, loaded.second);
    const long orientation = property->GetOrientation();
    const std::string original = FileBytes(path);

    answers.push_back(Click("m_buttonOk"));
    HbContentsVector items;
    items.push_back(item);
    // No item was turned, so the count is 0. Exactly one message dialog reports it, and the file
    // keeps its bytes.
    EXPECT_EQ(controller->contentsRotateRight(items), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"MessageDialog"});
    EXPECT_EQ(FileBytes(path), original);
    // The loaded pictures as the file holds them: what the tile and the panes show.
    const XpSharedPtr<XpImageProperty> after = st_pImageLoader->GetImageProperty(gatest::S(path));
    ASSERT_TRUE(after);
    EXPECT_EQ(size(after->GetPixmap(0)), loaded);
    EXPECT_EQ(after->GetOrientation(), orientation);
    EXPECT_EQ(size(item->GetThumbnail(0)), loaded);
}

} // namespace
