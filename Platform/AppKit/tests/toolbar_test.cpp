// A window's toolbar: items kept by identifier in the order inserted, each at its view's own size, a
// second insert of an identifier replacing the first, and the validation pass over the items that show.
// A toolbar placed in a window: filled by its delegate, the content below it, the selectable group, the
// arrangement kept in the user defaults and changed through its context menu.

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/Defaults.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "plat/Toolbar.h"
#include "plat/Window.h"

namespace
{

QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

QWidget* WidgetOf(plat::Window& window)
{
    return static_cast<QWidget*>(window.NativeHandle());
}

class ToolbarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        m_window = plat::Window::Create({100, 100, 500, 80}, "toolbar");
        m_toolbar = plat::Toolbar::Create(m_window->ContentView(), {0, 0, 500, 40});
        m_window->Show();
    }
    void TearDown() override
    {
        m_toolbar.reset();
        m_views.clear();
        m_window.reset();
        plat::Application::ProcessEvents();
    }
    plat::NativeView& View(long width, long height)
    {
        m_views.push_back(plat::NativeView::Create(&m_window->ContentView(), nullptr, {0, 0, width, height}));
        return *m_views.back();
    }

    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<plat::Toolbar> m_toolbar;
    std::vector<std::unique_ptr<plat::NativeView>> m_views;
};

TEST_F(ToolbarTest, ItemsStandInInsertOrderAtTheirOwnSizesAndAnIdentifierIsKeptOnce)
{
    plat::NativeView& undo = View(24, 24);
    plat::NativeView& redo = View(30, 20);
    plat::NativeView& save = View(24, 24);
    m_toolbar->InsertItem("undo", undo);
    m_toolbar->InsertItem("redo", redo);
    m_toolbar->InsertItem("save", save);
    plat::Application::ProcessEvents();
    EXPECT_EQ(m_toolbar->ItemIdentifiers(), (std::vector<std::string>{"undo", "redo", "save"}));
    EXPECT_EQ(m_toolbar->ItemView("redo"), &redo);
    EXPECT_EQ(m_toolbar->ItemView("missing"), nullptr);
    EXPECT_LT(Widget(undo)->x(), Widget(redo)->x());
    EXPECT_LT(Widget(redo)->x(), Widget(save)->x());
    EXPECT_EQ(Widget(redo)->size(), QSize(30, 20));
    EXPECT_TRUE(Widget(save)->isVisible());
    // Every item lies inside the toolbar's own view.
    for (plat::NativeView* view : {&undo, &redo, &save})
        EXPECT_TRUE(Widget(m_toolbar->View())->isAncestorOf(Widget(*view)));

    // The same identifier again: the new view takes the item's place in the list, the old one leaves.
    plat::NativeView& other = View(40, 24);
    m_toolbar->InsertItem("redo", other);
    plat::Application::ProcessEvents();
    EXPECT_EQ(m_toolbar->ItemIdentifiers(), (std::vector<std::string>{"undo", "save", "redo"}));
    EXPECT_EQ(m_toolbar->ItemView("redo"), &other);
    EXPECT_FALSE(Widget(m_toolbar->View())->isAncestorOf(Widget(redo)));
    EXPECT_FALSE(Widget(redo)->isVisible());
}

TEST_F(ToolbarTest, TheValidationPassAsksOnlyTheItemsThatShow)
{
    std::vector<std::string> asked;
    plat::NativeView& undo = View(24, 24);
    plat::NativeView& redo = View(24, 24);
    plat::NativeView& cursor = View(60, 24);
    plat::NativeView& save = View(24, 24);
    m_toolbar->InsertItem("undo", undo, [&] { asked.push_back("undo"); });
    m_toolbar->InsertItem("redo", redo, [&] { asked.push_back("redo"); });
    m_toolbar->InsertItem("cursor", cursor); // nothing to validate
    // A validator that replaces another item while the pass runs: the pass goes on with what it took.
    plat::NativeView& replacement = View(24, 24);
    m_toolbar->InsertItem("save", save,
                          [&]
                          {
                              asked.push_back("save");
                              m_toolbar->InsertItem("undo", replacement,
                                                    [&] { asked.push_back("new undo"); });
                          });
    plat::Application::ProcessEvents();
    redo.SetHidden(true);
    m_toolbar->ValidateVisibleItems();
    EXPECT_EQ(asked, (std::vector<std::string>{"undo", "save"}));

    asked.clear();
    redo.SetHidden(false);
    m_toolbar->ValidateVisibleItems();
    EXPECT_EQ(asked, (std::vector<std::string>{"redo", "save", "new undo"}));
}

