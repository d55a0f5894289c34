// The conversion manager inside an application: the order in which a worker takes tasks, the codes
// and notifications of finished, aborted and failed tasks, the committed notification of their
// transaction, composites on several workers, and the stop with tasks still queued (a second stop, the
// manager's and the application's destructors after it).

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "NotificationRecorder.h"
#include "RecordingConverter.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using hftest::CallLog;
using hftest::RecordingConverter;
using hftest::Task;
using hftest::Tile;

namespace
{

// A guard against a hang, not a measurement.
bool WaitUntil(const std::function<bool()>& done)
{
    // The condition is tested before the deadline, so one that already holds returns true without
    // a sleep. On expiry the result is false, which the callers turn into a failed ASSERT_TRUE
    // instead of a test that never ends.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps the order and any repeats of the notifications, so a caller can use the size of the result
// to check that something was announced exactly once.
std::vector<XpSharedPtr<HfNotification>> WithCode(const std::vector<XpSharedPtr<HfNotification>>& seen,
                                                  hfNotificationCode code)
{
    std::vector<XpSharedPtr<HfNotification>> found;
    for (const XpSharedPtr<HfNotification>& notification : seen)
        if (notification->GetId() == code)
            found.push_back(notification);
    return found;
}

// Holds the process-wide state these tests change: the global application pointer, the worker
// count, the main thread queue and the program kind. Start sets them up and TearDown puts them
// back, so that one test's choice of kind or worker count does not reach the next.
class ConvertManagerTest : public ::testing::Test
{
protected:
    // The recorder goes before the application it was created under, and the global pointer is
    // cleared once the application is destroyed. One test also calls this by hand between rounds,
    // so it must stand being run twice; resetting an empty unique_ptr does nothing.
    void TearDown() override
    {
        m_recorder.reset();
        m_application.reset();
        g_pHfApplication = nullptr;
        HfConvertManager::SetWorkerCountForTesting(0);
        plat::MainThreadQueue::Instance().Clear();
        HfSetProgramKind(HfProgramKind::Browser);
    }

    // The kind and the worker count are set before the application is constructed, because the
    // manager comes into being with it. Setting them afterwards would be too late for a test that
    // relies on, say, exactly one worker.
    void Start(long workers, HfProgramKind kind = HfProgramKind::Browser)
    {
        HfSetProgramKind(kind);
        HfConvertManager::SetWorkerCountForTesting(workers);
        plat::MainThreadQueue::Instance().SetMainThread();
        m_application = std::make_unique<HfApplication>();
        g_pHfApplication = m_application.get();
        m_recorder = std::make_unique<NotificationRecorder>();
    }
    // Asks the global accessor afresh on each call, so it gives a usable manager only between
    // Start and the end of the application. A test that destroys the application itself has to
    // fetch the pointer beforehand.
    HfConvertManager* Manager() { return HfGetConvertManager(); }
    HfTransactionManager* Transactions() { return m_application->GetTransactionManager(); }
    // Builds the transaction but queues nothing: the tasks reach the workers only when the caller
    // passes it to AddTransaction or adds them singly. An empty list is allowed and gives a
    // transaction without tasks.
    XpSharedPtr<HfTransaction> Transaction(const std::vector<XpSharedPtr<HfConvertTask>>& tasks)
    {
        XpSharedPtr<HfTransaction> transaction = Transactions()->BeginTransaction(m_document);
        transaction->SetCommittedNotificationCode(hfNotifyConversionComplete);
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
            transaction->AddTransactionObject(task);
        return transaction;
    }
    // Once it has left the manager's list, its committed notification has been posted.
    bool WaitEnded(const XpSharedPtr<HfTransaction>& transaction)
    {
        // The id is read once up front and the lookup goes by id, so the wait asks the manager's
        // list and not the transaction object, which the caller's pointer keeps alive anyway.
        const unsigned long id = transaction->GetTransactionId();
        return WaitUntil([&] { return !Transactions()->FindTransaction(id); });
    }
    // A task that holds its worker until the converter's gate opens.
    XpSharedPtr<HfConvertTask> Blocking(const XpSharedPtr<RecordingConverter>& gate, long priority)
    {
        // Several tasks may share one gate. WaitRunning(n) then waits until n of them are
        // converting, and a single Open releases them together.
        XpSharedPtr<HfConvertTask> task(new HfConvertTask(m_document, gate, Tile(), Tile()));
        task->SetPriority(priority);
        return task;
    }

    // Not assigned in this fixture, so tasks and transactions are made with a null document, and
    // the notifications are expected to carry null as well.
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<HfApplication> m_application;
    std::unique_ptr<NotificationRecorder> m_recorder;
    // Converters keep writing to this log from worker threads. As the last member it would be
    // destroyed before m_application, so TearDown has to end the application, and with it the
    // workers, while the log still exists.
    CallLog m_log;
};

} // namespace

TEST_F(ConvertManagerTest, TheApplicationOwnsTheManagerAsAThreadGroup)
{
    // Before Start there is no application, and the accessor must answer null rather than fail.
    EXPECT_EQ(HfGetConvertManager(), nullptr);
    Start(2);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager(), m_application->GetConvertManager());
    EXPECT_FALSE(Manager()->IsStopping());
    EXPECT_EQ(Manager()->GetThreadGroupId(), HfConvertManager::ThreadGroupId());
    EXPECT_NE(HfConvertManager::ThreadGroupId(), 0);
    // Switching the groups reaches the workers without failing.
    m_application->GetPriorityThreadGroupManager()->ActivateThreadGroupById(HfConvertManager::ThreadGroupId());
    // A null group is passed after the switch by id. Nothing is asserted about either call; both
    // only have to return with two idle workers present.
    m_application->GetPriorityThreadGroupManager()->ActivateThreadGroup(nullptr);
}

