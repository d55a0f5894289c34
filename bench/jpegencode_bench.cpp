// Encoding a 24-megapixel (6000 x 4000) picture at quality 90 with our JPEG writer against libjpeg
// driven directly, in one run:
//   BareLibjpeg     jpeg_mem_dest, the writers' settings (no JFIF, baseline tables, integer DCT,
//                   4:2:2), JCS_EXT_RGBX rows fed straight from the RGBA buffer, into one output
//                   buffer kept from run to run (the reference: encoding only).
//   BareLibjpegGrowing  the same with jpeg_mem_dest's own growing buffer, freed each run (its
//                   doublings fault in fresh pages; shown for scale, not the reference).
//   StorePlaneJpeg  XpImageIoJpeg::StorePlaneJpeg of the same RGBA pixmap into an XpMemoryFile kept
//                   from run to run: the bare stream through our destination manager and
//                   compression loop (the like-for-like match of BareLibjpeg).
//   StorePlaneJpegFreshFile  the same into a new XpMemoryFile each run (its growth included).
//   Store           XpImageIoJpeg::Store of the same picture as an 8-bit RGB pixmap, no source tags,
//                   into the kept XpMemoryFile: the 3-to-4-byte row copy, the rebuilt Exif block with its
//                   160 x 120 thumbnail (a resize of the whole picture plus a small encode), the
//                   APP1 segment; no profile and no screennail (no maker note).
//   StoreWithScreennail  the same with a camera's tags (a maker note): the thumbnail and, behind the
//                   image, the 1616 x 1080 screennail record (a second resize of the whole picture and its
//                   encode), as an export of a raw file stores it.
// Each reports MP/s; at the end the time ratio of ours against the bare encode, by the median and
// by the fastest repetition (the "fastest" rows' MP/s is the lowest rate of the repetitions).

