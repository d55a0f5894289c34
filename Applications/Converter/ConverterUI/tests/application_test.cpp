// The converter's application object and delegate: the command registry, the event rules, open requests,
// the prompt bridge, validation, the Tool menu's send-to items, the palette commands, close all, quit and
// the image-editor search, with recording stand-ins for the document controller and the main window.

#include <QApplication>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationController.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfExportParameters.h"
#include "HfNotification.h"
#include "HfProgramKind.h"
#include "HmApplication.h"
#include "HmRecentDocuments.h"
#include "MessageDialogController.h"
#include "XpTestSupport.h"
#include "plat/ApplicationWorkspace.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"
#include "plat/ManualTimers.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "support/ConverterUiTest.h"
#include "support/ModalOutlets.h"

namespace
{

using namespace HmCommandTag;

// Keeps the full sequence of calls, so a test can check both how often a control was told
// something and what it was told last. The plain flag matters because the registry sends a checked
// state to plain buttons and leaves others alone.
struct RecordingControl final : HmCommandObserver
{
    RecordingControl(long t, bool plain = false) : m_tag(t), m_plain(plain) {}
    long tag() const override { return m_tag; }
    bool isPlainButton() const override { return m_plain; }
    void setState(int state) override { states.push_back(state); }
    void setEnabled(bool enabled) override { enables.push_back(enabled); }
    long m_tag;
    bool m_plain;
    std::vector<int> states;
    std::vector<bool> enables;
};

// Answers from a table. A tag without an entry returns false and leaves both outputs untouched,
// which passes the question on to the next validator; the tag is recorded in asked even then.
struct TableValidator final : HmCommandValidator
{
    std::map<int, std::pair<bool, bool>> answers; // tag → enabled, checked
    std::vector<int> asked;
    bool _validateCommandUI(void*, int tag, bool* enabled, bool* checked) override
    {
        asked.push_back(tag);
        auto found = answers.find(tag);
        if (found == answers.end())
            return false;
        *enabled = found->second.first;
        *checked = found->second.second;
        return true;
    }
};

// The mode is read and written through the same field, so a test can set it as if it had changed
// elsewhere, or read back what a tool command stored.
struct FakeFramework final : HmFrameworkState
{
    long documents = 0;
    long edited = 0;
    int mode = 0;
    long numberOfDocuments() override { return documents; }
    long editedDocSummaryCount() override { return edited; }
    int operationMode() override { return mode; }
    void setOperationMode(int m) override { mode = m; }
};

// Counts and records what the delegate and the application ask of the current document, without
// changing itself. Emptying it, for instance, does not reduce tabs, so tests set such consequences
// by hand.
struct StandInDocument final : HmCurrentDocumentPort
{
    long tabs = 1;
    std::vector<std::pair<long, bool>> selections;
    int unselects = 0;
    bool valid = true;
    Summary summary{true, false, "a.ZRW", "/p/a.ZRW"};
    bool writeResult = true;
    std::vector<std::string> writes;
    int empties = 0;

    void receiveUnselectArea(void*) override { ++unselects; }
    long _getTabCount() override { return tabs; }
    void _changeSelectionByIndex(long index, bool readFile) override { selections.emplace_back(index, readFile); }
    bool hasValidFrameworkDocument() override { return valid; }
    Summary currentSummary() override { return summary; }
    bool writeWithBackupToFile(const std::string& path, const std::string&, int) override
    {
        // The path is recorded before the result is returned, so a save that is set to fail still
        // counts as one attempted write.
        writes.push_back(path);
        return writeResult;
    }
    void emptyDocument() override { ++empties; }
};

// Stands for the open tabs: opening adds to the tab count and makes a document current, while
// closing the others just returns the prepared result and answer.
struct StandInDocumentController final : HmDocumentControllerPort
{
    StandInDocument document;
    bool hasDocument = true;
    bool closeOthersResult = true;
    int closeOthersAnswer = 0;
    std::vector<std::vector<std::string>> opened;
    std::vector<int> readOnOpenDuringOpen;
    std::map<int, std::pair<bool, bool>> rules;

    HmCurrentDocumentPort* current_doc() override { return hasDocument ? &document : nullptr; }
    // The answer is written even when the result is false, so a test can model both "yes to all"
    // given on another tab and a cancel there.
    bool closeDocSummariesExceptCurrent(int* answer) override
    {
        *answer = closeOthersAnswer;
        return closeOthersResult;
    }
    bool openFiles(const std::vector<std::string>& paths) override
    {
        opened.push_back(paths);
        // The global flag is sampled inside the call, because the application sets it for the
        // duration of the open and puts it back afterwards; checking it later would miss that.
        readOnOpenDuringOpen.push_back(g_readOnOpen.load());
        hasDocument = true;
        // One tab per path: one open tab and two paths give three, so the first new tab has index
        // 1.
        document.tabs += static_cast<long>(paths.size());
        return true;
    }
    bool _validateCommandUI(void*, int tag, bool* enabled, bool* checked) override
    {
        // Follows the same contract as TableValidator: a tag without a rule is declined and the
        // outputs stay as they were.
        auto found = rules.find(tag);
        if (found == rules.end())
            return false;
        *enabled = found->second.first;
        *checked = found->second.second;
        return true;
    }
};

// The toggles record their call and leave the status fields alone, so the status a test sets stays
// in force through a whole table of rows.
struct StandInMainWindow final : HmMainWindowCommands
{
    bool toolbarVisible = true, navigation = false, information = true, hidden = false, sheet = false;
    int windowType = 0;
    std::vector<std::string> calls;
    std::vector<int> opened;
    std::vector<std::string> selectedToolbarItems;

    bool _toolbarVisible() override { return toolbarVisible; }
    bool _navigationStatus() override { return navigation; }
    bool _informationStatus() override { return information; }
    bool _hiddenPalettesStatus() override { return hidden; }
    int _windowType() override { return windowType; }
    bool hasAttachedSheet() override { return sheet; }
    void _toggleNavigationVisible() override { calls.push_back("navigation"); }
    void _toggleInformationVisible() override { calls.push_back("information"); }
    void _toggleHidePalettes() override { calls.push_back("hide"); }
    void _toggleSetVisible() override { calls.push_back("toolbar"); }
    void _setWindowType(int type) override { calls.push_back("type" + std::to_string(type)); }
    void _resetPalettes() override { calls.push_back("reset"); }
    void _nextImage() override { calls.push_back("next"); }
    void _prevImage() override { calls.push_back("prev"); }
    void _remakeToolbarItem() override { calls.push_back("remake"); }
    void _updateToolbar() override { calls.push_back("update"); }
    void _openPalette(int tag) override { opened.push_back(tag); }
    bool setSelectedToolbarItemIdentifier(const std::string& identifier) override
    {
        selectedToolbarItems.push_back(identifier);
        return true;
    }
};

// Application bundles by name: a folder ending in ".app" below the root is one, found where it lies.
struct FakeWorkspace final : plat::ApplicationWorkspace
{
    std::map<std::string, std::string> applications;
    std::vector<std::string> opened, launched;
    std::string FullPathForApplication(const std::string& name) override
    {
        // The name is tried as given and then with ".app" added; an empty string means the
        // application was not found.
        auto found = applications.find(name);
        if (found == applications.end())
            found = applications.find(name + ".app");
        return found == applications.end() ? std::string() : found->second;
    }
    bool OpenFile(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    bool LaunchApplication(const std::string& application) override
    {
        launched.push_back(application);
        return true;
    }
};

// Lets a test choose the notification type freely while the id, the document and the object stay
// the same, so differences in handling come from the type alone.
struct TypedNotification final : HfNotificationWithPrompt
{
    explicit TypedNotification(long type)
        : HfNotificationWithPrompt(XpSharedPtr<HfDocument>(), 10003, XpSharedPtr<HfObject>()), m_type(type)
    {
    }
    long GetNotificationType() const override { return m_type; }
    long m_type;
};

using cptest::Outlet;
using cptest::LabelText;

class Application : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        // Problems in a modal run are collected here and not raised on the spot; TearDown turns
        // them into a test failure.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        m_previousWorkspace = plat::ApplicationWorkspace::SetShared(&m_workspace);
        m_application = std::make_unique<HmApplication>();
        m_application->setFrameworkState(&m_framework);
        // Replaces the real end of the program with a counter, so a granted quit can be observed
        // and the test process goes on.
        m_application->setInheritedTerminate([this] {
            ++m_terminations;
            return true;
        });
        // The delegate holds a reference to the application object, which is why it is created
        // second and destroyed first.
        m_delegate = std::make_unique<ApplicationController>(*m_application, &m_controller);
        // Points the search for applications into the test's own folder, so programs installed on
        // the machine cannot change a result.
        m_delegate->setApplicationsFolders({m_folder.Path("Applications")});
        m_delegate->awakeFromNib();
        m_application->awakeFromNib();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the delegate goes before the application it refers to, and the
        // shared workspace is put back after both, since they may still use it until then.
        m_delegate.reset();
        m_application.reset();
        plat::ApplicationWorkspace::SetShared(m_previousWorkspace);
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        // Work still queued by the destroyed objects is run now, while the framework exists; the
        // base TearDown comes last for the same reason.
        plat::Application::ProcessEvents();
        plat::Application::DeliverDeferredDeletes();
        // The streamed text is evaluated on failure alone, so front() is not reached while the
        // list is empty.
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        hftest::ApplicationTest::TearDown();
    }

    // Each message dialog is answered with the button of that outlet ("close": its close box); what it
    // showed is kept.
    void AnswerPrompts(std::vector<const char*> buttons)
    {
        plat::ModalScript::Set([this, buttons](plat::ModalRun& run) {
            ASSERT_EQ(run.Builder(), "MessageDialog");
            // The number of prompts shown so far picks the answer, so the first prompt takes
            // buttons[0]. Tests that loop over rows have to clear m_shownPrompts, or the next row
            // would start in the middle of its list.
            const std::size_t index = m_shownPrompts.size();
            m_shownPrompts.push_back(Outlet(run, "m_textMessage")->property("text").toString().toStdString());
            // Visibility is asked relative to the dialog's own window, which tells whether the
            // button itself was hidden, whatever the state of the window on the desktop.
            m_yesToAllShown.push_back(Outlet(run, "m_buttonYesToAll")->isVisibleTo(Outlet(run, "m_textMessage")->window()));
            // A prompt beyond the prepared answers is cancelled, so an unexpected one ends and
            // shows up in the count instead of blocking the test.
            const char* button = index < buttons.size() ? buttons[index] : "m_buttonCancel";
            if (std::string(button) == "close")
                run.GetPanel()->Close();
            else
                QTest::mouseClick(Outlet(run, button), Qt::LeftButton);
        });
    }