TEST_F(ConvertManagerTest, AWorkerTakesTheMostUrgentTaskAndEqualOnesInQueueOrder)
{
    // With a single worker the order in the log is the order in which tasks were taken; a second
    // worker would make it depend on timing.
    Start(1);
    struct Round
    {
        std::vector<long> priorities; // of the tasks queued while the worker is held, labelled 1, 2, ...
        int raised;                   // label of a task raised to 9 after queueing, then SortTasks; 0: none
        std::vector<int> order;
    };
    // In the first round label 3 has priority 7 and goes first, labels 1, 2 and 4 share 5 and keep
    // their queue order, and label 5 with 1 is last. In the second, label 3 is raised from 1 to 9
    // and so passes label 4, which has 2.
    const Round rounds[] = {
        {{5, 5, 7, 5, 1}, 0, {3, 1, 2, 4, 5}},
        {{1, 1, 1, 2}, 3, {3, 4, 1, 2}},
    };
    for (const Round& round : rounds)
    {
        CallLog log;
        XpSharedPtr<RecordingConverter> gate(new RecordingConverter(log, 0, 0, true));
        Manager()->AddTask(Blocking(gate, 0));
        // The gate task has priority 0, so it must be on the worker before anything else is
        // queued; otherwise the more urgent tasks would be taken ahead of it and nothing would
        // hold the queue still.
        ASSERT_TRUE(gate->WaitRunning(1));
        std::vector<XpSharedPtr<HfConvertTask>> tasks;
        for (long priority : round.priorities)
        {
            // Labels start at 1 because 0 belongs to the gate task of the round.
            tasks.push_back(Task(log, static_cast<int>(tasks.size()) + 1, 0, priority));
            EXPECT_EQ(Manager()->AddTask(tasks.back()), 0);
        }
        // A transaction without tasks is accepted with 0 while the worker is busy, and must leave
        // the order of the queued tasks alone.
        EXPECT_EQ(Manager()->AddTransaction(Transaction({})), 0);
        if (round.raised != 0)
        {
            tasks[round.raised - 1]->SetPriority(9);
            // SetPriority alone does not move a task that is already queued. The new value takes
            // effect with this sort, which has to happen before the gate opens.
            Manager()->SortTasks();
        }
        gate->Open();

        // The log belongs to this round while the worker lives on into the next, so the round may
        // not end before its tasks have completed.
        ASSERT_TRUE(WaitUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const XpSharedPtr<HfConvertTask>& task) { return task->WasCompleted(); });
        }));
        std::vector<int> order = round.order;
        // The gate task began before the others were queued, so its label 0 leads the expected
        // order.
        order.insert(order.begin(), 0);
        EXPECT_EQ(log.Labels(), order);
    }
}