TEST_F(ToolbarTest, ItemViewsOutliveTheToolbarThatHeldTheirWidgets)
{
    plat::NativeView& kept = View(24, 24);
    plat::NativeView& replaced = View(24, 24);
    m_toolbar->InsertItem("a", replaced);
    m_toolbar->InsertItem("a", kept);
    m_toolbar->InsertItem("b", View(24, 24));
    m_toolbar.reset();
    plat::Application::ProcessEvents();
    // The views are destroyed after their toolbar, the replaced one's widget still its own.
    EXPECT_NE(Widget(replaced), nullptr);
    m_views.clear();
    plat::Application::ProcessEvents();
}

// ---- a toolbar placed in a window -------------------------------------------------------------------

// Image items "open", "save", the selectable "hand" and "zoom", a view item "box" (40 x 30); anything else
// is unknown. Clicks and validations are recorded.
class RecordingDelegate : public plat::ToolbarDelegate
{
public:
    std::vector<std::string> toolbarDefaultItemIdentifiers(plat::Toolbar&) override
    {
        return {"open", plat::kToolbarSeparatorItemIdentifier, "hand", "zoom", "unknown", "box"};
    }
    std::vector<std::string> toolbarAllowedItemIdentifiers(plat::Toolbar&) override
    {
        return {"open", "save", "hand", "zoom", "box", plat::kToolbarSeparatorItemIdentifier,
                plat::kToolbarCustomizeToolbarItemIdentifier};
    }
    std::vector<std::string> toolbarSelectableItemIdentifiers(plat::Toolbar&) override { return {"hand", "zoom"}; }
    std::shared_ptr<plat::ToolbarItem> toolbarItemForItemIdentifier(plat::Toolbar&, const std::string& id,
                                                                     bool) override
    {
        static const std::vector<std::string> known{"open", "save", "hand", "zoom", "box"};
        if (std::find(known.begin(), known.end(), id) == known.end())
            return nullptr;
        auto item = std::make_shared<plat::ToolbarItem>(id);
        item->SetLabel(id);
        item->SetPaletteLabel("Label " + id);
        item->SetTag(static_cast<long>(id.size()));
        if (id == "box")
        {
            item->SetView(box);
            item->SetMinSize({40, 30});
            item->SetMaxSize({40, 30});
        }
        item->SetAction([this](plat::ToolbarItem& sender) { clicked.push_back(sender.ItemIdentifier()); });
        item->SetValidator([this](plat::ToolbarItem& sender) {
            validated.push_back(sender.ItemIdentifier());
            return sender.ItemIdentifier() != "save" && !(disableOpen && sender.ItemIdentifier() == "open");
        });
        return item;
    }

    plat::NativeView* box = nullptr;
    bool disableOpen = false;
    std::vector<std::string> clicked;
    std::vector<std::string> validated;
};

class WindowToolbarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        plat::Defaults::Standard().Remove(kKey);
        m_window = plat::Window::Create({100, 100, 600, 300}, "toolbar");
        m_box = plat::NativeView::Create(&m_window->ContentView(), nullptr, {0, 0, 10, 10});
        m_delegate.box = m_box.get();
        m_window->Show();
    }
    void TearDown() override
    {
        plat::SetPopUpMenuAnswerer({});
        m_window->SetToolbar(nullptr);
        m_toolbar.reset();
        m_box.reset();
        m_window.reset();
        plat::Defaults::Standard().Remove(kKey);
        plat::Application::ProcessEvents();
    }
    plat::Toolbar& Place(bool autosave = true)
    {
        m_toolbar = plat::Toolbar::Create(kKey);
        m_toolbar->SetAutosavesConfiguration(autosave);
        m_toolbar->SetAllowsUserCustomization(true);
        m_toolbar->SetDisplayMode(plat::ToolbarDisplayMode::iconOnly);
        m_toolbar->SetDelegate(&m_delegate);
        m_window->SetToolbar(m_toolbar.get());
        plat::Application::ProcessEvents();
        return *m_toolbar;
    }
    QAction* Action(const std::string& id)
    {
        auto* bar = Widget(m_toolbar->View())->findChild<QToolBar*>();
        const long at = m_toolbar->IndexOfItem(id);
        return bar != nullptr && at != plat::Toolbar::kNotFound ? bar->actions().value(static_cast<int>(at)) : nullptr;
    }
    // Chooses the context menu's entry titled `title`.
    void Choose(const std::string& title)
    {
        plat::SetPopUpMenuAnswerer([title](const plat::Menu& menu, plat::ViewPoint) {
            for (long i = 0; i < menu.ItemCount(); ++i)
            {
                if (menu.ItemAt(i).Title() == title)
                    return menu.ItemAt(i);
            }
            return plat::MenuItem();
        });
        m_toolbar->RunCustomizationMenu({0, 0});
    }

    static constexpr char kKey[] = "PlatToolbarTestArrangement";
    RecordingDelegate m_delegate;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<plat::NativeView> m_box;
    std::unique_ptr<plat::Toolbar> m_toolbar;
};

TEST_F(WindowToolbarTest, TheDefaultSetFillsARowAboveTheContentWhichGetsItsHeightBackWhenHidden)
{
    const long fullHeight = m_window->ContentView().Bounds().height;
    plat::Toolbar& toolbar = Place();
    // The unknown identifier is left out; the separator is the toolbar's own.
    EXPECT_EQ(toolbar.ItemIdentifiers(), (std::vector<std::string>{"open", plat::kToolbarSeparatorItemIdentifier,
                                                                    "hand", "zoom", "box"}));
    EXPECT_EQ(m_window->GetToolbar(), &toolbar);
    QWidget* row = Widget(toolbar.View());
    EXPECT_EQ(row->parentWidget(), WidgetOf(*m_window));
    EXPECT_GE(row->height(), 30);
    EXPECT_EQ(m_window->ContentView().Bounds().height, fullHeight - row->height());
    // The view item at its size inside the row, right of the image items.
    EXPECT_EQ(Widget(*m_box)->size(), QSize(40, 30));
    EXPECT_TRUE(row->isAncestorOf(Widget(*m_box)));
    EXPECT_EQ(Action("open")->text(), QString("open"));
    EXPECT_EQ(toolbar.Items()[0]->Tag(), 4);

    // A row too narrow for its items: the view stays the row's, never taken by the overflow menu.
    m_window->SetFrame({100, 100, 90, 300});
    plat::Application::ProcessEvents();
    Widget(toolbar.View())->findChild<QToolBar*>()->layout()->activate();
    EXPECT_TRUE(row->isAncestorOf(Widget(*m_box)));
    m_window->SetFrame({100, 100, 600, 300});
    plat::Application::ProcessEvents();

    toolbar.SetVisible(false);
    plat::Application::ProcessEvents();
    EXPECT_FALSE(toolbar.IsVisible());
    EXPECT_EQ(m_window->ContentView().Bounds().height, fullHeight);
    toolbar.SetVisible(true);
    plat::Application::ProcessEvents();
    EXPECT_EQ(m_window->ContentView().Bounds().height, fullHeight - row->height());

    // Inserting and removing at an index; an index past the end appends; a factory refusal adds nothing.
    toolbar.InsertItemWithItemIdentifier("save", 1);
    toolbar.InsertItemWithItemIdentifier("open", 99);
    toolbar.InsertItemWithItemIdentifier("unknown", 0);
    EXPECT_EQ(toolbar.ItemIdentifiers(), (std::vector<std::string>{"open", "save", plat::kToolbarSeparatorItemIdentifier,
                                                                    "hand", "zoom", "box", "open"}));
    EXPECT_EQ(toolbar.IndexOfItem("open"), 0);
    EXPECT_EQ(toolbar.IndexOfItem("unknown"), plat::Toolbar::kNotFound);
    toolbar.RemoveItemAtIndex(0);
    toolbar.RemoveItemAtIndex(42);
    toolbar.RemoveItemAtIndex(-1);
    EXPECT_EQ(toolbar.IndexOfItem("open"), 5);
    // The box leaves the row when its item goes and still belongs to its owner.
    toolbar.RemoveItemAtIndex(toolbar.IndexOfItem("box"));
    plat::Application::ProcessEvents();
    EXPECT_FALSE(row->isAncestorOf(Widget(*m_box)));
    EXPECT_TRUE(m_box->IsAlive());
}

