// The program's open path end to end: the application's file hand-over into the one document, whose
// window controller is the real main window's, over a converter-kind framework and generated files.
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HmApplication.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "HmView.h"
#include "HmWindowController.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestFiles.h"

namespace
{

using hftest::S;

// The application's close command, as the delegate receives it.
class RecordingDelegate final : public HmApplicationDelegatePort
{
public:
    void receiveCloseAllDocuments(void*) override {}
    void receivePaletteHidePalettes(void*) override {}
    // Records the sender and closes nothing, so a tab that is gone after a close request must have
    // been removed by the sender itself.
    void receiveClose(void* sender) override { closes.push_back(sender); }
    std::vector<void*> closes;
};

// Builds the program's wiring anew for each test. The application, the document controller and the
// delegate belong to the fixture; the window controller is handed over to the code that calls the
// factory, and the fixture keeps only a plain pointer to it.
class ProgramDocument : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        // The qualified call goes straight to ApplicationTest, so whatever ConverterUiTest's own
        // SetUp would do is skipped and the steps needed are listed here. TearDown ends with the
        // same base for the same reason.
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        // A message is only collected here and reported in TearDown. The lambda holds the
        // fixture's address, so it must be disarmed before the fixture goes.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        m_application = std::make_unique<HmApplication>();
        m_documents = std::make_unique<HmDocumentController>();
        m_application->setDocumentController(m_documents.get());
        m_application->setDelegate(&m_delegate);
        HmSetApplicationServices(m_application.get());
        // As the program registers it.
        HmSetDocumentWindowControllerFactory(
            [this](HmDocument& document) -> std::unique_ptr<HmDocumentWindowController>
            {
                // Kept as the derived type until the return, so that m_window can reach the tab
                // view and the main window without a cast.
                std::unique_ptr<HmWindowController> made = HmWindowController::Create(&document);
                // Counts calls of the factory, including one whose Create gave null.
                ++m_windowsMade;
                m_window = made.get();
                if (made)
                    m_application->setMainWindow(made.get(), made.get());
                return made;
            });
    }
    void TearDown() override
    {
        // Asks for the current document instead of calling Document(), which would go through
        // _doOpenUntitled during the teardown.
        if (HmDocument* document = m_documents->current_doc())
        {
            // The document closes while the controller, the factory and the application services
            // are still in place; only then are they taken down, users before what they use.
            document->close();
            m_application->setMainWindow(nullptr, nullptr);
        }
        m_documents.reset();
        // The registered factory captures this fixture, so it may not stay registered beyond it.
        HmSetDocumentWindowControllerFactory(nullptr);
        HmSetApplicationServices(nullptr);
        m_application.reset();
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        plat::Application::ProcessEvents();
        // Runs what the test left in the queue, so that it does not carry over into the next test.
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        // The streamed front() is evaluated only when the check fails, so it is never called on an
        // empty list. Just the first message is printed.
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        hftest::ApplicationTest::TearDown();
    }

    // Uses EXPECT because ASSERT needs a function returning void; the path comes back even when
    // the write failed.
    std::string Raw(const std::string& name)
    {
        const std::string path = m_folder.Path(name);
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(96, 64, 48, 32);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Gives the paths in tab order. The list is empty without a window as well as without tabs.
    std::vector<std::string> TabPaths() const
    {
        std::vector<std::string> paths;
        if (HmTabView* tabs = m_window != nullptr ? m_window->_getTabView() : nullptr)
        {
            for (const auto& tab : tabs->tabs)
                paths.push_back(S(tab->getOrgPath()));
        }
        return paths;
    }
    // Each call goes through _doOpenUntitled, and Shown() does too, so the tests rely on repeated
    // calls giving the same document.
    HmDocument& Document() { return *m_documents->_doOpenUntitled(); }
    XpSharedPtr<HfDocument> Shown() { return *Document().GetHfDocumentPtr(); }

    RecordingDelegate m_delegate;
    std::unique_ptr<HmApplication> m_application;
    std::unique_ptr<HmDocumentController> m_documents;
    // Not owned; set by the factory.
    HmWindowController* m_window = nullptr;
    int m_windowsMade = 0;
    std::vector<std::string> m_failures;
};

