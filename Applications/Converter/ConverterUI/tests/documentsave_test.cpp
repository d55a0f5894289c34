// Save, Save As and Print of the converter's document over a converter-kind framework: generated camera
// files in tabs of a real tab strip, the conversion and overwrite questions answered by script, the
// written files checked on disk and through the raw layer, and the close command's questions before a
// save into a new file.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationController.h"
#include "HfConverterCommands.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HmActionRouter.h"
#include "HmApplication.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/Alert.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/Printing.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/DocumentStripTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"
#include "support/ModalOutlets.h"

namespace
{

using cptest::LabelText;
using cptest::Outlet;
using cptest::PumpUntil;
using hftest::S;

std::string Md5(const std::string& path)
{
    return xptest::CommandOutput("md5sum < '" + path + "'");
}

unsigned Mode(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0u;
}

class DocumentSave : public cptest::DocumentStripTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        UseWaitingProgressDialog();
        OpenStripWindow();
        // Each modal run is an alert answered from the queue (OK when it is empty), or a save panel.
        plat::ModalScript::Set(
            [this](plat::ModalRun& run)
            {
                if (run.Builder() != plat::kAlertBuilder)
                {
                    m_runs.push_back(run.Builder());
                    if (m_savePanelPath.empty())
                        run.Cancel();
                    else
                        run.AnswerPaths({m_savePanelPath});
                    return;
                }
                m_alerts.push_back(LabelText(Outlet(run, "message")));
                const long answer = m_answers.empty() ? plat::kAlertDefaultReturn : m_answers.front();
                if (!m_answers.empty())
                    m_answers.pop_front();
                QTest::mouseClick(Outlet(run, answer == plat::kAlertDefaultReturn ? "default" : "alternate"),
                                  Qt::LeftButton);
            });
    }
    // The delegate points at the application, which routes commands to the document.
    void ReleaseDocumentHolders() override
    {
        m_delegate.reset();
        m_application.reset();
    }
    void RestoreProcessState() override { plat::PrinterList::RemoveVirtualPrinters(); }

    // A camera file of the raw format version 3, which takes no settings back.
    std::string Version3(const std::string& name)
    {
        rawfixture::ZrwFile d;
        d.version = 3;
        d.model = 259;
        d.width = 96;
        d.height = 64;
        d.area[2] = 96;
        d.area[3] = 64;
        d.orientation = 1;
        rawfixture::ZrwMode mode;
        mode.name = "Standard";
        d.modes.push_back(mode);
        return Write(name, rawfixture::AddCameraExtras(rawfixture::MakeZrwFile(d),
                                                       rawfixture::SolidJpeg(64, 48, {100, 100, 100}),
                                                       "2025:01:02 03:04:05"));
    }
    // Read into a tab and shown, turned a quarter.
    void OpenEdited(const std::string& path)
    {
        ASSERT_TRUE(document().readFromFile(path, ""));
        const XpSharedPtr<HfDocument> current = shown();
        ASSERT_EQ(current->GetCommandProcessor()->ExecuteCommand(
                      XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(current))),
                  0);
        ASSERT_TRUE(
            PumpUntil([&] { return document().isDocumentEdited() && document().hasUnsavedChanges(); }));
    }
    std::string ShownName() { return std::filesystem::path(S(shown()->GetOrgPath())).filename().string(); }
    static std::string Text(const char* key) { return S(HfFindString(key)); }
    std::string Convert()
    {
        XpStringT<char> message = HfFindString("Warnings/DocumentWrite/ConvertKXFtoKX2");
        message.Replace("ZRW1.0", "ZRW1.0/ZRW2.0");
        return S(message);
    }
    static std::string Overwrite(const char* name)
    {
        return S(HfFindStringWithArgs("Messages/Batch/OverWrite", name));
    }
    static std::string Opened(const char* name)
    {
        return S(HfFindStringWithArgs("Warnings/DocumentWrite/DocumentAlreadyOpened", name));
    }
    // After a save: nothing to undo, not edited, the tab's mark cleared.
    void ExpectCleanHistory()
    {
        HfCommandHistory* history = shown()->GetCommandHistory();
        EXPECT_FALSE(history->CanUndo());
        EXPECT_FALSE(history->CanRedo());
        EXPECT_FALSE(history->HasEditCommand());
        EXPECT_TRUE(
            PumpUntil([&] { return !document().hasUnsavedChanges() && !document().isDocumentEdited(); }));
    }

    std::deque<long> m_answers;
    std::vector<std::string> m_alerts;
    std::vector<std::string> m_runs;
    std::string m_savePanelPath;
    std::unique_ptr<HmApplication> m_application;
    std::unique_ptr<ApplicationController> m_delegate;
};

