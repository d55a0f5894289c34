// The document's edit and view actions and its validation of command tags, over generated camera and
// JPEG files read into a converter-kind framework; history pop-ups answered by script.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HfCommand.h"
#include "HfConverterCommands.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "HmActionRouter.h"
#include "HmApplication.h"
#include "HmApplicationInterfaces.h"
#include "HmDevSettingsFile.h"
#include "HmDocument.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Menu.h"
#include "plat/Pasteboard.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

namespace
{

using hftest::S;

// A history entry of a given code whose undo and redo only leave a trace.
class CodeCommand : public HfCommand
{
public:
    // The log may be null, in which case undo and redo leave no trace. The pointer is kept and not
    // copied, so every command of a test writes to the same list in the order it runs.
    CodeCommand(XpSharedPtr<HfDocument> document, hfNotificationCode code, std::vector<std::string>* log)
        : HfCommand(std::move(document)), m_code(code), m_log(log)
    {
    }
    hfNotificationCode GetId() const override { return m_code; }
    long Redo() override { return trace("redo"); }
    long Undo() override { return trace("undo"); }
    // Does nothing, as the tests put these commands straight into the history without executing
    // them.
    long Execute() override { return 0; }
    // Declines to merge, so each pushed command stays an entry of its own and the tests can count
    // them one by one.
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }

private:
    long trace(const char* what)
    {
        // An entry reads like "undo 10033", the direction followed by the code, which lets a test
        // check both which commands ran and in what order.
        if (m_log != nullptr)
            m_log->push_back(std::string(what) + " " + std::to_string(m_code));
        return 0;
    }
    hfNotificationCode m_code;
    // Not owned. The fixture's TearDown releases the document, and with it the history holding
    // these commands, before the list is destroyed.
    std::vector<std::string>* m_log;
};

// Counts requests to revalidate the commands: each call stores its sender, so a test can tell how
// often the document asked and for whom. There is no main window and no current document to be had
// from it.
class Services : public HmApplicationServices
{
public:
    void _checkCommandUI(void* sender) override { senders.push_back(sender); }
    HmMainWindowController* mainWindowController() override { return nullptr; }
    HmDocumentActions* currentDocument() override { return nullptr; }
    std::vector<void*> senders;
};

// One line of a history pop-up. The defaulted comparison lets a whole menu be checked as a vector,
// and PrintTo gives GoogleTest a readable form when that check fails.
struct Entry
{
    std::string title;
    long tag;
    bool operator==(const Entry&) const = default;
};
// GoogleTest finds this by argument-dependent lookup from its templates; the attribute keeps the
// compiler quiet if no use is seen in this file.
[[maybe_unused]] void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << "{\"" << entry.title << "\", " << entry.tag << "}";
}

