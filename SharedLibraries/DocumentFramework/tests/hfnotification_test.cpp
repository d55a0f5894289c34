// The document framework's notifications: the kinds and their flags, prompt types, progress and its
// estimate, Wait per program kind and on a dispatch thread, and the manager delivering them.

#include "HfNotification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "HfNotificationManager.h"
#include "HfProgramKind.h"
#include "XpSystemInfo.h"
#include "XpThread.h"

namespace
{

// Empty pointers: the notifications in these tests belong to no document and carry no object.
const XpSharedPtr<HfDocument> kNoDocument;
const XpSharedPtr<HfObject> kNoObject;

// The program kind is global state that outlives a test. TearDown also runs after a failed
// assertion, so later tests find the browser kind again.
class ProgramKindTest : public ::testing::Test
{
protected:
    void TearDown() override { HfSetProgramKind(HfProgramKind::Browser); }
};

// Builds the kind whose two flags the caller chooses. The other kinds in the table below are
// created without flags and have fixed ones.
XpSharedPtr<HfNotification> Internal(long code, bool waitable, bool notApplyable = false)
{
    return XpSharedPtr<HfNotification>(new HfNotificationInternal(kNoDocument, code, kNoObject, waitable, notApplyable));
}

TEST(HfNotificationKinds, TypesFlagsAndPromptTypes)
{
    struct Case
    {
        XpSharedPtr<HfNotification> notification;
        long type;
        bool waitable;
        bool notApplyable;
        hfNotificationPromptType promptType; // 0: no prompt
    };
    const Case cases[] = {
        {Internal(7, false, true), 0, false, true, 0},
        {XpSharedPtr<HfNotification>(new HfNotificationInformation(kNoDocument, 7, kNoObject)), 1, true, false, 0x1001},
        {XpSharedPtr<HfNotification>(new HfNotificationProgress(kNoDocument, 7, kNoObject)), 2, false, true, 0},
        {XpSharedPtr<HfNotification>(new HfNotificationWarning(kNoDocument, 7, kNoObject)), 3, true, false, 0x2001},
        {XpSharedPtr<HfNotification>(new HfNotificationError(kNoDocument, 7, kNoObject)), 4, true, false, 0x3001},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.notification->GetNotificationType(), c.type);
        EXPECT_EQ(c.notification->GetId(), 7);
        EXPECT_EQ(c.notification->IsWaitable(), c.waitable) << c.type;
        EXPECT_EQ(c.notification->IsNotApplyable(), c.notApplyable) << c.type;
        // Only the information, warning and error kinds derive from the prompt class, so a null
        // result from the cast is the expected answer for the other two.
        auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(c.notification.get());
        EXPECT_EQ(prompt != nullptr, c.promptType != 0) << c.type;
        if (prompt != nullptr)
        {
            EXPECT_EQ(prompt->GetPromptType(), c.promptType);
            // Setting new buttons replaces the low part and keeps the severity in the top digit:
            // Yes and No together are 12, so 0x1001 becomes 0x100C.
            prompt->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
            EXPECT_EQ(prompt->GetPromptType(), (c.promptType & 0xF000) | 12);
        }
    }
    // The severity is ORed in: a higher one given by the caller stays.
    HfNotificationWarning warning(kNoDocument, 7, kNoObject);
    // A warning brings 0x2000 of its own, and 0x2000 | 0x3004 is still 0x3004, because the bit is
    // already set. The result therefore reads as an error's severity.
    warning.SetPromptType(0x3004);
    EXPECT_EQ(warning.GetPromptType(), 0x3004u);
}

