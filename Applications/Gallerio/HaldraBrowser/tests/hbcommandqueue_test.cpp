// The command queue (classes, order, redundancy, cancelling and hurrying) and the decode thread (gate,
// execution lock, shutdown, a thread that cannot start), with a producer storm for the sanitizers.

#include "HbCommandQueue.h"
#include "HbCommandScheduler.h"
#include "HbTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "XfApplication.h"

namespace
{

using hbtest::WaitFor;

#if defined(__SANITIZE_THREAD__)
// With eight producers this makes 160,000 commands in the storm under the thread sanitizer,
// against 400,000 in the builds that take the larger figure.
constexpr int kStormCommandsPerThread = 20000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The test sits in a nested #if because a preprocessor without __has_feature cannot parse
// __has_feature(...), not even behind a defined() check in the same condition.
constexpr int kStormCommandsPerThread = 20000;
#else
constexpr int kStormCommandsPerThread = 50000;
#endif
#else
constexpr int kStormCommandsPerThread = 50000;
#endif

// What happened to the commands of one test, by name.
struct Log
{
    // Guards both vectors. Commands run and die on the decode thread while the test thread reads,
    // so tests with a scheduler must go through the two accessors.
    std::mutex lock;
    std::vector<std::string> executed;
    std::vector<std::string> destroyed;

    // Returns a copy made under the lock, so the caller can compare it while the decode thread
    // goes on appending.
    std::vector<std::string> Executed()
    {
        std::lock_guard<std::mutex> hold(lock);
        return executed;
    }
    std::vector<std::string> Destroyed()
    {
        std::lock_guard<std::mutex> hold(lock);
        return destroyed;
    }
};

// Reports its own execution and destruction to a Log, which lets a test tell a command that ran
// from one that was dropped. It keeps only a reference, so the Log has to be declared before the
// queue or scheduler that may still destroy commands on its way out.
class TestCommand : public HbCommand
{
public:
    TestCommand(Type type, std::string name, Log& log, XpSharedPtr<HbContents> item = XpSharedPtr<HbContents>(),
                bool redundant = false)
        : HbCommand(type), m_name(std::move(name)), m_log(log), m_item(std::move(item)), m_redundant(redundant)
    {
    }
    ~TestCommand() override
    {
        std::lock_guard<std::mutex> hold(m_log.lock);
        m_log.destroyed.push_back(m_name);
    }
    // The body runs before the log is locked. A body that blocks on a Latch would otherwise hold
    // the lock and stall the test thread in Executed(). It also means that a name appears in the
    // log only after its body has ended.
    void Execute() override
    {
        if (m_body)
            m_body();
        std::lock_guard<std::mutex> hold(m_log.lock);
        m_log.executed.push_back(m_name);
    }
    XpSharedPtr<HbContents> GetContents() const override { return m_item; }
    // Compares the type and this command's own flag, not the item, so two redundant commands of
    // one type count as equal even when they concern different contents.
    bool IsEqual(const HbCommand* other) const override { return m_redundant && other->GetType() == GetType(); }