// Each test gets a new, still empty HmDocument, a recorder for revalidation requests and a general
// pasteboard that offers no types. Tests open a file when they need one, call the document's
// actions, then compare the history, the view settings and the answers for command tags.
class DocumentActions : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        // SetUp names hftest::ApplicationTest and not the direct base, and TearDown names the same
        // level. The two have to stay paired if either changes.
        hftest::ApplicationTest::SetUp();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        // Set before the document is created, so that its requests to revalidate reach m_services
        // from the start. Only the address is handed over, which is why TearDown clears it while
        // the fixture still exists.
        HmSetApplicationServices(&m_services);
        // Paste depends on what the general pasteboard offers, so a type declared by another test
        // must not carry over.
        plat::GeneralPasteboard()->DeclareTypes({});
        m_document = HmDocument::init();
    }
    void TearDown() override
    {
        // The answerer goes first: the lambdas installed by the tests capture locals by reference,
        // and these are gone by now.
        plat::SetPopUpMenuAnswerer(nullptr);
        // The document is closed and released while the application services are still set, so a
        // request it makes on the way out has a receiver. Pending events are handled only after
        // that, before the base is torn down.
        m_document->close();
        m_document.reset();
        plat::SetGeneralPasteboard(nullptr);
        HmSetApplicationServices(nullptr);
        plat::Application::ProcessEvents();
        hftest::ApplicationTest::TearDown();
    }

    // A camera file with versions 0, 1 and 2; version 2, the current one, is edited.
    void OpenRaw()
    {
        const std::string path = m_folder.Path("A.ZRW");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(96, 64, 48, 32);
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        ASSERT_TRUE(m_document->readFromFile(path, ""));
    }
    void OpenJpeg()
    {
        const std::string path = m_folder.Path("B.JPG");
        const rawfixture::Bytes bytes = rawfixture::SolidJpeg(64, 48, {10, 20, 30});
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        // Opening a JPEG can bring up a prompt. The answer is scripted before the read, as there
        // would be nobody to press the button during it.
        m_answerer.Answer(S(HfFindString("Messages/DocumentRead/OpenJPEGFileAtFirst")), xfPromptButtonOK);
        ASSERT_TRUE(m_document->readFromFile(path, ""));
    }
    // Dereferences the document's shared pointer and returns a copy, so it needs an opened
    // document. History() may return a reference even though this copy is temporary, because
    // m_document keeps the framework document alive.
    XpSharedPtr<HfDocument> Hf() { return *m_document->GetHfDocumentPtr(); }
    HfCommandHistory& History() { return *Hf()->GetCommandHistory(); }
    void Push(hfNotificationCode code)
    {
        // The command goes into the history without being executed, so the image and the settings
        // stay as they were and only the count and the names change.
        History().AddCommand(XpSharedPtr<HfCommand>(new CodeCommand(Hf(), code, &m_log)));
    }
    static std::string Command(long code)
    {
        // Names are stored under the code less 10000: 10011 is looked up as "11" in "Commands".
        return S(HfFindString("Commands", std::to_string(code - 10000).c_str()));
    }

    struct Answer
    {
        bool answered;
        bool enabled;
        bool checked;
    };
    // Asked as the callers ask: enabled set, checked clear.
    Answer Validate(int tag)
    {
        // Begins as not answered, enabled and unchecked. A rule that leaves a flag alone therefore
        // reports enabled or unchecked, which the expected rows have to allow for.
        Answer answer{false, true, false};
        answer.answered = m_document->_validateCommandUI(nullptr, tag, &answer.enabled, &answer.checked);
        return answer;
    }
    // The tags a validation row table covers, each with what the document must answer.
    struct Row
    {
        int tag;
        bool enabled;
        bool checked;
    };
    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows)
        {
            // The tag is added to the failure message, since one call checks many rows with the
            // same three lines.
            SCOPED_TRACE(row.tag);
            const Answer answer = Validate(row.tag);
            EXPECT_TRUE(answer.answered);
            EXPECT_EQ(answer.enabled, row.enabled);
            EXPECT_EQ(answer.checked, row.checked);
        }
    }

    // Pops the history up from a sender at (100, 200); the entries, where it opened, and the entry
    // tagged `choose` chosen (0: none).
    std::vector<Entry> PopUp(bool redo, long choose = 0)
    {
        std::vector<Entry> entries;
        // Put back to (-1, -1) on each call, so a position of -1 afterwards means that no menu was
        // opened.
        m_popUpAt = {-1, -1};
        // The answerer refers to this call's locals. It runs while the action below is in progress
        // and must not be called after PopUp returns; the next PopUp replaces it and TearDown
        // removes it.
        plat::SetPopUpMenuAnswerer(
            [&](const plat::Menu& menu, plat::ViewPoint at)
            {
                m_popUpAt = at;
                EXPECT_EQ(menu.Title(), "");
                for (long i = 0; i < menu.ItemCount(); ++i)
                {
                    const plat::MenuItem item = menu.ItemAt(i);
                    EXPECT_TRUE(item.KeyEquivalent().empty());
                    entries.push_back({item.Title(), item.Tag()});
                }
                // A default MenuItem stands for closing the menu without a choice, so with 0 the
                // history is only listed and nothing is undone or redone.
                return choose != 0 ? menu.ItemWithTag(choose) : plat::MenuItem();
            });
        HmSender sender;
        sender.frameX = 100;
        sender.frameY = 200;
        if (redo)
            m_document->receiveEditMultiRedo(sender);
        else
            m_document->receiveEditMultiUndo(sender);
        return entries;
    }

    Services m_services;
    std::unique_ptr<HmDocument> m_document;
    std::vector<std::string> m_log;
    plat::ViewPoint m_popUpAt{-1, -1};
};

// Edit actions ---------------------------------------------------------------------------------------

