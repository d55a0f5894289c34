// The raw preview of a 24 MP file: the first pass over a 1920 x 1080 visible crop and its picture, the
// whole picture with the opening, both on four workers; and the conversion to sRGB on one thread.

#include "XpRawRenderer.h"
#include "XpRawRendererSource.h"

#include "DevelopableZrw.h"
#include "Plane.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace
{

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// One 24 MP file for the whole run.
const std::string& RawFile()
{
    static xptest::TempFolder folder("rawpreview_bench");
    static const std::string path = [] {
        const std::string p = folder.Path("preview.ZRW");
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(kWidth, kHeight));
        xptest::WriteFile(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return p;
    }();
    return path;
}

struct Preview
{
    XpSharedPtr<XpRawRendererSource> source{new XpRawRendererSource};
    XpSharedPtr<XpRawRenderer> pool = XpRawRenderer::CreateInstance();
    XpSharedPtr<XpSignal> signal = XpSignal::CreateInstance();
    Preview() { pool->Initialize(4); }
    bool Open()
    {
        source->Finalize();
        source->Initialize(RawFile().c_str(), 4, false, 0, 256);
        return source->Open(signal);
    }
};

const XpRectTemplate<long> kWhole(0, 0, kWidth, kHeight);
const XpRectTemplate<long> kVisible((kWidth - 1920) / 2, (kHeight - 1080) / 2, (kWidth + 1920) / 2,
                                    (kHeight + 1080) / 2);

// From an open source to the first picture: the visible tiles, then the picture the listener gets.
void BM_FirstPassVisibleCrop(benchmark::State& state)
{
    Preview preview;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!preview.Open())
        {
            state.SkipWithError("the file does not open");
            break;
        }
        state.ResumeTiming();
        preview.pool->Render(preview.source, kVisible, kWhole, preview.signal);
        benchmark::DoNotOptimize(preview.source->GetPixmap());
    }
}
BENCHMARK(BM_FirstPassVisibleCrop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Opening, the visible crop with its picture, then the rest with the final picture.
void BM_WholePictureWithOpen(benchmark::State& state)
{
    Preview preview;
    for (auto _ : state)
    {
        if (!preview.Open())
        {
            state.SkipWithError("the file does not open");
            break;
        }
        preview.pool->Render(preview.source, kVisible, kWhole, preview.signal);
        benchmark::DoNotOptimize(preview.source->GetPixmap());
        preview.pool->Render(preview.source, kWhole, kWhole, preview.signal);
        benchmark::DoNotOptimize(preview.source->GetPixmap());
    }
}
BENCHMARK(BM_WholePictureWithOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The conversion alone over 24 MP of engine-like samples, all four tables active; shading off (0) or on (1).
void BM_ApplyPostConversion(benchmark::State& state)
{
    const bool shadingOn = state.range(0) != 0;
    tavu_morvane::Plane planes[3];
    // A picture-like scene: smooth gradients per channel with a little noise and a few negative samples,
    // as the engine's planes hold them (uniform noise would measure cache misses, not the conversion).
    std::mt19937 random(3);
    for (int c = 0; c < 3; ++c)
    {
        tavu_morvane::Plane& p = planes[c];
        p.Init(kWidth, kHeight, 8);
        for (int y = 0; y < kHeight; ++y)
        {
            short* row = p.GetAddress(0, y);
            for (int x = 0; x < kWidth; ++x)
            {
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                const double base = 9000.0 * (0.5 + 0.5 * std::sin(6.0 * u + 2.0 * c) * std::cos(4.0 * v - c));
                row[x] = short(int(base) + int(random() % 256) - 300);
            }
        }
    }
    std::unique_ptr<XpRawRendererSource::ToneCurveTable[]> tables(new XpRawRendererSource::ToneCurveTable[4]);
    for (int k = 0; k < 4; ++k)
    {
        for (int i = 0; i < 65536; ++i)
            tables[size_t(k)].entries[i] = uint16_t(65535.0 * std::pow(i / 65535.0, 0.8 + 0.1 * k));
        tables[size_t(k)].active = true;
    }
    XpShadingCorrection shading;
    if (shadingOn)
        shading.SetParam(60, 50, 40);
    XpPixmapCache out;
    out.Create(kWidth, kHeight);
    for (auto _ : state)
    {
        XpRawRendererSource::ApplyPostConversion(tables.get(), shading, XpSizeTemplate<long>(kWidth, kHeight),
                                                 planes[0], planes[1], planes[2], 0, 0, kWidth - 1, kHeight - 1,
                                                 out);
        benchmark::DoNotOptimize(out.m_data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ApplyPostConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
