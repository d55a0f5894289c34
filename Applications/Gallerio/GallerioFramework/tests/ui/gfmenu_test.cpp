// Menu wrappers over native menus: lookups by command id, states, bindings and choices made as a user
// would (the native item triggered), context menus through the scripted answerer.

#include "GfControlTestSupport.h"
#include "GfMenu.h"
#include "GfTestApp.h"

#include <QAction>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

class GfMenuTest : public GfTestApp
{
};

// A target for delegates that records its calls.
class Commands : public GfObject
{
public:
    // One entry per call in the order they came, so a test can check both which links ran and in
    // what sequence.
    std::vector<std::string> calls;
    void onOpen() { calls.push_back("open"); }
    void onClose() { calls.push_back("close"); }
    void onId(const long& id) { calls.push_back("id " + std::to_string(id)); }
    void onThrow() { throw std::runtime_error("boom"); }
};

using OpenLink = GfVoidDelegate<Commands, &Commands::onOpen>;
using CloseLink = GfVoidDelegate<Commands, &Commands::onClose>;
using IdLink = GfDelegate<Commands, long, &Commands::onId>;

// A link that runs a body and then counts the call on its own state: a link freed while it runs is
// a use after free.
class FunctionLink : public GfLink<void>
{
public:
    // The counter is shared with the test, which can still read it after the menu has dropped the
    // link.
    FunctionLink(std::shared_ptr<int> calls, std::function<void()> body)
        : m_calls(std::move(calls)), m_body(std::move(body))
    {
    }
    bool invoke() override
    {
        // The body comes first on purpose. Counting before it would leave nothing to touch after
        // the body has removed the link from its menu.
        m_body();
        ++*m_calls;
        return true;
    }
    bool isValid() const override { return true; }
    // The copy shares the counter, so calls made on a clone show up in the test's count as well.
    GfLink<void>* clone() const override { return new FunctionLink(*this); }

private:
    std::shared_ptr<int> m_calls;
    std::function<void()> m_body;
};

// Restores the pop-up answerer at the end of a test.
struct AnswererScope
{
    // Setting an answerer hands back the one it replaces, which is kept for the destructor to put
    // back.
    explicit AnswererScope(plat::PopUpMenuAnswerer answerer) : previous(plat::SetPopUpMenuAnswerer(std::move(answerer)))
    {
    }
    ~AnswererScope() { plat::SetPopUpMenuAnswerer(std::move(previous)); }
    plat::PopUpMenuAnswerer previous;
};

// root: 5 "Top", 1 "File" ▸ sub: 5 "Deep", 10, 11, 12
struct Tree
{
    plat::Menu root = plat::Menu::Create("root");
    plat::Menu sub = plat::Menu::Create("File");

    Tree()
    {
        // Id 5 is used on both levels, so a lookup has to decide between the two.
        root.InsertItem(0, "Top", 5);
        root.InsertItem(1, "File", 1).SetSubmenu(sub);
        sub.InsertItem(0, "Deep", 5);
        sub.InsertItem(1, "Ten", 10);
        sub.InsertItem(2, "Eleven", 11);
        sub.InsertItem(3, "Twelve", 12);
    }
    ~Tree()
    {
        // Wrappers built over these menus leave them alive, so the tree has to destroy both
        // itself.
        sub.Destroy();
        root.Destroy();
    }
};

TEST_F(GfMenuTest, LookupByIdFindsTheShallowestItemAndWrapsTheHoldingMenu)
{
    Tree tree;
    GfMenu menu(tree.root);
    // Filled by getItem with the menu that directly holds the item found, which may be a submenu
    // of the wrapped one.
    plat::Menu owner;
    EXPECT_EQ(menu.getItem(5, &owner).Title(), "Top");
    EXPECT_EQ(owner, tree.root);
    EXPECT_EQ(menu.getItem(10, &owner).Title(), "Ten");
    EXPECT_EQ(owner, tree.sub);
    // An unknown id gives an empty item that tests as false.
    EXPECT_FALSE(menu.getItem(99));
    // The search starts in the submenu of item 1, so id 5 means "Deep" here and not "Top".
    EXPECT_EQ(menu.getSubItem(menu.getItem(1), 5).Title(), "Deep");
    EXPECT_EQ(menu.getItemSubmenu(1), tree.sub);
    EXPECT_EQ(menu.getSubItemByIndex(menu.getItemByIndex(1), 3).Tag(), 12);

    // With the upper item gone the same id leads to the deeper one, so the lookup must follow the
    // menu as it is now.
    tree.root.RemoveItemAt(0);
    EXPECT_EQ(menu.getItem(5).Title(), "Deep");

    // The menu that holds the item, not the menu the item opens.
    EXPECT_EQ(GfMenu(menu.getItem(10)).getMenuHandle(), tree.sub);
    EXPECT_EQ(GfMenu(menu.getItem(1)).getMenuHandle(), tree.root);
}

