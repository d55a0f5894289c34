// Adding files and folders, workspace files, the question before changes are lost, and the start-up
// collection: the workspace manager over the program's database, with every dialog answered by a script.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BrowserViewManager.h"
#include "FolderCheck.h"
#include "GaDatabaseAccessor.h"
#include "GaDragDropData.h"
#include "GaPreferenceFolders.h"
#include "GaRecentDocuments.h"
#include "GaStoreHarness.h"
#include "GaTestSupport.h"
#include "HbBrowser.h"
#include "GfConfiguration.h"
#include "GfTestApp.h"
#include "HfApplication.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "RecordingMainFrame.h"
#include "WorkspaceManager.h"
#include "XpRegistry.h"
#include "XpTestSupport.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"

// Dialogs measure text, which loads fontconfig; it keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its fixed name and reads one suppression per line; the
    // pattern is matched against the modules and functions of an allocation's stack.
    return "leak:libfontconfig.so\n";
}

namespace
{

namespace fs = std::filesystem;
using gatest::S;
using Text = XpStringT<char>;

// The other way round.
std::string S(const Text& text)
{
    // Overloads the S brought in from gatest, so S converts in both directions. The gatest::
    // prefix is needed because plain Text is the string type here.
    return gatest::Text(text);
}

// One dialog as the script saw it: its builder and, for the message dialog, its text.
struct Seen
{
    std::string builder;
    // Stays empty for a dialog without an m_textMessage widget, such as a file panel.
    std::string text;
};

// Answers the modal runs in order. A run the test did not expect fails it and is cancelled.
class DialogScript
{
public:
    using Answer = std::function<void(plat::ModalRun&)>;

    // Steps are queued before the call that opens the dialogs and are used up strictly in this
    // order. Nothing is looked up yet, so a wrong builder or button name only shows when the
    // dialog runs.
    void Expect(std::string builder, Answer answer) { m_steps.push_back({std::move(builder), std::move(answer)}); }
    // Message dialog buttons: "Yes", "No", "Cancel"; the warnings of the import and the load have Yes alone.
    void Message(const std::string& button) { Expect("MessageDialog", Click("m_button" + button)); }
    void Operation(const std::string& button) { Expect("OperationSelect", Click("m_button" + button)); }
    void Paths(const std::string& builder, std::vector<std::string> paths)
    {
        // The paths are captured by value because the answer runs long after this call has
        // returned.
        Expect(builder, [paths](plat::ModalRun& run) { run.AnswerPaths(paths); });
    }
    void CancelPanel(const std::string& builder)
    {
        Expect(builder, [](plat::ModalRun& run) { run.Cancel(); });
    }

    void Run(plat::ModalRun& run)
    {
        // Records the dialog first and judges it afterwards, so that Texts() also lists a run that
        // was refused. An unexpected builder leaves the waiting step in the queue, and TearDown
        // then reports that one as well.
        Seen seen{run.Builder(), ""};
        if (QWidget* text = Outlet(run, "m_textMessage"))
            seen.text = text->property("text").toString().toStdString();
        m_seen.push_back(seen);
        if (m_steps.empty() || m_steps.front().builder != run.Builder())
        {
            gatest::RefuseModal(run, " \"" + seen.text + "\"");
            return;
        }
        // Copied because pop_front destroys the step. The step is removed before its answer runs,
        // so a dialog opened while the answer is still working meets the next step and not this
        // one again.
        const Answer answer = m_steps.front().answer;
        m_steps.pop_front();
        answer(run);
    }

    const std::vector<Seen>& SeenDialogs() const { return m_seen; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        // Message dialogs appear by their text and the others by their builder name, so one
        // comparison checks the wording, the number and the order of all dialogs.
        for (const Seen& seen : m_seen)
            texts.push_back(seen.builder == "MessageDialog" ? seen.text : seen.builder);
        return texts;
    }
    bool Done() const { return m_steps.empty(); }

private:
    struct Step
    {
        std::string builder;
        Answer answer;
    };
    static QWidget* Outlet(plat::ModalRun& run, const std::string& name)
    {
        // findChild searches the whole widget tree by object name and gives null if there is no
        // match. The cast relies on the run's native handle being a QWidget.
        return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromStdString(name));
    }
    static Answer Click(const std::string& name)
    {
        return [name](plat::ModalRun& run)
        {
            // The button is looked up when the dialog runs, since its widget does not exist while
            // the script is being written. The click goes to the middle of the button through Qt's
            // event handling, as a user's would.
            QWidget* button = Outlet(run, name);
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        };
    }

    std::deque<Step> m_steps;
    std::vector<Seen> m_seen;
};

