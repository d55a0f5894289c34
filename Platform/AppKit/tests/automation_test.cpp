// The input and grabs of a program's test hook: they reach the view under the point or with the focus
// as a user's would, choose menu items by tag, write the window as a PNG, and refuse what cannot be done.

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "plat/Application.h"
#include "plat/Automation.h"
#include "plat/Controls.h"
#include "plat/DragDrop.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

namespace
{

using plat::ViewPoint;

// Records what the view is sent, so a test can compare it with the input it asked for. Presses and
// releases share one list in order of arrival; moves are only counted.
struct RecordingClient : plat::ViewClient
{
    bool OnMouse(const plat::MouseEvent& event) override
    {
        if (event.kind == plat::MouseKind::press || event.kind == plat::MouseKind::release)
            presses.push_back({event.kind == plat::MouseKind::press, event.button, event.point, event.clickCount});
        // Only moves with the left button alone held count, so plain pointer movement before a
        // press does not pass for a drag.
        if (event.kind == plat::MouseKind::move && event.buttons == plat::kButtonLeft)
            ++dragMoves;
        return true;
    }
    bool OnKey(const plat::KeyEvent& event) override
    {
        // Key releases are left out, so one keystroke adds one entry.
        if (event.kind == plat::KeyKind::down)
            keys.push_back({event.character, event.modifiers});
        return true;
    }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override { return false; }

    struct Press
    {
        bool down;
        int button;
        ViewPoint point;
        long count;
    };
    std::vector<Press> presses;
    std::vector<std::pair<char16_t, unsigned>> keys;
    int dragMoves = 0;
};

// Gives each test a shown 400 by 300 window with one recording view in it.
class AutomationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        window = plat::Window::Create({0, 0, 400, 300}, "automation");
        // y-up: the view's top-left corner lies at window pixel (100, 300 - 50 - 80) = (100, 170).
        view = plat::NativeView::Create(&window->ContentView(), &client, {100, 50, 120, 80});
        // The events that showing the window queues are handled here, before a test sends its
        // input.
        window->Show();
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order: the view goes first, then its window, and the client
    // that the view points to goes last.
    RecordingClient client;
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<plat::NativeView> view;
};

TEST_F(AutomationTest, ClicksAndDragsReachTheViewUnderThePoint)
{
    ASSERT_TRUE(plat::AutomationClick(*window, {110, 180}));
    ASSERT_EQ(client.presses.size(), 2u);
    EXPECT_TRUE(client.presses[0].down);
    EXPECT_EQ(client.presses[0].button, 0);
    // The view's corner is at window pixel (100, 170), so a click at (110, 180) arrives as (10,
    // 10), with y counted downwards from the view's top.
    EXPECT_EQ(client.presses[0].point, (ViewPoint{10, 10}));
    EXPECT_FALSE(client.presses[1].down);

    client.presses.clear();
    ASSERT_TRUE(plat::AutomationClick(*window, {110, 180}, plat::AutomationButton::right));
    ASSERT_FALSE(client.presses.empty());
    EXPECT_EQ(client.presses[0].button, 1);

    client.presses.clear();
    ASSERT_TRUE(plat::AutomationClick(*window, {150, 200}, plat::AutomationButton::leftDouble));
    // A double click may also bring events with a count of 1, so the highest count is what tells
    // it from two single clicks.
    long most = 0;
    for (const auto& press : client.presses)
        most = std::max(most, press.count);
    EXPECT_EQ(most, 2);

    client.presses.clear();
    // In the view's own pixels this runs from (5, 5) to (105, 75), inside its 120 by 80, and the
    // last recorded event must be the one at the end point.
    ASSERT_TRUE(plat::AutomationDrag(*window, {105, 175}, {205, 245}));
    EXPECT_GT(client.dragMoves, 0);
    ASSERT_GE(client.presses.size(), 2u);
    EXPECT_EQ(client.presses.back().point, (ViewPoint{105, 75}));

    // Outside the window nothing happens.
    client.presses.clear();
    // Columns run from 0 to 399, so x = 400 is the first one outside.
    EXPECT_FALSE(plat::AutomationClick(*window, {400, 10}));
    EXPECT_FALSE(plat::AutomationClick(*window, {-1, 10}));
    // The start lies on the view but the end is outside the window. The drag must be refused as a
    // whole, without even a press at its start.
    EXPECT_FALSE(plat::AutomationDrag(*window, {105, 175}, {500, 500}));
    EXPECT_TRUE(client.presses.empty());
}

