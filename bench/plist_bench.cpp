// Loading a large property list (15 MiB of nested dictionaries, or of short keys and values in one
// dictionary and an array, "/1"): the reader alone, the defaults store's first use (what the
// registry does when a program starts) and the settings tree; then look-ups in the loaded tree.
// Besides the wall time, each load reports "peak/size": the resident memory the load adds at its peak
// (measured once, in a child process), over the file's size.

#include "XpIniDict.h"
#include "XpPeakMemory.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"
#include "plat/PropertyList.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace
{

// Just under the size past which a settings file is refused unread.
constexpr std::size_t kFileSize = std::size_t{15} << 20;
constexpr const char* kDomain = "plist-bench";

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Groups of records in the writer's layout, every kind of value in each record, until the file
// reaches `size`. Written piece by piece, so that no tree of it stays in this process's heap.
bool WriteLargePlist(const std::string& path, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        return false;
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n",
               file);
    std::uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int group = 0; static_cast<std::size_t>(std::ftell(file)) < size; ++group)
    {
        std::fprintf(file, "\t<key>group-%05d</key>\n\t<dict>\n", group);
        for (int record = 0; record < 50; ++record)
        {
            const std::uint32_t n = next();
            std::fprintf(file,
                         "\t\t<key>record-%03d</key>\n\t\t<dict>\n"
                         "\t\t\t<key>name</key>\n\t\t\t<string>Record %d of group %d &amp; more</string>\n"
                         "\t\t\t<key>index</key>\n\t\t\t<integer>%u</integer>\n"
                         "\t\t\t<key>scale</key>\n\t\t\t<real>%.6f</real>\n"
                         "\t\t\t<key>modified</key>\n\t\t\t<date>20%02u-%02u-%02uT%02u:%02u:%02uZ</date>\n"
                         "\t\t\t<key>enabled</key>\n\t\t\t<%s/>\n",
                         record, record, group, n, (n % 100000) / 997.0, n % 30, 1 + n % 12, 1 + n % 28,
                         n % 24, n % 60, (n >> 6) % 60, n % 2 ? "true" : "false");
            std::fputs("\t\t\t<key>thumbnail</key>\n\t\t\t<data>\n\t\t\t", file);
            for (int k = 0; k < 48; ++k)
            {
                std::fputc(kBase64[next() % 64], file);
            }
            std::fprintf(file,
                         "\n\t\t\t</data>\n"
                         "\t\t\t<key>tags</key>\n\t\t\t<array>\n"
                         "\t\t\t\t<string>colour</string>\n\t\t\t\t<string>landscape-%u</string>\n"
                         "\t\t\t\t<integer>%u</integer>\n\t\t\t</array>\n"
                         "\t\t\t<key>history</key>\n\t\t\t<array>\n",
                         n % 1000, n % 5000);
            for (int step = 0; step < 3; ++step)
            {
                std::fprintf(file,
                             "\t\t\t\t<dict>\n\t\t\t\t\t<key>step</key>\n\t\t\t\t\t<integer>%d</integer>\n"
                             "\t\t\t\t\t<key>value</key>\n\t\t\t\t\t<real>%.4f</real>\n\t\t\t\t</dict>\n",
                             step, (next() % 10000) / 100.0);
            }
            std::fputs("\t\t\t</array>\n\t\t</dict>\n", file);
        }
        std::fputs("\t</dict>\n", file);
    }
    std::fputs("</dict>\n</plist>\n", file);
    return std::fclose(file) == 0;
}

// The densest form: one flat dictionary of short keys holding short texts and small integers,
// then an array of the same, half the file each.
bool WriteDensePlist(const std::string& path, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        return false;
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n", file);
    int n = 0;
    for (; static_cast<std::size_t>(std::ftell(file)) < size / 2; ++n)
    {
        if (n % 2)
        {
            std::fprintf(file, "\t<key>k%07d</key>\n\t<integer>%d</integer>\n", n, n * 7);
        }
        else
        {
            std::fprintf(file, "\t<key>k%07d</key>\n\t<string>v%d</string>\n", n, n);
        }
    }
    std::fputs("\t<key>list</key>\n\t<array>\n", file);
    for (; static_cast<std::size_t>(std::ftell(file)) < size; ++n)
    {
        std::fprintf(file, n % 2 ? "\t\t<integer>%d</integer>\n" : "\t\t<string>v%d</string>\n", n);
    }
    std::fputs("\t</array>\n</dict>\n</plist>\n", file);
    return std::fclose(file) == 0;
}

