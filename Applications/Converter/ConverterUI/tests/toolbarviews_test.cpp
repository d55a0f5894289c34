// The toolbar's views over an active converter document whose history the test fills.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HfCommand.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HmApplicationInterfaces.h"
#include "ToolbarViews.h"
#include "plat/Application.h"
#include "plat/Menu.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

namespace
{

// A history entry that carries nothing but an id. Redo, Undo and Execute return 0 without touching
// the document, so a test can fill the history without real edits.
class CodeCommand : public HfCommand
{
public:
    CodeCommand(XpSharedPtr<HfDocument> document, hfNotificationCode code) : HfCommand(std::move(document)), m_code(code) {}
    hfNotificationCode GetId() const override { return m_code; }
    long Redo() override { return 0; }
    long Undo() override { return 0; }
    long Execute() override { return 0; }
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }

private:
    hfNotificationCode m_code;
};

// Writes down what a menu choice asked for instead of doing it. The command history therefore
// stays as the test left it after a click, and one fill serves several clicks.
class ToolbarDocument : public HmDocumentActions
{
public:
    bool performCloseFirstWindow(void*) override { return true; }
    void _executeMultiUndo(long steps) override { calls.push_back("undo " + std::to_string(steps)); }
    void _executeMultiRedo(long steps) override { calls.push_back("redo " + std::to_string(steps)); }
    void saveDocument(void*) override { calls.push_back("save"); }
    void saveDocumentAs(void*) override { calls.push_back("save as"); }
    std::vector<std::string> calls;
};

// currentDocument() stays null until Open() sets it, which is how the tests reach the toolbar's
// state without a document.
class Services : public HmApplicationServices
{
public:
    void _checkCommandUI(void*) override {}
    HmMainWindowController* mainWindowController() override { return nullptr; }
    HmDocumentActions* currentDocument() override { return document; }
    HmDocumentActions* document = nullptr;
};

// One menu entry reduced to what the tests compare. The defaulted equality lets whole menus be
// checked as vectors, order included.
struct Entry
{
    std::string title;
    long tag;
    bool enabled;
    bool operator==(const Entry&) const = default;
};

class ToolbarViews : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        HmSetApplicationServices(&m_services);
        m_window = plat::Window::Create({50, 50, 400, 100}, "toolbar");
        m_window->Show();
    }
    void TearDown() override
    {
        // The answerer from the last Click refers to locals of a call that has returned, so it
        // must not stay installed.
        plat::SetPopUpMenuAnswerer(nullptr);
        m_window.reset();
        // m_services is a member of the fixture, so its pointer is withdrawn before the fixture is
        // destroyed.
        HmSetApplicationServices(nullptr);
        m_document.reset();
        plat::Application::ProcessEvents();
        hftest::ApplicationTest::TearDown();
    }
    // Writes a generated camera file, opens it and makes m_actions the current document's actions.
    // The returned history belongs to m_document, so the reference is good only while that is
    // held.
    HfCommandHistory& Open()
    {
        const std::string path = m_folder.Path("A.ZRW");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400, 160, 107);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        m_document = HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, true);
        EXPECT_TRUE(m_document);
        m_services.document = &m_actions;
        return *m_document->GetCommandHistory();
    }
    // Needs Open() first, because it dereferences m_document.
    void Push(hfNotificationCode code)
    {
        m_document->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new CodeCommand(m_document, code)));
    }
    // The title expected for a command id, read from the "Commands" strings under the id less
    // 10000: 10006 is looked up as "6".
    static std::string Command(long code) { return hftest::S(HfFindString("Commands", std::to_string(code - 10000).c_str())); }
    // Clicks the view; the menu's entries, and the entry with `choose` as tag chosen (0: none).
    std::vector<Entry> Click(ToolbarMenuView& view, long choose = 0)
    {
        std::vector<Entry> entries;
        // Stands in for the user while the menu is up: it copies the entries, then returns the
        // item to pick, or an empty item to pick nothing.
        plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint) {
            EXPECT_EQ(menu.Title(), "mymenu");
            for (long i = 0; i < menu.ItemCount(); ++i)
            {
                const plat::MenuItem item = menu.ItemAt(i);
                if (!item.IsSeparator())
                    entries.push_back({item.Title(), item.Tag(), item.IsEnabled()});
            }
            return choose != 0 ? menu.ItemWithTag(choose) : plat::MenuItem();
        });
        // The answerer has to run within this call, since the entries are returned right after it.
        // If no menu opens, the result is simply empty.
        QTest::mouseClick(static_cast<QWidget*>(view.view().NativeHandle()), Qt::LeftButton);
        return entries;
    }

    Services m_services;
    ToolbarDocument m_actions;
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<plat::Window> m_window;
};

