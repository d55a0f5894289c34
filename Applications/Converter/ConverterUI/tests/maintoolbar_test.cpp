// The main window's toolbar: the default set in order with the hand tool chosen, the items the factory
// makes, their enabled states with no document, a JPEG, a raw file, a version-only history and the zoom
// limits, the send-to items of the registered applications, the commands the items send (through the
// application's router to the delegate's palette and tool commands), and an arrangement the user changed
// kept for the next start.

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfExportParameters.h"
#include "HfNotificationCodes.h"
#include "ApplicationController.h"
#include "HfViewSettings.h"
#include "HmApplication.h"
#include "HmWindowController.h"
#include "RawFixture.h"
#include "ToolbarViews.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "support/MainQueuePump.h"
#include "support/PaletteHost.h"

namespace
{

using plat::ToolbarItem;

// The application's command hook: the tags the toolbar sends.
class CommandRecorder : public cptest::RecordingApplication
{
public:
    // Records the tag and carries nothing out, so a test can compare a whole series of commands,
    // in the order sent, with one vector.
    void _performCommand(long tag) override { sent.push_back(tag); }
    std::vector<long> sent;
};

// A history entry of a given code that does nothing.
class StubCommand : public HfCommand
{
public:
    // Redo, Undo and Execute return 0 without touching the document, so the id given here is what
    // tells one history entry from another. That lets a test put an entry of a chosen kind in the
    // history without making a real edit.
    StubCommand(XpSharedPtr<HfDocument> document, hfNotificationCode code) : HfCommand(document), m_code(code) {}
    hfNotificationCode GetId() const override { return m_code; }
    long Redo() override { return 0; }
    long Undo() override { return 0; }
    long Execute() override { return 0; }
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 1; }

private:
    hfNotificationCode m_code;
};