    plat::Menu ToolMenu() { return m_delegate->mainMenu().ItemWithTag(toolMenu).Submenu(); }
    std::vector<std::pair<long, std::string>> SendToItems()
    {
        std::vector<std::pair<long, std::string>> items;
        plat::Menu tools = ToolMenu();
        // Send-to items are recognised by their tag, from toolSendTo upwards. The clear-selection
        // item lies in the same range without being one of them and has to be left out by name.
        for (long i = 0; i < tools.ItemCount(); ++i)
            if (tools.ItemAt(i).Tag() >= toolSendTo && tools.ItemAt(i).Tag() != toolSelectClear)
                items.emplace_back(tools.ItemAt(i).Tag(), tools.ItemAt(i).Title());
        return items;
    }
    void RegisterApplications(int count)
    {
        HfConfiguration* configuration = HfGetApplication()->GetConfiguration();
        // Clearing first makes the count exact whatever an earlier call registered; a count of 0
        // simply empties the list. The names run App0, App1 and so on.
        configuration->RemoveAllRegisteredApplications();
        for (int i = 0; i < count; ++i)
        {
            HfExportParameters entry;
            entry.SetName(("App" + std::to_string(i)).c_str());
            configuration->AddRegisteredApplication(entry);
        }
    }

    // As a member this is set while the fixture is constructed, before SetUp starts the framework,
    // so configuration and home are already inside the test's folder when the first path is worked
    // out.
    xptest::ScopedEnv m_env{{"XDG_CONFIG_HOME", m_folder.Path("config")}, {"HOME", m_folder.Path("home")}};
    std::vector<std::string> m_failures;
    std::vector<std::string> m_shownPrompts;
    std::vector<bool> m_yesToAllShown;
    FakeWorkspace m_workspace;
    plat::ApplicationWorkspace* m_previousWorkspace = nullptr;
    FakeFramework m_framework;
    StandInDocumentController m_controller;
    StandInMainWindow m_window;
    int m_terminations = 0;
    std::unique_ptr<HmApplication> m_application;
    std::unique_ptr<ApplicationController> m_delegate;
};

// The registry -----------------------------------------------------------------------------------------

TEST_F(Application, RegistryValidatesEveryTagWithTheFirstValidatorThatTakesIt)
{
    // The controls differ in one respect each: tags that are not positive, a plain and a non-plain
    // control on the same tag, one that is added twice, and one whose tag no validator will take.
    RecordingControl zero(0), negative(-3), plain(401, true), derived(401, false), twice(702, true), other(999, true);
    // The same control is listed twice on purpose. With 0 and -3 turned away, the tags left are
    // 401, 702 and 999, hence the count of three.
    for (RecordingControl* control : {&zero, &negative, &plain, &derived, &twice, &twice, &other})
        m_application->_addCommandObserver(*control);
    EXPECT_EQ(m_application->tagCount(), 3u); // 0 and -3 left nothing behind

    // No validator: everything disabled, plain buttons unchecked.
    m_application->_checkCommandUI(nullptr);
    EXPECT_EQ(plain.enables, std::vector<bool>{false});
    EXPECT_EQ(plain.states, std::vector<int>{0});
    EXPECT_TRUE(derived.states.empty());
    // Two registrations mean two calls in a single pass, so one check leaves two entries.
    EXPECT_EQ(twice.enables.size(), 2u);

    // Both tables hold 401 with opposite answers, so the values that arrive show which validator
    // was taken. Tag 702 is known to the second one alone and has to pass the first.
    TableValidator first, second;
    first.answers = {{401, {true, true}}};
    second.answers = {{401, {false, false}}, {702, {true, false}}};
    m_application->_addCheckCommandObserver(first);
    m_application->_addCheckCommandObserver(second);
    m_application->_checkCommandUI(nullptr);
    // The first validator's true wins over the second one's false for 401, and the plain control
    // also gets the checked state; the derived one on the same tag is enabled without receiving a
    // state.
    EXPECT_EQ(plain.enables.back(), true);
    EXPECT_EQ(plain.states.back(), 1);
    EXPECT_EQ(derived.enables.back(), true);
    EXPECT_TRUE(derived.states.empty());
    EXPECT_EQ(twice.enables.back(), true);
    EXPECT_EQ(other.enables.back(), false); // nobody took 999
    EXPECT_EQ(first.asked, (std::vector<int>{401, 702, 999}));  // ascending tags
    EXPECT_EQ(second.asked, (std::vector<int>{702, 999}));     // 401 was taken by the first

    // One removal takes away one of the two registrations, so one observer remains for 702.
    m_application->_removeCommandObserver(twice);
    EXPECT_EQ(m_application->observerCount(702), 1u);
    {
        // This control goes out of scope without being removed first, which raises the count to 2
        // and has to bring it back to 1 by itself.
        RecordingControl gone(702);
        m_application->_addCommandObserver(gone);
        EXPECT_EQ(m_application->observerCount(702), 2u);
    }
    EXPECT_EQ(m_application->observerCount(702), 1u); // a destroyed control is skipped and dropped
    // A pass after the destruction shows that the registry no longer reaches for the control that
    // is gone.
    m_application->_checkCommandUI(nullptr);
}

// Event rules ------------------------------------------------------------------------------------------

HmApplication::Event Click(void* window)
{
    HmApplication::Event event;
    event.type = HmApplication::Event::leftMouseDown;
    event.window = window;
    return event;
}

// Builds a key press with just the fields the rules look at. The characters are given without
// modifiers, so Command-C arrives as "c" with the command flag beside it.
HmApplication::Event Key(void* window, int keyCode, unsigned long modifiers = 0, const char* characters = "")
{
    HmApplication::Event event;
    event.type = HmApplication::Event::keyDown;
    event.window = window;
    event.keyCode = keyCode;
    event.modifierFlags = modifiers;
    event.charactersIgnoringModifiers = characters;
    return event;
}

// Plays the window system and the focused text view at once: with text set it hands itself out as
// the text responder, without it there is none. Both kinds of call land in the same list.
struct RecordingEvents final : HmEventEnvironment, HmEventEnvironment::TextResponder
{
    void* key = nullptr;
    bool text = false;
    long selection = 0;
    std::vector<std::string> calls;
    bool isKeyWindow(void* window) override { return window == key; }
    void makeKeyAndSend(void* window) override
    {
        // The window really becomes the key one, so a later question about it is answered with
        // yes; the loop below therefore resets key before each row.
        key = window;
        calls.push_back("key+click");
    }
    HmEventEnvironment::TextResponder* keyTextResponder() override { return text ? this : nullptr; }
    long selectedLength() override { return selection; }
    void copy() override { calls.push_back("copy"); }
    void cut() override { calls.push_back("cut"); }
    void paste() override { calls.push_back("paste"); }
};

TEST_F(Application, EventRules)
{
    RecordingEvents events;
    m_application->setEventEnvironment(&events);
    m_application->setMainWindow(&m_window, nullptr);
    // The two numbers are used for their addresses alone, as two distinct window identities.
    int panel = 0, main = 0;
    events.key = &main;
    using E = HmApplication::Event;
    constexpr unsigned long shift = 0x20000, command = HmApplication::kCommandKeyMask;
    struct Case
    {
        const char* name;
        E event;
        bool text = false;
        long selection = 0;
        bool hasDocument = true;
        bool sheet = false;
        // The expected result of sendEvent: true lets the event go on to its normal handling,
        // false means the rule has dealt with it. It has no default, so a row must state it.
        bool passOn;
        std::vector<std::string> calls;
        std::vector<std::string> windowCalls;
        int unselects = 0;
    };
    // The rows come in pairs that change one condition. Copy with three characters selected calls
    // copy and stops the event; with nothing selected it stops the event without a call; outside a
    // text view it passes on. An upper-case "C" is accepted as well.
    const Case cases[] = {
        {"click into a non-key panel", Click(&panel), false, 0, true, false, false, {"key+click"}, {}},
        {"click into the key window", Click(&main), false, 0, true, false, true, {}, {}},
        {"tab", Key(&main, 48), false, 0, true, false, true, {}, {"hide"}},
        {"tab with a sheet", Key(&main, 48), false, 0, true, true, true, {}, {}},
        {"escape", Key(&main, 53), false, 0, true, false, true, {}, {}, 1},
        {"escape without a document", Key(&main, 53), false, 0, false, false, true, {}, {}, 0},
        {"shift-escape", Key(&main, 53, shift), false, 0, true, false, true, {}, {}, 0},
        {"copy with nothing selected", Key(&main, 8, command, "c"), true, 0, true, false, false, {}, {}},
        {"copy", Key(&main, 8, command, "C"), true, 3, true, false, false, {"copy"}, {}},
        {"cut with nothing selected", Key(&main, 7, command, "x"), true, 0, true, false, false, {}, {}},
        {"paste", Key(&main, 9, command, "v"), true, 0, true, false, false, {"paste"}, {}},
        {"select all goes to the menus", Key(&main, 0, command, "a"), true, 0, true, false, true, {}, {}},
        {"copy outside a text view", Key(&main, 8, command, "c"), false, 0, true, false, true, {}, {}},
    };
    for (const Case& c : cases)
    {
        // The recordings and the state are set afresh for each row, so a call left over from the
        // row before cannot satisfy or spoil a check.
        events.key = &main;
        events.calls.clear();
        events.text = c.text;
        events.selection = c.selection;
        m_window.calls.clear();
        m_window.sheet = c.sheet;
        m_controller.hasDocument = c.hasDocument;
        m_controller.document.unselects = 0;
        EXPECT_EQ(m_application->sendEvent(c.event), c.passOn) << c.name;
        EXPECT_EQ(events.calls, c.calls) << c.name;
        EXPECT_EQ(m_window.calls, c.windowCalls) << c.name;
        EXPECT_EQ(m_controller.document.unselects, c.unselects) << c.name;
    }

    // A modal session leaves the palettes alone; the key still goes on.
    bool ran = false;
    // The script runs inside the modal session that RunModal starts further down. The ran flag is
    // checked afterwards because the expectations in here would pass unnoticed if the script were
    // not called.
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        m_window.calls.clear();
        EXPECT_TRUE(m_application->sendEvent(Key(&main, 48)));
        EXPECT_TRUE(m_window.calls.empty());
        ran = true;
        run.GetPanel()->StopModal(0);
    });
    auto modal = plat::Panel::Create("Modal", {0, 0, 100, 100}, "");
    modal->RunModal();
    EXPECT_TRUE(ran);
}

// Open requests ----------------------------------------------------------------------------------------