TEST_F(ToolbarViews, HistoryMenusListNewestFirstAndTakeAsManyStepsAsTheEntry)
{
    const std::unique_ptr<ToolbarUndoView> undo = ToolbarUndoView::initWithFrame(m_window->ContentView(), {10, 10, 20, 20});
    const std::unique_ptr<ToolbarRedoView> redo = ToolbarRedoView::initWithFrame(m_window->ContentView(), {40, 10, 20, 20});
    EXPECT_TRUE(Click(*undo).empty()); // no document
    EXPECT_TRUE(Click(*redo).empty());

    HfCommandHistory& history = Open();
    Push(10006);
    Push(10007);
    // A pending slider edit shows under its command's name; a wrapper around nothing is left out.
    history.AddCommand(XpSharedPtr<HfCommand>(
        new HfCommandUnfinished(XpSharedPtr<HfCommand>(new CodeCommand(m_document, 10008)))));
    // A tag is the number of steps back to its entry: 10008 was added last and gets 1, 10006 was
    // added first and gets 3. Choosing tag 3 must therefore ask for three undo steps.
    EXPECT_EQ(Click(*undo, 3), (std::vector<Entry>{{Command(10008), 1, true}, {Command(10007), 2, true},
                                                    {Command(10006), 3, true}}));
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"undo 3"}));

    history.AddCommand(XpSharedPtr<HfCommand>(new HfCommandUnfinished(XpSharedPtr<HfCommand>())));
    // Still three entries, because the recorded "undo 3" took nothing off the history and the
    // empty wrapper is not listed.
    EXPECT_EQ(Click(*undo).size(), 3u);

    // The empty wrapper comes off the undo stack first, then the one around 10008, so the redo
    // menu has a real command to show.
    history.MoveLastUndoCommandToRedoStack();
    history.MoveLastUndoCommandToRedoStack();
    const std::vector<Entry> redoEntries = Click(*redo, 1);
    // Must stop the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(redoEntries.empty());
    // The last tag equals the number of entries, so the redo menu counts its steps from 1 as the
    // undo menu does.
    EXPECT_EQ(redoEntries.back().tag, static_cast<long>(redoEntries.size()));
    EXPECT_EQ(m_actions.calls.back(), "redo 1");
}

TEST_F(ToolbarViews, SaveMenuEnablesSaveOnlyForEditsThatAreNotVersionSwitches)
{
    const std::unique_ptr<ToolbarSaveView> save = ToolbarSaveView::initWithFrame(m_window->ContentView(), {10, 10, 20, 20});
    EXPECT_TRUE(Click(*save).empty());

    Open();
    // A version switch alone in the history must leave Save disabled, while Save As stays
    // available.
    Push(hfCommandIdVersionEdit);
    const std::string saveTitle = hftest::S(HfFindString("Menu/FileSave"));
    const std::string saveAsTitle = hftest::S(HfFindString("Menu/FileSaveAs"));
    EXPECT_EQ(Click(*save, 207), (std::vector<Entry>{{saveTitle, 206, false}, {saveAsTitle, 207, true}}));
    // With an ordinary command added after the switch, Save becomes enabled and can be chosen.
    Push(10006);
    EXPECT_EQ(Click(*save, 206), (std::vector<Entry>{{saveTitle, 206, true}, {saveAsTitle, 207, true}}));
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"save as", "save"}));
}