#include "XpImageIoJpeg.h"
#include "XpJpegTestSupport.h"
#include "XpMemoryFile.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace
{

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;
constexpr int kQuality = 90;

// Smooth gradients and broad shapes with sensor-like noise: compresses like a photograph, not
// like flat colour or white noise.
unsigned char Channel(long x, long y, int c, std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const int noise = static_cast<int>((seed >> 24) & 15) - 8;
    const long cx = x - kWidth / 2;
    const long cy = y - kHeight / 3;
    const long ring = ((cx * cx + cy * cy) >> 14) & 255;
    int v = 0;
    switch (c)
    {
    case 0:
        v = static_cast<int>(x * 200 / kWidth + ring / 5);
        break;
    case 1:
        v = static_cast<int>(y * 180 / kHeight + 40 - ring / 8);
        break;
    default:
        v = static_cast<int>(((x + y) * 120 / (kWidth + kHeight)) + 60 + ((x / 300 + y / 200) & 1) * 30);
        break;
    }
    v += noise;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

const XpPixmapCache& RgbaPicture()
{
    static XpPixmapCache* pixmap = []
    {
        auto* p = new XpPixmapCache;
        if (p->Create(kWidth, kHeight) == 0)
        {
            std::uint32_t seed = 12345;
            for (long y = 0; y < kHeight; ++y)
            {
                auto* line = p->GetPlane0()->GetLine(y);
                for (long x = 0; x < kWidth; ++x)
                {
                    line[x].r = Channel(x, y, 0, seed);
                    line[x].g = Channel(x, y, 1, seed);
                    line[x].b = Channel(x, y, 2, seed);
                    line[x].a = 255;
                }
            }
        }
        return p;
    }();
    return *pixmap;
}

XpPixmapRGB8& RgbPicture()
{
    static XpPixmapRGB8* pixmap = []
    {
        auto* p = new XpPixmapRGB8;
        const XpPixmapCache& source = RgbaPicture();
        if (p->Create(kWidth, kHeight) == 0)
        {
            for (long y = 0; y < kHeight; ++y)
            {
                const auto* in = source.GetPlane0()->GetLine(y);
                auto* out = p->GetPlane0()->GetLine(y);
                for (long x = 0; x < kWidth; ++x)
                {
                    out[x].r = in[x].r, out[x].g = in[x].g, out[x].b = in[x].b;
                }
            }
        }
        return p;
    }();
    return *pixmap;
}

void SetRate(benchmark::State& state, double bytes)
{
    state.counters["MP/s"] = benchmark::Counter(double(kWidth * kHeight) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["bytes"] = bytes;
}

// One encode with the writers' settings into *buffer (of *size bytes; null and 0 let the library
// allocate); the stream's size.
unsigned long BareEncode(const XpPixmapCache& picture, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    xptest::SetWriterEncodeSettings(cinfo, kQuality);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(picture.GetPlane0()->GetLine(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return *size;
}

void BareLibjpeg(benchmark::State& state)
{
    const XpPixmapCache& picture = RgbaPicture();
    // Room for any stream of this picture; touched once so that no run pays for fresh pages.
    std::vector<unsigned char> output(static_cast<std::size_t>(kWidth * kHeight * 3), 0);
    unsigned long written = 0;
    for (auto _ : state)
    {
        unsigned char* buffer = output.data();
        unsigned long size = static_cast<unsigned long>(output.size());
        written = BareEncode(picture, &buffer, &size);
        benchmark::DoNotOptimize(buffer);
        if (buffer != output.data())
        {
            std::free(buffer);
        }
    }
    SetRate(state, double(written));
}

void BareLibjpegGrowing(benchmark::State& state)
{
    const XpPixmapCache& picture = RgbaPicture();
    unsigned long written = 0;
    for (auto _ : state)
    {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        written = BareEncode(picture, &buffer, &size);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    SetRate(state, double(written));
}

// A memory file with room for any stream of the picture, its pages touched once, written again
// from byte 0 by every run: like the reference's kept buffer.
XpMemoryFile& ReusedFile()
{
    static XpMemoryFile* file = []
    {
        auto* f = new XpMemoryFile;
        const std::vector<unsigned char> zeros(static_cast<std::size_t>(kWidth * kHeight * 3), 0);
        f->Write(zeros.data(), static_cast<long long>(zeros.size()), nullptr);
        return f;
    }();
    file->Seek(0, XpAbstractFile::seekBegin);
    return *file;
}

void StorePlaneJpeg(benchmark::State& state)
{
    XpPixmapCache& picture = const_cast<XpPixmapCache&>(RgbaPicture());
    XpImageIoJpeg writer;
    long long size = 0;
    for (auto _ : state)
    {
        XpMemoryFile& file = ReusedFile();
        if (writer.StorePlaneJpeg(&picture, &file, kQuality) != 0)
        {
            state.SkipWithError("StorePlaneJpeg failed");
            return;
        }
        size = file.GetCurrentPosition();
        benchmark::DoNotOptimize(file.GetBuffer());
    }
    SetRate(state, double(size));
}

void StorePlaneJpegFreshFile(benchmark::State& state)
{
    XpPixmapCache& picture = const_cast<XpPixmapCache&>(RgbaPicture());
    XpImageIoJpeg writer;
    long long size = 0;
    for (auto _ : state)
    {
        XpMemoryFile file;
        if (writer.StorePlaneJpeg(&picture, &file, kQuality) != 0)
        {
            state.SkipWithError("StorePlaneJpeg failed");
            return;
        }
        size = file.GetSize();
        benchmark::DoNotOptimize(file.GetBuffer());
    }
    SetRate(state, double(size));
}

void Store(benchmark::State& state)
{
    XpPixmapRGB8& picture = RgbPicture();
    XpImageIoJpeg writer(false, kQuality, "Bench");
    long long size = 0;
    for (auto _ : state)
    {
        XpMemoryFile& file = ReusedFile();
        if (writer.Store(&picture, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, {0, 0, 0, 0},
                         xpRotateNone, nullptr, false, nullptr) != 0)
        {
            state.SkipWithError("Store failed");
            return;
        }
        size = file.GetCurrentPosition();
        benchmark::DoNotOptimize(file.GetBuffer());
    }
    SetRate(state, double(size));
}

// IFD0 with an Exif IFD holding a maker note: the rebuild asks for a screennail.
XpSharedPtr<XpTiffTagManager> CameraTags()
{
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "TAVU CAMERAS");
    auto* exifPointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    auto* notePointer = new XpTiffTagDataIFD(37500);
    auto* note = new XpTiffTagIFD;
    note->SetMakerNote(true);
    note->AddLong(0x0002, 1);
    notePointer->AddIFD(note);
    exif->AddTagData(notePointer);
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);
    tags->GetRootIFD()->AddIFD(ifd0);
    return tags;
}

void StoreWithScreennail(benchmark::State& state)
{
    XpPixmapRGB8& picture = RgbPicture();
    XpImageIoJpeg writer(false, kQuality, "Bench");
    const XpSharedPtr<XpTiffTagManager> tags = CameraTags();
    long long size = 0;
    for (auto _ : state)
    {
        XpMemoryFile& file = ReusedFile();
        if (writer.Store(&picture, tags, &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr, false, nullptr) != 0)
        {
            state.SkipWithError("Store failed");
            return;
        }
        size = file.GetCurrentPosition();
        benchmark::DoNotOptimize(file.GetBuffer());
    }
    SetRate(state, double(size));
}

// The fastest repetition: on a shared machine the least disturbed measure of a fixed amount of work.
double Fastest(const std::vector<double>& times)
{
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

// Keeps each benchmark's real time (with repetitions its median and its fastest run) to print the
// ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
            {
                continue;
            }
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            if (run.run_type == Run::RT_Iteration)
            {
                m_median[name] = m_fastest[name] = run.GetAdjustedRealTime();
            }
            else if (run.aggregate_name == "median")
            {
                m_median[name] = run.GetAdjustedRealTime();
            }
            else if (run.aggregate_name == "fastest")
            {
                m_fastest[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatios() const
    {
        const auto bare = m_median.find("BareLibjpeg");
        const auto bareFastest = m_fastest.find("BareLibjpeg");
        if (bare == m_median.end() || bareFastest == m_fastest.end())
        {
            return;
        }
        std::printf("\nTime against the bare libjpeg encode (ours / bare; 1.10 is 10%% slower)\n");
        std::printf("%-24s %8s %8s\n", "", "median", "fastest");
        for (const char* name :
             {"BareLibjpegGrowing", "StorePlaneJpeg", "StorePlaneJpegFreshFile", "Store", "StoreWithScreennail"})
        {
            const auto ours = m_median.find(name);
            const auto oursFastest = m_fastest.find(name);
            if (ours != m_median.end() && oursFastest != m_fastest.end())
            {
                std::printf("%-24s %8.3f %8.3f\n", name, ours->second / bare->second,
                            oursFastest->second / bareFastest->second);
            }
        }
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_fastest;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("BareLibjpeg", BareLibjpeg)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BareLibjpegGrowing", BareLibjpegGrowing)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StorePlaneJpeg", StorePlaneJpeg)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StorePlaneJpegFreshFile", StorePlaneJpegFreshFile)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Store", Store)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StoreWithScreennail", StoreWithScreennail)
        ->ComputeStatistics("fastest", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
