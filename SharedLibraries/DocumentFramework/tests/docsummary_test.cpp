// The converter's tabs: summaries found by path without case, types by extension and content, the
// neighbour of a tab, closing rules, parking a live document into its summary (full-size coordinates, the
// context freed, the modified flag only ever set) and the files a summary removes when it dies.

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfProgramKind.h"
#include "HfCommand.h"
#include "HfNotificationCodes.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "XpErrors.h"
#include "XpImageErrors.h"
#include "XpTestSupport.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

namespace
{

// Drives the document manager, the tab summaries and the command history against files in
// temporary folders and checks what a tab keeps while its document comes and goes. The `Tabs`
// fixture starts the application as the converter and opens documents through the manager;
// `TabHistory` adds one shown JPEG tab and runs `Step` commands on its history. The `TabReads`
// tests go through `Show`, which replaces the shown document, so the earlier one is parked and can
// be read again. The `DocSummary` tests build summaries and documents directly, without the
// manager. Program kind and application are process-wide, so the fixture sets them before a test
// and resets them afterwards.
std::string S(const XpStringT<char>& text)
{
    // A `std::string` must not be built from a null pointer, so text without a buffer compares as
    // "".
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Holds the converter application, its manager and a temporary folder for one test. The manager
// pointer is borrowed from the application, so it is of no use after `TearDown`.
class Tabs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The kind is set before the application is initialized, so that start-up already runs as
        // the converter.
        HfSetProgramKind(HfProgramKind::Converter);
        HfInitializeApplication();
        manager = HfGetDocumentManager();
    }
    void TearDown() override
    {
        HfUninitializeApplication();
        // Tests without this fixture run in the same process; `TheBrowsersDocumentHasAPrivateOne`
        // would otherwise find the converter's kind still set.
        HfSetProgramKind(HfProgramKind::Browser);
    }

    // Enough of each format for the quick content check.
    std::string Jpeg(const std::string& name) { return Write(name, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)); }
    // The length is passed because the bytes contain zeros: built from the bare literal, the
    // string would end after "II*" instead of holding all 10 bytes.
    std::string Tiff(const std::string& name) { return Write(name, std::string("II*\0\x08\0\0\0\0\0", 10)); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder.Path(name);
        // An `ASSERT_` macro returns without a value and would not compile in a function that
        // returns a string, so a failed write is recorded and the test goes on.
        EXPECT_TRUE(xptest::WriteFile(path, bytes));
        return path;
    }

    // Opens a path through the manager and expects error 0. The result can still be null, so
    // callers that use it assert on it first. With `current` false the tab is made but the
    // document does not become the active one.
    XpSharedPtr<HfDocument> Open(const std::string& path, bool current = true)
    {
        // Starts at a value other than the expected 0, so a call that leaves the error unset fails
        // the check.
        long error = -1;
        XpSharedPtr<HfDocument> document = manager->CreateDocumentByPath(path.c_str(), false, nullptr, error, current);
        EXPECT_EQ(error, 0) << path;
        return document;
    }

    // Declaration order matters: `env` takes the folder's root, so the folder has to be
    // constructed first, and members are destroyed in reverse, so `env` goes before the folder
    // does.
    xptest::TempFolder folder{"hftabs"};
    xptest::ScopedEnv env{"TMPDIR", folder.Root()};
    HfDocumentManager* manager = nullptr;
};

