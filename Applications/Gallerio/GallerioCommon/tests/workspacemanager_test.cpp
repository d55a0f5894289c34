// The workspace manager and what hangs off it: the browser's messages, the delayed commands, the busy
// counter, preview keys and the preview reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "BrowserViewManager.h"
#include "GaDatabaseAccessor.h"
#include "GaMessage.h"
#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "GfObject.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XpDiskCachedPixmapBase.h"

namespace
{

using gatest::S;

// Delegate target whose only state is a call count, so the test can tell that a link really
// reached the object, and how often.
class CallTarget : public GfObject
{
public:
    void Hit() { ++hits; }
    int hits = 0;
};

TEST(GaMessageTest, KeepsTheValueItWasBuiltWith)
{
    long source = 41;
    GaMessage<long> message(7, source);
    // Changing the source after construction shows that the message holds its own copy: a stored
    // reference would make m_value read 99 instead of 41.
    source = 99;
    EXPECT_EQ(message.m_value, 41);
    EXPECT_EQ(message.m_id, 7);
    EXPECT_EQ(message.m_kind, GfMessage::Kind_User);
}

TEST(GaMessageTest, DelegateCommandRunsItsLinkUntilTheTargetIsGone)
{
    XpSharedPtr<CallTarget> target = GfNew<CallTarget>();
    // The link is built from the raw pointer and must not keep the object alive: target is the
    // owner, and its reset below has to be enough to end the object.
    GfVoidDelegate<CallTarget, &CallTarget::Hit> link(target.get());
    GaDelegateCommandMessage message(link);
    EXPECT_EQ(message.m_id, gaDelegateCommandMessageID);
    EXPECT_TRUE(message.invoke());
    EXPECT_EQ(target->hits, 1);

    // Made while the target still lives, so the false answer comes from the target vanishing
    // between building the message and invoking it.
    GaDelegateCommandMessage late(link);
    target.reset();
    EXPECT_FALSE(late.invoke());
}

TEST(LockCountCtrlTest, CountsHoldersAndCorrectsAnUnbalancedUnlock)
{
    LockCountCtrl counter;
    EXPECT_FALSE(counter.IsLock());
    counter.Lock();
    counter.Lock();
    counter.Unlock();
    EXPECT_TRUE(counter.IsLock());
    counter.Unlock();
    EXPECT_FALSE(counter.IsLock());
    counter.Unlock(); // one too many: stays at 0
    // This lock shows that the count did not go below zero. Had the surplus unlock left it at -1,
    // one lock would only bring it back to 0 and IsLock would answer false.
    counter.Lock();
    EXPECT_TRUE(counter.IsLock());
    counter.Unlock();
    EXPECT_FALSE(counter.IsLock());
}

TEST(LockCountCtrlTest, OnlyOneOfManyThreadsTakesAFreeCounter)
{
    LockCountCtrl counter;
    counter.Lock();
    // A refused attempt must not add to the count. If it did, the Unlock below would not free the
    // counter, all eight threads would find it taken and winners would stay 0.
    EXPECT_FALSE(counter.TryLockIfFree());
    counter.Unlock();

    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    // No thread unlocks, so the counter is free for one taker only, however the threads are
    // scheduled. Testing and locking must be one step, or two threads could both see it free and
    // both win.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { winners += counter.TryLockIfFree() ? 1 : 0; });
    // The threads use winners and counter by reference, so they have to end before the total is
    // read and before either object goes out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
    // Gives back the winner's single hold. The counter is free afterwards only if the seven losing
    // attempts left no count behind.
    counter.Unlock();
    EXPECT_FALSE(counter.IsLock());
}

// Records its run; answers as told, and may queue a further command while it runs.
class RecordingTask : public GaDTask
{
public:
    // The log is kept by reference, so it must outlive the task and whatever command or queue
    // still holds that task.
    RecordingTask(std::vector<int>& log, int tag, bool answer = true)
        : m_log(log), m_tag(tag), m_answer(answer)
    {
    }
    bool execute() override
    {
        // The tag is logged before any follow-up is queued, so the log shows the order of running,
        // not of queuing. Setting m_then requires a live manager, because the instance is used
        // without a check.
        m_log.push_back(m_tag);
        if (m_then)
            WorkspaceManager::GetInstance()->SetDelayCmd(m_then);
        // The answer is fixed at construction and does not depend on the logging or queuing above,
        // so a task told to answer false has still done its work.
        return m_answer;
    }
    XpSharedPtr<GaDelayCmd> m_then;

private:
    std::vector<int>& m_log;
    int m_tag;
    bool m_answer;
};

// Takes the list by value and moves it into the command. An empty list is allowed and gives a
// command without tasks, which the queue test uses.
XpSharedPtr<GaDelayCmd> Command(std::vector<XpSharedPtr<GaDTask>> tasks)
{
    XpSharedPtr<GaDelayCmd> command(new GaDelayCmd);
    command->m_tasks = std::move(tasks);
    return command;
}

TEST(GaDelayCmdTest, RunsEveryTaskInOrderPastOneThatFails)
{
    std::vector<int> log;
    // The middle task answers false, yet 3 must still be logged and the command must still answer
    // true: a failing task neither stops the rest nor shows in the command's result.
    XpSharedPtr<GaDelayCmd> command = Command({XpSharedPtr<GaDTask>(new RecordingTask(log, 1)),
                                               XpSharedPtr<GaDTask>(new RecordingTask(log, 2, false)),
                                               XpSharedPtr<GaDTask>(new RecordingTask(log, 3))});
    EXPECT_TRUE(command->execute());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(PreviewKeyTest, EqualityAndHashFollowPathAndVersion)
{
    const PreviewKey empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetVersionID(), -1);

    const HbCTP path(S("/pictures/a.zrw"));
    const PreviewKey v0(path, 0), v1(path, 1), again(HbCTP(S("/pictures/a.zrw")), 1);
    EXPECT_FALSE(v0.IsEmpty());
    EXPECT_NE(v0, v1);
    EXPECT_EQ(v1, again);
    const std::hash<PreviewKey> hash;
    EXPECT_EQ(hash(v1), hash(again));
    // The path part is the same in both hashes and cancels out, leaving one version step. The cast
    // keeps the comparison to 32 bits even where the hash type is wider. For version 100 below,
    // the product 8731883300 exceeds 32 bits and wraps to 141948708.
    EXPECT_EQ(static_cast<std::uint32_t>(hash(v1) - hash(v0)), 87318833u);
    // The version term wraps in 32 bits.
    EXPECT_EQ(hash(PreviewKey(path, 100)), static_cast<std::uint32_t>(hash_HbCTP(path) + 100u * 87318833u));

    const PreviewContents none;
    EXPECT_FALSE(none.m_contents);
    EXPECT_EQ(none.m_versionID, -1);
}

class PreviewStoreTest : public gatest::StoreTest<gatest::KeepingAccessor>
{
protected:
    // A JPEG in the database whose current version is `current`.
    HbCTP AddItem(const std::string& name, unsigned long current)
    {
        const std::string path = folder.Path(name);
        gatest::WriteJpeg(path);
        XpSharedPtr<HbContents> stored(new HbContents(S(path), {}, S(path)));
        EXPECT_TRUE(Database().InsertContent(S(path), stored));
        const HbCTP ctp = GaDatabaseAccessor::constructCTPFromPath(S(path));
        // The version is set on the record the database returns for the key, not through the local
        // pointer, so it is set where the tests will look it up.
        Database().ContentsGet(ctp)->SetVersionCurrent(current);
        return ctp;
    }
};

TEST_F(PreviewStoreTest, ReaderResolvesOnlyNegativeVersionsOfKnownItems)
{
    const HbCTP item = AddItem("a.jpg", 2);
    PreviewReader reader;
    // Version 3 is not the current one, which is 2, but a version that is not negative passes
    // through unchanged. Only the -1 on the next line is replaced, by 2.
    EXPECT_EQ(reader.modifyKey(PreviewKey(item, 3)).GetVersionID(), 3);
    EXPECT_EQ(reader.modifyKey(PreviewKey(item, -1)).GetVersionID(), 2);
    // Both requests must end at the same key, item with version 2. The pane differs, 0 against 1,
    // and must not enter the key.
    EXPECT_EQ(reader.getPreview(PreviewKey(item, -1), 0, nullptr)->GetKey(),
              reader.getPreview(PreviewKey(item, 2), 1, nullptr)->GetKey());

    // This path was never inserted, so -1 has no current version to resolve to and stays -1. A
    // preview is still returned, with a valid key but no contents.
    const HbCTP gone = GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("missing.jpg")));
    XpSharedPtr<Preview> orphan = reader.getPreview(PreviewKey(gone, -1), -1, nullptr);
    EXPECT_EQ(orphan->GetVersionID(), -1);
    EXPECT_FALSE(orphan->GetContents());
    EXPECT_FALSE(orphan->GetPreviewContents().m_contents);
    EXPECT_TRUE(orphan->IsValidKey());

    XpSharedPtr<Preview> shown = reader.getPreview(PreviewKey(item, -1), 1, nullptr);
    EXPECT_EQ(shown->GetPreviewContents().m_contents, Database().ContentsGet(item));
    EXPECT_EQ(shown->GetPreviewContents().m_versionID, 2);
    EXPECT_EQ(shown->GetOwnerPaneID(), 1);
    EXPECT_EQ(gatest::Text(shown->GetFilePath()), folder.Path("a.jpg"));
}