// A browser core over the program's database, the string tables, the settings registry and the workspace
// manager, with the dialog script armed.
class WorkspaceFilesTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        // The environment variables set by env already point at these folders, but the folders
        // themselves must exist before the application starts using them.
        for (const char* name : {"tmp", "home", "pictures", "config", "cache"})
            fs::create_directories(folder.Path(name));
        // Lets the program find its resources in the build tree. The override is process-wide, so
        // TearDown sets it back to an empty string.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        app = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        app->initialize();
        ASSERT_NE(app->Database(), nullptr);
        // The image limit of a machine with plenty of memory, whatever this one has.
        app->Database()->SetPhysicalMemoryForTesting(std::uint64_t(8) << 30);
        ASSERT_EQ(app->InitializeStringsManagers({Text(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")}), 0);
        // Expected texts are looked up with the same function the tests compare against. Were the
        // tables not loaded, both sides could be equally useless, so one known key is checked to
        // have a text.
        ASSERT_FALSE(Message("Strings/WSP/Extension").empty());
        documents = std::make_unique<HfApplication>();
        ASSERT_EQ(documents->InitializeStringsManagers({Text(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")}), 0);
        ASSERT_EQ(documents->SetRegistryKey("1.0"), 0);
        // A raw global pointer to an object owned by this fixture; TearDown must clear it before
        // documents is destroyed.
        g_pHfApplication = documents.get();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
        manager = WorkspaceManager::GetInstance();
        ASSERT_TRUE(manager);
        manager->initializeConfiguration();
        // Shared with the manager, so a test that edits a setting here changes what the manager
        // works with, and reads back what a load has put there.
        settings = manager->getConfiguration();
        GaRecentDocuments::Clear();
        // Failures reported by the modal machinery become test failures. From the next line on
        // each modal run goes to the script, so a dialog the test did not announce fails it rather
        // than waiting for a user.
        plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
        plat::ModalScript::Set([this](plat::ModalRun& run) { script.Run(run); });
    }
    void TearDown() override
    {
        // A step left over means that a dialog the test counted on did not open. EXPECT is used so
        // that the rest of the teardown still runs.
        EXPECT_TRUE(script.Done()) << "a scripted dialog never came";
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        // The fixture's own references go before the global manager is released; otherwise they
        // would keep the manager alive while the objects below it are taken down.
        settings.reset();
        manager.reset();
        WorkspaceManager::ReleaseGlobalManager();
        g_pHfApplication = nullptr;
        documents.reset();
        // Notices already posted are waited for while the application and its notification manager
        // still exist; only then may app be destroyed.
        gatest::WaitForPostedNotices(*app->GetNotificationManager());
        app.reset();
        plat::SetResourceFolderOverride(std::string());
        GfTestApp::TearDown();
    }

    GaDatabaseAccessor& Database() { return *app->Database(); }
    long Items() { return long(Database().ContentsGetAll()->size()); }
    // `count` JPEGs named <prefix>NNNN.jpg in the folder: links to one file, written once.
    void Pictures(const std::string& dir, int count, const std::string& prefix = "p", const char* extension = ".jpg")
    {
        // The numbers are not padded: count 3 with prefix "a" gives a0.jpg, a1.jpg and a2.jpg.
        // File 0 is written even for a count of 0. A second call with the same folder, prefix and
        // extension and a count above 1 throws, as the link names are already taken.
        fs::create_directories(dir);
        const std::string first = dir + "/" + prefix + "0" + extension;
        gatest::WriteJpeg(first);
        for (int i = 1; i < count; ++i)
            fs::create_hard_link(first, dir + "/" + prefix + std::to_string(i) + extension);
    }
    static std::string Message(const char* key) { return S(XfFindString(key)); }
    void SaveNamed(const std::string& path)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // next line.
        ASSERT_TRUE(manager->SaveWorkspace(S(path), false));
        ASSERT_TRUE(manager->getWorkspace()->IsWorkspaceFileName());
    }

    // Must stay the first member: env's initialisers below call folder.Path, and members are
    // constructed in the order of declaration.
    xptest::TempFolder folder{"gafiles"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"HOME", folder.Path("home")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    // Declared before the manager and the settings, so that it outlives them if the members are
    // destroyed without a full teardown.
    std::unique_ptr<gatest::StoreApplication<gatest::KeepingAccessor>> app;
    std::unique_ptr<HfApplication> documents;
    XpSharedPtr<WorkspaceManager> manager;
    XpSharedPtr<GfConfiguration> settings;
    DialogScript script;
};

TEST_F(WorkspaceFilesTest, ThousandPicturesWarnOnceAndNoAddsNothing)
{
    // 999 pictures and other files: no question, everything the database takes is added.
    Pictures(folder.Path("few"), 999);
    // The folder now holds 1004 files but only 999 pictures. The text files neither push the count
    // to the warning's thousand nor end up in the database.
    Pictures(folder.Path("few"), 5, "note", ".txt");
    EXPECT_EQ(manager->InsertFilePath(S(folder.Path("few")), false, true), 1);
    EXPECT_EQ(Items(), 999);
    EXPECT_TRUE(manager->m_isModified);
    EXPECT_TRUE(script.SeenDialogs().empty());

    // The thousandth counts in any case of its extension; No adds nothing.
    manager->CreateNewWorkspace();
    Pictures(folder.Path("many"), 999);
    // 999 files ending in .jpg and this one in .JPEG make exactly 1000, the smallest number that
    // brings the warning.
    gatest::WriteJpeg(folder.Path("many/last.JPEG"));
    script.Message("No");
    // A refusal returns -1, unlike the 1 of a finished insertion. The lock count checked below
    // must be back at zero too, or later commands would find the manager busy.
    EXPECT_EQ(manager->InsertFilePath(S(folder.Path("many")), false, true), -1);
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{Message("Warnings/Contents/Import1000Over")});
    EXPECT_FALSE(manager->m_lockCount.IsLock());

    // Yes goes on; the check is skipped when asked to.
    script.Message("Yes");
    EXPECT_EQ(manager->InsertFilePath(S(folder.Path("many")), false, true), 1);
    EXPECT_EQ(Items(), 1000);
    manager->CreateNewWorkspace();
    Pictures(folder.Path("small"), 1);
    Pictures(folder.Path("small/sub"), 2);
    // With true as the second argument no question comes although there is a sub-folder, and only
    // the top picture of the three is added.
    EXPECT_EQ(manager->InsertFilePath(S(folder.Path("small")), true, false), 1);
    EXPECT_EQ(Items(), 1);

    std::vector<Text> none;
    EXPECT_EQ(manager->InsertFilePaths(none, false, true), -1);
}

TEST_F(WorkspaceFilesTest, SubFolderQuestionAskedOnceAndNoAddsTheTopOnly)
{
    Pictures(folder.Path("top"), 2, "top");
    Pictures(folder.Path("top/a"), 3, "a");
    Pictures(folder.Path("top/b/c"), 4, "c");
    Pictures(folder.Path("second/d"), 5, "d");
    // A link back up the tree is walked once.
    fs::create_directory_symlink(folder.Path("top"), folder.Path("top/a/up"));
    // No leaves just the 2 pictures directly in top, as second has none of its own. Yes takes 2 +
    // 3 + 4 + 5 = 14; following the link a/up again would not raise that number.
    for (const auto& [answer, items] : {std::pair{"No", 2L}, {"Yes", 14L}})
    {
        manager->CreateNewWorkspace();
        script.Message(answer);
        std::vector<Text> paths{S(folder.Path("top")), S(folder.Path("second"))};
        EXPECT_EQ(manager->InsertFilePaths(paths, false, true), 1) << answer;
        EXPECT_EQ(Items(), items) << answer;
    }
    // Two texts for two insertions: one question covers both folders of the list.
    EXPECT_EQ(script.Texts(), std::vector<std::string>(2, Message("Messages/Contents/FoundSubFolder")));
}

TEST_F(WorkspaceFilesTest, LinkedFolderIsAddedAsItsTarget)
{
    Pictures(folder.Path("real"), 3);
    fs::create_directory_symlink(folder.Path("real"), folder.Path("link"));
    fs::create_symlink(folder.Path("link"), folder.Path("chain"));
    // The chain leads over link to real, which already contains p0.jpg. Naming that file a second
    // time must not add it twice, hence 3 items.
    std::vector<Text> paths{S(folder.Path("chain")), S(folder.Path("real/p0.jpg"))};
    EXPECT_EQ(manager->InsertFilePaths(paths, false, true), 1);
    // The list is changed in place: after the call the caller's entry holds the final target, not
    // the next link of the chain.
    EXPECT_EQ(S(paths[0]), fs::canonical(folder.Path("real")).string());
    EXPECT_EQ(S(paths[1]), folder.Path("real/p0.jpg")); // no link: unchanged
    EXPECT_EQ(Items(), 3);

    Text missing = S(folder.Path("nothing"));
    // A path that does not exist cannot be resolved and is left as it was.
    WorkspaceManager::ResolveLink(missing);
    EXPECT_EQ(S(missing), folder.Path("nothing"));
}

TEST_F(WorkspaceFilesTest, RefusedFileWarnsOncePerInsertion)
{
    for (const char* name : {"a.txt", "b.txt"})
        propfixture::WriteBytes(folder.Path(name), {'x'});
    gatest::WriteJpeg(folder.Path("c.jpg"));
    script.Message("Yes"); // the warning's one button
    // Two refused files, one good picture and one missing path. The refusals share a single
    // warning, the missing path brings none, and the result is still 1 because the insertion went
    // on to c.jpg.
    std::vector<Text> paths{S(folder.Path("a.txt")), S(folder.Path("b.txt")), S(folder.Path("c.jpg")),
                            S(folder.Path("gone.jpg"))};
    EXPECT_EQ(manager->InsertFilePaths(paths, false, true), 1);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{Message("Warnings/Contents/ImportUnknownFile")});
    EXPECT_TRUE(manager->m_focusAfterEnum);
    EXPECT_EQ(Items(), 1);
}

// A tree without pictures is not walked to its end once the sub-folders are included.
TEST_F(WorkspaceFilesTest, CheckStopsAfterItsEntryLimitWithTheWarning)
{
    const std::string crowd = folder.Path("crowd");
    fs::create_directories(crowd + "/sub");
    // Hard links, a few thousand to each of some files (a file takes only so many).
    for (int i = 0; i < 8; ++i)
        propfixture::WriteBytes(crowd + "/sub/n" + std::to_string(i) + ".txt", {'x'});
    // Runs up to and including kEntryLimit, so with the first eight there is one file more than
    // the limit. The links are spread by i % 8: n8 is a link to n0, n9 to n1, n16 to n0 again.
    for (std::size_t i = 8; i <= FolderCheck::kEntryLimit; ++i)
        ASSERT_EQ(::link((crowd + "/sub/n" + std::to_string(i % 8) + ".txt").c_str(),
                         (crowd + "/sub/n" + std::to_string(i) + ".txt").c_str()),
                  0);
    script.Message("Yes"); // sub-folders
    script.Message("No");  // the limit's warning
    FolderCheck check;
    // The result is 0 although the user refused; a caller has to look at m_isCanceled to learn
    // that. The warning is the one for a thousand pictures, yet m_count is 0, as only the entry
    // limit was hit.
    EXPECT_EQ(check.Check({S(crowd)}), 0);
    EXPECT_TRUE(check.m_isLimitReached);
    EXPECT_TRUE(check.m_isCanceled);
    EXPECT_EQ(check.m_count, 0);
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{Message("Messages/Contents/FoundSubFolder"),
                                                         Message("Warnings/Contents/Import1000Over")}));

    // The whole file system as a folder ends too: at the limit, or earlier on a small one.
    int asked = 0;
    // Replaces the script for a while, because the number of dialogs depends on the machine's file
    // system: the first run is answered with Yes and each later one with No.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            QWidget* button = static_cast<QWidget*>(run.NativeHandle())
                                  ->findChild<QWidget*>(++asked == 1 ? "m_buttonYes" : "m_buttonNo");
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        });
    FolderCheck root;
    EXPECT_EQ(root.Check({S(std::string("/"))}), 0);
    EXPECT_TRUE(root.m_isSubFolderAsked);
    // The sub-folder question comes in either case; the second dialog is the limit's warning and
    // comes only if the limit was reached.
    EXPECT_EQ(asked, root.m_isLimitReached ? 2 : 1);
    // The lambda above refers to the local variable asked, so it must not stay installed beyond
    // this test.
    plat::ModalScript::Set([this](plat::ModalRun& run) { script.Run(run); });

    FolderCheck nothing;
    EXPECT_EQ(nothing.Check({S(folder.Path("absent"))}), FolderCheck::kResultNotFound);
}

