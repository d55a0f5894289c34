// JPEG decoding through XpImageIoJpeg against bare libjpeg with the same settings, on a 24 MP
// (6000 x 4000) 4:2:0 stream at quality 90, at 1/1, 1/2, 1/4 and 1/8.
//
// Counters: out_MP/s counts output pixels per second, src_MP/s the frame's pixels per second.
//
// Every load returns a new pixmap. At 1/1 that is a 96 MB block (72 MB for RGB) of fresh memory,
// which the kernel clears page by page on first touch.
// BM_BareLibjpeg_RGBX decodes into one buffer that stays mapped; *_FreshBuffer takes a new block
// per decode from the pixmaps' own allocation, the fair reference for a load. The *_ReusedHeap
// runs take the fresh-memory cost out of the loads: the heap then keeps freed blocks mapped, as a
// long-running program's heap does, and what is left is the wrapper's own cost. They run last
// because the setting is process-wide.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

#include "XpImageIoJpeg.h"
#include "XpJpegTestSupport.h"
#include "XpMemoryFile.h"
#include "XpPixmapAllocator.h"

namespace
{

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;

// Smooth gradients with a little noise, as a photograph has: the entropy decoder does real work.
std::vector<unsigned char> MakeStream()
{
    std::uint32_t seed = 12345;
    return xptest::EncodeRgb(
        kWidth, kHeight, [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 90, TRUE); },
        [&seed](long y, unsigned char* row)
        {
            for (long x = 0; x < kWidth; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 28) - 8;
                const int r = static_cast<int>(x * 255 / kWidth) + noise;
                const int g = static_cast<int>(y * 255 / kHeight) + noise / 2;
                const int b = static_cast<int>((x + y) * 127 / (kWidth + kHeight)) + 64 + noise;
                row[x * 3 + 0] = static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
                row[x * 3 + 1] = static_cast<unsigned char>(g < 0 ? 0 : g > 255 ? 255 : g);
                row[x * 3 + 2] = static_cast<unsigned char>(b < 0 ? 0 : b > 255 ? 255 : b);
            }
        });
}

const std::vector<unsigned char>& Stream()
{
    static const std::vector<unsigned char> stream = MakeStream();
    return stream;
}

