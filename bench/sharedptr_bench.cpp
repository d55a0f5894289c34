// XpSharedPtr / XpWeakPtr against std::shared_ptr / std::weak_ptr. The "/threads:2" runs of Copy and
// WeakLock make both threads hit one record; the Create runs share nothing but the heap.
#include "XpSharedPtr.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

struct Payload
{
    long m_value = 1;
};

struct Xp
{
    using Shared = XpSharedPtr<Payload>;
    using Weak = XpWeakPtr<Payload>;
    static Shared Make() { return Shared(new Payload); }
};

struct Std
{
    using Shared = std::shared_ptr<Payload>;
    using Weak = std::weak_ptr<Payload>;
    static Shared Make() { return Shared(new Payload); }
};

// One object per kind for all threads of a run.
template <class Kind>
typename Kind::Shared& SharedOwner()
{
    static typename Kind::Shared owner = Kind::Make();
    return owner;
}

template <class Kind>
void BM_CopyAndDestroy(benchmark::State& state)
{
    const typename Kind::Shared& owner = SharedOwner<Kind>();
    for (auto _ : state)
    {
        typename Kind::Shared copy(owner);
        benchmark::DoNotOptimize(copy.get());
    }
}

template <class Kind>
void BM_WeakLock(benchmark::State& state)
{
    static const typename Kind::Weak weak(SharedOwner<Kind>());
    for (auto _ : state)
    {
        typename Kind::Shared locked = weak.lock();
        benchmark::DoNotOptimize(locked.get());
    }
}

template <class Kind>
void BM_CreateOwning(benchmark::State& state)
{
    for (auto _ : state)
    {
        typename Kind::Shared created = Kind::Make();
        benchmark::DoNotOptimize(created.get());
    }
}

// A null XpSharedPtr allocates a record of its own; a null std::shared_ptr allocates nothing.
template <class Kind>
void BM_CreateNull(benchmark::State& state)
{
    for (auto _ : state)
    {
        typename Kind::Shared created;
        benchmark::DoNotOptimize(created.get());
    }
}

void BM_CreateOwning_StdMakeShared(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::shared_ptr<Payload> created = std::make_shared<Payload>();
        benchmark::DoNotOptimize(created.get());
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_CopyAndDestroy, Xp)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CopyAndDestroy, Std)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_WeakLock, Xp)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_WeakLock, Std)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CreateOwning, Xp)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CreateOwning, Std)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_CreateOwning_StdMakeShared)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CreateNull, Xp)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CreateNull, Std)->Threads(1)->Threads(2)->UseRealTime();
