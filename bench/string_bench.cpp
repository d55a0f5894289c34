/*
 * Times copying, appending to and default-constructing XpStringT<char> side by side with
 * std::string. One template body per operation serves both types, so the loops differ in nothing
 * but the string class; thin wrapper functions fix the text for the copy runs. The runs share
 * nothing but the two constant texts.
 */
#include "XpString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

const std::string kText32(32, 'a');
const std::string kText1000(1000, 'b');

template <typename S>
void BM_Copy(benchmark::State& state, const std::string& text)
{
    // Made before the loop, so a pass times one copy and its destruction.
    const S source(text.c_str());
    for (auto _ : state)
    {
        S copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

// 64 appends of a 5-character text to a new string, then its destruction.
template <typename S>
void BM_AppendLoop(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s("");
        for (int i = 0; i < 64; ++i)
            s += "word ";
        benchmark::DoNotOptimize(s);
    }
    // Counts appends rather than strings: 10 passes report 640 items.
    state.SetItemsProcessed(state.iterations() * 64);
}

template <typename S>
void BM_DefaultConstruct(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        benchmark::DoNotOptimize(s);
    }
}

void BM_XpCopy32(benchmark::State& state)
{
    BM_Copy<XpStringT<char>>(state, kText32);
}
void BM_StdCopy32(benchmark::State& state)
{
    BM_Copy<std::string>(state, kText32);
}
void BM_XpCopy1000(benchmark::State& state)
{
    BM_Copy<XpStringT<char>>(state, kText1000);
}
void BM_StdCopy1000(benchmark::State& state)
{
    BM_Copy<std::string>(state, kText1000);
}

} // namespace

BENCHMARK(BM_XpCopy32);
BENCHMARK(BM_StdCopy32);
BENCHMARK(BM_XpCopy1000);
BENCHMARK(BM_StdCopy1000);
BENCHMARK(BM_AppendLoop<XpStringT<char>>);
BENCHMARK(BM_AppendLoop<std::string>);
BENCHMARK(BM_DefaultConstruct<XpStringT<char>>);
BENCHMARK(BM_DefaultConstruct<std::string>);