TEST_F(DocumentActions, UndoPopUpListsTheTenNewestAndAnEntryUndoesAsManySteps)
{
    OpenRaw();
    // Twelve commands, two more than the pop-up lists, so the cut at ten shows.
    const std::vector<long> codes = {10006, 10007, 10008, 10009, 10010, 10011,
                                     10013, 10014, 10017, 10018, 10024, 10033};
    for (long code : codes)
        Push(static_cast<hfNotificationCode>(code));

    // Newest first with tags counting from 1: i = 0 takes codes[11], which is 10033 with tag 1,
    // and i = 9 takes codes[2], which is 10008 with tag 10. 10006 and 10007 do not appear.
    std::vector<Entry> expected;
    for (long i = 0; i < 10; ++i)
        expected.push_back({Command(codes[codes.size() - 1 - i]), i + 1});
    // Choosing tag 3 undoes three commands, the newest first, and leaves 12 - 3 = 9 in the
    // history.
    EXPECT_EQ(PopUp(false, 3), expected);
    // The menu opens 46 to the left of the sender's x of 100 and level with its y.
    EXPECT_EQ(m_popUpAt.x, 54);
    EXPECT_EQ(m_popUpAt.y, 200);
    EXPECT_EQ(m_log, (std::vector<std::string>{"undo 10033", "undo 10024", "undo 10018"}));
    EXPECT_EQ(History().GetUndoCommandCount(), 9);
    EXPECT_EQ(Hf()->m_bUpdateNrOption.load(), 1);
    // Three steps make a single request to revalidate, sent with the document as the sender.
    EXPECT_EQ(m_services.senders, (std::vector<void*>{m_document.get()}));

    // The redo list: the last undone first; one step redoes it.
    EXPECT_EQ(PopUp(true, 1),
              (std::vector<Entry>{{Command(10018), 1}, {Command(10024), 2}, {Command(10033), 3}}));
    EXPECT_EQ(m_log.back(), "redo 10018");

    // More steps than the list holds undo it all and stop.
    m_document->_executeMultiUndo(50);
    // Ten commands are left at this point: nine remained after the three undos and one was redone.
    // All twelve are then on the redo side.
    EXPECT_FALSE(History().CanUndo());
    EXPECT_EQ(History().GetRedoCommandCount(), 12);
    // Nothing left: no pop-up at all.
    m_popUpAt = {-1, -1};
    // With an empty history the answerer is never called, so the list stays empty and the position
    // keeps its -1.
    EXPECT_TRUE(PopUp(false).empty());
    EXPECT_EQ(m_popUpAt.x, -1);
}

TEST_F(DocumentActions, AnAdjustmentInProgressGoesByTheNameOfWhatItAdjusts)
{
    OpenRaw();
    Push(10006);
    // The unfinished entry wraps the command it will become. The list and the Undo title must show
    // the wrapped command's name, here 10011.
    History().AddCommand(XpSharedPtr<HfCommand>(
        new HfCommandUnfinished(XpSharedPtr<HfCommand>(new CodeCommand(Hf(), 10011, &m_log)))));
    EXPECT_EQ(PopUp(false), (std::vector<Entry>{{Command(10011), 1}, {Command(10006), 2}}));

    plat::Menu menu = plat::Menu::Create("Edit");
    plat::MenuItem undo = menu.InsertItem(0, "", 301);
    EXPECT_TRUE(m_document->validateMenuItem(undo));
    EXPECT_EQ(undo.Title(), S(HfFindString("Menu/EditUndo")) + " - " + Command(10011));

    // A wrapper around nothing is left out, and the entries after it keep their step counts.
    History().AddCommand(XpSharedPtr<HfCommand>(new HfCommandUnfinished(XpSharedPtr<HfCommand>())));
    // The empty wrapper is still a step in the history although it is not shown. The entry for
    // 10011 therefore moves from tag 1 to tag 2; keeping tag 1 would undo the wrapper and not the
    // command the user picked.
    EXPECT_EQ(PopUp(false), (std::vector<Entry>{{Command(10011), 2}, {Command(10006), 3}}));
    menu.Destroy();
}

