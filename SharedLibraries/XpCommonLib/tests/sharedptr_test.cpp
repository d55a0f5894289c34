/*
 * Checks the reference counting of XpSharedPtr and XpWeakPtr, the self pointer of XpSelfSharedPtr
 * and the shared instance behind XpSingleton. Two kinds of evidence are combined: probe objects
 * that count their own destruction, and replaced global operator new and delete that keep a
 * running number of live allocations, which shows when an object or its separate count record is
 * freed. The single-threaded tests fix the exact counts, and the threaded ones race acquiring
 * against releasing and look for dead objects or counts that drift.
 */
#include "XpSharedPtr.h"
#include "XpSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

using XpSharedPtrDetail::tagBadWeakPtr;

// Every operator new of this program is counted, so a test can see records being freed or kept.
namespace
{
// Holds allocations minus frees for the whole program, the test framework's included, so tests
// compare it with a value taken at their start and not with zero.
std::atomic<long> g_liveAllocations{0};

long LiveAllocations()
{
    return g_liveAllocations.load();
}
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would be mistaken for running out of memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    g_liveAllocations.fetch_add(1);
    return p;
}

// Not inlined: seen through, the malloc/free pair inside would look like new paired with free.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    // Deleting null is legal and was never counted by operator new, so it must not lower the
    // number.
    if (p != nullptr)
    {
        g_liveAllocations.fetch_sub(1);
        std::free(p);
    }
}

// Forwards to the unsized form, so a sized delete lowers the count once and through the same path.
void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p);
}

namespace
{

constexpr uint32_t kAliveMagic = 0xA11FE;

// Counts its deaths; a read of m_magic on a destroyed probe is what the sanitizers catch.
struct Probe
{
    explicit Probe(std::atomic<int>* deaths) : m_deaths(deaths) {}
    // Virtual so that a derived probe may be deleted through Probe, and so that the type can be
    // the source of a dynamic cast.
    virtual ~Probe()
    {
        m_magic = 0;
        m_deaths->fetch_add(1);
    }
    bool IsAlive() const { return m_magic == kAliveMagic; }

    std::atomic<int>* m_deaths;
    uint32_t m_magic = kAliveMagic;
};

// The real type behind a Probe pointer in the cast tests, where a dynamic cast to it succeeds.
struct DerivedProbe : Probe
{
    using Probe::Probe;
};

// A sibling of DerivedProbe, so a dynamic cast from one to the other has no target.
struct OtherProbe : Probe
{
    using Probe::Probe;
};

// All threads leave Wait() together; reusable round after round.
class SpinBarrier
{
public:
    explicit SpinBarrier(int parties) : m_parties(parties) {}

    void Wait()
    {
        // Read before the arrival is counted. Read afterwards, it might already be the number
        // raised by the last party, and this one would then wait for a round that has not begun.
        int generation = m_generation.load();
        if (m_arrived.fetch_add(1) + 1 == m_parties)
        {
            // Reset before the generation changes: a released party may enter the next Wait() at
            // once, and its arrival must be counted from zero and not wiped out.
            m_arrived.store(0);
            m_generation.fetch_add(1);
            m_generation.notify_all();
            return;
        }
        // Spinning keeps the parties' release close together, which is what makes the races; a party
        // that keeps spinning while its peer waits behind other work for the same core only burns the
        // time its peer needs, so it then sleeps until woken.
        for (int spin = 0; m_generation.load() == generation; ++spin)
        {
            // After 1000 yields the thread sleeps. wait() returns at once if the generation has
            // already moved on, so a release between the loop's test and this call is not missed.
            if (spin < 1000)
                std::this_thread::yield();
            else
                m_generation.wait(generation);
        }
    }

private:
    const int m_parties;
    std::atomic<int> m_arrived{0};
    std::atomic<int> m_generation{0};
};

// ---------------------------------------------------------------------------------------------------------
// Shared pointers

TEST(SharedPtrTest, NullPointersAreEqualButEachHasItsOwnRecord)
{
    XpSharedPtr<Probe> a;
    XpSharedPtr<Probe> b(static_cast<Probe*>(nullptr));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(!a);
    EXPECT_FALSE(static_cast<bool>(b));
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);