TEST_F(Tabs, APathFindsItsTabWithoutCaseAndTheTypeComesFromTheFile)
{
    // Nothing is written at either path, yet both opens succeed: for this extension a tab can be
    // made before there is a file to look at.
    const std::string upper = folder.Path("Pictures/A.ZRW");
    const std::string lower = folder.Path("pictures/a.zrw");
    const XpSharedPtr<HfDocument> first = Open(upper);
    ASSERT_TRUE(first);
    EXPECT_EQ(manager->GetActiveDocument(), first);
    // Parking drops the active document but leaves the summary in the manager. The next open
    // therefore yields a new document on the old summary, which is what the pointer comparisons
    // below tell apart.
    ASSERT_TRUE(manager->RemoveDocument(first));
    EXPECT_FALSE(manager->GetActiveDocument());
    const XpSharedPtr<HfDocument> second = Open(lower);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetDocSummary(), first->GetDocSummary());
    EXPECT_EQ(manager->GetNumberOfDocSummaries(), 1);
    // The tab keeps the spelling it was first opened with, although the second open used the
    // lower-case one.
    EXPECT_EQ(S(second->GetOrgPath()), upper);
    // Leaves no document active, which the "not made current" checks further down start from.
    ASSERT_TRUE(manager->RemoveDocument(second));

    // A refused file gives a null document together with error 0, so the error alone does not tell
    // a caller that nothing was opened.
    for (const char* name : {"e.KXF", "f.kxf", "g.png", "noextension"})
    {
        long error = -1;
        EXPECT_FALSE(manager->CreateDocumentByPath(folder.Path(name).c_str(), false, nullptr, error, true)) << name;
        EXPECT_EQ(error, 0) << name;
    }
    // One document is counted though none is active: the number includes parked tabs, here the
    // single summary left from above.
    EXPECT_EQ(manager->GetNumberOfDocuments(), 1);

    // The files are written while the array is being initialized. The raw case has arbitrary text
    // as content and is still accepted as raw, while the JPEG and TIFF cases carry matching
    // leading bytes.
    const struct
    {
        std::string path;
        hfDocumentType type;
    } cases[] = {{Jpeg("b.jpe"), hfDocumentTypeJPEG},
                 {Tiff("c.tiff"), hfDocumentTypeTIFF},
                 {Write("d.kx2", "not much of a raw file"), hfDocumentTypeRaw},
                 {Jpeg("h.JPEG"), hfDocumentTypeJPEG}};
    for (const auto& c : cases)
    {
        const XpSharedPtr<HfDocument> document = Open(c.path, false);
        ASSERT_TRUE(document) << c.path;
        EXPECT_EQ(document->GetDocumentType(), c.type) << c.path;
        EXPECT_EQ(manager->GetDocSummaryByPath(c.path.c_str())->GetDocumentType(), c.type);
        EXPECT_FALSE(manager->GetActiveDocument()) << "not made current";
    }
    // The parked tab plus the four cases make 5, with indices 0 to 4; index 5 is one past the end
    // and gives null.
    EXPECT_EQ(manager->GetNumberOfDocuments(), 5);
    EXPECT_FALSE(manager->GetDocSummary(5));
}

TEST_F(Tabs, NeighboursAndClosingRules)
{
    const std::string a = Jpeg("a.jpg"), b = Jpeg("b.jpg"), c = Jpeg("c.jpg");
    // The returned document is dropped at once. The tab remains, because the manager holds its
    // summary.
    Open(a, false);
    EXPECT_EQ(S(manager->GetNeighbourSummaryPath(manager->GetDocSummary(0))), "") << "the only tab";
    Open(b, false);
    const XpSharedPtr<HfDocument> shown = Open(c, true);
    const XpSharedPtr<HfDocSummary> first = manager->GetDocSummary(0), middle = manager->GetDocSummary(1);
    // With the tabs in the order a, b, c, the neighbour is the tab before, and the first tab,
    // having none before it, takes the one after: a gives b, b gives a, c gives b.
    EXPECT_EQ(S(manager->GetNeighbourPath(first)), b);
    EXPECT_EQ(S(manager->GetNeighbourPath(middle)), a);
    EXPECT_EQ(S(manager->GetNeighbourPath(shown->GetDocSummary())), b);

    // The shown tab is neither closed nor erased, and only the current document parks.
    EXPECT_EQ(manager->RemoveDocSummary(shown->GetDocSummary(), nullptr), 0);
    manager->DiscardDocSummary(shown->GetDocSummary());
    EXPECT_EQ(manager->GetNumberOfDocuments(), 3);
    // A second document on the first tab's summary, which the manager did not make current.
    // Refusing it must also leave that summary unparked, or the tab would be marked as left
    // without having been shown.
    const XpSharedPtr<HfDocument> other(new HfDocument(first));
    EXPECT_FALSE(manager->RemoveDocument(other));
    EXPECT_FALSE(manager->RemoveDocument(XpSharedPtr<HfDocument>()));
    EXPECT_FALSE(first->m_isParked);

    // A modified tab is saved first and stays when that fails (no reader for its kind: 0x8402); a
    // clean one goes.
    middle->m_isModified = true;
    middle->m_documentType = hfDocumentTypeUnknown;
    EXPECT_EQ(manager->GetEditedDocSummaryCount(), 1);
    EXPECT_EQ(manager->RemoveDocSummary(middle, nullptr), 0x8402);
    EXPECT_EQ(manager->RemoveDocSummary(first, nullptr), 0);
    EXPECT_EQ(manager->GetNumberOfDocuments(), 2);
    // Removing the first tab moves the others down: the tab that refused to close goes from index
    // 1 to index 0, followed by the shown one.
    EXPECT_EQ(manager->GetDocSummary(0), middle);
}