TEST(HfNotificationProgress, FieldsAndEstimate)
{
    // The clock is read on both sides of the construction, so the start time can be checked
    // without assuming how long the constructor takes.
    const std::int64_t before = XpSystemInfo::GetCurrentTime();
    HfNotificationProgress progress(kNoDocument, 10002, kNoObject);
    const std::int64_t after = XpSystemInfo::GetCurrentTime();
    EXPECT_GE(progress.GetStartTime(), before);
    EXPECT_LE(progress.GetStartTime(), after);
    EXPECT_EQ(progress.GetProgress(), 0);
    EXPECT_EQ(progress.GetEstimatedRemainingTime(), -1);
    progress.SetProgress(100);
    EXPECT_EQ(progress.GetProgress(), 100);
    EXPECT_EQ(progress.GetEstimatedRemainingTime(), 0);
    EXPECT_GE(progress.GetElapsedTime(), 0);

    struct Case
    {
        std::int64_t elapsed;
        long progress;
        std::int64_t remaining;
    };
    // The estimate works out as elapsed × (100 - progress) / progress, with the fraction dropped:
    // 10 × 75 / 25 = 30 and 7 × 97 / 3 = 226. At 0 percent there is nothing to divide by, and -1
    // stands for unknown. The last case needs more than 32 bits.
    const Case cases[] = {{10, 0, -1}, {10, 100, 0}, {10, 25, 30}, {7, 3, 226}, {4000000000LL, 1, 396000000000LL}};
    for (const Case& c : cases)
        EXPECT_EQ(HfNotificationProgress::EstimateRemainingTime(c.elapsed, c.progress), c.remaining)
            << c.elapsed << " s at " << c.progress << " %";
}

TEST_F(ProgramKindTest, WaitSleepsFirstInTheBrowserOnly)
{
    HfSetProgramKind(HfProgramKind::Converter);
    EXPECT_EQ(HfNotificationFirstWaitSleep(), 0u);
    HfSetProgramKind(HfProgramKind::Browser);
    EXPECT_EQ(HfNotificationFirstWaitSleep(), 200u);
}

TEST_F(ProgramKindTest, WaitResultsInBothKinds)
{
    for (HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        HfSetProgramKind(kind);
        const XpSharedPtr<HfNotification> waitable = Internal(1, true);
        // Nothing has completed it yet, so a wait with timeout 0 gives up at once with 0x8201; a
        // released wait returns 0.
        EXPECT_EQ(waitable->Wait(0), 0x8201);
        waitable->Complete(4);
        EXPECT_EQ(waitable->Wait(0xFFFFFFFF), 0);
        EXPECT_EQ(waitable->Wait(0), 0x8201) << "one completion releases one wait";
        // The code outlasts the release: it can still be read after a wait has used up the
        // completion.
        EXPECT_EQ(waitable->GetCompleteCode(), 4);

        // A progress notification is not waitable. Wait says so with 0x8100 instead of blocking,
        // even with the largest timeout and after completion, which is still recorded and visible
        // through WasCompleted.
        HfNotificationProgress progress(kNoDocument, 1, kNoObject);
        progress.Complete(1);
        EXPECT_EQ(progress.Wait(0xFFFFFFFF), 0x8100);
        EXPECT_TRUE(progress.WasCompleted());
    }
}

// Writes its name and the notification's code to a log shared with the other recorders, and
// applies the notification if told to. The log is held by reference and must outlive the recorder.
class Recorder : public IHfNotificationObserver
{
public:
    Recorder(std::string name, std::vector<std::string>& log, bool applies)
        : m_name(std::move(name)), m_log(log), m_applies(applies)
    {
    }
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        m_log.push_back(m_name + ":" + std::to_string(notification->GetId()));
        if (m_applies)
            notification->Apply(true);
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_applies;
};

// Registered first, so called last: completes the marker notifications that close a test's deliveries.
class Marker : public IHfNotificationObserver
{
public:
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        // Other codes pass untouched, so the marker does not disturb the notifications under test.
        // Being called last, it completes a closing one after the recorders have logged it.
        if (notification->GetId() == kCode)
            notification->Complete(0);
    }
    static constexpr long kCode = 99;
};

