// The item pane over a generated folder of 10 000 pictures in a 1280 x 800 window: every sort mode puts
// the names in the order the folder's own record gives, and every filter leaves the number of tiles the
// record gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BrowserFolderFixture.h"
#include "GaStoreHarness.h"
#include "GaUIStyleContents.h"
#include "GaUIViewContents.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbFilterManager.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectSortInfo.h"
#include "XfWholeView.h"
#include "XpTestSupport.h"

namespace
{

using folder10k::File;
using Rect = XpRectTemplate<long>;

constexpr long kWidth = 1280;
constexpr long kHeight = 800;
constexpr long kBar = 15;

// One tile as the record sees it: the file and the version (-1 for a file's own tile).
struct Tile
{
    const File* file;
    int version;
};

// The tiles shown, in the order of the items' tiles in the pane: a raw file's version tiles follow
// each other in version order, whatever the sort.
std::vector<Tile> ShownTiles(const std::vector<File>& record, bool versionsShown)
{
    std::vector<Tile> tiles;
    for (const File& f : record)
    {
        if (f.raw && versionsShown)
            for (int v = 0; v < f.versions; ++v)
                tiles.push_back({&f, v});
        else
            tiles.push_back({&f, -1});
    }
    return tiles;
}

// Mode 0 and 1 by the date taken and then the path, undated files after the dated ones when ascending;
// the others by the rating or the model or lens name, ties keeping the order of the sort before.
void SortByMode(std::vector<Tile>& tiles, long mode)
{
    const bool ascending = mode % 2 == 0;
    auto ordered = [ascending](auto less)
    { return [ascending, less](const Tile& a, const Tile& b) { return ascending ? less(a, b) : less(b, a); }; };
    switch (mode / 2)
    {
    case 0:
        std::stable_sort(tiles.begin(), tiles.end(), ordered([](const Tile& a, const Tile& b) {
            // An undated file counts as the earliest.
            if (a.file->dated != b.file->dated)
                return b.file->dated;
            if (a.file->dated && a.file->moment != b.file->moment)
                return a.file->moment < b.file->moment;
            return a.file->name < b.file->name;
        }));
        break;
    case 1:
        std::stable_sort(tiles.begin(), tiles.end(), ordered([](const Tile& a, const Tile& b) {
            return a.file->Ranking() < b.file->Ranking();
        }));
        break;
    case 2:
        std::stable_sort(tiles.begin(), tiles.end(),
                         ordered([](const Tile& a, const Tile& b) { return a.file->model < b.file->model; }));
        break;
    default:
        std::stable_sort(tiles.begin(), tiles.end(),
                         ordered([](const Tile& a, const Tile& b) { return a.file->Lens() < b.file->Lens(); }));
        break;
    }
}

std::vector<std::string> Ends(const std::vector<std::string>& names)
{
    std::vector<std::string> ends(names.begin(), names.begin() + std::min<std::size_t>(10, names.size()));
    ends.insert(ends.end(), names.end() - std::min<std::size_t>(10, names.size()), names.end());
    return ends;
}

// The sort properties of the four keys.
constexpr long kSortProperty[4] = {36867, 0x30006, 272, 45095};

// The program's database filled from the folder, a browser over all of it, and the pane's view in the
// grid at the window's size.
class FolderPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto start = std::chrono::steady_clock::now();
        s_folder = folder10k::EnsureFolder(XP_FOLDER10K_PARENT);
        s_record = folder10k::Record();
        s_ensureMs = Ms(start);
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_folder.empty());
        app.initialize();
        ASSERT_NE(nullptr, app.Database());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(folder10k::kFiles, folder10k::LoadFolder(*app.Core(), *app.Database(), s_folder, s_record));
        const double loadMs = Ms(start);

        view = XpSharedPtr<HbUIView>(new XfWhole<GaUIViewContents>);
        browser = GfNew<XfWhole<HbBrowser>>();
        browser->SetContentsView(view);
        // As the pane starts: versions shown.
        Filter().ChangeVersionFilter(true, false);
        ASSERT_TRUE(view->SetCurrentStyle(static_cast<hbUIStyleType>(2), true, false));
        browser->StartEnumeration(app.Database()->CreateViewOnAllContents());
        Arrange();
        const double enumerateMs = Ms(start);
        std::printf("folder ready %.0f ms; database filled %.0f ms; pane filled and arranged %.0f ms\n",
                    s_ensureMs, loadMs, enumerateMs);
    }

    void TearDown() override
    {
        if (browser)
            browser->SetContentsView(XpSharedPtr<HbUIView>());
        view.reset();
        browser.reset();
    }

    static double Ms(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    }

    GaUIStyleContents& Style() { return *static_cast<GaUIStyleContents*>(view->GetCurrentStyle()); }
    HbFilterManagerForContents& Filter() { return *app.GetFilterManagerForContents(); }

    void Arrange()
    {
        Rect canvas, visible;
        view->ArrangeStyle(Rect(0, 0, kWidth, kHeight), Rect(0, 0, kWidth - kBar, kHeight - kBar), canvas, visible,
                           nullptr);
    }

    void SortBy(long mode)
    {
        const HbUISortInfo group(0, true);
        view->Sort(HbUISortInfo(kSortProperty[mode / 2], mode % 2 == 0), &group);
        Arrange();
    }

    // The names of the tiles shown, in the pane's order.
    std::vector<std::string> ShownNames()
    {
        std::vector<std::string> names;
        const XpSharedPtr<HbUIObjectComposite> root = Style().GetRootForContents();
        for (long i = 0; i < root->GetUIObjectCount(); ++i)
        {
            const auto* tile = dynamic_cast<const HbUIObjectContents*>(root->GetUIObject(i).get());
            if (tile != nullptr && tile->IsVisible())
                names.push_back(std::filesystem::path(tile->GetContents()->GetName().GetBuffer()).filename());
        }
        return names;
    }

    long ShownCount() { return long(ShownNames().size()); }

    xptest::TempFolder temporary{"folder10k"};
    xptest::ScopedEnv env{{"TMPDIR", temporary.Root()},
                          {"XDG_CONFIG_HOME", temporary.Path("config")},
                          {"XDG_CACHE_HOME", temporary.Path("cache")}};
    gatest::StoreApplication<GaDatabaseAccessor> app;
    XpSharedPtr<HbUIView> view;
    XpSharedPtr<HbBrowser> browser;

    static inline std::string s_folder;
    static inline std::vector<File> s_record;
    static inline double s_ensureMs = 0;
};