TEST_F(GfMenuTest, CheckRadioToggleAndEnable)
{
    Tree tree;
    GfMenu menu(tree.root);

    // Item 10 starts checked so that the radio call has something to clear: of the ids 10 to 13
    // only 11 ends up checked.
    menu.checkItem(10, true);
    menu.checkRadioItem(10, 13, 11); // 13 has no item: skipped
    EXPECT_FALSE(menu.isItemChecked(10));
    EXPECT_TRUE(menu.isItemChecked(11));
    EXPECT_FALSE(menu.isItemChecked(12));
    EXPECT_TRUE(m_sink.Assertions().empty());

    // The answer is the state after the toggle. Mixed counts as not yet checked and goes to on.
    struct Case
    {
        plat::MenuItemState before;
        bool answer;
        plat::MenuItemState after;
    };
    for (const Case& c : {Case{plat::MenuItemState::mixed, true, plat::MenuItemState::on},
                          Case{plat::MenuItemState::off, true, plat::MenuItemState::on},
                          Case{plat::MenuItemState::on, false, plat::MenuItemState::off}})
    {
        menu.getItem(12).SetState(c.before);
        EXPECT_EQ(menu.toggleItem(12), c.answer);
        EXPECT_EQ(menu.getItem(12).State(), c.after);
    }
    // An id without an item also answers false, the same as an item that has just been switched
    // off.
    EXPECT_FALSE(menu.toggleItem(99));

    // Only the menu that holds the item stops enabling its items.
    EXPECT_TRUE(tree.sub.AutoenablesItems());
    EXPECT_TRUE(menu.isItemEnabled(10));
    // While a menu enables its items automatically, a state set by hand may not last, so disabling
    // an item has to turn that off for its menu.
    menu.enableItem(10, false);
    EXPECT_FALSE(menu.isItemEnabled(10));
    EXPECT_FALSE(tree.sub.AutoenablesItems());
    EXPECT_TRUE(tree.root.AutoenablesItems());
    EXPECT_FALSE(menu.isItemEnabled(99));
}

TEST_F(GfMenuTest, AUsersChoiceKeepsTheProgramsState)
{
    Tree tree;
    GfMenu menu(tree.root);
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    menu.registerCommandLink(11, OpenLink(commands.get()), true);
    menu.checkItem(11, true);
    // The native handle of an item is its QAction. Triggering a checkable action flips its check
    // mark, so without a correction by the menu this checked item would end up unchecked.
    auto* action = static_cast<QAction*>(menu.getItem(11).NativeHandle());
    ASSERT_TRUE(action->isChecked());
    menu.getItem(11).Trigger();
    EXPECT_EQ(commands->calls, std::vector<std::string>{"open"});
    EXPECT_TRUE(menu.isItemChecked(11));
    EXPECT_TRUE(action->isChecked());
}

TEST_F(GfMenuTest, AChoiceCallsTheVoidLinkThenTheIdLink)
{
    GfMutableMenu menu;
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    menu.addItem(7, "Seven");
    menu.enableItem(7, false);
    // The id link is registered first and still runs second: the kind of link sets the order, not
    // the time of registration.
    menu.registerCommandIDLink(7, IdLink(commands.get()), false);
    // The last argument asks for the item to be enabled. The item was disabled above and the id
    // link passed false, so this call is the one that enables it.
    menu.registerCommandLink(7, OpenLink(commands.get()), true);
    EXPECT_TRUE(menu.isItemEnabled(7));
    // A second link under the same id is dropped.
    menu.registerCommandLink(7, CloseLink(commands.get()), true);

    menu.getItem(7).Trigger();
    EXPECT_EQ(commands->calls, (std::vector<std::string>{"open", "id 7"}));

    // Registered before its item exists: stored, but the item added later is not bound.
    commands->calls.clear();
    menu.registerCommandLink(8, OpenLink(commands.get()), true);
    menu.addItem(8, "Eight");
    menu.getItem(8).Trigger();
    EXPECT_TRUE(commands->calls.empty());
    // Firing by id looks up the stored link and needs no bound item, so the link that the trigger
    // missed runs here.
    EXPECT_TRUE(menu.delegateFireMenuItem(8));
    EXPECT_EQ(commands->calls, std::vector<std::string>{"open"});

    // A dead link stays registered and calls nothing.
    commands.reset();
    // The result tells whether a link is registered under the id, not whether its target was still
    // there to be called: true for 7, false for 9, which never had one.
    EXPECT_TRUE(menu.delegateFireMenuItem(7));
    EXPECT_FALSE(menu.delegateFireMenuItem(9));
}

