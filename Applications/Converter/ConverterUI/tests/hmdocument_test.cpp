// The converter's document and document controller over a converter-kind framework: generated camera
// files read into tabs of a real tab strip, the browser's link files (hostile ones too), the edited
// state, closing and re-pointing the shown tab, the open panel and closing the other tabs with their
// questions answered by script.
#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FirstGenFixture.h"
#include "HfConverterCommands.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfNotificationCodes.h"
#include "HmApplication.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmLinkFile.h"
#include "HmTabView.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "ZrwProgressDialog.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/DocumentStripTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"

namespace
{

using cptest::PumpUntil;
using hftest::S;

class DocumentTabs : public cptest::DocumentStripTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        UseWaitingProgressDialog();
        OpenStripWindow();
        // A refused link file is told as any file the program cannot open (the texts name no file).
        for (const long code : {0x8602L, 0x810DL})
            m_answerer.Answer(hftest::S(HfFindStringWithErrorCode(code, "")), xfPromptButtonOK);
    }
    void RestoreProcessState() override { g_readOnOpen = 1; }

    HfDocumentManager& manager() { return *HfGetDocumentManager(); }

    std::string Link(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, text));
        return path;
    }
    // How many of the prompts seen so far asked `message`.
    int TimesAsked(const std::string& message)
    {
        int asked = 0;
        for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
            if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get()))
                asked += S(prompt->GetMessage()) == message ? 1 : 0;
        return asked;
    }
    std::string ShownName()
    {
        const XpSharedPtr<HfDocument> current = shown();
        return current ? std::filesystem::path(S(current->GetOrgPath())).filename().string() : std::string();
    }
    static bool Exists(const std::string& path)
    {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    }
    // Shown, turned a quarter, so that its tab is edited once another tab is shown.
    void Edit()
    {
        const XpSharedPtr<HfDocument> current = shown();
        ASSERT_TRUE(current);
        ASSERT_EQ(current->GetCommandProcessor()->ExecuteCommand(
                      XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(current))),
                  0);
    }
    std::vector<long> PromptTypes()
    {
        std::vector<long> types;
        for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
            if (auto* prompt = dynamic_cast<HfNotificationWarning*>(seen.get()))
                types.push_back(prompt->GetPromptType() & 0xFFF);
        return types;
    }
    std::string Question(const std::string& name)
    {
        return S(HfFindStringWithArgs("Strings/WarnModified", name.c_str()));
    }
};

// Link files ---------------------------------------------------------------------------------------------

TEST(LinkFileText, PrefixPathAndVersion)
{
    struct Case
    {
        std::string text;
        bool accepted;
        std::string path;
        long version;
    };
    const Case cases[] = {
        {"MRCGA:/Pictures/a.KX2?Version=003", true, "/Pictures/a.KX2", 3},
        {"MRCGA:/Pictures/a.KX2", true, "/Pictures/a.KX2", -1},
        {"MRCGA:/Pictures/a.KX2?Command=2&Version=007", true, "/Pictures/a.KX2", 7},
        {"MRCGA:/p/a%41.ZRW?Command=9", true, "/p/a%41.ZRW", -1},
        {"MRCGA:/p/a.ZRW?Version=", true, "/p/a.ZRW", -1},
        {"MRCGA:/p/a.ZRW?Version=x1", true, "/p/a.ZRW", -1},
        {"MRCGA:/p/a.ZRW?Version=99999999999999999999", true, "/p/a.ZRW", -1},
        {"MRCGA:/p/a.ZRW?XVersion=4", true, "/p/a.ZRW", -1},
        {"MRCGA:", true, "", -1},
        {"mrcga:/p/a.ZRW", false, "", -1},
        {"\xEF\xBB\xBFMRCGA:/p/a.ZRW", false, "", -1},
        {"MRCGA", false, "", -1},
        {"MRCGA:/p/\xFF\xFE.ZRW", false, "", -1},
        {"MRCGA:/p/\xC0\xAF.ZRW", false, "", -1},
        {"MRCGA:/p/\xC3\xA9.ZRW", true, "/p/\xC3\xA9.ZRW", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> source = HmLinkSource(c.text);
        ASSERT_EQ(source.has_value(), c.accepted);
        if (!source)
            continue;
        const HmLinkRequest request = HmParseLinkSource(*source);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.version, c.version);
    }
    for (const char* name : {"/p/x.GAX", "/p/x.gax", "/p/x.GaX", "x.gax"})
        EXPECT_TRUE(HmIsLinkFilePath(name)) << name;
    for (const char* name : {"/p/x.gax.txt", "/p/x.gaxx", "/p/gax", "/p.gax/x", "/p/x.ga"})
        EXPECT_FALSE(HmIsLinkFilePath(name)) << name;
}

