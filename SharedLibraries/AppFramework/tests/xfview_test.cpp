/*
 * Checks how a plug hands notifications and interface updates to plain adapter functions, and how
 * a view filters and stops what it receives. The plug tests call the plug directly. The view tests
 * either call Update themselves or post through the notification manager, where a log shared by
 * the observers records who was reached and in what order. Because delivery may lag behind the
 * post, those tests wait for a log entry before they compare the log or let go of an observer.
 */
#include "XfView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "XfTestApplication.h"
#include "XfTestObservers.h"

namespace
{

using Names = std::vector<std::string>;

// Counts the calls it receives through the context pointer, so the object must stay alive for as
// long as it is attached.
struct Adapter
{
    bool answer = true;
    int posted = 0;
    int updated = 0;

    static bool Post(XpSharedPtr<XfNotification>, void* context)
    {
        auto* self = static_cast<Adapter*>(context);
        ++self->posted;
        return self->answer;
    }
    static void UpdateUI(void* context) { ++static_cast<Adapter*>(context)->updated; }
};

XpSharedPtr<XfNotification> About(const XpSharedPtr<XfObject>& target, long code = 1, bool notApplyable = false)
{
    return XpSharedPtr<XfNotification>(
        new XfNotificationInternal(target, XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), false, notApplyable));
}

TEST(UIPlug, CallsItsAdaptersOnlyWhileAttached)
{
    XfUIPlug plug;
    EXPECT_FALSE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
    plug.UpdateUI();

    Adapter adapter;
    plug.SetAdapterPointers(&Adapter::Post, &Adapter::UpdateUI, &adapter);
    EXPECT_TRUE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
    // The plug hands back the adapter's own answer, so this refusal still counts as a call and
    // posted reaches 2.
    adapter.answer = false;
    EXPECT_FALSE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
    plug.UpdateUI();
    EXPECT_EQ(adapter.posted, 2);
    EXPECT_EQ(adapter.updated, 1);

    plug.SetAdapterPointers(nullptr, nullptr, nullptr);
    EXPECT_FALSE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
    plug.UpdateUI();
    EXPECT_EQ(adapter.posted, 2);
    EXPECT_EQ(adapter.updated, 1);
}