TEST_F(WorkspaceFilesTest, CompareFilesFindsAnyDifference)
{
    const auto write = [&](const char* name, std::vector<uint8_t> bytes)
    {
        propfixture::WriteBytes(folder.Path(name), bytes);
        return S(folder.Path(name));
    };
    // The result of compareFiles is true when the files differ. The changed byte at 150000 of
    // 200000 leaves the size equal and lies far from the start, so only reading the contents that
    // far finds it; the short file has equal bytes but a different length.
    std::vector<uint8_t> big(200000, 7);
    const Text a = write("a", big), same = write("same", big);
    big[150000] = 8;
    const Text late = write("late", big);
    const Text shorter = write("short", std::vector<uint8_t>(199999, 7));
    EXPECT_FALSE(WorkspaceManager::compareFiles(a, same));
    EXPECT_TRUE(WorkspaceManager::compareFiles(a, late));
    EXPECT_TRUE(WorkspaceManager::compareFiles(a, shorter));
    EXPECT_TRUE(WorkspaceManager::compareFiles(a, S(folder.Path("missing"))));
    // A file that cannot be read counts as different, even from itself, so a missing file is never
    // taken for an unchanged one.
    EXPECT_TRUE(WorkspaceManager::compareFiles(S(folder.Path("missing")), S(folder.Path("missing"))));
}