// Starts each test with no registered applications and no stored toolbar arrangement. Both live
// outside the fixture, in the configuration and the defaults, so they are cleared before and after
// each test. The state a test needs, such as registered applications, is set up before Make builds
// the controller if the first toolbar is to show it.
class Toolbar : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        // The host's window is given up here. The tests work in the window of the controller that
        // Make creates.
        m_window.reset();
        // Comes after the base's SetUp so that the recorder is the one in force when the
        // controller is made and its items send commands.
        HmSetApplicationServices(&m_commands);
        CopyConverterImages();
        // The key is the toolbar's own identifier. An arrangement left under it by an earlier run
        // would be taken up instead of the default set, and the comparisons with kDefaultSet would
        // fail.
        plat::Defaults::Standard().Remove("ToolbarForImage");
        ClearRegistered();
        // Messages the modal script reports are collected here instead of failing on the spot.
        // TearDown expects the list to be empty.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
    }
    void TearDown() override
    {
        // The answerer is set through a global function and would outlast the test that installed
        // it, so it is emptied for every test.
        plat::SetPopUpMenuAnswerer({});
        // The controller goes before the settling rounds, so that work still queued from its end
        // is run here and not in the next test.
        m_controller.reset();
        Settle();
        ClearRegistered();
        plat::Defaults::Standard().Remove("ToolbarForImage");
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        plat::MainThreadQueue::Instance().Clear();
        // The message after the macro is evaluated only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        cptest::PaletteHost::TearDown();
    }
    static void ClearRegistered()
    {
        HfConfiguration& configuration = *HfGetApplication()->GetConfiguration();
        // Removes index 0 until the count is zero. An index that counted up would skip entries,
        // because the list shrinks at each removal.
        while (configuration.GetRegisteredApplicationCount() > 0)
            configuration.RemoveRegisteredApplication(0);
    }
    static void Register(const std::string& name)
    {
        // Name and path both come from the one argument. The tests see the name again in the
        // item's label, for example "Painter" gives "Send to Painter".
        HfExportParameters entry;
        entry.SetName(XpStringT<char>(name.c_str()));
        entry.SetPath(XpStringT<char>(("/usr/bin/" + name).c_str()));
        HfGetApplication()->GetConfiguration()->AddRegisteredApplication(entry);
    }
    // Builds and initialises the window's controller, then lets queued work run so that the
    // toolbar is complete on return. The new controller is created before the assignment destroys
    // an old one, so a test that calls this a second time resets m_controller first. With false
    // the controller gets a null document.
    HmWindowController& Make(bool withDocument = true)
    {
        m_controller = HmWindowController::Create(withDocument ? &m_document : nullptr);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return a reference.
        EXPECT_TRUE(m_controller);
        m_controller->_initialize(nullptr);
        Settle();
        return *m_controller;
    }
    // The recorder is looked up at each call: null until a test installs one, and the test's own
    // recorder from then on.
    void Settle() { cptest::SettleRounds(3, m_recorder.get()); }
    plat::Toolbar& Bar() { return *m_controller->toolbar(); }
    // Gives null when the toolbar does not show the identifier. Several tests use the result
    // without a check, so they may ask only for items they know to be there.
    std::shared_ptr<ToolbarItem> Item(const std::string& id)
    {
        // The not-found value has to be ruled out before the cast, since a cast sentinel would
        // index far outside the list.
        const long at = Bar().IndexOfItem(id);
        return at == plat::Toolbar::kNotFound ? nullptr : Bar().Items()[static_cast<std::size_t>(at)];
    }
    // The enabled state the validation pass gives each tag shown.
    std::map<long, bool> Enabled()
    {
        // The pass runs at each call, so the map shows the states that hold now and not those left
        // by an earlier change.
        Bar().ValidateVisibleItems();
        std::map<long, bool> states;
        for (const std::shared_ptr<ToolbarItem>& item : Bar().Items())
        {
            // Items with tag 0 would all share one key and overwrite each other, so they are left
            // out.
            if (item->Tag() != 0)
                states[item->Tag()] = item->IsEnabled();
        }
        return states;
    }
    std::vector<std::pair<long, std::string>> SendToItems()
    {
        std::vector<std::pair<long, std::string>> items;
        for (const std::shared_ptr<ToolbarItem>& item : Bar().Items())
        {
            // The three send-to places have the tags 604 to 606, numbered by position: the first
            // registered application has 604, the second 605. The pairs keep the toolbar's order,
            // so a wrong order fails the comparison too.
            if (item->Tag() >= 604 && item->Tag() <= 606)
                items.emplace_back(item->Tag(), item->Label());
        }
        return items;
    }
    // Writes the bytes to the test's folder and opens them by the same document controller the
    // application uses. The result can be null after a failed open, so callers assert it before
    // use.
    XpSharedPtr<HfDocument> OpenFile(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        // Starts at -1 so that an open which never sets the code fails the check for 0 below.
        long error = -1;
        XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        return document;
    }

    CommandRecorder m_commands;
    cptest::RecordingDocument m_document;
    // Declared after m_commands and m_document, so even without the reset in TearDown it would be
    // destroyed before the objects it was given.
    std::unique_ptr<HmWindowController> m_controller;
    std::vector<std::string> m_failures;
};

// The 26 identifiers in order, six of them separators. Send-to items are expected after these, so
// with two registered applications the toolbar holds 28.
const std::vector<std::string> kDefaultSet{
    "ID_FILE_OPEN", "ID_RUN_GALLERIO", "ID_FILE_SAVE", "ID_FILE_SAVE_AS", "ID_FILE_EXPORT",
    plat::kToolbarSeparatorItemIdentifier, "ID_EDIT_UNDO", "ID_EDIT_UNDO_HISTORY", "ID_EDIT_REDO",
    "ID_EDIT_REDO_HISTORY", plat::kToolbarSeparatorItemIdentifier, "ID_TOOL_HAND", "ID_TOOL_ZOOM",
    "ID_TOOL_SELECTAREA", plat::kToolbarSeparatorItemIdentifier, "ID_VIEW_ZOOMIN", "ID_VIEW_ZOOMOUT",
    "ID_VIEW_ZOOMFIT", "ID_VIEW_ZOOM100", plat::kToolbarSeparatorItemIdentifier, "ID_EDIT_ROTATE_LEFT",
    "ID_EDIT_ROTATE_RIGHT", plat::kToolbarSeparatorItemIdentifier, "ID_PALETTE_HIDE_PALETTES",
    plat::kToolbarSeparatorItemIdentifier, "ID_PALETTE_IMAGEINFORMATION"};