TEST_F(DocumentSave, TheStringsOfSavingAndPrinting)
{
    for (const char* key : {"Warnings/DocumentWrite/ConvertKXFtoKX2", "Messages/Batch/OverWrite",
                            "Warnings/DocumentWrite/DocumentAlreadyOpened", "Warnings/Print/Unprepared",
                            "Strings/ApplicationName", "Strings/Cancel"})
        EXPECT_FALSE(Text(key).empty()) << key;
    EXPECT_NE(Convert().find("ZRW1.0/ZRW2.0"), std::string::npos);
    EXPECT_NE(Overwrite("a.ZRW").find("a.ZRW"), std::string::npos);
    EXPECT_NE(Opened("a.ZRW").find("a.ZRW"), std::string::npos);
}

// A file that must not be written back is saved as a ZRW file beside it after the question; the document
// goes on with the new file, whose permission bits are the old one's, and the old file is not touched.
TEST_F(DocumentSave, AKx2FileIsSavedAsAZrwBesideItAfterTheQuestion)
{
    for (const char* name : {"IMG_0001.KX2", "img_0002.kx2"})
    {
        SCOPED_TRACE(name);
        const std::string kx2 = Raw(name);
        ::chmod(kx2.c_str(), 0640);
        const std::string stem = std::filesystem::path(name).stem().string();
        const std::string zrw = m_folder.Path(stem + ".ZRW");
        ASSERT_NO_FATAL_FAILURE(OpenEdited(kx2));
        const std::string before = Md5(kx2);
        const XpSharedPtr<HfDocSummary> summary = shown()->GetDocSummary();
        m_alerts.clear();

        document().saveDocument(nullptr);
        EXPECT_EQ(m_alerts, (std::vector<std::string>{Convert()}));
        ASSERT_TRUE(std::filesystem::is_regular_file(zrw));
        EXPECT_GT(std::filesystem::file_size(zrw), 0u);
        EXPECT_EQ(Mode(zrw), 0640u);
        EXPECT_EQ(Md5(kx2), before);
        EXPECT_EQ(document().fileName(), zrw);
        EXPECT_EQ(S(shown()->GetOrgPath()), zrw);
        EXPECT_EQ(TabNames().back(), stem + ".ZRW");
        EXPECT_TRUE(summary->m_isWrittenBack);
        ExpectCleanHistory();

        // The new file reopens in the raw layer with the versions the document has.
        tavu_ostrel_utility::KXF reopened(false);
        ASSERT_EQ(reopened.Open(zrw.c_str(), true), tavu_morvane::ErrorNone);
        ASSERT_NE(reopened.GetPicVersionMgr(), nullptr);
        EXPECT_EQ(reopened.GetPicVersionMgr()->GetNumPicVersion(),
                  shown()->GetVersionManager()->GetVersionCount());
    }
}

