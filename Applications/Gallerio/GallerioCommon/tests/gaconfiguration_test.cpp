// The browser configuration: what a load takes from config.xml and what it refuses, what a store
// writes, the workspace history, and a store cut short by a kill.

#include "GAWorkspace.h"
#include "GfConfiguration.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "XpIniDict.h"
#include "XpTestSupport.h"

namespace
{

using Text = XpStringT<char>;

// A text without a buffer gives an empty string, since building std::string from a null pointer is
// undefined.
std::string Plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// A config.xml with the given entries of the root dictionary (already in property-list XML).
std::string Plist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

// No range is checked here, so a case can write numbers that Load has to refuse, such as 10001 for
// LayoutThumbWidth.
std::string Int(const std::string& key, long long value)
{
    return "<key>" + key + "</key><integer>" + std::to_string(value) + "</integer>\n";
}

// Paths are numbered in file order from /w/0.GAW. The stray dictionary goes in front of them, so
// History(8, true) holds nine elements.
std::string History(int count, bool withStray)
{
    std::string out = "<key>WorkSpaceHistory</key><array>\n";
    if (withStray)
        out += "<dict><key>Other</key><string>x</string></dict>\n";
    for (int i = 0; i < count; ++i)
        out += "<dict><key>Path</key><string>/w/" + std::to_string(i) + ".GAW</string></dict>\n";
    return out + "</array>\n";
}

// Keeps the order of the member, because the tests compare positions (newest first) as well as
// contents.
std::vector<std::string> HistoryOf(const GfConfiguration& config)
{
    std::vector<std::string> out;
    for (const Text& path : config.m_workSpaceHistory)
        out.push_back(Plain(path));
    return out;
}

// GoogleTest builds a new fixture for each test, so config.xml does not exist until the test
// itself writes or stores it.
class ConfigurationTest : public ::testing::Test
{
protected:
    std::string Path() const { return folder.Path("config.xml"); }
    // A configuration with its defaults, loaded from a file with these entries.
    std::unique_ptr<GfConfiguration> Loaded(const std::string& entries, long expected = 0)
    {
        // EXPECT and not ASSERT in this helper: a fatal assertion returns without a value, which
        // does not compile in a function that returns one.
        EXPECT_TRUE(xptest::WriteFile(Path(), Plist(entries)));
        auto config = std::make_unique<GfConfiguration>(Text(Path().c_str()));
        // Must come before Load, which leaves a field alone when its key is missing or refused;
        // the field then shows whatever it held before.
        config->SetDefaults();
        EXPECT_EQ(expected, config->Load());
        return config;
    }

