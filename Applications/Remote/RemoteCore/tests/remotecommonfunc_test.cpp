// The readings of the polled values and the folder rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RemoteCommonFunc.h"
#include "XpTestSupport.h"

// Runs a table of polled camera values through three readings and pins two folder rules: which
// paths may be chosen, and how the history of chosen folders is ordered and capped. Real folders
// in a temporary tree back the path checks.
TEST(RemoteCommonFuncTest, ReadingsOfThePolledValues)
{
    using Values = std::map<unsigned long, unsigned long>;
    struct Case
    {
        // A code missing from the map is a case of its own: without 0xD218 the battery reads -1,
        // as it does for 0xFF, and without 0xD214 the estimate is 0.
        Values values;
        bool oneShot;
        int battery;
        unsigned long estimate;
    };
    const Case cases[] = {
        {{}, false, -1, 0},
        {{{0x5013, 1}}, true, -1, 0}, // 0xD20D absent counts as on
        {{{0x5013, 1}, {0xD20D, 0}}, false, -1, 0},
        {{{0x5013, 0x10001}, {0xD20D, 1}}, true, -1, 0}, // read as 16 bits
        {{{0x5013, 2}, {0xD20D, 1}, {0xD218, 0xFF}, {0xD214, 123456}}, false, -1, 123456},
        {{{0xD218, 20}}, false, 20, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetShutterReleaseMode(c.values), c.oneShot);
        EXPECT_EQ(GetBatteryRemain(c.values), c.battery);
        EXPECT_EQ(GetEstimatePictureSize(c.values), c.estimate);
    }
    EXPECT_TRUE(IsEmptySelection(""));
    EXPECT_FALSE(IsEmptySelection("Shade"));
}

TEST(RemoteCommonFuncTest, FolderRulesAndHistory)
{
    xptest::TempFolder folder{"commonfunc"};
    std::filesystem::create_directories(folder.Path("a"));
    xptest::WriteFile(folder.Path("file"), "x");
    std::string deep = folder.Path("a");
    while (deep.size() < 1011)
        deep += "/x";
    // The loop adds two characters at a time and may overshoot to 1012, so the cut makes the
    // length exactly 1011.
    deep.resize(1011);
    std::filesystem::create_directories(deep); // exists, but one character too long
    EXPECT_TRUE(IsChoosableFolder(folder.Path("a")));
    for (const std::string& bad : {std::string(), folder.Path("file"), folder.Path("missing"), deep})
        EXPECT_FALSE(IsChoosableFolder(bad)) << bad.size();

    std::vector<std::string> history;
    // Twelve pushes leave the newest ten, /f11 down to /f2. Pushing /f5 again moves it to the
    // front instead of listing it twice.
    for (int i = 0; i < 12; ++i)
        PushFolderHistory(history, "/f" + std::to_string(i));
    PushFolderHistory(history, "/f5");
    const std::vector<std::string> expected{"/f5", "/f11", "/f10", "/f9", "/f8", "/f7", "/f6", "/f4", "/f3", "/f2"};
    EXPECT_EQ(history, expected);
}