// First reads the toolbar as it was created, then hides and shows it to watch the layout, and last
// asks the factory for items directly.
TEST_F(Toolbar, TheDefaultSetStandsAboveTheContentWithTheHandToolChosenAndTheFactoryMakesTheTable)
{
    HmWindowController& c = Make();
    EXPECT_EQ(Bar().ItemIdentifiers(), kDefaultSet);
    EXPECT_EQ(Bar().SelectedItemIdentifier(), "ID_TOOL_HAND");
    EXPECT_EQ(Bar().Identifier(), "ToolbarForImage");
    EXPECT_EQ(Bar().DisplayMode(), plat::ToolbarDisplayMode::iconOnly);
    EXPECT_TRUE(Bar().AutosavesConfiguration());
    EXPECT_TRUE(c._toolbarVisible());
    // The index counts from zero and follows kDefaultSet, where the save item is third and so has
    // index 2.
    EXPECT_EQ(c._toolbarItemIndex("ID_FILE_SAVE"), 2);
    EXPECT_EQ(c._toolbarItemIndex("ID_TOOL_SENDTO_REGISTERED_APPLICATION_1"), plat::Toolbar::kNotFound);
    // The toolbar takes its height from the content, which the layout then fills.
    c.mainWindow().Show();
    Settle();
    // Heights are read only after Settle. Read sooner, they could be those from before the layout
    // ran.
    const long withBar = c.mainWindow().ContentView().Bounds().height;
    c._toggleSetVisible();
    Settle();
    EXPECT_FALSE(c._toolbarVisible());
    const long without = c.mainWindow().ContentView().Bounds().height;
    // At least 32 points must come back, the height of the 40 x 32 item views in the table below.
    // The exact height of the bar is left open.
    EXPECT_GE(without - withBar, 32);
    // The side panel must have grown with the content, staying 20 points shorter than it.
    EXPECT_EQ(c.m_SidePanelView->Frame().height, without - 20);
    c._toggleSetVisible();
    Settle();
    EXPECT_EQ(c.mainWindow().ContentView().Bounds().height, withBar);

    // An item has either an image and a label, or a view and an empty label. The text is expected
    // as palette label and tool tip in both cases. The size counts only for view items, so image
    // rows hold 0, 0.
    struct Row
    {
        const char* id;
        long tag;
        const char* text; // the palette label
        bool image;       // else a view of that size
        long width, height;
    } const rows[] = {
        {"ID_FILE_OPEN", 201, "Open", true, 0, 0},
        {"ID_RUN_GALLERIO", 1901, "Browser", true, 0, 0},
        {"ID_FILE_SAVE_AS", 207, "Save", false, 20, 20},
        {"ID_EDIT_UNDO_HISTORY", 321, "Undo", false, 20, 20},
        {"ID_EDIT_ROTATE_RIGHT", 306, "Rotate Right", true, 0, 0},
        {"ID_VIEW_ZOOMFIT", 404, "Fit in Window", true, 0, 0},
        {"ID_PALETTE_HIDE_PALETTES", 716, "Hide Palettes", false, 40, 32},
        {"ID_PALETTE_IMAGEINFORMATION", 704, "Image information", false, 40, 32},
    };
    for (const Row& row : rows)
    {
        const std::shared_ptr<ToolbarItem> item = c.toolbarItemForItemIdentifier(Bar(), row.id, true);
        ASSERT_TRUE(item) << row.id;
        EXPECT_EQ(item->Tag(), row.tag) << row.id;
        EXPECT_EQ(item->PaletteLabel(), row.text) << row.id;
        EXPECT_EQ(item->ToolTip(), row.text) << row.id;
        EXPECT_EQ(item->Image() != nullptr, row.image) << row.id;
        EXPECT_EQ(item->Label().empty(), !row.image) << row.id;
        EXPECT_EQ(item->View() != nullptr, !row.image) << row.id;
        if (!row.image)
        {
            // Compares both sides of the size in one number: 40 x 32 becomes 40032. This is
            // unambiguous as long as heights stay below 1000.
            EXPECT_EQ(item->MinSize().width * 1000 + item->MinSize().height, row.width * 1000 + row.height) << row.id;
        }
    }
    // Every allowed item of the table can be made, with its text from the string table; unknown and
    // unregistered send-to identifiers give none.
    for (const std::string& id : c.toolbarAllowedItemIdentifiers(Bar()))
    {
        // rfind from position 0 matches only at the start of the text, so this is a prefix test.
        // Identifiers of another form, which are not from the application's table, are skipped.
        if (id.rfind("ID_", 0) != 0)
            continue;
        const std::shared_ptr<ToolbarItem> item = c.toolbarItemForItemIdentifier(Bar(), id, false);
        ASSERT_TRUE(item) << id;
        EXPECT_FALSE(item->PaletteLabel().empty()) << id;
    }
    EXPECT_FALSE(c.toolbarItemForItemIdentifier(Bar(), "ID_NOTHING", true));
    EXPECT_FALSE(c.toolbarItemForItemIdentifier(Bar(), "ID_TOOL_SENDTO_REGISTERED_APPLICATION_1", true));
    EXPECT_EQ(c.toolbarSelectableItemIdentifiers(Bar()),
              (std::vector<std::string>{"ID_TOOL_HAND", "ID_TOOL_ZOOM", "ID_TOOL_SELECTAREA"}));
}

