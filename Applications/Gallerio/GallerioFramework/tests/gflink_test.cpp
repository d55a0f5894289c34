/*
 * Checks callbacks that bind a member function to an object without keeping that object alive.
 * Invoking a bound link answers true if the handler ran, and false once the target is dead, the
 * link was killed or there is nothing behind it. Links travel as shared references taken from a
 * delegate or wrapper, which may be gone by the time they are used. A separate kind of link lets a
 * thread wait until somebody invokes it. The last tests race invocations against a kill and
 * against the loss of the last owner.
 */
#include "GfEvent.h"
#include "GfExtraLinks.h"
#include "GfLink.h"
#include "GfObject.h"

#include "XpDebugTestSupport.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Records handler calls and, if given a counter, its own destruction. The default constructor
// leaves m_destroyed null, which the destructor has to check for.
class Target : public GfObject
{
public:
    Target() = default;
    // The counter must outlive the object, because the destructor writes to it.
    explicit Target(int& destroyed) : m_destroyed(&destroyed) {}
    ~Target() override
    {
        if (m_destroyed != nullptr)
        {
            ++*m_destroyed;
        }
    }

    void onVoid() { ++m_calls; }
    void onLong(const long& value)
    {
        ++m_calls;
        m_last = value;
    }
    virtual void onVirtual() { m_virtualBy = 1; }
    // Drops the last owner while the handler still runs.
    void dropOwner()
    {
        // From here on only the link being invoked can keep the object alive, and the member
        // accesses below depend on that.
        m_owner->reset();
        ++m_calls;
        *m_seenDuringCall = *m_destroyed;
    }

    // Atomic because a threaded test runs onVoid on one target from eight threads.
    std::atomic<int> m_calls{0};
    long m_last = 0;
    int m_virtualBy = 0;
    int* m_destroyed = nullptr;
    // Points at the shared pointer in the test body instead of being an owner itself, so the
    // target does not keep itself alive.
    XpSharedPtr<Target>* m_owner = nullptr;
    int* m_seenDuringCall = nullptr;
};

class Derived : public Target
{
public:
    void onVirtual() override { m_virtualBy = 2; }
};

// Makes a delegate on itself inside its constructor and calls it there.
class SelfBinding : public GfObject
{
public:
    SelfBinding()
    {
        // The delegate ends with the constructor, while the reference taken from it stays in the
        // object it points to. That makes no ownership cycle, because a link does not own its
        // target.
        GfVoidDelegate<SelfBinding, &SelfBinding::handle> bound(this);
        m_validInConstructor = bound.isValid();
        m_link = bound.reference();
        m_link->invoke();
    }
    void handle() { ++m_calls; }

    bool m_validInConstructor = false;
    int m_calls = 0;
    XpSharedPtr<GfLink<void>> m_link;
};

using VoidDelegate = GfVoidDelegate<Target, &Target::onVoid>;
using LongDelegate = GfDelegate<Target, long, &Target::onLong>;
} // namespace

TEST(GfLinkTest, Delegates)
{
    int destroyed = 0;
    XpSharedPtr<Target> target = GfNew<Target>(destroyed);

    // The reference is independent of the delegate it came from.
    XpSharedPtr<GfLink<long>> held;
    {
        LongDelegate bound(target.get());
        held = bound.reference();
    }
    EXPECT_TRUE(held->isValid());
    EXPECT_TRUE(held->invoke(42));
    EXPECT_EQ(target->m_last, 42);

    // Bound through a weak pointer, as other objects do.
    VoidDelegate byWeak{XpWeakPtr<Target>(target)};
    EXPECT_TRUE(byWeak.invoke());
    // One call came through onLong and one through onVoid.
    EXPECT_EQ(target->m_calls, 2);

    // A virtual member reaches the target's final override.
    XpSharedPtr<Derived> derived = GfNew<Derived>();
    // The member pointer names Target's version, which would write 1; virtual dispatch writes 2.
    GfVoidDelegate<Target, &Target::onVirtual> virtualLink(derived.get());
    EXPECT_TRUE(virtualLink.invoke());
    EXPECT_EQ(derived->m_virtualBy, 2);

    // Made inside the target's constructor: valid at once and runs there.
    XpSharedPtr<SelfBinding> self = GfNew<SelfBinding>();
    EXPECT_TRUE(self->m_validInConstructor);
    EXPECT_EQ(self->m_calls, 1);

    // A dead target: false, nothing called.
    target.reset();
    // Both links still exist here and yet the object is gone, so neither of them owned it.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(held->isValid());
    EXPECT_FALSE(held->invoke(7));
    EXPECT_FALSE(byWeak.invoke());
}