    // Even a null pointer's record is shared by copying, so a and its copy count 2 while b, equal
    // to a, stays at 1.
    XpSharedPtr<Probe> copyOfA(a);
    EXPECT_EQ(a.use_count(), 2);
    EXPECT_EQ(b.use_count(), 1);
}

TEST(SharedPtrTest, CopiesCountAndTheLastOwnerFreesObjectAndRecord)
{
    std::atomic<int> deaths{0};
    const long base = LiveAllocations();
    {
        XpSharedPtr<Probe> owner(new Probe(&deaths));
        // Each owner made from a raw pointer costs two allocations, the object and the record that
        // counts its owners.
        EXPECT_EQ(LiveAllocations(), base + 2); // object and record
        {
            XpSharedPtr<Probe> copy(owner);
            EXPECT_EQ(owner.use_count(), 2);
            EXPECT_TRUE(copy == owner);
        }
        EXPECT_EQ(owner.use_count(), 1);

        std::vector<XpSharedPtr<Probe>> many;
        for (int i = 0; i < 100; ++i)
        {
            many.push_back(owner); // reallocations move (that is, copy) the elements
        }
        // The 100 elements plus owner itself. A reallocation that lost or leaked a share would
        // show up here.
        EXPECT_EQ(owner.use_count(), 101);
        many.clear();
        EXPECT_EQ(owner.use_count(), 1);

        // Moving leaves the source as an owner, so the count rises to 2 and owner stays usable.
        XpSharedPtr<Probe> moved(std::move(owner));
        EXPECT_EQ(moved.use_count(), 2);
        EXPECT_EQ(deaths.load(), 0);
    }
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(LiveAllocations(), base);
}

TEST(SharedPtrTest, AssignmentMovesOwnershipAndSelfAssignmentKeepsIt)
{
    std::atomic<int> deathsA{0};
    std::atomic<int> deathsB{0};
    XpSharedPtr<Probe> a(new Probe(&deathsA));
    XpSharedPtr<Probe> b(new Probe(&deathsB));

    XpSharedPtr<Probe>& alias = a;
    // With a count of 1, releasing the old target before sharing the new one would delete the very
    // object being assigned.
    a = alias;
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_TRUE(a->IsAlive());
    EXPECT_EQ(deathsA.load(), 0);

    // a was the sole owner of the first probe, which therefore dies during the assignment, while
    // the second probe gains an owner.
    a = b;
    EXPECT_EQ(deathsA.load(), 1);
    EXPECT_EQ(b.use_count(), 2);
    EXPECT_TRUE(a == b);

    // reset() gives up the shared record and starts a fresh null one, so both pointers then count
    // 1: b for its null, a for the probe.
    b.reset();
    EXPECT_FALSE(b);
    EXPECT_EQ(b.use_count(), 1);
    EXPECT_EQ(a.use_count(), 1);
    a.reset();
    EXPECT_EQ(deathsB.load(), 1);
}

// A destructor that releases further shared pointers must not find anything held.
struct Node
{
    // Links forward with a strong pointer and backward with a weak one. Two strong links would
    // form a cycle, and no node of the chain would ever be freed.
    explicit Node(std::atomic<int>* deaths) : m_deaths(deaths) {}
    ~Node() { m_deaths->fetch_add(1); }
    std::atomic<int>* m_deaths;
    XpSharedPtr<Node> m_next;
    XpWeakPtr<Node> m_previous;
};

TEST(SharedPtrTest, DestructorMayReleaseAndLockFurtherPointers)
{
    std::atomic<int> deaths{0};
    {
        XpSharedPtr<Node> head(new Node(&deaths));
        XpSharedPtr<Node> tail = head;
        for (int i = 0; i < 200; ++i)
        {
            XpSharedPtr<Node> next(new Node(&deaths));
            next->m_previous = tail;
            tail->m_next = next;
            // The older node stays alive through its predecessor's m_next, or through head in the
            // case of the first one.
            tail = next;
        }
        EXPECT_TRUE(tail->m_previous.lock());
    }
    // The first node plus the 200 appended. When head goes, each node's destruction releases the
    // next from inside its own, so the releases are nested 200 deep.
    EXPECT_EQ(deaths.load(), 201);
}