// A view that starts a drag and drop on its first move with the button held.
struct DraggingClient : RecordingClient
{
    bool OnMouse(const plat::MouseEvent& event) override
    {
        // The started flag keeps later moves from beginning a second drag, and self stays null
        // until the test has created the view.
        if (event.kind == plat::MouseKind::move && event.buttons == plat::kButtonLeft && self != nullptr && !started)
        {
            started = true;
            auto data = plat::NewPasteboard();
            data->DeclareTypes({"text/plain"});
            data->SetData("text/plain", {'h', 'i'});
            plat::DragSource drag(data, {}, {0, 0}, plat::kDragOperationCopy);
            // The result of the drag is taken from Start's return value, so the test can read it
            // once the automation call is over.
            operation = drag.Start(*self);
        }
        // The event is still recorded as in the base class, whether or not it began a drag.
        return RecordingClient::OnMouse(event);
    }
    plat::NativeView* self = nullptr;
    bool started = false;
    unsigned operation = 99;
};

// Accepts a copy wherever the drag enters or moves, and keeps the text of what is dropped.
struct DropRecorder : plat::DropClient
{
    unsigned OnDragEnter(const plat::DropInfo&) override { return plat::kDragOperationCopy; }
    unsigned OnDragMove(const plat::DropInfo&) override { return plat::kDragOperationCopy; }
    void OnDragLeave() override {}
    bool OnDrop(const plat::DropInfo& info) override
    {
        const auto bytes = info.data != nullptr ? info.data->Data("text/plain") : std::nullopt;
        // A drop without text gives "(none)", which keeps it apart from the empty string that
        // means no drop came.
        dropped = bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
        return true;
    }
    std::string dropped;
};

TEST_F(AutomationTest, ADragDropsOnTheViewWhereItEnds)
{
    DraggingClient source;
    RecordingClient targetClient;
    // Window pixels: the source's top left at (100, 20), the target's at (250, 20).
    auto from = plat::NativeView::Create(&window->ContentView(), &source, {100, 200, 100, 80});
    auto to = plat::NativeView::Create(&window->ContentView(), &targetClient, {250, 200, 100, 80});
    // The view needs its client when it is created, so the client learns of its view only
    // afterwards.
    source.self = from.get();
    DropRecorder recorder;
    // Declared after the view and the recorder it refers to, so it is destroyed before both.
    plat::DropTarget target(*to, &recorder);
    QApplication::processEvents();

    // The source covers x 100 to 200 and the target x 250 to 350, both with y 20 to 100, so the
    // drag starts in one and ends in the other.
    ASSERT_TRUE(plat::AutomationDrag(*window, {120, 40}, {300, 60}));
    EXPECT_TRUE(source.started);
    EXPECT_EQ(recorder.dropped, "hi");
    EXPECT_EQ(source.operation, unsigned(plat::kDragOperationCopy));

    // Ending over a view that takes no drops drops nothing.
    source.started = false;
    // Cleared along with the flag; otherwise the "hi" of the first drag would hide whether a
    // second drop came.
    recorder.dropped.clear();
    // Pixel (20, 280) is bare window content, left of every view in this test.
    ASSERT_TRUE(plat::AutomationDrag(*window, {120, 40}, {20, 280}));
    EXPECT_TRUE(source.started);
    EXPECT_EQ(recorder.dropped, "");
    // The copy result of the first drag must have been replaced, which shows that the second one
    // ran to its end.
    EXPECT_EQ(source.operation, unsigned(plat::kDragOperationNone));
}