TEST_F(WorkspaceFilesTest, FiveHundredItemsAndFourPanesSurviveSaveAndLoad)
{
    struct Expected
    {
        long id, rating, label;
    };
    std::map<std::string, Expected> before;
    Pictures(folder.Path("lot"), 496);
    for (int i = 0; i < 4; ++i)
        gatest::WriteRaw(folder.Path("lot/r" + std::to_string(i) + ".zrw"), 3);
    manager->InsertFilePath(S(folder.Path("lot")), true, false);
    ASSERT_EQ(Items(), 500);
    long n = 0;
    const XpSharedPtr<HbContentsVector> items = Database().ContentsGetAll();
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        // Spreads values over the items: rankings run from -3 to 4 and labels from 0 to 7. Item 0
        // gets -3 and 0, item 7 gets 4 and 7, and item 8 starts over.
        item->SetRanking(n % 8 - 3);
        item->SetLabel(n % 8);
        // Keyed by path, so that the comparison after the load does not depend on the order in
        // which the items come back.
        before[S(item->GetFilePath())] = {item->GetContentID(), n % 8 - 3, n % 8};
        ++n;
    }
    settings->m_viewMode.edit(4);
    settings->m_layoutThumbWidth.edit(160);
    const XpSharedPtr<PreviewViewManager> previews = manager->getPreviewViewManager();
    std::vector<PreviewKey> shown;
    for (long pane = 0; pane < 4; ++pane)
    {
        const HbCTP ctp = GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("lot/r" + std::to_string(pane) + ".zrw")));
        // The second part of the key is 0, 1, 2, 0 for panes 0 to 3, so panes 0 and 3 differ by
        // their file alone.
        shown.emplace_back(ctp, pane % 3);
        previews->requestPreviewImage(shown.back(), pane);
    }
    const std::string file = folder.Path("home/round.GAW");
    SaveNamed(file);

    manager->CreateNewWorkspace();
    ASSERT_EQ(Items(), 0);
    // Set to other values than the saved 4 and 160; otherwise the checks after the load would pass
    // even if the file had restored nothing.
    settings->m_viewMode.edit(1);
    settings->m_layoutThumbWidth.edit(80);
    ASSERT_TRUE(manager->LoadWorkspace(S(file)));
    EXPECT_EQ(settings->m_viewMode.get(), 4);
    EXPECT_EQ(settings->m_layoutThumbWidth.get(), 160);
    std::map<std::string, Expected> after;
    const XpSharedPtr<HbContentsVector> loaded = Database().ContentsGetAll();
    for (const XpSharedPtr<HbContents>& item : *loaded)
        after[S(item->GetFilePath())] = {item->GetContentID(), long(item->GetRanking()), long(item->GetLabel())};
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, expected] : before)
    {
        const Expected& got = after[path];
        EXPECT_EQ(got.id, expected.id) << path;
        EXPECT_EQ(got.rating, expected.rating) << path;
        EXPECT_EQ(got.label, expected.label) << path;
    }
    for (long pane = 0; pane < 4; ++pane)
    {
        const XpSharedPtr<Preview> preview = previews->getPreviewInPane(pane);
        ASSERT_TRUE(preview) << pane;
        EXPECT_EQ(preview->GetKey(), shown[std::size_t(pane)]) << pane;
    }
    // A successful load puts the file at the front of both the settings' history and the recent
    // documents, and leaves the workspace unmodified.
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), file);
    EXPECT_EQ(S(settings->m_workSpaceHistory.front()), file);
    EXPECT_EQ(S(GaRecentDocuments::Documents().front()), file);
    EXPECT_FALSE(manager->m_isModified);

    // A pane whose item is gone stays empty; the others show theirs again.
    fs::remove(folder.Path("lot/r3.zrw"));
    ASSERT_TRUE(manager->LoadWorkspace(S(file)));
    EXPECT_EQ(Items(), 499);
    EXPECT_EQ(previews->getPreviewInPane(2)->GetKey(), shown[2]);
    const XpSharedPtr<Preview> gone = previews->getPreviewInPane(3);
    // Either form of emptiness is accepted, no preview at all or one with an empty key. The 499
    // items show that a missing file does not make the whole load fail.
    EXPECT_TRUE(!gone || gone->GetKey().IsEmpty());
}