// Has no virtual destructor, so a plain delete through this type could not be relied on to reach
// CountingDerived.
struct PlainBase
{
    int m_base = 1;
};

struct CountingDerived : PlainBase
{
    explicit CountingDerived(int* deaths) : m_deaths(deaths) {}
    ~CountingDerived() { ++*m_deaths; }
    int* m_deaths;
};

TEST(SharedPtrTest, ObjectIsDeletedThroughTheTypeThatTookOwnership)
{
    // Through a base with a virtual destructor.
    std::atomic<int> deaths{0};
    {
        XpSharedPtr<Probe> base(new DerivedProbe(&deaths));
    }
    EXPECT_EQ(deaths.load(), 1);

    // The record was made for CountingDerived, so the last owner being a PlainBase pointer (whose
    // destructor is not virtual) still runs CountingDerived's destructor.
    int plainDeaths = 0;
    {
        XpSharedPtr<PlainBase> base;
        {
            XpSharedPtr<CountingDerived> derived(new CountingDerived(&plainDeaths));
            // Assignment takes over the record made for CountingDerived. When derived leaves the
            // inner scope, base is the last owner and the object must still be alive.
            base = derived;
        }
        EXPECT_EQ(plainDeaths, 0);
        EXPECT_EQ(base->m_base, 1);
    }
    EXPECT_EQ(plainDeaths, 1);
}

struct Left
{
    virtual ~Left() = default;
    int m_left = 1;
};

struct Right
{
    virtual ~Right() = default;
    int m_right = 2;
};

// Left is the first base and Right the second, so the Right part lies at a non-zero offset within
// the object.
struct Both : Left, Right
{
    explicit Both(int* deaths) : m_deaths(deaths) {}
    ~Both() override { ++*m_deaths; }
    int* m_deaths;
};

