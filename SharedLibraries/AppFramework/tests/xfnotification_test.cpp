/*
 * Checks how a notification's flags, completion code and waits behave on an ordinary thread, on a
 * thread marked as the main one and on a manager's dispatch thread. A successful wait takes one
 * completion, while the completion code stays readable afterwards. The later tests build warning
 * and error prompts under an application fixture and follow their type, title and check state,
 * which depend on the kind of prompt, the loaded string table and the application's registry.
 */
#include "XfNotification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "XfNotificationManager.h"
#include "XfTestApplication.h"
#include "XfTestObservers.h"
#include "XpRegistry.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"

namespace
{

using xftest::S;
using xftest::Waitable;

constexpr long kNotWaitable = 0x8100;
constexpr long kTimedOut = 0x8201;

TEST(Notification, FieldsAndFlags)
{
    XpSharedPtr<XfObject> target(new XfObject);
    // The two trailing flags are waitable and not applyable, in that order.
    XfNotificationInternal n(target, XpSharedPtr<XfObject>(), 20003, XpSharedPtr<XfObject>(new XfData<long>(7)),
                             false, true);
    EXPECT_EQ(n.GetNotificationType(), 0);
    EXPECT_EQ(n.GetId(), 20003);
    EXPECT_EQ(n.GetTarget().get(), target.get());
    EXPECT_FALSE(n.GetSender());
    auto data = xpshared_dynamic_cast<XfData<long>>(n.GetObject());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_value, 7);
    EXPECT_FALSE(n.IsWaitable());
    EXPECT_TRUE(n.IsNotApplyable());
    EXPECT_FALSE(n.WasApplied() || n.WasAborted() || n.WasCompleted());
    // On a not applyable notification neither call is recorded, whereas Abort below still is.
    n.Apply(true);
    n.Apply(false);
    EXPECT_FALSE(n.WasApplied());
    n.Abort();
    EXPECT_TRUE(n.WasAborted());
}

TEST(Notification, EachCompletionReleasesOneWait)
{
    auto n = Waitable(1);
    EXPECT_EQ(n->Wait(0), kTimedOut);
    n->Complete(4);
    EXPECT_EQ(n->Wait(XP_INFINITE), 0); // completed before the wait
    EXPECT_TRUE(n->WasCompleted());
    EXPECT_EQ(n->GetCompleteCode(), 4);
    EXPECT_EQ(n->Wait(0), kTimedOut); // the completion was taken

    // A second waiter waits for a second completion, from another thread.
    std::atomic<long> result{-1};
    // The waiter may reach Wait before or after Complete(8). Both orders give 0, because a
    // completion is kept until a wait takes it.
    std::thread waiter([&] { result = n->Wait(XP_INFINITE); });
    n->Complete(8);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(n->GetCompleteCode(), 8);
}

TEST(Notification, NotWaitableAnswersAtOnceButRecordsItsCompletion)
{
    auto n = xftest::Plain(1);
    n->Complete(2);
    EXPECT_EQ(n->Wait(0), kNotWaitable);
    EXPECT_EQ(n->Wait(XP_INFINITE), kNotWaitable);
    EXPECT_TRUE(n->WasCompleted());
    EXPECT_EQ(n->GetCompleteCode(), 2);
}

// A main thread waiting without limit keeps running the calls that other threads send it.
TEST(Notification, WaitOnTheMainThreadServesCallsSentToIt)
{
    // The wait below must happen on the thread registered here, or the calls sent by the others
    // would have nobody to run them.
    plat::MainThreadQueue::Instance().SetMainThread();
    auto n = Waitable(1);
    std::atomic<int> ran{0};
    std::thread completer([&] {
        // Complete follows the eight sends on the same thread, so a wait that did not serve them
        // would leave both sides stuck.
        xptest::RunThreads(8, [&](int) { plat::MainThreadQueue::Instance().Send([&] { ++ran; }); });
        n->Complete(1);
    });
    EXPECT_EQ(n->Wait(XP_INFINITE), 0);
    completer.join();
    EXPECT_EQ(ran.load(), 8);
}