TEST_F(WorkspaceFilesTest, NewWorkspaceWithNothingAddedAsksNothing)
{
    manager->CreateNewWorkspace();
    manager->m_isModified = true; // a menu update marks it
    // The results seen in these tests are 4 when the caller may go on because nothing needed
    // saving or it was saved, 8 after No, and 2 when the user cancelled. Here 4 comes without a
    // dialog although the flag is set.
    EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    EXPECT_FALSE(fs::exists(S(settings->m_tempXxxPath.get())));
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

TEST_F(WorkspaceFilesTest, UntitledWithFilesAsksAndACancelledSaveCancels)
{
    manager->CreateNewWorkspace();
    Pictures(folder.Path("some"), 2);
    ASSERT_EQ(manager->InsertFilePath(S(folder.Path("some")), false, true), 1);
    manager->getBrowserViewManager()->getBrowser()->RefreshEnumeration();
    // The browser receives its items while events are processed, so its count has to be waited for
    // before the check is made.
    ASSERT_TRUE(PumpUntil([&] { return manager->getBrowserViewManager()->getBrowser()->GetAllContentsCount(true, true) == 2; }));

    script.Message("Yes");
    script.CancelPanel("SavePanel");
    // Cancelling the save panel counts as cancelling the whole question, although the answer
    // before it was Yes. The check also clears m_isSaveCanceled again, so the flag does not leak
    // into the next command.
    EXPECT_EQ(manager->checkChangedWorkspace(), 2);
    EXPECT_FALSE(manager->m_isSaveCanceled);
    EXPECT_EQ(script.Texts()[0], Message("Warnings/WSP/SaveConfirm2"));

    // Yes with a name saves there, and the workspace takes the name.
    const std::string file = folder.Path("home/chosen");
    script.Message("Yes");
    script.Paths("SavePanel", {file});
    EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    // The name was given without an extension, and the save added .GAW.
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), file + ".GAW");
    EXPECT_TRUE(fs::exists(file + ".GAW"));
    EXPECT_FALSE(manager->m_isModified);
}

TEST_F(WorkspaceFilesTest, NamedWorkspaceAsksOnlyWhenItsBytesWouldChange)
{
    Pictures(folder.Path("some"), 3);
    manager->InsertFilePath(S(folder.Path("some")), true, false);
    // Saved once the whole folder is in: an item arriving after the save would change the bytes.
    ASSERT_TRUE(PumpUntil([&] { return Items() == 3 && Database().GetInsertContentsCount() == 0; }));
    const std::string file = folder.Path("home/named.GAW");
    SaveNamed(file);
    manager->m_isModified = true;
    // The modified flag alone brings no question for a named workspace: what counts is whether
    // saving now would give other bytes than the file has.
    EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    EXPECT_TRUE(script.SeenDialogs().empty());

    Database().ContentsGetAll()->front()->SetRanking(3);
    script.Message("No");
    // No leaves the file as it is, so the next check finds the same difference and asks again. The
    // Yes there writes to the known file without a save panel.
    EXPECT_EQ(manager->checkChangedWorkspace(), 8);
    script.Message("Yes");
    EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    EXPECT_EQ(script.Texts(), std::vector<std::string>(2, Message("Warnings/WSP/SaveConfirm1")));
    // Saved: the same bytes again.
    EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    EXPECT_FALSE(fs::exists(S(settings->m_tempXxxPath.get())));
}