TEST(SharedPtrTest, ConversionToABaseAtAnOffsetAdjustsThePointer)
{
    int deaths = 0;
    {
        XpSharedPtr<Both> both(new Both(&deaths));
        XpSharedPtr<Right> right(both);
        // The compiler's own conversion supplies the address that every converted pointer below is
        // compared with.
        Right* expected = both.get();
        // Makes sure the premise holds: with equal addresses, a conversion that forgot the offset
        // would pass unnoticed.
        ASSERT_NE(static_cast<void*>(expected), static_cast<void*>(both.get()));
        EXPECT_EQ(right.get(), expected);
        EXPECT_EQ(right->m_right, 2);
        EXPECT_TRUE(right == both);
        EXPECT_EQ(both.use_count(), 2);

        XpSharedPtr<Right> assigned;
        assigned = both;
        EXPECT_EQ(assigned.get(), expected);

        XpWeakPtr<Right> weak(both);
        EXPECT_EQ(weak.lock().get(), expected);

        // Casting back has to undo the offset, so the result is compared with the original Both
        // address.
        EXPECT_EQ(xpshared_static_cast<Both>(right).get(), both.get());
        EXPECT_EQ(xpshared_dynamic_cast<Both>(right).get(), both.get());
        // A cast sideways from one base to the other. Right and Left are unrelated types, so only
        // the run-time type of the object makes it possible.
        EXPECT_EQ(xpshared_dynamic_cast<Left>(right).get(), static_cast<Left*>(both.get()));

        XpSharedPtr<Both> nullBoth;
        // Null must stay null; adding the base offset blindly would give a small non-null address.
        XpSharedPtr<Right> nullRight(nullBoth);
        EXPECT_EQ(nullRight.get(), nullptr);

        // Leaves right as the last owner, so the object is finally deleted through a pointer into
        // its middle and must still die exactly once.
        both.reset();
        assigned.reset();
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SharedPtrTest, CastsShareTheRecordOnlyWhenTheyHaveATarget)
{
    std::atomic<int> deaths{0};
    XpSharedPtr<Probe> derived(new DerivedProbe(&deaths));

    XpSharedPtr<DerivedProbe> hit = xpshared_dynamic_cast<DerivedProbe>(derived);
    EXPECT_TRUE(hit == derived);
    EXPECT_EQ(derived.use_count(), 2);
    hit.reset();

    // A failed cast yields a null pointer with its own record, so the source's count stays at 1
    // and not 2.
    XpSharedPtr<OtherProbe> miss = xpshared_dynamic_cast<OtherProbe>(derived);
    EXPECT_FALSE(miss);
    EXPECT_EQ(miss.use_count(), 1);
    EXPECT_EQ(derived.use_count(), 1);

    XpSharedPtr<Probe> nullSource;
    // A null source counts as having no target, so its record is not shared either.
    XpSharedPtr<DerivedProbe> dynamicOfNull = xpshared_dynamic_cast<DerivedProbe>(nullSource);
    EXPECT_FALSE(dynamicOfNull);
    EXPECT_EQ(nullSource.use_count(), 1);

    // The static cast has no null test: it shares even a null source's record.
    XpSharedPtr<DerivedProbe> staticOfNull = xpshared_static_cast<DerivedProbe>(nullSource);
    EXPECT_FALSE(staticOfNull);
    EXPECT_EQ(nullSource.use_count(), 2);

    XpSharedPtr<DerivedProbe> staticHit = xpshared_static_cast<DerivedProbe>(derived);
    EXPECT_EQ(staticHit.get(), derived.get());
    EXPECT_EQ(derived.use_count(), 2);
}

TEST(SharedPtrTest, UsableAsKeyOfOrderedAndHashedContainers)
{
    std::atomic<int> deaths{0};
    XpSharedPtr<Probe> a(new Probe(&deaths));
    XpSharedPtr<Probe> b(new Probe(&deaths));

    // The second a is a duplicate for both containers, which shows that ordering and hashing agree
    // with equality.
    std::set<XpSharedPtr<Probe>> ordered{a, b, a};
    std::unordered_set<XpSharedPtr<Probe>> hashed{a, b, a};
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(hashed.count(a), 1u);
    // The local a plus one element in each container; the copies in the initialiser lists are gone
    // by now.
    EXPECT_EQ(a.use_count(), 3);
}

// ---------------------------------------------------------------------------------------------------------
// Weak pointers

TEST(WeakPtrTest, KeepsTheRecordButNotTheObject)
{
    std::atomic<int> deaths{0};
    const long base = LiveAllocations();
    {
        // An empty optional creates no weak pointer and hence no record, which keeps the
        // allocation counts below exact. It also lets the test end the weak pointer's life at a
        // chosen moment.
        std::optional<XpWeakPtr<Probe>> weak;
        {
            XpSharedPtr<Probe> owner(new Probe(&deaths));
            weak.emplace(owner);
            XpSharedPtr<Probe> locked = weak->lock();
            EXPECT_TRUE(locked == owner);
            EXPECT_EQ(owner.use_count(), 2);
        }
        EXPECT_EQ(deaths.load(), 1);
        // owner and locked are gone, so the probe is freed, but the weak pointer still needs the
        // record to learn that its target has expired.
        EXPECT_EQ(LiveAllocations(), base + 1); // the record alone

        EXPECT_FALSE(weak->lock());
        XpWeakPtr<Probe> copy(*weak); // shares the expired record
        EXPECT_FALSE(copy.lock());
        EXPECT_EQ(LiveAllocations(), base + 1);

        weak.reset();
        EXPECT_EQ(LiveAllocations(), base + 1); // the copy still holds it
    }
    EXPECT_EQ(LiveAllocations(), base);
}

TEST(WeakPtrTest, ConstructionFromExpiredThrowsAndFromNullGivesNull)
{
    std::atomic<int> deaths{0};
    XpWeakPtr<Probe> expired;
    {
        XpSharedPtr<Probe> owner(new Probe(&deaths));
        expired = owner;
        XpSharedPtr<Probe> fromLive(expired);
        EXPECT_TRUE(fromLive == owner);
        EXPECT_EQ(owner.use_count(), 2);
    }
    // The constructor reports an expired target by throwing, where lock() quietly returns null.
    EXPECT_THROW(XpSharedPtr<Probe>{expired}, tagBadWeakPtr);
    EXPECT_FALSE(expired.lock());

    // A weak pointer that never had a target is null, not expired, so constructing from it
    // succeeds and gives a null pointer with a count of 1.
    XpWeakPtr<Probe> null;
    std::optional<XpSharedPtr<Probe>> fromNull;
    EXPECT_NO_THROW(fromNull.emplace(null));
    EXPECT_FALSE(*fromNull);
    EXPECT_EQ(fromNull->use_count(), 1);
    EXPECT_FALSE(null.lock());
}

TEST(WeakPtrTest, AssignmentFromWeakKeepsOnlyLiveTargets)
{
    std::atomic<int> deaths{0};
    XpSharedPtr<Probe> owner(new Probe(&deaths));
    XpWeakPtr<Probe> live(owner);

    std::optional<XpWeakPtr<Probe>> expired;
    {
        XpSharedPtr<Probe> gone(new Probe(&deaths));
        expired.emplace(gone);
    }

    XpWeakPtr<Probe> target;
    target = live;
    EXPECT_TRUE(target.lock() == owner);

    XpWeakPtr<Probe>& alias = target;
    // Self-assignment must not drop the record before sharing it again, or the live target would
    // be lost.
    target = alias;
    EXPECT_TRUE(target.lock() == owner);

    // From an expired source the pointer becomes null with a record of its own: the expired record
    // goes with its last weak pointer.
    target = *expired;
    EXPECT_FALSE(target.lock());
    const long before = LiveAllocations();
    // The expired record had no other weak pointer left, so exactly one allocation goes. Had
    // target shared it, the number would not change.
    expired.reset();
    EXPECT_EQ(LiveAllocations(), before - 1);

    XpSharedPtr<Probe> null;
    // Pointed at a live object first, so that the null assignment has something to replace. Weak
    // pointers never raise owner's count, which stays at 1.
    target = owner;
    target = null;
    EXPECT_FALSE(target.lock());
    EXPECT_EQ(owner.use_count(), 1);
}

// Acquires a strong pointer from a weak one as lock() does, or through the constructor, which has no
// early test of the count and so reaches the compare-and-increment in every round.
using Acquire = XpSharedPtr<Probe> (*)(const XpWeakPtr<Probe>&);

XpSharedPtr<Probe> AcquireByLock(const XpWeakPtr<Probe>& weak)
{
    return weak.lock();
}

XpSharedPtr<Probe> AcquireByConstructor(const XpWeakPtr<Probe>& weak)
{
    // Turns the exception into a null pointer, so both acquire functions report a lost race in the
    // same way.
    try
    {
        return XpSharedPtr<Probe>(weak);
    }
    catch (const tagBadWeakPtr&)
    {
        return XpSharedPtr<Probe>();
    }
}

// The parameter is the function used to acquire, so the same race runs once for each of the two
// routes.
class WeakRaceTest : public testing::TestWithParam<Acquire>
{
};

// Each round passes the barrier twice. The first Wait() opens the race between the last release
// here and the acquire in the other thread; the second confirms that both sides have let go. Only
// between the second Wait() and the next round's first may this thread check the deaths and
// reassign weak, which is otherwise read by the locker without any protection.
TEST_P(WeakRaceTest, AcquiringRacingWithTheLastReleaseNeverYieldsADeadObject)
{
    const Acquire acquire = GetParam();
    constexpr int kRounds = 50000;
    std::atomic<int> deaths{0};
    std::atomic<int> acquired{0};
    std::atomic<int> deadSeen{0};
    std::optional<XpSharedPtr<Probe>> owner;
    XpWeakPtr<Probe> weak;
    SpinBarrier barrier(2);

    std::thread locker(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                barrier.Wait();
                {
                    // Lives in a block of its own so that it is released before the second Wait();
                    // otherwise the probe could still be alive when the deaths are checked.
                    XpSharedPtr<Probe> strong = acquire(weak);
                    if (strong)
                    {
                        acquired.fetch_add(1);
                        if (!strong->IsAlive())
                        {
                            deadSeen.fetch_add(1);
                        }
                    }
                }
                barrier.Wait();
            }
        });

    int wrongDeaths = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        owner.emplace(new Probe(&deaths));
        weak = *owner;
        barrier.Wait();
        // Drops the only owner the main thread has. If the locker acquired in time, the probe dies
        // with strong, otherwise here.
        owner.reset();
        barrier.Wait();
        // Whichever side let go last, the object is gone, once, when both have.
        if (deaths.load() != round + 1)
        {
            // Tallied and checked once after the loop, so a failure does not print up to 50000
            // messages. After round 0 one death is expected, after round 1 two, and so on.
            ++wrongDeaths;
        }
    }
    locker.join();

    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_EQ(wrongDeaths, 0);
    EXPECT_EQ(deaths.load(), kRounds);
    // Printed but not checked, because how often the locker wins depends on scheduling.
    std::printf("acquired a live object in %d of %d races\n", acquired.load(), kRounds);
}

