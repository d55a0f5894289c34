// Reduction of a 6000 x 4000 raw mosaic (margin 22, as the manager keeps it) to an eighth and a
// sixteenth of its size, rounded down to even sizes, on one thread: the serial set-up of every opened
// raw file. Goal: each under 80 ms on one core.

#include "Plane.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

using tavu_morvane::Plane;

// Deterministic sensor-like content: xorshift noise over 0..16383 with a slow gradient.
Plane const& Mosaic()
{
    static Plane* plane = []
    {
        Plane* p = new Plane("raw");
        if (p->Init(6000, 4000, 22) != tavu_morvane::ErrorNone)
            return p;
        uint32_t s = 2463534242u;
        for (int y = 0; y < p->Height(); ++y)
        {
            short* row = p->GetAddress(0, y);
            for (int x = 0; x < p->Width(); ++x)
            {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                row[x] = short((x + y) % 8192 + int(s % 8192u));
            }
        }
        p->Mirror();
        return p;
    }();
    return *plane;
}

void Reduce(benchmark::State& state)
{
    Plane& src = const_cast<Plane&>(Mosaic());
    const int divisor = int(state.range(0));
    Plane dst;
    if (!src.IsValid() || dst.Init(src.Width() / divisor / 2 * 2, src.Height() / divisor / 2 * 2, 22) !=
                              tavu_morvane::ErrorNone)
    {
        state.SkipWithError("no memory for the planes");
        return;
    }
    for (auto _ : state)
    {
        const tavu_morvane::error_t result = Plane::ThumbnailRaw(&src, &dst);
        if (result != tavu_morvane::ErrorNone)
        {
            state.SkipWithError("reduction failed");
            break;
        }
        benchmark::DoNotOptimize(dst.ImageTop());
    }
    state.counters["MP/s"] = benchmark::Counter(double(src.Width()) * src.Height() * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(dst.Width()) + "x" + std::to_string(dst.Height()));
}

} // namespace

BENCHMARK(Reduce)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
