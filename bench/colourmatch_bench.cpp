// Matching a 24 MP 8-bit RGBA bitmap from sRGB to Adobe RGB in place, one thread: XpCmmManager
// on a display pixmap against Little CMS called directly on a buffer of the same size. The two
// should run at the same speed: the manager adds no copy of the pixels.
// Items per second are pixels per second.

#include "XpCmmManager.h"
#include "XpPixmap.h"
#include "plat/StandardFolders.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// The generated profiles lie in Resources/ of the build folder, beside bench/.
std::string ProfilePath(const char* name)
{
    const std::filesystem::path exe = plat::ExecutablePath();
    return (exe.parent_path().parent_path() / "Resources" / name).string();
}

void Fill(unsigned char* pixels, size_t bytes)
{
    std::mt19937 random(42);
    for (size_t i = 0; i < bytes; i += 4)
    {
        const uint32_t v = random();
        pixels[i] = static_cast<unsigned char>(v);
        pixels[i + 1] = static_cast<unsigned char>(v >> 8);
        pixels[i + 2] = static_cast<unsigned char>(v >> 16);
        pixels[i + 3] = 0xFF;
    }
}

void BM_XpCmmManager(benchmark::State& state)
{
    const std::string in = ProfilePath("Tavu_sRGB.icc");
    const std::string out = ProfilePath("Tavu_AdobeRGB_1998.icc");
    XpCmmManager manager(XpStringT<char>(in.c_str()), XpStringT<char>(out.c_str()));
    XpPixmapCache pixmap;
    if (pixmap.Create(kWidth, kHeight) != 0 || manager.provide() != 0)
    {
        state.SkipWithError(("no pixmap or no profiles in " + in).c_str());
        return;
    }
    Fill(static_cast<unsigned char*>(pixmap.GetPlane(0)->m_data), kPixels * 4);
    for (auto _ : state)
    {
        if (manager.convert_use_pixmap(&pixmap) != 0)
        {
            state.SkipWithError("matching failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels));
}
BENCHMARK(BM_XpCmmManager)->Unit(benchmark::kMillisecond);

// flags 0 is the default use; the manager's worlds are made without the one-pixel cache so that
// threads may share them.
void BM_LittleCmsDirect(benchmark::State& state)
{
    const std::string in = ProfilePath("Tavu_sRGB.icc");
    const std::string out = ProfilePath("Tavu_AdobeRGB_1998.icc");
    cmsHPROFILE hin = cmsOpenProfileFromFile(in.c_str(), "r");
    cmsHPROFILE hout = cmsOpenProfileFromFile(out.c_str(), "r");
    cmsHTRANSFORM transform = hin != nullptr && hout != nullptr
                                  ? cmsCreateTransform(hin, TYPE_RGBA_8, hout, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                                       static_cast<cmsUInt32Number>(state.range(0)))
                                  : nullptr;
    if (transform == nullptr)
    {
        state.SkipWithError(("no profiles in " + in).c_str());
    }
    else
    {
        std::vector<unsigned char> pixels(kPixels * 4);
        Fill(pixels.data(), pixels.size());
        for (auto _ : state)
        {
            cmsDoTransform(transform, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(kPixels));
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels));
        cmsDeleteTransform(transform);
    }
    if (hin != nullptr)
    {
        cmsCloseProfile(hin);
    }
    if (hout != nullptr)
    {
        cmsCloseProfile(hout);
    }
}
BENCHMARK(BM_LittleCmsDirect)->ArgName("flags")->Arg(0)->Arg(cmsFLAGS_NOCACHE)->Unit(benchmark::kMillisecond);

} // namespace
