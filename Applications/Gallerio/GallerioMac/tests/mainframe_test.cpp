// The main window's companion: the quit check of a close and of a termination, and drags over the window.

#include <gtest/gtest.h>

#include "GaApplication.h"
#include "GaDragDropData.h"
#include "GallerioProgramFixture.h"
#include "MainFrameFragment.h"
#include "plat/DragDrop.h"
#include "plat/Pasteboard.h"
#include "XfApplication.h"

#include <fstream>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using namespace gallerio_test;

} // namespace

namespace
{

// The quit check of the window's close and of the application's termination.
class QuitCheckTest : public ProgramTest
{
protected:
    void Unsaved()
    {
        manager->CreateNewWorkspace();
        ASSERT_EQ(manager->InsertFilePath(S(Picture("a.jpg")), false, true), 1);
        manager->getBrowserViewManager()->getBrowser()->RefreshEnumeration();
        ASSERT_TRUE(PumpUntil([&] { return manager->getBrowserViewManager()->getBrowser()->GetAllContentsCount(true, true) == 1; }));
    }
    std::string Config() { return folder.Path("config") + "/Mireal Gallerio KX/1.0/config.xml"; }
};

TEST_F(QuitCheckTest, CancelKeepsTheWindowAndStoresTheConfiguration)
{
    Unsaved();
    MainFrameFragment fragment;
    fragment.m_DlgSync = true;
    script.Click("Cancel");
    EXPECT_FALSE(fragment.WindowShouldClose(*fragment.m_pMainWindow));
    EXPECT_TRUE(fragment.m_DlgSync);
    EXPECT_FALSE(manager->m_isTerminating);
    EXPECT_FALSE(manager->m_lockCount.IsLock());
    EXPECT_TRUE(fs::exists(Config()));
}

TEST_F(QuitCheckTest, ClosingThenQuittingAsksOnce)
{
    Unsaved();
    MainFrameFragment fragment;
    fragment.m_DlgSync = true;
    script.Click("No");
    EXPECT_TRUE(fragment.WindowShouldClose(*fragment.m_pMainWindow));
    EXPECT_TRUE(manager->m_isTerminating);
    EXPECT_FALSE(fragment.m_DlgSync);
    // A second question would meet no scripted answer and fail the test.
    EXPECT_TRUE(fragment.ApplicationShouldTerminate());
    EXPECT_FALSE(manager->m_lockCount.IsLock());
}

} // namespace

namespace
{

// Over the window outside the panes: the browser's own thumbnails cannot be dropped, files can; nothing
// while a modal operation holds the busy counter.
TEST_F(ProgramTest, DragsOverTheWindowOutsideThePanes)
{
    MainFrameFragment fragment;
    const auto offer = [](const char* type, const std::string& bytes) {
        std::shared_ptr<plat::Pasteboard> board = plat::NewPasteboard();
        board->DeclareTypes({type});
        board->SetData(type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return board;
    };
    const auto own = offer(GaPasteboardType::kContents, S(Message(Picture("a.jpg"), 1)) + "#");
    const auto files = offer(GaPasteboardType::kFileNames, "file://" + Picture("b.jpg") + "\r\n");
    const auto text = offer("text/plain", "hello");
    const plat::ViewPoint away{-5000, -5000};
    EXPECT_EQ(fragment.OnDragEnter({away, plat::kDragOperationCopy, own.get()}), plat::kDragOperationNone);
    EXPECT_EQ(fragment.OnDragEnter({away, plat::kDragOperationCopy, files.get()}), plat::kDragOperationCopy);
    EXPECT_EQ(fragment.OnDragMove({away, plat::kDragOperationCopy, text.get()}), plat::kDragOperationNone);
    manager->m_lockCount.Lock();
    EXPECT_EQ(fragment.OnDragMove({away, plat::kDragOperationCopy, files.get()}), plat::kDragOperationNone);
    EXPECT_FALSE(fragment.OnDrop({away, plat::kDragOperationCopy, files.get()}));
    manager->m_lockCount.Unlock();
}

// Files a folder import cannot read are told of once, however many there are and in whichever sub-folder,
// through the prompt adapter the program gives the application framework; the readable files are added.
TEST_F(ProgramTest, FolderImportWarnsOnceOfTheFilesItCannotRead)
{
    app->SetAdapterPointers(&GaApplicationPromptProxy, nullptr, nullptr);
    fs::create_directories(folder.Path("pics/sub"));
    Picture("a.jpg");
    Picture("sub/b.jpg");
    for (const char* name : {"pics/notes.txt", "pics/sub/broken.jpg", "pics/sub/list.txt"})
        std::ofstream(folder.Path(name)) << "not a picture";
    script.Click("Yes"); // the warning's one button
    EXPECT_EQ(manager->InsertFilePath(S(folder.Path("pics")), true, true), 1);
    EXPECT_TRUE(PumpUntil([&] { return script.Done() && Settled(2); }));
    gatest::WaitForPostedNotices(*app->GetNotificationManager());
    EXPECT_EQ(script.Texts(), std::vector<std::string>{S(XfFindString("Warnings/Contents/ImportUnknownFile"))});
    app->SetAdapterPointers(nullptr, nullptr, nullptr);
}

} // namespace

namespace
{

// The browser core's texts through the application framework (file types, group titles) come from
// either table, the browser's own first.
class BrowserApplicationTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        ::setenv("HOME", home.Root().c_str(), 1);
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride(std::string());
        GfTestApp::TearDown();
    }
    xptest::TempFolder home{"browserapp"};
};

TEST_F(BrowserApplicationTest, FrameworkLookupsFindTheTextsOfBothTables)
{
    using gallerio_test::S;
    GaInitializeApplication();
    EXPECT_EQ(S(XfFindString("Strings/FileFilter/Jpeg/Type")), "JPEG image");
    EXPECT_EQ(S(XfFindString("Grouping/Camera/Unknown")), "Unknown Camera");
    EXPECT_EQ(S(XfFindString("Strings/ApplicationName")), "Mireal Gallerio KX");
    GaUninitializeApplication();
}

} // namespace