    xptest::TempFolder folder{"gaconfig"};
};

TEST_F(ConfigurationTest, LoadTakesValidValuesAndKeepsDefaultsForTheRest)
{
    struct Case
    {
        std::string entries;
        // Given as edges (left, top, right, bottom), while the file holds a position and a size.
        XpRectTemplate<long> window;
        long viewMode, thumbWidth, drawItem;
    };
    // The default window, 900 wide and 600 high, which is also the smallest size the cases below
    // see accepted.
    const XpRectTemplate<long> standard(0, 0, 900, 600);
    // The window is taken or refused as a whole: a width of 899 also discards a good position and
    // height, while 900 by 600 at (10, 20) gives right 10 + 900 = 910 and bottom 20 + 600 = 620.
    // The two low bits of ThumbnailDrawItem are set on loading, so 0 becomes 3 and 0x40 becomes
    // 0x43. ViewMode is accepted at 1 and 4 and refused at 0 and 99; the thumbnail width is
    // accepted from 0 to 10000, both ends included.
    const Case cases[] = {
        {"", standard, 2, 200, 255},
        {Int("WindowPositionX", 10) + Int("WindowPositionY", 20) + Int("WindowSizeW", 899) + Int("WindowSizeH", 700),
         standard, 2, 200, 255},
        {Int("WindowPositionX", 10) + Int("WindowPositionY", 20) + Int("WindowSizeW", 900) + Int("WindowSizeH", 600),
         XpRectTemplate<long>(10, 20, 910, 620), 2, 200, 255},
        {Int("WindowSizeW", -5) + Int("WindowSizeH", -5), standard, 2, 200, 255},
        {Int("ThumbnailDrawItem", 0), standard, 2, 200, 3},
        {Int("ThumbnailDrawItem", 0x40), standard, 2, 200, 0x43},
        // Values that would index past the four panes or size the layout absurdly keep the default.
        {Int("ViewMode", 99) + Int("LayoutThumbWidth", 10001), standard, 2, 200, 255},
        {Int("ViewMode", 0) + Int("LayoutThumbWidth", -1), standard, 2, 200, 255},
        {Int("ViewMode", 4) + Int("LayoutThumbWidth", 10000), standard, 4, 10000, 255},
        {Int("ViewMode", 1) + Int("LayoutThumbWidth", 0), standard, 1, 0, 255},
        // A key of another kind is a missing key.
        {"<key>ViewMode</key><string>3</string>\n", standard, 2, 200, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        const auto config = Loaded(c.entries);
        EXPECT_TRUE(config->m_windowRect.get() == c.window);
        EXPECT_EQ(c.viewMode, config->m_viewMode.get());
        EXPECT_EQ(c.thumbWidth, config->m_layoutThumbWidth.get());
        EXPECT_EQ(c.drawItem, config->m_thumbnailDrawItem.get());
        // A refused value is not an error of the load: the default stays and the result is still
        // 0.
        EXPECT_EQ(0, config->m_lastError);
    }
}

TEST_F(ConfigurationTest, LoadReadsEveryKeyButTheZoomRatio)
{
    // Unlike ViewMode, the sort and grid numbers here are taken as they stand, including -1 and
    // 100.
    const auto config = Loaded(
        "<key>WorkSpacePath</key><string>/w/é.GAW</string>\n" + Int("SortMode", -1) + Int("ThumbnailMode", 0) +
        Int("GridMode", 100) + Int("IndexPrintItem", 7) + Int("PreviewZoomRatio", 25000000) +
        "<key>ThumbnailCollapse</key><true/><key>PreviewMode</key><false/><key>ScrollFlag</key><false/>"
        "<key>PreviewThumbSync</key><false/><key>PaletteNavigation</key><false/><key>PaletteImageInfo</key><true/>"
        "<key>PaletteDevelopmentInfo</key><true/><key>LayoutMode</key><false/><key>ShowToolbar</key><false/>"
        "<key>ShowVersion</key><false/><key>PaletteHistogramInfo</key><true/><key>WindowMaxMode</key><true/>"
        "<key>WindowMinMode</key><true/>\n");
    EXPECT_EQ("/w/é.GAW", Plain(config->m_workSpacePath.get()));
    EXPECT_EQ(-1, config->m_sortMode.get());
    EXPECT_EQ(0, config->m_thumbnailMode.get());
    EXPECT_EQ(100, config->m_gridMode.get());
    EXPECT_EQ(7, config->m_indexPrintItem.get());
    // The file's 25000000 is what a store writes for 0.25, yet the default of 1.0 stays.
    EXPECT_EQ(1.0, config->m_previewZoomRatio.get());
    for (const bool value : {config->m_thumbnailCollapse.get(), config->m_paletteImageInfo.get(),
                             config->m_paletteDevelopmentInfo.get(), config->m_paletteHistogramInfo.get(),
                             config->m_windowMaxMode.get(), config->m_windowMinMode.get()})
        EXPECT_TRUE(value);
    for (const bool value : {config->m_previewMode.get(), config->m_scrollFlag.get(), config->m_previewThumbSync.get(),
                             config->m_paletteNavigation.get(), config->m_layoutMode.get(),
                             config->m_showToolbar.get(), config->m_showVersion.get()})
        EXPECT_FALSE(value);
}

TEST_F(ConfigurationTest, AMissingOrBrokenFileChangesNothing)
{
    GfConfiguration config(Text(Path().c_str()));
    // With no file at the path, the error is already set after construction, before Load is
    // called.
    EXPECT_EQ(0x8100, config.m_lastError);
    config.SetDefaults();
    EXPECT_EQ(0x8100, config.Load());
    // The text ends inside the dictionary, so it is not well-formed XML. The result is the same
    // code as for a missing file.
    ASSERT_TRUE(xptest::WriteFile(Path(), "<plist><dict><key>ViewMode</key>"));
    EXPECT_EQ(0x8100, config.Load());
    // Checked after both failed loads: the values are still those from SetDefaults.
    EXPECT_EQ(2, config.m_viewMode.get());
    EXPECT_EQ(255, config.m_thumbnailDrawItem.get());
}

// A file past the size of any settings file is not read, and the store on the way out keeps it for
// its owner; one at the bound is read (here it is no property list) and replaced as usual.
TEST_F(ConfigurationTest, AFileTooLargeIsNotReadAndIsKept)
{
    struct Case
    {
        off_t size;
        // True when the store must leave the file at its large size, false when it must replace
        // it.
        bool kept;
    };
    // 16 MiB, or 16777216 bytes. The two cases sit on the bound and one byte past it, so an
    // off-by-one in the comparison fails one of them.
    const off_t bound = off_t{16} << 20;
    for (const Case c : {Case{bound, false}, Case{bound + 1, true}})
    {
        SCOPED_TRACE(c.size);
        // The file starts with a valid ViewMode of 3, so a load that took anything from it would
        // show 3 below where the default 2 is expected.
        ASSERT_TRUE(xptest::WriteFile(Path(), Plist(Int("ViewMode", 3))));
        // Growing a file this way fills it with zero bytes after the closing tag.
        ASSERT_EQ(0, ::truncate(Path().c_str(), c.size)); // sparse: costs no disk
        GfConfiguration config(Text(Path().c_str()));
        config.SetDefaults();
        EXPECT_EQ(0x8100, config.Load());
        EXPECT_EQ(2, config.m_viewMode.get());
        // The store reports success in both cases, also when it leaves the large file where it is.
        EXPECT_EQ(0, config.Store());
        struct stat st;
        ASSERT_EQ(0, ::stat(Path().c_str(), &st));
        // A replaced file holds just the settings and is far smaller, so the size alone tells the
        // two outcomes apart.
        EXPECT_EQ(c.kept, st.st_size == c.size);
        XpIniDict* dict = XpIniDictAlloc();
        // The dictionary has its own code for the kept file, 0x8505, where the configuration
        // reported 0x8100. A result of 0 shows that the replacement is a readable property list.
        EXPECT_EQ(c.kept ? 0x8505L : 0L, dict->LoadFromFile(Path().c_str()));
        XpIniDictFree(dict);
    }
}

// Surplus and pathless elements are dropped without an error: Loaded expects 0 from Load both
// times.
TEST_F(ConfigurationTest, HistoryLoadsAtMostFiveAndSkipsEntriesWithoutPath)
{
    auto config = Loaded(History(8, false));
    EXPECT_EQ((std::vector<std::string>{"/w/0.GAW", "/w/1.GAW", "/w/2.GAW", "/w/3.GAW", "/w/4.GAW"}),
              HistoryOf(*config));
    // The stray element counts among the five read.
    config = Loaded(History(8, true));
    EXPECT_EQ((std::vector<std::string>{"/w/0.GAW", "/w/1.GAW", "/w/2.GAW", "/w/3.GAW"}), HistoryOf(*config));
}

TEST_F(ConfigurationTest, HistoryKeepsFiveNewestFirstWithoutTheUntitledName)
{
    GfConfiguration config(Text(Path().c_str()));
    // Each use puts the path in front, so using 0 to 4 in turn leaves 4 first and 0 last.
    for (int i = 0; i < 5; ++i)
        config.UsedWorkspace(Text(("/w/" + std::to_string(i) + ".GAW").c_str()));
    EXPECT_EQ((std::vector<std::string>{"/w/4.GAW", "/w/3.GAW", "/w/2.GAW", "/w/1.GAW", "/w/0.GAW"}),
              HistoryOf(config));

    // Paths are matched without regard to case, so this is the existing /w/2.GAW and not a sixth
    // entry.
    config.UsedWorkspace(Text("/W/2.gaw")); // moves, spelt as given, count kept
    EXPECT_EQ((std::vector<std::string>{"/W/2.gaw", "/w/4.GAW", "/w/3.GAW", "/w/1.GAW", "/w/0.GAW"}),
              HistoryOf(config));
    config.UsedWorkspace(Text("/w/new.GAW")); // drops the oldest
    EXPECT_EQ((std::vector<std::string>{"/w/new.GAW", "/W/2.gaw", "/w/4.GAW", "/w/3.GAW", "/w/1.GAW"}),
              HistoryOf(config));

    // The default name marks a workspace not yet saved under a path of its own; neither using nor
    // releasing it may touch the list.
    config.UsedWorkspace(GAWorkspace::DEFAULT_WORKSPACE_FILE_NAME);
    config.ReleaseWorkspace(GAWorkspace::DEFAULT_WORKSPACE_FILE_NAME);
    EXPECT_EQ(5u, config.m_workSpaceHistory.size());

    // Releasing ignores case as well, so this removes /w/4.GAW. The absent path after it changes
    // nothing, and five entries become four.
    config.ReleaseWorkspace(Text("/w/4.gaw"));
    config.ReleaseWorkspace(Text("/w/absent.GAW"));
    EXPECT_EQ((std::vector<std::string>{"/w/new.GAW", "/W/2.gaw", "/w/3.GAW", "/w/1.GAW"}), HistoryOf(config));
}

TEST_F(ConfigurationTest, StoreWritesEveryKeyAndLoadReadsItBack)
{
    GfConfiguration stored(Text(Path().c_str()));
    stored.SetDefaults();
    stored.m_viewMode.set(3);
    // A negative left edge is allowed. The size is 1160 + 40 = 1200 by 830 - 30 = 800, large
    // enough for Load to accept it again.
    stored.m_windowRect.set(XpRectTemplate<long>(-40, 30, 1160, 830));
    stored.m_previewZoomRatio.set(0.25);
    stored.m_thumbnailCollapse.set(true);
    stored.m_sortMode.set(-2);
    // The older path is used first, which puts the newer one at index 0 of the stored array.
    stored.UsedWorkspace(Text("/w/old.GAW"));
    stored.UsedWorkspace(Text("/w/new.GAW"));
    ASSERT_EQ(0, stored.Store());

    XpIniDict* dict = XpIniDictAlloc();
    // Read through the plain dictionary first, so that the file's own keys and numbers are checked
    // without the rules of Load.
    ASSERT_EQ(0, dict->LoadFromFile(Path().c_str()));
    // The history array counts as one key however many paths it holds. Adding or removing a stored
    // setting changes this number.
    EXPECT_EQ(27, dict->GetSize()); // the keys of the table, no more
    long long zoom = 0;
    ASSERT_NE(nullptr, (*dict)[Text("PreviewZoomRatio")]);
    EXPECT_EQ(0, (*dict)[Text("PreviewZoomRatio")]->GetValue(&zoom));
    // The ratio is stored as an integer scaled by 100000000: 0.25 becomes 25000000.
    EXPECT_EQ(25000000, zoom);
    long long sort = 0;
    EXPECT_EQ(0, (*dict)[Text("SortMode")]->GetValue(&sort));
    EXPECT_EQ(-2, sort);
    XpStringT<char> newest;
    // The slashes walk down the tree: the array, its element 0, then the Path key of that
    // dictionary. The pointer is checked first because the next line follows it.
    ASSERT_NE(nullptr, (*dict)[Text("WorkSpaceHistory/0/Path")]);
    EXPECT_EQ(0, (*dict)[Text("WorkSpaceHistory/0/Path")]->GetValue(&newest));
    EXPECT_EQ("/w/new.GAW", Plain(newest));
    XpIniDictFree(dict);

    GfConfiguration loaded(Text(Path().c_str()));
    loaded.SetDefaults();
    ASSERT_EQ(0, loaded.Load());
    EXPECT_EQ(3, loaded.m_viewMode.get());
    EXPECT_TRUE(loaded.m_windowRect.get() == XpRectTemplate<long>(-40, 30, 1160, 830));
    // The 0.25 is in the file but is not read back, so the default remains.
    EXPECT_EQ(1.0, loaded.m_previewZoomRatio.get());
    EXPECT_TRUE(loaded.m_thumbnailCollapse.get());
    EXPECT_EQ(-2, loaded.m_sortMode.get());
    EXPECT_EQ((std::vector<std::string>{"/w/new.GAW", "/w/old.GAW"}), HistoryOf(loaded));
}

TEST_F(ConfigurationTest, AZoomRatioThatIsNoNumberIsWrittenAsZero)
{
    GfConfiguration config(Text(Path().c_str()));
    config.SetDefaults();
    // Plain scaling would turn -1.0 into -100000000, and converting NaN to an integer is
    // undefined, so both need catching before the conversion.
    for (const double ratio : {-1.0, std::nan("")})
    {
        config.m_previewZoomRatio.set(ratio);
        ASSERT_EQ(0, config.Store());
        XpIniDict* dict = XpIniDictAlloc();
        ASSERT_EQ(0, dict->LoadFromFile(Path().c_str()));
        // Starts at -1, so a read that leaves the variable untouched cannot pass for the expected
        // 0.
        long long zoom = -1;
        EXPECT_EQ(0, (*dict)[Text("PreviewZoomRatio")]->GetValue(&zoom));
        EXPECT_EQ(0, zoom);
        XpIniDictFree(dict);
    }
}

TEST_F(ConfigurationTest, AStoreKilledAtAnyMomentLeavesTheOldOrTheNewFile)
{
    // Two configurations told apart by the window's width; the child stores them by turns until killed.
    const std::string path = Path();
    {
        // A complete file has to exist before the first kill, which may strike before the child
        // has finished a single store.
        GfConfiguration first(Text(path.c_str()));
        first.SetDefaults();
        first.m_windowRect.set(XpRectTemplate<long>(0, 0, 1000, 700));
        ASSERT_EQ(0, first.Store());
    }
    for (int moment = 0; moment < 50; ++moment)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The loop below has no exit, so the child never returns into the test runner; the kill is
        // what ends it.
        if (child == 0)
        {
            GfConfiguration config(Text(path.c_str()));
            config.SetDefaults();
            for (long turn = 0;; ++turn)
            {
                // Both sizes pass the limits of Load. A refused or missing window would show the
                // default width of 900, which neither turn writes.
                config.m_windowRect.set(XpRectTemplate<long>(0, 0, turn % 2 == 0 ? 2000 : 1000, 700));
                // Turn 0 uses /w/0.GAW to /w/19.GAW, turn 1 goes on from /w/20.GAW, so the history
                // in the file differs from turn to turn.
                for (int i = 0; i < 20; ++i)
                    config.UsedWorkspace(Text(("/w/" + std::to_string(turn * 20 + i) + ".GAW").c_str()));
                config.Store();
            }
        }
        // The delay grows by 97 microseconds a round, from 200 to 200 + 49 * 97 = 4953, to strike
        // at different points of the child's work.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + moment * 97));
        ::kill(child, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before the file is read, so no store
        // is running during the load.
        int status = 0;
        ::waitpid(child, &status, 0);

        GfConfiguration loaded(Text(path.c_str()));
        loaded.SetDefaults();
        // A half-written file would fail here with the error for broken XML.
        ASSERT_EQ(0, loaded.Load()) << "moment " << moment;
        const long width = loaded.m_windowRect.get().Width();
        EXPECT_TRUE(width == 1000 || width == 2000) << width;
    }
    // Only config.xml: a killed writer's temporary is removed by the next store there.
    GfConfiguration last(Text(path.c_str()));
    last.SetDefaults();
    ASSERT_EQ(0, last.Store());
    // Compares the whole set of names, so a leftover from any of the fifty rounds fails the test.
    EXPECT_EQ(std::set<std::string>{"config.xml"}, folder.Names());
}

TEST(FilterGroupInfo, StartsWithNoFilterAndCopiesEveryField)
{
    // The numbers start at -1 and not 0.
    const FilterGroupInfo none;
    EXPECT_EQ(-1, none.kind);
    EXPECT_EQ(-1, none.value);
    EXPECT_TRUE(none.name.IsEmpty());
    EXPECT_EQ(-1, none.nameIndex);

    GfValue<FilterGroupInfo, false, false> value;
    FilterGroupInfo lens;
    lens.kind = 2;
    lens.name = Text("50mm");
    lens.nameIndex = 4;
    value.edit(lens);
    // Takes its own copy out of the holder, so the checks below cover the way in through edit and
    // the way out through get.
    const FilterGroupInfo copy = value.get();
    EXPECT_EQ(2, copy.kind);
    EXPECT_EQ("50mm", Plain(copy.name));
    EXPECT_EQ(4, copy.nameIndex);
}

} // namespace
