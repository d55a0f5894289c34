// The thumbnail controller over a generated folder of 10 000 pictures, its view in a 1280 x 800 window:
// every sort mode puts the names in the order the folder's own record gives, and every filter leaves
// the number of tiles the record gives, with the filter pop-up on the filter's entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrowserFolderFixture.h"

// The filter pop-up measures text, which loads fontconfig; it keeps its configuration for the life of
// the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using folder10k::File;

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

// Mode 0 and 1 by the date taken and then the path, the raw files (which carry no date) before the
// dated ones when ascending; the rating with its ties by name; the model or lens name, ties keeping the
// order of the sort before.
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
        // Equal ratings by name, A to Z whichever way the ratings go.
        std::stable_sort(tiles.begin(), tiles.end(), [ascending](const Tile& a, const Tile& b) {
            if (a.file->Ranking() != b.file->Ranking())
                return ascending ? a.file->Ranking() < b.file->Ranking() : b.file->Ranking() < a.file->Ranking();
            return a.file->name < b.file->name;
        });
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

class FolderPane : public folder10k::FolderPaneTest
{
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

TEST_F(FolderPane, EveryFilterLeavesTheTilesTheRecordGivesAndThePopUpShowsIt)
{
    // What a filter keeps of a file: all its tiles or none.
    using Keep = std::function<bool(const File&)>;
    auto expectedCount = [](const Keep& keep, bool versionsShown)
    {
        long count = 0;
        for (const File& f : s_record)
            if (keep(f))
                count += f.Tiles(versionsShown);
        return count;
    };
    // The pop-up's entries: all, a separator, ten ratings, a separator, the unknown model, the models
    // in byte order, a separator, the unknown lens, the lenses in byte order.
    std::vector<std::string> models(folder10k::kJpegModels.begin(), folder10k::kJpegModels.end());
    models.push_back(folder10k::kRawModel);
    std::sort(models.begin(), models.end());
    std::vector<std::string> lenses;
    for (const auto& lens : folder10k::kLenses)
        lenses.push_back(lens.name);
    std::sort(lenses.begin(), lenses.end());
    const long unknownModelEntry = 13;
    const long unknownLensEntry = 15 + long(models.size());
    const long ratingOrder[10] = {0, 6, 7, 8, 9, 1, 2, 3, 4, 5};

    struct Case
    {
        std::string what;
        std::function<void(BrowserViewManager&)> apply;
        Keep keep;
        long entry; // the pop-up's entry for it
    };
    std::vector<Case> cases;
    using Setter = void (BrowserViewManager::*)();
    const Setter ratings[10] = {&BrowserViewManager::setFilterRating0,   &BrowserViewManager::setFilterRating1,
                                &BrowserViewManager::setFilterRating2,   &BrowserViewManager::setFilterRating3,
                                &BrowserViewManager::setFilterRating4,   &BrowserViewManager::setFilterRating5,
                                &BrowserViewManager::setFilterRating1_5, &BrowserViewManager::setFilterRating2_5,
                                &BrowserViewManager::setFilterRating3_5, &BrowserViewManager::setFilterRating4_5};
    for (long value = 0; value <= 9; ++value)
        cases.push_back({"rating " + std::to_string(value),
                         [&ratings, value](BrowserViewManager& c) { (c.*ratings[value])(); },
                         [value](const File& f)
                         {
                             const long r = f.Ranking();
                             return value == 0 ? r == folder10k::kUnrated : value <= 5 ? r == value - 1 : r >= value - 6;
                         },
                         2 + long(std::find(ratingOrder, ratingOrder + 10, value) - ratingOrder)});
    for (std::size_t i = 0; i < models.size(); ++i)
        cases.push_back({"model " + models[i], [i](BrowserViewManager& c) { c.OnFilterModelName(3000 + long(i)); },
                         [model = models[i]](const File& f) { return f.model == model; }, 14 + long(i)});
    cases.push_back({"unknown model", [](BrowserViewManager& c) { c.setFilterUnknownModelName(); },
                     [](const File& f) { return f.model.empty(); }, unknownModelEntry});
    for (std::size_t i = 0; i < lenses.size(); ++i)
        cases.push_back({"lens " + lenses[i], [i](BrowserViewManager& c) { c.OnFilterLens(4000 + long(i)); },
                         [lens = lenses[i]](const File& f) { return f.Lens() == lens; }, unknownLensEntry + 1 + long(i)});
    cases.push_back({"unknown lens", [](BrowserViewManager& c) { c.setFilterUnknownLensName(); },
                     [](const File& f) { return f.Lens().empty(); }, unknownLensEntry});
    for (long mask = 1; mask <= 7; ++mask)
        cases.push_back({"labels " + std::to_string(mask),
                         [mask](BrowserViewManager& c)
                         {
                             if (mask & 1)
                                 c.toggleFilterLabelRed();
                             if (mask & 2)
                                 c.toggleFilterLabelGreen();
                             if (mask & 4)
                                 c.toggleFilterLabelBlue();
                         },
                         [mask](const File& f) { return (f.label & mask) != 0; }, 0});
    cases.push_back({"raw files", [](BrowserViewManager& c) { c.toggleFilterZRWFile(); },
                     [](const File& f) { return f.raw; }, 0});

    for (bool versionsShown : {true, false})
    {
        if (controller->m_showVersion.get() != versionsShown)
            controller->toggleShowVersion();
        Arrange();
        const long all = expectedCount([](const File&) { return true; }, versionsShown);
        EXPECT_EQ(all, controller->m_visibleCount.get()) << "versions shown " << versionsShown;
        // The total counts a raw file once per version whether they are shown or not.
        EXPECT_EQ(expectedCount([](const File&) { return true; }, true), controller->m_totalCount.get());
        EXPECT_EQ(0, ComboIndex());
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what + (versionsShown ? ", versions shown" : ", versions hidden"));
            c.apply(*controller);
            Arrange();
            EXPECT_EQ(expectedCount(c.keep, versionsShown), controller->m_visibleCount.get());
            EXPECT_EQ(c.entry, ComboIndex());
            // Back to everything; the raw-file filter is not the clear button's.
            controller->onFilterClear();
            if (controller->m_rawOnly.get())
                controller->toggleFilterZRWFile();
            Arrange();
            ASSERT_EQ(all, controller->m_visibleCount.get());
        }
    }
}

} // namespace