TEST_F(Application, OpenRequestsSelectTheFirstNewTabAndWaitForModalSessions)
{
    // Time moves just through Advance, so the replay of waiting requests happens at points the
    // test chooses.
    plat::ManualTimers timers;
    m_controller.document.tabs = 1;
    // One open tab plus two files gives three tabs. The first new one has index 1, the old tab
    // count, and is the one selected and read.
    EXPECT_TRUE(m_application->_doOpenFiles({"/p/b.ZRW", "/p/c.ZRW"}));
    EXPECT_EQ(m_controller.document.tabs, 3);
    EXPECT_EQ(m_controller.readOnOpenDuringOpen, std::vector<int>{0}); // tabs only, nothing read
    // The flag is back at 1 after the call, although it was 0 while the tabs were being opened;
    // later opens read their files again.
    EXPECT_EQ(g_readOnOpen.load(), 1);
    EXPECT_EQ(m_controller.document.selections, (std::vector<std::pair<long, bool>>{{1, true}}));

    // Requests during a modal session are opened once it has ended, in order.
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        // False tells the caller that the request was put aside; the files are opened by a timer
        // later on.
        EXPECT_FALSE(m_application->_doOpenFiles({"/p/d.ZRW"}));
        EXPECT_FALSE(m_application->_doOpenFiles({"/p/e.ZRW"}));
        timers.Advance(std::chrono::milliseconds(100)); // the replay looks while the session still runs
        run.GetPanel()->StopModal(0);
    });
    auto modal = plat::Panel::Create("Modal", {0, 0, 100, 100}, "");
    modal->RunModal();
    // The replay that fired during the session opened nothing: the one open is still the request
    // from the start, and both later ones are waiting.
    EXPECT_EQ(m_controller.opened.size(), 1u);
    EXPECT_EQ(m_application->pendingOpenRequests(), 2u);
    // The next tick after the session empties the queue. The requests stay separate calls in the
    // order they came, so entry 1 is d and entry 2 is e.
    timers.Advance(std::chrono::milliseconds(100));
    ASSERT_EQ(m_controller.opened.size(), 3u);
    EXPECT_EQ(m_controller.opened[1], std::vector<std::string>{"/p/d.ZRW"});
    EXPECT_EQ(m_controller.opened[2], std::vector<std::string>{"/p/e.ZRW"});
    EXPECT_EQ(m_application->pendingOpenRequests(), 0u);
}

// The bridge and the prompts -----------------------------------------------------------------------------

TEST_F(Application, OnlyPromptTypesAreBridgedAndTheAnswerIsAlwaysNo)
{
    auto& queue = plat::MainThreadQueue::Instance();
    // The range reaches past the bridged types on both sides, so 0, 2 and 6 show that other
    // notifications post nothing.
    for (long type = 0; type <= 6; ++type)
    {
        XpSharedPtr<HfNotificationWithPrompt> notification(new TypedNotification(type));
        notification->SetPromptType(static_cast<hfNotificationPromptType>(xfPromptButtonOK));
        // The difference is compared and not the total, because earlier rows leave their prompts
        // waiting in the queue.
        const std::size_t before = queue.PendingCount();
        EXPECT_FALSE(m_delegate->PostNotification(notification));
        const bool bridged = type == 1 || type == 3 || type == 4 || type == 5;
        EXPECT_EQ(queue.PendingCount() - before, bridged ? 1u : 0u) << type;
    }
    // One click for each bridged type, 1, 3, 4 and 5. Nothing was shown while posting, since the
    // prompts appear when the queue is delivered below.
    AnswerPrompts({"m_buttonOk", "m_buttonOk", "m_buttonOk", "m_buttonOk"});
    plat::Application::ProcessEvents();
    // Goes on until the queue is empty, so prompts that ProcessEvents did not deliver are shown as
    // well before they are counted.
    while (queue.DispatchOne())
    {
    }
    EXPECT_EQ(m_shownPrompts.size(), 4u);
}

TEST_F(Application, TickedPromptsAreAnsweredWithoutADialog)
{
    struct Case
    {
        long promptType;
        long answer;
    };
    // With several buttons in the type the agreeing one is chosen: Yes before No, OK before
    // Cancel, Yes to all before No. No is given where it stands beside Cancel, and Cancel where it
    // is the sole button.
    const Case cases[] = {
        {xfPromptButtonYes | xfPromptButtonNo, xfPromptButtonYes},
        {xfPromptButtonCancel, xfPromptButtonCancel},
        {xfPromptButtonOK | xfPromptButtonCancel, xfPromptButtonOK},
        {xfPromptButtonNo | xfPromptButtonCancel, xfPromptButtonNo},
        {xfPromptButtonYesToAll | xfPromptButtonNo, xfPromptButtonYesToAll},
    };
    // The key is built by the dialog's own function, so the test sets the same flag that ticking
    // the box for this signature would.
    plat::Defaults::Standard().SetBool(MessageDialogController::CheckFlagsKey("Ticked"), true);
    for (const Case& c : cases)
    {
        XpSharedPtr<HfNotificationWithPrompt> prompt(new TypedNotification(3));
        prompt->SetPromptType(static_cast<hfNotificationPromptType>(c.promptType));
        prompt->SetCheckSignature("Ticked");
        // The answer is there as soon as the call returns, which is why the complete code can be
        // read straight away.
        m_delegate->_processWaitableNotify(prompt);
        EXPECT_EQ(prompt->GetCompleteCode(), c.answer) << c.promptType;
    }
    EXPECT_TRUE(m_shownPrompts.empty());

    // Without a signature, or with one not ticked, the dialog shows; its close box answers Cancel.
    AnswerPrompts({"m_buttonNo", "close"});
    // Answers are used up in order: the first prompt is clicked with No and the second is closed,
    // so the first expects No and the second Cancel.
    for (const char* signature : {"", "NotTicked"})
    {
        XpSharedPtr<HfNotificationWithPrompt> prompt(new TypedNotification(3));
        prompt->SetPromptType(static_cast<hfNotificationPromptType>(xfPromptButtonYes | xfPromptButtonNo));
        prompt->SetCheckSignature(signature);
        prompt->SetMessage("asked");
        m_delegate->_processWaitableNotify(prompt);
        EXPECT_EQ(prompt->GetCompleteCode(), *signature ? xfPromptButtonCancel : xfPromptButtonNo) << signature;
    }
    EXPECT_EQ(m_shownPrompts, (std::vector<std::string>{"asked", "asked"}));
}

// A desktop quit ends the prompt on the screen as its close box would (Cancel, whatever its buttons);
// without a prompt shown it does nothing.
TEST_F(Application, ADesktopQuitEndsTheShownPromptWithTheCloseBoxAnswer)
{
    // Called with no prompt on the screen, so this line passes by doing nothing.
    m_delegate->endShownPromptForQuit();
    // The script ends the prompt from inside its own modal run, as a quit arriving at that moment
    // would, and clicks no button.
    plat::ModalScript::Set([this](plat::ModalRun&) { m_delegate->endShownPromptForQuit(); });
    // The first two types offer no Cancel button, and Cancel is still the answer; the result does
    // not depend on the buttons shown.
    for (long type : {long(xfPromptButtonOK), long(xfPromptButtonYes | xfPromptButtonNo),
                      long(xfPromptButtonYes | xfPromptButtonNo | xfPromptButtonCancel)})
    {
        XpSharedPtr<HfNotificationWithPrompt> prompt(new TypedNotification(3));
        prompt->SetPromptType(static_cast<hfNotificationPromptType>(type));
        prompt->SetMessage("asked");
        m_delegate->_processWaitableNotify(prompt);
        EXPECT_EQ(prompt->GetCompleteCode(), xfPromptButtonCancel) << type;
    }
}

// Close all and quit -----------------------------------------------------------------------------------