// The generated files, the nested one as the defaults store of kDomain under a private
// configuration folder.
struct Fixture
{
    xptest::TempFolder m_folder{"plist-bench"};
    xptest::ScopedEnv m_config{"XDG_CONFIG_HOME", m_folder.Path("config")};
    std::string m_path = m_folder.Path("config/") + kDomain + "/defaults.plist";
    std::string m_densePath = m_folder.Path("dense.plist");
    std::size_t m_size = 0;
    std::size_t m_denseSize = 0;

    Fixture()
    {
        ::mkdir(m_folder.Path("config").c_str(), 0700);
        ::mkdir(m_folder.Path(std::string("config/") + kDomain).c_str(), 0700);
        struct stat st;
        if (WriteLargePlist(m_path, kFileSize) && ::stat(m_path.c_str(), &st) == 0)
        {
            m_size = static_cast<std::size_t>(st.st_size);
        }
        if (WriteDensePlist(m_densePath, kFileSize) && ::stat(m_densePath.c_str(), &st) == 0)
        {
            m_denseSize = static_cast<std::size_t>(st.st_size);
        }
    }

    const std::string& Path(bool dense) const { return dense ? m_densePath : m_path; }
    std::size_t Size(bool dense) const { return dense ? m_denseSize : m_size; }
};

const Fixture& TheFixture()
{
    static const Fixture fixture;
    return fixture;
}

void RunLoad(benchmark::State& state, const std::function<bool()>& load, bool dense = false)
{
    const Fixture& fixture = TheFixture();
    const std::size_t size = fixture.Size(dense);
    if (size == 0)
    {
        state.SkipWithError("cannot write the property list");
        return;
    }
    const std::optional<std::size_t> added = xptest::PeakMemoryAdded(load);
    for (auto _ : state)
    {
        if (!load())
        {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["fileMiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak/size"] = added ? static_cast<double>(*added) / static_cast<double>(size) : -1;
}

// Argument 1: the dense file; 0: the nested one.
void BM_ReadPropertyListFile(benchmark::State& state)
{
    const bool dense = state.range(0) != 0;
    RunLoad(
        state,
        [dense]
        {
            plat::PlistValue root;
            return plat::ReadPropertyListFile(TheFixture().Path(dense).c_str(), root) ==
                       plat::PlistStatus::Ok &&
                   root.GetDictionary().size() > 1;
        },
        dense);
}

void BM_DefaultsFirstUse(benchmark::State& state)
{
    RunLoad(state,
            []
            {
                plat::Defaults store(kDomain);
                return store.Contains("group-00001");
            });
}

void BM_IniDictLoadFromFile(benchmark::State& state)
{
    const bool dense = state.range(0) != 0;
    RunLoad(
        state,
        [dense]
        {
            auto dict = std::make_unique<XpIniDict>();
            return dict->LoadFromFile(TheFixture().Path(dense).c_str()) == 0 && dict->GetSize() > 1;
        },
        dense);
}

// Looking keys up in the loaded settings tree, one key or path per item: in the dense file's large
// dictionary and its array, and down the nested file's levels.
void BM_IniDictLookup(benchmark::State& state)
{
    const bool dense = state.range(0) != 0;
    auto dict = std::make_unique<XpIniDict>();
    if (TheFixture().Size(dense) == 0 || dict->LoadFromFile(TheFixture().Path(dense).c_str()) != 0)
    {
        state.SkipWithError("the load failed");
        return;
    }
    std::vector<XpStringT<char>> paths;
    std::uint32_t seed = 777;
    const long count = dense ? dict->GetSize() - 1 : dict->GetSize();
    for (int k = 0; k < 1024; ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        const unsigned n = (seed >> 8) % static_cast<unsigned>(count);
        char path[80];
        if (dense)
        {
            // Every eighth a key that is missing, every eighth a position in the array.
            if (k % 8 == 0)
            {
                std::snprintf(path, sizeof path, "k%07ux", n);
            }
            else if (k % 8 == 1)
            {
                std::snprintf(path, sizeof path, "list/%u", n);
            }
            else
            {
                std::snprintf(path, sizeof path, "k%07u", n);
            }
        }
        else
        {
            std::snprintf(path, sizeof path, "group-%05u/record-%03u/history/%u/value", n, (seed >> 4) % 50,
                          seed % 3);
        }
        paths.emplace_back(path);
    }
    std::int64_t found = 0;
    for (auto _ : state)
    {
        for (const XpStringT<char>& path : paths)
        {
            found += (*dict)[path] != nullptr;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

} // namespace

BENCHMARK(BM_ReadPropertyListFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultsFirstUse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniDictLoadFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniDictLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