TEST_F(ToolbarViews, ValidationRedrawsOnlyOnAChangeAndTheTogglesFollowTheirPanels)
{
    const std::unique_ptr<ToolbarUndoView> undo = ToolbarUndoView::initWithFrame(m_window->ContentView(), {10, 10, 20, 20});
    // A new view already counts as disabled, so this is no change and asks for no redraw. Of the
    // two calls with true below, the first alone does.
    undo->validate(false);
    EXPECT_EQ(undo->redrawRequests(), 0);
    undo->validate(true);
    undo->validate(true);
    EXPECT_EQ(undo->redrawRequests(), 1);
    EXPECT_EQ(std::string(undo->imageName()), "arrow1_open_normal");

    const auto palettes = ToolbarPalettesView::initWithFrame(m_window->ContentView(), {40, 10, 30, 20});
    const auto information = ToolbarInformationView::initWithFrame(m_window->ContentView(), {80, 10, 30, 20});
    palettes->setStatus(true);
    information->setStatus(true);
    // The two toggles read the same status in opposite ways: true gives 0 on the palettes button
    // and 1 on the information button.
    EXPECT_EQ(palettes->m_palettesButton().state(), 0);
    EXPECT_EQ(information->m_infoButton().state(), 1);
    palettes->setStatus(false);
    information->setStatus(false);
    EXPECT_EQ(palettes->m_palettesButton().state(), 1);
    EXPECT_EQ(information->m_infoButton().state(), 0);
    palettes->setEnable(false);
    EXPECT_FALSE(palettes->m_palettesButton().isEnabled());
}

TEST_F(ToolbarViews, TheToolbarHoldsTheViewsByIdentifierAndValidatesThoseShown)
{
    std::unique_ptr<HmToolbar> toolbar = HmToolbar::initWithFrame(m_window->ContentView(), {0, 0, 400, 40});
    const auto undo = ToolbarUndoView::initWithFrame(m_window->ContentView(), {0, 0, 24, 24});
    const auto redo = ToolbarRedoView::initWithFrame(m_window->ContentView(), {0, 0, 24, 24});
    const auto save = ToolbarSaveView::initWithFrame(m_window->ContentView(), {0, 0, 24, 24});
    std::vector<std::string> validated;
    // The callback keeps a reference to the view and to `validated`, so both must outlive the
    // toolbar item. `enable` is copied, fixing the state that validation will hand to the view.
    const auto item = [&](const char* id, ToolbarMenuView& view, bool enable) {
        toolbar->toolbar().InsertItem(id, view.view(), [&validated, &view, id, enable] {
            validated.push_back(id);
            view.validate(enable);
        });
    };
    item("ID_EDIT_UNDO_HISTORY", *undo, true);
    item("ID_EDIT_REDO_HISTORY", *redo, false);
    item("ID_FILE_SAVE_AS", *save, true);
    plat::Application::ProcessEvents();
    EXPECT_EQ(toolbar->toolbar().ItemIdentifiers(),
              (std::vector<std::string>{"ID_EDIT_UNDO_HISTORY", "ID_EDIT_REDO_HISTORY", "ID_FILE_SAVE_AS"}));
    EXPECT_EQ(toolbar->toolbar().ItemView("ID_FILE_SAVE_AS"), &save->view());
    EXPECT_EQ(toolbar->toolbar().ItemView("none"), nullptr);
    // Laid out from the left in order, at their own sizes.
    EXPECT_LT(static_cast<QWidget*>(undo->view().NativeHandle())->x(), static_cast<QWidget*>(redo->view().NativeHandle())->x());
    EXPECT_EQ(save->view().Frame().width, 24);

    redo->view().SetHidden(true);
    toolbar->validateVisibleItems();
    // `validated` was never cleared, so this also shows that inserting and laying out the items
    // ran no callback. The hidden redo view is passed over.
    EXPECT_EQ(validated, (std::vector<std::string>{"ID_EDIT_UNDO_HISTORY", "ID_FILE_SAVE_AS"}));
    EXPECT_TRUE(undo->enabled());
    EXPECT_FALSE(redo->enabled());
    // The views were declared after the toolbar and would be destroyed before it, so the toolbar,
    // whose callbacks refer to them, goes first.
    toolbar.reset();
}