TEST_F(Application, CloseAllAsksAboutTheCurrentFile)
{
    struct Case
    {
        const char* name;
        // The count decides whether Yes to all is offered: with 2 edited files the button shows,
        // with 1 it does not.
        long edited;          // files with unsaved edits
        bool currentEdited;
        int othersAnswer;     // the last answer the other tabs' questions left
        bool othersClosed;
        std::vector<const char*> buttons;
        bool writeResult;
        std::size_t questions;
        bool yesToAll;        // the question offered Yes to all
        std::size_t writes;
        int empties;
    };
    // A row reads from state to outcome. In "save fails" the Yes leads to one write, the write
    // returns false, and the document is not emptied, so edits are kept. In "cancelled on another
    // tab" the others did not close, so nothing is asked, written or emptied here.
    const Case cases[] = {
        {"two edited, yes to all answered before", 2, true, 16, true, {}, true, 0, false, 1, 1},
        {"two edited, asked here", 2, true, 0, true, {"m_buttonYesToAll"}, true, 1, true, 1, 1},
        {"one edited, no", 1, true, 0, true, {"m_buttonNo"}, true, 1, false, 0, 1},
        {"one edited, yes", 1, true, 0, true, {"m_buttonYes"}, true, 1, false, 1, 1},
        {"one edited, cancel", 1, true, 0, true, {"m_buttonCancel"}, true, 1, false, 0, 0},
        {"one edited, close box", 1, true, 0, true, {"close"}, true, 1, false, 0, 0},
        {"save fails", 1, true, 0, true, {"m_buttonYes"}, false, 1, false, 1, 0},
        {"not edited", 0, false, 0, true, {}, true, 0, false, 0, 1},
        {"cancelled on another tab", 2, true, 2, false, {}, true, 0, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Clearing the prompts also restarts the answers at the first button, because
        // AnswerPrompts uses their count as its index.
        m_shownPrompts.clear();
        m_yesToAllShown.clear();
        m_framework.edited = c.edited;
        m_controller.document = StandInDocument();
        m_controller.document.summary.edited = c.currentEdited;
        m_controller.document.writeResult = c.writeResult;
        m_controller.closeOthersAnswer = c.othersAnswer;
        m_controller.closeOthersResult = c.othersClosed;
        AnswerPrompts(c.buttons);
        m_delegate->receiveCloseAllDocuments(nullptr);
        EXPECT_EQ(m_shownPrompts.size(), c.questions) << c.name;
        // The first entry may be read only if there is one, and rows without a question have none.
        if (!m_shownPrompts.empty())
        {
            EXPECT_NE(m_shownPrompts[0].find("a.ZRW"), std::string::npos) << c.name;
            EXPECT_EQ(m_yesToAllShown[0], c.yesToAll) << c.name;
        }
        EXPECT_EQ(m_controller.document.writes.size(), c.writes) << c.name;
        EXPECT_EQ(m_controller.document.empties, c.empties) << c.name;
    }
}

TEST_F(Application, QuitWaitsForEveryDocumentToClose)
{
    m_framework.documents = 1;
    m_framework.edited = 1;
    m_controller.document.summary.edited = true;
    AnswerPrompts({"m_buttonCancel"});
    // Cancelling the save question stops the quit as a whole: terminate returns false, the counter
    // stays at 0 and the document is left in place.
    EXPECT_FALSE(m_application->terminate(nullptr));
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(m_controller.document.empties, 0);

    m_controller.document.summary.edited = false;
    m_framework.documents = 0; // the close emptied the last tab
    EXPECT_TRUE(m_application->terminate(nullptr));
    EXPECT_EQ(m_terminations, 1);
}

TEST_F(Application, TheFirstQuitWritesTheConfiguration)
{
    const std::string path = ApplicationController::configurationPath(false);
    ASSERT_FALSE(path.empty());
    // The path follows the configuration folder that m_env set for this fixture, so nothing
    // outside the test's folder is written.
    EXPECT_EQ(path, m_folder.Path("config") + "/Mireal Converter KX/3.0/config.xml");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Starting with no file is a normal case and does not create one; the list of applications is
    // simply empty.
    m_delegate->applicationWillFinishLaunching(); // no file: the framework's defaults
    EXPECT_EQ(HfGetApplication()->GetConfiguration()->GetRegisteredApplicationCount(), 0);
    RegisterApplications(1);
    m_delegate->applicationWillTerminate();
    ASSERT_TRUE(std::filesystem::exists(path));

    // The list in memory is emptied before loading, so the single entry found afterwards can come
    // just from the file.
    RegisterApplications(0);
    HfGetApplication()->LoadApplicationSettings(path.c_str());
    EXPECT_EQ(HfGetApplication()->GetConfiguration()->GetRegisteredApplicationCount(), 1);
}

// Validation and menus ---------------------------------------------------------------------------------

TEST_F(Application, DelegateRules)
{
    m_application->setMainWindow(&m_window, nullptr);
    m_framework.documents = 1;
    m_framework.mode = 1;
    m_window.windowType = 2;
    m_window.hidden = true;
    struct Case
    {
        int tag;
        bool answer, enabled, checked;
    };
    // Rows with the answer false are tags the delegate declines, so enabled and checked keep the
    // starting values true and false. A true answer with enabled false, as for 210 and 211, is a
    // rule that switches the command off.
    const Case cases[] = {
        {201, true, true, false},  {204, true, true, false},  {205, true, true, false},
        {210, true, false, false}, {211, true, false, false}, {401, true, true, true},
        {601, true, true, false},  {602, true, true, true},   {603, true, true, false},
        {702, true, true, false},  {704, true, true, true},   {716, true, true, true},
        {1901, true, true, false}, {1912, true, true, true},  {1910, true, true, false},
        {206, false, true, false}, {703, true, true, false},   {10005, true, true, false},
    };
    for (const Case& c : cases)
    {
        // The outputs start as enabled and unchecked, the reverse of what a disabling rule writes,
        // so a rule that did not write would be noticed.
        bool enabled = true, checked = false;
        EXPECT_EQ(m_delegate->_validateCommandUI(nullptr, c.tag, &enabled, &checked), c.answer) << c.tag;
        EXPECT_EQ(enabled, c.enabled) << c.tag;
        EXPECT_EQ(checked, c.checked) << c.tag;
    }
    // With a second file open 211 becomes available; one file was not enough in the table above.
    m_framework.documents = 2;
    bool enabled = true, checked = false;
    m_delegate->_validateCommandUI(nullptr, 211, &enabled, &checked);
    EXPECT_TRUE(enabled);
    // The palette command 702 depends on a current document and not on the number of files, so
    // losing the document alone disables it.
    m_controller.hasDocument = false;
    m_delegate->_validateCommandUI(nullptr, 702, &enabled, &checked);
    EXPECT_FALSE(enabled);
    // Close, like close-all, needs an open file.
    m_framework.documents = 0;
    m_delegate->_validateCommandUI(nullptr, 10005, &enabled, &checked);
    EXPECT_FALSE(enabled);

    // In a modal session every tag is the delegate's and disabled; registered controls follow.
    m_delegate->applicationWillFinishLaunching();
    // Outside a modal session the delegate declines 206 and the controller's rule enables it. That
    // makes it a good witness: it can be disabled only if the delegate takes the tag away during
    // the session.
    RecordingControl control(206, true);
    m_application->_addCommandObserver(control);
    m_controller.rules = {{206, {true, false}}};
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        // The tags mix one the delegate has a rule for, one it declines otherwise, and 5555, which
        // appears in no rule of this test.
        for (int tag : {201, 206, 1913, 5555})
        {
            bool e = true, ch = false;
            EXPECT_TRUE(m_delegate->_validateCommandUI(nullptr, tag, &e, &ch)) << tag;
            EXPECT_FALSE(e) << tag;
        }
        m_application->_checkCommandUI(nullptr);
        EXPECT_EQ(control.enables.back(), false);
        run.GetPanel()->StopModal(0);
    });
    auto modal = plat::Panel::Create("Modal", {0, 0, 100, 100}, "");
    modal->RunModal();
    // Nothing is re-enabled by the end of the session itself; the next check brings the
    // controller's answer back.
    m_application->_checkCommandUI(nullptr);
    EXPECT_EQ(control.enables.back(), true); // the document controller's rule once the session is over
}

TEST_F(Application, MainMenuIsTitledFromTheStringTables)
{
    plat::Menu bar = m_delegate->mainMenu();
    ASSERT_EQ(bar.ItemCount(), 8);
    EXPECT_EQ(bar.ItemAt(0).Title(), "Mireal Converter KX");
    EXPECT_EQ(bar.ItemAt(4).Tag(), toolMenu);
    struct Case
    {
        long top, item;
        const char* key;
        long tag;
    };
    // The positions count separators too, so inserting an item moves the rows below it. A tag of 0
    // marks an item that is no command, such as Edit's settings entry, which opens a submenu.
    const Case cases[] = {
        {0, 8, "Menu/MainQuit", quit},        {1, 13, "Menu/FileCloseAll", fileCloseAll},
        {1, 6, "Menu/FileSave", fileSave},    {2, 3, "Menu/EditSettings", 0},
        {3, 15, "Menu/ViewColorSpace", 0},    {4, 2, "Menu/ToolSelectArea", toolSelectArea},
        {4, 6, "Menu/ToolSendApplication", toolSendTo}, {7, 0, "Menu/HelpDisplayHelp", help},
    };
    for (const Case& c : cases)
    {
        const plat::MenuItem item = bar.ItemAt(c.top).Submenu().ItemAt(c.item);
        // Comparing with the string table alone would also pass if both sides were empty, so the
        // next check asks for a text as well.
        EXPECT_EQ(item.Title(), std::string(HfFindString(c.key).GetBuffer())) << c.key;
        EXPECT_FALSE(item.Title().empty()) << c.key;
        EXPECT_EQ(item.Tag(), c.tag) << c.key;
    }
    // Follows the settings entry from the table, item 3 of the Edit menu, into its submenu and
    // finds the paste command second.
    EXPECT_EQ(bar.ItemAt(2).Submenu().ItemAt(3).Submenu().ItemAt(1).Tag(), editSettingsPaste);
    EXPECT_TRUE(bar.ItemAt(1).Submenu().ItemAt(11).IsSeparator());

    // The keys of the common commands; the print item has its own tag.
    EXPECT_EQ(bar.ItemAt(0).Submenu().ItemWithTag(quit).KeyEquivalent(), "Ctrl+Q");
    EXPECT_EQ(bar.ItemAt(1).Submenu().ItemWithTag(fileSave).KeyEquivalent(), "Ctrl+S");
    EXPECT_EQ(bar.ItemAt(1).Submenu().ItemWithTag(filePrint).KeyEquivalent(), "Ctrl+P");
    EXPECT_EQ(bar.ItemAt(2).Submenu().ItemWithTag(editRedo).KeyEquivalent(), "Ctrl+Shift+Z");
    EXPECT_EQ(bar.ItemAt(1).Submenu().ItemWithTag(fileExport).KeyEquivalent(), "");
}

TEST_F(Application, SendToItemsFollowTheRegisteredApplications)
{
    const std::string placeholder = HfFindString("Menu/ToolSendApplication").GetBuffer();
    RegisterApplications(2);
    m_delegate->_updateMenuBar();
    const std::string sendTo = HfFindString("Strings/SendTo").GetBuffer();
    // The title helper replaces the two characters at the position of "%s"; without the marker,
    // find would return npos and replace would throw, so the test stops here instead.
    ASSERT_NE(sendTo.find("%s"), std::string::npos);
    auto title = [&](const char* name) {
        std::string t = sendTo;
        return t.replace(t.find("%s"), 2, name);
    };
    // The tags count up from 604 in the order of registration, so App0 is 604 and App1 is 605; the
    // tag alone tells which application is meant.
    EXPECT_EQ(SendToItems(), (std::vector<std::pair<long, std::string>>{{604, title("App0")}, {605, title("App1")}}));
    EXPECT_TRUE(ToolMenu().ItemWithTag(toolSelectClear)); // its tag is in the range, the item stays

    RegisterApplications(0);
    m_delegate->_updateMenuBar();
    // With nothing registered a disabled placeholder takes the first tag, 604, so the menu keeps
    // its entry.
    EXPECT_EQ(SendToItems(), (std::vector<std::pair<long, std::string>>{{604, placeholder}}));
    EXPECT_FALSE(ToolMenu().ItemWithTag(toolSendTo).IsEnabled());

    // More than five, rebuilt again and again: never a duplicate.
    RegisterApplications(7);
    for (int i = 0; i < 3; ++i)
        m_delegate->_updateMenuBar();
    // Three rebuilds with seven applications would leave up to 21 items if the old ones were not
    // taken out first. Seven items with tags 604 to 610 show that they were.
    const auto items = SendToItems();
    ASSERT_EQ(items.size(), 7u);
    for (long i = 0; i < 7; ++i)
        EXPECT_EQ(items[i].first, 604 + i);
}

// Commands ---------------------------------------------------------------------------------------------

TEST_F(Application, ToolCommandsSelectTheToolbarItemSetTheModeAndRevalidate)
{
    m_application->setMainWindow(&m_window, nullptr);
    m_delegate->applicationWillFinishLaunching();
    RecordingControl hand(toolHand, true), zoom(toolZoom, true);
    m_application->_addCommandObserver(hand);
    m_application->_addCommandObserver(zoom);
    // From the menu, as a user chooses it.
    m_delegate->mainMenu().ItemWithTag(toolMenu).Submenu().ItemWithTag(toolZoom).Trigger();
    // The choice in the menu does three things at once: it stores mode 1, selects the toolbar item
    // and validates again, since both controls already have their new state without a check being
    // asked for here.
    EXPECT_EQ(m_framework.mode, 1);
    EXPECT_EQ(m_window.selectedToolbarItems, std::vector<std::string>{"ID_TOOL_ZOOM"});
    EXPECT_EQ(zoom.states.back(), 1);
    EXPECT_EQ(hand.states.back(), 0);
    // The area tool comes in between, so the last selected toolbar item is shown to follow the
    // latest command.
    m_delegate->receiveToolSelectArea(nullptr);
    m_delegate->receiveToolHand(nullptr);
    EXPECT_EQ(m_window.selectedToolbarItems.back(), "ID_TOOL_HAND");
    // Changed elsewhere: the next validation follows.
    m_framework.mode = 1;
    // A change of mode behind the delegate's back reaches the controls when the next check runs,
    // not before.
    m_application->_checkCommandUI(nullptr);
    EXPECT_EQ(zoom.states.back(), 1);
    EXPECT_EQ(hand.states.back(), 0);
}