    // Has to be set before the command is handed over, since the decode thread may run it at once.
    std::function<void()> m_body;

private:
    std::string m_name;
    Log& m_log;
    XpSharedPtr<HbContents> m_item;
    bool m_redundant;
};

// Names in the order the queue hands them out.
std::vector<std::string> Drain(HbCommandQueue& queue, Log& log)
{
    // Pop passes ownership to the caller, hence the delete, and null marks the empty queue. The
    // result is the whole execution log, so it shows the serving order only if nothing was logged
    // as executed before.
    while (HbCommand* command = queue.Pop())
    {
        command->Execute();
        delete command;
    }
    return log.Executed();
}

using Names = std::vector<std::string>;

// Each call creates a new object. Two calls with the same name give items that look alike but
// differ in identity, which the cancel test relies on.
XpSharedPtr<HbContents> Item(const char* name)
{
    return XpSharedPtr<HbContents>(new HbContents(XpStringT<char>(name), XpSharedPtr<HbContents>()));
}

XpSharedPtr<HbContentsVector> Items(std::initializer_list<XpSharedPtr<HbContents>> items)
{
    XpSharedPtr<HbContentsVector> vector(new HbContentsVector);
    vector->assign(items.begin(), items.end());
    return vector;
}

// ---- the queue ---------------------------------------------------------------------------------

TEST(CommandQueue, HigherClassesAreServedFirstAndEachClassInPushOrder)
{
    Log log;
    HbCommandQueue queue;
    EXPECT_EQ(queue.Pop(), nullptr);
    // The expected order shows how a type selects its class. The low byte is ignored, so 0x4FF is
    // served as 0x400, but higher bits are not: 0x1201 does not join 0x201. Types outside the
    // classes 0x100 to 0x500 share the last list in push order, here 0x600, 0x000, 0x1201.
    const std::pair<HbCommand::Type, const char*> pushes[] = {
        {0x100, "a100"}, {0x600, "b600"}, {0x201, "c200"}, {0x301, "d300"}, {0x000, "e000"},
        {0x4FF, "f400"}, {0x500, "g500"}, {0x306, "h300"}, {0x1201, "i1200"}, {0x501, "j500"},
    };
    for (const auto& [type, name] : pushes)
        queue.PushBack(new TestCommand(type, name, log));
    EXPECT_TRUE(queue.HasCommand(HbCommandQueue::QueueOther));
    EXPECT_EQ(Drain(queue, log),
              (Names{"g500", "j500", "f400", "d300", "h300", "c200", "a100", "b600", "e000", "i1200"}));
    EXPECT_FALSE(queue.HasCommand(HbCommandQueue::QueueOther));
}

TEST(CommandQueue, FrontPushOvertakesItsClassOnly)
{
    Log log;
    HbCommandQueue queue;
    queue.PushBack(new TestCommand(0x500, "a", log));
    queue.PushBack(new TestCommand(0x500, "b", log));
    queue.PushFront(new TestCommand(0x500, "c", log));
    // Goes to the front of the normal list and leaves the 0x500 commands alone, which is why they
    // still drain as c, a, b.
    queue.PushFront(new TestCommand(0x304, "n", log));
    // Takes from the named list only, passing over the 0x500 commands that Pop would serve first.
    HbCommand* normal = queue.PopCommand(HbCommandQueue::QueueNormal);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetType(), 0x304);
    // A popped command belongs to the caller. This one is deleted without being run, so its name
    // is missing from the drained order below.
    delete normal;
    EXPECT_EQ(queue.PopCommand(HbCommandQueue::QueueNormal), nullptr);
    EXPECT_EQ(Drain(queue, log), (Names{"c", "a", "b"}));
}

TEST(CommandQueue, RedundantPushIsDroppedButStillCounted)
{
    Log log;
    HbCommandQueue queue;
    queue.PushBack(new TestCommand(0x304, "first", log, Item("x"), true));
    // The queue takes ownership even of a push it drops: the duplicate is already destroyed when
    // the log is checked, before anything is popped.
    queue.PushBack(new TestCommand(0x304, "duplicate", log, Item("x"), true));
    // The base answer never drops anything.
    queue.PushBack(new TestCommand(0x306, "plain1", log));
    queue.PushBack(new TestCommand(0x306, "plain2", log));
    EXPECT_EQ(log.Destroyed(), Names{"duplicate"});
    // Four pushes give four successful waits although only three commands are queued, and the
    // fifth wait times out. A consumer can therefore be woken and find fewer commands than
    // wake-ups, so it has to accept a null from Pop.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue.WaitForPush(0), 0) << i;
    EXPECT_EQ(queue.WaitForPush(0), xperrTimeout);
    EXPECT_EQ(Drain(queue, log), (Names{"first", "plain1", "plain2"}));
}