// For the length of a call, invoke has to own the target itself; otherwise the handler would go on
// running in a destroyed object.
TEST(GfLinkTest, HandlerThatDropsItsTargetsLastOwnerFinishesFirst)
{
    int destroyed = 0;
    // -1 tells a handler that never ran from one that saw a count of 0.
    int seenDuringCall = -1;
    XpSharedPtr<Target> owner = GfNew<Target>(destroyed);
    owner->m_owner = &owner;
    owner->m_seenDuringCall = &seenDuringCall;
    GfVoidDelegate<Target, &Target::dropOwner> link(owner.get());
    EXPECT_TRUE(link.invoke());
    // 0 during the call and 1 after it: the object dies when invoke lets go of it.
    EXPECT_EQ(seenDuringCall, 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(owner);
    EXPECT_FALSE(link.invoke());
}

// The wrapper lets a handler without parameters serve where a link with an argument is expected,
// and drops the value passed.
TEST(GfLinkTest, VoidLinkWrapper)
{
    XpSharedPtr<Target> target = GfNew<Target>();
    GfVoidLinkWrapper<long> wrapper(VoidDelegate(target.get()).reference());
    XpSharedPtr<GfLink<long>> copy = wrapper.reference();
    EXPECT_TRUE(wrapper.invoke(1));
    EXPECT_TRUE(copy->invoke(2));
    EXPECT_EQ(target->m_calls, 2);
    target.reset();
    EXPECT_FALSE(copy->invoke(3));
    EXPECT_FALSE(wrapper.isValid());

    // Wrapping an empty link is allowed and behaves like a link whose target is dead.
    GfVoidLinkWrapper<long> empty{XpSharedPtr<GfLink<void>>()};
    EXPECT_FALSE(empty.invoke(1));
    EXPECT_FALSE(empty.isValid());
}

// A kill cuts off the copies handed out so far, but not the owner. Copies taken afterwards work
// until the next kill.
TEST(GfLinkTest, KillableCopiesBeforeAndAfterKill)
{
    XpSharedPtr<Target> target = GfNew<Target>();
    GfKillableLink<void> owner(VoidDelegate(target.get()).reference());

    XpSharedPtr<GfLink<void>> before = owner.reference();
    EXPECT_TRUE(before->invoke());
    owner.kill();
    XpSharedPtr<GfLink<void>> after = owner.reference();

    struct Row
    {
        const char* name;
        GfLink<void>* link;
        bool alive;
    };
    // The first copy has already made one call, so only the difference counts: the owner and the
    // later copy add one each.
    const int callsBefore = target->m_calls;
    for (const Row& row : {Row{"copy before kill", before.get(), false}, Row{"owner after kill", &owner, true},
                           Row{"copy after kill", after.get(), true}})
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.link->isValid(), row.alive);
        EXPECT_EQ(row.link->invoke(), row.alive);
    }
    EXPECT_EQ(target->m_calls, callsBefore + 2);

    // The second kill ends the copy made after the first one, the oldest copy stays dead, and the
    // owner goes on working.
    owner.kill();
    EXPECT_FALSE(after->invoke());
    EXPECT_FALSE(before->invoke());
    EXPECT_TRUE(owner.invoke());

    // Never killed, but its target died.
    target.reset();
    EXPECT_FALSE(owner.invoke());
    EXPECT_FALSE(owner.isValid());

    // Over an argument type, and over nothing.
    XpSharedPtr<Target> second = GfNew<Target>();
    GfKillableLink<long> typed(LongDelegate(second.get()).reference());
    EXPECT_TRUE(typed.reference()->invoke(5));
    EXPECT_EQ(second->m_last, 5);
    GfKillableLink<long> empty{XpSharedPtr<GfLink<long>>()};
    EXPECT_FALSE(empty.invoke(1));
}

TEST(GfLinkTest, WaitLink)
{
    xptest::RecordingDebugSink sink;
    XpSharedPtr<GfWaitLink> waiter = GfNew<GfWaitLink>();
    XpSharedPtr<GfLink<void>> first = waiter->reference();
    XpSharedPtr<GfLink<void>> second = waiter->reference();
    // reference() returns the wait link itself rather than a copy, so an invocation reaches the
    // object being waited on. The waiter and the two references make a use count of 3.
    EXPECT_EQ(first.get(), static_cast<GfLink<void>*>(waiter.get()));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(waiter.use_count(), 3);

    // This link cannot be duplicated: clone asserts and returns null.
    EXPECT_EQ(waiter->clone(), nullptr);
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"false"});

    EXPECT_FALSE(waiter->isSignalled());
    EXPECT_FALSE(first->invoke()); // signals, but answers false until the waiter saw it
    EXPECT_TRUE(waiter->isSignalled());
    EXPECT_FALSE(first->isValid());

    // GfWaitForLink empties the pointer it is given, so a raw one is needed to look at the link
    // afterwards. The two references above keep it alive.
    GfWaitLink* raw = waiter.get();
    EXPECT_EQ(GfWaitForLink(waiter), GfWaitResult::Signalled);
    EXPECT_FALSE(waiter);
    EXPECT_TRUE(raw->isValid());
    // The wait has seen the signal, so invoke now answers true.
    EXPECT_TRUE(second->invoke());
}