TEST_F(ConvertManagerTest, TasksCompleteWithTheirCodesAndOnlySuccessesAreAnnounced)
{
    Start(1);
    XpSharedPtr<RecordingConverter> gate(new RecordingConverter(m_log, 0, 0, true));
    // Priority 10 puts the gate task ahead of the others, which have 5, although the whole
    // transaction is queued in one call.
    XpSharedPtr<HfConvertTask> first = Blocking(gate, 10);
    XpSharedPtr<HfConvertTask> succeeds = Task(m_log, 1, 0, 5);
    // The converter would return 0x8402 if it ran. The completion code 0 expected below therefore
    // shows, together with the missing label 2, that the abort prevented the conversion.
    XpSharedPtr<HfConvertTask> abortedWhileQueued = Task(m_log, 2, 0x8402, 5);
    XpSharedPtr<HfConvertTask> pixmapGone = Task(m_log, 3, 0x8402, 5);
    XpSharedPtr<HfConvertTaskComposite> chain(new HfConvertTaskComposite(m_document));
    chain->AddConvertTask(Task(m_log, 4));
    chain->AddConvertTask(Task(m_log, 5));
    // The chain competes in the queue with the priority of the composite; its steps are not queued
    // on their own.
    chain->SetPriority(5);
    XpSharedPtr<HfTransaction> transaction = Transaction({first, succeeds, abortedWhileQueued, pixmapGone, chain});

    EXPECT_EQ(Manager()->AddTransaction(transaction), 0);
    ASSERT_TRUE(gate->WaitRunning(1));
    // The only worker is still held by the gate, so this task is certain to be aborted while
    // queued and not during its conversion.
    abortedWhileQueued->Abort();
    gate->Open();
    ASSERT_TRUE(WaitEnded(transaction));

    EXPECT_EQ(m_log.Labels(), (std::vector<int>{0, 1, 3, 4, 5}));
    struct Expected
    {
        XpSharedPtr<HfConvertTask> task;
        long code;
        bool announced;
    };
    // An aborted task completes with code 0 just as a successful one does, yet it is not
    // announced. The code alone therefore does not tell whether a finished notification follows.
    const Expected expected[] = {
        {first, 0, true}, {succeeds, 0, true}, {abortedWhileQueued, 0, false}, {pixmapGone, 0x8402, false}, {chain, 0, true},
    };
    // Flushed only after WaitEnded, since by then the committed notification has been posted too.
    const std::vector<XpSharedPtr<HfNotification>> seen = m_recorder->Flush();
    const std::vector<XpSharedPtr<HfNotification>> finished = WithCode(seen, hfNotifyConvertTaskFinished);
    for (const Expected& e : expected)
    {
        EXPECT_TRUE(e.task->WasCompleted());
        EXPECT_EQ(e.task->GetCompleteCode(), e.code);
        int announced = 0;
        for (const XpSharedPtr<HfNotification>& notification : finished)
        {
            // Notifications are matched to tasks by object identity, so the check does not depend
            // on the order in which they were posted.
            if (notification->GetObject().get() != e.task.get())
                continue;
            ++announced;
            EXPECT_EQ(notification->GetNotificationType(), xfNotificationTypeInternal);
            EXPECT_FALSE(notification->IsWaitable());
            EXPECT_FALSE(notification->IsNotApplyable());
            EXPECT_EQ(notification->GetDocument().get(), m_document.get());
        }
        EXPECT_EQ(announced, e.announced ? 1 : 0);
    }
    // The three are first, succeeds and chain. The two steps inside the chain succeed as well but
    // bring no notification of their own, which would make it five.
    EXPECT_EQ(finished.size(), 3u);
    // The transaction is committed and announced once even though one of its tasks failed and
    // another was aborted.
    EXPECT_EQ(WithCode(seen, hfNotifyConversionComplete).size(), 1u);
    for (unsigned long i = 0; i < chain->GetConvertTaskCount(); ++i)
        EXPECT_TRUE(chain->GetConvertTask(i)->GetDestinationTile()->IsValid());
}