TEST(CommandQueue, CancelAndHurryWorkOnTheNormalListOnly)
{
    const XpSharedPtr<HbContents> a = Item("a");
    const XpSharedPtr<HbContents> b = Item("b");
    // Shows that items are matched by identity: cancelling for a must leave thumbTwin in place.
    const XpSharedPtr<HbContents> twinOfA = Item("a"); // same name, another item
    struct Case
    {
        const char* what;
        std::function<void(HbCommandQueue&)> action;
        Names remaining; // all lists, in serving order
    };
    const Case cases[] = {
        {"all normal", [](HbCommandQueue& q) { q.CancelAllNormalCommands(); }, {"hi", "lo"}},
        {"items, any type",
         [&](HbCommandQueue& q) {
             // Type 0 stands for any type, so both thumbA and largeA go. The commands hi and lo
             // also carry item a but survive, because they wait in other lists.
             q.CancelNormalCommands(Items({a}), 0);
         },
         {"hi", "enum", "thumbB", "thumbTwin", "largeB", "lo"}},
        {"items, large images",
         [&](HbCommandQueue& q) {
             // Both conditions must hold: the item is in the vector and the type is 0x306. Only
             // largeA and largeB meet them, while the thumbnails of the same items stay.
             q.CancelNormalCommands(Items({a, b}),
                                    0x306);
         },
         {"hi", "enum", "thumbA", "thumbB", "thumbTwin", "lo"}},
        {"empty entry matches item-less", [&](HbCommandQueue& q) {
             // An empty pointer in the vector is compared like any other item, so it removes enum,
             // the one normal command without contents.
             q.CancelNormalCommands(
                 Items({XpSharedPtr<HbContents>()}),
                 0);
         },
         {"hi", "thumbA", "thumbB", "largeA", "thumbTwin", "largeB", "lo"}},
        {"by type", [](HbCommandQueue& q) { q.CancelNormalCommandsByType(0x304); },
         {"hi", "enum", "largeA", "largeB", "lo"}},
        {"hurry", [](HbCommandQueue& q) { q.HurryUpByType(0x306); },
         {"hi", "largeA", "largeB", "enum", "thumbA", "thumbB", "thumbTwin", "lo"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Log log;
        HbCommandQueue queue;
        // Every case starts from the same eight commands: one above the normal class, six in it
        // and one below. The outer two show whether an action reaches beyond the normal list.
        queue.PushBack(new TestCommand(0x500, "hi", log, a));
        queue.PushBack(new TestCommand(0x301, "enum", log));
        queue.PushBack(new TestCommand(0x304, "thumbA", log, a));
        queue.PushBack(new TestCommand(0x304, "thumbB", log, b));
        queue.PushBack(new TestCommand(0x306, "largeA", log, a));
        queue.PushBack(new TestCommand(0x304, "thumbTwin", log, twinOfA));
        queue.PushBack(new TestCommand(0x306, "largeB", log, b));
        queue.PushBack(new TestCommand(0x100, "lo", log, a));
        c.action(queue);
        EXPECT_TRUE(log.Executed().empty());
        EXPECT_EQ(Drain(queue, log), c.remaining);
        // Cancelled commands are destroyed by the queue and the rest by Drain, so the total is
        // eight whatever the action removed. Fewer would mean a leak.
        EXPECT_EQ(log.Destroyed().size(), 8u);
    }
}

TEST(CommandQueue, HurryUpKeepsBothGroupsInOrder)
{
    Log log;
    HbCommandQueue queue;
    queue.PushBack(new TestCommand(0x301, "a", log));
    queue.PushBack(new TestCommand(0x304, "b", log));
    queue.PushBack(new TestCommand(0x306, "c", log));
    queue.PushBack(new TestCommand(0x304, "d", log));
    // The hurried type moves to the front as a stable partition: a b c d becomes b d, then a c.
    // Moving matches to the front one at a time would turn b d into d b.
    queue.HurryUpByType(0x304);
    EXPECT_EQ(Drain(queue, log), (Names{"b", "d", "a", "c"}));
}

TEST(CommandQueue, DestructionDestroysWaitingCommandsUnexecuted)
{
    Log log;
    {
        HbCommandQueue queue;
        // One command for each of the five classes, so a list forgotten by the destructor would
        // show up as a count below five.
        for (HbCommand::Type type : {0x500, 0x400, 0x304, 0x200, 0x100})
            queue.PushBack(new TestCommand(type, std::to_string(type), log));
    }
    EXPECT_TRUE(log.Executed().empty());
    EXPECT_EQ(log.Destroyed().size(), 5u);
}

// ---- the decode thread -------------------------------------------------------------------------

// Lets a command block until the test releases it, and tells when it has started.
struct Latch
{
    // Both flags are atomic because the body runs on the decode thread while the test thread sets
    // and reads them. The body captures this, so the latch must outlive the command and is
    // declared before the scheduler.
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::function<void()> Body()
    {
        return [this] {
            started = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
};

TEST(CommandScheduler, RunsGivenCommandsAndRefusesNull)
{
    Log log;
    HbCommandScheduler scheduler;
    EXPECT_EQ(scheduler.GiveCommand(nullptr, false), 0xC002);
    EXPECT_EQ(scheduler.GiveCommand(new TestCommand(0x304, "a", log), false), 0);
    EXPECT_EQ(scheduler.GiveCommand(new TestCommand(0x304, "b", log), true), 0);
    // Waits for destruction, not execution, because it comes last: once both commands are
    // destroyed, both entries in the execution log are complete. Only the count is checked, since
    // the first command may have run before the second was given.
    EXPECT_TRUE(WaitFor([&] { return log.Destroyed().size() == 2; }));
    EXPECT_EQ(log.Executed().size(), 2u);
    EXPECT_EQ(scheduler.GetThreadGroupId(), HbCommandScheduler::ThreadGroupId());
    EXPECT_EQ(scheduler.DestroyThreadAndWait(), 0);
    // A second shutdown finds the thread already gone and still reports success.
    EXPECT_EQ(scheduler.DestroyThreadAndWait(), 0);
}

TEST(CommandScheduler, ClosedGateHoldsTheNextCommandUntilResume)
{
    for (bool wait : {false, true})
    {
        SCOPED_TRACE(wait ? "Suspend(true)" : "Suspend(false)");
        Log log;
        Latch latch;
        HbCommandScheduler scheduler;
        auto* running = new TestCommand(0x304, "running", log);
        running->m_body = latch.Body();
        scheduler.GiveCommand(running, false);
        // The command must be inside its body before Suspend is called. Otherwise the gate could
        // close first and there would be no running command to wait for.
        ASSERT_TRUE(WaitFor([&] { return latch.started.load(); }));

        std::atomic<bool> suspended{false};
        // Suspend(true) blocks until the running command ends, and that command waits for this
        // test to release the latch. Called on the test thread, it would deadlock.
        std::thread suspender([&] {
            scheduler.Suspend(wait);
            suspended = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Waiting for the running command means not returning before it ends.
        EXPECT_EQ(suspended.load(), !wait);
        latch.released = true;
        suspender.join();
        // Needed for Suspend(false), where the suspender returns while the command may still be
        // finishing.
        ASSERT_TRUE(WaitFor([&] { return log.Executed().size() == 1; }));

        scheduler.GiveCommand(new TestCommand(0x304, "next", log), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(log.Executed(), Names{"running"});
        scheduler.Resume();
        EXPECT_TRUE(WaitFor([&] { return log.Executed().size() == 2; }));
    }
}

TEST(CommandScheduler, ShutdownRunsThePoppedCommandAndDestroysTheWaitingOnes)
{
    Log log;
    {
        HbCommandScheduler scheduler;
        scheduler.Suspend(false);
        scheduler.GiveCommand(new TestCommand(0x304, "popped", log), false);
        // An empty normal list shows that the thread has taken the command out and is held at the
        // closed gate with it. Without this wait, the command could still be queued at shutdown
        // and count as a waiting one.
        ASSERT_TRUE(WaitFor([&] { return !scheduler.GetCommandQueue().HasCommand(HbCommandQueue::QueueNormal); }));
        for (int i = 0; i < 100; ++i)
            scheduler.GiveCommand(new TestCommand(0x304, "waiting", log), false);
        // The gate is never resumed, so shutdown itself has to let the thread past it. The popped
        // command still runs, while the hundred queued behind it do not.
        EXPECT_EQ(scheduler.DestroyThreadAndWait(), 0);
        EXPECT_EQ(log.Executed(), Names{"popped"});
    }
    EXPECT_EQ(log.Executed(), Names{"popped"});
    // One popped command and a hundred waiting ones, all destroyed by the time the scheduler has
    // left its scope.
    EXPECT_EQ(log.Destroyed().size(), 101u);
}

TEST(CommandScheduler, WithoutADecodeThreadCommandsAreRefusedAndDestroyed)
{
    XfApplication application;
    g_pApplication = &application;
    Log log;
    {
        // The failure is switched on for the constructor alone, which is where the thread is
        // started. It is a static setting, so it is cleared at once to let the next scheduler
        // start normally.
        HbCommandScheduler::SetThreadStartFailsForTesting(true);
        HbCommandScheduler scheduler;
        HbCommandScheduler::SetThreadStartFailsForTesting(false);
        // Ownership passes even when the command is refused: GiveCommand destroys it, and the
        // caller must not delete it or touch it again.
        EXPECT_EQ(scheduler.GiveCommand(new TestCommand(0x304, "lost", log), false), 0xC003);
        // Null is checked before the missing thread, so the code is 0xC002 and not 0xC003.
        EXPECT_EQ(scheduler.GiveCommand(nullptr, true), 0xC002);
        EXPECT_EQ(log.Destroyed(), Names{"lost"});
        EXPECT_EQ(scheduler.DestroyThreadAndWait(), 0);
    }
    {
        // A scheduler registers its group and leaves the manager before it goes.
        HbCommandScheduler scheduler;
        application.GetPriorityThreadGroupManager()->ActivateThreadGroupById(HbCommandScheduler::ThreadGroupId());
    }
    // Switches away from the scheduler's group after the scheduler is gone, which exercises the
    // manager at the point where a group left registered would matter.
    application.GetPriorityThreadGroupManager()->ActivateThreadGroup(nullptr);
    g_pApplication = nullptr;
    EXPECT_TRUE(log.Executed().empty());
}

// Eight producers push, front and back, while cancelling and hurrying at random; every command is
// destroyed exactly once, and run at most once.
TEST(CommandScheduler, ProducerStorm)
{
    std::atomic<long> created{0};
    std::atomic<long> executed{0};
    std::atomic<long> destroyed{0};
    // Counts with atomics instead of logging names, so the producers and the decode thread do not
    // queue up on a log mutex that would hide races between them.
    class Counted : public HbCommandAboutContents
    {
    public:
        Counted(const XpSharedPtr<HbContents>& item, Type type, std::atomic<long>& executed,
                std::atomic<long>& destroyed)
            : HbCommandAboutContents(item, type), m_executed(executed), m_destroyed(destroyed)
        {
        }
        ~Counted() override { m_destroyed.fetch_add(1); }
        void Execute() override { m_executed.fetch_add(1); }

    private:
        std::atomic<long>& m_executed;
        std::atomic<long>& m_destroyed;
    };

    std::vector<XpSharedPtr<HbContents>> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(Item(("item" + std::to_string(i)).c_str()));
    {
        HbCommandScheduler scheduler;
        std::vector<std::thread> producers;
        for (int t = 0; t < 8; ++t)
        {
            producers.emplace_back([&, t] {
                // A fixed seed per thread repeats the random numbers from run to run, though not
                // how the threads interleave.
                std::mt19937 random(static_cast<unsigned>(t) + 1);
                const HbCommand::Type types[] = {0x301, 0x304, 0x306, 0x500, 0x100};
                for (int i = 0; i < kStormCommandsPerThread; ++i)
                {
                    const auto& item = items[random() % items.size()];
                    // Counted before the command is handed over, because the decode thread may
                    // have run and destroyed it before GiveCommand returns.
                    created.fetch_add(1);
                    scheduler.GiveCommand(new Counted(item, types[random() % 5], executed, destroyed),
                                          random() % 4 == 0);
                    // Four of the 64 values disturb the queue, so about one push in sixteen is
                    // followed by a cancel, a hurry or a gate change, roughly 3,100 per thread at
                    // 50,000 commands.
                    switch (random() % 64)
                    {
                    case 0:
                        scheduler.GetCommandQueue().CancelNormalCommands(
                            Items({item}), 0);
                        break;
                    case 1: scheduler.GetCommandQueue().CancelNormalCommandsByType(0x306); break;
                    case 2: scheduler.GetCommandQueue().HurryUpByType(0x304); break;
                    case 3:
                        // Each producer pairs its own Suspend with a Resume, but pairs from
                        // different threads can overlap.
                        scheduler.Suspend(false);
                        scheduler.Resume();
                        break;
                    default: break;
                    }
                }
            });
        }
        for (std::thread& producer : producers)
            producer.join();
        // Comes after all producers are joined, so no command is given while the thread shuts
        // down. Commands still queued are destroyed by the end of the scope, before the totals are
        // compared.
        scheduler.DestroyThreadAndWait();
    }
    EXPECT_EQ(created.load(), 8L * kStormCommandsPerThread);
    EXPECT_EQ(destroyed.load(), created.load());
    // Cancelled and left-over commands are destroyed without running, so execution may fall short
    // of creation but never exceed it.
    EXPECT_LE(executed.load(), created.load());
    EXPECT_GT(executed.load(), 0);
}

} // namespace