TEST_F(Application, PalettesPopUpReachesTheWindowController)
{
    struct Case
    {
        long group;
        long chosen;
        std::vector<std::string> calls;
        std::vector<int> opened;
    };
    // Two outcomes are possible: navigation and information are toggled through a call of their
    // own, while the other palettes are opened by tag. Exactly one of the two lists is filled in
    // each row.
    const Case cases[] = {
        {palettesMenu1, paletteHistogram, {}, {703}},
        {palettesMenu1, paletteNavigation, {"navigation"}, {}},
        {palettesMenu1, paletteInformation, {"information"}, {}},
        {palettesMenu2, paletteDevelopment1, {}, {1701}},
        {palettesMenu2, paletteDevelopment2, {}, {1702}},
        {palettesMenu2, paletteDevelopment3, {}, {1703}},
        {palettesMenu2, paletteToneCurve, {}, {714}},
        {palettesMenu3, paletteVersionStack, {}, {719}},
    };
    std::vector<long> shownTags;
    plat::ViewPoint shownAt;
    long choose = 0;
    // Takes the place of the pop-up on the screen: it records the tags and the position offered
    // and returns the item the test wants chosen, so no menu has to be clicked.
    const plat::PopUpMenuAnswerer previous =
        plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint at) {
            shownTags.clear();
            for (long i = 0; i < menu.ItemCount(); ++i)
                shownTags.push_back(menu.ItemAt(i).Tag());
            shownAt = at;
            return menu.ItemWithTag(choose);
        });
    m_application->setMainWindow(&m_window, nullptr);
    for (const Case& c : cases)
    {
        m_window.calls.clear();
        m_window.opened.clear();
        choose = c.chosen;
        m_delegate->receiveShowPalettesMenu(HmSender{c.group, 100, 50});
        EXPECT_EQ(m_window.calls, c.calls) << c.chosen;
        EXPECT_EQ(m_window.opened, c.opened) << c.chosen;
    }
    EXPECT_EQ(shownAt.x, 54);
    choose = 0;
    m_delegate->receiveShowPalettesMenu(HmSender{palettesMenu2, 0, 0});
    EXPECT_EQ(shownTags, (std::vector<long>{1701, 1702, 1703, 714}));
    // An unknown group gives a menu without items. The four tags of the previous menu are gone,
    // and they are cleared inside the answerer alone, so the pop-up was still asked for.
    m_delegate->receiveShowPalettesMenu(HmSender{1234, 0, 0});
    EXPECT_TRUE(shownTags.empty());

    // No main window: nothing.
    m_application->setMainWindow(nullptr, nullptr);
    m_window.opened.clear();
    choose = paletteHistogram;
    // The answerer would choose the histogram again, so the empty list is due to the missing
    // window and not to a missing choice.
    m_delegate->receiveShowPalettesMenu(HmSender{palettesMenu1, 0, 0});
    EXPECT_TRUE(m_window.opened.empty());
    // The answerer refers to local variables of this test, so it must be replaced before they go
    // out of scope.
    plat::SetPopUpMenuAnswerer(previous);
}

TEST_F(Application, SettingsHelpAndBrowser)
{
    m_application->setMainWindow(&m_window, nullptr);
    m_delegate->receiveApplicationSettings(nullptr); // no dialog: nothing
    EXPECT_TRUE(m_window.calls.empty());
    // A result of 0 leaves the toolbar alone. A result of 1 below counts as accepted and has the
    // items remade first and updated after that, an order the comparison fixes.
    m_delegate->setSettingsDialogRunner([] { return 0L; });
    m_delegate->receiveApplicationSettings(nullptr);
    EXPECT_TRUE(m_window.calls.empty());
    m_delegate->setSettingsDialogRunner([] { return 1L; });
    m_delegate->receiveApplicationSettings(nullptr);
    EXPECT_EQ(m_window.calls, (std::vector<std::string>{"remake", "update"}));

    // Help is offered only with a page to show.
    const auto helpEnabled = [this] {
        bool enabled = true, checked = false;
        m_delegate->_validateCommandUI(nullptr, HmCommandTag::help, &enabled, &checked);
        return enabled;
    };
    // Asked again after the file is written, the same question gets the other answer, so the page
    // is looked for at each validation and not remembered from the start.
    EXPECT_FALSE(helpEnabled());
    m_delegate->receiveHelp(nullptr); // no help file among the resources
    EXPECT_TRUE(m_workspace.opened.empty());
    std::filesystem::create_directories(m_folder.Path("Resources/Help"));
    ASSERT_TRUE(xptest::WriteFile(m_folder.Path("Resources/Help/MRCKXv3_Help.html"), "<html></html>"));
    EXPECT_TRUE(helpEnabled());
    m_delegate->receiveHelp(nullptr);
    EXPECT_EQ(m_workspace.opened, std::vector<std::string>{m_folder.Path("Resources/Help/MRCKXv3_Help.html")});

    m_delegate->receiveLaunchGallerio(nullptr);
    ASSERT_EQ(m_workspace.launched.size(), 1u);
    // Compares the last part of the path alone, because the folder in front of it depends on where
    // the program lies.
    EXPECT_EQ(std::filesystem::path(m_workspace.launched[0]).filename(), "MirealGallerioKX");
}

// The image-editor search ------------------------------------------------------------------------------

// The desktop's application folders, each desktop entry found by its name; the real workspace answers.
TEST_F(Application, ImageEditorSearch)
{
    const std::string home = m_folder.Path("xdg/home"), first = m_folder.Path("xdg/first"),
                      second = m_folder.Path("xdg/second");
    // An empty optional means the variable was not set. The end of the test needs that difference
    // to decide between setting it back and removing it.
    struct Variable
    {
        const char* name;
        std::optional<std::string> was;
    } variables[] = {{"XDG_DATA_HOME", {}}, {"XDG_DATA_DIRS", {}}};
    for (Variable& v : variables)
        if (const char* value = std::getenv(v.name))
            v.was = value;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The doubled colon leaves an empty element between the two folders. It has to be skipped: the
    // result holds the home folder first, then the two named ones, each with "/applications"
    // added.
    setenv("XDG_DATA_DIRS", (first + "::" + second).c_str(), 1);
    EXPECT_EQ(ApplicationController::desktopApplicationFolders(),
              (std::vector<std::string>{home + "/applications", first + "/applications", second + "/applications"}));
    m_delegate->setApplicationsFolders(ApplicationController::desktopApplicationFolders());
    plat::ApplicationWorkspace::SetShared(nullptr);
    // Writes a minimal desktop entry, creating the folders on the way, so a row may also place one
    // in a subfolder.
    auto entry = [](const std::string& folder, const std::string& relative) {
        const std::string path = folder + "/applications/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(xptest::WriteFile(path, "[Desktop Entry]\nType=Application\nExec=true %f\n"));
        return path;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries; // folder, file under its "applications"
        const char* answer; // the alert's button outlet; null: no question expected
        const char* messageKey;
        std::vector<std::string> registered;
        std::vector<std::string> paths; // the registered entries' files
    };
    // Folder order matters more than the order in a row: the entry in home wins over one of the
    // same name in second, although second is listed first. A row without an answer expects that
    // no alert appears, because none of its files counts as an editor.
    const Case cases[] = {
        {"variant only", {{second, "Photoshop Elements 6.desktop"}}, "default", "Messages/FoundPhotoshopElements",
         {"Photoshop Elements 6"}, {second + "/applications/Photoshop Elements 6.desktop"}},
        {"updater, help, other kinds and subfolders never offered",
         {{home, "Photoshop Updater.desktop"}, {first, "Photoshop Help.desktop"}, {home, "Other.desktop"},
          {home, "Photoshop CS.txt"}, {home, "Photoshop CS/x.desktop"}, {first, "wine/Photoshop CS.desktop"}},
         nullptr, nullptr, {}, {}},
        {"the first folder's entry hides a later one of the same name",
         {{second, "Photoshop CS.desktop"}, {home, "Photoshop CS.desktop"}}, "default", "Messages/FoundPhotoshop",
         {"Photoshop CS"}, {home + "/applications/Photoshop CS.desktop"}},
        {"editor and variant, both registered",
         {{first, "Photoshop CS.desktop"}, {second, "Photoshop Elements.desktop"}}, "default",
         "Messages/FoundPhotoshop", {"Photoshop CS", "Photoshop Elements"},
         {first + "/applications/Photoshop CS.desktop", second + "/applications/Photoshop Elements.desktop"}},
        {"answered no", {{home, "Photoshop CS.desktop"}}, "alternate", "Messages/FoundPhotoshop", {}, {}},
    };
    for (const Case& c : cases)
    {
        // Files from the row before would be found again, so the folder tree is removed and
        // rebuilt for each row.
        std::filesystem::remove_all(m_folder.Path("xdg"));
        for (const auto& [folder, relative] : c.entries)
            entry(folder, relative);
        RegisterApplications(0);
        // A finished search leaves this flag set, and a set flag prevents the next one; without
        // the reset just the first row would search.
        plat::Defaults::Standard().SetBool("CheckPhotoshop", false);
        std::vector<std::string> messages;
        plat::ModalScript::Set([&](plat::ModalRun& run) {
            // The text is read before the click, because the click ends the alert.
            messages.push_back(LabelText(Outlet(run, "message")));
            QTest::mouseClick(Outlet(run, c.answer), Qt::LeftButton);
        });
        m_delegate->_checkPhotoshop();
        // Rows with an answer expect one alert and stop if there is none, as its text is read
        // next. When both an editor and a variant are found, one question covers the two.
        if (c.answer)
        {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0], std::string(HfFindString(c.messageKey).GetBuffer())) << c.name;
        }
        else
        {
            EXPECT_TRUE(messages.empty()) << c.name;
        }
        HfConfiguration* configuration = HfGetApplication()->GetConfiguration();
        std::vector<std::string> registered, paths;
        // Names and paths are gathered in the order of registration, and each new entry must also
        // carry the same export presets: type 3, colour space 1, 16 bits and quality 3.
        for (long i = 0; i < configuration->GetRegisteredApplicationCount(); ++i)
        {
            HfExportParameters& parameters = configuration->GetRegisteredApplication(i);
            registered.push_back(parameters.GetName().GetBuffer());
            paths.push_back(parameters.GetPath().GetBuffer());
            EXPECT_EQ(static_cast<long>(parameters.GetType()), 3);
            EXPECT_EQ(static_cast<long>(parameters.GetColorSpace()), 1);
            EXPECT_EQ(parameters.GetBitCount(), 16);
            EXPECT_EQ(static_cast<long>(parameters.GetQuality()), 3);
        }
        EXPECT_EQ(registered, c.registered) << c.name;
        EXPECT_EQ(paths, c.paths) << c.name;
        // The flag is set after every row, also where nothing was found or the answer was no. An
        // unset flag would read as false here.
        EXPECT_TRUE(plat::Defaults::Standard().GetBool("CheckPhotoshop").value_or(false)) << c.name;
    }

    // Once run, never again.
    plat::ModalScript::Clear();
    // This entry would match if a search ran. The script was cleared, so nothing stands ready to
    // answer an alert, and the flag left by the last row has to stop the search.
    entry(home, "Photoshop Later.desktop");
    m_delegate->_checkPhotoshop();

    // The fixture's workspace goes back in place, so TearDown finds the state it expects before
    // restoring the earlier one.
    plat::ApplicationWorkspace::SetShared(&m_workspace);
    for (const Variable& v : variables)
    {
        // A variable that was absent is removed and not set to an empty text, since the two are
        // different to code that looks for it.
        if (v.was)
            setenv(v.name, v.was->c_str(), 1);
        else
            unsetenv(v.name);
    }
}