TEST_F(PreviewStoreTest, CompareKeyPathMatchesTheFileWhateverCaseAndVersion)
{
    const HbCTP upper = AddItem("IMG_1.JPG", 0);
    const HbCTP lower = AddItem("img_1.jpg", 0);
    const HbCTP other = AddItem("img_2.jpg", 0);
    // The reference key has version 0 and the upper-case name. Versions 5 and -1 still match, as
    // does the lower-case name; only a different file name fails.
    const CompareKeyPath same(PreviewKey(upper, 0));
    EXPECT_TRUE(same(PreviewKey(lower, 5)));
    EXPECT_TRUE(same(PreviewKey(upper, -1)));
    EXPECT_FALSE(same(PreviewKey(other, 0)));
}

TEST_F(PreviewStoreTest, QueueKeepsAPreviewAliveUntilItsCallHasRun)
{
    const HbCTP item = AddItem("a.jpg", 0);
    PreviewReader reader;
    // A weak pointer observes without owning. It is overwritten on each pass, so after the loop it
    // follows the last of the 50 previews.
    XpWeakPtr<Preview> watched;
    for (int i = 0; i < 50; ++i)
    {
        XpSharedPtr<Preview> preview = reader.getPreview(PreviewKey(item, -1), -1, nullptr);
        watched = preview;
        // The local pointer ends with this pass, so from here the request itself has to keep the
        // preview alive. The wait below asks for both an empty queue and the last preview being
        // gone.
        reader.requestOpenImage(preview);
    }
    // Without a workspace manager or a pane the calls only pass through.
    EXPECT_TRUE(
        gatest::WaitFor([&] { return reader.Count() == 0 && !watched.lock(); }, std::chrono::seconds(10)));
}