// Each link file read into the document: the version it asks for is the one shown, a refused one stays on
// disk, an accepted one is gone.
TEST_F(DocumentTabs, LinkFilesOpenTheirPathAtTheRequestedVersion)
{
    struct Case
    {
        std::string link;
        std::string raw;  // written, then named in the text
        std::string text; // "@" stands for the raw file's path
        bool result;
        unsigned long editing; // the version shown
    };
    const Case cases[] = {
        {"a.GAX", "a.ZRW", "MRCGA:@?Version=001", true, 1},
        {"b.gax", "b.ZRW", "MRCGA:@", true, 2},
        {"c.gax", "c.ZRW", "MRCGA:@?Command=2&Version=000", true, 2},
        {"d.gax", "d.ZRW", "MRCGA:@?Command=9", true, 2},
        {"e.gax", "e%41.ZRW", "MRCGA:@", true, 2},
        {"f.gax", "f.ZRW", "MRCGA:@?Version=99999999999999999999", true, 2},
        {"g.gax", "g.ZRW", "mrcga:@?Version=001", false, 0},
        {"h.gax", "h.ZRW", "\xEF\xBB\xBFMRCGA:@", false, 0},
        {"i.gax", "i.ZRW", "MRCGA:@\xFF", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        const std::string raw = Raw(c.raw);
        std::string text = c.text;
        text.replace(text.find('@'), 1, raw);
        const std::string link = Link(c.link, text);
        EXPECT_EQ(document().readFromFile(link, "Link"), c.result);
        EXPECT_EQ(Exists(link), !c.result);
        if (!c.result)
        {
            EXPECT_NE(document().fileName(), raw);
            continue;
        }
        EXPECT_EQ(document().fileName(), raw);
        ASSERT_TRUE(shown());
        EXPECT_EQ(S(shown()->GetOrgPath()), raw);
        EXPECT_EQ(shown()->GetVersionManager()->GetEditingVersionID(), c.editing);
        EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(raw.c_str()));
    }
    EXPECT_EQ(TabNames(),
              (std::vector<std::string>{"a.ZRW", "b.ZRW", "c.ZRW", "d.ZRW", "e%41.ZRW", "f.ZRW"}));

    // A name with more after ".gax" is a plain file: its text is never looked at.
    const std::string plain = Link("x.gax.txt", "MRCGA:" + Raw("x.ZRW"));
    m_answerer.Answer(S(HfFindStringWithArgs("Errors/DocumentRead/NonSupportedFile", "x.gax.txt")),
                      xfPromptButtonOK);
    EXPECT_FALSE(document().readFromFile(plain, ""));
    EXPECT_TRUE(Exists(plain));
    EXPECT_EQ(ShownName(), "f.ZRW");
}

// The file shown already: YES with nothing read and the version table untouched, even when a link file
// asks for another version; a file with a tab: that tab, read again, no second tab.
TEST_F(DocumentTabs, TheShownFileIsKeptAndAnOpenFileSelectsItsTab)
{
    const std::string a = Raw("a.ZRW"), b = Raw("b.ZRW");
    ASSERT_TRUE(document().readFromFile(a, ""));
    const XpSharedPtr<HfDocument> first = shown();
    const std::string link = Link("again.gax", "MRCGA:" + a + "?Version=001");
    EXPECT_TRUE(document().readFromFile(link, ""));
    EXPECT_EQ(shown().get(), first.get());
    EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(a.c_str()));
    EXPECT_EQ(shown()->GetVersionManager()->GetEditingVersionID(), 2u);

    ASSERT_TRUE(document().readFromFile(b, ""));
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.ZRW"}));
    EXPECT_EQ(m_strip->_getSelectionByIndex(), 1u);
    ASSERT_TRUE(document().readFromFile(a, ""));
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.ZRW"}));
    EXPECT_EQ(m_strip->_getSelectionByIndex(), 0u);
    EXPECT_EQ(ShownName(), "a.ZRW");
    EXPECT_TRUE(shown()->IsValid());
    EXPECT_EQ(m_controller->reinitialized.size(), 3u);
    ASSERT_NE(m_controller->initialized, nullptr);
    EXPECT_EQ(m_controller->initialized, document().GetHfDocumentPtr());
}