// A half-size tab parks in full-size coordinates and leaves its context behind; a modified flag set
// earlier survives a history that is clean by now.
TEST_F(Tabs, ParkingKeepsFullSizeCoordinates)
{
    const XpSharedPtr<HfDocument> document = Open(Write("r.ZRW", "raw"));
    ASSERT_TRUE(document);
    const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    summary->m_isModified = true;
    EXPECT_EQ(document->GetKXF(), nullptr) << "the converter's document never makes a context";
    // The context is handed over by unique pointer, so the document side owns it from here on. The
    // test supplies one because `GetKXF` gives null in the converter.
    ASSERT_TRUE(document->AdoptKXF(std::make_unique<tavu_ostrel_utility::KXF>(true)));
    HfImage& image = *document->GetImage(hfImageTypeMain);
    // These rectangles are in half-size coordinates. Parking doubles level 2, from 800 x 600 to
    // 1600 x 1200, and the selection, from (10, 20, 110, 220) to (20, 40, 220, 440); the icon
    // level stays at 80 x 60.
    image.SetValidImageRect(hfImageResolutionConverterFull, XpRectTemplate<long>(0, 0, 800, 600));
    image.SetValidImageRect(hfImageResolutionIcon, XpRectTemplate<long>(0, 0, 80, 60));
    document->GetImageSelection()->SetSelection(hfImageTypeMain, XpRectTemplate<long>(10, 20, 110, 220));
    document->GetImageInformation()->SetRotateDirection(static_cast<hfRotateDirection>(2));
    image.GetDevelopmentParameters().SetNrOption(2);

    // Parking copies the state from the document into the summary, so everything checked below is
    // read from the summary.
    ASSERT_TRUE(manager->RemoveDocument(document));
    EXPECT_TRUE(summary->m_isParked);
    EXPECT_TRUE(summary->m_isModified);
    EXPECT_TRUE(summary->m_wasThinned);
    EXPECT_TRUE(summary->m_hadSelection);
    EXPECT_EQ(summary->m_rotateDirection, 2);
    EXPECT_EQ(summary->m_validRectLevel2, XpRectTemplate<long>(0, 0, 1600, 1200));
    EXPECT_EQ(summary->m_validRectLevel0, XpRectTemplate<long>(0, 0, 80, 60)) << "only level 2 is doubled";
    EXPECT_EQ(summary->m_imageSelection.GetSelection(), XpRectTemplate<long>(20, 40, 220, 440));
    EXPECT_EQ(summary->m_developmentParameters.GetNrOption(), 2);
    // The context given to the document above is gone from the summary once the tab is parked.
    EXPECT_EQ(summary->GetKXFOfDoc(), nullptr);
    EXPECT_FALSE(manager->RemoveDocument(document)) << "parked already";
}

// The summary removes the file its conversion made, and nothing else, whatever its paths say by then.
TEST(DocSummary, RemovesOnlyItsOwnTemporary)
{
    xptest::TempFolder folder("hfsummary");
    const std::string original = folder.Path("old.ZRW"), user = folder.Path("mine.KX2");
    const std::string temporary = folder.Path("old00000000.KX2"), saved = folder.Path("saved.ZRW");
    // The three files that must survive share one known content, so a deletion and an overwrite
    // both show up when they are read back.
    for (const std::string& path : {original, user, saved})
        ASSERT_TRUE(xptest::WriteFile(path, "keep"));

    // The cases separate the recorded temporary from the two paths. In the first no temporary is
    // recorded, so nothing may go; in the last both paths name the saved file, and removal has to
    // follow `m_convertedTemporary` and not `m_path`.
    const struct
    {
        const char* what;
        bool converted;
        std::string path, orgPath;
    } cases[] = {
        {"a user's file set as the path", false, user, original},
        {"converted, paths untouched", true, temporary, original},
        {"converted, re-pointed after a save", true, saved, saved},
    };
    for (const auto& c : cases)
    {
        // Written anew in each round, since the summary of a converted case deletes it.
        ASSERT_TRUE(xptest::WriteFile(temporary, "converted"));
        {
            // The inner block ends the summary's life, so its destructor has run before the files
            // are looked at.
            HfDocSummary summary(hfDocumentTypeRaw);
            summary.m_path = c.path.c_str();
            summary.m_orgPath = c.orgPath.c_str();
            if (c.converted)
                summary.m_convertedTemporary = temporary.c_str();
        }
        // The temporary exists afterwards exactly when the case was not converted: for a converted
        // case `access` fails, and both sides are false.
        EXPECT_EQ(access(temporary.c_str(), F_OK) == 0, !c.converted) << c.what;
        for (const std::string& path : {original, user, saved})
            EXPECT_EQ(xptest::ReadFile(path), "keep") << c.what << ": " << path;
    }
}