// A fresh preferences and temporary folder, and no manager before or after.
class WorkspaceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only tmp and home are created. The config and cache folders are left absent, so a test
        // that later finds them shows that the tested code made them.
        std::filesystem::create_directories(folder.Path("tmp"));
        std::filesystem::create_directories(folder.Path("home"));
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        ASSERT_FALSE(WorkspaceManager::GetInstance());
    }
    // Runs even if a test stops at a failed ASSERT, so no manager leaks into the next test. The
    // folder and environment members still exist at this point.
    void TearDown() override { WorkspaceManager::ReleaseGlobalManager(); }

    // Must be declared before env, whose initialiser takes its paths from this folder; members are
    // built in declaration order and destroyed in reverse.
    xptest::TempFolder folder{"gamanager"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"HOME", folder.Path("home")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
};

TEST_F(WorkspaceManagerTest, SingletonLivesFromConstructionToRelease)
{
    WorkspaceManager::ConstructGlobalManager();
    XpSharedPtr<WorkspaceManager> first = WorkspaceManager::GetInstance();
    ASSERT_TRUE(first);
    WorkspaceManager::ConstructGlobalManager();
    EXPECT_EQ(WorkspaceManager::GetInstance(), first);
    EXPECT_TRUE(first->getConfiguration());
    EXPECT_TRUE(first->getWorkspace());
    EXPECT_NE(first->getPreviewReader(), nullptr);
    // The thumbnail controller is made and bound with the manager: it shares the configuration's values.
    ASSERT_TRUE(first->getBrowserViewManager());
    first->getBrowserViewManager()->setSortDes();
    EXPECT_EQ(first->getConfiguration()->m_sortMode.get(), 1);
    EXPECT_EQ(first->getPreviewViewManager()->getBrowserViewManager(), first->getBrowserViewManager());
    EXPECT_FALSE(first->getMainFrame());

    first->initializeConfiguration();
    const std::string scratch = gatest::Text(first->getConfiguration()->m_tempPrePath.get());
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(std::filesystem::path(scratch).filename(), "temp.pre");
    // Puts a real file at the scratch path. Without it, the later check that the file is gone
    // would prove nothing about the release.
    gatest::WriteJpeg(scratch);

    XpWeakPtr<WorkspaceManager> watched = first;
    // The test's own reference has to go first, or it would keep the manager alive past the
    // release and the weak pointer would still lock.
    first.reset();
    WorkspaceManager::ReleaseGlobalManager();
    EXPECT_FALSE(WorkspaceManager::GetInstance());
    EXPECT_FALSE(watched.lock());
    EXPECT_FALSE(std::filesystem::exists(scratch));
    WorkspaceManager::ReleaseGlobalManager(); // nothing left to release, no scratch file: harmless
}