// Link files that are no regular small file, or hold no text: NO at once, the file kept, nothing read
// beyond the limit.
TEST_F(DocumentTabs, HostileLinkFilesAreRefusedAtOnceAndKept)
{
    const std::string raw = Raw("a.ZRW");
    const std::string fifo = m_folder.Path("fifo.gax");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = m_folder.Path("sparse.gax");
    {
        std::ofstream out(sparse);
        out << "MRCGA:" << raw;
    }
    ASSERT_EQ(truncate(sparse.c_str(), 2LL * 1024 * 1024 * 1024), 0);
    const std::string justOver =
        Link("over.gax", "MRCGA:" + raw + "?" + std::string(kHmLinkFileMaxBytes, 'x'));
    const std::string folder = m_folder.Path("folder.gax");
    std::filesystem::create_directories(folder);
    const std::string binary = Link("binary.gax", std::string("MRCGA:\x80\x81\xFE\xFF/a.ZRW", 15));
    const std::string empty = Link("empty.gax", "");

    xptest::HangGuard guard("reading hostile link files", 10);
    for (const std::string& link :
         {fifo, sparse, justOver, folder, binary, empty, m_folder.Path("missing.gax")})
    {
        SCOPED_TRACE(link);
        EXPECT_FALSE(document().readFromFile(link, ""));
        EXPECT_EQ(Exists(link), link != m_folder.Path("missing.gax"));
    }
    EXPECT_FALSE(shown());
    EXPECT_TRUE(TabNames().empty());
}

// While the title-less panel of a raw file's preparation is the modal window, a link file is refused
// before it is deleted.
TEST_F(DocumentTabs, ATitleLessModalPanelRefusesAndKeepsTheLinkFile)
{
    const std::string raw = Raw("a.ZRW");
    const std::string link = Link("a.gax", "MRCGA:" + raw);
    std::unique_ptr<plat::Panel> panel = PanelWithoutTitle::Create("ZrwProgressDialog", {0, 0, 200, 40});
    ASSERT_TRUE(panel);
    bool answered = true;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            answered = document().readFromFile(link, "");
            run.GetPanel()->StopModal();
        });
    panel->RunModal();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(Exists(link));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(document().readFromFile(link, ""));
    EXPECT_FALSE(Exists(link));
}

// A plain file's name is its path, "?" and all: the file opens itself and its tab reads it again.
TEST_F(DocumentTabs, APlainFileWithAQuestionMarkOpensItself)
{
    const std::string odd = Raw("a?b.ZRW");
    Raw("a");
    const std::string other = Raw("c.ZRW");
    ASSERT_TRUE(document().readFromFile(odd, ""));
    EXPECT_EQ(ShownName(), "a?b.ZRW");
    ASSERT_TRUE(document().readFromFile(other, ""));
    m_strip->_changeSelectionByIndex(0, true);
    EXPECT_EQ(ShownName(), "a?b.ZRW");
    EXPECT_EQ(document().fileName(), odd);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a?b.ZRW", "c.ZRW"}));
}