// Only a later delivery could answer, and the delivery under way holds those back.
TEST(Notification, WaitOnADispatchThreadDoesNotBlock)
{
    EXPECT_FALSE(XfIsNotificationDispatchThread());
    xftest::Log log;
    xftest::RecordingObserver observer("A", log, [&](const XpSharedPtr<XfNotification>& n) {
        // The observer logs "A:1" before it runs this action, so each wait result follows its own
        // delivery entry in the list.
        log.Add(std::string(XfIsNotificationDispatchThread() ? "dispatch " : "other ") +
                std::to_string(n->Wait(XP_INFINITE)));
    });
    XfNotificationManager manager;
    manager.AddObserver(&observer);
    manager.Notify(Waitable(1));
    auto completed = Waitable(2);
    // Completed before posting, so the unlimited wait inside Update finds a completion and returns
    // 0 instead of timing out.
    completed->Complete(0);
    manager.Notify(completed);
    log.WaitFor("A:2");
    // "A:2" is logged before the action's own entry. Removing the observer waits for the delivery
    // to end, so "dispatch 0" is in the log when it is read.
    manager.RemoveObserver(&observer);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"A:1", "dispatch " + std::to_string(kTimedOut), "A:2",
                                                       "dispatch 0"}));
}

class PromptTest : public xftest::ApplicationTest
{
};

XpSharedPtr<XfNotificationWithPrompt> Prompt(bool error)
{
    if (error)
        return XpSharedPtr<XfNotificationWithPrompt>(
            new XfNotificationError(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
    return XpSharedPtr<XfNotificationWithPrompt>(
        new XfNotificationWarning(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
}

TEST_F(PromptTest, PromptTypeKeepsTheKindsSeverity)
{
    struct Case
    {
        bool error;
        bool set;
        xfNotificationPromptType promptType;
        xfNotificationPromptType expected;
    };
    // A set value keeps its low digits, but its severity digit is replaced by the kind's own: a
    // warning turns 0x3004 into 0x2004 and an error turns 0x100C into 0x300C. Setting 0 on a
    // warning gives 0x2000, so the default's final 1 is not added back.
    const Case cases[] = {
        {false, false, 0, 0x2001}, {true, false, 0, 0x3001},       {false, true, 0x3004, 0x2004},
        {true, true, 4, 0x3004},   {true, true, 0x100C, 0x300C}, {false, true, 0, 0x2000},
    };
    for (const Case& c : cases)
    {
        auto prompt = Prompt(c.error);
        if (c.set)
            prompt->SetPromptType(c.promptType);
        EXPECT_EQ(prompt->GetPromptType(), c.expected) << std::hex << c.promptType;
        EXPECT_EQ(prompt->GetNotificationType(), c.error ? 4 : 3);
        EXPECT_TRUE(prompt->IsWaitable());
        EXPECT_FALSE(prompt->IsNotApplyable());
    }
}

TEST_F(PromptTest, TitleIsTheApplicationsName)
{
    // With no string table loaded, the title is empty rather than an error.
    EXPECT_EQ(S(Prompt(false)->GetTitle()), "");
    ASSERT_EQ(LoadTables({Table("Strings.xml", "<key>Strings</key><dict><key>ApplicationName</key>"
                                               "<string>Tavu Browser</string></dict>")}),
              0);
    EXPECT_EQ(S(Prompt(true)->GetTitle()), "Tavu Browser");
}

TEST_F(PromptTest, CheckStateLivesInTheApplicationRegistry)
{
    auto prompt = Prompt(false);
    prompt->SetCheckSignature("AskBeforeOverwrite");
    prompt->SetCheck(true); // no registry yet: nothing stored
    EXPECT_FALSE(prompt->IsChecked());

    ASSERT_EQ(m_application->SetRegistryKey("TavuTest", "1.0"), 0);
    // The earlier SetCheck was dropped, not saved up for when the registry appears.
    EXPECT_FALSE(prompt->IsChecked());
    prompt->SetCheck(true);
    // An error prompt reads what a warning stored: the state belongs to the signature, not to the
    // object or its kind.
    auto again = Prompt(true);
    again->SetCheckSignature("AskBeforeOverwrite");
    EXPECT_TRUE(again->IsChecked());
    // Looks behind the prompts: the state is a bool in the "CheckFlags" sub-registry, with the
    // signature as its key.
    XpRegistry* flags = XfOpenSubRegistry("CheckFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->FindBool("AskBeforeOverwrite", false));
    XpDestroyRegistry(flags);

    // Without a signature there is no key to store under, so the check does not stick even with a
    // registry.
    auto unsigned_ = Prompt(false);
    unsigned_->SetCheck(true);
    EXPECT_FALSE(unsigned_->IsChecked());
    again->SetCheck(false);
    // The first prompt had set the flag itself, yet it sees the change made through the other one,
    // so it keeps no copy of its own.
    EXPECT_FALSE(prompt->IsChecked());
}

} // namespace