TEST_F(AutomationTest, KeysGoToTheFocusedViewAndUnknownNamesAreRefused)
{
    // Keys follow the focus and not a point, so the view must have it before the first one is
    // sent.
    view->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(plat::AutomationKey(*window, "Down"));
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+A"));
    ASSERT_EQ(client.keys.size(), 2u);
    EXPECT_EQ(client.keys[0].first, plat::kKeyDownArrow);
    // The name says "A" but without Shift the character is a lower-case one, and Ctrl arrives as
    // the command modifier.
    EXPECT_EQ(client.keys[1].first, u'a');
    EXPECT_EQ(client.keys[1].second, unsigned(plat::kModifierCommand));
    // An empty name, an unknown one and a list of two are each refused. The list must not send its
    // first key either, which the unchanged count of 2 confirms.
    for (const char* name : {"", "NoSuchKey", "Down, Up"})
        EXPECT_FALSE(plat::AutomationKey(*window, name)) << name;
    EXPECT_EQ(client.keys.size(), 2u);
}

TEST_F(AutomationTest, MenuItemsAreChosenByTagWhenEnabled)
{
    auto bar = plat::MenuBar::Create();
    plat::Menu file = plat::Menu::Create("File");
    bar->AsMenu().InsertItem(0, "File", 0).SetSubmenu(file);
    plat::MenuItem save = file.InsertItem(0, "Save", 203);
    plat::MenuItem quit = file.InsertItem(1, "Quit", 57665);
    std::vector<long> fired;
    // Collects the tags of chosen items in order, so the final comparison shows both which items
    // fired and how often.
    plat::MenuTarget target([&fired](long tag) { fired.push_back(tag); });
    target.Bind(save);
    target.Bind(quit);
    window->SetMenuBar(bar.get());

    EXPECT_TRUE(plat::AutomationMenu(*window, 203));
    // A disabled item and a tag that no item has are refused alike, and neither reaches the
    // target.
    quit.SetEnabled(false);
    EXPECT_FALSE(plat::AutomationMenu(*window, 57665));
    EXPECT_FALSE(plat::AutomationMenu(*window, 999));
    EXPECT_EQ(fired, std::vector<long>{203});
    // The bar is local to the test and goes before the fixture's window, so the window has to let
    // go of it first.
    window->SetMenuBar(nullptr);
}

TEST_F(AutomationTest, KeyEquivalentsChooseTheirItem)
{
    auto bar = plat::MenuBar::Create();
    plat::Menu file = plat::Menu::Create("File");
    bar->AsMenu().InsertItem(0, "File", 0).SetSubmenu(file);
    plat::MenuItem save = file.InsertItem(0, "Save", 202);
    plat::MenuItem saveAs = file.InsertItem(1, "Save As", 203);
    save.SetKeyEquivalent("Ctrl+S");
    saveAs.SetKeyEquivalent("Ctrl+Shift+S");
    // A key name that cannot be understood leaves the item without an equivalent, and it reads
    // back as empty.
    file.InsertItem(2, "Odd", 7).SetKeyEquivalent("NoSuchKey");
    EXPECT_EQ(save.KeyEquivalent(), "Ctrl+S");
    EXPECT_EQ(file.ItemWithTag(7).KeyEquivalent(), "");
    std::vector<long> fired;
    plat::MenuTarget target([&fired](long tag) { fired.push_back(tag); });
    target.Bind(save);
    target.Bind(saveAs);
    window->SetMenuBar(bar.get());
    window->Show();
    window->MakeKey();
    QApplication::processEvents();

    // The chord with Shift goes first: tag 203 ahead of 202 shows that it is not mistaken for
    // plain Ctrl+S.
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+Shift+S"));
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+S"));
    // Sending the key still succeeds when its item is disabled; only the choice fails to happen,
    // so no third tag appears.
    saveAs.SetEnabled(false);
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+Shift+S"));
    EXPECT_EQ(fired, (std::vector<long>{203, 202}));
    window->SetMenuBar(nullptr);
}