TEST_F(DocumentActions, HistoryActionsWithoutAFrameworkDocumentOnlyRevalidate)
{
    bool popped = false;
    // Raises a flag if any menu opens and chooses nothing.
    plat::SetPopUpMenuAnswerer(
        [&](const plat::Menu&, plat::ViewPoint)
        {
            popped = true;
            return plat::MenuItem();
        });
    m_document->receiveEditUndo(nullptr);
    m_document->receiveEditRedo(nullptr);
    m_document->_executeMultiUndo(3);
    m_document->_executeMultiRedo(3);
    m_document->receiveEditMultiUndo(HmSender{});
    m_document->receiveEditMultiRedo(HmSender{});
    m_document->receiveEditRotateLeft(nullptr);
    m_document->receiveEditTrimSelection(nullptr);
    m_document->receiveUnselectArea(nullptr);
    m_document->receiveViewTwoPane(nullptr);
    m_document->receiveViewBlackOver(nullptr);
    m_document->receiveViewZoomIn(nullptr);
    EXPECT_FALSE(popped);
    // Twelve calls were made but only six requests arrived, as many as there are history calls at
    // the top. None of the twelve may crash on the absent framework document.
    EXPECT_EQ(m_services.senders.size(), 6u);

    // With a document, a count of 0 or less changes nothing but revalidates.
    OpenRaw();
    Push(10006);
    // Drops the six requests from above, so the count below covers just the two calls that follow.
    m_services.senders.clear();
    m_document->_executeMultiUndo(0);
    m_document->_executeMultiRedo(-2);
    EXPECT_EQ(History().GetUndoCommandCount(), 1);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_services.senders.size(), 2u);
}

TEST_F(DocumentActions, TurnsAreRecordedAndTrimmingNeedsAnAreaOfTheMainImage)
{
    OpenRaw();
    m_document->receiveEditRotateRight(nullptr);
    ASSERT_TRUE(History().CanUndo());
    EXPECT_EQ(History().GetLastUndoCommand()->GetId(), hfCommandIdRotate);
    // Undo and Redo move the one rotation between the two sides of the history; the count of 1 at
    // the end shows that redoing does not record a second entry.
    m_document->receiveEditUndo(nullptr);
    EXPECT_FALSE(History().CanUndo());
    EXPECT_TRUE(History().CanRedo());
    m_document->receiveEditRedo(nullptr);
    EXPECT_EQ(History().GetUndoCommandCount(), 1);

    // No area, or one in the second pane: no trimming, nothing enabled.
    const long before = History().GetUndoCommandCount();
    m_document->receiveEditTrimSelection(nullptr);
    // An area exists now, but it belongs to the second pane's image. Trimming must look at which
    // image the area is on and not just whether there is one.
    Hf()->GetImageSelection()->SetSelection(hfImageTypeDualPreview, XpRectTemplate<long>(4, 4, 40, 30));
    m_document->receiveEditTrimSelection(nullptr);
    EXPECT_EQ(History().GetUndoCommandCount(), before);
    ExpectRows({{307, false, false}, {620, false, false}});

    // The same rectangle on the main image. Only the image type has changed, so it alone is what
    // enables tags 307 and 620.
    Hf()->GetImageSelection()->SetSelection(hfImageTypeMain, XpRectTemplate<long>(4, 4, 40, 30));
    ExpectRows({{307, true, false}, {620, true, false}});
    m_document->receiveEditTrimSelection(nullptr);
    // One entry more than before: the two earlier attempts added none.
    ASSERT_EQ(History().GetUndoCommandCount(), before + 1);
    EXPECT_EQ(History().GetLastUndoCommand()->GetId(), hfCommandIdTrimming);

    m_document->receiveUnselectArea(nullptr);
    EXPECT_FALSE(Hf()->GetImageSelection()->IsSelected());
}

TEST_F(DocumentActions, EveryCommandTheConverterRecordsHasAName)
{
    // The pop-ups and the Undo and Redo titles take their text from these names, so an empty one
    // would leave a blank entry in the menu.
    for (long code : {10005, 10020, 10023, 10024, 10025, 10026, 10028, 10029, 10041})
        EXPECT_FALSE(Command(code).empty()) << code;
}

// Validation -------------------------------------------------------------------------------------------