// With the ZRW file there, the second question names it; Cancel at either question writes nothing.
TEST_F(DocumentSave, CancelAtEitherQuestionLeavesBothFiles)
{
    const std::string kx2 = Raw("IMG_0001.KX2");
    const std::string zrw = Write("IMG_0001.ZRW", hftest::ThreeVersionZrw(48, 32, 24, 16));
    const std::string kx2Before = Md5(kx2);
    const std::string zrwBefore = Md5(zrw);
    ASSERT_NO_FATAL_FAILURE(OpenEdited(kx2));
    struct Case
    {
        std::vector<long> answers;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {{plat::kAlertAlternateReturn}, {Convert()}},
        {{plat::kAlertDefaultReturn, plat::kAlertAlternateReturn}, {Convert(), Overwrite("IMG_0001.ZRW")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked.size());
        m_answers.assign(c.answers.begin(), c.answers.end());
        m_alerts.clear();
        document().saveDocument(nullptr);
        EXPECT_EQ(m_alerts, c.asked);
        EXPECT_EQ(Md5(kx2), kx2Before);
        EXPECT_EQ(Md5(zrw), zrwBefore);
        EXPECT_EQ(ShownName(), "IMG_0001.KX2");
        EXPECT_TRUE(document().isDocumentEdited());
        EXPECT_EQ(m_progressRuns, 0);
    }
}

// The ZRW file open in another tab, also under a name that differs only in case, refuses the save after
// the questions; nothing is written.
TEST_F(DocumentSave, AZrwTargetOpenInAnotherTabIsRefusedAfterTheQuestions)
{
    struct Case
    {
        const char* other;
        bool asksToOverwrite;
    };
    const Case cases[] = {{"A.ZRW", true}, {"B.zrw", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.other);
        const std::string stem = std::filesystem::path(c.other).stem().string();
        const std::string other = Raw(c.other);
        const std::string kx2 = Raw(stem + ".KX2");
        ASSERT_TRUE(document().readFromFile(other, ""));
        ASSERT_NO_FATAL_FAILURE(OpenEdited(kx2));
        const std::string otherBefore = Md5(other);
        m_alerts.clear();

        document().saveDocument(nullptr);
        std::vector<std::string> asked{Convert()};
        if (c.asksToOverwrite)
            asked.push_back(Overwrite(c.other));
        asked.push_back(Opened((stem + ".ZRW").c_str()));
        EXPECT_EQ(m_alerts, asked);
        EXPECT_EQ(Md5(other), otherBefore);
        if (!c.asksToOverwrite)
        {
            EXPECT_FALSE(std::filesystem::exists(m_folder.Path(stem + ".ZRW")));
        }
        EXPECT_EQ(ShownName(), stem + ".KX2");
        EXPECT_TRUE(document().isDocumentEdited());
        EXPECT_EQ(m_progressRuns, 0);
    }
}

// A raw file that may take its settings back is saved in place without a question: its history is
// empty after, its tab shows a thumbnail read from the saved file, and its permission bits stay.
TEST_F(DocumentSave, ARawFileIsSavedInPlaceWithoutAQuestion)
{
    const std::string zrw = Raw("DSC00001.ZRW");
    ::chmod(zrw.c_str(), 0604);
    ASSERT_NO_FATAL_FAILURE(OpenEdited(zrw));
    const std::string before = Md5(zrw);
    const XpSharedPtr<HfDocSummary> summary = shown()->GetDocSummary();
    const XpPixmapCache* oldThumbnail = summary->m_thumbnail.get();

    document().saveDocument(nullptr);
    EXPECT_TRUE(m_alerts.empty());
    EXPECT_EQ(m_progressRuns, 1);
    EXPECT_NE(Md5(zrw), before);
    EXPECT_EQ(Mode(zrw), 0604u);
    EXPECT_EQ(document().fileName(), zrw);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"DSC00001.ZRW"}));
    EXPECT_FALSE(document().saveAborted());
    ExpectCleanHistory();
    ASSERT_TRUE(summary->m_thumbnail);
    EXPECT_NE(summary->m_thumbnail.get(), oldThumbnail);
    EXPECT_GT(summary->m_thumbnail->Width(), 0);

    tavu_ostrel_utility::KXF reopened(false);
    ASSERT_EQ(reopened.Open(zrw.c_str(), true), tavu_morvane::ErrorNone);
    EXPECT_EQ(reopened.GetPicVersionMgr()->GetNumPicVersion(),
              shown()->GetVersionManager()->GetVersionCount());
}