TEST_F(GfMenuTest, RemovingALinkUnbindsTheItemAndDisablesItOnlyWhenAsked)
{
    GfMutableMenu menu;
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    menu.addItem(3, "Three", OpenLink(commands.get()));
    // False leaves the item enabled, so the trigger below does go through and finds no link to
    // call.
    menu.removeCommandLink(3, false);
    EXPECT_TRUE(menu.isItemEnabled(3));
    menu.getItem(3).Trigger();
    EXPECT_TRUE(commands->calls.empty());
    EXPECT_FALSE(menu.delegateFireMenuItem(3));

    menu.registerCommandIDLink(3, IdLink(commands.get()), true);
    menu.removeCommandIDLink(3, true);
    EXPECT_FALSE(menu.isItemEnabled(3));
}

TEST_F(GfMenuTest, AHandlerThatThrowsStopsAtTheMenu)
{
    GfMutableMenu menu;
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    menu.addItem(4, "Four", GfVoidDelegate<Commands, &Commands::onThrow>(commands.get()));
    // The exception must not get out of Trigger, which would end the test here. The menu turns it
    // into a single trace that carries the exception's text.
    menu.getItem(4).Trigger();
    const std::vector<std::string> traces = m_sink.Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "GfMenu: a menu command threw: boom");
}

TEST_F(GfMenuTest, ALinkMayRemoveOrReplaceItsOwnIdWhileItRuns)
{
    struct Case
    {
        const char* name;
        bool registerAgain;
    };
    for (const Case& c : {Case{"remove", false}, Case{"register again", true}})
    {
        SCOPED_TRACE(c.name);
        GfMutableMenu menu;
        menu.addItem(4, "Four");
        auto calls = std::make_shared<int>(0);
        auto replacementCalls = std::make_shared<int>(0);
        // The running link takes itself out of the menu, and its counter is still touched after
        // the body returns. The removal must come before the new registration, as a second link
        // under an id in use would be dropped.
        menu.registerCommandLink(4, FunctionLink(calls, [&] {
                                     menu.removeCommandLink(4, false);
                                     if (c.registerAgain)
                                     {
                                         menu.registerCommandLink(4, FunctionLink(replacementCalls, [] {}), true);
                                     }
                                 }),
                                 true);
        menu.getItem(4).Trigger();
        // The replacement does not run within the choice that installed it. It takes the second
        // trigger, while the first link's count stays at 1.
        EXPECT_EQ(*calls, 1);
        EXPECT_EQ(*replacementCalls, 0);
        menu.getItem(4).Trigger();
        EXPECT_EQ(*calls, 1);
        EXPECT_EQ(*replacementCalls, c.registerAgain ? 1 : 0);
    }
}

TEST_F(GfMenuTest, AnItemChosenAfterItsWrapperIsGoneCallsNothing)
{
    plat::Menu native = plat::Menu::Create("native");
    plat::MenuItem item = native.InsertItem(0, "Two", 2);
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    auto menu = std::make_unique<GfMenu>(native);
    menu->registerCommandLink(2, OpenLink(commands.get()), true);
    item.Trigger();
    EXPECT_EQ(commands->calls.size(), 1u);

    // The native item lives on, so the wrapper has to cut its binding as it goes; the next trigger
    // must not reach it.
    menu.reset();
    ASSERT_TRUE(native.IsAlive()); // a wrapper does not own its menu
    item.Trigger();
    EXPECT_EQ(commands->calls.size(), 1u);

    // Another wrapper can take the item over.
    GfMenu again(native);
    again.registerCommandLink(2, CloseLink(commands.get()), true);
    item.Trigger();
    EXPECT_EQ(commands->calls.back(), "close");
    native.Destroy();
}

TEST_F(GfMenuTest, BindingAnItemToAnotherWrapperReplacesTheFirst)
{
    Tree tree;
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    GfMenu whole(tree.root);
    GfMenu part(tree.sub);
    // Both wrappers reach the same native item, one from the root and one from the submenu. An
    // item has one binding and the later one wins, even when the item is looked up through the
    // first wrapper.
    whole.registerCommandLink(10, OpenLink(commands.get()), true);
    part.registerCommandLink(10, CloseLink(commands.get()), true);
    whole.getItem(10).Trigger();
    EXPECT_EQ(commands->calls, std::vector<std::string>{"close"});
}