// The browser's document keeps its own summary: type, paths and context as before.
TEST(DocSummary, TheBrowsersDocumentHasAPrivateOne)
{
    // Built from a type alone, without the manager; the two documents must not share a summary, or
    // the paths and context of one would appear in the other.
    HfDocument raw(hfDocumentTypeRaw), jpeg(hfDocumentTypeJPEG);
    EXPECT_NE(raw.GetDocSummary(), jpeg.GetDocSummary());
    EXPECT_TRUE(raw.GetVersionManager()->CanVersioning());
    EXPECT_FALSE(jpeg.GetVersionManager()->CanVersioning());
    raw.SetNamePathOrgpath("/a/b.ZRW");
    // Moves the data source only. The original path set in the line before has to stay, because
    // the two are read back separately.
    raw.SetPath("/tmp/c.KX2");
    EXPECT_EQ(S(raw.GetDataSrcPath()), "/tmp/c.KX2");
    EXPECT_EQ(S(raw.GetOrgPath()), "/a/b.ZRW");
    // Unlike in the converter, the raw document does have a context here, and the summary must
    // hand out that same object and not a second one. The JPEG has none.
    EXPECT_NE(raw.GetKXF(), nullptr);
    EXPECT_EQ(raw.GetKXF(), raw.GetDocSummary()->GetKXFOfDoc());
    EXPECT_EQ(jpeg.GetKXF(), nullptr);
}


// ---- The converter's history and commands -----------------------------------------------------------

// A step with a code, the edited version it was made on (or -1 as the version commands give) and a redo
// that may fail.
class Step : public HfCommand
{
public:
    // The default version -2 is a marker meaning "ask the base class". Any other value is returned
    // as given, and -1 becomes the largest unsigned long through the cast, so it matches none of
    // the small version numbers used in these tests.
    Step(XpSharedPtr<HfDocument> document, hfNotificationCode code, long version = -2, long redoResult = 0)
        : HfCommand(document), m_code(code), m_version(version), m_redoResult(redoResult)
    {
    }
    hfNotificationCode GetId() const override { return m_code; }
    unsigned long GetEditingVersion() const override
    {
        return m_version == -2 ? HfCommand::GetEditingVersion() : static_cast<unsigned long>(m_version);
    }
    long Execute() override { return 0; }
    long Undo() override { return 0; }
    long Redo() override { return m_redoResult; }
    // A step takes no other step in, so steps stay separate in the history and the counts in the
    // tests equal the number of `Do` calls.
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }

private:
    hfNotificationCode m_code;
    long m_version;
    long m_redoResult;
};

class TabHistory : public Tabs
{
protected:
    void SetUp() override
    {
        Tabs::SetUp();
        // Opened as the current document, which the commands need: they reach their document only
        // while its tab is shown.
        document = Open(Jpeg("t.jpg"));
        ASSERT_TRUE(document);
    }
    void TearDown() override
    {
        // The test's own reference is dropped before the application that made the document is
        // shut down.
        document = XpSharedPtr<HfDocument>();
        Tabs::TearDown();
    }