// Takes one window through a series of states: no document, a JPEG, a raw file, edits in that
// file's history, and zoom ratios. Each state is read through a fresh validation pass.
TEST_F(Toolbar, ItemsAreEnabledByTheActiveDocumentItsTypeHistoryAndZoom)
{
    HmWindowController& c = Make();
    const std::set<long> always{201, 1901, 601, 602, 603};
    // Checks every tag shown in both directions: those in the set must be enabled, and all others,
    // such as save as with 207, must be disabled.
    for (const auto& [tag, enabled] : Enabled())
        EXPECT_EQ(enabled, always.count(tag) == 1) << "no document, tag " << tag;
    // The save and undo views hold an enabled state of their own, so they are checked apart from
    // the items' states.
    EXPECT_FALSE(c.m_toolbarSaveView->enabled());
    EXPECT_FALSE(c.m_toolbarUndoView->enabled());

    struct Row
    {
        const char* what;
        std::map<long, bool> expected;
    };
    // Looks only at the tags a row names. A tag the toolbar does not show makes at() throw, so a
    // lost item fails the test instead of passing as disabled.
    auto check = [&](const Row& row) {
        const std::map<long, bool> states = Enabled();
        for (const auto& [tag, enabled] : row.expected)
            EXPECT_EQ(states.at(tag), enabled) << row.what << ", tag " << tag;
    };

    // A JPEG: save as, not export.
    m_recorder = std::make_unique<NotificationRecorder>(xfPromptButtonOK);
    // Both answers must be in place before OpenFile, because the questions come up while the file
    // is being opened.
    m_answerer.Answer(cptest::PaletteHost::ColourModeQuestion(), xfPromptButtonNo);
    {
        // If the string is not found, the prompt becomes an empty text and no null pointer is
        // passed on.
        const XpStringT<char> prompt = HfFindString("Messages/DocumentRead/OpenJPEGFileAtFirst");
        m_answerer.Answer(prompt.GetBuffer() != nullptr ? prompt.GetBuffer() : "", xfPromptButtonOK);
    }
    XpSharedPtr<HfDocument> jpeg = OpenFile("photo.jpg", rawfixture::SolidJpeg(320, 200, {10, 120, 30}));
    ASSERT_TRUE(jpeg);
    check({"JPEG", {{207, true}, {208, false}, {206, false}, {301, false}, {305, true}, {704, true}}});
    EXPECT_TRUE(c.m_toolbarSaveView->enabled());
    // The JPEG is closed and the queue run before the raw file opens, so the next states come from
    // the raw file alone.
    HfGetDocumentController()->CloseDocument(jpeg);
    Settle();

    XpSharedPtr<HfDocument> raw = OpenFile("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400));
    ASSERT_TRUE(raw);
    check({"raw", {{207, true}, {208, true}, {404, true}, {716, true}}});
    // Only a version edit in the history: nothing to save, something to undo.
    raw->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new StubCommand(raw, hfCommandIdVersionEdit)));
    check({"version edit", {{206, false}, {301, true}, {302, false}}});
    EXPECT_TRUE(c.m_toolbarUndoView->enabled());
    // With a second entry of another code, save (206) turns on as well. The version edit before it
    // had enabled undo only.
    raw->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new StubCommand(raw, static_cast<hfNotificationCode>(10011))));
    check({"an edit", {{206, true}, {301, true}}});
    // The undo side now holds just the version edit again, so save turns off, while redo (302) has
    // something to take back.
    raw->GetCommandHistory()->MoveLastUndoCommandToRedoStack();
    check({"undone", {{206, false}, {302, true}}});
    EXPECT_TRUE(c.m_toolbarRedoView->enabled());

    // At 4.0 only zooming out is left and at 0.125 only zooming in. At 1.0, between the limits,
    // both are enabled.
    for (const auto& [ratio, in, out] : {std::tuple{4.0, false, true}, std::tuple{0.125, true, false},
                                         std::tuple{1.0, true, true}})
    {
        raw->GetViewSettings()->SetZoomRatio(ratio);
        check({"zoom", {{402, in}, {403, out}}});
    }
    HfGetDocumentController()->CloseDocument(raw);
}

