// XpFile against plain stdio, reading and writing a 64 MiB file in 4 KiB and 1 MiB blocks.

#include "XpFile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Times whole passes over one temporary file, opening and closing it inside each timed iteration,
// once through XpFile and once through stdio. The four benchmarks share the path from BenchPath,
// and the block size arrives as state.range(0). The write benchmarks leave a full-size file behind
// that the read benchmarks can reuse; EnsureFile builds it when it is absent or of another size.
// The file is removed at exit.
constexpr long long kFileSize = 64LL << 20;

// Built once, on first call, so every caller gets the same string. The process id keeps concurrent
// runs apart, and an unset or empty TMPDIR falls back to /tmp.
const std::string& BenchPath()
{
    static const std::string path = []
    {
        const char* base = std::getenv("TMPDIR");
        return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/xpfile-bench-" +
               std::to_string(::getpid()) + ".bin";
    }();
    return path;
}

// Takes the path first, so that it outlives this object at exit.
struct RemoveAtExit
{
    std::string m_path = BenchPath();
    ~RemoveAtExit() { std::remove(m_path.c_str()); }
} removeAtExit;

std::vector<char> Block(long long size)
{
    std::vector<char> block(static_cast<size_t>(size));
    for (size_t i = 0; i < block.size(); ++i)
    {
        // The cast keeps the low byte, so the pattern repeats every 256 bytes: index 9 gives 279,
        // stored as 23.
        block[i] = static_cast<char>(i * 31);
    }
    return block;
}

// Called ahead of the timed loop, so building the file costs the read figures nothing. Only the
// size is compared, not the content.
void EnsureFile()
{
    if (XpFile::GetSize(BenchPath().c_str()) == kFileSize)
    {
        return;
    }
    std::vector<char> block = Block(1 << 20);
    FILE* file = std::fopen(BenchPath().c_str(), "wb");
    for (long long done = 0; done < kFileSize; done += static_cast<long long>(block.size()))
    {
        std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
}

void XpFileWrite(benchmark::State& state)
{
    const std::vector<char> block = Block(state.range(0));
    for (auto _ : state)
    {
        XpFile file(XpStringT<char>(BenchPath().c_str()));
        if (file.Open(2, 2) != 0)
        {
            state.SkipWithError("open failed");
            break;
        }
        // The block size must divide kFileSize, or the last write overshoots the byte count
        // reported below: 4096 gives 16384 writes, 1 MiB gives 64.
        for (long long done = 0; done < kFileSize; done += state.range(0))
        {
            file.Write(block.data(), state.range(0), nullptr);
        }
        file.Close();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void StdioWrite(benchmark::State& state)
{
    const std::vector<char> block = Block(state.range(0));
    for (auto _ : state)
    {
        FILE* file = std::fopen(BenchPath().c_str(), "wb");
        if (file == nullptr)
        {
            state.SkipWithError("open failed");
            break;
        }
        for (long long done = 0; done < kFileSize; done += state.range(0))
        {
            std::fwrite(block.data(), 1, static_cast<size_t>(state.range(0)), file);
        }
        // Inside the timed loop because fclose writes out what stdio still buffers.
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void XpFileRead(benchmark::State& state)
{
    EnsureFile();
    std::vector<char> block(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        XpFile file(XpStringT<char>(BenchPath().c_str()));
        if (file.Open(1, 2) != 0)
        {
            state.SkipWithError("open failed");
            break;
        }
        long long count = 0;
        // Ends on the first nonzero result, so end of file has to report one; count is not
        // consulted.
        while (file.Read(block.data(), state.range(0), &count) == 0)
        {
            benchmark::DoNotOptimize(block.data());
        }
        file.Close();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void StdioRead(benchmark::State& state)
{
    EnsureFile();
    std::vector<char> block(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        FILE* file = std::fopen(BenchPath().c_str(), "rb");
        if (file == nullptr)
        {
            state.SkipWithError("open failed");
            break;
        }
        // A short read ends the pass: with 1 MiB blocks, 64 full reads and then one that returns
        // 0.
        while (std::fread(block.data(), 1, block.size(), file) == block.size())
        {
            benchmark::DoNotOptimize(block.data());
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

} // namespace

BENCHMARK(XpFileWrite)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioWrite)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(XpFileRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