TEST_F(GfMenuTest, BuildingItemsSubmenusAndTitles)
{
    auto bar = plat::MenuBar::Create();
    GfMutableMenu top(bar->AsMenu());
    GfMutableMenu file;
    GfMutableMenu recent;
    file.addItem(20, "Open");
    file.addSeparator();
    file.addItem(21, "Recent");
    recent.addItem(30, "a.zrw");
    // The separator counts as an item and takes index 1.
    EXPECT_EQ(file.getItemCount(), 3);
    EXPECT_TRUE(file.getItemByIndex(1).IsSeparator());
    EXPECT_FALSE(file.getMenuHandle().AutoenablesItems());

    top.addItem(100, "File");
    EXPECT_TRUE(top.setItemSubmenu(100, &file));
    // Item 21 sits in the file menu, so top can find it only after the line above has attached
    // that menu.
    EXPECT_TRUE(top.setItemSubmenu(21, &recent));
    EXPECT_FALSE(top.setItemSubmenu(99, &recent));
    EXPECT_EQ(top.getItem(30).Title(), "a.zrw");

    // What the bar shows is the title of the menu its item opens.
    top.setRootItemText(0, "Fichier");
    EXPECT_EQ(top.getItemByIndex(0).Title(), "Fichier");
    EXPECT_EQ(file.getMenuHandle().Title(), "Fichier");

    // Reached from top through two submenus; the change shows in the recent menu because both
    // wrappers work on the same native item.
    EXPECT_TRUE(top.setItemText(30, "b.zrw"));
    EXPECT_EQ(recent.getItemByIndex(0).Title(), "b.zrw");
    EXPECT_FALSE(top.setItemText(99, "none"));
    EXPECT_TRUE(top.setItemTextByIndex(0, "File"));

    // Detaching takes id 30 out of reach from top, while the recent menu itself remains.
    EXPECT_TRUE(top.clearItemSubmenu(21));
    EXPECT_FALSE(top.getItem(30));
    // Takes a position, not an id: "Open" goes, and the separator and "Recent" are left.
    EXPECT_TRUE(file.deleteMenu(0));
    EXPECT_EQ(file.getItemCount(), 2);
}

TEST_F(GfMenuTest, AMenuMadeByTheWrapperGoesWithIt)
{
    plat::Menu made;
    {
        GfMutableMenu menu;
        // Copying the handle does not keep the menu alive; it just allows asking later whether the
        // menu still exists.
        made = menu.getMenuHandle();
        ASSERT_TRUE(made.IsAlive());
    }
    // The deletion may wait for the event loop, so the test pumps events until it has happened.
    EXPECT_TRUE(PumpUntil([&] { return !made.IsAlive(); }));
}

TEST_F(GfMenuTest, APopUpThroughTheHookRunsTheChosenLinkBeforeReturning)
{
    gftest::Harness harness(200, 100);
    XpSharedPtr<Commands> commands = GfNew<Commands>();
    GfPopupMenu menu;
    menu.addItem(1, "One", OpenLink(commands.get()));
    menu.addItem(2, "Two", IdLink(commands.get()));

    struct Shown
    {
        plat::Menu menu;
        plat::ViewPoint point;
    };
    std::vector<Shown> shown;
    // An index into the menu, not a command id: index 1 is the item "Two" with id 2, hence "id 2"
    // below.
    long choice = 1;
    // Takes the place of the modal loop by returning the chosen item at once. It refers to the
    // locals above, so the scope is declared after them and is undone before they go.
    AnswererScope scope([&](const plat::Menu& m, plat::ViewPoint point) {
        shown.push_back({m, point});
        return m.ItemAt(choice);
    });

    menu.trackPopupMenu(XpPointTemplate<long>(10, 20), harness.root);
    EXPECT_EQ(commands->calls, std::vector<std::string>{"id 2"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].menu, menu.getMenuHandle());
    // The caller gives a point in the control's coordinates, and the pop-up has to receive it in
    // screen coordinates.
    const XpPointTemplate<long> screen = harness.root->pointToScreen(XpPointTemplate<long>(10, 20));
    EXPECT_EQ(shown[0].point, (plat::ViewPoint{screen.x, screen.y}));

    // Closed without a choice; a disabled item cannot be chosen.
    choice = -1;
    menu.trackPopupMenu(XpPointTemplate<long>(0, 0), harness.root);
    // The answerer still returns the disabled item at index 0, so it is the menu that must refuse
    // to run its link.
    menu.enableItem(1, false);
    choice = 0;
    menu.trackPopupMenu(XpPointTemplate<long>(0, 0), harness.root);
    EXPECT_EQ(commands->calls.size(), 1u);

    // A control without a peer.
    XpSharedPtr<gftest::RecordingControl> unplaced = GfNew<gftest::RecordingControl>();
    // Without a peer there is nothing to open the menu on: one assertion is raised and the
    // answerer is not asked, so the shown count stays at the three earlier pop-ups.
    menu.trackPopupMenu(XpPointTemplate<long>(0, 0), unplaced);
    EXPECT_EQ(m_sink.Assertions(), std::vector<std::string>{"pView"});
    EXPECT_EQ(shown.size(), 3u);
}

} // namespace