TEST_F(DocumentActions, AnEmptyDocumentEnablesOnlyTheHistoryEntriesSendToAndColourSpaces)
{
    // The first group is enabled without any document open and the second is disabled. Neither
    // group may come back checked.
    std::vector<Row> rows;
    for (int tag : {1, 10, 99, 604, 605, 606, 4111, 4112, 4113})
        rows.push_back({tag, true, false});
    for (int tag : {206, 207, 208, 301, 302, 303, 304, 305, 306, 307, 310,  311, 312,
                    402, 403, 404, 405, 406, 408, 409, 410, 412, 620, 4071, 4072})
        rows.push_back({tag, false, false});
    ExpectRows(rows);

    // Not the document's: NO, and the flags as the caller set them.
    for (int tag : {0, 100, 201, 401, 411, 603, 607, 902, 4070, 4114})
    {
        // Both flags start as true, unlike in Validate(), so a write to either of them would show
        // even where the answer is that the tag is not the document's.
        bool enabled = true, checked = true;
        EXPECT_FALSE(m_document->_validateCommandUI(nullptr, tag, &enabled, &checked)) << tag;
        EXPECT_TRUE(enabled && checked) << tag;
    }
    // A rule writes only its own flags.
    bool enabled = true, checked = true;
    // The rule for 402 decides only about enabling: it clears that flag and leaves the caller's
    // check mark as it was.
    EXPECT_TRUE(m_document->_validateCommandUI(nullptr, 402, &enabled, &checked));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(checked);

    plat::Menu menu = plat::Menu::Create("Edit");
    for (const auto& [tag, key] : {std::pair{301, "Menu/EditUndo"}, std::pair{302, "Menu/EditRedo"}})
    {
        // The old title has to be replaced even though the item is disabled, otherwise the name of
        // a command already undone would stay in the menu.
        plat::MenuItem item = menu.InsertItem(0, "stale", tag);
        EXPECT_FALSE(m_document->validateMenuItem(item));
        EXPECT_EQ(item.Title(), S(HfFindString(key)));
    }
    plat::MenuItem print = menu.InsertItem(0, "Print", 0);
    EXPECT_FALSE(m_document->validateMenuItem(print, true));
    menu.Destroy();
}

TEST_F(DocumentActions, RawDocumentOnItsEditedVersionAndOnTheAsShotVersion)
{
    OpenRaw();
    // Only the type is declared and no data is set. The offer alone is enough to enable Paste, tag
    // 304.
    plat::GeneralPasteboard()->DeclareTypes({kHmDevSettingsPasteboardType});
    // The checked colour space depends on the file, so it is read from the document and each row
    // compares with it; at most one of the three can be checked.
    const hfColorSpace space = Hf()->GetImageInformation()->GetWorkingColorSpace();
    // The rows below hold for an edited version. If the file opened on version 0, tags 304 and 311
    // would be expected off, as shown further down.
    ASSERT_NE(Hf()->GetVersionManager()->GetEditingVersionID(), 0u);
    ExpectRows({{206, false, false},
                {207, true, false},
                {208, true, false},
                {301, false, false},
                {302, false, false},
                {303, true, false},
                {304, true, false},
                {305, true, false},
                {306, true, false},
                {310, true, false},
                {311, true, false},
                {312, true, false},
                {402, true, false},
                {404, true, false},
                {405, true, false},
                {406, true, false},
                {408, true, false},
                {412, true, false},
                {4071, false, false},
                {4072, false, false},
                {4111, true, space == hfColorSpaceSRGB},
                {4112, true, space == hfColorSpaceAdobeRGB},
                {4113, true, space == hfColorSpaceWideGamutRGBD50}});

    // A switch to the as-shot version is the only entry: nothing to save, but something to undo.
    ASSERT_EQ(Hf()->GetCommandProcessor()->ExecuteCommand(
                  XpSharedPtr<HfCommand>(new HfCommandVersionEdit(Hf(), 0))),
              0);
    ASSERT_EQ(Hf()->GetVersionManager()->GetEditingVersionID(), 0u);
    ASSERT_EQ(HfGetDocumentController()->BeginDualPreviewMode(Hf()), 0);
    // The pasteboard still offers a set, so 304 and 311 go off because of the as-shot version
    // alone. 301 is on since the switch can be undone, while 206 stays off. The two panes check
    // 406 and enable 4072 but not 4071.
    ExpectRows({{206, false, false},
                {301, true, false},
                {303, true, false},
                {304, false, false},
                {311, false, false},
                {406, true, true},
                {4071, false, false},
                {4072, true, false}});
    m_document->receiveViewTwoPane(nullptr);
    EXPECT_FALSE(Hf()->GetViewSettings()->IsDualPreviewMode());
    ExpectRows({{406, true, false}, {4072, false, false}});

    // Without the pasteboard's offer, Paste stays off on an edited version.
    m_document->receiveEditUndo(nullptr);
    // The undo above brings back the edited version, which turns 311 on again. Only the missing
    // offer is then left to keep 304 off.
    plat::GeneralPasteboard()->DeclareTypes({"text/plain"});
    ExpectRows({{304, false, false}, {311, true, false}});
}