    // Runs a new `Step` on the document and returns it. The editing version is set before the step
    // is constructed and executed, so a step with the default version counts as made on `editing`.
    XpSharedPtr<HfCommand> Do(hfNotificationCode code, unsigned long editing, long version = -2, long redo = 0)
    {
        document->GetVersionManager()->SetEditingVersionID(editing);
        XpSharedPtr<HfCommand> command(new Step(document, code, version, redo));
        EXPECT_EQ(processor().ExecuteCommand(command), 0);
        return command;
    }
    long Undo() { return processor().UndoCommand(history().GetLastUndoCommand()); }
    HfCommandProcessor& processor() { return *document->GetCommandProcessor(); }
    HfCommandHistory& history() { return *document->GetCommandHistory(); }
    // Expects the three history-wide answers to agree and exactly the `marked` versions to be
    // dirty. Versions are probed from the fixed list below, so a version missing from that list,
    // such as 4, would go unchecked.
    void ExpectDirty(bool dirty, std::initializer_list<unsigned long> marked)
    {
        EXPECT_EQ(history().IsDirty(), dirty);
        EXPECT_EQ(history().HasEditCommand(), dirty);
        EXPECT_EQ(history().HasSavableCommand(), dirty);
        for (unsigned long version : {0ul, 1ul, 2ul, 3ul, 5ul})
        {
            const bool expected = std::find(marked.begin(), marked.end(), version) != marked.end();
            EXPECT_EQ(history().IsDirtyVersion(version), expected) << "version " << version;
        }
    }

    XpSharedPtr<HfDocument> document;
};

TEST_F(TabHistory, DirtyMeansAnEditOtherThanAVersionSwitch)
{
    NotificationRecorder recorder;
    ExpectDirty(false, {});
    Do(10011, 2);
    ExpectDirty(true, {2});
    ASSERT_EQ(Undo(), 0);
    ExpectDirty(false, {});
    // Reads the flag and resets it in one step. The failing-redo test below relies on this same
    // flag to show that nothing was updated.
    EXPECT_EQ(document->m_bUpdateNrOption.exchange(0), 1);
    history().ClearAllCommands();

    // Version switches alone leave the history clean, whichever version was being edited.
    Do(hfCommandIdVersionEdit, 0, -1);
    Do(hfCommandIdVersionEdit, 3, -1);
    ExpectDirty(false, {});
    // These version commands do make the history dirty, but no version is marked, because the
    // steps report -1 instead of version 3.
    for (hfNotificationCode version : {10038, 10039, 10040})
        Do(version, 3, -1);
    ExpectDirty(true, {});
    history().ClearAllCommands();

    // Two edits with a switch between them mark both versions, 3 and 5; the switch itself adds
    // nothing.
    Do(10011, 3);
    Do(hfCommandIdVersionEdit, 5, -1);
    Do(10012, 5);
    ExpectDirty(true, {3, 5});

    // Every code is recorded, and the pick-up mode is the commands' business.
    document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorMode(3));
    Do(hfCommandIdNotRecorded, 5);
    // The three steps since the last clearing plus this one make 4.
    EXPECT_EQ(history().GetUndoCommandCount(), 4);
    EXPECT_EQ(document->GetViewSettings()->GetPickUpColorMode(), hfPickUpColorMode(3));
    // Delivers what is still queued, since a posted notification would hold the document beyond
    // `TearDown`.
    recorder.Flush();
}

TEST_F(TabHistory, AFailingRedoMovesNothingAndPostsNothing)
{
    NotificationRecorder recorder;
    // Only this step is given a failing redo. It is executed first, so it is undone last and ends
    // up as the next one to redo.
    Do(10011, 0, -2, 0x8000);
    Do(10012, 0);
    ASSERT_EQ(Undo(), 0);
    ASSERT_EQ(Undo(), 0);
    // Empties the queue of what the edits and undos posted, so that anything found after the redo
    // must come from the redo.
    recorder.Flush();
    document->m_bUpdateNrOption = 0;
    // The last undone is redone first: the failing one.
    EXPECT_EQ(processor().RedoCommand(history().GetLastRedoCommand()), 0x8000);
    EXPECT_EQ(history().GetUndoCommandCount(), 0);
    // Both steps are still waiting to be redone: the failing one was not moved over to the undo
    // list.
    EXPECT_EQ(history().GetRedoCommandCount(), 2);
    EXPECT_TRUE(recorder.Flush().empty());
    EXPECT_EQ(document->m_bUpdateNrOption.load(), 0);
    EXPECT_EQ(processor().RedoCommand(XpSharedPtr<HfCommand>()), 0x8000);
}