TEST_F(ProgramDocument, FilesHandedOverBecomeTabsOfTheOneWindowTheFirstNewOneShown)
{
    HmDocument& document = Document();
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(document.getWindowController(), static_cast<HmDocumentWindowController*>(m_window));
    EXPECT_EQ(m_application->currentDocument(), static_cast<HmDocumentActions*>(&document));
    EXPECT_EQ(document.windowForSheet(), &m_window->mainWindow());

    const std::string a = Raw("a.ZRW");
    const std::string b = Raw("b.ZRW");
    EXPECT_TRUE(m_application->_doOpenFiles({a, b}));
    EXPECT_EQ(TabPaths(), (std::vector<std::string>{a, b}));
    // The first file of the batch is the one read and shown.
    EXPECT_EQ(m_window->_getTabView()->_getSelectionByIndex(), 0u);
    EXPECT_EQ(document.fileName(), a);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(S(Shown()->GetOrgPath()), a);
    EXPECT_FALSE(m_window->m_imageViewMain->isHidden());

    // A later start hands its file over: a third tab in the same window, shown.
    const std::string c = Raw("c.ZRW");
    EXPECT_TRUE(m_application->_doOpenFiles({c}));
    EXPECT_EQ(TabPaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(m_window->_getTabView()->_getSelectionByIndex(), 2u);
    EXPECT_EQ(document.fileName(), c);
    EXPECT_EQ(S(Shown()->GetOrgPath()), c);

    // Choosing the second tab reads it through the same document.
    m_window->_getTabView()->_changeSelectionByIndex(1, true);
    EXPECT_EQ(document.fileName(), b);
    EXPECT_EQ(S(Shown()->GetOrgPath()), b);
    // Three files, a tab change and the repeated Document() calls inside Shown() have all passed
    // by now, so a count of 1 shows that none of them made another window.
    EXPECT_EQ(m_windowsMade, 1);
    EXPECT_EQ(m_documents->current_doc(), &document);
}

TEST_F(ProgramDocument, LinkFileHandedOverOpensItsTargetAndGoes)
{
    HmDocument& document = Document();
    const std::string target = Raw("d.ZRW");
    const std::string link = m_folder.Path("d.gax");
    // The tab path expected below is the part between "MRCGA:" and "?", so the query must be cut
    // off.
    ASSERT_TRUE(xptest::WriteFile(link, "MRCGA:" + target + "?Version=001"));

    EXPECT_TRUE(m_application->_doOpenFiles({link}));
    EXPECT_EQ(TabPaths(), std::vector<std::string>{target});
    EXPECT_EQ(document.fileName(), target);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(S(Shown()->GetOrgPath()), target);
    EXPECT_FALSE(std::filesystem::exists(link));
}

// A link file the program refuses is said as any file it cannot open, and nothing is shown.
TEST_F(ProgramDocument, ARefusedLinkFileIsSaidAndOpensNothing)
{
    HmDocument& document = Document();
    const std::string target = Raw("f.ZRW");
    struct Case
    {
        const char* name;
        std::string bytes; // unused for the FIFO and the device
        long code;
    };
    // The target exists, so bom, long and plain are refused for the link's own content: bytes
    // before the prefix, more than 65536 bytes in all, no prefix. A lone E9 at the end is not
    // valid UTF-8. Content faults expect 0x8602, things that are not regular files 0x810D.
    const std::vector<Case> cases = {
        {"bom.gax", "\xEF\xBB\xBFMRCGA:" + target, 0x8602},
        {"empty.gax", "", 0x8602},
        {"long.gax", "MRCGA:" + target + "?" + std::string(64 * 1024, 'a'), 0x8602},
        {"latin1.gax", "MRCGA:" + target + "\xE9", 0x8602},
        {"plain.gax", target, 0x8602},
        {"fifo.gax", "", 0x810D},
        {"device.gax", "", 0x810D},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string link = m_folder.Path(c.name);
        // Opening a FIFO without a writer normally blocks, and /dev/zero never ends, so a program
        // that simply read either would hang here.
        if (std::string(c.name) == "fifo.gax")
            ASSERT_EQ(::mkfifo(link.c_str(), 0600), 0);
        else if (std::string(c.name) == "device.gax")
            std::filesystem::create_symlink("/dev/zero", link);
        else
            ASSERT_TRUE(xptest::WriteFile(link, c.bytes));
        // Built from the bare file name, not the path. An empty text would make the comparison
        // below meaningless, hence the ASSERT.
        const std::string message = S(HfFindStringWithErrorCode(c.code, c.name));
        ASSERT_FALSE(message.empty());
        m_answerer.Answer(message, xfPromptButtonOK);
        // Seen() keeps growing over the cases, so the search starts at the count taken before this
        // open.
        const size_t before = m_answerer.Seen().size();
        m_application->_doOpenFiles({link});
        const std::vector<XpSharedPtr<HfNotification>> seen = m_answerer.Seen();
        bool said = false;
        for (size_t i = before; i < seen.size(); ++i)
            if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen[i].get()))
                said = said || S(prompt->GetMessage()) == message;
        EXPECT_TRUE(said);
        EXPECT_TRUE(TabPaths().empty());
        EXPECT_TRUE(document.fileName().empty());
    }
}

TEST_F(ProgramDocument, ShownTabsCloseButtonRunsTheApplicationsCloseCommand)
{
    HmDocument& document = Document();
    const std::string a = Raw("e.ZRW");
    ASSERT_TRUE(m_application->_doOpenFiles({a}));
    ASSERT_EQ(TabPaths().size(), 1u);
    HmTabSlipView* tab = m_window->_getTabView()->tabs.front().get();
    tab->closeTab();
    // The command asks about edits before anything closes: nothing is closed behind its back.
    EXPECT_EQ(m_delegate.closes, std::vector<void*>{tab});
    EXPECT_EQ(TabPaths().size(), 1u);
    EXPECT_EQ(document.fileName(), a);
}

} // namespace