// While the check compares, the workspace file stays locked: a process trying to take it all along
// never gets it.
TEST_F(WorkspaceFilesTest, AnotherProcessCannotTakeTheFileDuringTheCheck)
{
    Pictures(folder.Path("some"), 200);
    manager->InsertFilePath(S(folder.Path("some")), true, false);
    const std::string file = folder.Path("home/locked.GAW");
    SaveNamed(file);

    // The parent keeps the write end open while it works and closes it to tell the child to stop.
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The loop below also closes the child's copy of the write end. If that stayed open, the
    // parent's close would not hang up the pipe and the child would never leave its loop.
    if (child == 0)
    {
        // Nothing of the parent's: an inherited descriptor of the workspace file would share its lock.
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != stop[0])
                ::close(fd);
        int taken = 0;
        pollfd done{stop[0], POLLIN, 0};
        // With a timeout of 0 poll returns 0 as long as the pipe is open and empty, and 1 once the
        // hang-up arrives.
        while (::poll(&done, 1, 0) == 0)
        {
            // A fresh open gets a lock state of its own, so flock competes with the parent instead
            // of sharing its lock. LOCK_NB makes a refused attempt return at once, and closing the
            // descriptor gives back a lock that was won.
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                taken = 1;
            if (fd >= 0)
                ::close(fd);
        }
        ::_exit(taken);
    }
    ::close(stop[0]);
    // Repeated to give the child many chances. It tries between the checks as well, so the lock
    // has to hold from the save before the fork until the pipe is closed.
    for (int i = 0; i < 40; ++i)
    {
        manager->m_isModified = true;
        EXPECT_EQ(manager->checkChangedWorkspace(), 4);
    }
    ::close(stop[1]);
    int status = -1;
    // The write end must be closed before this wait, or both processes would wait for each other.
    // The exit code is read only after a normal exit, since a child killed by a signal has none.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process took the workspace file";
}

TEST_F(WorkspaceFilesTest, StartUpWithADeletedNewestWorkspaceWarnsThenOffersTheChoice)
{
    Pictures(folder.Path("some"), 2);
    manager->InsertFilePath(S(folder.Path("some")), true, false);
    const std::string older = folder.Path("home/older.GAW"), newest = folder.Path("home/newest.GAW");
    SaveNamed(older);
    SaveNamed(newest);
    manager->CreateNewWorkspace();
    fs::remove(newest);
    ASSERT_EQ(S(settings->m_workSpaceHistory.front()), newest);

    // Answers the load error; the operation choice follows because the newest workspace could not
    // be opened.
    script.Message("Yes");
    script.Operation("Cancel");
    manager->OnStartUpOpenCollection();
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{Message("Errors/WSP/Load"), "OperationSelect"}));
    // The entry that failed is dropped from the history, which makes older the newest for the next
    // start.
    ASSERT_EQ(settings->m_workSpaceHistory.size(), 1u);
    EXPECT_EQ(S(settings->m_workSpaceHistory.front()), older);
    EXPECT_EQ(Items(), 0);
    EXPECT_FALSE(manager->getWorkspace()->IsWorkspaceFileName());
    EXPECT_FALSE(manager->m_isOperationSelecting);
    EXPECT_FALSE(manager->m_lockCount.IsLock());

    // The newest loads without a question; 1 starts empty; another value asks.
    manager->OnStartUpOpenCollection();
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), older);
    EXPECT_EQ(Items(), 2);
    for (const auto& [value, operation] : {std::pair{1L, false}, {7L, true}})
    {
        XpRegistry* section = HfCreateSubRegistry("Settings");
        ASSERT_NE(section, nullptr);
        section->AddInt32("StartUpOpenCollection", value);
        XpDestroyRegistry(section);
        // For 7 the choice must come and is answered; for 1 nothing is queued, so a dialog would
        // fail the test.
        if (operation)
            script.Operation("Cancel");
        manager->OnStartUpOpenCollection();
        EXPECT_EQ(Items(), 0) << value;
        EXPECT_FALSE(manager->getWorkspace()->IsWorkspaceFileName()) << value;
    }
}

TEST_F(WorkspaceFilesTest, OperationSelectReturnsAfterACancelledPanelAndRefusesDrops)
{
    Pictures(folder.Path("pictures/set"), 3);
    std::vector<long> drops;
    const auto dropAndAnswer = [&](const std::string& button)
    {
        return [&, button](plat::ModalRun& run)
        {
            std::vector<Text> paths{S(folder.Path("pictures/set/p0.jpg"))};
            // Starts as true to show that a refused drop also writes the flag.
            bool opened = true;
            drops.push_back(manager->DropPaths(paths, opened));
            EXPECT_FALSE(opened);
            QWidget* target = static_cast<QWidget*>(run.NativeHandle())
                                  ->findChild<QWidget*>(QString::fromStdString("m_button" + button));
            ASSERT_NE(target, nullptr);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        };
    };
    // The cancelled file panel leads back to the choice, which then opens a folder. Each of the
    // two appearances tries a drop while the choice is open, and both must give -1.
    script.Expect("OperationSelect", dropAndAnswer("FileOpen"));
    script.CancelPanel("OpenPanel");
    script.Expect("OperationSelect", dropAndAnswer("FolderOpen"));
    script.Paths("OpenPanel", {folder.Path("pictures/set")});
    manager->OnOperationSelect(false);
    EXPECT_EQ(drops, (std::vector<long>{-1, -1}));
    EXPECT_EQ(Items(), 3);
    EXPECT_FALSE(manager->m_isOperationSelecting);

    // The event form asks about the changes first; its Cancel leaves everything.
    manager->getBrowserViewManager()->getBrowser()->RefreshEnumeration();
    ASSERT_TRUE(PumpUntil([&] { return manager->getBrowserViewManager()->getBrowser()->GetAllContentsCount(true, true) == 3; }));
    manager->m_isModified = true;
    // Only one step is queued: after Cancel the operation choice must not open at all.
    script.Message("Cancel");
    manager->OnOperationSelectEvent();
    EXPECT_EQ(Items(), 3);

    // The cancel button ends the loop with an empty workspace.
    script.Message("No");
    script.Operation("Cancel");
    manager->OnOperationSelectEvent();
    EXPECT_EQ(Items(), 0);
}

