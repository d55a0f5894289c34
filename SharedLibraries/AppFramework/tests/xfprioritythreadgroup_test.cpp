#include "XfPriorityThreadGroup.h"
#include "XpThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{

int niceOf(pid_t tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// A started thread that waits until released, so its kernel id stays its own.
class ParkedThread
{
public:
    ParkedThread() { m_thread = XpThreadAllocAndBegin(&run, this); }
    ~ParkedThread()
    {
        m_release.SetOk(true);
        XpThreadJoinAndFree(m_thread);
    }
    XpThread* Thread() const { return m_thread; }
    int Nice()
    {
        while (m_tid == 0)
        {
            XpThreadYield();
        }
        return niceOf(m_tid);
    }

private:
    static void* run(void* param)
    {
        auto* self = static_cast<ParkedThread*>(param);
        self->m_tid = gettid();
        self->m_release.Lock(XP_INFINITE);
        return nullptr;
    }

    XpManualEvent m_release{false};
    std::atomic<pid_t> m_tid{0};
    XpThread* m_thread = nullptr;
};

// A service's group formed the usual way: each worker one step below the caller, and the group's
// priority that lowered value. Each Kind is a class of group with its own id.
template <int Kind>
class ServiceGroup : public XfPriorityThreadGroup
{
public:
    explicit ServiceGroup(int threadCount)
    {
        for (int i = 0; i < threadCount; ++i)
        {
            m_workers.push_back(std::make_unique<ParkedThread>());
            XpThread* thread = m_workers.back()->Thread();
            EXPECT_NE(thread, nullptr);
            EXPECT_EQ(thread->LowerPriority(), 0);
            m_threads.push_back(thread);
        }
        if (!m_threads.empty())
        {
            m_priority = m_threads.front()->GetPriority();
        }
    }
    ~ServiceGroup() override { m_threads.clear(); }

    static long ThreadGroupId()
    {
        static const char tag = 0;
        return reinterpret_cast<long>(&tag);
    }
    long GetThreadGroupId() const override { return ThreadGroupId(); }

    bool IsActive() const { return m_active; }
    void SetGroupPriority(long priority) { m_priority = priority; }
    std::vector<int> Nices() const
    {
        std::vector<int> nices;
        for (const auto& worker : m_workers)
        {
            nices.push_back(worker->Nice());
        }
        return nices;
    }
    ParkedThread& Worker(std::size_t i) { return *m_workers[i]; }

private:
    std::vector<std::unique_ptr<ParkedThread>> m_workers;
};

// Raising a thread back needs privilege.
bool canRaisePriority()
{
    ParkedThread probe;
    return probe.Thread()->LowerPriority() == 0 && probe.Thread()->RaisePriority() == 0;
}

class PriorityThreadGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = niceOf(gettid());
        if (m_base > 14)
        {
            GTEST_SKIP() << "already running at nice " << m_base;
        }
    }
    int m_base = 0;
};

TEST_F(PriorityThreadGroupTest, TwoGroupsSwitchPriorities)
{
    if (!canRaisePriority())
    {
        GTEST_SKIP() << "raising a thread's priority is refused here";
    }
    ServiceGroup<1> a(2);
    ServiceGroup<2> b(2);
    XfPriorityThreadGroupManager manager;
    manager.AddPriorityThreadGroup(&a);
    manager.AddPriorityThreadGroup(&b);
    const int active = m_base + 1;
    ASSERT_EQ(a.Nices(), std::vector<int>(2, active));

    // Each step: a call on the manager, then the threads' nice values of A and B.
    struct Step
    {
        const char* what;
        int activate; // 1: A, 2: B, -1: A's id, -2: B's id, 0: none, -3: an id no group has
        int niceA;
        int niceB;
    };
    const Step steps[] = {
        {"A, already active, is left alone; B goes one step down", 1, active, active + 1},
        {"again: nothing changes", 1, active, active + 1},
        {"B back to its priority, A one step down", 2, active + 1, active},
        {"by id: A back, B down", -1, active, active + 1},
        {"by B's id", -2, active + 1, active},
        {"none: B down, A already inactive stays", 0, active + 1, active + 1},
        {"an unknown id: all already inactive, nothing changes", -3, active + 1, active + 1},
        {"A restores its stored priority, not its previous one", 1, active, active + 1},
    };
    for (const Step& step : steps)
    {
        switch (step.activate)
        {
        case 1: manager.ActivateThreadGroup(&a); break;
        case 2: manager.ActivateThreadGroup(&b); break;
        case -1: manager.ActivateThreadGroupById(ServiceGroup<1>::ThreadGroupId()); break;
        case -2: manager.ActivateThreadGroupById(ServiceGroup<2>::ThreadGroupId()); break;
        case -3: manager.ActivateThreadGroupById(ServiceGroup<3>::ThreadGroupId()); break;
        default: manager.ActivateThreadGroup(nullptr); break;
        }
        EXPECT_EQ(a.Nices(), std::vector<int>(2, step.niceA)) << step.what;
        EXPECT_EQ(b.Nices(), std::vector<int>(2, step.niceB)) << step.what;
    }
    EXPECT_EQ(niceOf(gettid()), m_base); // the caller's own priority is untouched
}