TEST_F(ToolbarViews, TheFloatingToolbarDragsByItsGripAndDocksAtTheTop)
{
    // A 1600 x 1200 screen whose visible area stops 30 points below its top.
    plat::SetMainScreenOverride(plat::ViewRect{0, 0, 1600, 1200}, plat::ViewRect{0, 0, 1600, 1170});
    std::unique_ptr<plat::Window> window = plat::Window::Create({300, 700, 400, 40}, "floating toolbar");
    window->Show();
    std::unique_ptr<ToolbarContentView> content = ToolbarContentView::initWithFrame(*window);
    content->awakeFromNib();
    EXPECT_EQ(content->m_originalFrame, (plat::ViewRect{300, 700, 400, 40}));
    EXPECT_EQ(window->Frame(), (plat::ViewRect{300, 700, 400, 40}));

    // The grip ends just short of x = 13: a press there starts no drag and the next move is
    // ignored, while 12.9 below does start one.
    content->mouseDown(13, 20);
    EXPECT_FALSE(content->m_dragging);
    content->mouseDragged(113, 20);
    EXPECT_EQ(window->Frame(), (plat::ViewRect{300, 700, 400, 40}));

    content->mouseDown(12.9, 20);
    EXPECT_TRUE(content->m_dragging);
    // Up against the top of the visible area: docked there, reaching the screen's right edge.
    content->mouseDragged(112.9, 20 + 1000);
    // The pointer moved 100 right, so x goes from 300 to 400. y would be 1700 but is held at 1170
    // - 40 = 1130, and the width becomes 1600 - 400 = 1200.
    EXPECT_EQ(window->Frame(), (plat::ViewRect{400, 1170 - 40, 1200, 40}));
    // Down again: the loaded width.
    content->mouseDragged(12.9, 20 - 300);
    // Points are relative to the window, so a move counts from the press point against the present
    // frame: x stays at 400 and y drops by 300 from 1130 to 830.
    EXPECT_EQ(window->Frame(), (plat::ViewRect{400, 1130 - 300, 400, 40}));
    // Never below the visible area's bottom.
    content->mouseDragged(12.9, 20 - 5000);
    EXPECT_EQ(window->Frame().y, 0);

    // A real drag by the grip: the press is y-down in the view, the window frame y-up.
    QWidget* widget = static_cast<QWidget*>(window->ContentView().NativeHandle())->findChild<QWidget*>();
    ASSERT_NE(widget, nullptr);
    const plat::ViewRect before = window->Frame();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(5, 20));
    // As Qt defines a move event, no button is the one changing and the left button is given as
    // held.
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 10), widget->mapToGlobal(QPointF(45, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(45, 10));
    // From (5, 20) to (45, 10) is 40 right and 10 up on the screen, so the frame's y grows by 10
    // although the view's y shrank.
    EXPECT_EQ(window->Frame(), (plat::ViewRect{before.x + 40, before.y + 10, 400, 40}));
    window.reset();

    // Loaded with its top at the visible area's top: pulled inside it and widened to the screen's edge.
    window = plat::Window::Create({1500, 1130, 400, 40}, "floating toolbar");
    content = ToolbarContentView::initWithFrame(*window);
    content->awakeFromNib();
    // The right edge would be at 1900, so x is pulled back to 1600 - 400 = 1200. From there the
    // loaded width already reaches the edge.
    EXPECT_EQ(window->Frame(), (plat::ViewRect{1200, 1130, 400, 40}));
    content.reset();
    window = plat::Window::Create({-50, 1130, 300, 40}, "floating toolbar");
    content = ToolbarContentView::initWithFrame(*window);
    content->awakeFromNib();
    // Here x rises from -50 to 0, and the width grows from 300 to the full 1600.
    EXPECT_EQ(window->Frame(), (plat::ViewRect{0, 1130, 1600, 40}));
    content.reset();
    // The fixture's TearDown does not undo the screen override, so it is lifted here before other
    // tests run.
    plat::SetMainScreenOverride(std::nullopt, std::nullopt);
}

} // namespace
