// Save-as of a generated 10 MP version-4 ZRW file (3880 x 2600, plain 16-bit samples): the source opened
// twice (full and half size), the ZRW writer streaming the raw data, the versions' write-back, the
// embedded-image rewrite, the rename. Wall time per save and the peak resident memory from the start of the
// save (the high-water mark is reset before each save; it includes what the process already holds).

#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpImageIoKXF_RAW.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace rawfixture;

namespace
{

constexpr int kWidth = 3880;
constexpr int kHeight = 2600;

std::string WriteSource(std::string const& folder, bool withHistory)
{
    ZrwFile d = Model257Zrw(kWidth, kHeight);
    d.orientation = 1;
    for (const char* name : {"Standard", "Vivid"})
    {
        ZrwMode mode;
        mode.name = name;
        d.modes.push_back(mode);
    }
    HistoryDesc history;
    history.current = 1;
    for (int salt = 0; salt < 3; ++salt)
    {
        HistoryVersion v;
        v.tags = SaneVersionTags(salt);
        v.original = v.modified = "2026:01:01 10:11:12";
        // The camera's screennail size: stored as is by the write-back.
        v.screennail = MakeJpeg(1616, 1080, 95);
        history.versions.push_back(v);
    }
    const Bytes file =
        withHistory ? AppendHistory(MakeZrwFile(d), MakeHistoryBlock(history)) : MakeZrwFile(d);
    const std::string path = folder + "/source.ZRW";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(file.data()), std::streamsize(file.size()));
    return path;
}

// Peak resident memory in kB since the last reset.
long PeakResidentKb()
{
    long peak = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "re"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld", &peak) == 1)
                break;
        std::fclose(status);
    }
    return peak;
}

void ResetPeakResident()
{
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "we"))
    {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// withHistory: three stored versions with camera-sized screennails, written as they are; without, the
// context's initial pair, whose screennails the save develops (an engine run each).
void SaveAs10MP(benchmark::State& state, bool withHistory)
{
    xptest::TempFolder folder("rawsaveas");
    const std::string source = WriteSource(folder.Root(), withHistory);
    const std::string target = folder.Path("target.ZRW");
    tavu_ostrel_utility::KXF context(false);
    tavu_ostrel_utility::PicVersionMgr stored(context, XpStringT<char>(source.c_str()));
    tavu_ostrel_utility::PicVersionMgr* versions = &stored;
    if (withHistory ? stored.InitializePicVersionMgr(nullptr, 0) != 0
                    : context.Open(source.c_str(), true) != tavu_morvane::ErrorNone)
    {
        state.SkipWithError("source versions unreadable");
        return;
    }
    if (!withHistory)
        versions = context.GetPicVersionMgr();
    long peak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!withHistory)
            for (unsigned i = 0; i < versions->GetNumPicVersion(); ++i)
                versions->DirtyScreennail(i);
        state.ResumeTiming();
        ResetPeakResident();
        const long result = XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(
            XpStringT<char>(source.c_str()), XpStringT<char>(target.c_str()), versions, xpRotateNone, nullptr,
            nullptr);
        if (result != 0)
        {
            state.SkipWithError("save-as failed");
            return;
        }
        peak = std::max(peak, PeakResidentKb());
    }
    state.counters["peak_rss_MB"] = double(peak) / 1024.0;
    state.counters["MP"] = double(kWidth) * kHeight / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(SaveAs10MP, stored_versions, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(SaveAs10MP, developed_versions, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