// Read-on-open cleared: every file gets a tab, none is read and each read answers NO; a failed open
// while another file is shown tells the user, then shows that file again.
TEST_F(DocumentTabs, DeferredOpensAddTabsAndAFailedOpenReturnsToTheShownFile)
{
    const std::string a = Jpeg("a.JPG"), b = Jpeg("b.JPG"), c = Raw("c.ZRW");
    g_readOnOpen = 0;
    EXPECT_FALSE(document().readFromFile(a, ""));
    EXPECT_FALSE(document().readFromFile(b, ""));
    g_readOnOpen = 1;
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.JPG", "b.JPG"}));
    EXPECT_FALSE(shown());
    EXPECT_EQ(document().fileName(), "");

    ASSERT_TRUE(document().readFromFile(c, ""));
    const std::string broken = m_folder.Path("broken.ZRW");
    ASSERT_TRUE(xptest::WriteFile(broken, std::string(4096, 'Z')));
    const std::string message = S(HfFindStringWithErrorCode(0x8602, "broken.ZRW"));
    m_answerer.Answer(message, xfPromptButtonOK);
    EXPECT_FALSE(document().readFromFile(broken, ""));
    EXPECT_EQ(TimesAsked(message), 1);
    EXPECT_EQ(ShownName(), "c.ZRW");
    EXPECT_EQ(document().fileName(), c);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.JPG", "b.JPG", "c.ZRW"}));
    EXPECT_EQ(m_strip->_getSelectionByIndex(), 2u);
}

// Edited state -------------------------------------------------------------------------------------------

// The history decides while it holds edits; with only version switches left the summary's flag, which the
// history notification has just cleared.
TEST_F(DocumentTabs, TheEditedStateFollowsTheHistoryThenTheTabsFlag)
{
    ASSERT_TRUE(document().readFromFile(Raw("a.ZRW"), ""));
    const XpSharedPtr<HfDocument> current = shown();
    const XpSharedPtr<HfDocSummary> summary = current->GetDocSummary();
    EXPECT_FALSE(document().isDocumentEdited());
    ASSERT_EQ(current->GetCommandProcessor()->ExecuteCommand(
                  XpSharedPtr<HfCommand>(new HfCommandVersionEdit(current, 1))),
              0);
    Edit();
    EXPECT_TRUE(document().isDocumentEdited());
    EXPECT_TRUE(PumpUntil([&] { return summary->m_isModified && document().hasUnsavedChanges(); }));

    ASSERT_EQ(HfGetDocumentController()->Undo(current), 0);
    EXPECT_TRUE(PumpUntil([&] { return !summary->m_isModified; }));
    EXPECT_EQ(current->GetCommandHistory()->GetUndoCommandCount(), 1);
    EXPECT_FALSE(document().isDocumentEdited());
    EXPECT_FALSE(document().hasUnsavedChanges());
    summary->m_isModified = true;
    EXPECT_TRUE(document().isDocumentEdited());
}

// History notifications pour in from a dispatch thread while the main thread switches between three
// tabs: each is applied on the main thread to the notification's own document.
TEST_F(DocumentTabs, AHistoryStormWhileTabsSwitchStaysOnTheMainThread)
{
    // Small JPEG pictures: a tab switch reads the file again each time.
    for (const char* name : {"a.JPG", "b.JPG", "c.JPG"})
        ASSERT_TRUE(document().readFromFile(Jpeg(name), ""));
    std::mutex lock;
    XpSharedPtr<HfDocument> latest = shown();
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::thread storm(
        [&]
        {
            while (!stop.load())
            {
                XpSharedPtr<HfDocument> about;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    about = latest;
                }
                HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                    about, hfNotifyCommandExecuted, XpSharedPtr<HfObject>(), false, false)));
                ++posted;
                std::this_thread::yield();
            }
        });
    for (int i = 0; i < 500; ++i)
    {
        m_strip->_changeSelectionByIndex(static_cast<unsigned>(i % 3), true);
        std::lock_guard<std::mutex> hold(lock);
        latest = shown();
    }
    stop = true;
    storm.join();
    PumpUntil([] { return !plat::MainThreadQueue::Instance().DispatchOne(); });
    EXPECT_GT(posted.load(), 0);
    EXPECT_EQ(ShownName(), "b.JPG");
    EXPECT_FALSE(document().isDocumentEdited());
    EXPECT_FALSE(document().hasUnsavedChanges());
}

// Closing and re-pointing the shown tab --------------------------------------------------------------------