TEST_F(WorkspaceFilesTest, DropOpensTheFirstWorkspaceFileAndAddsNothingElse)
{
    Pictures(folder.Path("kept"), 2, "k");
    manager->InsertFilePath(S(folder.Path("kept")), true, false);
    const std::string saved = folder.Path("home/dropped.gaw"); // the extension in any case
    SaveNamed(saved);
    manager->CreateNewWorkspace();
    Pictures(folder.Path("other"), 3, "o");
    fs::create_symlink(saved, folder.Path("home/alias"));

    // The workspace file stands between two pictures and is named through a link. It is opened
    // under its target's name, and the 2 items are its own, with neither o0 nor o1 added.
    std::vector<Text> paths{S(folder.Path("other/o0.jpg")), S(folder.Path("home/alias.GAW")),
                            S(folder.Path("other/o1.jpg"))};
    fs::rename(folder.Path("home/alias"), folder.Path("home/alias.GAW"));
    bool opened = false;
    EXPECT_EQ(manager->DropPaths(paths, opened), 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(Items(), 2);
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), saved);

    // A workspace that does not load: the error, the drop still taken, an empty workspace.
    propfixture::WriteBytes(folder.Path("home/broken.GAW"), {1, 0, 0, 0});
    std::vector<Text> broken{S(folder.Path("home/broken.GAW"))};
    script.Message("Yes");
    // The result 1 says that the drop was taken, not that the load succeeded; by then the former
    // contents are already gone.
    EXPECT_EQ(manager->DropPaths(broken, opened), 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{Message("Errors/WSP/Load")});

    // Busy or empty: refused.
    std::vector<Text> pictures{S(folder.Path("other/o2.jpg"))};
    manager->m_lockCount.Lock();
    EXPECT_EQ(manager->DropPaths(pictures, opened), -1);
    manager->m_lockCount.Unlock();
    std::vector<Text> none;
    EXPECT_EQ(manager->DropPaths(none, opened), -1);
    EXPECT_EQ(manager->DropPaths(pictures, opened), 1);
    // Tells the caller that the pictures were added to the current workspace and no other one was
    // opened.
    EXPECT_FALSE(opened);
    EXPECT_EQ(Items(), 1);
}

TEST_F(WorkspaceFilesTest, RecentDocumentsKeepNewestFirstWithoutDuplicates)
{
    for (int i = 0; i < 12; ++i)
        GaRecentDocuments::Note(S("/w/" + std::to_string(i) + ".GAW"));
    // Twelve notes leave 11 down to 2. Noting 5 again moves it to the front instead of adding it,
    // giving 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, so 2 remains the last.
    GaRecentDocuments::Note(Text("/w/5.GAW"));
    const std::vector<Text> documents = GaRecentDocuments::Documents();
    ASSERT_EQ(documents.size(), GaRecentDocuments::kMaxCount);
    EXPECT_EQ(S(documents[0]), "/w/5.GAW");
    EXPECT_EQ(S(documents[1]), "/w/11.GAW");
    EXPECT_EQ(S(documents.back()), "/w/2.GAW");
    GaRecentDocuments::Clear();
    EXPECT_TRUE(GaRecentDocuments::Documents().empty());

    // A workspace that fails to load is not noted.
    EXPECT_FALSE(manager->LoadWorkspace(S(folder.Path("home/none.GAW"))));
    EXPECT_TRUE(GaRecentDocuments::Documents().empty());
}

TEST_F(WorkspaceFilesTest, DroppedFileNamesAreAddedAndOtherDataRefused)
{
    EXPECT_FALSE(manager->OnDrop(XpSharedPtr<GaDragDropData>()));
    XpSharedPtr<GaDragDropData> nothing(new GaDragDropData(nullptr, true));
    EXPECT_FALSE(manager->OnDrop(nothing));

    // Off every pane, and the items of another window without file names: only a pane takes those.
    Pictures(folder.Path("dropped"), 2);
    XpSharedPtr<GaDragDropData> items(new GaDragDropData(nullptr, true));
    items->hasContents = true;
    items->contents.emplace_back(GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("dropped/p0.jpg"))), 0);
    // Far outside any pane, so that the position cannot decide where the data goes.
    items->dropPoint = {-10000, -10000};
    EXPECT_FALSE(manager->OnDrop(items));
    EXPECT_EQ(Items(), 0);

    XpSharedPtr<GaDragDropData> files(new GaDragDropData(nullptr, true));
    files->hasFilePaths = true;
    files->filePaths = {S(folder.Path("dropped/p0.jpg")), S(folder.Path("dropped/p1.jpg"))};
    files->dropPoint = {-10000, -10000};
    EXPECT_TRUE(manager->OnDrop(files));
    EXPECT_EQ(Items(), 2);
    EXPECT_EQ(manager->GetDelayCmdCount(), 0u); // no pane: nothing to show

    // Set by hand to stand for an open operation choice; the same data that was accepted above is
    // now refused.
    manager->m_isOperationSelecting = true;
    EXPECT_FALSE(manager->OnDrop(files));
    manager->m_isOperationSelecting = false;
}