// Covers both ways the items come about: made with the toolbar for applications registered
// beforehand, and made again after the list has changed.
TEST_F(Toolbar, SendToItemsFollowTheRegisteredApplicationsAtTheEnd)
{
    Register("Painter");
    Register("Sketcher");
    HmWindowController& c = Make();
    using Items = std::vector<std::pair<long, std::string>>;
    EXPECT_EQ(SendToItems(), (Items{{604, "Send to Painter"}, {605, "Send to Sketcher"}}));
    const std::vector<std::string> ids = Bar().ItemIdentifiers();
    // An assertion, because the lines below index from the end of the list and need the two extra
    // entries.
    ASSERT_EQ(ids.size(), kDefaultSet.size() + 2);
    EXPECT_EQ(ids[ids.size() - 2], "ID_TOOL_SENDTO_REGISTERED_APPLICATION_1");
    EXPECT_EQ(ids.back(), "ID_TOOL_SENDTO_REGISTERED_APPLICATION_2");
    EXPECT_EQ(Item("ID_TOOL_SENDTO_REGISTERED_APPLICATION_1")->ToolTip(), "Send to Painter");
    EXPECT_TRUE(Item("ID_TOOL_SENDTO_REGISTERED_APPLICATION_1")->Image());

    // As the settings dialog's apply: one removed leaves one; four give the first three; none, none.
    struct Row
    {
        std::vector<std::string> names;
        Items expected;
    } const rows[] = {
        {{"Sketcher"}, {{604, "Send to Sketcher"}}},
        {{"A", "B", "C", "D"}, {{604, "Send to A"}, {605, "Send to B"}, {606, "Send to C"}}},
        {{"A", "B", "C", "D", "E", "F"}, {{604, "Send to A"}, {605, "Send to B"}, {606, "Send to C"}}},
        {{"%s%n"}, {{604, "Send to %s%n"}}},
        {{}, {}},
    };
    // The name "%s%n" must appear unchanged in the label. It would come out garbled, or write to
    // memory, if the name were ever used as a format string.
    for (const Row& row : rows)
    {
        ClearRegistered();
        for (const std::string& name : row.names)
            Register(name);
        // The items are made again first and the toolbar updated after that. Each row starts from
        // the items the previous one left, so rows with fewer names also test removal.
        c._remakeToolbarItem();
        c._updateToolbar();
        EXPECT_EQ(SendToItems(), row.expected) << row.names.size();
        // The total shows that nothing else was added or lost: six registered applications give 26
        // + 3 = 29 items, not 32.
        EXPECT_EQ(Bar().Items().size(), kDefaultSet.size() + row.expected.size());
    }
}