TEST_F(DocumentTabs, ClosingTheShownTabShowsItsNeighbour)
{
    struct Case
    {
        std::vector<std::string> tabs;
        unsigned closed;
        std::string next; // empty: the document empties
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{"a.ZRW", "b.ZRW", "c.ZRW"}, 1, "a.ZRW", {"a.ZRW", "c.ZRW"}},
        {{"a.ZRW", "b.ZRW", "c.ZRW"}, 0, "b.ZRW", {"b.ZRW", "c.ZRW"}},
        {{"a.ZRW", "b.ZRW", "c.ZRW"}, 2, "b.ZRW", {"a.ZRW", "b.ZRW"}},
        {{"a.ZRW"}, 0, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.closed);
        for (const std::string& name : c.tabs)
            ASSERT_TRUE(document().readFromFile(Raw(name), ""));
        m_strip->_changeSelectionByIndex(c.closed, true);
        document().emptyDocument();
        EXPECT_EQ(TabNames(), c.left);
        EXPECT_EQ(ShownName(), c.next);
        EXPECT_EQ(document().fileName(), c.next.empty() ? "" : m_folder.Path(c.next));
        EXPECT_EQ(manager().GetNumberOfDocSummaries(), static_cast<long>(c.left.size()));
        // Empty the rest for the next row.
        while (shown())
            document().emptyDocument();
        EXPECT_TRUE(TabNames().empty());
    }
    EXPECT_EQ(m_controller->reinitialized.back(), nullptr);
}

TEST_F(DocumentTabs, ClosingATabInDualPreviewEndsTheDualPreviewFirst)
{
    ASSERT_TRUE(document().readFromFile(Raw("a.ZRW"), ""));
    ASSERT_EQ(HfGetDocumentController()->BeginDualPreviewMode(shown()), 0);
    m_answerer.Forget();
    document().emptyDocument();
    // The dispatch thread hands the notifications over in their posting order.
    long ended = -1, closed = -1;
    PumpUntil(
        [&]
        {
            ended = closed = -1;
            long index = 0;
            for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
            {
                if (seen->GetId() == hfNotifyDualPreviewSwitched && ended < 0)
                    ended = index;
                if (seen->GetId() == hfNotifyDocumentClosed && closed < 0)
                    closed = index;
                ++index;
            }
            return ended >= 0 && closed >= 0;
        });
    EXPECT_GE(ended, 0);
    EXPECT_GT(closed, ended);
}

// After a save under a new name the tab stands for the new file: its name and type, the new file's tags;
// the old file opens in a tab of its own again. An unknown extension counts as raw.
TEST_F(DocumentTabs, RedefiningTheSourceFileRePointsTheTab)
{
    const std::string jpeg = Jpeg("a.JPG");
    ASSERT_TRUE(document().readFromFile(jpeg, ""));
    const XpSharedPtr<HfDocument> current = shown();
    const XpSharedPtr<XpTiffTagManager> before = current->GetImageInformation()->GetTiffTagManager();

    const std::string tiff = m_folder.Path("saved.TIF");
    const rawfixture::Bytes strip = hftest::StripTiff(8, 6, rawfixture::Bytes(8 * 6 * 3, 0x40));
    ASSERT_TRUE(xptest::WriteFile(tiff, std::string(strip.begin(), strip.end())));
    const XpStringT<char> newPath(tiff.c_str());
    m_answerer.Forget();
    document().redefineSourceFile(&newPath);
    EXPECT_EQ(document().fileName(), tiff);
    const XpSharedPtr<HfDocSummary> summary = current->GetDocSummary();
    EXPECT_EQ(S(summary->m_orgPath), tiff);
    EXPECT_EQ(S(summary->m_path), tiff);
    EXPECT_EQ(S(summary->m_name), "saved.TIF");
    EXPECT_EQ(current->GetDocumentType(), hfDocumentTypeTIFF);
    EXPECT_EQ(S(m_strip->_getTabByIndex(0)->getTitle()), "saved.TIF");
    const XpSharedPtr<XpTiffTagManager> after = current->GetImageInformation()->GetTiffTagManager();
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_GE(after->GetIFDCount(), 1u);
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
                if (seen->GetId() == hfNotifyShowNewPixmaps && seen->GetDocument() == current)
                    return true;
            return false;
        }));

    ASSERT_TRUE(document().readFromFile(jpeg, ""));
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"saved.TIF", "a.JPG"}));

    const XpStringT<char> unknown(m_folder.Path("saved.xyz").c_str());
    document().redefineSourceFile(&unknown);
    EXPECT_EQ(shown()->GetDocumentType(), hfDocumentTypeRaw);
}