TEST_F(ConvertManagerTest, CompositesRunTheirChainsInOrderOnOneWorkerEach)
{
    Start(8);
    constexpr int kComposites = 64;
    constexpr int kSteps = 3;
    std::vector<XpSharedPtr<HfConvertTaskComposite>> composites;
    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    for (int i = 0; i < kComposites; ++i)
    {
        XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(m_document));
        // A label encodes composite and step: composite 10 gets 30, 31 and 32, so dividing a label
        // by kSteps gives back the composite it belongs to.
        for (int step = 0; step < kSteps; ++step)
            composite->AddConvertTask(Task(m_log, i * kSteps + step));
        // Priorities run from 64 down to 1, so the composites start out in index order and those
        // raised below really have to move.
        composite->SetPriority(kComposites - i);
        composites.push_back(composite);
        tasks.push_back(composite);
    }
    XpSharedPtr<HfTransaction> transaction = Transaction(tasks);
    EXPECT_EQ(Manager()->AddTransaction(transaction), 0);
    // Meanwhile the requester moves some tasks to the front and aborts others, as a scroll and a new
    // request do.
    for (int i = kComposites - 1; i >= 0; i -= 4)
        composites[i]->SetPriority(1000);
    Manager()->SortTasks();
    for (int i = 2; i < kComposites; i += 8)
        composites[i]->Abort();
    ASSERT_TRUE(WaitEnded(transaction));

    const std::vector<hftest::CallLog::Call> calls = m_log.Calls();
    for (int i = 0; i < kComposites; ++i)
    {
        EXPECT_TRUE(composites[i]->WasCompleted());
        // How far an aborted chain got depends on timing, so beyond its completion nothing is
        // checked.
        if (composites[i]->WasAborted())
            continue;
        std::vector<hftest::CallLog::Call> chain;
        for (const hftest::CallLog::Call& call : calls)
            if (call.label / kSteps == i)
                chain.push_back(call);
        // Has to be an ASSERT, because the loop below indexes chain up to kSteps - 1.
        ASSERT_EQ(chain.size(), std::size_t(kSteps)) << "composite " << i;
        for (int step = 0; step < kSteps; ++step)
        {
            EXPECT_EQ(chain[step].label, i * kSteps + step);
            EXPECT_EQ(chain[step].thread, chain[0].thread);
            EXPECT_TRUE(composites[i]->GetConvertTask(step)->GetDestinationTile()->IsValid());
        }
        EXPECT_EQ(composites[i]->GetCompleteCode(), 0);
    }
    EXPECT_EQ(WithCode(m_recorder->Flush(), hfNotifyConversionComplete).size(), 1u);
}