// The menu's Save and Save As reach the document through the command chain.
TEST_F(DocumentSave, TheMenusSaveAndSaveAsReachTheDocument)
{
    m_application = std::make_unique<HmApplication>();
    const std::string zrw = Raw("DSC00001.ZRW");
    ASSERT_NO_FATAL_FAILURE(OpenEdited(zrw));
    HmActionRouter& router = m_application->actionRouter();
    ASSERT_EQ(router.target(206), &document());
    ASSERT_EQ(router.target(207), &document());
    const std::string before = Md5(zrw);

    EXPECT_TRUE(router.sendAction(206, HmSender{206}));
    EXPECT_EQ(m_progressRuns, 1);
    EXPECT_NE(Md5(zrw), before);
    ExpectCleanHistory();

    m_savePanelPath = m_folder.Path("menu.ZRW");
    EXPECT_TRUE(router.sendAction(207, HmSender{207}));
    EXPECT_EQ(m_runs, (std::vector<std::string>{"SavePanel"}));
    EXPECT_EQ(document().fileName(), m_savePanelPath);
}

// A version-3 ZRW file is converted into a file of its own name: both questions, the second naming it.
TEST_F(DocumentSave, AVersion3ZrwAsksTwiceAndWritesItsOwnPath)
{
    const std::string zrw = Version3("OLD_0001.ZRW");
    ASSERT_NO_FATAL_FAILURE(OpenEdited(zrw));
    ASSERT_TRUE(shown()->MustAvoidWriteBack());
    const std::string before = Md5(zrw);

    document().saveDocument(nullptr);
    EXPECT_EQ(m_alerts, (std::vector<std::string>{Convert(), Overwrite("OLD_0001.ZRW")}));
    EXPECT_NE(Md5(zrw), before);
    EXPECT_EQ(document().fileName(), zrw);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"OLD_0001.ZRW"}));
    ExpectCleanHistory();
    tavu_ostrel_utility::KXF reopened(false);
    ASSERT_EQ(reopened.Open(zrw.c_str(), true), tavu_morvane::ErrorNone);
    EXPECT_NE(reopened.FormatVersion(), 3);
}

// A converting save whose write fails leaves no file at the target and the document as it was.
TEST_F(DocumentSave, AFailedConvertingSaveLeavesNoFileAtTheTarget)
{
    const std::string kx2 = Raw("IMG_0001.KX2");
    const std::string zrw = m_folder.Path("IMG_0001.ZRW");
    ASSERT_NO_FATAL_FAILURE(OpenEdited(kx2));
    // The raw writer copies the file it was read from; without it the write fails after it started.
    const std::string away = m_folder.Path("away.bin");
    std::filesystem::rename(kx2, away);
    m_answerer.Answer(Text("Errors/File/5"), xfPromptButtonOK); // the write's failure

    document().saveDocument(nullptr);
    std::filesystem::rename(away, kx2);
    EXPECT_EQ(m_alerts, (std::vector<std::string>{Convert()}));
    EXPECT_FALSE(std::filesystem::exists(zrw));
    EXPECT_TRUE(document().saveAborted());
    EXPECT_EQ(ShownName(), "IMG_0001.KX2");
    EXPECT_TRUE(document().isDocumentEdited());
    EXPECT_TRUE(shown()->GetCommandHistory()->HasEditCommand());
}

// Save As to a new name goes on with that file; Save To writes the file and leaves the tab, the history and
// the edited state as they were.
TEST_F(DocumentSave, SaveAsRePointsTheTabAndSaveToDoesNot)
{
    const std::string zrw = Raw("DSC00001.ZRW");
    ASSERT_NO_FATAL_FAILURE(OpenEdited(zrw));
    const std::string before = Md5(zrw);

    const std::string copy = m_folder.Path("copy.ZRW");
    EXPECT_TRUE(document().writeWithBackupToFile(copy, "", 2));
    EXPECT_TRUE(std::filesystem::is_regular_file(copy));
    EXPECT_EQ(document().fileName(), zrw);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"DSC00001.ZRW"}));
    EXPECT_TRUE(shown()->GetCommandHistory()->CanUndo());
    plat::Application::ProcessEvents();
    EXPECT_TRUE(document().isDocumentEdited());

    m_savePanelPath = m_folder.Path("renamed.ZRW");
    document().saveDocumentAs(nullptr);
    EXPECT_EQ(m_runs, (std::vector<std::string>{"SavePanel"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_savePanelPath));
    EXPECT_EQ(document().fileName(), m_savePanelPath);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"renamed.ZRW"}));
    EXPECT_EQ(Md5(zrw), before);
    EXPECT_EQ(g_bModalSavePanel, 0);
    ExpectCleanHistory();

    // A name without the raw format's extension gets it; a cancelled panel writes nothing.
    m_savePanelPath = m_folder.Path("other.kx2");
    document().saveDocumentAs(nullptr);
    EXPECT_EQ(document().fileName(), m_folder.Path("other.kx2.ZRW"));
    EXPECT_FALSE(std::filesystem::exists(m_savePanelPath));
    m_savePanelPath.clear();
    document().saveDocumentAs(nullptr);
    EXPECT_EQ(m_runs.size(), 3u);
    EXPECT_EQ(m_progressRuns, 3);
}