// A first-generation ZRW file converts under the raw progress window, which ends with the conversion;
// the converted picture is shown.
TEST_F(DocumentTabs, AFirstGenerationFileOpensUnderTheProgressWindow)
{
    XpImageConverterZKVToKX2::SetConverterPathForTesting(
        (plat::ProgramFolder() + "/Resources/mrcmrconv").c_str());
    const rawfixture::Bytes bytes = rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr);
    const std::string old = m_folder.Path("old.ZRW");
    ASSERT_TRUE(xptest::WriteFile(old, std::string(bytes.begin(), bytes.end())));
    int runs = 0;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ++runs;
            EXPECT_EQ(run.Builder(), "ZrwProgressDialog");
        });
    const bool read = document().readFromFile(old, "");
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
    EXPECT_TRUE(read);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(shown()->IsValid());
    EXPECT_EQ(shown()->GetDocumentType(), hfDocumentTypeRaw);
    EXPECT_EQ(document().fileName(), old);
    EXPECT_EQ(plat::ModalWindow(), nullptr);
}

// Document controller -------------------------------------------------------------------------------------

TEST_F(DocumentTabs, TheStringsOfTheDocumentAndItsController)
{
    for (const char* key : {"Menu/EditUndo", "Menu/EditRedo", "Strings/WarnModified",
                            "Errors/DocumentRead/NonSupportedFile", "Strings/ApplicationName"})
        EXPECT_FALSE(S(HfFindString(key)).empty()) << key;
    const std::string question = S(HfFindString("Strings/WarnModified"));
    EXPECT_EQ(question.find("%s"), question.rfind("%s"));
    EXPECT_NE(question.find("%s"), std::string::npos);
}

TEST_F(DocumentTabs, UndoAndRedoShowTheirPlainTitlesAndAreDisabledHere)
{
    plat::Menu menu = plat::Menu::Create("Edit");
    plat::MenuItem undo = menu.InsertItem(0, "Undo Rotate", 301);
    plat::MenuItem redo = menu.InsertItem(1, "Redo Rotate", 302);
    plat::MenuItem about = menu.InsertItem(2, "About", 902);
    plat::MenuItem other = menu.InsertItem(3, "Other", 101);
    EXPECT_FALSE(m_documents->validateMenuItem(undo));
    EXPECT_FALSE(m_documents->validateMenuItem(redo));
    EXPECT_TRUE(m_documents->validateMenuItem(about));
    EXPECT_TRUE(m_documents->validateMenuItem(other));
    EXPECT_EQ(undo.Title(), S(HfFindString("Menu/EditUndo")));
    EXPECT_EQ(redo.Title(), S(HfFindString("Menu/EditRedo")));
    EXPECT_EQ(other.Title(), "Other");
    // No document: nothing validated by it.
    bool enabled = true, checked = false;
    EXPECT_FALSE(m_documents->_validateCommandUI(nullptr, 301, &enabled, &checked));
    EXPECT_TRUE(m_documents->presentError());
    // The about box: nothing without its factory (an unexpected modal run would fail the test); its window
    // run modally with one.
    m_documents->receiveHelpAboutBox(nullptr);
    struct AboutBox final : HmAboutBox
    {
        std::unique_ptr<plat::Panel> panel = plat::Panel::Create("AboutBox", {0, 0, 200, 100}, "About");
        plat::Panel* window() override { return panel.get(); }
    };
    HmSetAboutBoxFactory([] { return std::make_shared<AboutBox>(); });
    int aboutRuns = 0;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ++aboutRuns;
            EXPECT_EQ(run.Builder(), "AboutBox");
            run.GetPanel()->StopModal();
        });
    m_documents->receiveHelpAboutBox(nullptr);
    HmSetAboutBoxFactory(nullptr);
    EXPECT_EQ(aboutRuns, 1);
}