INSTANTIATE_TEST_SUITE_P(Acquire, WeakRaceTest, testing::Values(&AcquireByLock, &AcquireByConstructor),
                         [](const testing::TestParamInfo<Acquire>& info)
                         { return info.param == &AcquireByLock ? "Lock" : "Constructor"; });

TEST(WeakPtrTest, ConcurrentCopiesAndLocksKeepTheCountsExact)
{
    constexpr int kThreads = 4;
    constexpr int kIterations = 20000;
    std::atomic<int> deaths{0};
    XpSharedPtr<Probe> owner(new Probe(&deaths));
    XpWeakPtr<Probe> weak(owner);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kIterations; ++i)
                {
                    // owner keeps the target alive throughout, so lock() has no excuse to fail,
                    // however many threads change the count at the same moment.
                    XpSharedPtr<Probe> copy(owner);
                    XpWeakPtr<Probe> weakCopy(weak);
                    XpSharedPtr<Probe> strong = weakCopy.lock();
                    if (!strong || !strong->IsAlive())
                    {
                        ADD_FAILURE() << "a live target could not be locked";
                        return;
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Every iteration adds strong shares and gives them back, so after 80000 iterations a single
    // lost update would leave a value other than 1. The count is read after the joins, when no
    // thread changes it any more.
    EXPECT_EQ(owner.use_count(), 1);
    owner.reset();
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_FALSE(weak.lock());
}

// ---------------------------------------------------------------------------------------------------------
// Self pointers

class SelfAware : public XpSelfSharedPtr<SelfAware>
{
public:
    // By the time the destructor runs no owner is left, so locking must give null; a strong
    // pointer made here would refer to an object already being destroyed. The result goes to a
    // static because the object itself does not survive to be asked.
    ~SelfAware() { s_lockedInDestructor = static_cast<bool>(m_self.lock()); }

    XpSharedPtr<SelfAware> Self() const { return m_self.lock(); }

    SelfAware Copy() const { return *this; }

    static inline bool s_lockedInDestructor = true;

private:
    // The constructors are private, so objects come from CreateInstance(), which needs this
    // friendship to reach them.
    friend class XpSelfSharedPtr<SelfAware>;
    SelfAware() = default;
    SelfAware(const SelfAware&) = default;
};

TEST(SelfSharedPtrTest, CreateInstanceGivesTheObjectAWeakPointerToItself)
{
    XpSharedPtr<SelfAware> instance = SelfAware::CreateInstance();
    XpSharedPtr<SelfAware> self = instance->Self();
    EXPECT_TRUE(self == instance);
    EXPECT_EQ(instance.use_count(), 2);
    self.reset();

    // A copy is another object: it starts without a self pointer.
    EXPECT_FALSE(instance->Copy().Self());

    // The temporary made by Copy() has already run the destructor and cleared the flag. Setting it
    // again ensures that the false below comes from the instance itself.
    SelfAware::s_lockedInDestructor = true;
    instance.reset();
    EXPECT_FALSE(SelfAware::s_lockedInDestructor);
}

class ThrowingSelf : public XpSelfSharedPtr<ThrowingSelf>
{
public:
    // Throws after the memory has been obtained but before any owner exists, so no shared pointer
    // can do the freeing.
    ThrowingSelf() { throw std::runtime_error("construction failed"); }
    char m_payload[64] = {};
};

TEST(SelfSharedPtrTest, CreateInstanceFreesTheMemoryWhenTheConstructorThrows)
{
    const long base = LiveAllocations();
    EXPECT_THROW(ThrowingSelf::CreateInstance(), std::runtime_error);
    // The exception object is gone as well by now, so a surplus would be memory kept from the
    // failed creation.
    EXPECT_EQ(LiveAllocations(), base);
}

// ---------------------------------------------------------------------------------------------------------
// Singletons

template <int Tag>
struct Counted
{
    // Each Tag makes a distinct type with its own counters and its own singleton, so the tests do
    // not disturb one another.
    Counted() { s_constructed.fetch_add(1); }
    ~Counted()
    {
        m_magic = 0;
        s_destroyed.fetch_add(1);
    }
    bool IsAlive() const { return m_magic == kAliveMagic; }

    uint32_t m_magic = kAliveMagic;
    static inline std::atomic<int> s_constructed{0};
    static inline std::atomic<int> s_destroyed{0};
};

TEST(SingletonTest, HandlesShareOneInstanceWhileAnyLives)
{
    using Instance = Counted<1>;
    // Taken as starting values so that the checks still hold if the test is run again in the same
    // process.
    const int constructed = Instance::s_constructed.load();
    const int destroyed = Instance::s_destroyed.load();
    {
        XpSingleton<Instance> first;
        XpSingleton<Instance> second;
        EXPECT_EQ(first.m_instance.get(), second.m_instance.get());
        EXPECT_EQ(Instance::s_constructed.load(), constructed + 1);
    }
    // The instance dies with the last handle, not at program exit, so the next handle has to build
    // a new one.
    EXPECT_EQ(Instance::s_destroyed.load(), destroyed + 1);

    XpSharedPtr<Instance> kept;
    {
        XpSingleton<Instance> third;
        EXPECT_EQ(Instance::s_constructed.load(), constructed + 2);
        // A plain shared pointer is enough to keep the instance alive: third goes away, yet fourth
        // finds the same object and the constructed number stays at two above the start.
        kept = third.m_instance;
    }
    XpSingleton<Instance> fourth;
    EXPECT_TRUE(fourth.m_instance == kept);
    EXPECT_EQ(Instance::s_constructed.load(), constructed + 2);
    EXPECT_TRUE(fourth->IsAlive());
}

TEST(SingletonTest, ConcurrentHandlesNeverSeeADeadInstance)
{
    using Instance = Counted<2>;
    constexpr int kThreads = 4;
    constexpr int kIterations = 5000;
    std::atomic<int> deadSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kIterations; ++i)
                {
                    // Each handle lives for one iteration, so the last release in one thread keeps
                    // racing with attachment or creation in the others.
                    XpSingleton<Instance> handle;
                    if (!handle->IsAlive())
                    {
                        deadSeen.fetch_add(1);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_GE(Instance::s_constructed.load(), 1);
    // The instance may have been rebuilt any number of times, so only the balance is exact: no
    // handle is left, and everything constructed must have been destroyed.
    EXPECT_EQ(Instance::s_destroyed.load(), Instance::s_constructed.load());

    // With one handle held throughout, every other handle attaches to the same instance.
    XpSingleton<Instance> held;
    // Read after held exists, so a later rise would mean that a second instance was built beside a
    // living one.
    const int constructed = Instance::s_constructed.load();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kIterations; ++i)
                {
                    XpSingleton<Instance> handle;
                    if (handle.m_instance != held.m_instance)
                    {
                        // The counter is known to be zero from the first phase and now counts
                        // handles that attached to a different instance.
                        deadSeen.fetch_add(1);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_EQ(Instance::s_constructed.load(), constructed);
}

// Made during static initialisation, before main.
XpSingleton<Counted<3>> g_earlyHandle;

TEST(SingletonTest, HandleMadeDuringStaticInitialisationIsShared)
{
    XpSingleton<Counted<3>> late;
    EXPECT_TRUE(late.m_instance == g_earlyHandle.m_instance);
    // The global handle lives until the program ends and no other test uses Tag 3, so exact values
    // can be expected here instead of differences.
    EXPECT_EQ(Counted<3>::s_constructed.load(), 1);
    EXPECT_EQ(Counted<3>::s_destroyed.load(), 0);
}

} // namespace