TEST_F(ConvertManagerTest, ForceTerminateCompletesQueuedTasksAndJoinsEveryWorker)
{
    // One worker and eight cover the single and the parallel stop. The rounds share one test body,
    // so each starts its own application and ends it with TearDown.
    for (long workers : {1L, 8L})
    {
        SCOPED_TRACE(workers);
        Start(workers);
        CallLog log;
        XpSharedPtr<RecordingConverter> gate(new RecordingConverter(log, -1, 0, true));
        std::vector<XpSharedPtr<HfConvertTask>> running;
        for (long i = 0; i < workers; ++i)
        {
            running.push_back(Blocking(gate, 10));
            Manager()->AddTask(running.back());
        }
        // Once this returns, each worker is held by a gate task, so the five tasks queued next
        // cannot be taken before the stop.
        ASSERT_TRUE(gate->WaitRunning(static_cast<int>(workers)));
        std::vector<XpSharedPtr<HfConvertTask>> queued;
        for (int i = 0; i < 5; ++i)
        {
            queued.push_back(Task(log, i));
            Manager()->AddTask(queued.back());
        }
        // Not handed to the manager: its tasks are already queued singly. It only serves to show
        // that completing them by the stop also completes their transaction.
        XpSharedPtr<HfTransaction> transaction = Transaction(queued);

        // The stop waits for the workers and these wait for the gate, so it needs a thread of its
        // own; called from here it would block before the gate could be opened.
        std::thread stopper([this] { Manager()->ForceTerminateConverter(); });
        // The gate may open only after the stop is visible. Opened earlier, a freed worker could
        // take a queued task and convert it, and the stop code expected below would not appear.
        ASSERT_TRUE(WaitUntil([this] { return Manager()->IsStopping(); }));
        gate->Open();
        stopper.join();

        // Every worker has finished its conversion and drained the queue before the stop returned.
        EXPECT_EQ(gate->Finished(), workers);
        // A conversion already under way is allowed to finish and keeps its own result 0; the stop
        // code goes to tasks that had not begun.
        for (const XpSharedPtr<HfConvertTask>& task : running)
            EXPECT_EQ(task->GetCompleteCode(), 0);
        for (const XpSharedPtr<HfConvertTask>& task : queued)
        {
            EXPECT_TRUE(task->WasCompleted());
            EXPECT_EQ(task->GetCompleteCode(), hferrConvertManagerStopped);
        }
        EXPECT_EQ(transaction->WaitComplete(0), 0);
        // The parentheses build one -1 per worker, eight of them for eight workers. No label from
        // 0 to 4 may appear, as the queued tasks were completed without converting.
        EXPECT_EQ(log.Labels(), std::vector<int>(workers, -1));

        // A repeated stop finds no worker left and must simply return with the manager still
        // marked as stopping.
        Manager()->ForceTerminateConverter();
        EXPECT_TRUE(Manager()->IsStopping());
        TearDown();
    }
}

TEST_F(ConvertManagerTest, TheApplicationStopsItsWorkersBeforeItsServicesGo)
{
    Start(1);
    XpSharedPtr<RecordingConverter> gate(new RecordingConverter(m_log, 0, 0, true));
    XpSharedPtr<HfConvertTask> running = Blocking(gate, 10);
    XpSharedPtr<HfConvertTask> queued = Task(m_log, 1);
    XpSharedPtr<HfTransaction> transaction = Transaction({running, queued});
    Manager()->AddTransaction(transaction);
    ASSERT_TRUE(gate->WaitRunning(1));
    m_recorder.reset();

    // The worker finishes its task while the application is being destroyed, and reports it to the
    // transaction manager, which must still be there.
    HfConvertManager* manager = Manager();
    // The manager's address is taken before this thread starts, because the application pointer is
    // being reset here. It stays valid for the polling below, as the application's destructor
    // cannot finish while the worker is held by the gate.
    std::thread closing([this] {
        m_application.reset();
        g_pHfApplication = nullptr;
    });
    ASSERT_TRUE(WaitUntil([manager] { return manager->IsStopping(); }));
    gate->Open();
    closing.join();

    EXPECT_EQ(running->GetCompleteCode(), 0);
    EXPECT_TRUE(queued->WasCompleted());
    EXPECT_EQ(queued->GetCompleteCode(), hferrConvertManagerStopped);
    EXPECT_EQ(m_log.Labels(), std::vector<int>{0});
}

namespace
{

// Labels of the tasks in the order their conversions began.
std::vector<int> Positions(const std::vector<int>& labels, int from, int to)
{
    // Takes labels from `from` up to but not including `to` and returns their places in the log,
    // ascending. The first element is thus the earliest start in the range and the last element
    // the latest.
    std::vector<int> at;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] >= from && labels[i] < to)
            at.push_back(static_cast<int>(i));
    return at;
}

} // namespace