// A context about to be destroyed: the detach that waits returns only once a call another thread was
// already making has left the adapter, and a detach from inside the adapter itself does not wait for itself.
TEST(UIPlug, DetachThatWaitsOutlastsCallsAlreadyUnderWay)
{
    // Each promise can be fulfilled only once, so one object serves a single blocking call; the
    // self-detach part below uses a fresh one.
    struct Held
    {
        XfUIPlug* plug = nullptr;
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> left{false};
        bool selfDetach = false;
    };
    const auto post = [](XpSharedPtr<XfNotification>, void* context) {
        auto* held = static_cast<Held*>(context);
        if (held->selfDetach)
        {
            held->plug->DetachAdapterPointersAndWait();
            return true;
        }
        held->entered.set_value();
        held->release.get_future().wait();
        held->left = true;
        return true;
    };

    XfUIPlug plug;
    Held held;
    held.plug = &plug;
    plug.SetAdapterPointers(post, nullptr, &held);
    std::thread caller([&] { plug.PostNotification(About(XpSharedPtr<XfObject>())); });
    // The call must be inside the adapter before the detach starts, or the detach would find
    // nothing to wait for.
    held.entered.get_future().wait();
    // The async policy forces a thread of its own; a deferred task would make wait_for report
    // deferred instead of timeout.
    auto detached = std::async(std::launch::async, [&] { plug.DetachAdapterPointersAndWait(); });
    EXPECT_EQ(detached.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    held.release.set_value();
    detached.wait();
    // Read before the join, so that the flag proves the detach waited and not merely that the
    // caller finished.
    EXPECT_TRUE(held.left);
    caller.join();
    EXPECT_FALSE(plug.PostNotification(About(XpSharedPtr<XfObject>())));

    Held own;
    own.plug = &plug;
    own.selfDetach = true;
    plug.SetAdapterPointers(post, nullptr, &own);
    EXPECT_TRUE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
    EXPECT_FALSE(plug.PostNotification(About(XpSharedPtr<XfObject>())));
}

class View : public xftest::ApplicationTest
{
};

TEST_F(View, PassesOnWhatConcernsItsTargetOrNothing)
{
    const XpSharedPtr<XfObject> none;
    const XpSharedPtr<XfObject> mine(new XfObject);
    const XpSharedPtr<XfObject> other(new XfObject);
    // A view without a target takes only notifications about nothing, while one with a target
    // takes those and the ones about its target. The last row passes the filter but the adapter
    // declines.
    const struct
    {
        const XpSharedPtr<XfObject>& viewTarget;
        const XpSharedPtr<XfObject>& about;
        bool answer;
        bool passed;
    } cases[] = {
        {none, none, true, true},  {none, mine, true, false},  {mine, none, true, true},
        {mine, mine, true, true},  {mine, other, true, false}, {mine, mine, false, true},
    };
    for (const auto& c : cases)
    {
        const int index = static_cast<int>(&c - cases);
        XfWhole<XfView> view;
        Adapter adapter;
        adapter.answer = c.answer;
        view.SetAdapterPointers(&Adapter::Post, &Adapter::UpdateUI, &adapter);
        view.SetTarget(c.viewTarget);
        EXPECT_EQ(view.GetTarget().get(), c.viewTarget.get());
        auto n = About(c.about);
        view.Update(n);
        EXPECT_EQ(adapter.posted, c.passed ? 1 : 0) << index;
        // Applied needs both conditions: row 1 never reaches the willing adapter, and row 5
        // reaches one that answers false.
        EXPECT_EQ(n->WasApplied(), c.passed && c.answer) << index;
    }
}

// A view registers itself, so it hears notifications before the observers registered earlier; what its
// adapter handles goes no further.
TEST_F(View, HandledNotificationStopsAtTheView)
{
    xftest::Log log;
    xftest::RecordingObserver older("older", log);
    XfGetNotificationManager()->AddObserver(&older);
    {
        XfWhole<XfView> view;
        // Handles the first notification and declines the second.
        view.SetAdapterPointers([](XpSharedPtr<XfNotification> n, void*) { return n->GetId() == 1; }, nullptr,
                                nullptr);
        XfPostNotify(About(XpSharedPtr<XfObject>(), 1));
        XfPostNotify(About(XpSharedPtr<XfObject>(), 2));
        // Keeps the view alive until both notifications are through; destroyed sooner, it could
        // miss the first, which would then reach the older observer.
        log.WaitFor("older:2");
    }
    XfPostNotify(About(XpSharedPtr<XfObject>(), 3));
    log.WaitFor("older:3");
    XfGetNotificationManager()->RemoveObserver(&older);
    EXPECT_EQ(log.Entries(), (Names{"older:2", "older:3"}));
}

class LoggedView : public XfView
{
public:
    explicit LoggedView(xftest::Log& log) : m_log(log) {}
    ~LoggedView() override { m_log.Add("~view"); }

private:
    xftest::Log& m_log;
};

TEST_F(View, DelayDeleteFromTheAdapterWaitsForTheEndOfTheDispatch)
{
    xftest::Log log;
    xftest::RecordingObserver older("older", log);
    XfGetNotificationManager()->AddObserver(&older);
    // Not deleted here, since DelayDelete leaves that to the manager.
    auto* view = new XfWhole<LoggedView>(log);
    view->SetAdapterPointers(
        [](XpSharedPtr<XfNotification> n, void* context) {
            auto* self = static_cast<LoggedView*>(context);
            // From here the view no longer calls its adapter, otherwise the post below would
            // re-enter this function.
            self->DelayDelete();
            // Still alive: the manager deletes it after this delivery.
            EXPECT_FALSE(self->PostNotification(n));
            // Declining lets notification 1 travel on, which is why "older:1" precedes "~view".
            return false;
        },
        nullptr, view);
    XfPostNotify(About(XpSharedPtr<XfObject>(), 1, true));
    XfPostNotify(About(XpSharedPtr<XfObject>(), 2, true));
    // The deletion comes before the second delivery, so this entry also guarantees that the
    // destructor has finished with the log.
    log.WaitFor("older:2");
    XfGetNotificationManager()->RemoveObserver(&older);
    EXPECT_EQ(log.Entries(), (Names{"older:1", "~view", "older:2"}));
}

} // namespace