TEST_F(Toolbar, ItemsSendTheirMenuCommandsAndTheToolsNeedTheWindowsDocument)
{
    Register("Painter");
    HmWindowController& c = Make();
    // Performs each item in toolbar order. The commands are only recorded, so an earlier one does
    // not change the state for a later one.
    for (const std::shared_ptr<ToolbarItem>& item : Bar().Items())
        item->PerformAction();
    // Of the 27 items, the six separators and the two history items send nothing, which leaves 19
    // tags. The last, 604, is the send-to item for Painter.
    EXPECT_EQ(m_commands.sent, (std::vector<long>{201, 1901, 206, 207, 208, 301, 302, 601, 602, 603, 402, 403, 404,
                                                  405, 305, 306, 716, 704, 604}));
    // The toggle views' buttons send their items' commands.
    m_commands.sent.clear();
    QTest::mouseClick(static_cast<QAbstractButton*>(cptest::Widget(c.m_toolbarInformationView->button())),
                      Qt::LeftButton);
    QTest::mouseClick(static_cast<QAbstractButton*>(cptest::Widget(c.m_toolbarPalettesView->button())),
                      Qt::LeftButton);
    // The information button was clicked first, so the order here is the reverse of the toolbar's.
    EXPECT_EQ(m_commands.sent, (std::vector<long>{704, 716}));

    // A window without a document object: zoom in and out and the tools send nothing.
    m_controller.reset();
    m_commands.sent.clear();
    Make(false);
    for (const char* id : {"ID_VIEW_ZOOMIN", "ID_VIEW_ZOOMOUT", "ID_TOOL_HAND", "ID_VIEW_ZOOMFIT",
                           "ID_EDIT_UNDO_HISTORY"})
        Item(id)->PerformAction();
    // Of the five items only zoom to fit sends its command, which also shows that the actions did
    // run. The undo history item is silent with a document too.
    EXPECT_EQ(m_commands.sent, (std::vector<long>{404}));
    // The tool commands choose their item.
    EXPECT_TRUE(m_controller->setSelectedToolbarItemIdentifier("ID_TOOL_ZOOM"));
    EXPECT_EQ(Bar().SelectedItemIdentifier(), "ID_TOOL_ZOOM");
}