// In the converter a transaction added while earlier tasks are pending returns to its caller at once (the
// workers are held, so a waiting add would never return) and its tasks start only after every earlier
// one has run; one added to an idle manager is queued at once.
TEST_F(ConvertManagerTest, TheConverterDefersATransactionUntilEveryEarlierTaskHasRun)
{
    Start(8, HfProgramKind::Converter);
    XpSharedPtr<RecordingConverter> gate(new RecordingConverter(m_log, -1, 0, true));
    std::vector<XpSharedPtr<HfConvertTask>> first;
    for (int i = 0; i < 8; ++i)
        first.push_back(Blocking(gate, 10));
    for (int i = 0; i < 20; ++i)
        first.push_back(Task(m_log, 100 + i, 0, 1));
    XpSharedPtr<HfTransaction> earlier = Transaction(first);
    EXPECT_EQ(Manager()->AddTransaction(earlier), 0);
    // The count covers the 8 gate tasks and the 20 plain ones. It is still 28 further down with 8
    // of them running, so a task counts until it is completed, not until it is taken.
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 28);
    ASSERT_TRUE(gate->WaitRunning(8));

    std::vector<XpSharedPtr<HfConvertTask>> second, third;
    for (int i = 0; i < 30; ++i)
        second.push_back(Task(m_log, 200 + i, 0, 100)); // more urgent than anything left of the first
    // With 1000 these would be taken first of all if priority decided between transactions; the
    // checks below require them to come last.
    for (int i = 0; i < 5; ++i)
        third.push_back(Task(m_log, 300 + i, 0, 1000));
    XpSharedPtr<HfTransaction> later = Transaction(second);
    XpSharedPtr<HfTransaction> latest = Transaction(third);
    EXPECT_EQ(Manager()->AddTransaction(later), 0);
    EXPECT_EQ(Manager()->AddTransaction(latest), 0);
    // The 35 tasks of the two later transactions are not counted while they wait for their turn.
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 28);
    gate->Open();
    // Idle here includes the deferred transactions: the wait may not end in the gap between two of
    // them, which the count of 0 and the 63 labels (28 + 30 + 5) check.
    Manager()->WaitUntilIdle();
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 0);
    for (const XpSharedPtr<HfTransaction>& transaction : {earlier, later, latest})
        ASSERT_TRUE(WaitEnded(transaction));

    const std::vector<int> labels = m_log.Labels();
    ASSERT_EQ(labels.size(), 63u);
    const std::vector<int> firstAt = Positions(labels, -1, 200);
    const std::vector<int> secondAt = Positions(labels, 200, 300);
    const std::vector<int> thirdAt = Positions(labels, 300, 400);
    // The range from -1 up to 200 takes in both the gate label -1 and the labels 100 to 119. Its
    // latest start must precede the earliest start of the second transaction.
    EXPECT_LT(firstAt.back(), secondAt.front());
    EXPECT_LT(secondAt.back(), thirdAt.front());
    EXPECT_EQ(WithCode(m_recorder->Flush(), hfNotifyConversionComplete).size(), 3u);

    // Idle again: queued at once.
    XpSharedPtr<RecordingConverter> held(new RecordingConverter(m_log, 7, 0, true));
    EXPECT_EQ(Manager()->AddTransaction(Transaction({Blocking(held, 0)})), 0);
    // A count of 1 straight after the call shows that the task was queued directly and not set
    // aside, as the deferred ones were not counted.
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 1);
    EXPECT_TRUE(held->WaitRunning(1));
    held->Open();
    Manager()->WaitUntilIdle();
}