// A command reaches its tab's document only while the tab is shown, and never keeps the tab alive: an
// erased tab with undo steps dies, removing its converted temporary and emptying its history.
TEST_F(TabHistory, CommandsLetTheirTabDie)
{
    // Posted notifications hold the document until they are delivered.
    NotificationRecorder recorder;
    const XpSharedPtr<HfCommand> edit = Do(10011, 0);
    Do(10012, 0);
    // Leaves one step to undo and one to redo, so both lists hold a command when the tab dies.
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(edit->GetDocument(), document);

    const std::string temporary = Write("t00000000.KX2", "converted");
    XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    summary->m_convertedTemporary = temporary.c_str();
    ASSERT_TRUE(manager->RemoveDocument(document));
    EXPECT_FALSE(edit->GetDocument()) << "not shown";
    EXPECT_EQ(edit->GetDocSummary(), summary);
    // A processor of its own, not taken from the document, because the commands are now tried
    // while no document is shown for them and later after the tab is gone.
    HfCommandProcessor processor;
    EXPECT_EQ(processor.UndoCommand(edit), 0x8000);
    EXPECT_EQ(summary->m_commandHistory.GetUndoCommandCount(), 1) << "nothing moved";

    // Cleared by hand, because the remaining edit makes the tab count as modified and closing it
    // would try to save first.
    summary->m_isModified = false;
    EXPECT_EQ(manager->RemoveDocSummary(summary, nullptr), 0);
    // The test's own references go and the queue is delivered; after that nothing but the command
    // is left, and it must not hold the summary. `GetDocSummary` returning null proves that.
    summary = XpSharedPtr<HfDocSummary>();
    document = XpSharedPtr<HfDocument>();
    recorder.Flush();
    EXPECT_FALSE(edit->GetDocSummary());
    EXPECT_NE(access(temporary.c_str(), F_OK), 0) << "the tab died with its temporary";
    EXPECT_EQ(processor.ExecuteCommand(edit), 0x8000);
    EXPECT_EQ(processor.RedoCommand(edit), 0x8000);
}


// ---- Reading a tab again ----------------------------------------------------------------------------

using TabReads = hftest::ConverterTabs;