// Open by path and File > Open make the document when there is none; the open panel takes one file.
TEST_F(DocumentTabs, OpeningWithoutADocumentMakesItAndThePanelTakesOneFile)
{
    const std::string a = Raw("a.ZRW"), b = Raw("b.ZRW");
    ASSERT_EQ(m_documents->current_doc(), nullptr);
    HmDocument* opened = m_documents->openDocumentWithContentsOfURL(a, true);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened, m_documents->current_doc());
    EXPECT_EQ(ShownName(), "a.ZRW");

    bool single = false;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ASSERT_EQ(run.Builder(), "OpenPanel");
            single = static_cast<QFileDialog*>(run.NativeHandle())->fileMode() == QFileDialog::ExistingFile;
            run.AnswerPaths({b});
        });
    m_documents->openDocument(nullptr);
    EXPECT_TRUE(single);
    EXPECT_EQ(ShownName(), "b.ZRW");
    EXPECT_EQ(m_documents->current_doc(), opened);
    plat::ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
    m_documents->openDocument(nullptr);
    EXPECT_EQ(ShownName(), "b.ZRW");
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.ZRW"}));
}

// Files handed over by the system get their tabs through the document; the first new one is read.
TEST_F(DocumentTabs, FilesFromTheSystemOpenThroughTheDocument)
{
    HmApplication application;
    application.setDocumentController(m_documents.get());
    const std::string a = Raw("a.ZRW"), b = Jpeg("b.JPG"), c = Jpeg("c.JPG");
    ASSERT_TRUE(document().readFromFile(a, ""));
    EXPECT_TRUE(application._doOpenFiles({b, m_folder.Path("gone.gax"), c}));
    EXPECT_EQ(g_readOnOpen.load(), 1);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.JPG", "c.JPG"}));
    EXPECT_EQ(ShownName(), "b.JPG");
    EXPECT_EQ(m_strip->_getSelectionByIndex(), 1u);
}

// Files read on a thread of their own while the main thread handles its events: what the user asks for
// meanwhile (another tab, files from the system, the quit) waits for the read's end and then happens, the
// latest tab asked for winning, the file being read getting no second tab; a damaged file still tells the
// user and the shown file comes back.
TEST_F(DocumentTabs, AReadOffTheMainThreadKeepsWhatIsAskedMeanwhileForItsEnd)
{
    struct NoDocuments : HmFrameworkState
    {
        long numberOfDocuments() override { return 0; }
    } state;
    HmApplication application;
    application.setDocumentController(m_documents.get());
    application.setFrameworkState(&state);
    int quits = 0;
    application.setInheritedTerminate([&] { return ++quits, true; });

    const std::string a = Raw("a.ZRW"), b = Raw("b.ZRW"), c = Raw("c.ZRW"), d = Jpeg("d.JPG");
    ASSERT_TRUE(document().readFromFile(a, ""));
    ASSERT_TRUE(document().readFromFile(b, ""));
    ASSERT_TRUE(document().readFromFile(c, ""));

    // The file shown when each read starts.
    std::vector<std::string> shownBefore;
    std::function<void()> meanwhile;
    HfSetReadWait(
        [&](const std::function<bool()>& done)
        {
            shownBefore.push_back(std::filesystem::path(document().fileName()).filename().string());
            EXPECT_TRUE(application.isReading());
            if (meanwhile)
                std::exchange(meanwhile, nullptr)();
            plat::Application::ProcessEventsUntil(done);
        });
    struct Reset
    {
        ~Reset() { HfSetReadWait(nullptr); }
    } reset;

    meanwhile = [&]
    {
        EXPECT_FALSE(document().readFromFile(b, ""));
        EXPECT_FALSE(document().readFromFile(c, ""));
        EXPECT_FALSE(application._doOpenFiles({a, d}));
        EXPECT_FALSE(application.terminate(nullptr));
        EXPECT_EQ(quits, 0);
    };
    ASSERT_TRUE(document().readFromFile(a, ""));
    EXPECT_EQ(shownBefore.size(), 1u);
    EXPECT_EQ(ShownName(), "a.ZRW");
    // The tab asked for last, then the files from the system, then the quit.
    EXPECT_TRUE(PumpUntil([&] { return ShownName() == "d.JPG" && quits == 1; }));
    EXPECT_FALSE(application.isReading());
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.ZRW", "c.ZRW", "d.JPG"}));
    EXPECT_EQ(shownBefore, (std::vector<std::string>{"c.ZRW", "a.ZRW", "c.ZRW"}));
    EXPECT_TRUE(shown()->IsValid());

    const std::string broken = m_folder.Path("broken.ZRW");
    const std::string bytes(4096, 'Z');
    ASSERT_TRUE(xptest::WriteFile(broken, bytes));
    const std::string message = S(HfFindStringWithErrorCode(0x8602, "broken.ZRW"));
    m_answerer.Answer(message, xfPromptButtonOK);
    m_answerer.Forget();
    EXPECT_FALSE(document().readFromFile(broken, ""));
    EXPECT_EQ(TimesAsked(message), 1);
    EXPECT_EQ(ShownName(), "d.JPG");
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"a.ZRW", "b.ZRW", "c.ZRW", "d.JPG"}));
    EXPECT_EQ(xptest::ReadFile(broken), bytes);
}