// Aborted tasks, queued or still waiting for their turn, are taken and counted down without running.
TEST_F(ConvertManagerTest, AbortingQueuedAndWaitingTasksDrainsTheCount)
{
    Start(2, HfProgramKind::Converter);
    Manager()->WaitUntilIdle(); // idle: returns at once
    XpSharedPtr<RecordingConverter> gate(new RecordingConverter(m_log, -1, 0, true));
    std::vector<XpSharedPtr<HfConvertTask>> queued{Blocking(gate, 10), Blocking(gate, 10)};
    std::vector<XpSharedPtr<HfConvertTask>> waiting;
    for (int i = 0; i < 10; ++i)
    {
        queued.push_back(Task(m_log, i));
        waiting.push_back(Task(m_log, 100 + i));
    }
    XpSharedPtr<HfTransaction> earlier = Transaction(queued);
    XpSharedPtr<HfTransaction> later = Transaction(waiting);
    Manager()->AddTransaction(earlier);
    ASSERT_TRUE(gate->WaitRunning(2));
    // Added only when both gate tasks are running, so the earlier transaction is certain to be
    // pending and this one has to wait.
    Manager()->AddTransaction(later);
    // Starts at 2 to leave out the two gate tasks, which are converting and are meant to finish
    // normally.
    for (std::size_t i = 2; i < queued.size(); ++i)
        queued[i]->Abort();
    for (const XpSharedPtr<HfConvertTask>& task : waiting)
        task->Abort();
    gate->Open();
    Manager()->WaitUntilIdle();
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 0);
    for (const std::vector<XpSharedPtr<HfConvertTask>>* tasks : {&queued, &waiting})
        for (const XpSharedPtr<HfConvertTask>& task : *tasks)
        {
            EXPECT_TRUE(task->WasCompleted());
            // One code for two cases: the gate tasks succeeded, and the aborted ones completed
            // with 0 without a conversion.
            EXPECT_EQ(task->GetCompleteCode(), 0);
        }
    EXPECT_EQ(m_log.Labels(), (std::vector<int>{-1, -1}));
}

// The stop completes what is queued and what waits for its turn, so that a waiter on either ends; what
// comes after the stop is completed at once.
TEST_F(ConvertManagerTest, TheConvertersStopCompletesQueuedAndWaitingTransactions)
{
    Start(2, HfProgramKind::Converter);
    XpSharedPtr<RecordingConverter> gate(new RecordingConverter(m_log, -1, 0, true));
    std::vector<XpSharedPtr<HfConvertTask>> queued{Blocking(gate, 10), Blocking(gate, 10), Task(m_log, 1)};
    std::vector<XpSharedPtr<HfConvertTask>> waiting{Task(m_log, 2), Task(m_log, 3)};
    XpSharedPtr<HfTransaction> earlier = Transaction(queued);
    XpSharedPtr<HfTransaction> later = Transaction(waiting);
    Manager()->AddTransaction(earlier);
    ASSERT_TRUE(gate->WaitRunning(2));
    Manager()->AddTransaction(later);

    // A writer waiting for its output conversion.
    std::thread waiter([&later] { EXPECT_EQ(later->WaitComplete(static_cast<unsigned long>(-1)), 0); });
    std::thread stopper([this] { Manager()->ForceTerminateConverter(); });
    ASSERT_TRUE(WaitUntil([this] { return Manager()->IsStopping(); }));
    gate->Open();
    stopper.join();
    // Would hang if the stop left the waiting transaction's tasks uncompleted, since no worker
    // remains to take them.
    waiter.join();

    EXPECT_EQ(queued[2]->GetCompleteCode(), hferrConvertManagerStopped);
    for (const XpSharedPtr<HfConvertTask>& task : waiting)
    {
        EXPECT_TRUE(task->WasCompleted());
        EXPECT_EQ(task->GetCompleteCode(), hferrConvertManagerStopped);
    }
    EXPECT_EQ(Manager()->GetPendingTaskCount(), 0);
    // After a stop nothing is pending, so this must return although the workers are gone.
    Manager()->WaitUntilIdle();
    XpSharedPtr<HfConvertTask> late = Task(m_log, 4);
    // The call still returns 0. That the transaction came too late shows only in the task's
    // completion code, so a caller has to look there.
    EXPECT_EQ(Manager()->AddTransaction(Transaction({late})), 0);
    EXPECT_TRUE(late->WasCompleted());
    EXPECT_EQ(late->GetCompleteCode(), hferrConvertManagerStopped);
    EXPECT_EQ(m_log.Labels(), (std::vector<int>{-1, -1}));
}