// Uses a real application object and its delegate in place of the recorder, so a toolbar item's
// command runs its whole way and its effect on the window can be seen.
TEST_F(Toolbar, ThePaletteAndToolItemsReachTheDelegateThroughTheApplication)
{
    HmApplication application;
    ApplicationController delegate(application, nullptr);
    delegate.awakeFromNib();
    application.awakeFromNib();
    HmWindowController& c = Make();
    application.setMainWindow(&c, &c);
    // Switched only after Make, so the controller was built with the recorder in force and the
    // commands from here on go to the real application.
    HmSetApplicationServices(&application);

    // The hide-palettes item hides and shows the palettes, its button following.
    ASSERT_FALSE(c._hiddenPalettesStatus());
    Item("ID_PALETTE_HIDE_PALETTES")->PerformAction();
    Settle();
    EXPECT_TRUE(c._hiddenPalettesStatus());
    // The button's state is the opposite of the hidden status: 0 while the palettes are hidden, 1
    // while they are shown.
    EXPECT_EQ(c.m_toolbarPalettesView->button().state(), 0);
    Item("ID_PALETTE_HIDE_PALETTES")->PerformAction();
    Settle();
    EXPECT_FALSE(c._hiddenPalettesStatus());
    EXPECT_EQ(c.m_toolbarPalettesView->button().state(), 1);

    // A tool chosen on the toolbar is the framework's mode and the toolbar's choice; the menu's too.
    Item("ID_TOOL_ZOOM")->PerformAction();
    EXPECT_EQ(HmFrameworkState::Real().operationMode(), 1);
    EXPECT_EQ(Bar().SelectedItemIdentifier(), "ID_TOOL_ZOOM");
    // The other direction: the choice starts at the delegate, as from the menu, and the toolbar
    // has to follow.
    delegate.receiveToolSelectArea(nullptr);
    EXPECT_EQ(Bar().SelectedItemIdentifier(), "ID_TOOL_SELECTAREA");
    // The mode is kept by HmFrameworkState, outside the fixture, so the hand tool is chosen again
    // before the test ends.
    delegate.receiveToolHand(nullptr);

    // The settings' apply path rebuilds the send-to items.
    Register("Painter");
    // Replaces the dialog with a function that returns 1 at once, so the apply path runs without
    // waiting for a user. Painter was registered after Make, so its item can only come from this
    // path.
    delegate.setSettingsDialogRunner([] { return 1L; });
    delegate.receiveApplicationSettings(nullptr);
    EXPECT_EQ(SendToItems(), (std::vector<std::pair<long, std::string>>{{604, "Send to Painter"}}));

    // The application and the delegate are locals, while the controller belongs to the fixture.
    // The services go back to the recorder, the application lets go of the window and the
    // controller is destroyed, all before the locals end.
    HmSetApplicationServices(&m_commands);
    application.setMainWindow(nullptr, nullptr);
    m_controller.reset();
}

TEST_F(Toolbar, AnArrangementChangedThroughTheContextMenuIsKeptForTheNextStart)
{
    Register("Painter");
    Make();
    // Picks the entry titled "Browser", the palette label of ID_RUN_GALLERIO, as a user would to
    // take it off the toolbar. If there is no such entry the empty item is returned, and the count
    // below shows that nothing was removed.
    plat::SetPopUpMenuAnswerer([](const plat::Menu& menu, plat::ViewPoint) {
        for (long i = 0; i < menu.ItemCount(); ++i)
        {
            if (menu.ItemAt(i).Title() == "Browser")
                return menu.ItemAt(i);
        }
        return plat::MenuItem();
    });
    Bar().RunCustomizationMenu({10, 10});
    std::vector<std::string> arranged = Bar().ItemIdentifiers();
    EXPECT_EQ(std::count(arranged.begin(), arranged.end(), "ID_RUN_GALLERIO"), 0);
    EXPECT_EQ(arranged.back(), "ID_TOOL_SENDTO_REGISTERED_APPLICATION_1");
    // The first controller is gone before the second is made, so the arrangement can reach it only
    // through what was stored.
    m_controller.reset();
    Settle();

    Make();
    EXPECT_EQ(Bar().ItemIdentifiers(), arranged);
    // The arrangement is kept but the chosen tool starts afresh with the hand.
    EXPECT_EQ(Bar().SelectedItemIdentifier(), "ID_TOOL_HAND");
}

} // namespace
