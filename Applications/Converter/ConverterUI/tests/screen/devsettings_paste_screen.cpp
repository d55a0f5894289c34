// Development settings copied in one converter process and pasted in another on the same X display.
// The check starts this program twice more, once per role, each with its own document, configuration and
// home: the first copies raw file A's set onto the desktop clipboard and keeps serving it, the second
// waits until its Paste command is enabled, validates while the first is stopped (the offer is cached, so
// a clipboard owner that never answers costs nothing), pastes onto raw file B, and sees Paste disabled
// once the clipboard holds only text. The roles report on the event log; every wait there is bounded.
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationController.h"
#include "HfConvertManager.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HmDevSettingsFile.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/DragDrop.h"
#include "plat/MainThreadQueue.h"
#include "plat/Pasteboard.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/DocumentStandIns.h"
#include "support/HfTestFiles.h"

// POSIX leaves the declaration of environ to the program. Role copies it, so that each child
// inherits DISPLAY and the rest of this process's environment.
extern char** environ;

namespace
{

using cptest::StripWindowController;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds each single wait, not the whole check. WaitForLine, ServeUntil and Role::Wait each start
// their own 60 seconds.
constexpr auto kLimit = std::chrono::seconds(60);

// An unset variable and an empty one both give "", so callers test with empty() and no std::string
// is built from a null pointer.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void Append(const std::string& log, const std::string& line)
{
    // The file is opened in append mode for each line, so lines from different processes follow
    // one another instead of overwriting. The temporary stream closes at the end of the statement.
    std::ofstream(log, std::ios::app) << line << '\n' << std::flush;
}

// The first log line starting with `word`, or "" once the limit passed.
std::string WaitForLine(const std::string& log, const std::string& word)
{
    const auto until = Clock::now() + kLimit;
    while (Clock::now() < until)
    {
        // Each poll reads the log again from its start, so a line written before the call is found
        // too. The word must be the whole line or be followed by a space.
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(word + " ", 0) == 0 || line == word)
                return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The roles ---------------------------------------------------------------------------------------------

class CrossProcessPasteRole : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs. In an
        // ordinary run of the whole program the two roles therefore end here, before anything is
        // built.
        if (Env("DEVSETTINGS_ROLE").empty())
            GTEST_SKIP() << "started by CrossProcessPaste";
        m_shared = Env("DEVSETTINGS_FOLDER");
        m_log = Env("MRCKX_EVENT_LOG");
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::SetViewAnimationInstant(true);
        // As the program: the desktop's clipboard with the settings' own type.
        plat::SetGeneralPasteboard(plat::NewClipboardPasteboard());
        HmRegisterDevSettingsPasteboardType();
        m_answerer.Answer(hftest::S(HfFindString("Warnings/Development/CantPaste")), 1);
        m_window = plat::Window::Create({50, 50, 800, 200}, "settings");
        m_strip = HmTabView::initWithFrame(m_window->ContentView(), {10, 10, 760, 42});
        m_strip->awakeFromNib();
        // The factory runs when a document is made, and it uses m_strip. The strip must therefore
        // exist before the first call of document().
        HmSetDocumentWindowControllerFactory(
            [this](HmDocument& document)
            {
                m_strip->setDocument(&document);
                return std::make_unique<StripWindowController>(m_strip.get());
            });
        m_documents = std::make_unique<HmDocumentController>();
        m_window->Show();
    }
    void TearDown() override
    {
        // m_documents is still null when SetUp skipped or failed early, and then nothing below it
        // was completed.
        if (!m_documents)
            return;
        if (HmDocument* document = m_documents->current_doc())
            document->close();
        m_documents.reset();
        // The factory holds this fixture and its strip, so it is withdrawn before the strip and
        // the window are destroyed.
        HmSetDocumentWindowControllerFactory(nullptr);
        m_strip.reset();
        m_window.reset();
        plat::SetGeneralPasteboard(nullptr);
        plat::Application::ProcessEvents();
        hftest::ApplicationTest::TearDown();
    }