TEST_F(DocumentActions, JpegDocumentHasNoExportNorHdRegionAndSyncsBeforeInTwoPanes)
{
    OpenJpeg();
    // The tags that are off here but on for the raw document, such as 208, 303 and 310 to 312,
    // need a camera file. 304 would be off in any case, since nothing is on the pasteboard.
    ExpectRows({{207, true, false},
                {208, false, false},
                {303, false, false},
                {304, false, false},
                {310, false, false},
                {311, false, false},
                {312, false, false},
                {412, false, false},
                {305, true, false}});
    m_document->receiveViewTwoPane(nullptr);
    ASSERT_TRUE(Hf()->GetViewSettings()->IsDualPreviewMode());
    // In two panes a JPEG enables both tags, while the raw document in the same mode enables only
    // 4072.
    ExpectRows({{4071, true, false}, {4072, true, false}});
}

TEST_F(DocumentActions, OverlaysHdRegionAndColourSpaceSwitchTheirChecks)
{
    OpenRaw();
    // The starting flags are kept so that each step can be compared bit by bit, and so that the
    // second call can be shown to restore them exactly.
    const unsigned long flags = Hf()->GetViewSettings()->GetOobCheckFlags();
    // Pairs each action with its menu tag and the bit it switches, so one loop body serves all
    // three overlays.
    struct Overlay
    {
        void (HmDocument::*action)(void*);
        int tag;
        unsigned long flag;
    };
    for (const Overlay& overlay : {Overlay{&HmDocument::receiveViewBlackOver, 408, 1},
                                   Overlay{&HmDocument::receiveViewWhiteOver, 409, 2},
                                   Overlay{&HmDocument::receiveViewOutOfBounds, 410, 4}})
    {
        SCOPED_TRACE(overlay.tag);
        (m_document.get()->*overlay.action)(nullptr);
        // The exclusive-or expects this overlay's bit to flip and the other bits to stay: for 410,
        // bit value 4 changes while 1 and 2 do not.
        EXPECT_EQ(Hf()->GetViewSettings()->GetOobCheckFlags(), flags ^ overlay.flag);
        ExpectRows({{overlay.tag, true, true}});
        (m_document.get()->*overlay.action)(nullptr);
        EXPECT_EQ(Hf()->GetViewSettings()->GetOobCheckFlags(), flags);
        ExpectRows({{overlay.tag, true, false}});
    }

    m_document->receiveViewAspectImage(nullptr);
    ExpectRows({{412, true, true}});
    m_document->receiveViewAspectImage(nullptr);
    ExpectRows({{412, true, false}});

    // The three colour spaces exclude one another: choosing one must also take the check away from
    // the one before, so each step asserts all three rows.
    m_document->receiveViewColorSpaceAdobeRGB(nullptr);
    ExpectRows({{4111, true, false}, {4112, true, true}, {4113, true, false}});
    m_document->receiveViewColorSpaceWideGamutRGB(nullptr);
    ExpectRows({{4111, true, false}, {4112, true, false}, {4113, true, true}});
    m_document->receiveViewColorSpacesRGB(nullptr);
    ExpectRows({{4111, true, true}, {4112, true, false}, {4113, true, false}});

    // The menu item shows the check the table gives.
    m_document->receiveViewBlackOver(nullptr);
    plat::Menu menu = plat::Menu::Create("View");
    plat::MenuItem item = menu.InsertItem(0, "Black", 408);
    // Validation returns whether the item is enabled and writes the check mark into the item
    // itself, so the state is read after the call.
    EXPECT_TRUE(m_document->validateMenuItem(item));
    EXPECT_EQ(item.State(), plat::MenuItemState::on);
    menu.Destroy();
}