// The program validates its items when a menu shows; a key equivalent must meet the same state, though
// the menu was last shown (or never) in another one.
TEST_F(AutomationTest, KeyEquivalentsMeetTheItemsAsTheirMenuWouldShowThem)
{
    auto bar = plat::MenuBar::Create();
    plat::Menu file = plat::Menu::Create("File");
    plat::Menu recent = plat::Menu::Create("Recent");
    bar->AsMenu().InsertItem(0, "File", 0).SetSubmenu(file);
    plat::MenuItem save = file.InsertItem(0, "Save", 202);
    file.InsertItem(1, "Recent", 0).SetSubmenu(recent);
    plat::MenuItem clear = recent.InsertItem(0, "Clear", 204);
    save.SetKeyEquivalent("Ctrl+S");
    clear.SetKeyEquivalent("Ctrl+K");
    bool edited = false;
    int validations = 0;
    // The callbacks set the enabled state from the edited flag, as a program would on showing its
    // menu. The nested menu has its own, so reaching Clear depends on that one being run as well.
    file.SetWillShow(
        [&](const plat::Menu&)
        {
            ++validations;
            save.SetEnabled(edited);
        });
    recent.SetWillShow([&](const plat::Menu&) { clear.SetEnabled(edited); });
    // Both items start disabled, as if their menus had last been shown with nothing edited.
    save.SetEnabled(false);
    clear.SetEnabled(false);
    std::vector<long> fired;
    plat::MenuTarget target([&fired](long tag) { fired.push_back(tag); });
    target.Bind(save);
    target.Bind(clear);
    window->SetMenuBar(bar.get());
    window->Show();
    window->MakeKey();
    QApplication::processEvents();

    // Only the flag changes here and no menu is opened. Ctrl+S and Ctrl+K can fire 202 and 204
    // only if the callbacks run before the items are looked at.
    edited = true;
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+S"));
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+K"));
    // The opposite case: Save is still enabled from the earlier keystroke, and must be validated
    // again so that this one chooses nothing.
    edited = false;
    ASSERT_TRUE(plat::AutomationKey(*window, "Ctrl+S"));
    EXPECT_EQ(fired, (std::vector<long>{202, 204}));
    // A plain key is no key equivalent: nothing is validated for it.
    const int before = validations;
    ASSERT_TRUE(plat::AutomationKey(*window, "A"));
    EXPECT_EQ(validations, before);
    window->SetMenuBar(nullptr);
}

TEST_F(AutomationTest, GrabWritesTheWindowAsAPng)
{
    // A writable array and not a pointer to a literal, since mkdtemp puts the real name in place
    // of the X characters.
    char folder[] = "/tmp/automationXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/window.png";
    // An empty string means the grab succeeded; a failure returns some text instead.
    EXPECT_EQ(plat::AutomationGrab(*window, path), "");
    const QImage image(QString::fromStdString(path));
    EXPECT_EQ(image.size(), QSize(400, 300));
    // A folder that does not exist is reported, and nothing is left behind.
    EXPECT_NE(plat::AutomationGrab(*window, std::string(folder) + "/missing/window.png"), "");
    std::remove(path.c_str());
    // rmdir removes only an empty folder, so its success also proves that the grabs left no other
    // file there.
    EXPECT_EQ(::rmdir(folder), 0);
}

TEST_F(AutomationTest, GrabOfAViewIsItsPartOfTheWindow)
{
    // A control draws all of its pixels; y-up, its top-left corner lies at window pixel (10, 260).
    auto button = plat::NativeControl::CreateView(plat::ControlKind::pushButton, &window->ContentView(),
                                                  nullptr, {10, 10, 80, 30});
    plat::NativeControl::Over(*button)->SetTitle("Grab");
    char folder[] = "/tmp/automationXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string whole = std::string(folder) + "/window.png";
    const std::string part = std::string(folder) + "/view.png";
    ASSERT_EQ(plat::AutomationGrab(*window, whole), "");
    ASSERT_EQ(plat::AutomationGrabView(*button, part), "");
    const QImage image(QString::fromStdString(part));
    EXPECT_EQ(image.size(), QSize(80, 30));
    // Comparing with the same rectangle cut from the window's picture checks the position and
    // pixels of the grab, which the size alone would not. Its top is 300 - 10 - 30 = 260.
    EXPECT_EQ(image, QImage(QString::fromStdString(whole)).copy(10, 260, 80, 30));
    std::remove(whole.c_str());
    std::remove(part.c_str());
    EXPECT_EQ(::rmdir(folder), 0);
}

} // namespace
