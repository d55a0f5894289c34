// The document framework's groups switch through their own manager; the switching itself is the
// application framework's code and tested there.

#include "HfPriorityThreadGroup.h"
#include "XpThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace
{

int niceOf(pid_t tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// One worker, lowered one step as a service lowers its workers, parked until the group goes.
template <int Kind>
class WorkerGroup : public HfPriorityThreadGroup
{
public:
    WorkerGroup()
    {
        m_thread = XpThreadAllocAndBegin(&run, this);
        while (m_tid == 0)
        {
            XpThreadYield();
        }
        EXPECT_EQ(m_thread->LowerPriority(), 0);
        m_threads.push_back(m_thread);
        m_priority = m_thread->GetPriority();
    }
    ~WorkerGroup() override
    {
        m_threads.clear();
        m_release.SetOk(true);
        XpThreadJoinAndFree(m_thread);
    }

    static long ThreadGroupId()
    {
        static const char tag = 0;
        return reinterpret_cast<long>(&tag);
    }
    long GetThreadGroupId() const override { return ThreadGroupId(); }

    bool IsActive() const { return m_active; }
    int Nice() const { return niceOf(m_tid); }

private:
    static void* run(void* param)
    {
        auto* self = static_cast<WorkerGroup*>(param);
        self->m_tid = gettid();
        self->m_release.Lock(XP_INFINITE);
        return nullptr;
    }

    XpManualEvent m_release{false};
    std::atomic<pid_t> m_tid{0};
    XpThread* m_thread = nullptr;
};

TEST(HfPriorityThreadGroup, ActivatingOneGroupLowersTheOthers)
{
    const int base = niceOf(gettid());
    if (base > 16)
    {
        GTEST_SKIP() << "already running at nice " << base;
    }
    WorkerGroup<1> a;
    WorkerGroup<2> b;
    HfPriorityThreadGroupManager manager;
    manager.AddPriorityThreadGroup(&a);
    manager.AddPriorityThreadGroup(&b);
    const int active = base + 1;

    manager.ActivateThreadGroup(&b);
    EXPECT_FALSE(a.IsActive());
    EXPECT_TRUE(b.IsActive());
    EXPECT_EQ(a.Nice(), active + 1);
    EXPECT_EQ(b.Nice(), active);

    manager.ActivateThreadGroupById(WorkerGroup<2>::ThreadGroupId());
    EXPECT_EQ(a.Nice(), active + 1); // both already as asked
    EXPECT_EQ(b.Nice(), active);

    manager.RemovePriorityThreadGroup(&a);
    manager.ActivateThreadGroup(&a); // no longer registered: every registered group goes down
    EXPECT_FALSE(b.IsActive());
    EXPECT_EQ(b.Nice(), active + 1);
    EXPECT_FALSE(a.IsActive());
}

} // namespace