TEST_F(DocumentActions, ZoomStepsStopAtTheLimitsAndTheUndoTitleNamesTheCommand)
{
    OpenJpeg();
    // Twenty steps are more than it takes to reach the limit, so the last ones have to leave the
    // ratio where it is.
    for (int i = 0; i < 20; ++i)
        m_document->receiveViewZoomIn(nullptr);
    // 4.0 is the upper limit and 0.125 the lower one. At each end only the direction that leads
    // further out is disabled.
    EXPECT_DOUBLE_EQ(Hf()->GetViewSettings()->GetZoomRatio(), 4.0);
    ExpectRows({{402, false, false}, {403, true, false}});
    for (int i = 0; i < 20; ++i)
        m_document->receiveViewZoomOut(nullptr);
    EXPECT_DOUBLE_EQ(Hf()->GetViewSettings()->GetZoomRatio(), 0.125);
    ExpectRows({{402, true, false}, {403, false, false}});
    // Twenty steps each way give forty requests, so a step that no longer changes the ratio at a
    // limit still asks for revalidation.
    EXPECT_EQ(m_services.senders.size(), 40u);

    Push(10011);
    plat::Menu menu = plat::Menu::Create("Edit");
    plat::MenuItem undo = menu.InsertItem(0, "", 301);
    plat::MenuItem redo = menu.InsertItem(1, "", 302);
    EXPECT_TRUE(m_document->validateMenuItem(undo));
    EXPECT_FALSE(m_document->validateMenuItem(redo));
    EXPECT_EQ(undo.Title(), S(HfFindString("Menu/EditUndo")) + " - " + Command(10011));
    EXPECT_EQ(redo.Title(), S(HfFindString("Menu/EditRedo")));
    // The command passes from the undo side to the redo side, so its name has to leave the Undo
    // title and turn up in the Redo title.
    m_document->receiveEditUndo(nullptr);
    EXPECT_FALSE(m_document->validateMenuItem(undo));
    EXPECT_TRUE(m_document->validateMenuItem(redo));
    EXPECT_EQ(undo.Title(), S(HfFindString("Menu/EditUndo")));
    EXPECT_EQ(redo.Title(), S(HfFindString("Menu/EditRedo")) + " - " + Command(10011));
    menu.Destroy();
}

// The menu's commands -------------------------------------------------------------------------------------

TEST_F(DocumentActions, MenuCommandsReachTheDocumentBeforeTheDocumentControllerAndItTitlesUndo)
{
    // Declared before the document, so if the test ends early the document is destroyed first,
    // while the application it is registered with still exists.
    HmApplication application;
    std::unique_ptr<HmDocument> document = HmDocument::init();
    HmActionRouter& router = application.actionRouter();
    // The fixture's own document exists as well, but the router must answer with the one created
    // after the application.
    EXPECT_EQ(router.target(301), document.get());
    // Export, print, the development-settings commands and send-to are the document's too.
    for (const long tag : {208L, 209L, 303L, 304L, 310L, 311L, 312L, 604L, 606L})
        EXPECT_EQ(router.target(tag), document.get()) << tag;
    EXPECT_EQ(router.target(607), nullptr) << "not a command of the document's";

    // Written out here because OpenRaw() would read the file into the fixture's document and not
    // into the one the router targets.
    const std::string path = m_folder.Path("C.ZRW");
    const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(96, 64, 48, 32);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(document->readFromFile(path, ""));
    const XpSharedPtr<HfDocument> hf = *document->GetHfDocumentPtr();
    const unsigned long flags = hf->GetViewSettings()->GetOobCheckFlags();
    EXPECT_TRUE(router.sendAction(408, HmSender{408}));
    // The action went through the router by its tag and reached this document: just the bit of
    // overlay 408 has flipped.
    EXPECT_EQ(hf->GetViewSettings()->GetOobCheckFlags(), flags ^ 1u);
    EXPECT_TRUE(router.sendAction(306, HmSender{306}));

    plat::Menu menu = plat::Menu::Create("Edit");
    plat::MenuItem undo = menu.InsertItem(0, "", 301);
    plat::MenuItem black = menu.InsertItem(1, "", 408);
    // Validation goes through the router's target as well, the way a menu would reach it. The Undo
    // title names 10005, the entry that action 306 recorded just before.
    EXPECT_TRUE(router.target(301)->validateMenuItem(undo));
    EXPECT_EQ(undo.Title(), S(HfFindString("Menu/EditUndo")) + " - " + Command(10005));
    EXPECT_TRUE(router.target(408)->validateMenuItem(black));
    EXPECT_EQ(black.State(), plat::MenuItemState::on);
    menu.Destroy();

    document->close();
    document.reset();
    // The router must give up a document once it is closed and released, otherwise the next menu
    // command would go to a destroyed object.
    EXPECT_EQ(router.target(301), nullptr);
}

} // namespace