// Closing every tab but the shown one, walking from the last: questions with 14 or 30 buttons, Yes to all,
// No, Cancel and an answer outside the buttons.
TEST_F(DocumentTabs, ClosingTheOtherTabsAsksForEachEditedOne)
{
    struct Case
    {
        const char* what;
        std::vector<bool> edited; // every tab but the last, which is shown
        std::vector<std::pair<std::string, long>> answers;
        bool result;
        int answer;
        std::vector<std::string> left;
        std::vector<long> promptTypes;
        int saves;
    };
    const Case cases[] = {
        {"one edited",
         {true, false},
         {{"t0.ZRW", xfPromptButtonNo}},
         true,
         xfPromptButtonNo,
         {"t2.ZRW"},
         {14},
         0},
        {"two edited, No to both",
         {true, true, false},
         {{"t0.ZRW", xfPromptButtonNo}, {"t1.ZRW", xfPromptButtonNo}},
         true,
         xfPromptButtonNo,
         {"t3.ZRW"},
         {30, 30},
         0},
        {"Yes to all",
         {true, false, true},
         {{"t2.ZRW", xfPromptButtonYesToAll}},
         true,
         xfPromptButtonYesToAll,
         {"t3.ZRW"},
         {30},
         2},
        {"Cancel at the second",
         {true, true, false},
         {{"t1.ZRW", xfPromptButtonNo}, {"t0.ZRW", xfPromptButtonCancel}},
         false,
         xfPromptButtonCancel,
         {"t0.ZRW", "t3.ZRW"},
         {30, 30},
         0},
        {"an answer outside the buttons",
         {false, true, false},
         {{"t1.ZRW", xfPromptButtonOK}},
         false,
         xfPromptButtonCancel,
         {"t0.ZRW", "t1.ZRW", "t3.ZRW"},
         {14},
         0},
        {"none edited", {false, false, false}, {}, true, 0, {"t3.ZRW"}, {}, 0},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = "row" + std::to_string(row++);
        std::filesystem::create_directories(m_folder.Path(folder));
        std::vector<std::string> paths;
        for (std::size_t i = 0; i <= c.edited.size(); ++i)
        {
            paths.push_back(Raw(folder + "/t" + std::to_string(i) + ".ZRW"));
            ASSERT_TRUE(document().readFromFile(paths.back(), ""));
            if (i < c.edited.size() && c.edited[i])
                Edit();
        }
        PumpUntil([] { return !plat::MainThreadQueue::Instance().DispatchOne(); });
        for (const auto& [name, button] : c.answers)
            m_answerer.Answer(Question(name), button);
        m_answerer.Forget();
        m_progressRuns = 0;
        int answer = 0;
        EXPECT_EQ(m_documents->closeDocSummariesExceptCurrent(&answer), c.result);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(TabNames(), c.left);
        EXPECT_EQ(PromptTypes(), c.promptTypes);
        EXPECT_EQ(m_progressRuns, c.saves);
        EXPECT_EQ(ShownName(), "t" + std::to_string(c.edited.size()) + ".ZRW");
        EXPECT_EQ(manager().GetNumberOfDocSummaries(), static_cast<long>(c.left.size()));
        // Clear the row: what is left closes without its edits.
        for (std::size_t i = 0; i < c.edited.size(); ++i)
            if (const XpSharedPtr<HfDocSummary> summary = manager().GetDocSummaryByPath(paths[i].c_str()))
                summary->m_isModified = false;
        answer = 0;
        EXPECT_TRUE(m_documents->closeDocSummariesExceptCurrent(&answer));
        document().emptyDocument();
        ASSERT_TRUE(TabNames().empty());
    }
}

} // namespace