TEST_F(FolderPane, EverySortModeOrdersTheNamesAsTheRecordDoes)
{
    std::vector<Tile> byDate = ShownTiles(s_record, true);
    SortByMode(byDate, 0);
    for (long mode = 0; mode < 8; ++mode)
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // From the date order each time, which leaves no tie to chance.
        SortBy(0);
        if (mode != 0)
            SortBy(mode);
        std::vector<Tile> expected = byDate;
        SortByMode(expected, mode);
        std::vector<std::string> names;
        for (const Tile& t : expected)
            names.push_back(t.file->name);
        const std::vector<std::string> shown = ShownNames();
        ASSERT_EQ(names.size(), shown.size());
        EXPECT_EQ(Ends(names), Ends(shown));
    }
}

TEST_F(FolderPane, EveryFilterLeavesTheTilesTheRecordGives)
{
    // What a filter keeps of a file, with versions shown: all its tiles or none.
    using Keep = std::function<bool(const File&)>;
    auto expectedCount = [](const Keep& keep, bool versionsShown)
    {
        long count = 0;
        for (const File& f : s_record)
            if (keep(f))
                count += f.Tiles(versionsShown);
        return count;
    };
    struct Case
    {
        std::string what;
        std::function<void(HbFilterManagerForContents&)> apply;
        Keep keep;
    };
    std::vector<Case> cases;
    for (long value = 0; value <= 9; ++value)
        cases.push_back({"rating " + std::to_string(value),
                         [value](HbFilterManagerForContents& m) { m.ChangeContentsRankingFilter(value, true); },
                         [value](const File& f)
                         {
                             const long r = f.Ranking();
                             return value == 0 ? r == folder10k::kUnrated : value <= 5 ? r == value - 1 : r >= value - 6;
                         }});
    std::vector<std::string> models(folder10k::kJpegModels.begin(), folder10k::kJpegModels.end());
    models.push_back(folder10k::kRawModel);
    models.push_back(""); // unknown
    for (const std::string& model : models)
        cases.push_back({"model '" + model + "'",
                         [model](HbFilterManagerForContents& m) { m.ChangeModelNameFilter(XpStringT<char>(model.c_str()), true); },
                         [model](const File& f) { return f.model == model; }});
    std::vector<std::string> lenses;
    for (const auto& lens : folder10k::kLenses)
        lenses.push_back(lens.name);
    lenses.push_back("");
    for (const std::string& lens : lenses)
        cases.push_back({"lens '" + lens + "'",
                         [lens](HbFilterManagerForContents& m) { m.ChangeLensNameFilter(XpStringT<char>(lens.c_str()), true); },
                         [lens](const File& f) { return f.Lens() == lens; }});
    for (long mask = 1; mask <= 7; ++mask)
        cases.push_back({"labels " + std::to_string(mask),
                         [mask](HbFilterManagerForContents& m) { m.ChangeLabelFilter(mask, true); },
                         [mask](const File& f) { return (f.label & mask) != 0; }});
    cases.push_back({"raw files", [](HbFilterManagerForContents& m) { m.ChangeFileTypeGroupFilter(static_cast<XpFileTypeGroup>(4), true); },
                     [](const File& f) { return f.raw; }});

    for (bool versionsShown : {true, false})
    {
        Filter().ChangeVersionFilter(versionsShown, true);
        Arrange();
        EXPECT_EQ(expectedCount([](const File&) { return true; }, versionsShown), ShownCount())
            << "versions shown " << versionsShown;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what + (versionsShown ? ", versions shown" : ", versions hidden"));
            c.apply(Filter());
            Arrange();
            EXPECT_EQ(expectedCount(c.keep, versionsShown), ShownCount());
            Filter().ClearFilterGroup(true);
            Filter().ChangeLabelFilter(0, true);
            Filter().ClearFileTypeGroupFilter(true);
        }
    }
}

} // namespace
