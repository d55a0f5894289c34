// A window's toolbar: items kept by identifier in the order inserted, each at its view's own size, a
// second insert of an identifier replacing the first, and the validation pass over the items that show.

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/NativeView.h"
#include "plat/Toolbar.h"
#include "plat/Window.h"

namespace
{

QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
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

} // namespace