// What a tab had when it was left comes back with the next read: level 2 and the selection in the
// coordinates of the thinning mode read in, the rest as it was; the versions are the tab's, not the
// file's; the dual preview is off. A JPEG tab written back into its file keeps the file's whole picture
// once, and its first-open message is not shown again.
TEST_F(TabReads, AParkedTabComesBackAsItWasLeft)
{
    const std::string raw = Write("versions.ZRW", hftest::ThreeVersionZrw(256, 192));
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    const XpRectTemplate<long> level2(0, 0, 800, 600), selection(10, 20, 110, 220);

    XpSharedPtr<HfDocument> document = Show(raw);
    ASSERT_TRUE(document);
    const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    ASSERT_TRUE(summary->GetKXFOfDoc() != nullptr);
    EXPECT_TRUE(summary->GetKXFOfDoc()->IsHalfSize());
    // A reference into the summary, not the document: it stays valid while documents are replaced,
    // because `summary` is held to the end of the test.
    HfVersionManager& versions = summary->m_versionManager;
    ASSERT_EQ(versions.GetVersionCount(), 3u);
    EXPECT_EQ(versions.GetEditingVersionID(), 2u);
    {
        HfImage& image = *document->GetImage(hfImageTypeMain);
        image.SetValidImageRect(hfImageResolutionConverterFull, level2);
        image.GetDevelopmentParameters().SetNrOption(2);
        document->GetImageSelection()->SetSelection(hfImageTypeMain, selection);
        document->GetImageInformation()->SetRotateDirection(hfRotateQuarterRight);
        document->GetImageInformation()->SetImageAspectMode(0x02000000);
        document->GetViewSettings()->SetDualPreviewMode(true);
        // The file's current version is 2, so a later read that took the version from the file
        // would be noticed.
        versions.SetEditingVersionID(1);
    }
    // The reader settles the working colour space on the first read only.
    EXPECT_EQ(summary->m_workingColorSpace, hfColorSpaceSRGB);
    // Differs from what the first read settled on, so a read that settled it again would bring
    // sRGB back and fail below.
    summary->m_workingColorSpace = hfColorSpaceAdobeRGB;
    // Taken without rotation, because a quarter turn has just been set on the tab.
    const XpRectTemplate<long> level0 =
        document->GetImage(hfImageTypeMain)->GetValidImageRectNoRotate(hfImageResolutionIcon);

    const XpSharedPtr<HfDocument> photo = Show(jpeg);
    ASSERT_TRUE(photo);
    // The test still holds this document, but showing another tab has made it invalid.
    EXPECT_FALSE(document->IsValid());
    EXPECT_TRUE(summary->m_isParked);
    EXPECT_EQ(summary->m_validRectLevel2, XpRectTemplate<long>(0, 0, 1600, 1200));
    EXPECT_EQ(summary->m_imageSelection.GetSelection(), XpRectTemplate<long>(20, 40, 220, 440));
    EXPECT_EQ(summary->GetKXFOfDoc(), nullptr);
    // The whole picture is remembered before the rectangle is cut to 32 x 24 and the tab is marked
    // as written back; the first read in the loop has to return the whole one.
    const XpRectTemplate<long> wholePhoto =
        photo->GetImage(hfImageTypeMain)->GetValidImageRectNoRotate(hfImageResolutionConverterFull);
    photo->GetImage(hfImageTypeMain)->SetValidImageRect(hfImageResolutionConverterFull, XpRectTemplate<long>(0, 0, 32, 24));
    photo->GetDocSummary()->m_isWrittenBack = true;

    // Mode 1 reads at half size and mode 0 at full size. The parked 1600 x 1200 comes back as 800
    // x 600 in mode 1 and unchanged in mode 0. The third case returns to mode 1 to show that a
    // round at full size does not shift the values.
    struct Case
    {
        long mode;
        XpRectTemplate<long> level2, selection;
    };
    const Case cases[] = {{1, level2, selection},
                          {0, XpRectTemplate<long>(0, 0, 1600, 1200), XpRectTemplate<long>(20, 40, 220, 440)},
                          {1, level2, selection}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Set before `Show`, because the read takes the mode in force at that time.
        HfGetApplication()->SetCurrentMabikiMode(c.mode);
        document = Show(raw);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->GetDocSummary(), summary);
        ASSERT_TRUE(summary->GetKXFOfDoc() != nullptr);
        EXPECT_EQ(summary->GetKXFOfDoc()->IsHalfSize(), c.mode == 1);
        HfImage& image = *document->GetImage(hfImageTypeMain);
        EXPECT_EQ(image.GetValidImageRectNoRotate(hfImageResolutionConverterFull), c.level2);
        EXPECT_EQ(image.GetValidImageRectNoRotate(hfImageResolutionIcon), level0);
        EXPECT_EQ(document->GetImageSelection()->GetSelection(), c.selection);
        EXPECT_EQ(image.GetDevelopmentParameters().GetNrOption(), 2);
        EXPECT_EQ(document->GetImageInformation()->GetRotateDirection(), hfRotateQuarterRight);
        EXPECT_EQ(document->GetImageInformation()->GetImageAspectMode(), 0x02000000u);
        EXPECT_EQ(document->GetImageInformation()->GetWorkingColorSpace(), hfColorSpaceAdobeRGB);
        EXPECT_FALSE(document->GetViewSettings()->IsDualPreviewMode());
        EXPECT_EQ(versions.GetVersionCount(), 3u);
        EXPECT_EQ(versions.GetEditingVersionID(), 1u) << "the tab's, not the file's current";

        const XpSharedPtr<HfDocument> again = Show(jpeg);
        ASSERT_TRUE(again);
        // The address comparison picks out the first round. There the written-back flag gives the
        // whole picture; later rounds find the flag cleared and get the parked 32 x 24.
        EXPECT_EQ(again->GetImage(hfImageTypeMain)->GetValidImageRectNoRotate(hfImageResolutionConverterFull),
                  &c == &cases[0] ? wholePhoto : XpRectTemplate<long>(0, 0, 32, 24))
            << "the written-back file's whole picture once";
        EXPECT_FALSE(again->GetDocSummary()->m_isWrittenBack);
        // The first round has just restored the whole picture, so the cut is set again for the
        // next round to park and bring back.
        again->GetImage(hfImageTypeMain)->SetValidImageRect(hfImageResolutionConverterFull, XpRectTemplate<long>(0, 0, 32, 24));
    }
    // The JPEG has been shown four times by now, once before the loop and three times in it, with
    // a single message.
    EXPECT_EQ(Asked("JPEG opened"), 1);
}