// Start ------------------------------------------------------------------------------------------------

TEST_F(Application, AwakeRegistersDefaultsWithoutOverridingAndIsOnce)
{
    plat::Defaults& defaults = plat::Defaults::Standard();
    // Both values come from the awakening in SetUp, since the test itself has set nothing up to
    // this point.
    EXPECT_EQ(defaults.GetBool("NSNavLastUserSetHideExtensionButtonState"), false);
    EXPECT_EQ(defaults.GetBool("NSDisabledCharacterPaletteMenuItem"), true);
    // The value is turned round by hand, then a second controller is awakened. Registered defaults
    // only fill gaps, so the stored false has to survive.
    defaults.SetBool("NSDisabledCharacterPaletteMenuItem", false);
    ApplicationController again(*m_application, &m_controller);
    again.awakeFromNib();
    EXPECT_EQ(defaults.GetBool("NSDisabledCharacterPaletteMenuItem"), false);
    // The same pointer before and after a second awakening shows that the development view is made
    // once and kept.
    HfViewDevelopment* view = m_application->getHfViewDevelopment();
    ASSERT_NE(view, nullptr);
    m_application->awakeFromNib();
    EXPECT_EQ(m_application->getHfViewDevelopment(), view);
    EXPECT_FALSE(m_application->isTiger());
    m_application->setDelegate(m_delegate.get());

    // The about panel carries the converter's own name.
    m_application->orderFrontStandardAboutPanel(nullptr);
    ASSERT_NE(m_application->aboutPanel(), nullptr);
    EXPECT_EQ(m_application->aboutPanel()->Title(), "Mireal Converter KX");
    EXPECT_TRUE(m_application->aboutPanel()->IsVisible());
    // The label is found through the native widget by its object name, so the test checks the text
    // really displayed and not just the title.
    const QWidget* name = static_cast<QWidget*>(m_application->aboutPanel()->NativeHandle())
                              ->findChild<QWidget*>(QStringLiteral("applicationName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString().toStdString(), "Mireal Converter KX");
}

} // namespace

namespace
{

// The key rules ahead of the windows: Tab toggles the palettes and still reaches the window, Escape
// clears the selection, and Ctrl-C in a text field with nothing selected reaches no menu item.
TEST_F(Application, KeyRulesRunAheadOfTheWindows)
{
    m_application->setMainWindow(&m_window, nullptr);
    m_application->installKeyRules();
    // Real widgets are used here, because the installed rules act on the toolkit's own key events;
    // EventRules calls sendEvent directly.
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    second->move(0, 40);
    int copies = 0;
    // An action with Ctrl+C on the window plays the menu item. It would count if the key got
    // through as a shortcut.
    auto* copy = new QAction(&window);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QObject::connect(copy, &QAction::triggered, [&] { ++copies; });
    window.addAction(copy);
    window.show();
    window.activateWindow();
    first->setFocus();
    // Focus and shortcuts depend on an active window, so the test stops here if the desktop does
    // not activate it; the checks below would say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // One key press must do both: toggle the palettes once and, as the window's normal handling,
    // move the focus from the first field to the second.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"hide"});
    EXPECT_TRUE(second->hasFocus()); // the window still had the key
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(m_controller.document.unselects, 1);
    // With Shift held, Escape does not clear the selection, so the count stays at 1.
    QTest::keyClick(second, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(m_controller.document.unselects, 1);
    // The field is empty, so nothing is selected. The key is consumed by the rule and the action
    // is not triggered.
    QTest::keyClick(second, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 0);
}

// A left click into a palette that is not key makes it key and acts on its control with the same click.
TEST_F(Application, AClickIntoAPaletteThatIsNotKeyMakesItKeyAndActs)
{
    m_application->installKeyRules();
    // The tool window stands from x 500 on and the main window ends at 400, so neither covers the
    // other and the click lands on the button.
    QWidget main, palette(nullptr, Qt::Tool);
    main.setGeometry(100, 100, 300, 200);
    palette.setGeometry(500, 100, 150, 100);
    auto* button = new QPushButton("Reset", &palette);
    button->setGeometry(10, 10, 80, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    palette.show();
    // The main window is shown and activated last, so the palette is not the active window when
    // the click comes; otherwise the rule would not be tested.
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one click: it was neither used up by the activation nor delivered twice.
    EXPECT_EQ(clicks, 1);
    // Activation is reported by the window system with a delay, so this is polled and not checked
    // once.
    QTRY_VERIFY(palette.isActiveWindow());
}

} // namespace

namespace
{

// Two files forwarded by a second launch while one is open: two tabs, the first new one read.
TEST_F(Application, FilesForwardedByASecondLaunchOpenInTheRunningOne)
{
    const std::string socket = m_folder.Path("converter.open");
    // The first to take the socket becomes the listener; it brings no files of its own.
    ASSERT_EQ(m_delegate->listenForOpenRequests(socket, {}), plat::OpenRequestChannel::Role::listening);
    m_controller.document.tabs = 1;
    // A second channel on the same socket plays the second launch. It finds a listener, hands over
    // its files and opens nothing itself, which is why its callback may be null.
    plat::OpenRequestChannel second(socket);
    EXPECT_EQ(second.ListenOrForward({"/p/b.ZRW", "/p/c.ZRW"}, nullptr), plat::OpenRequestChannel::Role::forwarded);
    // The request arrives through the main-thread queue after a delay, so the queue is served
    // until it is there. The wait is bounded: 500 rounds of 2 ms, a little over one second.
    for (int i = 0; i < 500 && m_controller.opened.empty(); ++i)
    {
        plat::MainThreadQueue::Instance().DispatchOne();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(m_controller.opened.size(), 1u);
    EXPECT_EQ(m_controller.opened[0], (std::vector<std::string>{"/p/b.ZRW", "/p/c.ZRW"}));
    // The same outcome as a direct open of two files: one tab becomes three, and index 1, the
    // first new one, is selected and read.
    EXPECT_EQ(m_controller.document.tabs, 3);
    EXPECT_EQ(m_controller.document.selections, (std::vector<std::pair<long, bool>>{{1, true}}));
}

} // namespace

namespace
{

// Every key the application's menus, prompts and commands name has a text; the format keys take one
// string.
TEST_F(Application, EveryKeyHasItsText)
{
    const char* keys[] = {
        "Strings/ApplicationName", "Strings/Yes", "Strings/No", "Strings/SendTo", "Strings/WarnModified",
        "Messages/FoundPhotoshop", "Messages/FoundPhotoshopElements", "Messages/NotDisplayedAgain",
        "Warnings/Platform/NotSupportedPlatform", "Strings/PaletteTitle/Histogram", "Strings/PaletteTitle/Navigator",
        "Strings/PaletteTitle/Information", "Strings/PaletteTitle/Development1", "Strings/PaletteTitle/Development2",
        "Strings/PaletteTitle/Development3", "Strings/PaletteTitle/ToneCurve", "Strings/PaletteTitle/VersionStack",
        "Menu/MainAbout", "Menu/MainSettings", "Menu/MainHide", "Menu/MainHideOther", "Menu/MainShowAll",
        "Menu/MainQuit", "Menu/FileTop", "Menu/FileOpen", "Menu/FileCollection", "Menu/FileRecent",
        "Menu/FileRecentClear", "Menu/FileExport", "Menu/FileSave", "Menu/FileSaveAs", "Menu/FilePrevPicture",
        "Menu/FileNextPicture", "Menu/FileClose", "Menu/FileCloseAll", "Menu/FileClosePrint", "Menu/EditTop",
        "Menu/EditUndo", "Menu/EditRedo", "Menu/EditSettings", "Menu/EditSettingsCopy", "Menu/EditSettingsPaste",
        "Menu/EditSettingsSave", "Menu/EditSettingsLoad", "Menu/EditSettingsDisplay", "Menu/EditRotateLeft",
        "Menu/EditRotateRight", "Menu/EditTrim", "Menu/ViewTop", "Menu/ViewTool", "Menu/ViewZoomIn",
        "Menu/ViewZoomOut", "Menu/ViewZoomFit", "Menu/ViewZoom100", "Menu/ViewTwoPane", "Menu/ViewSync",
        "Menu/ViewSyncBefore", "Menu/ViewSyncAfter", "Menu/ViewBlackOver", "Menu/ViewWhiteOver",
        "Menu/ViewOutOfBounds", "Menu/ViewColorAspect", "Menu/ViewColorSpace", "Menu/ViewColorSpaceSRGB",
        "Menu/ViewColorSpaceAdobeRGB", "Menu/ViewColorSpaceWideGamutRGB", "Menu/ToolTop", "Menu/ToolHand",
        "Menu/ToolZoom", "Menu/ToolSelectArea", "Menu/ToolSelectClear", "Menu/ToolSendApplication",
        "Menu/PaletteTop", "Menu/PaletteInformation", "Menu/PaletteNavigation", "Menu/PaletteSidebar",
        "Menu/PaletteSidebarRight", "Menu/PaletteSidebarLeft", "Menu/PaletteSidebarHide", "Menu/PaletteHideAll",
        "Menu/PaletteReset", "Menu/WindowTop", "Menu/WindowMinimize", "Menu/WindowZoom", "Menu/HelpTop",
        "Menu/HelpDisplayHelp",
    };
    // The key is added to the message, so a failure names the text that is missing and the loop
    // goes on to the rest.
    for (const char* key : keys)
        EXPECT_FALSE(std::string(HfFindString(key).GetBuffer()).empty()) << key;
    EXPECT_EQ(std::string(HfFindString("Strings/ApplicationName").GetBuffer()), "Mireal Converter KX");
    for (const char* key : {"Strings/SendTo", "Strings/WarnModified"})
    {
        const std::string text = HfFindString(key).GetBuffer();
        EXPECT_NE(text.find("%s"), std::string::npos) << key;
        // The first and the last percent sign are the same one, so the text has a single marker; a
        // second one would have no argument to take.
        EXPECT_EQ(text.find('%'), text.rfind('%')) << key; // one conversion
        // After the argument is filled in no percent sign may be left, which shows that the marker
        // was really replaced.
        EXPECT_EQ(std::string(HfFindStringWithArgs(key, "X").GetBuffer()).find("%"), std::string::npos) << key;
    }
}

// Prompts and progress from both dispatch threads at once: exactly the prompt types are posted, each
// keeps its notification alive until it is delivered, and delivery answers them all.
TEST_F(Application, BridgeStormPostsExactlyThePrompts)
{
    // Ticking the signature beforehand lets the delivery answer thousands of prompts without a
    // dialog.
    plat::Defaults::Standard().SetBool(MessageDialogController::CheckFlagsKey("Storm"), true);
    auto& queue = plat::MainThreadQueue::Instance();
    // Whatever earlier work left in the queue is delivered first, so the difference measured below
    // belongs to the storm.
    while (queue.DispatchOne())
    {
    }
    const std::size_t before = queue.PendingCount();
    constexpr int kEach = 5000;
    // Each thread fills its own list, so the lists need no lock.
    std::vector<XpSharedPtr<HfNotificationWithPrompt>> kept[2];
    auto storm = [&](int thread) {
        for (int i = 0; i < kEach; ++i)
        {
            // The thread number shifts the types by one, so at the same step the two threads post
            // different kinds.
            XpSharedPtr<HfNotificationWithPrompt> notification(new TypedNotification((i + thread) % 7));
            notification->SetPromptType(static_cast<hfNotificationPromptType>(xfPromptButtonOK));
            notification->SetCheckSignature("Storm");
            m_delegate->PostNotification(notification);
            // Type 3 is kept to check its answer later. The other notifications are dropped right
            // here, so the queue has to keep the prompts among them alive by itself.
            if ((i + thread) % 7 == 3)
                kept[thread].push_back(notification);
        }
    };
    std::thread a(storm, 0), b(storm, 1);
    // Both threads must have ended before the queue is counted and the lists are read.
    a.join();
    b.join();
    // The expected number uses the same formula as the storm. In 5000 steps there are 714 full
    // rounds of seven with 4 prompts each, 2856, and the two steps left over add one: 2857 for
    // each thread and 5714 in total.
    std::size_t prompts = 0;
    for (int thread = 0; thread < 2; ++thread)
        for (int i = 0; i < kEach; ++i)
        {
            const long type = (i + thread) % 7;
            prompts += type == 1 || type == 3 || type == 4 || type == 5;
        }
    EXPECT_EQ(queue.PendingCount() - before, prompts);
    while (queue.DispatchOne())
    {
    }
    // Once the queue is empty, each kept prompt must have been answered with OK, the button it
    // offered.
    for (auto& list : kept)
        for (auto& notification : list)
            EXPECT_EQ(notification->GetCompleteCode(), xfPromptButtonOK);
    EXPECT_TRUE(m_shownPrompts.empty());
}

} // namespace

namespace
{

// A request that arrives while the save question of close all waits is opened after the answer, not
// under the waiting close.
TEST_F(Application, ARequestDuringTheSaveQuestionWaitsForTheAnswer)
{
    plat::ManualTimers timers;
    m_framework.edited = 1;
    m_controller.document.summary.edited = true;
    // Starts at a value the check cannot accept, so a script that did not run would be noticed.
    std::size_t openedDuringQuestion = 99;
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        // The request comes while the save question is up, which is a modal run like any other, so
        // it is put aside and reported with false.
        EXPECT_FALSE(m_application->_doOpenFiles({"/p/late.ZRW"}));
        openedDuringQuestion = m_controller.opened.size();
        QTest::mouseClick(Outlet(run, "m_buttonNo"), Qt::LeftButton);
    });
    m_delegate->receiveCloseAllDocuments(nullptr);
    // Zero opens during the question and one emptied document after it: the close finished
    // completely before the new file had its turn.
    EXPECT_EQ(openedDuringQuestion, 0u);
    EXPECT_EQ(m_controller.document.empties, 1);
    EXPECT_TRUE(m_controller.opened.empty());
    // The waiting request is opened by the timer, so time has to move on after the close.
    timers.Advance(std::chrono::milliseconds(100));
    ASSERT_EQ(m_controller.opened.size(), 1u);
    EXPECT_EQ(m_controller.opened[0], std::vector<std::string>{"/p/late.ZRW"});
}

} // namespace

namespace
{

// Without a framework yet, the delegate starts it as the converter's, over the program's string tables.
class ApplicationStart : public hftest::ApplicationTest
{
};

TEST_F(ApplicationStart, TheDelegateStartsTheConvertersFramework)
{
    // The program's real string tables are put among the test's resources, as the application name
    // is read from them below; a table already there is replaced.
    for (const char* table : {"Strings.xml", "Strings_GA.xml"})
        std::filesystem::copy_file(std::string(XP_SOURCE_RESOURCES_DIR) + "/" + table,
                                   m_folder.Path(std::string("Resources/") + table),
                                   std::filesystem::copy_options::overwrite_existing);
    plat::Application::Ensure();
    // The test means nothing if a framework is already running, so this is a condition for going
    // on.
    ASSERT_EQ(HfGetApplication(), nullptr);
    // Set to the other kind on purpose: Converter can be read back afterwards just if the delegate
    // has set it.
    HfSetProgramKind(HfProgramKind::Browser);
    StandInDocumentController controller;
    {
        // The inner block ends the delegate and then the application before the deferred deletes
        // are delivered, while the controller they use still exists.
        HmApplication application;
        ApplicationController delegate(application, &controller);
        delegate.awakeFromNib();
        application.awakeFromNib();
        ASSERT_NE(HfGetApplication(), nullptr);
        EXPECT_EQ(HfGetProgramKind(), HfProgramKind::Converter);
        EXPECT_NE(application.getHfViewDevelopment(), nullptr);
        EXPECT_NE(delegate.viewDeveloper(), nullptr);
        EXPECT_EQ(std::string(HfFindString("Strings/ApplicationName").GetBuffer()), "Mireal Converter KX");
    }
    plat::Application::DeliverDeferredDeletes();
}

} // namespace

namespace
{

// Menus validate as they open: the delegate's items by its rules, the documents' through the document
// controller, the send-to placeholder never.
// Menu items have no target of their own: the application's router takes them. While the current
// document holds its link it performs and validates undo; without it undo goes to the forwarder. The
// delegate's own items stay the delegate's whoever else is linked.
// The Palette menu's floating palettes and Edit's saved settings reach the window controller; the
// application menu's Hide is enabled while Hide Others and Show All, which no desktop here does, are not.
// Open Recent lists the files still there, newest first and bounded; a choice opens through the open
// path, a file gone by then leaves the list; Clear Menu empties it.
TEST_F(Application, PaletteItemsWindowItemsAndOpenRecent)
{
    // Opening the native menu makes it validate and fill itself; hiding it at once keeps the test
    // from waiting for a choice.
    const auto show = [](const plat::Menu& menu) {
        auto* native = static_cast<QMenu*>(menu.NativeHandle());
        native->popup(QPoint(0, 0));
        native->hide();
    };
    m_application->setMainWindow(&m_window, nullptr);
    const plat::Menu bar = m_delegate->mainMenu();
    const plat::Menu palette = bar.ItemAt(5).Submenu();
    show(palette);
    // Each item is enabled after the menu was opened and hands its own tag to the window
    // controller, so tag and opened palette must agree.
    for (const long tag : {paletteHistogram, paletteDevelopment1, paletteDevelopment2, paletteDevelopment3})
    {
        EXPECT_TRUE(palette.ItemWithTag(tag).IsEnabled()) << tag;
        m_window.opened.clear();
        palette.ItemWithTag(tag).Trigger();
        EXPECT_EQ(m_window.opened, std::vector<int>{static_cast<int>(tag)}) << tag;
    }
    const plat::Menu settings = bar.ItemAt(2).Submenu().ItemAt(3).Submenu();
    m_window.opened.clear();
    settings.ItemWithTag(editParameterPool).Trigger();
    EXPECT_EQ(m_window.opened, std::vector<int>{editParameterPool});
    m_controller.document.valid = false;
    // The menu has to be opened again, because the change in the document shows when the items are
    // next validated.
    show(settings);
    EXPECT_FALSE(settings.ItemWithTag(editParameterPool).IsEnabled()) << "no picture to apply settings to";
    m_controller.document.valid = true;

    const plat::Menu application = bar.ItemAt(0).Submenu();
    show(application);
    EXPECT_TRUE(application.ItemWithTag(hideApplication).IsEnabled());
    EXPECT_FALSE(application.ItemWithTag(hideOthers).IsEnabled());
    EXPECT_FALSE(application.ItemWithTag(showAll).IsEnabled());
    EXPECT_EQ(bar.ItemAt(1).Submenu().ItemAt(1).Tag(), launchBrowser) << "Open Collection starts the browser";

    // The list is cleared first, so the order and the count below come from the twelve files noted
    // here.
    HmRecentDocuments::Clear();
    std::vector<std::string> files;
    // The names contain an ampersand, which menus treat in a special way, and the files really
    // exist, since the menu leaves out those that do not.
    for (int i = 0; i < 12; ++i)
    {
        files.push_back(m_folder.Path("f" + std::to_string(i) + " & co.ZRW"));
        std::ofstream(files.back()) << "x";
        HmRecentDocuments::Note(files.back());
    }
    // As a file opens: listed at once, in the defaults' file soon after.
    const auto inFile = [] {
        // A second Defaults object on the same domain reads the stored file afresh; the shared one
        // would show the value in memory and hide that nothing was written yet.
        plat::Defaults reread(plat::Defaults::GetDomain());
        const std::vector<std::string> list =
            reread.GetStringArray(HmRecentDocuments::kKey).value_or(std::vector<std::string>());
        return list.empty() ? std::string() : list.front();
    };
    const std::string written = plat::Defaults::Standard().FilePath();
    {
        // The defaults' writer waits for this lock: the note must not. The store stays locked by the
        // writer meanwhile, so it is read only after.
        const int held = ::open((written + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        // While this exclusive lock is held the writer cannot finish. NoteSoon must return all the
        // same, and the file still has f11, the last one noted before, at the front.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        HmRecentDocuments::NoteSoon(files[5]);
        EXPECT_EQ(inFile(), files[11]);
        ::close(held);
    }
    // The list in memory has moved f5 to the front already, before the file follows.
    EXPECT_EQ(HmRecentDocuments::Documents().front(), files[5]);
    // The write happens in the background, so events are served until the file shows f5. Thirty
    // seconds is the upper bound and not the expected time.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         inFile() != files[5] && std::chrono::steady_clock::now() < until;)
    {
        plat::Application::ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(inFile(), files[5]);
    // Noted again as its read follows its tab: the file is not written anew.
    struct stat before = {};
    // The inode serves as the mark of the file: replacing it with a newly written one would change
    // the number, so an equal number after the second note means it was left alone.
    ASSERT_EQ(::stat(written.c_str(), &before), 0);
    HmRecentDocuments::NoteSoon(files[5]);
    plat::Application::ProcessEvents();
    struct stat after = {};
    ASSERT_EQ(::stat(written.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(inFile(), files[5]);
    // This file is in the list but no longer on the disk, which lets the menu below show that it
    // is passed over.
    std::filesystem::remove(files[10]);
    const plat::Menu recent = bar.ItemAt(1).Submenu().ItemAt(2).Submenu();
    const auto titles = [&] {
        // The menu is opened before it is read, because its entries are made at that moment.
        // Reading stops at the clear command, and separators are skipped.
        show(recent);
        std::vector<std::string> shown;
        for (long i = 0; i < recent.ItemCount() && recent.ItemAt(i).Tag() != recentClear; ++i)
            if (!recent.ItemAt(i).IsSeparator())
                shown.push_back(recent.ItemAt(i).Title());
        return shown;
    };
    // A single ampersand would mark a shortcut letter in a menu title, so the file name's "&" is
    // expected doubled.
    const auto title = [&](int i) { return m_folder.Path("f" + std::to_string(i) + " && co.ZRW"); };
    // Of the twelve files noted, f0 and f1 have fallen out at the limit of ten. The list is 5, 11,
    // 10, 9, 8, 7, 6, 4, 3, 2, and without the deleted f10 nine titles remain.
    EXPECT_EQ(titles(), (std::vector<std::string>{title(5), title(11), title(9), title(8), title(7), title(6),
                                                  title(4), title(3), title(2)}));
    EXPECT_TRUE(recent.ItemWithTag(recentClear).IsEnabled());
    m_controller.opened.clear();
    // Item 0 is f5, so item 1 is f11; the path opened has the single ampersand of the real name
    // and not the title's.
    recent.ItemAt(1).Trigger();
    ASSERT_EQ(m_controller.opened.size(), 1u);
    EXPECT_EQ(m_controller.opened[0], std::vector<std::string>{files[11]});
    // The file is removed after the menu was filled, so item 2 still stands for f9 and the check
    // has to happen at the time of the choice.
    std::filesystem::remove(files[9]);
    recent.ItemAt(2).Trigger();
    EXPECT_EQ(m_controller.opened.size(), 1u) << "a file gone since is not opened";
    const std::vector<std::string> kept = HmRecentDocuments::Documents();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), files[9]), 0) << "and leaves the list";
    // Ten entries less f9 make nine. The missing f10 is still counted, since it was hidden in the
    // menu and not taken from the list.
    EXPECT_EQ(kept.size(), 9u);

    recent.ItemWithTag(recentClear).Trigger();
    EXPECT_TRUE(HmRecentDocuments::Documents().empty());
    EXPECT_TRUE(titles().empty());
    // With nothing listed there is nothing to clear, so the command is disabled after the menu was
    // opened again.
    EXPECT_FALSE(recent.ItemWithTag(recentClear).IsEnabled());
}

TEST_F(Application, MenuItemsGoThroughTheApplicationsRouter)
{
    // Answers for undo alone and decides by canUndo whether it is available, so the test can tell
    // its answers from those of the document controller.
    struct Document final : HmActionResponder
    {
        bool respondsToAction(long tag) override { return tag == editUndo; }
        void performAction(long tag, const HmSender&) override { performed.push_back(tag); }
        bool validateAction(long, bool* checked) override
        {
            *checked = false;
            return canUndo;
        }
        std::vector<long> performed;
        bool canUndo = false;
    } document;
    std::vector<long> forwarded;
    m_delegate->setCommandForwarder([&forwarded](long tag) { forwarded.push_back(tag); });
    HmActionRouter& router = m_application->actionRouter();
    // The delegate has put itself into the router when it was awakened; the test adds the
    // document's link and nothing else.
    EXPECT_EQ(router.responder(HmActionRouter::delegate), static_cast<HmActionResponder*>(m_delegate.get()));
    router.setResponder(HmActionRouter::currentDocument, &document);

    plat::Menu edit;
    const plat::Menu bar = m_delegate->mainMenu();
    // The Edit menu is found through its undo command and not by position, so added menus do not
    // disturb the test.
    for (long i = 0; i < bar.ItemCount(); ++i)
        if (bar.ItemAt(i).Submenu() && bar.ItemAt(i).Submenu().ItemWithTag(editUndo))
            edit = bar.ItemAt(i).Submenu();
    ASSERT_TRUE(edit);
    const auto validate = [&edit] {
        auto* native = static_cast<QMenu*>(edit.NativeHandle());
        native->popup(QPoint(0, 0));
        native->hide();
    };
    // The controller's rule would enable undo, while the document starts by refusing it. A
    // disabled item therefore proves that the document is asked first.
    m_controller.rules = {{editUndo, {true, false}}};
    validate();
    EXPECT_FALSE(edit.ItemWithTag(editUndo).IsEnabled()) << "the document's answer, not the controller's";
    document.canUndo = true;
    validate();
    EXPECT_TRUE(edit.ItemWithTag(editUndo).IsEnabled());
    edit.ItemWithTag(editUndo).Trigger();
    EXPECT_EQ(document.performed, std::vector<long>{editUndo});
    EXPECT_TRUE(forwarded.empty());

    // The document is still linked but does not answer for the tool, so the command goes on to the
    // delegate, which sets mode 1, and the forwarder stays unused.
    ToolMenu().ItemWithTag(toolZoom).Trigger();
    EXPECT_EQ(m_framework.mode, 1);
    EXPECT_TRUE(forwarded.empty());

    // With the link gone nobody in the chain answers for undo, so the same item now reaches the
    // forwarder and the document's count stays at one.
    router.setResponder(HmActionRouter::currentDocument, nullptr);
    edit.ItemWithTag(editUndo).Trigger();
    EXPECT_EQ(forwarded, std::vector<long>{editUndo});
    EXPECT_EQ(document.performed.size(), 1u);
    validate();
    EXPECT_TRUE(edit.ItemWithTag(editUndo).IsEnabled()) << "the document controller validates again";
}

// What the palettes ask of the application object through its interface: the development view it made,
// and their command buttons, which have no target and go through the router.
TEST_F(Application, PalettesReachTheViewAndTheRouterThroughTheInterface)
{
    // The palettes know the application through this interface, so the calls are made on the base
    // type to go the same way.
    HmApplicationServices& services = *m_application;
    ASSERT_NE(m_application->getHfViewDevelopment(), nullptr);
    EXPECT_EQ(services.getHfViewDevelopment(), m_application->getHfViewDevelopment());
    EXPECT_EQ(services.isTiger(), m_application->isTiger());

    // Takes zoom in and declines the rest, so the second command below has to pass it by.
    struct Window final : HmActionResponder
    {
        bool respondsToAction(long tag) override { return tag == viewZoomIn; }
        void performAction(long tag, const HmSender&) override { performed.push_back(tag); }
        std::vector<long> performed;
    } window;
    m_application->actionRouter().setResponder(HmActionRouter::windowController, &window);
    // Two commands, two takers: zoom in ends at the window, the zoom tool runs on to the delegate,
    // whose mode 1 shows that it arrived.
    services._performCommand(viewZoomIn);
    services._performCommand(toolZoom);
    EXPECT_EQ(window.performed, std::vector<long>{viewZoomIn});
    EXPECT_EQ(m_framework.mode, 1);
    // The window is a local variable and the application outlives it, so the link is taken out
    // before the window goes.
    m_application->actionRouter().setResponder(HmActionRouter::windowController, nullptr);
}

TEST_F(Application, MenusValidateAsTheyOpen)
{
    // A single open file allows closing but gives previous and next nowhere to go, which the first
    // checks below expect.
    m_framework.documents = 1;
    // The controller refuses save and permits export, two opposite answers that the delegate has
    // no rule for, so the items show that its table was consulted.
    m_controller.rules = {{fileSave, {false, false}}, {fileExport, {true, false}}};
    plat::Menu file = m_delegate->mainMenu().ItemAt(1).Submenu();
    auto* native = static_cast<QMenu*>(file.NativeHandle());
    native->popup(QPoint(0, 0));
    native->hide();
    EXPECT_FALSE(file.ItemWithTag(filePrevious).IsEnabled());
    EXPECT_FALSE(file.ItemWithTag(fileNext).IsEnabled());
    EXPECT_TRUE(file.ItemWithTag(fileCloseAll).IsEnabled());
    EXPECT_TRUE(file.ItemWithTag(fileClose).IsEnabled());
    EXPECT_FALSE(file.ItemWithTag(fileSave).IsEnabled());
    EXPECT_TRUE(file.ItemWithTag(fileExport).IsEnabled());
    EXPECT_FALSE(file.ItemWithTag(fileSaveAs).IsEnabled()); // nobody's tag

    // The Tool menu is rebuilt first. No application is registered, so its send-to entry is the
    // placeholder, which stays disabled even when the menu validates.
    m_delegate->_updateMenuBar();
    m_framework.mode = 2;
    plat::Menu tools = ToolMenu();
    auto* toolsNative = static_cast<QMenu*>(tools.NativeHandle());
    toolsNative->popup(QPoint(0, 0));
    toolsNative->hide();
    EXPECT_FALSE(tools.ItemWithTag(toolSendTo).IsEnabled());
    // Mode 2 belongs to the area tool, so that item is ticked and the hand is not; opening the
    // menu was enough to bring the marks up to date.
    EXPECT_EQ(tools.ItemWithTag(toolSelectArea).State(), plat::MenuItemState::on);
    EXPECT_EQ(tools.ItemWithTag(toolHand).State(), plat::MenuItemState::off);
}

} // namespace