TEST_F(WorkspaceManagerTest, ConfigurationLivesInTheVersionFolderAndIsStoredWithoutAMainFrame)
{
    // Called before any manager exists. The folder must be there right afterwards, while the file
    // itself is checked only after leaveConfiguration.
    const std::string config = gatest::Text(WorkspaceManager::getConfigFilePath());
    EXPECT_EQ(config, folder.Path("config") + "/Mireal Gallerio KX/1.0/config.xml");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("config") + "/Mireal Gallerio KX/1.0"));
    EXPECT_EQ(gatest::Text(WorkspaceManager::getUserPictPath()), folder.Path("home") + "/Pictures");

    WorkspaceManager::ConstructGlobalManager();
    XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    manager->initializeConfiguration();
    GfConfiguration& configuration = *manager->getConfiguration();
    EXPECT_EQ(gatest::Text(configuration.m_picturesPath.get()), folder.Path("home") + "/Pictures");
    EXPECT_TRUE(configuration.m_converterAppPath.get().IsEmpty()); // no converter beside the tests
    EXPECT_EQ(std::filesystem::path(gatest::Text(configuration.m_tempXxxPath.get())).filename(), "temp.xxx");
    EXPECT_EQ(configuration.m_viewMode.get(), 2);
    // A copy taken before leaving: with no main frame to supply a rectangle, the stored one must
    // come through unchanged.
    const XpRectTemplate<long> window = configuration.m_windowRect.get();

    EXPECT_EQ(manager->leaveConfiguration(), 0);
    EXPECT_TRUE(std::filesystem::exists(config));
    EXPECT_EQ(configuration.m_workSpacePath.get(), manager->getWorkspace()->GetWorkspaceFileName());
    EXPECT_TRUE(configuration.m_windowRect.get() == window);
}

