// Raw decoding on one thread: a 3880 x 2600 synthetic 12-bit scene in each of the four codings, in
// megapixels per second. Goals: plain little-endian 1000, big-endian 700, packed 12-bit 600,
// ADRC with polyline 180, Dwyle 90 (aiming at 150), the latter at two entropies.

#include "CodecProbe.h"
#include "RawFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace rawfixture;
using namespace tavu_morvane;

namespace
{

// 3880 x 2600 is 10,088,000 pixels, so one decode counts as 10.088 megapixels.
constexpr int kWidth = 3880;
constexpr int kHeight = 2600; // = 2 x 1304 - 8, the coding-3 geometry of model 259

// Widens 12-bit samples to the 14-bit range: 4095 becomes 16380, which uint16_t holds with room to
// spare.
std::vector<uint16_t> Times4(std::vector<uint16_t> v)
{
    for (auto& s : v)
        s = uint16_t(s * 4);
    return v;
}

// The byte order matters for coding 0 only. Coding 2 starts from an 11-bit scene where the others
// use 12 bits, and any other number ends in the coding-3 branch, whose 1304 is tied to kHeight.
Bytes Encode(int coding, bool big, int noiseBits)
{
    switch (coding)
    {
    case 0:
        return EncodePlain16(Times4(Scene(kWidth, kHeight, 12, noiseBits, 1)), big);
    case 1:
        return EncodePacked12(Scene(kWidth, kHeight, 12, noiseBits, 1));
    case 2:
        return EncodeAdrc(Scene(kWidth, kHeight, 11, noiseBits, 1), kWidth, nullptr);
    default:
        return EncodeDwyle(Scene(kWidth, kHeight, 12, noiseBits, 1), 1304, kWidth);
    }
}

// The scene is encoded once, outside the timing. The codec is given a bare pointer into data, so
// data has to live as long as the decoding does.
void Decode(benchmark::State& state, int coding, bool big, int noiseBits)
{
    Bytes data = Encode(coding, big, noiseBits);
    CodecProbe codec;
    codec.SetSource(data.data(), int(data.size()), kWidth, coding, big, ModelJuniper);
    codec.SetPolyline(kVersion2Polyline.threshold, kVersion2Polyline.offset);
    Plane plane;
    if (plane.Init(kWidth, kHeight, 0) != ErrorNone)
    {
        state.SkipWithError("no memory for the plane");
        return;
    }
    for (auto _ : state)
    {
        // Every round decodes the same bytes into the same plane, so no allocation is timed.
        if (codec.SetRawToPlane(&plane) != ErrorNone)
        {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(plane.ImageTop());
        benchmark::ClobberMemory();
    }
    // The library divides by the elapsed time: 100 decodes in one second give 1008.8.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["bits/px"] = double(data.size()) * 8.0 / (double(kWidth) * kHeight);
}

} // namespace

BENCHMARK_CAPTURE(Decode, plain_le, 0, false, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, plain_be, 0, true, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, packed12, 1, false, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, adrc_polyline, 2, false, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
// These three differ only in the noise bits; the bits/px counter shows what that does to the coded
// size.
BENCHMARK_CAPTURE(Decode, dwyle_noise4, 3, false, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, dwyle_noise6, 3, false, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, dwyle_noise7, 3, false, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