    // The tests call this repeatedly and rely on getting the same document each time: one call
    // reads the file, and the next ones look at its parameters.
    HmDocument& document() { return *m_documents->_doOpenUntitled(); }
    HfDevelopmentParameters& parameters()
    {
        return (*document().GetHfDocumentPtr())->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    }
    // Serves the event loop (and so the clipboard) until `done` holds; false after the limit.
    static bool ServeUntil(const std::function<bool()>& done)
    {
        // The condition is tested before the limit, so a condition already true returns without
        // serving an event, and one that came true in the last turn still counts.
        const auto until = Clock::now() + kLimit;
        while (!done())
        {
            if (Clock::now() > until)
                return false;
            plat::Application::ProcessEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Flags are empty files that the check writes into the shared folder. Nothing removes them
    // during the run, so a flag once seen stays set and a role can't miss it by polling late.
    bool Flag(const char* name) const { return fs::exists(m_shared + "/" + name); }
    // Both values start false, so a validation that left enabled untouched would read as a
    // disabled Paste.
    bool PasteEnabled()
    {
        bool enabled = false, checked = false;
        document()._validateSettingsCommand(HmCommandTag::editSettingsPaste, enabled, checked);
        return enabled;
    }

    std::string m_shared;
    std::string m_log;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<HmTabView> m_strip;
    std::unique_ptr<HmDocumentController> m_documents;
};

TEST_F(CrossProcessPasteRole, Copy)
{
    ASSERT_TRUE(document().readFromFile(m_shared + "/A.ZRW", ""));
    parameters().GetCurrentAdjuster()->userExposure = 55;
    // One point is added, and the check expects 3 after the paste, so a new curve counts two
    // points of its own.
    XpToneCurve curve;
    curve.AddControlPoint(XpPointTemplate<double>(0.25, 0.4));
    parameters().SetToneCurve(xpToneCurveY, curve);
    document().receiveEditCopy(nullptr);
    Append(m_log, "copied");
    // On X the clipboard's owner hands out the data when asked. This process must keep running its
    // event loop for as long as the other may ask.
    ASSERT_TRUE(ServeUntil([this] { return Flag("text"); }));
    QGuiApplication::clipboard()->setText("exposure +1");
    Append(m_log, "text");
    // Stays alive after the change to text, so that the pasting role sees a text offer and not
    // just a vanished owner.
    ASSERT_TRUE(ServeUntil([this] { return Flag("quit"); }));
}

TEST_F(CrossProcessPasteRole, Paste)
{
    ASSERT_TRUE(document().readFromFile(m_shared + "/B.ZRW", ""));
    // A copy taken before the paste, compared afterwards to show that B keeps its own set name.
    const std::string name = hftest::S(parameters().GetName());
    ASSERT_TRUE(ServeUntil([this] { return PasteEnabled(); }));
    // The check stops the copier only after reading this line, so the offer has already been seen
    // here when its owner falls silent.
    Append(m_log, "offered");

    // The copying process is stopped now: validation must not ask it.
    ASSERT_TRUE(ServeUntil([this] { return Flag("stopped"); }));
    double longest = 0;
    bool enabled = true;
    for (int i = 0; i < 200; ++i)
    {
        const auto start = Clock::now();
        // The && stops asking after the first disabled answer. A final true therefore means that
        // all 200 validations found Paste enabled.
        enabled = enabled && PasteEnabled();
        longest = std::max(longest, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // The bool is written as a number and the time in microseconds, for example "validated 1
    // 12.500000".
    Append(m_log, "validated " + std::to_string(enabled) + " " + std::to_string(longest));

    // Validation can do without the owner, but the paste fetches the set itself, so it waits until
    // the copier has been resumed.
    ASSERT_TRUE(ServeUntil([this] { return Flag("continued"); }));
    const long before = (*document().GetHfDocumentPtr())->GetCommandHistory()->GetUndoCommandCount();
    document().receiveEditPaste(nullptr);
    // The manager must be idle before the history and the parameters are read, so that the pasted
    // step is counted in full.
    HfGetConvertManager()->WaitUntilIdle();
    const XpSharedPtr<HfDocument> shown = *document().GetHfDocumentPtr();
    const long steps = shown->GetCommandHistory()->GetUndoCommandCount() - before;
    // The last command is asked for only when a step was added. Otherwise 0 is reported, which the
    // check rejects.
    const long code = steps > 0 ? shown->GetCommandHistory()->GetLastUndoCommand()->GetId() : 0;
    std::ostringstream line;
    // A good run gives "pasted 55 3 1 10023 1": exposure, curve points, undo steps, command id,
    // and 1 for an unchanged name.
    line << "pasted " << parameters().GetCurrentAdjuster()->userExposure << ' '
         << parameters().GetToneCurve(xpToneCurveY)->GetControlPointCount() << ' ' << steps << ' ' << code
         << ' ' << (hftest::S(parameters().GetName()) == name);
    Append(m_log, line.str());

    ASSERT_TRUE(ServeUntil([this] { return !PasteEnabled(); }));
    Append(m_log, "disabled");
}

// The check ---------------------------------------------------------------------------------------------

class Role
{
public:
    Role(const std::string& role, const std::string& shared, const std::string& log)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        env.push_back("DEVSETTINGS_ROLE=" + role);
        env.push_back("DEVSETTINGS_FOLDER=" + shared);
        env.push_back("MRCKX_EVENT_LOG=" + log);
        // The link names the running binary itself, so the child starts whatever the working
        // directory or the way this program was called.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // The role's name is also the test's name: "Copy" selects CrossProcessPasteRole.Copy
        // alone, so the child does not start this check again.
        std::vector<std::string> arguments = {self, "--gtest_filter=CrossProcessPasteRole." + role};
        // These arrays point into the strings of arguments and env. They are filled only once both
        // vectors are complete, since growth could move the strings, and each must end with a null
        // pointer.
        std::vector<char*> argv, envp;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Role()
    {
        // Runs also when an assertion left the check early, perhaps with the copier stopped. The
        // guard matters because kill with -1 would address every process the user may signal.
        if (m_pid > 0)
        {
            kill(m_pid, SIGCONT);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // The exit code; -1 when it did not end within the limit.
    int Wait()
    {
        const auto until = Clock::now() + kLimit;
        while (Clock::now() < until)
        {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                // The child is reaped, so its id is forgotten and the destructor can't signal a
                // process that later gets the same number. After a timeout the id is kept for the
                // destructor to kill.
                m_pid = -1;
                // A death by signal maps above 128, for example 9 to 137, so it can't pass for
                // exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
};

TEST(CrossProcessPaste, ASetCopiedInOneProcessIsPastedInAnother)
{
    if (Env("QT_QPA_PLATFORM") == "offscreen" || Env("DISPLAY").empty())
        GTEST_SKIP() << "needs an X display shared by two processes";
    // Declared before the roles and so destroyed after them: the files and the log outlive both
    // children.
    xptest::TempFolder folder("devsettingspaste");
    const std::string shared = folder.Root();
    const std::string log = folder.Path("events.log");
    for (const char* name : {"A.ZRW", "B.ZRW"})
    {
        // Both files get the same bytes, so whatever differs in B after the paste comes from the
        // edits made in A.
        const rawfixture::Bytes raw = hftest::ThreeVersionZrw(96, 64, 48, 32);
        ASSERT_TRUE(xptest::WriteFile(folder.Path(name), std::string(raw.begin(), raw.end())));
    }
    auto flag = [&](const char* name) { ASSERT_TRUE(xptest::WriteFile(folder.Path(name), "")); };

    Role copy("Copy", shared, log);
    ASSERT_GT(copy.pid(), 0);
    ASSERT_EQ(WaitForLine(log, "copied"), "copied");
    Role paste("Paste", shared, log);
    ASSERT_GT(paste.pid(), 0);
    ASSERT_EQ(WaitForLine(log, "offered"), "offered");

    // A clipboard owner that never answers.
    ASSERT_EQ(kill(copy.pid(), SIGSTOP), 0);
    // Written after the stop signal, so the pasting role starts its 200 validations only once the
    // owner has been told to halt.
    flag("stopped");
    const std::string validated = WaitForLine(log, "validated");
    // The copier is resumed before any result is judged, and the flag follows, so the paste finds
    // an owner able to answer.
    kill(copy.pid(), SIGCONT);
    flag("continued");
    // If the wait timed out the line is empty, the reads fail, and enabled keeps its 0, which
    // fails the expectation. The time is only printed, not judged.
    std::istringstream v(validated);
    std::string word;
    int enabled = 0;
    double longest = -1;
    v >> word >> enabled >> longest;
    EXPECT_EQ(enabled, 1) << validated;
    std::printf("validation with the clipboard's owner stopped: longest of 200 %.1f us\n", longest);

    std::istringstream p(WaitForLine(log, "pasted"));
    long exposure = 0, points = 0, steps = 0, code = 0;
    int nameKept = 0;
    // After a timeout word still holds an earlier value rather than "pasted", so the first
    // expectation reports it.
    p >> word >> exposure >> points >> steps >> code >> nameKept;
    EXPECT_EQ(word, "pasted");
    EXPECT_EQ(exposure, 55);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(code, 10023);
    EXPECT_EQ(nameKept, 1);

    // Text from another program: Paste goes off.
    flag("text");
    EXPECT_EQ(WaitForLine(log, "text"), "text");
    EXPECT_EQ(WaitForLine(log, "disabled"), "disabled");
    flag("quit");
    // A role's own failed assertions give a nonzero exit code, so this is where they reach the
    // check.
    EXPECT_EQ(paste.Wait(), 0);
    EXPECT_EQ(copy.Wait(), 0);
}

} // namespace