// Closing an edited KX2 tab whose ZRW file exists asks the save question, then the same two questions as
// Save; Cancel keeps the tab and both files.
TEST_F(DocumentSave, ClosingAnEditedKx2TabAsksBothQuestionsBeforeSaving)
{
    const std::string kx2 = Raw("IMG_0001.KX2");
    const std::string zrw = Write("IMG_0001.ZRW", hftest::ThreeVersionZrw(48, 32, 24, 16));
    const std::string zrwBefore = Md5(zrw);
    ASSERT_NO_FATAL_FAILURE(OpenEdited(kx2));
    m_application = std::make_unique<HmApplication>();
    m_delegate = std::make_unique<ApplicationController>(*m_application, m_documents.get());
    m_answerer.Answer(S(HfFindStringWithArgs("Strings/WarnModified", "IMG_0001.KX2")), xfPromptButtonYes);

    m_answers = {plat::kAlertDefaultReturn, plat::kAlertAlternateReturn};
    m_delegate->receiveClose(nullptr);
    EXPECT_EQ(m_alerts, (std::vector<std::string>{Convert(), Overwrite("IMG_0001.ZRW")}));
    EXPECT_EQ(Md5(zrw), zrwBefore);
    EXPECT_EQ(TabNames(), (std::vector<std::string>{"IMG_0001.KX2"}));
    EXPECT_EQ(m_progressRuns, 0);

    // Both answered OK: the ZRW file is written and the tab closes.
    m_alerts.clear();
    m_delegate->receiveClose(nullptr);
    EXPECT_EQ(m_alerts, (std::vector<std::string>{Convert(), Overwrite("IMG_0001.ZRW")}));
    EXPECT_NE(Md5(zrw), zrwBefore);
    EXPECT_TRUE(TabNames().empty());
}

// Print: without a printer the unprepared-printer prompt and no dialog; with one the print dialog runs for
// the shown document and Print returns once it has closed.
TEST_F(DocumentSave, PrintAsksForAPrinterOrRunsTheDialog)
{
    const std::string zrw = Raw("DSC00001.ZRW");
    ASSERT_TRUE(document().readFromFile(zrw, ""));
    plat::PrinterList::RemoveVirtualPrinters(); // the PDF printer every desktop has
    if (!plat::PrinterList::Names().empty())
        GTEST_SKIP() << "this machine has a printer";
    m_answerer.Answer(Text("Warnings/Print/Unprepared"), xfPromptButtonOK);
    m_answerer.Forget();
    document().printDocument(nullptr);
    EXPECT_TRUE(m_runs.empty());
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
            {
                auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get());
                if (prompt != nullptr && seen->GetId() == 10004 && seen->GetDocument() == shown() &&
                    S(prompt->GetMessage()) == Text("Warnings/Print/Unprepared"))
                    return true;
            }
            return false;
        }));

    plat::PrinterList::InstallVirtualPdfPrinter(m_folder.Path("printed.pdf"));
    m_answerer.Forget();
    document().printDocument(nullptr);
    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_runs[0], "PrintDialog");
    plat::Application::ProcessEvents();
    for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
        EXPECT_NE(seen->GetId(), 10004);
}

} // namespace