TEST_F(WorkspaceManagerTest, CacheSettingsMakeTheDefaultFolderAndReachTheDiskCache)
{
    // No registry section: the default folder is the configured one.
    WorkspaceManager::initializeCacheFileSetting();
    const std::string expected = folder.Path("cache") + "/MirealGallerioKX";
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(gatest::Text(XpDiskCachedPixmapBase::GetDirectoryPath()), expected + "/MRS_GallerioCache");
}

TEST_F(WorkspaceManagerTest, DelayedCommandsRunOldestFirstOnePerCall)
{
    WorkspaceManager::ConstructGlobalManager();
    XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    EXPECT_FALSE(manager->ExecuteDelayCmd());
    manager->SetDelayCmd(Command({})); // nothing to do: dropped
    EXPECT_EQ(manager->GetDelayCmdCount(), 0u);

    std::vector<int> log;
    // The raw pointer is kept because m_then belongs to RecordingTask and cannot be reached
    // through a GaDTask pointer. Ownership passes to the shared pointer when the command is built
    // below.
    auto* first = new RecordingTask(log, 1);
    first->m_then = Command({XpSharedPtr<GaDTask>(new RecordingTask(log, 3))});
    manager->SetDelayCmd(Command({XpSharedPtr<GaDTask>(first)}));
    manager->SetDelayCmd(Command({XpSharedPtr<GaDTask>(new RecordingTask(log, 2))}));
    manager->m_selectFirstAfterEnum = true;

    // Two commands wait, 1 and 2. This call runs 1, whose task adds 3 behind 2, so two remain and
    // the log holds only 1. The next calls give 2 and then 3, and a fourth finds nothing and
    // answers false.
    EXPECT_TRUE(manager->ExecuteDelayCmd()); // queues a third command from inside its task
    EXPECT_FALSE(manager->m_selectFirstAfterEnum);
    EXPECT_EQ(log, (std::vector<int>{1}));
    EXPECT_EQ(manager->GetDelayCmdCount(), 2u);
    EXPECT_TRUE(manager->ExecuteDelayCmd());
    EXPECT_TRUE(manager->ExecuteDelayCmd());
    EXPECT_FALSE(manager->ExecuteDelayCmd());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// Without a browser database no item is found: the tasks that need one refuse, the others have nothing to
// select while the preview area is hidden.
TEST_F(WorkspaceManagerTest, TasksForAnItemNotInTheDatabaseDoNothingAndLeaveTheQueue)
{
    WorkspaceManager::ConstructGlobalManager();
    XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const PreviewKey key(HbCTP(S(folder.Path("refused.txt"))), -1);
    const XpSharedPtr<GaDTask> tasks[] = {
        XpSharedPtr<GaDTask>(new GaDSelectTask(key, 0, true)),
        XpSharedPtr<GaDTask>(new GaDMultiSelectTask({key})),
        XpSharedPtr<GaDTask>(new GaDPreviewTask(key, 1)),
        XpSharedPtr<GaDTask>(new GaDNextFocusTask()),
    };
    std::vector<bool> done;
    // The tasks run directly here, without the queue, so each one's own answer can be seen in
    // array order.
    for (const XpSharedPtr<GaDTask>& task : tasks)
        done.push_back(task->execute());
    EXPECT_EQ(done, (std::vector<bool>{false, true, false, true}));
    // Pairs a task that refuses with one that succeeds. The call still answers true and the queue
    // is empty afterwards: a refused command is dropped, not kept for another try.
    manager->SetDelayCmd(Command({tasks[0], tasks[3]}));
    EXPECT_TRUE(manager->ExecuteDelayCmd());
    EXPECT_EQ(manager->GetDelayCmdCount(), 0u);
}

} // namespace