void SetCounters(benchmark::State& state, long scale)
{
    const double outPixels = double((kWidth + scale - 1) / scale) * double((kHeight + scale - 1) / scale);
    state.counters["out_MP/s"] =
        benchmark::Counter(outPixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["src_MP/s"] = benchmark::Counter(
        double(kWidth * kHeight) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// From here on freed blocks stay in the heap, already mapped.
void KeepFreedBlocksMapped()
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Display pixmaps: each iteration allocates the pixmap and decodes into it.
void BM_XpImageIoJpeg_Load(benchmark::State& state)
{
    const long scale = state.range(0);
    auto& stream = Stream();
    XpMemoryFile file(const_cast<unsigned char*>(stream.data()), static_cast<long long>(stream.size()),
                      false);
    XpImageIoJpeg io;
    for (auto _ : state)
    {
        std::unique_ptr<XpPixmapCache> pixmap(io.Load(&file, 0, scale, nullptr, false, false));
        if (!pixmap)
        {
            state.SkipWithError("Load failed");
            break;
        }
        benchmark::DoNotOptimize(pixmap->m_data);
    }
    SetCounters(state, scale);
}

// RGB pixmaps for the document framework: an uninitialised block filled by the decoder.
void BM_XpImageIoJpeg_LoadRGB(benchmark::State& state)
{
    const long scale = state.range(0);
    auto& stream = Stream();
    XpMemoryFile file(const_cast<unsigned char*>(stream.data()), static_cast<long long>(stream.size()),
                      false);
    XpImageIoJpeg io;
    for (auto _ : state)
    {
        std::unique_ptr<XpPixmapRGB8> pixmap(io.LoadRGB(&file, 0, nullptr, scale));
        if (!pixmap)
        {
            state.SkipWithError("LoadRGB failed");
            break;
        }
        benchmark::DoNotOptimize(pixmap->m_data);
    }
    SetCounters(state, scale);
}

// Bare libjpeg from memory, rows straight into buffer.
void BareDecode(const std::vector<unsigned char>& stream, long scale, unsigned char* buffer)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    xptest::SetReferenceDecodeSettings(cinfo, scale);
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * 4;
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height)
    {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
        {
            rows[i] = buffer + (first + i) * rowBytes;
        }
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// The reference: into one buffer allocated before the loop.
void BM_BareLibjpeg_RGBX(benchmark::State& state)
{
    const long scale = state.range(0);
    std::vector<unsigned char> buffer(static_cast<size_t>(kWidth * kHeight * 4));
    for (auto _ : state)
    {
        BareDecode(Stream(), scale, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    SetCounters(state, scale);
}

// The reference with a new output block per decode, as every load hands out a new pixmap: the
// block comes from the same allocation the pixmaps use, so the two pay the same for fresh memory.
void BM_BareLibjpeg_RGBX_FreshBuffer(benchmark::State& state)
{
    const long scale = state.range(0);
    const size_t bytes = size_t((kWidth + scale - 1) / scale) * size_t((kHeight + scale - 1) / scale) * 4;
    for (auto _ : state)
    {
        auto* buffer = static_cast<unsigned char*>(XpPixmapAllocateBlock(bytes));
        BareDecode(Stream(), scale, buffer);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    SetCounters(state, scale);
}

// A frame header claiming hundreds of megapixels over the scan data of a flat 8 x 8 (baseline) or
// 16 x 16 (progressive) grey frame, followed by zeros up to `padding` bytes.
std::vector<unsigned char> MakePaddedFrameClaim(bool progressive, unsigned size, size_t padding)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = cinfo.image_height = progressive ? 16 : 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.optimize_coding = progressive ? FALSE : TRUE;
    if (progressive)
    {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(cinfo.image_width, 120);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(out, out + outSize);
    std::free(out);
    for (size_t at = 2; at + 9 < bytes.size(); ++at)
    {
        if (bytes[at] == 0xFF && (bytes[at + 1] == 0xC0 || bytes[at + 1] == 0xC1 || bytes[at + 1] == 0xC2))
        {
            bytes[at + 5] = bytes[at + 7] = static_cast<unsigned char>(size >> 8);
            bytes[at + 6] = bytes[at + 8] = static_cast<unsigned char>(size);
            break;
        }
    }
    bytes.resize(std::max(bytes.size(), padding), 0);
    return bytes;
}

// Padded frame claims: 0, baseline 16384 x 16384 in 70000 bytes at 1/1; 1, progressive
// 22000 x 22000 in 131000 bytes at 1/8. "refused" is 1 when the load gave 0x8602.
void BM_XpImageIoJpeg_PaddedFrameClaim(benchmark::State& state)
{
    const bool progressive = state.range(0) == 1;
    const std::vector<unsigned char> stream =
        progressive ? MakePaddedFrameClaim(true, 22000, 131000) : MakePaddedFrameClaim(false, 16384, 70000);
    const long scale = progressive ? 8 : 1;
    XpMemoryFile file(const_cast<unsigned char*>(stream.data()), static_cast<long long>(stream.size()),
                      false);
    XpImageIoJpeg io;
    for (auto _ : state)
    {
        std::unique_ptr<XpPixmapCache> pixmap(io.Load(&file, 0, scale, nullptr, false, false));
        benchmark::DoNotOptimize(pixmap.get());
    }
    state.counters["refused"] = io.GetError() == 0x8602 ? 1 : 0;
}

// One load before the timing grows the heap to its steady size.
void BM_XpImageIoJpeg_Load_ReusedHeap(benchmark::State& state)
{
    KeepFreedBlocksMapped();
    {
        XpMemoryFile file(const_cast<unsigned char*>(Stream().data()),
                          static_cast<long long>(Stream().size()), false);
        XpImageIoJpeg io;
        std::unique_ptr<XpPixmapCache> warm(io.Load(&file, 0, state.range(0), nullptr, false, false));
    }
    BM_XpImageIoJpeg_Load(state);
}

void BM_XpImageIoJpeg_LoadRGB_ReusedHeap(benchmark::State& state)
{
    KeepFreedBlocksMapped();
    {
        XpMemoryFile file(const_cast<unsigned char*>(Stream().data()),
                          static_cast<long long>(Stream().size()), false);
        XpImageIoJpeg io;
        std::unique_ptr<XpPixmapRGB8> warm(io.LoadRGB(&file, 0, nullptr, state.range(0)));
    }
    BM_XpImageIoJpeg_LoadRGB(state);
}

BENCHMARK(BM_BareLibjpeg_RGBX)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibjpeg_RGBX_FreshBuffer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpImageIoJpeg_Load)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpImageIoJpeg_LoadRGB)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpImageIoJpeg_PaddedFrameClaim)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpImageIoJpeg_Load_ReusedHeap)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpImageIoJpeg_LoadRGB_ReusedHeap)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
