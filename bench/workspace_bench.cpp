// The workspace file of 2 000 items: a save (records, flush to disk and rename) and a load into the
// contents database of a program started anew (files present, their properties read). Goals: save
// ≤ 100 ms, load ≤ 200 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GAWorkspace.h"
#include "GaStoreHarness.h"
#include "PropertyFixture.h"
#include "XpImageLoader.h"
#include "XpTestSupport.h"

namespace
{

constexpr int kItems = 2000;

using Application = gatest::StoreApplication<GaDatabaseAccessor>;

XpStringT<char> S(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// A folder of camera-like JPEG files and a program holding them as items with their values.
struct Collection
{
    Collection()
    {
        propfixture::Exif e;
        e.model = "TV-11";
        e.orientation = 1;
        e.rating = 3;
        // Any APP1 segment of the stored picture is taken out first, so the Exif block built here
        // is the one the files carry. All files get the same bytes.
        const auto jpeg = propfixture::WithApp1(propfixture::WithoutApp1(propfixture::StoredJpeg(160, 120, 5)),
                                                propfixture::ExifTiff(e));
        for (int i = 0; i < kItems; ++i)
        {
            paths.push_back(folder.Path("DSC" + std::to_string(10000 + i) + ".jpg"));
            propfixture::WriteBytes(paths.back(), jpeg);
        }
        workspacePath = folder.Path("bench.GAW");
    }

    // A program started anew: no item, no property read yet.
    std::unique_ptr<Application> Start()
    {
        // The image loader is global and outlives each Application. Without this release, what it
        // holds for these paths from an earlier run could spare the next load its reading.
        for (const std::string& path : paths)
            st_pImageLoader->ReleaseInstance(S(path));
        auto app = std::make_unique<Application>();
        app->initialize();
        return app;
    }

    // Gives the items varied but repeatable values. Days stop at 28, so each date is valid in
    // every month: item 100 gets ranking 0, label 4 and 17 May 2024, 12:40:00.
    void Fill(GaDatabaseAccessor& database)
    {
        for (int i = 0; i < kItems; ++i)
        {
            XpSharedPtr<HbContents> item(new HbContents(S(paths[i]), {}, S(paths[i])));
            item->SetContentID(i);
            item->SetRanking(i % 5);
            item->SetLabel(i % 8);
            item->SetMake(S("Tavu"));
            item->SetLensName(S("Zoom 18-70 mm"));
            item->SetDateTimeOriginal(XpDateTime(2024, 1 + i % 12, 1 + i % 28, 12, i % 60, 0));
            item->SetFNumber(2.8);
            item->SetISO(200);
            database.InsertContent(S(paths[i]), item);
        }
    }

    xptest::TempFolder folder{"wsbench"};
    std::vector<std::string> paths;
    std::string workspacePath;
};

// Writing the files happens once, on the first call, which both benchmarks make before their
// loops. The folder then stays until the process exits.
Collection& Shared()
{
    static Collection collection;
    return collection;
}

void BM_WorkspaceSave(benchmark::State& state)
{
    Collection& collection = Shared();
    auto app = collection.Start();
    GAWorkspace workspace(app->Database());
    collection.Fill(*app->Database());
    // Items lost on insertion would make the save look faster than it is. After this error the
    // loop below runs no pass.
    if (app->Database()->ContentsGetAll()->size() != std::size_t(kItems))
        state.SkipWithError("items missing");
    for (auto _ : state)
    {
        if (!workspace.SaveWorkspace(S(collection.workspacePath), false))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_WorkspaceSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WorkspaceLoad(benchmark::State& state)
{
    Collection& collection = Shared();
    {
        // Writes the file to be loaded, so this benchmark does not depend on the save benchmark
        // having run. The scope ends this program before the measured ones start.
        auto app = collection.Start();
        GAWorkspace workspace(app->Database());
        collection.Fill(*app->Database());
        workspace.SaveWorkspace(S(collection.workspacePath), false);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto app = collection.Start();
        {
            // The inner scope destroys the workspace before app.reset() takes away the application
            // whose database it was given. The clock runs for LoadWorkspace alone; start-up,
            // checking and teardown are left out.
            GAWorkspace workspace(app->Database());
            state.ResumeTiming();
            const bool loaded = workspace.LoadWorkspace(S(collection.workspacePath));
            state.PauseTiming();
            if (!loaded || app->Database()->ContentsGetAll()->size() != std::size_t(kItems))
                state.SkipWithError("load failed");
        }
        app.reset();
        // The next pass begins with PauseTiming, which expects a running timer.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_WorkspaceLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
