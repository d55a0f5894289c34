// The first pass of the browser over a folder: image properties of a generated mix of 500 files
// (200 JPEGs with an Exif thumbnail, 100 without, 50 TIFFs of 8 and 16 bits, 50 KX2, 80 ZRWs with
// one to three versions, 20 first-generation ZRWs), read with the property helpers' own walk, with
// and without the thumbnails; beside it the image foundation's whole tag tree of the same files,
// the reading the helpers spare. Items are files.

#include "FirstGenFixture.h"
#include "Kx2Fixture.h"
#include "PropertyFixture.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageProperty.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using propfixture::Bytes;

Bytes WithPreview(const Bytes& raw)
{
    return rawfixture::AddCameraExtras(raw, rawfixture::SolidJpeg(480, 320, rawfixture::Rgb{90, 120, 150}),
                                       "2024:02:03 04:05:06");
}

class Folder
{
public:
    Folder()
    {
        XpImageIoKXF_RAW::Register();
        propfixture::Exif tags;
        tags.model = "VX-Z258";
        tags.orientation = 1;
        tags.dateTimeOriginal = "2025:03:04 05:06:07";
        tags.rating = 3;
        tags.lensCode = 120;
        const Bytes withThumbnail = propfixture::StoredJpeg(1600, 1200, 1);
        const Bytes withoutThumbnail =
            propfixture::WithApp1(rawfixture::NoisyJpeg(1600, 1200, 7), propfixture::ExifTiff(tags));
        add("jpg", 200, withThumbnail);
        add("jpeg", 100, withoutThumbnail);
        add("tif", 25, propfixture::StoredTiff(400, 300, 8));
        add("tiff", 25, propfixture::StoredTiff(400, 300, 16));
        rawfixture::Kx2File kx2;
        kx2.width = 256;
        kx2.height = 192;
        kx2.modes = {{"Standard", 1, 0}};
        add("KX2", 50, WithPreview(rawfixture::MakeKx2(kx2, nullptr)));
        for (int versions = 1; versions <= 3; ++versions)
        {
            rawfixture::ZrwFile zrw = rawfixture::Model257Zrw(256, 192);
            if (versions > 1)
                zrw.history = rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 480, 320));
            const Bytes file = rawfixture::MakeZrwFile(zrw);
            add("ZRW", versions == 1 ? 28 : 26, versions == 1 ? WithPreview(file) : file);
        }
        rawfixture::FirstGenFile firstGen;
        firstGen.width = 256;
        firstGen.height = 192;
        add("ZRW", 20, WithPreview(rawfixture::MakeFirstGen(firstGen, nullptr)));
    }

    const std::vector<XpStringT<char>>& Paths() const { return m_paths; }

private:
    void add(const char* extension, int count, const Bytes& bytes)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string path = m_folder.Path("f" + std::to_string(m_paths.size()) + "." + extension);
            propfixture::WriteBytes(path, bytes);
            m_paths.push_back(XpStringT<char>(path.c_str()));
        }
    }

    xptest::TempFolder m_folder{"imageproperty-bench"};
    std::vector<XpStringT<char>> m_paths;
};

const Folder& TheFolder()
{
    static const Folder folder;
    return folder;
}

void BM_PropertyInitialize(benchmark::State& state)
{
    const auto& paths = TheFolder().Paths();
    for (auto _ : state)
    {
        for (const XpStringT<char>& path : paths)
        {
            XpImageProperty property;
            benchmark::DoNotOptimize(property.Initialize(path));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_PropertyInitialize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PropertyInitializeWithThumbnails(benchmark::State& state)
{
    const auto& paths = TheFolder().Paths();
    for (auto _ : state)
    {
        for (const XpStringT<char>& path : paths)
        {
            XpImageProperty property;
            property.Initialize(path);
            benchmark::DoNotOptimize(property.InitializePixmap(path));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_PropertyInitializeWithThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the whole tag tree of every file, as the image foundation reads it.
void BM_WholeTagTree(benchmark::State& state)
{
    const auto& paths = TheFolder().Paths();
    for (auto _ : state)
    {
        for (const XpStringT<char>& path : paths)
            benchmark::DoNotOptimize(XpImageIoUtil::GetTiffTagManagerByPathName(path.GetBuffer()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_WholeTagTree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