TEST_F(WorkspaceFilesTest, SaveOpenHistoryAndRecentCommands)
{
    Pictures(folder.Path("some"), 2);
    manager->InsertFilePath(S(folder.Path("some")), true, false);
    // Untitled: saving asks for a name; a cancelled panel saves nothing.
    script.CancelPanel("SavePanel");
    manager->OnFileWspSave();
    // Unlike the change check, the command leaves the flag set after a cancelled panel; the next
    // save that succeeds clears it.
    EXPECT_TRUE(manager->m_isSaveCanceled);
    EXPECT_FALSE(manager->getWorkspace()->IsWorkspaceFileName());
    const std::string file = folder.Path("home/commands.GAW");
    script.Paths("SavePanel", {file});
    manager->OnFileWspSave();
    EXPECT_FALSE(manager->m_isSaveCanceled);
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), file);
    // Named: saved to its file without a panel.
    Database().ContentsGetAll()->front()->SetRanking(2);
    // No step is queued, so a panel would fail the test. That the ranking was written shows
    // further down, where the reopened file gives 2 again.
    manager->OnFileWspSave();

    manager->CreateNewWorkspace();
    script.CancelPanel("OpenPanel");
    manager->OnFileWspOpen();
    EXPECT_TRUE(manager->m_isDialogCanceled);
    EXPECT_EQ(Items(), 0);
    script.Paths("OpenPanel", {file});
    manager->OnFileWspOpen();
    EXPECT_EQ(Items(), 2);
    EXPECT_EQ(long(Database().ContentsGetAll()->front()->GetRanking()), 2);

    manager->CreateNewWorkspace();
    // The history command takes no argument; it opens the path it finds in this setting.
    settings->m_workSpacePath.edit(S(file));
    manager->OnFileWspHistory();
    EXPECT_EQ(S(manager->getWorkspace()->GetWorkspaceFileName()), file);

    // Cancel in the change question keeps the workspace; a recent file that does not load leaves an
    // empty one and the error.
    Database().ContentsGetAll()->front()->SetRanking(4);
    manager->m_isModified = true;
    script.Message("Cancel");
    EXPECT_FALSE(manager->OpenRecentFile(S(folder.Path("home/absent.GAW"))));
    EXPECT_EQ(Items(), 2);
    script.Message("No");
    script.Message("Yes");
    // False means that the user kept the workspace; true means that the change question was
    // passed, even if the load then failed and left nothing open.
    EXPECT_TRUE(manager->OpenRecentFile(S(folder.Path("home/absent.GAW"))));
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(script.Texts(),
              (std::vector<std::string>{"SavePanel", "SavePanel", "OpenPanel", "OpenPanel",
                                        Message("Warnings/WSP/SaveConfirm1"), Message("Warnings/WSP/SaveConfirm1"),
                                        Message("Errors/WSP/Load")}));
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

// A new workspace hides the palettes and gives the window the focus; so do the open commands and the
// operation choice once they are done, whatever the user answered.
TEST_F(WorkspaceFilesTest, NewWorkspaceHidesThePalettesAndCommandsFocusTheWindow)
{
    using Calls = std::vector<std::string>;
    const XpSharedPtr<gatest::RecordingMainFrame> frame = gatest::NewRecordingMainFrame();
    manager->setMainFrame(frame);
    // The palettes' updates that follow the browser's selection meanwhile are not what is looked at here.
    const auto seen = [&]
    {
        // Returns the calls since the last look and empties the record, so each check below sees
        // only its own command.
        Calls calls;
        for (const std::string& call : frame->calls)
            if (call != "panels" && call.rfind("information ", 0) != 0)
                calls.push_back(call);
        frame->calls.clear();
        return calls;
    };
    const Calls fresh{"image off", "development off", "histogram off", "focus"};
    Calls freshThenFocus = fresh;
    // The first focus belongs to the new workspace, the second to the command that caused it.
    freshThenFocus.push_back("focus");

    manager->CreateNewWorkspace();
    EXPECT_EQ(seen(), fresh);

    script.CancelPanel("OpenPanel");
    manager->OnFileWspOpen();
    // A cancelled panel changes nothing, so the palettes are left alone and only the command's own
    // focus remains.
    EXPECT_EQ(seen(), (Calls{"focus"}));

    // Answers the load error. The workspace is still empty, so no question about changes comes
    // before it.
    script.Message("Yes");
    manager->OpenRecentFile(S(folder.Path("home/absent.GAW")));
    EXPECT_EQ(seen(), freshThenFocus);

    script.Operation("Cancel");
    manager->OnOperationSelect(false);
    EXPECT_EQ(seen(), freshThenFocus);
}

} // namespace