TEST(HfNotificationManager, DeliversNewestFirstAndStopsAtAnApplyingObserver)
{
    std::vector<std::string> log; // written on the dispatch threads, which never run together
    Marker marker;
    Recorder a("A", log, false);
    Recorder b("B", log, true);
    Recorder c("C", log, false);
    {
        // The manager lives in an inner scope and is gone before the log is examined. The
        // observers are declared outside it, so they outlive the manager that calls them.
        HfNotificationManager manager;
        manager.AddObserver(&marker);
        manager.AddObserver(&a);
        manager.AddObserver(&b);
        manager.AddObserver(&c);
        // The three differ in their flags. B applies each of them, but that keeps only the first
        // from A: the second is marked not applyable, and the third is waitable and travels on
        // regardless.
        manager.Notify(Internal(1, false));
        manager.Notify(Internal(2, false, true));
        const XpSharedPtr<HfNotification> waitable = Internal(3, true);
        manager.Notify(waitable);
        // An empty pointer must be dropped by the manager, since the observers dereference
        // whatever they are given.
        manager.Notify(XpSharedPtr<HfNotification>());
        const XpSharedPtr<HfNotification> last = Internal(Marker::kCode, true);
        manager.Notify(last);
        // The plain queue has no order with the waitable one; a plain marker after the others closes it.
        const XpSharedPtr<HfNotification> plainLast(
            new HfNotificationInternal(kNoDocument, Marker::kCode, kNoObject, false, true));
        // This marker has to be not applyable: otherwise B, which applies everything, would stop
        // it before it reached the marker observer, and the loop below would not end.
        manager.Notify(plainLast);
        EXPECT_EQ(last->Wait(0xFFFFFFFF), 0);
        // The plain marker is not waitable, so Wait would return at once; its completion has to be
        // polled.
        while (!plainLast->WasCompleted())
            XpThreadSleep(1);
        manager.RemoveObserver(&marker);
        manager.RemoveObserver(&a);
        manager.RemoveObserver(&b);
        manager.RemoveObserver(&c);
    }
    // The two queues may interleave differently from run to run, so their entries are separated
    // and compared in order within each queue. The closing markers are left out.
    std::vector<std::string> plain;
    std::vector<std::string> waitable;
    for (const std::string& entry : log)
    {
        if (entry.ends_with(":3"))
            waitable.push_back(entry);
        else if (!entry.ends_with(":99"))
            plain.push_back(entry);
    }
    EXPECT_EQ(plain, (std::vector<std::string>{"C:1", "B:1", "C:2", "B:2", "A:2"}));
    EXPECT_EQ(waitable, (std::vector<std::string>{"C:3", "B:3", "A:3"}));
}

TEST(HfNotificationManager, WaitOnADispatchThreadNeverBlocks)
{
    class Waiter : public IHfNotificationObserver
    {
    public:
        void Update(XpSharedPtr<HfNotification> notification) override
        {
            // The trigger carries code 1. The two notifications made below are never given to the
            // manager; they exist just to be waited on.
            if (notification->GetId() != 1)
                return;
            const XpSharedPtr<HfNotification> open = Internal(5, true);
            const XpSharedPtr<HfNotification> answered = Internal(6, true);
            answered->Complete(1);
            // Nobody completes this one, so a Wait that blocked here would hold up the dispatch
            // thread and the test with it. The second was completed beforehand and must still
            // report 0, which shows that the thread check does not hide a real completion.
            m_open.store(open->Wait(0xFFFFFFFF));
            m_answered.store(answered->Wait(0xFFFFFFFF));
            notification->Complete(0);
        }
        // Starts at -1, which is neither expected result, so a value that was never stored is
        // noticed. It is atomic because the dispatch thread writes it and the test thread reads
        // it.
        std::atomic<long> m_open{-1};
        std::atomic<long> m_answered{-1};
    } waiter;
    HfNotificationManager manager;
    manager.AddObserver(&waiter);
    const XpSharedPtr<HfNotification> trigger = Internal(1, true);
    manager.Notify(trigger);
    // The observer completes the trigger after storing both results, so they are ready to be read
    // once this wait returns.
    EXPECT_EQ(trigger->Wait(0xFFFFFFFF), 0);
    EXPECT_EQ(waiter.m_open.load(), 0x8201);
    EXPECT_EQ(waiter.m_answered.load(), 0);
    manager.RemoveObserver(&waiter);
}

} // namespace