TEST(GfLinkTest, WaitEndsOnSignalFromAnotherThreadOnLimitAndOnQuit)
{
    {
        XpSharedPtr<GfWaitLink> waiter = GfNew<GfWaitLink>();
        XpSharedPtr<GfLink<void>> held = waiter->reference();
        // Captured by value, so the thread has its own reference to the link for as long as it
        // runs.
        std::thread signaller([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held->invoke();
        });
        // The limit is far above the signaller's 50 milliseconds, so a timeout here would mean
        // that the signal got lost.
        EXPECT_EQ(GfWaitForLink(waiter, 5000, {}), GfWaitResult::Signalled);
        signaller.join();
        EXPECT_TRUE(held->isValid());
    }
    {
        // Nobody holds it: the limit ends the wait, and the link stays invalid.
        XpSharedPtr<GfWaitLink> waiter = GfNew<GfWaitLink>();
        XpSharedPtr<GfLink<void>> kept = waiter->reference();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(GfWaitForLink(waiter, 250, {}), GfWaitResult::TimedOut);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_FALSE(kept->isValid());
    }
    {
        XpSharedPtr<GfWaitLink> waiter = GfNew<GfWaitLink>();
        int polls = 0;
        // The function is polled during the wait and ends it on its third call, long before the
        // limit.
        EXPECT_EQ(GfWaitForLink(waiter, 60000, [&polls] { return ++polls == 3; }), GfWaitResult::Quit);
        EXPECT_EQ(polls, 3);
    }
}

TEST(GfLinkTest, EightThreadsInvokeCopiesWhileTheOwnerKills)
{
    XpSharedPtr<Target> target = GfNew<Target>();
    GfKillableLink<void> owner(VoidDelegate(target.get()).reference());
    std::vector<XpSharedPtr<GfLink<void>>> copies;
    for (int index = 0; index < 8; ++index)
    {
        copies.push_back(owner.reference());
    }
    std::atomic<bool> killed{false};
    std::atomic<int> callsAfterKill{0};
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        owner.kill();
        // Set only after kill has returned, so a thread that reads true knows that the kill is
        // complete.
        killed = true;
    });
    xptest::RunThreads(8, [&](int index) {
        for (int round = 0; round < 2000; ++round)
        {
            // Must be read before the call. Read afterwards, a call that succeeded just before the
            // kill could be counted as one made after it.
            const bool wasKilled = killed.load();
            if (copies[static_cast<std::size_t>(index)]->invoke() && wasKilled)
            {
                ++callsAfterKill;
            }
        }
    });
    killer.join();
    EXPECT_EQ(callsAfterKill.load(), 0);
    // The kill has certainly finished by now, so each copy must fail whatever the timing was.
    for (const auto& copy : copies)
    {
        EXPECT_FALSE(copy->invoke());
    }
    EXPECT_TRUE(owner.invoke());
}

// Repeated for 20 rounds, because the drop can fall before, during or between the calls.
TEST(GfLinkTest, DelegatesInvokedWhileAnotherThreadDropsTheLastOwner)
{
    for (int round = 0; round < 20; ++round)
    {
        // A plain int is enough: the destructor runs once, on whichever thread lets go last, and
        // the value is read after the dropper has been joined.
        int destroyed = 0;
        XpSharedPtr<Target> target = GfNew<Target>(destroyed);
        std::vector<XpSharedPtr<GfLink<void>>> links;
        for (int index = 0; index < 4; ++index)
        {
            links.push_back(VoidDelegate(target.get()).reference());
        }
        std::atomic<bool> go{false};
        std::thread dropper([&] {
            // Spins so that the reset does not begin before an invoking thread has started.
            while (!go.load())
            {
            }
            target.reset();
        });
        xptest::RunThreads(4, [&](int index) {
            go = true;
            bool alive = true;
            for (int call = 0; call < 500; ++call)
            {
                const bool answer = links[static_cast<std::size_t>(index)]->invoke();
                EXPECT_FALSE(answer && !alive); // never alive again once dead
                alive = answer;
            }
        });
        dropper.join();
        // Exactly one destruction: the ownership a call takes for its duration neither keeps the
        // target alive for good nor destroys it twice.
        EXPECT_EQ(destroyed, 1);
        for (const auto& link : links)
        {
            EXPECT_FALSE(link->invoke());
        }
    }
}