TEST_F(PriorityThreadGroupTest, RefusedPriorityStopsTheGroupButNotTheOthers)
{
    ServiceGroup<1> failing(3);
    ServiceGroup<2> other(1);
    const int lowered = m_base + 1;
    // The middle thread sits at the lowest priority, so it cannot go one step further down.
    ASSERT_EQ(failing.Worker(1).Thread()->SetPriority(-19), 0);

    EXPECT_EQ(failing.Activate(false), 0x8207);
    EXPECT_FALSE(failing.IsActive());
    EXPECT_EQ(failing.Nices(), (std::vector<int>{lowered + 1, 19, lowered}));
    EXPECT_EQ(failing.Activate(false), 0); // the flag took the new state
    EXPECT_EQ(failing.Nices(), (std::vector<int>{lowered + 1, 19, lowered}));

    // Out of range: refused at the first thread, whoever runs the test.
    failing.SetGroupPriority(25);
    EXPECT_EQ(failing.Activate(true), 0x8207);
    EXPECT_TRUE(failing.IsActive());
    EXPECT_EQ(failing.Nices(), (std::vector<int>{lowered + 1, 19, lowered}));

    // Through the manager the refusal is ignored: the group registered after it still switches.
    XfPriorityThreadGroupManager manager;
    manager.AddPriorityThreadGroup(&failing);
    manager.AddPriorityThreadGroup(&other);
    manager.ActivateThreadGroup(&other);
    EXPECT_FALSE(failing.IsActive());
    EXPECT_EQ(failing.Nices(), (std::vector<int>{lowered + 2, 19, lowered}));
    manager.ActivateThreadGroup(&failing);
    EXPECT_TRUE(failing.IsActive());
    EXPECT_FALSE(other.IsActive());
    EXPECT_EQ(other.Nices(), std::vector<int>{lowered + 1});
}

TEST_F(PriorityThreadGroupTest, GroupRegisteredTwiceSwitchesOnceAndIsRemovedOneRegistrationAtATime)
{
    ServiceGroup<1> twice(1);
    ServiceGroup<2> other(1);
    XfPriorityThreadGroupManager manager;
    manager.AddPriorityThreadGroup(&twice);
    manager.AddPriorityThreadGroup(&other);
    manager.AddPriorityThreadGroup(&twice);

    manager.ActivateThreadGroup(&other);
    EXPECT_FALSE(twice.IsActive());
    EXPECT_EQ(twice.Nices(), std::vector<int>{m_base + 2}); // one step, not two

    manager.RemovePriorityThreadGroup(&twice);
    manager.ActivateThreadGroup(&twice); // still registered once
    EXPECT_TRUE(twice.IsActive());
    EXPECT_FALSE(other.IsActive());

    manager.RemovePriorityThreadGroup(&twice);
    manager.ActivateThreadGroup(nullptr);
    EXPECT_TRUE(twice.IsActive()); // no longer registered
    EXPECT_FALSE(other.IsActive());

    manager.RemovePriorityThreadGroups();
    manager.ActivateThreadGroupById(ServiceGroup<2>::ThreadGroupId());
    EXPECT_FALSE(other.IsActive());
}

TEST(PriorityThreadGroup, GroupWithoutThreadsOnlyChangesItsFlag)
{
    ServiceGroup<1> empty(0);
    EXPECT_TRUE(empty.IsActive());
    EXPECT_EQ(empty.Activate(false), 0);
    EXPECT_FALSE(empty.IsActive());
    EXPECT_EQ(empty.Activate(true), 0);
    EXPECT_TRUE(empty.IsActive());
}

} // namespace