TEST_F(WindowToolbarTest, SelectableItemsFormARadioGroupAndValidationSetsTheEnabledState)
{
    plat::Toolbar& toolbar = Place();
    toolbar.SetSelectedItemIdentifier("hand");
    EXPECT_TRUE(Action("hand")->isChecked());
    EXPECT_FALSE(Action("zoom")->isChecked());
    EXPECT_FALSE(Action("open")->isCheckable());
    Action("zoom")->trigger();
    EXPECT_EQ(toolbar.SelectedItemIdentifier(), "zoom");
    EXPECT_FALSE(Action("hand")->isChecked());
    EXPECT_TRUE(Action("zoom")->isChecked());
    Action("open")->trigger();
    EXPECT_EQ(m_delegate.clicked, (std::vector<std::string>{"zoom", "open"}));

    m_delegate.disableOpen = true;
    toolbar.InsertItemWithItemIdentifier("save", 0);
    toolbar.ValidateVisibleItems();
    EXPECT_EQ(m_delegate.validated, (std::vector<std::string>{"save", "open", "hand", "zoom", "box"}));
    EXPECT_FALSE(Action("save")->isEnabled());
    EXPECT_FALSE(Action("open")->isEnabled());
    EXPECT_TRUE(Action("hand")->isEnabled());
    m_delegate.disableOpen = false;
    toolbar.ValidateVisibleItems();
    EXPECT_TRUE(Action("open")->isEnabled());
    // A hidden toolbar asks nobody.
    m_delegate.validated.clear();
    toolbar.SetVisible(false);
    toolbar.ValidateVisibleItems();
    EXPECT_TRUE(m_delegate.validated.empty());
}

TEST_F(WindowToolbarTest, TheArrangementIsKeptAndChangedThroughTheContextMenu)
{
    plat::Toolbar& first = Place();
    Choose("Label save"); // not shown: appended
    Choose("Label hand"); // shown: removed
    const std::vector<std::string> arranged{"open", plat::kToolbarSeparatorItemIdentifier, "zoom", "box", "save"};
    EXPECT_EQ(first.ItemIdentifiers(), arranged);
    m_window->SetToolbar(nullptr);
    m_toolbar.reset();

    // A toolbar of the same name starts with the kept arrangement; "Use Default Set" goes back.
    plat::Toolbar& second = Place();
    EXPECT_EQ(second.ItemIdentifiers(), arranged);
    Choose("Use Default Set");
    EXPECT_EQ(second.ItemIdentifiers(), (std::vector<std::string>{"open", plat::kToolbarSeparatorItemIdentifier,
                                                                  "hand", "zoom", "box"}));
    m_window->SetToolbar(nullptr);
    m_toolbar.reset();

    // A saved list is the user's: unknown entries go, an item comes once, at most 100 entries are made.
    std::vector<std::string> saved{"zoom", "nonsense", "zoom", "open"};
    for (int i = 0; i < 5000; ++i)
        saved.push_back(plat::kToolbarSpaceItemIdentifier);
    plat::Defaults::Standard().SetStringArray(kKey, saved);
    plat::Toolbar& third = Place();
    const std::vector<std::string> ids = third.ItemIdentifiers();
    ASSERT_EQ(ids.size(), 99u);
    EXPECT_EQ(ids[0], "zoom");
    EXPECT_EQ(ids[1], "open");
    m_window->SetToolbar(nullptr);
    m_toolbar.reset();

    // Not autosaving: the default set, and nothing is written.
    plat::Defaults::Standard().Remove(kKey);
    plat::Toolbar& fourth = Place(false);
    Choose("Label save");
    EXPECT_EQ(fourth.ItemIdentifiers().back(), "save");
    EXPECT_FALSE(plat::Defaults::Standard().Contains(kKey));
}

} // namespace
