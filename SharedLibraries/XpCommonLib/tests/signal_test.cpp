#include "XpSignal.h"
#include "sync_testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Lets another thread run into its wait; a wrong early return is caught, a slow machine only delays.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(XpSignalTest, TwoStatesSaturateAndTestLeavesTheState)
{
    XpSharedPtr<XpSignal> s = NewSignal();
    EXPECT_FALSE(s->TestActive());
    EXPECT_FALSE(s->TestActive());

    s->Activate();
    s->Activate(); // a second activation does not count: one Passivize undoes both
    EXPECT_TRUE(s->TestActive());
    EXPECT_TRUE(s->TestActive());

    s->Passivize();
    EXPECT_FALSE(s->TestActive());
    s->Passivize();
    EXPECT_FALSE(s->TestActive());
}

TEST(XpSignalTest, ReverseIsTheOppositeBothWays)
{
    XpSharedPtr<XpSignal> s = NewSignal();
    XpSharedPtr<XpSignal> r = s->GetReverseSignal();
    ASSERT_TRUE(r);
    EXPECT_TRUE(s->GetReverseSignal() == r);
    EXPECT_TRUE(r->GetReverseSignal() == s);
    EXPECT_FALSE(s->TestActive());
    EXPECT_TRUE(r->TestActive());

    s->Activate();
    EXPECT_TRUE(s->TestActive());
    EXPECT_FALSE(r->TestActive());

    r->Activate();
    EXPECT_FALSE(s->TestActive());
    EXPECT_TRUE(r->TestActive());

    r->Passivize();
    EXPECT_TRUE(s->TestActive());
    EXPECT_FALSE(r->TestActive());
}

TEST(XpSignalTest, FreshReverseReflectsTheCurrentState)
{
    for (bool active : {false, true})
    {
        SCOPED_TRACE(active);
        XpSharedPtr<XpSignal> s = NewSignal();
        XpSignal* first = s->GetReverseSignal().get(); // released at once: nobody keeps it alive
        ASSERT_NE(first, nullptr);
        if (active)
        {
            s->Activate();
        }
        XpSharedPtr<XpSignal> r = s->GetReverseSignal();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->TestActive(), !active);
        r->Activate();
        EXPECT_FALSE(s->TestActive());
    }
}

TEST(XpSignalTest, ReverseOutlivesItsPartnerWithoutALink)
{
    XpSharedPtr<XpSignal> r;
    {
        XpSharedPtr<XpSignal> s = NewSignal(true);
        r = s->GetReverseSignal();
        EXPECT_FALSE(r->TestActive());
    }
    r->Activate();
    EXPECT_TRUE(r->TestActive());
    r->Passivize();
    EXPECT_FALSE(r->TestActive());
    XpSharedPtr<XpSignal> fresh = r->GetReverseSignal();
    EXPECT_TRUE(fresh->TestActive());
}

TEST(XpSignalTest, ActiveScopeHoldsTheSignalAndItsReverse)
{
    XpSharedPtr<XpSignal> s = NewSignal();
    XpSharedPtr<XpSignal> r = s->GetReverseSignal();
    {
        XpActiveScope scope(s);
        EXPECT_TRUE(s->TestActive());
        EXPECT_FALSE(r->TestActive());
    }
    EXPECT_FALSE(s->TestActive());
    EXPECT_TRUE(r->TestActive());
}

TEST(XpSignalTest, WaitActiveReturnsOnActivationAndLeavesItActive)
{
    XpSharedPtr<XpSignal> s = NewSignal(true);
    s->WaitActive(); // already active: returns at once
    EXPECT_TRUE(s->TestActive());

    s->Passivize();
    std::atomic<bool> returned{false};
    std::thread waiter(
        [&]
        {
            s->WaitActive();
            returned = true;
        });
    Pause();
    EXPECT_FALSE(returned);
    s->Activate();
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(s->TestActive());
}