// Faults around a read: a parked tab whose file cannot be read again keeps what it parked; a tab made
// for a read that failed goes again; with reading off an open only makes the tab and leaves the shown
// document shown.
TEST_F(TabReads, FailedReadsAndOpeningWithoutReading)
{
    const std::string raw = Write("gone.ZRW", hftest::ThreeVersionZrw(256, 192));
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    XpSharedPtr<HfDocument> document = Show(raw);
    ASSERT_TRUE(document);
    const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().SetNrOption(2);
    document->GetImageSelection()->SetSelection(hfImageTypeMain, XpRectTemplate<long>(10, 20, 110, 220));
    ASSERT_TRUE(Show(jpeg));
    const XpRectTemplate<long> parked = summary->m_validRectLevel2;

    // Replaces the content under the same path: the tab is still found, but its next read has to
    // fail.
    ASSERT_TRUE(xptest::WriteFile(raw, "no longer a raw file"));
    EXPECT_FALSE(Show(raw, xperrImageBadFormat));
    EXPECT_EQ(manager().GetNumberOfDocSummaries(), 2) << "the tab stays";
    // The values must still be the full-size ones from parking. Had the failed read converted them
    // in place, a later read would start from wrong coordinates.
    EXPECT_EQ(summary->m_validRectLevel2, parked);
    EXPECT_EQ(summary->m_imageSelection.GetSelection(), XpRectTemplate<long>(20, 40, 220, 440));
    EXPECT_EQ(summary->m_developmentParameters.GetNrOption(), 2);

    // This path has no tab yet, unlike the file above, so the manager must be back at two tabs
    // after the failure.
    const std::string broken = Write("broken.ZRW", rawfixture::Bytes(100, 7));
    EXPECT_FALSE(Show(broken, xperrImageBadFormat));
    EXPECT_FALSE(manager().GetDocSummaryByPath(broken.c_str())) << "made for the failed read, taken back";
    EXPECT_EQ(manager().GetNumberOfDocSummaries(), 2);

    const XpSharedPtr<HfDocument> shown = Show(jpeg);
    ASSERT_TRUE(shown);
    // A global switch, turned on again below before the same file is really read.
    g_readOnOpen = 0;
    const std::string more = Write("more.JPG", rawfixture::SolidJpeg(64, 48, {200, 10, 30}));
    // No document comes back, yet the expected error is 0: making just the tab counts as success.
    EXPECT_FALSE(Show(more, 0));
    EXPECT_EQ(manager().GetNumberOfDocSummaries(), 3);
    ASSERT_TRUE(manager().GetDocSummaryByPath(more.c_str()));
    // The tab has not been read, so it has no parked state that a later read could restore.
    EXPECT_FALSE(manager().GetDocSummaryByPath(more.c_str())->m_isParked);
    EXPECT_EQ(manager().GetActiveDocument(), shown);
    EXPECT_TRUE(shown->IsValid());
    g_readOnOpen = 1;
    // With reading on, the same path finds the tab made above, so the count stays at 3, and the
    // document shown until now is parked.
    EXPECT_TRUE(Show(more));
    EXPECT_FALSE(shown->IsValid());
    EXPECT_EQ(manager().GetNumberOfDocSummaries(), 3);
}


// A tab whose embedded profile the reader does not know asks once; its later reads take the answer.
TEST_F(TabReads, AnUnknownProfileIsAskedOncePerTab)
{
    // The pixel data is 24 x 16 x 3 = 1152 bytes, and the embedded profile carries the name that
    // turns up in the question.
    const std::string tiff =
        Write("odd.TIF", hftest::StripTiff(24, 16, rawfixture::Bytes(24 * 16 * 3, 120), 0, hftest::IccProfile("Mystery RGB")));
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    // The answer has to be registered before the first `Show`, which is when the question comes
    // up.
    m_answerer.Answer("Is odd.TIF in Mystery RGB Adobe RGB?", xfPromptButtonYes);
    for (int read = 0; read < 3; ++read)
    {
        const XpSharedPtr<HfDocument> document = Show(tiff);
        ASSERT_TRUE(document) << read;
        EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), hfColorSpaceAdobeRGB) << read;
        // Showing the JPEG parks the TIFF tab, so the next round reads the file again instead of
        // finding it already shown.
        ASSERT_TRUE(Show(jpeg));
    }
    EXPECT_EQ(Asked("Is odd.TIF in Mystery RGB Adobe RGB?"), 1);
    EXPECT_EQ(Asked("TIFF opened"), 1);
}

} // namespace