TEST(XpSignalTest, WaitActiveOneReturnsTheLowestActiveIndex)
{
    struct Case
    {
        std::vector<bool> active;
        long expected;
    };
    const Case cases[] = {
        {{true, true, true}, 0},
        {{false, true, true}, 1},
        {{false, false, true}, 2},
        {{true, false, false, true}, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<XpSharedPtr<XpSignal>> signals;
        for (bool a : c.active)
        {
            signals.push_back(NewSignal(a));
        }
        EXPECT_EQ(XpSignal::WaitActiveOne(signals), c.expected);
        for (size_t i = 0; i < signals.size(); ++i)
        {
            EXPECT_EQ(signals[i]->TestActive(), c.active[i]) << "signal " << i;
        }
    }

    XpSharedPtr<XpSignal> a = NewSignal(true);
    XpSharedPtr<XpSignal> b = NewSignal(true);
    EXPECT_EQ(XpSignal::WaitActiveOne(a, b), 0);
    a->Passivize();
    EXPECT_EQ(XpSignal::WaitActiveOne(a, b), 1);
    EXPECT_TRUE(b->TestActive());
}

TEST(XpSignalTest, WaitActiveOneWaitsUntilOneIsActivated)
{
    std::vector<XpSharedPtr<XpSignal>> signals{NewSignal(), NewSignal(), NewSignal()};
    std::atomic<long> index{-1};
    std::thread waiter([&] { index = XpSignal::WaitActiveOne(signals); });
    Pause();
    EXPECT_EQ(index, -1);
    signals[2]->Activate();
    waiter.join();
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(signals[2]->TestActive());
    EXPECT_FALSE(signals[0]->TestActive());
}

TEST(XpSignalTest, WaitActiveOneWakesThroughAReverse)
{
    XpSharedPtr<XpSignal> stop = NewSignal();
    XpSharedPtr<XpSignal> go = NewSignal(true);
    XpSharedPtr<XpSignal> held = go->GetReverseSignal(); // passive while go is active
    std::atomic<long> index{-1};
    std::thread waiter([&] { index = XpSignal::WaitActiveOne(stop, held); });
    Pause();
    EXPECT_EQ(index, -1);
    go->Passivize();
    waiter.join();
    EXPECT_EQ(index, 1);
}

// Many threads on one pair of signals, with the reverse link made and dropped while they run. The states
// are racy by nature; what must hold is that nothing tears and every wait comes back.
TEST(XpSignalTest, ConcurrentUseOfAPairIsSafe)
{
    XpSharedPtr<XpSignal> s = NewSignal();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    XpSharedPtr<XpSignal> r = s->GetReverseSignal();
                    if ((i + t) % 2 == 0)
                    {
                        s->Activate();
                    }
                    else
                    {
                        r->Activate();
                    }
                    (void)s->TestActive();
                }
            });
    }
    std::thread waiter(
        [&]
        {
            while (!stop)
            {
                XpSharedPtr<XpSignal> r = s->GetReverseSignal();
                XpSharedPtr<XpSignal> done = NewSignal(true);
                // done is active, so the wait ends at once whatever the pair does.
                (void)XpSignal::WaitActiveOne(s, done);
            }
        });
    for (std::thread& t : threads)
    {
        t.join();
    }
    stop = true;
    waiter.join();
    s->Activate();
    EXPECT_TRUE(s->TestActive());
}

// One thread drives a linked pair while others read it in every way a reader can. Readers must not
// disturb the state: after each Activate or Passivize the pair reads exactly as the driver left it.
TEST(XpSignalTest, ReadersNeverUndoAStateChange)
{
    XpSharedPtr<XpSignal> s = NewSignal();
    XpSharedPtr<XpSignal> r = s->GetReverseSignal();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
    {
        readers.emplace_back(
            [&, t]
            {
                while (!stop)
                {
                    switch (t % 3)
                    {
                    case 0:
                        (void)s->TestActive();
                        (void)r->TestActive();
                        break;
                    case 1:
                        (void)XpSignal::WaitActiveOne(s, r); // one of the two is active but for a moment
                        break;
                    default:
                        s->WaitActive(); // the driver activates s every other step and last of all
                        break;
                    }
                }
            });
    }
    // Bounded by steps and by a short run time, so a slow machine only tests less.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Checks without returning early: the readers must still be stopped and joined.
    auto reads = [&](bool active, int step)
    {
        const bool ok = s->TestActive() == active && r->TestActive() == !active;
        EXPECT_TRUE(ok) << (active ? "after Activate" : "after Passivize") << ", step " << step;
        return ok;
    };
    for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < end; ++i)
    {
        s->Activate();
        if (!reads(true, i))
        {
            break;
        }
        s->Passivize();
        if (!reads(false, i))
        {
            break;
        }
    }
    stop = true;
    s->Activate();
    for (std::thread& t : readers)
    {
        t.join();
    }
}

} // namespace
